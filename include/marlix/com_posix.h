/* The automation types, values and interfaces of the Linux build: the layout automation clients
 * expect, under the names the Windows headers give them. Included by marlix/com.h, which declares
 * the runtime helpers that stand in for the system's; not for direct use. */
#ifndef MARLIX_COM_POSIX_H
#define MARLIX_COM_POSIX_H

#include <stddef.h>
#include <stdint.h>

#include "marlix/export.h"
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ----------------------------------------------------------------------------- */

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL; /* -1 true, 0 false */
typedef double DATE;          /* days since 30 December 1899, time of day as the fraction */
typedef char16_t OLECHAR;     /* UTF-16 code unit */

/* An automation string: UTF-16, NUL-terminated, with its length stored in front of the first
 * character. Allocate and free with the MarlixSys* functions below; a null BSTR is the empty
 * string. */
typedef OLECHAR* BSTR;

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
#endif
typedef GUID IID;
typedef GUID CLSID;

typedef union CY {
  int64_t int64; /* currency: the value times 10000 */
} CY;

typedef struct DECIMAL {
  uint16_t wReserved;
  uint8_t scale;
  uint8_t sign; /* 0x80 negative */
  uint32_t Hi32;
  uint64_t Lo64;
} DECIMAL;

/* ---- HRESULT values --------------------------------------------------------------------------- */

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)

#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* ---- Dispatch ---------------------------------------------------------------------------------- */

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_PROPERTYPUT ((DISPID)-3)

/* VARIANT kinds. */
enum {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000
};

typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo; /* never handed out: the library has no type information object */
typedef struct IClassFactory IClassFactory;
typedef struct ISupportErrorInfo ISupportErrorInfo;

/* A VARIANT with the layout automation uses: the kind, three reserved words and the value, 24
 * bytes on a 64-bit system (the largest value is the record, two pointers). A VT_DECIMAL value
 * (decVal) overlays the whole VARIANT: its first two bytes, DECIMAL's wReserved, are where the kind
 * is, so the kind is set after the value.
 *
 * The members without a name are standard C11; in C++ the nameless structures are an extension
 * that the common compilers accept (marked as such for GCC and Clang so that -pedantic stays
 * quiet). */
#if defined(__GNUC__)
#define MARLIX_NAMELESS __extension__
#else
#define MARLIX_NAMELESS
#endif
typedef struct VARIANT {
  MARLIX_NAMELESS union {
    MARLIX_NAMELESS struct {
      VARTYPE vt;
      uint16_t wReserved1;
      uint16_t wReserved2;
      uint16_t wReserved3;
      MARLIX_NAMELESS union {
        int64_t llVal;
        int32_t lVal;
        uint8_t bVal;
        int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        void* parray;
        int8_t cVal;
        uint16_t uiVal;
        uint32_t ulVal;
        uint64_t ullVal;
        int32_t intVal;
        uint32_t uintVal;
        uint8_t* pbVal;
        int16_t* piVal;
        int32_t* plVal;
        int64_t* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        DECIMAL* pdecVal;
        struct VARIANT* pvarVal;
        void* byref;
        int8_t* pcVal;
        uint16_t* puiVal;
        uint32_t* pulVal;
        uint64_t* pullVal;
        int32_t* pintVal;
        uint32_t* puintVal;
        MARLIX_NAMELESS struct { /* VT_RECORD: a record and its type description (not used here) */
          void* pvRecord;
          void* pRecInfo;
        };
      };
    };
    DECIMAL decVal;
  };
} VARIANT;

/* The layout is the binary contract with every client: checked where the header is compiled. */
#if defined(__cplusplus)
#define MARLIX_LAYOUT_CHECK(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MARLIX_LAYOUT_CHECK(condition, message) _Static_assert(condition, message)
#endif
#ifdef MARLIX_LAYOUT_CHECK
MARLIX_LAYOUT_CHECK(sizeof(DECIMAL) == 16, "DECIMAL is 16 bytes");
MARLIX_LAYOUT_CHECK(offsetof(DECIMAL, wReserved) == 0 && offsetof(DECIMAL, scale) == 2 &&
                        offsetof(DECIMAL, sign) == 3 && offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8,
                    "DECIMAL: wReserved, scale, sign, Hi32, Lo64");
MARLIX_LAYOUT_CHECK(sizeof(VARIANT) == 8 + 2 * sizeof(void*),
                    "VARIANT is 24 bytes on a 64-bit system, 16 on a 32-bit one");
MARLIX_LAYOUT_CHECK(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved1) == 2 &&
                        offsetof(VARIANT, wReserved2) == 4 && offsetof(VARIANT, wReserved3) == 6,
                    "VARIANT: the kind and the reserved words first");
MARLIX_LAYOUT_CHECK(offsetof(VARIANT, llVal) == 8 && offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8 &&
                        offsetof(VARIANT, pvRecord) == 8 && offsetof(VARIANT, pRecInfo) == 8 + sizeof(void*),
                    "VARIANT: the value at byte 8");
MARLIX_LAYOUT_CHECK(offsetof(VARIANT, decVal) == 0 && sizeof(DECIMAL) <= sizeof(VARIANT),
                    "VARIANT: a DECIMAL overlays the whole VARIANT");
#undef MARLIX_LAYOUT_CHECK
#endif

typedef VARIANT VARIANTARG;

/* The arguments of IDispatch::Invoke: in reverse order (the last argument first); the first
 * cNamedArgs of them are named by the DISPIDs in rgdispidNamedArgs (a parameter's DISPID is its
 * position, 0 for the first). */
typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
} DISPPARAMS;

/* What a call that failed with DISP_E_EXCEPTION reports: the failure's source and description
 * (free both with MarlixSysFreeString) and, in scode, MARLIX_FAILURE_HRESULT of its number. */
typedef struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

/* ---- Interfaces ---------------------------------------------------------------------------------
 * Every function takes the interface pointer first. Reference counts are 32-bit. */

/* The spellings that interface functions share with the Windows build (marlix/com.h). */
#define MARLIX_CALL
typedef const IID* MarlixRefIid;
typedef uint32_t MarlixULong;
typedef uint32_t MarlixUInt;
typedef int32_t MarlixBool;
typedef uint16_t MarlixWord;

typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IUnknown* This);
  uint32_t (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(IDispatch* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IDispatch* This);
  uint32_t (*Release)(IDispatch* This);
  HRESULT (*GetTypeInfoCount)(IDispatch* This, uint32_t* pctinfo);
  HRESULT (*GetTypeInfo)(IDispatch* This, uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT (*GetIDsOfNames)(IDispatch* This, const IID* riid, OLECHAR** rgszNames, uint32_t cNames, LCID lcid,
                           DISPID* rgDispId);
  HRESULT (*Invoke)(IDispatch* This, DISPID dispIdMember, const IID* riid, LCID lcid, uint16_t wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr);
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
  HRESULT (*QueryInterface)(IClassFactory* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IClassFactory* This);
  uint32_t (*Release)(IClassFactory* This);
  HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, const IID* riid, void** ppvObject);
  HRESULT (*LockServer)(IClassFactory* This, int32_t fLock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

/* What an object says of its interfaces: S_OK from InterfaceSupportsErrorInfo for one whose
 * failed calls leave error information (MarlixGetErrorInfo). */
typedef struct ISupportErrorInfoVtbl {
  HRESULT (*QueryInterface)(ISupportErrorInfo* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(ISupportErrorInfo* This);
  uint32_t (*Release)(ISupportErrorInfo* This);
  HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* This, const IID* riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
  const ISupportErrorInfoVtbl* lpVtbl;
};

/* ---- Identifiers ---------------------------------------------------------------------------------- */

static const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
static const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

#ifdef __cplusplus
}
#endif

#endif /* MARLIX_COM_POSIX_H */
