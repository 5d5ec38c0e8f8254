// Rates of the local data engine's general routines: engine comparisons (ordinal and collated),
// LIKE matches, and the BCD, integer, float and currency text conversions on caller buffers.
#include <benchmark/benchmark.h>

#include <string>

#include "RtlLocale.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// Times comparison, pattern matching and number conversion routines on small fixed lists of
// inputs. Each benchmark walks its whole list on every pass and counts the inputs in n, so the
// item rate is per input or pair and not per pass. Results go to DoNotOptimize, which keeps the
// calls from being removed, and their values are not checked.
const String GTexts[] = {u"Customer order 00042", u"customer ORDER 00043", u"Stra\u00DFenbahn-Linie 7",
                         u"STRASSENBAHN LINIE 7", u"z", u"a"};
constexpr int GTextCount = sizeof GTexts / sizeof GTexts[0];

// Compares every pair; arg 0: locale (0 ordinal), arg 1: no-case, arg 2: no-symbols.
void BM_CompareWideStr(benchmark::State& state) {
  const LCID locale = static_cast<LCID>(state.range(0));
  const bool noCase = state.range(1), noSymbols = state.range(2);
  int64_t n = 0;
  for (auto _ : state) {
    // Each text meets all six, itself included, and each pair comes in both orders, so a pass
    // makes 36 comparisons.
    for (const auto& a : GTexts)
      for (const auto& b : GTexts) {
        benchmark::DoNotOptimize(QXCompareWideStr(a.data(), b.data(), int(a.size()), int(b.size()), locale, noCase,
                                                  false, noSymbols));
        ++n;
      }
  }
  state.SetItemsProcessed(n);
}
// The sets are ordinal exact, ordinal without case, locale 0x0409 exact, and the same locale
// ignoring case and symbols.
BENCHMARK(BM_CompareWideStr)->Args({0, 0, 0})->Args({0, 1, 0})->Args({0x0409, 0, 0})->Args({0x0409, 1, 1});

void BM_CompareAnsiStr(benchmark::State& state) {
  const LCID locale = static_cast<LCID>(state.range(0));
  AnsiString texts[GTextCount];
  // Encoding happens before the timed loop. Sizes are now in bytes: the third text has 19
  // characters but 20 bytes, its sharp s taking two.
  for (int i = 0; i < GTextCount; ++i) texts[i] = Utf8Encode(GTexts[i]);
  int64_t n = 0;
  for (auto _ : state) {
    for (const auto& a : texts)
      for (const auto& b : texts) {
        benchmark::DoNotOptimize(
            QXCompareAnsiStr(a.data(), b.data(), int(a.size()), int(b.size()), locale, true, false, false));
        ++n;
      }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_CompareAnsiStr)->Arg(0)->Arg(0x0409);

// arg: 0 case-sensitive masks, 1 no-case (upper-cases both texts first).
void BM_StrLike(benchmark::State& state) {
  const bool noCase = state.range(0);
  const String text = u"The quick brown fox jumps over the lazy dog near the riverbank";
  // Two masks fail on purpose of their content: after the a of lazy and the b of riverbank no c is
  // left, and the escaped percent sign is a literal that the text lacks after fox. The other four
  // match with either setting.
  const String masks[] = {u"The%", u"%dog%", u"%q_ick%fox%river%", u"%a%b%c%d%e%f%", u"The quick brown fox!%", u"%bank"};
  int64_t n = 0;
  for (auto _ : state) {
    for (const auto& m : masks) {
      benchmark::DoNotOptimize(QXStrLike(text, m, noCase, u'%', u'_', u'!'));
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_StrLike)->Arg(0)->Arg(1);

void BM_Str2BCD(benchmark::State& state) {
  // The inputs cover a sign, surrounding blanks, and 27 and 39 significant digits, more than a
  // 64-bit integer or a double holds exactly.
  const char* texts[] = {"12.50", "-0.05", "123456789012345678.123456789", "  42  ", "98765432109876543210987654321098.7654321"};
  TBcd b;
  int64_t n = 0;
  for (auto _ : state) {
    for (const char* t : texts) {
      QXStr2BCD(t, -1, b, '.');
      benchmark::DoNotOptimize(b);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Str2BCD);

void BM_BCD2Str(benchmark::State& state) {
  const char* texts[] = {"12.50", "-0.05", "123456789012345678.123456789", "42", "98765432109876543210987654321098.7654321"};
  TBcd values[5];
  // Parsing is done ahead, so the loop times formatting alone. The array size and this bound must
  // follow the number of texts.
  for (int i = 0; i < 5; ++i) QXStr2BCD(texts[i], -1, values[i], '.');
  char buf[C_QX_BcdStrBufLen];
  int len = 0;
  int64_t n = 0;
  for (auto _ : state) {
    for (const auto& b : values) {
      QXBCD2Str(buf, len, b, '.');
      benchmark::DoNotOptimize(buf);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_BCD2Str);

void BM_Int2Str(benchmark::State& state) {
  // QXInt2Str gets no separator argument, unlike the BCD and currency calls, so the shared setting
  // is fixed first. It stays changed after the benchmark.
  FormatSettings().DecimalSeparator = u'.';
  const int scale = static_cast<int>(state.range(0));
  // The negative extreme is one above the lowest 64-bit value, and its text takes 20 of the
  // buffer's 32 characters.
  const int64_t values[] = {0, 7, -12345, 2147483647, -9223372036854775807LL, 100000000000LL};
  char buf[32];
  int64_t n = 0;
  for (auto _ : state) {
    for (int64_t v : values) {
      // p and len are set again for each value, so no call starts from what the previous one left
      // in them.
      char* p = buf;
      int len = sizeof buf;
      QXInt2Str(&v, 8, p, len, scale);
      benchmark::DoNotOptimize(p);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Int2Str)->Arg(0)->Arg(4);

void BM_Str2Int(benchmark::State& state) {
  FormatSettings().DecimalSeparator = u'.';
  const char* texts[] = {"0", "7", "-12345", " 2147483647 ", "-9223372036854775807", "100000000000"};
  int64_t v = 0;
  int64_t n = 0;
  for (auto _ : state) {
    for (const char* t : texts) {
      QXStr2Int(t, -1, &v, 8, false);
      benchmark::DoNotOptimize(v);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Str2Int);

void BM_Float2Str(benchmark::State& state) {
  const Extended values[] = {12.5, 1e20, 0.00000015, -3.14159265358979, 123456789.123};
  int64_t n = 0;
  for (auto _ : state) {
    for (Extended v : values) {
      // The result is returned, not written to a caller's buffer, so making it is part of the
      // time.
      benchmark::DoNotOptimize(QXFloat2Str(v, u'.', 15));
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Float2Str);

void BM_Str2Float(benchmark::State& state) {
  // These are the five numbers of BM_Float2Str as text, two in exponent form and one with blanks
  // around it.
  const char* texts[] = {"12.5", "1E20", "1.5E-7", "-3.14159265358979", " 123456789.123 "};
  Extended v = 0;
  int64_t n = 0;
  for (auto _ : state) {
    for (const char* t : texts) {
      QXStr2Float(t, v, '.');
      benchmark::DoNotOptimize(v);
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Str2Float);

void BM_CurrencyText(benchmark::State& state) {
  // The third text is the largest Currency, 9223372036854775807 ten-thousandths. The fourth has
  // five decimals, one more than the type keeps.
  const char* texts[] = {"12.5", "-0.0001", "922337203685477.5807", "1234.56785", "100"};
  Currency c;
  char buf[C_QX_CurrStrBufLen];
  int len = 0;
  int64_t n = 0;
  for (auto _ : state) {
    for (const char* t : texts) {
      QXStr2Curr(t, c, '.');
      QXCurr2Str(buf, len, c, '.');
      benchmark::DoNotOptimize(buf);
      // One item is a full round trip, a parse and then a format of the parsed value.
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_CurrencyText);

}  // namespace
