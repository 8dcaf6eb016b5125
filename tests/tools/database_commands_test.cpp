// The tool's export and import against SQLite and PostgreSQL, each run as a separate process:
// round trip, a table that holds other rows, concurrent exports, passwords kept out of messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "framework_contract/database/db_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = QUILLOMAR_BINARY_DIR "/tools/quillomar";

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the tool with args; its output streams go through files named after tag.
ToolRun Tool(const std::vector<std::string>& args, const fs::path& dir, const std::string& tag = "run") {
  std::string cmd = ShellQuote(kTool);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  const fs::path out = dir / (tag + ".out"), err = dir / (tag + ".err");
  cmd += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

class ToolDatabaseTest : public dbtest::DatabaseTest {
 protected:
  void SetUp() override {
    dbtest::DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = fs::path(::testing::TempDir()) / ("tooldb_" + std::to_string(::getpid()) + "_" + GetParam());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    dbtest::DatabaseTest::TearDown();
  }
  // A client file of n generated clients.
  std::string Generated(int n, const std::string& name) {
    ToolRun r = Tool({"generate", std::to_string(n)}, dir_, "gen");
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << r.out;
    return p.string();
  }
  fs::path dir_;
};

TEST_P(ToolDatabaseTest, ExportThenImportGivesTheSameClients) {
  const std::string file = Generated(25, "clients.xml");
  ToolRun r = Tool({"export", file, "--to", Uri()}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exported 25 clients"), std::string::npos) << r.out;

  // A table that holds rows is refused without --replace, and kept as it was.
  const std::string other = Generated(3, "other.xml");
  r = Tool({"export", other, "--to", Uri()}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--replace"), std::string::npos) << r.err;

  const std::string copy = (dir_ / "copy.xml").string();
  r = Tool({"import", copy, "--from", Uri()}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tool({"list", copy}, dir_, "a").out, Tool({"list", file}, dir_, "b").out);

  // Importing the same clients again would repeat their ids: refused, the file left as it was.
  const std::string before = ReadAll(copy);
  EXPECT_EQ(Tool({"import", copy, "--from", Uri()}, dir_).status, 1);
  EXPECT_EQ(ReadAll(copy), before);

  r = Tool({"export", other, "--to", Uri(), "--replace"}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string third = (dir_ / "third.xml").string();
  ASSERT_EQ(Tool({"import", third, "--from", Uri()}, dir_).status, 0);
  EXPECT_EQ(Tool({"list", third}, dir_, "c").out, Tool({"list", other}, dir_, "d").out);
}

// Exports that run at the same time: exactly one fills the table, the others are refused, and the
// table holds exactly the winner's clients.
TEST_P(ToolDatabaseTest, ConcurrentExportsNeverMixOrLoseRows) {
  constexpr int kRuns = 4;
  std::vector<std::string> files;
  for (int i = 0; i < kRuns; ++i) files.push_back(Generated(10 + i, "f" + std::to_string(i) + ".xml"));
  std::vector<std::future<ToolRun>> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      return Tool({"export", files[static_cast<size_t>(i)], "--to", Uri()}, dir_, "x" + std::to_string(i));
    }));
  int winner = -1, refused = 0;
  for (int i = 0; i < kRuns; ++i) {
    ToolRun r = runs[static_cast<size_t>(i)].get();
    if (r.status == 0) {
      EXPECT_EQ(winner, -1) << "two exports filled the table";
      winner = i;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("already holds"), std::string::npos) << r.err;
      ++refused;
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(refused, kRuns - 1);
  const std::string back = (dir_ / "back.xml").string();
  ASSERT_EQ(Tool({"import", back, "--from", Uri()}, dir_).status, 0);
  EXPECT_EQ(Tool({"list", back}, dir_, "e").out, Tool({"list", files[static_cast<size_t>(winner)]}, dir_, "f").out);
}

QUILLOMAR_DATABASE_SUITE(ToolDatabaseTest);

TEST(ToolDatabase, PasswordsStayOutOfMessagesAndUriIsRequired) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("tooldb_pw_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "c.xml") << "";
  ToolRun r = Tool({"import", (dir / "x.xml").string(), "--from", "postgresql://app:s3cretpw@/shop?host=/nonexistent"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("s3cretpw"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("***"), std::string::npos) << r.err;
  EXPECT_EQ(Tool({"export", (dir / "c.xml").string(), "--to", "clients.xml"}, dir).status, 2);
  EXPECT_EQ(Tool({"export", (dir / "c.xml").string()}, dir).status, 2);
  fs::remove_all(dir);
}

}  // namespace
