#include "RtlFormat.h"

#include <charconv>
#include <cmath>

#include "RtlExcept.h"
#include "RtlObject.h"
#include "RtlString.h"

namespace Quonix {

namespace {

[[noreturn]] void FormatError(StringView fmt) {
  throw EConvertError(u"Format '" + String(fmt) + u"' invalid or incompatible with argument");
}

bool IsIntegerKind(const VarRec& a) { return a.GetKind() == VarRec::vtInteger || a.GetKind() == VarRec::vtInt64; }

int64_t IntegerOf(const VarRec& a) { return a.GetKind() == VarRec::vtInteger ? a.AsInteger() : a.AsInt64(); }

String TextOf(const VarRec& a, StringView fmt) {
  switch (a.GetKind()) {
    case VarRec::vtUnicodeString: return a.AsUnicodeString();
    case VarRec::vtAnsiString: return Utf8ToString(a.AsAnsiString());
    case VarRec::vtPWideChar: return a.AsPWideChar() ? String(a.AsPWideChar()) : String();
    case VarRec::vtPChar: return a.AsPChar() ? Utf8ToString(a.AsPChar()) : String();
    case VarRec::vtChar: return String(1, static_cast<char16_t>(static_cast<uint8_t>(a.AsChar())));
    case VarRec::vtWideChar: return String(1, a.AsWideChar());
    default: FormatError(fmt);
  }
}

// Fixed or scientific text of a floating-point value with '.' as decimal separator.
String FloatText(long double v, char type, int prec) {
  if (std::isnan(v)) return u"NAN";
  if (std::isinf(v)) return v < 0 ? u"-INF" : u"INF";
  char buf[512];
  std::to_chars_result r;
  switch (type) {
    case 'e': {
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, prec - 1 < 0 ? 0 : prec - 1);
      // The class library writes the exponent with a sign and at least three digits: 1.5E+003.
      std::string s(buf, r.ptr);
      auto epos = s.find('e');
      std::string mant = s.substr(0, epos);
      std::string ex = s.substr(epos + 1);
      char sign = '+';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
        sign = ex[0];
        ex = ex.substr(1);
      }
      while (ex.size() < 3) ex.insert(ex.begin(), '0');
      return Utf8ToString(mant + "E" + sign + ex);
    }
    case 'g': {
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec);
      std::string s(buf, r.ptr);
      auto epos = s.find('e');
      if (epos == std::string::npos) return Utf8ToString(s);
      std::string mant = s.substr(0, epos);
      std::string ex = s.substr(epos + 1);
      char sign = '+';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
        sign = ex[0];
        ex = ex.substr(1);
      }
      while (ex.size() > 1 && ex[0] == '0') ex.erase(ex.begin());
      return Utf8ToString(mant + "E" + sign + ex);
    }
    default:
      r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
      return Utf8ToString(std::string(buf, r.ptr));
  }
}

String WithThousands(const String& fixed) {
  size_t start = (!fixed.empty() && fixed[0] == u'-') ? 1 : 0;
  size_t dot = fixed.find(u'.');
  size_t intEnd = dot == String::npos ? fixed.size() : dot;
  String r = fixed.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    r += fixed[i];
    size_t left = intEnd - i - 1;
    if (left > 0 && left % 3 == 0) r += u',';
  }
  return r + fixed.substr(intEnd);
}

}  // namespace

String Format(StringView fmt, TVarRecList args) {
  String out;
  const VarRec* argv = args.begin();
  const int argc = static_cast<int>(args.size());
  int next = 0;
  size_t i = 0;
  const size_t n = fmt.size();
  auto readNumber = [&](int& value) -> bool {
    if (i < n && fmt[i] == u'*') {
      ++i;
      if (next >= argc || !IsIntegerKind(argv[next])) FormatError(fmt);
      value = static_cast<int>(IntegerOf(argv[next++]));
      return true;
    }
    bool any = false;
    value = 0;
    while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
      value = value * 10 + (fmt[i] - u'0');
      ++i;
      any = true;
    }
    return any;
  };

  while (i < n) {
    char16_t c = fmt[i++];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i < n && fmt[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // [index:]
    size_t save = i;
    int number = 0;
    if (readNumber(number) && i < n && fmt[i] == u':') {
      next = number;
      ++i;
    } else if (i < n && fmt[i] == u':') {
      next = 0;  // "%:" restarts at the first argument
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < n && fmt[i] == u'-') {
      left = true;
      ++i;
    }
    int width = 0;
    readNumber(width);
    if (width < 0) {
      left = true;
      width = -width;
    }
    int prec = -1;
    if (i < n && fmt[i] == u'.') {
      ++i;
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= n) FormatError(fmt);
    char type = static_cast<char>(fmt[i++] | 0x20);  // either case
    if (next >= argc) FormatError(fmt);
    const VarRec& a = argv[next++];
    String text;
    switch (type) {
      case 'd':
      case 'i':
      case 'u': {
        if (!IsIntegerKind(a)) FormatError(fmt);
        int64_t v = IntegerOf(a);
        bool neg = false;
        uint64_t mag;
        if (type == 'u') {
          mag = a.GetKind() == VarRec::vtInteger ? static_cast<uint32_t>(a.AsInteger()) : static_cast<uint64_t>(v);
        } else {
          neg = v < 0;
          mag = neg ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
        }
        text = UIntToStr(mag);
        while (prec > 0 && static_cast<int>(text.size()) < prec) text.insert(text.begin(), u'0');
        if (neg) text.insert(text.begin(), u'-');
        break;
      }
      case 'x': {
        if (!IsIntegerKind(a)) FormatError(fmt);
        uint64_t v = a.GetKind() == VarRec::vtInteger ? static_cast<uint32_t>(a.AsInteger())
                                                      : static_cast<uint64_t>(a.AsInt64());
        text = IntToHex(v, prec > 0 ? prec : 0);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        long double v;
        if (a.GetKind() == VarRec::vtExtended)
          v = a.AsExtended();
        else if (a.GetKind() == VarRec::vtCurrency)
          v = static_cast<long double>(a.AsCurrency().Value) / Currency::Scale;
        else
          FormatError(fmt);
        if (type == 'e')
          text = FloatText(v, 'e', prec < 0 ? 15 : prec);
        else if (type == 'g')
          text = FloatText(v, 'g', prec < 0 ? 15 : (prec == 0 ? 1 : prec));
        else if (type == 'f')
          text = FloatText(v, 'f', prec < 0 ? 2 : prec);
        else
          text = WithThousands(FloatText(v, 'f', prec < 0 ? 2 : prec));
        break;
      }
      case 'p': {
        if (a.GetKind() != VarRec::vtPointer && a.GetKind() != VarRec::vtObject && a.GetKind() != VarRec::vtPChar &&
            a.GetKind() != VarRec::vtPWideChar && a.GetKind() != VarRec::vtClass && a.GetKind() != VarRec::vtInterface)
          FormatError(fmt);
        text = IntToHex(reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        break;
      }
      case 's': {
        text = TextOf(a, fmt);
        if (prec >= 0 && static_cast<int>(text.size()) > prec) text.resize(static_cast<size_t>(prec));
        break;
      }
      default:
        FormatError(fmt);
    }
    if (static_cast<int>(text.size()) < width) {
      String pad(static_cast<size_t>(width) - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace Quonix
