// The object model of the local data engine (objects, lists, named and bound objects), the
// engine's raise helpers and the registration of its storable classes.
#include "uQXDatSManager.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXDAptColumn.h"
#include "uQXDatSManager_Internal.h"

namespace Quonix {

using enum TQXDatSNotificationKind;
using enum TQXDatSNotificationReason;

// ---------------------------------------------------------------------------------------------
// Raising

namespace {

// QXException is expected to raise; the throw behind it keeps the noreturn promise should that
// call ever come back. The const_cast is there because the helper takes a mutable object while
// const methods report errors too.
[[noreturn]] void RaiseIn(const TObject* AObj, const char16_t* ALayer, int ACode, TVarRecList AArgs) {
  QXException(const_cast<TObject*>(AObj), {ALayer}, ACode, AArgs);
  throw EAbort(u"");
}

}  // namespace

// The layer text goes along with the code: here the name errors use 1 (name taken) and 2 (name not
// found), while storage errors such as 712 and 715 go out under the other layer.
void QXDatSError(const TObject* AObj, int ACode, TVarRecList AArgs) { RaiseIn(AObj, u"DatS", ACode, AArgs); }

void QXDatSStorageError(const TObject* AObj, int ACode, TVarRecList AArgs) { RaiseIn(AObj, u"Stan", ACode, AArgs); }

void QXDatSCannotCreate(const String& AElementName) { QXDatSStorageError(nullptr, 712, {AElementName}); }

// ---------------------------------------------------------------------------------------------
// TQXDatSObject

TQXDatSObject::~TQXDatSObject() { DetachFromList(); }

// Climbs from the direct owner, so the object itself is not a candidate even when it is of AClass.
// A descendant of AClass matches too, and null means that no owner up to the root does.
TQXDatSObject* TQXDatSObject::GetOwnerByClass(TClass AClass) const {
  QX_ASSERT(AClass != nullptr);
  for (TQXDatSObject* owner = FOwner; owner != nullptr; owner = owner->FOwner)
    if (owner->InheritsFrom(AClass)) return owner;
  return nullptr;
}

// The nearest list at any height above the object, which need not be its direct owner.
TQXDatSList* TQXDatSObject::GetList() const { return GetOwnerByClass<TQXDatSList>(); }

TQXDatSManager* TQXDatSObject::GetManager() const { return GetOwnerByClass<TQXDatSManager>(); }

TQXDatSTable* TQXDatSObject::GetTable() const { return GetOwnerByClass<TQXDatSTable>(); }

namespace {

// Relaxed: a reader only compares it with its own earlier read, on the thread that changes the
// definitions it depends on.
std::atomic<uint64_t> GDefinitionEpoch{1};

}  // namespace

// Readers keep the number they saw and compare it later: a difference means some definition
// changed in between. The counter is shared by all objects, so a change in one table also makes
// caches of unrelated tables look stale, which costs a rebuild but no correctness.
uint64_t QXDatSDefinitionEpoch() { return GDefinitionEpoch.load(std::memory_order_relaxed); }

void QXDatSDefinitionChanged() { GDefinitionEpoch.fetch_add(1, std::memory_order_relaxed); }

namespace {

// Relaxed, as the definition epoch: a table compares it with its own earlier read.
std::atomic<uint64_t> GRowHearersEpoch{1};

}  // namespace

uint64_t QXDatSRowHearersEpoch() { return GRowHearersEpoch.load(std::memory_order_relaxed); }

void QXDatSRowHearersChanged() { GRowHearersEpoch.fetch_add(1, std::memory_order_relaxed); }

void TQXDatSObject::HandleNotification(const TQXDatSNotifyParam&) {}

// A notice climbs to the root of the owner chain and is handled there; lists then pass it down to
// their members. A lock on any object along the way drops it for everybody above. The inserting
// notice does not climb: it is handled where it was raised, before the object has joined the list.
void TQXDatSObject::Notify(const TQXDatSNotifyParam& AParam) {
  if (FLockNotificationCount != 0) return;
  if (FOwner != nullptr && AParam.FKind != snObjectInserting)
    FOwner->Notify(AParam);
  else
    HandleNotification(AParam);
}

void TQXDatSObject::Notify(TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason, intptr_t AParam1,
                           intptr_t AParam2) {
  Notify(TQXDatSNotifyParam{AKind, AReason, AParam1, AParam2});
}

// The four hooks let a member react to its own insertion and removal. A list calls the first two
// before and after the member is placed, the other two before and after it is taken out.
void TQXDatSObject::DoListInserted() {}

void TQXDatSObject::DoListInserting() {}

// The parameter is the owner of the list. By now the member's own FOwner is cleared, so it could
// not find its former surroundings by itself.
void TQXDatSObject::DoListRemoved(TQXDatSObject*) {}

void TQXDatSObject::DoListRemoving() {}

// An object without an owner answers 0. One whose owner is not a list gets -1 from the base
// IndexOf.
int TQXDatSObject::GetIndex() const { return FOwner != nullptr ? FOwner->IndexOf(this) : 0; }

void TQXDatSObject::Assign(const TQXDatSObject*) {
  // Always raised, whatever the assertion setting: a copy that silently copies nothing loses data.
  QXAssertionFailed("the class overrides Assign", __FILE__, __LINE__);
}

// The class must be exactly the same, not just related. Overrides call this first and rely on it
// when they cast AObj to their own class.
bool TQXDatSObject::IsEqualTo(const TQXDatSObject* AObj) const {
  return AObj != nullptr && AObj->ClassType() == ClassType();
}

int TQXDatSObject::IndexOf(const TQXDatSObject*) const { return -1; }

// Locks nest: notices flow again after as many unlocks as there were locks. The assertion keeps
// the counter from wrapping to zero, which would unlock the object.
void TQXDatSObject::LockNotification() {
  QX_ASSERT(FLockNotificationCount < UINT16_MAX);
  ++FLockNotificationCount;
}

void TQXDatSObject::UnlockNotification() {
  if (FLockNotificationCount != 0) --FLockNotificationCount;
}

// Runs while the object is being destroyed, so the list is told not to destroy it again. When the
// list itself deletes a member it clears FOwner first, and this method then returns at once. An
// owner that is not a list is left alone.
void TQXDatSObject::DetachFromList() noexcept {
  if (FOwner == nullptr || !FOwner->InheritsFrom(TQXDatSList::StaticClass())) return;
  auto* list = static_cast<TQXDatSList*>(FOwner);
  try {
    const int index = list->IndexOf(this);
    if (index >= 0) list->RemoveAt(index, true);
  } catch (...) {
    // A handler of the list's notices failed; the object is being destroyed all the same, so it
    // must not stay in the list.
    list->ExtractSilently(this);
  }
  FOwner = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TQXDatSList

TQXDatSList::TQXDatSList(TQXDatSObject* AOwner, bool AOwnObjects, TQXDatSNotificationReason ADefaultReason)
    : FOwnObjects(AOwnObjects), FDefaultReason(ADefaultReason) {
  SetOwner(AOwner);
}

// The lock stops notices at this list, yet the members' own hooks still run, because Notify calls
// them before the base method looks at the lock. Overrides in descendants no longer take part:
// their parts are already destroyed here, so the calls resolve to this class.
TQXDatSList::~TQXDatSList() {
  LockNotification();
  if (!FOwnObjects) return;
  while (GetCount() > 0) {
    TQXDatSObject* obj = FItems[GetCount() - 1];
    try {
      RemoveAt(GetCount() - 1, false);
    } catch (...) {
      // A removal hook failed before the member left: it leaves and is destroyed without
      // notices, since a destructor cannot pass the failure on.
      if (GetCount() > 0 && FItems[GetCount() - 1] == obj) {
        // Reached when the failure came before the erase in RemoveAt. If it came afterwards,
        // RemoveAt has already destroyed the member and the comparison above fails. FOwner is
        // cleared before the delete so that the member's destructor does not search this list
        // again.
        FItems.Erase(GetCount() - 1);
        obj->FOwner = nullptr;
        MembersChanged();
        delete obj;
      }
    }
  }
}

// The object goes to the end, so its index is the count read before the insertion. If the
// insertion raises, the object remains the caller's to destroy, unlike with AddEx.
int TQXDatSList::AddObject(TQXDatSObject* AObj) {
  const int index = GetCount();
  AddObjectAt(AObj, -1);
  return index;
}

// Takes the object over from the first moment: when the insertion raises, the guard destroys it.
// If it had already entered an owning list, its destructor takes it out again.
int TQXDatSList::AddEx(TQXDatSObject* AObj) {
  std::unique_ptr<TQXDatSObject> guard(AObj);
  const int index = AddObject(AObj);
  guard.release();
  return index;
}

// Index -1 means append. In an owning list the inserting notice comes first, so a handler that
// raises, for instance over a duplicate name, leaves the list unchanged. The inserted notice comes
// last, when owner and position are already set. A list that does not own its members raises
// neither and leaves their FOwner as it is.
void TQXDatSList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  QX_ASSERT(AObj != nullptr);
  QX_ASSERT(!FOwnObjects || AObj->FOwner == nullptr || AObj->FOwner == GetOwner());
  QX_ASSERT(AIndex >= -1 && AIndex <= GetCount());
  if (FOwnObjects) {
    NotifyMember(snObjectInserting, AObj);
    if (AObj->FOwner != nullptr && AObj->FOwner->InheritsFrom(TQXDatSList::StaticClass())) {
      // The object moves: its old list lets it go without notices and without destroying it.
      auto* oldList = static_cast<TQXDatSList*>(AObj->FOwner);
      const bool owned = std::exchange(oldList->FOwnObjects, false);
      oldList->Remove(AObj, true);
      oldList->FOwnObjects = owned;
    }
  }
  if (GetCount() == GetCapacity()) Grow();
  FItems.Insert(AIndex == -1 || AIndex >= GetCount() ? GetCount() : AIndex, AObj);
  if (FOwnObjects) AObj->FOwner = this;
  MembersChanged();
  if (FOwnObjects) NotifyMember(snObjectInserted, AObj);
}

// For callers that raise no list notice, such as AppendNamed. The member's hooks and a named
// list's index are not served here, so the caller has to see to both.
void TQXDatSList::AppendSilently(TQXDatSObject* AObj) {
  QX_ASSERT(FOwnObjects && (AObj->FOwner == nullptr || AObj->FOwner == GetOwner()));
  if (GetCount() == GetCapacity()) Grow();
  FItems.Append(AObj);
  AObj->FOwner = this;
  MembersChanged();
}

// The counterpart of AppendSilently: no hook, no notice, and a named list's index is not touched.
// In an owning list the result has no owner any more, so the caller must destroy or place it.
TQXDatSObject* TQXDatSList::ExtractLastSilently() {
  QX_ASSERT(GetCount() > 0);
  TQXDatSObject* obj = FItems.Erase(GetCount() - 1);
  if (FOwnObjects) obj->FOwner = nullptr;
  MembersChanged();
  return obj;
}

// Owned members go one by one from the end, each with its notices, so no removal has to shift the
// others. A list that owns nothing just drops its pointers. The capacity then returns to the set
// minimum.
void TQXDatSList::Clear() {
  if (FOwnObjects) {
    while (GetCount() > 0) RemoveAt(GetCount() - 1, false);
  } else {
    FItems.Resize(0);
    MembersChanged();
  }
  SetCapacity(FMinimumCapacity);
}

// The removing notice goes out while the object is still a member, so a handler can look it up or
// raise to keep it. The removed notice goes out after it has left but while it still exists. The
// object is destroyed when the method ends, unless ANotDestroy leaves it to the caller.
void TQXDatSList::RemoveAt(int AIndex, bool ANotDestroy) {
  QX_ASSERT(AIndex >= 0 && AIndex < GetCount());
  TQXDatSObject* obj = FItems[AIndex];
  if (FOwnObjects) {
    NotifyMember(snObjectRemoving, obj);
    // A handler may have moved members meanwhile.
    if (AIndex >= GetCount() || FItems[AIndex] != obj) {
      // The position may have shifted, so it is looked up again. If a handler has already taken
      // the object out, nothing is left to do, and obj may no longer exist.
      AIndex = IndexOf(obj);
      if (AIndex < 0) return;
    }
  }
  FItems.Erase(AIndex);
  // Must precede the destruction: with an owner still set, the destructor would try to remove the
  // object from this list a second time.
  if (FOwnObjects) obj->FOwner = nullptr;
  MembersChanged();
  if (!FOwnObjects) return;
  // Destroyed also when a handler of the notice fails.
  std::unique_ptr<TQXDatSObject> doomed(ANotDestroy ? nullptr : obj);
  NotifyMember(snObjectRemoved, obj);
}

int TQXDatSList::Remove(TQXDatSObject* AObj, bool ANotDestroy) {
  const int index = IndexOf(AObj);
  if (index >= 0) RemoveAt(index, ANotDestroy);
  return index;
}

int TQXDatSList::IndexOf(const TQXDatSObject* AObj) const {
  QX_ASSERT(AObj != nullptr);
  return FItems.Find(AObj);
}

void TQXDatSList::Move(int AFromIndex, int AToIndex) {
  QX_ASSERT(AFromIndex >= 0 && AFromIndex < GetCount());
  QX_ASSERT(AToIndex >= 0 && AToIndex < GetCount());
  if (AFromIndex != AToIndex) DoReordered();
  FItems.Move(AFromIndex, AToIndex);
}

// Takes over the pointers, not copies of the members, and leaves each member's FOwner as it was.
// Assign is the method that makes real copies.
void TQXDatSList::Copy(const TQXDatSList* AList) {
  QX_ASSERT(AList != nullptr);
  DoForgetting(0);
  FItems = AList->FItems;
  FCapacity = AList->FCapacity;
  MembersChanged();
}

// A deep copy: each member is created anew from the class of its source member. A null source, or
// one that is not a list, leaves this list empty.
void TQXDatSList::Assign(const TQXDatSObject* AObj) {
  QX_ASSERT(FOwnObjects);
  Clear();
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSList::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSList*>(AObj);
  SetMinimumCapacity(source->FMinimumCapacity);
  SetCapacity(std::max(source->GetCapacity(), GetCount()));
  for (int i = 0; i < source->GetCount(); ++i) {
    const TQXDatSObject* member = source->FItems[i];
    const auto* cls = dynamic_cast<TQXStorableObjectClass>(member->ClassType());
    QX_ASSERT(cls != nullptr);  // every engine class is declared with QX_DATS_CLASS
    auto* copy = static_cast<TQXDatSObject*>(cls->Create());
    // Added before its content is assigned, so that the copy already has its list: a named
    // member's Assign looks there for a name that is still free. AddEx also makes the list
    // responsible for the copy should Assign raise.
    AddEx(copy);
    copy->Assign(member);
  }
}

// Members are compared by position, so two lists with the same members in a different order are
// not equal. The class and count checks come first and make the cast and the indexing valid.
bool TQXDatSList::IsEqualTo(const TQXDatSObject* AObj) const {
  if (!TQXDatSObject::IsEqualTo(AObj)) return false;
  const auto* other = static_cast<const TQXDatSList*>(AObj);
  if (other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!FItems[i]->IsEqualTo(other->FItems[i])) return false;
  return true;
}

void TQXDatSList::HandleNotification(const TQXDatSNotifyParam& AParam) {
  // By position, re-reading the count: a member's handler may change the list.
  for (int i = 0; i < GetCount(); ++i) FItems[i]->HandleNotification(AParam);
}

// The first parameter tells notices about this list's own members from those climbing up from
// lists below, which merely pass through. The member's hook runs before the notice travels on, and
// also when the list is locked, because the lock is checked in the base method.
void TQXDatSList::Notify(const TQXDatSNotifyParam& AParam) {
  if (AParam.FParam1 == QXDatSParam(this)) {
    auto* member = QXDatSParamObj<TQXDatSObject>(AParam.FParam2);
    switch (AParam.FKind) {
      case snObjectInserting: member->DoListInserting(); break;
      case snObjectInserted: member->DoListInserted(); break;
      case snObjectRemoving: member->DoListRemoving(); break;
      case snObjectRemoved: member->DoListRemoved(GetOwner()); break;
      default: break;
    }
  }
  TQXDatSObject::Notify(AParam);
}

void TQXDatSList::NotifyMember(TQXDatSNotificationKind AKind, TQXDatSObject* AObj) {
  Notify(AKind, FDefaultReason, QXDatSParam(this), QXDatSParam(AObj));
}

// A value below the count cuts members off the end. The final length is checked against the count
// once more, since a handler of the removal notices may have added members meanwhile.
void TQXDatSList::SetCapacity(int AValue) {
  QX_ASSERT(AValue >= 0 && AValue <= C_MaxCapacity);
  if (AValue < GetCount()) {
    if (FOwnObjects) {
      // Cut members would be neither owned nor destroyed: they leave with their notices.
      while (GetCount() > AValue) RemoveAt(GetCount() - 1, false);
    } else {
      DoForgetting(AValue);
      FItems.Resize(AValue);
      MembersChanged();
    }
  }
  SetArrayLength(std::max(AValue, GetCount()));
}

// Raises the capacity at once if it is smaller but does not shrink a larger one. Clear falls back
// to this value.
void TQXDatSList::SetMinimumCapacity(int AValue) {
  QX_ASSERT(AValue >= 0 && AValue <= C_MaxCapacity);
  FMinimumCapacity = AValue;
  if (GetCapacity() < AValue) SetCapacity(AValue);
}

// Small steps first, then a quarter of the size: from empty the capacity runs 4, 8, 12, 28, 44,
// 60, 76, 95. The last step is cut to C_MaxCapacity, and growing a list already that large fails
// the assertion.
void TQXDatSList::Grow() {
  const int capacity = GetCapacity();
  const int delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
  QX_ASSERT(capacity < C_MaxCapacity);
  SetArrayLength(std::min(capacity + delta, C_MaxCapacity));
}

void TQXDatSList::SetArrayLength(int ALength) {
  // Exactly: the capacity is the list's own growth rule. The items take blocks as members come.
  FCapacity = ALength;
  FItems.Trim(ALength);
}

// The last resort of DetachFromList, hence noexcept and without hooks or notices. An object that
// has already left is accepted. FOwner is not reset here, the caller does that.
void TQXDatSList::ExtractSilently(const TQXDatSObject* AObj) noexcept {
  const int index = FItems.Find(AObj);
  if (index >= 0) FItems.Erase(index);
  MembersChanged();
}

// Decides which stored elements a list accepts on loading. Lists for narrower member types
// override it, as the named and the source-bound list do.
TClass TQXDatSList::GetMemberClass() const { return TQXDatSObject::StaticClass(); }

// Raises 715 for an element name that is not registered and 712 for a registered class that cannot
// be a member. The callers' casts of the loaded object rest on this check.
TQXStorableObjectClass TQXDatSList::CheckMemberElement(const String& AElement) const {
  const int index = QXStorageManager()->IndexOf(AElement);
  if (index < 0) QXDatSStorageError(this, 715, {AElement});
  // Whatever else is registered (an exception, a manager in a column list) is no member here.
  const TClass cls = QXStorageManager()->GetEntry(index).Class;
  if (!cls->InheritsFrom(GetMemberClass())) QXDatSStorageError(this, 712, {AElement});
  return static_cast<TQXStorableObjectClass>(cls);
}

namespace {

// The element name of the next stored object; the reading position stays where it was.
String PeekElement(TQXStorage* AStorage) {
  // ReadObjectBegin moves the reading position into the object. Going back to the bookmark lets
  // LoadObject read the same object from its start.
  const std::unique_ptr<TObject> bookmark = AStorage->GetBookmark();
  const String element = AStorage->ReadObjectBegin(String());
  AStorage->SetBookmark(bookmark.get());
  return element;
}

}  // namespace

void TQXDatSList::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  for (int i = 0; i < GetCount(); ++i) AStorage->SaveObject(FItems[i]);
}

// Stored members are added to those already present, as nothing is cleared first. The element is
// checked before LoadObject, so an object of a wrong class is not even created.
void TQXDatSList::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalLoadFromStorage(AStorage);
  const String name = StreamingName(AStorage);
  while (!AStorage->IsObjectEnd(name)) {
    CheckMemberElement(PeekElement(AStorage));
    AddEx(static_cast<TQXDatSObject*>(AStorage->LoadObject().release()));
  }
}

// ---------------------------------------------------------------------------------------------
// TQXDatSNamedObject

TQXDatSNamedObject::~TQXDatSNamedObject() {
  // The named list reads the name when the object leaves it.
  DetachFromList();
}

// The name is worked out on first use. FNamed is needed besides FName because an empty name may
// also have been set on purpose. FPrevName stays empty here, which later marks the name as a
// default that may be replaced.
void TQXDatSNamedObject::EnsureName() const {
  if (FNamed) return;
  FName = GetDefaultName();
  FNamed = true;
}

const String& TQXDatSNamedObject::GetName() const {
  EnsureName();
  return FName;
}

// Checks the new name first, then changes the fields, then informs the list, which moves its index
// entry from FPrevName to FName. The object itself is excepted from the check, so changing just
// the letter case of a name is no clash. Any failure of the notice restores the old name and its
// entry before it is passed on.
void TQXDatSNamedObject::SetName(const String& AValue) {
  EnsureName();
  if (AValue == FName) return;
  if (TQXDatSNamedList* list = GetNamedList()) list->CheckUniqueName(AValue, this);
  const String savedPrevName = FPrevName;
  FPrevName = FName;
  FName = AValue;
  QXDatSDefinitionChanged();
  if (FPrevName.empty()) {
    // No notice for an object that had no name, but its named list must still index the new one:
    // otherwise the member could not be found by name and its name would not count as taken.
    TQXDatSList* list = GetList();
    if (list != nullptr && list->InheritsFrom(TQXDatSNamedList::StaticClass()))
      static_cast<TQXDatSNamedList*>(list)->IndexName(FName, this);
  } else {
    try {
      TQXDatSNamedObjectUpdateInfo info{FPrevName};
      // The object's own list sets this flag when the notice reaches it. It stays false when a
      // lock on the object or on the way up swallowed the notice.
      FRenameHeard = false;
      Notify(snObjectNameChanged, srMetaChange, QXDatSParam(this), QXDatSParam(&info));
      if (!FRenameHeard) {
        // The list did not hear it: its entry stays under the old name.
        TQXDatSList* list = GetList();
        if (list != nullptr && list->InheritsFrom(TQXDatSNamedList::StaticClass()))
          static_cast<TQXDatSNamedList*>(list)->FNamesIndex.KeepKey(FPrevName, this);
      }
    } catch (...) {
      // Undone completely: the list may have indexed the new name before a later handler failed.
      TQXDatSList* list = GetList();
      if (list != nullptr && list->InheritsFrom(TQXDatSNamedList::StaticClass()))
        static_cast<TQXDatSNamedList*>(list)->UnindexName(AValue, this);
      // The name goes back before the entry is made again, because IndexName asserts that the key
      // is the object's current name.
      FName = FPrevName;
      FPrevName = savedPrevName;
      if (list != nullptr && list->InheritsFrom(TQXDatSNamedList::StaticClass()))
        static_cast<TQXDatSNamedList*>(list)->ReindexName(FName, this);
      throw;
    }
  }
  // A filled FPrevName marks the name as explicitly set: from now on a list that takes the object
  // raises on a clash instead of choosing another name.
  FPrevName = FName;
}

// Strips the seven-letter prefix in any letter case if at least three characters remain:
// TQXDatSColumn gives Column and TQXDatSRow gives Row. Shorter or differently named classes keep
// their full name.
String TQXDatSNamedObject::DefaultNameOf(const String& AClassName) {
  static constexpr StringView C_Prefix = u"TQXDATS";
  const auto folded = [](WideChar APrefix, WideChar AChar) { return APrefix == AsciiUpper(AChar); };
  if (AClassName.size() >= 10 && std::equal(C_Prefix.begin(), C_Prefix.end(), AClassName.begin(), folded))
    return AClassName.substr(C_Prefix.size());
  return AClassName;
}

// Read from the class's own name (no copy of it): every fresh object asks for it twice, for its
// name and its source name.
String TQXDatSNamedObject::GetDefaultName() const { return DefaultNameOf(ClassType()->ClassName()); }

// Compares the beginning only, so Column_2, the unique form of a default name, still counts as
// default.
bool TQXDatSNamedObject::GetIsDefaultName() const { return GetName().starts_with(GetDefaultName()); }

// Skips lists that are not named lists, which GetList does not. SetName therefore checks
// uniqueness against this one, but touches an index only when the nearest list is itself a named
// list.
TQXDatSNamedList* TQXDatSNamedObject::GetNamedList() const { return GetOwnerByClass<TQXDatSNamedList>(); }

void TQXDatSNamedObject::Assign(const TQXDatSObject* AObj) {
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSNamedObject::StaticClass())) return;
  const String& name = static_cast<const TQXDatSNamedObject*>(AObj)->GetName();
  // This object's own current name does not count as taken: a copy keeps its source's name
  // unless another member has it.
  const TQXDatSNamedList* list = GetNamedList();
  SetName(list != nullptr ? list->BuildUniqueName(name, this) : name);
}

bool TQXDatSNamedObject::IsEqualTo(const TQXDatSObject* AObj) const {
  return TQXDatSObject::IsEqualTo(AObj) && static_cast<const TQXDatSNamedObject*>(AObj)->GetName() == GetName();
}

void TQXDatSNamedObject::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalSaveToStorage(AStorage);
  const String& name = GetName();
  if (!name.empty()) AStorage->WriteString(u"Name", name, GetDefaultName());
}

void TQXDatSNamedObject::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalLoadFromStorage(AStorage);
  SetName(AStorage->ReadString(u"Name", GetName()));
}

// ---------------------------------------------------------------------------------------------
// TQXDatSNameIndex

namespace {

// Lookups need names that SameText holds equal to have the same hash: a name is compared only with
// slots on its probe path that carry the same tag.
uint64_t NameHashOf(StringView AName) { return TQXNameHash{}(AName); }
uint32_t TagOf(uint64_t AHash) { return static_cast<uint32_t>(AHash >> 32); }
// The name hash's low bits follow the characters' low bits only: multiplying spreads all of them
// over the bits a slot position is taken from.
uint32_t StartOf(uint64_t AHash, uint32_t AMask) {
  // Takes the upper half of the 64-bit product and cuts it to the table size. The mask works as a
  // remainder because the slot count is a power of two.
  return static_cast<uint32_t>((AHash * 0x9E3779B97F4A7C15ull) >> 32) & AMask;
}

}  // namespace

// Visits every entry whose key matches, since several objects may stand under one name. Probing
// goes slot by slot and wraps around: with 16 slots and a start at 14 it looks at 14, 15, 0 and so
// on. The kept entries are few and are searched one by one.
template <class TVisit>
void TQXDatSNameIndex::ForEachMatch(StringView AName, TVisit AVisit) const {
  const uint64_t hash = NameHashOf(AName);
  if (FSlots) {
    const uint32_t tag = TagOf(hash);
    // At most half the slots are used, so every probe sequence meets an empty one.
    for (uint32_t i = StartOf(hash, FMask);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      // Only a slot that is really empty ends the search. A tombstone does not, because entries
      // placed while it was occupied may lie behind it.
      if (slot.Obj == nullptr) break;
      if (slot.Tag == tag && slot.Obj != Tombstone() && SameText(slot.Obj->FName, AName)) AVisit(slot.Obj, slot.Seq);
    }
  }
  for (const TKept& kept : FKept)
    if (SameText(kept.Key, AName)) AVisit(kept.Obj, kept.Seq);
}

// Among equal names the entry with the highest sequence number wins, which is the one added last.
TQXDatSNamedObject* TQXDatSNameIndex::Find(StringView AName) const {
  TQXDatSNamedObject* found = nullptr;
  uint32_t foundSeq = 0;
  ForEachMatch(AName, [&](TQXDatSNamedObject* AObj, uint32_t ASeq) {
    if (found == nullptr || ASeq > foundSeq) {
      found = AObj;
      foundSeq = ASeq;
    }
  });
  return found;
}

bool TQXDatSNameIndex::Taken(StringView AName, const TQXDatSNamedObject* AExcept) const {
  bool taken = false;
  ForEachMatch(AName, [&](const TQXDatSNamedObject* AObj, uint32_t) { taken = taken || AObj != AExcept; });
  return taken;
}

// Does not look for an existing entry, so adding the same object twice leaves two. Callers remove
// the old entry first.
void TQXDatSNameIndex::Add(StringView AName, TQXDatSNamedObject* AObj) {
  QX_ASSERT(!AName.empty() && AObj != nullptr);
  // FUsed counts tombstones as well, which keeps half the slots empty. With 16 slots and 8 used,
  // the next entry rebuilds the table: 8 live ones give 64 slots, while 2 live ones and 6
  // tombstones give 16 again, now without the tombstones.
  if ((FUsed + 1) * 2 > FMask + 1 || !FSlots) Rehash(std::max<uint32_t>(16, std::bit_ceil((FLive + 1) * 4)));
  const uint64_t hash = NameHashOf(AName);
  uint32_t i = StartOf(hash, FMask);
  while (IsLive(FSlots[i])) i = (i + 1) & FMask;
  // A reused tombstone is already counted in FUsed, so just a fresh slot adds to it.
  if (FSlots[i].Obj == nullptr) ++FUsed;
  FSlots[i] = TSlot{TagOf(hash), NextSeq(), AObj};
  ++FLive;
}

// Looks for the object itself and the tag of the given key, not for the name, because during a
// rename FName already holds the new name while the slot still sits under the old one.
TQXDatSNameIndex::TSlot* TQXDatSNameIndex::SlotOf(uint64_t AHash, const TQXDatSNamedObject* AObj) {
  if (!FSlots) return nullptr;
  const uint32_t tag = TagOf(AHash);
  for (uint32_t i = StartOf(AHash, FMask);; i = (i + 1) & FMask) {
    TSlot& slot = FSlots[i];
    if (slot.Obj == nullptr) return nullptr;
    if (slot.Obj == AObj && slot.Tag == tag) return &slot;
  }
}

bool TQXDatSNameIndex::Remove(StringView AKey, const TQXDatSNamedObject* AObj) {
  if (TSlot* slot = SlotOf(NameHashOf(AKey), AObj)) {
    // Emptying the slot would cut off entries further along the same probe path. FUsed is left as
    // it is, the slot counts as used until the next rehash.
    slot->Obj = Tombstone();
    --FLive;
    return true;
  }
  const auto kept =
      std::find_if(FKept.begin(), FKept.end(), [&](const TKept& A) { return A.Obj == AObj && SameText(A.Key, AKey); });
  if (kept == FKept.end()) return false;
  FKept.erase(kept);
  return true;
}

// For an entry whose key is no longer known: scans all slots, then the kept entries, and removes
// the first one found for the object.
void TQXDatSNameIndex::RemoveAnywhere(const TQXDatSNamedObject* AObj) {
  for (uint32_t i = 0; FSlots && i <= FMask; ++i)
    if (FSlots[i].Obj == AObj) {
      FSlots[i].Obj = Tombstone();
      --FLive;
      return;
    }
  const auto kept = std::find_if(FKept.begin(), FKept.end(), [&](const TKept& A) { return A.Obj == AObj; });
  if (kept != FKept.end()) FKept.erase(kept);
}

// A slot has no key of its own, its name is read from the object. An entry that must stay under an
// old name therefore moves to FKept with a copy of that key. It keeps its sequence number and so
// its rank among equal names.
void TQXDatSNameIndex::KeepKey(const String& AKey, TQXDatSNamedObject* AObj) {
  TSlot* slot = SlotOf(NameHashOf(AKey), AObj);
  if (slot == nullptr) return;
  FKept.push_back(TKept{AKey, slot->Seq, AObj});
  slot->Obj = Tombstone();
  --FLive;
}

// Sizes the table for ACount more entries at half load: 2 live entries and 10 to come need 24
// slots, rounded up to 32.
void TQXDatSNameIndex::Reserve(size_t ACount) {
  const size_t wanted = (FLive + ACount) * 2;
  if (wanted > FMask + 1 || !FSlots) Rehash(std::max<uint32_t>(16, std::bit_ceil(static_cast<uint32_t>(wanted))));
}

void TQXDatSNameIndex::Clear() {
  FSlots.reset();
  FMask = FLive = FUsed = 0;
  FKept.clear();
}

// Places live entries anew by the current names of their objects, so a slot's object must still
// bear the name it was indexed under. Tags and sequence numbers move along unchanged. The new
// table is filled aside and then swapped in, so a failed allocation leaves the old one intact.
void TQXDatSNameIndex::Rehash(uint32_t ALength) {
  QX_ASSERT(std::has_single_bit(ALength) && ALength >= (FLive + 1) * 2);
  auto slots = std::make_unique<TSlot[]>(ALength);
  const uint32_t mask = ALength - 1;
  for (uint32_t k = 0; FSlots && k <= FMask; ++k) {
    if (!IsLive(FSlots[k])) continue;
    const TSlot& slot = FSlots[k];
    uint32_t i = StartOf(NameHashOf(slot.Obj->FName), mask);
    while (slots[i].Obj != nullptr) i = (i + 1) & mask;
    slots[i] = slot;
  }
  FSlots = std::move(slots);
  FMask = mask;
  FUsed = FLive;
}

// Numbers rise with each added entry so that Find can tell the latest. When they run out, the
// remaining entries are renumbered from zero: 5, 9 and 4000000000 become 0, 1 and 2, and the next
// entry gets 3.
uint32_t TQXDatSNameIndex::NextSeq() {
  if (FNextSeq == UINT32_MAX) {
    // Numbered again in their order, so that the order of equal keys survives the wrap.
    std::vector<uint32_t*> seqs;
    for (uint32_t k = 0; FSlots && k <= FMask; ++k)
      if (IsLive(FSlots[k])) seqs.push_back(&FSlots[k].Seq);
    for (TKept& kept : FKept) seqs.push_back(&kept.Seq);
    std::sort(seqs.begin(), seqs.end(), [](const uint32_t* A, const uint32_t* B) { return *A < *B; });
    FNextSeq = 0;
    for (uint32_t* seq : seqs) *seq = FNextSeq++;
  }
  return FNextSeq++;
}

// ---------------------------------------------------------------------------------------------
// TQXDatSNamedList

TQXDatSNamedList::TQXDatSNamedList() : TQXDatSNamedList(nullptr, false, srMetaChange) {}

TQXDatSNamedList::TQXDatSNamedList(TQXDatSObject* AOwner, bool AOwnObjects, TQXDatSNotificationReason ADefaultReason)
    : TQXDatSList(AOwner, AOwnObjects, ADefaultReason) {}

TQXDatSNamedObject* TQXDatSNamedList::Lookup(const String& AName) const { return FNamesIndex.Find(AName); }

bool TQXDatSNamedList::Find(const String& AName, int& AIndex) const { return FindRealIndex(AName, AIndex); }

// AIndex is set in both cases, to -1 when there is no such name. The name index yields the object,
// and its position then comes from IndexOf.
bool TQXDatSNamedList::FindRealIndex(const String& AName, int& AIndex) const {
  const TQXDatSNamedObject* member = Lookup(AName);
  AIndex = member ? IndexOf(member) : -1;
  return member != nullptr;
}

int TQXDatSNamedList::IndexOfName(const String& AName) const {
  int index;
  return FindRealIndex(AName, index) ? index : -1;
}

bool TQXDatSNamedList::ContainsName(const String& AName) const { return Lookup(AName) != nullptr; }

TQXDatSNamedObject* TQXDatSNamedList::ItemByName(const String& AName) const {
  TQXDatSNamedObject* member = Lookup(AName);
  if (!member) ErrorNameNotFound(AName);
  return member;
}

void TQXDatSNamedList::RemoveByName(const String& AName) {
  const int index = IndexOfName(AName);
  if (index < 0) ErrorNameNotFound(AName);
  RemoveAt(index, false);
}

// AObj, if given, may hold the name itself. Empty names are not indexed, so any number of members
// may have one.
void TQXDatSNamedList::CheckUniqueName(const String& AName, const TQXDatSNamedObject* AObj) const {
  if (!AName.empty() && FNamesIndex.Taken(AName, AObj)) QXDatSError(this, 1, {AName});
}

String TQXDatSNamedList::BuildUniqueName(const String& AName) const { return BuildUniqueName(AName, nullptr); }

// With Id and Id_1 taken, Id is tried first, then Id_1, and Id_2 is returned. A name held just by
// AExcept counts as free.
String TQXDatSNamedList::BuildUniqueName(const String& AName, const TQXDatSNamedObject* AExcept) const {
  const auto taken = [&](const String& ACandidate) { return FNamesIndex.Taken(ACandidate, AExcept); };
  String candidate = AName;
  // The suffix always goes to AName itself, never to an earlier candidate.
  for (int counter = 1; taken(candidate); ++counter) candidate = AName + u"_" + IntToStr(counter);
  return candidate;
}

void TQXDatSNamedList::ErrorNameNotFound(const String& AName) const { QXDatSError(this, 2, {AName}); }

void TQXDatSNamedList::AddObjectAt(TQXDatSObject* AObj, int AIndex) {
  QX_ASSERT(AObj != nullptr && AObj->InheritsFrom(TQXDatSNamedObject::StaticClass()));
  auto* named = static_cast<TQXDatSNamedObject*>(AObj);
  // A name never set explicitly (a default name) gives way to its unique form.
  if (named->GetPrevName().empty()) named->SetName(BuildUniqueName(named->GetName()));
  TQXDatSList::AddObjectAt(AObj, AIndex);
  // Merely a hint: IndexOf verifies it before use, so later insertions and removals need not
  // correct it.
  named->FListIndexHint = AIndex < 0 || AIndex >= GetCount() ? GetCount() - 1 : AIndex;
}

// Adds a batch with one round of list notices, raised for the last object; the others get just
// their hooks. The objects must have no owner yet. On a clash the list is as before and the
// objects still belong to the caller, though default names may have been made unique: three fresh
// columns become Column, Column_1 and Column_2.
void TQXDatSNamedList::AppendNamed(const std::vector<TQXDatSNamedObject*>& AObjs) {
  if (AObjs.empty()) return;
  QX_ASSERT(GetOwnObjects());
  // The names first, each indexed as it passes so that the later ones see it; a clash takes the
  // batch's entries out again.
  FNamesIndex.Reserve(AObjs.size());
  size_t indexed = 0;
  try {
    for (; indexed < AObjs.size(); ++indexed) {
      TQXDatSNamedObject* obj = AObjs[indexed];
      QX_ASSERT(obj != nullptr && obj->GetOwner() == nullptr);
      if (obj->GetPrevName().empty()) obj->SetName(BuildUniqueName(obj->GetName()));
      const String& name = obj->GetName();
      if (name.empty()) continue;
      if (FNamesIndex.Taken(name, obj)) QXDatSError(this, 1, {name});
      FNamesIndex.Add(name, obj);
    }
  } catch (...) {
    // Covers the objects before the failing one, which itself got no entry. Unnamed ones have none
    // either, and removing them does nothing.
    for (size_t i = 0; i < indexed; ++i) UnindexKey(AObjs[i]->GetName(), AObjs[i]);
    throw;
  }
  // The last one goes the usual way, which indexes it again and raises the notices.
  TQXDatSNamedObject* last = AObjs.back();
  // Left in the index, a default name would seem taken by its own object and AddObjectAt would
  // turn Column into Column_1. The inserted notice would also add a second entry.
  UnindexKey(last->GetName(), last);
  ReserveItems(GetCount() + static_cast<int>(AObjs.size()));
  for (size_t i = 0; i + 1 < AObjs.size(); ++i) {
    TQXDatSNamedObject* obj = AObjs[i];
    // The same order as in AddObjectAt: the first hook runs while the object has no owner yet, the
    // second when it is in place.
    obj->DoListInserting();
    AppendSilently(obj);
    obj->FListIndexHint = GetCount() - 1;
    obj->DoListInserted();
  }
  AddObjectAt(last, -1);
}

// Empties the list without list notices, so nobody but the members learns of it, through their
// hooks. The index is dropped as a whole beforehand instead of entry by entry; lookups by name
// find nothing while the hooks run.
void TQXDatSNamedList::ClearUnheard() {
  QX_ASSERT(GetOwnObjects());
  FNamesIndex.Clear();
  try {
    while (GetCount() > 0) {
      GetItemsI(GetCount() - 1)->DoListRemoving();
      // Destroyed also when its last hook fails.
      std::unique_ptr<TQXDatSObject> doomed(ExtractLastSilently());
      doomed->DoListRemoved(GetOwner());
    }
  } catch (...) {
    // The members still here are found by name again.
    for (int i = 0; i < GetCount(); ++i) IndexName(GetItemsI(i)->GetName(), GetItemsI(i));
    throw;
  }
  SetCapacity(GetMinimumCapacity());
}

// Tries the remembered position first and searches the list when another object stands there. A
// successful search renews the hint, so repeated calls for one member stay cheap.
int TQXDatSNamedList::IndexOf(const TQXDatSObject* AObj) const {
  QX_ASSERT(AObj != nullptr);
  if (!AObj->InheritsFrom(TQXDatSNamedObject::StaticClass())) return TQXDatSList::IndexOf(AObj);
  const auto* named = static_cast<const TQXDatSNamedObject*>(AObj);
  const int hint = named->FListIndexHint;
  if (hint >= 0 && hint < GetCount() && TQXDatSList::GetItemsI(hint) == AObj) return hint;
  const int index = TQXDatSList::IndexOf(AObj);
  if (index >= 0) named->FListIndexHint = index;
  return index;
}

// Keeps the name index in step with the members. The index is updated before the notice goes on,
// so hooks and handlers further up already find a member under its new name and no longer find a
// removed one.
void TQXDatSNamedList::Notify(const TQXDatSNotifyParam& AParam) {
  if (AParam.FParam1 == QXDatSParam(this)) {
    auto* member = static_cast<TQXDatSNamedObject*>(QXDatSParamObj<TQXDatSObject>(AParam.FParam2));
    switch (AParam.FKind) {
      // A clash stops the insertion before anything changed.
      case snObjectInserting: CheckUniqueName(member->GetName(), member); break;
      case snObjectInserted: IndexName(member->GetName(), member); break;
      case snObjectRemoved: UnindexName(member->GetName(), member); break;
      default: break;
    }
  } else if (AParam.FKind == snObjectNameChanged) {
    auto* renamed = QXDatSParamObj<TQXDatSNamedObject>(AParam.FParam1);
    // Renames of members of lists further down climb through here as well and must not enter this
    // index.
    if (renamed->GetList() == this) {
      renamed->FRenameHeard = true;
      UnindexName(QXDatSParamObj<TQXDatSNamedObjectUpdateInfo>(AParam.FParam2)->FPrevName, renamed);
      IndexName(renamed->GetName(), renamed);
    }
  }
  TQXDatSList::Notify(AParam);
}

// The key has to be the object's current name because the index reads it back from the object,
// both when comparing and when rehashing.
void TQXDatSNamedList::IndexName(const String& AName, TQXDatSNamedObject* AObj) {
  QX_ASSERT(SameText(AName, AObj->GetName()));
  if (!AName.empty()) FNamesIndex.Add(AName, AObj);
}

bool TQXDatSNamedList::UnindexKey(const String& AKey, const TQXDatSNamedObject* AObj) {
  return FNamesIndex.Remove(AKey, AObj);
}

void TQXDatSNamedList::UnindexAnywhere(const TQXDatSNamedObject* AObj) { FNamesIndex.RemoveAnywhere(AObj); }

void TQXDatSNamedList::UnindexName(const String& AName, const TQXDatSNamedObject* AObj) {
  // A member renamed while it was locked kept its old entry: drop that one.
  if (!UnindexKey(AName, AObj)) UnindexAnywhere(AObj);
}

// The object's name is still readable here: the destructor of the named object detaches it before
// its own fields go.
void TQXDatSNamedList::ExtractSilently(const TQXDatSObject* AObj) noexcept {
  TQXDatSList::ExtractSilently(AObj);
  const auto* member = static_cast<const TQXDatSNamedObject*>(AObj);
  if (!UnindexKey(member->GetName(), member)) UnindexAnywhere(member);
}

// Removing first guarantees a single entry, whether the old one was still there or already gone.
void TQXDatSNamedList::ReindexName(const String& AName, TQXDatSNamedObject* AObj) {
  UnindexName(AName, AObj);
  IndexName(AName, AObj);
}

TClass TQXDatSNamedList::GetMemberClass() const { return TQXDatSNamedObject::StaticClass(); }

// Calls the loading of the base object, not of the plain list, which would read the members
// itself. A stored element whose name and class match an existing member is loaded into that
// member, so pointers to it stay valid. Everything else becomes a new member and passes the name
// rules of AddObjectAt.
void TQXDatSNamedList::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSObject::InternalLoadFromStorage(AStorage);
  const String listName = StreamingName(AStorage);
  while (!AStorage->IsObjectEnd(listName)) {
    // Look into the element for its class and name, then read it from its start.
    String element, name;
    {
      const std::unique_ptr<TObject> bookmark = AStorage->GetBookmark();
      element = AStorage->ReadObjectBegin(String());
      const TQXStorableObjectClass cls = CheckMemberElement(element);
      // Falls back to the default name of the stored class, the one a fresh object of that class
      // would have.
      name = AStorage->ReadString(u"Name", TQXDatSNamedObject::DefaultNameOf(cls->ClassName()));
      AStorage->SetBookmark(bookmark.get());
    }
    int index;
    if (FindRealIndex(name, index) && SameText(GetItemsI(index)->StreamingName(AStorage), element))
      GetItemsI(index)->LoadFromStorage(AStorage);
    else
      AddEx(static_cast<TQXDatSObject*>(AStorage->LoadObject().release()));
  }
}

// ---------------------------------------------------------------------------------------------
// TQXDatSBindedObject, TQXDatSBindedList

const String& TQXDatSBindedObject::GetSourceName() const {
  // Worked out on first use like the name. Before it is set, it is the class's default name and
  // does not follow later changes of the name.
  if (!FSourceNamed) {
    FSourceName = GetDefaultName();
    FSourceNamed = true;
  }
  return FSourceName;
}

// Neither uniqueness is checked nor a notice sent; caches learn of the change through the
// definition epoch alone.
void TQXDatSBindedObject::SetSourceName(const String& AValue) {
  FSourceName = AValue;
  FSourceNamed = true;
  QXDatSDefinitionChanged();
}

void TQXDatSBindedObject::Assign(const TQXDatSObject* AObj) {
  TQXDatSNamedObject::Assign(AObj);
  if (AObj == nullptr || !AObj->InheritsFrom(TQXDatSBindedObject::StaticClass())) return;
  const auto* source = static_cast<const TQXDatSBindedObject*>(AObj);
  SetSourceName(source->GetSourceName());
  FSourceID = source->FSourceID;
}

void TQXDatSBindedObject::InternalSaveToStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalSaveToStorage(AStorage);
  const String& sourceName = GetSourceName();
  if (!sourceName.empty() && sourceName != GetName())
    AStorage->WriteString(u"SourceName", sourceName, GetDefaultName());
  AStorage->WriteInteger(u"SourceID", FSourceID, 0);
}

void TQXDatSBindedObject::InternalLoadFromStorage(TQXStorage* AStorage) {
  TQXDatSNamedObject::InternalLoadFromStorage(AStorage);
  // Without a stored source name the object's name is taken, so the name has to be loaded first,
  // which the inherited call above does.
  SetSourceName(AStorage->ReadString(u"SourceName", GetName()));
  FSourceID = AStorage->ReadInteger(u"SourceID", 0);
}

// Source names may repeat, and the first match in list order is returned. There is no index for
// them, so each call walks the list.
int TQXDatSBindedList::IndexOfSourceName(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (QXCompareText(GetItemsI(i)->GetSourceName(), AName) == 0) return i;
  return -1;
}

// Objects stored without an ID load as 0, so a search for 0 finds the first of those.
int TQXDatSBindedList::IndexOfSourceID(int AID) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemsI(i)->GetSourceID() == AID) return i;
  return -1;
}

TClass TQXDatSBindedList::GetMemberClass() const { return TQXDatSBindedObject::StaticClass(); }

// ---------------------------------------------------------------------------------------------
// Start-up

namespace {

// What the data adapter's column mappings read of local tables and columns.
class TQXDatSDAptAccess final : public TQXDAptDatSAccess {
 public:
  // Searches by the local name, not the source name, and returns null for an unknown column where
  // ItemByName would raise.
  TQXDatSColumn* FindColumn(TQXDatSTable* ATable, const String& AName) const override {
    const TQXDatSColumnList* columns = ATable->GetColumns();
    const int index = columns->IndexOfName(AName);
    return index < 0 ? nullptr : columns->GetItemsI(index);
  }
  String GetColumnName(TQXDatSColumn* AColumn) const override { return AColumn->GetName(); }
  int GetColumnSourceID(TQXDatSColumn* AColumn) const override { return AColumn->GetSourceID(); }
  String GetColumnSourceName(TQXDatSColumn* AColumn) const override { return AColumn->GetSourceName(); }
};

// Lives as long as the program, because the adapter layer holds its address from initialization
// until finalization.
const TQXDatSDAptAccess GDAptAccess;

}  // namespace

// Loading finds classes by their registered names, and an element of a class missing here ends in
// error 715. A new storable class therefore has to be added to one of the two lists.
void QXDatSManagerInitialize() {
  TQXStorageManager* storage = QXStorageManager();
  for (TQXStorableObjectClass cls : std::initializer_list<TQXStorableObjectClass>{
           TQXDatSObject::StaticClass(), TQXDatSNamedObject::StaticClass(), TQXDatSList::StaticClass(),
           TQXDatSNamedList::StaticClass(), TQXDatSColumn::StaticClass(), TQXDatSColumnList::StaticClass(),
           TQXDatSConstraintBase::StaticClass(), TQXDatSConstraintList::StaticClass(),
           TQXDatSUniqueConstraint::StaticClass(), TQXDatSForeignKeyConstraint::StaticClass(),
           TQXDatSCheckConstraint::StaticClass(), TQXDatSRelation::StaticClass(),
           TQXDatSRelationList::StaticClass(), TQXDatSMechBase::StaticClass(), TQXDatSViewMechList::StaticClass(),
           TQXDatSMechSort::StaticClass(), TQXDatSMechRowState::StaticClass(), TQXDatSMechRange::StaticClass(),
           // A stored view keeps its distinct mechanism, so it is read back like the other mechanisms.
           TQXDatSMechDistinct::StaticClass(),
           TQXDatSMechFilter::StaticClass(), TQXDatSMechError::StaticClass(), TQXDatSMechDetails::StaticClass(),
           TQXDatSMechChilds::StaticClass(), TQXDatSMechMaster::StaticClass(), TQXDatSMechParent::StaticClass(),
           TQXDatSRow::StaticClass()})
    storage->RegisterClass(cls);
  // The row's element name in stream versions 3 and 4.
  storage->RegisterClassAlias(u"DatSRow", TQXDatSRow::StaticClass());
  for (TQXStorableObjectClass cls : std::initializer_list<TQXStorableObjectClass>{
           TQXDatSRowListBase::StaticClass(), TQXDatSNestedRowList::StaticClass(),
           TQXDatSTableRowList::StaticClass(), TQXDatSViewRowList::StaticClass(), TQXDatSView::StaticClass(),
           TQXDatSViewList::StaticClass(), TQXDatSAggregate::StaticClass(), TQXDatSAggregateList::StaticClass(),
           TQXDatSTable::StaticClass(), TQXDatSTableList::StaticClass(), TQXDatSManager::StaticClass()})
    storage->RegisterClass(cls);
  QXDAptSetDatSAccess(&GDAptAccess);
}

// Takes back the access object; the class registrations stay.
void QXDatSManagerFinalize() { QXDAptSetDatSAccess(nullptr); }

}  // namespace Quonix
