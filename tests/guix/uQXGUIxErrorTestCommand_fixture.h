// The failing command of the error dialogs' tests: a traced command's SQL and parameters, and a
// database exception that carries them.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "uQXStanIntf.h"
#include "uQXStanError.h"

namespace QuonixTest {

using namespace Quonix;

// A traced command's items: its SQL and its parameters.
class TTracedCommand : public TInterfacedObject, public IQXMoniAdapter {
  QX_CLASS(TTracedCommand, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXMoniAdapter)
 public:
  TTracedCommand(const String& ASQL, std::vector<std::pair<String, String>> AParams)
      : FSQL(ASQL), FParams(std::move(AParams)) {}
  uint32_t GetHandle() override { return 1; }
  int GetItemCount() override { return static_cast<int>(FParams.size()) + 1; }
  TQXMoniAdapterItemKinds GetSupportItems() override { return {TQXMoniAdapterItemKind::ikSQL}; }
  void GetItem(int AIndex, String& AName, Variant& AValue, TQXMoniAdapterItemKind& AKind) override {
    if (AIndex == 0) {
      AName = u"@SQL";
      AValue = FSQL;
      AKind = TQXMoniAdapterItemKind::ikSQL;
      return;
    }
    AName = FParams[AIndex - 1].first;
    AValue = FParams[AIndex - 1].second;
    AKind = TQXMoniAdapterItemKind::ikParam;
  }

 private:
  String FSQL;
  std::vector<std::pair<String, String>> FParams;
};

std::unique_ptr<EQXDBEngineException> NewError(const String& ASQL = String(),
                                               std::vector<std::pair<String, String>> AParams = {}) {
  auto e = std::make_unique<EQXDBEngineException>(1500, u"[Quonix][Phys]-1500. Table is missing\nline two");
  IPtr<TTracedCommand> command(new TTracedCommand(ASQL, std::move(AParams)));
  e->SetSQLAndParams(command.Get());
  return e;
}

}  // namespace QuonixTest
