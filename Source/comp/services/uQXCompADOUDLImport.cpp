// Connection strings and link files into connection definitions (see uQXCompADOUDLImport.h).
#include "uQXCompADOUDLImport.h"

#include <vector>

#include "RtlExcept.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXPhysIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

// Turns an OLE DB connection string into driver parameters by way of two lists: FSrcParams holds
// the parsed entries, FDestParams the parameters built from them. ImportSource picks the driver
// from the provider, translates the keys, builds fresh options with type map rules and only then
// touches the caller's definition list. ImportUDL and ImportConnStr call each other, because a
// link file holds a connection string and a connection string may name a link file. The lists and
// FOptions are members that the next call overwrites, so one importer handles one import at a
// time.
constexpr StringView C_DirectPrefix = u"QX$DRIVER_ID_";
constexpr StringView C_CopyPrefix = u"QX$";
constexpr StringView C_UDLSection = u"[oledb]";
constexpr StringView C_UDLComment = u"; Everything after this line is an OLE DB initstring";
// A link file may name another one through "File Name"; a chain this long is a loop.
constexpr int C_MaxFileDepth = 8;

// The list's order puts the section and comment lines of a link file before a connection string
// that begins with a letter: ASCII letters fold to lower case, so "[" and ";" sort first.
class TUDLSourceList : public TStringList {
 public:
  // Only ASCII letters are folded, so the order does not depend on the locale. A string that is a
  // prefix of another sorts first. The fixed line positions that ReadUDLFile and ImportUDL read
  // rest on this order.
  int CompareStrings(const String& S1, const String& S2) const override {
    const size_t n = std::min(S1.size(), S2.size());
    for (size_t i = 0; i < n; ++i) {
      const char16_t a = (S1[i] >= u'A' && S1[i] <= u'Z') ? S1[i] + 32 : S1[i];
      const char16_t b = (S2[i] >= u'A' && S2[i] <= u'Z') ? S2[i] + 32 : S2[i];
      if (a != b) return a < b ? -1 : 1;
    }
    return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
  }
};

std::unique_ptr<TStringList> SortedList() {
  auto list = std::make_unique<TUDLSourceList>();
  list->SetSorted(true);
  list->SetCaseSensitive(false);
  // Equal entries must be accepted because MergeExtendedProperties may add an item that the
  // connection string already has.
  list->SetDuplicates(TDuplicates::dupAccept);
  return list;
}

String Unquote(const String& AValue) {
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one. A value quoted on one side only comes back unchanged.
  if (AValue.size() >= 2 && (AValue.front() == u'"' || AValue.front() == u'\'') && AValue.back() == AValue.front())
    return AValue.substr(1, AValue.size() - 2);
  return AValue;
}

// Anything else is false, including the empty string that SourceValue gives for a missing key.
bool IsTrue(StringView AValue) {
  return SameText(AValue, u"True") || SameText(AValue, u"Yes") || AValue == u"1";
}

// Every non-empty item of a ";"-separated list (quotes and braces protect separators).
template <class F>
void ForEachItem(const String& AList, F AAdd) {
  // The position is 1-based and QXExtractFieldName moves it past the item it returns, which is
  // what ends the loop.
  int pos = 1;
  while (pos <= static_cast<int>(AList.size())) {
    const String item = QXExtractFieldName(AList, pos);
    if (!item.empty()) AAdd(item);
  }
}

[[noreturn]] void InvalidFormat(const String& AFileName) {
  throw Exception(Format(S_QX_ADOUDLInvalidFormat, {AFileName}));
}

// The text of a link file: UTF-16 little-endian, after an optional FF FE mark. An odd byte count
// or a surrogate without its partner is no such text.
String DecodeUDL(const String& AFileName, const std::vector<uint8_t>& ABytes) {
  // The mark is skipped here so that it does not become the first character of the first line and
  // spoil the comparison with the section or comment line.
  size_t start = ABytes.size() >= 2 && ABytes[0] == 0xFF && ABytes[1] == 0xFE ? 2 : 0;
  // The loop below reads bytes in pairs, so an even count is also what keeps ABytes[i + 1] inside
  // the buffer.
  if ((ABytes.size() - start) % 2 != 0) InvalidFormat(AFileName);
  String text;
  text.reserve((ABytes.size() - start) / 2);
  // The low byte comes first: 41 00 gives 0x0041, the letter "A".
  for (size_t i = start; i < ABytes.size(); i += 2) text += static_cast<char16_t>(ABytes[i] | (ABytes[i + 1] << 8));
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate directly followed by a low one is a valid pair and both are stepped over.
    // Any surrogate reaching the next branch is unpaired: a low one without a high one before it,
    // or a high one at the end or before another character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      ++i;
    else if (c >= 0xD800 && c <= 0xDFFF)
      InvalidFormat(AFileName);
  }
  return text;
}

}  // namespace

TQXADOUDLImporter::TQXADOUDLImporter()
    : FSrcParams(SortedList()), FDestParams(std::make_unique<TStringList>()), FUDLToImport(SortedList()) {
  ResetOptions();
}

TQXADOUDLImporter::~TQXADOUDLImporter() = default;

// ---------------------------------------------------------------------------------------------
// Source list

void TQXADOUDLImporter::ReadConnStr(const String& AConnStr) {
  FSrcParams->Clear();
  ForEachItem(AConnStr, [&](const String& AItem) { FSrcParams->Add(AItem); });
}

void TQXADOUDLImporter::ReadUDLFile(const String& AFileName) {
  std::vector<uint8_t> bytes;
  {
    // The inner block closes the file before its text is decoded, so a format error is raised with
    // the file already released.
    TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
    bytes.resize(static_cast<size_t>(file.GetSize()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  FSrcParams->Clear();
  FSrcParams->SetText(DecodeUDL(AFileName, bytes));
  // After sorting, ";" (0x3B) comes before "[" (0x5B), and both come before letters, so a regular
  // file has its comment line at index 0, the section at 1 and the connection string at 2. One of
  // the two markers in its place is enough, but it must match exactly, case included. At least
  // three lines are required because ImportUDL reads index 2 without a further check.
  const bool accepted = (FSrcParams->GetCount() > 1 && FSrcParams->GetStrings(1) == C_UDLSection) ||
                        (FSrcParams->GetCount() > 0 && FSrcParams->GetStrings(0) == C_UDLComment);
  if (!accepted || FSrcParams->GetCount() < 3) InvalidFormat(AFileName);
}

bool TQXADOUDLImporter::HasSource(StringView AName) const { return FSrcParams->IndexOfName(String(AName)) >= 0; }

// The first key that is present decides, even when its value is empty. With "Data
// Source=;Server=db1" the keys Data Source, Server give an empty string, not "db1".
String TQXADOUDLImporter::SourceValue(std::initializer_list<StringView> AKeys) const {
  for (StringView key : AKeys) {
    const int i = FSrcParams->IndexOfName(String(key));
    if (i >= 0) return Unquote(FSrcParams->GetValueFromIndex(i));
  }
  return String();
}

bool TQXADOUDLImporter::SourceBool(std::initializer_list<StringView> AKeys) const { return IsTrue(SourceValue(AKeys)); }

// An empty value leaves the target as it is, so a missing key never erases a parameter set
// earlier.
void TQXADOUDLImporter::Translate(const String& ATarget, std::initializer_list<StringView> AKeys) {
  const String value = SourceValue(AKeys);
  if (!value.empty()) FDestParams->SetValues(ATarget, value);
}

// The nested list is added to the same source list, so the key lookups that follow find its
// entries like top-level ones. The value is copied into a local first, because the list changes
// while its items are being added.
void TQXADOUDLImporter::MergeExtendedProperties() {
  const String ext = SourceValue({u"Extended Properties"});
  ForEachItem(ext, [&](const String& AItem) { FSrcParams->Add(Unquote(AItem)); });
}

// ---------------------------------------------------------------------------------------------
// Providers

TQXRDBMSKind TQXADOUDLImporter::ProviderKind(const String& AProvider, bool& AQXDirect) const {
  struct TPattern {
    StringView Mask;
    TQXRDBMSKind Kind;
  };
  static constexpr TPattern C_Patterns[] = {
      {u"SQLOLEDB.%", TQXRDBMSKind::mkMSSQL},         {u"SQLNCLI.%", TQXRDBMSKind::mkMSSQL},
      {u"MSDAORA.%", TQXRDBMSKind::mkOracle},         {u"ORAOLEDB.ORACLE.%", TQXRDBMSKind::mkOracle},
      {u"MICROSOFT.JET.OLEDB%", TQXRDBMSKind::mkMSAccess}, {u"MICROSOFT.ACE.OLEDB%", TQXRDBMSKind::mkMSAccess},
      {u"IBMDADB2.%", TQXRDBMSKind::mkDB2},           {u"ASAPROV.%", TQXRDBMSKind::mkASA},
      {u"SAOLEDB.%", TQXRDBMSKind::mkASA},            {u"SIBPROVIDER%", TQXRDBMSKind::mkInterbase},
      {u"LCPI.IBPROVIDER%", TQXRDBMSKind::mkInterbase}, {u"MSDASQL.%", TQXRDBMSKind::mkOther}};
  // The pattern's first "_" is a one-character wildcard, its second one is literal.
  AQXDirect = QXStrLike(AProvider, u"QX$DRIVER_ID\\_%", true, u'%', u'_', u'\\');
  if (AQXDirect) {
    const StringView id = StringView(AProvider).substr(C_DirectPrefix.size());
    // The index in C_QX_PhysRDBMSIds is cast to the kind, so that table must keep the order of
    // TQXRDBMSKind. Empty ids are skipped, or a provider with nothing after the prefix would match
    // one. An id without a kind gives mkUnknown while AQXDirect stays true, which ImportSource
    // still accepts.
    for (size_t k = 0; k < C_QX_PhysRDBMSIds.size(); ++k)
      if (!C_QX_PhysRDBMSIds[k].empty() && SameText(C_QX_PhysRDBMSIds[k], id)) return static_cast<TQXRDBMSKind>(k);
    return TQXRDBMSKind::mkUnknown;
  }
  // The masks are upper case, and the callers pass an upper-cased provider. A mask ending in ".%"
  // needs the dot: "SQLOLEDB.1" matches, "SQLOLEDB" alone does not.
  for (const TPattern& p : C_Patterns)
    if (QXStrLike(AProvider, p.Mask, true, u'%', u'_', u'\\')) return p.Kind;
  return TQXRDBMSKind::mkUnknown;
}

bool TQXADOUDLImporter::IsADOConnectingString(const String& AConnStr) {
  bool found = false;
  ForEachItem(AConnStr, [&](const String& AItem) {
    // An item without "=" makes find return npos, so the whole item is taken as the name. This
    // check works on the string alone and leaves FSrcParams untouched.
    const String name = Trim(StringView(AItem).substr(0, AItem.find(u'=')));
    found = found || SameText(name, u"FILE NAME") || SameText(name, u"Provider");
  });
  return found;
}

TQXRDBMSKind TQXADOUDLImporter::GetRDBMSKind(const String& AConnStr, String& AProvider, bool& AQXDirect) {
  // This replaces the importer's source list, as an import does.
  ReadConnStr(AConnStr);
  AProvider = UpperCase(SourceValue({u"Provider"}));
  return ProviderKind(AProvider, AQXDirect);
}

TQXADOUDLImporter::TImport TQXADOUDLImporter::ImportOfKind(TQXRDBMSKind AKind) {
  switch (AKind) {
    case TQXRDBMSKind::mkMSSQL: return TImport::MSSQL;
    case TQXRDBMSKind::mkOracle: return TImport::Oracle;
    case TQXRDBMSKind::mkMSAccess: return TImport::Access;
    case TQXRDBMSKind::mkDB2: return TImport::DB2;
    case TQXRDBMSKind::mkASA: return TImport::ASA;
    case TQXRDBMSKind::mkInterbase: return TImport::IB;
    case TQXRDBMSKind::mkOther: return TImport::ODBC;
    // Kinds without a key translation of their own end up here. ProviderKind gives such a kind
    // only for a provider that names a library driver, since each kind in its pattern table has a
    // case above.
    default: return TImport::Direct;
  }
}

TQXADOUDLImporter::TImport TQXADOUDLImporter::ImportOfDriverID(const String& ADriverID) {
  struct TID {
    StringView ID;
    TImport Import;
  };
  static constexpr TID C_IDs[] = {{u"Ora", TImport::Oracle}, {u"IB", TImport::IB},      {u"MSSQL", TImport::MSSQL},
                                  {u"MSAcc", TImport::Access}, {u"DB2", TImport::DB2}, {u"ASA", TImport::ASA},
                                  {u"ODBC", TImport::ODBC}};
  for (const TID& id : C_IDs)
    if (SameText(id.ID, ADriverID)) return id.Import;
  // MakeADOCompatible relies on this fallback: a definition with any other driver still gets the
  // general map rules.
  return TImport::Direct;
}

// ---------------------------------------------------------------------------------------------
// Key translation

void TQXADOUDLImporter::TranslateKeys(TImport AImport) {
  // ODBC is left out because its Extended Properties are handed on whole as ODBCAdvanced; the
  // other drivers need the single entries inside them.
  if (AImport != TImport::ODBC) MergeExtendedProperties();
  switch (AImport) {
    case TImport::MSSQL:
      FDestParams->SetValues(u"DriverID", u"MSSQL");
      Translate(u"Server", {u"Data Source", u"Server"});
      Translate(u"Database", {u"Initial Catalog", u"Catalog", u"Database"});
      // Either form turns on OSAuthent: "Integrated Security=SSPI" or a true Trusted_Connection,
      // which may also come from the merged Extended Properties.
      if (SameText(SourceValue({u"Integrated Security"}), u"SSPI") || SourceBool({u"Trusted_Connection"}))
        FDestParams->SetValues(u"OSAuthent", u"Yes");
      Translate(u"Network", {u"Network Library"});
      Translate(u"Address", {u"Network Address"});
      Translate(u"Language", {u"Current Language"});
      Translate(u"ApplicationName", {u"Application Name"});
      Translate(u"Workstation", {u"Workstation ID"});
      break;
    case TImport::Oracle:
      FDestParams->SetValues(u"DriverID", u"Ora");
      Translate(u"Database", {u"Data Source"});
      if (SourceBool({u"Integrated Security"}) || SourceBool({u"OSAuthent"}))
        FDestParams->SetValues(u"OSAuthent", u"Yes");
      break;
    case TImport::IB:
      FDestParams->SetValues(u"DriverID", u"IB");
      Translate(u"Database", {u"Location", u"Data Source"});
      Translate(u"RoleName", {u"Role"});
      Translate(u"CharacterSet", {u"Character Set"});
      break;
    case TImport::Access:
      FDestParams->SetValues(u"DriverID", u"MSAcc");
      Translate(u"Database", {u"Data Source"});
      Translate(u"SystemDB", {u"Jet OLEDB:System Database"});
      break;
    case TImport::DB2: {
      FDestParams->SetValues(u"DriverID", u"DB2");
      const String host = SourceValue({u"Hostname", u"Location"});
      // A host means a connection to a named server, where Data Source can serve as the database
      // name. Without one, Data Source is taken as an alias.
      if (!host.empty()) {
        Translate(u"Database", {u"Database", u"Data Source"});
        const size_t colon = host.find(u':');
        // "dbhost:50000" gives Server "dbhost" and Port "50000". Without a colon, find returns
        // npos and the whole text becomes the server.
        FDestParams->SetValues(u"Server", host.substr(0, colon));
        if (colon != String::npos) FDestParams->SetValues(u"Port", host.substr(colon + 1));
        Translate(u"Protocol", {u"Protocol"});
        // Comes after the host is split, so an explicit Port entry replaces the port taken from
        // the host.
        Translate(u"Port", {u"Port"});
      } else {
        Translate(u"Alias", {u"Data Source"});
      }
      if (SameText(SourceValue({u"trusted_connection"}), u"yes")) FDestParams->SetValues(u"Trusted", u"YES");
      break;
    }
    case TImport::ASA: {
      FDestParams->SetValues(u"DriverID", u"ASA");
      Translate(u"Server", {u"Data Source", u"DSN", u"ServerName", u"Srvr", u"EngineName", u"Eng"});
      Translate(u"Database", {u"DatabaseName", u"DBN", u"Initial Catalog", u"Catalog"});
      Translate(u"DatabaseFile", {u"DatabaseFile", u"DBF"});
      const String links = SourceValue({u"CommLinks", u"Links"});
      if (!links.empty()) FDestParams->SetValues(u"ODBCAdvanced", u"CommLinks=" + links);
      if (SourceBool({u"Integrated"})) FDestParams->SetValues(u"OSAuthent", u"Yes");
      Translate(u"Encrypt", {u"Encryption"});
      if (SourceBool({u"Compress"})) FDestParams->SetValues(u"Compress", u"Yes");
      break;
    }
    case TImport::ODBC:
      FDestParams->SetValues(u"DriverID", u"ODBC");
      Translate(u"DataSource", {u"Data Source", u"DSN"});
      Translate(u"ODBCAdvanced", {u"Extended Properties"});
      break;
    case TImport::Direct:
      // In range because this case is reached only for a provider that matched the direct mask:
      // "QX$DRIVER_ID_XYZ" gives DriverID "XYZ".
      FDestParams->SetValues(u"DriverID", UpperCase(SourceValue({u"Provider"})).substr(C_DirectPrefix.size()));
      break;
    case TImport::None: break;
  }
  TranslateCommon();
}

void TQXADOUDLImporter::TranslateCommon() {
  Translate(u"User_Name", {u"User ID", u"UID"});
  Translate(u"Password", {u"Password", u"PWD"});
  // Entries starting with "QX$" are copied under the rest of their name, so "QX$Port=3051" sets
  // Port to 3051. They run last and therefore override what the driver's keys and the user and
  // password lines set. A bare "QX$" or an empty value is skipped.
  for (int i = 0; i < FSrcParams->GetCount(); ++i) {
    const String name = Trim(FSrcParams->GetNames(i));
    const String value = Unquote(FSrcParams->GetValueFromIndex(i));
    if (name.size() > C_CopyPrefix.size() && SameText(StringView(name).substr(0, C_CopyPrefix.size()), C_CopyPrefix) &&
        !value.empty())
      FDestParams->SetValues(name.substr(C_CopyPrefix.size()), value);
  }
}

// ---------------------------------------------------------------------------------------------
// Options and map rules

void TQXADOUDLImporter::ResetOptions() {
  // A new container is made for each definition, so that map rules and handler changes from one
  // import do not carry over into the next.
  FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                         TQXUpdateOptions::StaticClass(),
                                                         TQXResourceOptions::StaticClass(), nullptr));
}

// Adds nothing when type mapping is switched off or for IB. The rules depend on the driver: with
// the default settings Oracle gets just two, the Int32 rule and the one from FBcdType to Double,
// while MSSQL gets eight.
void TQXADOUDLImporter::AddMapRules(TImport AImport) {
  if (!FMapDataTypes || AImport == TImport::IB) return;
  using DT = TQXDataType;
  TQXFormatOptions* fmt = FOptions->GetFormatOptions();
  fmt->SetOwnMapRules(true);
  fmt->SetMaxBcdPrecision(FMaxBcdPrecision);
  fmt->SetMaxBcdScale(FMaxBcdScale);
  TQXMapRules* rules = fmt->GetMapRules();
  const bool int9 = AImport == TImport::MSSQL || AImport == TImport::Oracle || AImport == TImport::DB2;
  const bool wide = FForceWideString && (AImport == TImport::Oracle || AImport == TImport::Access ||
                                         AImport == TImport::DB2 || AImport == TImport::ODBC ||
                                         AImport == TImport::Direct);
  if (int9) rules->Add(0, 9, 0, 0, FBcdType, DT::dtInt32);
  if (AImport == TImport::MSSQL) rules->Add(19, 19, 4, 4, DT::dtDouble, FBcdType);
  if (AImport != TImport::Oracle) {
    rules->Add(DT::dtCurrency, FBcdType);
    rules->Add(DT::dtByte, DT::dtUInt16);
    rules->Add(DT::dtSByte, DT::dtInt16);
    rules->Add(DT::dtUInt32, DT::dtInt32);
  }
  // BCD is off by default, so FBcdType values are mapped to Double; for Access the rule is limited
  // by the four numbers instead of covering the whole type.
  if (!FEnableBCD) {
    if (AImport == TImport::Access)
      rules->Add(16, 16, 6, 6, FBcdType, DT::dtDouble);
    else
      rules->Add(FBcdType, DT::dtDouble);
  }
  if (wide) rules->Add(DT::dtAnsiString, DT::dtWideString);
  if (AImport != TImport::Oracle) rules->Add(DT::dtDateTimeStamp, DT::dtDateTime);
}

void TQXADOUDLImporter::WriteOptions(IQXStanConnectionDef* ADef) {
  // The handler receives the importer's own option objects before they are written, so its changes
  // go into the definition. MakeADOCompatible passes through here too and raises the same event.
  if (OnBeforeWriteOptions)
    OnBeforeWriteOptions(ADef->GetDriverID(), FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(),
                         FOptions->GetFetchOptions(), FOptions->GetResourceOptions());
  ADef->WriteOptions(FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(), FOptions->GetFetchOptions(),
                     FOptions->GetResourceOptions());
}

// ---------------------------------------------------------------------------------------------
// Imports

String TQXADOUDLImporter::UniqueName(IQXStanConnectionDefs* ADefs, const String& ADefName) const {
  // A free name is used as it is. If "Sales" and "Sales_1" both exist, the result is "Sales_2".
  if (!ADefs->FindConnectionDef(ADefName)) return ADefName;
  for (int i = 1;; ++i) {
    String name = Format(u"%s_%d", {ADefName, i});
    if (!ADefs->FindConnectionDef(name)) return name;
  }
}

IPtr<IQXStanConnectionDef> TQXADOUDLImporter::ImportConnStr(const String& AConnStr, IQXStanConnectionDefs* ADefs,
                                                            const String& ADefName) {
  ReadConnStr(AConnStr);
  // A file name takes precedence: the other entries of the string, Provider included, are then
  // ignored and the link file supplies everything.
  if (HasSource(u"FILE NAME")) return ImportUDL(SourceValue({u"FILE NAME"}), ADefs, ADefName);
  return ImportSource(ADefs, ADefName);
}

// Expects FSrcParams to be filled by ReadConnStr already.
IPtr<IQXStanConnectionDef> TQXADOUDLImporter::ImportSource(IQXStanConnectionDefs* ADefs, const String& ADefName) {
  FDestParams->Clear();
  const String provider = UpperCase(SourceValue({u"Provider"}));
  bool direct = false;
  const TQXRDBMSKind kind = ProviderKind(provider, direct);
  // Raised before ADefs is touched. A string without a Provider entry ends here as well.
  if (kind == TQXRDBMSKind::mkUnknown && !direct) throw Exception(Format(S_QX_ADOUDLProviderNotSupported, {provider}));
  const TImport import = ImportOfKind(kind);
  TranslateKeys(import);
  ResetOptions();
  AddMapRules(import);

  IPtr<IQXStanConnectionDef> def;
  bool added = false;
  // Without FOverwriteDefs no existing definition is looked up, so the import adds a new one,
  // under a numbered name if needed.
  if (FOverwriteDefs) {
    def = ADefs->FindConnectionDef(ADefName);
    if (def && OnOverwrite) {
      int overwrite = 1;
      OnOverwrite(ADefName, overwrite);
      if (overwrite == -1) return def;
      if (overwrite == 0) def = nullptr;
    }
  }
  // A definition added beside an existing one of the same name gets a numbered name, so that
  // the list never holds two definitions that a lookup by name cannot tell apart.
  const String name = def ? ADefName : UniqueName(ADefs, ADefName);
  if (!def) {
    def = ADefs->AddConnectionDef();
    added = true;
  }
  try {
    // The handler sees the finished parameters and can still change them, since they are copied
    // into the definition afterwards.
    if (OnBeforeWriteSettings) OnBeforeWriteSettings(FDestParams.get());
    def->SetParams(FDestParams.get());
    def->SetName(name);
    WriteOptions(def.Get());
    if (FMarkDefsPersistent) def->MarkPersistent();
  } catch (...) {
    // Only a definition added by this call is removed. An existing one that was being overwritten
    // stays in the list.
    if (added) def->Delete();
    throw;
  }
  return def;
}

IPtr<IQXStanConnectionDef> TQXADOUDLImporter::ImportUDL(const String& AFileName, IQXStanConnectionDefs* ADefs,
                                                        const String& ADefName) {
  // The first file is read at depth 0 and the eighth at depth 7; a ninth raises the format error.
  // This also ends a file that names itself.
  if (FFileDepth >= C_MaxFileDepth) InvalidFormat(AFileName);
  ReadUDLFile(AFileName);
  // Taken as a copy, because ImportConnStr clears FSrcParams before it parses the string.
  const String connStr = FSrcParams->GetStrings(2);
  // In a chain of link files the name is fixed by the first one, since it is passed on to the
  // others.
  const String name = ADefName.empty() ? QXExtractFileNameNoPath(AFileName) : ADefName;
  ++FFileDepth;
  // Lowers the depth on exceptions too; otherwise failed imports would add up until every link
  // file was refused.
  struct TDepth {
    int& Depth;
    ~TDepth() { --Depth; }
  } depth{FFileDepth};
  return ImportConnStr(connStr, ADefs, name);
}

void TQXADOUDLImporter::ImportAllUDLs(const String& AUDLPath, IQXStanConnectionDefs* ADefs) {
  // Files already in the list win over the folder, and AUDLPath is then ignored.
  const bool fromFolder = FUDLToImport->GetCount() == 0 && !AUDLPath.empty();
  struct TEmpty {
    TStrings* List;
    bool Active;
    // Files found by the folder scan are removed again on every exit, so that the next call scans
    // its own folder instead of importing this list once more.
    ~TEmpty() {
      if (Active) List->Clear();
    }
  } empty{FUDLToImport.get(), fromFolder};
  if (fromFolder) {
    const String folder = QXNormPath(AUDLPath);
    TSearchRec rec;
    // FindFirst answers 0 when it found something, and only then is there a search to close.
    if (FindFirst(folder + u"*.udl", faAnyFile, rec, true) == 0) {
      do {
        if ((rec.Attr & faDirectory) == 0) FUDLToImport->Add(folder + rec.Name);
      } while (FindNext(rec) == 0);
      FindClose(rec);
    }
  }
  // Marked inside the import, so that a definition that cannot be made persistent (a file named
  // ".udl" gives no name) is taken out again; a kept existing definition is marked here.
  struct TMarking {
    bool& Flag;
    bool Saved;
    ~TMarking() { Flag = Saved; }
  } marking{FMarkDefsPersistent, FMarkDefsPersistent};
  FMarkDefsPersistent = true;
  // The list is copied: an event handler may change it while the files are imported.
  std::vector<String> files;
  for (int i = 0; i < FUDLToImport->GetCount(); ++i) files.push_back(FUDLToImport->GetStrings(i));
  // The empty name makes ImportUDL name each definition after its file. With overwriting off,
  // "x/a.udl" and "y/a.udl" become "a" and "a_1". The first failure ends the loop.
  for (const String& file : files) ImportUDL(file, ADefs, String())->MarkPersistent();
}

void TQXADOUDLImporter::MakeADOCompatible(IQXStanConnectionDef* AConnectionDef) {
  ResetOptions();
  // The definition's current options are read into the fresh container first, so the map rules are
  // added to them and writing back keeps the other settings.
  AConnectionDef->ReadOptions(FOptions->GetFormatOptions(), FOptions->GetUpdateOptions(),
                              FOptions->GetFetchOptions(), FOptions->GetResourceOptions());
  AddMapRules(ImportOfDriverID(AConnectionDef->GetDriverID()));
  WriteOptions(AConnectionDef);
}

}  // namespace Quonix
