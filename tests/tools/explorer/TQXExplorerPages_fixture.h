// The explorer's tree with the page of a node beside it, for the tests on a database: the page
// made by the node, filled and shown; tabs chosen by a click; cells read as shown.
#pragma once

#include <QTabWidget>
#include <QTableView>

#include "TQXExplorerTree_fixture.h"
#include "fBlob.h"
#include "fDbDescForm.h"

namespace QuonixTest {

class TQXExplorerPagesTest : public TQXExplorerTreeTest {
 protected:
  void TearDown() override {
    if (TfrmBlob* viewer = TfrmBlob::Instance()) {
      viewer->ShowField(nullptr);
      viewer->hide();
    }
    FPage.reset();
    TQXExplorerTreeTest::TearDown();
  }
  // The node's page, filled and shown.
  template <class T>
  T* Page(QTreeWidgetItem* AItem) {
    EXPECT_NE(AItem, nullptr);
    if (!AItem) return nullptr;
    FPage.reset(NodeOf(AItem)->CreateFrame());
    auto* page = dynamic_cast<T*>(FPage.get());
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    page->SetExplNode(NodeOf(AItem));
    page->resize(560, 300);
    page->LoadData();
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
    return page;
  }
  static void SelectTab(QTabWidget* ATabs, const char* AName) {
    QWidget* tab = ATabs->findChild<QWidget*>(QString::fromLatin1(AName));
    ASSERT_NE(tab, nullptr);
    const int index = ATabs->indexOf(tab);
    QTest::mouseClick(ATabs->tabBar(), Qt::LeftButton, {}, ATabs->tabBar()->tabRect(index).center());
    ASSERT_EQ(ATabs->currentIndex(), index);
  }
  static QString Cell(QTableView* AView, int ARow, int AColumn) {
    return AView->model()->index(ARow, AColumn).data().toString();
  }
  // The data page of the object: its first row, cell by cell.
  std::vector<QString> FirstDataRow(QTreeWidgetItem* AItem) {
    auto* page = Page<TfrmDbObjDesc>(AItem);
    if (!page) return {};
    SelectTab(page->GetMainPages(), "tsData");
    QTableView* data = page->GetDataView();
    std::vector<QString> row;
    for (int i = 0; data->model()->rowCount() > 0 && i < data->model()->columnCount(); ++i)
      row.push_back(Cell(data, 0, i));
    return row;
  }

  std::unique_ptr<TfrmBaseDesc> FPage;
};

}  // namespace QuonixTest
