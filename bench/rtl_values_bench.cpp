// Rates of the value layer: exact BCD arithmetic and text, variant copies and conversions.
#include <benchmark/benchmark.h>

#include "RtlBcd.h"
#include "RtlVarCustom.h"
#include "RtlVariant.h"

using namespace Quonix;

namespace {

const TBcd KA = StrToBcd(u"1234567890123456789.0123456789", u'.');
const TBcd KB = StrToBcd(u"-98765432109876543.21", u'.');

void BM_BcdAdd(benchmark::State& st) {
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
  const Variant values[] = {Variant(42), Variant(u"a string of some length that is not short"),
                            VarFMTBcdCreate(KA)};
  const Variant& v = values[st.range(0)];
  for (auto _ : st) {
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

void BM_VarBcdToDouble(benchmark::State& st) {
  Variant v = VarFMTBcdCreate(KA);
  for (auto _ : st) benchmark::DoNotOptimize(VarAsType(v, varDouble));
}
BENCHMARK(BM_VarBcdToDouble);

void BM_VarCompareIntDouble(benchmark::State& st) {
  Variant a(42), b(42.5);
  for (auto _ : st) benchmark::DoNotOptimize(VarCompareValue(a, b));
}
BENCHMARK(BM_VarCompareIntDouble);

void BM_VarAddInt(benchmark::State& st) {
  Variant a(42), b(58);
  for (auto _ : st) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_VarAddInt);

}  // namespace
