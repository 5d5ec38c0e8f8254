/*
 * Shows a connection definition by borrowing the panels of one shared editor. The page's
 * constructor moves three panels onto its tabs and hooks the editor's change callback; its
 * destructor moves them back and clears the hook, so two such pages must not be alive at once.
 * Loading, saving, testing and the wizard are all handed to that editor. Its pointer is null
 * before the first use and again once the application has ended.
 */
#include "fConnDefDescForm.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "fConnDefDesc.h"
#include "fOptions.h"
#include "uQXGUIxFormsfConnEdit.h"

namespace Quonix {

namespace {

// Returns a reference, so that Editor() and the shutdown handler write to the same pointer.
TfrmQXGUIxFormsConnEdit*& TheEditor() {
  static TfrmQXGUIxFormsConnEdit* editor = nullptr;
  return editor;
}

// The editor goes with the application, before the toolkit does.
void ApplicationStarts(bool AStarting) {
  if (AStarting) return;
  delete TheEditor();
  // The destructor of a page that outlives the editor tests this pointer; without the reset it
  // would work on a deleted object.
  TheEditor() = nullptr;
}

// Moves APanel into AParent, filling it.
void Place(QWidget* APanel, QWidget* AParent) {
  // Qt hides a widget whose parent changes, so the panel has to be shown again at the end.
  APanel->setParent(AParent);
  if (QLayout* layout = AParent->layout()) layout->addWidget(APanel);
  APanel->show();
}

QWidget* Tab(QTabWidget* APages, const char* AName) {
  return APages->findChild<QWidget*>(QString::fromLatin1(AName));
}

}  // namespace

// The definition's page lives here, with the widgets, so that the node itself needs no toolkit.
TfrmBaseDesc* TQXConnectionDefNode::CreateFrame() {
  auto* file = dynamic_cast<IQXBaseFile*>(GetTree());
  return file ? new TfrmConnectionDefDesc(*file) : nullptr;
}

TfrmQXGUIxFormsConnEdit* TfrmConnectionDefDesc::Editor() {
  TfrmQXGUIxFormsConnEdit*& editor = TheEditor();
  if (!editor) {
    editor = TfrmQXGUIxFormsConnEdit::CreateForConnectionDefEditor().release();
    // Registered only where the editor is made, so one editor gets one handler.
    QXApplication::AddStartupHandler(&ApplicationStarts);
  }
  return editor;
}

TfrmConnectionDefDesc::TfrmConnectionDefDesc(IQXBaseFile& ATreeFile, QWidget* AParent)
    : TfrmBaseDesc(ATreeFile, AParent) {
  setObjectName(QStringLiteral("frmConnectionDefDesc"));
  setToolTip(QStringLiteral("Connection definition properties"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  pcMain->setDocumentMode(true);
  layout->addWidget(pcMain);
  auto tab = [this](const char* AName, const char* ACaption) {
    auto* page = new QWidget(pcMain);
    page->setObjectName(QString::fromLatin1(AName));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pcMain->addTab(page, QString::fromLatin1(ACaption));
    return page;
  };
  tsDefinition = tab("tsDefinition", "Definition");
  tsAdvanced = tab("tsAdvanced", "Advanced");
  tsConnectionInfo = tab("tsConnectionInfo", "Info");

  TfrmQXGUIxFormsConnEdit* editor = Editor();
  // The callback holds this page's pointer, hence the destructor must clear it before the page is
  // gone.
  editor->OnModified = [this] {
    FWizardChanged = true;
    CtrlChange();
  };
  Place(editor->GetConnectionPanel(), tsDefinition);
  Place(editor->GetOptionsPanel(), tsAdvanced);
  Place(editor->GetInfoPanel(), tsConnectionInfo);
  pcMain->setCurrentWidget(tsDefinition);
  // Connected last: adding the first tab already changes the current one, and pcMainChange would
  // run before the page has a node.
  QObject::connect(pcMain, &QTabWidget::currentChanged, this, QXGuarded([this] { pcMainChange(); }));
}

TfrmConnectionDefDesc::~TfrmConnectionDefDesc() {
  // Reads the pointer itself, since Editor() would make a new editor just to take it down.
  TfrmQXGUIxFormsConnEdit* editor = TheEditor();
  if (!editor) return;
  editor->OnModified = nullptr;
  QTabWidget* home = editor->GetPageControl();
  Place(editor->GetConnectionPanel(), Tab(home, "tsConnection"));
  Place(editor->GetOptionsPanel(), Tab(home, "tsOptions"));
  Place(editor->GetInfoPanel(), Tab(home, "tsInfo"));
  editor->ResetState(true);
  editor->hide();
  editor->setParent(nullptr);
}

void TfrmConnectionDefDesc::LoadData() {
  Editor()->LoadData(GetExplNode()->GetConnectionDef());
  TfrmBaseDesc::LoadData();
}

void TfrmConnectionDefDesc::SaveData() {
  TfrmBaseDesc::SaveData();
  Editor()->SaveData();
}

void TfrmConnectionDefDesc::PostChanges() { Editor()->PostChanges(); }

void TfrmConnectionDefDesc::UpdateReadOnly() {
  // ResetState ends here too, so a reset also brings the user back to the first tab.
  pcMain->setCurrentWidget(tsDefinition);
  Editor()->SetReadOnly(GetReadOnly());
}

void TfrmConnectionDefDesc::ResetState(bool AClear) {
  Editor()->ResetState(AClear);
  TfrmBaseDesc::ResetState(AClear);
  UpdateReadOnly();
}

void TfrmConnectionDefDesc::ResetPageData() {
  if (QXExplorerManager().GetOptions().FConfirmations &&
      QXPrompts()->MessageDlg(u"Confirm", u"Current page options will reset to default values. Do you want ?",
                              TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) != mrOk)
    return;
  Editor()->ResetPage();
}

bool TfrmConnectionDefDesc::RunWizard() {
  // Stores the page's edits before the wizard runs. The flag is cleared after that, so only what
  // happens during the wizard counts as a change.
  SaveData();
  FWizardChanged = false;
  Editor()->btnWizardClick();
  if (!FWizardChanged) return false;
  // What the wizard filled in goes into the definition, which the page then shows.
  SaveData();
  return true;
}

void TfrmConnectionDefDesc::Test() { Editor()->TestConnection(); }

void TfrmConnectionDefDesc::ShowHelp() { Editor()->btnWikiClick(); }

void TfrmConnectionDefDesc::pcMainChange() {
  if (pcMain->currentWidget() != tsConnectionInfo) return;
  TQXExplorerNode* node = GetExplNode();
  TQXCustomConnection* conn = node ? node->GetConnection() : nullptr;
  // A connection that exists but is not open is passed as null, the same as none.
  Editor()->FillConnectionInfo(conn && conn->GetConnected() ? conn : nullptr, false);
}

}  // namespace Quonix
