// The raw value converter of the format options: one raw value (the row-buffer layout of a
// library data type) into another, table-driven. Text is UTF-8 ("ANSI") or UTF-16; numbers are
// range-checked when they narrow; results are written into the caller's buffer, into this
// thread's scratch buffer, or shared with the source without moving bytes.
//
// Every value a driver fetches may cross here, so each (source, destination) pair has its rule
// looked up once in a table: the pairs met on every row (integers, floats, number text) have
// rules of their own that do only their pair's work; the rest share the general rule. A fast
// rule hands anything unusual (a value out of range, an odd text) to the general rule, which
// also builds the error text: only failures pay for it.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "uQXStanConst.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using DT = TQXDataType;

// Text widths measured at start-up (-1 before).
int GDateTimeWidth = -1;
int GIntervalWidth = -1;

// Scratch memory of the calling thread: results made without a caller buffer live here until the
// thread's next conversion.
thread_local std::vector<char> GScratch;

char* Scratch(size_t bytes) {
  if (GScratch.size() < bytes) GScratch.resize(bytes);
  return GScratch.data();
}

uint32_t FixedSize(DT t) {
  switch (t) {
    case DT::dtBoolean: return 2;
    case DT::dtSByte: case DT::dtByte: return 1;
    case DT::dtInt16: case DT::dtUInt16: return 2;
    case DT::dtInt32: case DT::dtUInt32: case DT::dtSingle: case DT::dtTime: case DT::dtDate: return 4;
    case DT::dtInt64: case DT::dtUInt64: case DT::dtDouble: case DT::dtCurrency: case DT::dtDateTime: return 8;
    case DT::dtExtended: return 10;
    case DT::dtBCD: case DT::dtFmtBCD: return sizeof(TBcd);
    case DT::dtDateTimeStamp: return sizeof(TSQLTimeStamp);
    case DT::dtTimeIntervalFull: case DT::dtTimeIntervalYM: case DT::dtTimeIntervalDS: return sizeof(TQXSQLTimeInterval);
    case DT::dtGUID: return sizeof(TGUID);
    case DT::dtObject: return sizeof(void*);
    default: return 0;
  }
}

int MaxTextLength(DT t) {
  switch (t) {
    case DT::dtBoolean: return 1;
    case DT::dtSByte: return 5;
    case DT::dtInt16: return 7;
    case DT::dtInt32: return 12;
    case DT::dtInt64: case DT::dtUInt64: case DT::dtCurrency: return 22;
    case DT::dtByte: return 4;
    case DT::dtUInt16: return 6;
    case DT::dtUInt32: return 11;
    case DT::dtSingle: return 11;
    case DT::dtDouble: return 19;
    case DT::dtExtended: return 23;
    case DT::dtBCD: case DT::dtFmtBCD: return 67;
    case DT::dtDateTime: case DT::dtTime: case DT::dtDate: case DT::dtDateTimeStamp: return GDateTimeWidth;
    case DT::dtTimeIntervalFull: case DT::dtTimeIntervalYM: case DT::dtTimeIntervalDS: return GIntervalWidth;
    case DT::dtGUID: return 38;
    default: return 0;
  }
}

bool IsInteger(DT t) { return Ord(t) >= Ord(DT::dtSByte) && Ord(t) <= Ord(DT::dtUInt64); }
bool IsFloat(DT t) { return t == DT::dtSingle || t == DT::dtDouble || t == DT::dtExtended; }
bool IsBcd(DT t) { return t == DT::dtBCD || t == DT::dtFmtBCD; }
bool IsInterval(DT t) { return Ord(t) >= Ord(DT::dtTimeIntervalFull) && Ord(t) <= Ord(DT::dtTimeIntervalDS); }
bool IsDateTime(DT t) { return Ord(t) >= Ord(DT::dtDateTime) && Ord(t) <= Ord(DT::dtDateTimeStamp); }
bool IsText(DT t) { return t == DT::dtAnsiString || t == DT::dtWideString; }
// Character width of a text or large-object type: 1 for UTF-8 text and bytes, 2 for UTF-16.
bool IsWide(DT t) { return t == DT::dtWideString || t == DT::dtWideMemo || t == DT::dtXML || t == DT::dtWideHMemo; }
bool IsAnsiText(DT t) { return t == DT::dtAnsiString || t == DT::dtMemo || t == DT::dtHMemo; }

String TypeName(DT t) { return String(C_QX_DataTypeNames[static_cast<size_t>(Ord(t))]); }

[[noreturn]] void OutOfRange(const String& AValue, DT ADest) {
  QXException(nullptr, {u"Stan"}, 43, {AValue, TypeName(ADest)});
  throw EConvertError(u"Value [" + AValue + u"] is out of range of [" + TypeName(ADest) + u"] data type");
}

// ---------------------------------------------------------------------------------------------
// Integers: read into a wide signed value, write with a range check.

using Wide = __int128;

Wide ReadInteger(DT t, const void* p) {
  switch (t) {
    case DT::dtSByte: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case DT::dtInt16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case DT::dtInt32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case DT::dtInt64: { int64_t v; std::memcpy(&v, p, 8); return v; }
    case DT::dtByte: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case DT::dtUInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case DT::dtUInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Decimal digits of v into buf (at least 40 characters); answers their count.
template <class C>
size_t WideToChars(Wide v, C* buf) {
  char digits[48];
  const bool neg = v < 0;
  const auto r = neg ? std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(v))
                     : std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(v));
  const size_t n = static_cast<size_t>(r.ptr - digits);
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<C>(digits[i]);
  return n;
}

String WideToText(Wide v) {
  char16_t buf[48];
  return String(buf, WideToChars(v, buf));
}

template <class T>
bool Fits(Wide v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

bool InRange(DT t, Wide v) {
  switch (t) {
    case DT::dtSByte: return Fits<int8_t>(v);
    case DT::dtInt16: return Fits<int16_t>(v);
    case DT::dtInt32: return Fits<int32_t>(v);
    case DT::dtInt64: return Fits<int64_t>(v);
    case DT::dtByte: return Fits<uint8_t>(v);
    case DT::dtUInt16: return Fits<uint16_t>(v);
    case DT::dtUInt32: return Fits<uint32_t>(v);
    default: return Fits<uint64_t>(v);
  }
}

// Writes v when it fits t; else raises 43 with AErrorText(), which runs on failure only.
template <class TErrorText>
void WriteInteger(DT t, void* p, Wide v, TErrorText&& AErrorText) {
  if (!InRange(t, v)) OutOfRange(AErrorText(), t);
  if (!p) return;
  uint64_t bits = static_cast<uint64_t>(v);
  std::memcpy(p, &bits, FixedSize(t));  // little-endian: the low bytes
}

void WriteInteger(DT t, void* p, Wide v) {
  WriteInteger(t, p, v, [v] { return WideToText(v); });
}

// A floating value truncated toward zero, range-checked against the destination.
void WriteIntegerFromFloat(DT t, void* p, long double v) {
  auto text = [v] { return FloatToStr(static_cast<Extended>(v)); };
  long double tr = std::trunc(v);
  if (std::isnan(tr) || tr < -1.8e19L || tr > 1.9e19L) OutOfRange(text(), t);
  WriteInteger(t, p, static_cast<Wide>(tr), text);
}

long double ReadFloat(DT t, const void* p) {
  switch (t) {
    case DT::dtSingle: { float v; std::memcpy(&v, p, 4); return v; }
    case DT::dtDouble: { double v; std::memcpy(&v, p, 8); return v; }
    default: return ExtendedFromBytes10(static_cast<const uint8_t*>(p));
  }
}

// A finite value beyond the 4-byte range raises 43 rather than turning into an infinity.
void WriteFloat(DT t, void* p, long double v) {
  if (t == DT::dtSingle && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    OutOfRange(FloatToStr(static_cast<Extended>(v)), t);
  switch (t) {
    case DT::dtSingle: { float f = static_cast<float>(v); std::memcpy(p, &f, 4); break; }
    case DT::dtDouble: { double d = static_cast<double>(v); std::memcpy(p, &d, 8); break; }
    default: ExtendedToBytes10(static_cast<Extended>(v), static_cast<uint8_t*>(p)); break;
  }
}

template <class TErrorText>
void WriteCurrencyRaw(void* p, long double scaled, TErrorText&& AErrorText) {
  long double r = std::nearbyint(scaled);  // ties to even in the default rounding mode
  if (std::isnan(r) || r < -9.2233720368547758e18L || r >= 9.2233720368547758e18L)
    OutOfRange(AErrorText(), DT::dtCurrency);
  int64_t raw = static_cast<int64_t>(r);
  if (p) std::memcpy(p, &raw, 8);
}

// The boolean word: 0 false, all bits set true.
void WriteBoolean(void* p, bool v) {
  uint16_t w = v ? 0xFFFF : 0;
  if (p) std::memcpy(p, &w, 2);
}

// ---------------------------------------------------------------------------------------------
// Text results

WideChar DecSep() { return FormatSettings().DecimalSeparator; }

// Writes `text` as a text result into the destination (or the scratch buffer): UTF-8 up to the
// capacity in bytes (whole sequences only) or UTF-16 up to half the capacity, then a terminator.
void PutText(StringView text, DT dest, void*& ADest, uint32_t cap, uint32_t& outLen) {
  const bool wide = dest == DT::dtWideString;
  if (!ADest) {
    // Only the length is answered; the text is made in the scratch buffer.
    cap = wide ? 256 : 256;
    char* s = Scratch(cap + 2);
    if (wide) {
      size_t n = std::min<size_t>(text.size(), cap / 2);
      std::memcpy(s, text.data(), n * 2);
      outLen = static_cast<uint32_t>(n);
    } else {
      outLen = static_cast<uint32_t>(Utf8EncodeToBuf(text, s, cap));
    }
    return;
  }
  if (wide) {
    size_t n = std::min<size_t>(text.size(), cap / 2);
    auto* d = static_cast<char16_t*>(ADest);
    std::memcpy(d, text.data(), n * 2);
    d[n] = 0;
    outLen = static_cast<uint32_t>(n);
  } else {
    auto* d = static_cast<char*>(ADest);
    size_t n = Utf8EncodeToBuf(text, d, cap);
    d[n] = 0;
    outLen = static_cast<uint32_t>(n);
  }
}

// A number text that must fit whole: a cut number would be a different number.
void PutNumberText(StringView text, DT dest, void*& ADest, uint32_t cap, uint32_t& outLen) {
  const uint32_t need = dest == DT::dtWideString ? static_cast<uint32_t>(text.size()) * 2
                                                  : static_cast<uint32_t>(Utf8ByteLength(text));
  if (ADest && need > cap) OutOfRange(String(text), dest);
  PutText(text, dest, ADest, cap, outLen);
}

// Integer, float and currency sources as text, made in the caller's buffer (64 characters).
// Floats and currency: "%f", two digits after the decimal separator, no thousands separators.
bool NumberChars(DT src, const void* p, char16_t* buf, size_t& n) {
  if (IsInteger(src)) {
    n = WideToChars(ReadInteger(src, p), buf);
    return true;
  }
  if (IsFloat(src)) {
    n = FormatBuf(buf, 64, u"%.2f", {ReadFloat(src, p)});
    return true;
  }
  if (src == DT::dtCurrency) {
    int64_t raw;
    std::memcpy(&raw, p, 8);
    n = FormatBuf(buf, 64, u"%.2f", {static_cast<long double>(raw) / 10000.0L});
    return true;
  }
  return false;
}

// The text of the other sources that have one, in the process locale.
String ValueText(DT src, const void* p) {
  switch (src) {
    case DT::dtBCD: case DT::dtFmtBCD: {
      TBcd b;
      std::memcpy(&b, p, sizeof b);
      return BcdToStr(b, DecSep());
    }
    case DT::dtBoolean: {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return w ? u"T" : u"F";
    }
    case DT::dtGUID: {
      TGUID g;
      std::memcpy(&g, p, sizeof g);
      return GUIDToString(g);
    }
    default: break;
  }
  if (IsInterval(src)) {
    TQXSQLTimeInterval iv;
    std::memcpy(&iv, p, sizeof iv);
    return QXSQLTimeInterval2Str(iv);
  }
  return String();
}

// ---------------------------------------------------------------------------------------------
// Dates and times: every source goes through the time stamp record.

TSQLTimeStamp ReadTimeStamp(DT src, const void* p) {
  switch (src) {
    case DT::dtDateTime: {
      double ms;
      std::memcpy(&ms, p, 8);
      return QXDateTime2SQLTimeStamp(QXMSecs2DateTime(ms));
    }
    case DT::dtTime: {
      int32_t t;
      std::memcpy(&t, p, 4);
      return QXTime2SQLTimeStamp(t);
    }
    case DT::dtDate: {
      int32_t d;
      std::memcpy(&d, p, 4);
      return QXDate2SQLTimeStamp(d);
    }
    default: {
      TSQLTimeStamp ts;
      std::memcpy(&ts, p, sizeof ts);
      return ts;
    }
  }
}

void WriteTimeStamp(DT dest, void* p, const TSQLTimeStamp& ts) {
  switch (dest) {
    case DT::dtDateTime: {
      double ms = QXDateTime2MSecs(QXSQLTimeStamp2DateTime(ts));
      std::memcpy(p, &ms, 8);
      break;
    }
    case DT::dtTime: {
      int32_t t = QXSQLTimeStamp2Time(ts);
      std::memcpy(p, &t, 4);
      break;
    }
    case DT::dtDate: {
      int32_t d = QXSQLTimeStamp2Date(ts);
      std::memcpy(p, &d, 4);
      break;
    }
    default: std::memcpy(p, &ts, sizeof ts); break;
  }
}

String TimeStampText(DT src, const TSQLTimeStamp& ts) {
  TDateTime dt = QXSQLTimeStamp2DateTime(ts);
  switch (src) {
    case DT::dtTime: return FormatDateTime(u"t", dt);
    case DT::dtDate: return FormatDateTime(u"ddddd", dt);
    default: return FormatDateTime(u"c", dt);
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing a text into a typed destination (written only when ADest is set).

Wide ParseInteger(const String& text, DT dest) {
  AnsiString s = Utf8Encode(Trim(text));
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = false;
  if (b < e && (*b == '-' || *b == '+')) neg = *b++ == '-';
  if (b == e) throw EConvertError(u"'" + text + u"' is not a valid integer value");
  unsigned __int128 v = 0;
  for (const char* c = b; c < e; ++c) {
    if (*c < '0' || *c > '9') throw EConvertError(u"'" + text + u"' is not a valid integer value");
    v = v * 10 + static_cast<unsigned>(*c - '0');
    if (v > (static_cast<unsigned __int128>(1) << 70)) OutOfRange(Trim(text), dest);
  }
  return neg ? -static_cast<Wide>(v) : static_cast<Wide>(v);
}

void ParseText(const String& text, DT dest, void* p) {
  if (dest == DT::dtBoolean) {
    WideChar c = text.empty() ? 0 : text[0];
    WriteBoolean(p, c == u'T' || c == u't' || c == u'Y' || c == u'y');
    return;
  }
  if (IsInteger(dest)) {
    WriteInteger(dest, p, ParseInteger(text, dest), [&text] { return Trim(text); });
    return;
  }
  const TFormatSettings& fs = FormatSettings();
  if (IsFloat(dest)) {
    Extended v;
    if (!TryStrToFloat(Trim(text), v, fs)) throw EConvertError(u"'" + text + u"' is not a valid floating point value");
    if (p) WriteFloat(dest, p, v);
    return;
  }
  if (dest == DT::dtCurrency) {
    Currency c;
    if (!TryStrToCurr(Trim(text), c)) throw EConvertError(u"'" + text + u"' is not a valid floating point value");
    if (p) std::memcpy(p, &c.Value, 8);
    return;
  }
  if (IsBcd(dest)) {
    TBcd b = StrToBcd(Trim(text), fs.DecimalSeparator);
    if (p) std::memcpy(p, &b, sizeof b);
    return;
  }
  if (IsDateTime(dest)) {
    TSQLTimeStamp ts = QXDateTime2SQLTimeStamp(StrToDateTime(text, fs));
    if (p) WriteTimeStamp(dest, p, ts);
    return;
  }
  if (dest == DT::dtTimeIntervalFull) {
    TQXSQLTimeInterval iv = QXStr2SQLTimeInterval(text);
    if (p) std::memcpy(p, &iv, sizeof iv);
    return;
  }
  if (dest == DT::dtGUID) {
    TGUID g = StringToGUID(Trim(text));
    if (p) std::memcpy(p, &g, sizeof g);
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers into a numeric destination (Boolean included).

void NumberToNumber(DT src, DT dest, const void* s, void* d) {
  if (IsInteger(src)) {
    Wide v = ReadInteger(src, s);
    if (dest == DT::dtBoolean) return WriteBoolean(d, v != 0);
    if (IsInteger(dest)) return WriteInteger(dest, d, v);
    if (IsFloat(dest)) return WriteFloat(dest, d, static_cast<long double>(v));
    if (dest == DT::dtCurrency)
      return WriteCurrencyRaw(d, static_cast<long double>(v) * 10000.0L, [v] { return WideToText(v); });
    TBcd b = StrToBcd(WideToText(v), DecSep());
    std::memcpy(d, &b, sizeof b);
    return;
  }
  if (src == DT::dtBoolean) {
    uint16_t w;
    std::memcpy(&w, s, 2);
    // The word as a signed number: true (all bits set) is -1, or all bits set in unsigned types.
    Wide v = static_cast<int16_t>(w);
    if (IsInteger(dest)) {
      uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(v));
      std::memcpy(d, &bits, FixedSize(dest));
      return;
    }
    TBcd b = IntegerToBcd(static_cast<int64_t>(v));
    std::memcpy(d, &b, sizeof b);
    return;
  }
  if (IsFloat(src)) {
    long double v = ReadFloat(src, s);
    if (IsInteger(dest)) return WriteIntegerFromFloat(dest, d, v);
    if (IsFloat(dest)) return WriteFloat(dest, d, v);
    if (dest == DT::dtCurrency)
      return WriteCurrencyRaw(d, v * 10000.0L, [v] { return FloatToStr(static_cast<Extended>(v)); });
    TBcd b = DoubleToBcd(static_cast<double>(v));
    std::memcpy(d, &b, sizeof b);
    return;
  }
  if (src == DT::dtCurrency) {
    int64_t raw;
    std::memcpy(&raw, s, 8);
    long double v = static_cast<long double>(raw) / 10000.0L;
    if (IsInteger(dest)) return WriteIntegerFromFloat(dest, d, v);
    if (IsFloat(dest)) return WriteFloat(dest, d, v);
    TBcd b;
    CurrToBCD(Currency::FromRaw(raw), b, 20, 4);
    std::memcpy(d, &b, sizeof b);
    return;
  }
  // BCD sources.
  TBcd b;
  std::memcpy(&b, s, sizeof b);
  if (dest == DT::dtBoolean) return WriteBoolean(d, !IsBcdZero(b));
  if (IsInteger(dest)) {
    // The whole part, truncated toward zero as for floating-point sources.
    String text = BcdToStr(b, u'.');
    size_t dot = text.find(u'.');
    String whole = dot == String::npos ? text : text.substr(0, dot);
    if (whole == u"-0" || whole == u"-") whole = u"0";
    return WriteInteger(dest, d, ParseInteger(whole, dest), [&text] { return text; });
  }
  if (IsFloat(dest)) return WriteFloat(dest, d, BcdToDouble(b));
  Currency c;
  if (!BcdToCurr(b, c)) OutOfRange(BcdToStr(b, DecSep()), DT::dtCurrency);
  std::memcpy(d, &c.Value, 8);
}

// Text or binary into text, binary or large objects: shared or converted between UTF-8 and UTF-16.
void TextToText(DT src, DT dest, const void* s, uint32_t len, void*& ADest, uint32_t cap, uint32_t& outLen) {
  const bool srcWide = IsWide(src), destWide = IsWide(dest);
  const bool srcChars = IsAnsiText(src) || srcWide;  // a text (not bytes)
  const bool destChars = IsAnsiText(dest) || destWide;
  if (srcChars && destChars && srcWide != destWide) {
    if (destWide) {
      // UTF-8 into UTF-16.
      uint32_t maxUnits = cap / 2;
      std::string_view text(static_cast<const char*>(s ? s : ""), s ? len : 0);
      if (!s) {
        outLen = std::min(len, maxUnits);
        return;
      }
      std::string copy;
      if (ADest == s) {
        copy.assign(text);
        text = copy;
      }
      if (!ADest) ADest = Scratch((static_cast<size_t>(maxUnits) + 1) * 2);
      size_t n = Utf8DecodeToBuf(text, static_cast<char16_t*>(ADest), maxUnits);
      outLen = static_cast<uint32_t>(n);
      return;
    }
    // UTF-16 into UTF-8: whole sequences only, at most the capacity in bytes.
    if (!s) {
      outLen = std::min(len, cap);
      return;
    }
    StringView text(static_cast<const char16_t*>(s), len);
    std::u16string copy;
    if (ADest == s) {
      copy.assign(text);
      text = copy;
    }
    if (!ADest) ADest = Scratch(static_cast<size_t>(cap) + 1);
    outLen = static_cast<uint32_t>(Utf8EncodeToBuf(text, static_cast<char*>(ADest), cap));
    return;
  }
  // Same width, or bytes on either side: share the source.
  uint32_t n;
  if (srcWide == destWide)
    n = std::min(len, cap);
  else if (srcWide)  // UTF-16 viewed as bytes
    n = std::min(len * 2, cap);
  else  // bytes viewed as UTF-16
    n = std::min(len / 2, cap / 2);
  outLen = n;
  if (s) ADest = const_cast<void*>(s);
}

// ---------------------------------------------------------------------------------------------
// The rules. A rule does everything ConvertRawData does for its pair once the pair is permitted.

using TRule = detail::TQXRawRule;

// Every permitted pair of different types.
void GeneralRule(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                 uint32_t ADestCapacity, uint32_t& ADestLen) {
  uint32_t outLen = FixedSize(ADestType);

  // Text results of typed sources.
  if (IsText(ADestType) && !IsText(ASrcType) && ASrcType != DT::dtByteString && !IsAnsiText(ASrcType) &&
      !IsWide(ASrcType) && !(Ord(ASrcType) >= Ord(DT::dtBlob) && Ord(ASrcType) <= Ord(DT::dtHBFile))) {
    if (!ASrcData) {
      ADestLen = static_cast<uint32_t>(std::max(0, MaxTextLength(ASrcType)));
      return;
    }
    char16_t chars[64];
    size_t n;
    if (NumberChars(ASrcType, ASrcData, chars, n)) {
      PutNumberText(StringView(chars, n), ADestType, ADestData, ADestCapacity, outLen);
    } else {
      String text = IsDateTime(ASrcType) ? TimeStampText(ASrcType, ReadTimeStamp(ASrcType, ASrcData))
                                         : ValueText(ASrcType, ASrcData);
      if (ASrcType == DT::dtBoolean || ASrcType == DT::dtGUID || IsInterval(ASrcType) || IsDateTime(ASrcType))
        PutText(text, ADestType, ADestData, ADestCapacity, outLen);
      else
        PutNumberText(text, ADestType, ADestData, ADestCapacity, outLen);
    }
    ADestLen = outLen;
    return;
  }

  // Intervals and the other BCD type share the source.
  if ((IsInterval(ASrcType) && IsInterval(ADestType)) || (IsBcd(ASrcType) && IsBcd(ADestType)) ||
      (ASrcType == DT::dtRowSetRef || ASrcType == DT::dtCursorRef)) {
    if (ASrcData) ADestData = const_cast<void*>(ASrcData);
    ADestLen = outLen;
    return;
  }

  // Dates and times.
  if (IsDateTime(ASrcType) && IsDateTime(ADestType)) {
    if (ASrcData && ADestData) WriteTimeStamp(ADestType, ADestData, ReadTimeStamp(ASrcType, ASrcData));
    ADestLen = outLen;
    return;
  }

  // Numbers (and Booleans) into numbers.
  if (ASrcType == DT::dtBoolean || IsInteger(ASrcType) || IsFloat(ASrcType) || ASrcType == DT::dtCurrency ||
      IsBcd(ASrcType)) {
    if (ASrcData && ADestData) NumberToNumber(ASrcType, ADestType, ASrcData, ADestData);
    ADestLen = outLen;
    return;
  }

  // GUID to bytes.
  if (ASrcType == DT::dtGUID) {
    ADestLen = std::min(ASrcLen, ADestCapacity);
    if (ASrcData) ADestData = const_cast<void*>(ASrcData);
    return;
  }

  // Text into typed values: parsed.
  if (IsText(ASrcType) && !IsText(ADestType) && ADestType != DT::dtByteString && !IsWide(ADestType) &&
      !IsAnsiText(ADestType) && !(Ord(ADestType) >= Ord(DT::dtBlob) && Ord(ADestType) <= Ord(DT::dtHBFile))) {
    if (ASrcData) {
      String text = ASrcType == DT::dtWideString
                        ? String(static_cast<const char16_t*>(ASrcData), ASrcLen)
                        : Utf8ToString(std::string_view(static_cast<const char*>(ASrcData), ASrcLen));
      ParseText(text, ADestType, ADestData);
    }
    ADestLen = outLen;
    return;
  }

  // Bytes into a GUID: the 16 bytes are shared.
  if (ADestType == DT::dtGUID) {
    if (ASrcData) ADestData = const_cast<void*>(ASrcData);
    ADestLen = outLen;
    return;
  }

  TextToText(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
}

// A rule with nothing to convert (no source, or nowhere to write) answers the length alone.
template <class D>
bool LengthOnly(bool AConvert, uint32_t& ADestLen) {
  if (AConvert) return false;
  ADestLen = sizeof(D);
  return true;
}

// A fixed-size result: written when there is a buffer; its length in every case.
template <class D>
void PutResult(void* ADestData, D AValue, uint32_t& ADestLen) {
  if (ADestData) std::memcpy(ADestData, &AValue, sizeof AValue);
  ADestLen = sizeof(D);
}

// False for a finite value beyond a single's range, which the general rule refuses (43).
template <class D, class S>
bool FitsFloat(S AValue) {
  if constexpr (std::is_same_v<D, float> && !std::is_integral_v<S>)
    return !std::isfinite(AValue) || std::fabs(AValue) <= std::numeric_limits<float>::max();
  else
    return true;
}

// Integers between each other: the value when it fits.
template <class S, class D>
void IntegerToInteger(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                      uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData && ADestData, ADestLen)) return;
  S v;
  std::memcpy(&v, ASrcData, sizeof v);
  if (!std::in_range<D>(v)) return GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
  PutResult(ADestData, static_cast<D>(v), ADestLen);
}

// Integers, singles and doubles into singles and doubles: rounded once, as the general rule's
// way through long double (which holds each of these sources exactly) rounds them.
template <class S, class D>
void NumberToFloat(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                   uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData && ADestData, ADestLen)) return;
  S v;
  std::memcpy(&v, ASrcData, sizeof v);
  if (!FitsFloat<D>(v)) return GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
  PutResult(ADestData, static_cast<D>(v), ADestLen);
}

// Singles and doubles into integers: truncated toward zero when that fits.
template <class S, class D>
void FloatToInteger(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                    uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData && ADestData, ADestLen)) return;
  S v;
  std::memcpy(&v, ASrcData, sizeof v);
  const double t = std::trunc(static_cast<double>(v));
  // Both bounds are powers of two (or 0), exact in a double; t is whole, so t < 2^k is t <= max.
  constexpr double lo = static_cast<double>(std::numeric_limits<D>::min());
  constexpr double above = 2.0 * static_cast<double>(uint64_t{1} << (std::numeric_limits<D>::digits - 1));
  if (!(t >= lo && t < above)) return GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
  PutResult(ADestData, static_cast<D>(t), ADestLen);
}

// BCD numbers into singles and doubles.
template <class D>
void BcdToFloat(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData && ADestData, ADestLen)) return;
  const double v = BcdToDouble(*static_cast<const TBcd*>(ASrcData));
  if (!FitsFloat<D>(v)) return GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
  PutResult(ADestData, static_cast<D>(v), ADestLen);
}

// Text of plain decimal digits into integers (blanks around, a sign); any other text goes to
// the general rule, which also raises its errors.
template <class C, class D>
void TextToInteger(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                   uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData != nullptr, ADestLen)) return;
  using U = std::make_unsigned_t<C>;
  const auto* b = static_cast<const U*>(ASrcData);
  const U* e = b + ASrcLen;
  while (b < e && *b <= U(' ')) ++b;
  while (e > b && e[-1] <= U(' ')) --e;
  const bool negative = b < e && *b == U('-');
  if (b < e && (*b == U('-') || *b == U('+'))) ++b;
  auto general = [&] { GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen); };
  if (e - b < 1 || e - b > 18) return general();  // 18 digits always fit an int64
  int64_t v = 0;
  for (; b < e; ++b) {
    const unsigned digit = static_cast<unsigned>(*b) - '0';
    if (digit > 9) return general();
    v = v * 10 + digit;
  }
  if (negative) v = -v;
  if (!std::in_range<D>(v)) return general();
  PutResult(ADestData, static_cast<D>(v), ADestLen);
}

// Number text (blanks around, a sign, the locale's decimal separator, an exponent) into
// singles and doubles; other text goes to the general rule.
template <class C, class D>
void TextToFloat(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                 uint32_t ADestCapacity, uint32_t& ADestLen) {
  if (LengthOnly<D>(ASrcData != nullptr, ADestLen)) return;
  auto general = [&] { GeneralRule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen); };
  StringView text;
  char16_t wide[64];
  if constexpr (sizeof(C) == 1) {
    if (ASrcLen > std::size(wide)) return general();
    const auto* b = static_cast<const uint8_t*>(ASrcData);
    for (uint32_t i = 0; i < ASrcLen; ++i) {
      if (b[i] >= 0x80) return general();
      wide[i] = b[i];
    }
    text = StringView(wide, ASrcLen);
  } else {
    text = StringView(static_cast<const char16_t*>(ASrcData), ASrcLen);
  }
  Extended v;
  if (!TextToFloat(text, v, FormatSettings()) || !FitsFloat<D>(v)) return general();
  PutResult(ADestData, static_cast<D>(v), ADestLen);
}

// ---------------------------------------------------------------------------------------------
// Choosing the rule of a pair

template <class T>
struct TTypeTag {};

// Calls AFunc with the C++ type of an integer, single or double type; false for the others.
template <class TFunc>
bool WithNumberType(DT t, TFunc&& AFunc) {
  switch (t) {
    case DT::dtSByte: AFunc(TTypeTag<int8_t>{}); return true;
    case DT::dtInt16: AFunc(TTypeTag<int16_t>{}); return true;
    case DT::dtInt32: AFunc(TTypeTag<int32_t>{}); return true;
    case DT::dtInt64: AFunc(TTypeTag<int64_t>{}); return true;
    case DT::dtByte: AFunc(TTypeTag<uint8_t>{}); return true;
    case DT::dtUInt16: AFunc(TTypeTag<uint16_t>{}); return true;
    case DT::dtUInt32: AFunc(TTypeTag<uint32_t>{}); return true;
    case DT::dtUInt64: AFunc(TTypeTag<uint64_t>{}); return true;
    case DT::dtSingle: AFunc(TTypeTag<float>{}); return true;
    case DT::dtDouble: AFunc(TTypeTag<double>{}); return true;
    default: return false;
  }
}

TRule ResolveRule(DT ASrc, DT ADest) {
  TRule rule = GeneralRule;
  if (IsText(ASrc)) {
    WithNumberType(ADest, [&]<class D>(TTypeTag<D>) {
      if constexpr (std::is_integral_v<D>)
        rule = ASrc == DT::dtWideString ? TextToInteger<char16_t, D> : TextToInteger<char, D>;
      else
        rule = ASrc == DT::dtWideString ? TextToFloat<char16_t, D> : TextToFloat<char, D>;
    });
    return rule;
  }
  if (IsBcd(ASrc)) {
    if (ADest == DT::dtDouble) rule = BcdToFloat<double>;
    if (ADest == DT::dtSingle) rule = BcdToFloat<float>;
    return rule;
  }
  WithNumberType(ASrc, [&]<class S>(TTypeTag<S>) {
    WithNumberType(ADest, [&]<class D>(TTypeTag<D>) {
      if constexpr (!std::is_integral_v<D>)
        rule = NumberToFloat<S, D>;
      else if constexpr (std::is_integral_v<S>)
        rule = IntegerToInteger<S, D>;
      else
        rule = FloatToInteger<S, D>;
    });
  });
  return rule;
}

// A refused pair.
void RefusedRule(DT, DT, const void*, uint32_t, void*&, uint32_t, uint32_t&) { QXException(nullptr, {u"Stan"}, 19); }

// The same type on both sides: the value is shared.
void SameTypeRule(DT, DT, const void* ASrcData, uint32_t ASrcLen, void*& ADestData, uint32_t, uint32_t& ADestLen) {
  ADestLen = ASrcLen;
  if (ASrcData) ADestData = const_cast<void*>(ASrcData);
}

constexpr size_t CTypes = EnumCount<DT>();
std::once_flag GRulesResolved;

TRule RuleOf(DT ASrc, DT ADest) { return detail::QXRawRuleOf(ASrc, ADest); }

void ResolveRules() {
  std::call_once(GRulesResolved, [] {
    for (size_t i = 0; i < CTypes; ++i)
      for (size_t j = 0; j < CTypes; ++j) {
        const auto src = static_cast<DT>(i), dest = static_cast<DT>(j);
        const TRule rule = i == j                                   ? SameTypeRule
                           : !QXIsConversionAllowed(src, dest) ? RefusedRule
                                                                    : ResolveRule(src, dest);
        detail::GQXRawRules[i][j].store(rule, std::memory_order_release);
      }
  });
}

}  // namespace

namespace detail {

std::atomic<TQXRawRule> GQXRawRules[CTypes][CTypes];

void QXResolveAndConvert(DT ASrcType, DT ADestType, const void* ASrcData, uint32_t ASrcLen, void*& ADestData,
                         uint32_t ADestCapacity, uint32_t& ADestLen) {
  ResolveRules();
  RuleOf(ASrcType, ADestType)(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
}

}  // namespace detail

void QXStanOptionInitialize() {
  ResolveRules();
  TDateTime sample = EncodeDate(2002, 9, 29).Value + EncodeTime(23, 59, 59, 999).Value;
  GDateTimeWidth = static_cast<int>(DateTimeToStr(sample).size());
  TQXSQLTimeInterval iv = QXStr2SQLTimeInterval(u"-29 23:59:59.999");
  GIntervalWidth = static_cast<int>(QXSQLTimeInterval2Str(iv).size());
}

void QXConvertRawDataGeneral(TQXDataType ASrcType, TQXDataType ADestType, const void* ASrcData, uint32_t ASrcLen,
                             void*& ADestData, uint32_t ADestCapacity, uint32_t& ADestLen) {
  const TRule rule = ASrcType == ADestType                          ? SameTypeRule
                     : !QXIsConversionAllowed(ASrcType, ADestType) ? RefusedRule
                                                                     : GeneralRule;
  rule(ASrcType, ADestType, ASrcData, ASrcLen, ADestData, ADestCapacity, ADestLen);
}

}  // namespace Quonix
