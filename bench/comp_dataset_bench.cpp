// Opening a dataset over the 1,000,000-row table with a filter text (half the rows pass) against
// building the same filtered view on the table directly.
// Editing 100,000 rows in cached mode (two field writes each, posted, then committed) against the
// same edits on the rows directly.
// Walking 1,000,000 rows of an attached local table (integer, double, 20-character text, date,
// BCD) with Next and reading every field through the host's accessors, against a loop reading
// the same values straight from the rows into the same forms. The dataset adds the host's
// record cycle and a column lookup per value.
// Saving and loading a dataset of 1,000,000 rows (the same five columns) in each storage format,
// against saving and loading its manager through the storage directly.
#include <benchmark/benchmark.h>

#include <cstring>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXCompDataSet.h"
#include "uQXStanStorage.h"

using namespace Quonix;

namespace {

constexpr int kRows = 1'000'000;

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

TQXDatSTable* Table() {
  static TQXDatSTable* table = [] {
    auto* t = new TQXDatSTable(u"Bench");
    t->CountRef(1);
    TQXDatSColumnList* columns = t->GetColumns();
    columns->Add(u"I", TQXDataType::dtInt32);
    columns->Add(u"F", TQXDataType::dtDouble);
    columns->Add(u"S", TQXDataType::dtAnsiString)->SetSize(20);
    columns->Add(u"D", TQXDataType::dtDate);
    TQXDatSColumn* bcd = columns->Add(u"B", TQXDataType::dtFmtBCD);
    bcd->SetPrecision(18);
    bcd->SetScale(4);
    for (int i = 0; i < kRows; ++i) {
      String text = IntToStr(i);
      text.insert(0, 20 - text.size(), u'x');
      t->GetRows()->Add(TQXVariantArray{Variant(i), Variant(i * 0.5), Variant(text), Variant(TDateTime(40000 + i % 5000)),
                                        VarFMTBcdCreate(IntToStr(i) + u".25")});
    }
    t->AcceptChanges();
    return t;
  }();
  return table;
}

// What one row's values add up to, so that nothing is optimised away.
struct TSink {
  int64_t Ints = 0;
  double Floats = 0;
  size_t Chars = 0;
  double Dates = 0;
  int Digits = 0;
};

void BM_DataSetNextReadingFiveFields(benchmark::State& state) {
  TQXDatSTable* table = Table();
  TBenchDataSet ds;
  ds.AttachTable(table, nullptr);
  ds.Open();
  TField* fields[5];
  for (int i = 0; i < 5; ++i) fields[i] = ds.GetFields()->GetFields(i);
  for (auto _ : state) {
    TSink sink;
    for (ds.First(); !ds.GetEOF(); ds.Next()) {
      sink.Ints += fields[0]->GetAsInteger();
      sink.Floats += fields[1]->GetAsFloat();
      sink.Chars += fields[2]->GetAsString().size();
      sink.Dates += fields[3]->GetAsDateTime();
      sink.Digits += fields[4]->GetAsBCD().Precision;
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The record cycle alone: what Next costs without reading a value.
void BM_DataSetNextOnly(benchmark::State& state) {
  TBenchDataSet ds;
  ds.AttachTable(Table(), nullptr);
  ds.Open();
  for (auto _ : state) {
    int64_t rows = 0;
    for (ds.First(); !ds.GetEOF(); ds.Next()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RowsReadDirectly(benchmark::State& state) {
  TQXDatSTable* table = Table();
  TQXDatSTableRowList* rows = table->GetRows();
  for (auto _ : state) {
    TSink sink;
    for (int r = 0; r < rows->GetCount(); ++r) {
      TQXDatSRow* row = rows->GetItemsI(r);
      void* value = nullptr;
      uint32_t len = 0;
      if (row->GetData(0, TQXDatSRowVersion::rvDefault, value, 0, len, false)) {
        int32_t v;
        std::memcpy(&v, value, sizeof(v));
        sink.Ints += v;
      }
      if (row->GetData(1, TQXDatSRowVersion::rvDefault, value, 0, len, false)) {
        double v;
        std::memcpy(&v, value, sizeof(v));
        sink.Floats += v;
      }
      if (row->GetData(2, TQXDatSRowVersion::rvDefault, value, 0, len, false))
        sink.Chars += Utf8ToString(std::string_view(static_cast<const char*>(value), len)).size();
      if (row->GetData(3, TQXDatSRowVersion::rvDefault, value, 0, len, false)) {
        TTimeStamp stamp{};
        std::memcpy(&stamp.Date, value, sizeof(stamp.Date));
        sink.Dates += TimeStampToDateTime(stamp);
      }
      if (row->GetData(4, TQXDatSRowVersion::rvDefault, value, 0, len, false)) {
        TBcd v;
        std::memcpy(&v, value, sizeof(v));
        sink.Digits += v.Precision;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// -- Editing: 100,000 cached edits of two fields each, posted, then committed, against the same
// edits made on the rows directly (edit, two writes, end of edit; all accepted at the end as the
// commit does). The dataset adds the host's edit cycle, its events and the request check per row.

constexpr int kEditRows = 100'000;

TQXDatSTable* EditTable() {
  auto* t = new TQXDatSTable(u"Edits");
  t->CountRef(1);
  t->GetColumns()->Add(u"I", TQXDataType::dtInt32);
  t->GetColumns()->Add(u"F", TQXDataType::dtDouble);
  for (int i = 0; i < kEditRows; ++i) t->GetRows()->Add(TQXVariantArray{Variant(i), Variant(i * 0.5)});
  t->AcceptChanges();
  return t;
}

void BM_DataSetCachedEditsPostedAndCommitted(benchmark::State& state) {
  TQXDatSTable* table = EditTable();
  {
    TBenchDataSet ds;
    ds.AttachTable(table, nullptr);
    ds.Open();
    ds.SetCachedUpdates(true);
    TField* i = ds.GetFields()->GetFields(0);
    TField* f = ds.GetFields()->GetFields(1);
    for (auto _ : state) {
      for (ds.First(); !ds.GetEOF(); ds.Next()) {
        ds.Edit();
        i->SetAsInteger(i->GetAsInteger() + 1);
        f->SetAsFloat(f->GetAsFloat() + 1);
        ds.Post();
      }
      ds.CommitUpdates();
    }
  }
  table->RemRef();
  state.SetItemsProcessed(state.iterations() * kEditRows);
}

void BM_RowsEditedDirectly(benchmark::State& state) {
  TQXDatSTable* table = EditTable();
  TQXDatSTableRowList* rows = table->GetRows();
  for (auto _ : state) {
    for (int r = 0; r < rows->GetCount(); ++r) {
      TQXDatSRow* row = rows->GetItemsI(r);
      void* value = nullptr;
      uint32_t len = 0;
      int32_t iv = 0;
      double fv = 0;
      if (row->GetData(0, TQXDatSRowVersion::rvDefault, value, 0, len, false)) std::memcpy(&iv, value, sizeof(iv));
      if (row->GetData(1, TQXDatSRowVersion::rvDefault, value, 0, len, false)) std::memcpy(&fv, value, sizeof(fv));
      ++iv;
      fv += 1;
      row->BeginEdit();
      row->SetData(0, &iv, sizeof(iv));
      row->SetData(1, &fv, sizeof(fv));
      row->EndEdit();
    }
    table->AcceptChanges();
  }
  table->RemRef();
  state.SetItemsProcessed(state.iterations() * kEditRows);
}

constexpr const char16_t* kFilter = u"F < 250000";

void BM_DataSetOpenedFiltered(benchmark::State& state) {
  TQXDatSTable* table = Table();
  TBenchDataSet ds;
  ds.AttachTable(table, nullptr);
  ds.SetFilter(kFilter);
  ds.SetFiltered(true);
  int64_t shown = 0;
  for (auto _ : state) {
    ds.Open();
    shown += ds.GetSourceView()->GetRows()->GetCount();
    ds.Close();
  }
  benchmark::DoNotOptimize(shown);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FilteredViewBuiltDirectly(benchmark::State& state) {
  TQXDatSTable* table = Table();
  int64_t shown = 0;
  for (auto _ : state) {
    auto* view = new TQXDatSView(table, u"F", TQXDatSViewCreator::vcUser);
    view->GetMechanisms()->AddFilter(kFilter, {});
    view->SetActive(true);
    shown += view->GetRows()->GetCount();
    delete view;
  }
  benchmark::DoNotOptimize(shown);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// -- Saving and loading

class TManagedBenchDataSet : public TBenchDataSet {
 public:
  TQXDatSManager* Manager = nullptr;
  TQXDatSManager* DoGetDatSManager() override { return Manager; }
};

// A manager holding one 1,000,000-row table like Table().
TQXDatSManager* StoredManager() {
  static TQXDatSManager* manager = [] {
    auto* m = new TQXDatSManager();
    m->CountRef(1);
    TQXDatSTable* t = m->GetTables()->Add(u"Bench");
    t->GetColumns()->Assign(Table()->GetColumns());
    t->Import(Table());
    return m;
  }();
  return manager;
}

TQXStorageFormat FormatOf(const benchmark::State& state) {
  return state.range(0) == 0 ? TQXStorageFormat::sfBinary : TQXStorageFormat::sfXML;
}

// The stream a dataset of StoredManager() writes, made once per format.
TMemoryStream& SavedStream(TQXStorageFormat AFormat) {
  static TMemoryStream streams[2];
  TMemoryStream& stream = streams[AFormat == TQXStorageFormat::sfXML];
  if (stream.GetSize() == 0) {
    TQXBottomResourceOptions options;
    options.RestoreDefaults();
    std::unique_ptr<TQXStorage> storage = QXStorageManager()->GetStorage(String(), AFormat, &options);
    storage->Open(String(), &stream, TQXStorageMode::smWrite);
    StoredManager()->SaveToStorage(storage.get());
    storage->Close();
  }
  return stream;
}

void BM_DataSetSavedToStream(benchmark::State& state) {
  TManagedBenchDataSet ds;
  ds.Manager = StoredManager();
  ds.AttachTable(StoredManager()->GetTables()->GetItemsI(0), nullptr);
  ds.Open();
  for (auto _ : state) {
    TMemoryStream stream;
    ds.SaveToStream(&stream, FormatOf(state));
    benchmark::DoNotOptimize(stream.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ManagerSavedThroughStorage(benchmark::State& state) {
  TQXBottomResourceOptions options;
  options.RestoreDefaults();
  for (auto _ : state) {
    TMemoryStream stream;
    std::unique_ptr<TQXStorage> storage = QXStorageManager()->GetStorage(String(), FormatOf(state), &options);
    storage->Open(String(), &stream, TQXStorageMode::smWrite);
    StoredManager()->SaveToStorage(storage.get());
    storage->Close();
    benchmark::DoNotOptimize(stream.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DataSetLoadedFromStream(benchmark::State& state) {
  TMemoryStream& stream = SavedStream(FormatOf(state));
  TQXDatSManager manager;
  TManagedBenchDataSet ds;
  ds.Manager = &manager;
  for (auto _ : state) {
    stream.SetPosition(0);
    ds.LoadFromStream(&stream, FormatOf(state));
    benchmark::DoNotOptimize(ds.GetTable());
  }
  ds.Close();
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ManagerLoadedThroughStorage(benchmark::State& state) {
  TMemoryStream& stream = SavedStream(FormatOf(state));
  TQXBottomResourceOptions options;
  options.RestoreDefaults();
  TQXDatSManager manager;
  for (auto _ : state) {
    stream.SetPosition(0);
    manager.Reset();
    std::unique_ptr<TQXStorage> storage = QXStorageManager()->GetStorage(String(), FormatOf(state), &options);
    storage->Open(String(), &stream, TQXStorageMode::smRead);
    manager.LoadFromStorage(storage.get());
    benchmark::DoNotOptimize(manager.GetTables()->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace


BENCHMARK(BM_DataSetOpenedFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredViewBuiltDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetCachedEditsPostedAndCommitted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsEditedDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetNextReadingFiveFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetNextOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsReadDirectly)->Unit(benchmark::kMillisecond);
// Argument 0: binary, 1: XML.
BENCHMARK(BM_DataSetSavedToStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerSavedThroughStorage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetLoadedFromStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerLoadedThroughStorage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
