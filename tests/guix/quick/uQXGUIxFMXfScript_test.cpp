// The script progress dialog of the Quick family over a provider of the test's own: the labels,
// the call stack and the output of a run, the stop asked for once, the pause message of this
// family, the hidden answer, and the two ways to close; the other windows are disabled meanwhile.
#include "uQXGUIxFMXfScript.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "../uQXGUIxScriptTestInfo_fixture.h"
#include "QXQuickTest_fixture.h"
#include "RtlLocale.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// With ssAutoHide the form goes by itself after a run; the cancel test later leaves it out to see
// the form stay.
const TQXGUIxScriptOptions CAll{TQXGUIxScriptOption::ssCallstack, TQXGUIxScriptOption::ssConsole,
                                TQXGUIxScriptOption::ssAutoHide};

// The tests drive the dialog through its interface and look at the form through FImpl. FImpl is a
// plain pointer into the object FDialog holds, so it is valid only as long as that reference is.
// FOther stands for the rest of the application's windows.
class FMXScript : public testing::Test {
 protected:
  void SetUp() override {
    QXCreateInterface(FDialog, true, u"FMX");
    FImpl = dynamic_cast<TQXGUIxFMXScriptImpl*>(FDialog.Get());
    ASSERT_NE(FImpl, nullptr);
    FInfo = IPtr<TFakeInfo>(new TFakeInfo());
    FOther.show();
    // The other window must be up before a test calls Show, or there would be nothing to see
    // disabled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FOther));
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, so FImpl may still be null here, and a test may
    // end without a form.
    if (TfrmQXGUIxFMXfScript* form = FImpl ? FImpl->GetForm() : nullptr) {
      // Cleared first, because during a run the cancel button asks whether to stop; with the run
      // marked as over it closes the form.
      form->FIsRunning = false;
      form->btnCancelClick();
    }
  }
  QString Text(const char* AName) const { return Form()->Get(AName, "text").toString(); }
  TfrmQXGUIxFMXfScript* Form() const { return FImpl->GetForm(); }
  // Reads each row by making it the current one, which moves the list's selection. A row without
  // an item yields an empty string, so the number of lines still matches the list's count.
  QStringList OutputLines() const {
    QStringList lines;
    QObject* list = Form()->Control("lbPrcOutput");
    const int count = list->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      list->setProperty("currentIndex", i);
      auto* item = list->property("currentItem").value<QQuickItem*>();
      lines << (item ? item->property("text").toString() : QString());
    }
    return lines;
  }

  IPtr<IQXGUIxScriptDialog> FDialog;
  TQXGUIxFMXScriptImpl* FImpl = nullptr;
  IPtr<TFakeInfo> FInfo;
  TfrmQXGUIxFMXOptsBase FOther{u"frmScriptOther"};
};

TEST_F(FMXScript, ARunShowsItsProgressAndOutputWithTheOtherWindowsDisabled) {
  FDialog->SetOptions(CAll);
  FDialog->Show();
  ASSERT_NE(Form(), nullptr);
  EXPECT_TRUE(Form()->isVisible());
  EXPECT_FALSE(FOther.contentItem()->isEnabled());
  EXPECT_EQ(Form()->GetCaption(), u"Quonix Processing");
  FInfo->FStack.SetText(u"main.sql\nstep1.sql\nstep2.sql");
  // Sizes are divided by 1000 and not 1024: 1500 reads as 1.500 Kb, while 999 is still given in
  // bytes.
  FInfo->FSize = 1500;
  FInfo->FDone = 999;
  // The percentage is held in tenths: 275 is written as 27.5 % and goes to the progress bar
  // unchanged.
  FInfo->FPct10 = 275;
  FInfo->FErrors = 2;
  // Control characters become spaces one for one: the tab gives one, and the line end gives the
  // two that close the expected row.
  FDialog->Output(u"create table t\t(a int)\r\n");
  FDialog->Output(u"insert into t values (1)");
  FDialog->Progress(FInfo.Get());
  // The expected texts are built with the running locale's separator, so the test does not depend
  // on the machine's settings.
  const String sep(1, FormatSettings().DecimalSeparator);
  EXPECT_EQ(Text("lblTotalSize"), QXToQString(u"1" + sep + u"500 Kb"));
  EXPECT_EQ(Text("lblTotalDone"), QStringLiteral("999 bytes"));
  EXPECT_EQ(Text("lblTotalPctDone"), QXToQString(u"27" + sep + u"5 %"));
  EXPECT_EQ(Text("lblTotalErrors"), QStringLiteral("2"));
  EXPECT_EQ(Form()->Get("pbPrcMain", "value").toInt(), 275);
  EXPECT_EQ(Form()->Get("tvPrcLocation", "count").toInt(), 3);
  EXPECT_EQ(Form()->Get("tvPrcLocation", "currentIndex").toInt(), 2) << "the deepest script is selected";
  EXPECT_TRUE(QTest::qWaitForWindowExposed(Form()));
  QXScreenshot(Form(), QStringLiteral("fmx_script"));
  EXPECT_EQ(OutputLines(), (QStringList{QStringLiteral("create table t (a int)  "), QStringLiteral("insert into t values (1)")}));

  // The run ends; with the automatic hide the form goes 200 ms later and gives the windows back.
  FInfo->FRunning = false;
  // The last report tells the form that the run is over, and Hide follows it, in the order a real
  // run ends.
  FDialog->Progress(FInfo.Get());
  FDialog->Hide();
  EXPECT_TRUE(QXWaitFor([&] { return !Form()->isVisible(); }));
  EXPECT_TRUE(FOther.contentItem()->isEnabled());
}

TEST_F(FMXScript, CancelAsksOnceAndTheStopGoesWithEveryReport) {
  FDialog->SetOptions(CAll);
  FDialog->Show();
  FDialog->Progress(FInfo.Get());
  TQXScriptedPrompts prompts;
  // One answer is enough, because the second Escape must not ask again.
  prompts.AnswerMessage(mrYes);
  QTest::keyClick(Form(), Qt::Key_Escape);
  QTest::keyClick(Form(), Qt::Key_Escape);  // a stop is asked for already: nothing
  EXPECT_EQ(prompts.GetAsked().size(), 1u);
  EXPECT_TRUE(Form()->isVisible());
  FDialog->Progress(FInfo.Get());
  // The report sent before the cancel asked for no stop; the one sent after it did, which makes
  // exactly one.
  EXPECT_EQ(FInfo->FStops, 1);
  // Without the automatic hide the button reads Hide and the form stays until it is pressed.
  FDialog->SetOptions({TQXGUIxScriptOption::ssConsole});
  FDialog->Show();
  EXPECT_FALSE(Form()->Get("pnlPrcLocation", "visible").toBool());
  FInfo->FRunning = false;
  FDialog->Progress(FInfo.Get());
  FDialog->Hide();
  EXPECT_EQ(Text("btnCancel"), QStringLiteral("Hide"));
  // Longer than the 200 ms of the automatic hide, so a form that still hid itself would be gone by
  // now.
  QTest::qWait(300);
  EXPECT_TRUE(Form()->isVisible());
  QXClickItem(qobject_cast<QQuickItem*>(Form()->Control("btnCancel")));
  EXPECT_FALSE(Form()->isVisible());
  EXPECT_TRUE(FOther.contentItem()->isEnabled());
}

TEST_F(FMXScript, APauseIsAMessageAndAHiddenAnswerLeavesNoTrace) {
  FDialog->SetOptions(CAll);
  FDialog->Show();
  TQXScriptedPrompts prompts;
  // The answers are used in order: two for the pauses, then "tiger" for the hidden input and
  // "scott" for the open one.
  prompts.AnswerShowMessage().AnswerShowMessage().AnswerInput(true, u"tiger").AnswerInput(true, u"scott");
  FDialog->Pause(u"Check the log");
  FDialog->Pause(String());
  String answer = u"old";
  // Hidden input has an interface of its own, which is asked for from the same dialog object.
  IPtr<IQXGUIxScriptDialogHiddenInput> hidden;
  ASSERT_TRUE(Supports(FDialog.Get(), hidden));
  hidden->InputHidden(u"Password?", answer);
  EXPECT_EQ(answer, u"tiger");
  FDialog->Input(u"User?", answer);
  EXPECT_EQ(answer, u"scott");
  ASSERT_EQ(prompts.GetAsked().size(), 4u);
  EXPECT_EQ(prompts.GetAsked()[0], u"ShowMessage: SQL Script paused.\r\nCheck the log");
  EXPECT_EQ(prompts.GetAsked()[1], u"ShowMessage: SQL Script paused.\r\nPress OK to continue");
  // Only input boxes are listed here, not the pause messages: true for the hidden question, false
  // for the open one.
  EXPECT_EQ(prompts.GetPasswordEcho(), (std::vector<bool>{true, false})) << "the input boxes in order";
  const QStringList lines = OutputLines();
  // The open answer and the pause text do reach the output, so the absence of "tiger" is due to
  // the hidden input and not to an output that stayed empty.
  EXPECT_FALSE(lines.contains(QStringLiteral("tiger")));
  EXPECT_TRUE(lines.contains(QStringLiteral("scott")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Check the log")));
}

}  // namespace
