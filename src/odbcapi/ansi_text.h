// Text that crosses ODBC, the installer and the debug log travels in the system's ANSI code page:
// the character set of the user's locale (UTF-8 when the locale names none).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::detail {

class AnsiCodec {
 public:
  explicit AnsiCodec(std::string charset);

  const std::string& charset() const { return charset_; }

  // UTF-16 to the character set; a character the set cannot represent becomes "?".
  std::string encode(const String& text) const;

  // The character set to UTF-16; bytes that do not decode (invalid, or a character cut in two)
  // become U+FFFD. Reads exactly the bytes given. The second form decodes into `out`, reusing its
  // storage.
  String decode(std::string_view bytes) const;
  void decode(std::string_view bytes, String& out) const;

  // The first `length` bytes of a buffer of `capacity` bytes that a driver filled: at most the
  // capacity - 1 bytes in front of its terminating zero, and never beyond a NUL; decoded. Where
  // the text was cut (it was longer, or fills the buffer), a character cut in two at its end is
  // dropped. A length below 1 gives the empty string.
  String decodePrefix(const char* buffer, size_t capacity, long long length) const;
  void decodePrefix(const char* buffer, size_t capacity, long long length, String& out) const;

  // A round trip through the character set: what a text reads like after crossing it.
  String roundTrip(const String& text) const { return decode(encode(text)); }

 private:
  // decode, dropping a character cut in two at the end of a text that was cut.
  void decode(std::string_view bytes, String& out, bool cut) const;

  std::string charset_;
  bool asciiIdentity_ = false;  // the set maps the 128 ASCII codes to themselves both ways
  bool utf8_ = false;           // UTF-8 by this name: encoded without iconv, to the same bytes
};

// When every unit of `text` is ASCII: its units as bytes into `out` (text.size() of them), and
// true. Otherwise false, with nothing written. In blocks of 16 (or 8) units.
bool narrowAscii(std::u16string_view text, char* out);

// ASCII text as a String (names of libraries and functions, numbers, exception texts); a byte
// outside ASCII becomes "?".
String widenAscii(std::string_view text);

// A text without its leading and trailing spaces (U+0020 only; other blanks stay).
String trimSpaces(std::u16string_view text);

// True when a text holds U+0000: the driver manager and drivers cut such a text at it, whatever
// length they are given, so it never crosses ODBC.
inline bool holdsNul(std::u16string_view text) { return text.find(u'\0') != std::u16string_view::npos; }

// The character set of the locale in LC_ALL, LC_CTYPE or LANG, without touching the process's
// locale; UTF-8 for none, C or POSIX.
std::string localeCharset();

// The codec of the system's ANSI code page (or of the character set a test chose).
const AnsiCodec& ansi();

// Test seam: while an object of this type lives, ansi() converts with the named character set.
class ScopedAnsiCharset {
 public:
  explicit ScopedAnsiCharset(const std::string& charset);
  ~ScopedAnsiCharset();
  ScopedAnsiCharset(const ScopedAnsiCharset&) = delete;
  ScopedAnsiCharset& operator=(const ScopedAnsiCharset&) = delete;

 private:
  const AnsiCodec* previous_;
  AnsiCodec codec_;
};

}  // namespace marlix::detail
