// The bridge's driver link, service base and driver: loading, the keyword map, the connection
// string, the best installed driver, the wizard and the lists.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "RtlString.h"
#include "uQXPhysODBCBase.h"
#include "uQXStanDef.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Runs its action when the scope ends, on every path.
template <class F>
class TAtExit {
 public:
  explicit TAtExit(F AAction) : FAction(std::move(AAction)) {}
  ~TAtExit() { FAction(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

 private:
  F FAction;
};

struct TODBCParamRow {
  const char16_t* Name;
  const char16_t* Type;
};

// After the base driver's rows.
constexpr TODBCParamRow CODBCParams[] = {{u"ODBCAdvanced", u"@S"}, {u"LoginTimeout", u"@I"}};

// The "key=value" pairs of AText, each key a parameter of its own name.
IPtr<IQXStanConnectionDef> ParsedPairs(const String& AText) {
  IPtr<IQXStanConnectionDef> def;
  QXCreateInterface(def);
  def->ParseString(AText, nullptr);
  return def;
}

// Where a keyword stands in a connection string: the data source or driver first, then what
// else chooses the target, then the rest. Some drivers read a keyword wherever it turns up, a
// value included (SQLite ODBC takes the first "Database=" after any ";", braces or not), so
// these come before any value a user gives.
int TargetRank(const String& AKeyword) {
  static const char16_t* const CDataSource[] = {u"DSN", u"FILEDSN", u"FIL", u"DRIVER"};
  static const char16_t* const CTarget[] = {u"DATABASE", u"DBQ", u"DB",       u"DBALIAS", u"SERVER",
                                            u"SERVERNAME", u"HOST", u"HOSTNAME", u"PORT"};
  for (const char16_t* k : CDataSource)
    if (SameText(AKeyword, k)) return 0;
  for (const char16_t* k : CTarget)
    if (SameText(AKeyword, k)) return 1;
  return 2;
}

// A value a driver that cuts the string at every ";" (whatever the braces) would read a keyword
// in: refused, named by its keyword only (the value may be a password).
void CheckConnectValue(const String& AKeyword, const String& AValue) {
  const size_t semicolon = AValue.find(u';');
  if (semicolon != String::npos && AValue.find(u'=', semicolon) != String::npos)
    QXException(nullptr, {u"Phys", u"ODBC"}, 1208, {AKeyword});
}

// The names and values of AText as the definition's BuildString writes them: pairs cut at ";",
// a name or value either bare or in braces with both braces doubled inside.
std::vector<std::pair<String, String>> BuiltPairs(StringView AText) {
  std::vector<std::pair<String, String>> pairs;
  size_t i = 0;
  auto field = [&](char16_t AEnd) {
    String text;
    if (i < AText.size() && AText[i] == u'{') {
      for (++i; i < AText.size(); ++i) {
        const char16_t c = AText[i];
        if ((c == u'{' || c == u'}') && i + 1 < AText.size() && AText[i + 1] == c) {
          text += c;
          ++i;
        } else if (c == u'}') {
          ++i;
          break;
        } else {
          text += c;
        }
      }
    }
    while (i < AText.size() && AText[i] != AEnd) text += AText[i++];
    ++i;  // past the end character
    return text;
  };
  while (i < AText.size()) {
    String name = field(u'=');
    String value = field(u';');
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

// The pairs of AText (as the definition's BuildString writes them) in the ODBC form: targets
// first, every value checked and escaped by the ODBC rule. Values of the raw keywords of
// AKeywords ("name*") stay as written.
String ODBCForm(const String& AText, TStrings* AKeywords) {
  std::vector<String> raw;
  for (int i = 0; AKeywords && i < AKeywords->GetCount(); ++i) {
    String entry = AKeywords->GetStrings(i);
    if (entry.empty() || entry.back() != u'*') continue;
    entry.pop_back();
    raw.push_back(entry.substr(entry.find(u'=') + 1));
  }
  std::vector<std::pair<String, String>> pairs = BuiltPairs(AText);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return TargetRank(a.first) < TargetRank(b.first); });
  String result;
  for (const auto& pair : pairs) {
    // Named references, not a structured binding: clang 14 cannot capture one in a lambda.
    const String& name = pair.first;
    const String& value = pair.second;
    CheckConnectValue(name, value);
    const bool asIs = std::any_of(raw.begin(), raw.end(), [&](const String& k) { return SameText(k, name); });
    result += (result.empty() ? u"" : u";") + name + u"=" + (asIs ? value : TODBCLib::DecorateKeyValue(value));
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCBaseDriverLink

const TPropTable& TQXPhysODBCBaseDriverLink::StaticPropTable() {
  using T = TQXPhysODBCBaseDriverLink;
  static const TPropTable table = [] {
    TPropTable t(&TQXPhysDriverLink::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"ODBCDriver", &T::GetODBCDriver, &T::SetODBCDriver)
        .Prop(u"ODBCAdvanced", &T::GetODBCAdvanced, &T::SetODBCAdvanced);
    return t;
  }();
  return table;
}

bool TQXPhysODBCBaseDriverLink::IsConfigured() {
  return TQXPhysDriverLink::IsConfigured() || !FODBCDriver.empty() || !FODBCAdvanced.empty();
}

void TQXPhysODBCBaseDriverLink::ApplyTo(IQXStanDefinition* ADef) {
  TQXPhysDriverLink::ApplyTo(ADef);
  if (!FODBCDriver.empty()) ADef->SetAsString(u"ODBCDriver", FODBCDriver);
  if (!FODBCAdvanced.empty()) ADef->SetAsString(u"ODBCAdvanced", FODBCAdvanced);
}

void TQXPhysODBCBaseDriverLink::List(TStrings* AList,
                                     const std::function<bool(TODBCEnvironment*, bool, String&)>& AStep) {
  IPtr<IQXPhysManager> manager = QXPhysManager();
  if (manager->GetState() != TQXPhysManagerState::dmsActive) manager->Open();
  AList->BeginUpdate();
  TAtExit endUpdate([AList] { AList->EndUpdate(); });
  IPtr<IQXPhysDriver> driver = GetDriverIntf();
  driver->Employ();
  TAtExit vacate([&driver] { driver->Vacate(); });
  AList->Clear();
  auto* odbc = dynamic_cast<TQXPhysODBCDriverBase*>(driver.Get());
  QX_ASSERT(odbc != nullptr);
  String item;
  for (bool first = true; AStep(odbc->GetODBCEnvironment(), first, item); first = false) AList->Add(item);
}

void TQXPhysODBCBaseDriverLink::GetDrivers(TStrings* AList) {
  List(AList, [](TODBCEnvironment* AEnv, bool AFirst, String& AItem) {
    String attributes;
    return AFirst ? AEnv->DriverFirst(AItem, attributes) : AEnv->DriverNext(AItem, attributes);
  });
}

void TQXPhysODBCBaseDriverLink::GetDSNs(TStrings* AList, bool AWithDescription) {
  List(AList, [AWithDescription](TODBCEnvironment* AEnv, bool AFirst, String& AItem) {
    String description;
    const bool more = AFirst ? AEnv->DSNFirst(AItem, description) : AEnv->DSNNext(AItem, description);
    if (more && AWithDescription) AItem += u"=" + description;
    return more;
  });
}

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCBaseService

TODBCEnvironment* TQXPhysODBCBaseService::GetEnv() {
  auto* env = dynamic_cast<TODBCEnvironment*>(GetCliObj());
  QX_ASSERT(env != nullptr);
  return env;
}

TODBCLib* TQXPhysODBCBaseService::GetLib() { return GetEnv()->GetLib(); }

void TQXPhysODBCBaseService::ExecuteBase(uint16_t ARequest, const String& ADriver, const String& AAttributes) {
  TODBCLib* lib = GetLib();
  // The setup library reads the attributes up to an empty one.
  const String attributes = AAttributes + String(2, u'\0');
  if (lib->FSQLConfigDataSource(nullptr, ARequest, reinterpret_cast<LPCWSTR>(ADriver.c_str()),
                                reinterpret_cast<LPCWSTR>(attributes.c_str())))
    return;
  auto error = std::make_unique<EODBCNativeException>();
  for (WORD record = 1; record <= 8; ++record) {
    DWORD code = 0;
    SQLWCHAR message[4095] = {};
    WORD length = 0;
    const RETCODE rc = lib->FSQLInstallerError(record, &code, message, 4094, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    const String text(reinterpret_cast<const char16_t*>(message),
                      std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(message)));
    error->AppendError(record, static_cast<int>(code), text, String(), TQXCommandExceptionKind::ekOther, -1, -1);
    if (record == 1) error->SetMessage(text);
  }
  QXException(this, std::move(error));
}

// ---------------------------------------------------------------------------------------------
// TQXPhysODBCDriverBase

TQXPhysODBCDriverBase::TQXPhysODBCDriverBase(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FKeywords(std::make_unique<TStringList>()) {}

TQXPhysODBCDriverBase::~TQXPhysODBCDriverBase() = default;

TStrings* TQXPhysODBCDriverBase::GetKeywords() {
  std::call_once(FKeywordsFilled, [this] { GetODBCConnectStringKeywords(FKeywords.get()); });
  return FKeywords.get();
}

void TQXPhysODBCDriverBase::GetODBCConnectStringKeywords(TStrings* AKeywords) {
  for (const char16_t* entry : {u"=DRIVER", u"User_Name=UID", u"Password=PWD", u"DSN", u"FIL"}) AKeywords->Add(entry);
}

int TQXPhysODBCDriverBase::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CODBCParams));
}

void TQXPhysODBCDriverBase::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                          String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  if (own >= std::size(CODBCParams)) return;
  AName = CODBCParams[own].Name;
  AType = CODBCParams[own].Type;
  ADefVal = String();
  ACaption = AName;
  ALoginIndex = -1;
}

void TQXPhysODBCDriverBase::InternalLoad() {
  String home, lib;
  GetVendorParams(home, lib);
  TQXLog* log = GetMessages();
  log->Msg(u"Loading " + String(C_ODBC) + u" driver manager");
  // The binding is the process's and outlives any one driver, so it reports for no driver object.
  FODBCLib = TODBCLib::Allocate(home, lib, nullptr);
  try {
    log->Msg(u"Creating ODBC environment handle");
    FODBCEnvironment = std::make_unique<TODBCEnvironment>(FODBCLib, this);
  } catch (...) {
    TODBCLib::Release(FODBCLib);
    FODBCLib = nullptr;
    throw;
  }
  IQXStanDefinition* def = GetParams();
  if (!def) return;
  // A key the definition holds replaces the descendant's default.
  auto readOwn = [def](const char16_t* AName, String& AValue) {
    const String name = AName;
    if (def->OwnValue(name) || def->OwnValue(name + u"Linux64")) AValue = def->GetAsPlatformString(name);
  };
  readOwn(u"ODBCDriver", FODBCDriver);
  if (!FODBCDriver.empty()) log->Value(u"ODBCDriver", FODBCDriver);
  readOwn(u"ODBCAdvanced", FODBCAdvanced);
  // Extra keywords may carry a password: the log shows them masked.
  if (!FODBCAdvanced.empty()) log->Value(u"ODBCAdvanced", QXMaskSecrets(FODBCAdvanced));
}

void TQXPhysODBCDriverBase::InternalUnload() {
  FODBCEnvironment.reset();
  TODBCLib::Release(FODBCLib);
  FODBCLib = nullptr;
  FODBCDriver.clear();
  FODBCAdvanced.clear();
}

int TQXPhysODBCDriverBase::ConnParamCountWith(TStrings* AKeys, std::span<const TQXPhysODBCConnParam> ARows) {
  return TQXPhysODBCDriverBase::GetConnParamCount(AKeys) + static_cast<int>(ARows.size());
}

void TQXPhysODBCDriverBase::ConnParamsWith(TStrings* AKeys, int AIndex, std::span<const TQXPhysODBCConnParam> ARows,
                                           String& AName, String& AType, String& ADefVal, String& ACaption,
                                           int& ALoginIndex) {
  const int baseCount = TQXPhysODBCDriverBase::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysODBCDriverBase::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  if (own >= ARows.size()) return;
  AName = ARows[own].FName;
  AType = ARows[own].FType;
  ADefVal = ARows[own].FDefVal;
  ACaption = AName;
  ALoginIndex = ARows[own].FLoginIndex;
}

String TQXPhysODBCDriverBase::FindBestDriver(const std::vector<String>& APatterns, const String& ADefault) {
  TQXLog* log = GetMessages();
  log->Start(u"Searching for ODBC driver");
  String result;
  bool found = false;
  for (const String& pattern : APatterns) {
    log->Start(Format(u"Checking for ODBC driver [%s]", {pattern}));
    try {
      String description, attributes;
      for (bool more = FODBCEnvironment && FODBCEnvironment->DriverFirst(description, attributes); more;
           more = FODBCEnvironment->DriverNext(description, attributes))
        if (QXStrLike(description, pattern, true, u'%', u'_', u'\\')) {
          result = description;
          found = true;
          break;
        }
    } catch (const Exception& e) {
      // The search never fails: a driver manager that cannot list its drivers lists none.
      log->Msg(u"Error: " + e.GetMessage());
    }
    if (found) log->Msg(Format(u"Found [%s]", {result}));
    log->Stop();
    if (found) break;
  }
  if (!found) {
    log->Msg(u"Error: specified ODBC drivers are not found");
    result = ADefault;
    if (!result.empty()) log->Msg(Format(u"Will be used [%s]", {result}));
  }
  log->Stop();
  return result;
}

bool QXODBCQuotedName(const String& AMessage, char16_t AQuote, String& AObject) {
  const size_t first = AMessage.find(AQuote);
  if (first == String::npos) return false;
  const size_t second = AMessage.find(AQuote, first + 1);
  if (second == String::npos) return false;
  AObject = AMessage.substr(first + 1, second - first - 1);
  return true;
}

bool QXODBCApplyNativeCode(std::span<const TQXODBCNativeCode> ACodes, int ANative, const String& AMessage,
                           char16_t AQuote, TQXCommandExceptionKind& AKind, String& AObject) {
  for (const TQXODBCNativeCode& code : ACodes)
    if (code.FNative == ANative) {
      AKind = code.FKind;
      if (code.FObject) QXODBCQuotedName(AMessage, AQuote, AObject);
      return true;
    }
  return false;
}

String QXODBCBuildConnectString(IQXStanConnectionDef* AConnectionDef, TStrings* AKeywords, const String& AODBCDriver,
                                const String& AODBCAdvanced) {
  TStrings* keywords = AKeywords;
  const String database = Trim(AConnectionDef->GetExpandedDatabase());
  String result;
  if (database.find(u'=') != String::npos) {
    // The Database text is a connection string of its own: its keywords join the definition's
    // own parameters, and the map decides which of them are written.
    IPtr<IQXStanConnectionDef> merged;
    QXCreateInterface(merged);
    TStrings* params = merged->GetParams();
    params->Assign(AConnectionDef->GetParams());
    const int index = params->IndexOfName(u"Database");
    if (index >= 0) params->Delete(index);
    merged->ParseString(merged->BuildString(keywords), nullptr);
    merged->ParseString(database, nullptr);
    result = merged->BuildString(keywords);
  } else {
    result = AConnectionDef->BuildString(keywords);
  }
  result = ODBCForm(result, keywords);
  String advanced = AConnectionDef->GetAsString(u"ODBCAdvanced");
  if (advanced.empty()) advanced = AODBCAdvanced;
  if (!advanced.empty()) result += (result.empty() ? u"" : u";") + advanced;
  // A data source is whatever the string names under DSN or FIL, whichever parameter wrote it:
  // the driver manager takes the first of DRIVER and DSN, so a DRIVER put before a data source
  // would connect past it.
  IPtr<IQXStanConnectionDef> written = ParsedPairs(result);
  const bool hasDataSource = written->HasValue(u"DSN") || written->HasValue(u"FIL");
  if (!hasDataSource && !AODBCDriver.empty()) {
    CheckConnectValue(u"DRIVER", AODBCDriver);
    result = u"DRIVER=" + TODBCLib::DecorateKeyValue(AODBCDriver) + (result.empty() ? u"" : u";") + result;
  }
  return result;
}

String TQXPhysODBCDriverBase::BuildODBCConnectString(IQXStanConnectionDef* AConnectionDef) {
  return QXODBCBuildConnectString(AConnectionDef, GetKeywords(), FODBCDriver, FODBCAdvanced);
}

bool TQXPhysODBCDriverBase::RunConnectionWizard(IQXStanConnectionDef* AConnectionDef) {
  Employ();
  TAtExit vacate([this] { Vacate(); });
  String completed;
  {
    TODBCConnection connection(FODBCEnvironment.get(), this);
    try {
      // The driver manager here shows no dialog of its own: the driver completes the string or
      // refuses it.
      completed = connection.DriverConnect(BuildODBCConnectString(AConnectionDef), SQL_DRIVER_COMPLETE);
      connection.Disconnect();
    } catch (const EODBCNativeException& e) {
      if (e.GetKind() == TQXCommandExceptionKind::ekNoDataFound) return false;
      throw;
    }
  }
  const String rest = AConnectionDef->ParseString(completed, GetKeywords());
  AConnectionDef->SetAsString(u"ODBCAdvanced", rest);
  return true;
}

}  // namespace Quonix
