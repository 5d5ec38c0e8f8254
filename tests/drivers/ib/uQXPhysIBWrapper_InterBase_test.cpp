// The InterBase paths of the statement and its variables, against the scripted InterBase client
// (tests/standins/interbase): the descriptor version by the client's product and version, batch
// execution of every parameter type it takes with per-row counts and a failing row, the
// batch-type check, the statement cancel by the loaded product, InterBase's boolean and its UTF-8
// character set, and the paths of a client without fb_* entries (error texts, ping).
//
// No InterBase client or server runs here: these show what our side sends and how it reads what
// the stand-in answers, not how InterBase itself answers.
#include <dlfcn.h>

#include <sstream>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "../../standins/interbase/ib_script.h"
#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

using D = TQXDataType;
using K = TQXCommandExceptionKind;

constexpr const char* CInterBase75 = "WI-V7.5.1.80 InterBase 7.5";

// The stand-in's control, bound from the loaded module.
struct TScript {
  // Binding happens once, in the constructor, so a module that lacks one of the entries stops the
  // test with that entry's name instead of a later call through a null pointer.
  explicit TScript(HMODULE AModule) {
    Bind(AModule, Reset, "qx_ib_script_reset");
    Bind(AModule, Statement, "qx_ib_script_statement");
    Bind(AModule, Row, "qx_ib_script_row");
    Bind(AModule, Batch, "qx_ib_script_batch");
    Bind(AModule, LogText, "qx_ib_script_log");
    Bind(AModule, SetVersion, "qx_ib_stub_set_client_version");
  }
  // F is deduced from the member passed in, so the cast follows the member's declared type. dlsym
  // knows nothing of signatures: a member whose type differs from the exported function would
  // still bind.
  template <class F>
  static void Bind(HMODULE AModule, F& AEntry, const char* AName) {
    AEntry = reinterpret_cast<F>(dlsym(AModule, AName));
    if (!AEntry) throw std::runtime_error(AName);
  }
  // The log's lines since the last Reset.
  std::vector<std::string> Log() const {
    // LogText gives the log as one text with a line per call or row; the lines are copied here, so
    // a result stays valid while the log grows.
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  qx_ib_script_reset_t Reset;
  qx_ib_script_statement_t Statement;
  qx_ib_script_row_t Row;
  qx_ib_script_batch_t Batch;
  qx_ib_script_log_t LogText;
  qx_ib_stub_set_client_version_t SetVersion;
};

class IBInterBaseTest : public testing::Test {
 protected:
  void SetUp() override { Load(CInterBase75); }
  void TearDown() override { Close(); }

  // The stand-in loaded as the client AVersion names, attached, a transaction started.
  void Load(const char* AVersion) {
    // Tests call Load again inside their loops, so the objects made on the previous load go first.
    // A statement made on them must be gone by then too, since it was given their raw pointers.
    Close();
    // The first load only serves to reach the module's own control entries. The version text set
    // through them is read by the second load, which works because the module and its state
    // outlive the reload; the pointers in Script stay in use for the same reason.
    Lib.Load(String(), Utf8ToString(QX_IB_SCRIPT));
    Script = std::make_unique<TScript>(Lib.GethDLL());
    Script->SetVersion(AVersion);
    Lib.Load(String(), Utf8ToString(QX_IB_SCRIPT));
    // Reset follows both loads, so the log starts with the attach below.
    Script->Reset();
    Env = std::make_unique<TIBEnv>(&Lib, nullptr);
    Db = std::make_unique<TIBDatabase>(Env.get(), nullptr);
    TStringList params;
    params.Add(u"user_name=tester");
    Db->Attach(u"stand-in", &params);
    Tr = std::make_unique<TIBTransaction>(Env.get(), nullptr);
    Tr->AddDatabase(Db.get());
    Tr->StartTransaction();
  }
  // Reverse order of creation: the transaction was given the database, and both were given the
  // environment. Resetting an empty pointer does nothing, so the first Load can call this too.
  void Close() {
    Tr.reset();
    Db.reset();
    Env.reset();
  }

  // The SQL must have been scripted with Script->Statement first, with the same text. The
  // statement gets raw pointers to Db and Tr, so the caller has to drop it before Close or the
  // next Load.
  std::unique_ptr<TIBStatement> Prepared(const char* ASQL) {
    auto stmt = std::make_unique<TIBStatement>(Db.get(), Tr.get(), nullptr);
    stmt->Prepare(S(ASQL));
    stmt->DescribeSelect();
    stmt->DescribeBind();
    return stmt;
  }
  // The log lines from the first that starts with AFrom.
  std::vector<std::string> LogFrom(const std::string& AFrom) const {
    std::vector<std::string> all = Script->Log(), r;
    // rfind with position 0 is a prefix test. Once one line has matched, r is no longer empty and
    // all later lines are kept, whatever they start with; without a match the result is empty.
    for (const std::string& line : all)
      if (!r.empty() || line.rfind(AFrom, 0) == 0) r.push_back(line);
    return r;
  }

  // Members are destroyed in reverse order, so Lib, declared first, outlives the objects that
  // point to it.
  TIBLib Lib{nullptr};
  std::unique_ptr<TScript> Script;
  std::unique_ptr<TIBEnv> Env;
  std::unique_ptr<TIBDatabase> Db;
  std::unique_ptr<TIBTransaction> Tr;
};

// The 1 added to each type code is the descriptor's nullable flag, which the tests need in order
// to send and receive NULL.
const qx_ib_var CSmallint{SQL_SHORT | 1, 0, 0, 2, "S"};
const qx_ib_var CInteger{SQL_LONG | 1, 0, 0, 4, "I"};
const qx_ib_var CBigint{SQL_INT64 | 1, 0, 0, 8, "G"};
const qx_ib_var CVarchar{SQL_VARYING | 1, 0, 0, 10, "V"};
const qx_ib_var CChar{SQL_TEXT | 1, 0, 0, 4, "C"};
const qx_ib_var CBoolean{590 | 1, 0, 0, 2, "B"};

TEST_F(IBInterBaseTest, TheSecondDescriptorVersionFromInterBase70) {
  struct TCase {
    const char* Version;
    bool V2;
  };
  // Both product and version count: InterBase from 7.0 on gets the second version, while InterBase
  // 6.5 and a Firebird client do not.
  const TCase cases[] = {
      {"WI-V7.0.0.1 InterBase 7.0", true},
      {CInterBase75, true},
      {"LI-V8.0.0.123 InterBase 2007", true},
      {"WI-V6.5.0.28 InterBase 6.5", false},
      {"LI-V3.0.11.33637 Firebird 3.0", false},
  };
  // A name longer than the first version's 32 bytes comes through whole on the second.
  const std::string name(60, 'N');
  // The column keeps only a pointer into name, so name has to live as long as the scripted
  // statement is used.
  const qx_ib_var column{SQL_LONG | 1, 0, 0, 4, name.c_str()};
  const char* sql = "SELECT LONG_NAME FROM T";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    Load(c.Version);
    Script->Statement(sql, isc_info_sql_stmt_select, 1, &column, 0, nullptr);
    TIBStatement stmt(Db.get(), Tr.get(), nullptr);
    // Read before Prepare, so the choice comes from the loaded client and not from the statement's
    // text.
    EXPECT_EQ(stmt.GetInVars()->GetV2(), c.V2);
    if (c.V2) {
      stmt.Prepare(S(sql));
      stmt.DescribeSelect();
      EXPECT_EQ(stmt.GetOutVars()->GetXSQLDA()->version, SQLDA_VERSION2);
      EXPECT_EQ(Utf8Encode(stmt.GetOutVars()->GetItems(0)->Getsqlname()), name);
    } else {
      // The stand-in takes the second version only; its refusal reads through isc_interprete.
      try {
        stmt.Prepare(S(sql));
        // Reached only when Prepare does not throw. ADD_FAILURE records the failure without
        // leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "a first-version descriptor was taken";
      } catch (const EIBNativeException& e) {
        EXPECT_NE(Utf8Encode(e.GetMessage()).find("only descriptors of the second version"), std::string::npos)
            << Utf8Encode(e.GetMessage());
      }
    }
  }
}

// A batch of three rows of the four types the batch takes.
class IBBatchTest : public IBInterBaseTest {
 protected:
  static constexpr const char* CSQL = "INSERT INTO T (S, V, C, B) VALUES (?, ?, ?, ?)";
  void SetUp() override {
    IBInterBaseTest::SetUp();
    const qx_ib_var params[] = {CSmallint, CVarchar, CChar, CBoolean};
    Script->Statement(CSQL, isc_info_sql_stmt_insert, 0, nullptr, 4, params);
    Stmt = std::make_unique<TIBStatement>(Db.get(), Tr.get(), nullptr);
    Stmt->Prepare(S(CSQL));
    // Rows set before the parameters are described: the per-row entries follow the layout of
    // the moment the buffer is made.
    Stmt->GetInVars()->SetRowCount(3);
    Stmt->DescribeSelect();
    Stmt->DescribeBind();
    ASSERT_EQ(Stmt->GetInVars()->GetVarCount(), 4);
    // A fatal failure in SetUp keeps the test body from running, so the tests below can rely on
    // four described parameters and a supported batch.
    ASSERT_TRUE(Stmt->GetIB2007BatchSupported());
    // Row 1 is NULL in all four columns; the zeros at its place in the number arrays are not
    // passed. Row 2 holds the edge values: the smallest 16-bit number, and an empty string that
    // must stay distinct from NULL.
    const int16_t smalls[] = {7, 0, -32768};
    const char* texts[] = {"abc", nullptr, ""};
    const char* chars[] = {"wxyz", nullptr, "ab"};
    const int16_t bools[] = {1, 0, 0};
    for (int row = 0; row < 3; ++row) {
      TIBVariables* in = Stmt->GetInVars();
      // A null data pointer makes the value NULL, even though the size passed is still 2.
      in->GetItems(0)->SetData(row, row == 1 ? nullptr : &smalls[row], 2, D::dtInt16);
      in->GetItems(1)->SetData(row, texts[row], texts[row] ? static_cast<uint32_t>(strlen(texts[row])) : 0,
                               D::dtAnsiString);
      in->GetItems(2)->SetData(row, chars[row], chars[row] ? static_cast<uint32_t>(strlen(chars[row])) : 0,
                               D::dtAnsiString);
      in->GetItems(3)->SetData(row, row == 1 ? nullptr : &bools[row], 2, D::dtBoolean);
    }
  }
  void TearDown() override {
    // The statement was given raw pointers to Db and Tr, so it goes before the base class closes
    // them.
    Stmt.reset();
    IBInterBaseTest::TearDown();
  }
  // After a batch, whatever its outcome: the descriptor's counts agree and the bind side was
  // described again.
  void ExpectDescribedAgain() {
    // sqln is the number of entries the descriptor has room for, sqld the number in use; both must
    // be back at the four parameters. The log check needs the describe to be the last client call,
    // so nothing may be sent between the batch and this method.
    const XSQLDA* da = Stmt->GetInVars()->GetXSQLDA();
    EXPECT_EQ(da->sqln, 4);
    EXPECT_EQ(da->sqld, 4);
    EXPECT_EQ(Script->Log().back(), "isc_dsql_describe_bind");
  }

  std::unique_ptr<TIBStatement> Stmt;
};

TEST_F(IBBatchTest, EveryRowIsBoundAsTheClientReadsItAndItsCountArrives) {
  // Three different counts, so that a mix-up of rows or a constant answer would show.
  const long counts[] = {1, 0, 2};
  // The last argument is the index of the row to refuse; -1 refuses none.
  Script->Batch(3, counts, -1);
  Stmt->ExecuteBatch();
  const std::vector<std::string> expected = {
      "isc_dsql_batch_execute rows=3",
      "row 0: 7 | 'abc' | 'wxyz' | bool 1",
      "row 1: NULL | NULL | NULL | NULL",
      "row 2: -32768 | '' | 'ab' | bool 0",
      "isc_dsql_describe_bind",
  };
  EXPECT_EQ(LogFrom("isc_dsql_batch_execute"), expected);
  const ISC_STATUS* affected = Stmt->GetInVars()->GetRowsAffected();
  ASSERT_NE(affected, nullptr);
  EXPECT_EQ(affected[0], 1);
  EXPECT_EQ(affected[1], 0);
  EXPECT_EQ(affected[2], 2);
  ExpectDescribedAgain();
  // The values stay for the next batch.
  Script->Batch(0, nullptr, -1);
  Stmt->ExecuteBatch();
  // LogFrom starts at the first batch, so both are counted: a call line, three rows and a describe
  // make five lines each.
  EXPECT_EQ(LogFrom("isc_dsql_batch_execute").size(), 10u);
  // The pointer taken after the first batch is read again, so the count array must stay in place
  // between batches. With no counts scripted row 2 gives 1 where it gave 2 before, which shows
  // that the second batch wrote it.
  EXPECT_EQ(affected[2], 1);
}

TEST_F(IBBatchTest, AFailingRowRaisesItsJoinedTextsAfterTheRowsBeforeIt) {
  const long counts[] = {1, 1, 1};
  // Index 1 is refused, the second of three rows, so there is one row before it and one after.
  Script->Batch(3, counts, 1);
  try {
    Stmt->ExecuteBatch();
    ADD_FAILURE() << "the failing row passed";
  } catch (const EIBNativeException& e) {
    EXPECT_EQ(e.GetKind(), K::ekUKViolated);
    EXPECT_EQ(e.GetIBErrors(0)->GetSQLCode(), -803);
    const std::string message = Utf8Encode(e.GetMessage());
    EXPECT_NE(message.find("stand-in error 335544665: \"PK_T\"\r\nstand-in error 335544382: a row of the batch was "
                           "refused"),
              std::string::npos)
        << message;
  }
  const std::vector<std::string> log = LogFrom("isc_dsql_batch_execute");
  // The call, row 0, row 1 and the describe: row 2 does not appear, as the batch stops at the
  // refused row.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].rfind("row 1:", 0), 0u);
  const ISC_STATUS* affected = Stmt->GetInVars()->GetRowsAffected();
  EXPECT_EQ(affected[0], 1);
  // The refused row reads -1 although a count of 1 was scripted for it.
  EXPECT_EQ(affected[1], -1);
  ExpectDescribedAgain();
}

// SetRowCount is not called here, so the statement keeps its initial row count, unlike the
// three-row fixture.
TEST_F(IBInterBaseTest, ABatchOfOneRowGoesThroughTheDescriptorsOwnEntries) {
  const qx_ib_var params[] = {CSmallint, CVarchar};
  const char* sql = "INSERT INTO T (S, V) VALUES (?, ?)";
  Script->Statement(sql, isc_info_sql_stmt_insert, 0, nullptr, 2, params);
  auto stmt = Prepared(sql);
  const int16_t s = 5;
  stmt->GetInVars()->GetItems(0)->SetData(0, &s, 2, D::dtInt16);
  stmt->GetInVars()->GetItems(1)->SetData(0, "one", 3, D::dtAnsiString);
  // A count of 3 for a single row cannot be confused with the 1 that arrives when no counts are
  // scripted.
  const long counts[] = {3};
  Script->Batch(1, counts, -1);
  stmt->ExecuteBatch();
  const std::vector<std::string> expected = {"isc_dsql_batch_execute rows=1", "row 0: 5 | 'one'",
                                             "isc_dsql_describe_bind"};
  EXPECT_EQ(LogFrom("isc_dsql_batch_execute"), expected);
  EXPECT_EQ(stmt->GetInVars()->GetRowsAffected()[0], 3);
}

TEST_F(IBBatchTest, TheTraceShowsEveryRowsValues) {
  IPtr<TRecordingMonitor> monitor{new TRecordingMonitor()};
  Env->SetMonitor(monitor.Get());
  // Tracing is on only around the batch, so the calls made in SetUp leave no events to filter out.
  Env->SetTracing(true);
  Stmt->ExecuteBatch();
  Env->SetTracing(false);
  std::vector<std::string> rows, calls;
  for (const auto& e : monitor->Events()) {
    // Each entry joins the row index and the value, as in "2 -32768". The message must match
    // exactly, its leading blanks included.
    if (e.Msg == "  ... Data") rows.push_back(e.Item("I") + " " + e.Item("@V"));
    if (e.Msg == "isc_dsql_batch_execute") calls.push_back(e.Item("number_of_rows"));
  }
  EXPECT_EQ(calls, std::vector<std::string>{"3"});
  // Per parameter, its rows after the first.
  const std::vector<std::string> expected = {"1 NULL", "2 -32768", "1 NULL", "2 ''", "1 NULL", "2 'ab'",
                                             "1 NULL", "2 False"};
  EXPECT_EQ(rows, expected);
}

TEST_F(IBInterBaseTest, BatchExecutionTakesOnlyItsParameterTypes) {
  struct TCase {
    std::vector<qx_ib_var> Params;
    bool Supported;
  };
  // One type outside the list is enough to refuse the batch, as CInteger beside CSmallint shows; a
  // statement without parameters is accepted.
  const TCase cases[] = {
      {{CSmallint, CVarchar, CChar, CBoolean}, true},
      {{}, true},
      {{CSmallint, CInteger}, false},
      {{CBigint}, false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(n);
    // Each case gets its own procedure name, so no case meets another's script. The trace above
    // shows n before the increment: case 0 runs P1.
    const std::string sql = "EXECUTE PROCEDURE P" + std::to_string(++n);
    Script->Statement(sql.c_str(), isc_info_sql_stmt_exec_procedure, 0, nullptr, static_cast<int>(c.Params.size()),
                      c.Params.data());
    EXPECT_EQ(Prepared(sql.c_str())->GetIB2007BatchSupported(), c.Supported);
  }
}

TEST_F(IBInterBaseTest, CancelSendsTheStatementCancelOnlyToInterBaseItself) {
  struct TCase {
    const char* Version;
    TQXPhysIBBrand Simulated;  // ibYaffil: none
    bool Option4;
  };
  const TCase cases[] = {
      {CInterBase75, TQXPhysIBBrand::ibYaffil, true},
      {"WI-V6.5.0.28 InterBase 6.5", TQXPhysIBBrand::ibYaffil, false},
      // A Firebird client taken for InterBase: option 4 would mean another thing to it.
      {"LI-V2.1.0.100 Firebird 2.1", TQXPhysIBBrand::ibInterbase, false},
  };
  Script->Statement("SELECT 1 FROM T", isc_info_sql_stmt_select, 1, &CInteger, 0, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    Load(c.Version);
    Script->Statement("SELECT 1 FROM T", isc_info_sql_stmt_select, 1, &CInteger, 0, nullptr);
    // Simulate changes what Lib reports, not the module that is loaded. It has to come before the
    // statement is made, because the descriptor version is settled there.
    if (c.Simulated != TQXPhysIBBrand::ibYaffil) Lib.Simulate(c.Simulated, 750000000);
    auto stmt = std::make_unique<TIBStatement>(Db.get(), Tr.get(), nullptr);
    if (stmt->GetInVars()->GetV2()) stmt->Prepare(u"SELECT 1 FROM T");
    // Only the lines added after this point are compared, which leaves out the attach, the
    // transaction start and the prepare.
    const size_t before = Script->Log().size();
    stmt->Cancel();
    const std::vector<std::string> log = Script->Log();
    const std::vector<std::string> sent(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    EXPECT_EQ(sent, c.Option4 ? std::vector<std::string>{"isc_dsql_free_statement option=4"}
                              : std::vector<std::string>{});
  }
}

TEST_F(IBInterBaseTest, BooleansInTwoBytesAndCharacterSet59AsUTF8) {
  Db->GetEncoder()->SetEncoding(TQXEncoding::ecUTF8);
  const qx_ib_var cols[] = {CBoolean, {SQL_VARYING | 1, 0, 59, 12, "U"}, {SQL_VARYING | 1, 0, 0, 12, "N"}};
  const char* sql = "SELECT B, U, N FROM T";
  Script->Statement(sql, isc_info_sql_stmt_select, 3, cols, 0, nullptr);
  const int16_t yes = 1;
  // The literal is split because a hex escape takes as many hex digits as follow, and "b" is one.
  // The text is 2 + 1 + 3 = 6 bytes, the length given for both columns in lens1.
  const char* text = "\xC3\xA4" "b\xE2\x82\xAC";  // "äb€"
  const char* row1[] = {reinterpret_cast<const char*>(&yes), text, text};
  const int lens1[] = {2, 6, 6};
  Script->Row(sql, row1, lens1);
  const char* row2[] = {nullptr, nullptr, nullptr};
  // A length of -1 with a null pointer scripts a NULL column.
  const int lens2[] = {-1, -1, -1};
  Script->Row(sql, row2, lens2);
  auto stmt = Prepared(sql);
  TIBVariables* out = stmt->GetOutVars();
  // The bind size is 4 although the column is described with 2 bytes; the length read back below
  // is still 2.
  EXPECT_EQ(out->GetItems(0)->GetBindSize(), 4);
  stmt->Open();
  ASSERT_TRUE(stmt->Fetch());
  int16_t b = 0;
  uint32_t len = 0;
  ASSERT_TRUE(out->GetItems(0)->GetData(&b, len));
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(out->GetItems(0)->DumpValue(0), u"True");
  // Set 59 is InterBase's UTF-8: characters; set 0 passes its bytes as they are.
  char16_t wide[16] = {};
  ASSERT_TRUE(out->GetItems(1)->GetData(wide, len));
  // For the wide read len counts UTF-16 units, 3 here, while the plain read of the same six bytes
  // below gives 6.
  EXPECT_EQ(String(wide, len), S("äb€"));
  char bytes[16] = {};
  ASSERT_TRUE(out->GetItems(2)->GetData(bytes, len));
  EXPECT_EQ(std::string(bytes, len), text);
  ASSERT_TRUE(stmt->Fetch());
  // GetData returns false for a NULL value. The Fetch after it returns false because only two rows
  // were scripted.
  EXPECT_FALSE(out->GetItems(0)->GetData(&b, len));
  EXPECT_FALSE(stmt->Fetch());
}

TEST_F(IBInterBaseTest, AClientWithoutFbEntriesTakesTheClassicPaths) {
  EXPECT_EQ(Lib.Ffb_interpret, nullptr);
  EXPECT_EQ(Lib.Ffb_ping, nullptr);
  EXPECT_EQ(Lib.Ffb_cancel_operation, nullptr);
  Db->Ping();
  // Without fb_ping the ping goes out as a database info request, which is the last line in the
  // log.
  EXPECT_EQ(Script->Log().back(), "isc_database_info 34");
}

}  // namespace
}  // namespace QuonixTest
