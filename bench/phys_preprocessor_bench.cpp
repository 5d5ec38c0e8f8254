// The SQL preprocessor with every instruction on, over a generated script of 1 and 10 million
// characters (parameters, macros, escapes, conditional blocks, comments, strings, line ends),
// beside the plain anchor: one pass that copies the same text into a String character by
// character and counts quotes. "bytes" are characters of the script; the per-character time on
// 10 million against 1 million shows whether the pass stays linear.
#include <benchmark/benchmark.h>

#include <map>

#include "RtlString.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysConnMeta.h"

using namespace Quonix;

namespace {

using enum TQXPhysPreprocessorInstr;

// Statements in the shape applications write, numbered so names and literals vary.
const String& Script(int64_t AChars) {
  static std::map<int64_t, String> scripts;
  String& text = scripts[AChars];
  for (int i = 0; static_cast<int64_t>(text.size()) < AChars; ++i) {
    const String n = IntToStr(i % 50);
    text += u"-- statement " + IntToStr(i) + u": it's a line comment\n";
    text += u"SELECT a, b, !cols FROM &tab WHERE id = :id" + n + u" AND name = 'O''Brien :" + n +
            u"' AND d >= {d '2020-01-02'}\n";
    text += u"  {IF MSSQL} AND x = 1 {FI}{IF OTHER} AND y = {fn UCASE(:name" + n + u")}{FI} /* block :no */;\n";
    text += u"INSERT INTO t (a, b, c) VALUES (:a" + n + u", {e 1.5}, !who);\n";
  }
  return text;
}

void BM_Preprocess(benchmark::State& state) {
  const String& text = Script(state.range(0));
  IPtr<TQXPhysConnectionMetadata> meta(new TQXPhysConnectionMetadata(nullptr, 0, 0, true));
  meta->Initialize();
  TQXMacros macros;
  macros.Add()->SetName(u"COLS");
  macros.GetItems(0)->SetAsRaw(u"c, d, e");
  macros.Add()->SetName(u"TAB");
  macros.GetItems(1)->SetAsIdentifier(u"Order Details");
  macros.Add()->SetName(u"WHO");
  macros.GetItems(2)->SetAsString(u"it's me");
  for (auto _ : state) {
    TQXParams params;
    TQXPhysPreprocessor prep;
    prep.SetConnMetadata(meta.Get());
    prep.SetParams(&params);
    prep.SetMacrosUpd(&macros);
    prep.SetMacrosRead(&macros);
    prep.SetInstrs({piCreateParams, piCreateMacros, piExpandParams, piExpandMacros, piExpandEscapes, piParseSQL,
                    piTransformQuestions, piTransformEOLs});
    prep.SetSource(text);
    prep.Execute();
    benchmark::DoNotOptimize(prep.GetDestination().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_CopyAnchor(benchmark::State& state) {
  const String& text = Script(state.range(0));
  for (auto _ : state) {
    String out;
    int quotes = 0;
    for (WideChar c : text) {
      out.push_back(c);
      if (c == u'\'') ++quotes;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(quotes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_Preprocess)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAnchor)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
