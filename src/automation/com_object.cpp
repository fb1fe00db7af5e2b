/*
 * Implements the binary interface of the automation object with two function tables: one for
 * IUnknown, IDispatch and _ODBC, one for ISupportErrorInfo, both backed by a single ComObject. The
 * early-bound _ODBC slots convert BSTR and VARIANT arguments, call the ODBC object, and pass any
 * escaping failure through guarded, which records error information and returns the failure's
 * HRESULT. Late-bound Invoke puts DISPPARAMS into call order, converts them to Variants and hands
 * them to the object's Dispatcher. It then writes changed by-reference values back and converts
 * the result. Each ComObject holds a server reference while it lives, and earlyBound recognises
 * objects of this library by their table pointer.
 */
#include "automation/com_object.h"

#include <new>
#include <vector>

#include "automation/error_info.h"
#include "automation/escaped_failure.h"
#include "automation/member_table.h"
#include "automation/runtime.h"
#include "automation/server_references.h"
#include "automation/type_info.h"
#include "automation/unknown.h"
#include "automation/variant_bridge.h"

namespace marlix::detail {
namespace {

// The _ODBC interface pointer is the MarlixODBC base of a ComObject, so this downcast recovers the
// whole object that both tables share.
ComObject& self(MarlixODBC* This) { return *static_cast<ComObject*>(This); }

// Runs an early-bound member; a run-time failure that escapes it fails the call with the
// failure's HRESULT and leaves its error information for MarlixGetErrorInfo.
template <typename F>
HRESULT guarded(F&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    // This must run inside the catch block, because escapedFailure describes the exception
    // currently being handled.
    ExceptionInfo info = escapedFailure();
    const HRESULT hr = info.Scode;
    // The information is stored before returning, so a client that sees the failed HRESULT can
    // fetch the source and description afterwards.
    setErrorInfo(std::move(info));
    return hr;
  }
}

// GetIDsOfNames and Invoke accept only IID_NULL as riid; a null pointer counts as the same.
bool isNullIid(MarlixRefIid passed) {
  const IID* riid = iidPointer(passed);
  return riid == nullptr || sameGuid(*riid, IID_NULL);
}

// ---- IUnknown ----

using ObjectUnknown = Unknown<ComObject, MarlixODBC, IID_IUnknown, IID_IDispatch, IID_MarlixODBC>;

// The interfaces of the object's main table, and ISupportErrorInfo, a table of its own.
HRESULT MARLIX_CALL QueryInterface(MarlixODBC* This, MarlixRefIid passed, void** ppv) {
  const IID* riid = iidPointer(passed);
  // ISupportErrorInfo is the second base, so the pointer handed out differs from This; the shared
  // count is raised first, as QueryInterface requires.
  if (ppv != nullptr && riid != nullptr && sameGuid(*riid, IID_ISupportErrorInfo)) {
    ObjectUnknown::AddRef(This);
    *ppv = static_cast<ISupportErrorInfo*>(&self(This));
    return S_OK;
  }
  // Every other IID goes to the Unknown template over IUnknown, IDispatch and _ODBC, which all
  // answer with the main table.
  return ObjectUnknown::QueryInterface(This, passed, ppv);
}

// ---- ISupportErrorInfo ----

// Through a reference: the interface pointer is never null, and a pointer cast would check it.
MarlixODBC* owner(ISupportErrorInfo* This) { return &static_cast<ComObject&>(*This); }

// The three IUnknown slots of the second table forward to the main ones, so both pointers share
// one reference count and one QueryInterface answer.
HRESULT MARLIX_CALL SupportQueryInterface(ISupportErrorInfo* This, MarlixRefIid riid, void** ppv) {
  return QueryInterface(owner(This), riid, ppv);
}
MarlixULong MARLIX_CALL SupportAddRef(ISupportErrorInfo* This) { return ObjectUnknown::AddRef(owner(This)); }
MarlixULong MARLIX_CALL SupportRelease(ISupportErrorInfo* This) { return ObjectUnknown::Release(owner(This)); }
// Only _ODBC is reported as leaving error information, since its slots run through guarded;
// IDispatch and any other IID get S_FALSE.
HRESULT MARLIX_CALL InterfaceSupportsErrorInfo(ISupportErrorInfo*, MarlixRefIid passed) {
  const IID* riid = iidPointer(passed);
  return riid != nullptr && sameGuid(*riid, IID_MarlixODBC) ? S_OK : S_FALSE;
}

// The slot order follows the ISupportErrorInfo layout: the three IUnknown slots, then
// InterfaceSupportsErrorInfo.
const ISupportErrorInfoVtbl kSupportVtable = {SupportQueryInterface, SupportAddRef, SupportRelease,
                                              InterfaceSupportsErrorInfo};

// ---- IDispatch ----

HRESULT MARLIX_CALL GetTypeInfoCount(MarlixODBC*, MarlixUInt* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = typeInfoCount();
  return S_OK;
}

HRESULT MARLIX_CALL GetTypeInfo(MarlixODBC*, MarlixUInt index, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  return typeInfo(index, ppTInfo);
}

HRESULT MARLIX_CALL GetIDsOfNames(MarlixODBC*, MarlixRefIid riid, OLECHAR** names, MarlixUInt count, LCID,
                                  DISPID* ids) {
  // The checks run in this order, so a non-null riid fails with DISP_E_UNKNOWNINTERFACE even when
  // the arrays are null.
  if (!isNullIid(riid)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  try {
    std::vector<std::u16string_view> views;
    for (uint32_t i = 0; i < count; ++i)
      views.emplace_back(names[i] != nullptr ? std::u16string_view(utf16(names[i])) : std::u16string_view());
    // ids receives count entries: the member's DISPID first, then the position of each named
    // parameter.
    return Dispatcher::GetIDsOfNames(views, std::span<DISPID>(ids, count));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Arranges the arguments of a call in call order: positional ones from the end of rgvarg, named
// ones at their parameter's position, and Error DISP_E_PARAMNOTFOUND in the gaps. sources[i] is
// the index in rgvarg of the argument at position i, or -1 for a gap. An unknown member or too
// many arguments are refused here, before any argument is looked at.
HRESULT arrange(const DISPPARAMS& params, DISPID member, uint16_t flags, std::vector<int>& sources,
                MarlixUInt* argError) {
  // The count covers every declared parameter, optional ones included; -1 means no member has this
  // DISPID with a kind in flags.
  const int parameters = parameterCount(member, flags);
  if (parameters < 0) return DISP_E_MEMBERNOTFOUND;
  const uint32_t named = params.cNamedArgs;
  // Invoke has already checked that cNamedArgs is at most cArgs, so this subtraction cannot wrap.
  const uint32_t positional = params.cArgs - named;
  if (positional > static_cast<uint32_t>(parameters)) return DISP_E_BADPARAMCOUNT;
  sources.assign(positional, -1);
  // rgvarg holds the positional arguments in reverse: with cArgs 3 and none named, positions 0, 1
  // and 2 take rgvarg[2], [1] and [0].
  for (uint32_t k = 0; k < positional; ++k) sources[k] = static_cast<int>(params.cArgs - 1 - k);
  for (uint32_t i = 0; i < named; ++i) {
    DISPID position = params.rgdispidNamedArgs[i];
    // The value of a property put comes as the named argument DISPID_PROPERTYPUT.
    if (position == DISPID_PROPERTYPUT && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0)
      position = static_cast<DISPID>(positional);
    // A named position must be a declared parameter that no positional argument or earlier named
    // one has taken; argError then gets i, which is also that argument's index in rgvarg.
    if (position < 0 || position >= parameters || static_cast<uint32_t>(position) < positional ||
        (static_cast<size_t>(position) < sources.size() && sources[position] != -1)) {
      if (argError != nullptr) *argError = i;
      return DISP_E_PARAMNOTFOUND;
    }
    // Any positions between the last positional argument and this named one stay -1, which marks
    // them as gaps.
    if (sources.size() <= static_cast<size_t>(position)) sources.resize(position + 1, -1);
    // Named argument i sits at rgvarg[i], matching rgdispidNamedArgs[i] in the DISPPARAMS layout.
    sources[position] = static_cast<int>(i);
  }
  return S_OK;
}

HRESULT MARLIX_CALL Invoke(MarlixODBC* This, DISPID member, MarlixRefIid riid, LCID, MarlixWord flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, MarlixUInt* argError) {
  if (!isNullIid(riid)) return DISP_E_UNKNOWNINTERFACE;
  // DISPPARAMS must be consistent before arrange reads it: named arguments are a subset of all
  // arguments, and each array exists when its count is nonzero.
  if (params == nullptr || params->cNamedArgs > params->cArgs || (params->cArgs != 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  try {
    std::vector<int> sources;
    HRESULT hr = arrange(*params, member, flags, sources, argError);
    if (FAILED(hr)) return hr;

    // Gaps start as Error DISP_E_PARAMNOTFOUND, the same value a caller sends for an omitted
    // argument, so the Dispatcher treats both alike.
    std::vector<Variant> arguments(sources.size(), Variant(Error{DISP_E_PARAMNOTFOUND}));
    for (size_t i = 0; i < sources.size(); ++i) {
      if (sources[i] < 0) continue;
      // When a conversion fails, argError reports the index in rgvarg, not the parameter position.
      hr = fromVariant(params->rgvarg[sources[i]], arguments[i]);
      if (FAILED(hr)) {
        if (argError != nullptr) *argError = static_cast<uint32_t>(sources[i]);
        return hr;
      }
    }
    // This copy of the converted inputs is compared after the call to find the by-reference
    // arguments the member changed.
    const std::vector<Variant> passed = arguments;

    Variant returned;
    ExceptionInfo failure;
    // UINT32_MAX is past every position, so argError stays untouched unless the Dispatcher reports
    // a parameter.
    uint32_t position = UINT32_MAX;
    hr = self(This).Late.Invoke(member, flags, arguments, &returned, &failure, &position);
    // A failure inside the member reaches the caller only through EXCEPINFO; the late-bound path
    // does not call setErrorInfo.
    if (hr == DISP_E_EXCEPTION) {
      // If the strings cannot be allocated, the call returns E_OUTOFMEMORY instead of
      // DISP_E_EXCEPTION.
      if (exception != nullptr && FAILED(fillExcepInfo(failure, *exception))) return E_OUTOFMEMORY;
      return hr;
    }
    if (FAILED(hr)) {
      // The Dispatcher's position is a parameter index; sources maps it back to rgvarg, and a gap
      // (-1) leaves argError unset.
      if (argError != nullptr && position < sources.size() && sources[position] >= 0)
        *argError = static_cast<uint32_t>(sources[position]);
      return hr;
    }

    // By-reference parameters: what the member left goes back to the caller's references.
    for (size_t i = 0; i < sources.size(); ++i)
      if (sources[i] >= 0 && !(arguments[i] == passed[i]))
        storeThroughReference(arguments[i], params->rgvarg[sources[i]]);
    // The return value is converted last, after the references have been stored.
    if (result != nullptr) return toVariant(returned, *result);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// ---- _ODBC ----

HRESULT MARLIX_CALL AddDSN(MarlixODBC* This, BSTR dsn, BSTR description, BSTR server, BSTR database, BSTR driver, BSTR user,
               BSTR password, int32_t* result) {
  // Out-pointers are checked before guarded, so E_POINTER leaves no error information behind.
  if (result == nullptr) return E_POINTER;
  return guarded([&] {
    *result = self(This).Object.AddDSN(fromBstr(dsn), fromBstr(description), fromBstr(server), fromBstr(database),
                                       fromBstr(driver), fromBstr(user), fromBstr(password));
  });
}

HRESULT MARLIX_CALL DelDSN(MarlixODBC* This, BSTR dsn, BSTR driver, int32_t* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] { *result = self(This).Object.DelDSN(fromBstr(dsn), fromBstr(driver)); });
}

HRESULT MARLIX_CALL EnumDSN(MarlixODBC* This, BSTR* name, BSTR* description, int32_t* result) {
  if (name == nullptr || description == nullptr || result == nullptr) return E_POINTER;
  return guarded([&] {
    // The in/out strings are copied in and passed by reference to EnumDSN, and the caller's BSTRs
    // are then replaced with what it left.
    String a = fromBstr(*name), b = fromBstr(*description);
    *result = self(This).Object.EnumDSN(a, b);
    replaceBstr(*name, a);
    replaceBstr(*description, b);
  });
}

HRESULT MARLIX_CALL Connect(MarlixODBC* This, BSTR dsn, BSTR* user, BSTR* password, int16_t* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] {
    // user and password may be null; the member then gets empty strings, and nothing is written
    // back.
    String u = user != nullptr ? fromBstr(*user) : String();
    String p = password != nullptr ? fromBstr(*password) : String();
    *result = self(This).Object.Connect(fromBstr(dsn), u, p);
    if (user != nullptr) replaceBstr(*user, u);
    if (password != nullptr) replaceBstr(*password, p);
  });
}

// A VARIANT result; a string that cannot be allocated is the out-of-memory failure.
void deliver(const Variant& value, VARIANT* result) {
  // Throwing inside guarded turns a failed conversion into an escaped failure that guarded
  // reports.
  if (FAILED(toVariant(value, *result))) throw std::bad_alloc();
}

HRESULT MARLIX_CALL Disconnect(MarlixODBC* This, VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  // The VARIANT is initialised before the call, so it holds a defined value even when the call
  // fails.
  initVariant(result);
  return guarded([&] { deliver(self(This).Object.Disconnect(), result); });
}

HRESULT MARLIX_CALL SeeSQL(MarlixODBC* This, int32_t cursor, int16_t* mode, VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  initVariant(result);
  // A null mode is passed as 0, the same value the late-bound table gives an omitted optional
  // Integer.
  return guarded([&] { deliver(self(This).Object.SeeSQL(cursor, mode != nullptr ? *mode : int16_t{0}), result); });
}

HRESULT MARLIX_CALL GetSQL(MarlixODBC* This, int32_t cursor, int32_t position, int16_t* option, VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  initVariant(result);
  return guarded([&] {
    deliver(self(This).Object.GetSQL(cursor, position, option != nullptr ? *option : int16_t{0}), result);
  });
}

HRESULT MARLIX_CALL SetSQL(MarlixODBC* This, int32_t cursor, BSTR sql, int16_t* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] { *result = self(This).Object.SetSQL(cursor, fromBstr(sql)); });
}

HRESULT MARLIX_CALL FetSQL(MarlixODBC* This, int32_t cursor, int16_t* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] { *result = self(This).Object.FetSQL(cursor); });
}

HRESULT MARLIX_CALL get_printdebug(MarlixODBC* This, VARIANT* result) {
  if (result == nullptr) return E_POINTER;
  initVariant(result);
  return guarded([&] { deliver(self(This).Object.printdebug(), result); });
}

HRESULT MARLIX_CALL put_printdebug(MarlixODBC* This, VARIANT value) {
  // Two results are kept: a failed conversion of the VARIANT is returned as is, with no error
  // information, while a failure of the member comes from guarded.
  HRESULT converted = S_OK;
  const HRESULT called = guarded([&] {
    Variant newValue;
    converted = fromVariant(value, newValue);
    if (SUCCEEDED(converted)) self(This).Object.printdebug(newValue);
  });
  return FAILED(called) ? called : converted;
}

// The slot order must match the _ODBC layout: IUnknown, IDispatch, then the members in declaration
// order; earlyBound also identifies objects by this table's address.
const MarlixODBCVtbl kVtable = {
    QueryInterface, ObjectUnknown::AddRef, ObjectUnknown::Release,
    GetTypeInfoCount, GetTypeInfo, GetIDsOfNames, Invoke,
    AddDSN, DelDSN, EnumDSN, Connect, Disconnect, SeeSQL, GetSQL, SetSQL, FetSQL, get_printdebug, put_printdebug};

}  // namespace

// Each live object holds one server reference, taken here and released by the destructor.
ComObject::ComObject() : MarlixODBC{&kVtable}, ISupportErrorInfo{&kSupportVtable} { addServerReference(); }

ComObject::~ComObject() { releaseServerReference(); }

HRESULT ComObject::create(const IID* riid, void** ppv) { return ObjectUnknown::create(riid, ppv); }

}  // namespace marlix::detail

namespace marlix {

// Returns the ODBC object inside an automation object of this library, or null for any other
// object.
ODBC* earlyBound(const AutomationObject& object) {
  // Every interface of an object of this library is the object itself, known by its table.
  auto* candidate = reinterpret_cast<MarlixODBC*>(object.get());
  // The table pointer is compared before the downcast, so an object from elsewhere is never cast.
  if (candidate == nullptr || candidate->lpVtbl != &detail::kVtable) return nullptr;
  return &static_cast<detail::ComObject*>(candidate)->Object;
}

}  // namespace marlix
