#include "values/column_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/guid_text.h"
#include "marlix/date.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {
namespace {

static_assert(sizeof(SQLGUID) == 16, "SQLGUID must be the 16 bytes the driver writes");

// A fixed-size value read into a zeroed buffer: a NULL or a failed read leaves 0.
template <typename T>
T readFixed(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT cType, SQLLEN& indicator) {
  T value{};
  api.SQLGetData(statement, number, cType, &value, sizeof value, &indicator);
  return value;
}

// An integer in the kind its column promises (Byte for TINYINT, Long for SMALLINT and INTEGER) when
// it fits, else in the nearest kind that holds it: Integer, Long, then the decimal text as BIGINT
// comes. The value is read 64 bits wide, since a driver may hold more than the column's type says
// and would wrap it into a narrower C type without a warning.
Variant integerValue(int64_t value, bool tinyint) {
  if (tinyint && value >= 0 && value <= UINT8_MAX) return static_cast<uint8_t>(value);
  if (tinyint && value >= INT16_MIN && value <= INT16_MAX) return static_cast<int16_t>(value);
  if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  return widenAscii(std::to_string(value));
}

Variant readText(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column) {
  // 256 bytes, announced as 255: at most 254 bytes of text in front of the driver's zero.
  char buffer[256] = {};
  SQLLEN length = 0;
  api.SQLGetData(statement, number, SQL_C_CHAR, buffer, 255, &length);
  column.ValueLength = length > 0 ? static_cast<int32_t>(std::min<SQLLEN>(length, INT32_MAX)) : -1;
  return ansi().decodePrefix(buffer, 255, length);
}

Variant readTimestamp(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT cType) {
  SQLLEN indicator = 0;
  const auto ts = readFixed<TIMESTAMP_STRUCT>(api, statement, number, cType, indicator);
  if (indicator == SQL_NULL_DATA) return Empty{};
  // Through the automation text-to-date conversion; the fraction of a second is dropped. A text
  // that names no real date (month 0, hour 24, the zero dates some servers store) gives Empty for
  // this column alone.
  const std::string text = std::to_string(ts.year) + "/" + std::to_string(ts.month) + "/" + std::to_string(ts.day) +
                           " " + std::to_string(ts.hour) + ":" + std::to_string(ts.minute) + ":" +
                           std::to_string(ts.second);
  if (std::optional<Date> date = dateFromText(widenAscii(text))) return *date;
  return Empty{};
}

}  // namespace

void readColumn(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column) {
  SQLLEN indicator = 0;
  switch (column.DataType) {
    case SQL_FLOAT:  // double precision in ODBC, whatever its name suggests
    case SQL_DOUBLE:
      column.Value = readFixed<double>(api, statement, number, SQL_C_DOUBLE, indicator);
      break;
    case SQL_REAL:
      column.Value = readFixed<float>(api, statement, number, SQL_C_FLOAT, indicator);
      break;
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
      column.Value = integerValue(readFixed<int64_t>(api, statement, number, SQL_C_SBIGINT, indicator),
                                  column.DataType == SQL_TINYINT);
      break;
    case SQL_BIT:
      column.Value = readFixed<uint8_t>(api, statement, number, SQL_C_BIT, indicator);
      break;
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_BIGINT:
      column.Value = readText(api, statement, number, column);
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      column.Value = readTimestamp(api, statement, number, column.DataType == SQL_TIMESTAMP ? SQL_C_TIMESTAMP
                                                                                            : SQL_C_TYPE_TIMESTAMP);
      break;
    case SQL_GUID: {
      const auto guid = readFixed<SQLGUID>(api, statement, number, SQL_C_GUID, indicator);
      column.Value = indicator == SQL_NULL_DATA ? Variant(Empty{}) : Variant(widenAscii(guidText(guid)));
      break;
    }
    default: {
      // Dates, times, wide text and binary data are not handed out; the column is still visited
      // once so that every column of the row costs one call.
      char nothing = 0;
      api.SQLGetData(statement, number, SQL_C_BINARY, &nothing, 0, &indicator);
      column.Value = Empty{};
      break;
    }
  }
}

}  // namespace marlix::detail
