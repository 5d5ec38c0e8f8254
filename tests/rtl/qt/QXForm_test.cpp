/*
 * Drives a small rename dialog to check when a form takes over its values, which modal result it
 * answers, and how its window state and position behave. Prepare() copies the caller's text into
 * the edit and WriteBack() copies it back, which is expected only after OK. The first test goes
 * through the steps by hand and then lets ShowModal() run them, with the answer arranged
 * beforehand. The second test needs no modal run.
 */
#include "QXForm.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A small dialog over one text: what it edits is taken only when it closes with OK.
class TNameForm : public QXForm {
 public:
  // The form keeps a reference to AName, so the caller's string must outlive it; the tests declare
  // the string before the form for this reason.
  explicit TNameForm(String& AName) : FName(AName) {
    SetCaption(u"Rename");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("New &name:"), this);
    layout->addWidget(label);
    FEdit = new QLineEdit(this);
    label->setBuddy(FEdit);
    FEdit->setObjectName(QStringLiteral("edtName"));
    layout->addWidget(FEdit);
    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    SetButtonModalResult(ok, mrOk);
    SetButtonModalResult(cancel, mrCancel);
    SetClientSize(320, 120);
  }
  void Prepare() override { FEdit->setText(QXToQString(FName)); }
  void WriteBack() override { FName = QXFromQString(FEdit->text()); }
  QLineEdit* FEdit;

 private:
  String& FName;
};

}  // namespace

TEST(QXForm, ADialogIsAParentlessTopLevelWhoseValuesAreTakenOnlyOnOK) {
  String name = u"orders";
  TNameForm form(name);
  EXPECT_EQ(form.parentWidget(), nullptr);
  EXPECT_TRUE(form.isWindow());
  // The three steps by hand, as a test drives a form without its event loop.
  form.Prepare();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.GetModalResult(), mrNone);
  form.FEdit->selectAll();
  QTest::keyClicks(form.FEdit, QStringLiteral("customers"));
  QXScreenshot(&form, QStringLiteral("form_rename"));
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_EQ(form.GetModalResult(), mrCancel);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(name, u"orders");

  // Modally: Esc cancels, OK takes the text.
  struct Case {
    std::function<void(TNameForm*)> FAnswer;
    int FResult;
    const char16_t* FName;
  };
  // The order matters: both runs expect to start from "orders", so the cancelled case has to come
  // before the one that changes name to "items".
  const Case cases[] = {
      {[](TNameForm* AForm) { QTest::keyClick(AForm, Qt::Key_Escape); }, mrCancel, u"orders"},
      {[](TNameForm* AForm) {
         AForm->FEdit->selectAll();
         QTest::keyClicks(AForm->FEdit, QStringLiteral("items"));
         QTest::mouseClick(AForm->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
       },
       mrOk, u"items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FResult);
    // Arranged before ShowModal(), which returns only once the form is closed. The lambda may hold
    // c and form by reference because it runs inside that call.
    QXAnswerNextModal([&](QWidget* AModal) {
      ASSERT_EQ(AModal, &form);
      EXPECT_EQ(form.FEdit->text().toStdString(), "orders");  // prepared before it showed
      c.FAnswer(&form);
    });
    EXPECT_EQ(form.ShowModal(), c.FResult);
    EXPECT_EQ(name, c.FName);
  }
}

TEST(QXForm, WindowStateStayOnTopAndScreenCentredPosition) {
  String name;
  TNameForm form(name);
  // Ends with 0, so the later show() calls start from that state.
  for (int state : {2, 1, 0}) {
    form.SetWindowState(state);
    EXPECT_EQ(form.GetWindowState(), state);
  }
  form.SetStayOnTop(true);
  form.show();
  EXPECT_TRUE(form.GetStayOnTop());
  form.SetStayOnTop(false);  // shown again without the flag
  EXPECT_FALSE(form.GetStayOnTop());
  EXPECT_TRUE(form.isVisible());
  form.hide();

  // At (0, 0) with 300 x 100 the centre is about (149, 49), so on a screen of usual size the
  // checks below hold only if the form is really moved.
  form.SetBounds(0, 0, 300, 100);
  form.SetPosition(TQXFormPosition::poScreenCenter);
  form.show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::center() rounds to whole pixels, so an even and an odd size can differ by one although
  // the form is centred.
  EXPECT_LE(std::abs(form.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form.frameGeometry().center().y() - screen.center().y()), 1);
  form.hide();
}
