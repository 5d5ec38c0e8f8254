// The bridge's metadata queries as the framework receives them: the command text per kind, table
// kinds, scopes, wildcard and names, read back as the stand-in parsed it; the primary-index lookup
// in both column layouts; DataSnap's kinds.
#include "uQXPhysTDBXMeta.h"
#include "uQXTestTDBX_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;
using OS = TQXPhysObjectScope;

// One row of the table-driven checks. The rows are written as plain value lists, so the field
// order is part of the contract: five of the fields are strings of the same type, and swapping two
// of them would still compile.
struct TMetaCase {
  const char* Label;
  MK Kind;
  const char16_t* Catalog;
  const char16_t* Schema;
  // The parent object for kinds that need two names. A kind such as mkIndexFields takes the table
  // here and the index in Text, while mkIndexes takes the table itself in Text.
  const char16_t* Base;
  const char16_t* Text;
  const char16_t* Wildcard;
  TQXPhysTableKinds TableKinds;
  TQXPhysObjectScopes Scopes;
  // The commands the stand-in parsed, joined by "\n"; empty when none ran.
  const char* Parsed;
};

// Drives metadata commands from two sides: Run looks at what was sent to the driver, while Cells
// and Rows look at what came back as table rows. All of them use FConn, so a test must open its
// connection before calling them.
class TDBXMetaTest : public TDBXCommandTest {
 protected:
  // Opens a metadata command of ACase's settings; answers what the stand-in parsed.
  std::string Run(const TMetaCase& ACase) {
    IPtr<IQXPhysMetaInfoCommand> cmd;
    FConn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(ACase.Kind);
    cmd->SetCatalogName(ACase.Catalog);
    cmd->SetSchemaName(ACase.Schema);
    cmd->SetBaseObjectName(ACase.Base);
    cmd->SetCommandText(ACase.Text);
    cmd->SetWildcard(ACase.Wildcard);
    cmd->SetTableKinds(ACase.TableKinds);
    cmd->SetObjectScopes(ACase.Scopes);
    const int before = static_cast<int>(MetaCommands().size());
    // Open is called for kinds without a command too. They are expected to send nothing and raise
    // nothing, which gives an empty answer; an exception passes through to the caller.
    cmd->Open(true);
    std::string out;
    // One Open may send several commands. For the columns of a primary key the answer reads
    // "<GetIndexes> <EMP>", a line break, then "<GetIndexColumns> <EMP> <PK>".
    const std::vector<std::string> all = MetaCommands();
    // The dialect reads the reserved words when it is first made.
    for (size_t i = static_cast<size_t>(before); i < all.size(); ++i)
      if (all[i] != "<GetReservedWords>") out += (out.empty() ? "" : "\n") + all[i];
    cmd->Close();
    return out;
  }
  // The rows of a metadata command, each as its columns' texts ("-" for null), RECNO left out.
  std::vector<std::vector<std::string>> Cells(MK AKind, const String& ABase, const String& AText,
                                              const String& AWildcard = String(),
                                              TQXPhysTableKinds AKinds = {TK::tkTable, TK::tkView},
                                              TQXPhysObjectScopes AScopes = {OS::osMy}) {
    // Unlike Run, this sets no catalog or schema, so the rows are those of the connection's
    // defaults.
    IPtr<IQXPhysMetaInfoCommand> cmd;
    FConn->CreateMetaInfoCommand(cmd);
    cmd->SetMetaInfoKind(AKind);
    cmd->SetBaseObjectName(ABase);
    cmd->SetCommandText(AText);
    cmd->SetWildcard(AWildcard);
    cmd->SetTableKinds(AKinds);
    cmd->SetObjectScopes(AScopes);
    TQXDatSTable table;
    cmd->Define(&table, TQXPhysMetaInfoMergeMode::mmReset);
    cmd->Open(true);
    // Fetch is made only when Open left the command in csOpen. Otherwise the table stays without
    // rows and the result is an empty list, which is how the tests see a kind the driver has
    // nothing for.
    if (cmd->GetState() == TQXPhysCommandState::csOpen) cmd->Fetch(&table, true, true);
    cmd->Close();
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < table.GetRows()->GetCount(); ++r) {
      TQXDatSRow* row = table.GetRows()->GetItemsI(r);
      // Column 0 must number the rows from 1 without gaps, also where rows were dropped by scope
      // or wildcard. Being checked here, it is left out of the cells.
      EXPECT_EQ(VarToStr(row->GetData(0)), IntToStr(r + 1)) << "RECNO";
      out.emplace_back();
      // Starting at column 1 shifts the indexes: table column 1 becomes cell 0, so a test reading
      // cell 5 looks at table column 6.
      for (int c = 1; c < table.GetColumns()->GetCount(); ++c) {
        const Variant v = row->GetData(c);
        // Null becomes "-", and a text "-" would look the same, so scripted data should not use it
        // as a value. An empty text stays an empty cell.
        out.back().push_back(VarIsNull(v) ? std::string("-") : Utf8Encode(VarToStr(v)));
      }
    }
    return out;
  }
  // The same rows, each joined by "|".
  std::vector<std::string> Rows(MK AKind, const String& ABase, const String& AText, const String& AWildcard = String(),
                                TQXPhysTableKinds AKinds = {TK::tkTable, TK::tkView},
                                TQXPhysObjectScopes AScopes = {OS::osMy}) {
    std::vector<std::string> out;
    for (const auto& cells : Cells(AKind, ABase, AText, AWildcard, AKinds, AScopes)) {
      std::string line;
      // The separator depends on the cell's place, not only on the line being empty: the cells ""
      // and "a" give "|a". With the emptiness test alone the first empty cell would vanish and the
      // columns would shift. Comparing addresses needs the loop variable to be a reference.
      for (const std::string& c : cells) line += (line.empty() && &c == &cells.front() ? "" : "|") + c;
      out.push_back(line);
    }
    return out;
  }
};

const TQXPhysTableKinds CTables{TK::tkTable};
const TQXPhysTableKinds CTablesViews{TK::tkTable, TK::tkView};
const TQXPhysObjectScopes CMy{OS::osMy};
// System objects are asked for explicitly here; with CMy the same requests leave them out.
const TQXPhysObjectScopes CAll{OS::osMy, OS::osOther, OS::osSystem};

TEST_F(TDBXMetaTest, CommandTextsFollowKindTableKindsScopesWildcardAndNames) {
  Scripted();
  // In the expected texts an empty schema stays as "<>" and a missing wildcard becomes "<%>" for
  // tables and procedures, but adds nothing for the procedures of a package. SystemTable needs
  // both tkTable and osSystem: views and synonyms under CAll give "<View;Synonym;>". The primary
  // key has no command of its own and sends the one for indexes.
  const TMetaCase cases[] = {
      {"catalogs", MK::mkCatalogs, u"", u"", u"", u"", u"", {}, CMy, "<GetCatalogs>"},
      {"schemas of a catalog", MK::mkSchemas, u"C", u"", u"", u"", u"", {}, CMy, "<GetSchemas> <C>"},
      {"schemas", MK::mkSchemas, u"", u"", u"", u"", u"", {}, CMy, "<GetSchemas>"},
      // The generic dialect without a metadata writer has schemas but no catalogs.
      {"tables and views by wildcard", MK::mkTables, u"C", u"S", u"", u"", u"T%", CTablesViews, CMy,
       "<GetTables> <S><T%> <Table;View;>"},
      {"the empty name", MK::mkTables, u"", u"", u"", u"", u"", CTables, CMy, "<GetTables> <><%> <Table;>"},
      {"system tables when asked", MK::mkTables, u"", u"", u"", u"", u"", CTables, CAll,
       "<GetTables> <><%> <Table;SystemTable;>"},
      {"no system tables without tables", MK::mkTables, u"", u"", u"", u"", u"", {TK::tkView, TK::tkSynonym}, CAll,
       "<GetTables> <><%> <View;Synonym;>"},
      {"columns", MK::mkTableFields, u"", u"", u"", u"EMP", u"NA%", {}, CMy, "<GetColumns> <EMP><NA%>"},
      {"indexes", MK::mkIndexes, u"", u"", u"", u"EMP", u"", {}, CMy, "<GetIndexes> <EMP>"},
      {"primary key", MK::mkPrimaryKey, u"", u"", u"", u"EMP", u"", {}, CMy, "<GetIndexes> <EMP>"},
      {"the split form", MK::mkIndexFields, u"", u"", u"EMP", u"IX1", u"", {}, CMy, "<GetIndexColumns> <EMP> <IX1>"},
      {"foreign keys", MK::mkForeignKeys, u"", u"", u"", u"EMP", u"", {}, CMy, "<GetForeignKeys> <EMP>"},
      {"foreign key columns", MK::mkForeignKeyFields, u"", u"", u"EMP", u"FK1", u"", {}, CMy,
       "<GetForeignKeyColumns> <EMP> <FK1>"},
      {"packages", MK::mkPackages, u"", u"", u"", u"", u"P%", {}, CMy, "<GetPackages> <><P%>"},
      {"procedures of a package", MK::mkProcs, u"", u"", u"PKG", u"", u"", {}, CMy,
       "<GetPackageProcedures> <PKG>"},
      {"procedures of a package by wildcard", MK::mkProcs, u"", u"", u"PKG", u"", u"P%", {}, CMy,
       "<GetPackageProcedures> <PKG><P%>"},
      {"procedures", MK::mkProcs, u"", u"", u"", u"", u"", {}, CMy, "<GetProcedures> <><%>"},
      {"arguments in a package", MK::mkProcArgs, u"", u"", u"PKG", u"P1", u"", {}, CMy,
       "<GetPackageProcedureParameters> <PKG><P1>"},
      {"arguments", MK::mkProcArgs, u"", u"", u"", u"P1", u"", {}, CMy, "<GetProcedureParameters> <P1>"},
      {"generators have none", MK::mkGenerators, u"", u"", u"", u"", u"", {}, CMy, ""},
      {"result set fields have none", MK::mkResultSetFields, u"", u"", u"", u"X", u"", {}, CMy, ""},
      // A wildcard holding blanks, ";" or quotes stays one name part: no other table kind and no
      // other name can ride on it.
      {"a wildcard with a blank and ;", MK::mkTables, u"", u"", u"", u"", u"x SystemTable;Synonym;", CTables, CMy,
       "<GetTables> <><x SystemTable;Synonym;> <Table;>"},
      {"a wildcard with a quote", MK::mkTableFields, u"", u"", u"", u"EMP", u"a\" b", {}, CMy,
       "<GetColumns> <EMP><a\" b>"},
      {"a wildcard with a dot", MK::mkTables, u"", u"", u"", u"", u"a.b", CTables, CMy,
       "<GetTables> <><a.b> <Table;>"},
  };
  // A mismatch does not stop the loop, so one run reports each failing row by its label.
  for (const TMetaCase& c : cases) EXPECT_EQ(Run(c), c.Parsed) << c.Label;

  // A dialect with catalogs and schemas: the command's catalog and schema fill the name's empty
  // parts; a part that needs quotes is quoted.
  FConn->Close();
  // The same settings C, S and "T%" that gave "<S><T%>" above now give "<C><S><T%>", because this
  // dialect has a catalog part.
  Open(u"DriverName=Scripted;RDBMS=MSSQL");
  // The name "[my table]" arrives with its brackets and is read back as the single part "my
  // table". The last wildcard holds a closing bracket of its own, which must not end the quoted
  // part early: "a b]; View;" comes back whole and the kinds stay "<Table;>".
  const TMetaCase named[] = {
      {"tables and views by wildcard", MK::mkTables, u"C", u"S", u"", u"", u"T%", CTablesViews, CMy,
       "<GetTables> <C><S><T%> <Table;View;>"},
      {"indexes", MK::mkIndexes, u"C", u"S", u"", u"EMP", u"", {}, CMy, "<GetIndexes> <C><S><EMP>"},
      {"columns of a name with a blank", MK::mkTableFields, u"", u"S", u"", u"[my table]", u"", {}, CMy,
       "<GetColumns> <S><my table>"},
      {"a wildcard with a blank", MK::mkTables, u"", u"S", u"", u"", u"a b]; View;", CTables, CMy,
       "<GetTables> <S><a b]; View;> <Table;>"},
  };
  for (const TMetaCase& c : named) EXPECT_EQ(Run(c), c.Parsed) << c.Label;
}

TEST_F(TDBXMetaTest, DataSnapAsksOnlyForItsServerMethods) {
  Scripted(u"DataSnap");
  // Schemas are derived from the method list, so that kind sends GetProcedures without a name
  // pattern, and the catalog C is not passed on. The empty expectations mean that no command may
  // reach the driver at all.
  const TMetaCase cases[] = {
      {"schemas", MK::mkSchemas, u"C", u"", u"", u"", u"", {}, CMy, "<GetProcedures>"},
      {"procedures", MK::mkProcs, u"", u"", u"", u"", u"", {}, CMy, "<GetProcedures> <><%>"},
      {"arguments", MK::mkProcArgs, u"", u"", u"", u"Echo", u"", {}, CMy, "<GetProcedureParameters> <Echo>"},
      {"tables", MK::mkTables, u"", u"", u"", u"", u"", CTables, CMy, ""},
      {"columns", MK::mkTableFields, u"", u"", u"", u"EMP", u"", {}, CMy, ""},
      {"catalogs", MK::mkCatalogs, u"", u"", u"", u"", u"", {}, CMy, ""},
  };
  for (const TMetaCase& c : cases) EXPECT_EQ(Run(c), c.Parsed) << c.Label;
}

// The table's index rows, in the layout of the framework's version: the primary index, else the
// last unique one, names the index whose columns are asked for; without either nothing is asked.
TEST_F(TDBXMetaTest, PrimaryKeyColumnsComeFromThePrimaryElseTheLastUniqueIndex) {
  // The table goes in Base and the index name stays empty, since finding the index is what is
  // tested. The Parsed field is not used; the expected text is put together for each case below.
  const TMetaCase keys{"", MK::mkPrimaryKeyFields, u"", u"", u"EMP", u"", u"", {}, CMy, ""};
  const std::string lookup = "<GetIndexes> <EMP>";
  // A row gives its cells in the order of the "col" lines, with "\N" for null. In this layout
  // PRIMARY and UNIQUE are separate columns, so "EMP|PK|\N|1|1" is both.
  const std::string dbx4Cols =
      "reader\ncol CATALOG 1 0 0 0 0 -\ncol SCHEMA 1 0 0 0 0 -\ncol TABLE 1 0 0 0 0 -\ncol INDEX 26 0 0 0 0 -\n"
      "col PKEY 1 0 0 0 0 -\ncol PRIMARY 4 0 0 0 0 -\ncol UNIQUE 4 0 0 0 0 -\n";
  // Here one FLAGS column replaces the two marks, and INDEX stands at another position because
  // RECNO comes first. In the cases below the index with 4 is taken as primary, those with 2 count
  // as unique and the one with 0 is passed over.
  const std::string olderCols =
      "reader\ncol RECNO 6 0 0 0 0 -\ncol CATALOG 1 0 0 0 0 -\ncol SCHEMA 1 0 0 0 0 -\ncol TABLE 1 0 0 0 0 -\n"
      "col INDEX 1 0 0 0 0 -\ncol COLUMN 1 0 0 0 0 -\ncol POS 6 0 0 0 0 -\ncol PKEY 1 0 0 0 0 -\n"
      "col FLAGS 6 0 0 0 0 -\n";
  // The order of the rows carries the test. In "primary" the index PK stands between two unique
  // ones and still wins over the later U2; in "the last unique" U1 comes first, yet U2 is
  // expected.
  struct TCase {
    const char* Label;
    bool DBX4;
    std::string Rows;
    // Empty when no index qualifies; then the lookup is the one command expected.
    std::string Asked;
  } cases[] = {
      {"primary", true, "row \\N|\\N|EMP|U1|\\N|0|1\nrow \\N|\\N|EMP|PK|\\N|1|1\nrow \\N|\\N|EMP|U2|\\N|0|1\n",
       "<GetIndexColumns> <EMP> <PK>"},
      {"the last unique", true, "row \\N|\\N|EMP|U1|\\N|0|1\nrow \\N|\\N|EMP|X|\\N|0|0\nrow \\N|\\N|EMP|U2|\\N|0|1\n",
       "<GetIndexColumns> <EMP> <U2>"},
      {"none", true, "row \\N|\\N|EMP|X|\\N|0|0\n", ""},
      {"older primary", false, "row 1|\\N|\\N|EMP|U1|A|1|\\N|2\nrow 2|\\N|\\N|EMP|PK|B|1|\\N|4\n",
       "<GetIndexColumns> <EMP> <PK>"},
      {"older last unique", false, "row 1|\\N|\\N|EMP|U1|A|1|\\N|2\nrow 2|\\N|\\N|EMP|U2|B|1|\\N|2\nrow 3|\\N|\\N|EMP|X|C|1|\\N|0\n",
       "<GetIndexColumns> <EMP> <U2>"},
  };
  // Must come before Scripted(u"Older"), which opens a connection on this driver. It differs from
  // the usual one in its version, "3.0" instead of "4.0", and that selects the older index layout.
  // The function's type is written out beside a name given as text, so the two have to be kept in
  // step by hand.
  Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
      "Older", "Older", "1.0", "3.0", 0);
  for (const TCase& c : cases) {
    // Each case opens its own connection because the driver changes with the layout. The check
    // covers the first pass, where there may be none yet.
    if (FConn) FConn->Close();
    FConn = nullptr;
    Scripted(c.DBX4 ? u"Scripted" : u"Older");
    // The scripts are set up in the order the commands will run: the index rows answer the lookup,
    // and an empty script answers the column query after it. Where nothing further is asked, no
    // second one is set up.
    Script((c.DBX4 ? dbx4Cols : olderCols) + c.Rows);
    if (!c.Asked.empty()) Script("");
    EXPECT_EQ(Run(keys), c.Asked.empty() ? lookup : lookup + "\n" + c.Asked) << c.Label;
  }
}

// Without quotes a wildcard that would split the command is refused, and nothing runs.
TEST_F(TDBXMetaTest, AWildcardTheDialectCannotQuoteIsRefused) {
  Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
      "Bare", "Bare", "1.0", "4.0", 0);
  // The two empty strings are the quote prefix and suffix, which leaves the dialect no way to
  // quote a name. This too has to be set before the connection opens.
  Control<void (*)(const char*, const char*, const char*, int, int, int, int)>("qxdbx_script_dialect")(
      "Bare", "", "", 0, 0, 1, 0);
  Scripted(u"Bare");
  const TMetaCase plain{"", MK::mkTables, u"", u"", u"", u"", u"T%", CTables, CMy, ""};
  // Lacking quotes does not forbid wildcards as such: "T%" has no blank or ";" in it and goes
  // through as it is.
  EXPECT_EQ(Run(plain), "<GetTables> <><T%> <Table;>");
  TMetaCase split = plain;
  // Put into the command unquoted, this would read as the wildcard "T%" followed by a table kind
  // "View;", so the caller would get views although only tables were asked for.
  split.Wildcard = u"T% View;";
  try {
    // The refusal must come out of Run as an exception. An exception of another type is not caught
    // here and fails the test as well.
    Run(split);
    FAIL() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), er_QX_TDBXWildcardUnsafe);
    EXPECT_NE(e.GetMessage().find(u"[T% View;]"), String::npos) << Utf8Encode(e.GetMessage());
  }
  // Nothing ran for the refused one.
  std::vector<std::string> ran;
  // Run threw before it could answer, so the whole log is read instead. It should hold the one
  // command of the plain wildcard and nothing after it.
  for (const std::string& c : MetaCommands())
    if (c != "<GetReservedWords>") ran.push_back(c);
  EXPECT_EQ(ran, std::vector<std::string>{"<GetTables> <><T%> <Table;>"});
}

// The generic dialect, made while open without a kind, from the framework's database metadata and
// the product's metadata writer.
TEST_F(TDBXMetaTest, TheGenericDialectFollowsTheFrameworksMetadataAndWriter) {
  using NP = TQXPhysNamePart;
  using L = TQXPhysNameQuoteLevel;
  using S = TQXPhysNameQuoteSide;
  // The first group of fields is what the driver is scripted to report, the second is what the
  // dialect must make of it.
  struct TCase {
    const char* Label;
    const char *Prefix, *Suffix;
    // Writer -2 means that none is scripted, and -1 one that fails. The row with 3 expects catalog
    // and schema parts, the row with 1 a catalog but no schema. With Lower and Upper both 0,
    // object names count as case-sensitive; Lower alone makes them lower case by default, and
    // Upper leaves both sets empty.
    int Lower, Upper, Tx, Nested, Writer;
    // Zero stands for no quote character, as in the last row, where prefix and suffix are empty.
    WideChar Left, Right;
    TQXPhysNameParts Parts, CaseSens, LowCase;
  } cases[] = {
      {"brackets, no writer", "[", "]", 0, 0, 1, 0, -2, u'[', u']', {NP::npSchema, NP::npBaseObject, NP::npObject},
       {NP::npBaseObject, NP::npObject}, {}},
      {"upper case, nested", "\"", "\"", 0, 1, 1, 1, 3, u'"', u'"',
       {NP::npCatalog, NP::npSchema, NP::npBaseObject, NP::npObject}, {}, {}},
      {"lower case, no transactions, catalogs", "`", "`", 1, 0, 0, 0, 1, u'`', u'`',
       {NP::npCatalog, NP::npBaseObject, NP::npObject}, {}, {NP::npBaseObject, NP::npObject}},
      {"a failing writer is none", "", "", 0, 0, 1, 0, -1, 0, 0, {NP::npSchema, NP::npBaseObject, NP::npObject},
       {NP::npBaseObject, NP::npObject}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // After the reset the driver, its dialect and its writer are scripted again, so that no case
    // depends on the settings of the one before.
    Control<void (*)()>("qxdbx_reset")();
    Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
        "Scripted", "Scripted", "1.0", "4.0", 0);
    Control<void (*)(const char*, const char*, const char*, int, int, int, int)>("qxdbx_script_dialect")(
        "Scripted", c.Prefix, c.Suffix, c.Lower, c.Upper, c.Tx, c.Nested);
    // The value -1 is passed on, unlike -2. The first and last rows expect the same name parts,
    // which shows that a writer that fails counts as no writer.
    if (c.Writer != -2) Control<void (*)(const char*, int)>("qxdbx_script_writer")("Scripted", c.Writer);
    // The metadata has to be made from a connection opened after the scripting, so the one of the
    // previous case is dropped first.
    if (FConn) FConn->Close();
    FConn = nullptr;
    Scripted();
    IPtr<IQXPhysConnectionMetadata> meta;
    FConn->CreateMetadata(meta);
    // Stops the test if a dialect of a known database was picked, since the expectations below
    // describe the generic one.
    ASSERT_NE(dynamic_cast<TQXPhysTDBXMetadata*>(meta.Get()), nullptr);
    EXPECT_EQ(meta->GetNameQuoteChar(L::ncDefault, S::nsLeft), c.Left);
    EXPECT_EQ(meta->GetNameQuoteChar(L::ncDefault, S::nsRight), c.Right);
    // Only the default level takes its characters from the driver; the second level has none in
    // any of the cases.
    EXPECT_EQ(meta->GetNameQuoteChar(L::ncSecond, S::nsLeft), WideChar(0));
    EXPECT_EQ(meta->GetTxSupported(), c.Tx != 0);
    EXPECT_EQ(meta->GetTxNested(), c.Nested != 0);
    // The sets are compared by their bits, so an extra part fails as much as a missing one.
    EXPECT_EQ(meta->GetNameParts().Bits(), c.Parts.Bits());
    EXPECT_EQ(meta->GetNameCaseSensParts().Bits(), c.CaseSens.Bits());
    EXPECT_EQ(meta->GetNameDefLowCaseParts().Bits(), c.LowCase.Bits());
    EXPECT_FALSE(meta->GetColumnOriginProvided());
    // Quoting is tried only where there is a character to quote with. In the first case "a b" must
    // become "[a b]".
    if (c.Left != 0) {
      EXPECT_EQ(meta->QuoteObjName(u"a b"), String(1, c.Left) + u"a b" + String(1, c.Right));
    }
  }
}

// The SQLite backend's rows converted into the metadata tables: table kinds and scopes (a system
// table dropped unless asked), column attributes, index kinds, key columns through the primary
// index, foreign keys.
TEST_F(TDBXMetaTest, SQLiteRowsFillEveryTableKindsLayout) {
  SQLite();
  // The schema is chosen for its index side effects in SQLite. The two-column key of dept gets an
  // automatic index, while emp's INTEGER PRIMARY KEY is the row id and gets none. AUTOINCREMENT
  // makes SQLite create sqlite_sequence, the system table used below. The index on emp.name is
  // unique and descending.
  for (const char16_t* sql :
       {u"CREATE TABLE dept(id INTEGER, code VARCHAR(4) NOT NULL DEFAULT 'X', PRIMARY KEY(id, code))",
        u"CREATE TABLE emp(id INTEGER PRIMARY KEY AUTOINCREMENT, name NVARCHAR(30), dept INTEGER, code VARCHAR(4), "
        u"tag CHAR(3), FOREIGN KEY(dept, code) REFERENCES dept(id, code))",
        u"CREATE UNIQUE INDEX emp_name ON emp(name DESC)", u"CREATE INDEX emp_tag ON emp(tag)",
        u"CREATE VIEW v_emp AS SELECT * FROM emp"})
    QXRun(FConn.Get(), sql);
  using V = std::vector<std::string>;
  const int table = static_cast<int>(TK::tkTable), view = static_cast<int>(TK::tkView);
  const int my = static_cast<int>(OS::osMy), sys = static_cast<int>(OS::osSystem);
  // Builds a line in the form Rows answers. It leaves out the bar while the line is empty, so the
  // first part must not be an empty text; here it is "-" throughout, the null catalog.
  const auto row = [](std::initializer_list<std::string> AParts) {
    std::string out;
    for (const std::string& p : AParts) out += (out.empty() ? "" : "|") + p;
    return out;
  };
  // SQLite has no schemas: every table is the user's own; sqlite_sequence is a system table.
  EXPECT_EQ(Rows(MK::mkTables, u"", u""),
            (V{row({"-", "-", "dept", std::to_string(table), std::to_string(my)}),
               row({"-", "-", "emp", std::to_string(table), std::to_string(my)}),
               row({"-", "-", "v_emp", std::to_string(view), std::to_string(my)})}));
  // The pattern also matches v_emp, which the table kinds then drop. Asking for osSystem is what
  // brings sqlite_sequence in; it was absent from the list before.
  EXPECT_EQ(Rows(MK::mkTables, u"", u"", u"%e%", {TK::tkTable}, {OS::osMy, OS::osSystem}),
            (V{row({"-", "-", "dept", std::to_string(table), std::to_string(my)}),
               row({"-", "-", "emp", std::to_string(table), std::to_string(my)}),
               row({"-", "-", "sqlite_sequence", std::to_string(table), std::to_string(sys)})}));

  // Columns: position, type, attributes, sizes.
  const V columns = Rows(MK::mkTableFields, u"", u"dept");
  // Both this list and the next are indexed directly, so the size has to be certain first.
  ASSERT_EQ(columns.size(), 2u);
  TQXDataType type;
  uint32_t len;
  int prec, scale;
  TQXDataAttributes attrs;
  // The expected type and attributes come from the bridge's own conversion under the connection's
  // format options, so this checks how they reach the table and not the type mapping itself. The 4
  // is the length of VARCHAR(4).
  QXTDBXColumnTypeOf(dbx4::AnsiStringType, 0, 4, 0, FConn->GetOptions()->GetFormatOptions(), type, len, prec, scale,
                     attrs);
  // The DEFAULT clause adds this mark. The column is NOT NULL, so caAllowNull must be missing from
  // the bits.
  attrs.Include(TQXDataAttribute::caDefault);
  EXPECT_EQ(columns[1], row({"-", "-", "dept", "code", "2", std::to_string(static_cast<int>(type)), "-",
                             std::to_string(attrs.Bits()), "0", "0", "4"}));
  // Of emp's five columns only id begins with "i", so the wildcard is seen to filter columns as
  // well as tables.
  const V empColumns = Rows(MK::mkTableFields, u"", u"emp", u"i%");
  ASSERT_EQ(empColumns.size(), 1u);
  QXTDBXColumnTypeOf(dbx4::Int64Type, 0, 0, 0, FConn->GetOptions()->GetFormatOptions(), type, len, prec, scale,
                     attrs);
  // The id is not declared NOT NULL and so is reported as nullable, although it is the key;
  // AUTOINCREMENT gives the second mark.
  attrs.Include(TQXDataAttribute::caAllowNull).Include(TQXDataAttribute::caAutoInc);
  EXPECT_EQ(empColumns[0], row({"-", "-", "emp", "id", "1", std::to_string(static_cast<int>(type)), "-",
                                std::to_string(attrs.Bits()), "0", "0", "0"}));

  // Indexes: kinds; the primary key alone; its columns through the primary index.
  const int pk = static_cast<int>(TQXPhysIndexKind::ikPrimaryKey), uq = static_cast<int>(TQXPhysIndexKind::ikUnique),
            nu = static_cast<int>(TQXPhysIndexKind::ikNonUnique);
  // No primary index is listed, because SQLite keeps none for emp's row id key. That is why the
  // key columns of emp further down come from emp_name.
  EXPECT_EQ(Rows(MK::mkIndexes, u"", u"emp"),
            (V{row({"-", "-", "emp", "emp_name", "-", std::to_string(uq)}),
               row({"-", "-", "emp", "emp_tag", "-", std::to_string(nu)})}));
  EXPECT_EQ(Rows(MK::mkPrimaryKey, u"", u"dept"),
            (V{row({"-", "-", "dept", "sqlite_autoindex_dept_1", "-", std::to_string(pk)})}));
  // The table is passed as the base object and the index name is found by the lookup. The columns
  // come in key order, id at 1 and code at 2.
  EXPECT_EQ(Rows(MK::mkPrimaryKeyFields, u"dept", u""),
            (V{row({"-", "-", "dept", "sqlite_autoindex_dept_1", "id", "1", "ASC", "-"}),
               row({"-", "-", "dept", "sqlite_autoindex_dept_1", "code", "2", "ASC", "-"})}));
  // Without a primary index, the last unique one.
  EXPECT_EQ(Rows(MK::mkPrimaryKeyFields, u"emp", u""),
            (V{row({"-", "-", "emp", "emp_name", "name", "1", "DESC", "-"})}));
  EXPECT_EQ(Rows(MK::mkIndexFields, u"emp", u"emp_tag"), (V{row({"-", "-", "emp", "emp_tag", "tag", "1", "ASC", "-"})}));

  // Foreign keys and their columns.
  EXPECT_EQ(Rows(MK::mkForeignKeys, u"", u"emp"), (V{row({"-", "-", "emp", "FK_emp_0", "-", "-", "-", "0", "0"})}));
  // In each row the column of emp comes first, then the one it refers to. The "dept" in the first
  // row is therefore emp's column, which points to id, and not the table of that name.
  EXPECT_EQ(Rows(MK::mkForeignKeyFields, u"emp", u"FK_emp_0"),
            (V{row({"-", "-", "emp", "FK_emp_0", "dept", "id", "1"}),
               row({"-", "-", "emp", "FK_emp_0", "code", "code", "2"})}));
}

// A value the layout's column cannot take is refused, naming the kind's table and the column.
TEST_F(TDBXMetaTest, AValueOfAnotherKindIsACodedErrorNamingTheColumn) {
  Scripted();
  // CATALOG is scripted with type 6, which the other scripts give to number columns such as POS,
  // whereas the layout expects a catalog name there.
  Script("reader\ncol CATALOG 6 0 0 0 0 -\nrow 7\n");
  try {
    Rows(MK::mkCatalogs, u"", u"");
    FAIL() << "no error";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), er_QX_TDBXMetaCopyUnsupported);
    // The message names the layout's column, CATALOG_NAME, and not CATALOG as the driver called
    // it.
    EXPECT_NE(e.GetMessage().find(u"[CATALOG_NAME]"), String::npos) << Utf8Encode(e.GetMessage());
  }
}

std::string OrdText(int AValue) { return std::to_string(AValue); }
// Gives an enum's ordinal as decimal text, the form in which Cells returns such a column. The cast
// is needed because a scoped enum does not convert to int by itself.
template <class E>
std::string OrdText(E AValue) {
  return std::to_string(static_cast<int>(AValue));
}

// Packages by the user's name and the system names; procedures and their arguments in both forms,
// with their direction texts.
TEST_F(TDBXMetaTest, PackagesProceduresAndArgumentsInBothForms) {
  // The user name is in lower case while the rows say SCOTT. They must still match as the user's
  // own, so the comparison cannot depend on case.
  Open(u"DriverName=Scripted;User_Name=scott");
  using V = std::vector<std::string>;
  const std::string my = OrdText(OS::osMy), other = OrdText(OS::osOther), sys = OrdText(OS::osSystem);
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol NAME 26 0 0 0 0 -\n"
         "row \\N|SCOTT|P1\nrow \\N|SYS|P2\nrow \\N|SYSTEM|P3\nrow \\N|HR|P4\n");
  EXPECT_EQ(Rows(MK::mkPackages, u"", u"", u"", TQXPhysTableKinds{}, CAll),
            (V{"-|SCOTT|P1|" + my, "-|SYS|P2|" + sys, "-|SYSTEM|P3|" + sys, "-|HR|P4|" + other}));
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol NAME 26 0 0 0 0 -\n"
         "row \\N|SCOTT|P1\nrow \\N|SYS|P2\nrow \\N|HR|P4\n");
  EXPECT_EQ(Rows(MK::mkPackages, u"", u"", u"", TQXPhysTableKinds{}, CMy), (V{"-|SCOTT|P1|" + my}));

  // The driver gives the kind as the words FUNCTION and PROCEDURE; the table holds the ordinals.
  const std::string fn = OrdText(TQXPhysProcedureKind::pkFunction), pr = OrdText(TQXPhysProcedureKind::pkProcedure);
  // Package form: catalog, schema, package, procedure, kind.
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol PKG 26 0 0 0 0 -\ncol PROC 26 0 0 0 0 -\n"
         "col KIND 1 0 0 0 0 -\nrow \\N|SCOTT|PKG|F1|FUNCTION\nrow \\N|HR|PKG|S1|PROCEDURE\n");
  // The scope by the current schema, which the connection takes from the user name.
  EXPECT_EQ(Rows(MK::mkProcs, u"PKG", u"", u"", TQXPhysTableKinds{}, CAll), (V{"-|SCOTT|PKG|F1|-|" + fn + "|" + my + "|-|-",
                                               "-|HR|PKG|S1|-|" + pr + "|" + other + "|-|-"}));
  // Plain form: catalog, schema, procedure, kind.
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol PROC 26 0 0 0 0 -\ncol KIND 1 0 0 0 0 -\n"
         "row \\N|SCOTT|F1|FUNCTION\nrow \\N|HR|F2|FUNCTION\n");
  // F2 belongs to HR and falls out under the default scope osMy. The third cell, the package, is
  // null because this form has no such column.
  EXPECT_EQ(Rows(MK::mkProcs, u"", u""), (V{"-|SCOTT|-|F1|-|" + fn + "|" + my + "|-|-"}));

  // Arguments: name, position, direction and type name, in each form's columns.
  const std::string argCols =
      "col NAME 26 0 0 0 0 -\ncol DIR 26 0 0 0 0 -\ncol TYPENAME 26 0 0 0 0 -\ncol SIZE 6 0 0 0 0 -\n"
      "col SCALE 6 0 0 0 0 -\ncol POS 6 0 0 0 0 -\ncol NULLABLE 4 0 0 0 0 -\ncol TYPE 6 0 0 0 0 -\n"
      "col FIXED 4 0 0 0 0 -\n";
  // The text starts in the middle of a row: its first argument lacks the three leading cells,
  // which the script below supplies with "\N|\N|X". The later rows carry them already, so the text
  // fits only the form without a package column.
  const std::string args = "|A|IN|INTEGER|0|0|1|1|6|0\nrow \\N|\\N|X|B|OUT|INTEGER|0|0|2|0|6|0\n"
                           "row \\N|\\N|X|C|INOUT|INTEGER|0|0|3|0|6|0\nrow \\N|\\N|X|R|RESULT|INTEGER|0|0|0|0|6|0\n"
                           "row \\N|\\N|X|D|OTHER|INTEGER|0|0|4|0|6|0\n";
  // Picks one cell out of each row. With at() a row that is too short throws instead of reading
  // past its end.
  const auto column = [](const std::vector<std::vector<std::string>>& ARows, size_t AColumn) {
    V out;
    for (const auto& r : ARows) out.push_back(r.at(AColumn));
    return out;
  };
  // In the order of the scripted arguments A, B, C, R, D. The last has the direction "OTHER",
  // which must become ptUnknown and not an error.
  const V directions{OrdText(TParamType::ptInput), OrdText(TParamType::ptOutput), OrdText(TParamType::ptInputOutput),
                     OrdText(TParamType::ptResult), OrdText(TParamType::ptUnknown)};
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol PROC 26 0 0 0 0 -\n" + argCols +
         "row \\N|\\N|X" + args);
  const auto plain = Cells(MK::mkProcArgs, u"", u"X");
  EXPECT_EQ(column(plain, 3), (V{"X", "X", "X", "X", "X"}));
  EXPECT_EQ(column(plain, 2), (V{"-", "-", "-", "-", "-"}));
  EXPECT_EQ(column(plain, 5), (V{"A", "B", "C", "R", "D"}));
  // The rows keep the driver's order and are not sorted by position: R has position 0 and stays
  // fourth.
  EXPECT_EQ(column(plain, 6), (V{"1", "2", "3", "0", "4"}));
  EXPECT_EQ(column(plain, 7), directions);
  EXPECT_EQ(column(plain, 9), (V{"INTEGER", "INTEGER", "INTEGER", "INTEGER", "INTEGER"}));
  EXPECT_EQ(column(plain, 8).front(), OrdText(TQXDataType::dtInt32));
  // The package column moves every later driver column one place on, yet the cells checked below
  // have the same indexes as in the plain form.
  Script("reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol PKG 26 0 0 0 0 -\ncol PROC 26 0 0 0 0 -\n" +
         argCols + "row \\N|\\N|PKG|X|A|IN|INTEGER|0|0|1|1|6|0\n");
  const auto packaged = Cells(MK::mkProcArgs, u"PKG", u"X");
  ASSERT_FALSE(packaged.empty());
  EXPECT_EQ(packaged[0][2], "PKG");
  EXPECT_EQ(packaged[0][3], "X");
  EXPECT_EQ(packaged[0][5], "A");
  EXPECT_EQ(packaged[0][6], "1");
  EXPECT_EQ(packaged[0][7], directions[0]);
}

// On an MS Access kind a unique index counts as the primary key; elsewhere only a primary one.
TEST_F(TDBXMetaTest, OnMSAccessAUniqueIndexIsThePrimaryKey) {
  // U1 is unique but not primary, IX is neither. The same rows serve both connections, so any
  // difference in the result comes from the database kind.
  const std::string rows =
      "reader\ncol CATALOG 26 0 0 0 0 -\ncol SCHEMA 26 0 0 0 0 -\ncol TABLE 26 0 0 0 0 -\ncol INDEX 26 0 0 0 0 -\n"
      "col PKEY 26 0 0 0 0 -\ncol PRIMARY 4 0 0 0 0 -\ncol UNIQUE 4 0 0 0 0 -\n"
      "row \\N|\\N|EMP|U1|\\N|0|1\nrow \\N|\\N|EMP|IX|\\N|0|0\n";
  const std::string pk = std::to_string(static_cast<int>(TQXPhysIndexKind::ikPrimaryKey));
  Open(u"DriverName=Scripted;RDBMS=MSACCESS");
  Script(rows);
  EXPECT_EQ(Rows(MK::mkPrimaryKey, u"", u"EMP"), std::vector<std::string>{"-|-|EMP|U1|-|" + pk});
  FConn->Close();
  Scripted();
  // Scripted again for the new connection's command; the first set of rows answered the one
  // before.
  Script(rows);
  EXPECT_EQ(Rows(MK::mkPrimaryKey, u"", u"EMP"), std::vector<std::string>{});
}

// DataSnap: server classes as schemas, its system classes, a "ReturnValue" output as the result.
TEST_F(TDBXMetaTest, DataSnapServerMethodsStandInForSchemasAndProcedures) {
  Scripted(u"DataSnap");
  using V = std::vector<std::string>;
  // The class and the method arrive together in NAME, as in "TSrv.Echo", with the schema null. The
  // bridge has to split them at the dot.
  const std::string methods = "reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol NAME 26 0 0 0 0 -\n"
                              "col KIND 26 0 0 0 0 -\nrow \\N|\\N|TSrv.Echo|FUNCTION\n"
                              "row \\N|\\N|TSrv.Reverse|FUNCTION\nrow \\N|\\N|DSAdmin.GetPlatformName|FUNCTION\n"
                              "row \\N|\\N|DSMetadata.GetDatabase|PROCEDURE\n";
  Script(methods);
  // TSrv has two methods but is listed once, and the classes keep the order in which they first
  // appear.
  EXPECT_EQ(Rows(MK::mkSchemas, u"", u""), (V{"-|TSrv", "-|DSAdmin", "-|DSMetadata"}));
  Script(methods);
  // "ds%" finds DSAdmin and DSMetadata, so the match ignores case. The command sent for schemas
  // carries no pattern, so the filter works on the class names after reading.
  EXPECT_EQ(Rows(MK::mkSchemas, u"", u"", u"ds%"), (V{"-|DSAdmin", "-|DSMetadata"}));
  Script(methods);
  // With CAll the methods of the system classes stay in the list, so their scope can be checked.
  const auto procs = Cells(MK::mkProcs, u"", u"", u"", TQXPhysTableKinds{}, CAll);
  ASSERT_EQ(procs.size(), 4u);
  // The class fills the schema cell and the method the name cell, which is the split of
  // "TSrv.Echo".
  EXPECT_EQ(procs[0][1], "TSrv");
  EXPECT_EQ(procs[0][3], "Echo");
  EXPECT_EQ(procs[0][6], OrdText(OS::osMy));
  EXPECT_EQ(procs[2][6], OrdText(OS::osSystem));
  EXPECT_EQ(procs[3][6], OrdText(OS::osSystem));

  const std::string args = "reader\ncol CAT 26 0 0 0 0 -\ncol SCH 26 0 0 0 0 -\ncol PROC 26 0 0 0 0 -\n"
                           "col NAME 26 0 0 0 0 -\ncol DIR 26 0 0 0 0 -\ncol TYPENAME 26 0 0 0 0 -\n"
                           "col SIZE 6 0 0 0 0 -\ncol SCALE 6 0 0 0 0 -\ncol POS 6 0 0 0 0 -\n"
                           "col NULLABLE 4 0 0 0 0 -\ncol TYPE 6 0 0 0 0 -\ncol FIXED 4 0 0 0 0 -\n"
                           "row \\N|\\N|TSrv.Echo|Value|IN|String|0|0|1|1|26|0\n"
                           "row \\N|\\N|TSrv.Echo|ReturnValue|OUT|String|0|0|2|1|26|0\n";
  // The setting changes the name of the result parameter and nothing else that is checked: its
  // direction is ptResult in both passes.
  for (bool unify : {false, true}) {
    SCOPED_TRACE(unify);
    FConn->GetOptions()->GetResourceOptions()->SetUnifyParams(unify);
    Script(args);
    // The method is asked for by its bare name, yet the row "TSrv.Echo" must be found and give its
    // class as the schema.
    const auto rows = Cells(MK::mkProcArgs, u"", u"Echo");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], "TSrv");
    EXPECT_EQ(rows[1][3], "Echo");
    EXPECT_EQ(rows[1][5], unify ? "Result" : "ReturnValue");
    // The driver reports this parameter as OUT. Its name, ReturnValue, is what makes it the
    // result, while Value stays an input.
    EXPECT_EQ(rows[1][7], OrdText(TParamType::ptResult));
    EXPECT_EQ(rows[0][7], OrdText(TParamType::ptInput));
  }
  // Every other kind is empty, without an error.
  EXPECT_EQ(Rows(MK::mkTables, u"", u""), V{});
  // Nothing is scripted for these calls, in line with the earlier test that no command is sent for
  // such kinds.
  EXPECT_EQ(Rows(MK::mkTableFields, u"", u"TSrv"), V{});
  EXPECT_EQ(Rows(MK::mkCatalogs, u"", u""), V{});
}

}  // namespace
