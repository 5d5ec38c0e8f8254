// The design-time "Setup" dialog: the restrictions of the design-time object lists (catalog,
// schema, ownership, name mask, table kinds, full names) and two switches of the design-time
// package. The values are process-wide, loaded from the per-user settings store (section
// "DesignTime") when the application starts, and stored again when the dialog closes with OK.
#pragma once

#include "uQXGUIxFormsfOptsBase.h"
#include "uQXPhysIntf.h"

class QCheckBox;
class QLineEdit;

namespace Quonix {

extern String GQXDTCatalog;
extern String GQXDTSchema;
extern TQXPhysObjectScopes GQXDTScope;
extern String GQXDTMask;
extern TQXPhysTableKinds GQXDTTableKinds;
extern bool GQXDTFullName;
extern bool GQXMoniEnabled;
extern bool GQXDCFieldsEditor;

class TfrmQXGUIxFormsDesignTimeOptions : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsDesignTimeOptions();

  // Shows the dialog over the values; true when the user chose OK, after the values and the
  // store were written. Cancel changes nothing.
  static bool Execute();

  // The controls from the values.
  void Prepare() override;
  // The values from the controls (each set from its boxes only), then all eight keys stored.
  void WriteBack() override;
  // Has the driver layer drop its cached metadata; the dialog stays.
  void btnRefreshMetadataClick();

 private:
  QCheckBox* NewCheck(QWidget* AParent, const char* AName, const char* ACaption);
  QLineEdit* FEdtCatalog;
  QLineEdit* FEdtSchema;
  QCheckBox* FCbMy;
  QCheckBox* FCbOther;
  QCheckBox* FCbSystem;
  QLineEdit* FEdtMask;
  QCheckBox* FCbTable;
  QCheckBox* FCbView;
  QCheckBox* FCbSynonym;
  QCheckBox* FCbTempTable;
  QCheckBox* FCbFullName;
  QCheckBox* FCbTracing;
  QCheckBox* FCbDCFieldsEditor;
};

// Reads the values from the settings store: with a "DesignTime" section each key with its
// default for a missing key, else the defaults of a fresh profile. Run when a QXApplication is made.
void QXGUIxDesignTimeOptionsLoad();
// Writes all eight keys.
void QXGUIxDesignTimeOptionsSave();

void QXGUIxFormsfDesignTimeOptionsInitialize();
void QXGUIxFormsfDesignTimeOptionsFinalize();

}  // namespace Quonix
