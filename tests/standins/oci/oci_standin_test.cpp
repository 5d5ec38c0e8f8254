// The stand-in OCI client through raw calls, as a client library is called: handles and
// descriptors counted while alive, attributes, error records, injected failures, the call log,
// entries not built yet, the version it reports, and the builds and files beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "oci_standin.h"

namespace {

// The stand-in's values, written here from the vendor's documentation apart from both sides.
constexpr int CSuccess = 0, CError = -1, CInvalidHandle = -2, CNoData = 100;
constexpr uint32_t CEnv = 1, CErrorHandle = 2, CStmt = 4, CDescLob = 50;

using TEnvCreate = int (*)(void**, uint32_t, void*, void*, void*, void*, size_t, void**);
using THandleAlloc = int (*)(const void*, void**, uint32_t, size_t, void**);
using THandleFree = int (*)(void*, uint32_t);
using TAttrSet = int (*)(void*, uint32_t, void*, uint32_t, uint32_t, void*);
using TAttrGet = int (*)(const void*, uint32_t, void*, uint32_t*, uint32_t, void*);
using TErrorGet = int (*)(void*, uint32_t, unsigned char*, int32_t*, unsigned char*, uint32_t, uint32_t);
using TClientVersion = void (*)(int*, int*, int*, int*, int*);
using TServerVersion = int (*)(void*, void*, unsigned char*, uint32_t, uint8_t);

// The stand-in opened as the loader opens it; every test starts from a reset one with an
// environment and an error handle of its own, freed at the end.
class OCIStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    FLib = dlopen(QX_OCI_FAKE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(FLib, nullptr) << dlerror();
    qxoci_reset_ = Get<void (*)()>("qxoci_reset");
    qxoci_reset_();
    ASSERT_EQ(Get<TEnvCreate>("OCIEnvCreate")(&FEnv, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), CSuccess);
    ASSERT_EQ(Get<THandleAlloc>("OCIHandleAlloc")(FEnv, &FErr, CErrorHandle, 0, nullptr), CSuccess);
  }
  void TearDown() override {
    if (FEnv) {
      EXPECT_EQ(Get<THandleFree>("OCIHandleFree")(FEnv, CEnv), CSuccess);
    }
    if (FLib) dlclose(FLib);
  }
  template <class F>
  F Get(const char* AName) const {
    auto f = reinterpret_cast<F>(dlsym(FLib, AName));
    if (f == nullptr) throw std::runtime_error(std::string("the stand-in lacks ") + AName);
    return f;
  }
  int Live() const { return Get<int (*)()>("qxoci_live_handles")(); }
  int LiveDescriptors() const { return Get<int (*)()>("qxoci_live_descriptors")(); }
  // Record n of the error handle: its code and text, or status 100 past the last.
  int Record(uint32_t AIndex, int32_t& ACode, std::string& AText) const {
    unsigned char text[512] = {};
    ACode = 0;
    const int status = Get<TErrorGet>("OCIErrorGet")(FErr, AIndex, nullptr, &ACode, text, sizeof text, CErrorHandle);
    AText = reinterpret_cast<char*>(text);
    return status;
  }

  void* FLib = nullptr;
  void (*qxoci_reset_)() = nullptr;
  void* FEnv = nullptr;
  void* FErr = nullptr;
};

TEST_F(OCIStandin, HandlesAndDescriptorsAreCountedUntilFreedAndAnEnvironmentFreesItsOwn) {
  const int handles = Live(), descriptors = LiveDescriptors();
  auto alloc = Get<THandleAlloc>("OCIHandleAlloc");
  auto free = Get<THandleFree>("OCIHandleFree");
  void* stmt = nullptr;
  ASSERT_EQ(alloc(FEnv, &stmt, CStmt, 0, nullptr), CSuccess);
  void* lob = nullptr;
  ASSERT_EQ(Get<THandleAlloc>("OCIDescriptorAlloc")(FEnv, &lob, CDescLob, 0, nullptr), CSuccess);
  EXPECT_EQ(Live(), handles + 1);
  EXPECT_EQ(LiveDescriptors(), descriptors + 1);

  // A handle freed as another type, or a parent that is no environment, is refused.
  EXPECT_EQ(free(stmt, CErrorHandle), CInvalidHandle);
  void* child = nullptr;
  EXPECT_EQ(alloc(stmt, &child, CStmt, 0, nullptr), CInvalidHandle);
  EXPECT_EQ(Get<THandleFree>("OCIDescriptorFree")(lob, CStmt), CInvalidHandle);
  EXPECT_EQ(free(stmt, CStmt), CSuccess);
  EXPECT_EQ(free(stmt, CStmt), CInvalidHandle);  // gone
  EXPECT_EQ(Live(), handles);

  // The environment takes its error handle and the descriptor along.
  ASSERT_EQ(free(FEnv, CEnv), CSuccess);
  FEnv = nullptr;
  EXPECT_EQ(Live(), handles - 2);
  EXPECT_EQ(LiveDescriptors(), descriptors);
}

TEST_F(OCIStandin, AttributesReadBackAsSetAndAnUnknownOneIsAnErrorRecord) {
  auto set = Get<TAttrSet>("OCIAttrSet");
  auto get = Get<TAttrGet>("OCIAttrGet");
  uint32_t rows = 500;
  ASSERT_EQ(set(FErr, CErrorHandle, &rows, sizeof rows, 11, FErr), CSuccess);
  // A handle-valued attribute is passed as the pointer itself, with size 0.
  ASSERT_EQ(set(FErr, CErrorHandle, FEnv, 0, 6, FErr), CSuccess);
  uint32_t back = 0, size = 99;
  ASSERT_EQ(get(FErr, CErrorHandle, &back, &size, 11, FErr), CSuccess);
  EXPECT_EQ(back, 500u);
  EXPECT_EQ(size, sizeof rows);
  void* handle = nullptr;
  ASSERT_EQ(get(FErr, CErrorHandle, &handle, nullptr, 6, FErr), CSuccess);
  EXPECT_EQ(handle, FEnv);
  // The type must be the handle's own.
  EXPECT_EQ(get(FErr, CStmt, &back, nullptr, 11, FErr), CInvalidHandle);

  EXPECT_EQ(get(FErr, CErrorHandle, &back, nullptr, 4242, FErr), CError);
  int32_t code;
  std::string text;
  ASSERT_EQ(Record(1, code, text), CSuccess);
  EXPECT_EQ(code, 24315);
  EXPECT_NE(text.find("4242"), std::string::npos) << text;
}

TEST_F(OCIStandin, AnInjectedStatusHitsTheNthCallWithItsRecordsInOrderThenNoData) {
  auto set = Get<TAttrSet>("OCIAttrSet");
  auto inject = Get<int (*)(const char*, int, int, const char*)>("qxoci_inject");
  uint32_t v = 1;
  ASSERT_EQ(inject("OCIAttrSet", 2, CError, "1017|ORA-01017: invalid username/password\n28000|second"), 0);
  EXPECT_EQ(inject("OCIAttrSet", 0, CError, ""), -1);
  EXPECT_EQ(set(FErr, CErrorHandle, &v, sizeof v, 11, FErr), CSuccess);
  EXPECT_EQ(set(FErr, CErrorHandle, &v, sizeof v, 11, FErr), CError);
  int32_t code;
  std::string text;
  ASSERT_EQ(Record(1, code, text), CSuccess);
  EXPECT_EQ(code, 1017);
  EXPECT_EQ(text, "ORA-01017: invalid username/password");
  ASSERT_EQ(Record(2, code, text), CSuccess);
  EXPECT_EQ(code, 28000);
  EXPECT_EQ(Record(3, code, text), CNoData);
  EXPECT_EQ(Record(0, code, text), CNoData);
  // Used up; the next call starts with no records.
  EXPECT_EQ(set(FErr, CErrorHandle, &v, sizeof v, 11, FErr), CSuccess);
  EXPECT_EQ(Record(1, code, text), CNoData);
}

TEST_F(OCIStandin, AnEntryNotBuiltYetFailsWithARecordNamingIt) {
  EXPECT_EQ(Get<int (*)(void*, void*)>("OCIResultSetToStmt")(nullptr, FErr), CError);
  int32_t code;
  std::string text;
  ASSERT_EQ(Record(1, code, text), CSuccess);
  EXPECT_EQ(code, 3001);
  EXPECT_NE(text.find("OCIResultSetToStmt"), std::string::npos) << text;
  EXPECT_NE(text.find("stand-in"), std::string::npos) << text;
}

TEST_F(OCIStandin, TheCallLogKeepsEveryCallInOrderUntilReset) {
  auto calls = Get<int (*)()>("qxoci_call_count");
  auto name = Get<const char* (*)(int)>("qxoci_call_name");
  auto callsOf = Get<int (*)(const char*)>("qxoci_calls_of");
  // SetUp made an environment and an error handle.
  ASSERT_EQ(calls(), 2);
  EXPECT_STREQ(name(0), "OCIEnvCreate");
  EXPECT_STREQ(name(1), "OCIHandleAlloc");
  EXPECT_EQ(name(2), nullptr);
  Get<int (*)(void*, void*)>("OCIBreak")(FEnv, FErr);
  EXPECT_STREQ(name(2), "OCIBreak");
  EXPECT_EQ(callsOf("OCIBreak"), 1);
  auto inject = Get<int (*)(const char*, int, int, const char*)>("qxoci_inject");
  inject("OCIBreak", 1, CError, "");
  qxoci_reset_();
  EXPECT_EQ(calls(), 0);
  // The injection went with the reset.
  EXPECT_EQ(Get<int (*)(void*, void*)>("OCIBreak")(FEnv, FErr), CSuccess);
}

TEST_F(OCIStandin, ItSaysWhatItIsAndReportsTheVersionSet) {
  auto version = Get<TClientVersion>("OCIClientVersion");
  int v[5] = {};
  version(&v[0], &v[1], &v[2], &v[3], &v[4]);
  EXPECT_EQ(v[0] * 100 + v[1], 1102);  // the default, 11.2.0.4.0
  EXPECT_EQ(v[3], 4);
  Get<void (*)(int, int, int, int, int)>("qxoci_set_client_version")(9, 0, 1, 1, 0);
  version(&v[0], &v[1], &v[2], &v[3], &v[4]);
  EXPECT_EQ(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], 9011);
  const std::string text = Get<const char* (*)()>("qxoci_version_text")();
  EXPECT_NE(text.find("not an Oracle client"), std::string::npos) << text;
  EXPECT_NE(text.find("9.0.1.1.0"), std::string::npos) << text;
  unsigned char banner[256] = {};
  ASSERT_EQ(Get<TServerVersion>("OCIServerVersion")(FEnv, FErr, banner, sizeof banner, CEnv), CSuccess);
  EXPECT_EQ(reinterpret_cast<char*>(banner), text);
}

TEST(OCIStandinBuilds, EachLacksOnlyItsEntryAndTheVendorFileNameLinksToTheWholeOne) {
  struct TCase {
    const char* File;
    const char* Lacks;  // nullptr: lacks nothing
  };
  for (const TCase& c : {TCase{QX_OCI_FAKE, nullptr}, TCase{QX_OCI_NOPING, "OCIPing"},
                         TCase{QX_OCI_NOVERSION, "OCIClientVersion"}}) {
    SCOPED_TRACE(c.File);
    void* lib = dlopen(c.File, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* entry : {"OCIPing", "OCIClientVersion", "OCIStmtExecute", "OCILobFileOpen"})
      EXPECT_EQ(dlsym(lib, entry) == nullptr, c.Lacks && std::string(c.Lacks) == entry) << entry;
    dlclose(lib);
  }
  // The link and the whole build are one instance; the data file beside them is empty.
  void* whole = dlopen(QX_OCI_FAKE, RTLD_NOW | RTLD_LOCAL);
  void* linked = dlopen(QX_OCI_DIR "/libclntsh.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(linked, nullptr) << dlerror();
  EXPECT_EQ(dlsym(whole, "qxoci_reset"), dlsym(linked, "qxoci_reset"));
  dlclose(linked);
  dlclose(whole);
  struct stat st {};
  ASSERT_EQ(stat(QX_OCI_DIR "/libociei.so", &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

}  // namespace

namespace {

using TLobCreateTemporary = int (*)(void*, void*, void*, uint16_t, uint8_t, uint8_t, int, uint16_t);
using TLobWrite = int (*)(void*, void*, void*, uint32_t*, uint32_t, void*, uint32_t, uint8_t, void*, void*, uint16_t,
                          uint8_t);
using TLobRead = int (*)(void*, void*, void*, uint32_t*, uint32_t, void*, uint32_t, void*, void*, uint16_t, uint8_t);
constexpr int CNeedData = 99;
constexpr uint32_t CSvcCtx = 3;
constexpr uint16_t CAL32UTF8 = 873, CWE8ISO8859P1 = 31;

}  // namespace

// A character LOB's amounts as the vendor's documentation gives them: in a set of varying width a
// write's amount in and a read's amount out count bytes, in a set of one width characters; reads
// come in rounds of whole characters.
TEST_F(OCIStandin, CharacterLobAmountsCountBytesOnlyInASetOfVaryingWidth) {
  void* svc = nullptr;
  void* lob = nullptr;
  ASSERT_EQ(Get<THandleAlloc>("OCIHandleAlloc")(FEnv, &svc, CSvcCtx, 0, nullptr), CSuccess);
  ASSERT_EQ(Get<THandleAlloc>("OCIDescriptorAlloc")(FEnv, &lob, CDescLob, 0, nullptr), CSuccess);
  ASSERT_EQ(Get<TLobCreateTemporary>("OCILobCreateTemporary")(svc, FErr, lob, CAL32UTF8, 1, 2, 0, 10), CSuccess);
  std::string text = "a\xC3\xA4\xC3\xB6" "b";  // four characters, six bytes
  uint32_t amount = 4;  // characters: a client set of varying width takes bytes
  const auto write = Get<TLobWrite>("OCILobWrite");
  EXPECT_EQ(write(svc, FErr, lob, &amount, 1, text.data(), 6, 0, nullptr, nullptr, CAL32UTF8, 1), CError);
  int32_t code;
  std::string message;
  ASSERT_EQ(Record(1, code, message), CSuccess);
  EXPECT_EQ(code, 29275);  // the fourth byte is inside a character
  amount = 6;
  ASSERT_EQ(write(svc, FErr, lob, &amount, 1, text.data(), 6, 0, nullptr, nullptr, CAL32UTF8, 1), CSuccess);
  EXPECT_EQ(amount, 4u);  // characters written
  Get<void (*)(int)>("qxoci_set_lob_round")(3);
  const auto read = Get<TLobRead>("OCILobRead");
  char buffer[16] = {};
  amount = 4;
  EXPECT_EQ(read(svc, FErr, lob, &amount, 1, buffer, sizeof buffer, nullptr, nullptr, CAL32UTF8, 1), CNeedData);
  EXPECT_EQ(amount, 3u);  // "a" and "ä": three bytes
  EXPECT_EQ(read(svc, FErr, lob, &amount, 1, buffer + 3, sizeof buffer - 3, nullptr, nullptr, CAL32UTF8, 1), CSuccess);
  EXPECT_EQ(amount, 3u);  // "ö" and "b"
  EXPECT_EQ(std::string(buffer, 6), text);
  // Latin-1: one byte a character, amounts in characters.
  amount = 4;
  EXPECT_EQ(read(svc, FErr, lob, &amount, 1, buffer, sizeof buffer, nullptr, nullptr, CWE8ISO8859P1, 1), CNeedData);
  EXPECT_EQ(amount, 3u);
  EXPECT_EQ(read(svc, FErr, lob, &amount, 1, buffer + 3, sizeof buffer - 3, nullptr, nullptr, CWE8ISO8859P1, 1),
            CSuccess);
  EXPECT_EQ(amount, 1u);
  EXPECT_EQ(std::string(buffer, 4), "a\xE4\xF6" "b");
  EXPECT_EQ(Get<int (*)()>("qxoci_temporary_lobs")(), 1);
  EXPECT_EQ(Get<THandleFree>("OCIDescriptorFree")(lob, CDescLob), CSuccess);
  EXPECT_EQ(Get<int (*)()>("qxoci_temporary_lobs")(), 0);
}
