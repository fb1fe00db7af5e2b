// The values of a block of rows for one prepared statement, held column by column as a driver
// reads parameter arrays bound by column: per parameter one buffer of equal-width elements and one
// array of lengths. A column holds one kind of value in a block (NULLs go with any kind); a row
// that would change a column's kind, or take the block beyond its memory, belongs to the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "marlix/odbc.h"
#include "odbcapi/odbc_api.h"
#include "statements/parameter_types.h"

namespace marlix::detail {

class ParameterBlock {
 public:
  // A block of `columns` parameters holding at most `maxRows` rows, and more than one row only
  // while its buffers stay within `byteBudget` bytes.
  ParameterBlock(size_t columns, size_t maxRows, size_t byteBudget);

  size_t rows() const { return rows_; }
  bool full() const { return rows_ == maxRows_; }

  // Adds a row of one value per column. False when the row belongs to a new block (the block is
  // then unchanged and holds at least one row); an empty block takes any row.
  bool add(const std::vector<Value>& row);

  // Empties the block; its buffers keep their storage.
  void clear();

  // Binds every column to the markers of `statement` (column-wise, as arrays of rows() elements
  // when the statement takes arrays), again only where a column's type, width or buffer changed
  // since the last bind. False when the driver refused a binding (its diagnostics on the statement).
  bool bind(const OdbcApi& api, SQLHSTMT statement);

  // Binds one row of the block alone (for a statement run one row at a time); the next bind()
  // binds the whole block again.
  bool bindRow(const OdbcApi& api, SQLHSTMT statement, size_t row);

 private:
  enum class Kind : uint8_t { None, Integer, Double, Real, Text, Binary, Timestamp, Date, Time };

  struct Column {
    Kind kind = Kind::None;       // of the block's values; None while every value is NULL
    size_t width = 0;             // bytes per element
    std::vector<char> data;       // rows_ elements of `width` bytes
    std::vector<SQLLEN> lengths;  // per element its length, or SQL_NULL_DATA
    std::string scratch;          // the text of the row being added, in the code page
    // What the driver was last given for this column.
    ParameterType boundType{};
    const void* boundData = nullptr;
    const SQLLEN* boundLengths = nullptr;
    size_t boundWidth = 0;
  };

  static Kind kindOf(const Value& value);
  static std::string textOf(const Value& value);
  static size_t fixedWidth(Kind kind);
  static size_t roomFor(size_t length);
  static ParameterType typeOf(const Column& column);
  static void widen(Column& column, size_t width, size_t rows);

  std::vector<Column> columns_;
  size_t rows_ = 0;
  size_t maxRows_;
  size_t byteBudget_;
};

}  // namespace marlix::detail
