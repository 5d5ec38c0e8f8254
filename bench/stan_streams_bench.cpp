// Buffered file stream against plain write(2) calls, and UTF-8 <-> UTF-16 conversion through
// the text encoder. Run by hand: build with -DQX_BUILD_BENCH=ON, then bench/stan_streams_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "RtlFiles.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

// Times 8 MiB (8,388,608 bytes) passing through a file in records of several sizes, and a text of
// about a million UTF-16 units converted to UTF-8 and back. The file benchmarks share one path,
// and each creates the file it needs and deletes it at the end, so two runs at once would disturb
// each other. The total is a multiple of each record size, which keeps the reported byte counts
// exact.
constexpr int64_t kTotalBytes = 8 << 20;

String BenchFile() { return GetTempDir() + u"/qx_streams_bench.bin"; }

// Writes kTotalBytes in records of state.range(0) bytes through the buffered stream.
void BM_QXFileStreamWrite(benchmark::State& state) {
  const int32_t rec = static_cast<int32_t>(state.range(0));
  std::string record(static_cast<size_t>(rec), 'r');
  for (auto _ : state) {
    // The stream is made and destroyed inside the loop, so opening and closing the file are part
    // of the time.
    TQXFileStream fs(BenchFile(), fmCreate, 32767);
    for (int64_t done = 0; done < kTotalBytes; done += rec) fs.WriteBuffer(record.data(), rec);
    fs.SyncBuffer(false);
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
  DeleteFile(BenchFile());
}
BENCHMARK(BM_QXFileStreamWrite)->Arg(8)->Arg(64)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

// The same records through one write(2) call each.
void BM_PlainWrite(benchmark::State& state) {
  const size_t rec = static_cast<size_t>(state.range(0));
  std::string record(rec, 'r');
  const std::string name = Utf8Encode(BenchFile());
  for (auto _ : state) {
    // O_TRUNC empties the file, so each pass writes from the start instead of over old data.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Records of 8 bytes make 1,048,576 system calls a pass, records of 65,536 bytes only 128.
    for (int64_t done = 0; done < kTotalBytes; done += static_cast<int64_t>(rec))
      benchmark::DoNotOptimize(::write(fd, record.data(), rec));
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
  ::unlink(name.c_str());
}
BENCHMARK(BM_PlainWrite)->Arg(8)->Arg(64)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);

// Reads the file back in records through the buffered stream.
void BM_QXFileStreamRead(benchmark::State& state) {
  const int32_t rec = static_cast<int32_t>(state.range(0));
  {
    // This scope closes the writing stream before the first reader opens the file.
    TQXFileStream fs(BenchFile(), fmCreate, 32767);
    std::string block(65536, 'r');
    for (int64_t done = 0; done < kTotalBytes; done += 65536) fs.WriteBuffer(block.data(), 65536);
  }
  std::string record(static_cast<size_t>(rec), '\0');
  for (auto _ : state) {
    TQXFileStream fs(BenchFile(), fmOpenRead, 32767);
    // The first short read ends the loop. With 512-byte records that is 16,384 full reads, then
    // one that finds the end.
    while (fs.Read(record.data(), rec) == rec) {
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
  DeleteFile(BenchFile());
}
BENCHMARK(BM_QXFileStreamRead)->Arg(8)->Arg(512)->Unit(benchmark::kMillisecond);

// Text of mostly ASCII with some two-, three- and four-byte characters.
String SampleText() {
  // One unit is 61 UTF-16 units, the last character taking two, and 68 bytes in UTF-8. Whole units
  // are appended, 17,190 of them, so no surrogate pair is cut.
  String unit = u"SELECT name, city FROM clients WHERE city = 'K\u00F6ln' -- \u4E2D\u6587 \U0001F600\r\n";
  String text;
  while (text.size() < (1u << 20)) text += unit;
  return text;
}

void BM_Utf16ToUtf8(benchmark::State& state) {
  const String text = SampleText();
  TQXBuffer buf;
  TQXEncoder enc(&buf);
  enc.SetEncoding(TQXEncoding::ecUTF8);
  for (auto _ : state) {
    void* out = nullptr;
    benchmark::DoNotOptimize(
        enc.Encode(text.data(), static_cast<int32_t>(text.size()), out, TQXEncoding::ecUTF16, TQXEncoding::ecUTF8));
  }
  // The rate counts source bytes, two per UTF-16 unit. The opposite direction counts UTF-8 bytes,
  // so the same text is 2,097,180 bytes here and 1,168,920 there.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8);

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text = Utf8Encode(SampleText());
  TQXBuffer buf;
  TQXEncoder enc(&buf);
  enc.SetEncoding(TQXEncoding::ecUTF8);
  for (auto _ : state) {
    void* out = nullptr;
    benchmark::DoNotOptimize(
        enc.Decode(text.data(), static_cast<int32_t>(text.size()), out, TQXEncoding::ecUTF16, TQXEncoding::ecUTF8));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

}  // namespace
