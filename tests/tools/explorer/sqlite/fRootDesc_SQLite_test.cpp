// The root and connection definition nodes over definition files in a folder of the test's own,
// with SQLite behind the definitions: how the root points the component manager at its files,
// the page's reset to the default files, new, deleted and cancelled definitions as the file keeps
// them, the wizard mark through driver definitions, logins cancelled or failing, and the
// administrator's connections without children.
#include <dlfcn.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "../TQXExplorerTree_fixture.h"
#include "QXVerticalGrid.h"
#include "RtlFiles.h"
#include "RtlIni.h"
#include "RtlSettings.h"
#include "fRootDescForm.h"
#include "uQXCompGUIx.h"
#include "uQXStanDef.h"

namespace QuonixTest {
namespace {

using S = TQXExplorerNodeStatus;
using V = std::vector<String>;

class ExplorerRoot : public TQXExplorerTreeTest {
 protected:
  static void SetUpTestSuite() {
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    TQXExplorerTreeTest::SetUp();
    AddDefinition(u"Local", u"SQLite", {u"Database=" + File("db.sqlite")});
  }
  // The sections of a definition file as it is on disk.
  static V Sections(const String& AFile) {
    TMemIniFile ini(AFile);
    TStringList names;
    ini.ReadSections(names);
    V list;
    for (int i = 0; i < names.GetCount(); ++i) list.push_back(names.Get(i));
    return list;
  }
  // The manager's connection components that are connected.
  int ConnectedCount() {
    int count = 0;
    for (int i = 0; i < FManager->GetConnectionCount(); ++i) count += FManager->GetConnections(i)->GetConnected();
    return count;
  }
  TQXConnectionDefNode* Def(const char16_t* AName) {
    return dynamic_cast<TQXConnectionDefNode*>(NodeOf(Item({AName})));
  }
};

mode_t ModeOf(const String& AFile) {
  struct stat st {};
  EXPECT_EQ(::stat(Utf8Encode(AFile).c_str(), &st), 0) << Utf8Encode(AFile);
  return st.st_mode & 0777;
}

TEST_F(ExplorerRoot, OpeningPointsTheManagerAtTheNodesFilesEvenWhenOnlyTheCaseDiffers) {
  WriteFile("drivers.ini", "[LiteA]\nBaseDriverID=SQLite\n");
  WriteFile("Drivers.ini", "[LiteB]\nBaseDriverID=SQLite\n");
  int shutdowns = 0;
  FManager->OnShutdown = [&](TObject*) { ++shutdowns; };
  ShowTree();
  EXPECT_TRUE(FRoot->GetStatus().Contains(S::nsActive));
  EXPECT_EQ(Utf8Encode(FRoot->GetConnectionDefFile()), Utf8Encode(File("defs.ini")));
  EXPECT_EQ(Captions(RootItem()), V{u"Local"});
  EXPECT_NE(QXPhysManager()->GetDriverDefs()->FindDefinition(u"LiteA"), nullptr);

  // Opened again with a driver file whose name differs only in case: the manager goes down once,
  // takes the other file and comes up with its definitions.
  FRoot->SetFiles(FRoot->GetConnectionDefFile(), File("Drivers.ini"), false);
  FRoot->Open(false);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(Utf8Encode(FManager->GetDriverDefFileName()), Utf8Encode(File("Drivers.ini")));
  EXPECT_TRUE(FManager->GetActive());
  EXPECT_NE(QXPhysManager()->GetDriverDefs()->FindDefinition(u"LiteB"), nullptr);
  EXPECT_EQ(QXPhysManager()->GetDriverDefs()->FindDefinition(u"LiteA"), nullptr);
  // The same names again: nothing goes down.
  FRoot->Open(false);
  EXPECT_EQ(shutdowns, 1);
  FRoot->Close();
  EXPECT_FALSE(FManager->GetActive());
  EXPECT_TRUE(FRoot->GetStatus().Contains(S::nsInactive));
}

TEST_F(ExplorerRoot, APageWithoutADefinitionFileResetsToTheDefaultsOnceAndTheNewFileIsPrivate) {
  FManager->SetConnectionDefFileName(String());
  FManager->GetConnectionDefs()->Clear();
  ShowTree(false);
  ASSERT_EQ(FRoot->GetConnectionDefFile(), String());
  TfrmRootDesc page(*FTree);
  page.SetExplNode(FRoot);
  page.resize(560, 160);
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrOk);
    page.LoadData();
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(Pos(u"Quonix Explorer has not found a connection definition file.\nIt will create a new file at "
                  u"default location.",
                  prompts.GetAsked()[0]),
              0)
        << Utf8Encode(prompts.GetAsked()[0]);
  }
  const String defaults = IncludeTrailingPathDelimiter(ExtractFileDir(GetSettingsFileName()));
  EXPECT_EQ(Utf8Encode(FRoot->GetConnectionDefFile()), Utf8Encode(defaults + u"QXConnectionDefs.ini"));
  EXPECT_EQ(Utf8Encode(FRoot->GetDriverCfgFile()), Utf8Encode(defaults + u"QXDrivers.ini"));
  EXPECT_TRUE(FRoot->GetDefaultFile());
  EXPECT_EQ(Utf8Encode(QXLoadConnDefGlobalFileName()), Utf8Encode(defaults + u"QXConnectionDefs.ini"));
  EXPECT_EQ(Utf8Encode(QXLoadDriverDefGlobalFileName()), Utf8Encode(defaults + u"QXDrivers.ini"));
  EXPECT_TRUE(FManager->GetActive());
  EXPECT_EQ(Utf8Encode(FManager->GetConnectionDefFileName()), Utf8Encode(defaults + u"QXConnectionDefs.ini"));
  EXPECT_EQ(Utf8Encode(page.GetSettingsGrid()->GetText(u"erConnDefFile")),
            Utf8Encode(defaults + u"QXConnectionDefs.ini"));
  EXPECT_TRUE(page.GetSettingsGrid()->GetBoolean(u"erDefaultFile"));
  {
    TQXScriptedPrompts none;  // loaded again: no second warning
    page.LoadData();
  }
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QXScreenshot(&page, QStringLiteral("explorer_root_page"));

  // The first definition made creates the file, closed to other users.
  Expand(RootItem());
  TQXExplorerNode* added = FRoot->NewChildNode();
  ASSERT_NE(added, nullptr);
  QTest::keyClick(List()->findChild<QLineEdit*>(), Qt::Key_Escape);
  added->Apply();
  EXPECT_EQ(Sections(defaults + u"QXConnectionDefs.ini"), V{u"ConnectionDef1"});
  EXPECT_EQ(ModeOf(defaults + u"QXConnectionDefs.ini"), 0600u);
}

TEST_F(ExplorerRoot, TheDefaultMarkFollowsAStoredNameWithReferences) {
  // A variable of its own each time: expanded values are cached for the process.
  static int run = 0;
  const std::string variable = "QX_EXPLORER_TEST_DIR_" + std::to_string(++run);
  setenv(variable.c_str(), FFolder.Path().c_str(), 1);
  QXSaveConnDefGlobalFileName(u"$(" + Utf8Decode(variable) + u")/defs.ini");
  ShowTree();
  EXPECT_TRUE(FRoot->GetDefaultFile());
  TfrmRootDesc page(*FTree);
  page.SetExplNode(FRoot);
  page.LoadData();
  page.resize(560, 160);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QXVerticalGrid* grid = page.GetSettingsGrid();
  EXPECT_TRUE(grid->GetBoolean(u"erDefaultFile"));
  // Typed as another file the mark goes; typed back it comes again.
  QLineEdit* edit = grid->TextEditor(u"erConnDefFile");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_FALSE(grid->GetBoolean(u"erDefaultFile"));
  EXPECT_TRUE(page.GetModified());
  QTest::keyClicks(edit, QStringLiteral("i"));
  EXPECT_TRUE(grid->GetBoolean(u"erDefaultFile"));
  // The user's own choice of the mark stays.
  grid->BooleanEditor(u"erDefaultFile")->setFocus();
  QTest::keyClick(grid->BooleanEditor(u"erDefaultFile"), Qt::Key_Space);
  EXPECT_FALSE(grid->GetBoolean(u"erDefaultFile"));
  page.SaveData();
  EXPECT_FALSE(FRoot->GetDefaultFile());
  // Cancelled, the node takes the manager's names and the mark as at creation.
  FRoot->Cancel();
  EXPECT_TRUE(FRoot->GetDefaultFile());
  // The ellipsis asks for an INI file starting from the row's name; the one chosen goes there.
  page.LoadData();
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerOpen(true, File("other.ini"));
    grid->TextEditor(u"erDriverCfgFile")->findChild<QAction*>(QStringLiteral("erDriverCfgFileButton"))->trigger();
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(Pos(u"Select File", prompts.GetAsked()[0]), 0) << Utf8Encode(prompts.GetAsked()[0]);
  }
  EXPECT_EQ(Utf8Encode(grid->GetText(u"erDriverCfgFile")), Utf8Encode(File("other.ini")));
  EXPECT_TRUE(page.GetModified());
  // Read-only, the rows take no input.
  page.SetReadOnly(true);
  EXPECT_FALSE(grid->isEnabled());
  unsetenv(variable.c_str());
}

TEST_F(ExplorerRoot, NewDeletedAndCancelledDefinitionsAsTheFileKeepsThem) {
  ShowTree();
  // A new one: named from the template, of the "MSAcc" driver, marked, its name in the editor.
  TQXExplorerNode* added = FRoot->NewChildNode();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Utf8Encode(added->GetObjectName()), "ConnectionDef1");
  EXPECT_EQ(Utf8Encode(added->GetConnectionDef()->GetDriverID()), "MSAcc");
  EXPECT_TRUE(added->GetStatus().Contains(S::nsInserted));
  EXPECT_TRUE(added->GetStatus().Contains(S::nsModified));
  ASSERT_NE(List()->findChild<QLineEdit*>(), nullptr);
  QTest::keyClick(List()->findChild<QLineEdit*>(), Qt::Key_Escape);
  // Deleted before it was applied: it only leaves the list.
  added->Delete();
  EXPECT_EQ(Captions(RootItem()), V{u"Local"});
  EXPECT_EQ(FManager->GetConnectionDefs()->FindConnectionDef(u"ConnectionDef1"), nullptr);
  EXPECT_EQ(Sections(File("defs.ini")), V{u"Local"});

  // Applied, it is in the file; deleted then, it leaves the file too.
  // Named as the user types it into the caption's editor.
  added = FRoot->NewChildNode();
  QLineEdit* editor = nullptr;
  ASSERT_TRUE(QXWaitFor([&] {
    for (QLineEdit* edit : List()->findChildren<QLineEdit*>())
      if (edit->isVisible()) editor = edit;
    return editor != nullptr;
  }));
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Second"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(QXWaitFor([&] { return added->GetObjectName() == u"Second"; }));
  added->Apply();
  EXPECT_EQ(Sections(File("defs.ini")), (V{u"Local", u"Second"}));
  Def(u"Second")->Delete();
  EXPECT_EQ(Sections(File("defs.ini")), V{u"Local"});
  EXPECT_EQ(Captions(RootItem()), V{u"Local"});

  // A rename cancelled: the definition's name again, in the node and the tree; the file unchanged.
  TQXConnectionDefNode* local = Def(u"Local");
  local->Rename(u"Elsewhere");
  local->Cancel();
  EXPECT_EQ(Utf8Encode(local->GetObjectName()), "Local");
  EXPECT_EQ(Captions(RootItem()), V{u"Local"});
  EXPECT_EQ(Sections(File("defs.ini")), V{u"Local"});
}

TEST_F(ExplorerRoot, TheWizardMarkFollowsTheDriverDefinitionsParents) {
  WriteFile("drivers.ini",
            "[MyODBC]\nBaseDriverID=ODBC\n[MyODBC2]\nBaseDriverID=MyODBC\n[MyPG]\nBaseDriverID=PG\n"
            "[Loop]\nBaseDriverID=Loop\n");
  AddDefinition(u"ViaODBC", u"MyODBC", {});
  AddDefinition(u"ViaODBC2", u"MyODBC2", {});
  AddDefinition(u"ViaPG", u"MyPG", {});
  AddDefinition(u"ViaLoop", u"Loop", {});
  ShowTree();
  struct TCase {
    const char16_t* Name;
    bool Wizard;
  } cases[] = {{u"ViaODBC", true}, {u"ViaODBC2", true}, {u"ViaPG", false}, {u"ViaLoop", false}, {u"Local", false}};
  for (const TCase& c : cases) {
    ASSERT_NE(Def(c.Name), nullptr) << Utf8Encode(c.Name);
    EXPECT_EQ(Def(c.Name)->GetStatus().Contains(S::nsWizard), c.Wizard) << Utf8Encode(c.Name);
  }
}

TEST_F(ExplorerRoot, ACancelledLoginClosesSilentlyAnotherErrorShowsOnceAndLeavesNoConnection) {
  AddDefinition(u"Broken", u"SQLite", {u"Database=" + File("no/such/folder/db.sqlite")});
  ShowTree();
  // The host's login component, answered with Cancel.
  TQXGUIxLoginDialog login;
  TQXConnectionDefNode::SetLoginDialog(&login);
  FManager->SetSilentMode(false);
  QXAnswerNextModal([](QWidget* AForm) {
    QTest::mouseClick(AForm->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  EXPECT_EQ(Expand({u"Local"}), V{});
  TQXConnectionDefNode::SetLoginDialog(nullptr);
  FManager->SetSilentMode(true);
  EXPECT_EQ(FErrors, V{});
  EXPECT_FALSE(Item({u"Local"})->isExpanded());
  EXPECT_EQ(Def(u"Local")->GetConnection(), nullptr);
  EXPECT_TRUE(Def(u"Local")->GetStatus().Contains(S::nsInactive));
  EXPECT_EQ(ConnectedCount(), 0);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    Expand({u"Broken"});
    EXPECT_EQ(FErrors.size(), static_cast<size_t>(attempt));
    EXPECT_FALSE(Item({u"Broken"})->isExpanded());
    EXPECT_EQ(Def(u"Broken")->GetConnection(), nullptr);
    EXPECT_EQ(ConnectedCount(), 0);
  }
  // Answered, the same definition connects.
  EXPECT_EQ(Expand({u"Local"}), (V{u"Tables", u"Views"}));
  EXPECT_TRUE(Def(u"Local")->GetStatus().Contains(S::nsActive));
  // Closed, its connection goes back to the manager.
  Def(u"Local")->Close();
  EXPECT_EQ(Def(u"Local")->GetConnection(), nullptr);
  EXPECT_EQ(ConnectedCount(), 0);
}

TEST_F(ExplorerRoot, TheAdministratorConnectsButListsNothingBelowADefinition) {
  QXSetExplorerMode(TQXExplorerMode::emAdministrator);
  ShowTree();
  EXPECT_EQ(Expand({u"Local"}), V{});
  ASSERT_NE(Def(u"Local")->GetConnection(), nullptr);
  EXPECT_TRUE(Def(u"Local")->GetConnection()->GetConnected());
  EXPECT_TRUE(Def(u"Local")->GetStatus().Contains(S::nsActive));
  EXPECT_EQ(Item({u"Local"})->childCount(), 0);
}

}  // namespace
}  // namespace QuonixTest
