// Protection of the passwords that the login dialog keeps in its history. A protected value is
// the text "qxp1:" followed by the base64 of nonce (12 bytes), ciphertext and tag (16 bytes) of
// AES-256-GCM over the value's UTF-8 bytes, so it can never be taken for a plain value. The key
// is the user's own: 32 random bytes in a key file beside the settings store, made with mode 0600
// and read only while it is a regular file (no link followed), owned by the user and closed to
// everyone else. Nothing here needs a GUI toolkit.
#pragma once

#include <functional>

#include "RtlTypes.h"

namespace Quonix {

class TQXSecretProtector {
 public:
  static constexpr std::u16string_view CMark = u"qxp1:";
  static constexpr size_t CKeySize = 32;

  // AKeyFile: the key file; empty for the user's (DefaultKeyFile).
  explicit TQXSecretProtector(const String& AKeyFile = String());

  // "<settings folder>/profiles.key", looked up at each call (tests move XDG_CONFIG_HOME).
  static String DefaultKeyFile();
  // True when the text carries the mark of a protected value.
  static bool IsProtected(StringView AValue);

  // The protected form of APlain in AResult. The key file is made on first use. False when no key
  // can be had (AReason then tells why; AResult is empty): the caller keeps the value out of the
  // store.
  bool Protect(StringView APlain, String& AResult, String& AReason) const;
  // The plain value of a protected text. False for a text without the mark, a key that cannot be
  // read, or a value that does not decrypt (another key, a changed byte): APlain is empty then.
  bool Unprotect(StringView AProtected, String& APlain) const;

  // Where the reasons for keeping a password out of a store go: standard error unless a program
  // or a test installs its own. Answers the previous one.
  using TLogProc = std::function<void(const String& AMessage)>;
  static TLogProc SetLogProc(TLogProc AProc);
  static void Log(const String& AMessage);

 private:
  // Reads the key; with ACreate makes the file first when it does not exist. False with a reason.
  bool ReadKey(unsigned char* AKey, bool ACreate, String& AReason) const;
  bool CreateKeyFile(String& AReason) const;
  String FKeyFile;
};

}  // namespace Quonix
