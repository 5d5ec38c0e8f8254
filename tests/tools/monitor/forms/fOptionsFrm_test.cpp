// The monitor's options dialog driven by keys and mouse: the stored settings shown, the user's
// edits taken back with the buffers' clear flag, Cancel, the page-out file's save dialog, and rows
// that cannot work refused with the dialog left open. Settings in a temporary store, read back.
#include "fOptionsFrm.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "QXGuiTest_fixture.h"
#include "QXVerticalGrid.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using M = TQXMoniBufferMode;
using EK = TQXMoniEventKind;

// The day fractions add up to 05:06:01 on 4 March 2026, which the expected name
// Trace_260304_0506.log spells to the minute. The one second past the minute keeps a rounding
// error in the sum from falling back to 05:05.
TDateTime FixedNow() { return EncodeDate(2026, 3, 4) + 5.0 / 24 + 6.0 / (24 * 60) + 1.0 / (24 * 3600); }

// Each test runs with its own settings directory and a stopped clock, both put back afterwards. A
// test first queues its work with Answer and then calls TfrmOptions::Execute, which returns only
// when the dialog has closed.
class OptionsDialog : public testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into FOld before setenv, since the pointer getenv returns may not
    // survive a change of that variable.
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char dir[] = "/tmp/qxmonioptsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    FPreviousClock = TfrmOptions::SetClock(&FixedNow);
  }
  void TearDown() override {
    TfrmOptions::SetClock(FPreviousClock);
    // An unset variable and an empty one are different states, so FHadOld decides between
    // restoring and unsetting rather than FOld being empty.
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  // Answers the dialog's next run: AWork on it, then a click on the named button.
  static void Answer(std::function<void(TfrmOptions&, QXVerticalGrid&)> AWork, const char* AButton) {
    // Only registers the work; it runs once the modal dialog is up. AWork is moved into the
    // closure because Answer has returned by then, while whatever AWork itself captures by
    // reference must live until Execute returns.
    QXAnswerNextModal([AWork = std::move(AWork), AButton](QWidget* AModal) {
      auto* form = dynamic_cast<TfrmOptions*>(AModal);
      ASSERT_NE(form, nullptr);
      auto* grid = form->findChild<QXVerticalGrid*>(QStringLiteral("cxVerticalGrid1"));
      ASSERT_NE(grid, nullptr);
      AWork(*form, *grid);
      // Work that has already closed the dialog, for instance by a key that accepted it, gets no
      // second button press.
      if (form->isVisible()) Press(*form, AButton);
    });
  }
  static void Press(TfrmOptions& AForm, const char* AButton) {
    QTest::mouseClick(AForm.findChild<QPushButton*>(QLatin1String(AButton)), Qt::LeftButton);
  }
  static void Click(QXVerticalGrid& AGrid, const char16_t* ARow) {
    QCheckBox* check = AGrid.BooleanEditor(ARow);
    // The check box's position is relative to its parent, so it is mapped to the grid's
    // coordinates to find its row, which is then scrolled into view; a click on a row outside the
    // viewport would not arrive.
    AGrid.scrollToItem(AGrid.itemAt(check->parentWidget()->mapTo(&AGrid, check->pos())));
    // A check box answers clicks only on its indicator and label, so the click goes near the left
    // edge; the middle of an editor as wide as its column could miss both.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  }
  // The row's text replaced by what the user types (nothing: the row emptied).
  static void Type(QXVerticalGrid& AGrid, const char16_t* ARow, const QString& AText) {
    // Select all and Delete come first, so the typed text replaces the old one instead of joining
    // it, and an empty AText leaves the row empty.
    QLineEdit* edit = AGrid.TextEditor(ARow);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar ch : AText)
      if (ch.unicode() < 0x80)
        QTest::keyClick(edit, ch.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  static void ChooseMode(QXVerticalGrid& AGrid, int AIndex) {
    QComboBox* combo = AGrid.ComboEditor(u"cbxBufferMode");
    combo->setFocus();
    // Home first makes the result independent of the mode shown before: AIndex 2 is reached from
    // item 0 by two Down keys, passing item 1 on the way.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < AIndex; ++i) QTest::keyClick(combo, Qt::Key_Down);
  }
  // The form's focus row; the form's own, so that a window a loaded machine activates late is no
  // window without one.
  static String Focused(QWidget& AForm) {
    QWidget* focus = AForm.focusWidget();
    return focus ? QXFromQString(focus->objectName()) : String();
  }

  std::string FDir, FOld;
  bool FHadOld = false;
  TfrmOptions::TClock FPreviousClock = nullptr;
};

// Clear is expected exactly where the mode or the capacity ends up different: emptying the count
// row turns 500 into 1000 and sets it, while event kinds, the page-out file or the port alone
// leave it false.
TEST_F(OptionsDialog, EditsGiveTheSettingsAndTheClearFlag) {
  const TQXMoniEventKinds all = TQXMoniOptions::AllEventKinds();
  TQXMoniEventKinds fewer = all;
  fewer.Exclude(EK::ekError);
  fewer.Exclude(EK::ekCmdDataOut);
  // Stored prepares the settings before the dialog opens and Edits acts as the user; the fields
  // from Mode on are what the store must hold after OK, and Clear is the flag Execute must give.
  struct TCase {
    const char* Name;
    std::function<void(TQXMoniOptions&)> Stored;
    std::function<void(QXVerticalGrid&)> Edits;
    M Mode;
    int Capacity;
    String PageFile;
    int Port;
    TQXMoniEventKinds Kinds;
    bool Clear;
  } const cases[] = {
      {"nothing edited in a memory mode", [](TQXMoniOptions&) {}, [](QXVerticalGrid&) {}, M::tmLimitMemory, 262144,
       u"Trace_260304_0506.log", 8050, all, false},
      {"an emptied count row", [](TQXMoniOptions& O) { O.BufferMode = M::tmLimitItems, O.BufferCapacity = 500; },
       [](QXVerticalGrid& G) { Type(G, u"edtCount", QString()); }, M::tmLimitItems, 1000, u"Trace_260304_0506.log",
       8050, all, true},
      {"an emptied memory row",
       [](TQXMoniOptions& O) { O.BufferMode = M::tmLimitMemoryAndPage, O.BufferCapacity = 4096, O.BufferPageFile = u"p.log"; },
       [](QXVerticalGrid& G) { Type(G, u"edtMemory", QString()); }, M::tmLimitMemoryAndPage, 262144, u"p.log", 8050,
       all, true},
      {"memory in units of 1024", [](TQXMoniOptions&) {}, [](QXVerticalGrid& G) { Type(G, u"edtMemory", "2"); },
       M::tmLimitMemory, 2048, u"Trace_260304_0506.log", 8050, all, true},
      {"a switch to an overwrite mode proposes a fresh name",
       [](TQXMoniOptions& O) {
         // 4096 is a multiple of 1024, so moving from the count row to the memory row keeps the
         // capacity: 4096 / 1024 shows 4, and 4 * 1024 gives 4096 again.
         O.BufferMode = M::tmLimitItemsAndPage, O.BufferCapacity = 4096, O.BufferPageFile = u"keep.log";
       },
       [](QXVerticalGrid& G) { ChooseMode(G, 2); }, M::tmLimitMemory, 4096, u"Trace_260304_0506.log", 8050, all,
       true},
      {"a switch to a count mode takes the count row",
       [](TQXMoniOptions& O) { O.BufferCapacity = 3000; },
       [](QXVerticalGrid& G) { ChooseMode(G, 1); Type(G, u"edtPageFile", "/var/tmp/\u00e9 \"x\".log"); },
       M::tmLimitItemsAndPage, 3000, u"/var/tmp/\u00e9 \"x\".log", 8050, all, true},
      {"only event kinds", [](TQXMoniOptions&) {},
       [](QXVerticalGrid& G) { Click(G, u"erMoniError"); Click(G, u"erMoniDataOut"); }, M::tmLimitMemory, 262144,
       u"Trace_260304_0506.log", 8050, fewer, false},
      {"only the page-out file",
       [](TQXMoniOptions& O) { O.BufferMode = M::tmLimitMemoryAndPage, O.BufferPageFile = u"a.log"; },
       [](QXVerticalGrid& G) { Type(G, u"edtPageFile", "b.log"); }, M::tmLimitMemoryAndPage, 262144, u"b.log", 8050,
       all, false},
      {"only the port", [](TQXMoniOptions&) {}, [](QXVerticalGrid& G) { Type(G, u"edtPort", "9000"); },
       M::tmLimitMemory, 262144, u"Trace_260304_0506.log", 9000, all, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXMoniOptions options;
    // The settings go through the store before the dialog sees them and again after it, so a value
    // lost in saving or loading fails the case as well.
    c.Stored(options);
    options.SaveToRegistry();
    TQXMoniOptions stored;
    stored.LoadFromRegistry();
    Answer([&](TfrmOptions&, QXVerticalGrid& AGrid) { c.Edits(AGrid); }, "btnOk");
    // Starts as the opposite of the expected flag, so an Execute that leaves it untouched fails.
    bool clear = !c.Clear;
    ASSERT_TRUE(TfrmOptions::Execute(stored, false, clear));
    EXPECT_EQ(clear, c.Clear);
    stored.SaveToRegistry();
    TQXMoniOptions back;
    back.LoadFromRegistry();
    EXPECT_EQ(back.BufferMode, c.Mode);
    EXPECT_EQ(back.BufferCapacity, c.Capacity);
    EXPECT_EQ(back.BufferPageFile, c.PageFile);
    EXPECT_EQ(back.ListeningPort, c.Port);
    EXPECT_EQ(back.EventKinds, c.Kinds);
  }
}

// One capacity fills both rows, the count as it is and the memory in units of 1024: 262144 / 1024
// = 256.
TEST_F(OptionsDialog, ShowsTheStoredValuesFocusesTheAskedRowAndCancelChangesNothing) {
  TQXMoniOptions options;
  options.EventKinds = TQXMoniEventKinds{EK::ekVendor};
  options.BufferPageFile = u"kept.log";
  Answer(
      [](TfrmOptions& AForm, QXVerticalGrid& AGrid) {
        EXPECT_EQ(Focused(AForm), u"edtPort");
        EXPECT_EQ(AForm.GetCaption(), u"Quonix Monitor");
        EXPECT_EQ(AGrid.GetText(u"edtCount"), u"262144");
        EXPECT_EQ(AGrid.GetText(u"edtMemory"), u"256");
        EXPECT_EQ(AGrid.GetText(u"edtPort"), u"8050");
        EXPECT_EQ(AGrid.GetItemIndex(u"cbxBufferMode"), 2);
        EXPECT_TRUE(AGrid.GetBoolean(u"erMoniVendor"));
        EXPECT_FALSE(AGrid.GetBoolean(u"erMoniLiveCycle"));
        QXScreenshot(&AForm, QStringLiteral("monitor_options"));
        // One edit of each sort, mode, port, count and event kind, so that the checks after Cancel
        // would notice any of them leaking into the options.
        ChooseMode(AGrid, 0);
        Type(AGrid, u"edtPort", "1");
        Type(AGrid, u"edtCount", "5");
        Click(AGrid, u"erMoniLiveCycle");
      },
      "btnCancel");
  // Starts true, so the false checked below must have been set by the cancelled run.
  bool clear = true;
  EXPECT_FALSE(TfrmOptions::Execute(options, true, clear));
  EXPECT_FALSE(clear);
  EXPECT_EQ(options.BufferMode, M::tmLimitMemory);
  EXPECT_EQ(options.ListeningPort, 8050);
  EXPECT_EQ(options.BufferCapacity, 262144);
  EXPECT_EQ(options.EventKinds, TQXMoniEventKinds{EK::ekVendor});
  EXPECT_EQ(options.BufferPageFile, u"kept.log");
  EXPECT_TRUE(TQXConfigFile(true).SectionExists(u"frmOptions")) << "the window's state kept by the base";

  // The same form again, without the port asked for: the first row, and the stored values again.
  TfrmOptions* first = &TfrmOptions::Form();
  Answer(
      [first](TfrmOptions& AForm, QXVerticalGrid& AGrid) {
        // The form object is reused, and its port row was left at "1" by the cancelled run; the
        // 8050 below shows that each run loads the rows afresh.
        EXPECT_EQ(&AForm, first);
        EXPECT_EQ(Focused(AForm), u"erMoniLiveCycle");
        EXPECT_EQ(AGrid.GetText(u"edtPort"), u"8050");
        EXPECT_EQ(AGrid.GetItemIndex(u"cbxBufferMode"), 2);
      },
      "btnCancel");
  EXPECT_FALSE(TfrmOptions::Execute(options, false, clear));
}

TEST_F(OptionsDialog, TheEllipsisFillsThePageOutFileFromTheSaveDialog) {
  TQXMoniOptions options;
  options.BufferMode = M::tmLimitItemsAndPage;
  options.BufferPageFile = u"old.log";
  TQXScriptedPrompts prompts;
  // Answers are used up in order: the first click on the ellipsis meets the cancelled save dialog,
  // the second the chosen path.
  prompts.AnswerSave(false).AnswerSave(true, u"/var/tmp/trace \u00e9/page.log");
  Answer(
      [](TfrmOptions&, QXVerticalGrid& AGrid) {
        QLineEdit* edit = AGrid.TextEditor(u"edtPageFile");
        auto* button = edit->findChild<QToolButton*>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(AGrid.GetText(u"edtPageFile"), u"old.log") << "a cancelled save dialog changes nothing";
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(AGrid.GetText(u"edtPageFile"), u"/var/tmp/trace \u00e9/page.log");
      },
      "btnOk");
  // Starts true again; a new page-out file alone must turn it to false.
  bool clear = true;
  ASSERT_TRUE(TfrmOptions::Execute(options, false, clear));
  EXPECT_FALSE(clear);
  EXPECT_EQ(options.BufferPageFile, u"/var/tmp/trace \u00e9/page.log");
}

TEST_F(OptionsDialog, RowsThatCannotWorkAreRefusedAndTheDialogStaysOpen) {
  TQXMoniOptions options;
  options.BufferCapacity = 500;  // "Memory" shows 0: no line would fit
  TQXScriptedPrompts prompts;
  // One answer for each refusal: memory 0, the emptied port, and port 65536.
  prompts.AnswerMessage(mrOk).AnswerMessage(mrOk).AnswerMessage(mrOk);
  Answer(
      [&](TfrmOptions& AForm, QXVerticalGrid& AGrid) {
        EXPECT_EQ(AGrid.GetText(u"edtMemory"), u"0");
        Press(AForm, "btnOk");
        EXPECT_TRUE(AForm.isVisible());
        EXPECT_EQ(Focused(AForm), u"edtMemory");
        // Mends the memory row, so that the next refusal can only come from the port.
        Type(AGrid, u"edtMemory", "1");
        Type(AGrid, u"edtPort", QString());
        QTest::keyClick(AGrid.TextEditor(u"edtPort"), Qt::Key_Return);  // the default button, by key
        EXPECT_TRUE(AForm.isVisible());
        EXPECT_EQ(Focused(AForm), u"edtPort");
        // One above 65535, the largest TCP port; the largest itself is typed last and accepted by
        // the closing press of btnOk.
        Type(AGrid, u"edtPort", "65536");
        Press(AForm, "btnOk");
        EXPECT_TRUE(AForm.isVisible());
        // Nothing was written back meanwhile.
        EXPECT_EQ(options.BufferCapacity, 500);
        EXPECT_EQ(options.ListeningPort, 8050);
        Type(AGrid, u"edtPort", "65535");
      },
      "btnOk");
  bool clear = false;
  ASSERT_TRUE(TfrmOptions::Execute(options, false, clear));
  // The accepted memory of 1 means 1 * 1024 = 1024 in place of 500, a changed capacity, hence the
  // flag.
  EXPECT_TRUE(clear);
  EXPECT_EQ(options.BufferCapacity, 1024);
  EXPECT_EQ(options.ListeningPort, 65535);
  // Exactly three messages, so the final OK raised none; the assertion also guards the indexing
  // below.
  ASSERT_EQ(prompts.GetAsked().size(), 3u);
  EXPECT_NE(prompts.GetAsked()[0].find(u"memory"), String::npos) << Utf8Encode(prompts.GetAsked()[0]);
  EXPECT_NE(prompts.GetAsked()[1].find(u"port"), String::npos) << Utf8Encode(prompts.GetAsked()[1]);
  EXPECT_NE(prompts.GetAsked()[2].find(u"port"), String::npos);
}

}  // namespace
