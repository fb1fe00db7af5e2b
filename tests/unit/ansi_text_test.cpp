// Conversions between automation strings and the ANSI code page (the locale's character set).
#include <gtest/gtest.h>

#include <cstdlib>

#include "odbcapi/runtime_failure.h"
#include "marlix/text.h"
#include "odbcapi/ansi_text.h"
#include "support/odbc_environment.h"

using marlix::String;
using marlix::detail::AnsiCodec;
using marlix::testing::u16;
using marlix::testing::u8;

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
  EXPECT_EQ(gb18030.decodePrefix(bytes.c_str(), 4, 5), u"A") << "a character the buffer's cut splits is dropped";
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
  EXPECT_EQ(eucjp.decodePrefix(bytes.c_str(), bytes.size() + 1, 5), u"日本\uFFFD") << "the value itself ends mid-character";
  EXPECT_EQ(eucjp.decode(bytes), u"日本語");
}

// A text cut by its buffer loses the character the cut split in two: nothing is shown that the
// data does not hold. Broken bytes before the cut still show as U+FFFD.
TEST(AnsiText, CharacterSplitByTheCutIsDropped) {
  AnsiCodec utf8("UTF-8");
  const std::string text = "ab\xE6\x97\xA5\xE6\x9C\xAC";  // "ab日本", 8 bytes
  struct Case {
    size_t capacity;
    long long length;
    String expected;
  } cases[] = {
      {8, 8, u"ab日"},         // cut by the buffer (7 bytes fit): the last character's two bytes go
      {5, 8, u"ab"},           // two bytes of 日 fit
      {7, 7, u"ab日"},         // fills the buffer: the driver may report the length it cut to
      {9, 8, u"ab日本"},       // the whole text
      {9, 7, u"ab日\uFFFD\uFFFD"},  // the driver said 7 bytes: broken data, not a cut
  };
  for (const Case& c : cases) {
    std::string buffer = text.substr(0, c.capacity - 1);
    buffer.resize(c.capacity, '\0');
    EXPECT_EQ(utf8.decodePrefix(buffer.data(), c.capacity, c.length), c.expected) << c.capacity << " " << c.length;
  }
  const std::string broken = "\xFF" + text;
  EXPECT_EQ(utf8.decodePrefix(broken.data(), 6, 9), u"\uFFFDab") << "a broken byte before the cut stays visible";
}

// The public conversions: UTF-8 both ways whatever the locale, and the ANSI code page.
TEST(AnsiText, PublicConversions) {
  const String text = u"Grüße 日本 \U0001F600";
  EXPECT_EQ(marlix::fromUtf8(marlix::toUtf8(text)), text);
  EXPECT_EQ(marlix::toUtf8(u"é"), "\xC3\xA9");
  EXPECT_EQ(marlix::fromUtf8("a\xFF"), u"a\uFFFD");
  marlix::detail::ScopedAnsiCharset latin1("ISO-8859-1");
  EXPECT_EQ(marlix::toAnsi(u"é日"), "\xE9?");
  EXPECT_EQ(marlix::fromAnsi("\xE9"), u"é");
  EXPECT_EQ(marlix::toUtf8(u"é"), "\xC3\xA9") << "UTF-8 does not follow the code page";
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

// ASCII text is widened and narrowed without iconv where the character set maps ASCII to itself:
// a byte outside ASCII or a NUL anywhere in a block (8 and 16 bytes wide) still takes iconv's way.
// The public narrowAscii refuses a text with a unit beyond ASCII anywhere (one whose low byte is
// ASCII too) and writes nothing then.
TEST(AnsiText, AsciiShortcutGivesWhatIconvGivesAtEveryPosition) {
  AnsiCodec utf8("UTF-8");
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 40u, 254u}) {
    const std::string ascii(length, 'x');
    EXPECT_EQ(utf8.decode(ascii), String(length, u'x')) << length;
    EXPECT_EQ(utf8.encode(String(length, u'x')), ascii) << length;
    std::string narrowed(length, '-');
    EXPECT_TRUE(marlix::narrowAscii(String(length, u'x'), narrowed.data())) << length;
    EXPECT_EQ(narrowed, ascii) << length;
    for (size_t at = 0; at < length; ++at) {
      for (char16_t unit : {char16_t{0x80}, char16_t{0x178}, char16_t{0x141}, char16_t{0xD800}}) {
        String units(length, u'x');
        units[at] = unit;
        std::string untouched(length, '-');
        ASSERT_FALSE(marlix::narrowAscii(units, untouched.data())) << length << " " << at << " " << int(unit);
        ASSERT_EQ(untouched, std::string(length, '-')) << length << " " << at;
        ASSERT_EQ(utf8.encode(units), u8(units.substr(0, at)) + utf8.encode(String(1, unit)) + ascii.substr(at + 1))
            << length << " " << at;
      }
      std::string bytes = ascii;
      bytes[at] = '\xFF';
      String expected(length, u'x');
      expected[at] = u'\uFFFD';
      ASSERT_EQ(utf8.decode(bytes), expected) << length << " " << at;
      bytes[at] = '\0';
      ASSERT_EQ(utf8.decodePrefix(bytes.data(), bytes.size() + 1, static_cast<long long>(length)), String(at, u'x'))
          << length << " " << at;
      expected[at] = u'\0';
      ASSERT_EQ(utf8.decode(bytes), expected) << length << " " << at;  // a NUL is a character when not a prefix
    }
  }
  std::string accented = std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b');
  EXPECT_EQ(utf8.decode(accented), String(20, u'a') + u"é" + String(20, u'b'));
}

// A character set that gives ASCII bytes another meaning (UTF-7 shifts at "+") converts through iconv.
TEST(AnsiText, CharsetWithoutAsciiIdentityAlwaysConvertsThroughIconv) {
  AnsiCodec utf7("UTF-7");
  EXPECT_EQ(utf7.decode("x+AGE-y"), u"xay");
  EXPECT_EQ(utf7.encode(u"a+b"), "a+-b");
}

// UTF-8 (the usual code page) is encoded without iconv; "UTF8" names the same set to iconv.
TEST(AnsiText, Utf8EncodingGivesWhatIconvGives) {
  AnsiCodec direct("UTF-8"), throughIconv("UTF8");
  const char16_t high = 0xD83D, low = 0xDE00;
  const String texts[] = {
      u"",
      u"plain",
      u"é ß ÿ Ā",
      u"接続していません。SELECT 1",
      String(u"x") + high + low + u"y",             // a pair: U+1F600
      String(u"x") + high + u"y",                   // a lone high surrogate
      String(u"x") + low + u"y",                    // a lone low surrogate
      String(u"x") + high,                          // a high surrogate at the end
      String(u"x") + low + high + low + high,       // reversed, then a pair, then alone
      String(1, char16_t(0x7FF)) + char16_t(0x800) + char16_t(0xFFFE) + char16_t(0xFFFF) + char16_t(0xD7FF) +
          char16_t(0xE000),
  };
  for (const String& text : texts) EXPECT_EQ(direct.encode(text), throughIconv.encode(text)) << u8(text);
}
