#include "OpStrings.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "RtlExcept.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"

namespace Quonix {

bool IsIdentChar(char AChar) {
  return (AChar >= '0' && AChar <= '9') || (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z') ||
         AChar == '_';
}

char FoldCase(char AChar) { return AChar >= 'a' && AChar <= 'z' ? static_cast<char>(AChar - 'a' + 'A') : AChar; }

[[noreturn]] void RaiseScanAssertion(TScanPlace APlace) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(APlace));
  throw EAssertionFailed(u"Assertion failed at $" + Utf8ToString(digits));
}

namespace {

// The wildcard match, solved over text positions rather than by backtracking: the pattern is cut
// at its "*" into segments, and for each segment, from the last one back, the end of the match
// starting at every text position is worked out once. A "*" takes the first position at which the
// rest matches, which the "first match from here on" table answers in one step; so a pattern of
// n characters over a text of m costs n·m, where trying every run of every "*" in turn was
// exponential in the number of "*".
class TWildcard {
 public:
  explicit TWildcard(std::string_view APattern) {
    FSegments.emplace_back();
    for (size_t i = 0; i < APattern.size(); ++i) {
      const char c = APattern[i];
      if (c == '*') {
        FSegments.emplace_back();
        FLastIsStar = i + 1 == APattern.size();
      } else if (c == '?') {
        FSegments.back().push_back({TAtom::Any, 0});
      } else if (c == '\\') {
        if (++i == APattern.size())
          FSegments.back().push_back({TAtom::Fail, 0});
        else
          FSegments.back().push_back({TAtom::Char, FoldCase(APattern[i])});
      } else {
        FSegments.back().push_back({TAtom::Char, FoldCase(c)});
      }
    }
  }

  // For every text position from AFrom (0-based) on: where the match starting there ends, or -1.
  std::vector<int> Ends(std::string_view AText, int AFrom) const {
    const int n = static_cast<int>(AText.size());
    const int count = n - AFrom + 1;
    std::vector<int> ends(count), firstFrom(count + 1, -1);
    for (size_t k = FSegments.size(); k-- > 0;) {
      const bool last = k + 1 == FSegments.size();
      for (int i = AFrom; i <= n; ++i) {
        int end = Walk(FSegments[k], AText, i);
        if (end >= 0 && !last) {
          const int rest = firstFrom[end - AFrom];
          // Nothing fits after the "*": only a closing "*" takes all the rest of the text.
          end = rest >= 0 ? rest : (FLastIsStar && k + 2 == FSegments.size() ? n : -1);
        }
        ends[i - AFrom] = end > i ? end : -1;
      }
      // The first match at or after each position, for the "*" in front of this segment.
      firstFrom[count] = -1;
      for (int i = count; i-- > 0;) firstFrom[i] = ends[i] >= 0 ? ends[i] : firstFrom[i + 1];
    }
    return ends;
  }

 private:
  struct TAtom {
    enum TKind { Char, Any, Fail } Kind;
    char Folded;
  };
  using TSegment = std::vector<TAtom>;

  static int Walk(const TSegment& ASegment, std::string_view AText, int APos) {
    for (const TAtom& atom : ASegment) {
      if (atom.Kind == TAtom::Fail || APos >= static_cast<int>(AText.size())) return -1;
      if (atom.Kind == TAtom::Char && FoldCase(AText[APos]) != atom.Folded) return -1;
      ++APos;
    }
    return APos;
  }

  std::vector<TSegment> FSegments;
  bool FLastIsStar = false;
};

}  // namespace

bool WildcardMatch(std::string_view AText, int APosition, std::string_view APattern, int& ALength) {
  ALength = 0;
  if (APosition < 1 || APosition > static_cast<int>(AText.size()) || APattern.empty()) return false;
  const int end = TWildcard(APattern).Ends(AText, APosition - 1)[0];
  if (end < 0) return false;
  ALength = end - (APosition - 1);
  return true;
}

int FindPattern(std::string_view AText, std::string_view APattern, int AStart, bool AWholeWord, int& ALength) {
  ALength = 0;
  if (AStart < 1) RaiseScanAssertion(TScanPlace::spSearchStart);
  const int n = static_cast<int>(AText.size());
  if (APattern.empty() || AStart > n) return 0;
  const std::vector<int> ends = TWildcard(APattern).Ends(AText, AStart - 1);
  for (int i = AStart - 1; i < n; ++i) {
    const int end = ends[i - (AStart - 1)];
    if (end < 0) continue;
    if (AWholeWord && ((i > 0 && IsIdentChar(AText[i - 1])) || (end < n && IsIdentChar(AText[end])))) continue;
    ALength = end - i;
    return i + 1;
  }
  return 0;
}

int PosFrom(std::string_view ASub, std::string_view AText, int AFrom) {
  if (AFrom < 1) AFrom = 1;
  if (ASub.empty() || AFrom > static_cast<int>(AText.size())) return 0;
  const size_t at = AText.find(ASub, AFrom - 1);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int PosFromNoCase(std::string_view ASub, std::string_view AText, int AFrom) {
  if (AFrom < 1) AFrom = 1;
  if (ASub.empty()) return 0;
  for (size_t i = AFrom - 1; i + ASub.size() <= AText.size(); ++i) {
    size_t k = 0;
    while (k < ASub.size() && FoldCase(AText[i + k]) == FoldCase(ASub[k])) ++k;
    if (k == ASub.size()) return static_cast<int>(i) + 1;
  }
  return 0;
}

namespace {

void RaisingHandler(TScanPlace APlace) { RaiseScanAssertion(APlace); }

std::atomic<TScanErrorHandler> GReservedHandler{&RaisingHandler};
std::atomic<TScanErrorHandler> GMismatchHandler{&RaisingHandler};

TDateTime SystemToday() { return Date(); }

std::atomic<TScanTodaySource> GTodaySource{&SystemToday};

constexpr size_t C_MaxRest = 9999;
constexpr std::string_view C_DatePicture = "dd.mm.yyyy";
constexpr std::string_view C_TimePicture = "hh:nn:ss";

// The letters of date-time pictures and values beyond a-z: À, Ä, È, É, Ö, Ü and ç of the Western
// code page, as bytes.
bool IsWordLetter(char AChar) {
  const auto c = static_cast<unsigned char>(AChar);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 192 || c == 196 || c == 200 || c == 201 ||
         c == 214 || c == 220 || c == 231;
}

bool IsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }

String Widen(std::string_view AText) {
  String result;
  result.reserve(AText.size());
  for (char c : AText) result += static_cast<char16_t>(static_cast<unsigned char>(c));
  return result;
}

struct TConversion {
  char Letter = 0;  // 0: none read (a "%" ending the mask)
  std::string Picture;
  int Number = 0;
};

// "%s" with a picture: "#" and "_" copy a character, "@" the rest; any other picture character
// (or one after "\") passes over the same character of the value where it stands.
std::string PictureText(std::string_view AValue, std::string_view APicture) {
  std::string result;
  size_t v = 0;
  for (size_t p = 0; p < APicture.size(); ++p) {
    char c = APicture[p];
    if (c == '#' || c == '_') {
      if (v < AValue.size()) result += AValue[v++];
    } else if (c == '@') {
      result.append(AValue.substr(v));
      v = AValue.size();
    } else {
      if (c == '\\') {
        if (++p == APicture.size()) break;
        c = APicture[p];
      }
      if (v < AValue.size() && AValue[v] == c) ++v;
    }
  }
  return result;
}

// "%n": digits before the first "," or "." make the whole part, later ones the fraction; "(",
// ")" or "-" anywhere make it negative. Currency when it fits 14 + 4 digits, else a double.
Variant NumberValue(std::string_view AValue) {
  std::string whole, fraction;
  bool separated = false, negative = false;
  for (char c : AValue) {
    if (IsDigit(c))
      (separated ? fraction : whole) += c;
    else if (c == ',' || c == '.')
      separated = true;
    else if (c == '(' || c == ')' || c == '-')
      negative = true;
  }
  if (whole.empty() && fraction.empty())
    throw EConvertError(u"'" + Widen(AValue) + u"' is not a valid floating point value");
  const TFormatSettings& fs = FormatSettings();
  String text = Widen((negative ? "-" : "") + (whole.empty() ? std::string("0") : whole));
  if (!fraction.empty()) text += fs.DecimalSeparator + Widen(fraction);
  if (whole.size() > 14 || fraction.size() > 4) return Variant(static_cast<double>(StrToFloat(text, fs)));
  return Variant(StrToCurr(text, fs));
}

enum class TDatePart { dpYear, dpMonth, dpDay, dpHour, dpMinute, dpSecond, dpUnused };

// "%d" and "%t": the picture names up to nine parts in order; the value's runs of digits and
// letters fill them, runs equal to one of the picture's words passed over.
TDateTime DateTimeValue(std::string_view AValue, std::string_view APicture) {
  std::vector<TDatePart> parts;
  std::vector<std::string> words;
  auto run = [&](size_t& i, char c) {
    while (i + 1 < APicture.size() && APicture[i + 1] == c) ++i;
  };
  auto next = [&](size_t i, char c) { return i + 1 < APicture.size() && APicture[i + 1] == c; };
  for (size_t i = 0; i < APicture.size(); ++i) {
    const char c = APicture[i];
    std::optional<TDatePart> part;
    switch (c) {
      case 'y': run(i, 'y'); part = TDatePart::dpYear; break;
      case 'm':
        run(i, 'm');
        if (next(i, 'o')) {
          ++i;
          if (next(i, 'n')) ++i;
        }
        part = TDatePart::dpMonth;
        break;
      case 'd':
        if (next(i, 'a')) {
          ++i;
          if (next(i, 'y')) ++i;
          part = TDatePart::dpUnused;
        } else {
          run(i, 'd');
          part = TDatePart::dpDay;
        }
        break;
      case 'h': run(i, 'h'); part = TDatePart::dpHour; break;
      case 'n': run(i, 'n'); part = TDatePart::dpMinute; break;
      case 's': run(i, 's'); part = TDatePart::dpSecond; break;
      case 'a':
        if (next(i, 'm')) ++i;
        part = TDatePart::dpUnused;
        break;
      case '\\': ++i; break;
      default:
        if (IsWordLetter(c)) {
          size_t end = i;
          while (end < APicture.size() && IsWordLetter(APicture[end])) ++end;
          words.emplace_back(APicture.substr(i, end - i));
          i = end - 1;
        }
    }
    if (part && parts.size() < 9) parts.push_back(*part);
  }

  std::optional<int> values[6];
  size_t taken = 0;
  for (size_t i = 0; i < AValue.size();) {
    if (!IsDigit(AValue[i]) && !IsWordLetter(AValue[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < AValue.size() && (IsDigit(AValue[end]) || IsWordLetter(AValue[end]))) ++end;
    const std::string_view token = AValue.substr(i, end - i);
    i = end;
    bool word = false;
    for (const std::string& w : words) word = word || w == token;
    if (word) continue;
    const int number = StrToInt(Widen(token));
    if (taken < parts.size() && parts[taken] != TDatePart::dpUnused) values[static_cast<int>(parts[taken])] = number;
    ++taken;
  }

  auto given = [&](TDatePart APart) { return values[static_cast<int>(APart)].has_value(); };
  auto value = [&](TDatePart APart, int ADefault) { return values[static_cast<int>(APart)].value_or(ADefault); };
  const TDateTime time = EncodeTime(value(TDatePart::dpHour, 0), value(TDatePart::dpMinute, 0),
                                    value(TDatePart::dpSecond, 0), 0);
  if (!given(TDatePart::dpYear) && !given(TDatePart::dpMonth) && !given(TDatePart::dpDay)) return time;
  int year, month, day;
  DecodeDate(GTodaySource.load()(), year, month, day);
  int y = value(TDatePart::dpYear, year);
  if (given(TDatePart::dpYear) && y < 100) y += year / 100 * 100;
  return TDateTime(EncodeDate(y, value(TDatePart::dpMonth, month), value(TDatePart::dpDay, day)).Value + time.Value);
}

Variant ConvertValue(const TConversion& AConv, std::string_view AValue) {
  switch (AConv.Letter) {
    case 's': return AConv.Picture.empty() ? Variant(AnsiString(AValue)) : Variant(PictureText(AValue, AConv.Picture));
    case 'n': return NumberValue(AValue);
    case 'd': return Variant(DateTimeValue(AValue, AConv.Picture.empty() ? C_DatePicture : AConv.Picture));
    case 't': return Variant(DateTimeValue(AValue, AConv.Picture.empty() ? C_TimePicture : AConv.Picture));
    default: return Variant();  // "b", "e" and a missing letter read nothing
  }
}

// Reads a mask from its start: literal runs and conversions in turn.
class TMaskReader {
 public:
  explicit TMaskReader(std::string_view AMask) : FMask(AMask) {}
  bool AtEnd() const { return FPos >= FMask.size(); }

  std::string Literal() {
    std::string result;
    while (FPos < FMask.size() && FMask[FPos] != '%') {
      char c = FMask[FPos++];
      if (c == '\\' && FPos < FMask.size())
        c = FMask[FPos++];
      else if (c == '@' || c == '^')
        GReservedHandler.load()(TScanPlace::spReservedChar);
      result += c;
    }
    return result;
  }

  // At a "%": its letter and picture.
  TConversion Conversion() {
    TConversion result;
    ++FPos;
    if (FPos >= FMask.size()) {
      GMismatchHandler.load()(TScanPlace::spUnknownConversion);
      return result;
    }
    const char letter = FMask[FPos++];
    if (letter == 's' || letter == 'n' || letter == 'd' || letter == 't' || letter == 'b' || letter == 'e')
      result.Letter = letter;
    else
      GMismatchHandler.load()(TScanPlace::spUnknownConversion);
    if (FPos < FMask.size() && FMask[FPos] == ':') {
      ++FPos;
      while (FPos < FMask.size() && FMask[FPos] != ';') {
        if (FMask[FPos] == '\\' && ++FPos == FMask.size()) break;
        result.Picture += FMask[FPos++];
      }
      if (FPos < FMask.size()) ++FPos;
    }
    return result;
  }

 private:
  std::string_view FMask;
  size_t FPos = 0;
};

}  // namespace

void ScanString(std::string_view ALine, std::string_view AMask, TScanCaptures& ACaptures, int AHighBound) {
  if (AHighBound >= 0 && static_cast<int>(ACaptures.size()) < AHighBound + 1) ACaptures.resize(AHighBound + 1);
  TMaskReader mask(AMask);
  size_t pos = 0;  // in the line, 0-based
  int number = 0;
  std::optional<TConversion> pending;
  for (;;) {
    const std::string literal = mask.Literal();
    if (pending) {
      std::optional<std::string_view> value;
      const int found = PosFrom(literal, ALine, static_cast<int>(pos) + 1);
      if (!literal.empty() && found > 0) {
        value = ALine.substr(pos, found - 1 - pos);
        pos = found - 1 + literal.size();
      } else if (literal.empty() || mask.AtEnd()) {
        value = ALine.substr(std::min(pos, ALine.size()), C_MaxRest);
        pos = ALine.size();
      }
      if (value) {
        Variant converted = ConvertValue(*pending, *value);
        if (pending->Number <= AHighBound && pending->Letter) ACaptures[pending->Number] = std::move(converted);
        pending.reset();
      }
      ++number;
    } else if (!literal.empty()) {
      const int found = PosFromNoCase(literal, ALine, static_cast<int>(pos) + 1);
      if (found > 0)
        pos = found - 1 + literal.size();
      else
        GMismatchHandler.load()(TScanPlace::spLiteralNotFound);
    }
    if (mask.AtEnd()) break;
    TConversion conversion = mask.Conversion();
    if (!pending) {
      conversion.Number = number;
      pending = std::move(conversion);
    }
  }
}

TScanErrorHandler SetScanReservedHandler(TScanErrorHandler AHandler) {
  return GReservedHandler.exchange(AHandler ? AHandler : &RaisingHandler);
}

TScanErrorHandler SetScanMismatchHandler(TScanErrorHandler AHandler) {
  return GMismatchHandler.exchange(AHandler ? AHandler : &RaisingHandler);
}

TScanTodaySource SetScanTodaySource(TScanTodaySource ASource) {
  return GTodaySource.exchange(ASource ? ASource : &SystemToday);
}

}  // namespace Quonix
