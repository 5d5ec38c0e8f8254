// The bridge's base unit over the stand-in framework: the library found through the environment,
// the factory-wide error handler of the library object (the opening connection named, the handler
// before it put back when the object goes), the native exception's text and kinds, and the
// metadata version read as a number.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "../../../stan/uQXStanStorage_fixture.h"
#include "dbx4_standin.h"
#include "uQXPhysTDBXBase.h"

using namespace Quonix;

namespace {

class TDBXBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Load, which finds the library through this variable. The last argument
    // overwrites a value already there, such as the missing path an earlier test leaves behind.
    ASSERT_EQ(setenv("QX_DBX4_LIB", QX_DBX4_STANDIN, 1), 0);
    FControl = dlopen(QX_DBX4_STANDIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FControl, nullptr) << dlerror();
    Control<void (*)()>("qxdbx_reset")();
    FLib = std::make_unique<TQXTDBXLibrary>();
    ASSERT_TRUE(FLib->Load(true));
    ASSERT_NE(FLib->GetFactory(), nullptr);
  }
  void TearDown() override {
    FLib.reset();
    // Null when dlopen failed in SetUp, since the framework runs TearDown even after a fatal
    // failure there.
    if (FControl) {
      Control<void (*)()>("qxdbx_reset")();
      dlclose(FControl);
    }
  }
  template <class F>
  F Control(const char* AName) const {
    // Nothing checks F against the exported function, so the caller must spell its signature
    // exactly.
    auto f = reinterpret_cast<F>(dlsym(FControl, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  void Inject(int ACode, const char* AMessage) const {
    Control<int (*)(const char*, int, int, const char*)>("qxdbx_inject")("GetConnection", 1, ACode, AMessage);
  }
  // Opens a SQLite connection through the factory; answers the exception it raised, if any.
  std::unique_ptr<ETDBXNativeException> OpenFails() const {
    dbx4::TDBXProperties p;
    p.Add("DriverName", "SQLite");
    p.Add("Database", ":memory:");
    try {
      // The caller owns the connection; deleting it at once means a successful open leaves nothing
      // behind.
      delete FLib->GetFactory()->GetConnection(p);
    } catch (const ETDBXNativeException& e) {
      // Copied because the caught exception ends with the handler. Other exception types are not
      // caught and fail the test.
      return std::make_unique<ETDBXNativeException>(e);
    }
    return nullptr;
  }

  void* FControl = nullptr;
  std::unique_ptr<TQXTDBXLibrary> FLib;
};

TEST_F(TDBXBaseTest, LibraryIsFoundThroughTheVariable) {
  EXPECT_EQ(TQXTDBXLibrary::LibraryFileName(), String(S(QX_DBX4_STANDIN)));
  // FLib has already loaded, so this affects only the object created below; the next SetUp sets
  // the variable again.
  ASSERT_EQ(setenv("QX_DBX4_LIB", "/nonexistent/libdbx.so", 1), 0);
  TQXTDBXLibrary missing;
  EXPECT_FALSE(missing.Load(false));
  EXPECT_EQ(missing.GetFactory(), nullptr);
  EXPECT_THROW(missing.Load(true), EQXException);
}

TEST_F(TDBXBaseTest, FactoryErrorsNameTheOpeningConnection) {
  // A local, so it is gone before TearDown frees the factory on which it must put the old handler
  // back.
  TQXPhysTDBXLib lib(FLib->GetFactory());
  struct TCase {
    const char* Driver;  // as the opening connection names it
    int Code;
    const char* Message;
    TQXCommandExceptionKind Kind;
    const char* Prefix;
  } cases[] = {
      {"SQLite", 23, "row locked", TQXCommandExceptionKind::ekRecordLocked, "[Quonix][Phys][TDBX][SQLite] row locked"},
      {"", 21, "Bad user credentials", TQXCommandExceptionKind::ekUserPwdInvalid, "[Quonix][Phys][TDBX][<unknown>]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // The handler takes the name from here, not from the properties: OpenFails passes SQLite for
    // both rows, yet the second, with an empty name, expects <unknown>.
    lib.SetCurrentConnection(nullptr, S(c.Driver));
    Inject(c.Code, c.Message);
    std::unique_ptr<ETDBXNativeException> e = OpenFails();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), c.Code);
    EXPECT_EQ(e->GetKind(), c.Kind);
    // Pos counts from 1, so 1 means the message starts with the prefix.
    EXPECT_EQ(Pos(S(c.Prefix), e->GetMessage()), 1) << StringToUtf8(e->GetMessage());
  }
  lib.SetCurrentConnection(nullptr, String());
}

TEST_F(TDBXBaseTest, FreedLibraryObjectPutsBackTheHandlerItReplaced) {
  int before = 0;
  // The handler owns the error it receives and deletes it. It returns instead of raising, which is
  // why OpenFails answers null below although the open failed.
  FLib->GetFactory()->SetOnError([&before](dbx4::TDBXError* AError) {
    delete AError;
    ++before;
  });
  { TQXPhysTDBXLib lib(FLib->GetFactory()); }
  // The next failure must reach the handler that was there before, not the freed object.
  Inject(2, "after the driver went");
  EXPECT_EQ(OpenFails(), nullptr);
  EXPECT_EQ(before, 1);
  // The handler refers to the local counter, so it must come off before the test returns, while
  // the factory lives on until TearDown.
  FLib->GetFactory()->SetOnError(nullptr);
}

// Code 21 depends on the text: "gone" gives ekServerGone, while "invalid user credentials given"
// gives ekUserPwdInvalid. The match is case-sensitive, so "User Credentials" falls back to
// ekServerGone. Codes 10 and 100 share one kind.
TEST(TDBXErrors, KindByCodeAndCredentialsText) {
  struct TCase {
    int Code;
    const char16_t* Message;
    TQXCommandExceptionKind Kind;
  } cases[] = {
      {10, u"no data", TQXCommandExceptionKind::ekNoDataFound},
      {100, u"no data", TQXCommandExceptionKind::ekNoDataFound},
      {12, u"login", TQXCommandExceptionKind::ekUserPwdInvalid},
      {21, u"gone", TQXCommandExceptionKind::ekServerGone},
      {23, u"locked", TQXCommandExceptionKind::ekRecordLocked},
      {25, u"missing", TQXCommandExceptionKind::ekObjNotExists},
      {99, u"other", TQXCommandExceptionKind::ekOther},
      {21, u"invalid user credentials given", TQXCommandExceptionKind::ekUserPwdInvalid},
      {21, u"invalid User Credentials given", TQXCommandExceptionKind::ekServerGone},
  };
  for (const auto& c : cases) EXPECT_EQ(QXTDBXErrorKind(c.Code, c.Message), c.Kind) << c.Code;
}

TEST(TDBXErrors, SecretsInTheMessageAreMasked) {
  ETDBXNativeException e(u"SQLite", 12, u"cannot log in with User_Name=sa;Password=s3cr3t");
  EXPECT_EQ(Pos(u"s3cr3t", e.GetMessage()), 0) << StringToUtf8(e.GetMessage());
  ASSERT_EQ(e.GetErrorCount(), 1);
  // The text is held twice, in the exception and in its error item, so the masking has to cover
  // both.
  EXPECT_EQ(Pos(u"s3cr3t", e.GetErrors(0)->GetMessage()), 0);
  EXPECT_GT(Pos(u"User_Name=sa", e.GetMessage()), 0);
  EXPECT_EQ(e.GetErrorCode(), 12);
}

// Stored and read back under its own name, the exception keeps its class, code and kind.
TEST(TDBXErrors, StoredAsTDBXNativeException) {
  static std::once_flag registered;
  std::call_once(registered, QXPhysTDBXBaseInitialize);
  ETDBXNativeException e(u"Firebird", 23, u"lock conflict");
  std::unique_ptr<TObject> obj = QuonixTest::StoreAndLoad<TQXBinStorage>(&e, u"TDBXNativeException");
  // Loading answers a plain TObject; the cast is what shows that the stored name led back to the
  // right class.
  auto* back = dynamic_cast<ETDBXNativeException*>(obj.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetErrorCount(), 1);
  EXPECT_EQ(back->GetErrors(0)->GetKind(), TQXCommandExceptionKind::ekRecordLocked);
  EXPECT_EQ(back->GetErrorCode(), 23);
  EXPECT_EQ(back->GetMessage(), e.GetMessage());
}

// As text "10.0" would sort before "4.0"; as a number it is newer. "3.99" stays below 4, and an
// empty version counts as not DBX4.
TEST(TDBXVersions, MetadataVersionComparedAsNumber) {
  struct TCase {
    const char16_t* Version;
    bool DBX4;
  } cases[] = {{u"4.0", true}, {u"10.0", true}, {u"4.1", true}, {u"3.0", false}, {u"3.99", false}, {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(QXTDBXIsDBX4(c.Version), c.DBX4) << StringToUtf8(c.Version);
}

}  // namespace
