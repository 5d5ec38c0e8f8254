// The InterBase/Firebird command's catalog side on the test server: every metadata kind over a
// small schema (in the connection's metadata transaction), the raw values of old InterBase
// servers converted, the primary key Define reads, extended column metadata, and stored
// procedures described, executed and selected from.
#include <gtest/gtest.h>

#include "../uQXTestCode_fixture.h"
#include "../uQXTestCommand_fixture.h"
#include "uQXDatSManager.h"
#include "uQXPhysIB_Command_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using MK = TQXPhysMetaInfoKind;
using CK = TQXPhysCommandKind;

// Gives each test a small schema in which the catalog kinds have something to find: a master and a
// detail table joined by a cascading foreign key, an extra index, a sequence, a view and a
// procedure with two inputs and two outputs. The expected rows in the tests spell out these names,
// positions and counts, so a change to the schema has to be carried over to them.
class IBCommandMetaTest : public IBCommandTest {
 protected:
  void SetUp() override {
    IBCommandTest::SetUp();
    // A fatal failure in the inherited SetUp only returns from that function; without this check
    // the schema would be created on a connection that may not exist.
    if (HasFatalFailure()) return;
    // The order matters: MASTER must exist before the foreign key of DETAIL and the view refer to
    // it, and DETAIL before its index.
    for (const char16_t* sql : {
             u"CREATE TABLE MASTER (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
             u"CREATE TABLE DETAIL (ID INTEGER NOT NULL, MID INTEGER, CONSTRAINT DETAIL_PK PRIMARY KEY (ID), "
             u"CONSTRAINT DETAIL_FK FOREIGN KEY (MID) REFERENCES MASTER (ID) ON DELETE CASCADE)",
             u"CREATE INDEX DETAIL_MID ON DETAIL (MID)",
             u"CREATE SEQUENCE GEN_DETAIL",
             u"CREATE VIEW MASTER_V AS SELECT ID FROM MASTER",
             u"CREATE PROCEDURE ADD_ONE (A INTEGER, B INTEGER) RETURNS (S INTEGER, T VARCHAR(10)) AS "
             u"BEGIN S = A + B; T = 'sum'; SUSPEND; END",
         })
      Run(sql);
  }

  struct TMetaCase {
    const char* Name;
    MK Kind;
    // Where the table's name goes depends on the kind: for the indexes of a table it is the
    // Object, while for the fields of one index it is the Base and the index is the Object. The
    // fields of a primary key need only the Base.
    const char16_t* Base;
    const char16_t* Object;
    const char16_t* Wildcard;
    // The list does not own its names. Their array lives as long as the case it is written in, so
    // a case must not be kept beyond the array of cases.
    std::initializer_list<const char16_t*> Columns;
    const char16_t* Rows;  // "|" between values, ";" between rows
  };

  // The rows of AColumns a metadata command of the case gives.
  String MetaRows(const TMetaCase& ACase) {
    TQXDatSTable table;
    QXFetchMetaInfo(Conn.Get(), ACase.Kind, ACase.Base, ACase.Object, ACase.Wildcard, &table);
    return Render(&table, ACase.Columns);
  }
  // Puts the chosen columns of all rows into one text, so that one comparison covers values,
  // number of rows and their order. An empty table gives an empty text, which is what the catalogs
  // case expects.
  static String Render(TQXDatSTable* ATable, std::initializer_list<const char16_t*> AColumns) {
    String text;
    for (int r = 0; r < ATable->GetRows()->GetCount(); ++r) {
      TQXDatSRow* row = ATable->GetRows()->GetItemsI(r);
      if (r) text += u";";
      bool first = true;
      for (const char16_t* column : AColumns) {
        if (!first) text += u"|";
        first = false;
        // A null adds nothing between the separators: ID, an integer without a length, gives
        // "ID|1|", while NAME gives "NAME|2|20".
        text += VarToStr(row->GetData(String(column)));
      }
    }
    return text;
  }
  // Turns an enumeration value into the number the table holds for it, so the expected texts
  // follow the enumeration and not digits written by hand.
  static String Ord(auto AValue) { return IntToStr(static_cast<int>(AValue)); }
};

// ---------------------------------------------------------------------------------------------
// Metadata kinds

TEST_F(IBCommandMetaTest, EveryMetadataKindReadsTheCatalog) {
  using TK = TQXPhysTableKind;
  using IK = TQXPhysIndexKind;
  using RK = TQXPhysCascadeRuleKind;
  const String view = Ord(TK::tkView), table = Ord(TK::tkTable);
  const String in = Ord(TParamType::ptInput), out = Ord(TParamType::ptOutput);
  // The rows are expected in order of name with RECNO counting from 1, and the view is numbered
  // along with the tables.
  const String tables = u"1|DETAIL|" + table + u"|0;2|MASTER|" + table + u"|0;3|MASTER_V|" + view + u"|0";
  // The primary key's index first.
  const String indexes = u"DETAIL_PK|" + Ord(IK::ikPrimaryKey) + u";DETAIL_FK|" + Ord(IK::ikNonUnique) +
                         u";DETAIL_MID|" + Ord(IK::ikNonUnique);
  // Positions run on across the directions: inputs A and B take 1 and 2, so outputs S and T take 3
  // and 4.
  const String args = u"A|1|" + in + u";B|2|" + in + u";S|3|" + out + u";T|4|" + out;
  const String foreign = u"DETAIL_FK|MASTER|" + Ord(RK::ckCascade);
  // Some cases point into the strings built above through c_str(), so those strings must stay
  // unchanged and outlive the loop.
  const TMetaCase cases[] = {
      {"tables and views, numbered", MK::mkTables, u"", u"", u"",
       {u"RECNO", u"TABLE_NAME", u"TABLE_TYPE", u"TABLE_SCOPE"}, tables.c_str()},
      {"a table's fields", MK::mkTableFields, u"", u"MASTER", u"", {u"COLUMN_NAME", u"COLUMN_POSITION", u"COLUMN_LENGTH"},
       u"ID|1|;NAME|2|20"},
      {"fields by wildcard", MK::mkTableFields, u"", u"MASTER", u"NA%", {u"COLUMN_NAME"}, u"NAME"},
      {"indexes with the primary key's", MK::mkIndexes, u"", u"DETAIL", u"", {u"INDEX_NAME", u"INDEX_TYPE"},
       indexes.c_str()},
      {"an index's fields", MK::mkIndexFields, u"DETAIL", u"DETAIL_MID", u"", {u"COLUMN_NAME", u"COLUMN_POSITION"},
       u"MID|1"},
      {"the primary key", MK::mkPrimaryKey, u"", u"DETAIL", u"", {u"TABLE_NAME", u"PKEY_NAME"}, u"DETAIL|DETAIL_PK"},
      {"the primary key's fields", MK::mkPrimaryKeyFields, u"DETAIL", u"", u"", {u"COLUMN_NAME", u"COLUMN_POSITION"},
       u"ID|1"},
      {"foreign keys with their rules", MK::mkForeignKeys, u"", u"DETAIL", u"",
       {u"FKEY_NAME", u"PKEY_TABLE_NAME", u"DELETE_RULE"}, foreign.c_str()},
      {"a foreign key's fields", MK::mkForeignKeyFields, u"DETAIL", u"DETAIL_FK", u"",
       {u"COLUMN_NAME", u"PKEY_COLUMN_NAME", u"COLUMN_POSITION"}, u"MID|ID|1"},
      {"procedures", MK::mkProcs, u"", u"", u"", {u"PROC_NAME", u"PROC_SCOPE", u"IN_PARAMS", u"OUT_PARAMS"},
       u"ADD_ONE|0|2|2"},
      {"arguments, outputs numbered after the inputs", MK::mkProcArgs, u"", u"ADD_ONE", u"",
       {u"PARAM_NAME", u"PARAM_POSITION", u"PARAM_TYPE"}, args.c_str()},
      {"generators", MK::mkGenerators, u"", u"", u"GEN%", {u"GENERATOR_NAME", u"GENERATOR_SCOPE"}, u"GEN_DETAIL|0"},
      {"no catalogs on this server", MK::mkCatalogs, u"", u"", u"", {u"RECNO"}, u""},
  };
  for (const TMetaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both sides are compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(Utf8Encode(MetaRows(c)), Utf8Encode(String(c.Rows)));
  }
  // Metadata commands run in the metadata transaction, which ends with them.
  EXPECT_FALSE(Conn->GetTransaction()->GetActive());
  EXPECT_FALSE(IB(Conn)->GetMetaTransaction()->GetActive());
}

TEST_F(IBCommandMetaTest, TheConnectionMetadataAnswersFromTheCatalog) {
  IPtr<IQXPhysConnectionMetadata> meta;
  Conn->CreateMetadata(meta);
  // The caller owns the view it gets back, hence the unique_ptr.
  std::unique_ptr<TQXDatSView> fields(meta->GetTableFields(String(), String(), u"DETAIL", String()));
  ASSERT_EQ(fields->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(fields->GetRows()->GetItemsI(1)->GetData(u"COLUMN_NAME")), u"MID");
  std::unique_ptr<TQXDatSView> key(meta->GetTablePrimaryKey(String(), String(), u"MASTER"));
  ASSERT_EQ(key->GetRows()->GetCount(), 1);
}

// Calls the conversion directly with raw catalog values and needs no server, so it derives from no
// fixture. The function returns false for a column that needs no conversion.
TEST(IBOldServerMeta, RawValuesOfOldInterBaseServersBecomeTheLayoutsValues) {
  using TK = TQXPhysTableKind;
  using S = TQXPhysObjectScope;
  using IK = TQXPhysIndexKind;
  using RK = TQXPhysCascadeRuleKind;
  const Variant null = Variant::Null();
  struct TCase {
    const char* Name;
    MK Kind;
    const char16_t* Column;
    Variant Raw;
    // The name of the primary key constraint joined to an index row. It matters for INDEX_TYPE:
    // raw 1 with a null name means unique, raw 1 with "PK" means primary key.
    Variant PKeyName;
    int Expected;  // -1: the column is taken as it is
  };
  // For flags taken from a source column, null against not null decides: a null view source means
  // a table. Scopes treat null like 0, and the procedure case shows that 2 counts as system just
  // as 1 does. Rule names are matched without regard to case or trailing blanks, as "cascade "
  // shows, and NO ACTION maps to ckNone.
  const TCase cases[] = {
      {"a view has view source", MK::mkTables, u"TABLE_TYPE", Variant(1), null, static_cast<int>(TK::tkView)},
      {"a table has none", MK::mkTables, u"TABLE_TYPE", null, null, static_cast<int>(TK::tkTable)},
      {"system flag set", MK::mkTables, u"TABLE_SCOPE", Variant(1), null, static_cast<int>(S::osSystem)},
      {"system flag 0", MK::mkTables, u"TABLE_SCOPE", Variant(0), null, static_cast<int>(S::osMy)},
      {"no system flag", MK::mkGenerators, u"GENERATOR_SCOPE", null, null, static_cast<int>(S::osMy)},
      {"procedure scope", MK::mkProcs, u"PROC_SCOPE", Variant(2), null, static_cast<int>(S::osSystem)},
      {"a table's name is kept", MK::mkTables, u"TABLE_NAME", Variant(String(u"T")), null, -1},
      {"smallint", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(7), null, static_cast<int>(T::dtInt16)},
      {"int64", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(16), null, static_cast<int>(T::dtInt64)},
      {"d_float", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(27), null, static_cast<int>(T::dtDouble)},
      {"varying", MK::mkProcArgs, u"PARAM_DATATYPE", Variant(37), null, static_cast<int>(T::dtAnsiString)},
      {"timestamp", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(35), null, static_cast<int>(T::dtDateTimeStamp)},
      {"text blob", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(261), null, static_cast<int>(T::dtMemo)},
      {"an unknown code", MK::mkTableFields, u"COLUMN_DATATYPE", Variant(99), null, static_cast<int>(T::dtUnknown)},
      {"not unique", MK::mkIndexes, u"INDEX_TYPE", null, null, static_cast<int>(IK::ikNonUnique)},
      {"unique", MK::mkIndexes, u"INDEX_TYPE", Variant(1), null, static_cast<int>(IK::ikUnique)},
      {"unique of the primary key", MK::mkIndexes, u"INDEX_TYPE", Variant(1), Variant(String(u"PK")),
       static_cast<int>(IK::ikPrimaryKey)},
      {"cascade, any case", MK::mkForeignKeys, u"DELETE_RULE", Variant(String(u"cascade ")), null,
       static_cast<int>(RK::ckCascade)},
      {"set default", MK::mkForeignKeys, u"UPDATE_RULE", Variant(String(u"SET DEFAULT")), null,
       static_cast<int>(RK::ckSetDefault)},
      {"no action", MK::mkForeignKeys, u"UPDATE_RULE", Variant(String(u"NO ACTION")), null,
       static_cast<int>(RK::ckNone)},
      {"computed source", MK::mkResultSetFields, u"ISCOMPUTED", Variant(1), null, 1},
      {"no default source", MK::mkResultSetFields, u"HASDEFAULT", null, null, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Variant value;
    const bool converted = QXIBOldServerMetaValue(c.Kind, c.Column, c.Raw, c.PKeyName, value);
    // Works because the expected enumeration values are not negative, which leaves -1 free to mean
    // that nothing is converted.
    EXPECT_EQ(converted, c.Expected >= 0);
    if (converted) {
      EXPECT_EQ(value.AsInteger(), c.Expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Column metadata

TEST_F(IBCommandMetaTest, DefineMarksThePrimaryKeyFromTheMetadata) {
  Run(u"INSERT INTO MASTER VALUES (1, 'one')");
  IPtr<IQXPhysCommand> cmd = Command(u"SELECT ID, NAME FROM MASTER");
  // Names the table whose primary key is looked up for the result's columns; ID is then marked as
  // a key column and NAME is not.
  cmd->SetSourceObjectName(u"MASTER");
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  EXPECT_TRUE(table->GetColumns()->ColumnByName(u"ID")->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_FALSE(table->GetColumns()->ColumnByName(u"NAME")->GetOptions().Contains(TQXDataOption::coInKey));
  EXPECT_EQ(table->GetRows()->GetCount(), 1);
}

TEST_F(IBCommandMetaTest, ExtendedMetadataTakesDomainsKeysGeneratorsAndDefaults) {
  // A table name with a comma and a quote: the key of the catalog query must keep it one name.
  for (const char16_t* sql : {
           // The columns cover different sources of metadata: domains for FLAG and G, a default
           // for N, a computed expression for C, a trigger drawing from a sequence for AUTO, and
           // an identity for IDENT.
           u"CREATE DOMAIN D_BOOLFLAG AS SMALLINT",
           u"CREATE DOMAIN D_GUID AS CHAR(16) CHARACTER SET OCTETS",
           u"CREATE TABLE \"A,B'C\" (ID INTEGER NOT NULL PRIMARY KEY, FLAG D_BOOLFLAG, G D_GUID, "
           u"N INTEGER DEFAULT 5, C COMPUTED BY (ID * 2), AUTO INTEGER, IDENT INTEGER GENERATED BY DEFAULT AS IDENTITY)",
           u"CREATE SEQUENCE GEN_AUTO",
           u"CREATE TRIGGER TR_AUTO FOR \"A,B'C\" BEFORE INSERT AS BEGIN "
           u"NEW.AUTO = NEXT VALUE FOR GEN_AUTO; END",
       })
    Run(sql);
  // G gets exactly 16 bytes, the size of its domain and of a GUID. FLAG is stored as the number 1
  // and is expected back as True.
  Run(u"INSERT INTO \"A,B'C\" (ID, FLAG, G) VALUES (1, 1, x'000102030405060708090A0B0C0D0E0F')");
  // A second attachment to the test's database, which the first one drops.
  IPtr<IQXPhysConnection> ext = Connect(u"ExtendedMetadata=Yes", true);
  IPtr<IQXPhysCommand> cmd;
  ext->CreateCommand(cmd);
  // E is an expression without a column behind it, so it must show neither a default nor automatic
  // numbering, although it is computed from ID.
  cmd->SetCommandText(u"SELECT ID, FLAG, G, N, C, AUTO, IDENT, ID + 1 AS E FROM \"A,B'C\"");
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  // The command is released before its connection closes; the fetched table stays usable for the
  // checks that follow.
  cmd = nullptr;
  ext->Close();
  struct TCase {
    const char16_t* Name;
    T Type;
    bool InKey;
    // Has lists attributes that must be present and HasNot those that must be absent. An attribute
    // in neither set is not checked, so G is tested for its type and key flag alone.
    TQXDataAttributes Has;
    TQXDataAttributes HasNot;
  } cases[] = {
      {u"ID", T::dtInt32, true, {}, {A::caAutoInc, A::caDefault}},
      {u"FLAG", T::dtBoolean, false, {}, {A::caAutoInc}},
      {u"G", T::dtGUID, false, {}, {}},
      {u"N", T::dtInt32, false, {A::caDefault}, {A::caReadOnly}},
      {u"C", T::dtInt64, false, {A::caReadOnly, A::caCalculated}, {A::caDefault}},
      {u"AUTO", T::dtInt32, false, {A::caAutoInc, A::caAllowNull}, {}},
      {u"IDENT", T::dtInt32, false, {A::caAutoInc}, {}},
      {u"E", T::dtInt64, false, {}, {A::caAutoInc, A::caDefault}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Name));
    TQXDatSColumn* column = table->GetColumns()->ColumnByName(c.Name);
    // Fatal, because the pointer is used right below; a missing column ends the whole test and not
    // just this case.
    ASSERT_TRUE(column);
    EXPECT_EQ(column->GetDataType(), c.Type);
    EXPECT_EQ(column->GetOptions().Contains(TQXDataOption::coInKey), c.InKey);
    // Only the attributes listed here are compared. One added to Has or HasNot of a case must be
    // added here too, or it is passed over silently.
    for (A a : {A::caAutoInc, A::caDefault, A::caReadOnly, A::caCalculated, A::caAllowNull}) {
      if (c.Has.Contains(a)) {
        EXPECT_TRUE(column->GetAttributes().Contains(a)) << static_cast<int>(a);
      }
      if (c.HasNot.Contains(a)) {
        EXPECT_FALSE(column->GetAttributes().Contains(a)) << static_cast<int>(a);
      }
    }
  }
  // Guards the access to row 0 below.
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  TQXDatSRow* row = table->GetRows()->GetItemsI(0);
  EXPECT_EQ(VarToStr(row->GetData(u"FLAG")), u"True");
  EXPECT_FALSE(VarIsNull(row->GetData(u"G")));
}

// ---------------------------------------------------------------------------------------------
// Stored procedures

TEST_F(IBCommandMetaTest, AnExecutableProcedureIsDescribedAndFillsItsOutputs) {
  // The text is just the procedure's name; the command kind set next makes it a call instead of
  // SQL text.
  IPtr<IQXPhysCommand> cmd = Command(u"ADD_ONE");
  cmd->SetCommandKind(CK::skStoredProc);
  // Preparing fills the parameter list from the catalog: the test defines none itself and finds
  // four, the inputs before the outputs.
  cmd->Prepare(String(), true);
  TQXParams* params = cmd->GetParams();
  ASSERT_EQ(params->GetCount(), 4);
  EXPECT_EQ(params->GetItems(0)->GetName(), u"A");
  EXPECT_EQ(params->GetItems(2)->GetParamType(), TParamType::ptOutput);
  params->ParamByName(u"A")->SetAsInteger(40);
  params->ParamByName(u"B")->SetAsInteger(2);
  cmd->Execute(1, 0, true);
  // The general kind set before Prepare has been narrowed to the one without a cursor, because the
  // command was executed and not opened. The outputs then arrive in the parameters: 40 + 2 gives
  // 42 in S.
  EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcNoCrs);
  EXPECT_EQ(params->ParamByName(u"S")->GetAsInteger(), 42);
  EXPECT_EQ(VarToStr(params->ParamByName(u"T")->GetAsVariant()), u"sum");
}

// Uses the same procedure as the test before; opening it instead of executing it is what settles
// the kind as the one with a cursor.
TEST_F(IBCommandMetaTest, ASelectableProcedureOpensItsRows) {
  IPtr<IQXPhysCommand> cmd = Command(u"ADD_ONE");
  cmd->SetCommandKind(CK::skStoredProc);
  cmd->Prepare(String(), true);
  cmd->GetParams()->ParamByName(u"A")->SetAsInteger(1);
  cmd->GetParams()->ParamByName(u"B")->SetAsInteger(2);
  std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
  EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcWithCrs);
  ASSERT_EQ(table->GetRows()->GetCount(), 1);
  // The columns of the result are the procedure's outputs in their declared order, S with 1 + 2
  // and then T. The single row comes from its one SUSPEND.
  EXPECT_EQ(Text(table.get(), 0, 0), u"3");
  EXPECT_EQ(Text(table.get(), 0, 1), u"sum");
}

}  // namespace
}  // namespace QuonixTest
