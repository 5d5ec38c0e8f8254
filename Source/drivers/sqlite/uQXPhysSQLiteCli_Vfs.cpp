// The codec VFS: the engine's file calls, and what each kind of file does with the bytes.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "RtlExcept.h"
#include "RtlOS.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXPhysSQLiteWrapper.h"

namespace Quonix {

using namespace SQLiteCodecFormat;

namespace {

uint32_t GetBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void Grow(std::vector<uint8_t>& ABuffer, size_t ASize) {
  if (ABuffer.size() < ASize) ABuffer.resize(ASize);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLiteVfsFile

sqlite3_int64 TSQLiteVfsFile::RealSize() {
  sqlite3_int64 size = 0;
  return FReal->pMethods->xFileSize(FReal, &size) == SQLITE_OK ? size : -1;
}

int TSQLiteVfsFile::Available(int AAmt, sqlite3_int64 AOffset) {
  const sqlite3_int64 size = RealSize();
  return size <= AOffset ? 0 : static_cast<int>(std::min<sqlite3_int64>(AAmt, size - AOffset));
}

// ---------------------------------------------------------------------------------------------
// TSQLiteMainFile

TSQLiteMainFile::~TSQLiteMainFile() { delete FCodec.load(); }

void TSQLiteMainFile::SetCodec(std::unique_ptr<TSQLiteCodec> ACodec) {
  QX_ASSERT(GetCodec() == nullptr);
  FCodec.store(ACodec.release(), std::memory_order_release);
}

void TSQLiteMainFile::SetError(const TSQLiteCodecError& AError) {
  std::lock_guard guard(FErrorLock);
  FError = AError;
  FErrorCode.store(AError.Code, std::memory_order_relaxed);
}

void TSQLiteMainFile::ResetError() {
  std::lock_guard guard(FErrorLock);
  FError = TSQLiteCodecError();
  FErrorCode.store(0, std::memory_order_relaxed);
}

bool TSQLiteMainFile::GetError(TSQLiteCodecError& AError) {
  std::lock_guard guard(FErrorLock);
  AError = FError;
  return FError.Code != 0;
}

int TSQLiteMainFile::Failed(const TSQLiteCodecError& AError, int AResult) {
  SetError(AError);
  return AResult;
}

bool TSQLiteMainFile::LooksEnciphered() {
  uint8_t head[16];
  return RealRead(head, sizeof head, 0) == SQLITE_OK && std::memcmp(head, CHeaderText, sizeof head) != 0;
}

std::unique_ptr<TSQLiteCodec> TSQLiteMainFile::Verify(const void* APassword, int ALength, TSQLiteCodecError& AError) {
  const sqlite3_int64 size = RealSize();
  if (size == 0) {
    uint8_t salt[16];
    do RandomBytes(salt, sizeof salt);
    while (std::memcmp(salt, CHeaderText, sizeof salt) == 0);
    return std::make_unique<TSQLiteCodec>(APassword, ALength, salt, false);
  }
  uint8_t header[CClearEnd];
  const int rc = size < 0 ? SQLITE_IOERR : RealRead(header, sizeof header, 0);
  if (rc != SQLITE_OK) {
    AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    return nullptr;
  }
  if (std::memcmp(header, CHeaderText, sizeof CHeaderText) == 0) {
    AError.Set(C_QXSQLiteCodecNotEncrypted, "DB is not encrypted");
    return nullptr;
  }
  auto codec = std::make_unique<TSQLiteCodec>(APassword, ALength, header, true);
  const int pageSize = PageSizeOf(header);
  std::vector<uint8_t> stored(static_cast<size_t>(std::max(pageSize, 512))), plain(stored.size());
  if (pageSize == 0 || RealRead(stored.data(), pageSize, 0) != SQLITE_OK) {
    AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    return nullptr;
  }
  const bool sound = codec->Decode(1, stored.data(), plain.data(), pageSize, AError);
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!sound) return nullptr;
  codec->SetPageSize(pageSize);
  return codec;
}

int TSQLiteMainFile::HeaderPageSize(TSQLiteCodec* ACodec) {
  uint8_t header[CClearEnd];
  const int rc = RealRead(header, sizeof header, 0);
  if (rc == SQLITE_IOERR_SHORT_READ && Available(sizeof header, 0) == 0) return 0;
  TSQLiteCodecError error;
  if (rc != SQLITE_OK) {
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    SetError(error);
    return -1;
  }
  if (std::memcmp(header, CHeaderText, sizeof CHeaderText) == 0) {
    error.Set(C_QXSQLiteCodecNotEncrypted, "DB is not encrypted");
    SetError(error);
    return -1;
  }
  const int pageSize = PageSizeOf(header);
  if (pageSize == 0) {
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    SetError(error);
    return -1;
  }
  // A file that was empty when this connection keyed it may have been created by another one.
  if (!ACodec->AdoptSalt(header)) {
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    SetError(error);
    return -1;
  }
  ACodec->SetPageSize(pageSize);
  return pageSize;
}

int TSQLiteMainFile::ReadPage(TSQLiteCodec* ACodec, uint32_t APage, int APageSize, uint8_t* APlain) {
  Grow(FStored, static_cast<size_t>(APageSize));
  const int rc = RealRead(FStored.data(), APageSize, sqlite3_int64(APage - 1) * APageSize);
  if (rc != SQLITE_OK) {
    // A page the database's size promises but the file lacks is damage, not a page of zeros.
    TSQLiteCodecError error;
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    return Failed(error, rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc);
  }
  TSQLiteCodecError error;
  if (!ACodec->Decode(APage, FStored.data(), APlain, APageSize, error)) return Failed(error, SQLITE_IOERR_READ);
  return SQLITE_OK;
}

int TSQLiteMainFile::Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) {
  TSQLiteCodec* codec = GetCodec();
  // Unkeyed files, and the clear part of the header (the change counter the engine checks at the
  // start of every transaction), pass unchanged.
  if (!codec || (AOffset >= 16 && AOffset + AAmt <= CClearEnd)) return RealRead(ABuf, AAmt, AOffset);
  int pageSize = codec->GetPageSize();
  if (pageSize == 0 || AOffset < pageSize) {
    pageSize = HeaderPageSize(codec);
    if (pageSize < 0) return SQLITE_IOERR_READ;
    // An empty file: the engine sees an empty database.
    if (pageSize == 0) return RealRead(ABuf, AAmt, AOffset);
  }
  auto* out = static_cast<uint8_t*>(ABuf);
  if (AOffset % pageSize == 0 && AAmt == pageSize) {
    const int rc = ReadPage(codec, static_cast<uint32_t>(AOffset / pageSize) + 1, pageSize, out);
    if (rc == SQLITE_OK) ClearError();
    return rc;
  }
  // Part of a page or several (the header, the engine's direct reads of overflow pages): each page
  // touched is deciphered whole.
  Grow(FPlain, static_cast<size_t>(pageSize));
  sqlite3_int64 pos = AOffset;
  const sqlite3_int64 end = AOffset + AAmt;
  while (pos < end) {
    const auto page = static_cast<uint32_t>(pos / pageSize) + 1;
    const sqlite3_int64 pageStart = sqlite3_int64(page - 1) * pageSize;
    const int rc = ReadPage(codec, page, pageSize, FPlain.data());
    if (rc != SQLITE_OK) return rc;
    const sqlite3_int64 stop = std::min(end, pageStart + pageSize);
    std::memcpy(out + (pos - AOffset), FPlain.data() + (pos - pageStart), static_cast<size_t>(stop - pos));
    pos = stop;
  }
  OPENSSL_cleanse(FPlain.data(), FPlain.size());
  ClearError();
  return SQLITE_OK;
}

int TSQLiteMainFile::Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
  TSQLiteCodec* codec = GetCodec();
  if (!codec) return RealWrite(ABuf, AAmt, AOffset);
  const auto* in = static_cast<const uint8_t*>(ABuf);
  const int pageSize = codec->GetPageSize();
  TSQLiteCodecError error;
  // The engine writes a database one whole page at a time. Anything else (a backup or VACUUM that
  // would change the page size of an enciphered file) cannot be stored in this format.
  const bool wholePage = AAmt >= 512 && AAmt <= 65536 && (AAmt & (AAmt - 1)) == 0 && AOffset % AAmt == 0;
  if (!wholePage || (pageSize != 0 && AOffset != 0 && AAmt != pageSize)) {
    error.Set(C_QXSQLiteCodecFailed, "Invalid block size");
    return Failed(error, SQLITE_IOERR_WRITE);
  }
  const auto page = static_cast<uint32_t>(AOffset / AAmt) + 1;
  if (page == 1) {
    // Never write a page 1 the codec would refuse to read: its header must give this page size and
    // leave the cipher its reserve.
    if (PageSizeOf(in) != AAmt) {
      error.Set(C_QXSQLiteCodecFailed, "Invalid block size");
      return Failed(error, SQLITE_IOERR_WRITE);
    }
    if (in[20] < codec->GetWriteKey().GetReserve()) {
      error.Set(C_QXSQLiteCodecFailed, "The page reserve is too small for the cipher");
      return Failed(error, SQLITE_IOERR_WRITE);
    }
    codec->SetPageSize(AAmt);
  }
  Grow(FStored, static_cast<size_t>(AAmt));
  if (!codec->Encode(false, page, in, FStored.data(), AAmt, error)) return Failed(error, SQLITE_IOERR_WRITE);
  const int rc = RealWrite(FStored.data(), AAmt, AOffset);
  if (rc == SQLITE_OK) ClearError();
  return rc;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Rollback journals

// A rollback journal of a main database. The engine writes each page image as three writes: the
// page number (4 bytes), the page (page size bytes), a checksum (4 bytes); it reads them back the
// same way. Journal headers start at multiples of the sector size and the records follow them, so
// a record's page always starts 4 bytes past a multiple of 8, and a header never does: an access
// of one page size there, after a non-zero page number, is a page image. Checksums are the
// engine's own over the plain page.
class TSQLiteJournalFile : public TSQLiteVfsFile {
 public:
  TSQLiteJournalFile(sqlite3_file* AReal, TSQLiteMainFile* AMain) : TSQLiteVfsFile(AReal), FMain(AMain) {}

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = FMain->GetCodec();
    if (!codec) return RealRead(ABuf, AAmt, AOffset);
    if (AAmt == 4) return Remember(RealRead(ABuf, AAmt, AOffset), ABuf, AOffset);
    uint32_t page = 0;
    int rc = PageAt(codec, AAmt, AOffset, page);
    if (rc != SQLITE_OK || page == 0) return rc != SQLITE_OK ? rc : RealRead(ABuf, AAmt, AOffset);
    Grow(FStored, static_cast<size_t>(AAmt));
    rc = RealRead(FStored.data(), AAmt, AOffset);
    if (rc != SQLITE_OK) return rc;
    TSQLiteCodecError error;
    if (!codec->Decode(page, FStored.data(), static_cast<uint8_t*>(ABuf), AAmt, error)) {
      // A record that does not decipher ends the journal, as a torn record would: the engine stops
      // the playback at a short read instead of restoring a page it cannot trust.
      FMain->SetError(error);
      std::memset(ABuf, 0, static_cast<size_t>(AAmt));
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
  }

  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = FMain->GetCodec();
    if (!codec) return RealWrite(ABuf, AAmt, AOffset);
    if (AAmt == 4) return Remember(RealWrite(ABuf, AAmt, AOffset), ABuf, AOffset);
    uint32_t page = 0;
    int rc = PageAt(codec, AAmt, AOffset, page);
    if (rc != SQLITE_OK || page == 0) return rc != SQLITE_OK ? rc : RealWrite(ABuf, AAmt, AOffset);
    Grow(FStored, static_cast<size_t>(AAmt));
    TSQLiteCodecError error;
    if (!codec->Encode(true, page, static_cast<const uint8_t*>(ABuf), FStored.data(), AAmt, error)) {
      FMain->SetError(error);
      return SQLITE_IOERR_WRITE;
    }
    return RealWrite(FStored.data(), AAmt, AOffset);
  }

 private:
  int Remember(int AResult, const void* ABuf, sqlite3_int64 AOffset) {
    FNumberOffset = AResult == SQLITE_OK ? AOffset : -1;
    FNumber = GetBE32(static_cast<const uint8_t*>(ABuf));
    return AResult;
  }

  // The page number of the image at AOffset; 0 when the access is no page image.
  int PageAt(TSQLiteCodec* ACodec, int AAmt, sqlite3_int64 AOffset, uint32_t& APage) {
    APage = 0;
    if (AAmt != ACodec->GetPageSize() || AOffset < 4 || AOffset % 8 != 4) return SQLITE_OK;
    if (FNumberOffset == AOffset - 4) {
      APage = FNumber;
      return SQLITE_OK;
    }
    uint8_t number[4];
    const int rc = RealRead(number, sizeof number, AOffset - 4);
    if (rc == SQLITE_OK) APage = GetBE32(number);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
  }

  TSQLiteMainFile* FMain;  // outlives the journal: the engine closes journals first
  sqlite3_int64 FNumberOffset = -1;
  uint32_t FNumber = 0;
  std::vector<uint8_t> FStored;
};

// ---------------------------------------------------------------------------------------------
// WAL files

// A WAL file: a 32-byte header (page size at 8), then frames of a 24-byte header (page number
// first) and one page. Headers stay in clear; pages are enciphered under their page number.
class TSQLiteWalFile : public TSQLiteVfsFile {
 public:
  static constexpr int CWalHeader = 32;
  static constexpr int CFrameHeader = 24;

  TSQLiteWalFile(sqlite3_file* AReal, TSQLiteMainFile* AMain) : TSQLiteVfsFile(AReal), FMain(AMain) {}

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = FMain->GetCodec();
    if (!codec) return RealRead(ABuf, AAmt, AOffset);
    auto* buf = static_cast<uint8_t*>(ABuf);
    const sqlite3_int64 end = AOffset + AAmt;
    // Pages read only in part (the engine does not) are deciphered whole into a buffer of their
    // own; pages read whole are deciphered in place.
    int rc = RealRead(ABuf, AAmt, AOffset);
    int valid = AAmt;
    if (rc == SQLITE_IOERR_SHORT_READ)
      valid = Available(AAmt, AOffset);
    else if (rc != SQLITE_OK)
      return rc;
    if (AOffset == 0 && valid >= CWalHeader) SetPageSize(buf);
    const int pageSize = PageSize(codec);
    if (pageSize == 0) return rc;
    const sqlite3_int64 frameSize = CFrameHeader + pageSize;
    for (sqlite3_int64 frame = FirstFrame(AOffset, frameSize); FrameStart(frame, frameSize) < end; ++frame) {
      const sqlite3_int64 start = FrameStart(frame, frameSize), data = start + CFrameHeader;
      const sqlite3_int64 from = std::max(AOffset, data), to = std::min(end, data + pageSize);
      if (from >= to) continue;
      if (to > AOffset + valid) break;  // beyond the end of the file: zeros, as the engine expects
      uint32_t page = 0;
      const bool headerRead = start >= AOffset;
      int prc = headerRead ? (page = GetBE32(buf + (start - AOffset)), SQLITE_OK) : PageOf(start, page);
      if (prc != SQLITE_OK) return prc;
      Grow(FStored, static_cast<size_t>(pageSize));
      Grow(FPlain, static_cast<size_t>(pageSize));
      if (from == data && to == data + pageSize)
        std::memcpy(FStored.data(), buf + (data - AOffset), static_cast<size_t>(pageSize));
      else if ((prc = RealRead(FStored.data(), pageSize, data)) != SQLITE_OK)
        return prc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : prc;
      TSQLiteCodecError error;
      if (page == 0 || !codec->Decode(page, FStored.data(), FPlain.data(), pageSize, error)) {
        if (headerRead) {
          // Recovery reads whole frames: a frame that does not decipher ends the log, as a torn
          // frame does. Its salt no longer matches the header's, so the engine drops it.
          buf[start - AOffset + 8] ^= 0xFF;
          continue;
        }
        if (page == 0) error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
        FMain->SetError(error);
        return SQLITE_IOERR_READ;
      }
      std::memcpy(buf + (from - AOffset), FPlain.data() + (from - data), static_cast<size_t>(to - from));
    }
    if (!FPlain.empty()) OPENSSL_cleanse(FPlain.data(), FPlain.size());
    return rc;
  }

  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = FMain->GetCodec();
    if (!codec) return RealWrite(ABuf, AAmt, AOffset);
    const auto* in = static_cast<const uint8_t*>(ABuf);
    if (AOffset == 0 && AAmt >= CWalHeader) SetPageSize(in);
    const int pageSize = PageSize(codec);
    const sqlite3_int64 frameSize = CFrameHeader + pageSize;
    const sqlite3_int64 end = AOffset + AAmt;
    if (AOffset >= CWalHeader && AAmt == CFrameHeader && (AOffset - CWalHeader) % frameSize == 0) {
      FHeaderOffset = AOffset;
      FHeaderPage = GetBE32(in);
    }
    // Every page the write touches must be whole, so that no plain byte of a page reaches the file.
    std::vector<uint8_t>* out = nullptr;
    for (sqlite3_int64 frame = FirstFrame(AOffset, frameSize); pageSize != 0 && FrameStart(frame, frameSize) < end;
         ++frame) {
      const sqlite3_int64 start = FrameStart(frame, frameSize), data = start + CFrameHeader;
      if (std::max(AOffset, data) >= std::min(end, data + pageSize)) continue;
      TSQLiteCodecError error;
      if (data < AOffset || data + pageSize > end) {
        error.Set(C_QXSQLiteCodecFailed, "Invalid block size");
        FMain->SetError(error);
        return SQLITE_IOERR_WRITE;
      }
      uint32_t page = 0;
      int rc = start >= AOffset ? (page = GetBE32(in + (start - AOffset)), SQLITE_OK) : PageOf(start, page);
      if (rc != SQLITE_OK) return rc;
      if (!out) {
        Grow(FWrite, static_cast<size_t>(AAmt));
        std::memcpy(FWrite.data(), in, static_cast<size_t>(AAmt));
        out = &FWrite;
      }
      if (!codec->Encode(true, page, in + (data - AOffset), out->data() + (data - AOffset), pageSize, error)) {
        FMain->SetError(error);
        return SQLITE_IOERR_WRITE;
      }
    }
    return RealWrite(out ? out->data() : ABuf, AAmt, AOffset);
  }

 private:
  static sqlite3_int64 FrameStart(sqlite3_int64 AFrame, sqlite3_int64 AFrameSize) {
    return CWalHeader + AFrame * AFrameSize;
  }
  static sqlite3_int64 FirstFrame(sqlite3_int64 AOffset, sqlite3_int64 AFrameSize) {
    return AOffset < CWalHeader ? 0 : (AOffset - CWalHeader) / AFrameSize;
  }
  void SetPageSize(const uint8_t* AHeader) {
    const uint32_t size = GetBE32(AHeader + 8);
    if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) FPageSize = static_cast<int>(size);
  }
  // The log's page size; before its header was seen (another connection wrote it and the
  // wal-index is current), the database's.
  int PageSize(TSQLiteCodec* ACodec) const { return FPageSize ? FPageSize : ACodec->GetPageSize(); }

  // The page number in the header of the frame at AStart.
  int PageOf(sqlite3_int64 AStart, uint32_t& APage) {
    if (FHeaderOffset == AStart) {
      APage = FHeaderPage;
      return SQLITE_OK;
    }
    uint8_t number[4];
    const int rc = RealRead(number, sizeof number, AStart);
    APage = rc == SQLITE_OK ? GetBE32(number) : 0;
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
  }

  TSQLiteMainFile* FMain;  // outlives the log: the engine closes the log first
  int FPageSize = 0;
  sqlite3_int64 FHeaderOffset = -1;  // the last frame header written
  uint32_t FHeaderPage = 0;
  std::vector<uint8_t> FStored, FPlain, FWrite;
};

// ---------------------------------------------------------------------------------------------
// Transient files

// A file that lives as long as its handle: AES-256 in counter mode under a random key and nonce
// of its own, the counter being the byte offset / 16, so that any range can be read or written.
// Rewriting a range reuses its keystream; the key dies with the file.
class TSQLiteTransientFile : public TSQLiteVfsFile {
 public:
  explicit TSQLiteTransientFile(sqlite3_file* AReal) : TSQLiteVfsFile(AReal) {
    uint8_t key[32];
    RandomBytes(key, sizeof key);
    RandomBytes(FNonce, sizeof FNonce);
    FCipher.EncryptInit(key, 256);
    OPENSSL_cleanse(key, sizeof key);
  }

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    const int rc = RealRead(ABuf, AAmt, AOffset);
    if (rc == SQLITE_OK)
      Apply(static_cast<uint8_t*>(ABuf), AAmt, AOffset);
    else if (rc == SQLITE_IOERR_SHORT_READ)
      Apply(static_cast<uint8_t*>(ABuf), Available(AAmt, AOffset), AOffset);  // the rest stays zero
    return rc;
  }

  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    Grow(FData, static_cast<size_t>(AAmt));
    std::memcpy(FData.data(), ABuf, static_cast<size_t>(AAmt));
    Apply(FData.data(), AAmt, AOffset);
    return RealWrite(FData.data(), AAmt, AOffset);
  }

 private:
  // data[i] ^= keystream byte (offset + i).
  void Apply(uint8_t* AData, int AAmt, sqlite3_int64 AOffset) {
    if (AAmt <= 0) return;
    const uint64_t first = static_cast<uint64_t>(AOffset) / 16;
    const size_t skip = static_cast<size_t>(AOffset % 16);
    const size_t blocks = (skip + static_cast<size_t>(AAmt) + 15) / 16;
    Grow(FStream, blocks * 16);
    for (size_t j = 0; j < blocks; ++j) {
      uint8_t* c = FStream.data() + j * 16;
      std::memcpy(c, FNonce, 8);
      const uint64_t n = first + j;
      PutBE32(c + 8, static_cast<uint32_t>(n >> 32));
      PutBE32(c + 12, static_cast<uint32_t>(n));
    }
    FCipher.EncryptBlocks(FStream.data(), FStream.data(), blocks);
    for (int i = 0; i < AAmt; ++i) AData[i] ^= FStream[skip + static_cast<size_t>(i)];
  }

  TQXBlockAESCryptor FCipher;
  uint8_t FNonce[8];
  std::vector<uint8_t> FStream, FData;
};

// ---------------------------------------------------------------------------------------------
// The engine's file object

// What the engine allocates per file (the VFS's szOsFile): our header, then the base VFS's file.
struct TSQLiteCodecFile {
  sqlite3_file Base;  // pMethods: one of our tables
  TSQLiteVfsFile* File;
  static constexpr size_t CRealOffset = (sizeof(sqlite3_file) + sizeof(void*) + alignof(std::max_align_t) - 1) /
                                        alignof(std::max_align_t) * alignof(std::max_align_t);
  sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + CRealOffset); }
};

TSQLiteVfsFile* FileOf(sqlite3_file* AFile) { return reinterpret_cast<TSQLiteCodecFile*>(AFile)->File; }
sqlite3_file* RealOf(sqlite3_file* AFile) { return FileOf(AFile)->GetReal(); }

// Engine callbacks never let an exception through: it becomes the call's I/O error.
template <class F>
int Guarded(int AError, F AAction) noexcept {
  try {
    return AAction();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    return AError;
  }
}

}  // namespace

// The file and VFS methods, as the engine calls them.
struct TSQLiteCodecVfsMethods {
  static int Close(sqlite3_file* AFile) {
    auto* file = reinterpret_cast<TSQLiteCodecFile*>(AFile);
    sqlite3_file* real = file->Real();
    const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    delete file->File;
    file->File = nullptr;
    file->Base.pMethods = nullptr;
    TSQLiteCodecVfs::Instance().FOpenFiles.fetch_sub(1);
    return rc;
  }
  static int Read(sqlite3_file* AFile, void* ABuf, int AAmt, sqlite3_int64 AOffset) {
    return Guarded(SQLITE_IOERR_READ, [&] { return FileOf(AFile)->Read(ABuf, AAmt, AOffset); });
  }
  static int Write(sqlite3_file* AFile, const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
    return Guarded(SQLITE_IOERR_WRITE, [&] { return FileOf(AFile)->Write(ABuf, AAmt, AOffset); });
  }
  static int Truncate(sqlite3_file* AFile, sqlite3_int64 ASize) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xTruncate(real, ASize);
  }
  static int Sync(sqlite3_file* AFile, int AFlags) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xSync(real, AFlags);
  }
  static int FileSize(sqlite3_file* AFile, sqlite3_int64* ASize) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xFileSize(real, ASize);
  }
  static int Lock(sqlite3_file* AFile, int ALock) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xLock(real, ALock);
  }
  static int Unlock(sqlite3_file* AFile, int ALock) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xUnlock(real, ALock);
  }
  static int CheckReservedLock(sqlite3_file* AFile, int* AResult) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xCheckReservedLock(real, AResult);
  }
  static int FileControl(sqlite3_file* AFile, int AOp, void* AArg) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xFileControl(real, AOp, AArg);
  }
  // A power of two from 512 to 65536: journal headers then always start at multiples of 8, which
  // tells them from the page images (see TSQLiteJournalFile).
  static int SectorSize(sqlite3_file* AFile) {
    sqlite3_file* real = RealOf(AFile);
    const int size = real->pMethods->xSectorSize ? real->pMethods->xSectorSize(real) : 0;
    int result = 512;
    while (result < size && result < 65536) result *= 2;
    return result;
  }
  static int DeviceCharacteristics(sqlite3_file* AFile) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xDeviceCharacteristics(real);
  }
  static int ShmMap(sqlite3_file* AFile, int APage, int APageSize, int AExtend, void volatile** AResult) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xShmMap(real, APage, APageSize, AExtend, AResult);
  }
  static int ShmLock(sqlite3_file* AFile, int AOffset, int AN, int AFlags) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xShmLock(real, AOffset, AN, AFlags);
  }
  static void ShmBarrier(sqlite3_file* AFile) {
    sqlite3_file* real = RealOf(AFile);
    real->pMethods->xShmBarrier(real);
  }
  static int ShmUnmap(sqlite3_file* AFile, int ADelete) {
    sqlite3_file* real = RealOf(AFile);
    return real->pMethods->xShmUnmap(real, ADelete);
  }

  // Version 2 at most: without xFetch the engine never maps a file into memory, which would hand
  // it the stored bytes.
  static constexpr sqlite3_io_methods CMethods1 = {
      .iVersion = 1, .xClose = Close, .xRead = Read, .xWrite = Write, .xTruncate = Truncate, .xSync = Sync,
      .xFileSize = FileSize, .xLock = Lock, .xUnlock = Unlock, .xCheckReservedLock = CheckReservedLock,
      .xFileControl = FileControl, .xSectorSize = SectorSize, .xDeviceCharacteristics = DeviceCharacteristics,
      .xShmMap = nullptr, .xShmLock = nullptr, .xShmBarrier = nullptr, .xShmUnmap = nullptr, .xFetch = nullptr,
      .xUnfetch = nullptr};
  static constexpr sqlite3_io_methods CMethods2 = {
      .iVersion = 2, .xClose = Close, .xRead = Read, .xWrite = Write, .xTruncate = Truncate, .xSync = Sync,
      .xFileSize = FileSize, .xLock = Lock, .xUnlock = Unlock, .xCheckReservedLock = CheckReservedLock,
      .xFileControl = FileControl, .xSectorSize = SectorSize, .xDeviceCharacteristics = DeviceCharacteristics,
      .xShmMap = ShmMap, .xShmLock = ShmLock, .xShmBarrier = ShmBarrier, .xShmUnmap = ShmUnmap,
      .xFetch = nullptr, .xUnfetch = nullptr};

  static bool IsOurs(const sqlite3_file* AFile) {
    return AFile->pMethods == &CMethods1 || AFile->pMethods == &CMethods2;
  }

  // The VFS calls other than xOpen go to the base.
  static sqlite3_vfs* Base(sqlite3_vfs* AVfs) { return static_cast<TSQLiteCodecVfs*>(AVfs->pAppData)->FBase; }
  static int Delete(sqlite3_vfs* AVfs, const char* AName, int ASync) {
    return Base(AVfs)->xDelete(Base(AVfs), AName, ASync);
  }
  static int Access(sqlite3_vfs* AVfs, const char* AName, int AFlags, int* AResult) {
    return Base(AVfs)->xAccess(Base(AVfs), AName, AFlags, AResult);
  }
  static int FullPathname(sqlite3_vfs* AVfs, const char* AName, int AOut, char* AResult) {
    return Base(AVfs)->xFullPathname(Base(AVfs), AName, AOut, AResult);
  }
  static void* DlOpen(sqlite3_vfs* AVfs, const char* AName) { return Base(AVfs)->xDlOpen(Base(AVfs), AName); }
  static void DlError(sqlite3_vfs* AVfs, int ALength, char* AText) { Base(AVfs)->xDlError(Base(AVfs), ALength, AText); }
  static void (*DlSym(sqlite3_vfs* AVfs, void* AHandle, const char* AName))(void) {
    return Base(AVfs)->xDlSym(Base(AVfs), AHandle, AName);
  }
  static void DlClose(sqlite3_vfs* AVfs, void* AHandle) { Base(AVfs)->xDlClose(Base(AVfs), AHandle); }
  static int Randomness(sqlite3_vfs* AVfs, int ALength, char* AOut) {
    return Base(AVfs)->xRandomness(Base(AVfs), ALength, AOut);
  }
  static int Sleep(sqlite3_vfs* AVfs, int AMicroseconds) { return Base(AVfs)->xSleep(Base(AVfs), AMicroseconds); }
  static int CurrentTime(sqlite3_vfs* AVfs, double* AResult) { return Base(AVfs)->xCurrentTime(Base(AVfs), AResult); }
  static int GetLastError(sqlite3_vfs* AVfs, int ALength, char* AText) {
    return Base(AVfs)->xGetLastError ? Base(AVfs)->xGetLastError(Base(AVfs), ALength, AText) : 0;
  }
  static int CurrentTimeInt64(sqlite3_vfs* AVfs, sqlite3_int64* AResult) {
    return Base(AVfs)->xCurrentTimeInt64(Base(AVfs), AResult);
  }
  static int SetSystemCall(sqlite3_vfs* AVfs, const char* AName, sqlite3_syscall_ptr ACall) {
    return Base(AVfs)->xSetSystemCall(Base(AVfs), AName, ACall);
  }
  static sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* AVfs, const char* AName) {
    return Base(AVfs)->xGetSystemCall(Base(AVfs), AName);
  }
  static const char* NextSystemCall(sqlite3_vfs* AVfs, const char* AName) {
    return Base(AVfs)->xNextSystemCall(Base(AVfs), AName);
  }
};

// ---------------------------------------------------------------------------------------------
// TSQLiteCodecVfs

TSQLiteCodecVfs& TSQLiteCodecVfs::Instance() {
  static TSQLiteCodecVfs instance;
  return instance;
}

int TSQLiteCodecVfs::XOpen(sqlite3_vfs* AVfs, sqlite3_filename AName, sqlite3_file* AFile, int AFlags, int* AOutFlags) {
  auto* self = static_cast<TSQLiteCodecVfs*>(AVfs->pAppData);
  auto* file = reinterpret_cast<TSQLiteCodecFile*>(AFile);
  file->Base.pMethods = nullptr;
  file->File = nullptr;
  sqlite3_file* real = file->Real();
  real->pMethods = nullptr;
  return Guarded(SQLITE_CANTOPEN, [&] {
    int rc = SQLITE_OK;
    std::unique_ptr<TSQLiteVfsFile> state = self->MakeFile(AName, AFlags, real, rc);
    if (rc != SQLITE_OK) return rc;
    rc = self->FBase->xOpen(self->FBase, AName, real, AFlags, AOutFlags);
    if (rc != SQLITE_OK) {
      if (real->pMethods) real->pMethods->xClose(real);
      return rc;
    }
    file->File = state.release();
    file->Base.pMethods =
        real->pMethods->iVersion >= 2 ? &TSQLiteCodecVfsMethods::CMethods2 : &TSQLiteCodecVfsMethods::CMethods1;
    self->FOpenFiles.fetch_add(1);
    return SQLITE_OK;
  });
}

std::unique_ptr<TSQLiteVfsFile> TSQLiteCodecVfs::MakeFile(sqlite3_filename AName, int AFlags, sqlite3_file* AReal,
                                                          int& AResult) {
  if (AFlags & SQLITE_OPEN_MAIN_DB) return std::make_unique<TSQLiteMainFile>(AReal);
  if (AFlags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL))
    return std::make_unique<TSQLiteTransientFile>(AReal);
  if ((AFlags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) && AName) {
    sqlite3_file* db = FDatabaseFileObject(AName);
    TSQLiteMainFile* main =
        db && TSQLiteCodecVfsMethods::IsOurs(db) ? dynamic_cast<TSQLiteMainFile*>(FileOf(db)) : nullptr;
    if (main) {
      // The journal or log of an enciphered database that no key was given for: its pages cannot
      // be checked, and a playback or checkpoint would lose them. Refused instead.
      if (!main->GetCodec() && main->LooksEnciphered()) {
        TSQLiteCodecError error;
        error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
        main->SetError(error);
        AResult = SQLITE_CANTOPEN;
        return nullptr;
      }
      if (AFlags & SQLITE_OPEN_WAL) return std::make_unique<TSQLiteWalFile>(AReal, main);
      return std::make_unique<TSQLiteJournalFile>(AReal, main);
    }
  }
  return std::make_unique<TSQLiteVfsFile>(AReal);
}

bool TSQLiteCodecVfs::Attach(TSQLiteLib& ALib) {
  std::lock_guard guard(FLock);
  if (!ALib.Fsqlite3_database_file_object || !ALib.Fsqlite3_file_control || !ALib.Fsqlite3_vfs_register) return false;
  if (FVfsRegister && FVfsRegister != ALib.Fsqlite3_vfs_register) return false;  // bound to another engine
  if (!FVfsRegister) {
    FFileControl = ALib.Fsqlite3_file_control;
    FDatabaseFileObject = ALib.Fsqlite3_database_file_object;
    FErrCode = ALib.Fsqlite3_errcode;
    FPrepare = ALib.Fsqlite3_prepare;
    FStep = ALib.Fsqlite3_step;
    FFinalize = ALib.Fsqlite3_finalize;
    FVfsFind = ALib.Fsqlite3_vfs_find;
    FVfsRegister = ALib.Fsqlite3_vfs_register;
    FVfsUnregister = ALib.Fsqlite3_vfs_unregister;
  }
  if (!FRegistered) {
    // Files still open keep the base they were opened over.
    if (!FBase || FOpenFiles.load() == 0) {
      sqlite3_vfs* base = FVfsFind(nullptr);
      if (!base || base == &FVfs) return false;
      FBase = base;
    }
    using M = TSQLiteCodecVfsMethods;
    FVfs = sqlite3_vfs{};
    FVfs.iVersion = std::min(FBase->iVersion, 3);
    FVfs.szOsFile = static_cast<int>(TSQLiteCodecFile::CRealOffset) + FBase->szOsFile;
    FVfs.mxPathname = FBase->mxPathname;
    FVfs.zName = CName;
    FVfs.pAppData = this;
    FVfs.xOpen = XOpen;
    FVfs.xDelete = M::Delete;
    FVfs.xAccess = M::Access;
    FVfs.xFullPathname = M::FullPathname;
    FVfs.xDlOpen = M::DlOpen;
    FVfs.xDlError = M::DlError;
    FVfs.xDlSym = M::DlSym;
    FVfs.xDlClose = M::DlClose;
    FVfs.xRandomness = M::Randomness;
    FVfs.xSleep = M::Sleep;
    FVfs.xCurrentTime = M::CurrentTime;
    FVfs.xGetLastError = M::GetLastError;
    if (FVfs.iVersion >= 2) FVfs.xCurrentTimeInt64 = M::CurrentTimeInt64;
    if (FVfs.iVersion >= 3) {
      FVfs.xSetSystemCall = M::SetSystemCall;
      FVfs.xGetSystemCall = M::GetSystemCall;
      FVfs.xNextSystemCall = M::NextSystemCall;
    }
    if (FVfsRegister(&FVfs, 0) != SQLITE_OK) return false;
    FRegistered = true;
  }
  ++FUsers;
  ALib.Fsqlite3_key = qx_sqlite3_key;
  ALib.Fqx_sqlite3GetEncryptionMode = qx_sqlite3GetEncryptionMode;
  ALib.Fqx_sqlite3GetEncryptionError = qx_sqlite3GetEncryptionError;
  ALib.Fqx_codec_vfs = CName;
  return true;
}

void TSQLiteCodecVfs::Detach(TSQLiteLib& ALib) {
  std::lock_guard guard(FLock);
  if (ALib.Fqx_codec_vfs != CName) return;
  ALib.Fsqlite3_key = nullptr;
  ALib.Fqx_sqlite3GetEncryptionMode = nullptr;
  ALib.Fqx_sqlite3GetEncryptionError = nullptr;
  ALib.Fqx_codec_vfs = nullptr;
  if (--FUsers == 0 && FRegistered) {
    // Connections still open keep working: their files hold their methods and the base.
    FVfsUnregister(&FVfs);
    FRegistered = false;
  }
}

TSQLiteVfsFile* TSQLiteCodecVfs::MainFile(sqlite3* ADB, bool& AForeign) {
  AForeign = false;
  sqlite3_file* file = nullptr;
  if (FFileControl(ADB, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
    return nullptr;
  if (!TSQLiteCodecVfsMethods::IsOurs(file)) {
    AForeign = true;
    return nullptr;
  }
  return FileOf(file);
}

}  // namespace Quonix
