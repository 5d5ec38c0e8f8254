// The value family: GetData and SetData for every conversion kind, the members that read result
// columns and function arguments and bind parameters and function results, their lists, and the
// descriptions of result columns and parameters.
#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXPhysManager_Fetch.h"
#include "uQXPhysSQLiteWrapper_Internal.h"

namespace Quonix {

using detail::TSQLiteDateTimeParts;

namespace {

using K = TSQLiteExtDataType;

constexpr int64_t CMSecsPerDay = 86400000;
// The largest date number: 9999-12-31.
constexpr int32_t CMaxDate = DateDelta + 2958465;

// The storage class a kind asks the engine for (0: the class the value has). By reference,
// etNumber and etCurrency hand out their text.
int ReadClass(K AKind, bool AByRef) {
  switch (AKind) {
    case K::etString:
    case K::etUString: return SQLITE_TEXT;
    case K::etNumber: return AByRef ? SQLITE_TEXT : 0;
    case K::etInteger: return SQLITE_INTEGER;
    case K::etDouble: return SQLITE_FLOAT;
    case K::etCurrency: return AByRef ? SQLITE_TEXT : 0;
    case K::etBlob: return SQLITE_BLOB;
    default: return 0;
  }
}

// The raw forms of callers may sit unaligned in row buffers.
template <class T>
T Load(const void* P) {
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

// The engine calls that read or write a value of each storage class (index: the class; 0 and
// SQLITE_NULL: the storage-class test or null), as traces name them.
constexpr const char16_t* CColumnCalls[] = {u"sqlite3_column_type",   u"sqlite3_column_int64", u"sqlite3_column_double",
                                            u"sqlite3_column_text16", u"sqlite3_column_blob",  u"sqlite3_column_type"};
constexpr const char16_t* CValueCalls[] = {u"sqlite3_value_type",   u"sqlite3_value_int64", u"sqlite3_value_double",
                                           u"sqlite3_value_text16", u"sqlite3_value_blob",  u"sqlite3_value_type"};
constexpr const char16_t* CResultCalls[] = {u"sqlite3_result_null",   u"sqlite3_result_int64", u"sqlite3_result_double",
                                            u"sqlite3_result_text16", u"sqlite3_result_blob",  u"sqlite3_result_null"};

// A non-null address for values of no bytes, so that by reference only null gives nil.
const char CEmpty[2] = {};

// Hands out a value of fixed size: copied to the caller's buffer, or by reference from the
// database's buffer.
template <class T>
bool PutFixed(TQXBuffer* ABuffer, const T& AData, void*& AValue, int& ASize, bool AByRef) {
  if (AByRef) AValue = ABuffer->Check(sizeof(T));
  std::memcpy(AValue, &AData, sizeof(T));
  ASize = sizeof(T);
  return true;
}

// One value through the engine's accessors of storage class AClass.
template <class Int, class Real, class Text, class TextBytes, class Blob, class BlobBytes>
void ReadAs(int AClass, TSQLiteRawValue& ARaw, Int AInt, Real AReal, Text AText, TextBytes ATextBytes, Blob ABlob,
            BlobBytes ABlobBytes) {
  ARaw.Class = AClass;
  switch (AClass) {
    case SQLITE_INTEGER: ARaw.Int = AInt(); break;
    case SQLITE_FLOAT: ARaw.Real = AReal(); break;
    case SQLITE_TEXT:
      // The pointer first, then its length: the engine converts on the first call.
      ARaw.Data = AText();
      ARaw.Size = ATextBytes() / 2;
      break;
    case SQLITE_BLOB:
      ARaw.Data = ABlob();
      ARaw.Size = ABlobBytes();
      break;
  }
}

// "1", "T", "Y", "t" or "y" first, or the whole text "yes" or "on" in any case.
template <class C>
bool TextIsTrue(const C* AText, int ALength) {
  if (ALength == 0) return false;
  switch (AText[0]) {
    case C('1'):
    case C('T'):
    case C('Y'):
    case C('t'):
    case C('y'): return true;
  }
  return ALength == 2 && (AText[0] == C('o') || AText[0] == C('O')) && (AText[1] == C('n') || AText[1] == C('N'));
}

bool RawIsTrue(const TSQLiteRawValue& ARaw) {
  switch (ARaw.Class) {
    case SQLITE_INTEGER: return ARaw.Int != 0;
    case SQLITE_FLOAT: return ARaw.Real != 0;
    case SQLITE_TEXT: return TextIsTrue(static_cast<const char16_t*>(ARaw.Data), ARaw.Size);
    case SQLITE_BLOB: return TextIsTrue(static_cast<const char*>(ARaw.Data), ARaw.Size);
    default: return false;
  }
}

// A text copied with a terminating zero, for the parsers that want one; short texts stay on the
// stack.
template <class C>
class TZeroTerminated {
 public:
  TZeroTerminated(const C* AText, int ALength) {
    if (ALength < static_cast<int>(std::size(FShort))) {
      if (ALength > 0) std::memcpy(FShort, AText, static_cast<size_t>(ALength) * sizeof(C));
      FShort[ALength] = 0;
      FText = FShort;
    } else {
      FLong.assign(AText, static_cast<size_t>(ALength));
      FText = FLong.c_str();
    }
  }
  const C* Get() const { return FText; }

 private:
  C FShort[64];
  std::basic_string<C> FLong;
  const C* FText;
};

// Decimal text with "." into a BCD value. The engine writes large and small reals with an
// exponent ("1.0e+20"), which the BCD parser does not read: such texts go through their digits.
void TextToBcd(const char16_t* AText, int ALength, TBcd& ABcd) {
  const StringView text(AText, static_cast<size_t>(ALength));
  TDecimal d;
  if (text.find_first_of(u"eE") == StringView::npos || !TextToDecimal(text, u'.', d)) {
    QXStr2BCD(AText, ALength, ABcd, u'.');  // the parser's own error for text that is no number
    return;
  }
  char digits[TDecimal::MaxDigits + 1];
  for (int i = 0; i < d.Count; ++i) digits[i] = static_cast<char>('0' + d.Digits[i]);
  digits[d.Count] = 0;
  QXFloatRec2BCD(digits, d.Exponent, d.Negative, ABcd);
}

}  // namespace

bool SQLiteUtf8RoundTrips(const uint8_t* AText, int ASize) {
  int i = 0;
  while (i < ASize) {
    if (i + 8 <= ASize) {
      uint64_t word;
      std::memcpy(&word, AText + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t lead = AText[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The engine reads a malformed sequence as it can (a stray continuation byte as the character
    // of its value, an overlong form as its character): such bytes do not come back.
    int trail;
    uint32_t code, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (ASize - i <= trail) return false;
    for (int k = 1; k <= trail; ++k) {
      const uint8_t next = AText[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
      return false;
    i += trail + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TSQLiteValue

TSQLiteValue::TSQLiteValue(TSQLiteHandle* AOwner, TSQLiteExtDataType AExtDataType)
    : FDatabase(AOwner->GetDatabase()), FOwner(AOwner), FExtDataType(AExtDataType) {}

bool TSQLiteValue::InternalGetData(int, TSQLiteRawValue*) {
  QX_ASSERT(!"a value that cannot be read");
  return false;
}

void TSQLiteValue::InternalSetData(const void*, int, int) { QX_ASSERT(!"a value that cannot be written"); }

void TSQLiteValue::Error(int ACode, TVarRecList AArgs) const {
  QXException(FOwner->GetOwningObj(), detail::SQLiteLayers(), ACode, AArgs);
}

bool TSQLiteValue::GetData(void*& AValue, int& ASize, bool AByRef, TSQLiteExtDataType AExtDataType) {
  const K kind = AExtDataType == K::etUnknown ? FExtDataType : AExtDataType;
  // Only a text or BLOB read by value has a capacity; other callers need not set ASize.
  const int capacity = !AByRef && (kind == K::etString || kind == K::etUString || kind == K::etBlob) ? ASize : 0;
  ASize = 0;
  if (AByRef) AValue = nullptr;
  TSQLiteRawValue raw;
  if (kind == K::etUnknown) return InternalGetData(0, nullptr);
  if (!InternalGetData(ReadClass(kind, AByRef), &raw)) return false;

  // A text or BLOB: by reference where it is, else copied when it fits.
  auto putVar = [&](const void* AData, int ALength, size_t AUnit) {
    if (AByRef) {
      AValue = const_cast<void*>(AData ? AData : CEmpty);
    } else if (ALength > capacity) {
      Error(32, {GetDisplayName(), ALength, capacity});
      return false;  // the error handler cleared the error: nothing was read
    } else if (ALength > 0) {
      std::memcpy(AValue, AData, static_cast<size_t>(ALength) * AUnit);
    }
    ASize = ALength;
    return true;
  };
  TQXBuffer* buffer = FDatabase->GetBuffer();

  switch (kind) {
    case K::etString: {
      void* text = nullptr;
      const int len = raw.Size == 0 ? 0
                                    : FDatabase->GetEncoder()->Decode(raw.Data, raw.Size, text, TQXEncoding::ecANSI,
                                                                      TQXEncoding::ecDefault);
      return putVar(text, len, 1);
    }
    case K::etUString: return putVar(raw.Data, raw.Size, sizeof(char16_t));
    case K::etBlob: return putVar(raw.Data, raw.Size, 1);
    case K::etInteger: return PutFixed(buffer, raw.Int, AValue, ASize, AByRef);
    case K::etDouble: return PutFixed(buffer, raw.Real, AValue, ASize, AByRef);
    case K::etBoolean: return PutFixed(buffer, static_cast<int16_t>(RawIsTrue(raw) ? -1 : 0), AValue, ASize, AByRef);
    case K::etNumber: {
      if (AByRef) return putVar(raw.Data, raw.Size, sizeof(char16_t));
      TBcd bcd;
      if (raw.Class == SQLITE_FLOAT) {
        // The engine's own text of a REAL has 15 digits (1234567890.0123457 reads 1234567890.01235):
        // the shortest text that reads back as the same double keeps every digit it holds.
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, raw.Real).ptr;
        const String text(digits, end);
        TextToBcd(text.c_str(), static_cast<int>(text.size()), bcd);
      } else if (raw.Class == SQLITE_INTEGER) {
        const String text = IntToStr(raw.Int);
        TextToBcd(text.c_str(), static_cast<int>(text.size()), bcd);
      } else {
        if (raw.Class != SQLITE_TEXT && !InternalGetData(SQLITE_TEXT, &raw)) return false;
        TextToBcd(static_cast<const char16_t*>(raw.Data), raw.Size, bcd);
      }
      return PutFixed(buffer, bcd, AValue, ASize, AByRef);
    }
    case K::etCurrency: {
      if (AByRef) return putVar(raw.Data, raw.Size, sizeof(char16_t));
      Currency value;
      switch (raw.Class) {
        case SQLITE_INTEGER:
          if (raw.Int > INT64_MAX / Currency::Scale || raw.Int < INT64_MIN / Currency::Scale) {
            Error(43, {IntToStr(raw.Int), u"Currency"});
            return false;
          }
          value = Currency::FromRaw(raw.Int * Currency::Scale);
          break;
        case SQLITE_FLOAT: {
          const double scaled = std::nearbyint(raw.Real * Currency::Scale);  // ties to even
          // 2^63 itself is out of range; NaN fails both tests.
          if (!(scaled >= -0x1p63 && scaled < 0x1p63)) {
            Error(43, {FloatToStr(raw.Real), u"Currency"});
            return false;
          }
          value = Currency::FromRaw(static_cast<int64_t>(scaled));
          break;
        }
        case SQLITE_TEXT:
          QXStr2Curr(TZeroTerminated(static_cast<const char16_t*>(raw.Data), raw.Size).Get(), value, u'.');
          break;
        default:
          QXStr2Curr(TZeroTerminated(static_cast<const char*>(raw.Data), raw.Size).Get(), value, '.');
          break;
      }
      return PutFixed(buffer, value, AValue, ASize, AByRef);
    }
    case K::etDate:
    case K::etTime:
    case K::etDateTime: {
      TSQLiteDateTimeParts parts;
      const bool ok = detail::SQLiteReadDateTime(raw, FDatabase->GetDateTimeFormat(), parts) &&
                      (kind == K::etDate ? parts.HasDate : kind == K::etTime ? parts.HasTime : true);
      const TSQLTimeStamp& s = parts.Stamp;
      bool result = false;
      if (kind == K::etDateTime) {
        result = PutFixed(buffer, ok ? s : TSQLTimeStamp(), AValue, ASize, AByRef);
      } else if (kind == K::etDate) {
        const int32_t date = ok ? QXDateTime2Date(EncodeDate(s.Year, s.Month, s.Day)) : 0;
        result = PutFixed(buffer, date, AValue, ASize, AByRef);
      } else {
        const int32_t time = ok ? QXSQLTimeStamp2Time(s) : 0;
        result = PutFixed(buffer, time, AValue, ASize, AByRef);
      }
      if (ok) return result;
      // Unreadable: the zero value, counted as null.
      ASize = 0;
      if (AByRef) AValue = nullptr;
      return false;
    }
    default: return false;
  }
}

namespace {

// True when the ASize bytes are all ASCII; eight are checked at a time.
bool IsAsciiText(const char* AText, int ASize) {
  int i = 0;
  uint64_t bits = 0;
  for (; i + 8 <= ASize; i += 8) {
    uint64_t word;
    std::memcpy(&word, AText + i, sizeof word);
    bits |= word;
  }
  for (; i < ASize; ++i) bits |= static_cast<uint8_t>(AText[i]);
  return (bits & 0x8080808080808080u) == 0;
}

}  // namespace

void TSQLiteValue::SetData(const void* AValue, int ASize, TSQLiteExtDataType AExtDataType) {
  QX_ASSERT(ASize >= 0);
  const K kind = AExtDataType == K::etUnknown ? FExtDataType : AExtDataType;
  if ((AValue == nullptr && ASize == 0) || kind == K::etUnknown) return InternalSetData(nullptr, 0, SQLITE_NULL);
  switch (kind) {
    case K::etString: {
      // A text read by reference lives in the database's buffer, which the conversion reuses.
      TQXBuffer* buffer = FDatabase->GetBuffer();
      const char* source = static_cast<const char*>(AValue);
      const char* start = static_cast<const char*>(buffer->GetPtr());
      AnsiString aside;
      if (start && source >= start && source < start + buffer->GetSize()) {
        aside.assign(source, static_cast<size_t>(ASize));
        source = aside.c_str();
      } else if (TakesUtf8() && IsAsciiText(source, ASize)) {
        // ASCII is the same text in UTF-8 as the engine keeps it: written as it is. Other text
        // goes through UTF-16, which mends what is no UTF-8 as before.
        return InternalSetData(ASize > 0 ? source : "", ASize, CTextUtf8);
      }
      void* text = nullptr;
      const int len = ASize == 0 ? 0
                                 : FDatabase->GetEncoder()->Encode(source, ASize, text, TQXEncoding::ecANSI,
                                                                   TQXEncoding::ecDefault);
      return WriteText(static_cast<const char16_t*>(text), len);
    }
    case K::etUString: return WriteText(static_cast<const char16_t*>(AValue), ASize);
    case K::etInteger: return InternalSetData(AValue, sizeof(int64_t), SQLITE_INTEGER);
    case K::etDouble: return InternalSetData(AValue, sizeof(double), SQLITE_FLOAT);
    case K::etBlob: return InternalSetData(AValue, ASize, SQLITE_BLOB);
    case K::etBoolean: {
      const int64_t value = Load<int16_t>(AValue) != 0;
      return InternalSetData(&value, sizeof value, SQLITE_INTEGER);
    }
    case K::etNumber: {
      char16_t text[C_QX_BcdStrBufLen];
      int len;
      QXBCD2Str(text, len, Load<TBcd>(AValue), u'.');
      return WriteText(text, len);
    }
    case K::etCurrency: {
      char16_t text[C_QX_CurrStrBufLen];
      int len;
      QXCurr2Str(text, len, Load<Currency>(AValue), u'.');
      return WriteText(text, len);
    }
    case K::etDate: {
      const int32_t date = Load<int32_t>(AValue);
      if (date < 1 || date > CMaxDate) {
        Error(43, {date, u"Date"});
        return InternalSetData(nullptr, 0, SQLITE_NULL);
      }
      return WriteDateTime(QXDate2SQLTimeStamp(date), true, false);
    }
    case K::etTime: {
      const int32_t time = Load<int32_t>(AValue);
      if (time < 0 || time >= CMSecsPerDay) {
        Error(43, {time, u"Time"});
        return InternalSetData(nullptr, 0, SQLITE_NULL);
      }
      TSQLTimeStamp stamp;
      stamp.Hour = static_cast<uint16_t>(time / 3600000);
      stamp.Minute = static_cast<uint16_t>(time / 60000 % 60);
      stamp.Second = static_cast<uint16_t>(time / 1000 % 60);
      stamp.Fractions = static_cast<uint32_t>(time % 1000);
      return WriteDateTime(stamp, false, true);
    }
    case K::etDateTime: {
      const TSQLTimeStamp s = Load<TSQLTimeStamp>(AValue);
      return WriteDateTime(s, s.Year || s.Month || s.Day, s.Hour || s.Minute || s.Second || s.Fractions);
    }
    default: return InternalSetData(nullptr, 0, SQLITE_NULL);
  }
}

void TSQLiteValue::WriteText(const char16_t* AText, int ALength) {
  InternalSetData(ALength > 0 ? AText : u"", ALength, SQLITE_TEXT);
}

void TSQLiteValue::WriteDateTime(const TSQLTimeStamp& AValue, bool AHasDate, bool AHasTime) {
  const TSQLiteDateTimeParts parts{AValue, AHasDate, AHasTime};
  const K format = FDatabase->GetDateTimeFormat();
  if (!AHasDate && !AHasTime) return InternalSetData(nullptr, 0, SQLITE_NULL);
  if (!detail::SQLiteValidDateTime(parts)) {
    const TSQLTimeStamp& s = AValue;
    const String text = Format(u"%d-%d-%d %d:%d:%d.%d", {int{s.Year}, int{s.Month}, int{s.Day}, int{s.Hour},
                                                          int{s.Minute}, int{s.Second}, static_cast<int64_t>(s.Fractions)});
    Error(43, {text, u"DateTimeStamp"});
    return InternalSetData(nullptr, 0, SQLITE_NULL);
  }
  switch (format) {
    case K::etString: {
      char16_t text[detail::C_SQLiteDateTimeTextLen];
      return WriteText(text, detail::SQLiteDateTimeText(parts, text));
    }
    case K::etInteger:
    case K::etDateTime: {
      const double value = detail::SQLiteDateTimeReal(parts, format);
      return InternalSetData(&value, sizeof value, SQLITE_FLOAT);
    }
    default: return InternalSetData(nullptr, 0, SQLITE_NULL);
  }
}

namespace {

// A typed accessor's read: the zero value AInit for null.
template <class T>
T ReadValue(TSQLiteValue& AValue, K AKind, T AInit = T()) {
  void* p = &AInit;
  int n = 0;
  AValue.GetData(p, n, false, AKind);
  return AInit;
}

// A text accessor's read, by reference: empty for null.
template <class S>
S ReadText(TSQLiteValue& AValue, K AKind) {
  void* p;
  int n = 0;
  return AValue.GetData(p, n, true, AKind) ? S(static_cast<const typename S::value_type*>(p), static_cast<size_t>(n))
                                           : S();
}

}  // namespace

AnsiString TSQLiteValue::GetAsAnsiString() { return ReadText<AnsiString>(*this, K::etString); }

void TSQLiteValue::SetAsAnsiString(const AnsiString& AValue) {
  SetData(AValue.data(), static_cast<int>(AValue.size()), K::etString);
}

String TSQLiteValue::GetAsWideString() { return ReadText<String>(*this, K::etUString); }

void TSQLiteValue::SetAsWideString(const String& AValue) {
  SetData(AValue.data(), static_cast<int>(AValue.size()), K::etUString);
}

int64_t TSQLiteValue::GetAsInteger() { return ReadValue<int64_t>(*this, K::etInteger); }
void TSQLiteValue::SetAsInteger(int64_t AValue) { SetData(&AValue, sizeof AValue, K::etInteger); }
double TSQLiteValue::GetAsFloat() { return ReadValue<double>(*this, K::etDouble); }
void TSQLiteValue::SetAsFloat(double AValue) { SetData(&AValue, sizeof AValue, K::etDouble); }
Currency TSQLiteValue::GetAsCurrency() { return ReadValue<Currency>(*this, K::etCurrency); }
void TSQLiteValue::SetAsCurrency(Currency AValue) { SetData(&AValue, sizeof AValue, K::etCurrency); }
TBcd TSQLiteValue::GetAsNumber() { return ReadValue<TBcd>(*this, K::etNumber, NullBcd); }
void TSQLiteValue::SetAsNumber(const TBcd& AValue) { SetData(&AValue, sizeof AValue, K::etNumber); }
bool TSQLiteValue::GetAsBoolean() { return ReadValue<int16_t>(*this, K::etBoolean) != 0; }

void TSQLiteValue::SetAsBoolean(bool AValue) {
  const int16_t value = AValue ? -1 : 0;
  SetData(&value, sizeof value, K::etBoolean);
}

TDateTime TSQLiteValue::GetAsDate() {
  const int32_t date = ReadValue<int32_t>(*this, K::etDate);
  return date ? QXDate2DateTime(date) : TDateTime(0);
}

TDateTime TSQLiteValue::GetAsTime() { return QXTime2DateTime(ReadValue<int32_t>(*this, K::etTime)); }

TDateTime TSQLiteValue::GetAsDateTime() {
  const TSQLTimeStamp s = ReadValue<TSQLTimeStamp>(*this, K::etDateTime);
  const TSQLiteDateTimeParts parts{s, s.Year != 0, true};
  return parts.HasDate ? TDateTime(detail::SQLiteDateTimeReal(parts, K::etDateTime))
                       : QXTime2DateTime(QXSQLTimeStamp2Time(s));
}

namespace {

// A TDateTime the calendar can hold; error 43 otherwise.
bool InDateRange(TDateTime AValue) { return std::trunc(AValue.Value) >= MinDateTime && AValue.Value <= MaxDateTime; }

}  // namespace

void TSQLiteValue::SetAsDate(TDateTime AValue) {
  if (!InDateRange(AValue)) return Error(43, {FloatToStr(AValue.Value), u"Date"});
  const int32_t date = QXDateTime2Date(AValue);
  SetData(&date, sizeof date, K::etDate);
}

void TSQLiteValue::SetAsTime(TDateTime AValue) {
  if (!InDateRange(AValue)) return Error(43, {FloatToStr(AValue.Value), u"Time"});
  int h, m, s, ms;
  DecodeTime(AValue, h, m, s, ms);
  const int32_t time = ((h * 60 + m) * 60 + s) * 1000 + ms;
  SetData(&time, sizeof time, K::etTime);
}

void TSQLiteValue::SetAsDateTime(TDateTime AValue) {
  if (!InDateRange(AValue)) return Error(43, {FloatToStr(AValue.Value), u"DateTime"});
  const TSQLTimeStamp stamp = QXDateTime2SQLTimeStamp(AValue);
  SetData(&stamp, sizeof stamp, K::etDateTime);
}

bool TSQLiteValue::GetIsNull() { return !InternalGetData(0, nullptr); }

// ---------------------------------------------------------------------------------------------
// Parameters and result columns

TSQLiteStmtVar::TSQLiteStmtVar(TSQLiteVariables* AVars, TSQLiteExtDataType AExtDataType)
    : TSQLiteValue(AVars->GetStmt(), AExtDataType), FStmt(AVars->GetStmt()), FIndex(AVars->GetCount()) {
  AVars->Add(this);
}

void TSQLiteBind::InternalSetData(const void* AData, int ASize, int AClass) {
  TSQLiteLib* lib = FStmt->GetLib();
  sqlite3_stmt* stmt = FStmt->GetStmtHandle();
  QX_ASSERT(stmt != nullptr);
  const int index = FIndex + 1;
  const bool tracing = FStmt->GetTracing();
  int rc;
  switch (AClass) {
    case SQLITE_INTEGER: {
      const int64_t value = Load<int64_t>(AData);
      if (tracing) FStmt->Trace(u"sqlite3_bind_int64", {u"stmt", stmt, u"iCol", index, u"value", value});
      rc = lib->Fsqlite3_bind_int64(stmt, index, value);
      break;
    }
    case SQLITE_FLOAT: {
      const double value = Load<double>(AData);
      if (tracing) FStmt->Trace(u"sqlite3_bind_double", {u"stmt", stmt, u"iCol", index, u"value", value});
      rc = lib->Fsqlite3_bind_double(stmt, index, value);
      break;
    }
    case SQLITE_TEXT: {
      const char16_t* text = static_cast<const char16_t*>(AData);
      int len = ASize;
      if (Trims())
        while (len > 0 && text[len - 1] < 33) --len;
      if (len == 0 && FStmt->GetStrsEmpty2Null()) return InternalSetData(nullptr, 0, SQLITE_NULL);
      // Texts go to the trace by length only: a parameter may carry a secret.
      if (tracing) FStmt->Trace(u"sqlite3_bind_text16", {u"stmt", stmt, u"iCol", index, u"chars", len});
      // A text converted on its way lives in the database's shared buffer: always copied.
      const auto* shared = static_cast<const char*>(FDatabase->GetBuffer()->GetPtr());
      const auto* at = reinterpret_cast<const char*>(text);
      const bool inBuffer = shared && at >= shared && at < shared + FDatabase->GetBuffer()->GetSize();
      rc = lib->Fsqlite3_bind_text(stmt, index, text, len * 2,
                                   FInPlace && !inBuffer ? SQLITE_STATIC : SQLITE_TRANSIENT);
      break;
    }
    case CTextUtf8: {
      const char* text = static_cast<const char*>(AData);
      int len = ASize;
      if (Trims())
        while (len > 0 && static_cast<unsigned char>(text[len - 1]) < 33) --len;
      if (len == 0 && FStmt->GetStrsEmpty2Null()) return InternalSetData(nullptr, 0, SQLITE_NULL);
      if (tracing) FStmt->Trace(u"sqlite3_bind_text", {u"stmt", stmt, u"iCol", index, u"bytes", len});
      rc = lib->Fsqlite3_bind_text8(stmt, index, text, len, FInPlace ? SQLITE_STATIC : SQLITE_TRANSIENT);
      break;
    }
    case SQLITE_BLOB:
      if (AData) {
        if (tracing) FStmt->Trace(u"sqlite3_bind_blob", {u"stmt", stmt, u"iCol", index, u"bytes", ASize});
        rc = lib->Fsqlite3_bind_blob(stmt, index, AData, ASize, FInPlace ? SQLITE_STATIC : SQLITE_TRANSIENT);
        break;
      }
      if (ASize > 0) {
        if (tracing) FStmt->Trace(u"sqlite3_bind_zeroblob", {u"stmt", stmt, u"iCol", index, u"bytes", ASize});
        rc = lib->Fsqlite3_bind_zeroblob(stmt, index, ASize);
        break;
      }
      [[fallthrough]];
    default:
      if (tracing) FStmt->Trace(u"sqlite3_bind_null", {u"stmt", stmt, u"iCol", index});
      rc = lib->Fsqlite3_bind_null(stmt, index);
  }
  FStmt->Check(rc);
}

String TSQLiteBind::GetDisplayName() const {
  const char* name = FStmt->GetStmtHandle() ? FStmt->GetLib()->Fsqlite3_bind_parameter_name(FStmt->GetStmtHandle(),
                                                                                               FIndex + 1)
                                            : nullptr;
  return name ? Utf8ToString(name) : u"?" + IntToStr(FIndex + 1);
}

bool TSQLiteColumn::InternalGetData(int AClass, TSQLiteRawValue* ARaw) {
  TSQLiteLib* lib = FStmt->GetLib();
  sqlite3_stmt* stmt = FStmt->GetStmtHandle();
  QX_ASSERT(stmt != nullptr);
  const bool tracing = FStmt->GetTracing();
  if (tracing) FStmt->Trace(CColumnCalls[0], {u"stmt", stmt, u"iCol", FIndex});
  const int type = lib->Fsqlite3_column_type(stmt, FIndex);
  if (type == SQLITE_NULL) return false;
  if (type == SQLITE_TEXT && (Trims() || FStmt->GetStrsEmpty2Null())) {
    // Decided on the stored text, so that every kind and IsNull read the same value.
    int len;
    const char16_t* text = ReadText(len);
    if (Trims())
      while (len > 0 && text[len - 1] < 33) --len;
    if (len == 0 && FStmt->GetStrsEmpty2Null()) return false;
    if (ARaw && (AClass == 0 || AClass == SQLITE_TEXT)) {
      *ARaw = {SQLITE_TEXT, text, len};
      return true;
    }
  }
  if (!ARaw) return true;
  if (AClass == SQLITE_INTEGER && type == SQLITE_FLOAT) {
    // The engine would saturate a REAL beyond 64 bits, make NaN 0 and drop a fraction (a
    // NUMERIC or INTEGER column may hold 2.75): none of them is the value stored.
    if (tracing) FStmt->Trace(CColumnCalls[SQLITE_FLOAT], {u"stmt", stmt, u"iCol", FIndex});
    const double real = lib->Fsqlite3_column_double(stmt, FIndex);
    if (!(real >= -0x1p63 && real < 0x1p63) || real != std::trunc(real)) {
      Error(43, {FloatToStr(real), u"Int64"});
      return false;  // the error handler cleared the error: nothing was read
    }
  }
  const int cls = AClass ? AClass : type;
  if (cls == SQLITE_TEXT) {
    ARaw->Class = SQLITE_TEXT;
    ARaw->Data = ReadText(ARaw->Size);
    return true;
  }
  if (tracing) FStmt->Trace(CColumnCalls[cls], {u"stmt", stmt, u"iCol", FIndex});
  ReadAs(
      cls, *ARaw, [&] { return lib->Fsqlite3_column_int64(stmt, FIndex); },
      [&] { return lib->Fsqlite3_column_double(stmt, FIndex); },
      [&] { return lib->Fsqlite3_column_text(stmt, FIndex); },
      [&] { return lib->Fsqlite3_column_bytes(stmt, FIndex); },
      [&] { return lib->Fsqlite3_column_blob(stmt, FIndex); },
      [&] { return lib->Fsqlite3_column_bytes_row(stmt, FIndex); });
  return true;
}

const char16_t* TSQLiteColumn::ReadText(int& ALength) {
  TSQLiteLib* lib = FStmt->GetLib();
  sqlite3_stmt* stmt = FStmt->GetStmtHandle();
  if (FStmt->GetTracing()) {
    // Traced reads are the engine's own calls, as the trace names them.
    FStmt->Trace(CColumnCalls[SQLITE_TEXT], {u"stmt", stmt, u"iCol", FIndex});
  } else if (FDatabase->GetTextIsUtf8()) {
    // A UTF-8 text is where the engine keeps it: no conversion, no allocation. Its UTF-16 form
    // differs from a char-by-char widening only past ASCII, which the engine converts as before.
    const auto* utf8 = lib->Fsqlite3_column_text8(stmt, FIndex);
    const int bytes = lib->Fsqlite3_column_bytes_row(stmt, FIndex);
    if (utf8 != nullptr) {
      // Widened in one pass; the first byte past ASCII hands the text to the engine.
      if (FText.size() < static_cast<size_t>(bytes)) FText.resize(static_cast<size_t>(bytes));
      if (QXWidenAscii(utf8, static_cast<uint32_t>(bytes), FText.data())) {
        ALength = bytes;
        return FText.data();
      }
    }
  }
  // The pointer first, then its length: the engine converts on the first call.
  const auto* text = static_cast<const char16_t*>(lib->Fsqlite3_column_text(stmt, FIndex));
  ALength = lib->Fsqlite3_column_bytes(stmt, FIndex) / 2;
  return text;
}

bool TSQLiteColumn::ReadBlob(const void*& AData, int& ASize) {
  sqlite3_value* value = LeanValue(SQLITE_BLOB);
  if (value == nullptr) return false;
  TSQLiteLib* lib = FStmt->GetLib();
  // The pointer first, then its length, as the engine asks.
  AData = lib->Fsqlite3_value_blob(value);
  ASize = lib->Fsqlite3_value_bytes_row(value);
  if (AData == nullptr) AData = CEmpty;
  return true;
}

bool TSQLiteColumn::ReadDateTime(TSQLTimeStamp& AValue) {
  const uint8_t* text;
  int size;
  if (!ReadUtf8Text(text, size)) return false;
  if (detail::SQLiteReadStampText(text, size, AValue)) return true;
  if (size > 64 || !IsAsciiText(reinterpret_cast<const char*>(text), size)) return false;
  // ASCII text reads in place: the byte form of the reader (that of BLOBs) takes it as the text
  // form takes its UTF-16 copy.
  TSQLiteDateTimeParts parts;
  if (!detail::SQLiteReadDateTime({SQLITE_BLOB, text, size}, FDatabase->GetDateTimeFormat(), parts)) return false;
  AValue = parts.Stamp;
  return true;
}

String TSQLiteColumn::GetDisplayName() const {
  return FStmt->GetStmtHandle()
             ? TSQLiteDatabase::APIStrToDlpStr(FStmt->GetLib()->Fsqlite3_column_name(FStmt->GetStmtHandle(), FIndex))
             : IntToStr(FIndex);
}

// ---------------------------------------------------------------------------------------------
// Function arguments and results

TSQLiteFuncVar::TSQLiteFuncVar(TSQLiteDatabase* ADatabase, TSQLiteExtDataType AExtDataType)
    : TSQLiteValue(ADatabase, AExtDataType) {}

void TSQLiteInput::SetHandle(sqlite3_value* AValue) {
  FHandle = AValue;
  FIntDataType = AValue ? FDatabase->GetLib()->Fsqlite3_value_type(AValue) : SQLITE_NULL;
}

bool TSQLiteInput::InternalGetData(int AClass, TSQLiteRawValue* ARaw) {
  if (!FHandle || FIntDataType == SQLITE_NULL) return false;
  if (!ARaw) return true;
  TSQLiteLib* lib = FDatabase->GetLib();
  const int cls = AClass ? AClass : FIntDataType;
  if (FDatabase->GetTracing()) FDatabase->Trace(CValueCalls[cls], {u"value", FHandle});
  ReadAs(
      cls, *ARaw, [&] { return lib->Fsqlite3_value_int64(FHandle); },
      [&] { return lib->Fsqlite3_value_double(FHandle); }, [&] { return lib->Fsqlite3_value_text(FHandle); },
      [&] { return lib->Fsqlite3_value_bytes(FHandle); }, [&] { return lib->Fsqlite3_value_blob(FHandle); },
      [&] { return lib->Fsqlite3_value_bytes_row(FHandle); });
  return true;
}

void TSQLiteOutput::InternalSetData(const void* AData, int ASize, int AClass) {
  TSQLiteLib* lib = FDatabase->GetLib();
  QX_ASSERT(FHandle != nullptr);
  if (FDatabase->GetTracing())
    FDatabase->Trace(AClass == CTextUtf8 ? u"sqlite3_result_text" : CResultCalls[AClass], {u"context", FHandle});
  switch (AClass) {
    case CTextUtf8: return lib->Fsqlite3_result_text8(FHandle, static_cast<const char*>(AData), ASize, SQLITE_TRANSIENT);
    case SQLITE_INTEGER: return lib->Fsqlite3_result_int64(FHandle, Load<int64_t>(AData));
    case SQLITE_FLOAT: return lib->Fsqlite3_result_double(FHandle, Load<double>(AData));
    case SQLITE_TEXT: return lib->Fsqlite3_result_text(FHandle, AData, ASize * 2, SQLITE_TRANSIENT);
    case SQLITE_BLOB:
      if (AData) return lib->Fsqlite3_result_blob(FHandle, AData, ASize, SQLITE_TRANSIENT);
      if (ASize > 0) return lib->Fsqlite3_result_zeroblob(FHandle, ASize);
      [[fallthrough]];
    default: return lib->Fsqlite3_result_null(FHandle);
  }
}

void TSQLiteOutput::SetErrorCode(int ACode) {
  QX_ASSERT(FHandle != nullptr);
  FErrorCode = ACode;
  TSQLiteLib* lib = FDatabase->GetLib();
  if (lib->Fsqlite3_result_error_code)
    lib->Fsqlite3_result_error_code(FHandle, ACode);
  else
    SetErrorText(Format(u"user function error [%d]", {ACode}));
}

void TSQLiteOutput::SetErrorText(const String& AText) {
  QX_ASSERT(FHandle != nullptr);
  FErrorText = AText;
  FDatabase->GetLib()->Fsqlite3_result_error(FHandle, AText.c_str(), static_cast<int>(AText.size() * 2));
}

// ---------------------------------------------------------------------------------------------
// Lists

TSQLiteVariables::~TSQLiteVariables() = default;

void TSQLiteVariables::Add(TSQLiteStmtVar* AVar) { FList.emplace_back(AVar); }

void TSQLiteVariables::Clear(int ASize) {
  if (ASize < GetCount()) FList.resize(static_cast<size_t>(std::max(ASize, 0)));
}

TSQLiteInputs::TSQLiteInputs(TSQLiteDatabase* ADatabase, int ACount) {
  for (int i = 0; i < ACount; ++i) FList.push_back(std::make_unique<TSQLiteInput>(ADatabase));
}

TSQLiteInputs::~TSQLiteInputs() = default;

// ---------------------------------------------------------------------------------------------
// Descriptions

std::unique_ptr<TSQLiteValueDef> TSQLiteValueDef::CreateForColumn(TSQLiteStatement* AStmt, int AIndex) {
  std::unique_ptr<TSQLiteValueDef> def(new TSQLiteValueDef(AIndex));
  TSQLiteLib* lib = AStmt->GetLib();
  sqlite3_stmt* stmt = AStmt->GetStmtHandle();
  QX_ASSERT(stmt != nullptr);
  const bool tracing = AStmt->GetTracing();
  // Each engine text, reported before it is read.
  auto read = [&](const char16_t* AName, const void* (*AEntry)(sqlite3_stmt*, int)) {
    if (!AEntry) return String();
    if (tracing) AStmt->Trace(AName, {u"stmt", stmt, u"iCol", AIndex});
    return TSQLiteDatabase::APIStrToDlpStr(AEntry(stmt, AIndex));
  };
  def->FName = read(u"sqlite3_column_name16", lib->Fsqlite3_column_name);
  def->FTypeName = read(u"sqlite3_column_decltype16", lib->Fsqlite3_column_decltype);
  if (tracing) AStmt->Trace(u"sqlite3_column_type", {u"stmt", stmt, u"iCol", AIndex});
  def->FIntDataType = lib->Fsqlite3_column_type(stmt, AIndex);
  def->FDBName = read(u"sqlite3_column_database_name16", lib->Fsqlite3_column_database_name);
  def->FTabName = read(u"sqlite3_column_table_name16", lib->Fsqlite3_column_table_name);
  def->FColName = read(u"sqlite3_column_origin_name16", lib->Fsqlite3_column_origin_name);
  if (AStmt->GetUseColumnMetadata() && !def->FColName.empty()) {
    String type, collation;
    bool notNull, inPK, autoInc;
    if (AStmt->GetDatabase()->DescribeColumn(def->FDBName, def->FTabName, def->FColName, type, collation, notNull,
                                             inPK, autoInc, true)) {
      def->FTypeName = type;
      def->FCollationName = collation;
      def->FNotNull = notNull;
      def->FInPrimaryKey = inPK;
      def->FAutoInc = autoInc;
    }
  }
  // Also after the metadata, which knows no more than the declaration of an untyped column.
  if (def->FTypeName.empty()) {
    switch (def->FIntDataType) {
      case SQLITE_INTEGER: def->FTypeName = u"INT64"; break;
      case SQLITE_FLOAT: def->FTypeName = u"REAL"; break;
      case SQLITE_TEXT:
        def->FTypeName = u"VARCHAR(" + IntToStr(static_cast<unsigned>(AStmt->GetMaxStringSize())) + u")";
        break;
      case SQLITE_BLOB: def->FTypeName = u"BLOB"; break;
    }
  }
  return def;
}

std::unique_ptr<TSQLiteValueDef> TSQLiteValueDef::CreateForParam(TSQLiteStatement* AStmt, int AIndex) {
  std::unique_ptr<TSQLiteValueDef> def(new TSQLiteValueDef(AIndex));
  sqlite3_stmt* stmt = AStmt->GetStmtHandle();
  QX_ASSERT(stmt != nullptr);
  if (AStmt->GetTracing()) AStmt->Trace(u"sqlite3_bind_parameter_name", {u"stmt", stmt, u"iCol", AIndex + 1});
  const char* name = AStmt->GetLib()->Fsqlite3_bind_parameter_name(stmt, AIndex + 1);
  if (name) def->FName = Utf8ToString(name);
  return def;
}

std::unique_ptr<TSQLiteValueDef> TSQLiteStatement::GetColumnDefs(int AIndex) {
  return TSQLiteValueDef::CreateForColumn(this, AIndex);
}

std::unique_ptr<TSQLiteValueDef> TSQLiteStatement::GetParamDefs(int AIndex) {
  return TSQLiteValueDef::CreateForParam(this, AIndex);
}

}  // namespace Quonix
