// The class factory of ODBC and the export that hands it out.
#include <atomic>

#include "automation/com_object.h"
#include "automation/server_references.h"
#include "automation/unknown.h"

namespace marlix::detail {
namespace {

// A factory holds one server reference from construction to destruction; its own reference count
// starts at 1.
struct ClassFactory : IClassFactory {
  ClassFactory();
  ~ClassFactory() { releaseServerReference(); }
  std::atomic<uint32_t> References{1};
};

using FactoryUnknown = Unknown<ClassFactory, IClassFactory, IID_IUnknown, IID_IClassFactory>;

HRESULT MARLIX_CALL CreateInstance(IClassFactory*, IUnknown* outer, MarlixRefIid riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return ComObject::create(iidPointer(riid), ppv);
}

// Locks held through LockServer; an unlock without a lock changes nothing.
std::atomic<long> serverLocks{0};

// Each lock adds a server reference, and each unlock that matches a lock releases one.
HRESULT MARLIX_CALL LockServer(IClassFactory*, MarlixBool lock) {
  if (lock != 0) {
    serverLocks.fetch_add(1);
    addServerReference();
    return S_OK;
  }
  long held = serverLocks.load();
  // Decrements only while the count is above zero and retries when another thread changed it; held
  // is the value before the decrement, so an unlock at zero releases nothing.
  while (held > 0 && !serverLocks.compare_exchange_weak(held, held - 1)) {
  }
  if (held > 0) releaseServerReference();
  return S_OK;
}

const IClassFactoryVtbl kVtable = {FactoryUnknown::QueryInterface, FactoryUnknown::AddRef, FactoryUnknown::Release,
                                   CreateInstance, LockServer};

ClassFactory::ClassFactory() : IClassFactory{&kVtable} { addServerReference(); }

}  // namespace
}  // namespace marlix::detail

extern "C" HRESULT MARLIX_CALL DllGetClassObject(MarlixRefIid passedClsid, MarlixRefIid passedIid, void** ppv) {
  using namespace marlix::detail;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  const CLSID* rclsid = iidPointer(passedClsid);
  const IID* riid = iidPointer(passedIid);
  if (rclsid == nullptr || riid == nullptr) return E_INVALIDARG;
  // Only the ODBC class is served; each request gets a new factory holding the interface asked
  // for.
  if (!sameGuid(*rclsid, CLSID_MarlixODBC)) return CLASS_E_CLASSNOTAVAILABLE;
  return FactoryUnknown::create(riid, ppv);
}
