// The ANSI code page through MultiByteToWideChar and WideCharToMultiByte. A character set here is
// "CP" and the code page's number ("CP1252", "CP932"), or "UTF-8".
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"
#include "platform/code_page.h"

namespace marlix::detail::platform {
namespace {

// The code page a set names; 0 for a name that is none.
UINT codePageOf(const std::string& charset) {
  if (charset == "UTF-8") return CP_UTF8;
  const char* digits = charset.c_str();
  if (charset.size() > 2 && (charset[0] == 'C' || charset[0] == 'c') && (charset[1] == 'P' || charset[1] == 'p'))
    digits += 2;
  char* end = nullptr;
  const unsigned long number = std::strtoul(digits, &end, 10);
  if (end == digits || *end != '\0' || number == 0 || number > 65535) return 0;
  return static_cast<UINT>(number);
}

UINT knownCodePage(const std::string& charset) {
  const UINT codePage = codePageOf(charset);
  if (codePage == 0 || !IsValidCodePage(codePage))
    throw RuntimeFailure(kInvalidCall, withDetail(messages::kUnknownCharacterSet, widenAscii(charset)));
  return codePage;
}

// Code pages that WideCharToMultiByte converts only without flags and without a default
// character: the ones with a shift state, GB18030, the ISCII pages and UTF-7/UTF-8.
bool takesNoFlags(UINT codePage) {
  return codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 || codePage == 54936 ||
         (codePage >= 57002 && codePage <= 57011) || codePage == CP_UTF7 || codePage == CP_UTF8;
}

// Decodes one character of at most `length` bytes exactly; false when they are no character.
bool decodeExactly(UINT codePage, const char* bytes, int length, String& out) {
  wchar_t units[4];
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, units, 4);
  if (n <= 0) return false;
  out.append(units, units + n);
  return true;
}

}  // namespace

std::string systemCharset() {
  const UINT codePage = GetACP();
  return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

void checkCharset(const std::string& charset) { knownCodePage(charset); }

bool mapsAsciiToItself(const std::string& charset) {
  const UINT codePage = knownCodePage(charset);
  char narrow[128];
  wchar_t wide[128];
  for (int c = 0; c < 128; ++c) {
    narrow[c] = static_cast<char>(c);
    wide[c] = static_cast<wchar_t>(c);
  }
  char encoded[128 * 4];
  wchar_t decoded[128 * 2];
  const int bytes = WideCharToMultiByte(codePage, 0, wide, 128, encoded, sizeof encoded, nullptr, nullptr);
  const int units = MultiByteToWideChar(codePage, 0, narrow, 128, decoded, 128 * 2);
  if (bytes != 128 || units != 128 || std::memcmp(encoded, narrow, 128) != 0 ||
      std::memcmp(decoded, wide, sizeof wide) != 0)
    return false;
  // A set with a shift state (ISO-2022, UTF-7, HZ) reads sequences of ASCII bytes as other
  // characters.
  return !takesNoFlags(codePage) || codePage == CP_UTF8 || codePage == 54936;
}

// The codec checked its set once when it was made: encode and decode only look up its number.
std::string encode(const std::string& charset, const String& text) {
  const UINT codePage = codePageOf(charset);
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const DWORD flags = takesNoFlags(codePage) ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* substitute = takesNoFlags(codePage) ? nullptr : "?";
  const int size = WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, substitute, nullptr);
  if (size <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, wide, length, out.data(), size, substitute, nullptr);
  return out;
}

void decode(const std::string& charset, std::string_view bytes, String& out, bool cut) {
  const UINT codePage = codePageOf(charset);
  out.clear();
  if (bytes.empty()) return;
  const int length = static_cast<int>(bytes.size());
  // The whole text at once when every byte belongs to a complete, valid character.
  const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (units > 0) {
    out.resize(static_cast<size_t>(units));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                        units);
    return;
  }
  // Otherwise character by character: the shortest run of bytes that decodes is a character; a
  // byte that starts none is a replacement character.
  CPINFO info{};
  const int longest = GetCPInfo(codePage, &info) && info.MaxCharSize > 0 ? static_cast<int>(info.MaxCharSize) : 4;
  size_t at = 0;
  while (at < bytes.size()) {
    const int left = static_cast<int>(bytes.size() - at);
    bool done = false;
    bool incomplete = false;
    for (int n = 1; n <= longest && !done; ++n) {
      if (n > left) {
        incomplete = true;
        break;
      }
      if (decodeExactly(codePage, bytes.data() + at, n, out)) {
        at += static_cast<size_t>(n);
        done = true;
      }
    }
    if (done) continue;
    // The bytes end inside a character that the cut split: not part of the text.
    if (incomplete && cut) return;
    out.push_back(u'\uFFFD');
    ++at;
  }
}

}  // namespace marlix::detail::platform
