// Connection definitions: typed keys, the list of them, and option keys streamed through the
// object text of a TQXOptsComponent.
#include <climits>
#include <vector>

#include "RtlConsts.h"
#include "RtlObjText.h"
#include "uQXStanDef.h"
#include "uQXStanDef_Internal.h"
#include "uQXStanUtil.h"

namespace Quonix {

using namespace detail;

namespace {

constexpr char16_t C_CRLF[] = u"\r\n";
// The names match the properties published by StaticPropTable and pair with C_OptionKeyMarks, so a
// new option set has to be added in all three places. These full names are compared without regard
// to case; the marks must be lower case, because QXIsOptionKey lowers the name before it searches.
constexpr StringView C_OptionSetNames[] = {u"FetchOptions", u"FormatOptions", u"UpdateOptions", u"ResourceOptions"};
// What an option key's name holds, in lower case.
constexpr StringView C_OptionKeyMarks[] = {u"fetchoptions.", u"formatoptions.", u"updateoptions.", u"resourceoptions."};

// A line without "=" is its own name: find then gives npos, and substr(0, npos) takes the whole
// line.
StringView LineName(StringView ALine) { return ALine.substr(0, ALine.find(u'=')); }

// An option set handed over as a plain object: nil, or of its option class.
template <class T>
T* OptionSetAs(TObject* AObj) {
  // Null passes through as "no such set", while an object of another class raises, so a mix-up of
  // the four arguments is not mistaken for a missing set.
  if (!AObj) return nullptr;
  auto* r = dynamic_cast<T*>(AObj);
  if (!r) throw EInvalidCast(String(SInvalidCast));
  return r;
}

void SetUpComponent(TQXOptsComponent& AComp, TObject* AFormatOptions, TObject* AUpdateOptions,
                    TObject* AFetchOptions, TObject* AResourceOptions) {
  AComp.SetFormatOptions(OptionSetAs<TQXFormatOptions>(AFormatOptions));
  AComp.SetUpdateOptions(OptionSetAs<TQXUpdateOptions>(AUpdateOptions));
  AComp.SetFetchOptions(OptionSetAs<TQXFetchOptions>(AFetchOptions));
  AComp.SetResourceOptions(OptionSetAs<TQXResourceOptions>(AResourceOptions));
}

// Makes one definition line of each property line: outside a collection value the blanks before
// the line's "=" go (indentation included) and those after it stay; inside a collection value
// ("<" ... ">") line breaks become blanks and runs of blanks one blank. Quoted text is kept as
// it is, so a value's own blanks, "=", "<" and ">" survive.
std::vector<String> CompactOptionLines(StringView AText) {
  // For example, "  FetchOptions.Mode = x" becomes "FetchOptions.Mode= x", and "Rules = <", "
  // item", "  end>" on three lines become the single line "Rules= < item end>". One definition
  // line can hold only one line of text, which is why collections are folded.
  std::vector<String> lines;
  String line;
  int depth = 0;
  bool inQuote = false;
  bool seenEq = false;
  // Empty lines are dropped. The clear puts the moved-from string back into a known state before
  // it is filled again.
  auto endLine = [&] {
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    seenEq = false;
  };
  for (WideChar c : AText) {
    // Quotes are tested before everything else, so the state holds inside collections too. A
    // doubled quote within a value closes and reopens the quoted text at once, which leaves the
    // state right.
    if (inQuote) {
      line += c;
      inQuote = c != u'\'';
      continue;
    }
    if (c == u'\'') {
      inQuote = true;
      line += c;
      continue;
    }
    if (depth > 0) {
      if (c == u'<') ++depth;
      if (c == u'>') --depth;
      if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
        // The check on the last character folds CR, LF and the following indentation into one
        // blank.
        if (line.empty() || line.back() != u' ') line += u' ';
      } else {
        line += c;
      }
      continue;
    }
    // Only breaks at depth 0 get here. The LF of a CRLF pair finds an empty line and adds nothing.
    if (c == u'\r' || c == u'\n') {
      endLine();
      continue;
    }
    // The "<" that opens a collection is counted here and appended below; its closing ">" is
    // handled in the branch above, which brings depth back to 0.
    if (c == u'<') ++depth;
    if (c == u'=') seenEq = true;
    // The flag is still false in the indentation and in the gap before "=", so both are skipped by
    // this one test.
    if ((c == u' ' || c == u'\t') && !seenEq) continue;
    line += c;
  }
  // The last line may end without a break and still has to be stored.
  endLine();
  return lines;
}

}  // namespace

// Only the part before "=" is examined, so an option name inside a value does not count. The mark
// may stand anywhere in the name, and its dot is required: "FetchOptions.Mode=x" is an option key,
// "FetchOptions=x" is not.
bool QXIsOptionKey(StringView ALine) {
  const String name = LowerCase(LineName(ALine));
  for (StringView mark : C_OptionKeyMarks)
    if (name.find(mark) != String::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TQXConnectionDef

bool TQXConnectionDef::QXGetInterface(const TGUID& iid, void** obj) {
  return detail::LookupInterfaces<IQXStanConnectionDef>(this, iid, obj) || TQXDefinition::QXGetInterface(iid, obj);
}

// The typed accessors only convert a keyed parameter, so each getter and its setter must use the
// same key text.
bool TQXConnectionDef::GetPooled() { return GetAsBoolean(u"Pooled"); }
String TQXConnectionDef::GetDriverID() { return GetAsString(u"DriverID"); }
String TQXConnectionDef::GetPassword() { return GetAsString(u"Password"); }
String TQXConnectionDef::GetDatabase() { return GetAsString(u"Database"); }
String TQXConnectionDef::GetNewPassword() { return GetAsString(u"NewPassword"); }
String TQXConnectionDef::GetExpandedDatabase() { return QXExpandStr(GetDatabase()); }
String TQXConnectionDef::GetMonitorBy() { return GetAsString(u"MonitorBy"); }
String TQXConnectionDef::GetServer() { return GetAsString(u"Server"); }
int TQXConnectionDef::GetPort() { return GetAsInteger(u"Port"); }
bool TQXConnectionDef::GetOSAuthent() { return GetAsBoolean(u"OSAuthent"); }
String TQXConnectionDef::GetMetaDefSchema() { return GetAsString(u"MetaDefSchema"); }
String TQXConnectionDef::GetMetaDefCatalog() { return GetAsString(u"MetaDefCatalog"); }

// Of the two spellings, the one found at the smaller depth wins, and on equal depth "User name"
// does. With "User_Name" at depth 0 and "User name" at depth 1, the first is read; INT_MAX marks a
// spelling that was not found.
String TQXConnectionDef::GetUserName() {
  int depthNew = 0;
  int depthOld = 0;
  if (!HasValue(u"User_Name", depthNew)) depthNew = INT_MAX;
  if (!HasValue(u"User name", depthOld)) depthOld = INT_MAX;
  if (depthNew == INT_MAX && depthOld == INT_MAX) return String();
  return GetAsString(depthNew < depthOld ? u"User_Name" : u"User name");
}

void TQXConnectionDef::SetPooled(bool AValue) { SetAsBoolean(u"Pooled", AValue); }
void TQXConnectionDef::SetDriverID(const String& AValue) { SetAsString(u"DriverID", AValue); }
void TQXConnectionDef::SetPassword(const String& AValue) { SetAsString(u"Password", AValue); }
void TQXConnectionDef::SetNewPassword(const String& AValue) { SetAsString(u"NewPassword", AValue); }
void TQXConnectionDef::SetMonitorBy(const String& AValue) { SetAsString(u"MonitorBy", AValue); }
void TQXConnectionDef::SetServer(const String& AValue) { SetAsString(u"Server", AValue); }
void TQXConnectionDef::SetPort(int AValue) { SetAsInteger(u"Port", AValue); }
// Written with SetAsYesNo, unlike Pooled, although both are read back with GetAsBoolean.
void TQXConnectionDef::SetOSAuthent(bool AValue) { SetAsYesNo(u"OSAuthent", AValue); }
void TQXConnectionDef::SetMetaDefSchema(const String& AValue) { SetAsString(u"MetaDefSchema", AValue); }
void TQXConnectionDef::SetMetaDefCatalog(const String& AValue) { SetAsString(u"MetaDefCatalog", AValue); }

void TQXConnectionDef::SetUserName(const String& AValue) {
  // An own line of the older key would keep winning over the new one at the same depth.
  TStrings* params = GetParams();
  // Removing the old key and writing the new one form a single update of the list.
  WithinUpdate(*params, [&] {
    const int old = params->IndexOfName(u"User name");
    if (old >= 0) params->Delete(old);
    SetAsString(u"User_Name", AValue);
  });
}

void TQXConnectionDef::SetDatabase(const String& AValue) {
  // A value containing "=" is taken as a set of parameters and parsed, not stored under Database.
  if (AValue.find(u'=') != String::npos)
    ParseString(AValue, nullptr);
  else
    SetAsString(u"Database", AValue);
}

void TQXConnectionDef::MarkPersistent() {
  // A definition without a driver cannot be made persistent; DefError does not return, so the base
  // method is not reached.
  if (GetDriverID().empty()) DefError(C_DefErrCantMakePers);
  TQXDefinition::MarkPersistent();
}

void TQXConnectionDef::WriteOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                                    TObject* AResourceOptions) {
  TQXOptsComponent comp;
  SetUpComponent(comp, AFormatOptions, AUpdateOptions, AFetchOptions, AResourceOptions);
  // The object text without its header line and its closing "end" line.
  const String text = ObjectToText(&comp);
  // The 2 is the length of the line break. In "object X", "  A = 1", "end", the break is at 8, the
  // body starts at 10 and "end" is at 19. The search for "end" runs from the back because the body
  // may contain the same letters.
  const size_t first = text.find(C_CRLF) + 2;
  const size_t last = text.rfind(u"end");
  const std::vector<String> lines = CompactOptionLines(StringView(text).substr(first, last - first));

  TStrings* params = GetParams();
  // Collects the definition's own lines that the new text replaces: bare set names as well as
  // dotted option keys. Parent definitions are not touched.
  std::vector<int> stale;
  for (int i = 0; i < params->GetCount(); ++i) {
    const String line = params->GetStrings(i);
    bool setName = false;
    for (StringView set : C_OptionSetNames) setName = setName || QXCompareText(LineName(line), set) == 0;
    if (setName || QXIsOptionKey(line)) stale.push_back(i);
  }
  // With nothing to remove or add, the list is left without even an update.
  if (stale.empty() && lines.empty()) return;
  WithinUpdate(*params, [&] {
    // Indexes were gathered in ascending order and are deleted from the highest down, since each
    // deletion shifts the later ones: with 2 and 5, removing 5 first leaves 2 valid.
    for (auto it = stale.rbegin(); it != stale.rend(); ++it) params->Delete(*it);
    for (const String& line : lines) params->Add(line);
  });
}

void TQXConnectionDef::ReadOptions(TObject* AFormatOptions, TObject* AUpdateOptions, TObject* AFetchOptions,
                                   TObject* AResourceOptions) {
  TQXOptsComponent comp;
  SetUpComponent(comp, AFormatOptions, AUpdateOptions, AFetchOptions, AResourceOptions);
  // The chain from this definition up; its option keys go into the text from the far end, so a
  // nearer definition's key is read later and wins.
  std::vector<IPtr<IQXStanDefinition>> chain;
  for (IPtr<IQXStanDefinition> def(static_cast<IQXStanDefinition*>(this)); def; def = def->GetParentDefinition()) {
    // A definition met twice ends the walk, so a circular parent chain cannot loop forever.
    bool seen = false;
    for (const auto& d : chain) seen = seen || d == def;
    if (seen) break;
    chain.push_back(def);
  }
  String text = String(u"object ") + TQXOptsComponent::StaticClass()->ClassName() + C_CRLF;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TStrings* params = (*it)->GetParams();
    for (int i = 0; i < params->GetCount(); ++i) {
      const String line = params->GetStrings(i);
      // Other parameters, such as Server or Port, are no properties of the component and must stay
      // out of the text.
      if (QXIsOptionKey(line)) text += line + C_CRLF;
    }
  }
  text += u"end";
  ReadObjectText(text, &comp);
}

// ---------------------------------------------------------------------------------------------
// TQXConnectionDefs

void TQXConnectionDefs::Initialize() {
  TQXDefinitions::Initialize();
  GetStorage()->SetDefaultFileName(u"QXConnectionDefs.ini");
  GetStorage()->SetGlobalFileName(QXLoadConnDefGlobalFileName());
}

IPtr<IQXStanConnectionDef> TQXConnectionDefs::GetConnectionDefs(int AIndex) {
  return IPtr<IQXStanConnectionDef>::Query(GetItems(AIndex));
}

IPtr<IQXStanConnectionDef> TQXConnectionDefs::AddConnectionDef() { return IPtr<IQXStanConnectionDef>::Query(Add()); }

IPtr<IQXStanConnectionDef> TQXConnectionDefs::FindConnectionDef(const String& AName) {
  // An unknown name gives a null result, which the caller has to test for.
  IPtr<IQXStanDefinition> def = FindDefinition(AName);
  return def ? IPtr<IQXStanConnectionDef>::Query(def) : nullptr;
}

IPtr<IQXStanConnectionDef> TQXConnectionDefs::ConnectionDefByName(const String& AName) {
  return IPtr<IQXStanConnectionDef>::Query(DefinitionByName(AName));
}

// ---------------------------------------------------------------------------------------------
// TQXOptsComponent

const TPropTable& TQXOptsComponent::StaticPropTable() {
  using T = TQXOptsComponent;
  // Built once, on the first call, and shared afterwards. The property names become the prefixes
  // of the streamed lines, which QXIsOptionKey later recognises.
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"FetchOptions", &T::GetFetchOptions, &T::SetFetchOptions)
        .Prop(u"FormatOptions", &T::GetFormatOptions, &T::SetFormatOptions)
        .Prop(u"UpdateOptions", &T::GetUpdateOptions, &T::SetUpdateOptions)
        .Prop(u"ResourceOptions", &T::GetResourceOptions, &T::SetResourceOptions);
    return t;
  }();
  return table;
}

}  // namespace Quonix
