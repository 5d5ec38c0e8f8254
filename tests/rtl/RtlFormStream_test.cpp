// The form stream codec over streams built byte by byte: every tag to its text and back to the
// same bytes, object flags, positions, children and collections, and untrusted input refused
// with the offset or line of the fault.
#include "RtlFormStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RtlExcept.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Each int is cast to one char, so 0xFB becomes a single byte, and zeros are kept where a plain
// string literal would end at the first of them.
std::string B(std::initializer_list<int> ABytes) {
  std::string r;
  for (int b : ABytes) r += static_cast<char>(b);
  return r;
}

// Puts the length in one byte before the text, which holds for up to 255 bytes; past that the
// count would wrap. An empty string gives a lone zero byte, the same byte that ends a property
// list.
std::string Short(const std::string& s) { return static_cast<char>(s.size()) + s; }

// A root "object Form1: TForm1" holding one property.
std::string FormWith(const std::string& AProperty) {
  // The class name comes before the object name, the reverse of the text form. Of the two closing
  // zeros the first ends the properties and the second the children.
  return "TPF0" + Short("TForm1") + Short("Form1") + AProperty + B({0, 0});
}

std::string TextWith(const std::string& ALine) { return "object Form1: TForm1\r\n  " + ALine + "\r\nend\r\n"; }

// Turns the outcome of a step into text to compare. A step that passes gives "no error", so a
// missing refusal shows as a plain mismatch; an exception other than EReadError goes through and
// fails the test.
std::string Message(const std::function<void()>& AStep) {
  try {
    AStep();
  } catch (const EReadError& e) {
    return e.what();
  }
  return "no error";
}

struct TTagCase {
  std::string Bytes;  // name, tag, data
  std::string Line;
};

TEST(RtlFormStream, EveryTagReadsToItsTextAndBackToTheSameBytes) {
  // Numbers are stored low byte first: 0x2C, 0x01 is 0x012C, or 300. Currency is a 64-bit integer
  // counting ten-thousandths, so 0x3039, or 12345, reads as 1.2345c. Plain text stands for the
  // commonest tag of its kind, and the suffixes s, d, t, c, l, u and w mark the others.
  const TTagCase cases[] = {
      {Short("A") + B({2, 0xFB}), "A = -5"},
      {Short("A") + B({3, 0x2C, 0x01}), "A = 300"},
      {Short("A") + B({4, 0x70, 0x11, 0x01, 0x00}), "A = 70000"},
      {Short("A") + B({19, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0}), "A = 5000000000"},
      {Short("A") + B({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}), "A = 1.5"},
      {Short("A") + B({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), "A = 1.0"},
      {Short("A") + B({15, 0, 0, 0xC0, 0x3F}), "A = 1.5s"},
      {Short("A") + B({21, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "A = 1.5d"},
      {Short("A") + B({17, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF}), "A = -1.5t"},
      {Short("A") + B({16, 0x39, 0x30, 0, 0, 0, 0, 0, 0}), "A = 1.2345c"},
      {Short("A") + B({16, 0xF0, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "A = -1.0c"},
      {Short("A") + B({16, 0, 0, 0, 0, 0, 0, 0, 0x80}), "A = -922337203685477.5808c"},
      {Short("Caption") + B({6}) + Short("It's\r\n\xE9t\xE9"), "Caption = 'It''s'#13#10'\xE9t\xE9'"},
      {Short("A") + B({6, 0}), "A = ''"},
      {Short("A") + B({12, 2, 0, 0, 0}) + "ab", "A = 'ab'l"},
      {Short("A") + B({20, 3, 0, 0, 0}) + "\xC3\xA9!", "A = '\xC3\xA9!'u"},
      {Short("A") + B({18, 3, 0, 0, 0, 'h', 0, 0xE9, 0, 0x2C, 0x01}), "A = 'h'#233#300w"},
      {Short("A") + B({18, 0, 0, 0, 0}), "A = ''w"},
      {Short("Align") + B({7}) + Short("alClient"), "Align = alClient"},
      {Short("Font.Name") + B({7}) + Short("Form1.Font"), "Font.Name = Form1.Font"},
      {Short("A") + B({8}), "A = False"},
      {Short("A") + B({9}), "A = True"},
      {Short("A") + B({13}), "A = nil"},
      {Short("A") + B({0}), "A = Null"},
      {Short("A") + B({11}) + Short("akLeft") + Short("akTop") + B({0}), "A = [akLeft, akTop]"},
      {Short("A") + B({11, 0}), "A = []"},
      {Short("A") + B({10, 3, 0, 0, 0, 0x0A, 0xB1, 0xFF}), "A = {\r\n    0AB1FF}"},
      {Short("A") + B({1, 2, 1, 6}) + Short("x") + B({1, 0, 0}), "A = (\r\n    1\r\n    'x'\r\n    ())"},
      {Short("A") + B({1, 0}), "A = ()"},
      {Short("A") + B({14, 0}), "A = <>"},
  };
  for (const TTagCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string form = FormWith(c.Bytes);
    const std::string text = FormBinaryToText(form);
    EXPECT_EQ(text, TextWith(c.Line));
    // The way back is the stricter half, since the text alone must select the tag. An integer
    // without a suffix has to take the narrowest one that holds it, and 'ab'l must return to tag
    // 12 although two bytes would fit the short string of tag 6.
    EXPECT_EQ(FormTextToBinary(text), form);
  }
}

TEST(RtlFormStream, ObjectFlagsPositionsChildrenAndCollections) {
  // In the prefix byte, bit 1 means inherited, bit 2 that a position follows, and bit 4 inline;
  // 0xF3 is therefore inherited with a position. The position is itself a tagged integer: 2, 3 is
  // 3, and 3, 0x2C, 0x01 is 300. In the collection a 1 opens an item and a 0 closes it; one more 0
  // closes the collection, and the next one the properties of the root.
  const std::string form =
      "TPF0" + Short("TForm1") + Short("Form1") +  //
      Short("Items") + B({14, 1}) + Short("W") + B({2, 1, 0}) + B({1}) + Short("W") + B({2, 2}) +
      Short("T") + B({6}) + Short("x") + B({0, 0}) + B({0}) +                                   // properties end
      B({0xF1}) + Short("TFrame1") + Short("Frame1") + B({0, 0}) +                                 // inherited
      B({0xF2, 2, 3}) + Short("TPanel") + Short("Panel1") + B({0}) +                             // position 3
      /**/ B({0xF4}) + Short("TEdit") + B({0}) + B({0}) + B({0}) +                               // inline, no name
      B({0}) +                                                                                   // Panel1 ends
      B({0xF3, 3, 0x2C, 0x01}) + Short("TLabel") + Short("L") + B({0, 0}) + B({0});
  const std::string text =
      "object Form1: TForm1\r\n"
      "  Items = <\r\n"
      "    item\r\n"
      "      W = 1\r\n"
      "    end\r\n"
      "    item\r\n"
      "      W = 2\r\n"
      "      T = 'x'\r\n"
      "    end>\r\n"
      "  inherited Frame1: TFrame1\r\n"
      "  end\r\n"
      "  object Panel1: TPanel [3]\r\n"
      "    inline TEdit\r\n"
      "    end\r\n"
      "  end\r\n"
      "  inherited L: TLabel [300]\r\n"
      "  end\r\n"
      "end\r\n";
  EXPECT_EQ(FormBinaryToText(form), text);
  EXPECT_EQ(FormTextToBinary(text), form);
  const TFormObject root = ReadFormBinary(form);
  // An assertion that stops the test, because the lines below index into the children and would
  // read past the end of a shorter list.
  ASSERT_EQ(root.Children.size(), 3u);
  EXPECT_EQ(root.Children[1].Flags, ffChildPos);
  EXPECT_EQ(root.Children[1].Position, 3);
  EXPECT_EQ(root.Children[1].Children[0].Flags, ffInline);
}

TEST(RtlFormStream, HandWrittenTextReadsToTheSameTree) {
  // Case of keywords, "+" joins, blanks anywhere, hex in lower case, an integer in hexadecimal.
  const std::string text =
      "OBJECT Form1 : TForm1\n Caption = 'a' +\n  'b'#65\n Tag = $FF\n Data = { 0a\n 0B }\n"
      " Big = '" + std::string(300, 'z') + "'\n Neg = -0.0\nEnd\n";
  const TFormObject root = ReadFormText(text);
  // The expected values follow from the text: #65 is "A", so the joined caption is "abA"; 255 is
  // above 127, the top of a signed byte, so $FF needs the two-byte tag; and 300 characters are
  // more than a one-byte length can count, so Big becomes a long string.
  ASSERT_EQ(root.Props.size(), 5u);
  EXPECT_EQ(root.Props[0].Value.Bytes, "abA");
  EXPECT_EQ(root.Props[1].Value.Tag, TValueTag::vaInt16);
  EXPECT_EQ(root.Props[1].Value.Int, 255);
  EXPECT_EQ(root.Props[2].Value.Bytes, "\x0A\x0B");
  EXPECT_EQ(root.Props[3].Value.Tag, TValueTag::vaLString);
  EXPECT_EQ(FormBinaryToText(FormTextToBinary(text)), WriteFormText(root));
  // Compares the stored bytes of Neg, because a numeric comparison takes -0.0 and 0.0 as equal and
  // would miss a lost sign.
  EXPECT_EQ(ReadFormText(WriteFormText(root)).Props[4].Value.Bytes, root.Props[4].Value.Bytes);
}

TEST(RtlFormStream, UntrustedBinaryIsRefusedWithTheOffset) {
  // The 17 bytes are 4 for the signature, 7 for the class name and 6 for the object name. After
  // them a property "A" has its name at offset 17, its tag at 19 and its data at 20, which the
  // offsets below build on.
  const std::string head = "TPF0" + Short("TForm1") + Short("Form1");  // 17 bytes
  // Running out of data is reported where the missing bytes should start: at 21 after a one-byte
  // length, at 24 after a four-byte one. Other faults point at the start of the faulty item, a
  // name's length byte included. The name "end" is refused because the text form uses it to close
  // an object, and Null in a list because its tag 0 is also the end of the list.
  const struct {
    std::string Bytes;
    const char* Message;
  } cases[] = {
      {"", "Not a binary form (no TPF0) at offset 0"},
      {"TPF1" + head.substr(4), "Not a binary form (no TPF0) at offset 0"},
      {head, "The stream ends early at offset 17"},
      {head + Short("A") + B({6, 200}) + "abc", "The stream ends early at offset 21"},
      {head + Short("A") + B({12, 0xFF, 0xFF, 0xFF, 0x7F}), "The stream ends early at offset 24"},
      {head + Short("A") + B({18, 0xFF, 0xFF, 0xFF, 0x7F}), "The stream ends early at offset 24"},
      {head + Short("A") + B({22}), "Unknown value tag at offset 19"},
      {head + Short("A b") + B({2, 1}), "Not an identifier at offset 17"},
      {head + Short("end") + B({2, 1}), "Not an identifier at offset 17"},
      {head + Short("A") + B({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}), "Not a finite number at offset 20"},
      {head + Short("A") + B({5, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x3F}), "Not a finite number at offset 20"},
      {head + Short("A") + B({5, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}), "Not a finite number at offset 20"},
      {head + Short("A") + B({21, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F}), "Not a finite number at offset 20"},
      {head + Short("A") + B({14, 2}), "A collection item must be a list at offset 20"},
      {head + Short("A") + B({1, 7}) + Short("Null") + B({0}), "Null cannot stand in a list at offset 20"},
      {"TPF0" + B({0xF8}) + Short("T") + B({0, 0, 0}), "Unknown object flags at offset 4"},
      {"TPF0" + B({0xF5}) + Short("T") + B({0, 0, 0}), "Unknown object flags at offset 4"},
      {"TPF0" + B({0xF2, 6, 1, 'x'}) + Short("T") + B({0, 0, 0}), "The child position is not an integer at offset 5"},
      {"TPF0" + B({0}) + B({0, 0, 0}), "Not an identifier at offset 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(Message([&] { ReadFormBinary(c.Bytes); }), c.Message);
  }
}

TEST(RtlFormStream, MalformedTextIsRefusedWithTheLine) {
  const struct {
    std::string Text;
    const char* Message;
  } cases[] = {
      {"", "'object' expected on line 1"},
      {"object F: T\r\n  A = 1\r\n", "'end' expected on line 3"},
      {"object F: T\r\n  A = 'open\r\nend\r\n", "Invalid string on line 2"},
      {"object F: T\r\n  A = 'x'#70000\r\nend\r\n", "Invalid string on line 2"},
      {"object F: T\r\n  A = 'x'q\r\nend\r\n", "Invalid string on line 2"},
      {"object F: T\r\n  A = 99999999999999999999\r\nend\r\n", "Invalid number on line 2"},
      {"object F: T\r\n  A = 1.5x\r\nend\r\n", "Invalid number on line 2"},
      {"object F: T\r\n  A = 1.23456c\r\nend\r\n", "Invalid number on line 2"},
      {"object F: T\r\n  A = 1e9999\r\nend\r\n", "Invalid number on line 2"},
      {"object F: T\r\n  A = {0A0}\r\nend\r\n", "Invalid binary data on line 2"},
      {"object F: T\r\n  A = (Null)\r\nend\r\n", "Null cannot stand in a list on line 2"},
      {"object F: T\r\n\r\n  A = <x>\r\nend\r\n", "'item' expected on line 3"},
      {"object F: T [x]\r\nend\r\n", "The child position is not an integer on line 1"},
      {"object F: T\r\nend\r\nend\r\n", "Text after the final end on line 3"},
      {"object F.G: T\r\nend\r\n", "Not an identifier on line 1"},
      {"object F: T\r\n  A = <\r\n    item\r\n      inline = 1\r\n    end>\r\nend\r\n", "Not an identifier on line 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Message([&] { ReadFormText(c.Text); }), c.Message);
  }
}

TEST(RtlFormStream, NestingIsCappedInBothForms) {
  std::string deepText, deepList = "TPF0" + Short("T") + Short("") + Short("A");
  // Runs CFormMaxDepth + 2 times with one object per line. The root and CFormMaxDepth levels below
  // it are accepted, and the object on the last line is the first one too many, hence the line
  // number expected below. The binary twin nests lists instead, each byte 1 opening one inside the
  // other.
  for (int i = 0; i <= CFormMaxDepth + 1; ++i) {
    deepText += "object T\r\n";
    deepList += B({1});
  }
  EXPECT_EQ(Message([&] { ReadFormText(deepText); }), "Objects nested too deeply on line " +
                                                          std::to_string(CFormMaxDepth + 2));
  // Only the start of the message is compared, so the test does not fix at which offset the lists
  // become too deep.
  EXPECT_NE(Message([&] { ReadFormBinary(deepList); }).find("Objects nested too deeply at offset"),
            std::string::npos);
}

}  // namespace
