/*
 * Checks how the explorer's options are loaded from and saved to the settings store. The fixture
 * points XDG_CONFIG_HOME at a fresh temporary folder, so each test starts without stored values
 * and puts the variable back when done. Tests fill the key through TRegistry or SaveSettings, load
 * it into an options object and compare the result as one text made by Picture.
 */
#include "fOptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "RtlClasses.h"
#include "RtlSettings.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// The settings store in a folder of the test's own.
class ExplorerOptions : public testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied because setenv may invalidate the pointer getenv returned. FHadOld
    // tells an unset variable from an empty one, which TearDown must restore differently.
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    // A writable array, since mkdtemp replaces the X characters in place; afterwards dir holds the
    // real path.
    char dir[] = "/tmp/qxexploptsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
  }
  void TearDown() override {
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  static std::vector<String> ValueNames() {
    TRegistry reg;
    TStringList names;
    // Without the key, names stays empty and so does the returned list.
    if (reg.OpenKeyReadOnly(TQXExplorerOptions::CKey)) reg.GetValueNames(names);
    std::vector<String> list;
    for (int i = 0; i < names.GetCount(); ++i) list.push_back(names.Get(i));
    return list;
  }
  std::string FDir, FOld;
  bool FHadOld = false;
};

// The ten values, in their order, as one text ("ByUsers 1010...") to compare at a glance.
String Picture(const TQXExplorerOptions& AOptions) {
  String text = AOptions.FHierarchy + u" ";
  // The digits follow this order, so "101000011" means confirmations, double-click memo, drop
  // nonexistent and show messages are on.
  for (bool value : {AOptions.FConfirmations, AOptions.FTracing, AOptions.FDblclickMemo, AOptions.FBDEEnableBCD,
                     AOptions.FBDEEnableIntegers, AOptions.FBDEOverwriteConnectionDef, AOptions.FSQLBreakOnError,
                     AOptions.FSQLDropNonexistent, AOptions.FSQLShowMessages})
    text += value ? u'1' : u'0';
  return text;
}

TEST_F(ExplorerOptions, WithoutTheKeyDefaultsAndNothingWritten) {
  TQXExplorerOptions options;
  // Both fields start off their defaults, so the check proves that loading resets them even when
  // no key exists.
  options.FHierarchy = u"ByUsers";
  options.FTracing = true;
  options.LoadSettings();
  EXPECT_EQ(Picture(options), u"ByObjType 101000011");
  EXPECT_FALSE(std::filesystem::exists(Utf8Encode(GetSettingsFileName())));
}

TEST_F(ExplorerOptions, EachStoredValueIsReadOnItsOwn) {
  struct TCase {
    const char* FWhat;
    std::vector<std::pair<const char16_t*, int64_t>> FStored;
    String FExpected;
  };
  // Stored opposite to every default; one value missing or unreadable keeps only that default.
  const TCase cases[] = {
      {"all stored", {{u"Confirmations", 0}, {u"Tracing", 1}, {u"DblclickMemo", 0}, {u"BDEEnableBCD", 1},
                      {u"BDEEnableIntegers", 1}, {u"BDEOverwriteConnectionDef", 1}, {u"SQLBreakOnError", 1},
                      {u"SQLDropNonexistent", 0}, {u"SQLShowMessages", 0}},
       u"ByUsers 010111100"},
      {"Tracing missing", {{u"Confirmations", 0}, {u"DblclickMemo", 0}, {u"BDEEnableBCD", 1},
                           {u"BDEEnableIntegers", 1}, {u"BDEOverwriteConnectionDef", 1}, {u"SQLBreakOnError", 1},
                           {u"SQLDropNonexistent", 0}, {u"SQLShowMessages", 0}},
       u"ByUsers 000111100"},
      {"only the last", {{u"SQLShowMessages", 0}}, u"ByUsers 101000010"},
  };
  for (const TCase& c : cases) {
    {
      TRegistry reg;
      // Clears the previous case's values. Otherwise Tracing=1 from the first case would survive
      // into "Tracing missing" and turn its expected 000111100 into 010111100.
      reg.DeleteKey(TQXExplorerOptions::CKey);
      ASSERT_TRUE(reg.OpenKey(TQXExplorerOptions::CKey, true));
      reg.WriteString(u"Hierarchy", u"ByUsers");
      for (const auto& [name, value] : c.FStored) reg.WriteInteger(name, value);
    }
    const std::vector<String> before = ValueNames();
    TQXExplorerOptions options;
    options.LoadSettings();
    EXPECT_EQ(Picture(options), c.FExpected) << c.FWhat;
    // Loading must not add the missing values to the key.
    EXPECT_EQ(ValueNames(), before) << c.FWhat;
  }
  // A value that is no number keeps its default too.
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TQXExplorerOptions::CKey, true));
    // The last case stored no Confirmations, so this text is its only value.
    reg.WriteString(u"Confirmations", u"yes");
  }
  TQXExplorerOptions options;
  options.LoadSettings();
  EXPECT_TRUE(options.FConfirmations);
}

TEST_F(ExplorerOptions, SaveWritesAllTenAndReadsBack) {
  TQXExplorerOptions options;
  options.FHierarchy = u"ByUsers";
  options.FConfirmations = false;
  options.FBDEEnableIntegers = true;
  options.FSQLShowMessages = false;
  options.SaveSettings();
  // The hierarchy and nine flags.
  EXPECT_EQ(ValueNames().size(), 10u);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(TQXExplorerOptions::CKey));
  EXPECT_EQ(reg.ReadInteger(u"Confirmations"), 0);
  EXPECT_EQ(reg.ReadInteger(u"BDEEnableIntegers"), 1);
  TQXExplorerOptions again;
  again.LoadSettings();
  // Both read "ByUsers 001010010".
  EXPECT_EQ(Picture(again), Picture(options));
}

}  // namespace
