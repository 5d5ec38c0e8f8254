// The trace monitor's main window: it owns the remote monitor's server, the settings, the records
// of the connected applications and the buffer kept from the last one shown after it went; it
// hands the server's events to those records, decides which application the two panes show
// (the trace pane and the objects pane, docked and tabified), and carries the commands.
//
// Everything runs on the main thread: the server hands every kind of event there.
#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

#include "fMainFrm_Model.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QPainter;
class QStatusBar;
class QTimer;
class QToolBar;

namespace Quonix {

class QXActionList;
class TQXMoniObjectsFrm;
class TQXMoniTraceFrm;

class TQXMoniMainFrm : public QMainWindow {
 public:
  // Starts listening: on the port of the "-QXMP:" switch, else the stored one. A port in use is
  // told with the choice of another (the options dialog) or the end; any other failure is
  // raised. GetListening tells whether the window runs; the panes are made once the event loop
  // takes the queued start (MainFrmRunning).
  explicit TQXMoniMainFrm(QWidget* AParent = nullptr);
  ~TQXMoniMainFrm() override;

  bool GetListening() const;
  // The server's port while listening.
  int GetBoundPort() const;
  TQXMoniRemoteServer& GetServer() { return *FMonSrv; }
  TQXMoniOptions& GetOptions() { return *FOptions; }
  TQXMoniClientInfo* GetActiveClient() const { return FActiveClient; }
  // The active client's buffer, else the one kept from a client gone, else nil.
  TQXMoniBuffer* ActiveBuffer() const;
  bool BufferIsEmpty() const;
  // The client entries, in order ("(none)" has no record).
  int GetClientCount() const { return static_cast<int>(FClients.size()); }
  String GetClientCaption(int AIndex) const { return FClients.at(static_cast<size_t>(AIndex)).Caption; }
  TQXMoniClientInfo* GetClient(int AIndex) const { return FClients.at(static_cast<size_t>(AIndex)).Record.get(); }
  QMenu* GetClientsMenu() const { return FClientsMenu; }
  QStatusBar* GetStatusBar() const { return sbMain; }
  // The status bar's text of a panel (0: the status, 1: the event rate, 2: version, 3: notice).
  String GetPanelText(int AIndex) const;
  QToolBar* GetToolBar() const { return FToolBar; }
  QDockWidget* GetTraceDock() const { return dpTrace; }
  QDockWidget* GetObjectsDock() const { return dpObjects; }
  // The panes, once the window runs.
  TQXMoniTraceFrm* GetTraceFrm() const { return FTraceFrm; }
  TQXMoniObjectsFrm* GetObjectsFrm() const { return FObjectsFrm; }
  // The action by its name ("acFileSave", ...).
  QAction* Action(const char* AName) const;

  void MonSrvMessage(TQXMoniRemoteQueueItem& AEvent);
  void SetActiveClient(TQXMoniClientInfo* AClient);
  TQXMoniClientInfo* FindClient(const TQXMoniRemoteServerQueueItem& AEvent) const;
  void ShowStatus(const String& AText);
  void TraceLocal(const String& AText);
  // The queued start: the panes placed into their docks, the columns, the topmost state.
  void MainFrmRunning();

  // The refresh of the trace pane (the timer's, every 100 ms).
  void tmRefreshTimer();
  void lbTraceDrawItem(int AIndex, QPainter& ACanvas, const QRect& ARect);
  void lbTraceClick();
  void UpdateColumns();
  void ApplyStayOnTop();
  // Marks the active client's entry before the Clients menu shows.
  void UpdateClientsMenu();

  // The commands.
  void acFileSaveExecute();
  void acEditCopyExecute();
  void acEditClearLogExecute();
  void acEditSelectAllExecute();
  void acOptionsStopExecute();
  void acOptionsStayOnTopExecute();
  void acViewNumberExecute();
  void acViewTimestampExecute();
  // With AFromMenu false (start-up) the dialog opens on the port and Cancel ends the program.
  void acOptionsTraceOptionsExecute(bool AFromMenu);
  void acHelpAboutExecute();

 protected:
  // The server stops while the window is whole, then the records and buffers go.
  void closeEvent(QCloseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  // A command's hint goes to the first status panel.
  bool event(QEvent* AEvent) override;

 private:
  struct TClientEntry {
    String Caption;
    std::unique_ptr<TQXMoniClientInfo> Record;
    QAction* Item = nullptr;
  };

  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();
  // The listening attempts of the start-up.
  void StartListening();
  void ClientConnected(const TQXMoniRemoteServerQueueItem& AEvent);
  void ClientDisconnected(const TQXMoniRemoteServerQueueItem& AEvent);
  void AdapterRegistered(const TQXMoniRemoteServerQueueItem& AEvent);
  void AdapterUnregistered(const TQXMoniRemoteServerQueueItem& AEvent);
  void AdapterUpdated(const TQXMoniRemoteServerQueueItem& AEvent);
  void NotifyReceived(const TQXMoniRemoteServerQueueItem& AEvent);
  void AddClientEntry(const String& ACaption, std::unique_ptr<TQXMoniClientInfo> ARecord);
  void RemoveClientEntry(size_t AIndex);
  int IndexOfClient(const TQXMoniClientInfo* AClient) const;
  // A report of the server (a connection closed for its fault, a peer refused) as a status line.
  void ServerReport(const String& AHost, const String& AText);
  // Stops the server and frees the records and buffers; then the settings are saved. Once.
  void Shutdown();

  std::unique_ptr<TQXMoniRemoteServer> FMonSrv;
  TQXMoniClientInfo* FActiveClient = nullptr;
  std::unique_ptr<TQXMoniOptions> FOptions;
  std::unique_ptr<TQXMoniBuffer> FZombiBuffer;
  uint32_t FProcessedMessages = 0;
  uint32_t FLastProcessedMessages = 0;
  std::vector<TClientEntry> FClients;
  bool FShutDown = false;
  bool FDestroying = false;

  QXActionList* ActionList1;
  QMenu* FClientsMenu;
  QActionGroup* FClientsGroup;
  QToolBar* FToolBar;
  QStatusBar* sbMain;
  QLabel* FPanels[4];
  QDockWidget* dpTrace;
  QDockWidget* dpObjects;
  QTimer* tmRefresh;
  TQXMoniTraceFrm* FTraceFrm = nullptr;  // in its dock, once running
  TQXMoniObjectsFrm* FObjectsFrm = nullptr;
};

}  // namespace Quonix
