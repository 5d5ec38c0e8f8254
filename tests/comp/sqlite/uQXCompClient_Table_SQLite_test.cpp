// The table component over a real SQLite file: the mode chosen by cursor kind and key, index
// columns, the live window's navigation (statements counted through a recording monitor
// client), record numbers and counts, locate, lookup and key search on the server, key-value
// bookmarks, refresh after another connection deleted the current row, ranges, filters, sort,
// master and detail, and the editing rules of the window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "RtlDBSource.h"
#include "RtlObjText.h"
#include "RtlTypInfo.h"
#include "uQXCompClient_SQLite_fixture.h"
#include "uQXMoniCustom.h"

namespace QuonixTest {
namespace {

constexpr int C_Rows = 100;
constexpr int C_Rowset = 10;

class CompTableSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FTrace.SetOnOutput([this](TQXMoniClientLinkBase*, const String&, const String&, const String& AMessage) {
      std::lock_guard lock(FLock);
      FLines.push_back(AMessage);
    });
    FTrace.SetTracing(true);
    FConn = std::make_unique<TQXConnection>();
    FConn->SetDriverName(u"SQLite");
    FConn->GetParams()->SetValues(u"Database", FDatabase);
    FConn->GetParams()->SetValues(u"MonitorBy", u"Custom");
    FConn->SetLoginPrompt(false);
    FConn->GetResourceOptions()->SetSilentMode(true);
    FConn->Open();
    RunSQL(*FConn, u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(30), GRP INTEGER)");
    RunSQL(*FConn, u"BEGIN");
    for (int i = 1; i <= C_Rows; ++i)
      RunSQL(*FConn, u"INSERT INTO T VALUES (" + IntToStr(i) + u", 'Name" + Format(u"%.3d", {i}) + u"', " +
                         IntToStr(i % 7) + u")");
    RunSQL(*FConn, u"COMMIT");
  }
  void TearDown() override {
    FConn.reset();
    CompSQLite::TearDown();
  }
  // A live table on T with a window of two packets of C_Rowset rows.
  std::unique_ptr<TQXTable> Table(const String& AName = u"T") {
    auto table = std::make_unique<TQXTable>();
    table->SetConnection(FConn.get());
    table->SetTableName(AName);
    table->GetFetchOptions()->SetCursorKind(TQXCursorKind::ckDynamic);
    table->GetFetchOptions()->SetRowsetSize(C_Rowset);
    return table;
  }
  // The SELECT statements the engine prepared since the last call.
  int Statements() {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const String& line : FLines)
      if (line.find(u"sqlite3_prepare_v2") != String::npos && line.find(u"SELECT") != String::npos) ++n;
    FDumped = FLines;
    FLines.clear();
    return n;
  }
  std::string Dump() {
    std::lock_guard lock(FLock);
    std::string text;
    for (const String& line : FDumped) text += StringToUtf8(line) + "\n";
    return text;
  }
  std::vector<String> FDumped;
  static int Id(TDataSet& ADataSet) { return ADataSet.FieldByName(u"ID")->GetAsInteger(); }
  static int LocalRows(TQXDataSet& ADataSet) { return ADataSet.GetTable()->GetRows()->GetCount(); }

  TQXMoniCustomClientLink FTrace;
  std::mutex FLock;
  std::vector<String> FLines;
  std::unique_ptr<TQXConnection> FConn;
};

}  // namespace

TEST_F(CompTableSQLite, FirstAndLastKeepAWindow) {
  auto t = Table();
  t->Open();
  EXPECT_FALSE(t->GetClientCursor());
  EXPECT_EQ(t->GetPrimaryKeyFields(), u"ID");
  EXPECT_EQ(Id(*t), 1);
  Statements();
  t->Last();
  EXPECT_EQ(Id(*t), C_Rows);
  EXPECT_LE(LocalRows(*t), C_Rowset);
  EXPECT_EQ(Statements(), 1) << Dump();
  for (int i = C_Rows - 1; i >= 1; --i) {
    t->Prior();
    ASSERT_EQ(Id(*t), i);
    ASSERT_LE(LocalRows(*t), 2 * C_Rowset + t->GetBufferCount());
  }
  t->First();
  for (int i = 2; i <= C_Rows; ++i) {
    t->Next();
    ASSERT_EQ(Id(*t), i);
    ASSERT_LE(LocalRows(*t), 2 * C_Rowset + t->GetBufferCount());
  }
  t->Next();
  EXPECT_TRUE(t->GetEOF());
}

// The window's rows are replaced as a whole on every move that does not page on (the old rows
// leave in one pass); an aggregate over the window follows each replacement.
TEST_F(CompTableSQLite, AnAggregateFollowsEveryReplacedWindow) {
  auto t = Table();
  TQXAggregate* total = t->GetAggregates()->Add();
  total->BeginUpdate();
  total->SetName(u"Total");
  total->SetExpression(u"Sum(ID)");
  total->SetActive(true);
  total->EndUpdate();
  t->SetAggregatesActive(true);
  t->Open();
  const auto windowSum = [&] {
    int sum = 0;
    TQXDatSTableRowList* rows = t->GetTable()->GetRows();
    for (int i = 0; i < rows->GetCount(); ++i) sum += rows->GetItemsI(i)->GetData(u"ID").AsInteger();
    return sum;
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& move : std::vector<std::function<void()>>{[&] { t->Last(); }, [&] { t->First(); },
                                                                [&] { t->Locate(u"ID", Variant(50), {}); }}) {
      move();
      ASSERT_GT(LocalRows(*t), 0);
      EXPECT_EQ(total->GetValue().AsInteger(), windowSum()) << "round " << round << " at " << Id(*t);
    }
  }
}

// The mode follows the cursor kind and whether a key was found: the primary key, else the first
// unique index; without either ckAutomatic falls back to client cursor mode and ckDynamic
// refuses with 517.
TEST_F(CompTableSQLite, ModeFollowsCursorKindAndKey) {
  RunSQL(*FConn, u"CREATE TABLE U (CODE VARCHAR(5) NOT NULL, NAME VARCHAR(9))");
  RunSQL(*FConn, u"CREATE UNIQUE INDEX U_CODE ON U (CODE)");
  RunSQL(*FConn, u"CREATE TABLE H (CODE VARCHAR(5), NAME VARCHAR(9))");
  RunSQL(*FConn, u"INSERT INTO U VALUES ('b', 'x'), ('a', 'y')");
  RunSQL(*FConn, u"INSERT INTO H VALUES ('b', 'x'), ('a', 'y')");
  struct TCase {
    const char16_t* Table;
    TQXCursorKind Kind;
    bool Client;
    int Error;
    const char16_t* Key;
  } cases[] = {
      {u"T", TQXCursorKind::ckAutomatic, false, 0, u"ID"},
      {u"T", TQXCursorKind::ckDynamic, false, 0, u"ID"},
      {u"T", TQXCursorKind::ckDefault, true, 0, u"ID"},
      {u"T", TQXCursorKind::ckStatic, true, 0, u"ID"},
      {u"U", TQXCursorKind::ckAutomatic, false, 0, u"CODE"},
      {u"H", TQXCursorKind::ckAutomatic, true, 0, u""},
      {u"H", TQXCursorKind::ckDynamic, false, 517, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.Table) + u" " + GetEnumName(c.Kind)));
    auto t = Table(c.Table);
    t->GetFetchOptions()->SetCursorKind(c.Kind);
    int error = 0;
    try {
      t->Open();
    } catch (const EQXException& e) {
      error = e.GetQXCode();
    }
    EXPECT_EQ(error, c.Error);
    if (error) continue;
    EXPECT_EQ(t->GetClientCursor(), c.Client);
    EXPECT_EQ(t->GetPrimaryKeyFields(), c.Key);
    const String first = String(c.Table) == u"T" ? u"Name001" : String(c.Table) == u"U" ? u"y" : u"x";
    EXPECT_EQ(t->FieldByName(u"NAME")->GetAsString(), first)
        << "the first row in key order, or in the table's own order without a key";
  }
  // The cached-updates switch keeps the table in client cursor mode.
  auto cached = Table();
  cached->SetCachedUpdates(true);
  cached->Open();
  EXPECT_TRUE(cached->GetClientCursor());
}

// Index field names carry direction and case flags after a colon; an index is found by its name
// among those the metadata lists; a missing one is 519.
TEST_F(CompTableSQLite, IndexColumnsFromFlagsAndFromTheMetadata) {
  RunSQL(*FConn, u"CREATE INDEX T_GRP ON T (GRP)");
  auto t = Table();
  t->SetIndexFieldNames(u"GRP:D;NAME");
  t->Open();
  EXPECT_EQ(t->GetActualIndexFieldNames(), u"GRP;NAME;ID");
  EXPECT_EQ(t->FieldByName(u"GRP")->GetAsInteger(), 6);
  EXPECT_EQ(t->FieldByName(u"NAME")->GetAsString(), u"Name006");
  t->Last();
  EXPECT_EQ(t->FieldByName(u"GRP")->GetAsInteger(), 0);
  EXPECT_EQ(t->FieldByName(u"NAME")->GetAsString(), u"Name098");
  t->Close();
  t->SetIndexFieldNames(String());
  t->SetIndexName(u"T_GRP");
  t->Open();
  EXPECT_EQ(t->GetActualIndexFieldNames(), u"GRP;ID");
  EXPECT_EQ(t->FieldByName(u"GRP")->GetAsInteger(), 0);
  EXPECT_EQ(Id(*t), 7);
  t->Close();
  t->SetIndexName(u"NO_SUCH");
  int error = 0;
  try {
    t->Open();
  } catch (const EQXException& e) {
    error = e.GetQXCode();
  }
  EXPECT_EQ(error, 519);
}

// Record number and count come from COUNT statements; a locate inside the window sends nothing
// unless the paranoid option is on.
TEST_F(CompTableSQLite, RecordNumbersCountsAndLocateInTheWindow) {
  auto t = Table();
  t->Open();
  EXPECT_EQ(t->GetRecordCount(), C_Rows);
  EXPECT_EQ(t->GetRecNo(), -1) << "not known without asking the server";
  Statements();
  EXPECT_TRUE(t->Locate(u"ID", Variant(5), {}));
  EXPECT_EQ(Id(*t), 5);
  EXPECT_EQ(Statements(), 0);
  t->GetFetchOptions()->SetLiveWindowParanoic(true);
  EXPECT_TRUE(t->Locate(u"ID", Variant(6), {}));
  EXPECT_EQ(Statements(), 1);
  EXPECT_TRUE(t->Locate(u"ID", Variant(73), {}));
  EXPECT_EQ(Id(*t), 73);
  EXPECT_EQ(t->GetRecNo(), 73);
  t->SetRecNo(42);
  EXPECT_EQ(Id(*t), 42);
  EXPECT_EQ(t->GetRecNo(), 42);
  t->Next();
  EXPECT_EQ(Id(*t), 43) << "the window goes on from the record number's row";
  EXPECT_FALSE(t->Locate(u"ID", Variant(C_Rows + 1), {}));
  EXPECT_EQ(Id(*t), 43);
}

// Locate, lookup and key search reach rows outside the window; a partial case-insensitive locate
// binds its value with "%" appended.
TEST_F(CompTableSQLite, ServerSearchesFindRowsOutsideTheWindow) {
  auto t = Table();
  t->Open();
  EXPECT_TRUE(t->Locate(u"NAME", Variant(u"name08"), {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}));
  EXPECT_EQ(Id(*t), 80);
  TQXParam* bound = t->GetCommand()->FindParam(u"QX__LC_NAME");
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->GetAsString(), u"name08%");
  EXPECT_TRUE(t->Locate(u"NAME;GRP", VarArrayOf({Variant(u"Name090"), Variant(90 % 7)}), {}));
  EXPECT_EQ(Id(*t), 90);
  t->First();
  EXPECT_EQ(VarToStr(t->Lookup(u"ID", Variant(77), u"NAME")), u"Name077");
  EXPECT_EQ(Id(*t), 1) << "a lookup does not move";
  EXPECT_TRUE(VarIsNull(t->Lookup(u"ID", Variant(C_Rows + 5), u"NAME")));
  EXPECT_TRUE(t->FindKey({Variant(88)}));
  EXPECT_EQ(Id(*t), 88);
  t->Next();
  EXPECT_EQ(Id(*t), 89);
  EXPECT_FALSE(t->FindKey({Variant(C_Rows + 5)}));
}

// A search repeated with other values runs its prepared statement again with the new values
// bound; a search of another shape (a lookup's select list) is prepared and fetched into columns
// of its own, and the locate after it takes its kept statement back and finds its row with every
// column; the lookup after that takes its own back as well.
TEST_F(CompTableSQLite, RepeatedSearchesRebindTheirStatement) {
  auto t = Table();
  t->Open();
  struct TStep {
    int Key;
    bool Lookup;
    int Prepared;
  } steps[] = {{50, false, 1}, {90, false, 0}, {35, false, 0}, {77, true, 1}, {60, false, 0}, {88, true, 0}};
  Statements();
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.Lookup ? "lookup " : "locate ") << step.Key);
    if (step.Lookup) {
      EXPECT_EQ(VarToStr(t->Lookup(u"ID", Variant(step.Key), u"NAME")), Format(u"Name%.3d", {step.Key}));
    } else {
      ASSERT_TRUE(t->Locate(u"ID", Variant(step.Key), {}));
      EXPECT_EQ(Id(*t), step.Key);
      EXPECT_EQ(t->FieldByName(u"NAME")->GetAsString(), Format(u"Name%.3d", {step.Key}));
      EXPECT_EQ(t->FieldByName(u"GRP")->GetAsInteger(), step.Key % 7);
    }
    EXPECT_EQ(Statements(), step.Prepared) << Dump();
  }
}

// A window text holds IS NULL where its row holds no value, a parameter elsewhere: searches
// repeated with other values take back the statement of their own shape (a NULL key, a partial
// case-insensitive pattern, a lookup's select list, two columns), each prepared once, and find
// their rows; paging over an index whose first rows are NULL meets every row once either way.
TEST_F(CompTableSQLite, RepeatedSearchesKeepOneStatementPerShape) {
  RunSQL(*FConn, u"UPDATE T SET NAME = NULL WHERE ID BETWEEN 3 AND 17");
  auto t = Table();
  t->Open();
  const Variant null = Variant::Null();
  const TLocateOptions pattern = {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey};
  struct TStep {
    bool Lookup;
    const char16_t* Fields;
    Variant Values;
    TLocateOptions Options;
    int Id;
    int Prepared;
  } steps[] = {
      {false, u"NAME", Variant(u"Name050"), {}, 50, 1},
      {false, u"NAME", Variant(u"Name090"), {}, 90, 0},
      {false, u"NAME", null, {}, 3, 1},
      {false, u"NAME", Variant(u"Name033"), {}, 33, 0},
      {false, u"NAME", null, {}, 3, 0},
      {false, u"NAME", Variant(u"name07"), pattern, 70, 1},
      {false, u"NAME", Variant(u"NAME08"), pattern, 80, 0},
      {true, u"NAME", null, {}, 3, 1},
      {true, u"NAME", Variant(u"Name044"), {}, 44, 1},
      {true, u"NAME", null, {}, 3, 0},
      // A NULL value is NULL whatever the options: the statement of the plain NULL locate.
      {false, u"NAME", null, pattern, 3, 0},
      {false, u"NAME;GRP", VarArrayOf({null, Variant(2)}), {}, 9, 1},
      {false, u"NAME;GRP", VarArrayOf({null, Variant(6)}), {}, 6, 0},
  };
  Statements();
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
    if (step.Lookup) {
      EXPECT_EQ(VarToStr(t->Lookup(step.Fields, step.Values, u"ID")), IntToStr(step.Id));
    } else {
      ASSERT_TRUE(t->Locate(step.Fields, step.Values, step.Options));
      EXPECT_EQ(Id(*t), step.Id);
    }
    EXPECT_EQ(Statements(), step.Prepared) << Dump();
  }
  // In NAME order the NULL rows come first (3 to 17), then the others in ID order; a page
  // boundary falls among the NULL rows and another after them.
  std::vector<int> order;
  for (int i = 3; i <= 17; ++i) order.push_back(i);
  for (int i = 1; i <= C_Rows; ++i)
    if (i < 3 || i > 17) order.push_back(i);
  t->SetIndexFieldNames(u"NAME");
  std::vector<int> forward, backward;
  for (t->First(); !t->GetEOF(); t->Next()) forward.push_back(Id(*t));
  EXPECT_EQ(forward, order);
  for (t->Last(); !t->GetBOF(); t->Prior()) backward.insert(backward.begin(), Id(*t));
  EXPECT_EQ(backward, order);
}

// Navigation alternates between a few window statements: each is prepared once, then the command
// keeps it and a request going back to it binds its values only. A range, another index or a
// close and open give the requests statements of their own, prepared anew, and the rows follow.
TEST_F(CompTableSQLite, AlternatingRequestsKeepTheirStatements) {
  auto t = Table();
  t->Open();
  Statements();
  enum class TMove { First, Last, Locate, Page, Range, NoRange, Index, Reopen };
  struct TStep {
    TMove Move;
    int Key;  // the row a locate looks for
    int Id;   // the current row after the step
    int Prepared;
  } steps[] = {
      {TMove::Last, 0, C_Rows, 1},       {TMove::First, 0, 1, 0},          {TMove::Last, 0, C_Rows, 0},
      {TMove::First, 0, 1, 0},           {TMove::Last, 0, C_Rows, 0},      {TMove::Locate, 73, 73, 1},
      {TMove::First, 0, 1, 0},           {TMove::Locate, 40, 40, 0},       {TMove::Last, 0, C_Rows, 0},
      {TMove::First, 0, 1, 0},           {TMove::Page, 0, 1 + C_Rowset, 0}, {TMove::Locate, 30, 30, 0},
      // A range: its window statements are new.
      {TMove::Range, 0, 10, 1},          {TMove::Last, 0, 35, 1},          {TMove::First, 0, 10, 0},
      {TMove::Last, 0, 35, 0},
      // Without it the statements of before are prepared again.
      {TMove::NoRange, 0, 1, 1},         {TMove::Last, 0, C_Rows, 1},      {TMove::First, 0, 1, 0},
      // Another index orders the rows by name, descending (the current row is read again in the
      // new order, then the first rows).
      {TMove::Index, 0, C_Rows, 2},      {TMove::Last, 0, 1, 1},           {TMove::First, 0, C_Rows, 0},
      // Closing lets the kept statements go: only the open's own statement is still prepared.
      {TMove::Reopen, 0, C_Rows, 0},     {TMove::Last, 0, 1, 1},           {TMove::First, 0, C_Rows, 0},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
    switch (step.Move) {
      case TMove::First: t->First(); break;
      case TMove::Last: t->Last(); break;
      case TMove::Locate: ASSERT_TRUE(t->Locate(u"ID", Variant(step.Key), {})); break;
      case TMove::Page: t->MoveBy(C_Rowset); break;
      case TMove::Range: t->SetRange({Variant(10)}, {Variant(35)}); break;
      case TMove::NoRange: t->CancelRange(); t->First(); break;
      case TMove::Index: t->SetIndexFieldNames(u"NAME:D"); t->First(); break;
      case TMove::Reopen: t->Close(); t->Open(); break;
    }
    EXPECT_EQ(Id(*t), step.Id);
    EXPECT_EQ(t->FieldByName(u"NAME")->GetAsString(), Format(u"Name%.3d", {step.Id}));
    EXPECT_LE(LocalRows(*t), 2 * C_Rowset + t->GetBufferCount());
    EXPECT_EQ(Statements(), step.Prepared) << Dump();
  }
  // The rows of the statements taken back are whole: a walk over the table meets every row once.
  int rows = 0;
  for (t->First(); !t->GetEOF(); t->Next()) ASSERT_EQ(Id(*t), C_Rows - rows++);
  EXPECT_EQ(rows, C_Rows);
}

// A bookmark carries the key, so it finds its row after the window moved; a damaged bookmark
// is refused with 212 and never read past its end.
TEST_F(CompTableSQLite, BookmarksSurviveWindowMovesAndDamageIsRefused) {
  auto t = Table();
  t->Open();
  t->MoveBy(4);
  const TBookmark five = t->GetBookmark();
  t->Last();
  const TBookmark last = t->GetBookmark();
  EXPECT_TRUE(t->BookmarkValid(five));
  EXPECT_LT(t->CompareBookmarks(five, last), 0);
  EXPECT_GT(t->CompareBookmarks(last, five), 0);
  EXPECT_EQ(t->CompareBookmarks(five, five), 0);
  EXPECT_LT(t->CompareBookmarks(TBookmark(), five), 0) << "SQLite sorts NULLs first";
  t->GotoBookmark(five);
  EXPECT_EQ(Id(*t), 5);
  t->GotoBookmark(last);
  EXPECT_EQ(Id(*t), C_Rows);

  struct TDamage {
    const char16_t* Name;
    size_t Offset;
    int32_t Value;
  } damages[] = {
      {u"list longer than the bookmark", 16, 1 << 30},
      {u"odd list length", 16, 3},
      {u"negative list length", 16, -7},
      {u"slot longer than its column", 16 + 4 + 4, 1 << 20},
      {u"slot length below NULL", 16 + 4 + 4, -2},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(StringToUtf8(d.Name));
    TBookmark bad = five;
    std::memcpy(bad.data() + d.Offset, &d.Value, sizeof(d.Value));
    EXPECT_FALSE(t->BookmarkValid(bad));
    int error = 0;
    try {
      t->GotoBookmark(bad);
    } catch (const EQXException& e) {
      error = e.GetQXCode();
    }
    EXPECT_EQ(error, 212);
    EXPECT_EQ(Id(*t), C_Rows) << "the dataset did not move";
  }
}

// A key slot keeps a value whole, so two rows sharing a long prefix stay apart; a value longer
// than its slot (a wide column kept out of line, over 32767 bytes here) is refused when the
// bookmark is taken rather than cut to a prefix another row shares.
TEST_F(CompTableSQLite, BookmarkKeysAreKeptWholeOrRefused) {
  struct TCase {
    const char16_t* Type;
    int Prefix;
    int Error;
  } cases[] = {
      {u"VARCHAR(400)", 390, 0},
      {u"CHAR(400)", 390, 0},
      // Kept out of the row, within the inline size.
      {u"VARCHAR", 390, 0},
      {u"VARCHAR(20000)", 17000, 526},
      {u"BLOB", 100000, 526},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Type));
    const String name = u"W" + IntToStr(++n);
    RunSQL(*FConn, u"CREATE TABLE " + name + u" (K " + c.Type + u" PRIMARY KEY, N INTEGER)");
    const String prefix(static_cast<size_t>(c.Prefix), u'k');
    RunSQL(*FConn, u"INSERT INTO " + name + u" VALUES ('" + prefix + u"1', 1), ('" + prefix + u"2', 2)");
    auto t = Table(name);
    t->Open();
    t->Next();
    ASSERT_EQ(t->FieldByName(u"N")->GetAsInteger(), 2);
    int error = 0;
    TBookmark second;
    try {
      second = t->GetBookmark();
    } catch (const EQXException& e) {
      error = e.GetQXCode();
    }
    EXPECT_EQ(error, c.Error);
    if (error) continue;
    t->First();
    t->GotoBookmark(second);
    EXPECT_EQ(t->FieldByName(u"N")->GetAsInteger(), 2);
  }
}

// Refresh after another connection deleted the current row shows its next row, or the previous
// one at the end of the table.
TEST_F(CompTableSQLite, RefreshAfterTheCurrentRowWasDeletedShowsItsNeighbour) {
  // Two sessions of their own that read and write side by side: the window's open cursor reads
  // while the other connection deletes.
  FConn->Close();
  const auto session = [this] {
    auto conn = std::make_unique<TQXConnection>();
    conn->SetDriverName(u"SQLite");
    conn->GetParams()->SetValues(u"Database", FDatabase);
    conn->GetParams()->SetValues(u"SharedCache", u"False");
    conn->GetParams()->SetValues(u"LockingMode", u"Normal");
    conn->GetParams()->SetValues(u"JournalMode", u"WAL");
    conn->SetLoginPrompt(false);
    conn->Open();
    return conn;
  };
  auto reader = session();
  auto writer = session();
  auto t = Table();
  t->SetConnection(reader.get());
  t->Open();
  ASSERT_TRUE(t->Locate(u"ID", Variant(50), {}));
  RunSQL(*writer, u"DELETE FROM T WHERE ID = 50");
  t->Refresh();
  EXPECT_EQ(Id(*t), 51);
  t->Last();
  RunSQL(*writer, u"DELETE FROM T WHERE ID = " + IntToStr(C_Rows));
  t->Refresh();
  EXPECT_EQ(Id(*t), C_Rows - 1);
}

// Ranges, filters and sort changes shape the window statements.
TEST_F(CompTableSQLite, RangesFiltersAndSortShapeTheWindow) {
  auto t = Table();
  t->Open();
  t->SetRange({Variant(10)}, {Variant(35)});
  EXPECT_EQ(Id(*t), 10);
  int rows = 0;
  for (t->First(); !t->GetEOF(); t->Next()) ++rows;
  EXPECT_EQ(rows, 26);
  t->Last();
  EXPECT_EQ(Id(*t), 35);
  t->CancelRange();
  t->Last();
  EXPECT_EQ(Id(*t), C_Rows);

  t->SetFilter(u"GRP = 3");
  t->SetFiltered(true);
  t->First();
  EXPECT_EQ(Id(*t), 3);
  t->Last();
  EXPECT_EQ(Id(*t), 94);
  t->SetFiltered(false);

  t->SetIndexFieldNames(u"NAME:D");
  t->First();
  EXPECT_EQ(Id(*t), C_Rows);
  t->Next();
  EXPECT_EQ(Id(*t), C_Rows - 1);
}

// A detail whose master value is NULL shows the detail rows whose link column is NULL.
TEST_F(CompTableSQLite, ADetailOfANullMasterValueShowsTheNullRows) {
  RunSQL(*FConn, u"CREATE TABLE M (ID INTEGER PRIMARY KEY, CODE INTEGER)");
  RunSQL(*FConn, u"CREATE TABLE D (ID INTEGER PRIMARY KEY, MCODE INTEGER)");
  RunSQL(*FConn, u"INSERT INTO M VALUES (1, 7), (2, NULL)");
  RunSQL(*FConn, u"INSERT INTO D VALUES (1, 7), (2, NULL), (3, 7), (4, NULL), (5, 8)");
  auto master = Table(u"M");
  master->Open();
  TDataSource source;
  source.SetDataSet(master.get());
  auto detail = Table(u"D");
  detail->SetIndexFieldNames(u"MCODE");
  detail->SetMasterSource(&source);
  detail->SetMasterFields(u"CODE");
  detail->Open();
  const auto ids = [&] {
    String text;
    for (detail->First(); !detail->GetEOF(); detail->Next())
      text += (text.empty() ? u"" : u",") + detail->FieldByName(u"ID")->GetAsString();
    return text;
  };
  EXPECT_EQ(ids(), u"1,3");
  master->Next();
  EXPECT_EQ(ids(), u"2,4");
  detail->Close();
  source.SetDataSet(nullptr);
}

// Editing an index column clears the rest of the window, as the row's neighbours change;
// deleting the window's only row goes on to the next rows.
TEST_F(CompTableSQLite, EditingRulesOfTheWindow) {
  auto t = Table();
  t->SetIndexFieldNames(u"NAME");
  t->Open();
  t->MoveBy(2);
  t->Edit();
  t->FieldByName(u"NAME")->SetAsString(u"Name500");
  t->Post();
  EXPECT_EQ(LocalRows(*t), 1);
  EXPECT_EQ(Id(*t), 3);
  t->Next();
  EXPECT_TRUE(t->GetEOF()) << "Name500 is the last name";
  t->First();
  EXPECT_EQ(Id(*t), 1);
  t->Edit();
  t->FieldByName(u"GRP")->SetAsInteger(99);
  t->Post();
  EXPECT_GT(LocalRows(*t), 1) << "another column keeps the window";
  EXPECT_EQ(Value(*FConn, u"SELECT GRP FROM T WHERE ID = 1"), u"99");

  t->SetIndexFieldNames(u"ID");
  ASSERT_TRUE(t->FindKey({Variant(60)}));
  ASSERT_EQ(LocalRows(*t), 1);
  t->Delete();
  EXPECT_FALSE(t->IsEmpty());
  EXPECT_EQ(Id(*t), 61);
  EXPECT_EQ(Value(*FConn, u"SELECT count(*) FROM T WHERE ID = 60"), u"0");
}

// The window statement's parameters hold the last request's boundary values; the table's object
// text keeps its name but none of those values, and reads back as a table that opens at its
// first row.
TEST_F(CompTableSQLite, TheObjectTextKeepsNoWindowValues) {
  auto t = Table();
  t->Open();
  ASSERT_TRUE(t->Locate(u"ID", Variant(77), {}));
  TQXParams* params = t->GetCommand()->GetParams();
  bool bound = false;
  for (int i = 0; i < params->GetCount(); ++i) bound = bound || !params->GetItems(i)->GetIsNull();
  ASSERT_TRUE(bound) << "the locate bound its key";
  const String text = ObjectToText(t.get());
  EXPECT_NE(text.find(u"TableName = 'T'"), String::npos) << StringToUtf8(text);
  EXPECT_EQ(text.find(u"ParamData"), String::npos) << StringToUtf8(text);
  t->Close();
  TQXTable back;
  ReadObjectText(text, &back);
  back.SetConnection(FConn.get());
  back.Open();
  EXPECT_EQ(Id(back), 1);
}

// The table lists itself through the connection; the provider answers name it.
TEST_F(CompTableSQLite, ExistsAndProviderAnswers) {
  auto t = Table();
  EXPECT_TRUE(t->GetExists());
  EXPECT_EQ(t->PSGetTableName(), u"T");
  EXPECT_EQ(t->PSGetCommandType(), TPSCommandType::ctTable);
  auto missing = Table(u"NOPE");
  EXPECT_FALSE(missing->GetExists());
  t->Open();
  EXPECT_ANY_THROW(t->SetTableName(u"W")) << "only an inactive table takes another name";
  EXPECT_EQ(t->GetTableName(), u"T");
  t->Close();
  t->PSSetCommandText(u"W");
  EXPECT_EQ(t->GetTableName(), u"W");
  EXPECT_EQ(t->GetUpdateOptions()->GetUpdateTableName(), u"W");
  EXPECT_TRUE(t->GetPrimaryKeyFields().empty()) << "the key is looked up again for the new table";
}

}  // namespace QuonixTest
