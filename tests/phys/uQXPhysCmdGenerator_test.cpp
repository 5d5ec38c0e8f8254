/*
 * Checks the SQL text, command kind, flags and parameter list that the command generator produces,
 * using a stub dialect and a fake driver. A fixture makes a connection, a generator and a table
 * with hand-built rows; a case then changes update options, the dialect, columns or the row, calls
 * a Generate method and compares the whole text. The nested-row and table-window fixtures extend
 * that one with their own tables. The parameter list lives as long as the fixture, so a name used
 * by one statement is taken for the next unless the list is cleared. The last tests run through
 * connection and transaction and read the driver's log.
 */
#include "uQXPhysCmdGenerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "RtlString.h"
#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysTestDriver.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using enum TQXDataType;
using enum TQXDataAttribute;
using enum TQXDataOption;
using enum TQXPhysCommandGeneratorFlag;
using enum TQXPhysFillRowOption;
using enum TQXPhysParamMark;
using enum TQXPhysInsertHBlobMode;
using enum TQXPhysDefaultValues;
using enum TQXPhysCommandKind;
using enum TUpdateMode;
using TQXDatSHandleMode::lmFetching;
using Flags = TQXPhysCommandGeneratorFlags;

// A dialect's generator whose hooks answer what the test sets: the identity expression, the
// one-row table, the lock statements; the inline refresh appends the RETURNING list with INTO.
class TTestGenerator : public TQXPhysCommandGenerator {
  QX_CLASS(TTestGenerator, TQXPhysCommandGenerator)
 public:
  using TQXPhysCommandGenerator::TQXPhysCommandGenerator;
  // Empty by default, so a case that sets none of these sees a dialect with no identity
  // expression, no one-row table and no lock statements. The fallback cases depend on that: with
  // Lock empty, a pessimistic lock re-reads the row instead.
  String Identity, SingleRowTable, Lock, UnLock;
  // Off by default, so the goldens show bare markers. A case that turns it on must also give the
  // columns a source data type name, because the cast is written from it.
  bool CastMarkers = false;

  // The result is null if the connection's metadata is not a TStubDialect. The pointer is not
  // owned; the generator's metadata reference keeps the object.
  TStubDialect* Dialect() { return dynamic_cast<TStubDialect*>(FConnMeta.Get()); }

  String GetIdentity(bool) override { return Identity; }
  String GetSingleRowTable() override { return SingleRowTable; }
  String GetPessimisticLock() override { return Lock; }
  String GetPessimisticUnLock() override { return UnLock; }
  // AStmt is complete when this runs, so its parameters are already in the list. When an update of
  // NAME also returns NAME, NEW_NAME is taken by the SET list and the RETURNING list has to use
  // NEW_NAME$#1.
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override {
    return AStmt + GetReturning(ARequest, true);
  }
  // The prefix is joined without a line break even when the generator beautifies, which is why the
  // golden text reads "ON;INSERT INTO ORDERS" on one line.
  String GetIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest) override {
    return u"SET IDENTITY_INSERT " + ATable + u" ON;" + AStmt;
  }
  // AValue is the finished marker, so the cast wraps it in SET as well as in WHERE: with type
  // NVARCHAR, :NEW_NAME becomes CAST(:NEW_NAME AS NVARCHAR).
  String GetCastColumn(const String& AValue, TQXDatSColumn* ACol) override {
    return CastMarkers ? u"CAST(" + AValue + u" AS " + ACol->GetSourceDataTypeName() + u")" : AValue;
  }
  // With NextValues set, a named generator reads as "NEXT VALUE FOR"; otherwise the base answers.
  bool NextValues = false;
  // With NextValues set, the two flags are not looked at and the answer is a bare select item.
  // GenerateFetchGenerators puts SELECT in front, joins several items with commas and adds the
  // one-row table.
  String GetReadGenerator(const String& AName, const String& AAlias, bool ANextValue, bool AFullSelect) override {
    if (!NextValues) return TQXPhysCommandGenerator::GetReadGenerator(AName, AAlias, ANextValue, AFullSelect);
    return u"NEXT VALUE FOR " + AName + u" AS " + AAlias;
  }
  // What a command hands over: its kind and the ORDER BY position of its text.
  void SetCommand(TQXPhysCommandKind AKind, int AOrderByPos) {
    // Sets the inherited fields directly, so a test needs no real command. GenerateLimitSelect and
    // GenerateCountSelect reset the position to 0, so it has to be set again before the next call
    // that depends on it.
    FCommandKind = AKind;
    FSQLOrderByPos = AOrderByPos;
  }
};

// Answers the mapping of the local table "ORDERS" and its columns from two small maps; a name
// missing from a map is not mapped, an empty mapped name answers default.
class TTestMapping : public TInterfacedObject, public IQXPhysMappingHandler {
  QX_CLASS(TTestMapping, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysMappingHandler)
 public:
  String TableUpdateName;  // empty: default
  // Tested before the name, so false answers "not mapped" even while TableUpdateName holds a
  // value.
  bool TableMapped = true;
  // local column name -> database name ("" default, "-" not mapped)
  std::vector<std::pair<String, String>> Columns;

  // The table asked for is ignored: whichever it is gets the same answer. Of the output arguments
  // only AUpdateName is filled, and only when the answer is mrMapped.
  TQXPhysMappingResult MapRecordSet(const Variant&, TQXPhysNameKind, int&, String&, String&, String& AUpdateName,
                                    TQXDatSTable*&) override {
    if (!TableMapped) return TQXPhysMappingResult::mrNotMapped;
    if (TableUpdateName.empty()) return TQXPhysMappingResult::mrDefault;
    AUpdateName = TableUpdateName;
    return TQXPhysMappingResult::mrMapped;
  }
  TQXPhysMappingResult MapRecordSetColumn(const Variant&, TQXPhysNameKind, const Variant& AColumn, TQXPhysNameKind,
                                          int&, String& ASourceName, String&, String& AUpdateName,
                                          TQXDatSColumn*&) override {
    // The first pair with the local name wins. A column absent from the list runs through to the
    // last return and answers default, so it keeps its own name; dropping a column takes an
    // explicit "-".
    for (const auto& [local, db] : Columns)
      if (local == VarToStr(AColumn)) {
        if (db.empty()) return TQXPhysMappingResult::mrDefault;
        if (db == u"-") return TQXPhysMappingResult::mrNotMapped;
        // The source name stays the local one while the update name is the database's. For NAME
        // mapped to FULL_NAME the goldens therefore show FULL_NAME as the column but NEW_NAME as
        // the parameter.
        ASourceName = local;
        AUpdateName = db;
        return TQXPhysMappingResult::mrMapped;
      }
    return TQXPhysMappingResult::mrDefault;
  }
};

// Searchable is what lets a column appear in WHERE: with caBase alone on every column, a DELETE
// has nothing to compare and raises 329.
const TQXDataAttributes CData{caBase, caSearchable, caAllowNull};
// Updatable and comparable but not part of the key, so in key-only mode such a column stays out of
// WHERE as long as some other column carries coInKey.
const TQXDataOptions CPlain{coAllowNull, coInUpdate, coInWhere};
// Differs from CPlain by coInKey in place of coAllowNull. Giving the key column CPlain instead
// leaves the table without a key, and a key-only WHERE then compares all searchable columns.
const TQXDataOptions CKey{coInUpdate, coInWhere, coInKey};

// A fake-driver connection with the stub dialect, its generator, and the local table ORDERS:
// ID (key), NAME (wide string 20), QTY, with one row fetched as (1, 'a', 5).
struct GeneratorTest {
  // AColumns: more columns, added before the row is fetched (a table with rows keeps its layout).
  // Without AStandard the table starts empty and no row is fetched.
  explicit GeneratorTest(const std::function<void(GeneratorTest&)>& AColumns = nullptr, bool AStandard = true) {
    // The order matters from here on: the generator is made from the connection, the dialect is
    // taken from the generator, and columns have to exist before the first row is built.
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Gen = IPtr<TTestGenerator>(new TTestGenerator(static_cast<IQXPhysConnection*>(Conn.Get())));
    Dialect = Gen->Dialect();
    // These three options are set explicitly so that the goldens have a known starting point:
    // WHERE by key, SET with changed columns only, and no refresh unless a case asks for one.
    Update()->SetUpdateMode(upWhereKeyOnly);
    Update()->SetUpdateChangedFields(true);
    Update()->SetRefreshMode(TQXRefreshMode::rmManual);
    Table.SetName(u"ORDERS");
    Table.SetSourceName(u"ORDERS");
    // Rows are built by hand, as the database would have them: no engine checks.
    Table.SetCheckNotNull(false);
    Table.SetCheckReadOnly(false);
    // The three standard columns come first and so hold indexes 0, 1 and 2. Columns added by
    // AColumns follow them, which keeps the positional values of the standard row in the right
    // places.
    if (AStandard) {
      AddColumn(u"ID", dtInt32, {caBase, caSearchable}, CKey);
      AddColumn(u"NAME", dtWideString, CData, CPlain)->SetSize(20);
      AddColumn(u"QTY", dtInt32, CData, CPlain);
    }
    if (AColumns) AColumns(*this);
    // Only the first three columns get a value; a column added by AColumns has none in this row.
    if (AStandard) Row = Fetch({1, u"a", 5});
    Gen->SetTable(&Table);
    // Row is still null when AStandard is false. Such a test has to call Insert or SetRow before
    // it generates a statement from row values.
    Gen->SetRow(Row);
    Gen->SetParams(&Params);
    // What the data adapter sets to post a row; a refresh sets its own.
    Gen->SetFillRowOptions({});
  }

  // The database name is made equal to the local one, so a name in the golden SQL differs from the
  // local name only where a case or a mapping changes it. The column is returned so that a size,
  // directory or generator can be set in the same expression.
  TQXDatSColumn* AddColumn(const String& AName, TQXDataType AType, TQXDataAttributes AAttrs, TQXDataOptions AOpts) {
    TQXDatSColumn* col = Table.GetColumns()->Add(AName, AType);
    col->SetSourceName(AName);
    col->SetAttributes(AAttrs);
    col->SetOptions(AOpts);
    return col;
  }
  TQXDatSColumn* Col(const String& AName) { return Table.GetColumns()->ColumnByName(AName); }

  // A row as a fetch leaves it: unchanged, its values original.
  TQXDatSRow* Fetch(std::vector<Variant> AValues) {
    // The row is added between BeginLoadData and EndLoadData in fetching mode, and this is what
    // makes it count as an existing, unchanged row. Insert adds a row without that bracket and
    // gets a new one. The generator's current row is not touched, so a case that wants the new row
    // must call SetRow itself.
    TQXDatSLoadState state;
    Table.BeginLoadData(state, lmFetching);
    TQXDatSRow* row = Table.NewRow(false);
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    Table.GetRows()->Add(row);
    Table.EndLoadData(state);
    return row;
  }
  void Edit(TQXDatSRow* ARow, const String& AColumn, const Variant& AValue) {
    // The edit leaves the fetched value as the original and the new one as the current. An update
    // reads the first through OLD_ parameters in WHERE and the second through NEW_ parameters in
    // SET.
    ARow->BeginEdit();
    ARow->SetData(Col(AColumn)->GetIndex(), AValue);
    ARow->EndEdit();
  }
  // A new row with the given values set (the others NULL), posted as the generator's row.
  TQXDatSRow* Insert(std::vector<std::pair<String, Variant>> AValues) {
    // With UpdateChangedFields on, columns that are not named here are left out of the INSERT. An
    // empty list therefore gives an insert of nothing, which is written with DEFAULT, DEFAULT
    // VALUES or NULL as the dialect supports.
    TQXDatSRow* row = Table.NewRow(false);
    for (const auto& [name, value] : AValues) row->SetData(Col(name)->GetIndex(), value);
    Table.GetRows()->Add(row);
    Gen->SetRow(row);
    return row;
  }

  // These are the connection's options. The generator sees changes made after its construction, so
  // a case may set them at any time before it calls a Generate method.
  TQXUpdateOptions* Update() { return Conn->GetOptions()->GetUpdateOptions(); }
  // The names come in list order, which is the order in which the markers were written, after
  // whatever a test put into the list beforehand.
  std::vector<String> ParamNames() {
    std::vector<String> names;
    for (int i = 0; i < Params.GetCount(); ++i) names.push_back(Params.GetItems(i)->GetName());
    return names;
  }

  // Declared first and so destroyed last, after this fixture has dropped its references to the
  // connection and the generator.
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  TStubDialect* Dialect = nullptr;
  IPtr<TTestGenerator> Gen;
  TQXDatSTable Table;
  TQXDatSRow* Row = nullptr;
  // The generator adds to this list and does not empty it between the statements of these tests. A
  // second statement from the same fixture gets numbered names such as OLD_ID$#1 unless the list
  // is cleared first.
  TQXParams Params;
};

// ---------------------------------------------------------------------------------------------
// Golden SQL

struct GoldenCase {
  // Reported through SCOPED_TRACE, so a failure inside the shared loop can be traced to its case.
  const char* Name;
  // May be null: the loop tests it and then uses the fixture as built, with the unchanged row (1,
  // 'a', 5).
  std::function<void(GeneratorTest&)> Arrange;
  std::function<String(TQXPhysCommandGenerator&)> Generate;
  String SQL;
  TQXPhysCommandKind Kind;
  // Compared as a whole set, so a flag that is raised without need fails the case just as a
  // missing one does.
  Flags GenFlags;
};

// Adapters that let a case name its statement in one word. Insert and Update are also names of
// fixture members, but the cases reach those through T, so the two do not collide.
String Insert(TQXPhysCommandGenerator& G) { return G.GenerateInsert(); }
String Update(TQXPhysCommandGenerator& G) { return G.GenerateUpdate(); }
String Delete(TQXPhysCommandGenerator& G) { return G.GenerateDelete(); }
// The argument asks for an exception when no SELECT can be written; with false the same situation
// gives an empty text, as the identity test shows.
String Refresh(TQXPhysCommandGenerator& G) { return G.GenerateSelect(true); }
String Lock(TQXPhysCommandGenerator& G) { return G.GenerateLock(); }

// Makes NAME the only changed column, 'a' to 'b'. Without such a change, an update with
// UpdateChangedFields on has nothing to set and comes out empty.
void EditName(GeneratorTest& T) { T.Edit(T.Row, u"NAME", u"b"); }

// Each case compares the complete text including line breaks, so the place of a break, a space or
// a quote is part of what is fixed here. Parameters are numbered by name clash, so the expected
// names also record the order in which the clauses are written.
TEST(PhysCmdGenerator, GoldenStatements) {
  const GoldenCase cases[] = {
      {"update writes the changed column, keyed", EditName, Update,
       u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID", skUpdate, {}},
      {"update of every column without UpdateChangedFields",
       [](GeneratorTest& T) { EditName(T), T.Update()->SetUpdateChangedFields(false); }, Update,
       u"UPDATE ORDERS\r\nSET ID = :NEW_ID, NAME = :NEW_NAME, QTY = :NEW_QTY\r\nWHERE ID = :OLD_ID", skUpdate, {}},
      {"update where all", [](GeneratorTest& T) { EditName(T), T.Update()->SetUpdateMode(upWhereAll); }, Update,
       u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID AND NAME = :OLD_NAME AND QTY = :OLD_QTY",
       skUpdate, {}},
      {"update where changed", [](GeneratorTest& T) { EditName(T), T.Update()->SetUpdateMode(upWhereChanged); },
       Update, u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID AND NAME = :OLD_NAME", skUpdate, {}},
      {"an old NULL is IS NULL, without a parameter",
       [](GeneratorTest& T) {
         // The constructor has already given the generator its first row, so a case that needs
         // other original values fetches a second one and passes it on with SetRow. QTY is an
         // integer, so its old NULL is tested by IS NULL alone, unlike the text column in the next
         // case.
         T.Row = T.Fetch({2, u"n", Variant::Null()});
         T.Edit(T.Row, u"QTY", 7);
         T.Gen->SetRow(T.Row);
         T.Update()->SetUpdateMode(upWhereAll);
       },
       Update, u"UPDATE ORDERS\r\nSET QTY = :NEW_QTY\r\nWHERE ID = :OLD_ID AND NAME = :OLD_NAME AND QTY IS NULL",
       skUpdate, {}},
      {"an old NULL text is also the empty text that reads as null",
       [](GeneratorTest& T) {
         // NAME is a text column and empty texts read as NULL here, so the stored value may be
         // either. Both are compared, and the parentheses keep the OR from splitting the
         // surrounding AND chain.
         T.Row = T.Fetch({2, Variant::Null(), 3});
         T.Edit(T.Row, u"QTY", 7);
         T.Gen->SetRow(T.Row);
         T.Update()->SetUpdateMode(upWhereAll);
       },
       Update, u"UPDATE ORDERS\r\nSET QTY = :NEW_QTY\r\nWHERE ID = :OLD_ID AND (NAME IS NULL OR NAME = '') AND QTY = :OLD_QTY",
       skUpdate, {}},
      {"an old NULL text is only NULL where empty texts are kept",
       [](GeneratorTest& T) {
         T.Row = T.Fetch({2, Variant::Null(), 3});
         T.Edit(T.Row, u"QTY", 7);
         T.Gen->SetRow(T.Row);
         T.Update()->SetUpdateMode(upWhereAll);
         // With this off, an empty text stays distinct from NULL, so the second comparison with ''
         // would match rows that the fetch did not read as NULL; the condition shrinks to IS NULL.
         T.Conn->GetOptions()->GetFormatOptions()->SetStrsEmpty2Null(false);
       },
       Update, u"UPDATE ORDERS\r\nSET QTY = :NEW_QTY\r\nWHERE ID = :OLD_ID AND NAME IS NULL AND QTY = :OLD_QTY",
       skUpdate, {}},
      {"key only without a key falls back to all searchable",
       [](GeneratorTest& T) { EditName(T), T.Col(u"ID")->SetOptions(CPlain); }, Update,
       u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID AND NAME = :OLD_NAME AND QTY = :OLD_QTY",
       skUpdate, {}},
      {"beautify off: one line, positional names",
       [](GeneratorTest& T) { EditName(T), T.Gen->SetGenOptions({}); }, Update,
       u"UPDATE ORDERS SET NAME = ? WHERE ID = ?", skUpdate, {}},
      {"delete", nullptr, Delete, u"DELETE FROM ORDERS\r\nWHERE ID = :OLD_ID", skDelete, {}},
      {"delete where all, beautify off",
       [](GeneratorTest& T) { T.Update()->SetUpdateMode(upWhereAll), T.Gen->SetGenOptions({}); }, Delete,
       u"DELETE FROM ORDERS WHERE ID = ? AND NAME = ? AND QTY = ?", skDelete, {}},
      {"insert writes the set columns", [](GeneratorTest& T) { T.Insert({{u"ID", 2}, {u"NAME", u"x"}}); }, Insert,
       u"INSERT INTO ORDERS\r\n(ID, NAME)\r\nVALUES (:NEW_ID, :NEW_NAME)", skInsert, {}},
      {"insert of every column without UpdateChangedFields",
       [](GeneratorTest& T) { T.Insert({{u"ID", 2}}), T.Update()->SetUpdateChangedFields(false); }, Insert,
       u"INSERT INTO ORDERS\r\n(ID, NAME, QTY)\r\nVALUES (:NEW_ID, :NEW_NAME, :NEW_QTY)", skInsert, {}},
      {"insert of nothing, DEFAULT",
       [](GeneratorTest& T) { T.Insert({}); }, Insert, u"INSERT INTO ORDERS\r\n(NAME) VALUES (DEFAULT)", skInsert,
       {}},
      {"insert of nothing, DEFAULT VALUES",
       [](GeneratorTest& T) { T.Insert({}), T.Dialect->DefValuesSupported = dvDefVals; }, Insert,
       u"INSERT INTO ORDERS\r\nDEFAULT VALUES", skInsert, {}},
      {"insert of nothing, NULL",
       [](GeneratorTest& T) { T.Insert({}), T.Dialect->DefValuesSupported = dvNone; }, Insert,
       u"INSERT INTO ORDERS\r\n(NAME) VALUES (NULL)", skInsert, {}},
      {"insert with inline refresh returns the refreshed columns",
       [](GeneratorTest& T) {
         // ID and NAME are written by the statement and need no reading back. QTY is not given and
         // has a server default, so on-demand refresh returns it alone, into NEW_QTY.
         T.Insert({{u"ID", 2}, {u"NAME", u"x"}});
         T.Dialect->InlineRefresh = true;
         T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
         T.Col(u"QTY")->SetAttributes(CData + TQXDataAttributes{caDefault});
       },
       Insert, u"INSERT INTO ORDERS\r\n(ID, NAME)\r\nVALUES (:NEW_ID, :NEW_NAME)\r\nRETURNING QTY INTO :NEW_QTY",
       skInsert, {}},
      // The server fills a key the row leaves NULL, though nothing told that the column is generated.
      {"insert with inline refresh returns a key left to the server",
       [](GeneratorTest& T) {
         // ID is left unset, so it is missing from the column list but heads the RETURNING list.
         // The returned columns follow table order: ID at index 0, then QTY at index 2.
         T.Insert({{u"NAME", u"x"}});
         T.Dialect->InlineRefresh = true;
         T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
         T.Col(u"QTY")->SetAttributes(CData + TQXDataAttributes{caDefault});
       },
       Insert, u"INSERT INTO ORDERS\r\n(NAME)\r\nVALUES (:NEW_NAME)\r\nRETURNING ID, QTY INTO :NEW_ID, :NEW_QTY",
       skInsert, {}},
      {"update with inline refresh, every column refreshed",
       [](GeneratorTest& T) {
         // With rmAll even the column just written is returned. NEW_NAME already belongs to the
         // SET list, so the returned value goes to NEW_NAME$#1, which is quoted in the text, while
         // NEW_ID and NEW_QTY are still free.
         EditName(T);
         T.Dialect->InlineRefresh = true;
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
       },
       Update,
       u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID\r\nRETURNING ID, NAME, QTY INTO :NEW_ID, "
       u":\"NEW_NAME$#1\", :NEW_QTY",
       skUpdate, {}},
      {"refresh after a post reads the updatable columns by the current key",
       [](GeneratorTest& T) {
         // With this full set the key marker is plain :ID and stands for the current key. A
         // refresh with foData alone, as in the mapping and nested tests, uses the OLD_ prefix and
         // the original key.
         T.Gen->SetFillRowOptions({foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear});
       },
       Refresh,
       u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID = :ID", skSelect, {}},
      {"refresh of the data only, by the old key, IS NULL kept aliased",
       [](GeneratorTest& T) {
         // The key itself is fetched as NULL, so the refresh condition has no parameter. The
         // column keeps its table alias in the IS NULL test just as it does in a comparison.
         T.Row = T.Fetch({Variant::Null(), u"n", 1});
         T.Gen->SetRow(T.Row);
         T.Gen->SetFillRowOptions({foData});
       },
       Refresh, u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID IS NULL", skSelect, {}},
      {"optimistic lock re-reads the row by its old values, an old NULL aliased IS NULL",
       [](GeneratorTest& T) {
         // The lock is written as a SELECT, so the kind is skSelect. It compares every searchable
         // column by its original value, so it finds the row only if nobody has changed it since
         // the fetch.
         T.Row = T.Fetch({2, u"n", Variant::Null()});
         T.Gen->SetRow(T.Row);
         T.Update()->SetLockMode(TQXLockMode::lmOptimistic);
         T.Update()->SetUpdateMode(upWhereAll);
         T.Gen->SetFillRowOptions({foData});
       },
       Lock,
       u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID = :OLD_ID AND A.NAME = :OLD_NAME AND A.QTY IS NULL",
       skSelect, {}},
      {"pessimistic lock is the dialect's statement",
       [](GeneratorTest& T) {
         // The dialect's text is returned unchanged, without anything from the row or the update
         // mode, and the kind is still skSelect.
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Gen->Lock = u"LOCK ROW";
       },
       Lock, u"LOCK ROW", skSelect, {}},
      {"pessimistic lock without a statement of the dialect re-reads by every old value, also by key mode",
       [](GeneratorTest& T) {
         // Key-only mode is set on purpose. The fallback ignores it and compares NAME and QTY too,
         // where the key alone would also find a row that had changed.
         T.Row = T.Fetch({2, u"n", 5});
         T.Gen->SetRow(T.Row);
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Update()->SetUpdateMode(upWhereKeyOnly);
         T.Gen->SetFillRowOptions({foData});
       },
       Lock,
       u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID = :OLD_ID AND A.NAME = :OLD_NAME AND A.QTY = :OLD_QTY",
       skSelect, {}},
      {"pessimistic unlock is the dialect's statement",
       [](GeneratorTest& T) {
         // Unlike the lock, the unlock leaves the command kind at skUnknown, whether it returns a
         // statement or an empty text.
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Gen->UnLock = u"UNLOCK ROW";
       },
       [](TQXPhysCommandGenerator& G) { return G.GenerateUnLock(); }, u"UNLOCK ROW", skUnknown, {}},
      {"unlock of another mode is empty", nullptr, [](TQXPhysCommandGenerator& G) { return G.GenerateUnLock(); },
       u"", skUnknown, {}},
      {"delete all keeps undo", nullptr, [](TQXPhysCommandGenerator& G) { return G.GenerateDeleteAll(false); },
       u"DELETE FROM ORDERS", skDelete, {}},
      {"delete all without undo truncates", nullptr,
       [](TQXPhysCommandGenerator& G) { return G.GenerateDeleteAll(true); }, u"TRUNCATE TABLE ORDERS", skOther, {}},
      {"delete all without truncate deletes",
       [](GeneratorTest& T) { T.Dialect->TruncateSupported = false; },
       [](TQXPhysCommandGenerator& G) { return G.GenerateDeleteAll(true); }, u"DELETE FROM ORDERS", skDelete, {}},
      {"markers go through the dialect's cast",
       [](GeneratorTest& T) {
         // Both columns need a type name, because NAME has its marker in SET and ID has one in
         // WHERE, and both markers pass through the cast.
         EditName(T);
         T.Gen->CastMarkers = true;
         T.Col(u"NAME")->SetSourceDataTypeName(u"NVARCHAR");
         T.Col(u"ID")->SetSourceDataTypeName(u"INT");
       },
       Update, u"UPDATE ORDERS\r\nSET NAME = CAST(:NEW_NAME AS NVARCHAR)\r\nWHERE ID = CAST(:OLD_ID AS INT)",
       skUpdate, {}},
  };
  // A new fixture per case is needed: the cases change options, the dialect, column attributes and
  // the row, and names left in the parameter list would turn up as numbered ones in the next text.
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    if (c.Arrange) c.Arrange(t);
    // Generation has to come before the two checks below, because it is what sets the kind and the
    // flags they read.
    EXPECT_EQ(c.Generate(*t.Gen), c.SQL);
    EXPECT_EQ(t.Gen->GetCommandKind(), c.Kind);
    EXPECT_EQ(t.Gen->GetFlags(), c.GenFlags);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Text layout

TEST(PhysCmdGenerator, LongListsBreakEverySixtyCharacters) {
  // The names are long enough for two of them to stay below the break limit while two of their
  // markers pass it: a marker is five characters longer than its name, for ":NEW_".
  const String names[] = {u"AAAAAAAAAAAAAAAAAAAAAAAA1", u"AAAAAAAAAAAAAAAAAAAAAAAA2", u"AAAAAAAAAAAAAAAAAAAAAAAA3",
                          u"AAAAAAAAAAAAAAAAAAAAAAAA4"};
  GeneratorTest t(
      [&](GeneratorTest& T) {
        T.AddColumn(names[0], dtInt32, CData, CKey);
        for (int i = 1; i < 4; ++i) T.AddColumn(names[i], dtInt32, CData, CPlain);
      },
      false);
  // With the option off, all four columns are listed although the insert below sets a value for
  // the first one only.
  t.Update()->SetUpdateChangedFields(false);
  t.Insert({{names[0], 1}});
  // The value list reaches 60 characters first; both lists break there together.
  EXPECT_EQ(t.Gen->GenerateInsert(),
            u"INSERT INTO ORDERS\r\n"
            u"(AAAAAAAAAAAAAAAAAAAAAAAA1, AAAAAAAAAAAAAAAAAAAAAAAA2, \r\n  AAAAAAAAAAAAAAAAAAAAAAAA3, "
            u"AAAAAAAAAAAAAAAAAAAAAAAA4)\r\n"
            u"VALUES (:NEW_AAAAAAAAAAAAAAAAAAAAAAAA1, :NEW_AAAAAAAAAAAAAAAAAAAAAAAA2, \r\n"
            u"  :NEW_AAAAAAAAAAAAAAAAAAAAAAAA3, :NEW_AAAAAAAAAAAAAAAAAAAAAAAA4)");
  // A SET list breaks on its own.
  t.Params.Clear();
  // The row is unchanged, yet all columns are written because UpdateChangedFields is still off. An
  // assignment holds the name twice plus " = :NEW_", so a single one fills a line and each stands
  // alone.
  t.Gen->SetRow(t.Row = t.Fetch({1, 2, 3, 4}));
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE ORDERS\r\nSET AAAAAAAAAAAAAAAAAAAAAAAA1 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA1, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA2 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA2, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA3 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA3, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA4 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA4\r\n"
            u"WHERE AAAAAAAAAAAAAAAAAAAAAAAA1 = :OLD_AAAAAAAAAAAAAAAAAAAAAAAA1");
  // Without goBeautify nothing breaks.
  t.Gen->SetGenOptions({});
  // The list is not cleared before this call. That does no harm, since the check looks for line
  // breaks only and not for parameter names.
  EXPECT_EQ(t.Gen->GenerateUpdate().find(u"\r\n"), String::npos);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(PhysCmdGenerator, ParametersCarryNamePositionAndTypeOfTheirColumn) {
  GeneratorTest t;
  // Writing every column gives three SET parameters ahead of the one in WHERE, so that order and
  // positions can be checked across both clauses.
  t.Update()->SetUpdateChangedFields(false);
  t.Edit(t.Row, u"NAME", u"b");
  // The text is dropped on purpose; this test is about the entries the call leaves in the
  // parameter list.
  t.Gen->GenerateUpdate();
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_ID", u"NEW_NAME", u"NEW_QTY", u"OLD_ID"}));
  TQXParam* name = t.Params.ParamByName(u"NEW_NAME");
  // Positions start at 1 and follow the order of the markers: NEW_ID 1, NEW_NAME 2, NEW_QTY 3,
  // OLD_ID 4.
  EXPECT_EQ(name->GetPosition(), 2);
  EXPECT_EQ(name->GetParamType(), TParamType::ptInput);
  EXPECT_EQ(name->GetDataType(), TFieldType::ftWideString);
  EXPECT_EQ(name->GetQXDataType(), dtWideString);
  // The size is taken from the column, which the fixture sets to 20. It is not the length of the
  // current value 'b'.
  EXPECT_EQ(name->GetSize(), 20);
  EXPECT_EQ(t.Params.ParamByName(u"OLD_ID")->GetDataType(), TFieldType::ftInteger);
  EXPECT_EQ(t.Params.ParamByName(u"OLD_ID")->GetPosition(), 4);
}

TEST(PhysCmdGenerator, TakenParameterNamesAreNumbered) {
  GeneratorTest t;
  // Both the plain name and its first numbered form are taken, so the search has to go on to $#2.
  // The two entries already there are kept, and the new parameters are appended after them.
  t.Params.Add(u"NEW_NAME", Variant::Null());
  t.Params.Add(u"NEW_NAME$#1", Variant::Null());
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS\r\nSET NAME = :\"NEW_NAME$#2\"\r\nWHERE ID = :OLD_ID");
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_NAME", u"NEW_NAME$#1", u"NEW_NAME$#2", u"OLD_ID"}));
}

TEST(PhysCmdGenerator, WithoutAParameterListOnlyMarkersAreWritten) {
  GeneratorTest t;
  // There is no list to add to, so no parameter objects are made, but the markers are still
  // counted: $1 for SET and $2 for WHERE. The fixture's own list stays empty, as the last line
  // checks.
  t.Gen->SetParams(nullptr);
  t.Gen->SetGenOptions({});
  t.Dialect->PositionedParamMark = prDollar;
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS SET NAME = $1 WHERE ID = $2");
  EXPECT_EQ(t.Params.GetCount(), 0);
}

// The mark changes the text alone. The parameters are the same in all cases and are named by
// column index: NAME is column 1 and gives NEW_P$_1, ID is column 0 and gives OLD_P$_0.
TEST(PhysCmdGenerator, PositionalMarkersFollowTheDialect) {
  struct Case {
    TQXPhysParamMark Mark;
    String SQL;
  };
  // prNumber counts from 0, prDollar and prQNumber from 1.
  const Case cases[] = {
      {prQMark, u"UPDATE ORDERS SET NAME = ? WHERE ID = ?"},
      {prName, u"UPDATE ORDERS SET NAME = :NEW_P$_1 WHERE ID = :OLD_P$_0"},
      {prNumber, u"UPDATE ORDERS SET NAME = :0 WHERE ID = :1"},
      {prDollar, u"UPDATE ORDERS SET NAME = $1 WHERE ID = $2"},
      {prQNumber, u"UPDATE ORDERS SET NAME = ?1 WHERE ID = ?2"},
  };
  for (const Case& c : cases) {
    // The enum value serves as the label, as these cases have no names.
    SCOPED_TRACE(Ord(c.Mark));
    GeneratorTest t;
    t.Gen->SetGenOptions({});
    t.Dialect->PositionedParamMark = c.Mark;
    t.Edit(t.Row, u"NAME", u"b");
    EXPECT_EQ(t.Gen->GenerateUpdate(), c.SQL);
    EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_P$_1", u"OLD_P$_0"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Server-side blobs

TEST(PhysCmdGenerator, ServerBlobsByInsertMode) {
  // All modes share the same row and the same second statement; what differs is how the INSERT
  // treats DOC. The first two modes expect the same INSERT text, the third writes EMPTY_BLOB() and
  // returns the locator.
  struct Case {
    TQXPhysInsertHBlobMode Mode;
    String Insert;
  };
  const Case cases[] = {
      {hmInInsert, u"INSERT INTO ORDERS\r\n(ID, DOC, FILE)\r\nVALUES (:NEW_ID, :NEW_DOC, BFILENAME('DIR', 'a.txt'))"},
      {hmUpdateAfterInsert,
       u"INSERT INTO ORDERS\r\n(ID, DOC, FILE)\r\nVALUES (:NEW_ID, :NEW_DOC, BFILENAME('DIR', 'a.txt'))"},
      // The empty locators are filled through the RETURNING list.
      {hmSetAfterReturning,
       u"INSERT INTO ORDERS\r\n(ID, DOC, FILE)\r\nVALUES (:NEW_ID, EMPTY_BLOB(), BFILENAME('DIR', 'a.txt'))\r\n"
       u"RETURNING DOC INTO :NEW_DOC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ord(c.Mode));
    // DOC and FILE are added after the three standard columns. The source directory becomes the
    // first argument of BFILENAME.
    GeneratorTest t([](GeneratorTest& T) {
      T.AddColumn(u"DOC", dtHBlob, CData, CPlain);
      T.AddColumn(u"FILE", dtHBFile, CData, CPlain)->SetSourceDirectory(u"DIR");
    });
    t.Dialect->InsertHBlobMode = c.Mode;
    // The file name is written into the text as a literal and makes no parameter, which matters
    // for the names expected in the second statement.
    t.Insert({{u"ID", 3}, {u"DOC", u"xyz"}, {u"FILE", u"a.txt"}});
    EXPECT_EQ(t.Gen->GenerateInsert(), c.Insert);
    // The flag is raised in all three modes, also when the INSERT itself carries the blob as a
    // parameter.
    EXPECT_EQ(t.Gen->GetFlags(), Flags{gfHasHBlob});
    // After the insert the blobs are written by the new key.
    EXPECT_EQ(t.Gen->GenerateUpdateHBlobs(),
              u"UPDATE ORDERS\r\nSET DOC = :\"NEW_DOC$#1\", FILE = :NEW_FILE\r\nWHERE ID = :\"NEW_ID$#1\"");
    EXPECT_EQ(t.Gen->GetCommandKind(), skUpdate);
  }
}

// Directory and file name go into the statement as text, so each single quote in them has to be
// doubled: D'IR becomes 'D''IR'. The rest of the value, including ");" and "--", then stays inside
// the one literal.
TEST(PhysCmdGenerator, AFileNameIsOneLiteralWhateverItHolds) {
  GeneratorTest t([](GeneratorTest& T) { T.AddColumn(u"FILE", dtHBFile, CData, CPlain)->SetSourceDirectory(u"D'IR"); });
  t.Insert({{u"ID", 3}, {u"FILE", u"x'); DROP TABLE ORDERS; --"}});
  EXPECT_EQ(t.Gen->GenerateInsert(), u"INSERT INTO ORDERS\r\n(ID, FILE)\r\n"
                                     u"VALUES (:NEW_ID, BFILENAME('D''IR', 'x''); DROP TABLE ORDERS; --'))");
}

// ---------------------------------------------------------------------------------------------
// Identity columns and generators

TEST(PhysCmdGenerator, IdentityColumns) {
  // Shared by the three blocks: ID is filled by the server and read-only, and on-demand refresh
  // makes it a column to read back after an insert.
  auto arrange = [](GeneratorTest& T) {
    T.Col(u"ID")->SetAttributes({caBase, caSearchable, caAutoInc, caReadOnly});
    T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
  };
  {
    SCOPED_TRACE("a server identity is left out and read back through the dialect's expression");
    GeneratorTest t(arrange);
    // The identity expression stands alone in the first SELECT and is the right side of WHERE in
    // the second, so one setting serves both ways of reading the key.
    t.Gen->Identity = u"LAST_ID()";
    t.Gen->SingleRowTable = u"DUAL";
    t.Insert({{u"NAME", u"x"}});
    EXPECT_EQ(t.Gen->GenerateInsert(), u"INSERT INTO ORDERS\r\n(NAME)\r\nVALUES (:NEW_NAME)");
    EXPECT_EQ(t.Gen->GetFlags(), Flags{});
    // foAfterIns tells the generator that the refresh follows an insert. The identity is the one
    // column to be read back, so the table itself is not queried in the first form.
    t.Gen->SetFillRowOptions({foData, foAfterIns});
    EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT LAST_ID() AS ID FROM DUAL");
    // A dialect that cannot select without FROM reads the row by the identity.
    t.Dialect->SelectWithoutFrom = false;
    EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT ID\r\nFROM ORDERS\r\nWHERE ID = LAST_ID()");
    // ... and without the identity in WHERE it cannot read it at all.
    t.Dialect->IdentityInWhere = false;
    // The same situation is tried both ways: false gives an empty text, true raises 329.
    EXPECT_EQ(t.Gen->GenerateSelect(false), u"");
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateSelect(true); }), 329);
  }
  {
    SCOPED_TRACE("a value given on the client is written through identity insert");
    GeneratorTest t(arrange);
    // Identity insert is used because the row carries a value for ID, although the column is
    // read-only. In the block above the row had none, and the column was left out.
    t.Dialect->IdentityInsertSupported = true;
    t.Insert({{u"ID", 7}});
    EXPECT_EQ(t.Gen->GenerateInsert(), u"SET IDENTITY_INSERT ORDERS ON;INSERT INTO ORDERS\r\n(ID)\r\nVALUES (:NEW_ID)");
    EXPECT_EQ(t.Gen->GetFlags(), Flags{gfIdentityInsert});
  }
  {
    SCOPED_TRACE("a generator's value is fetched");
    GeneratorTest t(arrange);
    t.Dialect->GeneratorSupported = true;
    // Identity insert is supported here as well, but a generator on the column takes precedence:
    // there is no SET IDENTITY_INSERT, and the flag is gfFetchGenerator.
    t.Dialect->IdentityInsertSupported = true;
    t.Col(u"ID")->SetSourceGenerator(u"GEN_ORDERS");
    t.Update()->SetFetchGeneratorsPoint(TQXFetchGeneratorsPoint::gpImmediate);
    // The row gives no ID, yet the INSERT lists it with a parameter, because its value is to come
    // from the generator first; the flag tells the caller to fetch it.
    t.Insert({{u"NAME", u"x"}});
    EXPECT_EQ(t.Gen->GenerateInsert(), u"INSERT INTO ORDERS\r\n(ID, NAME)\r\nVALUES (:NEW_ID, :NEW_NAME)");
    EXPECT_EQ(t.Gen->GetFlags(), Flags{gfFetchGenerator});
  }
}

// ---------------------------------------------------------------------------------------------
// Mapping handler

TEST(PhysCmdGenerator, TheMappingHandlerRenamesAndDrops) {
  GeneratorTest t;
  IPtr<TTestMapping> mapping(new TTestMapping);
  mapping->TableUpdateName = u"ORD_TAB";
  // One column for each possible answer: ID keeps its own name, NAME is renamed, QTY is dropped.
  mapping->Columns = {{u"ID", u""}, {u"NAME", u"FULL_NAME"}, {u"QTY", u"-"}};
  t.Gen->SetMappingHandler(mapping.Get());
  t.Update()->SetUpdateChangedFields(false);
  // QTY is the column that was changed, but it is not mapped and so appears in no statement. With
  // UpdateChangedFields off, the mapped columns are still written.
  t.Edit(t.Row, u"QTY", 9);
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE ORD_TAB\r\nSET ID = :NEW_ID, FULL_NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID");
  t.Gen->SetFillRowOptions({foData});
  // The database name gets the local name as its alias, so the result's columns carry local names;
  // ID needs no alias. OLD_ID was used by the update above, hence the numbered key parameter.
  EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT ID, FULL_NAME AS NAME\r\nFROM ORD_TAB\r\nWHERE ID = :\"OLD_ID$#1\"");

  mapping->TableUpdateName.clear();  // default: the table's own origin name
  EXPECT_EQ(t.Gen->GenerateDeleteAll(false), u"DELETE FROM ORDERS");
  // The name is already empty, so this checks that "not mapped" and "default" differ: default uses
  // the table's own name, not mapped leaves no table and raises 330.
  mapping->TableMapped = false;
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDeleteAll(false); }), 330);
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(PhysCmdGenerator, StatementsThatCannotBeWrittenRaise) {
  {
    SCOPED_TRACE("329: no searchable column");
    GeneratorTest t;
    // Dropping caSearchable from all columns removes the key from WHERE and also the columns of
    // the fallback. A DELETE without a condition would hit the whole table, so the generator
    // raises instead.
    for (int i = 0; i < t.Table.GetColumns()->GetCount(); ++i)
      t.Table.GetColumns()->GetItemsI(i)->SetAttributes({caBase});
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDelete(); }), 329);
  }
  {
    SCOPED_TRACE("330: no table name");
    GeneratorTest t;
    t.Table.SetSourceName(u"");
    // This is the one case that also compares the message, which fixes the prefix with the driver
    // name and the number's sign as well as the wording.
    String message;
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDelete(); }, &message), 330);
    EXPECT_EQ(message, u"[Quonix][Phys][Test]-330. Cannot generate update query. Update table undefined");
  }
  {
    SCOPED_TRACE("an UPDATE with nothing changed is empty");
    GeneratorTest t;
    // The fetched row is unchanged. The result is an empty text and not an exception, and no
    // parameter is left behind, not even for the key in WHERE.
    EXPECT_EQ(t.Gen->GenerateUpdate(), u"");
    EXPECT_EQ(t.Params.GetCount(), 0);
  }
}

// The default quote is the double quote, so a name that contains one cannot be enclosed in it. The
// generator raises 331 for a table name as well as for a column name.
TEST(PhysCmdGenerator, NamesNoQuoteCanHoldRaise331) {
  struct Case {
    const char* Name;
    String Table, Column;
  };
  const Case cases[] = {
      {"column", u"ORDERS", u"A\"B"},
      {"table", u"OR\"DERS", u"NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    t.Table.SetSourceName(c.Table);
    t.Col(u"NAME")->SetSourceName(c.Column);
    // The edit is needed in the table case too: without a changed column the update could come out
    // empty before the name is used.
    t.Edit(t.Row, u"NAME", u"b");
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateUpdate(); }), 331);
  }
  // A second quote level holds the name.
  GeneratorTest t;
  // The name contains neither of the brackets, so the second level can enclose it. The parameter
  // is still NEW_NAME, because its name is built from the local column name.
  t.Dialect->SetQuote(TQXPhysNameQuoteLevel::ncSecond, u'[', u']');
  t.Col(u"NAME")->SetSourceName(u"A\"B");
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS\r\nSET [A\"B] = :NEW_NAME\r\nWHERE ID = :OLD_ID");
}

// ---------------------------------------------------------------------------------------------
// Nested rows and arrays

// PERSONS: ID (key), NAME, ADDR, an object of type ADDRESS_T (STREET, CITY), and PHONES, an array
// of type PHONE_LIST with two elements; one row fetched as (1, 'ann', ('Main', 'Oslo'), ('111',
// '222')). Nested columns are named by their index path, so the markers show that path.
struct NestedTest : GeneratorTest {
  // Positions in PERSONS, used both to find columns and to read the goldens: CITY is column 1 of
  // the object in column 2, so its new value is NEW_P$_2$_1.
  static constexpr int Addr = 2, Phones = 3;
  // The nested tables are tied together by relations, so all three live in one manager. The
  // pointers below refer to tables made through it and must not be used after it is gone.
  std::unique_ptr<TQXDatSManager> Manager = std::make_unique<TQXDatSManager>();
  TQXDatSTable *Persons, *AddrT, *PhonesT;
  TQXDatSRow* Person = nullptr;

  // ADefine: changes of the definition, made before the rows are fetched.
  explicit NestedTest(const std::function<void(NestedTest&)>& ADefine = nullptr) : GeneratorTest(nullptr, false) {
    // The base is built without standard columns or a row, and its own table is not used here.
    // Setup then runs in a fixed order: tables, attributes, relations, the case's own changes, and
    // rows last.
    Persons = MakeTable(u"PERSONS", {{u"ID", dtInt32}, {u"NAME", dtWideString}, {u"ADDR", dtRowRef},
                                     {u"PHONES", dtArrayRef}});
    AddrT = MakeTable(u"ADDR_T", {{u"STREET", dtWideString}, {u"CITY", dtWideString}});
    PhonesT = MakeTable(u"PHONES_T", {{u"E0", dtWideString}, {u"E1", dtWideString}});
    Persons->GetColumns()->GetItemsI(0)->SetOptions(CKey);
    // The two columns themselves are neither searchable nor marked for WHERE. The object can still
    // be compared in a where-all update, because its fields STREET and CITY carry those settings
    // themselves.
    for (int i : {Addr, Phones}) {
      TQXDatSColumn* col = Persons->GetColumns()->GetItemsI(i);
      col->SetAttributes({caBase, caAllowNull});
      col->SetOptions({coAllowNull, coInUpdate});
    }
    // The type names serve as constructors in an INSERT: ADDRESS_T(...) around the two fields and
    // PHONE_LIST(...) around the two elements.
    Persons->GetColumns()->GetItemsI(Addr)->SetSourceDataTypeName(u"ADDRESS_T");
    Persons->GetColumns()->GetItemsI(Phones)->SetSourceDataTypeName(u"PHONE_LIST");
    // A relation pairs the column in PERSONS with the PARENT link of the nested table, so a row of
    // PERSONS and its nested row can be found from each other.
    Manager->GetRelations()->Add(u"Addr", u"ADDR", u"PARENT", Persons, AddrT, true, false);
    Manager->GetRelations()->Add(u"Phones", u"PHONES", u"PARENT", Persons, PhonesT, true, false);
    if (ADefine) ADefine(*this);

    // The parent is fetched first, because the two nested rows need a pointer to it when they are
    // added.
    Person = Fetch(Persons, {1, u"ann"});
    Fetch(AddrT, {u"Main", u"Oslo"}, Person);
    Fetch(PhonesT, {u"111", u"222"}, Person);
    // Replaces the table and row that the base constructor handed over.
    Gen->SetTable(Persons);
    Gen->SetRow(Person);
    Gen->SetGenOptions({});
    // Named positional markers make the path visible in the text, so a golden shows which nested
    // value a marker stands for, not just how many there are.
    Dialect->PositionedParamMark = prName;
  }

  // A table of plain columns (data, updatable, searchable) and, for a nested table, its link back.
  TQXDatSTable* MakeTable(const String& AName, std::initializer_list<std::pair<const char16_t*, TQXDataType>> ACols) {
    TQXDatSTable* table = Manager->GetTables()->Add(AName);
    table->SetSourceName(AName);
    table->SetCheckNotNull(false);
    table->SetCheckReadOnly(false);
    for (const auto& [name, type] : ACols) {
      TQXDatSColumn* col = table->GetColumns()->Add(name, type);
      col->SetSourceName(name);
      col->SetAttributes(CData);
      col->SetOptions(CPlain);
    }
    // The link is appended after the data columns, so values given by position from index 0 do not
    // reach it. It is marked internal and does not turn up in the expected SQL.
    if (AName != u"PERSONS") table->GetColumns()->Add(u"PARENT", dtParentRowRef)->SetAttributes({caInternal});
    return table;
  }
  static TQXDatSRow* Fetch(TQXDatSTable* ATable, std::vector<Variant> AValues, TQXDatSRow* AParent = nullptr) {
    TQXDatSLoadState state;
    ATable->BeginLoadData(state, lmFetching);
    TQXDatSRow* row = ATable->NewRow(false);
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    // The link is set before the row is added and while loading is still on, so a nested row also
    // ends up unchanged and is not seen as an edit of its parent.
    if (AParent) row->SetParentRow(AParent);
    ATable->GetRows()->Add(row);
    ATable->EndLoadData(state);
    return row;
  }
  // Takes the row and a column index instead of a name, so one helper edits the person as well as
  // its nested rows.
  static void Edit(TQXDatSRow* ARow, int AColumn, const Variant& AValue) {
    ARow->BeginEdit();
    ARow->SetData(AColumn, AValue);
    ARow->EndEdit();
  }
  // Looks in the fetched person only; the rows made by InsertPerson are not reached this way.
  TQXDatSRow* Nested(int AColumn) { return Person->GetNestedRow(AColumn); }
  TQXDatSColumn* AddrCol(int AIndex) { return AddrT->GetColumns()->GetItemsI(AIndex); }
  // A new person (2, 'bob') with the given nested values, posted as the generator's row.
  void InsertPerson(std::vector<Variant> AAddr, std::vector<Variant> APhones) {
    TQXDatSRow* row = Persons->NewRow(false);
    row->SetData(0, Variant(2));
    row->SetData(1, Variant(u"bob"));
    Persons->GetRows()->Add(row);
    for (auto [table, values] : {std::pair{AddrT, &AAddr}, std::pair{PhonesT, &APhones}}) {
      // An empty list means that there is no nested row at all, which differs from a row holding
      // NULLs. ('Elm', NULL) still writes ADDRESS_T with two parameters, while an empty list
      // leaves the column out or writes NULL.
      if (values->empty()) continue;
      TQXDatSRow* nested = table->NewRow(false);
      for (size_t i = 0; i < values->size(); ++i) nested->SetData(static_cast<int>(i), (*values)[i]);
      nested->SetParentRow(row);
      table->GetRows()->Add(nested);
    }
    Gen->SetRow(row);
  }
  String SelectList(bool AExpand) {
    // An output argument that the call requires; these tests compare the list alone and do not
    // look at it.
    bool needFrom;
    return Gen->GetSelectList(false, AExpand, needFrom);
  }
};

TEST(PhysCmdGenerator, NestedRowsAndArraysGoldenSQL) {
  struct Case {
    const char* Name;
    std::function<void(NestedTest&)> Arrange;
    std::function<String(NestedTest&)> Generate;
    String SQL;
  };
  auto update = [](NestedTest& T) { return T.Gen->GenerateUpdate(); };
  auto insert = [](NestedTest& T) { return T.Gen->GenerateInsert(); };
  // Changes the nested row and leaves the PERSONS row as fetched, so the update has to look into
  // the nested rows to see that there is anything to write.
  auto editCity = [](NestedTest& T) { NestedTest::Edit(T.Nested(NestedTest::Addr), 1, u"Bergen"); };
  // The nested column is written as a path, ADDR.CITY or PHONES[1], and its parameter repeats that
  // path in indexes. The array index in the text starts at 0, like the column index in the name.
  const Case cases[] = {
      {"a changed field of the object alone makes an UPDATE", editCity, update,
       u"UPDATE PERSONS SET ADDR.CITY = :NEW_P$_2$_1 WHERE ID = :OLD_P$_0"},
      {"beautified, the names still follow the path (local names repeat across levels)",
       [editCity](NestedTest& T) { editCity(T), T.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify}); },
       update, u"UPDATE PERSONS\r\nSET ADDR.CITY = :NEW_P$_2$_1\r\nWHERE ID = :OLD_P$_0"},
      {"a changed array element is written by its index",
       [](NestedTest& T) { NestedTest::Edit(T.Nested(NestedTest::Phones), 1, u"333"); }, update,
       u"UPDATE PERSONS SET PHONES[1] = :NEW_P$_3$_1 WHERE ID = :OLD_P$_0"},
      {"every field and element without UpdateChangedFields",
       [](NestedTest& T) { T.Update()->SetUpdateChangedFields(false); }, update,
       u"UPDATE PERSONS SET ID = :NEW_P$_0, NAME = :NEW_P$_1, ADDR.STREET = :NEW_P$_2$_0, "
       u"ADDR.CITY = :NEW_P$_2$_1, PHONES[0] = :NEW_P$_3$_0, PHONES[1] = :NEW_P$_3$_1 WHERE ID = :OLD_P$_0"},
      {"nothing changed in the nested rows either", nullptr, update, u""},
      {"where all compares the object's fields, not the array",
       [](NestedTest& T) {
         // Only NAME is set, while WHERE takes ID, NAME and both fields of the object. The array's
         // elements are not compared, so a change made to them elsewhere would not be noticed by
         // this condition.
         NestedTest::Edit(T.Person, 1, u"eve");
         T.Update()->SetUpdateMode(upWhereAll);
       },
       update,
       u"UPDATE PERSONS SET NAME = :NEW_P$_1 WHERE ID = :OLD_P$_0 AND NAME = :OLD_P$_1 AND "
       u"ADDR.STREET = :OLD_P$_2$_0 AND ADDR.CITY = :OLD_P$_2$_1"},
      {"where changed takes the changed field, an old NULL field is IS NULL",
       [](NestedTest& T) {
         // An original NULL is made in two steps: the edit sets NULL and AcceptChanges turns it
         // into the original value. The next edit then gives 'Elm' as the current value. The field
         // is a text, so WHERE also accepts ''.
         NestedTest::Edit(T.Nested(NestedTest::Addr), 0, Variant::Null());
         T.Nested(NestedTest::Addr)->AcceptChanges(true);
         NestedTest::Edit(T.Nested(NestedTest::Addr), 0, u"Elm");
         T.Update()->SetUpdateMode(upWhereChanged);
       },
       update,
       u"UPDATE PERSONS SET ADDR.STREET = :NEW_P$_2$_0 WHERE ID = :OLD_P$_0 AND "
       u"(ADDR.STREET IS NULL OR ADDR.STREET = '')"},
      {"insert writes constructors of the nested values",
       [](NestedTest& T) { T.InsertPerson({u"Elm", u"Rome"}, {u"9", u"8"}); }, insert,
       u"INSERT INTO PERSONS (ID, NAME, ADDR, PHONES) VALUES (:NEW_P$_0, :NEW_P$_1, "
       u"ADDRESS_T(:NEW_P$_2$_0, :NEW_P$_2$_1), PHONE_LIST(:NEW_P$_3$_0, :NEW_P$_3$_1))"},
      {"insert leaves out a nested row that is not there",
       [](NestedTest& T) { T.InsertPerson({u"Elm", Variant::Null()}, {}); }, insert,
       u"INSERT INTO PERSONS (ID, NAME, ADDR) VALUES (:NEW_P$_0, :NEW_P$_1, ADDRESS_T(:NEW_P$_2$_0, :NEW_P$_2$_1))"},
      {"insert of every column writes a missing nested row as NULL",
       [](NestedTest& T) {
         // The address list is empty, so there is no nested row for ADDR. As every column must be
         // written here, the column appears with NULL in place of a constructor.
         T.InsertPerson({}, {u"9", u"8"});
         T.Update()->SetUpdateChangedFields(false);
       },
       insert,
       u"INSERT INTO PERSONS (ID, NAME, ADDR, PHONES) VALUES (:NEW_P$_0, :NEW_P$_1, NULL, "
       u"PHONE_LIST(:NEW_P$_3$_0, :NEW_P$_3$_1))"},
      {"the refresh reads the object and the array whole", [](NestedTest& T) { T.Gen->SetFillRowOptions({foData}); },
       [](NestedTest& T) { return T.Gen->GenerateSelect(true); },
       u"SELECT A.ID, A.NAME, A.ADDR, A.PHONES FROM PERSONS A WHERE A.ID = :OLD_P$_0"},
      {"the expanded list reads the object's fields by path",
       [](NestedTest& T) { T.Gen->SetFillRowOptions({foData}); }, [](NestedTest& T) { return T.SelectList(true); },
       u"A.ID, A.NAME, A.ADDR.STREET, A.ADDR.CITY, A.PHONES"},
      {"the object alone is expanded unless asked not to",
       [](NestedTest& T) { T.Gen->SetCol(T.Persons->GetColumns()->GetItemsI(NestedTest::Addr)); },
       [](NestedTest& T) { return T.SelectList(false) + u" | " + T.SelectList(true); },
       u"A.ADDR.STREET, A.ADDR.CITY | A.ADDR"},
      {"a refreshed field comes back by path into its parameter",
       [](NestedTest& T) {
         // The edit of NAME is there to make a statement at all. CITY is not changed but is marked
         // volatile, so on-demand refresh asks for it, and it comes back by its path.
         NestedTest::Edit(T.Person, 1, u"eve");
         T.AddrCol(1)->SetAttributes(CData + TQXDataAttributes{caVolatile});
         T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
         T.Dialect->InlineRefresh = true;
       },
       update,
       u"UPDATE PERSONS SET NAME = :NEW_P$_1 WHERE ID = :OLD_P$_0 RETURNING ADDR.CITY INTO :NEW_P$_2$_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NestedTest t;
    if (c.Arrange) c.Arrange(t);
    String sql;
    // An unexpected exception is recorded for its case and the loop goes on; the text then stays
    // empty and is compared as such.
    EXPECT_NO_THROW(sql = c.Generate(t));
    EXPECT_EQ(sql, c.SQL);
  }
}

TEST(PhysCmdGenerator, FetchGeneratorsReachIntoNestedRows) {
  // The column is changed through the definition hook, before rows exist, because a table that
  // holds rows keeps its layout.
  NestedTest t([](NestedTest& T) {
    T.AddrCol(1)->SetAttributes(CData + TQXDataAttributes{caAutoInc});
    T.AddrCol(1)->SetSourceGenerator(u"G_CITY");
  });
  t.Dialect->GeneratorSupported = true;
  t.Gen->NextValues = true;
  // The alias is the field's local name, not its path. No FROM follows, because the one-row table
  // is left empty here.
  EXPECT_EQ(t.Gen->GenerateFetchGenerators(), u"SELECT NEXT VALUE FOR G_CITY AS CITY");
}

// The names bind the values of the right rows: each parameter of a nested column carries its
// path and the column's type; one taken name is numbered like any other.
TEST(PhysCmdGenerator, NestedParametersNameTheirPath) {
  NestedTest t;
  // Takes the name that ADDR.CITY would get, so the clash occurs on a nested column.
  t.Params.Add(u"NEW_P$_2$_1", Variant::Null());
  t.Update()->SetUpdateChangedFields(false);
  // With plain question marks the text no longer shows which value goes where, so the names and
  // their order in the list have to be checked instead.
  t.Dialect->PositionedParamMark = prQMark;
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE PERSONS SET ID = ?, NAME = ?, ADDR.STREET = ?, ADDR.CITY = ?, PHONES[0] = ?, PHONES[1] = ? "
            u"WHERE ID = ?");
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_P$_2$_1", u"NEW_P$_0", u"NEW_P$_1", u"NEW_P$_2$_0",
                                                 u"NEW_P$_2$_1$#1", u"NEW_P$_3$_0", u"NEW_P$_3$_1", u"OLD_P$_0"}));
  TQXParam* city = t.Params.ParamByName(u"NEW_P$_2$_1$#1");
  // The position follows the place in the list. CITY is the fourth marker, but the parameter added
  // beforehand is counted too, which makes it the fifth.
  EXPECT_EQ(city->GetPosition(), 5);
  EXPECT_EQ(city->GetQXDataType(), dtWideString);
}

// The handler is asked for the posted table's columns only: it renames or drops a nested-row
// column as a whole, and the fields inside keep their own names.
TEST(PhysCmdGenerator, TheMappingHandlerMapsNestedColumnsAsAWhole) {
  NestedTest t;
  IPtr<TTestMapping> mapping(new TTestMapping);
  // STREET is listed as dropped and still appears in the expected SQL, which shows that the
  // handler is not asked about fields inside the object. PHONES, a column of the posted table,
  // does disappear.
  mapping->Columns = {{u"ID", u""}, {u"ADDR", u"HOME"}, {u"PHONES", u"-"}, {u"STREET", u"-"}};
  t.Gen->SetMappingHandler(mapping.Get());
  t.Update()->SetUpdateChangedFields(false);
  t.Update()->SetUpdateMode(upWhereAll);
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE PERSONS SET ID = :NEW_P$_0, NAME = :NEW_P$_1, HOME.STREET = :NEW_P$_2$_0, "
            u"HOME.CITY = :NEW_P$_2$_1 WHERE ID = :OLD_P$_0 AND NAME = :OLD_P$_1 AND HOME.STREET = :OLD_P$_2$_0 "
            u"AND HOME.CITY = :OLD_P$_2$_1");
  t.Gen->SetFillRowOptions({foData});
  // Run after the update on the same generator, so it also checks that writing HOME.STREET and
  // HOME.CITY left the alias back to ADDR in place.
  EXPECT_EQ(t.SelectList(false), u"ID, NAME, HOME AS ADDR") << "posting cleared the alias";
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST(PhysCmdGenerator, TheConnectionHandsOutGeneratorsForCommandsAndItself) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  IPtr<IQXPhysCommandGenerator> gen;
  // A null command asks for a generator that belongs to the connection itself. Its kind is
  // unknown, and the checks below fix its default options, which the fixtures partly replace.
  conn->CreateCommandGenerator(gen, nullptr);
  ASSERT_TRUE(gen);
  EXPECT_EQ(gen->GetCommandKind(), skUnknown);
  EXPECT_EQ(gen->GetGenOptions(), TQXPhysCommandGeneratorOptions{TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen->GetFillRowOptions(),
            (TQXPhysFillRowOptions{foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear}));
  EXPECT_EQ(gen->GetOptions().Get(), conn->GetOptions().Get());
  // The stub dialect is used here without its statement-writing generator, so there is no ping
  // statement and the base raises 303.
  EXPECT_EQ(ErrorCode([&] { gen->GeneratePing(); }), 303);

  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  conn->CreateCommandGenerator(gen, cmd.Get());
  ASSERT_TRUE(gen);
  // With a command given, the options are the command's own object, so settings made on one
  // command affect the statements generated for it.
  EXPECT_EQ(gen->GetOptions().Get(), cmd->GetOptions().Get());
}

// ---------------------------------------------------------------------------------------------
// Live table window

using enum TQXPhysTableCommand;
using enum TQXPhysNullLocation;
using TQXRDBMSKind::mkInterbase;
using TQXRDBMSKind::mkMSSQL;
using TQXRDBMSKind::mkOther;
using TQXRDBMSKind::mkSQLite;

// The window's table T: K1 and K2, integers that allow NULL, and NAME; the current row is
// (1, 2, 'x'); the generator writes one line.
struct WindowTest : GeneratorTest {
  WindowTest()
      : GeneratorTest(
            [](GeneratorTest& T) {
              T.AddColumn(u"K1", dtInt32, CData, CPlain);
              T.AddColumn(u"K2", dtInt32, CData, CPlain);
              T.AddColumn(u"NAME", dtWideString, CData, CPlain)->SetSize(20);
            },
            false) {
    // One-line output keeps the goldens short. The single beautified case turns the breaks back
    // on.
    Gen->SetGenOptions({});
    P.FTable = u"T";
    // The key fields are separated by semicolons. They give both the ORDER BY and the columns by
    // which a position is compared with the current row.
    P.FPrimaryKeyFields = u"K1;K2";
    Current(1, 2);
  }
  // Adds another row and makes it the current one; rows from earlier calls stay in the table. A
  // case uses it to put NULLs into the key.
  void Current(const Variant& AK1, const Variant& AK2) {
    Row = Fetch({AK1, AK2, u"x"});
    Gen->SetRow(Row);
  }
  TQXPhysTableParams P;
};

struct WindowCase {
  const char* Name;
  // Must be set: unlike the loop over the golden cases, this one calls it without a test for null.
  std::function<void(WindowTest&)> Arrange;
  String SQL;
};

void Request(WindowTest& T, TQXPhysTableCommand ACommand) { T.P.FTableCommand = ACommand; }

TEST(PhysCmdGenerator, TableWindowGoldenSQL) {
  const String sel = u"SELECT A.* FROM T A";
  const String asc = u" ORDER BY A.K1 ASC, A.K2 ASC";
  const String desc = u" ORDER BY A.K1 DESC, A.K2 DESC";
  // Builds a case's arrangement and captures the bounds by value, since it runs after this call
  // has returned. The key is cut to K1, so the expected ORDER BY has one item.
  auto withRange = [](const Variant& AStart, const Variant& AEnd, bool AExclusive) {
    return [=](WindowTest& T) {
      Request(T, tcBof);
      T.P.FPrimaryKeyFields = u"K1";
      T.P.FRanged = true;
      T.P.FExclusive = AExclusive;
      // The bounds are rows of the window's table, of which only K1 counts here; the 0 and the
      // empty text fill the other columns. A NULL in K1 leaves that side open. Neither fetch
      // changes the generator's current row.
      T.P.FRangeStartRow = T.Fetch({AStart, 0, u""});
      T.P.FRangeEndRow = T.Fetch({AEnd, 0, u""});
      // The counts say how many leading fields of a bound are used. A count of 0 leaves the side
      // open even when the row has a value, as one case below shows for the end.
      T.P.FRangeStartFieldCount = T.P.FRangeEndFieldCount = 1;
    };
  };
  auto locate = [](std::function<void(TQXPhysTableParams&)> AOptions, const Variant& AValue = u"x") {
    return [=](WindowTest& T) {
      Request(T, tcLocate);
      T.P.FLocateFields = u"NAME";
      // The searched value sits in NAME, with 0 in both key columns. The current row stays (1, 2,
      // 'x'), so locating from the current row still compares with 1 and 2.
      T.P.FLocateRow = T.Fetch({0, 0, AValue});
      // Runs last, so a case can override what was set above, for example search in K1 instead of
      // NAME.
      AOptions(T.P);
    };
  };
  // For the current row (1, 2), the rows that follow are those with K1 = 1 and K2 > 2, or K1 > 1.
  // Where the current row belongs to the result, only the first term becomes >=; with K1 >= 1 in
  // the second, (1, 1) would be included although it comes before.
  const WindowCase cases[] = {
      {"page down over two set values: equal prefix or greater", [](WindowTest& T) { Request(T, tcPageDown); },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 > :QX__WN_K2)) OR ((A.K1 > :QX__WN_K1)))" + asc},
      {"page up goes backward and reverses the order", [](WindowTest& T) { Request(T, tcPageUp); },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 < :QX__WN_K2)) OR ((A.K1 < :QX__WN_K1)))" + desc},
      {"locate from the current row: only the longer term is inclusive",
       locate([](TQXPhysTableParams& P) { P.FLocateFromCurrent = true; }),
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 >= :QX__WN_K2)) OR ((A.K1 > :QX__WN_K1)))"
             u" AND (A.NAME = :QX__LC_NAME)" + asc},
      {"locate backward from the current row",
       locate([](TQXPhysTableParams& P) { P.FLocateFromCurrent = P.FLocateBackward = true; }),
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 <= :QX__WN_K2)) OR ((A.K1 < :QX__WN_K1)))"
             u" AND (A.NAME = :QX__LC_NAME)" + desc},
      {"record number counts the rows up to the current one", [](WindowTest& T) { Request(T, tcGetRecNo); },
       u"SELECT COUNT(*) FROM T A WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 <= :QX__WN_K2)) OR ((A.K1 < :QX__WN_K1)))"},
      {"row count: no position, no order", [](WindowTest& T) { Request(T, tcGetRowCount); },
       u"SELECT COUNT(*) FROM T A"},
      {"nearest, inclusive", [](WindowTest& T) { Request(T, tcFindNearest); },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 >= :QX__WN_K2)) OR ((A.K1 > :QX__WN_K1)))" + asc},
      {"nearest, exclusive", [](WindowTest& T) { Request(T, tcFindNearest), T.P.FExclusive = true; },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 > :QX__WN_K2)) OR ((A.K1 > :QX__WN_K1)))" + asc},
      {"NULL K2 sorted first: the non-NULL K2 follow",
       [](WindowTest& T) { Request(T, tcPageDown), T.Current(1, Variant::Null()), T.P.FNullLocation = {nlAscFirst}; },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND A.K2 IS NOT NULL) OR ((A.K1 > :QX__WN_K1)))" + asc},
      {"NULL K2 sorted last: nothing follows within K1, NULL K1 do",
       [](WindowTest& T) { Request(T, tcPageDown), T.Current(1, Variant::Null()), T.P.FNullLocation = {nlAscLast}; },
       sel + u" WHERE (((A.K1 > :QX__WN_K1 OR A.K1 IS NULL)))" + asc},
      {"NULL K2 sorted last, backward: the non-NULL K2 precede",
       [](WindowTest& T) { Request(T, tcPageUp), T.Current(1, Variant::Null()), T.P.FNullLocation = {nlAscLast}; },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND A.K2 IS NOT NULL) OR ((A.K1 < :QX__WN_K1)))" + desc},
      {"NULL K2 without a known NULL order", [](WindowTest& T) { Request(T, tcPageDown), T.Current(1, Variant::Null()); },
       sel + u" WHERE (((A.K1 > :QX__WN_K1)))" + asc},
      {"all NULL, inclusive, NULLs first: every row from here on",
       [](WindowTest& T) {
         // With NULLs first, (NULL, NULL) is the lowest key. All rows with a NULL K1 belong to the
         // result whatever their K2, then all rows with a K1 that is not NULL.
         Request(T, tcFindNearest), T.Current(Variant::Null(), Variant::Null()), T.P.FNullLocation = {nlAscFirst};
       },
       sel + u" WHERE ((A.K1 IS NULL AND (A.K2 IS NULL OR A.K2 IS NOT NULL)) OR (A.K1 IS NOT NULL))" + asc},
      {"all NULL, inclusive, NULLs last: only the equal rows",
       [](WindowTest& T) {
         // With NULLs last, (NULL, NULL) is the highest key, so nothing follows it and the
         // inclusive search keeps just the rows equal to it.
         Request(T, tcFindNearest), T.Current(Variant::Null(), Variant::Null()), T.P.FNullLocation = {nlAscLast};
       },
       sel + u" WHERE ((A.K1 IS NULL AND A.K2 IS NULL))" + asc},
      {"all NULL, exclusive, NULLs last: no row follows",
       [](WindowTest& T) {
         // Excluding the current row leaves nothing. The condition must then be one that is false:
         // leaving WHERE out would return the whole table.
         Request(T, tcPageDown), T.Current(Variant::Null(), Variant::Null()), T.P.FNullLocation = {nlAscLast};
       },
       sel + u" WHERE ((0 = 1))" + asc},
      {"set values with NULLs after them", [](WindowTest& T) { Request(T, tcFindNearest), T.P.FNullLocation = {nlAscLast}; },
       sel + u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 >= :QX__WN_K2 OR A.K2 IS NULL))"
             u" OR ((A.K1 > :QX__WN_K1 OR A.K1 IS NULL)))" + asc},
      {"a key search over the first column only", [](WindowTest& T) { Request(T, tcPageDown), T.P.FKeyFieldCount = 1; },
       sel + u" WHERE (((A.K1 > :QX__WN_K1)))" + asc},
      {"find key skips a NULL key value", [](WindowTest& T) { Request(T, tcFindKey), T.Current(1, Variant::Null()); },
       sel + u" WHERE (A.K1 = :QX__WN_K1)" + asc},
      {"current record", [](WindowTest& T) { Request(T, tcCurrentRecord); },
       sel + u" WHERE (A.K1 = :QX__WN_K1) AND (A.K2 = :QX__WN_K2)" + asc},
      {"index columns first; descending and case-insensitive items; last page reverses",
       [](WindowTest& T) {
         // tcEof reads from the end, so each direction is turned round: K2 is declared descending
         // and becomes ASC, K1 is ascending by default and becomes DESC. The index field is given
         // as "k2" and still matches K2, which moves to the front.
         Request(T, tcEof);
         T.P.FIndexFields = u"k2";
         T.P.FDescFields = u"K2";
         T.P.FNoCaseFields = u"K1";
       },
       sel + u" ORDER BY A.K2 ASC, {FN UCASE(A.K1)} DESC"},
      {"masters, one of them NULL",
       [](WindowTest& T) { Request(T, tcBof), T.P.FMasterFields = u"M1;M2", T.P.FMasterNullFields = u"M2"; },
       sel + u" WHERE (A.K1 = :M1) AND (A.K2 IS NULL)" + asc},
      {"range between", withRange(1, 9, false), sel + u" WHERE (A.K1 BETWEEN :QX__RS_K1 AND :QX__RF_K1) ORDER BY A.K1 ASC"},
      {"range between, exclusive", withRange(1, 9, true),
       sel + u" WHERE (A.K1 > :QX__RS_K1 AND A.K1 < :QX__RF_K1) ORDER BY A.K1 ASC"},
      {"range up to the end", withRange(Variant::Null(), 9, false), sel + u" WHERE (A.K1 <= :QX__RF_K1) ORDER BY A.K1 ASC"},
      {"range below the end", withRange(Variant::Null(), 9, true), sel + u" WHERE (A.K1 < :QX__RF_K1) ORDER BY A.K1 ASC"},
      {"range from the start", withRange(1, Variant::Null(), false), sel + u" WHERE (A.K1 >= :QX__RS_K1) ORDER BY A.K1 ASC"},
      {"range above the start", withRange(1, Variant::Null(), true), sel + u" WHERE (A.K1 > :QX__RS_K1) ORDER BY A.K1 ASC"},
      {"open range", withRange(Variant::Null(), Variant::Null(), false), sel + u" ORDER BY A.K1 ASC"},
      {"a bound past its field count is open",
       [&](WindowTest& T) { withRange(1, 9, false)(T), T.P.FRangeEndFieldCount = 0; },
       sel + u" WHERE (A.K1 >= :QX__RS_K1) ORDER BY A.K1 ASC"},
      {"locate ignoring case", locate([](TQXPhysTableParams& P) { P.FLocateIgnoreCase = true; }),
       sel + u" WHERE ({FN UCASE(A.NAME)} = {FN UCASE(:QX__LC_NAME)})" + asc},
      {"locate partial, ignoring case",
       locate([](TQXPhysTableParams& P) { P.FLocateIgnoreCase = P.FLocatePartial = true; }),
       sel + u" WHERE ({FN UCASE(A.NAME)} LIKE {FN UCASE(:QX__LC_NAME)})" + asc},
      {"locate partial on InterBase casts the column",
       [&](WindowTest& T) {
         // The kind has two effects: the column is converted to a text before LIKE, and the select
         // list gains the row's RDB$DB_KEY.
         T.Dialect->Kind = mkInterbase;
         locate([](TQXPhysTableParams& P) { P.FLocatePartial = true; })(T);
       },
       u"SELECT A.*, A.RDB$DB_KEY AS QX__DB_KEY FROM T A WHERE ({FN CONVERT(A.NAME, VARCHAR(250))} LIKE :QX__LC_NAME)" +
           asc},
      {"locate partial on a number compares equal",
       [&](WindowTest& T) {
         // The partial search is asked for, but K1 is an integer and LIKE applies to texts, so the
         // comparison is an ordinary equality.
         locate([](TQXPhysTableParams& P) { P.FLocatePartial = true, P.FLocateFields = u"K1"; })(T);
       },
       sel + u" WHERE (A.K1 = :QX__LC_K1)" + asc},
      {"locate a NULL", locate([](TQXPhysTableParams&) {}, Variant::Null()), sel + u" WHERE (A.NAME IS NULL)" + asc},
      {"locate by expression",
       locate([](TQXPhysTableParams& P) { P.FLocateExpression = u"A.K1 + A.K2 > 3"; }),
       sel + u" WHERE (A.K1 + A.K2 > 3)" + asc},
      {"filter and custom condition",
       [](WindowTest& T) {
         Request(T, tcBof);
         // The filter text counts only together with this switch; the case after the next golden
         // sets the text alone and gets no condition.
         T.P.FFiltered = true;
         T.P.FFilter = u"A.NAME <> 'x'";
         T.P.FCustomWhere = u"A.K1 > 0";
       },
       sel + u" WHERE (A.NAME <> 'x') AND (A.K1 > 0)" + asc},
      {"an inactive filter is left out", [](WindowTest& T) { Request(T, tcBof), T.P.FFilter = u"A.K1 = 0"; }, sel + asc},
      {"select list with row ids and a window size",
       [](WindowTest& T) {
         // SQLite adds its ROWID to the chosen columns, and the window size of 10 becomes a limit
         // escape at the end of the text.
         Request(T, tcBof), T.Dialect->Kind = mkSQLite, T.P.FSelectFields = u"K1;NAME", T.P.FRecordCount = 10;
       },
       u"SELECT A.K1, A.NAME, A.ROWID AS QX__ROWID FROM T A" + asc + u" {LIMIT(10)}"},
      {"record number: one row after the skipped ones",
       [](WindowTest& T) {
         // Record 5 is reached by skipping 4 rows and reading 1. The window size of 10 is not used
         // for this command.
         Request(T, tcSetRecNo), T.Dialect->Kind = mkMSSQL, T.P.FRecordCount = 10, T.P.FRecordNumber = 5;
       },
       sel + asc + u" {LIMIT(4,1)}"},
      {"no limit for an unknown kind", [](WindowTest& T) { Request(T, tcBof), T.P.FRecordCount = 10; }, sel + asc},
      {"no limit without row limits",
       [](WindowTest& T) {
         // The kind is one that is limited in the case above; clearing the options shows that the
         // kind alone is not enough to get a limit.
         Request(T, tcBof), T.Dialect->Kind = mkMSSQL, T.Dialect->LimitOptions = {}, T.P.FRecordCount = 10;
       },
       sel + asc},
      {"no key and no window size: a plain SELECT", [](WindowTest& T) { Request(T, tcBof), T.P.FPrimaryKeyFields = u""; },
       sel},
      {"beautified",
       [](WindowTest& T) {
         // Breaks come between the clauses and after each AND between conditions. The custom
         // condition is set so that a third condition shows the pattern.
         Request(T, tcFindKey), T.Gen->SetGenOptions({TQXPhysCommandGeneratorOption::goBeautify});
         T.P.FCustomWhere = u"A.K1 > 0";
       },
       u"SELECT A.*\r\nFROM T A\r\nWHERE (A.K1 = :QX__WN_K1) AND\r\n(A.K2 = :QX__WN_K2) AND\r\n(A.K1 > 0)"
       u"\r\nORDER BY A.K1 ASC, A.K2 ASC"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WindowTest t;
    c.Arrange(t);
    EXPECT_EQ(t.Gen->GenerateSelectTable(t.P), c.SQL);
    EXPECT_EQ(t.Gen->GetCommandKind(), skSelect);
  }
}

// A sized window needs a key to page by; a name no quote can hold never reaches the text.
TEST(PhysCmdGenerator, TableWindowErrors) {
  WindowTest t;
  t.P.FPrimaryKeyFields = u"";
  // The first failure comes from asking for a size without a key; without a size, a missing key is
  // accepted and gives a plain SELECT. The key is restored afterwards, so that the second call
  // gets as far as the table name.
  t.P.FRecordCount = 10;
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateSelectTable(t.P); }), 303);
  t.P.FPrimaryKeyFields = u"K1";
  t.P.FTable = u"T\" X";
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateSelectTable(t.P); }), 331);
}

// The window's escapes become the dialect's SQL: the limit leaves the text for the command's
// limit wrapper, which puts TOP before the ORDER BY the preprocessor found.
TEST(PhysCmdGenerator, TableWindowThroughThePreprocessor) {
  WindowTest t;
  // Set before generating, because the limit escape is written for kinds known to support it.
  t.Dialect->Kind = mkMSSQL;
  t.P.FTableCommand = tcPageDown;
  t.P.FRecordCount = 10;
  t.P.FNoCaseFields = u"K1";
  TQXPhysPreprocessor prep;
  prep.SetConnMetadata(t.Dialect);
  // The parameter list is the fixture's own. The marker for K1 occurs twice in the text, but the
  // list checked below holds it once.
  prep.SetParams(&t.Params);
  prep.SetSource(t.Gen->GenerateSelectTable(t.P));
  // All three steps are needed: parameters from the markers, escapes turned into the dialect's
  // SQL, and parsing, which finds the ORDER BY position used further down.
  prep.SetInstrs({TQXPhysPreprocessorInstr::piCreateParams, TQXPhysPreprocessorInstr::piExpandEscapes,
                  TQXPhysPreprocessorInstr::piParseSQL});
  prep.Execute();
  const String where = u" WHERE (((A.K1 = :QX__WN_K1) AND (A.K2 > :QX__WN_K2)) OR ((A.K1 > :QX__WN_K1)))";
  // The UCASE escape has become a plain call, and the space at the end is what remains after the
  // limit escape has been taken out.
  const String orderBy = u" ORDER BY UCASE(A.K1) ASC, A.K2 ASC ";
  EXPECT_EQ(prep.GetDestination(), u"SELECT A.* FROM T A" + where + orderBy);
  EXPECT_EQ(prep.GetSQLLimitRows(), 10);
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"QX__WN_K1", u"QX__WN_K2"}));
  // Hands the generator what a command would: the kind and the position of ORDER BY in the
  // preprocessed text, not in the one it generated.
  t.Gen->SetCommand(skSelect, prep.GetSQLOrderByPos());
  EXPECT_EQ(t.Gen->GenerateLimitSelect(prep.GetDestination(), prep.GetSQLLimitSkip(), prep.GetSQLLimitRows(), false),
            u"SELECT TOP 10 A.* FROM T A" + where + orderBy);
}

// ---------------------------------------------------------------------------------------------
// Row limits and counts

constexpr int CMax = std::numeric_limits<int>::max();

TEST(PhysCmdGenerator, LimitSelect) {
  // The positions noted here count from 1: "SELECT a FROM t " has 16 characters, so ORDER BY
  // starts at 17. A position of 0 means that there is none.
  const String plain = u"SELECT a FROM t";
  const String ordered = u"SELECT a FROM t ORDER BY a";  // ORDER BY at 17
  const String united = u"SELECT a FROM t UNION SELECT b FROM u";
  const String unitedOrdered = united + u" ORDER BY 1";  // ORDER BY at 39
  struct Case {
    const char* Name;
    TQXRDBMSKind Kind;
    TQXPhysCommandKind CommandKind;
    String SQL;
    // A negative Rows means no row limit and a negative Skip counts as nothing to skip. OneMore
    // asks for one row beyond the limit.
    int OrderByPos, Skip, Rows;
    bool OneMore;
    String Expected;
  };
  // TOP cannot skip, so the skipped rows are added to it: 5 and 10 give TOP 15, and 10 with one
  // more gives TOP 11. In the wrapped case with ORDER BY, the two spaces before the bracket are
  // the one that preceded ORDER BY and the one the wrapper adds.
  const Case cases[] = {
      {"TOP in place", mkMSSQL, skUnknown, plain, 0, 0, 10, false, u"SELECT TOP 10 a FROM t"},
      {"TOP after DISTINCT", mkMSSQL, skSelect, u"select distinct a FROM t", 0, 0, 10, false,
       u"SELECT DISTINCT TOP 10 a FROM t"},
      {"a set operator is wrapped", mkMSSQL, skSelect, united, 0, 0, 10, false,
       u"SELECT TOP 10 * FROM ( " + united + u" ) A"},
      {"a word holding a set operator is none", mkMSSQL, skSelect, u"SELECT REUNION FROM t", 0, 0, 10, false,
       u"SELECT TOP 10 REUNION FROM t"},
      {"a later set operator still counts", mkMSSQL, skSelect, u"SELECT REUNION FROM t UNION SELECT 1", 0, 0, 3,
       false, u"SELECT TOP 3 * FROM ( SELECT REUNION FROM t UNION SELECT 1 ) A"},
      {"other kinds wrap", mkOther, skSelect, plain, 0, 0, 10, false, u"SELECT TOP 10 * FROM ( " + plain + u" ) A"},
      {"ORDER BY stays outside the wrapped set", mkOther, skSelect, unitedOrdered, 39, 0, 10, false,
       u"SELECT TOP 10 * FROM ( " + united + u"  ) A ORDER BY 1"},
      {"ORDER BY without a set operator: TOP in place", mkOther, skSelect, ordered, 17, 0, 10, false,
       u"SELECT TOP 10 a FROM t ORDER BY a"},
      {"a position past the text is ignored", mkOther, skSelect, plain, 40, 0, 10, false,
       u"SELECT TOP 10 * FROM ( " + plain + u" ) A"},
      {"skip and rows add up", mkMSSQL, skSelect, plain, 0, 5, 10, false, u"SELECT TOP 15 a FROM t"},
      {"one more row", mkMSSQL, skSelect, plain, 0, -1, 10, true, u"SELECT TOP 11 a FROM t"},
      {"one more of the largest count is no limit", mkMSSQL, skSelect, plain, 0, 0, CMax, true, plain},
      {"skip plus a large count is no limit", mkMSSQL, skSelect, plain, 0, 10, CMax - 5, false, plain},
      {"skip alone is no limit here", mkMSSQL, skSelect, plain, 0, 5, -1, false, plain},
      {"both negative", mkMSSQL, skSelect, plain, 0, -1, -1, false, plain},
      {"not a SELECT", mkMSSQL, skUnknown, u"INSERT INTO t VALUES (1)", 0, 0, 10, false, u"INSERT INTO t VALUES (1)"},
      {"another command kind", mkMSSQL, skExecute, plain, 0, 0, 10, false, plain},
      {"WITH is left to the dialects", mkMSSQL, skSelect, u"WITH q AS (SELECT 1) SELECT * FROM q", 0, 0, 10, false,
       u"WITH q AS (SELECT 1) SELECT * FROM q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    t.Gen->SetGenOptions({});
    t.Dialect->Kind = c.Kind;
    // skUnknown with a text that begins with SELECT is limited as well, while skExecute with the
    // same text is not, so both the kind and the text decide.
    t.Gen->SetCommand(c.CommandKind, c.OrderByPos);
    EXPECT_EQ(t.Gen->GenerateLimitSelect(c.SQL, c.Skip, c.Rows, c.OneMore), c.Expected);
  }
}

TEST(PhysCmdGenerator, LimitAndCountForgetTheOrderByPosition) {
  GeneratorTest t;
  t.Gen->SetGenOptions({});
  t.Gen->SetCommand(skSelect, 17);
  EXPECT_EQ(t.Gen->GenerateLimitSelect(u"SELECT a FROM t ORDER BY a", 0, 5, false), u"SELECT TOP 5 a FROM t ORDER BY a");
  // The text has been rewritten, so the old position would point into the wrong place of the new
  // one.
  EXPECT_EQ(t.Gen->GetSQLOrderByPos(), 0);

  struct Case {
    const char* Name;
    String SQL;
    int OrderByPos;
    String Expected;
  };
  // The text is cut in front of position 17, so the space before ORDER BY stays and the first
  // result has two spaces ahead of the bracket. The order makes no difference to a count.
  const Case cases[] = {
      {"ORDER BY removed", u"SELECT a FROM t ORDER BY a", 17, u"SELECT COUNT(*) FROM ( SELECT a FROM t  ) A"},
      {"no ORDER BY", u"SELECT a FROM t", 0, u"SELECT COUNT(*) FROM ( SELECT a FROM t ) A"},
      {"a position past the text is ignored", u"SELECT a FROM t", 99, u"SELECT COUNT(*) FROM ( SELECT a FROM t ) A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The generator is shared by these cases and the call resets the position, so it has to be set
    // again each time. The kind starts as unknown to show that the call itself sets skSelect.
    t.Gen->SetCommand(skUnknown, c.OrderByPos);
    EXPECT_EQ(t.Gen->GenerateCountSelect(c.SQL), c.Expected);
    EXPECT_EQ(t.Gen->GetSQLOrderByPos(), 0);
    EXPECT_EQ(t.Gen->GetCommandKind(), skSelect);
  }
}

// ---------------------------------------------------------------------------------------------
// Generators, identity and expressions

TEST(PhysCmdGenerator, ReadGeneratorAndEval) {
  struct Case {
    const char* Name;
    String GeneratorName, Alias;
    bool NextValue, FullSelect;
    String Identity, SingleRowTable;
    String Expected;  // "303" for the error
  };
  // NextValues is left off, so the base class answers. It can read the current identity only; a
  // generator name, a request for the next value or an empty identity expression raises 303.
  const Case cases[] = {
      {"identity as a select", u"", u"", false, true, u"LAST_ID()", u"", u"SELECT LAST_ID()"},
      {"identity with alias and one-row table", u"", u"ID", false, true, u"LAST_ID()", u"DUAL",
       u"SELECT LAST_ID() AS ID FROM DUAL"},
      {"identity as an item", u"", u"ID", false, false, u"LAST_ID()", u"DUAL", u"LAST_ID() AS ID"},
      {"no identity", u"", u"", false, true, u"", u"", u"303"},
      {"a named generator", u"G", u"", false, true, u"LAST_ID()", u"", u"303"},
      {"a next value", u"", u"", true, true, u"LAST_ID()", u"", u"303"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    t.Gen->Identity = c.Identity;
    t.Gen->SingleRowTable = c.SingleRowTable;
    String sql;
    int code = ErrorCode([&] { sql = t.Gen->GenerateReadGenerator(c.GeneratorName, c.Alias, c.NextValue, c.FullSelect); });
    // ErrorCode gives 0 when nothing was raised, so one expected string can hold either the SQL or
    // the error number.
    EXPECT_EQ(code ? IntToStr(code) : sql, c.Expected);
    // Holds for the failing cases too: the kind is set before the statement is found to be
    // impossible.
    EXPECT_EQ(t.Gen->GetCommandKind(), skSelect);
  }

  GeneratorTest t;
  t.Gen->SingleRowTable = u"DUAL";
  // The one-row table is set but left out as long as the dialect can select without FROM; the next
  // call needs it.
  EXPECT_EQ(t.Gen->GenerateEval(u"1 + 2"), u"SELECT 1 + 2 AS V");
  t.Dialect->SelectWithoutFrom = false;
  EXPECT_EQ(t.Gen->GenerateEval(u"1 + 2"), u"SELECT 1 + 2 AS V FROM DUAL");
  EXPECT_EQ(t.Gen->GetCommandKind(), skSelect);
}

TEST(PhysCmdGenerator, FetchGenerators) {
  // Three auto-increment columns that differ in one thing each: SEQ has its own generator, NUM has
  // none, and RO has one but is read-only.
  GeneratorTest t([](GeneratorTest& T) {
    T.AddColumn(u"SEQ", dtInt32, {caBase, caAutoInc}, CPlain)->SetSourceGenerator(u"G_SEQ");
    T.AddColumn(u"NUM", dtInt32, {caBase, caAutoInc}, CPlain);
    T.AddColumn(u"RO", dtInt32, {caBase, caAutoInc, caReadOnly}, CPlain)->SetSourceGenerator(u"G_RO");
  });
  t.Gen->SetGenOptions({});
  t.Gen->NextValues = true;
  t.Gen->SingleRowTable = u"DUAL";
  EXPECT_EQ(t.Gen->GenerateFetchGenerators(), u"") << "the dialect has no generators";
  t.Dialect->GeneratorSupported = true;
  // NUM has no generator to ask, and RO is passed over because it is read-only.
  EXPECT_EQ(t.Gen->GenerateFetchGenerators(), u"SELECT NEXT VALUE FOR G_SEQ AS SEQ FROM DUAL");
  // The common name serves columns without a generator of their own. SEQ keeps G_SEQ, and RO is
  // still left out.
  t.Update()->SetGeneratorName(u"G_ALL");
  EXPECT_EQ(t.Gen->GenerateFetchGenerators(),
            u"SELECT NEXT VALUE FOR G_SEQ AS SEQ, NEXT VALUE FOR G_ALL AS NUM FROM DUAL");
  EXPECT_EQ(t.Gen->GetCommandKind(), skSelect);
  t.Gen->NextValues = false;
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateFetchGenerators(); }), 303) << "the base reads no next values";
}

// ---------------------------------------------------------------------------------------------
// Stored procedures

// A procedure argument as the metadata lists it (NULL name or position as given).
TQXVariantArray ProcArg(const Variant& AName, const Variant& APosition, TParamType AType, TQXDataType ADataType,
                        int ALength = 0) {
  return {Variant(1), Variant(u""), Variant(u""), Variant(u""), Variant(u"P"), Variant(0), AName, APosition,
          Variant(static_cast<int>(AType)), Variant(static_cast<int>(ADataType)), Variant(u""), Variant(0),
          Variant(0), Variant(0), Variant(ALength)};
}

// "name@position:type:field type" per parameter.
String ParamSummary(TQXParams& AParams) {
  String result;
  for (int i = 0; i < AParams.GetCount(); ++i) {
    TQXParam* p = AParams.GetItems(i);
    result += (i ? u" " : u"") + p->GetName() + u"@" + IntToStr(p->GetPosition()) + u":" +
              GetEnumName(p->GetParamType()) + u":" + GetEnumName(p->GetDataType());
  }
  return result;
}

TEST(PhysCmdGenerator, StoredProcParamsAndCall) {
  using TParamType::ptInput;
  using TParamType::ptOutput;
  using TParamType::ptResult;
  // The first three arguments are shared by two cases that differ in UnifyParams alone, so the
  // difference in their results comes from that option.
  const std::vector<TQXVariantArray> atArgs = {
      ProcArg(u"@RETURN_VALUE", 1, ptResult, dtInt32), ProcArg(u"@A", 2, ptInput, dtInt32),
      ProcArg(u"@B", 3, ptOutput, dtWideString, 20)};
  struct Case {
    const char* Name;
    TQXRDBMSKind Kind;
    bool Unify;
    std::vector<TQXVariantArray> Args;
    String Params, Call;
    TQXPhysCommandKind CommandKind;
  };
  // Unifying drops @RETURN_VALUE and moves the positions up, so @A goes from 2 to 1; a result of
  // another name stays and keeps position 1. A result has its marker before CALL, the other
  // parameters have theirs in the brackets, and without arguments there are no brackets.
  const Case cases[] = {
      {"result parameter kept", mkOther, false, atArgs,
       u"@RETURN_VALUE@1:ptResult:ftInteger @A@2:ptInput:ftInteger @B@3:ptOutput:ftWideString", u"{? = CALL \"P\"(?, ?)}",
       skUnknown},
      {"UnifyParams drops the result and the @", mkOther, true, atArgs,
       u"A@1:ptInput:ftInteger B@2:ptOutput:ftWideString", u"{CALL \"P\"(?, ?)}", skUnknown},
      {"UnifyParams keeps a result of another name", mkOther, true,
       {ProcArg(u"@R", 1, ptResult, dtInt32), ProcArg(u"@A", 2, ptInput, dtInt32)},
       u"R@1:ptResult:ftInteger A@2:ptInput:ftInteger", u"{? = CALL \"P\"(?)}", skUnknown},
      {"unnamed result, no position, no arguments", mkOther, false,
       {ProcArg(Variant::Null(), Variant::Null(), ptResult, dtInt32)}, u"Result@0:ptResult:ftInteger",
       u"{? = CALL \"P\"}", skUnknown},
      {"a cursor argument", mkOther, false,
       {ProcArg(u"C", 1, ptOutput, dtCursorRef), ProcArg(u"A", 2, ptInput, dtInt32)},
       u"C@1:ptOutput:ftCursor A@2:ptInput:ftInteger", u"{CALL \"P\"(?, ?)}", skStoredProcWithCrs},
      {"no output argument where that means no cursor", TQXRDBMSKind::mkPostgreSQL, false,
       {ProcArg(u"A", 1, ptInput, dtInt32)}, u"A@1:ptInput:ftInteger", u"{CALL \"P\"(?)}", skStoredProcNoCrs},
      {"an output argument there", TQXRDBMSKind::mkPostgreSQL, false,
       {ProcArg(u"A", 1, ptInput, dtInt32), ProcArg(u"B", 2, ptOutput, dtInt32)},
       u"A@1:ptInput:ftInteger B@2:ptOutput:ftInteger", u"{CALL \"P\"(?, ?)}", skUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    t.Dialect->Kind = c.Kind;
    // The arguments are read as metadata through the connection, so it has to be open. The script
    // line below supplies the rows that the fake driver returns for procedure P.
    t.Conn->Open();
    TestDriverScript().MetaRows[{TQXPhysMetaInfoKind::mkProcArgs, u"P"}] = c.Args;
    t.Conn->GetOptions()->GetResourceOptions()->SetUnifyParams(c.Unify);
    // A leftover parameter must be gone afterwards: the summary below lists the procedure's
    // arguments alone.
    t.Params.Add()->SetName(u"stale");
    // Returns no text; its result is the filled parameter list and the command kind.
    EXPECT_EQ(t.Gen->GenerateStoredProcParams(u"", u"", u"", u"P", 0), u"");
    EXPECT_EQ(ParamSummary(t.Params), c.Params);
    // Read before the call statement is generated, because that method can change the kind too.
    EXPECT_EQ(t.Gen->GetCommandKind(), c.CommandKind);
    // The markers are written from the parameter list filled above, so the two calls only make
    // sense in this order.
    EXPECT_EQ(t.Gen->GenerateStoredProcCall(u"", u"", u"", u"P", skStoredProc), c.Call);
  }
}

// Names are written quoted in the dialect's default case.
TEST(PhysCmdGenerator, StoredProcCallWritesTablesAndQuotesNames) {
  GeneratorTest t;
  TQXParam* a = t.Params.Add();
  a->SetName(u"A");
  TQXParam* list = t.Params.Add();
  list->SetName(u"LIST");
  // A table parameter is written as a RESULTSET escape with its array size and name, 5 and LIST,
  // where a plain one gets a question mark.
  list->SetArrayType(TQXParamArrayType::atPLSQLTable);
  list->SetArraySize(5);
  EXPECT_EQ(t.Gen->GenerateStoredProcCall(u"", u"", u"Pkg", u"my proc", skStoredProc),
            u"{CALL \"PKG\".\"MY PROC\"(?, {RESULTSET 5, LIST})}");
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateStoredProcCall(u"", u"", u"", u"P\"X", skStoredProc); }), 331);
}

TEST(PhysCmdGenerator, StoredProcUsageRefinesTheKind) {
  // The first two say whether the procedure returns cursors and so refine skStoredProc. skSelect
  // says nothing of the kind and must leave it as it was.
  const TQXPhysCommandKind usages[] = {skStoredProcWithCrs, skStoredProcNoCrs, skSelect};
  for (TQXPhysCommandKind usage : usages) {
    GeneratorTest t;
    t.Gen->SetCommand(skStoredProc, 0);
    t.Gen->GenerateStoredProcCall(u"", u"", u"", u"P", usage);
    EXPECT_EQ(t.Gen->GetCommandKind(), usage == skSelect ? skStoredProc : usage);
  }
}

// ---------------------------------------------------------------------------------------------
// Savepoints, calls, ping, catalogue queries

TEST(PhysCmdGenerator, OtherStatementsSetTheirKind) {
  struct Case {
    const char* Name;
    std::function<String(TQXPhysCommandGenerator&)> Generate;
    String Expected;  // "303" for the error
    TQXPhysCommandKind Kind;
  };
  // Savepoint, rollback, call and ping have no general form and raise 303 in the base. Releasing a
  // savepoint and the catalogue query give an empty text instead.
  const Case cases[] = {
      {"savepoint", [](auto& G) { return G.GenerateSavepoint(u"S1"); }, u"303", skOther},
      {"rollback to savepoint", [](auto& G) { return G.GenerateRollbackToSavepoint(u"S1"); }, u"303", skOther},
      {"release savepoint", [](auto& G) { return G.GenerateCommitSavepoint(u"S1"); }, u"", skOther},
      {"call", [](auto& G) { return G.GenerateCall(u"P"); }, u"303", skExecute},
      {"ping", [](auto& G) { return G.GeneratePing(); }, u"303", skSelect},
      {"catalogue query",
       [](auto& G) {
         return G.GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkTables, u"", u"", u"", u"", u"", {}, {}, 0);
       },
       u"", skUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    // Starts from a kind that none of the cases expects, so a matching kind afterwards was set by
    // the call, also where the call raises or expects skUnknown.
    t.Gen->SetCommand(skInsert, 0);
    String sql;
    int code = ErrorCode([&] { sql = c.Generate(*t.Gen); });
    EXPECT_EQ(code ? IntToStr(code) : sql, c.Expected);
    EXPECT_EQ(t.Gen->GetCommandKind(), c.Kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Through the connection and transaction

// An open fake connection whose dialect writes savepoints, ping and identity reads.
bool IsDigit(char16_t AChar) { return AChar >= u'0' && AChar <= u'9'; }

struct DialectConnection {
  DialectConnection() {
    // The script is filled in before the connection is made, so that the dialect it gets can write
    // statements and already has savepoints on and automatic commit off.
    TestDriverScript().DialectGenerator = true;
    TestDriverScript().SetUpDialect = [](TStubDialect& D) {
      D.TxSavepoints = true;
      D.TxAutoCommit = false;
    };
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Conn->Open();
    // Throws away what opening the connection logged, so that a test sees only its own statements.
    TestDriverScript().TakeLog();
  }
  // The statements the driver prepared or ran directly since the last call.
  static std::vector<String> Statements() {
    std::vector<String> result;
    // Taking the log also empties it, so two calls in a row do not report the same statement
    // twice. The prefix is cut off and the plain SQL is left.
    for (const String& line : TestDriverScript().TakeLog())
      for (const String prefix : {u"prepare ", u"execute "})
        if (line.rfind(prefix, 0) == 0 && !IsDigit(line[prefix.size()])) result.push_back(line.substr(prefix.size()));
    return result;
  }
  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
};

TEST(PhysCmdGenerator, SavepointsReachTheDriver) {
  DialectConnection env;
  IPtr<IQXPhysTransaction> tx = env.Conn->GetTransaction();
  // The first level is a real transaction and sends no savepoint. The inner ones are named after
  // their depth, so the second start gives SP_2 and the third SP_3.
  tx->StartTransaction();
  EXPECT_EQ(DialectConnection::Statements(), std::vector<String>{}) << "the outermost level is no savepoint";
  tx->StartTransaction();
  tx->StartTransaction();
  EXPECT_EQ(DialectConnection::Statements(), (std::vector<String>{u"SAVEPOINT SP_2", u"SAVEPOINT SP_3"}));
  // Ends the levels from the inside out: the commit releases SP_3, and the rollback then goes back
  // to SP_2. The outermost level is still open after both.
  tx->Commit();
  tx->Rollback();
  EXPECT_EQ(DialectConnection::Statements(),
            (std::vector<String>{u"RELEASE SAVEPOINT SP_3", u"ROLLBACK TO SAVEPOINT SP_2"}));
  // Ends the outermost level, so the connection is not torn down with a transaction open.
  tx->Rollback();
}

TEST(PhysCmdGenerator, PingAndLastIdentityRunGeneratedStatements) {
  DialectConnection env;
  EXPECT_TRUE(env.Conn->Ping());
  EXPECT_EQ(DialectConnection::Statements(), std::vector<String>{u"SELECT 1"});

  // The row that the fake driver returns for the identity query. The value 42 comes from here,
  // while the log check shows which statement asked for it.
  TTestResultSet identity;
  identity.Columns = {{u"ID", dtInt32}};
  identity.Rows = {{Variant(42)}};
  TestDriverScript().ResultSets = {identity};
  EXPECT_EQ(env.Conn->GetLastAutoGenValue(u"").AsInteger(), 42);
  EXPECT_EQ(DialectConnection::Statements(), std::vector<String>{u"SELECT LAST_ID()"});

  // The result set is handed over again without its row. A query that returns nothing must give
  // NULL, not zero or an exception.
  identity.Rows.clear();
  TestDriverScript().ResultSets = {identity};
  EXPECT_TRUE(VarIsNull(env.Conn->GetLastAutoGenValue(u"")));
}

}  // namespace
