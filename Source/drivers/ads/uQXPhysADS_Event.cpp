// The Advantage "Events" event alerter and its wait thread.
#include "uQXPhysADS_Event.h"

#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// The event that only wakes the wait thread; never delivered.
constexpr const char16_t* CWakeUp = u"_QX_WAKEUP";

// The name is compared in upper case, so the helper is found however the server keeps its case.
// The same name stands in CHelperCreate and InternalSignal, and all three must agree.
constexpr const char16_t* CHelperExists =
    u"SELECT 1 FROM system.storedprocedures WHERE UPPER(Name) = '_QX__SIGNALEVENT'";
constexpr const char16_t* CHelperCreate =
    u"CREATE PROCEDURE _QX__SIGNALEVENT (AEvNm CHAR(200), AWFC LOGICAL, AEvDt MEMO) BEGIN DECLARE AEvNm CHAR(200), "
    u"AWFC LOGICAL, AEvDt MEMO; AEvNm = (SELECT A.AEvNm FROM __INPUT A); AWFC = (SELECT A.AWFC FROM __INPUT A); "
    u"AEvDt = (SELECT A.AEvDt FROM __INPUT A); EXECUTE PROCEDURE sp_SignalEvent(AEvNm, AWFC, 0, AEvDt); END;";
constexpr const char16_t* CCreateEvent = u"EXECUTE PROCEDURE sp_CreateEvent(:EventName, 2)";
constexpr const char16_t* CWaitForAny = u"SELECT * FROM (EXECUTE PROCEDURE sp_WaitForAnyEvent(-1, 0, 0)) A";
constexpr const char16_t* CDropAll = u"EXECUTE PROCEDURE sp_DropAllEvents(0)";

}  // namespace

// The wait thread runs on this object's members, so it has to end before they are destroyed.
TQXPhysADSEventAlerter::~TQXPhysADSEventAlerter() { JoinWaitThread(); }

// The members are set only after the connection and the command are ready, so a failure on the way
// leaves them as they were.
void TQXPhysADSEventAlerter::InternalAllocHandle() {
  IPtr<IQXPhysConnection> wait = OpenWaitConnection();
  IPtr<IQXPhysCommand> command;
  wait->CreateCommand(command);
  SetupCommand(command.Get());
  FWaitConnection = wait;
  FWaitCommand = command;
  FTab = std::make_unique<TQXDatSTable>();
}

// The thread goes first because it uses the table and the command; the command goes before the
// connection it was created on.
void TQXPhysADSEventAlerter::InternalReleaseHandle() {
  JoinWaitThread();
  FTab.reset();
  FWaitCommand = nullptr;
  FWaitConnection = nullptr;
}

// One command serves in turn for the helper check, its creation, the event registrations and the
// wait. A thread from an earlier registration must therefore be joined first.
void TQXPhysADSEventAlerter::InternalRegister() {
  JoinWaitThread();
  FWaitCommand->Prepare(CHelperExists, true);
  FWaitCommand->Define(FTab.get(), TQXPhysMetaInfoMergeMode::mmReset);
  FWaitCommand->Open(true);
  FWaitCommand->Fetch(FTab.get(), true, true);
  FWaitCommand->Close();
  const bool helperExists = FTab->GetRows()->GetCount() > 0;
  // PostRows defines the table only while it has no columns, so the column of the check must not
  // stay behind.
  FTab->Reset();
  if (!helperExists) {
    FWaitCommand->Prepare(CHelperCreate, true);
    FWaitCommand->Execute(1, 0, true);
  }
  FWaitCommand->GetParams()->Clear();
  TQXParam* name = FWaitCommand->GetParams()->Add(u"EventName", TFieldType::ftString);
  FWaitCommand->Prepare(CCreateEvent, false);
  auto create = [&](const String& AName) {
    name->SetAsString(AName);
    FWaitCommand->Execute(1, 0, true);
  };
  // The wake-up event is registered on the wait connection like the user's events, which lets
  // InternalAbortJob end a wait by signalling it.
  create(CWakeUp);
  for (int i = 0; i < FNames->GetCount(); ++i) create(FNames->Get(i));
  FWaitCommand->Prepare(CWaitForAny, true);
  // An earlier stop leaves the flag set, and the new loop would end at once. The wait statement is
  // prepared before the thread starts, since the command then belongs to the thread.
  FWaitStop = false;
  FWaitThread = std::make_unique<TQXPhysEventWaitThread>(FWaitStop, [this] { WaitLoop(); });
}

void TQXPhysADSEventAlerter::WaitLoop() {
  while (!FWaitStop && IsRunning()) {
    try {
      FWaitCommand->Open(true);
      // The flag may have been set during the wait, and rows that arrive with a stop are not
      // posted.
      if (!FWaitStop) PostRows();
      FWaitCommand->Close();
    } catch (const EQXDBEngineException& e) {
      FTab->Clear();
      try {
        FWaitCommand->Close();
      } catch (...) {
      }
      // A cancelled wait is no failure: the loop condition decides whether to wait again or end.
      if (e.GetKind() == TQXCommandExceptionKind::ekCmdAborted) continue;
      FWaitStop = true;
      try {
        AbortJob();
      } catch (...) {
      }
      return;
    } catch (...) {
      FTab->Clear();
      return;
    }
  }
}

// Column 0 holds the event name, 1 the signal count and 2 the message. Rows (A, 2), (B, 0) and the
// wake-up event post one message, for A with count 2.
void TQXPhysADSEventAlerter::PostRows() {
  if (FTab->GetColumns()->GetCount() == 0) FWaitCommand->Define(FTab.get(), TQXPhysMetaInfoMergeMode::mmReset);
  try {
    FWaitCommand->Fetch(FTab.get(), true, true);
    TQXDatSTableRowList* rows = FTab->GetRows();
    for (int i = 0; i < rows->GetCount(); ++i) {
      TQXDatSRow* row = rows->GetItemsI(i);
      const String eventName = VarToStr(row->GetData(0));
      const Variant count = row->GetData(1);
      const int32_t n = count.IsNull() || count.IsEmpty() ? 0 : count.AsInteger();
      if (n == 0 || SameText(eventName, CWakeUp)) continue;
      PostEvent(new TQXPhysADSEventMessage(eventName, n, VarToStr(row->GetData(2))));
    }
  } catch (...) {
    FTab->Clear();
    throw;
  }
  // The next wait must not find these rows again.
  FTab->Clear();
}

void TQXPhysADSEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysADSEventMessage*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FName, Variant(msg->FMessage));
}

void TQXPhysADSEventAlerter::InternalAbortJob() {
  if (!FWaitThread) return;
  FWaitStop = true;
  // The wake-up ends the blocking wait through the server; the cancel ends one the wake-up did not
  // reach (a wait about to begin sees the stop flag).
  try {
    // A failed signal is swallowed so that the cancel below still runs.
    InternalSignal(CWakeUp, Variant::Null());
  } catch (...) {
  }
  if (FWaitCommand) FWaitCommand->AbortJob(false);
}

void TQXPhysADSEventAlerter::JoinWaitThread() {
  if (!FWaitThread) return;
  InternalAbortJob();
  FWaitThread.reset();
}

void TQXPhysADSEventAlerter::InternalUnregister() {
  JoinWaitThread();
  if (!FWaitCommand) return;
  try {
    FWaitCommand->Prepare(CDropAll, true);
    FWaitCommand->Execute(1, 0, true);
  } catch (...) {
  }
}

// Uses a new command on the alerter's main connection, because the wait command may be blocked.
// Event Changed with argument 5 runs _QX__SIGNALEVENT('Changed', true, '5'); a null or empty
// variant is sent as NULL without quotes.
void TQXPhysADSEventAlerter::InternalSignal(const String& AEvent, const Variant& AArgument) {
  IPtr<IQXPhysCommand> command;
  FConnection->CreateCommand(command);
  SetupCommand(command.Get());
  const String value = AArgument.IsNull() || AArgument.IsEmpty() ? String(u"NULL") : QuotedStr(VarToStr(AArgument));
  command->Prepare(u"EXECUTE PROCEDURE _QX__SIGNALEVENT(" + QuotedStr(AEvent) + u", true, " + value + u")", true);
  command->Execute(1, 0, true);
}

}  // namespace Quonix
