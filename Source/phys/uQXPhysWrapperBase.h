// What the drivers' client-library wrappers share: the monitor and tracing switch of a wrapper
// class, the environment a wrapper works in (its client library, the object its failures are
// reported for, the monitor and the tracing switch),
// the base of the wrapper objects, the copying and storing of a native error item's own fields,
// and the registration of a driver's native exception as a storable class.
//
// Threads: an environment and its wrapper objects are used by one thread at a time (their
// connection's lock).
#pragma once

#include <memory>
#include <vector>

#include "uQXStanError.h"
#include "uQXStanIntf.h"
#include "uQXStanStorage.h"
#include "uQXStanUtil.h"

namespace Quonix {

// The monitor and the tracing switch, for a wrapper class that has a base of its own (a handle
// class whose connection is also one of its handles).
class TQXPhysWrapperTrace {
 public:
  IQXMoniClient* GetMonitor() const { return FMonitor.Get(); }
  void SetMonitor(IQXMoniClient* AValue) { FMonitor = AValue; }
  // True only with a monitor that traces and the switch on; callers test it before building
  // costly trace arguments.
  bool GetTracing() const { return FTracing && FMonitor && FMonitor->GetTracing(); }
  void SetTracing(bool AValue) { FTracing = AValue; }

  // One event for ASender to the monitor while tracing; AArgs are name/value pairs.
  void TraceFor(TObject* ASender, TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg,
                TVarRecList AArgs) const {
    if (GetTracing()) FMonitor->Notify(AKind, AStep, ASender, AMsg, AArgs);
  }

 protected:
  ~TQXPhysWrapperTrace() = default;

  IPtr<IQXMoniClient> FMonitor;
  bool FTracing = false;
};

// One per connection or service, created and freed with it; the wrapper objects hold it and never
// free it. The connection copies its monitor and tracing switch here whenever its tracing
// changes.
//
// A plain base rather than a TObject, so that an environment which is itself a wrapped client
// handle (an OCI environment) takes it beside its handle base.
class TQXPhysWrapperEnv : public TQXPhysWrapperTrace {
 public:
  TQXPhysWrapperEnv(TQXLibrary* ALib, TObject* AOwningObj) : FLib(ALib), FOwningObj(AOwningObj) {}
  virtual ~TQXPhysWrapperEnv() = default;
  TQXPhysWrapperEnv(const TQXPhysWrapperEnv&) = delete;
  TQXPhysWrapperEnv& operator=(const TQXPhysWrapperEnv&) = delete;

  // The connection or service: the object exceptions and traces are reported for.
  TObject* GetOwningObj() const { return FOwningObj; }

  // A client call (kind ekVendor, step esProgress), or any other event, to the monitor while
  // tracing, sent for the owning object; AArgs are name/value pairs. Nothing while not tracing.
  void Trace(const String& AMsg, TVarRecList AArgs) const {
    TraceFor(FOwningObj, TQXMoniEventKind::ekVendor, TQXMoniEventStep::esProgress, AMsg, AArgs);
  }
  void Trace(TQXMoniEventKind AKind, TQXMoniEventStep AStep, const String& AMsg, TVarRecList AArgs) const {
    TraceFor(FOwningObj, AKind, AStep, AMsg, AArgs);
  }

 protected:
  TQXLibrary* FLib;
  TObject* FOwningObj;
};

// The base of the wrapper objects: the environment it works through and the object its
// exceptions are raised for. A driver's wrapper base narrows GetEnv to its own environment.
class TQXPhysWrapperObject : public TObject {
  QX_CLASS(TQXPhysWrapperObject, TObject)
 public:
  TQXPhysWrapperObject(TQXPhysWrapperEnv* AEnv, TObject* AOwningObj) : FEnv(AEnv), FOwningObj(AOwningObj) {}

  TObject* GetOwningObj() const { return FOwningObj; }

 protected:
  TQXPhysWrapperEnv* FEnv;
  TObject* FOwningObj;
};

// ---------------------------------------------------------------------------------------------
// Native error items with fields of their own

// One own field of the item class TItem: its storage key and its member (text or number; an
// empty text and 0 are the defaults, not written).
template <class TItem>
struct TQXDBErrorField {
  TQXDBErrorField(const char16_t* AName, String TItem::*AText) : Name(AName), Text(AText) {}
  TQXDBErrorField(const char16_t* AName, int TItem::*ANumber) : Name(AName), Number(ANumber) {}
  const char16_t* Name;
  String TItem::*Text = nullptr;
  int TItem::*Number = nullptr;
};

// The base of an item class TSelf with fields of its own, which TSelf lists once in storage
// order as `static const std::vector<TQXDBErrorField<TSelf>>& OwnFields()`. Assign copies them
// from an item of the same class; storage holds the base's keys, then them.
template <class TSelf>
class TQXDBErrorOwnFields : public TQXDBError {
 public:
  using TQXDBError::TQXDBError;

  void Assign(const TQXDBError& ASource) override {
    TQXDBError::Assign(ASource);
    auto* source = dynamic_cast<const TSelf*>(&ASource);
    if (!source) return;
    auto& self = static_cast<TSelf&>(*this);
    for (const TQXDBErrorField<TSelf>& field : TSelf::OwnFields()) {
      if (field.Text) self.*field.Text = source->*field.Text;
      if (field.Number) self.*field.Number = source->*field.Number;
    }
  }

  void LoadFromStorage(TQXStorage* AStorage) override {
    TQXDBError::LoadFromStorage(AStorage);
    auto& self = static_cast<TSelf&>(*this);
    for (const TQXDBErrorField<TSelf>& field : TSelf::OwnFields()) {
      if (field.Text) self.*field.Text = AStorage->ReadString(field.Name, String());
      if (field.Number) self.*field.Number = AStorage->ReadInteger(field.Name, 0);
    }
  }

  void SaveToStorage(TQXStorage* AStorage) const override {
    TQXDBError::SaveToStorage(AStorage);
    const auto& self = static_cast<const TSelf&>(*this);
    for (const TQXDBErrorField<TSelf>& field : TSelf::OwnFields()) {
      if (field.Text) AStorage->WriteString(field.Name, self.*field.Text, String());
      if (field.Number) AStorage->WriteInteger(field.Name, self.*field.Number, 0);
    }
  }
};

// Registers the native exception class E (default-constructible, loading itself from storage)
// as the storable class AStreamingName: a driver's start-up calls it once.
template <class E>
void QXRegisterNativeException(const String& AStreamingName) {
  QXStorageManager()->RegisterClass(
      E::StaticClass(), AStreamingName,
      [](TQXStorage* AStorage) -> TObject* {
        auto result = std::make_unique<E>();
        result->LoadFromStorage(AStorage);
        return result.release();
      },
      QXExceptionSave);
}

}  // namespace Quonix
