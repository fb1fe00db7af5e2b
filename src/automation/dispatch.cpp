// Late binding over one ODBC object: the members of _ODBC by name and DISPID, their parameters,
// and the conversion of VARIANT arguments to the declared types before a member runs.
#include <array>
#include <new>

#include "automation/argument_conversion.h"
#include "automation/escaped_failure.h"
#include "automation/member_table.h"
#include "marlix/automation.h"

namespace marlix {
namespace {

using Type = ParameterType;
using Parameter = ParameterInfo;

// AddDSN has the longest parameter list, seven; every call gets a Values array of this size, with
// unused slots default-constructed.
constexpr size_t kMostParameters = 7;
using Values = std::array<Variant, kMostParameters>;
using Call = Variant (*)(ODBC& object, Values& values);

// These accessors throw std::bad_variant_access on a mismatched slot; Invoke first converts each
// present argument to its declared type, and omitted supplies matching zero values.
String& text(Variant& value) { return std::get<String>(value); }
int32_t lng(const Variant& value) { return std::get<int32_t>(value); }
int16_t integer(const Variant& value) { return std::get<int16_t>(value); }

constexpr Parameter kAddDSN[] = {{u"strDataSourceName", Type::String}, {u"strDescription", Type::String},
                                 {u"strServer", Type::String},         {u"strDatabase", Type::String},
                                 {u"strDriver", Type::String},         {u"strUserID", Type::String},
                                 {u"strPassword", Type::String}};
constexpr Parameter kDelDSN[] = {{u"strDataSourceName", Type::String}, {u"strDriver", Type::String}};
// EnumDSN's two strings are by reference; the trailing parameters of Connect, SeeSQL and GetSQL
// are both by reference and optional.
constexpr Parameter kEnumDSN[] = {{u"strDSNA", Type::String, true}, {u"strDSNB", Type::String, true}};
constexpr Parameter kConnect[] = {{u"strDataSourceName", Type::String},
                                  {u"strUserName", Type::String, true, true},
                                  {u"strPassword", Type::String, true, true}};
constexpr Parameter kSeeSQL[] = {{u"lngCursorNumber", Type::Long}, {u"intMode", Type::Integer, true, true}};
constexpr Parameter kGetSQL[] = {{u"lngCursorNumber", Type::Long},
                                 {u"lngItemPosition", Type::Long},
                                 {u"intOpt", Type::Integer, true, true}};
constexpr Parameter kSetSQL[] = {{u"lngCursorNumber", Type::Long}, {u"strSQLString", Type::String}};
constexpr Parameter kFetSQL[] = {{u"lngCursorNumber", Type::Long}};
// This is the single unnamed parameter of the printdebug put; its empty name is never matched by
// GetIDsOfNames.
constexpr Parameter kPutValue[] = {{u"", Type::Variant}};

// One row per member: its description and the call behind it.
struct Entry {
  MemberInfo member;
  Call call;
};

// Lookups scan the rows in order; the two printdebug rows share a DISPID and differ only in kind.
constexpr Entry kTable[] = {
    {{u"AddDSN", DISPID_ODBC_ADDDSN, DISPATCH_METHOD, kAddDSN, Type::Long,
      u"adds a user data source of a driver: 1 done, 0 refused, -1 while connected"},
     [](ODBC& o, Values& v) -> Variant {
       // v[i] has already been converted to the type of parameter i, so each accessor finds the
       // alternative it expects.
       return o.AddDSN(text(v[0]), text(v[1]), text(v[2]), text(v[3]), text(v[4]), text(v[5]), text(v[6]));
     }},
    {{u"DelDSN", DISPID_ODBC_DELDSN, DISPATCH_METHOD, kDelDSN, Type::Long,
      u"removes a user data source: 1 done, 0 refused, -1 while connected"},
     [](ODBC& o, Values& v) -> Variant { return o.DelDSN(text(v[0]), text(v[1])); }},
    {{u"EnumDSN", DISPID_ODBC_ENUMDSN, DISPATCH_METHOD, kEnumDSN, Type::Long,
      u"next data source name and driver into strDSNA, strDSNB; the entries still to come, -1 on failure"},
     [](ODBC& o, Values& v) -> Variant { return o.EnumDSN(text(v[0]), text(v[1])); }},
    {{u"Connect", DISPID_ODBC_CONNECT, DISPATCH_METHOD, kConnect, Type::Integer,
      u"opens the connection, auto-commit off: 0 connected, -1 to -7 not"},
     [](ODBC& o, Values& v) -> Variant { return o.Connect(text(v[0]), text(v[1]), text(v[2])); }},
    {{u"Disconnect", DISPID_ODBC_DISCONNECT, DISPATCH_METHOD, {}, Type::Variant,
      u"rolls back and closes the connection: Empty when closed"},
     [](ODBC& o, Values&) -> Variant { return o.Disconnect(); }},
    {{u"SeeSQL", DISPID_ODBC_SEESQL, DISPATCH_METHOD, kSeeSQL, Type::Variant,
      u"status of cursor 0-5; intMode 1 source, 2 SQLSTATE, 3 message, 4/5 commit/rollback behaviour"},
     [](ODBC& o, Values& v) -> Variant { return o.SeeSQL(lng(v[0]), integer(v[1])); }},
    {{u"GetSQL", DISPID_ODBC_GETSQL, DISPATCH_METHOD, kGetSQL, Type::Variant,
      u"column of the current row from 1; intOpt 1 its SQL type, 2 its name"},
     [](ODBC& o, Values& v) -> Variant { return o.GetSQL(lng(v[0]), lng(v[1]), integer(v[2])); }},
    {{u"SetSQL", DISPID_ODBC_SETSQL, DISPATCH_METHOD, kSetSQL, Type::Integer,
      u"runs SQL on cursor 1-5 (SELECT opens rows; COMMIT, ROLLBACK): 0 or -1"},
     [](ODBC& o, Values& v) -> Variant { return o.SetSQL(lng(v[0]), text(v[1])); }},
    {{u"FetSQL", DISPID_ODBC_FETSQL, DISPATCH_METHOD, kFetSQL, Type::Integer, u"moves to the next row: 0, or -1 at the end"},
     [](ODBC& o, Values& v) -> Variant { return o.FetSQL(lng(v[0])); }},
    {{u"printdebug", DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYGET, {}, Type::Variant, u"path of the debug log"},
     [](ODBC& o, Values&) -> Variant { return o.printdebug(); }},
    {{u"printdebug", DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYPUT, kPutValue, Type::Variant,
      u"assign a path in an existing folder to switch the debug log on"},
     [](ODBC& o, Values& v) -> Variant {
       o.printdebug(v[0]);
       // A put returns nothing, so Empty fills the result.
       return Empty{};
     }},
};

// The descriptions alone, as members() hands them out; kMembers[i] is kTable[i].member.
constexpr auto kMembers = [] {
  // The array is built at compile time, so members() can hand out a span of it with no allocation.
  std::array<MemberInfo, std::size(kTable)> described{};
  for (size_t i = 0; i < described.size(); ++i) described[i] = kTable[i].member;
  return described;
}();

// Folding covers only 'A' to 'Z', so names compare case-insensitively for ASCII letters alone.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

bool sameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

// An omitted argument arrives as Error DISP_E_PARAMNOTFOUND, which is also how arrange fills gaps.
bool isMissing(const Variant& argument) {
  const Error* error = std::get_if<Error>(&argument);
  return error != nullptr && error->scode == DISP_E_PARAMNOTFOUND;
}

// The value an omitted optional argument stands for.
Variant omitted(Type type) {
  // An optional typed parameter gets a zero value: an empty String, 0 or 0; a Variant parameter
  // gets the missing marker itself.
  switch (type) {
    case Type::String: return String();
    case Type::Long: return int32_t{0};
    case Type::Integer: return int16_t{0};
    case Type::Variant: break;
  }
  return Error{DISP_E_PARAMNOTFOUND};
}

HRESULT convert(const Variant& argument, Type type, Variant& value) {
  // Converts with `to` and stores the result; a failed conversion leaves value alone.
  const auto through = [&]<typename T>(HRESULT (*to)(const Variant&, T&)) {
    T converted{};
    const HRESULT hr = to(argument, converted);
    if (SUCCEEDED(hr)) value = std::move(converted);
    return hr;
  };
  switch (type) {
    case Type::String: return through(detail::toText);
    case Type::Long: return through(detail::toLong);
    case Type::Integer: return through(detail::toInteger);
    // A Variant parameter takes the argument unchanged, missing marker included.
    case Type::Variant: value = argument; break;
  }
  return S_OK;
}

// The member with this DISPID whose kind the flags ask for (printdebug has a get and a put).
const MemberInfo* memberOf(DISPID id, uint16_t flags) {
  // The first row with this DISPID whose kind overlaps flags wins;
  // DISPATCH_METHOD|DISPATCH_PROPERTYGET selects printdebug's get row.
  for (const MemberInfo& m : kMembers)
    if (m.id == id && (m.kind & flags) != 0) return &m;
  return nullptr;
}

}  // namespace

std::span<const MemberInfo> members() { return kMembers; }

const MemberInfo* findMember(std::u16string_view name, uint16_t kinds) {
  // This returns the first member whose kind is among kinds and whose name matches ignoring ASCII
  // case.
  for (const MemberInfo& m : kMembers)
    if ((m.kind & kinds) != 0 && sameName(m.name, name)) return &m;
  return nullptr;
}

std::u16string_view typeName(ParameterType type) {
  switch (type) {
    case Type::String: return u"String";
    case Type::Long: return u"Long";
    case Type::Integer: return u"Integer";
    case Type::Variant: break;
  }
  return u"VARIANT";
}

int detail::parameterCount(DISPID id, uint16_t flags) {
  const MemberInfo* member = memberOf(id, flags);
  return member != nullptr ? static_cast<int>(member->parameters.size()) : -1;
}

// Matching is by name alone, whatever the kind, so printdebug yields its one DISPID; an unknown
// name sets DISPID_UNKNOWN.
HRESULT Dispatcher::GetIDsOfNames(std::u16string_view member, DISPID& id) {
  for (const MemberInfo& m : kMembers) {
    if (sameName(m.name, member)) {
      id = m.id;
      return S_OK;
    }
  }
  id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT Dispatcher::GetIDsOfNames(std::span<const std::u16string_view> names, std::span<DISPID> ids) {
  if (names.empty() || ids.size() < names.size()) return E_INVALIDARG;
  // names[0] names the member; each later name is one of its parameters and is answered with that
  // parameter's position.
  HRESULT hr = GetIDsOfNames(names[0], ids[0]);
  for (size_t n = 1; n < names.size(); ++n) {
    ids[n] = DISPID_UNKNOWN;
    for (const MemberInfo& m : kMembers) {
      // Every row with the member's DISPID is searched, so the parameters of both printdebug rows
      // count.
      if (m.id != ids[0]) continue;
      for (size_t position = 0; position < m.parameters.size(); ++position)
        if (!m.parameters[position].name.empty() && sameName(m.parameters[position].name, names[n]))
          ids[n] = static_cast<DISPID>(position);
    }
    // An unknown parameter name fails the whole call, but the other ids stay filled.
    if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT Dispatcher::Invoke(DISPID id, uint16_t flags, std::span<Variant> arguments, Variant* result,
                           ExceptionInfo* exception, uint32_t* argumentError) {
  const MemberInfo* member = memberOf(id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;

  const std::span<const Parameter> parameters = member->parameters;
  // Only non-optional parameters are required: Connect takes 1 to 3 arguments, and GetSQL 2 to 3.
  size_t required = 0;
  for (const Parameter& p : parameters) required += p.optional ? 0 : 1;
  if (arguments.size() < required || arguments.size() > parameters.size()) return DISP_E_BADPARAMCOUNT;

  try {
    Values values;
    for (size_t i = 0; i < parameters.size(); ++i) {
      const Parameter& p = parameters[i];
      // An argument is absent when its slot lies past those given, or when it is the missing
      // marker for a typed parameter; SeeSQL called with one argument gets intMode 0.
      const bool absent = i >= arguments.size() || (p.type != Type::Variant && isMissing(arguments[i]));
      HRESULT hr = S_OK;
      if (absent)
        hr = p.optional ? (values[i] = omitted(p.type), S_OK) : DISP_E_PARAMNOTOPTIONAL;
      else
        hr = convert(arguments[i], p.type, values[i]);
      if (FAILED(hr)) {
        if (argumentError != nullptr) *argumentError = static_cast<uint32_t>(i);
        return hr;
      }
    }

    Variant returned;
    try {
      // kMembers and kTable share indexes, so the pointer's offset in kMembers selects the row's
      // call.
      returned = kTable[static_cast<size_t>(member - kMembers.data())].call(*object_, values);
    } catch (...) {
      ExceptionInfo info = detail::escapedFailure();
      if (exception != nullptr) *exception = std::move(info);
      return DISP_E_EXCEPTION;
    }

    // Converted values of by-reference parameters replace the caller's arguments; omitted ones
    // stay the marker, so nothing is written back for them.
    for (size_t i = 0; i < arguments.size(); ++i)
      if (parameters[i].byReference && !isMissing(arguments[i])) arguments[i] = std::move(values[i]);
    if (result != nullptr) *result = std::move(returned);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // Any other exception outside the member call becomes E_UNEXPECTED.
    return E_UNEXPECTED;
  }
}

}  // namespace marlix
