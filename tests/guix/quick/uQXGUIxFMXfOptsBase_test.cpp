// The Quick family's form base and modal routines: the show event on the first activation only,
// the centring over the main window or the screen, the stored state, the windows a modal state
// disables and gives back, and the parameter editors a driver's type prepares.
#include "uQXGUIxFMXfOptsBase.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "QXGuiApplication.h"
#include "QXQuickTest_fixture.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Activation is reported through events after the request, so the result is the outcome of a wait
// and not of the call itself. Callers assert on it, because the show event and the centring are
// checked right afterwards.
bool Activate(QWindow& AWindow) {
  AWindow.show();
  AWindow.requestActivate();
  return QXWaitFor([&] { return AWindow.isActive(); });
}

// Compares the centres and not the corners, so the form's own size plays no part. One pixel of
// slack on each axis absorbs integer rounding: a window at x 40 with width 600 spans 40 to 639,
// and QRect gives 339 as its centre.
bool CentredOn(const QWindow& AForm, const QRect& AOn) {
  const QPoint delta = AForm.geometry().center() - AOn.center();
  return std::abs(delta.x()) <= 1 && std::abs(delta.y()) <= 1;
}

// The settings store in a folder of the test's own, and a main window to centre on.
class FMXOptsBase : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one are different states; the flag lets TearDown put back
    // exactly the one it found.
    FHadOld = old != nullptr;
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // same variable.
    if (old) FOld = old;
    // A writable array, since mkdtemp replaces the six X characters in place with the name it
    // created.
    char dir[] = "/tmp/qxfmxoptsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    // Placed off the screen's centre, so that centring on this window and centring on the screen
    // can be told apart.
    FMain.setGeometry(40, 60, 600, 420);
  }
  void TearDown() override {
    // FMain is a member of the fixture and dies with it, so the application must not be left with
    // a pointer to it for the next test.
    QXGuiApplication::Instance()->SetMainForm(nullptr);
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  std::string FDir, FOld;
  bool FHadOld = false;
  QQuickWindow FMain;
};

// The second form takes the activation away without hiding the first. That separates the two ways
// back to active: returning from another window must leave the count at 1, while returning after a
// hide must raise it to 2.
TEST_F(FMXOptsBase, TheShowEventFiresOnTheFirstActivationOnlyAndAgainAfterAHide) {
  TfrmQXGUIxFMXOptsBase form;
  TfrmQXGUIxFMXOptsBase other(u"frmOther");
  int shown = 0, hidden = 0;
  form.OnShow = [&] { ++shown; };
  form.OnHide = [&] { ++hidden; };
  ASSERT_TRUE(Activate(form));
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(Activate(other));
  ASSERT_TRUE(Activate(form));
  EXPECT_EQ(shown, 1) << "a second activation fires no second show event";
  EXPECT_EQ(hidden, 0);
  QXScreenshot(&form, QStringLiteral("fmx_optsbase"));
  form.hide();
  EXPECT_EQ(hidden, 1);
  ASSERT_TRUE(Activate(form));
  EXPECT_EQ(shown, 2) << "shown again after it was hidden";
  form.hide();
  other.hide();
}

TEST_F(FMXOptsBase, ACentredFormGoesOverTheVisibleMainWindowElseOverTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct TCase {
    const char* Name;
    bool HasMain;
    bool MainVisible;
  };
  // A main window that exists but is hidden must count as none: the form then goes over the
  // screen, just as it does without a main window.
  for (const TCase& c : {TCase{"visible main window", true, true}, TCase{"hidden main window", true, false},
                         TCase{"no main window", false, false}}) {
    SCOPED_TRACE(c.Name);
    QXGuiApplication::Instance()->SetMainForm(c.HasMain ? &FMain : nullptr);
    FMain.setVisible(c.MainVisible);
    // A new form for each case, because the show event belongs to the first activation and a
    // reused form would carry state from the case before.
    TfrmQXGUIxFMXOptsBase form;
    form.FCentered = true;
    // A starting place in the corner, so the check can pass only if the activation moved the form.
    form.setPosition(0, 0);
    ASSERT_TRUE(Activate(form));
    // MainVisible alone picks the expected rectangle; the table has no row with a visible main
    // window that was not also set as the main form.
    EXPECT_TRUE(CentredOn(form, c.MainVisible ? FMain.geometry() : screen)) << form.geometry().x() << ","
                                                                           << form.geometry().y();
    form.hide();
    FMain.hide();
  }
}

TEST_F(FMXOptsBase, TheStateIsKeptAndAMaximisedOneIgnoresTheStoredSize) {
  {
    // The block destroys this form before the next one loads, so the geometry can come only from
    // the store. The name given to the constructor is also the section the values are kept under.
    TfrmQXGUIxFMXOptsBase form(u"frmStateTest");
    form.setGeometry(70, 80, 410, 290);
    form.SaveState();
  }
  {
    TfrmQXGUIxFMXOptsBase form(u"frmStateTest");
    form.LoadState();
    EXPECT_EQ(form.geometry(), QRect(70, 80, 410, 290));
    EXPECT_FALSE(form.FCentered) << "a stored place is not centred again";
  }
  {
    TQXConfigFile ini(false);
    // State 2 is the maximised state. The width of 999 is written next to it as a bait: it differs
    // from the form's own width, so applying it would show.
    ini.WriteInteger(u"frmStateTest", u"State", 2);
    ini.WriteInteger(u"frmStateTest", u"Width", 999);
  }
  TfrmQXGUIxFMXOptsBase form(u"frmStateTest");
  // Taken before the load, as the value that must survive it.
  const int width = form.width();
  form.LoadState();
  EXPECT_EQ(form.GetWindowState(), 2);
  EXPECT_EQ(form.width(), width) << "the stored size is ignored";
  // A form without a section keeps its size and is centred.
  TfrmQXGUIxFMXOptsBase fresh(u"frmNoState");
  // Nothing was ever saved under this name in the test's own folder, so the load finds no section
  // and leaves the form to be centred.
  fresh.LoadState();
  EXPECT_TRUE(fresh.FCentered);
}

TEST_F(FMXOptsBase, OkAndEscapeEndAModalRunWithTheirResults) {
  TfrmQXGUIxFMXOptsBase form;
  // The answer has to be set up before ShowModal, which does not return until the form is ended.
  QXAnswerNextQuickModal([](QQuickWindow* AModal) {
    QXClickItem(qobject_cast<QQuickItem*>(QXQuickFind(AModal->contentItem(), QStringLiteral("btnOk"))));
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  // The same form object is run three times, so each run must leave it hidden and ready to be
  // shown again.
  EXPECT_FALSE(form.isVisible());
  QXAnswerNextQuickModal([](QQuickWindow* AModal) { QTest::keyClick(AModal, Qt::Key_Escape); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // The window's close button cancels as well, and the form can be shown again.
  QXAnswerNextQuickModal([](QQuickWindow* AModal) { AModal->close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(FMXOptsBase, BeginModalDisablesTheOtherWindowsAndEndModalGivesThemBack) {
  // Held by pointer so that the second window can be destroyed while a modal state is open; the
  // first is held the same way.
  auto first = std::make_unique<TfrmQXGUIxFMXOptsBase>(u"frmFirst");
  auto second = std::make_unique<TfrmQXGUIxFMXOptsBase>(u"frmSecond");
  TfrmQXGUIxFMXOptsBase disabled(u"frmDisabled");
  TfrmQXGUIxFMXOptsBase form;
  ASSERT_TRUE(Activate(*second));
  ASSERT_TRUE(Activate(*first));
  disabled.show();
  // Disabled before the modal state begins. End-modal may enable only what begin-modal itself
  // disabled, so this window must come out still disabled.
  disabled.contentItem()->setEnabled(false);
  form.show();

  // Without remembering the active window: end-modal activates none.
  TQXGUIxFMXModalData* data = QXGUIxFMXBeginModal(&form, false);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(first->contentItem()->isEnabled());
  EXPECT_FALSE(second->contentItem()->isEnabled());
  EXPECT_TRUE(form.contentItem()->isEnabled());
  // Passing false records no active window, and that is what keeps end-modal from activating one.
  EXPECT_EQ(data->FActiveWindow, nullptr);
  ASSERT_TRUE(Activate(form));
  QXGUIxFMXEndModal(data);
  // End-modal takes the pointer by reference and clears it, so the caller is left without a stale
  // one.
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(first->contentItem()->isEnabled());
  EXPECT_TRUE(second->contentItem()->isEnabled());
  EXPECT_FALSE(disabled.contentItem()->isEnabled()) << "a window that was disabled stays so";
  // An unwanted activation would arrive as an event, so the loop runs for a moment before the
  // check; testing at once could miss it.
  QTest::qWait(50);
  EXPECT_TRUE(form.isActive()) << "end-modal changed the active window";

  // Remembering it, with a window destroyed in between: the others come back, the active one too.
  ASSERT_TRUE(Activate(*first));
  data = QXGUIxFMXBeginModal(&form, true);
  EXPECT_EQ(data->FActiveWindow, first.get());
  // Destroyed after begin-modal has disabled it. End-modal must pass over it and still give back
  // the first window.
  second.reset();
  // Moves the activation off the first window, so that finding it active at the end proves
  // end-modal brought it back.
  ASSERT_TRUE(Activate(form));
  QXGUIxFMXEndModal(data);
  EXPECT_TRUE(first->contentItem()->isEnabled());
  EXPECT_TRUE(QXWaitFor([&] { return first->isActive(); }));
  TQXGUIxFMXModalData* none = nullptr;
  QXGUIxFMXEndModal(none);  // nothing to end
}

TEST_F(FMXOptsBase, CancelReleasesTheMouseFromTheItemThatHoldsIt) {
  TfrmQXGUIxFMXOptsBase form;
  ASSERT_TRUE(Activate(form));
  auto* ok = qobject_cast<QQuickItem*>(form.Control("btnOk"));
  ASSERT_NE(ok, nullptr);
  // A button pressed and not yet released holds the mouse.
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, QXItemCentre(ok));
  // Makes sure the press was really grabbed; without this the null grabber after the cancel would
  // prove nothing.
  ASSERT_EQ(form.mouseGrabberItem(), ok);
  QXGUIxFMXCancel();
  EXPECT_EQ(form.mouseGrabberItem(), nullptr);
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, QXItemCentre(ok));
  EXPECT_TRUE(form.isVisible()) << "the release after the cancel clicks nothing";
  form.hide();
}

// The three controls start from the same known state for each type. The function's answer says
// which one was prepared: 0 the edit, 1 the list, 2 the file editor. The other two must keep their
// starting values.
TEST(FMXSetupEditor, EachTypePreparesItsOwnControlOnly) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport QtQuick.Controls\nItem {"
                    " ComboBox { objectName: 'cbx'; model: ['x'] }"
                    " TextField { objectName: 'edt'; text: 'old' }"
                    " TextField { objectName: 'fle'; text: 'old' } }",
                    QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  QObject* combo = QXQuickFind(root.get(), QStringLiteral("cbx"));
  QObject* edit = QXQuickFind(root.get(), QStringLiteral("edt"));
  QObject* file = QXQuickFind(root.get(), QStringLiteral("fle"));
  struct TCase {
    const char16_t* Type;
    int Answer;
    QStringList Items;
    int Selected;
    const char* EditText;
    const char* FileText;
  };
  // A value of "x" or "old" in a row means the control was left alone. For "@L" the list gets True
  // and False with index 1, which is False, and both texts stay "old". For "@I" the list stays and
  // the edit becomes "0". A plain list such as "Admin;Guest" starts at -1, with no choice made.
  const TCase cases[] = {
      {u"@L", 1, {"True", "False"}, 1, "old", "old"},
      {u"@Y", 1, {"Yes", "No"}, 1, "old", "old"},
      {u"@I", 0, {"x"}, 0, "0", "old"},
      {u"@S", 0, {"x"}, 0, "", "old"},
      {u"@F:Test Database|*.tdb", 2, {"x"}, 0, "old", ""},
      {u"Admin;Guest", 1, {"Admin", "Guest"}, -1, "old", "old"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.Type).toStdString());
    // All rows share the same controls, so each one is reset first; otherwise "@I" would find the
    // Yes and No left by "@Y".
    combo->setProperty("model", QStringList{QStringLiteral("x")});
    combo->setProperty("currentIndex", 0);
    edit->setProperty("text", QStringLiteral("old"));
    file->setProperty("text", QStringLiteral("old"));
    TQXFileRequest dialog;
    EXPECT_EQ(QXGUIxFMXSetupEditor(combo, edit, file, c.Type, &dialog), c.Answer);
    EXPECT_EQ(combo->property("model").toStringList(), c.Items);
    EXPECT_EQ(combo->property("currentIndex").toInt(), c.Selected);
    EXPECT_EQ(edit->property("text").toString(), QLatin1String(c.EditText));
    EXPECT_EQ(file->property("text").toString(), QLatin1String(c.FileText));
    if (c.Answer == 2) {
      // The text after "@F:" becomes the filter and an entry for all files is appended to it.
      EXPECT_EQ(dialog.FFilter, u"Test Database|*.tdb|All Files|*.*");
      EXPECT_EQ(dialog.FFilterIndex, 1);
    }
  }
}

}  // namespace
