// What a SQL text is by its leading keyword: SetSQL opens a query's rows, ends the transaction for
// COMMIT and ROLLBACK (never sending the text), and runs anything else.
#pragma once

#include <algorithm>
#include <string_view>

namespace marlix::detail {

enum class StatementKind { Query, Commit, Rollback, Other };

inline bool startsWithKeyword(std::u16string_view text, std::u16string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// The kind is read from the leading keyword in any letter case. Leading white space of every kind
// is skipped for this test, so that a query written on a new line is still a query.
inline StatementKind statementKind(std::u16string_view statement) {
  statement.remove_prefix(std::min(statement.size(), statement.find_first_not_of(u" \t\r\n\v\f")));
  if (startsWithKeyword(statement, u"SELECT")) return StatementKind::Query;
  if (startsWithKeyword(statement, u"COMMIT")) return StatementKind::Commit;
  if (startsWithKeyword(statement, u"ROLLBACK")) return StatementKind::Rollback;
  return StatementKind::Other;
}

}  // namespace marlix::detail
