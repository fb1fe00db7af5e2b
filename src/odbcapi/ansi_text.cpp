#include "odbcapi/ansi_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "odbcapi/runtime_failure.h"
#include "platform/code_page.h"

namespace marlix::detail {
namespace {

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

// UTF-16 to UTF-8 as the platform converts it (platform::encode): a lone surrogate becomes "?".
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

}  // namespace

AnsiCodec::AnsiCodec(std::string charset) : charset_(std::move(charset)) {
  platform::checkCharset(charset_);  // an unknown character set fails here, not at first use
  asciiIdentity_ = platform::mapsAsciiToItself(charset_);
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
  return platform::encode(charset_, text);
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
  platform::decode(charset_, bytes, out, cut);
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

std::string localeCharset() { return platform::systemCharset(); }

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
