// The automation date (days since 30 December 1899, time of day as the fraction) and its calendar
// form, converted over std::chrono.
#pragma once

#include <optional>

#include "marlix/odbc.h"

namespace marlix {

struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The automation date of a calendar date and time; nothing when it names no real date or time
// (month 0, 31 April, hour 24, a year below 100 or above 9999).
MARLIX_API std::optional<Date> toDate(const DateTime& when);

// The calendar date and time of an automation date, to the nearest second; nothing when it lies
// outside the years 100 to 9999.
MARLIX_API std::optional<DateTime> fromDate(Date date);

// The automation text-to-date conversion for texts "Y/M/D h:m:s" (plain decimal numbers): nothing
// when the text has another shape or names no real date or time.
MARLIX_API std::optional<Date> dateFromText(const String& text);

}  // namespace marlix
