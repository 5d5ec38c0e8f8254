// What the page codec's tests share: files as bytes, keyed connections, an independent reader and
// writer of the stored format, and a VFS under the codec that records every write or kills the
// process at one.
#pragma once

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteTestDoubles_fixture.h"
#include "uQXStanCipher.h"

namespace QuonixTest {

inline TBytes ReadBytes(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const String& AFile, const TBytes& AData) {
  std::ofstream out(Utf8Encode(AFile), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(AData.data()), static_cast<std::streamsize>(AData.size()));
}

// A connection on AFile (created when missing, private cache) keyed with AKey.
inline std::unique_ptr<TSQLiteDatabase> OpenKeyed(TSQLiteLib& ALib, const String& AFile, const String& AKey) {
  auto db = std::make_unique<TSQLiteDatabase>(&ALib, nullptr, nullptr);
  db->Open(AFile, TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
  if (!AKey.empty()) db->Key(AKey);
  return db;
}

// The code of the native exception AAction raises; 0 when it raises none.
template <class F>
int NativeCode(F AAction) {
  try {
    AAction();
  } catch (const ESQLiteNativeException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// The stored format read and written from its description, with the cipher classes alone: page 1
// holds the salt in bytes 0-15 and the header bytes 16-95 in clear, the rest of page 1 and every
// other page are enciphered as blocks of 16 bytes under the page number; the password's mode
// prefix picks the cipher (none: 256-bit authenticated AES), the whole password is the key.
class TStoredFormat {
 public:
  explicit TStoredFormat(const std::string& APassword) : FPassword(APassword) {
    int32_t nameLength = 0;
    if (!QXCipherParsePassword(APassword.data(), static_cast<int32_t>(APassword.size()), FClass, FKeySize,
                               nameLength)) {
      FClass = TQXCipherAES::StaticClass();
      FKeySize = 32;
    }
  }
  int Reserve() const { return FClass->ReserveLength(); }

  // The plain file of an enciphered one; false when a page does not decipher.
  bool Decode(const TBytes& AFile, TBytes& APlain) const { return Transform(AFile, APlain, AFile.data(), false); }
  // The enciphered file of a plain one (whose pages keep the cipher's reserve) under ASalt.
  bool Encode(const TBytes& APlain, const uint8_t* ASalt, TBytes& AFile) const {
    return Transform(APlain, AFile, ASalt, true);
  }

 private:
  bool Transform(const TBytes& AIn, TBytes& AOut, const uint8_t* ASalt, bool AEncrypt) const {
    static const uint8_t CText[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    const int v = AIn[16] << 8 | AIn[17];
    const size_t pageSize = v == 1 ? 65536 : static_cast<size_t>(v);
    std::unique_ptr<TQXCipher> cipher = FClass->Create();
    cipher->Initialize(FPassword.data(), static_cast<int32_t>(FPassword.size()), ASalt, 16, FKeySize * 8);
    AOut = AIn;
    for (size_t page = 1; page * pageSize <= AIn.size(); ++page) {
      const size_t start = (page - 1) * pageSize + (page == 1 ? 96 : 0), end = page * pageSize;
      const int32_t rc =
          cipher->Process(AIn.data() + start, AOut.data() + start, static_cast<int32_t>((end - start) / 16),
                          static_cast<uint32_t>(page), AEncrypt);
      if (rc == 1 || rc == 2) return false;
    }
    std::copy_n(AEncrypt ? ASalt : CText, 16, AOut.begin());
    return true;
  }

  std::string FPassword;
  TQXCipherClass FClass = nullptr;
  int32_t FKeySize = 0;
};

// A VFS over the engine's default one, made the default while it lives, so that the codec loaded
// afterwards runs over it. It keeps every byte written to any file with the file's open flags,
// and can kill the process (SIGKILL) at the nth write to a kind of file.
class TTestVfs {
 public:
  struct TWrite {
    int Flags;
    std::string Bytes;
  };

  TTestVfs() {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    FVfs = SQLiteForwardingVfs(base, "qx-test");
    FVfs.xOpen = Open;
    Current() = this;
    sqlite3_vfs_register(&FVfs, 1);
  }
  ~TTestVfs() {
    sqlite3_vfs_unregister(&FVfs);
    Current() = nullptr;
  }
  TTestVfs(const TTestVfs&) = delete;
  TTestVfs& operator=(const TTestVfs&) = delete;

  std::vector<TWrite> Writes() {
    std::lock_guard guard(FLock);
    return FWrites;
  }
  void Clear() {
    std::lock_guard guard(FLock);
    FWrites.clear();
  }
  // Whether any write went to a file opened with one of AKinds.
  bool Wrote(int AKinds) {
    std::lock_guard guard(FLock);
    for (const TWrite& w : FWrites)
      if (w.Flags & AKinds) return true;
    return false;
  }
  void KillAt(int AKinds, int AN) {
    FKillKinds = AKinds;
    FKillAt = AN;
  }

 private:
  static TTestVfs*& Current() {
    static TTestVfs* current = nullptr;
    return current;
  }
  static const sqlite3_io_methods& Methods(int AVersion) {
    auto make = [](int v) {
      sqlite3_io_methods m = SQLiteForwardingMethods(v);
      m.xClose = Close;
      m.xWrite = Write;
      return m;
    };
    static const sqlite3_io_methods m1 = make(1), m2 = make(2);
    return AVersion >= 2 ? m2 : m1;
  }
  static int Open(sqlite3_vfs* AVfs, sqlite3_filename AName, sqlite3_file* AFile, int AFlags, int* AOut) {
    auto* base = static_cast<sqlite3_vfs*>(AVfs->pAppData);
    TSQLiteWrappedFile* file = TSQLiteWrappedFile::Of(AFile);
    file->Base.pMethods = nullptr;
    sqlite3_file* real = file->Real();
    real->pMethods = nullptr;
    const int rc = base->xOpen(base, AName, real, AFlags, AOut);
    if (rc != SQLITE_OK) {
      if (real->pMethods) real->pMethods->xClose(real);
      return rc;
    }
    file->Data = new int(AFlags);
    file->Base.pMethods = &Methods(real->pMethods->iVersion);
    return SQLITE_OK;
  }
  static int Close(sqlite3_file* AFile) {
    TSQLiteWrappedFile* file = TSQLiteWrappedFile::Of(AFile);
    delete static_cast<int*>(file->Data);
    sqlite3_file* real = file->Real();
    return real->pMethods->xClose(real);
  }
  static int Write(sqlite3_file* AFile, const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
    TSQLiteWrappedFile* file = TSQLiteWrappedFile::Of(AFile);
    TTestVfs* self = Current();
    const int flags = *static_cast<int*>(file->Data);
    {
      std::lock_guard guard(self->FLock);
      self->FWrites.push_back({flags, std::string(static_cast<const char*>(ABuf), static_cast<size_t>(AAmt))});
    }
    if ((flags & self->FKillKinds) && --self->FKillAt == 0) raise(SIGKILL);
    sqlite3_file* real = file->Real();
    return real->pMethods->xWrite(real, ABuf, AAmt, AOffset);
  }

  sqlite3_vfs FVfs;
  std::mutex FLock;
  std::vector<TWrite> FWrites;
  std::atomic<int> FKillKinds{0};
  std::atomic<int> FKillAt{0};
};

}  // namespace QuonixTest
