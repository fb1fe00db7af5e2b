// The automation date conversions that column values and the clients rely on.
#include <gtest/gtest.h>

#include "marlix/date.h"

using marlix::Date;
using marlix::DateTime;

// The value counts days from 1899-12-30, and its fraction is the time of day.
TEST(AutomationDate, KnownDatesAndTheirSerialValues) {
  struct Case {
    DateTime when;
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 12, 0, 0}, 1.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the epoch the fraction keeps counting forward
      {{1900, 3, 1, 0, 0, 0}, 61.0},
      {{2024, 3, 5, 7, 8, 9}, 45356.0 + (7 * 3600 + 8 * 60 + 9) / 86400.0},
      {{100, 1, 1, 0, 0, 0}, -657434.0},
      {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399 / 86400.0},
  };
  // Each case is checked both ways: the date gives its value and the value gives back the same
  // date.
  for (const Case& c : cases) {
    std::optional<Date> date = marlix::toDate(c.when);
    ASSERT_TRUE(date) << c.when.year;
    EXPECT_DOUBLE_EQ(date->value, c.value) << c.when.year << "-" << c.when.month << "-" << c.when.day;
    EXPECT_EQ(marlix::fromDate(*date), c.when);
  }
}

TEST(AutomationDate, TextThatNamesNoRealDateOrTimeIsRefused) {
  // Refused: impossible days, months or times, years outside 100 to 9999, "-" separators, a
  // missing time, and extra or trailing spaces.
  for (const char16_t* text : {u"2024/0/5 7:8:9", u"2024/3/0 7:8:9", u"2024/4/31 0:0:0", u"2023/2/29 0:0:0",
                               u"2024/3/5 24:0:0", u"2024/3/5 7:60:0", u"2024/3/5 7:8:60", u"99/1/1 0:0:0",
                               u"10000/1/1 0:0:0", u"0/0/0 0:0:0", u"2024-3-5 7:8:9", u"2024/3/5", u"2024/3/5 7:8:9 ",
                               u"2024/3/5  7:8:9", u"", u"-1/3/5 7:8:9"})
    EXPECT_FALSE(marlix::dateFromText(text)) << std::u16string(text).size();
  // 2024 is a leap year, so 29 February is accepted.
  ASSERT_TRUE(marlix::dateFromText(u"2024/2/29 23:59:58"));
  EXPECT_EQ(marlix::fromDate(*marlix::dateFromText(u"2024/12/31 23:59:58")), (DateTime{2024, 12, 31, 23, 59, 58}));
}

TEST(AutomationDate, FromDateRoundsToTheSecondAndRefusesWhatIsOutOfRange) {
  // 86399.6 seconds rounds up to the next midnight.
  EXPECT_EQ(marlix::fromDate(Date{1.0 + 86399.6 / 86400.0}), (DateTime{1900, 1, 1, 0, 0, 0}));
  // Day -1 plus a forward fraction of nearly a whole day rounds to 1899-12-30.
  EXPECT_EQ(marlix::fromDate(Date{-1.9999999}), (DateTime{1899, 12, 30, 0, 0, 0}));
  // 3e6 lies past 9999-12-31 (2958465), and -700000 lies before year 100 (-657434).
  EXPECT_FALSE(marlix::fromDate(Date{3e6}));
  EXPECT_FALSE(marlix::fromDate(Date{-700000}));
  EXPECT_FALSE(marlix::fromDate(Date{std::numeric_limits<double>::quiet_NaN()}));
}
