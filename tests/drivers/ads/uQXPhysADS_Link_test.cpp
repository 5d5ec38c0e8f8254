// The "ADS" driver link: the engine settings it carries, when each is stored, the live engine
// values while the driver is loaded, and the definition keys the next load takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "RtlTypInfo.h"
#include "uQXPhysADS_Driver_fixture.h"

namespace QuonixTest {
namespace {

class ADSLinkTest : public ADSDriverTest {
 protected:
  // The engine's settings as another library object of the same engine reads them.
  std::unique_ptr<TADSLib> Engine() {
    auto lib = std::make_unique<TADSLib>(nullptr);
    lib->Load(String(), Utf8ToString(GetParam().File));
    return lib;
  }
  static bool Stored(TQXPhysADSDriverLink& ALink, const char16_t* AName) {
    const TPropInfo* prop = GetPropInfo(&ALink, AName);
    return prop && IsStoredProp(&ALink, *prop);
  }
};

TEST_P(ADSLinkTest, DefaultsAreNotStored) {
  TQXPhysADSDriverLink link;
  EXPECT_EQ(link.GetBaseDriverID(), u"ADS");
  EXPECT_EQ(link.GetDateFormat(), u"MM/DD/YYYY");
  EXPECT_EQ(link.GetDecimals(), 2);
  EXPECT_EQ(link.GetDefaultPath(), u"");
  EXPECT_EQ(link.GetSearchPath(), u"");
  EXPECT_TRUE(link.GetShowDeleted());
  EXPECT_EQ(link.GetEpoch(), 1900);
  EXPECT_FALSE(link.GetExact());
  for (const char16_t* name : {u"DateFormat", u"Decimals", u"DefaultPath", u"SearchPath", u"ShowDeleted", u"Epoch", u"Exact"})
    EXPECT_FALSE(Stored(link, name)) << Utf8Encode(name);
  EXPECT_FALSE(link.IsConfigured());
}

// Each rule, with the driver not loaded: the value set, whether the property is stored.
TEST_P(ADSLinkTest, EachPropertyIsStoredWhenItDiffersFromWhatTheEngineUses) {
  const String cwd = Utf8ToString(std::filesystem::current_path().string());
  struct TCase {
    const char16_t* Name;
    std::function<void(TQXPhysADSDriverLink&)> Set;
    bool Stored;
  };
  const TCase cases[] = {
      {u"DateFormat", [](auto& l) { l.SetDateFormat(u"DD.MM.YYYY"); }, true},
      {u"DateFormat", [](auto& l) { l.SetDateFormat(u"mm/dd/yyyy"); }, true},
      {u"DateFormat", [](auto& l) { l.SetDateFormat(u""); }, false},
      {u"Decimals", [](auto& l) { l.SetDecimals(4); }, true},
      {u"Decimals", [](auto& l) { l.SetDecimals(30); }, true},
      {u"Decimals", [](auto& l) { l.SetDecimals(31); }, false},
      {u"DefaultPath", [](auto& l) { l.SetDefaultPath(u"/data/x"); }, true},
      {u"DefaultPath", [&](auto& l) { l.SetDefaultPath(UpperCase(cwd) == cwd ? LowerCase(cwd) : UpperCase(cwd)); }, false},
      {u"SearchPath", [](auto& l) { l.SetSearchPath(u"/data/y"); }, true},
      {u"SearchPath", [](auto& l) { l.SetDefaultPath(u"/data/y"); l.SetSearchPath(u"/DATA/Y"); }, false},
      {u"ShowDeleted", [](auto& l) { l.SetShowDeleted(false); }, true},
      {u"Epoch", [](auto& l) { l.SetEpoch(2000); }, true},
      {u"Exact", [](auto& l) { l.SetExact(true); }, true},
  };
  for (const TCase& c : cases) {
    TQXPhysADSDriverLink link;
    c.Set(link);
    EXPECT_EQ(Stored(link, c.Name), c.Stored) << Utf8Encode(c.Name);
  }
}

// Configured settings reach the definition and the engine when the driver loads; while it is
// loaded, the properties read and write the engine's settings at once.
TEST_P(ADSLinkTest, SettingsReachTheNextLoadAndLiveValuesFollowTheEngine) {
  {
    TQXPhysADSDriverLink link;
    link.SetDecimals(5);
    link.SetEpoch(1950);
    link.SetExact(true);
    link.SetShowDeleted(false);
    link.SetDateFormat(u"DD.MM.YYYY");
    EXPECT_TRUE(link.IsConfigured());
    IPtr<IQXStanDefinition> def = (*Scope)->GetDriverDefs()->FindDefinition(u"ADS");
    link.ApplyTo(def.Get());
    EXPECT_EQ(def->GetAsString(u"Decimals"), u"5");
    EXPECT_EQ(def->GetAsString(u"Exact"), u"True");
    EXPECT_EQ(def->GetAsString(u"ShowDeleted"), u"False");
    EXPECT_FALSE(def->HasValue(u"SearchPath"));

    IPtr<IQXPhysConnection> conn = Open();
    auto engine = Engine();
    EXPECT_EQ(engine->GetDecimals(), 5);
    EXPECT_EQ(engine->GetEpoch(), 1950);
    EXPECT_TRUE(engine->GetExact());
    EXPECT_FALSE(engine->GetShowDeleted());
    EXPECT_EQ(engine->GetDateFormat(), u"DD.MM.YYYY");

    engine->SetDecimals(7);
    EXPECT_EQ(link.GetDecimals(), 7);
    link.SetEpoch(1980);
    EXPECT_EQ(engine->GetEpoch(), 1980);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ADSLinkTest, ::testing::Values(CADSBuilds[0]),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace QuonixTest
