// Test doubles of the monitor client and of a library object (physical-layer object or component)
// as the foundation sees them: name and parent, monitor adapter items, error handler.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"

namespace QuonixTest {

using namespace Quonix;

// A monitor client that records the calls the foundation makes. RegisterAdapter answers
// `NextHandle` (0 acts as a client without a registry of adapters).
class TCallLogMoniClient : public TInterfacedObject, public IQXMoniClient {
  QX_CLASS(TCallLogMoniClient, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXMoniClient)
 public:
  bool Tracing = true;
  uint32_t NextHandle = 7;
  bool FailUnregister = false;
  std::vector<std::string> Calls;  // "register", "changed", "unregister <adapter's handle>"

  bool GetTracing() override { return Tracing; }
  void SetTracing(bool AValue) override { Tracing = AValue; }
  String GetName() override { return u"TestMonitor"; }
  void SetName(const String&) override {}
  TQXMoniEventKinds GetEventKinds() override { return {}; }
  void SetEventKinds(TQXMoniEventKinds) override {}
  IPtr<IQXMoniClientOutputHandler> GetOutputHandler() override { return nullptr; }
  void SetOutputHandler(IQXMoniClientOutputHandler*) override {}
  void Notify(TQXMoniEventKind, TQXMoniEventStep, TObject*, const String&, TVarRecList) override {}
  uint32_t RegisterAdapter(IQXMoniAdapter*) override {
    Calls.push_back("register");
    return NextHandle;
  }
  void UnregisterAdapter(IQXMoniAdapter* AAdapter) override {
    Calls.push_back("unregister " + std::to_string(AAdapter->GetHandle()));
    if (FailUnregister) throw Exception(u"monitor gone");
  }
  void AdapterChanged(IQXMoniAdapter*) override { Calls.push_back("changed"); }
  void ResetFailure() override {}
};

// A monitor client that keeps every event with its items as text ("name=value").
class TRecordingMonitor : public TCallLogMoniClient {
  QX_CLASS(TRecordingMonitor, TCallLogMoniClient)
 public:
  struct TEvent {
    TQXMoniEventKind Kind;
    std::string Msg;
    std::vector<std::string> Items;
    // The value of the item with this name; "<none>" when absent.
    std::string Item(const std::string& AName) const {
      for (const std::string& item : Items)
        if (item.compare(0, AName.size() + 1, AName + "=") == 0) return item.substr(AName.size() + 1);
      return "<none>";
    }
  };

  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep, TObject*, const String& AMsg, TVarRecList AArgs) override {
    TEvent event{AKind, Utf8Encode(AMsg), {}};
    std::string name;
    bool isName = true;
    for (const VarRec& arg : AArgs) {
      if (isName)
        name = Text(arg);
      else
        event.Items.push_back(name + "=" + Text(arg));
      isName = !isName;
    }
    std::lock_guard guard(FLock);
    FEvents.push_back(std::move(event));
  }

  std::vector<TEvent> Events() {
    std::lock_guard guard(FLock);
    return FEvents;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TEvent& e : Events()) names.push_back(e.Msg);
    return names;
  }
  void Clear() {
    std::lock_guard guard(FLock);
    FEvents.clear();
  }

 private:
  static std::string Text(const VarRec& AArg) {
    switch (AArg.GetKind()) {
      case VarRec::vtInteger: return std::to_string(AArg.AsInteger());
      case VarRec::vtInt64: return std::to_string(AArg.AsInt64());
      case VarRec::vtBoolean: return AArg.AsBoolean() ? "True" : "False";
      case VarRec::vtPointer: return AArg.AsPointer() ? "<ptr>" : "nil";
      case VarRec::vtPChar: return AArg.AsPChar() ? AArg.AsPChar() : "";
      case VarRec::vtPWideChar: return AArg.AsPWideChar() ? Utf8Encode(AArg.AsPWideChar()) : "";
      case VarRec::vtAnsiString: return AArg.AsAnsiString();
      case VarRec::vtUnicodeString: return Utf8Encode(AArg.AsUnicodeString());
      default: return "<?>";
    }
  }

  std::mutex FLock;
  std::vector<TEvent> FEvents;
};

// A library object. It answers only the interfaces listed in `Offers`, so one class plays a plain
// object, a named object, a traced command and an object with an error handler.
class TTestObject : public TInterfacedObject,
                    public IQXStanObject,
                    public IQXMoniAdapter,
                    public IQXStanErrorHandler {
  QX_CLASS(TTestObject, TInterfacedObject)
 public:
  std::vector<TGUID> Offers;
  String Name;
  IPtr<IQXStanObject> Parent;
  TQXMoniAdapterItemKinds SupportItems;
  struct TItem {
    String Name;
    Variant Value;
    TQXMoniAdapterItemKind Kind;
  };
  std::vector<TItem> Items;
  std::function<void(IQXStanObject*, std::unique_ptr<Exception>&)> OnHandleException;
  // When set, name, parent and handle come from the helper, as traced objects do it.
  TQXMoniAdapterHelper* Helper = nullptr;

  // IQXStanObject
  String GetName() override { return Helper ? Helper->GetName() : Name; }
  IPtr<IQXStanObject> GetParent() override { return Helper ? Helper->GetParent() : Parent; }
  void BeforeReuse() override {}
  void AfterReuse() override {}
  void SetOwner(TObject*, const String&) override {}
  // IQXMoniAdapter
  uint32_t GetHandle() override { return Helper ? Helper->GetHandle() : 0; }
  int GetItemCount() override { return static_cast<int>(Items.size()); }
  TQXMoniAdapterItemKinds GetSupportItems() override { return SupportItems; }
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override {
    AName = Items[AIndex].Name;
    AValue = Items[AIndex].Value;
    AKind = Items[AIndex].Kind;
  }
  // IQXStanErrorHandler
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override {
    if (OnHandleException) OnHandleException(AInitiator, AException);
  }

 protected:
  bool QXGetInterface(const TGUID& iid, void** obj) override {
    if (std::find(Offers.begin(), Offers.end(), iid) != Offers.end() &&
        detail::LookupInterfaces<IQXStanObject, IQXMoniAdapter, IQXStanErrorHandler>(this, iid, obj))
      return true;
    return TInterfacedObject::QXGetInterface(iid, obj);
  }
};

// A named object in a chain: Make(u"Manager"), Make(u"Conn", manager), ...
inline IPtr<TTestObject> MakeNamed(const String& AName, const IPtr<TTestObject>& AParent = nullptr) {
  IPtr<TTestObject> obj(new TTestObject());
  obj->Offers = {IQXStanObject::IID};
  obj->Name = AName;
  if (AParent) obj->Parent = IPtr<IQXStanObject>(static_cast<IQXStanObject*>(AParent.Get()));
  return obj;
}

}  // namespace QuonixTest
