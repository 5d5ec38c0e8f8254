// Object text from outside (stored definitions) through the reader, into an object with every
// kind of property plus the format options (with their map-rule collection) that definitions
// stream. Reading either succeeds or raises EReadError, keeping what it assigned; whatever the
// object then holds is written, and that text must read into a fresh object and write the same.
#include <cstddef>
#include <cstdint>

#include "../tests/rtl/RtlObjTextFixture.h"
#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXStanOption.h"

namespace Quonix {

class TFuzzRoot : public TTextRoot {
  QX_CLASS(TFuzzRoot, TTextRoot)
  QX_PUBLISHED()
 public:
  TQXFormatOptions* GetFormat() const { return const_cast<TQXFormatOptions*>(&FFormat); }
  void SetFormat(TQXFormatOptions* value) { FFormat.Assign(value); }

 private:
  TQXFormatOptions FFormat;
};

const TPropTable& TFuzzRoot::StaticPropTable() {
  using T = TFuzzRoot;
  static const TPropTable table = [] {
    TPropTable t(&TTextRoot::StaticPropTable());
    TPropTableBuilder<T>(t).Prop(u"Format", &T::GetFormat, &T::SetFormat);
    return t;
  }();
  return table;
}

}  // namespace Quonix

using namespace Quonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TFuzzRoot root;
  try {
    ReadObjectText(text, &root);
  } catch (const EReadError&) {
  }
  const String written = ObjectToText(&root);
  TFuzzRoot copy;
  ReadObjectText(written, &copy);
  if (ObjectToText(&copy) != written) __builtin_trap();
  return 0;
}
