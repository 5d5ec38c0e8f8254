// Declared column types and stored dates and times come from database files, which anyone may
// have written. Whatever they hold must give a data type, a date, a time or no value; nothing
// may crash or raise.
//
// Input: the first byte chooses what the rest is.
//   bit 0 clear: a declared type; the text before a line break is the column name
//                (bits 1-2: the StringFormat)
//   bit 0 set:   a stored value read as date, time, stamp and Boolean (bits 1-2: the database's
//                DateTimeFormat; bit 3: the bytes are a real, else a text, also read as a BLOB)
#include <cstdint>
#include <cstring>

#include "RtlString.h"
#include "uQXPhysSQLite.h"

using namespace Quonix;

namespace {

using K = TSQLiteExtDataType;

struct TEngine {
  TSQLiteLib Lib{nullptr};
  std::unique_ptr<TSQLiteDatabase> DB;
  std::unique_ptr<TSQLiteStatement> Stmt;
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXResourceOptions::StaticClass(), nullptr)};

  TEngine() {
    Lib.Load(String(), String());
    DB = std::make_unique<TSQLiteDatabase>(&Lib, nullptr, nullptr);
    DB->Open(u":memory:", TSQLiteDatabaseMode::smCreate, TSQLiteSharedCache::scPrivate);
    Stmt = std::make_unique<TSQLiteStatement>(DB.get(), nullptr);
    Stmt->SetStrsTrim(false);
    Stmt->SetStrsEmpty2Null(false);
    Stmt->Prepare(u"SELECT ?1, CAST(?1 AS BLOB)");
    new TSQLiteBind(Stmt->GetParams());
    new TSQLiteColumn(Stmt->GetColumns());
    new TSQLiteColumn(Stmt->GetColumns());
  }
};

constexpr K CFormats[] = {K::etString, K::etInteger, K::etDateTime, K::etUnknown};

void ReadStoredValue(TEngine& AEngine, uint8_t AMode, const uint8_t* AData, size_t ASize) {
  AEngine.DB->SetDateTimeFormat(CFormats[(AMode >> 1) & 3]);
  TSQLiteValue* param = AEngine.Stmt->GetParams()->GetItems(0);
  if (AMode & 8) {
    double real = 0;
    std::memcpy(&real, AData, std::min(ASize, sizeof real));
    param->SetAsFloat(real);
  } else {
    param->SetAsWideString(Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize)));
  }
  AEngine.Stmt->Execute();
  for (int i = 0; i < 2; ++i) {
    TSQLiteValue* column = AEngine.Stmt->GetColumns()->GetItems(i);
    for (const K kind : {K::etDate, K::etTime, K::etDateTime, K::etBoolean}) {
      alignas(16) uint8_t buffer[16];
      void* p = buffer;
      int n = sizeof buffer;
      if (column->GetData(p, n, false, kind) && kind == K::etDateTime) {
        // A stamp that reads is a calendar value: it converts without error.
        TSQLTimeStamp s;
        std::memcpy(&s, buffer, sizeof s);
        if (s.Year != 0) QXSQLTimeStamp2DateTime(s);
      }
      column->GetData(p, n, true, kind);
    }
  }
  AEngine.Stmt->Reset();
}

void MapDeclaredType(TEngine& AEngine, uint8_t AMode, const uint8_t* AData, size_t ASize) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(AData), ASize));
  const size_t lineBreak = text.find(u'\n');
  const String col = lineBreak == String::npos ? String(u"c") : text.substr(0, lineBreak);
  const String type = lineBreak == String::npos ? text : text.substr(lineBreak + 1);
  String baseCol, baseType;
  TQXDataType dataType;
  TQXDataAttributes attrs;
  uint32_t len;
  int32_t prec, scale;
  QXSQLiteTypeName2QXDataType(AEngine.Opts.Get(), CFormats[(AMode >> 1) & 3], col, type, baseCol, baseType, dataType,
                              attrs, len, prec, scale);
  if (Ord(dataType) < 0 || Ord(dataType) >= EnumCount<TQXDataType>() || prec < 0 || scale < 0) __builtin_trap();
  QXSQLiteExtDataType2DataType(QXSQLiteDataType2ExtDataType(dataType, K::etString), dataType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static TEngine engine;
  if (ASize == 0) return 0;
  if (AData[0] & 1)
    ReadStoredValue(engine, AData[0], AData + 1, ASize - 1);
  else
    MapDeclaredType(engine, AData[0], AData + 1, ASize - 1);
  return 0;
}
