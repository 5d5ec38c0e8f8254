// Published-property tables: per class, a static table of the properties that are streamed or
// listed by name (option keys "fetchoptions.xxx" of definitions, listings, editors). A row knows
// the property's name, kind, type (an enumeration name table or a class), how to read and write it
// (type-erased by kind), its default, its stored predicate and an optional tag. A class's table
// includes its parent's rows.
#pragma once

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "RtlClasses.h"

namespace Quonix {

// tkWChar: a 16-bit character, held as its code (an ordinal kind) and written as a string of one
// character.
QX_ENUM(TTypeKind, tkUnknown, tkInteger, tkInt64, tkFloat, tkBoolean, tkEnumeration, tkSet, tkString, tkClass,
        tkMethod, tkWChar)
QX_ENUM(TFloatType, ftSingle, ftDouble, ftExtended)

// The value of a set property: bit o of word o / 64 stands for ordinal o, one word per 64 values
// of the element type, so a set over any enumeration keeps every member.
using TPropSetBits = std::vector<uint64_t>;

struct TPropInfo {
  String Name;
  TTypeKind Kind = TTypeKind::tkUnknown;
  const TEnumInfo* EnumType = nullptr;  // tkEnumeration; the element type of tkSet
  TClass PropClass = nullptr;           // tkClass: the getter's class
  TClass SetObjClass = nullptr;         // tkClass: the class the setter takes
  // tkInteger, tkInt64, tkWChar: the range of the property's type.
  int64_t MinValue = INT64_MIN;
  int64_t MaxValue = INT64_MAX;
  // tkFloat: the property's own type. Text is read and written in it, so a value goes through
  // one rounding only and a value the type cannot hold is refused rather than made infinite.
  TFloatType FloatType = TFloatType::ftDouble;

  // Accessors by kind. Ordinal kinds (integers, Booleans, enumerations, characters) use Ord; tkSet uses Set;
  // tkFloat uses Float; tkString uses Str; tkClass uses Obj.
  std::function<int64_t(const TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<TPropSetBits(const TObject*)> GetSet;
  std::function<void(TObject*, const TPropSetBits&)> SetSet;
  std::function<long double(const TObject*)> GetFloat;
  std::function<void(TObject*, long double)> SetFloat;
  std::function<String(const TObject*)> GetStr;
  std::function<void(TObject*, const String&)> SetStr;
  std::function<TObject*(const TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  // Copies the value from `src` to `dst` through the getter and the setter.
  std::function<void(TObject* dst, const TObject* src)> Copy;

  // Stored predicate: empty = always stored.
  std::function<bool(const TObject*)> Stored;
  bool NeverStored = false;

  bool HasDefault = false;
  int64_t OrdDefault = 0;
  TPropSetBits SetDefault;
  long double FloatDefault = 0;
  String StrDefault;

  // Free for the owning class (the option sets keep the ordinal of the value's assigned bit here).
  int Tag = -1;

  bool IsOrdinal() const;
  bool IsWritable() const { return SetOrd || SetSet || SetFloat || SetStr || SetObj; }
  // Integers and enumerations: whether the value lies in the property's range (other kinds: true).
  bool InRange(int64_t value) const;
  // Booleans and enumerations: the value's name ("True"/"False" for Booleans), and the value of a
  // name (any case; -1 when the name is unknown).
  String EnumText(int64_t value) const;
  int EnumValue(const String& name) const;
  // Sets: "[a, b]" of the bits.
  String SetText(const TPropSetBits& bits) const;
};

class TPropTable {
 public:
  explicit TPropTable(const TPropTable* parent = nullptr);
  TPropTable(const TPropTable&) = delete;
  TPropTable& operator=(const TPropTable&) = delete;
  TPropTable(TPropTable&&) = default;

  // Every row, the parent's first, in published order.
  const std::vector<const TPropInfo*>& Rows() const { return FAll; }
  // Case-insensitive lookup; nullptr when absent.
  const TPropInfo* Find(const String& name) const;
  TPropInfo& Add(TPropInfo row);

 private:
  std::vector<std::unique_ptr<TPropInfo>> FOwn;
  std::vector<const TPropInfo*> FAll;
};

namespace detail {
template <class T>
struct IsQXSet : std::false_type {};
template <class E, int N>
struct IsQXSet<TQXSet<E, N>> : std::true_type {
  using Element = E;
};
}  // namespace detail

// Builds a class's table: TPropTableBuilder<T>(table).Prop(u"Name", &T::GetName, &T::SetName)
// .Default(...).Stored(&T::IsNameStored).Tag(n) ... Modifiers apply to the row added last.
template <class C>
class TPropTableBuilder {
 public:
  explicit TPropTableBuilder(TPropTable& table) : FTable(table) {}

  // The getter and setter may be members of a base class of C.
  template <class G, class S, class B1, class B2>
  TPropTableBuilder& Prop(const char16_t* name, G (B1::*get)() const, void (B2::*set)(S)) {
    static_assert(std::is_base_of_v<B1, C> && std::is_base_of_v<B2, C>);
    using V = std::remove_cvref_t<G>;
    using P = std::remove_cvref_t<S>;
    return Add<V, P>(name, [get](const C* o) -> V { return (o->*get)(); }, [set](C* o, P v) { (o->*set)(v); });
  }
  // A property read and written through plain functions of the object: for a value that the
  // class offers through accessors of another shape (a getter that is not const), or that is
  // stored in another form than it is held.
  template <class G, class S>
  TPropTableBuilder& Prop(const char16_t* name, G (*get)(const C*), void (*set)(C*, S)) {
    using V = std::remove_cvref_t<G>;
    using P = std::remove_cvref_t<S>;
    return Add<V, P>(name, get, set);
  }
  template <class G, class S, class B2>
  TPropTableBuilder& Prop(const char16_t* name, G (*get)(const C*), void (B2::*set)(S)) {
    static_assert(std::is_base_of_v<B2, C>);
    using V = std::remove_cvref_t<G>;
    using P = std::remove_cvref_t<S>;
    return Add<V, P>(name, get, [set](C* o, P v) { (o->*set)(v); });
  }

 private:
  // V: what the getter answers; P: what the setter takes.
  template <class V, class P, class Get, class Set>
  TPropTableBuilder& Add(const char16_t* name, Get get, Set set) {
    TPropInfo row;
    row.Name = name;
    if constexpr (std::is_same_v<V, bool>) {
      row.Kind = TTypeKind::tkBoolean;
      BindOrd<V>(row, get, set);
    } else if constexpr (std::is_same_v<V, char16_t>) {
      row.Kind = TTypeKind::tkWChar;
      row.MinValue = 0;
      row.MaxValue = 0xFFFF;
      BindOrd<V>(row, get, set);
    } else if constexpr (std::is_enum_v<V>) {
      row.Kind = TTypeKind::tkEnumeration;
      row.EnumType = &TypeInfo<V>();
      BindOrd<V>(row, get, set);
    } else if constexpr (detail::IsQXSet<V>::value) {
      row.Kind = TTypeKind::tkSet;
      row.EnumType = &TypeInfo<typename detail::IsQXSet<V>::Element>();
      row.GetSet = [get](const TObject* o) { return SetBitsOf(get(static_cast<const C*>(o))); };
      row.SetSet = [set](TObject* o, const TPropSetBits& v) { set(static_cast<C*>(o), SetOfBits<V>(v)); };
    } else if constexpr (std::is_integral_v<V>) {
      static_assert(sizeof(V) < 8 || std::is_signed_v<V>, "unsigned 64-bit properties are not supported");
      row.Kind = sizeof(V) > 4 ? TTypeKind::tkInt64 : TTypeKind::tkInteger;
      row.MinValue = static_cast<int64_t>(std::numeric_limits<V>::min());
      row.MaxValue = static_cast<int64_t>(std::numeric_limits<V>::max());
      BindOrd<V>(row, get, set);
    } else if constexpr (std::is_floating_point_v<V>) {
      row.Kind = TTypeKind::tkFloat;
      row.FloatType = sizeof(V) <= sizeof(float)    ? TFloatType::ftSingle
                      : sizeof(V) <= sizeof(double) ? TFloatType::ftDouble
                                                    : TFloatType::ftExtended;
      row.GetFloat = [get](const TObject* o) { return static_cast<long double>(get(static_cast<const C*>(o))); };
      row.SetFloat = [set](TObject* o, long double v) { set(static_cast<C*>(o), static_cast<V>(v)); };
    } else if constexpr (std::is_same_v<V, String>) {
      row.Kind = TTypeKind::tkString;
      row.GetStr = [get](const TObject* o) { return String(get(static_cast<const C*>(o))); };
      row.SetStr = [set](TObject* o, const String& v) { set(static_cast<C*>(o), v); };
    } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>) {
      row.Kind = TTypeKind::tkClass;
      static_assert(std::is_pointer_v<P> && std::is_convertible_v<V, P>);
      row.PropClass = std::remove_pointer_t<V>::StaticClass();
      row.SetObjClass = std::remove_pointer_t<P>::StaticClass();
      row.GetObj = [get](const TObject* o) -> TObject* { return get(static_cast<const C*>(o)); };
      row.SetObj = [set](TObject* o, TObject* v) { set(static_cast<C*>(o), static_cast<P>(v)); };
    } else {
      static_assert(sizeof(V) == 0, "unsupported property type");
    }
    row.Copy = [get, set](TObject* d, const TObject* s) { set(static_cast<C*>(d), get(static_cast<const C*>(s))); };
    FLast = &FTable.Add(std::move(row));
    return *this;
  }

 public:
  template <class V>
  TPropTableBuilder& Default(const V& v) {
    FLast->HasDefault = true;
    if constexpr (detail::IsQXSet<V>::value)
      FLast->SetDefault = SetBitsOf(v);
    else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>)
      FLast->OrdDefault = static_cast<int64_t>(v);
    else if constexpr (std::is_floating_point_v<V>)
      FLast->FloatDefault = v;
    else
      FLast->StrDefault = String(v);
    return *this;
  }
  template <class B>
  TPropTableBuilder& Stored(bool (B::*pred)() const) {
    FLast->Stored = [pred](const TObject* o) { return (static_cast<const C*>(o)->*pred)(); };
    return *this;
  }
  TPropTableBuilder& Stored(bool (*pred)(const C*)) {
    FLast->Stored = [pred](const TObject* o) { return pred(static_cast<const C*>(o)); };
    return *this;
  }
  TPropTableBuilder& NotStored() {
    FLast->NeverStored = true;
    return *this;
  }
  TPropTableBuilder& Tag(int tag) {
    FLast->Tag = tag;
    return *this;
  }

 private:
  template <class V>
  static TPropSetBits SetBitsOf(const V& AValue) {
    TPropSetBits bits((V::Capacity + 63) / 64);
    for (auto e : AValue) bits[static_cast<size_t>(Ord(e)) / 64] |= uint64_t{1} << (Ord(e) % 64);
    return bits;
  }
  template <class V>
  static V SetOfBits(const TPropSetBits& ABits) {
    V r;
    for (int o = 0; o < V::Capacity && static_cast<size_t>(o) / 64 < ABits.size(); ++o)
      if ((ABits[static_cast<size_t>(o) / 64] >> (o % 64)) & 1u) r.Include(static_cast<typename V::value_type>(o));
    return r;
  }
  template <class V, class G, class S>
  static void BindOrd(TPropInfo& row, G get, S set) {
    row.GetOrd = [get](const TObject* o) { return static_cast<int64_t>(get(static_cast<const C*>(o))); };
    row.SetOrd = [set](TObject* o, int64_t v) { set(static_cast<C*>(o), static_cast<V>(v)); };
  }

  TPropTable& FTable;
  TPropInfo* FLast = nullptr;
};

// Declares a class's published-property table: StaticPropTable() (defined in the class's source)
// and the virtual lookup.
#define QX_PUBLISHED()                                                              \
 public:                                                                            \
  static const ::Quonix::TPropTable& StaticPropTable();                             \
  const ::Quonix::TPropTable* GetPropTable() const override { return &StaticPropTable(); } \
                                                                                    \
 private:

// The table of an object; nullptr when its class publishes nothing.
const TPropTable* GetPropTable(const TObject* obj);
const TPropInfo* GetPropInfo(const TObject* obj, const String& name);
std::vector<const TPropInfo*> GetPropList(const TObject* obj);

// Typed access. A property of another kind, or a missing one, raises EPropertyError naming it.
int64_t GetOrdProp(const TObject* obj, const String& name);
void SetOrdProp(TObject* obj, const String& name, int64_t value);
int64_t GetInt64Prop(const TObject* obj, const String& name);
void SetInt64Prop(TObject* obj, const String& name, int64_t value);
String GetEnumProp(const TObject* obj, const String& name);
void SetEnumProp(TObject* obj, const String& name, const String& value);  // by value name; Booleans too
String GetSetProp(const TObject* obj, const String& name);                // "[a, b]"
void SetSetProp(TObject* obj, const String& name, const String& value);
String GetStrProp(const TObject* obj, const String& name);
void SetStrProp(TObject* obj, const String& name, const String& value);
long double GetFloatProp(const TObject* obj, const String& name);
void SetFloatProp(TObject* obj, const String& name, long double value);
TObject* GetObjectProp(const TObject* obj, const String& name);

// Whether the property's stored predicate lets it be written.
bool IsStoredProp(const TObject* obj, const TPropInfo& prop);
// Whether the property holds its declared default (false when it has none).
bool IsDefaultPropValue(const TObject* obj, const TPropInfo& prop);

QX_EXCEPTION_CLASS(EPropertyError, Exception)

}  // namespace Quonix
