/*
 * Moves rows between CSV files and the connection, on the one cursor kTransferCursor. importCsv
 * reads the table's column names and type codes from a query that returns no row, decides whether
 * the first record is a header, builds one INSERT with a marker per column, and feeds the records
 * to SetSQLRows through a callback. It keeps each record's file line so that a row SetSQLRows
 * reports can be traced back to the file. exportCsv runs a table or a query, then writes a header
 * and one CRLF-ended record per ReadRow row. Both report failures on io.err with the cursor's
 * SeeSQL text and return false.
 */
#include "transfer.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <vector>

#include "csv.h"
#include "format.h"
#include "text.h"

namespace marlix::host {
namespace {

// The text of the failure messages below: SeeSQL's answer for the cursor, stripped of its line end
// and converted to the locale's character set.
std::string message(ODBC& db, int32_t cursor) {
  const Variant text = db.SeeSQL(cursor, 3);
  return encode(withoutLineEnd(plain(text)));
}

// Only ASCII A–Z are folded, so "ID" matches "id" but other letters must match exactly; names
// whose decoded lengths differ never match.
bool sameName(const std::string& a, const String& b) {
  const String wide = decode(a);
  if (wide.size() != b.size()) return false;
  for (size_t i = 0; i < wide.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(wide[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class Numeric { No, Integer, Floating };

// Anything but an int16_t type code, or a code not listed, keeps the column's fields as text.
Numeric numericKind(const Variant& sqlType) {
  const auto* type = std::get_if<int16_t>(&sqlType);
  if (type == nullptr) return Numeric::No;
  switch (*type) {
    case -7: case -6: case -5: case 4: case 5: return Numeric::Integer;  // BIT TINYINT BIGINT INTEGER SMALLINT
    case 6: case 7: case 8: return Numeric::Floating;                   // FLOAT REAL DOUBLE
    default: return Numeric::No;
  }
}

// A field as the value its column takes.
Value fieldValue(const CsvField& field, Numeric numeric) {
  // A quoted empty field ("") stays an empty text; only an unquoted empty one is NULL.
  if (field.text.empty() && !field.quoted) return Null{};
  const char* begin = field.text.data();
  const char* end = begin + field.text.size();
  // from_chars must consume the whole field: "12" goes as 12, while "12abc", " 12" or an
  // out-of-range number falls through to text.
  if (numeric == Numeric::Integer) {
    int64_t n = 0;
    auto [at, ec] = std::from_chars(begin, end, n);
    if (ec == std::errc() && at == end) return n;
  } else if (numeric == Numeric::Floating) {
    double d = 0;
    auto [at, ec] = std::from_chars(begin, end, d);
    if (ec == std::errc() && at == end) return d;
  }
  return decode(field.text);
}

// The place (from 1) of the row a SetSQLRows report names: the digits its message begins with.
size_t failedRow(const std::string& text) {
  // from_chars leaves row at 0 when the text does not begin with digits, which the caller treats
  // as no row; "17: ..." gives 17.
  size_t row = 0;
  std::from_chars(text.data(), text.data() + text.size(), row);
  return row;
}

}  // namespace

bool importCsv(ODBC& db, const std::string& file, const std::string& table, bool commit, const TransferOutput& io) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    io.err << file << ": cannot open the file" << std::endl;
    return false;
  }
  // The table's columns, their names and types, from a query that reads no row.
  const int32_t cursor = kTransferCursor;
  // The table name is pasted into the SQL as given; WHERE 1 = 0 yields the columns without reading
  // rows.
  if (db.SetSQL(cursor, decode("SELECT * FROM " + table + " WHERE 1 = 0")) != 0) {
    io.err << table << ": " << message(db, cursor) << std::endl;
    return false;
  }
  const std::vector<String> names = db.ColumnNames(cursor);
  std::vector<Numeric> kinds;
  // GetSQL items count from 1; each answer is read as that column's type code.
  for (size_t i = 1; i <= names.size(); ++i)
    kinds.push_back(numericKind(db.GetSQL(cursor, static_cast<int32_t>(i), 1)));

  CsvReader reader(in);
  std::vector<CsvField> record;
  std::vector<size_t> lines;  // the file's line of each row handed over
  std::vector<size_t> columns;  // the table's column (from 0) of each field
  bool pending = false;  // `record` holds the first row, not yet handed over
  try {
    if (reader.next(record)) {
      // Every field must name a column, and there may be no more fields than columns. With columns
      // id,name, the record "name,id" maps to {1, 0}; "1,bob" matches nothing, so the table's
      // order {0, 1} is used and that record becomes the first row.
      bool header = !record.empty() && record.size() <= names.size();
      std::vector<size_t> named;
      for (const CsvField& field : record) {
        size_t found = names.size();
        for (size_t i = 0; i < names.size() && found == names.size(); ++i)
          if (sameName(field.text, names[i])) found = i;
        header = header && found < names.size();
        named.push_back(found);
      }
      if (header) {
        columns = named;
      } else {
        for (size_t i = 0; i < names.size(); ++i) columns.push_back(i);
        pending = true;
      }
    }
  } catch (const CsvError& e) {
    io.err << file << ":" << e.line << ": " << e.what() << std::endl;
    return false;
  }
  std::string list, markers;
  for (size_t column : columns) {
    list += (list.empty() ? "" : ", ") + encode(names[column]);
    markers += markers.empty() ? "?" : ", ?";
  }
  const String sql = decode("INSERT INTO " + table + " (" + list + ") VALUES (" + markers + ")");

  std::optional<CsvError> readError;
  auto lastProgress = std::chrono::steady_clock::now();
  // The first row comes from `record` when pending; later rows are read here. The error is kept
  // before rethrowing because the throw ends SetSQLRows and the error is reported after it
  // returns. Fields past the mapped columns go as text.
  const ODBC::RowSource next = [&](std::vector<Value>& row) {
    if (!pending) {
      try {
        if (!reader.next(record)) return false;
      } catch (const CsvError& e) {
        readError = e;
        throw;
      }
    }
    pending = false;
    lines.push_back(reader.recordLine());
    row.clear();
    for (size_t i = 0; i < record.size(); ++i)
      row.push_back(fieldValue(record[i], i < columns.size() ? kinds[columns[i]] : Numeric::No));
    // The progress line is checked every 4096 rows and written at most every 250 ms.
    if (io.progress && lines.size() % 4096 == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastProgress > std::chrono::milliseconds(250)) {
        io.err << "\r" << lines.size() << " rows read" << std::flush;
        lastProgress = now;
      }
    }
    return true;
  };
  const int16_t result = db.SetSQLRows(cursor, sql, next);
  // The line is cleared only when enough rows were read for progress to have been written.
  if (io.progress && lines.size() >= 4096) io.err << "\r\033[K" << std::flush;
  if (readError) {
    io.err << file << ":" << readError->line << ": " << readError->what() << "; nothing was committed" << std::endl;
    return false;
  }
  if (result != 0) {
    const std::string why = message(db, cursor);
    const size_t row = failedRow(why);
    // The reported row counts from 1: row 3 is the third record handed over, at lines[2] in the
    // file.
    if (row >= 1 && row <= lines.size())
      io.err << file << ":" << lines[row - 1] << ": " << why << std::endl;
    else
      io.err << file << ": " << why << std::endl;
    return false;
  }
  io.out << lines.size() << (lines.size() == 1 ? " row" : " rows") << " inserted into " << table;
  if (commit) {
    // COMMIT is sent only after every row went in.
    if (db.SetSQL(cursor, u"COMMIT") != 0) {
      io.out << std::endl;
      io.err << "COMMIT: " << message(db, cursor) << std::endl;
      return false;
    }
    io.out << " and committed";
  }
  io.out << std::endl;
  return true;
}

namespace {

// The last two decimal digits: 7 gives "07", 123 gives "23".
std::string two(unsigned n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

// A fraction of a second as its digits after a point, to the microsecond; nothing for none.
std::string fraction(uint32_t billionths) {
  // Less than a microsecond prints nothing: 999 gives "", and 1500000 gives ".001500".
  if (billionths / 1000 == 0) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%06u", billionths / 1000);
  return buffer;
}

std::string csvText(const Value& value) {
  struct Visitor {
    std::string operator()(Null) const { return ""; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buffer[32];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
      return std::string(buffer, end);
    }
    std::string operator()(float v) const {
      char buffer[32];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
      return std::string(buffer, end);
    }
    std::string operator()(const String& v) const { return csvField(encode(v)); }
    std::string operator()(const SqlDate& d) const {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", d.year, d.month, d.day);
      return buffer;
    }
    std::string operator()(const SqlTime& t) const {
      std::string text = (t.negative ? "-" : "") + two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
      // Hours of 100 or more replace the two-digit form: hour 123 with negative gives "-123"
      // followed by ":04:05" taken from "-23:04:05".
      if (t.hour >= 100) text = (t.negative ? "-" : "") + std::to_string(t.hour) + text.substr(t.negative ? 3 : 2);
      return text + fraction(t.fraction);
    }
    std::string operator()(const SqlTimestamp& t) const {
      // The time is built without its fraction so that the fraction is appended only once.
      return (*this)(SqlDate{t.year, t.month, t.day}) + " " + (*this)(SqlTime{t.hour, t.minute, t.second}) +
             fraction(t.fraction);
    }
    std::string operator()(const Bytes& b) const {
      // Each byte becomes two lowercase hex digits: {0x0A, 0xFF} gives "0aff".
      static const char digits[] = "0123456789abcdef";
      std::string text;
      for (uint8_t byte : b) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
      }
      return csvField(text, true);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

bool exportCsv(ODBC& db, const std::string& file, const std::string& source, const TransferOutput& io) {
  // A source containing a space or tab is run as a query; anything else is read from as a table
  // name.
  const bool query = source.find_first_of(" \t") != std::string::npos;
  const int32_t cursor = kTransferCursor;
  if (db.SetSQL(cursor, decode(query ? source : "SELECT * FROM " + source)) != 0) {
    io.err << source << ": " << message(db, cursor) << std::endl;
    return false;
  }
  // The file is opened only after the query succeeds, so a failed query leaves an existing file
  // untouched.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    io.err << file << ": cannot write the file" << std::endl;
    return false;
  }
  std::string line;
  for (const String& name : db.ColumnNames(cursor)) line += (line.empty() ? "" : ",") + csvField(encode(name));
  out << line << "\r\n";
  std::vector<Value> row;
  size_t count = 0;
  while (db.ReadRow(cursor, row)) {
    line.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += ',';
      line += csvText(row[i]);
    }
    out << line << "\r\n";
    ++count;
  }
  // ReadRow stops on the end of the data or on a failure; any status but 100 counts as a failure,
  // and the rows already written stay in the file.
  const Variant status = db.SeeSQL(cursor);
  if (status != Variant(int16_t{100})) {
    io.err << source << ": " << message(db, cursor) << std::endl;
    return false;
  }
  // Closing flushes the file, so a write error may show only here.
  out.close();
  if (!out) {
    io.err << file << ": cannot write the file" << std::endl;
    return false;
  }
  io.out << count << (count == 1 ? " row" : " rows") << " written to " << file << std::endl;
  return true;
}

}  // namespace marlix::host
