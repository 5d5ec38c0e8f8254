// Loading the engine: each build binds its entries (optional ones null when missing), learns its
// version and switches terminators off only below 10.0; a missing required entry, a file that does
// not load and a failing version call leave nothing loaded; lengths the engine over-reports never
// read past the buffer; field references as traces print them.
#include <cstring>

#include "uQXPhysADS_fixture.h"

namespace QuonixTest {
namespace {

// Every entry field: null or not.
bool AllNull(const TADSEntries& AEntries) {
  const TADSEntries none;
  return std::memcmp(&AEntries, &none, sizeof none) == 0;
}

TEST(ADSLibLoad, EachBuildBindsItsEntriesAndVersion) {
  struct TCase {
    const char* File;
    int64_t Version;
    const char16_t* VersionStr;
    bool Optional;        // the optional entries are bound
    bool NullTerminate;   // terminators stay on after loading
  };
  const TCase cases[] = {
      {QX_ADS_MODERN, 1010000000, u"Quonix Advantage stand-in, not an Advantage engine ver 10.10b", true, true},
      {QX_ADS_LEGACY_LIB, 901000000, u"Quonix Advantage stand-in, not an Advantage engine ver 9.1a", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TADSStandinControl control(c.File);
    TADSLib lib(nullptr);
    String message;
    ASSERT_EQ(QXCode([&] { lib.Load(String(), Utf8ToString(c.File)); }, message), 0) << Utf8Encode(message);
    EXPECT_EQ(lib.GetVersion(), c.Version);
    EXPECT_EQ(lib.GetVersionStr(), c.VersionStr);
#define QX_ADS_EXPECT_BOUND(AName, AField, AOptional, AParams)                         \
  EXPECT_EQ(reinterpret_cast<void*>(lib.F##AField), (AOptional) && !c.Optional ? nullptr : control.Entry(#AName)) \
      << #AName;
    QX_ADS_ENTRIES(QX_ADS_EXPECT_BOUND)
#undef QX_ADS_EXPECT_BOUND
    EXPECT_EQ(control.NullTerminate(), c.NullTerminate);
    EXPECT_EQ(control.CallsOf("AdsNullTerminateStrings"), c.NullTerminate ? 0 : 1);
    lib.Unload();
    EXPECT_TRUE(AllNull(lib));
  }
}

TEST(ADSLibLoad, FailuresNameTheirCauseAndLeaveNothingLoaded) {
  struct TCase {
    const char* Name;
    const char* File;            // the engine to load
    const char* FailVersion;     // the version call fails with this text, or null
    int Code;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {"a missing required entry", QX_ADS_NOREQUIRED, nullptr, 315,
       u"[Quonix][Phys][ADS]-315. Cannot get vendor library entry point[s].\r\n[AdsDecryptTable]"},
      {"a file that does not load", "/nonexistent/libace.so", nullptr, 314,
       u"Cannot load vendor library [/nonexistent/libace.so]"},
      {"a failing version call", QX_ADS_MODERN, "the engine is not ready", 1800,
       u"[Quonix][Phys][ADS] the engine is not ready"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::optional<TADSStandinControl> control;
    if (c.FailVersion) {
      control.emplace(c.File);
      control->FailNext("AdsGetVersion", 6000, c.FailVersion);
    }
    TADSLib lib(nullptr);
    String message;
    EXPECT_EQ(QXCode([&] { lib.Load(String(), Utf8ToString(c.File)); }, message), c.Code);
    EXPECT_NE(message.find(c.Message), String::npos) << Utf8Encode(message);
    EXPECT_EQ(lib.GethDLL(), nullptr);
    EXPECT_TRUE(AllNull(lib));
  }
}

TEST(ADSLibLoad, AnOverReportedTextLengthReadsOnlyTheBuffer) {
  TADSStandinControl control;
  // A description longer than its buffer of 1025 fills the buffer, and the engine claims more
  // characters still: the text is what the buffer holds.
  const std::string description(1500, 'd');
  control.Get<void (*)(const char*)>("qxads_set_description")(description.c_str());
  control.SetLengthExcess(100);
  TADSLib lib(nullptr);
  ASSERT_EQ(QXCode([&] { lib.Load(String(), Utf8ToString(QX_ADS_MODERN)); }), 0);
  EXPECT_EQ(lib.GetVersionStr(), String(1025, u'd') + u" ver 10.10b");
}

TEST(ADSLib, TheFileNameComesFromTheHomesLibFolder) {
  struct TCase {
    const char16_t* Home;
    const char16_t* Lib;
    const char16_t* File;
  };
  const TCase cases[] = {
      {u"/opt/adv", u"", u"/opt/adv/lib/libace.so"},
      {u"/opt/adv/", u"libace64.so", u"/opt/adv/lib/libace64.so"},
      {u"", u"", u"libace.so"},
      {u"", u"/usr/local/lib/libace.so", u"/usr/local/lib/libace.so"},
      {u"/opt/adv", u"/elsewhere/libace.so", u"/elsewhere/libace.so"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TADSLib::LibraryFileName(c.Home, c.Lib), c.File) << Utf8Encode(c.Home);
}

TEST(ADSLib, AFieldReferenceIsANumberUpTo65534AndANameAbove) {
  char name[] = "CUSTOMER_NAME";
  EXPECT_EQ(TADSLib::DumpField(reinterpret_cast<ADSFIELD>(1)), u"#1");
  EXPECT_EQ(TADSLib::DumpField(reinterpret_cast<ADSFIELD>(65534)), u"#65534");
  EXPECT_EQ(TADSLib::DumpField(reinterpret_cast<ADSFIELD>(name)), u"CUSTOMER_NAME");
}

}  // namespace
}  // namespace QuonixTest
