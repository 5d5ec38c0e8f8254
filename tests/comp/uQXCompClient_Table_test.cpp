// The table component over the fake driver, whose dialect keeps server cursors: paging on in
// one direction continues the open cursor, and a count statement whose every parameter is a
// NULL window value is not sent.
#include <gtest/gtest.h>

#include "uQXCompClient_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// A connected connection of the fake driver and a live table on "T" keyed by ID, with packets
// of ARowset rows; the script is reset at both ends.
struct TTableScope {
  TCompScope Scope;
  std::unique_ptr<TQXConnection> Conn = TestConnection(u"Main");
  TQXTable Table;
  explicit TTableScope(int ARowset) {
    TestDriverScript().Reset();
    Conn->SetLoginPrompt(false);
    Conn->Open();
    Table.SetConnection(Conn.get());
    Table.SetTableName(u"T");
    Table.GetUpdateOptions()->SetKeyFields(u"ID");
    TQXFetchOptions* fetch = Table.GetFetchOptions();
    fetch->SetCursorKind(TQXCursorKind::ckDynamic);
    fetch->SetRowsetSize(ARowset);
    fetch->SetItems(fetch->GetItems() - TQXFetchItem::fiMeta);
  }
  ~TTableScope() { TestDriverScript().Reset(); }
  // Rows 1..ACount, the ID NULL where ANullIds says so.
  static TTestResultSet Rows(int ACount, bool ANullIds = false) {
    TTestResultSet set;
    set.Columns.emplace_back(u"ID", TQXDataType::dtInt32, u"T", u"ID", TQXDataAttributes{TQXDataAttribute::caAllowNull});
    set.Columns.emplace_back(u"NAME", TQXDataType::dtWideString, u"T", u"NAME", TQXDataAttributes{}, 10);
    for (int i = 1; i <= ACount; ++i)
      set.Rows.push_back({ANullIds ? Variant::Null() : Variant(i), Variant(u"n" + IntToStr(i))});
    return set;
  }
  static int Count(const std::vector<String>& ALog, const String& AStart) {
    int n = 0;
    for (const String& line : ALog)
      if (line.rfind(AStart, 0) == 0) ++n;
    return n;
  }
};

}  // namespace

TEST(CompTable, PagingOnInOneDirectionContinuesTheOpenCursor) {
  TTableScope s(5);
  TestDriverScript().ResultSets = {TTableScope::Rows(30)};
  s.Table.Open();
  EXPECT_FALSE(s.Table.GetClientCursor());
  for (int i = 1; i < 14; ++i) s.Table.Next();
  EXPECT_EQ(s.Table.FieldByName(u"ID")->GetAsInteger(), 14);
  const std::vector<String> log = TestDriverScript().TakeLog();
  std::string text;
  for (const String& line : log) text += StringToUtf8(line) + "\n";
  EXPECT_EQ(TTableScope::Count(log, u"open"), 1) << "one statement, its packets fetched in turn\n" << text;
  EXPECT_GE(TTableScope::Count(log, u"fetch"), 3);
  EXPECT_LE(s.Table.GetTable()->GetRows()->GetCount(), 2 * 5 + s.Table.GetBufferCount());
}


namespace {

// Counting statements that bind the boundary row's key: a row whose key is NULL makes every
// parameter a NULL window value.
class TBoundCountGenerator : public TTestDialectGenerator {
  QX_CLASS(TBoundCountGenerator, TTestDialectGenerator)
 public:
  using TTestDialectGenerator::TTestDialectGenerator;
  String GenerateSelectTable(const TQXPhysTableParams& AParams) override {
    using enum TQXPhysTableCommand;
    if (AParams.FTableCommand == tcGetRowCount || AParams.FTableCommand == tcGetRecNo)
      return u"SELECT COUNT(*) FROM T A WHERE A.ID <= :QX__WN_ID";
    return TTestDialectGenerator::GenerateSelectTable(AParams);
  }
};

}  // namespace

// The count statement is not sent when its only parameters are NULL window values: the record
// number is then unknown (-1) and the count 0, with no assertion and no statement.
TEST(CompTable, ACountNotSentAnswersUnknownRecordNumberAndNoRows) {
  TTableScope s(5);
  TestDriverScript().ResultSets = {TTableScope::Rows(3, true)};
  TestDriverScript().MakeGenerator = [](IQXPhysConnection* AConn, IQXPhysCommand* ACmd) {
    if (ACmd) return IPtr<IQXPhysCommandGenerator>(new TBoundCountGenerator(ACmd));
    return IPtr<IQXPhysCommandGenerator>(new TBoundCountGenerator(AConn));
  };
  s.Table.GetFetchOptions()->SetLiveWindowParanoic(true);
  s.Table.Open();
  ASSERT_FALSE(s.Table.IsEmpty());
  TestDriverScript().TakeLog();
  EXPECT_EQ(s.Table.GetRecNo(), -1);
  EXPECT_EQ(s.Table.GetRecordCount(), 0);
  EXPECT_EQ(TTableScope::Count(TestDriverScript().TakeLog(), u"open"), 0);
}

// Client cursor mode is the query's: every row fetched, counted and numbered locally.
TEST(CompTable, ClientCursorModeBehavesAsAQuery) {
  TTableScope s(5);
  TestDriverScript().ResultSets = {TTableScope::Rows(12)};
  s.Table.GetFetchOptions()->SetCursorKind(TQXCursorKind::ckDefault);
  s.Table.Open();
  EXPECT_TRUE(s.Table.GetClientCursor());
  EXPECT_TRUE(s.Table.IsSequenced());
  s.Table.Last();
  EXPECT_EQ(s.Table.FieldByName(u"ID")->GetAsInteger(), 12);
  EXPECT_EQ(s.Table.GetRecNo(), 12);
  EXPECT_EQ(s.Table.GetRecordCount(), 12);
  EXPECT_EQ(s.Table.GetTable()->GetRows()->GetCount(), 12);
}

namespace {

class TNullPlacingDialect : public TStubDialect {
  QX_CLASS(TNullPlacingDialect, TStubDialect)
 public:
  using TStubDialect::TStubDialect;
  static inline TQXPhysNullLocations Nulls;
  TQXPhysNullLocations GetNullLocation() override { return Nulls; }
};

}  // namespace

// Key-value bookmarks order a NULL index value where the database sorts NULLs: before the values
// when they come first ascending and last descending, after them otherwise; a nil bookmark sorts
// the same way.
TEST(CompTable, BookmarksCompareNullsWhereTheDatabaseSortsThem) {
  struct TCase {
    TQXPhysNullLocations Nulls;
    int NullBeforeValue;
  } cases[] = {
      {{TQXPhysNullLocation::nlAscFirst, TQXPhysNullLocation::nlDescLast}, -1},
      {{TQXPhysNullLocation::nlAscLast, TQXPhysNullLocation::nlDescFirst}, 1},
  };
  for (const TCase& c : cases) {
    TTableScope s(5);
    TNullPlacingDialect::Nulls = c.Nulls;
    TestDriverScript().MakeDialect = [](TQXPhysMetadataOwner* AOwner) { return new TNullPlacingDialect(AOwner); };
    // A new session, so that its dialect is the one made above.
    s.Conn->Close();
    s.Conn->Open();
    TTestResultSet set = TTableScope::Rows(2);
    set.Rows[0][1] = Variant::Null();
    TestDriverScript().ResultSets = {set};
    s.Table.SetIndexFieldNames(u"NAME");
    s.Table.Open();
    TestDriverScript().TakeLog();
    ASSERT_TRUE(s.Table.Locate(u"ID", Variant(1), {}));
    const TBookmark nullName = s.Table.GetBookmark();
    ASSERT_TRUE(s.Table.Locate(u"ID", Variant(2), {}));
    const TBookmark name = s.Table.GetBookmark();
    EXPECT_EQ(TTableScope::Count(TestDriverScript().TakeLog(), u"open"), 0) << "both rows are in the window";
    EXPECT_EQ(s.Table.CompareBookmarks(nullName, name), c.NullBeforeValue);
    EXPECT_EQ(s.Table.CompareBookmarks(name, nullName), -c.NullBeforeValue);
    EXPECT_EQ(s.Table.CompareBookmarks(nullName, nullName), 0);
    EXPECT_EQ(s.Table.CompareBookmarks(TBookmark(), name), c.NullBeforeValue);
    EXPECT_EQ(s.Table.CompareBookmarks(TBookmark(), TBookmark()), 0);
    s.Table.Close();
  }
}

namespace {

// A row of T in the metadata table of AKind with the named values, nulls elsewhere.
TQXVariantArray MetaRow(TQXConnection& AConn, TQXPhysMetaInfoKind AKind,
                        std::initializer_list<std::pair<const char16_t*, const char16_t*>> AValues,
                        int AIndexType = -1) {
  TQXDatSTable layout;
  AConn.GetConnectionMetadata(true)->DefineMetadataStructure(&layout, AKind);
  TQXDatSColumnList* columns = layout.GetColumns();
  TQXVariantArray row(columns->GetCount(), Variant::Null());
  row[columns->ColumnByName(u"TABLE_NAME")->GetIndex()] = Variant(u"T");
  for (const auto& [column, value] : AValues) row[columns->ColumnByName(column)->GetIndex()] = Variant(value);
  if (AIndexType >= 0) row[columns->ColumnByName(u"INDEX_TYPE")->GetIndex()] = Variant(AIndexType);
  return row;
}

}  // namespace

// Names from the metadata are read as the connection reads metadata values: a driver answering
// "<NULL>" for a missing name gives no key column, no index and no index column of that name,
// so the key comes from the first unique index and the indexes hold only real columns.
TEST(CompTable, MetadataNamesAreReadAsTheConnectionReadsThem) {
  using MK = TQXPhysMetaInfoKind;
  TTableScope s(5);
  s.Table.GetUpdateOptions()->SetKeyFields(String());
  TQXFetchOptions* fetch = s.Table.GetFetchOptions();
  fetch->SetItems(fetch->GetItems() + TQXFetchItem::fiMeta);
  auto& meta = TestDriverScript().MetaRows;
  TQXConnection& c = *s.Conn;
  meta[{MK::mkPrimaryKeyFields, u"T"}] = {MetaRow(c, MK::mkPrimaryKeyFields, {{u"COLUMN_NAME", u"<NULL>"}})};
  meta[{MK::mkIndexes, u"T"}] = {MetaRow(c, MK::mkIndexes, {{u"INDEX_NAME", u"<null>"}}, 1),
                                 MetaRow(c, MK::mkIndexes, {{u"INDEX_NAME", u"T_ID"}}, 1),
                                 MetaRow(c, MK::mkIndexes, {{u"INDEX_NAME", u"T_NAME"}}, 0)};
  meta[{MK::mkIndexFields, u"T_ID"}] = {
      MetaRow(c, MK::mkIndexFields, {{u"INDEX_NAME", u"T_ID"}, {u"COLUMN_NAME", u"ID"}}),
      MetaRow(c, MK::mkIndexFields, {{u"INDEX_NAME", u"T_ID"}, {u"COLUMN_NAME", u"<NULL>"}})};
  meta[{MK::mkIndexFields, u"T_NAME"}] = {
      MetaRow(c, MK::mkIndexFields, {{u"INDEX_NAME", u"T_NAME"}, {u"COLUMN_NAME", u"NAME"}})};
  TestDriverScript().ResultSets = {TTableScope::Rows(3)};
  s.Table.Open();
  EXPECT_FALSE(s.Table.GetClientCursor());
  EXPECT_EQ(s.Table.GetPrimaryKeyFields(), u"ID");
  TQXIndexes* indexes = s.Table.GetIndexes();
  EXPECT_EQ(indexes->FindIndex(u"<null>"), nullptr);
  TQXIndex* key = indexes->FindIndex(u"T_ID");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetFields(), u"ID");
  EXPECT_TRUE(key->GetOptions().Contains(TQXSortOption::soUnique));
  TQXIndex* name = indexes->FindIndex(u"T_NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetFields(), u"NAME");
  EXPECT_FALSE(name->GetOptions().Contains(TQXSortOption::soUnique));
  EXPECT_EQ(s.Table.FieldByName(u"ID")->GetAsInteger(), 1);
}
