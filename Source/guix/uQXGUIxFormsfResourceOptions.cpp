/*
 * Builds an option page with panels for command text, persistence, execution and connection, and
 * carries values between its controls and a resource options object. LoadFrom fills the controls
 * from the object, and SaveTo reads them back through a writer that is applied once at the end.
 * Both test with a dynamic_cast whether the object is a TQXTopResourceOptions; if it is not, the
 * controls for top-level options are hidden on load and skipped on save. Combo boxes work by
 * position, an enum value being cast to an item index and back, so item order is part of the
 * contract.
 */
#include "uQXGUIxFormsfResourceOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

// A control and the label the form layout gave it, shown or hidden together.
void ShowWithLabel(QWidget* AControl, bool AVisible) {
  // For ro_edtDefaultStorageFolder the parent is named "ro_edtDefaultStorageFolderRow", so the row
  // takes the edit's place here. If the suffix built in folderRow and the one tested here
  // differed, the edit alone would hide: its button would stay, and its label too, because the
  // row's layout is a QHBoxLayout and the cast to QFormLayout below would give null.
  QWidget* field = AControl;
  // A folder edit sits with its button in a row widget of its own.
  if (field->parentWidget() && field->parentWidget()->objectName().endsWith(QLatin1String("Row")))
    field = field->parentWidget();
  field->setVisible(AVisible);
  // The form knows a label by the widget that was passed to addRow, which for a folder edit is the
  // row. The field must have a parent widget, since its layout is asked for without a check; a
  // parent laid out in another way just leaves labels untouched.
  if (auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout()))
    if (QWidget* label = form->labelForField(field)) label->setVisible(AVisible);
}

}  // namespace

// Creates the controls panel by panel. Panels are kept in locals, apart from ro_rbConnection,
// which ShowConnectionLevel needs later.
TfrmQXGUIxFormsResourceOptions::TfrmQXGUIxFormsResourceOptions(QWidget* AParent)
    : TQXGUIxFormsOptionFrame(QStringLiteral("Resource Options"), AParent) {
  setObjectName(QStringLiteral("frmQXGUIxFormsResourceOptions"));
  QFrame* text = AddPanel("ro_gbCmdTextProcess", QStringLiteral("Command Text Processing "));
  ro_cbCreateParams = AddCheck(text, "ro_cbCreateParams", QStringLiteral("Create &params"));
  ro_cbCreateMacros = AddCheck(text, "ro_cbCreateMacros", QStringLiteral("Create &macros"));
  ro_cbExpandParams = AddCheck(text, "ro_cbExpandParams", QStringLiteral("Expand &params"));
  ro_cbExpandMacros = AddCheck(text, "ro_cbExpandMacros", QStringLiteral("Expand &macros"));
  ro_cbExpandEscapes = AddCheck(text, "ro_cbExpandEscapes", QStringLiteral("Expand &escapes"));
  // The items must stand in the numeric order of the enum, because LoadFrom casts the value to an
  // index and SaveTo casts the index back: a value of 2 selects ptOutput, and choosing ptOutput
  // stores 2. Inserting or sorting items would silently change what is saved. The same holds for
  // the storage format and execution mode combos.
  ro_cbxDefaultParamType = AddCombo(text, "ro_cbxDefaultParamType", QStringLiteral("Default param &type:"),
                                    {"ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult"}, true);
  ro_cbUnifyParams = AddCheck(text, "ro_cbUnifyParams", QStringLiteral("&Unify params"));
  QFrame* persistence = AddPanel("ro_gbPersistance", QStringLiteral("Persistance Mode  "));
  ro_cbPersistent = AddCheck(persistence, "ro_cbPersistent", QStringLiteral("Enable &persistance"));
  ro_cbBackup = AddCheck(persistence, "ro_cbBackup", QStringLiteral("&Back storage file"));
  ro_cbDefaultStoreFormat = AddCombo(persistence, "ro_cbDefaultStoreFormat", QStringLiteral("Default storage\nformat:"),
                                     {"sfAuto", "sfXML", "sfBinary"}, true);
  // Builds a label, edit and browse button as one form row, and hands back the edit as its result
  // and the button through AButtonOut. It captures locals by reference, so it may be used only
  // while the constructor runs; the signal handler inside captures just this, which stays valid
  // afterwards.
  auto folderRow = [&](const char* AEdit, const char* AButton, const QString& ALabel, QToolButton*& AButtonOut) {
    auto* row = new QWidget(persistence);
    row->setObjectName(QLatin1String(AEdit) + QLatin1String("Row"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(AEdit));
    AButtonOut = new QToolButton(row);
    AButtonOut->setObjectName(QLatin1String(AButton));
    AButtonOut->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    h->addWidget(edit, 1);
    h->addWidget(AButtonOut);
    auto* label = new QLabel(ALabel, persistence);
    // The buddy is set by hand because the form is given a ready-made label and a row widget, and
    // focus should go to the edit inside the row.
    label->setBuddy(edit);
    PanelLayout(persistence)->addRow(label, row);
    // These edits are made here and not by AddEdit, so their change notification has to be
    // connected here as well.
    QObject::connect(edit, &QLineEdit::textChanged, this, QXGuarded([this] { Change(); }));
    return edit;
  };
  ro_edtDefaultStorageFolder =
      folderRow("ro_edtDefaultStorageFolder", "ro_btnFld1", QStringLiteral("Default storage\nfiles folder:"), ro_btnFld1);
  ro_edtDefaultStorageExt =
      AddEdit(persistence, "ro_edtDefaultStorageExt", QStringLiteral("Default storage \nfile extention:"));
  ro_edtDefaultBackupFolder =
      folderRow("ro_edtDefaultBackupFolder", "ro_btnFld2", QStringLiteral("Backup \nfiles folder:"), ro_btnFld2);
  ro_edtDefaultBackupExt = AddEdit(persistence, "ro_edtDefaultBackupExt", QStringLiteral("Backup \nfile extention:"));
  // Connected after both folderRow calls, since those assign ro_btnFld1 and ro_btnFld2.
  QObject::connect(ro_btnFld1, &QToolButton::clicked, this, QXGuarded([this] {
                     BrowseFolder(ro_edtDefaultStorageFolder, u"Select storage files folder");
                   }));
  QObject::connect(ro_btnFld2, &QToolButton::clicked, this, QXGuarded([this] {
                     BrowseFolder(ro_edtDefaultBackupFolder, u"Select backup files folder");
                   }));
  QFrame* execute = AddPanel("ro_gbCmdExecute", QStringLiteral("Command Execution"));
  ro_cbxCmdExecMode = AddCombo(execute, "ro_cbxCmdExecMode", QStringLiteral("&Mode:"),
                               {"amBlocking", "amNonBlocking", "amCancelDialog", "amAsync"}, true);
  ro_edtCmdExecTimeout = AddEdit(execute, "ro_edtCmdExecTimeout", QStringLiteral("&Timeout:"), QStringLiteral("-1"));
  ro_edtArrayDMLSize =
      AddEdit(execute, "ro_edtArrayDMLSize", QStringLiteral("&Array DML max \nslice size:"), QStringLiteral("-1"));
  ro_cbShowWaitCursor = AddCheck(execute, "ro_cbShowWaitCursor", QStringLiteral("Show &Wait cursor"));
  ro_rbConnection = AddPanel("ro_rbConnection", QStringLiteral("Connection Resources"));
  ro_cbAutoConnect =
      AddCheck(ro_rbConnection, "ro_cbAutoConnect", QStringLiteral("Automatically &open connection, when required"));
  ro_cbKeepConnection = AddCheck(ro_rbConnection, "ro_cbKeepConnection", QStringLiteral("&Keep connection active"));
  ro_cbAutoReconnect =
      AddCheck(ro_rbConnection, "ro_cbAutoReconnect", QStringLiteral("Auto detect and recover broken connection"));
  ro_edtMaxCursors =
      AddEdit(ro_rbConnection, "ro_edtMaxCursors", QStringLiteral("Max open &cursors:"), QStringLiteral("-1"));
  ro_cbServerOutput = AddCheck(ro_rbConnection, "ro_cbServerOutput", QStringLiteral("Enable server &output"));
  ro_edtServerOutputSize = AddEdit(ro_rbConnection, "ro_edtServerOutputSize",
                                   QStringLiteral("Server output \n&buffer size:"), QStringLiteral("20000"));
}

void TfrmQXGUIxFormsResourceOptions::BrowseFolder(QLineEdit* AEdit, const String& ATitle) {
  const String folder = QXPrompts()->BrowseForFolder(ATitle);
  // An empty result keeps the folder already entered. A different folder goes through setText,
  // which emits textChanged and so reports the change just as typing would.
  if (!folder.empty()) AEdit->setText(QXToQString(folder));
}

// Shows or hides what belongs to top-level options: the contents of the connection panel and five
// fields of the persistence panel. The two persistence check boxes stay, as LoadFrom and SaveTo
// handle them for both kinds of object.
void TfrmQXGUIxFormsResourceOptions::ShowConnectionLevel(bool AVisible) {
  // The panel's own visibility is the panel tree's (an open or closed section): it is marked, and
  // its controls are what show or hide.
  ro_rbConnection->setProperty("connectionLevel", AVisible);
  // Direct children include the labels as well as the controls, so no label lookup is needed here.
  // Deeper widgets follow their parents.
  for (QWidget* control : ro_rbConnection->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    control->setVisible(AVisible);
  for (QWidget* control : std::initializer_list<QWidget*>{ro_cbDefaultStoreFormat, ro_edtDefaultStorageFolder,
                                                          ro_edtDefaultStorageExt, ro_edtDefaultBackupFolder,
                                                          ro_edtDefaultBackupExt})
    ShowWithLabel(control, AVisible);
}

void TfrmQXGUIxFormsResourceOptions::LoadFrom(TQXResourceOptions* AOpts) {
  // Held until the function returns, the early return included, so it covers each control write
  // below; setting these controls emits the same signals as a user's edit.
  TModifiedLock lock(this);
  ro_cbCreateParams->setChecked(AOpts->GetParamCreate());
  ro_cbCreateMacros->setChecked(AOpts->GetMacroCreate());
  ro_cbExpandParams->setChecked(AOpts->GetParamExpand());
  ro_cbExpandMacros->setChecked(AOpts->GetMacroExpand());
  ro_cbExpandEscapes->setChecked(AOpts->GetEscapeExpand());
  ro_cbxDefaultParamType->setCurrentIndex(static_cast<int>(AOpts->GetDefaultParamType()));
  ro_cbUnifyParams->setChecked(AOpts->GetUnifyParams());
  ro_cbxCmdExecMode->setCurrentIndex(static_cast<int>(AOpts->GetCmdExecMode()));
  ShowInteger(ro_edtCmdExecTimeout, AOpts->GetCmdExecTimeout());
  ShowInteger(ro_edtArrayDMLSize, AOpts->GetArrayDMLSize());
  // The box is the opposite of the option: silent mode on shows it unchecked. SaveTo negates it
  // again, and the two must stay in step.
  ro_cbShowWaitCursor->setChecked(!AOpts->GetSilentMode());
  ro_cbPersistent->setChecked(AOpts->GetPersistent());
  ro_cbBackup->setChecked(AOpts->GetBackup());
  auto* top = dynamic_cast<TQXTopResourceOptions*>(AOpts);
  ShowConnectionLevel(top != nullptr);
  // The top-level controls keep whatever they held before. That does no harm to the object,
  // because SaveTo makes the same cast and does not read them for it.
  if (!top) return;
  ro_cbDefaultStoreFormat->setCurrentIndex(static_cast<int>(top->GetDefaultStoreFormat()));
  ShowText(ro_edtDefaultStorageFolder, top->GetDefaultStoreFolder());
  ShowText(ro_edtDefaultStorageExt, top->GetDefaultStoreExt());
  ShowText(ro_edtDefaultBackupFolder, top->GetBackupFolder());
  ShowText(ro_edtDefaultBackupExt, top->GetBackupExt());
  ro_cbAutoConnect->setChecked(top->GetAutoConnect());
  ro_cbKeepConnection->setChecked(top->GetKeepConnection());
  ro_cbAutoReconnect->setChecked(top->GetAutoReconnect());
  ShowInteger(ro_edtMaxCursors, top->GetMaxCursors());
  ro_cbServerOutput->setChecked(top->GetServerOutput());
  ShowInteger(ro_edtServerOutputSize, top->GetServerOutputSize());
}

void TfrmQXGUIxFormsResourceOptions::SaveTo(TQXResourceOptions* AOpts) {
  using O = TQXResourceOptions;
  TWriter w;
  // Derives the enum type from the getter's return type, so one lambda serves the different
  // combos. A negative index, meaning no item is chosen, writes nothing and leaves the option as
  // it is.
  auto combo = [&](auto* AObj, QComboBox* ACombo, auto AGet, auto ASet) {
    using T = std::decay_t<decltype((AObj->*AGet)())>;
    if (const int i = ComboIndex(ACombo); i >= 0) w.Value(AObj, AGet, ASet, static_cast<T>(i));
  };
  w.Value(AOpts, &O::GetParamCreate, &O::SetParamCreate, ro_cbCreateParams->isChecked());
  w.Value(AOpts, &O::GetMacroCreate, &O::SetMacroCreate, ro_cbCreateMacros->isChecked());
  w.Value(AOpts, &O::GetParamExpand, &O::SetParamExpand, ro_cbExpandParams->isChecked());
  w.Value(AOpts, &O::GetMacroExpand, &O::SetMacroExpand, ro_cbExpandMacros->isChecked());
  w.Value(AOpts, &O::GetEscapeExpand, &O::SetEscapeExpand, ro_cbExpandEscapes->isChecked());
  combo(AOpts, ro_cbxDefaultParamType, &O::GetDefaultParamType, &O::SetDefaultParamType);
  w.Value(AOpts, &O::GetUnifyParams, &O::SetUnifyParams, ro_cbUnifyParams->isChecked());
  combo(AOpts, ro_cbxCmdExecMode, &O::GetCmdExecMode, &O::SetCmdExecMode);
  // The timeout is unsigned: -1, its design text, stands for no limit (all bits set).
  const int64_t timeout = ReadInteger(ro_edtCmdExecTimeout, -1, UINT32_MAX);
  // The cast wraps -1 to 4294967295, while 30 stays 30. The upper bound passed above also admits
  // 4294967295 typed out, which gives the same value, and the 64-bit local is needed to hold both
  // ends of that range.
  w.Value(AOpts, &O::GetCmdExecTimeout, &O::SetCmdExecTimeout, static_cast<uint32_t>(timeout));
  // Compared as text, so an untouched "-1" design text never counts as a change.
  if (ReadText(ro_edtArrayDMLSize) != IntToStr(AOpts->GetArrayDMLSize())) {
    // Reached only when the text differs: with an option of 100, the text "100" is skipped and
    // "250" is parsed and queued.
    const auto size = static_cast<int32_t>(ReadInteger(ro_edtArrayDMLSize));
    w.Add([AOpts, size] { AOpts->SetArrayDMLSize(size); });
  }
  w.Value(AOpts, &O::GetSilentMode, &O::SetSilentMode, !ro_cbShowWaitCursor->isChecked());
  w.Value(AOpts, &O::GetPersistent, &O::SetPersistent, ro_cbPersistent->isChecked());
  w.Value(AOpts, &O::GetBackup, &O::SetBackup, ro_cbBackup->isChecked());
  if (auto* top = dynamic_cast<TQXTopResourceOptions*>(AOpts)) {
    using T = TQXTopResourceOptions;
    // The getters are members of the base class and the setters of the derived one, hence the two
    // pointer types; both can be called on top.
    auto text = [&](QLineEdit* AEdit, String (O::*AGet)() const, void (T::*ASet)(const String&)) {
      const String value = ReadText(AEdit);
      // The closure copies the pointer, the setter and the text, because this lambda's locals are
      // gone by the time Apply is called.
      if ((top->*AGet)() != value) w.Add([top, ASet, value] { (top->*ASet)(value); });
    };
    combo(top, ro_cbDefaultStoreFormat, &T::GetDefaultStoreFormat, &T::SetDefaultStoreFormat);
    text(ro_edtDefaultStorageFolder, &O::GetDefaultStoreFolder, &T::SetDefaultStoreFolder);
    text(ro_edtDefaultStorageExt, &O::GetDefaultStoreExt, &T::SetDefaultStoreExt);
    text(ro_edtDefaultBackupFolder, &O::GetBackupFolder, &T::SetBackupFolder);
    text(ro_edtDefaultBackupExt, &O::GetBackupExt, &T::SetBackupExt);
    w.Value(top, &T::GetAutoConnect, &T::SetAutoConnect, ro_cbAutoConnect->isChecked());
    w.Value(top, &T::GetKeepConnection, &T::SetKeepConnection, ro_cbKeepConnection->isChecked());
    w.Value(top, &T::GetAutoReconnect, &T::SetAutoReconnect, ro_cbAutoReconnect->isChecked());
    w.Value(top, &T::GetMaxCursors, &T::SetMaxCursors, static_cast<int32_t>(ReadInteger(ro_edtMaxCursors)));
    w.Value(top, &T::GetServerOutput, &T::SetServerOutput, ro_cbServerOutput->isChecked());
    w.Value(top, &T::GetServerOutputSize, &T::SetServerOutputSize,
            static_cast<int32_t>(ReadInteger(ro_edtServerOutputSize)));
  }
  // Comes last, after the fields have been read; a return placed earlier would skip it and the
  // writes gathered so far.
  w.Apply();
}

}  // namespace Quonix
