// The process-wide factory registry: interface identifier (and provider name) -> factory, and
// TQXObject, the reference-counted base of every factory-made object.
#pragma once

#include <mutex>
#include <vector>

#include "uQXStanIntf.h"

namespace Quonix {

class TQXObject;

// Metaclass of TQXObject and its descendants: the virtual constructor and the class-level
// IsFactoryEnabled. A descendant overrides IsFactoryEnabled by declaring its own static
// ClassIsFactoryEnabled.
class TQXObjectClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual bool IsFactoryEnabled(const String& factoryProvider, const String& requestedProvider) const = 0;
  // Constructs the object and runs its Initialize; the result carries no reference yet.
  virtual TQXObject* Create() const = 0;
};
using TQXObjectClass = const TQXObjectClassInfo*;

template <class T>
class TQXObjectClassOf : public TClassInfoOf<T, TQXObjectClassInfo> {
 public:
  using TClassInfoOf<T, TQXObjectClassInfo>::TClassInfoOf;
  bool IsFactoryEnabled(const String& factoryProvider, const String& requestedProvider) const override {
    return T::ClassIsFactoryEnabled(factoryProvider, requestedProvider);
  }
  TQXObject* Create() const override;
};

#define QX_OBJECT_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXObjectClassOf)

class TQXObject : public TInterfacedObject, public IQXStanComponentReference {
  QX_OBJECT_CLASS(TQXObject, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanComponentReference)
 public:
  TQXObject() = default;

  // The base answers true when the two provider names are equal under QXCompareText, so an empty
  // request matches only an empty registration.
  static bool ClassIsFactoryEnabled(const String& factoryProvider, const String& requestedProvider);

  // Called by a singleton factory before it drops its reference, to break reference cycles.
  virtual void Finalize() {}

  // Atomic; answer the new count. A count that reaches 0 frees the object.
  int32_t QXAddRef(int32_t amount = 1);
  int32_t QXDecRef(int32_t amount = 1);

  // IQXStanComponentReference
  void SetComponentReference(IInterfaceComponentReference* value) override;

  // Constructs T the way the virtual constructor does: runs Initialize while the object holds a
  // temporary reference, and returns it without references.
  template <class T>
  static T* CreateInstance() {
    T* obj = new T();
    obj->AfterConstruction();
    return obj;
  }

 protected:
  HRESULT QueryInterfaceFallback(const TGUID& iid, void** obj) override;

 private:
  void AfterConstruction();
  IPtr<IInterfaceComponentReference> FComponentReference;
};

template <class T>
TQXObject* TQXObjectClassOf<T>::Create() const {
  if constexpr (std::is_abstract_v<T>)
    return nullptr;
  else
    return TQXObject::CreateInstance<T>();
}

class TQXFactory : public TObject {
  QX_CLASS(TQXFactory, TObject)
 public:
  // Appends the factory to the registry as its last step.
  TQXFactory(TQXObjectClass cls, const TGUID& classID, const String& provider = String(),
             const String& unitName = String());
  ~TQXFactory() override;

  // One friend line: provider name, "=", unit name (listing only). Duplicates are ignored.
  void AddFriend(const String& line);
  // The per-factory step of QXGetProviders.
  void GetProviders(std::vector<String>& list) const;
  virtual TQXObject* CreateObject() = 0;

  TQXObjectClass GetClass() const { return FClass; }
  const TGUID& GetClassID() const { return FClassID; }
  const String& GetProvider() const { return FProvider; }
  const String& GetUnit() const { return FUnit; }

 protected:
  TQXObjectClass FClass;
  TGUID FClassID;
  String FProvider;
  String FUnit;
  std::vector<String> FFriends;  // sorted, without duplicates
};

class TQXSingletonFactory : public TQXFactory {
  QX_CLASS(TQXSingletonFactory, TQXFactory)
 public:
  using TQXFactory::TQXFactory;
  ~TQXSingletonFactory() override;
  TQXObject* CreateObject() override;

 private:
  std::mutex FLock;
  TQXObject* FSingleton = nullptr;
  IPtr<IInterface> FSingletonIntf;
};

class TQXMultyInstanceFactory : public TQXFactory {
  QX_CLASS(TQXMultyInstanceFactory, TQXFactory)
 public:
  using TQXFactory::TQXFactory;
  TQXObject* CreateObject() override;
};

// Creates an object for `iid` (and the provider) and stores a new reference in *out. Raises the
// missing-factory error when nothing matches and `required` is set; otherwise *out becomes nil.
// After QXTerminate it always answers nil and raises nothing.
void QXCreateInterface(const TGUID& iid, void** out, bool required = true, const String& provider = String());

template <class I>
void QXCreateInterface(IPtr<I>& out, bool required = true, const String& provider = String()) {
  void* p = nullptr;
  QXCreateInterface(I::IID, &p, required, provider);
  out = p ? IPtr<I>::Adopt(static_cast<I*>(p)) : IPtr<I>();
}

// Appends "provider=unit" per factory registered for `iid`, and at design time the friend lines.
void QXGetProviders(const TGUID& iid, std::vector<String>& list);

// At design time frees the factory and clears the variable; otherwise the factory lives until
// QXTerminate.
void QXReleaseFactoryImpl(TQXFactory*& factory);
template <class F>
void QXReleaseFactory(F*& factory) {
  TQXFactory* f = factory;
  QXReleaseFactoryImpl(f);
  factory = static_cast<F*>(f);
}

// Ends the registry once: frees the factories last registered first, finalizes the singletons and
// runs the registered shut-down steps. Every later lookup yields nil.
void QXTerminate();

// Shut-down steps that run at the end of QXTerminate (the shared timer thread registers one).
void QXAddTerminateStep(void (*step)());

// Start-up of the unit: creates the registry (again after QXTerminate; its shut-down steps stay).
void QXStanFactoryInitialize();

}  // namespace Quonix
