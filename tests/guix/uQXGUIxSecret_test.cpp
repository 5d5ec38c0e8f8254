// The saved-password protector: values round-trip only under the key that protected them, any
// change to a stored value is caught, and the key file is made private and refused unless it is.
#include "uQXGUIxSecret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../drivers/uQXTestTempFolder_fixture.h"
#include "RtlString.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

namespace fs = std::filesystem;

String Str(const fs::path& APath) { return Utf8Decode(APath.string()); }

// Uses lstat, so a symbolic link is seen as itself and not as its target. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a comparison with 0600 fails on those too.
mode_t ModeOf(const fs::path& APath) {
  struct stat st {};
  EXPECT_EQ(::lstat(APath.c_str(), &st), 0) << APath;
  return st.st_mode & 07777;
}

class GUIxSecret : public testing::Test {
 protected:
  void SetUp() override {
    // SetLogProc hands back the procedure it replaces, which TearDown puts back. The lambda holds
    // this, so it must not stay installed after the fixture is gone.
    FPrevious = TQXSecretProtector::SetLogProc([this](const String& AMessage) { FLog.push_back(AMessage); });
  }
  void TearDown() override { TQXSecretProtector::SetLogProc(std::move(FPrevious)); }
  std::vector<String> FLog;
  TQXSecretProtector::TLogProc FPrevious;
  TQXTestTempFolder FDir{"qxsecret"};
  // Built from FDir, so it has to be declared after it. The sub folder does not exist yet, which
  // leaves its creation to the first Protect.
  fs::path FKey = FDir.Path() / "sub" / "profiles.key";
};

}  // namespace

TEST_F(GUIxSecret, ValuesComeBackUnderTheirKeyAndNeverAsTheyWere) {
  const TQXSecretProtector protector(Str(FKey));
  const String values[] = {u"s3cret", u"", u"pass word;=[x]", u"\u043f\u0430\u0440\u043e\u043b\u044c \U0001F511",
                           String(300, u'x')};
  for (const String& value : values) {
    String stored, reason, back;
    ASSERT_TRUE(protector.Protect(value, stored, reason)) << Utf8Encode(reason);
    EXPECT_TRUE(TQXSecretProtector::IsProtected(stored));
    EXPECT_EQ(stored.find(u"\r"), String::npos);
    // In this list the empty value alone is skipped: searching for an empty string finds it at 0,
    // so the check could not pass.
    if (value.size() > 3) {
      EXPECT_EQ(stored.find(value), String::npos);
    }
    EXPECT_TRUE(protector.Unprotect(stored, back));
    EXPECT_EQ(back, value);
    String again;
    ASSERT_TRUE(protector.Protect(value, again, reason));
    EXPECT_NE(again, stored) << "a fresh nonce each time";
  }
  // The key file and the folder made for it are the user's only.
  EXPECT_EQ(ModeOf(FKey), 0600u);
  EXPECT_EQ(ModeOf(FKey.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(FKey), TQXSecretProtector::CKeySize);
  EXPECT_EQ(std::distance(fs::directory_iterator(FKey.parent_path()), fs::directory_iterator()), 1)
      << "no work file left";
}

TEST_F(GUIxSecret, AChangedOrForeignValueGivesNothing) {
  const TQXSecretProtector protector(Str(FKey));
  String stored, reason;
  ASSERT_TRUE(protector.Protect(u"s3cret-value", stored, reason));
  String flipped = stored;
  // An A turns into B and anything else into A, so the middle character is sure to change.
  flipped[stored.size() / 2] = flipped[stored.size() / 2] == u'A' ? u'B' : u'A';
  String otherKeys;
  // The same text under a second key file, so that the key is what differs.
  ASSERT_TRUE(TQXSecretProtector(Str(FDir.Path() / "other.key")).Protect(u"s3cret-value", otherKeys, reason));
  const struct {
    const char* What;
    String Value;
  } cases[] = {
      {"one character changed", flipped},
      {"cut short", stored.substr(0, stored.size() - 4)},
      {"only the mark", String(TQXSecretProtector::CMark)},
      {"not base64", String(TQXSecretProtector::CMark) + u"!!!!"},
      {"no mark", stored.substr(TQXSecretProtector::CMark.size())},
      {"another key's value", otherKeys},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that a failed call clears its output.
    String plain = u"left over";
    EXPECT_FALSE(protector.Unprotect(c.Value, plain)) << c.What;
    EXPECT_TRUE(plain.empty()) << c.What;
  }
}

TEST_F(GUIxSecret, AKeyFileOthersCouldReadOrSwapIsRefused) {
  fs::create_directories(FKey.parent_path());
  const fs::path real = FDir.Path() / "real.key";
  String stored, reason;
  // Protected with a good key: if the link in the first row were followed, both calls below would
  // succeed.
  ASSERT_TRUE(TQXSecretProtector(Str(real)).Protect(u"x", stored, reason));
  const struct {
    const char* What;
    std::function<void()> Make;
  } cases[] = {
      {"a link to a good key", [&] { fs::create_symlink(real, FKey); }},
      {"open to the group", [&] {
         fs::copy_file(real, FKey);
         fs::permissions(FKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"too short", [&] {
         std::ofstream(FKey, std::ios::binary) << "short";
         // The mode is made right here, so that the length is the reason for the refusal.
         fs::permissions(FKey, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"a folder", [&] { fs::create_directory(FKey); }},
  };
  for (const auto& c : cases) {
    c.Make();
    const TQXSecretProtector protector(Str(FKey));
    String result = u"left over";
    reason.clear();
    EXPECT_FALSE(protector.Protect(u"s3cret", result, reason)) << c.What;
    EXPECT_TRUE(result.empty()) << c.What;
    EXPECT_FALSE(reason.empty()) << c.What;
    String plain;
    EXPECT_FALSE(protector.Unprotect(stored, plain)) << c.What;
    ASSERT_FALSE(FLog.empty()) << c.What;
    // Unprotect has no reason argument, so its refusal is looked for in the log, whose last entry
    // is the newest.
    EXPECT_NE(FLog.back().find(u"A saved password is not read: "), String::npos) << c.What;
    // Frees the path for the next row. For the link this removes the link itself and leaves
    // real.key in place.
    fs::remove(FKey);
  }
}
