// The frame of fetch options: shows a TQXFetchOptions and writes back only what the user changed,
// so every other value keeps following its parent level.
#pragma once

#include "uQXGUIxFormsOptionFrame.h"

namespace Quonix {

class TQXFetchOptions;

class TfrmQXGUIxFormsFetchOptions : public TQXGUIxFormsOptionFrame {
 public:
  explicit TfrmQXGUIxFormsFetchOptions(QWidget* AParent = nullptr);

  // Shows the values in effect (own or inherited); no change notification meanwhile.
  void LoadFrom(TQXFetchOptions* AOpts);
  // Assigns each value whose control differs from it; a bad integer raises before anything is
  // assigned.
  void SaveTo(TQXFetchOptions* AOpts);

 private:
  QComboBox* fo_cbxMode;
  QComboBox* fo_cbxCursor;
  QCheckBox* fo_cbUnidirectional;
  QLineEdit* fo_edtRowSetSize;
  QLineEdit* fo_edtRecsMax;
  QCheckBox* fo_cbAutoClose;
  QComboBox* fo_cbxFetchAll;
  QComboBox* fo_cbxRecordCountMode;
  QCheckBox* fo_cbIBlobs;
  QCheckBox* fo_cbIDetails;
  QCheckBox* fo_cbIMeta;
  QCheckBox* fo_cbCBlobs;
  QCheckBox* fo_cbCDetails;
  QCheckBox* fo_cbCMeta;
  QLineEdit* fo_edtDetailDelay;
  QCheckBox* fo_cbDetailOptimize;
  QCheckBox* fo_cbDetailCascade;
  QCheckBox* fo_cbLiveWindowParanoic;
  QCheckBox* fo_cbLiveWindowFastFirst;
};

}  // namespace Quonix
