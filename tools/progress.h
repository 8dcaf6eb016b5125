// Progress of a long read, write or generation, shown on standard error when it is a terminal.
//
//   quillomar_tool::Progress p("generating", n);      // nothing shown when stderr is not a terminal
//   for (uint64_t i = 0; i < n; ++i) { ...; p.Update(i + 1); }
//   // the destructor (or Done) clears the line
//
//   { quillomar_tool::Busy b("parsing clients.xml"); set.ReadXml(in); }   // a step with no counts
//
// Nothing is drawn during the first half second, so quick operations stay silent; afterwards the line
// "label: 42%" (or "label: 1234" without a total) is redrawn at most ten times a second. Used from one
// thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace quillomar_tool {

class Progress {
 public:
  // total 0: the amount of work is not known; the count is shown instead of a percentage.
  Progress(std::string label, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);
  // Switches to another stage of the same work (a new label and total) on the same line.
  void Stage(std::string label, uint64_t total);
  // Clears the line; later updates draw nothing.
  void Done();

  // Whether progress is drawn at all (standard error is a terminal). Tests run without one.
  static bool Enabled();

 private:
  void Draw(uint64_t done);

  std::string label_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// For a long step that reports no counts (parsing, writing XML): after the same half second, a
// helper thread redraws "label (3.2 s)" five times a second until the object is destroyed, which
// clears the line. Starts no thread when standard error is not a terminal.
class Busy {
 public:
  explicit Busy(std::string label);
  ~Busy();
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  void Loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quillomar_tool
