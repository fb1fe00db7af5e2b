#include "text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cwchar>

namespace marlix::host {
namespace {

std::string& charset() {
  static std::string name = "UTF-8";
  return name;
}

// Converts with iconv, replacing what does not convert by `substitute` in the target and going on.
std::string convert(const char* to, const char* from, const char* input, size_t size, size_t unit,
                    const std::string& substitute) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input, size);  // unknown set: pass bytes on
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(input);
  size_t left = size;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t rc = iconv(cd, &in, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {  // EILSEQ or EINVAL: skip one unit
      out += substitute;
      const size_t skip = left < unit ? left : unit;
      in += skip;
      left -= skip;
    }
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace

void useLocale() {
  std::setlocale(LC_ALL, "");
  charset() = nl_langinfo(CODESET);
  // The C locale's ASCII cannot show any text the database holds; UTF-8 stands in for it, as the
  // component itself does.
  if (charset() == "ANSI_X3.4-1968" || charset().empty()) charset() = "UTF-8";
}

std::string encode(const String& text) {
  return convert(charset().c_str(), "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2, 2, "?");
}

namespace {

String toUtf16(const char* from, const std::string& text) {
  const std::string bytes = convert("UTF-16LE", from, text.data(), text.size(), 1, "\xFD\xFF");
  String out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace

String decode(const std::string& text) { return toUtf16(charset().c_str(), text); }

String decodeUtf8(const std::string& text) { return toUtf16("UTF-8", text); }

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
