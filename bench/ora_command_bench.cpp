// The Oracle command's data path beside the same work done with the client's entry points called
// directly, in the same run, on the same session of the stand-in client (the tests' build, whose
// server is a SQLite file both sides pay for):
// - F(id NUMBER(10), n NUMBER(12,2), s VARCHAR2(20), r RAW(16), d DATE, ts TIMESTAMP(6)) of
//   1,000,000 rows fetched whole into a local table with a rowset of 500, against a statement whose
//   defines are arrays of 500 fetched 500 rows a call, every value copied into one vector per column
//   in the local table's forms (BCDs, UTF-16 texts, bytes, date-time records, time-stamp records),
//   nulls told apart as the local table does;
// - 100,000 rows inserted into U of the same shape by one array INSERT in batches of 10,000
//   (ArrayDMLSize), in one transaction, against one prepared statement with arrays of 10,000 bound
//   once and run per batch with the values written into them in the client's forms (the text
//   8-bit in the session's client set, as the command binds it), in one transaction. Both sides start from the same input, made before the timers in the forms their
//   calls take, and time setting every value (the command's parameters, the raw side's arrays)
//   and the runs.
// The values read back are checked on both sides, after the timers. The stand-in logs no call
// meanwhile.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlSqlTimSt.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXDatSManager.h"
#include "uQXPhysOracle.h"

using namespace Quonix;

namespace {

constexpr int CRows = 1000000;
constexpr int CInsertRows = 100000;
constexpr int CRowset = 500;
constexpr int CBatch = 10000;
constexpr const char* CColumns =
    "(id NUMBER(10), n NUMBER(12,2), s VARCHAR2(20), r RAW(16), d DATE, ts TIMESTAMP(6))";

// The stand-in client with one server, its session through the driver, and the entry points.
struct TBench {
  std::filesystem::path Folder = (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                             : std::filesystem::temp_directory_path()) /
                                 ("qx_ora_bench_" + std::to_string(::getpid()));
  void* Lib = nullptr;
  IPtr<IQXPhysManager> Manager = QXPhysManager();
  IPtr<IQXPhysConnection> Conn;
  TQXPhysOracleConnection* Ora = nullptr;
  TOCILib* OCI = nullptr;
  OCIEnv* Env = nullptr;
  OCISvcCtx* Svc = nullptr;
  OCIError* Err = nullptr;

  template <class F>
  F Control(const char* AName) {
    auto f = reinterpret_cast<F>(dlsym(Lib, AName));
    if (!f) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  void Check(sword AStatus, const char* AWhat) {
    if (AStatus == OCI_SUCCESS || AStatus == OCI_SUCCESS_WITH_INFO || AStatus == OCI_NO_DATA) return;
    char text[512] = "";
    sb4 code = 0;
    if (Err) OCI->FOCIErrorGet(Err, 1, nullptr, &code, reinterpret_cast<OraText*>(text), sizeof text, OCI_HTYPE_ERROR);
    throw std::runtime_error(std::string(AWhat) + " failed: " + std::to_string(AStatus) + " " +
                             Utf8Encode(String(reinterpret_cast<const char16_t*>(text))));
  }
  void Exec(const std::string& ASQL) {
    if (Control<int (*)(const void*, const char*)>("qxoci_exec")(Svc, ASQL.c_str()) != 0)
      throw std::runtime_error("the stand-in refused " + ASQL);
  }

  TBench() {
    std::filesystem::create_directories(Folder);
    Lib = dlopen(QX_OCI_FAKE, RTLD_NOW | RTLD_LOCAL);
    if (!Lib) throw std::runtime_error(dlerror());
    Control<void (*)()>("qxoci_reset")();
    const std::string db = (Folder / "orcl.db").string();
    Control<int (*)(const char*, const char*, const char*)>("qxoci_add_server")("orcl", db.c_str(),
                                                                                "stand-in server Release 11.2.0.4.0");
    Control<int (*)(const char*, const char*, const char*, int, int)>("qxoci_add_account")("orcl", "scott", "tiger", 0,
                                                                                         0);
    const std::filesystem::path drivers = Folder / "drivers.ini";
    std::ofstream(drivers, std::ios::binary) << "[Ora]\r\nVendorLib=" << QX_OCI_FAKE << "\r\n";
    Manager->GetDriverDefs()->Clear();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(Utf8ToString(drivers.string()));
    Manager->Open();
    Manager->CreateConnection(u"DriverID=Ora;Database=scott/tiger@orcl", Conn, true);
    Conn->Open();
    Ora = static_cast<TQXPhysOracleConnection*>(static_cast<TQXPhysConnection*>(Conn.Get()));
    OCI = Ora->GetLib();
    Env = static_cast<OCIEnv*>(Ora->GetEnv()->GetHandle());
    Svc = static_cast<OCISvcCtx*>(Ora->GetService()->GetHandle());
    void* err = nullptr;
    Check(OCI->FOCIHandleAlloc(Env, &err, OCI_HTYPE_ERROR, 0, nullptr), "OCIHandleAlloc");
    Err = static_cast<OCIError*>(err);
    Exec(std::string("CREATE TABLE F ") + CColumns);
    Exec(std::string("CREATE TABLE U ") + CColumns);
    Exec("INSERT INTO F WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
         std::to_string(CRows) +
         ") SELECT x, x * 1.25, 'text ' || x, randomblob(16), '2026-01-01 10:00:00', "
         "'2026-01-01 10:00:00.125000000' FROM c");
    // The database file grows to its size once, before either insert is timed.
    Exec("INSERT INTO U SELECT * FROM F WHERE id <= " + std::to_string(CInsertRows));
    Exec("DELETE FROM U");
    // The stand-in logs no call while timed: the log is no part of either side.
    Control<void (*)(int)>("qxoci_set_quiet")(1);
  }
  ~TBench() {
    OCI->FOCIHandleFree(Err, OCI_HTYPE_ERROR);
    Conn->Close();
    Conn = nullptr;
    Manager->Close();
    Manager->GetDriverDefs()->GetStorage()->SetFileName(String());
    dlclose(Lib);
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  static TBench& Get() {
    static TBench bench;
    return bench;
  }
  // A statement of our own, prepared (the session's environment takes texts in UTF-16).
  OCIStmt* Prepare(const String& ASQL) {
    void* stmt = nullptr;
    Check(OCI->FOCIHandleAlloc(Env, &stmt, OCI_HTYPE_STMT, 0, nullptr), "OCIHandleAlloc");
    Check(OCI->FOCIStmtPrepare(static_cast<OCIStmt*>(stmt), Err, reinterpret_cast<const OraText*>(ASQL.c_str()),
                               static_cast<ub4>(ASQL.size() * sizeof(char16_t)), OCI_NTV_SYNTAX, OCI_DEFAULT),
          "OCIStmtPrepare");
    return static_cast<OCIStmt*>(stmt);
  }
};

// Rows 1, half and last read back: id, n and s as F holds them.
bool RowRight(int AID, const String& AIdText, const String& ANText, const String& AS) {
  return AIdText == IntToStr(AID) && StrToFloat(ANText) == AID * 1.25 && AS == u"text " + IntToStr(AID);
}

void BM_CommandFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  for (auto _ : AState) {
    AState.PauseTiming();
    auto table = std::make_unique<TQXDatSTable>();
    AState.ResumeTiming();
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"SELECT id, n, s, r, d, ts FROM F");
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetRowsetSize(CRowset);
    fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    cmd->Define(table.get(), TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table.get(), true, true);
    AState.PauseTiming();
    bool right = table->GetRows()->GetCount() == CRows;
    for (int r : {0, CRows / 2, CRows - 1}) {
      if (!right) break;
      TQXDatSRow* row = table->GetRows()->GetItemsI(r);
      right = RowRight(r + 1, VarToStr(row->GetData(0)), VarToStr(row->GetData(1)), VarToStr(row->GetData(2))) &&
              VarToSQLTimeStamp(row->GetData(5)).Fractions == 125;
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

// Define arrays of one rowset: NUMBERs, UTF-8 text, bytes, DATEs and time-stamp descriptors.
struct TDefines {
  ub1 Id[CRowset][22], N[CRowset][22], D[CRowset][7];
  char S[CRowset][80];  // UTF-16
  ub1 R[CRowset][16];
  void* Ts[CRowset];
  sb2 Ind[6][CRowset];
  ub2 Len[6][CRowset];
};

void BM_RawFetch(benchmark::State& AState) {
  TBench& b = TBench::Get();
  TOCILib* oci = b.OCI;
  auto defines = std::make_unique<TDefines>();
  TDefines& d = *defines;
  for (void*& ts : d.Ts) b.Check(oci->FOCIDescriptorAlloc(b.Env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), "descriptor");
  for (auto _ : AState) {
    std::vector<TBcd> ids, ns;
    std::vector<String> texts;
    std::vector<TBytes> raws;
    std::vector<TQXDateTimeData> dates;
    std::vector<TSQLTimeStamp> stamps;
    std::vector<bool> nulls;
    OCIStmt* stmt = b.Prepare(u"SELECT id, n, s, r, d, ts FROM F");
    OCIDefine* def = nullptr;
    const struct {
      void* Value;
      sb4 Size;
      ub2 Type;
    } cols[6] = {{d.Id, 22, SQLT_VNU}, {d.N, 22, SQLT_VNU}, {d.S, 80, SQLT_CHR},
                 {d.R, 16, SQLT_BIN},  {d.D, 7, SQLT_DAT},  {d.Ts, sizeof(void*), SQLT_TIMESTAMP}};
    for (ub4 c = 0; c < 6; ++c)
      b.Check(oci->FOCIDefineByPos(stmt, &def, b.Err, c + 1, cols[c].Value, cols[c].Size, cols[c].Type, d.Ind[c],
                                   d.Len[c], nullptr, OCI_DEFAULT),
              "OCIDefineByPos");
    ub4 prefetch = CRowset;
    b.Check(oci->FOCIAttrSet(stmt, OCI_HTYPE_STMT, &prefetch, 0, 11, b.Err), "OCIAttrSet");
    b.Check(oci->FOCIStmtExecute(b.Svc, stmt, b.Err, 0, 0, nullptr, nullptr, OCI_DEFAULT), "OCIStmtExecute");
    ub4 before = 0;
    for (;;) {
      const sword status = oci->FOCIStmtFetch(stmt, b.Err, CRowset, OCI_FETCH_NEXT, OCI_DEFAULT);
      b.Check(status, "OCIStmtFetch");
      ub4 total = 0;
      oci->FOCIAttrGet(stmt, OCI_HTYPE_STMT, &total, nullptr, OCI_ATTR_ROW_COUNT, b.Err);
      const ub4 got = total - before;
      before = total;
      for (ub4 k = 0; k < got; ++k) {
        for (int c = 0; c < 6; ++c) nulls.push_back(d.Ind[c][k] == -1);
        TBcd bcd;
        OraNumber2Bcd(d.Id[k], 22, bcd);
        ids.push_back(bcd);
        OraNumber2Bcd(d.N[k], 22, bcd);
        ns.push_back(bcd);
        texts.emplace_back(reinterpret_cast<const char16_t*>(d.S[k]), d.Len[2][k] / sizeof(char16_t));
        raws.emplace_back(d.R[k], d.R[k] + d.Len[3][k]);
        TQXDateTimeData date;
        OraDate2DateTime(d.D[k], date);
        dates.push_back(date);
        TSQLTimeStamp stamp{};
        sb2 year;
        ub1 month, day, hour, minute, second;
        ub4 fraction;
        oci->FOCIDateTimeGetDate(b.Env, b.Err, static_cast<OCIDateTime*>(d.Ts[k]), &year, &month, &day);
        oci->FOCIDateTimeGetTime(b.Env, b.Err, static_cast<OCIDateTime*>(d.Ts[k]), &hour, &minute, &second, &fraction);
        stamp.Year = year;
        stamp.Month = month;
        stamp.Day = day;
        stamp.Hour = hour;
        stamp.Minute = minute;
        stamp.Second = second;
        stamp.Fractions = fraction / 1000000;
        stamps.push_back(stamp);
      }
      if (status == OCI_NO_DATA || got < static_cast<ub4>(CRowset)) break;
    }
    oci->FOCIHandleFree(stmt, OCI_HTYPE_STMT);
    AState.PauseTiming();
    bool right = ids.size() == CRows;
    for (size_t r : {size_t{0}, size_t{CRows / 2}, size_t{CRows - 1}})
      right = right && RowRight(static_cast<int>(r) + 1, BcdToStr(ids[r]), BcdToStr(ns[r]), texts[r]) &&
              stamps[r].Fractions == 125;
    if (!right) {
      AState.SkipWithError("the rows read back differ");
      break;
    }
    AState.ResumeTiming();
  }
  for (void* ts : d.Ts) oci->FOCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  AState.SetItemsProcessed(AState.iterations() * CRows);
}

// The values both inserts write, made before the timers run: texts and dates in the forms the
// parameters' setters and the raw client's arrays take.
struct TInput {
  std::vector<int32_t> Id;
  std::vector<TBcd> N;
  std::vector<AnsiString> S;
  std::vector<String> WideS;  // as the text reads back
  std::vector<AnsiString> R;
  std::vector<TDateTime> D;
  std::vector<TQXDateTimeData> RawD;
  std::vector<TSQLTimeStamp> Ts;
  TInput() {
    for (int r = 1; r <= CInsertRows; ++r) {
      Id.push_back(r);
      N.push_back(StrToBcd(FloatToStr(r * 1.25)));
      S.push_back(AnsiString("text " + std::to_string(r)));
      WideS.push_back(Utf8ToString(S.back()));
      R.push_back(AnsiString(16, static_cast<char>(r % 251)));
      TQXDateTimeData date;
      date.DateTime = DateTimeToTimeStamp(EncodeDateTime(2026, 1, 1, 10, 0, 0, 0)).Date * 86400000.0;
      RawD.push_back(date);
      D.push_back(TimeStampToDateTime(MSecsToTimeStamp(date.DateTime)));
      TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(EncodeDateTime(2026, 1, 1, 10, 0, 0, 0));
      stamp.Fractions = 125;
      Ts.push_back(stamp);
    }
  }
  static const TInput& Get() {
    static const TInput input;
    return input;
  }
};

// The rows of a query through the command, into ATable.
void Query(TBench& AB, const String& ASQL, TQXDatSTable& ATable) {
  IPtr<IQXPhysCommand> cmd;
  AB.Conn->CreateCommand(cmd);
  cmd->SetCommandText(ASQL);
  TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
  fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
  cmd->Define(&ATable, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(&ATable, true, true);
}

// What U holds after an insert (empty when right): the count, ids and numbers summed, every
// column of one row; then U is emptied.
std::string CheckInserted(TBench& AB) {
  TQXDatSTable sums, one;
  Query(AB, u"SELECT COUNT(*), MAX(id), SUM(n) FROM U", sums);
  constexpr int CProbe = CInsertRows / 2 + 7;
  Query(AB, u"SELECT s, r, d, ts FROM U WHERE id = " + IntToStr(CProbe), one);
  AB.Exec("DELETE FROM U");
  TQXDatSRow* row = sums.GetRows()->GetItemsI(0);
  const String count = VarToStr(row->GetData(0)), max = VarToStr(row->GetData(1)), sum = VarToStr(row->GetData(2));
  const double expected = 1.25 * CInsertRows * (CInsertRows + 1) / 2;
  if (count != IntToStr(CInsertRows) || max != IntToStr(CInsertRows) || StrToFloat(sum) != expected)
    return "the rows inserted differ: " + Utf8Encode(count + u" rows, " + max + u", " + sum);
  if (one.GetRows()->GetCount() != 1) return "the probed row is missing";
  row = one.GetRows()->GetItemsI(0);
  const TInput& in = TInput::Get();
  const auto u = static_cast<size_t>(CProbe - 1);
  const TSQLTimeStamp stamp = VarToSQLTimeStamp(row->GetData(3));
  if (VarToStr(row->GetData(0)) != in.WideS[u] || VarArrayToBytes(row->GetData(1)) != TBytes(in.R[u].begin(), in.R[u].end()) ||
      row->GetData(2).AsDateTime() != in.D[u] || stamp.Year != in.Ts[u].Year || stamp.Hour != in.Ts[u].Hour ||
      stamp.Fractions != in.Ts[u].Fractions)
    return "the probed row's values differ";
  return std::string();
}

void BM_CommandArrayInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = TInput::Get();
  for (auto _ : AState) {
    IPtr<IQXPhysCommand> cmd;
    b.Conn->CreateCommand(cmd);
    cmd->SetCommandText(u"INSERT INTO U VALUES (:id, :n, :s, :r, :d, :ts)");
    cmd->GetOptions()->GetResourceOptions()->SetArrayDMLSize(CBatch);
    TQXParams* params = cmd->GetParams();
    params->SetArraySize(CInsertRows);
    TQXParam *id = params->GetItems(0), *n = params->GetItems(1), *s = params->GetItems(2), *r = params->GetItems(3),
             *d = params->GetItems(4), *ts = params->GetItems(5);
    id->SetDataType(TFieldType::ftInteger);
    n->SetDataType(TFieldType::ftFMTBcd);
    s->SetDataType(TFieldType::ftString);
    r->SetDataType(TFieldType::ftVarBytes);
    d->SetDataType(TFieldType::ftDateTime);
    ts->SetDataType(TFieldType::ftTimeStamp);
    for (int row = 0; row < CInsertRows; ++row) {
      const auto u = static_cast<size_t>(row);
      id->SetAsIntegers(row, in.Id[u]);
      n->SetAsFMTBCDs(row, in.N[u]);
      s->SetAsAnsiStrings(row, in.S[u]);
      r->SetAsVarByteStrs(row, in.R[u]);
      d->SetAsDateTimes(row, in.D[u]);
      ts->SetAsSQLTimeStamps(row, in.Ts[u]);
    }
    IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
    tx->StartTransaction();
    cmd->Execute(CInsertRows, 0, true);
    tx->Commit();
    // The command goes untimed, as the raw side's bind descriptors do.
    AState.PauseTiming();
    cmd = nullptr;
    if (const std::string wrong = CheckInserted(b); !wrong.empty()) {
      AState.SkipWithError(wrong.c_str());
      break;
    }
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}

// Bind arrays of one batch in the client's forms.
struct TBinds {
  sb4 Id[CBatch];
  ub1 N[CBatch][22], D[CBatch][7];
  char S[CBatch][20];  // UTF-8, in the client set the command's text binds name
  ub1 R[CBatch][16];
  void* Ts[CBatch];
  sb2 Ind[6][CBatch];
  ub2 Len[6][CBatch];
};

void BM_RawArrayInsert(benchmark::State& AState) {
  TBench& b = TBench::Get();
  const TInput& in = TInput::Get();
  TOCILib* oci = b.OCI;
  auto binds = std::make_unique<TBinds>();
  TBinds& v = *binds;
  std::memset(v.Ind, 0, sizeof v.Ind);
  for (void*& ts : v.Ts) b.Check(oci->FOCIDescriptorAlloc(b.Env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), "descriptor");
  for (auto _ : AState) {
    // Placeholders named as the command's markers are: the stand-in finds a bind's name in the
    // text per row, in capitals.
    OCIStmt* stmt = b.Prepare(u"INSERT INTO U VALUES (:ID, :N, :S, :R, :D, :TS)");
    const struct {
      const char16_t* Name;
      void* Value;
      sb4 Size;
      ub2 Type;
    } cols[6] = {{u":ID", v.Id, 4, SQLT_INT}, {u":N", v.N, 22, SQLT_VNU}, {u":S", v.S, 20, SQLT_CHR},
                 {u":R", v.R, 16, SQLT_BIN},  {u":D", v.D, 7, SQLT_DAT},  {u":TS", v.Ts, sizeof(void*), SQLT_TIMESTAMP}};
    for (int c = 0; c < 6; ++c) {
      OCIBind* bind = nullptr;
      b.Check(oci->FOCIBindByName(stmt, &bind, b.Err, reinterpret_cast<const OraText*>(cols[c].Name),
                                  static_cast<sb4>(std::char_traits<char16_t>::length(cols[c].Name) * 2),
                                  cols[c].Value, cols[c].Size,
                                  cols[c].Type, v.Ind[c], v.Len[c], nullptr, 0, nullptr, OCI_DEFAULT),
              "OCIBindByName");
      // The text goes as the command's does: 8-bit, in the session's explicit client set.
      if (cols[c].Type == SQLT_CHR) {
        ub2 set = b.Ora->GetEnv()->GetExplicitCharsetID();
        if (set == 0) throw std::runtime_error("the session names no client set");
        b.Check(oci->FOCIAttrSet(bind, OCI_HTYPE_BIND, &set, 0, OCI_ATTR_CHARSET_ID, b.Err), "OCIAttrSet");
      }
    }
    IPtr<IQXPhysTransaction> tx = b.Conn->GetTransaction();
    tx->StartTransaction();
    for (int from = 0; from < CInsertRows; from += CBatch) {
      for (int k = 0; k < CBatch; ++k) {
        const auto u = static_cast<size_t>(from + k);
        v.Id[k] = in.Id[u];
        v.Len[0][k] = 4;
        v.Len[1][k] = Bcd2OraNumber(in.N[u], v.N[k]);
        std::memcpy(v.S[k], in.S[u].data(), in.S[u].size());
        v.Len[2][k] = static_cast<ub2>(in.S[u].size());
        std::memcpy(v.R[k], in.R[u].data(), 16);
        v.Len[3][k] = 16;
        DateTime2OraDate(in.RawD[u], v.D[k]);
        v.Len[4][k] = 7;
        const TSQLTimeStamp& t = in.Ts[u];
        oci->FOCIDateTimeConstruct(b.Env, b.Err, static_cast<OCIDateTime*>(v.Ts[k]), static_cast<sb2>(t.Year),
                                   static_cast<ub1>(t.Month), static_cast<ub1>(t.Day), static_cast<ub1>(t.Hour),
                                   static_cast<ub1>(t.Minute), static_cast<ub1>(t.Second), t.Fractions * 1000000,
                                   nullptr, 0);
        v.Len[5][k] = sizeof(void*);
      }
      b.Check(oci->FOCIStmtExecute(b.Svc, stmt, b.Err, CBatch, 0, nullptr, nullptr, OCI_DEFAULT), "OCIStmtExecute");
    }
    tx->Commit();
    oci->FOCIHandleFree(stmt, OCI_HTYPE_STMT);
    AState.PauseTiming();
    if (const std::string wrong = CheckInserted(b); !wrong.empty()) {
      AState.SkipWithError(wrong.c_str());
      break;
    }
    AState.ResumeTiming();
  }
  for (void* ts : v.Ts) oci->FOCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  AState.SetItemsProcessed(AState.iterations() * CInsertRows);
}

BENCHMARK(BM_CommandFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandArrayInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawArrayInsert)->Unit(benchmark::kMillisecond);

}  // namespace
