/*
 * Checks a table model laid over a live query, using a SQLite file that is created and deleted
 * around each test. Fill makes the table and Open runs a query on it; a model then feeds a real
 * QTableView that is driven with clicks and keys. The tests compare three things that must agree:
 * the cells the model answers, the record the query stands on and the row the view shows as
 * current. The model and view are locals of the test body, so they are gone before TearDown frees
 * the query.
 */
#include "uQXGUIxDataSetModel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlFiles.h"
#include "uQXCompClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A SQLite file of the test with the table items(id, name, price), a connection to it and a
// query over it.
class FormsDataSetModel : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine stays mapped for the suite, as a program linking it keeps it.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    FDatabase = CreateTempFile(GetTempDir(), u"qxgridmodel");
    // Only the unique name is wanted: the empty file goes, so that the connection starts a new
    // database under it.
    DeleteFile(FDatabase);
    FConn = std::make_unique<TQXConnection>();
    FConn->SetDriverName(u"SQLite");
    FConn->GetParams()->SetValues(u"Database", FDatabase);
    FConn->SetLoginPrompt(false);
    FConn->Open();
  }
  void TearDown() override {
    // The query refers to the connection, so it is freed first; the file is deleted once nothing
    // holds it open.
    FQuery.reset();
    FConn.reset();
    QXCompClientFinalize();
    DeleteFile(FDatabase);
  }
  void Fill(int ARows) {
    FConn->ExecSQL(u"CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price DOUBLE)");
    // The recursion counts from 1 up to ARows, so row n holds id n, "item n" and n * 0.5; id 4 has
    // the price 2. The seed row is there before the limit is tested, so ARows below 1 still gives
    // one row.
    FConn->ExecSQL(u"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                   IntToStr(ARows) + u") INSERT INTO items SELECT n, printf('item %d', n), n * 0.5 FROM c");
  }
  // A further call replaces the query, so the reference holds only until the next Open or
  // TearDown.
  TQXQuery& Open(const String& ASQL) {
    FQuery = std::make_unique<TQXQuery>();
    FQuery->SetConnection(FConn.get());
    FQuery->GetSQL()->SetText(ASQL);
    FQuery->Open();
    return *FQuery;
  }
  String FDatabase;
  std::unique_ptr<TQXConnection> FConn;
  std::unique_ptr<TQXQuery> FQuery;
};

QString Cell(const QAbstractItemModel& AModel, int ARow, int AColumn) {
  return AModel.data(AModel.index(ARow, AColumn)).toString();
}

}  // namespace

TEST_F(FormsDataSetModel, CellsAreReadWithoutMovingTheRecordAndFollowTheSelection) {
  Fill(30);
  TQXQuery& q = Open(u"SELECT id, name, price FROM items ORDER BY id");
  q.FieldByName(u"price")->SetDisplayLabel(u"Price");
  TQXGUIxDataSetModel model(&q);
  QTableView view;
  view.setModel(&model);
  // Binding follows setModel, because the view gets a new selection model with each model it is
  // given.
  model.BindSelection(view.selectionModel());
  view.resize(420, 260);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Price"));
  // Record numbers start at 1 and model rows at 0: record 3 is row 2.
  q.SetRecNo(3);
  for (int row : {0, 1, 12, 29}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(model, row, 0), QString::number(row + 1));
    EXPECT_EQ(Cell(model, row, 1), QStringLiteral("item %1").arg(row + 1));
  }
  EXPECT_EQ(q.GetRecNo(), 3) << "reading cells leaves the record where it is";

  // The record moves the view's current row, a click on a row moves the record.
  EXPECT_EQ(view.currentIndex().row(), 2);
  q.SetRecNo(6);
  EXPECT_EQ(view.currentIndex().row(), 5);
  const QRect cell = view.visualRect(model.index(1, 1));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(q.GetRecNo(), 2);
  EXPECT_EQ(q.FieldByName(u"id")->GetAsInteger(), 2);
  QXScreenshot(&view, QStringLiteral("forms_datasetmodel"));
}

TEST_F(FormsDataSetModel, AnEditInTheViewIsPostedAndABadOneCancelled) {
  Fill(5);
  TQXQuery& q = Open(u"SELECT id, name, price FROM items ORDER BY id");
  TQXGUIxDataSetModel model(&q);
  QTableView view;
  view.setModel(&model);
  model.BindSelection(view.selectionModel());
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // Row 3 is id 4 and column 2 its price, 2 before the edit.
  const QModelIndex price = model.index(3, 2);
  ASSERT_TRUE(model.flags(price).testFlag(Qt::ItemIsEditable));
  view.setCurrentIndex(price);
  view.edit(price);
  auto* editor = view.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("7.25"));
  QTest::keyClick(editor, Qt::Key_Return);
  // The view commits the editor's text from its event queue.
  EXPECT_TRUE(QXWaitFor([&] { return Cell(model, 3, 2) == QStringLiteral("7.25"); }));
  EXPECT_EQ(q.GetState(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(model, 3, 2), QStringLiteral("7.25"));
  // Read through the connection and not the model, so the value is proved to be in the table and
  // not only in the query's buffer.
  EXPECT_EQ(VarToStr(FConn->ExecSQLScalar(u"SELECT price FROM items WHERE id = 4")), u"7.25");

  // A value the field refuses: nothing posted, the record back in browse mode, the row unchanged.
  bool handled = false;
  auto* app = QXApplication::Instance();
  ASSERT_NE(app, nullptr);
  const auto previous = app->GetOnException();
  // The handler captures a local of this test, so the previous one is put back as soon as setData
  // returns.
  app->SetOnException([&](const Exception&) { handled = true; });
  EXPECT_FALSE(model.setData(price, QStringLiteral("not a number")));
  app->SetOnException(previous);
  EXPECT_TRUE(handled);
  EXPECT_EQ(q.GetState(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(model, 3, 2), QStringLiteral("7.25"));
}

TEST_F(FormsDataSetModel, AMillionRowViewFetchesRowsetsAsTheUserScrolls) {
  Fill(1000000);
  TQXQuery& q = Open(u"SELECT id, name, price FROM items");
  const int rowset = q.GetFetchOptions()->GetActualRowsetSize();
  TQXGUIxDataSetModel model(&q);
  QTableView view;
  view.setModel(&model);
  view.resize(420, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The model counts the rows fetched so far and not those of the table: enough to fill the
  // viewport, with the query still short of its end.
  const int shown = model.rowCount();
  EXPECT_GE(shown, view.verticalHeader()->visualIndexAt(view.viewport()->height() - 1));
  EXPECT_LE(shown, 4 * rowset) << "a few rowsets, not the table";
  EXPECT_FALSE(q.GetSourceEOF());

  view.setFocus();
  for (int i = 0; i < 20; ++i) QTest::keyClick(&view, Qt::Key_PageDown);
  QApplication::processEvents();
  EXPECT_GT(model.rowCount(), shown);
  EXPECT_LE(model.rowCount(), 40 * rowset);
  const int last = model.rowCount() - 1;
  // The ids run from 1 without gaps and the table is read in key order, so the last fetched row
  // must hold its row number plus one. A rowset skipped or fetched twice would shift it.
  EXPECT_EQ(Cell(model, last, 0), QString::number(last + 1));
}
