// The query builder's SELECT text: the join styles over small diagrams, the clause rules and the
// layout, and the names written as each dialect reads them, hostile ones included.
#include "uQXGUIxFormsQBldrSQL.h"

#include <gtest/gtest.h>

#include "RtlString.h"
#include "uQXPhysConnMeta.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysSQLiteMeta.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

using enum TQXGUIxFormsQBldrSQLJoinDialect;

// Names as they are: the layout and join rules without a dialect's quoting.
class TPlainNames : public TQXGUIxFormsQBldrNames {
 public:
  // Returning the name as it is keeps the expected texts below free of quotes, so a mismatch there
  // comes from the clause rules.
  String TableName(const String& AName) const override { return AName; }
  String PartName(const String& AName) const override { return AName; }
};

// One grid column. The member order is the cell order that Model copies into FColumns, and the
// defaults describe a shown column without sort, function or group.
struct TCol {
  const char16_t* FField;
  // The table's alias, or its name when the alias is empty.
  const char16_t* FTable;
  // An empty string hides the column from the select list, yet its group and sort still count.
  const char16_t* FShow = u"Show";
  const char16_t* FSort = u"";
  const char16_t* FFunc = u"";
  const char16_t* FGroup = u"";
};

// Builds a model without checking anything, so the refusal test can pass bad link indexes and
// words through it. Links refer to tables by their zero-based place in ATables.
TQXQBldrModel Model(std::vector<std::pair<String, String>> ATables, std::vector<TQXQBldrLinkSnap> ALinks,
                    std::vector<TCol> AColumns) {
  TQXQBldrModel m;
  for (auto& [name, alias] : ATables) {
    TQXQBldrTableSnap t;
    t.FTableName = name;
    t.FTableAlias = alias;
    m.FTables.push_back(t);
  }
  m.FLinks = std::move(ALinks);
  // The cells are filled by position, so a change in TCol's member order must be matched here.
  for (const TCol& c : AColumns) m.FColumns.push_back({{c.FField, c.FTable, c.FShow, c.FSort, c.FFunc, c.FGroup}});
  return m;
}

// AType comes before AOpt here but after it in the snapshot. Both are ints, so a swap would
// compile unnoticed. The tests use types 0 to 3 for inner, left, right and full outer, and
// operators 0, 3 and 5 for =, <= and <>.
TQXQBldrLinkSnap Link(int AT1, const char16_t* AF1, int AT2, const char16_t* AF2, int AType = 0, int AOpt = 0) {
  return {AT1, AT2, AF1, AF2, AOpt, AType};
}

// Ends every line with a newline, so the expected texts also pin where the generator breaks its
// lines.
std::string Text(const std::vector<String>& ALines) {
  std::string s;
  for (const String& l : ALines) s += StringToUtf8(l) + "\n";
  return s;
}

// Returns the text on success and a "refused: " prefix when the generator returns false;
// exceptions pass through. The default ANames temporary lives until the caller's full expression
// ends, which covers the whole call.
std::string Generate(const TQXQBldrModel& AModel, TQXGUIxFormsQBldrSQLJoinDialect ADialect,
                     const TQXGUIxFormsQBldrNames& ANames = TPlainNames()) {
  TQXGUIxFormsQBldrSQLGenerator gen(ADialect, ANames);
  // The marker shows both outcomes: success must replace it, and a refusal must leave it, giving
  // "refused: untouched".
  std::vector<String> lines{u"untouched"};
  if (!gen.Generate(AModel, lines)) return "refused: " + Text(lines);
  return Text(lines);
}

// The order matters: links in the cases below use 0 for EMPLOYEE and 1 for DEPARTMENT.
const std::vector<std::pair<String, String>> CEmpDept = {{u"EMPLOYEE", u"E"}, {u"DEPARTMENT", u"D"}};
const std::vector<TCol> CEmpDeptCols = {{u"*", u"E"}, {u"DEPARTMENT", u"D"}};

}  // namespace

// ANSI and Access put the link conditions into a JOIN chain in FROM, while Oracle lists the tables
// with commas and puts the conditions in WHERE. Oracle marks the side that may be missing with
// (+): the second column for type 1, the first for type 2, both for type 3. A self-link adds no
// second table to join, so its condition goes to WHERE in the ANSI and Access styles too.
TEST(QBldrSQL, JoinStylesGiveTheirFromAndWhere) {
  // No links at all, for the row that expects a plain comma list even in the ANSI style.
  const auto A = Model({{u"A", u""}, {u"B", u""}, {u"C", u""}}, {}, {{u"ID", u"A"}});
  struct Case {
    const char* FWhat;
    TQXQBldrModel FModel;
    TQXGUIxFormsQBldrSQLJoinDialect FDialect;
    const char* FSQL;
  } cases[] = {
      {"ANSI inner", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO")}, CEmpDeptCols), sdAnsiSQL,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E INNER JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO\n"},
      {"Oracle inner", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO")}, CEmpDeptCols), sdOracle,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E, DEPARTMENT D\nWHERE E.DEPT_NO=D.DEPT_NO\n"},
      {"Oracle left", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 1)}, CEmpDeptCols), sdOracle,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E, DEPARTMENT D\nWHERE E.DEPT_NO=D.DEPT_NO (+)\n"},
      {"Oracle right, operator", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 2, 5)}, CEmpDeptCols), sdOracle,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E, DEPARTMENT D\nWHERE E.DEPT_NO (+)<>D.DEPT_NO\n"},
      {"Oracle full outer marks both sides", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 3)}, CEmpDeptCols),
       sdOracle, "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E, DEPARTMENT D\nWHERE E.DEPT_NO (+)=D.DEPT_NO (+)\n"},
      {"ANSI full outer", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 3, 3)}, CEmpDeptCols), sdAnsiSQL,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E FULL OUTER JOIN DEPARTMENT D ON E.DEPT_NO<=D.DEPT_NO\n"},
      {"Access left", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 1)}, CEmpDeptCols), sdMSAccess,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E LEFT JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO\n"},
      {"Access right", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 2)}, CEmpDeptCols), sdMSAccess,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E RIGHT JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO\n"},
      {"Access full outer", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 3)}, CEmpDeptCols), sdMSAccess,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO\n"},
      {"unlinked tables are a cross product", A, sdAnsiSQL, "SELECT A.ID\nFROM A, B, C\n"},
      // The chain goes on from B with the second link's own keyword and its first table.
      {"chain appends a first table",
       Model({{u"A", u""}, {u"B", u""}, {u"C", u""}}, {Link(0, u"ID", 1, u"ID"), Link(2, u"BID", 1, u"ID", 1)},
             {{u"ID", u"A"}}),
       sdAnsiSQL, "SELECT A.ID\nFROM A INNER JOIN B ON A.ID=B.ID LEFT OUTER JOIN C ON C.BID=B.ID\n"},
      {"triangle: the third link adds nothing to the chain",
       Model({{u"A", u""}, {u"B", u""}, {u"C", u""}},
             {Link(0, u"ID", 1, u"ID"), Link(1, u"ID", 2, u"ID"), Link(2, u"ID", 0, u"ID")}, {{u"ID", u"A"}}),
       sdAnsiSQL, "SELECT A.ID\nFROM A INNER JOIN B ON A.ID=B.ID INNER JOIN C ON B.ID=C.ID\n"},
      {"triangle: Oracle keeps all three",
       Model({{u"A", u""}, {u"B", u""}, {u"C", u""}},
             {Link(0, u"ID", 1, u"ID"), Link(1, u"ID", 2, u"ID"), Link(2, u"ID", 0, u"ID")}, {{u"ID", u"A"}}),
       sdOracle, "SELECT A.ID\nFROM A, B, C\nWHERE A.ID=B.ID AND B.ID=C.ID AND C.ID=A.ID\n"},
      {"self-link: one WHERE condition",
       Model(CEmpDept, {Link(0, u"MGR", 0, u"EMP_NO"), Link(0, u"DEPT_NO", 1, u"DEPT_NO")}, CEmpDeptCols), sdAnsiSQL,
       "SELECT E.*, D.DEPARTMENT\nFROM EMPLOYEE E INNER JOIN DEPARTMENT D ON E.DEPT_NO=D.DEPT_NO\n"
       "WHERE E.MGR=E.EMP_NO\n"},
      {"self-link alone", Model({{u"EMPLOYEE", u"E"}}, {Link(0, u"MGR", 0, u"EMP_NO")}, {{u"*", u"E"}}), sdMSAccess,
       "SELECT E.*\nFROM EMPLOYEE E\nWHERE E.MGR=E.EMP_NO\n"},
      {"aliases off",
       Model({{u"EMPLOYEE", u""}, {u"DEPARTMENT", u""}}, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 1)},
             {{u"*", u"EMPLOYEE"}}),
       sdAnsiSQL,
       "SELECT EMPLOYEE.*\nFROM EMPLOYEE LEFT OUTER JOIN DEPARTMENT ON EMPLOYEE.DEPT_NO=DEPARTMENT.DEPT_NO\n"},
      {"two windows of one table without aliases are listed once",
       Model({{u"EMPLOYEE", u""}, {u"employee", u""}}, {}, {{u"*", u"EMPLOYEE"}}), sdOracle,
       "SELECT employee.*\nFROM EMPLOYEE\n"},  // a column names the later window
  };
  for (const Case& c : cases) EXPECT_EQ(Generate(c.FModel, c.FDialect), c.FSQL) << c.FWhat;
}

// Count on * drops the table prefix, while a plain * keeps it. A shown aggregate sorts by its
// one-based place in the select list, so Count(*) as the second item gives ORDER BY 2 DESC; a
// hidden one has no place and is written out. Ascending order adds no keyword. A grid with nothing
// to select is refused by a false result, not by an exception.
TEST(QBldrSQL, ColumnsFunctionsGroupsAndSorts) {
  struct Case {
    const char* FWhat;
    std::vector<TCol> FColumns;
    const char* FSQL;
  } cases[] = {
      {"Count on * and * alone", {{u"*", u"E", u"Show", u"", u"Count"}, {u"*", u"D"}},
       "SELECT Count(*), D.*\nFROM EMPLOYEE E, DEPARTMENT D\n"},
      {"an aggregate of a column", {{u"SALARY", u"E", u"Show", u"", u"Sum"}},
       "SELECT Sum(E.SALARY)\nFROM EMPLOYEE E, DEPARTMENT D\n"},
      {"hidden columns still group and sort",
       {{u"NAME", u"D"}, {u"DEPT_NO", u"E", u"", u"Desc", u"", u"Group"}, {u"NAME", u"D", u"", u"Asc", u"", u"Group"}},
       "SELECT D.NAME\nFROM EMPLOYEE E, DEPARTMENT D\nGROUP BY E.DEPT_NO, D.NAME\nORDER BY E.DEPT_NO DESC, D.NAME\n"},
      {"an aggregate sorts by its place in the select list",
       {{u"NAME", u"D", u"Show", u"", u"", u"Group"}, {u"*", u"E", u"Show", u"Desc", u"Count"}},
       "SELECT D.NAME, Count(*)\nFROM EMPLOYEE E, DEPARTMENT D\nGROUP BY D.NAME\nORDER BY 2 DESC\n"},
      {"a hidden aggregate sorts by itself",
       {{u"NAME", u"D", u"Show", u"", u"", u"Group"}, {u"SALARY", u"E", u"", u"Asc", u"Max"}},
       "SELECT D.NAME\nFROM EMPLOYEE E, DEPARTMENT D\nGROUP BY D.NAME\nORDER BY Max(E.SALARY)\n"},
      {"no shown column", {{u"NAME", u"D", u""}}, "refused: untouched\n"},
      {"empty grid", {}, "refused: untouched\n"},
  };
  // The models have no links, so FROM stays the same comma list and only the column clauses vary.
  for (const Case& c : cases) EXPECT_EQ(Generate(Model(CEmpDept, {}, c.FColumns), sdOracle), c.FSQL) << c.FWhat;
}

// The length is checked after an item and its separator are added, so a line may run past 70. Up
// to PHONE_EXT the first line has 68 characters, so HIRE_DATE still joins it and the break
// follows. The separator's trailing space stays on the broken line, and the next one starts with
// two spaces.
TEST(QBldrSQL, LongClausesBreakAfterTheItemThatPasses70Characters) {
  std::vector<TCol> cols;
  for (const char16_t* f : {u"FIRST_NAME", u"LAST_NAME", u"PHONE_EXT", u"HIRE_DATE", u"JOB_CODE", u"JOB_GRADE",
                            u"JOB_COUNTRY", u"SALARY", u"FULL_NAME"})
    cols.push_back({f, u"EMPLOYEE"});
  // The first line passes 70 characters with HIRE_DATE and its separator.
  EXPECT_EQ(Generate(Model({{u"EMPLOYEE", u""}}, {}, cols), sdAnsiSQL),
            "SELECT EMPLOYEE.FIRST_NAME, EMPLOYEE.LAST_NAME, EMPLOYEE.PHONE_EXT, EMPLOYEE.HIRE_DATE, \n"
            "  EMPLOYEE.JOB_CODE, EMPLOYEE.JOB_GRADE, EMPLOYEE.JOB_COUNTRY, EMPLOYEE.SALARY, \n"
            "  EMPLOYEE.FULL_NAME\n"
            "FROM EMPLOYEE\n");
  // WHERE items end their line with their own separator.
  std::vector<TQXQBldrLinkSnap> links;
  for (const char16_t* f : {u"A_LONG_COLUMN_NAME_1", u"A_LONG_COLUMN_NAME_2", u"A_LONG_COLUMN_NAME_3"})
    links.push_back(Link(0, f, 1, f));
  // The Oracle style turns each link into a WHERE item. With its AND the first condition brings
  // the line to 58 characters, so the second still fits the rule, and the break comes after the
  // second AND.
  EXPECT_EQ(Generate(Model({{u"T1", u""}, {u"T2", u""}}, links, {{u"*", u"T1"}}), sdOracle),
            "SELECT T1.*\nFROM T1, T2\n"
            "WHERE T1.A_LONG_COLUMN_NAME_1=T2.A_LONG_COLUMN_NAME_1 AND T1.A_LONG_COLUMN_NAME_2=T2.A_LONG_COLUMN_NAME_2 AND \n"
            "  T1.A_LONG_COLUMN_NAME_3=T2.A_LONG_COLUMN_NAME_3\n");
}

// Functions, sort words, operators and join types reach the SQL as keywords or symbols that cannot
// be quoted like names, so a value that is not a known one must raise an error. The numeric rows
// are bad by their index: operator 6, join type 4, and table 2 where only 0 and 1 exist.
TEST(QBldrSQL, ValuesOutsideTheFixedTablesAreRefused) {
  struct Case {
    const char* FWhat;
    TQXQBldrModel FModel;
  } cases[] = {
      {"function", Model(CEmpDept, {}, {{u"*", u"E", u"Show", u"", u"Count(*); DROP TABLE E; --"}})},
      {"sort", Model(CEmpDept, {}, {{u"*", u"E", u"Show", u"Asc; DROP TABLE E"}})},
      {"operator", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 0, 6)}, CEmpDeptCols)},
      {"join type", Model(CEmpDept, {Link(0, u"DEPT_NO", 1, u"DEPT_NO", 4)}, CEmpDeptCols)},
      {"table", Model(CEmpDept, {Link(0, u"DEPT_NO", 2, u"DEPT_NO")}, CEmpDeptCols)},
  };
  for (const Case& c : cases) {
    TPlainNames names;
    TQXGUIxFormsQBldrSQLGenerator gen(sdAnsiSQL, names);
    // Kept in the test instead of using the Generate helper, because the list has to be examined
    // after the exception.
    std::vector<String> lines{u"untouched"};
    try {
      gen.Generate(c.FModel, lines);
      // Reached only when nothing was thrown; a false result is a failure here too.
      ADD_FAILURE() << c.FWhat << ": generated " << Text(lines);
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), C_QX_QBldrBadModel) << c.FWhat;
    }
    // A refusal must leave the caller's list as it was, with no half-written statement in it.
    EXPECT_EQ(Text(lines), "untouched\n") << c.FWhat;
  }
}

// Only Oracle and Access have a style of their own; an unknown kind gets ANSI joins as well.
TEST(QBldrSQL, JoinStyleFollowsTheDatabaseKind) {
  EXPECT_EQ(QXQBldrJoinDialect(TQXRDBMSKind::mkOracle), sdOracle);
  EXPECT_EQ(QXQBldrJoinDialect(TQXRDBMSKind::mkMSAccess), sdMSAccess);
  for (TQXRDBMSKind k : {TQXRDBMSKind::mkUnknown, TQXRDBMSKind::mkSQLite, TQXRDBMSKind::mkPostgreSQL,
                         TQXRDBMSKind::mkMySQL, TQXRDBMSKind::mkMSSQL})
    EXPECT_EQ(QXQBldrJoinDialect(k), sdAnsiSQL);
}

// ---------------------------------------------------------------------------------------------
// Names through the dialects

namespace {

// FMeta holds the reference that keeps the metadata alive, as the tests hand only its raw pointer
// to the name classes.
struct TDialect {
  const char* FName;
  IPtr<IQXPhysConnectionMetadata> FMeta;
};

// Builds new metadata objects from literal versions and flags on each call. SQLite must stay
// first, since later tests take it by index 0.
std::vector<TDialect> Dialects() {
  const int64_t v = 1600000000;
  return {
      {"SQLite", MakeIntf<TQXPhysSQLiteMetadata, IQXPhysConnectionMetadata>(nullptr, TQXPhysSQLiteBrand::sbSQLite,
                                                                            int64_t{3040000000}, int64_t{3040000000},
                                                                            true, true)},
      {"PostgreSQL",
       MakeIntf<TQXPhysPgMetadata, IQXPhysConnectionMetadata>(nullptr, v, v, true, true, false)},
      {"MySQL", MakeIntf<TQXPhysMySQLMetadata, IQXPhysConnectionMetadata>(
                    nullptr, false, int64_t{800000000}, int64_t{800000000}, TQXPhysMySQLNameModes{}, true)},
  };
}

}  // namespace

// The one name SQL reads from APart when it is in the dialect's first-level quotes, a doubled
// closing quote inside standing for one; false when the text is anything else.
bool ReadsAsOneName(IQXPhysConnectionMetadata* AMeta, const String& APart, String& AName) {
  const WideChar left = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsLeft);
  const WideChar right = AMeta->GetNameQuoteChar(TQXPhysNameQuoteLevel::ncDefault, TQXPhysNameQuoteSide::nsRight);
  // The size check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (APart.size() < 2 || APart.front() != left || APart.back() != right) return false;
  AName.clear();
  // Walks only the text between the outer quotes.
  for (size_t i = 1; i + 1 < APart.size(); ++i) {
    if (APart[i] == right) {
      // The last character is the closing quote and cannot be half of a pair. In "a"" the inner
      // quote has only that one after it, so the result is false; in "a""b" the two inner quotes
      // pair up and the name is a"b.
      if (i + 2 >= APart.size() || APart[i + 1] != right) return false;  // a closing quote ends the name early
      // Skips the first quote of the pair, so the line below adds just the second.
      ++i;
    }
    AName += APart[i];
  }
  return true;
}

// The query builder gets names already encoded for the dialect. Quoting them again would double
// their quotes and name a different object, so encoded names have to pass through both methods as
// they are.
TEST(QBldrSQL, NamesFromTheMetadataListsComeOutUnchanged) {
  for (const TDialect& d : Dialects()) {
    TQXGUIxFormsQBldrMetaNames names(d.FMeta.Get());
    // IsNameSafe is called on the implementation class, not the interface. A cast to a reference
    // throws when the object is of another class, so there is no null to check.
    auto& meta = dynamic_cast<TQXPhysConnectionMetadata&>(*d.FMeta.Get());
    // What the lists deliver: each raw name encoded as the dialect writes it.
    for (const char16_t* raw : {u"EMPLOYEE", u"emp_no", u"Mixed Case", u"select", u"a\"b", u"x]y", u"dept-no"}) {
      TQXPhysParsedName parsed;
      parsed.FObject = raw;
      const String listed = d.FMeta->EncodeObjName(parsed, nullptr, {TQXPhysEncodeOption::eoBeautify});
      // Encoding does not promise a usable name for every raw text, so the expectation depends on
      // this check.
      if (!meta.IsNameSafe(listed)) {
        // A name no level can wrap comes from the list as it is; SQL gets it quoted all the same.
        String name;
        // The && order matters: name is compared only after ReadsAsOneName has filled it.
        EXPECT_TRUE(ReadsAsOneName(d.FMeta.Get(), names.PartName(listed), name) && name == raw) << d.FName;
        continue;
      }
      EXPECT_EQ(names.PartName(listed), listed) << d.FName;
      EXPECT_EQ(names.TableName(listed), listed) << d.FName;
    }
    // A schema and an object name together: TableName must keep the dot as a separator, not quote
    // the whole text into one name.
    const String qualified = d.FMeta->EncodeObjName({u"", u"sales", u"", u"Order Lines", u""}, nullptr,
                                                    {TQXPhysEncodeOption::eoBeautify});
    EXPECT_EQ(names.TableName(qualified), qualified) << d.FName;
  }
}

// Whatever the raw text holds, the result must be one quoted name, so that semicolons, comments
// and commas stay inside it. Comparing the name read back with the raw text also shows that no
// character was lost or changed by the quoting.
TEST(QBldrSQL, HostileNamesAreQuotedIntoOneName) {
  struct Case {
    const char16_t* FRaw;
    const char16_t* FName;  // the name SQL reads (nil: as the dialect takes the quotes)
  } cases[] = {
      {u"t; DROP TABLE other; --", u"t; DROP TABLE other; --"},
      {u"t\" ; DROP TABLE other; --", u"t\" ; DROP TABLE other; --"},
      // Looks quoted where '"' quotes (taken by what it holds); plain text elsewhere.
      {u"\"t\"; DROP TABLE other; --\"", nullptr},
      {u"t` ; DROP TABLE other", u"t` ; DROP TABLE other"},
      {u"t AS x, other", u"t AS x, other"},
      {u"select", u"select"},
      {u"a\"b`c]d[e", u"a\"b`c]d[e"},  // every quote character of every level
  };
  for (const TDialect& d : Dialects()) {
    TQXGUIxFormsQBldrMetaNames names(d.FMeta.Get());
    for (const Case& c : cases) {
      String name;
      const String part = names.PartName(c.FRaw);
      EXPECT_TRUE(ReadsAsOneName(d.FMeta.Get(), part, name)) << d.FName << ": " << StringToUtf8(part);
      // Without an expected name only the single-name rule is tested, as dialects differ on
      // whether the outer quotes belong to the name.
      if (c.FName) {
        EXPECT_EQ(name, c.FName) << d.FName << ": " << StringToUtf8(part);
      }
      // None of the raw names has a dot, so TableName has nothing to split and must give one name
      // as well.
      const String table = names.TableName(c.FRaw);
      EXPECT_TRUE(ReadsAsOneName(d.FMeta.Get(), table, name)) << d.FName << ": " << StringToUtf8(table);
    }
  }
  // SQLite's brackets take no doubled closing bracket: a bracketed name holding one is quoted anew.
  IPtr<IQXPhysConnectionMetadata> sqliteMeta = Dialects()[0].FMeta;
  // Takes a raw pointer, so sqliteMeta keeps its own reference after the temporary list from
  // Dialects() is gone.
  TQXGUIxFormsQBldrMetaNames sqlite(sqliteMeta.Get());
  // The brackets are removed, the doubled ] is read as one, and the result goes into double
  // quotes.
  EXPECT_EQ(sqlite.PartName(u"[t]]; DROP TABLE other]"), u"\"t]; DROP TABLE other\"");
  // A double quote inside brackets needs no change, so the name keeps its form.
  EXPECT_EQ(sqlite.PartName(u"[a\"b]"), u"[a\"b]");
  EXPECT_EQ(sqlite.TableName(u"main.[my t]"), u"main.[my t]");
  // The text is split at the dot and each part judged alone: main stays bare and only the second
  // part is quoted.
  EXPECT_EQ(sqlite.TableName(u"main.my t;x"), u"main.\"my t;x\"");
}

// Runs the generator and the SQLite names together, to show that quoting reaches the table, alias,
// join and column places alike.
TEST(QBldrSQL, GeneratedTextQuotesHostileTablesAliasesAndColumns) {
  auto sqlite = Dialects()[0].FMeta;
  TQXGUIxFormsQBldrMetaNames names(sqlite.Get());
  // Columns refer to the raw alias a b; quotes appear only when the text is written.
  TQXQBldrModel m = Model({{u"my table; DROP TABLE x", u"a b"}, {u"DEPT", u"D"}},
                          {Link(0, u"dept\"no", 1, u"DEPT_NO")},
                          {{u"na;me", u"a b"}, {u"*", u"a b"}, {u"NAME", u"D", u"Show", u"Asc"}});
  // Every part is quoted by itself, so the dots stay outside the quotes and * is never quoted. The
  // quote in dept"no is doubled, while plain names such as D and DEPT_NO stay bare.
  EXPECT_EQ(Generate(m, sdAnsiSQL, names),
            "SELECT \"a b\".\"na;me\", \"a b\".*, D.NAME\n"
            "FROM \"my table; DROP TABLE x\" \"a b\" INNER JOIN DEPT D ON \"a b\".\"dept\"\"no\"=D.DEPT_NO\n"
            "ORDER BY D.NAME\n");
}
