/*
 * Answers inheritance questions by following parent links up to TObject, whose null parent ends
 * the walk, and keeps one process-wide table from names to classes. Registering, aliasing,
 * removing and looking up take the same mutex, held only for that one call. The table stores bare
 * pointers, so a class's metaclass instance must outlive its entries.
 */
#include "RtlObject.h"

#include <map>
#include <mutex>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

TClassInfo::TClassInfo(const char16_t* name, TClass parent, size_t instanceSize)
    : FName(name), FParent(parent), FInstanceSize(instanceSize) {}

bool TClassInfo::ClassNameIs(const String& name) const { return SameText(FName, name); }

bool TClassInfo::InheritsFrom(TClass cls) const {
  // Starts at this class, so a class inherits from itself; a null cls yields false.
  for (TClass c = this; c; c = c->FParent)
    if (c == cls) return true;
  return false;
}

bool TClassInfo::InheritsFrom(const String& name) const {
  for (TClass c = this; c; c = c->FParent)
    if (SameText(c->FName, name)) return true;
  return false;
}

namespace {
class TObjectClassInfo final : public TClassInfo {
 public:
  TObjectClassInfo() : TClassInfo(u"TObject", nullptr, sizeof(TObject)) {}
  TObject* NewInstance() const override { return new TObject(); }
};

struct CaseInsensitiveLess {
  // Names differing only in case compare as equivalent, so "TFoo" and "tfoo" share one entry.
  bool operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }
};

struct ClassRegistry {
  std::mutex Lock;
  std::map<String, TClass, CaseInsensitiveLess> ByName;
};

ClassRegistry& Registry() {
  // Built on first use, so static initialisers elsewhere can register classes safely.
  static ClassRegistry r;
  return r;
}
}  // namespace

TClass TObject::StaticClass() {
  static const TObjectClassInfo ci;
  return &ci;
}

TClass TObject::ClassType() const { return StaticClass(); }

String QXObjectAddressText(const void* p) {
  return u"$" + IntToHex(reinterpret_cast<uintptr_t>(p), 16);
}

void RegisterClass(TClass cls) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  // A name already present is silently rebound to the newer class.
  r.ByName[cls->ClassName()] = cls;
}

void RegisterClassAlias(TClass cls, const String& alias) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  r.ByName[alias] = cls;
}

void UnRegisterClass(TClass cls) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  // Scans by value because aliases can file one class under several names; erase returns the next
  // valid iterator.
  for (auto it = r.ByName.begin(); it != r.ByName.end();) {
    if (it->second == cls)
      it = r.ByName.erase(it);
    else
      ++it;
  }
}

TClass GetClass(const String& name) {
  auto& r = Registry();
  std::lock_guard g(r.Lock);
  auto it = r.ByName.find(name);
  return it == r.ByName.end() ? nullptr : it->second;
}

TClass FindClass(const String& name) {
  TClass c = GetClass(name);
  if (!c) throw EClassNotFound(u"Class " + name + u" not found");
  return c;
}

}  // namespace Quonix
