// The database object pages over a real SQLite file with the shipped definition file: a set's
// list and the double click that goes to its object, an object's lines and its data (an edit read
// back by another connection, a refused edit that writes nothing and keeps what was typed), the
// blob viewer following the focused column and the current row, and the detail routines over a
// query's parameters.
#include <dlfcn.h>

#include "../TQXExplorerPages_fixture.h"
#include "QXVerticalGrid.h"
#include "cxQXAdapters.h"

#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>

namespace QuonixTest {
namespace {

using V = std::vector<String>;

// Fixture with two connections to one SQLite file: the explorer tree works through the definition
// "Local", while FOther creates the tables beforehand and reads values back. What FOther sees has
// reached the database file, so a change that exists only in a page's dataset cannot pass for a
// written one.
class ExplorerPages : public TQXExplorerPagesTest {
 protected:
  static void SetUpTestSuite() {
    // The static handle is never closed, so the library stays loaded until the process ends.
    // RTLD_GLOBAL makes its symbols available to libraries loaded later.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    // The base fixture is set up first and torn down last, so it encloses everything added here.
    TQXExplorerPagesTest::SetUp();
    AddDefinition(u"Local", u"SQLite", {u"Database=" + File("db.sqlite")});
    FOther.SetDriverName(u"SQLite");
    FOther.GetParams()->SetValues(u"Database", File("db.sqlite"));
    FOther.SetLoginPrompt(false);
    FOther.Open();
    // The option lives in the shared manager and outlasts the test, so its value is kept here and
    // put back in TearDown.
    FDblclickMemo = QXExplorerManager().GetOptions().FDblclickMemo;
  }
  void TearDown() override {
    FOther.Close();
    QXExplorerManager().GetOptions().FDblclickMemo = FDblclickMemo;
    TQXExplorerPagesTest::TearDown();
  }
  // Scrolls before clicking because visualRect gives viewport coordinates: the centre of a cell
  // scrolled out of view would lie outside the area that receives the click.
  static void ClickCell(QTableView* AView, int ARow, int AColumn) {
    const QModelIndex index = AView->model()->index(ARow, AColumn);
    AView->scrollTo(index);
    QTest::mouseClick(AView->viewport(), Qt::LeftButton, {}, AView->visualRect(index).center());
  }
  // F2 on the focused cell, the editor's text replaced by keys, Return.
  static void TypeIntoCell(QTableView* AView, const QString& AText) {
    QTest::keyClick(AView, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(AView->focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, AText);
    // The guarded pointer turns null when the editor is destroyed, which gives the wait below
    // something to observe; a plain pointer would just dangle. Callers may read the cell or the
    // file as soon as this helper returns.
    QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits and closes its editor once back in the event loop.
    EXPECT_TRUE(QXWaitFor([&] { return open.isNull(); }));
  }
  static std::vector<QString> Headers(QTableView* AView) {
    std::vector<QString> headers;
    for (int i = 0; i < AView->model()->columnCount(); ++i)
      headers.push_back(AView->model()->headerData(i, Qt::Horizontal).toString());
    return headers;
  }
  // Reads one value through FOther and returns it as text, so a quantity of 10 is compared with
  // "10".
  String Scalar(const String& ASQL) { return VarToStr(FOther.ExecSQLScalar(ASQL)); }

  TQXConnection FOther;
  bool FDblclickMemo = true;
};

TEST_F(ExplorerPages, ASetListsItsRowsAndADoubleClickGoesToThatObject) {
  // The names are created in alphabetical order, so row 2 is gamma whether the list is sorted by
  // name or by creation. The two triggers below follow the same pattern, which puts beta_two in
  // row 1.
  for (const char16_t* table : {u"alpha", u"beta", u"gamma"})
    FOther.ExecSQL(String(u"CREATE TABLE ") + table + u" (id integer PRIMARY KEY, name text)");
  FOther.ExecSQL(u"CREATE TRIGGER beta_one AFTER INSERT ON beta BEGIN SELECT 1; END");
  FOther.ExecSQL(u"CREATE TRIGGER beta_two AFTER DELETE ON beta BEGIN SELECT 2; END");
  ShowTree();
  Expand({u"Local"});
  // A metadata set, not yet expanded: its list comes from the page's own request.
  QTreeWidgetItem* tables = Item({u"Local", u"Tables"});
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(tables).center());
  auto* page = Page<TfrmDbSetDesc>(tables);
  ASSERT_NE(page, nullptr);
  QTableView* view = page->GetSummaryView();
  EXPECT_EQ(view->objectName(), QStringLiteral("dbgSummary"));
  ASSERT_EQ(view->model()->rowCount(), 3);
  const std::vector<QString> headers = Headers(view);
  // The column is found by its header, so the test does not depend on where the metadata set
  // places TABLE_NAME.
  const auto name = std::find(headers.begin(), headers.end(), QStringLiteral("TABLE_NAME"));
  ASSERT_NE(name, headers.end());
  const int nameColumn = static_cast<int>(name - headers.begin());
  EXPECT_EQ(Cell(view, 2, nameColumn), QStringLiteral("gamma"));
  EXPECT_FALSE(view->model()->flags(view->model()->index(0, 0)).testFlag(Qt::ItemIsEditable));
  QXScreenshot(page, QStringLiteral("explorer_page_set"));
  // The set is still collapsed at this point, so the expansion checked after the double click can
  // only come from the double click itself.
  EXPECT_FALSE(tables->isExpanded());
  const QModelIndex third = view->model()->index(2, nameColumn);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(third).center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(third).center());
  // The wait accepts any child of the set as the current item; the check on the text afterwards
  // decides whether it is the right one.
  ASSERT_TRUE(QXWaitFor([&] { return List()->currentItem() && List()->currentItem()->parent() == tables; }));
  EXPECT_TRUE(tables->isExpanded());
  EXPECT_EQ(List()->currentItem()->text(0), QStringLiteral("gamma"));

  // A query set lists its query's rows with the parameters of the object above it.
  Expand({u"Local", u"Tables", u"beta"});
  QTreeWidgetItem* triggers = Item({u"Local", u"Tables", u"beta", u"Triggers"});
  page = Page<TfrmDbSetDesc>(triggers);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetSummaryView()->model()->rowCount(), 2);
  EXPECT_EQ(Headers(page->GetSummaryView()), (std::vector<QString>{QStringLiteral("NAME"), QStringLiteral("SOURCE")}));
  EXPECT_EQ(Cell(page->GetSummaryView(), 1, 0), QStringLiteral("beta_two"));
  EXPECT_EQ(FErrors, V{});
}

TEST_F(ExplorerPages, AnObjectShowsItsLinesAndItsDataOnlyWhenItsSetHasADataQuery) {
  FOther.ExecSQL(u"CREATE TABLE item (id integer PRIMARY KEY, name text, qty integer CHECK (qty >= 0))");
  FOther.ExecSQL(u"INSERT INTO item VALUES (1, 'bolt', 10), (2, 'nut', 20)");
  ShowTree();
  Expand({u"Local"});
  Expand({u"Local", u"Tables"});
  auto* page = Page<TfrmDbObjDesc>(Item({u"Local", u"Tables", u"item"}));
  ASSERT_NE(page, nullptr);
  // The lines of the row the object came from, in column order.
  TQXDbObjNode* object = Obj(Item({u"Local", u"Tables", u"item"}));
  QXVerticalGrid* def = page->GetDefGrid();
  ASSERT_EQ(def->topLevelItemCount(), object->GetProps().GetCount());
  for (int i = 0; i < object->GetProps().GetCount(); ++i) {
    const String line = object->GetProps().GetStrings(i);
    // The caption is the part of the line before the equals sign: "TABLE_NAME=item" gives
    // "TABLE_NAME". For a line without the sign, find returns npos and the whole line is compared.
    EXPECT_EQ(QXFromQString(def->topLevelItem(i)->text(0)), line.substr(0, line.find(u'=')));
  }
  const int tableName = object->GetProps().IndexOfName(u"TABLE_NAME");
  ASSERT_GE(tableName, 0);
  // Grid rows are addressed by "row" and the index of the property, so with TABLE_NAME at index 2
  // the value is read from "row2".
  EXPECT_EQ(Utf8Encode(def->GetText(u"row" + IntToStr(tableName))), "item");
  QTabWidget* tabs = page->GetMainPages();
  EXPECT_TRUE(tabs->isTabVisible(1));
  QXScreenshot(page, QStringLiteral("explorer_page_object_info"));
  SelectTab(tabs, "tsData");
  QTableView* data = page->GetDataView();
  ASSERT_EQ(data->model()->rowCount(), 2);
  EXPECT_EQ(Cell(data, 1, 1), QStringLiteral("nut"));
  QXScreenshot(page, QStringLiteral("explorer_page_object_data"));

  // A field of the table: its set has no data query, so only its lines.
  Expand({u"Local", u"Tables", u"item"});
  Expand({u"Local", u"Tables", u"item", u"Fields"});
  page = Page<TfrmDbObjDesc>(Item({u"Local", u"Tables", u"item", u"Fields", u"qty"}));
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetMainPages()->isTabVisible(1));
  // The table's page was left on tsData above; the page for the field has to stand on its first
  // tab.
  EXPECT_EQ(page->GetMainPages()->currentIndex(), 0);
  EXPECT_EQ(FErrors, V{});
}

TEST_F(ExplorerPages, AnEditIsWrittenAndARefusedOneWritesNothingAndKeepsTheRowInEdit) {
  // The CHECK constraint is what refuses the second edit: -5 breaks qty >= 0, so the engine
  // rejects the update, while the change of name passes.
  FOther.ExecSQL(u"CREATE TABLE item (id integer PRIMARY KEY, name text, qty integer CHECK (qty >= 0))");
  FOther.ExecSQL(u"INSERT INTO item VALUES (1, 'bolt', 10), (2, 'nut', 20)");
  ShowTree();
  Expand({u"Local"});
  Expand({u"Local", u"Tables"});
  auto* page = Page<TfrmDbObjDesc>(Item({u"Local", u"Tables", u"item"}));
  ASSERT_NE(page, nullptr);
  SelectTab(page->GetMainPages(), "tsData");
  QTableView* data = page->GetDataView();
  ClickCell(data, 1, 1);
  TypeIntoCell(data, QStringLiteral("washer"));
  // Nothing moves to another row between Return and this read, so Return alone must have posted
  // the row to the file.
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT name FROM item WHERE id = 2")), "washer");
  EXPECT_EQ(Cell(data, 1, 1), QStringLiteral("washer"));
  EXPECT_EQ(FErrors, V{});

  ClickCell(data, 0, 2);
  TypeIntoCell(data, QStringLiteral("-5"));
  // The list was empty just before this edit, so the single entry belongs to the refused value.
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(Utf8Encode(Scalar(u"SELECT qty FROM item WHERE id = 1")), "10");
  // The dataset stays in edit state with the typed value pending: the cell shows -5 while the file
  // still holds 10.
  EXPECT_EQ(page->GetDataQuery()->GetState(), TDataSetState::dsEdit);
  EXPECT_EQ(Cell(data, 0, 2), QStringLiteral("-5"));
  EXPECT_EQ(Cell(data, 1, 1), QStringLiteral("washer"));
  QXScreenshot(page, QStringLiteral("explorer_page_object_refused"));
}

TEST_F(ExplorerPages, PagingDownFetchesNoMoreThanOneRowsetBeyondWhatIsShown) {
  // One transaction around all the inserts spares SQLite a separate commit for each of the 3000
  // rows. It must be committed before the tree's connection can see the table.
  FOther.StartTransaction();
  FOther.ExecSQL(u"CREATE TABLE big (id integer PRIMARY KEY, name text)");
  for (int i = 0; i < 3000; ++i) FOther.ExecSQL(u"INSERT INTO big VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"')");
  FOther.Commit();
  ShowTree();
  Expand({u"Local"});
  Expand({u"Local", u"Tables"});
  auto* page = Page<TfrmDbObjDesc>(Item({u"Local", u"Tables", u"big"}));
  ASSERT_NE(page, nullptr);
  SelectTab(page->GetMainPages(), "tsData");
  QTableView* data = page->GetDataView();
  TQXQuery* query = page->GetDataQuery();
  const int rowset = query->GetFetchOptions()->GetRowsetSize();
  ClickCell(data, 0, 0);
  // Counts the rows the query holds at the moment of the call, so each use below gets a fresh
  // number.
  auto fetched = [&] { return query->GetSourceView()->GetRows()->GetCount(); };
  EXPECT_LE(fetched(), rowset);
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(data, Qt::Key_PageDown);
    // The row at the viewport's lowest pixel, plus one, is the number of rows down to the bottom
    // edge: last row 24 gives 25. rowAt returns -1 where there is no row, which makes this 0 and
    // stops the test at the next line.
    const int shown = data->rowAt(data->viewport()->height() - 1) + 1;
    ASSERT_GT(shown, 0);
    // The limit follows whichever reaches further, the visible rows or the current row. With 60
    // rows shown, the current row at 59 and a rowset of 50, at most 110 rows may be held.
    EXPECT_LE(fetched(), std::max(shown, data->currentIndex().row() + 1) + rowset) << i;
  }
  // Shows that paging really went past the first rowset; otherwise the limit above would hold
  // without anything further being fetched.
  EXPECT_GT(data->currentIndex().row(), rowset);
  EXPECT_LT(fetched(), 3000);
  EXPECT_EQ(FErrors, V{});
}

TEST_F(ExplorerPages, TheViewerFollowsTheFocusedColumnAndTheCurrentRow) {
  FOther.ExecSQL(u"CREATE TABLE doc (id integer PRIMARY KEY, title text, body blob)");
  // The first blob begins with a zero byte, which handling it as a zero-terminated string would
  // lose; the viewer has to show all four bytes as hex digits.
  FOther.ExecSQL(u"INSERT INTO doc VALUES (1, 'one', x'00011FA0'), (2, 'two', x'FF')");
  ShowTree();
  Expand({u"Local"});
  Expand({u"Local", u"Tables"});
  QXExplorerManager().GetOptions().FDblclickMemo = true;
  auto* page = Page<TfrmDbObjDesc>(Item({u"Local", u"Tables", u"doc"}));
  ASSERT_NE(page, nullptr);
  // The option was written straight into the manager, so the page is told to take it over by this
  // call. The same pair of steps is repeated when the option is switched off.
  page->OptionsChanged();
  SelectTab(page->GetMainPages(), "tsData");
  QTableView* data = page->GetDataView();
  // A double click opens the viewer, not the editor.
  ClickCell(data, 0, 1);
  QTest::mouseDClick(data->viewport(), Qt::LeftButton, {}, data->visualRect(data->model()->index(0, 1)).center());
  TfrmBlob* viewer = TfrmBlob::Instance();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  // Browse state shows that the double click did not also start an edit of the row.
  EXPECT_EQ(page->GetDataQuery()->GetState(), TDataSetState::dsBrowse);
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("one"));
  // The keys go to the grid, not the viewer. From title in row 0, Right leads to its body
  // (00011FA0), Down to the body of row 1 (FF) and Left to that row's title (two), so both column
  // and row changes are covered.
  QTest::keyClick(data, Qt::Key_Right);
  EXPECT_EQ(viewer->GetView(), TQXBlobView::bvBinary);
  EXPECT_EQ(viewer->GetBinary()->toPlainText(), QStringLiteral("00011FA0"));
  QTest::keyClick(data, Qt::Key_Down);
  EXPECT_EQ(viewer->GetBinary()->toPlainText(), QStringLiteral("FF"));
  QTest::keyClick(data, Qt::Key_Left);
  EXPECT_EQ(viewer->GetText()->toPlainText(), QStringLiteral("two"));

  // With the option off a double click edits in place.
  QXExplorerManager().GetOptions().FDblclickMemo = false;
  page->OptionsChanged();
  // Hidden first, so that finding it invisible after the double click means it was not opened
  // again.
  viewer->hide();
  QTest::mouseDClick(data->viewport(), Qt::LeftButton, {}, data->visualRect(data->model()->index(0, 1)).center());
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_NE(qobject_cast<QLineEdit*>(data->focusWidget()), nullptr);
  // Escape closes the editor without committing, so the test does not end with a changed cell.
  QTest::keyClick(data->focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(FErrors, V{});
}

TEST_F(ExplorerPages, TheDetailRoutinesReopenOnlyForNewValues) {
  FOther.ExecSQL(u"CREATE TABLE line (head integer, kind text, n integer)");
  FOther.ExecSQL(u"INSERT INTO line VALUES (1, 'a', 10), (1, 'a', 11), (2, 'b', 20)");
  // Declared before the query, so it is destroyed after it; the query keeps a pointer to this
  // connection.
  TQXConnection conn;
  conn.SetDriverName(u"SQLite");
  conn.GetParams()->SetValues(u"Database", File("db.sqlite"));
  conn.SetLoginPrompt(false);
  TQXQuery detail;
  detail.SetConnection(&conn);
  detail.GetSQL()->SetText(u"SELECT n FROM line WHERE head = :HEAD AND kind = :KIND ORDER BY n");
  detail.GetParams()->ParamByName(u"HEAD")->SetAsInteger(1);
  detail.GetParams()->ParamByName(u"KIND")->SetAsString(u"a");
  detail.Open();
  // Moves to the second of the two matching rows (10, then 11), so that the later check for record
  // 1 proves a return to the start.
  detail.Next();
  // The values stand in the order of the names in "HEAD;KIND": 1 for HEAD, 'a' for KIND. A single
  // name takes a plain value instead of an array.
  const Variant same = VarArrayOf({Variant(1), Variant(String(u"a"))});
  EXPECT_TRUE(IsCurrentQuery(detail, u"HEAD;KIND", same));
  EXPECT_TRUE(IsCurrentQuery(detail, u"HEAD", Variant(1)));
  EXPECT_FALSE(IsCurrentQuery(detail, u"HEAD", Variant(2)));
  // Equal values: only back to the first row.
  int opens = 0;
  // Attached only after the first Open, so the counter sees nothing but openings made by
  // ReopenSQL.
  detail.AfterOpen = [&](TDataSet*) { ++opens; };
  bool reopened = false;
  ReopenSQL(detail, u"HEAD;KIND", same, reopened);
  EXPECT_FALSE(reopened);
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(detail.GetRecNo(), 1);
  // New values: reopened once on them.
  ReopenSQL(detail, u"HEAD;KIND", VarArrayOf({Variant(2), Variant(String(u"b"))}), reopened);
  EXPECT_TRUE(reopened);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(detail.FieldByName(u"n")->GetAsInteger(), 20);
  // A failed open leaves the controls enabled.
  detail.GetSQL()->SetText(u"SELECT n FROM no_such_table WHERE head = :HEAD");
  bool failed = false;
  try {
    ReopenSQL(detail, u"HEAD", Variant(3), reopened);
  } catch (const Exception&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
  // Controls left disabled after the exception would keep bound views from following the dataset,
  // so the error path has to enable them too.
  EXPECT_FALSE(detail.ControlsDisabled());
}

}  // namespace
}  // namespace QuonixTest
