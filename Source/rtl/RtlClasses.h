// Containers and persistence: pointer lists, string lists, persistent objects, collections and
// components, with the class library's semantics (ownership, notifications, update counting).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "RtlIntf.h"
#include "RtlString.h"

namespace Quonix {

class TObject;
class TFiler;
class TStream;
class TStringList;
class TCollection;
class TComponent;
class TPropTable;

using TNotifyEvent = std::function<void(TObject* sender)>;

QX_ENUM(TListNotification, lnAdded, lnExtracted, lnDeleted)
QX_ENUM(TDuplicates, dupIgnore, dupAccept, dupError)

// ---------------------------------------------------------------------------------------------
// Lists of untyped pointers. An index out of range raises EListError.

using TListSortCompare = std::function<int(void* item1, void* item2)>;

class TList : public TObject {
  QX_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Deletes the first occurrence; answers the index it had, or -1.
  int Remove(void* item);
  // Takes the first occurrence out without the deletion notice; nullptr when absent.
  void* Extract(void* item);
  int IndexOf(void* item) const;
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  // Drops the nil entries.
  void Pack();
  // Stable: equal items keep their order.
  void Sort(const TListSortCompare& compare);
  virtual void Clear();

  void* First() const { return GetItems(0); }
  void* Last() const { return GetItems(GetCount() - 1); }
  void* GetItems(int index) const;
  void SetItems(int index, void* item);
  int GetCount() const { return static_cast<int>(FList.size()); }
  // Growing appends nil entries; shrinking deletes from the end.
  void SetCount(int count);
  int GetCapacity() const { return static_cast<int>(FList.capacity()); }
  void SetCapacity(int capacity);

 protected:
  // Told about every item that enters or leaves, after the change.
  virtual void Notify(void* item, TListNotification action);
  [[noreturn]] static void Error(const char16_t* msg, int64_t data);
  void CheckIndex(int index) const;

 private:
  std::vector<void*> FList;
};

// A list of objects that frees them on deletion while OwnsObjects is set (the default).
class TObjectList : public TList {
  QX_CLASS(TObjectList, TList)
 public:
  explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  ~TObjectList() override;

  int Add(TObject* obj) { return TList::Add(obj); }
  void Insert(int index, TObject* obj) { TList::Insert(index, obj); }
  int Remove(TObject* obj) { return TList::Remove(obj); }
  TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
  int IndexOf(TObject* obj) const { return TList::IndexOf(obj); }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
  TObject* GetItems(int index) const { return static_cast<TObject*>(TList::GetItems(index)); }
  void SetItems(int index, TObject* obj) { TList::SetItems(index, obj); }

  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  bool FOwnsObjects;
};

// A list shared between threads. LockList hands out the list under a re-entrant lock until
// UnlockList; Add, Remove and Clear take the lock themselves.
class TThreadList : public TObject {
  QX_CLASS(TThreadList, TObject)
 public:
  TThreadList() = default;

  // Obeys Duplicates: dupIgnore skips an item already present, dupError raises EListError.
  void Add(void* item);
  void Remove(void* item);
  void Clear();
  TList* LockList();
  void UnlockList();

  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }

 private:
  std::recursive_mutex FLock;
  TList FList;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

// ---------------------------------------------------------------------------------------------
// Persistent objects

class TPersistent : public TObject {
  QX_CLASS(TPersistent, TObject)
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // Copies `source` into this object. The base asks source->AssignTo(this); when nobody knows
  // how, raises EConvertError "Cannot assign a <source class> to a <this class>".
  virtual void Assign(TPersistent* source);
  virtual TPersistent* GetOwner() const { return nullptr; }
  // The class name, prefixed with the owner's name path and a dot when there is one.
  virtual String GetNamePath() const;
  // Declares extra stored data to the object-text reader and writer; the base declares none.
  virtual void DefineProperties(TFiler& filer);
  // The class's published-property table (see RtlTypInfo.h); the base publishes nothing.
  virtual const TPropTable* GetPropTable() const { return nullptr; }

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// ---------------------------------------------------------------------------------------------
// String lists

class TStrings : public TPersistent {
  QX_CLASS(TStrings, TPersistent)
 public:
  TStrings() = default;

  // Storage, supplied by descendants. Get/Put and GetObject/PutObject back the Strings and
  // Objects properties.
  virtual int GetCount() const = 0;
  virtual String Get(int index) const = 0;
  virtual void Put(int index, const String& s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* obj);
  virtual void Insert(int index, const String& s) = 0;
  virtual void InsertObject(int index, const String& s, TObject* obj);
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  virtual int Add(const String& s);
  virtual int AddObject(const String& s, TObject* obj);
  virtual void Exchange(int index1, int index2);
  virtual void Move(int curIndex, int newIndex);
  virtual int IndexOf(const String& s) const;
  int IndexOfName(const String& name) const;
  int IndexOfObject(const TObject* obj) const;

  String GetStrings(int index) const { return Get(index); }
  void SetStrings(int index, const String& s) { Put(index, s); }
  TObject* GetObjects(int index) const { return GetObject(index); }
  void SetObjects(int index, TObject* obj) { PutObject(index, obj); }

  // Name/value lines "name<NameValueSeparator>value". A line without the separator has an
  // empty name and value. Setting a value "" deletes the line.
  String GetNames(int index) const;
  String GetValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const String& value);
  String GetValues(const String& name) const;
  void SetValues(const String& name, const String& value);
  char16_t GetNameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t value) { FNameValueSeparator = value; }

  // Every line followed by LineBreak; setting splits at CR LF, LF or CR.
  String GetText() const;
  void SetText(const String& value);
  const String& GetLineBreak() const { return FLineBreak; }
  void SetLineBreak(const String& value) { FLineBreak = value; }
  // DelimitedText with ',' and '"', blanks delimiting.
  String GetCommaText() const;
  void SetCommaText(const String& value);
  String GetDelimitedText() const;
  void SetDelimitedText(const String& value);
  char16_t GetDelimiter() const { return FDelimiter; }
  void SetDelimiter(char16_t value) { FDelimiter = value; }
  char16_t GetQuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char16_t value) { FQuoteChar = value; }
  bool GetStrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }

  void BeginUpdate();
  void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }

  void Assign(TPersistent* source) override;
  void AddStrings(const TStrings& strings);

  // Loading replaces the lines with the text from the stream's position to its end; a byte-order
  // mark selects UTF-8, UTF-16 LE or UTF-16 BE, and text without one is read as UTF-8. Saving
  // writes Text as UTF-8 without a mark. SaveToFile replaces the file atomically and keeps the
  // mode of a file it replaces.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream) const;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;

  // The comparison behind IndexOf, IndexOfName and sorting; the base ignores ASCII case.
  virtual int CompareStrings(const String& s1, const String& s2) const;

 protected:
  // Called with true when the first BeginUpdate starts an update, with false when the last
  // EndUpdate ends it.
  virtual void SetUpdateState(bool updating);
  [[noreturn]] static void Error(const char16_t* msg, int data);

 private:
  String FLineBreak{sLineBreak};
  int FUpdateCount = 0;
  char16_t FNameValueSeparator = u'=';
  char16_t FDelimiter = u',';
  char16_t FQuoteChar = u'"';
  bool FStrictDelimiter = false;

  String DelimitedText(char16_t delimiter, char16_t quote, bool strict) const;
  void SetDelimitedText(const String& value, char16_t delimiter, char16_t quote, bool strict);
};

using TStringListSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

class TStringList : public TStrings {
  QX_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;

  int GetCount() const override { return static_cast<int>(FList.size()); }
  String Get(int index) const override;
  // Raises on a sorted list.
  void Put(int index, const String& s) override;
  TObject* GetObject(int index) const override;
  // Does not free the object it replaces.
  void PutObject(int index, TObject* obj) override;
  // Raises on a sorted list.
  void Insert(int index, const String& s) override;
  void InsertObject(int index, const String& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  // On a sorted list the position comes from Find and Duplicates decides about an equal line.
  int AddObject(const String& s, TObject* obj) override;
  void Exchange(int index1, int index2) override;
  // Raises on a sorted list, before anything moves.
  void Move(int curIndex, int newIndex) override;
  int IndexOf(const String& s) const override;
  void Assign(TPersistent* source) override;

  // Binary search of a sorted list: true when found; `index` is the first equal line or
  // where `s` belongs.
  virtual bool Find(const String& s, int& index) const;
  // Both leave a sorted list alone.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& compare);

  // Case-sensitive: CompareStr; otherwise CompareText (ASCII letters folded).
  int CompareStrings(const String& s1, const String& s2) const override;

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool value);
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }

  // Fire around every change made outside BeginUpdate/EndUpdate, and once around an update.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool updating) override;
  virtual void InsertItem(int index, const String& s, TObject* obj);

 private:
  struct TStringItem {
    String FString;
    TObject* FObject = nullptr;
  };
  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;

  void CheckIndex(int index) const;
  void QuickSort(int l, int r, const TStringListSortCompare& compare);
};

// ---------------------------------------------------------------------------------------------
// Collections: a list of items of one item class, owned by the collection.

QX_ENUM(TCollectionNotification, cnAdded, cnExtracting, cnDeleting)

class TCollectionItem;

// Metaclass of collection items: the virtual constructor taking the collection.
class TCollectionItemClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // Constructs the item and puts it into `collection` (when given); nullptr for abstract classes.
  virtual TCollectionItem* Create(TCollection* collection) const = 0;
};
using TCollectionItemClass = const TCollectionItemClassInfo*;

template <class T>
class TCollectionItemClassOf : public TClassInfoOf<T, TCollectionItemClassInfo> {
 public:
  using TClassInfoOf<T, TCollectionItemClassInfo>::TClassInfoOf;
  TCollectionItem* Create(TCollection* collection) const override;
};

#define QX_COLLECTION_ITEM_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TCollectionItemClassOf)

// An item of a collection. Its constructor takes the collection (descendants may read it there)
// but does not insert the item: the collection's Add and Insert, the metaclass's Create and
// SetCollection do, once the object is whole. Delete items through their collection (Delete,
// Clear) or SetCollection(nullptr): those notify the collection while the item is still whole.
class TCollectionItem : public TPersistent {
  QX_COLLECTION_ITEM_CLASS(TCollectionItem, TPersistent)
 public:
  explicit TCollectionItem(TCollection* collection) : FCollection(collection) {}
  ~TCollectionItem() override;

  TCollection* GetCollection() const { return FCollection; }
  // Moves the item to another collection, or takes it out with nullptr.
  virtual void SetCollection(TCollection* value);
  // Unique within the collection, never reused; -1 until the item is inserted.
  int GetID() const { return FID; }
  // The position in the collection, -1 outside one; setting it moves the item.
  int GetIndex() const;
  virtual void SetIndex(int value);
  // The class name by default.
  virtual String GetDisplayName() const;
  virtual void SetDisplayName(const String& value);

  TPersistent* GetOwner() const override;
  // "<collection name path>[<index>]", or the class name outside a collection.
  String GetNamePath() const override;

 protected:
  // Tells the collection that this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* FCollection;
  int FID = -1;
  bool FInserted = false;
  // Where GetIndex last found the item: checked first, so that reading each item's position in
  // turn stays linear.
  mutable int FIndexHint = -1;
};

template <class T>
TCollectionItem* TCollectionItemClassOf<T>::Create(TCollection* collection) const {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else {
    T* item = new T(collection);
    if (collection) {
      try {
        item->SetCollection(collection);
      } catch (...) {
        delete item;
        throw;
      }
    }
    return item;
  }
}

class TCollection : public TPersistent {
  QX_CLASS(TCollection, TPersistent)
 public:
  explicit TCollection(TCollectionItemClass itemClass);
  ~TCollection() override;

  TCollectionItem* Add();
  // Adds an item at `index` (0..Count); a bad index raises before anything is added.
  TCollectionItem* Insert(int index);
  // Notifies cnDeleting, takes the item out (cnExtracting) and frees it.
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  int GetCount() const { return FItems.GetCount(); }
  TCollectionItem* GetItems(int index) const { return static_cast<TCollectionItem*>(FItems.GetItems(index)); }
  // Assigns `value` to the item at `index`.
  void SetItems(int index, TCollectionItem* value);
  TCollectionItemClass GetItemClass() const { return FItemClass; }

  // Update(nullptr) runs when the outermost EndUpdate ends an update; changes inside one run none.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  int GetUpdateCount() const { return FUpdateCount; }

  // Clear, then one new item per source item, given the source item through Assign.
  void Assign(TPersistent* source) override;
  // "<owner's name path>.<PropName>" when there is an owner with a name path and a property
  // name; the class name otherwise.
  String GetNamePath() const override;
  // The name of the owner's property that holds the collection.
  const String& GetPropName() const { return FPropName; }
  void SetPropName(const String& value) { FPropName = value; }

 protected:
  // One item changed (item), or all of them or their number (nullptr).
  virtual void Update(TCollectionItem* item);
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  void Changed();

 private:
  friend class TCollectionItem;
  TCollectionItemClass FItemClass;
  TList FItems;
  int FUpdateCount = 0;
  int FNextID = 0;
  String FPropName;

  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
};

// A collection with an owner, which GetOwner answers.
class TOwnedCollection : public TCollection {
  QX_CLASS(TOwnedCollection, TCollection)
 public:
  TOwnedCollection(TPersistent* owner, TCollectionItemClass itemClass)
      : TCollection(itemClass), FOwner(owner) {}
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};

// Runs `change` inside BeginUpdate/EndUpdate of a string list or a collection; the update also
// ends when `change` raises. EndUpdate runs change handlers, which may raise themselves, so this
// is a function rather than a guard object ending the update in its destructor.
template <class L, class F>
void WithinUpdate(L& list, F&& change) {
  list.BeginUpdate();
  try {
    change();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// Components: owners free what they own; names are unique among an owner's components; free
// notifications keep cross references from dangling.

QX_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor, csUpdating,
        csFixups, csFreeNotification, csInline, csDesignInstance)
using TComponentState = TQXSet<TComponentStateItem>;
QX_ENUM(TOperation, opInsert, opRemove)

// Metaclass of components: the virtual constructor taking the owner.
class TComponentClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // nullptr for abstract classes.
  virtual TComponent* Create(TComponent* owner) const = 0;
};
using TComponentClass = const TComponentClassInfo*;

template <class T>
class TComponentClassOf : public TClassInfoOf<T, TComponentClassInfo> {
 public:
  using TClassInfoOf<T, TComponentClassInfo>::TClassInfoOf;
  TComponent* Create(TComponent* owner) const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return new T(owner);
  }
};

#define QX_COMPONENT_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TComponentClassOf)

// The owner inserts a component while the component's own constructor runs, so receivers of
// that opInsert notice see a TComponent still being built: they may keep the pointer but not
// ask it more than its TComponent part. Likewise the owner frees its components from the
// TComponent destructor, after a descendant's members are gone; a descendant whose components
// need those members calls Destroying() and DestroyComponents() in its own destructor.
// Interfaces of a component are not reference counted: _AddRef and _Release answer -1.
class TComponent : public TPersistent, public virtual IInterfaceComponentReference {
  QX_COMPONENT_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;

  TComponent* GetOwner() const override { return FOwner; }
  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponents(int index) const;
  // Position in the owner's list, -1 without an owner; setting it moves the component (clamped).
  int GetComponentIndex() const;
  void SetComponentIndex(int value);
  // The owned component with this name (case ignored); nullptr for "" or none.
  TComponent* FindComponent(const String& name) const;
  // Takes ownership (from any previous owner); raises EComponentError for a name already used
  // here, or when the component is this one or one of its owners.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last first.
  void DestroyComponents();
  // Sets csDestroying here and in every owned component.
  void Destroying();

  const String& GetName() const { return FName; }
  // "" or a valid identifier, unique among the owner's components; else EComponentError.
  virtual void SetName(const String& value);
  intptr_t GetTag() const { return FTag; }
  void SetTag(intptr_t value) { FTag = value; }
  TComponentState GetComponentState() const { return FComponentState; }
  void SetDesigning(bool value, bool setChildren = true);

  // Asks `component` to tell this one, through Notification(component, opRemove), when it goes,
  // and the other way round. Both links go when either side dies or calls RemoveFreeNotification.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // A reader of stored components brackets each component's properties with these: csLoading and
  // csReading until EndReading clears csReading. Once every component is read, the reader calls
  // Loaded on each.
  void BeginReading();
  void EndReading();
  // Reading finished: clears csLoading.
  virtual void Loaded();
  // The name.
  String GetNamePath() const override;

  // IInterface, not reference counted; IInterfaceComponentReference
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  TComponent* GetComponent() override { return this; }

 protected:
  // `component` was inserted into or is being removed from this component (or one it owns, or
  // one linked by FreeNotification). The base drops a free-notification link to a component
  // being removed and passes the notice on to the owned components.
  virtual void Notification(TComponent* component, TOperation operation);
  // This component, and what it owns, hears of others only through FreeNotification links: its
  // owner no longer passes its notices on to it. For components that keep no reference to
  // another one except through such a link (a wide dataset's fields), which makes inserting and
  // removing a sibling cost nothing per such component.
  void HearOnlyLinkedNotices();
  // Reading from a form file begins: sets csLoading, which Loaded clears.
  void Loading() { FComponentState.Include(TComponentStateItem::csLoading); }
  // Runs a step of Loaded that applies a streamed value (opening, connecting): a failure is
  // raised, except at design time, where it is shown and the form goes on loading.
  void RunLoadedStep(const std::function<void()>& step);
  // Raises EComponentError when `newName` is taken among this component's components.
  virtual void ValidateRename(TComponent* component, const String& curName, const String& newName) const;
  // The class's interface table; descendants extend it with QX_INTERFACES(Parent, ...).
  virtual bool QXGetInterface(const TGUID& iid, void** obj);

 private:
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  // The owned components that hear this one's notices, in the order of FComponents.
  std::vector<TComponent*> FNotified;
  std::vector<TComponent*> FFreeNotifies;
  String FName;
  intptr_t FTag = 0;
  TComponentState FComponentState;
  bool FHearsOwner = true;

  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void RemoveFreeNotifications();
};

// ---------------------------------------------------------------------------------------------
// Streaming hooks. A streamer (the object-text reader and writer, the form-file codec) hands a
// filer to each object's DefineProperties; there the object declares the stored data that its
// published properties do not cover, by name, with a routine that reads it and one that writes
// it. A reader calls the read routine when the stream holds the name; a writer calls the write
// routine when the declaration says there is data. A legacy name that is only ever read (a value
// older streams hold) comes with a null write routine.

// The values a declared property reads: the streamer's reader positioned on its value.
class TReader : public TObject {
  QX_CLASS(TReader, TObject)
 public:
  virtual bool ReadBoolean() = 0;
  virtual int64_t ReadInteger() = 0;
  virtual String ReadString() = 0;
  // An identifier: an enumeration value's name or a component reference.
  virtual String ReadIdent() = 0;
  // Replaces the items of `collection` with the stored ones.
  virtual void ReadCollection(TCollection* collection) = 0;
};

// The values a declared property writes.
class TWriter : public TObject {
  QX_CLASS(TWriter, TObject)
 public:
  virtual void WriteBoolean(bool value) = 0;
  virtual void WriteInteger(int64_t value) = 0;
  virtual void WriteString(const String& value) = 0;
  virtual void WriteIdent(const String& value) = 0;
  virtual void WriteCollection(const TCollection* collection) = 0;
};

using TReaderProc = std::function<void(TReader& reader)>;
using TWriterProc = std::function<void(TWriter& writer)>;
// Reads or writes binary data: the stream holds exactly the property's bytes.
using TStreamProc = std::function<void(TStream* stream)>;

class TFiler : public TObject {
  QX_CLASS(TFiler, TObject)
 public:
  // The object of the same class this one is written against (an inherited form's ancestor), so
  // that only differences are written; null otherwise.
  TPersistent* GetAncestor() const { return FAncestor; }
  void SetAncestor(TPersistent* value) { FAncestor = value; }

  // A property written as a value (or values) through a TWriter. `hasData` tells a writer whether
  // there is anything to write.
  virtual void DefineProperty(const String& name, TReaderProc readData, TWriterProc writeData, bool hasData) = 0;
  // A property written as a block of bytes.
  virtual void DefineBinaryProperty(const String& name, TStreamProc readData, TStreamProc writeData,
                                    bool hasData) = 0;

 private:
  TPersistent* FAncestor = nullptr;
};

}  // namespace Quonix
