// XML storage documents from outside (dataset files) through the reader: objects entered and
// left in document order, every property and column value read in every typed way. A damaged
// document may only raise the storage's own errors; nothing may crash, leak or loop.
#include <cstddef>
#include <cstdint>

#include "uQXStanError.h"
#include "uQXStanStorage.h"

using namespace Quonix;

namespace {

void ReadProperties(TQXStorage& s, int& step) {
  s.ReadString(u"Name", String());
  s.ReadAnsiString(u"A", AnsiString());
  s.ReadInteger(u"Count", 0);
  s.ReadLongWord(u"Size", 0);
  s.ReadInt64(u"Big", 0);
  s.ReadFloat(u"F", 0);
  s.ReadDate(u"D", TDateTime());
  s.ReadBoolean(u"Flag", false);
  s.ReadEnum(u"Type", TQXDataType::dtUnknown);
  void* buff;
  uint32_t len;
  const auto type = static_cast<TQXDataType>(step++ % EnumCount<TQXDataType>());
  s.ReadValue(u"C", 0, type, buff, len);
}

// The object just entered: its properties, then its children in document order.
void ReadObject(TQXStorage& s, const String& name, int depth, int& step) {
  ReadProperties(s, step);
  while (depth < 64 && !s.IsObjectEnd(name)) {
    if (s.TestObject(u"Exception")) {
      s.LoadObject();
      continue;
    }
    const String child = s.ReadObjectBegin(String());
    ReadObject(s, child, depth + 1, step);
    s.ReadObjectEnd(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TQXXMLStorage s(nullptr);
  try {
    s.Open(String(), &stream, TQXStorageMode::smRead);
    int step = 0;
    const String root = s.ReadObjectBegin(String());
    ReadObject(s, root, 0, step);
    s.ReadObjectEnd(root);
  } catch (const EQXException& e) {
    const int code = e.GetQXCode();
    if (code != 711 && code != 712 && code != 713 && code != 715 && code != 718) __builtin_trap();
  }
  return 0;
}
