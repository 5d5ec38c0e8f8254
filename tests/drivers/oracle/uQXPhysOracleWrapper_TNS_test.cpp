// The service aliases of a names file (tnsnames.ora) and the Oracle homes registered on the
// machine, as the connection editor lists them.
#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

constexpr const char16_t* COracle = u"\\Software\\Oracle";

// Entries keep the list's order, so the comparisons below check the sequence as well as the names.
std::vector<std::string> Lines(const TStrings& AList) {
  std::vector<std::string> lines;
  for (int i = 0; i < AList.GetCount(); ++i) lines.push_back(Utf8Encode(AList.Get(i)));
  return lines;
}

// The size travels apart from the pointer, so a text with a zero byte inside reaches the scanner
// whole and it is the scanner that has to stop there.
std::vector<std::string> Scan(const std::string& AText) {
  TStringList list;
  TOCILib::ScanTNSNames(AText.data(), AText.size(), list, nullptr);
  return Lines(list);
}

// The second case shows that # opens a comment only outside an alias: "B_2$#-.z" stays one name,
// while in "after # trailing" the blank has already ended the alias. "_lead = 1" shows that an
// underscore may continue an alias but not start one, and that a bare value at the top level
// counts as an alias too.
TEST(OCITNSNames, AliasesAreTheNamesAtTheTopLevelOutsideCommentsAndQuotes) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Aliases;
  };
  const TCase cases[] = {
      {"abc.world = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1521)))\n"
       "# (a comment with an opening parenthesis\n",
       {"abc.world"}},
      {"A1=(x)\r\nB_2$#-.z =\n  (y (nested (deeper)))\nc3=(z)", {"A1", "B_2$#-.z", "c3"}},
      {"'quoted alias (' real = (x)\n'a quote\nover lines' tail", {"real", "tail"}},
      {"# comment alias\nafter # trailing\n", {"after"}},
      // An apostrophe inside a comment toggles nothing.
      {"# it's here\nnext", {"next"}},
      // Characters outside the alias set, also above 127, end an alias; control characters too.
      {"caf\xC3\xA9 = (x)\nx\ty,z;w", {"caf", "x", "y", "z", "w"}},
      {"_lead = 1", {"lead", "1"}},
      // The text ends at its first zero byte.
      {std::string("one\0two", 7), {"one"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Scan(c.Text), c.Aliases);
  }
}

// In "second = (y))" the first close brace returns to the top level and the next one has no
// partner, so the error names "second" and "third" is never reached. With no alias read yet, the
// brackets in the message are empty.
TEST(OCITNSNames, AnUnbalancedCloseBraceIs1326NamingTheLastAlias) {
  struct TCase {
    const char* Text;
    const char16_t* Named;
  };
  for (const TCase& c : {TCase{"first = (x)\nsecond = (y))\nthird", u"[second]"}, TCase{") at once", u"[]"},
                         TCase{"a = (b) # )\n) c", u"[a]"}}) {
    SCOPED_TRACE(c.Text);
    String message;
    EXPECT_EQ(QXCode([&] { Scan(c.Text); }, message), 1326);
    EXPECT_NE(message.find(String(u"Too many close braces in names file after alias ") + c.Named), String::npos)
        << Utf8Encode(message);
  }
  // Inside quotes and comments a brace counts for nothing.
  EXPECT_EQ(Scan("a = ')' # )\n"), std::vector<std::string>{"a"});
}

// The entry "stale" must vanish, since the list is replaced and not appended to.
TEST(OCITNSNames, TheServicesListStartsWithLocalAndAnUnreadableFileGivesOnlyThat) {
  TOCIStandinControl control;
  TOCIScene scene;
  scene.InstantClient("ic");
  scene.WriteFile("ic/tnsnames.ora", "orcl = (DESCRIPTION = (ADDRESS = (HOST = h)))\ntest.world = (x)\n");
  TQXLog log;
  TOCILib lib(&log, nullptr);
  lib.SetModuleFolder(scene.Path("nothing-here"));
  lib.Load(String(), scene.Path("ic/libclntsh.so"), String(), String());
  TStringList list;
  list.Add(u"stale");
  lib.GetTNSServicesList(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"<LOCAL>", "orcl", "test.world"}));

  // The same object is asked again after the file is gone, so names kept from the first call would
  // show up here.
  fs::remove(scene.Native("ic/tnsnames.ora"));
  lib.GetTNSServicesList(list);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"<LOCAL>"});
}

TEST(OCIHomeList, TheRegisteredHomesAreListedByTheirNames) {
  TOCIScene scene;
  TStringList list;
  list.Add(u"stale");
  TOCILib::GetOracleHomeList(list);
  EXPECT_TRUE(Lines(list).empty());  // nothing registers itself here

  const String key = COracle;
  // A counter of 3 covers Home0 to Home2. Home1 without a name is skipped and does not end the
  // walk, and KEY_ keys follow the numbered ones, outside the count.
  scene.Registry.Set(key + u"\\All_Homes", u"HOME_COUNTER", u"3");
  scene.Registry.Set(key + u"\\Home0", u"ORACLE_HOME_NAME", u"OraHome0");
  scene.Registry.Set(key + u"\\Home1", u"ORACLE_HOME", u"/u01/nameless");  // no name: not listed
  scene.Registry.Set(key + u"\\Home2", u"ORACLE_HOME_NAME", u"OraHome2");
  scene.Registry.Set(key + u"\\KEY_OraDB19Home1", u"ORACLE_HOME_NAME", u"OraDB19Home1");
  scene.Registry.Set(key + u"\\Other", u"ORACLE_HOME_NAME", u"NotAHome");
  TOCILib::GetOracleHomeList(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"OraHome0", "OraHome2", "OraDB19Home1"}));

  // An empty counter means one home.
  TOCIScene one;
  one.Registry.Key(key + u"\\All_Homes").Set(key + u"\\Home0", u"ORACLE_HOME_NAME", u"Only");
  // Home1 lies past the single home that the empty counter stands for, so its name must not
  // appear.
  one.Registry.Set(key + u"\\Home1", u"ORACLE_HOME_NAME", u"Beyond");
  TOCILib::GetOracleHomeList(list);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"Only"});
}

}  // namespace
}  // namespace QuonixTest
