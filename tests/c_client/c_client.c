/* A client of the component written in C: it loads the library at run time, creates an object
 * through the class factory and by programmatic identifier, calls members through the vtable and
 * through Invoke, releases everything, and checks the registration and the version record.
 * Runs on a private ODBC configuration and configuration folder of its own. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "marlix/com.h"

/* Counts failed checks; CHECK never stops the run, so every check is tried and the total decides
   the exit status at the end. */
static int failures = 0;

/* The do-while(0) wrapper makes the macro one statement, which matters where CHECK sits unbraced
   under an if/else in the loop below. */
#define CHECK(condition)                                                 \
  do {                                                                   \
    if (!(condition)) {                                                  \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The library's exports, looked up by name. */
static struct {
  /* Function pointers filled by resolve in main before any other call; the string and variant
     helpers are the library's own, so strings it hands out are freed by the same code. */
  HRESULT (*DllGetClassObject)(const CLSID*, const IID*, void**);
  HRESULT (*DllCanUnloadNow)(void);
  HRESULT (*DllRegisterServer)(void);
  HRESULT (*DllUnregisterServer)(void);
  BSTR (*SysAllocString)(const OLECHAR*);
  void (*SysFreeString)(BSTR);
  uint32_t (*SysStringLen)(BSTR);
  HRESULT (*VariantClear)(VARIANT*);
  HRESULT (*CreateObject)(const char*, const IID*, void**);
  const MarlixVersionInfo* (*GetVersionInfo)(void);
} lib;

/* Exits on a missing export, so no later call ever goes through a null pointer. */
static void* resolve(void* handle, const char* name) {
  void* entry = dlsym(handle, name);
  if (entry == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    exit(1);
  }
  return entry;
}

static void writeText(const char* path, const char* text) {
  FILE* file = fopen(path, "w");
  if (file == NULL) {
    perror(path);
    exit(1);
  }
  fputs(text, file);
  fclose(file);
}

/* A string equals a UTF-16 literal. */
static int sameText(BSTR text, const char16_t* expected) {
  /* Counts code units up to the terminating zero, e.g. u"seven" gives 5, so lengths are compared
     first and then 10 bytes. */
  uint32_t length = 0;
  while (expected[length] != 0) ++length;
  return lib.SysStringLen(text) == length && memcmp(text, expected, length * sizeof(OLECHAR)) == 0;
}

/* Invoke with arguments in call order (at most three), result into *result. */
static HRESULT invoke(IDispatch* object, const char16_t* name, uint16_t flags, VARIANT* args, uint32_t count,
                      VARIANT* result) {
  OLECHAR* names[1] = {(OLECHAR*)name};
  DISPID id = 0;
  /* The calls below spell names as setsql, GETSQL and SetSQL, so this lookup is expected to ignore
     case; an unknown name returns its failure before Invoke. */
  HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  VARIANT reversed[3];
  /* Invoke takes arguments last first: with count 2, args[0] goes to reversed[1] and args[1] to
     reversed[0]; the copies are shallow, so a borrowed string stays owned by the caller. */
  for (uint32_t i = 0; i < count; ++i) reversed[count - 1 - i] = args[i];
  /* Positional arguments only: no named-argument identifiers and a named count of 0. */
  DISPPARAMS params = {reversed, NULL, count, 0};
  return object->lpVtbl->Invoke(object, id, &IID_NULL, 0, flags, &params, result, NULL, NULL);
}

static VARIANT longValue(int32_t value) {
  VARIANT v;
  /* Zeroing first leaves the reserved bytes and the unused value bytes at 0, so whole-VARIANT byte
     comparisons are stable. */
  memset(&v, 0, sizeof v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

/* The VARIANT borrows the string without copying it, so it must not be cleared; select is freed
   once at the end. */
static VARIANT textValue(BSTR value) {
  VARIANT v;
  memset(&v, 0, sizeof v);
  v.vt = VT_BSTR;
  v.bstrVal = value;
  return v;
}

int main(void) {
  /* mkdtemp replaces the trailing XXXXXX in place, so folder then holds the created directory's
     name. */
  char folder[] = "/tmp/marlix-c-client-XXXXXX";
  if (mkdtemp(folder) == NULL) return 1;
  char path[1024], config[512], text[1024];
  snprintf(path, sizeof path, "%s/odbcinst.ini", folder);
  writeText(path, "[SQLite3]\nDriver=" MARLIX_SQLITE_DRIVER "\n");
  snprintf(path, sizeof path, "%s/odbc.ini", folder);
  snprintf(text, sizeof text, "[marlix_c]\nDriver=SQLite3\nDatabase=%s/c.db\n", folder);
  writeText(path, text);
  /* Points the driver manager at the two files just written instead of the machine's own ODBC
     configuration. */
  setenv("ODBCSYSINI", folder, 1);
  setenv("ODBCINI", path, 1);
  snprintf(config, sizeof config, "%s/config", folder);
  /* Registration writes under this folder (classes.ini below), keeping it inside the temporary
     directory. */
  setenv("XDG_CONFIG_HOME", config, 1);
  /* LC_ALL and LC_CTYPE override LANG, so both are removed for C.UTF-8 to set the character
     locale. */
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);

  /* RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here; RTLD_LOCAL
     keeps the library's symbols reachable only through dlsym. */
  void* handle = dlopen(MARLIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  *(void**)&lib.DllGetClassObject = resolve(handle, "DllGetClassObject");
  *(void**)&lib.DllCanUnloadNow = resolve(handle, "DllCanUnloadNow");
  *(void**)&lib.DllRegisterServer = resolve(handle, "DllRegisterServer");
  *(void**)&lib.DllUnregisterServer = resolve(handle, "DllUnregisterServer");
  *(void**)&lib.SysAllocString = resolve(handle, "MarlixSysAllocString");
  *(void**)&lib.SysFreeString = resolve(handle, "MarlixSysFreeString");
  *(void**)&lib.SysStringLen = resolve(handle, "MarlixSysStringLen");
  *(void**)&lib.VariantClear = resolve(handle, "MarlixVariantClear");
  *(void**)&lib.CreateObject = resolve(handle, "MarlixCreateObject");
  *(void**)&lib.GetVersionInfo = resolve(handle, "MarlixGetVersionInfo");

  /* The class factory and an object. */
  CHECK(lib.DllCanUnloadNow() == S_OK);
  void* unused = NULL;
  /* A class identifier other than the component's one is refused. */
  CHECK(lib.DllGetClassObject(&IID_IDispatch, &IID_IClassFactory, &unused) == CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = NULL;
  CHECK(lib.DllGetClassObject(&CLSID_MarlixODBC, &IID_IClassFactory, (void**)&factory) == S_OK);
  /* The factory is used next, so a failed creation stops the run instead of dereferencing null. */
  if (factory == NULL) return 1;
  /* A live factory keeps the library loaded; after it is released at 0 references, the object
     alone still does. */
  CHECK(lib.DllCanUnloadNow() == S_FALSE);
  MarlixODBC* object = NULL;
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_MarlixODBC, (void**)&object) == S_OK);
  CHECK(factory->lpVtbl->Release(factory) == 0);
  if (object == NULL) return 1;
  CHECK(lib.DllCanUnloadNow() == S_FALSE);

  /* Through the vtable. */
  BSTR dsn = lib.SysAllocString(u"marlix_c");
  BSTR create = lib.SysAllocString(u"CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  BSTR insert = lib.SysAllocString(u"INSERT INTO t VALUES (7, 'seven')");
  BSTR select = lib.SysAllocString(u"SELECT a, b FROM t");
  /* Starts at 99 so a call that never writes status fails the check. */
  int16_t status = 99;
  CHECK(object->lpVtbl->Connect(object, dsn, NULL, NULL, &status) == S_OK && status == 0);
  CHECK(object->lpVtbl->SetSQL(object, 1, create, &status) == S_OK && status == 0);
  CHECK(object->lpVtbl->SetSQL(object, 1, insert, &status) == S_OK && status == 0);
  CHECK(object->lpVtbl->SetSQL(object, 1, select, &status) == S_OK && status == 0);
  VARIANT early[2];
  /* The third argument is left NULL, so the option is omitted and the column's value comes back:
     item 1 is a (7), item 2 is b. */
  CHECK(object->lpVtbl->GetSQL(object, 1, 1, NULL, &early[0]) == S_OK);
  CHECK(object->lpVtbl->GetSQL(object, 1, 2, NULL, &early[1]) == S_OK);
  CHECK(early[1].vt == VT_BSTR && sameText(early[1].bstrVal, u"seven"));

  /* Through Invoke, on the IDispatch of the same object. */
  IDispatch* dispatch = NULL;
  CHECK(object->lpVtbl->QueryInterface(object, &IID_IDispatch, (void**)&dispatch) == S_OK);
  VARIANT args[3];
  VARIANT result;
  args[0] = longValue(2);
  args[1] = textValue(select);
  /* The same query on cursor 2, so its values must match those read on cursor 1. */
  CHECK(invoke(dispatch, u"setsql", DISPATCH_METHOD, args, 2, &result) == S_OK);
  CHECK(result.vt == VT_I2 && result.iVal == 0);
  for (int32_t column = 1; column <= 2; ++column) {
    args[0] = longValue(2);
    args[1] = longValue(column);
    CHECK(invoke(dispatch, u"GETSQL", DISPATCH_METHOD, args, 2, &result) == S_OK);
    const VARIANT* same = &early[column - 1];
    CHECK(result.vt == same->vt);
    /* A string is compared by length and code units; any other kind by all 8 value bytes. */
    if (result.vt == VT_BSTR)
      CHECK(lib.SysStringLen(result.bstrVal) == lib.SysStringLen(same->bstrVal) &&
            memcmp(result.bstrVal, same->bstrVal, lib.SysStringLen(same->bstrVal) * sizeof(OLECHAR)) == 0);
    else
      CHECK(result.llVal == same->llVal);
    /* Frees this round's result string before the next call overwrites result. */
    lib.VariantClear(&result);
  }
  lib.VariantClear(&early[0]);
  lib.VariantClear(&early[1]);

  /* Invoke with a DISPPARAMS array filled member by member, the last argument first. Its bytes
   * must be what a client compiled with the automation layout sends (x86-64, little-endian: 24
   * bytes a VARIANT, the kind at byte 0, the value at byte 8, a Decimal over the whole VARIANT:
   * scale at byte 2, Hi32 at 4, Lo64 at 8), and the library must read them the same way.
   * SeeSQL(6) with intMode omitted is out of range (-1; a misread argument would reach cursor 0,
   * whose status is 0). GetSQL with the cursor as the Decimal 2.0 reads cursor 2. */
  VARIANT rgvarg[2];
  unsigned char sent[2][24];
  /* The code of an omitted optional argument; the library must treat intMode as absent. */
  const SCODE omitted = DISP_E_PARAMNOTFOUND;
  DISPPARAMS params = {rgvarg, NULL, 2, 0};
  memset(rgvarg, 0, sizeof rgvarg);
  rgvarg[0].vt = VT_ERROR; /* intMode */
  rgvarg[0].scode = omitted;
  rgvarg[1].vt = VT_I4; /* lngCursorNumber */
  rgvarg[1].lVal = 6;
  memset(sent, 0, sizeof sent);
  sent[0][0] = VT_ERROR;
  memcpy(&sent[0][8], &omitted, sizeof omitted);
  sent[1][0] = VT_I4;
  sent[1][8] = 6;
  /* Both arrays were zeroed first, so this compares every byte, padding included: 48 bytes in all. */
  CHECK(sizeof rgvarg == sizeof sent && memcmp(rgvarg, sent, sizeof sent) == 0);
  /* Called by DISPID directly, skipping the name lookup used by invoke. */
  CHECK(dispatch->lpVtbl->Invoke(dispatch, DISPID_ODBC_SEESQL, &IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                 NULL, NULL) == S_OK);
  CHECK(result.vt == VT_I2 && result.iVal == -1);

  /* Clears the previous call's bytes, so the Decimal's sign byte and Hi32 stay 0 and the value is
     exactly 20 / 10 = 2. */
  memset(rgvarg, 0, sizeof rgvarg);
  rgvarg[0].vt = VT_I4; /* lngItemPosition */
  rgvarg[0].lVal = 2;
  rgvarg[1].decVal.scale = 1; /* lngCursorNumber: 20 / 10^1 */
  rgvarg[1].decVal.Lo64 = 20;
  rgvarg[1].vt = VT_DECIMAL; /* after the value: the kind shares its bytes with wReserved */
  memset(sent, 0, sizeof sent);
  sent[0][0] = VT_I4;
  sent[0][8] = 2;
  sent[1][0] = VT_DECIMAL;
  sent[1][2] = 1;
  sent[1][8] = 20;
  CHECK(sizeof rgvarg == sizeof sent && memcmp(rgvarg, sent, sizeof sent) == 0);
  CHECK(dispatch->lpVtbl->Invoke(dispatch, DISPID_ODBC_GETSQL, &IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                 NULL, NULL) == S_OK);
  /* Cursor 2, item 2 is column b of the same row, so the Decimal was read as cursor 2. */
  CHECK(result.vt == VT_BSTR && sameText(result.bstrVal, u"seven"));
  lib.VariantClear(&result);

  /* A member with no result answers an Empty VARIANT. */
  CHECK(invoke(dispatch, u"Disconnect", DISPATCH_METHOD, args, 0, &result) == S_OK && result.vt == VT_EMPTY);
  CHECK(invoke(dispatch, u"NoSuchMember", DISPATCH_METHOD, args, 0, &result) == DISP_E_UNKNOWNNAME);

  /* QueryInterface added a reference to the same object, so releasing it leaves the object's own
     one. */
  CHECK(dispatch->lpVtbl->Release(dispatch) == 1);
  CHECK(lib.DllCanUnloadNow() == S_FALSE);
  CHECK(object->lpVtbl->Release(object) == 0);
  /* With no object and no factory alive, the library may be unloaded. */
  CHECK(lib.DllCanUnloadNow() == S_OK);

  /* Registration, and creation by programmatic identifier as a script does it. */
  CHECK(lib.CreateObject(MARLIX_PROGID, &IID_IDispatch, (void**)&dispatch) == CO_E_CLASSSTRING);
  /* Registering a second time must also succeed. */
  CHECK(lib.DllRegisterServer() == S_OK);
  CHECK(lib.DllRegisterServer() == S_OK);
  snprintf(path, sizeof path, "%s/marlix/classes.ini", config);
  struct stat info;
  CHECK(stat(path, &info) == 0);
  dispatch = NULL;
  /* After registration the programmatic identifier resolves to the class. */
  CHECK(lib.CreateObject(MARLIX_PROGID, &IID_IDispatch, (void**)&dispatch) == S_OK);
  if (dispatch != NULL) {
    args[0] = longValue(1);
    args[1] = textValue(select);
    CHECK(invoke(dispatch, u"SetSQL", DISPATCH_METHOD, args, 2, &result) == S_OK);
    /* A new object has its own state; the earlier connection belonged to the released object. */
    CHECK(result.vt == VT_I2 && result.iVal == -1); /* not connected */
    CHECK(lib.DllCanUnloadNow() == S_FALSE);
    CHECK(dispatch->lpVtbl->Release(dispatch) == 0);
  }
  IUnknown* unknown = NULL;
  /* Creation also accepts a braced GUID text instead of the programmatic identifier. */
  CHECK(lib.CreateObject("{e7878e3b-f502-4616-ac78-027ae1a0c6ae}", &IID_IUnknown, (void**)&unknown) == S_OK);
  if (unknown != NULL) CHECK(unknown->lpVtbl->Release(unknown) == 0);
  CHECK(lib.DllCanUnloadNow() == S_OK);
  CHECK(lib.DllUnregisterServer() == S_OK);
  /* Unregistering twice succeeds too, and the classes file is gone afterwards. */
  CHECK(lib.DllUnregisterServer() == S_OK);
  CHECK(stat(path, &info) != 0);
  /* The configuration folder is either absent or empty, since rmdir removes only an empty
     directory. */
  CHECK(stat(config, &info) != 0 || rmdir(config) == 0);

  /* The version record. */
  const MarlixVersionInfo* version = lib.GetVersionInfo();
  CHECK(version->FileVersion[0] == 1 && version->FileVersion[1] == 0 && version->FileVersion[2] == 0 &&
        version->FileVersion[3] == 0);
  /* The product version equals the file version, 1.0.0.0. */
  CHECK(memcmp(version->ProductVersion, version->FileVersion, sizeof version->FileVersion) == 0);
  CHECK(strcmp(version->FileVersionText, "1.00") == 0 && strcmp(version->ProductVersionText, "1.00") == 0);
  /* Product and internal names must equal the same fixed text. */
  CHECK(strcmp(version->ProductName, "ZadorizadEDAZ") == 0 && strcmp(version->InternalName, "ZadorizadEDAZ") == 0);
  /* The expected original filename is the library path's last component, or the whole path when it
     has no slash. */
  const char* loaded = strrchr(MARLIX_LIBRARY, '/');
  CHECK(strcmp(version->OriginalFilename, loaded != NULL ? loaded + 1 : MARLIX_LIBRARY) == 0);
  /* Compared byte for byte with the literal as this source file encodes it. */
  CHECK(strcmp(version->Comments, "各種メソッドを使用したODBC操作ツール") == 0);
  CHECK(version->SelfRegistering == 1);

  /* The strings are freed through the library's function, so before dlclose unloads it. */
  lib.SysFreeString(dsn);
  lib.SysFreeString(create);
  lib.SysFreeString(insert);
  lib.SysFreeString(select);
  dlclose(handle);

  /* Removes every file created in the folder so the rmdir of the then empty folder succeeds. */
  snprintf(path, sizeof path, "%s/odbcinst.ini", folder);
  unlink(path);
  snprintf(path, sizeof path, "%s/odbc.ini", folder);
  unlink(path);
  snprintf(path, sizeof path, "%s/c.db", folder);
  unlink(path);
  rmdir(folder);

  /* Exit status 1 when any check failed, 0 otherwise. */
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
