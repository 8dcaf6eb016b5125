// Tests for dataset::DateTime: calendar parts, arithmetic, ordering and the xs:dateTime text form.
//
//   ctest -R DateTime
#include <quillomar/framework_contract/values/date_time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {

constexpr DateTimeKind kUnspecified = DateTimeKind::Unspecified;
constexpr DateTimeKind kUtc = DateTimeKind::Utc;
constexpr DateTimeKind kLocal = DateTimeKind::Local;

// Builds the value to the whole second, then adds the rest as ticks, because the constructor stops
// at milliseconds. There are ten million ticks in a second, so 1'234'567 stands for .1234567. The
// kind survives only because AddTicks keeps it.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int64_t fraction_ticks = 0,
            DateTimeKind kind = kUnspecified) {
  return DateTime(y, mo, d, h, mi, s, 0, kind).AddTicks(fraction_ticks);
}
// Shorthand for expected values that must carry kind Utc; the tests compare kind as well as ticks.
DateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int64_t fraction_ticks = 0) {
  return At(y, mo, d, h, mi, s, fraction_ticks, kUtc);
}

// ---- calendar ----

// Walks every day of the range with plain day/month/year counters and checks both directions of
// the calendar conversion against them.
TEST(DateTimeCalendar, EveryDayMatchesSimpleCounting) {
  int year = 1, month = 1, day = 1;
  // The loop has no condition of its own. It ends at the break below, once the year counter passes
  // 9999.
  for (int64_t n = 0;; ++n) {
    const DateTime d(n * DateTime::kTicksPerDay);
    // One plain condition per day instead of several assertions keeps a walk of over 3.6 million
    // days quick, and FAIL leaves the test at the first wrong day rather than reporting all those
    // after it.
    if (d.Year() != year || d.Month() != month || d.Day() != day || DateTime(year, month, day).Ticks() != d.Ticks()) {
      FAIL() << "day " << n << " expected " << year << "-" << month << "-" << day << " got " << d;
    }
    // The month lengths come from the class under test, so this walk relies on
    // LeapYearsAndMonthLengths to pin them down separately.
    if (++day > DateTime::DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        if (++year > 9999) break;
      }
    }
  }
  // MaxValue is the last tick of the last day walked, not its midnight.
  EXPECT_EQ(DateTime(9999, 12, 31).AddTicks(DateTime::kTicksPerDay - 1), DateTime::MaxValue());
}

TEST(DateTimeCalendar, KnownTickValues) {
  // 719,162 days separate 0001-01-01 from 1970-01-01.
  EXPECT_EQ(DateTime(1970, 1, 1).Ticks(), 719'162 * DateTime::kTicksPerDay);
  // A literal checks the tick count without going through kTicksPerDay: 2000-01-01 is day 730,119,
  // and a day has 864,000,000,000 ticks.
  EXPECT_EQ(DateTime(2000, 1, 1).Ticks(), 630'822'816'000'000'000LL);
  EXPECT_EQ(DateTime().Ticks(), 0);
  EXPECT_EQ(DateTime::MinValue(), DateTime(1, 1, 1));
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths) {
  // Centuries are the cases that matter: 1600 and 2000 divide by 400 and are leap years, 1900 and
  // 2100 do not and aren't.
  EXPECT_TRUE(DateTime::IsLeapYear(1600));
  EXPECT_TRUE(DateTime::IsLeapYear(2000));
  EXPECT_TRUE(DateTime::IsLeapYear(2024));
  EXPECT_FALSE(DateTime::IsLeapYear(1900));
  EXPECT_FALSE(DateTime::IsLeapYear(2100));
  EXPECT_FALSE(DateTime::IsLeapYear(2023));
  EXPECT_EQ(DateTime::DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DateTime::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DateTime::DaysInMonth(2021, 4), 30);
  EXPECT_EQ(DateTime::DaysInMonth(2021, 12), 31);
  // A month or year outside the calendar must throw, not yield some length.
  EXPECT_THROW(DateTime::DaysInMonth(2021, 13), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::DaysInMonth(0, 1), ArgumentOutOfRangeException);
}

TEST(DateTimeCalendar, PartsAccessors) {
  struct Case {
    DateTime value;
    int year, month, day, hour, minute, second, millisecond;
    // Ticks since the last whole second. Milliseconds are the same quantity divided by 10,000 and
    // cut off, so 1'234'567 gives 123, and 9 ms gives 90'000.
    int64_t fraction;
  };
  // Covers both ends of the range and the days around the end of February: the day after 28
  // February is 1 March in 1900 but 29 February in 2400.
  const Case cases[] = {
      {DateTime::MinValue(), 1, 1, 1, 0, 0, 0, 0, 0},
      {DateTime::MaxValue(), 9999, 12, 31, 23, 59, 59, 999, 9'999'999},
      {DateTime(1600, 2, 29, 6, 7, 8, 9), 1600, 2, 29, 6, 7, 8, 9, 90'000},
      {DateTime(1900, 3, 1), 1900, 3, 1, 0, 0, 0, 0, 0},
      {DateTime(1900, 2, 28).AddDays(1), 1900, 3, 1, 0, 0, 0, 0, 0},
      {DateTime(2000, 12, 31, 23, 59, 59).AddTicks(1'234'567), 2000, 12, 31, 23, 59, 59, 123, 1'234'567},
      {DateTime(2400, 2, 28).AddDays(1), 2400, 2, 29, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.ToXmlString());
    EXPECT_EQ(c.value.Year(), c.year);
    EXPECT_EQ(c.value.Month(), c.month);
    EXPECT_EQ(c.value.Day(), c.day);
    EXPECT_EQ(c.value.Hour(), c.hour);
    EXPECT_EQ(c.value.Minute(), c.minute);
    EXPECT_EQ(c.value.Second(), c.second);
    EXPECT_EQ(c.value.Millisecond(), c.millisecond);
    EXPECT_EQ(c.value.FractionTicks(), c.fraction);
  }
}

TEST(DateTimeConstruct, CalendarPartsOutOfRangeAreRefused) {
  struct Case {
    int year, month, day, hour, minute, second, millisecond;
  };
  // Each row breaks a single limit and is otherwise valid, so a missing check can't hide behind
  // another one. The day limit depends on month and year, hence 29 February in 2021 and 1900, and
  // 31 April.
  const Case refused[] = {
      {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {-1, 1, 1, 0, 0, 0, 0},    {2020, 0, 1, 0, 0, 0, 0},
      {2020, 13, 1, 0, 0, 0, 0}, {2020, 1, 0, 0, 0, 0, 0},  {2020, 1, 32, 0, 0, 0, 0}, {2021, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0}, {2020, 4, 31, 0, 0, 0, 0}, {2020, 1, 1, -1, 0, 0, 0}, {2020, 1, 1, 24, 0, 0, 0},
      {2020, 1, 1, 0, 60, 0, 0}, {2020, 1, 1, 0, -1, 0, 0}, {2020, 1, 1, 0, 0, 60, 0}, {2020, 1, 1, 0, 0, 0, 1000},
      {2020, 1, 1, 0, 0, 0, -1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute
                                    << ":" << c.second << "." << c.millisecond);
    EXPECT_THROW(DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond),
                 ArgumentOutOfRangeException);
  }
  // The accepted neighbours of the refused rows: a real leap day, and the largest value of every
  // part at once.
  EXPECT_NO_THROW(DateTime(2000, 2, 29));
  EXPECT_NO_THROW(DateTime(9999, 12, 31, 23, 59, 59, 999));
  // A cast can put any small number into the enum, so the constructor has to check the kind as
  // well.
  EXPECT_THROW(DateTime(2020, 1, 1, 0, 0, 0, 0, static_cast<DateTimeKind>(3)), ArgumentOutOfRangeException);
}

TEST(DateTimeConstruct, TicksOutOfRangeAreRefused) {
  EXPECT_THROW(DateTime(-1), ArgumentOutOfRangeException);
  // kMaxTicks + 1 still fits in an int64_t, so this tests the range check and not an overflow.
  EXPECT_THROW(DateTime(DateTime::kMaxTicks + 1), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime(0, static_cast<DateTimeKind>(7)), ArgumentOutOfRangeException);
  // The upper limit itself is allowed, and the kind is kept at that extreme.
  EXPECT_EQ(DateTime(DateTime::kMaxTicks, kUtc).Kind(), kUtc);
}

// ---- arithmetic and ordering ----

TEST(DateTimeArithmetic, AddMinutesCrossesMonthAndYearBoundaries) {
  struct Case {
    DateTime start;
    int64_t minutes;
    DateTime expected;
  };
  // The last row spans all of 2000, a leap year: 366 days lead from 1999-12-31 23:00 to 2000-12-31
  // 23:00, and 60 more minutes reach 2001. Its 5 extra ticks must come through unchanged.
  const Case cases[] = {
      {At(2020, 12, 31, 23, 59), 1, At(2021, 1, 1)},
      {At(2021, 1, 1), -1, At(2020, 12, 31, 23, 59)},
      {At(2020, 2, 28, 23, 30), 30, At(2020, 2, 29)},
      {At(2021, 2, 28, 23, 59), 1, At(2021, 3, 1)},
      {At(2020, 3, 1), -1, At(2020, 2, 29, 23, 59)},
      {At(2020, 1, 31, 12, 0), 24 * 60, At(2020, 2, 1, 12, 0)},
      {At(1999, 12, 31, 23, 0, 0, 5), 366 * 24 * 60 + 60, At(2001, 1, 1, 0, 0, 0, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.minutes << " min");
    EXPECT_EQ(c.start.AddMinutes(c.minutes), c.expected);
  }
  EXPECT_EQ(Utc(2020, 1, 1).AddMinutes(5).Kind(), kUtc);
}

TEST(DateTimeArithmetic, LeavingTheRangeThrows) {
  // With these amounts the plain sum, or the product that turns minutes, seconds or days into
  // ticks, would overflow int64_t. Signed overflow is undefined in C++, so the range has to be
  // checked before the arithmetic, not on its result.
  const int64_t big = std::numeric_limits<int64_t>::max();
  const int64_t small = std::numeric_limits<int64_t>::min();
  EXPECT_THROW(DateTime::MaxValue().AddTicks(1), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MinValue().AddTicks(-1), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MinValue().AddTicks(small), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MaxValue().AddTicks(big), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MinValue().AddMinutes(big), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MaxValue().AddSeconds(small), ArgumentOutOfRangeException);
  EXPECT_THROW(DateTime::MinValue().AddDays(big / 1000), ArgumentOutOfRangeException);
  EXPECT_THROW(At(9999, 12, 31).AddDays(1), ArgumentOutOfRangeException);
  // The whole range can be crossed in one step either way, so the checks mustn't refuse a large
  // amount whose result is valid.
  EXPECT_EQ(DateTime::MinValue().AddTicks(DateTime::kMaxTicks), DateTime::MaxValue());
  EXPECT_EQ(DateTime::MaxValue().AddTicks(-DateTime::kMaxTicks), DateTime::MinValue());
}

TEST(DateTimeOrdering, TicksFirstThenKind) {
  const DateTime early = At(2020, 1, 1);
  const DateTime late = early.AddTicks(1);
  EXPECT_LT(early, late);
  EXPECT_GT(late, early);
  EXPECT_LT(DateTime::MinValue(), DateTime::MaxValue());
  // The last tick of 1999 lies directly before the first of 2000.
  EXPECT_LT(At(1999, 12, 31, 23, 59, 59, 9'999'999), At(2000, 1, 1));

  // Same ticks, different kinds: not equal, ordered Unspecified < Utc < Local.
  EXPECT_NE(early, early.WithKind(kUtc));
  // Kind breaks ties so that the order agrees with equality: values that differ only in kind are
  // unequal, so one of them must come first.
  EXPECT_LT(early, early.WithKind(kUtc));
  EXPECT_LT(early.WithKind(kUtc), early.WithKind(kLocal));
  EXPECT_EQ(early.WithKind(kLocal).Ticks(), early.Ticks());
  // Ticks decide before kind.
  EXPECT_LT(early.WithKind(kLocal), late.WithKind(kUnspecified));
}

// ---- xs:dateTime text ----

TEST(DateTimeXml, RoundTripsExactly) {
  struct Case {
    const char* text;
    DateTime value;
  };
  // The written form drops trailing zeros from the fraction, and the point too when nothing is
  // left: 1'000'000 ticks give .1, 1'230 give .000123, and a single tick gives .0000001. Utc ends
  // in Z, Unspecified has no suffix.
  const Case cases[] = {
      {"0001-01-01T00:00:00", DateTime::MinValue()},
      {"0001-01-01T00:00:00Z", DateTime::MinValue().WithKind(kUtc)},
      {"9999-12-31T23:59:59.9999999", DateTime::MaxValue()},
      {"9999-12-31T23:59:59.9999999Z", DateTime::MaxValue().WithKind(kUtc)},
      {"2000-02-29T12:34:56", At(2000, 2, 29, 12, 34, 56)},
      {"1600-02-29T00:00:00Z", Utc(1600, 2, 29)},
      {"2020-06-15T08:30:00.1", At(2020, 6, 15, 8, 30, 0, 1'000'000)},
      {"2020-06-15T08:30:00.0000001Z", Utc(2020, 6, 15, 8, 30, 0, 1)},
      {"2020-06-15T08:30:00.1234567Z", Utc(2020, 6, 15, 8, 30, 0, 1'234'567)},
      {"2020-06-15T08:30:00.12", At(2020, 6, 15, 8, 30, 0, 1'200'000)},
      {"2020-06-15T08:30:00.000123", At(2020, 6, 15, 8, 30, 0, 1'230)},
      {"1970-01-01T00:00:00Z", DateTime(719'162 * DateTime::kTicksPerDay, kUtc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.ToXmlString(), c.text);
    const DateTime parsed = DateTime::ParseXml(c.text);
    // Ticks and kind are compared separately so that a failure shows which of them was lost.
    EXPECT_EQ(parsed.Ticks(), c.value.Ticks());
    EXPECT_EQ(parsed.Kind(), c.value.Kind());
  }
}

// Inputs that are valid but not in the written form; each reads as the given value. Texts with an
// offset depend on the machine's zone and are tested below.
TEST(DateTimeXml, ReadsWhitespaceLongFractionsAndTheEndOfTheDay) {
  struct Case {
    const char* text;
    DateTime value;
  };
  const Case cases[] = {
      {" \t\r\n2020-01-01T00:00:00.1000000Z\n\r\t ", Utc(2020, 1, 1, 0, 0, 0, 1'000'000)},
      {"2020-01-01T00:00:00.0", At(2020, 1, 1)},
      {"2020-01-01T00:00:00.0000000", At(2020, 1, 1)},
      // Digits past the seventh are finer than a tick; zeros there change nothing.
      {"2020-01-01T00:00:00.10000000", At(2020, 1, 1, 0, 0, 0, 1'000'000)},
      {"2020-01-01T00:00:00.00000000", At(2020, 1, 1)},
      {"2020-01-01T00:00:00.12345670000000000000000000Z", Utc(2020, 1, 1, 0, 0, 0, 1'234'567)},
      // 24:00:00 is the first instant of the next day.
      {"2020-01-01T24:00:00", At(2020, 1, 2)},
      {"2020-02-28T24:00:00Z", Utc(2020, 2, 29)},
      {"2021-02-28T24:00:00.000", At(2021, 3, 1)},
      {"2020-12-31T24:00:00.00000000Z", Utc(2021, 1, 1)},
      {"9999-12-30T24:00:00", At(9999, 12, 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DateTime parsed = DateTime::ParseXml(c.text);
    EXPECT_EQ(parsed.Ticks(), c.value.Ticks());
    EXPECT_EQ(parsed.Kind(), c.value.Kind());
  }
}

TEST(DateTimeXml, RefusesMalformedAndImpossibleTexts) {
  const std::string refused[] = {
      "",
      " \t ",
      "2020-01-01",
      "2020-01-01T00:00",
      "2020-01-01 00:00:00",
      "2020-01-01t00:00:00",
      "2020-01-01T00:00:00z",
      "2020/01/01T00:00:00",
      "0000-01-01T00:00:00",
      "-0001-01-01T00:00:00",
      "+2020-01-01T00:00:00",
      "10000-01-01T00:00:00",
      "02020-01-01T00:00:00",
      "--2020-01-01T00:00:00",
      "-2020",
      "202-01-01T00:00:00",
      "2020-1-01T00:00:00",
      "2020-01-1T00:00:00",
      "2020-01-01T0:00:00",
      "2020-01-01T00:00:0",
      "2020-0a-01T00:00:00",
      "2021-02-29T00:00:00",
      "1900-02-29T00:00:00",
      "2020-13-01T00:00:00",
      "2020-00-01T00:00:00",
      "2020-04-31T00:00:00",
      "2020-01-00T00:00:00",
      "2020-01-32T00:00:00",
      "2020-01-01T24:00:01",
      "2020-01-01T24:01:00",
      "2020-01-01T24:00:00.0000001",
      "2020-01-01T24:00:00.00000001",
      "2020-01-01T25:00:00",
      "2020-01-01T23:60:00",
      "2020-01-01T23:59:60",
      "9999-12-31T24:00:00",
      "9999-12-31T24:00:00Z",
      "2020-01-01T00:00:00.",
      "2020-01-01T00:00:00.Z",
      "2020-01-01T00:00:00.12345678",
      "2020-01-01T00:00:00.00000001",
      "2020-01-01T00:00:00.10000000000000000001Z",
      "2020-01-01T00:00:00.1234567.1",
      "2020-01-01T00:00:00,5",
      "2020-01-01T00:00:00+14:01",
      "2020-01-01T00:00:00+15:00",
      "2020-01-01T00:00:00-05:60",
      "2020-01-01T00:00:00+5:00",
      "2020-01-01T00:00:00+05",
      "2020-01-01T00:00:00+0500",
      "2020-01-01T00:00:00+05:00Z",
      "2020-01-01T00:00:00ZZ",
      "2020-01-01T00:00:00Z+05:00",
      "2020-01-01T00:00:00 Z",
      "2020-01-01T00:00:00\v",
      "\f2020-01-01T00:00:00",
      std::string("2020-01-01T00:00:00\0", 20),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_THROW(DateTime::ParseXml(text), FormatException);
  }
}

// A well-formed text that names a value DateTime cannot hold is refused with the limit it passes.
TEST(DateTimeXml, RefusalNamesTheLimitOfWhatCanBeHeld) {
  struct Case {
    const char* text;
    const char* limit;
  };
  const Case cases[] = {
      {"0000-01-01T00:00:00", "years 1 to 9999"},
      {"-0001-01-01T00:00:00Z", "years 1 to 9999"},
      {"10000-01-01T00:00:00", "years 1 to 9999"},
      {"9999-12-31T24:00:00", "years 1 to 9999"},
      {"2020-01-01T00:00:00.12345678", "100 ns"},
      {"2020-01-01T24:00:01", "24:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      DateTime::ParseXml(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find(c.limit), std::string::npos) << e.what();
    }
  }
}

// ---- kind Local: the machine's time zone ----

// Sets TZ for one test and restores the machine's setting afterwards. POSIX TZ rules need no
// zone database, so their offsets are the same on every machine; zone names (America/St_Johns)
// come from tzdata.
class DateTimeLocalZone : public testing::Test {
 protected:
  // The text is copied at once because the pointer from getenv may not stay valid after a later
  // setenv.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  // The environment belongs to the whole process, so a zone left behind would reach later tests. A
  // variable that was not set must be removed again, because an empty TZ is not the same as none.
  // The tzset call makes the C library take up the restored value.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Needs both steps: setenv alone changes only the variable, and tzset makes the C library read
  // it.
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_;
};

constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";  // DST from 2nd Sunday of March to 1st of November
constexpr const char* kIndia = "<+0530>-5:30";
constexpr const char* kLineIslands = "<+14>-14";
constexpr const char* kMeanTime = "<LMT>-0:09:21";  // an offset with seconds, as local mean times had

TEST_F(DateTimeLocalZone, WritesTheOffsetInForceAtThatInstant) {
  struct Case {
    const char* zone;
    DateTime local;
    const char* text;
  };
  const Case cases[] = {
      {kNewYork, At(2020, 6, 15, 8, 30, 0, 1'234'567, kLocal), "2020-06-15T08:30:00.1234567-04:00"},
      {kNewYork, At(2020, 1, 15, 8, 0, 0, 0, kLocal), "2020-01-15T08:00:00-05:00"},
      {kNewYork, At(2020, 3, 8, 1, 59, 59, 0, kLocal), "2020-03-08T01:59:59-05:00"},
      {kNewYork, At(2020, 3, 8, 3, 0, 0, 0, kLocal), "2020-03-08T03:00:00-04:00"},
      {kNewYork, At(2020, 11, 1, 0, 59, 59, 0, kLocal), "2020-11-01T00:59:59-04:00"},
      {kNewYork, At(2020, 11, 1, 2, 0, 0, 0, kLocal), "2020-11-01T02:00:00-05:00"},
      {kNewYork, At(1, 1, 1, 0, 0, 0, 0, kLocal), "0001-01-01T00:00:00-05:00"},
      {kIndia, At(2020, 1, 1, 5, 30, 0, 0, kLocal), "2020-01-01T05:30:00+05:30"},
      {"UTC0", At(2020, 1, 1, 0, 0, 0, 0, kLocal), "2020-01-01T00:00:00+00:00"},
      // An offset with seconds is cut to whole minutes and the wall time moved by the seconds cut
      // off: the text names the same instant (2020-01-01T00:00:00.0000005Z).
      {kMeanTime, At(2020, 1, 1, 0, 9, 21, 5, kLocal), "2020-01-01T00:09:00.0000005+00:09"},
      // At the start of year 1 the wall time cannot move back, so the offset is rounded up instead.
      {kMeanTime, DateTime(0, kLocal), "0001-01-01T00:00:39+00:10"},
      // xs:dateTime has no offset beyond 14:00 (some local mean times had one): the instant goes out in UTC.
      {"<+1502>-15:02", At(2020, 1, 1, 15, 2, 0, 0, kLocal), "2020-01-01T00:00:00Z"},
      {"America/St_Johns", At(1900, 1, 1, 0, 0, 0, 0, kLocal), "1900-01-01T00:00:52-03:30"},  // -3:30:52
      {"America/St_Johns", At(2024, 7, 1, 12, 0, 0, 0, kLocal), "2024-07-01T12:00:00-02:30"},
      {"Asia/Kolkata", At(2024, 3, 1, 9, 30, 0, 0, kLocal), "2024-03-01T09:30:00+05:30"},
      {"Pacific/Kiritimati", At(2024, 3, 1, 9, 30, 0, 0, kLocal), "2024-03-01T09:30:00+14:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.text);
    UseZone(c.zone);
    EXPECT_EQ(c.local.ToXmlString(), c.text);
  }
}

// An offset names an instant; it reads as the local time of that instant on this machine, with kind
// Local. The year limit applies to that local time.
TEST_F(DateTimeLocalZone, ReadsAnOffsetAsTheLocalTimeOfItsInstant) {
  struct Case {
    const char* zone;
    const char* text;
    DateTime local;
  };
  const Case cases[] = {
      {"UTC0", "2020-01-01T08:00:00+08:00", At(2020, 1, 1, 0, 0, 0, 0, kLocal)},
      {"UTC0", "2020-01-01T00:00:00-05:30", At(2020, 1, 1, 5, 30, 0, 0, kLocal)},
      {"UTC0", "2020-12-31T23:30:00-01:00", At(2021, 1, 1, 0, 30, 0, 0, kLocal)},
      {"UTC0", "2020-01-01T00:00:00.5-00:00", At(2020, 1, 1, 0, 0, 0, 5'000'000, kLocal)},
      {"UTC0", "2020-01-01T24:00:00+01:00", At(2020, 1, 1, 23, 0, 0, 0, kLocal)},
      {"UTC0", "0001-01-01T00:00:00-14:00", At(1, 1, 1, 14, 0, 0, 0, kLocal)},
      {"UTC0", "0001-01-01T14:00:00+14:00", DateTime(0, kLocal)},
      {"UTC0", "9999-12-31T09:59:59.9999999-14:00", DateTime::MaxValue().WithKind(kLocal)},
      {kIndia, "2020-01-01T08:00:00+08:00", At(2020, 1, 1, 5, 30, 0, 0, kLocal)},
      {kIndia, "2020-01-01T05:30:00+05:30", At(2020, 1, 1, 5, 30, 0, 0, kLocal)},
      {kIndia, "0001-01-01T00:00:00+00:01", At(1, 1, 1, 5, 29, 0, 0, kLocal)},  // the instant is before year 1
      {kNewYork, "2020-07-01T12:00:00+00:00", At(2020, 7, 1, 8, 0, 0, 0, kLocal)},
      {kNewYork, "2020-12-01T12:00:00+00:00", At(2020, 12, 1, 7, 0, 0, 0, kLocal)},
      {"America/St_Johns", "2024-03-01T09:30:00+08:00", At(2024, 2, 29, 22, 0, 0, 0, kLocal)},
      {"America/St_Johns", "1900-01-01T03:30:52Z", At(1900, 1, 1, 3, 30, 52, 0, kUtc)},
      {"America/St_Johns", "1900-01-01T03:30:52+00:00", At(1900, 1, 1, 0, 0, 0, 0, kLocal)},
      {"Asia/Kolkata", "2024-03-01T09:30:00+08:00", At(2024, 3, 1, 7, 0, 0, 0, kLocal)},
      {"Pacific/Kiritimati", "2024-03-01T09:30:00+08:00", At(2024, 3, 1, 15, 30, 0, 0, kLocal)},
      {"Pacific/Kiritimati", "2024-03-01T09:30:00", At(2024, 3, 1, 9, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.text);
    UseZone(c.zone);
    const DateTime parsed = DateTime::ParseXml(c.text);
    EXPECT_EQ(parsed.Ticks(), c.local.Ticks()) << parsed;
    EXPECT_EQ(parsed.Kind(), c.local.Kind());
  }
  const std::pair<const char*, const char*> refused[] = {
      {"UTC0", "0001-01-01T00:00:00+00:01"},
      {"UTC0", "9999-12-31T23:59:59-00:01"},
      {kIndia, "9999-12-31T23:59:59+00:00"},
      {kLineIslands, "9999-12-31T10:00:00+00:00"},
      {kNewYork, "0001-01-01T04:59:59+00:00"},
  };
  for (const auto& [zone, text] : refused) {
    SCOPED_TRACE(testing::Message() << zone << " " << text);
    UseZone(zone);
    try {
      DateTime::ParseXml(text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatException& e) {
      EXPECT_NE(std::string(e.what()).find("years 1 to 9999"), std::string::npos) << e.what();
    }
  }
}

// Every Local value, in every zone, comes back from its text with the same ticks and kind, and
// writing it again gives the same text: values in a wall time that a clock change repeats or
// skips, under an offset with seconds, and at both ends of the range.
TEST_F(DateTimeLocalZone, EveryLocalValueReadsBackWithItsTicks) {
  const char* zones[] = {"UTC0",
                         kNewYork,
                         kIndia,
                         kLineIslands,
                         kMeanTime,
                         "<LMT>0:09:21",
                         "<-0930>9:30",
                         "America/St_Johns",
                         "Asia/Kolkata",
                         "Pacific/Kiritimati",
                         "Australia/Lord_Howe"};
  const DateTime values[] = {
      At(2020, 6, 15, 8, 30, 0, 1'234'567, kLocal),
      At(2020, 11, 1, 1, 30, 0, 0, kLocal),  // repeated in New York
      At(2020, 3, 8, 2, 30, 0, 9, kLocal),   // skipped in New York and St John's
      At(2020, 11, 1, 0, 30, 0, 0, kLocal),  // repeated in St John's
      At(1994, 12, 31, 12, 0, 0, 0, kLocal), // skipped in Kiritimati (a whole day)
      At(2020, 4, 5, 1, 45, 0, 0, kLocal),   // repeated in Lord Howe (a half-hour change)
      At(2020, 10, 4, 2, 15, 0, 0, kLocal),  // skipped in Lord Howe
      At(1900, 1, 1, 0, 0, 0, 0, kLocal),    // local mean times with seconds in three of the zones
      At(1850, 6, 1, 12, 0, 0, 0, kLocal),
      DateTime(0, kLocal),
      DateTime(1, kLocal),
      DateTime::MaxValue().WithKind(kLocal),
      At(9999, 12, 31, 23, 59, 30, 0, kLocal),
  };
  for (const char* zone : zones) {
    UseZone(zone);
    for (const DateTime& value : values) {
      const std::string text = value.ToXmlString();
      SCOPED_TRACE(testing::Message() << zone << " " << text);
      const DateTime back = DateTime::ParseXml(text);
      EXPECT_EQ(back.Ticks(), value.Ticks()) << back.Ticks() - value.Ticks();
      EXPECT_EQ(back.Kind(), kLocal);
      EXPECT_EQ(back.ToXmlString(), text);
    }
  }
}

// Read on another machine, a local value keeps its instant, to the second and below.
TEST_F(DateTimeLocalZone, ALocalValueReadInAnotherZoneKeepsItsInstant) {
  struct Case {
    const char* writer;
    DateTime local;
    const char* reader;
    DateTime expected;
  };
  const Case cases[] = {
      {"America/St_Johns", At(2020, 6, 15, 9, 0, 0, 7, kLocal), "Asia/Kolkata", At(2020, 6, 15, 17, 0, 0, 7, kLocal)},
      {"Asia/Kolkata", At(2024, 3, 1, 9, 30, 0, 0, kLocal), "Pacific/Kiritimati", At(2024, 3, 1, 18, 0, 0, 0, kLocal)},
      {"Pacific/Kiritimati", At(2024, 3, 1, 9, 30, 0, 0, kLocal), "America/St_Johns",
       At(2024, 2, 29, 16, 0, 0, 0, kLocal)},
      {"America/St_Johns", At(1900, 1, 1, 0, 0, 0, 0, kLocal), "UTC0", At(1900, 1, 1, 3, 30, 52, 0, kLocal)},
      {kMeanTime, At(2020, 1, 1, 0, 9, 21, 5, kLocal), kIndia, At(2020, 1, 1, 5, 30, 0, 5, kLocal)},
  };
  for (const Case& c : cases) {
    UseZone(c.writer);
    const std::string text = c.local.ToXmlString();
    SCOPED_TRACE(testing::Message() << c.writer << " wrote " << text << ", read in " << c.reader);
    UseZone(c.reader);
    EXPECT_EQ(DateTime::ParseXml(text), c.expected) << DateTime::ParseXml(text);
  }
}

// "Z" and no suffix do not depend on the zone.
TEST_F(DateTimeLocalZone, UtcAndUnspecifiedTextsIgnoreTheZone) {
  for (const char* zone : {"UTC0", kIndia, "America/St_Johns", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    UseZone(zone);
    EXPECT_EQ(DateTime::ParseXml("2024-03-01T09:30:00Z"), Utc(2024, 3, 1, 9, 30));
    EXPECT_EQ(DateTime::ParseXml("2024-03-01T09:30:00"), At(2024, 3, 1, 9, 30));
    EXPECT_EQ(Utc(2024, 3, 1, 9, 30).ToXmlString(), "2024-03-01T09:30:00Z");
    EXPECT_EQ(At(2024, 3, 1, 9, 30).ToXmlString(), "2024-03-01T09:30:00");
  }
}

// ---- the machine's own zone ----
// CTest runs the tests named *MachineZone* once more under each of several TZ settings.

// The local time that the C library gives for an instant, as a Local value: computed without
// DateTime's own offset code.
DateTime LocalTimeOf(const DateTime& instant) {
  const std::time_t t = instant.Ticks() / DateTime::kTicksPerSecond - 719'162LL * 86'400;
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) ADD_FAILURE() << "no local time for " << instant;
  return At(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, instant.FractionTicks(),
            kLocal);
}

// A TZ that names a zone the machine does not have falls back to UTC without a word, and every
// test below would pass without testing anything.
TEST(DateTimeMachineZone, TheZoneThatTzNamesIsInstalled) {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0' || std::string(tz) == "UTC") GTEST_SKIP() << "TZ names no other zone";
  std::string name = tz[0] == ':' ? tz + 1 : tz;
  EXPECT_EQ(std::system(("test -f /usr/share/zoneinfo/" + name).c_str()), 0)
      << "tzdata lacks " << name << "; scripts/deps.sh installs it";
  const DateTime local = LocalTimeOf(Utc(2024, 3, 1));
  EXPECT_NE(local.Ticks(), Utc(2024, 3, 1).Ticks()) << "the zone " << name << " has no offset from UTC";
}

TEST(DateTimeMachineZone, AnOffsetReadsAsTheLocalTimeOfItsInstant) {
  struct Case {
    const char* text;
    DateTime instant;
  };
  const Case cases[] = {
      {"2024-03-01T09:30:00+08:00", Utc(2024, 3, 1, 1, 30)},
      {"2024-07-01T09:30:00.1234567-03:30", Utc(2024, 7, 1, 13, 0, 0, 1'234'567)},
      {"2020-01-01T00:00:00+14:00", Utc(2019, 12, 31, 10)},
      {"1950-06-30T23:59:59+00:00", Utc(1950, 6, 30, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTime::ParseXml(c.text), LocalTimeOf(c.instant));
  }
}

TEST(DateTimeMachineZone, LocalValuesReadBackWithTheirTicksAndTheSameText) {
  const DateTime instants[] = {Utc(2020, 6, 15, 12, 0, 0, 1'234'567), Utc(2021, 1, 15), Utc(1999, 12, 31, 23, 59, 59),
                               Utc(1900, 1, 1), Utc(2024, 3, 1, 1, 30)};
  for (const DateTime& instant : instants) {
    const DateTime local = LocalTimeOf(instant);
    const std::string text = local.ToXmlString();
    SCOPED_TRACE(text);
    const DateTime back = DateTime::ParseXml(text);
    EXPECT_EQ(back, local);
    EXPECT_EQ(back.ToXmlString(), text);
  }
}

}  // namespace
}  // namespace dataset
