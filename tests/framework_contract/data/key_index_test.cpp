// KeyIndex: records found, erased and found again by their keys while the record field of its slots
// widens past record numbers it could not hold, also when the slots keep no bits of the hash at all
// (every probe then compares keys), and duplicates found wherever they sit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/data/column_storage.h>
#include <quillomar/framework_contract/data/key_index.h>

namespace dataset::internal {
namespace {

int32_t KeyOf(int32_t record) { return record * 7 + 1; }

// An integer column whose record r holds KeyOf(r), for the records given.
std::unique_ptr<ColumnStorage> IntColumn(const std::vector<int32_t>& records) {
  auto column = ColumnStorage::Make(TypeCode::Int32);
  int32_t top = 0;
  for (int32_t r : records) top = std::max(top, r + 1);
  column->Resize(top);
  for (int32_t r : records) column->Set(r, Object(KeyOf(r)));
  return column;
}

int32_t Find(const KeyIndex& index, int32_t key) {
  const Object k(key);
  return index.Find(&k);
}

// Records on both sides of the widths a record field passes through as they come in.
std::vector<int32_t> SpreadRecords() {
  std::vector<int32_t> records;
  for (int32_t r = 0; r < 600; ++r) records.push_back(r);
  for (int32_t r : {1021, 1022, 1023, 1024, 65533, 65534, 65535, 65536, 65537, (1 << 20) - 3, 1 << 20})
    records.push_back(r);
  return records;
}

void ExpectFoundExactly(const KeyIndex& index, const std::vector<int32_t>& present, const std::vector<int32_t>& absent) {
  for (int32_t r : present) {
    ASSERT_EQ(Find(index, KeyOf(r)), r) << r;
    ASSERT_EQ(index.FindEqual(r), -1) << r;
  }
  for (int32_t r : absent) ASSERT_EQ(Find(index, KeyOf(r)), -1) << r;
  for (int32_t miss : {0, 2, -6, KeyOf(1 << 21)}) ASSERT_EQ(Find(index, miss), -1) << miss;
  EXPECT_EQ(index.Size(), present.size());
}

struct Layout {
  const char* what;
  int64_t reserve_below;  // records_below given to Reserve before the inserts, or 0
};
const Layout kLayouts[] = {
    {"widened as records come", 0},
    {"chosen up front", (int64_t{1} << 20) + 1},
    {"no tag bits left", int64_t{1} << 31},  // every probe compares the keys
};

TEST(KeyIndex, RecordsAreFoundErasedAndFoundAgainAcrossWidenings) {
  const std::vector<int32_t> records = SpreadRecords();
  const auto column = IntColumn(records);
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.what);
    KeyIndex index({column.get()}, KeyRules{});
    if (layout.reserve_below != 0) index.Reserve(16, layout.reserve_below);
    uint32_t width = 0;
    int widenings = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      index.Insert(records[i]);
      if (index.RecordBits() == width) continue;
      if (width != 0) ++widenings;
      width = index.RecordBits();
      // Right after a widening: the records so far are found, the next one not yet.
      ASSERT_EQ(Find(index, KeyOf(records[0])), records[0]);
      ASSERT_EQ(Find(index, KeyOf(records[i])), records[i]);
      if (i + 1 < records.size()) {
        ASSERT_EQ(Find(index, KeyOf(records[i + 1])), -1);
      }
    }
    if (layout.reserve_below == 0) {
      EXPECT_GE(widenings, 2);  // from 8 bits, wider at least twice
    } else {
      EXPECT_EQ(widenings, 0);  // wide enough from the start
    }
    if (layout.reserve_below == int64_t{1} << 31) {
      EXPECT_EQ(index.RecordBits(), 32u);
    }
    ExpectFoundExactly(index, records, {});

    // Erase every third record (the widest ones among them), then put half of those back.
    std::vector<int32_t> kept, erased, back;
    for (size_t i = 0; i < records.size(); ++i) (i % 3 == 0 || records[i] >= 65535 ? erased : kept).push_back(records[i]);
    for (int32_t r : erased) index.Erase(r);
    ExpectFoundExactly(index, kept, erased);
    for (size_t i = 0; i < erased.size(); i += 2) {
      index.Insert(erased[i]);
      kept.push_back(erased[i]);
    }
    std::vector<int32_t> still_erased;
    for (size_t i = 1; i < erased.size(); i += 2) still_erased.push_back(erased[i]);
    ExpectFoundExactly(index, kept, still_erased);
    EXPECT_FALSE(index.HasDuplicates());
  }
}

// A loader's bulk insert, into an empty index and into one whose record field is too narrow for the
// batch's records: every record is found, as after inserting them one at a time.
TEST(KeyIndex, RecordsInsertedAtOnceAreFoundAcrossAWidening) {
  const std::vector<int32_t> records = SpreadRecords();
  const auto column = IntColumn(records);
  const std::vector<int32_t> narrow(records.begin(), records.begin() + 300);
  const std::vector<int32_t> rest(records.begin() + 300, records.end());
  KeyIndex index({column.get()}, KeyRules{});
  index.InsertMany(narrow);
  ExpectFoundExactly(index, narrow, rest);
  const uint32_t width = index.RecordBits();
  index.InsertMany(rest);
  EXPECT_GT(index.RecordBits(), width);
  ExpectFoundExactly(index, records, {});
  EXPECT_FALSE(index.HasDuplicates());
}

// Text keys: whether two are duplicates follows the case rule, and a duplicate is found wherever the
// two copies sit among many other keys, also after the field widened between them or once one copy
// was erased.
TEST(KeyIndex, DuplicatesAreFoundWhereverTheyAre) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> extra;  // record, key; "" for the null marker
    std::vector<int32_t> erase;
    bool ignore_case;
    bool duplicates;
  };
  const std::vector<Case> cases = {
      {"distinct", {{3000, "k17x"}}, {}, true, false},
      {"equal but for case, case ignored", {{3000, "K17"}}, {}, true, true},
      {"equal but for case, case kept", {{3000, "K17"}}, {}, false, false},
      {"equal, record numbers far apart", {{1 << 20, "k2999"}}, {}, false, true},
      {"one copy erased", {{1 << 20, "k2999"}}, {2999}, false, false},
      {"both copies apart from the rest", {{3000, "dup"}, {70000, "DUP"}}, {}, true, true},
      {"two null markers", {{3000, ""}, {3001, ""}}, {}, true, true},
      {"one null marker", {{3000, ""}}, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto column = ColumnStorage::Make(TypeCode::String);
    int32_t top = 3000;
    for (const auto& [r, key] : c.extra) top = std::max(top, r + 1);
    column->Resize(top);
    std::vector<int32_t> records;
    for (int32_t r = 0; r < 3000; ++r) {
      column->Set(r, Object(String("k" + std::to_string(r))));
      records.push_back(r);
    }
    for (const auto& [r, key] : c.extra) {
      if (!key.empty()) column->Set(r, Object(String(key)));
      records.push_back(r);
    }
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(layout.what);
      KeyIndex index({column.get()}, KeyRules{CultureInfo("zh-CN"), c.ignore_case});
      if (layout.reserve_below != 0) index.Reserve(16, layout.reserve_below);
      for (int32_t r : records) index.Insert(r);
      for (int32_t r : c.erase) index.Erase(r);
      EXPECT_EQ(index.HasDuplicates(), c.duplicates);
      // Rebuilding from the same records (minus the erased) finds the same.
      std::vector<int32_t> live;
      for (int32_t r : records)
        if (std::find(c.erase.begin(), c.erase.end(), r) == c.erase.end()) live.push_back(r);
      index.Rebuild(live, KeyRules{CultureInfo("zh-CN"), c.ignore_case});
      EXPECT_EQ(index.HasDuplicates(), c.duplicates);
      // FindEqual names the other copy.
      if (c.duplicates) {
        const int32_t last = c.extra.back().first;
        const int32_t other = index.FindEqual(last);
        EXPECT_NE(other, -1);
        EXPECT_NE(other, last);
        EXPECT_EQ(index.FindEqual(last, other), -1);
      }
    }
  }
}

// A copy of a key inserted after many others, which are then erased: the erased slots between the two
// copies do not end the search for the first one's duplicate. For fifty keys, so that some of them
// surely have other keys between their copies.
TEST(KeyIndex, ErasedSlotsBetweenTwoCopiesDoNotHideThem) {
  auto column = ColumnStorage::Make(TypeCode::String);
  column->Resize(3001);
  for (int32_t r = 0; r < 3000; ++r) column->Set(r, Object(String("k" + std::to_string(r))));
  for (int32_t kept = 0; kept < 3000; kept += 60) {
    SCOPED_TRACE(kept);
    column->Set(3000, Object(String("K" + std::to_string(kept))));
    KeyIndex index({column.get()}, KeyRules{CultureInfo("zh-CN"), true});
    for (int32_t r = 0; r <= 3000; ++r) index.Insert(r);
    for (int32_t r = 0; r < 3000; ++r)
      if (r != kept) index.Erase(r);
    EXPECT_TRUE(index.HasDuplicates());
    EXPECT_EQ(index.FindEqual(3000), kept);
    index.Erase(kept);
    EXPECT_FALSE(index.HasDuplicates());
  }
}

}  // namespace
}  // namespace dataset::internal
