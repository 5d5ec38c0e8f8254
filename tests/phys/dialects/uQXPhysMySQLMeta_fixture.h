// The MySQL dialect's texts on a real server: a small InnoDB schema (an auto-increment key, a
// two-column key, foreign keys with and without rules, a table whose name holds a LIKE wildcard
// beside one the wildcard would match, a procedure with IN, OUT and INOUT arguments and a
// function), the escape renderings with the values they must give, the SHOW and
// INFORMATION_SCHEMA texts with the rows they must return, and the call, lock and row-window texts
// with what they must answer. Whoever holds a server session runs them through a TMySQLRun of its
// own: the dialect's tests through the client library, the driver's tests through the driver.
//
// The session works in a database of its own, which it has selected; the server compares table
// names case-sensitively (lower_case_table_names 0).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "uQXPhysDialect_fixture.h"
#include "uQXPhysMySQLMeta.h"

namespace QuonixTest {

// Runs ASQL (one statement or several) in the session, the values AValues written in place of its
// "?" markers in order: the rows of its last result set, "|" between columns and ";" between rows,
// "NULL" for null; "" without a result set; or "error: " and the server's message.
using TMySQLRun = std::function<String(const String& ASQL, const std::vector<String>& AValues)>;

constexpr int64_t CMariaDB1011 = 1011000000;

inline TDialectGen<TQXPhysMySQLCommandGenerator>::TMakeDialect MySQLDialect(int64_t AVersion = CMariaDB1011,
                                                                            TQXPhysMySQLNameModes AModes = {
                                                                                TQXPhysMySQLNameMode::nmCaseSens,
                                                                                TQXPhysMySQLNameMode::nmDBApply}) {
  return [AVersion, AModes](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysMySQLMetadata(AOwner, false, AVersion, AVersion, AModes, true);
  };
}

// AText with each "?" replaced by the next of AValues as a MySQL literal (text quoted, numbers
// as they are), as the MySQL driver sends parameter values.
inline String MySQLWithValues(const String& AText, const std::vector<String>& AValues) {
  String result;
  size_t next = 0;
  for (WideChar c : AText) {
    if (c == u'?' && next < AValues.size())
      result += AValues[next++];
    else
      result += c;
  }
  return result;
}

class TMySQLLiveCases {
 public:
  // ADatabase: the session's database, the catalog of every object.
  TMySQLLiveCases(String ADatabase, TMySQLRun ARun) : FDatabase(std::move(ADatabase)), FRun(std::move(ARun)) {}

  String Names(const String& AText) const {
    return StringReplace(AText, u"{d}", FDatabase, {TReplaceFlag::rfReplaceAll});
  }
  String Run(const String& ASQL, const std::vector<String>& AValues = {}) { return FRun(ASQL, AValues); }

  void Create() {
    const char16_t* const statements[] = {
        u"CREATE TABLE parent (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', "
        u"price DECIMAL(10,2)) ENGINE=InnoDB",
        u"CREATE TABLE pair (a INT NOT NULL, b INT NOT NULL, PRIMARY KEY (b, a), KEY pair_a (a)) ENGINE=InnoDB",
        u"CREATE TABLE child (id INT PRIMARY KEY, pa INT, pb INT, pid INT, "
        u"CONSTRAINT fk_pair FOREIGN KEY (pb, pa) REFERENCES pair (b, a) ON DELETE CASCADE ON UPDATE SET NULL, "
        u"CONSTRAINT fk_parent FOREIGN KEY (pid) REFERENCES parent (id)) ENGINE=InnoDB",
        u"CREATE TABLE my_t (k INT PRIMARY KEY) ENGINE=InnoDB",
        u"CREATE TABLE myxt (k INT PRIMARY KEY) ENGINE=InnoDB",
        u"CREATE TABLE `b\\_t` (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_b FOREIGN KEY (pid) REFERENCES parent "
        u"(id)) ENGINE=InnoDB",
        u"CREATE TABLE ORDERS (ID INT PRIMARY KEY, NAME VARCHAR(10), QTY INT) ENGINE=InnoDB",
        u"INSERT INTO ORDERS VALUES (1, 'a', 5)",
        u"INSERT INTO parent (name) VALUES ('p1'), ('p2'), ('p3'), ('p4'), ('p5')",
        u"CREATE PROCEDURE p_add(IN a INT, OUT b INT, INOUT c DECIMAL(6,2)) BEGIN SET b = a + 1; SET c = c * 2; END",
        u"CREATE FUNCTION f_twice(a INT) RETURNS INT DETERMINISTIC RETURN a * 2",
    };
    for (const char16_t* sql : statements) ASSERT_EQ(Run(sql), u"") << Utf8Encode(sql);
  }

  // Each escape rendering inside a SELECT gives its value.
  void CheckEscapeValues() {
    const TTextCase cases[] = {
        // TRUE, not the string 'True', which the server reads as 0.
        {u"{l True} = 1, {l False} = 0, {l True} AND 1, {e 1.5} * 2", u"1|1|1|3.0"},
        // A backslash before the closing quote stays inside the one literal.
        // ("\\\\" in {s} is one backslash of the value.)
        {u"{s 'a\\\\'' OR ''1''=''1'}, LENGTH({s 'a\\\\'' OR ''1''=''1'})", u"a\\' OR '1'='1|13"},
        {u"{s 'C:\\\\dir\\\\'}, {s 'O''Brien'}", u"C:\\dir\\|O'Brien"},
        {u"{d '2024-01-31'}, {t '10:11:12'}, {dt '2024-01-31 10:11:12'}", u"2024-01-31|10:11:12|2024-01-31 10:11:12"},
        {u"'a_b' LIKE {escape '\\' 'a\\_b'}, 'axb' LIKE {escape '\\' 'a\\_b'}, 'a_b' LIKE {escape '!' 'a!_b'}",
         u"1|0|1"},
        {u"{fn ROUND(2.5)}, {fn ROUND(2.567, 2)}, {fn TRUNCATE(2.567, 2)}, {fn TRUNCATE(-2.5)}", u"3|2.57|2.56|-2"},
        {u"{fn LENGTH('ab  ')}, {fn POSITION('c', 'abc')}, {fn BIT_LENGTH('ab')}, {fn CONCAT('a', 'b')}", u"2|3|16|ab"},
        {u"{fn DECODE(2, 1, 'a', 2, 'b')}, {fn DECODE(3, 1, 'a', 'c')}, {fn IF(1 > 2, 'a', 'b')}, "
         u"{fn IFNULL(NULL, 5)}",
         u"b|c|b|5"},
        {u"{fn EXTRACT('year', {d '2024-05-06'})}, {fn WEEK({d '2024-01-01'})}, {fn RANDOM()} BETWEEN 0 AND 1",
         u"2024|1|1"},
        {u"{fn TIMESTAMPADD(WEEK, 2, {d '2024-01-31'})}, {fn TIMESTAMPADD('frac_second', 5, {dt '2024-01-31 "
         u"10:00:00'})}",
         u"2024-02-14|2024-01-31 10:00:00.000005"},
        {u"{fn TIMESTAMPDIFF(DAY, {d '2024-01-31'}, {d '2024-02-01'})}, "
         u"{fn TIMESTAMPDIFF(MONTH, {d '2023-11-15'}, {d '2024-02-14'})}",
         u"1|2"},
        {u"{fn CONVERT('12', SIGNED)} + 1, {fn CATALOG()}, {fn SCHEMA()}", u"13|{d}|"},
    };
    TDialectRender render(MakeIntf<TQXPhysMySQLMetadata, IQXPhysConnectionMetadata>(
        nullptr, false, int64_t{CMariaDB1011}, int64_t{CMariaDB1011},
        TQXPhysMySQLNameModes{TQXPhysMySQLNameMode::nmCaseSens, TQXPhysMySQLNameMode::nmDBApply}, true));
    for (const TTextCase& c : cases) {
      const String sql = render(u"SELECT " + c.Input);
      EXPECT_EQ(Run(sql), Names(c.Expected)) << Utf8Encode(sql);
    }
    // The texts for a 4.1 server, which this one still reads: weeks as seven days each, the count
    // one operand.
    const TTextCase older[] = {
        {u"{fn TIMESTAMPADD(WEEK, 3 - 1, {d '2024-01-31'})}, {fn TIMESTAMPADD(DAY, 3 - 1, {d '2024-01-31'})}",
         u"2024-02-14|2024-02-02"},
    };
    TDialectRender render41(MakeIntf<TQXPhysMySQLMetadata, IQXPhysConnectionMetadata>(
        nullptr, false, int64_t{401000000}, int64_t{401000000}, TQXPhysMySQLNameModes{}, false));
    for (const TTextCase& c : older) {
      const String sql = render41(u"SELECT " + c.Input);
      EXPECT_EQ(Run(sql), c.Expected) << Utf8Encode(sql);
    }
  }

  // Each metadata text returns the rows of this database's objects; the columns are those the
  // driver reads by position, or, for the INFORMATION_SCHEMA queries, by name.
  void CheckMetaRows() {
    using enum TQXPhysMetaInfoKind;
    struct TCase {
      const char* Name;
      int64_t Version;
      TQXPhysMetaInfoKind Kind;
      String Catalog, Base, Object, Wildcard;
      const char16_t* Columns;  // "*": the text's own rows; else these columns of them
      const char16_t* Rows;
    } cases[] = {
        {"catalogs", CMariaDB1011, mkCatalogs, u"", u"", u"", u"{d}", u"*", u"{d}"},
        {"tables by a wildcard", CMariaDB1011, mkTables, u"", u"", u"", u"p%", u"*", u"pair;parent"},
        {"table fields", CMariaDB1011, mkTableFields, u"{d}", u"", u"parent", u"", u"*",
         u"id|int(11)|NO|PRI|NULL|auto_increment;name|varchar(20)|NO||x|;price|decimal(10,2)|YES||NULL|"},
        {"table fields by a wildcard", CMariaDB1011, mkTableFields, u"", u"", u"parent", u"pr%", u"*",
         u"price|decimal(10,2)|YES||NULL|"},
        // Table, non-unique, index name, column position, column name.
        {"indexes", CMariaDB1011, mkIndexes, u"", u"", u"pair", u"", u"0-4",
         u"pair|0|PRIMARY|1|b;pair|0|PRIMARY|2|a;pair|1|pair_a|1|a"},
        {"foreign keys", CMariaDB1011, mkForeignKeys, u"", u"", u"child", u"", u"*",
         u"NULL|{d}|NULL|child|fk_pair|{d}|NULL|pair|1|3;NULL|{d}|NULL|child|fk_parent|{d}|NULL|parent|2|2"},
        {"foreign keys by a wildcard", CMariaDB1011, mkForeignKeys, u"{d}", u"", u"child", u"fk_pa%", u"*",
         u"NULL|{d}|NULL|child|fk_pair|{d}|NULL|pair|1|3;NULL|{d}|NULL|child|fk_parent|{d}|NULL|parent|2|2"},
        {"foreign key fields in key order", CMariaDB1011, mkForeignKeyFields, u"", u"child", u"fk_pair", u"", u"*",
         u"NULL|{d}|NULL|child|fk_pair|pb|b|1;NULL|{d}|NULL|child|fk_pair|pa|a|2"},
        // Before 5.1 the table's status row, found by its name alone.
        {"foreign keys from the table status", 500000000, mkForeignKeys, u"", u"", u"my_t", u"", u"0", u"my_t"},
        // A backslash in a name: doubled in the literals, so the catalogue's name is compared.
        {"foreign keys of a name with a backslash", CMariaDB1011, mkForeignKeys, u"", u"", u"`b\\_t`", u"", u"3,4,7",
         u"b\\_t|fk_b|parent"},
        {"the status of a name with a backslash", 500000000, mkForeignKeys, u"", u"", u"`b\\_t`", u"", u"0", u"b\\_t"},
        {"procedures", CMariaDB1011, mkProcs, u"{d}", u"", u"", u"", u"*",
         u"NULL|{d}|NULL|NULL|f_twice|NULL|1|0|NULL|NULL;NULL|{d}|NULL|NULL|p_add|NULL|0|0|NULL|NULL"},
        {"procedures by a wildcard", CMariaDB1011, mkProcs, u"{d}", u"", u"", u"p\\_%", u"1,4", u"{d}|p_add"},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      TDialectGen<TQXPhysMySQLCommandGenerator> gen(MySQLDialect(c.Version), u"DriverID=Test;Database=" + FDatabase);
      const String text = gen.Gen->GenerateSelectMetaInfo(c.Kind, Names(c.Catalog), String(), Names(c.Base),
                                                          Names(c.Object), Names(c.Wildcard), {}, {}, 0);
      EXPECT_EQ(SelectColumns(Run(text), c.Columns), Names(c.Rows)) << Utf8Encode(text);
    }
    // The routine's definition: the statement for a procedure answers, the one for a function
    // refuses; the driver reads whichever answers.
    TDialectGen<TQXPhysMySQLCommandGenerator> gen(MySQLDialect());
    const String text =
        gen.Gen->GenerateSelectMetaInfo(mkProcArgs, String(), String(), String(), u"p_add", String(), {}, {}, 0);
    const size_t split = text.find(u';');
    EXPECT_EQ(Run(text.substr(0, split)).substr(0, 6), u"p_add|");
    EXPECT_EQ(Run(text.substr(split + 1)).substr(0, 7), u"error: ");
  }

  // Locks give their rows, calls their outputs, windows the right rows; a savepoint keeps what
  // came before it. (One fake-driver manager at a time: each generator's scope ends first.)
  void CheckCallsLocksAndWindows() {
    using enum TParamType;
    for (TQXLockPoint point : {TQXLockPoint::lpImmediate, TQXLockPoint::lpDeferred}) {
      TDialectPosting<TQXPhysMySQLCommandGenerator> t(MySQLDialect());
      t.Update()->SetLockMode(TQXLockMode::lmPessimistic);
      t.Update()->SetLockPoint(point);
      t.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
      const String lock = t.Gen.Gen->GenerateLock();
      EXPECT_EQ(Run(u"START TRANSACTION"), u"");
      EXPECT_EQ(Run(lock, {u"1"}), u"1|a|5") << Utf8Encode(lock);
      EXPECT_EQ(Run(u"COMMIT"), u"");
    }
    TDialectGen<TQXPhysMySQLCommandGenerator> gen(MySQLDialect());
    {
      TQXParams params;
      params.Add(u"A", TFieldType::ftInteger, -1, ptInput);
      params.Add(u"B", TFieldType::ftInteger, -1, ptOutput);
      TQXParam* c = params.Add(u"C", TFieldType::ftBCD, -1, ptInputOutput);
      c->SetPrecision(6);
      c->SetNumericScale(2);
      gen.Gen->SetParams(&params);
      const String call =
          gen.Gen->GenerateStoredProcCall(String(), String(), String(), u"p_add", TQXPhysCommandKind::skStoredProc);
      EXPECT_EQ(Run(call, {u"4", u"1.25"}), u"5|2.50") << Utf8Encode(call);
    }
    {
      TQXParams params;
      params.Add(u"R", TFieldType::ftInteger, -1, ptResult);
      params.Add(u"A", TFieldType::ftInteger, -1, ptInput);
      gen.Gen->SetParams(&params);
      const String call =
          gen.Gen->GenerateStoredProcCall(String(), String(), String(), u"f_twice", TQXPhysCommandKind::skStoredProc);
      EXPECT_EQ(Run(call, {u"21"}), u"42") << Utf8Encode(call);
      gen.Gen->SetParams(nullptr);
    }
    struct TWindow {
      int Skip, Rows;
      const char16_t* Ids;
    } windows[] = {{0, 2, u"1;2"}, {1, 2, u"2;3"}, {3, -1, u"4;5"}, {4, 5, u"5"}, {5, 1, u""}};
    for (const TWindow& w : windows) {
      const String sql = gen.NewGen()->GenerateLimitSelect(u"SELECT id FROM parent ORDER BY id", w.Skip, w.Rows, false);
      EXPECT_EQ(Run(sql), w.Ids) << Utf8Encode(sql);
    }
    for (const String& sql :
         {String(u"START TRANSACTION"), String(u"INSERT INTO my_t VALUES (1)"), gen.Gen->GenerateSavepoint(u"sp1"),
          String(u"INSERT INTO my_t VALUES (2)"), gen.Gen->GenerateRollbackToSavepoint(u"sp1"), String(u"COMMIT")})
      EXPECT_EQ(Run(sql), u"") << Utf8Encode(sql);
    EXPECT_EQ(Run(u"SELECT k FROM my_t"), u"1");
    EXPECT_EQ(Run(gen.Gen->GeneratePing()), u"1");
  }

 private:
  String FDatabase;
  TMySQLRun FRun;
};

}  // namespace QuonixTest
