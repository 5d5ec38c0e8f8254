/*
 * Checks the page ciphers and the pieces under them: MD5, the AES block cipher, key derivation, IV
 * generation and the parsing of cipher prefixes in passwords. The cipher tests mostly go through
 * Keyed, which creates an object from a class reference and initializes it with the shared salt,
 * and then call Process on buffers counted in 16-byte blocks. Initialize has to come before
 * Process, which otherwise answers 2. Fixed vectors pin the stored format, while round trips,
 * changed bytes and repeated encryptions check behaviour that no single vector shows. Tests share
 * only constants, so they can run in any order.
 */
#include "uQXStanCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "RtlExcept.h"
#include "RtlStream.h"
#include "RtlString.h"

using namespace Quonix;

namespace {

// Takes two digits at a time, so a trailing odd digit is dropped: "0a1" gives the single byte
// 0x0a. A pair such as "zz" makes std::stoi throw, which fails the test using it.
TBytes Hex(std::string_view h) {
  TBytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return b;
}

// The text must hold at least 32 digits, because copy_n reads 16 bytes without looking at the
// length; further bytes are ignored.
TAESBlock Block(std::string_view h) {
  TBytes b = Hex(h);
  TAESBlock r;
  std::copy_n(b.begin(), 16, r.begin());
  return r;
}

// The standard fixes the output sequence of mt19937, so a seed gives the same page on every
// platform and a failure can be repeated. Each byte is the low byte of one generator value.
TBytes RandomPage(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  TBytes b(size);
  for (auto& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

// The inputs of the reference vectors below: a password with its cipher prefix, a salt, and for the
// encrypted pages a fixed IV, page number 7 and a 64-byte plain page.
const std::string GPassword = "aes-256:Secret pass";
// Holds 16 bytes, the length Keyed passes to Initialize as a literal, so the two have to change
// together.
const TBytes GSalt = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on up to 255 at i = 36, then 6 at i = 37. The
// reference pages were made from this pattern, so changing it invalidates them.
TBytes ReferencePlain() {
  TBytes p(64);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// Hands over the whole password, prefix included, and keyBits alone sets the key size: the default
// password starts with "aes-256:" even when a 128-bit cipher is made. The class must be one that
// can be created, since the result of Create is used without a null check.
std::unique_ptr<TQXCipher> Keyed(TQXCipherClass cls, int32_t keyBits, const std::string& password = GPassword) {
  auto c = cls->Create();
  c->Initialize(password.data(), static_cast<int32_t>(password.size()), GSalt.data(), 16, keyBits);
  return c;
}

// ---------------------------------------------------------------------------------------------

TEST(TQXMD5Hash, Rfc1321Vectors) {
  // The lengths matter as much as the texts. 62 characters fit in one 64-byte MD5 block, but the
  // padding and length field no longer do, so a second block is needed; 80 characters fill one
  // block and part of another.
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [text, digest] : cases) {
    SCOPED_TRACE(text);
    // With true the digits come out in lower case, as the table spells them.
    EXPECT_EQ(TQXMD5Hash::Digest2String(TQXMD5Hash::Hash(RawByteString(text)), true), Utf8ToString(digest));
  }
}

TEST(TQXMD5Hash, DigestWordsAndUpperCase) {
  TQXDigest128 d = TQXMD5Hash::Hash(RawByteString("abc"));
  // The words hold the digest bytes in little-endian order.
  EXPECT_EQ(d.A, 0x98500190u);
  // The last four digest bytes are 28 e1 7f 72; taken lowest byte first they give 0x727fe128.
  EXPECT_EQ(d.D, 0x727fe128u);
  EXPECT_EQ(TQXMD5Hash::Digest2String(d, false), u"900150983CD24FB0D6963F7D28E17F72");
}

TEST(TQXMD5Hash, StreamForm) {
  const RawByteString text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  TBytesStream stream(TBytes(text.begin(), text.end()));
  // Standing in the middle matters: a hash taken from here would cover only the last 40 characters
  // and give another digest.
  stream.SetPosition(40);
  // 0 hashes everything from the start, wherever the stream stands.
  EXPECT_EQ(TQXMD5Hash::Hash(&stream, 0), TQXMD5Hash::Hash(text));
  // The digits repeat every ten characters, so the three bytes from position 10 are "123".
  stream.SetPosition(10);
  EXPECT_EQ(TQXMD5Hash::Hash(&stream, 3), TQXMD5Hash::Hash(RawByteString("123")));
  // A count other than 0 reads from the current position and moves it, here from 10 to 13. The
  // next check relies on that and expects the remaining 67 characters.
  EXPECT_EQ(stream.GetPosition(), 13);
  // A count beyond the end stops at the end.
  EXPECT_EQ(TQXMD5Hash::Hash(&stream, 1000), TQXMD5Hash::Hash(text.substr(13)));
  // Larger than one read buffer.
  RawByteString big(200000, 'q');
  TBytesStream bigStream(TBytes(big.begin(), big.end()));
  EXPECT_EQ(TQXMD5Hash::Hash(&bigStream, 0), TQXMD5Hash::Hash(big));
}

// ---------------------------------------------------------------------------------------------

TEST(TQXBlockAESCryptor, Fips197Vectors) {
  struct Case {
    int32_t Bits;
    const char* Key;
    const char* Plain;
    const char* Cipher;
    int32_t Rounds;
  };
  // Rounds follow from the key size as Bits / 32 + 6, so 128 gives 10, 192 gives 12 and 256 gives
  // 14.
  const Case cases[] = {
      {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32", 10},
      {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    TBytes key = Hex(c.Key);
    TQXBlockAESCryptor enc, dec;
    ASSERT_TRUE(enc.EncryptInit(key.data(), c.Bits));
    // The last argument selects the direction; false prepares the key for Decrypt, so a second
    // object is used beside the encrypting one.
    ASSERT_TRUE(dec.Initialize(key.data(), c.Bits, false));
    EXPECT_EQ(enc.GetRounds(), c.Rounds);

    TAESBlock out;
    enc.Encrypt(Block(c.Plain), out);
    EXPECT_EQ(out, Block(c.Cipher));
    // Decrypt is called with a single block that it overwrites, whereas Encrypt above writes to a
    // separate output, so both call forms are covered.
    TAESBlock inPlace = Block(c.Cipher);
    dec.Decrypt(inPlace);
    EXPECT_EQ(inPlace, Block(c.Plain));
  }
}

TEST(TQXBlockAESCryptor, UnsupportedKeySizeLeavesItUninitialized) {
  // Only 32 bytes are supplied, while a 512-bit key would take 64, so that size has to be refused
  // before the key is read.
  TBytes key(32, 1);
  TQXBlockAESCryptor c;
  // Starts from a valid key so that the first refused size shows the earlier key being dropped,
  // and not merely an object that was never initialized.
  ASSERT_TRUE(c.EncryptInit(key.data(), 256));
  for (int32_t bits : {0, 64, 160, 512}) {
    EXPECT_FALSE(c.EncryptInit(key.data(), bits));
    EXPECT_FALSE(c.GetInitialized());
  }
  TAESBlock b{};
  // Using the object without a key raises an assertion instead of returning a block that was not
  // encrypted.
  EXPECT_THROW(c.Encrypt(b), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------

// Stored databases depend on the derived keys: these come from a separate implementation of the
// derivation, and must never change.
TEST(TQXCipherAESBase, DerivedKeysAreThoseOfTheStoredFormat) {
  struct Case {
    int32_t Bits;
    uint8_t Label;
    const char* Key;
  };
  // One password and salt yield a different key for each label, so encryption, authentication and
  // IV generation do not share a key.
  const Case cases[] = {
      {128, TQXCipherAESBase::CKeyLabelEncrypt, "b0330f6580b723fae814cc3398c262c8"},
      {128, TQXCipherAESBase::CKeyLabelMac, "26d277133dcf37f58660c1914c4a6ad7"},
      {128, TQXCipherAESBase::CKeyLabelIV, "c420a62f034a4f047340c350523a014b"},
      {192, TQXCipherAESBase::CKeyLabelEncrypt, "e3be58eb7f45328d6c02dc12a2acbde9b7e9d9f0b8fc83a7"},
      {192, TQXCipherAESBase::CKeyLabelMac, "697fee3915ab4c3121eb30f8f5e803dd03adf7b4c5a30315"},
      {256, TQXCipherAESBase::CKeyLabelEncrypt, "2d67214cda074ede2b97eaa94bb63e662d67214cda074ede2b97eaa94bb63e66"},
      {256, TQXCipherAESBase::CKeyLabelIV, "45805b9f0101bfd53417adcbf609ac6545805b9f0101bfd53417adcbf609ac65"},
  };
  for (const Case& c : cases) {
    // Multiplying by ten leaves the last digit for a one-digit label, so the trace number tells
    // rows of equal key size apart.
    SCOPED_TRACE(c.Bits * 10 + c.Label);
    EXPECT_EQ(TQXCipherAESBase::DeriveKey(c.Label, GPassword.data(), static_cast<int32_t>(GPassword.size()),
                                          GSalt.data(), c.Bits),
              Hex(c.Key));
  }
}

// Pages encrypted by the separate implementation with a fixed IV decrypt to the plain page.
TEST(TQXCipher, DecryptsReferencePages) {
  struct Case {
    TQXCipherClass Class;
    int32_t Bits;
    const char* Page;
    int32_t Result;
  };
  // The AES and CTR pages open with the same 16 bytes, the fixed IV, followed by the encrypted
  // data; the AES pages end with a 16-byte authentication code. The ECB pages carry neither.
  // Result 0 means the code was verified, 3 that the page was decrypted with no code to check.
  const Case cases[] = {
      {TQXCipherAES::StaticClass(), 128,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0b51d16f61aded7199241cf65c810e1ae4bb18f4cf388a06427635f61252415163e21b25bdf744777e8acab89dc6e5535", 0},
      {TQXCipherAES::StaticClass(), 192,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0bfb5b00d505cff433e455b11d5960d3ddb660c3ff0b5e0447176e756d32ea369ea32d42faba7fd3b68d006ca1f5ab6cd", 0},
      {TQXCipherAES::StaticClass(), 256,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f08427b311fb02087f1db2419fbc09a0de4a6982ddfa266e536181365d2c3929db018b11d6942fbf072c208ba444d55e64", 0},
      {TQXCipherAESCTR::StaticClass(), 128,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0abe182506e5b6723c9b056bde50eb5384d9bc843ea0f18a1fa48f7af9f845870afc7460ed4c50391fca52be44a56a13d", 3},
      {TQXCipherAESCTR::StaticClass(), 192,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0c70e757a0ce72848a40eef1f9420e8716a4dc2fd2fc25a9e1b94f55d041ef92058e365167702448212bff71b254864ea", 3},
      {TQXCipherAESCTR::StaticClass(), 256,
       "0f1e2d3c4b5a69788796a5b4c3d2e1f0822d64bc1a09a8a67a95396da20c20221aa4023dab2beddbdc015bc534519f5bc45126ec8561904613b6b33ad421a3db", 3},
      {TQXCipherAESECB::StaticClass(), 128,
       "1e7a3573f6be2b5b74010d37b396302197d5c2b5f4e741a6b4d8ec754cf67f9be3aedc403c222a555c139c7447265c8d111e8697a666f6ec24ed74405a26b22d", 3},
      {TQXCipherAESECB::StaticClass(), 192,
       "b994cc36cddd528f80314bc1a2b5e10d3a7ab57fe5b5ed24e67f67348bf0be08d60b15512cf8b4714542ec85dd590840642f3c5c1bdccc033ba4e8fe3109f075", 3},
      {TQXCipherAESECB::StaticClass(), 256,
       "20654bb7ad1c6eb7e3dde734a70df8eb28163003dbcc79b94d7821f3e842b50caf2cf034b9a219e37ff2291e301b294697755a33452a46aa8378bb897233cea8", 3},
  };
  const TBytes plain = ReferencePlain();
  for (const Case& c : cases) {
    // The name lookup takes the key size in bytes, hence the division: 192 bits become 24.
    SCOPED_TRACE(StringToUtf8(QXCipherGetName(c.Class, c.Bits / 8)));
    auto cipher = Keyed(c.Class, c.Bits);
    // The output is filled with 0xEE so that zeros found in its tail must have been written by
    // Process.
    TBytes page = Hex(c.Page), out(page.size(), 0xEE);
    EXPECT_EQ(cipher->Process(page.data(), out.data(), 4, 7, false), c.Result);
    // Of the 64 bytes, AES leaves 32 for data, CTR 48 and ECB all 64. For ECB the tail is empty
    // and the zero check below passes trivially.
    const size_t data = page.size() - static_cast<size_t>(c.Class->ReserveLength());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + data, plain.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + data, out.end(), [](uint8_t b) { return b == 0; }));
  }
}

// Every table row, page sizes 512 to 65536, the whole page and the part of page 1 after its
// first 96 bytes.
TEST(TQXCipher, PagesRoundTripWithTheirReserveLength) {
  for (const char* name : {"aes-128", "aes-192", "aes-256", "aes-ctr-128", "aes-ctr-192", "aes-ctr-256",
                           "aes-ecb-128", "aes-ecb-192", "aes-ecb-256"}) {
    std::string password = std::string(name) + ":pass word";
    TQXCipherClass cls;
    int32_t keySize, nameLength;
    // Class and key size come from parsing the name, so a wrong table row shows up here as well as
    // in the parser's own test.
    ASSERT_TRUE(QXCipherParsePassword(password.data(), static_cast<int32_t>(password.size()), cls, keySize,
                                      nameLength));
    auto cipher = Keyed(cls, keySize * 8, password);
    const bool authenticated = cls == TQXCipherAES::StaticClass();
    const bool ecb = cls == TQXCipherAESECB::StaticClass();
    for (size_t pageSize = 512; pageSize <= 65536; pageSize *= 2)
      for (size_t skip : {size_t{0}, size_t{96}}) {
        SCOPED_TRACE(password + " " + std::to_string(pageSize) + "+" + std::to_string(skip));
        // Skipping 96 bytes also gives block counts that are not powers of two: 512 - 96 = 416
        // bytes, or 26 blocks.
        const size_t len = pageSize - skip;
        const int32_t blocks = static_cast<int32_t>(len / 16);
        const size_t data = len - static_cast<size_t>(cls->ReserveLength());
        TBytes plain = RandomPage(len, static_cast<uint32_t>(pageSize + skip)), enc(len), dec(len);
        // On encryption only ECB answers 3; CTR answers 0 here and 3 when decrypting.
        EXPECT_EQ(cipher->Process(plain.data(), enc.data(), blocks, 3, true), ecb ? 3 : 0);
        EXPECT_NE(enc, plain);
        EXPECT_EQ(cipher->Process(enc.data(), dec.data(), blocks, 3, false), authenticated ? 0 : 3);
        EXPECT_TRUE(std::equal(dec.begin(), dec.begin() + data, plain.begin()));
        // The random bytes in the reserved tail of the plain page are not stored, so they return
        // as zeros. Callers must keep their data out of that part.
        EXPECT_TRUE(std::all_of(dec.begin() + data, dec.end(), [](uint8_t b) { return b == 0; }));
      }
  }
}

TEST(TQXCipherAES, AnyChangedBitFailsVerification) {
  auto cipher = Keyed(TQXCipherAES::StaticClass(), 256);
  TBytes plain = RandomPage(1024, 1), enc(1024), dec(1024);
  ASSERT_EQ(cipher->Process(plain.data(), enc.data(), 64, 9, true), 0);
  // IV, first and last data block, authentication code.
  for (size_t pos : {size_t{3}, size_t{16}, size_t{1000}, size_t{1023}}) {
    SCOPED_TRACE(pos);
    // Each round changes a fresh copy, so exactly one bit differs. In this 1024-byte page the data
    // lies at 16 to 1007 and the code at 1008 to 1023, which puts position 1000 in the last data
    // block.
    TBytes bad = enc;
    bad[pos] ^= 0x10;
    EXPECT_EQ(cipher->Process(bad.data(), dec.data(), 64, 9, false), 1);
  }
  // The page number takes part in the verification, so an intact page read under another number is
  // refused.
  EXPECT_EQ(cipher->Process(enc.data(), dec.data(), 64, 10, false), 1) << "another page number";
  auto other = Keyed(TQXCipherAES::StaticClass(), 256, "aes-256:wrong");
  EXPECT_EQ(other->Process(enc.data(), dec.data(), 64, 9, false), 1) << "another password";
  // The untouched page still verifies after the failures, so they left nothing behind in the
  // object and were not caused by the page itself.
  EXPECT_EQ(cipher->Process(enc.data(), dec.data(), 64, 9, false), 0);
}

TEST(TQXCipher, WithoutKeysAnswersTwo) {
  TBytes in(512), out(512);
  // The casts give all elements one type, which a loop over a braced list requires.
  for (TQXCipherClass cls : {static_cast<TQXCipherClass>(TQXCipherAES::StaticClass()),
                             static_cast<TQXCipherClass>(TQXCipherAESCTR::StaticClass()),
                             static_cast<TQXCipherClass>(TQXCipherAESECB::StaticClass())}) {
    SCOPED_TRACE(StringToUtf8(cls->ClassName()));
    auto cipher = cls->Create();
    for (bool encrypt : {true, false}) EXPECT_EQ(cipher->Process(in.data(), out.data(), 32, 1, encrypt), 2);
    cipher = Keyed(cls, 128);
    // A control step: with valid keys the same call does not answer 2, so the 2 after the re-key
    // comes from the refused size. The old keys must not stay in use then, or pages would be
    // written under the previous password.
    ASSERT_NE(cipher->Process(in.data(), out.data(), 32, 1, true), 2);
    cipher->Initialize(GPassword.data(), 3, GSalt.data(), 16, 100);  // re-key with a bad size
    EXPECT_EQ(cipher->Process(in.data(), out.data(), 32, 1, true), 2);
    cipher = Keyed(cls, 128);
    cipher->Finalize();
    EXPECT_EQ(cipher->Process(in.data(), out.data(), 32, 1, false), 2);
  }
}

// Two objects keyed alike, used at the same moment, must not produce the same IV (and so the same
// keystream); nor may one object repeat itself.
TEST(TQXCipher, IVsNeverRepeat) {
  // ECB is left out because its pages contain no IV.
  for (TQXCipherClass cls : {static_cast<TQXCipherClass>(TQXCipherAES::StaticClass()),
                             static_cast<TQXCipherClass>(TQXCipherAESCTR::StaticClass())}) {
    SCOPED_TRACE(StringToUtf8(cls->ClassName()));
    auto a = Keyed(cls, 256), b = Keyed(cls, 256);
    TBytes plain = RandomPage(512, 2), ea(512), eb(512), ea2(512), dec(512);
    a->Process(plain.data(), ea.data(), 32, 5, true);
    b->Process(plain.data(), eb.data(), 32, 5, true);
    a->Process(plain.data(), ea2.data(), 32, 5, true);
    EXPECT_FALSE(std::equal(ea.begin(), ea.begin() + 16, eb.begin()));
    EXPECT_FALSE(std::equal(ea.begin(), ea.begin() + 16, ea2.begin()));
    // Either object reads the other's pages.
    EXPECT_NE(b->Process(ea.data(), dec.data(), 32, 5, false), 1);
    // 256 bytes lie within the data of both classes, 480 bytes for AES and 496 for CTR.
    EXPECT_TRUE(std::equal(dec.begin(), dec.begin() + 256, plain.begin()));
    // Re-keying with the same password keeps the keys but not the IV sequence.
    a->Initialize(GPassword.data(), static_cast<int32_t>(GPassword.size()), GSalt.data(), 16, 256);
    TBytes ea3(512);
    a->Process(plain.data(), ea3.data(), 32, 5, true);
    EXPECT_FALSE(std::equal(ea.begin(), ea.begin() + 16, ea3.begin()));
  }
}

// IVs are made several at a time; the batch must be the X9.31 steps taken one IV after the
// other (I = E(T), V ^= I, IV = E(V), V = E(IV ^ I)) with the same time block.
TEST(TQXCipherAESBase, BatchedIVsAreTheGeneratorSteps) {
  // The using declaration makes the inherited function callable from the test; it is called
  // through the type, and no TExposed object is made.
  struct TExposed : TQXCipherAESCTR {
    using TQXCipherAESBase::GenerateIVs;
  };
  TBytes key = TQXCipherAESBase::DeriveKey(TQXCipherAESBase::CKeyLabelIV, GPassword.data(),
                                           static_cast<int32_t>(GPassword.size()), GSalt.data(), 256);
  TQXBlockAESCryptor e;
  ASSERT_TRUE(e.EncryptInit(key.data(), 256));
  // The time block starts as zeros and the double fills only its beginning, so the remaining bytes
  // stay zero.
  TAESBlock t{}, seed{};
  const double now = 45678.123456;
  std::memcpy(t.data(), &now, sizeof now);
  for (size_t k = 0; k < seed.size(); ++k) seed[k] = static_cast<uint8_t>(k * 37 + 11);
  for (int count : {1, 2, 64}) {
    // Both ways start from the same seed; GenerateIVs advances one copy while the loop below
    // advances the other.
    TAESBlock batchSeed = seed, stepSeed = seed;
    std::vector<TAESBlock> ivs(static_cast<size_t>(count));
    TExposed::GenerateIVs(e, batchSeed, t, ivs.data(), count);
    for (int k = 0; k < count; ++k) {
      TAESBlock i, iv, next;
      // The time block stays the same through the batch, so this value is equal in each round; it
      // is computed again to follow the steps literally.
      e.Encrypt(t, i);
      for (size_t b = 0; b < 16; ++b) stepSeed[b] ^= i[b];
      e.Encrypt(stepSeed, iv);
      for (size_t b = 0; b < 16; ++b) next[b] = iv[b] ^ i[b];
      // Writes the seed for the next round, so the order of these steps cannot change.
      e.Encrypt(next, stepSeed);
      EXPECT_EQ(ivs[static_cast<size_t>(k)], iv) << count << " IVs, number " << k;
    }
    // The next batch continues from this seed, so a wrong final value would go unnoticed if only
    // the IVs were compared.
    EXPECT_EQ(batchSeed, stepSeed) << count;
  }
  // Across batches an object never repeats an IV.
  auto cipher = Keyed(TQXCipherAESCTR::StaticClass(), 128);
  TBytes plain = RandomPage(64, 3), page(64);
  std::set<std::string> seen;
  for (int n = 0; n < 150; ++n) {
    cipher->Process(plain.data(), page.data(), 4, 1, true);
    // The second member of insert's result is false when the value was already in the set, which
    // here means a repeated IV.
    EXPECT_TRUE(seen.insert(std::string(page.begin(), page.begin() + 16)).second) << n;
  }
}

TEST(TQXCipher, ClassFamily) {
  // 32 bytes are the 16-byte IV plus the 16-byte code, and 16 are the IV alone.
  EXPECT_EQ(TQXCipherAES::StaticClass()->ReserveLength(), 32);
  EXPECT_EQ(TQXCipherAESCTR::StaticClass()->ReserveLength(), 16);
  EXPECT_EQ(TQXCipherAESECB::StaticClass()->ReserveLength(), 0);
  // The common base has a class reference but cannot be created, so code that accepts an arbitrary
  // class has to expect null.
  EXPECT_EQ(TQXCipherAESBase::StaticClass()->Create(), nullptr);
  TQXCipherClass cls = TQXCipherAESCTR::StaticClass();
  auto cipher = cls->Create();
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(cipher->ClassType(), cls);
  EXPECT_TRUE(cipher->InheritsFrom(TQXCipherAESBase::StaticClass()));
}

// ---------------------------------------------------------------------------------------------

TEST(QXCipherParsePassword, Prefixes) {
  struct Case {
    const char* Password;
    bool Found;
    TQXCipherClass Class;
    int32_t KeySize;
    int32_t NameLength;
  };
  // The name length excludes the colon, so in "AES-CTR-256:secret" it is 11 and the secret starts
  // at 12. Letter case is ignored, the rest may be empty, and only the first prefix counts. A
  // leading blank, a missing colon or a missing key size means no match.
  const Case cases[] = {
      {"AES-CTR-256:secret", true, TQXCipherAESCTR::StaticClass(), 32, 11},
      {"aes-128:", true, TQXCipherAES::StaticClass(), 16, 7},
      {"Aes-Ecb-192:x:y", true, TQXCipherAESECB::StaticClass(), 24, 11},
      {"aes-256:aes-128:", true, TQXCipherAES::StaticClass(), 32, 7},
      {"aes-256", false, nullptr, 0, 0},
      {"aes-512:secret", false, nullptr, 0, 0},
      {"aes-ctr:secret", false, nullptr, 0, 0},
      {" aes-128:secret", false, nullptr, 0, 0},
      {"secret", false, nullptr, 0, 0},
      {"", false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Password);
    // The outputs start with values no failed parse should leave, so the rows without a match
    // prove that they are reset to null and 0.
    TQXCipherClass cls = TQXCipherAESECB::StaticClass();
    int32_t keySize = -1, nameLength = -1;
    EXPECT_EQ(QXCipherParsePassword(c.Password, static_cast<int32_t>(std::strlen(c.Password)), cls, keySize,
                                    nameLength),
              c.Found);
    EXPECT_EQ(cls, c.Class);
    EXPECT_EQ(keySize, c.KeySize);
    EXPECT_EQ(nameLength, c.NameLength);
  }
  // The length bounds the text: the colon beyond it does not count.
  TQXCipherClass cls;
  int32_t keySize, nameLength;
  // Seven characters cover just "aes-128"; the colon is at index 7.
  EXPECT_FALSE(QXCipherParsePassword("aes-128:secret", 7, cls, keySize, nameLength));
}

TEST(QXCipherNames, TableOrderAndLookup) {
  EXPECT_EQ(QXCipherGetClasses(),
            u"aes-128;aes-192;aes-256;aes-ctr-128;aes-ctr-192;aes-ctr-256;aes-ecb-128;aes-ecb-192;aes-ecb-256");
  EXPECT_EQ(QXCipherGetName(TQXCipherAES::StaticClass(), 24), u"aes-192");
  EXPECT_EQ(QXCipherGetName(TQXCipherAESCTR::StaticClass(), 32), u"aes-ctr-256");
  EXPECT_EQ(QXCipherGetName(TQXCipherAESECB::StaticClass(), 16), u"aes-ecb-128");
  // 20 bytes is no supported key size, so even a known class has no name for it. The base class
  // and null likewise give an empty name instead of an error.
  EXPECT_EQ(QXCipherGetName(TQXCipherAES::StaticClass(), 20), u"");
  EXPECT_EQ(QXCipherGetName(TQXCipherAESBase::StaticClass(), 32), u"");
  EXPECT_EQ(QXCipherGetName(nullptr, 16), u"");
}

}  // namespace
