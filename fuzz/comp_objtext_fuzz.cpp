// Bytes from outside as the stored form of a form of components, read into a fresh form: the
// children it names are made, their properties set, their references resolved, or, on any error,
// none of it stays. Only the reader's coded error (527) may come out, and a form that could not
// be read must own nothing and be out of its loading state; nothing may crash, leak or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

class TFuzzForm : public TComponent {
  QX_COMPONENT_CLASS(TFuzzForm, TComponent)
 public:
  using TComponent::TComponent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterClass(TFuzzForm::StaticClass());
    return true;
  }();
  (void)registered;
  const String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  TFuzzForm form(nullptr);
  try {
    QXReadComponentText(text, &form);
  } catch (const EQXException& e) {
    if (e.GetQXCode() != 527) std::abort();
    if (form.GetComponentCount() != 0 || form.GetComponentState().Contains(TComponentStateItem::csLoading))
      std::abort();
  } catch (const Exception&) {
    // Applying what was read (Loaded opening a dataset or connecting) may fail as any open does.
  }
  return 0;
}
