// Progress on standard error.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace quillomar_tool {
namespace {
// The silent period of both Progress and Busy.
constexpr auto kQuiet = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);
}  // namespace

// The terminal is tested once per process and the answer kept.
bool Progress::Enabled() {
  static const bool enabled = isatty(STDERR_FILENO) == 1;
  return enabled;
}

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), enabled_(Enabled()), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Done(); }

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // Updates at 0.3, 0.6, 0.65 and 0.7 s draw at 0.6 and 0.7 s only.
  if (now - start_ < kQuiet || now - last_ < kInterval) return;
  last_ = now;
  Draw(done);
}

void Progress::Stage(std::string label, uint64_t total) {
  label_ = std::move(label);
  total_ = total;
  // Redraws only a line already visible; the silent period still runs from construction.
  if (enabled_ && drawn_) Draw(0);
}

void Progress::Draw(uint64_t done) {
  if (total_ > 0) {
    // Capped at 100, since done can pass total when a file grows while being read.
    const double pct = 100.0 * static_cast<double>(done) / static_cast<double>(total_);
    std::fprintf(stderr, "\r\033[K%s: %3.0f%%", label_.c_str(), pct > 100 ? 100.0 : pct);
  } else {
    std::fprintf(stderr, "\r\033[K%s: %llu", label_.c_str(), static_cast<unsigned long long>(done));
  }
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Done() {
  if (enabled_ && drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  // Makes a second call harmless, as when the destructor follows an explicit Done.
  enabled_ = false;
}

Busy::Busy(std::string label) : label_(std::move(label)) {
  if (Progress::Enabled()) thread_ = std::thread([this] { Loop(); });
}

Busy::~Busy() {
  if (!thread_.joinable()) return;
  {
    // The lock must be released before join: Loop needs the mutex to return from its wait, and
    // would otherwise block for good.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Busy::Loop() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // True when the step ended within the silent period, so nothing was drawn and nothing needs
  // clearing.
  if (wake_.wait_for(lock, kQuiet, [this] { return done_; })) return;
  do {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "\r\033[K%s (%.1f s)", label_.c_str(), elapsed.count());
    std::fflush(stderr);
  } while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; }));
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace quillomar_tool
