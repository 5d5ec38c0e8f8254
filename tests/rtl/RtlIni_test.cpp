/*
 * Exercises the INI classes on real files and on objects with no file name, comparing whole file
 * contents byte for byte where layout matters. TMemIniFile keeps edits in memory until UpdateFile
 * is called, so tests write, update and then read the bytes or open a second object; TIniFile
 * writes each change at once. Lookups ignore case and surrounding blanks, and edits leave the
 * other lines, comments included, in their places.
 */
#include "RtlIni.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

std::string TempName(const char* name) { return testing::TempDir() + name; }

void WriteBytes(const std::string& file, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before anything reads it. Binary mode keeps line ends as given.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const std::string& file) {
  // Binary mode again, so that byte-order marks and line ends are compared as they stand.
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(IniFile, EditsInPlaceKeepingCommentsAndLayout) {
  std::string file = TempName("edit.ini");
  WriteBytes(file,
             "; header comment\n"
             "[Main]\n"
             "  Alpha = 1 \n"
             "# note\n"
             "alpha=shadowed\n"
             "Path=\"quoted\" \n"
             "\n"
             "[Other]\n"
             "x=y\n");
  TMemIniFile ini(Utf8ToString(file));
  EXPECT_EQ(ini.ReadString(u"MAIN", u"ALPHA", u"?"), u"1");  // first of two equal keys wins
  EXPECT_EQ(ini.ReadString(u"Main", u"Path", u"?"), u"\"quoted\"");
  EXPECT_EQ(ini.ReadString(u"Main", u"missing", u"dflt"), u"dflt");
  TStringList keys;
  ini.ReadSection(u"main", keys);
  // The second "alpha" is shadowed by the first and is not listed, though its line stays in the
  // file.
  EXPECT_EQ(keys.GetCommaText(), u"Alpha,Path");

  ini.WriteString(u"main", u"alpha", u"2");     // in place
  ini.WriteString(u"Main", u"Beta", u" b ");    // end of section, before the blank line
  ini.WriteString(u"New]Sec", u"k", u"v");      // new section at the end, name escaped
  ini.DeleteKey(u"Other", u"X");
  ini.UpdateFile();
  // A rewritten line loses the blanks around its name and value but keeps the name's spelling from
  // the file, "Alpha", not the "alpha" of the call. The section left without keys keeps its
  // header, and "]" in a name is stored as %5D.
  EXPECT_EQ(ReadBytes(file),
            "; header comment\n"
            "[Main]\n"
            "Alpha=2\n"
            "# note\n"
            "alpha=shadowed\n"
            "Path=\"quoted\"\n"
            "Beta=b\n"
            "\n"
            "[Other]\n"
            "[New%5DSec]\n"
            "k=v\n");

  TMemIniFile again(Utf8ToString(file));
  EXPECT_EQ(again.ReadString(u"New]Sec", u"k", u""), u"v");
  EXPECT_FALSE(again.ValueExists(u"Other", u"x"));
  EXPECT_TRUE(again.SectionExists(u"other"));
  again.EraseSection(u"OTHER");
  EXPECT_FALSE(again.SectionExists(u"Other"));
}

TEST(IniFile, TypedValues) {
  TMemIniFile ini(String{});
  // The expected -1, false and -1.0 are the defaults passed below, so they mean the text was not
  // taken as that type. Hex counts as an integer but not as a float, and twenty nines overflow 64
  // bits, giving the integer default while the float still reads 1e20.
  struct Case {
    const char16_t* text;
    int64_t asInt;
    bool asBool;
    double asFloat;
  } cases[] = {
      {u"42", 42, true, 42.0},        {u"-7", -7, true, -7.0},       {u"$1F", 31, true, -1.0},
      {u"0x10", 16, true, -1.0},      {u"0", 0, false, 0.0},         {u"True", -1, true, -1.0},
      {u"false", -1, false, -1.0},    {u"1.5", -1, false, 1.5},      {u"", -1, false, -1.0},
      {u"12abc", -1, false, -1.0},    {u"99999999999999999999", -1, false, 1e20},
  };
  for (const auto& c : cases) {
    ini.WriteString(u"s", u"k", c.text);
    EXPECT_EQ(ini.ReadInteger(u"s", u"k", -1), c.asInt) << Utf8Encode(c.text);
    EXPECT_EQ(ini.ReadBool(u"s", u"k", false), c.asBool) << Utf8Encode(c.text);
    EXPECT_EQ(ini.ReadFloat(u"s", u"k", -1.0), c.asFloat) << Utf8Encode(c.text);
  }
  ini.WriteBool(u"s", u"b", true);
  ini.WriteFloat(u"s", u"f", 0.1);
  // The lowest value has no positive counterpart, so code that reads the digits first and negates
  // afterwards would overflow.
  ini.WriteInteger(u"s", u"i", INT64_MIN);
  EXPECT_EQ(ini.ReadString(u"s", u"b", u""), u"1");
  EXPECT_EQ(ini.ReadString(u"s", u"f", u""), u"0.1");
  EXPECT_EQ(ini.ReadInteger(u"s", u"i", 0), INT64_MIN);
}

// Names are trimmed alike when written and when looked up.
TEST(IniFile, BlanksAroundNamesDoNotMatter) {
  TMemIniFile ini(String{});
  ini.WriteString(u" S ", u" k ", u"v");
  for (const char16_t* section : {u"S", u" S ", u"s\t"})
    for (const char16_t* key : {u"k", u" K ", u"\tk"}) {
      EXPECT_EQ(ini.ReadString(section, key, u"?"), u"v") << Utf8Encode(section) << "/" << Utf8Encode(key);
      EXPECT_TRUE(ini.ValueExists(section, key));
    }
  TStringList lines;
  ini.ReadSectionValues(u" S", lines);
  EXPECT_EQ(lines.GetText(), u"k=v\r\n");
  ini.DeleteKey(u"S ", u" k");
  EXPECT_FALSE(ini.ValueExists(u"S", u"k"));
  ini.EraseSection(u" s");
  EXPECT_FALSE(ini.SectionExists(u"S"));
}

// A text that starts with a byte-order mark keeps its first section; the mark is not written back.
TEST(IniFile, ALeadingByteOrderMarkIsNoPartOfTheFirstLine) {
  // The mark stands once before a section header and once before a key that belongs to no section.
  // Left in place, it would keep "[" from being the first character and the section would not be
  // found.
  for (const char16_t* text : {u"\uFEFF[Demo]\r\nDriverID=SQLite\r\n", u"\uFEFFDriverID=x\r\n[Demo]\r\nDriverID=SQLite\r\n"}) {
    TMemIniFile ini(String{});
    ini.SetText(text);
    EXPECT_TRUE(ini.SectionExists(u"Demo")) << Utf8Encode(text);
    EXPECT_EQ(ini.ReadString(u"Demo", u"DriverID", u"?"), u"SQLite") << Utf8Encode(text);
    EXPECT_EQ(ini.GetText().find(u'\xFEFF'), String::npos) << Utf8Encode(text);
  }
}

TEST(IniFile, RejectsWhatTheFormatCannotHold) {
  TMemIniFile ini(String{});
  ini.WriteString(u"s", u"k", u"v");
  // Taken before the refused writes, to show at the end that none of them left anything behind.
  const String before = ini.GetText();
  // Each key would read back as something else: "=" would split the line too early, a leading "["
  // would look like a header and a leading ";" like a comment. The section " \n" is blank once
  // trimmed.
  const std::pair<const char16_t*, const char16_t*> bad[] = {
      {u"", u"k"}, {u"s", u""}, {u"s", u"a=b"}, {u"s", u"[k"}, {u"s", u";k"}, {u"s", u"line\nbreak"}, {u" \n", u"k"}};
  for (auto [section, key] : bad) EXPECT_THROW(ini.WriteString(section, key, u"x"), EIniFileException);
  EXPECT_THROW(ini.WriteString(u"s", u"k", u"two\r\nlines"), EIniFileException);
  EXPECT_EQ(ini.GetText(), before);
}

// Section names are escaped in the file, so a name holding "=", a line break, "]" or "%" is
// written and read back as it is, in memory and through a file.
TEST(IniFile, SectionNamesHoldingSpecialCharactersRoundTrip) {
  // The name "100%0A" already looks like an escape, so "%" must be escaped too, or it would come
  // back with a line break.
  const char16_t* names[] = {u"a=b", u"a\nb", u"a\r\nb", u"x]y", u"100%0A", u"[x]", u"=", u"k=v\n[other]"};
  const std::string file = TempName("sections.ini");
  // Sections left over from an earlier run would upset the count below.
  std::remove(file.c_str());
  {
    TMemIniFile ini(Utf8ToString(file));
    for (size_t i = 0; i < std::size(names); ++i) ini.WriteString(names[i], u"Key", IntToStr(static_cast<int>(i)));
    ini.UpdateFile();
  }
  TMemIniFile ini(Utf8ToString(file));
  TStringList sections;
  ini.ReadSections(sections);
  ASSERT_EQ(sections.GetCount(), static_cast<int>(std::size(names)));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(Utf8Encode(names[i]));
    EXPECT_EQ(sections.GetStrings(static_cast<int>(i)), names[i]);
    EXPECT_EQ(ini.ReadString(names[i], u"Key", u"?"), IntToStr(static_cast<int>(i)));
  }
}

TEST(IniFile, EncodingsAndFileMode) {
  std::string file = TempName("enc.ini");
  // UTF-16LE with its mark: read, and written back the same way.
  String text = u"[S]\nname=\u00e9t\u00e9 \U0001F600\n";
  std::string bytes = "\xFF\xFE";
  // Low byte first, one UTF-16 unit at a time: U+00E9 becomes E9 00, and the emoji goes out as its
  // two surrogates.
  for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  WriteBytes(file, bytes);
  {
    // The second argument is the mode the file must have after UpdateFile, though WriteBytes
    // created it without one.
    TMemIniFile ini(Utf8ToString(file), 0600);
    EXPECT_EQ(ini.GetEncoding(), TIniEncoding::ieUTF16LE);
    EXPECT_EQ(ini.ReadString(u"s", u"NAME", u""), u"\u00e9t\u00e9 \U0001F600");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadBytes(file), bytes);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Without a mode of its own, a new file gets 0666 less the umask.
  const std::string plain = TempName("plain.ini");
  std::remove(plain.c_str());
  // 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so it is put back
  // before the checks, where a failed assertion could leave the test.
  const mode_t saved = ::umask(027);
  {
    TMemIniFile ini(Utf8ToString(plain));
    ini.WriteString(u"S", u"k", u"v");
    ini.UpdateFile();
  }
  ::umask(saved);
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // UTF-8 with its mark: skipped on reading.
  WriteBytes(file, "\xEF\xBB\xBF[S]\nk=\xC3\xA9\n");
  TIniFile ini(Utf8ToString(file));
  EXPECT_EQ(ini.GetEncoding(), TIniEncoding::ieUTF8);
  EXPECT_EQ(ini.ReadString(u"S", u"k", u""), u"\u00e9");
  // With the default encoding the file is written without its mark, while the old line keeps its
  // UTF-8 bytes.
  ini.SetEncoding(TIniEncoding::ieDefault);
  ini.WriteString(u"S", u"k2", u"v");  // TIniFile writes through
  EXPECT_EQ(ReadBytes(file), "[S]\nk=\xC3\xA9\nk2=v\n");
}
