// DateTime: a calendar date and time of day, years 1 to 9999, in ticks of 100 ns, with a kind.
//
//   dataset::DateTime t(2020, 1, 1, 8, 30, 0);                 // unspecified kind
//   dataset::DateTime u = dataset::DateTime::ParseXml("2020-01-01T08:30:00.1234567Z");
//   std::string text = u.ToXmlString();                       // "2020-01-01T08:30:00.1234567Z"
//   dataset::DateTime d = dataset::DateTime::Parse("2024-03-01");          // a date alone: midnight
//   auto now = dataset::DateTime::FromSysTime(std::chrono::system_clock::now());  // kind Utc
//   std::chrono::sys_time<dataset::DateTime::Duration> back = now.ToSysTime();
//
// A value type (ticks and kind; copy freely, share across threads). Ticks count 100 ns intervals since
// 0001-01-01T00:00:00 in the proleptic Gregorian calendar. Equality compares ticks and kind; ordering compares ticks,
// then kind. The xs:dateTime text form is written and read back exactly, kind included: the fraction with as many
// digits as needed (up to seven, trailing zeros dropped), "Z" for UTC, no suffix for unspecified, and for local an
// offset +hh:mm / -hh:mm of the machine's time zone at that instant. On input "Z" gives UTC, no suffix unspecified,
// and an offset gives the local time of that instant on the reading machine, with kind Local: on the machine that
// wrote it the same ticks, on any other the same instant. The forms XML Schema has for values that can be held
// exactly are accepted too (fraction digits past the seventh that are zeros, 24:00:00 for the next day's start);
// a value that cannot be held (a non-zero fraction finer than 100 ns, a year outside 1..9999) is refused, never
// rounded, with the limit named.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace dataset {

enum class DateTimeKind : uint8_t { Unspecified = 0, Utc = 1, Local = 2 };

class DateTime {
 public:
  static constexpr int64_t kTicksPerMillisecond = 10'000;
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
  static constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
  static constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;
  // 9999-12-31T23:59:59.9999999
  static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999LL;

  // 0001-01-01T00:00:00, unspecified.
  constexpr DateTime() noexcept = default;
  // Throws ArgumentOutOfRangeException when ticks lie outside [0, kMaxTicks].
  explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
  // From calendar parts; throws ArgumentOutOfRangeException naming the part that is out of range
  // (year 1..9999, month 1..12, day within the month, hour 0..23, minute 0..59, second 0..59,
  // millisecond 0..999) and its value. Both constructors also refuse a kind outside the enum.
  DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
           DateTimeKind kind = DateTimeKind::Unspecified);

  static constexpr DateTime MinValue() noexcept { return DateTime(); }
  static DateTime MaxValue() { return DateTime(kMaxTicks); }

  int64_t Ticks() const noexcept { return ticks_; }
  DateTimeKind Kind() const noexcept { return kind_; }
  int Year() const noexcept;
  int Month() const noexcept;
  int Day() const noexcept;
  int Hour() const noexcept;
  int Minute() const noexcept;
  int Second() const noexcept;
  int Millisecond() const noexcept;
  // Ticks within the second, 0..9,999,999.
  int64_t FractionTicks() const noexcept { return ticks_ % kTicksPerSecond; }

  // Each returns a new value of the same kind; throws ArgumentOutOfRangeException when the
  // result leaves the range.
  DateTime AddTicks(int64_t ticks) const;
  DateTime AddSeconds(int64_t seconds) const;
  DateTime AddMinutes(int64_t minutes) const;
  DateTime AddDays(int64_t days) const;
  // The same ticks with another kind.
  DateTime WithKind(DateTimeKind kind) const noexcept;

  static bool IsLeapYear(int year) noexcept;
  // Days in the month (28..31); throws ArgumentOutOfRangeException for a year outside 1..9999 or a
  // month outside 1..12.
  static int DaysInMonth(int year, int month);

  // The xs:dateTime text form, described above. For kind Local the offset is the one the C library
  // (localtime_r, timegm) reports for the machine's time zone at that instant; a wall time that a
  // clock change repeats gets one of the two offsets around the change, and one that a change skips
  // gets the offset of one side. An offset that is not a whole number of minutes (local mean time
  // before standard zones) is written cut to whole minutes, with the wall time moved by the seconds
  // cut off, so that the text names the exact instant and reads back to the same value. An offset
  // beyond 14:00 is written as the instant in UTC with "Z" (kind Local is then not kept); only when
  // that instant lies outside years 1..9999 as well is the offset written as it is, and the text
  // cannot be read back. Never throws for lack of range.
  std::string ToXmlString() const;
  // Reads an xs:dateTime text (surrounding XML whitespace allowed): a year of four digits (five or
  // more, or a '-', are read only to be refused as out of range), two digits for each other part,
  // hours 00..23 or 24:00:00 exactly (the start of the next day), an optional fraction of any length
  // whose digits past the seventh are zeros, then nothing (Unspecified), "Z" (Utc) or an offset
  // +hh:mm / -hh:mm of at most 14:00 (Local: the local time on this machine of the instant the text
  // names; a text that this machine writes for a Local value reads back as that value, even one
  // that a clock change skips). Throws FormatException, with the text quoted and the limit named,
  // for a malformed text, a non-zero fraction finer than 100 ns, an impossible date or time, or a
  // year outside 1..9999 (for an offset, of the local time on this machine).
  static DateTime ParseXml(std::string_view text);

  // The text form of ToXmlString.
  std::string ToString() const { return ToXmlString(); }
  // Reads a date and time as ParseXml does, or a date alone (yyyy-mm-dd, midnight, Unspecified).
  // Throws FormatException, quoting the text and saying what is wrong with it.
  static DateTime Parse(std::string_view text);

  // One tick (100 ns) as a std::chrono duration.
  using Duration = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  // The Unix epoch, 1970-01-01T00:00:00, in ticks.
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000LL;
  // The value ticks_since_1970 ticks after 1970-01-01T00:00:00, of kind kind.
  // ArgumentOutOfRangeException when that lies outside years 1..9999.
  static DateTime FromUnixTicks(int64_t ticks_since_1970, DateTimeKind kind);
  // From a point of std::chrono::system_clock (UTC): kind Utc. From a std::chrono::local_time (a
  // wall-clock reading of no particular zone): kind Local. A finer precision than 100 ns is
  // floored to the tick before. ArgumentOutOfRangeException outside years 1..9999.
  template <class D>
  static DateTime FromSysTime(std::chrono::sys_time<D> t) {
    return FromUnixTicks(std::chrono::floor<Duration>(t).time_since_epoch().count(), DateTimeKind::Utc);
  }
  template <class D>
  static DateTime FromLocalTime(std::chrono::local_time<D> t) {
    return FromUnixTicks(std::chrono::floor<Duration>(t).time_since_epoch().count(), DateTimeKind::Local);
  }
  // The instant as a std::chrono::sys_time (UTC). A Utc value as it is; a Local one converted with
  // the machine's time zone (as ToXmlString finds its offset); an Unspecified one taken as UTC.
  std::chrono::sys_time<Duration> ToSysTime() const;
  // The wall-clock reading as a std::chrono::local_time. A Local value as it is; a Utc one
  // converted to the machine's time zone; an Unspecified one taken as local.
  std::chrono::local_time<Duration> ToLocalTime() const;

  friend bool operator==(const DateTime& a, const DateTime& b) noexcept {
    return a.ticks_ == b.ticks_ && a.kind_ == b.kind_;
  }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) noexcept {
    if (auto c = a.ticks_ <=> b.ticks_; c != 0) return c;
    return a.kind_ <=> b.kind_;
  }
  friend std::ostream& operator<<(std::ostream& os, const DateTime& d) { return os << d.ToXmlString(); }

 private:
  int64_t ticks_ = 0;
  DateTimeKind kind_ = DateTimeKind::Unspecified;
};

}  // namespace dataset
