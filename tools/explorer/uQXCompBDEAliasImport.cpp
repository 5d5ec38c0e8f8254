// BDE aliases into connection definitions (see uQXCompBDEAliasImport.h).
#include "uQXCompBDEAliasImport.h"

#include <climits>

#include "RtlEncoding.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlIni.h"
#include "RtlOS.h"
#include "RtlSettings.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanFactory.h"

namespace Quonix {

namespace {

// Section names in the export are a prefix plus a name: ALIAS:Orders would hold the parameters of
// the alias Orders, and DRIVER:ORACLE the defaults shared by the aliases of that driver.
constexpr StringView C_DriverPrefix = u"DRIVER:";
constexpr StringView C_AliasPrefix = u"ALIAS:";

// Serves both the source parameters and the list of aliases to import, so lookups in either ignore
// letter case. Equal entries are kept rather than dropped or refused.
std::unique_ptr<TStringList> SortedList() {
  auto list = std::make_unique<TStringList>();
  list->SetSorted(true);
  list->SetCaseSensitive(false);
  list->SetDuplicates(TDuplicates::dupAccept);
  return list;
}

// Raised for no object, so no error handler can clear the error.
[[noreturn]] void RaiseError(int ACode, TVarRecList AArgs) {
  // The call is expected to throw. The assertion after it upholds the noreturn promise should it
  // ever come back.
  QXException(nullptr, {u"Explorer"}, ACode, AArgs);
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

// The text must be longer than the prefix, so a section named just "ALIAS:" does not match and no
// alias with an empty name is listed.
bool HasPrefix(StringView AText, StringView APrefix) {
  return AText.size() > APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The session over an export

TQXBDEExportSession::TQXBDEExportSession(const String& AFileName, const String& ACodePage)
    : FFileName(AFileName), FCodePage(ACodePage) {
  // Each setting is settled separately, the first source that has it winning: the argument, then
  // the registry, then for the file name the environment variable and for the code page CP850. The
  // registry key is opened only when an argument was left empty.
  TRegistry reg;
  const bool stored = (FFileName.empty() || FCodePage.empty()) && reg.OpenKeyReadOnly(C_QX_BDEKey);
  if (FFileName.empty() && stored) FFileName = reg.ReadString(u"ExportFile");
  if (FCodePage.empty() && stored) FCodePage = reg.ReadString(u"CodePage");
  if (FFileName.empty()) FFileName = GetEnvironmentVariable(C_QX_BDEExportEnv);
  if (FCodePage.empty()) FCodePage = u"CP850";
}

TQXBDEExportSession::~TQXBDEExportSession() = default;

// Failures to read the file and failures to decode it both end here, so the user sees one error
// naming the export file.
[[noreturn]] void TQXBDEExportSession::Unreadable() const {
  RaiseError(er_QX_ExplBDEExportUnreadable, {FFileName});
}

// The text is decoded into a local object, and FIni is replaced only once that has worked. A
// failed load therefore leaves FIni as it was.
void TQXBDEExportSession::LoadFromBytes(const TBytes& ABytes) {
  auto ini = std::make_unique<TMemIniFile>(String());
  try {
    std::unique_ptr<TEncoding> enc = TEncoding::GetEncoding(FCodePage);
    ini->SetText(enc->GetString(ABytes));
  } catch (const Exception&) {
    Unreadable();
  }
  FIni = std::move(ini);
}

void TQXBDEExportSession::Activate() {
  // The export is read once per session; later changes to the file on disk are not noticed.
  if (FIni) return;
  TBytes bytes;
  try {
    TFileStream file(FFileName, fmOpenRead | fmShareDenyWrite);
    bytes.resize(static_cast<size_t>(file.GetSize()));
    // An empty file is no error: there is nothing to read, and it loads as an export without
    // sections.
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (const Exception&) {
    Unreadable();
  }
  LoadFromBytes(bytes);
}

// The query methods go through here, so the export is loaded on first use and callers need not
// call Activate themselves.
void TQXBDEExportSession::CheckActive() { Activate(); }

std::vector<String> TQXBDEExportSession::SectionNames(StringView APrefix) {
  CheckActive();
  TStringList sections;
  FIni->ReadSections(sections);
  std::vector<String> names;
  for (int i = 0; i < sections.GetCount(); ++i) {
    const String s = sections.GetStrings(i);
    // The prefix is cut off, so ALIAS:Orders is returned as Orders. The getters below put it back
    // to find the section.
    if (HasPrefix(s, APrefix)) names.push_back(s.substr(APrefix.size()));
  }
  return names;
}

void TQXBDEExportSession::GetAliasNames(TStrings* AList) {
  AList->Clear();
  for (const String& name : SectionNames(C_AliasPrefix)) AList->Add(name);
}

String TQXBDEExportSession::GetAliasDriverName(const String& AAlias) {
  CheckActive();
  // An alias without a TYPE entry yields an empty driver name instead of an error.
  return FIni->ReadString(String(C_AliasPrefix) + AAlias, u"TYPE", String());
}

void TQXBDEExportSession::GetAliasParams(const String& AAlias, TStrings* AList) {
  CheckActive();
  AList->Clear();
  FIni->ReadSectionValues(String(C_AliasPrefix) + AAlias, *AList);
}

void TQXBDEExportSession::GetDriverParams(const String& ADriver, TStrings* AList) {
  CheckActive();
  AList->Clear();
  FIni->ReadSectionValues(String(C_DriverPrefix) + ADriver, *AList);
}

std::vector<TQXBDEDatabaseDesc> TQXBDEExportSession::GetDatabaseList() {
  std::vector<TQXBDEDatabaseDesc> list;
  for (const String& name : SectionNames(C_AliasPrefix)) list.push_back({name, GetAliasDriverName(name)});
  return list;
}

// ---------------------------------------------------------------------------------------------
// The importer

TQXBDEAliasImporter::TQXBDEAliasImporter(TQXBDESession* ASession)
    : FSession(ASession),
      FSrcParams(SortedList()),
      FDestParams(std::make_unique<TStringList>()),
      FAliasesToImport(SortedList()) {
  // Without a session from the caller, the importer creates and owns one over the default export.
  // A session passed in stays the caller's and must outlive the importer, which keeps only the
  // pointer.
  if (!FSession) {
    FOwnSession = std::make_unique<TQXBDEExportSession>();
    FSession = FOwnSession.get();
  }
  ResetOptions();
}

TQXBDEAliasImporter::~TQXBDEAliasImporter() = default;

// True also for a parameter present with an empty value. Value returns an empty string in that
// case and for a missing parameter alike, so only this method tells the two apart.
bool TQXBDEAliasImporter::Has(StringView AName) const { return FSrcParams->IndexOfName(String(AName)) >= 0; }

String TQXBDEAliasImporter::Value(StringView AName) const {
  const int i = FSrcParams->IndexOfName(String(AName));
  return i >= 0 ? FSrcParams->GetValueFromIndex(i) : String();
}

// Only the word True counts, in any letter case; a missing parameter, "1" or "YES" all read as
// false.
bool TQXBDEAliasImporter::BoolValue(StringView AName) const { return SameText(Value(AName), u"True"); }

// A value that is no number names the alias and the parameter, never the value.
int TQXBDEAliasImporter::IntValue(StringView AName) const {
  int value = 0;
  // A missing parameter reads as empty text, which is no number and raises too. That is why
  // callers check Has first when the parameter is optional.
  if (!TryStrToInt(Trim(Value(AName)), value)) RaiseError(er_QX_ExplBDEParamInvalid, {FAlias, String(AName)});
  return value;
}

void TQXBDEAliasImporter::Translate(StringView ASource, const String& ATarget) {
  const String value = Value(ASource);
  // An empty or missing source writes nothing, so the definition gets no blank entry for the
  // target.
  if (!value.empty()) FDestParams->SetValues(ATarget, value);
}

void TQXBDEAliasImporter::ResetOptions() {
  // A fresh container for each alias keeps the options and map rules of one import from leaking
  // into the next.
  FOpts = IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                      TQXUpdateOptions::StaticClass(),
                                                      TQXResourceOptions::StaticClass(), nullptr));
}

// Reads ENABLE BCD and ENABLE INTEGERS from FSrcParams, so that list must be filled before the
// call, as ImportAlias and MakeBDECompatible both do. The rules go into FOpts and reach a
// definition only through WriteOptions.
void TQXBDEAliasImporter::AddMapRules(TRow ARow) {
  using DT = TQXDataType;
  TQXFormatOptions* fmt = FOpts->GetFormatOptions();
  fmt->SetOwnMapRules(true);
  fmt->SetMaxBcdPrecision(INT_MAX);
  fmt->SetMaxBcdScale(INT_MAX);
  TQXMapRules* rules = fmt->GetMapRules();
  const bool bcd = BoolValue(u"ENABLE BCD");
  const uint32_t C_Any = 0xFFFFFFFFu;
  auto doubleToBcd = [&] {
    rules->Add(-1, -1, 1, -1, DT::dtDouble, DT::dtBCD);
    rules->Add(-1, 17, 1, -1, DT::dtDouble, DT::dtBCD);
    rules->Add(19, -1, 1, -1, DT::dtDouble, DT::dtBCD);
  };
  auto tail = [&] {
    rules->Add(DT::dtDateTimeStamp, DT::dtDateTime);
    rules->Add(DT::dtByte, DT::dtInt16);
    rules->Add(DT::dtGUID, DT::dtByteString);
  };
  switch (ARow) {
    case TRow::Oracle:
      // Applies to whole numbers, those of scale 0: precision 0 to 5 maps to Int16 and 6 to 10 to
      // Int32, so a precision of 8 gives Int32. Larger precisions are left to the rules that
      // follow.
      if (BoolValue(u"ENABLE INTEGERS")) {
        rules->Add(0, 5, 0, 0, DT::dtBCD, DT::dtInt16);
        rules->Add(6, 10, 0, 0, DT::dtBCD, DT::dtInt32);
      }
      // The switch reverses the direction: with BCD enabled doubles become BCD, otherwise BCD
      // values become doubles.
      if (bcd)
        rules->Add(DT::dtDouble, DT::dtBCD);
      else
        rules->Add(DT::dtBCD, DT::dtDouble);
      rules->Add(256u, C_Any, DT::dtAnsiString, DT::dtMemo);
      // C_Any leaves one end of the size range open: wide strings up to 255 become AnsiString, and
      // those from 256 up become Memo.
      rules->Add(C_Any, 255u, DT::dtWideString, DT::dtAnsiString);
      rules->Add(256u, C_Any, DT::dtWideString, DT::dtMemo);
      break;
    case TRow::IB:
      if (bcd)
        rules->Add(DT::dtCurrency, DT::dtBCD);
      else
        rules->Add(DT::dtBCD, DT::dtDouble);
      rules->Add(256u, C_Any, DT::dtAnsiString, DT::dtMemo);
      rules->Add(256u, C_Any, DT::dtByteString, DT::dtMemo);
      rules->Add(C_Any, 255u, DT::dtWideString, DT::dtAnsiString);
      rules->Add(256u, C_Any, DT::dtWideString, DT::dtMemo);
      rules->Add(DT::dtDateTimeStamp, DT::dtDateTime);
      break;
    case TRow::MSSQL:
    case TRow::ODBC:
      if (bcd) {
        doubleToBcd();
        // The only rule in which ODBC differs from MSSQL; the two rows share everything else.
        if (ARow == TRow::ODBC) rules->Add(18, 18, 0, 0, DT::dtBCD, DT::dtDouble);
        rules->Add(DT::dtInt64, DT::dtBCD);
        rules->Add(DT::dtCurrency, DT::dtBCD);
      } else {
        rules->Add(DT::dtBCD, DT::dtDouble);
        rules->Add(DT::dtInt64, DT::dtDouble);
      }
      tail();
      break;
    // ENABLE BCD has no effect here: BCD values become doubles whatever it says.
    case TRow::Access:
      rules->Add(DT::dtBCD, DT::dtDouble);
      rules->Add(DT::dtDateTimeStamp, DT::dtDateTime);
      break;
    case TRow::DB2:
      // With BCD enabled no numeric rule is added at all, so BCD values keep their type.
      if (!bcd) rules->Add(DT::dtBCD, DT::dtDouble);
      rules->Add(DT::dtDateTimeStamp, DT::dtDateTime);
      break;
    case TRow::None: break;
  }
}

void TQXBDEAliasImporter::ConvertMaxQueryTime() {
  if (!Has(u"MAX QUERY TIME")) return;
  const int seconds = IntValue(u"MAX QUERY TIME");
  // INT_MAX leaves the timeout option alone. This must come before the range check, which would
  // otherwise reject it.
  if (seconds == INT_MAX) return;
  // A timeout the option cannot hold in milliseconds is no timeout the user meant.
  const int64_t ms = static_cast<int64_t>(seconds) * 1000;
  if (ms < 0 || ms > static_cast<int64_t>(UINT32_MAX))
    RaiseError(er_QX_ExplBDEParamInvalid, {FAlias, String(u"MAX QUERY TIME")});
  FOpts->GetResourceOptions()->SetCmdExecTimeout(static_cast<uint32_t>(ms));
}

void TQXBDEAliasImporter::ConvertCommon() {
  TQXFetchOptions* fetch = FOpts->GetFetchOptions();
  if (Has(u"ROWSET SIZE")) {
    const int rowset = IntValue(u"ROWSET SIZE");
    // A rowset size of 20 is not written, so the option stays at its default; MAX ROWS treats -1
    // the same way below.
    if (rowset != 20) fetch->SetRowsetSize(rowset);
  }
  if (Has(u"ENABLE SCHEMA CACHE")) {
    // The set is fetched, changed and put back, so the other cache items keep their state.
    TQXFetchItems cache = fetch->GetCache();
    if (BoolValue(u"ENABLE SCHEMA CACHE"))
      cache.Include(TQXFetchItem::fiMeta);
    else
      cache.Exclude(TQXFetchItem::fiMeta);
    fetch->SetCache(cache);
  }
  if (Has(u"MAX ROWS")) {
    const int maxRows = IntValue(u"MAX ROWS");
    if (maxRows != -1) fetch->SetRecsMax(maxRows);
  }
  if (Has(u"BLOBS TO CACHE")) {
    // 0 keeps blobs out of the cache; a positive count asks for them.
    const int blobs = IntValue(u"BLOBS TO CACHE");
    // A negative count matches neither branch and puts the set back unchanged.
    TQXFetchItems cache = fetch->GetCache();
    if (blobs == 0)
      cache.Exclude(TQXFetchItem::fiBlobs);
    else if (blobs > 0)
      cache.Include(TQXFetchItem::fiBlobs);
    fetch->SetCache(cache);
  }
  Translate(u"PASSWORD", u"Password");
  Translate(u"USER NAME", u"User_Name");
  // Any positive trace mode turns on remote monitoring; zero or less writes nothing.
  if (Has(u"TRACE MODE") && IntValue(u"TRACE MODE") > 0) FDestParams->SetValues(u"MonitorBy", u"Remote");
}

void TQXBDEAliasImporter::ConvertParams(TRow ARow) {
  switch (ARow) {
    case TRow::Oracle:
      FDestParams->SetValues(u"DriverID", u"Ora");
      // The client library is carried over only when it differs from OCI.DLL, compared without
      // regard to case. The IB row does the same with GDS32.DLL.
      if (Has(u"VENDOR INIT") && !SameText(Value(u"VENDOR INIT"), u"OCI.DLL")) Translate(u"VENDOR INIT", u"VendorLib");
      Translate(u"SERVER NAME", u"Database");
      ConvertCommon();
      break;
    case TRow::IB:
      FDestParams->SetValues(u"DriverID", u"IB");
      if (Has(u"VENDOR INIT") && !SameText(Value(u"VENDOR INIT"), u"GDS32.DLL")) Translate(u"VENDOR INIT", u"VendorLib");
      Translate(u"SERVER NAME", u"Database");
      ConvertCommon();
      break;
    case TRow::MSSQL:
      FDestParams->SetValues(u"DriverID", u"MSSQL");
      ConvertMaxQueryTime();
      Translate(u"APPLICATION NAME", u"ApplicationName");
      Translate(u"DATABASE NAME", u"Database");
      Translate(u"HOST NAME", u"Address");
      Translate(u"NATIONAL LANG NAME", u"Language");
      // SERVER NAME becomes Server here, whereas the Oracle and IB rows store it as Database.
      Translate(u"SERVER NAME", u"Server");
      ConvertCommon();
      break;
    case TRow::Access:
      FDestParams->SetValues(u"DriverID", u"MSAcc");
      Translate(u"DATABASE NAME", u"Database");
      Translate(u"SYSTEM DATABASE", u"SystemDB");
      // This row does not call ConvertCommon, so the user name and password are translated here,
      // and settings such as ROWSET SIZE or TRACE MODE are ignored.
      Translate(u"USER NAME", u"User_Name");
      Translate(u"PASSWORD", u"Password");
      if (SameText(Value(u"OPEN MODE"), u"READ ONLY")) FDestParams->SetValues(u"ReadOnly", u"True");
      break;
    case TRow::DB2:
      FDestParams->SetValues(u"DriverID", u"DB2");
      ConvertMaxQueryTime();
      Translate(u"DB2 DSN", u"Alias");
      ConvertCommon();
      break;
    case TRow::ODBC:
      FDestParams->SetValues(u"DriverID", u"ODBC");
      // TYPE is the entry that names the alias's driver, so the driver name itself becomes
      // ODBCDriver.
      Translate(u"TYPE", u"ODBCDriver");
      Translate(u"ODBC DSN", u"DataSource");
      Translate(u"DATABASE NAME", u"Database");
      ConvertCommon();
      break;
    case TRow::None: break;
  }
}

// Returns false only when the overwrite handler answers -1, which ends the whole run. An alias
// that is skipped still returns true. Unusable values raise before any definition is looked up or
// changed.
bool TQXBDEAliasImporter::ImportAlias(IQXStanConnectionDefs* ADefs, const String& AAlias) {
  // Kept for IntValue and ConvertMaxQueryTime, whose errors name the alias being imported.
  FAlias = AAlias;
  FDestParams->Clear();
  ResetOptions();
  const String driver = FSession->GetAliasDriverName(AAlias);
  TStringList defaults;
  FSession->GetDriverParams(driver, &defaults);
  FSession->GetAliasParams(AAlias, FSrcParams.get());
  // Driver defaults only fill gaps: with MAX ROWS=-1 in the driver section and MAX ROWS=500 in the
  // alias, 500 stays. The alias parameters must be loaded first, because that call clears the
  // list.
  for (int i = 0; i < defaults.GetCount(); ++i)
    if (!Has(Trim(defaults.GetNames(i)))) FSrcParams->Add(defaults.GetStrings(i));

  struct TRowName {
    StringView Driver;
    TRow Row;
  };
  static constexpr TRowName C_Rows[] = {{u"ORACLE", TRow::Oracle}, {u"INTRBASE", TRow::IB}, {u"MSSQL", TRow::MSSQL},
                                        {u"MSACCESS", TRow::Access}, {u"DB2", TRow::DB2}};
  // ODBC is only the fallback for an alias with an ODBC DSN. A driver name from the table
  // overrides it, so a DB2 alias with a DSN still takes the DB2 row. The names are compared
  // exactly, including letter case.
  TRow row = Has(u"ODBC DSN") ? TRow::ODBC : TRow::None;
  for (const TRowName& r : C_Rows)
    if (driver == r.Driver) row = r.Row;
  // An alias of no known kind is passed over without an error, so the remaining aliases are still
  // imported.
  if (row == TRow::None) return true;
  AddMapRules(row);
  ConvertParams(row);

  // A definition's name is read trimmed: the alias is looked up and named as it will read.
  const String alias = Trim(AAlias);
  IPtr<IQXStanConnectionDef> def;
  if (FOverwriteDefs) {
    def = ADefs->FindConnectionDef(alias);
    if (def && OnOverwrite) {
      // The handler changes the answer: 1, the preset, overwrites the definition; 0 keeps it and
      // imports beside it; -1 stops the import. Without a handler the definition is overwritten.
      int overwrite = 1;
      OnOverwrite(alias, overwrite);
      if (overwrite == -1) return false;
      if (overwrite == 0) def = nullptr;
    }
  }
  // An alias imported beside a definition of its name takes the next free numbered name: the list
  // never holds two definitions that a lookup by name cannot tell apart.
  String name = alias;
  // The loop tests the plain name first. If Orders and Orders_1 both exist, it tries Orders, then
  // Orders_1, and settles on Orders_2.
  if (!def)
    for (int i = 1; ADefs->FindConnectionDef(name); ++i) name = Format(u"%s_%d", {alias, i});
  if (!def) def = ADefs->AddConnectionDef();
  // FDestParams holds no definition name, so the name is set after the parameters.
  def->SetParams(FDestParams.get());
  def->SetName(name);
  def->WriteOptions(FOpts->GetFormatOptions(), FOpts->GetUpdateOptions(), FOpts->GetFetchOptions(),
                    FOpts->GetResourceOptions());
  def->MarkPersistent();
  return true;
}

// Works on the definitions in memory and saves nothing. When it returns false, the aliases
// imported before the stop remain in ADefs.
bool TQXBDEAliasImporter::Execute(IQXStanConnectionDefs* ADefs) {
  FSession->Activate();
  TStringList aliases;
  FSession->GetAliasNames(&aliases);
  for (int i = 0; i < aliases.GetCount(); ++i) {
    const String alias = aliases.GetStrings(i);
    // An empty selection means every alias; otherwise only the listed ones are imported, matched
    // without regard to case.
    if (FAliasesToImport->GetCount() > 0 && FAliasesToImport->IndexOf(alias) < 0) continue;
    if (!ImportAlias(ADefs, alias)) return false;
  }
  return true;
}

bool TQXBDEAliasImporter::Execute() {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  if (!FConnectionDefFileName.empty()) defs->GetStorage()->SetFileName(FConnectionDefFileName);
  // The existing definitions must be loaded before importing, because the overwrite question and
  // the numbered names depend on finding them.
  defs->Load();
  // Saving comes last, so a cancelled import, or one that raises, never reaches Save and its
  // partial result is dropped with defs.
  if (!Execute(defs.Get())) return false;
  defs->Save(true);
  return true;
}

void TQXBDEAliasImporter::MakeBDECompatible(IQXStanConnectionDef* AConnectionDef, bool AEnableBCD,
                                            bool AEnableInteger) {
  // FSrcParams doubles as the input of AddMapRules. The two flags are written as if an alias had
  // supplied them, replacing whatever the last import left there.
  FSrcParams->Clear();
  if (AEnableBCD) FSrcParams->Add(u"ENABLE BCD=" + UpperCase(u"True"));
  if (AEnableInteger) FSrcParams->Add(u"ENABLE INTEGERS=" + UpperCase(u"True"));
  const String id = AConnectionDef->GetDriverID();
  TRow row = TRow::None;
  auto rowOfRDBMS = [](const String& ARDBMS) {
    if (SameText(ARDBMS, u"MSSQL")) return TRow::MSSQL;
    if (SameText(ARDBMS, u"MSACCESS")) return TRow::Access;
    if (SameText(ARDBMS, u"DB2")) return TRow::DB2;
    // Any other RDBMS reached through OpenODBC gets the general ODBC rules.
    return TRow::ODBC;
  };
  if (SameText(id, u"Ora")) row = TRow::Oracle;
  else if (SameText(id, u"IB")) row = TRow::IB;
  else if (SameText(id, u"MSSQL")) row = TRow::MSSQL;
  else if (SameText(id, u"MSAcc")) row = TRow::Access;
  else if (SameText(id, u"DB2")) row = TRow::DB2;
  else if (SameText(id, u"MySQL")) row = TRow::ODBC;
  else if (SameText(id, u"DBX") || SameText(id, u"TDBX")) {
    TStrings* params = AConnectionDef->GetParams();
    // Thrown before any options are read or written, so a refused definition stays as it was.
    if (!SameText(params->GetValues(u"DriverName"), u"OpenODBC")) throw Exception(S_QX_BDEUnsupportedPair);
    row = rowOfRDBMS(params->GetValues(u"RDBMS"));
  }
  ResetOptions();
  // The definition's own options are loaded first, so that writing them back below adds the map
  // rules without resetting its other settings to defaults.
  AConnectionDef->ReadOptions(FOpts->GetFormatOptions(), FOpts->GetUpdateOptions(), FOpts->GetFetchOptions(),
                              FOpts->GetResourceOptions());
  // A driver without a row leaves here before WriteOptions, and its definition is not changed.
  if (row == TRow::None) return;
  AddMapRules(row);
  AConnectionDef->WriteOptions(FOpts->GetFormatOptions(), FOpts->GetUpdateOptions(), FOpts->GetFetchOptions(),
                               FOpts->GetResourceOptions());
}

}  // namespace Quonix
