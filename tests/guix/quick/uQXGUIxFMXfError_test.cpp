// The error dialog of the Quick family: filled anew on every activation, the details part, the
// copied text through the platform's clipboard service (nothing without one), and its place in
// the application's exception handler chain, which both families share.
#include "uQXGUIxFMXfError.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "../uQXGUIxErrorTestCommand_fixture.h"
#include "QXPlatformServices.h"
#include "QXQuickTest_fixture.h"
#include "uQXStanFactory.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

class TClipboardServices : public TQXPlatformServices, public IQXClipboardService {
 public:
  IQXClipboardService* Clipboard() override { return FWithClipboard ? this : nullptr; }
  void SetClipboard(const String& AText) override { FText = AText; }
  String GetClipboard() override { return FText; }
  bool FWithClipboard = true;
  String FText;
};

QQuickItem* Item(QQuickWindow* AForm, const char* AName) {
  auto* item = qobject_cast<QQuickItem*>(QXQuickFind(AForm->contentItem(), QLatin1String(AName)));
  EXPECT_NE(item, nullptr) << AName;
  return item;
}

QString Text(QQuickWindow* AForm, const char* AName) { return Item(AForm, AName)->property("text").toString(); }

std::unique_ptr<EQXDBEngineException> ThreeItems() {
  auto e = NewError(u"select * from missing where a = :A", {{u"A", u"1"}, {u"B", u"x"}, {u"Password", u"s3cret"}});
  e->AppendError(1, 942, u"table is missing", u"MISSING", TQXCommandExceptionKind::ekObjNotExists, 14, -1);
  e->AppendError(2, 123456, u"second", String(), TQXCommandExceptionKind::ekOther, -1, -1);
  e->AppendError(3, 0, u"third", String(), TQXCommandExceptionKind::ekServerGone, -1, -1);
  return e;
}

// The dialog's singleton with a recording handler before it in the chain, the clipboard service
// of the test's own; it leaves the chain as it found it and the dialog disabled.
class FMXError : public testing::Test {
 protected:
  void SetUp() override {
    FPreviousServices = QXSetPlatformServices(&FServices);
    QXCreateInterface(FDialog, true, u"FMX");
    FDialog->SetEnabled(false);
    FOriginal = SetApplicationExceptionHandler([this](const Exception& E) { FPassedOn.push_back(E.GetMessage()); });
    FDialog->SetEnabled(true);
  }
  void TearDown() override {
    FDialog->SetEnabled(false);
    SetApplicationExceptionHandler(FOriginal);
    QXSetPlatformServices(FPreviousServices);
  }
  TClipboardServices FServices;
  TQXPlatformServices* FPreviousServices = nullptr;
  IPtr<IQXGUIxErrorDialog> FDialog;
  TApplicationExceptionHandler FOriginal;
  std::vector<String> FPassedOn;
};

TEST_F(FMXError, TheFormIsFilledOnEveryActivationAndCopiesThroughTheClipboardService) {
  auto e = ThreeItems();
  QQuickWindow other;
  other.resize(100, 100);
  bool answered = false;
  QXAnswerNextQuickModal([&](QQuickWindow* AForm) {
    answered = true;
    EXPECT_TRUE(AForm->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(Text(AForm, "memMsg"), QStringLiteral("[Quonix][Phys]-1500. Table is missing\nline two"));
    EXPECT_EQ(Text(AForm, "edtErrorCode"), QStringLiteral("00942"));
    EXPECT_EQ(Text(AForm, "edtErrorKind"), QStringLiteral("ObjNotExists"));
    EXPECT_FALSE(Item(AForm, "btnPrior")->isEnabled());
    // The details part opens and closes to the same two heights (the form is reused and keeps
    // the state the user left it in: it starts here closed).
    if (Item(AForm, "pnlAdvanced")->isVisible()) QXClickItem(Item(AForm, "btnCancel"));
    const int closed = AForm->height();
    QXClickItem(Item(AForm, "btnCancel"));
    const int open = AForm->height();
    EXPECT_GT(open, closed);
    EXPECT_EQ(Text(AForm, "btnCancel"), QStringLiteral("<< Details"));
    QXClickItem(Item(AForm, "btnCancel"));
    EXPECT_EQ(AForm->height(), closed);
    EXPECT_EQ(Text(AForm, "btnCancel"), QStringLiteral("Details >>"));
    QXClickItem(Item(AForm, "btnCancel"));
    EXPECT_EQ(AForm->height(), open);
    QXClickItem(Item(AForm, "btnNext"));
    QXClickItem(Item(AForm, "btnNext"));
    EXPECT_EQ(Text(AForm, "edtErrorCode"), QStringLiteral("0"));
    EXPECT_FALSE(Item(AForm, "btnNext")->isEnabled());
    QXScreenshot(AForm, QStringLiteral("fmx_error_details"));
    // Activated again, the form shows the first item again.
    other.show();
    other.requestActivate();
    EXPECT_TRUE(QXWaitFor([&] { return other.isActive(); }));
    AForm->requestActivate();
    EXPECT_TRUE(QXWaitFor([&] { return AForm->isActive(); }));
    EXPECT_EQ(Text(AForm, "edtErrorCode"), QStringLiteral("00942"));
    other.hide();
    // Copy: the item on display, every parameter (the secret hidden), one line each.
    QXClickItem(Item(AForm, "btnCopy"));
    const String& copied = FServices.FText;
    EXPECT_NE(copied.find(u"Error code: 00942\r\n"), String::npos);
    EXPECT_NE(copied.find(u"Command parameters:\r\n  A=1\r\n  B=x\r\n  Password=*****\r\n"), String::npos);
    EXPECT_EQ(copied.find(u"s3cret"), String::npos);
    EXPECT_TRUE(copied.starts_with(u"Quonix Error\r\n"));
    // Without the service nothing is copied.
    FServices.FText.clear();
    FServices.FWithClipboard = false;
    QTest::keyClick(AForm, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(FServices.FText.empty());
    FServices.FWithClipboard = true;
    QTest::keyClick(AForm, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(FServices.FText.empty()) << "Ctrl+C copies";
    QTest::keyClick(AForm, Qt::Key_Escape);
  });
  int shows = 0, hides = 0;
  FDialog->SetOnShow([&](TObject*, EQXDBEngineException*) { ++shows; });
  FDialog->SetOnHide([&](TObject*, EQXDBEngineException*) { ++hides; });
  FDialog->Execute(e.get());
  EXPECT_TRUE(answered);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(hides, 1);
  FDialog->SetOnShow(nullptr);
  FDialog->SetOnHide(nullptr);
}

TEST_F(FMXError, DatabaseExceptionsOpenTheDialogAndOthersGoToTheHandlerBefore) {
  auto e = NewError();
  bool shown = false;
  QXAnswerNextQuickModal([&](QQuickWindow* AForm) {
    shown = true;
    // Without SQL and parameters the "Query" page is hidden; without items the fields are empty.
    EXPECT_FALSE(Item(AForm, "tsQuery")->isVisible());
    EXPECT_TRUE(Text(AForm, "edtErrorCode").isEmpty());
    EXPECT_FALSE(Item(AForm, "btnNext")->isEnabled());
    QXClickItem(Item(AForm, "btnOk"));
  });
  HandleApplicationException(*e);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(FPassedOn.empty());
  HandleApplicationException(Exception(u"not a database failure"));
  EXPECT_EQ(FPassedOn, (std::vector<String>{u"not a database failure"}));
}

}  // namespace
