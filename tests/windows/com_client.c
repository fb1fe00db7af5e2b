/* A Windows client of the component in C, as a compiled program uses an automation server: the
 * class by ProgID through COM (CoCreateInstance), the type information of its IDispatch, calls
 * through IDispatch::Invoke with arguments by reference as scripts pass them, and calls through
 * the vtable of _ODBC; then the DLL's four exports loaded directly. Needs the DLL registered and
 * the SQLite data source "marlix_wine"; the argument is the DLL's path. Exits with the number of
 * failed checks. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "marlix/com.h"

/* Each CHECK that fails adds one here, and main returns the total as the exit status, so zero
   means every check passed. */
static int failures = 0;

/* A failed check prints its file, line and condition and lets the run go on. The do-while(0) makes
   the macro act as one statement, even after an unbraced if. */
#define CHECK(condition)                                                               \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);    \
      ++failures;                                                                      \
    }                                                                                  \
  } while (0)

/* A late-bound call by name; the arguments in call order (Invoke takes them reversed). */
static HRESULT invoke(IDispatch* dispatch, const wchar_t* name, WORD flags, VARIANT* arguments, UINT count,
                      VARIANT* result, EXCEPINFO* failure) {
  /* The name is looked up on every call. The call at 369 passes "connect" in lower case, so it
     depends on the object matching names without regard to case. */
  LPOLESTR names[1] = {(LPOLESTR)name};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  /* This holds at most eight arguments, and the callers here pass at most three. The copy is
     shallow, so the caller's array still owns the BSTRs. For example, SetSQL(1, text) becomes
     rgvarg[0] = text and rgvarg[1] = 1. */
  VARIANT reversed[8];
  for (UINT i = 0; i < count; ++i) reversed[count - 1 - i] = arguments[i];
  /* Automation has a property put name its value argument DISPID_PROPERTYPUT. putId lives on the
     stack until Invoke returns. */
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed, NULL, count, 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  /* Invoke stores the position of a rejected argument here; nothing reads it. */
  UINT argError = 0;
  return dispatch->lpVtbl->Invoke(dispatch, id, &IID_NULL, 0, flags, &params, result, failure, &argError);
}

/* A VT_BYREF | VT_VARIANT wrapper points at the caller's VARIANT, as a script passes a variable.
   The callee may replace the target, which stays the caller's to clear. The wrapper itself owns
   nothing. */
static VARIANT byReference(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

/* The BSTR is newly allocated, and the caller frees it with VariantClear. */
static VARIANT text(const wchar_t* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(value);
  return v;
}

static VARIANT longValue(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

static void typeInformation(IDispatch* dispatch) {
  UINT count = 0;
  /* The object reports exactly one type info. */
  CHECK(dispatch->lpVtbl->GetTypeInfoCount(dispatch, &count) == S_OK && count == 1);
  ITypeInfo* info = NULL;
  CHECK(dispatch->lpVtbl->GetTypeInfo(dispatch, 0, 0, &info) == S_OK && info != NULL);
  if (info == NULL) return;
  BSTR name = NULL;
  CHECK(info->lpVtbl->GetDocumentation(info, MEMBERID_NIL, &name, NULL, NULL, NULL) == S_OK);
  CHECK(name != NULL && wcscmp(name, L"_ODBC") == 0);
  SysFreeString(name);
  TYPEATTR* attributes = NULL;
  CHECK(info->lpVtbl->GetTypeAttr(info, &attributes) == S_OK);
  if (attributes != NULL) {
    CHECK(IsEqualGUID(&attributes->guid, &IID_MarlixODBC));
    CHECK(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    CHECK(attributes->wTypeFlags & TYPEFLAG_FHIDDEN);
    CHECK(attributes->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE);
    info->lpVtbl->ReleaseTypeAttr(info, attributes);
  }
  /* The members and their DISPIDs as the type library names them. */
  static const struct {
    const wchar_t* name;
    MEMBERID id;
  } members[] = {{L"AddDSN", DISPID_ODBC_ADDDSN},   {L"DelDSN", DISPID_ODBC_DELDSN},     {L"EnumDSN", DISPID_ODBC_ENUMDSN},
                 {L"Connect", DISPID_ODBC_CONNECT}, {L"Disconnect", DISPID_ODBC_DISCONNECT}, {L"SeeSQL", DISPID_ODBC_SEESQL},
                 {L"GetSQL", DISPID_ODBC_GETSQL},   {L"SetSQL", DISPID_ODBC_SETSQL},     {L"FetSQL", DISPID_ODBC_FETSQL},
                 {L"printdebug", DISPID_ODBC_PRINTDEBUG}};
  /* Each name is resolved through the type info and through the object's own GetIDsOfNames. Both
     lookups must give the table's DISPID. */
  for (size_t i = 0; i < sizeof members / sizeof members[0]; ++i) {
    LPOLESTR names[1] = {(LPOLESTR)members[i].name};
    MEMBERID id = MEMBERID_NIL;
    CHECK(info->lpVtbl->GetIDsOfNames(info, names, 1, &id) == S_OK && id == members[i].id);
    DISPID fromObject = DISPID_UNKNOWN;
    CHECK(dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, names, 1, 0, &fromObject) == S_OK &&
          fromObject == members[i].id);
  }
  info->lpVtbl->Release(info);
}

static void lateBound(IDispatch* dispatch) {
  EXCEPINFO failure;
  memset(&failure, 0, sizeof failure);
  VARIANT result;
  VariantInit(&result);

  /* Connect with the user and password as a script's variables: they come back filled. */
  VARIANT user = text(L""), password = text(L"");
  /* The user and password start as empty BSTRs. The check at 371 expects them still to be strings
     after the call. */
  VARIANT connect[3] = {text(L"marlix_wine"), byReference(&user), byReference(&password)};
  /* Both flags are set, as callers that want a method's result pass them. */
  CHECK(invoke(dispatch, L"connect", DISPATCH_METHOD | DISPATCH_PROPERTYGET, connect, 3, &result, &failure) == S_OK);
  CHECK(result.vt == VT_I2 && result.iVal == 0);
  CHECK(user.vt == VT_BSTR && password.vt == VT_BSTR);
  /* Only connect[0] owns a string. The two by-reference wrappers own nothing, so clearing user and
     password frees whatever the call stored in them. */
  VariantClear(&connect[0]);
  VariantClear(&user);
  VariantClear(&password);

  /* The result is a VT_I2 status, which holds nothing to free, so it is reused without clearing. */
  VARIANT setSql[2] = {longValue(1), text(L"CREATE TABLE IF NOT EXISTS c_client (id INTEGER, name VARCHAR(10))")};
  CHECK(invoke(dispatch, L"SetSQL", DISPATCH_METHOD, setSql, 2, &result, &failure) == S_OK);
  CHECK(result.vt == VT_I2 && result.iVal == 0);
  VariantClear(&setSql[1]);
  VARIANT insert[2] = {longValue(1), text(L"INSERT INTO c_client VALUES (7, 'seven')")};
  CHECK(invoke(dispatch, L"SetSQL", DISPATCH_METHOD, insert, 2, &result, &failure) == S_OK);
  VariantClear(&insert[1]);

  /* A text where a Long belongs: the type mismatch, before the member runs. */
  VARIANT wrong[2] = {text(L"one"), text(L"SELECT 1")};
  /* The first argument is text where a Long belongs, so Invoke fails with DISP_E_TYPEMISMATCH. */
  CHECK(invoke(dispatch, L"SetSQL", DISPATCH_METHOD, wrong, 2, &result, &failure) == DISP_E_TYPEMISMATCH);
  VariantClear(&wrong[0]);
  VariantClear(&wrong[1]);

  /* printdebug: a property put and get. */
  VARIANT path = text(L"Q:\\no such folder\\log.txt");
  /* The folder does not exist. The put still returns S_OK, but the get at 394 reads back an empty
     string, so the path was not kept. */
  CHECK(invoke(dispatch, L"printdebug", DISPATCH_PROPERTYPUT, &path, 1, NULL, &failure) == S_OK);
  VariantClear(&path);
  CHECK(invoke(dispatch, L"printdebug", DISPATCH_PROPERTYGET, NULL, 0, &result, &failure) == S_OK);
  CHECK(result.vt == VT_BSTR && SysStringLen(result.bstrVal) == 0);
  VariantClear(&result);
}

/* This relies on lateBound having created c_client and inserted its single row (7, 'seven') on the
   same connection, so it must run after lateBound. */
static void earlyBound(MarlixODBC* odbc) {
  short status = -99;
  BSTR sql = SysAllocString(L"SELECT id, name FROM c_client");
  CHECK(odbc->lpVtbl->SetSQL(odbc, 2, sql, &status) == S_OK && status == 0);
  SysFreeString(sql);
  VARIANT value;
  VariantInit(&value);
  /* A NULL pointer for an optional short means the argument is omitted. */
  CHECK(odbc->lpVtbl->GetSQL(odbc, 2, 1, NULL, &value) == S_OK);  /* intOpt omitted */
  CHECK(value.vt == VT_I4 && value.lVal == 7);
  VariantClear(&value);
  CHECK(odbc->lpVtbl->GetSQL(odbc, 2, 2, NULL, &value) == S_OK);
  CHECK(value.vt == VT_BSTR && wcscmp(value.bstrVal, L"seven") == 0);
  VariantClear(&value);
  short option = 2;
  /* Option 2 returns the column's name instead of its value. */
  CHECK(odbc->lpVtbl->GetSQL(odbc, 2, 2, &option, &value) == S_OK);
  CHECK(value.vt == VT_BSTR && wcscmp(value.bstrVal, L"name") == 0);
  VariantClear(&value);
  /* After the only row, FetSQL gives -1 and SeeSQL gives 100, ODBC's SQL_NO_DATA. */
  CHECK(odbc->lpVtbl->FetSQL(odbc, 2, &status) == S_OK && status == -1);
  CHECK(odbc->lpVtbl->SeeSQL(odbc, 2, NULL, &value) == S_OK);  /* intMode omitted */
  CHECK(value.vt == VT_I2 && value.iVal == 100);
  VariantClear(&value);

  /* A failing statement: its SQLSTATE through SeeSQL mode 2. */
  sql = SysAllocString(L"SELECT * FROM no_such_table");
  /* This statement runs on cursor 3, so cursor 2's state is left as it was. */
  CHECK(odbc->lpVtbl->SetSQL(odbc, 3, sql, &status) == S_OK && status == -1);
  SysFreeString(sql);
  short mode = 2;
  CHECK(odbc->lpVtbl->SeeSQL(odbc, 3, &mode, &value) == S_OK);
  CHECK(value.vt == VT_BSTR && wcscmp(value.bstrVal, L"HY000") == 0);
  VariantClear(&value);

  /* EnumDSN's outputs replace the strings passed in. */
  BSTR name = SysAllocString(L"old"), driver = NULL;
  int32_t left = -99;
  /* Disconnect returns VT_EMPTY, which holds nothing to clear. */
  CHECK(odbc->lpVtbl->Disconnect(odbc, &value) == S_OK && value.vt == VT_EMPTY);
  /* name enters holding "old" and driver enters as NULL. The checks that follow require both to
     come back as other, non-empty strings. */
  CHECK(odbc->lpVtbl->EnumDSN(odbc, &name, &driver, &left) == S_OK && left >= 0);
  CHECK(name != NULL && SysStringLen(name) > 0 && wcscmp(name, L"old") != 0);
  CHECK(driver != NULL && SysStringLen(driver) > 0);
  SysFreeString(name);
  SysFreeString(driver);
}

/* The four exports, by name, on the DLL loaded directly. */
static void exports(const char* dllPath) {
  HMODULE dll = LoadLibraryA(dllPath);
  CHECK(dll != NULL);
  if (dll == NULL) return;
  typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
  typedef HRESULT(STDAPICALLTYPE * NoArguments)(void);
  GetClassObject getClassObject = (GetClassObject)(void*)GetProcAddress(dll, "DllGetClassObject");
  NoArguments canUnloadNow = (NoArguments)(void*)GetProcAddress(dll, "DllCanUnloadNow");
  CHECK(getClassObject != NULL && canUnloadNow != NULL);
  CHECK(GetProcAddress(dll, "DllRegisterServer") != NULL && GetProcAddress(dll, "DllUnregisterServer") != NULL);
  if (getClassObject != NULL && canUnloadNow != NULL) {
    void* factory = NULL;
    /* IID_IDispatch is passed as the class ID, a class the DLL does not serve. */
    CHECK(getClassObject(&IID_IDispatch, &IID_IClassFactory, &factory) == CLASS_E_CLASSNOTAVAILABLE);
    CHECK(getClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, &factory) == S_OK && factory != NULL);
    /* While the factory is held, the DLL refuses to unload. Releasing it is what turns the answer
       to S_OK, because main released its objects before calling exports. */
    CHECK(canUnloadNow() == S_FALSE);
    if (factory != NULL) ((IClassFactory*)factory)->lpVtbl->Release((IClassFactory*)factory);
    CHECK(canUnloadNow() == S_OK);
  }
  FreeLibrary(dll);
}

int main(int argc, char** argv) {
  /* A wrong argument count exits with 100 before COM is started. */
  if (argc != 2) {
    fprintf(stderr, "usage: com_client DLL\n");
    return 100;
  }
  /* The apartment must be initialised before any COM call below. */
  CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
  CLSID clsid;
  /* The ProgID must resolve to exactly the CLSID from the header. */
  CHECK(CLSIDFromProgID(L"Marlix.ODBC", &clsid) == S_OK && IsEqualGUID(&clsid, &CLSID_MarlixODBC));
  IDispatch* dispatch = NULL;
  CHECK(CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void**)&dispatch) == S_OK);
  if (dispatch != NULL) {
    typeInformation(dispatch);
    lateBound(dispatch);
    /* Failed calls of _ODBC leave error information (SetErrorInfo), and the object says so. */
    ISupportErrorInfo* support = NULL;
    CHECK(dispatch->lpVtbl->QueryInterface(dispatch, &IID_ISupportErrorInfo, (void**)&support) == S_OK);
    if (support != NULL) {
      CHECK(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_MarlixODBC) == S_OK);
      /* Error information is claimed for _ODBC but not for an interface the object does not
         implement. */
      CHECK(support->lpVtbl->InterfaceSupportsErrorInfo(support, &IID_IClassFactory) == S_FALSE);
      IDispatch* back = NULL;
      /* QueryInterface back to IDispatch must return the very pointer obtained at 472, keeping
         COM's identity rule. */
      CHECK(support->lpVtbl->QueryInterface(support, &IID_IDispatch, (void**)&back) == S_OK && back == dispatch);
      if (back != NULL) back->lpVtbl->Release(back);
      support->lpVtbl->Release(support);
    }
    MarlixODBC* odbc = NULL;
    CHECK(dispatch->lpVtbl->QueryInterface(dispatch, &IID_MarlixODBC, (void**)&odbc) == S_OK);
    if (odbc != NULL) {
      earlyBound(odbc);
      odbc->lpVtbl->Release(odbc);
    }
    dispatch->lpVtbl->Release(dispatch);
  }
  /* exports runs after every object is released, so DllCanUnloadNow counts only its own factory. */
  exports(argv[1]);
  CoUninitialize();
  /* The printed count matches the exit status returned on the next line. */
  printf("%d failed\n", failures);
  return failures;
}
