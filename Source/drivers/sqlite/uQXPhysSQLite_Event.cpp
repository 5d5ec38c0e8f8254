// POST_EVENT and the SQLite event alerter.
#include "uQXPhysSQLite_Event.h"

#include <algorithm>

#include "RtlString.h"

namespace Quonix {

namespace {

constexpr const char16_t* CPostEventName = u"POST_EVENT";
constexpr int CPostEventMaxArgs = 5;

}  // namespace

// =============================================================================================
// POST_EVENT

TQXPhysSQLitePostEventFunc::TQXPhysSQLitePostEventFunc(TSQLiteLib* ALib, int AArgs) : TSQLiteFunction(ALib) {
  FName = CPostEventName;
  FArgs = AArgs;
}

void TQXPhysSQLitePostEventFunc::Register(TSQLiteLib* ALib, TSQLiteExtensionClass) {
  for (int n = 1; n <= CPostEventMaxArgs; ++n)
    ALib->AdoptExtension(std::make_unique<TQXPhysSQLitePostEventFunc>(ALib, n));
}

void TQXPhysSQLitePostEventFunc::DoCalculate(TSQLiteFunctionData* AData) {
  // Databases that are no driver connection's have no alerters.
  auto* conn = dynamic_cast<TQXPhysSQLiteConnection*>(AData->GetDatabase()->GetOwningObj());
  if (!conn) return;
  TSQLiteInputs* inputs = AData->GetInputs();
  const String name = inputs->GetItems(0)->GetAsString();

  // The list is read under the connection's lock; the alerters are called outside it.
  std::vector<IPtr<IQXPhysEventAlerter>> alerters;
  conn->Lock();
  try {
    for (int i = 0; i < conn->GetEventCount(); ++i) alerters.push_back(conn->GetEvents(i));
  } catch (...) {
    conn->Unlock();
    throw;
  }
  conn->Unlock();

  Variant params;
  bool paramsBuilt = false;
  for (const IPtr<IQXPhysEventAlerter>& alerter : alerters) {
    auto* listener = dynamic_cast<TQXPhysSQLiteEventAlerter*>(alerter.Get());
    if (!listener || !listener->ListensFor(name)) continue;
    if (!paramsBuilt) {
      // Function inputs have no declared kind: the values travel as their 8-bit text.
      if (inputs->GetCount() > 1) {
        TVariantArray values;
        for (int i = 1; i < inputs->GetCount(); ++i) values.emplace_back(inputs->GetItems(i)->GetAsAnsiString());
        params = VarArrayOf(values);
      }
      paramsBuilt = true;
    }
    // Posting never waits for the event thread, so a main thread that signals needs no pumping
    // here; pumping would run handlers in the middle of the running statement.
    listener->PostEvent(new TQXPhysSQLiteEventMessage(name, params));
  }
}

void QXPhysSQLiteEventInitialize() { QXExtensionManager()->AddExtension({TQXPhysSQLitePostEventFunc::StaticClass()}); }

void QXPhysSQLiteEventFinalize() { QXExtensionManager()->RemoveExtension(TQXPhysSQLitePostEventFunc::StaticClass()); }

// =============================================================================================
// TQXPhysSQLiteEventAlerter

bool TQXPhysSQLiteEventAlerter::ListensFor(const String& AName) {
  std::lock_guard guard(FRegisteredLock);
  return std::any_of(FRegistered.begin(), FRegistered.end(), [&](const String& n) { return SameText(n, AName); });
}

// In the event thread, while the owner waits for the registration: the names hold still.
void TQXPhysSQLiteEventAlerter::InternalRegister() {
  std::vector<String> names;
  for (int i = 0; i < FNames->GetCount(); ++i) names.push_back(FNames->Get(i));
  std::lock_guard guard(FRegisteredLock);
  FRegistered = std::move(names);
}

void TQXPhysSQLiteEventAlerter::InternalUnregister() {
  std::lock_guard guard(FRegisteredLock);
  FRegistered.clear();
}

void TQXPhysSQLiteEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysSQLiteEventMessage*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FName, msg->FParams);
}

void TQXPhysSQLiteEventAlerter::InternalSignal(const String& AEvent, const Variant& AArgument) {
  String sql = String(u"SELECT ") + CPostEventName + u"(" + QuotedStr(AEvent);
  if (!AArgument.IsEmpty()) sql += u", " + QuotedStr(VarToStr(AArgument));
  sql += u")";
  static_cast<TQXPhysSQLiteConnection*>(FConnectionObj)->ExecuteDirect(sql);
}

}  // namespace Quonix
