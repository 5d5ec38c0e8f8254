// The form converter over a project of 1,000 forms (half of them binary), each beside a source
// file with a uses clause, and 20 rules: the whole run in-process beside an anchor that reads each
// file, replaces each rule's find text with std::string::find and saves it the same way
// (SaveFileAtomically). Goal: the converter within 3x of the anchor. The codec alone is measured
// in bytes per second, binary to text and text to binary.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "QXFormConverter.h"
#include "RtlFiles.h"
#include "RtlFormStream.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Each form brings a .dfm and a .pas, so 1000 forms make 2000 files, 500 of them binary.
constexpr int CForms = 1000;
// Also the number of components in each form, so every rule finds its class once in each form and
// once in each source.
constexpr int CRules = 20;

// Padding keeps the class names the same length: unpadded, the find text TOldClass1 would also
// match inside TOldClass10.
std::string Two(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

std::string FormText(int AForm) {
  std::string t = "object Form" + std::to_string(AForm) + ": TForm" + std::to_string(AForm) + "\r\n"
                  "  Left = 10\r\n  Caption = 'Form " + std::to_string(AForm) + "'\r\n";
  for (int c = 1; c <= CRules; ++c)
    t += "  object Comp" + Two(c) + ": TOldClass" + Two(c) + "\r\n    Left = " + std::to_string(c * 8) +
         "\r\n    Hint = 'component " + Two(c) + "'\r\n    Options = [oA, oB]\r\n  end\r\n";
  return t + "end\r\n";
}

std::string SourceText(int AForm) {
  std::string t = "unit Unit" + std::to_string(AForm) + ";\r\n\r\ninterface\r\n\r\nuses\r\n"
                  "  SysUtils, Classes, Forms;\r\n\r\ntype\r\n  TForm" + std::to_string(AForm) + " = class(TForm)\r\n";
  for (int c = 1; c <= CRules; ++c) t += "    Comp" + Two(c) + ": TOldClass" + Two(c) + ";\r\n";
  return t + "  end;\r\n\r\nimplementation\r\n\r\nend.\r\n";
}

// The header call sets start and the finishing call takes it back, so the body has to be appended
// between the two.
std::string BinaryForm(int AForm) {
  std::string out;
  size_t start = 0;
  WriteFormHeader(out, "FORM" + std::to_string(AForm), start);
  out += FormTextToBinary(FormText(AForm));
  FinishFormHeader(out, start);
  return out;
}

// Keeps the original contents in memory, because each run overwrites the files on disk and the
// next must start from the same input.
struct TProject {
  std::string Dir;
  std::vector<std::pair<std::string, std::string>> Files;  // name, original content
  std::vector<std::pair<std::string, std::string>> Rules;  // find, replace

  TProject() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qxformconvbench.XXXXXX";
    Dir = ::mkdtemp(tmpl);
    for (int f = 0; f < CForms; ++f) {
      const std::string base = Dir + "/Unit" + std::to_string(f);
      // Odd numbers become binary: form 0 is text, form 1 is binary.
      Files.emplace_back(base + ".dfm", f % 2 ? BinaryForm(f) : FormText(f));
      Files.emplace_back(base + ".pas", SourceText(f));
    }
    std::string rules;
    for (int c = 1; c <= CRules; ++c) {
      Rules.emplace_back("TOldClass" + Two(c), "TNewClass" + Two(c));
      // For c = 1 the line is [TOldClass01]-[TNewClass01]-[uNewUnit01]. The anchor's Rules hold
      // only the first two names.
      rules += "[TOldClass" + Two(c) + "]-[TNewClass" + Two(c) + "]-[uNewUnit" + Two(c) + "]\r\n";
    }
    std::ofstream(Dir + "/rules.txt", std::ios::binary) << rules;
    Restore();
  }
  ~TProject() { std::system(("rm -rf '" + Dir + "'").c_str()); }

  void Restore() const {
    for (const auto& [name, content] : Files) std::ofstream(name, std::ios::binary) << content;
  }
  // Counts the original contents, not what a run writes back.
  int64_t Bytes() const {
    int64_t n = 0;
    for (const auto& file : Files) n += static_cast<int64_t>(file.second.size());
    return n;
  }
};

// Built on the first call, which both file benches make ahead of their timed loop; the codec
// benches never create it.
TProject& Project() {
  static TProject project;
  return project;
}

class TNullBuffer : public std::streambuf {
 protected:
  // No buffer is ever set, so each character written ends up here; returning it reports success
  // and the stream stays good.
  int overflow(int c) override { return c; }
};

void BM_ConverterRun(benchmark::State& state) {
  TProject& p = Project();
  TNullBuffer null;
  std::ostream out(&null);
  // The patterns go in unexpanded, as no shell stands between.
  const std::vector<std::string> args = {p.Dir + "/*.pas", p.Dir + "/*.dfm", "-f", p.Dir + "/rules.txt"};
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, later iterations would find the old class names already replaced. It runs with
    // the clock stopped.
    p.Restore();
    state.ResumeTiming();
    if (RunConversion(args, out, out) != 0) state.SkipWithError("the run failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.Files.size()));
  state.SetBytesProcessed(state.iterations() * p.Bytes());
}
// Wall-clock time, so that waiting on the disk counts too.
BENCHMARK(BM_ConverterRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each file read, each rule's text replaced wherever it stands, the file saved atomically.
void BM_AnchorFindReplace(benchmark::State& state) {
  TProject& p = Project();
  for (auto _ : state) {
    state.PauseTiming();
    p.Restore();
    state.ResumeTiming();
    for (const auto& file : p.Files) {
      std::ifstream in(file.first, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The search resumes behind the inserted text, which is therefore never scanned again: a
      // match at 100 continues at 111.
      for (const auto& [find, replace] : p.Rules)
        for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + replace.size()))
          text.replace(at, find.size(), replace);
      SaveFileAtomically(Utf8ToString(file.first),
                         [&](TStream& s) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.Files.size()));
  state.SetBytesProcessed(state.iterations() * p.Bytes());
}
BENCHMARK(BM_AnchorFindReplace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodecBinaryToText(benchmark::State& state) {
  // The bare form stream, without the resource header that BinaryForm puts before it.
  const std::string binary = FormTextToBinary(FormText(1));
  for (auto _ : state) benchmark::DoNotOptimize(FormBinaryToText(binary));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(binary.size()));
}
BENCHMARK(BM_CodecBinaryToText);

void BM_CodecTextToBinary(benchmark::State& state) {
  const std::string text = FormText(1);
  for (auto _ : state) benchmark::DoNotOptimize(FormTextToBinary(text));
  // Counts text bytes, while the opposite direction counts binary bytes, so the two rates have
  // different bases.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CodecTextToBinary);

}  // namespace
