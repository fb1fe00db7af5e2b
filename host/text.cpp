#include "text.h"

#include <clocale>
#include <cwchar>

#include "odbcapi/ansi_text.h"

namespace marlix::host {

// The terminal speaks the locale's character set, which is the component's ANSI code page: the
// host converts with the component's own codec.
void useLocale() { std::setlocale(LC_ALL, ""); }  // for the display widths of wcwidth

std::string encode(const String& text) { return detail::ansi().encode(text); }

String decode(const std::string& text) { return detail::ansi().decode(text); }

String decodeUtf8(const std::string& text) {
  static const detail::AnsiCodec utf8("UTF-8");
  return utf8.decode(text);
}

size_t displayWidth(const String& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    const int w = wcwidth(static_cast<wchar_t>(c));
    width += w < 0 ? 1 : static_cast<size_t>(w);
  }
  return width;
}

}  // namespace marlix::host
