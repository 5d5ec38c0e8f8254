// Parameter blocks: the bytes the writer makes of parameter lines, texts measured in bytes and
// refused when too long, bad numbers refused before a block exists, and the reader.
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

using P = TIBPBParamType;

const TIBPBInfo CInfos[] = {
    {u"user_name", P::prStrg, 28},   {u"page_size", P::prCard, 4}, {u"dialect", P::prByte, 63},
    {u"force_write", P::prNone, 24}, {u"no_z", P::prNoneNoZ, 99},  {u"user_name", P::prCard, 77},
};

AnsiString Build(std::initializer_list<const char16_t*> ALines, uint8_t ATypeInfo = 1,
                 const TIBPBInfoFilterFunc& AFilter = nullptr) {
  TIBEnv env(&IBLib(), nullptr);
  TStringList params;
  for (const char16_t* line : ALines) params.Add(line);
  return env.BuildPB(&params, ATypeInfo, 0, CInfos, 6, AFilter);
}

TEST(IBPBWriter, GoldenBytesOfParameterLines) {
  struct TCase {
    std::initializer_list<const char16_t*> Lines;
    const char* Bytes;
  };
  const TCase cases[] = {
      {{u"page_size=255"}, "01 04 01 FF"},
      {{u"page_size=256"}, "01 04 02 00 01"},
      {{u"page_size=65535"}, "01 04 02 FF FF"},
      {{u"page_size=65536"}, "01 04 04 00 00 01 00"},
      {{u"page_size=-1"}, "01 04 04 FF FF FF FF"},
      {{u"dialect=259"}, "01 3F 03"},
      {{u"force_write", u"no_z=1"}, "01 18 00 63"},
      // Mixed case and blanks around name and value; the first entry of a name is taken.
      {{u"  User_Name   =  sysdba  "}, "01 1C 06 73 79 73 64 62 61"},
      // Lines whose name no entry carries add nothing.
      {{u"unknown=1", u"page=2", u"dialect=3"}, "01 3F 03"},
      // The length counts the encoded bytes, not the characters.
      {{u"user_name=J\u00fcrgen"}, "01 1C 07 4A C3 BC 72 67 65 6E"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(Hex(Build(c.Lines)), c.Bytes);
  }
  EXPECT_EQ(Hex(Build({u"dialect=3"}, 0)), "3F 03") << "no type byte";
  // The filter decides the type: a dropped parameter adds nothing, another type changes the bytes.
  EXPECT_EQ(Hex(Build({u"user_name=a", u"dialect=3"}, 1,
                      [](const TIBPBInfo& AInfo) { return AInfo.Code == 28 ? P::prIgno : AInfo.ParamType; })),
            "01 3F 03");
  EXPECT_EQ(Hex(Build({u"dialect=3"}, 1, [](const TIBPBInfo&) { return P::prCard; })), "01 3F 01 03");
}

TEST(IBPBWriter, BadValuesAreRefusedAndNoBlockIsMade) {
  // Numbers that are none, and texts too long in bytes (a short string holds 255 of them).
  for (const char16_t* bad : {u"page_size=4k", u"dialect=", u"page_size=99999999999"}) {
    SCOPED_TRACE(Utf8Encode(bad));
    AnsiString block = "untouched";
    EXPECT_THROW(block = Build({u"user_name=a", bad}), EConvertError);
    EXPECT_EQ(block, "untouched");
  }
  const String fits = String(255, u'a');
  EXPECT_EQ(Build({(u"user_name=" + fits).c_str()}).size(), 2u + 1u + 255u);
  for (const String& tooLong : {String(256, u'a'), String(128, u'\u00e9')}) {
    SCOPED_TRACE(tooLong.size());
    try {
      Build({(u"user_name=" + tooLong).c_str()});
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), 1402);
      EXPECT_NE(e.GetMessage().find(u"[user_name]"), String::npos) << Utf8Encode(e.GetMessage());
      EXPECT_EQ(e.GetMessage().find(u"aaaa"), String::npos) << "the value (a password, maybe) is not shown";
    }
  }
  TIBPBWriter writer;
  writer.AddLongString(String(65535, u'b'));
  EXPECT_EQ(writer.GetLen(), 2 + 65535);
  writer.Reset();
  EXPECT_THROW(writer.AddLongString(String(65536, u'b')), EQXException);
  EXPECT_EQ(writer.GetLen(), 0);
}

TEST(IBPBReader, ReadsWhatTheWriterWroteAndNeverPastTheEnd) {
  TIBPBWriter writer;
  writer.AddByte(7);
  writer.AddWord(0xBEEF);
  writer.AddDWord(0x80000001u);
  writer.AddLongString(u"abc\u00e9");
  writer.AddLongString(String());
  TIBPBReader reader;
  reader.Reset(writer.GetAsBlock());
  EXPECT_EQ(reader.GetByte(), 7);
  EXPECT_EQ(reader.GetWord(), 0xBEEF);
  EXPECT_EQ(reader.GetInteger(), static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(reader.GetLongString(), "abc\xc3\xa9");
  EXPECT_EQ(reader.GetLongString(), "");
  EXPECT_TRUE(reader.GetEof());
  EXPECT_THROW(reader.GetByte(), EAssertionFailed);

  // A length that claims more than the block holds.
  reader.Reset(AnsiString("\x05\x00" "ab", 4));
  EXPECT_THROW(reader.GetLongString(), EAssertionFailed);
  reader.Reset(3);
  EXPECT_EQ(reader.GetLen(), 3);
  EXPECT_FALSE(reader.GetEof());
}

TEST(IBCli, ServiceBlockNumbersGoLeastSignificantFirst) {
  uint8_t buffer[6] = {};
  uint8_t* p = buffer;
  ADD_SPB_LENGTH(p, 0x1234);
  ADD_SPB_NUMERIC(p, 0xA1B2C3D4u);
  EXPECT_EQ(p, buffer + 6);
  EXPECT_EQ(Hex(AnsiString(reinterpret_cast<char*>(buffer), 6)), "34 12 D4 C3 B2 A1");
}

}  // namespace
}  // namespace QuonixTest
