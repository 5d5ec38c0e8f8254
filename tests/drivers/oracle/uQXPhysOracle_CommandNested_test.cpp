// The Oracle command's nested cursor columns on the stand-in client: a CURSOR(...) item as a
// nested table filled per parent row, each nested row's parent set, under a query and under a
// REF cursor, parents fetched over several rowsets, and nothing left behind by unprepare.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using F = TFieldType;

class OraNestedCursorTest : public OraCommandTest {
 protected:
  void SetUp() override {
    OraCommandTest::SetUp();
    Run(u"CREATE TABLE dept (id NUMBER(5), name VARCHAR2(10))");
    Run(u"CREATE TABLE emp (name VARCHAR2(10), dept NUMBER(5))");
    for (const char16_t* row : {u"10, 'sales'", u"20, 'none'", u"30, 'it'"})
      Run(String(u"INSERT INTO dept VALUES (") + row + u")");
    for (const char16_t* row : {u"'ann', 10", u"'bob', 30", u"'cy', 10", u"'di', 30", u"'ed', 30"})
      Run(String(u"INSERT INTO emp VALUES (") + row + u")");
  }
  // ACmd's top table defined into Manager and fetched whole (see Fetched).
  std::vector<std::string> Rows(IQXPhysCommand* ACmd, const String& ANested) {
    Manager.Reset();
    Top = ACmd->Define(&Manager, nullptr, TQXPhysMetaInfoMergeMode::mmReset);
    EXPECT_TRUE(Top);
    return Top ? Fetched(ACmd, Top, ANested) : std::vector<std::string>{};
  }
  // ACmd fetched whole into ATop, the manager's rows cleared first; each parent row as its values, ":" and its
  // nested rows of column ANested (values joined by "|"), which must name it as their parent.
  std::vector<std::string> Fetched(IQXPhysCommand* ACmd, TQXDatSTable* ATop, const String& ANested) {
    TQXDatSColumn* column = ATop->GetColumns()->ColumnByName(ANested);
    EXPECT_TRUE(column && column->GetNestedTable());
    if (!column || !column->GetNestedTable()) return {};
    EXPECT_EQ(column->GetDataType(), T::dtRowSetRef);
    TQXDatSTable* nested = column->GetNestedTable();
    Manager.Clear();
    ACmd->Open(true);
    ACmd->Fetch(ATop, true, true);
    std::vector<std::string> rows;
    int children = 0;
    for (int r = 0; r < ATop->GetRows()->GetCount(); ++r) {
      TQXDatSRow* row = ATop->GetRows()->GetItemsI(r);
      std::string text = Values(row) + ":";
      TQXDatSNestedRowList* list = row->GetNestedRows(column->GetIndex());
      for (int k = 0; list && k < list->GetCount(); ++k, ++children) {
        TQXDatSRow* child = list->GetItemsI(k);
        EXPECT_EQ(child->GetParentRow(), row);
        EXPECT_EQ(child->GetTable(), nested);
        text += " " + Values(child);
      }
      rows.push_back(text);
    }
    // No nested row without its parent.
    EXPECT_EQ(nested->GetRows()->GetCount(), children);
    ACmd->Close();
    return rows;
  }
  // The values of a row's plain columns joined by "|".
  static std::string Values(TQXDatSRow* ARow) {
    std::string text;
    TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
    for (int c = 0; c < columns->GetCount(); ++c) {
      const T type = columns->GetItemsI(c)->GetDataType();
      if (type == T::dtRowSetRef || type == T::dtParentRowRef) continue;
      text += (text.empty() ? "" : "|") + Utf8Encode(VarToStr(ARow->GetData(c)));
    }
    return text;
  }
  TQXDatSManager Manager;
  TQXDatSTable* Top = nullptr;
};

const String CQuery =
    u"SELECT d.id, CURSOR(SELECT e.name, d.name FROM emp e WHERE e.dept = d.id ORDER BY e.name) AS staff, d.name "
    u"FROM dept d ORDER BY d.id";

TEST_F(OraNestedCursorTest, ACursorColumnFillsANestedTablePerParentRowUnderAQueryAndARefCursor) {
  const std::vector<std::string> expected = {"10|sales: ann|sales cy|sales", "20|none:", "30|it: bob|it di|it ed|it"};
  const int handles = Scene.Control.LiveHandles();
  {
    IPtr<IQXPhysCommand> query = Command(CQuery);
    IPtr<IQXPhysCommand> ref = Command(u"BEGIN OPEN :C FOR " + CQuery + u"; END;");
    TQXParam* c = ref->GetParams()->ParamByName(u"C");
    c->SetDataType(F::ftCursor);
    c->SetParamType(TParamType::ptOutput);
    for (IQXPhysCommand* cmd : {query.Get(), ref.Get()}) {
      SCOPED_TRACE(cmd == query.Get() ? "query" : "REF cursor");
      EXPECT_EQ(Rows(cmd, u"STAFF"), expected);
      // Again on the same prepared command: the nested rows come anew.
      EXPECT_EQ(Rows(cmd, u"STAFF"), expected);
      // Prepared anew, into the table defined before: the nested cursor is described at the fetch.
      cmd->Unprepare();
      cmd->Prepare(String(), true);
      EXPECT_EQ(Fetched(cmd, Top, u"STAFF"), expected);
    }
    // Without a parent row there is no cursor to describe: the column is left out.
    IPtr<IQXPhysCommand> none =
        Command(u"SELECT d.id, CURSOR(SELECT e.name FROM emp e WHERE e.dept = d.id) AS staff FROM dept d WHERE d.id < 0");
    Manager.Reset();
    TQXDatSTable* top = none->Define(&Manager, nullptr, TQXPhysMetaInfoMergeMode::mmReset);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->GetColumns()->GetCount(), 1);
    none->Open(true);
    none->Fetch(top, true, true);
    EXPECT_EQ(top->GetRows()->GetCount(), 0);
    none->Disconnect();
    query->Disconnect();
    ref->Disconnect();
  }
  EXPECT_EQ(Scene.Control.LiveHandles(), handles);
}

TEST_F(OraNestedCursorTest, ParentRowsOverManyRowsetsEachGetTheirOwnNestedRows) {
  for (int d = 40; d <= 200; d += 10) {
    Run(u"INSERT INTO dept VALUES (" + IntToStr(d) + u", 'd" + IntToStr(d) + u"')");
    for (int e = 0; e < d / 40; ++e) Run(u"INSERT INTO emp VALUES ('e" + IntToStr(d + e) + u"', " + IntToStr(d) + u")");
  }
  const int handles = Scene.Control.LiveHandles();
  {
    IPtr<IQXPhysCommand> cmd = Command(CQuery);
    cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(4);
    const std::vector<std::string> rows = Rows(cmd.Get(), u"STAFF");
    ASSERT_EQ(rows.size(), 20u);
    for (int d = 40; d <= 200; d += 10) {
      std::string row = std::to_string(d) + "|d" + std::to_string(d) + ":";
      for (int e = 0; e < d / 40; ++e) row += " e" + std::to_string(d + e) + "|d" + std::to_string(d);
      EXPECT_EQ(rows[static_cast<size_t>(d / 10 - 1)], row);
    }
    cmd->Disconnect();
  }
  EXPECT_EQ(Scene.Control.LiveHandles(), handles);
}

}  // namespace
}  // namespace QuonixTest
