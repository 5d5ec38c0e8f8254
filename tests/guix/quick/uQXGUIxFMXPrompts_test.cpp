// The prompts of a Quick program, answered as a user does: a message box's buttons, its Escape,
// and a line of input typed, masked for a password, or cancelled.
#include "uQXGUIxFMXPrompts.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "QXQuickTest_fixture.h"
#include "uQXGUIxFMXfOptsBase.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Searches by name below the window's content item. A name that is not found is recorded as a
// failure with that name, but null is still returned, so a caller that dereferences the result
// depends on the name being present.
QQuickItem* Item(QQuickWindow* AForm, const char* AName) {
  auto* item = qobject_cast<QQuickItem*>(QXQuickFind(AForm->contentItem(), QLatin1String(AName)));
  EXPECT_NE(item, nullptr) << AName;
  return item;
}

TEST(FMXPrompts, AMessageAnswersTheButtonPressedAndEscapeCancels) {
  TQXGUIxFMXPrompts prompts;
  // The answer has to be set up before MessageDlg is called, because that call returns only once
  // the box is closed and its result is known.
  QXAnswerNextQuickModal([](QQuickWindow* AForm) {
    EXPECT_EQ(AForm->title(), QStringLiteral("Confirm"));
    EXPECT_EQ(Item(AForm, "lblText")->property("text").toString(), QStringLiteral("Go on?"));
    EXPECT_EQ(Item(AForm, "btn0")->property("text").toString(), QStringLiteral("Yes"));
    QXScreenshot(AForm, QStringLiteral("fmx_prompt"));
    // Buttons are numbered from zero in the order of the list passed in: with {mbYes, mbNo}, btn0
    // reads "Yes" and btn1 is the No button, hence mrNo.
    QXClickItem(Item(AForm, "btn1"));
  });
  EXPECT_EQ(prompts.MessageDlg(u"Confirm", u"Go on?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
            mrNo);
  QXAnswerNextQuickModal([](QQuickWindow* AForm) { QTest::keyClick(AForm, Qt::Key_Escape); });
  EXPECT_EQ(prompts.MessageDlg(u"Confirm", u"Go on?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
            mrNo)
      << "closed without a button and without Cancel: No";
  // The same key gives a different result here because the set contains mbCancel: Escape then
  // answers mrCancel instead of mrNo.
  QXAnswerNextQuickModal([](QQuickWindow* AForm) { QTest::keyClick(AForm, Qt::Key_Escape); });
  EXPECT_EQ(prompts.MessageDlg(u"Ask", u"Really?", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}),
            mrCancel);
}

TEST(FMXPrompts, AnInputIsTypedMaskedForAPasswordOrCancelled) {
  TQXGUIxFMXPrompts prompts;
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password);
    QXAnswerNextQuickModal([password](QQuickWindow* AForm) {
      QQuickItem* edit = Item(AForm, "edtValue");
      EXPECT_EQ(edit->property("echoMode").toInt(), password ? 2 : 0);
      EXPECT_EQ(edit->property("text").toString(), QStringLiteral("old"));
      QXClickItem(edit);
      // Selects the preset "old" so that the typed "new" replaces it; without the selection the
      // keys would be added to the old text and the comparison with "new" would fail.
      QTest::keyClick(AForm, Qt::Key_A, Qt::ControlModifier);
      for (char c : std::string("new")) QTest::keyClick(AForm, c);
      QTest::keyClick(AForm, Qt::Key_Return);
    });
    String value = u"old";
    EXPECT_TRUE(prompts.InputBox(u"SQL Script", u"Value?", value, password));
    EXPECT_EQ(value, u"new");
  }
  QXAnswerNextQuickModal([](QQuickWindow* AForm) { QTest::keyClick(AForm, Qt::Key_Escape); });
  // The value is both input and output: Return stores the typed text in it, while Escape makes
  // InputBox return false and leaves it at "kept".
  String value = u"kept";
  EXPECT_FALSE(prompts.InputBox(u"SQL Script", u"Value?", value));
  EXPECT_EQ(value, u"kept");
}

}  // namespace
