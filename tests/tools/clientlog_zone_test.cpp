// The quillomar program and time zones: a clientlog given with an offset is stored as the local
// time of that instant, a client file keeps it byte for byte through later edits, and a file read
// in another zone shows the same instant. The *MachineZone* tests run under the zone of the test
// run (CTest repeats them under several TZ settings); the others set TZ for each run of the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kTool = QUILLOMAR_BINARY_DIR "/tools/quillomar";

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClientlogZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = (fs::path(::testing::TempDir()) / "quillomar_zone_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the tool with args, under TZ=tz when given (otherwise in the zone of the test run), with
  // its output streams caught in files.
  ToolRun Tool(std::vector<std::string> args, const std::optional<std::string>& tz = std::nullopt) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (!tz || std::strncmp(*e, "TZ=", 3) != 0) env.emplace_back(*e);
    if (tz) env.push_back("TZ=" + *tz);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), kTool);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ToolRun r;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << kTool;
      return r;
    }
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // A client file with one generated client; returns its path.
  std::string ClientFile(const std::optional<std::string>& tz = std::nullopt) const {
    ToolRun r = Tool({"generate", "1"}, tz);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path p = dir_ / "clients.xml";
    std::ofstream(p, std::ios::binary) << r.out;
    return p.string();
  }

  static std::vector<std::string> AddArgs(const std::string& file, const std::string& clientlog) {
    return {"add",          file,           "--clientid",    "N1",     "--clientname",   "Li Wei",
            "--clientsex",  "m",            "--clientage",   "34",     "--clientdef",    "regular",
            "--clienttel",  "555-0100",     "--clientlog",   clientlog, "--clientlei",    "none",
            "--clientbooknum", "2",         "--clientmoney", "120",    "--clientdely",   "0"};
  }

  fs::path dir_;
};

// The xs:dateTime text of the machine's local time of an instant, with its offset, computed with the
// C library alone.
std::string LocalText(std::time_t instant) {
  std::tm tm{};
  EXPECT_NE(localtime_r(&instant, &tm), nullptr);
  char wall[32];
  std::strftime(wall, sizeof wall, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::string(wall) + zone;
}

constexpr std::time_t kInstant = 1'709'256'600;  // 2024-03-01T01:30:00Z, that is 2024-03-01T09:30:00+08:00

TEST_F(ClientlogZoneTest, MachineZoneOffsetIsStoredAsTheLocalTimeOfItsInstant) {
  const std::string file = ClientFile();
  ToolRun add = Tool(AddArgs(file, "2024-03-01T09:30:00+08:00"));
  ASSERT_EQ(add.status, 0) << add.err;
  const std::string expected = LocalText(kInstant);
  EXPECT_NE(ReadAll(file).find("<clientlog>" + expected + "</clientlog>"), std::string::npos) << ReadAll(file);
  ToolRun found = Tool({"find", file, "N1"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("clientlog      " + expected + "\n"), std::string::npos) << found.out;

  // An edit of another field writes the file again: the local value is written as before.
  const std::string before = ReadAll(file);
  ToolRun set = Tool({"set", file, "N1", "clientage=35"});
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string after = ReadAll(file);
  std::string expected_after = before;
  const size_t age = expected_after.rfind("<clientage>34</clientage>");  // N1 is the last client
  ASSERT_NE(age, std::string::npos);
  expected_after.replace(age, 25, "<clientage>35</clientage>");
  EXPECT_EQ(after, expected_after);

  // set takes the same form.
  ToolRun again = Tool({"set", file, "N1", "clientlog=2024-03-01T09:30:00+08:00"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadAll(file), after);
}

TEST_F(ClientlogZoneTest, AFileReadInAnotherZoneShowsTheSameInstant) {
  struct Case {
    const char* writer;
    const char* reader;
    const char* stored;  // as the writer's zone writes it
    const char* shown;   // as the reader's zone shows it
  };
  const Case cases[] = {
      {"Asia/Kolkata", "America/St_Johns", "2024-03-01T07:00:00+05:30", "2024-02-29T22:00:00-03:30"},
      {"America/St_Johns", "Pacific/Kiritimati", "2024-02-29T22:00:00-03:30", "2024-03-01T15:30:00+14:00"},
      {"Pacific/Kiritimati", "UTC", "2024-03-01T15:30:00+14:00", "2024-03-01T01:30:00+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " to " + c.reader);
    const std::string file = ClientFile(c.writer);
    ToolRun add = Tool(AddArgs(file, "2024-03-01T09:30:00+08:00"), c.writer);
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_NE(ReadAll(file).find(std::string("<clientlog>") + c.stored + "</clientlog>"), std::string::npos);
    ToolRun found = Tool({"find", file, "N1"}, c.reader);
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find(std::string("clientlog      ") + c.shown + "\n"), std::string::npos) << found.out;
  }
}

// "Z" stays UTC and a text without offset stays unspecified, in any zone.
TEST_F(ClientlogZoneTest, MachineZoneLeavesUtcAndUnspecifiedAsTheyAre) {
  const std::string file = ClientFile();
  ASSERT_EQ(Tool(AddArgs(file, "2024-03-01T09:30:00Z")).status, 0);
  EXPECT_NE(Tool({"find", file, "N1"}).out.find("clientlog      2024-03-01T09:30:00Z\n"), std::string::npos);
  ASSERT_EQ(Tool({"set", file, "N1", "clientlog=2024-03-01T09:30:00"}).status, 0);
  EXPECT_NE(Tool({"find", file, "N1"}).out.find("clientlog      2024-03-01T09:30:00\n"), std::string::npos);
}

// A value the data set cannot hold is refused with the limit it passes, and the file stays as it was.
TEST_F(ClientlogZoneTest, AClientlogBeyondTheLimitsIsRefusedNamingThem) {
  const std::string file = ClientFile();
  const std::string before = ReadAll(file);
  const std::pair<const char*, const char*> cases[] = {
      {"10000-01-01T00:00:00", "years 1 to 9999"},
      {"2024-03-01T09:30:00.12345678", "100 ns"},
      {"2024-03-01T24:00:01", "24:00:00"},
  };
  for (const auto& [text, limit] : cases) {
    SCOPED_TRACE(text);
    ToolRun add = Tool(AddArgs(file, text));
    EXPECT_NE(add.status, 0);
    EXPECT_NE(add.err.find(limit), std::string::npos) << add.err;
    EXPECT_EQ(ReadAll(file), before);
  }
  // Forms that name a value it can hold exactly are taken.
  ASSERT_EQ(Tool(AddArgs(file, "2024-02-29T24:00:00.000000000")).status, 0);
  EXPECT_NE(Tool({"find", file, "N1"}).out.find("clientlog      2024-03-01T00:00:00\n"), std::string::npos);
}

}  // namespace
