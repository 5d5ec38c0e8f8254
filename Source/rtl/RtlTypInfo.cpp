/*
 * Reads and writes an object's published properties by name. A call finds the object's table,
 * looks the name up and checks the row's kind; a write then checks that a setter exists and, where
 * the kind calls for it, the value, before the row's type-erased accessor touches the object. A
 * failed check raises EPropertyError, while the plain lookups answer nullptr or an empty list.
 * Enumeration and set values travel as text through the row's name table.
 */
#include "RtlTypInfo.h"

namespace Quonix {

bool TPropInfo::IsOrdinal() const {
  switch (Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkBoolean:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkWChar:
      return true;
    default:
      return false;
  }
}

// Enumerations are bounded by their name table, not by MinValue and MaxValue: three names admit 0
// to 2. Booleans pass unchecked because the row's setter turns any non-zero value into true.
bool TPropInfo::InRange(int64_t value) const {
  if (Kind == TTypeKind::tkEnumeration) return value >= 0 && value < EnumType->Count();
  if (Kind == TTypeKind::tkInteger || Kind == TTypeKind::tkInt64 || Kind == TTypeKind::tkWChar)
    return value >= MinValue && value <= MaxValue;
  return true;
}

// The table builder leaves EnumType null for Booleans, so they must be answered before it is
// dereferenced. An enumeration ordinal without a name gives an empty string.
String TPropInfo::EnumText(int64_t value) const {
  if (Kind == TTypeKind::tkBoolean) return value ? u"True" : u"False";
  return GetEnumName(*EnumType, static_cast<int>(value));
}

int TPropInfo::EnumValue(const String& name) const {
  if (Kind == TTypeKind::tkBoolean) return SameText(name, u"True") ? 1 : SameText(name, u"False") ? 0 : -1;
  return GetEnumValue(*EnumType, name);
}

String TPropInfo::SetText(const TPropSetBits& bits) const {
  String r = u"[";
  // Stops at the shorter of the name table and the words supplied, so a short vector reads as
  // having no further members. Ordinal 70 is bit 6 of word 1.
  for (int i = 0; i < EnumType->Count() && static_cast<size_t>(i) / 64 < bits.size(); ++i)
    if ((bits[static_cast<size_t>(i) / 64] >> (i % 64)) & 1u) {
      if (r.size() > 1) r += u", ";
      r += GetEnumName(*EnumType, i);
    }
  return r + u"]";
}

// Takes pointers to the parent's rows, not copies, so the parent must outlive this table and be
// complete first: rows added to it later do not show up here.
TPropTable::TPropTable(const TPropTable* parent) {
  if (parent) FAll = parent->FAll;
}

const TPropInfo* TPropTable::Find(const String& name) const {
  for (const TPropInfo* p : FAll)
    if (SameText(p->Name, name)) return p;
  return nullptr;
}

TPropInfo& TPropTable::Add(TPropInfo row) {
  // Rows live on the heap so that their addresses survive growth of the vectors; child tables and
  // the builder's modifiers keep pointing at them.
  FOwn.push_back(std::make_unique<TPropInfo>(std::move(row)));
  FAll.push_back(FOwn.back().get());
  return *FOwn.back();
}

const TPropTable* GetPropTable(const TObject* obj) {
  // A null object and one not derived from TPersistent both give nullptr here.
  auto* p = dynamic_cast<const TPersistent*>(obj);
  return p ? p->GetPropTable() : nullptr;
}

const TPropInfo* GetPropInfo(const TObject* obj, const String& name) {
  const TPropTable* t = GetPropTable(obj);
  return t ? t->Find(name) : nullptr;
}

std::vector<const TPropInfo*> GetPropList(const TObject* obj) {
  const TPropTable* t = GetPropTable(obj);
  return t ? t->Rows() : std::vector<const TPropInfo*>();
}

namespace {

const TPropInfo& Need(const TObject* obj, const String& name) {
  const TPropInfo* p = GetPropInfo(obj, name);
  if (!p) throw EPropertyError(u"Property " + name + u" does not exist");
  return *p;
}

[[noreturn]] void KindError(const TPropInfo& p) {
  throw EPropertyError(u"Property " + p.Name + u" is of kind " + GetEnumName(p.Kind));
}

const TPropInfo& NeedKind(const TObject* obj, const String& name, std::initializer_list<TTypeKind> kinds) {
  const TPropInfo& p = Need(obj, name);
  for (TTypeKind k : kinds)
    if (p.Kind == k) return p;
  KindError(p);
}

void CheckWritable(const TPropInfo& p, bool has) {
  if (!has) throw EPropertyError(u"Property " + p.Name + u" is read-only");
}

void CheckRange(const TPropInfo& p, int64_t value) {
  if (!p.InRange(value)) throw EPropertyError(u"Value out of range for property " + p.Name);
}

}  // namespace

int64_t GetOrdProp(const TObject* obj, const String& name) {
  const TPropInfo& p = Need(obj, name);
  if (!p.IsOrdinal()) KindError(p);
  return p.GetOrd(obj);
}

void SetOrdProp(TObject* obj, const String& name, int64_t value) {
  const TPropInfo& p = Need(obj, name);
  if (!p.IsOrdinal()) KindError(p);
  CheckWritable(p, static_cast<bool>(p.SetOrd));
  // The setter casts to the property's own type, so the range must be checked first: 300 would
  // reach an unsigned 8-bit property as 44.
  CheckRange(p, value);
  p.SetOrd(obj, value);
}

int64_t GetInt64Prop(const TObject* obj, const String& name) {
  return NeedKind(obj, name, {TTypeKind::tkInteger, TTypeKind::tkInt64}).GetOrd(obj);
}

void SetInt64Prop(TObject* obj, const String& name, int64_t value) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkInteger, TTypeKind::tkInt64});
  CheckWritable(p, static_cast<bool>(p.SetOrd));
  CheckRange(p, value);
  p.SetOrd(obj, value);
}

String GetEnumProp(const TObject* obj, const String& name) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkEnumeration, TTypeKind::tkBoolean});
  return p.EnumText(p.GetOrd(obj));
}

void SetEnumProp(TObject* obj, const String& name, const String& value) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkEnumeration, TTypeKind::tkBoolean});
  CheckWritable(p, static_cast<bool>(p.SetOrd));
  // The result is a position in the name table, or 0 or 1 for a Boolean, so only an unknown name
  // needs a test and CheckRange is not called.
  const int v = p.EnumValue(value);
  if (v < 0) throw EPropertyError(u"Invalid property element: " + value + u" (property " + p.Name + u")");
  p.SetOrd(obj, v);
}

String GetSetProp(const TObject* obj, const String& name) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkSet});
  return p.SetText(p.GetSet(obj));
}

void SetSetProp(TObject* obj, const String& name, const String& value) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkSet});
  CheckWritable(p, static_cast<bool>(p.SetSet));
  std::vector<int> ords;
  if (!QXParseSetNames(value, *p.EnumType, ords))
    throw EPropertyError(u"Invalid property set value: " + value + u" (property " + p.Name + u")");
  // Rounds up to whole words: 65 names need (65 + 63) / 64 = 2. Parsed ordinals are below Count(),
  // so the index fits, and a repeated name sets the same bit again.
  TPropSetBits bits((static_cast<size_t>(p.EnumType->Count()) + 63) / 64);
  for (int o : ords) bits[static_cast<size_t>(o) / 64] |= uint64_t{1} << (o % 64);
  p.SetSet(obj, bits);
}

String GetStrProp(const TObject* obj, const String& name) {
  return NeedKind(obj, name, {TTypeKind::tkString}).GetStr(obj);
}

void SetStrProp(TObject* obj, const String& name, const String& value) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkString});
  CheckWritable(p, static_cast<bool>(p.SetStr));
  p.SetStr(obj, value);
}

long double GetFloatProp(const TObject* obj, const String& name) {
  return NeedKind(obj, name, {TTypeKind::tkFloat}).GetFloat(obj);
}

void SetFloatProp(TObject* obj, const String& name, long double value) {
  const TPropInfo& p = NeedKind(obj, name, {TTypeKind::tkFloat});
  CheckWritable(p, static_cast<bool>(p.SetFloat));
  p.SetFloat(obj, value);
}

TObject* GetObjectProp(const TObject* obj, const String& name) {
  return NeedKind(obj, name, {TTypeKind::tkClass}).GetObj(obj);
}

bool IsStoredProp(const TObject* obj, const TPropInfo& prop) {
  // Takes precedence over a predicate. An empty Stored must not be called, as std::function would
  // throw.
  if (prop.NeverStored) return false;
  return prop.Stored ? prop.Stored(obj) : true;
}

bool IsDefaultPropValue(const TObject* obj, const TPropInfo& prop) {
  if (!prop.HasDefault) {
    // Strings without a declared default count as default when empty.
    return prop.Kind == TTypeKind::tkString && prop.GetStr(obj).empty();
  }
  if (prop.IsOrdinal()) return prop.GetOrd(obj) == prop.OrdDefault;
  if (prop.Kind == TTypeKind::tkSet) return prop.GetSet(obj) == prop.SetDefault;
  // Compares exactly after widening, so a single-precision property needs its default declared as
  // a float: 0.1 as a double widens to a different value.
  if (prop.Kind == TTypeKind::tkFloat) return prop.GetFloat(obj) == prop.FloatDefault;
  if (prop.Kind == TTypeKind::tkString) return prop.GetStr(obj) == prop.StrDefault;
  return false;
}

}  // namespace Quonix
