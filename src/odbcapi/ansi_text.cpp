#include "odbcapi/ansi_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "odbcapi/runtime_failure.h"

namespace marlix::detail {
namespace {

// UTF-16 in the host's byte order, so that iconv reads and writes String storage directly.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// An iconv descriptor for one direction. Descriptors are opened once per thread and direction and
// kept, since opening one costs more than converting a typical value; each use starts from the
// initial shift state.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(descriptor(to, from)) { resetState(); }

  // Converts as much as it can, appending to out after its first `used` bytes (out grows as
  // needed; `used` counts the bytes written); returns false with errno set where it stopped.
  template <typename Text>
  bool step(const char*& in, size_t& inLeft, Text& out, size_t& used) {
    constexpr size_t unit = sizeof(typename Text::value_type);
    while (inLeft > 0) {
      const size_t wanted = (used + inLeft * 2 + 16 + unit - 1) / unit;
      if (out.size() < wanted) out.resize(std::max(wanted, out.size() * 2));
      char* base = reinterpret_cast<char*>(out.data());
      char* outPtr = base + used;
      size_t outLeft = out.size() * unit - used;
      size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      used = static_cast<size_t>(outPtr - base);
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

  void resetState() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Writes, after the first `used` bytes of out, what returns the output to the initial shift
  // state (a stateful set such as ISO-2022-JP or UTF-7 ends a text, or goes back to ASCII, with
  // it), and resets the state.
  void finish(std::string& out, size_t& used) {
    char chunk[64];
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    const size_t n = static_cast<size_t>(outPtr - chunk);
    if (out.size() < used + n) out.resize(used + n);
    std::memcpy(out.data() + used, chunk, n);
    used += n;
  }

 private:
  static iconv_t descriptor(const std::string& to, const std::string& from) {
    struct Owned {
      explicit Owned(iconv_t descriptor) : cd(descriptor) {}
      Owned(const Owned&) = delete;
      Owned& operator=(const Owned&) = delete;
      ~Owned() { iconv_close(cd); }
      iconv_t cd;
    };
    // The descriptor used last on this thread answers without a look-up in the map.
    struct Last {
      std::string to, from;
      iconv_t cd = reinterpret_cast<iconv_t>(-1);
    };
    thread_local Last last;
    if (last.cd != reinterpret_cast<iconv_t>(-1) && last.to == to && last.from == from) return last.cd;
    thread_local std::map<std::pair<std::string, std::string>, Owned> open;
    auto found = open.find({to, from});
    if (found == open.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1))
        throw RuntimeFailure(kInvalidCall, withDetail(messages::kUnknownCharacterSet, widenAscii(to == kUtf16 ? from : to)));
      found = open.try_emplace({to, from}, cd).first;
    }
    last.to = to;
    last.from = from;
    last.cd = found->second.cd;
    return last.cd;
  }

  iconv_t cd_;
};

// Widens bytes into UTF-16 units while checking that all are ASCII (and, with rejectNul, none is
// zero): false when one is not (out then holds what the widening wrote). In blocks of 16 (or 8)
// bytes; the last block of a text overlaps the one before it.
typedef unsigned char Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Units8 __attribute__((vector_size(16)));
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Units16 __attribute__((vector_size(32)));

template <bool rejectNul, typename Bytes, typename Units>
bool widenBlocks(const char* in, size_t n, char16_t* out) {
  constexpr size_t width = sizeof(Bytes);
  Bytes high{}, zero{};
  auto block = [&](size_t at) {
    Bytes bytes;
    std::memcpy(&bytes, in + at, width);
    high |= bytes;
    if constexpr (rejectNul) zero |= bytes == 0;
    const Units units = __builtin_convertvector(bytes, Units);
    std::memcpy(out + at, &units, 2 * width);
  };
  for (size_t i = 0; i + width <= n; i += width) block(i);
  if (n % width != 0) block(n - width);
  uint64_t words[width / 8], zeros[width / 8];
  std::memcpy(words, &high, width);
  std::memcpy(zeros, &zero, width);
  uint64_t anyHigh = 0, anyZero = 0;
  for (size_t i = 0; i < width / 8; ++i) {
    anyHigh |= words[i];
    anyZero |= zeros[i];
  }
  return (anyHigh & 0x8080808080808080ULL) == 0 && anyZero == 0;
}

template <bool rejectNul>
bool widenIfAscii(const char* in, size_t n, char16_t* out) {
  if (n >= 16) return widenBlocks<rejectNul, Bytes16, Units16>(in, n, out);
  if (n >= 8) return widenBlocks<rejectNul, Bytes8, Units8>(in, n, out);
  unsigned char any = 0;
  bool nul = false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    any |= c;
    if constexpr (rejectNul) nul |= c == 0;
    out[i] = c;
  }
  return any < 0x80 && !nul;
}

// Applies `block` to blocks of `width` units covering [0, size), the last overlapping the one
// before it; false when size is below the width.
template <size_t width, typename Block>
bool overBlocks(size_t size, Block&& block) {
  if (size < width) return false;
  for (size_t i = 0; i + width <= size; i += width) block(i);
  if (size % width != 0) block(size - width);
  return true;
}

// The bitwise OR of all units: below 0x80 means ASCII.
char16_t unitsOr(const char16_t* units, size_t size) {
  Units16 any16{};
  if (overBlocks<16>(size, [&](size_t at) {
        Units16 block;
        std::memcpy(&block, units + at, sizeof block);
        any16 |= block;
      })) {
    Units8 half = {any16[0], any16[1], any16[2], any16[3], any16[4], any16[5], any16[6], any16[7]};
    const Units8 other = {any16[8], any16[9], any16[10], any16[11], any16[12], any16[13], any16[14], any16[15]};
    half |= other;
    char16_t result = 0;
    for (int lane = 0; lane < 8; ++lane) result |= half[lane];
    return result;
  }
  Units8 any8{};
  if (overBlocks<8>(size, [&](size_t at) {
        Units8 block;
        std::memcpy(&block, units + at, sizeof block);
        any8 |= block;
      })) {
    char16_t result = 0;
    for (int lane = 0; lane < 8; ++lane) result |= any8[lane];
    return result;
  }
  char16_t result = 0;
  for (size_t i = 0; i < size; ++i) result |= units[i];
  return result;
}

// Narrows units known to be ASCII into bytes, in blocks as wide as Bytes; false when the text is
// narrower than one block.
template <typename Units, typename Bytes>
bool narrowBlocks(const char16_t* units, size_t size, char* out) {
  return overBlocks<sizeof(Bytes)>(size, [&](size_t at) {
    Units block;
    std::memcpy(&block, units + at, sizeof block);
    const Bytes narrow = __builtin_convertvector(block, Bytes);
    std::memcpy(out + at, &narrow, sizeof narrow);
  });
}

void narrowUnits(const char16_t* units, size_t size, char* out) {
  if (narrowBlocks<Units16, Bytes16>(units, size, out) || narrowBlocks<Units8, Bytes8>(units, size, out)) return;
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(units[i]);
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-16 to UTF-8 as iconv converts it in encode() below: a lone surrogate becomes "?".
std::string encodeUtf8(const String& text) {
  std::string out(text.size() * 3, '\0');  // three bytes a unit at most (a pair: four for two)
  char* o = out.data();
  auto put = [&o](char32_t byte) { *o++ = static_cast<char>(byte); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      const char32_t point = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      put(0xF0 | (point >> 18));
      put(0x80 | ((point >> 12) & 0x3F));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(U'?');
    } else {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

const AnsiCodec* activeOverride = nullptr;

// Whether a character set maps the 128 ASCII codes to themselves, both ways, as iconv converts
// them: the whole range in one text each way.
bool mapsAsciiToItself(const std::string& charset) {
  String wide(128, u'\0');
  std::string narrow(128, '\0');
  for (int c = 0; c < 128; ++c) {
    wide[static_cast<size_t>(c)] = static_cast<char16_t>(c);
    narrow[static_cast<size_t>(c)] = static_cast<char>(c);
  }
  std::string encoded;
  String decoded;
  size_t used = 0;
  const char* in = reinterpret_cast<const char*>(wide.data());
  size_t inLeft = wide.size() * 2;
  if (!Iconv(charset, kUtf16).step(in, inLeft, encoded, used)) return false;
  encoded.resize(used);
  used = 0;
  in = narrow.data();
  inLeft = narrow.size();
  if (!Iconv(kUtf16, charset).step(in, inLeft, decoded, used)) return false;
  decoded.resize(used / 2);
  if (encoded != narrow || decoded != wide) return false;
  // A set with a shift state (ISO-2022, UTF-7, HZ) gives each ASCII byte alone back as itself, yet
  // reads sequences of them as other characters: ASCII passes through unconverted only where such
  // sequences read back as the bytes they are.
  for (std::string_view probe : {"\x1B$B$\"\x1B(B", "\x1B$)C\x0E!!\x0F", "+AGE-", "~{!!~}"}) {
    String read;
    used = 0;
    in = probe.data();
    inLeft = probe.size();
    if (!Iconv(kUtf16, charset).step(in, inLeft, read, used)) return false;
    read.resize(used / 2);
    if (read != String(probe.begin(), probe.end())) return false;
  }
  return true;
}

}  // namespace

AnsiCodec::AnsiCodec(std::string charset) : charset_(std::move(charset)) {
  Iconv probe(charset_, kUtf16);  // an unknown character set fails here, not at first use
  asciiIdentity_ = mapsAsciiToItself(charset_);
  utf8_ = charset_ == "UTF-8";
}

std::string AnsiCodec::encode(const String& text) const {
  // ASCII text in a set that maps ASCII to itself both ways converts by narrowing, with the result
  // iconv gives. (Decoding widens ASCII bytes likewise.)
  if (asciiIdentity_ && unitsOr(text.data(), text.size()) < 0x80) {
    std::string out(text.size(), '\0');
    narrowUnits(text.data(), text.size(), out.data());
    return out;
  }
  if (utf8_) return encodeUtf8(text);
  Iconv cd(charset_, kUtf16);
  std::string out;
  size_t used = 0;
  const char* const begin = reinterpret_cast<const char*>(text.data());
  const char* in = begin;
  size_t inLeft = text.size() * 2;
  while (!cd.step(in, inLeft, out, used)) {
    // A character the set cannot hold (or a lone surrogate): "?" in its place, written in the
    // initial shift state, then go on.
    cd.finish(out, used);
    if (out.size() < used + 1) out.resize(used + 1);
    out[used++] = '?';
    size_t unitIndex = static_cast<size_t>(in - begin) / 2;
    bool pair = isHighSurrogate(text[unitIndex]) && unitIndex + 1 < text.size() &&
                text[unitIndex + 1] >= 0xDC00 && text[unitIndex + 1] <= 0xDFFF;
    size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
  }
  cd.finish(out, used);  // the text ends in the initial shift state, its last character complete
  out.resize(used);
  return out;
}

String AnsiCodec::decode(std::string_view bytes) const {
  String out;
  decode(bytes, out, false);
  return out;
}

void AnsiCodec::decode(std::string_view bytes, String& out) const { decode(bytes, out, false); }

void AnsiCodec::decode(std::string_view bytes, String& out, bool cut) const {
  if (asciiIdentity_) {
    out.resize(bytes.size());
    if (widenIfAscii<false>(bytes.data(), bytes.size(), out.data())) return;
  }
  Iconv cd(kUtf16, charset_);
  out.clear();
  size_t used = 0;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  while (!cd.step(in, inLeft, out, used)) {
    if (errno == EINVAL) {
      // The bytes end inside a character. Where a cut split it, it is not part of the text and
      // is dropped; otherwise each of its bytes is a replacement character. Decoding them one by
      // one instead could read a trailing byte as a character of its own (the digits inside a
      // four-byte GB18030 character).
      if (!cut) {
        out.resize(used / 2 + inLeft);
        for (; inLeft > 0; --inLeft, used += 2) out[used / 2] = u'\uFFFD';
      }
      break;
    }
    // An invalid or incomplete sequence: one replacement character, then go on after its first byte.
    if (out.size() < used / 2 + 1) out.resize(used / 2 + 1);
    out[used / 2] = u'\uFFFD';
    used += 2;
    ++in;
    --inLeft;
    cd.resetState();
  }
  out.resize(used / 2);
}

String AnsiCodec::decodePrefix(const char* buffer, size_t capacity, long long length) const {
  String out;
  decodePrefix(buffer, capacity, length, out);
  return out;
}

void AnsiCodec::decodePrefix(const char* buffer, size_t capacity, long long length, String& out) const {
  if (length < 1 || capacity == 0) {
    out.clear();
    return;
  }
  size_t n = static_cast<size_t>(length);
  if (n > capacity - 1) n = capacity - 1;
  if (asciiIdentity_) {
    out.resize(n);
    if (widenIfAscii<true>(buffer, n, out.data())) return;
  }
  const void* nul = std::memchr(buffer, '\0', n);
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
  // The text was cut when it is longer than what is decoded, or fills the whole buffer (a driver
  // that cuts a text to its buffer may report the cut length).
  const bool cut = static_cast<unsigned long long>(length) > n || n == capacity - 1;
  decode(std::string_view(buffer, n), out, cut);
}

bool narrowAscii(std::u16string_view text, char* out) {
  if (unitsOr(text.data(), text.size()) >= 0x80) return false;
  narrowUnits(text.data(), text.size(), out);
  return true;
}

String widenAscii(std::string_view text) {
  String wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(c < 0x80 ? char16_t(c) : u'?');
  return wide;
}

String trimSpaces(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return String(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

std::string localeCharset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "UTF-8";
  std::string charset;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
    charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else {
    // Not installed here: take the code set that the name spells, as in ja_JP.eucJP@euro.
    std::string text(name);
    size_t dot = text.find('.');
    if (dot != std::string::npos) charset = text.substr(dot + 1, text.find('@', dot) - dot - 1);
  }
  if (charset.empty() || charset == "ANSI_X3.4-1968") return "UTF-8";
  return charset;
}

const AnsiCodec& ansi() {
  if (activeOverride != nullptr) return *activeOverride;
  static const AnsiCodec system = [] {
    try {
      return AnsiCodec(localeCharset());
    } catch (const RuntimeFailure&) {
      return AnsiCodec("UTF-8");
    }
  }();
  return system;
}

ScopedAnsiCharset::ScopedAnsiCharset(const std::string& charset) : previous_(activeOverride), codec_(charset) {
  activeOverride = &codec_;
}

ScopedAnsiCharset::~ScopedAnsiCharset() { activeOverride = previous_; }

}  // namespace marlix::detail
