// The binary interface in this process: the class factory and DllCanUnloadNow, the object's
// interfaces and reference counts, its vtable members, and Invoke with automation DISPPARAMS.
#include <gtest/gtest.h>

#include <vector>

#include "automation/com_object.h"
#include "automation/error_info.h"
#include "automation/variant_bridge.h"
#include "marlix/automation.h"
#include "support/odbc_environment.h"
#include "support/slot_states.h"

using namespace marlix;
using marlix::testing::u16;

namespace {

// A string that frees itself.
struct Bstr {
  explicit Bstr(std::u16string_view text) : value(MarlixSysAllocStringLen(text.data(), uint32_t(text.size()))) {}
  ~Bstr() { MarlixSysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR value;
};

VARIANT text(std::u16string_view value) {
  VARIANT v;
  detail::toVariant(String(value), v);
  return v;
}

VARIANT number(int32_t value) {
  VARIANT v;
  MarlixVariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

MarlixODBC* newObject() {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  MarlixODBC* object = nullptr;
  EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_MarlixODBC, reinterpret_cast<void**>(&object)),
            S_OK);
  factory->lpVtbl->Release(factory);
  return object;
}

ODBC& early(MarlixODBC* object) { return static_cast<detail::ComObject*>(object)->Object; }

// A method's result through the vtable's Invoke, as a Variant; Empty after a failed call.
Variant invokeMethod(MarlixODBC* object, DISPID member, DISPPARAMS& params) {
  VARIANT result;
  MarlixVariantInit(&result);
  const HRESULT hr =
      object->lpVtbl->Invoke(object, member, &IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  EXPECT_EQ(hr, S_OK);
  Variant got;
  detail::fromVariant(result, got);
  MarlixVariantClear(&result);
  return got;
}

// What a VARIANT holding a value reads as, checked to read the same through a reference to the
// value (`value` points at it, `type` its kind).
Variant readHeldAndReferenced(const VARIANT& held, VARTYPE type, void* value) {
  Variant got, referenced;
  EXPECT_EQ(detail::fromVariant(held, got), S_OK);
  VARIANT reference;
  MarlixVariantInit(&reference);
  reference.vt = VT_BYREF | type;
  reference.byref = value;
  EXPECT_EQ(detail::fromVariant(reference, referenced), S_OK);
  EXPECT_EQ(referenced, got) << "through a reference";
  return got;
}

}  // namespace

TEST(ClassFactory, ServesOnlyTheClassAndItsInterfaces) {
  void* out = &out;
  EXPECT_EQ(DllGetClassObject(&IID_MarlixODBC, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, nullptr), E_POINTER);
  out = &out;
  EXPECT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(unknown->lpVtbl->QueryInterface(unknown, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  unknown->lpVtbl->Release(unknown);

  IUnknown outer{};
  out = &out;
  EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, &outer, &IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // One object behind all three interfaces, each QueryInterface adding a reference.
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  factory->lpVtbl->Release(factory);
  void* dispatch = nullptr;
  void* dual = nullptr;
  EXPECT_EQ(object->lpVtbl->QueryInterface(object, &IID_IDispatch, &dispatch), S_OK);
  EXPECT_EQ(object->lpVtbl->QueryInterface(object, &IID_MarlixODBC, &dual), S_OK);
  EXPECT_EQ(dispatch, object);
  EXPECT_EQ(dual, object);
  EXPECT_EQ(object->lpVtbl->AddRef(object), 4u);
  EXPECT_EQ(object->lpVtbl->Release(object), 3u);
  EXPECT_EQ(object->lpVtbl->Release(object), 2u);
  EXPECT_EQ(object->lpVtbl->Release(object), 1u);
  EXPECT_EQ(object->lpVtbl->Release(object), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, CanUnloadOnlyWithoutObjectsFactoriesOrLocks) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  IDispatch* object = nullptr;
  ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  factory->lpVtbl->LockServer(factory, 1);
  factory->lpVtbl->Release(factory);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // object and lock
  object->lpVtbl->Release(object);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // lock

  ASSERT_EQ(DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->lpVtbl->LockServer(factory, 0);
  factory->lpVtbl->LockServer(factory, 0);  // one unlock too many changes nothing
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);    // the factory itself
  factory->lpVtbl->Release(factory);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  MarlixODBC* another = newObject();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  another->lpVtbl->Release(another);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ComObject, VtableMembersReachTheObject) {
  marlix::testing::TempFolder folder;
  MarlixODBC* object = newObject();
  const MarlixODBCVtbl& v = *object->lpVtbl;

  uint32_t count = 9;
  EXPECT_EQ(v.GetTypeInfoCount(object, &count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(v.GetTypeInfo(object, 0, 0, &info), DISP_E_BADINDEX);

  // printdebug through put and get.
  VARIANT path = text(u16((folder / "t.log").string()));
  EXPECT_EQ(v.put_printdebug(object, path), S_OK);
  VARIANT read;
  EXPECT_EQ(v.get_printdebug(object, &read), S_OK);
  EXPECT_EQ(read.vt, VT_BSTR);
  EXPECT_EQ(detail::fromBstr(read.bstrVal), detail::fromBstr(path.bstrVal));
  MarlixVariantClear(&read);
  MarlixVariantClear(&path);
  VARIANT object_value;
  MarlixVariantInit(&object_value);
  object_value.vt = VT_DISPATCH;
  object_value.pdispVal = reinterpret_cast<IDispatch*>(object);
  EXPECT_EQ(v.put_printdebug(object, object_value), DISP_E_TYPEMISMATCH);

  // Statement members on a connection; optional in/out arguments may be left out as null.
  marlix::testing::freshSqliteDatabase();
  Bstr dsn(marlix::testing::kSqliteDsn);
  int16_t status = 9;
  EXPECT_EQ(v.Connect(object, dsn.value, nullptr, nullptr, &status), S_OK);
  EXPECT_EQ(status, 0);
  Bstr sql(u"SELECT 'x' || 'y', 42");
  EXPECT_EQ(v.SetSQL(object, 1, sql.value, &status), S_OK);
  EXPECT_EQ(status, 0);
  VARIANT value;
  EXPECT_EQ(v.GetSQL(object, 1, 1, nullptr, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(detail::fromBstr(value.bstrVal), u"xy");
  MarlixVariantClear(&value);
  int16_t option = 1;
  EXPECT_EQ(v.GetSQL(object, 1, 2, &option, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I2);  // the column's SQL type
  EXPECT_EQ(v.FetSQL(object, 1, &status), S_OK);
  EXPECT_EQ(status, -1);
  int16_t mode = 1;
  EXPECT_EQ(v.SeeSQL(object, 1, &mode, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(detail::fromBstr(value.bstrVal), u"ZadorizadEDAZ");
  MarlixVariantClear(&value);
  EXPECT_EQ(v.Disconnect(object, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);

  // In/out strings come back as new strings; the old ones were freed (the sanitizer build sees
  // leaks and double frees).
  BSTR name = MarlixSysAllocString(u"old");
  BSTR description = nullptr;
  int32_t remaining = 9;
  EXPECT_EQ(v.EnumDSN(object, &name, &description, &remaining), S_OK);
  String early_name, early_description;
  ODBC fresh;  // enumeration keeps its place per object: the same first call on another one
  EXPECT_EQ(remaining, fresh.EnumDSN(early_name, early_description));
  EXPECT_EQ(detail::fromBstr(name), early_name);
  EXPECT_EQ(detail::fromBstr(description), early_description);
  MarlixSysFreeString(name);
  MarlixSysFreeString(description);

  EXPECT_EQ(v.SetSQL(object, 1, sql.value, nullptr), E_POINTER);
  EXPECT_EQ(v.EnumDSN(object, nullptr, &description, &remaining), E_POINTER);
  v.Release(object);
}

TEST(ComObject, InvokeTakesArgumentsInReverseOrderAndNamedOnes) {
  MarlixODBC* object = newObject();
  // A refused login leaves something different in each field of slot 0.
  String user, password;
  early(object).Connect(u"no_such_source", user, password);
  const std::vector<marlix::testing::SlotState> before = marlix::testing::slotStates(early(object));

  for (int16_t mode = 0; mode <= 3; ++mode) {
    const Variant expected = early(object).SeeSQL(0, mode);
    // Positional: the last argument first.
    VARIANT positional[] = {number(mode), number(0)};
    DISPPARAMS params{positional, nullptr, 2, 0};
    EXPECT_EQ(invokeMethod(object, DISPID_ODBC_SEESQL, params), expected) << mode;

    // Named, in either order.
    VARIANT named[] = {number(0), number(mode)};
    DISPID positions[] = {0, 1};
    params = {named, positions, 2, 2};
    EXPECT_EQ(invokeMethod(object, DISPID_ODBC_SEESQL, params), expected) << mode;
  }
  EXPECT_EQ(marlix::testing::slotStates(early(object)), before);

  const struct {
    const char* what;
    std::vector<DISPID> positions;
    HRESULT hr;
    uint32_t argument;  // index in rgvarg; 99 when no argument is to blame
  } refusals[] = {
      {"named twice", {1, 1}, DISP_E_PARAMNOTFOUND, 1},
      {"no such parameter", {2, 0}, DISP_E_PARAMNOTFOUND, 0},
      {"required one left out", {1}, DISP_E_PARAMNOTOPTIONAL, 99},
  };
  for (const auto& r : refusals) {
    VARIANT args[] = {number(3), number(0)};
    DISPPARAMS params{args, const_cast<DISPID*>(r.positions.data()), uint32_t(r.positions.size()),
                      uint32_t(r.positions.size())};
    uint32_t argument = 99;
    EXPECT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_SEESQL, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                     nullptr, &argument),
              r.hr)
        << r.what;
    EXPECT_EQ(argument, r.argument) << r.what;
  }

  // puArgErr counts in rgvarg, where the first argument comes last.
  VARIANT wrong[] = {text(u"SELECT 1"), text(u"one")};
  DISPPARAMS params{wrong, nullptr, 2, 0};
  uint32_t argument = 99;
  EXPECT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_SETSQL, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, &argument),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argument, 1u);
  MarlixVariantClear(&wrong[0]);
  MarlixVariantClear(&wrong[1]);

  VARIANT odd[1];
  MarlixVariantInit(&odd[0]);
  odd[0].vt = 99;
  params = {odd, nullptr, 1, 0};
  EXPECT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_FETSQL, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr),
            DISP_E_BADVARTYPE);
  // The member and the count are checked before any argument.
  VARIANT many[2] = {odd[0], odd[0]};
  params = {many, nullptr, 2, 0};
  EXPECT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_FETSQL, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(object->lpVtbl->Invoke(object, 0x60030001, &IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                   nullptr),
            DISP_E_MEMBERNOTFOUND);
  const IID other = IID_IDispatch;
  EXPECT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_DISCONNECT, &other, 0, DISPATCH_METHOD, &params, nullptr,
                                   nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  object->lpVtbl->Release(object);
}

// Write-back goes through references: into a referenced VARIANT (which takes the declared type)
// or a referenced string; a by-value argument or a reference to another type keeps its value.
TEST(ComObject, InvokeWritesByReferenceArgumentsBack) {
  marlix::testing::freshSqliteDatabase();
  MarlixODBC* object = newObject();
  BSTR user = MarlixSysAllocString(u"someone");
  VARIANT password = number(5);
  VARIANT args[3];
  args[0].vt = VT_BYREF | VT_VARIANT;  // strPassword
  args[0].pvarVal = &password;
  args[1].vt = VT_BYREF | VT_BSTR;  // strUserName
  args[1].pbstrVal = &user;
  args[2] = text(marlix::testing::kSqliteDsn);
  DISPPARAMS params{args, nullptr, 3, 0};
  VARIANT result;
  ASSERT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_CONNECT, &IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                   nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I2);
  EXPECT_EQ(result.iVal, 0);
  EXPECT_EQ(password.vt, VT_BSTR);
  EXPECT_EQ(detail::fromBstr(password.bstrVal), u"5");
  EXPECT_EQ(detail::fromBstr(user), u"someone");
  MarlixVariantClear(&password);
  MarlixSysFreeString(user);
  MarlixVariantClear(&args[2]);

  // intMode by value, and by reference to a Long: neither changes.
  int32_t longMode = 3;
  VARIANT see[2];
  see[0].vt = VT_BYREF | VT_I4;
  see[0].plVal = &longMode;
  see[1] = text(u"0");
  params = {see, nullptr, 2, 0};
  ASSERT_EQ(object->lpVtbl->Invoke(object, DISPID_ODBC_SEESQL, &IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                   nullptr, nullptr),
            S_OK);
  EXPECT_EQ(longMode, 3);
  EXPECT_EQ(see[1].vt, VT_BSTR);
  MarlixVariantClear(&see[1]);
  MarlixVariantClear(&result);
  early(object).Disconnect();
  object->lpVtbl->Release(object);
}

TEST(ComObject, ErrorInfoIsHandedOutOnce) {
  EXCEPINFO info;
  EXPECT_EQ(MarlixGetErrorInfo(&info), S_FALSE);
  detail::setErrorInfo({9, u"ZadorizadEDAZ", u"Subscript out of range", MARLIX_FAILURE_HRESULT(9)});
  ASSERT_EQ(MarlixGetErrorInfo(&info), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(info.scode), 0x800A0009u);
  EXPECT_EQ(detail::fromBstr(info.bstrSource), u"ZadorizadEDAZ");
  EXPECT_EQ(detail::fromBstr(info.bstrDescription), u"Subscript out of range");
  MarlixSysFreeString(info.bstrSource);
  MarlixSysFreeString(info.bstrDescription);
  EXPECT_EQ(MarlixGetErrorInfo(&info), S_FALSE);
}

TEST(AutomationValues, StringsKeepTheirLengthAndVariantsReleaseWhatTheyHold) {
  const char16_t withNul[] = {u'a', 0, u'b'};
  BSTR s = MarlixSysAllocStringLen(withNul, 3);
  EXPECT_EQ(MarlixSysStringLen(s), 3u);
  EXPECT_EQ(detail::fromBstr(s), String(withNul, 3));
  EXPECT_EQ(s[3], 0);
  MarlixSysFreeString(s);
  EXPECT_EQ(MarlixSysStringLen(nullptr), 0u);
  EXPECT_EQ(detail::fromBstr(nullptr), u"");
  BSTR empty = MarlixSysAllocString(u"");
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(MarlixSysStringLen(empty), 0u);
  MarlixSysFreeString(empty);

  MarlixODBC* object = newObject();
  object->lpVtbl->AddRef(object);
  VARIANT holder;
  MarlixVariantInit(&holder);
  holder.vt = VT_DISPATCH;
  holder.pdispVal = reinterpret_cast<IDispatch*>(object);
  EXPECT_EQ(MarlixVariantClear(&holder), S_OK);
  EXPECT_EQ(holder.vt, VT_EMPTY);
  EXPECT_EQ(object->lpVtbl->Release(object), 0u);  // the VARIANT gave its reference back
}

// A Boolean is an Integer -1 or 0: any non-zero VARIANT_BOOL is True, held or referenced. Script
// engines pass True as VT_BOOL; as intMode it selects the status code (-1 is the default mode),
// where a True taken as 1 would select the error source.
TEST(AutomationValues, BooleansAreIntegersMinusOneAndZero) {
  struct Case {
    VARIANT_BOOL value;
    int16_t expected;
  } cases[] = {{-1, -1}, {0, 0}, {1, -1}, {0x7FFF, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    VARIANT v;
    MarlixVariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = c.value;
    VARIANT_BOOL referenced = c.value;
    EXPECT_EQ(readHeldAndReferenced(v, VT_BOOL, &referenced), Variant(c.expected));
  }

  MarlixODBC* object = newObject();
  String user, password;
  early(object).Connect(u"no_such_source", user, password);  // a status code and a source to tell apart
  VARIANT args[2];
  MarlixVariantInit(&args[0]);
  args[0].vt = VT_BOOL;
  args[0].boolVal = -1;  // intMode True
  args[1] = number(0);
  DISPPARAMS params{args, nullptr, 2, 0};
  const Variant got = invokeMethod(object, DISPID_ODBC_SEESQL, params);
  EXPECT_EQ(got, early(object).SeeSQL(0, -1));
  EXPECT_TRUE(std::holds_alternative<int16_t>(got));
  object->lpVtbl->Release(object);
}

// A Decimal is read from the whole VARIANT (its kind in DECIMAL's wReserved) or through a
// reference: 96-bit magnitude Hi32:Lo64 over 10^scale, negative with the sign bit.
TEST(AutomationValues, DecimalsAreReadFromTheWholeVariant) {
  struct Case {
    uint8_t scale, sign;
    uint32_t hi;
    uint64_t lo;
    double expected;
  } cases[] = {
      {1, 0, 0, 20, 2.0},
      {2, 0x80, 0, 12345, -123.45},
      {0, 0, 1, 0, 0x1p64},
      {4, 0x80, 2, 0, -0x1p65 / 1e4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    VARIANT v;
    MarlixVariantInit(&v);
    v.decVal.scale = c.scale;
    v.decVal.sign = c.sign;
    v.decVal.Hi32 = c.hi;
    v.decVal.Lo64 = c.lo;
    v.vt = VT_DECIMAL;
    DECIMAL referenced = v.decVal;
    EXPECT_EQ(readHeldAndReferenced(v, VT_DECIMAL, &referenced), Variant(c.expected));
  }
}

TEST(AutomationObject, CallsByNameAndWritesArgumentsBack) {
  MarlixODBC* created = newObject();
  AutomationObject object(reinterpret_cast<IDispatch*>(created));
  marlix::testing::freshSqliteDatabase();

  std::vector<Variant> connect = {String(marlix::testing::kSqliteDsn), int32_t{12}};
  Variant result;
  ASSERT_EQ(object.invoke(u"CONNECT", DISPATCH_METHOD, connect, &result), S_OK);
  EXPECT_EQ(result, Variant(int16_t{0}));
  EXPECT_EQ(connect[1], Variant(String(u"12")));

  std::vector<Variant> wrong = {String(u"x"), String(u"SELECT 1")};
  uint32_t argument = 99;
  EXPECT_EQ(object.invoke(u"SetSQL", DISPATCH_METHOD, wrong, &result, nullptr, &argument), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argument, 0u);
  EXPECT_EQ(object.invoke(u"Nothing", DISPATCH_METHOD, wrong), DISP_E_UNKNOWNNAME);

  std::vector<Variant> none;
  ASSERT_EQ(object.invoke(u"Disconnect", DISPATCH_METHOD, none, &result), S_OK);
  EXPECT_EQ(result, Variant(Empty{}));

  AutomationObject copy = object;
  object = AutomationObject();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  copy = AutomationObject();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
