#include "uQXStanCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "RtlExcept.h"
#include "RtlOS.h"
#include "RtlStream.h"
#include "RtlString.h"

namespace Quonix {

namespace {

constexpr int32_t CProcessDone = 0;
constexpr int32_t CProcessBadMac = 1;
constexpr int32_t CProcessNoKeys = 2;
constexpr int32_t CProcessUnverified = 3;

constexpr size_t CBlock = sizeof(TAESBlock);

// libcrypto reports failure only for a broken library or an exhausted heap.
void CheckCrypto(int ok) {
  if (ok != 1) throw EOutOfMemory(u"libcrypto operation failed");
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

bool Overlap(const void* a, const void* b, size_t n) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + n && pb < pa + n;
}

bool IsAESKeySize(int32_t bits) { return bits == 128 || bits == 192 || bits == 256; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXMD5Hash

namespace {

class TMD5Context {
 public:
  TMD5Context() : FContext(EVP_MD_CTX_new()) {
    if (!FContext) throw EOutOfMemory(u"libcrypto operation failed");
    CheckCrypto(EVP_DigestInit_ex(FContext, EVP_md5(), nullptr));
  }
  ~TMD5Context() { EVP_MD_CTX_free(FContext); }
  TMD5Context(const TMD5Context&) = delete;
  TMD5Context& operator=(const TMD5Context&) = delete;

  void Update(const void* data, size_t len) { CheckCrypto(EVP_DigestUpdate(FContext, data, len)); }
  TQXDigest128 Final() {
    unsigned char md[16];
    unsigned int len = 0;
    CheckCrypto(EVP_DigestFinal_ex(FContext, md, &len));
    auto word = [&](int i) {
      return uint32_t(md[4 * i]) | uint32_t(md[4 * i + 1]) << 8 | uint32_t(md[4 * i + 2]) << 16 |
             uint32_t(md[4 * i + 3]) << 24;
    };
    return TQXDigest128{word(0), word(1), word(2), word(3)};
  }

 private:
  EVP_MD_CTX* FContext;
};

}  // namespace

TQXDigest128 TQXMD5Hash::Hash(TStream* stream, int64_t count) {
  QX_ASSERT(stream != nullptr && count >= 0);
  TMD5Context md5;
  if (count == 0) {
    stream->SetPosition(0);
    count = INT64_MAX;
  }
  TBytes buf(64 * 1024);
  while (count > 0) {
    int32_t got = stream->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(count, buf.size())));
    if (got <= 0) break;
    md5.Update(buf.data(), static_cast<size_t>(got));
    count -= got;
  }
  return md5.Final();
}

TQXDigest128 TQXMD5Hash::Hash(const RawByteString& data) {
  TMD5Context md5;
  md5.Update(data.data(), data.size());
  return md5.Final();
}

String TQXMD5Hash::Digest2String(const TQXDigest128& digest, bool lowerCase) {
  const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  String s;
  s.reserve(32);
  for (uint32_t w : {digest.A, digest.B, digest.C, digest.D})
    for (int i = 0; i < 4; ++i, w >>= 8) {
      s += static_cast<char16_t>(digits[(w >> 4) & 0xF]);
      s += static_cast<char16_t>(digits[w & 0xF]);
    }
  return s;
}

// ---------------------------------------------------------------------------------------------
// TQXBlockAESCryptor

TQXBlockAESCryptor::~TQXBlockAESCryptor() {
  EVP_CIPHER_CTX_free(FContext);
  EVP_CIPHER_CTX_free(FChainContext);
  EVP_CIPHER_CTX_free(FCounterContext);
}

namespace {

// `count` blocks through a context, in pieces that libcrypto's int lengths can take.
void CipherUpdate(evp_cipher_ctx_st* ctx, const void* in, void* out, size_t count) {
  auto* src = static_cast<const unsigned char*>(in);
  auto* dst = static_cast<unsigned char*>(out);
  constexpr size_t chunkBlocks = (INT_MAX / 2) / CBlock;
  while (count > 0) {
    const size_t blocks = std::min(count, chunkBlocks);
    int outLen = 0;
    CheckCrypto(EVP_CipherUpdate(ctx, dst, &outLen, src, static_cast<int>(blocks * CBlock)));
    src += blocks * CBlock;
    dst += blocks * CBlock;
    count -= blocks;
  }
}

void InitContext(evp_cipher_ctx_st*& ctx, const EVP_CIPHER* cipher, const void* key, bool encrypt) {
  if (!ctx) {
    ctx = EVP_CIPHER_CTX_new();
    if (!ctx) throw EOutOfMemory(u"libcrypto operation failed");
  }
  CheckCrypto(EVP_CipherInit_ex(ctx, cipher, nullptr, static_cast<const unsigned char*>(key), nullptr, encrypt ? 1 : 0));
  CheckCrypto(EVP_CIPHER_CTX_set_padding(ctx, 0));
}

}  // namespace

bool TQXBlockAESCryptor::Initialize(const void* key, int32_t keySizeBits, bool encrypt) {
  FInitialized = false;
  FRounds = 0;
  if (!IsAESKeySize(keySizeBits)) return false;
  const bool k128 = keySizeBits == 128, k192 = keySizeBits == 192;
  InitContext(FContext, k128 ? EVP_aes_128_ecb() : k192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb(), key, encrypt);
  if (encrypt) {
    InitContext(FChainContext, k128 ? EVP_aes_128_cbc() : k192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc(), key, true);
    InitContext(FCounterContext, k128 ? EVP_aes_128_ctr() : k192 ? EVP_aes_192_ctr() : EVP_aes_256_ctr(), key, true);
  }
  FRounds = static_cast<uint16_t>(keySizeBits / 32 + 6);
  FEncrypt = encrypt;
  FInitialized = true;
  return true;
}

void TQXBlockAESCryptor::Transform(const void* in, void* out, size_t count, bool encrypt) {
  QX_ASSERT(FInitialized && FEncrypt == encrypt);
  QX_ASSERT(in == out || !Overlap(in, out, count * CBlock));
  CipherUpdate(FContext, in, out, count);
}

void TQXBlockAESCryptor::Encrypt(const TAESBlock& in, TAESBlock& out) { Transform(in.data(), out.data(), 1, true); }
void TQXBlockAESCryptor::Decrypt(const TAESBlock& in, TAESBlock& out) { Transform(in.data(), out.data(), 1, false); }

void TQXBlockAESCryptor::EncryptBlocks(const void* in, void* out, size_t count) { Transform(in, out, count, true); }
void TQXBlockAESCryptor::DecryptBlocks(const void* in, void* out, size_t count) { Transform(in, out, count, false); }

void TQXBlockAESCryptor::ChainBlocks(TAESBlock& x, const void* in, void* out, size_t count) {
  QX_ASSERT(FInitialized && FEncrypt && !Overlap(in, out, count * CBlock));
  if (count == 0) return;
  CheckCrypto(EVP_CipherInit_ex(FChainContext, nullptr, nullptr, nullptr, x.data(), 1));
  CipherUpdate(FChainContext, in, out, count);
  std::memcpy(x.data(), static_cast<unsigned char*>(out) + (count - 1) * CBlock, CBlock);
}

// CBC encryption with x as the IV leaves the chaining value in its last output block.
void TQXBlockAESCryptor::Chain(TAESBlock& x, const void* blocks, size_t count) {
  auto* src = static_cast<const unsigned char*>(blocks);
  unsigned char scratch[64 * CBlock];
  while (count > 0) {
    const size_t n = std::min(count, sizeof scratch / CBlock);
    ChainBlocks(x, src, scratch, n);
    src += n * CBlock;
    count -= n;
  }
}

// libcrypto's counter mode counts the whole 16-byte block up, big-endian; starting from the
// prefix and a zero low word, fewer than 2^32 blocks never carry into the prefix, so its
// counter blocks are exactly prefix || j.
void TQXBlockAESCryptor::XorCounterBlocks(const uint8_t* prefix, const void* in, void* out, size_t count) {
  QX_ASSERT(FInitialized && FEncrypt && count < (size_t{1} << 32));
  QX_ASSERT(in == out || !Overlap(in, out, count * CBlock));
  uint8_t iv[CBlock] = {};
  std::memcpy(iv, prefix, 12);
  CheckCrypto(EVP_CipherInit_ex(FCounterContext, nullptr, nullptr, nullptr, iv, 1));
  CipherUpdate(FCounterContext, in, out, count);
}

// ---------------------------------------------------------------------------------------------
// TQXCipherAESBase

TQXCipherAESBase::TQXCipherAESBase() { SeedIV(); }

void TQXCipherAESBase::SeedIV() {
  RandomBytes(fIVSeed.data(), fIVSeed.size());
  fIVTaken = CIVBatch;  // IVs made from the old seed are dropped
}

void TQXCipherAESBase::Finalize() {
  fEncryptor.reset();
  fMac.reset();
  fIV.reset();
}

void TQXCipherAESBase::Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t,
                                  int32_t keySizeBits) {
  Finalize();
  // A fresh seed per key: two objects keyed alike must not walk the same IV sequence.
  SeedIV();
  if (!IsAESKeySize(keySizeBits)) return;
  fEncryptor = DeriveCryptor(CKeyLabelEncrypt, password, passwordLength, salt, keySizeBits);
  fIV = DeriveCryptor(CKeyLabelIV, password, passwordLength, salt, keySizeBits);
}

// The block-cipher derivation function of SP 800-90A (10.3.2), as the stored format has it:
//   input string = label, 16 salt bytes, password;  L = its length
//   S = L (32-bit big-endian), N (32-bit big-endian), input string, 0x80, zeros up to a multiple
//       of 16; N is 16, 25 or 33 for 128, 192 or 256 bits (the standard has 16, 24 and 32)
//   K = 00 01 02 ... (key size bytes)
//   temp = BCC(K, IV_0 || S) || BCC(K, IV_1 || S) [|| BCC(K, IV_2 || S) for 192 and 256 bits],
//       IV_i being 15 zero bytes and then i (the standard puts i in the first four bytes)
//   K' = temp's first key-size bytes, X = the 16 bytes after them
//   key = E(K', X) for 128 bits; E(K', X) || K'[16..23] for 192 bits; E(K', X) || E(K', X) for
//       256 bits (the standard would encrypt X again for every further block)
TBytes TQXCipherAESBase::DeriveKey(uint8_t label, const void* password, int32_t passwordLength, const void* salt,
                                   int32_t keySizeBits) {
  QX_ASSERT(IsAESKeySize(keySizeBits) && passwordLength >= 0);
  const size_t keyLen = static_cast<size_t>(keySizeBits) / 8;
  const uint32_t n = keySizeBits == 128 ? 16 : keySizeBits == 192 ? 25 : 33;
  const uint32_t l = 17 + static_cast<uint32_t>(passwordLength);

  TBytes s(8);
  PutBE32(s.data(), l);
  PutBE32(s.data() + 4, n);
  s.push_back(label);
  auto* saltBytes = static_cast<const uint8_t*>(salt);
  s.insert(s.end(), saltBytes, saltBytes + 16);
  auto* pw = static_cast<const uint8_t*>(password);
  s.insert(s.end(), pw, pw + passwordLength);
  s.push_back(0x80);
  s.resize((s.size() + CBlock - 1) / CBlock * CBlock, 0);

  TBytes k(keyLen);
  for (size_t i = 0; i < keyLen; ++i) k[i] = static_cast<uint8_t>(i);
  TQXBlockAESCryptor bcc;
  bcc.EncryptInit(k.data(), keySizeBits);
  TBytes temp;
  const int parts = keySizeBits == 128 ? 2 : 3;
  for (int i = 0; i < parts; ++i) {
    TAESBlock x{};
    x[15] = static_cast<uint8_t>(i);
    bcc.Encrypt(x);
    bcc.Chain(x, s.data(), s.size() / CBlock);
    temp.insert(temp.end(), x.begin(), x.end());
  }

  TQXBlockAESCryptor outer;
  outer.EncryptInit(temp.data(), keySizeBits);
  TAESBlock x;
  std::copy_n(temp.begin() + keyLen, CBlock, x.begin());
  outer.Encrypt(x);
  TBytes key(keyLen);
  std::copy_n(x.begin(), CBlock, key.begin());
  if (keySizeBits == 192)
    std::copy_n(temp.begin() + 16, 8, key.begin() + CBlock);
  else if (keySizeBits == 256)
    std::copy_n(x.begin(), CBlock, key.begin() + CBlock);

  OPENSSL_cleanse(s.data(), s.size());
  OPENSSL_cleanse(temp.data(), temp.size());
  OPENSSL_cleanse(x.data(), x.size());
  return key;
}

std::unique_ptr<TQXBlockAESCryptor> TQXCipherAESBase::DeriveCryptor(uint8_t label, const void* password,
                                                                    int32_t passwordLength, const void* salt,
                                                                    int32_t keySizeBits) {
  TBytes key = DeriveKey(label, password, passwordLength, salt, keySizeBits);
  auto cryptor = std::make_unique<TQXBlockAESCryptor>();
  cryptor->EncryptInit(key.data(), keySizeBits);
  OPENSSL_cleanse(key.data(), key.size());
  return cryptor;
}

namespace {

// The current date-time (days since 1899-12-30) in UTC: a local date-time needs a time-zone
// lookup that costs more than encrypting the page itself.
double NowUTC() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  constexpr double CUnixEpoch = 25569;  // 1970-01-01
  return CUnixEpoch + (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9) / 86400;
}

}  // namespace

// ANSI X9.31 over fIV: T = the current date-time in the first 8 bytes; I = E(T); V ^= I;
// IV = E(V); V = E(IV ^ I).
int32_t TQXCipherAESBase::GenerateIV(TAESBlock& iv) {
  if (!fIV) return CProcessNoKeys;
  if (fIVTaken == CIVBatch) {
    TAESBlock t{};
    const double now = NowUTC();
    std::memcpy(t.data(), &now, sizeof now);
    GenerateIVs(*fIV, fIVSeed, t, fIVBatch.data(), CIVBatch);
    fIVTaken = 0;
  }
  iv = fIVBatch[static_cast<size_t>(fIVTaken++)];
  return CProcessDone;
}

void TQXCipherAESBase::GenerateIVs(TQXBlockAESCryptor& key, TAESBlock& seed, const TAESBlock& t, TAESBlock* ivs,
                                   int count) {
  QX_ASSERT(count > 0 && count <= CIVBatch);
  TAESBlock i;
  key.Encrypt(t, i);
  // CBC over I, I, ... from V: block 2k is the IV number k, block 2k + 1 the seed after it.
  std::array<TAESBlock, 2 * CIVBatch> in, out;
  in.fill(i);
  key.ChainBlocks(seed, in.data(), out.data(), 2 * static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) ivs[k] = out[2 * static_cast<size_t>(k)];
}

void TQXCipherAESBase::XorKeystream(const uint8_t* prefix12, const uint8_t* in, uint8_t* out, int32_t count) {
  fEncryptor->XorCounterBlocks(prefix12, in, out, static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------------------------
// TQXCipherAES

void TQXCipherAES::Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
                              int32_t keySizeBits) {
  TQXCipherAESBase::Initialize(password, passwordLength, salt, saltLength, keySizeBits);
  if (fEncryptor) fMac = DeriveCryptor(CKeyLabelMac, password, passwordLength, salt, keySizeBits);
}

// Page of n blocks: block 0 the IV, blocks 1 .. n-2 the data, block n-1 the MAC. The plain page
// holds its n-2 data blocks first; its last two blocks are the reserved area.
//   counter block j = page (BE32), IV[0..7], j (BE32)
//   M = E_mac(E_mac(page (BE32), IV[8..15], n (BE32)) ^ IV), then M = E_mac(M ^ c) for every
//   encrypted data block c in order
int32_t TQXCipherAES::Process(const void* in, void* out, int32_t blockCount, uint32_t pageNumber, bool encrypt) {
  if (!fEncryptor || !fMac || !fIV) return CProcessNoKeys;
  QX_ASSERT(blockCount >= 2 && !Overlap(in, out, static_cast<size_t>(blockCount) * CBlock));
  auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  const int32_t data = blockCount - 2;
  uint8_t* tail = dst + (blockCount - 1) * CBlock;

  TAESBlock iv;
  if (encrypt)
    GenerateIV(iv);
  else
    std::copy_n(src, CBlock, iv.begin());

  uint8_t prefix[12];
  PutBE32(prefix, pageNumber);
  std::memcpy(prefix + 4, iv.data(), 8);
  TAESBlock mac;
  PutBE32(mac.data(), pageNumber);
  std::memcpy(mac.data() + 4, iv.data() + 8, 8);
  PutBE32(mac.data() + 12, static_cast<uint32_t>(blockCount));
  fMac->Encrypt(mac);
  fMac->Chain(mac, iv.data(), 1);

  if (encrypt) {
    XorKeystream(prefix, src, dst + CBlock, data);
    fMac->Chain(mac, dst + CBlock, static_cast<size_t>(data));
    std::copy_n(iv.begin(), CBlock, dst);
    std::copy_n(mac.begin(), CBlock, tail);
    return CProcessDone;
  }
  fMac->Chain(mac, src + CBlock, static_cast<size_t>(data));
  XorKeystream(prefix, src + CBlock, dst, data);
  std::memset(dst + data * CBlock, 0, 2 * CBlock);
  return CRYPTO_memcmp(mac.data(), src + (blockCount - 1) * CBlock, CBlock) == 0 ? CProcessDone : CProcessBadMac;
}

// ---------------------------------------------------------------------------------------------
// TQXCipherAESCTR

// Page of n blocks: block 0 the IV, blocks 1 .. n-1 the data; counter block j = IV[0..11], j (BE32).
// The plain page holds its n-1 data blocks first; its last block is the reserved area.
int32_t TQXCipherAESCTR::Process(const void* in, void* out, int32_t blockCount, uint32_t, bool encrypt) {
  if (!fEncryptor || !fIV) return CProcessNoKeys;
  QX_ASSERT(blockCount >= 1 && !Overlap(in, out, static_cast<size_t>(blockCount) * CBlock));
  auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out);
  const int32_t data = blockCount - 1;
  if (encrypt) {
    TAESBlock iv;
    GenerateIV(iv);
    XorKeystream(iv.data(), src, dst + CBlock, data);
    std::copy_n(iv.begin(), CBlock, dst);
    return CProcessDone;
  }
  XorKeystream(src, src + CBlock, dst, data);
  std::memset(dst + data * CBlock, 0, CBlock);
  return CProcessUnverified;
}

// ---------------------------------------------------------------------------------------------
// TQXCipherAESECB

void TQXCipherAESECB::Finalize() {
  fEncryptor.reset();
  fDecryptor.reset();
}

// The key is the MD5 digest of password and salt; 192 bits add the digest's first 8 bytes, 256
// bits the whole digest again.
void TQXCipherAESECB::Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t,
                                 int32_t keySizeBits) {
  Finalize();
  if (!IsAESKeySize(keySizeBits)) return;
  QX_ASSERT(passwordLength >= 0);
  RawByteString material(static_cast<const char*>(password), static_cast<size_t>(passwordLength));
  material.append(static_cast<const char*>(salt), 16);
  TQXDigest128 d = TQXMD5Hash::Hash(material);
  OPENSSL_cleanse(material.data(), material.size());
  uint8_t digest[16];
  int k = 0;
  for (uint32_t w : {d.A, d.B, d.C, d.D})
    for (int i = 0; i < 4; ++i, w >>= 8) digest[k++] = static_cast<uint8_t>(w);
  TAESKey256 key;
  std::copy_n(digest, 16, key.begin());
  std::copy_n(digest, 16, key.begin() + 16);
  fEncryptor = std::make_unique<TQXBlockAESCryptor>();
  fEncryptor->EncryptInit(key.data(), keySizeBits);
  fDecryptor = std::make_unique<TQXBlockAESCryptor>();
  fDecryptor->DecryptInit(key.data(), keySizeBits);
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(digest, sizeof digest);
}

int32_t TQXCipherAESECB::Process(const void* in, void* out, int32_t blockCount, uint32_t, bool encrypt) {
  if (!fEncryptor || !fDecryptor) return CProcessNoKeys;
  QX_ASSERT(blockCount >= 0 && !Overlap(in, out, static_cast<size_t>(blockCount) * CBlock));
  if (encrypt)
    fEncryptor->EncryptBlocks(in, out, static_cast<size_t>(blockCount));
  else
    fDecryptor->DecryptBlocks(in, out, static_cast<size_t>(blockCount));
  return CProcessUnverified;
}

// ---------------------------------------------------------------------------------------------
// Cipher names

namespace {

struct TCipherRow {
  const char* Name;
  TQXCipherClass Class;
  int32_t KeySize;
};

const std::array<TCipherRow, 9>& CipherTable() {
  static const std::array<TCipherRow, 9> table{{
      {"aes-128", TQXCipherAES::StaticClass(), 16},
      {"aes-192", TQXCipherAES::StaticClass(), 24},
      {"aes-256", TQXCipherAES::StaticClass(), 32},
      {"aes-ctr-128", TQXCipherAESCTR::StaticClass(), 16},
      {"aes-ctr-192", TQXCipherAESCTR::StaticClass(), 24},
      {"aes-ctr-256", TQXCipherAESCTR::StaticClass(), 32},
      {"aes-ecb-128", TQXCipherAESECB::StaticClass(), 16},
      {"aes-ecb-192", TQXCipherAESECB::StaticClass(), 24},
      {"aes-ecb-256", TQXCipherAESECB::StaticClass(), 32},
  }};
  return table;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool QXCipherParsePassword(const char* password, int32_t length, TQXCipherClass& cipherClass, int32_t& keySize,
                           int32_t& nameLength) {
  cipherClass = nullptr;
  keySize = 0;
  nameLength = 0;
  for (const TCipherRow& row : CipherTable()) {
    const int32_t len = static_cast<int32_t>(std::strlen(row.Name));
    if (length <= len || password[len] != ':') continue;
    int32_t i = 0;
    while (i < len && AsciiLower(password[i]) == row.Name[i]) ++i;
    if (i < len) continue;
    cipherClass = row.Class;
    keySize = row.KeySize;
    nameLength = len;
    return true;
  }
  return false;
}

String QXCipherGetClasses() {
  String s;
  for (const TCipherRow& row : CipherTable()) {
    if (!s.empty()) s += u';';
    s += Utf8ToString(row.Name);
  }
  return s;
}

String QXCipherGetName(TQXCipherClass cipherClass, int32_t keySize) {
  for (const TCipherRow& row : CipherTable())
    if (row.Class == cipherClass && row.KeySize == keySize) return Utf8ToString(row.Name);
  return String();
}

}  // namespace Quonix
