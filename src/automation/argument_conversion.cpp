/*
 * Converts a Variant argument to a 32-bit or 16-bit whole number or to text, and formats
 * automation dates. toLong and toInteger both go through toWhole, which reads each numeric
 * alternative as a double, parses a text with parseNumber, rounds half to even and checks the
 * target's range. A hexadecimal or octal literal skips rounding and becomes the target's bit
 * pattern. toText writes integers in decimal, reals through formatReal at 7 or 15 significant
 * digits, and dates through formatDate. Each function writes its output only when it succeeds.
 */
#include "automation/argument_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"
#include "marlix/date.h"

namespace marlix::detail {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Gives -1 for anything that is not a hexadecimal digit, so parseLiteral refuses it in any base.
int digitValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A number read from a text: a value in decimal notation, or the bits of a hexadecimal (&H...) or
// octal (&O...) literal, which a target type takes as its own bit pattern ("&HFFFF" is Integer -1).
struct ParsedNumber {
  bool literal = false;
  uint64_t bits = 0;  // saturates above 32 bits
  double value = 0;
};

bool parseLiteral(std::u16string_view digits, int base, ParsedNumber& out) {
  if (digits.empty()) return false;
  uint64_t bits = 0;
  for (char16_t c : digits) {
    const int digit = digitValue(c);
    if (digit < 0 || digit >= base) return false;
    // Once the bits pass 32 bits they stop changing, so a long literal cannot wrap 64 bits; a
    // stopped value still lies above every target's unsigned maximum, so toWhole reports overflow.
    bits = bits > 0xFFFFFFFFu ? bits : bits * base + digit;
  }
  out.literal = true;
  out.bits = bits;
  return true;
}

// Blanks around the number, a leading sign, digits with "," grouping the whole part, a decimal
// point and an exponent.
bool parseNumber(const String& text, ParsedNumber& out) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  std::u16string_view number(text.data() + begin, end - begin);
  // A literal needs at least one digit after "&H" or "&O", and "&X1" is refused; "&H" alone falls
  // through to decimal parsing and fails there for lack of digits.
  if (number.size() > 2 && number[0] == u'&') {
    const char16_t kind = number[1];
    if (kind == u'h' || kind == u'H') return parseLiteral(number.substr(2), 16, out);
    if (kind == u'o' || kind == u'O') return parseLiteral(number.substr(2), 8, out);
    return false;
  }

  std::string ascii;
  size_t i = 0;
  if (i < number.size() && (number[i] == u'+' || number[i] == u'-')) {
    if (number[i] == u'-') ascii += '-';
    ++i;
  }
  bool digits = false;
  for (; i < number.size(); ++i) {
    if (isDigit(number[i])) {
      ascii += char(number[i]);
      digits = true;
    } else if (number[i] != u',' || !digits) {
      break;
    }
  }
  // The fraction alone may supply the digits, so ".5" is accepted.
  if (i < number.size() && number[i] == u'.') {
    ascii += '.';
    for (++i; i < number.size() && isDigit(number[i]); ++i) {
      ascii += char(number[i]);
      digits = true;
    }
  }
  if (!digits) return false;
  bool negativeExponent = false;
  if (i < number.size() && (number[i] == u'e' || number[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < number.size() && (number[i] == u'+' || number[i] == u'-')) {
      negativeExponent = number[i] == u'-';
      ascii += char(number[i++]);
    }
    const size_t first = i;
    for (; i < number.size() && isDigit(number[i]); ++i) ascii += char(number[i]);
    if (i == first) return false;
  }
  // Anything left over, such as a second point or a currency sign, makes the text a mismatch.
  if (i != number.size()) return false;

  double value = 0;
  // from_chars sees only the ASCII copy, which has no commas and no leading "+".
  auto [rest, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small to be told from zero, or too large for any target.
    value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || rest != ascii.data() + ascii.size()) {
    return false;
  }
  out.value = value;
  return true;
}

// Round half to even, independent of the floating-point environment. NaN stays NaN.
double roundHalfEven(double value) {
  // For example, 2.5 has floor 2 and 0.5 above it, and 2 is even, giving 2; -2.5 has floor -3, and
  // fmod(-3, 2) is -1, not 0, giving -2; 3.5 gives 4.
  const double floor = std::floor(value);
  const double above = value - floor;
  if (above > 0.5) return floor + 1;
  if (above < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

template <typename T>
HRESULT toWhole(const Variant& value, T& out) {
  double number = 0;
  if (std::holds_alternative<Empty>(value)) {
    number = 0;
  } else if (auto i = std::get_if<int16_t>(&value)) {
    number = *i;
  } else if (auto l = std::get_if<int32_t>(&value)) {
    number = *l;
  } else if (auto b = std::get_if<uint8_t>(&value)) {
    number = *b;
  } else if (auto f = std::get_if<float>(&value)) {
    number = *f;
  } else if (auto d = std::get_if<double>(&value)) {
    number = *d;
  } else if (auto date = std::get_if<Date>(&value)) {
    // A date converts by its day number, so 1.5 rounds to 2.
    number = date->value;
  } else if (auto text = std::get_if<String>(&value)) {
    ParsedNumber parsed;
    if (!parseNumber(*text, parsed)) return DISP_E_TYPEMISMATCH;
    if (parsed.literal) {
      using Bits = std::make_unsigned_t<T>;
      // The check is against the unsigned type of the same size, so "&HFFFF" fits an Integer as -1
      // while "&H10000" overflows.
      if (parsed.bits > std::numeric_limits<Bits>::max()) return DISP_E_OVERFLOW;
      out = static_cast<T>(static_cast<Bits>(parsed.bits));
      return S_OK;
    }
    number = parsed.value;
  } else {
    return DISP_E_TYPEMISMATCH;  // Null, Error
  }
  const double rounded = roundHalfEven(number);
  // The in-range test is negated so that NaN, which fails every comparison, counts as overflow;
  // 32767.5 rounds to 32768 and overflows an Integer.
  if (!(rounded >= std::numeric_limits<T>::min() && rounded <= std::numeric_limits<T>::max())) return DISP_E_OVERFLOW;
  out = static_cast<T>(rounded);
  return S_OK;
}

// A floating-point number with the given significant digits, as the runtime writes it: "1.5",
// "100", "1E+20", "1E-05".
template <typename F>
String formatReal(F value, int precision) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // Negative zero prints as "-0" and is written as "0".
  if (text == "-0") text = "0";
  for (char& c : text)
    if (c == 'e') c = 'E';
  return widenAscii(text);
}

}  // namespace

HRESULT toLong(const Variant& value, int32_t& out) { return toWhole(value, out); }
HRESULT toInteger(const Variant& value, int16_t& out) { return toWhole(value, out); }

HRESULT toText(const Variant& value, String& out) {
  if (std::holds_alternative<Empty>(value)) {
    out.clear();
  } else if (auto i = std::get_if<int16_t>(&value)) {
    out = widenAscii(std::to_string(*i));
  } else if (auto l = std::get_if<int32_t>(&value)) {
    out = widenAscii(std::to_string(*l));
  } else if (auto b = std::get_if<uint8_t>(&value)) {
    out = widenAscii(std::to_string(*b));
  } else if (auto f = std::get_if<float>(&value)) {
    // A float takes 7 significant digits, so 0.1f reads "0.1".
    out = formatReal(*f, 7);
  } else if (auto d = std::get_if<double>(&value)) {
    out = formatReal(*d, 15);
  } else if (auto date = std::get_if<Date>(&value)) {
    String text;
    // A date outside the years formatDate handles overflows and leaves the output as it was.
    if (!formatDate(date->value, text)) return DISP_E_OVERFLOW;
    out = std::move(text);
  } else if (auto text = std::get_if<String>(&value)) {
    out = *text;
  } else {
    return DISP_E_TYPEMISMATCH;  // Null, Error
  }
  return S_OK;
}

bool formatDate(double date, String& out) {
  const std::optional<DateTime> when = fromDate(Date{date});
  if (!when) return false;
  // Day 0 has no date part and always shows its time, so 0.0 reads "0:00:00".
  const bool dayZero = when->year == 1899 && when->month == 12 && when->day == 30;
  const bool midnight = when->hour == 0 && when->minute == 0 && when->second == 0;
  char text[48];
  int length = 0;
  if (!dayZero)
    length = std::snprintf(text, sizeof text, "%04d/%02d/%02d", when->year, when->month, when->day);
  // The time follows the date after a blank unless it is midnight; the hour is not padded, as in
  // "9:05:00".
  if (dayZero || !midnight)
    length += std::snprintf(text + length, sizeof text - length, "%s%d:%02d:%02d", dayZero ? "" : " ", when->hour,
                            when->minute, when->second);
  out = widenAscii(std::string_view(text, static_cast<size_t>(length)));
  return true;
}

}  // namespace marlix::detail
