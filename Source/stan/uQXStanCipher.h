// Page ciphers of encrypted SQLite databases: the MD5 digest, the AES block cipher, the three
// page-cipher classes and the table of cipher names that may prefix a database password
// ("aes-256:secret").
//
// The key derivation and the page layouts below are a stored format: databases written by any
// earlier build must stay readable, so neither may change. The AES block transform and MD5 run in
// libcrypto; the modes, the MAC, the IV generator and the key derivation are ours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "RtlObject.h"

struct evp_cipher_ctx_st;

namespace Quonix {

class TStream;

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321)

// The 16-byte digest as four 32-bit words; the digest bytes are the words in little-endian order.
struct TQXDigest128 {
  uint32_t A = 0;
  uint32_t B = 0;
  uint32_t C = 0;
  uint32_t D = 0;
  friend bool operator==(const TQXDigest128&, const TQXDigest128&) = default;
};

class TQXMD5Hash : public TObject {
  QX_CLASS(TQXMD5Hash, TObject)
 public:
  // With a count of 0 hashes the whole stream from position 0; otherwise up to `count` bytes from
  // the current position (fewer when the stream ends first).
  static TQXDigest128 Hash(TStream* stream, int64_t count);
  static TQXDigest128 Hash(const RawByteString& data);
  // 32 hexadecimal digits, two per digest byte in byte order.
  static String Digest2String(const TQXDigest128& digest, bool lowerCase);
};

// ---------------------------------------------------------------------------------------------
// AES (FIPS-197) on single 16-byte blocks

using TAESBlock = std::array<uint8_t, 16>;
using TAESKey128 = std::array<uint8_t, 16>;
using TAESKey192 = std::array<uint8_t, 24>;
using TAESKey256 = std::array<uint8_t, 32>;

// One key schedule, for encryption or for decryption. The round keys live in a libcrypto
// context, which uses the processor's AES instructions where there are any.
class TQXBlockAESCryptor : public TObject {
  QX_CLASS(TQXBlockAESCryptor, TObject)
 public:
  TQXBlockAESCryptor() = default;
  ~TQXBlockAESCryptor() override;
  TQXBlockAESCryptor(const TQXBlockAESCryptor&) = delete;
  TQXBlockAESCryptor& operator=(const TQXBlockAESCryptor&) = delete;

  // Prepares the encryption schedule, or with `encrypt` false the decryption schedule. Answers
  // false, leaving the cryptor uninitialized, for a key size other than 128, 192 or 256 bits.
  bool Initialize(const void* key, int32_t keySizeBits, bool encrypt);
  bool EncryptInit(const void* key, int32_t keySizeBits) { return Initialize(key, keySizeBits, true); }
  bool DecryptInit(const void* key, int32_t keySizeBits) { return Initialize(key, keySizeBits, false); }

  // `in` and `out` may be the same block. The cryptor must be initialized for the direction.
  void Encrypt(const TAESBlock& in, TAESBlock& out);
  void Encrypt(TAESBlock& block) { Encrypt(block, block); }
  void Decrypt(const TAESBlock& in, TAESBlock& out);
  void Decrypt(TAESBlock& block) { Decrypt(block, block); }

  // `count` independent blocks at once; `in` and `out` are the same buffer or do not overlap.
  void EncryptBlocks(const void* in, void* out, size_t count);
  void DecryptBlocks(const void* in, void* out, size_t count);
  // x := E(x xor p) for every block p of `blocks` in turn (CBC-MAC chaining).
  void Chain(TAESBlock& x, const void* blocks, size_t count);
  // CBC encryption starting from x: out[j] := E(in[j] xor out[j-1]), out[-1] being x; x ends
  // as the last output block. `in` and `out` do not overlap. Encryption schedules only.
  void ChainBlocks(TAESBlock& x, const void* in, void* out, size_t count);
  // out := in xor E(counter block j) for the blocks j = 0 .. count-1, the counter block j being
  // the 12 bytes of `prefix` and j as a 32-bit big-endian number (count < 2^32). `in` and `out`
  // are the same buffer or do not overlap. Encryption schedules only.
  void XorCounterBlocks(const uint8_t* prefix, const void* in, void* out, size_t count);

  bool GetInitialized() const { return FInitialized; }
  int32_t GetRounds() const { return FRounds; }

 private:
  void Transform(const void* in, void* out, size_t count, bool encrypt);

  evp_cipher_ctx_st* FContext = nullptr;
  // The same key in CBC mode, for Chain, and in CTR mode, for XorCounterBlocks (encryption
  // schedules only).
  evp_cipher_ctx_st* FChainContext = nullptr;
  evp_cipher_ctx_st* FCounterContext = nullptr;
  uint16_t FRounds = 0;
  bool FInitialized = false;
  bool FEncrypt = false;
};

// ---------------------------------------------------------------------------------------------
// Page ciphers

class TQXCipher;

// Metaclass of the page ciphers: the virtual constructor and the class-level ReserveLength (the
// bytes a page must keep free at its end for the cipher). A descendant overrides ReserveLength by
// declaring its own static member of that name.
class TQXCipherClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual int32_t ReserveLength() const = 0;
  // Nil for an abstract class.
  virtual std::unique_ptr<TQXCipher> Create() const = 0;
};
using TQXCipherClass = const TQXCipherClassInfo*;

template <class T>
class TQXCipherClassOf : public TClassInfoOf<T, TQXCipherClassInfo> {
 public:
  using TClassInfoOf<T, TQXCipherClassInfo>::TClassInfoOf;
  int32_t ReserveLength() const override { return T::ReserveLength(); }
  std::unique_ptr<TQXCipher> Create() const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return std::make_unique<T>();
  }
};

#define QX_CIPHER_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXCipherClassOf)

// Results of TQXCipher::Process.
//   0  done (and, decrypting an authenticated page, verified)
//   1  the authentication code stored in the page differs from the computed one
//   2  the cipher has no keys
//   3  done, with nothing to verify

// A page cipher. Destruction frees the cryptors as Finalize does.
class TQXCipher : public TObject {
  QX_CIPHER_CLASS(TQXCipher, TObject)
 public:
  // Frees the keys; every later Process answers 2 until the next Initialize.
  virtual void Finalize() = 0;
  static int32_t ReserveLength() { return 0; }
  // Derives the keys from the whole password text and the first 16 bytes of `salt`
  // (`saltLength` is not used) and prepares the cryptors, after freeing the previous ones. A key
  // size other than 128, 192 or 256 bits leaves the cipher without keys.
  virtual void Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
                          int32_t keySizeBits) = 0;
  // Transforms `blockCount` 16-byte blocks from `in` into `out`, two buffers that do not overlap.
  // Answers one of the results listed above.
  virtual int32_t Process(const void* in, void* out, int32_t blockCount, uint32_t pageNumber, bool encrypt) = 0;
};

// The two counter-mode ciphers: keys from the derivation below, and the IV generator.
class TQXCipherAESBase : public TQXCipher {
  QX_CIPHER_CLASS(TQXCipherAESBase, TQXCipher)
 public:
  // The label bytes that make the derived keys of the three roles differ. Stored databases can
  // only be read with keys derived with these very values.
  static constexpr uint8_t CKeyLabelEncrypt = 0x01;
  static constexpr uint8_t CKeyLabelMac = 0x02;
  static constexpr uint8_t CKeyLabelIV = 0x03;

  TQXCipherAESBase();
  void Finalize() override;
  void Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
                  int32_t keySizeBits) override;

  // One derived key of keySizeBits / 8 bytes (128, 192 or 256 bits): the block-cipher derivation
  // function of NIST SP 800-90A with the variations the stored format fixed (see the .cpp).
  static TBytes DeriveKey(uint8_t label, const void* password, int32_t passwordLength, const void* salt,
                          int32_t keySizeBits);

 protected:
  // A cryptor for encryption under the key derived with `label`.
  static std::unique_ptr<TQXBlockAESCryptor> DeriveCryptor(uint8_t label, const void* password,
                                                           int32_t passwordLength, const void* salt,
                                                           int32_t keySizeBits);
  // The next IV of the ANSI X9.31 generator; answers 2 without a generator key, else 0.
  int32_t GenerateIV(TAESBlock& iv);
  // The next `count` IVs of the generator keyed by `key` for one time block t, in two calls of
  // libcrypto instead of three per IV: I = E(t), then for each IV: IV = E(V xor I), V = E(IV xor I),
  // which is CBC encryption of I, I, ... from V. (The per-IV steps read the time anew for each
  // IV; IVs made within one clock reading are the same either way.)
  static void GenerateIVs(TQXBlockAESCryptor& key, TAESBlock& seed, const TAESBlock& t, TAESBlock* ivs, int count);
  // out[j] := in[j] xor E(prefix || j as 32-bit big-endian) for j = 0 .. count - 1.
  void XorKeystream(const uint8_t* prefix12, const uint8_t* in, uint8_t* out, int32_t count);

  std::unique_ptr<TQXBlockAESCryptor> fEncryptor;
  std::unique_ptr<TQXBlockAESCryptor> fMac;
  std::unique_ptr<TQXBlockAESCryptor> fIV;
  TAESBlock fIVSeed{};

 private:
  // The IV steps cost three libcrypto calls each, more than encrypting a page: IVs are made
  // CIVBatch at a time, fIVBatch[fIVTaken..] not handed out yet.
  static constexpr int CIVBatch = 64;

  void SeedIV();

  std::array<TAESBlock, CIVBatch> fIVBatch{};
  int fIVTaken = CIVBatch;
};

// Authenticated pages: IV, the encrypted data, a CBC-MAC over page number, IV and data.
class TQXCipherAES : public TQXCipherAESBase {
  QX_CIPHER_CLASS(TQXCipherAES, TQXCipherAESBase)
 public:
  static int32_t ReserveLength() { return 32; }
  void Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
                  int32_t keySizeBits) override;
  int32_t Process(const void* in, void* out, int32_t blockCount, uint32_t pageNumber, bool encrypt) override;
};

// Counter mode without authentication: IV, then the encrypted data.
class TQXCipherAESCTR : public TQXCipherAESBase {
  QX_CIPHER_CLASS(TQXCipherAESCTR, TQXCipherAESBase)
 public:
  static int32_t ReserveLength() { return 16; }
  int32_t Process(const void* in, void* out, int32_t blockCount, uint32_t pageNumber, bool encrypt) override;
};

// Every block by itself under a key made from the MD5 digest of password and salt.
class TQXCipherAESECB : public TQXCipher {
  QX_CIPHER_CLASS(TQXCipherAESECB, TQXCipher)
 public:
  void Finalize() override;
  void Initialize(const void* password, int32_t passwordLength, const void* salt, int32_t saltLength,
                  int32_t keySizeBits) override;
  int32_t Process(const void* in, void* out, int32_t blockCount, uint32_t pageNumber, bool encrypt) override;

 protected:
  std::unique_ptr<TQXBlockAESCryptor> fEncryptor;
  std::unique_ptr<TQXBlockAESCryptor> fDecryptor;
};

// ---------------------------------------------------------------------------------------------
// Cipher names of the password prefix

// When the password starts with one of the cipher names (any case) directly followed by ":",
// answers true with the cipher class, the key size in bytes and the length of the name. Otherwise
// answers false with a nil class and both numbers 0. The key is derived from the whole password,
// the name and the colon included.
bool QXCipherParsePassword(const char* password, int32_t length, TQXCipherClass& cipherClass, int32_t& keySize,
                           int32_t& nameLength);
// The cipher names joined by ";".
String QXCipherGetClasses();
// The name for a class and a key size in bytes; empty when there is none.
String QXCipherGetName(TQXCipherClass cipherClass, int32_t keySize);

}  // namespace Quonix
