/*
 * Builds the panels of update options and copies values between their controls and a
 * TQXUpdateOptions. LoadFrom fills the controls under a TModifiedLock, and SaveTo collects the
 * differences in a TWriter and assigns them in one final step. Combo boxes carry enum values as
 * item indexes, so the item lists in the constructor, the casts in LoadFrom and SaveTo and the
 * presets must stay in step. GeneratorFree names the controls that SetSQLGenerator takes out of
 * play, and Skipped applies that same list to loading and saving. The shortcut menu goes through
 * ApplyPreset, which touches controls and leaves the options object alone.
 */
#include "uQXGUIxFormsfUpdateOptions.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "QXApplication.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

// A control and the label the form layout gave it, enabled together.
void EnableWithLabel(QWidget* AControl, bool AEnabled) {
  AControl->setEnabled(AEnabled);
  // The control must already have a parent widget. qobject_cast gives null when that parent has no
  // layout or one that is not a form layout, and labelForField gives null for a row without a
  // label; in both cases the control alone changes.
  if (auto* form = qobject_cast<QFormLayout*>(AControl->parentWidget()->layout()))
    if (QWidget* label = form->labelForField(AControl)) label->setEnabled(AEnabled);
}

}  // namespace

TfrmQXGUIxFormsUpdateOptions::TfrmQXGUIxFormsUpdateOptions(QWidget* AParent)
    : TQXGUIxFormsOptionFrame(QStringLiteral("Update Options"), AParent) {
  setObjectName(QStringLiteral("frmQXGUIxFormsUpdateOptions"));
  QFrame* general = AddPanel("uo_Panel6", QStringLiteral(" General Updating"));
  uo_cbEnableInsert = AddCheck(general, "uo_cbEnableInsert", QStringLiteral("Enable &insert"));
  uo_cbEnableUpdate = AddCheck(general, "uo_cbEnableUpdate", QStringLiteral("Enable u&pdate"));
  uo_cbEnableDelete = AddCheck(general, "uo_cbEnableDelete", QStringLiteral("Enable &delete"));
  uo_SpeedButton1 = new QToolButton(general);
  uo_SpeedButton1->setObjectName(QStringLiteral("uo_SpeedButton1"));
  uo_SpeedButton1->setText(QStringLiteral("Shortcuts ..."));
  PanelLayout(general)->addRow(uo_SpeedButton1);
  uo_PopupMenu1 = new QMenu(this);
  uo_PopupMenu1->setObjectName(QStringLiteral("uo_PopupMenu1"));
  // The null entry becomes a separator and takes no preset number, so the numbers run from 0 to 3
  // over five entries: "Fast updates" sits at array index 3 but gets preset 2. Reordering the
  // captions changes which case of ApplyPreset they reach.
  const char* presets[] = {"Read only", "Read, write", nullptr, "Fast updates", "Standard updates"};
  int preset = 0;
  for (const char* caption : presets) {
    if (!caption) {
      uo_PopupMenu1->addSeparator();
      continue;
    }
    QAction* action = uo_PopupMenu1->addAction(QLatin1String(caption));
    // preset is captured by value, so the action keeps the number it had in this pass although the
    // counter moves on. Using this as the context object ends the connection when the frame is
    // destroyed.
    QObject::connect(action, &QAction::triggered, this, QXGuarded([this, preset] { ApplyPreset(preset); }));
    ++preset;
  }
  QObject::connect(uo_SpeedButton1, &QToolButton::clicked, this, QXGuarded([this] { ShowMenu(); }));
  // Item positions must equal the numeric values of TUpdateMode, because LoadFrom casts the enum
  // to an index and SaveTo casts the index back. The same holds for the lock, refresh and
  // generator combos below; a reordered list would save a different mode than the one shown.
  uo_cbxUpdateMode = AddCombo(general, "uo_cbxUpdateMode", QStringLiteral("Update &mode:"),
                              {"upWhereAll", "upWhereChanged", "upWhereKeyOnly"}, false);
  uo_edtKeyFields = AddEdit(general, "uo_edtKeyFields", QStringLiteral("&Key fields:"));
  uo_edtUpdateTableName = AddEdit(general, "uo_edtUpdateTableName", QStringLiteral("Update &table:"));
  uo_cbUpdateChangedFields = AddCheck(general, "uo_cbUpdateChangedFields", QStringLiteral("&Update changed fields"));
  uo_cbUpdateNonBaseFields = AddCheck(general, "uo_cbUpdateNonBaseFields", QStringLiteral("U&pdate non-base fields"));
  QFrame* locking = AddPanel("uo_GroupBox2", QStringLiteral(" Locking "));
  uo_cbxLockMode = AddCombo(locking, "uo_cbxLockMode", QStringLiteral("Lock &mode:"),
                            {"lmNone", "lmPessimistic", "lmOptimistic"}, false);
  uo_cbxLockPoint = AddCombo(locking, "uo_cbxLockPoint", QStringLiteral("Lock &point:"), {"lpImmediate", "lpDeferred"},
                             false);
  uo_cbLockWait = AddCheck(locking, "uo_cbLockWait", QStringLiteral("&Wait for lock"));
  QFrame* refreshing = AddPanel("uo_GroupBox4", QStringLiteral(" Refreshing  "));
  uo_cbRefreshMode = AddCombo(refreshing, "uo_cbRefreshMode", QStringLiteral("&Refresh mode:"),
                              {"rmManual", "rmOnDemand", "rmAll"}, false);
  QFrame* autoInc = AddPanel("uo_GroupBox5", QStringLiteral(" Automatic incrementing "));
  uo_cbxFetchGeneratorsPoint = AddCombo(autoInc, "uo_cbxFetchGeneratorsPoint",
                                        QStringLiteral("Fetch next gener.\nvalue point:"),
                                        {"gpNone", "gpImmediate", "gpDeferred"}, false);
  uo_edtGeneratorName = AddEdit(autoInc, "uo_edtGeneratorName", QStringLiteral("&Generator:"));
  uo_edtAutoIncFields = AddEdit(autoInc, "uo_edtAutoIncFields", QStringLiteral("&Autoinc fields:"));
  QFrame* posting = AddPanel("uo_GroupBox3", QStringLiteral(" Posting Changes"));
  uo_cbCountUpdatedRecords = AddCheck(posting, "uo_cbCountUpdatedRecords", QStringLiteral("&Check updated records count"));
  uo_cbCheckRequired = AddCheck(posting, "uo_cbCheckRequired", QStringLiteral("Check \"re&quired\" fields flag"));
  uo_cbCheckReadOnly = AddCheck(posting, "uo_cbCheckReadOnly", QStringLiteral("Check \"rea&donly\" fields flag"));
}

// The one list behind both effects of SQLGenerator, so a control added here is disabled in that
// mode and also stops being loaded and saved. Lock mode, lock wait, refresh mode, update mode and
// the three enable boxes are left out and keep working.
std::vector<QWidget*> TfrmQXGUIxFormsUpdateOptions::GeneratorFree() const {
  return {uo_cbxLockPoint,          uo_cbUpdateChangedFields, uo_cbCheckRequired,    uo_cbCheckReadOnly,
          uo_cbUpdateNonBaseFields, uo_cbCountUpdatedRecords, uo_edtUpdateTableName, uo_edtKeyFields,
          uo_cbxFetchGeneratorsPoint, uo_edtGeneratorName, uo_edtAutoIncFields};
}

bool TfrmQXGUIxFormsUpdateOptions::Skipped(QWidget* AControl) const {
  // With the mode off no control is skipped, so the list is not even built.
  if (!FSQLGenerator) return false;
  const std::vector<QWidget*> free = GeneratorFree();
  return std::find(free.begin(), free.end(), AControl) != free.end();
}

void TfrmQXGUIxFormsUpdateOptions::ShowMenu() {
  // popup returns at once, without waiting for a choice; a chosen preset arrives later through the
  // triggered connections made in the constructor.
  uo_PopupMenu1->popup(uo_SpeedButton1->mapToGlobal(QPoint(0, 0)));
}

void TfrmQXGUIxFormsUpdateOptions::SetSQLGenerator(bool AValue) {
  // FSQLGenerator starts false, so a first call with false leaves the controls as they are.
  if (FSQLGenerator == AValue) return;
  FSQLGenerator = AValue;
  // Held to the end of the method, so the resets below do not count as edits by the user.
  TModifiedLock lock(this);
  for (QWidget* control : GeneratorFree()) EnableWithLabel(control, !AValue);
  // While the mode is on, LoadFrom passes over these controls, so the values set here are not
  // replaced by those of the options. After the mode is switched off, LoadFrom has to run again to
  // show the stored ones.
  uo_cbUpdateChangedFields->setChecked(false);
  uo_cbUpdateNonBaseFields->setChecked(false);
  uo_cbCountUpdatedRecords->setChecked(true);
  uo_edtUpdateTableName->clear();
  uo_edtKeyFields->clear();
  // Index -1 leaves the combo with no selection; clearEditText has an effect just on an editable
  // combo box.
  uo_cbxFetchGeneratorsPoint->setCurrentIndex(-1);
  uo_cbxFetchGeneratorsPoint->clearEditText();
  uo_edtGeneratorName->clear();
  uo_edtAutoIncFields->clear();
}

// Numbers outside 0 to 3 change nothing. Presets 0 and 1 set the three enable boxes and leave the
// rest; 2 and 3 leave those boxes and set the mode controls. No TModifiedLock is held here, unlike
// in LoadFrom.
void TfrmQXGUIxFormsUpdateOptions::ApplyPreset(int APreset) {
  switch (APreset) {
    case 0:
    case 1:
      for (QCheckBox* check : {uo_cbEnableInsert, uo_cbEnableUpdate, uo_cbEnableDelete}) check->setChecked(APreset == 1);
      break;
    case 2:
    case 3: {
      // Preset 3 turns on changed fields and both field checks, with upWhereAll and rmOnDemand;
      // preset 2 turns them off, with upWhereKeyOnly and rmManual. The lock mode is lmOptimistic
      // in both.
      const bool standard = APreset == 3;
      uo_cbUpdateChangedFields->setChecked(standard);
      uo_cbxUpdateMode->setCurrentIndex(static_cast<int>(standard ? TUpdateMode::upWhereAll : TUpdateMode::upWhereKeyOnly));
      uo_cbxLockMode->setCurrentIndex(static_cast<int>(TQXLockMode::lmOptimistic));
      uo_cbRefreshMode->setCurrentIndex(static_cast<int>(standard ? TQXRefreshMode::rmOnDemand : TQXRefreshMode::rmManual));
      uo_cbCheckRequired->setChecked(standard);
      uo_cbCheckReadOnly->setChecked(standard);
      break;
    }
    default:
      break;
  }
}

void TfrmQXGUIxFormsUpdateOptions::LoadFrom(TQXUpdateOptions* AOpts) {
  TModifiedLock lock(this);
  // The three lambdas keep the Skipped test in one place, so a control that is out of play keeps
  // its present state whatever the options hold.
  auto check = [this](QCheckBox* ACheck, bool AValue) {
    if (!Skipped(ACheck)) ACheck->setChecked(AValue);
  };
  auto combo = [this](QComboBox* ACombo, int AIndex) {
    if (!Skipped(ACombo)) ACombo->setCurrentIndex(AIndex);
  };
  auto text = [this](QLineEdit* AEdit, const String& AValue) {
    if (!Skipped(AEdit)) ShowText(AEdit, AValue);
  };
  check(uo_cbEnableInsert, AOpts->GetEnableInsert());
  check(uo_cbEnableUpdate, AOpts->GetEnableUpdate());
  check(uo_cbEnableDelete, AOpts->GetEnableDelete());
  combo(uo_cbxLockMode, static_cast<int>(AOpts->GetLockMode()));
  combo(uo_cbxLockPoint, static_cast<int>(AOpts->GetLockPoint()));
  check(uo_cbLockWait, AOpts->GetLockWait());
  combo(uo_cbRefreshMode, static_cast<int>(AOpts->GetRefreshMode()));
  combo(uo_cbxFetchGeneratorsPoint, static_cast<int>(AOpts->GetFetchGeneratorsPoint()));
  text(uo_edtGeneratorName, AOpts->GetGeneratorName());
  combo(uo_cbxUpdateMode, static_cast<int>(AOpts->GetUpdateMode()));
  check(uo_cbUpdateChangedFields, AOpts->GetUpdateChangedFields());
  check(uo_cbUpdateNonBaseFields, AOpts->GetUpdateNonBaseFields());
  check(uo_cbCountUpdatedRecords, AOpts->GetCountUpdatedRecords());
  check(uo_cbCheckRequired, AOpts->GetCheckRequired());
  check(uo_cbCheckReadOnly, AOpts->GetCheckReadOnly());
  // These three texts exist just on TQXBottomUpdateOptions. For another kind of options the cast
  // gives null and the edits keep what they showed before.
  if (auto* bottom = dynamic_cast<TQXBottomUpdateOptions*>(AOpts)) {
    text(uo_edtAutoIncFields, bottom->GetAutoIncFields());
    text(uo_edtKeyFields, bottom->GetKeyFields());
    text(uo_edtUpdateTableName, bottom->GetUpdateTableName());
  }
}

void TfrmQXGUIxFormsUpdateOptions::SaveTo(TQXUpdateOptions* AOpts) {
  using O = TQXUpdateOptions;
  TWriter w;
  auto check = [&](QCheckBox* ACheck, bool (O::*AGet)() const, void (O::*ASet)(bool)) {
    if (!Skipped(ACheck)) w.Value(AOpts, AGet, ASet, ACheck->isChecked());
  };
  // The getter's return type supplies T, so one lambda serves five different enums. An index below
  // zero leaves the option as it is, rather than casting -1 to an enum value.
  auto combo = [&](QComboBox* ACombo, auto AGet, auto ASet) {
    using T = decltype((AOpts->*AGet)());
    const int i = ComboIndex(ACombo);
    if (!Skipped(ACombo) && i >= 0) w.Value(AOpts, AGet, ASet, static_cast<T>(i));
  };
  check(uo_cbEnableInsert, &O::GetEnableInsert, &O::SetEnableInsert);
  check(uo_cbEnableUpdate, &O::GetEnableUpdate, &O::SetEnableUpdate);
  check(uo_cbEnableDelete, &O::GetEnableDelete, &O::SetEnableDelete);
  combo(uo_cbxLockMode, &O::GetLockMode, &O::SetLockMode);
  combo(uo_cbxLockPoint, &O::GetLockPoint, &O::SetLockPoint);
  check(uo_cbLockWait, &O::GetLockWait, &O::SetLockWait);
  combo(uo_cbRefreshMode, &O::GetRefreshMode, &O::SetRefreshMode);
  combo(uo_cbxFetchGeneratorsPoint, &O::GetFetchGeneratorsPoint, &O::SetFetchGeneratorsPoint);
  if (!Skipped(uo_edtGeneratorName))
    w.Value(AOpts, &O::GetGeneratorName, &O::SetGeneratorName, ReadText(uo_edtGeneratorName));
  combo(uo_cbxUpdateMode, &O::GetUpdateMode, &O::SetUpdateMode);
  check(uo_cbUpdateChangedFields, &O::GetUpdateChangedFields, &O::SetUpdateChangedFields);
  check(uo_cbUpdateNonBaseFields, &O::GetUpdateNonBaseFields, &O::SetUpdateNonBaseFields);
  check(uo_cbCountUpdatedRecords, &O::GetCountUpdatedRecords, &O::SetCountUpdatedRecords);
  check(uo_cbCheckRequired, &O::GetCheckRequired, &O::SetCheckRequired);
  check(uo_cbCheckReadOnly, &O::GetCheckReadOnly, &O::SetCheckReadOnly);
  if (auto* bottom = dynamic_cast<TQXBottomUpdateOptions*>(AOpts)) {
    using B = TQXBottomUpdateOptions;
    auto text = [&](QLineEdit* AEdit, const String& (B::*AGet)() const, void (B::*ASet)(const String&)) {
      const String value = ReadText(AEdit);
      // The object, the setter and the text are captured by value, since the assignment runs in
      // Apply, after this lambda's locals are gone. An unchanged text adds no step.
      if (!Skipped(AEdit) && (bottom->*AGet)() != value) w.Add([bottom, ASet, value] { (bottom->*ASet)(value); });
    };
    text(uo_edtAutoIncFields, &B::GetAutoIncFields, &B::SetAutoIncFields);
    text(uo_edtKeyFields, &B::GetKeyFields, &B::SetKeyFields);
    text(uo_edtUpdateTableName, &B::GetUpdateTableName, &B::SetUpdateTableName);
  }
  // Has to stay last: if reading a control above throws, this line is not reached and the steps
  // gathered so far are dropped.
  w.Apply();
}

}  // namespace Quonix
