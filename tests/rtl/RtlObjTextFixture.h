// Classes with one published property of every kind, for the object-text tests and fuzz target.
//
//   TTextRoot: Count (int32), Mask (uint32), Big (int64), Active (bool), Speed (enum), Flags (set),
//              Ratio (double), Scale (float), Precise (long double), Caption (string), Mark (16-bit
//              character), Secret (int,
//              stored only while Active), Sub (a TTextSub), Items (collection replaced in place),
//              Rules (collection handed to its setter, which takes any collection)
//   TTextItem: Size (int, refuses negatives), Name (string), Children (nested TTextItem collection)
#pragma once

#include "RtlClasses.h"
#include "RtlExcept.h"
#include "RtlTypInfo.h"

namespace Quonix {

// The enumerator names appear in the object text, as in "Speed = spTurbo", so renaming one changes
// what the tests must expect.
QX_ENUM(TTextSpeed, spSlow, spFast, spTurbo)
QX_ENUM(TTextFlag, tfA, tfB, tfC, tfD)
using TTextFlags = TQXSet<TTextFlag>;

// The item holds a collection of its own class, which allows nesting to any depth. That collection
// starts empty, so constructing an item does not recurse.
class TTextItem : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TTextItem, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TTextItem(TCollection* collection)
      : TCollectionItem(collection), FChildren(new TOwnedCollection(this, TTextItem::StaticClass())) {}
  ~TTextItem() override { delete FChildren; }

  int GetSize() const { return FSize; }
  void SetSize(int value) {
    // Throws before storing, so the old size stays. The reader's tests rely on this message coming
    // back with the property's path in front.
    if (value < 0) throw Exception(u"Size must not be negative");
    FSize = value;
  }
  String GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TOwnedCollection* GetChildren() const { return FChildren; }
  // Copies into the existing collection instead of taking over the pointer, so FChildren stays the
  // same object for the item's whole life.
  void SetChildren(TCollection* value) { FChildren->Assign(value); }

  void Assign(TPersistent* source) override {
    // A source of another class, or null, is left to the inherited method. Fields are copied
    // directly, as the source's size has already passed SetSize.
    auto* src = dynamic_cast<TTextItem*>(source);
    if (!src) return inherited::Assign(source);
    FSize = src->FSize;
    FName = src->FName;
    FChildren->Assign(src->FChildren);
  }

 private:
  int FSize = 0;
  String FName;
  TOwnedCollection* FChildren;
};

// Both properties have defaults that are not the empty value, so a cleared flag or note has to be
// written out to survive a round trip.
class TTextSub : public TPersistent {
  QX_CLASS(TTextSub, TPersistent)
  QX_PUBLISHED()
 public:
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  String GetNote() const { return FNote; }
  void SetNote(const String& value) { FNote = value; }

 private:
  bool FEnabled = true;
  String FNote = u"none";
};

class TTextRoot : public TPersistent {
  QX_CLASS(TTextRoot, TPersistent)
  QX_PUBLISHED()
 public:
  TTextRoot()
      : FItems(this, TTextItem::StaticClass()), FRules(this, TTextItem::StaticClass()) {}

  int32_t GetCount() const { return FCount; }
  void SetCount(int32_t value) { FCount = value; }
  uint32_t GetMask() const { return FMask; }
  void SetMask(uint32_t value) { FMask = value; }
  int64_t GetBig() const { return FBig; }
  void SetBig(int64_t value) { FBig = value; }
  bool GetActive() const { return FActive; }
  void SetActive(bool value) { FActive = value; }
  TTextSpeed GetSpeed() const { return FSpeed; }
  void SetSpeed(TTextSpeed value) { FSpeed = value; }
  TTextFlags GetFlags() const { return FFlags; }
  void SetFlags(TTextFlags value) { FFlags = value; }
  double GetRatio() const { return FRatio; }
  void SetRatio(double value) { FRatio = value; }
  float GetScale() const { return FScale; }
  void SetScale(float value) { FScale = value; }
  long double GetPrecise() const { return FPrecise; }
  void SetPrecise(long double value) { FPrecise = value; }
  String GetCaption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  char16_t GetMark() const { return FMark; }
  void SetMark(char16_t value) { FMark = value; }
  int GetSecret() const { return FSecret; }
  void SetSecret(int value) { FSecret = value; }
  // Decides whether Secret is written at all, whatever its value; reading it does not depend on
  // this.
  bool IsSecretStored() const { return FActive; }
  // The object is a member of the root: callers may change it through the pointer but must not
  // delete it. The cast is needed because the getter is const.
  TTextSub* GetSub() const { return const_cast<TTextSub*>(&FSub); }
  // Copies field by field and needs a non-null value. A property added to TTextSub has to be
  // copied here too.
  void SetSub(TTextSub* value) {
    FSub.SetEnabled(value->GetEnabled());
    FSub.SetNote(value->GetNote());
  }
  TOwnedCollection* GetItems() const { return const_cast<TOwnedCollection*>(&FItems); }
  // The parameter type is what sets this apart from SetRules: this setter demands a
  // TOwnedCollection, and the reader then fills the collection in place.
  void SetItems(TOwnedCollection* value) { FItems.Assign(value); }
  TOwnedCollection* GetRules() const { return const_cast<TOwnedCollection*>(&FRules); }
  void SetRules(TCollection* value) {
    // Lets a test tell a call of the setter from items changed directly in FRules.
    ++FRulesSet;
    FRules.Assign(value);
  }
  // How often SetRules ran.
  int RulesSet() const { return FRulesSet; }
  TStrings* GetLines() const { return const_cast<TStringList*>(&FLines); }
  void SetLines(TStrings* value) { FLines.Assign(value); }

 private:
  // These initial values must agree with the Default() entries in StaticPropTable; if they differ,
  // a fresh root writes the property, or a changed value equal to the default is lost. Count
  // starts at 7, so a test can tell an untouched value from a zero.
  int32_t FCount = 7;
  uint32_t FMask = 0;
  int64_t FBig = 0;
  bool FActive = false;
  TTextSpeed FSpeed = TTextSpeed::spFast;
  TTextFlags FFlags{TTextFlag::tfA};
  double FRatio = 0.5;
  float FScale = 1;
  long double FPrecise = 0;
  String FCaption;
  char16_t FMark = u';';
  int FSecret = 0;
  TTextSub FSub;
  TOwnedCollection FItems;
  TOwnedCollection FRules;
  int FRulesSet = 0;
  TStringList FLines;
};

// The table is built on the first call and shared by all later ones; initialization of a local
// static is thread-safe. Name has no Default(), yet the expected texts leave it out when it is
// empty.
inline const TPropTable& TTextItem::StaticPropTable() {
  using T = TTextItem;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Size", &T::GetSize, &T::SetSize).Default(0)
        .Prop(u"Name", &T::GetName, &T::SetName)
        .Prop(u"Children", &T::GetChildren, &T::SetChildren);
    return t;
  }();
  return table;
}

// Note defaults to "none", which makes the empty string a value of its own, written as "Sub.Note =
// ''".
inline const TPropTable& TTextSub::StaticPropTable() {
  using T = TTextSub;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Enabled", &T::GetEnabled, &T::SetEnabled).Default(true)
        .Prop(u"Note", &T::GetNote, &T::SetNote).Default(u"none");
    return t;
  }();
  return table;
}

// The order of the entries is the order of the lines in the text, so moving one changes the
// expected strings. Items and Rules have no default and are written as "<>" even when empty.
// Secret is subject to two tests: it must differ from 0 and IsSecretStored must return true.
inline const TPropTable& TTextRoot::StaticPropTable() {
  using T = TTextRoot;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Count", &T::GetCount, &T::SetCount).Default(7)
        .Prop(u"Mask", &T::GetMask, &T::SetMask).Default(0u)
        .Prop(u"Big", &T::GetBig, &T::SetBig).Default(int64_t{0})
        .Prop(u"Active", &T::GetActive, &T::SetActive).Default(false)
        .Prop(u"Speed", &T::GetSpeed, &T::SetSpeed).Default(TTextSpeed::spFast)
        .Prop(u"Flags", &T::GetFlags, &T::SetFlags).Default(TTextFlags{TTextFlag::tfA})
        .Prop(u"Ratio", &T::GetRatio, &T::SetRatio).Default(0.5)
        .Prop(u"Scale", &T::GetScale, &T::SetScale).Default(1.0f)
        .Prop(u"Precise", &T::GetPrecise, &T::SetPrecise).Default(0.0L)
        .Prop(u"Caption", &T::GetCaption, &T::SetCaption)
        .Prop(u"Mark", &T::GetMark, &T::SetMark).Default(u';')
        .Prop(u"Secret", &T::GetSecret, &T::SetSecret).Default(0).Stored(&T::IsSecretStored)
        .Prop(u"Sub", &T::GetSub, &T::SetSub)
        .Prop(u"Items", &T::GetItems, &T::SetItems)
        .Prop(u"Rules", &T::GetRules, &T::SetRules)
        .Prop(u"Lines", &T::GetLines, &T::SetLines);
    return t;
  }();
  return table;
}

}  // namespace Quonix
