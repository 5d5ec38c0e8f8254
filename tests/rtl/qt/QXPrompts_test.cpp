/*
 * Checks the filter conversion, the real Qt message and input boxes, and the scripted prompts that
 * replace them in other tests. The Qt boxes block in their own event loop, so each answer is
 * arranged with QXAnswerNextModal() before the prompt is called. The script tests go through
 * QXPrompts(), the currently installed prompts, and so depend on each script being destroyed
 * before the next check. Expected failures are caught with gtest's own macros and do not fail the
 * run.
 */
#include "QXPrompts.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"

using namespace Quonix;
using namespace QuonixTest;

TEST(QXFilterToQt, TheClassLibraryFilterBecomesQtsNameFilters) {
  struct Case {
    const char16_t* FFilter;
    const char* FQt;
  };
  // Descriptions and patterns alternate between the bars. "*.*" becomes "*", since in Qt's form it
  // would miss names without a dot; semicolons become spaces, and patterns already in a
  // description are not doubled.
  const Case cases[] = {
      {u"Desc|*.a|All|*.*", "Desc (*.a);;All (*)"},
      {u"Scripts|*.sql;*.txt", "Scripts (*.sql *.txt)"},
      {u"SQL files (*.sql)|*.sql|All files (*.*)|*.*", "SQL files (*.sql);;All files (*)"},
      {u"Text|*.txt|Anything", "Text (*.txt);;Anything (*)"},  // a description without patterns
      {u"|*.log", "*.log"},
      {u" Logs | *.log ; *.trc ", "Logs (*.log *.trc)"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FFilter));
    EXPECT_EQ(QXFilterToQt(c.FFilter).toStdString(), c.FQt);
  }
}

TEST(TQXQtPrompts, AMessageBoxAnswersTheModalResultOfItsButton) {
  // The box runs its own event loop; the answer comes from a timer. Closing it without a button
  // counts as Cancel, or as No when there is no Cancel.
  struct Case {
    TMsgDlgButtons FButtons;
    // Names the button to click; it is looked up in the box by this value, so it must be among
    // those FButtons asks for.
    QMessageBox::StandardButton FPress;  // NoButton: Esc
    int FResult;
  };
  const Case cases[] = {
      {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, QMessageBox::No, mrNo},
      {{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, QMessageBox::Ok, mrOk},
      {{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore}, QMessageBox::Retry, mrRetry},
      {{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}, QMessageBox::NoButton, mrCancel},
  };
  TQXQtPrompts prompts;
  bool pictured = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FResult);
    // Filled while the box is open and compared after the call, when the box may be gone.
    QString shown;
    QXAnswerNextModal([&](QWidget* AModal) {
      auto* box = qobject_cast<QMessageBox*>(AModal);
      ASSERT_NE(box, nullptr);
      shown = box->windowTitle() + u'|' + box->text();
      EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      // One picture is enough, so only the first case writes the file.
      if (!pictured) QXScreenshot(box, QStringLiteral("prompts_message"));
      pictured = true;
      if (c.FPress == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        QTest::mouseClick(box->button(c.FPress), Qt::LeftButton);
    });
    EXPECT_EQ(prompts.MessageDlg(u"Quonix", u"Apply the changes?", TMsgDlgType::mtConfirmation, c.FButtons),
              c.FResult);
    EXPECT_EQ(shown.toStdString(), "Quonix|Apply the changes?");
  }
}

TEST(TQXQtPrompts, AnInputBoxHidesAPasswordAndKeepsTheValueWhenCancelled) {
  TQXQtPrompts prompts;
  for (bool password : {false, true}) {
    SCOPED_TRACE(password);
    String value = u"old";
    // Starts as Normal, so it is the password round that shows the dialog's mode was really read.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QXAnswerNextModal([&](QWidget* AModal) {
      auto* dialog = qobject_cast<QInputDialog*>(AModal);
      ASSERT_NE(dialog, nullptr);
      echo = dialog->textEchoMode();
      auto* edit = dialog->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text().toStdString(), "old");
      // Selecting first makes the typed text replace "old"; without it the value would hold both.
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("typed"));
      // Return in the edit accepts the dialog, which ends the nested event loop and lets
      // InputBox() answer true.
      QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(prompts.InputBox(u"Login", u"Password:", value, password));
    EXPECT_EQ(value, u"typed");
    EXPECT_EQ(echo, password ? QLineEdit::Password : QLineEdit::Normal);
  }
  String value = u"kept";
  QXAnswerNextModal([](QWidget* AModal) { QTest::keyClick(AModal, Qt::Key_Escape); });
  EXPECT_FALSE(prompts.InputBox(u"Login", u"Name:", value));
  EXPECT_EQ(value, u"kept");
}

TEST(TQXScriptedPrompts, AnswersInOrderAndFailsOnASurpriseOrALeftover) {
  {
    TQXScriptedPrompts scripted;
    // The answers are queued in the order of the questions below; any other order would fail at
    // the first kind that differs.
    scripted.AnswerMessage(mrYes).AnswerInput(true, u"scott").AnswerFolder(u"/tmp/x");
    EXPECT_EQ(QXPrompts(), &scripted);
    EXPECT_EQ(QXPrompts()->MessageDlg(u"Q", u"Sure?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes}), mrYes);
    String user;
    EXPECT_TRUE(QXPrompts()->InputBox(u"Login", u"User:", user));
    EXPECT_EQ(user, u"scott");
    EXPECT_EQ(QXPrompts()->BrowseForFolder(u"Where"), u"/tmp/x");
    EXPECT_EQ(scripted.GetAsked(), (std::vector<String>{u"MessageDlg: Q: Sure?", u"InputBox: Login: User:",
                                                        u"BrowseForFolder: Where"}));
  }
  // Holds only because the block above has ended: the script's destructor reinstalls the previous
  // prompts.
  EXPECT_NE(dynamic_cast<TQXQtPrompts*>(QXPrompts()), nullptr);  // the Qt dialogs are back
  // The macro wants exactly one nonfatal failure with this text from the whole block, the script's
  // destructor included. The queue is empty here, so the destructor adds none.
  EXPECT_NONFATAL_FAILURE(
      {
        TQXScriptedPrompts scripted;
        QXPrompts()->ShowMessage(u"nobody expects this");
      },
      "a question nobody expected: ShowMessage: nobody expects this");
  // OpenFile() fails and leaves the SaveFile answer queued. The SaveFile() call then takes it;
  // without that call the leftover would be a second failure and the macro would not accept the
  // block.
  EXPECT_NONFATAL_FAILURE(
      {
        TQXScriptedPrompts scripted;
        scripted.AnswerSave(true, u"/tmp/a.sql");
        TQXFileRequest request;
        EXPECT_FALSE(QXPrompts()->OpenFile(request));  // the answer stays for the question it was for
        QXPrompts()->SaveFile(request);
      },
      "expected SaveFile, asked OpenFile");
  // No question is asked, so the one failure comes from the destructor at the end of the block.
  EXPECT_NONFATAL_FAILURE(
      {
        TQXScriptedPrompts scripted;
        scripted.AnswerShowMessage();
      },
      "an answer for ShowMessage was left over");
}
