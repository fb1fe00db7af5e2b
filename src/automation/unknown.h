// IUnknown of the objects the binary interface hands out (the ODBC object and its class factory):
// the interfaces an object answers to, its reference count, and its deletion with the last release.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "automation/runtime.h"
#include "marlix/com.h"

namespace marlix::detail {

inline bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// QueryInterface, AddRef and Release of Object, which derives from the C interface struct
// Interface and keeps its count in a member std::atomic<uint32_t> References that starts at 1.
// QueryInterface hands out the same pointer for every interface id in Accepted, adding a reference.
template <typename Object, typename Interface, const IID&... Accepted>
struct Unknown {
  static HRESULT MARLIX_CALL QueryInterface(Interface* This, MarlixRefIid passed, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    const IID* riid = iidPointer(passed);
    if (riid == nullptr) return E_INVALIDARG;
    if (!(sameGuid(*riid, Accepted) || ...)) return E_NOINTERFACE;
    AddRef(This);
    *ppv = This;
    return S_OK;
  }

  static MarlixULong MARLIX_CALL AddRef(Interface* This) { return self(This).References.fetch_add(1) + 1; }

  static MarlixULong MARLIX_CALL Release(Interface* This) {
    const uint32_t left = self(This).References.fetch_sub(1) - 1;
    if (left == 0) delete &self(This);
    return left;
  }

  // A new Object handed out as the interface riid in *ppv; nothing is left behind when it
  // answers to no such interface.
  static HRESULT create(const IID* riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    Object* object = new (std::nothrow) Object();
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = riid == nullptr ? E_INVALIDARG : QueryInterface(object, passIid(*riid), ppv);
    Release(object);  // the reference of construction; the one QueryInterface added remains
    return hr;
  }

 private:
  static Object& self(Interface* This) { return *static_cast<Object*>(This); }
};

}  // namespace marlix::detail
