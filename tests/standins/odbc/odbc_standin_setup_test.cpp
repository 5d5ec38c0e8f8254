// The stand-in's setup entry through the installer: the CREATE_DB forms make the file; every
// other request fails with the installer's error records.
#include <odbcinst.h>
#include <sys/stat.h>

#include "odbc_standin_fixture.h"

namespace QuonixTest {
namespace {

class StandinSetup : public StandinTest {};

// Attributes as the installer takes them: entries ended by a null, the list by another one.
std::u16string Attributes(const std::string& AEntry) { return W(AEntry) + u'\0' + u'\0'; }

std::string InstallerError(DWORD& ACode) {
  SQLWCHAR text[1024] = {};
  WORD length = 0;
  ACode = 0;
  if (!SQL_SUCCEEDED(SQLInstallerErrorW(1, &ACode, text, 1024, &length))) return "<none>";
  return N(text);
}

bool Exists(const std::string& AFile) {
  struct stat st {};
  return stat(AFile.c_str(), &st) == 0;
}

TEST_F(StandinSetup, CreateDbFormsMakeTheFileOrFailWithInstallerErrors) {
  Standin();
  const std::string base = UniqueDatabase();
  const std::string plain = base + ".mdb", blanks = base + " with blanks.mdb", old = base + ".v3.mdb";
  struct TCase {
    const char* FName;
    WORD FRequest;
    std::string FAttribute;
    std::string FMade;   // the file it makes, or empty
    DWORD FError;        // the installer error code of a failure, 0 for success
  };
  const TCase cases[] = {
      {"plain", ODBC_ADD_DSN, "CREATE_DB=" + plain, plain, 0},
      {"quoted with a sort order", ODBC_ADD_DSN, "CREATE_DB=\"" + blanks + "\" General", blanks, 0},
      {"older format", ODBC_ADD_DSN, "CREATE_DBV3=" + old + " ENCRYPT", old, 0},
      {"file exists", ODBC_ADD_DSN, "CREATE_DB=" + plain, "", ODBC_ERROR_CREATE_DSN_FAILED},
      {"folder missing", ODBC_ADD_DSN, "CREATE_DB=/no/such/folder/x.mdb", "", ODBC_ERROR_CREATE_DSN_FAILED},
      {"no CREATE_DB", ODBC_ADD_DSN, "DSN=whatever", "", ODBC_ERROR_INVALID_KEYWORD_VALUE},
      {"another request", ODBC_REMOVE_DSN, "DSN=whatever", "", ODBC_ERROR_INVALID_REQUEST_TYPE},
  };
  std::u16string driver = W("Microsoft Access Driver (*.mdb)");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FName);
    std::u16string attributes = Attributes(c.FAttribute);
    const BOOL ok = SQLConfigDataSourceW(nullptr, c.FRequest, WP(driver), WP(attributes));
    DWORD code = 0;
    const std::string message = InstallerError(code);
    EXPECT_EQ(ok != 0, c.FError == 0) << message;
    if (c.FError != 0) {
      EXPECT_EQ(code, c.FError) << message;
    }
    if (!c.FMade.empty()) {
      EXPECT_TRUE(Exists(c.FMade));
    }
  }
  for (const std::string& f : {plain, blanks, old}) std::remove(f.c_str());
}

TEST_F(StandinSetup, InjectedFailureIsAnInstallerError) {
  Standin().FailNext("ConfigDSN", "11", "The disk is full");
  const std::string file = UniqueDatabase();
  std::u16string driver = W("Microsoft Access Driver (*.mdb, *.accdb)");
  std::u16string attributes = Attributes("CREATE_DB=" + file);
  EXPECT_FALSE(SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, WP(driver), WP(attributes)));
  DWORD code = 0;
  EXPECT_EQ(InstallerError(code), "The disk is full");
  EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_REQUEST_FAILED));
  EXPECT_FALSE(Exists(file));
}

}  // namespace
}  // namespace QuonixTest
