// The query builder's diagram, used as a user does: tables dropped from the table list, columns
// dragged onto each other to link them, captions dragged, buttons, menus and links clicked. The
// drops are sent as the drag's entry, move and drop (a real drag cannot run offscreen); a
// recording controller stands in for the builder form.
#include "uQXGUIxFormsQBldrCtrls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "QXGuiTest_fixture.h"
#include "uQXGUIxFormsQBldr_fixture.h"
#include "RtlString.h"
#include "uQXGUIxFormsfQBldrLink.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Records what the diagram reports; the columns of a few tables.
class TRecordingController : public TQXGUIxFormsQBldrControllerBase {
 public:
  std::map<String, std::vector<String>> FColumns = {
      {u"Orders", {u"OrderID", u"CustomerID", u"OrderDate", u"ShipCity"}},
      {u"Customers", {u"CustomerID", u"CompanyName", u"City"}},
      {u"EMPLOYEE", {u"EMP_NO", u"FIRST_NAME", u"MANAGER_NO"}},
  };
  std::vector<String> FChecks;  // "O.*+", "O.OrderID-"
  std::vector<String> FFocus;   // "table O", "field O.*", "link", "area"
  TQXGUIxFormsQBldrGrid* FGrid = nullptr;

  void DoGetFields(TQXGUIxFormsQBldrTable* ATable, std::vector<String>& AFields) override {
    AFields = FColumns[ATable->TableName];
  }
  void DoGetTable(String& AName) override {
    QListWidgetItem* it = QBTableList ? QBTableList->currentItem() : nullptr;
    AName = it ? QXFromQString(it->text()) : String();
  }
  void DoFieldChecked(TQXGUIxFormsQBldrTable* ATable, const String& AField, bool AChecked) override {
    FChecks.push_back(ATable->GetRefTableName() + u"." + AField + (AChecked ? u"+" : u"-"));
    // As the builder does: a checked column is output, an unchecked one is not.
    if (AChecked)
      FGrid->Insert(-1, AField, ATable->GetRefTableName());
    else
      for (int col; (col = FGrid->FindColumn(AField, ATable->GetRefTableName())) > 0;) FGrid->RemoveColumn(col);
  }
  void DoTableFocused(TQXGUIxFormsQBldrTable* ATable) override { FFocus.push_back(u"table " + ATable->GetRefTableName()); }
  void DoFieldFocused(TQXGUIxFormsQBldrTable* ATable, const String& AField) override {
    FFocus.push_back(u"field " + ATable->GetRefTableName() + u"." + AField);
  }
  void DoLinkFocused(TQXGUIxFormsQBldrLink*) override { FFocus.push_back(u"link"); }
  void DoAreaFocused(TQXGUIxFormsQBldrArea*) override { FFocus.push_back(u"area"); }
};

// The builder's window as far as the diagram needs it: the table list beside the area.
struct TDiagram {
  QWidget Window;
  TQXGUIxFormsQBldrTableList* TableList;
  TQXGUIxFormsQBldrArea* Area;
  TQXGUIxFormsQBldrGrid* Grid;
  TRecordingController Controller;

  explicit TDiagram(bool AUseAliases = true) {
    auto* outer = new QVBoxLayout(&Window);
    auto* layout = new QHBoxLayout();
    outer->addLayout(layout, 3);
    TableList = new TQXGUIxFormsQBldrTableList(&Window);
    TableList->setObjectName("lbTables");
    TableList->addItems({"Orders", "Customers", "EMPLOYEE"});
    TableList->setFixedWidth(110);
    Area = new TQXGUIxFormsQBldrArea(&Window);
    layout->addWidget(TableList);
    layout->addWidget(Area);
    Grid = new TQXGUIxFormsQBldrGrid(&Window);
    Grid->QBArea = Area;
    Grid->setMinimumHeight(6 * Grid->rowHeight(0) + 2 * Grid->frameWidth() + 20);
    outer->addWidget(Grid, 1);
    Controller.FGrid = Grid;
    Controller.QBTableList = TableList;
    Controller.UseTableAliases = AUseAliases;
    Area->SetQBController(&Controller);
    Window.resize(760, 620);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
  ~TDiagram() {
    delete Area;  // before the controller it reports to
  }

  // The grid's cells, column by column ("*|O|Show|||").
  QStringList Columns() const {
    QStringList columns;
    if (Grid->IsEmpty()) return columns;
    for (int col = 1; col <= Grid->ColumnCount(); ++col) {
      QStringList cells;
      for (int row = 0; row < 6; ++row) cells << QXToQString(Grid->GetCell(col, row));
      columns << cells.join('|');
    }
    return columns;
  }
  // Right-clicks the cell; answers the menu that opened, if any.
  QMenu* RightClick(int ACol, int ARow) {
    for (QMenu* m : Grid->findChildren<QMenu*>()) m->hide();
    QRect r = Grid->visualRect(Grid->model()->index(ARow, ACol - 1));
    QTest::mouseClick(Grid->viewport(), Qt::RightButton, {}, r.center());
    for (QMenu* m : Grid->findChildren<QMenu*>())
      if (m->isVisible()) {
        m->hide();
        return m;
      }
    return nullptr;
  }

  // Drops the table list's entry ATable at APoint of the area (or of a widget over it).
  void DropTable(const QString& ATable, QWidget* ATarget, QPoint APoint) {
    TableList->setCurrentItem(TableList->findItems(ATable, Qt::MatchExactly).first());
    Drop(TableList, ATarget, APoint);
  }
  TQXGUIxFormsQBldrTable* AddTable(const QString& ATable, QPoint APoint) {
    DropTable(ATable, Area->GetCanvas(), APoint);
    std::vector<TQXGUIxFormsQBldrTable*> tables = Area->Tables();
    return tables.empty() ? nullptr : tables.back();
  }

  static void DragField(TQXGUIxFormsQBldrTable* AFrom, int AFromRow, TQXGUIxFormsQBldrTable* ATo, int AToRow) {
    QBldrDragField(AFrom, AFromRow, ATo, AToRow);
  }
  static QPoint RowPoint(TQXGUIxFormsQBldrFields* AList, int ARow) { return QBldrRowPoint(AList, ARow); }
  static bool Drop(QWidget* ASource, QWidget* ATarget, QPoint APoint) { return QBldrDrop(ASource, ATarget, APoint); }
};

bool IsBold(TQXGUIxFormsQBldrTable* ATable, int ARow) { return ATable->GetFields()->GetBold(ARow); }

QAction* MenuItem(QWidget* AOwner, const char* AName) { return AOwner->findChild<QAction*>(AName); }

// Runs what a closed window left for later.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

TEST(QBldrCtrls, DroppedTablesBringTheirStarColumnAndDistinctAliases) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->pos(), QPoint(20, 20));
  EXPECT_EQ(orders->TableAlias, u"O");
  EXPECT_EQ(orders->GetCaptionLabel()->text(), "Orders: O");
  EXPECT_EQ(orders->GetFields()->count(), 5);
  EXPECT_TRUE(orders->GetFields()->IsChecked(0));
  EXPECT_EQ(d.Controller.FChecks, std::vector<String>({u"O.*+"}));
  EXPECT_EQ(d.Columns(), QStringList({"*|O|Show|||"}));
  EXPECT_EQ(d.Controller.GetCurrent(), orders);
  EXPECT_EQ(d.Controller.GetCurrentField(), u"*");

  // A drop on a table's window goes to the area at the point under it.
  QPoint onList = TDiagram::RowPoint(orders->GetFields(), 2);
  d.DropTable("EMPLOYEE", orders->GetFields()->viewport(), onList);
  TQXGUIxFormsQBldrTable* e1 = d.Area->Tables().back();
  EXPECT_EQ(e1->pos(), orders->GetFields()->viewport()->mapTo(d.Area->GetCanvas(), onList));
  TQXGUIxFormsQBldrTable* e2 = d.AddTable("EMPLOYEE", {400, 200});
  EXPECT_EQ(e1->TableAlias, u"E");
  EXPECT_EQ(e2->TableAlias, u"E1");
  EXPECT_EQ(d.Area->FindTable(u"e"), e1);
  EXPECT_EQ(d.Area->FindTable(u"E1"), e2);
  EXPECT_EQ(d.Area->FindTable(u"EMPLOYEE"), nullptr);

  // Only the table list is a source for the area.
  EXPECT_FALSE(TDiagram::Drop(orders->GetFields(), d.Area->GetCanvas(), {500, 20}));
  EXPECT_EQ(d.Area->Tables().size(), 3u);

  // Without aliases both windows go by the table name; the later one is found first.
  TDiagram plain(false);
  TQXGUIxFormsQBldrTable* p1 = plain.AddTable("EMPLOYEE", {20, 20});
  TQXGUIxFormsQBldrTable* p2 = plain.AddTable("EMPLOYEE", {300, 20});
  EXPECT_EQ(p1->TableAlias, u"");
  EXPECT_EQ(p2->GetRefTableName(), u"EMPLOYEE");
  EXPECT_EQ(p2->GetCaptionLabel()->text(), "EMPLOYEE");
  EXPECT_EQ(plain.Area->FindTable(u"employee"), p2);
  EXPECT_EQ(plain.Controller.FChecks, std::vector<String>({u"EMPLOYEE.*+", u"EMPLOYEE.*+"}));
}

TEST(QBldrCtrls, FieldDropsLinkColumnsButNeverStarAndNeverTwice) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  struct Case {
    const char* FWhat;
    TQXGUIxFormsQBldrTable *FFrom, *FTo;
    int FFromRow, FToRow;
    size_t FLinks;  // afterwards
  } cases[] = {
      {"from star", orders, customers, 0, 1, 0},
      {"onto star", orders, customers, 2, 0, 0},
      {"column to column", orders, customers, 2, 1, 1},
      {"onto its own row", orders, orders, 3, 3, 1},
      {"self-link", orders, orders, 3, 1, 2},
  };
  for (const Case& c : cases) {
    TDiagram::DragField(c.FFrom, c.FFromRow, c.FTo, c.FToRow);
    EXPECT_EQ(d.Area->Links().size(), c.FLinks) << c.FWhat;
  }
  TQXGUIxFormsQBldrLink* link = d.Area->Links()[0];
  EXPECT_EQ(link->GetTbl1(), orders);
  EXPECT_EQ(link->GetFldNam1(), u"CustomerID");
  EXPECT_EQ(link->GetFldNam2(), u"CustomerID");
  EXPECT_TRUE(IsBold(orders, 2) && IsBold(customers, 1) && IsBold(orders, 3) && IsBold(orders, 1));
  EXPECT_FALSE(IsBold(orders, 4));
  EXPECT_EQ(d.Controller.GetCurrent(), d.Area->Links()[1]);
  EXPECT_EQ(link->GetPopupMenu()->actions()[0]->text(), "Orders :: Customers");

  // The same two columns again, in either direction: refused with the message.
  {
    TQXScriptedPrompts prompts;
    prompts.AnswerShowMessage().AnswerShowMessage();
    TDiagram::DragField(orders, 2, customers, 1);
    TDiagram::DragField(customers, 1, orders, 2);
    ASSERT_EQ(prompts.GetAsked().size(), 2u);
    EXPECT_NE(prompts.GetAsked()[0].find(u"These tables are already linked."), String::npos);
  }
  EXPECT_EQ(d.Area->Links().size(), 2u);

  // A second link on Orders.CustomerID; unlinking one keeps the column bold.
  TDiagram::DragField(customers, 2, orders, 2);
  ASSERT_EQ(d.Area->Links().size(), 3u);
  QPointer<TQXGUIxFormsQBldrLink> first = link;
  first->GetPopupMenu()->findChild<QAction*>("mniUnlink")->trigger();
  EXPECT_EQ(d.Area->Links().size(), 2u);
  Settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(IsBold(orders, 2));
  EXPECT_FALSE(IsBold(customers, 1));
  EXPECT_TRUE(IsBold(customers, 2));

  // Unlink of the window drops its links and every bold flag they held.
  MenuItem(orders, "mniUnlink")->trigger();
  EXPECT_TRUE(d.Area->Links().empty());
  for (int row : {1, 2, 3}) EXPECT_FALSE(IsBold(orders, row)) << row;
  EXPECT_FALSE(IsBold(customers, 2));
}

TEST(QBldrCtrls, MenusAndCloseCheckAndUncheckWithReports) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  TDiagram::DragField(orders, 2, customers, 1);
  d.Controller.FChecks.clear();
  MenuItem(orders, "mniSelectAll")->trigger();
  EXPECT_EQ(d.Controller.FChecks,
            std::vector<String>({u"O.OrderID+", u"O.CustomerID+", u"O.OrderDate+", u"O.ShipCity+"}));
  d.Controller.FChecks.clear();
  MenuItem(orders, "mniUnselectAll")->trigger();
  EXPECT_EQ(d.Controller.FChecks.size(), 5u);
  EXPECT_EQ(d.Controller.FChecks[0], u"O.*-");

  // A user's check is reported; a check while loading is not.
  TQXGUIxFormsQBldrFields* fields = customers->GetFields();
  d.Controller.FChecks.clear();
  fields->item(2)->setCheckState(Qt::Checked);
  d.Area->BeginLoad();
  fields->item(3)->setCheckState(Qt::Checked);
  d.Area->EndLoad();
  EXPECT_EQ(d.Controller.FChecks, std::vector<String>({u"C.CompanyName+"}));

  // Closing from the window's own button: its links and columns go, and it is deleted only
  // once the click has returned; the controller is on the area meanwhile.
  d.Controller.TableFocused(customers);
  d.Controller.FChecks.clear();
  QPointer<TQXGUIxFormsQBldrTable> closed = customers;
  QTest::mouseClick(customers->GetCloseButton(), Qt::LeftButton);
  EXPECT_EQ(d.Controller.FChecks, std::vector<String>({u"C.*-", u"C.CompanyName-", u"C.City-"}));
  EXPECT_EQ(d.Columns(), QStringList());
  EXPECT_TRUE(d.Grid->IsEmpty());
  EXPECT_TRUE(d.Area->Links().empty());
  EXPECT_FALSE(IsBold(orders, 2));
  EXPECT_EQ(d.Area->Tables(), std::vector<TQXGUIxFormsQBldrTable*>({orders}));
  EXPECT_EQ(d.Controller.GetCurrent(), d.Area);
  Settle();
  EXPECT_TRUE(closed.isNull());

  // An object destroyed any other way is never left current.
  TDiagram::DragField(orders, 3, orders, 1);
  ASSERT_EQ(d.Controller.GetCurrent(), d.Area->Links().back());
  delete d.Area->Links().back();
  EXPECT_EQ(d.Controller.GetCurrent(), d.Area);
  d.Controller.TableFocused(orders);
  delete orders;
  EXPECT_EQ(d.Controller.GetCurrent(), d.Area);
  EXPECT_TRUE(d.Area->Tables().empty());
}

TEST(QBldrCtrls, CaptionDragMovesTheWindowAndItsLinksFollow) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  TDiagram::DragField(orders, 2, customers, 1);
  TQXGUIxFormsQBldrLink* link = d.Area->Links()[0];
  EXPECT_EQ(link->GetLnkX(), 1);
  EXPECT_EQ(link->x(), orders->x() + orders->width());
  EXPECT_EQ(link->x() + link->width(), customers->x());

  // Drag the caption of Customers to the left of Orders.
  QPoint grip(20, 8);
  ASSERT_EQ(customers->HitTest(grip), TQXGUIxFormsQBldrTable::hitCaption);
  QTest::mousePress(customers, Qt::LeftButton, {}, grip);
  QTest::mouseMove(customers, grip + QPoint(-150, 100));
  QTest::mouseRelease(customers, Qt::LeftButton, {}, customers->mapFromParent(QPoint(180, 160)) + grip);
  EXPECT_EQ(customers->pos(), QPoint(180, 160));
  EXPECT_EQ(link->GetLnkX(), 2);  // the windows overlap now
  EXPECT_EQ(link->x(), std::min(orders->x() + orders->width(), customers->x() + customers->width()));
  EXPECT_EQ(link->y(), orders->GetRowY(2) - 7);
  EXPECT_EQ(link->y() + link->height(), customers->GetRowY(1) + 7);

  // Minimizing re-places the links at the caption.
  QTest::mouseClick(customers->GetMinimizeButton(), Qt::LeftButton);
  EXPECT_TRUE(customers->GetMinimized());
  EXPECT_FALSE(customers->GetFields()->isVisible());
  EXPECT_EQ(link->y() + link->height(), customers->GetRowY(1) + 7);
  EXPECT_LT(customers->GetRowY(1), customers->y() + 24);

  // Sizing edges and the caption, as the window tells them apart.
  struct Case {
    QPoint FAt;
    TQXGUIxFormsQBldrTable::THit FHit;
  } cases[] = {
      {{10, orders->height() - 2}, TQXGUIxFormsQBldrTable::hitBottom},
      {{orders->width() - 2, 40}, TQXGUIxFormsQBldrTable::hitRight},
      {{10, 5}, TQXGUIxFormsQBldrTable::hitCaption},
      {{orders->width() - 25, 5}, TQXGUIxFormsQBldrTable::hitNone},  // the minimize button
      {{30, 40}, TQXGUIxFormsQBldrTable::hitNone},
  };
  for (const Case& c : cases) EXPECT_EQ(orders->HitTest(c.FAt), c.FHit) << c.FAt.x() << "," << c.FAt.y();
  int height = orders->height();
  QPoint edge(10, height - 2);
  QTest::mousePress(orders, Qt::LeftButton, {}, edge);
  QTest::mouseMove(orders, edge + QPoint(0, 40));
  QTest::mouseRelease(orders, Qt::LeftButton, {}, edge + QPoint(0, 40));
  EXPECT_EQ(orders->height(), height + 40);
}

// What the window last put on the screen: a dragged window's line is drawn at its new place and
// leaves nothing at the old one.
TEST(QBldrCtrls, TheDrawnLineFollowsADraggedWindow) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  TDiagram::DragField(orders, 2, customers, 1);
  TQXGUIxFormsQBldrLink* link = d.Area->Links()[0];
  QWidget* canvas = d.Area->GetCanvas();
  // A point of the level stretch of the line beside Orders.
  auto lineStart = [&] { return link->pos() + QPoint(5, link->GetLnkY() == 1 ? 7 : link->height() - 7); };
  auto shown = [&](QPoint AOnCanvas) {
    QImage screen = d.Window.screen()->grabWindow(d.Window.winId()).toImage();
    return screen.pixelColor(canvas->mapTo(&d.Window, AOnCanvas));
  };
  auto dark = [&](QPoint AOnCanvas) { return qGray(shown(AOnCanvas).rgb()) < 128; };
  const QPoint before = lineStart();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dark(before); }, 5000));

  QPoint grip(20, 8);
  QTest::mousePress(orders, Qt::LeftButton, {}, grip);
  QTest::mouseMove(orders, grip + QPoint(0, 150));
  QTest::mouseRelease(orders, Qt::LeftButton, {}, grip + QPoint(0, 150));
  ASSERT_EQ(orders->pos(), QPoint(20, 170));
  ASSERT_EQ(link->GetLnkY(), 2);
  const QPoint after = lineStart();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dark(after) && shown(before) == Qt::white; }, 5000))
      << "old place " << qGray(shown(before).rgb()) << ", new place " << qGray(shown(after).rgb());
  EXPECT_EQ(customers->pos(), QPoint(330, 60));
}

TEST(QBldrCtrls, LinkTakesClicksOnlyInsideItsRegion) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 120});
  TDiagram::DragField(orders, 2, customers, 1);
  TQXGUIxFormsQBldrLink* link = d.Area->Links()[0];
  ASSERT_GT(link->height(), 40);
  d.Controller.AreaFocused(d.Area);
  QWindow* window = d.Window.windowHandle();
  auto inWindow = [&](QPoint AInLink) { return link->mapTo(&d.Window, AInLink); };

  // Inside the link's rectangle but off its line: the area beneath takes the click.
  QPoint off(link->width() - 5, 5);
  ASSERT_FALSE(link->IsHit(off));
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(off));
  EXPECT_EQ(d.Controller.GetCurrent(), d.Area);
  QTest::mouseClick(window, Qt::RightButton, {}, inWindow(off));
  EXPECT_FALSE(link->GetPopupMenu()->isVisible());

  QPoint on(15, 7);
  ASSERT_TRUE(link->IsHit(on));
  QTest::mouseClick(window, Qt::RightButton, {}, inWindow(on));
  EXPECT_EQ(d.Controller.GetCurrent(), link);
  EXPECT_TRUE(link->GetPopupMenu()->isVisible());
  link->GetPopupMenu()->hide();
  d.Controller.AreaFocused(d.Area);
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(on));
  EXPECT_EQ(d.Controller.GetCurrent(), link);
}

TEST(QBldrCtrls, LinkOptionsDialogSetsOperatorAndType) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  TDiagram::DragField(orders, 2, customers, 1);
  TQXGUIxFormsQBldrLink* link = d.Area->Links()[0];
  int changes = 0;
  d.Controller.OnChanged = [&changes] { ++changes; };

  struct Case {
    bool FOk;
    int FOpt, FType;
  } cases[] = {{true, 3, 1}, {false, 5, 3}};
  for (const Case& c : cases) {
    QXAnswerNextModal([&](QWidget* AModal) {
      EXPECT_EQ(AModal->windowTitle(), "Quonix QB");
      EXPECT_EQ(AModal->findChild<QLineEdit*>("edtTable1")->text(), "Orders");
      EXPECT_EQ(AModal->findChild<QLineEdit*>("edtColumn2")->text(), "CustomerID");
      EXPECT_TRUE(AModal->findChild<QLineEdit*>("edtColumn1")->isReadOnly());
      for (QString name : {QStringLiteral("rgrpLinkOpt%1").arg(c.FOpt), QStringLiteral("rgrpLinkType%1").arg(c.FType)}) {
        auto* radio = AModal->findChild<QRadioButton*>(name);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));  // on its circle
      }
      EXPECT_TRUE(AModal->findChild<QRadioButton*>(QStringLiteral("rgrpLinkOpt%1").arg(c.FOpt))->isChecked());
      if (c.FOk) QXScreenshot(AModal, QStringLiteral("forms_qbldr_link"));
      QTest::mouseClick(AModal->findChild<QPushButton*>(c.FOk ? "btnOk" : "btnCancel"), Qt::LeftButton);
    });
    link->GetPopupMenu()->findChild<QAction*>("mniLinkOptions")->trigger();
  }
  EXPECT_EQ(link->LinkOpt, 3);
  EXPECT_EQ(link->LinkType, 1);
  EXPECT_EQ(changes, 1);
}

TEST(QBldrCtrls, SnapshotAndApplyRebuildTheDiagram) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 60});
  TQXGUIxFormsQBldrTable* employee = d.AddTable("EMPLOYEE", {330, 250});
  QTest::mouseClick(employee->GetMinimizeButton(), Qt::LeftButton);
  TDiagram::DragField(orders, 2, customers, 1);
  TDiagram::DragField(orders, 4, customers, 3);
  TDiagram::DragField(orders, 3, orders, 1);
  d.Area->Links()[1]->LinkType = 2;
  customers->GetFields()->item(2)->setCheckState(Qt::Checked);
  QXScreenshot(&d.Window, QStringLiteral("forms_qbldr_diagram"));

  TQXQBldrModel model = d.Area->Snapshot();
  model.FColumns = d.Grid->Snapshot();
  ASSERT_EQ(model.FColumns.size(), 4u);
  model.FColumns[3].FCells[3] = u"Asc";
  ASSERT_EQ(model.FTables.size(), 3u);
  EXPECT_TRUE(model.FTables[2].FMinimized);
  ASSERT_EQ(model.FLinks.size(), 3u);
  EXPECT_EQ(model.FLinks[2].FTable1, 0);
  EXPECT_EQ(model.FLinks[2].FTable2, 0);
  EXPECT_EQ(model.FLinks[1].FFieldName2, u"City");

  TDiagram other;
  other.Controller.FChecks.clear();
  other.Controller.FFocus.clear();
  other.Area->Apply(model);
  other.Grid->Apply(model.FColumns);
  EXPECT_EQ(other.Columns(), QStringList({"*|O|Show|||", "*|C|Show|||", "*|E|Show|||", "CompanyName|C|Show|Asc||"}));
  EXPECT_TRUE(other.Controller.FChecks.empty());
  EXPECT_TRUE(other.Controller.FFocus.empty());
  TQXQBldrModel again = other.Area->Snapshot();
  ASSERT_EQ(again.FTables.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(again.FTables[i].FTableAlias, model.FTables[i].FTableAlias);
    EXPECT_EQ(again.FTables[i].FLeft, model.FTables[i].FLeft);
    EXPECT_EQ(again.FTables[i].FWidth, model.FTables[i].FWidth);
    EXPECT_EQ(again.FTables[i].FChecked, model.FTables[i].FChecked);
  }
  ASSERT_EQ(again.FLinks.size(), 3u);
  EXPECT_EQ(again.FLinks[1].FLinkType, 2);
  EXPECT_TRUE(IsBold(other.Area->Tables()[0], 3));
}

TEST(QBldrCtrls, GridMenusOpenPerRowAndOnStarOnlyForFieldAndFunction) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  orders->GetFields()->item(1)->setCheckState(Qt::Checked);
  ASSERT_EQ(d.Columns(), QStringList({"*|O|Show|||", "OrderID|O|Show|||"}));
  struct Case {
    int FCol, FRow;
    const char* FMenu;  // nullptr: none
  } cases[] = {
      {1, 0, "pmnColumn"}, {1, 1, nullptr}, {1, 2, nullptr}, {1, 3, nullptr}, {1, 4, "pmnFunction"}, {1, 5, nullptr},
      {2, 0, "pmnColumn"}, {2, 1, nullptr}, {2, 2, "pmnShow"}, {2, 3, "pmnSort"}, {2, 4, "pmnFunction"},
      {2, 5, "pmnGroup"},
  };
  for (const Case& c : cases) {
    QMenu* menu = d.RightClick(c.FCol, c.FRow);
    EXPECT_EQ(menu ? menu->objectName() : QString(), QString(c.FMenu ? c.FMenu : "")) << c.FCol << "," << c.FRow;
  }
  auto enabled = [&](int ACol) {
    QMenu* menu = d.RightClick(ACol, 4);
    QStringList names;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isEnabled()) names << a->objectName();
    return names;
  };
  EXPECT_EQ(enabled(1), QStringList({"mniNoFunction", "mniCount"}));
  EXPECT_EQ(enabled(2).size(), 6);

  // What the menus do to the cell, and what they show checked for it.
  int changes = 0;
  d.Controller.OnChanged = [&changes] { ++changes; };
  d.RightClick(2, 3);
  d.Grid->GetSortMenu()->findChild<QAction*>("mniDescending")->trigger();
  d.RightClick(2, 4);
  d.Grid->GetFunctionMenu()->findChild<QAction*>("mniMaximum")->trigger();
  d.RightClick(2, 2);
  d.Grid->GetShowMenu()->actions()[0]->trigger();
  d.RightClick(2, 5);
  d.Grid->GetGroupMenu()->actions()[0]->trigger();
  EXPECT_EQ(d.Columns()[1], "OrderID|O||Desc|Max|Group");
  EXPECT_EQ(changes, 4);
  d.RightClick(2, 3);
  EXPECT_TRUE(d.Grid->GetSortMenu()->findChild<QAction*>("mniDescending")->isChecked());
  d.Grid->GetSortMenu()->findChild<QAction*>("mniDescending")->trigger();
  EXPECT_EQ(changes, 4);  // already so
  d.RightClick(2, 2);
  EXPECT_FALSE(d.Grid->GetShowMenu()->actions()[0]->isChecked());
  d.RightClick(1, 4);
  EXPECT_TRUE(d.Grid->GetFunctionMenu()->findChild<QAction*>("mniNoFunction")->isChecked());
}

TEST(QBldrCtrls, GridRemoveKeepsAFieldCheckedThatAnotherColumnNames) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  TQXGUIxFormsQBldrTable* customers = d.AddTable("Customers", {330, 20});
  TQXGUIxFormsQBldrFields* of = orders->GetFields();
  TQXGUIxFormsQBldrFields* cf = customers->GetFields();
  of->item(2)->setCheckState(Qt::Checked);
  cf->item(1)->setCheckState(Qt::Checked);
  ASSERT_EQ(d.Columns(), QStringList({"*|O|Show|||", "*|C|Show|||", "CustomerID|O|Show|||", "CustomerID|C|Show|||"}));

  // The same name stands in another table's column: both stay checked.
  d.RightClick(3, 0);
  d.Grid->GetColumnMenu()->findChild<QAction*>("mniRemove")->trigger();
  EXPECT_EQ(d.Columns(), QStringList({"*|O|Show|||", "*|C|Show|||", "CustomerID|C|Show|||"}));
  EXPECT_TRUE(of->IsChecked(2));
  d.RightClick(3, 0);
  d.Grid->GetColumnMenu()->findChild<QAction*>("mniRemove")->trigger();
  EXPECT_FALSE(cf->IsChecked(1));
  EXPECT_TRUE(of->IsChecked(2));

  d.Grid->RemoveColumns(u"c");
  EXPECT_EQ(d.Columns(), QStringList({"*|O|Show|||"}));
  d.RightClick(1, 0);
  d.Grid->GetColumnMenu()->findChild<QAction*>("mniRemove")->trigger();
  EXPECT_TRUE(d.Grid->IsEmpty());
  EXPECT_EQ(d.Grid->ColumnCount(), 1);
  EXPECT_EQ(d.Grid->GetCell(1, 0), u"");
  EXPECT_FALSE(of->IsChecked(0));
  EXPECT_EQ(d.RightClick(1, 0), nullptr);

  // Inserting in front shifts the others; a field dropped on the grid goes where it falls.
  d.Grid->Insert(1, u"A", u"O");
  d.Grid->Insert(-1, u"C", u"O");
  d.Grid->Insert(2, u"B", u"O");
  EXPECT_EQ(d.Grid->FindColumn(u"B", u"o"), 2);
  EXPECT_EQ(d.Grid->FindColumn(u"b", u"O"), -1);
  QTest::mouseClick(of->viewport(), Qt::LeftButton, {}, TDiagram::RowPoint(of, 4));
  QRect second = d.Grid->visualRect(d.Grid->model()->index(0, 1));
  EXPECT_TRUE(TDiagram::Drop(of, d.Grid->viewport(), second.center()));
  EXPECT_EQ(d.Grid->GetCell(2, 0), u"ShipCity");
  EXPECT_TRUE(of->IsChecked(4));
  EXPECT_FALSE(TDiagram::Drop(d.TableList, d.Grid->viewport(), second.center()));
}

TEST(QBldrCtrls, GridFollowsMovedSectionsAndReportsTheSelectedFieldLater) {
  TDiagram d;
  TQXGUIxFormsQBldrTable* orders = d.AddTable("Orders", {20, 20});
  MenuItem(orders, "mniSelectAll")->trigger();
  ASSERT_EQ(d.Grid->ColumnCount(), 5);
  d.Grid->horizontalHeader()->moveSection(4, 1);  // as a drag of the section does
  EXPECT_EQ(d.Grid->GetCell(2, 0), u"ShipCity");
  EXPECT_EQ(d.Grid->GetCell(3, 0), u"OrderID");
  EXPECT_EQ(d.Grid->horizontalHeader()->logicalIndex(1), 1);

  d.Controller.AreaFocused(d.Area);
  d.Controller.FFocus.clear();
  QRect cell = d.Grid->visualRect(d.Grid->model()->index(1, 2));
  QTest::mouseClick(d.Grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_TRUE(d.Controller.FFocus.empty());  // not inside the click
  EXPECT_TRUE(QXWaitFor([&] { return !d.Controller.FFocus.empty(); }));
  EXPECT_EQ(d.Controller.FFocus, std::vector<String>({u"field O.OrderID"}));
}
