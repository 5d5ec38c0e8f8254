/*
 * Keeps a group of process-wide design-time settings and the dialog that edits them. The path is a
 * circle: a startup handler loads the settings from the configuration store into the globals,
 * Prepare copies the globals to the controls, and WriteBack copies the controls to the globals and
 * saves them. The globals are the only link between store and dialog, so a new setting needs a
 * place in Load, Save, Prepare and WriteBack alike. The two sets are stored as integers holding
 * their bits, which ties the stored numbers to the order of the enumeration members.
 */
#include "uQXGUIxFormsfDesignTimeOptions.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "uQXCompClient_Manager.h"
#include "uQXStanUtil.h"

namespace Quonix {

// These initial values stand until the startup handler has run, and they remain in force when the
// store cannot be opened. Their defaults are stated a second time in QXGUIxDesignTimeOptionsLoad,
// so both places have to change together.
String GQXDTCatalog;
String GQXDTSchema;
TQXPhysObjectScopes GQXDTScope{TQXPhysObjectScope::osMy, TQXPhysObjectScope::osOther};
String GQXDTMask;
TQXPhysTableKinds GQXDTTableKinds{TQXPhysTableKind::tkSynonym, TQXPhysTableKind::tkTable, TQXPhysTableKind::tkView};
bool GQXDTFullName = true;
bool GQXMoniEnabled = false;
bool GQXDCFieldsEditor = false;

namespace {

// Load and Save must use the same section, and Load also takes its mere presence as the sign that
// settings were saved before.
constexpr const char16_t* CSection = u"DesignTime";

// A stored set: its low 8 bits, of which only those of the enumeration's members count.
template <class S>
S SetOf(int64_t AStored, int AMembers) {
  // The mask drops stray bits, so a damaged or newer number cannot put unknown members into the
  // set. With 3 members the mask is (1 << 3) - 1 = 7: a stored 9 (binary 1001) becomes 1, and a
  // stored -1 becomes 7. AMembers must be raised when the enumeration grows, or the new member is
  // lost on loading.
  return S::FromBits(static_cast<uint64_t>(AStored) & 0xFF & ((uint64_t{1} << AMembers) - 1));
}

QGroupBox* NewGroup(QWidget* AParent, const char* ATitle) { return new QGroupBox(QLatin1String(ATitle), AParent); }

// The object name lets the control be found by name from outside, for example with findChild; the
// parent owns the control.
QLineEdit* NewEdit(QWidget* AParent, const char* AName) {
  auto* edit = new QLineEdit(AParent);
  edit->setObjectName(QLatin1String(AName));
  return edit;
}

}  // namespace

void QXGUIxDesignTimeOptionsLoad() {
  TQXConfigFile ini(true);
  // Asked once before the reads, because the default of both sets depends on it.
  const bool section = ini.SectionExists(CSection);
  GQXDTCatalog = ini.ReadString(CSection, u"Catalog", String());
  GQXDTSchema = ini.ReadString(CSection, u"Schema", String());
  // Once the section exists, a missing key means an empty set; without the section the default 3
  // (binary 011) turns on the two lowest of the three scope bits.
  GQXDTScope = SetOf<TQXPhysObjectScopes>(ini.ReadInteger(CSection, u"Scope", section ? 0 : 3), 3);
  GQXDTMask = ini.ReadString(CSection, u"Mask", String());
  // Same rule as for the scope, with five members: 7 (binary 00111) turns on the lowest three, and
  // the mask lets through values up to 31.
  GQXDTTableKinds = SetOf<TQXPhysTableKinds>(ini.ReadInteger(CSection, u"TableKinds", section ? 0 : 7), 5);
  GQXDTFullName = ini.ReadBool(CSection, u"FullName", true);
  GQXMoniEnabled = ini.ReadBool(CSection, u"Tracing", false);
  GQXDCFieldsEditor = ini.ReadBool(CSection, u"DCFieldsEditor", false);
}

void QXGUIxDesignTimeOptionsSave() {
  TQXConfigFile ini(false);
  ini.WriteString(CSection, u"Catalog", GQXDTCatalog);
  ini.WriteString(CSection, u"Schema", GQXDTSchema);
  // The raw bits are written, the form that SetOf expects on loading. An empty set is stored as 0
  // and so comes back empty.
  ini.WriteInteger(CSection, u"Scope", static_cast<int64_t>(GQXDTScope.Bits()));
  ini.WriteString(CSection, u"Mask", GQXDTMask);
  ini.WriteInteger(CSection, u"TableKinds", static_cast<int64_t>(GQXDTTableKinds.Bits()));
  ini.WriteBool(CSection, u"FullName", GQXDTFullName);
  ini.WriteBool(CSection, u"Tracing", GQXMoniEnabled);
  ini.WriteBool(CSection, u"DCFieldsEditor", GQXDCFieldsEditor);
  // Comes last so that it covers all the values written above.
  ini.UpdateFile();
}

// =============================================================================================
// TfrmQXGUIxFormsDesignTimeOptions

QCheckBox* TfrmQXGUIxFormsDesignTimeOptions::NewCheck(QWidget* AParent, const char* AName, const char* ACaption) {
  auto* box = new QCheckBox(QLatin1String(ACaption), AParent);
  box->setObjectName(QLatin1String(AName));
  return box;
}

// Builds the controls only and leaves them without values; Prepare supplies those. Each control
// gets a parent in the form's widget tree, so Qt frees it and the member pointers are plain
// references.
TfrmQXGUIxFormsDesignTimeOptions::TfrmQXGUIxFormsDesignTimeOptions()
    : TfrmQXGUIxFormsOptsBase(u"frmQXGUIxFormsDesignTimeOptions") {
  SetCaption(u"Quonix Setup");
  GetPrompt()->setText(QStringLiteral("Setup Quonix design time settings"));
  auto* layout = new QVBoxLayout(GetClientArea());
  layout->setContentsMargins(8, 8, 8, 8);
  auto* pages = new QTabWidget(GetClientArea());
  pages->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pages);

  auto* meta = new QWidget(pages);
  meta->setObjectName(QStringLiteral("tsMetaData"));
  auto* metaLayout = new QVBoxLayout(meta);
  QGroupBox* names = NewGroup(meta, "Restrict objects list by catalog and/or schema:");
  auto* namesLayout = new QFormLayout(names);
  FEdtCatalog = NewEdit(names, "edtCatalog");
  FEdtSchema = NewEdit(names, "edtSchema");
  namesLayout->addRow(QStringLiteral("&Catalog:"), FEdtCatalog);
  namesLayout->addRow(QStringLiteral("&Schema:"), FEdtSchema);
  metaLayout->addWidget(names);
  QGroupBox* scope = NewGroup(meta, "Restrict objects list by ownership:");
  auto* scopeLayout = new QHBoxLayout(scope);
  FCbMy = NewCheck(scope, "cbMy", "&My");
  FCbOther = NewCheck(scope, "cbOther", "&Other");
  FCbSystem = NewCheck(scope, "cbSystem", "S&ystem");
  // The order of this list is the order of the boxes on screen, and it has no bearing on the bits
  // that are stored.
  for (QCheckBox* box : {FCbMy, FCbOther, FCbSystem}) scopeLayout->addWidget(box);
  metaLayout->addWidget(scope);
  QGroupBox* mask = NewGroup(meta, "Restrict objects by mask:");
  auto* maskLayout = new QFormLayout(mask);
  FEdtMask = NewEdit(mask, "edtMask");
  maskLayout->addRow(QStringLiteral("M&ask:"), FEdtMask);
  metaLayout->addWidget(mask);
  QGroupBox* kinds = NewGroup(meta, "Restrict tables list by kind:");
  auto* kindsLayout = new QHBoxLayout(kinds);
  FCbTable = NewCheck(kinds, "cbTable", "&Table");
  FCbView = NewCheck(kinds, "cbView", "&View");
  FCbSynonym = NewCheck(kinds, "cbSynonym", "Sy&nonym");
  FCbTempTable = NewCheck(kinds, "cbTempTable", "T&emp table");
  for (QCheckBox* box : {FCbTable, FCbView, FCbSynonym, FCbTempTable}) kindsLayout->addWidget(box);
  metaLayout->addWidget(kinds);
  FCbFullName = NewCheck(meta, "cbFullName", "Use full object names");
  metaLayout->addWidget(FCbFullName);
  auto* refresh = new QPushButton(QStringLiteral("Refresh  meta data cache"), meta);
  refresh->setObjectName(QStringLiteral("btnRefreshMetadata"));
  // Without this, Enter could press the button as the dialog's default one and refresh the cache
  // instead of confirming the dialog.
  refresh->setAutoDefault(false);
  QObject::connect(refresh, &QPushButton::clicked, this, QXGuarded([this] { btnRefreshMetadataClick(); }));
  metaLayout->addWidget(refresh, 0, Qt::AlignLeft);
  metaLayout->addStretch();
  pages->addTab(meta, QStringLiteral("Meta Data"));

  auto* other = new QWidget(pages);
  other->setObjectName(QStringLiteral("tsOther"));
  auto* otherLayout = new QVBoxLayout(other);
  QGroupBox* tracing = NewGroup(other, "Tracing:");
  FCbTracing = NewCheck(tracing, "cbTracing", "&Enable design-time tracing");
  (new QVBoxLayout(tracing))->addWidget(FCbTracing);
  otherLayout->addWidget(tracing);
  QGroupBox* editor = NewGroup(other, "Query Editor:");
  FCbDCFieldsEditor = NewCheck(editor, "cbDCFieldsEditor", "&Double click calls Fields Editor");
  (new QVBoxLayout(editor))->addWidget(FCbDCFieldsEditor);
  otherLayout->addWidget(editor);
  otherLayout->addStretch();
  pages->addTab(other, QStringLiteral("Other"));
  SetClientSize(380, 470);
}

// The form lives for one call only; what has to last between two openings is held in the globals.
bool TfrmQXGUIxFormsDesignTimeOptions::Execute() {
  auto form = std::make_unique<TfrmQXGUIxFormsDesignTimeOptions>();
  return form->ShowModal() == mrOk;
}

void TfrmQXGUIxFormsDesignTimeOptions::Prepare() {
  using OS = TQXPhysObjectScope;
  using TK = TQXPhysTableKind;
  FEdtCatalog->setText(QXToQString(GQXDTCatalog));
  FEdtSchema->setText(QXToQString(GQXDTSchema));
  FCbMy->setChecked(GQXDTScope.Contains(OS::osMy));
  FCbOther->setChecked(GQXDTScope.Contains(OS::osOther));
  FCbSystem->setChecked(GQXDTScope.Contains(OS::osSystem));
  FEdtMask->setText(QXToQString(GQXDTMask));
  FCbTable->setChecked(GQXDTTableKinds.Contains(TK::tkTable));
  FCbView->setChecked(GQXDTTableKinds.Contains(TK::tkView));
  FCbSynonym->setChecked(GQXDTTableKinds.Contains(TK::tkSynonym));
  FCbTempTable->setChecked(GQXDTTableKinds.Contains(TK::tkTempTable));
  FCbFullName->setChecked(GQXDTFullName);
  FCbTracing->setChecked(GQXMoniEnabled);
  FCbDCFieldsEditor->setChecked(GQXDCFieldsEditor);
}

// The globals are set before the save because the save reads them and not the controls.
void TfrmQXGUIxFormsDesignTimeOptions::WriteBack() {
  using OS = TQXPhysObjectScope;
  using TK = TQXPhysTableKind;
  GQXDTCatalog = QXFromQString(FEdtCatalog->text());
  GQXDTSchema = QXFromQString(FEdtSchema->text());
  // Include only adds members, so the set has to start empty or an unticked box would leave its
  // old member in place. With My and Other set before, unticking Other and ticking System gives My
  // and System.
  GQXDTScope = {};
  if (FCbMy->isChecked()) GQXDTScope.Include(OS::osMy);
  if (FCbOther->isChecked()) GQXDTScope.Include(OS::osOther);
  if (FCbSystem->isChecked()) GQXDTScope.Include(OS::osSystem);
  GQXDTMask = QXFromQString(FEdtMask->text());
  GQXDTTableKinds = {};
  if (FCbTable->isChecked()) GQXDTTableKinds.Include(TK::tkTable);
  if (FCbView->isChecked()) GQXDTTableKinds.Include(TK::tkView);
  if (FCbSynonym->isChecked()) GQXDTTableKinds.Include(TK::tkSynonym);
  if (FCbTempTable->isChecked()) GQXDTTableKinds.Include(TK::tkTempTable);
  GQXDTFullName = FCbFullName->isChecked();
  GQXMoniEnabled = FCbTracing->isChecked();
  GQXDCFieldsEditor = FCbDCFieldsEditor->isChecked();
  QXGUIxDesignTimeOptionsSave();
}

// Acts at once and apart from the settings, so leaving the dialog with Cancel does not undo it.
void TfrmQXGUIxFormsDesignTimeOptions::btnRefreshMetadataClick() { QXManager()->RefreshMetadataCache(); }

// =============================================================================================

namespace {

// The values are read when the application starts: the settings store is not to be reached from
// the library's load, before the process's own start-up has run.
void ApplicationStarts(bool AStarting) {
  // The same handler is also called with false, and there is nothing to do then: the values are
  // stored when the dialog is confirmed, not when the application ends.
  if (!AStarting) return;
  // A store that cannot be read leaves the values of a fresh profile.
  try {
    // An exception stops here, so unreadable settings do not keep the application from starting.
    QXGUIxDesignTimeOptionsLoad();
  } catch (...) {
  }
}

}  // namespace

// Only registers the handler; the store is not touched until the handler is called with true.
void QXGUIxFormsfDesignTimeOptionsInitialize() { QXApplication::AddStartupHandler(&ApplicationStarts); }

// Takes the same function pointer that was registered, then empties the strings. The sets and the
// switches keep their last values.
void QXGUIxFormsfDesignTimeOptionsFinalize() {
  QXApplication::RemoveStartupHandler(&ApplicationStarts);
  GQXDTCatalog.clear();
  GQXDTSchema.clear();
  GQXDTMask.clear();
}

}  // namespace Quonix
