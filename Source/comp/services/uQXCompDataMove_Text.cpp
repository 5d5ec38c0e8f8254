// The text side of the data mover: layout objects, record writer and reader, format guesser.
//
// What is written must read back as it was: a value is enclosed in delimiters whenever its text
// holds the separator, the delimiter or a line break (numbers, dates and times too, whose
// separators may equal the record's), a null textual value is written bare while an empty one is
// enclosed (so both survive with StrsEmpty2Null off), and enclosed text is never trimmed. A value
// the layout cannot hold at all raises 609 before the record is written.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlDBFields.h"
#include "RtlExcept.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXCompDataMove.h"
#include "uQXCompDataSet.h"
#include "uQXStanError.h"

namespace Quonix {

using RF = TQXTextRecordFormat;
using AT = TQXTextDataType;

namespace {

bool IsLineBreak(WideChar c) { return c == u'\r' || c == u'\n'; }
// Surrogates matter here because fixed widths count whole characters. CharCount and the
// fixed-width loop of ReadRecord both pair them through these two tests, so they must agree on
// what a pair is.
bool IsHighSurrogate(WideChar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WideChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Fixed widths count characters: a surrogate pair is one.
size_t CharCount(const String& s) {
  // A text of one letter and one emoji has size 3 and counts as 2. A surrogate without its partner
  // still counts as one, which is how ReadRecord consumes it as well.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i, ++n)
    if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) ++i;
  return n;
}
// The test takes in every code from 0 to 32, so tabs and line breaks go along with the space. A
// no-break space lies above that range and stays.
bool IsBlankOrControl(WideChar c) { return c <= u' '; }

// Removes trailing spaces and nothing else: leading spaces and trailing tabs stay, since
// WriteRecord pads text on the right with spaces. The result is a view into the caller's
// characters and must not outlive them.
StringView TrimRightBlanks(StringView s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == u' ') --n;
  return s.substr(0, n);
}

// A text of blanks alone ends with b equal to e and gives an empty view, which ParseValue takes as
// no value. Like its neighbour, it returns a view into the caller's characters.
StringView TrimBlanksAndControls(StringView s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Tells the layouts that ReadDelimited parses from those read by width or by line. Null handling,
// header reading and the skipping of surplus values all hang on this test, so a new format has to
// be placed on the right side of it.
bool IsDelimitedFormat(RF AFormat) {
  return AFormat == RF::rfCommaDoubleQuote || AFormat == RF::rfTabDoubleQuote || AFormat == RF::rfCustom;
}

// Indexed by a half byte, 0 to 15, when a blob is written. The digits are upper case, while
// HexValue takes both cases back.
constexpr char16_t CHexDigits[] = u"0123456789ABCDEF";

// The time of day in the layout's format, with its milliseconds after the seconds when it has
// any and the format shows none: the reader takes them back.
String TimeText(TDateTime ADateTime, const TFormatSettings& AFormat) {
  int hour, min, sec, msec;
  DecodeTime(ADateTime, hour, min, sec, msec);
  String pattern = AFormat.LongTimeFormat;
  const size_t seconds = pattern.find_first_of(u"sS");
  // The plain format serves when there are no milliseconds to add, when the pattern shows them
  // itself, or when it has no seconds to put them after.
  if (msec == 0 || seconds == String::npos || pattern.find_first_of(u"zZ") != String::npos)
    return TimeToStr(ADateTime, AFormat);
  // Steps over the whole run of s, so the insertion lands behind it: h:mm:ss becomes h:mm:ss.zzz,
  // and in h:mm:ss AM/PM the milliseconds stand before the AM/PM part.
  size_t after = seconds;
  while (after < pattern.size() && (pattern[after] == u's' || pattern[after] == u'S')) ++after;
  pattern.insert(after, u".zzz");
  return FormatDateTime(pattern, ADateTime, AFormat);
}

// Gives -1 for a character that is no hex digit. The caller has to test for that before combining
// two halves into a byte.
int HexValue(WideChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// 1 for a text starting with T or Y, 0 for F or N, -1 otherwise.
int LetterTruth(StringView s) {
  // Reads the first character without a length test, so the text must not be empty; ParseValue
  // returns before this point for empty text. The rest of the word is not looked at: T, True and
  // Yes all give 1.
  switch (s[0]) {
    case u'T': case u't': case u'Y': case u'y':
      return 1;
    case u'F': case u'f': case u'N': case u'n':
      return 0;
    default:
      return -1;
  }
}

// Raises EConvertError rather than a numbered error because the field is not known here.
// ReadRecord catches it and turns it into error 607 with the text and the mapping's name.
[[noreturn]] void ConvertFailure(StringView AText) {
  throw EConvertError(Format(u"'%s' is not a valid value", {String(AText)}));
}

Variant ParseInteger(StringView AText) {
  // A truth word is accepted for a number as well, so a T written for a boolean reads as 1 in an
  // integer field.
  if (int t = LetterTruth(AText); t >= 0) return Variant(t);
  // Up to nine characters always fit an int, as 999999999 is below 2147483647. From ten on the
  // value may not, as with 4294967295, so it goes through 64 bits.
  if (AText.size() < 10) {
    int v = 0;
    if (!TryStrToInt(AText, v)) ConvertFailure(AText);
    return Variant(v);
  }
  int64_t v = 0;
  if (!TryStrToInt64(AText, v)) ConvertFailure(AText);
  return Variant(static_cast<long long>(v));
}

// The first mapping whose destination is AField.
const TQXMappingItem* MappingTo(const TQXMappings& AMappings, const TQXTextField* AField) {
  // Returns null when no mapping writes to the field; the caller then supplies an empty value, so
  // the column keeps its place in the record.
  for (int i = 0; i < AMappings.GetCount(); ++i)
    if (AMappings.GetItems(i)->GetDestTextField() == AField) return AMappings.GetItems(i);
  return nullptr;
}

}  // namespace

// Callers count on this not returning: FieldByName, for one, would go on to hand out a null
// pointer. The throw in the last line guarantees it whatever QXException does.
void QXDataMoveError(int ACode, TVarRecList AArgs) {
  QXException(nullptr, {u"Comp", u"DM"}, ACode, AArgs);
  throw EQXException(ACode, String());
}

// ---------------------------------------------------------------------------------------------
// TQXTextFormatSettings

TQXTextFormatSettings::TQXTextFormatSettings(TQXTextDataDef* ADataDef) : FDataDef(ADataDef), FSettings(FormatSettings()) {}

TPersistent* TQXTextFormatSettings::GetOwner() const { return FDataDef; }

void TQXTextFormatSettings::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXTextFormatSettings*>(ASource);
  if (!src) return inherited::Assign(ASource);
  // The settings and the set of assigned values travel together. Copying the settings alone would
  // leave the stored tests of the property table answering for the old values.
  FSettings = src->FSettings;
  FAssignedValues = src->FAssignedValues;
}

void TQXTextFormatSettings::SetTwoDigitYearCenturyWindow(uint16_t AValue) {
  int v = AValue;
  Put(FSettings.TwoDigitYearCenturyWindow, v, V::fsTwoDigitYearCenturyWindow);
}

const TPropTable& TQXTextFormatSettings::StaticPropTable() {
  using T = TQXTextFormatSettings;
  // Built once, on the first call, and shared by all instances. Each property is followed by a
  // stored test for its own flag, so a new setting needs both its flag and its Stored entry,
  // paired with the right property.
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"CurrencyFormat", &T::GetCurrencyFormat, &T::SetCurrencyFormat)
        .Stored(&T::IsValueStored<V::fsCurrencyFormat>)
        .Prop(u"NegCurrFormat", &T::GetNegCurrFormat, &T::SetNegCurrFormat)
        .Stored(&T::IsValueStored<V::fsNegCurrFormat>)
        .Prop(u"ThousandSeparator", &T::GetThousandSeparator, &T::SetThousandSeparator)
        .Stored(&T::IsValueStored<V::fsThousandSeparator>)
        .Prop(u"DecimalSeparator", &T::GetDecimalSeparator, &T::SetDecimalSeparator)
        .Stored(&T::IsValueStored<V::fsDecimalSeparator>)
        .Prop(u"CurrencyDecimals", &T::GetCurrencyDecimals, &T::SetCurrencyDecimals)
        .Stored(&T::IsValueStored<V::fsCurrencyDecimals>)
        .Prop(u"DateSeparator", &T::GetDateSeparator, &T::SetDateSeparator)
        .Stored(&T::IsValueStored<V::fsDateSeparator>)
        .Prop(u"TimeSeparator", &T::GetTimeSeparator, &T::SetTimeSeparator)
        .Stored(&T::IsValueStored<V::fsTimeSeparator>)
        .Prop(u"CurrencyString", &T::GetCurrencyString, &T::SetCurrencyString)
        .Stored(&T::IsValueStored<V::fsCurrencyString>)
        .Prop(u"ShortDateFormat", &T::GetShortDateFormat, &T::SetShortDateFormat)
        .Stored(&T::IsValueStored<V::fsShortDateFormat>)
        .Prop(u"TimeAMString", &T::GetTimeAMString, &T::SetTimeAMString)
        .Stored(&T::IsValueStored<V::fsTimeAMString>)
        .Prop(u"TimePMString", &T::GetTimePMString, &T::SetTimePMString)
        .Stored(&T::IsValueStored<V::fsTimePMString>)
        .Prop(u"ShortTimeFormat", &T::GetShortTimeFormat, &T::SetShortTimeFormat)
        .Stored(&T::IsValueStored<V::fsShortTimeFormat>)
        .Prop(u"TwoDigitYearCenturyWindow", &T::GetTwoDigitYearCenturyWindow, &T::SetTwoDigitYearCenturyWindow)
        .Stored(&T::IsValueStored<V::fsTwoDigitYearCenturyWindow>);
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// TQXTextField

TQXTextField::TQXTextField(TCollection* ACollection) : TCollectionItem(ACollection) {}

// A source of another class goes to the inherited method, which decides what to do with it.
void TQXTextField::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXTextField*>(ASource);
  if (!src) return inherited::Assign(ASource);
  FDataType = src->FDataType;
  // The name goes through the setter so that the check for duplicates applies. Copying a named
  // field onto another one of the same collection raises 606.
  SetFieldName(src->FFieldName);
  FFieldSize = src->FFieldSize;
  FPrecision = src->FPrecision;  // a copied layout writes floats as the original does
}

String TQXTextField::GetDisplayName() const {
  return FFieldName.empty() ? inherited::GetDisplayName() : FFieldName;
}

void TQXTextField::SetFieldName(const String& AValue) {
  if (AValue == FFieldName) return;
  // An empty name marks a field unnamed; any number of fields may be.
  if (auto* fields = AValue.empty() ? nullptr : dynamic_cast<TQXTextFields*>(GetCollection())) {
    // FindField ignores case, so ID clashes with an existing id. The comparison with this lets a
    // field change merely the case of its own name, since the search then finds the field itself.
    TQXTextField* other = fields->FindField(AValue);
    if (other && other != this) QXDataMoveError(606, {AValue});
  }
  FFieldName = AValue;
}

// Decides three things: that a value is enclosed even without special characters, that it is
// padded on the right in a fixed width, and that the blanks around it are kept when it is read.
bool TQXTextField::IsTextual() const {
  return FDataType == AT::atOther || FDataType == AT::atString || FDataType == AT::atMemo;
}

namespace {

// Precision has no common accessor here, so each field class that has one is tried in turn. A
// result of 0 means none is known and makes DefineAsField use the default width of the type.
int FieldPrecision(TField* AField) {
  if (auto* f = dynamic_cast<TFloatField*>(AField)) return f->GetPrecision();
  if (auto* f = dynamic_cast<TBCDField*>(AField)) return f->GetPrecision();
  if (auto* f = dynamic_cast<TFMTBCDField*>(AField)) return f->GetPrecision();
  return 0;
}

}  // namespace

void TQXTextField::DefineAsField(TField* AField) {
  using FT = TFieldType;
  const FT ft = AField->GetDataType();
  const int prec = FieldPrecision(AField);
  const auto floating = [&](int ADefault) {
    FDataType = AT::atFloat;
    // The width is the precision plus two more characters: 15 digits give 17. Without a precision
    // the default of the type is taken.
    FFieldSize = prec > 0 ? prec + 2 : ADefault;
    FPrecision = prec;
  };
  // Cleared first so that a field that was a float before does not carry its old precision into
  // another type; the floating branches set it again.
  FPrecision = 0;
  switch (ft) {
    case FT::ftBoolean: FDataType = AT::atBool; FFieldSize = 1; break;
    case FT::ftString: case FT::ftFixedChar: case FT::ftWideString: case FT::ftFixedWideChar:
      FDataType = AT::atString; FFieldSize = AField->GetSize(); break;
    // The integer widths hold the longest value with its sign: -128 takes 4 characters, 255 takes
    // 3, -32768 takes 6, 65535 takes 5, -2147483648 takes 11 and 4294967295 takes 10.
    case FT::ftShortint: FDataType = AT::atNumber; FFieldSize = 4; break;
    case FT::ftByte: FDataType = AT::atNumber; FFieldSize = 3; break;
    case FT::ftSmallint: FDataType = AT::atNumber; FFieldSize = 6; break;
    case FT::ftWord: FDataType = AT::atNumber; FFieldSize = 5; break;
    case FT::ftInteger: case FT::ftAutoInc: FDataType = AT::atLongInt; FFieldSize = 11; break;
    case FT::ftLongWord: FDataType = AT::atLongInt; FFieldSize = 10; break;
    case FT::ftLargeint: FDataType = AT::atLongInt; FFieldSize = 21; break;
    case FT::ftFloat: case FT::ftBCD: floating(18); break;
    case FT::ftExtended: floating(21); break;
    case FT::ftSingle: floating(9); break;
    case FT::ftCurrency: floating(22); break;
    case FT::ftFMTBcd: floating(38); break;
    case FT::ftDate: FDataType = AT::atDate; FFieldSize = 16; break;
    case FT::ftTime: FDataType = AT::atTime; FFieldSize = 11; break;
    case FT::ftDateTime: case FT::ftTimeStamp: case FT::ftOraTimeStamp:
      FDataType = AT::atDateTime; FFieldSize = 27; break;
    case FT::ftParadoxOle: case FT::ftOraInterval: FDataType = AT::atString; FFieldSize = 35; break;
    case FT::ftMemo: case FT::ftFmtMemo: case FT::ftDBaseOle: case FT::ftOraClob: case FT::ftWideMemo:
      // A size of -1 marks a value without a bound on its length. CheckSetup refuses such a field
      // with error 605 in a fixed-length layout, where each value needs a width.
      FDataType = AT::atMemo; FFieldSize = -1; break;
    case FT::ftBlob: case FT::ftOraBlob: FDataType = AT::atBlob; FFieldSize = -1; break;
    case FT::ftBytes: case FT::ftVarBytes: FDataType = AT::atBlob; FFieldSize = AField->GetSize(); break;
    default: FDataType = AT::atOther; FFieldSize = 100; break;
  }
  SetFieldName(AField->GetFieldName());
}

void TQXTextField::DefineFieldDef(TFieldDef* AFieldDef, TQXEncoding AEncoding) const {
  using FT = TFieldType;
  // The wide field types are used for the Unicode encodings, so characters outside the ANSI code
  // page survive in the dataset built from this layout.
  const bool wide = AEncoding == TQXEncoding::ecUTF8 || AEncoding == TQXEncoding::ecUTF16;
  AFieldDef->SetName(FFieldName);
  int size = 0;
  FT ft;
  switch (FDataType) {
    case AT::atOther: case AT::atString:
      ft = wide ? FT::ftWideString : FT::ftString;
      // A text field without a positive size still needs a length for its definition and gets 255.
      // The other types leave size at 0.
      size = FFieldSize > 0 ? FFieldSize : 255;
      break;
    case AT::atFloat: ft = FT::ftFloat; break;
    // Text numbers come from fields of up to 16 bits either signed or not; a 32-bit signed
    // field holds them all (an unsigned 16-bit one refused the negative ones).
    case AT::atNumber: ft = FT::ftInteger; break;
    // Sizes 10 and 21 come from unsigned 32-bit and 64-bit fields.
    case AT::atLongInt: ft = FT::ftLargeint; break;
    case AT::atBool: ft = FT::ftBoolean; break;
    case AT::atDate: ft = FT::ftDate; break;
    case AT::atTime: ft = FT::ftTime; break;
    case AT::atDateTime: ft = FT::ftDateTime; break;
    case AT::atBlob: ft = FT::ftBlob; break;
    default: ft = wide ? FT::ftWideMemo : FT::ftMemo; break;
  }
  AFieldDef->SetDataType(ft);
  AFieldDef->SetSize(size);
  if (FDataType == AT::atFloat) AFieldDef->SetPrecision(FPrecision);
}

TQXDataType TQXTextField::GetExpressionDataType() const {
  using DT = TQXDataType;
  switch (FDataType) {
    case AT::atFloat: return DT::dtDouble;
    case AT::atNumber: return DT::dtFmtBCD;
    case AT::atBool: return DT::dtBoolean;
    case AT::atLongInt: return DT::dtInt64;
    case AT::atDate: return DT::dtDate;
    case AT::atTime: return DT::dtTime;
    case AT::atDateTime: return DT::dtDateTime;
    case AT::atBlob: return DT::dtBlob;
    case AT::atMemo: return DT::dtMemo;
    default: return DT::dtAnsiString;
  }
}

const TPropTable& TQXTextField::StaticPropTable() {
  using T = TQXTextField;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"DataType", &T::GetDataType, &T::SetDataType).Default(AT::atString)
        .Prop(u"FieldName", &T::GetFieldName, &T::SetFieldName)
        .Prop(u"FieldSize", &T::GetFieldSize, &T::SetFieldSize).Default(0)
        .Prop(u"Precision", &T::GetPrecision, &T::SetPrecision).Default(0);
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// TQXTextFields

TQXTextFields::TQXTextFields(TQXTextDataDef* ADataDef)
    : TOwnedCollection(ADataDef, TQXTextField::StaticClass()), FDataDef(ADataDef) {}

// Compares without regard to case and returns the first match in field order, or null. Searching
// for an empty name would find the first unnamed field, which is why SetFieldName skips the search
// for one.
TQXTextField* TQXTextFields::FindField(const String& AName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetFieldName(), AName)) return GetItems(i);
  return nullptr;
}

// The strict form of FindField: a missing name raises 600, so the result needs no test for null.
TQXTextField* TQXTextFields::FieldByName(const String& AName) const {
  TQXTextField* f = FindField(AName);
  if (!f) QXDataMoveError(600, {AName});
  return f;
}

void TQXTextFields::AddAll() {
  TQXDataMove* dm = FDataDef ? FDataDef->GetDataMove() : nullptr;
  if (!dm) return;
  // The source dataset has precedence and the destination is used when the source is none. With no
  // dataset on either side the existing field list is left as it is.
  TDataSet* base = dm->SourceIsDataSet()        ? dm->GetSource()
                   : dm->DestinationIsDataSet() ? static_cast<TDataSet*>(dm->GetDestination())
                                                : nullptr;
  if (!base) return;
  // Opened before the list is cleared: the fields are read from the open dataset, and if opening
  // fails the old layout is still there.
  base->Open();
  WithinUpdate(*this, [&] {
    Clear();
    for (int i = 0; i < base->GetFields()->GetCount(); ++i) Add()->DefineAsField(base->GetFields()->GetFields(i));
  });
}

bool TQXTextFields::AddByNames(const std::vector<String>& ANames, TDataSet* ADest) {
  const auto known = [&](const String& AName) { return ADest->GetFields()->FindField(AName) != nullptr; };
  // Checked before anything changes: when the dataset knows none of the names, false is returned
  // and the present fields stay.
  if (std::none_of(ANames.begin(), ANames.end(), known)) return false;
  WithinUpdate(*this, [&] {
    Clear();
    for (const String& name : ANames) {
      TQXTextField* f = Add();
      if (TField* field = ADest->GetFields()->FindField(name))
        f->DefineAsField(field);
      else
        f->SetFieldName(name);
    }
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// TQXTextDataDef

TQXTextDataDef::TQXTextDataDef(TQXDataMove* ADataMove)
    : FDataMove(ADataMove),
      FFields(std::make_unique<TQXTextFields>(this)),
      FFormatSettings(std::make_unique<TQXTextFormatSettings>(this)) {
  FFields->SetPropName(u"Fields");
}

TQXTextDataDef::~TQXTextDataDef() = default;

TPersistent* TQXTextDataDef::GetOwner() const { return FDataMove; }

// The order counts. SetRecordFormat resets both characters, so they are copied after it; their
// setters may turn the format into rfCustom, so the format itself is put back after them.
void TQXTextDataDef::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXTextDataDef*>(ASource);
  if (!src) return inherited::Assign(ASource);
  SetEndOfLine(src->FEndOfLine);
  SetRecordFormat(src->FRecordFormat);
  SetDelimiter(src->FDelimiter);
  SetSeparator(src->FSeparator);
  FRecordFormat = src->FRecordFormat;  // a fixed or per-line format stays itself with its characters
  FFields->Assign(src->FFields.get());
  // Written straight to the member, since SetWithFieldNames can change the record format that was
  // just restored.
  FWithFieldNames = src->FWithFieldNames;
  FStrsEmpty2Null = src->FStrsEmpty2Null;
  FFormatSettings->Assign(src->FFormatSettings.get());
}

void TQXTextDataDef::SetRecordFormat(TQXTextRecordFormat AValue) {
  // Setting the format already in force does nothing, so characters chosen for a custom layout are
  // kept when rfCustom is set again. SetDelimiter and SetSeparator rely on this when called one
  // after the other.
  if (AValue == FRecordFormat) return;
  FRecordFormat = AValue;
  switch (AValue) {
    case RF::rfFixedLength:
      FDelimiter = u'"';
      FSeparator = 0;
      // A header line belongs to the delimited layouts, so choosing a fixed or per-line format
      // switches it off. SetWithFieldNames keeps the same rule from its side by changing the
      // format.
      FWithFieldNames = false;
      break;
    case RF::rfFieldPerLine:
      FDelimiter = 0;
      FSeparator = 0;
      FWithFieldNames = false;
      break;
    case RF::rfTabDoubleQuote:
      FDelimiter = u'"';
      FSeparator = u'\t';
      break;
    // Serves rfCommaDoubleQuote and rfCustom alike; the separator for both is a semicolon,
    // whatever the name says.
    default:
      FDelimiter = u'"';
      FSeparator = u';';
      break;
  }
}

void TQXTextDataDef::SetDelimiter(WideChar AValue) {
  if (AValue == FDelimiter) return;
  // On leaving another format, SetRecordFormat puts both characters to the custom defaults, so the
  // new delimiter has to be stored after it. Changing the delimiter of a tab layout therefore also
  // makes its separator a semicolon.
  SetRecordFormat(RF::rfCustom);
  FDelimiter = AValue;
}

void TQXTextDataDef::SetSeparator(WideChar AValue) {
  if (AValue == FSeparator) return;
  // The format is changed before the character is stored, as in SetDelimiter; the other way round,
  // the custom defaults would overwrite the new separator.
  SetRecordFormat(RF::rfCustom);
  FSeparator = AValue;
}

void TQXTextDataDef::SetWithFieldNames(bool AValue) {
  // Asking for a header in a layout that cannot have one switches to rfCommaDoubleQuote, with its
  // delimiter and separator, instead of failing.
  if (AValue && (FRecordFormat == RF::rfFixedLength || FRecordFormat == RF::rfFieldPerLine))
    SetRecordFormat(RF::rfCommaDoubleQuote);
  FWithFieldNames = AValue;
}

void TQXTextDataDef::CheckSetup() const {
  // Widths matter in the fixed-length layout alone. A width of 0 passes: ReadRecord copes with a
  // layout that takes no characters.
  if (FRecordFormat != RF::rfFixedLength) return;
  for (int i = 0; i < FFields->GetCount(); ++i)
    if (FFields->GetItems(i)->GetFieldSize() < 0) QXDataMoveError(605, {FFields->GetItems(i)->GetFieldName()});
}

const TPropTable& TQXTextDataDef::StaticPropTable() {
  using T = TQXTextDataDef;
  static const TPropTable table = [] {
    TPropTable t;
    TPropTableBuilder<T>(t)
        .Prop(u"Fields", &T::GetFields, &T::SetFields)
        .Prop(u"RecordFormat", &T::GetRecordFormat, &T::SetRecordFormat).Default(RF::rfCommaDoubleQuote)
        .Prop(u"Delimiter", &T::GetDelimiter, &T::SetDelimiter).Stored(&T::IsDelimSepStored)
        .Prop(u"Separator", &T::GetSeparator, &T::SetSeparator).Stored(&T::IsDelimSepStored)
        .Prop(u"EndOfLine", &T::GetEndOfLine, &T::SetEndOfLine).Default(TQXTextEndOfLine::elDefault)
        .Prop(u"WithFieldNames", &T::GetWithFieldNames, &T::SetWithFieldNames).Default(false)
        .Prop(u"StrsEmpty2Null", &T::GetStrsEmpty2Null, &T::SetStrsEmpty2Null).Default(true)
        .Prop(u"FormatSettings", &T::GetFormatSettings, &T::SetFormatSettings);
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Values

String TQXTextDataDef::FormatValue(const TQXTextField& AField, const Variant& AValue) const {
  // Null and an empty string both come out as empty text here. WriteRecord tells them apart from
  // the value itself, by enclosing the one and not the other.
  if (AValue.IsNull() || AValue.IsEmpty()) return String();
  const TFormatSettings& fs = FFormatSettings->GetSettings();
  switch (AField.GetDataType()) {
    case AT::atFloat: {
      // A decimal or currency value is written with its own digits: through a double, 18 digits
      // of 12345678901234.6 are 12345678901234.5996.
      if (VarIsFMTBcd(AValue)) return BcdToStr(VarToBcd(AValue), fs.DecimalSeparator);
      if (AValue.VarType() == varCurrency) return CurrToStr(AValue.AsCurrency(), fs);
      // Precision is the least number of digits: a value that needs more to read back as the
      // same double gets them (up to 17, which every double reads back from). Beyond 15 digits a
      // double's text shows the error of its binary form (-0.0001 as -0.000100000000000000005).
      const double v = AValue.AsDouble();
      String text;
      // With precision 2, 0.5 is written in the first round, as its text reads back equal. One
      // third goes on past 15 digits, because 0.333333333333333 reads back as a different double.
      for (int prec = AField.GetPrecision() > 0 ? std::min(AField.GetPrecision(), 15) : 15;; ++prec) {
        text = FloatToStrF(static_cast<Extended>(v), TFloatFormat::ffGeneral, prec, 0, fs);
        double back = 0;
        // Infinity and NaN are returned at once, since more digits bring nothing and NaN is not
        // even equal to itself. The limit of 17 ends the loop for all other values.
        if (prec >= 17 || !std::isfinite(v) || (TryStrToFloat(text, back, fs) && back == v)) return text;
      }
    }
    case AT::atBool:
      return AValue.AsBoolean() ? u"T" : u"F";
    case AT::atDate:
      return DateToStr(AValue.AsDateTime(), fs);
    case AT::atTime:
      return TimeText(AValue.AsDateTime(), fs);
    case AT::atDateTime: {
      const TDateTime dt = AValue.AsDateTime();
      String r = DateToStr(dt, fs);
      // A value at midnight is written as its date alone, and such text reads back as midnight of
      // that day. Any other time follows after one blank.
      if (TimeOf(dt).Value != 0) r += u" " + TimeText(dt, fs);
      return r;
    }
    case AT::atBlob: {
      TBytes bytes;
      // Binary data may arrive as a variant array or as a byte string. Both become plain bytes
      // first, so one loop writes the hex for either.
      if (VarIsArray(AValue)) {
        bytes = VarArrayToBytes(AValue);
      } else {
        const AnsiString s = AValue.AsAnsiString();
        bytes.assign(s.begin(), s.end());
      }
      String r;
      r.reserve(bytes.size() * 2);
      for (uint8_t b : bytes) {
        // High half first, in the order ParseValue expects: byte 79 is 4 and 15, written as 4F,
        // and reads back as 4 * 16 + 15.
        r += CHexDigits[b >> 4];
        r += CHexDigits[b & 15];
      }
      return r;
    }
    default:
      return VarToStr(AValue, fs);
  }
}

Variant TQXTextDataDef::ParseValue(const TQXTextField& AField, StringView AText, bool AEnclosed) const {
  const AT type = AField.GetDataType();
  // Text stays as written but for a fixed width's padding; other values lose blanks around them.
  StringView text = AText;
  // Numbers in a fixed width are padded on the left and text on the right, so numbers are trimmed
  // at both ends and text at its end. In the other layouts text is not trimmed at all.
  if (!AField.IsTextual())
    text = TrimBlanksAndControls(text);
  else if (FRecordFormat == RF::rfFixedLength)
    text = TrimRightBlanks(text);
  if (text.empty()) {
    // Where the layout encloses text, only an enclosed value is an empty string; a bare one was null.
    const bool nullIsBare = IsDelimitedFormat(FRecordFormat) && FDelimiter != 0;
    // With StrsEmpty2Null off, an enclosed empty value of a quoted layout becomes an empty string
    // and a bare one becomes null. In a fixed or per-line layout the two look the same, and the
    // empty string is chosen. Other types than atString give null.
    if (type == AT::atString && !FStrsEmpty2Null && (AEnclosed || !nullIsBare)) return Variant(String());
    return Variant::Null();
  }
  const TFormatSettings& fs = FFormatSettings->GetSettings();
  switch (type) {
    case AT::atFloat: {
      if (int t = LetterTruth(text); t >= 0) return Variant(static_cast<double>(t));
      double v = 0;
      if (!TryStrToFloat(text, v, fs)) ConvertFailure(text);
      return Variant(v);
    }
    case AT::atNumber:
    case AT::atLongInt:
      return ParseInteger(text);
    case AT::atBool:
      // Any number other than 0 is true, besides the truth words that ParseInteger accepts.
      return Variant(ParseInteger(text).AsInt64() != 0);
    case AT::atDate:
    case AT::atTime:
    case AT::atDateTime: {
      // A date of zeros and separators only stands for none; a time of zeros is midnight.
      if (type != AT::atTime) {
        bool zero = true;
        for (WideChar c : text)
          if (c != u' ' && c != u'0' && c != fs.DateSeparator && c != fs.TimeSeparator) zero = false;
        if (zero) return Variant::Null();
      }
      TDateTime dt;
      const bool ok = type == AT::atDate   ? TryStrToDate(text, dt, fs)
                      : type == AT::atTime ? TryStrToTime(text, dt, fs)
                                           : TryStrToDateTime(text, dt, fs);
      if (!ok) ConvertFailure(text);
      return Variant(dt);
    }
    case AT::atBlob: {
      // Hex pairs; a last digit without its pair is dropped, so one digit alone is no value.
      if (text.size() < 2) return Variant::Null();
      // The division rounds down: 4F4 gives one byte, from 4F, and the last 4 is not read.
      TBytes bytes(text.size() / 2);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        // Both halves are tested before they are combined, since a -1 from HexValue would
        // otherwise slip into the byte as an ordinary number.
        if (hi < 0 || lo < 0) ConvertFailure(text);
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
      }
      return VarArrayFromBytes(bytes);
    }
    default:
      return Variant(String(text));
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

void TQXTextDataDef::WriteHeader(TQXTextFile& AFile) const {
  // The line is written after all names have been checked, so a name that raises 609 leaves no
  // partial header in the file.
  String line;
  for (int i = 0; i < FFields->GetCount(); ++i) {
    const String& name = FFields->GetItems(i)->GetFieldName();
    for (WideChar c : name)
      if (IsLineBreak(c) || (FSeparator != 0 && c == FSeparator && FDelimiter == 0)) QXDataMoveError(609, {name, name});
    if (i > 0 && FSeparator != 0) line += FSeparator;
    if (FDelimiter != 0) line += FDelimiter;
    for (WideChar c : name) {
      line += c;
      // A delimiter inside a name is doubled, which ReadDelimited turns back into one. The test
      // for 0 keeps a null character in a name from being doubled in a layout without a delimiter.
      if (c == FDelimiter && FDelimiter != 0) line += c;
    }
    if (FDelimiter != 0) line += FDelimiter;
  }
  AFile.WriteLine(line);
}

void TQXTextDataDef::WriteRecord(TQXTextFile& AFile, TQXMappings& AMappings) const {
  std::vector<Variant> values;
  for (int i = 0; i < FFields->GetCount(); ++i) {
    const TQXMappingItem* item = MappingTo(AMappings, FFields->GetItems(i));
    // The values follow the order of the text fields, not that of the mappings. A field that
    // nothing is mapped to gets an empty value, so its column is still written.
    values.push_back(item ? item->GetDestValue() : Variant());
  }
  WriteRecord(AFile, values);
}

void TQXTextDataDef::WriteRecord(TQXTextFile& AFile, const std::vector<Variant>& AValues) const {
  const int count = FFields->GetCount();
  const bool delimited = IsDelimitedFormat(FRecordFormat);
  // The whole record is put together here before any of it goes to the file, so a value refused
  // half way leaves nothing of its record behind.
  String record;
  for (int i = 0; i < count; ++i) {
    const TQXTextField* field = FFields->GetItems(i);
    // Fewer values than fields are allowed; the missing ones at the end are written as null.
    const Variant value = static_cast<size_t>(i) < AValues.size() ? AValues[static_cast<size_t>(i)] : Variant();
    const bool isNull = value.IsNull() || value.IsEmpty();
    String text = FormatValue(*field, value);
    const auto refuse = [&] { QXDataMoveError(609, {field->GetDisplayName(), text}); };
    bool special = false;  // holds the separator, the delimiter or a line break
    for (WideChar c : text)
      if (IsLineBreak(c) || (FSeparator != 0 && c == FSeparator) || (FDelimiter != 0 && c == FDelimiter)) special = true;

    if (FRecordFormat == RF::rfFixedLength) {
      // A negative size counts as 0, which keeps the conversion to size_t below from turning it
      // into a huge width.
      const int width = std::max(field->GetFieldSize(), 0);
      for (WideChar c : text)
        if (IsLineBreak(c)) refuse();
      const size_t chars = CharCount(text);
      // A value that is too long is refused rather than cut, as a cut one would read back as
      // something else.
      if (chars > static_cast<size_t>(width)) refuse();
      const String pad(static_cast<size_t>(width) - chars, u' ');
      // Text stands at the left of its column and everything else at the right: in a width of 5,
      // ab is followed by three blanks and 42 has three before it. ParseValue trims accordingly.
      record += field->IsTextual() ? text + pad : pad + text;
      continue;
    }
    if (FRecordFormat == RF::rfFieldPerLine) {
      for (WideChar c : text)
        if (IsLineBreak(c)) refuse();
      record += text;
      record += u'\n';  // each value on its own line; written with the file's line ends below
      continue;
    }
    // Values run together without a separator: a record of several fields cannot be read apart.
    if (delimited && FSeparator == 0 && i + 1 < count) refuse();
    // A null text stays bare while an empty one is enclosed, and that is the whole difference
    // between them in the file. A number is enclosed when it holds a special character, such as
    // 1,5 in a layout separated by commas.
    bool enclose = FDelimiter != 0 && (special || (field->IsTextual() && !isNull));
    if (FDelimiter == 0 && special) refuse();
    // A record that would be an empty line is skipped by the reader: its one value is enclosed.
    if (!enclose && text.empty() && count == 1) {
      // An enclosed empty value reads back as an empty string when the field is atString and
      // StrsEmpty2Null is off. A null cannot be written that way, so it is refused; in the other
      // cases the enclosed value reads back as null.
      if (FDelimiter == 0 || (field->GetDataType() == AT::atString && !FStrsEmpty2Null)) refuse();
      enclose = true;
    }
    if (enclose) {
      record += FDelimiter;
      for (WideChar c : text) {
        record += c;
        // Doubling keeps the reader from taking an inner delimiter for the closing one: a"b is
        // written as "a""b".
        if (c == FDelimiter) record += c;
      }
      record += FDelimiter;
    } else {
      record += text;
    }
    // The separator stands between values and not after the last, where the reader would see one
    // more empty value.
    if (i + 1 < count && FSeparator != 0) record += FSeparator;
  }
  if (FRecordFormat != RF::rfFieldPerLine) {
    AFile.WriteLine(record);
    return;
  }
  size_t start = 0;
  // Each value was closed with a line feed, so the loop writes one line per field, empty ones
  // included: a, nothing and b give three lines. No value holds a line break itself, as those were
  // refused above.
  for (size_t end = record.find(u'\n'); end != String::npos; start = end + 1, end = record.find(u'\n', start))
    AFile.WriteLine(StringView(record).substr(start, end - start));
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TQXTextRecordReader::Fill() {
  FBufPos = 0;
  FBufLen = FFile.ReadChars(FBuf, static_cast<int32_t>(std::size(FBuf)));
  return FBufLen > 0;
}

// There is room for one character: a second one put back before the first is read again would
// replace it. The count of taken characters goes down too, so that looking ahead does not pass for
// progress in ReadRecord.
void TQXTextRecordReader::PutBack(WideChar AChar) {
  --FTaken;
  FBack = AChar;
  FHasBack = true;
}

// A character put back still has to be read, so it counts as input. The test may load the next
// buffer, which happens only when the present one is used up.
bool TQXTextRecordReader::Eof() { return !FHasBack && FBufPos == FBufLen && !Fill(); }

// Consumes a whole run of line breaks, so CR LF pairs and empty lines vanish together. The first
// other character is put back for the next record.
void TQXTextRecordReader::SkipLineBreaks() {
  WideChar c;
  while (Next(c))
    if (!IsLineBreak(c)) {
      PutBack(c);
      return;
    }
}

// Ends at the first line break, with no regard for delimiters.
void TQXTextRecordReader::SkipHeader() {
  WideChar c;
  while (Next(c))
    if (IsLineBreak(c)) break;
  SkipLineBreaks();
}

std::vector<String> TQXTextRecordReader::ReadHeader() {
  std::vector<String> names;
  // A fixed or per-line layout has no names to split apart; its line is skipped and an empty list
  // returned.
  if (!IsDelimitedFormat(FDef.GetRecordFormat())) {
    SkipHeader();
    return names;
  }
  // Starting from Eof gives an empty file no names at all, instead of a single empty one.
  for (bool ended = Eof(); !ended;) {
    String name;
    bool enclosed = false;
    ended = ReadDelimited(name, enclosed);
    // Blanks around a bare name are dropped, while those inside delimiters belong to the name.
    names.push_back(enclosed ? name : Trim(name));
  }
  SkipLineBreaks();
  return names;
}

// Appends one value to AText and returns true when the record ends with it, at a line break or the
// end of the file, and false after a separator. A line break between delimiters is part of the
// value. The caller has to pass AText empty.
bool TQXTextRecordReader::ReadDelimited(String& AText, bool& AEnclosed) {
  const WideChar delim = FDef.GetDelimiter();
  const WideChar sep = FDef.GetSeparator();
  bool inside = false;
  AEnclosed = false;
  WideChar c;
  for (;;) {
    // The characters up to the next one that means something go over in one piece.
    if (!FHasBack) {
      const WideChar* const from = FBuf + FBufPos;
      const WideChar* const end = FBuf + FBufLen;
      const WideChar* at = from;
      // Between delimiters nothing but the delimiter has a meaning; outside, the separator and
      // line breaks stop the copy as well.
      if (inside)
        while (at < end && *at != delim) ++at;
      else
        while (at < end && *at != delim && *at != sep && !IsLineBreak(*at)) ++at;
      if (at != from) {
        const auto n = static_cast<int32_t>(at - from);
        AText.append(from, static_cast<size_t>(n));
        FBufPos += n;
        // The copy goes past Next, so the count of taken characters must be kept up here.
        // Otherwise ReadRecord could see a count of 0 and throw away the next line.
        FTaken += n;
      }
    }
    if (!Next(c)) break;
    if (delim != 0 && c == delim) {
      if (!inside) {
        // A delimiter opens an enclosed part even in the middle of a value: ab"c;d"e reads as
        // abc;de.
        inside = AEnclosed = true;
        continue;
      }
      WideChar d;
      if (Next(d)) {
        if (d == delim) {
          AText += delim;  // a doubled delimiter stands for one
          continue;
        }
        // The character after a closing delimiter is handled by the next round as ordinary input,
        // so a separator or line break there ends the value as usual.
        PutBack(d);
      }
      inside = false;
      continue;
    }
    if (!inside) {
      if (IsLineBreak(c)) {
        // The line break is left for SkipLineBreaks, which the callers run when the whole line has
        // been dealt with.
        PutBack(c);
        return true;
      }
      if (sep != 0 && c == sep) return false;
    }
    AText += c;
  }
  return true;
}

// Sorts the mappings by text field once, so that ReadRecord need not search them for each value.
// The takers of field i lie in FTakers from FTakersFrom[i] up to, but not including, FTakersFrom[i
// + 1]. Two mappings for field 0 and none for field 1 give 0, 2, 2.
void TQXTextRecordReader::FindTakers(TQXMappings& AMappings) {
  const TQXTextFields* fields = FDef.GetFields();
  FTakers.clear();
  FTakersFrom.assign(1, 0);
  for (int i = 0; i < fields->GetCount(); ++i) {
    const TQXTextField* field = fields->GetItems(i);
    for (int m = 0; m < AMappings.GetCount(); ++m)
      if (AMappings.GetItems(m)->GetSourceTextField() == field) FTakers.push_back(AMappings.GetItems(m));
    FTakersFrom.push_back(FTakers.size());
  }
  FTakersOf = &AMappings;
  FTakersCount = AMappings.GetCount();
}

void TQXTextRecordReader::ReadRecord(TQXMappings& AMappings) {
  const TQXTextFields* fields = FDef.GetFields();
  const RF format = FDef.GetRecordFormat();
  // The table is kept from record to record and built again when another mapping list comes or the
  // number of mappings or fields has changed. FTakersFrom has one entry more than there are
  // fields, hence the + 1.
  if (FTakersOf != &AMappings || FTakersCount != AMappings.GetCount() ||
      FTakersFrom.size() != static_cast<size_t>(fields->GetCount()) + 1)
    FindTakers(AMappings);
  bool lineEnded = false;
  FTaken = 0;
  // A value that cannot be converted fails the record only once the whole record is read: the
  // next record then starts at its own first character, not inside this one.
  std::exception_ptr failure;
  String& text = FText;  // its room serves every value of every record
  for (int i = 0; i < fields->GetCount(); ++i) {
    const TQXTextField* field = fields->GetItems(i);
    text.clear();
    bool enclosed = false;
    WideChar c;
    if (format == RF::rfFixedLength) {
      // Each turn takes one character, with both halves of a surrogate pair in the same turn, so
      // the width is counted as CharCount counts it when writing.
      for (int n = 0; n < field->GetFieldSize() && Next(c); ++n) {
        text += c;
        WideChar d;
        if (IsHighSurrogate(c) && Next(d)) {
          if (IsLowSurrogate(d))
            text += d;  // the second half of one character
          else
            PutBack(d);
        }
      }
    } else if (format == RF::rfFieldPerLine) {
      while (Next(c)) {
        if (c == u'\n') break;
        if (c == u'\r') {
          // CR LF is one line end; a CR alone (or where CR ends lines) is one too.
          WideChar d;
          if (Next(d) && d != u'\n') PutBack(d);
          break;
        }
        text += c;
      }
    } else if (!lineEnded) {
      // After the line has ended, the remaining fields of a short record keep an empty, bare text,
      // which ParseValue turns into null, instead of reading into the next line.
      lineEnded = ReadDelimited(text, enclosed);
    }
    // Every mapping of this text field gets the value (not only the first: a second one would
    // write null).
    const size_t from = FTakersFrom[static_cast<size_t>(i)], to = FTakersFrom[static_cast<size_t>(i) + 1];
    // After a failure the loop goes on taking characters but converts and assigns nothing more, so
    // the first error is the one reported. A field that no mapping uses is read past without
    // conversion.
    if (from == to || failure) continue;
    TQXMappingItem* item = FTakers[from];
    Variant value;
    try {
      // The inner block turns conversion errors into 607, and the outer one catches that together
      // with other errors of this kind. Two levels are needed because a throw from a handler is
      // not caught by the handlers beside it.
      try {
        value = FDef.ParseValue(*field, text, enclosed);
      } catch (const EQXException&) {
        throw;
      } catch (const EConvertError& e) {
        QXDataMoveError(607, {text, item->GetDisplayName(), e.GetMessage()});
      } catch (const EVariantError& e) {
        QXDataMoveError(607, {text, item->GetDisplayName(), e.GetMessage()});
      }
    } catch (const EQXException&) {
      failure = std::current_exception();
      continue;
    }
    // All takers but the last get a copy and the last one gets the value itself. The move has to
    // come last, as the value can no longer be relied on after it.
    for (size_t m = from; m + 1 < to; ++m) FTakers[m]->SetSourceValue(value);
    FTakers[to - 1]->SetSourceValue(std::move(value));
  }
  // Values beyond the last field belong to this line, not to a record of their own.
  if (IsDelimitedFormat(format) && fields->GetCount() > 0)
    for (String rest; !lineEnded; rest.clear()) {
      bool enclosed = false;
      lineEnded = ReadDelimited(rest, enclosed);
    }
  // In a per-line layout an empty line is an empty value, perhaps the first one of the next
  // record, so no line breaks may be skipped there.
  if (format != RF::rfFieldPerLine) SkipLineBreaks();
  // A layout that takes no characters (no fields, or fixed widths of 0) would read the same
  // place for ever: such a record ends with its line.
  if (FTaken == 0) {
    WideChar c;
    while (Next(c) && !IsLineBreak(c)) {
    }
    SkipLineBreaks();
  }
  // Thrown at the very end, when the reader already stands at the next record, so the caller can
  // go on reading after the error.
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// Guessing

namespace {

// The guessed type of a stripped, upper-cased value; atString for text.
AT GuessType(const String& v) {
  // The tests go from narrow to wide, since the later ones accept much of what the earlier ones
  // do: 12 would pass as a float or a date too. So 12 is atLongInt, 1.5 is atFloat, 2024-01-02 is
  // atDate and 10:30 is atTime.
  if (v.empty()) return AT::atString;
  // Looks at the characters from the second on. The first is tested apart because a sign may stand
  // there and nowhere else in a number.
  const auto rest = [&](auto pred) {
    for (size_t i = 1; i < v.size(); ++i)
      if (!pred(v[i])) return false;
    return true;
  };
  const auto digit = [](WideChar c) { return c >= u'0' && c <= u'9'; };
  const auto in = [](WideChar c, const char16_t* set) { return String(set).find(c) != String::npos; };
  const WideChar f = v[0];
  if ((in(f, u"+-") || digit(f)) && rest(digit)) return AT::atLongInt;
  if ((in(f, u"+,-.") || digit(f)) && rest([&](WideChar c) { return digit(c) || in(c, u",."); })) return AT::atFloat;
  if (digit(f) && rest([&](WideChar c) { return digit(c) || in(c, u"-."); })) return AT::atDate;
  if (digit(f) && rest([&](WideChar c) { return digit(c) || c == u':'; })) return AT::atTime;
  if (digit(f) && rest([&](WideChar c) { return digit(c) || in(c, u" -.:"); })) return AT::atDateTime;
  bool hex = true;
  for (WideChar c : v)
    if (!digit(c) && !(c >= u'A' && c <= u'F')) hex = false;
  if (hex) return AT::atBlob;
  for (const char16_t* b : {u"T", u"F", u"TRUE", u"FALSE", u"Y", u"N", u"YES", u"NO"})
    if (v == b) return AT::atBool;
  return AT::atString;
}

}  // namespace

void TQXTextDataDef::Guess(TQXTextFile& AFile, TQXTextAnalyze AAnalyze, int ASample) {
  using A = TQXTextAnalyzeItem;
  if (ASample < 1) ASample = 1;
  // One line and whether there was one (an empty line still moves the position).
  const auto readLine = [&AFile](String& ALine) {
    // An empty line and the end of the file both give an empty text; the position tells them
    // apart.
    const int64_t before = AFile.GetPosition();
    ALine = AFile.ReadLine();
    return AFile.GetPosition() != before;
  };
  String first;
  // The first line is kept for all three steps: it shows the separator, may hold the names, and is
  // otherwise the first line of data.
  readLine(first);
  if (AAnalyze.Contains(A::taDelimSep)) {
    // Set first because changing the format resets both characters. A tab is preferred to a
    // semicolon, and with neither in the line the separator stays as the format has it.
    SetRecordFormat(RF::rfCustom);
    if (first.find(u'\t') != String::npos)
      SetSeparator(u'\t');
    else if (first.find(u';') != String::npos)
      SetSeparator(u';');
    SetDelimiter(u'"');
    FFormatSettings->SetDecimalSeparator(u'.');
    // The slash in the date format stands for the date separator, so with the dash set here dates
    // take the form 2024-01-02, which is also the form GuessType knows as a date.
    FFormatSettings->SetDateSeparator(u'-');
    FFormatSettings->SetShortDateFormat(u"yyyy/MM/dd");
  }
  // The line's values, split at the separator (';' without one), quotes and braces protecting it.
  const TQXParseFmtSettings fmt{FSeparator != 0 ? FSeparator : u';', u'"', u'{', u'}'};
  const auto split = [&](const String& ALine) {
    std::vector<String> values;
    int pos = 1;
    while (pos <= static_cast<int>(ALine.size())) values.push_back(QXExtractFieldName(ALine, pos, fmt));
    for (String& v : values) {
      v = Trim(v);
      // Takes one pair of delimiters off, so that a quoted number is judged by its digits. The
      // size test keeps a lone delimiter from counting as both ends.
      if (FDelimiter != 0 && v.size() >= 2 && v.front() == FDelimiter && v.back() == FDelimiter)
        v = v.substr(1, v.size() - 2);
    }
    return values;
  };
  const auto isText = [](const String& v) { return GuessType(UpperCase(v)) == AT::atString; };

  if (AAnalyze.Contains(A::taHeader)) {
    const std::vector<String> names = split(first);
    // The first line counts as names when each of its values is text and a sampled line below
    // holds at least one that is not: id;name followed by 1;Bob qualifies through the 1. A file of
    // nothing but text gives no such sign and is taken to have no header.
    bool asNames = !names.empty();
    for (const String& n : names)
      if (n.empty() || !isText(n)) asNames = false;
    bool dataSeen = false;
    if (asNames) {
      const int64_t pos = AFile.GetPosition();
      String line;
      for (int n = 0; n < ASample && readLine(line) && !line.empty(); ++n)
        for (const String& v : split(line))
          if (!isText(v)) dataSeen = true;
      // Goes back to the line after the first, so the field step below samples the same lines
      // again.
      AFile.SetPosition(pos);
    }
    SetWithFieldNames(asNames && dataSeen);
  }

  if (AAnalyze.Contains(A::taFields)) {
    FFields->Clear();
    // Runs parallel to the field list, so each field added needs an entry here. A marked column is
    // left out of further type changes and becomes atString after the sampling.
    std::vector<bool> mixed;
    // Uses the setting as the header step left it or, without that step, as it was before the
    // call. A name that occurs twice raises 606 through SetFieldName.
    if (FWithFieldNames)
      for (const String& n : split(first)) {
        FFields->Add()->SetFieldName(n);
        mixed.push_back(false);
      }
    String line = first;
    bool have = !FWithFieldNames;  // without names the first line is data
    for (int n = 0; n < ASample; ++n) {
      if (!have && !readLine(line)) break;
      have = false;
      if (line.empty()) break;
      const std::vector<String> values = split(line);
      // Without names, the first line of data decides how many fields there are; with names, the
      // header has done so.
      const bool adds = !FWithFieldNames && n == 0;
      for (size_t i = 0; i < values.size(); ++i) {
        if (adds) {
          FFields->Add();
          mixed.push_back(false);
        }
        if (static_cast<int>(i) >= FFields->GetCount()) break;  // values beyond the fields are ignored
        TQXTextField* f = FFields->GetItems(static_cast<int>(i));
        const AT g = GuessType(UpperCase(values[i]));
        const AT t = f->GetDataType();
        if (mixed[i]) {
        } else if (t == AT::atOther || t == AT::atString) {
          f->SetDataType(g);
        } else if (t == AT::atLongInt) {
          // A column of whole numbers widens when a fraction turns up: 12 followed by 1.5 makes it
          // atFloat. A value that is no number marks the column as mixed.
          if (g == AT::atFloat)
            f->SetDataType(AT::atFloat);
          else if (g != AT::atLongInt)
            mixed[i] = true;
        } else if (t == AT::atDate || t == AT::atTime) {
          // A date or time column becomes atDateTime when a value has both parts, such as
          // 2024-01-02 10:30.
          if (g == AT::atDateTime)
            f->SetDataType(AT::atDateTime);
          else if (g != AT::atDate && g != AT::atTime)
            mixed[i] = true;
        }
        const AT now = f->GetDataType();
        if (mixed[i] || now == AT::atString || now == AT::atOther)
          f->SetFieldSize(std::max(f->GetFieldSize(), static_cast<int32_t>(values[i].size())));
      }
    }
    // Done after the sampling, since a column set to atString earlier would take on the type of
    // the next value.
    for (size_t i = 0; i < mixed.size() && static_cast<int>(i) < FFields->GetCount(); ++i)
      if (mixed[i]) FFields->GetItems(static_cast<int>(i))->SetDataType(AT::atString);
  }
}

}  // namespace Quonix
