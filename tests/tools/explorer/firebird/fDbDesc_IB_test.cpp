// The database object nodes and pages on the Firebird test server with the shipped definition
// file: tables, views, procedures and their arguments, generators, and data pages with text,
// numeric, date and blob columns, a table named to break SQL included.
#include "../../../drivers/uQXTestService_fixture.h"
#include "../TQXExplorerPages_fixture.h"
#include "uQXPhysIB.h"

#include <QPlainTextEdit>

namespace QuonixTest {
namespace {

using V = std::vector<String>;

bool Has(const V& AList, const String& AValue) { return std::find(AList.begin(), AList.end(), AValue) != AList.end(); }

// A definition of a database file of the test's own on the test server, dropped at the end.
class ExplorerIB : public TQXExplorerPagesTest {
 protected:
  // The same parameters serve twice: as the definition the tree opens under the node Server, and
  // for FAdmin, the connection with which the test prepares its data.
  void SetUp() override {
    TQXExplorerPagesTest::SetUp();
    const TTestServiceParams p = QXTestServiceParams("firebird");
    const V params = {u"Protocol=TCPIP", u"Server=" + Utf8Decode(p.Host + "/" + std::to_string(p.Port)),
                      u"Database=" + Utf8Decode(p.Database + "/" + QXTestUniqueName("qx_expl_") + ".fdb"),
                      u"User_Name=" + Utf8Decode(p.User), u"Password=" + Utf8Decode(p.Password),
                      String(u"CharacterSet=UTF8")};
    AddDefinition(u"Server", u"IB", {params[0], params[1], params[2], params[3], params[4], params[5]});
    FAdmin = std::make_unique<TQXConnection>();
    FAdmin->SetDriverName(u"IB");
    for (const String& line : params) FAdmin->GetParams()->Add(line);
    // Wanted for the first Open only; it is set back to No afterwards, so a later Open connects to
    // the existing file instead of asking for a new one.
    FAdmin->GetParams()->SetValues(u"CreateDatabase", u"Yes");
    FAdmin->SetLoginPrompt(false);
    FAdmin->Open();
    FAdmin->GetParams()->SetValues(u"CreateDatabase", u"No");
  }
  void TearDown() override {
    // The page and the tree go first, as both work on the database that is dropped below.
    FPage.reset();
    FTree.reset();
    // Null when SetUp stopped before the connection was made; then there is nothing to drop.
    if (FAdmin) {
      FAdmin->Close();
      // Set while closed, so the next Open takes it up; that Open and Close pair serves only to
      // drop the database.
      FAdmin->GetParams()->SetValues(u"DropDatabase", u"Yes");
      FAdmin->Open();
      FAdmin->Close();
    }
    FAdmin.reset();
    TQXExplorerPagesTest::TearDown();
  }
  // Commits whatever transaction is still open, because the tree reads through another connection
  // and would not see uncommitted tables or rows.
  void Run(const String& ASQL) {
    FAdmin->ExecSQL(ASQL);
    if (FAdmin->GetInTransaction()) FAdmin->Commit();
  }

  // Declared before FAdmin, and so destroyed after it: the driver outlives the connection using
  // it.
  TQXPhysIBDriverLink FLink;
  std::unique_ptr<TQXConnection> FAdmin;
};

TEST_F(ExplorerIB, TablesViewsProceduresGeneratorsAndDataPages) {
  // Pasted unquoted or with its quote left single, this name would end the identifier and run the
  // drop; sentinel is there to show whether that happened.
  const String hostile = u"x\"; drop table sentinel; -- '";
  Run(u"CREATE TABLE sentinel (v integer)");
  Run(u"CREATE TABLE item (id integer PRIMARY KEY, name varchar(40), price numeric(10,2), made date, "
      u"pic blob sub_type 0)");
  Run(u"INSERT INTO item VALUES (1, 'bolt', 12.50, '2024-02-29', x'00FF10')");
  // The same name as in hostile, written as SQL wants it: the quote inside the identifier is
  // doubled.
  Run(u"CREATE TABLE \"x\"\"; drop table sentinel; -- '\" (v integer)");
  Run(u"INSERT INTO \"x\"\"; drop table sentinel; -- '\" VALUES (42)");
  Run(u"CREATE VIEW v_item AS SELECT id, name FROM item");
  Run(u"CREATE PROCEDURE twice (n integer) RETURNS (r integer) AS BEGIN r = n * 2; SUSPEND; END");
  Run(u"CREATE SEQUENCE gen_item");

  ShowTree();
  EXPECT_EQ(Expand({u"Server"}), (V{u"Tables", u"Views", u"Procedures", u"Generators"}));
  const V tables = Expand({u"Server", u"Tables"});
  // Firebird folds unquoted names to upper case, so item is listed as ITEM, while the quoted name
  // keeps its case and is compared in its quoted form.
  EXPECT_TRUE(Has(tables, u"ITEM") && Has(tables, u"SENTINEL") && Has(tables, Quoted(hostile))) << tables.size();
  EXPECT_EQ(Expand({u"Server", u"Tables", u"ITEM"}), (V{u"Fields", u"Indexes", u"Primary Key", u"Foreign Keys"}));
  EXPECT_EQ(Expand({u"Server", u"Tables", u"ITEM", u"Fields"}), (V{u"ID", u"NAME", u"PRICE", u"MADE", u"PIC"}));
  EXPECT_EQ(Expand({u"Server", u"Views"}), V{u"V_ITEM"});
  EXPECT_EQ(Expand({u"Server", u"Procedures"}), V{u"TWICE"});
  EXPECT_EQ(Expand({u"Server", u"Procedures", u"TWICE"}), V{u"Arguments"});
  // The input parameter and the returned one are both listed as arguments.
  EXPECT_EQ(Expand({u"Server", u"Procedures", u"TWICE", u"Arguments"}), (V{u"N", u"R"}));
  EXPECT_EQ(Expand({u"Server", u"Generators"}), V{u"GEN_ITEM"});

  const std::vector<QString> row = FirstDataRow(Item({u"Server", u"Tables", u"ITEM"}));
  // Stops here on a short row, since the checks below index into it.
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[0], QStringLiteral("1"));
  EXPECT_EQ(row[1], QStringLiteral("bolt"));
  // The column has two decimals, but the grid shows the value without its trailing zero: 12.50
  // becomes 12.5.
  EXPECT_EQ(row[2], QStringLiteral("12.5"));
  EXPECT_EQ(row[3], QStringLiteral("02/29/2024"));
  QXScreenshot(FPage.get(), QStringLiteral("explorer_page_firebird_data"));
  auto* page = dynamic_cast<TfrmDbObjDesc*>(FPage.get());
  QTableView* data = page->GetDataView();
  // Column 4, counted from zero, is PIC; ShowBLOB works on the current cell, so that has to be set
  // first.
  data->setCurrentIndex(data->model()->index(0, 4));
  page->ShowBLOB();
  ASSERT_NE(TfrmBlob::Instance(), nullptr);
  // The three bytes inserted as x'00FF10', two digits each.
  EXPECT_EQ(TfrmBlob::Instance()->GetBinary()->toPlainText(), QStringLiteral("00FF10"));
  // 42 was inserted only into the oddly named table, so seeing it proves that the page queried
  // that table.
  EXPECT_EQ(FirstDataRow(Item({u"Server", u"Tables", Quoted(hostile).c_str()})), std::vector<QString>{QStringLiteral("42")});
  EXPECT_EQ(FirstDataRow(Item({u"Server", u"Views", u"V_ITEM"})),
            (std::vector<QString>{QStringLiteral("1"), QStringLiteral("bolt")}));
  EXPECT_EQ(FErrors, V{});
  FPage.reset();
  FTree.reset();
  FAdmin->Open();
  // The query itself would fail if sentinel had been dropped; the count is 0 because no row was
  // ever inserted.
  EXPECT_EQ(VarToStr(FAdmin->ExecSQLScalar(u"SELECT count(*) FROM sentinel")), u"0");
}

}  // namespace
}  // namespace QuonixTest
