// The bridge's metadata queries as the framework receives them: the command text per kind, table
// kinds, scopes, wildcard and names, read back as the stand-in parsed it; the primary-index lookup
// in both column layouts; DataSnap's kinds.
#include "uQXTestTDBX_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using MK = TQXPhysMetaInfoKind;
using TK = TQXPhysTableKind;
using OS = TQXPhysObjectScope;

struct TMetaCase {
  const char* Label;
  MK Kind;
  const char16_t* Catalog;
  const char16_t* Schema;
  const char16_t* Base;
  const char16_t* Text;
  const char16_t* Wildcard;
  TQXPhysTableKinds TableKinds;
  TQXPhysObjectScopes Scopes;
  // The commands the stand-in parsed, joined by "\n"; empty when none ran.
  const char* Parsed;
};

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
    cmd->Open(true);
    std::string out;
    const std::vector<std::string> all = MetaCommands();
    // The dialect reads the reserved words when it is first made.
    for (size_t i = static_cast<size_t>(before); i < all.size(); ++i)
      if (all[i] != "<GetReservedWords>") out += (out.empty() ? "" : "\n") + all[i];
    cmd->Close();
    return out;
  }
};

const TQXPhysTableKinds CTables{TK::tkTable};
const TQXPhysTableKinds CTablesViews{TK::tkTable, TK::tkView};
const TQXPhysObjectScopes CMy{OS::osMy};
const TQXPhysObjectScopes CAll{OS::osMy, OS::osOther, OS::osSystem};

TEST_F(TDBXMetaTest, CommandTextsFollowKindTableKindsScopesWildcardAndNames) {
  Scripted();
  const TMetaCase cases[] = {
      {"catalogs", MK::mkCatalogs, u"", u"", u"", u"", u"", {}, CMy, "<GetCatalogs>"},
      {"schemas of a catalog", MK::mkSchemas, u"C", u"", u"", u"", u"", {}, CMy, "<GetSchemas> <C>"},
      {"schemas", MK::mkSchemas, u"", u"", u"", u"", u"", {}, CMy, "<GetSchemas>"},
      // Catalog and schema go where the dialect has such parts (see below).
      {"tables and views by wildcard", MK::mkTables, u"C", u"S", u"", u"", u"T%", CTablesViews, CMy,
       "<GetTables> <><T%> <Table;View;>"},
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
  for (const TMetaCase& c : cases) EXPECT_EQ(Run(c), c.Parsed) << c.Label;

  // A dialect with catalogs and schemas: the command's catalog and schema fill the name's empty
  // parts; a part that needs quotes is quoted.
  FConn->Close();
  Open(u"DriverName=Scripted;RDBMS=MSSQL");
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
  const TMetaCase keys{"", MK::mkPrimaryKeyFields, u"", u"", u"EMP", u"", u"", {}, CMy, ""};
  const std::string lookup = "<GetIndexes> <EMP>";
  const std::string dbx4Cols =
      "reader\ncol CATALOG 1 0 0 0 0 -\ncol SCHEMA 1 0 0 0 0 -\ncol TABLE 1 0 0 0 0 -\ncol INDEX 26 0 0 0 0 -\n"
      "col PKEY 1 0 0 0 0 -\ncol PRIMARY 4 0 0 0 0 -\ncol UNIQUE 4 0 0 0 0 -\n";
  const std::string olderCols =
      "reader\ncol RECNO 6 0 0 0 0 -\ncol CATALOG 1 0 0 0 0 -\ncol SCHEMA 1 0 0 0 0 -\ncol TABLE 1 0 0 0 0 -\n"
      "col INDEX 1 0 0 0 0 -\ncol COLUMN 1 0 0 0 0 -\ncol POS 6 0 0 0 0 -\ncol PKEY 1 0 0 0 0 -\n"
      "col FLAGS 6 0 0 0 0 -\n";
  struct TCase {
    const char* Label;
    bool DBX4;
    std::string Rows;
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
  Control<void (*)(const char*, const char*, const char*, const char*, int)>("qxdbx_script_driver")(
      "Older", "Older", "1.0", "3.0", 0);
  for (const TCase& c : cases) {
    if (FConn) FConn->Close();
    FConn = nullptr;
    Scripted(c.DBX4 ? u"Scripted" : u"Older");
    Script((c.DBX4 ? dbx4Cols : olderCols) + c.Rows);
    if (!c.Asked.empty()) Script("");
    EXPECT_EQ(Run(keys), c.Asked.empty() ? lookup : lookup + "\n" + c.Asked) << c.Label;
  }
}

}  // namespace
