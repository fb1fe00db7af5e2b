// Conversion of late-bound arguments to Long, Integer and String as the automation runtime makes it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "automation/argument_conversion.h"
#include "support/odbc_environment.h"

using namespace marlix;
using marlix::testing::u8;

namespace {

// `out` is checked only when `hr` is S_OK; on failure the output must stay as it was.
struct WholeCase {
  Variant in;
  HRESULT hr;
  int32_t out;
};

// Names the argument in failure messages; variants other than String and double appear as their
// vartype number.
std::string describe(const Variant& v) {
  if (auto s = std::get_if<String>(&v)) return "String \"" + u8(*s) + "\"";
  if (auto d = std::get_if<double>(&v)) return "Double " + std::to_string(*d);
  return "vartype " + std::to_string(vartype(v));
}

}  // namespace

TEST(ArgumentConversion, ToLong) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rounding comes before the range check. -2147483648.5 rounds to even, -2147483648, and fits.
  // 2147483647.5 rounds to 2147483648 and overflows. Hex text is read as a 32-bit pattern, so
  // "&hFFFFFFFF" gives -1.
  const WholeCase cases[] = {
      {Empty{}, S_OK, 0},
      {Null{}, DISP_E_TYPEMISMATCH, 0},
      {Error{DISP_E_PARAMNOTFOUND}, DISP_E_TYPEMISMATCH, 0},
      {int16_t{-5}, S_OK, -5},
      {uint8_t{200}, S_OK, 200},
      // Round half to even.
      {2.5, S_OK, 2},
      {3.5, S_OK, 4},
      {-2.5, S_OK, -2},
      {-3.5, S_OK, -4},
      {2.4999, S_OK, 2},
      {1.5f, S_OK, 2},
      {Date{45000.75}, S_OK, 45001},
      {-2147483648.5, S_OK, INT32_MIN},
      {2147483647.5, DISP_E_OVERFLOW, 0},
      {1e10, DISP_E_OVERFLOW, 0},
      {nan, DISP_E_OVERFLOW, 0},
      // Numeric texts.
      {String(u"42"), S_OK, 42},
      {String(u" \t42 "), S_OK, 42},
      {String(u"-7"), S_OK, -7},
      {String(u"+7"), S_OK, 7},
      {String(u"1,234"), S_OK, 1234},
      {String(u"2.5"), S_OK, 2},
      {String(u".5"), S_OK, 0},
      {String(u"1e3"), S_OK, 1000},
      {String(u"&HFF"), S_OK, 255},
      {String(u"&hFFFFFFFF"), S_OK, -1},
      {String(u"&O17"), S_OK, 15},
      {String(u"3000000000"), DISP_E_OVERFLOW, 0},
      {String(u"1e400"), DISP_E_OVERFLOW, 0},
      {String(u"&H100000000"), DISP_E_OVERFLOW, 0},
      {String(u""), DISP_E_TYPEMISMATCH, 0},
      {String(u"  "), DISP_E_TYPEMISMATCH, 0},
      {String(u"abc"), DISP_E_TYPEMISMATCH, 0},
      {String(u"12abc"), DISP_E_TYPEMISMATCH, 0},
      {String(u"1e"), DISP_E_TYPEMISMATCH, 0},
      {String(u"."), DISP_E_TYPEMISMATCH, 0},
      {String(u",5"), DISP_E_TYPEMISMATCH, 0},
      {String(u"&HXY"), DISP_E_TYPEMISMATCH, 0},
      {String(u"１２"), DISP_E_TYPEMISMATCH, 0},
  };
  for (const WholeCase& c : cases) {
    // Preset to 77 so the check below proves a failed conversion leaves the output untouched.
    int32_t out = 77;
    EXPECT_EQ(detail::toLong(c.in, out), c.hr) << describe(c.in);
    EXPECT_EQ(out, c.hr == S_OK ? c.out : 77) << describe(c.in);
  }
}

TEST(ArgumentConversion, ToIntegerHasItsOwnRange) {
  // The same rounding, checked against 16 bits. 32767.5 rounds to 32768 and overflows, while
  // -32768.5 rounds to -32768. "&HFFFF" is the 16-bit pattern for -1.
  const WholeCase cases[] = {
      {32767.5, DISP_E_OVERFLOW, 0},   {-32768.5, S_OK, -32768}, {int32_t{40000}, DISP_E_OVERFLOW, 0},
      {int32_t{-32768}, S_OK, -32768}, {String(u"3.5"), S_OK, 4}, {String(u"&HFFFF"), S_OK, -1},
      {String(u"&H10000"), DISP_E_OVERFLOW, 0}, {Null{}, DISP_E_TYPEMISMATCH, 0}, {Empty{}, S_OK, 0},
  };
  for (const WholeCase& c : cases) {
    int16_t out = 77;
    EXPECT_EQ(detail::toInteger(c.in, out), c.hr) << describe(c.in);
    EXPECT_EQ(out, c.hr == S_OK ? c.out : 77) << describe(c.in);
  }
}

TEST(ArgumentConversion, ToText) {
  // Dates show the date only at midnight and the time only on day 0. 1.9999999 rounds to the
  // second at the next midnight, so it shows as "1900/01/01".
  struct Case {
    Variant in;
    HRESULT hr;
    String out;
  } cases[] = {
      {Empty{}, S_OK, u""},
      {Null{}, DISP_E_TYPEMISMATCH, u""},
      {Error{0}, DISP_E_TYPEMISMATCH, u""},
      {String(u"as is "), S_OK, u"as is "},
      {int16_t{-3}, S_OK, u"-3"},
      {int32_t{100000}, S_OK, u"100000"},
      {uint8_t{7}, S_OK, u"7"},
      {1.5, S_OK, u"1.5"},
      {0.1 + 0.2, S_OK, u"0.3"},
      {1.0 / 3, S_OK, u"0.333333333333333"},
      {100.0, S_OK, u"100"},
      {-0.0, S_OK, u"0"},
      {1e20, S_OK, u"1E+20"},
      {1e-5, S_OK, u"1E-05"},
      {123456789012345678.0, S_OK, u"1.23456789012346E+17"},
      {0.1f, S_OK, u"0.1"},
      {Date{45658.5}, S_OK, u"2025/01/01 12:00:00"},
      {Date{45658}, S_OK, u"2025/01/01"},
      {Date{0.25}, S_OK, u"6:00:00"},
      {Date{0}, S_OK, u"0:00:00"},
      {Date{-1.25}, S_OK, u"1899/12/29 6:00:00"},
      {Date{1.9999999}, S_OK, u"1900/01/01"},
      {Date{3e6}, DISP_E_OVERFLOW, u""},
  };
  for (const Case& c : cases) {
    // A sentinel that must survive every failing conversion.
    String out = u"untouched";
    EXPECT_EQ(detail::toText(c.in, out), c.hr) << describe(c.in);
    EXPECT_EQ(u8(out), u8(c.hr == S_OK ? c.out : u"untouched")) << describe(c.in);
  }
}
