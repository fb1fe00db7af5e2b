// Late binding to the ODBC class from C++: calls by member name or DISPID with VARIANT arguments,
// converted as the automation runtime converts them, with automation HRESULTs. Two ways in:
//
// - Dispatcher: directly over an ODBC object of this process (no reference counting, no library
//   loading). Arguments are the caller's values in call order; by-reference parameters
//   (strDSNA, strDSNB, strUserName, strPassword, intMode, intOpt) are written back into them.
// - AutomationObject: over the IDispatch-shaped interface of an object that createObject made
//   from the per-user registration, as a script's CreateObject("Marlix.ODBC") does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "marlix/com.h"
#include "marlix/odbc.h"

namespace marlix {

// The members of the interface _ODBC: the one description from which late binding, the script
// host's help and argument checks and the Python module's keywords and docstrings are made.
enum class ParameterType : uint8_t { String, Long, Integer, Variant };

struct ParameterInfo {
  std::u16string_view name;  // empty for the value of a property put
  ParameterType type;
  bool byReference = false;
  bool optional = false;  // an omitted one is "" or 0
};

struct MemberInfo {
  std::u16string_view name;
  DISPID id;
  uint16_t kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::span<const ParameterInfo> parameters;
  ParameterType result;
  std::u16string_view summary;  // one line: what it does and what it answers
};

// Every member in interface order; printdebug twice, as its get and its put.
MARLIX_API std::span<const MemberInfo> members();

// The member of a name in any letter case and a kind among `kinds` (DISPATCH_* flags); null for none.
MARLIX_API const MemberInfo* findMember(std::u16string_view name, uint16_t kinds = DISPATCH_METHOD | DISPATCH_PROPERTYGET);

// A type's name as scripts write it: "String", "Long", "Integer", "VARIANT".
MARLIX_API std::u16string_view typeName(ParameterType type);

// What a member call that failed with DISP_E_EXCEPTION reports: the run-time failure's number,
// source and description, and the HRESULT that stands for it (MARLIX_FAILURE_HRESULT(Number)).
struct ExceptionInfo {
  int32_t Number = 0;
  String Source;
  String Description;
  HRESULT Scode = S_OK;
};

class MARLIX_API Dispatcher {
 public:
  explicit Dispatcher(ODBC& object) : object_(&object) {}

  // The DISPID of a member name in any letter case; DISP_E_UNKNOWNNAME for any other name.
  static HRESULT GetIDsOfNames(std::u16string_view member, DISPID& id);

  // A member name followed by names of its parameters: ids receives the member's DISPID, then
  // each parameter's position (0 for the first). An unknown name gets DISPID_UNKNOWN and the
  // result is DISP_E_UNKNOWNNAME. ids must hold as many entries as names.
  static HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, std::span<DISPID> ids);

  // Calls a member. flags: DISPATCH_METHOD for the methods, DISPATCH_PROPERTYGET or
  // DISPATCH_PROPERTYPUT for printdebug (a put takes the new value as its one argument).
  // Arguments come in call order; an optional one may be left off the end or passed as
  // Error{DISP_E_PARAMNOTFOUND}. Each is converted to its parameter's type before the member runs:
  // DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW otherwise, with *argumentError the argument's index.
  // Other outcomes: DISP_E_MEMBERNOTFOUND (unknown DISPID, or flags that do not fit the member),
  // DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL (a required argument passed as missing), and
  // DISP_E_EXCEPTION when a run-time failure escaped the member (details in *exception).
  // result may be null when the caller does not want the member's result.
  HRESULT Invoke(DISPID member, uint16_t flags, std::span<Variant> arguments, Variant* result = nullptr,
                 ExceptionInfo* exception = nullptr, uint32_t* argumentError = nullptr);

 private:
  ODBC* object_;
};

// An owned reference to an IDispatch-shaped object (released with the wrapper).
class MARLIX_API AutomationObject {
 public:
  AutomationObject() = default;
  explicit AutomationObject(IDispatch* adopted) : dispatch_(adopted) {}  // takes over one reference
  AutomationObject(const AutomationObject& other);
  AutomationObject(AutomationObject&& other) noexcept : dispatch_(other.dispatch_) { other.dispatch_ = nullptr; }
  AutomationObject& operator=(AutomationObject other) noexcept;
  ~AutomationObject();

  IDispatch* get() const { return dispatch_; }
  explicit operator bool() const { return dispatch_ != nullptr; }

  // A late-bound call by name, with the meaning of Dispatcher::Invoke: the arguments cross the
  // interface as references to VARIANTs, so by-reference parameters are written back into them.
  HRESULT invoke(std::u16string_view member, uint16_t flags, std::span<Variant> arguments,
                 Variant* result = nullptr, ExceptionInfo* exception = nullptr, uint32_t* argumentError = nullptr);

 private:
  IDispatch* dispatch_ = nullptr;
};

// The early-bound object behind an interface that this library made in this process (through its
// class factory or createObject), for the calls beside the member table (ReadRow, SetSQLRows) on
// the same connection; null for any other interface.
MARLIX_API ODBC* earlyBound(const AutomationObject& object);

// Makes an object by programmatic identifier ("Marlix.ODBC") or class identifier in braces,
// through the per-user registration (MarlixCreateObject).
MARLIX_API HRESULT createObject(std::u16string_view progIdOrClsid, AutomationObject& object);

}  // namespace marlix
