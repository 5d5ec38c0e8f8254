// The package's menu in the host's menu tree and what its items start, the design-time dialog
// components and monitor links, and the about-box and splash entries while the package is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <climits>

#include "QXGuiTest_fixture.h"
#include "RtlOS.h"
#include "RtlVersion.h"
#include "uQXCompGUIx.h"
#include "uQXCompReg.h"
#include "uQXCompReg_fixture.h"
#include "uQXGUIxFormsfDesignTimeOptions.h"
#include "uQXGUIxQtHook.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniRemoteClient.h"
#include "uQXStanUtil.h"

namespace QuonixTest {

namespace {

// The forms family's hook, except that documents and programs are only noted.
class TRecordingLauncher : public TQXGUIxQtHook {
 public:
  // Installing the hook returns the one before it, which the destructor puts back, so launchers
  // must end in the reverse order of their creation. FLog is declared ahead of FPrevious and
  // therefore exists before the hook is installed.
  TRecordingLauncher() : FPrevious(QXSetGUIHook(this)) {}
  ~TRecordingLauncher() override { QXSetGUIHook(FPrevious); }
  // Neither override calls the base class, so a click in a test opens no browser and starts no
  // process. The rest of the hook's behaviour is inherited.
  void OpenDocument(const String& ATarget) override { FLog.push_back(u"open " + ATarget); }
  void StartProgram(const String& APath) override { FLog.push_back(u"start " + APath); }
  std::vector<String> FLog;

 private:
  TQXGUIHook* FPrevious;
};

// The package loaded into a host of the given setup, with the settings store in a folder of the
// test's own.
class DesignExpert : public DesignSQLite {
 protected:
  void SetUp() override {
    DesignSQLite::SetUp();
    ASSERT_TRUE(FConfig.isValid());
    const char* old = getenv("XDG_CONFIG_HOME");
    // Whether the variable was set is kept apart from its text, so that TearDown can tell an unset
    // variable from an empty one. The text is copied because the pointer from getenv may not
    // outlive the setenv below.
    FHadConfig = old != nullptr;
    if (old) FOldConfig = old;
    setenv("XDG_CONFIG_HOME", FConfig.path().toUtf8().constData(), 1);
  }
  void TearDown() override {
    // The base class is torn down while the variable still names the test's folder. Only then is
    // the old value put back.
    DesignSQLite::TearDown();
    if (FHadConfig)
      setenv("XDG_CONFIG_HOME", FOldConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    // This comes last, with the process's own settings folder in force again, so that options
    // changed by a test do not stay behind for the next one.
    QXGUIxDesignTimeOptionsLoad();
  }
  // The host made again with ASetup, the package loaded into it.
  void Reload(const TQXDesignHostSetup& ASetup) {
    // The old host is destroyed first. Assigning the new one alone would build it while the old
    // one still lived, with the package loaded there.
    FHost.reset();
    FHost = std::make_unique<TQXDesignHost>(ASetup);
    FHost->Load(Utf8ToString(QX_DCL));
  }
  TQXExpert* Expert() {
    // The cast rests on the ID string alone. When no wizard carries it, the failure is recorded
    // without ending the test, and the caller has to check for nullptr before using the result.
    for (const auto& wizard : FHost->GetWizards())
      if (wizard->GetIDString() == u"Velmor.Quonix.Expert") return static_cast<TQXExpert*>(wizard.get());
    ADD_FAILURE() << "no wizard of the package";
    return nullptr;
  }
  std::vector<String> TopLevelNames() {
    std::vector<String> names;
    TDesignMenuItem* menu = FHost->GetMainMenu();
    for (int i = 0; i < menu->GetCount(); ++i) names.push_back(menu->GetItems(i)->FName);
    return names;
  }
  void Click(const char16_t* AItem) {
    TDesignMenuItem* item = FHost->FindMenuItem(AItem);
    // A failed ASSERT leaves only Click, not the test that called it; the test goes on and its own
    // expectations are still checked.
    ASSERT_NE(item, nullptr) << StringToUtf8(AItem);
    ASSERT_TRUE(item->OnClick != nullptr);
    item->OnClick();
  }
  // A file in the test's folder with AText, executable when AExecutable.
  String MakeFile(const QString& AName, const char* AText, bool AExecutable) {
    const QString path = FConfig.filePath(AName);
    FILE* f = fopen(path.toUtf8().constData(), "w");
    fputs(AText, f);
    fclose(f);
    // The mode is set explicitly after writing, so it does not depend on the process's umask. The
    // owner's execute bit is the only difference between 0700 and 0600.
    chmod(path.toUtf8().constData(), AExecutable ? 0700 : 0600);
    return QXFromQString(path);
  }
  // An environment variable not read before in the process (expansion keeps what it read), naming
  // the test's folder.
  String FolderVariable() {
    // Static, so the number goes on counting through all tests of the process: QXT_DESIGN_DIR1,
    // then QXT_DESIGN_DIR2.
    static int counter = 0;
    const String name = u"QXT_DESIGN_DIR" + IntToStr(++counter);
    SetEnvironmentVariable(name, QXFromQString(FConfig.path()));
    return name;
  }

  QTemporaryDir FConfig;
  bool FHadConfig = false;
  std::string FOldConfig;
};

}  // namespace

TEST_F(DesignExpert, TheProductMenuStandsBeforeToolsAndGoesWithThePackage) {
  // The second round repeats every check after an unload and a new load, so menu items left over
  // from the first round would show up as extra names or a wrong count.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    EXPECT_EQ(TopLevelNames(), (std::vector<String>{u"FileMenu", u"EditMenu", u"QXMenu", u"ToolsMenu", u"HelpMenu"}));
    TDesignMenuItem* menu = FHost->FindMenuItem(u"QXMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->FCaption, u"&Quonix");
    struct TItem {
      const char16_t* FName;
      const char16_t* FCaption;
    };
    const TItem items[] = {
        {u"QXExplorerItem", u"&Explorer"}, {u"QXMonitorItem", u"&Monitor"}, {u"QXPreferencesItem", u"&Preferences ..."},
        {u"QXSplitter1", u"-"},            {u"QXHelpItem", u"&Help"},       {u"QXFAQItem", u"FA&Q"},
        {u"QXForumsItem", u"&Forums"},     {u"QXSplitter2", u"-"},          {u"QXHomeItem", u"Home Page"},
        {u"QXAboutItem", u"&About ..."},
    };
    ASSERT_EQ(menu->GetCount(), 10);
    for (int i = 0; i < 10; ++i) {
      TDesignMenuItem* item = menu->GetItems(i);
      SCOPED_TRACE(StringToUtf8(item->FName));
      EXPECT_EQ(item->FName, items[i].FName);
      EXPECT_EQ(item->FCaption, items[i].FCaption);
      // A caption of "-" marks a separator, which must be disabled and have no handler; every
      // other item must be enabled and have one.
      const bool separator = item->FCaption == u"-";
      EXPECT_EQ(item->FEnabled, !separator);
      EXPECT_EQ(item->OnClick == nullptr, separator);
    }
    // Three masked pictures: each masked by the colour of its own top-left pixel; the explorer's
    // and the monitor's are their items' images.
    const auto& images = FHost->GetImages();
    // The host keeps the pictures of earlier loads, so there are 3 in the first round and 6 in the
    // second. The loop looks at the last three, which are indexes 3 to 5 in the second round.
    ASSERT_EQ(images.size(), 3u * (load + 1));
    for (size_t i = images.size() - 3; i < images.size(); ++i) {
      QImage picture;
      ASSERT_TRUE(picture.loadFromData(images[i].first.data(), static_cast<int>(images[i].first.size())));
      EXPECT_EQ(picture.size(), QSize(16, 16));
      // pixel() returns alpha in the top byte. The mask 0xFFFFFF removes it, as the colour noted
      // by the host has only red, green and blue.
      EXPECT_EQ(images[i].second, picture.pixel(0, 0) & 0xFFFFFFu);
    }
    const int monitor = FHost->FindMenuItem(u"QXMonitorItem")->FImageIndex;
    const int explorer = FHost->FindMenuItem(u"QXExplorerItem")->FImageIndex;
    // Image indexes count from the start of the host's whole list: the monitor has 1 and then 4,
    // the explorer 2 and then 5.
    EXPECT_EQ(monitor, static_cast<int>(images.size()) - 2);
    EXPECT_EQ(explorer, static_cast<int>(images.size()) - 1);

    FHost->Unload();
    EXPECT_EQ(TopLevelNames(), (std::vector<String>{u"FileMenu", u"EditMenu", u"ToolsMenu", u"HelpMenu"}));
    // Loading again gives the next round its starting state, and after the last round leaves the
    // package loaded for TearDown.
    FHost->Load(Utf8ToString(QX_DCL));
  }
}

// The product menu takes its place from the Tools menu. Without that one the package must still
// register its wizard, its dialog components and its about entry.
TEST_F(DesignExpert, WithoutAToolsMenuNoMenuIsAddedAndTheRestWorks) {
  Reload({.FToolsMenu = false});
  EXPECT_EQ(TopLevelNames(), (std::vector<String>{u"FileMenu", u"EditMenu", u"HelpMenu"}));
  EXPECT_EQ(FHost->FindMenuItem(u"QXExplorerItem"), nullptr);
  TQXExpert* expert = Expert();
  ASSERT_NE(expert, nullptr);
  EXPECT_EQ(expert->GetName(), u"QuonixExpert");
  EXPECT_TRUE(expert->GetState().Contains(TDesignWizardState::wsEnabled));
  EXPECT_EQ(expert->GetLoginDialog()->GetLoginRetries(), INT_MAX);
  EXPECT_EQ(FHost->GetAboutEntries().size(), 1u);
}

TEST_F(DesignExpert, ThePathItemsStartTheProgramsDirectlyAndOpenTheHelp) {
  // The stored paths name the folder as $(QXT_DESIGN_DIR1), for example, so each case that has a
  // value also checks that the variable is expanded before the launcher is called.
  const String dir = FolderVariable();
  // A shell would read this name as two commands; started directly it is one file.
  MakeFile(QStringLiteral("explorer; touch INJECTED"), "#!/bin/sh\nexit 0\n", true);
  MakeFile(QStringLiteral("monitor"), "#!/bin/sh\nexit 0\n", true);
  MakeFile(QStringLiteral("notes.txt"), "not a program\n", false);
  const String folder = QXFromQString(FConfig.path());
  struct TCase {
    const char16_t* FItem;
    const char16_t* FValueName;
    String FValue;
    String FExpected;  // the launcher's line, or the message box's
  };
  const TCase cases[] = {
      {u"QXExplorerItem", u"ExplorerPath", String(), u"MessageDlg: Quonix: No value [ExplorerPath] in Quonix registry"},
      {u"QXExplorerItem", u"ExplorerPath", u"$(" + dir + u")/explorer; touch INJECTED",
       u"start " + folder + u"/explorer; touch INJECTED"},
      {u"QXMonitorItem", u"MonitorPath", u"$(" + dir + u")/monitor", u"start " + folder + u"/monitor"},
      {u"QXMonitorItem", u"MonitorPath", u"$(" + dir + u")/notes.txt", u"open " + folder + u"/notes.txt"},
      {u"QXHelpItem", u"HelpPath", String(), u"MessageDlg: Quonix: No value [HelpPath] in Quonix registry"},
      {u"QXHelpItem", u"HelpPath", u"$(" + dir + u")/monitor", u"open " + folder + u"/monitor"},
  };
  // An executable file is started and a plain one such as notes.txt is opened as a document. The
  // help item opens its target even when it is the executable "monitor". An empty value leads to a
  // message and no launch.
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FItem) + " " + StringToUtf8(c.FValue));
    QXWriteRegValue(c.FValueName, c.FValue);
    // Made anew for each case, so the log starts empty and the comparison below proves exactly one
    // launch. The earlier hook is back at the end of the round.
    TRecordingLauncher launcher;
    TQXScriptedPrompts prompts;
    // An answer is prepared only where a message is expected.
    if (c.FValue.empty()) prompts.AnswerMessage(1);
    Click(c.FItem);
    if (c.FValue.empty()) {
      EXPECT_EQ(prompts.GetAsked(), std::vector<String>{c.FExpected});
      EXPECT_TRUE(launcher.FLog.empty());
    } else {
      EXPECT_EQ(launcher.FLog, std::vector<String>{c.FExpected});
    }
  }
}

TEST_F(DesignExpert, TheWebItemsOpenTheMakersPages) {
  TRecordingLauncher launcher;
  // All three clicks share one launcher, so the log also proves that each item opens one page and
  // its own.
  for (const char16_t* item : {u"QXFAQItem", u"QXForumsItem", u"QXHomeItem"}) Click(item);
  EXPECT_EQ(launcher.FLog, (std::vector<String>{u"open " + String(QX_FAQ_URL), u"open " + String(QX_FORUMS_URL),
                                                u"open " + String(QX_VERSION_HOMEPAGE)}));
}

// The remote link traces only while a monitor listens (none here): it is off after Preferences
// either way; the flat-file link follows the option both ways, tracing into the test's folder.
TEST_F(DesignExpert, PreferencesConfirmedWithTracingOffStopBothLinks) {
  // The option is cleared before the reload, so the package comes up with tracing off, the state
  // the first case starts from.
  GQXMoniEnabled = false;
  Reload({});
  TQXExpert* expert = Expert();
  ASSERT_NE(expert, nullptr);
  EXPECT_FALSE(expert->GetMoniFlatFile()->GetTracing());
  // The file name must be set before the loop, because the second case switches tracing on.
  expert->GetMoniFlatFile()->SetFileName(QXFromQString(FConfig.filePath(QStringLiteral("trace.txt"))));
  struct TCase {
    bool FOk;
    bool FTracing;  // after the dialog, the box clicked once
  };
  // The order of the cases matters, as each click toggles what the previous case left. Off,
  // clicked on and cancelled stays off; off, clicked on and confirmed is on; on, clicked off and
  // confirmed is off.
  for (const TCase c : {TCase{false, false}, TCase{true, true}, TCase{true, false}}) {
    SCOPED_TRACE(testing::Message() << (c.FOk ? "OK" : "Cancel") << " " << c.FTracing);
    QXAnswerNextModal([&](QWidget* AForm) {
      // The tracing box is on the tab page with index 1, which has to be in front before the box
      // can be clicked.
      AForm->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentIndex(1);
      QTest::mouseClick(AForm->findChild<QCheckBox*>(QStringLiteral("cbTracing")), Qt::LeftButton);
      if (c.FOk && !c.FTracing) QXScreenshot(AForm, QStringLiteral("design_preferences"));
      QTest::mouseClick(AForm->findChild<QPushButton*>(c.FOk ? QStringLiteral("btnOk") : QStringLiteral("btnCancel")),
                        Qt::LeftButton);
    });
    Click(u"QXPreferencesItem");
    EXPECT_EQ(GQXMoniEnabled, c.FTracing);
    EXPECT_EQ(expert->GetMoniFlatFile()->GetTracing(), c.FTracing);
    if (!c.FTracing) {
      EXPECT_FALSE(expert->GetMoniRemote()->GetTracing());
    }
  }
}

TEST_F(DesignExpert, TheAboutItemShowsTheAboutBoxOfThePackage) {
  // Copied out of the callback because the box is gone once Click returns. If no box opened, the
  // caption stays empty and the check at the end fails.
  QString caption;
  QXAnswerNextModal([&](QWidget* AModal) {
    caption = AModal->windowTitle();
    QXScreenshot(AModal, QStringLiteral("design_about"));
    // Escape closes the box; without it the click below would never return.
    QTest::keyClick(AModal, Qt::Key_Escape);
  });
  Click(u"QXAboutItem");
  EXPECT_TRUE(caption.endsWith(QStringLiteral(" About"))) << caption.toStdString();
}

TEST_F(DesignExpert, TheAboutEntryLivesWhileThePackageIsLoaded) {
  const String entry = u"Quonix: " + String(QX_VERSION_DESCRIPTION) + u"\n" + QX_VERSION_COPYRIGHT + u"\n" +
                       QX_VERSION_HOMEPAGE;
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(FHost->GetAboutEntries().size(), 1u);
    EXPECT_EQ(FHost->GetAboutEntries().begin()->second, entry);
    // The about entry is taken away by each unload, but splash titles stay with the host: 1 in the
    // first round, 2 in the second.
    EXPECT_EQ(FHost->GetSplashTitles().size(), static_cast<size_t>(load + 1));
    EXPECT_EQ(FHost->GetSplashTitles().back(), u"Quonix");
    FHost->Unload();
    EXPECT_TRUE(FHost->GetAboutEntries().empty());
    FHost->Load(Utf8ToString(QX_DCL));
  }
}

TEST_F(DesignExpert, AHostWithoutAboutOrSplashServicesLoadsThePackage) {
  struct TCase {
    TQXDesignHostSetup FSetup;
    const char16_t* FMessage;
  };
  const TCase cases[] = {
      {{.FAboutBox = false}, u"The IDE offers no about box: Quonix is not shown there. The package is loaded."},
      {{.FSplash = false}, u"The IDE offers no splash screen: Quonix is not shown there. The package is loaded."},
      {{.FAboutBox = false, .FSplash = false},
       u"The IDE offers no about box and no splash screen: Quonix is not shown there. The package is loaded."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.FMessage));
    TQXScriptedPrompts prompts;
    // The answer must be ready before Reload, since the message appears while the package is
    // loading.
    prompts.AnswerMessage(1);
    Reload(c.FSetup);
    // One message is expected in every case, also when both services are absent: the two are then
    // named together in a single text.
    EXPECT_EQ(prompts.GetAsked(), std::vector<String>{u"MessageDlg: Quonix: " + String(c.FMessage)});
    EXPECT_NE(Expert(), nullptr);
    EXPECT_NE(FHost->FindMenuItem(u"QXMenu"), nullptr);
    // Each service is judged by itself: losing the about box must not cost the splash title, nor
    // the other way round.
    EXPECT_EQ(FHost->GetAboutEntries().size(), c.FSetup.FAboutBox ? 1u : 0u);
    EXPECT_EQ(FHost->GetSplashTitles().size(), c.FSetup.FSplash ? 1u : 0u);
    FHost->Unload();  // nothing to remove
  }
}

}  // namespace QuonixTest
