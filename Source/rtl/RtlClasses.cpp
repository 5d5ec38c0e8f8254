/*
 * Implements the base containers and object model the rest of the library builds on: pointer
 * lists, string lists, collections of owned items, and components that own one another. Derived
 * classes steer the shared code by overriding hooks such as Notify, CompareStrings and Update,
 * which run as part of each change. Change events are held back by an update count, so a batch of
 * edits ends in one event. Collections and components both detach a child before deleting it, so
 * the child's destructor finds no parent to call back. Name paths are built by asking each owner
 * in turn.
 */
#include "RtlClasses.h"


#include <algorithm>
#include <iterator>

#include "RtlConsts.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlStream.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TList

TList::~TList() { Clear(); }

void TList::Error(const char16_t* msg, int64_t data) { throw EListError(Format(msg, {data})); }

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
}

// A null entry is stored and counted but sends no notification. Delete and SetItems follow the
// same rule, so Notify overrides fed by these three never see a null item.
int TList::Add(void* item) {
  int index = GetCount();
  FList.push_back(item);
  if (item) Notify(item, TListNotification::lnAdded);
  return index;
}

void TList::Insert(int index, void* item) {
  if (index < 0 || index > GetCount()) Error(SListIndexError, index);
  FList.insert(FList.begin() + index, item);
  if (item) Notify(item, TListNotification::lnAdded);
}

// The slot is erased before Notify runs, so a handler, or the destructor it triggers in
// TObjectList, sees a list that no longer holds the item.
void TList::Delete(int index) {
  CheckIndex(index);
  void* item = FList[index];
  FList.erase(FList.begin() + index);
  if (item) Notify(item, TListNotification::lnDeleted);
}

int TList::Remove(void* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

// Sends lnExtracted instead of lnDeleted, which is how an object leaves a TObjectList without
// being freed. The caller holds the object from then on.
void* TList::Extract(void* item) {
  int index = IndexOf(item);
  if (index < 0) return nullptr;
  FList.erase(FList.begin() + index);
  Notify(item, TListNotification::lnExtracted);
  return item;
}

int TList::IndexOf(void* item) const {
  auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FList[index1], FList[index2]);
}

// newIndex is the position the item has afterwards. Moving 0 to 2 in A, B, C, D rotates the first
// three entries and gives B, C, A, D. No notification is sent, since nothing enters or leaves the
// list.
void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  auto cur = FList.begin() + curIndex;
  auto dst = FList.begin() + newIndex;
  if (curIndex < newIndex)
    std::rotate(cur, cur + 1, dst + 1);
  else
    std::rotate(dst, cur, cur + 1);
}

// Drops the null entries and keeps the others in order; indexes after a removed null shift down.
void TList::Pack() { std::erase(FList, nullptr); }

// Only the sign of compare counts: a negative result puts its first argument ahead. Entries that
// compare equal keep their relative order.
void TList::Sort(const TListSortCompare& compare) {
  std::stable_sort(FList.begin(), FList.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void* TList::GetItems(int index) const {
  CheckIndex(index);
  return FList[index];
}

// The new item is in place before the old one is reported as deleted. Storing the same pointer
// again returns early, because an owning list would otherwise free an object it still holds.
void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  void* old = FList[index];
  if (old == item) return;
  FList[index] = item;
  if (old) Notify(old, TListNotification::lnDeleted);
  if (item) Notify(item, TListNotification::lnAdded);
}

// Growing fills with nulls and notifies nobody. Shrinking goes through Delete from the end, so
// each non-null item dropped is reported, and an owning list frees it.
void TList::SetCount(int count) {
  if (count < 0) Error(SListCountError, count);
  if (count > GetCount()) {
    FList.resize(count, nullptr);
    return;
  }
  while (GetCount() > count) Delete(GetCount() - 1);
}

void TList::SetCapacity(int capacity) {
  if (capacity < GetCount()) Error(SListCapacityError, capacity);
  if (capacity >= GetCapacity()) {
    FList.reserve(capacity);
  } else {
    // Lowering a vector's capacity needs a new buffer, since reserve never shrinks. The count
    // check above guarantees that the entries fit in the reserved space.
    std::vector<void*> shrunk;
    shrunk.reserve(capacity);
    shrunk.assign(FList.begin(), FList.end());
    FList.swap(shrunk);
  }
}

void TList::Notify(void*, TListNotification) {}

// ---------------------------------------------------------------------------------------------
// TObjectList, TThreadList

TObjectList::~TObjectList() { Clear(); }

// The object is freed only on lnDeleted, so extraction leaves it alive. The destructor of this
// class has to call Clear itself: by the time the base destructor runs, virtual calls no longer
// reach this override.
void TObjectList::Notify(void* item, TListNotification action) {
  if (FOwnsObjects && action == TListNotification::lnDeleted) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

void TThreadList::Add(void* item) {
  std::lock_guard g(FLock);
  // The linear search is skipped when duplicates are accepted. Otherwise the search and the Add
  // run under one lock, so two threads cannot both find the item absent and both add it.
  if (FDuplicates != TDuplicates::dupAccept && FList.IndexOf(item) >= 0) {
    if (FDuplicates == TDuplicates::dupIgnore) return;
    throw EListError(Format(SDuplicateItem, {static_cast<const void*>(item)}));
  }
  FList.Add(item);
}

void TThreadList::Remove(void* item) {
  std::lock_guard g(FLock);
  FList.Remove(item);
}

void TThreadList::Clear() {
  std::lock_guard g(FLock);
  FList.Clear();
}

// Returns with the lock still held. Each call must be paired with UnlockList, and the returned
// pointer must not be used after that.
TList* TThreadList::LockList() {
  FLock.lock();
  return &FList;
}

void TThreadList::UnlockList() { FLock.unlock(); }

// ---------------------------------------------------------------------------------------------
// TPersistent

void TPersistent::Assign(TPersistent* source) {
  // AssignError throws, so a null source never reaches the call below it.
  if (!source) AssignError(nullptr);
  source->AssignTo(this);
}

// Last stop of the two-way dispatch: Assign asks the source to copy itself into the target, and a
// source that does not know how ends here. The error is raised on the target so that the message
// names both classes.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  String sourceName = source ? source->ClassName() : String(u"nil");
  throw EConvertError(Format(SAssignError, {sourceName, ClassName()}));
}

// An owner with an empty path adds nothing, not even the dot, so the result is then the bare class
// name.
String TPersistent::GetNamePath() const {
  String result = ClassName();
  if (TPersistent* owner = GetOwner()) {
    String s = owner->GetNamePath();
    if (!s.empty()) result = s + u"." + result;
  }
  return result;
}

void TPersistent::DefineProperties(TFiler&) {}

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::Error(const char16_t* msg, int data) { throw EStringListError(Format(msg, {data})); }

// Fallback for lists that cannot replace a line in place. The object is fetched first because
// Delete drops it together with the old line.
void TStrings::Put(int index, const String& s) {
  TObject* obj = GetObject(index);
  WithinUpdate(*this, [&] {
    Delete(index);
    InsertObject(index, s, obj);
  });
}

// A list that keeps no objects can leave this pair as it is: reads give null and writes are
// dropped.
TObject* TStrings::GetObject(int) const { return nullptr; }

void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int index, const String& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

int TStrings::Add(const String& s) { return AddObject(s, nullptr); }

// Add, AddObject and InsertObject all end in Insert followed by PutObject, so a descendant that
// supplies Insert gets the others from it.
int TStrings::AddObject(const String& s, TObject* obj) {
  int index = GetCount();
  InsertObject(index, s, obj);
  return index;
}

void TStrings::Exchange(int index1, int index2) {
  WithinUpdate(*this, [&] {
    // The first line and its object are saved before the slot is overwritten; the last two calls
    // need the old values.
    String s = Get(index1);
    TObject* obj = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, obj);
  });
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  // Checked before anything is removed, because a bad target found only after Delete would lose
  // the line.
  if (newIndex < 0 || newIndex >= GetCount()) Error(SListIndexError, newIndex);
  String s = Get(curIndex);
  TObject* obj = GetObject(curIndex);
  WithinUpdate(*this, [&] {
    Delete(curIndex);
    // With the line already taken out, newIndex is its final position: moving 0 to 2 in A, B, C
    // leaves B, C, and inserting at 2 gives B, C, A.
    InsertObject(newIndex, s, obj);
  });
}

int TStrings::IndexOf(const String& s) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// The name is the text before the first separator. A line without a separator has no name and
// never matches, not even an empty name.
int TStrings::IndexOfName(const String& name) const {
  for (int i = 0, n = GetCount(); i < n; ++i) {
    String s = Get(i);
    size_t p = s.find(FNameValueSeparator);
    if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* obj) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

String TStrings::GetNames(int index) const {
  String s = Get(index);
  size_t p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

// Splits at the first separator only, so with '=' as the separator the line a=b=c has the value
// b=c. A line without one gives an empty string.
String TStrings::GetValueFromIndex(int index) const {
  String s = Get(index);
  size_t p = s.find(FNameValueSeparator);
  return p == String::npos ? String() : s.substr(p + 1);
}

// An empty value means removal, so a name cannot be kept with an empty value through this call. A
// negative index appends a line with an empty name, which then reads as the separator followed by
// the value.
void TStrings::SetValueFromIndex(int index, const String& value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) index = Add(String());
  Put(index, GetNames(index) + FNameValueSeparator + value);
}

String TStrings::GetValues(const String& name) const {
  int i = IndexOfName(name);
  return i < 0 ? String() : GetValueFromIndex(i);
}

// Follows the same rule that an empty value deletes the line. A new name is appended through Add,
// while an existing one is replaced through Put, which a sorted TStringList refuses with an
// exception.
void TStrings::SetValues(const String& name, const String& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  String line = name + FNameValueSeparator + value;
  if (i < 0)
    Add(line);
  else
    Put(i, line);
}

// The line break follows each line, the last one included; SetText relies on this and does not
// read a closing break as an extra empty line.
String TStrings::GetText() const {
  String r;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    r += Get(i);
    r += FLineBreak;
  }
  return r;
}

void TStrings::SetText(const String& value) {
  WithinUpdate(*this, [&] {
    Clear();
    size_t p = 0, n = value.size();
    // CR, LF and CR LF each end one line. The text a, CR LF, CR LF, b gives a, an empty line and
    // b, while a followed by a single LF gives just a.
    while (p < n) {
      size_t start = p;
      while (p < n && value[p] != u'\r' && value[p] != u'\n') ++p;
      Add(value.substr(start, p - start));
      if (p < n && value[p] == u'\r') ++p;
      if (p < n && value[p] == u'\n') ++p;
    }
  });
}

String TStrings::DelimitedText(char16_t delimiter, char16_t quote, bool strict) const {
  int n = GetCount();
  // A list with one empty line would otherwise look the same as an empty list. The pair of quotes
  // is read back by SetDelimitedText as one empty item.
  if (n == 1 && Get(0).empty()) return String(2, quote);
  String r;
  for (int i = 0; i < n; ++i) {
    String s = Get(i);
    // Quotes are added only where reading back would split or alter the line. In non-strict mode
    // that includes blanks and control characters, because they separate items there.
    bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char16_t c) {
      return c == quote || c == delimiter || c == 0 || (!strict && c <= u' ');
    });
    if (i > 0) r += delimiter;
    r += needsQuotes ? AnsiQuotedStr(s, quote) : s;
  }
  return r;
}

void TStrings::SetDelimitedText(const String& value, char16_t delimiter, char16_t quote, bool strict) {
  // Blanks are the characters 1 to 32, and only non-strict mode skips them. In strict mode they
  // belong to the item.
  auto blank = [&](size_t p) { return !strict && p < value.size() && value[p] >= 1 && value[p] <= u' '; };
  WithinUpdate(*this, [&] {
    Clear();
    size_t p = 0, n = value.size();
    while (blank(p)) ++p;
    while (p < n) {
      String s;
      if (value[p] == quote) {
        // Quoted: a doubled quote stands for one; the text ends at the closing quote or at the end.
        for (++p; p < n; ++p) {
          if (value[p] == quote) {
            // Inside quotes, a pair of quote characters adds one to the item and a single one
            // closes it, so "a""b" gives a"b. When the closing quote is missing, the item runs to
            // the end of the text.
            if (p + 1 < n && value[p + 1] == quote) {
              ++p;
            } else {
              ++p;
              break;
            }
          }
          s += value[p];
        }
      } else {
        // In non-strict mode a blank ends the item just as a delimiter does, so with a comma as
        // delimiter a b,c gives the three items a, b and c. In strict mode it gives two.
        size_t start = p;
        while (p < n && value[p] != delimiter && (strict || value[p] > u' ')) ++p;
        s = value.substr(start, p - start);
      }
      Add(s);
      while (blank(p)) ++p;
      if (p < n && value[p] == delimiter) {
        // A delimiter at the very end is followed by one more, empty item. The outer loop would
        // stop without adding it, so a, would yield one item instead of two.
        if (p + 1 == n) Add(String());
        do ++p;
        while (blank(p));
      }
    }
  });
}

String TStrings::GetCommaText() const { return DelimitedText(u',', u'"', false); }

void TStrings::SetCommaText(const String& value) { SetDelimitedText(value, u',', u'"', false); }

String TStrings::GetDelimitedText() const { return DelimitedText(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStrings::SetDelimitedText(const String& value) {
  SetDelimitedText(value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

// The state hook runs before the count goes up, and in EndUpdate after it has gone down.
// TStringList depends on this: its Changing and Changed stay silent while the count is above zero,
// and the outermost calls must get through.
void TStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count never goes negative.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

void TStrings::Assign(TPersistent* source) {
  // For a source that is not a string list, the source's own AssignTo gets a chance to do the
  // copy; if it has none, the assignment raises an error.
  if (!source || !source->Is<TStrings>()) {
    TPersistent::Assign(source);
    return;
  }
  auto* src = static_cast<TStrings*>(source);
  // Clear below would empty the source as well if both were the same list.
  if (src == this) return;
  WithinUpdate(*this, [&] {
    Clear();
    FNameValueSeparator = src->FNameValueSeparator;
    FQuoteChar = src->FQuoteChar;
    FDelimiter = src->FDelimiter;
    FLineBreak = src->FLineBreak;
    FStrictDelimiter = src->FStrictDelimiter;
    AddStrings(*src);
  });
}

// The count is taken once before the loop, so adding an unsorted list to itself stops after the
// original lines instead of chasing its own growth.
void TStrings::AddStrings(const TStrings& strings) {
  WithinUpdate(*this, [&] {
    // Index loop: `strings` may be this list.
    for (int i = 0, n = strings.GetCount(); i < n; ++i) AddObject(strings.Get(i), strings.GetObject(i));
  });
}

namespace {
// Text from bytes with an optional byte-order mark; a dangling odd byte of UTF-16 becomes U+FFFD.
String DecodeText(const uint8_t* p, size_t n) {
  // Pairs are read only while both bytes exist. The bytes FF FE 41 00 42 give the letter A from
  // the first pair, and the lone 42 becomes U+FFFD.
  auto utf16 = [&](size_t start, bool bigEndian) {
    String r;
    r.reserve((n - start) / 2 + 1);
    for (size_t i = start; i + 1 < n; i += 2)
      r += static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8));
    if ((n - start) % 2) r += u'\uFFFD';
    return r;
  };
  // The order mark decides the encoding and is not part of the text. Without one the bytes are
  // read as UTF-8.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
    return Utf8ToString(std::string_view(reinterpret_cast<const char*>(p) + 3, n - 3));
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return utf16(2, false);
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return utf16(2, true);
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
}
}  // namespace

void TStrings::LoadFromStream(TStream* stream) {
  // Reads from the current position to the end, not the whole stream. A position beyond the end
  // gives a negative size, which is raised to zero and leaves the list empty.
  int64_t size = stream->GetSize() - stream->GetPosition();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  SetText(DecodeText(bytes.data(), bytes.size()));
}

// Writes UTF-8 without a byte-order mark, which LoadFromStream takes as its default.
void TStrings::SaveToStream(TStream* stream) const {
  AnsiString bytes = Utf8Encode(GetText());
  stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TStrings::LoadFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TStrings::SaveToFile(const String& fileName) const {
  SaveFileAtomically(fileName, [this](TStream& stream) { SaveToStream(&stream); });
}

// Virtual lookups such as IndexOf and IndexOfName go through this comparison, so overriding it
// changes what they count as equal.
int TStrings::CompareStrings(const String& s1, const String& s2) const { return CompareText(s1, s2); }

// ---------------------------------------------------------------------------------------------
// TStringList

TStringList::~TStringList() {
  // The events are cut first so that no handler is called with a list that is being destroyed.
  // Each object pointer is nulled before its object is deleted, so the list never holds a dangling
  // one.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (TStringItem& item : FList) delete std::exchange(item.FObject, nullptr);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
}

String TStringList::Get(int index) const {
  CheckIndex(index);
  return FList[index].FString;
}

void TStringList::Put(int index, const String& s) {
  // Replacing text in place could break the order that Find's binary search needs, so a sorted
  // list accepts new text only through Add and AddObject.
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(index);
  Changing();
  FList[index].FString = s;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return FList[index].FObject;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  Changing();
  FList[index].FObject = obj;
  Changed();
}

void TStringList::Insert(int index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const String& s, TObject* obj) {
  if (FSorted) throw EStringListError(SSortedListError);
  if (index < 0 || index > GetCount()) Error(SListIndexError, index);
  InsertItem(index, s, obj);
}

// Makes no check of its own. InsertObject validates the index first, while AddObject computes it,
// which is why a sorted list can still grow through here.
void TStringList::InsertItem(int index, const String& s, TObject* obj) {
  Changing();
  FList.insert(FList.begin() + index, TStringItem{s, obj});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  TObject* obj = FList[index].FObject;
  // The entry is gone before its object is destroyed, so a destructor that looks at the list does
  // not find itself there.
  FList.erase(FList.begin() + index);
  if (FOwnsObjects) delete obj;
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  // The items are swapped out first: while the owned objects are being destroyed, the list already
  // reads as empty.
  std::vector<TStringItem> old;
  old.swap(FList);
  if (FOwnsObjects)
    for (TStringItem& item : old) delete item.FObject;
  Changed();
}

// The duplicate setting matters only in a sorted list. With dupIgnore the index of the existing
// line is returned and obj is not stored, so the list does not take it over. An accepted duplicate
// goes in front of its equals, where Find points.
int TStringList::AddObject(const String& s, TObject* obj) {
  int index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(s, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) throw EStringListError(SDuplicateString);
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(FList[index1], FList[index2]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  Changing();
  auto cur = FList.begin() + curIndex;
  auto dst = FList.begin() + newIndex;
  if (curIndex < newIndex)
    std::rotate(cur, cur + 1, dst + 1);
  else
    std::rotate(dst, cur, cur + 1);
  Changed();
}

// A sorted list uses the binary search; an unsorted one falls back to the linear scan.
int TStringList::IndexOf(const String& s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

void TStringList::Assign(TPersistent* source) {
  if (!source || source == this || !source->Is<TStringList>()) {
    TStrings::Assign(source);
    return;
  }
  auto* src = static_cast<TStringList*>(source);
  WithinUpdate(*this, [&] {
    // While sorted, AddObject would place and filter the lines by this list's own rules.
    FSorted = false;  // copy the lines as they stand, then take the source's order rules
    TStrings::Assign(source);
    FCaseSensitive = src->FCaseSensitive;
    FDuplicates = src->FDuplicates;
    SetSorted(src->FSorted);
  });
}

// Finds the first line not less than s. In a, c, c, e a search for c gives index 1 and true; a
// search for d gives 3 and false, which is where d belongs. The index is set in both cases, and
// the list must be ordered by CompareStrings.
bool TStringList::Find(const String& s, int& index) const {
  int l = 0, h = GetCount();
  while (l < h) {
    int m = l + (h - l) / 2;
    if (CompareStrings(FList[m].FString, s) < 0)
      l = m + 1;
    else
      h = m;
  }
  index = l;
  return l < GetCount() && CompareStrings(FList[l].FString, s) == 0;
}

void TStringList::Sort() {
  CustomSort([](TStringList* list, int i, int j) {
    return list->CompareStrings(list->FList[i].FString, list->FList[j].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // A sorted list must keep its own order, so the call does nothing there. Lists with fewer than
  // two lines send no events.
  if (FSorted || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1, compare);
  Changed();
}

// The comparison sees indexes into the list as it stands, so the sort moves items in place and
// keeps track of where the pivot went. Recursion takes the smaller part, the loop the larger.
void TStringList::QuickSort(int l, int r, const TStringListSortCompare& compare) {
  while (l < r) {
    int i = l, j = r, p = l + (r - l) / 2;
    do {
      // The bounds only matter for a comparison that contradicts itself.
      while (i < r && compare(this, i, p) < 0) ++i;
      while (j > l && compare(this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(FList[i], FList[j]);
        // compare takes positions, not values, so p has to follow the pivot when a swap moves it.
        // With 2, 3, 1 the pivot 3 is at 1; swapping slots 1 and 2 moves it to 2, and p becomes 2.
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recursing only into the smaller part keeps the stack depth logarithmic even when the splits
    // are badly uneven.
    if (j - l < r - i) {
      if (l < j) QuickSort(l, j, compare);
      l = i;
    } else {
      if (i < r) QuickSort(i, r, compare);
      r = j;
    }
  }
}

int TStringList::CompareStrings(const String& s1, const String& s2) const {
  return FCaseSensitive ? CompareStr(s1, s2) : CompareText(s1, s2);
}

void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // Sorting comes before the flag is set, because CustomSort returns at once on a list already
  // marked as sorted.
  if (value) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (FCaseSensitive == value) return;
  FCaseSensitive = value;
  if (FSorted) {
    // The existing order came from the old comparison, and Find would miss lines under the new
    // one. Clearing the flag lets SetSorted sort again.
    FSorted = false;
    SetSorted(true);
  }
}

void TStringList::Changed() {
  if (GetUpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (GetUpdateCount() == 0 && OnChanging) OnChanging(this);
}

// Turns the outermost BeginUpdate and EndUpdate into one OnChanging and one OnChange for the whole
// batch.
void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// ---------------------------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::~TCollectionItem() {
  // Covers an item deleted directly. When the collection deletes it, RemoveItem has already
  // cleared FInserted, and nothing happens here.
  if (FInserted) FCollection->RemoveItem(this);
}

// The item leaves its old collection before the new one checks its class. If InsertItem refuses
// it, the item is left in no collection.
void TCollectionItem::SetCollection(TCollection* value) {
  if (FInserted && value == FCollection) return;
  if (FInserted) FCollection->RemoveItem(this);
  FCollection = nullptr;
  if (value) value->InsertItem(this);
}

int TCollectionItem::GetIndex() const {
  if (!FInserted) return -1;
  const TList& items = FCollection->FItems;
  // The stored position is only a hint and is verified before use. After the item at 0 is removed,
  // the item that was at 1 finds something else or nothing at its hint, searches once and stores
  // 0.
  if (FIndexHint >= 0 && FIndexHint < items.GetCount() && items.GetItems(FIndexHint) == this) return FIndexHint;
  FIndexHint = items.IndexOf(const_cast<TCollectionItem*>(this));
  return FIndexHint;
}

// An out-of-range value raises from the list's Move. Because other items shift too, the change is
// reported for the whole collection, not for this item alone.
void TCollectionItem::SetIndex(int value) {
  int cur = GetIndex();
  if (cur < 0 || cur == value) return;
  FCollection->FItems.Move(cur, value);
  Changed(true);
}

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const String&) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() const { return FInserted ? FCollection : nullptr; }

// For a collection stored as Columns in a component named Grid1, the third item gives
// Grid1.Columns[2].
String TCollectionItem::GetNamePath() const {
  if (!FInserted) return ClassName();
  return Format(u"%s[%d]", {FCollection->GetNamePath(), GetIndex()});
}

void TCollectionItem::Changed(bool allItems) {
  if (FInserted && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}

// ---------------------------------------------------------------------------------------------
// TCollection

TCollection::TCollection(TCollectionItemClass itemClass) : FItemClass(itemClass) {}

TCollection::~TCollection() {
  FUpdateCount = 1;  // no Update calls while dying
  Clear();
}

TCollectionItem* TCollection::Add() { return FItemClass->Create(this); }

// The item is added at the end and then moved into place. The update bracket merges both steps
// into one Update call, and the catch block restores the count when creation or the move fails.
TCollectionItem* TCollection::Insert(int index) {
  if (index < 0 || index > GetCount()) throw EListError(Format(SListIndexError, {index}));
  BeginUpdate();
  try {
    TCollectionItem* item = Add();
    item->SetIndex(index);
    EndUpdate();
    return item;
  } catch (...) {
    EndUpdate();
    throw;
  }
}

void TCollection::Delete(int index) {
  TCollectionItem* item = GetItems(index);
  // cnDeleting is sent while the item is still in the list; RemoveItem then sends cnExtracting.
  // Clear sends only the latter.
  Notify(item, TCollectionNotification::cnDeleting);
  RemoveItem(item);
  delete item;
}

void TCollection::Clear() {
  if (GetCount() == 0) return;
  WithinUpdate(*this, [&] {
    while (GetCount() > 0) {
      // Taking the last item each time avoids shifting the others and leaves their index hints
      // valid.
      auto* item = static_cast<TCollectionItem*>(FItems.Last());
      RemoveItem(item);
      delete item;
    }
  });
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (GetItems(i)->FID == id) return GetItems(i);
  return nullptr;
}

void TCollection::SetItems(int index, TCollectionItem* value) { GetItems(index)->Assign(value); }

void TCollection::BeginUpdate() { ++FUpdateCount; }

// Reaching zero calls Update even if nothing was changed inside the bracket.
void TCollection::EndUpdate() {
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(TPersistent* source) {
  if (!source || !source->Is<TCollection>()) {
    TPersistent::Assign(source);
    return;
  }
  auto* src = static_cast<TCollection*>(source);
  if (src == this) return;
  WithinUpdate(*this, [&] {
    Clear();
    // Items are created anew and then filled from the source, so they get fresh IDs and do not
    // share the source's.
    for (int i = 0, n = src->GetCount(); i < n; ++i) Add()->Assign(src->GetItems(i));
  });
}

String TCollection::GetNamePath() const {
  TPersistent* owner = GetOwner();
  if (!owner || FPropName.empty()) return ClassName();
  String s = owner->GetNamePath();
  if (s.empty()) return ClassName();
  return s + u"." + FPropName;
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* item) {
  // The class check comes before any field is touched, so a rejected item and the collection stay
  // as they were.
  if (!item->InheritsFrom(FItemClass))
    throw EListError(Format(SInvalidItemClass, {item->ClassName(), FItemClass->ClassName()}));
  FItems.Add(item);
  item->FIndexHint = FItems.GetCount() - 1;
  item->FCollection = this;
  item->FInserted = true;
  // IDs come from a counter that a removal does not turn back, so an ID still identifies its item
  // after others are moved or deleted.
  item->FID = FNextID++;
  Notify(item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  Notify(item, TCollectionNotification::cnExtracting);
  // An item is in the list once; looked for from the end, where Clear takes them, so that
  // emptying a large collection stays linear.
  for (int i = FItems.GetCount() - 1; i >= 0; --i)
    if (FItems.GetItems(i) == item) {
      FItems.Delete(i);
      break;
    }
  // The links are cleared only after cnExtracting has been sent, so a Notify override can still
  // ask the item for its collection and index.
  item->FCollection = nullptr;
  item->FInserted = false;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// TComponent

namespace {

// Components leave their owner's lists mostly last first (DestroyComponents, a dataset's fields):
// looked for from the end, so that emptying a large owner stays linear.
void EraseComponent(std::vector<TComponent*>& AList, TComponent* AComponent) {
  auto it = std::find(AList.rbegin(), AList.rend(), AComponent);
  // The base of a reverse iterator points one past its element, hence the step. For a match on the
  // last entry base() is end(), and after std::next it is the entry itself.
  if (it != AList.rend()) AList.erase(std::next(it).base());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  // The owner is notified while only the TComponent part of the new object exists, so a
  // Notification override must not use members of the derived class at this point.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // The order matters: first the whole tree is marked as dying, then linked partners drop their
  // references, then the children go, and the owner is told last. An owner that is itself
  // destroying this component has already cleared FOwner.
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::GetComponents(int index) const {
  if (index < 0 || index >= GetComponentCount()) throw EListError(Format(SListIndexError, {index}));
  return FComponents[index];
}

int TComponent::GetComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int value) {
  int cur = GetComponentIndex();
  if (cur < 0) return;
  auto& list = FOwner->FComponents;
  // Values out of range are moved to the nearest end instead of raising an error.
  value = std::clamp(value, 0, static_cast<int>(list.size()) - 1);
  if (value == cur) return;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + value, this);
  auto& notified = FOwner->FNotified;
  // FNotified holds the components that hear the owner, in the same order as FComponents, so it is
  // rebuilt after a move.
  notified.clear();
  std::copy_if(list.begin(), list.end(), std::back_inserter(notified), [](TComponent* c) { return c->FHearsOwner; });
}

TComponent* TComponent::FindComponent(const String& name) const {
  // Unnamed components are never found, which lets an owner hold several of them without a name
  // clash.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  QX_ASSERT(component != nullptr);
  if (component->FOwner == this) return;
  // Walks up the owner chain. Owning an ancestor, or itself, would make destruction run in a
  // circle.
  for (const TComponent* c = this; c; c = c->FOwner)
    if (c == component) throw EComponentError(SOwnerCycle);
  // The name is checked before the component leaves its former owner, so a clash leaves it where
  // it was.
  ValidateRename(component, String(), component->FName);
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  Insert(component);
  if (FComponentState.Contains(TComponentStateItem::csDesigning)) component->SetDesigning(true);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // The notice goes out while the component is still listed and still knows its owner; only then
  // is the link cut.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  // FNotified is always a subset of FComponents; Remove and HearOnlyLinkedNotices have to maintain
  // both sides of that.
  if (component->FHearsOwner) FNotified.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) {
  EraseComponent(FComponents, component);
  if (component->FHearsOwner) EraseComponent(FNotified, component);
  component->FOwner = nullptr;
}

// Takes the component off the list its owner passes notices to. It still hears from partners
// linked through FreeNotification, which call it directly.
void TComponent::HearOnlyLinkedNotices() {
  if (!FHearsOwner) return;
  FHearsOwner = false;
  if (FOwner) EraseComponent(FOwner->FNotified, this);
}

void TComponent::DestroyComponents() {
  // The list is read afresh on each pass because a destructor may free siblings. Each child is
  // detached before deletion, and only those with free-notification links have their removal
  // announced.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    if (c->FComponentState.Contains(TComponentStateItem::csFreeNotification))
      RemoveComponent(c);
    else
      Remove(c);
    delete c;
  }
}

void TComponent::Destroying() {
  // The flag also ends the recursion, so a subtree that is already marked is not walked again.
  if (FComponentState.Contains(TComponentStateItem::csDestroying)) return;
  FComponentState.Include(TComponentStateItem::csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::SetName(const String& value) {
  if (FName == value) return;
  if (!value.empty() && !IsValidIdent(value)) throw EComponentError(Format(SInvalidName, {value}));
  if (FOwner)
    FOwner->ValidateRename(this, FName, value);
  else
    ValidateRename(nullptr, FName, value);
  FName = value;
}

void TComponent::ValidateRename(TComponent* component, const String&, const String& newName) const {
  if (!component) return;
  TComponent* other = FindComponent(newName);
  // Finding the component itself is no clash, which allows a change of case only, such as button1
  // to Button1.
  if (other && other != component) throw EComponentError(Format(SDuplicateName, {newName}));
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value)
    FComponentState.Include(TComponentStateItem::csDesigning);
  else
    FComponentState.Exclude(TComponentStateItem::csDesigning);
  if (setChildren)
    for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end()) {
    // The link is mutual. The partner must be stored before it is called, because it calls
    // straight back; that second call finds it listed and stops there.
    FFreeNotifies.push_back(component);
    component->FreeNotification(this);
  }
  FComponentState.Include(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  std::erase(FFreeNotifies, component);
  // csFreeNotification stands for a non-empty link list and goes with the last link;
  // DestroyComponents uses it to choose between announced and silent removal.
  if (FFreeNotifies.empty()) FComponentState.Exclude(TComponentStateItem::csFreeNotification);
}

// Each partner loses its link to this component before it hears of the removal, so a
// Notification override that does not call the base cannot keep the loop going.
void TComponent::RemoveFreeNotifications() {
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    c->RemoveNotification(this);
    c->Notification(this, TOperation::opRemove);
  }
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // An override that skips the base call leaves this link standing and keeps the notice from the
  // owned components.
  if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
  // A receiver may free components of this one: walk down, re-checking the bound.
  for (size_t i = FNotified.size(); i-- > 0;) {
    if (i >= FNotified.size()) continue;
    FNotified[i]->Notification(component, operation);
  }
}

// Two flags are set because they end at different times: EndReading clears csReading, while
// csLoading stays until Loaded.
void TComponent::BeginReading() {
  FComponentState.Include(TComponentStateItem::csLoading);
  FComponentState.Include(TComponentStateItem::csReading);
}

void TComponent::EndReading() { FComponentState.Exclude(TComponentStateItem::csReading); }

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateItem::csLoading); }

void TComponent::RunLoadedStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    // While designing, a failed step is reported and loading goes on; at run time the exception
    // continues to the caller. Only the library's Exception type is handled, and others always
    // pass through.
    if (!FComponentState.Contains(TComponentStateItem::csDesigning)) throw;
    HandleApplicationException(e);
  }
}

// A component's path is its bare name without the owner's, so paths of nested objects start at the
// nearest component.
String TComponent::GetNamePath() const { return FName; }

HRESULT TComponent::QueryInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  return QXGetInterface(iid, obj) ? S_OK : E_NOINTERFACE;
}

bool TComponent::QXGetInterface(const TGUID& iid, void** obj) {
  // Answered here with a direct cast, so asking for IInterface does not depend on the lookup
  // table.
  if (iid == IInterface::IID) {
    *obj = static_cast<IInterface*>(this);
    return true;
  }
  return detail::LookupInterfaces<IInterfaceComponentReference>(this, iid, obj);
}

}  // namespace Quonix
