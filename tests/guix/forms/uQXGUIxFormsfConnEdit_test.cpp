// The connection editor, worked as a user does: the grid's in-place editors by
// keys and clicks, the base chosen in the combos, OK writing back only what
// differs from the base, a secret never shown in the grid, and Test and Info on
// a real SQLite file; embedded, a definition edited in place through panels
// moved into another window; the driver's wizard and help page.
#include "uQXGUIxFormsfConnEdit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "../../drivers/uQXTestTempFolder_fixture.h"
#include "../../phys/uQXPhysTestDriver.h"
#include "QXGuiTest_fixture.h"
#include "RtlVersion.h"
#include "uQXCompClient.h"
#include "uQXGUIxFormsControls.h"
#include "uQXGUIxFormsMemo.h"
#include "uQXGUIxQtHook.h"
#include "uQXStanGUIHook.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Finds a descendant of AForm by its object name, at any depth, so a form and a window that merely
// holds its panels are searched alike. A miss is recorded as a non-fatal failure because gtest's
// fatal assertions need a void function; the null is still returned, and a caller that
// dereferences it will crash.
template <class T = QWidget>
T* Child(QWidget* AForm, const char* AName) {
  T* child = AForm->findChild<T*>(QLatin1String(AName));
  EXPECT_NE(child, nullptr) << AName;
  return child;
}

QTableWidget* Grid(QWidget* AForm) { return Child<QTableWidget>(AForm, "sgParams"); }

// The row of the parameter ANAme, or -1.
int RowOf(QWidget* AForm, const QString& AName) {
  // Compares the text of column 0 from the top and returns the first match. Rows appear and
  // disappear as values change, so the tests look the row up again after each edit rather than
  // keep an old index.
  QTableWidget* grid = Grid(AForm);
  for (int r = 0; r < grid->rowCount(); ++r)
    if (grid->item(r, 0) && grid->item(r, 0)->text() == AName) return r;
  return -1;
}

// Makes the parameter's row current by clicking its value cell. A failed ASSERT here returns only
// from this helper: the caller carries on, with the failure already recorded.
void SelectValue(QWidget* AForm, const QString& AName) {
  QTableWidget* grid = Grid(AForm);
  const int row = RowOf(AForm, AName);
  ASSERT_GE(row, 0) << AName.toStdString();
  // Scrolled into view first: visualItemRect is in viewport coordinates, and for a cell out of
  // view its centre would lie outside the viewport and the click would miss.
  grid->scrollToItem(grid->item(row, 1));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, 1)).center());
  ASSERT_EQ(grid->currentRow(), row);
}

// Types AText into the plain editor of the parameter and commits it with Enter.
void TypeValue(QWidget* AForm, const QString& AName, const QString& AText) {
  SelectValue(AForm, AName);
  auto* edit = Child<QLineEdit>(AForm, "edtParams");
  ASSERT_TRUE(edit->isVisible());
  // Select and Delete empty the editor before typing; keyClicks alone would add to or replace part
  // of the present value, and with an empty AText it would send nothing at all.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, AText);
  // Enter also moves the grid to the next row, so afterwards the current row is no longer that of
  // AName, unless it was the last one.
  QTest::keyClick(edit, Qt::Key_Return);
}

// Steps the parameter's combo to its next value with a double click. For a parameter with two
// values, such as Pooled, one call flips it and a second call brings the first value back.
void CycleCombo(QWidget* AForm, const QString& AName) {
  SelectValue(AForm, AName);
  auto* combo = Child<QComboBox>(AForm, "cbParams");
  ASSERT_TRUE(combo->isVisible());
  // An editable combo is covered by its line edit, which is what a real mouse would hit; a combo
  // without one returns null there and takes the click itself.
  QTest::mouseDClick(combo->lineEdit() ? static_cast<QWidget*>(combo->lineEdit()) : combo, Qt::LeftButton);
}

// The parameters without the base (the driver or the definition the component
// names).
String Lines(TStrings* AList) {
  String text;
  for (int i = 0; i < AList->GetCount(); ++i) {
    const String name = AList->GetNames(i);
    if (name == u"DriverID" || name == u"ConnectionDef") continue;
    // The separator depends on the text gathered so far, not on the index, so a skipped entry
    // leaves no stray semicolon: "DriverID=Test", "Database=/a.db" gives "Database=/a.db".
    text += (text.empty() ? u"" : u";") + AList->GetStrings(i);
  }
  return text;
}

// A test driver with a connection wizard that fills in a database.
class TWizardTestDriver : public TTestDriver, public IQXPhysDriverConnectionWizard {
  QX_PHYS_DRIVER_CLASS(TWizardTestDriver, TTestDriver)
  QX_INTERFACES(TTestDriver, IQXPhysDriverConnectionWizard)
 public:
  using TTestDriver::TTestDriver;
  // The name under which the tests select this driver; it differs from "Test" so that the driver
  // with a wizard and the one without can be used side by side.
  static String GetBaseDriverID() { return u"TestWizard"; }
  bool RunConnectionWizard(IQXStanConnectionDef* AConnectionDef) override {
    // Writes straight into the definition the editor passes in; the test then expects the value in
    // the grid and, after OK, in the component.
    AConnectionDef->GetParams()->SetValues(u"Database", u"/wizard/chosen.db");
    return true;
  }
};

// Records the documents the editor opens instead of opening them.
class TRecordingHook : public TQXGUIxQtHook {
 public:
  // Installs itself on construction and keeps the hook it displaced, which the destructor puts
  // back. Instances must therefore be destroyed in the reverse order of their creation.
  TRecordingHook() : FPrevious(QXSetGUIHook(this)) {}
  ~TRecordingHook() override { QXSetGUIHook(FPrevious); }
  void OpenDocument(const String& ATarget) override { FOpened.push_back(ATarget); }
  std::vector<String> FOpened;

 private:
  TQXGUIHook* FPrevious;
};

// Gives each test a settings folder of its own, a manager scope to add definitions to, and a list
// of the messages of exceptions that reach the application's handler. Such exceptions do not fail
// a test by themselves, so tests compare FMessages with an empty list at the end.
class FormsConnEdit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static handle loads the library once per process and is not closed; RTLD_GLOBAL makes
    // its symbols available to libraries loaded later.
    static void* engine = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(engine, nullptr);
  }
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one are different states, so a flag is kept beside the text.
    // The text is copied because setenv may invalidate the pointer getenv returned.
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    // The handler captures this, so TearDown has to put the previous one back before the fixture
    // object is destroyed.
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
    // The answer is registered before Execute, which blocks until the dialog closes. The lambda
    // can capture by reference because AUser and AOk live until then. A failed ASSERT inside AUser
    // leaves only AUser, so the button is still clicked and the dialog does not hang.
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
  // Saved is compared after Lines has removed the driver and definition entries. With Pooled=True
  // one double click returns to the default False, so nothing is saved; Foo=1 is not listed for
  // the driver and is dropped, while Database=/a.db stays.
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
         // Qt emits activated only for a user's choice, not for setCurrentText, so the signal is
         // sent by hand; without it the editor would not be told that a driver was picked.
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
    // Splits Params at the semicolons. "Foo=1;Database=/a.db" has its semicolon at 5: characters 0
    // to 4 are added, start becomes 6, and the next search finds none, so the rest is added. The
    // break is needed there, since npos + 1 wraps to 0 and would start over.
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
    // An empty SavedDriver means the case does not check the driver, as in the cases that keep the
    // definition.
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
        // The row count while Pooled is off. The POOL_ rows are listed only while it is True, so
        // the count must grow after the first double click and return to exactly this number after
        // the second.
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
        // Pooled is at row 1, the first editable row. Row 0 lies above it, so the check shows that
        // Up neither enters row 0 nor leaves the grid.
        EXPECT_EQ(grid->currentRow(), 1);
        SelectValue(F, grid->item(grid->rowCount() - 1, 0)->text());
        // The last row may use either kind of editor, so the key goes to whichever widget holds
        // the form's focus.
        QWidget* last = F->focusWidget();
        ASSERT_NE(last, nullptr);
        QTest::keyClick(last, Qt::Key_Return);
        EXPECT_EQ(grid->currentRow(), grid->rowCount() - 1);
        // Down and Up move between rows, committing what was typed.
        TypeValue(F, "Database", "/data/d.db");
        // Enter committed the value and went down one row, where a new editor took the focus; the
        // Up below is sent to that editor and comes back to Database.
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
        // Searches all three columns of each row while the password's editor is open and holds the
        // plain text, the moment at which a copy into a cell would be most likely to show.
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
  // The text has no separate driver property, so DriverID must come back in it; here it is the
  // last entry in each result. Pooled=False equals the driver's default and disappears, whereas
  // the password is returned in plain text, since the mask belongs to the grid only.
  const Case cases[] = {
      {"unchanged", u"DriverID=Test;Database=/a.db", [](QWidget*) {}, u"Database=/a.db;DriverID=Test"},
      {"a value typed", u"DriverID=Test;Database=/a.db", [](QWidget* F) { TypeValue(F, "Database", "/b.db"); },
       u"Database=/b.db;DriverID=Test"},
      {"a secret and a value at its default", u"DriverID=Test;Password=pw;Pooled=False", [](QWidget*) {},
       u"Password=pw;DriverID=Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Execute writes its result into the string it is given, so it gets a copy and the case stays
    // constant.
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
  // Declared before the connection, so the folder is destroyed after it, when the database file is
  // no longer in use.
  TQXTestTempFolder folder{"qxconnedit_db"};
  const String file = QXFromQString(QString::fromStdString((folder.Path() / "test.db").string()));
  TQXConnection conn;
  TStringList params;
  params.Add(u"Database=" + file);
  conn.SetParams(&params);
  conn.SetDriverName(u"SQLite");
  // Lets the Open below run without a login dialog. The connections the editor makes for edited
  // values still show one, which the login answers further down deal with.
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
    // Each registration answers one modal, so this lambda is registered twice, once before each
    // step that connects. The name check makes sure the dialog being answered is the login and not
    // some other one.
    const auto login = [](QWidget* ALogin) {
      EXPECT_EQ(ALogin->objectName(), QStringLiteral("frmQXGUIxFormsLogin"));
      QTest::mouseClick(Child(ALogin, "btnOk"), Qt::LeftButton);
    };
    QXAnswerNextModal(login);  // the report connects it
    // The report is made on the change of page, inside this call. QTabWidget signals only a real
    // change of index, so the return to page 0 before typing is also what lets page 2 be entered
    // again.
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
  // The component was open when the editor started; once OK has written changed parameters to it,
  // it is expected to be closed.
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(FMessages, std::vector<String>());
}

namespace {

// A window of another program that takes over the embedded editor's panels,
// one page each.
struct THostWindow {
  // Must stay declared before FPages, whose initializer takes it as parent; members are built in
  // declaration order.
  QWidget FWindow;
  QTabWidget* FPages = new QTabWidget(&FWindow);
  explicit THostWindow(TfrmQXGUIxFormsConnEdit& AEditor) {
    auto* layout = new QVBoxLayout(&FWindow);
    layout->addWidget(FPages);
    // addTab makes the panels children of this window. Were the window destroyed first, it would
    // delete panels that the editor also frees, so the tests declare the host before the editor
    // and it is destroyed after it.
    FPages->addTab(AEditor.GetConnectionPanel(), QStringLiteral("Definition"));
    FPages->addTab(AEditor.GetOptionsPanel(), QStringLiteral("Options"));
    FPages->addTab(AEditor.GetInfoPanel(), QStringLiteral("Info"));
    FWindow.resize(500, 480);
    FWindow.show();
    // A constructor cannot use gtest's fatal assertions, so a window that never appears is
    // recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
  }
};

}  // namespace

TEST_F(FormsConnEdit, EmbeddedTheDefinitionIsEditedInPlaceThroughPanelsInAnotherWindow) {
  IPtr<IQXStanConnectionDef> def =
      AddConnectionDef(FScope, u"X", u"DriverID=Test;Database=/data/x.db;FetchOptions.RowsetSize=17");
  std::optional<THostWindow> host;  // outlives the editor, which frees its panels
  std::unique_ptr<TfrmQXGUIxFormsConnEdit> form = TfrmQXGUIxFormsConnEdit::CreateForConnectionDefEditor();
  int changes = 0;
  // Connected before LoadData, so the later check for exactly 1 also proves that loading, showing
  // and saving an unchanged definition report no modification.
  form->OnModified = [&] { ++changes; };
  form->LoadData(def.Get());
  // The form has not been shown yet, so isVisible would be false for every child. isVisibleTo
  // tells whether the child would appear if the form were shown.
  EXPECT_FALSE(Child(form.get(), "cbConnectionDefName")->isVisibleTo(form.get()));
  EXPECT_FALSE(Child(form.get(), "btnTest")->isVisibleTo(form.get()));
  EXPECT_FALSE(form->GetOkButton()->isVisibleTo(form.get()));
  EXPECT_EQ(Child<QComboBox>(form.get(), "cbServerID")->currentText(), QStringLiteral("Test"));
  EXPECT_EQ(Grid(form.get())->item(RowOf(form.get(), "Database"), 1)->text(), QStringLiteral("/data/x.db"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  {
    // The editor shown before the form was laid out sits over its value cell.
    QTableWidget* grid = Grid(form.get());
    // The cell's rectangle is in viewport coordinates and geometry() is relative to the combo's
    // parent; equal corners thus mean the combo lies exactly on the value cell. The height is left
    // unchecked.
    const QRect cell = grid->visualRect(grid->model()->index(grid->currentRow(), 1));
    EXPECT_EQ(Child(form.get(), "cbParams")->geometry().topLeft(), cell.topLeft());
    EXPECT_EQ(Child(form.get(), "cbParams")->width(), cell.width());
  }
  // No password set: the cell says so rather than showing a mask.
  EXPECT_EQ(Grid(form.get())->item(RowOf(form.get(), "Password"), 1)->text(), QString());
  QXScreenshot(form.get(), QStringLiteral("forms_connedit_embedded"));
  form->hide();

  // Nothing changed: the definition reads back as it was.
  form->SaveData();
  EXPECT_EQ(def->GetParams()->GetValues(u"Database"), u"/data/x.db");
  EXPECT_EQ(Trim(def->GetParams()->GetValues(u"FetchOptions.RowsetSize")), u"17");

  // From here on the panels are descendants of the host's window and no longer of the form, so the
  // lookups are given FWindow; searching the form for the grid would find nothing.
  host.emplace(*form);
  TypeValue(&host->FWindow, "Database", "/data/y.db");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(form->GetModified());
  host->FPages->setCurrentIndex(1);
  // Expands the option panels. A field in a collapsed panel is not visible, and the check two
  // lines below would stop the test.
  Child<TQXGUIxFormsPanelTree>(&host->FWindow, "ptreeOptions")->ChangeAllState(true);
  auto* rowset = Child<QLineEdit>(&host->FWindow, "fo_edtRowSetSize");
  ASSERT_TRUE(rowset->isVisible());
  EXPECT_EQ(rowset->text(), QStringLiteral("17"));
  rowset->selectAll();
  QTest::keyClicks(rowset, "42");
  // Leaving the field with Tab ends its editing; the selected 17 has already been replaced by the
  // typed 42.
  QTest::keyClick(rowset, Qt::Key_Tab);
  host->FPages->setCurrentIndex(0);
  // A value typed but not yet committed is saved too.
  SelectValue(&host->FWindow, "User_Name");
  // No Enter follows: the text exists only in the open editor, and SaveData has to pick it up from
  // there.
  QTest::keyClicks(Child<QLineEdit>(&host->FWindow, "edtParams"), "scott");
  form->SaveData();
  EXPECT_FALSE(form->GetModified());
  EXPECT_EQ(def->GetName(), u"X");
  EXPECT_EQ(def->GetDriverID(), u"Test");
  EXPECT_EQ(def->GetParams()->GetValues(u"Database"), u"/data/y.db");
  EXPECT_EQ(def->GetParams()->GetValues(u"User_Name"), u"scott");
  EXPECT_EQ(Trim(def->GetParams()->GetValues(u"FetchOptions.RowsetSize")), u"42");

  // Another definition in the same form, after the previous one is forgotten.
  IPtr<IQXStanConnectionDef> other = AddConnectionDef(FScope, u"Y", u"DriverID=Test;Database=/data/other.db");
  // The parameters of X must not linger: Y sets no User_Name, so the "scott" typed for X has to be
  // gone from the grid after loading.
  form->ResetState(true);
  form->LoadData(other.Get());
  EXPECT_FALSE(form->GetModified());
  QWidget* w = &host->FWindow;
  EXPECT_EQ(Grid(w)->item(RowOf(w, "Database"), 1)->text(), QStringLiteral("/data/other.db"));
  EXPECT_EQ(Grid(w)->item(RowOf(w, "User_Name"), 1)->text(), QString());
  EXPECT_EQ(FMessages, std::vector<String>());
}

TEST_F(FormsConnEdit, EmbeddedReadOnlyOpensNoEditorAndEachPageRevertsOnItsOwn) {
  IPtr<IQXStanConnectionDef> def =
      AddConnectionDef(FScope, u"X", u"DriverID=Test;Database=/data/x.db;FetchOptions.RowsetSize=17");
  std::optional<THostWindow> host;
  std::unique_ptr<TfrmQXGUIxFormsConnEdit> form = TfrmQXGUIxFormsConnEdit::CreateForConnectionDefEditor();
  form->LoadData(def.Get());
  host.emplace(*form);
  QWidget* w = &host->FWindow;
  QTableWidget* grid = Grid(w);

  form->SetReadOnly(true);
  // A read-only grid still lets its rows be selected, which SelectValue itself asserts; only the
  // in-place editor stays hidden.
  SelectValue(w, "Database");
  EXPECT_FALSE(Child(w, "edtParams")->isVisible());
  EXPECT_FALSE(Child(w, "cbServerID")->isEnabled());
  EXPECT_FALSE(Child(w, "ptreeOptions")->isEnabled());
  EXPECT_EQ(grid->item(RowOf(w, "Database"), 1)->foreground().color(), grid->palette().color(QPalette::Dark));
  form->SetReadOnly(false);
  // Database is still the current row from the read-only step, so another row is selected first to
  // make the next click a real change of row.
  SelectValue(w, "Pooled");
  SelectValue(w, "Database");
  EXPECT_TRUE(Child(w, "edtParams")->isVisible());
  EXPECT_NE(grid->item(RowOf(w, "Database"), 1)->foreground().color(), grid->palette().color(QPalette::Dark));

  struct Case {
    const char* What;
    int Page;
    String Database, RowsetSize;
  };
  // The cases share one form and one definition without reloading, so their order matters and the
  // results add up: 17 survives page 2 and goes with page 1, and the database goes with page 0
  // while the row set size is still empty from the case before.
  const Case cases[] = {
      {"the Info page reverts nothing", 2, u"/data/x.db", u"17"},
      {"the Options page reverts the options only", 1, u"/data/x.db", u""},
      {"the Definition page reverts the parameters only", 0, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    {
      // As the embedding window chooses the page: no report is made for it.
      const QSignalBlocker quiet(form->GetPageControl());
      // The blocker lasts only to the closing brace, so the page control signals again when
      // ResetPage runs. ResetPage takes its page from this index, the only thing that differs
      // between the cases.
      form->GetPageControl()->setCurrentIndex(c.Page);
    }
    form->ResetPage();
    form->SaveData();
    EXPECT_EQ(def->GetParams()->GetValues(u"Database"), c.Database);
    EXPECT_EQ(Trim(def->GetParams()->GetValues(u"FetchOptions.RowsetSize")), c.RowsetSize);
    EXPECT_EQ(def->GetName(), u"X");
    EXPECT_EQ(def->GetDriverID(), u"Test");
  }
  // What the grid shows after the revert is what was saved.
  EXPECT_EQ(grid->item(RowOf(w, "Database"), 1)->text(), QString());
  EXPECT_EQ(FMessages, std::vector<String>());
}

TEST_F(FormsConnEdit, WizardAndHelpFollowTheDriver) {
  // Registered before the connections are made and, as the first local, removed after everything
  // else in the test is gone.
  TTestDriverClassRegistration wizard(TWizardTestDriver::StaticClass());
  TRecordingHook hook;
  TQXScriptedPrompts prompts;
  struct Case {
    const char* What;
    String Driver;
    const char* Button;
    String Asked, Opened, Database;
  };
  // Asked is a fragment looked for in the prompt, while Opened must equal the whole target. An
  // empty string in either means that nothing may be asked or opened.
  const Case cases[] = {
      {"no wizard: a warning", u"Test", "btnWizard", u"The wizard is not implemented for this driver.", u"", u""},
      {"the wizard fills the grid", u"TestWizard", "btnWizard", u"", u"", u"/wizard/chosen.db"},
      {"a known driver's page", u"SQLite", "btnWiki", u"", String(QX_HELP_URL) + u"Connect_to_SQLite_database.html",
       u""},
      {"no page for the driver", u"Test", "btnWiki", u"Information for the [Test] driver is not accessible", u"",
       u""},
      {"an unknown driver", u"Nowhere", "btnWiki", u"Information for the [Nowhere] driver is not accessible", u"",
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // An answer is queued only where a prompt is expected. Button is a character pointer, so it is
    // compared through std::string to match the text and not the address.
    if (c.Button == std::string("btnWizard") && !c.Asked.empty()) prompts.AnswerMessage(mrOk);
    if (c.Button == std::string("btnWiki") && !c.Asked.empty()) prompts.AnswerShowMessage();
    // The prompts object spans all cases and its list keeps growing, so each case compares against
    // the count at its own start.
    const size_t asked = prompts.GetAsked().size();
    hook.FOpened.clear();
    TQXConnection conn;
    conn.SetDriverName(c.Driver);
    EXPECT_TRUE(Edit(&conn, [&](QWidget* F) {
      if (c.Driver == u"Nowhere") {
        // With a driver that is not known there are no parameters to list, and a single row
        // remains.
        EXPECT_EQ(Grid(F)->rowCount(), 1);
      }
      QTest::mouseClick(Child(F, c.Button), Qt::LeftButton);
      if (!c.Database.empty()) {
        EXPECT_EQ(Grid(F)->item(RowOf(F, "Database"), 1)->text(), QXToQString(c.Database));
      }
    }));
    ASSERT_EQ(prompts.GetAsked().size(), asked + (c.Asked.empty() ? 0 : 1));
    if (!c.Asked.empty()) {
      EXPECT_NE(prompts.GetAsked().back().find(c.Asked), String::npos) << QXToQString(prompts.GetAsked().back()).toStdString();
    }
    EXPECT_EQ(hook.FOpened, c.Opened.empty() ? std::vector<String>() : std::vector<String>{c.Opened});
    // OK has closed the editor by now, so this shows that the wizard's value got past the grid and
    // into the component.
    EXPECT_EQ(conn.GetParams()->GetValues(u"Database"), c.Database);
  }
  EXPECT_EQ(FMessages, std::vector<String>());
}

TEST_F(FormsConnEdit, TheScriptPageRunsStepsAndSkipsOverTheEditedConnection) {
  TQXTestTempFolder folder{"qxconnedit_sql"};
  const String file = QXFromQString(QString::fromStdString((folder.Path() / "script.db").string()));
  TQXConnection conn;
  TStringList params;
  params.Add(u"Database=" + file);
  conn.SetParams(&params);
  conn.SetDriverName(u"SQLite");
  EXPECT_FALSE(Edit(
      &conn,
      [&](QWidget* F) {
        // The report connects the test connection through its login (the
        // answer waits for a modal, so nothing may run the event loop before
        // the login shows); the script page then runs on it.
        QXAnswerNextModal([](QWidget* ALogin) { QTest::mouseClick(Child(ALogin, "btnOk"), Qt::LeftButton); });
        Child<QTabWidget>(F, "pcMain")->setCurrentIndex(2);
        // The keys reach the page's actions in the active window.
        F->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(F));
        Child<QTabWidget>(F, "pcMain")->setCurrentIndex(3);
        auto* script = Child<TQXGUIxFormsMemo>(F, "mmScript");
        auto* log = Child<QPlainTextEdit>(F, "mmLog");
        script->setFocus();
        QTest::keyClicks(script, "create table t(a integer);");
        QTest::keyClick(script, Qt::Key_Return);
        QTest::keyClicks(script, "insert into t values(1);");
        QTest::keyClick(script, Qt::Key_F9);
        // The caret is given as column and line, both from 0. "insert into t values(1);" has 24
        // characters, so a full run leaves the caret at the end of the second line.
        EXPECT_EQ(script->GetCaretPos(), QPoint(24, 1));
        EXPECT_FALSE(log->toPlainText().isEmpty());
        QXScreenshot(F, QStringLiteral("forms_connedit_sql"));

        // Step by step from the caret: an error leaves the caret on its
        // command; a skip passes over it.
        script->SetLines(u"insert into t values(2);\ninsert into nosuch values(3);\ninsert into t values(4);");
        QTest::keyClick(script, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(script, Qt::Key_F7);
        EXPECT_EQ(script->GetCaretPos(), QPoint(0, 1));
        QTest::keyClick(script, Qt::Key_F7);
        EXPECT_EQ(script->GetCaretPos(), QPoint(0, 1));
        QTest::keyClick(script, Qt::Key_F7, Qt::ShiftModifier);
        EXPECT_EQ(script->GetCaretPos(), QPoint(0, 2));
        QTest::keyClick(script, Qt::Key_F7);
        EXPECT_EQ(script->GetCaretPos(), QPoint(24, 2));

        // A log line of the failed command leads back to it.
        QTextBlock line = log->document()->firstBlock();
        while (line.isValid() && line.userState() != 1) line = line.next();
        // The search stops at the first log block whose user state is 1, the mark of the failed
        // command's line; an invalid block means that the log has none.
        ASSERT_TRUE(line.isValid()) << log->toPlainText().toStdString();
        QTextCursor at(line);
        log->setTextCursor(at);
        QTest::mouseDClick(log->viewport(), Qt::LeftButton, {}, log->cursorRect(at).center());
        EXPECT_EQ(script->GetCaretPos(), QPoint(0, 1));

        // Input and pauses go through the prompts; a hidden answer is typed
        // with the password echo.
        TQXScriptedPrompts prompts;
        // Answers are used in the order given, which must match the script: the hidden ACCEPT, the
        // PAUSE, then the second ACCEPT.
        prompts.AnswerInput(true, u"s3cret").AnswerShowMessage().AnswerInput(true, u"Ann");
        script->SetLines(
            u"VARIABLE p CHAR(20)\nVARIABLE n CHAR(20)\nACCEPT p CHAR PROMPT 'Password?' HIDE\n"
            u"PAUSE half way\nACCEPT n CHAR PROMPT 'Name?'\n");
        QTest::keyClick(script, Qt::Key_F9);
        ASSERT_EQ(prompts.GetAsked().size(), 3u);
        EXPECT_NE(prompts.GetAsked()[0].find(u"Enter value"), String::npos);
        EXPECT_NE(prompts.GetAsked()[0].find(u"Password?"), String::npos);
        EXPECT_NE(prompts.GetAsked()[1].find(u"half way\r\nPress OK to continue script execution"), String::npos);
        EXPECT_NE(prompts.GetAsked()[2].find(u"Name?"), String::npos);
        EXPECT_EQ(prompts.GetPasswordEcho(), (std::vector<bool>{true, false}));  // the two input boxes
        EXPECT_FALSE(log->toPlainText().contains("s3cret"));
      },
      false));
  TQXConnection check;
  check.SetParams(&params);
  check.SetDriverName(u"SQLite");
  check.SetLoginPrompt(false);
  // Read through a new connection, so the rows must really be in the file although the editor was
  // cancelled. 1 comes from the full run, 2 and 4 from the steps; 3 is absent because its command
  // failed and was then skipped.
  EXPECT_EQ(check.ExecSQLScalar(u"select group_concat(a) from t").AsString(), u"1,2,4");
}
