// The MySQL dialect's texts on the test server, run through the client library: escape values,
// SHOW and INFORMATION_SCHEMA rows, calls, locks and row windows.
#include "../../phys/dialects/uQXPhysMySQLMeta_fixture.h"
#include "uQXPhysMySQL_fixture.h"

namespace QuonixTest {
namespace {

class MySQLDialectOnServer : public MySQLServerTest {
 protected:
  void SetUp() override {
    MySQLServerTest::SetUp();
    if (HasFatalFailure()) return;
    auto run = [this](const String& ASQL, const std::vector<String>& AValues) { return Run(ASQL, AValues); };
    Cases = std::make_unique<TMySQLLiveCases>(Utf8Decode(DB), run);
    Cases->Create();
  }

  // The rows of the last result set of ASQL, as TMySQLRun answers them.
  String Run(const String& ASQL, const std::vector<String>& AValues) {
    std::vector<std::vector<std::string>> rows;
    bool hadResult = false;
    try {
      Session->Query(RawByteString(Utf8Encode(MySQLWithValues(ASQL, AValues))));
      for (;;) {
        if (std::unique_ptr<TMySQLResult> result = Session->StoreResult()) {
          rows = ResultRows(result.get());
          hadResult = true;
        }
        if (!Session->GetHasMoreResults()) break;
        Session->NextResult();
      }
    } catch (const EMySQLNativeException& e) {
      return u"error: " + e.GetMessage();
    }
    String text;
    for (size_t r = 0; hadResult && r < rows.size(); ++r) {
      if (r) text += u";";
      for (size_t c = 0; c < rows[r].size(); ++c)
        text += (c ? u"|" : u"") + (rows[r][c] == "<null>" ? String(u"NULL") : Utf8Decode(rows[r][c]));
    }
    return text;
  }

  std::unique_ptr<TMySQLLiveCases> Cases;
};

TEST_F(MySQLDialectOnServer, EscapesGiveTheirValues) { Cases->CheckEscapeValues(); }

TEST_F(MySQLDialectOnServer, MetadataTextsReturnTheDatabasesRows) { Cases->CheckMetaRows(); }

TEST_F(MySQLDialectOnServer, CallsLocksAndWindowsAnswerAsExpected) { Cases->CheckCallsLocksAndWindows(); }

}  // namespace
}  // namespace QuonixTest
