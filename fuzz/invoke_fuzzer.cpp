// Late binding through the binary interface: IDispatch-shaped Invoke (and GetIDsOfNames) of an
// object connected to the sandbox's SQLite database, with arbitrary DISPIDs, flags, named
// arguments and argument VARIANTs of every kind, by value and by reference (references to
// VARIANTs that refer on in turn included).
//
// Beyond crashes, leaks and hangs it checks: the HRESULT is one Invoke may answer; a result is a
// VARIANT kind the members give; an argument error index points into the arguments; arguments
// passed by value come back untouched; the object's cursors stay consistent; the debug log's
// path never holds a NUL; and the object's last release leaves the server unloadable.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "automation/com_object.h"
#include "marlix/automation.h"
#include "odbcapi/ansi_text.h"
#include "support/sandbox.h"

using namespace marlix;
using fuzzing::utf8;

namespace {

// The texts the members make sense of, so that calls get past the type checks often.
constexpr std::u16string_view kTexts[] = {
    u"fuzz",
    u"",
    u"SELECT * FROM t",
    u"SELECT n, s FROM t WHERE n > 1",
    u"SELECT 1, 'a', 2.5, NULL",
    u"INSERT INTO t (n, s) VALUES (4, 'four')",
    u"COMMIT",
    u"ROLLBACK",
    u"DELETE FROM t",
    u"./debug.log",
    u"SQLite3",
    u"12",
    u"&HFFFF",
    u"1e308",
    u"2024/03/05 07:08:09",
};

// The DISPIDs an input picks from: every member's, in the member table's order (printdebug's get
// and put share one), then three that name no member.
const std::vector<DISPID>& memberIds() {
  static const std::vector<DISPID> ids = [] {
    std::vector<DISPID> all;
    for (const MemberInfo& m : members())
      if (std::find(all.begin(), all.end(), m.id) == all.end()) all.push_back(m.id);
    all.insert(all.end(), {DISPID_PROPERTYPUT, DISPID_UNKNOWN, 0});
    return all;
  }();
  return ids;
}

constexpr VARTYPE kKinds[] = {VT_EMPTY,   VT_NULL,    VT_I2,      VT_I4,       VT_R4,    VT_R8,
                              VT_CY,      VT_DATE,    VT_BSTR,    VT_DISPATCH, VT_ERROR, VT_BOOL,
                              VT_VARIANT, VT_UNKNOWN, VT_DECIMAL, VT_I1,       VT_UI1,   VT_UI2,
                              VT_UI4,     VT_I8,      VT_UI8,     VT_INT,      VT_UINT,  36 /*VT_RECORD*/};

// The bytes a reference to a value of this kind points at.
size_t referencedSize(VARTYPE kind) {
  switch (kind) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 8;
  }
}

class Call {
 public:
  explicit Call(FuzzedDataProvider& data) : data_(data) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  ~Call() {
    // What the caller owns after the call: every string still held in a VARIANT or a string
    // that a reference points at (the member may have replaced either).
    for (VARIANT* v : owned_)
      if (v->vt == VT_BSTR) MarlixSysFreeString(v->bstrVal);
    for (BSTR* cell : cells_) MarlixSysFreeString(*cell);
  }

  // False when the input asks for a text the sandbox does not let through.
  bool arguments(uint32_t count) {
    args_.assign(count, VARIANT{});
    for (VARIANT& v : args_) {
      if (!value(v, 0)) return false;
      owned_.push_back(&v);
    }
    return true;
  }

  // The arguments a member's parameters declare (the first `count` of them), mostly of their
  // declared types, the rest of any kind; in rgvarg order, the last argument first.
  bool arguments(std::span<const ParameterInfo> parameters, uint32_t count) {
    args_.assign(count, VARIANT{});
    for (uint32_t i = 0; i < count; ++i) {
      VARIANT& v = args_[count - 1 - i];
      if (!typedValue(v, parameters[i])) return false;
      owned_.push_back(&v);
    }
    return true;
  }

  std::vector<VARIANT>& args() { return args_; }

 private:
  String text() {
    String t;
    switch (data_.ConsumeIntegralInRange(0, 2)) {
      case 0: t = String(kTexts[data_.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)]); break;
      case 1: t = fuzzing::fromUtf8(data_.ConsumeRandomLengthString(80)); break;
      default: {  // any UTF-16 units, lone surrogates and NULs included
        const std::string bytes = data_.ConsumeRandomLengthString(80);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
          t.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
    }
    return fuzzing::confined(std::move(t));
  }

  bool newString(BSTR& out) {
    if (data_.ConsumeIntegralInRange(0, 15) == 0) {
      out = nullptr;  // the null string is the empty one
      return true;
    }
    const String t = text();
    if (!fuzzing::engineSafe(utf8(t))) return false;
    out = MarlixSysAllocStringLen(t.data(), static_cast<uint32_t>(t.size()));
    return true;
  }

  // A number that a cursor, position or mode parameter may take, or any bits.
  uint64_t bits() {
    if (data_.ConsumeBool()) return static_cast<uint64_t>(data_.ConsumeIntegralInRange<int64_t>(-2, 7));
    return data_.ConsumeIntegral<uint64_t>();
  }

  // A value of a parameter's type, by reference where the parameter is one (and now and then
  // where it is not), or now and then a value of any kind.
  bool typedValue(VARIANT& v, const ParameterInfo& parameter) {
    if (parameter.type == ParameterType::Variant || data_.ConsumeIntegralInRange(0, 5) == 0) return value(v, 0);
    MarlixVariantInit(&v);
    const bool byReference = data_.ConsumeIntegralInRange(0, parameter.byReference ? 2 : 8) == 0
                                 ? !parameter.byReference
                                 : parameter.byReference;
    switch (parameter.type) {
      case ParameterType::String: {
        if (!byReference) return newString(v.bstrVal) && (v.vt = VT_BSTR, true);
        blocks_.push_back(std::make_unique<unsigned char[]>(sizeof(BSTR)));
        auto* cell = reinterpret_cast<BSTR*>(blocks_.back().get());
        *cell = nullptr;
        cells_.push_back(cell);
        v.vt = VT_BYREF | VT_BSTR;
        v.byref = cell;
        return newString(*cell);
      }
      case ParameterType::Long:
      case ParameterType::Integer: {
        const bool isLong = parameter.type == ParameterType::Long;
        const int32_t number = data_.ConsumeIntegralInRange<int32_t>(-1, 6);
        if (!byReference) {
          v.vt = isLong ? VT_I4 : VT_I2;
          if (isLong)
            v.lVal = number;
          else
            v.iVal = static_cast<int16_t>(number);
          return true;
        }
        blocks_.push_back(std::make_unique<unsigned char[]>(isLong ? 4 : 2));
        unsigned char* block = blocks_.back().get();
        if (isLong)
          std::memcpy(block, &number, 4);
        else {
          const auto small = static_cast<int16_t>(number);
          std::memcpy(block, &small, 2);
        }
        v.vt = VT_BYREF | (isLong ? VT_I4 : VT_I2);
        v.byref = block;
        return true;
      }
      case ParameterType::Variant: break;
    }
    return value(v, 0);
  }

  VARTYPE kind() {
    if (data_.ConsumeIntegralInRange(0, 31) == 0) return data_.ConsumeIntegral<VARTYPE>();
    VARTYPE k = kKinds[data_.ConsumeIntegralInRange<size_t>(0, std::size(kKinds) - 1)];
    if (data_.ConsumeIntegralInRange(0, 15) == 0) k |= VT_ARRAY;
    return k;
  }

  // A value of any kind into v; by reference, the target is a block of exactly its kind's size.
  bool value(VARIANT& v, int depth) {
    MarlixVariantInit(&v);
    const bool byReference = depth < 3 && data_.ConsumeIntegralInRange(0, 3) == 0;
    VARTYPE k = kind() & ~VT_BYREF;
    if (!byReference) {
      if ((k & ~VT_ARRAY) == VT_VARIANT) k = VT_I4;  // a VARIANT only goes by reference
      if (k == VT_BSTR) return newString(v.bstrVal) && (v.vt = VT_BSTR, true);
      if (k == VT_DECIMAL) {
        const std::vector<uint8_t> bytes = data_.ConsumeBytes<uint8_t>(sizeof(DECIMAL));
        if (!bytes.empty()) std::memcpy(&v.decVal, bytes.data(), bytes.size());
      } else if ((k & VT_ARRAY) != 0 || k == VT_DISPATCH || k == VT_UNKNOWN || k == 36) {
        // Pointers stay null: the component must not follow them anyway.
      } else {
        v.ullVal = bits();
      }
      v.vt = k;
      return true;
    }
    k &= ~VT_ARRAY;
    const size_t size = referencedSize(k);
    if (data_.ConsumeIntegralInRange(0, 15) == 0) {
      v.vt = k | VT_BYREF;  // a null reference
      return true;
    }
    blocks_.push_back(std::make_unique<unsigned char[]>(size));
    unsigned char* block = blocks_.back().get();
    if (k == VT_VARIANT) {
      auto* target = reinterpret_cast<VARIANT*>(block);
      if (!value(*target, depth + 1)) return false;
      owned_.push_back(target);
    } else if (k == VT_BSTR) {
      auto* cell = reinterpret_cast<BSTR*>(block);
      *cell = nullptr;
      cells_.push_back(cell);
      if (!newString(*cell)) return false;
    } else if (k == VT_DISPATCH || k == VT_UNKNOWN) {
      std::memset(block, 0, size);
    } else {
      const std::vector<uint8_t> bytes = data_.ConsumeBytes<uint8_t>(size);
      std::memset(block, 0, size);
      if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    }
    v.vt = k | VT_BYREF;
    v.byref = block;
    return true;
  }

  FuzzedDataProvider& data_;
  std::vector<VARIANT> args_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::vector<VARIANT*> owned_;
  std::vector<BSTR*> cells_;
};

bool answerOfInvoke(HRESULT hr) {
  switch (hr) {
    case S_OK:
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
    case DISP_E_EXCEPTION:
    case DISP_E_OVERFLOW:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_UNKNOWNINTERFACE:
    case E_INVALIDARG:
    case E_POINTER: return true;
    default: return false;
  }
}

bool resultKind(VARTYPE kind) {
  switch (kind) {
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_UI1: return true;
    default: return false;
  }
}

// One Invoke as the input describes it: mostly a call of a member as a script would make it
// (its DISPID and kind, its parameters mostly of their declared types, trailing optional ones
// left off, a put's value named DISPID_PROPERTYPUT), otherwise anything. False when the input
// was refused.
bool invoke(MarlixODBC* object, FuzzedDataProvider& data) {
  const std::span<const MemberInfo> table = members();
  DISPID member;
  uint16_t flags;
  uint32_t count, named = 0;
  std::vector<DISPID> names;
  Call call(data);
  if (data.ConsumeIntegralInRange(0, 3) != 0) {
    const MemberInfo& m = table[data.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
    member = m.id;
    flags = m.kind;
    size_t required = 0;
    for (const ParameterInfo& p : m.parameters) required += p.optional ? 0 : 1;
    count = static_cast<uint32_t>(data.ConsumeIntegralInRange(required, m.parameters.size()));
    if (flags == DISPATCH_PROPERTYPUT && count == 1) {
      named = 1;
      names.push_back(DISPID_PROPERTYPUT);
    }
    if (!call.arguments(m.parameters, count)) return false;
  } else {
    member = data.ConsumeIntegralInRange(0, 7) != 0
                 ? memberIds()[data.ConsumeIntegralInRange<size_t>(0, memberIds().size() - 1)]
                 : data.ConsumeIntegral<DISPID>();
    constexpr uint16_t kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF,
                                   DISPATCH_METHOD | DISPATCH_PROPERTYGET};
    flags = data.ConsumeIntegralInRange(0, 7) != 0
                ? kFlags[data.ConsumeIntegralInRange<size_t>(0, std::size(kFlags) - 1)]
                : data.ConsumeIntegral<uint16_t>();
    count = data.ConsumeIntegralInRange<uint32_t>(0, 8);
    named = data.ConsumeIntegralInRange(0, 3) == 0 ? data.ConsumeIntegralInRange<uint32_t>(0, count) : 0;
    names.resize(named);
    for (DISPID& id : names)
      id = data.ConsumeIntegralInRange(0, 3) == 0 ? DISPID_PROPERTYPUT : data.ConsumeIntegralInRange<DISPID>(-2, 8);
    if (!call.arguments(count)) return false;
  }
  std::vector<VARIANT>& args = call.args();
  std::vector<VARIANT> before = args;

  const IID* riid = data.ConsumeIntegralInRange(0, 15) != 0 ? &IID_NULL : data.ConsumeBool() ? nullptr : &IID_IDispatch;
  DISPPARAMS params{args.empty() ? nullptr : args.data(), names.empty() ? nullptr : names.data(), count, named};
  VARIANT result;
  MarlixVariantInit(&result);
  EXCEPINFO exception{};
  uint32_t argumentError = UINT32_MAX;
  const bool wantResult = data.ConsumeIntegralInRange(0, 7) != 0;
  const bool wantException = data.ConsumeIntegralInRange(0, 7) != 0;
  const bool wantArgumentError = data.ConsumeIntegralInRange(0, 7) != 0;

  const HRESULT hr =
      object->lpVtbl->Invoke(object, member, riid, 0, flags, &params, wantResult ? &result : nullptr,
                             wantException ? &exception : nullptr, wantArgumentError ? &argumentError : nullptr);

  const std::string what = "Invoke(" + std::to_string(member) + ", flags " + std::to_string(flags) + ", " +
                           std::to_string(count) + " arguments, " + std::to_string(named) + " named)";
  MARLIX_FUZZ_CHECK(answerOfInvoke(hr), what + " answered HRESULT " + std::to_string(hr));
  if (hr == S_OK && wantResult)
    MARLIX_FUZZ_CHECK(resultKind(result.vt), what + " gave a result of kind " + std::to_string(result.vt));
  if (hr != S_OK) MARLIX_FUZZ_CHECK(result.vt == VT_EMPTY, what + " failed but left a result");
  if (wantArgumentError && argumentError != UINT32_MAX)
    MARLIX_FUZZ_CHECK(argumentError < count, what + " blamed argument " + std::to_string(argumentError));
  if (wantArgumentError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADVARTYPE || hr == DISP_E_OVERFLOW))
    MARLIX_FUZZ_CHECK(argumentError < count, what + " failed a conversion without naming the argument");
  for (size_t i = 0; i < args.size(); ++i)
    if ((before[i].vt & VT_BYREF) == 0)
      MARLIX_FUZZ_CHECK(std::memcmp(&before[i], &args[i], sizeof(VARIANT)) == 0,
                        what + " changed argument " + std::to_string(i) + ", passed by value");
  if (hr == DISP_E_EXCEPTION && wantException) {
    MARLIX_FUZZ_CHECK(exception.bstrSource != nullptr && exception.bstrDescription != nullptr,
                      what + " failed without its source and description");
    MARLIX_FUZZ_CHECK(exception.scode == MARLIX_FAILURE_HRESULT(exception.scode & 0xFFFF),
                      what + " failed with an scode outside the run-time failures");
  }
  MarlixSysFreeString(exception.bstrSource);
  MarlixSysFreeString(exception.bstrDescription);
  MarlixSysFreeString(exception.bstrHelpFile);
  MarlixVariantClear(&result);
  return true;
}

void namesOf(MarlixODBC* object, FuzzedDataProvider& data) {
  std::vector<String> texts(data.ConsumeIntegralInRange<size_t>(0, 3));
  for (String& t : texts) t = fuzzing::fromUtf8(data.ConsumeRandomLengthString(24));
  std::vector<OLECHAR*> names;
  for (String& t : texts) names.push_back(t.data());
  std::vector<DISPID> ids(texts.size(), 12345);
  const HRESULT hr =
      object->lpVtbl->GetIDsOfNames(object, &IID_NULL, names.empty() ? nullptr : names.data(),
                                    static_cast<uint32_t>(names.size()), 0, ids.empty() ? nullptr : ids.data());
  MARLIX_FUZZ_CHECK(hr == S_OK || hr == DISP_E_UNKNOWNNAME || hr == E_INVALIDARG || hr == E_POINTER,
                    "GetIDsOfNames answered HRESULT " + std::to_string(hr));
  if (hr == S_OK)
    for (size_t i = 1; i < ids.size(); ++i)
      MARLIX_FUZZ_CHECK(ids[i] >= 0 && ids[i] < 7, "GetIDsOfNames gave a parameter a position outside the members'");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::initialize(argc, argv);
  fuzzing::prepareDatabase({u"CREATE TABLE t (n INTEGER, s VARCHAR(20), r REAL, d TIMESTAMP, b BLOB, x)",
                            u"INSERT INTO t VALUES (1, 'one', 1.5, '2024-03-05 07:08:09', x'00ff', NULL)",
                            u"INSERT INTO t VALUES (2, 'zwei', -0.25, '1899-12-30 00:00:00', x'', 'text')",
                            u"INSERT INTO t VALUES (3, NULL, NULL, 'not a date', NULL, 3.75)"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const fuzzing::InputScope scope;
  FuzzedDataProvider data(bytes, size);

  MarlixODBC* object = nullptr;
  if (detail::ComObject::create(&IID_MarlixODBC, reinterpret_cast<void**>(&object)) != S_OK) fuzzing::fail("no object");
  ODBC& early = static_cast<detail::ComObject*>(object)->Object;
  if (data.ConsumeIntegralInRange(0, 7) != 0) {
    BSTR name = MarlixSysAllocString(fuzzing::kDataSource);
    int16_t connected = -1;
    object->lpVtbl->Connect(object, name, nullptr, nullptr, &connected);
    MarlixSysFreeString(name);
    MARLIX_FUZZ_CHECK(connected == 0, "cannot connect to the sandbox's database");
  }

  for (int calls = 0; calls < 12 && data.remaining_bytes() > 0; ++calls) {
    if (data.ConsumeIntegralInRange(0, 15) == 0)
      namesOf(object, data);
    else if (!invoke(object, data))
      break;
    fuzzing::checkObjectState(early);
    MARLIX_FUZZ_CHECK(!detail::holdsNul(std::get<String>(early.printdebug())),
                      "the debug log's path holds a NUL, where the file system would cut it");
  }

  MARLIX_FUZZ_CHECK(object->lpVtbl->Release(object) == 0, "the object outlived its last release");
  MARLIX_FUZZ_CHECK(DllCanUnloadNow() == S_OK, "the server still counts an object after its last release");
  return 0;
}
