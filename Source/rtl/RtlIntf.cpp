/*
 * Implements the atomic reference count and interface lookup of counted objects: a query tries the
 * class's table, then the fall-back, and the release that brings the count to zero deletes the
 * object.
 */
#include "RtlIntf.h"

namespace Quonix {

TInterfacedObject::~TInterfacedObject() = default;

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  if (QXGetInterface(iid, obj)) {
    static_cast<IInterface*>(static_cast<TInterfacedObject*>(this))->_AddRef();
    return S_OK;
  }
  return QueryInterfaceFallback(iid, obj);
}

bool TInterfacedObject::QXGetInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID) {
    *obj = static_cast<IInterface*>(this);
    return true;
  }
  return false;
}

HRESULT TInterfacedObject::QueryInterfaceFallback(const TGUID&, void**) { return E_NOINTERFACE; }

int32_t TInterfacedObject::_AddRef() { return FRefCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

int32_t TInterfacedObject::_Release() {
  int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  QX_ASSERT(n >= 0);
  // The count was copied to n, so returning it does not touch the deleted object.
  if (n == 0) delete this;
  return n;
}

}  // namespace Quonix
