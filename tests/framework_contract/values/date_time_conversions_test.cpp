// Tests for dataset::DateTime beside text and std::chrono: ToString, Parse, sys_time, local_time.
//
//   ctest -R DateTimeConversionsTest
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(DateTimeConversionsTest, ToStringIsTheXmlForm) {
  const DateTime t = DateTime(2024, 3, 1, 9, 30, 0, 250, DateTimeKind::Utc);
  // The 250 milliseconds are written as ".25": trailing zeros of the fraction are dropped.
  EXPECT_EQ(t.ToString(), "2024-03-01T09:30:00.25Z");
  EXPECT_EQ(t.ToString(), t.ToXmlString());
  EXPECT_EQ(DateTime::Parse(t.ToString()), t);
}

TEST(DateTimeConversionsTest, ParseReadsTheXmlFormAndADateAlone) {
  EXPECT_EQ(DateTime::Parse("2024-03-01T09:30:00"), DateTime(2024, 3, 1, 9, 30, 0));
  // Blanks around the text are accepted, and a date alone means midnight.
  EXPECT_EQ(DateTime::Parse(" 2024-03-01 "), DateTime(2024, 3, 1));
  // A text with an offset is the machine's local time of that instant.
  const DateTime offset = DateTime::Parse("2024-03-01T10:30:00+01:00");
  EXPECT_EQ(offset.Kind(), DateTimeKind::Local);
  // Compares instants, because the local clock fields depend on the zone of the machine running
  // the test. 10:30 at +01:00 is 09:30 UTC everywhere.
  EXPECT_EQ(offset.ToSysTime(), DateTime(2024, 3, 1, 9, 30, 0, 0, DateTimeKind::Utc).ToSysTime());
  // Besides impossible dates and hours, the list has near misses of the form: single-digit month
  // and day, and a blank in place of the "T".
  for (const char* bad : {"", "yesterday", "2024-02-30", "2024-3-1", "2024-03-01 09:30", "2024-03-01T25:00:00"}) {
    SCOPED_TRACE(bad);
    try {
      DateTime::Parse(bad);
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& e) {
      // The message must quote the refused text; for the empty input that means a pair of quotes
      // with nothing between them.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
    }
  }
}

TEST(DateTimeConversionsTest, SysTimeIsUtcBothWays) {
  // 1234567 ns is 12345.67 ticks of 100 ns, so the conversion has to drop a part: 12345 ticks
  // remain, printed as .0012345.
  const auto instant = sys_days{std::chrono::year{2024} / 3 / 1} + 9h + 30min + 1234567ns;
  const DateTime t = DateTime::FromSysTime(instant);
  EXPECT_EQ(t.Kind(), DateTimeKind::Utc);
  EXPECT_EQ(t.ToString(), "2024-03-01T09:30:00.0012345Z");  // floored to the 100 ns tick
  EXPECT_EQ(t.ToSysTime(), std::chrono::floor<DateTime::Duration>(instant));
  EXPECT_EQ(DateTime::FromSysTime(sys_days{std::chrono::year{1970} / 1 / 1}).Ticks(), DateTime::kUnixEpochTicks);
  EXPECT_EQ(DateTime::FromSysTime(t.ToSysTime()), t);
  // An unspecified value is taken as UTC.
  EXPECT_EQ(t.WithKind(DateTimeKind::Unspecified).ToSysTime(), t.ToSysTime());
  // The first day after year 9999 and, below, the last day before year 1 are both just out of
  // range.
  EXPECT_THROW(DateTime::FromSysTime(sys_days{std::chrono::year{10000} / 1 / 1}), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::FromSysTime(sys_days{std::chrono::year{0} / 12 / 31}), ArgumentOutOfRangeException);
}

// Runs with the machine's time zone set to zone, then restores it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv runs, since that call may invalidate the pointer from getenv. had_
    // keeps an unset variable apart from an empty one, so the destructor can restore either state.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again. The setting holds for the whole process, so the
    // destructor does the same after restoring it.
    tzset();
  }
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DateTimeConversionsTest, LocalTimeIsTheWallClockAndConvertsThroughTheMachinesZone) {
  ZoneScope zone("UTC-8");  // eight hours east of UTC, no daylight saving
  const auto wall = std::chrono::local_days{std::chrono::year{2024} / 3 / 1} + 17h + 30min;
  const DateTime local = DateTime::FromLocalTime(wall);
  EXPECT_EQ(local.Kind(), DateTimeKind::Local);
  EXPECT_EQ(local, DateTime(2024, 3, 1, 17, 30, 0, 0, DateTimeKind::Local));
  EXPECT_EQ(local.ToLocalTime(), wall);
  // 17:30 on the wall minus eight hours is 09:30 UTC.
  EXPECT_EQ(local.ToSysTime(), sys_days{std::chrono::year{2024} / 3 / 1} + 9h + 30min);
  const DateTime utc(2024, 3, 1, 9, 30, 0, 0, DateTimeKind::Utc);
  EXPECT_EQ(utc.ToLocalTime(), wall);
  // An unspecified value keeps its clock fields here, 09:30 and not 17:30, although ToSysTime
  // reads the same kind as UTC.
  EXPECT_EQ(utc.WithKind(DateTimeKind::Unspecified).ToLocalTime(),
            std::chrono::local_days{std::chrono::year{2024} / 3 / 1} + 9h + 30min);
}

}  // namespace
}  // namespace dataset
