// The connection editor, worked as a user does: the grid's in-place editors by
// keys and clicks, the base chosen in the combos, OK writing back only what
// differs from the base, a secret never shown in the grid, and Test and Info on
// a real SQLite file.
#include "uQXGUIxFormsfConnEdit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "../../drivers/uQXTestTempFolder_fixture.h"
#include "../../phys/uQXPhysTestDriver.h"
#include "QXGuiTest_fixture.h"
#include "uQXCompClient.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

template <class T = QWidget>
T* Child(QWidget* AForm, const char* AName) {
  T* child = AForm->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

QTableWidget* Grid(QWidget* AForm) { return Child<QTableWidget>(AForm, "sgParams"); }

// The row of the parameter ANAme, or -1.
int RowOf(QWidget* AForm, const QString& AName) {
  QTableWidget* grid = Grid(AForm);
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0) && grid->item(r, 0)->text() == AName) return r;
  return -1;
}

void SelectValue(QWidget* AForm, const QString& AName) {
  QTableWidget* grid = Grid(AForm);
  const int row = RowOf(AForm, AName);
  ASSERT_GE(row, 0) << AName.toStdString();
  grid->scrollToItem(grid->item(row, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  ASSERT_EQ(grid->currentRow(), row);
}

// Types AText into the plain editor of the parameter and commits it with Enter.
void TypeValue(QWidget* AForm, const QString& AName, const QString& AText) {
  SelectValue(AForm, AName);
  auto* edit = Child<QLineEdit>(AForm, "edtParams");
  ASSERT_TRUE(edit->isVisible());
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, AText);
  QTest::keyClick(edit, Qt::Key_Return);
}

void CycleCombo(QWidget* AForm, const QString& AName) {
  SelectValue(AForm, AName);
  auto* combo = Child<QComboBox>(AForm, "cbParams");
  ASSERT_TRUE(combo->isVisible());
  QTest::mouseDClick(combo->lineEdit() ? static_cast<QWidget*>(combo->lineEdit()) : combo, Qt::LeftButton);
}

// The parameters without the base (the driver or the definition the component
// names).
String Lines(TStrings* AList) {
  String text;
  for (int i = 0; i < AList->GetCount(); ++i) {
    const String name = AList->GetNames(i);
    if (name == u"DriverID" || name == u"ConnectionDef") continue;
    text += (text.empty() ? u"" : u";") + AList->GetStrings(i);
  }
  return text;
}

class FormsConnEdit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    FPreviousHandler =
        SetApplicationExceptionHandler([this](const Exception& E) { FMessages.push_back(E.GetMessage()); });
  }
  void TearDown() override {
    SetApplicationExceptionHandler(std::move(FPreviousHandler));
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // Runs the modal editor on AConn with AUser answering it, then OK (or
  // Cancel).
  bool Edit(TQXCustomConnection* AConn, std::function<void(QWidget*)> AUser, bool AOk = true) {
    QXAnswerNextModal([&](QWidget* AForm) {
      AUser(AForm);
      QTest::mouseClick(Child(AForm, AOk ? "btnOk" : "btnCancel"), Qt::LeftButton);
    });
    return TfrmQXGUIxFormsConnEdit::Execute(AConn, u"Conn");
  }

  TQXTestTempFolder FConfig{"qxconnedit"};
  TTestManagerScope FScope;
  std::vector<String> FMessages;

 private:
  std::string FOld;
  bool FHadOld = false;
  TApplicationExceptionHandler FPreviousHandler;
};

}  // namespace

TEST_F(FormsConnEdit, OkWritesBackOnlyListedValuesThatDifferFromTheBase) {
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(FScope, u"X", u"DriverID=Test;Database=/data/x.db");
  struct Case {
    const char* What;
    String DefName, Driver, Params;
    std::function<void(QWidget*)> User;
    String Saved, SavedDef, SavedDriver;
  };
  const Case cases[] = {
      {"definition, nothing changed", u"X", u"", u"", [](QWidget*) {}, u"", u"X", u""},
      {"definition, its own value typed again", u"X", u"", u"",
       [](QWidget* F) { TypeValue(F, "Database", "/data/x.db"); }, u"", u"X", u""},
      {"definition, a value typed", u"X", u"", u"", [](QWidget* F) { TypeValue(F, "Database", "/data/y.db"); },
       u"Database=/data/y.db", u"X", u""},
      {"driver, set back to its default", u"", u"Test", u"Pooled=True", [](QWidget* F) { CycleCombo(F, "Pooled"); },
       u"", u"", u"Test"},
      {"driver, an unlisted parameter", u"", u"Test", u"Foo=1;Database=/a.db", [](QWidget*) {}, u"Database=/a.db", u"",
       u"Test"},
      {"same driver chosen again keeps the edits", u"", u"Test", u"Database=/a.db",
       [](QWidget* F) {
         auto* combo = Child<QComboBox>(F, "cbServerID");
         combo->setCurrentText("Test");
         emit combo->activated(combo->currentIndex());
       },
       u"Database=/a.db", u"", u"Test"},
      {"a driver chosen over the definition drops it", u"X", u"", u"Database=/b.db",
       [](QWidget* F) {
         auto* combo = Child<QComboBox>(F, "cbServerID");
         combo->setCurrentText("Test");
         emit combo->activated(combo->currentIndex());
       },
       u"", u"", u"Test"},
      {"revert drops the edits", u"", u"Test", u"Database=/a.db",
       [](QWidget* F) { QTest::mouseClick(Child(F, "btnDefaults"), Qt::LeftButton); }, u"", u"", u"Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXConnection conn;
    TStringList params;
    for (size_t start = 0, semi; !c.Params.empty(); start = semi + 1) {
      semi = c.Params.find(u';', start);
      params.Add(c.Params.substr(start, semi == String::npos ? String::npos : semi - start));
      if (semi == String::npos) break;
    }
    conn.SetParams(&params);
    if (!c.DefName.empty()) conn.SetConnectionDefName(c.DefName);
    if (!c.Driver.empty()) conn.SetDriverName(c.Driver);
    EXPECT_TRUE(Edit(&conn, c.User));
    EXPECT_EQ(Lines(conn.GetParams()), c.Saved);
    EXPECT_EQ(conn.GetConnectionDefName(), c.SavedDef);
    if (!c.SavedDriver.empty()) {
      EXPECT_EQ(conn.GetDriverName(), c.SavedDriver);
    }
  }
  EXPECT_EQ(FMessages, std::vector<String>());
}

TEST_F(FormsConnEdit, GridRowsFollowTheValuesAndTheEditorKeysStayInTheGrid) {
  TQXConnection conn;
  TStringList params;
  params.Add(u"Password=tiger");
  conn.SetParams(&params);
  conn.SetDriverName(u"Test");
  EXPECT_FALSE(Edit(
      &conn,
      [](QWidget* F) {
        QTableWidget* grid = Grid(F);
        const int rows = grid->rowCount();
        EXPECT_LT(RowOf(F, "POOL_MaximumItems"), 0);
        CycleCombo(F, "Pooled");
        EXPECT_EQ(grid->item(RowOf(F, "Pooled"), 1)->text(), QStringLiteral("True"));
        EXPECT_GT(grid->rowCount(), rows);
        EXPECT_GE(RowOf(F, "POOL_MaximumItems"), 0);
        CycleCombo(F, "Pooled");
        EXPECT_EQ(grid->rowCount(), rows);
        EXPECT_LT(RowOf(F, "POOL_MaximumItems"), 0);

        // Up on the first editable row and Enter on the last only swallow the
        // key.
        SelectValue(F, "Pooled");
        QTest::keyClick(Child(F, "cbParams")->focusProxy() ? Child(F, "cbParams")->focusProxy() : Child(F, "cbParams"),
                        Qt::Key_Up);
        EXPECT_EQ(grid->currentRow(), 1);
        SelectValue(F, grid->item(grid->rowCount() - 1, 0)->text());
        QWidget* last = F->focusWidget();
        ASSERT_NE(last, nullptr);
        QTest::keyClick(last, Qt::Key_Return);
        EXPECT_EQ(grid->currentRow(), grid->rowCount() - 1);
        // Down and Up move between rows, committing what was typed.
        TypeValue(F, "Database", "/data/d.db");
        EXPECT_EQ(grid->currentRow(), RowOf(F, "Database") + 1);
        QTest::keyClick(F->focusWidget(), Qt::Key_Up);
        EXPECT_EQ(grid->currentRow(), RowOf(F, "Database"));
        EXPECT_EQ(grid->item(RowOf(F, "Database"), 1)->text(), QStringLiteral("/data/d.db"));

        // A secret shows only as a mask and is edited with the password echo.
        const int pw = RowOf(F, "Password");
        EXPECT_EQ(grid->item(pw, 1)->text(), QStringLiteral("*****"));
        SelectValue(F, "Password");
        auto* edit = Child<QLineEdit>(F, "edtParams");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->text(), QStringLiteral("tiger"));
        for (int r = 0; r < grid->rowCount(); ++r)
          for (int c = 0; c < 3; ++c) EXPECT_FALSE(grid->item(r, c)->text().contains("tiger")) << r << "/" << c;
        QXScreenshot(F, QStringLiteral("forms_connedit_definition"));
        auto* pages = Child<QTabWidget>(F, "pcMain");
        pages->setCurrentIndex(1);
        QXScreenshot(F, QStringLiteral("forms_connedit_options"));
        pages->setCurrentIndex(0);
      },
      false));
  // Cancel leaves the component as it was.
  EXPECT_EQ(Lines(conn.GetParams()), u"Password=tiger");
}

TEST_F(FormsConnEdit, AConnectionStringRoundTrips) {
  struct Case {
    const char* What;
    String In;
    std::function<void(QWidget*)> User;
    String Out;
  };
  const Case cases[] = {
      {"unchanged", u"DriverID=Test;Database=/a.db", [](QWidget*) {}, u"Database=/a.db;DriverID=Test"},
      {"a value typed", u"DriverID=Test;Database=/a.db", [](QWidget* F) { TypeValue(F, "Database", "/b.db"); },
       u"Database=/b.db;DriverID=Test"},
      {"a secret and a value at its default", u"DriverID=Test;Password=pw;Pooled=False", [](QWidget*) {},
       u"Password=pw;DriverID=Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    String conn = c.In;
    QXAnswerNextModal([&](QWidget* AForm) {
      c.User(AForm);
      QTest::mouseClick(Child(AForm, "btnOk"), Qt::LeftButton);
    });
    EXPECT_TRUE(TfrmQXGUIxFormsConnEdit::Execute(conn, u"Conn"));
    EXPECT_EQ(conn, c.Out);
  }
}

TEST_F(FormsConnEdit, TestAndInfoReachARealSQLiteFile) {
  TQXTestTempFolder folder{"qxconnedit_db"};
  const String file = QXFromQString(QString::fromStdString((folder.Path() / "test.db").string()));
  TQXConnection conn;
  TStringList params;
  params.Add(u"Database=" + file);
  conn.SetParams(&params);
  conn.SetDriverName(u"SQLite");
  conn.SetLoginPrompt(false);
  conn.Open();
  ASSERT_TRUE(conn.GetConnected());
  TQXScriptedPrompts prompts;
  prompts.AnswerShowMessage();
  EXPECT_TRUE(Edit(&conn, [&](QWidget* F) {
    auto* pages = Child<QTabWidget>(F, "pcMain");
    auto* info = Child<QPlainTextEdit>(F, "mmInfo");
    // Untouched: the report is the connected component's own.
    pages->setCurrentIndex(2);
    EXPECT_TRUE(info->toPlainText().contains(QXToQString(file)));
    EXPECT_FALSE(info->toPlainText().contains("BusyTimeout=5000"));
    QXScreenshot(F, QStringLiteral("forms_connedit_info"));
    // After an edit: a fresh connection of the edited values.
    pages->setCurrentIndex(0);
    TypeValue(F, "BusyTimeout", "5000");
    const auto login = [](QWidget* ALogin) {
      EXPECT_EQ(ALogin->objectName(), QStringLiteral("frmQXGUIxFormsLogin"));
      QTest::mouseClick(Child(ALogin, "btnOk"), Qt::LeftButton);
    };
    QXAnswerNextModal(login);  // the report connects it
    pages->setCurrentIndex(2);
    EXPECT_TRUE(info->toPlainText().contains("BusyTimeout=5000"));
    pages->setCurrentIndex(0);
    // Test connects again, through a login of its own.
    QXAnswerNextModal(login);
    QTest::mouseClick(Child(F, "btnTest"), Qt::LeftButton);
  }));
  ASSERT_EQ(prompts.GetAsked().size(), 1u);
  EXPECT_NE(prompts.GetAsked()[0].find(u"Connection established successfully."), String::npos);
  EXPECT_EQ(conn.GetParams()->GetValues(u"BusyTimeout"), u"5000");
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(FMessages, std::vector<String>());
}
