// The property page of a connection definition: the connection editor's Definition, Advanced
// and Info panels on three tabs. One editor serves the whole run; each page borrows its panels
// and gives them back when it goes.
#pragma once

#include "fBase.h"
#include "fBaseDesc.h"

class QTabWidget;

namespace Quonix {

class TfrmQXGUIxFormsConnEdit;

class TfrmConnectionDefDesc : public TfrmBaseDesc, public IQXBaseOther {
 public:
  explicit TfrmConnectionDefDesc(IQXBaseFile& ATreeFile, QWidget* AParent = nullptr);
  ~TfrmConnectionDefDesc() override;

  // The editor whose panels the pages borrow, made on first use and kept until the application
  // goes.
  static TfrmQXGUIxFormsConnEdit* Editor();
  QTabWidget* GetPageControl() const { return pcMain; }

  void LoadData() override;
  void SaveData() override;
  void PostChanges() override;
  void UpdateReadOnly() override;
  void ResetState(bool AClear) override;
  // Asks first with the option "Confirmations".
  void ResetPageData() override;
  // The driver's wizard over the definition; true when it changed it.
  bool RunWizard() override;
  void Test() override;

  // IQXBaseOther
  bool CanShowHelp() override { return true; }
  void ShowHelp() override;
  bool CanShowBLOB() override { return false; }
  void ShowBLOB() override {}

 private:
  void pcMainChange();

  QTabWidget* pcMain;
  QWidget* tsDefinition;
  QWidget* tsAdvanced;
  QWidget* tsConnectionInfo;
  bool FWizardChanged = false;
};

}  // namespace Quonix
