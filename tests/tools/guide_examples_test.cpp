// The console examples of docs/guide.md, run: every "```console" block is a session in a new empty
// folder; each "$ COMMAND" line runs through /bin/sh with the built quillomar first on PATH, and the
// lines up to the next "$ " or the end of the block are what it prints (standard output and standard
// error together; CSV's CRLF line ends shown as plain line ends).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Step {
  int line = 0;
  std::string command;
  std::string expected;
};

struct Session {
  int line = 0;
  std::vector<Step> steps;
};

std::vector<Session> ConsoleSessions(const fs::path& guide) {
  std::ifstream in(guide);
  std::vector<Session> sessions;
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!inside) {
      if (line == "```console") {
        inside = true;
        sessions.push_back({number, {}});
      }
      continue;
    }
    if (line == "```") {
      inside = false;
    } else if (line.rfind("$ ", 0) == 0) {
      sessions.back().steps.push_back({number, line.substr(2), ""});
    } else if (!sessions.back().steps.empty()) {
      sessions.back().steps.back().expected += line + "\n";
    }
  }
  return sessions;
}

std::string RunInShell(const std::string& command, const fs::path& folder) {
  const std::string tools = QUILLOMAR_BINARY_DIR "/tools";
  const std::string shell = "cd '" + folder.string() + "' && PATH='" + tools + "':\"$PATH\" && export PATH && (" +
                            command + ") </dev/null 2>&1";
  std::string out;
  FILE* pipe = popen(shell.c_str(), "r");
  if (pipe == nullptr) return "(cannot run)";
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain += out[i];
  return plain;
}

TEST(GuideExamples, EveryConsoleExampleDoesWhatTheGuideShows) {
  const fs::path guide = fs::path(QUILLOMAR_SOURCE_DIR) / "docs" / "guide.md";
  const std::vector<Session> sessions = ConsoleSessions(guide);
  ASSERT_FALSE(sessions.empty()) << guide;
  for (const Session& session : sessions) {
    std::string folder_template = (fs::path(::testing::TempDir()) / "quillomar_guide_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    const fs::path folder = folder_template;
    for (const Step& step : session.steps) {
      SCOPED_TRACE("docs/guide.md line " + std::to_string(step.line) + ": " + step.command);
      EXPECT_EQ(RunInShell(step.command, folder), step.expected);
    }
    fs::remove_all(folder);
  }
}

}  // namespace
