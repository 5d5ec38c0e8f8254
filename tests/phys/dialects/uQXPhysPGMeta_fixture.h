// The PostgreSQL dialect's texts on a real server: a small schema (two schemas, a view, a
// temporary table, a serial column, composite and twelve-column keys, a foreign key into the other
// schema with its rules, a function with OUT arguments, a sequence, a table of a role that cannot
// log in, an enum and a composite type), the escape renderings with the values they must give, the
// catalog queries with the rows they must return, and the posting, lock, sequence and call texts,
// which must run. Whoever holds a server session runs them through a TPgRun of its own: the
// dialect's tests through the client library, the driver's tests through the driver.
//
// Names: every object of the schema is called after the schema ("<schema>_parent", ...), so that
// wildcards find only this test's objects on a shared server. The server must know a role
// "qx_nologin" (NOLOGIN) that the session's role is a member of (scripts/services/postgres.sh
// makes it).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "uQXPhysDialect_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysPGMeta.h"
#include "uQXStanOption.h"

namespace QuonixTest {

// Runs ASQL in the session with the text values AParams for $1, $2, ...: the rows, "|" between
// columns and ";" between rows, "NULL" for null; or "error: " and the server's message.
using TPgRun = std::function<String(const String& ASQL, const std::vector<String>& AParams)>;

constexpr int64_t CPgServer15 = 1500000000;

inline TDialectGen<TQXPhysPgCommandGenerator>::TMakeDialect PgDialect(int64_t AVersion = CPgServer15) {
  return [AVersion](TQXPhysMetadataOwner* AOwner) -> TQXPhysConnectionMetadata* {
    return new TQXPhysPgMetadata(AOwner, AVersion, AVersion, true, true, false);
  };
}

// The posting statements of a small table: ORDERS (ID key, NAME of an enum type MOOD, QTY, ADDR
// of a composite type ADDRESS_T with CITY), one row (1, 'a', 5, ('Oslo')). TGenerator is the PG
// generator or a test's subclass of it.
template <class TGenerator = TQXPhysPgCommandGenerator>
struct TPgPosting {
  explicit TPgPosting(int64_t AVersion = CPgServer15) : Gen(PgDialect(AVersion)) {
    using enum TQXDataType;
    using enum TQXDataAttribute;
    using enum TQXDataOption;
    Orders = Manager.GetTables()->Add(u"ORDERS");
    AddrT = Manager.GetTables()->Add(u"ADDR_T");
    for (TQXDatSTable* t : {Orders, AddrT}) {
      t->SetSourceName(t->GetName());
      t->SetCheckNotNull(false);
      t->SetCheckReadOnly(false);
    }
    auto add = [](TQXDatSTable* ATable, const char16_t* AName, TQXDataType AType, TQXDataOptions AOpts) {
      TQXDatSColumn* col = ATable->GetColumns()->Add(AName, AType);
      col->SetSourceName(AName);
      col->SetAttributes({caBase, caSearchable, caAllowNull});
      col->SetOptions(AOpts);
      return col;
    };
    const TQXDataOptions plain{coAllowNull, coInUpdate, coInWhere};
    add(Orders, u"ID", dtInt32, {coInUpdate, coInWhere, coInKey});
    add(Orders, u"NAME", dtWideString, plain)->SetSourceDataTypeName(u"MOOD");
    add(Orders, u"QTY", dtInt32, plain);
    add(Orders, u"ADDR", dtRowRef, plain)->SetSourceDataTypeName(u"ADDRESS_T");
    add(AddrT, u"CITY", dtWideString, plain);
    AddrT->GetColumns()->Add(u"PARENT", dtParentRowRef)->SetAttributes({caInternal});
    Manager.GetRelations()->Add(u"Addr", u"ADDR", u"PARENT", Orders, AddrT, true, false);
    Row = Fetch(Orders, {1, u"a", 5});
    Fetch(AddrT, {u"Oslo"}, Row);
    Gen.Gen->SetTable(Orders);
    Gen.Gen->SetRow(Row);
    Gen.Gen->SetParams(&Params);
    Gen.Gen->SetFillRowOptions({});
  }

  static TQXDatSRow* Fetch(TQXDatSTable* ATable, std::vector<Variant> AValues, TQXDatSRow* AParent = nullptr) {
    TQXDatSLoadState state;
    ATable->BeginLoadData(state, TQXDatSHandleMode::lmFetching);
    TQXDatSRow* row = ATable->NewRow(false);
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    if (AParent) row->SetParentRow(AParent);
    ATable->GetRows()->Add(row);
    ATable->EndLoadData(state);
    return row;
  }
  // A new order (2, 'b', 3, ('Rome')) as the generator's row.
  void NewOrder() {
    TQXDatSRow* row = Orders->NewRow(false);
    const Variant values[] = {2, u"b", 3};
    for (int i = 0; i < 3; ++i) row->SetData(i, values[i]);
    Orders->GetRows()->Add(row);
    TQXDatSRow* addr = AddrT->NewRow(false);
    addr->SetData(0, Variant(u"Rome"));
    addr->SetParentRow(row);
    AddrT->GetRows()->Add(addr);
    Gen.Gen->SetRow(row);
  }
  // Changes column AColumn of the row (ANested: of its ADDR row).
  void Edit(int AColumn, const Variant& AValue, bool ANested = false) {
    TQXDatSRow* row = ANested ? Row->GetNestedRow(3) : Row;
    row->BeginEdit();
    row->SetData(AColumn, AValue);
    row->EndEdit();
  }
  TQXUpdateOptions* Update() { return Gen.Conn->GetOptions()->GetUpdateOptions(); }
  TDialectGen<TGenerator> Gen;
  TQXDatSManager Manager;
  TQXDatSTable* Orders;
  TQXDatSTable* AddrT;
  TQXDatSRow* Row;
  TQXParams Params;
};

// The objects of the live cases, in schema ASchema and ASchema + "_b".
class TPgLiveCases {
 public:
  TPgLiveCases(String ASchema, TPgRun ARun) : FSchema(std::move(ASchema)), FRun(std::move(ARun)) {}

  String Other() const { return FSchema + u"_b"; }
  // AText with {s}, {o} and {p} (the object prefix) replaced.
  String Names(const String& AText) const {
    String result = StringReplace(AText, u"{s}", FSchema, {TReplaceFlag::rfReplaceAll});
    result = StringReplace(result, u"{o}", Other(), {TReplaceFlag::rfReplaceAll});
    return StringReplace(result, u"{p}", FSchema + u"_", {TReplaceFlag::rfReplaceAll});
  }
  String Run(const String& ASQL, const std::vector<String>& AParams = {}) { return FRun(Names(ASQL), AParams); }

  // Makes the objects; ASchema exists and is the session's search path.
  void Create() {
    const char16_t* const statements[] = {
        u"CREATE SCHEMA {o}",
        u"CREATE TABLE {s}.{p}parent (id SERIAL PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'x', "
        u"price NUMERIC(10, 2))",
        u"CREATE TABLE {s}.{p}pair (a INT, b INT, PRIMARY KEY (b, a))",
        u"CREATE INDEX {p}pair_a ON {s}.{p}pair (a)",
        u"CREATE TABLE {s}.{p}wide (c1 INT, c2 INT, c3 INT, c4 INT, c5 INT, c6 INT, c7 INT, c8 INT, c9 INT, "
        u"c10 INT, c11 INT, c12 INT, PRIMARY KEY (c12, c1, c11, c2, c10, c3, c9, c4, c8, c5, c7, c6))",
        u"CREATE VIEW {s}.{p}v AS SELECT id, name FROM {s}.{p}parent",
        u"CREATE TEMP TABLE {p}tmp (k INT)",
        u"CREATE TABLE {o}.{p}child (id INT PRIMARY KEY, pid INT, CONSTRAINT fk_parent FOREIGN KEY (pid) "
        u"REFERENCES {s}.{p}parent (id) ON DELETE CASCADE ON UPDATE SET NULL)",
        u"CREATE SEQUENCE {s}.{p}seq START 5",
        u"CREATE FUNCTION {s}.{p}f(a INT, OUT b INT, OUT c TEXT) AS $$ SELECT a + 1, 'x'::TEXT $$ LANGUAGE SQL",
        u"CREATE TABLE {s}.{p}owned (k INT)",
        u"GRANT CREATE ON SCHEMA {s} TO qx_nologin",
        u"ALTER TABLE {s}.{p}owned OWNER TO qx_nologin",
        u"CREATE TYPE {s}.mood AS ENUM ('a', 'b')",
        u"CREATE TYPE {s}.address_t AS (city TEXT)",
        u"CREATE TABLE {s}.orders (id INT PRIMARY KEY, name {s}.mood, qty INT, addr {s}.address_t)",
        u"INSERT INTO {s}.orders VALUES (1, 'a', 5, ROW('Oslo'))",
    };
    for (const char16_t* sql : statements) ASSERT_EQ(Run(sql), u"") << Utf8Encode(Names(sql));
  }
  void Drop() { Run(u"DROP SCHEMA IF EXISTS {o} CASCADE"); }

  // Each escape rendering inside a SELECT gives its value.
  void CheckEscapeValues() {
    const TTextCase cases[] = {
        {u"{l True}, {l False}, {e 1.5} * 2", u"t|f|3"},
        {u"{d '2024-01-31'}, {t '10:11:12'}, CAST({dt '2024-01-31 10:11:12'} AS TIMESTAMP)",
         u"2024-01-31|10:11:12|2024-01-31 10:11:12"},
        {u"{s 'O''Brien'}, 'a_b' LIKE {escape '\\' 'a\\_b'}, 'axb' LIKE {escape '\\' 'a\\_b'}", u"O'Brien|t|f"},
        {u"{fn LEFT('abc', 2)}, {fn RIGHT('abcdef', 2)}, {fn RIGHT('abcdef', 3 - 1)}, {fn INSERT('abcdef', 2, 3, 'X')}",
         u"ab|ef|ef|aXef"},
        {u"{fn INSERT('abcdef', 1 + 1, 4 - 1, 'X')}, {fn LOCATE('c', 'abc')}, {fn POSITION('z', 'abc')}",
         u"aXef|3|0"},
        {u"{fn CONCAT('a', 'b')}, {fn LTRIM('  a')} || '|', {fn RTRIM('a  ')} || '|', {fn LENGTH({fn SPACE(2)})}",
         u"ab|a||a||2"},
        {u"{fn CHAR(65)}, {fn LENGTH('abc')}, {fn LCASE('AB')}, {fn UCASE('ab')}, {fn SUBSTRING('abcdef', 2, 3)}",
         u"A|3|ab|AB|bcd"},
        {u"{fn REPLACE('abc', 'b', 'x')}, {fn REPEAT('ab', 2)}, {fn ASCII('A')}, {fn OCTET_LENGTH('ab')}",
         u"axc|abab|65|2"},
        {u"{fn ABS(-3)}, {fn MOD(7, 3)}, {fn POWER(2, 3)}, {fn LOG10(100)}, {fn TRUNCATE(2.567, 2)}",
         u"3|1|8|2|2.56"},
        {u"{fn CEILING(2.1)}, {fn FLOOR(2.9)}, {fn SIGN(-2)}, {fn ROUND(2.5)}, {fn LOG(1)}, {fn SQRT(9)}",
         u"3|2|-1|3|0|3"},
        {u"{fn PI()} > 3.14, {fn RANDOM()} BETWEEN 0 AND 1", u"t|t"},
        {u"{fn DAYOFMONTH({d '2024-03-05'})}, {fn MONTH({d '2024-03-05'})}, {fn YEAR({d '2024-03-05'})}, "
         u"{fn QUARTER({d '2024-03-05'})}, {fn DAYOFYEAR({d '2024-02-01'})}",
         u"5|3|2024|1|32"},
        {u"{fn HOUR({dt '2024-01-01 13:14:15'})}, {fn MINUTE({dt '2024-01-01 13:14:15'})}, "
         u"{fn SECOND({dt '2024-01-01 13:14:15'})}, {fn DAYOFWEEK({d '2024-01-07'})}",
         u"13|14|15|1"},
        {u"{fn DAYNAME({d '2024-01-01'})}, {fn MONTHNAME({d '2024-02-10'})}, {fn EXTRACT(YEAR, {d '2024-05-06'})}",
         u"MONDAY|FEBRUARY|2024"},
        // Whole units elapsed, truncated toward zero, also across a year and backwards.
        {u"{fn TIMESTAMPDIFF(DAY, {d '2024-01-31'}, {d '2024-02-01'})}, "
         u"{fn TIMESTAMPDIFF(DAY, {dt '2024-02-01 12:00:00'}, {d '2024-01-31'})}, "
         u"{fn TIMESTAMPDIFF(WEEK, {d '2024-01-01'}, {d '2024-01-15'})}",
         u"1|-1|2"},
        {u"{fn TIMESTAMPDIFF(MONTH, {d '2023-11-15'}, {d '2024-02-14'})}, "
         u"{fn TIMESTAMPDIFF(MONTH, {d '2024-02-14'}, {d '2023-11-15'})}, "
         u"{fn TIMESTAMPDIFF(QUARTER, {d '2023-11-15'}, {d '2024-08-15'})}, "
         u"{fn TIMESTAMPDIFF(YEAR, {d '2020-06-15'}, {d '2024-06-14'})}",
         u"2|-2|3|3"},
        {u"{fn TIMESTAMPDIFF(HOUR, {dt '2024-01-01 10:00:00'}, {dt '2024-01-02 09:30:00'})}, "
         u"{fn TIMESTAMPDIFF(MINUTE, {dt '2024-01-01 10:00:00'}, {dt '2024-01-01 10:01:59'})}, "
         u"{fn TIMESTAMPDIFF(SECOND, TIMESTAMP '2024-01-01 10:00:00', TIMESTAMP '2024-01-01 10:00:01.5')}, "
         u"{fn TIMESTAMPDIFF(FRAC_SECOND, TIMESTAMP '2024-01-01 10:00:00', TIMESTAMP '2024-01-01 10:00:00.25')}",
         u"23|1|1|250000"},
        {u"{fn TIMESTAMPADD(QUARTER, 2, {d '2024-01-31'})}, {fn TIMESTAMPADD(MONTH, 1, {d '2024-01-31'})}, "
         u"{fn TIMESTAMPADD(WEEK, 1, {d '2024-01-31'})}",
         u"2024-07-31 00:00:00|2024-02-29 00:00:00|2024-02-07 00:00:00"},
        {u"{fn TIMESTAMPADD(DAY, 2 - 1, TIMESTAMP '2024-01-31 10:00:00')}, "
         u"{fn TIMESTAMPADD(FRAC_SECOND, 5, TIMESTAMP '2024-01-31 10:00:00')}, "
         u"{fn TIMESTAMPADD(QUARTER, 3 - 2, {d '2024-01-31'})}",
         u"2024-02-01 10:00:00|2024-01-31 10:00:00.000005|2024-04-30 00:00:00"},
        {u"{fn CONVERT('12', INTEGER)} + 1, {fn CONVERT('2024-01-02 10:11:12', DATETIME)}",
         u"13|2024-01-02 10:11:12"},
        {u"{fn IFNULL(NULL, 5)}, {fn IF(1 > 2, 'a', 'b')}, {fn DECODE(2, 1, 'a', 2, 'b')}, "
         u"{fn DECODE(3, 1, 'a', 'c')}, {fn SCHEMA()}, {fn CATALOG()} = CURRENT_DATABASE()",
         u"5|b|b|c|{s}|t"},
    };
    TDialectRender render(MakeIntf<TQXPhysPgMetadata, IQXPhysConnectionMetadata>(
        nullptr, int64_t{CPgServer15}, int64_t{CPgServer15}, true, true, false));
    for (const TTextCase& c : cases) {
      const String sql = render(u"SELECT " + c.Input);
      EXPECT_EQ(Run(sql), Names(c.Expected)) << Utf8Encode(sql);
    }
  }

  // Each catalog kind returns the rows of this schema's objects.
  void CheckCatalogRows() {
    using enum TQXPhysMetaInfoKind;
    using enum TQXPhysTableKind;
    using enum TQXPhysObjectScope;
    const TQXPhysObjectScopes all{osMy, osOther, osSystem};
    const TQXPhysTableKinds tables{tkTable, tkView, tkTempTable};
    const String parent = Run(u"SELECT '{s}.{p}parent'::REGCLASS::OID");
    const String pair = Run(u"SELECT '{s}.{p}pair'::REGCLASS::OID");
    struct TCase {
      const char* Name;
      TQXPhysMetaInfoKind Kind;
      String Schema, Base, Object, Wildcard;
      TQXPhysObjectScopes Scopes;
      TQXPhysTableKinds Kinds;
      const char16_t* Columns;  // the columns shown, "ORDER BY ..." added when the query has none
      const char16_t* Rows;
    } cases[] = {
        {"schemas", mkSchemas, u"", u"", u"", u"{s}%", all, {}, u"SCHEMA_NAME", u"{s};{o}"},
        {"tables of every scope and kind", mkTables, u"", u"", u"", u"{p}%", all, tables,
         u"CASE WHEN SCHEMA_NAME LIKE 'pg_temp%' THEN 'temp' ELSE SCHEMA_NAME END, TABLE_NAME, TABLE_TYPE, "
         u"TABLE_SCOPE",
         u"temp|{p}tmp|3|0;{s}|{p}owned|1|1;{s}|{p}pair|1|0;{s}|{p}parent|1|0;{s}|{p}v|2|0;{s}|{p}wide|1|0;"
         u"{o}|{p}child|1|0"},
        {"my tables", mkTables, u"", u"", u"", u"{p}%", {osMy}, {tkTable}, u"SCHEMA_NAME, TABLE_NAME",
         u"{s}|{p}pair;{s}|{p}parent;{s}|{p}wide;{o}|{p}child"},
        {"another role's table, which cannot log in", mkTables, u"", u"", u"", u"{p}%", {osOther}, {tkTable},
         u"TABLE_NAME", u"{p}owned"},
        {"temporary tables", mkTables, u"", u"", u"", u"{p}%", all, {tkTempTable}, u"TABLE_NAME", u"{p}tmp"},
        {"views", mkTables, u"", u"", u"", u"{p}%", all, {tkView}, u"TABLE_NAME", u"{p}v"},
        {"system tables", mkTables, u"", u"", u"", u"pg_clas%", {osSystem}, {tkTable}, u"SCHEMA_NAME, TABLE_NAME, "
         u"TABLE_SCOPE", u"pg_catalog|pg_class|2"},
        {"table fields", mkTableFields, u"{s}", u"", u"{p}parent", u"", {}, {},
         u"COLUMN_NAME, COLUMN_POSITION, COLUMN_TYPENAME, COLUMN_ATTRIBUTES, COLUMN_PRECISION, COLUMN_SCALE, "
         u"COLUMN_LENGTH",
         u"id|1|int4|16416|0|0|0;name|2|varchar|16512|0|0|20;price|3|numeric|16386|10|2|0"},
        {"table fields in the current schema by wildcard", mkTableFields, u"", u"", u"{p}parent", u"pr%", {}, {},
         u"COLUMN_NAME", u"price"},
        {"indexes", mkIndexes, u"{s}", u"", u"{p}pair", u"", {}, {}, u"INDEX_NAME, PKEY_NAME, INDEX_TYPE",
         u"{p}pair_pkey|{p}pair_pkey|2;{p}pair_a|NULL|0"},
        {"primary key", mkPrimaryKey, u"{s}", u"", u"{p}pair", u"", {}, {}, u"INDEX_NAME, INDEX_TYPE",
         u"{p}pair_pkey|2"},
        {"composite key fields in key order", mkPrimaryKeyFields, u"{s}", u"{p}pair", u"", u"", {}, {},
         u"COLUMN_NAME, COLUMN_POSITION", u"b|2;a|1"},
        {"twelve key fields in key order", mkPrimaryKeyFields, u"{s}", u"{p}wide", u"", u"", {}, {}, u"COLUMN_NAME",
         u"c12;c1;c11;c2;c10;c3;c9;c4;c8;c5;c7;c6"},
        {"index fields", mkIndexFields, u"{s}", u"{p}pair", u"{p}pair_a", u"", {}, {}, u"INDEX_NAME, COLUMN_NAME",
         u"{p}pair_a|a"},
        {"foreign key into the other schema", mkForeignKeys, u"{o}", u"", u"{p}child", u"", {}, {},
         u"SCHEMA_NAME, TABLE_NAME, FKEY_NAME, PKEY_SCHEMA_NAME, PKEY_TABLE_NAME, DELETE_RULE, UPDATE_RULE",
         u"{o}|{p}child|fk_parent|{s}|{p}parent|1|3"},
        {"procedures", mkProcs, u"", u"", u"", u"{p}%", {osMy}, {},
         u"SCHEMA_NAME, PROC_NAME, OVERLOAD, PROC_TYPE, PROC_SCOPE, IN_PARAMS, OUT_PARAMS", u"{s}|{p}f|0|1|0|1|2"},
        {"procedure arguments", mkProcArgs, u"{s}", u"", u"{p}f", u"", {}, {}, u"*", u"f|2249|23|23;23;25|i;o;o|a;b;c|f"},
        {"generators", mkGenerators, u"", u"", u"", u"{p}%", {osMy}, {}, u"SEQUENCE_SCHEMA, GENERATOR_NAME, "
         u"GENERATOR_SCOPE", u"{s}|{p}parent_id_seq|0;{s}|{p}seq|0"},
        {"result-set fields of one table", mkResultSetFields, u"", u"", parent, u"", {}, {},
         u"ATTNAME, ATTRS, INDISPRIMARY, TYPNAME, NSPNAME, RELNAME ORDER BY ATTRELID, ATTNUM",
         u"id|32|t|int4|{s}|{p}parent;name|128|NULL|varchar|{s}|{p}parent;price|2|NULL|numeric|{s}|{p}parent"},
        {"result-set fields of two tables", mkResultSetFields, u"", u"", parent + u", " + pair, u"", {}, {},
         u"RELNAME, ATTNAME, INDISPRIMARY ORDER BY ATTRELID, ATTNUM",
         u"{p}parent|id|t;{p}parent|name|NULL;{p}parent|price|NULL;{p}pair|a|t;{p}pair|b|t"},
    };
    TDialectGen<TQXPhysPgCommandGenerator> gen(PgDialect());
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      TQXParams params;
      gen.Gen->SetParams(&params);
      const String object = Names(c.Object), base = Names(c.Base), wildcard = Names(c.Wildcard);
      const String text = gen.Gen->GenerateSelectMetaInfo(c.Kind, String(), Names(c.Schema), base, object, wildcard,
                                                          c.Scopes, c.Kinds, 0);
      // The values the meta-info command binds by name; the routine and the overload's row for
      // procedure arguments.
      std::vector<String> values;
      for (int i = 0; i < params.GetCount(); ++i) {
        const String name = params.GetItems(i)->GetName();
        values.push_back(name == u"WIL" ? wildcard : name == u"BAS" ? base : object);
      }
      if (c.Kind == mkProcArgs) values = {object, u"0"};
      const String columns = c.Columns;
      const size_t order = columns.find(u" ORDER BY ");
      const String query = u"SELECT " + columns.substr(0, order) + u" FROM (" + text + u") Q" +
                           (order == String::npos ? String() : columns.substr(order));
      EXPECT_EQ(Run(query, values), Names(c.Rows))
          << Utf8Encode(text);
    }
  }

  // The posting, lock, sequence, savepoint and call texts run. The markers' values are given in
  // marker order.
  void CheckStatementsRun() {
    {
      TPgPosting<> t;
      t.NewOrder();
      const String insert = t.Gen.Gen->GenerateInsert();
      EXPECT_EQ(Run(insert, {u"2", u"b", u"3", u"Rome"}), u"") << Utf8Encode(insert);
    }
    {
      // Every column in the condition, the composite's field too, and the row back by RETURNING.
      TPgPosting<> t;
      t.Update()->SetUpdateMode(TUpdateMode::upWhereAll);
      t.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
      t.Edit(0, Variant(u"Rome"), true);
      const String update = t.Gen.Gen->GenerateUpdate();
      EXPECT_EQ(Run(update, {u"Rome", u"1", u"a", u"5", u"Oslo"}), u"1|a|5|Rome") << Utf8Encode(update);
    }
    for (bool wait : {true, false}) {
      TPgPosting<> t;
      t.Update()->SetLockMode(TQXLockMode::lmPessimistic);
      t.Update()->SetLockWait(wait);
      t.Gen.Gen->SetFillRowOptions({TQXPhysFillRowOption::foData});
      const String lock = t.Gen.Gen->GenerateLock();
      EXPECT_EQ(Run(u"BEGIN"), u"");
      EXPECT_EQ(Run(lock, {u"1"}), u"1|a|5|(Rome)") << Utf8Encode(lock);
      EXPECT_EQ(Run(u"COMMIT"), u"");
    }
    TDialectGen<TQXPhysPgCommandGenerator> gen(PgDialect());
    const String seq = Names(u"{s}.{p}seq");
    EXPECT_EQ(Run(gen.Gen->GenerateReadGenerator(seq, u"ID", true, true)), u"5");
    EXPECT_EQ(Run(u"SELECT " + gen.Gen->GenerateReadGenerator(seq, u"", false, false) + u" + 1"), u"6");
    EXPECT_EQ(Run(gen.Gen->GenerateCall(Names(u"{p}f(1)"))), u"NULL");
    EXPECT_EQ(Run(gen.Gen->GeneratePing()), u"1");
    for (const String& sql : {String(u"BEGIN"), gen.Gen->GenerateSavepoint(u"sp1"),
                              gen.Gen->GenerateRollbackToSavepoint(u"sp1"), gen.Gen->GenerateCommitSavepoint(u"sp1"),
                              String(u"COMMIT")})
      EXPECT_EQ(Run(sql), u"") << Utf8Encode(sql);
    TQXParams params;
    params.Add(u"A", TFieldType::ftInteger, -1, TParamType::ptInput);
    params.Add(u"B", TFieldType::ftInteger, -1, TParamType::ptOutput);
    params.Add(u"C", TFieldType::ftString, -1, TParamType::ptOutput);
    gen.Gen->SetParams(&params);
    const String call =
        gen.Gen->GenerateStoredProcCall(String(), FSchema, String(), Names(u"{p}f"), TQXPhysCommandKind::skStoredProc);
    EXPECT_EQ(Run(call, {u"1"}), u"2|x") << Utf8Encode(call);
  }

 private:
  String FSchema;
  TPgRun FRun;
};

}  // namespace QuonixTest
