// Automation dates over std::chrono: whole days from 30 December 1899, the time of day as the
// fraction. Before that day the value is negative and the fraction still counts forward from
// midnight, its sign following the day's (6 a.m. on 29 December 1899 is -1.25).
#include <chrono>
#include <cmath>

#include "marlix/date.h"

namespace marlix {
namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days(year{1899} / December / 30);
constexpr double kSecondsPerDay = 86400.0;

bool validTime(int hour, int minute, int second) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

}  // namespace

std::optional<Date> toDate(const DateTime& when) {
  if (when.year < 100 || when.year > 9999 || when.month < 1 || when.month > 12 || when.day < 1) return std::nullopt;
  const year_month_day ymd{year{when.year}, month{static_cast<unsigned>(when.month)},
                           day{static_cast<unsigned>(when.day)}};
  if (!ymd.ok() || !validTime(when.hour, when.minute, when.second)) return std::nullopt;
  const double days = static_cast<double>((sys_days(ymd) - kEpoch).count());
  const double fraction = (when.hour * 3600 + when.minute * 60 + when.second) / kSecondsPerDay;
  return Date{days >= 0 ? days + fraction : days - fraction};
}

std::optional<DateTime> fromDate(Date date) {
  if (!std::isfinite(date.value) || std::fabs(date.value) > 3'000'000) return std::nullopt;
  double whole = std::trunc(date.value);
  long long seconds = std::llround(std::fabs(date.value - whole) * kSecondsPerDay);
  if (seconds >= 86400) {  // rounded up into the next day, which is the next whole day either side of 0
    seconds -= 86400;
    whole += 1;
  }
  const year_month_day ymd{kEpoch + days{static_cast<long long>(whole)}};
  DateTime when{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
  if (when.year < 100 || when.year > 9999) return std::nullopt;
  return when;
}

std::optional<Date> dateFromText(const String& text) {
  // Exactly six plain decimal numbers separated by "/", "/", " ", ":", ":".
  static constexpr char16_t separators[] = {u'/', u'/', u' ', u':', u':'};
  int parts[6];
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    long long value = 0;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && digits < 9) {
      value = value * 10 + (text[pos++] - u'0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    parts[i] = static_cast<int>(value);
    if (i < 5) {
      if (pos >= text.size() || text[pos] != separators[i]) return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return toDate({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
}

}  // namespace marlix
