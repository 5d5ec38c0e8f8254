// The explorer's main window as the tree sees it, for the tests: it logs what it is asked, and
// applies or declines pending changes as a test sets.
#pragma once

#include <vector>

#include "fBase.h"
#include "uQXStanIntf.h"

namespace QuonixTest {

using namespace Quonix;

// The main window as the tree sees it: it logs what it is asked, and applies or declines.
class TFakeHost : public IQXExplorerHost {
 public:
  void BeginWait() override { ++FWaits; }
  void EndWait() override { --FWaits; }
  void SetCurrentNode(TQXExplorerNode* ANode) override { Log(u"current", ANode); }
  void UpdatePropertyPageData(TQXExplorerNode* ANode) override { Log(u"data", ANode); }
  void UpdatePropertyPageState(TQXExplorerNode* ANode) override { Log(u"state", ANode); }
  void UpdateStatusBar(TQXExplorerNode* ANode) override { Log(u"status", ANode); }
  void SaveChanges(bool) override { ++FSaves; }
  bool ApplyConditionally() override { return FApply; }
  IQXStanConnectionDefs* GetConnectionDefs() override { return FDefs.Get(); }

  void Log(const String& AWhat, TQXExplorerNode* ANode) {
    FLog.push_back(AWhat + u" " + (ANode ? ANode->GetObjectName() : String(u"-")));
  }
  std::vector<String> FLog;
  int FWaits = 0;
  int FSaves = 0;
  bool FApply = true;
  IPtr<IQXStanConnectionDefs> FDefs;
};

}  // namespace QuonixTest
