// The explorer's main window over the real nodes, for the tests on a database: the tree fixture's
// component manager, definition files and settings folder, a shown main window in the edition a
// test asks for, and the texts of every widget of every window (to show what a user can read).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <sys/stat.h>

#include <functional>
#include <utility>
#include <vector>

#include "TQXExplorerTree_fixture.h"
#include "fBaseDesc.h"
#include "fConnDefDescForm.h"
#include "fDbDescForm.h"
#include "fExplorer.h"
#include "fSQL.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXMoniFlatFile.h"

namespace QuonixTest {

// While it lives, answers every login dialog that comes up with OK, as a user whose definition
// holds the password does; counts them.
class TQXLoginAnswerer {
 public:
  TQXLoginAnswerer() {
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal->objectName() != QStringLiteral("frmQXGUIxFormsLogin")) return;
      if (auto* ok = modal->findChild<QWidget*>(QStringLiteral("btnOk"))) {
        ++FAnswered;
        QTest::mouseClick(ok, Qt::LeftButton);
      }
    });
    FTimer.start();
  }
  int FAnswered = 0;

 private:
  QTimer FTimer;
};

// What a new user does, from a definition of their own to a script run, and the password that no
// window, output, error or trace may show.
struct TQXNewUserWalk {
  QString FDriver;
  // Typed into the parameter grid, in order.
  std::vector<std::pair<QString, QString>> FParams;
  // Below the definition, the captions down to a table of two rows.
  std::vector<String> FTable;
  // Run in a new script window; it adds a row to the table.
  QString FScript;
  // The table's rows, read apart from the window.
  std::function<String()> FCount;
  QString FSecret;
  // The definition that stores the password.
  String FSecretDefinition;
  QString FShot;
};

class TQXExplorerWindowTest : public TQXExplorerTreeTest {
 protected:
  void TearDown() override {
    FWindow.reset();
    TQXExplorerTreeTest::TearDown();
  }

  // The window, shown, its tree on the manager's definitions with the root expanded.
  void ShowWindow(TQXExplorerMode AMode = TQXExplorerMode::emExplorer, const String& AVersion = u"1.2.3.4") {
    QXSetExplorerMode(AMode);
    FWindow = std::make_unique<TfrmExplorer>(AVersion);
    // The shipped definition file, in place of one beside the test program.
    QXSetExplorerDefinitionFileName(Utf8Decode(QX_EXPLORER_INI));
    FWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
    FWindow->activateWindow();
    List()->setFocus();
  }
  // The window's tree while there is a window, else the fixture's own tree.
  QTreeWidget* List() const override {
    return FWindow ? FWindow->GetTreeFrame()->GetTreeList() : TQXExplorerTreeTest::List();
  }
  // Focuses the item by a click, as a user does, and lets the page follow.
  void Select(QTreeWidgetItem* AItem) {
    ASSERT_NE(AItem, nullptr);
    List()->scrollToItem(AItem);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(AItem).center());
    QXWaitFor([&] { return FWindow->GetCurrentFrame() && FWindow->GetCurrentFrame()->GetExplNode() == NodeOf(AItem); },
              5000);
    FWindow->UpdateActions();
  }
  // Triggers the command by its shortcut in the window, as a user does.
  void Key(QWidget* AWidget, int AKey, Qt::KeyboardModifiers AModifiers = {}) {
    FWindow->UpdateActions();
    QTest::keyClick(AWidget, static_cast<Qt::Key>(AKey), AModifiers);
  }
  TQXExplorerNode* Node(std::initializer_list<const char16_t*> APath) const { return NodeOf(Item(APath)); }
  bool Enabled(const char* AAction) {
    FWindow->UpdateActions();
    return FWindow->Action(AAction)->isEnabled();
  }
  // The connection definition page: its parameter grid worked by clicks and keys.
  QTableWidget* Grid() const { return Child<QTableWidget>("sgParams"); }
  int RowOf(const QString& AName) const {
    for (int r = 0; r < Grid()->rowCount(); ++r)
      if (Grid()->item(r, 0) && Grid()->item(r, 0)->text() == AName) return r;
    return -1;
  }
  QString ValueOf(const QString& AName) const {
    const int row = RowOf(AName);
    return row < 0 ? QString() : Grid()->item(row, 1)->text();
  }
  // Types into the parameter's in-place editor and commits it with Enter.
  void TypeValue(const QString& AName, const QString& AText) {
    const int row = RowOf(AName);
    ASSERT_GE(row, 0) << AName.toStdString();
    Grid()->scrollToItem(Grid()->item(row, 1));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, Grid()->visualItemRect(Grid()->item(row, 1)).center());
    // The plain editor, the file name editor of a file parameter, or the text of a list's editor.
    QLineEdit* edit = nullptr;
    auto* list = Child<QComboBox>("cbParams");
    if (list && list->isVisible() && !list->lineEdit()) {
      // A fixed list: the value chosen from it.
      const int index = list->findText(AText);
      ASSERT_GE(index, 0) << AText.toStdString();
      list->setCurrentIndex(index);
      emit list->activated(index);
      return;
    }
    for (QLineEdit* candidate : {Child<QLineEdit>("edtParams"), Child<QLineEdit>("bedtParams"),
                                 list && list->isVisible() ? list->lineEdit() : nullptr})
      if (candidate && candidate->isVisible()) edit = candidate;
    ASSERT_TRUE(edit) << AName.toStdString();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, AText);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // The command's button on the explorer tool bar, clicked.
  void ClickTool(const char* AAction) {
    FWindow->UpdateActions();
    QWidget* button = Child<QToolBar>("ExplorerToolbar")->widgetForAction(FWindow->Action(AAction));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << AAction;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The shortcut pressed where the focus is.
  void Press(int AKey, Qt::KeyboardModifiers AModifiers = {}) {
    FWindow->UpdateActions();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow.get();
    QTest::keyClick(target, static_cast<Qt::Key>(AKey), AModifiers);
  }
  TfrmConnectionDefDesc* Page() const { return dynamic_cast<TfrmConnectionDefDesc*>(FWindow->GetCurrentFrame()); }
  String PropsCaption() const { return QXFromQString(FWindow->GetPropsDock()->windowTitle()); }
  template <class T = QWidget>
  T* Child(const char* AName) const {
    return FWindow->findChild<T*>(QLatin1String(AName));
  }
  static mode_t ModeOf(const String& AFile) {
    struct stat st {};
    return ::stat(Utf8Encode(AFile).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  static std::string ReadAll(const String& AFile) {
    std::ifstream in(Utf8Encode(AFile));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Every text a user can read in any window: captions, labels, buttons, editors, lists, grids,
  // trees, tabs and tips.
  static QStringList AllTexts() {
    QStringList texts;
    for (QWidget* w : QApplication::allWidgets()) {
      texts << w->windowTitle() << w->toolTip();
      if (auto* x = qobject_cast<QLabel*>(w)) texts << x->text();
      if (auto* x = qobject_cast<QAbstractButton*>(w)) texts << x->text();
      if (auto* x = qobject_cast<QLineEdit*>(w)) texts << x->text() << x->displayText();
      if (auto* x = qobject_cast<QPlainTextEdit*>(w)) texts << x->toPlainText();
      if (auto* x = qobject_cast<QTextEdit*>(w)) texts << x->toPlainText();
      if (auto* x = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < x->count(); ++i) texts << x->itemText(i);
      if (auto* x = qobject_cast<QTabWidget*>(w))
        for (int i = 0; i < x->count(); ++i) texts << x->tabText(i);
      if (auto* x = qobject_cast<QTableWidget*>(w))
        for (int r = 0; r < x->rowCount(); ++r)
          for (int c = 0; c < x->columnCount(); ++c)
            if (x->item(r, c)) texts << x->item(r, c)->text();
      if (auto* x = qobject_cast<QTreeWidget*>(w)) {
        for (QTreeWidgetItemIterator it(x); *it; ++it)
          for (int c = 0; c < x->columnCount(); ++c) texts << (*it)->text(c);
      }
      if (auto* x = qobject_cast<QAbstractItemView*>(w)) {
        QAbstractItemModel* model = x->model();
        for (int r = 0; model && r < model->rowCount() && r < 200; ++r)
          for (int c = 0; c < model->columnCount(); ++c)
            texts << model->data(model->index(r, c)).toString();
      }
    }
    return texts;
  }
  static bool AnyTextHolds(const QString& AMarker) {
    for (const QString& text : AllTexts())
      if (text.contains(AMarker)) return true;
    return false;
  }

  // The walk, in the explorer, on the definitions of the fixture's file.
  // The new definition is traced into a file ("MonitorBy" typed as the last parameter).
  void WalkAsANewUser(TQXNewUserWalk AWalk) {
    AWalk.FParams.emplace_back(QStringLiteral("MonitorBy"), QStringLiteral("FlatFile"));
    TQXMoniFlatFileClientLink link;
    const String oldFile = link.GetFileName();
    link.SetFileName(File("trace.txt"));
    link.SetTracing(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Walk(AWalk);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    FWindow.reset();
    link.SetTracing(false);
    link.SetFileName(oldFile);
    const std::string trace = ReadAll(File("trace.txt"));
    EXPECT_NE(trace.find("washer"), std::string::npos);
    for (const std::string& text : {out, err, trace}) EXPECT_EQ(text.find(AWalk.FSecret.toStdString()), std::string::npos);
    EXPECT_EQ(FErrors, std::vector<String>());
  }

  std::unique_ptr<TfrmExplorer> FWindow;

 private:
  void Walk(const TQXNewUserWalk& AWalk) {
    TQXLoginAnswerer logins;
    ShowWindow();
    // A new definition below the root (Ctrl+N), named by the user in the name's editor.
    Select(RootItem());
    Press(Qt::Key_N, Qt::ControlModifier);
    QLineEdit* name = nullptr;
    ASSERT_TRUE(QXWaitFor([&] { return (name = List()->findChild<QLineEdit*>()) && name->isVisible(); }));
    EXPECT_EQ(name->text(), QStringLiteral("ConnectionDef1"));
    name->selectAll();
    QTest::keyClicks(name, "Shop");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QXWaitFor([&] { return Item({u"Shop"}) != nullptr; }));
    Select(Item({u"Shop"}));
    ASSERT_NE(Page(), nullptr);
    // The driver, chosen from the list, then the parameters; applied from the tool bar.
    auto* driver = Child<QComboBox>("cbServerID");
    ASSERT_NE(driver, nullptr);
    ASSERT_GE(driver->findText(AWalk.FDriver), 0);
    driver->setFocus();
    QTest::keyClicks(driver, AWalk.FDriver);
    ASSERT_EQ(driver->currentText(), AWalk.FDriver);
    emit driver->activated(driver->currentIndex());
    for (const auto& [param, value] : AWalk.FParams) TypeValue(param, value);
    ClickTool("actFileApply");
    const std::string stored = ReadAll(File("defs.ini"));
    EXPECT_NE(stored.find("[Shop]"), std::string::npos);
    EXPECT_NE(stored.find("DriverID=" + AWalk.FDriver.toStdString()), std::string::npos);
    for (const auto& [param, value] : AWalk.FParams)
      EXPECT_NE(stored.find((param + QLatin1Char('=') + value).toStdString()), std::string::npos) << param.toStdString();

    // Expanded down to the table; its Data tab shows its rows.
    List()->setFocus();
    EXPECT_FALSE(Expand({u"Shop"}).empty());
    QTreeWidgetItem* item = Item({u"Shop"});
    for (const String& caption : AWalk.FTable) {
      Expand(item);
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; item && i < item->childCount() && !next; ++i)
        if (QXFromQString(item->child(i)->text(0)) == caption) next = item->child(i);
      ASSERT_NE(next, nullptr) << Utf8Encode(caption);
      item = next;
    }
    Select(item);
    auto* object = dynamic_cast<TfrmDbObjDesc*>(FWindow->GetCurrentFrame());
    ASSERT_NE(object, nullptr);
    QTabWidget* tabs = object->GetMainPages();
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->objectName() == QStringLiteral("tsData")) tabs->setCurrentIndex(i);
    ASSERT_NE(object->GetDataView(), nullptr);
    EXPECT_TRUE(QXWaitFor([&] { return object->GetDataView()->model()->rowCount() == 2; }));

    // A new script window on the table's connection (Ctrl+Q), run with F9.
    List()->setFocus();
    Press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(FWindow->GetSQLDocks().size(), 1u);
    TfrmSQL* sql = FWindow->GetSQLDocks()[0]->GetFrame();
    sql->GetEditor()->setFocus();
    QXWaitFor([&] { return sql->GetEditor()->hasFocus(); }, 3000);
    QTest::keyClicks(sql->GetEditor(), AWalk.FScript);
    Press(Qt::Key_F9);
    EXPECT_EQ(AWalk.FCount(), u"3");
    QXScreenshot(FWindow.get(), AWalk.FShot);

    // The password: in the file alone, which is the user's; on no screen.
    Select(Item({AWalk.FSecretDefinition.c_str()}));
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(ValueOf(QStringLiteral("Password")), QStringLiteral("*****"));
    for (int i = 0; i < Page()->GetPageControl()->count(); ++i) {
      Page()->GetPageControl()->setCurrentIndex(i);
      EXPECT_FALSE(AnyTextHolds(AWalk.FSecret)) << "tab " << i;
    }
    EXPECT_NE(ReadAll(File("defs.ini")).find(AWalk.FSecret.toStdString()), std::string::npos);
    EXPECT_EQ(ModeOf(File("defs.ini")), 0600u);

    // Closing with the script unsaved asks; No lets the window go.
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(mrNo);
    FWindow->close();
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_NE(prompts.GetAsked()[0].find(u"SQL script is modified"), String::npos);
    EXPECT_FALSE(FWindow->isVisible());
  }
};


}  // namespace QuonixTest
