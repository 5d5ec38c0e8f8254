/*
 * Tests the text form of objects and its binary counterpart. The usual path is to fill a fixture
 * object, write it with ObjectToText, read it into a fresh one with ReadObjectText and compare
 * both the values and a second writing. Other tests feed hand-written text to the reader and check
 * the values, or the message and line number of the error. The last ones convert text to binary
 * and back without any object. Expected strings depend on the fixture's property order and
 * defaults, so a change there shows up here.
 */
#include "RtlObjText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "RtlObjTextFixture.h"
#include "RtlStream.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// The cast holds only for collections whose item class is TTextItem, as all those in the fixture
// are. A negative size makes SetSize throw after the item has been added.
TTextItem* AddItem(TCollection* coll, int size, const String& name = String()) {
  auto* item = static_cast<TTextItem*>(coll->Add());
  item->SetSize(size);
  item->SetName(name);
  return item;
}

// A chain of `levels` items, each the only child of the one before, under root's Items.
void AddChain(TTextRoot& root, int levels) {
  TCollection* coll = root.GetItems();
  // Each round steps into the children of the item just added, so the sizes run from 0 at the top
  // to levels - 1 at the bottom.
  for (int i = 0; i < levels; ++i) coll = AddItem(coll, i)->GetChildren();
}

// The message of the EReadError that reading `text` into `root` raises; "" when it reads.
String ReadError(const String& text, TTextRoot& root) {
  // Only EReadError is caught; any other exception leaves the function and fails the test.
  // Whatever was assigned before the error stays in root, so callers can check how far the reader
  // got.
  try {
    ReadObjectText(text, &root);
  } catch (const EReadError& e) {
    return e.GetMessage();
  }
  return String();
}

bool Contains(const String& s, const String& part) { return s.find(part) != String::npos; }

TEST(ObjectText, WritesStoredValuesThatDifferFromTheirDefaults) {
  TTextRoot root;
  // A fresh root equals its defaults, so only the collections, which have none, appear.
  EXPECT_EQ(ObjectToText(&root), u"object TTextRoot\r\n  Items = <>\r\n  Rules = <>\r\nend\r\n");

  root.SetCount(3);
  root.SetSpeed(TTextSpeed::spTurbo);
  root.SetFlags({TTextFlag::tfB, TTextFlag::tfD});
  root.SetCaption(u"It's\r\n");
  root.SetSecret(5);
  root.GetSub()->SetEnabled(false);
  // The inner call returns the parent, an item of size 4 without a name; the child has size 0 and
  // a name. Each thus leaves out what equals its default, as the expected text shows.
  AddItem(AddItem(root.GetItems(), 4)->GetChildren(), 0, u"c");
  EXPECT_FALSE(Contains(ObjectToText(&root), u"Secret")) << "stored only while Active";

  // Secret has been 5 since above; switching Active on is all it takes to make its line appear.
  root.SetActive(true);
  EXPECT_EQ(ObjectToText(&root),
            u"object TTextRoot\r\n"
            u"  Count = 3\r\n"
            u"  Active = True\r\n"
            u"  Speed = spTurbo\r\n"
            u"  Flags = [tfB, tfD]\r\n"
            u"  Caption = 'It''s'#13#10\r\n"
            u"  Secret = 5\r\n"
            u"  Sub.Enabled = False\r\n"
            u"  Items = <\r\n"
            u"    item\r\n"
            u"      Size = 4\r\n"
            u"      Children = <\r\n"
            u"        item\r\n"
            u"          Name = 'c'\r\n"
            u"          Children = <>\r\n"
            u"        end>\r\n"
            u"    end>\r\n"
            u"  Rules = <>\r\n"
            u"end\r\n");
}

// Each caption, number and character is one the text form could easily spoil: quotes, control
// characters, text that looks like an escape, a lone blank, the limits of the integer types,
// infinities and the smallest double.
TEST(ObjectText, RoundTripKeepsEveryKind) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    String Caption;
    double Ratio;
    uint32_t Mask;
    int64_t Big;
    char16_t Mark;
  };
  // -1.706777165336792e-07 reads back to another double when parsed as long double first.
  const Case cases[] = {
      {u"It's", 0.1, UINT32_MAX, INT64_MIN, u'\''},
      {u"\r\n\t\x7f\x01", 1e300, 1, INT64_MAX, 0},
      {u"\u00e4\u00df\u20ac\U0001F600 x", -0.5, 0x80000000u, -1, u'\u00e4'},
      {u"''#13'", 5e-324, 123, 1, u'\t'},
      {u" ", -1.706777165336792e-07, 2, -2, u' '},
      {u"\u00a0", inf, 3, 3, 0xFFFF},
      {u"+", -inf, 4, 4, u'#'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Caption));
    TTextRoot a;
    a.SetCaption(c.Caption);
    a.SetRatio(c.Ratio);
    a.SetMask(c.Mask);
    a.SetBig(c.Big);
    a.SetMark(c.Mark);
    a.SetCount(-5);
    a.SetActive(true);
    // Secret is only written while Active is true, so the line before is needed for this value to
    // arrive.
    a.SetSecret(-1);
    a.SetSpeed(TTextSpeed::spSlow);
    // The empty set differs from the default [tfA], so it must be written as "[]"; leaving it out
    // would bring tfA back.
    a.SetFlags({});
    // 0.1f and 0.1L are different numbers, each the nearest to 0.1 in its own type, so a detour
    // through double in either direction could show.
    a.SetScale(0.1f);
    a.SetPrecise(0.1L);
    a.GetSub()->SetNote(u"");
    AddItem(a.GetItems(), 2, u"first");
    AddItem(AddItem(a.GetItems(), 0)->GetChildren(), 1, u"child");
    AddItem(a.GetRules(), 9);
    const String text = ObjectToText(&a);

    // A second object with default values: a property missing from the text would show up as its
    // default.
    TTextRoot b;
    ReadObjectText(text, &b);
    EXPECT_EQ(b.GetCaption(), c.Caption);
    EXPECT_EQ(b.GetRatio(), c.Ratio);
    EXPECT_EQ(b.GetMask(), c.Mask);
    EXPECT_EQ(b.GetBig(), c.Big);
    EXPECT_EQ(b.GetMark(), c.Mark);
    EXPECT_EQ(b.GetCount(), -5);
    EXPECT_EQ(b.GetSecret(), -1);
    EXPECT_EQ(b.GetSpeed(), TTextSpeed::spSlow);
    EXPECT_TRUE(b.GetFlags().Empty());
    EXPECT_EQ(b.GetScale(), 0.1f);
    EXPECT_EQ(b.GetPrecise(), 0.1L);
    EXPECT_EQ(b.GetSub()->GetNote(), u"");
    ASSERT_EQ(b.GetItems()->GetCount(), 2);
    EXPECT_EQ(static_cast<TTextItem*>(b.GetItems()->GetItems(1))->GetChildren()->GetCount(), 1);
    EXPECT_EQ(b.GetRules()->GetCount(), 1);
    // Writing again also covers what is not compared one by one, such as the names and sizes of
    // the items.
    EXPECT_EQ(ObjectToText(&b), text);
  }
}

// Each line is read into a fresh root and then looked for in the writer's own spelling. Names and
// words are accepted in any case and come back as declared; a set comes back in declaration order
// without duplicates.
TEST(ObjectText, ReadsEveryValueForm) {
  struct Case {
    String Line;
    String Written;  // the line ObjectToText then writes
  };
  // A $ starts a hexadecimal number, so $10 is 16 and #$42 is the character B. Quoted parts and #
  // codes that touch, or are joined by +, form one string. 55357 and 56832 are the two halves of
  // one surrogate pair and stay separate codes.
  const Case cases[] = {
      {u"Count = $10", u"Count = 16"},
      {u"Count = +12", u"Count = 12"},
      {u"count = -$7FFFFFFF", u"Count = -2147483647"},
      {u"Big = -9223372036854775808", u"Big = -9223372036854775808"},
      {u"Mask = $FFFFFFFF", u"Mask = 4294967295"},
      {u"active = TRUE", u"Active = True"},
      {u"Speed = SPTURBO", u"Speed = spTurbo"},
      {u"Flags = []", u"Flags = []"},
      {u"Flags = [tfD,tfB, tfD]", u"Flags = [tfB, tfD]"},
      {u"Ratio = 1E3", u"Ratio = 1000"},
      {u"Ratio = -2.5e-3", u"Ratio = -0.0025"},
      {u"Scale = 0.1", u"Scale = 0.1"},
      {u"Caption = 'a' + #$42'c'#10 + ''", u"Caption = 'aBc'#10"},
      {u"Caption = ''''", u"Caption = ''''"},
      {u"Caption = #55357#56832", u"Caption = #55357#56832"},
      {u"Sub.Note = ''", u"Sub.Note = ''"},
      {u"SUB.enabled = false", u"Sub.Enabled = False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Line));
    TTextRoot root;
    ReadObjectText(u"object TTextRoot\r\n  " + c.Line + u"\r\nend\r\n", &root);
    // The line break and two blanks in front and the break behind tie the match to a whole line at
    // the top level, not to part of a longer or nested one.
    EXPECT_TRUE(Contains(ObjectToText(&root), u"\r\n  " + c.Written + u"\r\n")) << StringToUtf8(ObjectToText(&root));
  }
}

// The text also has bare line feeds, items written on one line and no break after the last "end",
// all of which the reader must accept.
TEST(ObjectText, LaterAssignmentWins) {
  TTextRoot root;
  ReadObjectText(
      u"object TTextRoot\n"
      u"  Count = 1\n"
      u"  Sub.Note = 'a'\n"
      u"  Items = <item Size = 1 end item Size = 2 end>\n"
      u"  Rules = <item end>\n"
      u"  Count = 2\n"
      u"  Sub.Note = 'b'\n"
      u"  Items = <item Size = 3 end>\n"
      u"  Rules = <>\n"
      u"end",
      &root);
  EXPECT_EQ(root.GetCount(), 2);
  EXPECT_EQ(root.GetSub()->GetNote(), u"b");
  ASSERT_EQ(root.GetItems()->GetCount(), 1);
  // The second list replaced the first instead of being added to it.
  EXPECT_EQ(static_cast<TTextItem*>(root.GetItems()->GetItems(0))->GetSize(), 3);
  EXPECT_EQ(root.GetRules()->GetCount(), 0);
  // The setter runs once for each assignment in the text, an empty list included.
  EXPECT_EQ(root.RulesSet(), 2);
}

// Rules' setter takes any collection, so a bad list never reaches it; Items are replaced in
// place, so the items read before the error stay.
TEST(ObjectText, CollectionsGoThroughTheSetterOrAreReplacedInPlace) {
  TTextRoot root;
  AddItem(root.GetRules(), 1);
  AddItem(root.GetItems(), 1);
  // The first item is valid and the second fails at its size, so the error comes when the list is
  // half read.
  const String bad = u" = <item Size = 2 end item Size = x end>\nend";
  EXPECT_FALSE(ReadError(u"object TTextRoot\n Rules" + bad, root).empty());
  EXPECT_FALSE(ReadError(u"object TTextRoot\n Items" + bad, root).empty());
  EXPECT_EQ(root.RulesSet(), 0);
  ASSERT_EQ(root.GetRules()->GetCount(), 1);
  EXPECT_EQ(static_cast<TTextItem*>(root.GetRules()->GetItems(0))->GetSize(), 1);
  // The old item of size 1 is gone. What remains is the new item of size 2 and the second one,
  // which had been added before its property failed.
  ASSERT_EQ(root.GetItems()->GetCount(), 2);
  EXPECT_EQ(static_cast<TTextItem*>(root.GetItems()->GetItems(0))->GetSize(), 2);

  // The same root still reads a good list after the errors, and the setter runs once for the
  // complete list.
  ReadObjectText(u"object TTextRoot Rules = <item Size = 2 end item Size = 3 end> end", &root);
  EXPECT_EQ(root.RulesSet(), 1);
  ASSERT_EQ(root.GetRules()->GetCount(), 2);
  EXPECT_EQ(static_cast<TTextItem*>(root.GetRules()->GetItems(1))->GetSize(), 3);
}

// A string list is written line by line and read back whole: quotes, control and non-ASCII
// characters and empty lines; an empty list writes nothing; a new list replaces the old lines.
TEST(ObjectText, StringListsRoundTripLineByLine) {
  TTextRoot root;
  const String lines[] = {u"plain", u"it's", String(), u"tab\there \u00e9\u4e2d", u"last"};
  for (const String& l : lines) root.GetLines()->Add(l);
  const String text = ObjectToText(&root);
  EXPECT_TRUE(Contains(text, u"  Lines.Strings = (\r\n    'plain'\r\n    'it''s'\r\n    ''\r\n")) << Utf8Encode(text);
  EXPECT_TRUE(Contains(text, u"    'last')\r\n")) << Utf8Encode(text);
  TTextRoot copy;
  // If the reader added lines instead of replacing them, this one would make the count six.
  copy.GetLines()->Add(u"old");
  ReadObjectText(text, &copy);
  ASSERT_EQ(copy.GetLines()->GetCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(copy.GetLines()->Get(i), lines[i]) << i;
  EXPECT_EQ(ObjectToText(&copy), text);

  TTextRoot empty;
  EXPECT_FALSE(Contains(ObjectToText(&empty), u"Lines"));
  // The + joins 'a' and 'b' into one line, while 'c', which follows without one, starts the next:
  // two lines in all.
  ReadObjectText(u"object TTextRoot Lines.Strings = ('a' + 'b' 'c') end", &copy);
  ASSERT_EQ(copy.GetLines()->GetCount(), 2);
  EXPECT_EQ(copy.GetLines()->Get(0), u"ab");
}

// Writer and reader stop at the same depth: what one writes, the other reads.
TEST(ObjectText, NestingLimitIsTheSameForWriterAndReader) {
  // Sixteen nested items are the most that can be written and read; the seventeenth makes the
  // writer raise. The reader's side of the limit is checked with the malformed texts below.
  TTextRoot deepest;
  AddChain(deepest, 16);
  TTextRoot copy;
  ReadObjectText(ObjectToText(&deepest), &copy);
  EXPECT_EQ(ObjectToText(&copy), ObjectToText(&deepest));

  TTextRoot tooDeep;
  AddChain(tooDeep, 17);
  EXPECT_THROW(ObjectToText(&tooDeep), EWriteError);
}

TEST(ObjectText, MalformedTextRaisesNamingPropertyAndLineAndKeepsEarlierValues) {
  const auto body = [](const String& rest) { return u"object TTextRoot\n  Count = 3\n" + rest; };
  String deep = u"  Items = <item";
  // Together with the first this opens 18 items, past the limit. None needs an "end", because the
  // reader gives up on the depth before it misses one.
  for (int i = 0; i < 17; ++i) deep += u" Children = <item";
  struct Case {
    String Text;
    String Part;    // expected in the message
    int Line;       // the message ends "on line <Line>"
    int Count = 3;  // Count afterwards
  };
  const Case cases[] = {
      {body(u"  Nope = 1\nend"), u"Error reading Nope: Property Nope does not exist", 3},
      {body(u"  Sub.Nope = 1\nend"), u"Error reading Sub.Nope:", 3},
      {body(u"  Count.X = 1\nend"), u"Error reading Count: Property Count does not hold an object", 3},
      {body(u"  Count = 'x'\nend"), u"Error reading Count: Invalid property value", 3},
      {body(u"  Caption = 5\nend"), u"Error reading Caption: Invalid property value", 3},
      {body(u"  Count = 1.5\nend"), u"Error reading Count: Invalid property value", 3},
      {body(u"  Count = 2147483648\nend"), u"Error reading Count: Property value out of range", 3},
      {body(u"  Mask = -1\nend"), u"Error reading Mask: Property value out of range", 3},
      {body(u"  Big = 9223372036854775808\nend"), u"Error reading Big: Property value out of range", 3},
      {body(u"  Ratio = 1e400\nend"), u"Error reading Ratio: Property value out of range", 3},
      {body(u"  Scale = 1e39\nend"), u"Error reading Scale: Property value out of range", 3},
      {body(u"  Ratio = abc\nend"), u"Error reading Ratio: Invalid property value", 3},
      {body(u"  Speed = spWarp\nend"), u"Error reading Speed: Invalid property value", 3},
      {body(u"  Active = yes\nend"), u"Error reading Active: Invalid property value", 3},
      {body(u"  Flags = [tfA, tfZ]\nend"), u"Error reading Flags: Invalid property value", 3},
      {body(u"  Flags = [tfA tfB]\nend"), u"Error reading Flags: ',' expected", 3},
      {body(u"  Caption = 'abc\nend"), u"Error reading Caption: Invalid string constant", 3},
      {body(u"  Caption = #70000\nend"), u"Error reading Caption: Invalid string constant", 3},
      {body(u"  Caption = 'a' +\nend"), u"Error reading Caption: Invalid property value", 4},
      {body(u"  Count 4\nend"), u"Error reading Count: '=' expected", 3},
      {body(u"  Mark = 'ab'\nend"), u"Error reading Mark: Invalid property value", 3},
      {body(u"  Mark = ''\nend"), u"Error reading Mark: Invalid property value", 3},
      {body(u"  Mark = 59\nend"), u"Error reading Mark: Invalid property value", 3},
      {body(u"  Items = 5\nend"), u"Error reading Items: Invalid property value", 3},
      {body(u"  Lines.Strings = ('a' 5)\nend"), u"Error reading Lines.Strings: Invalid property value", 3},
      {body(u"  Lines.Strings = 'a'\nend"), u"Error reading Lines.Strings: Invalid property value", 3},
      {body(u"  Lines.Strings = ('a'\nend"), u"Error reading Lines.Strings: Invalid property value", 4},
      {body(u"  Lines.Text = 'a'\nend"), u"Error reading Lines: 'Strings' expected", 3},
      {body(u"  Items = < thing >\nend"), u"Error reading Items: 'item' expected", 3},
      {body(u"  Items = <\n    item\n      Size = x\n    end>\nend"), u"Error reading Items[0].Size: Invalid", 5},
      {body(u"  Items = <\n    item\n    end\n    item\n      Size = -1\n    end>\nend"),
       u"Error reading Items[1].Size: Size must not be negative", 7},
      {body(deep), u"Objects nested too deeply", 3},
      {body(u"  object TTextSub\n  end\nend"), u"Child objects are not supported", 3},
      // The value before text the reader cannot take is assigned.
      {body(u"  Count = 4 @\nend"), u"Invalid character $0040", 3, 4},
      {body(u""), u"'end' expected", 3},
      {body(u"end\n  Count = 9"), u"Text after the end of the object", 4},
      {u"object TOther\n  Count = 3\nend", u"Object text of class TOther cannot be read into a TTextRoot", 1, 7},
      {u"thing TTextRoot\nend", u"'object' expected", 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Text));
    TTextRoot root;
    const String msg = ReadError(c.Text, root);
    EXPECT_TRUE(Contains(msg, c.Part)) << StringToUtf8(msg);
    EXPECT_TRUE(msg.ends_with(u" on line " + IntToStr(c.Line))) << StringToUtf8(msg);
    EXPECT_EQ(root.GetCount(), c.Count);
  }
}

// ---------------------------------------------------------------------------------------------
// A set over more values than one machine word holds

QX_ENUM(TWideValue, wv00, wv01, wv02, wv03, wv04, wv05, wv06, wv07, wv08, wv09, wv10, wv11, wv12, wv13, wv14, wv15, wv16, wv17, wv18, wv19, wv20, wv21, wv22, wv23, wv24, wv25, wv26, wv27, wv28, wv29, wv30, wv31, wv32, wv33, wv34, wv35, wv36, wv37, wv38, wv39, wv40, wv41, wv42, wv43, wv44, wv45, wv46, wv47, wv48, wv49, wv50, wv51, wv52, wv53, wv54, wv55, wv56, wv57, wv58, wv59, wv60, wv61, wv62, wv63, wv64, wv65, wv66, wv67, wv68, wv69)
using TWideValues = TQXSet<TWideValue>;

// Seventy values need more than one 64-bit word, and the default, wv66, lies beyond the first, so
// code that keeps only 64 bits would lose it. The initial value of FMembers and the Default() in
// the table must stay equal.
class TWideRoot : public TPersistent {
  QX_CLASS(TWideRoot, TPersistent)
  QX_PUBLISHED()
 public:
  TWideValues GetMembers() const { return FMembers; }
  void SetMembers(TWideValues value) { FMembers = value; }

 private:
  TWideValues FMembers{TWideValue::wv66};
};

const TPropTable& TWideRoot::StaticPropTable() {
  using T = TWideRoot;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t).Prop(u"Members", &T::GetMembers, &T::SetMembers).Default(TWideValues{TWideValue::wv66});
    return t;
  }();
  return table;
}

// Every member survives the property table, the default and the object text, the ones past the
// 64th included.
TEST(ObjectText, SetsOverMoreThanSixtyFourValuesKeepEveryMember) {
  // The first set takes the lowest and highest value and the two on either side of the 64-bit
  // border. The last is the default, which must not be written.
  const char16_t* texts[] = {u"[wv00, wv63, wv64, wv69]", u"[wv65]", u"[]", u"[wv66]"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Utf8Encode(text));
    TWideRoot a;
    SetSetProp(&a, u"Members", text);
    EXPECT_EQ(GetSetProp(&a, u"Members"), text);
    const bool isDefault = String(text) == u"[wv66]";
    EXPECT_EQ(IsDefaultPropValue(&a, *GetPropInfo(&a, u"Members")), isDefault);
    const String written = ObjectToText(&a);
    EXPECT_EQ(Contains(written, u"Members"), !isDefault) << Utf8Encode(written);
    TWideRoot b;
    // Clears the default, so the member wv66 cannot be there unless the text brought it.
    b.SetMembers({});
    ReadObjectText(written, &b);
    // For the default set the text has no Members line, so b keeps the empty set given to it
    // above; reading does not reset absent properties to their defaults.
    EXPECT_EQ(b.GetMembers(), isDefault ? TWideValues{} : a.GetMembers());
  }
}

// A root that stores data beyond its published properties: a tally, a note and a kept list of
// items, written only when there is something to write, and a legacy flag older texts hold.
class TDefiningRoot : public TTextRoot {
  QX_CLASS(TDefiningRoot, TTextRoot)
 public:
  int64_t Tally = 0;
  String Note;
  bool Legacy = false;
  TOwnedCollection Kept{this, TTextItem::StaticClass()};
  // One declaration serves both directions: the reader runs the first function when it meets the
  // name, the writer runs the second if the last argument is true. The functions capture this, so
  // they must not outlive the object. The inherited call comes first to keep what the base class
  // declares.
  void DefineProperties(TFiler& AFiler) override {
    TTextRoot::DefineProperties(AFiler);
    AFiler.DefineProperty(
        u"Tally", [this](TReader& R) { Tally = R.ReadInteger(); }, [this](TWriter& W) { W.WriteInteger(Tally); },
        Tally != 0);
    AFiler.DefineProperty(
        u"Note", [this](TReader& R) { Note = R.ReadString(); }, [this](TWriter& W) { W.WriteString(Note); },
        !Note.empty());
    AFiler.DefineProperty(
        u"Kept", [this](TReader& R) { R.ReadCollection(&Kept); }, [this](TWriter& W) { W.WriteCollection(&Kept); },
        Kept.GetCount() > 0);
    // Without a write function the property is never written, even though the last argument is
    // true; texts that contain it can still be read.
    AFiler.DefineProperty(u"Legacy", [this](TReader& R) { Legacy = R.ReadBoolean(); }, nullptr, true);
    // Declares that there is data, so this checks that the text writer passes over binary
    // properties: calling the function would fail the test.
    AFiler.DefineBinaryProperty(u"Blob", nullptr, [](TStream*) { FAIL() << "binary data has no text form"; }, true);
  }
};

TEST(ObjectText, DeclaredPropertiesFollowThePublishedOnesBothWays) {
  TDefiningRoot a;
  a.SetCount(3);
  // Needs more than 32 bits, so a narrowing on the way out or back in would change it.
  a.Tally = -9000000000;
  a.Note = u"it's";
  AddItem(&a.Kept, 7, u"k");
  const String text = ObjectToText(&a);
  // The match runs across line breaks on purpose: it fixes the order of the declared properties
  // and that they directly follow Rules, the last published line here.
  EXPECT_TRUE(Contains(text, u"  Rules = <>\r\n  Tally = -9000000000\r\n  Note = 'it''s'\r\n  Kept = <\r\n"))
      << StringToUtf8(text);
  EXPECT_FALSE(Contains(text, u"Legacy")) << "read only: never written";

  TDefiningRoot b;
  ReadObjectText(text + String(), &b);
  EXPECT_EQ(b.Tally, a.Tally);
  EXPECT_EQ(b.Note, a.Note);
  ASSERT_EQ(b.Kept.GetCount(), 1);
  EXPECT_EQ(static_cast<TTextItem*>(b.Kept.GetItems(0))->GetSize(), 7);

  // A legacy name reads; a bad value is reported with its name; nothing to write, nothing written.
  TDefiningRoot c;
  EXPECT_EQ(ReadError(u"object TDefiningRoot\r\n  Legacy = True\r\nend", c), u"");
  EXPECT_TRUE(c.Legacy);
  EXPECT_TRUE(Contains(ReadError(u"object TDefiningRoot\r\n  Tally = 'x'\r\nend", c), u"Tally"));
  const TDefiningRoot empty;
  EXPECT_EQ(ObjectToText(&empty), u"object TDefiningRoot\r\n  Items = <>\r\n  Rules = <>\r\nend\r\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The binary form

namespace {

// Converts text to binary and back without creating the objects it names, so the classes in it
// need not exist. ABytes, if given, receives a copy of the binary form.
String BinaryRoundTrip(const String& AText, std::string* ABytes = nullptr) {
  TMemoryStream bin;
  ObjectTextToBinary(AText, &bin);
  if (ABytes) ABytes->assign(static_cast<const char*>(bin.GetMemory()), static_cast<size_t>(bin.GetSize()));
  // Writing leaves the position at the end, where the converter would find nothing to read.
  bin.SetPosition(0);
  return ObjectBinaryToText(&bin);
}

}  // namespace

// Every value form goes to the binary form and comes back as the same text (the writer's own
// layout): integers of every width and sign, floats, short, long and non-ASCII strings, names,
// references, nil, sets, lists, collections, binary data and child objects.
TEST(ObjectText, BinaryFormKeepsEveryValueForm) {
  // At 300 characters the string is too long for a length stored in a single byte.
  const String longText(300, u'x');
  const String text =
      u"object Form1: TForm\r\n"
      u"  Small = -5\r\n  Mid = 300\r\n  Wide = -70000\r\n  Huge = 9223372036854775807\r\n  Least = -9223372036854775808\r\n"
      u"  Ratio = 0.1\r\n  Big = 1e+300\r\n"
      u"  Caption = 'It''s'#13#10'done'\r\n  Long = '" + longText + u"'\r\n  Greek = '" + String(u"\u03b1\u03b2") + u"'\r\n"
      u"  Empty = ''\r\n  Kind = kFast\r\n  Link = Other.Conn\r\n  None = nil\r\n  On = True\r\n  Off = False\r\n"
      u"  Flags = [fA, fB]\r\n  NoFlags = []\r\n"
      u"  Lines.Strings = (\r\n    'a'\r\n    'b')\r\n"
      u"  Items = <\r\n    item\r\n      Size = 4\r\n      Sub.Name = 'n'\r\n    end\r\n    item\r\n    end>\r\n"
      u"  NoItems = <>\r\n  Data = {00FF10}\r\n"
      u"  object Conn: TQXConnection\r\n    Params.Strings = (\r\n      'DriverID=SQLite')\r\n  end\r\n"
      u"  inherited Base: TBase\r\n  end\r\n"
      u"end\r\n";
  // The text converter writes "Greek" from the quoted characters as #nnn; compare its own form.
  String expected = text;
  // Four characters are replaced: the two letters and the quotes around them. Their code points,
  // U+03B1 and U+03B2, are 945 and 946.
  expected.replace(expected.find(u"'" + String(u"\u03b1\u03b2") + u"'"), 4, u"#945#946");
  EXPECT_EQ(StringToUtf8(BinaryRoundTrip(text)), StringToUtf8(expected));
}

// A stream that is not a binary form, or one cut short anywhere, raises EReadError, never
// reading past its end; malformed text does not convert.
TEST(ObjectText, BinaryFormRefusesDamage) {
  std::string bytes;
  BinaryRoundTrip(u"object F: TForm\r\n  N = 70000\r\n  S = 'abc'\r\n  Set = [a]\r\n  L = (\r\n    1)\r\n"
                  u"  C = <\r\n    item\r\n      X = 1\r\n    end>\r\n  D = {0102}\r\n  object K: TK\r\n  end\r\nend\r\n",
                  &bytes);
  // Stops one short of the full size, since the complete stream is valid. Every shorter one, the
  // empty stream included, must raise.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    TMemoryStream in;
    in.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    in.SetPosition(0);
    EXPECT_THROW(ObjectBinaryToText(&in), EReadError);
  }
  // The first stream has four bytes that do not begin a binary form; the second starts like a real
  // one and then goes on with bytes that do not belong there.
  for (std::string bad : {std::string("TPF1"), bytes.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4)}) {
    TMemoryStream in;
    in.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    in.SetPosition(0);
    EXPECT_THROW(ObjectBinaryToText(&in), EReadError);
  }
  // In order: a property without a value, binary data with an odd number of hex digits, a wrong
  // opening word, and an object without its "end".
  for (const char16_t* text : {u"object F: TForm\r\n  N = \r\nend", u"object F: TForm\r\n  D = {123}\r\nend",
                               u"thing F\r\nend", u"object F: TForm\r\n  X = 1\r\n"}) {
    SCOPED_TRACE(StringToUtf8(text));
    TMemoryStream out;
    EXPECT_THROW(ObjectTextToBinary(text, &out), EReadError);
  }
}
