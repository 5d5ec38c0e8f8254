// The objects pane fed by a real traced session: a SQLite connection traced by the remote monitor
// client reaches the protocol's server in this process, and the server's items go, in the main
// thread, through the client and adapter records into the pane as the monitor's window hands them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <mutex>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "QXVerticalGrid.h"
#include "RtlFiles.h"
#include "fObjFrm.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXMoniRemoteClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// The monitor's end: the server on a free loopback port, its items copied in the receiver thread
// and handed to the records and the pane in the main thread (Dispatch).
class TTracedPane {
 public:
  TTracedPane() {
    FServer.SetPort(0);
    FServer.OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      auto copy = std::make_unique<TQXMoniRemoteServerQueueItem>();
      copy->FEvent = AItem->FEvent;
      copy->FProcessID = AItem->FProcessID;
      copy->FMonitorID = AItem->FMonitorID;
      copy->FKind = AItem->FKind;
      copy->FStep = AItem->FStep;
      copy->FHandle = AItem->FHandle;
      copy->FMessage = AItem->FMessage;
      copy->FPath = AItem->FPath;
      copy->FTime = AItem->FTime;
      copy->SetArgs(AItem->GetArgs());
      if (auto* server = dynamic_cast<TQXMoniRemoteServerQueueItem*>(AItem)) copy->FHost = server->FHost;
      std::lock_guard lock(FLock);
      FWaiting.push_back(std::move(copy));
    };
    FServer.SetTracing(true);
    FPane.resize(640, 420);
    FPane.show();
  }
  ~TTracedPane() {
    FServer.SetTracing(false);
    FPane.Clear();
  }
  int Port() const { return FServer.BoundPort(); }

  // The items received so far, as the monitor's window hands them on; answers whether one of
  // AEvent came.
  bool Dispatch(K AEvent) {
    std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> items;
    {
      std::lock_guard lock(FLock);
      items.swap(FWaiting);
    }
    bool seen = false;
    for (const auto& item : items) {
      seen |= item->FEvent == AEvent;
      switch (item->FEvent) {
        case K::ptConnectClient:
          FClient = std::make_unique<TQXMoniClientInfo>(*item, std::vector<String>{}, &FOptions);
          FPane.FillAdapterTree(FClient.get());
          break;
        case K::ptDisConnectClient:
          FPane.KeepAdapters(*FClient);
          FClient.reset();
          break;
        case K::ptRegisterAdapter:
          FClient->AddAdapterInfo(std::make_unique<TQXMoniAdapterInfo>(&FOptions, *item))->InsertIntoTree(FPane);
          break;
        case K::ptUnRegisterAdapter:
          if (TQXMoniAdapterInfo* info = FClient->GetAdapterInfo(*item)) {
            info->RemoveFromTree(FPane);
            FClient->RemoveAdapterInfo(info);
          }
          break;
        case K::ptUpdateAdapter:
          if (TQXMoniAdapterInfo* info = FClient->GetAdapterInfo(*item)) {
            info->UpdateState(*item);
            if (FPane.GetFocusedAdapter() == info) FPane.tvAdaptersChange();
          }
          break;
        case K::ptNotify:
          FClient->Notify(item->FKind, item->FStep, item->FMessage, item->FPath, item->GetArgs(), item->FTime);
          break;
        default:
          break;
      }
    }
    return seen;
  }
  bool WaitFor(K AEvent) {
    bool seen = false;
    return QXWaitFor([&] { return (seen |= Dispatch(AEvent)); });
  }
  // The record whose statistics hold SQL with this text, or nil.
  TQXMoniAdapterInfo* AdapterWithSQL(const String& AText) const {
    for (int i = 0; FClient && i < FClient->GetAdapterCount(); ++i) {
      std::vector<TQXMoniStatRow> rows;
      String sql;
      FClient->GetAdapter(i)->ShowStat(rows, sql);
      if (sql.find(AText) != String::npos) return FClient->GetAdapter(i);
    }
    return nullptr;
  }

  TQXMoniOptions FOptions;
  TQXMoniObjectsFrm FPane;
  std::unique_ptr<TQXMoniClientInfo> FClient;

 private:
  TQXMoniRemoteServer FServer;
  std::mutex FLock;
  std::vector<std::unique_ptr<TQXMoniRemoteServerQueueItem>> FWaiting;
};

// Every text the pane's widgets show.
String Shown(TQXMoniObjectsFrm& APane) {
  String all = APane.GetSQL()->GetLines();
  for (QLineEdit* edit : APane.GetProps()->findChildren<QLineEdit*>()) all += u"|" + QXFromQString(edit->text());
  for (QTreeWidgetItemIterator it(APane.GetAdapters()); *it; ++it) all += u"|" + QXFromQString((*it)->text(0));
  return all;
}

TEST(ObjectsPaneTraced, ATracedSQLiteQueryShowsItsObjectsSQLAndMaskedParameters) {
  const String file = CreateTempFile(GetTempDir(), u"qxmonipane");
  DeleteFile(file);
  TTracedPane monitor;
  TQXMoniRemoteClientLink link;
  link.SetPort(monitor.Port());
  link.SetTracing(true);
  {
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", file);
    conn.GetParams()->SetValues(u"MonitorBy", u"Remote");
    conn.SetLoginPrompt(false);
    conn.GetResourceOptions()->SetSilentMode(true);
    conn.Open();
    conn.ExecSQL(u"CREATE TABLE Orders (ID INTEGER, Customer VARCHAR(30), Code VARCHAR(30))");
    conn.ExecSQL(u"INSERT INTO Orders VALUES (1, 'M\u00FCller <b>', 'tiger'), (2, 'x', 'lion')");
    TQXQuery query;
    query.SetConnection(&conn);
    query.GetSQL()->SetText(u"SELECT ID, Customer FROM Orders WHERE Code = :PASSWORD AND ID > :MINID");
    query.ParamByName(u"PASSWORD")->SetAsString(u"tiger");
    query.ParamByName(u"MINID")->SetAsInteger(0);
    query.Open();
    query.FetchAll();
    EXPECT_EQ(query.GetRecordCount(), 1);
    // The query's statistics arrive; its node, picked with the mouse, shows them.
    TQXMoniAdapterInfo* info = nullptr;
    ASSERT_TRUE(QXWaitFor([&] {
      monitor.Dispatch(K::ptNone);
      return (info = monitor.AdapterWithSQL(u"FROM Orders WHERE")) != nullptr;
    }));
    QTreeWidget* tree = monitor.FPane.GetAdapters();
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !node; ++it)
      if ((*it)->data(0, Qt::UserRole).value<void*>() == info) node = *it;
    ASSERT_NE(node, nullptr);
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    EXPECT_EQ(monitor.FPane.GetFocusedAdapter(), info);
    EXPECT_EQ(monitor.FPane.GetSQL()->GetLines(), u"SELECT ID, Customer FROM Orders WHERE Code = :PASSWORD AND ID > :MINID");
    EXPECT_EQ(monitor.FPane.GetProps()->GetText(u"Param0"), u"*****") << "the secret-named parameter";
    EXPECT_EQ(monitor.FPane.GetProps()->GetText(u"Param1"), u"0");
    // Run again, the focused query's updates show as they come.
    query.Close();
    query.ParamByName(u"PASSWORD")->SetAsString(u"lion");
    query.Open();
    query.FetchAll();
    EXPECT_TRUE(QXWaitFor([&] {
      monitor.Dispatch(K::ptNone);
      for (QLineEdit* edit : monitor.FPane.GetProps()->findChildren<QLineEdit*>())
        if (edit->objectName().startsWith(QStringLiteral("Stat")) && edit->text() == QStringLiteral("2")) return true;
      return false;
    }));
    const String shown = Shown(monitor.FPane);
    EXPECT_EQ(shown.find(u"tiger"), String::npos) << Utf8Encode(shown);
    EXPECT_EQ(shown.find(u"lion"), String::npos) << Utf8Encode(shown);
    QXScreenshot(&monitor.FPane, QStringLiteral("monitor_objects_traced"));
    query.Close();
    conn.Close();
  }
  link.SetTracing(false);
  EXPECT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  EXPECT_EQ(monitor.FClient, nullptr);
  DeleteFile(file);
}

}  // namespace
