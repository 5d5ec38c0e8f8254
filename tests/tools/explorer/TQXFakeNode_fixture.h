// Explorer nodes for the tests: a node whose status, name, children and failures a test sets,
// and which counts its calls; its expander lists the names it was given.
#pragma once

#include <memory>
#include <vector>

#include "RtlExcept.h"
#include "fBase.h"

namespace QuonixTest {

using namespace Quonix;

// A node whose status, children and hooks a test sets; it counts its calls.
class TFakeNode : public TQXExplorerNode {
 public:
  TFakeNode(TQXExplorerNode* AParent, const String& AName, TQXExplorerNodeStatuses AStatus,
            IQXExplorerTree* ATree = nullptr)
      : TQXExplorerNode(AParent, ATree) {
    SetObjectName(AName);
    SetStoredStatus(AStatus);
  }
  String GetTemplateName() override { return FTemplate; }
  // Reported as open (or closed) on top of the stored status.
  TQXExplorerNodeStatuses GetStatus() override {
    TQXExplorerNodeStatuses status = TQXExplorerNode::GetStatus();
    if (FActive) status += TQXExplorerNodeStatus::nsActive;
    return status;
  }
  void SetActive(bool AValue) { FActive = AValue; }
  bool FActive = false;
  std::vector<String> FChildNames;
  String FTemplate = u"obj";
  String FChildTemplate = u"obj";
  TQXExplorerNodeStatuses FChildStatus{TQXExplorerNodeStatus::nsExpandable, TQXExplorerNodeStatus::nsPassive};
  int FClosed = 0, FDeleted = 0, FOpened = 0;
  // The expander fails after this many children; -1 never. DoOpen fails while FOpenError is set.
  int FFailAfter = -1;
  String FOpenError;

 protected:
  void DoClose() override { ++FClosed; }
  void DoDelete() override { ++FDeleted; }
  void DoOpen() override {
    ++FOpened;
    if (!FOpenError.empty()) throw Exception(FOpenError);
  }
  TQXExplorerNode* DoNewChild() override {
    auto* child = new TFakeNode(this, String(), FChildStatus);
    child->FTemplate = FChildTemplate;
    return child;
  }
  std::unique_ptr<TQXExplorerNodeExpander> DoCreateExpander() override;
};

class TFakeExpander : public TQXExplorerNodeExpander {
 public:
  explicit TFakeExpander(TFakeNode* ANode) : TQXExplorerNodeExpander(ANode), FOwner(ANode) {}
  TQXExplorerNode* Next() override {
    if (FOwner->FFailAfter >= 0 && static_cast<int>(FAt) == FOwner->FFailAfter)
      throw Exception(u"The list broke off");
    if (FAt >= FOwner->FChildNames.size()) return nullptr;
    return new TFakeNode(FOwner, FOwner->FChildNames[FAt++], FOwner->FChildStatus);
  }

 private:
  TFakeNode* FOwner;
  size_t FAt = 0;
};

inline std::unique_ptr<TQXExplorerNodeExpander> TFakeNode::DoCreateExpander() {
  return std::make_unique<TFakeExpander>(this);
}

inline const TQXExplorerNodeStatuses CRootStatus{TQXExplorerNodeStatus::nsExpandable, TQXExplorerNodeStatus::nsEditable,
                                                TQXExplorerNodeStatus::nsDataEditable,
                                                TQXExplorerNodeStatus::nsInsertable};
inline const TQXExplorerNodeStatuses CDefStatus{
    TQXExplorerNodeStatus::nsExpandable,      TQXExplorerNodeStatus::nsSettingsInvalidate,
    TQXExplorerNodeStatus::nsEditable,        TQXExplorerNodeStatus::nsNameEditable,
    TQXExplorerNodeStatus::nsDataEditable,    TQXExplorerNodeStatus::nsParentInsertable,
    TQXExplorerNodeStatus::nsTest,            TQXExplorerNodeStatus::nsDeletable};

}  // namespace QuonixTest
