// The error dialog: its fields over the items of a database exception, the details part, the
// copied text, the keys, and its place in the application's exception handler chain.
#include "uQXGUIxFormsfError.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "uQXStanError.h"

#include "../uQXGUIxErrorTestCommand_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The dialog's singleton with a recording handler before it in the chain; it leaves the chain
// as it found it and the dialog disabled, so that no other test meets a modal dialog.
class FormsError : public testing::Test {
 protected:
  // The order matters: the dialog is disabled first, so that the recording handler goes in as the
  // plain current handler and FOriginal holds what was there without the dialog. Enabling the
  // dialog afterwards puts it in front of the recorder, which then gets what the dialog passes on.
  void SetUp() override {
    QXCreateInterface(FDialog);
    FDialog->SetEnabled(false);
    FOriginal = SetApplicationExceptionHandler([this](const Exception& E) { FPassedOn.push_back(E.GetMessage()); });
    FDialog->SetEnabled(true);
    FForm = TQXGUIxErrorDialogImpl::GetForm();
  }
  // Undoes SetUp backwards: the dialog leaves the chain first, then the original handler replaces
  // the recorder. The recorder captures this fixture, so it must be out of the chain before the
  // fixture is destroyed.
  void TearDown() override {
    FDialog->SetEnabled(false);
    SetApplicationExceptionHandler(FOriginal);
  }
  // The form filled with the exception, as it is when it shows.
  TfrmQXGUIxFormsError* Filled(EQXDBEngineException* AException) {
    FDialog->GetCaption();  // makes the form
    FForm = TQXGUIxErrorDialogImpl::GetForm();
    FForm->Fill(AException);
    return FForm;
  }
  // A wrong name is reported with the name itself and null is returned. The check is an EXPECT
  // because the ASSERT macros return without a value and cannot stand in a function that returns
  // one.
  template <class T>
  T* Find(const char* AName) {
    T* control = FForm->findChild<T*>(QLatin1String(AName));
    EXPECT_NE(control, nullptr) << AName;
    return control;
  }
  String Text(const char* AName) { return QXFromQString(Find<QLineEdit>(AName)->text()); }

  IPtr<IQXGUIxErrorDialog> FDialog;
  TApplicationExceptionHandler FOriginal;
  // Messages that got past the dialog to the handler before it, in the order they came.
  std::vector<String> FPassedOn;
  TfrmQXGUIxFormsError* FForm = nullptr;
};

// Walks three items forwards and back, then fills the same form with an exception that has none.
// The items are chosen for the rules of the fields: a code is padded to five digits (942 gives
// 00942), while 123456 and -3 stay as they are, and an offset of -1 shows as empty while 0 shows
// as 0.
TEST_F(FormsError, TheArrowsWalkTheItemsAndTheFieldsFollowTheirRules) {
  auto e = NewError();
  e->AppendError(1, 942, u"first\nline", u"EMP", TQXCommandExceptionKind::ekObjNotExists, 17, -1);
  e->AppendError(1, 123456, u"second", u"", TQXCommandExceptionKind::ekUKViolated, -1, -1);
  e->AppendError(1, -3, u"third", u"", TQXCommandExceptionKind::ekInvalidParams, 0, -1);
  Filled(e.get());
  auto* prior = Find<QPushButton>("btnPrior");
  auto* next = Find<QPushButton>("btnNext");
  FForm->show();
  FForm->DetailsBtnClick();
  struct TStep {
    const char16_t* FCode;
    const char16_t* FKind;
    const char16_t* FOffset;
    bool FPrior, FNext;
  };
  const TStep steps[] = {{u"00942", u"ObjNotExists", u"17", false, true},
                         {u"123456", u"UKViolated", u"", true, true},
                         {u"-3", u"InvalidParams", u"0", true, false}};
  // The first round checks what Fill itself has set, so the next button is clicked from the second
  // round on: two clicks for three items.
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(Text("edtErrorCode"), steps[i].FCode);
    EXPECT_EQ(Text("edtErrorKind"), steps[i].FKind);
    EXPECT_EQ(Text("edtCommandTextOffset"), steps[i].FOffset);
    EXPECT_EQ(prior->isEnabled(), steps[i].FPrior);
    EXPECT_EQ(next->isEnabled(), steps[i].FNext);
  }
  // Two clicks lead from the third item back to the first, whose object name and two-line message
  // are checked here.
  QTest::mouseClick(prior, Qt::LeftButton);
  QTest::mouseClick(prior, Qt::LeftButton);
  EXPECT_EQ(Text("edtServerObject"), u"EMP");
  // The expected text is the message with a bare line feed: the carriage return in the literal is
  // taken out again before the comparison.
  EXPECT_EQ(Find<QPlainTextEdit>("edtMessage")->toPlainText(), QStringLiteral("first\r\nline").replace(u'\r', ""));
  EXPECT_EQ(Text("edtQXCode"), u"1500");
  EXPECT_EQ(Text("edtClassName"), u"EQXDBEngineException");

  // No items: empty fields and no way to go.
  auto none = NewError();
  // Filling again must replace the earlier items on the same form; prior and next still point to
  // its buttons.
  Filled(none.get());
  EXPECT_EQ(Text("edtErrorCode"), u"");
  EXPECT_EQ(Text("edtErrorKind"), u"");
  EXPECT_FALSE(prior->isEnabled());
  EXPECT_FALSE(next->isEnabled());
  // The second call closes the details opened at the start. The form is shared by the tests, and
  // the test of the two heights expects to find it closed.
  FForm->DetailsBtnClick();
  FForm->hide();
}

// A command of blanks and line breaks counts as no command, and one parameter is enough to show
// the page without any command. The other two pages must stay visible in each case.
TEST_F(FormsError, TheQueryPageShowsOnlyWhenThereIsACommandOrAParameter) {
  struct TCase {
    const char16_t* FSQL;
    bool FParam;
    bool FVisible;
  };
  const TCase cases[] = {
      {u"", false, false}, {u"  \r\n ", false, false}, {u"select 1", false, true}, {u"", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FSQL));
    auto e = NewError(c.FSQL, c.FParam ? std::vector<std::pair<String, String>>{{u"ID", u"7"}}
                                       : std::vector<std::pair<String, String>>{});
    Filled(e.get());
    auto* pages = Find<QTabWidget>("pcAdvanced");
    EXPECT_EQ(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsQuery"))), c.FVisible);
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsOther"))));
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsError"))));
    // QTabBar gives an empty rectangle for a hidden tab, so a positive width shows that the tab at
    // index 2 is laid out even while the query page is hidden.
    EXPECT_GT(pages->tabBar()->tabRect(2).width(), 0);
  }
}

// Opens and closes the details three times, because a height worked out from the current one could
// drift a little with each round.
TEST_F(FormsError, TheDetailsKeepTheirTwoHeightsAndCaptions) {
  auto e = NewError();
  Filled(e.get());
  FForm->show();
  auto* details = Find<QPushButton>("btnCancel");
  auto* panel = Find<QWidget>("pnlAdvanced");
  const int closed = FForm->height();
  EXPECT_EQ(details->text(), QStringLiteral("Details >>"));
  EXPECT_FALSE(panel->isVisible());
  int open = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("<< Details"));
    // The first opening sets the height that the later rounds have to meet again.
    if (round == 0) open = FForm->height();
    EXPECT_EQ(FForm->height(), open);
    // The form grows by exactly the height of the panel, so the controls above it keep their room.
    EXPECT_EQ(open - closed, panel->height());
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("Details >>"));
    EXPECT_EQ(FForm->height(), closed);
  }
  // The details button is no cancel: the form stays.
  EXPECT_TRUE(FForm->isVisible());
  FForm->hide();
}

// Compares the whole copied text, so a change of any label, separator or line end shows up here.
// The secret is told by the parameter's name: A and B keep their values, Password does not.
TEST_F(FormsError, TheCopiedTextListsEverythingAndHidesSecretValues) {
  auto e = NewError(u"select * from emp where id = :A and name = :B",
                    {{u"A", u"1"}, {u"B", u"x"}, {u"Password", u"s3cret"}});
  e->AppendError(1, 942, u"table or view does not exist", u"EMP", TQXCommandExceptionKind::ekObjNotExists, 14, -1);
  Filled(e.get());
  FForm->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
  // Lines end in CR LF, and the empty object name still leaves its label with a trailing blank.
  // The six characters of the password become five asterisks, so the mask does not give away the
  // length.
  const String golden =
      u"Quonix Error\r\n"
      u"The application performed an incorrect operation with the database.\r\n"
      u"-------------------------------------------\r\n"
      u"Mesage text: table or view does not exist\r\n"
      u"Error code: 00942\r\n"
      u"Error kind: ObjNotExists\r\n"
      u"Server object: EMP\r\n"
      u"Command text offset: 14\r\n"
      u"-------------------------------------------\r\n"
      u"Command text: select * from emp where id = :A and name = :B\r\n"
      u"Command parameters:\r\n"
      u"  A=1\r\n"
      u"  B=x\r\n"
      u"  Password=*****\r\n"
      u"-------------------------------------------\r\n"
      u"Exception class name: EQXDBEngineException\r\n"
      u"Quonix error code: 1500\r\n"
      u"Quonix object name: \r\n";
  EXPECT_EQ(FForm->CopyText(), golden);
  auto* params = Find<QTreeWidget>("lvCommandParams");
  ASSERT_EQ(params->topLevelItemCount(), 3);
  // Column 1 holds the value; the list on the form has to mask it just as the copied text does.
  EXPECT_EQ(params->topLevelItem(2)->text(1), QStringLiteral("*****"));
  // Both keys copy, whichever control has the focus.
  for (Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
    SCOPED_TRACE(key);
    // Emptied before each key, or the text copied by the first key would let the second one pass
    // without copying anything.
    QGuiApplication::clipboard()->clear();
    // The keys go to a text edit, which has a copy of its own for both of them that takes just the
    // selection. The form's copy has to win over it.
    QTest::keyClick(Find<QPlainTextEdit>("memMsg"), key, Qt::ControlModifier);
    EXPECT_EQ(QXFromQString(QGuiApplication::clipboard()->text()), golden);
  }
  EXPECT_EQ(QXFromQString(QGuiApplication::clipboard()->text()).find(u"s3cret"), String::npos);
  FForm->hide();
}

// The whole way through Execute: the show event, the modal form, the details opened and closed,
// Escape, the hide event.
TEST_F(FormsError, ExecuteShowsTheErrorModallyUntilEscape) {
  auto e = NewError(u"select 1");
  e->AppendError(1, 1, u"boom", u"", TQXCommandExceptionKind::ekOther, -1, -1);
  std::vector<std::string> events;
  // Both handlers capture locals of this test, while the dialog is a singleton that lives on; they
  // are therefore set back to null at the end.
  FDialog->SetOnShow([&](TObject*, EQXDBEngineException* AE) { events.push_back("show " + Utf8Encode(AE->GetMessage())); });
  FDialog->SetOnHide([&](TObject*, EQXDBEngineException*) { events.push_back("hide"); });
  bool shown = false;
  // Has to be arranged before Execute, which does not return until the form is closed.
  QXAnswerNextModal([&](QWidget* AModal) {
    shown = AModal == TQXGUIxErrorDialogImpl::GetForm();
    EXPECT_EQ(QXFromQString(AModal->findChild<QPlainTextEdit*>(QStringLiteral("memMsg"))->toPlainText()),
              u"[Quonix][Phys]-1500. Table is missing\nline two");
    QXScreenshot(AModal, QStringLiteral("forms_error_closed"));
    QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    auto* pages = AModal->findChild<QTabWidget*>(QStringLiteral("pcAdvanced"));
    pages->setCurrentIndex(pages->indexOf(AModal->findChild<QWidget*>(QStringLiteral("tsQuery"))));
    QTest::qWait(50);  // as the user sees it, once the window has been painted
    QXScreenshot(AModal, QStringLiteral("forms_error_query"));
    // Closes the details again before Escape, so that the shared form is left as the other tests
    // expect it.
    QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    QTest::keyClick(AModal, Qt::Key_Escape);
  });
  FDialog->Execute(e.get());
  EXPECT_TRUE(shown);
  // Execute hides the form and does not destroy it, so its modal result can still be read.
  EXPECT_FALSE(TQXGUIxErrorDialogImpl::GetForm()->isVisible());
  EXPECT_EQ(TQXGUIxErrorDialogImpl::GetForm()->GetModalResult(), mrCancel);
  EXPECT_EQ(events, (std::vector<std::string>{"show " + Utf8Encode(e->GetMessage()), "hide"}));
  FDialog->SetOnShow(nullptr);
  FDialog->SetOnHide(nullptr);
}

// Follows the chain through three situations: an exception of another class, a database error
// during a shown one, and a handler set over the dialog's.
TEST_F(FormsError, TheChainPassesOnWhatTheDialogDoesNotShow) {
  // Not a database error: the handler before the dialog gets it.
  HandleApplicationException(EConvertError(u"bad number"));
  EXPECT_EQ(FPassedOn, std::vector<String>{u"bad number"});

  // A database error while the dialog shows one goes on too.
  auto first = NewError();
  auto second = std::make_unique<EQXDBEngineException>(1501, u"second failure");
  // The second error is raised from inside the modal form of the first. It must reach the recorder
  // and open no second form, as one answer is all that is arranged here.
  QXAnswerNextModal([&](QWidget* AModal) {
    HandleApplicationException(*second);
    QTest::keyClick(AModal, Qt::Key_Escape);
  });
  HandleApplicationException(*first);
  EXPECT_EQ(FPassedOn, (std::vector<String>{u"bad number", u"second failure"}));

  // Another handler takes the place: the dialog is no longer enabled, and disabling it leaves
  // the newcomer in place.
  std::vector<String> newcomer;
  // The call returns the handler it replaces, here the dialog's own, which is kept to be put back
  // below.
  TApplicationExceptionHandler replaced =
      SetApplicationExceptionHandler([&](const Exception& E) { newcomer.push_back(E.GetMessage()); });
  EXPECT_FALSE(FDialog->GetEnabled());
  // Disabling must not restore the recorder over the newcomer: the next exception has to reach the
  // newcomer.
  FDialog->SetEnabled(false);
  HandleApplicationException(EConvertError(u"after"));
  EXPECT_EQ(newcomer, std::vector<String>{u"after"});
  // Put back as a plain handler, the dialog's handler is still known as its own.
  SetApplicationExceptionHandler(replaced);
  EXPECT_TRUE(FDialog->GetEnabled());
}

// An exception must not travel through Qt's signal delivery, so the slot is wrapped by QXGuarded,
// and the error has to end in the application's exception handler and thus in the dialog.
TEST_F(FormsError, ADatabaseErrorInAButtonsSlotOpensTheDialog) {
  QPushButton button(QStringLiteral("Run"));
  QObject::connect(&button, &QPushButton::clicked, QXGuarded([] {
                     EQXDBEngineException e(1500, u"from the slot");
                     e.AppendError(1, 7, u"item", u"", TQXCommandExceptionKind::ekOther, -1, -1);
                     throw e;
                   }));
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  String shown;
  QXAnswerNextModal([&](QWidget* AModal) {
    shown = QXFromQString(AModal->findChild<QPlainTextEdit*>(QStringLiteral("memMsg"))->toPlainText());
    QTest::keyClick(AModal, Qt::Key_Escape);
  });
  // The slot runs inside the click, so the dialog has come and gone when this returns and the
  // captured text can be checked at once.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(shown, u"from the slot");
  EXPECT_TRUE(FPassedOn.empty());
}

}  // namespace
