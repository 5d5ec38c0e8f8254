// The form converter's rules from outside: any bytes, cut at NUL bytes into a rule file, a form and
// a source. The rules run over the form and then the source in both modes, the changed lines
// crossing from one to the other; the uses clause is rebuilt twice; every find part scans every
// source line as a mask. Each input ends within the run's time-out, nothing but the engine's own
// errors comes out, and a clause rebuilt again stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "OpDFMTools.h"
#include "RtlExcept.h"

using namespace Quonix;

namespace {

TLines SplitLines(std::string_view AText) {
  TLines lines;
  while (!AText.empty()) {
    const size_t end = AText.find('\n');
    lines.emplace_back(AText.substr(0, end));
    if (end == std::string_view::npos) break;
    AText.remove_prefix(end + 1);
  }
  return lines;
}

// Runs AStep; the scanner's, the conversions' and the line list's errors are answers, anything
// else is a fault.
template <class F>
void Guarded(F AStep) {
  try {
    AStep();
  } catch (const EAssertionFailed&) {
  } catch (const EConvertError&) {
  } catch (const EStringListError&) {
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view input(reinterpret_cast<const char*>(AData), ASize);
  const size_t first = input.find('\0');
  const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  const TLines rules = SplitLines(input.substr(0, first));
  const TLines form = first == std::string_view::npos ? TLines{} : SplitLines(input.substr(first + 1, second - first - 1));
  const TLines source = second == std::string_view::npos ? TLines{} : SplitLines(input.substr(second + 1));

  std::ostringstream diagnostics;
  for (const bool componentsOnly : {true, false}) {
    TLines changed, formLines = form, sourceLines = source;
    Guarded([&] { ApplyRules(formLines, rules, TConvFileKind::fkForm, componentsOnly, changed, diagnostics); });
    Guarded([&] { ApplyRules(sourceLines, rules, TConvFileKind::fkSource, componentsOnly, changed, diagnostics); });
  }

  TUnitsList add, remove;
  for (const std::string& line : rules) {
    std::string find, rest;
    if (!ParseRuleLine(line, find, rest)) continue;
    (find.empty() ? remove : add).AddUnits(rest);
    for (const std::string& sourceLine : source) {
      TScanCaptures captures;
      Guarded([&] { ScanString(sourceLine, find, captures, 9); });
    }
  }
  TLines once = source;
  RewriteUsesClause(once, &add, remove);
  TLines twice = once;
  RewriteUsesClause(twice, &add, remove);
  if (twice != once) {
    // Both versions, for the finding's report.
    for (const std::string& line : once) std::fprintf(stderr, "1|%s\n", line.c_str());
    for (const std::string& line : twice) std::fprintf(stderr, "2|%s\n", line.c_str());
    std::abort();
  }
  return 0;
}
