// One table of calls, each made early-bound on the C++ class, late-bound through the dispatcher,
// and late-bound through the binary interface's Invoke, against a real SQLite database: the
// results, the arguments after the call and the states of all cursor slots are the same.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "automation/com_object.h"
#include "marlix/automation.h"
#include "support/odbc_environment.h"
#include "support/slot_states.h"

using namespace marlix;
using marlix::testing::kSqliteDsn;
using marlix::testing::SlotState;

namespace {

using Args = std::vector<Variant>;

// A Variant error holding DISP_E_PARAMNOTFOUND, the Automation marker for an omitted optional
// argument; late-bound steps pass it where an argument is left out.
const Variant kMissing = Error{DISP_E_PARAMNOTFOUND};

struct Step {
  std::u16string_view member;  // spelled as a script might, in any letter case
  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT, as Invoke expects.
  uint16_t flags;
  Args arguments;  // the late-bound arguments
  // The same call early-bound; it stores what by-reference parameters hand back into the
  // arguments, in their declared types.
  std::function<Variant(ODBC&, Args&)> early;
};

// What one step leaves on one binding: the HRESULT, which stays S_OK on the early side, the
// returned value, the arguments after the call and every cursor slot's state.
struct Record {
  HRESULT hr = S_OK;
  Variant result;
  Args arguments;
  std::vector<SlotState> slots;
};

// Early calls ODBC's methods directly, Dispatcher goes through GetIDsOfNames and a Dispatcher's
// Invoke, Automation through the IDispatch from the class factory.
enum class Binding { Early, Dispatcher, Automation };

// The steps depend on each other in order: connect, create and fill fruit, read it, then the data
// source members and connection cases. Late-side cursor numbers come in several kinds, and the
// early side shows their meaning: 2.5 and 1.5 both become cursor 2, and String "1" becomes 1.
std::vector<Step> table(const String& logPath) {
  const String dsn = kSqliteDsn;
  const String select = u"SELECT id, name, price FROM fruit ORDER BY id";
  return {
      {u"printdebug", DISPATCH_PROPERTYPUT, {logPath},
       [=](ODBC& o, Args&) -> Variant { o.printdebug(logPath); return Empty{}; }},
      {u"PRINTDEBUG", DISPATCH_PROPERTYGET, {}, [](ODBC& o, Args&) { return o.printdebug(); }},
      // One argument: empty user name and password.
      {u"connect", DISPATCH_METHOD, {dsn}, [=](ODBC& o, Args&) -> Variant { return o.Connect(dsn); }},
      {u"SetSQL", DISPATCH_METHOD, {String(u"1"), String(u"CREATE TABLE fruit (id INTEGER, name VARCHAR(20), price DOUBLE)")},
       [](ODBC& o, Args&) -> Variant {
         return o.SetSQL(1, u"CREATE TABLE fruit (id INTEGER, name VARCHAR(20), price DOUBLE)");
       }},
      {u"setsql", DISPATCH_METHOD, {2.5, String(u"INSERT INTO fruit VALUES (1, 'apple', 1.5)")},
       [](ODBC& o, Args&) -> Variant { return o.SetSQL(2, u"INSERT INTO fruit VALUES (1, 'apple', 1.5)"); }},
      {u"SETSQL", DISPATCH_METHOD, {int16_t{3}, String(u"INSERT INTO fruit VALUES (2, 'pear', 2.25)")},
       [](ODBC& o, Args&) -> Variant { return o.SetSQL(3, u"INSERT INTO fruit VALUES (2, 'pear', 2.25)"); }},
      {u"SetSQL", DISPATCH_METHOD, {int32_t{1}, String(u"COMMIT")},
       [](ODBC& o, Args&) -> Variant { return o.SetSQL(1, u"COMMIT"); }},
      {u"SetSQL", DISPATCH_METHOD, {int32_t{1}, select},
       [=](ODBC& o, Args&) -> Variant { return o.SetSQL(1, select); }},
      {u"GetSQL", DISPATCH_METHOD, {int32_t{1}, int32_t{2}},
       [](ODBC& o, Args&) { return o.GetSQL(1, 2); }},
      {u"getsql", DISPATCH_METHOD, {int32_t{1}, String(u"3"), kMissing},
       [](ODBC& o, Args&) { return o.GetSQL(1, 3); }},
      {u"GetSql", DISPATCH_METHOD, {int32_t{1}, int32_t{3}, int32_t{1}},
       [](ODBC& o, Args& a) { a[2] = int16_t{1}; return o.GetSQL(1, 3, 1); }},
      {u"GetSQL", DISPATCH_METHOD, {int32_t{1}, int32_t{1}, String(u"2")},
       [](ODBC& o, Args& a) { a[2] = int16_t{2}; return o.GetSQL(1, 1, 2); }},
      {u"GetSQL", DISPATCH_METHOD, {int32_t{1}, int32_t{9}},
       [](ODBC& o, Args&) { return o.GetSQL(1, 9); }},
      {u"FetSQL", DISPATCH_METHOD, {int32_t{1}}, [](ODBC& o, Args&) -> Variant { return o.FetSQL(1); }},
      {u"GetSQL", DISPATCH_METHOD, {int32_t{1}, int32_t{2}}, [](ODBC& o, Args&) { return o.GetSQL(1, 2); }},
      {u"fetsql", DISPATCH_METHOD, {1.5}, [](ODBC& o, Args&) -> Variant { return o.FetSQL(2); }},
      {u"FetSQL", DISPATCH_METHOD, {int32_t{1}}, [](ODBC& o, Args&) -> Variant { return o.FetSQL(1); }},
      // Only the cursor number: mode 0.
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{1}}, [](ODBC& o, Args&) { return o.SeeSQL(1); }},
      {u"seesql", DISPATCH_METHOD, {int16_t{1}, String(u"1")},
       [](ODBC& o, Args& a) { a[1] = int16_t{1}; return o.SeeSQL(1, 1); }},
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{0}, int32_t{4}},
       [](ODBC& o, Args& a) { a[1] = int16_t{4}; return o.SeeSQL(0, 4); }},
      {u"SetSQL", DISPATCH_METHOD, {int32_t{7}, String(u"SELECT 1")},
       [](ODBC& o, Args&) -> Variant { return o.SetSQL(7, u"SELECT 1"); }},
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{7}}, [](ODBC& o, Args&) { return o.SeeSQL(7); }},
      {u"SetSQL", DISPATCH_METHOD, {int32_t{4}, String(u"SELECT * FROM missing")},
       [](ODBC& o, Args&) -> Variant { return o.SetSQL(4, u"SELECT * FROM missing"); }},
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{4}, int32_t{2}},
       [](ODBC& o, Args& a) { a[1] = int16_t{2}; return o.SeeSQL(4, 2); }},
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{4}, int32_t{3}},
       [](ODBC& o, Args& a) { a[1] = int16_t{3}; return o.SeeSQL(4, 3); }},
      // While connected the data source members refuse; by-reference arguments still come back.
      {u"EnumDSN", DISPATCH_METHOD, {Empty{}, Empty{}},
       [](ODBC& o, Args& a) -> Variant {
         // While connected EnumDSN refuses, yet the by-reference arguments passed as Empty come
         // back as Strings, so the early side stores name and description over both.
         String name, description;
         const int32_t left = o.EnumDSN(name, description);
         a = {name, description};
         return left;
       }},
      {u"AddDSN", DISPATCH_METHOD,
       {String(u"late_dsn"), String(u"d"), String(u""), String(u"db"), String(u"SQLite3"), String(u""), String(u"")},
       [](ODBC& o, Args&) -> Variant { return o.AddDSN(u"late_dsn", u"d", u"", u"db", u"SQLite3", u"", u""); }},
      {u"DelDSN", DISPATCH_METHOD, {String(u"late_dsn"), String(u"SQLite3")},
       [](ODBC& o, Args&) -> Variant { return o.DelDSN(u"late_dsn", u"SQLite3"); }},
      {u"Disconnect", DISPATCH_METHOD, {}, [](ODBC& o, Args&) { return o.Disconnect(); }},
      {u"enumdsn", DISPATCH_METHOD, {String(u"in"), int32_t{0}},
       [](ODBC& o, Args& a) -> Variant {
         // Starts from the late side's inputs: int32_t 0 arrives as the String "0" because both
         // parameters are Strings.
         String name = u"in", description = u"0";
         const int32_t left = o.EnumDSN(name, description);
         a = {name, description};
         return left;
       }},
      // User name only, then an object already connected, then a refused login.
      {u"Connect", DISPATCH_METHOD, {dsn, String(u"someone")},
       [=](ODBC& o, Args& a) -> Variant {
         // Only the user name is given; it comes back through the by-reference argument and is
         // stored over a[1].
         String user = u"someone";
         const int16_t status = o.Connect(dsn, user);
         a[1] = user;
         return status;
       }},
      {u"CONNECT", DISPATCH_METHOD, {String(u"elsewhere"), int32_t{5}, Empty{}},
       [](ODBC& o, Args& a) -> Variant {
         // The object is already connected here; int32_t 5 reaches the parameter as "5" and the
         // Empty password as an empty String, and both come back as Strings.
         String user = u"5", password;
         const int16_t status = o.Connect(u"elsewhere", user, password);
         a[1] = user;
         a[2] = password;
         return status;
       }},
      {u"Disconnect", DISPATCH_METHOD, {}, [](ODBC& o, Args&) { return o.Disconnect(); }},
      {u"Connect", DISPATCH_METHOD, {String(u"no_such_source"), kMissing, String(u"pw")},
       [](ODBC& o, Args& a) -> Variant {
         // The omitted user name keeps kMissing in a[1], while the password is written back; no
         // data source has this name, so the login is refused.
         String user, password = u"pw";
         const int16_t status = o.Connect(u"no_such_source", user, password);
         a[2] = password;
         return status;
       }},
      {u"SeeSQL", DISPATCH_METHOD, {int32_t{0}, int16_t{2}}, [](ODBC& o, Args&) { return o.SeeSQL(0, 2); }},
      {u"Disconnect", DISPATCH_METHOD, {}, [](ODBC& o, Args&) { return o.Disconnect(); }},
  };
}

// Gets a new instance's IDispatch from the class factory and releases the factory once the
// instance exists; the IDispatch goes to the AutomationObject.
AutomationObject newAutomationObject() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* dispatch = nullptr;
  EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
            S_OK);
  factory->lpVtbl->Release(factory);
  return AutomationObject(dispatch);
}

// Each binding starts from a fresh SQLite database, so the three runs start from the same data.
std::vector<Record> run(Binding binding, const std::vector<Step>& steps) {
  marlix::testing::freshSqliteDatabase();
  ODBC direct;
  // For Automation the ODBC object inside the COM object is reached through the dispatch pointer,
  // so the slot states come from the object the calls change.
  AutomationObject automation = binding == Binding::Automation ? newAutomationObject() : AutomationObject();
  ODBC& object = binding == Binding::Automation
                     ? static_cast<detail::ComObject*>(reinterpret_cast<MarlixODBC*>(automation.get()))->Object
                     : direct;
  // Built for every binding but used only by the Dispatcher case.
  Dispatcher dispatcher(object);

  std::vector<Record> records;
  for (const Step& step : steps) {
    Record record;
    // Arguments are copied into the record first, so by-reference write-backs land in the record
    // and not in the shared step.
    record.arguments = step.arguments;
    switch (binding) {
      case Binding::Early: record.result = step.early(object, record.arguments); break;
      case Binding::Dispatcher: {
        DISPID id = DISPID_UNKNOWN;
        // Names resolve without an object, in whatever letter case the step spells them; a failed
        // lookup keeps its HRESULT and skips Invoke.
        record.hr = Dispatcher::GetIDsOfNames(step.member, id);
        if (SUCCEEDED(record.hr)) record.hr = dispatcher.Invoke(id, step.flags, record.arguments, &record.result);
        break;
      }
      case Binding::Automation:
        record.hr = automation.invoke(step.member, step.flags, record.arguments, &record.result);
        break;
    }
    // Slot states are taken after every step, so a divergence shows at the step that caused it.
    record.slots = marlix::testing::slotStates(object);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

TEST(LateBinding, SameResultsAndSlotStatesAsEarlyBinding) {
  marlix::testing::TempFolder folder;
  // The first step turns tracing on into this log in a temporary folder.
  const std::vector<Step> steps = table(marlix::testing::u16((folder / "trace.log").string()));

  const std::vector<Record> early = run(Binding::Early, steps);
  // The table does what it says on the early-bound side.
  ASSERT_EQ(early[2].result, Variant(int16_t{0}));                  // connected with one argument
  EXPECT_EQ(early[8].result, Variant(String(u"apple")));
  EXPECT_EQ(early[14].result, Variant(String(u"pear")));
  // Step 13 reaches row 2 and step 16 moves past it, so step 17's SeeSQL(1) gives 100.
  EXPECT_EQ(early[17].result, Variant(int16_t{100}));               // after the last row
  EXPECT_EQ(early[30].result, Variant(int16_t{0}));

  for (Binding late : {Binding::Dispatcher, Binding::Automation}) {
    const std::vector<Record> records = run(late, steps);
    ASSERT_EQ(records.size(), early.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      const std::string where = "step " + std::to_string(i) + " (" + marlix::testing::u8(String(steps[i].member)) +
                                (late == Binding::Dispatcher ? ", dispatcher)" : ", Invoke)");
      // Every late call must return S_OK, even the refused login at step 33: failures show in
      // results, as on the early side.
      EXPECT_EQ(records[i].hr, S_OK) << where;
      EXPECT_EQ(records[i].result, early[i].result) << where;
      EXPECT_EQ(records[i].arguments, early[i].arguments) << where;
      EXPECT_EQ(records[i].slots, early[i].slots) << where;
    }
  }
}
