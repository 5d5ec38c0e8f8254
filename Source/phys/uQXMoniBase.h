// The common base of the monitor clients, the component that puts a client on a form, and the
// masking of secrets that every client applies before a trace leaves the process's memory.
#pragma once

#include <atomic>
#include <functional>

#include "RtlSync.h"
#include "RtlTypInfo.h"
#include "uQXStanFactory.h"

namespace Quonix {

// Every event kind: what a client reports until told otherwise.
inline constexpr TQXMoniEventKinds C_QX_MoniAllEventKinds =
    TQXMoniEventKinds::FromBits((uint64_t{1} << EnumCount<TQXMoniEventKind>()) - 1);

// The two object references a traced argument value may be instead of a value: the marker of
// an unassigned value (0) and of a null value (1), as the remote monitor's wire carries them.
// Any other object reference is a programming error.
inline const TObject* const C_QX_MoniUnassigned = nullptr;
inline const TObject* const C_QX_MoniNull = reinterpret_cast<const TObject*>(uintptr_t{1});

// ---------------------------------------------------------------------------------------------
// Secrets in traces. No password may reach a trace line, an output handler, a file or a packet:
// every client passes the message and the arguments of an event through these before it keeps
// or sends anything.

// What masked secrets read as.
inline constexpr char16_t C_QX_MoniMasked[] = u"*****";
// The text of a text argument (character, character pointer, ANSI, wide or Unicode string): AText
// views the argument's own characters, or AScratch holding a converted copy. False for every other
// kind.
bool QXMoniArgText(const VarRec& AArg, String& AScratch, StringView& AText);
// True when a pair with this name holds a secret: the name (with or without a leading "@") is a
// secret key (QXIsSecretKey).
bool QXMoniIsSecretName(StringView AName);
// False when the text cannot hold a secret "key=value" fragment; a cheap test before masking.
bool QXMoniMayHoldSecret(StringView AText);
// The text with the value of every secret "key=value" fragment masked (QXMaskSecrets).
String QXMoniMaskText(StringView AText);

// ---------------------------------------------------------------------------------------------
// TQXMoniClientBase

// The base of the monitor clients: name, event kinds, output handler and the tracing switch
// with its failure latch. Notify and the adapter operations do nothing here.
//
// Threads: Notify may come from any thread while another switches tracing or changes the event
// kinds or the handler. The tracing flag and the event kinds are atomic; the name and the
// handler are guarded by FLock; switching is serialized by FTracingLock, which is re-entrant
// because a failed start switches off from inside the switch.
class TQXMoniClientBase : public TQXObject, public virtual IQXMoniClient {
  QX_OBJECT_CLASS(TQXMoniClientBase, TQXObject)
  QX_INTERFACES(TQXObject, IQXMoniClient)
 public:
  TQXMoniClientBase() = default;

  // IQXMoniClient
  bool GetTracing() override { return FTracing.load(std::memory_order_acquire); }
  // Nothing happens when the value is unchanged, while the failure latch is set or when
  // OperationAllowed says no. A start that DoTracingChanged refuses or raises in leaves tracing
  // off, sets the latch and hands the reason to the output handler.
  void SetTracing(bool AValue) override;
  String GetName() override;
  void SetName(const String& AValue) override;
  TQXMoniEventKinds GetEventKinds() override { return FEventKinds.load(std::memory_order_relaxed); }
  void SetEventKinds(TQXMoniEventKinds AValue) override { FEventKinds.store(AValue, std::memory_order_relaxed); }
  IPtr<IQXMoniClientOutputHandler> GetOutputHandler() override;
  void SetOutputHandler(IQXMoniClientOutputHandler* AValue) override;
  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
              TVarRecList AArgs) override {}
  uint32_t RegisterAdapter(IQXMoniAdapter* AAdapter) override { return 0; }
  void UnregisterAdapter(IQXMoniAdapter* AAdapter) override {}
  void AdapterChanged(IQXMoniAdapter* AAdapter) override {}
  void ResetFailure() override { FFailure.store(false); }

  bool GetFailure() const { return FFailure.load(); }
  // The singleton factory lets the client go: tracing off.
  void Finalize() override { SetTracing(false); }

  // The names a trace shows for a sender. No object: "<nil>" and "". Otherwise the class name,
  // and as object name the object's IQXStanObject name, else its component name, else "$" and
  // its address. The object is not asked through QueryInterface, so its reference count is left
  // alone (senders trace from their constructors and destructors too).
  static void GetObjectNames(const TObject* AObject, String& AClassName, String& AObjName);

 protected:
  // Tracing was switched (GetTracing tells to what): answers whether the client follows.
  virtual bool DoTracingChanged() { return true; }
  virtual bool OperationAllowed() { return true; }
  // Hands one line to the output handler, when there is one; the handler runs in the caller's
  // thread, outside the client's locks.
  void HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage);
  // Tells the output handler why tracing could not start.
  void ReportTracingFailure(const String& AReason);
  // Switches tracing off when AStillWanted (asked under the switching lock) agrees, unless
  // another thread is switching right now: then nothing happens and the answer is false. For a
  // thread that a switching thread may be waiting for.
  bool TrySetTracingOff(const std::function<bool()>& AStillWanted);
  // Whether an output handler is set; a cheap test before a line is built for nobody.
  bool HasOutputHandler() const { return FHasOutputHandler.load(std::memory_order_acquire); }

 private:
  void ChangeTracing(bool AValue);

  std::atomic<bool> FTracing{false};
  std::atomic<bool> FFailure{false};
  std::atomic<TQXMoniEventKinds> FEventKinds{C_QX_MoniAllEventKinds};
  TCriticalSection FTracingLock;
  mutable std::mutex FLock;  // guards FName and FOutputHandler
  String FName;
  IPtr<IQXMoniClientOutputHandler> FOutputHandler;
  std::atomic<bool> FHasOutputHandler{false};
};

// ---------------------------------------------------------------------------------------------
// TQXMoniClientLinkBase

class TQXMoniClientLinkBase;
// Sender, class name, object name and the line.
using TQXMoniOutputEvent = std::function<void(TQXMoniClientLinkBase* ASender, const String& AClassName,
                                              const String& AObjName, const String& AMessage)>;

// A component that puts a monitor client on a form: tracing, event kinds and the lines of the
// client as an event. Each link class names its client kind through GetMoniClient; a link's own
// constructor takes the client once (InitClient), so the client is there for the link's life.
class TQXMoniClientLinkBase : public TQXComponent, public IQXMoniClientOutputHandler {
  QX_COMPONENT_CLASS(TQXMoniClientLinkBase, TQXComponent)
  QX_INTERFACES(TQXComponent, IQXMoniClientOutputHandler)
  QX_PUBLISHED()
 public:
  explicit TQXMoniClientLinkBase(TComponent* AOwner = nullptr) : TQXComponent(AOwner) {}
  // Clears OnOutput, switches the client's tracing off and lets the client go.
  ~TQXMoniClientLinkBase() override;

  // IQXMoniClientOutputHandler: calls OnOutput when it is set.
  void HandleOutput(const String& AClassName, const String& AObjName, const String& AMessage) override;
  // Passes the event to the client.
  virtual void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
                      TVarRecList AArgs);

  TQXMoniEventKinds GetEventKinds() const { return FClient->GetEventKinds(); }
  void SetEventKinds(TQXMoniEventKinds AValue) { FClient->SetEventKinds(AValue); }
  // At design time only remembered here; at run time the client's.
  bool GetTracing() const;
  void SetTracing(bool AValue);
  const TQXMoniOutputEvent& GetOnOutput() const { return FOnOutput; }
  // A handler makes this link the client's output handler; an empty one removes it when it is
  // still this link.
  void SetOnOutput(const TQXMoniOutputEvent& AValue);

 protected:
  virtual IPtr<IQXMoniClient> GetMoniClient() = 0;
  // Takes the client from GetMoniClient; the constructor of each concrete link calls it.
  void InitClient() { FClient = GetMoniClient(); }
  IQXMoniClient* Client() const { return FClient.Get(); }

 private:
  bool IsDesigning() const { return GetComponentState().Contains(TComponentStateItem::csDesigning); }

  IPtr<IQXMoniClient> FClient;
  TQXMoniOutputEvent FOnOutput;
  bool FDesignTracing = false;
};

}  // namespace Quonix
