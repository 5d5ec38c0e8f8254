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
// Errors of the codec are kept per main file and handed to the wrapper's native exception through
// qx_sqlite3GetEncryptionError.
//
// Files: uQXPhysSQLiteCli.cpp (key entry point, accessors), uQXPhysSQLiteCli_Codec.cpp (keys and
// the page transform), uQXPhysSQLiteCli_Files.cpp (the kinds of file), uQXPhysSQLiteCli_Vfs.cpp
// (the VFS's methods and registration).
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
  // Keys the cipher again for another salt.
  void SetSalt(const uint8_t* ASalt);
  void Clear();
  bool Matches(const void* APassword, int ALength) const;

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
  // write key (the database's own pages); Decode under the read key.
  bool Encode(bool AReadKey, uint32_t APage, const uint8_t* APlain, uint8_t* AStored, int APageSize,
              TSQLiteCodecError& AError);
  bool Decode(uint32_t APage, const uint8_t* AStored, uint8_t* APlain, int APageSize, TSQLiteCodecError& AError);

  const TSQLiteCodecKey& GetReadKey() const { return FReadKey; }
  const TSQLiteCodecKey& GetWriteKey() const { return FWriteKey; }
  // The page size of the file as last seen in its header; 0 while it has none.
  int GetPageSize() const { return FPageSize.load(std::memory_order_relaxed); }
  void SetPageSize(int AValue) { FPageSize.store(AValue, std::memory_order_relaxed); }
  // A file that was empty when keyed takes the salt of the first page 1 another connection wrote
  // meanwhile. True when the codec's salt is ASalt now (taken, or the file's all along).
  bool AdoptSalt(const uint8_t* ASalt);

 private:
  bool Transform(TSQLiteCodecKey& AKey, uint32_t APage, const uint8_t* AIn, uint8_t* AOut, int APageSize, bool AEncrypt,
                 TSQLiteCodecError& AError);

  std::mutex FLock;  // the ciphers, salt and keys
  uint8_t FSalt[16];
  bool FSaltFromFile;
  std::atomic<int> FPageSize{0};
  TSQLiteCodecKey FReadKey;
  TSQLiteCodecKey FWriteKey;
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
  static std::unique_ptr<TSQLiteVfsFile> Make(int AFlags, sqlite3_file* AReal, TSQLiteMainFile* ADatabase,
                                              int& AResult);

  virtual int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) { return RealRead(ABuf, AAmt, AOffset); }
  virtual int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) { return RealWrite(ABuf, AAmt, AOffset); }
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
  explicit TSQLiteMainFile(sqlite3_file* AReal) : TSQLiteVfsFile(AReal, this) {}
  ~TSQLiteMainFile() override;

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override;
  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override;

  // The codec, nil while the file is unkeyed. Installed once by a key and owned until the file
  // closes.
  TSQLiteCodec* GetCodec() const { return FCodec.load(std::memory_order_acquire); }
  void SetCodec(std::unique_ptr<TSQLiteCodec> ACodec);

  // Checks a password against the file as it is on disk, before anything is installed: a codec for
  // it, or nil with AError (wrong password, a plain file, a header the codec cannot rely on).
  // An empty file gets a codec with a new salt.
  std::unique_ptr<TSQLiteCodec> Verify(const void* APassword, int ALength, TSQLiteCodecError& AError);
  // Whether the file looks enciphered: not empty and its first bytes are not the plain header.
  bool LooksEnciphered();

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
  // The main database's file when this VFS opened it; nil for an in-memory database or a
  // temporary one that has no file yet; AForeign true when another VFS opened it.
  TSQLiteVfsFile* MainFile(sqlite3* ADB, bool& AForeign);
  // The engine's last result code on ADB.
  int EngineResult(sqlite3* ADB);
  // Counts the open files, so that a new base is taken only while none is open.
  void FileClosed() { FOpenFiles.fetch_sub(1); }

 private:
  TSQLiteCodecVfs() = default;
  int RunSQL(sqlite3* ADB, const char16_t* ASQL);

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

  std::mutex FLock;     // registration
  std::mutex FKeyLock;  // keying, process-wide
  int FUsers = 0;
  bool FRegistered = false;
  sqlite3_vfs FVfs{};
  sqlite3_vfs* FBase = nullptr;
  std::atomic<int> FOpenFiles{0};
};

// The codec's entry points, bound into the library's entries by TSQLiteCodecVfs::Attach.
// Keys the main database: 0, or an engine result code with the error recorded for the accessor.
int qx_sqlite3_key(sqlite3* db, const void* pKey, int nKey);
// 0 with the write key's mode name; 1 (nil, 0) when the main database has no key.
int qx_sqlite3GetEncryptionMode(sqlite3* db, const char** AName, int* ALength);
// 1 with the codec's last error for ADB (text, length, code 1602-1604); 0 (nil, 0, 0) when the
// engine's last error on ADB is none of the codec's.
int qx_sqlite3GetEncryptionError(sqlite3* db, const char** AText, int* ALength, int* ACode);

}  // namespace Quonix
