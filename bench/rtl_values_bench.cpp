// Rates of the value layer: exact BCD arithmetic and text, variant copies and conversions, each
// beside its plain anchor: __int128 fixed point for BCD, std::visit over std::variant for Variant.
#include <benchmark/benchmark.h>

#include <array>
#include <variant>

#include "RtlBcd.h"
#include "RtlVarCustom.h"
#include "RtlVariant.h"

using namespace Quonix;

namespace {

// 29 significant digits, 19 before the point and 10 after; KB has 19, with 2 after the point. KFA
// and KFB below must keep the same values for the anchors to be comparable.
const TBcd KA = StrToBcd(u"1234567890123456789.0123456789", u'.');
const TBcd KB = StrToBcd(u"-98765432109876543.21", u'.');

void BM_BcdAdd(benchmark::State& st) {
  // Declared outside the loop and overwritten by each call, so constructing the result is not
  // timed.
  TBcd r;
  for (auto _ : st) {
    BcdAdd(KA, KB, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BcdAdd);

void BM_BcdMultiply(benchmark::State& st) {
  TBcd r;
  for (auto _ : st) {
    BcdMultiply(KA, KB, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BcdMultiply);

void BM_BcdDivide(benchmark::State& st) {
  TBcd r;
  for (auto _ : st) {
    BcdDivide(KA, KB, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BcdDivide);

// The same operands as __int128 mantissas with their scales (10 and 2 places).
struct TFixed {
  // The value is M / 10^Scale: M = 12345 with Scale = 2 stands for 123.45.
  __int128 M;
  int Scale;
};
// 10^0 .. 10^38, as a fixed-point library keeps them.
const std::array<__int128, 39> KPow10 = [] {
  std::array<__int128, 39> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();
// No range check: n must be between 0 and 38.
__int128 Pow10(int n) { return KPow10[static_cast<size_t>(n)]; }
// The integer part is shifted up ten places and the fraction .0123456789 is added as 123456789,
// its leading zero being implied by the scale.
const TFixed KFA{static_cast<__int128>(1234567890123456789LL) * Pow10(10) + 123456789, 10};
// The literal exceeds the signed 64-bit range, so it is unsigned and is widened before the minus
// is applied; negating it as unsigned would wrap.
const TFixed KFB{-static_cast<__int128>(9876543210987654321ULL), 2};

void BM_FixedAdd(benchmark::State& st) {
  TFixed a = KFA, b = KFB;
  for (auto _ : st) {
    // Makes the compiler treat the operands as unknown, otherwise it could compute the constant
    // result once and leave an empty loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // Both operands are brought to the larger scale before adding: a keeps its 10 places, while b
    // is multiplied by 10^8 to go from 2 to 10. The sum stays far below the __int128 limit.
    const int s = std::max(a.Scale, b.Scale);
    TFixed r{a.M * Pow10(s - a.Scale) + b.M * Pow10(s - b.Scale), s};
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FixedAdd);

// Wraps on overflow: the cost of the machine operation, not a usable 48-digit product.
void BM_FixedMultiply(benchmark::State& st) {
  TFixed a = KFA, b = KFB;
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // Multiplied as unsigned because signed overflow is undefined behaviour, while unsigned
    // arithmetic wraps modulo 2^128.
    TFixed r{static_cast<__int128>(static_cast<unsigned __int128>(a.M) * static_cast<unsigned __int128>(b.M)),
             a.Scale + b.Scale};
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FixedMultiply);

// Multiplying the dividend by 1000 adds three places, so the quotient has scale 10 + 3 - 2 = 11.
// The integer division truncates toward zero.
void BM_FixedDivide(benchmark::State& st) {
  TFixed a = KFA, b = KFB;
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // Quotient to 16 places: the dividend is widened as far as __int128 allows.
    TFixed r{a.M * 1000 / b.M, a.Scale + 3 - b.Scale};
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FixedDivide);

void BM_BcdToStr(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(BcdToStr(KA, u'.'));
}
BENCHMARK(BM_BcdToStr);

void BM_StrToBcd(benchmark::State& st) {
  const String text = u"-1234567890123456789.0123456789";
  for (auto _ : st) benchmark::DoNotOptimize(StrToBcd(text, u'.'));
}
BENCHMARK(BM_StrToBcd);

void BM_VariantCopy(benchmark::State& st) {
  // The benchmark argument indexes this array: 0 is an integer, 1 a string, 2 a BCD value. A new
  // entry needs its own Arg in the registration.
  const Variant values[] = {Variant(42), Variant(u"a string of some length that is not short"),
                            VarFMTBcdCreate(KA)};
  const Variant& v = values[st.range(0)];
  for (auto _ : st) {
    // The copy is destroyed at the end of each iteration, so the time covers releasing it as well
    // as making it.
    Variant c = v;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_VariantCopy)->Arg(0)->Arg(1)->Arg(2);

void BM_VarIntToString(benchmark::State& st) {
  Variant v(123456789);
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varUString));
}
BENCHMARK(BM_VarIntToString);

void BM_VarDoubleToString(benchmark::State& st) {
  Variant v(12345.6789);
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varUString));
}
BENCHMARK(BM_VarDoubleToString);

void BM_VarStringToDouble(benchmark::State& st) {
  Variant v(u"12345.6789");
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varDouble));
}
BENCHMARK(BM_VarStringToDouble);

void BM_VarIntToInt64(benchmark::State& st) {
  Variant v(123456789);
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varInt64));
}
BENCHMARK(BM_VarIntToInt64);

using TStdVariant = std::variant<std::monostate, int32_t, int64_t, double>;

void BM_StdVariantIntToInt64(benchmark::State& st) {
  // Same value as in BM_VarIntToInt64, so the two timings can be set side by side.
  TStdVariant v(int32_t{123456789});
  for (auto _ : st) {
    benchmark::DoNotOptimize(v);
    TStdVariant r = std::visit(
        [](auto x) -> TStdVariant {
          // The empty alternative needs its own branch because monostate cannot be cast to a
          // number; if constexpr keeps the cast from being compiled for it.
          if constexpr (std::is_same_v<decltype(x), std::monostate>) return int64_t{0};
          else return static_cast<int64_t>(x);
        },
        v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StdVariantIntToInt64);

void BM_VarBcdToDouble(benchmark::State& st) {
  // KA has 29 digits, more than a double can hold, so this conversion rounds.
  Variant v = VarFMTBcdCreate(KA);
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varDouble));
}
BENCHMARK(BM_VarBcdToDouble);

void BM_VarCompareIntDouble(benchmark::State& st) {
  Variant a(42), b(42.5);
  for (auto _ : st) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VarCompareIntDouble);

void BM_StdVariantCompareIntDouble(benchmark::State& st) {
  TStdVariant a(int32_t{42}), b(42.5);
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // The visitor is compiled for all 16 pairs of alternatives. Here int32_t 42 is promoted to
    // double and compared with 42.5, giving -1; a pair with an empty side gives 0.
    int r = std::visit(
        [](auto x, auto y) -> int {
          if constexpr (std::is_same_v<decltype(x), std::monostate> || std::is_same_v<decltype(y), std::monostate>)
            return 0;
          else return x < y ? -1 : y < x ? 1 : 0;
        },
        a, b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StdVariantCompareIntDouble);

void BM_VarAddInt(benchmark::State& st) {
  Variant a(42), b(58);
  for (auto _ : st) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_VarAddInt);

void BM_StdVariantAddInt(benchmark::State& st) {
  TStdVariant a(int32_t{42}), b(int32_t{58});
  for (auto _ : st) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // The sum takes the type C++ gives x + y: two int32_t values stay int32_t (42 + 58 = 100),
    // with no widening or overflow check, and an int32_t with a double gives a double. An empty
    // operand makes the result empty.
    TStdVariant r = std::visit(
        [](auto x, auto y) -> TStdVariant {
          if constexpr (std::is_same_v<decltype(x), std::monostate> || std::is_same_v<decltype(y), std::monostate>)
            return std::monostate{};
          else return x + y;
        },
        a, b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StdVariantAddInt);

}  // namespace
