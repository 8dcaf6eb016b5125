// The fast reading of client files in the tool's own form.
#include "client_scan.h"

#include <cstring>

#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/schema/xsd_value.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include "client_document.h"

namespace quillomar_tool {
namespace {

constexpr std::string_view kHead = "<Quillomar xmlns=\"http://quillomar.dev/Quillomar.xsd\">\n";
constexpr std::string_view kTail = "</Quillomar>\n";
constexpr std::string_view kRowStart = "  <client>\n";
constexpr std::string_view kRowEnd = "  </client>\n";

// "    <NAME>" and "</NAME>\n" of every field.
struct FieldTags {
  std::string open;
  std::string close;
};

const std::array<FieldTags, 11>& Tags() {
  static const std::array<FieldTags, 11> tags = [] {
    std::array<FieldTags, 11> t;
    for (size_t i = 0; i < 11; ++i) {
      const std::string name(ClientFields()[i].name);
      t[i] = {"    <" + name + ">", "</" + name + ">\n"};
    }
    return t;
  }();
  return tags;
}

const dataset::CultureInfo& KeyLocale() {
  static const dataset::CultureInfo locale = My::Quillomar().get_client()->get_Locale();
  return locale;
}

bool Starts(std::string_view text, size_t at, std::string_view literal) {
  return text.size() - at >= literal.size() && std::memcmp(text.data() + at, literal.data(), literal.size()) == 0;
}

// A text the writer writes back as it is and the reader reads as it is.
bool PlainText(std::string_view t) {
  if (t.empty() || t.front() == ' ' || t.back() == ' ') return false;
  bool ascii = true;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == 0x7F) return false;
    ascii = ascii && c < 0x80;
  }
  if (ascii) return true;
  if (dataset::xml_chars::FindInvalidXmlChar(t) != t.size()) return false;
  // C1 controls are left to the data set, which may show them differently.
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (static_cast<unsigned char>(t[i]) == 0xC2 && static_cast<unsigned char>(t[i + 1]) < 0xA0) return false;
  return true;
}

// A number in its shortest form within Int32.
bool PlainInt32(std::string_view t) {
  size_t i = 0;
  if (!t.empty() && t[0] == '-') i = 1;
  if (i >= t.size() || t.size() - i > 10) return false;
  if (t[i] == '0' && (t.size() - i > 1 || i == 1)) return false;  // leading zero, or "-0"
  int64_t v = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] < '0' || t[k] > '9') return false;
    v = v * 10 + (t[k] - '0');
  }
  if (i == 1) v = -v;
  return v >= INT32_MIN && v <= INT32_MAX;
}

// A date-time in the form the writer writes.
bool PlainDateTime(std::string_view t) {
  // The common form "YYYY-MM-DDTHH:MM:SS" (a time of no kind and no fraction) is decided here;
  // everything else by the data set's own parser and writer.
  if (t.size() == 19 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':') {
    auto number = [&](size_t at, size_t n, int& out) {
      out = 0;
      for (size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        out = out * 10 + (t[i] - '0');
      }
      return true;
    };
    int year, month, day, hour, minute, second;
    if (number(0, 4, year) && number(5, 2, month) && number(8, 2, day) && number(11, 2, hour) &&
        number(14, 2, minute) && number(17, 2, second))
      return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= dataset::DateTime::DaysInMonth(year, month) &&
             hour <= 23 && minute <= 59 && second <= 59;
  }
  try {
    return dataset::DateTime::ParseXml(t).ToXmlString() == t;
  } catch (const std::exception&) {
    return false;
  }
}

bool PlainField(size_t field, std::string_view t) {
  switch (ClientFields()[field].kind) {
    case FieldKind::Text:
      return PlainText(t);
    case FieldKind::Int32:
      return PlainInt32(t);
    case FieldKind::DateTime:
      return PlainDateTime(t);
  }
  return false;
}

}  // namespace

std::string_view ClientScan::Head() { return kHead; }
std::string_view ClientScan::Tail() { return kTail; }

std::string ClientScan::Folded(std::string_view id) const {
  bool ascii = true;
  for (char c : id) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return KeyLocale().FoldCase(id);
  // Full case folding of ASCII is its lower case (the Turkic rules do not apply under zh-CN).
  std::string out(id);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ClientScan::ParseRow(std::string_view bytes, size_t& at, ScannedRow& row) {
  const size_t begin = at;
  at += kRowStart.size();
  const auto& tags = Tags();
  for (size_t f = 0; f < 11; ++f) {
    if (!Starts(bytes, at, tags[f].open)) return false;
    at += tags[f].open.size();
    const void* lt = std::memchr(bytes.data() + at, '<', bytes.size() - at);
    if (lt == nullptr) return false;
    const size_t end = static_cast<size_t>(static_cast<const char*>(lt) - bytes.data());
    row.text[f] = bytes.substr(at, end - at);
    if (!PlainField(f, row.text[f])) return false;
    at = end;
    if (!Starts(bytes, at, tags[f].close)) return false;
    at += tags[f].close.size();
  }
  if (!Starts(bytes, at, kRowEnd)) return false;
  at += kRowEnd.size();
  row.bytes = bytes.substr(begin, at - begin);
  return true;
}

std::string_view ClientScan::IdOf(std::string_view row_bytes) {
  const size_t at = kRowStart.size() + Tags()[0].open.size();
  return row_bytes.substr(at, row_bytes.find('<', at) - at);
}

size_t ClientScan::SlotOf(std::string_view folded, uint64_t h) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.row == nullptr) return i;
    if (s.hash == h && Folded(IdOf(std::string_view(s.row, s.size))) == folded) return i;
  }
}

void ClientScan::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<size_t>(1024, old.size() * 2), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.row == nullptr) continue;
    size_t i = s.hash & mask;
    while (slots_[i].row != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

bool ClientScan::Read(std::string_view bytes, const std::function<void(const ScannedRow&)>& on_row) {
  count_ = 0;
  slots_.clear();
  if (KeyLocale().IsTurkic()) return false;
  if (!Starts(bytes, 0, kHead)) return false;
  size_t at = kHead.size();
  ScannedRow row;
  // About the size of a client in this form, so that the table seldom grows.
  size_t want = 1024;
  while (want < bytes.size() / 200) want *= 2;
  slots_.assign(want, Slot{});
  while (Starts(bytes, at, kRowStart)) {
    if (!ParseRow(bytes, at, row)) return false;
    if (row.bytes.size() > UINT32_MAX || count_ >= UINT32_MAX) return false;
    row.index = count_;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::string folded = Folded(row.text[0]);
    const uint64_t h = std::hash<std::string_view>()(folded);
    const size_t slot = SlotOf(folded, h);
    if (slots_[slot].row != nullptr) return false;  // a repeated id: the data set says which rows hold it
    slots_[slot] = Slot{h, row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), static_cast<uint32_t>(count_)};
    ++count_;
    on_row(row);
  }
  // No client at all is written as an empty root element, which is not this form.
  return count_ > 0 && bytes.size() - at == kTail.size() && Starts(bytes, at, kTail);
}

std::optional<ScannedRow> ClientScan::Find(std::string_view id) const {
  if (slots_.empty()) return std::nullopt;
  const std::string folded = Folded(id);
  const Slot& s = slots_[SlotOf(folded, std::hash<std::string_view>()(folded))];
  if (s.row == nullptr) return std::nullopt;
  ScannedRow row;
  size_t at = 0;
  if (!ParseRow(std::string_view(s.row, s.size), at, row)) return std::nullopt;  // cannot be: Read parsed it
  row.index = s.index;
  return row;
}

ClientValues ClientScan::Values(const ScannedRow& row) {
  ClientValues v;
  static const My::Quillomar reference;
  const auto* table = reference.get_client();
  for (size_t i = 0; i < 11; ++i)
    v[i] = dataset::xsd_value::Parse(row.text[i], table->get_Columns()[static_cast<int32_t>(i)]->get_DataType());
  return v;
}

std::string ClientScan::RowXml(const ClientValues& values) {
  My::Quillomar set;
  AddClient(set, values);
  set.AcceptChanges();
  const std::string xml = SaveClients(set, false);
  if (xml.size() < kHead.size() + kTail.size() || xml.compare(0, kHead.size(), kHead) != 0 ||
      xml.compare(xml.size() - kTail.size(), kTail.size(), kTail) != 0)
    throw DataError("the data set wrote a client in an unexpected form");
  return xml.substr(kHead.size(), xml.size() - kHead.size() - kTail.size());
}

}  // namespace quillomar_tool
