/*
 * Checks the base options dialog: its caption, buttons and named parts, and how its position, size
 * and window state travel through the settings store. The fixture points XDG_CONFIG_HOME at a
 * fresh temporary folder and registers a shown main form, so SaveState and LoadState work away
 * from the user's settings and centring has a target. Tests either save from one form and load
 * into another, or plant values with Store under the section frmTestOpts, the name TTestOptsForm
 * hands to its base. They call LoadState before show, since loading settles the position mode.
 */
#include "uQXGUIxFormsfOptsBase.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "QXGuiTest_fixture.h"
#include "RtlFiles.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The settings store in a folder of the test's own, and a shown main form to centre on.
class FormsOptsBase : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    if (old) FOld = old;
    // mkdtemp writes the generated name over the X's, so dir has to be a writable array.
    char dir[] = "/tmp/qxoptsbaseXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    FMain.setGeometry(40, 60, 500, 400);
    FMain.show();
    QXApplication::Instance()->SetMainForm(&FMain);
  }
  void TearDown() override {
    // FMain is a member and dies with the fixture, so the application must let go of it here.
    QXApplication::Instance()->SetMainForm(nullptr);
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  static void Store(const String& ASection, const std::vector<std::pair<const char16_t*, int>>& AValues) {
    TQXConfigFile ini(false);
    // Erasing first drops keys left by an earlier case, and with an empty AValues leaves no
    // section at all.
    ini.EraseSection(ASection);
    for (const auto& [name, value] : AValues) ini.WriteInteger(ASection, name, value);
  }
  static bool CentredOn(const QWidget& AForm, const QWidget& AOn) {
    // QRect::center works in whole pixels: a frame from x 40 to 539 has its centre at 289, not
    // 289.5. A pixel of difference therefore still counts as centred.
    const QPoint delta = AForm.frameGeometry().center() - AOn.frameGeometry().center();
    return std::abs(delta.x()) <= 1 && std::abs(delta.y()) <= 1;
  }
  std::string FDir, FOld;
  bool FHadOld = false;
  QWidget FMain;
};

// A dialog of its own, with a control that sets the least size it can show.
class TTestOptsForm : public TfrmQXGUIxFormsOptsBase {
 public:
  TTestOptsForm() : TfrmQXGUIxFormsOptsBase(u"frmTestOpts") {
    auto* layout = new QVBoxLayout(GetClientArea());
    auto* label = new QLabel(QStringLiteral("Some options"), GetClientArea());
    label->setMinimumSize(200, 120);
    layout->addWidget(label);
    GetCancelButton()->setText(QStringLiteral("&Close"));
  }
};

}  // namespace

TEST_F(FormsOptsBase, CaptionsAndStrips) {
  TfrmQXGUIxFormsOptsBase base;
  TTestOptsForm derived;
  EXPECT_EQ(base.GetCaption(), u"Options");
  EXPECT_EQ(base.GetOkButton()->text(), QStringLiteral("&OK"));
  EXPECT_EQ(base.GetCancelButton()->text(), QStringLiteral("&Cancel"));
  EXPECT_EQ(derived.GetCancelButton()->text(), QStringLiteral("&Close"));
  for (const char* name : {"pnlTop", "lblPrompt", "Image2", "pnlButtons", "btnOk", "btnCancel"})
    EXPECT_NE(derived.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
  derived.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&derived));
  QXScreenshot(&derived, QStringLiteral("forms_optsbase"));
  QTest::mouseClick(derived.GetCancelButton(), Qt::LeftButton);
  EXPECT_EQ(derived.GetModalResult(), mrCancel);
}

TEST_F(FormsOptsBase, StateRoundTripsAndMaximisedKeepsNoSize) {
  {
    // This form is gone before the next one loads, so the geometry can reach it only through the
    // store.
    TTestOptsForm form;
    form.show();
    form.setGeometry(70, 90, 420, 330);
    form.SaveState();
  }
  {
    TTestOptsForm form;
    form.LoadState();
    EXPECT_EQ(form.GetPosition(), TQXFormPosition::poDesigned);
    form.show();
    EXPECT_EQ(form.geometry(), QRect(70, 90, 420, 330));
    form.SetWindowState(2);
    form.SaveState();
  }
  TQXConfigFile ini(true);
  EXPECT_EQ(ini.ReadInteger(u"frmTestOpts", u"State", -1), 2);
  EXPECT_EQ(ini.ReadInteger(u"frmTestOpts", u"Width", -1), 420) << "a maximised form writes no size";
  Store(u"frmTestOpts", {{u"State", 2}, {u"Width", 250}, {u"Height", 250}, {u"Left", 5}, {u"Top", 5}});
  TTestOptsForm form;
  form.LoadState();
  form.show();
  EXPECT_EQ(form.GetWindowState(), 2);
  EXPECT_NE(form.GetWidth(), 250);
}

TEST_F(FormsOptsBase, NoSectionAPlaceOnNoScreenOrATooSmallSizeOpenCentredOnTheMainForm) {
  struct Case {
    const char* FName;
    std::vector<std::pair<const char16_t*, int>> FValues;  // empty: no section
  };
  // With Top -200 and Height 300 the form ends at 100, so its lower part is on a screen while the
  // title strip is out of reach. The 30 by 20 size is below the label's minimum of 200 by 120.
  const Case cases[] = {
      {"no section", {}},
      {"a detached monitor", {{u"State", 0}, {u"Left", -3000}, {u"Top", 200}, {u"Width", 400}, {u"Height", 300}}},
      {"below every screen", {{u"State", 0}, {u"Left", 100}, {u"Top", 9000}, {u"Width", 400}, {u"Height", 300}}},
      {"title strip off the top", {{u"State", 0}, {u"Left", 100}, {u"Top", -200}, {u"Width", 400}, {u"Height", 300}}},
      {"too small", {{u"State", 0}, {u"Left", 100}, {u"Top", 100}, {u"Width", 30}, {u"Height", 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FName);
    Store(u"frmTestOpts", c.FValues);
    TTestOptsForm form;
    form.LoadState();
    EXPECT_EQ(form.GetPosition(), TQXFormPosition::poMainFormCenter);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(CentredOn(form, FMain)) << form.frameGeometry().x() << "," << form.frameGeometry().y();
    EXPECT_GE(form.GetWidth(), 200);
  }
}

TEST_F(FormsOptsBase, AStoreThatCannotBeWrittenOrReadIsPassedOver) {
  // The settings folder is a file: nothing can be created below it.
  const std::string blocked = FDir + "/blocked";
  { std::ofstream(blocked) << "x"; }
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  TTestOptsForm form;
  // 300 by 250 exceeds the label's minimum, so a width still 300 at the end shows that the failed
  // load left the size alone.
  form.SetBounds(10, 10, 300, 250);
  EXPECT_NO_THROW(form.SaveState());
  EXPECT_NO_THROW(form.LoadState());
  EXPECT_EQ(form.GetPosition(), TQXFormPosition::poMainFormCenter);
  EXPECT_EQ(form.GetWidth(), 300);
}
