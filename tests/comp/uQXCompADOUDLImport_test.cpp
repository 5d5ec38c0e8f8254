// The link-file importer: provider strings into driver parameters, map rules per driver, the
// definitions it adds or reuses, and link files (UTF-16 with or without a mark) from a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXCompADOUDLImport.h"
#include "uQXPhysIntf.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace std::string_literals;

namespace {

// A separate, empty list for the importer under test, so a name left by one case, such as "M" or
// "Sales", cannot clash in the next and change its numbering or its count.
IPtr<IQXStanConnectionDefs> NewDefs() {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  return defs;
}

// The definition's own parameters without the option keys, as "name=value" lines.
std::vector<String> Settings(IQXStanConnectionDef* ADef) {
  std::vector<String> lines;
  TStrings* params = ADef->GetParams();
  for (int i = 0; i < params->GetCount(); ++i) {
    const String line = params->GetStrings(i);
    // An import also writes the option sets into the definition, map rules among them. Dropping
    // these lines leaves the driver settings that the tables list. The search covers the whole
    // line, so a setting whose value contains "Options=" would be dropped too.
    if (line.find(u"Options.") == String::npos && line.find(u"Options=") == String::npos) lines.push_back(line);
  }
  return lines;
}

// The container goes straight into an IPtr. Callers keep that pointer in a local for as long as
// they use the raw option pointers taken from it.
IPtr<IQXStanOptions> NewOptions() {
  return IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                      TQXUpdateOptions::StaticClass(),
                                                      TQXResourceOptions::StaticClass(), nullptr));
}

// Loads the stored options into a new container, so a check sees what was really written to the
// definition and not an option object the importer worked on.
IPtr<IQXStanOptions> ReadBack(IQXStanConnectionDef* ADef) {
  IPtr<IQXStanOptions> opts = NewOptions();
  // The order here is format, update, fetch, resource, the same as for WriteOptions, while the
  // container above is built from fetch, update, resource.
  ADef->ReadOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                    opts->GetResourceOptions());
  return opts;
}

// The map rules read back from the definition, one text per rule.
std::vector<std::string> Rules(IQXStanConnectionDef* ADef) {
  IPtr<IQXStanOptions> opts = ReadBack(ADef);
  std::vector<std::string> rules;
  TQXFormatOptions* fmt = opts->GetFormatOptions();
  // Rules the format options do not own are not reported. A definition that got no rules therefore
  // gives an empty list, which the interbase row and the test without map data types expect.
  if (!fmt->GetOwnMapRules()) return rules;
  for (int i = 0; i < fmt->GetMapRules()->GetCount(); ++i) {
    TQXMapRule* r = fmt->GetMapRules()->GetItems(i);
    std::string text = Utf8Encode(GetEnumName(r->GetSourceDataType())) + ">" + Utf8Encode(GetEnumName(r->GetTargetDataType()));
    // A PrecMax of -1 is taken as "no range" and the text ends after the types. With precision 0
    // to 9 and scale 0 to 0 the rule reads "dtFmtBCD>dtInt32(0-9,0-0)".
    if (r->GetPrecMax() != -1)
      text += "(" + std::to_string(r->GetPrecMin()) + "-" + std::to_string(r->GetPrecMax()) + "," +
              std::to_string(r->GetScaleMin()) + "-" + std::to_string(r->GetScaleMax()) + ")";
    rules.push_back(text);
  }
  return rules;
}

// Turns an expected failure into text that can be compared. The marker for a quiet return makes a
// missing exception show up as a wrong message, and a thrown object that is not an Exception
// passes through to the test framework.
std::string MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// A folder of the test's own, removed with its files.
struct TUDLFolder {
  std::filesystem::path Path;
  TUDLFolder() {
    std::string tmpl = Utf8Encode(GetTempDir()) + "/qxudl.XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
    // std::string and not a literal.
    Path = ::mkdtemp(tmpl.data());
  }
  ~TUDLFolder() { std::filesystem::remove_all(Path); }
  String File(const std::string& AName) const { return Utf8ToString((Path / AName).string()); }
  void WriteBytes(const std::string& AName, const std::string& ABytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // importer opens it. An existing file is truncated, which the loops that reuse one file name
    // need, and a std::string keeps its embedded zero bytes.
    std::ofstream(Path / AName, std::ios::binary) << ABytes;
  }
  // The text as UTF-16 little-endian, with or without the FF FE mark.
  static std::string Encode(const String& AText, bool AMark = true) {
    std::string bytes = AMark ? std::string("\xFF\xFE") : std::string();
    // Works on single code units, low byte first: u'P' (0x0050) becomes 50 00 and 0xD83D becomes
    // 3D D8. Surrogates are not checked for a partner, so the damaged-file cases can write a lone
    // one.
    for (char16_t c : AText) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  }
  String Write(const std::string& AName, const String& AText, bool AMark = true) const {
    WriteBytes(AName, Encode(AText, AMark));
    return File(AName);
  }
  // The usual link file: section line, comment line, connection string.
  static String UDLText(const String& AConnStr) {
    // The two leading lines are part of the format the importer insists on: the damaged-file cases
    // expect a refusal when the comment line is absent and when both are.
    return u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + AConnStr + u"\r\n";
  }
  String WriteUDL(const std::string& AName, const String& AConnStr, bool AMark = true) const {
    return Write(AName, UDLText(AConnStr), AMark);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Provider strings

struct TTranslationCase {
  const char* Title;
  const char16_t* ConnStr;
  std::vector<String> Expected;  // the definition's settings besides the name, in any order
};

// Runs each row through a new importer and a new list and compares the complete settings, so an
// extra parameter fails the row just as a missing or wrong one does.
TEST(CompUDLImport, ProviderStringsBecomeTheDriversParameters) {
  // Key priority comes from the importer, not from the order in the string: Server=s2 stands
  // before Data Source=s1, yet Server=s1 is expected. A first key that is present but empty still
  // wins, so "Data Source=;Server=s2" gives no server. For DB2 the host "db.local:50000" splits
  // into Server=db.local and Port=50000. Data Source is the database when there is a host, and the
  // alias when there is none.
  const TTranslationCase cases[] = {
      {"sql server, integrated security", u"Provider=SQLOLEDB.1;Data Source=srv;Initial Catalog=sales;"
                                          u"Integrated Security=SSPI;User ID=bob;Password=pw",
       {u"DriverID=MSSQL", u"Server=srv", u"Database=sales", u"OSAuthent=Yes", u"User_Name=bob", u"Password=pw"}},
      {"sql server, first key present wins, the other keys",
       u"Provider=SQLNCLI.10;Server=s2;Data Source=s1;Database=d;Catalog=c;Trusted_Connection=yes;"
       u"Network Library=dbmssocn;Network Address=10.0.0.1,1433;Current Language=us_english;"
       u"Application Name=app;Workstation ID=ws;UID=u;PWD=p",
       {u"DriverID=MSSQL", u"Server=s1", u"Database=c", u"OSAuthent=Yes", u"Network=dbmssocn",
        u"Address=10.0.0.1,1433", u"Language=us_english", u"ApplicationName=app", u"Workstation=ws",
        u"User_Name=u", u"Password=p"}},
      {"sql server, security neither SSPI nor trusted; empty first key sets nothing",
       u"Provider=SQLOLEDB.1;Integrated Security=True;Trusted_Connection=0;Data Source=;Server=s2",
       {u"DriverID=MSSQL"}},
      {"oracle, OSAuthent as 1", u"Provider=OraOLEDB.Oracle.1;Data Source=orcl;OSAuthent=1;User ID=scott",
       {u"DriverID=Ora", u"Database=orcl", u"OSAuthent=Yes", u"User_Name=scott"}},
      {"oracle, integrated as True", u"Provider=MSDAORA.1;Data Source=orcl;Integrated Security=true",
       {u"DriverID=Ora", u"Database=orcl", u"OSAuthent=Yes"}},
      {"oracle, neither", u"Provider=MSDAORA.1;Integrated Security=no", {u"DriverID=Ora"}},
      {"access, system database",
       u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/db.mdb;Jet OLEDB:System Database=/d/sys.mdw",
       {u"DriverID=MSAcc", u"Database=/d/db.mdb", u"SystemDB=/d/sys.mdw"}},
      {"access, extended properties merged",
       u"Provider=Microsoft.ACE.OLEDB.12.0;Extended Properties=\"Data Source=x.accdb;'QX$Pooled=True'\"",
       {u"DriverID=MSAcc", u"Database=x.accdb", u"Pooled=True"}},
      {"db2, host and port split",
       u"Provider=IBMDADB2.1;Hostname=db.local:50000;Database=SAMPLE;Protocol=TCPIP;trusted_connection=Yes",
       {u"DriverID=DB2", u"Server=db.local", u"Port=50000", u"Database=SAMPLE", u"Protocol=TCPIP", u"Trusted=YES"}},
      {"db2, location without port, Port key, data source as database",
       u"Provider=IBMDADB2.DB2COPY1;Location=h2;Data Source=S2;Port=446",
       {u"DriverID=DB2", u"Server=h2", u"Port=446", u"Database=S2"}},
      {"db2, no host: alias", u"Provider=IBMDADB2.1;Data Source=ALIAS1;trusted_connection=true",
       {u"DriverID=DB2", u"Alias=ALIAS1"}},
      {"sql anywhere, later keys",
       u"Provider=SAOLEDB.11;Eng=e;DBN=d;DBF=f.db;Links=tcpip;Integrated=Yes;Encryption=simple;Compress=TRUE",
       {u"DriverID=ASA", u"Server=e", u"Database=d", u"DatabaseFile=f.db", u"ODBCAdvanced=CommLinks=tcpip",
        u"OSAuthent=Yes", u"Encrypt=simple", u"Compress=Yes"}},
      {"sql anywhere, first keys", u"Provider=ASAProv.90;Data Source=ds;DatabaseName=dn;CommLinks=shmem;Compress=no",
       {u"DriverID=ASA", u"Server=ds", u"Database=dn", u"ODBCAdvanced=CommLinks=shmem"}},
      {"interbase, location before data source",
       u"Provider=LCPI.IBProvider.3;Location=h:/db.fdb;Data Source=other;Role=r;Character Set=UTF8",
       {u"DriverID=IB", u"Database=h:/db.fdb", u"RoleName=r", u"CharacterSet=UTF8"}},
      {"interbase, data source", u"Provider=sibprovider;Data Source=/db.gdb", {u"DriverID=IB", u"Database=/db.gdb"}},
      {"odbc, extended properties kept whole and not merged",
       u"Provider=MSDASQL.1;DSN=mydsn;Extended Properties=\"DSN=other;UID=x\"",
       {u"DriverID=ODBC", u"DataSource=mydsn", u"ODBCAdvanced=DSN=other;UID=x"}},
      {"direct, a driver without an import of its own: common keys only",
       u"Provider=QX$DRIVER_ID_SQLite;Database=x.db;User ID=u;qx$Database=y.db;QX$=z",
       {u"DriverID=SQLITE", u"User_Name=u", u"Database=y.db"}},
      {"direct, unknown driver", u"Provider=qx$driver_id_Future;Password=p", {u"DriverID=FUTURE", u"Password=p"}},
      {"direct, a driver with its own import", u"Provider=qx$driver_id_mssql;Data Source=s",
       {u"DriverID=MSSQL", u"Server=s"}},
      {"quoted values", u"Provider='SQLOLEDB.1';Data Source='srv';Password=\"a;b=c\"",
       {u"DriverID=MSSQL", u"Server=srv", u"Password=a;b=c"}},
  };
  // In the rows for direct providers, a key prefixed with QX$ in either case is copied without the
  // prefix, so "qx$Database=y.db" gives Database=y.db. A bare "QX$=z" names no parameter and sets
  // nothing, and the plain Database=x.db is not taken over because that driver has no import of
  // its own.
  for (const TTranslationCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    IPtr<IQXStanConnectionDef> def = imp.ImportConnStr(c.ConnStr, defs.Get(), u"Imported");
    std::vector<String> expected = c.Expected;
    // The definition keeps its name among its parameters, so the line is added here once and the
    // table rows leave it out.
    expected.push_back(u"Name=Imported");
    std::vector<String> actual = Settings(def.Get());
    // The order in which settings are written is not checked, so both lists are sorted first.
    // Duplicates would still show, because the sorted lists are compared element by element.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  }
}

TEST(CompUDLImport, ProvidersAreRecognisedAndUnknownOnesRefusedWithoutADefinition) {
  TQXADOUDLImporter imp;
  String provider;
  // Starts as true so that the first EXPECT_FALSE proves the call sets the flag itself, even for a
  // provider that is not direct.
  bool direct = true;
  EXPECT_EQ(imp.GetRDBMSKind(u"Provider=sqloledb.1", provider, direct), TQXRDBMSKind::mkMSSQL);
  // The provider comes back in upper case whatever the input was. The refusal message further down
  // shows the same form, "ACME.DB.1" for "Acme.Db.1".
  EXPECT_EQ(provider, u"SQLOLEDB.1");
  EXPECT_FALSE(direct);
  EXPECT_EQ(imp.GetRDBMSKind(u"Provider=QX$DRIVER_ID_pg", provider, direct), TQXRDBMSKind::mkPostgreSQL);
  EXPECT_TRUE(direct);
  // An X stands where the direct prefix has its last underscore. The underscore must match
  // literally and not as a wildcard, and the flag, true from the call before, must be reset to
  // false.
  EXPECT_EQ(imp.GetRDBMSKind(u"Provider=QX$DRIVER_IDXSQLite", provider, direct), TQXRDBMSKind::mkUnknown);
  EXPECT_FALSE(direct);
  // The pattern wants the dot after the name.
  EXPECT_EQ(imp.GetRDBMSKind(u"Provider=SQLOLEDB", provider, direct), TQXRDBMSKind::mkUnknown);

  // The key is found after other keys, in lower case and with blanks around the equals sign. A
  // File Name key counts as well, while a string with DriverID is not taken for an ADO one.
  EXPECT_TRUE(imp.IsADOConnectingString(u"Data Source=x; provider = SQLOLEDB.1"));
  EXPECT_TRUE(imp.IsADOConnectingString(u"File Name=/x.udl"));
  EXPECT_FALSE(imp.IsADOConnectingString(u"DriverID=SQLite;Database=x.db"));

  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  EXPECT_EQ(MessageOf([&] { imp.ImportConnStr(u"Provider=Acme.Db.1;Password=s3cret", defs.Get(), u"A"); }),
            "UDL import for provider [ACME.DB.1] is not supported");
  // Without a Provider key the same message is raised with nothing between the brackets.
  EXPECT_EQ(MessageOf([&] { imp.ImportConnStr(u"Data Source=x", defs.Get(), u"A"); }),
            "UDL import for provider [] is not supported");
  // Both refusals must come before a definition is added, or the caller's list would keep an empty
  // entry named "A".
  EXPECT_EQ(defs->GetCount(), 0);
}

// The importer stores "SQLITE" for "QX$DRIVER_ID_SQLite". Asking the manager with exactly that
// stored text shows that the changed case does not lose the driver.
TEST(CompUDLImport, TheDirectProvidersUpperCaseIdentifierStillReachesItsDriver) {
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  IPtr<IQXStanConnectionDef> def = imp.ImportConnStr(u"Provider=QX$DRIVER_ID_SQLite", defs.Get(), u"Lite");
  ASSERT_EQ(def->GetDriverID(), u"SQLITE");
  IPtr<IQXPhysManagerMetadata> meta;
  QXPhysManager()->CreateMetadata(meta);
  EXPECT_EQ(meta->GetRDBMSKind(def->GetDriverID()), TQXRDBMSKind::mkSQLite);
}

// Passwords are values: they survive separators and quotes when the definition builds its string
// again, and no message of the importer shows them.
TEST(CompUDLImport, ImportedPasswordsStayOneValueAndStayOutOfMessages) {
  // These values hold the characters that structure a connection string: separator, equals sign,
  // braces and both quotes. The last one has its braces the wrong way round, so it cannot pass as
  // an already braced value.
  const String secrets[] = {u"p;w", u"a=b", u"{x}y", u"q\"uo'te", u"}{;="};
  for (const String& secret : secrets) {
    SCOPED_TRACE(Utf8Encode(secret));
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    // The source string quotes the value as an OLE DB string does, doubling inner quotes.
    String quoted = u"\"";
    // Doubles the double quotes alone: q"uo'te becomes q""uo'te inside the outer quotes, and the
    // single quote stays as it is.
    for (char16_t c : secret) quoted += c == u'"' ? String(u"\"\"") : String(1, c);
    quoted += u"\"";
    IPtr<IQXStanConnectionDef> def =
        imp.ImportConnStr(u"Provider=SQLOLEDB.1;Data Source=srv;Password=" + quoted, defs.Get(), u"S");
    EXPECT_EQ(def->GetPassword(), secret);
    IPtr<IQXStanConnectionDef> copy;
    QXCreateInterface(copy);
    // Builds the string and parses it into a second, unconnected definition. That is where a value
    // quoted wrongly would be cut off or split into further parameters.
    copy->ParseString(def->BuildString(nullptr), nullptr);
    EXPECT_EQ(copy->GetPassword(), secret);
    // The server is checked as well, since a badly quoted password could swallow or overwrite a
    // neighbouring setting while reading back correctly itself.
    EXPECT_EQ(copy->GetServer(), u"srv");
  }
  TQXADOUDLImporter imp;
  TUDLFolder dir;
  // Written without the two header lines, so the importer refuses the file although its text holds
  // a password that a careless message could quote.
  const String bad = dir.Write("bad.udl", u"Provider=SQLOLEDB.1;Password=TopSecret\r\n");
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  const std::string messages =
      MessageOf([&] { imp.ImportUDL(bad, defs.Get(), u""); }) +
      MessageOf([&] { imp.ImportConnStr(u"Provider=X.1;Password=TopSecret", defs.Get(), u"A"); });
  EXPECT_EQ(messages.find("TopSecret"), std::string::npos) << messages;
}

// ---------------------------------------------------------------------------------------------
// Map rules

struct TMapCase {
  const char* Title;
  const char16_t* ConnStr;
  // Used for the definition given to MakeADOCompatible, which has no provider string to go by. The
  // "mssql" row shows that the case of the id does not matter.
  const char16_t* DriverID;
  bool EnableBCD;
  bool ForceWide;
  // Compared in the order written, without sorting, so a change in the order of the rules fails
  // the row.
  std::vector<std::string> Rules;
};

// Three routes must lead to the same rules: a first import, a second import through the same
// importer, and MakeADOCompatible on a definition that already exists.
TEST(CompUDLImport, EachImportWritesItsMapRulesAndSoDoesMakeADOCompatible) {
  // Nine digits without decimals reach 999,999,999 at most, which fits a signed 32-bit integer
  // with its limit of 2,147,483,647. Ten digits might not fit, hence the upper precision of 9.
  const std::string int9 = "dtFmtBCD>dtInt32(0-9,0-0)";
  const std::vector<std::string> common = {"dtCurrency>dtFmtBCD", "dtByte>dtUInt16", "dtSByte>dtInt16",
                                           "dtUInt32>dtInt32"};
  // Appends the lists in the order given, so a row can place the shared rules between its driver's
  // own.
  auto join = [](std::initializer_list<std::vector<std::string>> AParts) {
    std::vector<std::string> all;
    for (const auto& p : AParts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // With BCD off, the rows other than interbase end up with a rule from dtFmtBCD to dtDouble; with
  // BCD on it is absent. Access limits that rule to precision 16 and scale 6. Forcing wide strings
  // adds the string rule for Oracle, Access, DB2 and ODBC, but not for SQL Server or SQL Anywhere.
  // Interbase gets no rules at all.
  const TMapCase cases[] = {
      {"sql server", u"Provider=SQLOLEDB.1", u"MSSQL", false, true,
       join({{int9, "dtDouble>dtFmtBCD(19-19,4-4)"}, common, {"dtFmtBCD>dtDouble", "dtDateTimeStamp>dtDateTime"}})},
      {"sql server with BCD", u"Provider=SQLOLEDB.1", u"mssql", true, false,
       join({{int9, "dtDouble>dtFmtBCD(19-19,4-4)"}, common, {"dtDateTimeStamp>dtDateTime"}})},
      {"oracle", u"Provider=MSDAORA.1", u"Ora", false, false, {int9, "dtFmtBCD>dtDouble"}},
      {"oracle wide, BCD", u"Provider=MSDAORA.1", u"Ora", true, true, {int9, "dtAnsiString>dtWideString"}},
      {"access wide", u"Provider=Microsoft.Jet.OLEDB.4.0", u"MSAcc", false, true,
       join({common, {"dtFmtBCD>dtDouble(16-16,6-6)", "dtAnsiString>dtWideString", "dtDateTimeStamp>dtDateTime"}})},
      {"db2 wide", u"Provider=IBMDADB2.1", u"DB2", false, true,
       join({{int9}, common, {"dtFmtBCD>dtDouble", "dtAnsiString>dtWideString", "dtDateTimeStamp>dtDateTime"}})},
      {"sql anywhere wide (no wide rule)", u"Provider=SAOLEDB.11", u"ASA", false, true,
       join({common, {"dtFmtBCD>dtDouble", "dtDateTimeStamp>dtDateTime"}})},
      {"odbc wide", u"Provider=MSDASQL.1", u"ODBC", false, true,
       join({common, {"dtFmtBCD>dtDouble", "dtAnsiString>dtWideString", "dtDateTimeStamp>dtDateTime"}})},
      {"direct with BCD", u"Provider=QX$DRIVER_ID_SQLite", u"SQLite", true, false,
       join({common, {"dtDateTimeStamp>dtDateTime"}})},
      {"interbase", u"Provider=SIBProvider", u"IB", false, true, {}},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TQXADOUDLImporter imp;
    // Both switches are set before the import, because the rules are written during it.
    imp.SetEnableBCD(c.EnableBCD);
    imp.SetForceWideString(c.ForceWide);
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    IPtr<IQXStanConnectionDef> def = imp.ImportConnStr(c.ConnStr, defs.Get(), u"M");
    EXPECT_EQ(Rules(def.Get()), c.Rules) << "import";
    // A second import through the same importer starts from its own rules again.
    EXPECT_EQ(Rules(imp.ImportConnStr(c.ConnStr, defs.Get(), u"M").Get()), c.Rules) << "second import";

    // An existing definition keeps its options and gets the same rules.
    IPtr<IQXStanConnectionDef> existing = defs->AddConnectionDef();
    existing->SetName(u"Existing");
    existing->SetDriverID(c.DriverID);
    IPtr<IQXStanOptions> opts = NewOptions();
    // Stands for an option the definition had before the call. If MakeADOCompatible wrote a new
    // option set without first reading the stored one, the 77 would be gone in the check at the
    // end.
    opts->GetFetchOptions()->SetRowsetSize(77);
    existing->WriteOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                           opts->GetResourceOptions());
    imp.MakeADOCompatible(existing.Get());
    EXPECT_EQ(Rules(existing.Get()), c.Rules) << "existing definition";
    EXPECT_EQ(ReadBack(existing.Get())->GetFetchOptions()->GetRowsetSize(), 77);
  }
}

TEST(CompUDLImport, WithoutMapDataTypesNoRulesAreWritten) {
  TQXADOUDLImporter imp;
  imp.SetMapDataTypes(false);
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  EXPECT_TRUE(Rules(imp.ImportConnStr(u"Provider=SQLOLEDB.1", defs.Get(), u"M").Get()).empty());
  IPtr<IQXStanConnectionDef> existing = defs->AddConnectionDef();
  // The driver id has to be there before MakeADOCompatible, which picks the rules by driver. DB2
  // would get rules here if the switch were on.
  existing->SetDriverID(u"DB2");
  imp.MakeADOCompatible(existing.Get());
  EXPECT_TRUE(Rules(existing.Get()).empty());
}

// ---------------------------------------------------------------------------------------------
// Definitions

TEST(CompUDLImport, NameClashesAreNumberedOrResolvedByTheOverwriteAnswer) {
  // The two strings differ in the server alone, so reading the server tells which import a
  // definition came from.
  const String first = u"Provider=SQLOLEDB.1;Data Source=one";
  const String second = u"Provider=SQLOLEDB.1;Data Source=two";
  {
    SCOPED_TRACE("overwrite off");
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    imp.ImportConnStr(first, defs.Get(), u"Sales");
    // "Sales" is taken, so this import becomes "Sales_1" and the next one "Sales_2". The first
    // definition must keep server "one".
    IPtr<IQXStanConnectionDef> b = imp.ImportConnStr(second, defs.Get(), u"Sales");
    IPtr<IQXStanConnectionDef> c = imp.ImportConnStr(second, defs.Get(), u"Sales");
    EXPECT_EQ(b->GetName(), u"Sales_1");
    EXPECT_EQ(c->GetName(), u"Sales_2");
    EXPECT_EQ(defs->FindConnectionDef(u"Sales")->GetServer(), u"one");
  }
  struct TAnswer {
    const char* Title;
    // Whether a handler is attached. When false, the Answer of that row is not used.
    bool Assigned;
    int Answer;
    // Definitions in the list after both imports: 2 when the clash led to a numbered one,
    // otherwise 1.
    int Count;
    const char16_t* SalesServer;
    const char16_t* ResultName;
  };
  const TAnswer answers[] = {
      {"no event: overwritten", false, 0, 1, u"two", u"Sales"},
      {"0: a new, numbered definition", true, 0, 2, u"one", u"Sales_1"},
      {"-1: kept unchanged", true, -1, 1, u"one", u"Sales"},
      {"other: overwritten", true, 5, 1, u"two", u"Sales"},
  };
  for (const TAnswer& a : answers) {
    SCOPED_TRACE(a.Title);
    TQXADOUDLImporter imp;
    imp.SetOverwriteDefs(true);
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    // The prefixed key puts a parameter "Extra" into the first definition that the second string
    // lacks. If it is still there after an overwrite, the old parameters were not cleared.
    imp.ImportConnStr(first + u";QX$Extra=1", defs.Get(), u"Sales");
    String asked;
    if (a.Assigned)
      imp.OnOverwrite = [&](const String& AName, int& AOverwrite) {
        asked = AName;
        // The handler receives 1 and the importer acts on what it leaves behind: 0 adds "Sales_1",
        // -1 returns the old definition untouched, and 5 overwrites just as having no handler
        // does.
        EXPECT_EQ(AOverwrite, 1);
        AOverwrite = a.Answer;
      };
    IPtr<IQXStanConnectionDef> result = imp.ImportConnStr(second, defs.Get(), u"Sales");
    EXPECT_EQ(asked, a.Assigned ? u"Sales" : u"");
    EXPECT_EQ(defs->GetCount(), a.Count);
    EXPECT_EQ(result->GetName(), a.ResultName);
    IPtr<IQXStanConnectionDef> sales = defs->FindConnectionDef(u"Sales");
    EXPECT_EQ(sales->GetServer(), a.SalesServer);
    // An overwritten definition holds the new parameters only.
    EXPECT_EQ(sales->GetAsString(u"Extra").empty(), String(a.SalesServer) == u"two");
  }
}

TEST(CompUDLImport, EventChangesAreKeptAndDefinitionsMarkedPersistent) {
  TQXADOUDLImporter imp;
  imp.SetMarkDefsPersistent(true);
  String driverSeen;
  // Runs on the parameters before they reach the definition. The Oracle import puts the data
  // source into Database, so the Server seen later can come from this handler alone.
  imp.OnBeforeWriteSettings = [](TStrings* AParams) {
    AParams->SetValues(u"Server", u"changed");
    AParams->SetValues(u"MonitorBy", u"FlatFile");
  };
  imp.OnBeforeWriteOptions = [&](const String& ADriverID, TQXFormatOptions* AFormat, TQXUpdateOptions*,
                                 TQXFetchOptions* AFetch, TQXResourceOptions*) {
    driverSeen = ADriverID;
    AFetch->SetRowsetSize(123);
    // Added to the list the importer has already filled. The check on the last rule below fails if
    // the importer adds its own rules after the event or replaces the list.
    AFormat->GetMapRules()->Add(TQXDataType::dtInt64, TQXDataType::dtInt32);
  };
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  IPtr<IQXStanConnectionDef> def = imp.ImportConnStr(u"Provider=MSDAORA.1;Data Source=x", defs.Get(), u"P");
  EXPECT_EQ(driverSeen, u"Ora");
  EXPECT_EQ(def->GetServer(), u"changed");
  EXPECT_EQ(def->GetMonitorBy(), u"FlatFile");
  EXPECT_EQ(ReadBack(def.Get())->GetFetchOptions()->GetRowsetSize(), 123);
  EXPECT_EQ(Rules(def.Get()).back(), "dtInt64>dtInt32");
  EXPECT_EQ(def->GetStyle(), TQXDefinitionStyle::atPersistent);

  // The counterpart: a new importer whose switch was not touched must not mark its definition
  // persistent.
  TQXADOUDLImporter plain;
  EXPECT_NE(plain.ImportConnStr(u"Provider=MSDAORA.1", defs.Get(), u"Q")->GetStyle(), TQXDefinitionStyle::atPersistent);
}

TEST(CompUDLImport, AFailingImportKeepsEarlierDefinitionsAndLeavesNoHalfMadeOne) {
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  imp.ImportConnStr(u"Provider=SQLOLEDB.1;Data Source=one", defs.Get(), u"Kept");
  // Attached after the first import, so "Kept" goes through and the second import is broken off in
  // the middle, when its definition may already be in the list.
  imp.OnBeforeWriteOptions = [](const String&, TQXFormatOptions*, TQXUpdateOptions*, TQXFetchOptions*,
                                TQXResourceOptions*) { throw EAbort(u"stop"); };
  // The handler's own exception type must reach the caller, and the unfinished "Lost" must be
  // taken out again.
  EXPECT_THROW(imp.ImportConnStr(u"Provider=SQLOLEDB.1;Data Source=two", defs.Get(), u"Lost"), EAbort);
  ASSERT_EQ(defs->GetCount(), 1);
  EXPECT_EQ(defs->GetConnectionDefs(0)->GetName(), u"Kept");
}

// ---------------------------------------------------------------------------------------------
// Link files

TEST(CompUDLImport, LinkFilesWithOrWithoutTheMarkAreImportedUnderTheirName) {
  TUDLFolder dir;
  struct TFileCase {
    const char* Title;
    bool Mark;
    const char16_t* Name;
    const char16_t* Expected;
  };
  // An empty name means the file's name without its extension, so "Sales db.udl" gives "Sales db".
  // A given name wins over it.
  const TFileCase cases[] = {{"with the mark", true, u"", u"Sales db"},
                             {"without the mark", false, u"", u"Sales db"},
                             {"a given name", true, u"Given", u"Given"}};
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const String file = dir.WriteUDL("Sales db.udl", u"Provider=SQLOLEDB.1;Data Source=srv;User ID=u", c.Mark);
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    IPtr<IQXStanConnectionDef> def = imp.ImportUDL(file, defs.Get(), c.Name);
    EXPECT_EQ(def->GetName(), c.Expected);
    EXPECT_EQ(def->GetServer(), u"srv");
    EXPECT_EQ(def->GetUserName(), u"u");
  }
  // A character outside the basic plane arrives as its surrogate pair.
  TQXADOUDLImporter pairs;
  IPtr<IQXStanConnectionDefs> pairDefs = NewDefs();
  // Two code units that form one character. The z after the second escape also ends it: a
  // hexadecimal digit in that place would be read as part of the number.
  const String pairFile = dir.WriteUDL("pair.udl", u"Provider=MSDAORA.1;Password=a\xD83D\xDE00z");
  EXPECT_EQ(pairs.ImportUDL(pairFile, pairDefs.Get(), u"")->GetPassword(), u"a\xD83D\xDE00z");
  // A connection string naming a link file imports that file.
  const String file = dir.WriteUDL("other.udl", u"Provider=MSDAORA.1;Data Source=orcl");
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  // The path is quoted like other values. The empty name is filled from the linked file, so the
  // definition is called "other".
  IPtr<IQXStanConnectionDef> def = imp.ImportConnStr(u"File Name=\"" + file + u"\"", defs.Get(), u"");
  EXPECT_EQ(def->GetName(), u"other");
  EXPECT_EQ(def->GetDatabase(), u"orcl");
}

TEST(CompUDLImport, DamagedOrMissingLinkFilesAreRefusedBeforeAnyDefinitionIsMade) {
  TUDLFolder dir;
  // The s suffix keeps the embedded zero bytes; as a plain literal the text would end at the first
  // one.
  const std::string header = "\xFF\xFE[\0o\0l\0e\0d\0b\0]\0\r\0\n\0"s;
  struct TBadCase {
    const char* Title;
    std::string Bytes;
  };
  // The path is needed before the file exists, because the file's content has to name it.
  const String self = dir.File("self.udl");
  // A high surrogate needs a low one right after it, so D800 before z is invalid, as is DC00 with
  // nothing before it to pair with. The extra x leaves half a code unit. In the row with another
  // layout the digit 1 is written as \x31, since a 1 directly after \0 would be read as part of an
  // octal escape.
  const TBadCase cases[] = {
      {"empty", ""},
      {"one byte, shorter than the mark", "\xFF"},
      {"only the mark", "\xFF\xFE"},
      {"lone high surrogate", TUDLFolder::Encode(TUDLFolder::UDLText(u"Provider=MSDAORA.1;Password=a\xD800z"))},
      {"lone low surrogate at the end", TUDLFolder::Encode(TUDLFolder::UDLText(u"Provider=MSDAORA.1") + u"\xDC00")},
      {"odd length after a valid text", TUDLFolder::Encode(TUDLFolder::UDLText(u"Provider=MSDAORA.1")) + "x"},
      {"another layout", "\xFF\xFEP\0r\0o\0v\0i\0d\0e\0r\0=\0M\0S\0D\0A\0O\0R\0A\0.\0\x31\0"s},
      {"section line without the comment line", header + "P\0=\0x\0"s},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Title);
    dir.WriteBytes("bad.udl", c.Bytes);
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    EXPECT_EQ(MessageOf([&] { imp.ImportUDL(dir.File("bad.udl"), defs.Get(), u""); }),
              "UDL file [" + Utf8Encode(dir.File("bad.udl")) + "] has invalid format");
    EXPECT_EQ(defs->GetCount(), 0);
  }
  {
    SCOPED_TRACE("a link file naming itself");
    // Following this link leads back to the same file, so an importer that did not notice would go
    // on without end. It must stop with the format message instead.
    dir.WriteUDL("self.udl", u"File Name=" + self);
    TQXADOUDLImporter imp;
    IPtr<IQXStanConnectionDefs> defs = NewDefs();
    EXPECT_EQ(MessageOf([&] { imp.ImportUDL(self, defs.Get(), u""); }),
              "UDL file [" + Utf8Encode(self) + "] has invalid format");
    EXPECT_EQ(defs->GetCount(), 0);
  }
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  // A file that cannot be opened keeps its own exception type and is not reported as having an
  // invalid format.
  EXPECT_THROW(imp.ImportUDL(dir.File("missing.udl"), defs.Get(), u""), EFOpenError);
  EXPECT_EQ(defs->GetCount(), 0);
}

TEST(CompUDLImport, AFolderImportMarksEachDefinitionPersistentAndKeepsWhatCameBeforeAFailure) {
  TUDLFolder dir;
  dir.WriteUDL("alpha.udl", u"Provider=SQLOLEDB.1;Data Source=a");
  dir.WriteUDL("beta.udl", u"Provider=MSDAORA.1;Data Source=b", false);
  // Valid content under another extension. The count of 2 below shows that the folder search skips
  // it.
  dir.WriteUDL("gamma.txt", u"Provider=MSDAORA.1;Data Source=c");
  TQXADOUDLImporter imp;
  IPtr<IQXStanConnectionDefs> defs = NewDefs();
  // The folder is given without a trailing delimiter.
  imp.ImportAllUDLs(Utf8ToString(dir.Path.string()), defs.Get());
  ASSERT_EQ(defs->GetCount(), 2);
  // Looked up by name, so the check does not depend on the order in which the files were imported.
  EXPECT_EQ(defs->FindConnectionDef(u"alpha")->GetServer(), u"a");
  EXPECT_EQ(defs->FindConnectionDef(u"beta")->GetDatabase(), u"b");
  for (int i = 0; i < defs->GetCount(); ++i)
    EXPECT_EQ(defs->GetConnectionDefs(i)->GetStyle(), TQXDefinitionStyle::atPersistent);
  // The files found in the folder must not stay in the importer's list, or the next call would
  // take them for a listed set and ignore its folder.
  EXPECT_EQ(imp.GetUDLToImport()->GetCount(), 0);

  // A listed set wins over the folder; a bad file ends the import after what came before it.
  dir.WriteBytes("zbad.udl", "\xFF");
  // Added before beta.udl, yet beta is expected to be imported before the failure. The files are
  // therefore not taken in the order of adding; by name, beta comes before zbad.
  imp.GetUDLToImport()->Add(dir.File("zbad.udl"));
  imp.GetUDLToImport()->Add(dir.File("beta.udl"));
  IPtr<IQXStanConnectionDefs> more = NewDefs();
  EXPECT_THROW(imp.ImportAllUDLs(u"/nonexistent", more.Get()), Exception);
  ASSERT_EQ(more->GetCount(), 1);
  EXPECT_EQ(more->GetConnectionDefs(0)->GetName(), u"beta");
  // The caller's own list is left as it was, even though the import failed partway.
  EXPECT_EQ(imp.GetUDLToImport()->GetCount(), 2);
  // The folder import marks definitions persistent without this switch being set by the caller, so
  // the switch must read false again afterwards, also when an exception ended the run.
  EXPECT_FALSE(imp.GetMarkDefsPersistent());

  // A file named ".udl" names no definition, which cannot be made persistent.
  TUDLFolder hidden;
  hidden.WriteUDL(".udl", u"Provider=SQLOLEDB.1");
  TQXADOUDLImporter other;
  IPtr<IQXStanConnectionDefs> none = NewDefs();
  // Joining the folder with an empty name leaves a trailing separator, so this call also covers
  // the other way of giving a folder.
  EXPECT_THROW(other.ImportAllUDLs(hidden.File(""), none.Get()), EQXException);
  EXPECT_EQ(none->GetCount(), 0);
}
