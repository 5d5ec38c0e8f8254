// The locale-aware part of RtlString: case mapping and collation through ICU.
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

namespace {

using TCaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

// The root locale maps an ASCII text within ASCII, letter by letter: without ICU. Only a text of
// other characters goes through it (some of those map into ASCII, such as the dotless i).
String MapCase(StringView s, TCaseMap map, char16_t (*AAscii)(char16_t)) {
  if (s.empty()) return String();
  if (IsAsciiText(s)) {
    String r(s);
    for (auto& c : r) c = AAscii(c);
    return r;
  }
  const auto* src = reinterpret_cast<const UChar*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  // The first try assumes that the result is as long as the source. If it is longer, ICU reports
  // an overflow and the length it needs, and the second call gets a buffer of that size: a lone ß
  // has n = 1, its upper case SS gives len = 2.
  String r(s.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = map(reinterpret_cast<UChar*>(r.data()), n, src, n, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    r.assign(static_cast<size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = map(reinterpret_cast<UChar*>(r.data()), len, src, n, "", &status);
  }
  if (U_FAILURE(status)) throw EConvertError(u"Case mapping failed: " + Utf8ToString(u_errorName(status)));
  r.resize(static_cast<size_t>(len));
  return r;
}

// The ICU locale name of the process's default collation: "de_DE.UTF-8@euro" gives "de_DE"; the
// C and POSIX locales give the root locale.
std::string DefaultLocaleName() {
  const char* v = nullptr;
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    v = getenv(var);
    if (v && *v) break;
  }
  std::string name = v ? v : "";
  // The suffix is cut before the comparison, so that C.UTF-8 also ends as the empty name. An empty
  // name, as when no variable is set, opens the root collation.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name.clear();
  return name;
}

std::string LocaleNameOf(LCID locale) {
  if (locale == LOCALE_INVARIANT) return std::string();
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) return DefaultLocaleName();
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = uloc_getLocaleForLCID(locale, name, sizeof name, &status);
  if (U_FAILURE(status) || len <= 0)
    throw EOSError(u"Unknown locale identifier " + UIntToStr(locale), EINVAL);
  return std::string(name, static_cast<size_t>(len));
}

UCollator* OpenCollator(LCID locale, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(LocaleNameOf(locale).c_str(), &status);
  if (U_FAILURE(status)) throw EOSError(u"Cannot open a collator: " + Utf8ToString(u_errorName(status)), EINVAL);
  const bool noCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
  const bool noAccents = flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC);
  // Primary strength compares base letters only, so it drops case along with accents; the separate
  // case level brings case back when only accents are to be ignored. Secondary strength drops case
  // but keeps accents: résumé equals Résumé, not resume.
  if (noAccents) {
    ucol_setStrength(c, UCOL_PRIMARY);
    if (!noCase) ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &status);
  } else if (noCase) {
    ucol_setStrength(c, UCOL_SECONDARY);
  }
  if (flags & NORM_IGNORESYMBOLS) ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  // Runs of digits compare by value: file2 sorts before file10.
  if (flags & SORT_DIGITSASNUMBERS) ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  // ICU calls do nothing once status holds a failure, so one check covers the attribute calls
  // above. The raw pointer has no owner yet and must be closed before the throw.
  if (U_FAILURE(status)) {
    ucol_close(c);
    throw EOSError(u"Cannot set up a collator: " + Utf8ToString(u_errorName(status)), EINVAL);
  }
  return c;
}

// Collators of the calling thread, keyed by locale and flags; closed when the thread ends.
class TCollatorCache {
  struct TEntry {
    LCID Locale;
    uint32_t Flags;
    UCollator* Collator;
  };
  std::vector<TEntry> FEntries;

 public:
  ~TCollatorCache() {
    for (auto& e : FEntries) ucol_close(e.Collator);
  }
  // The cache keeps ownership, so callers must not close the result. The user default's name is
  // read from the environment when its entry is made; later changes to the variables do not alter
  // that entry.
  UCollator* Get(LCID locale, uint32_t flags) {
    for (auto& e : FEntries)
      if (e.Locale == locale && e.Flags == flags) return e.Collator;
    // Room is made before the collator is opened, so that push_back cannot run out of memory and
    // leave the collator without an owner.
    FEntries.reserve(FEntries.size() + 1);
    UCollator* c = OpenCollator(locale, flags);
    FEntries.push_back({locale, flags, c});
    return c;
  }
};

UCollator* CollatorFor(LCID locale, uint32_t flags) {
  thread_local TCollatorCache cache;
  return cache.Get(locale, flags);
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Units compare as unsigned values because plain char may be signed: byte 0xC3 must sort after z
// (0x7A), not before it as -61. A prefix is less than the longer text: ab against abc gives Sign(2
// - 3) = -1.
template <class C>
int OrdinalCompare(const C* a, int na, const C* b, int nb) {
  using U = std::make_unsigned_t<C>;
  const int m = na < nb ? na : nb;
  for (int i = 0; i < m; ++i)
    if (a[i] != b[i]) return static_cast<U>(a[i]) < static_cast<U>(b[i]) ? -1 : 1;
  return Sign(na - nb);
}

}  // namespace

bool IsAsciiText(StringView s) {
  for (const WideChar c : s)
    if (c >= 0x80) return false;
  return true;
}

String AnsiUpperCase(StringView s) { return MapCase(s, u_strToUpper, AsciiUpper); }
String AnsiLowerCase(StringView s) { return MapCase(s, u_strToLower, AsciiLower); }

bool AnsiSameText(StringView a, StringView b) {
  if (IsAsciiText(a) && IsAsciiText(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
  }
  // Lengths are not compared here, since upper-casing can change them: straße (6) and STRASSE (7)
  // both become STRASSE and count as the same.
  return AnsiUpperCase(a) == AnsiUpperCase(b);
}

int CompareStringLocale(LCID locale, uint32_t flags, const WideChar* a, int na, const WideChar* b, int nb) {
  // Locale 0 selects comparison by code unit: no collator is opened and flags have no effect.
  if (locale == 0) return OrdinalCompare(a, na, b, nb);
  return Sign(ucol_strcoll(CollatorFor(locale, flags), reinterpret_cast<const UChar*>(a), na,
                           reinterpret_cast<const UChar*>(b), nb));
}

int CompareStringLocale(LCID locale, uint32_t flags, const char* a, int na, const char* b, int nb) {
  if (locale == 0) return OrdinalCompare(a, na, b, nb);
  UErrorCode status = U_ZERO_ERROR;
  // Compares the UTF-8 bytes directly; na and nb count bytes, not characters.
  int r = ucol_strcollUTF8(CollatorFor(locale, flags), a, na, b, nb, &status);
  if (U_FAILURE(status)) throw EOSError(u"Locale comparison failed: " + Utf8ToString(u_errorName(status)), EINVAL);
  return Sign(r);
}

int AnsiCompareStr(StringView a, StringView b) {
  return CompareStringLocale(LOCALE_USER_DEFAULT, 0, a.data(), static_cast<int>(a.size()), b.data(),
                             static_cast<int>(b.size()));
}

int AnsiCompareText(StringView a, StringView b) {
  return CompareStringLocale(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                             b.data(), static_cast<int>(b.size()));
}

}  // namespace Quonix
