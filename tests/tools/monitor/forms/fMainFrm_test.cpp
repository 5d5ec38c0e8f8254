// The monitor's main window driven by keys and mouse, fed by a real traced SQLite session through
// the remote monitor client in this process: the client list and the kept buffer, the trace pane's
// refresh, selection and commands, the start-up on a held port, the restart question. Settings in
// a temporary store; scripted prompts in place of the user.
#include "fMainFrm.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "QXMoniExample_fixture.h"
#include "QXVerticalGrid.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "fObjFrm.h"
#include "fOptionsFrm.h"
#include "fTraceFrm.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXMoniRemoteClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// A port held by a listening socket of the test, on the loopback.
class THeldPort {
 public:
  THeldPort() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FSocket, 1);
    socklen_t size = sizeof address;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~THeldPort() { close(FSocket); }
  int Port() const { return FPort; }

 private:
  int FSocket;
  int FPort = 0;
};

class MonitorWindow : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    char dir[] = "/tmp/qxmonimainXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    FArgs = {ParamStr(0)};
    for (int i = 1; i <= ParamCount(); ++i) FArgs.push_back(ParamStr(i));
  }
  void TearDown() override {
    FForm.reset();
    SetCommandLine(FArgs);
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  // The window started with these switches, running once the loop took its queued start.
  TQXMoniMainFrm& Start(const String& ASwitch = u"-QXMP:0") {
    SetCommandLine({FArgs[0], ASwitch});
    FForm = std::make_unique<TQXMoniMainFrm>();
    EXPECT_TRUE(FForm->GetListening());
    FForm->show();
    EXPECT_TRUE(QXWaitFor([&] { return FForm->GetTraceFrm() != nullptr; }));
    return *FForm;
  }
  // Every display line of the buffer shown.
  static std::vector<String> Lines(TQXMoniMainFrm& AForm) {
    std::vector<String> lines;
    if (TQXMoniBuffer* buffer = AForm.ActiveBuffer())
      for (int i = 0; i < buffer->GetCount(); ++i) lines.push_back(buffer->GetText(i));
    return lines;
  }
  static bool HasLine(TQXMoniMainFrm& AForm, const String& APart) {
    for (const String& line : Lines(AForm))
      if (line.find(APart) != String::npos) return true;
    return false;
  }
  static String ClientEntries(TQXMoniMainFrm& AForm) {
    String all;
    for (int i = 0; i < AForm.GetClientCount(); ++i) all += (i ? u"|" : u"") + AForm.GetClientCaption(i);
    return all;
  }
  // A connection of a monitored client link, hand-fed: the test's own items through the window.
  static std::unique_ptr<TQXMoniRemoteServerQueueItem> Item(K AEvent, uint32_t AProcess, const String& AMessage = {}) {
    auto item = std::make_unique<TQXMoniRemoteServerQueueItem>();
    item->FEvent = AEvent;
    item->FProcessID = AProcess;
    item->FMonitorID = 1;
    item->FHost = u"127.0.0.1";
    item->FMessage = AMessage;
    item->FKind = TQXMoniEventKind::ekVendor;
    item->FStep = TQXMoniEventStep::esProgress;
    return item;
  }
  static void Send(TQXMoniMainFrm& AForm, K AEvent, uint32_t AProcess, const String& AMessage = {}) {
    AForm.MonSrvMessage(*Item(AEvent, AProcess, AMessage));
  }

  std::unique_ptr<TQXMoniMainFrm> FForm;
  std::vector<String> FArgs;
  std::string FDir, FOld;
  bool FHadOld = false;
};

TEST_F(MonitorWindow, ATracedSQLiteSessionIsListedTracedAndShownWithoutItsSecrets) {
  const String file = CreateTempFile(GetTempDir(), u"qxmonimain");
  DeleteFile(file);
  TQXMoniMainFrm& form = Start();
  form.resize(900, 600);
  TQXMoniRemoteClientLink link;
  link.SetPort(form.GetBoundPort());
  link.SetTracing(true);
  String caption;
  {
    TQXConnection conn;
    conn.SetDriverName(u"SQLite");
    conn.GetParams()->SetValues(u"Database", file);
    conn.GetParams()->SetValues(u"MonitorBy", u"Remote");
    conn.GetParams()->SetValues(u"Password", u"s3cr3t-pw");
    conn.SetLoginPrompt(false);
    conn.GetResourceOptions()->SetSilentMode(true);
    conn.Open();
    conn.ExecSQL(u"CREATE TABLE Orders (ID INTEGER, Customer VARCHAR(30), Code VARCHAR(30))");
    // The code's value reaches the trace only as the parameter's.
    conn.ExecSQL(u"INSERT INTO Orders VALUES (1, 'Miller', 'ti' || 'ger'), (2, 'Baker', 'lion')");
    TQXQuery query;
    query.SetConnection(&conn);
    query.GetSQL()->SetText(u"SELECT ID, Customer FROM Orders WHERE Code = :PASSWORD AND ID > :MINID");
    query.ParamByName(u"PASSWORD")->SetAsString(u"tiger");
    query.ParamByName(u"MINID")->SetAsInteger(0);
    query.Open();
    query.FetchAll();
    ASSERT_EQ(query.GetRecordCount(), 1);

    // Automatic switching: the application is listed and active, its buffer starts with the
    // activation line, and the refresh brings its lines into the list, following the end.
    ASSERT_TRUE(QXWaitFor([&] { return form.GetActiveClient() && HasLine(form, u"FROM Orders WHERE"); }));
    caption = form.GetActiveClient()->GetCaption();
    EXPECT_EQ(ClientEntries(form), caption);
    EXPECT_EQ(Lines(form).front(), Format(u"***** Client %s activated", {caption}));
    QAbstractItemView* list = form.GetTraceFrm()->GetTrace();
    ASSERT_TRUE(QXWaitFor([&] { return list->model()->rowCount() == static_cast<int>(Lines(form).size()); }));
    EXPECT_EQ(form.GetTraceFrm()->GetItemIndex(), list->model()->rowCount() - 1) << "the last row followed";

    // A row picked with the mouse shows its full text; Ctrl+A and Ctrl+C copy every line.
    const QModelIndex first = list->model()->index(1, 0);
    list->scrollTo(first);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    EXPECT_EQ(form.GetTraceFrm()->GetItemIndex(), 1);
    EXPECT_EQ(QXFromQString(form.GetTraceFrm()->GetDetails()->toPlainText()), form.ActiveBuffer()->GetFullText(1));
    list->setFocus();
    ASSERT_TRUE(QXWaitFor([&] { return form.Action("acEditCopy")->isEnabled(); }));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    const String copied = QXFromQString(QApplication::clipboard()->text());
    EXPECT_NE(copied.find(u"FROM Orders WHERE"), String::npos);

    // The objects tab shows the query's node with its parameters masked.
    TQXMoniObjectsFrm* objects = form.GetObjectsFrm();
    form.GetObjectsDock()->raise();
    ASSERT_TRUE(QXWaitFor([&] { return objects->GetAdapters()->topLevelItemCount() > 0; }));
    QXScreenshot(&form, QStringLiteral("monitor_main_objects"));
    form.GetTraceDock()->raise();
    QXScreenshot(&form, QStringLiteral("monitor_main_trace"));

    // Saved through the proposed name's dialog: the export holds no secret either.
    const String exported = IncludeTrailingPathDelimiter(QXFromQString(QString::fromStdString(FDir))) + u"trace.log";
    TQXScriptedPrompts prompts;
    prompts.AnswerSave(true, exported);
    form.acFileSaveExecute();
    ASSERT_TRUE(FileExists(exported));
    std::ifstream in(Utf8Encode(exported), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);

    String shown = copied + String(text.begin(), text.end());
    for (const String& line : Lines(form)) shown += line;
    for (int i = 0; i < form.ActiveBuffer()->GetCount(); ++i) shown += form.ActiveBuffer()->GetFullText(i);
    shown += QXFromQString(form.GetTraceFrm()->GetDetails()->toPlainText()) + objects->GetSQL()->GetLines();
    for (QLineEdit* edit : objects->GetProps()->findChildren<QLineEdit*>()) shown += QXFromQString(edit->text());
    for (const char16_t* secret : {u"s3cr3t-pw", u"tiger"})
      EXPECT_EQ(shown.find(secret), String::npos) << Utf8Encode(secret);
    query.Close();
    conn.Close();
  }
  // The last application goes: "(none)" is listed, its trace stays, ending with its line.
  link.SetTracing(false);
  ASSERT_TRUE(QXWaitFor([&] { return form.GetActiveClient() == nullptr; }));
  EXPECT_EQ(ClientEntries(form), u"(none)");
  EXPECT_EQ(Lines(form).back(), Format(u"***** Client %s disconnected", {caption}));
  DeleteFile(file);
}

// The example as the application: its entry listed while it runs, its statements and objects
// traced into the window, its password nowhere.
TEST_F(MonitorWindow, TheOrdersExampleTracesIntoTheWindow) {
  TQXMoniMainFrm& form = Start();
  const TQXMoniExampleRun run = QXRunMoniExample(form);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("Orders: Ann, Cy of 3"), std::string::npos) << run.Output;
  EXPECT_NE(run.Caption.find(u"moni_orders"), String::npos) << Utf8Encode(run.Caption);
  const String shown = QXMoniShownTexts(form);
  for (const char16_t* part : {u"INSERT INTO QXM_ORDERS", u"WHERE QTY >= :MINQTY", u"registered with client",
                               u"StartTransaction", u"Commit", u"SELECT COUNT(*) FROM QXM_ORDERS"})
    EXPECT_NE(shown.find(part), String::npos) << Utf8Encode(part);
  EXPECT_EQ(shown.find(u"orders-secret"), String::npos);
  EXPECT_EQ(Lines(form).back(), Format(u"***** Client %s disconnected", {run.Caption}));
}

TEST_F(MonitorWindow, ClientsSwitchToANeighbourAndAGoneOneLeavesItsBuffer) {
  TQXMoniMainFrm& form = Start();
  for (uint32_t process : {101u, 102u, 103u}) Send(form, K::ptConnectClient, process, u"app");
  ASSERT_EQ(form.GetClientCount(), 3);
  TQXMoniClientInfo* second = form.GetClient(1);
  EXPECT_EQ(form.GetActiveClient(), form.GetClient(2)) << "the newest, switched to";
  // The menu marks the active entry; picking the first one activates it.
  form.UpdateClientsMenu();
  EXPECT_TRUE(form.GetClientsMenu()->actions().at(2)->isChecked());
  form.GetClientsMenu()->actions().at(0)->trigger();
  EXPECT_EQ(form.GetActiveClient(), form.GetClient(0));
  // The active first one goes: the one after it becomes active.
  Send(form, K::ptDisConnectClient, 101);
  EXPECT_EQ(form.GetActiveClient(), second);
  EXPECT_EQ(form.GetClientCount(), 2);
  // A notification of no known client still counts for the rate.
  Send(form, K::ptNotify, 999, u"stray");
  form.tmRefreshTimer();
  EXPECT_EQ(form.GetPanelText(1), u"1");
  form.tmRefreshTimer();
  EXPECT_EQ(form.GetPanelText(1), u"0");

  // Without switching a newcomer is only told.
  form.GetOptions().ClntAutoSwitch = false;
  Send(form, K::ptConnectClient, 104, u"late");
  EXPECT_EQ(form.GetActiveClient(), second);
  EXPECT_NE(form.GetPanelText(0).find(u"connected"), String::npos);
  // With no client active, the active one going leaves none and its buffer kept.
  Send(form, K::ptDisConnectClient, 102);
  EXPECT_EQ(form.GetActiveClient(), nullptr);
  ASSERT_NE(form.ActiveBuffer(), nullptr);
  EXPECT_NE(Lines(form).back().find(u"disconnected"), String::npos);
  // Clear with no client active empties the kept buffer, the list and the objects pane.
  form.acEditClearLogExecute();
  EXPECT_TRUE(form.BufferIsEmpty());
  EXPECT_EQ(form.GetTraceFrm()->GetCount(), 0);
}

TEST_F(MonitorWindow, TheListFollowsTheEndOrKeepsItsRowAndPausesAsAsked) {
  TQXMoniMainFrm& form = Start();
  Send(form, K::ptConnectClient, 201, u"app");
  auto notify = [&](int AFrom, int ATo) {
    for (int i = AFrom; i < ATo; ++i) Send(form, K::ptNotify, 201, u"line " + IntToStr(i));
    form.tmRefreshTimer();
  };
  TQXMoniTraceFrm& pane = *form.GetTraceFrm();
  notify(0, 5);
  const int rows = pane.GetCount();
  EXPECT_EQ(rows, form.ActiveBuffer()->GetCount());
  EXPECT_EQ(pane.GetItemIndex(), rows - 1) << "an empty list follows";
  notify(5, 8);
  EXPECT_EQ(pane.GetItemIndex(), pane.GetCount() - 1) << "the last row selected keeps following";
  pane.SetItemIndex(2);
  notify(8, 10);
  EXPECT_EQ(pane.GetItemIndex(), 2) << "an earlier row stays selected";
  EXPECT_EQ(pane.GetCount(), form.ActiveBuffer()->GetCount());

  // Copy: the selected rows' lines, CR LF between, none after the last.
  QItemSelectionModel* selection = pane.GetTrace()->selectionModel();
  selection->clear();
  for (int row : {1, 3, 4}) selection->select(pane.GetTrace()->model()->index(row, 0), QItemSelectionModel::Select);
  form.acEditCopyExecute();
  TQXMoniBuffer& buffer = *form.ActiveBuffer();
  EXPECT_EQ(QXFromQString(QApplication::clipboard()->text()),
            buffer.GetText(1) + u"\r\n" + buffer.GetText(3) + u"\r\n" + buffer.GetText(4));

  // Displaying paused: lines are stored, the list stays, the rate still moves.
  form.GetOptions().DisplayingPaused = true;
  const int shown = pane.GetCount();
  notify(10, 12);
  EXPECT_EQ(pane.GetCount(), shown);
  EXPECT_EQ(form.GetPanelText(1), u"2");
  form.GetOptions().DisplayingPaused = false;

  // Pausing stores its line last and nothing after it; resuming stores its line first.
  form.Action("acOptionsStop")->trigger();
  EXPECT_TRUE(form.GetOptions().CollectingPaused);
  EXPECT_EQ(Lines(form).back(), u"***** Monitor paused");
  EXPECT_EQ(form.Action("acOptionsStop")->text(), QStringLiteral("&Run tracing"));
  const size_t paused = Lines(form).size();
  notify(12, 14);
  EXPECT_EQ(Lines(form).size(), paused);
  form.Action("acOptionsStop")->trigger();
  EXPECT_EQ(Lines(form).size(), paused + 1);
  EXPECT_EQ(Lines(form).back(), u"***** Monitor running");

  // Clear with a client active: its buffer and the list, the objects pane left.
  form.acEditClearLogExecute();
  EXPECT_TRUE(form.BufferIsEmpty());
  EXPECT_EQ(pane.GetCount(), 0);
  EXPECT_TRUE(QXWaitFor([&] { return !form.Action("acFileSave")->isEnabled(); })) << "nothing to save";
}

// The list reckons its rows' places from their numbers: keys move through them, the mouse picks
// the row under it wherever the list is scrolled, Shift extends a selection to a row scrolled away.
TEST_F(MonitorWindow, KeysAndTheMouseMoveAndSelectThroughALongList) {
  TQXMoniMainFrm& form = Start();
  form.resize(900, 600);
  Send(form, K::ptConnectClient, 401, u"app");
  for (int i = 0; i < 500; ++i) Send(form, K::ptNotify, 401, u"line " + IntToStr(i));
  form.tmRefreshTimer();
  TQXMoniTraceFrm& pane = *form.GetTraceFrm();
  QAbstractItemView* list = pane.GetTrace();
  const int last = pane.GetCount() - 1;
  ASSERT_GT(last, 400);
  auto shown = [&](int ARow) { return list->viewport()->rect().contains(list->visualRect(list->model()->index(ARow, 0))); };
  EXPECT_TRUE(shown(last)) << "followed to the end";

  struct {
    int From;
    Qt::Key Key;
    int To;
  } const moves[] = {{10, Qt::Key_Down, 11}, {10, Qt::Key_Up, 9}, {0, Qt::Key_Up, 0}, {10, Qt::Key_Home, 0},
                     {10, Qt::Key_End, last}, {last, Qt::Key_Down, last}};
  for (const auto& m : moves) {
    pane.SetItemIndex(m.From);
    QTest::keyClick(list, m.Key);
    EXPECT_EQ(pane.GetItemIndex(), m.To) << m.From << " " << m.Key;
    EXPECT_TRUE(shown(m.To)) << m.To;
    EXPECT_EQ(QXFromQString(pane.GetDetails()->toPlainText()), form.ActiveBuffer()->GetFullText(m.To));
  }
  pane.SetItemIndex(10);
  QTest::keyClick(list, Qt::Key_PageDown);
  const int paged = pane.GetItemIndex();
  EXPECT_GT(paged, 11);
  EXPECT_TRUE(shown(paged));

  // The mouse at the end of the list picks the row under it; Shift+click reaches back to it
  // from the first row, scrolled away.
  list->scrollToBottom();
  const QModelIndex near = list->model()->index(last - 2, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(near).center());
  EXPECT_EQ(pane.GetItemIndex(), last - 2);
  list->scrollToTop();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  list->scrollToBottom();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, list->visualRect(near).center());
  const std::vector<int> rows = pane.SelectedRows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(last - 1));
  EXPECT_EQ(rows.front(), 0);
  EXPECT_EQ(rows.back(), last - 2);
}

// The first column with ink, from AFrom on, or -1.
int FirstInk(const QImage& AImage, int AFrom) {
  for (int x = AFrom; x < AImage.width(); ++x)
    for (int y = 0; y < AImage.height(); ++y)
      if (qGray(AImage.pixel(x, y)) < 128) return x;
  return -1;
}

TEST_F(MonitorWindow, RowsDrawTheirColumnsAtTheHeadersOffsets) {
  TQXMoniMainFrm& form = Start();
  Send(form, K::ptConnectClient, 301, u"app");
  Send(form, K::ptNotify, 301, u"WWWW MMMM WWWW");
  form.tmRefreshTimer();
  const int row = form.ActiveBuffer()->GetCount() - 1;
  const QFont font = form.GetTraceFrm()->GetTrace()->font();
  auto canvas = [&](QImage& AImage, QPainter& APainter) {
    AImage.fill(Qt::white);
    APainter.begin(&AImage);
    APainter.setPen(Qt::black);
    APainter.setFont(font);
  };
  QHeaderView* header = form.GetTraceFrm()->GetHeader();
  struct {
    bool ID, Time;
    int TextLeft;
  } const cases[] = {{false, false, 2}, {true, false, 52}, {false, true, 82}, {true, true, 132}};
  for (const auto& c : cases) {
    form.GetOptions().FormatWithID = c.ID;
    form.GetOptions().FormatWithTime = c.Time;
    form.UpdateColumns();
    EXPECT_EQ(header->sectionSize(0), c.ID ? 50 : 0);
    EXPECT_EQ(header->sectionSize(1), c.Time ? 80 : 0);
    QImage drawn(500, 16, QImage::Format_RGB32), line(500, 16, QImage::Format_RGB32);
    QPainter painter;
    canvas(drawn, painter);
    form.lbTraceDrawItem(row, painter, drawn.rect());
    painter.end();
    // The line alone, drawn at the offset: the row shows exactly it right of the columns.
    canvas(line, painter);
    painter.drawText(line.rect().adjusted(c.TextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QXToQString(form.ActiveBuffer()->GetText(row)));
    painter.end();
    ASSERT_NE(FirstInk(line, 0), -1);
    bool same = true;
    for (int x = c.TextLeft + 12; x < line.width() && same; ++x)
      for (int y = 0; y < line.height() && same; ++y) same = drawn.pixel(x, y) == line.pixel(x, y);
    EXPECT_TRUE(same) << "the line at " << c.TextLeft;
    EXPECT_EQ(FirstInk(drawn, 0) < FirstInk(line, 0), c.TextLeft > 2) << "the columns' texts before the line";
  }
  // Rows past the buffer's end are not read.
  QImage image(400, 16, QImage::Format_RGB32);
  QPainter painter;
  canvas(image, painter);
  form.lbTraceDrawItem(row + 5, painter, image.rect());
  painter.end();
  EXPECT_EQ(FirstInk(image, 0), -1);
}

TEST_F(MonitorWindow, AHeldPortIsToldWithTheChoiceOfAnotherOrTheEnd) {
  THeldPort held;
  const String expected = Format(u"Quonix Monitor TCP/IP port %d is in use.", {held.Port()});
  SetCommandLine({FArgs[0], u"-QXMP:" + IntToStr(held.Port())});
  {
    // Cancel in the box ends the start-up.
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrCancel);
    TQXMoniMainFrm form;
    EXPECT_FALSE(form.GetListening());
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(prompts.GetAsked()[0].find(expected), String::npos) << Utf8Encode(prompts.GetAsked()[0]);
  }
  {
    // OK opens the options on the port; Cancel there ends it too.
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrOk);
    String focused;
    QXAnswerNextModal([&](QWidget* AModal) {
      // The dialog's own focus row, once its window has settled: a loaded machine activates it late.
      QXWaitFor([&] { return AModal->focusWidget() && !AModal->focusWidget()->objectName().isEmpty(); }, 5000);
      QWidget* focus = AModal->focusWidget();
      focused = focus ? QXFromQString(focus->objectName()) : String();
      QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    TQXMoniMainFrm form;
    EXPECT_FALSE(form.GetListening());
    EXPECT_EQ(focused, u"edtPort");
  }
  {
    // OK, then another port typed in the dialog: the window listens there. The port is one the
    // system just gave out and took back (the next number may be another program's).
    const int other = THeldPort().Port();
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrOk);
    QXAnswerNextModal([&](QWidget* AModal) {
      auto* grid = AModal->findChild<QXVerticalGrid*>(QStringLiteral("cxVerticalGrid1"));
      QLineEdit* edit = grid->TextEditor(u"edtPort");
      edit->selectAll();
      QTest::keyClicks(edit, QString::number(other));
      QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    TQXMoniMainFrm form;
    EXPECT_TRUE(form.GetListening());
    EXPECT_EQ(form.GetOptions().ListeningPort, form.GetBoundPort());
  }
}

TEST_F(MonitorWindow, TheSwitchOverridesTheStoredPortAndTheDialogAsksToRestart) {
  TQXMoniMainFrm& form = Start(u"-QXMP:0");
  EXPECT_EQ(form.GetOptions().ListeningPort, 8050) << "the stored port unchanged";
  EXPECT_NE(form.GetBoundPort(), 0);
  TQXScriptedPrompts prompts;
  prompts.AnswerMessage(mrCancel);
  QXAnswerNextModal([&](QWidget* AModal) {
    QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  });
  form.Action("acOptionsTraceOptions")->trigger();
  ASSERT_EQ(prompts.GetAsked().size(), 1u);
  EXPECT_NE(prompts.GetAsked()[0].find(u"To change listening port you should restart Quonix Monitor."), String::npos);
  EXPECT_TRUE(form.isVisible()) << "Cancel keeps the window";
  EXPECT_TRUE(form.GetListening());
}

TEST_F(MonitorWindow, ClosingDeliversTheQueuedEventsIntoAWholeWindow) {
  TQXMoniMainFrm& form = Start();
  TQXMoniRemoteClientLink link;
  link.SetPort(form.GetBoundPort());
  link.SetTracing(true);
  ASSERT_TRUE(QXWaitFor([&] { return form.GetActiveClient() != nullptr; }));
  // The application goes and the window closes before the loop hands the disconnect on: the
  // server delivers it while the panes still stand, then the records go.
  link.SetTracing(false);
  form.close();
  EXPECT_EQ(form.GetActiveClient(), nullptr);
  EXPECT_EQ(form.ActiveBuffer(), nullptr);
  EXPECT_FALSE(form.GetListening());
  FForm.reset();
}

}  // namespace
