// The objects pane as the main window feeds it: adapter records of a client made from hand-made
// server items place themselves in its tree, and the focused one's statistics, parameters and SQL
// show in the grid and the memo, always as plain text.
#include "fObjFrm.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <map>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "QXVerticalGrid.h"
#include "uQXGUIxFormsMemo.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;
using IK = TQXMoniAdapterItemKind;

// One statistics triple of an update event.
struct TStat {
  String Name;
  Variant Value;
  IK Kind;
};

// A client of a traced application, its records fed as the main window feeds them, and the pane.
class ObjectsPane : public testing::Test {
 protected:
  void SetUp() override {
    FClient = NewClient(1234);
    FPane.resize(640, 420);
    FPane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FPane));
  }
  std::unique_ptr<TQXMoniClientInfo> NewClient(uint32_t APid) {
    TQXMoniRemoteServerQueueItem connect;
    connect.FEvent = K::ptConnectClient;
    connect.FHost = u"10.0.0.5";
    connect.FMessage = u"/opt/app/bin/orders;Default";
    connect.FProcessID = APid;
    connect.FMonitorID = 1;
    return std::make_unique<TQXMoniClientInfo>(connect, std::vector<String>{}, &FOptions);
  }
  // The register event of an adapter, inserted into the pane's tree.
  TQXMoniAdapterInfo* Register(TQXMoniClientInfo& AClient, const String& APath, uint32_t AHandle) {
    TQXMoniRemoteQueueItem item;
    item.FEvent = K::ptRegisterAdapter;
    item.FPath = APath;
    item.FHandle = AHandle;
    TQXMoniAdapterInfo* info = AClient.AddAdapterInfo(std::make_unique<TQXMoniAdapterInfo>(&FOptions, item));
    info->InsertIntoTree(FPane);
    return info;
  }
  TQXMoniAdapterInfo* Register(const String& APath, uint32_t AHandle) { return Register(*FClient, APath, AHandle); }
  // An update event of the adapter; the pane shows it again when its node is focused.
  void Update(TQXMoniAdapterInfo* AInfo, const std::vector<TStat>& AStats) {
    TQXMoniRemoteQueueItem item;
    item.FEvent = K::ptUpdateAdapter;
    item.FHandle = AInfo->GetHandle();
    std::vector<Variant> values;
    for (const TStat& stat : AStats) {
      values.push_back(Variant(stat.Name));
      values.push_back(stat.Value);
      values.push_back(Variant(static_cast<uint8_t>(stat.Kind)));
    }
    item.SetArgs(VarArrayOf(values));
    AInfo->UpdateState(item);
    if (FPane.GetFocusedAdapter() == AInfo) FPane.tvAdaptersChange();
  }
  QTreeWidgetItem* Node(const QString& APath) const {
    QTreeWidgetItem* node = FPane.GetAdapters()->invisibleRootItem();
    for (const QString& segment : APath.split(QLatin1Char('.'))) {
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < node->childCount() && !next; ++i)
        if (node->child(i)->text(0) == segment) next = node->child(i);
      if (!next) return nullptr;
      node = next;
    }
    return node;
  }
  // A mouse click on the node, as the user picks it.
  void Click(QTreeWidgetItem* ANode) {
    QTreeWidget* tree = FPane.GetAdapters();
    tree->scrollToItem(ANode);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(ANode).center());
  }
  // The rows shown: "caption=value" under each category, as the widgets hold them.
  std::vector<String> Rows(int ACategory) const {
    QXVerticalGrid* grid = FPane.GetProps();
    QTreeWidgetItem* category = grid->topLevelItem(ACategory);
    std::vector<String> rows;
    for (int i = 0; i < category->childCount(); ++i) {
      QTreeWidgetItem* row = category->child(i);
      auto* editor = qobject_cast<QLineEdit*>(grid->itemWidget(row, 1));
      EXPECT_TRUE(editor && editor->isReadOnly());
      rows.push_back(QXFromQString(row->text(0)) + u"=" + (editor ? QXFromQString(editor->text()) : String()));
    }
    return rows;
  }
  std::vector<String> Stats() const { return Rows(0); }
  std::vector<String> Params() const { return Rows(1); }
  String SQL() const { return FPane.GetSQL()->GetLines(); }
  // The tree as text: "a(b,c*)", "*" where a node shows a record.
  static String Dump(QTreeWidgetItem* ANode) {
    String out;
    for (int i = 0; i < ANode->childCount(); ++i) {
      QTreeWidgetItem* child = ANode->child(i);
      if (i) out += u",";
      out += QXFromQString(child->text(0));
      if (child->data(0, Qt::UserRole).value<void*>()) out += u"*";
      if (child->childCount()) out += u"(" + Dump(child) + u")";
    }
    return out;
  }
  String Dump() const { return Dump(FPane.GetAdapters()->invisibleRootItem()); }

  TQXMoniOptions FOptions;
  std::unique_ptr<TQXMoniClientInfo> FClient;
  TQXMoniObjectsFrm FPane;
};

TEST_F(ObjectsPane, AThreeLevelTreeShowsTheFocusedAdaptersStatisticsAndFollowsItsUpdates) {
  TQXMoniAdapterInfo* conn = Register(u"Orders", 1);
  TQXMoniAdapterInfo* query = Register(u"Orders.Query1.Adapter", 2);
  Register(u"ORDERS.query1.Command", 3);  // the same nodes, by the locale's comparison ignoring case
  EXPECT_EQ(Dump(), u"Orders*(Query1(Adapter*,Command*))");
  EXPECT_EQ(FPane.GetAdapters()->currentItem(), nullptr) << "no switching to new adapters by default";

  Update(query, {{u"@SQL", Variant(String(u"select *\nfrom orders\nwhere id = :id")), IK::ikSQL},
                 {u"Rows fetched", Variant(50), IK::ikStat},
                 {u"@ID", Variant(7), IK::ikParam},
                 {u"Server", Variant(String(u"db1")), IK::ikSessionInfo},
                 {u"Ignored", Variant(1), static_cast<IK>(9)}});
  Click(Node(QStringLiteral("Orders.Query1.Adapter")));
  EXPECT_EQ(FPane.GetFocusedAdapter(), query);
  // String values are quoted, as in the trace lines.
  EXPECT_EQ(Stats(), (std::vector<String>{u"Rows fetched=50", u"Server=\"db1\""}));
  EXPECT_EQ(Params(), (std::vector<String>{u"ID=7"}));
  EXPECT_EQ(SQL(), u"select *\r\nfrom orders\r\nwhere id = :id");
  QXScreenshot(&FPane, QStringLiteral("monitor_objects"));

  // An update of the focused adapter shows its new values, the old rows gone.
  Update(query, {{u"Rows fetched", Variant(100), IK::ikStat}, {u"@SQL", Variant(String(u"select 2")), IK::ikSQL}});
  EXPECT_EQ(Stats(), (std::vector<String>{u"Rows fetched=100"}));
  EXPECT_EQ(Params(), std::vector<String>{});
  EXPECT_EQ(SQL(), u"select 2");
  // A node without a record shows nothing; the keys walk the tree as the mouse does.
  QTest::keyClick(FPane.GetAdapters(), Qt::Key_Up);
  EXPECT_EQ(FPane.GetAdapters()->currentItem(), Node(QStringLiteral("Orders.Query1")));
  EXPECT_EQ(Stats(), std::vector<String>{});
  EXPECT_EQ(SQL(), u"");
  QTest::keyClick(FPane.GetAdapters(), Qt::Key_Up);
  EXPECT_EQ(FPane.GetFocusedAdapter(), conn);

  // With switching on, a new adapter is focused at once and shows its statistics.
  FOptions.AdaptAutoSwitch = true;
  TQXMoniAdapterInfo* tx = Register(u"Orders.Tx", 4);
  EXPECT_EQ(FPane.GetFocusedAdapter(), tx);
  Update(tx, {{u"Active", Variant(String(u"True")), IK::ikStat}});
  EXPECT_EQ(Stats(), (std::vector<String>{u"Active=\"True\""}));
  // Removing the focused one moves the focus on; its node and the emptied ones above go.
  query->RemoveFromTree(FPane);
  EXPECT_EQ(Dump(), u"Orders*(Query1(Command*),Tx*)");
  FClient->RemoveAdapterInfo(query);
}

TEST_F(ObjectsPane, NamesAndValuesShowAsTypedAndSecretsMasked) {
  FOptions.AdaptAutoSwitch = true;
  TQXMoniAdapterInfo* info = Register(u"<b>Conn</b>.\"Abfrage\u00C4\"", 1);
  Update(info, {{u"<i>Rows</i>", Variant(String(u"\"5\" & <br>\u00E9\u4E2D")), IK::ikStat},
                {u"@Password", Variant(String(u"tiger")), IK::ikParam},
                {u"PWD", Variant(String(u"lion")), IK::ikClientInfo},
                {u"@SQL", Variant(String(u"select '<b>'\n-- Server=h;Password=tiger")), IK::ikSQL}});
  EXPECT_EQ(Dump(), u"<b>Conn</b>(\"Abfrage\u00C4\"*)");
  EXPECT_EQ(Stats(), (std::vector<String>{u"<i>Rows</i>=\"\"5\" & <br>\u00E9\u4E2D\"", u"PWD=*****"}));
  EXPECT_EQ(Params(), (std::vector<String>{u"Password=*****"}));
  EXPECT_EQ(SQL(), u"select '<b>'\r\n-- Server=h;Password=*****");
  // The grid's editors as the user reads them: no rich text anywhere.
  for (QLineEdit* editor : FPane.GetProps()->findChildren<QLineEdit*>())
    EXPECT_FALSE(editor->text().contains(QStringLiteral("tiger")) || editor->text().contains(QStringLiteral("lion")));
}

TEST_F(ObjectsPane, AGoneClientsAdaptersStayShownUntilThePaneIsClearedOrRebuilt) {
  Register(u"Conn", 1);
  TQXMoniAdapterInfo* cmd = Register(u"Conn.Cmd", 2);
  Update(cmd, {{u"Rows", Variant(3), IK::ikStat}});
  Click(Node(QStringLiteral("Conn.Cmd")));
  // The client disconnects while shown: the pane keeps its records.
  FPane.KeepAdapters(*FClient);
  FClient.reset();
  EXPECT_EQ(Dump(), u"Conn*(Cmd*)");
  Click(Node(QStringLiteral("Conn")));
  Click(Node(QStringLiteral("Conn.Cmd")));
  EXPECT_EQ(Stats(), (std::vector<String>{u"Rows=3"}));
  // Rebuilt for another client: the kept records go, the new client's show in registration order.
  std::unique_ptr<TQXMoniClientInfo> other = NewClient(99);
  TQXMoniRemoteQueueItem reg;
  for (const char16_t* path : {u"B.x", u"A", u"B"}) {
    reg.FPath = path;
    other->AddAdapterInfo(std::make_unique<TQXMoniAdapterInfo>(&FOptions, reg));
  }
  FPane.FillAdapterTree(other.get());
  EXPECT_EQ(Dump(), u"B*(x*),A*");
  EXPECT_EQ(Stats(), std::vector<String>{});
  FPane.Clear();
  EXPECT_EQ(Dump(), u"");
  EXPECT_EQ(FPane.GetFocusedAdapter(), nullptr);
}

// A pane whose children are found by looking at every sibling, as the tree interface does itself.
class TScanningPane : public TQXMoniObjectsFrm {
 public:
  TNode FindChild(TNode ANode, const String& AText) override { return IQXMoniAdapterTree::FindChild(ANode, AText); }
};

// A pane whose insertion of one segment fails.
class TFailingPane : public TQXMoniObjectsFrm {
 public:
  TNode AddChild(TNode AParent, const String& AText) override {
    if (AText == u"Bad") throw Exception(u"no room");
    return TQXMoniObjectsFrm::AddChild(AParent, AText);
  }
};

TEST_F(ObjectsPane, TheChildIndexFindsWhatAScanOfTheSiblingsFinds) {
  TScanningPane scanned;
  // Case, non-ASCII case pairs, a full case mapping (sharp s), empty segments, removals and
  // re-registrations in between.
  const std::vector<std::pair<bool, String>> steps = {
      {true, u"A.b"},          {true, u"a.B.c"},     {true, u"\u00C4rger"},  {true, u"\u00E4RGER.x"},
      {true, u"Stra\u00DFe"},  {true, u"STRASSE.y"}, {true, u".lead"},       {true, u"tail."},
      {false, u"a.B.c"},       {false, u"A.b"},      {true, u"a.b.c"},       {false, u"\u00C4rger"},
      {false, u"\u00E4rger.X"}, {true, u"\u00C4rger"}, {false, u"missing.path"}, {true, u"A.b"},
  };
  std::vector<std::unique_ptr<TQXMoniAdapterInfo>> records;
  std::map<String, TQXMoniAdapterInfo*> live;
  for (const auto& [insert, path] : steps) {
    if (insert) {
      TQXMoniRemoteQueueItem reg;
      reg.FPath = path;
      records.push_back(std::make_unique<TQXMoniAdapterInfo>(&FOptions, reg));
      records.back()->InsertIntoTree(FPane);
      records.back()->InsertIntoTree(scanned);
      live[path] = records.back().get();
    } else {
      TQXMoniRemoteQueueItem reg;
      reg.FPath = path;
      TQXMoniAdapterInfo gone(&FOptions, reg);
      TQXMoniAdapterInfo* info = live.count(path) ? live[path] : &gone;
      info->RemoveFromTree(FPane);
      info->RemoveFromTree(scanned);
    }
    ASSERT_EQ(Dump(), Dump(scanned.GetAdapters()->invisibleRootItem())) << Utf8Encode(path);
  }
  EXPECT_EQ(Dump(), u"Stra\u00DFe*(y*),(lead*),tail*,a(b*(c*)),\u00C4rger*");
}

TEST_F(ObjectsPane, ATreeThatFailsToFillPaintsAgain) {
  TFailingPane pane;
  std::unique_ptr<TQXMoniClientInfo> client = NewClient(5);
  TQXMoniRemoteQueueItem reg;
  for (const char16_t* path : {u"Good", u"Good.Bad", u"Later"}) {
    reg.FPath = path;
    client->AddAdapterInfo(std::make_unique<TQXMoniAdapterInfo>(&FOptions, reg));
  }
  EXPECT_THROW(pane.FillAdapterTree(client.get()), Exception);
  EXPECT_TRUE(pane.GetAdapters()->updatesEnabled());
  EXPECT_EQ(Dump(pane.GetAdapters()->invisibleRootItem()), u"Good*");
}

}  // namespace
