// Comma-separated values as RFC 4180 writes them: fields in double quotes may hold commas, line
// breaks and doubled quotes; records end in CR LF or LF. What .import reads and .export writes.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlix::host {

struct CsvField {
  std::string text;
  bool quoted = false;  // an empty field in quotes is an empty text; unquoted, it stands for NULL
};

// A record that cannot be read (a quote not closed, text after a closing quote), with the line
// where the record began.
struct CsvError : std::runtime_error {
  CsvError(size_t line, const std::string& what) : std::runtime_error(what), line(line) {}
  size_t line;
};

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // The next record into `fields`; false at the end of the input. Throws CsvError.
  bool next(std::vector<CsvField>& fields);

  // The line (from 1) where the record read last began.
  size_t recordLine() const { return recordLine_; }

 private:
  std::istream& in_;
  size_t line_ = 1;  // the line the reader stands on
  size_t recordLine_ = 0;
};

// A field as a record of the output takes it: in quotes when it holds a comma, a quote, a line
// break or nothing (an empty text, which unquoted would read back as NULL), or when `always`.
std::string csvField(const std::string& text, bool always = false);

}  // namespace marlix::host
