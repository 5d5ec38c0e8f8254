// Column descriptions and values as a Firebird peer sends them, read by the InterBase/Firebird
// wrapper's variables over the system's client library (which decodes dates and times; no server
// is attached). The input:
//   byte 0: the number of columns, 1 + (byte % 4)
//   then per column 8 bytes: type, scale, subtype and length, 16 bits each (little-endian)
//   then the bytes of the row: per column its indicator (2 bytes) and its value area
// A description the wrapper cannot read is refused with 337; a value outside its type's range
// with 43. Any other failure, a read past a value's area or a text longer than its area is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RtlString.h"
#include "uQXPhysIBWrapper.h"

using namespace Quonix;

namespace {

TIBLib& Lib() {
  static TIBLib* lib = [] {
    auto* l = new TIBLib(nullptr);
    l->Load(String(), String());
    return l;
  }();
  return *lib;
}

int16_t Word(const uint8_t* AP) {
  int16_t w;
  std::memcpy(&w, AP, 2);
  return w;
}

bool Allowed(const EQXException& AError) { return AError.GetQXCode() == 43 || AError.GetQXCode() == 337; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = 1 + data[0] % 4;
  if (size < 1 + 8 * static_cast<size_t>(count)) return 0;
  TIBEnv env(&Lib(), nullptr);
  TIBDatabase db(&env, nullptr);
  TIBTransaction tr(&env, nullptr);
  TIBStatement stmt(&db, &tr, nullptr);
  TIBVariables* vars = stmt.GetOutVars();
  vars->SetVarCount(count);
  const uint8_t* p = data + 1;
  for (int i = 0; i < count; ++i, p += 8) {
    TIBVariable* var = vars->GetItems(i);
    var->Setsqltype(Word(p));
    var->Setsqlscale(Word(p + 2));
    var->Setsqlsubtype(Word(p + 4));
    var->Setsqllen(Word(p + 6));
  }
  try {
    for (int i = 0; i < count; ++i) vars->GetItems(i)->CheckDescription(true);
  } catch (const EQXException& e) {
    if (!Allowed(e)) __builtin_trap();
    return 0;
  }
  vars->CheckBuff();
  // The row as the client writes it: never more than a value's area, a VARYING's length within it.
  const uint8_t* row = p;
  size_t left = size - static_cast<size_t>(row - data);
  for (int i = 0; i < count; ++i) {
    TIBVariable* var = vars->GetItems(i);
    const TIBEntry e = var->GetEntry();
    const size_t area = static_cast<size_t>(var->GetBindSize()) - 2;
    int16_t indicator = left >= 2 ? Word(row) : 0;
    const size_t taken = std::min(left, size_t{2});
    row += taken;
    left -= taken;
    std::memcpy(*e.sqlind, &indicator, 2);  // bind areas are not aligned
    if (*e.sqldata == nullptr) continue;
    const size_t n = std::min(left, area);
    std::memcpy(*e.sqldata, row, n);
    row += n;
    left -= n;
    if (var->GetSQLDataType() == SQL_VARYING) {
      uint16_t len;
      std::memcpy(&len, *e.sqldata, 2);
      len = static_cast<uint16_t>(len % (var->GetDataSize() + 1));
      std::memcpy(*e.sqldata, &len, 2);
    }
  }
  for (int i = 0; i < count; ++i) {
    TIBVariable* var = vars->GetItems(i);
    try {
      var->DumpValue(0);
      if (var->GetSQLDataType() == SQL_ARRAY) continue;  // read through its own calls only
      void* ref = nullptr;
      uint32_t len = 0;
      if (!var->GetData(0, ref, len, true)) continue;
      const int type = var->GetSQLDataType();
      // A text never comes back longer than its area: characters of UTF-16, else bytes (an
      // 8-bit set's text in its UTF-8 form takes up to three bytes a character).
      if ((type == SQL_TEXT || type == SQL_VARYING) && len > 3 * static_cast<uint32_t>(var->GetDataSize())) __builtin_trap();
      std::vector<uint8_t> copy(64 + 2 * static_cast<size_t>(std::max(var->GetDataSize(), 0)) * 3);
      uint32_t copied = 0;
      var->GetData(copy.data(), copied);
    } catch (const EQXException& e) {
      if (!Allowed(e)) __builtin_trap();
    }
  }
  return 0;
}
