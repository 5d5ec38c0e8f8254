// The Advantage driver class: its engine library, the engine settings of the driver definition
// and its connection parameters.
#include <filesystem>
#include <iterator>

#include "uQXPhysADS.h"
#include "uQXStanConst.h"

namespace Quonix {

namespace {

// GetConnParams copies a row out unchanged, except that a null Type is replaced by a list read
// from the client library at call time. Name also serves as the caption.
struct TADSParamRow {
  const char16_t* Name;
  const char16_t* Type;  // none: the listed choices (Alias, Server)
  const char16_t* DefVal;
};

// After the base's rows; none takes part in the login dialog.
constexpr TADSParamRow CADSParams[] = {
    {u"Alias", nullptr, u""},
    {u"ServerTypes", u"Remote;Local;Internet", u""},
    {u"Protocol", u"UDP;IPX;TCPIP;TLS", u""},
    {u"Server", nullptr, u""},
    {u"Port", u"@I", u""},
    {u"CharacterSet", u"ANSI;OEM", u"ANSI"},
    {u"Compress", u"Internet;Always;Never", u""},
    {u"TableType", u"ADT;VFP;CDX;NTX", u""},
    {u"TablePassword", u"@S", u""},
    {u"Locking", u"Proprietary;Compatible", u""},
    {u"ADSAdvanced", u"@S", u""},
    {u"MetaDefCatalog", u"@S", u""},
    {u"MetaCurCatalog", u"@S", u""},
};

}  // namespace

// The library object exists from construction on, but its client is loaded only in InternalLoad.
// Code that runs before that, such as Choices, has to go through WithClientLoaded.
TQXPhysADSDriver::TQXPhysADSDriver(TQXPhysManager* AManager, IQXStanDefinition* ADriverDef)
    : TQXPhysDriver(AManager, ADriverDef), FLib(std::make_unique<TADSLib>(AManager)) {}

// The library outlives the base's teardown, which may still unload it.
TQXPhysADSDriver::~TQXPhysADSDriver() = default;

// The own rows are counted from the array, so a new row in CADSParams needs no change here.
// GetConnParams uses the same base count as its offset, and the two must keep agreeing.
int TQXPhysADSDriver::GetConnParamCount(TStrings* AKeys) {
  return TQXPhysDriver::GetConnParamCount(AKeys) + static_cast<int>(std::size(CADSParams));
}

// Indexes below the base's count belong to the base, the rest to CADSParams. With a base count of
// 10, index 12 gives own row 2, which is Protocol.
void TQXPhysADSDriver::GetConnParams(TStrings* AKeys, int AIndex, String& AName, String& AType, String& ADefVal,
                                     String& ACaption, int& ALoginIndex) {
  const int baseCount = TQXPhysDriver::GetConnParamCount(AKeys);
  if (AIndex < baseCount) {
    TQXPhysDriver::GetConnParams(AKeys, AIndex, AName, AType, ADefVal, ACaption, ALoginIndex);
    // The base has already filled this row, so only the type and the login position are replaced;
    // the default value and the caption stay as the base gave them.
    if (AName == u"Database") {
      AType = u"@F:Advantage Dictionary|*.add";
      ALoginIndex = 2;
    }
    return;
  }
  const size_t own = static_cast<size_t>(AIndex - baseCount);
  // An index past the last row returns with the output arguments untouched.
  if (own >= std::size(CADSParams)) return;
  const TADSParamRow& row = CADSParams[own];
  AName = row.Name;
  // AName has to be assigned before this line, because it decides which list Choices reads: the
  // servers for Server, the aliases for Alias.
  AType = row.Type ? String(row.Type) : Choices(AName == u"Server");
  ADefVal = row.DefVal;
  ACaption = row.Name;
  ALoginIndex = -1;
}

// Reads the servers or the aliases from the client library and joins them with ";", the form the
// fixed choice lists in CADSParams have. Entries A and B give "A;B", and an empty list gives an
// empty string.
String TQXPhysADSDriver::Choices(bool AServers) {
  TStringList list;
  WithClientLoaded([&] {
    if (AServers)
      FLib->ListServers(list);
    else
      FLib->ListAliases(list);
  });
  String result;
  for (int i = 0; i < list.GetCount(); ++i) result += (i ? u";" : u"") + list.GetStrings(i);
  return result;
}

// Loads the client first and then hands it the settings of the driver definition, since the
// setters act on the loaded library. The keys are the ones TQXPhysADSDriverLink::ApplyTo writes.
void TQXPhysADSDriver::InternalLoad() {
  String home, lib;
  GetVendorParams(home, lib);
  FLib->Load(home, lib);
  IQXStanDefinition* def = GetParams();
  // Without a definition the library stays loaded with its own settings.
  if (!def) return;
  // The test looks at the text and not at the converted value, so a key that is absent or blank
  // leaves the library's setting alone, while an explicit false or 0 is still applied.
  auto has = [&](const char16_t* AName) { return !Trim(def->GetAsString(AName)).empty(); };
  if (has(u"DateFormat")) FLib->SetDateFormat(def->GetAsString(u"DateFormat"));
  if (has(u"Decimals")) FLib->SetDecimals(static_cast<UNSIGNED16>(def->GetAsInteger(u"Decimals")));
  if (has(u"DefaultPath")) FLib->SetDefaultPath(def->GetAsString(u"DefaultPath"));
  if (has(u"SearchPath")) FLib->SetSearchPath(def->GetAsString(u"SearchPath"));
  if (has(u"ShowDeleted")) FLib->SetShowDeleted(def->GetAsBoolean(u"ShowDeleted"));
  if (has(u"Epoch")) FLib->SetEpoch(static_cast<UNSIGNED16>(def->GetAsInteger(u"Epoch")));
  if (has(u"Exact")) FLib->SetExact(def->GetAsBoolean(u"Exact"));
}

void TQXPhysADSDriver::InternalUnload() { FLib->Unload(); }

TQXPhysConnection* TQXPhysADSDriver::InternalCreateConnection(TQXPhysConnectionHost* AConnHost) {
  return new TQXPhysADSConnection(this, AConnHost);
}

// ---------------------------------------------------------------------------------------------
// TQXPhysADSDriverLink

namespace {

// These defaults serve both the link's constructor and its Is...Stored tests. A value equal to its
// default is neither written to the object text nor passed on by ApplyTo.
constexpr const char16_t* CADSDefDateFormat = u"MM/DD/YYYY";
constexpr uint16_t CADSDefDecimals = 2;
constexpr uint16_t CADSMaxDecimals = 30;
constexpr uint16_t CADSDefEpoch = 1900;

}  // namespace

// The table is built once, on the first call, and continues the base link's table. Each property
// is paired with its Is...Stored method, which decides at run time whether the value is written.
const TPropTable& TQXPhysADSDriverLink::StaticPropTable() {
  using T = TQXPhysADSDriverLink;
  static const TPropTable table = [] {
    TPropTable t(&TQXPhysDriverLink::StaticPropTable());
    TPropTableBuilder<T>(t)
        .Prop(u"DateFormat", &T::GetDateFormat, &T::SetDateFormat)
        .Stored(&T::IsDateFormatStored)
        .Prop(u"Decimals", &T::GetDecimals, &T::SetDecimals)
        .Stored(&T::IsDecimalsStored)
        .Prop(u"DefaultPath", &T::GetDefaultPath, &T::SetDefaultPath)
        .Stored(&T::IsDefaultPathStored)
        .Prop(u"SearchPath", &T::GetSearchPath, &T::SetSearchPath)
        .Stored(&T::IsSearchPathStored)
        .Prop(u"ShowDeleted", &T::GetShowDeleted, &T::SetShowDeleted)
        .Stored(&T::IsShowDeletedStored)
        .Prop(u"Epoch", &T::GetEpoch, &T::SetEpoch)
        .Stored(&T::IsEpochStored)
        .Prop(u"Exact", &T::GetExact, &T::SetExact)
        .Stored(&T::IsExactStored);
    return t;
  }();
  return table;
}

// The two paths start empty, which their stored tests treat as not set.
TQXPhysADSDriverLink::TQXPhysADSDriverLink(TComponent* AOwner)
    : TQXPhysDriverLink(AOwner),
      FDateFormat(CADSDefDateFormat),
      FDecimals(CADSDefDecimals),
      FShowDeleted(true),
      FEpoch(CADSDefEpoch),
      FExact(false) {}

String TQXPhysADSDriverLink::GetBaseDriverID() { return TQXPhysADSDriver::GetBaseDriverID(); }

// Gives the library of the link's driver only while that driver is loaded or active, and null
// otherwise or when the driver's client object is of another type. The state is tested before the
// driver interface is asked for. The pointer is not owned, so callers fetch it afresh for each
// access and do not keep it.
TADSLib* TQXPhysADSDriverLink::LiveLib() const {
  // Finding the driver changes nothing of the link.
  auto* self = const_cast<TQXPhysADSDriverLink*>(this);
  const TQXPhysDriverState state = self->GetDriverState();
  if (state != TQXPhysDriverState::drsLoaded && state != TQXPhysDriverState::drsActive) return nullptr;
  IPtr<IQXPhysDriver> driver = self->GetDriverIntf();
  return driver ? dynamic_cast<TADSLib*>(driver->GetCliObj()) : nullptr;
}

// While a library is live its value wins over the field, so a change made directly on the library
// shows here. The other getters work the same way.
String TQXPhysADSDriverLink::GetDateFormat() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetDateFormat() : FDateFormat;
}
// The field is written even when a library is live, so the value is still there once the driver is
// unloaded. The other setters follow the same pattern.
void TQXPhysADSDriverLink::SetDateFormat(const String& AValue) {
  FDateFormat = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetDateFormat(AValue);
}
uint16_t TQXPhysADSDriverLink::GetDecimals() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetDecimals() : FDecimals;
}
void TQXPhysADSDriverLink::SetDecimals(uint16_t AValue) {
  FDecimals = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetDecimals(AValue);
}
String TQXPhysADSDriverLink::GetDefaultPath() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetDefaultPath() : FDefaultPath;
}
void TQXPhysADSDriverLink::SetDefaultPath(const String& AValue) {
  FDefaultPath = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetDefaultPath(AValue);
}
String TQXPhysADSDriverLink::GetSearchPath() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetSearchPath() : FSearchPath;
}
void TQXPhysADSDriverLink::SetSearchPath(const String& AValue) {
  FSearchPath = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetSearchPath(AValue);
}
bool TQXPhysADSDriverLink::GetShowDeleted() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetShowDeleted() : FShowDeleted;
}
void TQXPhysADSDriverLink::SetShowDeleted(bool AValue) {
  FShowDeleted = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetShowDeleted(AValue);
}
uint16_t TQXPhysADSDriverLink::GetEpoch() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetEpoch() : FEpoch;
}
void TQXPhysADSDriverLink::SetEpoch(uint16_t AValue) {
  FEpoch = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetEpoch(AValue);
}
bool TQXPhysADSDriverLink::GetExact() const {
  TADSLib* lib = LiveLib();
  return lib ? lib->GetExact() : FExact;
}
void TQXPhysADSDriverLink::SetExact(bool AValue) {
  FExact = AValue;
  if (TADSLib* lib = LiveLib()) lib->SetExact(AValue);
}

// The stored tests read through the getters, so with a live library its current value decides and
// not the link's field.
bool TQXPhysADSDriverLink::IsDateFormatStored() const {
  const String value = GetDateFormat();
  return !value.empty() && value != CADSDefDateFormat;
}
// The default 2 and values above 30 are not stored: 0, 1 and 3 to 30 are, 31 is not.
bool TQXPhysADSDriverLink::IsDecimalsStored() const {
  const uint16_t value = GetDecimals();
  return value != CADSDefDecimals && value <= CADSMaxDecimals;
}
// A path equal to the process's current folder, ignoring case, counts as the default. The answer
// can therefore change when the process changes its folder.
bool TQXPhysADSDriverLink::IsDefaultPathStored() const {
  const String value = GetDefaultPath();
  return !value.empty() && !SameText(value, Utf8ToString(std::filesystem::current_path().string()));
}
// A search path that only repeats the default path is not stored.
bool TQXPhysADSDriverLink::IsSearchPathStored() const {
  const String value = GetSearchPath();
  return !value.empty() && !SameText(value, GetDefaultPath());
}
bool TQXPhysADSDriverLink::IsShowDeletedStored() const { return !GetShowDeleted(); }
bool TQXPhysADSDriverLink::IsEpochStored() const { return GetEpoch() != CADSDefEpoch; }
bool TQXPhysADSDriverLink::IsExactStored() const { return GetExact(); }

// One setting away from its default is enough to make the link count as configured.
bool TQXPhysADSDriverLink::IsConfigured() {
  return TQXPhysDriverLink::IsConfigured() || IsDateFormatStored() || IsDecimalsStored() || IsDefaultPathStored() ||
         IsSearchPathStored() || IsShowDeletedStored() || IsEpochStored() || IsExactStored();
}

// Writes only the settings that differ from their defaults. A key left out here is skipped by
// InternalLoad, so the library keeps its own value for it.
void TQXPhysADSDriverLink::ApplyTo(IQXStanDefinition* ADef) {
  TQXPhysDriverLink::ApplyTo(ADef);
  auto boolText = [](bool AValue) { return String(S_QX_Bools[AValue ? 1 : 0]); };
  if (IsDateFormatStored()) ADef->SetAsString(u"DateFormat", GetDateFormat());
  if (IsDecimalsStored()) ADef->SetAsInteger(u"Decimals", GetDecimals());
  if (IsDefaultPathStored()) ADef->SetAsString(u"DefaultPath", GetDefaultPath());
  if (IsSearchPathStored()) ADef->SetAsString(u"SearchPath", GetSearchPath());
  // This key is written only when deleted rows are hidden, since showing them is the default;
  // Exact is the reverse and is written only when true.
  if (IsShowDeletedStored()) ADef->SetAsString(u"ShowDeleted", boolText(GetShowDeleted()));
  if (IsEpochStored()) ADef->SetAsInteger(u"Epoch", GetEpoch());
  if (IsExactStored()) ADef->SetAsString(u"Exact", boolText(GetExact()));
}

}  // namespace Quonix
