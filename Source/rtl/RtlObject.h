// The object model: TObject with a small metaclass (TClassInfo) for class references, class
// names, inheritance tests, virtual construction and class-level virtuals, plus a registry of
// classes by name.
#pragma once

#include <functional>
#include <type_traits>

#include "RtlTypes.h"

namespace Quonix {

class TObject;
class TClassInfo;
using TClass = const TClassInfo*;

// The metaclass. One static instance per class, made by QX_CLASS. Families that need typed
// virtual constructors or class-level virtuals derive their own metaclass from this one and name
// it in QX_CLASS_META; the per-class instance then forwards to static members of the class, so a
// static member redeclared in a descendant acts as a class-level override.
class TClassInfo {
 public:
  TClassInfo(const char16_t* name, TClass parent, size_t instanceSize);
  virtual ~TClassInfo() = default;
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const String& ClassName() const { return FName; }
  TClass ClassParent() const { return FParent; }
  size_t InstanceSize() const { return FInstanceSize; }
  bool ClassNameIs(const String& name) const;
  bool InheritsFrom(TClass cls) const;
  // Walks the names of the parent chain (without regard to case).
  bool InheritsFrom(const String& name) const;
  // Default virtual constructor; nullptr for abstract classes or classes without a default
  // constructor.
  virtual TObject* NewInstance() const = 0;

 private:
  String FName;
  TClass FParent;
  size_t FInstanceSize;
};

template <class T, class Meta = TClassInfo>
class TClassInfoOf : public Meta {
 public:
  TClassInfoOf(const char16_t* name, TClass parent) : Meta(name, parent, sizeof(T)) {}
  TObject* NewInstance() const override {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      return new T();
    else
      return nullptr;
  }
};

// Declares the class's metaclass instance and ClassType. Use as the first line of a class body.
#define QX_CLASS_META(T, Parent, MetaTemplate)                                            \
 public:                                                                                  \
  using inherited = Parent;                                                               \
  static const auto* StaticClass() {                                                      \
    static const MetaTemplate<T> ci(u"" #T, Parent::StaticClass());                       \
    return &ci;                                                                           \
  }                                                                                       \
  ::Quonix::TClass ClassType() const override { return StaticClass(); }                  \
                                                                                          \
 private:

#define QX_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::detail::DefaultMeta)

namespace detail {
template <class T>
using DefaultMeta = TClassInfoOf<T, TClassInfo>;
}

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;

  static TClass StaticClass();
  virtual TClass ClassType() const;

  String ClassName() const { return ClassType()->ClassName(); }
  TClass ClassParent() const { return ClassType()->ClassParent(); }
  bool ClassNameIs(const String& name) const { return ClassType()->ClassNameIs(name); }
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }
  bool InheritsFrom(const String& name) const { return ClassType()->InheritsFrom(name); }
  size_t InstanceSize() const { return ClassType()->InstanceSize(); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }
};

// AObject as a T when its class is T or descends from it, else nullptr. T declares its class
// (QX_CLASS): then the answer is dynamic_cast's, found by walking the class chain, which costs a
// fraction of the language's search where the answer is no.
template <class T, class S>
T* ClassCast(S* AObject) {
  return AObject && AObject->template Is<T>() ? static_cast<T*>(AObject) : nullptr;
}

// Objects followed by a trailing area whose size is known only at run time (a local row and the
// marks and slots its table's layout puts after it). A class opts in with QX_TRAILING_AREA and is
// made with new (TTrailingArea{extra}) T(...): one block of sizeof(T) + extra bytes, the trailing
// area starting at sizeof(T) from the object's address and left uninitialised. delete frees the
// whole block (the class's FreeInstance), also through a pointer to a base class.
struct TTrailingArea {
  size_t Extra;
};

#define QX_TRAILING_AREA                                                                         \
 public:                                                                                         \
  static void* operator new(size_t ASize, ::Quonix::TTrailingArea AArea) {                       \
    return ::operator new(ASize + AArea.Extra);                                                  \
  }                                                                                              \
  static void operator delete(void* APtr, ::Quonix::TTrailingArea) noexcept { ::operator delete(APtr); } \
  static void operator delete(void* APtr) noexcept { ::operator delete(APtr); }                  \
                                                                                                 \
 private:

// An object address as the system prints it: "$" and 16 upper-case hexadecimal digits.
String QXObjectAddressText(const void* p);

// Process-wide registry of classes by name (lookups ignore case). Registration is thread-safe.
void RegisterClass(TClass cls);
void RegisterClassAlias(TClass cls, const String& alias);
void UnRegisterClass(TClass cls);
TClass GetClass(const String& name);  // nullptr when absent
TClass FindClass(const String& name);  // raises EClassNotFound when absent

// A method reference whose identity can be compared: an object plus a member function.
template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
  void* FObject = nullptr;
  R (*FThunk)(void*, const void*, A...) = nullptr;
  alignas(std::max_align_t) unsigned char FMember[sizeof(void (TObject::*)())] = {};
  size_t FMemberSize = 0;

 public:
  TMethod() = default;
  template <class C>
  TMethod(C* obj, R (C::*member)(A...)) : FObject(obj), FMemberSize(sizeof(member)) {
    static_assert(sizeof(member) <= sizeof(FMember));
    std::memcpy(FMember, &member, sizeof(member));
    FThunk = [](void* o, const void* m, A... args) -> R {
      R (C::*mp)(A...);
      std::memcpy(&mp, m, sizeof(mp));
      return (static_cast<C*>(o)->*mp)(std::forward<A>(args)...);
    };
  }
  explicit operator bool() const { return FObject != nullptr; }
  void* Object() const { return FObject; }
  R operator()(A... args) const { return FThunk(FObject, FMember, std::forward<A>(args)...); }
  friend bool operator==(const TMethod& a, const TMethod& b) {
    return a.FObject == b.FObject && a.FThunk == b.FThunk && a.FMemberSize == b.FMemberSize &&
           std::memcmp(a.FMember, b.FMember, a.FMemberSize) == 0;
  }
};

}  // namespace Quonix
