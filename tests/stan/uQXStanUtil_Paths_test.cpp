// Settings key, definition INI files, paths, name expansion and machine types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// A private folder; XDG_CONFIG_HOME points into it for the test.
class PathsTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qxpathsXXXXXX";
    FDir = Utf8ToString(mkdtemp(tmpl));
    SetEnv(u"XDG_CONFIG_HOME", FDir + u"/config");
  }
  void TearDown() override {
    // Later tests of the process must find the environment as it was (TMPDIR above all).
    for (auto it = FSavedEnv.rbegin(); it != FSavedEnv.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    std::system(("rm -rf " + Utf8Encode(FDir)).c_str());
  }
  // Sets a variable for the test's duration.
  void SetEnv(const char16_t* name, const String& value) {
    std::string key = Utf8Encode(name);
    const char* old = ::getenv(key.c_str());
    FSavedEnv.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
    SetEnvironmentVariable(name, value);
  }
  // Expansion caches every name it reads from the environment for the life of the process: a
  // test that repeats in one process names its folder by a variable not read before.
  String DirVariable(const char16_t* prefix) {
    static int counter = 0;
    const String name = prefix + IntToStr(++counter);
    SetEnv(name.c_str(), FDir);
    return name;
  }
  void Touch(const String& name) { std::ofstream(Utf8Encode(FDir + u"/" + name)) << "x"; }
  String FDir;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSavedEnv;
};

}  // namespace

TEST_F(PathsTest, SettingsKeyRoundTripWithFileMode) {
  EXPECT_EQ(QXReadRegValue(u"DriverFile"), u"");
  QXWriteRegValue(u"DriverFile", u"/srv/qx/drivers.ini");
  QXWriteRegValue(u"ConnectionDefFile", u"/srv/qx/defs.ini");
  EXPECT_EQ(QXReadRegValue(u"driverfile"), u"/srv/qx/drivers.ini");
  TQXConfigFile cfg(true);
  TStringList names;
  cfg.ReadSection(String(), names);
  EXPECT_EQ(names.GetCommaText(), u"DriverFile,ConnectionDefFile");
  struct stat st {};
  ASSERT_EQ(stat(Utf8Encode(FDir + u"/config/Velmor/Quonix/registry.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PathsTest, IniFileWritesBackOnlyWhenModified) {
  const String file = FDir + u"/defs.ini";
  std::ofstream(Utf8Encode(file)) << "[A]\nk=1\n";
  struct stat before {}, after {};
  stat(Utf8Encode(file).c_str(), &before);
  {
    TQXIniFile ini(file);
    EXPECT_EQ(ini.ReadString(u"A", u"k", u""), u"1");
  }
  stat(Utf8Encode(file).c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file is not saved";
  {
    TQXIniFile ini(file);
    ini.WriteString(u"A", u"k", u"2");
    EXPECT_TRUE(ini.GetModified());
  }
  TMemIniFile check(file);
  EXPECT_EQ(check.ReadString(u"A", u"k", u""), u"2");
  stat(Utf8Encode(file).c_str(), &after);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
}

TEST_F(PathsTest, ExpandsEveryReferenceKind) {
  QXWriteRegValue(u"QXT_FROMREG", u"reg-value");
  SetEnv(u"QXT_FROMENV", u"env-value");
  // TEMP comes from TMPDIR; it stays cached, so its value must not change when the test repeats.
  SetEnv(u"TEMP", u"");
  SetEnv(u"TMPDIR", u"/tmp/qxt-expanded-temp");
  TStringList pairs;
  pairs.Add(u"DB=demo");
  pairs.Add(u"SELF=<$(SELF)>");
  const String app = QXGetAppPath();
  struct Case {
    const char16_t* in;
    String out;
  } cases[] = {
      {u"$(db).sdb", u"demo.sdb"},
      {u"$(APP)/x.ini", app + u"/x.ini"},
      {u"[$(qxt_fromenv)|$(QXT_FROMREG)|$(QXT_MISSING)]", u"[env-value|reg-value|]"},
      {u"$(TEMP)/t", u"/tmp/qxt-expanded-temp/t"},
      {u"a$(DB", u"a$(DB"},             // no closing parenthesis: unchanged from there on
      {u"$(DB)$(", u"demo$("},
      {u"plain", u"plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXExpandStr(c.in, &pairs), c.out) << Utf8Encode(c.in);

  // Cached: a changed environment is not seen again, a missing name stays empty.
  SetEnv(u"QXT_FROMENV", u"changed");
  SetEnv(u"QXT_MISSING", u"now-set");
  EXPECT_EQ(QXExpandStr(u"$(QXT_FROMENV)$(QXT_MISSING)"), u"env-value");

  // RAND is new at each reference.
  String r = QXExpandStr(u"$(RAND) $(RAND)");
  size_t blank = r.find(u' ');
  EXPECT_NE(r.substr(0, blank), r.substr(blank + 1));

  // A name that refers to itself stops after a fixed depth.
  String self = QXExpandStr(u"$(SELF)", &pairs);
  EXPECT_EQ(self.substr(0, 3), u"<<<");
  EXPECT_NE(self.find(u"$(SELF)"), String::npos);
}

TEST_F(PathsTest, NextNumbersAfterTheHighestExistingFile) {
  const String ref = u"$(" + DirVariable(u"QXT_NEXTDIR") + u")/trace$(NEXT).txt";
  EXPECT_EQ(QXExpandStr(ref), FDir + u"/trace1.txt");
  for (const char16_t* n : {u"trace7.txt", u"trace12.txt", u"traceX.txt", u"trace.txt", u"other3.txt"}) Touch(n);
  EXPECT_EQ(QXExpandStr(ref), FDir + u"/trace13.txt");
}

TEST_F(PathsTest, BestPathAndPathRoutines) {
  const String app = QXGetAppPath();
  EXPECT_EQ(app, ExtractFileDir(GetProgramPath()));
  const String dir = u"$(" + DirVariable(u"QXT_BESTDIR") + u")";
  EXPECT_EQ(QXGetBestPath(dir + u"\\my.ini", u"g.ini", u"d.ini"), FDir + u"/my.ini");
  EXPECT_EQ(QXGetBestPath(u"my.ini", u"g.ini", u"d.ini"), app + u"/my.ini");
  EXPECT_EQ(QXGetBestPath(u"", dir + u"/g.ini", u"qxt_no_such_default.ini"), FDir + u"/g.ini");
  const String local = app + u"/qxt_best_default.ini";
  std::ofstream(Utf8Encode(local)) << "";
  EXPECT_EQ(QXGetBestPath(u"", u"g.ini", u"qxt_best_default.ini"), local);
  DeleteFile(local);

  EXPECT_EQ(QXNormPath(u""), u"");
  EXPECT_EQ(QXNormPath(u"/a"), u"/a/");
  EXPECT_EQ(QXNormPath(u"/a/"), u"/a/");
  EXPECT_EQ(QXExtractFileNameNoPath(u"/x/y/name.tar.gz"), u"name.tar");
  EXPECT_EQ(QXExtractFileNameNoPath(u"c:\\dir\\file.ini"), u"file");
  EXPECT_EQ(QXGetAppLocalFile(u"f.txt"), app + u"/f.txt");
}

TEST_F(PathsTest, MachineTypeOfExecutables) {
  EXPECT_EQ(QXGetLibMachineType(GetProgramPath()), sizeof(void*) == 8 ? TQXMachineType::mt64Bit : TQXMachineType::mt32Bit);
  const String i386 = FDir + u"/i386.so", text = FDir + u"/text.so", arm = FDir + u"/arm.so";
  std::ofstream(Utf8Encode(i386), std::ios::binary)
      << std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0') + std::string("\x03\x00\x03\x00", 4);
  std::ofstream(Utf8Encode(arm), std::ios::binary)
      << std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0') + std::string("\x03\x00\x28\x00", 4);
  std::ofstream(Utf8Encode(text)) << "not a library at all";
  EXPECT_EQ(QXGetLibMachineType(i386), TQXMachineType::mt32Bit);
  EXPECT_EQ(QXGetLibMachineType(arm), TQXMachineType::mtOther);
  EXPECT_EQ(QXGetLibMachineType(text), TQXMachineType::mtUnknown);
  EXPECT_EQ(QXGetLibMachineType(FDir + u"/missing.so"), TQXMachineType::mtUnknown);
}
