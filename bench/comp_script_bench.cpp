// The script parser cutting a generated UTF-16 script of 12.5, 25 and 50 MB into commands (SQL
// with quoted separators, line and block comments, parentheses, a script command now and then),
// beside the anchor: a hand-written splitter over the same text in memory that knows quotes,
// comments and ";" and copies each command out. "bytes" are bytes of the UTF-16 text; the rate
// at 50 MB against 12.5 MB shows whether the cutting stays linear.
#include <benchmark/benchmark.h>

#include <map>

#include "RtlStream.h"
#include "uQXCompScriptTest_fixture.h"

using namespace Quonix;
using namespace Quonix::ScriptTest;

namespace {

const String& Script(int64_t ABytes) {
  static std::map<int64_t, String> scripts;
  String& text = scripts[ABytes];
  for (int i = 0; static_cast<int64_t>(text.size()) * 2 < ABytes; ++i) {
    const String n = IntToStr(i);
    text += u"-- statement " + n + u"; it's a line comment\n";
    text += u"INSERT INTO orders (id, name, note) VALUES (" + n + u", 'O''Brien; " + n +
            u"', \"quoted;name\");\n";
    text += u"UPDATE orders SET note = 'x' /* block; comment */ WHERE id IN (1, 2, 3) AND id = " + n + u";\n";
    if (i % 16 == 0) text += u"prompt step " + n + u"\n";
    text += u"SELECT a, b FROM t WHERE c = '--not a comment' ORDER BY a;\n";
  }
  return text;
}

// Quotes, comments and ";": the text of every command copied out.
size_t HandSplit(const String& AText) {
  size_t count = 0, start = 0;
  const size_t n = AText.size();
  const char16_t* s = AText.data();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      for (++i; i < n && s[i] != c; ++i) {
      }
    } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
      for (i += 2; i < n && s[i] != u'\n'; ++i) {
      }
    } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
      for (i += 2; i + 1 < n && !(s[i] == u'*' && s[i + 1] == u'/'); ++i) {
      }
      ++i;
    } else if (c == u';') {
      String cmd(s + start, i - start);
      benchmark::DoNotOptimize(cmd.data());
      ++count;
      start = i + 1;
    }
  }
  return count;
}

void BM_ScriptParser(benchmark::State& state) {
  const String& text = Script(state.range(0));
  TFakeScriptEngine engine;
  engine.Options.SetEchoCommands(TQXScriptEchoCommands::ecNone);
  engine.Options.SetActualCommandSeparator(u";");
  auto registry = MakeRegistry();
  TScriptText t(text, TQXEncoding::ecUTF16, &engine.Options, registry.get());
  size_t commands = 0;
  for (auto _ : state) {
    // A new parser over the same text from its start.
    t.Text->SetPosition(0);
    TQXScriptParser parser(u"bench.sql", nullptr, t.Text.get(), &engine.Options);
    parser.SetRegistry(registry.get());
    commands = 0;
    while (std::unique_ptr<TQXScriptCommand> cmd{parser.ExtractCommand(&engine)}) ++commands;
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()) * 2);
}

void BM_HandSplitter(benchmark::State& state) {
  const String& text = Script(state.range(0));
  size_t commands = 0;
  for (auto _ : state) commands = HandSplit(text);
  state.counters["commands"] = static_cast<double>(commands);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()) * 2);
}

constexpr int64_t C_MB = 1024 * 1024;
BENCHMARK(BM_ScriptParser)->Arg(C_MB * 25 / 2)->Arg(C_MB * 25)->Arg(C_MB * 50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandSplitter)->Arg(C_MB * 25 / 2)->Arg(C_MB * 25)->Arg(C_MB * 50)->Unit(benchmark::kMillisecond);

}  // namespace
