// The Firebird command's array execution beside the client library's own calls, on the test
// service's server, in the same run, on the same table X(A INTEGER, S VARCHAR(20), D DOUBLE
// PRECISION): 100,000 rows inserted in one transaction each way,
//   - through the command's arrays, which run as EXECUTE BLOCK statements of many rows;
//   - through the command's row-by-row path (the arrays of a client before Firebird 2.0);
//   - the anchor: one INSERT prepared with isc_dsql_prepare and run with isc_dsql_execute per row.
// The values are made before the timing; the anchor copies them into its descriptor per row.
//
// The server comes from scripts/services/firebird.sh: start it with
// `bash scripts/services/firebird.sh start build/services/firebird` before running the program.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "RtlString.h"
#include "ib_bench_fixture.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr const char* CInsert = "INSERT INTO X (A, S, D) VALUES (?, ?, ?)";

struct TIBExecuteBench : QuonixBench::TIBBenchSession {
  std::vector<int32_t> Ints;
  std::vector<std::string> Texts;
  std::vector<double> Reals;

  TIBExecuteBench() {
    IB->ExecuteDirect(u"CREATE TABLE X (A INTEGER, S VARCHAR(20), D DOUBLE PRECISION)");
    for (int i = 0; i < CRows; ++i) {
      Ints.push_back(i);
      Texts.push_back("text " + std::to_string(i));
      Reals.push_back(i / 7.0);
    }
  }
  static TIBExecuteBench& Get() {
    static TIBExecuteBench bench;
    return bench;
  }
  // Every row inserted; the table emptied for the next run.
  bool Check() {
    IPtr<IQXPhysCommand> purge;
    Conn->CreateCommand(purge);
    purge->SetCommandText(u"DELETE FROM X");
    purge->Execute(1, 0, true);
    return purge->GetRowsAffected() == CRows;
  }
};

// AVersion: the client version the driver believes in (below 2.0 the arrays run row by row).
void CommandInsert(benchmark::State& AState, int64_t AVersion) {
  TIBExecuteBench& b = TIBExecuteBench::Get();
  const int64_t version = b.Lib->GetVersion();
  b.Lib->Simulate(TQXPhysIBBrand::ibFirebird, AVersion ? AVersion : version);
  for (auto _ : AState) {
    AState.PauseTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO X (A, S, D) VALUES (:A, :S, :D)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CRows);
    TQXParam* a = params->ParamByName(u"A");
    TQXParam* s = params->ParamByName(u"S");
    TQXParam* d = params->ParamByName(u"D");
    for (int i = 0; i < CRows; ++i) {
      a->SetAsIntegers(i, b.Ints[static_cast<size_t>(i)]);
      s->SetAsStrings(i, Utf8ToString(b.Texts[static_cast<size_t>(i)]));
      d->SetAsFloats(i, b.Reals[static_cast<size_t>(i)]);
    }
    AState.ResumeTiming();
    b.Conn->GetTransaction()->StartTransaction();
    cmd->Execute(CRows, 0, true);
    b.Conn->GetTransaction()->Commit();
    AState.PauseTiming();
    if (cmd->GetRowsAffected() != CRows || !b.Check()) AState.SkipWithError("rows missing");
    cmd = nullptr;
    AState.ResumeTiming();
  }
  b.Lib->Simulate(TQXPhysIBBrand::ibFirebird, version);
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

void BM_CommandArrayInBlocks(benchmark::State& AState) { CommandInsert(AState, 0); }
BENCHMARK(BM_CommandArrayInBlocks)->Unit(benchmark::kMillisecond);

void BM_CommandArrayRowByRow(benchmark::State& AState) { CommandInsert(AState, 105000000); }
BENCHMARK(BM_CommandArrayRowByRow)->Unit(benchmark::kMillisecond);

// The anchor: one prepared INSERT executed per row, its values copied into the descriptor.
void BM_RawExecuteLoop(benchmark::State& AState) {
  TIBExecuteBench& b = TIBExecuteBench::Get();
  TIBLib& lib = *b.Lib;
  ISC_STATUS* st = b.Status;
  for (auto _ : AState) {
    isc_tr_handle tr = 0;
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    lib.Fisc_start_transaction(st, &tr, 1, &b.Db, static_cast<unsigned short>(sizeof tpb), tpb);
    isc_stmt_handle stmt = 0;
    lib.Fisc_dsql_allocate_statement(st, &b.Db, &stmt);
    if (lib.Fisc_dsql_prepare(st, &tr, &stmt, 0, CInsert, 3, nullptr)) AState.SkipWithError("prepare failed");
    std::vector<char> sqlda(XSQLDA_LENGTH(3));
    auto* in = reinterpret_cast<XSQLDA*>(sqlda.data());
    in->version = SQLDA_VERSION1;
    in->sqln = 3;
    lib.Fisc_dsql_describe_bind(st, &stmt, 3, in);
    int32_t a = 0;
    double d = 0;
    char s[2 + 80];
    ISC_SHORT nulls[3] = {0, 0, 0};
    in->sqlvar[0].sqltype = SQL_LONG + 1;
    in->sqlvar[0].sqlscale = 0;
    in->sqlvar[0].sqldata = reinterpret_cast<char*>(&a);
    in->sqlvar[1].sqltype = SQL_VARYING + 1;
    in->sqlvar[1].sqldata = s;
    in->sqlvar[2].sqltype = SQL_DOUBLE + 1;
    in->sqlvar[2].sqldata = reinterpret_cast<char*>(&d);
    for (int c = 0; c < 3; ++c) in->sqlvar[c].sqlind = &nulls[c];
    bool failed = false;
    for (int i = 0; i < CRows && !failed; ++i) {
      a = b.Ints[static_cast<size_t>(i)];
      const std::string& text = b.Texts[static_cast<size_t>(i)];
      const uint16_t len = static_cast<uint16_t>(text.size());
      std::memcpy(s, &len, 2);
      std::memcpy(s + 2, text.data(), len);
      d = b.Reals[static_cast<size_t>(i)];
      failed = lib.Fisc_dsql_execute(st, &tr, &stmt, 3, in) != 0;
    }
    lib.Fisc_dsql_free_statement(st, &stmt, DSQL_drop);
    lib.Fisc_commit_transaction(st, &tr);
    AState.PauseTiming();
    if (failed || !b.Check()) AState.SkipWithError("rows missing");
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_RawExecuteLoop)->Unit(benchmark::kMillisecond);

}  // namespace
