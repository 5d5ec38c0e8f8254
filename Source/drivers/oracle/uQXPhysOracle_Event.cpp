// The Oracle "DBMS_ALERT" and "DBMS_PIPE" event alerters and their wait thread.
#include "uQXPhysOracle_Event.h"

#include <chrono>
#include <vector>

#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

// The alert that only wakes a wait; never delivered.
constexpr const char16_t* CWakeUp = u"_QX_WAKEUP";
// The server waits one day at most; the loop then waits again.
constexpr int32_t CWaitTimeout = 86400;
// A break that found no call running is sent again after this long.
constexpr auto CBreakRetry = std::chrono::milliseconds(20);

// The placeholder names here and in the blocks below must match the parameter names passed to
// SetParams.
constexpr const char16_t* CAlertWait = u"BEGIN\r\nSYS.DBMS_ALERT.WAITANY(:name, :message, :status, :timeout);\r\nEND;";
constexpr const char16_t* CAlertSignal = u"BEGIN SYS.DBMS_ALERT.SIGNAL(:name, :message); END;";
constexpr const char16_t* CPipeWait = u"BEGIN\r\n:result := SYS.DBMS_PIPE.RECEIVE_MESSAGE(:name, :timeout);\r\nEND;";
// Unpacks one item for each execution and tells its type in :tp. Row ids and raw values arrive in
// :vc2 along with plain text, so ReadItems needs just three value parameters. For a type not
// listed here nothing is unpacked.
constexpr const char16_t* CPipeRead =
    u"BEGIN\r\n"
    u":tp := SYS.DBMS_PIPE.NEXT_ITEM_TYPE;\r\n"
    u"IF :tp = 6 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE(:num);\r\n"
    u"ELSIF :tp = 9 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE(:vc2);\r\n"
    u"ELSIF :tp = 11 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE_ROWID(:vc2);\r\n"
    u"ELSIF :tp = 12 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE(:dt);\r\n"
    u"ELSIF :tp = 23 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE_RAW(:vc2);\r\n"
    u"END IF;\r\n"
    u"END;";
constexpr const char16_t* CPipeSend = u"DECLARE i INTEGER; BEGIN i := SYS.DBMS_PIPE.SEND_MESSAGE(:name); END;";
constexpr const char16_t* CPipePack = u"BEGIN SYS.DBMS_PIPE.PACK_MESSAGE(:name); END;";

// Pipe item types as NEXT_ITEM_TYPE tells them.
constexpr int32_t CItemEnd = 0, CItemNumber = 6, CItemVarchar = 9, CItemRowid = 11, CItemDate = 12, CItemRaw = 23;

// Size is given for the text parameters; the others pass -1.
struct TParamSpec {
  const char16_t* Name;
  TParamType Direction;
  TFieldType Type;
  int32_t Size;
};

// The command's parameters made anew from the specs.
void SetParams(IQXPhysCommand* ACommand, std::initializer_list<TParamSpec> ASpecs) {
  TQXParams* params = ACommand->GetParams();
  params->Clear();
  for (const TParamSpec& spec : ASpecs) params->Add(spec.Name, spec.Type, spec.Size, spec.Direction);
}

}  // namespace

// =============================================================================================
// TQXPhysOracleEventAlerter

TQXPhysOracleEventAlerter::~TQXPhysOracleEventAlerter() { JoinWaitThread(); }

// Goes through the common base class because the interface pointer cannot be cast straight to the
// Oracle class. It is valid only for a connection of this driver.
TQXPhysOracleConnection* TQXPhysOracleEventAlerter::OraConnection(IQXPhysConnection* AConnection) {
  return static_cast<TQXPhysOracleConnection*>(static_cast<TQXPhysConnection*>(AConnection));
}

IPtr<IQXPhysCommand> TQXPhysOracleEventAlerter::NewCommand(IQXPhysConnection* AConnection) {
  IPtr<IQXPhysCommand> command;
  AConnection->CreateCommand(command);
  SetupCommand(command.Get());
  return command;
}

void TQXPhysOracleEventAlerter::InternalAllocHandle() {
  // Both objects are made in locals first, so a failure while creating the command leaves the
  // members unset and the new connection is released with its local.
  IPtr<IQXPhysConnection> wait = OpenWaitConnection();
  IPtr<IQXPhysCommand> command = NewCommand(wait.Get());
  FWaitConnection = wait;
  FWaitCommand = command;
}

void TQXPhysOracleEventAlerter::InternalReleaseHandle() {
  JoinWaitThread();
  IPtr<IQXPhysCommand> wait, signal;
  {
    // CancelWait uses FWaitCommand under the same lock, so the pointer is taken out under it and
    // released after it.
    std::lock_guard waitLock(FWaitLock);
    wait.Swap(FWaitCommand);
  }
  signal.Swap(FSignalCommand);
  // The commands go before their connection.
  wait = nullptr;
  signal = nullptr;
  FWaitConnection = nullptr;
}

void TQXPhysOracleEventAlerter::InternalRegister() {
  // The stop flag is still set from an earlier JoinWaitThread; unless it is cleared before the
  // thread starts, WaitLoop would end at once.
  FWaitStop = false;
  std::lock_guard threadLock(FWaitThreadLock);
  FWaitThread = std::make_unique<TQXPhysEventWaitThread>(FWaitStop, [this] { WaitLoop(); });
}

void TQXPhysOracleEventAlerter::InternalUnregister() { JoinWaitThread(); }

void TQXPhysOracleEventAlerter::InternalAbortJob() { JoinWaitThread(); }

void TQXPhysOracleEventAlerter::JoinWaitThread() {
  // The flag is set before the wait is cancelled. In the other order the loop could come back from
  // the cancelled call, see no stop and begin a new wait of up to a day.
  FWaitStop = true;
  CancelWait();
  // The wait thread's own abort only asks: it cannot join itself.
  if (TQXPhysEventWaitThread::IsCurrent()) return;
  std::unique_ptr<TQXPhysEventWaitThread> thread;
  {
    std::lock_guard threadLock(FWaitThreadLock);
    // The thread is taken out under the lock, so of two callers only one gets it and the other
    // finds nothing. It is destroyed outside the lock.
    thread.swap(FWaitThread);
  }
  thread.reset();
}

void TQXPhysOracleEventAlerter::CancelWait() {
  // The break goes to the service of the wait connection, so calls running on FConnection are not
  // touched.
  BreakWait(FWaitLock, [this] { return FWaiting; }, FWaitCommand, CBreakRetry, [this] {
    if (TOCIService* service = OraConnection(FWaitConnection.Get())->GetService()) service->Break(false);
  });
}

bool TQXPhysOracleEventAlerter::Wait() {
  {
    std::lock_guard waitLock(FWaitLock);
    // The stop flag is tested and FWaiting set under one lock. As JoinWaitThread sets the flag
    // before it cancels, either this test sees the stop or the cancelling side sees FWaiting and
    // sends its break.
    if (FWaitStop) return false;
    FWaiting = true;
  }
  auto leave = [this] {
    std::lock_guard waitLock(FWaitLock);
    FWaiting = false;
  };
  // An abort asked for just before the wait starts ends it before the server is called.
  FWaitCommand->SetPendingAbort(&FWaitStop);
  try {
    FWaitCommand->Execute(1, 0, true);
  } catch (...) {
    // The command is used again after the wait, so the pending abort is removed on both ways out;
    // a flag left behind would also apply to the later calls, such as the removal of the alerts.
    FWaitCommand->SetPendingAbort(nullptr);
    leave();
    throw;
  }
  FWaitCommand->SetPendingAbort(nullptr);
  leave();
  // A stop during the wait gives false even if the call returned normally, so a result that
  // arrived too late is not processed.
  return !FWaitStop;
}

void TQXPhysOracleEventAlerter::WaitLoop() {
  // An aborted wait comes back to this test: with the stop set the loop ends, without it the wait
  // starts anew.
  while (!FWaitStop && IsRunning()) {
    try {
      if (!Wait()) return;
      InternalProcessWaitResult();
    } catch (const EQXDBEngineException& e) {
      // The abort only ends the wait; the loop then sees the stop.
      if (FWaitStop || e.GetKind() == TQXCommandExceptionKind::ekCmdAborted) continue;
      // Any other failure (the session lost, say) ends the listening: the event thread reports it
      // through the error path and stops the job, so the owner learns that no more events come
      // and may register again.
      FWaitStop = true;
      PostEvent(new TQXPhysEventFailureMessage(CaptureCurrentException()));
      return;
    } catch (...) {
      FWaitStop = true;
      PostEvent(new TQXPhysEventFailureMessage(CaptureCurrentException()));
      return;
    }
  }
}

// =============================================================================================
// DBMS_ALERT

String TQXPhysOracleEventAlerter_DBMS_ALERT::NamesBlock(const String& ACall) const {
  // ACall is the text of a call up to and including its opening parenthesis. With ACall "P(" and
  // the names A and B the block calls P for the wake-up alert, then for 'A' and 'B'. Being built
  // from the same list, the blocks for registering and removing cover the same names.
  String block = u"BEGIN\r\n" + ACall + QuotedStr(CWakeUp) + u");\r\n";
  for (int i = 0; i < FNames->GetCount(); ++i) block += ACall + QuotedStr(Trim(FNames->Get(i))) + u");\r\n";
  return block + u"END;";
}

void TQXPhysOracleEventAlerter_DBMS_ALERT::InternalRegister() {
  // Alerts are registered for a session, so this runs on the wait connection's command and before
  // the thread starts. The same command is then prepared again for the waiting call, with new
  // parameters.
  FWaitCommand->Prepare(RegisterBlock(), true);
  FWaitCommand->Execute(1, 0, true);
  SetParams(FWaitCommand.Get(), {{u"name", TParamType::ptOutput, TFieldType::ftString, 30},
                                 {u"message", TParamType::ptOutput, TFieldType::ftString, 1800},
                                 {u"status", TParamType::ptOutput, TFieldType::ftInteger, -1},
                                 {u"timeout", TParamType::ptInput, TFieldType::ftInteger, -1}});
  FWaitCommand->GetParams()->ParamByName(u"timeout")->SetAsInteger(CWaitTimeout);
  FWaitCommand->Prepare(CAlertWait, false);
  TQXPhysOracleEventAlerter::InternalRegister();
}

void TQXPhysOracleEventAlerter_DBMS_ALERT::InternalUnregister() {
  // The thread must be finished first, because its command is reused here for the removal. The
  // command can be missing when no handle was allocated.
  TQXPhysOracleEventAlerter::InternalUnregister();
  if (!FWaitCommand) return;
  try {
    FWaitCommand->Prepare(RemoveBlock(), true);
    FWaitCommand->Execute(1, 0, true);
  } catch (...) {
    // The session goes with the wait connection all the same.
  }
}

void TQXPhysOracleEventAlerter_DBMS_ALERT::InternalProcessWaitResult() {
  TQXParams* params = FWaitCommand->GetParams();
  // WAITANY answers 0 when an alert arrived and 1 on a time-out; after a time-out WaitLoop simply
  // waits again.
  if (params->ParamByName(u"status")->GetAsInteger() != 0) return;
  const String name = VarToStr(params->ParamByName(u"name")->GetAsVariant());
  if (SameText(name, CWakeUp)) return;
  PostEvent(new TQXPhysOracleEventMessage_DBMS_ALERT(name, VarToStr(params->ParamByName(u"message")->GetAsVariant())));
}

void TQXPhysOracleEventAlerter_DBMS_ALERT::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysOracleEventMessage_DBMS_ALERT*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FName, Variant(msg->FMessage));
}

void TQXPhysOracleEventAlerter_DBMS_ALERT::InternalSignal(const String& AEvent, const Variant& AArgument) {
  // Created on first use and kept for later signals. It runs on FConnection since the wait
  // connection is busy in WAITANY. DBMS_ALERT signals are transactional: waiting sessions receive
  // them when the signalling transaction commits.
  if (!FSignalCommand) {
    IPtr<IQXPhysCommand> command = NewCommand(FConnection.Get());
    SetParams(command.Get(), {{u"name", TParamType::ptInput, TFieldType::ftString, 30},
                              {u"message", TParamType::ptInput, TFieldType::ftString, 1800}});
    command->Prepare(CAlertSignal, false);
    FSignalCommand = command;
  }
  TQXParams* params = FSignalCommand->GetParams();
  params->ParamByName(u"name")->SetAsString(AEvent);
  params->ParamByName(u"message")->SetAsString(VarToStr(AArgument));
  FSignalCommand->Execute(1, 0, true);
}

// =============================================================================================
// DBMS_PIPE

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalAllocHandle() {
  // Exactly one pipe name is accepted, because InternalRegister reads only the first. The test
  // comes before the wait connection is opened, so a wrong list costs no login.
  if (FNames->GetCount() > 1) QXException(this, OraLayers(), 1333, {});
  if (FNames->GetCount() == 0) QXException(this, OraLayers(), 1336, {});
  TQXPhysOracleEventAlerter::InternalAllocHandle();
  // Uses the wait connection on purpose: a received message lies in a buffer of the receiving
  // session and can be unpacked only there.
  FReadCommand = NewCommand(FWaitConnection.Get());
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalReleaseHandle() {
  // Not while the wait thread may read with it; before their connection.
  JoinWaitThread();
  FReadCommand = nullptr;
  FWriteCommand = nullptr;
  TQXPhysOracleEventAlerter::InternalReleaseHandle();
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalRegister() {
  SetParams(FWaitCommand.Get(), {{u"result", TParamType::ptOutput, TFieldType::ftInteger, -1},
                                 {u"name", TParamType::ptInput, TFieldType::ftString, 128},
                                 {u"timeout", TParamType::ptInput, TFieldType::ftInteger, -1}});
  TQXParams* params = FWaitCommand->GetParams();
  params->ParamByName(u"name")->SetAsString(FNames->Get(0));
  params->ParamByName(u"timeout")->SetAsInteger(CWaitTimeout);
  FWaitCommand->Prepare(CPipeWait, false);
  // The reading command is prepared before the thread starts, as from then on the wait thread uses
  // it.
  SetParams(FReadCommand.Get(), {{u"tp", TParamType::ptOutput, TFieldType::ftInteger, -1},
                                 {u"num", TParamType::ptOutput, TFieldType::ftFloat, -1},
                                 {u"vc2", TParamType::ptOutput, TFieldType::ftString, C_QX_OraPipeItemSize},
                                 {u"dt", TParamType::ptOutput, TFieldType::ftDateTime, -1}});
  FReadCommand->Prepare(CPipeRead, false);
  TQXPhysOracleEventAlerter::InternalRegister();
}

// Collects the items of the received message until the type is 0. A message packed from 5 and 'x'
// gives an array of these two, a single item still gives an array of one, and a message without
// items gives null. A stop may leave the list incomplete; InternalProcessWaitResult then posts
// nothing.
Variant TQXPhysOracleEventAlerter_DBMS_PIPE::ReadItems() {
  TQXParams* params = FReadCommand->GetParams();
  TVariantArray items;
  while (!FWaitStop) {
    FReadCommand->Execute(1, 0, true);
    const int32_t type = params->ParamByName(u"tp")->GetAsInteger();
    if (type == CItemEnd) break;
    const auto value = [&](const char16_t* AName) {
      TQXParam* p = params->ParamByName(AName);
      return p->GetIsNull() ? Variant::Null() : p->GetAsVariant();
    };
    switch (type) {
      case CItemNumber: {
        const Variant number = value(u"num");
        // Read as a float, the type the parameter was declared with; a null is kept as null
        // instead of becoming 0.
        items.push_back(number.IsNull() ? number : Variant(params->ParamByName(u"num")->GetAsFloat()));
        break;
      }
      case CItemVarchar: case CItemRowid: case CItemRaw: {
        const Variant text = value(u"vc2");
        items.push_back(text.IsNull() ? text : Variant(VarToStr(text)));
        break;
      }
      case CItemDate: items.push_back(value(u"dt")); break;
      default:
        // No unpack form takes it and the type asked next stays the same: the item arrives as
        // null and the message ends there.
        items.push_back(Variant::Null());
        return VarArrayOf(items);
    }
  }
  return items.empty() ? Variant::Null() : VarArrayOf(items);
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalProcessWaitResult() {
  TQXParams* params = FWaitCommand->GetParams();
  const int32_t result = params->ParamByName(u"result")->GetAsInteger();
  // 1 is the time-out: the loop waits again.
  if (result == 1) return;
  // Any other answer ends the listening through the error path.
  if (result != 0) QXException(this, OraLayers(), 1337, {FNames->Get(0), IntToStr(result)});
  // The items are read before the loop waits again, since the next RECEIVE_MESSAGE replaces the
  // session's message buffer.
  const Variant values = ReadItems();
  if (!FWaitStop) PostEvent(new TQXPhysOraclEventMessage_DBMS_PIPE(params->ParamByName(u"name")->GetAsString(), values));
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysOraclEventMessage_DBMS_PIPE*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FName, msg->FValues);
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::Pack(const Variant& AValue) {
  // Prepared again for each value's type.
  FWriteCommand->Disconnect();
  TQXParam* param = FWriteCommand->GetParams()->ParamByName(u"name");
  param->Clear();
  // A null has no type to take over, so it is sent as a null text. For other values the type is
  // reset first, so that it follows the new value and not the one packed before.
  if (AValue.IsNull() || AValue.IsEmpty()) {
    param->SetDataType(TFieldType::ftString);
  } else {
    param->SetDataType(TFieldType::ftUnknown);
    param->SetAsVariant(AValue);
  }
  FWriteCommand->Prepare(CPipePack, false);
  FWriteCommand->Execute(1, 0, true);
}

void TQXPhysOracleEventAlerter_DBMS_PIPE::InternalSignal(const String& AEvent, const Variant& AArgument) {
  // FSignalCommand stands for both commands: the members are set only after both were created and
  // the send was prepared, so a failure in between leaves the pair to be made again. Both use
  // FConnection because PACK_MESSAGE fills a buffer that only the same session can send.
  if (!FSignalCommand) {
    IPtr<IQXPhysCommand> write = NewCommand(FConnection.Get());
    SetParams(write.Get(), {{u"name", TParamType::ptInput, TFieldType::ftUnknown, -1}});
    IPtr<IQXPhysCommand> send = NewCommand(FConnection.Get());
    SetParams(send.Get(), {{u"name", TParamType::ptInput, TFieldType::ftString, 128}});
    send->Prepare(CPipeSend, false);
    FWriteCommand = write;
    FSignalCommand = send;
  }
  // Each element of an array becomes one item, in index order: [5, 'x'] calls Pack twice. Null
  // elements are packed too, while a null or empty argument packs nothing and sends a message
  // without items, which ReadItems returns as null.
  if (VarIsArray(AArgument)) {
    for (int i = VarArrayLowBound(AArgument, 1); i <= VarArrayHighBound(AArgument, 1); ++i)
      Pack(VarArrayGet(AArgument, i));
  } else if (!AArgument.IsNull() && !AArgument.IsEmpty()) {
    Pack(AArgument);
  }
  FSignalCommand->GetParams()->ParamByName(u"name")->SetAsString(AEvent);
  FSignalCommand->Execute(1, 0, true);
}

}  // namespace Quonix
