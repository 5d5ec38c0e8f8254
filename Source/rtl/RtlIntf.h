// Reference-counted interfaces. Every interface derives virtually from IInterface, so an object
// has one IInterface whatever number of interfaces it implements, and declares its identifier as
// `static constexpr TGUID IID` and its operations in their declared order. An object answers
// QueryInterface from a per-class interface table (QX_INTERFACES), then from an overridable
// fall-back.
#pragma once

#include <atomic>
#include <utility>

#include "RtlExcept.h"

namespace Quonix {

struct IInterface {
  static constexpr TGUID IID = QXGuid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

 protected:
  virtual ~IInterface() = default;
};

// Declares an interface's parent so that a query for the parent's identifier finds it too.
#define QX_INTERFACE_PARENT(Parent) using InterfaceParent = Parent;

namespace detail {
template <class I>
concept HasInterfaceParent = requires { typename I::InterfaceParent; };

// True when `iid` names I or one of its declared parents.
template <class I>
constexpr bool InterfaceMatches(const TGUID& iid) {
  if (I::IID == iid) return true;
  if constexpr (HasInterfaceParent<I>)
    return InterfaceMatches<typename I::InterfaceParent>(iid);
  else
    return false;
}

// The pointer stored in `obj` for interface I of a parent interface P of I: pointer to I
// converted to P (an interface pointer must point at the interface asked for).
template <class I>
void* InterfacePointer(I* p, const TGUID& iid) {
  if (I::IID == iid) return static_cast<void*>(p);
  if constexpr (HasInterfaceParent<I>)
    return InterfacePointer<typename I::InterfaceParent>(static_cast<typename I::InterfaceParent*>(p), iid);
  else
    return nullptr;
}
}  // namespace detail

// Intrusive smart pointer for interface references.
template <class I>
class IPtr {
  I* FPtr = nullptr;

 public:
  IPtr() = default;
  IPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  IPtr(I* p) : FPtr(p) {
    if (FPtr) FPtr->_AddRef();
  }
  IPtr(const IPtr& o) : IPtr(o.FPtr) {}
  IPtr(IPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class J>
    requires std::is_convertible_v<J*, I*>
  IPtr(const IPtr<J>& o) : IPtr(static_cast<I*>(o.Get())) {}
  ~IPtr() { Reset(); }

  IPtr& operator=(const IPtr& o) {
    IPtr(o).Swap(*this);
    return *this;
  }
  IPtr& operator=(IPtr&& o) noexcept {
    IPtr(std::move(o)).Swap(*this);
    return *this;
  }
  IPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  void Reset() {
    if (I* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  void Swap(IPtr& o) noexcept { std::swap(FPtr, o.FPtr); }
  // Adopts a pointer that already carries a reference (as QueryInterface hands it out).
  static IPtr Adopt(I* p) {
    IPtr r;
    r.FPtr = p;
    return r;
  }
  I* Detach() { return std::exchange(FPtr, nullptr); }

  I* Get() const { return FPtr; }
  I* operator->() const {
    QX_ASSERT(FPtr != nullptr);
    return FPtr;
  }
  I& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  friend bool operator==(const IPtr& a, const IPtr& b) { return a.FPtr == b.FPtr; }
  friend bool operator==(const IPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

  // The interface I of any interface reference, or nil.
  template <class J>
  static IPtr Query(J* obj) {
    if (!obj) return IPtr();
    void* out = nullptr;
    if (obj->QueryInterface(I::IID, &out) != S_OK || !out) return IPtr();
    return Adopt(static_cast<I*>(out));
  }
  template <class J>
  static IPtr Query(const IPtr<J>& obj) {
    return Query(obj.Get());
  }
};

// Counted form: sets `out` (a new reference) and answers whether obj offers I.
template <class I, class J>
bool Supports(J* obj, IPtr<I>& out) {
  out = IPtr<I>::Query(obj);
  return static_cast<bool>(out);
}
template <class I, class J>
bool Supports(const IPtr<J>& obj, IPtr<I>& out) {
  return Supports(obj.Get(), out);
}
template <class I, class J>
bool Supports(J* obj) {
  return static_cast<bool>(IPtr<I>::Query(obj));
}

// Raw form: does not touch the reference count; needed inside release paths and monitor lookups.
template <class I, class J>
I* SupportsRaw(J* obj) {
  if (!obj) return nullptr;
  void* out = nullptr;
  if (obj->QueryInterface(I::IID, &out) != S_OK || !out) return nullptr;
  I* r = static_cast<I*>(out);
  r->_Release();
  return r;
}

// The class library's component reference interface: the component behind an object.
class TComponent;
struct IInterfaceComponentReference : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{E28B1858-EC86-4559-8FCD-6B4F824151ED}");
  virtual TComponent* GetComponent() = 0;
};

// The per-class interface table. QX_INTERFACES(Parent, I1, I2, ...) inside a class answers the
// listed interfaces (and their declared parents), then asks Parent's table.
#define QX_INTERFACES(Parent, ...)                                                          \
 protected:                                                                                 \
  bool QXGetInterface(const ::Quonix::TGUID& iid, void** obj) override {                    \
    if (::Quonix::detail::LookupInterfaces<__VA_ARGS__>(this, iid, obj)) return true;       \
    return Parent::QXGetInterface(iid, obj);                                                \
  }                                                                                         \
                                                                                            \
 private:

namespace detail {
template <class... Is, class C>
bool LookupInterfaces(C* self, const TGUID& iid, void** obj) {
  void* found = nullptr;
  ((found || !InterfaceMatches<Is>(iid) ? void() : void(found = InterfacePointer<Is>(static_cast<Is*>(self), iid))), ...);
  if (!found) return false;
  *obj = found;
  return true;
}
}  // namespace detail

// Base of interfaced objects. The count is atomic. Construction never frees the object: create
// through MakeIntf, which constructs, runs the virtual Initialize and hands over an IPtr.
class TInterfacedObject : public TObject, public virtual IInterface {
  QX_CLASS(TInterfacedObject, TObject)
 public:
  TInterfacedObject() = default;
  ~TInterfacedObject() override;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override;
  int32_t _Release() override;
  int32_t RefCount() const { return FRefCount.load(std::memory_order_acquire); }

  // Construction work that may hand out references to the object; MakeIntf calls it.
  virtual void Initialize() {}

 protected:
  // The class's own interface table; the base answers IInterface.
  virtual bool QXGetInterface(const TGUID& iid, void** obj);
  // Asked when the table does not answer; the base answers nothing.
  virtual HRESULT QueryInterfaceFallback(const TGUID& iid, void** obj);
  std::atomic<int32_t> FRefCount{0};
};

// Constructs T, runs Initialize and returns the requested interface (default: IInterface).
template <class T, class I = IInterface, class... Args>
IPtr<I> MakeIntf(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  obj->_AddRef();  // holds the object while Initialize runs
  try {
    obj->Initialize();
  } catch (...) {
    obj->_Release();
    throw;
  }
  IPtr<I> r = IPtr<I>::Query(static_cast<IInterface*>(obj));
  obj->_Release();
  return r;
}

}  // namespace Quonix
