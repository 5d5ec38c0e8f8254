// The Advantage command's data path beside the stand-in engine's entry points called directly, in
// the same run on the same stand-in file (the tests' modern build, loaded once: the driver's
// library and the direct calls reach the same engine), in a folder of free tables of the bench's
// own:
// - F(i INTEGER, d DOUBLE, s VARCHAR(20), m MEMO, t TIMESTAMP, n NUMERIC(12,2)) of 100,000 rows
//   fetched whole into a local table, with CacheRecords (the rowset size) 50 and 1,000, against an
//   SQL cursor read record by record whose values are copied into one vector per column in the
//   local table's forms (integers, doubles, 8-bit texts, time-stamp records, BCDs), nulls told
//   apart as the local table does;
// - 100,000 rows inserted into U of the same shape by one array INSERT in one transaction (the
//   parameters' arrays filled inside the timer), against one prepared statement run per row with
//   its six values set from the same values in the local table's forms, in one transaction.
// The values read back are checked on both sides. The engine logs no call while timed. The
// database file has grown to its size before the first insert is timed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlSqlTimSt.h"
#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysADS.h"
#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

constexpr int CRows = 100000;
constexpr SIGNED32 CJulianOffset = 1721425;  // the engine's Julian day of day 1 of the library's days
constexpr const char* CColumns = "(i INTEGER, d DOUBLE, s VARCHAR(20), m MEMO, t TIMESTAMP, n NUMERIC(12,2))";

ADSFIELD Field(uintptr_t ANo) { return reinterpret_cast<ADSFIELD>(ANo); }
UNSIGNED8* Text(const std::string& AText) { return reinterpret_cast<UNSIGNED8*>(const_cast<char*>(AText.c_str())); }

// The row r's values as both sides write them.
std::string TextOf(int ARow) { return "text " + std::to_string(ARow); }
std::string MemoOf(int ARow) { return "a memo of row " + std::to_string(ARow) + std::string(40, 'm'); }
std::string NumericOf(int ARow) { return std::to_string(ARow / 100) + "." + std::to_string(10 + ARow % 90); }
SIGNED32 MsOf(int ARow) { return (ARow % 86400) * 1000; }

// The stand-in engine, its folder and the tables, the direct entry points, and a driver connection.
struct TBench {
  // In memory where the system has a memory file system: the disk's own time is no part of either.
  std::filesystem::path Folder = (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                             : std::filesystem::temp_directory_path()) /
                                 ("qx_ads_bench_" + std::to_string(::getpid()));
  void* Lib = nullptr;
  ADSHANDLE Raw = 0;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;

  template <class F>
  F Entry(const char* AName) {
    auto f = reinterpret_cast<F>(dlsym(Lib, AName));
    if (!f) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
#define QX_ENTRY(N) Entry<T##N>(#N)
  void Check(UNSIGNED32 ACode, const char* AWhat) {
    if (ACode != 0) throw std::runtime_error(std::string(AWhat) + " failed: " + std::to_string(ACode));
  }
  void Exec(const std::string& ASQL) {
    ADSHANDLE stmt = 0, cursor = 0;
    Check(QX_ENTRY(AdsCreateSQLStatement)(Raw, &stmt), "AdsCreateSQLStatement");
    Check(QX_ENTRY(AdsExecuteSQLDirect)(stmt, Text(ASQL), &cursor), ASQL.c_str());
    if (cursor) QX_ENTRY(AdsCloseTable)(cursor);
    QX_ENTRY(AdsCloseSQLStatement)(stmt);
  }
  void Quiet(bool AOn) { Entry<void (*)(int)>("qxads_set_quiet")(AOn ? 1 : 0); }

  TBench() {
    // The driver's library (with the physical layer under it) loads once the program names
    // something of it; it registers the driver then.
    if (TQXPhysADSCommand::DataTypeToADSType(TQXDataType::dtInt32) != ADS_INTEGER)
      throw std::runtime_error("the driver's library is not the one built");
    std::filesystem::create_directories(Folder);
    Lib = dlopen(QX_ADS_MODERN, RTLD_NOW | RTLD_LOCAL);
    if (!Lib) throw std::runtime_error(dlerror());
    const std::string connStr = "Data Source=" + Folder.string() + ";ServerType=1";
    Check(QX_ENTRY(AdsConnect101)(Text(connStr), nullptr, &Raw), "AdsConnect101");
    Exec(std::string("CREATE TABLE F ") + CColumns);
    Exec(std::string("CREATE TABLE U ") + CColumns);
    Exec("INSERT INTO F WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
         std::to_string(CRows) +
         ") SELECT x, x / 8.0, 'text ' || x, 'a memo of row ' || x || '" + std::string(40, 'm') +
         "', '2026-01-01 10:00:00', x * 1.25 FROM c");
    // The database file grows to its size once, before either insert is timed.
    Exec("INSERT INTO U SELECT * FROM F");
    Exec("DELETE FROM U");
    // The driver's definition names the stand-in as its engine.
    const std::filesystem::path drivers = Folder / "drivers.ini";
    std::ofstream(drivers, std::ios::binary) << "[ADS]\r\nVendorLib=" << QX_ADS_MODERN << "\r\n";
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString(drivers.string()));
    Manager->Open();
    Manager->CreateConnection(u"DriverID=ADS;ServerTypes=Local;Database=" + Utf8ToString(Folder.string()), Conn, true);
    Conn->Open();
    Quiet(true);
  }
  ~TBench() {
    Quiet(false);
    Conn->Close();
    Conn = nullptr;
    Manager->Close();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(String());
    QX_ENTRY(AdsDisconnect)(Raw);
    dlclose(Lib);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  static TBench& Get() {
    static TBench bench;
    return bench;
  }
};

// A row read back: its id, double and text as F holds them.
bool RowRight(int AID, double AD, const std::string& AS) { return AD == AID / 8.0 && AS == "text " + std::to_string(AID); }

// AState.range(0): the rowset size.
void BM_CommandFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT i, d, s, m, t, n FROM F");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetRowsetSize(static_cast<int>(AState.range(0)));
    fetch->SetItems(fetch->GetItems().Include(TQXFetchItem::fiBlobs));
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    AState.PauseTiming();
    bool right = table->GetRows()->GetCount() == CRows;
    for (int r : {0, CRows / 2, CRows - 1}) {
      if (!right) break;
      TQXDatSRow* row = table->GetRows()->GetItemsI(r);
      right = RowRight(row->GetData(0).AsInteger(), row->GetData(1).AsDouble(), Utf8Encode(VarToStr(row->GetData(2))));
    }
    if (!right) {
      AState.SkipWithError("the rows read back differ");
      break;
    }
    cmd = nullptr;
    table.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

// The anchor: the SQL cursor read record by record, each value into its vector.
void BM_RawFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const auto isEmpty = b.QX_ENTRY(AdsIsEmpty);
  const auto getLong = b.QX_ENTRY(AdsGetLong);
  const auto getDouble = b.QX_ENTRY(AdsGetDouble);
  const auto getString = b.QX_ENTRY(AdsGetString);
  const auto getMemoLength = b.QX_ENTRY(AdsGetMemoLength);
  const auto getJulian = b.QX_ENTRY(AdsGetJulian);
  const auto getMilliseconds = b.QX_ENTRY(AdsGetMilliseconds);
  const auto atEOF = b.QX_ENTRY(AdsAtEOF);
  const auto skip = b.QX_ENTRY(AdsSkip);
  for (auto _ : AState) {
    std::vector<int32_t> ints;
    std::vector<double> reals;
    std::vector<std::string> texts, memos;
    std::vector<TSQLTimeStamp> stamps;
    std::vector<TBcd> numbers;
    std::vector<bool> nulls;
    ADSHANDLE stmt = 0, cursor = 0;
    b.Check(b.QX_ENTRY(AdsCreateSQLStatement)(b.Raw, &stmt), "AdsCreateSQLStatement");
    b.Check(b.QX_ENTRY(AdsStmtSetTableReadOnly)(stmt, 1), "AdsStmtSetTableReadOnly");
    b.Check(b.QX_ENTRY(AdsPrepareSQL)(stmt, Text("SELECT i, d, s, m, t, n FROM F")), "AdsPrepareSQL");
    b.Check(b.QX_ENTRY(AdsExecuteSQL)(stmt, &cursor), "AdsExecuteSQL");
    b.Check(b.QX_ENTRY(AdsCacheRecords)(cursor, static_cast<UNSIGNED16>(AState.range(0))), "AdsCacheRecords");
    UNSIGNED16 eof = 0;
    char buffer[256];
    while (atEOF(cursor, &eof) == 0 && !eof) {
      for (uintptr_t f = 1; f <= 6; ++f) {
        UNSIGNED16 empty = 0;
        isEmpty(cursor, Field(f), &empty);
        nulls.push_back(empty != 0);
      }
      SIGNED32 i = 0, day = 0, ms = 0;
      double d = 0;
      getLong(cursor, Field(1), &i);
      ints.push_back(i);
      getDouble(cursor, Field(2), &d);
      reals.push_back(d);
      UNSIGNED32 len = sizeof buffer;
      getString(cursor, Field(3), reinterpret_cast<UNSIGNED8*>(buffer), &len, 0);
      texts.emplace_back(buffer, len);
      getMemoLength(cursor, Field(4), &len);
      std::string memo(len, '\0');
      ++len;
      getString(cursor, Field(4), reinterpret_cast<UNSIGNED8*>(memo.data()), &len, 0);
      memos.push_back(std::move(memo));
      getJulian(cursor, Field(5), &day);
      getMilliseconds(cursor, Field(5), &ms);
      TSQLTimeStamp stamp = QXDate2SQLTimeStamp(day - CJulianOffset);
      stamp.Hour = static_cast<uint16_t>(ms / 3600000);
      stamp.Minute = static_cast<uint16_t>(ms / 60000 % 60);
      stamp.Second = static_cast<uint16_t>(ms / 1000 % 60);
      stamp.Fractions = static_cast<uint32_t>(ms % 1000);
      stamps.push_back(stamp);
      len = sizeof buffer;
      getString(cursor, Field(6), reinterpret_cast<UNSIGNED8*>(buffer), &len, 0);
      TBcd bcd;
      QXStr2BCD(buffer, static_cast<int>(len), bcd, '.');
      numbers.push_back(bcd);
      skip(cursor, 1);
    }
    b.QX_ENTRY(AdsCloseTable)(cursor);
    b.QX_ENTRY(AdsCloseSQLStatement)(stmt);
    AState.PauseTiming();
    bool right = ints.size() == CRows;
    for (size_t r : {size_t{0}, size_t{CRows / 2}, size_t{CRows - 1}})
      right = right && RowRight(ints[r], reals[r], texts[r]);
    if (!right) {
      AState.SkipWithError("the rows read back differ");
      break;
    }
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

// The values both inserts write, made before the timers run.
struct TInput {
  std::vector<int32_t> I;
  std::vector<double> D;
  std::vector<std::string> S, M;
  std::vector<TSQLTimeStamp> T;
  std::vector<TBcd> N;
  TInput() {
    for (int r = 1; r <= CRows; ++r) {
      I.push_back(r);
      D.push_back(r / 8.0);
      S.push_back(TextOf(r));
      M.push_back(MemoOf(r));
      N.push_back(StrToBcd(Utf8ToString(NumericOf(r))));
      TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(EncodeDate(2026, 1, 1));
      stamp.Hour = static_cast<uint16_t>(MsOf(r) / 3600000);
      stamp.Minute = static_cast<uint16_t>(MsOf(r) / 60000 % 60);
      stamp.Second = static_cast<uint16_t>(MsOf(r) / 1000 % 60);
      T.push_back(stamp);
    }
  }
  static const TInput& Get() {
    static const TInput input;
    return input;
  }
};

// What U holds after an insert, checked by its row count, its greatest text and the sum of its
// doubles (empty when right); then U is emptied.
std::string CheckInserted(TBench& AB) {
  IPtr<IQXPhysCommand> cmd;
  AB.Conn->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT COUNT(*), MAX(s), SUM(d) FROM U");
  TQXDatSTable table;
  cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(&table, true, true);
  TQXDatSRow* row = table.GetRows()->GetItemsI(0);
  AB.Exec("DELETE FROM U");
  if (row->GetData(0).AsInteger() != CRows || row->GetData(2).AsDouble() != double{CRows} * (CRows + 1) / 16 ||
      VarToStr(row->GetData(1)) != u"text 99999")
    return "the rows inserted differ: " + Utf8Encode(VarToStr(row->GetData(0)) + u" rows, " +
                                                     VarToStr(row->GetData(1)) + u", " + VarToStr(row->GetData(2)));
  return std::string();
}

void BM_CommandArrayInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = TInput::Get();
  for (auto _ : AState) {
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO U VALUES (:i, :d, :s, :m, :t, :n)");
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CRows);
    TQXParam *i = params->GetItems(0), *d = params->GetItems(1), *s = params->GetItems(2), *m = params->GetItems(3),
             *t = params->GetItems(4), *n = params->GetItems(5);
    i->SetDataType(TFieldType::ftInteger);
    d->SetDataType(TFieldType::ftFloat);
    s->SetDataType(TFieldType::ftString);
    m->SetDataType(TFieldType::ftMemo);
    t->SetDataType(TFieldType::ftTimeStamp);
    n->SetDataType(TFieldType::ftFMTBcd);
    for (int r = 0; r < CRows; ++r) {
      const auto u = static_cast<size_t>(r);
      i->SetAsIntegers(r, in.I[u]);
      d->SetAsFloats(r, in.D[u]);
      s->SetAsAnsiStrings(r, in.S[u]);
      m->SetAsMemos(r, in.M[u]);
      t->SetAsSQLTimeStamps(r, in.T[u]);
      n->SetAsFMTBCDs(r, in.N[u]);
    }
    IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
    tx->StartTransaction();
    cmd->Execute(CRows, 0, true);
    tx->Commit();
    AState.PauseTiming();
    cmd = nullptr;
    if (const std::string wrong = CheckInserted(b); !wrong.empty()) {
      AState.SkipWithError(wrong.c_str());
      break;
    }
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

// The anchor: one prepared statement, its six values set and run per row, in one transaction.
void BM_RawPreparedInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = TInput::Get();
  const auto setLong = b.QX_ENTRY(AdsSetLong);
  const auto setDouble = b.QX_ENTRY(AdsSetDouble);
  const auto setString = b.QX_ENTRY(AdsSetString);
  const auto setStamp = b.QX_ENTRY(AdsSetTimeStampRaw);
  const auto execute = b.QX_ENTRY(AdsExecuteSQL);
  char number[C_QX_BcdStrBufLen];
  for (auto _ : AState) {
    ADSHANDLE stmt = 0;
    b.Check(b.QX_ENTRY(AdsCreateSQLStatement)(b.Raw, &stmt), "AdsCreateSQLStatement");
    b.Check(b.QX_ENTRY(AdsPrepareSQL)(stmt, Text("INSERT INTO U VALUES (?, ?, ?, ?, ?, ?)")), "AdsPrepareSQL");
    b.Check(b.QX_ENTRY(AdsBeginTransaction)(b.Raw), "AdsBeginTransaction");
    for (size_t r = 0; r < in.I.size(); ++r) {
      setLong(stmt, Field(1), in.I[r]);
      setDouble(stmt, Field(2), in.D[r]);
      setString(stmt, Field(3), Text(in.S[r]), static_cast<UNSIGNED32>(in.S[r].size()));
      setString(stmt, Field(4), Text(in.M[r]), static_cast<UNSIGNED32>(in.M[r].size()));
      SIGNED32 parts[2] = {QXSQLTimeStamp2Date(in.T[r]) + CJulianOffset, QXSQLTimeStamp2Time(in.T[r])};
      setStamp(stmt, Field(5), parts, sizeof parts);
      int numberLength = 0;
      QXBCD2Str(number, numberLength, in.N[r], '.');
      setString(stmt, Field(6), reinterpret_cast<UNSIGNED8*>(number), static_cast<UNSIGNED32>(numberLength));
      ADSHANDLE cursor = 0;
      b.Check(execute(stmt, &cursor), "AdsExecuteSQL");
    }
    b.Check(b.QX_ENTRY(AdsCommitTransaction)(b.Raw), "AdsCommitTransaction");
    b.QX_ENTRY(AdsCloseSQLStatement)(stmt);
    AState.PauseTiming();
    if (const std::string wrong = CheckInserted(b); !wrong.empty()) {
      AState.SkipWithError(wrong.c_str());
      break;
    }
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CRows);
}
#undef QX_ENTRY

BENCHMARK(BM_CommandFetch)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFetch)->Arg(50)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedInsert)->Unit(benchmark::kMillisecond);

}  // namespace
