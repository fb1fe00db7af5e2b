// Conversions between automation strings and the ANSI code page (the locale's character set).
#include <gtest/gtest.h>

#include <cstdlib>

#include "odbcapi/runtime_failure.h"
#include "odbcapi/ansi_text.h"
#include "support/odbc_environment.h"

using marlix::String;
using marlix::detail::AnsiCodec;
using marlix::testing::u16;

TEST(AnsiText, CharactersTheSetCannotHoldBecomeQuestionMarks) {
  AnsiCodec latin1("ISO-8859-1");
  EXPECT_EQ(latin1.encode(u"café 漢字 😀!"), "caf\xE9 ?? ?!");
  EXPECT_EQ(latin1.roundTrip(u"naïve 漢"), u"naïve ?");
  EXPECT_EQ(AnsiCodec("UTF-8").encode(String(u"a") + char16_t(0xD800) + u"b"), "a?b");  // lone surrogate
}

TEST(AnsiText, BytesThatDoNotDecodeBecomeReplacementCharacters) {
  AnsiCodec utf8("UTF-8");
  EXPECT_EQ(utf8.decode("ok\xFFok"), u"ok\uFFFDok");
  EXPECT_EQ(utf8.decode("\xE6\xBC"), u"\uFFFD\uFFFD");  // a character cut in two
  EXPECT_EQ(utf8.decode(std::string_view("a\0b", 3)), String(u"a\0b", 3));
}

// A character cut at the end of the bytes is replacement characters only: none of its bytes is
// read as a character of its own (a four-byte GB18030 character holds ASCII digits).
TEST(AnsiText, CharacterCutAtTheEndMakesUpNoCharacter) {
  AnsiCodec gb18030("GB18030");
  const std::string bytes = gb18030.encode(u"A\U0001F600");  // "A", then 94 39 FC 36
  ASSERT_EQ(bytes.size(), 5u);
  EXPECT_EQ(gb18030.decode(bytes), u"A\U0001F600");
  EXPECT_EQ(gb18030.decode(bytes.substr(0, 3)), u"A\uFFFD\uFFFD");
  EXPECT_EQ(gb18030.decode(bytes.substr(0, 4)), u"A\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(gb18030.decodePrefix(bytes.c_str(), 4, 5), u"A\uFFFD\uFFFD");
}

// Sets with a shift state: every text ends back in the initial state, and the "?" for a character
// the set cannot hold is written in it, so the text reads back whole.
TEST(AnsiText, StatefulSetsEndEveryTextInTheInitialState) {
  AnsiCodec jis("ISO-2022-JP");
  EXPECT_EQ(jis.encode(u"あ"), "\x1B$B$\"\x1B(B");
  EXPECT_EQ(jis.encode(u"あ☃b"), "\x1B$B$\"\x1B(B?b");
  struct Case {
    const char* charset;
    String text, readBack;
  } cases[] = {
      {"ISO-2022-JP", u"日本", u"日本"},
      {"ISO-2022-JP", u"あ☃b", u"あ?b"},
      {"UTF-7", u"x日本", u"x日本"},
      {"UTF-7", u"\uFFFD\uFFFD", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiCodec(c.charset).roundTrip(c.text), c.readBack) << c.charset;
}

TEST(AnsiText, PrefixIsCutInBytesBeforeTheTerminatingZeroAndAtANul) {
  AnsiCodec utf8("UTF-8");
  char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  struct Case {
    long long length;
    String expected;
  } cases[] = {{0, u""}, {-1, u""}, {3, u"abc"}, {7, u"abcdefg"}, {8, u"abcdefg"}, {500, u"abcdefg"}};
  for (const Case& c : cases) EXPECT_EQ(utf8.decodePrefix(buffer, sizeof buffer, c.length), c.expected) << c.length;
  buffer[2] = '\0';
  EXPECT_EQ(utf8.decodePrefix(buffer, sizeof buffer, 6), u"ab");
}

TEST(AnsiText, DoubleByteTextIsCutByBytesNotCharacters) {
  AnsiCodec eucjp("EUC-JP");
  std::string bytes = eucjp.encode(u"日本語");
  ASSERT_EQ(bytes.size(), 6u);
  EXPECT_EQ(eucjp.decodePrefix(bytes.c_str(), bytes.size() + 1, 4), u"日本");
  EXPECT_EQ(eucjp.decodePrefix(bytes.c_str(), bytes.size() + 1, 5), u"日本\uFFFD");
  EXPECT_EQ(eucjp.decode(bytes), u"日本語");
}

TEST(AnsiText, CharsetComesFromTheLocaleVariablesInOrder) {
  struct Case {
    const char *lcAll, *lcCtype, *lang, *expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "UTF-8"},
      {nullptr, nullptr, "C", "UTF-8"},
      {nullptr, nullptr, "POSIX", "UTF-8"},
      {nullptr, nullptr, "C.UTF-8", "UTF-8"},
      {nullptr, "xx_XX.ISO-8859-15", "C.UTF-8", "ISO-8859-15"},
      {"yy_YY.EUC-JP@mod", "xx_XX.ISO-8859-15", "C.UTF-8", "EUC-JP"},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("LC_ALL", c.lcAll);
    set("LC_CTYPE", c.lcCtype);
    set("LANG", c.lang);
    EXPECT_EQ(marlix::detail::localeCharset(), c.expected) << (c.lang ? c.lang : "-");
  }
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
}

TEST(AnsiText, ScopedCharsetChangesTheSystemCodecForItsLifetime) {
  EXPECT_EQ(marlix::detail::ansi().charset(), "UTF-8");
  {
    marlix::detail::ScopedAnsiCharset scope("EUC-JP");
    EXPECT_EQ(marlix::detail::ansi().encode(u"語").size(), 2u);
  }
  EXPECT_EQ(marlix::detail::ansi().encode(u"語").size(), 3u);
  EXPECT_THROW(AnsiCodec("NO-SUCH-CHARSET"), marlix::detail::RuntimeFailure);
}
