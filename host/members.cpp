/*
 * Describes every member of the ODBC object in one constant table, where each entry names a
 * member, points at its parameter array, and gives its result type, a one-line summary and whether
 * it is a property. The parameter arrays come first so the table can take spans of them. Their
 * initializers fill name and type, then byReference and optional, which stay false when not given.
 * members() hands out the whole table in its order, and findMember looks names up in it without
 * regard to letter case.
 */
#include "members.h"

#include <strings.h>

#include <string>

namespace marlix::host {
namespace {

constexpr ParameterInfo kAddDSN[] = {{"strDataSourceName", "String"}, {"strDescription", "String"},
                                     {"strServer", "String"},         {"strDatabase", "String"},
                                     {"strDriver", "String"},         {"strUserID", "String"},
                                     {"strPassword", "String"}};
constexpr ParameterInfo kDelDSN[] = {{"strDataSourceName", "String"}, {"strDriver", "String"}};
constexpr ParameterInfo kEnumDSN[] = {{"strDSNA", "String", true}, {"strDSNB", "String", true}};
// strUserName and strPassword are both by reference and optional, so a call may give only the data
// source name.
constexpr ParameterInfo kConnect[] = {{"strDataSourceName", "String"},
                                      {"strUserName", "String", true, true},
                                      {"strPassword", "String", true, true}};
constexpr ParameterInfo kSeeSQL[] = {{"lngCursorNumber", "Long"}, {"intMode", "Integer", true, true}};
constexpr ParameterInfo kGetSQL[] = {
    {"lngCursorNumber", "Long"}, {"lngItemPosition", "Long"}, {"intOpt", "Integer", true, true}};
constexpr ParameterInfo kSetSQL[] = {{"lngCursorNumber", "Long"}, {"strSQLString", "String"}};
constexpr ParameterInfo kFetSQL[] = {{"lngCursorNumber", "Long"}};

constexpr MemberInfo kMembers[] = {
    {"AddDSN", kAddDSN, "Long", "adds a user data source of a driver: 1 done, 0 refused, -1 while connected"},
    {"DelDSN", kDelDSN, "Long", "removes a user data source: 1 done, 0 refused, -1 while connected"},
    {"EnumDSN", kEnumDSN, "Long",
     "next data source name and driver into strDSNA, strDSNB; the entries still to come, -1 on failure"},
    {"Connect", kConnect, "Integer", "opens the connection, auto-commit off: 0 connected, -1 to -7 not"},
    {"Disconnect", {}, "VARIANT", "rolls back and closes the connection: Empty when closed"},
    {"SeeSQL", kSeeSQL, "VARIANT",
     "status of cursor 0-5; intMode 1 source, 2 SQLSTATE, 3 message, 4/5 commit/rollback behaviour"},
    {"GetSQL", kGetSQL, "VARIANT", "column of the current row from 1; intOpt 1 its SQL type, 2 its name"},
    {"SetSQL", kSetSQL, "Integer", "runs SQL on cursor 1-5 (SELECT opens rows; COMMIT, ROLLBACK): 0 or -1"},
    {"FetSQL", kFetSQL, "Integer", "moves to the next row: 0, or -1 at the end"},
    {"printdebug", {}, "VARIANT", "path of the debug log; assign a path to switch the log on", true},
};

}  // namespace

std::span<const MemberInfo> members() { return kMembers; }

// Equal lengths are checked first, so strncasecmp compares whole names and a prefix such as "Get"
// never matches "GetSQL"; the first entry in table order wins.
const MemberInfo* findMember(std::string_view name) {
  for (const MemberInfo& m : kMembers)
    if (m.name.size() == name.size() && strncasecmp(m.name.data(), name.data(), name.size()) == 0) return &m;
  return nullptr;
}

}  // namespace marlix::host
