// The stand-in engine's online backup and restore: sp_BackupDatabase(path, options) copies the
// connection's database into the folder path, sp_RestoreDatabase(source, password, destination,
// options) copies a backup into the folder destination. A dictionary keeps its file name and its
// users (a restore of a dictionary with users needs the password of its user AdsSys); a folder of
// free tables is its "qxads_free.sqlite".
//
// The option text is "name[=value]" joined by ";", names in any case: include and exclude (table
// names joined by ","), TABLETYPEMAP (read, no effect here), DontOverwrite (a file already there
// fails), MetaOnly (the tables without their rows); backups also take PrepareDiff and Diff (whole
// copies here), restores DDPassword (AdsSys's password in the restored dictionary). Any other name
// fails. Both answer one row per table copied: TableName, Records.
#include <filesystem>
#include <set>

#include "ads_standin_engine.h"

namespace QxAds {

namespace {

namespace fs = std::filesystem;

constexpr const char* CAdsSys = "ADSSYS";

std::string TextOf(const TValue& AValue) { return AValue.Null ? std::string() : AValue.IsText ? AValue.Text : Num(AValue.Int); }

struct TCopyOptions {
  std::set<std::string> Include, Exclude;  // upper-cased names
  bool DontOverwrite = false, MetaOnly = false;
  bool HasDDPassword = false;
  std::string DDPassword;
};

std::string Trimmed(const std::string& AText) {
  const size_t from = AText.find_first_not_of(' ');
  if (from == std::string::npos) return std::string();
  return AText.substr(from, AText.find_last_not_of(' ') - from + 1);
}

void AddNames(std::set<std::string>& ANames, const std::string& AList) {
  size_t from = 0;
  for (size_t to; from <= AList.size(); from = to + 1) {
    to = std::min(AList.find(',', from), AList.size());
    const std::string name = Trimmed(AList.substr(from, to - from));
    if (!name.empty()) ANames.insert(Upper(name));
  }
}

UNSIGNED32 ReadOptions(const std::string& AText, bool ARestore, TCopyOptions& AOptions) {
  size_t from = 0;
  for (size_t to; from < AText.size(); from = to + 1) {
    to = std::min(AText.find(';', from), AText.size());
    const std::string option = AText.substr(from, to - from);
    const size_t eq = option.find('=');
    const std::string name = Upper(Trimmed(option.substr(0, eq)));
    const std::string value = eq == std::string::npos ? std::string() : option.substr(eq + 1);
    if (name.empty()) continue;
    if (name == "INCLUDE")
      AddNames(AOptions.Include, value);
    else if (name == "EXCLUDE")
      AddNames(AOptions.Exclude, value);
    else if (name == "DONTOVERWRITE")
      AOptions.DontOverwrite = true;
    else if (name == "METAONLY")
      AOptions.MetaOnly = true;
    else if (name == "DDPASSWORD" && ARestore)
      AOptions.HasDDPassword = true, AOptions.DDPassword = value;
    else if (name != "TABLETYPEMAP" && (ARestore || (name != "PREPAREDIFF" && name != "DIFF")))
      return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 7016; The option " + option + " is not valid");
  }
  return 0;
}

// The copy of ASource as ADestination with the options applied; ASql answers its report rows.
UNSIGNED32 Copy(sqlite3* ASource, const std::string& ADestination, const TCopyOptions& AOptions, std::string& ASql) {
  std::error_code ec;
  if (fs::exists(ADestination, ec)) {
    if (AOptions.DontOverwrite)
      return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 7018; The file " + ADestination + " exists");
    fs::remove(ADestination, ec);
  }
  fs::create_directories(fs::path(ADestination).parent_path(), ec);
  const std::string vacuum = "VACUUM INTO " + Quote(ADestination);
  if (sqlite3_exec(ASource, vacuum.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail(ASource, vacuum);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(ADestination.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: cannot open the copy " + ADestination);
  }
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  UNSIGNED32 rc = 0;
  auto run = [&](const std::string& ASql) {
    if (!rc && sqlite3_exec(db, ASql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) rc = SqlFail(db, ASql);
  };
  sqlite3_exec(db, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
  ASql.clear();
  for (const std::string& table : tables) {
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    const std::string key = Upper(table);
    if ((!AOptions.Include.empty() && !AOptions.Include.count(key)) || AOptions.Exclude.count(key)) {
      run("DROP TABLE " + quoted);
      continue;
    }
    if (AOptions.MetaOnly) run("DELETE FROM " + quoted);
    long long records = 0;
    if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + quoted).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      records = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    ASql += std::string(ASql.empty() ? "SELECT " : " UNION ALL SELECT ") + Quote(table) + " AS TableName, " +
            Num(records) + " AS Records";
  }
  sqlite3_close(db);
  if (rc) return rc;
  if (ASql.empty()) ASql = "SELECT CAST(NULL AS TEXT) AS TableName, CAST(NULL AS INTEGER) AS Records WHERE 0";
  return 0;
}

// The file of the database at APath, and whether it is a dictionary.
std::string FileOf(const std::string& APath, bool& ADictionary) {
  ADictionary = EndsWithNoCase(APath, ".add");
  return ADictionary ? APath : (fs::path(APath) / "qxads_free.sqlite").string();
}

// The users of dictionary AFrom given to dictionary ATo (their earlier ones forgotten).
void CopyUsers(TEngine& AEngine, const std::string& AFrom, const std::string& ATo) {
  std::vector<std::pair<std::string, std::string>> users;
  const auto from = AEngine.Users.equal_range(AFrom);
  for (auto it = from.first; it != from.second; ++it) users.push_back(it->second);
  AEngine.Users.erase(ATo);
  for (const auto& user : users) AEngine.Users.emplace(ATo, user);
}

UNSIGNED32 Backup(TEngine& AEngine, TConnection& AConn, const std::string& APath, const std::string& AOptions,
                  std::string& ASql) {
  TCopyOptions options;
  if (UNSIGNED32 rc = ReadOptions(AOptions, false, options)) return rc;
  if (APath.empty()) return QxAds::Fail(AE_SQL_ERROR, "Error 7200: sp_BackupDatabase needs a backup path");
  const std::string destination = (fs::path(APath) / fs::path(AConn.File).filename()).string();
  if (UNSIGNED32 rc = Copy(AConn.Db, destination, options, ASql)) return rc;
  if (AConn.Dictionary) CopyUsers(AEngine, AConn.Path, destination);
  return 0;
}

UNSIGNED32 Restore(TEngine& AEngine, const std::string& ASource, const TValue& APassword,
                   const std::string& ADestination, const std::string& AOptions, std::string& ASql) {
  TCopyOptions options;
  if (UNSIGNED32 rc = ReadOptions(AOptions, true, options)) return rc;
  bool dictionary = false;
  const std::string source = FileOf(ASource, dictionary);
  std::error_code ec;
  if (ASource.empty() || !fs::exists(source, ec))
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: NativeError = 7008; The backup " + source + " was not found");
  if (ADestination.empty()) return QxAds::Fail(AE_SQL_ERROR, "Error 7200: sp_RestoreDatabase needs a destination");
  if (dictionary) {
    const auto users = AEngine.Users.equal_range(source);
    bool ok = users.first == users.second;
    for (auto it = users.first; it != users.second && !ok; ++it)
      ok = Upper(it->second.first) == CAdsSys && !APassword.Null && it->second.second == TextOf(APassword);
    if (!ok) return QxAds::Fail(AE_INVALID_LOGIN, "The password of the backup is not valid");
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return QxAds::Fail(AE_SQL_ERROR, "Error 7200: cannot open the backup " + source);
  }
  const std::string destination = (fs::path(ADestination) / fs::path(source).filename()).string();
  const UNSIGNED32 rc = Copy(db, destination, options, ASql);
  sqlite3_close(db);
  if (rc || !dictionary) return rc;
  CopyUsers(AEngine, source, destination);
  if (!options.HasDDPassword) return 0;
  const auto users = AEngine.Users.equal_range(destination);
  for (auto it = users.first; it != users.second; ++it)
    if (Upper(it->second.first) == CAdsSys) {
      it->second.second = options.DDPassword;
      return 0;
    }
  AEngine.Users.emplace(destination, std::make_pair(std::string("AdsSys"), options.DDPassword));
  return 0;
}

}  // namespace

bool BackupProcedure(TEngine& AEngine, TConnection& AConn, const TStatement& AStmt, const std::string& AName,
                     const std::vector<std::string>& AArgs, std::string& ASql, UNSIGNED32& ACode) {
  auto arg = [&](size_t AIndex) { return ArgumentOf(AStmt, AArgs, AIndex); };
  if (AName == "SP_BACKUPDATABASE")
    ACode = Backup(AEngine, AConn, TextOf(arg(0)), TextOf(arg(1)), ASql);
  else if (AName == "SP_RESTOREDATABASE")
    ACode = Restore(AEngine, TextOf(arg(0)), arg(1), TextOf(arg(2)), TextOf(arg(3)), ASql);
  else
    return false;
  return true;
}

}  // namespace QxAds
