// The PostgreSQL dialect's texts on the test server, run through the client library: escape
// values, catalog rows, and the posting, lock, sequence and call statements.
#include "../../phys/dialects/uQXPhysPGMeta_fixture.h"
#include "uQXPhysPG_fixture.h"

namespace QuonixTest {
namespace {

// Lends the shared live dialect cases a connection: SetUp builds them on the test schema with Run
// as their way to the server, and each test then calls one of their checks.
class PgDialectOnServer : public PgServerTest {
 protected:
  void SetUp() override {
    PgServerTest::SetUp();
    // A fatal failure in the base SetUp leaves just that function, so it is checked here before
    // anything uses the connection.
    if (HasFatalFailure()) return;
    auto run = [this](const String& ASQL, const std::vector<String>& AValues) { return Run(ASQL, AValues); };
    Cases = std::make_unique<TPgLiveCases>(Utf8Decode(Schema), run);
    Cases->Create();
  }
  void TearDown() override {
    // Cases is still null when SetUp returned early. The drop comes before the base teardown,
    // while the fixture is still up.
    if (Cases) Cases->Drop();
    PgServerTest::TearDown();
  }

  // ASQL with text parameters; the rows as TPgRun answers them.
  String Run(const String& ASQL, const std::vector<String>& AParams) {
    std::vector<std::string> values;
    for (const String& v : AParams) values.push_back(Utf8Encode(v));
    // The pointers refer into the strings of values, so values must be complete first: a later
    // push_back could move them.
    std::vector<const char*> pointers;
    for (const std::string& v : values) pointers.push_back(v.c_str());
    TPgLib& lib = PgLib();
    PGresult* result = lib.FPQexecParams(Conn, Utf8Encode(ASQL).c_str(), static_cast<int>(pointers.size()), nullptr,
                                         pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = lib.FPQresultStatus(result);
    String rows;
    // A failure becomes the answer instead of an exception, and its text is copied before the
    // result is cleared.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      rows = u"error: " + Utf8Decode(lib.FPQresultErrorMessage(result));
    } else {
      for (int r = 0; r < lib.FPQntuples(result); ++r) {
        if (r) rows += u";";
        for (int c = 0; c < lib.FPQnfields(result); ++c) {
          if (c) rows += u"|";
          // Rows (1, NULL) and (2, x) give "1|NULL;2|x"; an empty value stays empty.
          rows += lib.FPQgetisnull(result, r, c) ? String(u"NULL") : Utf8Decode(lib.FPQgetvalue(result, r, c));
        }
      }
    }
    lib.FPQclear(result);
    return rows;
  }

  std::unique_ptr<TPgLiveCases> Cases;
};

TEST_F(PgDialectOnServer, EscapesGiveTheirValues) { Cases->CheckEscapeValues(); }

TEST_F(PgDialectOnServer, CatalogQueriesReturnTheSchemasRows) { Cases->CheckCatalogRows(); }

TEST_F(PgDialectOnServer, PostingLockSequenceAndCallTextsRun) { Cases->CheckStatementsRun(); }

}  // namespace
}  // namespace QuonixTest
