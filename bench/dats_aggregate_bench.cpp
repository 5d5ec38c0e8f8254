// A view of 100,000 rows sorted on a group column (100 rows per group) carrying SUM or MIN per
// group, beside the anchor: the same view without aggregates. Each run times one insert (the row
// is then deleted untimed) or one delete (the row was inserted untimed) of a row in a scattered
// group. A delete with MIN adds the row's group up again only when the row held the group's
// minimum: about one in a hundred here, every one in the last case, whose timed rows are each
// their group's new minimum.
#include <benchmark/benchmark.h>

#include "uQXDatSManager.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr int CPerGroup = 100;

enum TAggregate { agNone, agSum, agMin, agMinHeld };

struct TGroupedView {
  TQXDatSTable Table{u"T"};
  TQXDatSView* View;
  int32_t NextId = 0;
  // Set once the view stands: the timed rows then carry X -1, below every value of the table.
  bool HeldMinimum = false;
  explicit TGroupedView(TAggregate AKind) {
    Table.GetColumns()->Add(u"G", TQXDataType::dtInt32);
    Table.GetColumns()->Add(u"ID", TQXDataType::dtInt32);
    Table.GetColumns()->Add(u"X", TQXDataType::dtInt32);
    for (int i = 0; i < CRows; ++i) Add(i / CPerGroup);
    View = new TQXDatSView(&Table, u"ByGroup", TQXDatSViewCreator::vcUser);
    View->GetMechanisms()->AddSort(u"G;ID", u"", u"", {});
    View->SetActive(true);
    if (AKind != agNone) View->GetAggregates()->Add(u"A", AKind == agSum ? u"SUM(X)" : u"MIN(X)", 1);
    HeldMinimum = AKind == agMinHeld;
  }
  // Values 0 .. 999 (the product in 64 bits: the identifiers pass 2^31 / 7919 in long runs).
  TQXDatSRow* Add(int32_t AGroup) {
    const int32_t id = NextId++;
    const auto x = static_cast<int32_t>(int64_t{id} * 7919 % 1000);
    return Table.GetRows()->Add(TQXVariantArray{AGroup, id, HeldMinimum ? -1 : x});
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

// aggregate: 0 none (the anchor), 1 SUM, 2 MIN, 3 MIN with each timed row its group's minimum.
BENCHMARK(BM_DatSAggregateInsert)->DenseRange(0, 3)->ArgName("aggregate")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DatSAggregateDelete)->DenseRange(0, 3)->ArgName("aggregate")->Unit(benchmark::kMicrosecond);

}  // namespace
