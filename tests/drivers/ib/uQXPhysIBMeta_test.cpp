// The InterBase dialect's texts on the Firebird test server, run through the client library's
// DSQL entries: escape values, RDB$ rows, generators, locks, calls, windows and savepoints.
#include <cstring>
#include <memory>

#include "../../phys/dialects/uQXPhysIBMeta_fixture.h"
#include "uQXPhysIB_fixture.h"

namespace QuonixTest {
namespace {

// One XSQLDA with room for ACount columns or parameters.
struct TSqlda {
  // A count of 0 still gets one XSQLVAR, so sqln is at least 1. The vector fills its bytes with
  // zeros, so sqld reads 0 until a prepare or describe sets it.
  explicit TSqlda(short ACount) : Bytes(XSQLDA_LENGTH(ACount < 1 ? 1 : ACount)) {
    Get()->version = SQLDA_VERSION1;
    Get()->sqln = ACount < 1 ? 1 : ACount;
  }
  // The pointer leads into Bytes: after another TSqlda is assigned to this one it is stale, so
  // callers ask for it anew each time.
  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(Bytes.data()); }
  std::vector<char> Bytes;
};

class IBDialectOnServer : public IBServerTest {
 protected:
  void SetUp() override {
    IBServerTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this test the
    // code below would go on with no database.
    if (HasFatalFailure()) return;
    // The new database is of SQL dialect 1: attached again, it becomes one of dialect 3.
    static const TIBPBInfo infos[] = {
        {u"user_name", TIBPBParamType::prStrg, isc_dpb_user_name},
        {u"password", TIBPBParamType::prStrg, isc_dpb_password},
        {u"lc_ctype", TIBPBParamType::prStrg, isc_dpb_lc_ctype},
        {u"set_db_sql_dialect", TIBPBParamType::prCard, isc_dpb_set_db_sql_dialect},
    };
    TStringList params;
    params.Add(u"user_name=" + Utf8ToString(Params.User));
    params.Add(u"password=" + Utf8ToString(Params.Password));
    params.Add(u"lc_ctype=UTF8");
    params.Add(u"set_db_sql_dialect=3");
    const AnsiString dpb = Env->BuildPB(&params, isc_dpb_version1, 0, infos, 4, nullptr);
    // The detach sets Db to zero, which the attach needs: the client refuses a handle that is
    // still in use.
    Check(IBLib().Fisc_detach_database(Status(), &Db));
    Check(IBLib().Fisc_attach_database(Status(), 0, Conn(Path).c_str(), &Db, static_cast<short>(dpb.size()),
                                       dpb.data()));
    Cases = std::make_unique<TIBLiveCases>(
        [this](const std::vector<String>& AStatements, const std::vector<String>& AValues) {
          return RunAll(AStatements, AValues);
        });
    Cases->Create();
  }

  // TIBRun over the test's database.
  String RunAll(const std::vector<String>& AStatements, const std::vector<String>& AValues) {
    // All statements share one transaction, and only the last gets AValues and supplies the
    // result. Of {A, B}, A runs without parameters and its rows are overwritten by those of B.
    isc_tr_handle tr = Start(Db);
    String rows;
    try {
      for (size_t i = 0; i < AStatements.size(); ++i)
        rows = Statement(tr, AStatements[i], i + 1 == AStatements.size() ? AValues : std::vector<String>{});
      Commit(tr);
    } catch (const EQXException& e) {
      // A successful commit has zeroed tr, so only an unfinished transaction is rolled back. The
      // rollback's own status is ignored: the caller gets the first error as text, to compare like
      // any other result.
      if (tr) IBLib().Fisc_rollback_transaction(Status(), &tr);
      return u"error: " + e.GetMessage();
    }
    return rows;
  }

  // Runs ASQL with AValues as text parameters: its rows, the output of an EXECUTE PROCEDURE
  // counting as one.
  String Statement(isc_tr_handle& ATr, const String& ASQL, const std::vector<String>& AValues) {
    isc_stmt_handle stmt = 0;
    Check(IBLib().Fisc_dsql_allocate_statement(Status(), &Db, &stmt));
    struct TFree {
      IBDialectOnServer* Test;
      isc_stmt_handle* Stmt;
      // Runs on every way out, also when a Check below throws. The status is not checked here,
      // because a destructor must not throw.
      ~TFree() { IBLib().Fisc_dsql_free_statement(Test->Status(), Stmt, DSQL_drop); }
    } release{this, &stmt};
    const std::string sql = Utf8Encode(ASQL);
    TSqlda out(1);
    // Length 0 means a zero-terminated text and 3 is the SQL dialect. The prepare also describes
    // the columns into out, as far as they fit.
    Check(IBLib().Fisc_dsql_prepare(Status(), &ATr, &stmt, 0, sql.c_str(), 3, out.Get()));
    // With 5 columns the prepare reports sqld 5 against sqln 1 and leaves the columns undescribed;
    // out is then made anew for 5 and described again.
    if (out.Get()->sqld > out.Get()->sqln) {
      out = TSqlda(out.Get()->sqld);
      Check(IBLib().Fisc_dsql_describe(Status(), &stmt, 1, out.Get()));
    }
    // Parameters as text, converted by the server.
    TSqlda in(static_cast<short>(AValues.size()));
    Check(IBLib().Fisc_dsql_describe_bind(Status(), &stmt, 1, in.Get()));
    EXPECT_EQ(in.Get()->sqld, static_cast<short>(AValues.size())) << sql;
    // Filled completely before any sqldata is taken, since growing the vector could move the
    // strings. It has to live until the execute has read them.
    std::vector<std::string> texts;
    for (const String& value : AValues) texts.push_back(Utf8Encode(value));
    short notNull = 0;
    for (short i = 0; i < in.Get()->sqld && i < static_cast<short>(texts.size()); ++i) {
      XSQLVAR& var = in.Get()->sqlvar[i];
      // The low bit marks the type as nullable, which makes the client read sqlind. All parameters
      // share one indicator of 0, so none can be NULL.
      var.sqltype = SQL_TEXT | 1;
      var.sqllen = static_cast<short>(texts[i].size());
      var.sqldata = texts[i].data();
      var.sqlind = &notNull;
      var.sqlsubtype = 0;
    }
    // Columns as text, blobs left out.
    const short columns = out.Get()->sqld;
    std::vector<std::vector<char>> buffers(columns);
    std::vector<short> nulls(columns);
    for (short i = 0; i < columns; ++i) {
      XSQLVAR& var = out.Get()->sqlvar[i];
      if ((var.sqltype & ~1) == SQL_BLOB) {
        buffers[i].resize(sizeof(ISC_QUAD));
      } else {
        var.sqltype = SQL_VARYING | 1;
        var.sqllen = 1024;
        var.sqlsubtype = 0;
        buffers[i].resize(1024 + sizeof(short));
      }
      var.sqldata = buffers[i].data();
      var.sqlind = &nulls[i];
    }
    // The comparison is exact, so such a statement must start with these capitals and no space
    // before them. Its one output row comes with the execute itself; there is no cursor to fetch
    // from.
    const bool procedure = ASQL.starts_with(u"EXECUTE PROCEDURE");
    if (procedure) {
      Check(IBLib().Fisc_dsql_execute2(Status(), &ATr, &stmt, 1, in.Get(), out.Get()));
      return Row(out.Get(), buffers, nulls);
    }
    Check(IBLib().Fisc_dsql_execute(Status(), &ATr, &stmt, 1, in.Get()));
    if (columns == 0) return String();
    String rows;
    bool first = true;
    for (;;) {
      // 100 is the end of the rows and no error, so it is tested before Check sees the status.
      const ISC_STATUS status = IBLib().Fisc_dsql_fetch(Status(), &stmt, 1, out.Get());
      if (status == 100) break;
      Check(status);
      // Rows (1, NULL) and (2, 'x') give "1|NULL;2|x". The flag, not an empty rows, decides about
      // the separator, because a first row may itself be an empty text.
      rows += (first ? u"" : u";") + Row(out.Get(), buffers, nulls);
      first = false;
    }
    return rows;
  }

  // Needs the layout Statement has set up: a varying column starts with a 2-byte length followed
  // by its bytes. Trailing spaces are cut, because CHAR columns arrive padded to their full
  // length.
  static String Row(XSQLDA* AOut, const std::vector<std::vector<char>>& ABuffers, const std::vector<short>& ANulls) {
    String row;
    for (short i = 0; i < AOut->sqld; ++i) {
      if (i) row += u"|";
      const XSQLVAR& var = AOut->sqlvar[i];
      // A negative indicator means NULL; the buffer then holds no value and must not be read.
      if (ANulls[i] < 0) {
        row += u"NULL";
      } else if ((var.sqltype & ~1) == SQL_BLOB) {
        row += u"<blob>";
      } else {
        short length;
        std::memcpy(&length, ABuffers[i].data(), sizeof(short));
        std::string text(ABuffers[i].data() + sizeof(short), static_cast<size_t>(length));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        row += Utf8ToString(text);
      }
    }
    return row;
  }

  // Its callback captures the fixture, so it must not outlive it.
  std::unique_ptr<TIBLiveCases> Cases;
};

TEST_F(IBDialectOnServer, EscapesGiveTheirValues) { Cases->CheckEscapeValues(); }

TEST_F(IBDialectOnServer, MetadataQueriesReturnTheDatabasesRows) { Cases->CheckMetaRows(); }

TEST_F(IBDialectOnServer, GeneratorsLocksCallsAndWindowsAnswerAsExpected) { Cases->CheckCallsLocksAndWindows(); }

}  // namespace
}  // namespace QuonixTest
