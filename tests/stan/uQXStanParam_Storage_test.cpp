// A parameter keeps values of one kind in typed slots and text pages and everything else as
// variants. Each case runs the same steps on a parameter whose values are held as variants from
// the start (asking for a stored variant by reference keeps them so) and on a fresh one; every
// value must read back alike, through every accessor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlSqlTimSt.h"
#include "RtlString.h"
#include "uQXStanErrorCode_fixture.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;
using enum TFieldType;

namespace {

using TStep = std::function<void(TQXParam*)>;

// One scenario: Size is the array size both parameters get before the first step, and Steps run in
// order, each building on the values left by the one before. Name labels the case in a failure
// message.
struct TStorageCase {
  const char* Name;
  int Size;
  std::vector<TStep> Steps;
};

// Keeps a parameter's values as variants: the reference side of each case.
void HoldAsVariants(TQXParam* AParam) {
  // An empty array has no element 0 to ask for, hence the guard. One element is enough, as the
  // call switches the storage of the whole parameter.
  if (AParam->GetArraySize() > 0) AParam->GetVarData(0);
}

// Long values shown by their start, length and hash.
std::string Shown(const std::string& AText) {
  // Up to 64 bytes are shown whole. Of a longer text the first 32 bytes, the length and a hash are
  // kept, so a difference further back still shows while the failure message stays short.
  if (AText.size() <= 64) return AText;
  return AText.substr(0, 32) + "... (" + std::to_string(AText.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>()(AText)) + ")";
}

// What AGet answers, or that it raised.
std::string Try(const std::function<std::string()>& AGet) {
  // An error becomes ordinary text, so two parameters that refuse a read with the same message
  // compare as equal, and one that raises against one that answers does not. Only Exception and
  // its descendants are caught; anything else ends the test.
  try {
    return Shown(AGet());
  } catch (const Exception& e) {
    return "raised " + Utf8Encode(e.GetMessage());
  }
}

// Everything a caller can read of the values, as text.
std::vector<std::string> Snapshot(TQXParam* AParam) {
  // Row 0 describes the parameter and each later row one element, so a mismatch points at the
  // element. GetVarData must not be used here: it would turn the typed parameter into one held as
  // variants, and the remaining steps would compare variants with variants.
  std::vector<std::string> result;
  result.push_back("type " + std::to_string(static_cast<int>(AParam->GetDataType())) + " size " +
                   std::to_string(AParam->GetArraySize()) + " bound " + std::to_string(AParam->GetBound()));
  for (int i = 0; i < AParam->GetArraySize(); ++i) {
    std::string row = std::to_string(i) + ": ";
    // Written before the null check, so that two elements which both read as null still differ
    // when their variant types do, as with Empty and Null.
    row += "vt " + std::to_string(AParam->GetAsVariants(i).VarType());
    if (AParam->GetIsNulls(i)) {
      row += " null";
    } else {
      row += Try([&] { return " '" + AParam->GetAsAnsiStrings(i) + "' " + Utf8Encode(AParam->GetAsStrings(i)); });
      row += Try([&] {
        // The buffer is two bytes longer than the reported size and filled with 0xEE, and all of
        // it goes into the row. A byte that GetData leaves unwritten, or one written just past the
        // end, therefore shows up as a difference between the two sides.
        std::vector<uint8_t> buffer(static_cast<size_t>(AParam->GetDataSize(i)) + 2, 0xEE);
        AParam->GetData(buffer.data(), i);
        return " size " + std::to_string(AParam->GetDataSize(i)) + " data " + std::string(buffer.begin(), buffer.end());
      });
      int32_t length;
      void* ptr;
      const TFieldType t = AParam->GetDataType();
      // Raw access is compared for these text and blob types only; other types are covered by the
      // accessors above.
      if (t == ftString || t == ftBlob || t == ftMemo || t == ftWideString || t == ftWideMemo) {
        // Reading raw data turns a number into text in place: read it from a copy.
        TQXParams copies;
        TQXParam* copy = copies.Add();
        // The copy lives in a collection of its own that ends with this block, so whatever the raw
        // read converts is thrown away and the parameter keeps its form for the next steps.
        copy->AssignParam(AParam);
        // For wide types the length counts UTF-16 units, so it is doubled to get bytes: a text of
        // 3 characters with length 3 is read as 6 bytes. A false answer adds nothing to the row,
        // which also has to agree on both sides.
        if (copy->GetBlobRawData(length, ptr, i))
          row += " raw " + std::to_string(length) + " " +
                 Shown(std::string(static_cast<const char*>(ptr),
                                   static_cast<size_t>(length) * (t == ftWideString || t == ftWideMemo ? 2 : 1)));
      }
    }
    result.push_back(row);
  }
  return result;
}

// The constructor takes the count first and the character second, the reverse of this function's
// parameters.
String LongText(char16_t AChar, size_t ALength) { return String(ALength, AChar); }

}  // namespace

// For each case two parameters go through the same steps, one kept in variants and one free to use
// typed slots and pages, and their snapshots are compared after each step. To cover a new sequence
// of calls, add a row to the table; expected values are not written down, because the variant side
// supplies them.
TEST(QXParamStorage, TypedAndVariantValuesReadAlike) {
  const AnsiString big(40000, 'x');  // a text longer than a shared page takes
  const std::vector<TStorageCase> cases = {
      {"int64 with nulls", 4,
       {[](TQXParam* p) { p->SetAsLargeInts(0, INT64_MIN); }, [](TQXParam* p) { p->SetAsLargeInts(3, 7); }}},
      {"doubles", 3,
       {[](TQXParam* p) { p->SetAsFloats(0, -0.5); }, [](TQXParam* p) { p->SetAsFloats(2, 1e300); }}},
      {"integers of each width", 3,
       {[](TQXParam* p) { p->SetAsIntegers(0, -3); }, [](TQXParam* p) { p->SetAsSmallInts(1, -300); },
        [](TQXParam* p) { p->SetAsBytes(2, 200); }, [](TQXParam* p) { p->SetAsLongWords(0, 4000000000u); }}},
      {"booleans", 2, {[](TQXParam* p) { p->SetAsBooleans(1, true); }, [](TQXParam* p) { p->SetAsBooleans(0, false); }}},
      {"currency and dates", 2,
       {[](TQXParam* p) { p->SetAsCurrencys(0, Currency::FromRaw(123400)); },
        [](TQXParam* p) { p->SetAsCurrencys(1, Currency::FromRaw(-10000)); }}},
      {"date-times", 2, {[](TQXParam* p) { p->SetAsDateTimes(1, EncodeDate(2024, 2, 29)); }}},
      {"BCDs and time stamps with nulls, set again", 3,
       {[](TQXParam* p) { p->SetAsFMTBCDs(0, StrToBcd(u"-12345678901234.5678", u'.')); },
        [](TQXParam* p) { p->SetAsFMTBCDs(2, StrToBcd(u"0.001", u'.')); },
        [](TQXParam* p) { p->SetAsFMTBCDs(0, StrToBcd(u"7", u'.')); }}},
      {"time stamps, resized and cleared", 2,
       {[](TQXParam* p) { p->SetAsSQLTimeStamps(0, TSQLTimeStamp{2026, 1, 31, 23, 59, 58, 125}); },
        [](TQXParam* p) { p->SetArraySize(4); },
        [](TQXParam* p) { p->SetAsSQLTimeStamps(3, TSQLTimeStamp{1, 1, 1, 0, 0, 0, 0}); },
        [](TQXParam* p) { p->Clear(0); }, [](TQXParam* p) { p->SetArraySize(3); }}},
      {"BCD then another kind mid-way", 3,
       {[](TQXParam* p) { p->SetAsFMTBCDs(0, StrToBcd(u"1.5", u'.')); },
        [](TQXParam* p) { p->SetAsSQLTimeStamps(1, TSQLTimeStamp{2000, 2, 29, 1, 2, 3, 4}); },
        [](TQXParam* p) { p->SetAsFloats(2, 2.25); }, [](TQXParam* p) { p->SetAsFMTBCDs(0, StrToBcd(u"3", u'.')); }}},
      {"a time stamp copied from another parameter", 2,
       {[](TQXParam* p) {
          // The source collection is local to the step and destroyed when it returns, before the
          // snapshot is taken, so the copy must not depend on the source's storage.
          TQXParams others;
          TQXParam* other = others.Add();
          other->SetArraySize(2);
          // Only element 1 is set, so the copy also has to carry over an element without a value.
          other->SetAsSQLTimeStamps(1, TSQLTimeStamp{2024, 12, 24, 18, 0, 0, 999});
          p->AssignParam(other);
          // Overwrites the source after the copy. A side that still shared the value would now
          // show 1999 instead of 2024 and differ from the other.
          other->SetAsSQLTimeStamps(1, TSQLTimeStamp{1999, 1, 1, 0, 0, 0, 0});
        }}},
      {"8-bit texts, empty and long", 4,
       {[](TQXParam* p) { p->SetAsAnsiStrings(0, "abc"); }, [](TQXParam* p) { p->SetAsAnsiStrings(1, ""); },
        [&](TQXParam* p) { p->SetAsAnsiStrings(3, big); }}},
      {"blobs with zero bytes", 2,
       {[](TQXParam* p) { p->SetAsBlobs(0, AnsiString("a\0b", 3)); }, [](TQXParam* p) { p->SetAsBlobs(1, ""); }}},
      {"wide texts", 3,
       {[](TQXParam* p) { p->SetAsWideStrings(0, u"\u00e9t\u00e9"); },
        [](TQXParam* p) { p->SetAsWideStrings(2, LongText(u'\u0416', 20000)); }}},
      {"wide memo from 8-bit text", 2,
       {[](TQXParam* p) { p->SetAsWideMemo(u"first"); }, [](TQXParam* p) { p->SetAsMemos(1, "caf\xc3\xa9"); }}},
      {"8-bit field type takes wide text", 2,
       {[](TQXParam* p) { p->SetAsAnsiStrings(0, "a"); }, [](TQXParam* p) { p->SetAsStrings(1, u"\u00fc"); }}},
      {"number then double mid-way", 3,
       {[](TQXParam* p) { p->SetAsLargeInts(0, 5); }, [](TQXParam* p) { p->SetAsFloats(1, 2.5); },
        [](TQXParam* p) { p->SetAsLargeInts(2, 6); }}},
      {"a scalar bound row after row: retyped, null, a number of another width", 1,
       {[](TQXParam* p) {
          // The type comes first, because SetData receives bare bytes and has only the parameter's
          // type to read them by.
          p->SetDataType(ftFloat);
          const double d = 2.5;
          // The local variable is gone once the step returns, so the bytes must be taken over
          // during the call.
          p->SetData(&d, sizeof d);
        },
        [](TQXParam* p) { p->SetData(nullptr, 0); },
        [](TQXParam* p) {
          // Follows the step that set null, so the parameter goes from null back to a number with
          // no retyping in between.
          const double d = -7.25;
          p->SetData(&d, sizeof d);
        },
        [](TQXParam* p) {
          // Both types are eight bytes wide, so only the new type tells how the same slot is to be
          // read.
          p->SetDataType(ftLargeint);
          // INT64_MAX has no exact double (the nearest is 2 to the 63rd), so a value that passed
          // through a floating slot would come back changed.
          const int64_t n = INT64_MAX;
          p->SetData(&n, sizeof n);
        },
        [](TQXParam* p) { p->SetAsIntegers(-1, -1); }, [](TQXParam* p) { p->SetAsLargeInts(-1, 3); }}},
      {"text then number mid-way", 3,
       {[](TQXParam* p) { p->SetAsAnsiStrings(0, "12"); }, [](TQXParam* p) { p->SetAsIntegers(1, 13); }}},
      {"variant setter of every kind", 5,
       {[](TQXParam* p) { p->SetAsVariants(0, Variant(int64_t{9})); },
        [](TQXParam* p) { p->SetAsVariants(1, Variant(AnsiString("t"))); },
        [](TQXParam* p) { p->SetAsVariants(2, Variant()); }, [](TQXParam* p) { p->SetAsVariants(3, Variant::Null()); }}},
      {"texts set again, longer and shorter", 3,
       {[](TQXParam* p) { p->SetAsAnsiStrings(0, "short"); }, [](TQXParam* p) { p->SetAsAnsiStrings(1, "keep me"); },
        [](TQXParam* p) { p->SetAsAnsiStrings(0, "a good deal longer than before"); },
        [](TQXParam* p) { p->SetAsAnsiStrings(0, "s"); }}},
      {"a text set again until its old copies are reclaimed", 3,
       {[](TQXParam* p) { p->SetAsAnsiStrings(1, "stays"); }, [](TQXParam* p) { p->SetAsAnsiStrings(2, ""); },
        [](TQXParam* p) {
          // Texts of 3000, 6000 and so on up to 120000 bytes replace each other in element 0,
          // about 2.4 million bytes in total, of which only the last text is still needed. From n
          // = 14 (42000 bytes) they are longer than a shared page takes. Elements 1 and 2, one
          // short and one empty, must survive the reclaiming. The changing letter keeps a stale
          // copy from passing for the current one.
          for (size_t n = 1; n <= 40; ++n) p->SetAsAnsiStrings(0, AnsiString(n * 3000, static_cast<char>('a' + n % 26)));
        }}},
      {"resized both ways", 2,
       {[](TQXParam* p) { p->SetAsAnsiStrings(1, "b"); }, [](TQXParam* p) { p->SetArraySize(5); },
        [](TQXParam* p) { p->SetAsAnsiStrings(4, "e"); }, [](TQXParam* p) { p->SetArraySize(2); },
        [](TQXParam* p) { p->SetArraySize(3); }}},
      {"resized numbers", 2,
       {[](TQXParam* p) { p->SetAsLargeInts(1, 2); }, [](TQXParam* p) { p->SetArraySize(4); },
        [](TQXParam* p) { p->SetArraySize(1); }, [](TQXParam* p) { p->SetArraySize(2); }}},
      {"cleared one and all", 3,
       {[](TQXParam* p) { p->SetAsAnsiStrings(0, "x"); }, [](TQXParam* p) { p->SetAsAnsiStrings(1, "y"); },
        [](TQXParam* p) { p->Clear(0); }, [](TQXParam* p) { p->SetAsFloats(2, 1); }}},
      {"cleared all, then another kind", 2,
       {[](TQXParam* p) { p->SetAsLargeInts(0, 1); }, [](TQXParam* p) { p->Clear(); },
        [](TQXParam* p) { p->SetAsAnsiStrings(1, "after"); }}},
      {"raw text filled in place", 2,
       {[](TQXParam* p) {
          p->SetDataType(ftMemo);
          // With no source given, the call makes room for 3 bytes in element 1 and returns where
          // they go; the caller fills them in directly, so no setter sees the text.
          std::memcpy(p->SetBlobRawData(3, nullptr, 1), "xyz", 3);
          // The length of 0 goes with a source that is not null, to compare how both sides treat
          // an empty text given this way.
          p->SetBlobRawData(0, "ignored", 0);
        }}},
      {"wide raw text from a stream of bytes", 1,
       {[](TQXParam* p) {
          p->SetDataType(ftWideMemo);
          p->SetBlobRawData(2, u"hi", 0);
        }}},
      {"copied from another parameter", 3,
       {[](TQXParam* p) {
          TQXParams others;
          TQXParam* other = others.Add();
          // Element 1 is left unset between two texts, so the copy has to keep the gap as well as
          // the values.
          other->SetArraySize(3);
          other->SetAsAnsiStrings(0, "from");
          other->SetAsAnsiStrings(2, "other");
          p->AssignParam(other);
          // Changes the source while it still exists, so a copy that shared its text would show
          // the new one.
          other->SetAsAnsiStrings(0, "changed after the copy");
        }}},
  };
  for (const TStorageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXParams params;
    TQXParam* reference = params.Add();
    TQXParam* typed = params.Add();
    // Both get their size explicitly, and before the first switch to variants, which needs an
    // element to exist.
    for (TQXParam* p : {reference, typed}) p->SetArraySize(c.Size);
    HoldAsVariants(reference);
    for (const TStep& step : c.Steps) {
      step(reference);
      // Repeated after each step, since retyping, clearing or copying over the parameter may leave
      // its values in another form. Without this the reference could drift to typed storage and
      // the comparison would prove nothing.
      HoldAsVariants(reference);
      step(typed);
      // Comparing after each step shows which step made the two differ. The assertion ends the
      // whole test, because later steps would only build on values that already disagree.
      ASSERT_EQ(Snapshot(typed), Snapshot(reference));
    }
    // Equality must hold across the two forms of storage, not just between two parameters that
    // hold their values alike.
    EXPECT_TRUE(typed->IsEqual(reference) || reference->GetArraySize() == 0);
  }
}

// The checks of the setters hold for values set without a variant: a text over the size is
// refused and leaves the values as they were; an index beyond the array is refused.
TEST(QXParamStorage, TypedTextsAreCheckedAsVariants) {
  TQXParams params;
  // The size of 3 is the limit for the texts below: "abc" fits and "abcd" is one character over.
  TQXParam* p = params.Add(u"S", ftString, 3);
  p->SetArraySize(2);
  p->SetAsAnsiStrings(0, "abc");
  EXPECT_EQ(ErrorCode([&] { p->SetAsAnsiStrings(1, "abcd"); }), 704);
  // The same limit through the wide setter, which reaches an 8-bit parameter by way of a
  // conversion.
  EXPECT_EQ(ErrorCode([&] { p->SetAsStrings(1, u"abcd"); }), 704);
  // With two elements the last valid index is 1.
  EXPECT_EQ(ErrorCode([&] { p->SetAsAnsiStrings(2, "a"); }), 707);
  EXPECT_EQ(p->GetAsAnsiStrings(0), "abc");
  // Both refused texts were meant for this element, and it is still null.
  EXPECT_TRUE(p->GetIsNulls(1));

  // Raw pointers into the text pages read the value as stored; an empty text is not Null.
  p->SetAsAnsiStrings(1, "");
  // Starting from -1 and a null pointer shows that the call filled in both, even for an empty
  // text.
  int32_t length = -1;
  void* ptr = nullptr;
  ASSERT_TRUE(p->GetBlobRawData(length, ptr, 1));
  EXPECT_EQ(length, 0);
  EXPECT_NE(ptr, nullptr);
  ASSERT_TRUE(p->GetBlobRawData(length, ptr, 0));
  // Built from pointer and length, so it does not rely on a terminator after the text.
  EXPECT_EQ(std::string(static_cast<const char*>(ptr), static_cast<size_t>(length)), "abc");

  // The typed bits of numbers, for array binding, whichever way they are held.
  TQXParam* n = params.Add(u"N", ftLargeint);
  n->SetArraySize(3);
  n->SetAsLargeInts(0, -2);
  // One number is set through the typed setter and one through a variant, with a null between
  // them; the bits must come out the same way for both.
  n->SetAsVariants(2, Variant(int64_t{4}));
  uint64_t bits = 0;
  // The call answers true only when the element has a value and is of the variant type asked for,
  // as the two refusals below show. The bits of a signed number come in an unsigned variable and
  // are cast back, here to -2.
  EXPECT_TRUE(n->GetFixedBits(0, varInt64, bits));
  EXPECT_EQ(static_cast<int64_t>(bits), -2);
  EXPECT_FALSE(n->GetFixedBits(1, varInt64, bits));  // Null
  EXPECT_FALSE(n->GetFixedBits(0, varDouble, bits));
  // Writes through the reference into the parameter's own variant, with no setter involved. The
  // element was null above and now yields 3, and element 2 must still read as 4 after the change
  // of storage.
  n->GetVarData(1) = Variant(int64_t{3});
  EXPECT_TRUE(n->GetFixedBits(1, varInt64, bits));
  EXPECT_EQ(static_cast<int64_t>(bits), 3);
  EXPECT_TRUE(n->GetFixedBits(2, varInt64, bits));
  EXPECT_EQ(static_cast<int64_t>(bits), 4);
}
