// Text routines of the platform layer: Format calls per second and UTF-8 <-> UTF-16 throughput.
#include <benchmark/benchmark.h>

#include "RtlEncoding.h"
#include "RtlFormat.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Mixed text: mostly ASCII with Latin, CJK and emoji characters, as names and messages are.
String SampleText(size_t units) {
  // The emoji takes two UTF-16 units. Only whole pieces are appended, so a surrogate pair is never
  // split and the result may run past the requested size.
  const String piece = u"Customer name: J\u00FCrgen M\u00FCller \u65E5\u672C \U0001F600; order 12345. ";
  String s;
  while (s.size() < units) s += piece;
  return s;
}

String AsciiText(size_t units) {
  // This piece is 47 units long, so a request for 65,536 units yields 1395 pieces, or 65,565
  // units.
  const String piece = u"SELECT id, name FROM customers WHERE id = :id; ";
  String s;
  while (s.size() < units) s += piece;
  return s;
}

void BM_FormatIntegersAndText(benchmark::State& state) {
  const String name = u"ORDERS";
  for (auto _ : state) {
    String r = Format(u"Table [%s] row %d of %d (%5.1f%%)", {name, 42, 1000, 4.2});
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatIntegersAndText);

void BM_FormatFloats(benchmark::State& state) {
  for (auto _ : state) {
    // One item is one Format call, which covers four floating-point conversions.
    String r = Format(u"%g %e %.2f %n", {3.14159265358979, 1500.0, 2.675, 1234567.891});
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloats);

void BM_FormatBuf(benchmark::State& state) {
  const AnsiString name = "ORDERS";
  // The formatted text, "Table [ORDERS] row 42 of 1000", is 29 units, well within the 128 passed
  // as the capacity.
  char16_t buf[128];
  for (auto _ : state) {
    size_t n = FormatBuf(buf, 128, u"Table [%s] row %d of %d", {name, 42, 1000});
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatBuf);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const String s = state.range(0) ? SampleText(1 << 16) : AsciiText(1 << 16);
  for (auto _ : state) {
    AnsiString r = Utf8Encode(s);
    benchmark::DoNotOptimize(r);
  }
  // Throughput counts the input side, here two bytes per UTF-16 unit. The opposite direction
  // counts UTF-8 bytes, so for the same ASCII text it reports half as many bytes per pass: 65,565
  // against 131,130.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size() * sizeof(char16_t)));
  state.SetLabel(state.range(0) ? "mixed" : "ascii");
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(0)->Arg(1);

void BM_Utf8ToUtf16(benchmark::State& state) {
  // Encoded once before the loop, so only the decoding is timed.
  const AnsiString s = Utf8Encode(state.range(0) ? SampleText(1 << 16) : AsciiText(1 << 16));
  for (auto _ : state) {
    String r = Utf8ToString(s);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.SetLabel(state.range(0) ? "mixed" : "ascii");
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(0)->Arg(1);

// Arg 0: the replacing form; 1: the exact form a session's set writes through.
void BM_IconvCodePage(benchmark::State& state) {
  auto enc = TEncoding::GetEncoding(1252);
  // Plain ASCII exists in code page 1252, so the exact form has nothing to reject and both forms
  // convert the same characters.
  const String s = AsciiText(1 << 16);
  for (auto _ : state) {
    TBytes b;
    if (state.range(0) == 0) {
      b = enc->GetBytes(s);
    } else {
      size_t failed = 0;
      if (!enc->TryGetBytes(s, b, failed)) state.SkipWithError("not held");
    }
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size() * sizeof(char16_t)));
}
BENCHMARK(BM_IconvCodePage)->Arg(0)->Arg(1);

}  // namespace
