// The base of every explorer frame (tree, property pages, script windows): registered with the
// explorer manager for its lifetime, told of option and connection changes.
#pragma once

#include <QWidget>

#include "fBase.h"

namespace Quonix {

class TfrmBase : public QWidget, public IQXExplorerFrame {
 public:
  explicit TfrmBase(QWidget* AParent = nullptr);
  ~TfrmBase() override;

  void OptionsChanged() override {}
  void ConnectionChanged(TQXCustomConnection* AConnection, TQXConnectionAction AAction) override {}
};

}  // namespace Quonix
