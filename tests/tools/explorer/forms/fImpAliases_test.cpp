// The two BDE dialogs offscreen: the alias grid over the export fixture (its OEM-coded names, the
// checks, Select All and Unselect All), what OK and Cancel import, the overwrite question through
// the prompts, and the BDE compatibility dialog's two boxes.
#include "fImpAliases.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QXGuiTest_fixture.h"
#include "RtlString.h"
#include "bde_standin.h"
#include "fMakeBDECompatible.h"
#include "uQXCompBDEAliasImport.h"
#include "uQXStanFactory.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;
using Quonix::BDEStandin::TScriptedSession;

namespace {

// A settings store and a definition file in a folder of the test's own.
class BDEDialogs : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // Kept apart from the value, because a variable that is unset and one that is set but empty
    // need different treatment in TearDown.
    FHadOld = old != nullptr;
    // Copied at once: the pointer from getenv may no longer be valid after the setenv below.
    if (old) FOld = old;
    char dir[] = "/tmp/qxbdeformXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FDir = dir;
    // Settings looked up through this variable now land in the test's folder and leave the user's
    // own alone.
    setenv("XDG_CONFIG_HOME", dir, 1);
    FDefFile = FDir / "defs.ini";
    WriteFile(FDefFile, "[DEMO]\nDriverID=SQLite\nDatabase=/data/demo.db\n");
  }
  void TearDown() override {
    if (FHadOld)
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(FDir);
  }
  static void WriteFile(const std::filesystem::path& APath, const std::string& AText) {
    std::ofstream(APath, std::ios::binary) << AText;
  }
  // Returns the raw bytes, so that a test can prove a file was not rewritten at all, not even with
  // equal content in another layout.
  static std::string ReadFile(const std::filesystem::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  String DefFile() const { return Utf8ToString(FDefFile.string()); }

  // Loads the file into a new definitions object, so the names are those really saved, not those
  // some dialog still holds in memory. They are sorted, which frees the expected lists from the
  // order in the file.
  std::vector<std::string> Names() const {
    IPtr<IQXStanConnectionDefs> defs;
    QXCreateInterface(defs);
    defs->GetStorage()->SetFileName(DefFile());
    defs->Load();
    std::vector<std::string> names;
    for (int i = 0; i < defs->GetCount(); ++i) names.push_back(Utf8Encode(defs->GetConnectionDefs(i)->GetName()));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The grid's rows as "check|alias|driver".
  static std::vector<std::string> Rows(QTableWidget* AGrid) {
    std::vector<std::string> rows;
    for (int r = 0; r < AGrid->rowCount(); ++r)
      rows.push_back(std::string(AGrid->item(r, 0)->checkState() == Qt::Checked ? "x|" : " |") +
                     AGrid->item(r, 1)->text().toStdString() + "|" + AGrid->item(r, 2)->text().toStdString());
    return rows;
  }
  // Answers the next import dialog: AWork on it, then a click on the named button.
  static void Answer(std::function<void(QWidget*, QTableWidget*)> AWork, const char* AButton) {
    // Call this before Execute, which blocks while its dialog is open; the handler runs from
    // inside that call. By then Answer has returned, so the work is moved into the handler, and
    // AButton, kept as a bare pointer, must be a literal or something else that lives as long.
    QXAnswerNextModal([AWork = std::move(AWork), AButton](QWidget* AModal) {
      auto* grid = AModal->findChild<QTableWidget*>(QStringLiteral("grAliases"));
      ASSERT_NE(grid, nullptr);
      AWork(AModal, grid);
      QTest::mouseClick(AModal->findChild<QPushButton*>(QLatin1String(AButton)), Qt::LeftButton);
    });
  }
  static void Click(QWidget* AModal, const char* AName) {
    QTest::mouseClick(AModal->findChild<QPushButton*>(QLatin1String(AName)), Qt::LeftButton);
  }
  // Toggles a row's check as a user does: the cell made current, then the space bar.
  static void ToggleRow(QTableWidget* AGrid, const QString& AAlias) {
    // The search covers all columns, so the alias must not equal a driver name shown in the grid;
    // exactly one hit is required before its row is used.
    const QList<QTableWidgetItem*> found = AGrid->findItems(AAlias, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    AGrid->setFocus();
    // Column 0 holds the check, and the space bar acts on the current cell, so the focus and the
    // cell must be set before the key is sent.
    AGrid->setCurrentCell(found[0]->row(), 0);
    QTest::keyClick(AGrid, Qt::Key_Space);
  }

  std::filesystem::path FDir, FDefFile;
  std::string FOld;
  bool FHadOld = false;
};

TEST_F(BDEDialogs, TheGridShowsTheDecodedAliasesSortedAndChecked) {
  TScriptedSession session;
  const std::string original = ReadFile(FDefFile);
  Answer(
      [](QWidget* AModal, QTableWidget* AGrid) {
        // The order goes by character code, not by the rules of a language: Db2Prod comes before
        // DbaseFiles because '2' is below 'b', and Ñandú SQL comes last because Ñ lies beyond the
        // ASCII letters.
        EXPECT_EQ(Rows(AGrid), (std::vector<std::string>{
                                   "x|AccessDb|MSACCESS", "x|Db2Prod|DB2", "x|DbaseFiles|DBASE",
                                   "x|IBEmployee|INTRBASE", "x|LiteViaOdbc|SQLite3 ODBC", "x|Oracle Müller|ORACLE",
                                   "x|ParadoxOdbc|PARADOX", "x|Straße Paradox|PARADOX", "x|Ñandú SQL|MSSQL"}));
        // Follows the false given to Execute as its second argument; the overwrite test passes
        // true and finds the box checked.
        EXPECT_FALSE(AModal->findChild<QCheckBox*>(QStringLiteral("cbOverwrite"))->isChecked());
        ToggleRow(AGrid, QStringLiteral("Db2Prod"));
        QXScreenshot(AModal, QStringLiteral("explorer_import_aliases"));
        // No parameter of an alias reaches the dialog.
        for (int r = 0; r < AGrid->rowCount(); ++r)
          for (int c = 0; c < AGrid->columnCount(); ++c)
            EXPECT_FALSE(AGrid->item(r, c)->text().contains(QStringLiteral("secret")));
      },
      "btnCancel");
  // A row was toggled before Cancel, yet the result is false and the file keeps its bytes.
  EXPECT_FALSE(TfrmImportAliases::Execute(DefFile(), false, &session));
  EXPECT_EQ(ReadFile(FDefFile), original);
}

TEST_F(BDEDialogs, OkImportsOnlyTheCheckedAliases) {
  TScriptedSession session;
  Answer(
      [](QWidget* AModal, QTableWidget* AGrid) {
        // All rows start checked, so Unselect All comes first: otherwise Select All would have
        // nothing to change and its check would prove nothing. The last two toggles then start
        // from an empty selection.
        Click(AModal, "btnUnselectAll");
        for (const std::string& r : Rows(AGrid)) EXPECT_EQ(r[0], ' ') << r;
        Click(AModal, "btnSelectAll");
        for (const std::string& r : Rows(AGrid)) EXPECT_EQ(r[0], 'x') << r;
        Click(AModal, "btnUnselectAll");
        ToggleRow(AGrid, QStringLiteral("Db2Prod"));
        ToggleRow(AGrid, QStringLiteral("Oracle Müller"));
      },
      "btnOk");
  EXPECT_TRUE(TfrmImportAliases::Execute(DefFile(), false, &session));
  // DEMO was in the file before; only the two toggled aliases have joined it.
  EXPECT_EQ(Names(), (std::vector<std::string>{"DEMO", "Db2Prod", "Oracle Müller"}));
}

TEST_F(BDEDialogs, OkWithNothingCheckedImportsNothing) {
  TScriptedSession session;
  const std::string original = ReadFile(FDefFile);
  Answer([](QWidget* AModal, QTableWidget*) { Click(AModal, "btnUnselectAll"); }, "btnOk");
  // The result is false although OK was pressed, just as after Cancel.
  EXPECT_FALSE(TfrmImportAliases::Execute(DefFile(), true, &session));
  EXPECT_EQ(ReadFile(FDefFile), original);
}

TEST_F(BDEDialogs, TheOverwriteQuestionAnsweredYesNoAndCancel) {
  const std::filesystem::path exportFile = FDir / "export.ini";
  // The alias has the name of the connection already in the definition file, which is what brings
  // up the question.
  WriteFile(exportFile, "[ALIAS:DEMO]\nTYPE=DB2\nDB2 DSN=D\nPASSWORD=never-shown\n");
  const std::string original = ReadFile(FDefFile);
  // Names leaves out DEMO_1, which each round adds to the file and to the expected list.
  struct TCase {
    int Answer;
    std::vector<std::string> Names;
    bool FileUnchanged;
  };
  // Yes replaces DEMO, so no name is added. No keeps it and looks for a free name: DEMO_1 is
  // taken, so the import becomes DEMO_2. Cancel leaves the file as it was.
  const std::vector<TCase> cases = {{mrYes, {"DEMO"}, false}, {mrNo, {"DEMO", "DEMO_2"}, false},
                                    {mrCancel, {"DEMO"}, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    // Each round starts from the same file, since the round before may have imported into it.
    WriteFile(FDefFile, original);
    // DEMO_1 taken as well: "No" imports under the next free name.
    { std::ofstream(FDefFile, std::ios::app) << "\n[DEMO_1]\nDriverID=SQLite\n"; }
    const std::string before = ReadFile(FDefFile);
    TQXBDEExportSession session(Utf8ToString(exportFile.string()));
    // New for each round, so the list of questions asked holds this round's alone, and one is the
    // right count.
    TQXScriptedPrompts prompts;
    prompts.AnswerMessage(c.Answer);
    Answer(
        [](QWidget* AModal, QTableWidget*) {
          EXPECT_TRUE(AModal->findChild<QCheckBox*>(QStringLiteral("cbOverwrite"))->isChecked());
        },
        "btnOk");
    // True for Cancel in the question as well, so the result alone does not tell whether anything
    // was imported.
    EXPECT_TRUE(TfrmImportAliases::Execute(DefFile(), true, &session));
    ASSERT_EQ(prompts.GetAsked().size(), 1u);
    EXPECT_EQ(Utf8Encode(prompts.GetAsked()[0]),
              "MessageDlg: Confirmation: Would you like to overwrite existing connection [DEMO]?");
    std::vector<std::string> expected = c.Names;
    expected.push_back("DEMO_1");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    // Yes and Cancel end with the same names, DEMO and DEMO_1, so only the bytes of the file show
    // that Cancel changed nothing.
    if (c.FileUnchanged) {
      EXPECT_EQ(ReadFile(FDefFile), before);
    }
  }
}

TEST_F(BDEDialogs, MakeBDECompatibleAddsTheRulesOnlyWhenConfirmed) {
  IPtr<IQXStanConnectionDefs> defs;
  QXCreateInterface(defs);
  IPtr<IQXStanConnectionDef> def = defs->AddConnectionDef();
  def->SetDriverID(u"Ora");
  // Reads the definition's options into a new container on every call, so the rules found are
  // those stored in the definition itself. It returns the target types in rule order, not just
  // their number, and an empty list when there are no rules.
  auto ruleCount = [&] {
    IPtr<IQXStanOptions> opts(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                      TQXUpdateOptions::StaticClass(),
                                                      TQXResourceOptions::StaticClass(), nullptr));
    def->ReadOptions(opts->GetFormatOptions(), opts->GetUpdateOptions(), opts->GetFetchOptions(),
                     opts->GetResourceOptions());
    TQXMapRules* rules = opts->GetFormatOptions()->GetMapRules();
    std::vector<TQXDataType> targets;
    for (int i = 0; i < rules->GetCount(); ++i) targets.push_back(rules->GetItems(i)->GetTargetDataType());
    return targets;
  };
  QXAnswerNextModal([](QWidget* AModal) {
    auto* bcd = AModal->findChild<QCheckBox*>(QStringLiteral("cbEnableBCD"));
    auto* ints = AModal->findChild<QCheckBox*>(QStringLiteral("cbEnableIntegers"));
    ASSERT_TRUE(bcd && ints);
    // The boxes start from the last two arguments of Execute: false for BCD, true for integers.
    EXPECT_FALSE(bcd->isChecked());
    EXPECT_TRUE(ints->isChecked());
    // Clicks near the left edge, where the check mark is drawn; the middle of a wide box may lie
    // beyond its label and miss.
    QTest::mouseClick(bcd, Qt::LeftButton, {}, QPoint(6, bcd->height() / 2));
    QXScreenshot(AModal, QStringLiteral("explorer_make_bde_compatible"));
    // BCD was ticked before this, so the empty rule list afterwards shows that a changed box
    // counts for nothing without OK.
    QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  EXPECT_FALSE(TfrmMakeBDECompatible::Execute(def.Get(), false, true));
  EXPECT_TRUE(ruleCount().empty());

  QXAnswerNextModal([](QWidget* AModal) {
    auto* bcd = AModal->findChild<QCheckBox*>(QStringLiteral("cbEnableBCD"));
    // The dialog starts from the arguments again, not from the cancelled choice, so one click
    // turns BCD on and both boxes are checked at OK.
    QTest::mouseClick(bcd, Qt::LeftButton, {}, QPoint(6, bcd->height() / 2));
    QTest::mouseClick(AModal->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  });
  EXPECT_TRUE(TfrmMakeBDECompatible::Execute(def.Get(), false, true));
  // Integers and BCD on: the two integer rules, Double to BCD, then the three string rules.
  using DT = TQXDataType;
  // The order is compared too, so a rule added in another place fails here even if the set of
  // types is the same.
  EXPECT_EQ(ruleCount(), (std::vector<DT>{DT::dtInt16, DT::dtInt32, DT::dtBCD, DT::dtMemo, DT::dtAnsiString,
                                          DT::dtMemo}));
}

TEST_F(BDEDialogs, ABDEThatCannotBeOpenedShowsNoDialog) {
  TScriptedSession session;
  // The scripted session fails when it is activated. No answer is prepared for a dialog, as the
  // exception has to leave Execute before one is shown.
  session.FailOn(TScriptedSession::TStep::Activate);
  const std::string original = ReadFile(FDefFile);
  EXPECT_THROW(TfrmImportAliases::Execute(DefFile(), false, &session), Exception);
  EXPECT_EQ(ReadFile(FDefFile), original);
}

}  // namespace
