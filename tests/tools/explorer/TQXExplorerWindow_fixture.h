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
#include <QTreeWidget>
#include <sys/stat.h>

#include "TQXExplorerTree_fixture.h"
#include "fBaseDesc.h"
#include "fExplorer.h"

namespace QuonixTest {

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
  QTreeWidget* List() const override { return FWindow->GetTreeFrame()->GetTreeList(); }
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

  std::unique_ptr<TfrmExplorer> FWindow;
};

}  // namespace QuonixTest
