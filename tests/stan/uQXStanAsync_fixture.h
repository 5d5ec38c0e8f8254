// The GUI side of the asynchronous executor for tests: a wait cursor and a progress dialog as the
// dialogs library would register them (they count their calls), and a GUI hook that runs in the
// test's thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "uQXGUIxIntf.h"
#include "uQXStanFactory.h"
#include "uQXStanGUIHook.h"

namespace QuonixTest {

using namespace Quonix;

// The wait cursor and the dialog as the dialogs library would register them; they count calls.
inline std::atomic<int> GStarts{0}, GStops{0}, GPushes{0}, GPops{0}, GShows{0}, GHides{0};

class TTestCursor : public TQXObject, public IQXGUIxWaitCursor {
  QX_OBJECT_CLASS(TTestCursor, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxWaitCursor)
 public:
  TQXGUIxScreenCursor GetWaitCursor() override { return {}; }
  void SetWaitCursor(TQXGUIxScreenCursor) override {}
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  void StartWait() override { ++GStarts; }
  void StopWait() override { ++GStops; }
  void PushWait() override { ++GPushes; }
  void PopWait() override { ++GPops; }
  void ForceStopWait() override {}
};

class TTestDialog : public TQXObject, public IQXGUIxAsyncExecuteDialog {
  QX_OBJECT_CLASS(TTestDialog, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxAsyncExecuteDialog)
 public:
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  String GetCaption() override { return String(); }
  void SetCaption(const String&) override {}
  String GetPrompt() override { return String(); }
  void SetPrompt(const String&) override {}
  int GetShowDelay() override { return 0; }
  void SetShowDelay(int) override {}
  int GetHideDelay() override { return 0; }
  void SetHideDelay(int) override {}
  void Show(IQXStanAsyncExecutor*) override { ++GShows; }
  void Hide() override { ++GHides; }
  bool IsFormActive() override { return true; }
  bool IsFormMouseMessage(const TQXGUIEvent&) override { return true; }
};

// A GUI that runs in the test's thread. Each pump runs OnPump once and reports a quit request
// when Quit is set.
class TTestHook : public TQXGUIHook {
 public:
  std::thread::id Main = std::this_thread::get_id();
  std::function<void()> OnPump;
  bool Quit = false;
  int Pumps = 0;
  int Terminates = 0;
  String GetProvider() const override { return u"Forms"; }
  bool IsGUIRunning() const override { return true; }
  bool IsMainThread() const override { return std::this_thread::get_id() == Main; }
  bool ProcessMessages(const TQXGUIEventFilter&) override {
    ++Pumps;
    if (auto f = std::exchange(OnPump, nullptr)) f();
    return Quit;
  }
  void Terminate() override { ++Terminates; }
};

// Registers the cursor's and the dialog's factories for its lifetime (other tests of the process
// expect none), installs a hook and lets the executor wait with a GUI.
class TTestGUIScope {
 public:
  TTestHook Hook;
  TTestGUIScope()
      : FCursorFactory(new TQXMultyInstanceFactory(TTestCursor::StaticClass(), IQXGUIxWaitCursor::IID)),
        FDialogFactory(new TQXMultyInstanceFactory(TTestDialog::StaticClass(), IQXGUIxAsyncExecuteDialog::IID)),
        FSilent(FQXGUIxSilentMode) {
    QXSetGUIHook(&Hook);
    FQXGUIxSilentMode = false;
  }
  ~TTestGUIScope() {
    FQXGUIxSilentMode = FSilent;
    QXSetGUIHook(nullptr);
    delete FDialogFactory;
    delete FCursorFactory;
  }
  TTestGUIScope(const TTestGUIScope&) = delete;
  TTestGUIScope& operator=(const TTestGUIScope&) = delete;

 private:
  TQXFactory* FCursorFactory;
  TQXFactory* FDialogFactory;
  bool FSilent;
};

}  // namespace QuonixTest
