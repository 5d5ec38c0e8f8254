// Database events of the InterBase/Firebird client. The client delivers each registration once,
// in a thread of its own, to the callback below with the slice as user data; the slice counts the
// delivery, hands it to OnFired and registers again.
//
// The slices' lock guards what both threads touch: the registration identifier, the first-alert
// flag, whether the client is being called for the slice or a delivery runs (FBusy), whether the
// owner cancelled, and the set of live slices. A delivery for a slice no longer in that set (one
// released while the client still held its registration) does nothing. Calls into the client and
// OnFired run outside the lock; FBusy keeps one of them at a time per slice, and Cancel and
// Release wait for it.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "RtlString.h"
#include "uQXPhysIBWrapper.h"

extern "C" {
static void QXIBEventCallback(void* AUserData, ISC_USHORT ALength, const ISC_UCHAR* AUpdated) {
  Quonix::TIBEventSlice::Delivered(AUserData, ALength, AUpdated);
}
}

namespace Quonix {

namespace {

// Never destroyed: the client's thread may deliver while the process ends.
struct TSliceRegistry {
  std::mutex Lock;
  std::condition_variable Idle;
  std::unordered_set<const TIBEventSlice*> Live;
};

TSliceRegistry& Slices() {
  static auto* registry = new TSliceRegistry();
  return *registry;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIBEventSlice

TIBEventSlice::TIBEventSlice(TIBEvents* AEvents, int ABaseIndex)
    : FEvents(AEvents), FBaseIndex(ABaseIndex), FError(AEvents->GetEnv(), AEvents->GetOwningObj()) {
  std::lock_guard lock(Slices().Lock);
  Slices().Live.insert(this);
}

TIBEventSlice::~TIBEventSlice() { Free(); }

ISC_LONG TIBEventSlice::GetEventsID() const {
  std::lock_guard lock(Slices().Lock);
  return FEventsID;
}

void TIBEventSlice::Allocate(const TStrings* ANames) {
  FCount = std::min(C_MaxNames, ANames->GetCount() - FBaseIndex);
  for (int i = 0; i < FCount; ++i) FNames[i] = ANames->GetStrings(FBaseIndex + i);
  MakeBlock();
}

void TIBEventSlice::MakeBlock() {
  AnsiString names[C_MaxNames];
  char* p[C_MaxNames] = {};
  for (int i = 0; i < FCount; ++i) {
    names[i] = Utf8Encode(FNames[i]);
    p[i] = names[i].data();
  }
  TIBEnv* env = FEvents->GetEnv();
  const String* n = FNames;
  if (env->GetTracing())
    env->Trace(u"isc_event_block",
               {u"count", FCount, u"n0", n[0], u"n1", n[1], u"n2", n[2], u"n3", n[3], u"n4", n[4], u"n5", n[5], u"n6",
                n[6], u"n7", n[7], u"n8", n[8], u"n9", n[9], u"n10", n[10], u"n11", n[11], u"n12", n[12], u"n13",
                n[13], u"n14", n[14]});
  FBufferLength = static_cast<int>(FEvents->GetLib()->Fisc_event_block(
      &FEventBuffer, &FResultBuffer, static_cast<ISC_USHORT>(FCount), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
      p[8], p[9], p[10], p[11], p[12], p[13], p[14]));
  FCountsTaken = false;
}

void TIBEventSlice::FreeBlock() {
  TIBLib* lib = FEvents->GetLib();
  if (lib->Fisc_free) {
    if (FEventBuffer) lib->Fisc_free(reinterpret_cast<ISC_SCHAR*>(FEventBuffer));
    if (FResultBuffer) lib->Fisc_free(reinterpret_cast<ISC_SCHAR*>(FResultBuffer));
  }
  FEventBuffer = nullptr;
  FResultBuffer = nullptr;
}

ISC_STATUS TIBEventSlice::Que(TIBError* AError, ISC_LONG& AID) {
  TIBEnv* env = FEvents->GetEnv();
  TIBDatabase* db = FEvents->GetDatabase();
  if (env->GetTracing()) env->Trace(u"isc_que_events", {u"db_handle", static_cast<int64_t>(db->GetDBHandle())});
  AID = 0;
  return FEvents->GetLib()->Fisc_que_events(AError->GetStatusVector(), db->GetDBHandlePtr(), &AID,
                                            static_cast<short>(FBufferLength), FEventBuffer, QXIBEventCallback, this);
}

void TIBEventSlice::RegisterEvents() {
  TSliceRegistry& r = Slices();
  {
    std::unique_lock lock(r.Lock);
    r.Idle.wait(lock, [&] { return !FBusy; });
    FBusy = true;
    FCancelled = false;
    FFirstAlert = true;
  }
  // A block holding the counts of earlier deliveries is registered afresh: the server answers a
  // block whose counts are current only at the next post, and that delivery would be taken as
  // the one that establishes the counts.
  if (FCountsTaken) {
    FreeBlock();
    MakeBlock();
  }
  ISC_LONG id = 0;
  const ISC_STATUS status = Que(FEvents->GetError(), id);
  {
    std::lock_guard lock(r.Lock);
    FEventsID = status == 0 ? id : 0;
    FBusy = false;
  }
  r.Idle.notify_all();
  FEvents->Check(status);
}

void TIBEventSlice::ProcessEvents() {
  TIBEnv* env = FEvents->GetEnv();
  if (env->GetTracing()) env->Trace(u"isc_event_counts", {u"id", static_cast<int>(FEventsID)});
  FEvents->GetLib()->Fisc_event_counts(FCounts, static_cast<short>(FBufferLength), FEventBuffer, FResultBuffer);
  FCountsTaken = true;
  // The first delivery after a registration only tells the counts so far.
  if (FFirstAlert) return;
  if (FEvents->FOnFired) FEvents->FOnFired(FEvents, FBaseIndex, FCounts);
}

void TIBEventSlice::Delivered(void* AUserData, ISC_USHORT ALength, const ISC_UCHAR* AUpdated) noexcept {
  auto* slice = static_cast<TIBEventSlice*>(AUserData);
  TSliceRegistry& r = Slices();
  std::unique_lock lock(r.Lock);
  auto live = [&] { return r.Live.count(slice) != 0; };
  r.Idle.wait(lock, [&] { return !live() || !slice->FBusy; });
  // Released, cancelled, or a delivery without an updated block: nothing, and no registration.
  if (!live() || slice->FCancelled || !AUpdated || ALength == 0) return;
  slice->FBusy = true;
  slice->FDeliveringThread = std::this_thread::get_id();
  lock.unlock();

  TIBEvents* events = slice->FEvents;
  // Nothing may leave the client's thread: the owner hears of a failure.
  auto handOver = [events] {
    if (!events->FOnFailed) return;
    try {
      events->FOnFailed(events, std::current_exception());
    } catch (...) {
    }
  };
  try {
    std::copy_n(AUpdated, std::min<int>(ALength, slice->FBufferLength), slice->FResultBuffer);
    slice->ProcessEvents();
  } catch (...) {
    handOver();
  }
  // A failing handler does not end the listening; a failed registration does.
  bool registered = false;
  ISC_LONG id = 0;
  bool cancelled;
  {
    std::lock_guard relock(r.Lock);
    cancelled = slice->FCancelled;  // OnFired may have cancelled
  }
  if (!cancelled) {
    try {
      slice->FError.Check(slice->Que(&slice->FError, id), events->GetOwningObj());
      registered = id != 0;
    } catch (...) {
      handOver();
    }
  }

  lock.lock();
  slice->FEventsID = registered ? id : 0;
  slice->FFirstAlert = false;
  slice->FBusy = false;
  slice->FDeliveringThread = std::thread::id();
  lock.unlock();
  r.Idle.notify_all();
}

void TIBEventSlice::Cancel() {
  TSliceRegistry& r = Slices();
  ISC_LONG id;
  {
    std::unique_lock lock(r.Lock);
    // From inside its own delivery it cannot wait for it; the delivery then skips registering.
    if (FDeliveringThread != std::this_thread::get_id()) r.Idle.wait(lock, [&] { return !FBusy; });
    FCancelled = true;
    id = FEventsID;
    FEventsID = 0;
    FFirstAlert = false;
  }
  if (id == 0) return;
  TIBEnv* env = FEvents->GetEnv();
  TIBDatabase* db = FEvents->GetDatabase();
  if (env->GetTracing())
    env->Trace(u"isc_cancel_events", {u"db_handle", static_cast<int64_t>(db->GetDBHandle()), u"id", static_cast<int>(id)});
  FEvents->Check(FEvents->GetLib()->Fisc_cancel_events(FEvents->GetError()->GetStatusVector(), db->GetDBHandlePtr(), &id));
}

void TIBEventSlice::Free() {
  TSliceRegistry& r = Slices();
  {
    std::unique_lock lock(r.Lock);
    if (!r.Live.count(this)) return;
    if (FDeliveringThread != std::this_thread::get_id()) r.Idle.wait(lock, [&] { return !FBusy; });
    r.Live.erase(this);
  }
  r.Idle.notify_all();
  FreeBlock();
}

// ---------------------------------------------------------------------------------------------
// TIBEvents

TIBEvents::TIBEvents(TIBDatabase* ADatabase, TObject* AOwningObj)
    : TIBObject(ADatabase->GetEnv(), AOwningObj), FDatabase(ADatabase) {}

TIBEvents::~TIBEvents() {
  try {
    Cancel();
  } catch (...) {
    // Destroying reports nothing; the registrations end with the attachment anyway.
  }
  Release();
}

void TIBEvents::Allocate() {
  for (int index = 0; index < FNames.GetCount();) {
    FSlices.push_back(std::make_unique<TIBEventSlice>(this, index));
    FSlices.back()->Allocate(&FNames);
    index += FSlices.back()->GetCount();
  }
}

void TIBEvents::Register() {
  for (auto& slice : FSlices) slice->RegisterEvents();
}

void TIBEvents::Cancel() {
  // Every slice is cancelled before the first failure is raised.
  std::exception_ptr first;
  for (auto& slice : FSlices) {
    try {
      slice->Cancel();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TIBEvents::Release() {
  for (auto& slice : FSlices) slice->Free();
  FSlices.clear();
}

}  // namespace Quonix
