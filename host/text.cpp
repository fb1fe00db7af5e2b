#include "text.h"

#include <clocale>
#include <cwchar>

#include "marlix/text.h"

namespace marlix::host {

// The terminal speaks the locale's character set, which is the component's ANSI code page: the
// host converts with the component's own codec.
void useLocale() { std::setlocale(LC_ALL, ""); }  // for the display widths of wcwidth

std::string encode(const String& text) { return toAnsi(text); }

String decode(const std::string& text) { return fromAnsi(text); }

String decodeUtf8(const std::string& text) { return fromUtf8(text); }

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
