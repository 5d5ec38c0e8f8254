// The installer's setup entry: the data-source configuration requests the installer passes on
// (SQLConfigDataSource). An added data source with a CREATE_DB attribute (CREATE_DB, or
// CREATE_DBV2/V3/V4 for the older file formats) makes the database file it names (quoted when it
// holds blanks; a sort order or ENCRYPT may follow the name); everything else fails with the
// installer's error records.
#include <odbcinst.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>

#include "odbc_standin_driver.h"

namespace QXStandin {

namespace {

BOOL Fail(DWORD ACode, const std::string& AText) {
  SQLPostInstallerError(ACode, AText.c_str());
  return 0;
}

// The attributes as "key=value" entries (a list ended by an empty entry).
BOOL Configure(WORD ARequest, const std::vector<std::string>& AAttributes) {
  std::string failure;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.FLock);
    r.FCalls.emplace_back("ConfigDSN");
    auto it = r.FFailures.find("ConfigDSN");
    if (it != r.FFailures.end()) {
      failure = it->second.second;
      r.FFailures.erase(it);
    }
  }
  if (!failure.empty()) return Fail(ODBC_ERROR_REQUEST_FAILED, failure);
  if (ARequest != ODBC_ADD_DSN) return Fail(ODBC_ERROR_INVALID_REQUEST_TYPE, "Only new data sources can be configured");
  static const std::regex create(R"re(^CREATE_DB(V[234])?\s*=\s*(?:"([^"]*)"|(\S+))(.*)$)re", std::regex::icase);
  for (const std::string& a : AAttributes) {
    std::smatch m;
    if (!std::regex_match(a, m, create)) continue;
    const std::string file = m[2].matched ? m[2].str() : m[3].str();
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) return Fail(ODBC_ERROR_CREATE_DSN_FAILED, "Database [" + file + "] already exists");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // An empty file is not written until something is stored: the format version makes it.
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    if (rc != SQLITE_OK) return Fail(ODBC_ERROR_CREATE_DSN_FAILED, "Cannot create [" + file + "]: " + message);
    return 1;
  }
  return Fail(ODBC_ERROR_INVALID_KEYWORD_VALUE, "No CREATE_DB attribute");
}

}  // namespace

}  // namespace QXStandin

using namespace QXStandin;

extern "C" {

QX_EXPORT BOOL INSTAPI ConfigDSN(HWND, WORD ARequest, LPCSTR, LPCSTR AAttributes) {
  std::vector<std::string> list;
  for (const char* p = AAttributes; p != nullptr && *p != 0; p += std::strlen(p) + 1) list.emplace_back(p);
  return Configure(ARequest, list);
}

QX_EXPORT BOOL INSTAPI ConfigDSNW(HWND, WORD ARequest, LPCWSTR, LPCWSTR AAttributes) {
  std::vector<std::string> list;
  const auto* p = reinterpret_cast<const SQLWCHAR*>(AAttributes);
  while (p != nullptr && *p != 0) {
    list.push_back(Utf16ToUtf8(p, SQL_NTS));
    while (*p != 0) ++p;
    ++p;
  }
  return Configure(ARequest, list);
}

}  // extern "C"
