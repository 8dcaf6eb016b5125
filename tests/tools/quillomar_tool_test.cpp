// Tests of the quillomar program: each command run as a separate process, its output, exit status and
// effect on files; refused changes that leave a file byte for byte as it was; concurrent edits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the quillomar program as a child process and compares its output, exit status and effect on
// files with expected text. A Process starts the child on three pipes and feeds its input; Finish
// drains both output streams, reaps the child and returns a Result, and RunTool joins these two
// steps for tests that need no overlap. The fixture gives each test its own temporary folder,
// where a client file is usually made by the tool's own generate command and then changed by other
// commands or by text replacement. In the tests exit status 2 stands for a malformed command line,
// 1 for a refused or failed operation and 75 for a busy file. The later tests run the same work
// with and without --full and require equal results.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The path is joined from adjacent string literals, so QUILLOMAR_BINARY_DIR must be a macro that
// expands to a quoted string.
const std::string kTool = QUILLOMAR_BINARY_DIR "/tools/quillomar";

// The status also stays -1 when the process could not be started or waited for, so a test that
// expects a certain exit status fails in those cases too.
struct Result {
  int status = -1;  // the exit status; -1 when the process did not exit normally (a signal)
  std::string out;
  std::string err;
};

// A running quillomar process with its standard streams on pipes.
class Process {
 public:
  // Starts the child and hands it the whole input before returning. Nothing reads the child's
  // output until Finish, so both the input and what the child prints while it is still reading
  // have to fit in the pipes, or the two sides would wait for each other.
  Process(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2], err[2];
    // gtest's fatal assertions cannot be used in a constructor, so a failed pipe ends the whole
    // test program.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out the file actions in the order they were added: first the three pipe
    // ends become descriptors 0, 1 and 2, then the originals are closed. This relies on the test
    // program having its own 0, 1 and 2 open, so that the pipe descriptors are all above 2 and the
    // closes do not hit the new streams.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // All six originals go. Above all, a child that kept in[1] would hold the write end of its own
    // standard input and would never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv_strings = {kTool};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // The pointers lead into argv_strings, so they are taken once that vector is complete: a later
    // insertion could move the strings and leave them dangling. argv_strings also has to live
    // until posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number and 0 on success. The child gets the environment of the
    // test program, and pid_ has a meaning only when spawned_ is true.
    spawned_ = posix_spawn(&pid_, kTool.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept out[1] or err[1], the reads in Finish would
    // not come to an end of stream after the child exits, and Finish would hang.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // The inputs of these tests are small: they fit in the pipe before the child reads them.
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from where the last call
    // stopped. A child that did not start gets no input.
    while (spawned_ && done < input.size()) {
      const ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing the write end is what gives the child its end of input; commands that read "-" or a
    // script from standard input wait for it.
    close(in[1]);
  }

  // Usable until Finish has reaped the child; after that the system may give the same number to
  // another process.
  pid_t pid() const { return pid_; }

  // Reads both output streams to their end, then waits for the exit.
  Result Finish() {
    Result r;
    // Both streams are watched together. Reading one to its end first could deadlock: the child
    // would block on the other pipe once that is full, and so would not close the one being read.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_streams = 2;
    while (open_streams > 0) {
      // The timeout of -1 waits without limit, so a child that hangs also hangs the test. A wait
      // interrupted by a signal is simply started again.
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // The test is for any event rather than POLLIN, because a closed pipe with nothing left in
        // it may report POLLHUP alone; the read below then returns 0 and ends the stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[65536];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          // The length is passed explicitly, so zero bytes in the output, as a binary record may
          // hold, are kept.
          sinks[i]->append(buf, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          // poll skips entries with a negative descriptor, so the finished stream no longer wakes
          // the loop while the other one is still open.
          fds[i].fd = -1;
          --open_streams;
        }
      }
    }
    int wstatus = 0;
    // The wait comes after the streams have ended, since a child blocked on a full pipe could not
    // exit. WEXITSTATUS is valid only when WIFEXITED holds, so death by a signal leaves the status
    // at -1.
    if (spawned_ && waitpid(pid_, &wstatus, 0) == pid_ && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    return r;
  }

 private:
  pid_t pid_ = -1;
  // Guards the wait in Finish: waitpid with the initial pid_ of -1 would wait for any child of the
  // test program.
  bool spawned_ = false;
  // Finish closes these two descriptors, and there is no destructor that would, so a Process is to
  // be finished exactly once.
  int out_ = -1;
  int err_ = -1;
};

// With the default input the child sees the end of its standard input at once. The temporary
// Process lives until Finish has returned.
Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  return Process(args, input).Finish();
}

// Builds the text for SCOPED_TRACE. The quotes make empty arguments and blanks visible:
// {"generate", " 5"} becomes quillomar 'generate' ' 5'. Quotes inside an argument are not escaped,
// so the text is for reading and not for a shell.
std::string Describe(const std::vector<std::string>& args) {
  std::string s = "quillomar";
  for (const std::string& a : args) s += " '" + a + "'";
  return s;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a test that
// must tell missing from empty asks fs::exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is flushed and closed when the function returns, so a
// process started afterwards sees all the bytes.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Replaces the first occurrence of from in text (which must hold it).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // ASSERT_NE works only in functions that return void, so a missing text is recorded as a failure
  // and the input comes back unchanged. Without this check a case whose pattern no longer matches
  // the generated file would test an unmodified document.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "add FILE" with the eleven --field VALUE options of one new client.
std::vector<std::string> AddArgs(const std::string& file, const std::string& id, const std::string& age = "34") {
  // The file name has to stay the second element: SplicedEditsEqualTheDataSetsOwn passes an empty
  // name and later overwrites index 1. The values are valid for every field, so a caller spoils
  // just the id or the age.
  return {"add",           file,       "--clientid",      id,
          "--clientname",  "Li Wei",   "--clientsex",     "m",
          "--clientage",   age,        "--clientdef",     "regular",
          "--clienttel",   "555-0100", "--clientlog",     "2024-03-01T09:30:00",
          "--clientlei",   "none",     "--clientbooknum", "2",
          "--clientmoney", "120",      "--clientdely",    "0"};
}

// Terminal columns of the text these tests print: ASCII, combining accents (U+0300..U+036F, none) and
// CJK ideographs or fullwidth forms (three bytes, two columns).
size_t Columns(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      n += 1;
      // The lead bytes CC and CD cover U+0300 to U+037F, two bytes each. Other two-byte characters
      // and four-byte ones would fall into the last branch and be counted wrongly, so they must
      // not appear in the text measured here.
      i += 1;
    } else if (c == 0xCC || c == 0xCD) {
      i += 2;
    } else {
      n += 2;
      i += 3;
    }
  }
  return n;
}

// The line feed that ends the text adds no empty last element: "a\n\nb\n" gives three lines, the
// second of them empty. A carriage return would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds the temporary folder of one test, so that tests share no files and Entries can compare the
// whole folder with what a command may leave behind.
class QuillomarToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir_template = (fs::path(::testing::TempDir()) / "quillomar_tool_XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, which is why it gets the buffer of a
    // mutable string. dir_ is set after this check, so when it fails the test body is skipped and
    // TearDown works on an empty path.
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up does not turn into a
    // test failure.
    fs::remove_all(dir_, ec);
  }

  // A client file of n generated clients; returns its path.
  std::string Generated(const std::string& name, int n, bool with_schema = false) {
    // generate prints to standard output, so the file is written here from the captured text. The
    // ids count from C0000000: n = 3 gives C0000000 to C0000002, and C0000003 is the first id not
    // in the file.
    std::vector<std::string> args = {"generate", std::to_string(n)};
    if (with_schema) args.push_back("--with-schema");
    Result r = RunTool(args);
    // The function returns a value, so this cannot be a fatal assertion; after a failure the file
    // still gets written with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path p = dir_ / name;
    WriteFile(p, r.out);
    return p.string();
  }

  // Only builds the name; nothing is created.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The names in the test folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // The iteration skips just "." and "..", so hidden files are listed too. That matters because
    // temporary names such as .c.xml.tmp.PID.abcdef start with a dot. The order is unspecified,
    // hence the sort.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(QuillomarToolTest, VersionAndHelpOfEveryCommand) {
  Result version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this is a "starts with" test; the other
  // tests use the same idiom.
  EXPECT_EQ(version.out.rfind("quillomar ", 0), 0u) << version.out;

  Result overview = RunTool({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const char* command :
       {"demo", "schema", "generate", "check", "list", "find", "stats", "add", "set", "remove", "edit", "import", "pack",
        "unpack"}) {
    SCOPED_TRACE(command);
    // The blanks around the name tie the match to an entry of the command list. Without them "set"
    // or "add" could be found inside other words of the help text.
    EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos);
    Result help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("usage: quillomar ") + command, 0), 0u) << help.out;
    // Help that was asked for goes to standard output and exits with 0, unlike the usage errors of
    // the next test, whose message is on standard error.
    EXPECT_EQ(help.err, "");
  }
}

TEST_F(QuillomarToolTest, UsageErrorsExitWithTwoAndTouchNothing) {
  const std::string file = Generated("c.xml", 2);
  const std::string before = ReadFile(file);
  // Covers unknown commands and options, missing, extra and repeated arguments, and numbers with a
  // sign, a blank, a trailing letter or too large a value. Many cases name a file that is present
  // and valid, so the status of 2 comes from the command line and not from the file.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"list"},
      {"list", file, "extra"},
      {"list", file, "--limit"},
      {"list", file, "--limit", "-1"},
      {"list", file, "--limit", "1x"},
      {"list", file, "--limit", "1", "--limit", "2"},
      {"check", file, "--limit", "3"},
      {"find", file, "--help=yes"},
      {"find", file},
      {"generate"},
      {"generate", "+5"},
      {"generate", " 5"},
      {"generate", "10000001"},
      {"generate", "99999999999999999999999"},
      {"generate", "5", "--bogus"},
      {"set", file, "C0000001"},
      {"set", file, "C0000001", "clientage"},
      {"set", file, "C0000001", "nosuchfield=1"},
      {"set", file, "C0000001", "clientage=1", "clientage=2"},
      {"add", file, "--clientid", "C9"},
      {"remove", file},
      {"remove", "-", "C0000001"},
      {"pack", file},
      {"unpack", file},
      {"--version", "now"},
      {"help", "nosuchcommand"},
      {"-x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Describe(args));
    Result r = RunTool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("quillomar", 0), 0u) << r.err;
  }
  EXPECT_EQ(ReadFile(file), before);
  // The list is exact: not even c.xml.lock may exist, so a malformed edit has to be refused before
  // it takes the lock.
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.xml"});
}

TEST_F(QuillomarToolTest, GenerateWritesTheWorkloadRowsAndFindIgnoresLetterCase) {
  const std::string file = Generated("c.xml", 3);
  // The id is stored as C0000001 and asked for with a small c. The whole output is compared, so
  // the field order and the padding count as well: the longest name has 13 characters, and each
  // value starts after 15.
  Result r = RunTool({"find", file, "c0000001"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Row 1 of the workload: surname S[1], given names G[0] and G[10]; odd rows are 女.
  EXPECT_EQ(r.out,
            "clientid       C0000001\n"
            "clientname     李伟勇\n"
            "clientsex      女\n"
            "clientage      19\n"
            "clientdef      普通读者\n"
            "clienttel      13800000001\n"
            "clientlog      2020-01-01T00:01:00\n"
            "clientlei      A类\n"
            "clientbooknum  1\n"
            "clientmoney    37\n"
            "clientdely     1\n");

  // An id that is absent is exit status 1 with nothing on standard output, so a script can use
  // find as a test of existence.
  Result miss = RunTool({"find", file, "C0000003"});
  EXPECT_EQ(miss.status, 1);
  EXPECT_EQ(miss.out, "");
}

TEST_F(QuillomarToolTest, CheckCountsClientsFromFileOrStandardInput) {
  const std::string plain = Generated("plain.xml", 25);
  const std::string inline_schema = Generated("schema.xml", 4, true);
  Result a = RunTool({"check", plain});
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find("25 clients"), std::string::npos) << a.out;
  Result b = RunTool({"check", inline_schema});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("4 clients"), std::string::npos) << b.out;
  // A dash stands for standard input. The same bytes have to give the same count as the file did.
  Result c = RunTool({"check", "-"}, ReadFile(plain));
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("25 clients"), std::string::npos) << c.out;
  // A file with no clients is valid and counts 0, not an error.
  Result empty = RunTool({"check", Generated("empty.xml", 0)});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.out.find("0 clients"), std::string::npos) << empty.out;
}

// Each refused document: exit status 1, and the line, the row (client) and the column (field) of the
// fault on stderr where there is one.
TEST_F(QuillomarToolTest, CheckReportsWhereADocumentGoesWrong) {
  // The cases are cut from valid documents by one replacement each, so the fault named in the case
  // is the only one in it.
  const std::string good = ReadFile(Generated("good.xml", 3));
  const std::string with_schema = ReadFile(Generated("schema.xml", 1, true));
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> expected;  // pieces stderr must hold
  };
  // Row numbers in messages count from 1, while ids count from 0: the age 19 belongs to C0000001,
  // the second client, hence "row 2". 2147483648 is one more than the largest 32-bit integer, and
  // 2020-02-30 has the right form but no such day exists. The deep nesting case expects no
  // particular message; it requires an ordinary refusal, as a crash from an exhausted stack would
  // give status -1.
  const std::vector<Case> cases = {
      {"not XML", "hello", {"line "}},
      {"empty", "", {}},
      {"a DOCTYPE", "<!DOCTYPE x [<!ENTITY a 'b'>]><x/>", {"line "}},
      {"another root", "<other xmlns='urn:x'/>", {"line "}},
      {"bad integer",
       Replaced(good, "<clientage>19</clientage>", "<clientage>nineteen</clientage>"),
       {"line ", "row 2", "clientage"}},
      {"integer out of range",
       Replaced(good, "<clientage>19</clientage>", "<clientage>2147483648</clientage>"),
       {"line ", "row 2", "clientage"}},
      {"bad date", Replaced(good, "2020-01-01T00:02:00", "2020-02-30T00:00:00"), {"line ", "row 3", "clientlog"}},
      {"missing field", Replaced(good, "<clientdely>1</clientdely>", ""), {"row 2", "clientdely"}},
      {"repeated field",
       Replaced(good, "<clientdely>1</clientdely>", "<clientdely>1</clientdely><clientdely>1</clientdely>"),
       {"row 2", "clientdely"}},
      {"unknown field",
       Replaced(good, "<clientdely>1</clientdely>", "<clientdely>1</clientdely><shoe>42</shoe>"),
       {"row 2", "shoe"}},
      {"repeated id in other case",
       Replaced(good, "<clientid>C0000002</clientid>", "<clientid>c0000001</clientid>"),
       {"line ", "row 3", "c0000001"}},
      {"stray text", Replaced(good, "</client>", "</client>stray"), {"line "}},
      {"inline schema that disagrees",
       Replaced(with_schema, "name=\"clientage\" type=\"xs:int\"", "name=\"clientage\" type=\"xs:long\""),
       {"line ", "clientage"}},
      {"invalid UTF-8", Replaced(good, "李伟勇", "\xff\xfe"), {"line "}},
      {"deep nesting",
       Replaced(good, "</client>", Repeated("<x>", 100000) + Repeated("</x>", 100000) + "</client>"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / "bad.xml";
    // The same file is overwritten for each case, so no case sees the document of an earlier one.
    WriteFile(p, c.document);
    Result r = RunTool({"check", p.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quillomar: ", 0), 0u) << r.err;
    for (const std::string& piece : c.expected) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
  }
}

TEST_F(QuillomarToolTest, FilesThatCannotBeReadExitWithOne) {
  // A missing file and a folder fail in different ways when they are opened and read, but both
  // have to end in status 1 and not in a usage error.
  for (const std::string& path : {Path("missing.xml"), dir_.string()}) {
    SCOPED_TRACE(path);
    Result r = RunTool({"check", path});
    EXPECT_EQ(r.status, 1) << r.err;
    Result edit = RunTool({"remove", path, "C0000001"});
    EXPECT_EQ(edit.status, 1) << edit.err;
  }
  // The failed remove must not have created the file it was asked to edit.
  EXPECT_FALSE(fs::exists(Path("missing.xml")));
}

TEST_F(QuillomarToolTest, ListAlignsColumnsByDisplayWidthAndEscapesControls) {
  const std::string file = Generated("c.xml", 4);
  ASSERT_EQ(RunTool({"set", file, "C0000001", "clientname=Ame\u0301lie"}).status, 0);    // a combining accent
  ASSERT_EQ(RunTool({"set", file, "C0000002", "clientname=\uFF21\uFF22"}).status, 0);    // fullwidth A and B
  ASSERT_EQ(RunTool({"set", file, "C0000003", "clientdef=left\u202Eright"}).status, 0);  // a bidi override
  Result r = RunTool({"list", file, "--limit", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;  // header, rule, three clients; the count goes to standard error
  // Names of two, three or five characters of different widths: the next column starts at the same
  // place in every row.
  const size_t header_at = Columns(lines[0].substr(0, lines[0].find("clientsex")));
  // The loop starts at 2 to pass over the header and the rule.
  for (size_t i = 2; i < 5; ++i) {
    SCOPED_TRACE(lines[i]);
    // find returns npos, the largest size_t, for the character that is absent, so the minimum
    // picks the one that is there; npos is left only if the line has neither.
    const size_t sex = std::min(lines[i].find("男"), lines[i].find("女"));
    ASSERT_NE(sex, std::string::npos);
    // The text before the sex column is measured in terminal columns. Comparing byte offsets would
    // fail even for a well aligned table, because the names take different numbers of bytes per
    // column.
    EXPECT_EQ(Columns(lines[i].substr(0, sex)), header_at);
  }
  EXPECT_NE(r.err.find("3 of 4"), std::string::npos) << r.err;

  // The client with the bidi override is the fourth, which the limit of 3 left out, so the full
  // list is needed here. The control has to appear as visible text, since in raw form it would
  // reverse the order of what follows on a terminal.
  Result all = RunTool({"list", file});
  EXPECT_NE(all.out.find("left\\u{202e}right"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("\u202E"), std::string::npos);
}

TEST_F(QuillomarToolTest, AddSetAndRemoveChangeTheFile) {
  // The same steps run on both forms of the file, because an edit has to keep the inline schema
  // where there is one and must not add one where there is none; the search for XMLSchema below
  // tests this.
  for (bool with_schema : {false, true}) {
    SCOPED_TRACE(with_schema ? "with inline schema" : "data only");
    const std::string file = Generated(with_schema ? "s.xml" : "d.xml", 2, with_schema);
    Result add = RunTool(AddArgs(file, "N0001"));
    ASSERT_EQ(add.status, 0) << add.err;
    // The id is given in lower case for a client added as N0001. The time keeps its trailing Z
    // when it is read back, so the stored form is not normalised.
    Result set =
        RunTool({"set", file, "n0001", "clientmoney=-5", "clientname=Zhang Min", "clientlog=2025-01-02T03:04:05Z"});
    ASSERT_EQ(set.status, 0) << set.err;
    Result found = RunTool({"find", file, "N0001"});
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("clientmoney    -5\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("clientname     Zhang Min\n"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("clientlog      2025-01-02T03:04:05Z\n"), std::string::npos) << found.out;
    EXPECT_EQ(ReadFile(file).find("XMLSchema") != std::string::npos, with_schema);

    Result remove = RunTool({"remove", file, "C0000000"});
    ASSERT_EQ(remove.status, 0) << remove.err;
    Result check = RunTool({"check", file});
    // Two generated clients plus one added minus one removed leaves 2.
    EXPECT_NE(check.out.find("2 clients"), std::string::npos) << check.out;
    EXPECT_EQ(RunTool({"find", file, "C0000000"}).status, 1);
  }
}

TEST_F(QuillomarToolTest, RefusedChangeLeavesTheFileByteForByte) {
  const std::string file = Generated("c.xml", 3);
  const std::string before = ReadFile(file);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // A value that does not fit the type of its field, or an unknown field, is a malformed command
  // line and gives 2. What conflicts with the clients in the file, an empty id, or a character
  // that XML cannot hold gives 1. In the case with clientmoney=7 the first assignment is fine and
  // the second collides, so neither may be stored.
  std::vector<Case> cases = {
      {AddArgs(file, "c0000001"), 1},    // the id of another client in other letter case
      {AddArgs(file, "N1", "34.5"), 2},  // clientage is a whole number: a malformed command line
      {AddArgs(file, ""), 1},            // an empty clientid
      {{"set", file, "C0000009", "clientage=1"}, 1},
      {{"set", file, "C0000001", "clientage=1.5"}, 2},
      {{"set", file, "C0000001", "clientlog=yesterday"}, 2},
      {{"set", file, "C0000001", "clientid="}, 1},
      {{"set", file, "C0000001", "clientid=C0000002"}, 1},
      {{"set", file, "C0000001", "clientmoney=7", "clientid=c0000000"}, 1},
      {{"set", file, "C0000001", "clientname=bell\x07"}, 1},  // XML 1.0 cannot carry U+0007
      {{"set", file, "C0000001", "clientshoe=42"}, 2},
      {{"remove", file, "C0000009"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.args));
    Result r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ReadFile(file), before);
  }
  // No temporary file stays behind; only the lock file beside the file.
  for (const std::string& name : Entries()) EXPECT_TRUE(name == "c.xml" || name == "c.xml.lock") << name;
}

TEST_F(QuillomarToolTest, TwoConcurrentAddsBothLand) {
  // Enough clients that each edit's read-modify-write takes a while, so that the two overlap.
  const std::string file = Generated("c.xml", 2000);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string a = "A" + std::to_string(round);
    const std::string b = "B" + std::to_string(round);
    // Both processes are started before either is finished, which is what lets them overlap; two
    // RunTool calls would run one after the other.
    Process first(AddArgs(file, a), "");
    Process second(AddArgs(file, b), "");
    Result ra = first.Finish();
    Result rb = second.Finish();
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    // Status 0 alone does not prove the change is in the file: if both read the same old version,
    // the later write would drop the client of the earlier one, and one of these lookups would
    // fail.
    EXPECT_EQ(RunTool({"find", file, a}).status, 0);
    EXPECT_EQ(RunTool({"find", file, b}).status, 0);
  }
  Result check = RunTool({"check", file});
  // Three rounds of two adds on 2000 clients make 2006, so clients from earlier rounds have to
  // survive as well.
  EXPECT_NE(check.out.find("2006 clients"), std::string::npos) << check.out;
}

TEST_F(QuillomarToolTest, PackAndUnpackGiveBackTheSameFile) {
  const std::string file = Generated("c.xml", 20);
  const std::string record = Path("c.qrec");
  Result pack = RunTool({"pack", file, record});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(ReadFile(record).substr(0, 4), "QREC");
  Result unpack = RunTool({"unpack", record, Path("back.xml")});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  // The comparison is by bytes, so the record has to bring back the exact layout of the XML and
  // not just the same clients.
  EXPECT_EQ(ReadFile(Path("back.xml")), ReadFile(file));

  // Through the standard streams.
  Result to_stdout = RunTool({"pack", file, "-"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  // Packing the same file twice has to give the same bytes, whether they go to a file or to
  // standard output.
  EXPECT_EQ(to_stdout.out, ReadFile(record));
  Result from_stdin = RunTool({"unpack", "-", "-"}, to_stdout.out);
  ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, ReadFile(file));

  // A damaged record is refused.
  std::string damaged = ReadFile(record);
  // Flips one bit in the middle, where the first four bytes stay intact, so the damage has to be
  // noticed from the content and not from the start of the file.
  damaged[damaged.size() / 2] ^= 0x01;
  // Four kinds of bad input: one changed bit, a record cut to 30 bytes, the four opening letters
  // alone, and an XML file that is no record at all.
  for (const std::string& bad : {damaged, damaged.substr(0, 30), std::string("QREC"), ReadFile(file)}) {
    Result r = RunTool({"unpack", "-", Path("out.xml")}, bad);
    EXPECT_EQ(r.status, 1) << r.err;
  }
  // None of the refused records may leave an output file, not even an empty or partial one.
  EXPECT_FALSE(fs::exists(Path("out.xml")));
}

TEST_F(QuillomarToolTest, SchemaIsTheOneGenerateWritesInline) {
  Result schema = RunTool({"schema"});
  ASSERT_EQ(schema.status, 0) << schema.err;
  EXPECT_NE(schema.out.find("http://www.w3.org/2001/XMLSchema"), std::string::npos);
  for (const char* column : {"clientid", "clientlog", "clientdely"})
    EXPECT_NE(schema.out.find(column), std::string::npos);
  // A file holding that schema inline checks out.
  const std::string file = Path("schema.xml");
  Result data = RunTool({"generate", "1"});
  // Whatever the command prints before the schema element is cut off, as only the element itself
  // can be placed inside another document. It then goes in front of the first client.
  const std::string body = schema.out.substr(schema.out.find("<xs:schema"));
  WriteFile(file, Replaced(data.out, "<client>", body + "<client>"));
  Result check = RunTool({"check", file});
  EXPECT_EQ(check.status, 0) << check.err;
}

TEST_F(QuillomarToolTest, DemoRunsEveryStepAndEveryCheckHolds) {
  Result r = RunTool({"demo"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* event : {"clientRowChanging", "clientRowChanged", "clientRowDeleting", "clientRowDeleted"})
    EXPECT_NE(r.out.find(std::string("event ") + event), std::string::npos) << event;
  // The demo prints the result of its checks as text, and ": NO" marks one that does not hold, so
  // its absence is tested besides the exit status.
  EXPECT_EQ(r.out.find(": NO"), std::string::npos) << r.out;
}

// --- Formats, queries and many changes at once ---

TEST_F(QuillomarToolTest, ListFormatsColumnsWhereSortAndLimit) {
  const std::string file = Generated("c.xml", 6);
  // A name with a comma and quotes forces CSV quoting: the field is enclosed and each inner quote
  // doubled.
  ASSERT_EQ(RunTool({"set", file, "C0000002", "clientname=Li, \"the\" Wei"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The ages are 18 to 23 for C0000000 to C0000005, so clientage>=21 selects the last three.
  // Several --where options must all hold: above 19 and below 22 leaves 20 and 21. The limit
  // applies after filtering and sorting, so descending with a limit of 2 gives 23 and 22. Columns
  // come in the order asked for, and "~" on clientid ignores letter case. CSV lines end in CR LF,
  // the other formats in LF.
  const std::vector<Case> cases = {
      {{"--format", "csv", "--columns", "clientid,clientage", "--where", "clientage>=21"},
       "clientid,clientage\r\nC0000003,21\r\nC0000004,22\r\nC0000005,23\r\n"},
      {{"--format", "csv", "--columns", "clientid", "--where", "clientage>19", "--where", "clientage<22",
        "--no-header"},
       "C0000002\r\nC0000003\r\n"},
      {{"--format", "csv", "--columns", "clientage,clientid", "--sort", "clientage:desc", "--limit", "2"},
       "clientage,clientid\r\n23,C0000005\r\n22,C0000004\r\n"},
      {{"--format", "csv", "--columns", "clientid,clientname", "--where", "clientid=c0000002"},
       "clientid,clientname\r\nC0000002,\"Li, \"\"the\"\" Wei\"\r\n"},
      {{"--format", "csv", "--columns", "clientid", "--where", "clientid~c00000", "--where", "clientid!=C0000000",
        "--limit", "1", "--no-header"},
       "C0000001\r\n"},
      {{"--format", "csv", "--columns", "clientid", "--where", "clientlog<=2020-01-01T00:01:00", "--no-header"},
       "C0000000\r\nC0000001\r\n"},
      {{"--format", "jsonl", "--columns", "clientid,clientage,clientlog", "--limit", "1"},
       "{\"clientid\":\"C0000000\",\"clientage\":18,\"clientlog\":\"2020-01-01T00:00:00\"}\n"},
      {{"--columns", "clientid,clientage", "--where", "clientage=18"},
       "clientid  clientage\n--------  ---------\nC0000000         18\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Describe(args));
    Result r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The XML format is a client file the tool reads back.
  Result xml = RunTool({"list", file, "--format", "xml", "--where", "clientage<20"});
  ASSERT_EQ(xml.status, 0) << xml.err;
  // Ages below 20 are 18 and 19, so two clients pass the filter. Reading the output back through
  // check shows that it is a complete document.
  EXPECT_EQ(RunTool({"check", "-"}, xml.out).out, "standard input: 2 clients\n");
  Result found = RunTool({"find", file, "c0000002", "--format", "csv", "--columns", "clientname", "--no-header"});
  EXPECT_EQ(found.out, "\"Li, \"\"the\"\" Wei\"\r\n");

  // All of these are faults of the command line that show without looking at any client, so they
  // exit with 2 and not 1.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--where", "clientname<x"},     // an order on a text
           {"--where", "clientage~1"},      // contains on a number
           {"--where", "clientage>abc"},    // a malformed number
           {"--where", "clientshoe=1"},     // no such field
           {"--where", "clientage"},        // no operator
           {"--format", "yaml"},
           {"--format", "xml", "--columns", "clientid"},
           {"--sort", "clientage:up"},
       }) {
    std::vector<std::string> args = {"list", file};
    args.insert(args.end(), bad.begin(), bad.end());
    SCOPED_TRACE(Describe(args));
    EXPECT_EQ(RunTool(args).status, 2);
  }
}

TEST_F(QuillomarToolTest, ListThenImportGivesTheSameClients) {
  const std::string file = Generated("c.xml", 5);
  // The line feed, the comma and the quotes need quoting in CSV and escapes in JSON. The line feed
  // also makes one CSV record span two lines.
  ASSERT_EQ(RunTool({"set", file, "C0000001", "clientname=two\nlines, \"quoted\""}).status, 0);
  // Declared as std::string, not const char*, because the names below are built by adding it to
  // string literals.
  for (const std::string format : {"csv", "jsonl", "xml"}) {
    SCOPED_TRACE(format);
    Result listed = RunTool({"list", file, "--format", format});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string data = Path("data." + format);
    WriteFile(data, listed.out);
    // The target has no clients, so after the import its content comes entirely from the listed
    // data.
    const std::string empty = Generated("empty-" + format + ".xml", 0);
    Result imported = RunTool({"import", empty, "--from", data});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported 5 clients (5 clients in " + empty + ")\n");
    // Equal bytes mean that all values and the order of the clients survived listing and importing
    // in this format.
    EXPECT_EQ(ReadFile(empty), ReadFile(file));
  }
}

TEST_F(QuillomarToolTest, ImportIsAllOrNothingAndNamesTheLine) {
  const std::string file = Generated("c.xml", 2);
  const std::string before = ReadFile(file);
  const std::string header =
      "clientid,clientname,clientsex,clientage,clientdef,clienttel,clientlog,clientlei,clientbooknum,clientmoney,"
      "clientdely\n";
  // A valid client placed before the faulty line in several cases: an import that stored clients
  // as it read them would have changed the file by the time it meets the fault.
  const std::string good = "N1,a,m,1,d,t,2024-01-01T00:00:00,l,0,0,0\n";
  struct Case {
    std::string name;
    std::string data;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a.csv", header + good + "N2,a,m,x,d,t,2024-01-01T00:00:00,l,0,0,0\n", "a.csv line 3: clientage takes"},
      {"b.csv", header + good + "\nc0000001,a,m,1,d,t,2024-01-01T00:00:00,l,0,0,0\n",
       "b.csv line 4: the clientid 'c0000001' is already taken by the client 'C0000001'"},
      {"c.csv", header + good + "n1,a,m,1,d,t,2024-01-01T00:00:00,l,0,0,0\n", "c.csv line 3: the clientid 'n1'"},
      {"d.csv", "clientid,clientname\n", "d.csv line 1: the header lacks the field clientsex"},
      {"e.csv", header + "N2,a,m,1\n", "e.csv line 2: 4 fields, but the header names 11"},
      {"f.csv", header + ",a,m,1,d,t,2024-01-01T00:00:00,l,0,0,0\n", "f.csv line 2: clientid must not be empty"},
      {"g.jsonl", "{\"clientid\": \"N1\"}\n", "g.jsonl line 1: the client lacks the field clientname"},
      {"h.jsonl",
       "{\"clientid\":\"N1\",\"clientname\":\"a\",\"clientsex\":\"m\",\"clientage\":\"1\",\"clientdef\":\"d\","
       "\"clienttel\":\"t\",\"clientlog\":\"2024-01-01T00:00:00\",\"clientlei\":\"l\",\"clientbooknum\":0,"
       "\"clientmoney\":0,\"clientdely\":0}\n",
       "h.jsonl line 1: clientage must be a whole number, not \"1\""},
      {"i.jsonl", "\n{not json\n", "i.jsonl line 2: not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.name), c.data);
    Result r = RunTool({"import", file, "--from", Path(c.name)});
    // A bad value in the data is status 1, whereas the same value on the command line would be 2,
    // because here the command itself is well formed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(file), before);
  }
}

TEST_F(QuillomarToolTest, EditAppliesEveryChangeOrNone) {
  const std::string file = Generated("c.xml", 3);
  const std::string add =
      "add --clientid N1 --clientname 'Li Wei' --clientsex m --clientage 34 --clientdef \"a \\\"b\\\"\" "
      "--clienttel 1 --clientlog 2024-03-01T09:30:00 --clientlei none --clientbooknum 0 --clientmoney 0 "
      "--clientdely 0\n";
  const std::string before = ReadFile(file);
  struct Case {
    std::string script;
    std::string message;
  };
  const std::vector<Case> refused = {
      {"set C0000000 clientage=40\n\nset C0000009 clientage=1\n", "standard input line 3: no client has the id"},
      {"# ok\nset C0000000 clientage=x\n", "standard input line 2: clientage takes a whole number"},
      {add + add, "standard input line 2: the clientid 'N1' is already taken by the client 'N1'"},
      {"remove C0000001\nset c0000001 clientage=3\n", "line 2: no client has the id 'c0000001'"},
      {"rename C0000001\n", "line 1: unknown change 'rename'"},
      {"set C0000001 'clientname=open\n", "line 1: a quote (') is not closed"},
      {"set C0000001 clientid=\n", "line 1: clientid must not be empty"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.script);
    // Without --script the changes are read from standard input, and messages name that source.
    Result r = RunTool({"edit", file}, c.script);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(file), before);
  }
  const std::string script = Path("changes.txt");
  // The second line addresses the client added by the first, in other letter case, and the text
  // after # is ignored.
  WriteFile(script, add + "set n1 clientmoney=5 clientname=\"Zhang Min\"  # a comment\nremove c0000000\n");
  Result r = RunTool({"edit", file, "--script", script});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three clients plus one minus one leaves 3. The listing below shows the order too: the added
  // client comes last, after the two that were not touched.
  EXPECT_EQ(r.out, "applied 3 changes (1 added, 1 changed, 1 removed; 3 clients)\n");
  Result listed = RunTool({"list", file, "--format", "csv", "--columns", "clientid,clientname,clientdef,clientmoney"});
  EXPECT_EQ(listed.out,
            "clientid,clientname,clientdef,clientmoney\r\nC0000001,李伟勇,普通读者,37\r\nC0000002,张伟秀,普通读者,74\r\n"
            "N1,Zhang Min,\"a \"\"b\"\"\",5\r\n");
}

TEST_F(QuillomarToolTest, StatsAndSchemaColumns) {
  const std::string file = Generated("c.xml", 4);
  Result r = RunTool({"stats", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // One line for the total, two more before the table's fields, and one for each of the 11 fields
  // make 14; so clientage, the fourth field, is at index 6.
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_EQ(lines[0], "clients: 4");
  // The ages 18, 19, 20 and 21 sum to 78, and 78 / 4 is 19.50. For clientlog the mean of 0, 1, 2
  // and 3 minutes is 1 minute 30 seconds.
  EXPECT_EQ(lines[6], "clientage             4                   18                   21                19.50");
  EXPECT_EQ(lines[9], "clientlog             4  2020-01-01T00:00:00  2020-01-01T00:03:00  2020-01-01T00:01:30");
  // The first number is a count of distinct values: four clients, but two sexes.
  EXPECT_EQ(lines[5], "clientsex             2");

  Result s = RunTool({"schema", "--columns"});
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> columns = Lines(s.out);
  // Two lines before the fields and 11 fields make 13, so clientid is at index 2 and clientlog,
  // the seventh field, at index 8.
  ASSERT_EQ(columns.size(), 13u) << s.out;
  EXPECT_EQ(columns[2], "clientid       String    yes       primary (ignoring letter case)");
  EXPECT_EQ(columns[8], "clientlog      DateTime  yes");
}

// --- Edits that never lose a change ---

TEST_F(QuillomarToolTest, EditsLandWhileTheLockFileIsDeleted) {
  const std::string file = Generated("c.xml", 3000);
  const std::string lock = file + ".lock";
  std::atomic<bool> running{true};
  // Deletes the lock file again and again while edits run. A lock belongs to the opened file and
  // not to its name, so an editor that locked the deleted file and one that locks a new file of
  // that name do not exclude each other. The edits have to cope with that without losing a change.
  std::thread deleter([&] {
    while (running) {
      // The result is ignored, because the file is often absent at this moment.
      unlink(lock.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::unique_ptr<Process>> editors;
  // All eight processes are started before the first is finished. The ids are built with a single
  // digit, so the loop must stay below 10.
  for (int k = 0; k < 8; ++k)
    editors.push_back(std::make_unique<Process>(
        std::vector<std::string>{"set", file, "C000000" + std::to_string(k), "clientmoney=" + std::to_string(1000 + k)},
        ""));
  for (auto& e : editors) {
    Result r = e->Finish();
    // EXPECT and not ASSERT: a return from here would destroy the deleter thread while it is still
    // joinable, and that ends the program.
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The deleter is stopped after the last editor has exited, so the lock file is under attack
  // during all edits, and it is joined before the locals it refers to go away.
  running = false;
  deleter.join();
  Result listed =
      RunTool({"list", file, "--format", "csv", "--columns", "clientmoney", "--limit", "8", "--no-header"});
  // Each editor changed a different client, so a single lost update would show as a value other
  // than 1000 + k in its line.
  EXPECT_EQ(listed.out, "1000\r\n1001\r\n1002\r\n1003\r\n1004\r\n1005\r\n1006\r\n1007\r\n");
}

TEST_F(QuillomarToolTest, BusyFileExitsWithSeventyFiveAndNamesTheHolder) {
  const std::string file = Generated("c.xml", 2);
  const std::string before = ReadFile(file);
  // This process holds the lock of an edit in progress.
  const int fd = open((file + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // flock locks taken through separate opens of a file exclude each other, so the tool meets this
  // lock like that of another editor.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // A wait of 0 makes the tool give up at once; otherwise the test would wait for a lock that this
  // very process holds.
  Result r = RunTool({"set", file, "C0000000", "clientage=5", "--wait", "0"});
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_NE(r.err.find("busy, try again"), std::string::npos) << r.err;
  // The test writes nothing into the lock file, so the tool has to find out by other means that
  // this process holds the lock.
  EXPECT_NE(r.err.find("process " + std::to_string(getpid())), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(file), before);
  // Closing the last descriptor of that open releases the lock. The child run above inherited a
  // copy, but it has already exited.
  close(fd);
  // The same command now succeeds, which shows that the lock was the only reason for the refusal.
  EXPECT_EQ(RunTool({"set", file, "C0000000", "clientage=5", "--wait", "0"}).status, 0);
  EXPECT_EQ(RunTool({"set", file, "C0000000", "clientage=5", "--wait", "soon"}).status, 2);
}

TEST_F(QuillomarToolTest, RefusesFilesThatAreNotRegularOrNotWritable) {
  const std::string file = Generated("c.xml", 2);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // There is no exception for root, whom the system would let write, so the refusal has to come
  // from looking at the mode bits.
  Result r = RunTool({"set", file, "C0000000", "clientage=5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no write permission (mode 0444)"), std::string::npos) << r.err;
  // The refusal comes before the lock is made, so a file that may not be edited gains no new
  // neighbour.
  EXPECT_FALSE(fs::exists(file + ".lock"));
  // A plain open of a FIFO for reading blocks until a writer appears, and Finish waits without
  // limit, so an edit that opened it that way would hang here instead of failing.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  for (const std::string name : {"fifo", "folder"}) {
    Result n = RunTool({"remove", Path(name), "C0000000"});
    EXPECT_EQ(n.status, 1) << name;
    EXPECT_NE(n.err.find("not a regular file"), std::string::npos) << n.err;
    EXPECT_FALSE(fs::exists(Path(name) + ".lock")) << name;
  }
}

TEST_F(QuillomarToolTest, ReplacedFileKeepsOwnerGroupAndMode) {
  const std::string file = Generated("c.xml", 2);
  // A mode that a newly created file would hardly get by itself, so it shows whether the edit
  // carried the mode over.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  // Giving a file to another owner takes root. The numeric ids need no matching account.
  if (root) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(RunTool({"set", file, "C0000000", "clientage=5"}).status, 0);
  struct stat st {}, lock {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  ASSERT_EQ(stat((file + ".lock").c_str(), &lock), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Leaves the test here for ordinary users. The mode has been checked by then, so that part runs
  // for everyone.
  if (!root) GTEST_SKIP() << "giving files to another owner needs root";
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The lock file has to follow the owner of the client file; one left behind as root's could keep
  // that owner from locking it later.
  EXPECT_EQ(lock.st_uid, 65534u);
  EXPECT_EQ(lock.st_gid, 65534u);
}

TEST_F(QuillomarToolTest, KilledEditsLeaveNoTemporaryFile) {
  const std::string file = Generated("c.xml", 4000);
  const std::string before = ReadFile(file);
  // Stale files of an editor that is gone (a child that has exited) go; one of a live process stays.
  const pid_t child = fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers that the child
  // copied from the test program.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Reaping the child removes its process entry, so its number no longer names a process. Without
  // this it would linger as a zombie and still count as existing.
  waitpid(child, nullptr, 0);
  // The process number in the name tells whose file it is. The two names differ only in that
  // number, so it alone decides which one the next edit may delete.
  const std::string stale = Path(".c.xml.tmp." + std::to_string(child) + ".abcdef");
  const std::string live = Path(".c.xml.tmp." + std::to_string(getpid()) + ".abcdef");
  WriteFile(stale, "partial");
  WriteFile(live, "partial");
  ASSERT_EQ(RunTool({"set", file, "C0000000", "clientage=5"}).status, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  // Removed by hand, because the loop below accepts nothing but the client file and its lock.
  fs::remove(live);
  // An edit stopped by a signal at any moment leaves the old or the new file and nothing else.
  int signalled = 0;
  // Up to 40 rounds of three signals, ending early once at least six edits were hit. The count is
  // looked at between rounds, so it may go a little over 6.
  for (int attempt = 0; attempt < 40 && signalled < 6; ++attempt) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      Process p({"set", file, "C0000001", "clientage=" + std::to_string(attempt), "--full"}, "");
      // The delay moves from round to round to hit different stages of the edit: 5 ms, then 12, 19
      // and so on up to 61, after which the remainder brings it back to 8 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + (attempt * 7) % 60));
      kill(p.pid(), sig);
      // An edit that was done before the signal exits with a status of its own and is not counted.
      // Sending the signal is still valid then, because the child is not reaped before Finish.
      if (p.Finish().status == -1) ++signalled;
      for (const std::string& name : Entries()) EXPECT_TRUE(name == "c.xml" || name == "c.xml.lock") << name;
      EXPECT_EQ(RunTool({"check", file}).status, 0);
    }
  }
  // If no signal had caught a running edit, the checks above would have shown nothing.
  EXPECT_GT(signalled, 0);
}

TEST_F(QuillomarToolTest, MessagesEscapeOnceAndNameTheStoredId) {
  const std::string file = Generated("c.xml", 2);
  // The id holds four bytes: a, a backslash, b and U+0001. In the message the backslash is doubled
  // and the control appears as \x01; four backslashes in a row would mean that the text was
  // escaped twice.
  Result r = RunTool({"find", file, "a\\b\x01"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no client has the id 'a\\\\b\\x01'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\\\\\\\\"), std::string::npos) << r.err;
  // The id is typed with a small c, but the message has to show it as it is stored.
  EXPECT_EQ(RunTool({"set", file, "c0000001", "clientage=3"}).out, "changed C0000001: clientage\n");
  EXPECT_EQ(RunTool({"remove", file, "c0000001"}).out, "removed C0000001 (1 client left)\n");
}

// --- The fast reading and the spliced edits agree with the data set ---

TEST_F(QuillomarToolTest, FastReadingAcceptsExactlyWhatTheDataSetAccepts) {
  const std::string good = RunTool({"generate", "4"}).out;
  const std::string row1 = "<clientname>李伟勇</clientname>";
  struct Case {
    std::string what;
    std::string from;
    std::string to;
  };
  // Each case is one edit of the valid document, and only the first occurrence is replaced, so
  // "\n" to "\r\n" changes a single line end. A case need not say whether the document is valid;
  // it is enough that both ways of reading agree. The KELVIN SIGN is split from the following "1"
  // because a hexadecimal escape would otherwise take in that digit.
  const std::vector<Case> cases = {
      {"unchanged", "", ""},
      {"CRLF line ends", "\n", "\r\n"},
      {"an XML declaration", "<Quillomar", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quillomar"},
      {"a comment", "  <client>", "  <!-- x -->\n  <client>"},
      {"an entity", row1, "<clientname>a &amp; b</clientname>"},
      {"a character reference", row1, "<clientname>&#x41;</clientname>"},
      {"an undeclared entity", row1, "<clientname>&nbsp;</clientname>"},
      {"a repeated id in other letter case", "C0000001", "c0000000"},
      {"ids equal under full case folding", "C0000001</clientid>", "\xE2\x84\xAA" "1</clientid>"},  // KELVIN SIGN
      {"the folded twin", "C0000002</clientid>", "k1</clientid>"},
      {"a leading zero", "<clientage>19<", "<clientage>019<"},
      {"a plus sign", "<clientage>19<", "<clientage>+19<"},
      {"spaces around a number", "<clientage>19<", "<clientage> 19 <"},
      {"minus zero", "<clientage>19<", "<clientage>-0<"},
      {"beyond Int32", "<clientage>19<", "<clientage>2147483648<"},
      {"the least Int32", "<clientage>19<", "<clientage>-2147483648<"},
      {"a fraction", "<clientage>19<", "<clientage>19.0<"},
      {"no such day", "2020-01-01T00:01:00", "2020-02-30T00:01:00"},
      {"a leap day", "2020-01-01T00:01:00", "2020-02-29T00:01:00"},
      {"hour 24", "2020-01-01T00:01:00", "2020-01-01T24:00:00"},
      {"a time in UTC", "2020-01-01T00:01:00", "2020-01-01T00:01:00Z"},
      {"a fraction of a second", "2020-01-01T00:01:00", "2020-01-01T00:01:00.5"},
      {"an offset", "2020-01-01T00:01:00", "2020-01-01T00:01:00+08:00"},
      {"year 0", "2020-01-01T00:01:00", "0000-01-01T00:01:00"},
      {"a missing field", "    <clientsex>女</clientsex>\n", ""},
      {"two fields swapped", "    <clientsex>女</clientsex>\n    <clientage>19</clientage>",
       "    <clientage>19</clientage>\n    <clientsex>女</clientsex>"},
      {"an unknown field", "    <clientsex>女</clientsex>\n", "    <clientsex>女</clientsex>\n    <shoe>4</shoe>\n"},
      {"invalid UTF-8", row1, "<clientname>\xC3(</clientname>"},
      {"U+FFFE", row1, "<clientname>\xEF\xBF\xBE</clientname>"},
      {"a C1 control", row1, "<clientname>a\xC2\x85</clientname>"},
      {"a raw >", row1, "<clientname>a>b</clientname>"},
      {"]]>", row1, "<clientname>a]]>b</clientname>"},
      {"a tab", row1, "<clientname>a\tb</clientname>"},
      {"leading space", row1, "<clientname> a</clientname>"},
      {"only spaces", row1, "<clientname>   </clientname>"},
      {"an empty text", row1, "<clientname></clientname>"},
      {"an empty element", row1, "<clientname />"},
      {"a quote", row1, "<clientname>a\"b</clientname>"},
      {"an apostrophe", row1, "<clientname>O'Brien</clientname>"},
      {"a wide character", row1, "<clientname>\xF0\x9F\x98\x80</clientname>"},
      {"text after the root", "</Quillomar>\n", "</Quillomar>\nx"},
      {"a second root", "</Quillomar>\n", "</Quillomar>\n<Quillomar/>\n"},
      {"no final line end", "</Quillomar>\n", "</Quillomar>"},
      {"no end tag", "</Quillomar>\n", ""},
      {"another namespace", "Quillomar.xsd", "Other.xsd"},
      {"attributes on a row", "  <client>\n    <clientid>C0000001", "  <client a=\"1\">\n    <clientid>C0000001"},
  };
  int fast_accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("f.xml");
    // An empty pattern marks the case that uses the document as it is.
    WriteFile(file, c.from.empty() ? good : Replaced(good, c.from, c.to));
    Result fast = RunTool({"check", file});
    Result full = RunTool({"check", file, "--full"});
    EXPECT_EQ(fast.status, full.status) << fast.err << full.err;
    EXPECT_EQ(fast.out, full.out);
    if (full.status != 0) {
      EXPECT_EQ(fast.err, full.err);  // refused by the data set itself, in both cases
      continue;
    }
    // Counts the documents that --full accepts; these also go through the commands that print
    // clients, where the two readings could differ in the values and not just in the verdict.
    ++fast_accepted;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", file, "--format", "jsonl"}, {"find", file, "c0000001"}, {"stats", file}}) {
      std::vector<std::string> with_full = args;
      with_full.push_back("--full");
      Result a = RunTool(args);
      Result b = RunTool(with_full);
      EXPECT_EQ(a.status, b.status) << Describe(args);
      EXPECT_EQ(a.out, b.out) << Describe(args);
    }
  }
  // Makes sure that the comparison of printed clients took place for a fair number of documents.
  // If all were refused, the loop could pass without it.
  EXPECT_GT(fast_accepted, 5);
}

TEST_F(QuillomarToolTest, SplicedEditsEqualTheDataSetsOwn) {
  const std::string good = RunTool({"generate", "4"}).out;
  // The file name is left out here and put in for each run. The list mixes edits that succeed with
  // ones that are refused, such as a taken id, a missing client or a character XML cannot hold.
  // Renaming C0000002 to c0000002 collides with nobody but the client itself.
  const std::vector<std::vector<std::string>> edits = {
      {"set", "c0000001", "clientname=a & <b> \"c\"", "clientage=-7"},
      {"set", "C0000002", "clientid=n2", "clientlog=2024-03-01T09:30:00.25Z"},
      {"set", "C0000002", "clientid=c0000002"},
      {"set", "C0000002", "clientid=C0000003"},
      {"set", "C0000002", "clientname=bell\x07"},
      {"set", "C0000009", "clientage=1"},
      {"remove", "c0000000"},
      {"remove", "C0000003"},
      {"remove", "C0000009"},
      AddArgs("", "N1"),
      AddArgs("", "c0000003"),
      AddArgs("", ""),
  };
  for (const std::vector<std::string>& edit : edits) {
    SCOPED_TRACE(Describe(edit));
    const std::string fast_file = Path("fast.xml");
    const std::string full_file = Path("full.xml");
    WriteFile(fast_file, good);
    WriteFile(full_file, good);
    std::vector<std::string> fast = edit;
    std::vector<std::string> full = edit;
    // AddArgs already has a slot for the file at index 1, which is filled here; the other edits
    // have none, so the name is inserted after the command.
    if (edit[0] == "add") {
      fast[1] = fast_file;
      full[1] = full_file;
    } else {
      fast.insert(fast.begin() + 1, fast_file);
      full.insert(full.begin() + 1, full_file);
    }
    full.push_back("--full");
    Result a = RunTool(fast);
    Result b = RunTool(full);
    EXPECT_EQ(a.status, b.status) << a.err << b.err;
    EXPECT_EQ(a.out, b.out);
    std::string err = a.err;
    // The two runs name different files, so the first mention is rewritten before the messages are
    // compared. Both names have 8 characters.
    if (const size_t at = err.find("fast.xml"); at != std::string::npos) err.replace(at, 8, "full.xml");
    EXPECT_EQ(err, b.err);
    // Compared for refused edits as well, so both ways have to leave the same bytes after a
    // failure too.
    EXPECT_EQ(ReadFile(fast_file), ReadFile(full_file));
  }
  // Removing the only client leaves the empty form the data set writes.
  const std::string one = Generated("one.xml", 1);
  ASSERT_EQ(RunTool({"remove", one, "C0000000"}).status, 0);
  // The result has to match a file generated with no clients, byte for byte.
  EXPECT_EQ(ReadFile(one), RunTool({"generate", "0"}).out);
}

TEST_F(QuillomarToolTest, SplicedEditScriptsEqualTheDataSetsOwn) {
  const std::string good = RunTool({"generate", "5"}).out;
  const std::string add_n1 =
      "add --clientid N1 --clientname 'Li Wei' --clientsex m --clientage 34 --clientdef 'a & b' --clienttel 1 "
      "--clientlog 2024-03-01T09:30:00Z --clientlei none --clientbooknum 0 --clientmoney 0 --clientdely 0\n";
  // The scripts aim at changes that depend on one another: an id freed by a rename or a removal
  // and taken again, a client added, changed, removed and added once more, and two ids exchanged
  // through T, where C0000000 becomes T, C0000001 becomes C0000000 and T becomes C0000001. Others
  // empty the file, or fail on a later line because the old id is gone or the new one is taken.
  const std::vector<std::string> scripts = {
      "set C0000003 clientmoney=1\nset C0000001 clientmoney=2\nset c0000003 clientage=3\n",
      "set C0000001 clientid=X1\nset x1 clientage=9\n" + Replaced(add_n1, "N1", "c0000001"),
      "remove C0000002\n" + Replaced(add_n1, "N1", "C0000002") + "set c0000002 clientage=1\n",
      add_n1 + "set n1 clientmoney=5\nremove N1\n" + add_n1,
      "set C0000000 clientid=T\nset C0000001 clientid=C0000000\nset T clientid=C0000001\n",
      "remove C0000000\nremove C0000001\nremove C0000002\nremove C0000003\nremove C0000004\n",
      "remove C0000000\nremove C0000001\nremove C0000002\nremove C0000003\nremove C0000004\n" + add_n1,
      "set C0000001 clientid=X1\nset C0000001 clientage=1\n",
      "set C0000001 clientid=X1\nset C0000002 clientid=x1\n",
      add_n1 + add_n1,
      "remove C0000004\nremove c0000004\n",
      "set C0000001 clientname=bell\x07\n",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const std::string fast_file = Path("fast.xml");
    const std::string full_file = Path("full.xml");
    WriteFile(fast_file, good);
    WriteFile(full_file, good);
    // Both runs get the same script on the same starting bytes; --full is the only difference
    // besides the file name.
    Result a = RunTool({"edit", fast_file}, script);
    Result b = RunTool({"edit", full_file, "--full"}, script);
    EXPECT_EQ(a.status, b.status) << a.err << b.err;
    EXPECT_EQ(a.out, b.out);
    std::string err = a.err;
    if (const size_t at = err.find("fast.xml"); at != std::string::npos) err.replace(at, 8, "full.xml");
    EXPECT_EQ(err, b.err);
    EXPECT_EQ(ReadFile(fast_file), ReadFile(full_file));
  }
}

}  // namespace
