// The local engine's bulk fetch path beside a plain C++ anchor on the same values: 1,000,000
// rows of int32, int64, double, currency, date-time, date, Boolean, FMTBcd, wide string (size
// 20) and ANSI string (size 40), appended in a heavy fetch (NewRow, one raw SetData per column,
// Rows.Add) and pushed into a std::vector of a struct with the same fields.
//
// Counters: rows per second, and the heap in use after the load (mallinfo2: allocated chunks and
// mapped blocks, less what was in use before) per row, also as a multiple of the raw value bytes.
// The strings are filled to their column's size, and in the "half" runs to half of it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlString.h"
#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

constexpr int CRows = 1000000;
constexpr int CWideSize = 20, CAnsiSize = 40;

// Pre-generated values, one per row and column.
struct TValues {
  std::vector<int32_t> Int32;
  std::vector<int64_t> Int64;
  std::vector<double> Double;
  std::vector<int64_t> Currency;
  std::vector<double> DateTime;
  std::vector<int32_t> Date;
  std::vector<uint16_t> Boolean;
  std::vector<TBcd> Bcd;
  std::vector<std::u16string> Wide;
  std::vector<std::string> Ansi;
  size_t RawBytes = 0;  // of one row

  explicit TValues(bool AHalf) {
    const size_t wideLen = AHalf ? CWideSize / 2 : CWideSize, ansiLen = AHalf ? CAnsiSize / 2 : CAnsiSize;
    for (int i = 0; i < CRows; ++i) {
      Int32.push_back(i);
      Int64.push_back(int64_t{i} * 1000003);
      Double.push_back(i * 0.25);
      Currency.push_back(int64_t{i} * 10000 + 1234);
      DateTime.push_back(63840000000000.0 + i * 1000.0);
      Date.push_back(738000 + i % 1000);
      Boolean.push_back(i % 2);
      Bcd.push_back(StrToBcd(IntToStr(i) + u".25", u'.'));
      std::u16string wide(wideLen, u'a' + i % 26);
      Wide.push_back(wide);
      Ansi.push_back(std::string(ansiLen, static_cast<char>('A' + i % 26)));
    }
    RawBytes = 4 + 8 + 8 + 8 + 8 + 4 + 2 + sizeof(TBcd) + wideLen * 2 + ansiLen;
  }
  static const TValues& Get(bool AHalf) {
    static const TValues full(false), half(true);
    return AHalf ? half : full;
  }
};

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Runs ALoad (which answers what holds the rows) once per iteration and reports the rows per
// second and the heap that the loaded rows hold; freeing them is not timed.
template <class TLoad>
void MeasureLoads(benchmark::State& AState, const TValues& AValues, TLoad ALoad) {
  size_t bytes = 0;
  for (auto _ : AState) {
    const size_t before = HeapInUse();
    auto loaded = ALoad();
    AState.PauseTiming();
    bytes = HeapInUse() - before;
    loaded.reset();
    AState.ResumeTiming();
  }
  AState.counters["bytes/row"] = static_cast<double>(bytes) / CRows;
  AState.counters["x raw"] = static_cast<double>(bytes) / CRows / static_cast<double>(AValues.RawBytes);
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

std::unique_ptr<TQXDatSTable> MakeTable() {
  auto table = std::make_unique<TQXDatSTable>(u"Fetched");
  TQXDatSColumnList* columns = table->GetColumns();
  columns->Add(u"Int32", TQXDataType::dtInt32);
  columns->Add(u"Int64", TQXDataType::dtInt64);
  columns->Add(u"Double", TQXDataType::dtDouble);
  columns->Add(u"Currency", TQXDataType::dtCurrency);
  columns->Add(u"DateTime", TQXDataType::dtDateTime);
  columns->Add(u"Date", TQXDataType::dtDate);
  columns->Add(u"Boolean", TQXDataType::dtBoolean);
  columns->Add(u"Bcd", TQXDataType::dtFmtBCD);
  columns->Add(u"Wide", TQXDataType::dtWideString)->SetSize(CWideSize);
  columns->Add(u"Ansi", TQXDataType::dtAnsiString)->SetSize(CAnsiSize);
  return table;
}

void BM_DatSFetchAppend(benchmark::State& AState) {
  const TValues& values = TValues::Get(AState.range(0) != 0);
  MeasureLoads(AState, values, [&] {
    std::unique_ptr<TQXDatSTable> table = MakeTable();
    TQXDatSTableRowList* rows = table->GetRows();
    TQXDatSLoadState load;
    table->BeginLoadData(load, TQXDatSHandleMode::lmHavyFetching);
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = table->NewRow(false);
      row->SetData(0, &values.Int32[i], 4);
      row->SetData(1, &values.Int64[i], 8);
      row->SetData(2, &values.Double[i], 8);
      row->SetData(3, &values.Currency[i], 8);
      row->SetData(4, &values.DateTime[i], 8);
      row->SetData(5, &values.Date[i], 4);
      row->SetData(6, &values.Boolean[i], 2);
      row->SetData(7, &values.Bcd[i], sizeof(TBcd));
      row->SetData(8, values.Wide[i].data(), static_cast<uint32_t>(values.Wide[i].size()));
      row->SetData(9, values.Ansi[i].data(), static_cast<uint32_t>(values.Ansi[i].size()));
      rows->Add(row);
    }
    table->EndLoadData(load);
    return table;
  });
}
BENCHMARK(BM_DatSFetchAppend)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMillisecond);

// The anchor: the same values pushed into a vector of a plain struct.
struct TRowStruct {
  int32_t Int32;
  int64_t Int64;
  double Double;
  int64_t Currency;
  double DateTime;
  int32_t Date;
  uint16_t Boolean;
  TBcd Bcd;
  std::u16string Wide;
  std::string Ansi;
};

void BM_VectorStructAppend(benchmark::State& AState) {
  const TValues& values = TValues::Get(AState.range(0) != 0);
  MeasureLoads(AState, values, [&] {
    auto rows = std::make_unique<std::vector<TRowStruct>>();
    for (int i = 0; i < CRows; ++i)
      rows->push_back({values.Int32[i], values.Int64[i], values.Double[i], values.Currency[i], values.DateTime[i],
                       values.Date[i], values.Boolean[i], values.Bcd[i], values.Wide[i], values.Ansi[i]});
    benchmark::DoNotOptimize(rows->data());
    return rows;
  });
}
BENCHMARK(BM_VectorStructAppend)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMillisecond);

}  // namespace
