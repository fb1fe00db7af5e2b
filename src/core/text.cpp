// The public conversions of marlix/text.h, over the component's own codecs.
#include "marlix/text.h"

#include "odbcapi/ansi_text.h"

namespace marlix {
namespace {

const detail::AnsiCodec& utf8() {
  static const detail::AnsiCodec codec("UTF-8");
  return codec;
}

}  // namespace

std::string toUtf8(std::u16string_view text) { return utf8().encode(String(text)); }
String fromUtf8(std::string_view bytes) { return utf8().decode(bytes); }
std::string toAnsi(std::u16string_view text) { return detail::ansi().encode(String(text)); }
String fromAnsi(std::string_view bytes) { return detail::ansi().decode(bytes); }
bool narrowAscii(std::u16string_view text, char* out) { return detail::narrowAscii(text, out); }

}  // namespace marlix
