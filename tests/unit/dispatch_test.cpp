// Late binding through the dispatcher: member and parameter names, what Invoke refuses before a
// member runs, omitted and by-reference arguments, the printdebug property, escaped failures.
#include <gtest/gtest.h>

#include <vector>

#include "automation/escaped_failure.h"
#include "odbcapi/runtime_failure.h"
#include "marlix/automation.h"
#include "support/fault_table.h"
#include "support/odbc_environment.h"
#include "support/sessions.h"
#include "support/slot_states.h"

using namespace marlix;
using marlix::testing::u16;

namespace {

// An Error variant holding DISP_E_PARAMNOTFOUND is the Automation convention for an argument the
// caller left out, so the cases below use it wherever an optional or required argument is passed
// as missing.
const Variant kMissing = Error{DISP_E_PARAMNOTFOUND};

}  // namespace

// Lookup by a single name ignores ASCII letter case, so "adddsn" and "AddDSN" give the same
// DISPID, and a name that does not match yields DISP_E_UNKNOWNNAME with the id set to
// DISPID_UNKNOWN.
TEST(Dispatch, MemberNamesInAnyLetterCase) {
  const struct {
    std::u16string_view name;
    DISPID id;
  } cases[] = {
      {u"AddDSN", 0x60030002},     {u"adddsn", 0x60030002}, {u"DELDSN", 0x60030003},    {u"EnumDsn", 0x60030004},
      {u"connect", 0x60030005},    {u"Disconnect", 0x60030006}, {u"SEESQL", 0x60030007}, {u"getsql", 0x60030008},
      {u"SetSql", 0x60030009},     {u"fetSQL", 0x6003000A}, {u"PrintDebug", 0x68030000},
  };
  for (const auto& c : cases) {
    DISPID id = 0;
    EXPECT_EQ(Dispatcher::GetIDsOfNames(c.name, id), S_OK);
    EXPECT_EQ(id, c.id);
  }
  // These names must not match: the trailing space shows names are not trimmed, the full-width
  // letters show only plain ASCII case is folded, and the empty name and undeclared names fall
  // through as unknown.
  for (std::u16string_view unknown : {u"Connect2", u"", u"printdebug ", u"ＳｅｔＳＱＬ", u"Tag"}) {
    DISPID id = 0;
    EXPECT_EQ(Dispatcher::GetIDsOfNames(unknown, id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }
}

// With several names, the first is looked up as a member and the rest as that member's parameters,
// each resolved to its zero-based position; one unknown parameter makes the whole call fail while
// the known ones are still filled in.
TEST(Dispatch, ParameterNamesGiveTheirPositions) {
  const std::u16string_view names[] = {u"getsql", u"INTOPT", u"lngCursorNumber", u"strSQLString"};
  DISPID ids[4] = {};
  EXPECT_EQ(Dispatcher::GetIDsOfNames(names, ids), DISP_E_UNKNOWNNAME);  // strSQLString belongs to SetSQL
  EXPECT_EQ(ids[0], DISPID_ODBC_GETSQL);
  // INTOPT, written in any case, is GetSQL's third parameter and so comes back as 2, while
  // lngCursorNumber is its first and comes back as 0.
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
}

// Every refusal happens before the member runs: no driver manager call, no slot changed, no
// by-reference argument written.
TEST(Dispatch, RefusedCallsNeverReachTheMember) {
  const struct Case {
    const char* what;
    DISPID id;
    uint16_t flags;
    std::vector<Variant> arguments;
    HRESULT hr;
    uint32_t argument;  // index of the refused argument, for the conversion failures
  } cases[] = {
      {"unknown DISPID", 0x60030001, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"method as property", DISPID_ODBC_CONNECT, DISPATCH_PROPERTYGET, {String(u"x")}, DISP_E_MEMBERNOTFOUND, 0},
      {"method put", DISPID_ODBC_CONNECT, DISPATCH_PROPERTYPUT, {String(u"x")}, DISP_E_MEMBERNOTFOUND, 0},
      {"property as method", DISPID_ODBC_PRINTDEBUG, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"property put by reference", DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYPUTREF, {Empty{}},
       DISP_E_MEMBERNOTFOUND, 0},
      {"too few", DISPID_ODBC_CONNECT, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, 0},
      {"too many", DISPID_ODBC_CONNECT, DISPATCH_METHOD, {String(), String(), String(), String()},
       DISP_E_BADPARAMCOUNT, 0},
      {"argument to a member without", DISPID_ODBC_DISCONNECT, DISPATCH_METHOD, {int32_t{1}}, DISP_E_BADPARAMCOUNT, 0},
      {"argument to a property get", DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYGET, {String()},
       DISP_E_BADPARAMCOUNT, 0},
      {"put without value", DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT, 0},
      {"Null name", DISPID_ODBC_CONNECT, DISPATCH_METHOD, {Null{}}, DISP_E_TYPEMISMATCH, 0},
      {"Null password", DISPID_ODBC_CONNECT, DISPATCH_METHOD, {String(u"x"), int32_t{5}, Null{}},
       DISP_E_TYPEMISMATCH, 2},
      {"Error user", DISPID_ODBC_CONNECT, DISPATCH_METHOD, {String(u"x"), Error{0}}, DISP_E_TYPEMISMATCH, 1},
      {"text cursor", DISPID_ODBC_SETSQL, DISPATCH_METHOD, {String(u"one"), String(u"SELECT 1")},
       DISP_E_TYPEMISMATCH, 0},
      {"huge cursor", DISPID_ODBC_FETSQL, DISPATCH_METHOD, {3e9}, DISP_E_OVERFLOW, 0},
      {"mode beyond Integer", DISPID_ODBC_SEESQL, DISPATCH_METHOD, {int16_t{0}, int32_t{40000}}, DISP_E_OVERFLOW, 1},
      {"Null position", DISPID_ODBC_GETSQL, DISPATCH_METHOD, {int32_t{1}, Null{}}, DISP_E_TYPEMISMATCH, 1},
      {"required passed as missing", DISPID_ODBC_SETSQL, DISPATCH_METHOD, {kMissing, String(u"SELECT 1")},
       DISP_E_PARAMNOTOPTIONAL, 0},
      {"by reference, later one refused", DISPID_ODBC_ENUMDSN, DISPATCH_METHOD, {int16_t{3}, Null{}},
       DISP_E_TYPEMISMATCH, 1},
  };
  // A single table is shared by all cases, so the checks after the loop cover every refused call
  // together.
  marlix::testing::FaultTable table;
  for (const Case& c : cases) {
    // Each case gets a new object, so the slot states taken just below are that object's starting
    // states.
    ODBC db;
    table.attach(db);
    const auto before = marlix::testing::slotStates(db);
    // The arguments are copied so that any write-back into the vector by Invoke would show up as a
    // difference from the case's own list.
    std::vector<Variant> arguments = c.arguments;
    // The result starts as a marker value, so any write to it before the refusal fails the check
    // below.
    Variant result = String(u"unset");
    // 99 matches no expected index, so a refusal that forgets to report the argument's position
    // cannot pass by accident.
    uint32_t argument = 99;
    EXPECT_EQ(Dispatcher(db).Invoke(c.id, c.flags, arguments, &result, nullptr, &argument), c.hr) << c.what;
    // The position is only checked for conversion refusals. It counts in the vector's own order,
    // so the Null password, the third of {x, 5, Null}, is reported as 2.
    if (c.hr == DISP_E_TYPEMISMATCH || c.hr == DISP_E_OVERFLOW || c.hr == DISP_E_PARAMNOTOPTIONAL) {
      EXPECT_EQ(argument, c.argument) << c.what;
    }
    EXPECT_EQ(arguments, c.arguments) << c.what;
    EXPECT_EQ(result, Variant(String(u"unset"))) << c.what;
    EXPECT_EQ(marlix::testing::slotStates(db), before) << c.what;
  }
  // Once all cases have run, each driver manager function the fault table counts must show zero
  // calls, which is how the test shows that no refusal reached the ODBC layer.
  for (int fn = 0; fn < static_cast<int>(marlix::testing::Fn::Count); ++fn)
    EXPECT_EQ(table.calls(static_cast<marlix::testing::Fn>(fn)), 0) << "function " << fn;
}

// By-reference parameters come back converted to their declared type; an argument passed as
// missing stays as it was, and by-value arguments are never written.
TEST(Dispatch, ByReferenceArgumentsAreWrittenBack) {
  // Connect below needs a real database behind the SQLite data source, so a fresh one is made
  // first.
  marlix::testing::freshSqliteDatabase();
  ODBC db;
  Dispatcher late(db);
  // The password is omitted and the third argument is an Integer. After the call the missing
  // argument is still missing, but 5 comes back as the text "5", the type declared for that
  // by-reference parameter.
  std::vector<Variant> connect = {String(marlix::testing::kSqliteDsn), kMissing, int32_t{5}};
  Variant result;
  ASSERT_EQ(late.Invoke(DISPID_ODBC_CONNECT, DISPATCH_METHOD, connect, &result), S_OK);
  // Connect reports success as the Integer 0.
  EXPECT_EQ(result, Variant(int16_t{0}));
  EXPECT_EQ(connect, (std::vector<Variant>{String(marlix::testing::kSqliteDsn), kMissing, String(u"5")}));

  // The cursor is given as the text "1", which converts where "one" was refused. Because the
  // argument is still a String afterwards, it went in by value.
  std::vector<Variant> setSql = {String(u"1"), String(u"SELECT 7")};
  ASSERT_EQ(late.Invoke(DISPID_ODBC_SETSQL, DISPATCH_METHOD, setSql, &result), S_OK);
  EXPECT_EQ(setSql[0], Variant(String(u"1")));

  // Only the third argument comes back converted (String "1" becomes Integer 1). The Double and
  // the Byte are left as they were, which shows the first two parameters are by value.
  std::vector<Variant> getSql = {1.0, uint8_t{1}, String(u"1")};
  ASSERT_EQ(late.Invoke(DISPID_ODBC_GETSQL, DISPATCH_METHOD, getSql, &result), S_OK);
  // The late-bound result must equal a direct call with the same converted values.
  EXPECT_EQ(result, db.GetSQL(1, 1, 1));
  EXPECT_EQ(getSql, (std::vector<Variant>{1.0, uint8_t{1}, int16_t{1}}));

  // Enumeration refuses while connected and leaves its outputs alone, but they are still
  // written back in the declared type.
  std::vector<Variant> enumerate = {Empty{}, int32_t{2}};
  // While connected, EnumDSN returns -1 without writing its outputs, yet Empty is still written
  // back as an empty String and 2 as "2".
  ASSERT_EQ(late.Invoke(DISPID_ODBC_ENUMDSN, DISPATCH_METHOD, enumerate, &result), S_OK);
  EXPECT_EQ(result, Variant(int32_t{-1}));
  EXPECT_EQ(enumerate, (std::vector<Variant>{String(), String(u"2")}));
  // The object is disconnected here, inside the test, rather than being left connected at the end.
  db.Disconnect();
}

TEST(Dispatch, PrintdebugGetAndPutTheProperty) {
  marlix::testing::TempFolder folder;
  const String path = u16((folder / "trace.log").string());
  ODBC db;
  Dispatcher late(db);

  // A put takes any value; the property keeps only what it accepts.
  std::vector<Variant> value = {path};
  // The result starts as 1 so the check below shows that a property put leaves Empty in it.
  Variant result = int16_t{1};
  EXPECT_EQ(late.Invoke(DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYPUT, value, &result), S_OK);
  EXPECT_EQ(result, Variant(Empty{}));
  // Null, a number, a missing argument and an empty string are each accepted with S_OK, but the
  // stored path survives them, as the gets below show.
  for (Variant ignored : {Variant(Null{}), Variant(int32_t{5}), kMissing, Variant(String())}) {
    std::vector<Variant> put = {ignored};
    EXPECT_EQ(late.Invoke(DISPID_ODBC_PRINTDEBUG, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(put[0], ignored);  // a put argument goes in by value
  }

  // A script asking for a value sends method and property get together.
  for (uint16_t flags : {DISPATCH_PROPERTYGET, DISPATCH_METHOD | DISPATCH_PROPERTYGET}) {
    std::vector<Variant> none;
    EXPECT_EQ(late.Invoke(DISPID_ODBC_PRINTDEBUG, flags, none, &result), S_OK);
    // The value read back is still the first path, after all four puts that were ignored.
    EXPECT_EQ(result, Variant(path));
  }
  // The trace file holds just its banner, so setting the path writes the banner, and neither the
  // ignored puts nor the gets add anything to the file.
  EXPECT_EQ(marlix::testing::readFile(folder / "trace.log"), marlix::testing::LogFile::kBanner);
}

TEST(Dispatch, EscapedFailureCarriesNumberSourceAndDescription) {
  ExceptionInfo info;
  try {
    // The arguments are, in order, the number, the description and the source, as the checks below
    // confirm.
    throw detail::RuntimeFailure(9, u"Subscript out of range", u"ZadorizadEDAZ:Test");
  } catch (...) {
    // escapedFailure is called inside the handler, while the exception is still being handled, and
    // turns it into the fields checked below.
    info = detail::escapedFailure();
  }
  EXPECT_EQ(info.Number, 9);
  EXPECT_EQ(info.Source, u"ZadorizadEDAZ:Test");
  EXPECT_EQ(info.Description, u"Subscript out of range");
  // The scode carries the number in its low bits over a fixed high part: 9 gives 0x800A0009, and 7
  // below gives 0x800A0007.
  EXPECT_EQ(static_cast<uint32_t>(info.Scode), 0x800A0009u);

  try {
    // An exception that is not a RuntimeFailure still gives an ExceptionInfo. Running out of
    // memory maps to number 7.
    throw std::bad_alloc();
  } catch (...) {
    info = detail::escapedFailure();
  }
  EXPECT_EQ(info.Number, 7);
  EXPECT_EQ(static_cast<uint32_t>(info.Scode), 0x800A0007u);
}
