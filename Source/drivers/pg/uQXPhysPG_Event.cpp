// The PostgreSQL "Notifies" event alerter and its wait thread.
#include "uQXPhysPG_Event.h"

#include "RtlSocket.h"
#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// Servers from 9.0 on take a payload with NOTIFY.
constexpr int64_t CPgVersion90 = 900000000;
// The server keeps 63 bytes of a name.
constexpr size_t CPgMaxIdentLength = 63;
// How long the wait thread waits on the socket per turn (ms): a stop is seen within that time.
constexpr uint32_t CPollInterval = 100;

bool IsPlainIdentifier(const String& AName) {
  if (AName.empty() || AName.size() > CPgMaxIdentLength) return false;
  auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
  if (!letter(AName[0])) return false;
  for (char16_t c : AName)
    if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'$') return false;
  return true;
}

}  // namespace

// =============================================================================================
// TQXPhysPgEventAlerter

TQXPhysPgEventAlerter::~TQXPhysPgEventAlerter() = default;

void TQXPhysPgEventAlerter::WaitLoop() {
  while (!FWaitStop && IsRunning()) {
    try {
      if (!Poll()) return;
    } catch (const EQXDBEngineException& e) {
      // A cancel from AbortJob only interrupts the wait.
      if (e.GetKind() == TQXCommandExceptionKind::ekCmdAborted) continue;
      // Any other failure (the session lost, say) ends the listening: the event thread reports
      // it through the error path and stops the job, so the owner learns that no more events
      // come and may register again.
      FWaitStop = true;
      PostEvent(new TQXPhysEventFailureMessage(CaptureCurrentException()));
      return;
    } catch (...) {
      return;
    }
  }
}

String TQXPhysPgEventAlerter::ChannelText(const String& AName) {
  return IsPlainIdentifier(AName) ? AName : QXPgQuotedIdent(AName);
}

TQXPhysPgConnection* TQXPhysPgEventAlerter::GetWaitConnection() const {
  return static_cast<TQXPhysPgConnection*>(static_cast<TQXPhysConnection*>(FWaitConnection.Get()));
}

void TQXPhysPgEventAlerter::InternalAllocHandle() {
  IPtr<IQXPhysConnection> wait = OpenWaitConnection();
  std::lock_guard waitLock(FWaitLock);
  FWaitConnection = wait;
}

void TQXPhysPgEventAlerter::InternalReleaseHandle() {
  JoinWaitThread();
  IPtr<IQXPhysConnection> wait;
  {
    std::lock_guard waitLock(FWaitLock);
    wait.Swap(FWaitConnection);
  }
  // Closed outside the lock, as the last reference goes.
}

void TQXPhysPgEventAlerter::JoinWaitThread() {
  FWaitStop = true;
  FWaitThread.reset();
}

TPgConnection* TQXPhysPgEventAlerter::WaitPgConnection() const {
  TQXPhysPgConnection* wait = GetWaitConnection();
  return wait ? wait->GetPgConnection() : nullptr;
}

bool TQXPhysPgEventAlerter::Poll() {
  int socket;
  {
    std::lock_guard waitLock(FWaitLock);
    TPgConnection* connection = WaitPgConnection();
    if (!connection) return false;
    socket = connection->GetSocket();
  }
  // The wait holds no lock, or Signal and Unregister would hardly ever get the connection: the
  // lock would be taken straight back after each wait. A connection without a socket is lost;
  // taking input in then says so.
  const bool readable = socket < 0 || WaitReadable(socket, CPollInterval);
  std::lock_guard waitLock(FWaitLock);
  TPgConnection* connection = WaitPgConnection();
  if (!connection) return false;
  if (readable) connection->ConsumeInput();
  // Statements run on the connection (NOTIFY among them) may have taken notifications in
  // already: they are read whether or not more came.
  String name, payload;
  int procID = 0;
  while (connection->ReadNotifies(name, procID, payload)) PostEvent(new TQXPhysPgEventMessage(name, procID, payload));
  return true;
}

void TQXPhysPgEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysPgEventMessage*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler())
    handler->HandleEvent(msg->FName, VarArrayOf({Variant(msg->FProcID), Variant(msg->FParam)}));
}

void TQXPhysPgEventAlerter::InternalAbortJob() {
  FWaitStop = true;
  // The cancel request has a connection of its own: it needs no wait lock.
  TQXPhysPgConnection* wait = GetWaitConnection();
  if (TPgConnection* connection = wait ? wait->GetPgConnection() : nullptr) connection->Abort();
}

void TQXPhysPgEventAlerter::RunOnWaitConnection(const String& ASQL) {
  std::lock_guard waitLock(FWaitLock);
  TQXPhysPgConnection* wait = GetWaitConnection();
  if (!wait) FConnectionObj->CheckActive();  // 302 when the wait connection is not there
  wait->ExecuteDirect(ASQL);
}

void TQXPhysPgEventAlerter::InternalRegister() {
  JoinWaitThread();
  for (int i = 0; i < FNames->GetCount(); ++i) RunOnWaitConnection(u"LISTEN " + ChannelText(FNames->Get(i)));
  FWaitStop = false;
  FWaitThread = std::make_unique<TQXPhysEventWaitThread>(FWaitStop, [this] { WaitLoop(); });
}

void TQXPhysPgEventAlerter::InternalUnregister() {
  FWaitStop = true;
  for (int i = 0; i < FNames->GetCount(); ++i) RunOnWaitConnection(u"UNLISTEN " + ChannelText(FNames->Get(i)));
}

void TQXPhysPgEventAlerter::InternalSignal(const String& AEvent, const Variant& AArgument) {
  auto* own = static_cast<TQXPhysPgConnection*>(FConnectionObj);
  String sql = u"NOTIFY " + ChannelText(AEvent);
  const String argument = AArgument.IsEmpty() || AArgument.IsNull() ? String() : VarToStr(AArgument);
  if (!argument.empty()) {
    if (own->GetServerVersion() < CPgVersion90) QXCapabilityNotSupported(own, PgLayers());
    sql += u", " + own->StringLiteral(argument);
  }
  // Without a registration there is no wait connection: the alerter's own connection sends.
  {
    std::lock_guard waitLock(FWaitLock);
    if (TQXPhysPgConnection* wait = GetWaitConnection()) {
      wait->ExecuteDirect(sql);
      return;
    }
  }
  own->ExecuteDirect(sql);
}

}  // namespace Quonix
