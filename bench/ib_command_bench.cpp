// The Firebird command's fetch beside the client library's own calls, on the test service's server,
// in the same run, on the same table: f(i INTEGER, d DOUBLE PRECISION, s VARCHAR(20), o CHAR(16)
// OCTETS, t TIMESTAMP) of 1,000,000 rows fetched whole into a local table, against isc_dsql_fetch
// into XSQLDA buffers whose values are copied into one vector per column in the local table's
// forms (UTF-16 text, bytes, time-stamp records).
//
// The server comes from scripts/services/firebird.sh: start it with
// `bash scripts/services/firebird.sh start build/services/firebird` before running the program.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "ib_bench_fixture.h"

using namespace Quonix;

namespace {

constexpr int CFetchRows = 1000000;
constexpr const char* CSelect = "SELECT I, D, S, O, T FROM F";

struct TIBBench : QuonixBench::TIBBenchSession {
  TIBBench() {
    IB->ExecuteDirect(u"CREATE TABLE F (I INTEGER, D DOUBLE PRECISION, S VARCHAR(20), O CHAR(16) CHARACTER SET "
                      u"OCTETS, T TIMESTAMP)");
    IB->ExecuteDirect(u"EXECUTE BLOCK AS DECLARE N INTEGER = 1; BEGIN WHILE (N <= " + IntToStr(CFetchRows) +
                      u") DO BEGIN INSERT INTO F VALUES (:N, :N / 7.0, 'text ' || :N, 'octets ' || :N, "
                      u"DATEADD(:N SECOND TO TIMESTAMP '2000-01-01 00:00:00')); N = N + 1; END END");
  }
  static TIBBench& Get() {
    static TIBBench bench;
    return bench;
  }
};

void BM_CommandFetch(benchmark::State& AState) {
  TIBBench& b = TIBBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(Utf8ToString(CSelect));
    cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmAll);
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Fetch(table.get(), true, true);
    if (table->GetRows()->GetCount() != CFetchRows) AState.SkipWithError("rows missing");
    AState.PauseTiming();
    cmd = nullptr;
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_CommandFetch)->Unit(benchmark::kMillisecond);

// The anchor: isc_dsql_fetch into the descriptor's own buffers, each value copied into its
// column's vector in the local table's form.
void BM_RawFetch(benchmark::State& AState) {
  TIBBench& b = TIBBench::Get();
  TIBLib& lib = *b.Lib;
  ISC_STATUS* st = b.Status;
  for (auto _ : AState) {
    std::vector<int32_t> ints;
    std::vector<double> reals;
    std::vector<String> texts;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<TSQLTimeStamp> stamps;
    isc_tr_handle tr = 0;
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
    lib.Fisc_start_transaction(st, &tr, 1, &b.Db, static_cast<unsigned short>(sizeof tpb), tpb);
    isc_stmt_handle stmt = 0;
    lib.Fisc_dsql_allocate_statement(st, &b.Db, &stmt);
    std::vector<char> sqlda(XSQLDA_LENGTH(5));
    auto* out = reinterpret_cast<XSQLDA*>(sqlda.data());
    out->version = SQLDA_VERSION1;
    out->sqln = 5;
    if (lib.Fisc_dsql_prepare(st, &tr, &stmt, 0, CSelect, 3, out)) AState.SkipWithError("prepare failed");
    std::vector<std::vector<char>> buffers(5);
    std::vector<ISC_SHORT> nulls(5);
    for (int c = 0; c < 5; ++c) {
      XSQLVAR& var = out->sqlvar[c];
      buffers[c].resize(static_cast<size_t>(var.sqllen) + 2);
      var.sqldata = buffers[c].data();
      var.sqlind = &nulls[c];
    }
    lib.Fisc_dsql_execute(st, &tr, &stmt, 3, nullptr);
    ints.reserve(CFetchRows);
    reals.reserve(CFetchRows);
    texts.reserve(CFetchRows);
    bytes.reserve(CFetchRows);
    stamps.reserve(CFetchRows);
    while (lib.Fisc_dsql_fetch(st, &stmt, 3, out) == 0) {
      int32_t i;
      std::memcpy(&i, out->sqlvar[0].sqldata, 4);
      ints.push_back(i);
      double d;
      std::memcpy(&d, out->sqlvar[1].sqldata, 8);
      reals.push_back(d);
      uint16_t len;
      std::memcpy(&len, out->sqlvar[2].sqldata, 2);
      texts.push_back(Utf8ToString(std::string_view(out->sqlvar[2].sqldata + 2, len)));
      const auto* o = reinterpret_cast<const uint8_t*>(out->sqlvar[3].sqldata);
      bytes.emplace_back(o, o + out->sqlvar[3].sqllen);
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, out->sqlvar[4].sqldata, sizeof ts);
      tm t{};
      lib.Fisc_decode_timestamp(&ts, &t);
      TSQLTimeStamp stamp{};
      stamp.Year = static_cast<int16_t>(t.tm_year + 1900);
      stamp.Month = static_cast<uint16_t>(t.tm_mon + 1);
      stamp.Day = static_cast<uint16_t>(t.tm_mday);
      stamp.Hour = static_cast<uint16_t>(t.tm_hour);
      stamp.Minute = static_cast<uint16_t>(t.tm_min);
      stamp.Second = static_cast<uint16_t>(t.tm_sec);
      stamp.Fractions = (ts.timestamp_time % 10000) / 10;
      stamps.push_back(stamp);
    }
    lib.Fisc_dsql_free_statement(st, &stmt, DSQL_drop);
    lib.Fisc_commit_transaction(st, &tr);
    if (static_cast<int>(ints.size()) != CFetchRows) AState.SkipWithError("rows missing");
    benchmark::DoNotOptimize(stamps.data());
    AState.PauseTiming();
    ints = {};
    reals = {};
    texts = {};
    bytes = {};
    stamps = {};
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CFetchRows);
}
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);

}  // namespace
