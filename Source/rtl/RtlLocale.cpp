/*
 * Builds format settings in layers and keeps them per process and per thread. Create starts from
 * the invariant values, overlays separators, currency and short patterns from the C library, then
 * takes the names and the long date pattern from ICU; what a source lacks stays as the layer below
 * left it. Patterns from both sources are translated to our own letters on the way. The process
 * default is one unguarded object, so LocaleInitialize and LocaleFinalize must not run while
 * another thread may read it.
 */
#include "RtlLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "RtlString.h"

namespace Quonix {

namespace {

const char16_t* const KShortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                          u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t* const KLongMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const KShortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const KLongDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                      u"Thursday", u"Friday", u"Saturday"};

// Fills in the name tables alone; separators and patterns are the member defaults of
// TFormatSettings.
TFormatSettings MakeInvariant() {
  TFormatSettings s;
  for (int i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = KShortMonths[i];
    s.LongMonthNames[i] = KLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = KShortDays[i];
    s.LongDayNames[i] = KLongDays[i];
  }
  return s;
}

String IcuText(const icu::UnicodeString& u) { return String(u.getBuffer(), u.getBuffer() + u.length()); }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Appends literal text to one of our patterns, quoting what the pattern language would read.
void AppendLiteral(String& out, StringView text) {
  // Letters would be read as fields, and '/' or ':' as the locale's separator, so one such
  // character puts the whole text in double quotes. The text " de " gets quotes, while ", " stays
  // bare.
  bool quote = false;
  for (char16_t c : text)
    if (IsAsciiLetter(c) || c == u'/' || c == u':') quote = true;
  if (!quote) {
    out += text;
    return;
  }
  out += u'"';
  out += text;
  out += u'"';
}

// An ICU date pattern ("EEEE, MMMM d, y") in our pattern letters ("dddd, mmmm d, yyyy").
String TranslateIcuDatePattern(const String& p) {
  // Literal text gathers in lit until the next field is written, so blanks and quoted words
  // between two fields form one literal: "d 'de' MMMM" gives d" de "mmmm.
  String out;
  String lit;
  size_t i = 0;
  auto flush = [&] {
    if (!lit.empty()) AppendLiteral(out, lit);
    lit.clear();
  };
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\'') {
      size_t j = i + 1;
      // Two quotes in a row stand for one apostrophe, not for an empty quoted text.
      if (j < p.size() && p[j] == u'\'') {
        lit += u'\'';
        i = j + 1;
        continue;
      }
      while (j < p.size() && p[j] != u'\'') lit += p[j++];
      i = j + 1;
      continue;
    }
    if (!IsAsciiLetter(c)) {
      lit += c;
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    i += n;
    String tok;
    switch (c) {
      case u'y': case u'Y': case u'u': tok = n == 2 ? u"yy" : u"yyyy"; break;
      case u'M': case u'L': tok = n == 1 ? u"m" : n == 2 ? u"mm" : n == 3 ? u"mmm" : u"mmmm"; break;
      case u'd': tok = n == 1 ? u"d" : u"dd"; break;
      case u'E': case u'c': case u'e': tok = n <= 3 ? u"ddd" : u"dddd"; break;
      default: break;  // eras, quarters and the like are left out
    }
    // A field without a letter of ours leaves lit unflushed, so the text on both sides of it joins
    // into one literal.
    if (tok.empty()) continue;
    flush();
    out += tok;
  }
  flush();
  // Text left dangling after dropping a field (", " at either end) is trimmed.
  while (!out.empty() && (out.back() == u' ' || out.back() == u',')) out.pop_back();
  while (!out.empty() && (out.front() == u' ' || out.front() == u',')) out.erase(out.begin());
  return out;
}

// A strftime pattern in our pattern letters. The first separator character met is reported
// through `sep` and written as the pattern's separator letter (`sepLetter`: '/' or ':').
String TranslateStrftime(const std::string& fmt, locale_t loc, char16_t sepLetter, WideChar& sep, bool& ampm) {
  String out;
  String lit;
  auto flush = [&] {
    if (!lit.empty()) AppendLiteral(out, lit);
    lit.clear();
  };
  auto token = [&](const char16_t* t) {
    flush();
    out += t;
  };
  String text = Utf8ToString(fmt);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'%' || i + 1 >= text.size()) {
      // Letters, digits, blanks and commas are plain text and do not become the separator.
      // "%d.%m.%Y" reports '.' and gives "dd/mm/yyyy"; a second, different mark stays literal.
      bool isSep = !IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u' ' && c != u',';
      if (isSep && (sep == 0 || sep == c)) {
        sep = c;
        flush();
        out += sepLetter;
      } else {
        lit += c;
      }
      continue;
    }
    char16_t f = text[++i];
    // Flags and modifiers are skipped: "%-d" reads as "%d" and "%Ey" as "%y".
    while ((f == u'E' || f == u'O' || f == u'-' || f == u'_' || f == u'0' || f == u'^' || f == u'#') &&
           i + 1 < text.size())
      f = text[++i];
    switch (f) {
      case u'd': token(u"dd"); break;
      case u'e': token(u"d"); break;
      case u'm': token(u"mm"); break;
      case u'y': token(u"yy"); break;
      case u'Y': case u'G': token(u"yyyy"); break;
      case u'b': case u'h': token(u"mmm"); break;
      case u'B': token(u"mmmm"); break;
      case u'a': token(u"ddd"); break;
      case u'A': token(u"dddd"); break;
      case u'H': case u'k': token(u"hh"); break;
      case u'I': case u'l': token(u"hh"); break;
      case u'M': token(u"nn"); break;
      case u'S': token(u"ss"); break;
      case u'p': case u'P': ampm = true; token(u"ampm"); break;
      // Compound fields expand through a recursive call that shares sep, so the separator found
      // inside "%D" or "%T" is the one the caller receives.
      case u'D': out += TranslateStrftime("%m/%d/%y", loc, sepLetter, sep, ampm); break;
      case u'F': out += TranslateStrftime("%Y-%m-%d", loc, sepLetter, sep, ampm); break;
      case u'T': out += TranslateStrftime("%H:%M:%S", loc, sepLetter, sep, ampm); break;
      case u'R': out += TranslateStrftime("%H:%M", loc, sepLetter, sep, ampm); break;
      case u'r': out += TranslateStrftime(nl_langinfo_l(T_FMT_AMPM, loc), loc, sepLetter, sep, ampm); break;
      case u'n': case u't': lit += u' '; break;
      case u'%': lit += u'%'; break;
      default: break;  // time zones, week numbers: not part of our patterns
    }
  }
  flush();
  return Trim(out);
}

uint8_t PositiveCurrencyFormat(bool precedes, bool space) {
  if (precedes) return space ? 2 : 0;
  return space ? 3 : 1;
}

// The result is a NegCurrFormat code, which CurrencyLayout in RtlNumber.cpp spells out, so the two
// must stay in step. Symbol first, no blank and sign position 1 give code 1, "-$1"; symbol last
// with a blank gives 8, "-1 $".
uint8_t NegativeCurrencyFormat(bool precedes, bool space, int signPosn) {
  // Rows: sign position 0 (parentheses) .. 4 (sign right after the symbol).
  static const uint8_t pre[5] = {0, 1, 3, 1, 2}, preSp[5] = {14, 9, 11, 9, 12};
  static const uint8_t post[5] = {4, 5, 7, 6, 7}, postSp[5] = {15, 8, 10, 13, 10};
  // A locale may leave the sign position open and report a value out of range. Taking it as 1, the
  // sign in front, also keeps the index inside the tables.
  if (signPosn < 0 || signPosn > 4) signPosn = 1;
  if (precedes) return space ? preSp[signPosn] : pre[signPosn];
  return space ? postSp[signPosn] : post[signPosn];
}

WideChar FirstChar(const char* s, WideChar fallback) {
  String t = Utf8ToString(s ? s : "");
  return t.empty() ? fallback : t[0];
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C"/"POSIX"/"" -> "en_US_POSIX" (English names).
std::string IcuLocaleId(const std::string& name) {
  std::string n = name.substr(0, name.find_first_of(".@"));
  if (n.empty() || n == "C" || n == "POSIX") return "en_US_POSIX";
  return n;
}

void ReadIcuNames(TFormatSettings& s, const std::string& localeName) {
  UErrorCode st = U_ZERO_ERROR;
  icu::Locale loc(IcuLocaleId(localeName).c_str());
  icu::DateFormatSymbols sym(loc, st);
  if (U_FAILURE(st)) return;
  int32_t n = 0;
  using DFS = icu::DateFormatSymbols;
  const icu::UnicodeString* m = sym.getMonths(n, DFS::FORMAT, DFS::WIDE);
  // A calendar may have a thirteenth month, so the count is only a lower bound and the first
  // twelve are taken. With fewer, the names already in s stay.
  if (n >= 12)
    for (int i = 0; i < 12; ++i) s.LongMonthNames[i] = IcuText(m[i]);
  m = sym.getMonths(n, DFS::FORMAT, DFS::ABBREVIATED);
  if (n >= 12)
    for (int i = 0; i < 12; ++i) s.ShortMonthNames[i] = IcuText(m[i]);
  // Weekday arrays are indexed from 1 (Sunday).
  const icu::UnicodeString* d = sym.getWeekdays(n, DFS::FORMAT, DFS::WIDE);
  if (n >= 8)
    for (int i = 0; i < 7; ++i) s.LongDayNames[i] = IcuText(d[i + 1]);
  d = sym.getWeekdays(n, DFS::FORMAT, DFS::ABBREVIATED);
  if (n >= 8)
    for (int i = 0; i < 7; ++i) s.ShortDayNames[i] = IcuText(d[i + 1]);

  // ICU hands over ownership of the formatter. The cast gives null both when creation failed and
  // when the formatter has no pattern to read; LongDateFormat then keeps its earlier value.
  std::unique_ptr<icu::DateFormat> df(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, loc));
  if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(df.get())) {
    icu::UnicodeString pat;
    sdf->toPattern(pat);
    String p = TranslateIcuDatePattern(IcuText(pat));
    if (!p.empty()) s.LongDateFormat = p;
  }
}

void ReadCLibrary(TFormatSettings& s, locale_t loc) {
  s.DecimalSeparator = FirstChar(nl_langinfo_l(RADIXCHAR, loc), u'.');
  // The decimal separator is read first because the fallback depends on it: a locale with a
  // decimal ',' and no grouping character gets '.'. The next line does the same when both
  // characters are equal, as one sign cannot serve both purposes.
  s.ThousandSeparator = FirstChar(nl_langinfo_l(THOUSEP, loc), s.DecimalSeparator == u',' ? u'.' : u',');
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = s.DecimalSeparator == u',' ? u'.' : u',';
  s.ListSeparator = s.DecimalSeparator == u',' ? u';' : u',';

  String cur = Utf8ToString(nl_langinfo_l(__CURRENCY_SYMBOL, loc));
  if (!cur.empty()) s.CurrencyString = cur;
  // These items are small numbers held in one byte, not text. The signed char cast gives the same
  // reading where plain char is unsigned: 0xFF becomes -1, which the range tests below treat as
  // unspecified.
  auto ch = [&](nl_item item) { return static_cast<int>(static_cast<signed char>(*nl_langinfo_l(item, loc))); };
  int frac = ch(__FRAC_DIGITS);
  if (frac >= 0 && frac < CHAR_MAX) s.CurrencyDecimals = static_cast<uint8_t>(frac);
  int pPre = ch(__P_CS_PRECEDES), pSep = ch(__P_SEP_BY_SPACE);
  int nPre = ch(__N_CS_PRECEDES), nSep = ch(__N_SEP_BY_SPACE), nPosn = ch(__N_SIGN_POSN);
  if (pPre >= 0 && pPre < CHAR_MAX) s.CurrencyFormat = PositiveCurrencyFormat(pPre != 0, pSep == 1);
  if (nPre >= 0 && nPre < CHAR_MAX) s.NegCurrFormat = NegativeCurrencyFormat(nPre != 0, nSep == 1, nPosn);

  bool ampm = false;
  WideChar dsep = 0;
  String shortDate = TranslateStrftime(nl_langinfo_l(D_FMT, loc), loc, u'/', dsep, ampm);
  if (!shortDate.empty()) {
    // A two-digit year would lose the century on every round trip through text.
    size_t p = shortDate.find(u"yy");
    // find also meets the "yy" inside "yyyy", so the compare tells them apart: "mm/dd/yy" has it
    // at 6 and becomes "mm/dd/yyyy", while "dd/mm/yyyy" is left alone.
    if (p != String::npos && shortDate.compare(p, 4, u"yyyy") != 0) shortDate.insert(p, u"yy");
    s.ShortDateFormat = shortDate;
    if (dsep) s.DateSeparator = dsep;
  }
  WideChar tsep = 0;
  ampm = false;
  std::string tfmt = nl_langinfo_l(T_FMT, loc);
  String longTime = TranslateStrftime(tfmt.empty() ? "%H:%M:%S" : tfmt, loc, u':', tsep, ampm);
  if (!longTime.empty()) {
    s.LongTimeFormat = longTime;
    if (tsep) s.TimeSeparator = tsep;
    // The short form drops the seconds field and the separator before it.
    String shortTime = longTime;
    size_t p = shortTime.find(u"ss");
    if (p != String::npos) {
      size_t start = p;
      while (start > 0 && !IsAsciiLetter(shortTime[start - 1])) --start;
      // For "hh:nn:ss ampm", p is 6, start moves back over ':' to 5, three characters go and
      // "hh:nn ampm" is left.
      shortTime.erase(start, p + 2 - start);
    }
    s.ShortTimeFormat = shortTime;
  }
  String am = Utf8ToString(nl_langinfo_l(AM_STR, loc)), pm = Utf8ToString(nl_langinfo_l(PM_STR, loc));
  if (!am.empty()) s.TimeAMString = am;
  if (!pm.empty()) s.TimePMString = pm;
}

// The static is built on first use, so there is no start-up order to respect. Empty means not yet
// initialized, or finalized.
std::optional<TFormatSettings>& ProcessDefault() {
  static std::optional<TFormatSettings> def;
  return def;
}

std::string EnvironmentLocale() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as unset and the next one is tried.
    if (v && *v) return v;
  }
  return "C";
}

}  // namespace

const TFormatSettings& TFormatSettings::Invariant() {
  static const TFormatSettings inv = MakeInvariant();
  return inv;
}

TFormatSettings TFormatSettings::Create(const std::string& localeName) {
  TFormatSettings s = MakeInvariant();
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (loc) {
    ReadCLibrary(s, loc);
    // ReadCLibrary has copied its texts by now; the pointers from nl_langinfo_l are not valid once
    // loc is freed.
    freelocale(loc);
  }
  // ICU gets the name and not loc, so a locale the C library lacks can still have its own month
  // and day names.
  ReadIcuNames(s, localeName);
  return s;
}

const TFormatSettings& DefaultFormatSettings() {
  auto& def = ProcessDefault();
  // The reference points into the process default, so it must not be kept past LocaleFinalize.
  return def ? *def : TFormatSettings::Invariant();
}

TFormatSettings& FormatSettings() {
  thread_local std::optional<TFormatSettings> mine;
  // The copy is made on a thread's first call. LocaleInitialize has to run before that to have an
  // effect on the thread; later changes of the default do not reach it.
  if (!mine) mine.emplace(DefaultFormatSettings());
  return *mine;
}

void SetThreadFormatSettings(const TFormatSettings& settings) { FormatSettings() = settings; }

void LocaleInitialize() { ProcessDefault() = TFormatSettings::Create(EnvironmentLocale()); }

void LocaleFinalize() { ProcessDefault().reset(); }

}  // namespace Quonix
