// Names of every kind a SQLite file may hold, posted through table adapters: quotes of the three
// kinds, statement and comment marks, separators, parameter marks, keywords, blanks, non-ASCII
// letters, names that look quoted, names that differ from a twin only in the case of a non-ASCII
// letter. The engine itself tells what ran and what changed: every change lands on its own table
// and column, the twins stay as they were, and no statement runs besides the post's.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uQXDAptIntf.h"
#include "uQXE2E_fixture.h"
#include "uQXPhysSQLiteWrapper.h"
#include "uQXStanOption.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// What the engine runs and changes on the library's connection while the watch lives: the text
// of every statement it starts and every row change with its table.
class TEngineWatch {
 public:
  explicit TEngineWatch(IQXPhysConnection* AConn) {
    auto* database = dynamic_cast<TSQLiteDatabase*>(AConn->GetCliObj());
    if (!database) {
      ADD_FAILURE() << "no engine connection";
      return;
    }
    FDb = static_cast<sqlite3*>(database->GetHandle());
    sqlite3_trace_v2(FDb, SQLITE_TRACE_STMT, &TEngineWatch::OnStatement, this);
    sqlite3_update_hook(FDb, &TEngineWatch::OnChange, this);
  }
  ~TEngineWatch() {
    if (!FDb) return;
    sqlite3_trace_v2(FDb, 0, nullptr, nullptr);
    sqlite3_update_hook(FDb, nullptr, nullptr);
  }
  TEngineWatch(const TEngineWatch&) = delete;
  TEngineWatch& operator=(const TEngineWatch&) = delete;

  std::vector<std::string> Statements;
  // "INSERT|UPDATE|DELETE <table> <rowid>"
  std::multiset<std::string> Changes;

 private:
  static int OnStatement(unsigned, void* ASelf, void*, void* AText) {
    static_cast<TEngineWatch*>(ASelf)->Statements.emplace_back(static_cast<const char*>(AText));
    return 0;
  }
  static void OnChange(void* ASelf, int AOp, const char*, const char* ATable, sqlite3_int64 ARowID) {
    const char* op = AOp == SQLITE_INSERT ? "INSERT" : AOp == SQLITE_UPDATE ? "UPDATE" : "DELETE";
    static_cast<TEngineWatch*>(ASelf)->Changes.insert(std::string(op) + " " + ATable + " " + std::to_string(ARowID));
  }
  sqlite3* FDb = nullptr;
};

// A table of the hostile names: its value column has the table's own name; a twin table, when
// given, is what a wrong folding or unquoting of the name would reach (with a value column of its
// own name), and so is a twin column beside the value column.
struct TNameCase {
  const char* Name;
  const char* Twin = "";
};

const TNameCase C_Names[] = {
    {"a\"b"},
    {"a[b]c"},
    {"a`b"},
    {"q\"[`]x"},  // every quote kind at once
    {"x'y"},
    {"semi;colon"},
    {"dash--dash"},
    {"slash/*star*/"},
    {"dot.ted"},
    {"at@sign"},
    {"brace{x}"},
    {"ques?tion"},
    {"co:lon"},
    {"hash#tag"},
    {"select"},
    {"Order"},
    {"1st"},
    {"  blank  name  "},
    {"MiXeD"},
    {"café", "CAFÉ"},
    {"É", "é"},
    {"[n]", "n"},
    {"\"m\"", "m"},
    {"`k`", "k"},
    // names the adapter could read as a parameter name of its own: a repeated name's counter, a
    // column position
    {"a$#1"},
    {"P$_2", "p2"},
};

// The first word of a statement, upper-cased.
std::string Verb(const std::string& ASQL) {
  size_t start = ASQL.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  size_t end = start;
  while (end < ASQL.size() && std::isalpha(static_cast<unsigned char>(ASQL[end]))) ++end;
  std::string verb = ASQL.substr(start, end - start);
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

}  // namespace

TEST(E2ENames, HostileNamesArePostedToTheirOwnTablesAndColumns) {
  TTempFolder work;
  ASSERT_TRUE(work.Made());
  TDefinitionScope scope(work);
  const String file = work.File("names.db");
  scope.Write({{u"Names", {{u"Database", file}, {u"LockingMode", u"Normal"}}}});

  std::set<std::string> twins;
  {
    TEngineFile engine(file);
    for (const TNameCase& c : C_Names) {
      const std::string name = c.Name, twin = c.Twin;
      const std::string twinColumn = twin.empty() ? std::string() : ", " + Quoted(twin) + " TEXT";
      engine.Exec("CREATE TABLE " + Quoted(name) + " (ID INTEGER PRIMARY KEY, " + Quoted(name) + " TEXT" +
                  twinColumn + ")");
      for (int id = 1; id <= 3; ++id)
        engine.Exec("INSERT INTO " + Quoted(name) + " VALUES (" + std::to_string(id) + ", 'v" + std::to_string(id) +
                    "'" + (twin.empty() ? "" : ", 'd" + std::to_string(id) + "'") + ")");
      if (twin.empty() || !twins.insert(twin).second) continue;
      engine.Exec("CREATE TABLE " + Quoted(twin) + " (ID INTEGER PRIMARY KEY, " + Quoted(twin) + " TEXT)");
      for (int id = 1; id <= 3; ++id)
        engine.Exec("INSERT INTO " + Quoted(twin) + " VALUES (" + std::to_string(id) + ", 't" + std::to_string(id) +
                    "')");
    }
  }

  IPtr<IQXPhysConnection> conn = scope.Open(u"Names");
  IPtr<IQXDAptSchemaAdapter> schema;
  QXCreateInterface(schema);
  int index = 0;
  for (const TNameCase& c : C_Names) {
    SCOPED_TRACE(c.Name);
    const String name = Utf8ToString(c.Name);
    const String sql = Utf8ToString(Quoted(c.Name));
    IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(sql, u"T" + IntToStr(++index), sql);
    IPtr<IQXPhysCommand> select = Command(conn.Get(), u"SELECT * FROM " + sql);
    select->GetOptions()->GetUpdateOptions()->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    adapter->SetSelectCommand(select.Get());
    TQXDatSTable* table = adapter->Define();
    ASSERT_NE(table, nullptr);
    adapter->Fetch(true, true);
    ASSERT_EQ(table->GetRows()->GetCount(), 3);
    TQXDatSColumn* value = table->GetColumns()->ColumnByName(name);
    ASSERT_NE(value, nullptr);

    TQXDatSRow* first = table->GetRows()->GetItemsI(0);
    first->BeginEdit();
    first->SetData(value, Variant(String(u"changed")));
    first->EndEdit();
    table->GetRows()->GetItemsI(1)->Delete();
    TQXDatSRow* added = table->NewRow(true);
    added->SetData(table->GetColumns()->ColumnByName(u"ID"), Variant(int64_t{4}));
    added->SetData(value, Variant(String(u"new")));
    table->GetRows()->Add(added);
  }

  std::vector<std::string> statements;
  std::multiset<std::string> changes;
  {
    TEngineWatch watch(conn.Get());
    EXPECT_EQ(schema->Update(-1), 0);
    statements = watch.Statements;
    changes = watch.Changes;
  }
  TQXDatSUpdatesJournal* journal = schema->GetDatSManager()->GetUpdates();
  for (TQXDatSRow* r = journal->FirstChange(nullptr); r; r = journal->NextChange(r, nullptr))
    if (r->GetHasErrors())
      ADD_FAILURE() << Utf8Encode(r->GetTable()->GetSourceName()) << ": " << Utf8Encode(r->GetRowError()->GetMessage());
  schema = nullptr;
  conn = nullptr;

  std::multiset<std::string> expected;
  for (const TNameCase& c : C_Names)
    for (const char* change : {"UPDATE %s 1", "DELETE %s 2", "INSERT %s 4"}) {
      std::string text = change;
      expected.insert(text.replace(text.find("%s"), 2, c.Name));
    }
  EXPECT_EQ(changes, expected);
  int writes = 0;
  for (const std::string& s : statements) {
    const std::string verb = Verb(s);
    EXPECT_TRUE(verb == "SELECT" || verb == "INSERT" || verb == "UPDATE" || verb == "DELETE") << s;
    if (verb != "SELECT") ++writes;
  }
  EXPECT_EQ(writes, 3 * static_cast<int>(std::size(C_Names)));

  TEngineFile engine(file);
  for (const TNameCase& c : C_Names) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(engine.Rows(c.Name, c.Name),
              (std::map<int64_t, std::string>{{1, "changed"}, {3, "v3"}, {4, "new"}}));
    if (*c.Twin == '\0') continue;
    EXPECT_EQ(engine.Rows(c.Name, c.Twin), (std::map<int64_t, std::string>{{1, "d1"}, {3, "d3"}, {4, "<null>"}}));
    EXPECT_EQ(engine.Rows(c.Twin, c.Twin), (std::map<int64_t, std::string>{{1, "t1"}, {2, "t2"}, {3, "t3"}}));
  }
}

// A column whose name holds "::" beside a twin named by the part before it, posted through
// adapters whose source name and select's FROM write the table plainly or quoted, in every pairing.
TEST(E2ENames, ColumnNamedWithTypeMarksIsPostedToItselfHoweverTheTableIsWritten) {
  struct TCase {
    const char16_t* SourceName;
    const char16_t* From;
  };
  const TCase cases[] = {{u"t", u"t"}, {u"\"t\"", u"\"t\""}, {u"t", u"\"t\""}, {u"\"t\"", u"t"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(String(c.SourceName) + u" / " + c.From));
    TTempFolder work;
    ASSERT_TRUE(work.Made());
    TDefinitionScope scope(work);
    const String file = work.File("twins.db");
    scope.Write({{u"Twins", {{u"Database", file}, {u"LockingMode", u"Normal"}}}});
    {
      TEngineFile engine(file);
      engine.Exec("CREATE TABLE t (ID INTEGER PRIMARY KEY, \"v::w\" TEXT, v TEXT)");
      engine.Exec("INSERT INTO t VALUES (1, 'a1', 'b1'), (2, 'a2', 'b2')");
    }
    IPtr<IQXPhysConnection> conn = scope.Open(u"Twins");
    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    IPtr<IQXDAptTableAdapter> adapter = schema->GetTableAdapters()->Add(c.SourceName, u"T", c.SourceName);
    IPtr<IQXPhysCommand> select = Command(conn.Get(), String(u"SELECT ID, \"v::w\" FROM ") + c.From);
    adapter->SetSelectCommand(select.Get());
    TQXDatSTable* table = adapter->Define();
    if (!table && String(c.SourceName) != c.From) {
      // The result set maps to no adapter when the two names differ in writing: a coded error
      // then, not a fetch into nothing.
      int code = 0;
      try {
        adapter->Fetch(true, true);
      } catch (const EQXException& e) {
        code = e.GetQXCode();
      }
      EXPECT_EQ(code, 2);
      continue;
    }
    ASSERT_NE(table, nullptr);
    adapter->Fetch(true, true);
    ASSERT_EQ(table->GetRows()->GetCount(), 2);
    TQXDatSRow* first = table->GetRows()->GetItemsI(0);
    first->BeginEdit();
    first->SetData(1, Variant(String(u"changed")));
    first->EndEdit();
    EXPECT_EQ(schema->Update(-1), 0);
    schema = nullptr;
    adapter = nullptr;
    select = nullptr;
    conn = nullptr;

    TEngineFile engine(file);
    EXPECT_EQ(engine.Rows("t", "v::w"), (std::map<int64_t, std::string>{{1, "changed"}, {2, "a2"}}));
    EXPECT_EQ(engine.Rows("t", "v"), (std::map<int64_t, std::string>{{1, "b1"}, {2, "b2"}}));
  }
}
