// Workload: the rows, lookups, misses and check sums of the table benchmarks.
#include "workload.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {
namespace {

// MakeRecord repeats the sizes 32 and 40 as literal moduli, so a change of either array must be
// made there too; too few initialisers would leave null pointers.
constexpr std::array<const char*, 32> kSurnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐",
                                                   "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗", "郑", "梁",
                                                   "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾"};
constexpr std::array<const char*, 40> kGivenNames = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋",
                                                     "勇", "艳", "杰", "娟", "涛", "明", "超", "秀", "霞", "平",
                                                     "刚", "桂", "英", "华", "文", "玉", "红", "建", "国", "志",
                                                     "海", "云", "飞", "鹏", "辉", "佳", "欣", "宇", "婷", "雪"};

// prefix, then value in width decimal digits, zero-padded.
std::string Digits(const char* prefix, uint64_t value, int width) {
  // The width is a minimum, not a limit: longer values keep their digits. Digits("C", 42, 7) gives
  // "C0000042".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*llu", prefix, width, static_cast<unsigned long long>(value));
  return buf;
}

// An existing id with its first letter replaced.
std::string WithFirstLetter(char letter, size_t i) {
  std::string id = Workload::Id(i);
  id[0] = letter;
  return id;
}

// FNV-1a over the bytes of the fields, a separator after each, then a final mix so that the sum over
// rows does not cancel out.
class FieldHash {
 public:
  void Text(std::string_view s) {
    for (unsigned char c : s) Byte(c);
    // The byte 0xFF does not occur in UTF-8, so "ab" followed by "c" hashes differently from "a"
    // followed by "bc".
    Byte(0xFF);
  }
  void Int(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    // Bytes are taken lowest first by shifting, so the hash does not depend on the machine's byte
    // order.
    for (int k = 0; k < 8; ++k) Byte(static_cast<unsigned char>(u >> (8 * k)));
    Byte(0xFE);
  }
  uint64_t Finish() const {
    uint64_t z = h_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  void Byte(unsigned char c) { h_ = (h_ ^ c) * 0x100000001B3ULL; }
  uint64_t h_ = 0xCBF29CE484222325ULL;
};

const dataset::DateTime kLogBase(2020, 1, 1, 0, 0, 0);

}  // namespace

void RowDigest::Add(std::string_view clientid, std::string_view clientname, std::string_view clientsex,
                    int64_t clientage, std::string_view clientdef, std::string_view clienttel, int64_t clientlog_ticks,
                    std::string_view clientlei, int64_t clientbooknum, int64_t clientmoney, int64_t clientdely) {
  FieldHash h;
  h.Text(clientid);
  h.Text(clientname);
  h.Text(clientsex);
  h.Int(clientage);
  h.Text(clientdef);
  h.Text(clienttel);
  h.Int(clientlog_ticks);
  h.Text(clientlei);
  h.Int(clientbooknum);
  h.Int(clientmoney);
  h.Int(clientdely);
  // Unsigned addition wraps and ignores row order. Unlike an exclusive or, it does not cancel a
  // row that was added twice.
  sum_ += h.Finish();
  ++rows_;
}

void RowDigest::Add(const ClientRecord& r) {
  Add(r.clientid, r.clientname, r.clientsex, r.clientage, r.clientdef, r.clienttel, r.clientlog.Ticks(), r.clientlei,
      r.clientbooknum, r.clientmoney, r.clientdely);
}

std::string Workload::Id(size_t i) { return Digits("C", i, 7); }

ClientRecord Workload::MakeRecord(size_t i) {
  ClientRecord r;
  r.clientid = Id(i);
  // Row 100 takes surname 4, given name 100 / 32 = 3 and, as 100 is not divisible by 3, also given
  // name 703 % 40 = 23: "陈敏华", aged 18 + 27 = 45, with clientmoney 3700.
  r.clientname = kSurnames[i % 32];
  r.clientname += kGivenNames[(i / 32) % 40];
  if (i % 3 != 0) r.clientname += kGivenNames[(i * 7 + 3) % 40];
  r.clientsex = i % 2 == 0 ? "男" : "女";
  r.clientage = static_cast<int32_t>(18 + i % 73);
  r.clientdef = "普通读者";
  r.clienttel = Digits("138", i % 100000000, 8);
  r.clientlog = kLogBase.AddMinutes(static_cast<int64_t>(i));
  r.clientlei = "A类";
  r.clientbooknum = static_cast<int32_t>(i % 50);
  r.clientmoney = Money(i, 0);
  r.clientdely = static_cast<int32_t>(i % 30);
  return r;
}

Workload::Workload(size_t rows_wanted) : n(rows_wanted) {
  // Seven digits name ids 0 to 9,999,999, hence the upper limit. Zero is refused because n is a
  // divisor below.
  if (n == 0 || n > 10000000) throw std::invalid_argument("the workload takes 1 to 10,000,000 rows");
  rows.reserve(n);
  RowDigest digest;
  for (size_t i = 0; i < n; ++i) {
    rows.push_back(MakeRecord(i));
    digest.Add(rows.back());
    money_sum += rows.back().clientmoney;
  }
  row_digest = digest.value();

  SplitMix64 hits(42);
  lookups.reserve(n);
  lookup_rows.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    // Rows are drawn with repetition, and the index fits uint32_t because n is at most 10,000,000.
    auto i = static_cast<uint32_t>(hits.Next() % n);
    lookup_rows.push_back(i);
    lookups.push_back(j % 2 == 1 ? LowerAscii(rows[i].clientid) : rows[i].clientid);
  }

  SplitMix64 gen(4242);
  // Fewer than ten rows give no misses at all.
  const size_t miss_count = n / 10;
  const uint64_t unused = 10000000 - n;  // ids n .. 9,999,999 name no row
  misses.reserve(miss_count);
  for (size_t j = 0; j < miss_count; ++j) {
    // One number is drawn per miss whatever its kind, so the kinds do not shift the sequence.
    const uint64_t r = gen.Next();
    switch (j % 4) {
      case 0:
        // With 1,000,000 rows and a remainder of 5 this is "C1000005". When no id is unused, the
        // check avoids a division by zero, and the fallback has eight digits, which no row's id
        // has.
        misses.push_back(unused ? Id(n + r % unused) : "C99999999");
        break;
      case 1:
        misses.push_back(LowerAscii(unused ? Id(n + r % unused) : "C99999999"));
        break;
      case 2:
        // The digits belong to an existing row, so only the first letter makes the key miss, even
        // when case is ignored.
        misses.push_back(WithFirstLetter('D', r % n));
        break;
      default:
        misses.push_back(WithFirstLetter('x', r % n));
        break;
    }
  }
}

const Workload& Workload::Get() {
  static const Workload w([] {
    const char* env = std::getenv("QUILLOMAR_BENCH_ROWS");
    // An empty variable counts as unset. Text that does not start with a number parses as 0, which
    // the constructor rejects with an exception.
    return env && *env ? static_cast<size_t>(std::strtoull(env, nullptr, 10)) : size_t{1000000};
  }());
  return w;
}

int64_t Workload::MoneySum(uint32_t g) const {
  if (g == 0) return money_sum;
  int64_t sum = 0;
  // The sum cannot be had by adding g * n to money_sum, because Money wraps at 10000: row 270
  // holds 9990 at generation 0 but 10 at generation 20.
  for (size_t i = 0; i < n; ++i) sum += Money(i, g);
  return sum;
}

int64_t Workload::LookupMoneySum(uint32_t g) const {
  int64_t sum = 0;
  // A row that several lookups hit is counted once per hit, matching a benchmark that adds up the
  // value after each lookup.
  for (uint32_t i : lookup_rows) sum += Money(i, g);
  return sum;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  // Only A to Z change, so bytes of multi-byte characters stay intact and the locale plays no
  // part.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace bench
