// The codec's entry points: keying a connection's main database, and the accessors the wrapper
// reads the mode and the last error through.
#include "uQXPhysSQLiteCli.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "RtlExcept.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// An error the key entry point raised itself (before or instead of any page), for the call's own
// exception: it is read once, on the thread that keyed.
struct TKeyError {
  sqlite3* DB = nullptr;
  TSQLiteCodecError Error;
};
thread_local TKeyError GKeyError;

// What the accessors hand out stays valid until the thread's next call.
thread_local TSQLiteCodecError GReported;
thread_local std::string GModeName;

int KeyFailed(sqlite3* ADB, const TSQLiteCodecError& AError) {
  GKeyError.DB = ADB;
  GKeyError.Error = AError;
  return SQLITE_ERROR;
}

}  // namespace

int TSQLiteCodecVfs::RunSQL(sqlite3* ADB, const char16_t* ASQL) {
  sqlite3_stmt* stmt = nullptr;
  int rc = FPrepare(ADB, ASQL, -1, &stmt, nullptr);
  if (rc == SQLITE_OK && stmt) {
    rc = FStep(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  FFinalize(stmt);
  return rc;
}

int TSQLiteCodecVfs::KeyableFile(sqlite3* ADB, TSQLiteMainFile*& AMain, TSQLiteCodecError& AError) {
  bool foreign = false;
  TSQLiteVfsFile* file = MainFile(ADB, foreign);
  if (foreign) {
    // Opened through another VFS (a URI naming one): its pages would be written plain.
    AError.Set(C_QXSQLiteCodecFailed, "The database file is not opened through the page codec");
    return SQLITE_ERROR;
  }
  // An in-memory database is never enciphered, and a temporary one is a transient file, which is.
  AMain = dynamic_cast<TSQLiteMainFile*>(file);
  return SQLITE_OK;
}

int TSQLiteCodecVfs::Key(sqlite3* ADB, const void* APassword, int ALength, TSQLiteCodecError& AError) {
  TSQLiteMainFile* main = nullptr;
  if (const int rc = KeyableFile(ADB, main, AError); rc != SQLITE_OK || !main) return rc;

  std::unique_lock guard(FKeyLock);
  if (TSQLiteCodec* codec = main->GetCodec()) {
    // Keyed already: by this connection, or by another that shares the cache.
    if (codec->GetReadKey().Matches(APassword, ALength)) {
      Admit(ADB, main);
      return SQLITE_OK;
    }
    AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified");
    return SQLITE_ERROR;
  }
  // The key is checked against page 1 before the engine reads anything under it: a wrong key never
  // plays a hot journal back or checkpoints a log.
  std::unique_ptr<TSQLiteCodec> codec = main->Verify(APassword, ALength, AError);
  if (!codec) return SQLITE_ERROR;
  const bool existing = codec->GetPageSize() != 0;
  if (!existing) {
    // A new file: the cipher's reserve goes into the b-tree before the first page is written.
    int reserve = codec->GetWriteKey().GetReserve();
    FFileControl(ADB, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  }
  main->SetCodec(std::move(codec));
  Admit(ADB, main);
  guard.unlock();
  // Pages the engine cached while the file was unkeyed hold what was read without the key; and
  // temporary tables and indexes stay in memory (transient files are enciphered all the same).
  int rc = RunSQL(ADB, u"PRAGMA shrink_memory");
  if (rc == SQLITE_OK) rc = RunSQL(ADB, u"PRAGMA temp_store = MEMORY");
  // Reading the schema plays a hot journal back and surfaces damage now rather than later.
  if (rc == SQLITE_OK && existing) rc = RunSQL(ADB, u"SELECT count(*) FROM sqlite_master");
  if (rc != SQLITE_OK && !main->TakeError(rc, AError)) AError = TSQLiteCodecError();
  return rc;
}

int TSQLiteCodecVfs::EngineResult(sqlite3* ADB) { return FErrCode(ADB); }

int TSQLiteCodecVfs::KeyAttached(sqlite3* ADB, TSQLiteMainFile* AFile, const std::vector<uint8_t>* AKey) {
  // The key: the one given, else the one the main database is read with (none for a plain one).
  std::vector<uint8_t> inherited;
  if (!AKey) {
    bool foreign = false;
    auto* main = dynamic_cast<TSQLiteMainFile*>(MainFile(ADB, foreign));
    if (TSQLiteCodec* codec = main ? main->GetCodec() : nullptr) inherited = codec->GetReadKey().GetPassword();
    AKey = &inherited;
  }
  TSQLiteCodecError error;
  std::unique_ptr<TSQLiteCodec> codec;
  if (AKey->empty()) {
    if (!AFile->LooksEnciphered()) return SQLITE_OK;
    error.Set(C_QXSQLiteCodecInvalid, "The database is enciphered and no key was given for it");
  } else {
    std::lock_guard guard(FKeyLock);
    codec = AFile->Verify(AKey->data(), static_cast<int>(AKey->size()), error);
  }
  if (!inherited.empty()) OPENSSL_cleanse(inherited.data(), inherited.size());
  if (!codec) {
    KeyFailed(ADB, error);
    return SQLITE_CANTOPEN;
  }
  const bool empty = AFile->RealSize() == 0;
  AFile->SetCodec(std::move(codec));
  if (empty) TSQLiteCodecScope::Current()->NoteNewKeyedFile();
  Admit(ADB, AFile);
  std::lock_guard guard(FAttachedLock);
  FAttached.emplace_back(ADB, AFile);
  return SQLITE_OK;
}

// ---------------------------------------------------------------------------------------------
// Admission to keyed files

void TSQLiteCodecVfs::Admit(sqlite3* ADB, TSQLiteMainFile* AFile) {
  std::lock_guard guard(FAdmittedLock);
  const std::pair entry(ADB, AFile);
  if (std::find(FAdmitted.begin(), FAdmitted.end(), entry) == FAdmitted.end()) FAdmitted.push_back(entry);
}

int TSQLiteCodecVfs::CheckAdmitted(sqlite3* ADB) {
  if (FKeyedFiles.load(std::memory_order_acquire) == 0) return SQLITE_OK;
  bool foreign = false;
  auto* main = dynamic_cast<TSQLiteMainFile*>(MainFile(ADB, foreign));
  for (int i = 0;; ++i) {
    const char* schema = FDbName ? FDbName(ADB, i) : i == 0 ? "main" : nullptr;
    if (!schema) return SQLITE_OK;
    auto* file = dynamic_cast<TSQLiteMainFile*>(MainFile(ADB, foreign, schema));
    TSQLiteCodec* codec = file ? file->GetCodec() : nullptr;
    if (!codec) continue;
    {
      std::lock_guard admitted(FAdmittedLock);
      if (std::find(FAdmitted.begin(), FAdmitted.end(), std::pair(ADB, file)) != FAdmitted.end()) continue;
    }
    std::unique_lock guard(FKeyLock);
    // A file made plain again, or one whose key is being set by a connection admitted to it.
    if (!codec->GetReadKey().HasKey() && !codec->GetWriteKey().HasKey()) continue;
    // A file attached by a statement takes the main database's key, as KeyAttached gives it.
    TSQLiteCodec* mainCodec = file != main && main ? main->GetCodec() : nullptr;
    if (mainCodec && mainCodec->GetReadKey().HasKey()) {
      std::vector<uint8_t> key = mainCodec->GetReadKey().GetPassword();
      const bool same = codec->GetReadKey().Matches(key.data(), static_cast<int>(key.size()));
      OPENSSL_cleanse(key.data(), key.size());
      if (same) {
        guard.unlock();
        Admit(ADB, file);
        continue;
      }
    }
    guard.unlock();
    TSQLiteCodecError error;
    error.Set(C_QXSQLiteCodecInvalid, "The database is enciphered and no key was given for it");
    KeyFailed(ADB, error);
    return SQLITE_AUTH;
  }
}

void TSQLiteCodecVfs::AdmitAttached(sqlite3* ADB, const char* ASchema, const std::vector<uint8_t>& AKey) {
  bool foreign = false;
  auto* file = dynamic_cast<TSQLiteMainFile*>(MainFile(ADB, foreign, ASchema));
  TSQLiteCodec* codec = file ? file->GetCodec() : nullptr;
  if (!codec || AKey.empty()) return;
  std::unique_lock guard(FKeyLock);
  if (!codec->GetReadKey().Matches(AKey.data(), static_cast<int>(AKey.size()))) return;
  guard.unlock();
  Admit(ADB, file);
}

std::vector<TSQLiteMainFile*> TSQLiteCodecVfs::Withdraw(sqlite3* ADB) {
  std::vector<TSQLiteMainFile*> files;
  std::lock_guard guard(FAdmittedLock);
  std::erase_if(FAdmitted, [&](const auto& AEntry) {
    if (AEntry.first != ADB) return false;
    files.push_back(AEntry.second);
    return true;
  });
  return files;
}

void TSQLiteCodecVfs::Readmit(sqlite3* ADB, const std::vector<TSQLiteMainFile*>& AFiles) {
  for (TSQLiteMainFile* file : AFiles) Admit(ADB, file);
}

void TSQLiteCodecVfs::ReserveNewAttached(sqlite3* ADB) {
  std::vector<std::pair<std::string, int>> files;  // name, reserve
  {
    std::lock_guard guard(FAttachedLock);
    for (const auto& [db, file] : FAttached)
      if (db == ADB && file->GetCodec() && file->RealSize() == 0)
        files.emplace_back(file->GetName(), file->GetCodec()->GetWriteKey().GetReserve());
  }
  if (files.empty()) return;
  // The schema a file is attached as: the engine's list of names and files.
  sqlite3_stmt* stmt = nullptr;
  if (FPrepare(ADB, u"PRAGMA database_list", -1, &stmt, nullptr) == SQLITE_OK && stmt) {
    while (FStep(stmt) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(FColumnText(stmt, 1));
      const auto* path = reinterpret_cast<const char*>(FColumnText(stmt, 2));
      for (auto& [file, reserve] : files)
        if (name && path && file == path) FFileControl(ADB, name, SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    }
  }
  FFinalize(stmt);
}

bool TSQLiteCodecVfs::TakeAttachedError(sqlite3* ADB, int AEngineResult, TSQLiteCodecError& AError) {
  std::lock_guard guard(FAttachedLock);
  for (const auto& [db, file] : FAttached)
    if (db == ADB && file->TakeError(AEngineResult, AError)) return true;
  return false;
}

TSQLiteCodecScope::~TSQLiteCodecScope() {
  *FSlot = FPrevious;
  if (FNewKeyedFile && FDB) TSQLiteCodecVfs::Instance().ReserveNewAttached(FDB);
}

TSQLiteCodecScope*& TSQLiteCodecScope::Current() {
  thread_local TSQLiteCodecScope* current = nullptr;
  return current;
}

// ---------------------------------------------------------------------------------------------
// Key commands the codec refuses

namespace {

bool IsWordChar(char16_t c) { return c == '_' || c == '$' || c >= 0x80 || std::isalnum(static_cast<int>(c)); }

// The next token of an SQL text from APos on: a word (upper-cased into AWord) or any other
// token (AWord empty); quoted names, literals and comments are skipped whole. False at the end.
bool NextToken(const char16_t* AText, size_t ALength, size_t& APos, std::u16string& AWord) {
  AWord.clear();
  while (APos < ALength) {
    const char16_t c = AText[APos];
    if (c <= ' ') {
      ++APos;
    } else if (c == '-' && APos + 1 < ALength && AText[APos + 1] == '-') {
      while (APos < ALength && AText[APos] != '\n') ++APos;
    } else if (c == '/' && APos + 1 < ALength && AText[APos + 1] == '*') {
      APos += 2;
      while (APos + 1 < ALength && !(AText[APos] == '*' && AText[APos + 1] == '/')) ++APos;
      APos = std::min(ALength, APos + 2);
    } else {
      break;
    }
  }
  if (APos >= ALength) return false;
  const char16_t c = AText[APos];
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char16_t close = c == '[' ? ']' : c;
    for (++APos; APos < ALength; ++APos)
      if (AText[APos] == close) {
        if (close != ']' && APos + 1 < ALength && AText[APos + 1] == close) {
          ++APos;
          continue;
        }
        break;
      }
    APos = std::min(ALength, APos + 1);
  } else if (IsWordChar(c)) {
    while (APos < ALength && IsWordChar(AText[APos])) AWord += static_cast<char16_t>(std::toupper(AText[APos++]));
  } else {
    ++APos;
  }
  return true;
}

}  // namespace

bool SQLiteCodecRefuseKeyCommand(sqlite3* ADB, const char16_t* ASQL, size_t ALength) {
  size_t pos = 0;
  std::u16string word;
  if (!NextToken(ASQL, ALength, pos, word)) return false;
  auto refuse = [ADB](const char* AText) {
    TSQLiteCodecError error;
    error.Set(C_QXSQLiteCodecFailed, AText);
    KeyFailed(ADB, error);
    return true;
  };
  if (word == u"PRAGMA") {
    // PRAGMA [schema.]name ...: the engine ignores a pragma it does not know, so a key given
    // this way would leave the file as it is, plain or under its old key.
    if (!NextToken(ASQL, ALength, pos, word)) return false;
    std::u16string next;
    if (NextToken(ASQL, ALength, pos, next) && next.empty() && ASQL[pos - 1] == u'.' &&
        !NextToken(ASQL, ALength, pos, word))
      return false;
    if (word == u"KEY" || word == u"REKEY" || word == u"HEXKEY" || word == u"HEXREKEY")
      return refuse("PRAGMA key and rekey are not supported; give the key with the connection's password "
                    "parameters, or change it through the database's ReKey");
    return false;
  }
  if (word != u"ATTACH") return false;
  // ATTACH [DATABASE] expr AS expr [KEY expr]: a KEY word after the AS and the name that follows it.
  int afterAs = 0;  // tokens since AS
  while (NextToken(ASQL, ALength, pos, word)) {
    if (afterAs > 0) ++afterAs;
    if (word == u"AS" && afterAs == 0) afterAs = 1;
    if (afterAs > 2 && word == u"KEY")
      return refuse("ATTACH ... KEY is not supported; attach an enciphered file with its key through the "
                    "database's Attach");
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Entry points

int qx_sqlite3_key(sqlite3* db, const void* pKey, int nKey) {
  if (!db) return SQLITE_ERROR;
  GKeyError = TKeyError();
  TSQLiteCodecError error;
  if (!pKey || nKey <= 0) {
    error.Set(C_QXSQLiteCodecInvalid, "Password must be not empty");
    return KeyFailed(db, error);
  }
  try {
    const int rc = TSQLiteCodecVfs::Instance().Key(db, pKey, nKey, error);
    if (rc != SQLITE_OK && error.Code != 0) KeyFailed(db, error);
    return rc;
  } catch (...) {
    error.SetFromException();
  }
  return KeyFailed(db, error);
}

int qx_sqlite3_rekey(sqlite3* db, const void* pKey, int nKey) {
  if (!db) return SQLITE_ERROR;
  GKeyError = TKeyError();
  TSQLiteCodecError error;
  try {
    const int rc = TSQLiteCodecVfs::Instance().Rekey(db, pKey, pKey ? std::max(nKey, 0) : 0, error);
    if (rc != SQLITE_OK && error.Code != 0) KeyFailed(db, error);
    return rc;
  } catch (...) {
    error.SetFromException();
  }
  return KeyFailed(db, error);
}

int qx_sqlite3GetEncryptionMode(sqlite3* db, const char** AName, int* ALength) {
  return qx_sqlite3GetSchemaEncryptionMode(db, "main", AName, ALength);
}

int qx_sqlite3GetSchemaEncryptionMode(sqlite3* db, const char* ASchema, const char** AName, int* ALength) {
  *AName = nullptr;
  *ALength = 0;
  bool foreign = false;
  auto* main =
      db ? dynamic_cast<TSQLiteMainFile*>(TSQLiteCodecVfs::Instance().MainFile(db, foreign, ASchema)) : nullptr;
  TSQLiteCodec* codec = main ? main->GetCodec() : nullptr;
  if (!codec || !codec->GetWriteKey().HasKey()) return 1;
  GModeName = codec->GetWriteKey().GetModeName();
  *AName = GModeName.c_str();
  *ALength = static_cast<int>(GModeName.size());
  return 0;
}

int qx_sqlite3GetEncryptionError(sqlite3* db, const char** AText, int* ALength, int* ACode) {
  *AText = nullptr;
  *ALength = 0;
  *ACode = 0;
  if (!db) return 0;
  TSQLiteCodecVfs& vfs = TSQLiteCodecVfs::Instance();
  if (GKeyError.DB == db && GKeyError.Error.Code != 0) {
    GReported = GKeyError.Error;
    GKeyError = TKeyError();
  } else {
    // A page error counts only while the engine's own last result is the one the codec gave it:
    // an error of a later statement that the codec took no part in is the engine's.
    bool foreign = false;
    auto* main = dynamic_cast<TSQLiteMainFile*>(vfs.MainFile(db, foreign));
    const int result = vfs.EngineResult(db);
    if (!(main && main->TakeError(result, GReported)) && !vfs.TakeAttachedError(db, result, GReported)) return 0;
  }
  *AText = GReported.Text.c_str();
  *ALength = static_cast<int>(GReported.Text.size());
  *ACode = GReported.Code;
  return 1;
}

}  // namespace Quonix
