// Direct path loads on the stand-in: rows of each column kind loaded and read back, a stream that
// fills and continues, a row that fails conversion, and an abort that leaves the table as it was.
#include <algorithm>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using DP = TOCIDirecPathDataType;

// A load into t (s VARCHAR2(20), d DATE, i NUMBER, u NUMBER, f BINARY_DOUBLE, r RAW(10)) with a
// column of each kind, prepared.
struct TLoadScene : TServerScene {
  explicit TLoadScene(ub4 ABufferSize = 0) {
    Connect();
    EXPECT_EQ(Client.Control.Exec(Service->GetHandle(), "CREATE TABLE t (s VARCHAR2(20), d DATE, i NUMBER, u NUMBER, "
                                                        "f BINARY_DOUBLE, r RAW(10))"),
              0);
    Load = std::make_unique<TOCIDirectPath>(Service.get());
    Load->SetNAME(u"T");
    Load->SetCHARSET_ID(873);  // the texts come in UTF-8, not in the environment's UTF-16
    if (ABufferSize) Load->SetBUF_SIZE(ABufferSize);
    const std::pair<const char16_t*, DP> columns[] = {{u"S", DP::dpString},  {u"D", DP::dpDateTime},
                                                      {u"I", DP::dpInteger}, {u"U", DP::dpUInteger},
                                                      {u"F", DP::dpFloat},   {u"R", DP::dpRaw}};
    Load->SetNUM_COLS(6);
    for (ub4 i = 0; i < 6; ++i) {
      auto column = Load->Columns(i);
      column->SetNAME(columns[i].first);
      column->SetDataType(columns[i].second);
      if (columns[i].second == DP::dpString) column->SetDATA_SIZE(20);
    }
    Load->Prepare();
    Array = std::make_unique<TOCIDirectPathColArray>(Load.get());
    Stream = std::make_unique<TOCIDirectPathStream>(Load.get());
  }
  // The table's rows as text, one a line, read through a connection of the test's own.
  std::string Table() const {
    sqlite3* db = nullptr;
    sqlite3_open(File.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    sqlite3_prepare_v2(db, "SELECT s, d, i, u, f, CASE WHEN r IS NULL THEN NULL ELSE hex(r) END FROM t ORDER BY rowid", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 6; ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        out += (c ? "|" : "") + std::string(sqlite3_column_type(stmt, c) == SQLITE_NULL ? "NULL" : text);
      }
      out += "\n";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }
  // Converts rows 0 .. ARows - 1 and loads them, stream by stream; answers the streams loaded.
  int Convert(ub4 ARows) {
    int streams = 0;
    for (ub4 offset = 0; offset < ARows;) {
      const sword status = Array->ToStream(Stream.get(), ARows, offset);
      offset += Array->GetROW_COUNT();
      Load->LoadStream(Stream.get());
      Stream->Reset();
      ++streams;
      if (status == OCI_SUCCESS) break;
      EXPECT_EQ(status, OCI_CONTINUE);
    }
    return streams;
  }
  std::unique_ptr<TOCIDirectPath> Load;
  std::unique_ptr<TOCIDirectPathColArray> Array;
  std::unique_ptr<TOCIDirectPathStream> Stream;
};

struct TRow {
  std::string S;
  ub1 D[7];
  int32_t I;
  uint32_t U;
  double F;
  std::string R;
};

void SetRow(TOCIDirectPathColArray& AArray, ub4 ARow, const TRow& AValues, bool ANulls = false) {
  const ub1 flag = ANulls ? TOCIDirectPathColArray::C_Null : TOCIDirectPathColArray::C_Complete;
  AArray.EntrySet(ARow, 0, AValues.S.data(), static_cast<ub4>(AValues.S.size()), TOCIDirectPathColArray::C_Complete);
  AArray.EntrySet(ARow, 1, AValues.D, 7, flag);
  AArray.EntrySet(ARow, 2, &AValues.I, 4, flag);
  AArray.EntrySet(ARow, 3, &AValues.U, 4, flag);
  AArray.EntrySet(ARow, 4, &AValues.F, 8, flag);
  AArray.EntrySet(ARow, 5, AValues.R.data(), static_cast<ub4>(AValues.R.size()), flag);
}

TEST(OCIDirectPath, KindsMapToTheClientsTypesBothWays) {
  const std::pair<ub2, DP> reads[] = {{1, DP::dpString}, {3, DP::dpInteger}, {4, DP::dpFloat},  {100, DP::dpFloat},
                                      {101, DP::dpFloat}, {12, DP::dpDateTime}, {23, DP::dpRaw}, {68, DP::dpUInteger},
                                      {2, DP::dpUnknown}, {96, DP::dpUnknown}};
  for (const auto& read : reads) EXPECT_EQ(OCIDirPathKind(read.first), read.second) << read.first;
  // Written: the type, the size, and zero precision and scale where the kind has none.
  struct TWrite {
    DP Kind;
    ub2 Type;
    ub4 Size;
    int Sets;  // attribute calls
  };
  const TWrite writes[] = {{DP::dpUnknown, 0, 0, 4},   {DP::dpString, 1, 510, 4}, {DP::dpDateTime, 12, 7, 4},
                           {DP::dpInteger, 3, 4, 3},   {DP::dpUInteger, 68, 4, 3}, {DP::dpFloat, 4, 8, 2},
                           {DP::dpRaw, 23, 255, 4}};
  TServerScene scene;
  scene.Connect();
  TOCIDirectPath load(scene.Service.get());
  load.SetNUM_COLS(1);
  auto column = load.Columns(0);
  for (const TWrite& w : writes) {
    SCOPED_TRACE(static_cast<int>(w.Kind));
    const int before = scene.Client.Control.CallsOf("OCIAttrSet");
    column->SetDataType(w.Kind);
    EXPECT_EQ(scene.Client.Control.CallsOf("OCIAttrSet") - before, w.Sets);
    EXPECT_EQ(column->GetDATA_TYPE(), w.Type);
    EXPECT_EQ(column->GetDATA_SIZE(), w.Size);
    EXPECT_EQ(column->GetDataType(), w.Kind);
  }
}

TEST(OCIDirectPath, RowsOfEveryKindGoInAtTheFinish) {
  TLoadScene scene;
  EXPECT_EQ(scene.Array->GetNUM_COLS(), 6);
  ASSERT_GE(scene.Array->GetNUM_ROWS(), 3u);
  const TRow rows[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", {120, 126, 12, 25, 11, 31, 1}, -42, 4000000000u, 2.5, "\x01\x02"},
      {"", {119, 100, 1, 1, 1, 1, 1}, 0, 0, -1e10, std::string(10, '\xFF')},
      {"nulls", {}, 0, 0, 0, ""},
  };
  SetRow(*scene.Array, 0, rows[0]);
  SetRow(*scene.Array, 1, rows[1]);
  SetRow(*scene.Array, 2, rows[2], true);
  ub1* data = nullptr;
  ub4 length = 0;
  ub1 flag = 9;
  scene.Array->EntryGet(0, 2, data, length, flag);
  EXPECT_EQ(data, reinterpret_cast<const ub1*>(&rows[0].I));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(flag, TOCIDirectPathColArray::C_Complete);
  ub1** values = nullptr;
  ub4* lengths = nullptr;
  ub1* flags = nullptr;
  scene.Array->RowGet(2, values, lengths, flags);
  EXPECT_EQ(lengths[0], 5u);
  EXPECT_EQ(flags[1], TOCIDirectPathColArray::C_Null);
  EXPECT_EQ(scene.Convert(3), 1);
  EXPECT_EQ(scene.Table(), "");  // loaded, not yet in
  scene.Load->Finish();
  EXPECT_EQ(scene.Table(),
            "Gr\xC3\xBC\xC3\x9F" "e|2026-12-25 10:30:00|-42|4000000000|2.5|0102\n"
            "|1900-01-01 00:00:00|0|0|-10000000000.0|FFFFFFFFFFFFFFFFFFFF\n"
            "nulls|NULL|NULL|NULL|NULL|NULL\n");
}

TEST(OCIDirectPath, AFullStreamContinuesAndEveryRowArrives) {
  TLoadScene scene(300);
  const ub4 n = scene.Array->GetNUM_ROWS();
  std::vector<TRow> rows(n);
  for (ub4 i = 0; i < n; ++i) {
    rows[i] = TRow{"row " + std::to_string(i), {120, 126, 1, 1, 1, 1, 1}, static_cast<int32_t>(i), i, 0.5, "ab"};
    SetRow(*scene.Array, i, rows[i]);
  }
  EXPECT_GT(scene.Convert(n), 3);
  scene.Load->Finish();
  const std::string table = scene.Table();
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), static_cast<std::ptrdiff_t>(n));
  EXPECT_NE(table.find("row " + std::to_string(n - 1) + "|"), std::string::npos);
}

TEST(OCIDirectPath, ARowThatFailsIsNamedAndAnAbortLeavesTheTableAsItWas) {
  TLoadScene scene;
  const TRow good{"fits", {120, 126, 1, 1, 1, 1, 1}, 1, 1, 1, "a"};
  const TRow tooLong{std::string(21, 'x'), {120, 126, 1, 1, 1, 1, 1}, 2, 2, 2, "b"};
  SetRow(*scene.Array, 0, good);
  SetRow(*scene.Array, 1, tooLong);
  SetRow(*scene.Array, 2, good);
  EXPECT_THROW(scene.Array->ToStream(scene.Stream.get(), 3, 0), EOCINativeException);
  EXPECT_EQ(scene.Array->GetROW_COUNT(), 1u);  // converted before the row that failed
  EXPECT_EQ(scene.Array->GetCOL_COUNT(), 0);   // its column
  // The caller goes on past it.
  EXPECT_EQ(scene.Array->ToStream(scene.Stream.get(), 3, 2), OCI_SUCCESS);
  EXPECT_EQ(scene.Stream->GetROW_COUNT(), 2u);
  scene.Load->LoadStream(scene.Stream.get());
  scene.Load->AbortJob();
  EXPECT_EQ(scene.Table(), "");
  // A load after the abort starts from nothing.
  TOCIDirectPath again(scene.Service.get());
  again.SetNAME(u"NOSUCH");
  again.SetNUM_COLS(1);
  again.Columns(0)->SetNAME(u"S");
  EXPECT_THROW(again.Prepare(), EOCINativeException);
}

// Before 8.1 the client has no direct path entries: the load is refused, nothing called.
TEST(OCIDirectPath, AClientBefore81HasNone) {
  TOCILoaded client({8, 0, 5, 0, 0});
  TClientMadeEnv made(client);
  TOCIService service(made.Env.get(), nullptr);
  EXPECT_EQ(QXCode([&] { TOCIDirectPath load(&service); }), 303);
}

}  // namespace
}  // namespace QuonixTest
