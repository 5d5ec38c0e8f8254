// The script progress dialog over a provider of the test's own (output, panels, labels, the stop
// request, the two ways to close), and end to end under a script run on a SQLite file whose
// questions the scripted prompts answer.
#include "uQXGUIxFormsfScript.h"

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "QXGuiTest_fixture.h"
#include "RtlClock.h"
#include "RtlLocale.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompGUIx.h"
#include "uQXCompScript.h"

#include "../uQXGUIxScriptTestInfo_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The options Start() uses by default: both panels shown and the form closed by itself after a
// run.
const TQXGUIxScriptOptions CAll{TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssConsole,
                                TQXGUIxScriptOption::ssAutoHide};

// Drives the dialog through its interface, as a script does, and looks at the form behind it. The
// provider FInfo plays the running script, and the window FOther stands for the rest of the
// application, which is disabled while the dialog shows.
class FormsScript : public testing::Test {
 protected:
  void SetUp() override {
    QXCreateInterface(FDialog);
    // The interface gives no access to the form, so the tests reach it through the implementing
    // class.
    FImpl = dynamic_cast<TQXGUIxFormsScriptImpl*>(FDialog.Get());
    ASSERT_NE(FImpl, nullptr);
    FInfo = IPtr<TFakeInfo>(new TFakeInfo());
    FOther.show();
  }
  void TearDown() override {
    // FImpl is null when SetUp failed, and there may be no form. With FIsRunning cleared the
    // button closes the form; during a run it would ask a question that no prompt answers here.
    if (TfrmQXGUIxFormsfScript* form = FImpl ? FImpl->GetForm() : nullptr) {
      form->FIsRunning = false;
      form->btnCancelClick();
    }
    // Checked after each test of the fixture, whichever way its form was closed.
    EXPECT_TRUE(FOther.isEnabled()) << "closing ends the modal state";
  }
  TfrmQXGUIxFormsfScript* Start(TQXGUIxScriptOptions AOptions = CAll) {
    // Options are set before Show, so the form appears with the panels they ask for; a repeated
    // Start changes the same form.
    FDialog->SetOptions(AOptions);
    FDialog->Show();
    return FImpl->GetForm();
  }
  QStringList Lines() const {
    QStringList lines;
    auto* list = FImpl->GetForm()->findChild<QListWidget*>(QStringLiteral("lbPrcOutput"));
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
  }

  IPtr<IQXGUIxScriptDialog> FDialog;
  // A second view of the object that FDialog holds, not an owner of it.
  TQXGUIxFormsScriptImpl* FImpl = nullptr;
  IPtr<TFakeInfo> FInfo;
  QWidget FOther;
};

TEST_F(FormsScript, OutputFollowsTheTailOnlyWhileTheLastLineIsSelected) {
  TfrmQXGUIxFormsfScript* form = Start();
  // Item positions and the visible part of the list are meaningful only once the window has been
  // laid out on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_FALSE(FOther.isEnabled()) << "the other windows wait while the dialog shows";
  auto* list = form->findChild<QListWidget*>(QStringLiteral("lbPrcOutput"));
  FDialog->Output(u"one\ttwo\r\nthree\nfour");
  // One call gives one line whatever breaks are in the text. The tab and each line-break character
  // become a space, so "\r\n" leaves two spaces between "two" and "three".
  EXPECT_EQ(Lines(), QStringList{QStringLiteral("one two  three four")});
  // 199 more lines after the first make 200 rows, the last one having index 199, far more than fit
  // in the view.
  for (int i = 1; i < 200; ++i) FDialog->Output(u"line " + IntToStr(i));
  // A row counts as seen when its rectangle touches the visible part of the list.
  const auto seen = [list](int ARow) { return list->visualItemRect(list->item(ARow)).intersects(list->viewport()->rect()); };
  EXPECT_EQ(list->currentRow(), 199);
  EXPECT_TRUE(seen(199));
  EXPECT_FALSE(seen(0));
  // The user picks an earlier line: new lines come without moving the view.
  const int top = list->indexAt(QPoint(5, 5)).row();
  // Two rows below the top one is surely inside the view, so the click itself causes no scrolling
  // that would blur the check of the top row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(top + 2)).center());
  EXPECT_EQ(list->currentRow(), top + 2);
  FDialog->Output(u"more");
  // "more" was added as row 200, yet both the selection and the first visible row stay where the
  // user put them.
  EXPECT_EQ(list->currentRow(), top + 2);
  EXPECT_EQ(list->indexAt(QPoint(5, 5)).row(), top);
  // The last line selected again: the tail is followed again.
  list->setCurrentRow(list->count() - 1);
  FDialog->Output(u"last");
  // Row 200 was selected as the last one, so adding row 201 moves the selection along with it.
  EXPECT_EQ(list->currentRow(), 201);
  EXPECT_TRUE(seen(201));
}

TEST_F(FormsScript, ThePanelsFollowTheOptionsAndTheFormItsPanels) {
  TfrmQXGUIxFormsfScript* form = Start();
  auto* location = form->findChild<QWidget*>(QStringLiteral("pnlPrcLocation"));
  auto* output = form->findChild<QWidget*>(QStringLiteral("pnlPrcOutput"));
  // Measured with both panels shown; the cases below are differences from these heights.
  const int full = form->height();
  const int outputHeight = output->height();
  EXPECT_EQ(location->height(), 94);
  struct TCase {
    TQXGUIxScriptOptions FOptions;
    bool FLocation, FOutput;
    // How much lower than the full form the case must be: 94 without the location panel, the
    // output panel's height without that one, their sum without both.
    int FLower;
  };
  const TCase cases[] = {{{TQXGUIxScriptOption::ssConsole}, false, true, 94},
                         {{}, false, false, 94 + outputHeight},
                         {{TQXGUIxScriptOption::ssCallstack}, true, false, outputHeight},
                         {CAll, true, true, 0}};
  // The cases run one after another on the same form. The last one turns both panels on again and
  // must give exactly the full height, so errors in the resizing cannot add up unnoticed.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FLower);
    Start(c.FOptions);
    EXPECT_EQ(location->isVisible(), c.FLocation);
    EXPECT_EQ(output->isVisible(), c.FOutput);
    EXPECT_EQ(form->height(), full - c.FLower);
  }
}

TEST_F(FormsScript, ProgressFillsTheLabelsInTheThreadsSeparatorsAndTheStack) {
  const TFormatSettings kept = FormatSettings();
  TFormatSettings comma = kept;
  // The decimal separator alone is changed, and for this thread, to show that the labels do not
  // use a fixed point.
  comma.DecimalSeparator = u',';
  SetThreadFormatSettings(comma);
  TfrmQXGUIxFormsfScript* form = Start();
  FInfo->FStack.Add(u"Main");
  FInfo->FStack.Add(u"child.sql");
  FInfo->FStack.Add(u"grandchild.sql");
  // 1500 is shown as "1,500 Kb", that is 1500 / 1000 with three decimals and the thread's comma,
  // while 999 is still written in bytes.
  FInfo->FSize = 1500;
  FInfo->FDone = 999;
  // Tenths of a percent: the label shows 275 as "27,5 %", and the progress bar takes the 275 as it
  // is.
  FInfo->FPct10 = 275;
  FInfo->FErrors = 2;
  FDialog->Progress(FInfo.Get());
  // The texts are made inside Progress, so the settings can be put back before the checks, and a
  // failing assertion cannot leave the comma behind for other tests.
  SetThreadFormatSettings(kept);
  const auto text = [form](const char* AName) { return form->findChild<QLabel*>(QLatin1String(AName))->text(); };
  EXPECT_EQ(text("lblTotalSize"), QStringLiteral("1,500 Kb"));
  EXPECT_EQ(text("lblTotalDone"), QStringLiteral("999 bytes"));
  EXPECT_EQ(text("lblTotalPctDone"), QStringLiteral("27,5 %"));
  EXPECT_EQ(text("lblTotalErrors"), QStringLiteral("2"));
  EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("pbPrcMain"))->value(), 275);
  auto* tree = form->findChild<QTreeWidget*>(QStringLiteral("tvPrcLocation"));
  // The stack becomes a chain, with each entry the child of the one before, so there is a single
  // top item, Main, and the running script is two levels below it.
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* deepest = tree->topLevelItem(0)->child(0)->child(0);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->text(0), QStringLiteral("grandchild.sql"));
  EXPECT_EQ(tree->currentItem(), deepest);
}

TEST_F(FormsScript, CancelAsksOnceAndTheStopGoesWithEveryReport) {
  TfrmQXGUIxFormsfScript* form = Start();
  FDialog->Progress(FInfo.Get());
  auto* cancel = form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
  TQXScriptedPrompts prompts;
  // The answers are used in the order they are queued: the first click gets No, the second Yes. A
  // further question would find no answer.
  prompts.AnswerMessage(mrNo).AnswerMessage(mrYes);
  QTest::mouseClick(cancel, Qt::LeftButton);  // No: the script goes on
  FDialog->Progress(FInfo.Get());
  // After No a report carries no stop request to the provider.
  EXPECT_EQ(FInfo->FStops, 0);
  QTest::mouseClick(cancel, Qt::LeftButton);  // Yes
  QTest::mouseClick(cancel, Qt::LeftButton);  // asked already: nothing
  QTest::keyClick(form, Qt::Key_Escape);      // the same as the button
  EXPECT_EQ(prompts.GetAsked().size(), 2u);
  EXPECT_EQ(prompts.GetAsked().back(), u"MessageDlg: Quonix Processing: Do you really want to cancel script execution ?");
  // Yes only asks the script to stop. The form stays until the run has ended.
  EXPECT_TRUE(form->isVisible());
  FDialog->Progress(FInfo.Get());
  FDialog->Progress(FInfo.Get());
  // Both reports after Yes pass the request on, not just the first, so a script that did not act
  // on one is told again.
  EXPECT_EQ(FInfo->FStops, 2);
}

// The tick source is a plain function pointer and cannot carry a state of its own, so the test
// moves the time through this global.
std::atomic<uint64_t> GTicks{1000};
uint64_t TestTicks() { return GTicks.load(); }

// A script reports after every command: while it runs, a report soon after the last one drawn
// only passes the stop request and the event on; the report at the end of the run is drawn.
TEST_F(FormsScript, ReportsWhileRunningAreDrawnAtMostEveryFewMilliseconds) {
  // Installed before the form is started, so the drawing times it remembers come from the test's
  // clock.
  const TTickSource old = SetTickSourceForTesting(&TestTicks);
  TfrmQXGUIxFormsfScript* form = Start();
  int events = 0;
  form->FOnProgress = [&events](TObject*, const IPtr<IQXGUIxScriptDialogInfoProvider>&) { ++events; };
  const auto errors = [form] { return form->findChild<QLabel*>(QStringLiteral("lblTotalErrors"))->text(); };
  FInfo->FErrors = 1;
  FDialog->Progress(FInfo.Get());
  EXPECT_EQ(errors(), QStringLiteral("1"));
  FInfo->FErrors = 2;
  // One millisecond short of the interval since the first report was drawn.
  GTicks += TfrmQXGUIxFormsfScript::CRedrawMs - 1;
  // Set directly, which leaves out the question the button would ask.
  form->FRequestStop = true;
  FDialog->Progress(FInfo.Get());
  // The label still shows the first report, although the stop request of the second got through.
  EXPECT_EQ(errors(), QStringLiteral("1"));
  EXPECT_EQ(FInfo->FStops, 1);
  // Completes the interval counted from the last drawn report. Had the skipped report restarted
  // it, the next one would not be drawn either.
  GTicks += 1;
  FDialog->Progress(FInfo.Get());
  EXPECT_EQ(errors(), QStringLiteral("2"));
  FInfo->FErrors = 3;
  // No time passes before this report; being the last of the run is what gets it drawn.
  FInfo->FRunning = false;
  FDialog->Progress(FInfo.Get());
  EXPECT_EQ(errors(), QStringLiteral("3"));
  // Four reports, four events: the one that was not drawn is included.
  EXPECT_EQ(events, 4);
  form->FRequestStop = false;
  SetTickSourceForTesting(old);
}

TEST_F(FormsScript, TheEndOfARunClosesTheFormLaterOrLeavesItToTheUser) {
  // With the automatic hide: closed by the timer, the other windows usable again.
  TfrmQXGUIxFormsfScript* form = Start();
  FInfo->FRunning = false;
  // The final report tells the form that the run is over; Hide then decides by ssAutoHide whether
  // the timer or the user closes it.
  FDialog->Progress(FInfo.Get());
  FDialog->Hide();
  EXPECT_TRUE(form->GetTimer()->isActive());
  EXPECT_EQ(form->GetTimer()->interval(), 200);
  // Hide only starts the timer. The form remains visible until the timer fires in the event loop,
  // which QXWaitFor keeps running.
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(QXWaitFor([form] { return !form->isVisible(); }));
  EXPECT_TRUE(FOther.isEnabled());

  // Without it: the button reads "&Hide" and the form stays until it is pressed.
  Start({TQXGUIxScriptOption::ssConsole});
  FDialog->Output(u"done");
  // FInfo still says that nothing runs, from the first half of the test.
  FDialog->Progress(FInfo.Get());
  FDialog->Hide();
  auto* button = form->findChild<QPushButton*>(QStringLiteral("btnCancel"));
  EXPECT_EQ(button->text(), QStringLiteral("&Hide"));
  // Longer than the 200 ms of the automatic hide, so a timer started by mistake would have closed
  // the form by now.
  QTest::qWait(300);
  EXPECT_TRUE(form->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  // The line "done" was there before the click; closing the form empties the output.
  EXPECT_TRUE(Lines().isEmpty());
  EXPECT_TRUE(FOther.isEnabled());
  // A new run starts with the Cancel caption again.
  Start();
  EXPECT_EQ(button->text(), QStringLiteral("&Cancel"));
}

// A script on a SQLite file with the dialog of the forms family: its pause and an ACCEPT ... HIDE
// go through the prompts; the hidden answer reaches the variable and no output line.
TEST(FormsScriptRun, APauseAndAHiddenAnswerGoThroughThePrompts) {
  // Loaded once and kept for the life of the process through the static handle. RTLD_GLOBAL makes
  // its symbols available to libraries loaded later.
  static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(engine, nullptr);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    // The inner block ends the script, dialog, connection and manager before QXCompClientFinalize
    // is called after it.
    TQXManager manager;
    manager.Open();
    manager.GetConnectionDefs()->Clear();
    // Points the connection definitions at a file in the temporary directory, so the test works
    // apart from those of the machine it runs on.
    manager.SetConnectionDefFileName(QXFromQString(dir.filePath(QStringLiteral("defs.ini"))));
    TQXConnection connection;
    connection.SetConnectionString(u"DriverID=SQLite;Database=" + QXFromQString(dir.filePath(QStringLiteral("db.sqlite"))));
    connection.SetLoginPrompt(false);
    TQXGUIxScriptDialog dialog;
    // Without ssAutoHide the form stays open after the run, so its lines and its button can still
    // be examined.
    dialog.SetOptions({TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssConsole});
    TQXScript script;
    script.SetConnection(&connection);
    script.SetScriptDialog(&dialog);
    bool pictured = false;
    dialog.SetOnProgress([&](TObject*, const IPtr<IQXGUIxScriptDialogInfoProvider>&) {
      auto* impl = dynamic_cast<TQXGUIxFormsScriptImpl*>(dialog.GetScriptDialog());
      auto* list = impl->GetForm()->findChild<QListWidget*>(QStringLiteral("lbPrcOutput"));
      // Waits until the list has six lines and takes one picture; later reports return here.
      if (pictured || list->count() < 6) return;
      pictured = true;
      QXScreenshot(impl->GetForm(), QStringLiteral("forms_script"));
    });
    TQXScriptedPrompts prompts;
    // One input answer for ACCEPT and one message answer for PAUSE. The checks below see that
    // these were the two questions asked, in the script's order.
    prompts.AnswerInput(true, u"s3cret-word").AnswerMessage(mrOk);
    TStringList text;
    for (const char16_t* line : {u"VARIABLE pwd CHAR(30)", u"ACCEPT pwd CHAR PROMPT 'Password?' HIDE",
                                 u"PAUSE Tables next", u"create table t (v varchar(30));",
                                 u"insert into t values ('a');", u"PROMPT finished"})
      text.Add(line);
    EXPECT_TRUE(script.ExecuteScript(&text));
    EXPECT_EQ(prompts.GetAsked(),
              (std::vector<String>{u"InputBox: SQL Script: Password?", u"MessageDlg: SQL Script: Tables next"}));
    EXPECT_EQ(prompts.GetPasswordEcho(), std::vector<bool>{true});
    EXPECT_EQ(script.GetParams()->FindParam(u"pwd")->GetAsString(), u"s3cret-word");
    auto* impl = dynamic_cast<TQXGUIxFormsScriptImpl*>(dialog.GetScriptDialog());
    ASSERT_NE(impl, nullptr);
    TfrmQXGUIxFormsfScript* form = impl->GetForm();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("lbPrcOutput"));
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    EXPECT_TRUE(lines.contains(QStringLiteral("Password?")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tables next")));
    EXPECT_TRUE(lines.contains(QStringLiteral("finished")));
    // Looks for a part of the answer, so a shortened or embedded copy of it is found as well.
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
    // Nothing of the answer, not even its length: the prompt is followed by an empty line alone.
    const int prompt = lines.indexOf(QStringLiteral("Password?"));
    ASSERT_GE(prompt, 0);
    // The two lines after the prompt are read below, so they must exist.
    ASSERT_LT(prompt + 2, lines.size());
    EXPECT_EQ(lines[prompt + 1], QString());
    EXPECT_NE(lines[prompt + 2], QString());
    EXPECT_TRUE(pictured);
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("&Hide"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // Undoes the link to the file in the temporary directory while the manager still exists.
    manager.GetConnectionDefs()->Clear();
    manager.SetConnectionDefFileName(String());
  }
  QXCompClientFinalize();
}

}  // namespace
