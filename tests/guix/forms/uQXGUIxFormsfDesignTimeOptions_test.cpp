// The design-time options: the values read from the settings store (a fresh profile, a section
// without the two sets, high bits of a stored set), the dialog writing all of them on OK and
// nothing on Cancel, and the refresh of the metadata cache, in a settings folder of the test's own.
#include "uQXGUIxFormsfDesignTimeOptions.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "QXGuiTest_fixture.h"
#include "uQXCompClient.h"
#include "uQXPhysManager_Connection.h"
#include "uQXStanUtil.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using OS = TQXPhysObjectScope;
using TK = TQXPhysTableKind;

class FormsDesignTimeOptions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FDir.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    QXGUIxDesignTimeOptionsLoad();
  }
  static void Store(std::initializer_list<std::pair<const char16_t*, int64_t>> AValues) {
    TQXConfigFile ini(false);
    for (const auto& [key, value] : AValues) ini.WriteInteger(u"DesignTime", key, value);
    ini.UpdateFile();
  }
  static int64_t Stored(const char16_t* AKey) {
    TQXConfigFile ini(true);
    return ini.ReadInteger(u"DesignTime", AKey, -1);
  }
  // Runs the dialog; AUser works on the shown form and closes it.
  static bool Execute(std::function<void(QWidget*)> AUser) {
    QXAnswerNextModal(std::move(AUser));
    return TfrmQXGUIxFormsDesignTimeOptions::Execute();
  }
  static QCheckBox* Box(QWidget* AForm, const char* AName) {
    auto* box = AForm->findChild<QCheckBox*>(QLatin1String(AName));
    EXPECT_NE(box, nullptr) << AName;
    return box;
  }
  QTemporaryDir FDir;
  std::string FOld;
  bool FHadOld = false;
};

TEST_F(FormsDesignTimeOptions, TheStoreGivesTheValuesItHoldsOrTheirDefaults) {
  // A fresh profile.
  QXGUIxDesignTimeOptionsLoad();
  EXPECT_EQ(GQXDTScope, (TQXPhysObjectScopes{OS::osMy, OS::osOther}));
  EXPECT_EQ(GQXDTTableKinds, (TQXPhysTableKinds{TK::tkSynonym, TK::tkTable, TK::tkView}));
  EXPECT_TRUE(GQXDTFullName);
  EXPECT_FALSE(GQXMoniEnabled);
  EXPECT_FALSE(GQXDCFieldsEditor);
  EXPECT_EQ(GQXDTCatalog, u"");

  // A section another tool wrote without the two sets: both empty.
  {
    TQXConfigFile ini(false);
    ini.WriteString(u"DesignTime", u"Catalog", u"main");
    ini.UpdateFile();
  }
  QXGUIxDesignTimeOptionsLoad();
  EXPECT_EQ(GQXDTCatalog, u"main");
  EXPECT_TRUE(GQXDTScope.Empty());
  EXPECT_TRUE(GQXDTTableKinds.Empty());
  EXPECT_TRUE(GQXDTFullName);

  // Only the low 8 bits count, and of them only the enumeration's members.
  Store({{u"Scope", 0x1000 | 0x20 | 0x5}, {u"TableKinds", 0xFF00 | 0x12}});
  QXGUIxDesignTimeOptionsLoad();
  EXPECT_EQ(GQXDTScope, (TQXPhysObjectScopes{OS::osMy, OS::osSystem}));
  EXPECT_EQ(GQXDTTableKinds, (TQXPhysTableKinds{TK::tkTable, TK::tkLocalTable}));
}

TEST_F(FormsDesignTimeOptions, OkStoresEveryValueAndCancelNothing) {
  QXGUIxDesignTimeOptionsLoad();
  GQXDTTableKinds.Include(TK::tkLocalTable);
  EXPECT_TRUE(Execute([](QWidget* AForm) {
    for (const char* name : {"cbTable", "cbView", "cbSynonym"}) QTest::mouseClick(Box(AForm, name), Qt::LeftButton);
    QXScreenshot(AForm, QStringLiteral("forms_designtime_metadata"));
    auto* pages = AForm->findChild<QTabWidget*>(QStringLiteral("pcMain"));
    pages->setCurrentIndex(1);
    QTest::mouseClick(Box(AForm, "cbTracing"), Qt::LeftButton);
    QTest::mouseClick(Box(AForm, "cbDCFieldsEditor"), Qt::LeftButton);
    QXScreenshot(AForm, QStringLiteral("forms_designtime_other"));
    QTest::mouseClick(AForm->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  }));
  // Every kind unticked: 0, the local tables with no box of their own dropped too.
  EXPECT_TRUE(GQXDTTableKinds.Empty());
  EXPECT_EQ(Stored(u"TableKinds"), 0);
  EXPECT_EQ(Stored(u"Scope"), 3);
  QXGUIxDesignTimeOptionsLoad();
  EXPECT_TRUE(GQXMoniEnabled);
  EXPECT_TRUE(GQXDCFieldsEditor);
  EXPECT_TRUE(GQXDTFullName);

  // Cancel: neither the values nor the store change.
  EXPECT_FALSE(Execute([](QWidget* AForm) {
    QTest::mouseClick(Box(AForm, "cbTracing"), Qt::LeftButton);
    AForm->findChild<QLineEdit*>(QStringLiteral("edtMask"))->setText(QStringLiteral("EMP%"));
    QTest::keyClick(AForm, Qt::Key_Escape);
  }));
  EXPECT_TRUE(GQXMoniEnabled);
  EXPECT_EQ(GQXDTMask, u"");
  QXGUIxDesignTimeOptionsLoad();
  EXPECT_TRUE(GQXMoniEnabled);
  EXPECT_EQ(GQXDTMask, u"");
}

TEST_F(FormsDesignTimeOptions, TheRefreshButtonMarksTheMetadataOfOpenConnectionsAndTheDialogStays) {
  static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(engine, nullptr);
  {
    TQXManager manager;
    manager.Open();
    manager.GetConnectionDefs()->Clear();
    manager.SetConnectionDefFileName(QXFromQString(FDir.filePath(QStringLiteral("defs.ini"))));
    TQXConnection connection;
    connection.SetConnectionString(u"DriverID=SQLite;Database=" + QXFromQString(FDir.filePath(QStringLiteral("db.sqlite"))));
    connection.SetLoginPrompt(false);
    connection.Open();
    auto* physical = dynamic_cast<TQXPhysConnection*>(connection.GetConnectionIntf());
    ASSERT_NE(physical, nullptr);
    physical->TakeMetadataCacheStale();
    bool stale = false, open = false;
    EXPECT_FALSE(Execute([&](QWidget* AForm) {
      QTest::mouseClick(AForm->findChild<QPushButton*>(QStringLiteral("btnRefreshMetadata")), Qt::LeftButton);
      stale = physical->GetMetadataCacheStale();
      open = AForm->isVisible();
      QTest::mouseClick(AForm->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    }));
    EXPECT_TRUE(stale);
    EXPECT_TRUE(open);
    connection.Close();
    manager.GetConnectionDefs()->Clear();
    manager.SetConnectionDefFileName(String());
  }
  QXCompClientFinalize();
}

}  // namespace
