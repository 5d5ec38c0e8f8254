/*
 * Shows what traced applications send, client by client. The constructor loads the options, sets
 * up the server, builds commands, menus and docks, and starts listening; the two panes come later,
 * from the message loop, so the handlers test FTraceFrm and FObjectsFrm for null. Server events
 * arrive in MonSrvMessage, which sends each to a handler that finds the client's record and
 * updates its buffer or adapters. A 100 ms timer brings the buffer given by ActiveBuffer into the
 * trace pane, so a burst of messages costs one redraw. Shutdown, run by closing or by the
 * destructor, stops the server before the records are freed.
 */
#include "fMainFrm.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <set>
#include <string_view>

#include "QXActions.h"
#include "QXApplication.h"
#include "QXPrompts.h"
#include "RtlClock.h"
#include "RtlSocket.h"
#include "RtlString.h"
#include "fObjFrm.h"
#include "fOptionsFrm.h"
#include "fTraceFrm.h"
#include "uQXGUIxFormsfAbout.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using K = TQXMoniRemoteQueueEventKind;

// UpdateColumns sizes the header with these widths and lbTraceDrawItem moves its text by the same
// ones, so headings and rows line up only while both use them.
constexpr int C_IDWidth = 50;
constexpr int C_TimeWidth = 80;
constexpr int C_TextLeft = 2;
// Caption of the placeholder entry in the Clients menu. The entry is recognised by its null
// Record, not by this text.
const char16_t* const C_None = u"(none)";

}  // namespace

TQXMoniMainFrm::TQXMoniMainFrm(QWidget* AParent) : QMainWindow(AParent) {
  setObjectName(QStringLiteral("QXMoniMainFrm"));
  setWindowTitle(QStringLiteral("Quonix Monitor"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
  resize(627, 481);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The options come first: the server settings, the Update callbacks of the actions and
  // StartListening read them.
  FOptions = std::make_unique<TQXMoniOptions>();
  FOptions->LoadFromRegistry();
  FMonSrv = std::make_unique<TQXMoniRemoteServer>();
  FMonSrv->SetBindAddress(FOptions->BindAddress);
  FMonSrv->SetMaxClients(FOptions->MaxClients);
  FMonSrv->SetIdleGrace(static_cast<uint32_t>(FOptions->IdleGrace));
  FMonSrv->SetAdmitOtherUsers(FOptions->AdmitOtherUsers);
  // MonSrvMessage changes widgets and the client list without a lock, so it has to run in the main
  // thread. Each kind it handles is in this set; a new kind handled there belongs here too.
  FMonSrv->SetSynchronize(TQXMoniRemoteQueueEventKinds{K::ptNone, K::ptConnectClient, K::ptDisConnectClient,
                                                        K::ptRegisterAdapter, K::ptUnRegisterAdapter,
                                                        K::ptUpdateAdapter, K::ptNotify});
  FMonSrv->OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) { MonSrvMessage(*AItem); };
  // Called in a connection's thread: the line is written in the main thread, while the window
  // is there.
  FMonSrv->OnError = [this](TQXMoniRemoteServer*, const String& AHost, const Exception& AError) {
    // The queued call runs after this handler has returned, so the host and the message are copied
    // instead of keeping the references. The QPointer becomes null when the window is destroyed
    // first.
    QPointer<TQXMoniMainFrm> self(this);
    const String host = AHost, text = AError.GetMessage();
    QMetaObject::invokeMethod(
        this, QXGuarded([self, host, text] {
          if (self) self->ServerReport(host, text);
        }),
        Qt::QueuedConnection);
  };

  // The order matters: CreateMenus looks the actions up by object name and gets null for one not
  // created yet.
  CreateActions();
  CreateMenus();
  CreateStatusBar();
  dpTrace = new QDockWidget(QStringLiteral("Trace Output"), this);
  dpTrace->setObjectName(QStringLiteral("dpTrace"));
  // DockWidgetClosable is left out, so a pane can be moved and floated but not closed by the user;
  // there is no command that would bring it back.
  dpTrace->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dpTrace->setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  dpObjects = new QDockWidget(QStringLiteral("Application Objects"), this);
  dpObjects->setObjectName(QStringLiteral("dpObjects"));
  dpObjects->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dpObjects->setWindowIcon(style()->standardIcon(QStyle::SP_DirIcon));
  setDockNestingEnabled(false);
  addDockWidget(Qt::TopDockWidgetArea, dpTrace);
  addDockWidget(Qt::TopDockWidgetArea, dpObjects);
  tabifyDockWidget(dpTrace, dpObjects);
  dpTrace->raise();
  // The docks fill the window.
  setCentralWidget(nullptr);

  // Created before listening starts, because Shutdown stops it without a null test, but started
  // only in MainFrmRunning, when there are panes to refresh.
  tmRefresh = new QTimer(this);
  tmRefresh->setObjectName(QStringLiteral("tmRefresh"));
  tmRefresh->setInterval(100);
  QObject::connect(tmRefresh, &QTimer::timeout, this, QXGuarded([this] { tmRefreshTimer(); }));

  // May show dialogs and returns with the server not listening when the user cancels. The panes
  // are then not created, and main ends the program without showing the window.
  StartListening();
  if (GetListening()) {
    // Once the message loop is up.
    QMetaObject::invokeMethod(this, QXGuarded([this] { MainFrmRunning(); }), Qt::QueuedConnection);
  }
}

TQXMoniMainFrm::~TQXMoniMainFrm() {
  // Set before Shutdown, so that resizeEvent and AdapterUpdated leave the panes alone during
  // destruction. After a normal close Shutdown has already run and returns at once.
  FDestroying = true;
  Shutdown();
}

// Builds the actions from one table. A row with an Execute method runs it; a row without one is
// told apart by its name in the lambda below, so a new row with a null Execute needs a branch
// there, otherwise the command does nothing.
void TQXMoniMainFrm::CreateActions() {
  ActionList1 = new QXActionList(this);
  QStyle* st = style();
  struct TDef {
    const char* Name;
    const char16_t* Caption;
    int ShortCut;
    const char16_t* Hint;
    QStyle::StandardPixmap Image;
    void (TQXMoniMainFrm::*Execute)();
    std::function<void(QAction*)> Update;
  };
  auto hasItems = [this](QAction* A) { A->setEnabled(!BufferIsEmpty()); };
  // Gives an updater that reads the option through the member pointer at each call, so the tick
  // follows the option whoever changed it, the menu or other code.
  auto checked = [](bool TQXMoniOptions::*AFlag, TQXMoniMainFrm* AFrm) {
    return [AFlag, AFrm](QAction* A) { A->setChecked(AFrm->FOptions.get()->*AFlag); };
  };
  // Serves as the mark for "no icon" in the table and is tested before setIcon.
  const QStyle::StandardPixmap none = QStyle::SP_CustomBase;
  const TDef defs[] = {
      {"acFileSave", u"Save...", scCtrl | 'S', u"Save trace log to file", QStyle::SP_DialogSaveButton,
       &TQXMoniMainFrm::acFileSaveExecute, hasItems},
      {"acFileExit", u"E&xit", 0, u"Quits the Quonix Monitor", none, nullptr, nullptr},
      {"acEditCopy", u"Copy", scCtrl | 'C', u"Copy selected trace log items to clipboard", QStyle::SP_FileLinkIcon,
       &TQXMoniMainFrm::acEditCopyExecute,
       [this](QAction* A) { A->setEnabled(!BufferIsEmpty() && FTraceFrm && FTraceFrm->HasSelection()); }},
      {"acEditClearLog", u"Clear", scCtrl | 'E', u"Clear trace log", QStyle::SP_DialogResetButton,
       &TQXMoniMainFrm::acEditClearLogExecute, hasItems},
      {"acEditSelectAll", u"Select All", scCtrl | 'A', u"Select all trace log items", none,
       &TQXMoniMainFrm::acEditSelectAllExecute, hasItems},
      {"acOptionsStayOnTop", u"&Stay on Top", scCtrl | 'T', u"Make Quonix Monitor window Topmost / Normal",
       QStyle::SP_TitleBarShadeButton, &TQXMoniMainFrm::acOptionsStayOnTopExecute,
       checked(&TQXMoniOptions::StayOnTop, this)},
      {"acOptionsStop", u"&Pause Tracing", scCtrl | 'P', u"Pauses / resumes tracing", QStyle::SP_MediaPause,
       &TQXMoniMainFrm::acOptionsStopExecute,
       [this, st](QAction* A) {
         // Text and icon name what the next click does, not the present state: while collecting is
         // paused the command reads "Run tracing" with the play icon.
         const bool paused = FOptions->CollectingPaused;
         A->setChecked(paused);
         A->setText(paused ? QStringLiteral("&Run tracing") : QStringLiteral("&Pause tracing"));
         A->setIcon(st->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
       }},
      {"acOptionsAutoClntSw", u"&Clients", 0, u"Automatically switch clients", none, nullptr,
       checked(&TQXMoniOptions::ClntAutoSwitch, this)},
      {"acOptionsAutoAdaptSw", u"&Adapters", 0, u"Automatically switch adapters", none, nullptr,
       checked(&TQXMoniOptions::AdaptAutoSwitch, this)},
      {"acOptionsTraceOptions", u"Trace &Options ...", scCtrl | 'O', u"Show Trace Options dialog",
       QStyle::SP_FileDialogContentsView, nullptr, nullptr},
      {"acViewNumber", u"&Reference Number", 0, u"Show / Hide reference numbers in trace log", none,
       &TQXMoniMainFrm::acViewNumberExecute, checked(&TQXMoniOptions::FormatWithID, this)},
      {"acViewTimestamp", u"&Time Stamp", 0, u"Show / Hide time stamps in trace log", none,
       &TQXMoniMainFrm::acViewTimestampExecute, checked(&TQXMoniOptions::FormatWithTime, this)},
      {"acHelpAbout", u"&About ...", 0, u"Show About Quonix Monitor", QStyle::SP_MessageBoxInformation,
       &TQXMoniMainFrm::acHelpAboutExecute, nullptr},
  };
  for (const TDef& def : defs) {
    // The lambda keeps copies of the method pointer and the name, since the table is local and
    // gone when CreateActions returns.
    auto run = def.Execute;
    const String name = QXFromQString(QString::fromLatin1(def.Name));
    QAction* action = ActionList1->Add(
        def.Caption, def.ShortCut,
        [this, run, name](QAction*) {
          // The two automatic switches only flip a flag that is read at the next connect or
          // disconnect, so nothing needs refreshing. The options command is here because its
          // method takes an argument and does not fit the table's pointer type.
          if (run) {
            (this->*run)();
          } else if (name == u"acFileExit") {
            close();
          } else if (name == u"acOptionsAutoClntSw") {
            FOptions->ClntAutoSwitch = !FOptions->ClntAutoSwitch;
          } else if (name == u"acOptionsAutoAdaptSw") {
            FOptions->AdaptAutoSwitch = !FOptions->AdaptAutoSwitch;
          } else if (name == u"acOptionsTraceOptions") {
            acOptionsTraceOptionsExecute(true);
          }
        },
        def.Update, def.Hint);
    action->setObjectName(QString::fromLatin1(def.Name));
    // Pointing at the command raises a StatusTip event with this text, which event() puts into the
    // first status panel.
    action->setStatusTip(action->toolTip());
    if (def.Image != none) action->setIcon(st->standardIcon(def.Image));
    static const std::set<std::string_view> CToggles = {"acOptionsStayOnTop", "acOptionsStop",
                                                         "acOptionsAutoClntSw", "acOptionsAutoAdaptSw",
                                                         "acViewNumber", "acViewTimestamp"};
    // Only a checkable action shows the state its Update callback sets, so each row using
    // "checked", and the pause command, has to be named in this set.
    action->setCheckable(CToggles.count(def.Name) != 0);
    addAction(action);  // the shortcuts work wherever the focus is in the window
  }
  // Last, when names, icons and the checkable state are in place, so the menus start with the
  // right ticks and enabled states.
  ActionList1->UpdateActions();
}

// Finds an action by the object name given in CreateActions. An unknown name gives null, so the
// names in CreateMenus must match the table exactly, capitals included.
QAction* TQXMoniMainFrm::Action(const char* AName) const {
  return findChild<QAction*>(QString::fromLatin1(AName));
}

void TQXMoniMainFrm::CreateMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(Action("acFileSave"));
  file->addSeparator();
  file->addAction(Action("acFileExit"));
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  edit->addAction(Action("acEditCopy"));
  edit->addAction(Action("acEditClearLog"));
  edit->addAction(Action("acEditSelectAll"));
  FClientsMenu = bar->addMenu(QStringLiteral("&Clients"));
  FClientsMenu->setObjectName(QStringLiteral("mnClients"));
  FClientsGroup = new QActionGroup(this);
  FClientsGroup->setExclusive(true);
  // The ticks are set only when the menu opens, so code that changes FActiveClient need not touch
  // the menu.
  QObject::connect(FClientsMenu, &QMenu::aboutToShow, this, QXGuarded([this] { UpdateClientsMenu(); }));
  // Keeps the menu from being empty until a client connects; ClientConnected takes the entry out
  // again.
  AddClientEntry(C_None, nullptr);
  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->addAction(Action("acOptionsStayOnTop"));
  QMenu* columns = tools->addMenu(QStringLiteral("View &Columns"));
  columns->addAction(Action("acViewNumber"));
  columns->addAction(Action("acViewTimestamp"));
  tools->addSeparator();
  tools->addAction(Action("acOptionsStop"));
  QMenu* autoSwitch = tools->addMenu(QStringLiteral("&Auto Switch"));
  autoSwitch->addAction(Action("acOptionsAutoClntSw"));
  autoSwitch->addAction(Action("acOptionsAutoAdaptSw"));
  tools->addSeparator();
  tools->addAction(Action("acOptionsTraceOptions"));
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(Action("acHelpAbout"));

  FToolBar = addToolBar(QStringLiteral("Toolbar"));
  FToolBar->setObjectName(QStringLiteral("tbMain"));
  FToolBar->setMovable(false);
  FToolBar->setIconSize(QSize(32, 32));
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // The tool bar shares the action objects with the menus, so a changed caption, icon or enabled
  // state shows in both places.
  FToolBar->addAction(Action("acEditClearLog"));
  FToolBar->addAction(Action("acFileSave"));
  FToolBar->addSeparator();
  FToolBar->addAction(Action("acOptionsStop"));
  FToolBar->addAction(Action("acOptionsStayOnTop"));
  FToolBar->addSeparator();
  FToolBar->addAction(Action("acHelpAbout"));
}

void TQXMoniMainFrm::CreateStatusBar() {
  sbMain = statusBar();
  sbMain->setObjectName(QStringLiteral("sbMain"));
  sbMain->setSizeGripEnabled(true);
  // Panel 0 has stretch 1 and takes the width left over; the other three are permanent widgets at
  // the right edge. Their use is fixed by index: 0 hints and status, 1 message count, 2 version, 3
  // notice.
  for (int i = 0; i < 4; ++i) {
    FPanels[i] = new QLabel(sbMain);
    FPanels[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
    // Plain text, because panel 0 also shows host names and error messages from connections:
    // markup in them has to appear as typed.
    FPanels[i]->setTextFormat(Qt::PlainText);
    if (i == 0)
      sbMain->addWidget(FPanels[i], 1);
    else
      sbMain->addPermanentWidget(FPanels[i]);
  }
  FPanels[1]->setMinimumWidth(50);
  // The program's own version, as its About box finds it.
  String product, version, notice, information;
  TfrmQXGUIxFormsAbout::VersionTexts(QXFromQString(QCoreApplication::applicationFilePath()), product, version,
                                     notice, information);
  FPanels[2]->setText(QXToQString(u"Version: " + version));
  FPanels[3]->setText(QXToQString(notice));
}

String TQXMoniMainFrm::GetPanelText(int AIndex) const { return QXFromQString(FPanels[AIndex]->text()); }

bool TQXMoniMainFrm::event(QEvent* AEvent) {
  // The hint of the command under the mouse goes to the status panel, not over the panels.
  if (AEvent->type() == QEvent::StatusTip) {
    if (sbMain->isVisible()) FPanels[0]->setText(static_cast<QStatusTipEvent*>(AEvent)->tip());
    return true;
  }
  return QMainWindow::event(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TQXMoniMainFrm::StartListening() {
  // The first attempt uses the command line's port or the stored one. Each later attempt opens the
  // options dialog, which sets the chosen port and starts the server itself; if that port is in
  // use too, the message comes again. Only a port in use is caught here: another exception leaves
  // the constructor and ends in main's error message.
  for (int attempt = 0;; ++attempt) {
    try {
      if (attempt == 0) {
        // "-QXMP:<port>" overrides the stored port for this run only.
        const int port = StrToInt(QXGetCmdParam(u"QXMP", IntToStr(FOptions->ListeningPort)));
        FMonSrv->SetPort(port);
        FMonSrv->SetTracing(true);
      } else {
        acOptionsTraceOptionsExecute(false);
      }
      // Also reached when the options dialog was cancelled. The server is then not listening,
      // which GetListening reports to main.
      return;
    } catch (const ESocketAddressInUse&) {
      // GetPort names the port just tried, whether it came from the command line, the options or
      // the dialog.
      const String text = Format(
          u"Quonix Monitor TCP/IP port %d is in use.\r\nTo continue you must change port number. Press OK to "
          u"change settings.\r\nAlso you can use -QXMP:<port number> command line switch.",
          {FMonSrv->GetPort()});
      if (QXPrompts()->MessageDlg(u"Quonix Monitor", text, TMsgDlgType::mtError,
                                  TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) != mrOk)
        return;
    }
  }
}

bool TQXMoniMainFrm::GetListening() const { return FMonSrv && FMonSrv->GetTracing(); }

int TQXMoniMainFrm::GetBoundPort() const { return FMonSrv ? FMonSrv->BoundPort() : 0; }

void TQXMoniMainFrm::MainFrmRunning() {
  // This call was queued by the constructor and may arrive after Shutdown. FObjectsFrm also marks
  // that the panes exist, so a second call does not create them again.
  if (FShutDown || FObjectsFrm) return;
  FObjectsFrm = new TQXMoniObjectsFrm(dpObjects);
  dpObjects->setWidget(FObjectsFrm);
  FTraceFrm = new TQXMoniTraceFrm(dpTrace);
  FTraceFrm->OnClick = [this] { lbTraceClick(); };
  FTraceFrm->OnDrawItem = [this](int AIndex, QPainter& ACanvas, const QRect& ARect) {
    lbTraceDrawItem(AIndex, ACanvas, ARect);
  };
  dpTrace->setWidget(FTraceFrm);
  tmRefresh->start();
  // Needed here because earlier calls, from resizeEvent, returned without a trace pane to size.
  UpdateColumns();
  ApplyStayOnTop();
  ShowStatus(u"Monitor started");
}

void TQXMoniMainFrm::closeEvent(QCloseEvent* AEvent) {
  Shutdown();
  QMainWindow::closeEvent(AEvent);
}

void TQXMoniMainFrm::Shutdown() {
  // Closing the window and destroying it both come here; the first call does the work.
  if (FShutDown) return;
  FShutDown = true;
  tmRefresh->stop();
  // The events still queued are delivered now, while the window and its panes are whole.
  if (FMonSrv) {
    FMonSrv->SetTracing(false);
    FMonSrv->OnMessage = nullptr;
    FMonSrv->OnError = nullptr;
  }
  // Then the records and buffers go, the panes told first.
  FActiveClient = nullptr;
  if (FTraceFrm) {
    FTraceFrm->SetCount(0);
    FTraceFrm->GetDetails()->clear();
  }
  if (FObjectsFrm) FObjectsFrm->Clear();
  // With no active client and this buffer gone, ActiveBuffer returns null, so a late repaint finds
  // nothing to draw. The entries are then removed from the back until none is left, the
  // placeholder included.
  FZombiBuffer.reset();
  while (!FClients.empty()) RemoveClientEntry(FClients.size() - 1);
  // A failure is shown; the window closes regardless.
  if (FOptions) FOptions->SaveToRegistry();
}

// ---------------------------------------------------------------------------------------------
// Clients

TQXMoniBuffer* TQXMoniMainFrm::ActiveBuffer() const {
  // Without an active client the trace shown is the one taken over from a client that
  // disconnected, kept until another client is activated. Null when there is neither.
  if (FActiveClient) return FActiveClient->GetBuffer();
  return FZombiBuffer.get();
}

bool TQXMoniMainFrm::BufferIsEmpty() const {
  TQXMoniBuffer* buffer = ActiveBuffer();
  return !buffer || buffer->GetCount() == 0;
}

void TQXMoniMainFrm::ShowStatus(const String& AText) {
  // The panel is written only while the bar is visible, but the line goes into the active trace in
  // either case, with asterisks in front to tell it from the clients' messages.
  if (sbMain->isVisible()) FPanels[0]->setText(QXToQString(AText));
  TraceLocal(u"***** " + AText);
}

void TQXMoniMainFrm::TraceLocal(const String& AText) {
  // A pause also holds back the monitor's own lines, which decides the order of steps in
  // acOptionsStopExecute.
  if (FOptions->CollectingPaused) return;
  if (TQXMoniBuffer* buffer = ActiveBuffer()) buffer->Add(AText, static_cast<int64_t>(GetTickCount64Ms()));
}

void TQXMoniMainFrm::ServerReport(const String& AHost, const String& AText) {
  ShowStatus(AHost.empty() ? AText : AHost + u": " + AText);
}

void TQXMoniMainFrm::AddClientEntry(const String& ACaption, std::unique_ptr<TQXMoniClientInfo> ARecord) {
  TClientEntry entry;
  entry.Caption = ACaption;
  entry.Record = std::move(ARecord);
  entry.Item = new QAction(QXToQString(ACaption), FClientsGroup);
  entry.Item->setCheckable(true);
  // The record lives on the heap, so this pointer stays valid when the entry is moved into the
  // list and when the list grows. For the placeholder it is null, and choosing that entry makes no
  // client active.
  TQXMoniClientInfo* record = entry.Record.get();
  QObject::connect(entry.Item, &QAction::triggered, this, QXGuarded([this, record] { SetActiveClient(record); }));
  FClientsMenu->addAction(entry.Item);
  FClients.push_back(std::move(entry));
}

// Deletes the menu action before the record, since the action's handler holds the record's
// address. Erasing the entry frees the record, so the caller must first make sure that
// FActiveClient no longer points to it.
void TQXMoniMainFrm::RemoveClientEntry(size_t AIndex) {
  QAction* item = FClients[AIndex].Item;
  FClientsMenu->removeAction(item);
  FClientsGroup->removeAction(item);
  delete item;
  FClients.erase(FClients.begin() + static_cast<std::ptrdiff_t>(AIndex));
}

// A null client finds the placeholder, whose Record is null too. UpdateClientsMenu relies on this
// to tick "(none)"; with clients connected but none active the result is -1 and nothing is ticked.
int TQXMoniMainFrm::IndexOfClient(const TQXMoniClientInfo* AClient) const {
  for (size_t i = 0; i < FClients.size(); ++i)
    if (FClients[i].Record.get() == AClient) return static_cast<int>(i);
  return -1;
}

// Skips the placeholder. Null means the sender is not in the list, and the handlers then drop the
// event.
TQXMoniClientInfo* TQXMoniMainFrm::FindClient(const TQXMoniRemoteServerQueueItem& AEvent) const {
  for (const TClientEntry& entry : FClients)
    if (entry.Record && entry.Record->IsClient(AEvent)) return entry.Record.get();
  return nullptr;
}

void TQXMoniMainFrm::UpdateClientsMenu() {
  for (const TClientEntry& entry : FClients) entry.Item->setChecked(false);
  const int index = IndexOfClient(FActiveClient);
  if (index >= 0) FClients[static_cast<size_t>(index)].Item->setChecked(true);
}

void TQXMoniMainFrm::SetActiveClient(TQXMoniClientInfo* AClient) {
  if (AClient == FActiveClient) return;
  FActiveClient = AClient;
  // None: the trace and the objects of an application just gone stay visible.
  if (!AClient) return;
  // The new client's trace replaces the one kept from a disconnected client, which is no longer
  // reachable from here on.
  FZombiBuffer.reset();
  if (FTraceFrm) {
    // Going through 0 makes the new count a change even when both buffers are equally long: 200
    // lines after 200 lines would otherwise be no change for the pane.
    FTraceFrm->SetCount(0);
    FTraceFrm->SetCount(AClient->GetBuffer()->GetCount());
    FTraceFrm->GetDetails()->clear();
  }
  if (FObjectsFrm) FObjectsFrm->FillAdapterTree(AClient);
  // Comes after FActiveClient is set, so the line is written into the trace of the client just
  // activated.
  ShowStatus(Format(u"Client %s activated", {AClient->GetCaption()}));
}

void TQXMoniMainFrm::MonSrvMessage(TQXMoniRemoteQueueItem& AEvent) {
  auto* event = dynamic_cast<TQXMoniRemoteServerQueueItem*>(&AEvent);
  // Items of another class are ignored, and so is whatever still arrives once Shutdown has begun.
  if (!event || FShutDown) return;
  switch (event->FEvent) {
    case K::ptConnectClient:
      ClientConnected(*event);
      break;
    case K::ptDisConnectClient:
      ClientDisconnected(*event);
      break;
    case K::ptRegisterAdapter:
      AdapterRegistered(*event);
      break;
    case K::ptUnRegisterAdapter:
      AdapterUnregistered(*event);
      break;
    case K::ptUpdateAdapter:
      AdapterUpdated(*event);
      break;
    case K::ptNotify:
      NotifyReceived(*event);
      break;
    default:
      break;
  }
}

void TQXMoniMainFrm::ClientConnected(const TQXMoniRemoteServerQueueItem& AEvent) {
  // The placeholder goes before the captions are gathered, so "(none)" is not among those handed
  // to the new record.
  if (FClients.size() == 1 && !FClients[0].Record) RemoveClientEntry(0);
  std::vector<String> captions;
  for (const TClientEntry& entry : FClients) captions.push_back(entry.Caption);
  auto record = std::make_unique<TQXMoniClientInfo>(AEvent, captions, FOptions.get());
  // Taken before ownership moves into the list; the record is still needed below to activate it.
  TQXMoniClientInfo* client = record.get();
  const String caption = client->GetCaption();
  AddClientEntry(caption, std::move(record));
  // With automatic switching off even the first client is not activated: it waits in the menu
  // until the user picks it.
  if (FOptions->ClntAutoSwitch)
    SetActiveClient(client);
  else
    ShowStatus(Format(u"Client %s connected", {caption}));
}

void TQXMoniMainFrm::ClientDisconnected(const TQXMoniRemoteServerQueueItem& AEvent) {
  TQXMoniClientInfo* client = FindClient(AEvent);
  if (!client) return;
  // Written before the active client changes, so when the active client leaves, its own trace ends
  // with this line.
  ShowStatus(Format(u"Client %s disconnected", {client->GetCaption()}));
  const bool wasActive = client == FActiveClient;
  if (wasActive) {
    const int index = IndexOfClient(client);
    try {
      // The neighbour before takes over, or the one after for the first entry: index 2 gives entry
      // 1, index 0 gives entry 1. Two entries guarantee that it exists, and it has a record
      // because the placeholder is never listed beside a client.
      if (FOptions->ClntAutoSwitch && FClients.size() >= 2)
        SetActiveClient(FClients[static_cast<size_t>(index > 0 ? index - 1 : index + 1)].Record.get());
      else
        SetActiveClient(nullptr);
    } catch (...) {
      // The client goes all the same.
      FActiveClient = nullptr;
      QXApplication::HandleCurrentException();
    }
  }
  // True when the active client left without a successor, and also when no client was active at
  // all: the leaving client's trace is then the one shown. The buffer has to be taken before the
  // entry is removed, which frees the record.
  if (!FActiveClient) {
    FZombiBuffer = client->TakeBuffer();
    // The pane keeps showing the gone client's objects until it is cleared or rebuilt.
    if (wasActive && FObjectsFrm) FObjectsFrm->KeepAdapters(*client);
  }
  RemoveClientEntry(static_cast<size_t>(IndexOfClient(client)));
  if (FClients.empty()) AddClientEntry(C_None, nullptr);
}

void TQXMoniMainFrm::AdapterRegistered(const TQXMoniRemoteServerQueueItem& AEvent) {
  TQXMoniClientInfo* client = FindClient(AEvent);
  if (!client) return;
  auto record = std::make_unique<TQXMoniAdapterInfo>(FOptions.get(), AEvent);
  // The registration is also written into the client's trace, with the time of the event. The text
  // is made while the record is still owned here.
  client->Notify(TQXMoniEventKind::ekAdaptUpdate, TQXMoniEventStep::esProgress,
                 Format(u"Adapter %s registered with client", {record->GetPath()}), AEvent.FPath, AEvent.GetArgs(),
                 AEvent.FTime);
  TQXMoniAdapterInfo* info = client->AddAdapterInfo(std::move(record));
  // The tree shows the active client alone; the adapters of the others are drawn by
  // FillAdapterTree when their client is activated.
  if (client == FActiveClient && FObjectsFrm) info->InsertIntoTree(*FObjectsFrm);
}

void TQXMoniMainFrm::AdapterUnregistered(const TQXMoniRemoteServerQueueItem& AEvent) {
  TQXMoniClientInfo* client = FindClient(AEvent);
  if (!client) return;
  TQXMoniAdapterInfo* info = client->GetAdapterInfo(AEvent);
  if (!info) return;
  client->Notify(TQXMoniEventKind::ekAdaptUpdate, TQXMoniEventStep::esProgress,
                 Format(u"Adapter %s unregistered with client", {info->GetPath()}), AEvent.FPath, AEvent.GetArgs(),
                 AEvent.FTime);
  if (client == FActiveClient && FObjectsFrm) info->RemoveFromTree(*FObjectsFrm);
  // Last, because the trace line and the removal from the tree still use the adapter's record.
  client->RemoveAdapterInfo(info);
}

void TQXMoniMainFrm::AdapterUpdated(const TQXMoniRemoteServerQueueItem& AEvent) {
  TQXMoniClientInfo* client = FindClient(AEvent);
  if (!client) return;
  TQXMoniAdapterInfo* info = client->GetAdapterInfo(AEvent);
  if (!info) return;
  info->UpdateState(AEvent);
  // The new state is stored for each known adapter, but the pane is refreshed only when it is
  // showing this very adapter.
  if (client == FActiveClient && !FDestroying && FObjectsFrm && FObjectsFrm->GetFocusedAdapter() == info)
    FObjectsFrm->tvAdaptersChange();
}

void TQXMoniMainFrm::NotifyReceived(const TQXMoniRemoteServerQueueItem& AEvent) {
  // Counts messages from unknown clients too; tmRefreshTimer turns the total into the number in
  // panel 1.
  ++FProcessedMessages;
  if (TQXMoniClientInfo* client = FindClient(AEvent))
    client->Notify(AEvent.FKind, AEvent.FStep, AEvent.FMessage, AEvent.FPath, AEvent.GetArgs(), AEvent.FTime);
}

// ---------------------------------------------------------------------------------------------
// The trace pane

void TQXMoniMainFrm::tmRefreshTimer() {
  TQXMoniBuffer* buffer = ActiveBuffer();
  // CheckChanged stands last so that it is asked only when the result can be shown: not without a
  // pane and not while the display is paused.
  if (FTraceFrm && !FOptions->DisplayingPaused && buffer && buffer->CheckChanged()) {
    const int rows = FTraceFrm->GetCount();
    const int selected = FTraceFrm->GetItemIndex();
    // Decided on the old row count, before new rows are added. With 10 rows, a selection on row 9
    // follows the trace, one on row 4 stays where the user put it; an empty list follows as well.
    const bool follow = rows == 0 || selected == rows - 1;
    const int count = buffer->GetCount();
    // A changed buffer with an unchanged count, such as a full one that overwrites its oldest
    // lines, needs only new drawing.
    if (rows == count)
      FTraceFrm->Repaint();
    else
      FTraceFrm->SetCount(count);
    // Otherwise the selection stays on its rows (added rows keep it, an overwriting buffer shows
    // other lines under the same indexes).
    if (follow && count > 0 && (selected != count - 1 || FTraceFrm->GetItemIndex() != count - 1)) {
      // For example, 10 rows grown to 15 move the selection from row 9 to row 14, and the details
      // pane is filled from that row.
      FTraceFrm->SetItemIndex(count - 1);
      lbTraceClick();
    } else if (follow && count > 0) {
      // The last row is selected already, so only the view is moved to it.
      FTraceFrm->GetTrace()->scrollToBottom();
    }
  }
  if (sbMain->isVisible()) {
    // Messages since the previous call, normally one 100 ms tick and not a second: a total of 250
    // after 230 shows 20. While the bar is hidden the old total is kept, so the first number shown
    // afterwards covers the whole time.
    FPanels[1]->setText(QString::number(FProcessedMessages - FLastProcessedMessages));
    FLastProcessedMessages = FProcessedMessages;
  }
}

void TQXMoniMainFrm::lbTraceDrawItem(int AIndex, QPainter& ACanvas, const QRect& ARect) {
  TQXMoniBuffer* buffer = ActiveBuffer();
  if (!FTraceFrm || AIndex >= FTraceFrm->GetCount() || !buffer) return;
  // The row's number, time and line as one state of the buffer; rows past its end (a buffer
  // changed since the last refresh) are left blank.
  const TQXMoniBuffer::TReader items(*buffer);
  if (AIndex >= items.GetCount()) return;
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  QRect rect = ARect.adjusted(C_TextLeft, 0, 0, 0);
  // Each visible column pushes the next to the right. From the row's left edge, with both on, the
  // number starts at 2, the time at 52 and the text at 132; with the time alone, the time starts
  // at 2 and the text at 82.
  if (FOptions->FormatWithID) {
    ACanvas.drawText(rect, flags, QString::number(items.GetID(AIndex)));
    rect.setLeft(rect.left() + C_IDWidth);
  }
  if (FOptions->FormatWithTime) {
    ACanvas.drawText(rect, flags, QXToQString(FormatDateTime(u"hh:nn:ss:zzz", items.GetTime(AIndex))));
    rect.setLeft(rect.left() + C_TimeWidth);
  }
  ACanvas.drawText(rect, flags, QXToQString(items.GetText(AIndex)));
}

void TQXMoniMainFrm::lbTraceClick() {
  if (!FTraceFrm) return;
  TQXMoniBuffer* buffer = ActiveBuffer();
  const int index = FTraceFrm->GetItemIndex();
  // The index is tested against the buffer, not the pane, as the buffer may have changed since the
  // last refresh. No selection gives a negative index and empties the details.
  if (buffer && index >= 0 && index < buffer->GetCount())
    FTraceFrm->GetDetails()->setPlainText(QXToQString(buffer->GetFullText(index)));
  else
    FTraceFrm->GetDetails()->clear();
}

void TQXMoniMainFrm::UpdateColumns() {
  if (!FTraceFrm) return;
  QHeaderView* header = FTraceFrm->GetHeader();
  // A hidden column gets width 0 instead of being removed, so the section numbers stay the same.
  // The text column is given the whole header's width and thus reaches the right edge whichever
  // columns are on.
  header->resizeSection(0, FOptions->FormatWithID ? C_IDWidth : 0);
  header->resizeSection(1, FOptions->FormatWithTime ? C_TimeWidth : 0);
  header->resizeSection(2, header->width());
}

void TQXMoniMainFrm::resizeEvent(QResizeEvent* AEvent) {
  QMainWindow::resizeEvent(AEvent);
  if (!FDestroying) UpdateColumns();
}

void TQXMoniMainFrm::ApplyStayOnTop() {
  const bool onTop = FOptions->StayOnTop;
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  // Changing the flag hides the window: it comes back where it was, not activated.
  const bool shown = isVisible();
  const QRect geometry = this->geometry();
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // A window not on screen yet only gets the new flag and stays hidden.
  if (shown) {
    setGeometry(geometry);
    show();
  }
  setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TQXMoniMainFrm::acFileSaveExecute() {
  TQXMoniBuffer* buffer = ActiveBuffer();
  if (!buffer) return;
  TQXFileRequest request;
  request.FFilter = u"Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
  request.FDefaultExt = u"log";
  // In this pattern mm is the month and nn the minutes, so two saves within one minute are offered
  // the same name.
  request.FFileName = u"Trace_" + FormatDateTime(u"yymmdd_hhnn", Now()) + u".log";
  // The file gets the number and time columns only when the trace pane shows them.
  if (QXPrompts()->SaveFile(request))
    buffer->SaveToFile(request.FFileName, FOptions->FormatWithID, FOptions->FormatWithTime);
}

void TQXMoniMainFrm::acEditCopyExecute() {
  TQXMoniBuffer* buffer = ActiveBuffer();
  if (!buffer || !FTraceFrm) return;
  const std::vector<int> rows = FTraceFrm->SelectedRows();
  String text;
  {
    // The block ends the reader's life before the clipboard is set, and one reader for the loop
    // makes all copied lines come from one state of the buffer.
    const TQXMoniBuffer::TReader items(*buffer);
    const int count = items.GetCount();
    for (int row : rows) {
      // Rows past the end can be selected when the buffer shrank since the last refresh. Leaving
      // the loop at the first one requires the rows in ascending order.
      if (row >= count) break;
      if (!text.empty()) text += u"\r\n";
      text += items.GetText(row);
    }
  }
  QGuiApplication::clipboard()->setText(QXToQString(text));
}

void TQXMoniMainFrm::acEditClearLogExecute() {
  if (TQXMoniBuffer* buffer = ActiveBuffer()) buffer->Clear();
  if (FTraceFrm) {
    FTraceFrm->SetCount(0);
    FTraceFrm->GetDetails()->clear();
  }
  // Without an active client the tree holds the objects of a disconnected one, which go together
  // with its trace. An active client's objects still exist and stay.
  if (!FActiveClient && FObjectsFrm) FObjectsFrm->Clear();
}

void TQXMoniMainFrm::acEditSelectAllExecute() {
  if (FTraceFrm) FTraceFrm->SelectAll();
}

void TQXMoniMainFrm::acOptionsStopExecute() {
  // The order differs between the branches because lines are dropped while the flag is set:
  // "Monitor paused" is written before it is set, "Monitor running" after it is cleared. The
  // refresh first shows what arrived since the last tick.
  if (!FOptions->CollectingPaused) {
    tmRefreshTimer();
    ShowStatus(u"Monitor paused");
    FOptions->CollectingPaused = true;
  } else {
    FOptions->CollectingPaused = false;
    ShowStatus(u"Monitor running");
  }
}

void TQXMoniMainFrm::acOptionsStayOnTopExecute() {
  FOptions->StayOnTop = !FOptions->StayOnTop;
  ApplyStayOnTop();
}

void TQXMoniMainFrm::acViewNumberExecute() {
  // The flag affects both the header and the drawing of rows, so the widths are set and the rows
  // drawn again.
  FOptions->FormatWithID = !FOptions->FormatWithID;
  UpdateColumns();
  if (FTraceFrm) FTraceFrm->Repaint();
}

void TQXMoniMainFrm::acViewTimestampExecute() {
  FOptions->FormatWithTime = !FOptions->FormatWithTime;
  UpdateColumns();
  if (FTraceFrm) FTraceFrm->Repaint();
}

void TQXMoniMainFrm::acOptionsTraceOptionsExecute(bool AFromMenu) {
  bool clearBuffers = false;
  if (!TfrmOptions::Execute(*FOptions, !AFromMenu, clearBuffers)) {
    // Cancel at start-up: the window does not run (GetListening stays false).
    return;
  }
  // A running server keeps its port; a new one takes effect at the next start, hence the question.
  // The close is queued so that the buffers below still get their settings before the window shuts
  // down.
  if (FMonSrv->GetTracing()) {
    if (FMonSrv->GetPort() != FOptions->ListeningPort &&
        QXPrompts()->MessageDlg(
            u"Quonix Monitor",
            u"To change listening port you should restart Quonix Monitor.\r\nDo you want to close it now ?",
            TMsgDlgType::mtWarning, TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrOk)
      QMetaObject::invokeMethod(this, QXGuarded([this] { close(); }), Qt::QueuedConnection);
  } else {
    // Start-up case. A port in use raises ESocketAddressInUse here, which StartListening catches
    // to ask again.
    FMonSrv->SetPort(FOptions->ListeningPort);
    FMonSrv->SetTracing(true);
  }
  // Brings the new settings to the buffers that exist already. The placeholder has no record and
  // is skipped.
  for (const TClientEntry& entry : FClients) {
    TQXMoniBuffer* buffer = entry.Record ? entry.Record->GetBuffer() : nullptr;
    if (!buffer) continue;
    buffer->SetMode(FOptions->BufferMode);
    buffer->SetCapacity(FOptions->BufferCapacity);
    buffer->SetPagingFile(FOptions->BufferPageFile);
    buffer->SetTabWidth(FOptions->TabWidth);
    if (clearBuffers) buffer->Clear();
  }
  // Only the clients' buffers were cleared, so without an active client the trace kept from a
  // disconnected one is still there and its rows stay.
  if (clearBuffers && FActiveClient && FTraceFrm) {
    FTraceFrm->SetCount(0);
    FTraceFrm->GetDetails()->clear();
  }
}

void TQXMoniMainFrm::acHelpAboutExecute() {
  TfrmQXGUIxFormsAbout form;
  form.SetupFile(QXFromQString(QCoreApplication::applicationFilePath()), String());
  form.ShowModal();
}

}  // namespace Quonix
