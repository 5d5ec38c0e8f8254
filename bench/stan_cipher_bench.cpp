// 4 KiB pages per second through each page cipher, encrypting and decrypting, for every cipher
// name of the password prefix, beside libcrypto's own AES-256-CTR over the same page.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <string>

#include "uQXStanCipher.h"

using namespace Quonix;

namespace {

// The position in this list is the benchmark's first argument, so a name added here also needs a
// wider range where BM_CipherPage is registered, now 0 to 8 for nine names.
const char* const GNames[] = {"aes-128", "aes-192", "aes-256", "aes-ctr-128", "aes-ctr-192",
                              "aes-ctr-256", "aes-ecb-128", "aes-ecb-192", "aes-ecb-256"};
constexpr int32_t CPageSize = 4096;

void BM_CipherPage(benchmark::State& state) {
  // The cipher name goes in front of the colon, as in "aes-128:bench password", and
  // QXCipherParsePassword takes the class and key size from this string.
  const std::string password = std::string(GNames[state.range(0)]) + ":bench password";
  const bool encrypt = state.range(1) != 0;
  state.SetLabel(std::string(GNames[state.range(0)]) + (encrypt ? " encrypt" : " decrypt"));

  TQXCipherClass cls;
  int32_t keySize, nameLength;
  QXCipherParsePassword(password.data(), static_cast<int32_t>(password.size()), cls, keySize, nameLength);
  auto cipher = cls->Create();
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  cipher->Initialize(password.data(), static_cast<int32_t>(password.size()), salt, 16, keySize * 8);

  TBytes plain(CPageSize), page(CPageSize), out(CPageSize);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31);
  // The page is encrypted once before timing, with the same key, salt and call arguments as the
  // timed loop, so that a decrypting run gets real cipher text. 4096 / 16 gives 256 blocks.
  cipher->Process(plain.data(), page.data(), CPageSize / 16, 2, true);
  // Input and output are separate buffers, so the input stays unchanged and each iteration does
  // the same work.
  const TBytes& in = encrypt ? plain : page;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cipher->Process(in.data(), out.data(), CPageSize / 16, 2, encrypt));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * CPageSize);
}
// Nine names in two directions make 18 runs; a second argument of 1 encrypts and 0 decrypts.
BENCHMARK(BM_CipherPage)->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1, 0}});

// Anchor: a keyed EVP context; per page a new IV and the page's data blocks (all but the first).
void BM_CipherPage_EvpCtr(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char key[32] = {7}, iv[16] = {1};
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
  TBytes plain(CPageSize), out(CPageSize);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    // The byte is unsigned, so after 255 it wraps to 0 and the loop can run for any number of
    // pages.
    ++iv[0];
    // Null for the cipher and the key keeps both from the first call, so only the IV is replaced
    // and the key schedule isn't built again.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    int len = 0;
    EVP_EncryptUpdate(ctx, out.data() + 16, &len, plain.data(), CPageSize - 16);
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * CPageSize);
}
BENCHMARK(BM_CipherPage_EvpCtr);

}  // namespace
