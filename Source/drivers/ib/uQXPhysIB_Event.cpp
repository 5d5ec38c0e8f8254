// The InterBase/Firebird "Events" alerter.
#include "uQXPhysIB_Event.h"

#include <algorithm>

#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

// ACounts must point to at least ISC_STATUS_LENGTH counters, as that many are copied whatever the
// number of names. FError stays empty, which InternalHandle reads as a normal delivery.
TQXPhysIBEventMessage::TQXPhysIBEventMessage(int ABaseIndex, const ISC_ULONG* ACounts) : FBaseIndex(ABaseIndex) {
  std::copy_n(ACounts, ISC_STATUS_LENGTH, FCounts);
}

TQXPhysIBEventAlerter::~TQXPhysIBEventAlerter() = default;

// The casts are unchecked and rely on FEventConnection being a clone of this driver's own
// connection. A nil clone comes out as nullptr.
TQXPhysIBConnection* TQXPhysIBEventAlerter::GetEventConnection() const {
  return static_cast<TQXPhysIBConnection*>(static_cast<TQXPhysConnection*>(FEventConnection.Get()));
}

// The name it's gives EXECUTE BLOCK AS BEGIN POST_EVENT 'it''s'; END.
String TQXPhysIBEventAlerter::SignalText(const String& AEvent) {
  String literal = u"'";
  for (char16_t c : AEvent) literal += c == u'\'' ? String(u"''") : String(1, c);
  return u"EXECUTE BLOCK AS BEGIN POST_EVENT " + literal + u"'; END";
}

// Both members are set only in the last two lines, so a failure to open the clone or to build the
// events leaves the alerter without a half-made handle.
void TQXPhysIBEventAlerter::InternalAllocHandle() {
  IPtr<IQXPhysConnection> clone = FConnection->Clone();
  auto* ib = static_cast<TQXPhysIBConnection*>(static_cast<TQXPhysConnection*>(clone.Get()));
  ib->SetCompanion(true);
  if (clone->GetState() == TQXPhysConnectionState::csDisconnected) clone->Open();
  auto events = std::make_unique<TIBEvents>(ib->GetIBDatabase(), this);
  events->GetNames()->Assign(FNames.get());
  // The callback runs in the client's thread and captures this, so FEvents must be gone before the
  // alerter is.
  events->SetOnFired([this](TIBEvents*, int ABaseIndex, const ISC_ULONG* ACounts) {
    if (IsRunning()) PostEvent(new TQXPhysIBEventMessage(ABaseIndex, ACounts));
  });
  events->SetOnFailed([this](TIBEvents*, std::exception_ptr AError) { DeliveryFailed(AError); });
  FEventConnection = clone;
  FEvents = std::move(events);
}

void TQXPhysIBEventAlerter::InternalReleaseHandle() {
  // TIBEvents goes first: its destructor cancels and waits for a delivery still running, which
  // uses the clone's attachment.
  FEvents.reset();
  FEventConnection = nullptr;
}

// The exception is thrown again only so that CaptureCurrentException can turn it into an object
// the message owns and carries to the event thread.
void TQXPhysIBEventAlerter::DeliveryFailed(std::exception_ptr AError) {
  if (!AError || !IsRunning()) return;
  try {
    std::rethrow_exception(AError);
  } catch (...) {
    PostEvent(new TQXPhysIBEventMessage(CaptureCurrentException()));
  }
}

void TQXPhysIBEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysIBEventMessage*>(AMsg);
  if (msg->FError) {
    HandleException(this, msg->FError);
    return;
  }
  // The last slice may be short. With 20 names in slices of 15, base index 15 gives min(30, 20) -
  // 1 = 19, so counters 0 to 4 are read.
  const int last = std::min(msg->FBaseIndex + TIBEventSlice::C_MaxNames, FNames->GetCount()) - 1;
  for (int i = msg->FBaseIndex; i <= last; ++i) {
    // The handler is fetched anew for each name, so the loop stops if it goes away during a call.
    IPtr<IQXPhysEventHandler> handler = GetHandler();
    if (!handler) break;
    const ISC_ULONG count = msg->FCounts[i - msg->FBaseIndex];
    if (count != 0) handler->HandleEvent(FNames->Get(i), Variant(static_cast<int32_t>(count)));
  }
}

void TQXPhysIBEventAlerter::InternalRegister() {
  FEvents->Allocate();
  FEvents->Register();
}

void TQXPhysIBEventAlerter::InternalUnregister() {
  if (!FEvents) return;
  // The slices are released even when cancelling fails, and the failure still reaches the caller.
  try {
    FEvents->Cancel();
  } catch (...) {
    FEvents->Release();
    throw;
  }
  FEvents->Release();
}

// The argument is ignored because POST_EVENT carries just a name. Listeners hear of the event once
// the posting transaction commits.
void TQXPhysIBEventAlerter::InternalSignal(const String& AEvent, const Variant&) {
  auto* own = static_cast<TQXPhysIBConnection*>(FConnectionObj);
  if (own->GetLib()->GetBrand() != TQXPhysIBBrand::ibFirebird) QXCapabilityNotSupported(own, {u"Phys", u"IB"});
  IPtr<IQXPhysCommand> cmd;
  FConnection->CreateCommand(cmd);
  SetupCommand(cmd.Get());
  cmd->Prepare(SignalText(AEvent), true);
  cmd->Execute(1, 0, true);
}

}  // namespace Quonix
