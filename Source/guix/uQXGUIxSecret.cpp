/*
 * Turns a password into a marked, encrypted text and back with a key kept in a file. Protect gets
 * the key through ReadKey, which has CreateKeyFile make a missing file, then encrypts and encodes;
 * Unprotect goes the other way but never makes a key. Key and plain bytes sit in small owners
 * whose destructors overwrite them, so an early return needs no clean-up of its own. The log
 * procedure is shared by all protector objects and guarded by a mutex.
 */
#include "uQXGUIxSecret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlSettings.h"
#include "RtlString.h"

namespace Quonix {

namespace {

constexpr size_t CNonceSize = 12;
constexpr size_t CTagSize = 16;

// Bytes that held a secret are overwritten before they are given back.
struct TWiped {
  std::string FBytes;
  ~TWiped() {
    if (!FBytes.empty()) OPENSSL_cleanse(FBytes.data(), FBytes.size());
  }
};

// OPENSSL_cleanse rather than memset, because a compiler may drop a memset of memory that is about
// to die.
struct TKey {
  unsigned char FBytes[TQXSecretProtector::CKeySize];
  ~TKey() { OPENSSL_cleanse(FBytes, sizeof(FBytes)); }
};

struct TCipherContext {
  EVP_CIPHER_CTX* FContext = EVP_CIPHER_CTX_new();
  ~TCipherContext() { EVP_CIPHER_CTX_free(FContext); }
};

String ErrnoText(int AErrno) { return Utf8Decode(std::strerror(AErrno)); }

String Base64(const unsigned char* AData, size_t ASize) {
  // EVP_EncodeBlock also writes a closing NUL, hence the + 1, and the resize drops it again: 28
  // bytes give 4 * (30 / 3) = 40 characters in a buffer of 41.
  std::string out(4 * ((ASize + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), AData, static_cast<int>(ASize));
  out.resize(static_cast<size_t>(len));
  return Utf8Decode(out);
}

// False for anything but the standard alphabet with its padding.
bool FromBase64(StringView AText, std::vector<unsigned char>& AData) {
  if (AText.empty() || AText.size() % 4 != 0) return false;
  std::string in;
  in.reserve(AText.size());
  for (char16_t c : AText) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
                    c == u'/' || c == u'=';
    if (!ok) return false;
    in.push_back(static_cast<char>(c));
  }
  AData.assign(in.size() / 4 * 3, 0);
  const int len = EVP_DecodeBlock(AData.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
  if (len < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: 40 characters ending in "==" decode to 30, of
  // which 28 are kept. Without the cut Unprotect would look for the tag in the wrong place.
  size_t padding = 0;
  while (padding < 2 && in[in.size() - 1 - padding] == '=') ++padding;
  AData.resize(static_cast<size_t>(len) - padding);
  return true;
}

std::mutex GLogLock;
TQXSecretProtector::TLogProc& LogProc() {
  static TQXSecretProtector::TLogProc proc;
  return proc;
}

}  // namespace

TQXSecretProtector::TQXSecretProtector(const String& AKeyFile) : FKeyFile(AKeyFile) {}

String TQXSecretProtector::DefaultKeyFile() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(GetSettingsFileName())) + u"profiles.key";
}

bool TQXSecretProtector::IsProtected(StringView AValue) { return AValue.substr(0, CMark.size()) == CMark; }

TQXSecretProtector::TLogProc TQXSecretProtector::SetLogProc(TLogProc AProc) {
  std::lock_guard<std::mutex> lock(GLogLock);
  TLogProc previous = std::move(LogProc());
  LogProc() = std::move(AProc);
  return previous;
}

// The lock is held while the procedure runs, so an installed procedure must not call Log or
// SetLogProc itself: the mutex is not recursive.
void TQXSecretProtector::Log(const String& AMessage) {
  std::lock_guard<std::mutex> lock(GLogLock);
  if (LogProc())
    LogProc()(AMessage);
  else
    std::cerr << Utf8Encode(AMessage) << std::endl;
}

bool TQXSecretProtector::CreateKeyFile(String& AReason) const {
  const String file = FKeyFile.empty() ? DefaultKeyFile() : FKeyFile;
  const String dir = ExtractFileDir(file);
  if (!dir.empty() && !ForceDirectories(dir, 0700)) {
    AReason = u"cannot create folder [" + dir + u"]: " + ErrnoText(errno);
    return false;
  }
  // The key is written whole into a work file of its own (mkstemp: exclusive, mode 0600) and then
  // linked under its name, which fails when the name exists: a reader never sees half a key, and
  // of two processes making the file at once one key wins and both use it.
  std::string work = Utf8Encode(file) + ".XXXXXX";
  // mkstemp replaces the X's inside work, which from here on holds the real name that link and
  // unlink need. The file lies beside the key file because a hard link cannot cross file systems.
  const int fd = mkstemp(work.data());
  if (fd < 0) {
    AReason = u"cannot create key file [" + file + u"]: " + ErrnoText(errno);
    return false;
  }
  TKey key;
  bool written = false;
  try {
    RandomBytes(key.FBytes, sizeof(key.FBytes));
    written = fchmod(fd, 0600) == 0 && write(fd, key.FBytes, sizeof(key.FBytes)) == sizeof(key.FBytes) &&
              fsync(fd) == 0;
  } catch (const Exception& e) {
    AReason = u"no random bytes for the key: " + e.GetMessage();
  }
  // Saved before close, which may change errno.
  const int writeErrno = errno;
  close(fd);
  bool linked = false;
  if (written) {
    // EEXIST counts as success: ReadKey then opens the key already there, and the one made here
    // goes with the work file.
    linked = link(work.c_str(), Utf8Encode(file).c_str()) == 0 || errno == EEXIST;
    if (!linked) AReason = u"cannot create key file [" + file + u"]: " + ErrnoText(errno);
  } else if (AReason.empty()) {
    AReason = u"cannot write key file [" + file + u"]: " + ErrnoText(writeErrno);
  }
  unlink(work.c_str());
  return linked;
}

bool TQXSecretProtector::ReadKey(unsigned char* AKey, bool ACreate, String& AReason) const {
  const String file = FKeyFile.empty() ? DefaultKeyFile() : FKeyFile;
  const std::string name = Utf8Encode(file);
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file is made. One that exists but cannot be opened is not replaced, since
  // values protected with its key could no longer be read.
  if (fd < 0 && errno == ENOENT && ACreate) {
    if (!CreateKeyFile(AReason)) return false;
    fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    AReason = u"cannot open key file [" + file + u"]: " + ErrnoText(errno);
    return false;
  }
  // The checks go through the open descriptor, so they hold for the very file the key is read
  // from, even if the name changes hands meanwhile. With the mask 077, mode 0600 passes and 0640
  // is refused.
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (!ok)
    AReason = u"cannot inspect key file [" + file + u"]: " + ErrnoText(errno);
  else if (!S_ISREG(st.st_mode))
    AReason = u"key file [" + file + u"] is not a regular file";
  else if (st.st_uid != geteuid())
    AReason = u"key file [" + file + u"] belongs to another user";
  else if ((st.st_mode & 077) != 0)
    AReason = u"key file [" + file + u"] is open to other users";
  else if (st.st_size != static_cast<off_t>(CKeySize))
    AReason = u"key file [" + file + u"] does not hold a key";
  // The checks above report through AReason, so it must be empty on entry: Protect clears it and
  // Unprotect passes a new string.
  ok = ok && AReason.empty();
  if (ok && read(fd, AKey, CKeySize) != static_cast<ssize_t>(CKeySize)) {
    ok = false;
    AReason = u"cannot read key file [" + file + u"]";
  }
  close(fd);
  if (!ok) OPENSSL_cleanse(AKey, CKeySize);
  return ok;
}

bool TQXSecretProtector::Protect(StringView APlain, String& AResult, String& AReason) const {
  AResult.clear();
  AReason.clear();
  TKey key;
  if (!ReadKey(key.FBytes, true, AReason)) return false;
  TWiped plain{Utf8Encode(APlain)};
  // GCM ciphertext is as long as its plain text. For "abc" the blob has 12 + 3 + 16 = 31 bytes,
  // with the ciphertext at 12 and the tag at 15.
  std::vector<unsigned char> blob(CNonceSize + plain.FBytes.size() + CTagSize);
  TCipherContext ctx;
  int len = 0;
  bool ok = ctx.FContext != nullptr;
  try {
    // Each call needs a new nonce, because GCM loses its protection when one repeats under the
    // same key. The same password therefore gives a different text each time.
    if (ok) RandomBytes(blob.data(), CNonceSize);
  } catch (const Exception& e) {
    AReason = u"no random bytes for the nonce: " + e.GetMessage();
    return false;
  }
  // The tag can be fetched only after EVP_EncryptFinal_ex, so the order of this chain matters; the
  // first failing call ends it.
  ok = ok && EVP_EncryptInit_ex(ctx.FContext, EVP_aes_256_gcm(), nullptr, key.FBytes, blob.data()) == 1 &&
       EVP_EncryptUpdate(ctx.FContext, blob.data() + CNonceSize, &len,
                         reinterpret_cast<const unsigned char*>(plain.FBytes.data()),
                         static_cast<int>(plain.FBytes.size())) == 1 &&
       EVP_EncryptFinal_ex(ctx.FContext, blob.data() + CNonceSize + len, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.FContext, EVP_CTRL_GCM_GET_TAG, static_cast<int>(CTagSize),
                           blob.data() + CNonceSize + plain.FBytes.size()) == 1;
  if (!ok) {
    AReason = u"the cipher library failed";
    return false;
  }
  AResult = String(CMark) + Base64(blob.data(), blob.size());
  return true;
}

bool TQXSecretProtector::Unprotect(StringView AProtected, String& APlain) const {
  APlain.clear();
  std::vector<unsigned char> blob;
  // At least 28 bytes are required, or the unsigned subtraction for size below would wrap. An
  // empty password gives exactly 28.
  if (!IsProtected(AProtected) || !FromBase64(AProtected.substr(CMark.size()), blob) ||
      blob.size() < CNonceSize + CTagSize)
    return false;
  TKey key;
  String reason;
  // No key is made here, as a new one could not decrypt an existing value.
  if (!ReadKey(key.FBytes, false, reason)) {
    Log(u"A saved password is not read: " + reason);
    return false;
  }
  const size_t size = blob.size() - CNonceSize - CTagSize;
  TWiped plain{std::string(size, '\0')};
  TCipherContext ctx;
  int len = 0;
  // The expected tag must be set before EVP_DecryptFinal_ex, which compares it and fails on a
  // wrong key or a changed byte. APlain is filled only after that, so unverified bytes do not
  // reach the caller.
  const bool ok =
      ctx.FContext && EVP_DecryptInit_ex(ctx.FContext, EVP_aes_256_gcm(), nullptr, key.FBytes, blob.data()) == 1 &&
      EVP_DecryptUpdate(ctx.FContext, reinterpret_cast<unsigned char*>(plain.FBytes.data()), &len,
                        blob.data() + CNonceSize, static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.FContext, EVP_CTRL_GCM_SET_TAG, static_cast<int>(CTagSize),
                          blob.data() + CNonceSize + size) == 1 &&
      EVP_DecryptFinal_ex(ctx.FContext, reinterpret_cast<unsigned char*>(plain.FBytes.data()) + len, &len) == 1;
  if (!ok) return false;
  APlain = Utf8Decode(plain.FBytes);
  return true;
}

}  // namespace Quonix
