/*
 * Parses script lines in two passes. splitStatements cuts a line at ":", ";" and a comment mark,
 * stepping over quoted strings, and parseStatement turns each trimmed piece into a command, a put
 * or a call. A Scanner walks one piece by position, and each of its readers skips blanks before
 * looking. Literals become the narrowest fitting integer, a Double, a decoded string, or Empty,
 * Null, True or False. Any SyntaxError aborts the whole line.
 */
#include "script.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <strings.h>

namespace marlix::host {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The line cut into statements at ":" and ";", and before a comment; strings are kept whole.
std::vector<std::string> splitStatements(const std::string& line) {
  std::vector<std::string> parts(1);
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      parts.back() += c;
      if (c == '"') {
        // A doubled quote stays inside the string: both quotes are copied and the index skips the
        // second, so "a""b" keeps the string open.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          parts.back() += line[++i];
        } else {
          inString = false;
        }
      }
    } else if (c == '"') {
      inString = true;
      parts.back() += c;
    } else if (c == '\'' || c == '#') {
      break;
    } else if (c == ':' || c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (inString) throw SyntaxError("a string is not closed (a quote inside a string is written \"\")");
  return parts;
}

class Scanner {
 public:
  Scanner(const std::string& text, String (*decode)(const std::string&)) : text_(text), decode_(decode) {}

  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }
  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }
  bool take(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char peek() {
    skipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  std::string identifier() {
    skipBlanks();
    const size_t begin = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    // Names start with a letter or underscore; an empty match or a leading digit is rejected, and
    // the message quotes the rest of the text.
    if (pos_ == begin || std::isdigit(static_cast<unsigned char>(text_[begin])))
      throw SyntaxError("a member name is expected at \"" + text_.substr(begin) + "\"");
    return text_.substr(begin, pos_ - begin);
  }

  Variant literal() {
    skipBlanks();
    if (pos_ >= text_.size()) throw SyntaxError("a value is expected");
    const char c = text_[pos_];
    if (c == '"') return string();
    // A sign or a point also starts a number, so -1, +5 and .5 are all read by number().
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') return number();
    if (!std::isalpha(static_cast<unsigned char>(c))) throw SyntaxError("a value is expected at \"" + text_.substr(pos_) + "\"");
    const std::string word = identifier();
    if (strcasecmp(word.c_str(), "Empty") == 0) return Empty{};
    if (strcasecmp(word.c_str(), "Null") == 0) return Null{};
    if (strcasecmp(word.c_str(), "True") == 0) return int16_t{-1};
    if (strcasecmp(word.c_str(), "False") == 0) return int16_t{0};
    throw SyntaxError("\"" + word +
                      "\" is not a value (numbers, \"strings\", Empty, Null, True and False are; there are no variables)");
  }

 private:
  Variant string() {
    std::string bytes;
    // The bytes between the quotes are collected raw, with a doubled quote giving one quote, and
    // are converted through decode_ only at the closing quote.
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          bytes += '"';
          ++pos_;
        } else {
          ++pos_;
          return decode_(bytes);
        }
      } else {
        bytes += text_[pos_];
      }
    }
    throw SyntaxError("a string is not closed");
  }

  Variant number() {
    const size_t begin = pos_;
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    bool decimal = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E') {
        decimal = true;
        ++pos_;
        // A sign right after an exponent letter belongs to the number, so 1e-3 scans as one token.
        if ((c == 'e' || c == 'E') && pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
      } else {
        break;
      }
    }
    std::string token = text_.substr(begin, pos_ - begin);
    // The plus is removed because std::from_chars accepts a leading minus but not a plus.
    if (!token.empty() && token[0] == '+') token.erase(0, 1);
    const char* first = token.data();
    const char* last = first + token.size();
    // Integers take the narrowest type: 30000 is Integer and 40000 is Long, while 3000000000
    // exceeds 32 bits and is parsed again as a Double below, as is anything with a point or an
    // exponent.
    if (!decimal) {
      int64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        if (value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max())
          return static_cast<int16_t>(value);
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
          return static_cast<int32_t>(value);
      }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // A lone sign or point, or text such as 1.2.3 where parsing stops early, ends here as not a
    // number.
    if (ec != std::errc() || end != last) throw SyntaxError("\"" + text_.substr(begin, pos_ - begin) + "\" is not a number");
    return value;
  }

  const std::string& text_;
  String (*decode_)(const std::string&);
  size_t pos_ = 0;
};

Statement parseStatement(const std::string& text, String (*decode)(const std::string&)) {
  Statement statement;
  statement.text = text;
  // parseLine passes only non-empty trimmed text, so text[0] exists; a command's name runs to the
  // first blank, and the trimmed rest is its argument.
  if (text[0] == '.') {
    statement.kind = Statement::Kind::Command;
    size_t end = 1;
    while (end < text.size() && !isBlank(text[end])) ++end;
    statement.name = text.substr(1, end - 1);
    statement.commandArgument = trim(text.substr(end));
    return statement;
  }

  Scanner scan(text, decode);
  scan.take('?');
  statement.name = scan.identifier();
  if (scan.take('=')) {
    statement.kind = Statement::Kind::Put;
    statement.args.emplace_back(scan.literal());
    if (!scan.atEnd()) throw SyntaxError("one value is expected after \"=\"");
    return statement;
  }
  if (scan.atEnd()) return statement;

  const bool parenthesized = scan.take('(');
  const char close = parenthesized ? ')' : '\0';
  if (parenthesized && scan.take(')')) {
    if (!scan.atEnd()) throw SyntaxError("nothing may follow \")\"");
    return statement;
  }
  // A position holds a literal, or it is omitted when the next character is a comma or the closing
  // mark, so "SeeSQL 1, , 3" gives 1, nothing and 3. Without parentheses the closing mark is '\0',
  // which peek returns at the end, so "SeeSQL 1," adds an omitted second argument.
  for (;;) {
    const char next = scan.peek();
    if (next == ',' || next == close) {
      statement.args.emplace_back();  // omitted
    } else {
      statement.args.emplace_back(scan.literal());
    }
    if (scan.take(',')) continue;
    if (parenthesized) {
      if (!scan.take(')')) throw SyntaxError("\",\" or \")\" is expected");
    }
    if (!scan.atEnd()) throw SyntaxError("\",\" is expected between arguments");
    return statement;
  }
}

}  // namespace

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<Statement> parseLine(const std::string& line, String (*decode)(const std::string&)) {
  std::vector<Statement> statements;
  for (const std::string& part : splitStatements(line)) {
    const std::string text = trim(part);
    if (!text.empty()) statements.push_back(parseStatement(text, decode));
  }
  return statements;
}

}  // namespace marlix::host
