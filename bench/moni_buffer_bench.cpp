// The trace monitor's buffer: 1M notifications of six kinds (half filtered out, some multi-line,
// some with arguments) through a client record into a buffer that holds them all (count mode) and
// into one that overwrites (memory mode), then 1M random reads of display lines; beside the same
// work on a std::deque<std::u16string> (filter, escape, indent, pop at the same capacity); the
// reads also in batches under one hold of the lock each; and a 1M-item export. Each run checks the
// lines it stored.
#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <string>

#include "RtlFiles.h"
#include "fMainFrm_Model.h"

using namespace Quonix;

namespace {

using EK = TQXMoniEventKind;
using ES = TQXMoniEventStep;

// One number serves as the notifications per fill, the reads per pass and the count-mode capacity.
// It divides evenly by the batch of 64 (15,625 batches), so the batched reads come to exactly this
// many too.
constexpr int C_Items = 1000000;
// The first three kinds are the ones HalfFiltered selects and AnchorFill tests for; the last three
// make up the dropped half. A change here has to be matched in both places.
constexpr EK C_Kinds[] = {EK::ekCmdPrepare, EK::ekCmdExecute, EK::ekCmdDataIn,
                          EK::ekVendor,     EK::ekConnConnect, EK::ekCmdDataOut};

struct TEvent {
  EK Kind;
  ES Step;
  String Text;
  Variant Args;
};

const std::vector<TEvent>& Events() {
  static const std::vector<TEvent> events = [] {
    std::vector<TEvent> result;
    for (int i = 0; i < 600; ++i) {
      // Kinds repeat every six events and steps every three, so a kind keeps one step: prepare is
      // a start, execute a progress, data-in an end. Each run of three events opens and closes one
      // level.
      TEvent e{C_Kinds[i % 6], i % 3 == 0 ? ES::esStart : i % 3 == 1 ? ES::esProgress : ES::esEnd, String(), Variant()};
      e.Text = i % 5 == 0 ? u"select id, name\nfrom orders\nwhere id = :id" : u"Execute statement " + IntToStr(i);
      // Names and values alternate in the array. Every twentieth event (0, 20, 40 and so on) has
      // both arguments and a multi-line text.
      if (i % 4 == 0) e.Args = VarArrayOf({Variant(String(u"@SQL")), Variant(String(u"select 1")), Variant(String(u"Rows")), Variant(i)});
      result.push_back(std::move(e));
    }
    return result;
  }();
  return events;
}

TQXMoniOptions HalfFiltered(TQXMoniBufferMode AMode, int ACapacity) {
  TQXMoniOptions options;
  options.EventKinds = TQXMoniEventKinds{EK::ekCmdPrepare, EK::ekCmdExecute, EK::ekCmdDataIn};
  options.BufferMode = AMode;
  options.BufferCapacity = ACapacity;
  return options;
}

// The client is handed the address of AOptions. Callers declare the options before the client, so
// that, with locals destroyed in reverse order, the options outlive it.
std::unique_ptr<TQXMoniClientInfo> NewClient(TQXMoniOptions& AOptions) {
  TQXMoniRemoteServerQueueItem connect;
  connect.FHost = u"127.0.0.1";
  connect.FMessage = u"/usr/bin/app;Bench";
  connect.FProcessID = 1;
  connect.FMonitorID = 1;
  return std::make_unique<TQXMoniClientInfo>(connect, std::vector<String>{}, &AOptions);
}

void Fill(TQXMoniClientInfo& AClient) {
  const std::vector<TEvent>& events = Events();
  for (int i = 0; i < C_Items; ++i) {
    const TEvent& e = events[i % events.size()];
    AClient.Notify(e.Kind, e.Step, e.Text, u"Conn.Cmd", e.Args, static_cast<uint32_t>(i));
  }
}

void Add(benchmark::State& AState, TQXMoniBufferMode AMode, int ACapacity) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TQXMoniOptions options = HalfFiltered(AMode, ACapacity);
    auto client = NewClient(options);
    AState.ResumeTiming();
    Fill(*client);
    AState.PauseTiming();
    if (client->GetBuffer()->GetCount() == 0 || client->GetBuffer()->GetText(0).empty())
      AState.SkipWithError("nothing was stored");
    // The client goes out of scope after this call, so freeing its buffer counts in the measured
    // time, just as freeing the deque does in BM_AddAnchor.
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * C_Items);
}

void BM_AddCountMode(benchmark::State& AState) { Add(AState, TQXMoniBufferMode::tmLimitItems, C_Items); }
BENCHMARK(BM_AddCountMode)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_AddMemoryMode(benchmark::State& AState) { Add(AState, TQXMoniBufferMode::tmLimitMemory, 262144); }
BENCHMARK(BM_AddMemoryMode)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor: filter, escape (control characters, tabs), indent by level, the display line's cut,
// into a deque popped at the same count.
void AnchorFill(std::deque<std::u16string>& ALines, size_t ACapacity) {
  const std::vector<TEvent>& events = Events();
  int level = 0;
  for (int i = 0; i < C_Items; ++i) {
    const TEvent& e = events[i % events.size()];
    // The level falls before an end's line is built and rises only after a start's, so both stand
    // at the same indent: start 0 spaces, progress 4, end 0. Both changes sit outside the kind
    // filter, so dropped events move the level too.
    if (e.Step == ES::esEnd) --level;
    if (e.Kind == EK::ekCmdPrepare || e.Kind == EK::ekCmdExecute || e.Kind == EK::ekCmdDataIn) {
      std::u16string line(static_cast<size_t>(std::max(level, 0) * 4), u' ');
      line += e.Step == ES::esStart ? u">> " : e.Step == ES::esProgress ? u" . " : u"<< ";
      for (char16_t c : e.Text) {
        // Line breaks pass unescaped because the cut below searches for them. Other control
        // characters become # and a digit: a tab (9) gives #9.
        if (c > 31 || c == 10 || c == 13)
          line += c;
        else
          line += u"#" + std::u16string(1, static_cast<char16_t>(u'0' + c % 10));
      }
      if (VarIsArray(e.Args)) line += u" [SQL=select 1, Rows=" + std::u16string(1, u'0') + u"]";
      // The cut comes after the arguments are appended, so a multi-line text loses them as well:
      // event 0 ends up as ">> select id, name ...".
      const size_t eol = line.find_first_of(u"\r\n");
      if (eol != std::u16string::npos) line = line.substr(0, eol) + u" ...";
      ALines.push_back(std::move(line));
      if (ALines.size() > ACapacity) ALines.pop_front();
    }
    if (e.Step == ES::esStart) ++level;
  }
}

// Of the 1,000,000 events 500,001 pass the filter (three in each of 166,666 full rounds of six,
// three more in the last four), so a deque of C_Items keeps them all and back() has a line to
// return.
void BM_AddAnchor(benchmark::State& AState) {
  for (auto _ : AState) {
    std::deque<std::u16string> lines;
    AnchorFill(lines, C_Items);
    benchmark::DoNotOptimize(lines.back().data());
  }
  AState.SetItemsProcessed(AState.iterations() * C_Items);
}
BENCHMARK(BM_AddAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadRandom(benchmark::State& AState) {
  TQXMoniOptions options = HalfFiltered(TQXMoniBufferMode::tmLimitItems, C_Items);
  auto client = NewClient(options);
  Fill(*client);
  TQXMoniBuffer& buffer = *client->GetBuffer();
  const int count = buffer.GetCount();
  // The fixed seed gives the three read benchmarks the same number sequence. The modulo needs a
  // count above zero, hence the fill before it.
  std::mt19937 random(7);
  size_t chars = 0;
  for (auto _ : AState) {
    for (int i = 0; i < C_Items; ++i) chars += buffer.GetText(static_cast<int>(random() % count)).size();
  }
  benchmark::DoNotOptimize(chars);
  AState.SetItemsProcessed(AState.iterations() * C_Items);
}
BENCHMARK(BM_ReadRandom)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same reads in batches of a screenful (64 rows), each batch under one hold of the lock, as
// the list reads the rows it paints.
void BM_ReadRandomBatched(benchmark::State& AState) {
  constexpr int C_Batch = 64;
  TQXMoniOptions options = HalfFiltered(TQXMoniBufferMode::tmLimitItems, C_Items);
  auto client = NewClient(options);
  Fill(*client);
  TQXMoniBuffer& buffer = *client->GetBuffer();
  const int count = buffer.GetCount();
  std::mt19937 random(7);
  size_t chars = 0;
  for (auto _ : AState) {
    for (int i = 0; i < C_Items; i += C_Batch) {
      // The reader lives for one pass of the outer loop, so the lock is released between batches.
      const TQXMoniBuffer::TReader items(buffer);
      for (int j = 0; j < C_Batch; ++j) chars += items.GetText(static_cast<int>(random() % count)).size();
    }
  }
  benchmark::DoNotOptimize(chars);
  AState.SetItemsProcessed(AState.iterations() * C_Items);
}
BENCHMARK(BM_ReadRandomBatched)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadRandomAnchor(benchmark::State& AState) {
  std::deque<std::u16string> lines;
  AnchorFill(lines, C_Items);
  std::mt19937 random(7);
  size_t chars = 0;
  for (auto _ : AState) {
    // The explicit copy makes the anchor pay for building a string on each read.
    for (int i = 0; i < C_Items; ++i) chars += std::u16string(lines[random() % lines.size()]).size();
  }
  benchmark::DoNotOptimize(chars);
  AState.SetItemsProcessed(AState.iterations() * C_Items);
}
BENCHMARK(BM_ReadRandomAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Export(benchmark::State& AState) {
  TQXMoniOptions options = HalfFiltered(TQXMoniBufferMode::tmLimitItems, C_Items);
  auto client = NewClient(options);
  Fill(*client);
  const String file = IncludeTrailingPathDelimiter(GetTempDir()) + u"qx_moni_buffer_bench.txt";
  for (auto _ : AState) client->GetBuffer()->SaveToFile(file, true, true);
  // The size has to be read before the file is deleted.
  AState.counters["bytes"] = static_cast<double>(FileSize(file));
  DeleteFile(file);
  // The rate counts the items the buffer holds, not the notifications sent to it.
  AState.SetItemsProcessed(AState.iterations() * client->GetBuffer()->GetCount());
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
