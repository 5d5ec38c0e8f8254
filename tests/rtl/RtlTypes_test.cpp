/*
 * Checks the type support that the other runtime classes build on: enumeration names, sets, GUIDs,
 * interfaces, class information, the class registry and exceptions that can be kept and raised
 * again. The small types declared here exercise the macros, and the tests then look them up by
 * name, by GUID or through a base pointer. Object lifetime is followed with a live counter for the
 * interfaces, while the trailing-area test leaves the block checks to the sanitizers.
 */
#include "RtlTypes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RtlExcept.h"
#include "RtlIntf.h"

using namespace Quonix;

namespace {
// The values count up from 0, so the names can be looked up by position: tcBlue is 2.
QX_ENUM(TTestColor, tcRed, tcGreen, tcBlue)
QX_ENUM(TTestWide, w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16, w17, w18, w19, w20,
        w21, w22, w23, w24, w25, w26, w27, w28, w29, w30, w31, w32, w33, w34, w35, w36, w37, w38, w39, w40, w41, w42,
        w43, w44, w45, w46, w47, w48, w49, w50, w51, w52, w53, w54, w55, w56, w57, w58, w59, w60, w61, w62, w63, w64,
        w65, w66)
}  // namespace

TEST(Enumerations, NamesAndValuesByName) {
  EXPECT_EQ(EnumCount<TTestColor>(), 3);
  EXPECT_EQ(GetEnumName(TTestColor::tcBlue), u"tcBlue");
  // An index outside the enumeration gives an empty name and an unknown name gives -1, neither of
  // them an exception.
  EXPECT_EQ(GetEnumName(TypeInfo<TTestColor>(), 7), u"");
  EXPECT_EQ(GetEnumValue(TypeInfo<TTestColor>(), u"TCGREEN"), 1);
  EXPECT_EQ(GetEnumValue(TypeInfo<TTestColor>(), u"tcPink"), -1);
  EXPECT_EQ(TypeInfo<TTestColor>().TypeName, u"TTestColor");
}

TEST(Sets, OperationsAndTextForm) {
  using TColors = TQXSet<TTestColor>;
  TColors s{TTestColor::tcRed, TTestColor::tcBlue};
  EXPECT_TRUE(s.Contains(TTestColor::tcBlue));
  EXPECT_FALSE(s.Contains(TTestColor::tcGreen));
  EXPECT_EQ(SetToString(s), u"[tcRed, tcBlue]");
  EXPECT_EQ(SetToString(TColors{}), u"[]");
  // Minus removes a single value, and the star below intersects two sets.
  EXPECT_EQ(s - TTestColor::tcRed, TColors{TTestColor::tcBlue});
  EXPECT_EQ(s * (TColors{TTestColor::tcBlue, TTestColor::tcGreen}), TColors{TTestColor::tcBlue});
  EXPECT_TRUE(TColors{TTestColor::tcBlue}.SubsetOf(s));

  TColors parsed;
  // Spaces, letter case and the order of the names do not matter, but an unknown name or an empty
  // element makes the whole parse fail.
  ASSERT_TRUE(TryStringToSet(u"[ tcblue,tcGreen ]", parsed));
  EXPECT_EQ(parsed, (TColors{TTestColor::tcGreen, TTestColor::tcBlue}));
  EXPECT_FALSE(TryStringToSet(u"[tcBlue, tcPink]", parsed));
  EXPECT_FALSE(TryStringToSet(u"[tcBlue,,tcRed]", parsed));
  ASSERT_TRUE(TryStringToSet(u"[]", parsed));
  EXPECT_TRUE(parsed.Empty());

  // More than 64 values spill into a second word.
  TQXSet<TTestWide> w{TTestWide::w0, TTestWide::w64, TTestWide::w66};
  // w0 and w64 sit at the same bit of different words, so mixing up the words would give 2 here.
  EXPECT_EQ(w.Count(), 3);
  EXPECT_TRUE(w.Contains(TTestWide::w64));
  EXPECT_FALSE(w.Contains(TTestWide::w63));
  int n = 0;
  for (TTestWide e : w) n += Ord(e);
  // Iteration has to cross into the second word: 0 + 64 + 66.
  EXPECT_EQ(n, 130);
}

TEST(GUIDs, TextFormRoundTripAndErrors) {
  // As a constexpr the text is parsed at compile time, and the lines below compare the result with
  // the run-time conversion.
  constexpr TGUID g = QXGuid("{3E9B315B-F456-4175-A864-B2573C4A2101}");
  EXPECT_EQ(GUIDToString(g), u"{3E9B315B-F456-4175-A864-B2573C4A2101}");
  EXPECT_EQ(StringToGUID(u"{3e9b315b-f456-4175-a864-b2573c4a2101}"), g);
  EXPECT_EQ(g.D1, 0x3E9B315Bu);
  EXPECT_EQ(g.D4[7], 0x01);
  // In turn: no braces, a digit that is not hexadecimal, a wrong separator, and nothing at all.
  for (const char16_t* bad : {u"3E9B315B-F456-4175-A864-B2573C4A2101", u"{3E9B315B-F456-4175-A864-B2573C4A210G}",
                              u"{3E9B315B+F456-4175-A864-B2573C4A2101}", u""})
    EXPECT_THROW(StringToGUID(bad), EConvertError);
  EXPECT_TRUE(QXGuid("{00000000-0000-0000-0000-000000000001}") < QXGuid("{00000000-0000-0000-0000-000000000002}"));
}

namespace {
struct IBase : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000301}");
  virtual int Base() = 0;
};
struct IDerived : IBase {
  // Names the parent interface, so that a query for IBase succeeds on an object that lists just
  // IDerived.
  QX_INTERFACE_PARENT(IBase)
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000302}");
  virtual int Derived() = 0;
};
struct IUnrelated : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000303}");
};

// Counts live TImpl objects, derived ones included, so that a missed or doubled release shows up.
int GAlive = 0;
class TImpl : public TInterfacedObject, public IDerived {
  QX_CLASS(TImpl, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IDerived)
 public:
  TImpl() { ++GAlive; }
  ~TImpl() override { --GAlive; }
  int Base() override { return 1; }
  int Derived() override { return 2; }
};
class TImpl2 : public TImpl {
  QX_CLASS(TImpl2, TImpl)
};
}  // namespace

TEST(Interfaces, QueryCountAndClassModel) {
  {
    IPtr<IDerived> d = MakeIntf<TImpl, IDerived>();
    ASSERT_TRUE(d);
    EXPECT_EQ(GAlive, 1);
    IPtr<IBase> b = IPtr<IBase>::Query(d);  // a declared parent interface is answered too
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Base(), 1);
    // An interface that the object does not list gives an empty pointer instead of an exception.
    EXPECT_FALSE(IPtr<IUnrelated>::Query(d));
    IPtr<IInterface> any = IPtr<IInterface>::Query(b);
    EXPECT_TRUE(any);
    // The three holders are d, b and any. The failed query for IUnrelated must not have left a
    // reference behind.
    EXPECT_EQ(static_cast<TImpl*>(d.Get())->RefCount(), 3);
    EXPECT_EQ(SupportsRaw<IBase>(d.Get()), b.Get());
    EXPECT_EQ(static_cast<TImpl*>(d.Get())->RefCount(), 3);  // the raw form leaves the count alone
  }
  EXPECT_EQ(GAlive, 0);

  TImpl2 obj;
  EXPECT_EQ(obj.ClassName(), u"TImpl2");
  EXPECT_TRUE(obj.InheritsFrom(TImpl::StaticClass()));
  // The class can also be given by name, and letter case is ignored.
  EXPECT_TRUE(obj.InheritsFrom(u"tinterfacedobject"));
  EXPECT_FALSE(TImpl::StaticClass()->InheritsFrom(TImpl2::StaticClass()));
  EXPECT_EQ(obj.ClassParent(), TImpl::StaticClass());
}

TEST(ClassRegistry, ByNameAndAlias) {
  RegisterClass(TImpl2::StaticClass());
  RegisterClassAlias(TImpl2::StaticClass(), u"Impl2Alias");
  EXPECT_EQ(GetClass(u"timpl2"), TImpl2::StaticClass());
  EXPECT_EQ(GetClass(u"Impl2Alias"), TImpl2::StaticClass());
  EXPECT_THROW(FindClass(u"TNoSuchClass"), EClassNotFound);
  // NewInstance hands over an object that the caller must delete, here through the unique_ptr.
  std::unique_ptr<TObject> made(FindClass(u"TImpl2")->NewInstance());
  EXPECT_EQ(made->ClassName(), u"TImpl2");
  // Removing the class also removes its alias, so the old name no longer leads to it.
  UnRegisterClass(TImpl2::StaticClass());
  EXPECT_EQ(GetClass(u"Impl2Alias"), nullptr);
}

namespace {

// An object whose trailing area holds a run-time number of bytes; its constructor fails on demand.
class TTrailed : public TObject {
  QX_CLASS(TTrailed, TObject)
  QX_TRAILING_AREA
 public:
  TTrailed(size_t AExtra, bool AFail) {
    // Throws before the tail is written, so the failed construction still has to give back the
    // full block.
    if (AFail) throw Exception(u"refused");
    std::memset(Tail(), 0xAB, AExtra);
  }
  // The tail starts right behind the object itself, so a class derived from this one would overlap
  // it with its own members.
  uint8_t* Tail() { return reinterpret_cast<uint8_t*>(this) + sizeof(TTrailed); }
};

}  // namespace

TEST(ClassModel, ObjectsWithATrailingAreaAreOneBlock) {
  // The sanitizers check that the tail is inside the block and that delete, also through the base
  // class and after a failed constructor, frees exactly that block.
  for (size_t extra : {size_t{0}, size_t{1}, size_t{100}}) {
    // The size is given twice, once for the allocation and once for the constructor. They must
    // agree, because the constructor fills that many bytes.
    auto* obj = new (TTrailingArea{extra}) TTrailed(extra, false);
    // With no extra bytes there is no last one to read, and extra - 1 would wrap around.
    if (extra > 0) {
      EXPECT_EQ(obj->Tail()[extra - 1], 0xAB);
    }
    TObject* base = obj;
    delete base;
  }
  EXPECT_THROW((new (TTrailingArea{16}) TTrailed(16, true)), Exception);
}

TEST(Exceptions, CloneAndRaiseKeepTheType) {
  std::unique_ptr<Exception> held;
  try {
    throw EConvertError(u"bad");
  } catch (...) {
    // Called inside the handler, while the exception is still current. The object it returns is
    // used after the handler has ended.
    held = AcquireExceptionObject();
  }
  ASSERT_TRUE(held);
  EXPECT_EQ(held->ClassName(), u"EConvertError");
  // Raise throws the real type although the pointer is to Exception, and the held object stays
  // usable, as the next line reads its text.
  EXPECT_THROW(held->Raise(), EConvertError);
  EXPECT_STREQ(held->what(), "bad");
  EXPECT_THROW(QX_ASSERT(1 == 2), EAssertionFailed);
}
