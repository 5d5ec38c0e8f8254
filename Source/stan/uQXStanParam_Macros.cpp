// Macros and the rendering of values as SQL text.
#include <memory>

#include "RtlDateTime.h"
#include "RtlExcept.h"
#include "RtlLocale.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"
#include "uQXStanUtil.h"

namespace Quonix {

using enum TQXMacroDataType;

namespace {

// A pair whose comparison raises EVariantError counts as different. SetData then stores the new
// value and reports a change, and IsEqual answers false, instead of the error reaching the caller.
bool SameValue(const Variant& AValue1, const Variant& AValue2) {
  try {
    return VarCompareValue(AValue1, AValue2) == TVariantRelationship::vrEqual;
  } catch (const EVariantError&) {
    return false;
  }
}

// Date and time literals are written the same way whatever the user's locale.
const TFormatSettings& LiteralFormatSettings() {
  // Built on the first call and shared by all later ones, so the settings must stay read-only.
  static const TFormatSettings settings = [] {
    TFormatSettings fs = TFormatSettings::Invariant();
    // The "/" in the format strings of QXVar2SQLTyped is a placeholder for this separator, not a
    // literal slash: 5 March 2024 comes out as 2024-03-05.
    fs.DateSeparator = u'-';
    fs.TimeSeparator = u':';
    return fs;
  }();
  return settings;
}

// The text of a quoted escape literal: every quote of the value doubled, so that a value cannot
// end the literal early and append SQL of its own. The preprocessor hands the literal on as it is;
// the dialect of the connection reduces the doubled quotes and writes the value anew in the
// database's own syntax. The preprocessor reads string and identifier literals as raw text up to
// "}" in which "!" and "&" start macro references and a backslash keeps the next character, so a
// backslash also goes before each of "}", "!", "&" and a backslash of the value.
String QuotedLiteral(StringView AKind, const Variant& AValue) {
  String text = AValue.AsString();
  String result;
  // Covers the text and the delimiters; escaped characters can still make the string grow.
  result.reserve(text.size() + AKind.size() + 6);
  result.append(u"{").append(AKind).append(u" '");
  for (WideChar c : text) {
    // The value it's} of kind s becomes {s 'it''s\}'}: the quote is doubled by the test after the
    // append, while the brace gets its backslash before it.
    if (c == u'}' || c == u'!' || c == u'&' || c == u'\\') result += u'\\';
    result += c;
    if (c == u'\'') result += c;
  }
  result.append(u"'}");
  return result;
}

}  // namespace

// =============================================================================================
// Rendering

TQXMacroDataType QXVarType2FieldType(const Variant& AValue) {
  switch (TVarType vt = AValue.VarType()) {
    case varEmpty:
    case varNull: return mdUnknown;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return mdInteger;
    case varSingle:
    case varDouble:
    case varCurrency: return mdFloat;
    case varDate: return mdDateTime;
    case varOleStr:
    case varString:
    case varUString: return mdString;
    case varBoolean: return mdBoolean;
    default:
      // These two type codes come from function calls, not constants, so they cannot be case
      // labels and are tested here.
      if (vt == VarSQLTimeStamp()) return mdDateTime;
      if (vt == VarFMTBcd()) return mdFloat;
      return mdUnknown;
  }
}

String QXVar2SQLTyped(const Variant& AValue, TQXMacroDataType AType) {
  // Null and Empty are settled before any conversion below is tried. An identifier or raw macro
  // stands for a piece of SQL and not for a value, so it vanishes instead of writing the word
  // NULL.
  if (AValue.IsNull() || AValue.IsEmpty())
    return AType == mdIdentifier || AType == mdRaw ? String() : String(u"NULL");
  switch (AType) {
    // A value whose type could not be determined is written as a quoted string, so its text is
    // still escaped.
    case mdUnknown:
    case mdString: return QuotedLiteral(u"s", AValue);
    case mdIdentifier: return QuotedLiteral(u"id", AValue);
    case mdInteger: return IntToStr(AValue.AsInteger());
    case mdBoolean: return AValue.AsBoolean() ? u"{l True}" : u"{l False}";
    // The decimal point is passed explicitly: a locale's decimal comma would read as a separator
    // in SQL.
    case mdFloat: return u"{e " + QXFloat2Str(AValue.AsDouble(), u'.', 15) + u"}";
    case mdDate: return u"{d '" + FormatDateTime(u"yyyy/mm/dd", AValue.AsDateTime(), LiteralFormatSettings()) + u"'}";
    case mdTime: return u"{t '" + FormatDateTime(u"hh:nn:ss", AValue.AsDateTime(), LiteralFormatSettings()) + u"'}";
    case mdDateTime:
      return u"{dt '" + FormatDateTime(u"yyyy/mm/dd hh:nn:ss", AValue.AsDateTime(), LiteralFormatSettings()) + u"'}";
    // Raw text goes in without quoting or escaping, unlike the string and identifier kinds, so it
    // must already be valid SQL where the macro stands.
    case mdRaw: return AValue.AsString();
  }
  return String();
}

String QXVar2SQL(const Variant& AValue) { return QXVar2SQLTyped(AValue, QXVarType2FieldType(AValue)); }

// =============================================================================================
// TQXMacro

const TPropTable& TQXMacro::StaticPropTable() {
  using T = TQXMacro;
  static const TPropTable table = [] {
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"Name", &T::GetName, &T::SetName)
        .Prop(u"DataType", &T::GetDataType, &T::SetDataType);
    return t;
  }();
  return table;
}

TQXMacro::TQXMacro(TCollection* ACollection) : TCollectionItem(ACollection), FValue(Variant::Null()) {}

// Gives null for a macro that has no collection or sits in one of another class; NotifyChanged
// relies on that to do nothing.
TQXMacros* TQXMacro::GetMacros() const { return dynamic_cast<TQXMacros*>(GetCollection()); }

TPersistent* TQXMacro::GetCollectionOwner() const {
  TCollection* collection = GetCollection();
  return collection ? collection->GetOwner() : nullptr;
}

String TQXMacro::GetDisplayName() const { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }

// The fields are copied directly and not through the setters, so nobody is notified of a
// half-copied macro. The update bracket on the collection surrounds all three assignments. A
// source that is not a macro is left to the base class.
void TQXMacro::Assign(TPersistent* ASource) {
  auto* macro = dynamic_cast<TQXMacro*>(ASource);
  if (!macro) {
    TCollectionItem::Assign(ASource);
    return;
  }
  TCollection* collection = GetCollection();
  if (collection) collection->BeginUpdate();
  FDataType = macro->FDataType;
  FName = macro->FName;
  FValue = macro->FValue;
  if (collection) collection->EndUpdate();
}

String TQXMacro::GetSQL() const { return QXVar2SQLTyped(FValue, FDataType); }

// Names are compared with ==, whereas FindMacro goes through QXCompareText, so two names that
// FindMacro treats as one can still differ here.
bool TQXMacro::IsEqual(const TQXMacro* AValue) const {
  return AValue && FName == AValue->FName && FDataType == AValue->FDataType && SameValue(FValue, AValue->FValue);
}

void TQXMacro::NotifyChanged() {
  if (TQXMacros* macros = GetMacros()) macros->DoChanged();
}

void TQXMacro::SetDataType(TQXMacroDataType AValue) {
  if (AValue == FDataType) return;
  FDataType = AValue;
  NotifyChanged();
}

// Stores value and type together and notifies at most once. Passing mdUnknown means "no type
// given": setting T1 that way on an identifier macro leaves it an identifier.
void TQXMacro::SetData(const Variant& AValue, TQXMacroDataType AType) {
  if (SameValue(FValue, AValue)) {
    // The same text given as another kind of macro (an identifier instead of a string) renders
    // differently, so the new type counts as a change.
    if (AType != mdUnknown) SetDataType(AType);
    return;
  }
  FValue = AValue;
  // The type is written to the field and not through SetDataType, which would notify a second
  // time. An explicit type wins, then the type already set; the variant's own type is consulted
  // only when neither exists.
  if (AType != mdUnknown)
    FDataType = AType;
  else if (FDataType == mdUnknown)
    FDataType = QXVarType2FieldType(AValue);
  NotifyChanged();
}

void TQXMacro::SetAsString(const String& AValue) { SetData(Variant(AValue), mdString); }

void TQXMacro::SetAsIdentifier(const String& AValue) { SetData(Variant(AValue), mdIdentifier); }

void TQXMacro::SetAsRaw(const String& AValue) { SetData(Variant(AValue), mdRaw); }

// Null reads as 0, so a caller that must tell the two apart has to check GetIsNull first.
int32_t TQXMacro::GetAsInteger() const { return GetIsNull() ? 0 : FValue.AsInteger(); }

void TQXMacro::SetAsInteger(int32_t AValue) { SetData(Variant(AValue), mdInteger); }

double TQXMacro::GetAsFloat() const { return GetIsNull() ? 0 : FValue.AsDouble(); }

void TQXMacro::SetAsFloat(double AValue) { SetData(Variant(AValue), mdFloat); }

void TQXMacro::SetAsDateTime(TDateTime AValue) { SetData(Variant(AValue), mdDateTime); }

// The time part is cut off before SetData compares, so 10:00 and 15:00 of one day are the same
// value and the second call on a date macro reports no change.
void TQXMacro::SetAsDate(TDateTime AValue) { SetData(Variant(DateOf(AValue)), mdDate); }

void TQXMacro::SetAsTime(TDateTime AValue) { SetData(Variant(TimeOf(AValue)), mdTime); }

// =============================================================================================
// TQXMacros

TQXMacros::TQXMacros() : TQXSharedCollection(TQXMacro::StaticClass()) {}

TQXMacros::TQXMacros(TQXGetOwner AGetOwner) : TQXSharedCollection(TQXMacro::StaticClass(), std::move(AGetOwner)) {}

// Searches in collection order and returns the first match, so a later macro with the same name is
// not reachable by name.
TQXMacro* TQXMacros::FindMacro(const String& AValue) const {
  for (int i = 0; i < GetCount(); ++i)
    if (QXCompareText(GetItems(i)->GetName(), AValue) == 0) return GetItems(i);
  return nullptr;
}

// For callers that require the macro: an unknown name is reported through QXException with the
// name as its argument, where FindMacro just returns null.
TQXMacro* TQXMacros::MacroByName(const String& AValue) const {
  TQXMacro* macro = FindMacro(AValue);
  if (!macro) QXException(nullptr, {u"Stan"}, 706, {AValue});
  return macro;
}

// Accepts a string list of name=value lines as well as another collection. The old macros are
// dropped first, and the whole load runs as one update so that listeners do not see a partly
// filled list.
void TQXMacros::Assign(TPersistent* ASource) {
  auto* lines = dynamic_cast<TStrings*>(ASource);
  if (!lines) {
    TCollection::Assign(ASource);
    return;
  }
  WithinUpdate(*this, [&] {
    Clear();
    for (int i = 0; i < lines->GetCount(); ++i) {
      const String line = lines->GetStrings(i);
      // Only the first "=" splits the line: W=a=1 gives the name W and the raw text a=1. A line
      // without "=" becomes an unnamed macro holding the whole line.
      size_t eq = line.find(u'=');
      TQXMacro* macro = Add();
      if (eq == String::npos) {
        macro->SetAsRaw(line);
      } else {
        macro->SetName(line.substr(0, eq));
        macro->SetAsRaw(line.substr(eq + 1));
      }
    }
  });
}

// The counterpart of Assign for string lists. Data types are not written, so lines read back
// through Assign all become raw macros.
void TQXMacros::AssignTo(TPersistent* ADest) {
  auto* lines = dynamic_cast<TStrings*>(ADest);
  if (!lines) {
    TCollection::AssignTo(ADest);
    return;
  }
  lines->Clear();
  for (int i = 0; i < GetCount(); ++i) lines->Add(GetItems(i)->GetName() + u"=" + GetItems(i)->GetAsRaw());
}

// Updates macros that exist here under the same name; names found only in the source are skipped,
// and macros without a counterpart keep their values. The matched macro takes over type and name
// spelling too, since Assign copies all three fields.
void TQXMacros::AssignValues(const TQXMacros* AValue) {
  if (!AValue || AValue == this) return;
  WithinUpdate(*this, [&] {
    for (int i = 0; i < AValue->GetCount(); ++i)
      if (TQXMacro* macro = FindMacro(AValue->GetItems(i)->GetName())) macro->Assign(AValue->GetItems(i));
  });
}

// Compares position by position, so the same macros in another order are not equal.
bool TQXMacros::IsEqual(const TQXMacros* AValue) const {
  if (!AValue || GetCount() != AValue->GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetItems(i)->IsEqual(AValue->GetItems(i))) return false;
  return true;
}

void TQXMacros::EndUpdate() {
  // The base call must come first: it lowers the update count that DoChanged tests. When updates
  // are nested, the inner calls find the count above zero and stay silent, leaving one
  // notification for the outermost.
  TCollection::EndUpdate();
  DoChanged();
}

// FTempLockUpdate swallows a single notification: it is cleared at the end whether or not the
// handler ran. A call made during an update returns earlier and leaves the flag set for the call
// that follows the update.
void TQXMacros::DoChanged() {
  if (GetUpdateCount() != 0) return;
  if (FOnChanged && !FTempLockUpdate) FOnChanged(this);
  FTempLockUpdate = false;
}

}  // namespace Quonix
