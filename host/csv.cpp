/*
 * Reads CSV records one at a time straight from the stream's buffer, peeking with sgetc and taking
 * characters with sbumpc, and quotes text for writing. The reader's line count carries over from
 * one call to the next, so quoted fields that span lines still leave recordLine and CsvError
 * pointing at the line where a record began.
 */
#include "csv.h"

namespace marlix::host {

bool CsvReader::next(std::vector<CsvField>& fields) {
  fields.clear();
  std::streambuf& in = *in_.rdbuf();
  using Traits = std::char_traits<char>;
  // A line end before the end of input leaves nothing to read, so no empty record follows the last
  // line.
  if (Traits::eq_int_type(in.sgetc(), Traits::eof())) return false;
  recordLine_ = line_;
  CsvField field;
  for (;;) {
    int c = in.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {  // the last record without a line end
      fields.push_back(std::move(field));
      return true;
    }
    // A quote opens a quoted field only as its first character; a quote inside an unquoted field
    // stays text, so a"b reads as a"b.
    if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      for (;;) {  // inside quotes: anything but a quote is text
        c = in.sbumpc();
        if (Traits::eq_int_type(c, Traits::eof()))
          throw CsvError(recordLine_, "a quoted field is not closed before the end of the file");
        if (c == '"') {
          // A doubled quote stands for one: the second is taken here and the first is added below;
          // a single quote closes the field.
          if (in.sgetc() != '"') break;
          in.sbumpc();
        }
        if (c == '\n') ++line_;
        field.text += static_cast<char>(c);
      }
      // Only a comma, a line end or the end of input may follow the closing quote; it is left
      // unread for the outer loop.
      c = in.sgetc();
      if (c != ',' && c != '\n' && c != '\r' && !Traits::eq_int_type(c, Traits::eof()))
        throw CsvError(recordLine_, "text after the closing quote of a field");
      continue;
    }
    if (c == ',') {
      fields.push_back(std::move(field));
      field = CsvField{};
      continue;
    }
    // A CR without an LF after it stays in the field's text.
    if (c == '\r' && in.sgetc() == '\n') continue;  // CR LF ends the record at its LF
    if (c == '\n') {
      ++line_;
      fields.push_back(std::move(field));
      return true;
    }
    field.text += static_cast<char>(c);
  }
}

std::string csvField(const std::string& text, bool always) {
  // An empty text is quoted as "" so that it reads back as an empty text and not as NULL; a"b
  // becomes "a""b".
  if (!always && !text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace marlix::host
