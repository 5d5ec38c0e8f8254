// The Oracle command's LOBs on the stand-in client: BLOB, CLOB and NCLOB columns read into local
// rows in client sets of one byte, of two and of varying width (values of several MB, empty and
// NULL, a map rule changing the type); LOB parameters in, out and in out, and on a client before 8.1
// through the locators a statement returns; the refusal of a BFILE value; nothing left behind by
// unprepare.
#include <gtest/gtest.h>

#include <cstring>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using T = TQXDataType;

std::string Converted(const char* ATo, const std::string& AUtf8) { return QXTestConverted("UTF-8", ATo, AUtf8); }

std::string Repeated(const std::string& APiece, size_t ABytes) {
  std::string out;
  while (out.size() < ABytes) out += APiece;
  return out;
}

std::string BinaryBytes(size_t ASize) {
  std::string bytes(ASize, '\0');
  for (size_t i = 0; i < ASize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class OraLobTest : public OraCommandTest {
 protected:
  // A session in the client set ASet ("" the default, AL32UTF8).
  void Reconnect(const char16_t* ASet) {
    Conn->Close();
    Conn = Scene.Make(String(u"Database=scott/tiger@orcl") + (*ASet ? String(u";CharacterSet=") + ASet : String()));
    Conn->SetTracing(false);
    TQXFetchOptions* fetch = Conn->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    Conn->Open();
  }
  // Row k of t written by the test's own session: the text as UTF-8 into c and n, the bytes into b;
  // none of them for a null value.
  void PutRow(int AKey, const std::optional<std::string>& AText, const std::optional<std::string>& ABytes) {
    TRawDb raw(Scene.Db);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.Db, "INSERT INTO t (k, b, c, n) VALUES (?, ?, ?, ?)", -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw.Db);
    sqlite3_bind_int(stmt, 1, AKey);
    if (ABytes) sqlite3_bind_blob(stmt, 2, ABytes->data(), static_cast<int>(ABytes->size()), SQLITE_TRANSIENT);
    if (AText) {
      sqlite3_bind_text(stmt, 3, AText->data(), static_cast<int>(AText->size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 4, AText->data(), static_cast<int>(AText->size()), SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(raw.Db);
    sqlite3_finalize(stmt);
  }
  // A column's value as its bytes (UTF-16 for a wide one), "NULL" for null.
  static std::string Value(TQXDatSRow* ARow, int AColumn) {
    void* data = nullptr;
    uint32_t len = 0;
    if (!ARow->GetData(AColumn, TQXDatSRowVersion::rvDefault, data, 0, len, false)) return "NULL";
    const T type = ARow->GetTable()->GetColumns()->GetItemsI(AColumn)->GetDataType();
    const size_t unit = type == T::dtWideHMemo || type == T::dtWideMemo || type == T::dtWideString ? 2 : 1;
    return std::string(static_cast<const char*>(data), len * unit);
  }
  static std::string RawBytes(TQXParam* AParam) {
    int32_t length = 0;
    void* data = nullptr;
    if (!AParam->GetBlobRawData(length, data)) return "NULL";
    return std::string(static_cast<const char*>(data), static_cast<size_t>(length));
  }
  // Live handles, descriptors and temporary LOBs of the stand-in.
  std::tuple<int, int, int> Live() const {
    return {Scene.Control.LiveHandles(), Scene.Control.LiveDescriptors(), Scene.Control.TemporaryLobs()};
  }
};

TEST_F(OraLobTest, LobColumnsFillTheRowsInEveryClientSet) {
  struct TSet {
    const char16_t* Name;
    const char* Encoding;  // what a CLOB's value is kept in: UTF-16, or UTF-8 as the process's ANSI
    T Clob;                // the CLOB column's type there
    std::string Piece;     // the text, as UTF-8
  };
  const TSet sets[] = {
      {u"", "UTF-16LE", T::dtWideHMemo, "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC "},
      // Two bytes a character: room for the characters alone would cut the text or overrun.
      {u"JA16SJIS", "UTF-8", T::dtHMemo, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87 abc "},
      {u"WE8ISO8859P1", "UTF-8", T::dtHMemo, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln "},
  };
  const std::string big = BinaryBytes(3 << 20);
  for (const TSet& set : sets) {
    SCOPED_TRACE(Utf8Encode(String(set.Name)));
    Raw("DROP TABLE IF EXISTS t");
    Run(u"CREATE TABLE t (k NUMBER(5), b BLOB, c CLOB, n NCLOB)");
    const std::string text = Repeated(set.Piece, 2 << 20);
    PutRow(1, text, big);
    PutRow(2, std::string(), std::string());
    PutRow(3, std::nullopt, std::nullopt);
    Reconnect(set.Name);
    const auto before = Live();
    {
      IPtr<IQXPhysCommand> cmd = Command(u"SELECT b, c, n FROM t ORDER BY k");
      std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
      ASSERT_EQ(table->GetRows()->GetCount(), 3);
      EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtHBlob);
      EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetDataType(), set.Clob);
      EXPECT_EQ(table->GetColumns()->GetItemsI(2)->GetDataType(), T::dtWideHMemo);
      TQXDatSRow* full = table->GetRows()->GetItemsI(0);
      EXPECT_TRUE(Value(full, 0) == big);
      EXPECT_TRUE(Value(full, 1) == Converted(set.Encoding, text)) << Value(full, 1).size();
      EXPECT_TRUE(Value(full, 2) == Converted("UTF-16LE", text)) << Value(full, 2).size();
      for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(Value(table->GetRows()->GetItemsI(1), column), "");
        EXPECT_EQ(Value(table->GetRows()->GetItemsI(2), column), "NULL");
      }
      cmd->Disconnect();
    }
    EXPECT_EQ(Live(), before);
  }
}

TEST_F(OraLobTest, AMapRuleChangesTheTypeAfterTheLocatorRead) {
  Run(u"CREATE TABLE t (k NUMBER(5), b BLOB, c CLOB, n NCLOB)");
  const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC";
  PutRow(1, text, std::string("\x00\x01\xFF", 3));
  TQXFormatOptions* format = Conn->GetOptions()->GetFormatOptions();
  format->SetOwnMapRules(true);
  format->GetMapRules()->Add(T::dtWideHMemo, T::dtMemo);
  format->GetMapRules()->Add(T::dtHBlob, T::dtBlob);
  std::unique_ptr<TQXDatSTable> table = Query(u"SELECT n, b FROM t");
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  EXPECT_EQ(table->GetColumns()->GetItemsI(0)->GetDataType(), T::dtMemo);
  EXPECT_EQ(table->GetColumns()->GetItemsI(1)->GetDataType(), T::dtBlob);
  EXPECT_EQ(Value(table->GetRows()->GetItemsI(0), 0), text);
  EXPECT_EQ(Value(table->GetRows()->GetItemsI(0), 1), std::string("\x00\x01\xFF", 3));
}

TEST_F(OraLobTest, LobParametersGoInComeOutAndGoBothWays) {
  Run(u"CREATE TABLE t (k NUMBER(5), b BLOB, c CLOB, n NCLOB)");
  const std::string text = Repeated("\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC \xF0\x9F\x98\x80 ", 2 << 20);
  const std::string bytes = BinaryBytes(3 << 20);
  const auto before = Live();
  {
    // In: each value through a temporary LOB; a null one.
    IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO t (k, b, c, n) VALUES (:k, :b, :c, :n)");
    TQXParams* params = cmd->GetParams();
    params->ParamByName(u"K")->SetDataType(F::ftInteger);
    params->ParamByName(u"B")->SetDataType(F::ftOraBlob);
    params->ParamByName(u"C")->SetDataType(F::ftOraClob);
    TQXParam* n = params->ParamByName(u"N");
    n->SetDataType(F::ftWideMemo);
    n->SetQXDataType(T::dtWideHMemo);
    for (TQXParam* p : {params->ParamByName(u"B"), params->ParamByName(u"C"), n}) p->SetParamType(TParamType::ptInput);
    params->ParamByName(u"K")->SetParamType(TParamType::ptInput);
    const struct {
      int Key;
      std::optional<std::string> Text, Bytes;
    } rows[] = {{1, text, bytes}, {3, std::nullopt, std::nullopt}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.Key);
      params->ParamByName(u"K")->SetAsVariant(Variant(row.Key));
      if (row.Text) {
        params->ParamByName(u"C")->SetBlobRawData(static_cast<int32_t>(row.Text->size()), row.Text->data());
        n->SetAsVariant(Variant(Utf8ToString(*row.Text)));
        params->ParamByName(u"B")->SetBlobRawData(static_cast<int32_t>(row.Bytes->size()), row.Bytes->data());
      } else {
        for (TQXParam* p : {params->ParamByName(u"B"), params->ParamByName(u"C"), n}) p->Clear();
      }
      cmd->Execute(1, 0, true);
    }
    EXPECT_TRUE(RawValue("SELECT c FROM t WHERE k = 1") == text);
    EXPECT_TRUE(RawValue("SELECT n FROM t WHERE k = 1") == text);
    EXPECT_TRUE(RawValue("SELECT hex(b) FROM t WHERE k = 1") == QXTestHex(bytes));
    EXPECT_EQ(RawValue("SELECT quote(c) || quote(n) || quote(b) FROM t WHERE k = 3"), "NULLNULLNULL");
    cmd->Disconnect();
  }
  EXPECT_EQ(Live(), before);
  {
    // Out: the rows' LOBs through returned locators.
    IPtr<IQXPhysCommand> cmd = Command(u"UPDATE t SET k = k WHERE k = :k RETURNING c, b INTO :c, :b");
    TQXParams* params = cmd->GetParams();
    params->ParamByName(u"K")->SetDataType(F::ftInteger);
    params->ParamByName(u"K")->SetParamType(TParamType::ptInput);
    for (const char16_t* name : {u"C", u"B"}) params->ParamByName(name)->SetParamType(TParamType::ptOutput);
    params->ParamByName(u"C")->SetDataType(F::ftOraClob);
    params->ParamByName(u"B")->SetDataType(F::ftOraBlob);
    params->ParamByName(u"K")->SetAsVariant(Variant(1));
    cmd->Execute(1, 0, true);
    EXPECT_TRUE(RawBytes(params->ParamByName(u"C")) == text);
    EXPECT_TRUE(RawBytes(params->ParamByName(u"B")) == bytes);
    cmd->Disconnect();
  }
  EXPECT_EQ(Live(), before);
  {
    // Out and in out through a block, every kind of LOB.
    IPtr<IQXPhysCommand> cmd = Command(u"BEGIN :c := :x; :io := :y; :b := :z; END;");
    TQXParams* params = cmd->GetParams();
    const struct {
      const char16_t* Name;
      F Type;
      TParamType Dir;
    } defs[] = {{u"X", F::ftOraClob, TParamType::ptInput},       {u"C", F::ftOraClob, TParamType::ptOutput},
                {u"Y", F::ftOraClob, TParamType::ptInput},       {u"IO", F::ftOraClob, TParamType::ptInputOutput},
                {u"Z", F::ftOraBlob, TParamType::ptInput},       {u"B", F::ftOraBlob, TParamType::ptOutput}};
    for (const auto& d : defs) {
      params->ParamByName(d.Name)->SetDataType(d.Type);
      params->ParamByName(d.Name)->SetParamType(d.Dir);
    }
    const std::string small = "\xC3\xBC small";
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      const std::string& x = run == 0 ? text : small;
      params->ParamByName(u"X")->SetBlobRawData(static_cast<int32_t>(x.size()), x.data());
      params->ParamByName(u"Y")->SetBlobRawData(static_cast<int32_t>(small.size() - run), small.data());
      params->ParamByName(u"IO")->SetBlobRawData(3, "old");
      params->ParamByName(u"Z")->SetBlobRawData(static_cast<int32_t>(bytes.size()), bytes.data());
      cmd->Execute(1, 0, true);
      EXPECT_TRUE(RawBytes(params->ParamByName(u"C")) == x);
      EXPECT_EQ(RawBytes(params->ParamByName(u"IO")), small.substr(0, small.size() - run));
      EXPECT_TRUE(RawBytes(params->ParamByName(u"B")) == bytes);
    }
    cmd->Disconnect();
  }
  EXPECT_EQ(Live(), before);
}

TEST_F(OraLobTest, AnInOutLobThatCameBackAsARowsLobIsNeverWrittenAgain) {
  Run(u"CREATE TABLE t (k NUMBER(5), b BLOB, c CLOB, n NCLOB)");
  PutRow(1, std::string("keep"), std::nullopt);
  const auto before = Live();
  {
    IPtr<IQXPhysCommand> cmd = Command(u"UPDATE t SET k = k WHERE k = 1 RETURNING c INTO :io");
    TQXParam* io = cmd->GetParams()->ParamByName(u"IO");
    io->SetDataType(F::ftOraClob);
    io->SetParamType(TParamType::ptInputOutput);
    for (const char* value : {"first", "second"}) {
      SCOPED_TRACE(value);
      io->SetBlobRawData(static_cast<int32_t>(std::strlen(value)), value);
      cmd->Execute(1, 0, true);
      EXPECT_EQ(RawBytes(io), "keep");
    }
    cmd->Disconnect();
  }
  EXPECT_EQ(RawValue("SELECT c FROM t WHERE k = 1"), "keep");
  EXPECT_EQ(Live(), before);
}

TEST_F(OraLobTest, AClientBefore81WritesLobInputsIntoTheLocatorsTheStatementReturns) {
  const std::string text = Repeated("\xC3\xBC text ", 300000), bytes = BinaryBytes(200000);
  const auto before = Live();
  {
    // Such a client opens no environment of its own (1301): it works on a session lent to it, here
    // by an 8.1 client (an environment without UTF-16 mode, as such a client's).
    Scene.Control.SetVersion(8, 1, 7);
    IPtr<IQXPhysConnection> lender = MakeConnection(Scene.Manager, u"DriverID=Ora81;Database=scott/tiger@orcl");
    lender->Open();
    Scene.Control.SetVersion(8, 0, 5);
    IPtr<IQXPhysConnection> old = MakeConnection(Scene.Manager, u"DriverID=Ora80;Database=orcl");
    // Lent as the base driver's: both drivers are "Ora" ones.
    TQXPhysCliHandles handles = *static_cast<TQXPhysCliHandles*>(lender->GetCliHandle());
    std::strcpy(handles.FDriverID, "Ora");
    old->SetSharedCliHandle(&handles);
    TQXFetchOptions* fetch = old->GetOptions()->GetFetchOptions();
    fetch->SetItems(fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    old->Open();
    QXRun(old.Get(), u"CREATE TABLE t (k NUMBER(5), b BLOB, c CLOB)");
    // K, then C and B as LOB inputs, of ARows rows.
    auto command = [&](const String& ASQL, int ARows) {
      IPtr<IQXPhysCommand> cmd = QXCommand(old.Get(), ASQL);
      TQXParams* params = cmd->GetParams();
      params->ParamByName(u"K")->SetDataType(F::ftInteger);
      params->ParamByName(u"C")->SetDataType(F::ftOraClob);
      params->ParamByName(u"B")->SetDataType(F::ftOraBlob);
      for (TQXParam* p : {params->ParamByName(u"K"), params->ParamByName(u"C"), params->ParamByName(u"B")})
        p->SetParamType(TParamType::ptInput);
      params->SetArraySize(ARows);
      return cmd;
    };
    auto put = [](TQXParam* AParam, int AIndex, const std::optional<std::string>& AValue) {
      if (AValue)
        AParam->SetBlobRawData(static_cast<int32_t>(AValue->size()), AValue->data(), AIndex);
      else
        AParam->Clear(AIndex);
    };
    // Row k as the session reads it back: the CLOB as UTF-16 (national in a UTF-8 set).
    auto row = [&](int AKey) {
      std::unique_ptr<TQXDatSTable> table =
          QXFetch(QXCommand(old.Get(), u"SELECT c, b FROM t WHERE k = " + IntToStr(AKey)).Get());
      EXPECT_EQ(table->GetRows()->GetCount(), 1);
      if (table->GetRows()->GetCount() != 1) return std::pair<std::string, std::string>();
      return std::pair(Value(table->GetRows()->GetItemsI(0), 0), Value(table->GetRows()->GetItemsI(0), 1));
    };
    // An array INSERT: each row's values into the locators returned for it.
    IPtr<IQXPhysCommand> insert =
        command(u"INSERT INTO t (k, c, b) VALUES (:k, EMPTY_CLOB(), EMPTY_BLOB()) RETURNING c, b INTO :c, :b", 2);
    TQXParams* params = insert->GetParams();
    for (int r = 0; r < 2; ++r) params->ParamByName(u"K")->SetAsVariants(r, Variant(r + 1));
    put(params->ParamByName(u"C"), 0, text);
    put(params->ParamByName(u"B"), 0, bytes);
    put(params->ParamByName(u"C"), 1, std::string("two"));
    put(params->ParamByName(u"B"), 1, std::string("\x02"));
    insert->Execute(2, 0, true);
    EXPECT_EQ(insert->GetRowsAffected(), 2);
    insert->Disconnect();
    EXPECT_TRUE(row(1) == std::pair(Converted("UTF-16LE", text), bytes));
    EXPECT_TRUE(row(2) == std::pair(Converted("UTF-16LE", "two"), std::string("\x02")));
    // Runs of one UPDATE: a shorter value replaces the row's, a NULL empties it, and a run that
    // touches no row writes nowhere (not into the row the run before returned).
    IPtr<IQXPhysCommand> update = command(u"UPDATE t SET k = k WHERE k = :k RETURNING c, b INTO :c, :b", 1);
    params = update->GetParams();
    struct TRun {
      int Key;
      std::optional<std::string> Clob;
      std::string Blob;
      std::pair<std::string, std::string> Row1;
    };
    const TRun runs[] = {{1, "short", "\x01\x02", {Converted("UTF-16LE", "short"), "\x01\x02"}},
                         {1, std::nullopt, "\x03", {"", "\x03"}},
                         {99, "lost", "\x04", {"", "\x03"}}};
    for (const TRun& run : runs) {
      SCOPED_TRACE(run.Key);
      params->ParamByName(u"K")->SetAsVariant(Variant(run.Key));
      put(params->ParamByName(u"C"), 0, run.Clob);
      put(params->ParamByName(u"B"), 0, run.Blob);
      update->Execute(1, 0, true);
      EXPECT_TRUE(row(1) == run.Row1);
    }
    update->Disconnect();
    EXPECT_TRUE(row(2) == std::pair(Converted("UTF-16LE", "two"), std::string("\x02")));
    // Elsewhere such a client has no temporary LOB to put a value in.
    IPtr<IQXPhysCommand> block = QXCommand(old.Get(), u"BEGIN UPDATE t SET c = :c WHERE k = 1; END;");
    TQXParam* c = block->GetParams()->ParamByName(u"C");
    c->SetDataType(F::ftOraClob);
    c->SetParamType(TParamType::ptInput);
    c->SetBlobRawData(3, "new");
    EXPECT_EQ(QXCode([&] { block->Execute(1, 0, true); }), 303);
    block->Disconnect();
    old->Close();
    lender->Close();
  }
  EXPECT_EQ(Live(), before);
}

TEST_F(OraLobTest, AFileParameterTakesNoValue) {
  Run(u"CREATE TABLE t (k NUMBER(5), f BFILE, c CLOB)");
  IPtr<IQXPhysCommand> cmd = Command(u"INSERT INTO t (k, f) VALUES (1, :f)");
    TQXParam* f = cmd->GetParams()->ParamByName(u"F");
    f->SetDataType(F::ftOraBlob);
    f->SetQXDataType(T::dtHBFile);
    f->SetParamType(TParamType::ptInput);
    f->SetAsVariant(Variant(String(u"abc")));
    String message;
    EXPECT_EQ(QXCode([&] { cmd->Execute(1, 0, true); }, message), 1307);
    EXPECT_NE(Utf8Encode(message).find("[:F]"), std::string::npos) << Utf8Encode(message);
  EXPECT_EQ(RawCount("t"), 0);
}

}  // namespace
}  // namespace QuonixTest
