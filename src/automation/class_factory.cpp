// The class factory of ODBC and the export that hands it out.
#include <atomic>
#include <new>

#include "automation/com_object.h"
#include "automation/server_references.h"

namespace marlix::detail {
namespace {

struct ClassFactory : IClassFactory {
  ClassFactory();
  ~ClassFactory() { releaseServerReference(); }
  std::atomic<uint32_t> References{1};
};

ClassFactory& self(IClassFactory* This) { return *static_cast<ClassFactory*>(This); }

HRESULT QueryInterface(IClassFactory* This, const IID* riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == nullptr) return E_INVALIDARG;
  if (!sameGuid(*riid, IID_IUnknown) && !sameGuid(*riid, IID_IClassFactory)) return E_NOINTERFACE;
  self(This).References.fetch_add(1);
  *ppv = This;
  return S_OK;
}

uint32_t AddRef(IClassFactory* This) { return self(This).References.fetch_add(1) + 1; }

uint32_t Release(IClassFactory* This) {
  const uint32_t left = self(This).References.fetch_sub(1) - 1;
  if (left == 0) delete &self(This);
  return left;
}

HRESULT CreateInstance(IClassFactory*, IUnknown* outer, const IID* riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return ComObject::create(riid, ppv);
}

// Locks held through LockServer; an unlock without a lock changes nothing.
std::atomic<long> serverLocks{0};

HRESULT LockServer(IClassFactory*, int32_t lock) {
  if (lock != 0) {
    serverLocks.fetch_add(1);
    addServerReference();
    return S_OK;
  }
  long held = serverLocks.load();
  while (held > 0 && !serverLocks.compare_exchange_weak(held, held - 1)) {
  }
  if (held > 0) releaseServerReference();
  return S_OK;
}

const IClassFactoryVtbl kVtable = {QueryInterface, AddRef, Release, CreateInstance, LockServer};

ClassFactory::ClassFactory() : IClassFactory{&kVtable} { addServerReference(); }

}  // namespace
}  // namespace marlix::detail

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  using namespace marlix::detail;
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid == nullptr || riid == nullptr) return E_INVALIDARG;
  if (!sameGuid(*rclsid, CLSID_MarlixODBC)) return CLASS_E_CLASSNOTAVAILABLE;
  ClassFactory* factory = new (std::nothrow) ClassFactory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = QueryInterface(factory, riid, ppv);
  Release(factory);
  return hr;
}
