// Binary storage streams from outside (files, embedded form data) through the reader: every
// record kind is read with every payload type. A damaged stream may only raise the library's
// storage errors; nothing may read past the stream, crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "uQXStanError.h"
#include "uQXStanStorage.h"

using namespace Quonix;

namespace {

void Walk(TQXBinStorage& s, TMemoryStream& stream) {
  for (int step = 0; step < 4096; ++step) {
    const int64_t pos = stream.GetPosition();
    if (s.IsObjectEnd(String())) {
      s.ReadObjectEnd(String());
    } else if (s.TestObject(u"Exception") || s.TestObject(u"DBEngineException")) {
      s.LoadObject();
    } else if (!s.ReadObjectBegin(String()).empty()) {
      // entered
    }
    if (stream.GetPosition() != pos) continue;
    // A property or column value: read it in every typed way that matches.
    s.ReadString(u"Name", String());
    s.ReadAnsiString(u"A", AnsiString());
    s.ReadInteger(u"Count", 0);
    s.ReadInt64(u"Big", 0);
    s.ReadFloat(u"F", 0);
    s.ReadBoolean(u"Flag", false);
    s.ReadEnum(u"Type", TQXDataType::dtUnknown);
    uint16_t key = 0;
    if (stream.GetSize() - stream.GetPosition() >= 2) {
      std::memcpy(&key, static_cast<const uint8_t*>(stream.GetMemory()) + stream.GetPosition(), 2);
      void* buff;
      uint32_t len;
      const auto type = static_cast<TQXDataType>(step % EnumCount<TQXDataType>());
      s.ReadValue(u"C", key, type, buff, len);
    }
    if (stream.GetPosition() == pos) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TQXBinStorage s;
  try {
    s.Open(String(), &stream, TQXStorageMode::smRead);
    Walk(s, stream);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 710 && e.GetQXCode() != 712 && e.GetQXCode() != 715) __builtin_trap();
  }
  return 0;
}
