// The engine's alias file (ads.ini): where it is found, the aliases it lists and how an alias's
// value gives a path and a table type; a missing or odd file raises nothing.
#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

std::vector<std::string> Lines(const TStrings& AList) {
  std::vector<std::string> lines;
  for (int i = 0; i < AList.GetCount(); ++i) lines.push_back(Utf8Encode(AList.Get(i)));
  return lines;
}

TEST(ADSAliases, AValueGivesItsPathAndTableType) {
  struct TCase {
    const char* Value;  // of the alias "Sales"; null: the file does not hold it
    bool Found;
    const char16_t* Path;
    const char16_t* Type;
  };
  const TCase cases[] = {
      {"C:\\Data;c", true, u"C:\\Data", u"CDX"},
      {"C:\\Data; D", true, u"C:\\Data", u""},
      {"C:\\Data", true, u"C:\\Data", u""},
      {" /srv/data ; n ", true, u"/srv/data", u"NTX"},
      {"/srv/data;A", true, u"/srv/data", u"ADT"},
      {"/srv/data;v", true, u"/srv/data", u"VFP"},
      {"/srv/data;cdx2", true, u"/srv/data", u"CDX2"},
      {"/srv/a;b;c", true, u"/srv/a", u"B;C"},
      {nullptr, false, u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(none)");
    const std::string text =
        "[Databases]\nOther=/x\n" + (c.Value ? "Sales=" + std::string(c.Value) + "\n" : std::string()) + "[Next]\n";
    String path = u"stale", type = u"stale";
    EXPECT_EQ(TADSLib::ResolveAliasText(text.data(), text.size(), u"Sales", path, type), c.Found);
    EXPECT_EQ(path, c.Path);
    EXPECT_EQ(type, c.Type);
  }
}

TEST(ADSAliases, TheDatabasesSectionListsTheAliases) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Aliases;
  };
  const TCase cases[] = {
      {"[Other]\nNo=1\n[Databases]\nSales=/a;c\nStock=/b\n", {"Sales", "Stock"}},
      {"[Other]\nNo=1\n", {}},
      {"", {}},
      // The text ends at its first zero byte.
      {std::string("[Databases]\nOne=/a\n\0Two=/b\n", 27), {"One"}},
  };
  for (const TCase& c : cases) {
    TStringList list;
    TADSLib::ReadAliases(c.Text.data(), c.Text.size(), list);
    EXPECT_EQ(Lines(list), c.Aliases) << c.Text;
  }
}

TEST(ADSAliases, TheFileIsSearchedInItsPlacesInOrder) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Files;  // ads.ini files laid out in the scene
    bool IniPath;                    // adsini_path names the folder "ini"
    const char* Path;                // PATH, its folders relative to the scene (":" apart); "rel" is left relative
    const char* Found;               // the file found, relative to the scene; null: the bare name
  };
  const TCase cases[] = {
      {"adsini_path first", {"ini/ads.ini", "prog/ads.ini", "cwd/ads.ini"}, true, "", "ini/ads.ini"},
      {"adsini_path without the file", {"prog/ads.ini"}, true, "", "prog/ads.ini"},
      {"the program's folder", {"prog/ads.ini", "cwd/ads.ini", "p1/ads.ini"}, false, "p1", "prog/ads.ini"},
      {"the current folder", {"cwd/ads.ini", "p1/ads.ini"}, false, "p1", "cwd/ads.ini"},
      {"PATH in order", {"p1/ads.ini", "p2/ads.ini"}, false, "empty:p2:p1", "p2/ads.ini"},
      {"empty and relative entries skipped", {"cwd/rel/ads.ini"}, false, ":rel", nullptr},
      {"nowhere", {}, false, "p1", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TADSScene scene;
    for (const char* file : c.Files) scene.WriteFile(file, "[Databases]\nSales=/a\n");
    if (c.IniPath) ::setenv("adsini_path", scene.Native("ini").c_str(), 1);
    std::string path;
    const std::string entries = c.Path;
    for (size_t from = 0; from <= entries.size();) {
      size_t to = entries.find(':', from);
      if (to == std::string::npos) to = entries.size();
      const std::string entry = entries.substr(from, to - from);
      path += (from ? ":" : "") + (entry.empty() || entry == "rel" ? entry : scene.Native(entry));
      from = to + 1;
    }
    ::setenv("PATH", path.c_str(), 1);
    TADSLib lib(nullptr);
    lib.SetProgramFolder(scene.Path("prog"));
    EXPECT_EQ(lib.AliasFileName(), c.Found ? scene.Path(c.Found) : String(u"ads.ini"));
  }
}

TEST(ADSAliases, AMissingOrUnreadableFileListsNothingAndRaisesNothing) {
  TADSScene scene;
  TADSLib lib(nullptr);
  lib.SetProgramFolder(scene.Path("prog"));
  TStringList list;
  String path, type;
  EXPECT_EQ(QXCode([&] { lib.ListAliases(list); }), 0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(lib.ResolveAlias(u"Sales", path, type));
  // A folder in the file's place cannot be read.
  std::filesystem::create_directories(scene.Native("cwd/ads.ini"));
  EXPECT_EQ(QXCode([&] { lib.ListAliases(list); }), 0);
  EXPECT_FALSE(lib.ResolveAlias(u"Sales", path, type));
  // A file found reads through the same readers.
  std::filesystem::remove(scene.Native("cwd/ads.ini"));
  scene.WriteFile("prog/ads.ini", "[Databases]\nSales=/srv/sales;c\n");
  lib.ListAliases(list);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"Sales"});
  EXPECT_TRUE(lib.ResolveAlias(u"sales", path, type));
  EXPECT_EQ(path, u"/srv/sales");
  EXPECT_EQ(type, u"CDX");
}

}  // namespace
}  // namespace QuonixTest
