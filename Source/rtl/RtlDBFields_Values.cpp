// The value classes of RtlDBFields: text, binary, numbers, Booleans, dates and times.
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "RtlConsts.h"
#include "RtlDBFields.h"
#include "RtlDataSet.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVarCustom.h"

namespace Quonix {

namespace {

using enum TFieldType;

// The largest Currency in whole units.
constexpr int64_t C_MaxCurrencyUnits = INT64_MAX / Currency::Scale;

// The currency rounded half to even to a whole number.
int64_t RoundCurrency(Currency AValue) {
  // Division cuts towards zero and the remainder takes the sign of the value, hence the two
  // mirrored tests below. 2.5 gives 2 and a rest of exactly half, and stays 2 because 2 is even.
  // 3.5 becomes 4, and -3.5 gives -3 and becomes -4.
  int64_t units = AValue.Value / Currency::Scale;
  int64_t rest = AValue.Value % Currency::Scale;
  int64_t half = Currency::Scale / 2;
  if (rest > half || (rest == half && units % 2 != 0)) ++units;
  if (rest < -half || (rest == -half && units % 2 != 0)) --units;
  return units;
}

// The BCD rounded half to even to a whole number; false when it does not fit 64 bits.
bool RoundBcd(const TBcd& AValue, int64_t& AResult) {
  TDecimal d = BcdToDecimal(AValue);
  d.RoundToPlaces(0, true);
  // The conversion reports a value beyond 64 bits by raising. That becomes a plain false, so the
  // calling field can raise its own error with its own limits.
  try {
    AResult = BcdToInt64(DecimalToBcd(d));
  } catch (const EBcdException&) {
    return false;
  }
  return true;
}

// Reads a field's text input into AValue: an empty text clears the field (false); a text AParse
// cannot read raises AMessage with the text and the field's name.
template <class T, class F>
bool ParseInput(TField* AField, const String& AText, F&& AParse, const char16_t* AMessage, T& AValue) {
  // When the result is false AValue has not been set, so callers must store it only after true.
  // Clearing is already done by then.
  if (AText.empty()) {
    AField->Clear();
    return false;
  }
  if (!AParse(AText, AValue)) DatabaseErrorFmt(AMessage, {AText, AField->GetDisplayName()});
  return true;
}

// A value as the user wrote it: through double when it is one.
String FloatText(Extended AValue) {
  // Infinity and NaN fail the comparison too and go to the Extended version, as do finite values
  // beyond the range of double.
  return std::fabs(AValue) <= DBL_MAX ? FloatToStr(static_cast<double>(AValue)) : FloatToStr(AValue);
}

// The text of the largest value with APrecision digits, AScale of them after the point.
String BcdLimitText(int APrecision, int AScale) {
  // Precision 5 and scale 2 give 999.99, with the separator of the format settings. Precision 2
  // and scale 2 leave no digit before the point, and the 0 is put in: 0.99. APrecision must not be
  // below AScale, or the count of digits would be negative before the cast.
  String text(static_cast<size_t>(APrecision - AScale), u'9');
  if (text.empty()) text = u"0";
  if (AScale > 0) text += FormatSettings().DecimalSeparator + String(static_cast<size_t>(AScale), u'9');
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStringField

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  SetSize(20);
}

// The type and the fixed-length flag change together. A type of another kind is ignored and both
// stay as they are.
void TStringField::SetFieldType(TFieldType AValue) {
  if (AValue != ftString && AValue != ftFixedChar) return;
  SetDataType(AValue);
  SetFixedChar(AValue == ftFixedChar);
}

// Returns false for null and leaves AValue as it was. The typed getters below all start from this
// text.
bool TStringField::ReadValue(String& AValue) const {
  // Texts of usual sizes are read on the stack: a read allocates only its result.
  char local[256];
  std::string heap;
  const size_t size = GetDataSize();
  char* buffer = local;
  if (size > sizeof(local)) {
    heap.resize(size);
    buffer = heap.data();
  }
  // The zeros guarantee that the search for the end below finds a terminator after a value shorter
  // than the buffer, whatever the stack held before.
  std::memset(buffer, 0, size);
  if (!GetData(buffer, size)) return false;
  // Without a terminator the value filled the buffer: keep its whole characters.
  size_t length = strnlen(buffer, size);
  // A value cut in the middle of a character ends in an incomplete UTF-8 sequence. That tail is
  // dropped before decoding.
  AValue = Utf8ToString(std::string_view(buffer, Utf8CompleteLength(buffer, length)));
  return true;
}

void TStringField::StoreValue(const String& AValue) {
  const size_t bytes = Utf8ByteLength(AValue);
  // Two limits hold: the size in code units, and the buffer in UTF-8 bytes. The test is >= because
  // the terminator needs a byte of its own: 20 bytes do not fit a buffer of 20. A negative size is
  // raised to 0 before the cast, which would otherwise make it huge.
  if (AValue.size() > static_cast<size_t>(std::max(GetSize(), 0)) || bytes >= GetDataSize()) TooLong(AValue.size());
  // Sized by the value, not by the field, whose size a text column can make large.
  char local[256];
  std::string heap;
  char* buffer = local;
  // 255 bytes and the terminator just fill the local buffer. From 256 bytes on the heap is used.
  if (bytes >= sizeof(local)) {
    heap.resize(bytes + 1);
    buffer = heap.data();
  }
  const size_t length = Utf8EncodeToBuf(AValue, buffer, bytes);
  buffer[length] = '\0';
  // The terminator is part of the data passed, and ReadValue finds the end of the text by it.
  SetData(buffer, length + 1);
}

String TStringField::GetAsString() const {
  String value;
  return ReadValue(value) ? value : String();
}

void TStringField::SetAsString(const String& AValue) { StoreValue(AValue); }

// Like the other typed setters of this class, it makes a text and goes through SetAsString, so the
// length checks of StoreValue apply: 12345 does not fit a field of size 4.
void TStringField::SetAsLargeInt(int64_t AValue) { SetAsString(IntToStr(AValue)); }

// Only null gives 0. An empty text is a value and goes to the parser like other texts.
int32_t TStringField::GetAsInteger() const {
  String value;
  return ReadValue(value) ? StrToInt(value) : 0;
}

int64_t TStringField::GetAsLargeInt() const {
  String value;
  return ReadValue(value) ? StrToInt64(value) : 0;
}

double TStringField::GetAsFloat() const {
  String value;
  return ReadValue(value) ? static_cast<double>(StrToFloat(value)) : 0.0;
}

void TStringField::SetAsFloat(double AValue) { SetAsString(FloatToStr(AValue)); }

Currency TStringField::GetAsCurrency() const {
  String value;
  return ReadValue(value) ? StrToCurr(value) : Currency{};
}

void TStringField::SetAsCurrency(Currency AValue) { SetAsString(CurrToStr(AValue)); }

TBcd TStringField::GetAsBCD() const {
  String value;
  return ReadValue(value) ? StrToBcd(value) : NullBcd;
}

void TStringField::SetAsBCD(const TBcd& AValue) { SetAsString(BcdToStr(AValue)); }

TDateTime TStringField::GetAsDateTime() const {
  String value;
  return ReadValue(value) ? StrToDateTime(value) : TDateTime();
}

void TStringField::SetAsDateTime(TDateTime AValue) { SetAsString(DateTimeToStr(AValue)); }

TSQLTimeStamp TStringField::GetAsSQLTimeStamp() const {
  String value;
  return ReadValue(value) ? StrToSQLTimeStamp(value) : NullSQLTimeStamp;
}

void TStringField::SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) { SetAsString(SQLTimeStampToStr(u"", AValue)); }

// Only the first letter counts: "Yes" and "true" are true, while "1" or a text with a leading
// blank is false, as are null and empty texts.
bool TStringField::GetAsBoolean() const {
  String value;
  if (!ReadValue(value) || value.empty()) return false;
  return value[0] == u'T' || value[0] == u't' || value[0] == u'Y' || value[0] == u'y';
}

// These are the UTF-8 bytes of the decoded text, without the terminator or the unused rest of the
// buffer.
TBytes TStringField::GetAsBytes() const {
  AnsiString text = Utf8Encode(GetAsString());
  return TBytes(text.begin(), text.end());
}

void TStringField::SetAsBytes(const TBytes& AValue) {
  SetAsString(Utf8ToString(std::string_view(reinterpret_cast<const char*>(AValue.data()), AValue.size())));
}

// Keeps null apart from an empty text, which GetAsString does not.
Variant TStringField::GetAsVariant() const {
  String value;
  return ReadValue(value) ? Variant(std::move(value)) : Variant::Null();
}

// ---------------------------------------------------------------------------------------------
// TWideStringField

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) { SetDataType(ftWideString); }

// Takes the two wide types only, so a wide field cannot be turned into one of the UTF-8 types its
// ReadValue could not decode.
void TWideStringField::SetFieldType(TFieldType AValue) {
  if (AValue != ftWideString && AValue != ftFixedWideChar) return;
  SetDataType(AValue);
  SetFixedChar(AValue == ftFixedWideChar);
}

bool TWideStringField::ReadValue(String& AValue) const {
  // The data size is in bytes and the text in UTF-16 code units, hence the division. The zero fill
  // marks the end of a shorter value.
  String buffer(GetDataSize() / sizeof(char16_t), u'\0');
  if (!GetData(buffer.data(), buffer.size() * sizeof(char16_t))) return false;
  size_t length = buffer.find(u'\0');
  if (length == String::npos) {  // filled without a terminator: keep whole characters
    length = buffer.size();
    // A last unit from D800 to DBFF is the first half of a surrogate pair whose second half did
    // not fit, so it is left out.
    if (length > 0 && buffer[length - 1] >= 0xD800 && buffer[length - 1] <= 0xDBFF) --length;
  }
  buffer.resize(length);
  AValue = std::move(buffer);
  return true;
}

void TWideStringField::StoreValue(const String& AValue) {
  // The size limits characters, not code units. There are never more characters than code units,
  // so a text within the size needs no counting and 0 stands for "fits". With size 10, a text of
  // 12 code units is counted and accepted if it has 10 characters.
  const size_t chars = AValue.size() > static_cast<size_t>(std::max(GetSize(), 0)) ? Utf16CharCount(AValue) : 0;
  if (chars > static_cast<size_t>(std::max(GetSize(), 0))) TooLong(chars);
  // The added unit is the terminator that c_str guarantees, and the length is given in bytes: 3
  // code units are passed as 8 bytes.
  SetData(AValue.c_str(), (AValue.size() + 1) * sizeof(char16_t));
}

// ---------------------------------------------------------------------------------------------
// TGuidField

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(ftGuid);
  // A GUID in text form has 32 hexadecimal digits, 4 hyphens and 2 braces, 38 characters in all.
  SetSize(38);
}

// The text form has one length, so every other size is refused.
void TGuidField::CheckTypeSize(int ASize) const {
  if (ASize != 38) DatabaseErrorFmt(SInvalidFieldSize, {ASize, GetDisplayName()});
}

TGUID TGuidField::GetAsGuid() const {
  String value;
  return ReadValue(value) ? StringToGUID(value) : TGUID{};
}

// ---------------------------------------------------------------------------------------------
// Binary fields

TBinaryField::TBinaryField(TComponent* AOwner) : TField(AOwner) {}

// ftVarBytes data begins with a two-byte length in the machine's byte order, and just that many
// bytes after it are returned. Other types have no length, so the whole buffer is the value,
// padding included. Null gives an empty array.
TBytes TBinaryField::GetAsBytes() const {
  size_t capacity = GetDataSize();
  TBytes buffer(capacity);
  if (!GetData(buffer.data(), capacity)) return {};
  if (GetDataType() != ftVarBytes) return buffer;
  // A length beyond what the buffer holds is cut to it.
  size_t length = std::min<size_t>(ReadNative<uint16_t>(buffer.data()), capacity - sizeof(uint16_t));
  // With a buffer of 18 bytes, a stored length of 3 returns bytes 2 to 4, and a stored length of
  // 500 is cut to 18 - 2 = 16.
  return TBytes(buffer.begin() + sizeof(uint16_t), buffer.begin() + static_cast<ptrdiff_t>(sizeof(uint16_t) + length));
}

void TBinaryField::SetAsBytes(const TBytes& AValue) {
  size_t size = static_cast<size_t>(std::max(GetSize(), 0));
  if (AValue.size() > size) TooLong(AValue.size());
  if (GetDataType() != ftVarBytes) {
    TBytes buffer(size);  // a shorter value is padded with zeros
    std::copy(AValue.begin(), AValue.end(), buffer.begin());
    SetData(buffer.data(), buffer.size());
    return;
  }
  // Only the length and the bytes in use are passed on: a value of 3 bytes makes a buffer of 5.
  TBytes buffer(sizeof(uint16_t) + AValue.size());
  WriteNative(buffer.data(), static_cast<uint16_t>(AValue.size()));
  std::copy(AValue.begin(), AValue.end(), buffer.begin() + sizeof(uint16_t));
  SetData(buffer.data(), buffer.size());
}

String TBinaryField::GetAsString() const {
  TBytes bytes = GetAsBytes();
  return Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The limit is checked in SetAsBytes and so counts UTF-8 bytes: a letter that takes two bytes uses
// up two of the field's size.
void TBinaryField::SetAsString(const String& AValue) {
  AnsiString text = Utf8Encode(AValue);
  SetAsBytes(TBytes(text.begin(), text.end()));
}

Variant TBinaryField::GetAsVariant() const { return GetIsNull() ? Variant::Null() : VarArrayFromBytes(GetAsBytes()); }

void TBinaryField::SetVarValue(const Variant& AValue) {
  if (VarIsArray(AValue))
    SetAsBytes(VarArrayToBytes(AValue));
  else
    SetAsString(AValue.AsString());
}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftBytes);
  SetSize(16);
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

// ---------------------------------------------------------------------------------------------
// TNumericField

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(TAlignment::taRightJustify); }

void TNumericField::SetDisplayFormat(const String& AValue) {
  FDisplayFormat = AValue;
  PropertyChanged(false);
}

void TNumericField::SetEditFormat(const String& AValue) {
  FEditFormat = AValue;
  PropertyChanged(false);
}

// ---------------------------------------------------------------------------------------------
// Integer fields

TIntegerField::TIntegerField(TComponent* AOwner) : TIntegerField(AOwner, ftInteger, INT32_MIN, INT32_MAX) {}

// The integer classes share all their code and differ in the data type and limits given here. The
// type chooses the stored width and the limits bound what SetAsLargeInt accepts, so the two must
// match.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType AType, int64_t ATypeMin, int64_t ATypeMax)
    : TNumericField(AOwner), FTypeMin(ATypeMin), FTypeMax(ATypeMax) {
  SetDataType(AType);
}

bool TIntegerField::ReadValue(int64_t& AValue) const {
  // Eight bytes hold the widest of the types. GetData fills as many as the field's type has.
  alignas(8) uint8_t buffer[sizeof(int64_t)] = {};
  if (!GetData(buffer, GetDataSize())) return false;
  // Each type is read at its own width and then widened, which settles the sign: the byte FF is -1
  // as ftShortint and 255 as ftByte.
  switch (GetDataType()) {
    case ftShortint: AValue = ReadNative<int8_t>(buffer); break;
    case ftByte: AValue = ReadNative<uint8_t>(buffer); break;
    case ftSmallint: AValue = ReadNative<int16_t>(buffer); break;
    case ftWord: AValue = ReadNative<uint16_t>(buffer); break;
    case ftLongWord: AValue = ReadNative<uint32_t>(buffer); break;
    // A field with FUnsigned set keeps values above INT64_MAX in the same 64 bits, so they arrive
    // here as negative numbers. Callers have to look at FUnsigned before they use the sign.
    case ftLargeint: AValue = ReadNative<int64_t>(buffer); break;
    // ftInteger and ftAutoInc end here, both stored in four bytes.
    default: AValue = ReadNative<int32_t>(buffer); break;
  }
  return true;
}

void TIntegerField::SetAsLargeInt(int64_t AValue) {
  if (FUnsigned && AValue < 0) RangeError(IntToStr(AValue), u"0", UIntToStr(UINT64_MAX));
  int64_t low = FTypeMin, high = FTypeMax;
  // Two zeros mean that no range is set. Once either differs from zero both apply, narrowed by the
  // limits of the type: 1 to 500 on a byte field becomes max(0, 1) = 1 to min(255, 500) = 255.
  if (FMinValue != 0 || FMaxValue != 0) {
    low = std::max(low, FMinValue);
    high = std::min(high, FMaxValue);
  }
  if (AValue < low || AValue > high) RangeError(IntToStr(AValue), IntToStr(low), IntToStr(high));
  alignas(8) uint8_t buffer[sizeof(int64_t)] = {};
  // The value lies within the type's limits by now, so the narrowing casts lose nothing.
  switch (GetDataType()) {
    case ftShortint: WriteNative(buffer, static_cast<int8_t>(AValue)); break;
    case ftByte: WriteNative(buffer, static_cast<uint8_t>(AValue)); break;
    case ftSmallint: WriteNative(buffer, static_cast<int16_t>(AValue)); break;
    case ftWord: WriteNative(buffer, static_cast<uint16_t>(AValue)); break;
    case ftLongWord: WriteNative(buffer, static_cast<uint32_t>(AValue)); break;
    case ftLargeint: WriteNative(buffer, AValue); break;
    default: WriteNative(buffer, static_cast<int32_t>(AValue)); break;
  }
  SetData(buffer, GetDataSize());
}

void TIntegerField::SetUnsignedValue(uint64_t AValue) {
  // The lower half of the unsigned range fits the signed type and takes the usual checks there.
  if (AValue <= static_cast<uint64_t>(INT64_MAX)) return SetAsLargeInt(static_cast<int64_t>(AValue));
  // A maximum set on the field is a signed one: every value up here is beyond it.
  if (!FUnsigned || FMinValue != 0 || FMaxValue != 0)
    RangeError(UIntToStr(AValue), IntToStr(FUnsigned ? std::max<int64_t>(FMinValue, 0) : FTypeMin),
               FUnsigned ? (FMaxValue != 0 ? IntToStr(FMaxValue) : UIntToStr(UINT64_MAX)) : IntToStr(FTypeMax));
  alignas(8) uint8_t buffer[sizeof(uint64_t)] = {};
  // Stored as the plain 64 bits. 9223372036854775808 comes back from ReadValue as INT64_MIN, and
  // readers that know FUnsigned cast it back.
  WriteNative(buffer, AValue);
  SetData(buffer, GetDataSize());
}

int64_t TIntegerField::GetAsLargeInt() const {
  int64_t value = 0;
  if (!ReadValue(value)) return 0;
  // A negative number in an unsigned field is really one above INT64_MAX, which this result type
  // cannot carry.
  if (FUnsigned && value < 0) OutOfRange();
  return value;
}

int32_t TIntegerField::GetAsInteger() const {
  int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) OutOfRange();
  return static_cast<int32_t>(value);
}

// Uses ReadValue and not GetAsLargeInt, which would raise for the upper half of an unsigned field.
String TIntegerField::GetAsString() const {
  int64_t value;
  if (!ReadValue(value)) return String();
  return FUnsigned ? UIntToStr(static_cast<uint64_t>(value)) : IntToStr(value);
}

void TIntegerField::SetAsString(const String& AValue) {
  int64_t value;
  auto parse = [](StringView AText, int64_t& AResult) { return TryStrToInt64(AText, AResult); };
  // The signed parser goes first, so the second one sees only what it refuses: numbers above
  // INT64_MAX, texts that are no number, and those for ParseInput to clear or report.
  if (FUnsigned && !TryStrToInt64(AValue, value)) {
    // Above the signed range: plain decimal digits.
    auto parseBig = [](StringView AText, uint64_t& AResult) {
      const AnsiString text = Utf8Encode(Trim(String(AText)));
      // std::from_chars accepts no plus sign, so one is stepped over.
      const char* first = text.data() + (!text.empty() && text[0] == '+');
      const char* last = text.data() + text.size();
      const auto [end, ec] = std::from_chars(first, last, AResult);
      // The parse must end at the last character: "12x" stops early and is refused, and a number
      // above UINT64_MAX sets ec.
      return ec == std::errc() && end == last && first != last;
    };
    uint64_t big;
    if (ParseInput(this, AValue, parseBig, SInvalidIntegerValue, big)) SetUnsignedValue(big);
    return;
  }
  if (ParseInput(this, AValue, parse, SInvalidIntegerValue, value)) SetAsLargeInt(value);
}

void TIntegerField::SetVarValue(const Variant& AValue) {
  // AsInt64 cannot carry the upper half of the unsigned range. Unsigned variants therefore go over
  // as they are, and texts through the parser of SetAsString.
  if (FUnsigned && AValue.VarType() == varUInt64) return SetUnsignedValue(AValue.AsUInt64());
  if (FUnsigned && (AValue.VarType() == varUString || AValue.VarType() == varString || AValue.VarType() == varOleStr))
    return SetAsString(AValue.AsString());
  SetAsLargeInt(AValue.AsInt64());
}

double TIntegerField::GetAsFloat() const {
  int64_t value;
  if (!ReadValue(value)) return 0;
  return FUnsigned ? static_cast<double>(static_cast<uint64_t>(value)) : static_cast<double>(value);
}

void TIntegerField::SetAsFloat(double AValue) {
  double rounded = std::nearbyint(AValue);  // half to even
  // 2^63 up to but not including 2^64 is the part only an unsigned field can hold.
  if (FUnsigned && rounded >= 0x1p63 && rounded < 0x1p64) return SetUnsignedValue(static_cast<uint64_t>(rounded));
  // Written as a negated test so that NaN, for which every comparison is false, is refused as
  // well. The upper bound is exclusive because INT64_MAX has no exact double: the nearest one is
  // 2^63, already too large for the cast.
  if (!(rounded >= -0x1p63 && rounded < 0x1p63))
    RangeError(FloatToStr(AValue), IntToStr(FTypeMin), IntToStr(FTypeMax));
  SetAsLargeInt(static_cast<int64_t>(rounded));
}

Currency TIntegerField::GetAsCurrency() const {
  int64_t value = GetAsLargeInt();
  // Tested before the multiplication, which could otherwise overflow 64 bits.
  if (value < -C_MaxCurrencyUnits || value > C_MaxCurrencyUnits) OutOfRange();
  return Currency::FromRaw(value * Currency::Scale);
}

void TIntegerField::SetAsCurrency(Currency AValue) { SetAsLargeInt(RoundCurrency(AValue)); }

TBcd TIntegerField::GetAsBCD() const {
  int64_t value;
  // The upper half of an unsigned field goes through its text, because GetAsLargeInt raises for
  // it.
  if (FUnsigned && ReadValue(value) && value < 0) return StrToBcd(UIntToStr(static_cast<uint64_t>(value)));
  return IntegerToBcd(GetAsLargeInt());
}

void TIntegerField::SetAsBCD(const TBcd& AValue) {
  int64_t value;
  // A failed rounding leaves value unset, so neither branch may reach the last line. An unsigned
  // field still has room above INT64_MAX, and SetAsString parses the digits for it.
  if (!RoundBcd(AValue, value)) {
    if (FUnsigned) return SetAsString(BcdToStr(AValue));
    RangeError(BcdToStr(AValue), IntToStr(FTypeMin), IntToStr(FTypeMax));
  }
  SetAsLargeInt(value);
}

Variant TIntegerField::GetAsVariant() const {
  int64_t value;
  if (!ReadValue(value)) return Variant::Null();
  // The variant's type follows the field's range. ftLongWord needs an unsigned one, as 4294967295
  // does not fit int32_t, and the smaller types all widen to int32_t.
  if (FUnsigned) return Variant(static_cast<uint64_t>(value));
  switch (GetDataType()) {
    case ftLongWord: return Variant(static_cast<uint32_t>(value));
    case ftLargeint: return Variant(static_cast<long long>(value));
    default: return Variant(static_cast<int32_t>(value));
  }
}

String TIntegerField::FormatValue(bool ADisplayText) const {
  int64_t value;
  if (!ReadValue(value)) return String();
  const String& format = ActiveFormat(ADisplayText);
  if (FUnsigned) {
    const auto u = static_cast<uint64_t>(value);
    return format.empty() ? UIntToStr(u) : FormatFloat(format, static_cast<Extended>(u));
  }
  return format.empty() ? IntToStr(value) : FormatFloat(format, static_cast<Extended>(value));
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner, ftSmallint, INT16_MIN, INT16_MAX) {}
TShortintField::TShortintField(TComponent* AOwner) : TIntegerField(AOwner, ftShortint, INT8_MIN, INT8_MAX) {}
TByteField::TByteField(TComponent* AOwner) : TIntegerField(AOwner, ftByte, 0, UINT8_MAX) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, UINT16_MAX) {}
TLongWordField::TLongWordField(TComponent* AOwner) : TIntegerField(AOwner, ftLongWord, 0, UINT32_MAX) {}
TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner, ftLargeint, INT64_MIN, INT64_MAX) {}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner, ftAutoInc, INT32_MIN, INT32_MAX) {
  SetAutoGenerateValue(TAutoRefreshFlag::arAutoInc);
}

// ---------------------------------------------------------------------------------------------
// Floating-point fields

TFloatField::TFloatField(TComponent* AOwner, TFieldType AType, int APrecision)
    : TNumericField(AOwner), FPrecision(APrecision) {
  SetDataType(AType);
}

void TFloatField::SetPrecision(int AValue) {
  // Values outside 2 to 18 are moved to the nearer bound without an error: 30 becomes 18.
  FPrecision = std::clamp(AValue, 2, 18);
  PropertyChanged(false);
}

void TFloatField::SetCurrency(bool AValue) {
  FCurrency = AValue;
  PropertyChanged(false);
}

bool TFloatField::ReadValue(Extended& AValue) const {
  alignas(16) uint8_t buffer[16] = {};
  if (!GetData(buffer, GetDataSize())) return false;
  switch (GetDataType()) {
    case ftSingle: AValue = ReadNative<float>(buffer); break;
    // The stored form is ten bytes whatever the size of Extended on the platform, so it is
    // converted and not copied.
    case ftExtended: AValue = ExtendedFromBytes10(buffer); break;
    default: AValue = ReadNative<double>(buffer); break;
  }
  return true;
}

void TFloatField::SetAsExtended(Extended AValue) {
  double limit = GetDataType() == ftSingle ? FLT_MAX : DBL_MAX;
  // Infinity and NaN are not counted as too large and may be stored. A finite 1e39 is refused for
  // ftSingle, whose largest value is about 3.4e38, before the cast below could spoil it.
  // ftExtended has no such limit here.
  bool beyondType = GetDataType() != ftExtended && std::isfinite(AValue) && std::fabs(AValue) > limit;
  // As with integers, two zeros mean no range. NaN passes this test, because both comparisons are
  // false for it.
  bool outsideRange = (FMinValue != 0 || FMaxValue != 0) && (AValue < FMinValue || AValue > FMaxValue);
  if (beyondType) RangeError(FloatText(AValue), FloatToStr(-limit), FloatToStr(limit));
  if (outsideRange) RangeError(FloatText(AValue), FloatToStr(FMinValue), FloatToStr(FMaxValue));
  alignas(16) uint8_t buffer[16] = {};
  switch (GetDataType()) {
    case ftSingle: WriteNative(buffer, static_cast<float>(AValue)); break;
    case ftExtended: ExtendedToBytes10(AValue, buffer); break;
    default: WriteNative(buffer, static_cast<double>(AValue)); break;
  }
  SetData(buffer, GetDataSize());
}

Extended TFloatField::GetAsExtended() const {
  Extended value = 0;
  return ReadValue(value) ? value : 0;
}

double TFloatField::GetAsFloat() const {
  Extended value = GetAsExtended();
  // Only a finite value too large for double raises. Infinity and NaN convert as they are.
  if (std::isfinite(value) && std::fabs(value) > DBL_MAX) OutOfRange();
  return static_cast<double>(value);
}

int32_t TFloatField::GetAsInteger() const {
  Extended rounded = std::nearbyint(GetAsExtended());
  // The rounded value is tested, so 2147483647.4 still fits. The negation makes NaN raise too.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) OutOfRange();
  return static_cast<int32_t>(rounded);
}

int64_t TFloatField::GetAsLargeInt() const {
  Extended rounded = std::nearbyint(GetAsExtended());
  // The upper bound is exclusive, since 2^63 is one more than the largest int64_t.
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) OutOfRange();
  return static_cast<int64_t>(rounded);
}

Currency TFloatField::GetAsCurrency() const {
  Currency value;
  if (!TryFloatToCurr(GetAsExtended(), value)) OutOfRange();
  return value;
}

TBcd TFloatField::GetAsBCD() const {
  double value = GetAsFloat();
  // Infinity and NaN have no decimal digits to convert.
  if (!std::isfinite(value)) OutOfRange();
  return DoubleToBcd(value);
}

void TFloatField::SetAsBCD(const TBcd& AValue) { SetAsExtended(BcdToDouble(AValue)); }

String TFloatField::GetAsString() const {
  Extended value;
  return ReadValue(value) ? FloatToStrF(value, TFloatFormat::ffGeneral, FPrecision, 0) : String();
}

void TFloatField::SetAsString(const String& AValue) {
  Extended value;
  auto parse = [](StringView AText, Extended& AResult) { return TryStrToFloat(AText, AResult); };
  if (ParseInput(this, AValue, parse, SInvalidFloatValue, value)) SetAsExtended(value);
}

// A single stays a single. The other types go through double, so an ftExtended value beyond its
// range raises.
Variant TFloatField::GetAsVariant() const {
  if (GetIsNull()) return Variant::Null();
  if (GetDataType() == ftSingle) return Variant(static_cast<float>(GetAsExtended()));
  return Variant(GetAsFloat());
}

String TFloatField::FormatValue(bool ADisplayText) const {
  Extended value;
  if (!ReadValue(value)) return String();
  const String& format = ActiveFormat(ADisplayText);
  // A format set on the field comes before the currency flag, and the general form is used when
  // there is neither. Currency fields show the currency form on display and plain fixed decimals
  // while editing.
  if (!format.empty()) return FormatFloat(format, value);
  if (!FCurrency) return FloatToStrF(value, TFloatFormat::ffGeneral, FPrecision, 0);
  return FloatToStrF(value, ADisplayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed, FPrecision,
                     FormatSettings().CurrencyDecimals);
}

// The type ftCurrency falls into the default cases of TFloatField and is stored as a double.
// TBCDField, by contrast, stores a scaled Currency.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency, 15) { SetCurrency(true); }

// ---------------------------------------------------------------------------------------------
// TBCDField

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftBCD);
  SetSize(4);
}

// Currency has four decimal places, so no larger scale can be kept.
void TBCDField::CheckTypeSize(int ASize) const {
  if (ASize < 0 || ASize > 4) DatabaseErrorFmt(SInvalidFieldSize, {ASize, GetDisplayName()});
}

void TBCDField::SetPrecision(int AValue) {
  FPrecision = std::max(AValue, 0);
  PropertyChanged(false);
}

void TBCDField::SetCurrency(bool AValue) {
  FCurrency = AValue;
  PropertyChanged(false);
}

bool TBCDField::ReadValue(Currency& AValue) const { return GetData(&AValue, sizeof AValue, false); }

Currency TBCDField::GetAsCurrency() const {
  Currency value;
  return ReadValue(value) ? value : Currency{};
}

void TBCDField::SetAsCurrency(Currency AValue) {
  // Two zeros mean that no range is set. Otherwise both bounds apply, and they are inclusive.
  if ((FMinValue.Value != 0 || FMaxValue.Value != 0) && (AValue < FMinValue || AValue > FMaxValue))
    RangeError(CurrToStr(AValue), CurrToStr(FMinValue), CurrToStr(FMaxValue));
  SetData(&AValue, sizeof AValue, false);
}

// The value is rounded before the test: 2147483647.4 gives 2147483647 and passes, while
// 2147483647.5 rounds to the even 2147483648 and raises.
int32_t TBCDField::GetAsInteger() const {
  int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) OutOfRange();
  return static_cast<int32_t>(value);
}

int64_t TBCDField::GetAsLargeInt() const { return RoundCurrency(GetAsCurrency()); }

void TBCDField::SetAsLargeInt(int64_t AValue) {
  // The check comes before the scaling, because the product of a larger number would overflow the
  // raw 64-bit value.
  if (AValue < -C_MaxCurrencyUnits || AValue > C_MaxCurrencyUnits)
    RangeError(IntToStr(AValue), IntToStr(-C_MaxCurrencyUnits),
               IntToStr(C_MaxCurrencyUnits));
  SetAsCurrency(Currency::FromRaw(AValue * Currency::Scale));
}

void TBCDField::SetAsFloat(double AValue) {
  Currency value;
  // This test covers the limits of Currency itself. The field's own minimum and maximum are
  // checked afterwards in SetAsCurrency.
  if (!TryFloatToCurr(AValue, value))
    RangeError(FloatToStr(AValue), CurrToStr(Currency::FromRaw(INT64_MIN)), CurrToStr(Currency::FromRaw(INT64_MAX)));
  SetAsCurrency(value);
}

TBcd TBCDField::GetAsBCD() const {
  Currency value;
  TBcd result = NullBcd;
  // A null value leaves the result at NullBcd.
  if (ReadValue(value)) CurrToBCD(value, result, 32, 4);
  return result;
}

void TBCDField::SetAsBCD(const TBcd& AValue) {
  Currency value;
  if (!BcdToCurr(AValue, value))
    RangeError(BcdToStr(AValue), CurrToStr(Currency::FromRaw(INT64_MIN)), CurrToStr(Currency::FromRaw(INT64_MAX)));
  SetAsCurrency(value);
}

String TBCDField::GetAsString() const {
  Currency value;
  return ReadValue(value) ? CurrToStr(value) : String();
}

void TBCDField::SetAsString(const String& AValue) {
  Currency value;
  auto parse = [](StringView AText, Currency& AResult) { return TryStrToCurr(AText, AResult); };
  if (ParseInput(this, AValue, parse, SInvalidBcdValue, value)) SetAsCurrency(value);
}

Variant TBCDField::GetAsVariant() const {
  Currency value;
  return ReadValue(value) ? Variant(value) : Variant::Null();
}

void TBCDField::SetVarValue(const Variant& AValue) {
  // A BCD variant is converted by SetAsBCD, where a value too large for Currency gets the range
  // error of this field.
  if (VarIsFMTBcd(AValue))
    SetAsBCD(VarToBcd(AValue));
  else
    SetAsCurrency(AValue.AsCurrency());
}

String TBCDField::FormatValue(bool ADisplayText) const {
  Currency value;
  if (!ReadValue(value)) return String();
  const String& format = ActiveFormat(ADisplayText);
  // Formatted from the decimal digits and not through a floating-point number, so no digit of the
  // amount changes on the way.
  if (!format.empty()) return FormatDecimal(format, CurrToDecimal(value), FormatSettings());
  if (!FCurrency) return CurrToStr(value);
  return CurrToStrF(value, ADisplayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed,
                    FormatSettings().CurrencyDecimals);
}

// ---------------------------------------------------------------------------------------------
// TFMTBCDField

TFMTBCDField::TFMTBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(ftFMTBcd);
  SetSize(8);
}

void TFMTBCDField::CheckTypeSize(int ASize) const {
  if (ASize < 0 || ASize > MaxFMTBcdFractionSize) DatabaseErrorFmt(SInvalidFieldSize, {ASize, GetDisplayName()});
}

void TFMTBCDField::SetPrecision(int AValue) {
  // 0 is allowed and means that no precision is set: SetAsBCD then uses MaxFMTBcdDigits.
  FPrecision = std::clamp(AValue, 0, MaxFMTBcdDigits);
  PropertyChanged(false);
}

void TFMTBCDField::SetCurrency(bool AValue) {
  FCurrency = AValue;
  PropertyChanged(false);
}

bool TFMTBCDField::ReadValue(TBcd& AValue) const { return GetData(&AValue, sizeof AValue); }

TBcd TFMTBCDField::GetAsBCD() const {
  TBcd value;
  return ReadValue(value) ? value : NullBcd;
}

void TFMTBCDField::SetAsBCD(const TBcd& AValue) {
  int places = GetSize();
  // The precision is raised to at least the number of decimals, which BcdLimitText needs.
  // Precision 5 with size 2 allows up to 999.99, and precision 2 with size 4 counts as 4 and
  // allows up to 0.9999.
  int precision = std::max(FPrecision > 0 ? FPrecision : MaxFMTBcdDigits, places);
  TBcd value;
  // The normalized copy is stored, not AValue, so the stored value has been fitted to the field's
  // precision and decimals.
  if (!NormalizeBcd(AValue, value, precision, places))
    RangeError(BcdToStr(AValue), u"-" + BcdLimitText(precision, places), BcdLimitText(precision, places));
  SetData(&value, sizeof value);
}

String TFMTBCDField::GetAsString() const {
  TBcd value;
  return ReadValue(value) ? BcdToStr(value) : String();
}

void TFMTBCDField::SetAsString(const String& AValue) {
  TBcd value;
  auto parse = [](StringView AText, TBcd& AResult) { return TryStrToBcd(AText, AResult); };
  if (ParseInput(this, AValue, parse, SInvalidBcdValue, value)) SetAsBCD(value);
}

int32_t TFMTBCDField::GetAsInteger() const {
  int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) OutOfRange();
  return static_cast<int32_t>(value);
}

int64_t TFMTBCDField::GetAsLargeInt() const {
  int64_t value;
  if (!RoundBcd(GetAsBCD(), value)) OutOfRange();
  return value;
}

double TFMTBCDField::GetAsFloat() const { return BcdToDouble(GetAsBCD()); }

void TFMTBCDField::SetAsFloat(double AValue) {
  // Infinity and NaN are refused before the conversion, which needs a finite number.
  if (!std::isfinite(AValue)) RangeError(FloatToStr(AValue), FloatToStr(-DBL_MAX), FloatToStr(DBL_MAX));
  SetAsBCD(DoubleToBcd(AValue));
}

Currency TFMTBCDField::GetAsCurrency() const {
  Currency value;
  if (!BcdToCurr(GetAsBCD(), value)) OutOfRange();
  return value;
}

void TFMTBCDField::SetAsCurrency(Currency AValue) {
  TBcd value;
  // Converted with the four decimals of Currency. SetAsBCD then fits the result to the field's own
  // size.
  CurrToBCD(AValue, value, 32, 4);
  SetAsBCD(value);
}

Variant TFMTBCDField::GetAsVariant() const {
  TBcd value;
  return ReadValue(value) ? VarFMTBcdCreate(value) : Variant::Null();
}

void TFMTBCDField::SetVarValue(const Variant& AValue) { SetAsBCD(VarToBcd(AValue)); }

String TFMTBCDField::FormatValue(bool ADisplayText) const {
  TBcd value;
  if (!ReadValue(value)) return String();
  const String& format = ActiveFormat(ADisplayText);
  if (!format.empty()) return FormatBcd(format, value);
  if (!FCurrency) return BcdToStr(value);
  // Works on the decimal digits up to MaxFMTBcdDigits, more than a double could hold.
  return DecimalToStrF(BcdToDecimal(value), ADisplayText ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed,
                       MaxFMTBcdDigits, FormatSettings().CurrencyDecimals, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

// The text for true comes first: "Yes;No" puts "Yes" at index 1 and "No" at index 0, so a bool can
// serve as the index.
void TBooleanField::SetDisplayValues(const String& AValue) {
  FDisplayValues = AValue;
  if (AValue.empty()) {
    FTextValues[0] = u"False";
    FTextValues[1] = u"True";
  } else {
    size_t separator = AValue.find(u';');
    // Without a semicolon the separator is npos and the whole text stands for true, while false
    // gets an empty text.
    FTextValues[1] = AValue.substr(0, separator);
    FTextValues[0] = separator == String::npos ? String() : AValue.substr(separator + 1);
  }
  PropertyChanged(false);
}

bool TBooleanField::ReadValue(bool& AValue) const {
  int16_t value = 0;
  if (!GetData(&value, sizeof value)) return false;
  // The stored form is a 16-bit number. Any value but zero counts as true, not only the -1 that
  // SetAsBoolean writes.
  AValue = value != 0;
  return true;
}

bool TBooleanField::GetAsBoolean() const {
  bool value = false;
  return ReadValue(value) && value;
}

void TBooleanField::SetAsBoolean(bool AValue) {
  int16_t value = AValue ? -1 : 0;
  SetData(&value, sizeof value);
}

String TBooleanField::GetAsString() const {
  bool value;
  return ReadValue(value) ? FTextValues[value ? 1 : 0] : String();
}

void TBooleanField::SetAsString(const String& AValue) {
  // An empty text is the value whose text is empty, else null.
  if (AValue.empty()) {
    // False is looked at first, so it wins if both texts are empty. With the default texts neither
    // is, and an empty input clears the field.
    if (FTextValues[0].empty())
      SetAsBoolean(false);
    else if (FTextValues[1].empty())
      SetAsBoolean(true);
    else
      Clear();
    return;
  }
  // The beginning of a text is enough, in either case of letters: "t" or "TR" sets true with the
  // default texts. False is tried first, so with "Nein;Nie" the input "N" sets false.
  for (bool value : {false, true}) {
    const String& text = FTextValues[value ? 1 : 0];
    // The length test keeps out inputs longer than the text: "Truely" does not match "True".
    if (AValue.size() <= text.size() && AnsiSameText(AValue, StringView(text).substr(0, AValue.size()))) {
      SetAsBoolean(value);
      return;
    }
  }
  DatabaseErrorFmt(SInvalidBoolValue, {AValue, GetDisplayName()});
}

Variant TBooleanField::GetAsVariant() const {
  bool value;
  return ReadValue(value) ? Variant(value) : Variant::Null();
}

// Wide enough for the longer of the two texts, counted in code units.
int TBooleanField::GetDefaultWidth() const {
  return static_cast<int>(std::max(FTextValues[0].size(), FTextValues[1].size()));
}

// ---------------------------------------------------------------------------------------------
// TDateTimeField

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType AType) : TField(AOwner) { SetDataType(AType); }

void TDateTimeField::SetDisplayFormat(const String& AValue) {
  FDisplayFormat = AValue;
  PropertyChanged(false);
}

bool TDateTimeField::ReadValue(TDateTime& AValue) const { return GetData(&AValue, sizeof AValue, false); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value;
  return ReadValue(value) ? value : TDateTime();
}

void TDateTimeField::SetAsDateTime(TDateTime AValue) { SetData(&AValue, sizeof AValue, false); }

TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() const {
  TDateTime value;
  return ReadValue(value) ? DateTimeToSQLTimeStamp(value) : NullSQLTimeStamp;
}

void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) { SetAsDateTime(SQLTimeStampToDateTime(AValue)); }

void TDateTimeField::SetAsString(const String& AValue) {
  if (AValue.empty()) {
    Clear();
    return;
  }
  // The type decides the parser: a date field reads its text as a date alone, a time field as a
  // time alone.
  switch (GetDataType()) {
    case ftDate: SetAsDateTime(StrToDate(AValue)); break;
    case ftTime: SetAsDateTime(StrToTime(AValue)); break;
    default: SetAsDateTime(StrToDateTime(AValue)); break;
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value;
  return ReadValue(value) ? Variant(value) : Variant::Null();
}

String TDateTimeField::FormatValue(bool ADisplayText) const {
  TDateTime value;
  if (!ReadValue(value)) return String();
  // FDisplayFormat serves display only. The text for editing keeps the default form of the type.
  if (ADisplayText && !FDisplayFormat.empty()) return FormatDateTime(FDisplayFormat, value);
  // "ddddd" is the short date, "tt" the long time and "c" the date followed by the time, all by
  // the format settings.
  switch (GetDataType()) {
    case ftDate: return FormatDateTime(u"ddddd", value);
    case ftTime: return FormatDateTime(u"tt", value);
    default: return FormatDateTime(u"c", value);
  }
}

// ---------------------------------------------------------------------------------------------
// TSQLTimeStampField

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftTimeStamp); }

void TSQLTimeStampField::SetDisplayFormat(const String& AValue) {
  FDisplayFormat = AValue;
  PropertyChanged(false);
}

bool TSQLTimeStampField::ReadValue(TSQLTimeStamp& AValue) const { return GetData(&AValue, sizeof AValue); }

TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
  TSQLTimeStamp value;
  return ReadValue(value) ? value : NullSQLTimeStamp;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) {
  (void)SQLTimeStampToDateTime(AValue);  // raises for a record that is no time stamp
  // Reached only when the conversion above did not raise, so a rejected record leaves the stored
  // value unchanged.
  SetData(&AValue, sizeof AValue);
}

TDateTime TSQLTimeStampField::GetAsDateTime() const {
  TSQLTimeStamp value;
  return ReadValue(value) ? SQLTimeStampToDateTime(value) : TDateTime();
}

// Goes through SetAsSQLTimeStamp and so through its check.
void TSQLTimeStampField::SetAsDateTime(TDateTime AValue) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(AValue)); }

// An empty text clears the field and is never given to the parser.
void TSQLTimeStampField::SetAsString(const String& AValue) {
  if (AValue.empty())
    Clear();
  else
    SetAsSQLTimeStamp(StrToSQLTimeStamp(AValue));
}

Variant TSQLTimeStampField::GetAsVariant() const {
  TSQLTimeStamp value;
  return ReadValue(value) ? VarSQLTimeStampCreate(value) : Variant::Null();
}

void TSQLTimeStampField::SetVarValue(const Variant& AValue) { SetAsSQLTimeStamp(VarToSQLTimeStamp(AValue)); }

String TSQLTimeStampField::FormatValue(bool ADisplayText) const {
  TSQLTimeStamp value;
  if (!ReadValue(value)) return String();
  // Text for editing is made with an empty format, so FDisplayFormat cannot affect what the user
  // edits.
  return SQLTimeStampToStr(ADisplayText ? StringView(FDisplayFormat) : StringView(), value);
}

}  // namespace Quonix
