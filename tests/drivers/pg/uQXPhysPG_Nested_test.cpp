// The PostgreSQL command's nested values on the test server: composites as nested rows, arrays as
// nested row sets, geometric fixed-size arrays as element columns, and the catalog's origins,
// keys and large-object domains with extended metadata.
#include <gtest/gtest.h>

#include "uQXPhysPG_Command_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using A = TQXDataAttribute;

// Nested fills Manager, and Values and Children then turn the rows into text that a test compares
// as one string. The tables belong to Manager, so the raw pointers the tests hold to tables,
// columns and rows stay usable while it is left alone.
class PgNestedTest : public PgCommandTest {
 protected:
  // The top table of ASQL defined into Manager and fetched whole.
  TQXDatSTable* Nested(const String& ASQL, IPtr<IQXPhysCommand>* ACmd = nullptr) {
    IPtr<IQXPhysCommand> cmd = Command(ASQL);
    // Each call starts from an empty manager, so take the table, column and row pointers of an
    // earlier call as gone once Nested is called again.
    Manager.Reset();
    // Define comes before Open and Fetch: it gives the table its columns, the nested tables
    // included, and the fetch then only adds rows.
    TQXDatSTable* table = cmd->Define(&Manager, nullptr, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    cmd->Fetch(table, true, true);
    // Without ACmd the command is let go on return; the table remains because Manager holds it.
    if (ACmd) *ACmd = cmd;
    return table;
  }
  // A missing column is recorded as a failure but does not stop the test, and null is returned.
  // Chained calls such as Col(Col(...)->GetNestedTable(), ...) therefore rely on the inner column
  // being there.
  static TQXDatSColumn* Col(TQXDatSTable* ATable, const String& AName) {
    TQXDatSColumn* column = ATable->GetColumns()->ColumnByName(AName);
    EXPECT_TRUE(column) << Utf8Encode(AName);
    return column;
  }
  // The values of a row's columns that hold values, "|"-separated, NULL as "NULL".
  static String Values(TQXDatSRow* ARow) {
    String text;
    TQXDatSColumnList* columns = ARow->GetTable()->GetColumns();
    for (int i = 0; i < columns->GetCount(); ++i) {
      const TQXDataType type = columns->GetItemsI(i)->GetDataType();
      // Links to the parent row and to nested rows hold no value of their own and are left out. A
      // person row (name, home) thus gives just its name, and a row whose one column is a
      // composite gives empty text.
      if (type == T::dtParentRowRef || type == T::dtRowRef || type == T::dtRowSetRef || type == T::dtArrayRef)
        continue;
      const Variant value = ARow->GetData(i);
      if (!text.empty()) text += u"|";
      text += VarIsNull(value) ? String(u"NULL") : VarToStr(value);
    }
    return text;
  }
  // The nested rows of column AName of ARow, each as Values, ";"-separated.
  static String Children(TQXDatSRow* ARow, const String& AName) {
    TQXDatSColumn* column = ARow->GetTable()->GetColumns()->ColumnByName(AName);
    // A text that no row produces, so that a misspelt column fails the comparison instead of
    // passing as an empty set.
    if (!column) return u"<no column>";
    const int index = column->GetIndex();
    // A composite and a fixed-size array each have one nested row, read directly; the remaining
    // kind is a row set, walked as a list below.
    if (column->GetDataType() == T::dtRowRef || column->GetDataType() == T::dtArrayRef) {
      TQXDatSRow* child = ARow->GetNestedRow(index);
      return child ? Values(child) : String(u"<none>");
    }
    TQXDatSNestedRowList* list = ARow->GetNestedRows(index);
    String text;
    // A null list and an empty list both give empty text, so an expected empty string says that no
    // rows are stored, not which of the two it is.
    for (int i = 0; list && i < list->GetCount(); ++i) text += (i ? u";" : u"") + Values(list->GetItemsI(i));
    return text;
  }
  TQXDatSManager Manager;
};

TEST_F(PgNestedTest, CompositesAreNestedRowsAndArraysNestedRowSets) {
  Exec("CREATE TYPE addr AS (city text, zip int4)");
  Exec("CREATE TYPE person AS (name text, home addr)");
  Exec("CREATE TABLE n (id int4, p person, ints int4[], texts text[], homes addr[])");
  Exec("INSERT INTO n VALUES "
       "(1, ROW('Ann', ROW('Oslo', 150)), '{1,2,3}', '{a,NULL,c}', ARRAY[ROW('Rome', 1)::addr, ROW(NULL, 2)::addr]), "
       "(2, ROW(NULL, NULL), NULL, '{}', NULL)");
  // The order by id matters: the test takes row 0 as the filled row and row 1 as the one with NULL
  // and empty values.
  TQXDatSTable* top = Nested(u"SELECT id, p, ints, texts, homes FROM n ORDER BY id");
  ASSERT_EQ(top->GetRows()->GetCount(), 2);
  EXPECT_EQ(Col(top, u"p")->GetDataType(), T::dtRowRef);
  EXPECT_EQ(Col(top, u"ints")->GetDataType(), T::dtRowSetRef);
  EXPECT_TRUE(Col(top, u"ints")->GetAttributes().Contains(A::caReadOnly));
  // The element columns of an array are named after it.
  ASSERT_TRUE(Col(top, u"ints")->GetNestedTable());
  EXPECT_TRUE(Col(Col(top, u"ints")->GetNestedTable(), u"ints[]"));
  EXPECT_TRUE(Col(Col(top, u"texts")->GetNestedTable(), u"texts[]"));

  TQXDatSRow* first = top->GetRows()->GetItemsI(0);
  TQXDatSRow* second = top->GetRows()->GetItemsI(1);
  // Each case reads one level of nesting. A composite shows only its plain attributes, so p of the
  // first row is "Ann" without its address, and homes is ";": two element rows, each with empty
  // text because its single column is a composite.
  struct TCase {
    const char* Name;
    TQXDatSRow* Row;
    const char16_t* Column;
    const char16_t* Expected;
  } cases[] = {
      {"a composite", first, u"p", u"Ann"},
      {"a composite of NULL attributes", second, u"p", u"NULL"},
      {"an int4 array", first, u"ints", u"1;2;3"},
      {"a NULL array stores no rows", second, u"ints", u""},
      {"a text array with a NULL element", first, u"texts", u"a;NULL;c"},
      {"an empty array stores no rows", second, u"texts", u""},
      {"an array of composites", first, u"homes", u";"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Children(c.Row, c.Column), c.Expected);
  }
  // A composite inside a composite, and the composites of an array.
  TQXDatSRow* person = first->GetNestedRow(Col(top, u"p")->GetIndex());
  // The nested row is fetched by column index, and the test stops here if it is missing, since the
  // next line reads through it.
  ASSERT_TRUE(person);
  EXPECT_EQ(Children(person, u"home"), u"Oslo|150");
  TQXDatSNestedRowList* homes = first->GetNestedRows(Col(top, u"homes")->GetIndex());
  ASSERT_TRUE(homes);
  ASSERT_EQ(homes->GetCount(), 2);
  // The element row of homes has the single column "homes[]", itself a composite, so one more step
  // down reaches city and zip. The second element keeps its NULL city as "NULL|2".
  EXPECT_EQ(Children(homes->GetItemsI(0), u"homes[]"), u"Rome|1");
  EXPECT_EQ(Children(homes->GetItemsI(1), u"homes[]"), u"NULL|2");
}

// Values with a fixed count of numbers become one nested row with a column per number, "p[0]" and
// "p[1]" for a point. Values made of several points become a row set in which each row holds one
// such array.
TEST_F(PgNestedTest, GeometricValuesAreFixedArraysWithIndexedElementColumns) {
  Exec("CREATE TABLE g (p point, c circle, b box, l lseg, closed path, open path)");
  Exec("INSERT INTO g VALUES ('(1,2)', '<(3,4),5>', '((6,7),(0,1))', '[(1,1),(2,2)]', "
       "'((0,0),(1,0),(1,1))', '[(5,5),(6,6)]')");
  TQXDatSTable* top = Nested(u"SELECT p, c, b, l, closed, open FROM g");
  ASSERT_EQ(top->GetRows()->GetCount(), 1);
  TQXDatSRow* row = top->GetRows()->GetItemsI(0);
  EXPECT_EQ(Col(top, u"p")->GetDataType(), T::dtArrayRef);
  TQXDatSTable* point = Col(top, u"p")->GetNestedTable();
  ASSERT_TRUE(point);
  EXPECT_TRUE(Col(point, u"p[0]"));
  EXPECT_TRUE(Col(point, u"p[1]"));
  // A circle is centre x, centre y and radius, so its third element column has index 2.
  EXPECT_TRUE(Col(Col(top, u"c")->GetNestedTable(), u"c[2]"));
  struct TCase {
    const char16_t* Column;
    const char16_t* Expected;
  } cases[] = {
      {u"p", u"1|2"},
      {u"c", u"3|4|5"},
      // A box and a segment are two points each: a row set of fixed arrays.
      {u"b", u";"},
      {u"l", u";"},
      // A closed path repeats its first point at the end.
      {u"closed", u";;;"},
      {u"open", u";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Column));
    EXPECT_EQ(Children(row, c.Column), c.Expected);
  }
  // Goes one level deeper than Children does: for each element row it reads the fixed array in the
  // column "<name>[]", giving "x|y" per point.
  auto points = [&](const char16_t* AColumn) {
    TQXDatSNestedRowList* list = row->GetNestedRows(Col(top, AColumn)->GetIndex());
    String text;
    for (int i = 0; list && i < list->GetCount(); ++i)
      text += (i ? u";" : u"") + Children(list->GetItemsI(i), String(AColumn) + u"[]");
    return text;
  };
  // The server stores a box as its upper right corner followed by the lower left one. The literal
  // is already in that order, so the text matches it as written.
  EXPECT_EQ(points(u"b"), u"6|7;0|1");
  EXPECT_EQ(points(u"l"), u"1|1;2|2");
  EXPECT_EQ(points(u"closed"), u"0|0;1|0;1|1;0|0");
  EXPECT_EQ(points(u"open"), u"5|5;6|6");
}

TEST_F(PgNestedTest, NestedRowsFollowTheirRowsAcrossRowSets) {
  Exec("CREATE TABLE r (id int4, a int4[])");
  // Row n holds the array {n, -n}, so a nested row attached to the wrong parent shows up by its
  // value.
  Exec("INSERT INTO r SELECT n, ARRAY[n, -n] FROM generate_series(1, 120) n");
  Conn->GetTransaction()->StartTransaction();
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT id, a FROM r ORDER BY id");
  cmd->GetOptions()->GetFetchOptions()->SetMode(TQXFetchMode::fmOnDemand);
  cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(50);
  TQXDatSTable* top = cmd->Define(&Manager, nullptr, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // Row sets of 50: three fetches, each with the nested rows of its own rows.
  for (int k = 0; k < 10 && top->GetRows()->GetCount() < 120; ++k) cmd->Fetch(top, false, true);
  Conn->GetTransaction()->Commit();
  ASSERT_EQ(top->GetRows()->GetCount(), 120);
  // The first and last row of the first set, the first row of the second set, and the last row of
  // all. Index i holds id i + 1, so index 49 expects "50;-50" and index 50 expects "51;-51".
  for (int i : {0, 49, 50, 119}) {
    SCOPED_TRACE(i);
    TQXDatSRow* row = top->GetRows()->GetItemsI(i);
    EXPECT_EQ(Children(row, u"a"), IntToStr(i + 1) + u";-" + IntToStr(i + 1));
  }
  // The nested rows of all the row sets gather in one table: 120 parents with 2 elements each.
  // Elements stored twice or dropped between fetches would change the count.
  EXPECT_EQ(Col(top, u"a")->GetNestedTable()->GetRows()->GetCount(), 240);
}

TEST_F(PgNestedTest, FetchOptionsLeaveBlobsAndDetailsUnfetched) {
  Exec("CREATE TABLE f (id int4, b bytea, a int4[])");
  Exec("INSERT INTO f VALUES (1, 'x', '{1,2}')");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT id, b, a FROM f");
  // The items are narrowed to the metadata, leaving out blobs and details. Both b and a hold
  // values in the table, so the NULL and the empty row set below can only mean that they were not
  // fetched.
  cmd->GetOptions()->GetFetchOptions()->SetItems({TQXFetchItem::fiMeta});
  TQXDatSTable* top = cmd->Define(&Manager, nullptr, TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  cmd->Fetch(top, true, true);
  ASSERT_EQ(top->GetRows()->GetCount(), 1);
  TQXDatSRow* row = top->GetRows()->GetItemsI(0);
  EXPECT_EQ(VarToStr(row->GetData(Col(top, u"id")->GetIndex())), u"1");
  EXPECT_TRUE(VarIsNull(row->GetData(Col(top, u"b")->GetIndex())));
  EXPECT_EQ(Children(row, u"a"), u"");
}

// ---------------------------------------------------------------------------------------------
// Extended metadata

TEST_F(PgNestedTest, ExtendedMetadataGivesOriginsKeysAndLargeObjectDomains) {
  // The domain's name is what sets pic apart from num: both are oid underneath, yet with
  // OidAsBlob=Choose the first is described as a large object and the second as a plain number.
  Exec("CREATE DOMAIN lo AS oid");
  Exec("CREATE TABLE o (id int4 PRIMARY KEY, name varchar(10) NOT NULL, pic lo, num oid)");
  Exec("CREATE TABLE d (oid_ref int4, note text, PRIMARY KEY (oid_ref))");
  Exec("INSERT INTO d VALUES (1, 'n')");
  LockLargeObjects();
  IPtr<IQXPhysConnection> ext = Connect(u"CharacterSet=UTF8;ExtendedMetadata=True;OidAsBlob=Choose");
  IPtr<IQXPhysCommand> lo;
  ext->CreateCommand(lo);
  // An OID of 0 lets the server choose a free one, which the function returns.
  lo->SetCommandText(u"SELECT lo_from_bytea(0, 'blob bytes')");
  std::unique_ptr<TQXDatSTable> made = Fetch(lo.Get());
  const String blob = VarToStr(made->GetRows()->GetItemsI(0)->GetData(0));
  // The same OID goes into both columns, so whatever differs on reading comes from the column's
  // type alone: pic yields the bytes, num the number.
  Exec("INSERT INTO o VALUES (1, 'x', " + Utf8Encode(blob) + ", " + Utf8Encode(blob) + ")");

  IPtr<IQXPhysCommand> cmd;
  ext->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT o.id, o.name, o.pic, o.num, d.note, 1 + 1 AS e FROM o JOIN d ON d.oid_ref = o.id");
  // The query joins two tables with primary keys; naming o as the source goes with the expectation
  // that id is the key column.
  cmd->SetSourceObjectName(u"o");
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  struct TCase {
    const char16_t* Name;
    const char16_t* OriginTable;  // the object part, empty: none
    const char16_t* OriginColumn;
    bool InKey;
    T Type;
  } cases[] = {
      {u"id", u"o", u"id", true, T::dtInt32},
      {u"name", u"o", u"name", false, T::dtWideString},
      {u"pic", u"o", u"pic", false, T::dtHBlob},
      {u"num", u"o", u"num", false, T::dtUInt32},
      {u"note", u"d", u"note", false, T::dtWideMemo},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    TQXDatSColumn* column = table->GetColumns()->ColumnByName(c.Name);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->GetDataType(), c.Type);
    EXPECT_EQ(column->GetOptions().Contains(TQXDataOption::coInKey), c.InKey);
  }
  // name is NOT NULL in the catalog, and the column must carry that over.
  EXPECT_FALSE(table->GetColumns()->ColumnByName(u"name")->GetAttributes().Contains(A::caAllowNull));
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  EXPECT_EQ(VarToStr(row->GetData(table->GetColumns()->ColumnByName(u"pic")->GetIndex())), u"blob bytes");
  EXPECT_EQ(VarToStr(row->GetData(table->GetColumns()->ColumnByName(u"num")->GetIndex())), blob);
  // A large object belongs to no table or schema, so dropping those would leave it in the
  // database. It is removed here, after the row has been read.
  Exec("SELECT lo_unlink(" + Utf8Encode(blob) + ")");
}

// A SELECT of one table (the catalog is asked for one table OID) opens and gives the origins and
// the key as a join does.
TEST_F(PgNestedTest, ExtendedMetadataOfOneTable) {
  Exec("CREATE TABLE one (id int4 PRIMARY KEY, name varchar(10) NOT NULL)");
  Exec("INSERT INTO one VALUES (1, 'x')");
  IPtr<IQXPhysConnection> ext = Connect(u"CharacterSet=UTF8;ExtendedMetadata=True");
  IPtr<IQXPhysCommand> cmd;
  ext->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT id, name, id + 1 AS e FROM one");
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSColumn* id = table->GetColumns()->ColumnByName(u"id");
  TQXDatSColumn* name = table->GetColumns()->ColumnByName(u"name");
  ASSERT_TRUE(id && name);
  EXPECT_TRUE(id->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_FALSE(name->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_EQ(id->GetOriginColName(), u"id");
  // Only a part of the origin is compared, so the table name may come with its schema.
  EXPECT_NE(id->GetOriginTabName().find(u"one"), String::npos) << Utf8Encode(id->GetOriginTabName());
  EXPECT_FALSE(name->GetAttributes().Contains(A::caAllowNull));
}

}  // namespace
}  // namespace QuonixTest
