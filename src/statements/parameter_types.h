// How each kind of value goes to the driver as a statement parameter: its C type, the SQL type it
// announces, and the column size and digits with it. SetSQL's single values and the blocks of
// SetSQLRows both bind through these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "marlix/odbc.h"
#include "odbcapi/odbc_api.h"

namespace marlix::detail {

struct ParameterType {
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT digits;
};

inline constexpr ParameterType kNullParameter{SQL_C_CHAR, SQL_VARCHAR, 1, 0};
inline constexpr ParameterType kIntegerParameter{SQL_C_SBIGINT, SQL_BIGINT, 19, 0};
inline constexpr ParameterType kDoubleParameter{SQL_C_DOUBLE, SQL_DOUBLE, 15, 0};
inline constexpr ParameterType kRealParameter{SQL_C_FLOAT, SQL_REAL, 7, 0};
inline constexpr ParameterType kTimestampParameter{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9};
inline constexpr ParameterType kDateParameter{SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0};
inline constexpr ParameterType kTimeParameter{SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0};

// Text (binary false) or binary data of `size` bytes: long values go as the long variant of their
// type, which drivers take without a size limit.
inline ParameterType sizedParameter(bool binary, size_t size) {
  const SQLULEN columnSize = std::max<size_t>(size, 1);
  const bool isLong = columnSize > 4000;
  if (binary) return {SQL_C_BINARY, isLong ? SQLSMALLINT{SQL_LONGVARBINARY} : SQLSMALLINT{SQL_VARBINARY}, columnSize, 0};
  return {SQL_C_CHAR, isLong ? SQLSMALLINT{SQL_LONGVARCHAR} : SQLSMALLINT{SQL_VARCHAR}, columnSize, 0};
}

// A TIME goes in its structure, which holds a time of day in whole seconds; a fraction of a second
// or a duration (below zero, beyond 23 hours) goes as plain text, which the server converts (a
// driver converting it to its time structure on the way would lose both).
inline bool timeGoesAsText(const SqlTime& t) { return t.fraction != 0 || t.negative || t.hour >= 24; }

// The text of such a TIME: [-]h:mm:ss[.fraction], the fraction without trailing zeros.
inline std::string timeText(const SqlTime& t) {
  char text[40];
  int length = std::snprintf(text, sizeof text, "%s%02u:%02u:%02u", t.negative ? "-" : "", unsigned{t.hour},
                             unsigned{t.minute}, unsigned{t.second});
  if (t.fraction != 0) {
    uint32_t fraction = t.fraction % 1000000000;
    int digits = 9;
    while (fraction % 10 == 0) fraction /= 10, --digits;
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%0*u", digits, fraction);
  }
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace marlix::detail
