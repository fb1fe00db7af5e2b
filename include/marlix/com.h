/* The binary automation surface of the Marlix ODBC component, usable from C (C11) and C++.
 *
 * The library libZadorizadEDAZ.so exports the four entry points of an in-process automation
 * server with C linkage (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
 * DllUnregisterServer). Objects and class factories are handed out as interface pointers whose
 * first field points at a table of functions in the order automation clients expect: the three
 * IUnknown slots, the four IDispatch slots, then the members of the interface _ODBC.
 *
 * On Windows the types, values and interfaces are the system's (<oaidl.h>), the library is
 * ZadorizadEDAZ.dll with the type library Marlix as a resource, and clients use the system's
 * runtime (SysAllocString, VariantClear, GetErrorInfo, CoCreateInstance).
 *
 * Linux has no automation runtime: marlix/com_posix.h gives the same types under the same names,
 * and the library also exports the few runtime helpers a client needs for the values that cross
 * the interface (Marlix-prefixed automation strings and VARIANTs), the error information of a
 * failed call, a creation function by programmatic or class identifier, and its version record.
 */
#ifndef MARLIX_COM_H
#define MARLIX_COM_H

#include <stddef.h>
#include <stdint.h>

#include "marlix/export.h"

/* The platform's automation types. Beside them, what differs between the platforms in the
 * signatures of interface functions: the calling convention (MARLIX_CALL), how an interface id is
 * passed (MarlixRefIid: a pointer in C and on Linux, a reference in C++ on Windows), and the
 * integer types of reference counts, counts and flags. */
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <oleauto.h>
#define MARLIX_CALL STDMETHODCALLTYPE
typedef REFIID MarlixRefIid;
typedef ULONG MarlixULong;
typedef UINT MarlixUInt;
typedef BOOL MarlixBool;
typedef WORD MarlixWord;
#else
#include "marlix/com_posix.h"
#endif

typedef struct MarlixODBC MarlixODBC;

#ifdef __cplusplus
extern "C" {
#endif

/* The HRESULT of a run-time failure with the given number, as the automation runtime reports it
 * (facility "control"): 0x800A0000 plus the number's low 16 bits. */
#define MARLIX_FAILURE_HRESULT(number) ((HRESULT)(0x800A0000UL | ((uint32_t)(number)&0xFFFFu)))

/* The members of _ODBC. */
#define DISPID_ODBC_ADDDSN ((DISPID)0x60030002)
#define DISPID_ODBC_DELDSN ((DISPID)0x60030003)
#define DISPID_ODBC_ENUMDSN ((DISPID)0x60030004)
#define DISPID_ODBC_CONNECT ((DISPID)0x60030005)
#define DISPID_ODBC_DISCONNECT ((DISPID)0x60030006)
#define DISPID_ODBC_SEESQL ((DISPID)0x60030007)
#define DISPID_ODBC_GETSQL ((DISPID)0x60030008)
#define DISPID_ODBC_SETSQL ((DISPID)0x60030009)
#define DISPID_ODBC_FETSQL ((DISPID)0x6003000A)
#define DISPID_ODBC_PRINTDEBUG ((DISPID)0x68030000)

/* The dual interface _ODBC. In/out strings (BSTR*) may be replaced by the member: the old string
 * is freed and a new one stored. A null pointer for an optional in/out parameter counts as an
 * omitted argument. Results arrive through the last parameter; a VARIANT result belongs to the
 * caller (MarlixVariantClear). */
typedef struct MarlixODBCVtbl {
  HRESULT (MARLIX_CALL *QueryInterface)(MarlixODBC* This, MarlixRefIid riid, void** ppvObject);
  MarlixULong (MARLIX_CALL *AddRef)(MarlixODBC* This);
  MarlixULong (MARLIX_CALL *Release)(MarlixODBC* This);
  HRESULT (MARLIX_CALL *GetTypeInfoCount)(MarlixODBC* This, MarlixUInt* pctinfo);
  HRESULT (MARLIX_CALL *GetTypeInfo)(MarlixODBC* This, MarlixUInt iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT (MARLIX_CALL *GetIDsOfNames)(MarlixODBC* This, MarlixRefIid riid, OLECHAR** rgszNames, MarlixUInt cNames,
                                       LCID lcid, DISPID* rgDispId);
  HRESULT (MARLIX_CALL *Invoke)(MarlixODBC* This, DISPID dispIdMember, MarlixRefIid riid, LCID lcid, MarlixWord wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                MarlixUInt* puArgErr);
  HRESULT (MARLIX_CALL *AddDSN)(MarlixODBC* This, BSTR strDataSourceName, BSTR strDescription, BSTR strServer,
                    BSTR strDatabase, BSTR strDriver, BSTR strUserID, BSTR strPassword, int32_t* result);
  HRESULT (MARLIX_CALL *DelDSN)(MarlixODBC* This, BSTR strDataSourceName, BSTR strDriver, int32_t* result);
  HRESULT (MARLIX_CALL *EnumDSN)(MarlixODBC* This, BSTR* strDSNA, BSTR* strDSNB, int32_t* result);
  HRESULT (MARLIX_CALL *Connect)(MarlixODBC* This, BSTR strDataSourceName, BSTR* strUserName, BSTR* strPassword,
                     int16_t* result);
  HRESULT (MARLIX_CALL *Disconnect)(MarlixODBC* This, VARIANT* result);
  HRESULT (MARLIX_CALL *SeeSQL)(MarlixODBC* This, int32_t lngCursorNumber, int16_t* intMode, VARIANT* result);
  HRESULT (MARLIX_CALL *GetSQL)(MarlixODBC* This, int32_t lngCursorNumber, int32_t lngItemPosition, int16_t* intOpt,
                    VARIANT* result);
  HRESULT (MARLIX_CALL *SetSQL)(MarlixODBC* This, int32_t lngCursorNumber, BSTR strSQLString, int16_t* result);
  HRESULT (MARLIX_CALL *FetSQL)(MarlixODBC* This, int32_t lngCursorNumber, int16_t* result);
  HRESULT (MARLIX_CALL *get_printdebug)(MarlixODBC* This, VARIANT* result);
  HRESULT (MARLIX_CALL *put_printdebug)(MarlixODBC* This, VARIANT value);
} MarlixODBCVtbl;
struct MarlixODBC {
  const MarlixODBCVtbl* lpVtbl;
};

/* ---- Identifiers ---------------------------------------------------------------------------------- */

/* The type library Marlix 1.0, the interface _ODBC and the class ODBC. */
static const GUID LIBID_Marlix = {0xD08945A4, 0x930E, 0x4FD5, {0x9C, 0xC9, 0x8F, 0x33, 0xE2, 0x52, 0xD4, 0xF3}};
static const IID IID_MarlixODBC = {0xE28D1E09, 0x7210, 0x402F, {0x88, 0x6E, 0xB1, 0xE5, 0x0F, 0xA5, 0xF9, 0x07}};
static const CLSID CLSID_MarlixODBC = {0xE7878E3B, 0xF502, 0x4616, {0xAC, 0x78, 0x02, 0x7A, 0xE1, 0xA0, 0xC6, 0xAE}};

#define MARLIX_PROGID "Marlix.ODBC"

#if !defined(_WIN32)
/* ---- The server's exports ------------------------------------------------------------------------- */

/* For CLSID_MarlixODBC a class factory with the requested interface (IUnknown or IClassFactory);
 * CLASS_E_CLASSNOTAVAILABLE for any other class. */
MARLIX_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

/* S_OK when no object, class factory or server lock is outstanding; S_FALSE otherwise. */
MARLIX_API HRESULT DllCanUnloadNow(void);

/* Writes the per-user registration ($XDG_CONFIG_HOME, else ~/.config, then marlix/classes.ini):
 * the type library, the interface and the class with this library's path and "Marlix.ODBC". */
MARLIX_API HRESULT DllRegisterServer(void);

/* Removes exactly the entries DllRegisterServer writes; S_OK also when there were none. */
MARLIX_API HRESULT DllUnregisterServer(void);

/* ---- Runtime helpers --------------------------------------------------------------------------------- */

MARLIX_API BSTR MarlixSysAllocString(const OLECHAR* text);                 /* a copy of a NUL-terminated text */
MARLIX_API BSTR MarlixSysAllocStringLen(const OLECHAR* text, uint32_t length); /* length units; text may be null */
MARLIX_API void MarlixSysFreeString(BSTR text);                            /* null is allowed */
MARLIX_API uint32_t MarlixSysStringLen(BSTR text);                         /* in UTF-16 units; 0 for null */
MARLIX_API void MarlixVariantInit(VARIANT* value);                         /* VT_EMPTY */
MARLIX_API HRESULT MarlixVariantClear(VARIANT* value);                     /* frees what it owns, then VT_EMPTY */

/* The error information that the last failed member call through the vtable on this thread left:
 * S_OK and the failure's number (in scode), source and description, after which it is cleared;
 * S_FALSE when there is none. */
MARLIX_API HRESULT MarlixGetErrorInfo(EXCEPINFO* info);

/* Creates an object as a script's CreateObject does: by programmatic identifier ("Marlix.ODBC")
 * or by class identifier in braces ("{E7878E3B-...}"), looked up in the per-user registration,
 * whose library is loaded and asked for its class factory. CO_E_CLASSSTRING for an unknown name,
 * REGDB_E_CLASSNOTREG for an unregistered class, CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when the
 * registered library does not load or lacks its entry point. */
MARLIX_API HRESULT MarlixCreateObject(const char* progIdOrClsid, const IID* riid, void** ppv);

/* ---- Version information -------------------------------------------------------------------------- */

typedef struct MarlixVersionInfo {
  uint16_t FileVersion[4];        /* 1, 0, 0, 0 */
  uint16_t ProductVersion[4];
  const char* FileVersionText;    /* "1.00" */
  const char* ProductVersionText;
  const char* ProductName;        /* MARLIX_COMPONENT_NAME */
  const char* InternalName;
  const char* OriginalFilename;   /* the library's file name, with the major version */
  const char* Comments;           /* UTF-8 */
  int32_t SelfRegistering;        /* 1: the library registers itself (DllRegisterServer) */
} MarlixVersionInfo;

MARLIX_API const MarlixVersionInfo* MarlixGetVersionInfo(void);

#endif /* !_WIN32 */

#ifdef __cplusplus
}
#endif

#endif /* MARLIX_COM_H */
