// DateTime: calendar arithmetic (proleptic Gregorian, days counted from 0001-01-01) and the
// xs:dateTime text form.
//
//   dataset::DateTime d(2020, 2, 29);
//   d.AddDays(1).Month();                                  // 3
//   dataset::DateTime::ParseXml("2020-01-01T08:00:00Z").AddMinutes(90).ToXmlString();  // "2020-01-01T09:30:00Z"
#include <quillomar/framework_contract/values/date_time.h>

#include <ctime>
#include <string>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// Seconds from 0001-01-01T00:00:00 to the C library's epoch, 1970-01-01T00:00:00.
constexpr int64_t kUnixEpochSeconds = 719'162 * kSecondsPerDay;

struct CivilDate {
  int year;
  int month;
  int day;
};

// Days from 0001-01-01 to the given valid date. Counts in 400-year eras starting on 0000-03-01, so
// that the leap day falls at the end of each counted year.
int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as months 10 and 11 of the previous counted year, so 0001-01-01 has
  // y = 0 and the divisions below never see a negative number.
  const int64_t y = year - (month <= 2 ? 1 : 0);  // >= 0 for year >= 1
  const int64_t era = y / 400;
  const int64_t year_of_era = y - era * 400;
  // March to July last 153 days, and the pattern of month lengths repeats from August, so this
  // division gives the days before each month. For 1 August, (153 * 5 + 2) / 5 = 153, and adding
  // day - 1 leaves 153.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 306;  // 0001-01-01 is day 306 after 0000-03-01
}

// The inverse of DaysFromCivil for days >= 0.
CivilDate CivilFromDays(int64_t days) {
  // Moves the origin back to 0000-03-01. The divisions below truncate toward zero, which equals
  // rounding down only because days is not negative.
  days += 306;
  const int64_t era = days / 146'097;
  const int64_t day_of_era = days - era * 146'097;
  // Removes the leap days already passed so that dividing by 365 gives whole years. The last term
  // matters on the final day of an era: for 146096, 146096 - 100 + 4 - 1 = 145999 gives year 399,
  // where leaving it out would give 400.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of DaysFromCivil. Day 153 gives 767 / 153 = 5, August, and the next
  // line turns it into day 1.
  const int64_t mp = (5 * day_of_year + 2) / 153;  // 0 = March
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(era * 400 + year_of_era + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// The range is free text, so CheckPart can pass "1..12" while ScaleToTicks passes a phrase.
[[noreturn]] void ThrowOutOfRange(const char* part, int64_t value, const std::string& range) {
  throw ArgumentOutOfRangeException("DateTime: " + std::string(part) + " " + std::to_string(value) +
                                    " is out of range " + range);
}

// Both bounds are inclusive. The 64-bit parameters let tick counts and small calendar parts share
// one check.
void CheckPart(const char* part, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high) ThrowOutOfRange(part, value, std::to_string(low) + ".." + std::to_string(high));
}

// A cast can put any uint8_t value into the enum, so the range is tested here. The bounds mirror
// the enumerators and must change with them.
void CheckKind(DateTimeKind kind) { CheckPart("kind", static_cast<int64_t>(kind), 0, 2); }

[[noreturn]] void Refuse(std::string_view text, const char* why) {
  std::string message = "DateTime: cannot read \"";
  message.append(text);
  message += "\" as an xs:dateTime value: ";
  message += why;
  throw FormatException(std::move(message));
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Fills the buffer from the right, which pads with zeros: 7 at width 2 gives "07". The value must
// not be negative, width may be at most 8, and digits beyond the width are dropped.
void AppendDigits(std::string& out, int64_t value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

// Division rounding towards minus infinity, for tick counts that may lie just before year 1.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Offset east of UTC, in seconds, that the machine's time zone applies at the instant `utc`
// (seconds since 1970). 0 when the C library cannot represent the instant.
int64_t OffsetAt(int64_t utc) {
  const auto t = static_cast<std::time_t>(utc);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  // timegm reads the local fields as if they were UTC, so the difference is the offset: with a
  // zone one hour east, instant 0 shows 01:00 and gives 3600.
  return static_cast<int64_t>(timegm(&local)) - utc;
}

// The same for an instant given in ticks since 0001-01-01 (which may lie a little outside the
// range of DateTime).
int64_t OffsetAtTicks(int64_t utc_ticks) {
  return OffsetAt(FloorDiv(utc_ticks, DateTime::kTicksPerSecond) - kUnixEpochSeconds);
}

// Offset for a local wall time (ticks, read as if they were UTC): the offset in force at
// wall - offset. Guessing with the offset at the wall time itself and correcting once settles on
// the right one except inside a skipped hour, where either neighbouring offset comes out.
int64_t OffsetForWallTicks(int64_t wall_ticks) {
  const int64_t wall = FloorDiv(wall_ticks, DateTime::kTicksPerSecond) - kUnixEpochSeconds;
  return OffsetAt(wall - OffsetAt(wall));
}

constexpr int64_t kMaxOffsetSeconds = 14 * 3600;  // the widest offset xs:dateTime allows

// How a Local value is written: a wall time and an offset in whole minutes that together name the
// value's instant (the value minus the machine's offset for it).
struct LocalText {
  int64_t wall;            // ticks of the written date and time
  int64_t offset_seconds;  // a multiple of 60; unused when utc
  bool utc;                // the instant itself, written with "Z"
};

// The offset of the machine's zone is usually whole minutes, and then the text is the value itself
// with that offset. An offset with seconds (local mean time, before standard zones) is cut to whole
// minutes and the wall time moved by the seconds cut off, so the text still names the exact instant;
// near year 1 or 9999 the offset is rounded the other way so that the wall time stays within the
// years. An offset beyond 14:00, which xs:dateTime cannot carry, gives the instant in UTC when it
// lies within the years (otherwise the text keeps that offset and cannot be read back).
LocalText LocalTextOf(int64_t ticks) {
  const int64_t offset = OffsetForWallTicks(ticks);
  int64_t written = offset / 60 * 60;  // whole minutes, cut towards zero
  auto wall_for = [&](int64_t offset_written) {
    return ticks - (offset - offset_written) * DateTime::kTicksPerSecond;
  };
  if (wall_for(written) < 0) {
    written += 60;
  } else if (wall_for(written) > DateTime::kMaxTicks) {
    written -= 60;
  }
  if (written > kMaxOffsetSeconds || written < -kMaxOffsetSeconds) {
    const int64_t instant = ticks - offset * DateTime::kTicksPerSecond;
    if (instant >= 0 && instant <= DateTime::kMaxTicks) return {instant, 0, true};
  }
  return {wall_for(written), written, false};
}

// The Local value that the text (wall, offset_seconds) stands for on this machine: the local time of
// the text's instant. The one exception is a wall time that a clock change skips: it has no instant
// of its own, and LocalTextOf writes it with the offset in force on one side of the change; a text
// that is exactly what LocalTextOf writes for some value reads back as that value. So every Local
// value comes back with its own ticks on the machine that wrote it. The result may lie outside the
// range of DateTime; the caller checks.
int64_t LocalOfText(int64_t wall, int64_t offset_seconds) {
  const int64_t instant = wall - offset_seconds * DateTime::kTicksPerSecond;
  const int64_t at_instant = OffsetAtTicks(instant);
  if (at_instant == offset_seconds) return wall;  // the common case: the text is in this machine's zone
  const int64_t local = instant + at_instant * DateTime::kTicksPerSecond;
  const int64_t guess = instant + OffsetForWallTicks(wall) * DateTime::kTicksPerSecond;
  if (guess != local && guess >= 0 && guess <= DateTime::kMaxTicks) {
    const LocalText written = LocalTextOf(guess);
    if (!written.utc && written.wall == wall && written.offset_seconds == offset_seconds) return guess;
  }
  return local;
}

}  // namespace

DateTime::DateTime(int64_t ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {
  CheckPart("ticks", ticks, 0, kMaxTicks);
  CheckKind(kind);
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, DateTimeKind kind)
    : kind_(kind) {
  CheckPart("year", year, 1, 9999);
  CheckPart("month", month, 1, 12);
  // Comes after the year and month checks because its upper bound depends on both: 29 February
  // 2021 is reported as outside 1..28.
  CheckPart("day", day, 1, DaysInMonth(year, month));
  CheckPart("hour", hour, 0, 23);
  CheckPart("minute", minute, 0, 59);
  CheckPart("second", second, 0, 59);
  CheckPart("millisecond", millisecond, 0, 999);
  CheckKind(kind);
  // DaysFromCivil validates nothing, so this must follow all the checks above.
  const int64_t seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  ticks_ = seconds * kTicksPerSecond + millisecond * kTicksPerMillisecond;
}

// The noexcept accessors rely on ticks_ staying within 0..kMaxTicks, which keeps the day count
// non-negative for CivilFromDays. The date is worked out anew on each call.
int DateTime::Year() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).year; }
int DateTime::Month() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).month; }
int DateTime::Day() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).day; }
int DateTime::Hour() const noexcept { return static_cast<int>(ticks_ / kTicksPerHour % 24); }
int DateTime::Minute() const noexcept { return static_cast<int>(ticks_ / kTicksPerMinute % 60); }
int DateTime::Second() const noexcept { return static_cast<int>(ticks_ / kTicksPerSecond % 60); }
int DateTime::Millisecond() const noexcept { return static_cast<int>(ticks_ / kTicksPerMillisecond % 1000); }

// The other Add methods end here, so the range test for the result lives in one place.
DateTime DateTime::AddTicks(int64_t ticks) const {
  // ticks_ lies in [0, kMaxTicks], so neither bound below can overflow.
  if (ticks > kMaxTicks - ticks_ || ticks < -ticks_) {
    throw ArgumentOutOfRangeException("DateTime: adding " + std::to_string(ticks) + " ticks to " + ToXmlString() +
                                      " leaves years 1..9999");
  }
  return DateTime(ticks_ + ticks, kind_);
}

namespace {
// Scales `count` units to ticks; a count beyond the whole range is reported like any other overflow.
int64_t ScaleToTicks(int64_t count, int64_t ticks_per_unit, const char* unit) {
  // Dividing the bound instead of multiplying the count avoids overflow. For days the limit is
  // 3,652,058, exactly the distance from 0001-01-01 to 9999-12-31, so no reachable result is
  // refused.
  const int64_t limit = DateTime::kMaxTicks / ticks_per_unit;
  if (count > limit || count < -limit) ThrowOutOfRange(unit, count, "for a DateTime offset");
  return count * ticks_per_unit;
}
}  // namespace

DateTime DateTime::AddSeconds(int64_t seconds) const {
  return AddTicks(ScaleToTicks(seconds, kTicksPerSecond, "seconds"));
}
DateTime DateTime::AddMinutes(int64_t minutes) const {
  return AddTicks(ScaleToTicks(minutes, kTicksPerMinute, "minutes"));
}
DateTime DateTime::AddDays(int64_t days) const { return AddTicks(ScaleToTicks(days, kTicksPerDay, "days")); }

// Nothing is converted: 08:00 Local becomes 08:00 Utc, which is another instant unless the zone's
// offset is zero.
DateTime DateTime::WithKind(DateTimeKind kind) const noexcept {
  DateTime copy = *this;
  copy.kind_ = kind;
  return copy;
}

bool DateTime::IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DateTime::DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  CheckPart("year", year, 1, 9999);
  CheckPart("month", month, 1, 12);
  // The checks above must run first, since month - 1 indexes the table.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string DateTime::ToXmlString() const {
  int64_t wall = ticks_;
  int64_t offset_minutes = 0;
  bool utc_suffix = kind_ == DateTimeKind::Utc;
  bool offset_suffix = false;
  if (kind_ == DateTimeKind::Local) {
    const LocalText text = LocalTextOf(ticks_);
    wall = text.wall;
    utc_suffix = text.utc;
    offset_suffix = !text.utc;
    offset_minutes = text.offset_seconds / 60;
  }

  std::string out;
  out.reserve(33);
  const int64_t seconds = wall / kTicksPerSecond;
  const CivilDate date = CivilFromDays(seconds / kSecondsPerDay);
  AppendDigits(out, date.year, 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += 'T';
  AppendDigits(out, seconds / 3600 % 24, 2);
  out += ':';
  AppendDigits(out, seconds / 60 % 60, 2);
  out += ':';
  AppendDigits(out, seconds % 60, 2);
  if (int64_t fraction = wall % kTicksPerSecond; fraction != 0) {
    int digits = 7;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    out += '.';
    AppendDigits(out, fraction, digits);
  }
  if (utc_suffix) {
    out += 'Z';
  } else if (offset_suffix) {
    out += offset_minutes < 0 ? '-' : '+';
    const int64_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    AppendDigits(out, magnitude / 60, 2);
    out += ':';
    AppendDigits(out, magnitude % 60, 2);
  }
  return out;
}

DateTime DateTime::ParseXml(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);

  size_t pos = 0;
  auto number = [&](size_t width, int& out) {
    if (s.size() - pos < width) return false;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      if (!IsDigit(s[pos + i])) return false;
      value = value * 10 + (s[pos + i] - '0');
    }
    pos += width;
    out = value;
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };
  // The year: an optional '-', then four digits or more (no leading zero beyond four). Only years
  // 1..9999 can be held; any other well-formed year is read far enough to say so.
  auto year_part = [&](bool& in_range, int& out) {
    const bool negative = literal('-');
    const size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    const size_t digits = pos - start;
    if (digits < 4 || (digits > 4 && s[start] == '0')) return false;
    out = 0;
    if (digits == 4) {
      for (size_t i = start; i < pos; ++i) out = out * 10 + (s[i] - '0');
    }
    in_range = !negative && digits == 4 && out >= 1;
    return true;
  };

  bool year_in_range = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!year_part(year_in_range, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day) ||
      !literal('T') || !number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') ||
      !number(2, second)) {
    Refuse(text, "expected YYYY-MM-DDThh:mm:ss");
  }
  // The fraction: any number of digits; those past the seventh (finer than 100 ns) must be zeros.
  int64_t fraction = 0;
  bool fraction_too_fine = false;
  if (literal('.')) {
    const size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    const size_t digits = pos - start;
    if (digits == 0) Refuse(text, "no digits after '.'");
    for (size_t i = 0; i < 7; ++i) fraction = fraction * 10 + (i < digits ? s[start + i] - '0' : 0);
    for (size_t i = 7; i < digits; ++i) fraction_too_fine = fraction_too_fine || s[start + i] != '0';
  }
  enum class Zone { None, Utc, Offset } zone = Zone::None;
  int64_t offset_seconds = 0;
  if (literal('Z')) {
    zone = Zone::Utc;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool west = s[pos] == '-';
    ++pos;
    int offset_hours = 0, offset_minutes = 0;
    if (!number(2, offset_hours) || !literal(':') || !number(2, offset_minutes)) {
      Refuse(text, "expected a time zone offset +hh:mm or -hh:mm");
    }
    if (offset_minutes > 59 || offset_hours * 60 + offset_minutes > 14 * 60) {
      Refuse(text, "time zone offset beyond 14:00");
    }
    offset_seconds = (offset_hours * 60 + offset_minutes) * 60 * (west ? -1 : 1);
    zone = Zone::Offset;
  }
  if (pos != s.size()) Refuse(text, "unexpected characters after the value");

  if (!year_in_range) Refuse(text, "out of range: years 1 to 9999");
  if (month < 1 || month > 12) Refuse(text, "month out of range 01..12");
  if (day < 1 || day > DaysInMonth(year, month)) Refuse(text, "no such day in that month");
  // 24:00:00 is the first instant of the next day; no later time of hour 24 exists.
  const bool end_of_day = hour == 24;
  if (end_of_day && (minute != 0 || second != 0 || fraction != 0 || fraction_too_fine)) {
    Refuse(text, "out of range: hours 00 to 23, or 24:00:00 exactly");
  }
  if (hour > 24) Refuse(text, "out of range: hours 00 to 23, or 24:00:00 exactly");
  if (minute > 59) Refuse(text, "minute out of range 00..59");
  if (second > 59) Refuse(text, "second out of range 00..59");
  if (fraction_too_fine) Refuse(text, "out of range: fractions of a second to 100 ns (seven digits)");

  // May lie up to a day and 14 hours outside the range until the zone is applied.
  int64_t ticks =
      (DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second) * kTicksPerSecond +
      fraction;
  DateTimeKind kind = DateTimeKind::Unspecified;
  const char* range = "out of range: years 1 to 9999";
  if (zone == Zone::Utc) {
    kind = DateTimeKind::Utc;
  } else if (zone == Zone::Offset) {
    ticks = LocalOfText(ticks, offset_seconds);
    kind = DateTimeKind::Local;
    range = "out of range: years 1 to 9999 (as a local time on this machine)";
  }
  if (ticks < 0 || ticks > kMaxTicks) Refuse(text, range);
  return DateTime(ticks, kind);
}

DateTime DateTime::Parse(std::string_view text) {
  // A date alone (yyyy-mm-dd, with optional surrounding white space) is that day at midnight.
  size_t begin = 0, end = text.size();
  while (begin < end && IsXmlSpace(text[begin])) ++begin;
  while (end > begin && IsXmlSpace(text[end - 1])) --end;
  const std::string_view core = text.substr(begin, end - begin);
  if (core.size() == 10 && core[4] == '-' && core[7] == '-') {
    try {
      return ParseXml(std::string(core) + "T00:00:00");
    } catch (const FormatException&) {
      Refuse(text, "not a valid date yyyy-mm-dd");
    }
  }
  return ParseXml(text);
}

DateTime DateTime::FromUnixTicks(int64_t ticks_since_1970, DateTimeKind kind) {
  if (ticks_since_1970 < -kUnixEpochTicks || ticks_since_1970 > kMaxTicks - kUnixEpochTicks) {
    throw ArgumentOutOfRangeException("DateTime: " + std::to_string(ticks_since_1970) +
                                      " ticks since 1970 lie outside years 1..9999");
  }
  return DateTime(ticks_since_1970 + kUnixEpochTicks, kind);
}

std::chrono::sys_time<DateTime::Duration> DateTime::ToSysTime() const {
  int64_t ticks = ticks_ - kUnixEpochTicks;
  if (kind_ == DateTimeKind::Local) ticks -= OffsetForWallTicks(ticks_) * kTicksPerSecond;
  return std::chrono::sys_time<Duration>(Duration(ticks));
}

std::chrono::local_time<DateTime::Duration> DateTime::ToLocalTime() const {
  int64_t ticks = ticks_ - kUnixEpochTicks;
  if (kind_ == DateTimeKind::Utc) ticks += OffsetAtTicks(ticks_) * kTicksPerSecond;
  return std::chrono::local_time<Duration>(Duration(ticks));
}

}  // namespace dataset
