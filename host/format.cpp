/*
 * Turns automation values into text for the host. valueText renders each Variant alternative bare,
 * and kindName, describe and plain build on it for the result of a call and for a table cell.
 * Numbers take their shortest exact form, dates a fixed year-to-second form, and strings the
 * locale's encoding.
 */
#include "format.h"

#include <charconv>
#include <cstdio>

#include "marlix/date.h"
#include "text.h"

namespace marlix::host {
namespace {

template <typename T>
std::string shortest(T number) {
  char buffer[64];
  // to_chars without a format gives the shortest text that reads back as the same value; "?"
  // stands in if the buffer is too small.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string dateText(Date date) {
  std::optional<DateTime> when = fromDate(date);
  // fromDate gives nothing for a date it cannot convert, and then the raw day count is shown with
  // the range note.
  if (!when) return shortest(date.value) + " (outside the years 100 to 9999)";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", when->year, when->month, when->day,
                when->hour, when->minute, when->second);
  return buffer;
}

std::string valueText(const Variant& value) {
  struct Visitor {
    std::string operator()(Empty) const { return {}; }
    std::string operator()(Null) const { return {}; }
    std::string operator()(int16_t v) const { return std::to_string(v); }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(uint8_t v) const { return std::to_string(v); }
    std::string operator()(float v) const { return shortest(v); }
    std::string operator()(double v) const { return shortest(v); }
    std::string operator()(Date v) const { return dateText(v); }
    std::string operator()(const String& v) const { return encode(v); }
    std::string operator()(Error v) const {
      char buffer[16];
      // An Error shows its scode as eight hexadecimal digits, such as 0x80004005.
      std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(v.scode));
      return buffer;
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

const char* kindName(const Variant& value) {
  static constexpr const char* names[] = {"Empty", "Null", "Integer", "Long", "Single",
                                          "Double", "Date", "String", "Byte", "Error"};
  // The table is indexed by the alternative's position in Variant, so its ten names must keep the
  // order of Variant's alternatives.
  return names[value.index()];
}

std::string describe(const Variant& value) {
  if (const String* text = std::get_if<String>(&value)) {
    std::string quoted = "String \"";
    for (char c : encode(*text)) {
      quoted += c;
      // Quotes inside are doubled as in a script literal: the text a"b gives String "a""b".
      if (c == '"') quoted += '"';
    }
    return quoted + '"';
  }
  const std::string text = valueText(value);
  // Empty and Null have no text and show just their kind; an int16_t 0 shows as Integer 0.
  return text.empty() ? kindName(value) : std::string(kindName(value)) + " " + text;
}

String plain(const Variant& value) {
  if (const String* text = std::get_if<String>(&value)) return *text;
  return decode(valueText(value));
}

String withoutLineEnd(String message) {
  const size_t end = message.find_last_not_of(u"\r\n");
  // For "ok\r\n" the last other character is at 1, so the size becomes 2; a message of only line
  // ends becomes empty.
  message.resize(end == String::npos ? 0 : end + 1);
  return message;
}

}  // namespace marlix::host
