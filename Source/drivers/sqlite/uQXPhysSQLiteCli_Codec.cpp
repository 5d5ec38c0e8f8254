// The codec's keys and the page transform of the stored format.
#include <openssl/crypto.h>

#include <cstring>
#include <exception>

#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXPhysSQLiteCli.h"

namespace Quonix {

namespace SQLiteCodecFormat {

// Converts database pages between the plain form the engine sees and the enciphered form on disk,
// and holds the keys for it. A key object keeps its password, because a new salt means
// initialising the cipher from it again. The codec carries two such keys and one salt: Encode
// picks either key, Decode uses the read key, and both run Transform under FLock. Page 1 is
// special: under a key its first 16 stored bytes are the salt and the header fields after them
// stay clear, so both methods fill that part themselves.
const uint8_t CHeaderText[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};

int PageSizeOf(const uint8_t* AHeader) {
  const int v = AHeader[16] << 8 | AHeader[17];
  // 65536 does not fit the two-byte field, so the format stores it as 1.
  if (v == 1) return 65536;
  // Zero means no valid size. Bytes 0x10 0x00 give 4096; 0x0C 0x00 give 3072, which fails the
  // power-of-two test because 3072 & 3071 is 2048.
  return v >= 512 && v <= 32768 && (v & (v - 1)) == 0 ? v : 0;
}

}  // namespace SQLiteCodecFormat

using namespace SQLiteCodecFormat;

namespace {

int GetBE16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// Offset of the reserve byte in the database header.
constexpr int CReserveByte = 20;

// Whether a deciphered page 1 is one the engine wrote: the version number of the last writing
// engine at 96 and a table b-tree header at 100 whose fields fit the page. The unauthenticated
// modes decipher anything under any key; this is what tells a wrong key from the right one.
bool IsSoundFirstPage(const uint8_t* APage, int APageSize) {
  const uint32_t version = GetBE32(APage + 96);
  if (version < 3000000 || version > 3999999) return false;
  const uint8_t type = APage[100];
  if (type != 0x0D && type != 0x05) return false;
  const int usable = APageSize - APage[CReserveByte];
  // An interior page (type 5) has four more header bytes than a leaf, for its right-most child
  // pointer.
  const int headerEnd = 100 + (type == 0x05 ? 12 : 8);
  const int firstFree = GetBE16(APage + 101);
  // Zero means the page has no free block; any other offset must lie between the header and the
  // reserved tail.
  if (firstFree != 0 && (firstFree < headerEnd || firstFree >= usable)) return false;
  const int cells = GetBE16(APage + 103);
  const int rawContent = GetBE16(APage + 105);
  const int content = rawContent == 0 ? 65536 : rawContent;
  // Each cell has a two-byte pointer after the header, so a leaf with 3 cells needs its content to
  // start at 100 + 8 + 6 = 114 or later.
  if (content > usable || content < headerEnd + 2 * cells) return false;
  return APage[107] <= 60;
}

}  // namespace

void TSQLiteCodecError::Set(int ACode, const std::string& AText) {
  Code = ACode;
  Text = "Cipher: " + AText;
}

// Rethrows the exception being handled to sort it by type, so call it only from inside a catch
// block; with no active exception the throw ends the process.
void TSQLiteCodecError::SetFromException() {
  try {
    throw;
  } catch (const Exception& e) {
    Set(C_QXSQLiteCodecFailed, Utf8Encode(e.GetMessage()));
  } catch (const std::exception& e) {
    Set(C_QXSQLiteCodecFailed, e.what());
  } catch (...) {
    Set(C_QXSQLiteCodecFailed, "Unknown failure");
  }
}

// ---------------------------------------------------------------------------------------------
// TSQLiteCodecKey

void TSQLiteCodecKey::Assign(const void* APassword, int ALength, const uint8_t* ASalt) {
  // An empty password leaves the object cleared, with no cipher.
  Clear();
  if (ALength <= 0) return;
  FPassword.assign(static_cast<const uint8_t*>(APassword), static_cast<const uint8_t*>(APassword) + ALength);
  TQXCipherClass cipherClass = nullptr;
  int32_t nameLength = 0;
  if (!QXCipherParsePassword(static_cast<const char*>(APassword), ALength, cipherClass, FKeySize, nameLength)) {
    // A password that names no cipher selects AES with a 32-byte key.
    cipherClass = TQXCipherAES::StaticClass();
    FKeySize = 32;
  }
  FReserve = cipherClass->ReserveLength();
  FModeName = Utf8Encode(QXCipherGetName(cipherClass, FKeySize));
  FCipher = cipherClass->Create();
  // Comes last because it needs the cipher, the password and the key size set above.
  SetSalt(ASalt);
}

void TSQLiteCodecKey::SetSalt(const uint8_t* ASalt) {
  if (!FCipher) return;
  // FKeySize counts bytes and the cipher takes bits: 32 becomes 256.
  FCipher->Initialize(FPassword.data(), static_cast<int32_t>(FPassword.size()), ASalt, 16, FKeySize * 8);
}

void TSQLiteCodecKey::Clear() {
  // Wipe before clear(), which would only drop the size and leave the password bytes in memory.
  if (!FPassword.empty()) OPENSSL_cleanse(FPassword.data(), FPassword.size());
  FPassword.clear();
  FCipher.reset();  // the cipher wipes its key schedules as it is freed
  FKeySize = 0;
  FReserve = 0;
  FModeName.clear();
}

bool TSQLiteCodecKey::Matches(const void* APassword, int ALength) const {
  // The length test comes first so that the comparison stays within both buffers; its time does
  // not depend on where the bytes differ.
  return ALength == static_cast<int>(FPassword.size()) &&
         (ALength == 0 || CRYPTO_memcmp(FPassword.data(), APassword, static_cast<size_t>(ALength)) == 0);
}

// ---------------------------------------------------------------------------------------------
// TSQLiteCodec

TSQLiteCodec::TSQLiteCodec(const void* APassword, int ALength, const uint8_t* ASalt, bool ASaltFromFile)
    : FSaltFromFile(ASaltFromFile) {
  std::memcpy(FSalt, ASalt, sizeof FSalt);
  FReadKey.Assign(APassword, ALength, FSalt);
  FWriteKey.Assign(APassword, ALength, FSalt);
}

// The first salt read from a file replaces the provisional one and rekeys both ciphers; after that
// the salt is fixed, and the result only tells whether the given one is the same.
bool TSQLiteCodec::AdoptSalt(const uint8_t* ASalt) {
  std::lock_guard guard(FLock);
  if (FSaltFromFile) return std::memcmp(FSalt, ASalt, sizeof FSalt) == 0;
  std::memcpy(FSalt, ASalt, sizeof FSalt);
  FSaltFromFile = true;
  FReadKey.SetSalt(FSalt);
  FWriteKey.SetSalt(FSalt);
  return true;
}

bool TSQLiteCodec::Transform(TSQLiteCodecKey& AKey, uint32_t APage, const uint8_t* AIn, uint8_t* AOut, int APageSize,
                             bool AEncrypt, TSQLiteCodecError& AError) {
  // The clear start of page 1 is left untouched in AOut, so the caller must fill it.
  const int start = APage == 1 ? CClearEnd : 0;
  if (!AKey.HasKey()) {
    std::memcpy(AOut + start, AIn + start, static_cast<size_t>(APageSize - start));
    return true;
  }
  if ((APageSize - start) % 16 != 0) {
    AError.Set(C_QXSQLiteCodecFailed, "Invalid block size");
    return false;
  }
  // The length is passed in 16-byte blocks, so a 4096-byte page other than page 1 is 256 of them.
  // The page number goes in too, so a page must be deciphered under the number it was enciphered
  // with.
  const int32_t result = AKey.Process(AIn + start, AOut + start, (APageSize - start) / 16, APage, AEncrypt);
  switch (result) {
    case 1:
      AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
      return false;
    case 2:
      AError.Set(C_QXSQLiteCodecFailed, "Failed to initialize algorythm");
      return false;
    default:
      return true;
  }
}

bool TSQLiteCodec::Encode(bool AReadKey, uint32_t APage, const uint8_t* APlain, uint8_t* AStored, int APageSize,
                          TSQLiteCodecError& AError) {
  std::lock_guard guard(FLock);
  // The main file writes with the write key, while journal and WAL images ask for the read key.
  TSQLiteCodecKey& key = AReadKey ? FReadKey : FWriteKey;
  if (!Transform(key, APage, APlain, AStored, APageSize, true, AError)) return false;
  if (APage == 1) {
    // The salt takes the place of the fixed header text, which Decode can put back without storing
    // it.
    std::memcpy(AStored, key.HasKey() ? FSalt : APlain, 16);
    std::memcpy(AStored + 16, APlain + 16, CClearEnd - 16);
  }
  return true;
}

bool TSQLiteCodec::Decode(uint32_t APage, const uint8_t* AStored, uint8_t* APlain, int APageSize,
                          TSQLiteCodecError& AError) {
  std::lock_guard guard(FLock);
  if (APage == 1 && FReadKey.HasKey()) {
    // Plain header text where the salt belongs gets its own error code, so the caller can tell an
    // unencrypted file from a wrong password.
    if (std::memcmp(AStored, CHeaderText, 16) == 0) {
      AError.Set(C_QXSQLiteCodecNotEncrypted, "DB is not encrypted");
      return false;
    }
    // The clear header is outside the authentication: check what the transform relies on.
    if (PageSizeOf(AStored) != APageSize || AStored[CReserveByte] < FReadKey.GetReserve()) {
      AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
      return false;
    }
  }
  if (!Transform(FReadKey, APage, AStored, APlain, APageSize, false, AError)) return false;
  if (APage == 1) {
    std::memcpy(APlain, FReadKey.HasKey() ? CHeaderText : AStored, 16);
    // Must precede the soundness check, which reads the reserve byte from the plain page.
    std::memcpy(APlain + 16, AStored + 16, CClearEnd - 16);
    if (FReadKey.HasKey() && !IsSoundFirstPage(APlain, APageSize)) {
      AError.Set(C_QXSQLiteCodecInvalid, "Invalid password is specified or DB is corrupted");
      return false;
    }
  }
  return true;
}

}  // namespace Quonix
