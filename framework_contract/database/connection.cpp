// Connection::Open and the helpers every driver shares: URI checks and redaction, identifier
// quoting, the stored form of date-times.
#include <quillomar/framework_contract/database/connection.h>

#include <charconv>
#include <cstdio>

#include <quillomar/framework_contract/database/drivers.h>

namespace dataset::db {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) noexcept {
  // substr clamps to the length of s, so a shorter s compares unequal and nothing throws inside
  // this noexcept function.
  return s.substr(0, prefix.size()) == prefix;
}

bool IsPostgresUri(std::string_view uri) noexcept {
  return StartsWith(uri, "postgresql://") || StartsWith(uri, "postgres://");
}

}  // namespace

bool Connection::IsDatabaseUri(std::string_view uri) noexcept {
  // The prefix "sqlite:" is seven characters long, so the size test demands a path after it; Open
  // repeats the same test.
  return (StartsWith(uri, "sqlite:") && uri.size() > 7) || IsPostgresUri(uri);
}

std::string Connection::RedactUri(std::string_view uri) {
  std::string out(uri);
  // Other URIs, SQLite paths among them, come back unchanged.
  if (!IsPostgresUri(uri)) return out;
  // user:password@ in the authority part.
  const size_t start = out.find("://") + 3;
  const size_t end = out.find_first_of("/?", start);
  const size_t authority_end = end == std::string::npos ? out.size() : end;
  // The search runs backwards from the end of the authority, so an '@' inside the password is
  // taken as part of it, while one in the path or parameters is not considered.
  const size_t at = out.rfind('@', authority_end);
  if (at != std::string::npos && at >= start) {
    // Only a colon before the '@' introduces a password: "app:pw@h" becomes "app:***@h", while
    // "app@h:5432" keeps its port.
    const size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // password=... among the parameters.
  const size_t query = out.find('?');
  if (query != std::string::npos) {
    size_t pos = query + 1;
    while (pos < out.size()) {
      size_t amp = out.find('&', pos);
      if (amp == std::string::npos) amp = out.size();
      if (out.compare(pos, 9, "password=") == 0) {
        out.replace(pos + 9, amp - pos - 9, "***");
        // The replacement moved the text, so the old amp no longer fits. The parameter now ends 9
        // + 3 characters after pos, at the next '&' or the end of the string.
        amp = pos + 12;
      }
      pos = amp + 1;
    }
  }
  return out;
}

std::unique_ptr<Connection> Connection::Open(std::string_view uri) {
  // Redacted first, because the refusal below and the drivers get this name in place of the raw
  // URI.
  std::string name = RedactUri(uri);
  if (uri.find('\0') != std::string_view::npos)
    throw ArgumentException("the database URI holds a NUL character");
  // The driver gets only what follows the scheme: "sqlite::memory:" is passed on as ":memory:".
  if (StartsWith(uri, "sqlite:") && uri.size() > 7) return internal::OpenSqlite(std::string(uri.substr(7)), name);
  if (IsPostgresUri(uri)) return internal::OpenPostgres(std::string(uri), name);
  throw ArgumentException("'" + name + "' is not a database URI (sqlite:PATH, sqlite::memory: or postgresql://...)");
}

std::string Connection::QuoteIdentifier(std::string_view name) {
  if (name.empty()) throw ArgumentException("an SQL identifier cannot be empty");
  // The message quotes the name only up to the NUL.
  if (name.find('\0') != std::string_view::npos)
    throw ArgumentException("the SQL identifier \"" + std::string(name.substr(0, name.find('\0'))) +
                            "...\" holds a NUL character");
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    // An embedded quote is doubled so that it cannot end the identifier early.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string DateTimeToText(const DateTime& value) {
  char buf[40];
  // Zero padding fixes the width: 19 characters, the point and seven digits make 27, or 28 with
  // the kind letter. DateTimeFromText relies on these lengths; a fraction of 5 ticks is written
  // ".0000005".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07lld", value.Year(), value.Month(), value.Day(),
                value.Hour(), value.Minute(), value.Second(), static_cast<long long>(value.FractionTicks()));
  std::string out(buf);
  if (value.Kind() == DateTimeKind::Utc) out += 'Z';
  else if (value.Kind() == DateTimeKind::Local) out += 'L';
  return out;
}

DateTime DateTimeFromText(std::string_view text) {
  // Never returns: the DateTime return type only lets callers write "return bad()". At most 64
  // bytes of the input are quoted.
  auto bad = [&]() -> DateTime {
    throw FormatException("'" + std::string(text.substr(0, 64)) + "' is not a stored date-time (YYYY-MM-DDTHH:MM:SS.fffffff)");
  };
  // Checked before anything else, since the code below reads fixed positions.
  if (text.size() != 27 && text.size() != 28) return bad();
  auto num = [&](size_t pos, size_t len, int64_t& v) {
    const char* b = text.data() + pos;
    auto [p, ec] = std::from_chars(b, b + len, v);
    // The whole field must be digits. from_chars accepts a minus sign, so "-5" would otherwise
    // pass as a two-character month.
    return ec == std::errc() && p == b + len && b[0] != '-' && b[0] != '+';
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != '.')
    return bad();
  int64_t y, mo, d, h, mi, s, f;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s) ||
      !num(20, 7, f))
    return bad();
  DateTimeKind kind = DateTimeKind::Unspecified;
  if (text.size() == 28) {
    if (text[27] == 'Z') kind = DateTimeKind::Utc;
    else if (text[27] == 'L') kind = DateTimeKind::Local;
    else return bad();
  }
  // Seven fraction digits count ticks of 100 ns, so f is added as ticks unscaled. An
  // ArgumentException raised here for out-of-range fields turns into the same FormatException as a
  // malformed text.
  try {
    return DateTime(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                    static_cast<int>(mi), static_cast<int>(s), 0, kind)
        .AddTicks(f);
  } catch (const ArgumentException&) {
    return bad();
  }
}

namespace internal {

// Masks in a message the passwords that uri carries. When RedactUri changes nothing, no secret is
// collected and the message comes back as it was.
std::string ScrubPasswords(std::string message, std::string_view uri) {
  // The redacted URI differs from uri exactly where passwords stood: take each differing run.
  const std::string redacted = Connection::RedactUri(uri);
  std::vector<std::string> secrets;
  size_t i = 0, j = 0;
  while (i < uri.size() && j < redacted.size()) {
    if (redacted.compare(j, 3, "***") == 0 && uri.compare(i, 3, "***") != 0) {
      const size_t end = uri.find_first_of("@&", i);
      const size_t stop = end == std::string_view::npos ? uri.size() : end;
      // An empty password, as in "app:@h", is left out: an empty string is found at every
      // position, so the replacement loop would never end.
      if (stop > i) secrets.emplace_back(uri.substr(i, stop - i));
      i = stop;
      j += 3;
      continue;
    }
    ++i;
    ++j;
  }
  for (const std::string& s : secrets)
    for (size_t pos; (pos = message.find(s)) != std::string::npos;) message.replace(pos, s.size(), "***");
  return message;
}

// index counts from 0 as in Statement::Bind; the message counts from 1, like the parameter names
// in the SQL text.
void CheckNoNul(std::string_view text, int32_t index) {
  if (text.find('\0') != std::string_view::npos)
    throw ArgumentException("the text bound to parameter " + std::to_string(index + 1) +
                            " holds a NUL character, which the database cannot store");
}

}  // namespace internal

}  // namespace dataset::db
