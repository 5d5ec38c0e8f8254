// The page codec of the SQLite driver, built as a VFS of our own over the engine's default VFS.
// The system library has no codec hooks, so every driver connection opens its files through this
// VFS ("qx-codec"), and the codec works on the bytes that go to and come from the files:
//
//   main database files   the stored format of enciphered databases: page 1 keeps its salt in
//                         bytes 0-15 and the header bytes 16-95 in clear, everything else of every
//                         page is enciphered by the page cipher of the password's mode, under the
//                         page number; unkeyed files pass unchanged
//   rollback journals     page images enciphered like the database's pages (under the key the
//   and WAL files         database is read with), page numbers and headers in clear
//   transient files       temporary databases, temporary and statement journals, sorter spills:
//                         enciphered under a random key per file in a byte-addressable counter
//                         mode; the key is never stored
//
// Keys are given through qx_sqlite3_key (bound as the library's Fsqlite3_key), which reaches the
// main file through SQLITE_FCNTL_FILE_POINTER; a file not opened through this VFS cannot be keyed.
// qx_sqlite3_rekey changes the key by having the engine rewrite every page in one transaction.
// A database file a connection attaches while the wrapper runs its statement takes the main
// database's key (TSQLiteCodecScope).
// Errors of the codec are kept per main file and handed to the wrapper's native exception through
// qx_sqlite3GetEncryptionError.
//
// Files: uQXPhysSQLiteCli.cpp (key entry points, attached files, accessors),
// uQXPhysSQLiteCli_Codec.cpp (keys and the page transform), uQXPhysSQLiteCli_Files.cpp (the kinds
// of file), uQXPhysSQLiteCli_Vfs.cpp (the VFS's methods and registration),
// uQXPhysSQLiteCli_Rekey.cpp (changing the key).
//
// Threads: a file is used by one engine connection (or one shared cache) at a time, which the
// engine serialises; a codec's ciphers are used under the codec's lock, because keying through a
// second connection of a shared cache may run on another thread. Keying is serialised process-wide.
#pragma once

#include <sqlite3.h>  // types and constants only: the engine's entries come from the library

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "uQXStanCipher.h"

namespace Quonix {

class TSQLiteLib;
class TSQLiteMainFile;

// The codec's error codes: the cipher cannot run (1602), wrong password or damaged file (1603),
// a key given for a file that is not enciphered (1604).
constexpr int C_QXSQLiteCodecFailed = 1602;
constexpr int C_QXSQLiteCodecInvalid = 1603;
constexpr int C_QXSQLiteCodecNotEncrypted = 1604;

// The last error of a codec: a code 1602-1604 and its text ("Cipher: ..."), code 0 when none.
struct TSQLiteCodecError {
  int Code = 0;
  std::string Text;
  void Set(int ACode, const std::string& AText);
  // Inside a catch block: 1602 with the exception's message.
  void SetFromException();
};

// One key of a codec: the mode a password selects and the page cipher keyed with it and the
// file's salt. Key material is wiped when it is dropped.
class TSQLiteCodecKey {
 public:
  TSQLiteCodecKey() = default;
  ~TSQLiteCodecKey() { Clear(); }
  TSQLiteCodecKey(const TSQLiteCodecKey&) = delete;
  TSQLiteCodecKey& operator=(const TSQLiteCodecKey&) = delete;

  // The password's bytes as given (a mode name and ":" select the mode; without one 256-bit
  // authenticated AES), the cipher keyed with them and ASalt (16 bytes). Empty: no key.
  void Assign(const void* APassword, int ALength, const uint8_t* ASalt);
  // The same password as AOther, keyed with ASalt.
  void Assign(const TSQLiteCodecKey& AOther, const uint8_t* ASalt) {
    Assign(AOther.FPassword.data(), static_cast<int>(AOther.FPassword.size()), ASalt);
  }
  // Keys the cipher again for another salt.
  void SetSalt(const uint8_t* ASalt);
  void Clear();
  bool Matches(const void* APassword, int ALength) const;
  // A copy of the password's bytes (the caller wipes it).
  std::vector<uint8_t> GetPassword() const { return FPassword; }

  bool HasKey() const { return FKeySize > 0; }
  // The bytes the cipher needs at the end of every page.
  int GetReserve() const { return FReserve; }
  // The mode's name ("aes-256", ...).
  const std::string& GetModeName() const { return FModeName; }
  // The cipher's transform; only with a key.
  int32_t Process(const void* AIn, void* AOut, int32_t ABlocks, uint32_t APage, bool AEncrypt) {
    return FCipher->Process(AIn, AOut, ABlocks, APage, AEncrypt);
  }

 private:
  std::vector<uint8_t> FPassword;
  int FKeySize = 0;  // bytes; 0: no key
  int FReserve = 0;
  std::string FModeName;
  std::unique_ptr<TQXCipher> FCipher;
};

// The codec of one main database file: its salt, page size and keys. The read key says how the
// pages on disk are enciphered, the write key how pages are written; journal and WAL images are
// enciphered under the read key, so that they can be played back with the key the file opens with.
class TSQLiteCodec {
 public:
  // A codec whose two keys come from one password. ASaltFromFile: the salt is the file's (else a
  // new random one, for a file that is still empty).
  TSQLiteCodec(const void* APassword, int ALength, const uint8_t* ASalt, bool ASaltFromFile);

  // One page between its plain and its stored form (APageSize bytes each; two buffers). False with
  // AError set when the page cannot be enciphered, or does not decipher to a sound page: a page
  // that fails its authentication code, page 1 whose header the codec cannot rely on or whose
  // b-tree header is not sane (wrong keys of the unauthenticated modes), or a plain file's page 1.
  // Encode enciphers under the read key with AReadKey (journal and log images), else under the
  // write key (the database's own pages; AUnderNewKey says whether that is a new key); Decode a
  // page of the database under the key it was written with, an image (AImage) under the read key.
  bool Encode(bool AReadKey, uint32_t APage, const uint8_t* APlain, uint8_t* AStored, int APageSize,
              TSQLiteCodecError& AError, bool* AUnderNewKey = nullptr);
  bool Decode(uint32_t APage, const uint8_t* AStored, uint8_t* APlain, int APageSize, TSQLiteCodecError& AError,
              bool AImage = false);
  // Page APage of the database file is on disk now, under the new key or not.
  void Stored(uint32_t APage, bool AUnderNewKey);

  const TSQLiteCodecKey& GetReadKey() const { return FReadKey; }
  const TSQLiteCodecKey& GetWriteKey() const { return FWriteKey; }
  // Changing the key. BeginRekey sets the write key; from then on every page the database file
  // gets is enciphered under it and remembered, so that it is read back under it too, while
  // journal images stay under the read key (a hot journal then restores the file under the key it
  // was opened with). A page written right after its journal image was read (a rollback restoring
  // it) goes under the read key instead. EndRekey(true): the read key takes the new password.
  // EndRekey(false): the write key takes the read key's again, unless pages under the new key are
  // left (a rollback that failed too), which stay readable until a hot journal restores them.
  // A file that was plain gets a new salt when it is keyed.
  void BeginRekey(const void* APassword, int ALength);
  void EndRekey(bool ASuccess);
  bool IsRekeying() {
    std::lock_guard guard(FLock);
    return FRekeying;
  }
  void NoteRestored(uint32_t APage);
  // The file was cut to APages pages: pages beyond are gone, also those under the new key.
  void Truncated(uint32_t APages);
  // Whether page 1 on disk is enciphered: under the new key when it was written under it, else
  // under the read key.
  bool FirstPageKeyed();

  // The page size of the file as last seen in its header; 0 while it has none.
  int GetPageSize() const { return FPageSize.load(std::memory_order_relaxed); }
  void SetPageSize(int AValue) { FPageSize.store(AValue, std::memory_order_relaxed); }
  // A file that was empty when keyed takes the salt of the first page 1 another connection wrote
  // meanwhile. True when the codec's salt is ASalt now (taken, or the file's all along).
  bool AdoptSalt(const uint8_t* ASalt);

 private:
  // The key a page on disk is enciphered with (under FLock).
  TSQLiteCodecKey& StoredKey(uint32_t APage) { return FNewPages.count(APage) ? FWriteKey : FReadKey; }
  // After a failed rekey, once no page is left under the new key: the write key is the read
  // key's again (under FLock).
  void RevertWhenRestored();
  bool Transform(TSQLiteCodecKey& AKey, uint32_t APage, const uint8_t* AIn, uint8_t* AOut, int APageSize, bool AEncrypt,
                 TSQLiteCodecError& AError);

  std::mutex FLock;  // the ciphers, salt and keys
  uint8_t FSalt[16];
  bool FSaltFromFile;
  std::atomic<int> FPageSize{0};
  TSQLiteCodecKey FReadKey;
  TSQLiteCodecKey FWriteKey;
  bool FRekeying = false;
  bool FReverting = false;  // the rekey failed; waiting for the journal to restore its pages
  std::unordered_set<uint32_t> FNewPages;  // written under the write key while rekeying
  uint32_t FRestored = 0;                  // the page whose journal image was read last
};

// The stored form's constants and checks, shared by the codec and its files.
namespace SQLiteCodecFormat {
// Bytes 0-15 of a plain database: "SQLite format 3" and a zero byte.
extern const uint8_t CHeaderText[16];
// Page 1's enciphered span starts here; bytes 16 to 95 stay in clear.
constexpr int CClearEnd = 96;
// The page size that header bytes 16-17 give (512 to 65536, a power of two); 0 when invalid.
int PageSizeOf(const uint8_t* AHeader);
// The format's numbers are big-endian.
inline uint32_t GetBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
}  // namespace SQLiteCodecFormat

// ---------------------------------------------------------------------------------------------
// VFSes that wrap another VFS (the codec's; the tests' recording one)

// What such a VFS hands the engine per file: its own header, then the file the base VFS opened
// (the VFS's szOsFile is CRealOffset plus the base's).
struct TSQLiteWrappedFile {
  sqlite3_file Base;  // pMethods: the wrapping VFS's; null while nothing is open
  void* Data;         // the wrapping VFS's own state of the file
  static constexpr size_t CRealOffset = (sizeof(sqlite3_file) + sizeof(void*) + alignof(std::max_align_t) - 1) /
                                        alignof(std::max_align_t) * alignof(std::max_align_t);
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + CRealOffset); }
  static TSQLiteWrappedFile* Of(sqlite3_file* AFile) { return reinterpret_cast<TSQLiteWrappedFile*>(AFile); }
};

// File methods of version AVersion (1, or 2 with shared memory) that forward every call to the
// wrapped file; a wrapping VFS replaces the ones it changes.
sqlite3_io_methods SQLiteForwardingMethods(int AVersion);
// A VFS named AName whose calls other than xOpen (left null) go to ABase, which is its pAppData.
sqlite3_vfs SQLiteForwardingVfs(sqlite3_vfs* ABase, const char* AName);

// ---------------------------------------------------------------------------------------------
// The VFS

// The VFS's view of one open file. The base forwards to the file the base VFS opened; each kind
// of file overrides what it transforms. Every call runs under the engine's serialisation of the
// file.
class TSQLiteVfsFile {
 public:
  // ADatabase: the main file whose codec and error slot this file uses (the main file itself, or
  // the database a journal or log belongs to; it outlives them); nil for the others.
  TSQLiteVfsFile(sqlite3_file* AReal, TSQLiteMainFile* ADatabase) : FReal(AReal), FDatabase(ADatabase) {}
  virtual ~TSQLiteVfsFile() = default;
  TSQLiteVfsFile(const TSQLiteVfsFile&) = delete;
  TSQLiteVfsFile& operator=(const TSQLiteVfsFile&) = delete;

  // The file object for a file the base VFS opened with AFlags: the kind of file they say. A
  // journal or log of an enciphered database opened without a key is refused (AResult, nil).
  static std::unique_ptr<TSQLiteVfsFile> Make(int AFlags, const char* AName, sqlite3_file* AReal,
                                              TSQLiteMainFile* ADatabase, int& AResult);

  virtual int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) { return RealRead(ABuf, AAmt, AOffset); }
  virtual int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) { return RealWrite(ABuf, AAmt, AOffset); }
  virtual int Truncate(sqlite3_int64 ASize) { return FReal->pMethods->xTruncate(FReal, ASize); }
  sqlite3_file* GetReal() const { return FReal; }
  TSQLiteMainFile* GetDatabase() const { return FDatabase; }

  int RealRead(void* ABuf, int AAmt, sqlite3_int64 AOffset) {
    return FReal->pMethods->xRead(FReal, ABuf, AAmt, AOffset);
  }
  int RealWrite(const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
    return FReal->pMethods->xWrite(FReal, ABuf, AAmt, AOffset);
  }
  // The file's size; -1 when it cannot be read.
  sqlite3_int64 RealSize();
  // Bytes actually in the file from AOffset on, at most AAmt (after a short read).
  int Available(int AAmt, sqlite3_int64 AOffset);

 private:
  sqlite3_file* FReal;
  TSQLiteMainFile* FDatabase;
};

// A main database file (also an attached one): plain until keyed, then the stored format.
class TSQLiteMainFile : public TSQLiteVfsFile {
 public:
  TSQLiteMainFile(sqlite3_file* AReal, const char* AName) : TSQLiteVfsFile(AReal, this), FName(AName ? AName : "") {}
  ~TSQLiteMainFile() override;

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override;
  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override;
  int Truncate(sqlite3_int64 ASize) override;

  // The codec, nil while the file is unkeyed. Installed once by a key and owned until the file
  // closes.
  TSQLiteCodec* GetCodec() const { return FCodec.load(std::memory_order_acquire); }
  void SetCodec(std::unique_ptr<TSQLiteCodec> ACodec);

  // Checks a password against the file as it is on disk, before anything is installed: a codec for
  // it, or nil with AError (wrong password, a plain file, a header the codec cannot rely on).
  // An empty file gets a codec with a new salt.
  std::unique_ptr<TSQLiteCodec> Verify(const void* APassword, int ALength, TSQLiteCodecError& AError);
  // Whether the file looks enciphered: not empty and its first bytes are not the plain header
  // (page 1 as a hot journal restores it, when there is one).
  bool LooksEnciphered();
  // The file's reserve byte as it is on disk; -1 when it cannot be read.
  int StoredReserve();
  // The name the file was opened with.
  const std::string& GetName() const { return FName; }
  // Page 1 as the rollback journal holds it, when a journal that a rollback would play back
  // starts with its image: the state the file returns to. False otherwise.
  bool JournalFirstPage(std::vector<uint8_t>& APage);
  // Page 1 as the file will be once a hot journal is played back (the file's own without one);
  // empty when it cannot be read or the file is empty.
  std::vector<uint8_t> EffectiveFirstPage();


  // Records the last error of the codec on this file, its journal or its log, with the result
  // code the engine was given for it; answers that code.
  int SetError(const TSQLiteCodecError& AError, int AResult);
  // The recorded error, when the engine's result AEngineResult is the one it was given for it
  // (compared by primary code); it is then cleared, so that it is reported once.
  bool TakeError(int AEngineResult, TSQLiteCodecError& AError);

 private:
  // Reads page APage (APageSize bytes) and deciphers it into APlain; an SQLite result code.
  int ReadPage(TSQLiteCodec* ACodec, uint32_t APage, int APageSize, uint8_t* APlain);
  // The page size from the header on disk; 0 for an empty file; -1 (error set) for a header the
  // codec cannot rely on.
  int HeaderPageSize(TSQLiteCodec* ACodec);

  std::string FName;  // the file's name, for its journal's
  std::atomic<TSQLiteCodec*> FCodec{nullptr};  // owned
  std::vector<uint8_t> FStored;                // one page as stored
  std::vector<uint8_t> FPlain;                 // one page deciphered, for reads of part of a page
  std::mutex FErrorLock;
  TSQLiteCodecError FError;  // under FErrorLock
  int FErrorResult = 0;      // under FErrorLock
};

// The codec VFS of the process. It is registered with the first engine library a TSQLiteLib loads
// and stays bound to that engine; it is unregistered when the last library object that uses it
// unloads. The base VFS is the engine's default at registration (kept while files are open).
class TSQLiteCodecVfs {
 public:
  static constexpr const char* CName = "qx-codec";

  static TSQLiteCodecVfs& Instance();

  // Registers the VFS with ALib's engine and binds ALib's codec entries; false (nothing bound)
  // when the engine lacks an entry the codec needs or the codec is bound to another engine.
  bool Attach(TSQLiteLib& ALib);
  void Detach(TSQLiteLib& ALib);

  // qx_sqlite3_key's work.
  int Key(sqlite3* ADB, const void* APassword, int ALength, TSQLiteCodecError& AError);
  // qx_sqlite3_rekey's work (uQXPhysSQLiteCli_Rekey.cpp).
  int Rekey(sqlite3* ADB, const void* APassword, int ALength, TSQLiteCodecError& AError);
  // The file of schema ASchema ("main" when nil) when this VFS opened it; nil for an in-memory
  // database or a temporary one that has no file yet; AForeign true when another VFS opened it.
  TSQLiteVfsFile* MainFile(sqlite3* ADB, bool& AForeign, const char* ASchema = nullptr);
  // The codec errors of ADB's attached files, for the error accessor.
  bool TakeAttachedError(sqlite3* ADB, int AEngineResult, TSQLiteCodecError& AError);
  // Gives the cipher's reserve to the b-tree of every keyed file ADB attached that is still empty.
  void ReserveNewAttached(sqlite3* ADB);
  // The engine's last result code on ADB.
  int EngineResult(sqlite3* ADB);

  // Who may read a keyed file. Connections that share a cache share its file, and so the codec
  // the first of them keyed it with: each of them is admitted to the file only by giving the key
  // itself (Key, Rekey, an attach with the key, or, for an attached file, a main database keyed
  // with the same password).
  void Admit(sqlite3* ADB, TSQLiteMainFile* AFile);
  // SQLITE_OK, or SQLITE_AUTH with the codec's error recorded for ADB when a file of one of its
  // schemas is keyed and ADB was not admitted to it.
  int CheckAdmitted(sqlite3* ADB);
  // After ADB attached schema ASchema with AKey: admitted when the file is keyed with it (an
  // attach that joins a shared cache opens no file, so KeyAttached never saw it).
  void AdmitAttached(sqlite3* ADB, const char* ASchema, const std::vector<uint8_t>& AKey);
  // ADB closes: its admissions go (a later connection may get its address); they come back with
  // Readmit when the close fails.
  std::vector<TSQLiteMainFile*> Withdraw(sqlite3* ADB);
  void Readmit(sqlite3* ADB, const std::vector<TSQLiteMainFile*>& AFiles);
  // Counts the open files, so that a new base is taken only while none is open.
  void FileClosed() { FOpenFiles.fetch_sub(1); }

 private:
  TSQLiteCodecVfs() = default;
  // The main database's file that a key can apply to (nil: in memory or temporary, nothing to
  // key); an error for a file opened through another VFS.
  int KeyableFile(sqlite3* ADB, TSQLiteMainFile*& AMain, TSQLiteCodecError& AError);
  int RunSQL(sqlite3* ADB, const char16_t* ASQL);
  // The first column of a one-row query as text (empty when it fails).
  std::string QueryText(sqlite3* ADB, const char16_t* ASQL);
  // Rekey's steps: refusals, rewriting every page through a copy, or a VACUUM into a new reserve.
  int RekeyRefusal(sqlite3* ADB, TSQLiteCodecError& AError);
  int RewriteThroughCopy(sqlite3* ADB);
  int RewriteUnderNewKey(sqlite3* ADB, TSQLiteMainFile* AMain, const void* APassword, int ALength,
                         TSQLiteCodecError& AError);
  // Keys a database file that connection ADB attaches (XOpen; AKey: the key given, or nil for the
  // main database's). SQLITE_OK, or the result that refuses the open.
  int KeyAttached(sqlite3* ADB, TSQLiteMainFile* AFile, const std::vector<uint8_t>* AKey);

  static int XOpen(sqlite3_vfs* AVfs, sqlite3_filename AName, sqlite3_file* AFile, int AFlags, int* AOutFlags);

  // The engine's entries the codec calls: those of the first engine it was attached to.
  decltype(&sqlite3_file_control) FFileControl = nullptr;
  decltype(&sqlite3_database_file_object) FDatabaseFileObject = nullptr;
  decltype(&sqlite3_errcode) FErrCode = nullptr;
  decltype(&sqlite3_prepare16_v2) FPrepare = nullptr;
  decltype(&sqlite3_step) FStep = nullptr;
  decltype(&sqlite3_finalize) FFinalize = nullptr;
  decltype(&sqlite3_vfs_find) FVfsFind = nullptr;
  decltype(&sqlite3_vfs_register) FVfsRegister = nullptr;
  decltype(&sqlite3_vfs_unregister) FVfsUnregister = nullptr;
  decltype(&sqlite3_get_autocommit) FGetAutocommit = nullptr;
  decltype(&sqlite3_next_stmt) FNextStmt = nullptr;
  decltype(&sqlite3_stmt_busy) FStmtBusy = nullptr;
  decltype(&sqlite3_column_text) FColumnText = nullptr;
  decltype(&sqlite3_open_v2) FOpen = nullptr;
  decltype(&sqlite3_close) FClose = nullptr;
  decltype(&sqlite3_backup_init) FBackupInit = nullptr;
  decltype(&sqlite3_backup_step) FBackupStep = nullptr;
  decltype(&sqlite3_backup_finish) FBackupFinish = nullptr;
  decltype(&sqlite3_db_name) FDbName = nullptr;  // optional: without it, only "main" is checked

  std::mutex FLock;     // registration
  std::mutex FKeyLock;  // keying, process-wide
  int FUsers = 0;
  bool FRegistered = false;
  sqlite3_vfs FVfs{};
  sqlite3_vfs* FBase = nullptr;
  std::atomic<int> FOpenFiles{0};
  // The database files connections attached with a key, for the error accessor.
  std::mutex FAttachedLock;
  std::vector<std::pair<sqlite3*, TSQLiteMainFile*>> FAttached;
  // Who was admitted to which keyed file; the count of keyed files spares the check while there
  // is none.
  std::mutex FAdmittedLock;
  std::vector<std::pair<sqlite3*, TSQLiteMainFile*>> FAdmitted;
  std::atomic<int> FKeyedFiles{0};
  friend class TSQLiteMainFile;
};

// The connection whose statement this thread prepares or steps, set by the wrapper around those
// calls: a database file opened meanwhile is one the connection attaches (ATTACH, VACUUM INTO),
// and is keyed with the main database's key, or with the key of an explicit attach. Suspended
// (nil) while a connection opens its main database.
class TSQLiteCodecScope {
 public:
  explicit TSQLiteCodecScope(sqlite3* ADB, const std::vector<uint8_t>* AKey = nullptr)
      : FDB(ADB), FKey(AKey), FSlot(&Current()), FPrevious(*FSlot) {
    *FSlot = this;
  }
  // A new database file keyed meanwhile gets the cipher's reserve now, before its first page is
  // written.
  ~TSQLiteCodecScope();
  TSQLiteCodecScope(const TSQLiteCodecScope&) = delete;
  TSQLiteCodecScope& operator=(const TSQLiteCodecScope&) = delete;

  static TSQLiteCodecScope*& Current();
  sqlite3* GetDB() const { return FDB; }
  // The key of an explicit attach (empty: the file is plain); nil: the main database's.
  const std::vector<uint8_t>* GetKey() const { return FKey; }
  void NoteNewKeyedFile() { FNewKeyedFile = true; }

 private:
  sqlite3* FDB;
  const std::vector<uint8_t>* FKey;
  // This thread's slot, looked up once: a scope is made and left around every step of a fetch.
  TSQLiteCodecScope** FSlot;
  TSQLiteCodecScope* FPrevious;
  bool FNewKeyedFile = false;
};

// The codec's text for an "ATTACH ... KEY ..." command, which the engine would run while dropping
// the key (a plain file where an enciphered one was asked for), and for a "PRAGMA key" or "PRAGMA
// rekey", which it would ignore: the command is refused, and its error recorded for ADB; false for
// any other text.
bool SQLiteCodecRefuseKeyCommand(sqlite3* ADB, const char16_t* ASQL, size_t ALength);

// The codec's entry points, bound into the library's entries by TSQLiteCodecVfs::Attach.
// Keys the main database: 0, or an engine result code with the error recorded for the accessor.
int qx_sqlite3_key(sqlite3* db, const void* pKey, int nKey);
// Changes the main database's key (an empty one removes it): 0, or an engine result code with
// the error recorded for the accessor.
int qx_sqlite3_rekey(sqlite3* db, const void* pKey, int nKey);
// 0 with the write key's mode name; 1 (nil, 0) when the main database has no key.
int qx_sqlite3GetEncryptionMode(sqlite3* db, const char** AName, int* ALength);
// The same for the schema ASchema (an attached database).
int qx_sqlite3GetSchemaEncryptionMode(sqlite3* db, const char* ASchema, const char** AName, int* ALength);
// 1 with the codec's last error for ADB (text, length, code 1602-1604); 0 (nil, 0, 0) when the
// engine's last error on ADB is none of the codec's.
int qx_sqlite3GetEncryptionError(sqlite3* db, const char** AText, int* ALength, int* ACode);

}  // namespace Quonix
