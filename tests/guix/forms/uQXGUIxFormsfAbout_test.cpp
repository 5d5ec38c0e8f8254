// The About box: its caption and texts for one of the library's modules and for any other file,
// which texts its link label hands to the desktop, and the clicks and the key that close it.
#include "uQXGUIxFormsfAbout.h"

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QLabel>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "RtlFiles.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "RtlVersion.h"
#include "uQXGUIxQtHook.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The forms family's hook, except that documents are only noted.
class TRecordingHook : public TQXGUIxQtHook {
 public:
  // Constructing the object installs it as the current hook, and FPrevious keeps the one it
  // replaced for the destructor to put back. Nested instances must therefore end in reverse order
  // of creation.
  TRecordingHook() : FPrevious(QXSetGUIHook(this)) {}
  ~TRecordingHook() override { QXSetGUIHook(FPrevious); }
  void OpenDocument(const String& ATarget) override { FOpened.push_back(ATarget); }
  std::vector<String> FOpened;

 private:
  TQXGUIHook* FPrevious;
};

// AName must be the object name of an existing QLabel, because the result of findChild is used
// without a null check.
QString Label(QWidget* AForm, const char* AName) { return AForm->findChild<QLabel*>(QLatin1String(AName))->text(); }

TEST(FormsAbout, TheCaptionAndTextsComeFromTheModuleOrTheLibrary) {
  // The caption for a foreign module is expected to carry the running program's name, not that of
  // the loaded SQLite library.
  const String program = ExtractFileName(ParamStr(0));
  // A null handle stands for the library's own case in the table below, so a failed load has to
  // end the test instead of running that case twice.
  void* foreign = dlopen("libsqlite3.so.0", RTLD_NOW);
  ASSERT_NE(foreign, nullptr);
  struct TCase {
    HMODULE FModule;
    const char16_t* FCaption;
    String FExpected;
    bool FOwn;
  };
  const TCase cases[] = {
      {nullptr, u"", u"Quonix universal data-access library About", true},
      {nullptr, u"About the dialogs", u"About the dialogs", true},
      {static_cast<HMODULE>(foreign), u"", u"Quonix " + program + u" About", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FExpected));
    // A new form for each case keeps texts set by an earlier Setup from satisfying a later check.
    TfrmQXGUIxFormsAbout form;
    form.Setup(c.FModule, c.FCaption);
    EXPECT_EQ(form.GetCaption(), c.FExpected);
    EXPECT_TRUE(Label(&form, "lblVersion").startsWith(QString::number(QX_VERSION_MAJOR) + QLatin1Char('.')));
    EXPECT_EQ(QXFromQString(Label(&form, "lblCopyright")), String(QX_VERSION_COPYRIGHT));
    EXPECT_EQ(QXFromQString(Label(&form, "lblInternetLink")),
              c.FOwn ? String(QX_VERSION_COMMENTS) : String(QX_VERSION_HOMEPAGE));
  }
  // The handle is still used by the last case, so it is released only after the loop.
  dlclose(foreign);
}

TEST(FormsAbout, OnlyAWebAddressIsHandedToTheDesktop) {
  TRecordingHook hook;
  TfrmQXGUIxFormsAbout form;
  form.SetupFile(u"/no/such/module", String());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QXScreenshot(&form, QStringLiteral("forms_about"));
  auto* link = form.findChild<QLabel*>(QStringLiteral("lblInternetLink"));
  struct TCase {
    const char16_t* FText;
    bool FOpened;
  };
  // The scheme may be in capitals and a query may follow, but a web scheme alone is not enough: a
  // blank after the address or an empty host, as in the last case, is refused too.
  const TCase cases[] = {
      {u"https://www.velmor.example/quonix", true}, {u"HTTP://downloads.velmor.example/a?b=1", true},
      {u"", false},                                 {u"file:///etc/passwd", false},
      {u"xterm -e rm -rf ~", false},                {u"javascript:alert(1)", false},
      {u"https://a.example/ --new-window", false},  {u"mailto:team@velmor.example", false},
      {u"https:///no-host", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FText));
    hook.FOpened.clear();
    link->setText(QXToQString(c.FText));
    QTest::mouseClick(link, Qt::LeftButton);
    // Comparing the whole list checks both that a good address is handed over once and that its
    // text is unchanged.
    EXPECT_EQ(hook.FOpened, c.FOpened ? std::vector<String>{c.FText} : std::vector<String>{});
    EXPECT_TRUE(form.isVisible()) << "the link label does not close the box";
  }
}

TEST(FormsAbout, AClickOnThePictureOrAPlainLabelAndEscapeClose) {
  for (const char* target : {"Image1", "lblVersion", "lblCopyright", "Escape"}) {
    SCOPED_TRACE(target);
    bool closed = false;
    // The answer has to be registered before Execute, which runs the box modally and returns only
    // once it is closed.
    QXAnswerNextModal([&](QWidget* AModal) {
      if (std::string(target) == "Escape")
        QTest::keyClick(AModal, Qt::Key_Escape);
      else
        QTest::mouseClick(AModal->findChild<QLabel*>(QLatin1String(target)), Qt::LeftButton, {}, QPoint(3, 3));
      // Visibility is read straight after the input, so closed stays false if the box ignored it
      // or no modal window came up.
      closed = !AModal->isVisible();
    });
    TfrmQXGUIxFormsAbout::Execute(nullptr, String());
    EXPECT_TRUE(closed);
  }
}

}  // namespace
