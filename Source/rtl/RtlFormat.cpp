#include "RtlFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "RtlExcept.h"
#include "RtlNumber.h"
#include "RtlObject.h"
#include "RtlString.h"
#include "RtlVariant.h"

namespace Quonix {

namespace {

// ---------------------------------------------------------------------------------------------
// Errors. The class library quotes the format text cut to 31 characters.

String QuotedFormat(StringView fmt) {
  size_t n = std::min<size_t>(fmt.size(), 31);
  if (n > 0 && fmt[n - 1] >= 0xD800 && fmt[n - 1] <= 0xDBFF) --n;
  return String(fmt.substr(0, n));
}

[[noreturn]] void InvalidFormat(StringView fmt) {
  throw EConvertError(u"Format '" + QuotedFormat(fmt) + u"' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(StringView fmt) {
  throw EConvertError(u"No argument for format '" + QuotedFormat(fmt) + u"'");
}

// Each width and precision is bounded, but a format repeats them: the whole result is bounded too,
// so that a short hostile format cannot ask for gigabytes.
constexpr size_t kMaxResultLength = size_t{1} << 24;

[[noreturn]] void ResultTooLong(StringView fmt) {
  throw EConvertError(u"Result of format '" + QuotedFormat(fmt) + u"' is longer than " +
                      IntToStr(static_cast<int64_t>(kMaxResultLength)) + u" characters");
}

// ---------------------------------------------------------------------------------------------
// Output sinks: a String, a caller buffer, or a counter (to learn a piece's length for padding).

struct TCountSink {
  size_t Length = 0;
  void Append(const char16_t*, size_t n) { Length += n; }
  void Fill(char16_t, size_t n) { Length += n; }
  void AppendUtf8(std::string_view s, size_t maxUnits) { Length += Utf8DecodeToBuf(s, nullptr, maxUnits); }
};

struct TStringSink {
  String& Out;
  StringView Fmt;  // for the error text
  void CheckRoom(size_t n) {
    if (n > kMaxResultLength - Out.size()) ResultTooLong(Fmt);
  }
  void Append(const char16_t* p, size_t n) {
    CheckRoom(n);
    Out.append(p, n);
  }
  void Fill(char16_t c, size_t n) {
    CheckRoom(n);
    Out.append(n, c);
  }
  void AppendUtf8(std::string_view s, size_t maxUnits) {
    size_t at = Out.size();
    size_t units = std::min(maxUnits, s.size());  // UTF-8 never decodes to more units than bytes
    CheckRoom(units);
    Out.resize(at + units);
    Out.resize(at + Utf8DecodeToBuf(s, Out.data() + at, units));
  }
};

struct TBufferSink {
  char16_t* Buf;
  size_t Cap;
  size_t Len = 0;
  bool Full = false;

  void Append(const char16_t* p, size_t n) {
    if (Full || n == 0) return;  // an empty piece may come from a null string
    size_t room = Cap - Len;
    if (n > room) {
      n = room;
      Full = true;
      if (n > 0 && p[n - 1] >= 0xD800 && p[n - 1] <= 0xDBFF) --n;  // keep pairs whole
    }
    std::memcpy(Buf + Len, p, n * sizeof(char16_t));
    Len += n;
  }
  void Fill(char16_t c, size_t n) {
    if (Full) return;
    if (n > Cap - Len) {
      n = Cap - Len;
      Full = true;
    }
    for (size_t i = 0; i < n; ++i) Buf[Len++] = c;
  }
  void AppendUtf8(std::string_view s, size_t maxUnits) {
    if (Full) return;
    size_t room = Cap - Len;
    size_t want = Utf8DecodeToBuf(s, nullptr, maxUnits);
    Len += Utf8DecodeToBuf(s, Buf + Len, std::min(room, maxUnits));
    if (want > room) Full = true;
  }
};

// Writes the piece that emit(sink) produces, padded with blanks to `width`.
template <class Sink, class Emit>
void PutPadded(Sink& out, size_t width, bool left, Emit&& emit) {
  if (width == 0) return emit(out);
  TCountSink count;
  emit(count);
  size_t pad = count.Length < width ? width - count.Length : 0;
  if (!left) out.Fill(u' ', pad);
  emit(out);
  if (left) out.Fill(u' ', pad);
}

// ---------------------------------------------------------------------------------------------
// Floating-point text, written straight into the sink (FormatBuf allocates nothing). The digits
// come from TDecimal (RtlNumber); the layouts are the class library's float formats with at most
// 18 significant digits, as for Extended.

constexpr int kMaxFloatDigits = 18;
constexpr int kCurrencyDigits = 19;  // every digit of an int64 x 10 000

// Collects the characters of one number and hands them to the sink in one piece.
template <class Sink>
struct TNumOut {
  Sink& S;
  char16_t Buf[64];
  size_t N = 0;

  explicit TNumOut(Sink& s) : S(s) {}
  TNumOut(const TNumOut&) = delete;
  TNumOut& operator=(const TNumOut&) = delete;
  ~TNumOut() { Flush(); }
  void Flush() {
    S.Append(Buf, N);
    N = 0;
  }
  void Put(char16_t c) {
    if (N == std::size(Buf)) Flush();
    Buf[N++] = c;
  }
  void Put(StringView v) {
    Flush();
    S.Append(v.data(), v.size());
  }
  void PutDigit(const TDecimal& d, int i) { Put(static_cast<char16_t>(u'0' + (i >= 0 && i < d.Count ? d.Digits[i] : 0))); }
  void PutExponent(int exp, int minDigits, bool plus) {
    Put(u'E');
    if (exp < 0) {
      Put(u'-');
      exp = -exp;
    } else if (plus) {
      Put(u'+');
    }
    char digits[8];
    auto r = std::to_chars(digits, digits + sizeof digits, exp);
    for (int i = static_cast<int>(r.ptr - digits); i < minDigits; ++i) Put(u'0');
    for (const char* p = digits; p < r.ptr; ++p) Put(static_cast<char16_t>(*p));
  }
};

// -d.ddddE+ddd with `precision` significant digits, all shown.
template <class O>
void PutScientific(O& b, TDecimal d, int precision, const TFormatSettings& fs) {
  d.RoundTo(precision);
  if (d.Negative && !d.IsZero()) b.Put(u'-');
  b.PutDigit(d, 0);
  if (precision > 1) {
    b.Put(fs.DecimalSeparator);
    for (int i = 1; i < precision; ++i) b.PutDigit(d, i);
  }
  b.PutExponent(d.IsZero() ? 0 : d.Exponent - 1, 3, true);
}

// Shortest text with `precision` significant digits: fixed unless the integer digits exceed the
// precision or the value is below 0.00001, then d.dddE[-]x.
template <class O>
void PutGeneral(O& b, TDecimal d, int precision, const TFormatSettings& fs) {
  d.RoundTo(precision);
  if (d.IsZero()) {
    b.Put(u'0');
    return;
  }
  if (d.Negative) b.Put(u'-');
  if (d.Exponent > precision || d.Exponent < -4) {
    b.PutDigit(d, 0);
    if (d.Count > 1) {
      b.Put(fs.DecimalSeparator);
      for (int i = 1; i < d.Count; ++i) b.PutDigit(d, i);
    }
    b.PutExponent(d.Exponent - 1, 0, false);
    return;
  }
  if (d.Exponent <= 0) {
    b.Put(u'0');
    b.Put(fs.DecimalSeparator);
    for (int i = d.Exponent; i < 0; ++i) b.Put(u'0');
    for (int i = 0; i < d.Count; ++i) b.PutDigit(d, i);
    return;
  }
  for (int i = 0; i < std::max(d.Count, d.Exponent); ++i) {
    if (i == d.Exponent) b.Put(fs.DecimalSeparator);
    b.PutDigit(d, i);
  }
}

// d rounded to `decimals` places and to the `carried` significant digits of its type.
TDecimal RoundedFixed(TDecimal d, int decimals, int carried) {
  if (d.Exponent <= carried) d.RoundTo(std::min(carried, d.Exponent + decimals));
  return d;
}

// The unsigned fixed text of a rounded value, optionally with thousand separators. Values with
// more integer digits than its type carries are written in the general form.
template <class O>
void PutFixedMagnitude(O& b, const TDecimal& d, int decimals, int carried, bool thousands, const TFormatSettings& fs) {
  if (d.Exponent > carried) {
    TDecimal magnitude = d;
    magnitude.Negative = false;
    PutGeneral(b, magnitude, carried, fs);
    return;
  }
  if (d.Exponent <= 0) {
    b.Put(u'0');
  } else {
    for (int i = 0; i < d.Exponent; ++i) {
      if (thousands && fs.ThousandSeparator && i > 0 && (d.Exponent - i) % 3 == 0) b.Put(fs.ThousandSeparator);
      b.PutDigit(d, i);
    }
  }
  if (decimals > 0) {
    b.Put(fs.DecimalSeparator);
    for (int k = 0; k < decimals; ++k) b.PutDigit(d, d.Exponent + k);
  }
}

template <class O>
void PutFixed(O& b, const TDecimal& value, int decimals, int carried, bool thousands, const TFormatSettings& fs) {
  TDecimal d = RoundedFixed(value, decimals, carried);
  if (d.Negative && !d.IsZero()) b.Put(u'-');
  PutFixedMagnitude(b, d, decimals, carried, thousands, fs);
}

// Money: the amount with thousand separators placed with the currency string as CurrencyFormat
// and NegCurrFormat say ("$" stands for the currency string, "1" for the amount).
template <class O>
void PutMoney(O& b, const TDecimal& value, int decimals, int carried, const TFormatSettings& fs) {
  static constexpr const char* kPositive[4] = {"$1", "1$", "$ 1", "1 $"};
  static constexpr const char* kNegative[16] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)",   "-1$",   "1-$",   "1$-",
                                                "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
  TDecimal d = RoundedFixed(value, decimals, carried);
  const bool neg = d.Negative && !d.IsZero();
  const char* layout = neg ? kNegative[std::min<int>(fs.NegCurrFormat, 15)] : kPositive[std::min<int>(fs.CurrencyFormat, 3)];
  for (const char* p = layout; *p; ++p) {
    if (*p == '$')
      b.Put(fs.CurrencyString);
    else if (*p == '1')
      PutFixedMagnitude(b, d, decimals, carried, true, fs);
    else
      b.Put(static_cast<char16_t>(*p));
  }
}

// ---------------------------------------------------------------------------------------------
// Arguments

bool IsIntegerKind(const VarRec& a) { return a.GetKind() == VarRec::vtInteger || a.GetKind() == VarRec::vtInt64; }

int64_t IntegerOf(const VarRec& a) { return a.GetKind() == VarRec::vtInteger ? a.AsInteger() : a.AsInt64(); }

// The argument as unsigned: a 32-bit integer wraps at 32 bits, a 64-bit one at 64.
uint64_t UnsignedOf(const VarRec& a) {
  return a.GetKind() == VarRec::vtInteger ? static_cast<uint32_t>(a.AsInteger()) : static_cast<uint64_t>(a.AsInt64());
}

bool IsPointerKind(const VarRec& a) {
  switch (a.GetKind()) {
    case VarRec::vtPointer:
    case VarRec::vtObject:
    case VarRec::vtClass:
    case VarRec::vtPChar:
    case VarRec::vtPWideChar:
    case VarRec::vtInterface: return true;
    default: return false;
  }
}

constexpr int kMaxFieldNumber = 1 << 24;  // widths and precisions beyond this are malformed

template <class Sink>
void FormatTo(Sink& out, StringView fmt, TVarRecList args, const TFormatSettings& fs) {
  const VarRec* argv = args.begin();
  const size_t argc = args.size();
  size_t next = 0;
  size_t i = 0;
  const size_t n = fmt.size();

  // A decimal number or `*` (the next argument, an integer); false when neither is there.
  auto readNumber = [&](int& value) -> bool {
    if (i < n && fmt[i] == u'*') {
      ++i;
      if (next >= argc) ArgumentMissing(fmt);
      if (!IsIntegerKind(argv[next])) InvalidFormat(fmt);
      int64_t v = IntegerOf(argv[next++]);
      if (v > kMaxFieldNumber || v < -kMaxFieldNumber) InvalidFormat(fmt);
      value = static_cast<int>(v);
      return true;
    }
    if (i >= n || fmt[i] < u'0' || fmt[i] > u'9') return false;
    value = 0;
    while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
      value = value * 10 + (fmt[i++] - u'0');
      if (value > kMaxFieldNumber) InvalidFormat(fmt);
    }
    return true;
  };

  size_t literal = 0;  // start of the pending literal text
  while (i < n) {
    if (fmt[i] != u'%') {
      ++i;
      continue;
    }
    out.Append(fmt.data() + literal, i - literal);
    ++i;
    if (i < n && fmt[i] == u'%') {
      out.Fill(u'%', 1);
      literal = ++i;
      continue;
    }
    // [index:][-][width]: a number read first is the index when a ':' follows, else the width.
    int number = 0;
    bool haveWidth = false;
    int width = 0;
    bool left = false;
    if (readNumber(number)) {
      if (i < n && fmt[i] == u':') {
        ++i;
        if (number < 0) InvalidFormat(fmt);
        next = static_cast<size_t>(number);
      } else {
        haveWidth = true;
        width = number;
      }
    }
    if (!haveWidth) {
      if (i < n && fmt[i] == u'-') {
        left = true;
        ++i;
      }
      readNumber(width);
    }
    if (width < 0) {
      left = true;
      width = -width;
    }
    int prec = -1;
    if (i < n && fmt[i] == u'.') {
      ++i;
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= n) InvalidFormat(fmt);
    char16_t type = fmt[i++];
    if (type >= u'A' && type <= u'Z') type = static_cast<char16_t>(type + 32);
    literal = i;
    if (next >= argc) ArgumentMissing(fmt);
    const VarRec& a = argv[next++];
    const auto w = static_cast<size_t>(width);

    switch (type) {
      case u'd':
      case u'i':
      case u'u':
      case u'x': {
        if (!IsIntegerKind(a)) InvalidFormat(fmt);
        bool neg = false;
        uint64_t mag;
        if (type == u'u' || type == u'x') {
          mag = UnsignedOf(a);
        } else {
          int64_t v = IntegerOf(a);
          neg = v < 0;
          mag = neg ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
        }
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, mag, type == u'x' ? 16 : 10);
        char16_t text[24];
        size_t len = static_cast<size_t>(r.ptr - digits);
        for (size_t k = 0; k < len; ++k) text[k] = static_cast<char16_t>(digits[k] >= 'a' ? digits[k] - 32 : digits[k]);
        size_t zeros = prec > 0 && static_cast<size_t>(prec) > len ? static_cast<size_t>(prec) - len : 0;
        PutPadded(out, w, left, [&](auto& s) {
          if (neg) s.Fill(u'-', 1);
          s.Fill(u'0', zeros);
          s.Append(text, len);
        });
        break;
      }
      case u'e':
      case u'f':
      case u'g':
      case u'n':
      case u'm': {
        const bool significant = type == u'e' || type == u'g';
        const int digits = std::clamp(prec < 0 ? (significant ? 15 : type == u'm' ? fs.CurrencyDecimals : 2) : prec,
                                      significant ? 1 : 0, kMaxFloatDigits);
        TDecimal d;
        int carried = kMaxFloatDigits;
        if (a.GetKind() == VarRec::vtExtended) {
          long double v = a.AsExtended();
          if (!std::isfinite(v)) {
            StringView text = std::isnan(v) ? u"NAN" : v < 0 ? u"-INF" : u"INF";
            PutPadded(out, w, left, [&](auto& s) { s.Append(text.data(), text.size()); });
            break;
          }
          // Rounded here already (the layouts below round again, to no effect): a double's
          // digits rounded to 15 or fewer come cheaply.
          d = significant ? FloatToDecimal(v, digits) : FloatToDecimalFixed(v, digits, carried);
        } else if (a.GetKind() == VarRec::vtCurrency) {
          d = CurrToDecimal(a.AsCurrency());
          carried = kCurrencyDigits;
        } else {
          InvalidFormat(fmt);
        }
        PutPadded(out, w, left, [&](auto& s) {
          TNumOut<std::remove_reference_t<decltype(s)>> o(s);
          switch (type) {
            case u'e': PutScientific(o, d, digits, fs); break;
            case u'g': PutGeneral(o, d, digits, fs); break;
            case u'm': PutMoney(o, d, digits, carried, fs); break;
            default: PutFixed(o, d, digits, carried, type == u'n', fs); break;
          }
        });
        break;
      }
      case u'p': {
        if (!IsPointerKind(a)) InvalidFormat(fmt);
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        size_t len = static_cast<size_t>(r.ptr - digits);
        char16_t text[16];
        for (size_t k = 0; k < len; ++k) text[k] = static_cast<char16_t>(digits[k] >= 'a' ? digits[k] - 32 : digits[k]);
        PutPadded(out, w, left, [&](auto& s) {
          s.Fill(u'0', 16 - len);
          s.Append(text, len);
        });
        break;
      }
      case u's': {
        const size_t maxUnits = prec < 0 ? SIZE_MAX : static_cast<size_t>(prec);
        auto putUtf16 = [&](StringView t) {
          if (t.size() > maxUnits) {
            t = t.substr(0, maxUnits);
            if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF) t.remove_suffix(1);
          }
          PutPadded(out, w, left, [&](auto& s) { s.Append(t.data(), t.size()); });
        };
        auto putUtf8 = [&](std::string_view t) {
          PutPadded(out, w, left, [&](auto& s) { s.AppendUtf8(t, maxUnits); });
        };
        switch (a.GetKind()) {
          case VarRec::vtUnicodeString: putUtf16(a.AsUnicodeString()); break;
          case VarRec::vtPWideChar: putUtf16(a.AsPWideChar() ? StringView(a.AsPWideChar()) : StringView()); break;
          case VarRec::vtWideChar: {
            char16_t c = a.AsWideChar();
            putUtf16(StringView(&c, 1));
            break;
          }
          case VarRec::vtAnsiString: putUtf8(a.AsAnsiString()); break;
          case VarRec::vtPChar: putUtf8(a.AsPChar() ? std::string_view(a.AsPChar()) : std::string_view()); break;
          case VarRec::vtChar: {
            char c = a.AsChar();
            putUtf8(std::string_view(&c, 1));
            break;
          }
          case VarRec::vtVariant: {
            const String t = VarToStr(a.AsVariant(), fs);  // Null writes nothing
            putUtf16(t);
            break;
          }
          default: InvalidFormat(fmt);
        }
        break;
      }
      default: InvalidFormat(fmt);
    }
  }
  out.Append(fmt.data() + literal, n - literal);
}

}  // namespace

String Format(StringView fmt, TVarRecList args, const TFormatSettings& settings) {
  String r;
  r.reserve(fmt.size() + 16 * args.size());
  TStringSink sink{r, fmt};
  FormatTo(sink, fmt, args, settings);
  return r;
}

String Format(StringView fmt, TVarRecList args) { return Format(fmt, args, FormatSettings()); }

size_t FormatBuf(char16_t* buffer, size_t bufLen, StringView fmt, TVarRecList args, const TFormatSettings& settings) {
  TBufferSink sink{buffer, bufLen};
  FormatTo(sink, fmt, args, settings);
  return sink.Len;
}

size_t FormatBuf(char16_t* buffer, size_t bufLen, StringView fmt, TVarRecList args) {
  return FormatBuf(buffer, bufLen, fmt, args, FormatSettings());
}

}  // namespace Quonix
