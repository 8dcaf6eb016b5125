// DateTime: calendar arithmetic (proleptic Gregorian, days counted from 0001-01-01) and the
// xs:dateTime text form.
//
//   dataset::DateTime d(2020, 2, 29);
//   d.AddDays(1).Month();                                  // 3
//   dataset::DateTime::ParseXml("2020-01-01T08:00:00+08:00").ToXmlString();   // "2020-01-01T00:00:00Z"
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
  const int64_t y = year - (month <= 2 ? 1 : 0);  // >= 0 for year >= 1
  const int64_t era = y / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 306;  // 0001-01-01 is day 306 after 0000-03-01
}

// The inverse of DaysFromCivil for days >= 0.
CivilDate CivilFromDays(int64_t days) {
  days += 306;
  const int64_t era = days / 146'097;
  const int64_t day_of_era = days - era * 146'097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;  // 0 = March
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(era * 400 + year_of_era + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

[[noreturn]] void ThrowOutOfRange(const char* part, int64_t value, const std::string& range) {
  throw ArgumentOutOfRangeException("DateTime: " + std::string(part) + " " + std::to_string(value) +
                                    " is out of range " + range);
}

void CheckPart(const char* part, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high) ThrowOutOfRange(part, value, std::to_string(low) + ".." + std::to_string(high));
}

void CheckKind(DateTimeKind kind) { CheckPart("kind", static_cast<int64_t>(kind), 0, 2); }

[[noreturn]] void Refuse(std::string_view text, const char* why) {
  std::string message = "DateTime: \"";
  message.append(text);
  message += "\" is not a valid xs:dateTime value: ";
  message += why;
  throw FormatException(std::move(message));
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendDigits(std::string& out, int64_t value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<size_t>(width));
}

// Offset east of UTC, in seconds, that the machine's time zone applies at the instant `utc`
// (seconds since 1970). 0 when the C library cannot represent the instant.
int64_t OffsetAt(int64_t utc) {
  const auto t = static_cast<std::time_t>(utc);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int64_t>(timegm(&local)) - utc;
}

// Offset for a local wall time (seconds since 1970, read as if it were UTC): the offset in force
// at wall - offset. Guessing with the offset at the wall time itself and correcting once settles
// on the right one except inside a skipped hour, where either neighbouring offset comes out.
int64_t OffsetForWallTime(int64_t wall) { return OffsetAt(wall - OffsetAt(wall)); }

}  // namespace

DateTime::DateTime(int64_t ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {
  CheckPart("ticks", ticks, 0, kMaxTicks);
  CheckKind(kind);
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, DateTimeKind kind)
    : kind_(kind) {
  CheckPart("year", year, 1, 9999);
  CheckPart("month", month, 1, 12);
  CheckPart("day", day, 1, DaysInMonth(year, month));
  CheckPart("hour", hour, 0, 23);
  CheckPart("minute", minute, 0, 59);
  CheckPart("second", second, 0, 59);
  CheckPart("millisecond", millisecond, 0, 999);
  CheckKind(kind);
  const int64_t seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  ticks_ = seconds * kTicksPerSecond + millisecond * kTicksPerMillisecond;
}

int DateTime::Year() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).year; }
int DateTime::Month() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).month; }
int DateTime::Day() const noexcept { return CivilFromDays(ticks_ / kTicksPerDay).day; }
int DateTime::Hour() const noexcept { return static_cast<int>(ticks_ / kTicksPerHour % 24); }
int DateTime::Minute() const noexcept { return static_cast<int>(ticks_ / kTicksPerMinute % 60); }
int DateTime::Second() const noexcept { return static_cast<int>(ticks_ / kTicksPerSecond % 60); }
int DateTime::Millisecond() const noexcept { return static_cast<int>(ticks_ / kTicksPerMillisecond % 1000); }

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
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string DateTime::ToXmlString() const {
  int64_t wall = ticks_;
  int64_t offset_minutes = 0;
  bool utc_suffix = kind_ == DateTimeKind::Utc;
  const bool offset_suffix = kind_ == DateTimeKind::Local;
  if (offset_suffix) {
    const int64_t offset = OffsetForWallTime(ticks_ / kTicksPerSecond - kUnixEpochSeconds);
    const int64_t utc = ticks_ - offset * kTicksPerSecond;
    if (offset % 60 != 0 && utc >= 0 && utc <= kMaxTicks) {
      wall = utc;  // "+hh:mm" cannot carry this offset; the same instant in UTC can.
      utc_suffix = true;
    } else {
      offset_minutes = offset / 60;
    }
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

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day) || !literal('T') ||
      !number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') || !number(2, second)) {
    Refuse(text, "expected YYYY-MM-DDThh:mm:ss");
  }
  if (year < 1) Refuse(text, "year 0000 does not exist");
  if (month < 1 || month > 12) Refuse(text, "month out of range 01..12");
  if (day < 1 || day > DaysInMonth(year, month)) Refuse(text, "no such day in that month");
  if (hour > 23) Refuse(text, "hour out of range 00..23 (24:00:00 is not accepted)");
  if (minute > 59) Refuse(text, "minute out of range 00..59");
  if (second > 59) Refuse(text, "second out of range 00..59");

  int64_t fraction = 0;
  if (literal('.')) {
    const size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    const size_t digits = pos - start;
    if (digits == 0) Refuse(text, "no digits after '.'");
    if (digits > 7) Refuse(text, "more than seven fraction digits (finer than 100 ns)");
    for (size_t i = 0; i < 7; ++i) fraction = fraction * 10 + (i < digits ? s[start + i] - '0' : 0);
  }

  int64_t ticks =
      (DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second) * kTicksPerSecond +
      fraction;
  DateTimeKind kind = DateTimeKind::Unspecified;
  if (literal('Z')) {
    kind = DateTimeKind::Utc;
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
    const int64_t offset = (offset_hours * 60 + offset_minutes) * kTicksPerMinute;
    ticks += west ? offset : -offset;  // local time minus offset = UTC
    if (ticks < 0 || ticks > kMaxTicks) Refuse(text, "the instant in UTC lies outside years 1..9999");
    kind = DateTimeKind::Utc;
  }
  if (pos != s.size()) Refuse(text, "unexpected characters after the value");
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
  if (kind_ == DateTimeKind::Local) ticks -= OffsetForWallTime(ticks / kTicksPerSecond) * kTicksPerSecond;
  return std::chrono::sys_time<Duration>(Duration(ticks));
}

std::chrono::local_time<DateTime::Duration> DateTime::ToLocalTime() const {
  int64_t ticks = ticks_ - kUnixEpochTicks;
  if (kind_ == DateTimeKind::Utc) ticks += OffsetAt(ticks / kTicksPerSecond) * kTicksPerSecond;
  return std::chrono::local_time<Duration>(Duration(ticks));
}

}  // namespace dataset
