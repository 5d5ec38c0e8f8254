// The explorer's tree over the real nodes, for the tests on a database: a placed component
// manager whose definition files lie in a folder of the test's own (the settings store too), the
// shipped explorer definition file, a shown tree whose root is the root node, and helpers that
// find items by their captions and expand them by keys as a user does. Errors the tree shows are
// collected.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "../../drivers/uQXTestTempFolder_fixture.h"
#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "TQXFakeHost_fixture.h"
#include "fConnDefDesc.h"
#include "fDbDef.h"
#include "fDbObjDesc.h"
#include "fDbSetDesc.h"
#include "fOptions.h"
#include "fRootDesc.h"
#include "fTree.h"
#include "uQXCompClient.h"

namespace QuonixTest {

using namespace Quonix;

class TQXExplorerTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", (FFolder.Path() / "config").c_str(), 1);
    QXSetExplorerDefinitionFileName(Utf8Decode(QX_EXPLORER_INI));
    QXExplorerManager().GetOptions().FHierarchy = TQXExplorerOptions::CByObjType;
    FManager = std::make_unique<TQXManager>();
    FManager->SetSilentMode(true);
    FManager->SetDriverDefFileName(File("drivers.ini"));
    FManager->SetConnectionDefFileName(File("defs.ini"));
    FHost.FDefs = FManager->GetConnectionDefs();
    QXApplication::Instance()->SetOnException([this](const Exception& E) { FErrors.push_back(E.GetMessage()); });
  }
  void TearDown() override {
    QXApplication::Instance()->SetOnException(nullptr);
    FTree.reset();
    FHost.FDefs = nullptr;
    FManager->Close();
    FManager->GetConnectionDefs()->Clear();
    FManager.reset();
    QXCompClientFinalize();
    QXSetExplorerDefinitionFileName(String());
    QXSetExplorerMode(TQXExplorerMode::emExplorer);
    QXExplorerManager().GetOptions().LoadSettings();
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

  String File(const char* AName) const { return Utf8Decode((FFolder.Path() / AName).string()); }
  void WriteFile(const char* AName, const std::string& AText) const {
    std::ofstream(FFolder.Path() / AName, std::ios::trunc) << AText;
  }
  // A stored connection definition of the file.
  void AddDefinition(const String& AName, const String& ADriver, std::initializer_list<String> AParams) {
    TStringList params;
    for (const String& line : AParams) params.Add(line);
    FManager->AddConnectionDef(AName, ADriver, &params, true);
    FManager->SaveConnectionDefFile();
  }

  // The tree, shown, with its root (expanded when AOpenRoot).
  void ShowTree(bool AOpenRoot = true) {
    FTree = std::make_unique<TfrmTree>(FHost);
    FTree->resize(420, 520);
    FTree->InitTree([this](IQXExplorerTree& ATree) { return FRoot = new TQXRootNode(&ATree); }, AOpenRoot);
    FTree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FTree.get()));
    List()->setFocus();
  }
  virtual QTreeWidget* List() const { return FTree->GetTreeList(); }
  QTreeWidgetItem* RootItem() const { return List()->topLevelItem(0); }
  // The item reached from the root by the captions, or nullptr.
  QTreeWidgetItem* Item(std::initializer_list<const char16_t*> APath) const {
    QTreeWidgetItem* item = RootItem();
    for (const char16_t* caption : APath) {
      QTreeWidgetItem* found = nullptr;
      for (int i = 0; item && i < item->childCount() && !found; ++i)
        if (QXFromQString(item->child(i)->text(0)) == caption) found = item->child(i);
      item = found;
    }
    return item;
  }
  static std::vector<String> Captions(QTreeWidgetItem* AItem) {
    std::vector<String> captions;
    for (int i = 0; AItem && i < AItem->childCount(); ++i) captions.push_back(QXFromQString(AItem->child(i)->text(0)));
    return captions;
  }
  // Focuses the item by a click and expands it by the Right key; answers its children's captions.
  std::vector<String> Expand(QTreeWidgetItem* AItem) {
    EXPECT_NE(AItem, nullptr);
    if (!AItem) return {};
    List()->scrollToItem(AItem);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(AItem).center());
    QTest::keyClick(List(), Qt::Key_Right);
    return Captions(AItem);
  }
  std::vector<String> Expand(std::initializer_list<const char16_t*> APath) { return Expand(Item(APath)); }
  static TQXExplorerNode* NodeOf(QTreeWidgetItem* AItem) { return AItem ? TfrmTree::NodeOf(AItem) : nullptr; }
  static TQXDbObjNode* Obj(QTreeWidgetItem* AItem) { return dynamic_cast<TQXDbObjNode*>(NodeOf(AItem)); }
  static TQXDbSetNode* Set(QTreeWidgetItem* AItem) { return dynamic_cast<TQXDbSetNode*>(NodeOf(AItem)); }
  // A name in double quotes, a double quote inside doubled.
  static String Quoted(const String& AName) {
    return u"\"" + StringReplace(AName, u"\"", u"\"\"", {TReplaceFlag::rfReplaceAll}) + u"\"";
  }
  // The first row's first value of the set's data query for the object, with the object's stack.
  static String DataOf(TQXDbObjNode& AObject) {
    auto* set = dynamic_cast<TQXDbSetNode*>(AObject.GetParentNode());
    TQXQuery query;
    query.SetConnection(AObject.GetConnection());
    query.GetSQL()->SetText(set->GetDataSQL());
    AObject.SetQParams(query);
    query.Open();
    return query.GetEOF() ? String(u"<none>") : query.GetFields()->GetFields(0)->GetAsString();
  }

  TQXTestTempFolder FFolder{"qxexpltree"};
  std::unique_ptr<TQXManager> FManager;
  TFakeHost FHost;
  std::unique_ptr<TfrmTree> FTree;
  TQXRootNode* FRoot = nullptr;
  std::vector<String> FErrors;

 private:
  std::string FOld;
  bool FHadOld = false;
};

}  // namespace QuonixTest
