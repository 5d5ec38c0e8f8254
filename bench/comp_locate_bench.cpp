// Locate on 1,000,000 rows of an attached local table against the dataset's own source view
// asked directly, same rows, same run:
// - by a key the sort leads with (the view's binary search), against the view's Search for the
//   same key row;
// - by a key without such a sort (a scan), against the same Search;
// - by an expression, against the view's Locate with a locator of that expression.
// The dataset adds filling its locate row through the key field and the scroll to the row found.
#include <benchmark/benchmark.h>

#include "RtlString.h"
#include "uQXCompDataSet.h"

using namespace Quonix;

namespace {

constexpr int kRows = 1'000'000;
// Scans search for the row in the middle.
constexpr int kMiddle = kRows / 2;

class TBenchDataSet : public TQXDataSet {
 public:
  TBenchDataSet() {
    FOptions = IPtr<IQXStanOptions>(new TQXOptionsContainer(this, TQXFetchOptions::StaticClass(),
                                                            TQXBottomUpdateOptions::StaticClass(),
                                                            TQXBottomResourceOptions::StaticClass(), nullptr));
    GetResourceOptions()->SetSilentMode(true);
  }
  ~TBenchDataSet() override {
    Destroying();
    Close();
  }
  IQXStanOptions* GetOptionsIntf() override { return FOptions.Get(); }
  void SetOptionsIntf(IQXStanOptions* AValue) override { FOptions = IPtr<IQXStanOptions>(AValue); }

 private:
  IPtr<IQXStanOptions> FOptions;
};

// K: the keys 0 .. kRows-1 in a scattered order (so that a sort on K is not the table's order);
// S: a text; V: a number.
TQXDatSTable* Table() {
  static TQXDatSTable* table = [] {
    auto* t = new TQXDatSTable(u"Bench");
    t->CountRef(1);
    TQXDatSColumnList* columns = t->GetColumns();
    columns->Add(u"K", TQXDataType::dtInt32);
    columns->Add(u"S", TQXDataType::dtAnsiString)->SetSize(20);
    columns->Add(u"V", TQXDataType::dtDouble);
    for (int i = 0; i < kRows; ++i) {
      const int key = static_cast<int>((static_cast<int64_t>(i) * 7919) % kRows);
      t->GetRows()->Add(TQXVariantArray{Variant(key), Variant(u"row" + IntToStr(key)), Variant(key * 0.5)});
    }
    t->AcceptChanges();
    return t;
  }();
  return table;
}

// The keys a sorted search asks for, in turn.
int NextKey(int& AKey) {
  AKey = (AKey + 104729) % kRows;
  return AKey;
}

struct TOpened {
  TBenchDataSet DS;
  explicit TOpened(const String& AIndexFieldNames) {
    DS.AttachTable(Table(), nullptr);
    DS.SetIndexFieldNames(AIndexFieldNames);
    DS.Open();
  }
};

// The view's own search for a key row of column K.
void ViewSearch(benchmark::State& state, const String& AIndexFieldNames, bool AVaryKey) {
  TOpened o(AIndexFieldNames);
  TQXDatSView* view = o.DS.GetSourceView();
  std::unique_ptr<TQXDatSRow> key(Table()->NewRow(false));
  TQXDatSColumnSublist columns;
  columns.Fill(Table(), u"K");
  int k = 0;
  for (auto _ : state) {
    key->BeginForceWrite();
    key->SetData(0, Variant(AVaryKey ? NextKey(k) : kMiddle));
    key->EndForceWrite();
    int index = -1;
    bool found = false;
    view->Search(key.get(), &columns, nullptr, 1, {}, index, found);
    benchmark::DoNotOptimize(index);
    if (!found) state.SkipWithError("not found");
  }
}

void DataSetLocate(benchmark::State& state, const String& AIndexFieldNames, bool AVaryKey) {
  TOpened o(AIndexFieldNames);
  int k = 0;
  for (auto _ : state)
    if (!o.DS.Locate(u"K", Variant(AVaryKey ? NextKey(k) : kMiddle), {})) state.SkipWithError("not found");
}

void BM_ViewSearch_Sorted(benchmark::State& state) { ViewSearch(state, u"K", true); }
void BM_Locate_Sorted(benchmark::State& state) { DataSetLocate(state, u"K", true); }
void BM_ViewSearch_Scan(benchmark::State& state) { ViewSearch(state, u"V", false); }
void BM_Locate_Scan(benchmark::State& state) { DataSetLocate(state, u"V", false); }

const String CExpression = u"K = " + IntToStr(kMiddle);

void BM_ViewLocate_Expression(benchmark::State& state) {
  TOpened o{String()};
  TQXDatSView* view = o.DS.GetSourceView();
  auto* locator = new TQXDatSMechFilter();
  locator->SetExpression(CExpression);
  locator->SetLocator(true);
  view->GetMechanisms()->Add(locator);
  locator->SetActive(true);
  for (auto _ : state) {
    int index = -1;
    if (!view->Locate(index, true, true)) state.SkipWithError("not found");
    benchmark::DoNotOptimize(index);
  }
  view->GetMechanisms()->Remove(locator);
}

void BM_LocateEx_Expression(benchmark::State& state) {
  TOpened o{String()};
  for (auto _ : state)
    if (!o.DS.LocateEx(CExpression, {}, nullptr)) state.SkipWithError("not found");
}

}  // namespace

BENCHMARK(BM_ViewSearch_Sorted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Locate_Sorted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewSearch_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLocate_Expression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateEx_Expression)->Unit(benchmark::kMillisecond);
