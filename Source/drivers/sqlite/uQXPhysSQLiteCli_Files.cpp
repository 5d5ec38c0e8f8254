// The codec VFS's files: what each kind of file does with the bytes it reads and writes.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "RtlExcept.h"
#include "RtlOS.h"
#include "uQXPhysSQLiteCli.h"

namespace Quonix {

using namespace SQLiteCodecFormat;

namespace {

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

TSQLiteMainFile::~TSQLiteMainFile() {
  TSQLiteCodecVfs& vfs = TSQLiteCodecVfs::Instance();
  {
    std::lock_guard guard(vfs.FAttachedLock);
    std::erase_if(vfs.FAttached, [this](const auto& AEntry) { return AEntry.second == this; });
  }
  if (TSQLiteCodec* codec = FCodec.load()) {
    {
      std::lock_guard guard(vfs.FAdmittedLock);
      std::erase_if(vfs.FAdmitted, [this](const auto& AEntry) { return AEntry.second == this; });
    }
    vfs.FKeyedFiles.fetch_sub(1);
    delete codec;
  }
}

void TSQLiteMainFile::SetCodec(std::unique_ptr<TSQLiteCodec> ACodec) {
  QX_ASSERT(GetCodec() == nullptr);
  TSQLiteCodecVfs::Instance().FKeyedFiles.fetch_add(1);
  FCodec.store(ACodec.release(), std::memory_order_release);
}

int TSQLiteMainFile::SetError(const TSQLiteCodecError& AError, int AResult) {
  std::lock_guard guard(FErrorLock);
  FError = AError;
  FErrorResult = AResult;
  return AResult;
}

bool TSQLiteMainFile::TakeError(int AEngineResult, TSQLiteCodecError& AError) {
  std::lock_guard guard(FErrorLock);
  if (FError.Code == 0 || (FErrorResult & 0xFF) != (AEngineResult & 0xFF)) return false;
  AError = std::move(FError);
  FError = TSQLiteCodecError();
  return true;
}

bool TSQLiteMainFile::JournalFirstPage(std::vector<uint8_t>& APage) {
  // The journal's header: a magic number, the record count (0: none synced yet, so nothing is
  // played back; all ones: as many as the file holds), the sector size at 20, the page size at 24;
  // the first record starts one sector in: a page number, then the page.
  static const uint8_t CMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  if (FName.empty()) return false;
  std::ifstream journal(FName + "-journal", std::ios::binary);
  uint8_t header[28];
  if (!journal.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const uint32_t records = GetBE32(header + 8), sector = GetBE32(header + 20), pageSize = GetBE32(header + 24);
  if (std::memcmp(header, CMagic, sizeof CMagic) != 0 || records == 0 || sector < 32 || sector > 65536 ||
      pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    return false;
  uint8_t number[4];
  journal.seekg(sector);
  if (!journal.read(reinterpret_cast<char*>(number), sizeof number) || GetBE32(number) != 1) return false;
  APage.resize(pageSize);
  return static_cast<bool>(journal.read(reinterpret_cast<char*>(APage.data()), pageSize));
}

std::vector<uint8_t> TSQLiteMainFile::EffectiveFirstPage() {
  std::vector<uint8_t> page;
  if (JournalFirstPage(page)) return page;
  page.assign(CClearEnd, 0);
  if (RealRead(page.data(), CClearEnd, 0) != SQLITE_OK) return {};
  const int pageSize = PageSizeOf(page.data());
  page.resize(static_cast<size_t>(std::max(pageSize, CClearEnd)));
  if (pageSize != 0 && RealRead(page.data(), pageSize, 0) != SQLITE_OK) page.resize(CClearEnd);
  return page;
}

bool TSQLiteMainFile::LooksEnciphered() {
  const std::vector<uint8_t> page = EffectiveFirstPage();
  return page.size() >= 16 && std::memcmp(page.data(), CHeaderText, 16) != 0;
}

int TSQLiteMainFile::StoredReserve() {
  uint8_t reserve = 0;
  return RealRead(&reserve, 1, 20) == SQLITE_OK ? reserve : -1;
}

std::unique_ptr<TSQLiteCodec> TSQLiteMainFile::Verify(const void* APassword, int ALength, TSQLiteCodecError& AError) {
  const sqlite3_int64 size = RealSize();
  if (size == 0) {
    uint8_t salt[16];
    do RandomBytes(salt, sizeof salt);
    while (std::memcmp(salt, CHeaderText, sizeof salt) == 0);
    return std::make_unique<TSQLiteCodec>(APassword, ALength, salt, false);
  }
  // With a hot journal, the key must open the file the playback leaves, which is what its page 1
  // image says (after a rekey cut short, page 1 on disk may be under the key that never committed).
  std::vector<uint8_t> stored = size < 0 ? std::vector<uint8_t>() : EffectiveFirstPage();
  const int pageSize = stored.size() >= CClearEnd ? PageSizeOf(stored.data()) : 0;
  if (stored.size() >= 16 && std::memcmp(stored.data(), CHeaderText, sizeof CHeaderText) == 0) {
    AError.Set(C_QXSQLiteCodecNotEncrypted, "DB is not encrypted");
    return nullptr;
  }
  if (pageSize == 0 || stored.size() < static_cast<size_t>(pageSize)) {
    AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    return nullptr;
  }
  auto codec = std::make_unique<TSQLiteCodec>(APassword, ALength, stored.data(), true);
  std::vector<uint8_t> plain(stored.size());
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
  const bool keyed = ACodec->FirstPageKeyed();
  if (rc == SQLITE_OK && keyed && std::memcmp(header, CHeaderText, sizeof CHeaderText) == 0)
    error.Set(C_QXSQLiteCodecNotEncrypted, "DB is not encrypted");
  // A file that was empty when this connection keyed it may have been created by another one.
  else if (rc != SQLITE_OK || PageSizeOf(header) == 0 || (keyed && !ACodec->AdoptSalt(header)))
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
  if (error.Code != 0) {
    SetError(error, SQLITE_IOERR_READ);
    return -1;
  }
  ACodec->SetPageSize(PageSizeOf(header));
  return PageSizeOf(header);
}

int TSQLiteMainFile::ReadPage(TSQLiteCodec* ACodec, uint32_t APage, int APageSize, uint8_t* APlain) {
  Grow(FStored, static_cast<size_t>(APageSize));
  const int rc = RealRead(FStored.data(), APageSize, sqlite3_int64(APage - 1) * APageSize);
  if (rc != SQLITE_OK) {
    // A page the database's size promises but the file lacks is damage, not a page of zeros.
    TSQLiteCodecError error;
    error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
    return SetError(error, rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc);
  }
  TSQLiteCodecError error;
  if (!ACodec->Decode(APage, FStored.data(), APlain, APageSize, error)) return SetError(error, SQLITE_IOERR_READ);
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
    return ReadPage(codec, static_cast<uint32_t>(AOffset / pageSize) + 1, pageSize, out);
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
  return SQLITE_OK;
}

int TSQLiteMainFile::Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) {
  TSQLiteCodec* codec = GetCodec();
  if (!codec) return RealWrite(ABuf, AAmt, AOffset);
  const auto* in = static_cast<const uint8_t*>(ABuf);
  const int pageSize = codec->GetPageSize();
  TSQLiteCodecError error;
  // The engine writes a database one whole page at a time; nothing else fits the stored format.
  const bool wholePage = AAmt >= 512 && AAmt <= 65536 && (AAmt & (AAmt - 1)) == 0 && AOffset % AAmt == 0;
  if (!wholePage) {
    error.Set(C_QXSQLiteCodecFailed, "Invalid block size");
    return SetError(error, SQLITE_IOERR_WRITE);
  }
  const auto page = static_cast<uint32_t>(AOffset / AAmt) + 1;
  // Never write what the codec would refuse to read: pages of another size than page 1's header
  // gives (a VACUUM or backup that changes the page size); nor a page 1 that leaves the cipher
  // less than its reserve (Encode).
  if (page == 1 ? PageSizeOf(in) != AAmt : pageSize != 0 && AAmt != pageSize) {
    error.Set(C_QXSQLiteCodecFailed, "The page size of an enciphered database cannot change");
    return SetError(error, SQLITE_IOERR_WRITE);
  }
  if (page == 1) codec->SetPageSize(AAmt);
  Grow(FStored, static_cast<size_t>(AAmt));
  bool underNewKey = false;
  if (!codec->Encode(false, page, in, FStored.data(), AAmt, error, &underNewKey))
    return SetError(error, SQLITE_IOERR_WRITE);
  const int rc = RealWrite(FStored.data(), AAmt, AOffset);
  if (rc == SQLITE_OK) codec->Stored(page, underNewKey);
  return rc;
}

int TSQLiteMainFile::Truncate(sqlite3_int64 ASize) {
  const int rc = TSQLiteVfsFile::Truncate(ASize);
  TSQLiteCodec* codec = GetCodec();
  if (rc == SQLITE_OK && codec && codec->GetPageSize() > 0)
    codec->Truncated(static_cast<uint32_t>(ASize / codec->GetPageSize()));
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
  using TSQLiteVfsFile::TSQLiteVfsFile;

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = GetDatabase()->GetCodec();
    if (!codec) return RealRead(ABuf, AAmt, AOffset);
    if (AAmt == 4) return Remember(RealRead(ABuf, AAmt, AOffset), ABuf, AOffset);
    uint32_t page = 0;
    int rc = PageAt(codec, AAmt, AOffset, page);
    if (rc != SQLITE_OK || page == 0) return rc != SQLITE_OK ? rc : RealRead(ABuf, AAmt, AOffset);
    Grow(FStored, static_cast<size_t>(AAmt));
    rc = RealRead(FStored.data(), AAmt, AOffset);
    TSQLiteCodecError error;
    if (rc == SQLITE_OK && codec->Decode(page, FStored.data(), static_cast<uint8_t*>(ABuf), AAmt, error, true)) {
      codec->NoteRestored(page);
      return SQLITE_OK;
    }
    std::memset(ABuf, 0, static_cast<size_t>(AAmt));
    if (rc != SQLITE_OK) return rc;
    // A record that does not decipher ends the journal, as a torn record would: the engine stops
    // the playback at a short read instead of restoring a page it cannot trust.
    return GetDatabase()->SetError(error, SQLITE_IOERR_SHORT_READ);
  }

  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = GetDatabase()->GetCodec();
    if (!codec) return RealWrite(ABuf, AAmt, AOffset);
    if (AAmt == 4) return Remember(RealWrite(ABuf, AAmt, AOffset), ABuf, AOffset);
    uint32_t page = 0;
    int rc = PageAt(codec, AAmt, AOffset, page);
    if (rc != SQLITE_OK || page == 0) return rc != SQLITE_OK ? rc : RealWrite(ABuf, AAmt, AOffset);
    Grow(FStored, static_cast<size_t>(AAmt));
    TSQLiteCodecError error;
    if (!codec->Encode(true, page, static_cast<const uint8_t*>(ABuf), FStored.data(), AAmt, error)) {
      return GetDatabase()->SetError(error, SQLITE_IOERR_WRITE);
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

  using TSQLiteVfsFile::TSQLiteVfsFile;

  int Read(void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = GetDatabase()->GetCodec();
    if (!codec) return RealRead(ABuf, AAmt, AOffset);
    auto* buf = static_cast<uint8_t*>(ABuf);
    const sqlite3_int64 end = AOffset + AAmt;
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
      // A page read whole is deciphered into place; one read in part into a buffer of its own.
      const bool whole = from == data && to == data + pageSize;
      Grow(FStored, static_cast<size_t>(pageSize));
      Grow(FPlain, static_cast<size_t>(pageSize));
      uint8_t* plain = whole ? buf + (data - AOffset) : FPlain.data();
      if (whole)
        std::memcpy(FStored.data(), plain, static_cast<size_t>(pageSize));
      else if ((prc = RealRead(FStored.data(), pageSize, data)) != SQLITE_OK)
        return prc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : prc;
      TSQLiteCodecError error;
      if (page == 0 || !codec->Decode(page, FStored.data(), plain, pageSize, error, true)) {
        if (headerRead) {
          // Recovery reads whole frames: a frame that does not decipher ends the log, as a torn
          // frame does. Its salt no longer matches the header's, so the engine drops it.
          buf[start - AOffset + 8] ^= 0xFF;
          continue;
        }
        if (page == 0) error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
        return GetDatabase()->SetError(error, SQLITE_IOERR_READ);
      }
      if (!whole) std::memcpy(buf + (from - AOffset), plain + (from - data), static_cast<size_t>(to - from));
    }
    if (!FPlain.empty()) OPENSSL_cleanse(FPlain.data(), FPlain.size());
    return rc;
  }

  int Write(const void* ABuf, int AAmt, sqlite3_int64 AOffset) override {
    TSQLiteCodec* codec = GetDatabase()->GetCodec();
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
        return GetDatabase()->SetError(error, SQLITE_IOERR_WRITE);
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
        return GetDatabase()->SetError(error, SQLITE_IOERR_WRITE);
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
  explicit TSQLiteTransientFile(sqlite3_file* AReal) : TSQLiteVfsFile(AReal, nullptr) {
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

}  // namespace

std::unique_ptr<TSQLiteVfsFile> TSQLiteVfsFile::Make(int AFlags, const char* AName, sqlite3_file* AReal,
                                                     TSQLiteMainFile* ADatabase, int& AResult) {
  if (AFlags & SQLITE_OPEN_MAIN_DB) return std::make_unique<TSQLiteMainFile>(AReal, AName);
  if (AFlags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL))
    return std::make_unique<TSQLiteTransientFile>(AReal);
  if (ADatabase && (AFlags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL))) {
    // The journal or log of an enciphered database that no key was given for: its pages cannot be
    // checked, and a playback or checkpoint would lose them. Refused instead.
    if (!ADatabase->GetCodec() && ADatabase->LooksEnciphered()) {
      TSQLiteCodecError error;
      error.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
      AResult = ADatabase->SetError(error, SQLITE_CANTOPEN);
      return nullptr;
    }
    if (AFlags & SQLITE_OPEN_WAL) return std::make_unique<TSQLiteWalFile>(AReal, ADatabase);
    return std::make_unique<TSQLiteJournalFile>(AReal, ADatabase);
  }
  return std::make_unique<TSQLiteVfsFile>(AReal, nullptr);
}

}  // namespace Quonix
