// The script component with a progress dialog and a wait cursor: the dialog shown for a run of all
// commands and hidden after it, also after a failure, told the progress through the run's own
// information, the console lines and the pauses no handler takes; the wait cursor around every
// run; a dialog component removed from the form is let go.
#include <gtest/gtest.h>

#include "../../stan/uQXStanAsync_fixture.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "uQXCompGUIx.h"
#include "uQXCompScript.h"

namespace QuonixTest {
namespace {

constexpr const char16_t* CProvider = u"QxScriptDialogTest";

// A script dialog that logs what it is told; it can ask hidden.
class TLoggingScriptDialog : public TQXObject, public IQXGUIxScriptDialog, public IQXGUIxScriptDialogHiddenInput {
  QX_OBJECT_CLASS(TLoggingScriptDialog, TQXObject)
  QX_INTERFACES(TQXObject, IQXGUIxScriptDialog, IQXGUIxScriptDialogHiddenInput)
 public:
  static inline std::vector<std::string> Log;
  static inline bool SawRunning = false;
  TNotifyEvent GetOnShow() override { return nullptr; }
  void SetOnShow(TNotifyEvent) override {}
  TNotifyEvent GetOnHide() override { return nullptr; }
  void SetOnHide(TNotifyEvent) override {}
  TQXGUIxScriptProgressEvent GetOnProgress() override { return nullptr; }
  void SetOnProgress(TQXGUIxScriptProgressEvent) override {}
  TQXGUIxScriptOutputEvent GetOnOutput() override { return nullptr; }
  void SetOnOutput(TQXGUIxScriptOutputEvent) override {}
  TQXGUIxScriptInputEvent GetOnInput() override { return nullptr; }
  void SetOnInput(TQXGUIxScriptInputEvent) override {}
  TQXGUIxScriptPauseEvent GetOnPause() override { return nullptr; }
  void SetOnPause(TQXGUIxScriptPauseEvent) override {}
  String GetCaption() override { return String(); }
  void SetCaption(const String&) override {}
  TQXGUIxScriptOptions GetOptions() override { return {}; }
  void SetOptions(TQXGUIxScriptOptions) override {}
  void Show() override { Log.push_back("show"); }
  void Progress(IQXGUIxScriptDialogInfoProvider* AInfo) override {
    if (AInfo->GetIsRunning()) SawRunning = true;
    if (Log.empty() || Log.back() != "progress") Log.push_back("progress");
  }
  void Output(const String& AStr) override { Log.push_back("output " + Utf8Encode(AStr)); }
  void Input(const String& APrompt, String& AResult) override {
    Log.push_back("input " + Utf8Encode(APrompt) + " [" + Utf8Encode(AResult) + "]");
    AResult = u"typed";
  }
  void InputHidden(const String& APrompt, String& AResult) override {
    Log.push_back("hidden " + Utf8Encode(APrompt));
    AResult = u"secret";
  }
  void Pause(const String& APrompt) override { Log.push_back("pause " + Utf8Encode(APrompt)); }
  void Hide() override { Log.push_back("hide"); }
};

class CompScriptDialogSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    TLoggingScriptDialog::Log.clear();
    TLoggingScriptDialog::SawRunning = false;
    FConn = std::make_unique<TQXConnection>();
    FConn->SetConnectionString(u"DriverID=SQLite;Database=" + FDatabase);
    FConn->SetLoginPrompt(false);
    FScript = std::make_unique<TQXScript>();
    FScript->SetConnection(FConn.get());
    FDialog = std::make_unique<TQXGUIxScriptDialog>();
    FDialog->SetProvider(CProvider);
    FScript->SetScriptDialog(FDialog.get());
  }
  void TearDown() override {
    FScript.reset();
    FDialog.reset();
    FConn.reset();
    CompSQLite::TearDown();
  }
  bool Run(std::initializer_list<const char16_t*> ALines) {
    TStringList script;
    for (const char16_t* line : ALines) script.Add(line);
    return FScript->ExecuteScript(&script);
  }

  TTestGUIScope FGui;
  TQXMultyInstanceFactory FDialogs{TLoggingScriptDialog::StaticClass(), IQXGUIxScriptDialog::IID, CProvider};
  std::unique_ptr<TQXConnection> FConn;
  std::unique_ptr<TQXScript> FScript;
  std::unique_ptr<TQXGUIxScriptDialog> FDialog;
};

TEST_F(CompScriptDialogSQLite, TheDialogFollowsARunOfAllCommands) {
  const int starts = GStarts, stops = GStops;
  EXPECT_TRUE(Run({u"prompt first;", u"pause wait here;", u"create table t (v int);"}));
  const auto& log = TLoggingScriptDialog::Log;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "show");
  EXPECT_EQ(log.back(), "hide");
  EXPECT_NE(std::find(log.begin(), log.end(), "output first"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "pause wait here"), log.end()) << "no handler: the dialog pauses";
  EXPECT_TRUE(TLoggingScriptDialog::SawRunning) << "the progress comes with the run's information";
  // Validation and execution each had the cursor (the connect may add its own), every start
  // stopped; only the execution showed the dialog.
  EXPECT_GE(GStarts - starts, 2);
  EXPECT_EQ(GStops - stops, GStarts - starts);
  EXPECT_EQ(std::count(log.begin(), log.end(), "show"), 1);
}

TEST_F(CompScriptDialogSQLite, AHandlerComesBeforeTheDialogAndAFailedRunHidesItToo) {
  std::vector<String> paused;
  FScript->OnPause = [&](TQXScript*, const String& AText) { paused.push_back(AText); };
  FScript->GetScriptOptions()->SetBreakOnError(true);
  EXPECT_FALSE(Run({u"pause mine;", u"select * from no_such_table;", u"prompt never;"}));
  const auto& log = TLoggingScriptDialog::Log;
  EXPECT_EQ(paused, std::vector<String>{u"mine"});
  EXPECT_EQ(std::find(log.begin(), log.end(), "pause mine"), log.end());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "hide");
  EXPECT_EQ(std::find(log.begin(), log.end(), "output never"), log.end());
}

// No console handler: the shown dialog asks, with the value so far, and its answer is taken.
TEST_F(CompScriptDialogSQLite, TheDialogAnswersWhatNoHandlerTakes) {
  EXPECT_TRUE(Run({u"VARIABLE n CHAR(20) = 'before'", u"ACCEPT n CHAR PROMPT 'Who?'"}));
  const auto& log = TLoggingScriptDialog::Log;
  EXPECT_NE(std::find(log.begin(), log.end(), "input Who? [before]"), log.end());
  ASSERT_NE(FScript->GetParams()->FindParam(u"n"), nullptr);
  EXPECT_EQ(FScript->GetParams()->FindParam(u"n")->GetAsString(), u"typed");
}

// An answer not to be seen is asked hidden, where the dialog can; other answers as before.
TEST_F(CompScriptDialogSQLite, AHiddenAcceptIsAskedHidden) {
  EXPECT_TRUE(Run({u"VARIABLE p CHAR(20)", u"VARIABLE n CHAR(20)", u"ACCEPT p CHAR PROMPT 'Password?' HIDE",
                   u"ACCEPT n CHAR PROMPT 'Name?'"}));
  const auto& log = TLoggingScriptDialog::Log;
  EXPECT_NE(std::find(log.begin(), log.end(), "hidden Password?"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "input Password? []"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "input Name? []"), log.end());
  EXPECT_EQ(FScript->GetParams()->FindParam(u"p")->GetAsString(), u"secret");
  EXPECT_EQ(FScript->GetParams()->FindParam(u"n")->GetAsString(), u"typed");
}

TEST_F(CompScriptDialogSQLite, ARemovedDialogComponentIsLetGo) {
  FDialog.reset();
  EXPECT_EQ(FScript->GetScriptDialog(), nullptr);
  EXPECT_TRUE(Run({u"prompt alone;"}));
  EXPECT_TRUE(TLoggingScriptDialog::Log.empty());
  IPtr<IQXGUIxScriptDialogInfoProvider> info;
  EXPECT_EQ(FScript->QueryInterface(IQXGUIxScriptDialogInfoProvider::IID, reinterpret_cast<void**>(&info)), 0);
  IQXGUIxScriptDialogInfoProvider* raw = info.Detach();
  EXPECT_FALSE(raw->GetIsRunning());
  raw->_Release();
}

}  // namespace
}  // namespace QuonixTest
