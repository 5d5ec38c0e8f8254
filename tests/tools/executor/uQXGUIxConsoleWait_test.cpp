// The console wait cursor as the executor registers it: served for the provider "Console", never
// drawn, its events fired only when set and while dialogs may show.
#include "uQXGUIxConsoleWait.h"

#include <gtest/gtest.h>

#include "uQXStanGUIHook.h"

using namespace Quonix;

namespace {

// A GUI that runs, so only the silent flag decides.
class TRunningGUIHook : public TQXGUIHook {
 public:
  // The name matches the provider the test requests, so hook and cursor belong to the same kind of
  // user interface.
  String GetProvider() const override { return u"Console"; }
  bool IsGUIRunning() const override { return true; }
};

class ConsoleWaitCursor : public testing::Test {
 protected:
  // The hook and the silent flag are shared by the whole program. Both are saved here and put back
  // in TearDown, because FHook dies with the fixture and must not stay installed.
  void SetUp() override {
    FPrevious = QXSetGUIHook(&FHook);
    FSilent = FQXGUIxSilentMode.load();
  }
  void TearDown() override {
    FQXGUIxSilentMode = FSilent;
    QXSetGUIHook(FPrevious);
  }
  TRunningGUIHook FHook;
  TQXGUIHook* FPrevious = nullptr;
  bool FSilent = true;
};

}  // namespace

TEST_F(ConsoleWaitCursor, TheFactoryServesOneConsoleCursor) {
  IPtr<IQXGUIxWaitCursor> first, second;
  QXCreateInterface(first, true, u"Console");
  // The lower-case spelling must find the same object while the first reference is held, so
  // handlers set through one pointer are seen through the other.
  QXCreateInterface(second, true, u"console");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_NE(dynamic_cast<TQXGUIxWaitCursorConsoleImpl*>(first.Get()), nullptr);
  EXPECT_EQ(first->GetWaitCursor(), TQXGUIxScreenCursor::gcrSQLWait);
}

TEST_F(ConsoleWaitCursor, EventsFireOnlyWhenSetAndNotSilent) {
  IPtr<IQXGUIxWaitCursor> cursor;
  QXCreateInterface(cursor, true, u"Console");
  std::vector<std::string> seen;
  struct Case {
    bool Silent;
    bool Handlers;
    std::vector<std::string> Seen;
  };
  const Case cases[] = {
      {false, true, {"show", "hide"}},
      {true, true, {}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Silent ? "silent" : "shown") + (c.Handlers ? " with handlers" : " without"));
    seen.clear();
    FQXGUIxSilentMode = c.Silent;
    cursor->SetOnShow(c.Handlers ? TNotifyEvent([&](TObject* ASender) {
      // The sender is the cursor itself, and reaching TObject from the interface pointer takes a
      // dynamic cast.
      EXPECT_EQ(ASender, dynamic_cast<TObject*>(cursor.Get()));
      seen.push_back("show");
    })
                                 : TNotifyEvent());
    cursor->SetOnHide(c.Handlers ? TNotifyEvent([&](TObject*) { seen.push_back("hide"); }) : TNotifyEvent());
    cursor->StartWait();
    cursor->PopWait();
    cursor->PushWait();
    cursor->StopWait();
    cursor->ForceStopWait();
    // With handlers and no silence, the five calls together give exactly one show, then one hide.
    EXPECT_EQ(seen, c.Seen);
  }
  // The cursor is shared and the handlers capture locals by reference, so none may stay set after
  // the test.
  cursor->SetOnShow(nullptr);
  cursor->SetOnHide(nullptr);
}
