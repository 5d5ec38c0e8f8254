// Modified rows per second posted one by one through a table adapter (Update(row) with a built,
// kept key-only UPDATE) on the fake driver, beside the anchor: the same number of single
// executions of one prepared fake command whose two parameters are set directly. The driver's
// work is the same in both, so the ratio is what posting adds (request checks, the automatic
// transaction, binding by column paths, the row-count check, the probe for more result sets).
#include <benchmark/benchmark.h>

#include "uQXDAptManager.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

constexpr int CRows = 1000;

struct TBenchPost {
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  IPtr<IQXPhysCommand> Select;
  IPtr<IQXDAptTableAdapter> Adapter;
  std::vector<TQXDatSRow*> Rows;

  TBenchPost() {
    TestDriverScript().LogExecutes = false;
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Conn->GetOptions()->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Conn->CreateCommand(Select);
    Select->SetCommandText(u"SELECT ID, NAME FROM ORDERS");
    TQXUpdateOptions* update = Select->GetOptions()->GetUpdateOptions();
    update->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    update->SetUpdateChangedFields(false);
    update->SetRefreshMode(TQXRefreshMode::rmManual);
    QXCreateInterface(Adapter);
    Adapter->SetSelectCommand(Select.Get());
    auto* table = new TQXDatSTable(u"ORDERS");
    table->SetSourceName(u"ORDERS");
    TQXDatSColumn* id = table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
    id->SetSourceName(u"ID");
    id->SetAttributes({TQXDataAttribute::caBase, TQXDataAttribute::caSearchable});
    id->SetOptions({TQXDataOption::coInUpdate, TQXDataOption::coInWhere, TQXDataOption::coInKey});
    TQXDatSColumn* name = table->GetColumns()->Add(u"NAME", TQXDataType::dtWideString);
    name->SetSourceName(u"NAME");
    name->SetSize(20);
    name->SetAttributes({TQXDataAttribute::caBase, TQXDataAttribute::caAllowNull});
    name->SetOptions({TQXDataOption::coAllowNull, TQXDataOption::coInUpdate, TQXDataOption::coInWhere});
    table->CountRef(0);
    Adapter->SetDatSTable(table);
    TQXDatSLoadState load;
    table->BeginLoadData(load, TQXDatSHandleMode::lmFetching);
    for (int i = 0; i < CRows; ++i) {
      TQXDatSRow* row = table->NewRow(false);
      row->SetData(0, Variant(i));
      row->SetData(1, Variant(u"name"));
      table->GetRows()->Add(row);
      Rows.push_back(row);
    }
    table->EndLoadData(load);
    // Modified once: a posted row stays modified until its changes are accepted.
    for (TQXDatSRow* row : Rows) {
      row->BeginEdit();
      row->SetData(1, Variant(u"changed"));
      row->EndEdit();
    }
  }
  ~TBenchPost() { Adapter = nullptr; }
};

void BM_PostModifiedRows(benchmark::State& AState) {
  TBenchPost b;
  for (auto _ : AState) {
    for (TQXDatSRow* row : b.Rows) {
      TQXErrorAction action = TQXErrorAction::eaDefault;
      b.Adapter->Update(row, action, {}, TQXActionRequest::arFromRow);
      if (action != TQXErrorAction::eaApplied) AState.SkipWithError("row not applied");
    }
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PostModifiedRows)->Unit(benchmark::kMicrosecond);

void BM_AnchorPreparedExecute(benchmark::State& AState) {
  TBenchPost b;
  IPtr<IQXPhysCommand> cmd;
  b.Conn->CreateCommand(cmd);
  cmd->GetOptions()->GetResourceOptions()->SetParamCreate(false);
  cmd->SetCommandText(u"UPDATE ORDERS SET ID = ?, NAME = ? WHERE ID = ?");
  TQXParams* params = cmd->GetParams();
  params->SetBindMode(TQXParamBindMode::pbByNumber);
  TQXParam* newId = params->Add(u"NEW_ID", Variant(0), TParamType::ptInput);
  TQXParam* newName = params->Add(u"NEW_NAME", Variant(u""), TParamType::ptInput);
  TQXParam* oldId = params->Add(u"OLD_ID", Variant(0), TParamType::ptInput);
  cmd->Prepare(String(), false);
  const Variant name(u"changed");
  for (auto _ : AState) {
    for (int i = 0; i < CRows; ++i) {
      newId->SetAsVariant(Variant(i));
      newName->SetAsVariant(name);
      oldId->SetAsVariant(Variant(i));
      cmd->Execute(1, 0, true);
      if (cmd->GetRowsAffected() != 1) AState.SkipWithError("row not applied");
    }
  }
  AState.counters["rows/s"] = benchmark::Counter(static_cast<double>(CRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnchorPreparedExecute)->Unit(benchmark::kMicrosecond);

}  // namespace
