/*
 * Checks a registry-like store of keys and values that lives in an ini file below XDG_CONFIG_HOME.
 * The fixture points that variable at a new temporary folder, so a test starts with no stored keys
 * and leaves none behind. Values are written through one object, then checked both as raw file
 * text and through other objects. The second test adds a forked process, to show that an object
 * already in use works from the current file.
 */
#include "RtlSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RtlClasses.h"
#include "RtlFiles.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Points XDG_CONFIG_HOME at a fresh folder for the test.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    FOld = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/qxsettingsXXXXXX";
    FDir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
  }
  void TearDown() override {
    // SetUp stores an unset variable as empty text, so empty here means removing it again.
    if (FOld.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    std::system(("rm -rf " + FDir).c_str());
  }
  // A file that cannot be opened gives an empty string.
  std::string FileText() const {
    std::ifstream in(FDir + "/Velmor/Quonix/registry.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string FDir, FOld;
};

}  // namespace

TEST_F(SettingsTest, KeysValuesRoundTripAndFileMode) {
  EXPECT_EQ(GetSettingsFileName(), Utf8ToString(FDir) + u"/Velmor/Quonix/registry.ini");
  TRegistry reg;
  // Has to come before the creating open: with false, a key that is absent is reported and not
  // made.
  EXPECT_FALSE(reg.OpenKey(u"\\Software\\Velmor\\Quonix", false));
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Velmor\\Quonix", true));
  reg.WriteString(u"ConnectionDefFile", u"/etc/qx/defs.ini");
  reg.WriteInteger(u"Count", 7);
  reg.WriteBool(u"Flag", true);
  ASSERT_TRUE(reg.OpenKey(u"Profiles\\SQLite - db - user", true));  // relative to the open key
  reg.WriteString(u"Login", u"user");
  reg.CloseKey();

  // Each key becomes a section named by its full path without the leading backslash, and true is
  // stored as 1.
  EXPECT_EQ(FileText(),
            "[Software\\Velmor\\Quonix]\n"
            "ConnectionDefFile=/etc/qx/defs.ini\n"
            "Count=7\n"
            "Flag=1\n"
            "[Software\\Velmor\\Quonix\\Profiles\\SQLite - db - user]\n"
            "Login=user\n");
  struct stat st {};
  ASSERT_EQ(stat((FDir + "/Velmor/Quonix/registry.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* folder : {"/Velmor", "/Velmor/Quonix"}) {
    ASSERT_EQ(stat((FDir + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  TRegistry r2;
  // Lower-case spellings of the key and the value name find the entries written in mixed case.
  ASSERT_TRUE(r2.OpenKeyReadOnly(u"\\software\\velmor\\quonix"));
  EXPECT_EQ(r2.ReadString(u"connectiondeffile"), u"/etc/qx/defs.ini");
  EXPECT_EQ(r2.ReadInteger(u"Count"), 7);
  EXPECT_TRUE(r2.ReadBool(u"Flag"));
  // A missing string reads as empty, while a missing integer throws.
  EXPECT_EQ(r2.ReadString(u"Missing"), u"");
  EXPECT_THROW(r2.ReadInteger(u"Missing"), ERegistryException);
  EXPECT_THROW(r2.WriteString(u"x", u"y"), ERegistryException);
  // A key path ending in a blank reads back what was written there.
  TRegistry blank;
  ASSERT_TRUE(blank.OpenKey(u"\\Software\\Trailing ", true));
  blank.WriteString(u"Value ", u"kept");
  // The trailing blank does not count in a value name: "Value " and "Value" reach the same entry.
  EXPECT_TRUE(blank.ValueExists(u"Value"));
  EXPECT_EQ(blank.ReadString(u"Value "), u"kept");
  EXPECT_EQ(blank.ReadString(u"Value"), u"kept");
  TStringList names;
  r2.GetKeyNames(names);
  // Only the direct sub-key is listed, not the profile nested below it.
  EXPECT_EQ(names.GetCommaText(), u"Profiles");
  r2.GetValueNames(names);
  // The list was filled before; "Profiles" is gone, so the call replaces the contents.
  EXPECT_EQ(names.GetCommaText(), u"ConnectionDefFile,Count,Flag");
  EXPECT_TRUE(r2.KeyExists(u"Profiles"));  // a key with only sub-keys exists too

  // CloseKey ended the earlier open, so the key is opened again before names relative to it are
  // deleted.
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Velmor\\Quonix", false));
  EXPECT_TRUE(reg.DeleteKey(u"Profiles"));
  EXPECT_FALSE(reg.KeyExists(u"Profiles\\SQLite - db - user"));
  EXPECT_TRUE(reg.DeleteValue(u"Count"));
  EXPECT_FALSE(reg.ValueExists(u"Count"));
}

TEST_F(SettingsTest, SeesChangesOfOtherProcessesAndKeepsThem) {
  TRegistryIniFile ini(u"\\Software\\Velmor\\Quonix");
  ini.WriteString(u"", u"A", u"1");
  EXPECT_EQ(ini.ReadString(u"", u"A", u""), u"1");
  // Another process writes a value; then this one writes another: both survive.
  pid_t pid = fork();
  // The child leaves through _exit, which skips destructors and exit handlers; returning from the
  // test body would run TearDown and delete the folder the parent still uses.
  if (pid == 0) {
    TRegistryIniFile child(u"\\Software\\Velmor\\Quonix");
    child.WriteString(u"", u"B", u"2");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // This object existed before B was written, so the value must come from the file as it is now.
  EXPECT_EQ(ini.ReadString(u"", u"B", u""), u"2");
  ini.WriteString(u"Explorer", u"Width", u"640");
  EXPECT_EQ(FileText(),
            "[Software\\Velmor\\Quonix]\n"
            "A=1\n"
            "B=2\n"
            "[Software\\Velmor\\Quonix\\Explorer]\n"
            "Width=640\n");
  TStringList sections;
  ini.ReadSections(sections);
  // Values under the empty section name belong to the root key itself, which is not listed as a
  // section.
  EXPECT_EQ(sections.GetCommaText(), u"Explorer");

  TRegistryIniFile ro(u"\\Software\\Velmor\\Other", true);
  EXPECT_FALSE(ro.SectionExists(u""));  // read-only does not create the key
  EXPECT_THROW(ro.WriteString(u"", u"x", u"y"), ERegistryException);
}
