/*
 * Extracts text from traced arguments and masks secrets in it, switches tracing for monitor
 * clients, and links a client to a component on a form. A switch runs under FTracingLock: the flag
 * changes first, then DoTracingChanged is asked, and a start that is refused or raises ends with
 * the flag off and the failure latch set until ResetFailure. Output lines go from the client's
 * HandleOutput to the registered handler; when that is a link, it passes them to its OnOutput
 * event. A link needs InitClient to have run before its properties or Notify are used.
 */
#include "uQXMoniBase.h"

#include "uQXStanDef.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Secrets

bool QXMoniArgText(const VarRec& AArg, String& AScratch, StringView& AText) {
  // A null character pointer counts as empty text and still answers true. For a kind that is not
  // text the answer is false and AText stays untouched.
  switch (AArg.GetKind()) {
    case VarRec::vtUnicodeString: AText = AArg.AsUnicodeString(); return true;
    case VarRec::vtPWideChar: AText = AArg.AsPWideChar() ? StringView(AArg.AsPWideChar()) : StringView(); return true;
    case VarRec::vtWideChar: AScratch.assign(1, AArg.AsWideChar()); break;
    case VarRec::vtAnsiString: AScratch = Utf8ToString(AArg.AsAnsiString()); break;
    case VarRec::vtPChar: AScratch = AArg.AsPChar() ? Utf8ToString(AArg.AsPChar()) : String(); break;
    case VarRec::vtChar: {
      const char c = AArg.AsChar();
      AScratch = Utf8ToString(std::string_view(&c, 1));
      break;
    }
    default: return false;
  }
  // AText now views AScratch, so the caller must keep AScratch alive and unchanged while reading
  // AText.
  AText = AScratch;
  return true;
}

bool QXMoniIsSecretName(StringView AName) {
  // At most one marker is dropped: "@name" is tested as "name", but "@@name" as "@name".
  if (!AName.empty() && AName[0] == u'@') AName.remove_prefix(1);
  return QXIsSecretKey(AName);
}

bool QXMoniMayHoldSecret(StringView AText) {
  // A secret fragment is "key=value" with a secret key word in the key.
  return AText.find(u'=') != StringView::npos && QXIsSecretKey(AText);
}

String QXMoniMaskText(StringView AText) { return QXMoniMayHoldSecret(AText) ? QXMaskSecrets(AText) : String(AText); }

// ---------------------------------------------------------------------------------------------
// TQXMoniClientBase

void TQXMoniClientBase::SetTracing(bool AValue) {
  TLockGuard g(FTracingLock);
  ChangeTracing(AValue);
}

bool TQXMoniClientBase::TrySetTracingOff(const std::function<bool()>& AStillWanted) {
  // Never waits for the lock. True means only that the lock was obtained: AStillWanted may have
  // declined, or ChangeTracing may have had nothing to do.
  std::unique_lock g(FTracingLock, std::try_to_lock);
  if (!g) return false;
  if (AStillWanted()) ChangeTracing(false);
  return true;
}

void TQXMoniClientBase::ChangeTracing(bool AValue) {
  // The latch blocks switching off as well as on, so the failure paths below must clear the flag
  // before they set it.
  if (GetTracing() == AValue || FFailure.load() || !OperationAllowed()) return;
  // Stored before the call because DoTracingChanged reads the new direction from GetTracing.
  FTracing.store(AValue, std::memory_order_release);
  String reason;
  try {
    // The answer counts only for a start; a switch to off stands whatever is returned.
    if (DoTracingChanged() || !AValue) return;
    // Refused: the client has told its output handler why.
    FTracing.store(false, std::memory_order_release);
    FFailure.store(true);
    return;
  } catch (const Exception& e) {
    reason = e.GetMessage();
  } catch (const std::exception& e) {
    reason = Utf8ToString(e.what());
  }
  // After a raising start the flag is still true, so this nested call runs DoTracingChanged again
  // with tracing off, letting the client undo a partial start. Latching first would turn it into a
  // no-op.
  ChangeTracing(false);
  FFailure.store(true);
  ReportTracingFailure(reason);
}

String TQXMoniClientBase::GetName() {
  std::lock_guard g(FLock);
  return FName;
}

void TQXMoniClientBase::SetName(const String& AValue) {
  std::lock_guard g(FLock);
  FName = AValue;
}

IPtr<IQXMoniClientOutputHandler> TQXMoniClientBase::GetOutputHandler() {
  std::lock_guard g(FLock);
  return FOutputHandler;
}

void TQXMoniClientBase::SetOutputHandler(IQXMoniClientOutputHandler* AValue) {
  IPtr<IQXMoniClientOutputHandler> old;  // released outside the lock
  // Declared after old, so the guard unlocks before old is destroyed. FLock is not re-entrant, and
  // releasing a handler may run code that calls back into this client.
  std::lock_guard g(FLock);
  old = std::exchange(FOutputHandler, IPtr<IQXMoniClientOutputHandler>(AValue));
  FHasOutputHandler.store(AValue != nullptr, std::memory_order_release);
}

void TQXMoniClientBase::HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage) {
  if (!HasOutputHandler()) return;
  // Fetched and tested again, since another thread may clear the handler after the flag was read.
  IPtr<IQXMoniClientOutputHandler> handler = GetOutputHandler();
  if (handler) handler->HandleOutput(AClassName, AObjName, AMessage);
}

void TQXMoniClientBase::ReportTracingFailure(const String& AReason) {
  HandleOutput(ClassName(), GetName(), u"Tracing could not be switched on. " + AReason);
}

void TQXMoniClientBase::GetObjectNames(const TObject* AObject, String& AClassName, String& AObjName) {
  if (!AObject) {
    AClassName = u"<nil>";
    AObjName.clear();
    return;
  }
  AClassName = AObject->ClassName();
  auto* obj = const_cast<TObject*>(AObject);
  // A component's own name wins, even when the object also implements IQXStanObject.
  if (auto* comp = dynamic_cast<TComponent*>(obj))
    AObjName = comp->GetName();
  else if (auto* named = dynamic_cast<TInterfacedObject*>(obj) ? dynamic_cast<IQXStanObject*>(obj) : nullptr)
    AObjName = named->GetName();
  else
    AObjName = QXObjectAddressText(AObject);
}

// ---------------------------------------------------------------------------------------------
// TQXMoniClientLinkBase

const TPropTable& TQXMoniClientLinkBase::StaticPropTable() {
  using T = TQXMoniClientLinkBase;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"EventKinds", &T::GetEventKinds, &T::SetEventKinds)
        .Default(C_QX_MoniAllEventKinds)
        .Prop(u"Tracing", &T::GetTracing, &T::SetTracing)
        .Default(false);
    return t;
  }();
  return table;
}

TQXMoniClientLinkBase::~TQXMoniClientLinkBase() {
  if (!FClient) return;
  try {
    // The handler goes first, so lines the client emits while stopping no longer reach this link.
    // The client is then switched directly, because the link's SetTracing would only change
    // FDesignTracing at design time.
    SetOnOutput(nullptr);
    FClient->SetTracing(false);
  } catch (...) {
    // A link goes away with its form: a client failing to stop must not stop that.
  }
}

void TQXMoniClientLinkBase::HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage) {
  if (FOnOutput) FOnOutput(this, AClassName, AObjName, AMessage);
}

void TQXMoniClientLinkBase::Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender,
                                   const String& AMsg, TVarRecList AArgs) {
  FClient->Notify(AKind, AStep, ASender, AMsg, AArgs);
}

bool TQXMoniClientLinkBase::GetTracing() const { return IsDesigning() ? FDesignTracing : FClient->GetTracing(); }

void TQXMoniClientLinkBase::SetTracing(bool AValue) {
  if (IsDesigning())
    FDesignTracing = AValue;
  else
    FClient->SetTracing(AValue);
}

void TQXMoniClientLinkBase::SetOnOutput(const TQXMoniOutputEvent& AValue) {
  FOnOutput = AValue;
  auto* self = static_cast<IQXMoniClientOutputHandler*>(this);
  // Links of one kind share the process's client: a link takes away only its own handler, so the
  // client never keeps a link that is gone, nor loses another link's handler.
  if (FOnOutput)
    FClient->SetOutputHandler(self);
  else if (FClient->GetOutputHandler().Get() == self)
    FClient->SetOutputHandler(nullptr);
}

}  // namespace Quonix
