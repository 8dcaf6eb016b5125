// CultureInfo: culture names checked and canonicalised by ICU, and case-insensitive text comparison
// by Unicode full case folding.
//
//   dataset::CultureInfo tr("tr_TR");          // Name() == "tr-TR", IsTurkic()
//   tr.EqualsIgnoreCase("KIZ", "kız");          // true: I folds to dotless i
//
// Every case-insensitive operation works on one key per text: the full case folding of the text
// (UTF-8) when the text is valid UTF-8, else the text's raw bytes. Equals compares keys, Compare
// orders keys byte-wise, Hash is FNV-1a over the key's bytes with a final mix. Because all three
// read the same key they always agree. Pure-ASCII texts fold byte by byte here without calling ICU;
// the bytes this produces are exactly those ICU produces, so both paths give the same hash.
#include <quillomar/framework_contract/values/culture_info.h>

#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/region.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

struct CultureInfo::Data {
  std::string name;
  bool turkic = false;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Culture names.

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool AllOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

[[noreturn]] void ThrowUnknown(std::string_view name) {
  throw CultureNotFoundException("Culture is not supported: '" + std::string(name) + "' is not a known culture name");
}

bool InList(const char* const* list, const char* code) {
  for (; *list != nullptr; ++list) {
    if (std::strcmp(*list, code) == 0) return true;
  }
  return false;
}

// True when script (title-case, four letters) is an ISO 15924 code ICU knows.
bool IsKnownScript(const char* script) {
  const int32_t last = u_getIntPropertyMaxValue(UCHAR_SCRIPT);  // the highest UScriptCode
  for (int32_t code = 0; code <= last; ++code) {
    const char* short_name = uscript_getShortName(static_cast<UScriptCode>(code));
    if (short_name != nullptr && std::strcmp(short_name, script) == 0) return true;
  }
  return false;
}

// True when region is an ISO 3166 country ICU knows, or a UN M.49 area such as "419" (Latin America)
// or "001" (world). A numeric code of a single country has already been replaced by its letters.
bool IsKnownRegion(const char* region) {
  if (InList(uloc_getISOCountries(), region)) return true;
  if (std::strlen(region) != 3 || !AllOf(region, IsAsciiDigit)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Region* r = icu::Region::getInstance(region, status);
  if (U_FAILURE(status) || r == nullptr) return false;
  const URegionType type = r->getType();
  return type == URGN_WORLD || type == URGN_CONTINENT || type == URGN_SUBCONTINENT || type == URGN_GROUPING;
}

struct ParsedName {
  std::string name;
  bool turkic;
};

// Checks the form language[-Script][-REGION] ('-' or '_' between the parts), lets ICU parse and
// canonicalise it (which also replaces deprecated codes, as "iw" by "he"), and checks each part
// against ICU's lists. Returns the canonical name; throws CultureNotFoundException for anything else.
ParsedName ParseName(std::string_view name) {
  // Split into at most three parts; anything longer is not a name this class accepts.
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '-' || name[i] == '_') {
      if (count == 3) ThrowUnknown(name);
      parts[count++] = name.substr(start, i - start);
      start = i + 1;
    }
  }
  size_t next = 0;
  const std::string_view lang = parts[next++];
  if (lang.size() < 2 || lang.size() > 3 || !AllOf(lang, IsAsciiAlpha)) ThrowUnknown(name);
  std::string tag(lang);
  if (next < count && parts[next].size() == 4 && AllOf(parts[next], IsAsciiAlpha)) {
    tag.append("-").append(parts[next++]);
  }
  if (next < count && ((parts[next].size() == 2 && AllOf(parts[next], IsAsciiAlpha)) ||
                       (parts[next].size() == 3 && AllOf(parts[next], IsAsciiDigit)))) {
    tag.append("-").append(parts[next++]);
  }
  if (next != count) ThrowUnknown(name);

  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || locale.isBogus()) ThrowUnknown(name);
  locale.canonicalize(status);
  if (U_FAILURE(status) || locale.isBogus()) ThrowUnknown(name);
  // Canonicalisation must not have produced a variant or keywords we would silently drop.
  if (locale.getVariant()[0] != '\0' || std::strchr(locale.getName(), '@') != nullptr) ThrowUnknown(name);

  std::string language = locale.getLanguage();
  std::string script = locale.getScript();
  std::string region = locale.getCountry();
  std::transform(language.begin(), language.end(), language.begin(), ToLower);
  std::transform(script.begin(), script.end(), script.begin(), ToLower);
  if (!script.empty()) script[0] = ToUpper(script[0]);
  std::transform(region.begin(), region.end(), region.begin(), ToUpper);

  if (language.empty() || !InList(uloc_getISOLanguages(), language.c_str())) ThrowUnknown(name);
  if (!script.empty() && !IsKnownScript(script.c_str())) ThrowUnknown(name);
  if (!region.empty() && !IsKnownRegion(region.c_str())) ThrowUnknown(name);

  ParsedName parsed{language, language == "tr" || language == "az"};
  if (!script.empty()) parsed.name.append("-").append(script);
  if (!region.empty()) parsed.name.append("-").append(region);
  return parsed;
}

// ---------------------------------------------------------------------------------------------
// Keys: folded text or raw bytes.

// ICU's folding of U+0049 under Turkic rules: U+0131 (dotless i) in UTF-8.
constexpr unsigned char kDotlessI0 = 0xC4;
constexpr unsigned char kDotlessI1 = 0xB1;

// The hash of a key is a function of its bytes alone, however they are fed: eight bytes (one
// little-endian word) at a step where the text allows, byte by byte where folding makes the key a
// piece at a time. Each word is mixed into the state by a multiply and a shift; the end mixes in the
// length and spreads the state over all bits (so that tables indexing by the low bits, or taking a
// tag from the top bits, see a good spread).
class KeyHash {
 public:
  void Word(uint64_t w) noexcept {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
    length_ += 8;
  }
  void Byte(unsigned char c) noexcept {
    pending_ |= uint64_t{c} << (8 * count_);
    if (++count_ == 8) {
      const uint64_t w = pending_;
      pending_ = 0;
      count_ = 0;
      Word(w);
    }
  }
  void Bytes(std::string_view s) noexcept {
    for (char c : s) Byte(static_cast<unsigned char>(c));
  }
  size_t Finish() const noexcept {
    uint64_t h = (h_ ^ pending_) * 0x9E3779B97F4A7C15ull;
    h ^= length_ + count_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }

 private:
  uint64_t h_ = 0x84222325CBF29CE4ull;
  uint64_t pending_ = 0;  // the bytes of a word not yet full, from its low byte up
  unsigned count_ = 0;
  uint64_t length_ = 0;  // bytes mixed in as whole words
};

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t LoadWord(const unsigned char* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The eight ASCII bytes of w with 'A' to 'Z' made lower case: a byte b < 0x80 is a capital when
// b + 0x3F reaches 0x80 ('A' and up) and b + 0x25 does not ('Z' and below); no sum carries into the
// next byte.
inline uint64_t AsciiLowerWord(uint64_t w) noexcept {
  const uint64_t from_a = w + 0x3F3F3F3F3F3F3F3Full;
  const uint64_t past_z = w + 0x2525252525252525ull;
  return w | ((from_a & ~past_z & kHighBits) >> 2);
}

// True when a byte of w (all ASCII) is 'I'.
inline bool HasCapitalI(uint64_t w) noexcept {
  const uint64_t x = w ^ 0x4949494949494949ull;
  return ((x - 0x0101010101010101ull) & ~x & kHighBits) != 0;
}

// The hash of text's raw bytes.
inline size_t HashBytes(std::string_view text) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  KeyHash h;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) h.Word(LoadWord(p + i));
  for (; i < n; ++i) h.Byte(p[i]);
  return h.Finish();
}

inline unsigned char AsciiLower(unsigned char c) {
  return static_cast<unsigned char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0));
}

// The first byte of the key of an ASCII character; under Turkic rules 'I' starts the two bytes of
// U+0131, which are above every ASCII byte. Two characters with the same weight have the same key.
template <bool kTurkic>
inline unsigned AsciiWeight(unsigned char c) {
  if constexpr (kTurkic) {
    if (c == 'I') return kDotlessI0;
  }
  return AsciiLower(c);
}

inline const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// True when s is well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool IsValidUtf8(std::string_view s) {
  const unsigned char* p = Bytes(s);
  const unsigned char* const end = p + s.size();
  while (p != end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t trail;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the first trailing byte
    if (c >= 0xC2 && c <= 0xDF) {
      trail = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      trail = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      trail = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) <= trail) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k <= trail; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += trail + 1;
  }
  return true;
}

// Produces the key of a text in pieces: the raw bytes in one piece, or the folded text a chunk at
// a time through a buffer on the stack (full folding grows a text at most threefold). Folding is
// per code point, so folding chunk by chunk gives the same bytes as folding the whole text.
class KeyStream {
 public:
  KeyStream(std::string_view text, bool fold, uint32_t options) : rest_(text), fold_(fold), options_(options) {}
  KeyStream(const KeyStream&) = delete;
  KeyStream& operator=(const KeyStream&) = delete;

  // Sets piece to the next non-empty part of the key (valid until the next call); returns false
  // when the key is exhausted.
  bool Next(std::string_view& piece) {
    if (rest_.empty()) return false;
    if (!fold_) {
      piece = rest_;
      rest_ = {};
      return true;
    }
    size_t take = rest_.size();
    if (take > kChunk) {
      take = kChunk;
      while ((static_cast<unsigned char>(rest_[take]) & 0xC0) == 0x80) --take;  // end on a code point
    }
    const std::string_view in = rest_.substr(0, take);
    rest_.remove_prefix(take);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = icu::CaseMap::utf8Fold(options_, in.data(), static_cast<int32_t>(in.size()), buffer_,
                                       static_cast<int32_t>(sizeof buffer_), nullptr, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      heap_.resize(static_cast<size_t>(n));
      status = U_ZERO_ERROR;
      n = icu::CaseMap::utf8Fold(options_, in.data(), static_cast<int32_t>(in.size()), heap_.data(), n, nullptr,
                                 status);
      piece = std::string_view(heap_.data(), static_cast<size_t>(n));
    } else {
      piece = std::string_view(buffer_, static_cast<size_t>(n));
    }
    // ICU folds any well-formed input; should it ever fail, use the chunk unfolded so that the
    // result stays a deterministic function of the text.
    if (U_FAILURE(status) || piece.empty()) piece = in;
    return true;
  }

 private:
  static constexpr size_t kChunk = 256;
  std::string_view rest_;
  bool fold_;
  uint32_t options_;
  char buffer_[3 * kChunk + 16];
  std::string heap_;
};

// Byte-wise order of two keys: negative, zero or positive.
int CompareStreams(KeyStream& a, KeyStream& b) {
  std::string_view pa, pb;
  for (;;) {
    if (pa.empty() && !a.Next(pa)) return (pb.empty() && !b.Next(pb)) ? 0 : -1;
    if (pb.empty() && !b.Next(pb)) return 1;
    const size_t n = std::min(pa.size(), pb.size());
    const int c = std::memcmp(pa.data(), pb.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    pa.remove_prefix(n);
    pb.remove_prefix(n);
  }
}

// Order of the keys of the whole texts, given whether each is valid UTF-8.
int CompareWhole(std::string_view a, std::string_view b, bool a_valid, bool b_valid, uint32_t options) {
  KeyStream ka(a, a_valid, options);
  KeyStream kb(b, b_valid, options);
  return CompareStreams(ka, kb);
}

// Order of the keys of a and b, whose first p bytes are ASCII with equal keys.
[[gnu::noinline]] int CompareFrom(std::string_view a, std::string_view b, size_t p, uint32_t options) {
  const bool a_valid = IsValidUtf8(a.substr(p));
  const bool b_valid = IsValidUtf8(b.substr(p));
  if (!a_valid || !b_valid) return CompareWhole(a, b, a_valid, b_valid, options);
  KeyStream ka(a.substr(p), true, options);
  KeyStream kb(b.substr(p), true, options);
  return CompareStreams(ka, kb);
}

// Equality of the keys of a and b, whose first p bytes are ASCII with equal keys.
[[gnu::noinline]] bool EqualsFrom(std::string_view a, std::string_view b, size_t p, uint32_t options) {
  const bool a_valid = IsValidUtf8(a.substr(p));
  const bool b_valid = IsValidUtf8(b.substr(p));
  if (a_valid != b_valid) return false;  // a folded text is valid UTF-8, a raw key is not
  if (!a_valid) return a == b;
  KeyStream ka(a.substr(p), true, options);
  KeyStream kb(b.substr(p), true, options);
  return CompareStreams(ka, kb) == 0;
}

template <bool kTurkic>
bool EqualsIgnoreCaseImpl(std::string_view a, std::string_view b, uint32_t options) {
  const unsigned char* pa = Bytes(a);
  const unsigned char* pb = Bytes(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = pa[i], cb = pb[i];
    if ((ca | cb) >= 0x80) return EqualsFrom(a, b, i, options);
    // Different ASCII keys here mean different keys overall, whatever follows: either both texts
    // are valid (folded keys differ at this point), both are invalid (raw bytes differ), or the
    // keys differ in validity.
    if (ca != cb && AsciiWeight<kTurkic>(ca) != AsciiWeight<kTurkic>(cb)) return false;
  }
  // The shorter text is all ASCII; no code point folds to nothing, so any extra bytes in the longer
  // text give it a longer or invalid key.
  return a.size() == b.size();
}

template <bool kTurkic>
int CompareIgnoreCaseImpl(std::string_view a, std::string_view b, uint32_t options) {
  const unsigned char* pa = Bytes(a);
  const unsigned char* pb = Bytes(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = pa[i], cb = pb[i];
    if ((ca | cb) >= 0x80) return CompareFrom(a, b, i, options);
    if (ca == cb) continue;
    const unsigned wa = AsciiWeight<kTurkic>(ca), wb = AsciiWeight<kTurkic>(cb);
    if (wa == wb) continue;
    // The folded keys differ here; the order holds only if neither text turns out to be invalid
    // (a raw key keeps its capitals).
    const bool a_valid = IsValidUtf8(a.substr(i));
    const bool b_valid = IsValidUtf8(b.substr(i));
    if (a_valid && b_valid) return wa < wb ? -1 : 1;
    return CompareWhole(a, b, a_valid, b_valid, options);
  }
  if (a.size() == b.size()) return 0;
  return CompareFrom(a, b, n, options);
}

// Hash of the key of text, whose first p bytes are ASCII and already in h.
[[gnu::noinline]] size_t HashFrom(std::string_view text, size_t p, KeyHash h, uint32_t options) {
  if (!IsValidUtf8(text.substr(p))) return HashBytes(text);
  KeyStream key(text.substr(p), true, options);
  std::string_view piece;
  while (key.Next(piece)) h.Bytes(piece);
  return h.Finish();
}

// ASCII text is folded and hashed eight bytes at a step; the first word holding another byte (or,
// under Turkic rules, an 'I', which folds to two bytes) goes on byte by byte.
template <bool kTurkic>
size_t HashIgnoreCaseImpl(std::string_view text, uint32_t options) {
  const unsigned char* p = Bytes(text);
  const size_t n = text.size();
  KeyHash h;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = LoadWord(p + i);
    if ((w & kHighBits) != 0) break;
    if constexpr (kTurkic) {
      if (HasCapitalI(w)) break;
    }
    h.Word(AsciiLowerWord(w));
  }
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c >= 0x80) return HashFrom(text, i, h, options);
    if constexpr (kTurkic) {
      if (c == 'I') {
        h.Byte(kDotlessI0);
        h.Byte(kDotlessI1);
        continue;
      }
    }
    h.Byte(AsciiLower(c));
  }
  return h.Finish();
}

uint32_t FoldOptions(bool turkic) { return turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT; }

const std::string& EmptyName() {
  static const std::string empty;
  return empty;
}

}  // namespace

CultureInfo::CultureInfo() {
  // Every invariant object shares one Data.
  static const std::shared_ptr<const Data> invariant = std::make_shared<const Data>();
  data_ = invariant;
}

CultureInfo::CultureInfo(std::string_view name) {
  ParsedName parsed = ParseName(name);
  data_ = std::make_shared<const Data>(Data{std::move(parsed.name), parsed.turkic});
}

const CultureInfo& CultureInfo::InvariantCulture() {
  static const CultureInfo invariant;
  return invariant;
}

// A moved-from object has no data and behaves as the invariant culture.
const std::string& CultureInfo::Name() const noexcept { return data_ ? data_->name : EmptyName(); }

bool CultureInfo::IsTurkic() const noexcept { return data_ && data_->turkic; }

bool CultureInfo::Equals(std::string_view a, std::string_view b, bool ignore_case) const {
  if (!ignore_case) return a == b;
  return IsTurkic() ? EqualsIgnoreCaseImpl<true>(a, b, FoldOptions(true))
                    : EqualsIgnoreCaseImpl<false>(a, b, FoldOptions(false));
}

size_t CultureInfo::Hash(std::string_view text, bool ignore_case) const {
  if (!ignore_case) return HashBytes(text);
  return IsTurkic() ? HashIgnoreCaseImpl<true>(text, FoldOptions(true))
                    : HashIgnoreCaseImpl<false>(text, FoldOptions(false));
}

int CultureInfo::Compare(std::string_view a, std::string_view b, bool ignore_case) const {
  if (!ignore_case) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return IsTurkic() ? CompareIgnoreCaseImpl<true>(a, b, FoldOptions(true))
                    : CompareIgnoreCaseImpl<false>(a, b, FoldOptions(false));
}

std::string CultureInfo::FoldCase(std::string_view text) const {
  const bool turkic = IsTurkic();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (!IsValidUtf8(text.substr(i))) return std::string(text);
      KeyStream key(text.substr(i), true, FoldOptions(turkic));
      std::string_view piece;
      while (key.Next(piece)) out.append(piece);
      return out;
    }
    if (turkic && c == 'I') {
      out.push_back(static_cast<char>(kDotlessI0));
      out.push_back(static_cast<char>(kDotlessI1));
    } else {
      out.push_back(static_cast<char>(AsciiLower(c)));
    }
  }
  return out;
}

}  // namespace dataset
