#include "uQXStanDef.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <optional>

#include "RtlFiles.h"
#include "RtlIni.h"
#include "uQXStanDef_Internal.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"
#include "uQXStanUtil.h"

namespace Quonix {

using namespace detail;

void detail::DefError(int ACode, TVarRecList AArgs) {
  QXException(nullptr, {u"Stan", u"Def"}, ACode, AArgs);
  throw Exception(u"unreachable");  // QXException always raises
}

namespace {

const char16_t* const C_Name = u"Name";
const char16_t* const C_Masked = u"*****";

// Readers of connection strings and INI lines cut the blanks around a bare value.
bool HasOuterBlanks(StringView AValue) { return !AValue.empty() && (AValue.front() <= u' ' || AValue.back() <= u' '); }

// The characters that make BuildString enclose a value or a name in braces.
bool NeedsBraces(StringView AValue, const TQXParseFmtSettings& AFmt) {
  static constexpr StringView C_Special = u"!()*,;=?[]{}@";
  if (HasOuterBlanks(AValue)) return true;
  for (WideChar c : AValue)
    if (C_Special.find(c) != StringView::npos || c == AFmt.FDelimiter || c == AFmt.FQuote ||
        c == AFmt.FQuote1 || c == AFmt.FQuote2)
      return true;
  return false;
}

// Whether a value written unbraced reads back as written and leaves its neighbours alone.
bool RawValueSafe(StringView AValue, const TQXParseFmtSettings& AFmt) {
  if (HasOuterBlanks(AValue)) return false;
  for (WideChar c : AValue)
    if (c == AFmt.FDelimiter || (c != 0 && (c == AFmt.FQuote || c == AFmt.FQuote1 || c == AFmt.FQuote2))) return false;
  return true;
}

// A value in a definition file: one with outer blanks goes in double quotes, which the reader
// takes off again, and so does one that is itself in double quotes; any other value is written
// and read as it is, as files written before hold it.
bool IsDoubleQuoted(StringView AValue) { return AValue.size() >= 2 && AValue.front() == u'"' && AValue.back() == u'"'; }
String ToFileValue(const String& AValue) {
  return HasOuterBlanks(AValue) || IsDoubleQuoted(AValue) ? u"\"" + AValue + u"\"" : AValue;
}
String FromFileValue(const String& AValue) {
  if (!IsDoubleQuoted(AValue)) return AValue;
  const StringView inner = StringView(AValue).substr(1, AValue.size() - 2);
  return HasOuterBlanks(inner) || IsDoubleQuoted(inner) ? String(inner) : AValue;
}

// The value enclosed in the settings' braces, each brace inside written twice.
String BraceValue(StringView AValue, const TQXParseFmtSettings& AFmt) {
  String r(1, AFmt.FQuote1);
  for (WideChar c : AValue) {
    r += c;
    if (c == AFmt.FQuote1 || c == AFmt.FQuote2) r += c;
  }
  r += AFmt.FQuote2;
  return r;
}

// The reference-count bit of a definition that its last release frees.
constexpr int32_t C_RefManaged = int32_t{1} << 30;
// The protection flags above the 32-bit pass code.
constexpr uint64_t C_DeleteDisabled = uint64_t{1} << 32;
constexpr uint64_t C_ModifyDisabled = uint64_t{1} << 33;

// A flag counts only under a pass code.
bool Protected(uint64_t AProtection, uint64_t AFlag) {
  return static_cast<uint32_t>(AProtection) != 0 && (AProtection & AFlag) != 0;
}

struct TValueMaskers {
  std::mutex Lock;
  std::map<std::pair<String, String>, TQXValueMasker> Items;  // by upper-case driver and key
};

// Lives until the process ends: drivers take their maskers back from their libraries' finalizers,
// which can run after this unit's statics are gone.
TValueMaskers& ValueMaskers() {
  static TValueMaskers& maskers = *new TValueMaskers;
  return maskers;
}

TQXValueMasker FindValueMasker(const String& ADriverID, const String& AKey) {
  if (ADriverID.empty() || AKey.empty()) return nullptr;
  TValueMaskers& m = ValueMaskers();
  std::lock_guard<std::mutex> lock(m.Lock);
  auto it = m.Items.find({UpperCase(ADriverID), UpperCase(AKey)});
  return it == m.Items.end() ? nullptr : it->second;
}

// The line as traced: secrets masked by key name, by the driver's masker of the key's value, and
// inside the value.
String MaskLine(const TStrings& AParams, int AIndex, const String& ADriverID) {
  const String name = AParams.GetNames(AIndex);
  if (!name.empty() && QXIsSecretKey(name)) return name + u"=" + C_Masked;
  if (TQXValueMasker masker = FindValueMasker(ADriverID, name))
    return name + u"=" + masker(AParams.GetValueFromIndex(AIndex));
  return QXMaskSecrets(AParams.GetStrings(AIndex));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Secrets

bool QXIsSecretKey(StringView AName) {
  // One pass without a lower-cased copy: trace paths ask this of every message.
  static constexpr std::u16string_view C_Words[] = {u"password", u"pwd", u"token", u"secret", u"apikey"};
  for (size_t i = 0; i < AName.size(); ++i) {
    const char16_t first = AName[i] | 0x20;
    if (first != u'p' && first != u't' && first != u's' && first != u'a') continue;
    for (std::u16string_view word : C_Words) {
      if (word[0] != first || AName.size() - i < word.size()) continue;
      size_t k = 1;
      while (k < word.size() && AName[i + k] < 0x80 && (AName[i + k] | 0x20) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}

namespace {

// One field of a connection string as written: Raw is the field without its delimiter, Eq the
// position in Raw of the "=" that ends its name (outside quotes and braces; a name never holds
// "="), npos for a field without a name.
struct TConnField {
  StringView Raw;
  size_t Eq = StringView::npos;
};

// The field at APos (1-based; moves past its delimiter); AEnd receives the position of the
// delimiter, or length + 1. ParseString and the masker both read fields through this, so they
// always agree where a name ends.
TConnField NextConnField(StringView AText, int& APos, const TQXParseFmtSettings& AFmt, int& AEnd) {
  const int start = APos < 1 ? 1 : APos;
  QXExtractFieldName(AText, APos, AFmt, &AEnd);
  TConnField f;
  f.Raw = start <= AEnd ? AText.substr(static_cast<size_t>(start - 1), static_cast<size_t>(AEnd - start))
                        : StringView();
  bool inQuotes = false;
  int depth = 0;
  for (size_t i = 0; i < f.Raw.size(); ++i) {
    const WideChar c = f.Raw[i];
    if (AFmt.FQuote != 0 && c == AFmt.FQuote && depth == 0)
      inQuotes = !inQuotes;  // a doubled quote toggles twice
    else if (inQuotes)
      continue;
    else if (depth == 1 && AFmt.FQuote1 != AFmt.FQuote2 && (c == AFmt.FQuote1 || c == AFmt.FQuote2) &&
             i + 1 < f.Raw.size() && f.Raw[i + 1] == c)
      ++i;  // a doubled brace inside braces is the brace itself, as QXExtractFieldName reads it
    else if (AFmt.FQuote1 != 0 && c == AFmt.FQuote1)
      ++depth;
    else if (AFmt.FQuote2 != 0 && c == AFmt.FQuote2)
      --depth;
    else if (c == u'=' && depth == 0) {
      f.Eq = i;
      break;
    }
  }
  return f;
}

// A name or value as ParseString stores it: blanks around it dropped, doubled quotes and the
// doubled braces of an enclosed text reduced, then one pair of enclosing quotes or braces removed.
String ConnFieldText(StringView ARaw, const TQXParseFmtSettings& AFmt) {
  int pos = 1;
  String t = Trim(QXExtractFieldName(ARaw, pos, AFmt));
  if (t.size() >= 2 && ((AFmt.FQuote != 0 && t.front() == AFmt.FQuote && t.back() == AFmt.FQuote) ||
                        (AFmt.FQuote1 != 0 && t.front() == AFmt.FQuote1 && t.back() == AFmt.FQuote2)))
    t = t.substr(1, t.size() - 2);
  return t;
}

// Values hold connection strings in turn (driver keys such as an ODBC driver's extra attributes),
// so they are masked field by field too; past this depth a value with a key in it is masked whole.
constexpr int C_MaxMaskDepth = 8;

String MaskSecretsIn(StringView AText, int ADepth);

// A value (or a field without a name) with the secrets inside it masked.
String MaskValue(StringView AValue, int ADepth, bool ANamed) {
  const TQXParseFmtSettings& fmt = GParseFmtSettings;
  const size_t b = AValue.find_first_not_of(u" \t"), e = AValue.find_last_not_of(u" \t");
  const bool enclosed = b != StringView::npos && e > b &&
                        ((AValue[b] == fmt.FQuote && AValue[e] == fmt.FQuote) ||
                         (AValue[b] == fmt.FQuote1 && AValue[e] == fmt.FQuote2));
  // Inside the quotes or braces that enclose a value, as ParseString takes it.
  if (enclosed)
    return String(AValue.substr(0, b + 1)) + MaskSecretsIn(AValue.substr(b + 1, e - b - 1), ADepth + 1) +
           String(AValue.substr(e));
  // A field without a name reads the same at every depth: with a key in it, it goes whole.
  if (!ANamed) return AValue.find(u'=') != StringView::npos ? String(C_Masked) : String(AValue);
  return MaskSecretsIn(AValue, ADepth + 1);
}

String MaskSecretsIn(StringView AText, int ADepth) {
  const TQXParseFmtSettings& fmt = GParseFmtSettings;
  String r;
  const int n = static_cast<int>(AText.size());
  int pos = 1;
  while (pos <= n) {
    int end = 0;
    const TConnField field = NextConnField(AText, pos, fmt, end);
    if (field.Eq == StringView::npos) {
      r += MaskValue(field.Raw, ADepth, false);
    } else {
      const StringView value = field.Raw.substr(field.Eq + 1);
      r += field.Raw.substr(0, field.Eq + 1);
      if (QXIsSecretKey(ConnFieldText(field.Raw.substr(0, field.Eq), fmt)) ||
          (ADepth >= C_MaxMaskDepth && value.find(u'=') != StringView::npos))
        r += C_Masked;
      else
        r += MaskValue(value, ADepth, true);
    }
    if (end <= n) r += AText[end - 1];  // the delimiter
  }
  return r;
}

}  // namespace

String QXMaskSecrets(StringView AText) { return MaskSecretsIn(AText, 0); }

// ---------------------------------------------------------------------------------------------
// TQXDefinition

TQXDefinition::TQXDefinition(TCollection* ACollection)
    : TCollectionItem(ACollection), FParams(std::make_unique<TStringList>()) {
  FRefCount = 1;
  FParams->OnChanging = [this](TObject* s) { ParamsChanging(s); };
  FParams->OnChange = [this](TObject* s) { ParamsChanged(s); };
  FParentMaybeChanged = true;
  if (ACollection) SetUniqueName();
  FState = TQXDefinitionState::asAdded;
  FRefCount = 0;
}

TQXDefinition::~TQXDefinition() {
  FParams->OnChanging = nullptr;
  FParams->OnChange = nullptr;
}

TQXDefinition* TQXDefinition::CreateTemporary(TCollectionItemClass AClass) {
  auto* def = static_cast<TQXDefinition*>((AClass ? AClass : StaticClass())->Create(nullptr));
  def->MakeTemporary();
  return def;
}

void TQXDefinition::MakeTemporary() {
  ++FChangeDepth;  // no lines at all, not even "Name": not a change anyone hears of
  FParams->Clear();
  --FChangeDepth;
  FStyle = TQXDefinitionStyle::atTemporary;
  SetRefManaged(true);
}

void TQXDefinition::LoadSection(const String& ASection, TCustomIniFile& AIni) {
  SetNameLine(ASection);
  ReadFromIni(AIni);
}

void TQXDefinition::SetNameLine(const String& AName) {
  ++FChangeDepth;
  FParams->SetValues(C_Name, AName);
  --FChangeDepth;
  NameChanged();
}

void TQXDefinition::NameChanged() {
  if (auto* coll = dynamic_cast<TQXDefinitionCollection*>(GetCollection())) coll->NameChanged(this);
}

void TQXDefinition::DropParent() {
  FParentDefinition = nullptr;
  FParentMaybeChanged = true;
}

bool TQXDefinition::ParentIs(const TQXDefinition* ADef) const {
  return FParentDefinition.Get() == static_cast<const IQXStanDefinition*>(ADef);
}

void TQXDefinition::Detach() {
  SetCollection(nullptr);
  // Whoever finds the count at 0 with the mark set frees it: here, or the last _Release.
  if (FRefCount.fetch_or(C_RefManaged, std::memory_order_acq_rel) == 0) delete this;
}

void TQXDefinition::SetRefManaged(bool AValue) {
  if (AValue)
    FRefCount.fetch_or(C_RefManaged, std::memory_order_acq_rel);
  else
    FRefCount.fetch_and(~C_RefManaged, std::memory_order_acq_rel);
}

TQXDefinitionFlags TQXDefinition::GetFlags() const {
  TQXDefinitionFlags flags;
  if (FParentMaybeChanged) flags += TQXDefinitionFlag::dfParentMaybeChanged;
  if (FRefCount.load(std::memory_order_acquire) & C_RefManaged) flags += TQXDefinitionFlag::dfRefManaged;
  const uint64_t protection = FProtection.load(std::memory_order_acquire);
  if (protection & C_DeleteDisabled) flags += TQXDefinitionFlag::dfDeleteDisabled;
  if (protection & C_ModifyDisabled) flags += TQXDefinitionFlag::dfModifyDisabled;
  return flags;
}

HRESULT TQXDefinition::QueryInterface(const TGUID& iid, void** obj) {
  *obj = nullptr;
  if (!QXGetInterface(iid, obj)) return E_NOINTERFACE;
  _AddRef();
  return S_OK;
}

bool TQXDefinition::QXGetInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID) {
    *obj = static_cast<IInterface*>(static_cast<IQXStanDefinition*>(this));
    return true;
  }
  return detail::LookupInterfaces<IQXStanDefinition>(this, iid, obj);
}

int32_t TQXDefinition::_AddRef() {
  return (FRefCount.fetch_add(1, std::memory_order_acq_rel) + 1) & ~C_RefManaged;
}

int32_t TQXDefinition::_Release() {
  const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == C_RefManaged) {
    delete this;
    return 0;
  }
  return n & ~C_RefManaged;
}

TQXDefinitions* TQXDefinition::GetDefinitionList() const {
  auto* coll = dynamic_cast<TQXDefinitionCollection*>(GetCollection());
  return coll ? coll->GetDefinitionList() : nullptr;
}

void TQXDefinition::CheckModify() {
  if (Protected(FProtection.load(std::memory_order_acquire), C_ModifyDisabled))
    DefError(C_DefErrRO, {u"change", GetName()});
}

void TQXDefinition::CheckDelete() {
  if (Protected(FProtection.load(std::memory_order_acquire), C_DeleteDisabled))
    DefError(C_DefErrRO, {u"delete", GetName()});
}

void TQXDefinition::ParamsChanging(TObject*) {
  if (FChangeDepth++ > 0) return;
  CheckModify();
  FPrevName = GetName();
  if (FOnChanging) FOnChanging(this);
}

void TQXDefinition::ParamsChanged(TObject*) {
  if (FChangeDepth > 0 && --FChangeDepth > 0) return;
  if (FState == TQXDefinitionState::asLoaded) FState = TQXDefinitionState::asModified;
  FParentMaybeChanged = true;
  const String prev = std::exchange(FPrevName, String());
  if (TQXDefinitions* list = GetDefinitionList()) {
    const String name = GetName();
    if (!SameText(name, prev) && list->InternalFind(name, this)) {
      SetNameLine(prev);  // restoring the name is no change of its own
      DefError(C_DefErrDupName, {name});
    }
  }
  NameChanged();
  if (FOnChanged) FOnChanged(this);
}

void TQXDefinition::SetUniqueName() {
  TQXDefinitions* list = GetDefinitionList();
  String name = S_QX_Unnamed;
  for (int i = 1; list && list->InternalFind(name, this); ++i) name = String(S_QX_Unnamed) + u"_" + IntToStr(i);
  FParams->SetValues(C_Name, name);
}

// A name is never inherited: a definition between load steps, without its "Name" line, would
// otherwise carry its parent's name and collide with it.
String TQXDefinition::GetName() { return Trim(FParams->GetValues(C_Name)); }

bool TQXDefinition::NameIs(StringView AName) const {
  // The first "Name" line, as GetName finds it, without cutting every line into name and value.
  static constexpr StringView C_Prefix = u"Name=";
  for (int i = 0; i < FParams->GetCount(); ++i) {
    const String line = FParams->GetStrings(i);
    if (line.size() < C_Prefix.size() || QXCompareText(StringView(line).substr(0, C_Prefix.size()), C_Prefix) != 0)
      continue;
    return QXCompareText(Trim(StringView(line).substr(C_Prefix.size())), AName) == 0;
  }
  return AName.empty();
}

void TQXDefinition::ResolveParent() {
  if (!FParentMaybeChanged.load(std::memory_order_acquire)) return;
  TQXDefinitions* list = GetDefinitionList();
  if (!list) return;
  // Readers of the list resolve parents too: the resolution is a change, made under the write
  // lock (a reader's hold is upgraded) by the one thread that finds the flag still set.
  TWriteLockGuard lock(*list->GetLock());
  if (!FParentMaybeChanged.exchange(false)) return;
  // Read own lines only: the parent is what is being resolved.
  String name = Trim(FParams->GetValues(u"Parent"));
  if (name.empty()) name = Trim(FParams->GetValues(u"ConnectionDef"));
  if (name.empty()) return;
  IPtr<IQXStanDefinition> parent = list->DefinitionByName(name);
  SetParentDefinition(parent.Get());
}

IPtr<IQXStanDefinition> TQXDefinition::GetParentDefinition() {
  ResolveParent();
  return FParentDefinition;
}

String TQXDefinition::GetAsString(const String& AName) {
  const int i = FParams->IndexOfName(AName);
  if (i >= 0) return FParams->GetValueFromIndex(i);
  ResolveParent();
  return FParentDefinition ? FParentDefinition->GetAsString(AName) : String();
}

// The typed readers look past blanks around the text, which the string reader keeps.
bool TQXDefinition::GetAsBoolean(const String& AName) {
  const String v = Trim(GetAsString(AName));
  return !v.empty() && (v[0] == u'T' || v[0] == u't' || v[0] == u'Y' || v[0] == u'y');
}

int TQXDefinition::GetAsInteger(const String& AName) { return StrToIntDef(Trim(GetAsString(AName)), 0); }

String TQXDefinition::GetAsPlatformString(const String& AName) {
  // Platform-specific keys carry the suffix of this platform.
  const String platformName = AName + u"Linux64";
  return IsSpecified(platformName) ? GetAsString(platformName) : GetAsString(AName);
}

bool TQXDefinition::HasValue(const String& AName) {
  int level = 0;
  return HasValue(AName, level);
}

bool TQXDefinition::HasValue(const String& AName, int& ALevel) {
  const int i = FParams->IndexOfName(AName);
  if (i < 0) {
    ResolveParent();
    bool r = false;
    if (FParentDefinition) {
      ++ALevel;
      r = FParentDefinition->HasValue(AName, ALevel);
    }
    if (!r) ALevel = INT_MAX;
    return r;
  }
  return !Trim(FParams->GetValueFromIndex(i)).empty();
}

bool TQXDefinition::OwnValue(const String& AName) { return FParams->IndexOfName(AName) >= 0; }

bool TQXDefinition::IsSpecified(const String& AName) {
  if (OwnValue(AName)) return true;
  ResolveParent();
  if (!FParentDefinition) return false;
  int level = 1;
  return FParentDefinition->HasValue(AName, level);
}

void TQXDefinition::SetName(const String& AValue) { SetAsString(C_Name, AValue); }

void TQXDefinition::SetOwnLine(const String& AName, const String& AValue) { FParams->SetValues(AName, AValue); }

void TQXDefinition::SetAsString(const String& AName, const String& AValue) {
  CheckModify();
  // Kept as given: a password may begin or end with blanks.
  if (GetAsString(AName) == AValue) return;
  WithinUpdate(*FParams, [&] {
    if (FParentDefinition && !SameText(AName, C_Name) && SameText(FParentDefinition->GetAsString(AName), AValue)) {
      const int i = FParams->IndexOfName(AName);
      if (i >= 0) FParams->Delete(i);
    } else {
      SetOwnLine(AName, AValue);
    }
  });
}

void TQXDefinition::SetAsBoolean(const String& AName, bool AValue) {
  if (AValue != GetAsBoolean(AName)) SetAsString(AName, AValue ? u"True" : u"False");
}

void TQXDefinition::SetAsYesNo(const String& AName, bool AValue) {
  if (AValue != GetAsBoolean(AName)) SetAsString(AName, AValue ? u"Yes" : u"No");
}

void TQXDefinition::SetAsInteger(const String& AName, int AValue) {
  if (AValue != GetAsInteger(AName)) SetAsString(AName, IntToStr(AValue));
}

void TQXDefinition::SetParams(TStrings* AValue) {
  CheckModify();
  WithinUpdate(*FParams, [&] {
    FParams->Clear();
    if (AValue) FParams->AddStrings(*AValue);
    Normalize();
  });
}

void TQXDefinition::Normalize() {
  if (FParentDefinition) {
    for (int i = FParams->GetCount() - 1; i >= 0; --i) {
      if (i >= FParams->GetCount()) continue;
      const String name = FParams->GetNames(i);
      if (name.empty()) continue;
      for (int j = i - 1; j >= 0; --j)
        if (SameText(FParams->GetNames(j), name)) {
          FParams->Delete(j);
          --i;
        }
      if (!SameText(name, C_Name) &&
          SameText(Trim(FParams->GetValueFromIndex(i)), FParentDefinition->GetAsString(name)))
        FParams->Delete(i);
    }
  }
  const int drv = FParams->IndexOfName(u"DriverID");
  if (drv >= 0) {
    const String v = Trim(FParams->GetValueFromIndex(drv));
    if (SameText(v, u"MSSQL2000") || SameText(v, u"MSSQL2005")) FParams->SetValueFromIndex(drv, u"MSSQL");
  }
  // A "Driver" line is the ODBC driver manager's name of a driver: it goes to the key the ODBC
  // bridge reads ("ODBCDriver"), and a definition without a driver identifier gets the generic
  // ODBC driver's ("ODBC").
  const int odbc = FParams->IndexOfName(u"Driver");
  if (odbc >= 0) {
    const String value = FParams->GetValueFromIndex(odbc);
    FParams->Delete(odbc);
    if (FParams->IndexOfName(u"ODBCDriver") < 0) FParams->SetValues(u"ODBCDriver", value);
    if (GetAsString(u"DriverID").empty()) FParams->SetValues(u"DriverID", u"ODBC");
  }
}

void TQXDefinition::SetParentDefinition(IQXStanDefinition* AValue) {
  for (IPtr<IQXStanDefinition> p(AValue); p; p = p->GetParentDefinition())
    if (static_cast<IQXStanDefinition*>(this) == p.Get()) DefError(C_DefErrCircular, {GetName()});
  if (AValue != FParentDefinition.Get()) {
    FParentDefinition = AValue;
    // Line by line, so that a definition whose lines stay as they are counts as unchanged.
    Normalize();
  }
  FParentMaybeChanged = !AValue;
}

void TQXDefinition::RemoveFromList() {
  if (TQXDefinitions* list = GetDefinitionList()) list->InternalRemove(this);
}

void TQXDefinition::Clear() {
  CheckModify();
  const TQXDefinitionState state = FState;
  WithinUpdate(*FParams, [&] {
    FParams->Clear();
    FOriginalName.clear();
    FPrevName.clear();
    SetUniqueName();
  });
  FState = state == TQXDefinitionState::asLoading ? state : TQXDefinitionState::asAdded;
  if (FStyle != TQXDefinitionStyle::atTemporary) {
    FStyle = TQXDefinitionStyle::atPrivate;
    SetRefManaged(false);
  }
}

void TQXDefinition::MarkPersistent() {
  if (!GetDefinitionList() || GetName().empty()) DefError(C_DefErrCantMakePers);
  FStyle = TQXDefinitionStyle::atPersistent;
  SetRefManaged(false);
}

void TQXDefinition::MarkUnchanged() {
  if (FStyle != TQXDefinitionStyle::atPersistent) return;
  switch (FState) {
    case TQXDefinitionState::asAdded:
    case TQXDefinitionState::asModified:
      FState = TQXDefinitionState::asLoaded;
      FOriginalName = GetName();
      break;
    case TQXDefinitionState::asDeleted:
      RemoveFromList();
      break;
    default:
      break;
  }
}

void TQXDefinition::Apply() {
  if (FStyle != TQXDefinitionStyle::atPersistent || FState == TQXDefinitionState::asLoaded) return;
  TQXDefinitions* list = GetDefinitionList();
  if (!list) return;
  list->ChangeFile([this](TCustomIniFile& AIni) { WriteToIni(AIni, true); });
}

void TQXDefinition::Cancel() {
  CheckModify();
  if (FStyle == TQXDefinitionStyle::atPrivate ||
      (FStyle == TQXDefinitionStyle::atPersistent && FState == TQXDefinitionState::asAdded)) {
    RemoveFromList();
  } else if (FStyle == TQXDefinitionStyle::atPersistent && FState != TQXDefinitionState::asLoaded) {
    TQXDefinitions* list = GetDefinitionList();
    const String stored = FOriginalName;
    FParams->SetValues(C_Name, stored);
    if (list) {
      std::unique_ptr<TCustomIniFile> ini = list->GetStorage()->CreateIniFile();
      if (ini->SectionExists(stored)) ReadFromIni(*ini);
    }
  }
}

void TQXDefinition::Delete() {
  CheckDelete();
  if (FStyle == TQXDefinitionStyle::atPrivate ||
      (FStyle == TQXDefinitionStyle::atPersistent && FState == TQXDefinitionState::asAdded))
    RemoveFromList();
  else
    FState = TQXDefinitionState::asDeleted;
}

void TQXDefinition::ReadFrom(IQXStanDefinition* ADefinition, bool AOverwriteEmpty) {
  CheckModify();
  TStrings* src = ADefinition->GetParams();
  for (int i = 0; i < src->GetCount(); ++i) {
    const String value = src->GetValueFromIndex(i);
    if (AOverwriteEmpty || !value.empty()) SetAsString(src->GetNames(i), value);
  }
}

void TQXDefinition::Protect(uint32_t APassCode, bool ADisableDelete, bool ADisableModify) {
  const uint64_t wanted = (ADisableDelete || ADisableModify)
                              ? APassCode | (ADisableDelete ? C_DeleteDisabled : 0) | (ADisableModify ? C_ModifyDisabled : 0)
                              : 0;
  uint64_t current = FProtection.load(std::memory_order_acquire);
  do {
    const auto passCode = static_cast<uint32_t>(current);
    if (passCode != 0 && passCode != APassCode) DefError(C_DefErrRO, {u"unprotect", GetName()});
  } while (!FProtection.compare_exchange_weak(current, wanted, std::memory_order_acq_rel));
}

String TQXDefinition::ParseString(const String& AStr, TStrings* AParams) {
  return ParseString(AStr, AParams, GParseFmtSettings);
}

String TQXDefinition::ParseString(const String& AStr, TStrings* AParams, const TQXParseFmtSettings& AFmt) {
  String rest;
  WithinUpdate(*FParams, [&] {
    int pos = 1;
    while (pos <= static_cast<int>(AStr.size())) {
      int end = 0;
      const TConnField field = NextConnField(AStr, pos, AFmt, end);
      const String written = Trim(field.Raw);
      if (written.empty()) continue;
      String name, value;
      if (field.Eq == StringView::npos) {
        name = u"Database";
        value = ConnFieldText(field.Raw, AFmt);
      } else {
        name = ConnFieldText(field.Raw.substr(0, field.Eq), AFmt);
        value = ConnFieldText(field.Raw.substr(field.Eq + 1), AFmt);
      }
      bool matched = !AParams || AParams->GetCount() == 0;
      for (int k = 0; !matched && k < AParams->GetCount(); ++k) {
        const String line = AParams->GetStrings(k);
        const size_t keq = line.find(u'=');
        if (keq != String::npos) {
          String alias = line.substr(keq + 1);
          if (!alias.empty() && alias.back() == u'*') alias.pop_back();
          if (QXCompareText(alias, name) == 0) {
            name = line.substr(0, keq);
            matched = true;
            continue;
          }
        }
        if (QXCompareText(line, name) == 0) matched = true;
      }
      if (!matched) {
        if (!rest.empty()) rest += AFmt.FDelimiter;
        rest += written;
        continue;
      }
      if (name.empty()) continue;
      SetAsString(name, value);
    }
    Normalize();
  });
  return rest;
}

String TQXDefinition::BuildString(TStrings* AParams) { return BuildString(AParams, GParseFmtSettings); }

String TQXDefinition::BuildString(TStrings* AParams, const TQXParseFmtSettings& AFmt) {
  struct TQXKwdValue {
    String FId;
    String FVal;
    int FKwdPos;
  };
  std::vector<TQXKwdValue> items;
  auto addItem = [&](const String& AId, const String& AVal, int APos) {
    for (const TQXKwdValue& it : items)
      if (SameText(it.FId, AId)) return;
    items.push_back({AId, AVal, APos});
  };
  int counter = 0;
  for (IPtr<IQXStanDefinition> def(this); def; def = def->GetParentDefinition()) {
    TStrings* lines = def->GetParams();
    for (int i = 0; i < lines->GetCount(); ++i, ++counter) {
      const String name = lines->GetNames(i);
      const String raw = lines->GetValueFromIndex(i);
      // Secrets are taken literally: a password must never pull in other values.
      const String value = QXIsSecretKey(name) ? raw : QXExpandStr(raw);
      if (value.empty()) continue;
      if (!AParams || AParams->GetCount() == 0) {
        addItem(name, value, counter);
        continue;
      }
      for (int k = 0; k < AParams->GetCount(); ++k) {
        const String line = AParams->GetStrings(k);
        const size_t keq = line.find(u'=');
        // "=KEYWORD" writes nothing, not even for a parameter without a name (a name holding "="
        // reads back as none).
        if (keq == 0) continue;
        if (keq != String::npos && QXCompareText(line.substr(0, keq), name) == 0)
          addItem(line.substr(keq + 1), value, k);
        else if (QXCompareText(line, name) == 0)
          addItem(name, value, k);
      }
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const TQXKwdValue& a, const TQXKwdValue& b) { return a.FKwdPos < b.FKwdPos; });
  String r;
  for (const TQXKwdValue& it : items) {
    String id = it.FId;
    String val = it.FVal;
    if (!id.empty() && id.back() == u'*') {
      id.pop_back();  // the keyword asks for the value as it is
      // Unbraced, a delimiter would end the value and make the rest keywords of their own, and a
      // quote, a brace or an outer blank changes what the reader takes; such a value is refused,
      // named by its keyword (the value may be a password).
      if (!RawValueSafe(val, AFmt)) DefError(C_DefErrRawValueUnsafe, {id, String(1, AFmt.FDelimiter)});
    } else if (NeedsBraces(val, AFmt))
      val = BraceValue(val, AFmt);
    // A name is escaped as a value is, so that ParseString reads it back whatever it holds.
    if (NeedsBraces(id, AFmt)) id = BraceValue(id, AFmt);
    r += id + u"=" + val + AFmt.FDelimiter;
  }
  if (!r.empty()) r.pop_back();
  return r;
}

void TQXDefinition::TraceParams(IQXMoniClient* AMonitor) {
  if (IPtr<IQXStanDefinition> parent = GetParentDefinition()) parent->TraceParams(AMonitor);
  const String driverID = GetAsString(u"DriverID");
  for (int i = 0; i < FParams->GetCount(); ++i)
    AMonitor->Notify(TQXMoniEventKind::ekConnService, TQXMoniEventStep::esProgress, this,
                     MaskLine(*FParams, i, driverID), {});
}

void QXRegisterValueMasker(const String& ADriverID, const String& AKey, TQXValueMasker AMasker) {
  TValueMaskers& m = ValueMaskers();
  std::lock_guard<std::mutex> lock(m.Lock);
  if (AMasker)
    m.Items[{UpperCase(ADriverID), UpperCase(AKey)}] = AMasker;
  else
    m.Items.erase({UpperCase(ADriverID), UpperCase(AKey)});
}

void TQXDefinition::Trace(IQXMoniClient* AMonitor) {
  if (!AMonitor || !AMonitor->GetTracing()) return;
  const String name = GetName();
  AMonitor->Notify(TQXMoniEventKind::ekConnService, TQXMoniEventStep::esStart, this, u"Definition",
                   {u"Name", name});
  TraceParams(AMonitor);
  AMonitor->Notify(TQXMoniEventKind::ekConnService, TQXMoniEventStep::esEnd, this, u"Definition", {u"Name", name});
}

// Reading and writing one definition in the INI file.

void TQXDefinition::ReadFromIni(TCustomIniFile& AIni) {
  CheckModify();
  const String name = GetName();
  FState = TQXDefinitionState::asLoading;
  auto setNameAgain = [&](TQXDefinitionState AState) {
    SetNameLine(name);  // the section name is unique in the file
    FState = AState;
  };
  try {
    Clear();
    if (!AIni.SectionExists(name)) {
      setNameAgain(TQXDefinitionState::asAdded);
      return;
    }
    TStringList lines;
    AIni.ReadSectionValues(name, lines);
    for (int i = 0; i < lines.GetCount(); ++i) {
      const String value = lines.GetValueFromIndex(i);
      const String given = FromFileValue(value);
      if (given != value) lines.SetValueFromIndex(i, given);
    }
    WithinUpdate(*FParams, [&] {
      FParams->Clear();
      FParams->AddStrings(lines);
      Normalize();
    });
    FStyle = TQXDefinitionStyle::atPersistent;
    SetRefManaged(false);
    FOriginalName = name;
    setNameAgain(TQXDefinitionState::asLoaded);
  } catch (...) {
    FParams->Clear();
    setNameAgain(TQXDefinitionState::asAdded);
    throw;
  }
}

void TQXDefinition::WriteToIni(TCustomIniFile& AIni, bool AIfModified) {
  if (FStyle != TQXDefinitionStyle::atPersistent) return;
  const String name = GetName();
  auto writeLines = [&]() {
    for (int i = 0; i < FParams->GetCount(); ++i) {
      const String key = FParams->GetNames(i);
      if (QXCompareText(key, C_Name) != 0) AIni.WriteString(name, key, ToFileValue(FParams->GetValueFromIndex(i)));
    }
  };
  switch (FState) {
    case TQXDefinitionState::asAdded:
      writeLines();
      FState = TQXDefinitionState::asLoaded;
      break;
    case TQXDefinitionState::asModified:
      if (!FOriginalName.empty() && AIni.SectionExists(FOriginalName)) AIni.EraseSection(FOriginalName);
      writeLines();
      FState = TQXDefinitionState::asLoaded;
      break;
    case TQXDefinitionState::asDeleted:
      if (!FOriginalName.empty()) AIni.EraseSection(FOriginalName);
      RemoveFromList();  // may free the definition
      return;
    case TQXDefinitionState::asLoaded:
      if (!AIfModified) writeLines();
      break;
    case TQXDefinitionState::asLoading:
      break;
  }
  FOriginalName = name;
}

// ---------------------------------------------------------------------------------------------
// TQXDefinitions

TQXDefinitions::~TQXDefinitions() {
  FState = TQXDefinitionsState::dsNotLoaded;
  FStorage = nullptr;
  if (FList) DropAll();
  FList.reset();
  FLock.reset();
}

void TQXDefinitions::Initialize() {
  TQXObject::Initialize();
  FAutoLoad = true;
  FState = TQXDefinitionsState::dsNotLoaded;
  QXCreateInterface(FStorage, true);
  FList = std::make_unique<TQXDefinitionCollection>(this, GetDefinitionClass());
  FLock = std::make_unique<TMultiReadExclusiveWriteSynchronizer>();
}

void TQXDefinitions::CheckLoaded() {
  if (FState != TQXDefinitionsState::dsNotLoaded || !FAutoLoad) return;
  TWriteLockGuard lock(*FLock);
  if (FState == TQXDefinitionsState::dsNotLoaded) Load();
}

TQXDefinition* TQXDefinitions::ItemAt(int AIndex) const { return static_cast<TQXDefinition*>(FList->GetItems(AIndex)); }

TQXDefinition* TQXDefinitions::InternalFind(const String& AName, const TQXDefinition* AExcept) const {
  return FList->FindByName(AName, AExcept);
}

// ---------------------------------------------------------------------------------------------
// TQXDefinitionCollection

TQXDefinition* TQXDefinitionCollection::FindByName(StringView AName, const TQXDefinition* AExcept) const {
  auto [first, last] = FByName.equal_range(UpperCase(AName));
  for (auto it = first; it != last; ++it)
    if (it->second != AExcept && it->second->NameIs(AName)) return it->second;
  return nullptr;
}

void TQXDefinitionCollection::NameChanged(TQXDefinition* ADef) {
  auto filed = FNameOf.find(ADef);
  if (filed == FNameOf.end()) return;  // not in the collection yet: filed when it is added
  String key = UpperCase(ADef->GetName());
  if (key == filed->second) return;
  Unfile(ADef, filed->second);
  FByName.emplace(key, ADef);
  filed->second = std::move(key);
}

void TQXDefinitionCollection::Unfile(const TCollectionItem* AItem, const String& AKey) {
  auto [first, last] = FByName.equal_range(AKey);
  for (auto it = first; it != last; ++it)
    if (it->second == AItem) {
      FByName.erase(it);
      return;
    }
}

void TQXDefinitionCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TCollection::Notify(AItem, AAction);
  if (AAction == TCollectionNotification::cnAdded) {
    auto* def = static_cast<TQXDefinition*>(AItem);
    String key = UpperCase(def->GetName());
    FByName.emplace(key, def);
    FNameOf.emplace(AItem, std::move(key));
  } else if (AAction == TCollectionNotification::cnExtracting) {
    // The item may be half destroyed here: only its address is used.
    auto filed = FNameOf.find(AItem);
    if (filed == FNameOf.end()) return;
    Unfile(AItem, filed->second);
    FNameOf.erase(filed);
  }
}

int TQXDefinitions::GetCount() {
  TReadLockGuard lock(*FLock);
  CheckLoaded();
  return FList->GetCount();
}

IPtr<IQXStanDefinition> TQXDefinitions::GetItems(int AIndex) {
  TReadLockGuard lock(*FLock);
  CheckLoaded();
  return IPtr<IQXStanDefinition>(ItemAt(AIndex));
}

bool TQXDefinitions::GetUpdatable() {
  TReadLockGuard lock(*FLock);
  for (int i = 0; i < FList->GetCount(); ++i)
    if (!ItemAt(i)->GetUnprotected()) return false;
  return true;
}

IPtr<IQXStanDefinition> TQXDefinitions::Add() {
  TWriteLockGuard lock(*FLock);
  CheckLoaded();
  return IPtr<IQXStanDefinition>(static_cast<TQXDefinition*>(FList->Add()));
}

IPtr<IQXStanDefinition> TQXDefinitions::AddTemporary() {
  return IPtr<IQXStanDefinition>(TQXDefinition::CreateTemporary(GetDefinitionClass()));
}

IPtr<IQXStanDefinition> TQXDefinitions::FindDefinition(const String& AName) {
  TReadLockGuard lock(*FLock);
  CheckLoaded();
  return IPtr<IQXStanDefinition>(InternalFind(AName, nullptr));
}

IPtr<IQXStanDefinition> TQXDefinitions::DefinitionByName(const String& AName) {
  IPtr<IQXStanDefinition> def = FindDefinition(AName);
  if (!def) DefError(C_DefErrNotExists, {AName, FStorage->ActualFileName()});
  return def;
}

void TQXDefinitions::Cancel() {
  TWriteLockGuard lock(*FLock);
  for (int i = FList->GetCount() - 1; i >= 0; --i)
    if (i < FList->GetCount()) ItemAt(i)->Cancel();
}

void TQXDefinitions::Save(bool AIfModified) {
  TWriteLockGuard lock(*FLock);
  ChangeFile([&](TCustomIniFile& AIni) {
    for (int i = FList->GetCount() - 1; i >= 0; --i)
      if (i < FList->GetCount()) ItemAt(i)->WriteToIni(AIni, AIfModified);
  });
}

void TQXDefinitions::ChangeFile(const std::function<void(TCustomIniFile&)>& AChange) {
  const String fileName = FStorage->ActualFileName();
  std::optional<TFileLock> fileLock;
  if (!fileName.empty()) fileLock.emplace(fileName + u".lock");
  std::unique_ptr<TCustomIniFile> ini = FStorage->CreateIniFile();
  AChange(*ini);
  ini->UpdateFile();  // a failing write reaches the caller
}

bool TQXDefinitions::Load() {
  TWriteLockGuard lock(*FLock);
  if (FState != TQXDefinitionsState::dsNotLoaded) DefError(C_DefErrAlreadyLoaded);
  FState = TQXDefinitionsState::dsLoading;
  bool exists = false;
  auto finish = [&]() {
    FState = TQXDefinitionsState::dsLoaded;
    if (FAfterLoad) FAfterLoad(this);
  };
  try {
    if (FBeforeLoad) FBeforeLoad(this);
    std::unique_ptr<TCustomIniFile> ini = FStorage->CreateIniFile();
    exists = FileExists(FStorage->ActualFileName());
    if (exists) {
      TStringList sections;
      ini->ReadSections(sections);
      sections.SetSorted(true);  // alphabetical, ignoring case
      for (int i = 0; i < sections.GetCount(); ++i) {
        auto* def = static_cast<TQXDefinition*>(FList->Add());
        def->LoadSection(sections.GetStrings(i), *ini);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return exists;
}

void TQXDefinitions::DropAll() {
  for (int i = 0; i < FList->GetCount(); ++i) ItemAt(i)->DropParent();
  // Definitions still referenced elsewhere leave the list and live on by their references.
  for (int i = FList->GetCount() - 1; i >= 0; --i) ItemAt(i)->Detach();
}

void TQXDefinitions::Clear() {
  TWriteLockGuard lock(*FLock);
  DropAll();
  FState = TQXDefinitionsState::dsNotLoaded;
}

void TQXDefinitions::InternalRemove(TQXDefinition* ADef) {
  TWriteLockGuard lock(*FLock);
  for (int i = 0; i < FList->GetCount(); ++i) {
    TQXDefinition* def = ItemAt(i);
    if (def != ADef && def->ParentIs(ADef)) def->DropParent();
  }
  ADef->Detach();
}

// ---------------------------------------------------------------------------------------------
// Storages

std::unique_ptr<TCustomIniFile> TQXFileDefinitionStorage::CreateIniFile() {
  auto ini = std::make_unique<TQXIniFile>(ActualFileName());
  if (ini->GetEncoding() == TIniEncoding::ieDefault) ini->SetEncoding(TIniEncoding::ieUTF8);
  return ini;
}

String TQXFileDefinitionStorage::ActualFileName() {
  return QXGetBestPath(GetFileName(), GetGlobalFileName(), GetDefaultFileName());
}

String QXLoadConnDefGlobalFileName() { return QXReadRegValue(u"ConnectionDefFile"); }
void QXSaveConnDefGlobalFileName(const String& AName) { QXWriteRegValue(u"ConnectionDefFile", AName); }
String QXLoadDriverDefGlobalFileName() { return QXReadRegValue(u"DriverFile"); }
void QXSaveDriverDefGlobalFileName(const String& AName) { QXWriteRegValue(u"DriverFile", AName); }

// ---------------------------------------------------------------------------------------------
// Factories

namespace {

// The registry makes TQXObjects; a definition is a collection item. This one-shot object answers
// the request with a new temporary definition of its definition class and frees itself.
class TQXDefinitionMaker : public TQXObject {
  QX_OBJECT_CLASS(TQXDefinitionMaker, TQXObject)
 public:
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    IPtr<IQXStanDefinition> def(TQXDefinition::CreateTemporary(DefinitionClass()));
    const HRESULT r = def->QueryInterface(iid, obj);
    if (RefCount() == 0) delete this;
    return r;
  }

 protected:
  virtual TCollectionItemClass DefinitionClass() const { return TQXDefinition::StaticClass(); }
};

class TQXConnectionDefMaker : public TQXDefinitionMaker {
  QX_OBJECT_CLASS(TQXConnectionDefMaker, TQXDefinitionMaker)
 protected:
  TCollectionItemClass DefinitionClass() const override { return TQXConnectionDef::StaticClass(); }
};

TQXFactory* GStorageFactory = nullptr;
TQXFactory* GDefinitionsFactory = nullptr;
TQXFactory* GDefinitionFactory = nullptr;
TQXFactory* GConnectionDefsFactory = nullptr;
TQXFactory* GConnectionDefFactory = nullptr;

}  // namespace

void QXStanDefInitialize() {
  GStorageFactory = new TQXMultyInstanceFactory(TQXFileDefinitionStorage::StaticClass(), IQXStanDefinitionStorage::IID);
  GDefinitionFactory = new TQXMultyInstanceFactory(TQXDefinitionMaker::StaticClass(), IQXStanDefinition::IID);
  GDefinitionsFactory = new TQXMultyInstanceFactory(TQXDefinitions::StaticClass(), IQXStanDefinitions::IID);
  GConnectionDefFactory =
      new TQXMultyInstanceFactory(TQXConnectionDefMaker::StaticClass(), IQXStanConnectionDef::IID);
  GConnectionDefsFactory =
      new TQXMultyInstanceFactory(TQXConnectionDefs::StaticClass(), IQXStanConnectionDefs::IID);
}

void QXStanDefFinalize() {
  QXReleaseFactory(GStorageFactory);
  QXReleaseFactory(GDefinitionFactory);
  QXReleaseFactory(GDefinitionsFactory);
  QXReleaseFactory(GConnectionDefFactory);
  QXReleaseFactory(GConnectionDefsFactory);
}

}  // namespace Quonix
