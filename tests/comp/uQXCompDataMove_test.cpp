// The data mover's mappings (text form, automatic mappings, binding, expressions, moving keys and
// identities) and the mover itself (setters, removal of its datasets, object text).
#include <gtest/gtest.h>

#include <cstring>

#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXCompDataMove_fixture.h"

namespace Quonix::Testing {
namespace {

using FT = TFieldType;
using AT = TQXTextDataType;
using K = TQXDataSourceKind;

// The layout's field collection makes the field, and the returned pointer lets a caller set more
// on it, as the object text test does with SetPrecision(4).
TQXTextField* AddTextField(TQXDataMove& AMove, const String& AName, AT AType, int ASize = 0) {
  TQXTextField* f = AMove.GetTextDataDef()->GetFields()->Add();
  f->SetFieldName(AName);
  f->SetDataType(AType);
  f->SetFieldSize(ASize);
  return f;
}

// Gives the whole list in item order, so one comparison checks the count, the order and the text
// of the mappings together.
std::vector<String> Texts(const TQXMappings& AMappings) {
  std::vector<String> r;
  for (int i = 0; i < AMappings.GetCount(); ++i) r.push_back(AMappings.GetItems(i)->GetAsText());
  return r;
}

// Reads one record of AText into the prepared mappings.
void ReadOne(TQXDataMove& AMove, const char* AText) {
  TMemoryStream stream;
  stream.WriteBuffer(AText, std::strlen(AText));
  // Writing leaves the position at the end of the stream, so without going back to 0 the reader
  // would find no record.
  stream.SetPosition(0);
  // The encoding and line end are fixed here, while ReadText takes both from the mover.
  TQXTextFile file(&stream, false, true, false, TQXEncoding::ecANSI, TQXTextEndOfLine::elDefault);
  // The reader is a temporary: the values read stay in the mappings, where Move and GetSourceValue
  // find them until the next record or Unprepare.
  TQXTextRecordReader(*AMove.GetTextDataDef(), file).ReadRecord(*AMove.GetMappings());
}

// Each case goes through Add, is checked part by part and is then turned back into text, which
// must equal what was given. "NAME" therefore stays "NAME" and does not come back as "NAME=NAME".
TEST(DataMoveMappings, TextFormNamesBothSidesOrAnExpression) {
  struct Case {
    const char16_t* Text;
    const char16_t* Dest;
    const char16_t* Source;
    const char16_t* Expression;
    const char16_t* Display;
  };
  // The text is split at its first equals sign: "A=B=C" gives the destination A and the expression
  // "B=C". The right side is a field name when it reads as one name, which "$x#1" still does, and
  // an expression otherwise, as "B+1" is. An expression leaves the source name empty.
  const Case cases[] = {
      {u"NAME", u"NAME", u"NAME", u"", u"NAME->NAME"},
      {u"NAME=UPPER(NAME)", u"NAME", u"", u"UPPER(NAME)", u"UPPER(NAME)->NAME"},
      {u"A=B_2", u"A", u"B_2", u"", u"B_2->A"},
      {u"A=B+1", u"A", u"", u"B+1", u"B+1->A"},
      {u"A=$x#1", u"A", u"$x#1", u"", u"$x#1->A"},
      {u"A=B=C", u"A", u"", u"B=C", u"B=C->A"},
      {u"A=", u"A", u"", u"", u"->A"},
      {u"=B", u"", u"B", u"", u"B->"},
  };
  TQXDataMove dm;
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Text));
    // All cases add to one mover, so item 1 below is the second case, the one with UPPER(NAME).
    TQXMappingItem* item = dm.GetMappings()->Add(c.Text);
    EXPECT_EQ(item->GetDestinationFieldName(), c.Dest);
    EXPECT_EQ(item->GetSourceFieldName(), c.Source);
    EXPECT_EQ(item->GetSourceExpression(), c.Expression);
    EXPECT_EQ(item->GetAsText(), c.Text);
    EXPECT_EQ(item->GetDisplayName(), c.Display);
  }
  // A plain name written over an expression clears it.
  TQXMappingItem* item = dm.GetMappings()->GetItems(1);
  item->SetAsText(u"NAME=OTHER");
  EXPECT_EQ(item->GetSourceExpression(), u"");
  EXPECT_EQ(item->GetSourceFieldName(), u"OTHER");

  TStringList lines;
  lines.Add(u"X");
  lines.Add(u"Y=LOWER(X)");
  // Assigning replaces the eight mappings added above with one mapping per line, which is why the
  // list compared next has only two.
  dm.GetMappings()->Assign(&lines);
  EXPECT_EQ(Texts(*dm.GetMappings()), (std::vector<String>{u"X", u"Y=LOWER(X)"}));
  // The lookup goes by destination name and ignores case, so "y" finds "Y=LOWER(X)" at index 1.
  EXPECT_EQ(dm.GetMappings()->IndexOfName(u"y"), 1);
  EXPECT_EQ(dm.GetMappings()->IndexOfName(u"Z"), -1);
}

// Names are matched without regard to case and items follow the destination's order. Between two
// datasets an unmatched destination field gets no item; with text on either side it gets one with
// an empty source.
TEST(DataMoveMappings, AutomaticMappingsFollowTheDirection) {
  auto src = MakeDataSet(u"Src", {{u"ID", FT::ftInteger}, {u"Name", FT::ftWideString, 10}, {u"Extra", FT::ftInteger}});
  auto dest = MakeDataSet(u"Dest", {{u"NAME", FT::ftWideString, 10}, {u"Other", FT::ftInteger}, {u"Id", FT::ftInteger}});

  TQXDataMove toData;
  toData.SetSource(src.get());
  toData.SetDestination(dest.get());
  toData.GetMappings()->AddAll();
  // NAME comes first because it is Dest's first field, though Name is second in Src. Each side
  // keeps its own spelling, hence "NAME=Name".
  EXPECT_EQ(Texts(*toData.GetMappings()), (std::vector<String>{u"NAME=Name", u"Id=ID"})) << "by equal names only";

  TQXDataMove toText;
  toText.SetSource(src.get());
  toText.SetDestinationKind(K::skText);
  AddTextField(toText, u"id", AT::atLongInt);
  AddTextField(toText, u"Missing", AT::atString);
  toText.GetMappings()->AddAll();
  EXPECT_EQ(Texts(*toText.GetMappings()), (std::vector<String>{u"id=ID", u"Missing="}));

  TQXDataMove fromText;
  fromText.SetSourceKind(K::skText);
  fromText.SetDestination(dest.get());
  AddTextField(fromText, u"name", AT::atString);
  fromText.GetMappings()->AddAll();
  // The layout has only "name", so Other and Id are listed with nothing after the equals sign, for
  // the user of the mover to fill in.
  EXPECT_EQ(Texts(*fromText.GetMappings()), (std::vector<String>{u"NAME=name", u"Other=", u"Id="}));

  // What a move's preparation adds is gone after it.
  TQXDataMove added;
  added.SetSource(src.get());
  added.SetDestinationKind(K::skText);
  // Both the layout and the mappings are empty here, so preparation first makes a text field for
  // each of the three source fields and then maps them by name. Unprepare has to take both
  // additions away again, or a second move would find them as if they had been given.
  added.GetMappings()->Prepare();
  EXPECT_EQ(added.GetTextDataDef()->GetFields()->GetCount(), 3);
  EXPECT_EQ(Texts(*added.GetMappings()), (std::vector<String>{u"ID", u"Name", u"Extra"}));
  EXPECT_EQ(added.GetMappings()->GetItems(1)->GetSourceField(), src->FieldByName(u"Name"));
  added.GetMappings()->Unprepare();
  EXPECT_EQ(added.GetTextDataDef()->GetFields()->GetCount(), 0);
  EXPECT_EQ(added.GetMappings()->GetCount(), 0);
}

// A side with a name is looked up by that name. A side without one falls back on a position: the
// item's own index for the destination, the destination field's index for the source. The failing
// cases check the error code and that no item stays bound.
TEST(DataMoveMappings, PreparationBindsByNameOrPositionAndUndoesItselfOnFailure) {
  auto src = MakeDataSet(u"Src", {{u"A", FT::ftInteger}, {u"B", FT::ftInteger}});
  auto dest = MakeDataSet(u"Dest", {{u"X", FT::ftInteger}, {u"Y", FT::ftInteger}, {u"Z", FT::ftInteger}});
  TQXDataMove dm;
  dm.SetSource(src.get());
  dm.SetDestination(dest.get());
  TQXMappings* maps = dm.GetMappings();
  maps->Add(u"Y=A");  // by name
  maps->Add(u"=B");   // the destination at the item's own position
  maps->Add(u"X");    // source named like the destination: missing in the source
  maps->GetItems(2)->SetSourceFieldName(u"");  // the source at the destination's position
  maps->Prepare();
  EXPECT_EQ(maps->GetItems(0)->GetDestField(), dest->FieldByName(u"Y"));
  EXPECT_EQ(maps->GetItems(0)->GetSourceField(), src->FieldByName(u"A"));
  // Item 1 has no destination name, so it takes the destination field at index 1, which is Y. Item
  // 0 is bound to Y by name as well, and preparation accepts two items on one field.
  EXPECT_EQ(maps->GetItems(1)->GetDestField(), dest->FieldByName(u"Y"));
  EXPECT_EQ(maps->GetItems(2)->GetDestField(), dest->FieldByName(u"X"));
  EXPECT_EQ(maps->GetItems(2)->GetSourceField(), src->FieldByName(u"A")) << "the first source field for the first";
  // Only the bindings are dropped; the names stay, so the same mappings can be prepared again.
  maps->Unprepare();
  EXPECT_EQ(maps->GetCount(), 3) << "mappings given are kept";
  EXPECT_EQ(maps->GetItems(0)->GetDestField(), nullptr);

  struct Case {
    const char* Name;
    std::vector<const char16_t*> Mappings;
    K SourceKind;
    int Code;
  };
  // Z is the destination's field 2, while Src has only fields 0 and 1, so the fallback by position
  // finds nothing and gives 608. "Z=1+1" ends the same way, because an expression mapping still
  // needs a source field to bind. A wrong name gives 600 on the text side, but -1 from CodeOf on
  // the dataset side.
  const Case cases[] = {
      {"a third destination field has no source at its position", {u"Z="}, K::skDataSet, 608},
      {"an expression does not stand for a missing source", {u"Z=1+1"}, K::skDataSet, 608},
      {"a text field that is not there", {u"X=Nope"}, K::skText, 600},
      {"a dataset field that is not there", {u"X=Nope"}, K::skDataSet, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXDataMove bad;
    if (c.SourceKind == K::skText) {
      bad.SetSourceKind(K::skText);
      AddTextField(bad, u"T", AT::atString);
    } else {
      bad.SetSource(src.get());
    }
    bad.SetDestination(dest.get());
    // A mapping that binds without trouble goes first, so that there is something to undo when a
    // later one fails.
    bad.GetMappings()->Add(u"Y=A");
    // The text layout has only T, so "Y=A" would itself fail there and the case would no longer
    // test the mapping added after it.
    if (c.SourceKind == K::skText) bad.GetMappings()->GetItems(0)->SetAsText(u"Y=T");
    for (const char16_t* m : c.Mappings) bad.GetMappings()->Add(m);
    EXPECT_EQ(CodeOf([&] { bad.GetMappings()->Prepare(); }), c.Code);
    EXPECT_EQ(bad.GetMappings()->GetItems(0)->GetDestField(), nullptr) << "the items bound before are unbound";
  }
}

// A name in an expression means one of two things. The mapping's own name gives the value read for
// it, before the expression; another mapping's name gives that mapping's result. With 21 read for
// N, the N mapping gives 21+1 = 22 and Twice gives 22*2 = 44, not 42.
TEST(DataMoveMappings, ExpressionsReadTheirOwnSourceAndOtherMappingsFinalValues) {
  TQXDataMove dm;
  dm.SetSourceKind(K::skText);
  AddTextField(dm, u"A", AT::atString, 10);
  AddTextField(dm, u"N", AT::atLongInt);
  auto dest = MakeDataSet(u"Dest", {{u"A", FT::ftWideString, 10}, {u"N", FT::ftLargeint}, {u"Twice", FT::ftLargeint},
                                    {u"Label", FT::ftWideString, 20}});
  dm.SetDestination(dest.get());
  dm.GetMappings()->Add(u"A=UPPER(A)");  // its own name: the text read for it
  dm.GetMappings()->Add(u"N=N+1");
  dm.GetMappings()->Add(u"Twice=N*2");   // another's name: that mapping's final value
  // A plain name is a source field, not a reference to the mapping called A, so Label gets "abc"
  // as read and not "ABC".
  dm.GetMappings()->Add(u"Label=A");     // a second mapping of the same text field
  dm.GetMappings()->GetItems(1)->SetSourceFieldName(u"N");
  // Add left the source name empty because the text held an expression. Twice is the third field
  // and the layout has two, so without a name it would have no source at its position.
  dm.GetMappings()->GetItems(2)->SetSourceFieldName(u"N");
  dm.GetMappings()->Prepare();
  ReadOne(dm, "abc;21\n");
  // The order matters: prepare, read a record, move it while a new row is open for writing, then
  // unprepare. Passing false moves all the mappings, not only the keys.
  WriteNewRow(*dest, [&] { dm.GetMappings()->Move(false); });
  dm.GetMappings()->Unprepare();
  dest->Last();
  EXPECT_EQ(dest->FieldByName(u"A")->GetAsString(), u"ABC");
  EXPECT_EQ(dest->FieldByName(u"N")->GetAsLargeInt(), 22);
  EXPECT_EQ(dest->FieldByName(u"Twice")->GetAsLargeInt(), 44);
  EXPECT_EQ(dest->FieldByName(u"Label")->GetAsString(), u"abc");

  // Expressions that need each other's value would evaluate without end.
  TQXDataMove cycle;
  cycle.SetSourceKind(K::skText);
  AddTextField(cycle, u"A", AT::atLongInt);
  AddTextField(cycle, u"N", AT::atLongInt);
  auto numbers = MakeDataSet(u"Numbers", {{u"A", FT::ftLargeint}, {u"N", FT::ftLargeint},
                                          {u"Twice", FT::ftLargeint}, {u"Label", FT::ftLargeint}});
  cycle.SetDestination(numbers.get());
  // "A=A+1" is no cycle, since it reads its own source. The cycle has three steps: N needs Twice,
  // Twice needs Label and Label needs N.
  for (const char16_t* m : {u"A=A+1", u"N=Twice+1", u"Twice=Label+1", u"Label=N+1"}) cycle.GetMappings()->Add(m);
  // Each of the three is given the text field N as its source, so that preparation gets past the
  // binding and fails on the cycle.
  for (int i = 1; i < 4; ++i) cycle.GetMappings()->GetItems(i)->SetSourceFieldName(u"N");
  const String msg = MessageOf([&] { cycle.GetMappings()->Prepare(); });
  // This is the second call to Prepare. That it reports 610 again also shows that the first
  // failure left the mappings fit to be prepared once more.
  EXPECT_EQ(CodeOf([&] { cycle.GetMappings()->Prepare(); }), 610) << StringToUtf8(msg);
  EXPECT_EQ(cycle.GetMappings()->GetItems(1)->GetSourceEvaluator(), nullptr) << "left unprepared";
}

// Keys are told by pfInKey in the destination field's provider flags. Identities are ID, by its
// field type, and Seq, by the update options, and they count as such only while poIdentityInsert
// is on.
TEST(DataMoveMappings, KeyMovesWriteKeysOnlyAndIdentitiesBecomeWritable) {
  auto src = MakeDataSet(u"Src", {{u"ID", FT::ftInteger}, {u"Seq", FT::ftInteger}, {u"Name", FT::ftWideString, 10}});
  AddRow(*src, {Variant(7), Variant(8), Variant(u"seven")});
  // A move reads the source's current row, so the source must stand on the one row added.
  src->First();
  for (const bool identity : {true, false}) {
    SCOPED_TRACE(identity ? "identity writing" : "without identity writing");
    TTestDataSet dest;
    dest.SetName(u"Dest");
    dest.GetFieldDefs()->Add(u"ID", FT::ftAutoInc);
    dest.GetFieldDefs()->Add(u"Seq", FT::ftInteger);
    dest.GetFieldDefs()->Add(u"Name", FT::ftWideString, 10);
    dest.GetUpdateOptions()->SetAutoIncFields(u"Seq");
    dest.CreateDataSet();
    for (const char16_t* key : {u"ID", u"Seq"}) {
      TField* f = dest.FieldByName(key);
      TProviderFlags flags = f->GetProviderFlags();
      flags.Include(TProviderFlag::pfInKey);
      f->SetProviderFlags(flags);
    }
    TField* seq = dest.FieldByName(u"Seq");
    // Seq is made read-only and taken out of updates on purpose: the checks after the move then
    // show that preparation lifted both.
    seq->SetReadOnly(true);
    TProviderFlags flags = seq->GetProviderFlags();
    flags.Exclude(TProviderFlag::pfInUpdate);
    seq->SetProviderFlags(flags);

    TQXDataMove dm;
    TQXDataMoveOptions options = dm.GetOptions();
    // The option is on by default, so only the pass without identity writing has to change the
    // set.
    if (!identity) options.Exclude(TQXDataMoveOption::poIdentityInsert);
    dm.SetOptions(options);
    dm.SetSource(src.get());
    dm.SetDestination(&dest);
    // No mappings were given, so they are added by equal names in the destination's order: item 0
    // is ID, item 1 is Seq and item 2 is Name.
    dm.GetMappings()->Prepare();
    const TQXMappings* maps = dm.GetMappings();
    EXPECT_TRUE(maps->GetItems(0)->GetInKey());
    EXPECT_FALSE(maps->GetItems(2)->GetInKey());
    EXPECT_EQ(maps->GetItems(0)->GetIsIdentity(), identity) << "an auto-increment field";
    EXPECT_EQ(maps->GetItems(1)->GetIsIdentity(), identity) << "an auto-increment column";
    if (identity) {
      // Passing true moves only the key mappings: 7 and 8 are written, and "seven" is left out
      // although Name is mapped.
      WriteNewRow(dest, [&] { dm.GetMappings()->Move(true); });
      dest.Last();
      EXPECT_EQ(dest.FieldByName(u"ID")->GetAsInteger(), 7);
      EXPECT_EQ(dest.FieldByName(u"Seq")->GetAsInteger(), 8);
      EXPECT_TRUE(dest.FieldByName(u"Name")->GetIsNull()) << "not a key";
      EXPECT_TRUE(static_cast<TQXAutoIncField*>(dest.FieldByName(u"ID"))->GetIdentityInsert());
      EXPECT_FALSE(seq->GetReadOnly());
      EXPECT_TRUE(seq->GetProviderFlags().Contains(TProviderFlag::pfInUpdate));
    }
    dm.GetMappings()->Unprepare();
  }
}

// What writing into a field of a new row left: the field's text, "null", or "refused" and the error.
template <class F>
std::string WriteOutcome(TTestDataSet& ADest, const String& AField, F AWrite) {
  std::string r;
  try {
    // The field is read inside the callback, while the new row is still the one the fields work
    // on. If the write throws, WriteNewRow ends that mode and rethrows without adding the row, and
    // the error is turned into text below.
    WriteNewRow(ADest, [&] {
      AWrite(ADest.FieldByName(AField));
      TField* f = ADest.FieldByName(AField);
      // Null gets a word of its own so that it differs from an empty string, which comes out as
      // empty text.
      r = f->GetIsNull() ? "null" : StringToUtf8(f->GetAsString());
    });
  } catch (const Exception& e) {
    // The class name and message are part of the result, so two refusals are equal only if they
    // raise the same error.
    r = StringToUtf8(u"refused, " + e.ClassName() + u": " + e.GetMessage());
  }
  return r;
}

// Each value is written twice, once by the mover and once by SetValue with the parsed variant,
// into two fresh datasets of the same shape. The outcomes must agree even when both are errors.
TEST(DataMoveMappings, ATextValueReachesEachFieldKindAsItsVariantWould) {
  // Every kind of destination a value read from text is written into, each typed source value
  // beside the others: the mover's write must leave what the field's variant setter leaves.
  const auto make = [] {
    return MakeDataSet(u"Dest", {{u"S", FT::ftSmallint},  {u"I", FT::ftInteger},   {u"L", FT::ftLargeint},
                                 {u"W", FT::ftWord},      {u"F", FT::ftFloat},     {u"C", FT::ftCurrency},
                                 {u"D", FT::ftDateTime},  {u"DA", FT::ftDate},     {u"V", FT::ftString, 5},
                                 {u"WS", FT::ftWideString, 5}, {u"M", FT::ftMemo}, {u"WM", FT::ftWideMemo},
                                 {u"B", FT::ftBCD},       {u"BO", FT::ftBoolean},  {u"VB", FT::ftVarBytes, 4}});
  };
  struct Case {
    AT Type;
    const char* Text;  // one record
    bool Fails;        // the field refuses the value
  };
  // The last member says whether at least one of the fifteen fields refuses the value, not whether
  // all do. For example, -70000 is below the small integer's -32768 and its six characters exceed
  // the size of 5, while a large integer can hold it.
  const Case values[] = {
      {AT::atLongInt, "7\n", false},
      {AT::atLongInt, "-70000\n", true},  // beyond a small integer, a word and 5 characters
      {AT::atLongInt, "9223372036854775807\n", true},
      {AT::atLongInt, "\n", false},       // empty: null
      {AT::atFloat, "2.5\n", false},
      {AT::atFloat, "-1e300\n", true},
      {AT::atFloat, "\n", false},
      {AT::atString, "\"abc\"\n", true},  // not a number, not a date
      {AT::atString, "\"123456\"\n", true},
      {AT::atString, "\"12\"\n", false},
      {AT::atString, "\"\"\n", false},    // enclosed: an empty string
      {AT::atString, "\n", false},        // bare: null
      {AT::atDateTime, "2024-02-29 10:11:12\n", true},
      {AT::atDateTime, "0000-00-00\n", false},  // none
      {AT::atBlob, "0A0B\n", true},
  };
  // These names must match the definitions in make, since both the mapping text and FieldByName
  // use them.
  const char16_t* fields[] = {u"S", u"I", u"L", u"W", u"F", u"C", u"D", u"DA", u"V", u"WS", u"M", u"WM", u"B", u"BO", u"VB"};
  for (const Case& c : values) {
    bool failed = false;
    for (const char16_t* field : fields) {
      SCOPED_TRACE(std::string(c.Text) + " into " + StringToUtf8(field) + " from type " + std::to_string(Ord(c.Type)));
      auto dest = make();
      auto same = make();
      TQXDataMove dm;
      dm.SetSourceKind(K::skText);
      dm.SetDestination(dest.get());
      AddTextField(dm, u"X", c.Type, 40);
      // The separator and date format must be set before the record is read, or "2024-02-29" would
      // be parsed by whatever format the thread had when the layout was made.
      dm.GetTextDataDef()->GetFormatSettings()->SetDateSeparator(u'-');
      dm.GetTextDataDef()->GetFormatSettings()->SetShortDateFormat(u"yyyy-mm-dd");
      dm.GetMappings()->Add(String(field) + u"=X");
      dm.GetMappings()->Prepare();
      ReadOne(dm, c.Text);
      // The parsed value is taken after the read and while the mappings are prepared, so the
      // comparison write gets the very value the mover is about to move.
      const Variant parsed = dm.GetMappings()->GetItems(0)->GetSourceValue();
      const std::string moved = WriteOutcome(*dest, field, [&](TField*) { dm.GetMappings()->Move(false); });
      const std::string expected = WriteOutcome(*same, field, [&](TField* AField) { AField->SetValue(parsed); });
      EXPECT_EQ(moved, expected);
      // A match of rfind at position 0 is a prefix test; the flag stays set once any field has
      // refused the value.
      failed = failed || moved.rfind("refused", 0) == 0;
      dm.GetMappings()->Unprepare();
    }
    EXPECT_EQ(failed, c.Fails) << c.Text << " is refused by some field";
  }
}

// Setting one end can change the other end, the kinds and the mode. The steps on dm build on each
// other, so moving one changes what the later checks see.
TEST(DataMove, SettersKeepSourceAndDestinationKindsTogether) {
  auto a = MakeDataSet(u"A", {{u"X", FT::ftInteger}});
  auto b = MakeDataSet(u"B", {{u"X", FT::ftInteger}});
  TQXDataMove dm;
  EXPECT_EQ(GetSetProp(&dm, u"Options"), u"[poOptimiseDest, poOptimiseSrc, poAbortOnExc, poIdentityInsert]");
  uint64_t bits = 0;
  for (auto o : dm.GetOptions()) bits |= uint64_t{1} << Ord(o);
  // 83 is 1 + 2 + 16 + 64, so the four default options have the ordinals 0, 1, 4 and 6. This pins
  // the numbering of the options as well as the default set.
  EXPECT_EQ(bits, 83u);

  dm.SetSourceKind(K::skText);
  dm.SetSource(a.get());
  EXPECT_EQ(dm.GetSourceKind(), K::skDataSet) << "a source dataset makes the source a dataset";
  dm.SetDestination(a.get());
  EXPECT_EQ(dm.GetSource(), nullptr) << "one dataset is not both ends";
  dm.SetSource(b.get());
  dm.SetMode(TQXDataMoveMode::dmUpdate);
  dm.SetDestinationKind(K::skText);
  EXPECT_EQ(dm.GetDestination(), nullptr);
  EXPECT_EQ(dm.GetMode(), TQXDataMoveMode::dmAlwaysInsert);
  dm.SetMode(TQXDataMoveMode::dmDelete);
  EXPECT_EQ(dm.GetMode(), TQXDataMoveMode::dmAlwaysInsert) << "text is only ever inserted into";
  // The destination is text at this point, so making the source text turns the destination back
  // into a dataset.
  dm.SetSourceKind(K::skText);
  EXPECT_EQ(dm.GetSource(), nullptr);
  EXPECT_EQ(dm.GetDestinationKind(), K::skDataSet) << "never text to text";

  // A text file name or stream names the side that has no dataset.
  TQXDataMove named;
  named.SetTextFileName(u"in.txt");
  EXPECT_EQ(named.GetSourceKind(), K::skText);
  TQXDataMove exporting;
  exporting.SetSource(a.get());
  TMemoryStream stream;
  exporting.SetTextStream(&stream);
  EXPECT_EQ(exporting.GetDestinationKind(), K::skText);
  EXPECT_EQ(exporting.GetSourceKind(), K::skDataSet);

  for (int sample : {0, -3}) {
    named.SetTextAnalyzeSample(sample);
    EXPECT_EQ(named.GetTextAnalyzeSample(), 1) << "the guesser reads at least one line";
  }

  // Guessing reads the text side: here a stream, two lines of sample.
  TQXDataMove guessing;
  // With a sample of two, the lines "1;x" and "2;xyzxyz" are examined and the header is not
  // counted, so Note gets the size 6. Reading the third data line would make it larger.
  const std::string sample = "Id;Note\n1;x\n2;xyzxyz\n3;much longer than the sample\n";
  TMemoryStream in;
  in.WriteBuffer(sample.data(), sample.size());
  in.SetPosition(0);
  guessing.SetTextStream(&in);
  guessing.SetTextAnalyzeSample(2);
  guessing.GuessTextFormat();
  EXPECT_TRUE(guessing.GetTextDataDef()->GetWithFieldNames());
  // An assertion that stops the test is used because the next check takes item 1, which must
  // exist.
  ASSERT_EQ(guessing.GetTextDataDef()->GetFields()->GetCount(), 2);
  EXPECT_EQ(guessing.GetTextDataDef()->GetFields()->GetItems(1)->GetFieldSize(), 6) << "two lines examined";

  // A dataset freed elsewhere is let go of.
  TQXDataMove linked;
  linked.SetSource(a.get());
  linked.SetDestination(b.get());
  a.reset();
  EXPECT_EQ(linked.GetSource(), nullptr);
  b.reset();
  EXPECT_EQ(linked.GetDestination(), nullptr);
}

// A mover is written as text, read into a new one and written again. The two texts must be equal,
// and the separate checks after that catch a property that is missing from both.
TEST(DataMove, ObjectTextKeepsMappingsFieldsAndSettings) {
  for (const bool custom : {true, false}) {
    SCOPED_TRACE(custom ? "text to a dataset, custom layout" : "a dataset to text");
    TQXDataMove dm;
    // The apostrophe in the file name, like the one used as a delimiter below, makes the writer
    // and reader handle quotes inside a value.
    dm.SetTextFileName(u"it's.txt");  // no source yet: text to a dataset
    if (custom)
      dm.SetMode(TQXDataMoveMode::dmAppendUpdate);
    else
      dm.SetDestinationKind(K::skText);
    dm.SetTextFileEncoding(TQXEncoding::ecUTF8);
    dm.SetTextAnalyze({TQXTextAnalyzeItem::taHeader, TQXTextAnalyzeItem::taFields});
    dm.SetTextAnalyzeSample(3);
    dm.SetOptions({TQXDataMoveOption::poClearDest});
    dm.SetLogFileAction(TQXLogFileAction::laAppend);
    dm.SetCommitCount(0);
    dm.SetStatisticsInterval(-1);
    TQXTextDataDef* def = dm.GetTextDataDef();
    if (custom) {
      def->SetDelimiter(u'\'');
      def->SetSeparator(u'|');
    } else {
      // A preset format brings its own delimiter and separator, so the text need not hold them,
      // yet the mover read back must have the same two.
      def->SetRecordFormat(TQXTextRecordFormat::rfTabDoubleQuote);
    }
    def->SetEndOfLine(TQXTextEndOfLine::elUnix);
    def->SetWithFieldNames(true);
    def->SetStrsEmpty2Null(false);
    // The separator is switched to the other of comma and point, so it differs from the value the
    // layout started with under any regional settings.
    def->GetFormatSettings()->SetDecimalSeparator(def->GetFormatSettings()->GetDecimalSeparator() == u',' ? u'.' : u',');
    def->GetFormatSettings()->SetShortDateFormat(u"yyyy-mm-dd");
    AddTextField(dm, u"Name", AT::atString, 12);
    AddTextField(dm, u"Price", AT::atFloat)->SetPrecision(4);
    dm.GetMappings()->Add(u"Name");
    dm.GetMappings()->Add(u"Price=Price*2");

    const String text = ObjectToText(&dm);
    EXPECT_EQ(text.find(u"TimeAMString"), String::npos) << "format values never set are the reader's own";
    EXPECT_EQ(text.find(u"Delimiter") != String::npos, custom) << "delimiter and separator of a custom layout only";
    TQXDataMove back;
    ReadObjectText(text, &back);
    EXPECT_EQ(ObjectToText(&back), text);
    EXPECT_EQ(back.GetSourceKind(), dm.GetSourceKind());
    EXPECT_EQ(back.GetDestinationKind(), dm.GetDestinationKind());
    EXPECT_EQ(back.GetMode(), dm.GetMode());
    EXPECT_EQ(back.GetTextDataDef()->GetSeparator(), def->GetSeparator());
    EXPECT_EQ(back.GetTextDataDef()->GetDelimiter(), def->GetDelimiter());
    // Which format values were set must survive too, not just the values, because only those set
    // are written.
    EXPECT_EQ(back.GetTextDataDef()->GetFormatSettings()->GetAssignedValues(),
              def->GetFormatSettings()->GetAssignedValues());
    EXPECT_EQ(back.GetTextDataDef()->GetFields()->GetItems(1)->GetPrecision(), 4);
    EXPECT_EQ(Texts(*back.GetMappings()), (std::vector<String>{u"Name", u"Price=Price*2"}));
  }
}

}  // namespace
}  // namespace Quonix::Testing
