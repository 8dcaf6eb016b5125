// Tests for loading and saving data-set files in one call (LoadDataSet, SaveDataSet).
//
//   ctest -R DataSetFileTest
#include <quillomar/framework_contract/file/data_set_file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace dataset {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the newline bytes as they are stored, so a test can search for a literal line
// break. A path that cannot be opened gives an empty string rather than an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A folder of its own per test, removed afterwards; a data set with two accepted clients and
// one change on top of them.
class DataSetFileTest : public testing::Test {
 protected:
  DataSetFileTest() {
    // The process id and the test name together keep test processes running side by side out of
    // each other's folder.
    dir = fs::temp_directory_path() /
          ("quillomar-file-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    auto* clients = set.get_client();
    clients->AddclientRow("C1", "Li Wei", "m", 34, "regular", "555-0100", DateTime(2024, 3, 1, 9, 30, 0), "none", 2,
                          120, 0);
    clients->AddclientRow("C2", "Wang Fang", "f", 29, "regular", "555-0101", DateTime(2024, 3, 2), "none", 0, 80, 1);
    // Accepting makes the two rows the baseline, so HasChanges() later reports just what a test
    // alters itself.
    set.AcceptChanges();
  }
  ~DataSetFileTest() override { fs::remove_all(dir); }

  fs::path dir;
  My::Quillomar set;
};

TEST_F(DataSetFileTest, EachFormRoundTripsAndHasChangesSaysWhetherTheFileHeldChanges) {
  // This leaves row C2 in the Modified state, which is what the forms that keep changes must bring
  // back.
  set.get_client()->FindByclientid("C2")->set_clientmoney(95);  // a change, not accepted
  struct Case {
    const char* name;
    DataSetFileFormat format;
    XmlWriteMode mode;
    bool indent;
    DataSetFileFormat detected;
    // True for the DiffGram and the record, which carry row states. The other XML forms hold
    // current values alone, so the reloaded rows count as unchanged.
    bool changes_kept;
  } cases[] = {
      {"data.xml", DataSetFileFormat::Xml, XmlWriteMode::IgnoreSchema, false, DataSetFileFormat::Xml, false},
      {"indented.xml", DataSetFileFormat::Xml, XmlWriteMode::IgnoreSchema, true, DataSetFileFormat::Xml, false},
      {"schema.xml", DataSetFileFormat::Xml, XmlWriteMode::WriteSchema, true, DataSetFileFormat::Xml, false},
      {"changes.xml", DataSetFileFormat::Xml, XmlWriteMode::DiffGram, false, DataSetFileFormat::Xml, true},
      {"clients.qrec", DataSetFileFormat::Record, XmlWriteMode::IgnoreSchema, false, DataSetFileFormat::Record, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetFileWriteOptions options;
    options.format = c.format;
    options.mode = c.mode;
    options.xml.Indent = c.indent;
    const fs::path path = dir / c.name;
    SaveDataSet(set, path, options);
    EXPECT_EQ(DetectDataSetFileFormat(path), c.detected);
    if (c.format == DataSetFileFormat::Xml) {
      // Indented output puts a line break and two spaces before each client element. The
      // comparison with c.indent checks both directions: present when asked for, absent otherwise.
      EXPECT_EQ(Slurp(path).find("\n  <client>") != std::string::npos, c.indent);
    }

    // No format is passed here, so the loader has to work it out from the file.
    std::unique_ptr<My::Quillomar> back = LoadDataSet<My::Quillomar>(path);
    ASSERT_NE(back->get_client(), nullptr);
    EXPECT_EQ(back->get_client()->get_Count(), 2);
    // The ids were stored as "C1" and "C2", so these lookups also check that the reloaded key
    // ignores case. The value 95 must arrive in every form, including those that drop the change
    // state.
    EXPECT_EQ(back->get_client()->FindByclientid("c2")->get_clientmoney(), 95);
    EXPECT_EQ(back->get_client()->FindByclientid("c1")->get_clientlog(), DateTime(2024, 3, 1, 9, 30, 0));
    EXPECT_EQ(back->HasChanges(), c.changes_kept);
    if (c.changes_kept) {
      EXPECT_EQ(back->get_client()->FindByclientid("c2")->get_RowState(), DataRowState::Modified);
    }
  }
}

// Without a template argument LoadDataSet returns an untyped DataSet, so the table has to be found
// by its name.
TEST_F(DataSetFileTest, APlainDataSetLoadsTheFileToo) {
  SaveDataSet(set, dir / "any.xml");
  std::unique_ptr<DataSet> plain = LoadDataSet(dir / "any.xml");
  ASSERT_NE(plain->get_Tables().Find("client"), nullptr);
  EXPECT_EQ(plain->get_Tables().Find("client")->get_Rows().get_Count(), 2);
  EXPECT_FALSE(plain->HasChanges());
}

TEST_F(DataSetFileTest, AFileThatCannotBeOpenedReportsTheOperatingSystemsReason) {
  // Taking the text from strerror keeps the test independent of the platform's wording.
  const std::string reason = std::strerror(ENOENT);  // "No such file or directory"
  // The unary plus turns each captureless lambda into a function pointer. Without it the two
  // lambdas would have different types and could not share one list. The second attempt also shows
  // that saving does not create a missing folder.
  for (const auto& attempt : {+[](const fs::path& p) { (void)LoadDataSet<My::Quillomar>(p / "missing.xml"); },
                              +[](const fs::path& p) { SaveDataSet(My::Quillomar(), p / "no-such-folder" / "x.xml"); }}) {
    try {
      attempt(dir);
      ADD_FAILURE() << "no error";
    } catch (const ArgumentException& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(DataSetFileTest, ADamagedFileIsRefusedAndNoDataSetResults) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded. The text stops with two elements still open.
  std::ofstream(dir / "bad.xml") << "<Quillomar><client><clientid>C1</clientid>";
  EXPECT_THROW(LoadDataSet<My::Quillomar>(dir / "bad.xml"), XmlException);
  // The leading QREC makes this look like a record, so the expected error is the record reader's
  // SerializationException and not an XmlException.
  std::ofstream(dir / "bad.qrec", std::ios::binary) << "QREC and then nothing of a record";
  EXPECT_THROW(LoadDataSet<My::Quillomar>(dir / "bad.qrec"), SerializationException);
}

}  // namespace
}  // namespace dataset
