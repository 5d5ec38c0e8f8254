// What the value tests share: raw forms as bytes, an open in-memory database with two test
// functions registered through the engine's C interface, and a column read as text.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "uQXPhysSQLiteTestDoubles_fixture.h"

namespace QuonixTest {

using K = TSQLiteExtDataType;
using TRaw = std::vector<uint8_t>;

template <class T>
TRaw Raw(const T& AValue) {
  TRaw r(sizeof(T));
  std::memcpy(r.data(), &AValue, sizeof(T));
  return r;
}
inline TRaw Text8(const std::string& AText) { return TRaw(AText.begin(), AText.end()); }
inline TRaw Text16(const String& AText) {
  TRaw r(AText.size() * 2);
  if (!r.empty()) std::memcpy(r.data(), AText.data(), r.size());
  return r;
}

// An open in-memory database with
//   qx_echo(x)  reads its argument as EchoKind (by reference or by value) and returns it as
//               that kind; by reference, BCD and currency values travel as their texts
//   qx_fail(x)  fails with the text x, or with the engine code x when it is an integer
class TSQLiteDBTest : public TSQLiteTest {
 protected:
  void SetUp() override {
    TSQLiteTest::SetUp();
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    sqlite3* db = DB->GetDBHandle();
    ASSERT_EQ(sqlite3_create_function_v2(db, "qx_echo", 1, SQLITE_UTF8, this, Echo, nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function_v2(db, "qx_fail", 1, SQLITE_UTF8, this, Fail, nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    DB.reset();
    TSQLiteTest::TearDown();
  }

  // Column AIndex of the current row as UTF-8 text; "" for null.
  static std::string ColumnText(TSQLiteStatement& AStmt, int AIndex) {
    const unsigned char* text = sqlite3_column_text(AStmt.GetStmtHandle(), AIndex);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

  std::unique_ptr<TSQLiteDatabase> DB;
  K EchoKind = K::etUnknown;
  bool EchoByRef = true;
  std::string EchoError;  // the message of an exception the echo met

 private:
  static void Echo(sqlite3_context* AContext, int, sqlite3_value** AArgs) {
    auto* self = static_cast<TSQLiteDBTest*>(sqlite3_user_data(AContext));
    try {
      TSQLiteInput input(self->DB.get(), self->EchoKind);
      input.SetHandle(AArgs[0]);
      TSQLiteOutput output(self->DB.get(), self->EchoKind);
      output.SetHandle(AContext);
      TRaw buffer(2048);
      void* p = self->EchoByRef ? nullptr : buffer.data();
      int n = self->EchoKind == K::etUString ? 1024 : 2048;
      if (!input.GetData(p, n, self->EchoByRef)) return output.Clear();
      const bool text = self->EchoByRef && (self->EchoKind == K::etNumber || self->EchoKind == K::etCurrency);
      output.SetData(p, n, text ? K::etUString : K::etUnknown);
    } catch (const Exception& e) {
      self->EchoError = Utf8Encode(e.GetMessage());
      sqlite3_result_error(AContext, "echo failed", -1);
    }
  }

  static void Fail(sqlite3_context* AContext, int, sqlite3_value** AArgs) {
    auto* self = static_cast<TSQLiteDBTest*>(sqlite3_user_data(AContext));
    TSQLiteInput input(self->DB.get());
    input.SetHandle(AArgs[0]);
    TSQLiteOutput output(self->DB.get());
    output.SetHandle(AContext);
    if (input.GetIntDataType() == SQLITE_INTEGER)
      output.SetErrorCode(int(input.GetAsInteger()));
    else
      output.SetErrorText(input.GetAsWideString());
  }
};

}  // namespace QuonixTest
