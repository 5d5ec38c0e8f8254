// BDE aliases into connection definitions: every driver row over the export fixture, the import
// into a definition file (name clashes, the overwrite answers, failures that save nothing) and the
// BDE compatibility rules added to an existing definition.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlSettings.h"
#include "RtlString.h"
#include "bde_standin.h"
#include "uQXCompBDEAliasImport.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

using namespace Quonix;
using Quonix::BDEStandin::TScriptedSession;

namespace {

// Converts BDE aliases, taken from a scripted session or from an export text, into connection
// definitions and compares the outcome as plain text. Settings and Rules flatten a definition into
// strings, with ReadBack turning its stored options into objects first. MessageOf and CodeOf turn
// a raised exception into a value that can be compared. The tests that import into a file work in
// a temporary folder and load the file afresh to see what was really saved. The last tests add the
// compatibility rules to a definition directly, or import from bytes in memory.
IPtr<IQXStanConnectionDefs> NewDefs() {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  return defs;
}

IPtr<IQXStanOptions> ReadBack(IQXStanConnectionDef* ADef) {
  // A new container without a parent is built on each call, so options read from one definition
  // cannot show up in the next.
  IPtr<IQXStanOptions> opts(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXResourceOptions::StaticClass(), nullptr));
  ADef->ReadOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                    opts->GetResourceOptions());
  return opts;
}

// The definition's own parameters without its name and the option keys.
std::vector<std::string> Settings(IQXStanConnectionDef* ADef) {
  std::vector<std::string> lines;
  TStrings* params = ADef->GetParams();
  for (int i = 0; i < params->GetCount(); ++i) {
    const String line = params->GetStrings(i);
    // The option keys are searched for anywhere in the line, while "Name=" counts only at its
    // start. This keeps "User_Name=scott" and "ApplicationName=ledger" in the result and drops
    // just the definition's own name.
    if (line.find(u"Options.") == String::npos && line.find(u"Options=") == String::npos && line.rfind(u"Name=", 0) != 0)
      lines.push_back(Utf8Encode(line));
  }
  return lines;
}

// One text per map rule: "source>target", then the bounds that are set.
std::vector<std::string> Rules(IQXStanConnectionDef* ADef) {
  IPtr<IQXStanOptions> opts = ReadBack(ADef);
  std::vector<std::string> rules;
  TQXFormatOptions* fmt = opts->GetFormatOptions();
  // A definition without map rules of its own gives an empty list, which is what the PG case below
  // expects.
  if (!fmt->GetOwnMapRules()) return rules;
  // The unset marker is a parameter because precision and scale use -1 and sizes use 0xFFFFFFFF;
  // int64_t holds both without a change of value. Bounds 0 and 5 give "0-5", 256 with no maximum
  // gives "256-", and 255 with no minimum gives "-255".
  auto bound = [](int64_t AMin, int64_t AMax, int64_t AUnset) {
    return (AMin == AUnset ? std::string() : std::to_string(AMin)) + "-" +
           (AMax == AUnset ? std::string() : std::to_string(AMax));
  };
  for (int i = 0; i < fmt->GetMapRules()->GetCount(); ++i) {
    TQXMapRule* r = fmt->GetMapRules()->GetItems(i);
    // Cuts the two-letter prefix of the enumeration names, so dtSingle to dtDouble reads
    // "Single>Double".
    std::string text = Utf8Encode(GetEnumName(r->GetSourceDataType())).substr(2) + ">" +
                       Utf8Encode(GetEnumName(r->GetTargetDataType())).substr(2);
    // One set bound is enough to print the pair. A rule for precision 0 to 5 and scale 0 to 0 adds
    // " p0-5 s0-0", while a rule without bounds stays at "source>target".
    if (r->GetPrecMin() != -1 || r->GetPrecMax() != -1) text += " p" + bound(r->GetPrecMin(), r->GetPrecMax(), -1);
    if (r->GetScaleMin() != -1 || r->GetScaleMax() != -1) text += " s" + bound(r->GetScaleMin(), r->GetScaleMax(), -1);
    if (r->GetSizeMin() != 0xFFFFFFFFu || r->GetSizeMax() != 0xFFFFFFFFu)
      text += " z" + bound(r->GetSizeMin(), r->GetSizeMax(), 0xFFFFFFFFu);
    rules.push_back(text);
  }
  return rules;
}

std::string MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.what();
  }
  // A text no exception is expected to carry, so a missing error fails the comparison and shows
  // why.
  return "(nothing raised)";
}

// The library error code raised, or 0.
int CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  // Reached only when the action raised nothing or an EQXException was not involved: other
  // exceptions pass through to the test and fail it.
  return 0;
}

// These three rules close the expected lists of the definitions that take the ODBC rules. Rule
// lists are compared element by element, so their place at the end matters.
const std::vector<std::string> C_OdbcTailRules = {"DateTimeStamp>DateTime", "Byte>Int16", "GUID>ByteString"};

std::vector<std::string> Join(std::vector<std::string> A, const std::vector<std::string>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// ---------------------------------------------------------------------------------------------
// Every driver row over the fixture

struct TRowCase {
  const char16_t* Alias;
  std::vector<std::string> Settings;
  std::vector<std::string> Rules;
  // The option values expected after the import. A case names a default read at the start of the
  // test where neither the alias nor its driver is expected to change the option.
  int RowsetSize;
  int RecsMax;
  uint32_t Timeout;
  bool Meta;
  bool Blobs;
};

TEST(BDEAliasImport, EveryDriverRowOverTheExport) {
  TScriptedSession session;
  TQXBDEAliasImporter imp(&session);
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  // The definitions go into the list passed in, so this test needs no definition file.
  ASSERT_TRUE(imp.Execute(defs.Get()));
  // An empty definition read back supplies the defaults, which keeps the cases valid if a default
  // changes. It joins the imported definitions in the list but does not disturb them, as the cases
  // look theirs up by name.
  IPtr<IQXStanOptions> defaults = ReadBack(defs->AddConnectionDef().Get());
  const int rowset = defaults->GetFetchOptions()->GetRowsetSize();
  const int recsMax = defaults->GetFetchOptions()->GetRecsMax();
  const uint32_t timeout = defaults->GetResourceOptions()->GetCmdExecTimeout();
  const bool blobs = defaults->GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiBlobs);
  const bool meta = defaults->GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiMeta);

  // Each case holds the alias, its parameters, its map rules in order, then rowset size, record
  // limit, timeout in milliseconds and whether metadata and blobs are cached.
  const std::vector<TRowCase> cases = {
      // oci.dll in lower case is the default library; integers and BCD on; the driver's BLOBS TO CACHE
      // of 64 fills what the alias lacks; ROWSET SIZE and MAX ROWS differ from the BDE's defaults.
      {u"Oracle Müller",
       {"DriverID=Ora", "Database=orcl", "Password=tiger-secret", "User_Name=scott", "MonitorBy=Remote"},
       {"BCD>Int16 p0-5 s0-0", "BCD>Int32 p6-10 s0-0", "Double>BCD", "AnsiString>Memo z256-",
        "WideString>AnsiString z-255", "WideString>Memo z256-"},
       50, 1000, timeout, meta, true},
      {u"IBEmployee",
       {"DriverID=IB", "VendorLib=fbclient.so", "Database=localhost:/var/db/employee.fdb"},
       {"BCD>Double", "AnsiString>Memo z256-", "ByteString>Memo z256-", "WideString>AnsiString z-255",
        "WideString>Memo z256-", "DateTimeStamp>DateTime"},
       rowset, recsMax, timeout, true, false},
      {u"Ñandú SQL",
       {"DriverID=MSSQL", "ApplicationName=ledger", "Database=sales", "Address=10.0.0.5", "Language=us_english",
        "Server=mssrv"},
       Join({"Double>BCD s1-", "Double>BCD p-17 s1-", "Double>BCD p19- s1-", "Int64>BCD", "Currency>BCD"},
            C_OdbcTailRules),
       rowset, recsMax, 30000, meta, blobs},
      {u"AccessDb",
       {"DriverID=MSAcc", "Database=/data/shop.mdb", "SystemDB=/data/system.mdw", "User_Name=admin", "ReadOnly=True"},
       {"BCD>Double", "DateTimeStamp>DateTime"},
       rowset, recsMax, timeout, meta, blobs},
      // The driver's MAX QUERY TIME is the "none" value: no timeout.
      {u"Db2Prod", {"DriverID=DB2", "Alias=PRODDB"}, {"BCD>Double", "DateTimeStamp>DateTime"}, 100, recsMax, timeout,
       meta, blobs},
      {u"LiteViaOdbc",
       {"DriverID=ODBC", "ODBCDriver=SQLite3 ODBC", "DataSource=qxlite", "Database=/tmp/lite.db"},
       Join({"Double>BCD s1-", "Double>BCD p-17 s1-", "Double>BCD p19- s1-", "BCD>Double p18-18 s0-0", "Int64>BCD",
             "Currency>BCD"},
            C_OdbcTailRules),
       rowset, recsMax, timeout, meta, blobs},
      // A Paradox alias with an ODBC DSN goes through the ODBC row.
      {u"ParadoxOdbc", {"DriverID=ODBC", "ODBCDriver=PARADOX", "DataSource=pdxdsn"},
       Join({"BCD>Double", "Int64>Double"}, C_OdbcTailRules), rowset, recsMax, timeout, meta, blobs},
  };
  for (const TRowCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Alias));
    IPtr<IQXStanConnectionDef> def = defs->FindConnectionDef(c.Alias);
    ASSERT_TRUE(def);
    std::vector<std::string> settings = Settings(def.Get());
    std::vector<std::string> expected = c.Settings;
    // Parameters are sorted on both sides because their order is not tested. The map rules below
    // are compared unsorted.
    std::sort(settings.begin(), settings.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(Rules(def.Get()), c.Rules);
    IPtr<IQXStanOptions> opts = ReadBack(def.Get());
    EXPECT_EQ(opts->GetFetchOptions()->GetRowsetSize(), c.RowsetSize);
    EXPECT_EQ(opts->GetFetchOptions()->GetRecsMax(), c.RecsMax);
    EXPECT_EQ(opts->GetResourceOptions()->GetCmdExecTimeout(), c.Timeout);
    EXPECT_EQ(opts->GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiMeta), c.Meta);
    EXPECT_EQ(opts->GetFetchOptions()->GetCache().Contains(TQXFetchItem::fiBlobs), c.Blobs);
    // Expected of every case whatever its driver: the largest signed 32-bit integer, which leaves
    // BCD precision without a practical limit.
    EXPECT_EQ(opts->GetFormatOptions()->GetMaxBcdPrecision(), 2147483647);
  }
  // Paradox and dBASE aliases without an ODBC DSN are skipped.
  EXPECT_FALSE(defs->FindConnectionDef(u"Straße Paradox"));
  EXPECT_FALSE(defs->FindConnectionDef(u"DbaseFiles"));
}

TEST(BDEAliasImport, DatabaseListDecodesTheOemCodePage) {
  TScriptedSession session;
  // The session is activated by hand here; in the import tests Execute is called without this
  // step.
  session.Activate();
  std::vector<std::string> names;
  for (const TQXBDEDatabaseDesc& d : session.GetDatabaseList())
    names.push_back(Utf8Encode(d.Name) + "|" + Utf8Encode(d.DriverType));
  EXPECT_NE(std::find(names.begin(), names.end(), "Oracle Müller|ORACLE"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Ñandú SQL|MSSQL"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Straße Paradox|PARADOX"), names.end());
  // The list is not filtered by what can be imported: the seven aliases converted in the test
  // above plus the two skipped ones make nine.
  EXPECT_EQ(names.size(), 9u);
}

// ---------------------------------------------------------------------------------------------
// The import into a definition file

class BDEAliasImportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template must be a writable string
    // that ends with them.
    std::string tmpl = Utf8Encode(GetTempDir()) + "/qxbde.XXXXXX";
    FDir = ::mkdtemp(tmpl.data());
    FDefFile = FDir / "defs.ini";
    FExport = FDir / "export.ini";
    // DEMO and DEMO_1 are both taken, so the first free name for a clashing DEMO is DEMO_2. Keep
    // lists Database before DriverID, an order that would be lost if untouched definitions were
    // written anew.
    WriteFile(FDefFile,
              "[DEMO]\nDriverID=SQLite\nDatabase=/data/demo.db\n\n[DEMO_1]\nDriverID=SQLite\nDatabase=/data/one.db\n\n"
              "[Keep]\nDatabase=/data/keep.db\nDriverID=SQLite\n");
    ::chmod(FDefFile.c_str(), 0600);
    // Alias DEMO clashes with an existing definition and has another driver, so the driver tells
    // which of the two survived. Other clashes with nothing.
    WriteFile(FExport,
              "[DRIVER:MSSQL]\nROWSET SIZE=20\n\n[ALIAS:DEMO]\nTYPE=MSSQL\nSERVER NAME=srv\nUSER NAME=sa\n"
              "PASSWORD=demo-secret\n\n[ALIAS:Other]\nTYPE=DB2\nDB2 DSN=X\n");
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  static void WriteFile(const std::filesystem::path& APath, const std::string& AText) {
    // The stream is a temporary, so it is flushed and closed by the end of the statement and the
    // file is complete on return. Binary mode keeps the bytes as given.
    std::ofstream(APath, std::ios::binary) << AText;
  }
  static std::string ReadFile(const std::filesystem::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  String DefFile() const { return Utf8ToString(FDefFile.string()); }
  String ExportFile() const { return Utf8ToString(FExport.string()); }

  IPtr<IQXStanConnectionDefs> LoadDefs() const {
    // A new list is loaded from disk each time, so the checks see what was saved and not what an
    // importer still holds in memory.
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    defs->GetStorage()->SetFileName(DefFile());
    defs->Load();
    return defs;
  }
  std::vector<std::string> Names() const {
    IPtr<IQXStanConnectionDefs> defs = LoadDefs();
    std::vector<std::string> names;
    for (int i = 0; i < defs->GetCount(); ++i) names.push_back(Utf8Encode(defs->GetConnectionDefs(i)->GetName()));
    // Sorted so that the expected names do not depend on their order in the file.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path FDir, FDefFile, FExport;
};

TEST_F(BDEAliasImportFile, NameClashesAndTheOverwriteAnswers) {
  struct TCase {
    const char* Title;
    bool Overwrite;
    int Answer;  // -2: no question asked
    std::vector<std::string> Names;
    const char* DemoDriver;
  };
  const std::vector<TCase> cases = {
      {"without overwriting", false, -2, {"DEMO", "DEMO_1", "DEMO_2", "Keep", "Other"}, "SQLite"},
      {"Yes", true, 1, {"DEMO", "DEMO_1", "Keep", "Other"}, "MSSQL"},
      // "No" imports beside the existing definition under a free name, never under the same one.
      {"No", true, 0, {"DEMO", "DEMO_1", "DEMO_2", "Keep", "Other"}, "SQLite"},
  };
  const std::string original = ReadFile(FDefFile);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Each case starts from the same text, because the import before it has changed the file.
    WriteFile(FDefFile, original);
    TQXBDEExportSession session(ExportFile());
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    imp.SetOverwriteDefs(c.Overwrite);
    std::vector<std::string> asked;
    // Without an answer the handler stays unset, as the case that does not overwrite should have
    // nothing to ask.
    if (c.Answer != -2)
      imp.OnOverwrite = [&](const String& AName, int& AOverwrite) {
        // The question arrives with 1, the value for yes, already filled in; the handler replaces
        // it with the case's answer.
        EXPECT_EQ(AOverwrite, 1);
        asked.push_back(Utf8Encode(AName));
        AOverwrite = c.Answer;
      };
    EXPECT_TRUE(imp.Execute());
    EXPECT_EQ(Names(), c.Names);
    // SQLite means the old definition is still there, MSSQL that the alias has replaced it.
    EXPECT_EQ(Utf8Encode(LoadDefs()->FindConnectionDef(u"DEMO")->GetDriverID()), c.DemoDriver);
    if (c.Answer != -2) {
      // Exactly one question: Other has no namesake, and the names tried in search of a free one
      // are not asked about.
      EXPECT_EQ(asked, std::vector<std::string>{"DEMO"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(FDefFile.c_str(), &st), 0);
    // The imported alias carries a password, so the file must remain readable and writable by its
    // owner alone after it is saved.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The untouched definition keeps its own lines and order.
    EXPECT_NE(ReadFile(FDefFile).find("[Keep]\nDatabase=/data/keep.db\nDriverID=SQLite\n"), std::string::npos);
  }
}

TEST_F(BDEAliasImportFile, CancelAndFailuresLeaveTheFileAsItWas) {
  const std::string original = ReadFile(FDefFile);
  {
    TQXBDEExportSession session(ExportFile());
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    imp.SetOverwriteDefs(true);
    // The answer -1 cancels the whole import. Execute then returns false and raises nothing.
    imp.OnOverwrite = [](const String&, int& AOverwrite) { AOverwrite = -1; };
    EXPECT_FALSE(imp.Execute());
    EXPECT_EQ(ReadFile(FDefFile), original);
  }
  {
    // A non-numeric value names the alias and the parameter; the alias converted before it is not saved.
    WriteFile(FExport, "[ALIAS:Another]\nTYPE=DB2\n\n[ALIAS:Broken]\nTYPE=DB2\nROWSET SIZE=many\nPASSWORD=p4ss\n");
    TQXBDEExportSession session(ExportFile());
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    const std::string message = MessageOf([&] { imp.Execute(); });
    EXPECT_NE(message.find("[Broken]"), std::string::npos) << message;
    EXPECT_NE(message.find("[ROWSET SIZE]"), std::string::npos) << message;
    // The message may name the alias and the parameter but must repeat neither the bad value nor
    // the password beside it.
    EXPECT_EQ(message.find("many"), std::string::npos) << message;
    EXPECT_EQ(message.find("p4ss"), std::string::npos) << message;
    // The same importer runs a second time, so a failed run must leave it able to report the same
    // error again.
    EXPECT_EQ(CodeOf([&] { imp.Execute(); }), er_QX_ExplBDEParamInvalid);
    EXPECT_EQ(ReadFile(FDefFile), original);
  }
  // The value is in seconds and the option holds unsigned 32-bit milliseconds. 5000000 seconds are
  // 5000000000 ms, above the maximum of 4294967295, and -5 has no unsigned form.
  for (const char* value : {"-5", "5000000"}) {
    // A timeout the option cannot hold in milliseconds.
    SCOPED_TRACE(value);
    WriteFile(FExport, std::string("[ALIAS:Slow]\nTYPE=MSSQL\nMAX QUERY TIME=") + value + "\n");
    TQXBDEExportSession session(ExportFile());
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    EXPECT_EQ(CodeOf([&] { imp.Execute(); }), er_QX_ExplBDEParamInvalid);
    EXPECT_EQ(ReadFile(FDefFile), original);
  }
  {
    // The BDE failing on the second alias.
    TScriptedSession session;
    session.FailOn(TScriptedSession::TStep::AliasParams, u"IBEmployee");
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    // The session's own message must reach the caller unchanged. Aliases read before the failure
    // must not be saved.
    EXPECT_EQ(MessageOf([&] { imp.Execute(); }), "BDE alias cannot be read");
    EXPECT_EQ(ReadFile(FDefFile), original);
  }
  {
    // The session is built outside MessageOf, so the missing file has to be reported by Execute
    // and not by the constructor.
    TQXBDEExportSession session(Utf8ToString((FDir / "missing.ini").string()));
    TQXBDEAliasImporter imp(&session);
    imp.SetConnectionDefFileName(DefFile());
    EXPECT_NE(MessageOf([&] { imp.Execute(); }).find("missing.ini"), std::string::npos);
    EXPECT_EQ(CodeOf([&] { imp.Execute(); }), er_QX_ExplBDEExportUnreadable);
    EXPECT_EQ(ReadFile(FDefFile), original);
  }
}

TEST_F(BDEAliasImportFile, OnlyTheChosenAliases) {
  TQXBDEExportSession session(ExportFile());
  TQXBDEAliasImporter imp(&session);
  imp.SetConnectionDefFileName(DefFile());
  // The choice is written in lower case while the alias is Other, so names are matched without
  // regard to case. DEMO is not chosen, hence no DEMO_2 in the result.
  imp.GetAliasesToImport()->Add(u"other");
  EXPECT_TRUE(imp.Execute());
  EXPECT_EQ(Names(), (std::vector<std::string>{"DEMO", "DEMO_1", "Keep", "Other"}));
}

TEST_F(BDEAliasImportFile, ExportFoundThroughTheSettingsOrTheEnvironment) {
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
  // that pointer only tells whether the variable was set at all.
  const std::string savedConfig = oldConfig ? oldConfig : "";
  ::setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
  // The environment names the export when the settings store has none.
  ::setenv("QX_BDE_EXPORT", FExport.c_str(), 1);
  EXPECT_EQ(Utf8Encode(TQXBDEExportSession().GetFileName()), FExport.string());
  // The settings store's file and code page come first: a Latin-1 export read as such.
  const std::filesystem::path latin = FDir / "latin1.ini";
  // The byte E9 is é in ISO-8859-1 and is not valid UTF-8 on its own, so the name comes out as
  // Café only if the configured code page is used.
  WriteFile(latin, "[ALIAS:Caf\xE9]\nTYPE=DB2\n");
  {
    // The settings go to the temporary folder set above, not to the user's own. The block ends the
    // registry object's life before the importer looks for its export.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(C_QX_BDEKey, true));
    reg.WriteString(u"ExportFile", Utf8ToString(latin.string()));
    reg.WriteString(u"CodePage", u"ISO-8859-1");
  }
  // With no session passed in, the importer has to find the export by itself. The environment
  // still names the other export, so a result without Other or DEMO_2 shows that the settings won.
  TQXBDEAliasImporter imp;
  imp.SetConnectionDefFileName(DefFile());
  EXPECT_TRUE(imp.Execute());
  ::unsetenv("QX_BDE_EXPORT");
  // A variable that was not set before is removed, not left empty, so later tests see the
  // environment as it was.
  if (oldConfig)
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Café", "DEMO", "DEMO_1", "Keep"}));
}

// ---------------------------------------------------------------------------------------------
// BDE compatibility of an existing definition

TEST(BDEAliasImport, MakeBDECompatibleByDriver) {
  struct TCase {
    std::vector<const char16_t*> Params;
    // The two switches passed to MakeBDECompatible. For Ora they replace "BCD>Double" with the two
    // integer rules and "Double>BCD"; for MSAcc "BCD>Double" stays even with both on.
    bool BCD, Integers;
    std::vector<std::string> Rules;
  };
  const std::vector<std::string> odbcOff = Join({"BCD>Double", "Int64>Double"}, C_OdbcTailRules);
  // Driver names appear in mixed case ("ora", "openodbc", "mssql") because matching must ignore
  // it. For the bridge drivers TDBX and DBX the rules follow from DriverName and RDBMS together,
  // as in the MSACCESS case, which gets the same two rules as MSAcc.
  const std::vector<TCase> cases = {
      {{u"DriverID=Ora"}, false, false,
       {"BCD>Double", "AnsiString>Memo z256-", "WideString>AnsiString z-255", "WideString>Memo z256-"}},
      {{u"DriverID=ora"}, true, true,
       {"BCD>Int16 p0-5 s0-0", "BCD>Int32 p6-10 s0-0", "Double>BCD", "AnsiString>Memo z256-",
        "WideString>AnsiString z-255", "WideString>Memo z256-"}},
      {{u"DriverID=IB"}, true, false,
       {"Currency>BCD", "AnsiString>Memo z256-", "ByteString>Memo z256-", "WideString>AnsiString z-255",
        "WideString>Memo z256-", "DateTimeStamp>DateTime"}},
      {{u"DriverID=DB2"}, true, false, {"DateTimeStamp>DateTime"}},
      {{u"DriverID=MSAcc"}, true, true, {"BCD>Double", "DateTimeStamp>DateTime"}},
      {{u"DriverID=MySQL"}, false, false, odbcOff},
      {{u"DriverID=PG"}, true, true, {}},
      {{u"DriverID=TDBX", u"DriverName=openodbc", u"RDBMS=mssql"}, true, false,
       Join({"Double>BCD s1-", "Double>BCD p-17 s1-", "Double>BCD p19- s1-", "Int64>BCD", "Currency>BCD"},
            C_OdbcTailRules)},
      {{u"DriverID=DBX", u"DriverName=OpenODBC", u"RDBMS=MSACCESS"}, false, false,
       {"BCD>Double", "DateTimeStamp>DateTime"}},
      {{u"DriverID=TDBX", u"DriverName=OpenODBC", u"RDBMS=Oracle"}, true, false,
       Join({"Double>BCD s1-", "Double>BCD p-17 s1-", "Double>BCD p19- s1-", "BCD>Double p18-18 s0-0", "Int64>BCD",
             "Currency>BCD"},
            C_OdbcTailRules)},
  };
  for (const TCase& c : cases) {
    // The bridge cases have a third parameter, the RDBMS kind, which tells their traces apart.
    SCOPED_TRACE(Utf8Encode(c.Params[0]) + (c.Params.size() > 2 ? Utf8Encode(c.Params[2]) : std::string()));
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
    for (const char16_t* p : c.Params) def->GetParams()->Add(p);
    // No session is needed, since the rules are worked out from the definition alone.
    TQXBDEAliasImporter imp(nullptr);
    imp.MakeBDECompatible(def.Get(), c.BCD, c.Integers);
    EXPECT_EQ(Rules(def.Get()), c.Rules);
  }
}

TEST(BDEAliasImport, MakeBDECompatibleAppendsAndRefusesOtherBridgeDrivers) {
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
  def->SetDriverID(u"DB2");
  IPtr<IQXStanOptions> own = ReadBack(def.Get());
  own->GetFormatOptions()->SetOwnMapRules(true);
  own->GetFormatOptions()->GetMapRules()->Add(TQXDataType::dtSingle, TQXDataType::dtDouble);
  // The options were read into a separate container, so the added rule reaches the definition only
  // when written back.
  def->WriteOptions(own->GetFormatOptions(), own->GetUpdateOptions(), own->GetFetchOptions(),
                    own->GetResourceOptions());
  TQXBDEAliasImporter imp(nullptr);
  imp.MakeBDECompatible(def.Get(), false, false);
  // The second call is deliberate: rules are appended without a check for duplicates. One own rule
  // plus two from each call make the five expected below, with the own rule still first.
  imp.MakeBDECompatible(def.Get(), false, false);
  EXPECT_EQ(Rules(def.Get()), (std::vector<std::string>{"Single>Double", "BCD>Double", "DateTimeStamp>DateTime",
                                                         "BCD>Double", "DateTimeStamp>DateTime"}));

  IPtr<IQXStanConnectionDef> bridge = defs->AddConnectionDef();
  for (const char16_t* p : {u"DriverID=TDBX", u"DriverName=Oracle", u"RDBMS=ORACLE"}) bridge->GetParams()->Add(p);
  // Taken before the call to show that a refused definition keeps its parameters unchanged.
  const String before = bridge->GetParams()->GetText();
  EXPECT_EQ(MessageOf([&] { imp.MakeBDECompatible(bridge.Get(), true, true); }),
            "Cannot make connection definition compatible with BDE.\n"
            "Reason - driver and RDBMS kind pair is unsupported");
  EXPECT_EQ(bridge->GetParams()->GetText(), before);
}

}  // namespace

// A definition's name reads trimmed: an alias named with blanks around it goes beside the
// definition of its trimmed name under a free one, not into a duplicate the list refuses.
TEST(BDEAliasImport, AnAliasWithBlanksAroundItsNameTakesAFreeName) {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  TQXBDEExportSession session(u"blanks.ini", u"CP850");
  // The names differ only by blanks. The first alias takes Sales; the second trims to the same
  // name, finds it taken and becomes Sales_1.
  const std::string text = "[ALIAS:Sales]\nTYPE=X\nODBC DSN=one\n[ALIAS: Sales ]\nTYPE=X\nODBC DSN=two\n";
  session.LoadFromBytes(TBytes(text.begin(), text.end()));
  TQXBDEAliasImporter importer(&session);
  // Code 0 means that the import ran through without raising.
  EXPECT_EQ(CodeOf([&] { importer.Execute(defs.Get()); }), 0);
  ASSERT_EQ(defs->GetCount(), 2);
  EXPECT_EQ(defs->GetConnectionDefs(0)->GetName(), u"Sales");
  EXPECT_EQ(defs->GetConnectionDefs(1)->GetName(), u"Sales_1");
}
