// Server messages and the "Message" alerter: the message callback's slots, what a connection
// does with a message, and the alerter that takes the event messages.
#include <array>
#include <utility>

#include "RtlString.h"
#include "uQXPhysASA.h"

namespace Quonix {

namespace {

// ---------------------------------------------------------------------------------------------
// Message callback slots
//
// The driver calls the callback with the message alone. Each connection that registers one takes
// a free slot; the slot's own function finds the connection in the table. The table's lock is
// held while a message is delivered, so a connection that gives its slot up waits for a delivery
// under way and is never reached afterwards.

struct TMessageSlots {
  std::mutex FLock;
  std::array<TQXPhysASAConnection*, C_ASAMessageSlots> FOwners{};
};

TMessageSlots& Slots() {
  static TMessageSlots slots;
  return slots;
}

void Deliver(int ASlot, SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText) {
  const String text = AText && ALength > 0
                          ? String(reinterpret_cast<const char16_t*>(AText), static_cast<size_t>(ALength))
                          : String();
  TMessageSlots& slots = Slots();
  std::lock_guard lock(slots.FLock);
  TQXPhysASAConnection* connection = slots.FOwners[static_cast<size_t>(ASlot)];
  if (!connection) return;
  // Nothing may unwind into the driver: a message that cannot be handed over is lost.
  try {
    connection->HandleServerMessage(static_cast<int>(ACode), text);
  } catch (...) {
  }
}

template <int I>
void SlotCallback(SQLINTEGER ACode, SQLINTEGER ALength, const SQLWCHAR* AText) {
  Deliver(I, ACode, ALength, AText);
}

template <int... Is>
constexpr std::array<TASAMessageCallback, sizeof...(Is)> MakeSlotCallbacks(std::integer_sequence<int, Is...>) {
  return {&SlotCallback<Is>...};
}

constexpr std::array<TASAMessageCallback, C_ASAMessageSlots> CSlotCallbacks =
    MakeSlotCallbacks(std::make_integer_sequence<int, C_ASAMessageSlots>());

// A free slot now owned by AConnection, -1 when all are taken.
int TakeSlot(TQXPhysASAConnection* AConnection) {
  TMessageSlots& slots = Slots();
  std::lock_guard lock(slots.FLock);
  for (size_t i = 0; i < slots.FOwners.size(); ++i)
    if (!slots.FOwners[i]) {
      slots.FOwners[i] = AConnection;
      return static_cast<int>(i);
    }
  return -1;
}

void FreeSlot(int ASlot) {
  TMessageSlots& slots = Slots();
  std::lock_guard lock(slots.FLock);
  slots.FOwners[static_cast<size_t>(ASlot)] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

bool QXASAParseEventMessage(const String& AText, String& AName, String& AValue) {
  if (AText.compare(0, C_ASAEventMarker.size(), C_ASAEventMarker) != 0) return false;
  const size_t start = C_ASAEventMarker.size();
  const size_t separator = AText.find(C_ASAEventSeparator, start);
  if (separator == String::npos) {
    AName = AText.substr(start);
    AValue.clear();
  } else {
    AName = AText.substr(start, separator - start);
    AValue = AText.substr(separator + C_ASAEventSeparator.size());
  }
  return true;
}

String QXASAEventMessage(const String& AEvent, const Variant& AValue) {
  String text = String(C_ASAEventMarker) + AEvent;
  if (!AValue.IsEmpty() && !AValue.IsNull()) text += String(C_ASAEventSeparator) + VarToStr(AValue);
  return text;
}

String QXASAMessageStatement(const String& AText) {
  return u"MESSAGE '" + StringReplace(AText, u"'", u"''", {TReplaceFlag::rfReplaceAll}) +
         u"' TYPE INFO TO CLIENT FOR ALL";
}

// ---------------------------------------------------------------------------------------------
// TQXPhysASAConnection: messages

void TQXPhysASAConnection::RegisterMessageCallback() {
  FMessageSlot = TakeSlot(this);
  if (FMessageSlot < 0) {
    // The connection works without its messages; the trace tells why none arrive.
    Trace(TQXMoniEventKind::ekError, TQXMoniEventStep::esProgress, u"No free message callback", {});
    return;
  }
  try {
    FODBCConnection->SetREGISTER_MESSAGE_CALLBACK(
        reinterpret_cast<SQLPOINTER>(CSlotCallbacks[static_cast<size_t>(FMessageSlot)]));
  } catch (...) {
    FreeSlot(FMessageSlot);
    FMessageSlot = -1;
    throw;
  }
}

void TQXPhysASAConnection::UnregisterMessageCallback() {
  if (FODBCConnection && FODBCConnection->GetConnected()) {
    // A broken session must not keep the slot: the driver's refusal is no failure here.
    const bool ignoring = FODBCConnection->GetIgnoreErrors();
    FODBCConnection->SetIgnoreErrors(true);
    FODBCConnection->SetREGISTER_MESSAGE_CALLBACK(nullptr);
    FODBCConnection->SetIgnoreErrors(ignoring);
  }
  FreeSlot(FMessageSlot);
  FMessageSlot = -1;
}

void TQXPhysASAConnection::HandleServerMessage(int ACode, const String& AText) {
  {
    std::lock_guard lock(FAlertersLock);
    for (TQXPhysASAEventAlerter* alerter : FAlerters)
      if (alerter->TakeMessage(AText)) return;
  }
  if (FODBCConnection) FODBCConnection->PostServerOutput(ACode, AText);
}

void TQXPhysASAConnection::AddAlerter(TQXPhysASAEventAlerter* AAlerter) {
  std::lock_guard lock(FAlertersLock);
  FAlerters.push_back(AAlerter);
}

void TQXPhysASAConnection::RemoveAlerter(TQXPhysASAEventAlerter* AAlerter) {
  std::lock_guard lock(FAlertersLock);
  std::erase(FAlerters, AAlerter);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysASAEventAlerter

TQXPhysASAEventAlerter::TQXPhysASAEventAlerter(TQXPhysASAConnection* AConnection, const String& AKind)
    : TQXPhysEventAlerter(AConnection, AKind), FASAConnection(AConnection) {
  FASAConnection->AddAlerter(this);
}

TQXPhysASAEventAlerter::~TQXPhysASAEventAlerter() { FASAConnection->RemoveAlerter(this); }

bool TQXPhysASAEventAlerter::TakeMessage(const String& AText) {
  String name, value;
  if (!QXASAParseEventMessage(AText, name, value)) return false;
  bool listening;
  {
    std::lock_guard lock(FNamesLock);
    listening = std::find(FListening.begin(), FListening.end(), UpperCase(name)) != FListening.end();
  }
  if (listening) PostEvent(new TQXPhysASAEventMessage(name, value));
  return true;
}

void TQXPhysASAEventAlerter::InternalRegister() {
  std::vector<String> names;
  for (int i = 0; i < FNames->GetCount(); ++i) names.push_back(UpperCase(FNames->GetStrings(i)));
  std::lock_guard lock(FNamesLock);
  FListening = std::move(names);
}

void TQXPhysASAEventAlerter::InternalUnregister() {
  std::lock_guard lock(FNamesLock);
  FListening.clear();
}

void TQXPhysASAEventAlerter::InternalHandle(TQXPhysEventMessage* AMsg) {
  auto* msg = static_cast<TQXPhysASAEventMessage*>(AMsg);
  if (IPtr<IQXPhysEventHandler> handler = GetHandler()) handler->HandleEvent(msg->FEvent, Variant(msg->FMessage));
}

void TQXPhysASAEventAlerter::InternalSignal(const String& AEvent, const Variant& AArgument) {
  FASAConnection->InternalExecuteDirect(QXASAMessageStatement(QXASAEventMessage(AEvent, AArgument)), nullptr);
}

}  // namespace Quonix
