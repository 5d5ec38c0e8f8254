#include "uQXStanIntf.h"

namespace Quonix {

namespace {

String ClassAndAddress(const TObject* AObj) { return AObj->ClassName() + u"(" + QXObjectAddressText(AObj) + u")"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMoniAdapterComponentProxy

String TQXMoniAdapterComponentProxy::GetName() {
  String name = FComp->GetNamePath();
  return name.empty() ? ClassAndAddress(FComp) : name;
}

IPtr<IQXStanObject> TQXMoniAdapterComponentProxy::GetParent() {
  TComponent* owner = FComp->GetOwner();
  if (!owner || owner->InheritsFrom(u"TApplication")) return nullptr;
  if (auto own = IPtr<IQXStanObject>::Query(static_cast<IInterface*>(owner))) return own;
  return MakeIntf<TQXMoniAdapterComponentProxy, IQXStanObject>(owner);
}

// ---------------------------------------------------------------------------------------------
// TQXMoniAdapterHelper

TQXMoniAdapterHelper::~TQXMoniAdapterHelper() {
  // Runs while the traced object is being destroyed: a client failure must not escape here.
  try {
    if (FMoniClient && FHandle != 0)
      if (IQXMoniAdapter* adapter = Adapter()) FMoniClient->UnregisterAdapter(adapter);
  } catch (...) {
  }
}

// The traced object's adapter, found by its class rather than by QueryInterface: the helper also
// works while the traced object is being built or destroyed, when counting references on it
// would free it.
IQXMoniAdapter* TQXMoniAdapterHelper::Adapter() const { return dynamic_cast<IQXMoniAdapter*>(FAdaptedObj); }

void TQXMoniAdapterHelper::SetOwner(TObject* AOwner, const String& ARole) {
  if (auto* comp = dynamic_cast<TComponent*>(AOwner)) {
    FProxy = MakeIntf<TQXMoniAdapterComponentProxy, IQXStanObject>(comp);
    FParentObj = nullptr;
  } else {
    FProxy = nullptr;
    FParentObj = AOwner;
  }
  FRole = ARole;
}

void TQXMoniAdapterHelper::RegisterClient(IQXMoniClient* AMoniClient) {
  if (GetIsRegistered() || !AMoniClient || !AMoniClient->GetTracing()) return;
  FMoniClient = AMoniClient;
  if (IQXMoniAdapter* adapter = Adapter()) {
    FHandle = AMoniClient->RegisterAdapter(adapter);
    AMoniClient->AdapterChanged(adapter);
  }
}

void TQXMoniAdapterHelper::UnRegisterClient() {
  // The client still sees the handle (through the adapter's GetHandle) while it unregisters.
  struct ResetHandle {
    uint32_t& Handle;
    ~ResetHandle() { Handle = 0; }
  } reset{FHandle};
  if (GetIsRegistered() && FMoniClient)
    if (IQXMoniAdapter* adapter = Adapter()) FMoniClient->UnregisterAdapter(adapter);
}

String TQXMoniAdapterHelper::GetName() const {
  String name = FProxy ? FProxy->GetName() : ClassAndAddress(FAdaptedObj);
  return FRole.empty() ? name : FRole + u": " + name;
}

IPtr<IQXStanObject> TQXMoniAdapterHelper::GetParent() const {
  if (FProxy) return FProxy->GetParent();
  return IPtr<IQXStanObject>::Query(dynamic_cast<IInterface*>(FParentObj));
}

}  // namespace Quonix
