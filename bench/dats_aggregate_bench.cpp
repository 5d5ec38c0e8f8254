// A view of 100,000 rows sorted on a group column (100 rows per group) carrying SUM or MIN per
// group, beside the anchor: the same view without aggregates. Each run times one insert (the row
// is then deleted untimed) or one delete (the row was inserted untimed) of a row in a scattered
// group. A delete with MIN recalculates the row's group.
#include <benchmark/benchmark.h>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr int CPerGroup = 100;

enum TAggregate { agNone, agSum, agMin };

struct TGroupedView {
  TQXDatSTable Table{u"T"};
  TQXDatSView* View;
  int32_t NextId = 0;
  explicit TGroupedView(TAggregate AKind) {
    Table.GetColumns()->Add(u"G", TQXDataType::dtInt32);
    Table.GetColumns()->Add(u"ID", TQXDataType::dtInt32);
    Table.GetColumns()->Add(u"X", TQXDataType::dtInt32);
    for (int i = 0; i < CRows; ++i) Add(i / CPerGroup);
    View = new TQXDatSView(&Table, u"ByGroup", TQXDatSViewCreator::vcUser);
    View->GetMechanisms()->AddSort(u"G;ID", u"", u"", {});
    View->SetActive(true);
    if (AKind != agNone) View->GetAggregates()->Add(u"A", AKind == agSum ? u"SUM(X)" : u"MIN(X)", 1);
  }
  TQXDatSRow* Add(int32_t AGroup) {
    const int32_t id = NextId++;
    return Table.GetRows()->Add(TQXVariantArray{AGroup, id, (id * 7919) % 1000});
  }
  int32_t Group(int64_t AIteration) const { return static_cast<int32_t>((AIteration * 397) % (CRows / CPerGroup)); }
};

void BM_DatSAggregateInsert(benchmark::State& AState) {
  TGroupedView grouped(static_cast<TAggregate>(AState.range(0)));
  int64_t i = 0;
  for (auto _ : AState) {
    TQXDatSRow* row = grouped.Add(grouped.Group(i++));
    AState.PauseTiming();
    row->Delete();
    AState.ResumeTiming();
  }
}

void BM_DatSAggregateDelete(benchmark::State& AState) {
  TGroupedView grouped(static_cast<TAggregate>(AState.range(0)));
  int64_t i = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    TQXDatSRow* row = grouped.Add(grouped.Group(i++));
    AState.ResumeTiming();
    row->Delete();
  }
}

// aggregate: 0 none (the anchor), 1 SUM, 2 MIN.
BENCHMARK(BM_DatSAggregateInsert)->DenseRange(0, 2)->ArgName("aggregate")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DatSAggregateDelete)->DenseRange(0, 2)->ArgName("aggregate")->Unit(benchmark::kMicrosecond);

}  // namespace
