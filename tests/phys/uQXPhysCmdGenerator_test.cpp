#include "uQXPhysCmdGenerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "RtlString.h"
#include "uQXDatSManager.h"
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
  String Identity, SingleRowTable, Lock, UnLock;
  bool CastMarkers = false;

  TStubDialect* Dialect() { return dynamic_cast<TStubDialect*>(FConnMeta.Get()); }

  String GetIdentity(bool) override { return Identity; }
  String GetSingleRowTable() override { return SingleRowTable; }
  String GetPessimisticLock() override { return Lock; }
  String GetPessimisticUnLock() override { return UnLock; }
  String GetInlineRefresh(const String& AStmt, TQXActionRequest ARequest) override {
    return AStmt + GetReturning(ARequest, true);
  }
  String GetIdentityInsert(const String& ATable, const String& AStmt, TQXActionRequest) override {
    return u"SET IDENTITY_INSERT " + ATable + u" ON;" + AStmt;
  }
  String GetCastColumn(const String& AValue, TQXDatSColumn* ACol) override {
    return CastMarkers ? u"CAST(" + AValue + u" AS " + ACol->GetSourceDataTypeName() + u")" : AValue;
  }
};

// Answers the mapping of the local table "ORDERS" and its columns from two small maps; a name
// missing from a map is not mapped, an empty mapped name answers default.
class TTestMapping : public TInterfacedObject, public IQXPhysMappingHandler {
  QX_CLASS(TTestMapping, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysMappingHandler)
 public:
  String TableUpdateName;  // empty: default
  bool TableMapped = true;
  // local column name -> database name ("" default, "-" not mapped)
  std::vector<std::pair<String, String>> Columns;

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
    for (const auto& [local, db] : Columns)
      if (local == VarToStr(AColumn)) {
        if (db.empty()) return TQXPhysMappingResult::mrDefault;
        if (db == u"-") return TQXPhysMappingResult::mrNotMapped;
        ASourceName = local;
        AUpdateName = db;
        return TQXPhysMappingResult::mrMapped;
      }
    return TQXPhysMappingResult::mrDefault;
  }
};

const TQXDataAttributes CData{caBase, caSearchable, caAllowNull};
const TQXDataOptions CPlain{coAllowNull, coInUpdate, coInWhere};
const TQXDataOptions CKey{coInUpdate, coInWhere, coInKey};

// A fake-driver connection with the stub dialect, its generator, and the local table ORDERS:
// ID (key), NAME (wide string 20), QTY, with one row fetched as (1, 'a', 5).
struct GeneratorTest {
  // AColumns: more columns, added before the row is fetched (a table with rows keeps its layout).
  // Without AStandard the table starts empty and no row is fetched.
  explicit GeneratorTest(const std::function<void(GeneratorTest&)>& AColumns = nullptr, bool AStandard = true) {
    Conn = MakeConnection(Scope, u"DriverID=Test");
    Gen = IPtr<TTestGenerator>(new TTestGenerator(static_cast<IQXPhysConnection*>(Conn.Get())));
    Dialect = Gen->Dialect();
    Update()->SetUpdateMode(upWhereKeyOnly);
    Update()->SetUpdateChangedFields(true);
    Update()->SetRefreshMode(TQXRefreshMode::rmManual);
    Table.SetName(u"ORDERS");
    Table.SetSourceName(u"ORDERS");
    // Rows are built by hand, as the database would have them: no engine checks.
    Table.SetCheckNotNull(false);
    Table.SetCheckReadOnly(false);
    if (AStandard) {
      AddColumn(u"ID", dtInt32, {caBase, caSearchable}, CKey);
      AddColumn(u"NAME", dtWideString, CData, CPlain)->SetSize(20);
      AddColumn(u"QTY", dtInt32, CData, CPlain);
    }
    if (AColumns) AColumns(*this);
    if (AStandard) Row = Fetch({1, u"a", 5});
    Gen->SetTable(&Table);
    Gen->SetRow(Row);
    Gen->SetParams(&Params);
    // What the data adapter sets to post a row; a refresh sets its own.
    Gen->SetFillRowOptions({});
  }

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
    TQXDatSLoadState state;
    Table.BeginLoadData(state, lmFetching);
    TQXDatSRow* row = Table.NewRow(false);
    for (size_t i = 0; i < AValues.size(); ++i) row->SetData(static_cast<int>(i), AValues[i]);
    Table.GetRows()->Add(row);
    Table.EndLoadData(state);
    return row;
  }
  void Edit(TQXDatSRow* ARow, const String& AColumn, const Variant& AValue) {
    ARow->BeginEdit();
    ARow->SetData(Col(AColumn)->GetIndex(), AValue);
    ARow->EndEdit();
  }
  // A new row with the given values set (the others NULL), posted as the generator's row.
  TQXDatSRow* Insert(std::vector<std::pair<String, Variant>> AValues) {
    TQXDatSRow* row = Table.NewRow(false);
    for (const auto& [name, value] : AValues) row->SetData(Col(name)->GetIndex(), value);
    Table.GetRows()->Add(row);
    Gen->SetRow(row);
    return row;
  }

  TQXUpdateOptions* Update() { return Conn->GetOptions()->GetUpdateOptions(); }
  std::vector<String> ParamNames() {
    std::vector<String> names;
    for (int i = 0; i < Params.GetCount(); ++i) names.push_back(Params.GetItems(i)->GetName());
    return names;
  }

  TTestManagerScope Scope;
  IPtr<IQXPhysConnection> Conn;
  TStubDialect* Dialect = nullptr;
  IPtr<TTestGenerator> Gen;
  TQXDatSTable Table;
  TQXDatSRow* Row = nullptr;
  TQXParams Params;
};

// ---------------------------------------------------------------------------------------------
// Golden SQL

struct GoldenCase {
  const char* Name;
  std::function<void(GeneratorTest&)> Arrange;
  std::function<String(TQXPhysCommandGenerator&)> Generate;
  String SQL;
  TQXPhysCommandKind Kind;
  Flags GenFlags;
};

String Insert(TQXPhysCommandGenerator& G) { return G.GenerateInsert(); }
String Update(TQXPhysCommandGenerator& G) { return G.GenerateUpdate(); }
String Delete(TQXPhysCommandGenerator& G) { return G.GenerateDelete(); }
String Refresh(TQXPhysCommandGenerator& G) { return G.GenerateSelect(true); }
String Lock(TQXPhysCommandGenerator& G) { return G.GenerateLock(); }

void EditName(GeneratorTest& T) { T.Edit(T.Row, u"NAME", u"b"); }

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
         T.Row = T.Fetch({2, u"n", Variant::Null()});
         T.Edit(T.Row, u"QTY", 7);
         T.Gen->SetRow(T.Row);
         T.Update()->SetUpdateMode(upWhereAll);
       },
       Update, u"UPDATE ORDERS\r\nSET QTY = :NEW_QTY\r\nWHERE ID = :OLD_ID AND NAME = :OLD_NAME AND QTY IS NULL",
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
         T.Insert({{u"NAME", u"x"}});
         T.Dialect->InlineRefresh = true;
         T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
         T.Col(u"QTY")->SetAttributes(CData + TQXDataAttributes{caDefault});
       },
       Insert, u"INSERT INTO ORDERS\r\n(NAME)\r\nVALUES (:NEW_NAME)\r\nRETURNING QTY INTO :NEW_QTY", skInsert, {}},
      {"update with inline refresh, every column refreshed",
       [](GeneratorTest& T) {
         EditName(T);
         T.Dialect->InlineRefresh = true;
         T.Update()->SetRefreshMode(TQXRefreshMode::rmAll);
       },
       Update,
       u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID\r\nRETURNING ID, NAME, QTY INTO :NEW_ID, "
       u":NEW_NAME$#1, :NEW_QTY",
       skUpdate, {}},
      {"refresh after a post reads the updatable columns by the current key",
       [](GeneratorTest& T) {
         T.Gen->SetFillRowOptions({foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear});
       },
       Refresh,
       u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID = :ID", skSelect, {}},
      {"refresh of the data only, by the old key, IS NULL kept aliased",
       [](GeneratorTest& T) {
         T.Row = T.Fetch({Variant::Null(), u"n", 1});
         T.Gen->SetRow(T.Row);
         T.Gen->SetFillRowOptions({foData});
       },
       Refresh, u"SELECT A.ID, A.NAME, A.QTY\r\nFROM ORDERS A\r\nWHERE A.ID IS NULL", skSelect, {}},
      {"optimistic lock re-reads the row by its old values, an old NULL aliased IS NULL",
       [](GeneratorTest& T) {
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
         T.Update()->SetLockMode(TQXLockMode::lmPessimistic);
         T.Gen->Lock = u"LOCK ROW";
       },
       Lock, u"LOCK ROW", skSelect, {}},
      {"pessimistic unlock is the dialect's statement",
       [](GeneratorTest& T) {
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
         EditName(T);
         T.Gen->CastMarkers = true;
         T.Col(u"NAME")->SetSourceDataTypeName(u"NVARCHAR");
         T.Col(u"ID")->SetSourceDataTypeName(u"INT");
       },
       Update, u"UPDATE ORDERS\r\nSET NAME = CAST(:NEW_NAME AS NVARCHAR)\r\nWHERE ID = CAST(:OLD_ID AS INT)",
       skUpdate, {}},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GeneratorTest t;
    if (c.Arrange) c.Arrange(t);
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
  const String names[] = {u"AAAAAAAAAAAAAAAAAAAAAAAA1", u"AAAAAAAAAAAAAAAAAAAAAAAA2", u"AAAAAAAAAAAAAAAAAAAAAAAA3",
                          u"AAAAAAAAAAAAAAAAAAAAAAAA4"};
  GeneratorTest t(
      [&](GeneratorTest& T) {
        T.AddColumn(names[0], dtInt32, CData, CKey);
        for (int i = 1; i < 4; ++i) T.AddColumn(names[i], dtInt32, CData, CPlain);
      },
      false);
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
  t.Gen->SetRow(t.Row = t.Fetch({1, 2, 3, 4}));
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE ORDERS\r\nSET AAAAAAAAAAAAAAAAAAAAAAAA1 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA1, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA2 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA2, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA3 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA3, \r\n"
            u"  AAAAAAAAAAAAAAAAAAAAAAAA4 = :NEW_AAAAAAAAAAAAAAAAAAAAAAAA4\r\n"
            u"WHERE AAAAAAAAAAAAAAAAAAAAAAAA1 = :OLD_AAAAAAAAAAAAAAAAAAAAAAAA1");
  // Without goBeautify nothing breaks.
  t.Gen->SetGenOptions({});
  EXPECT_EQ(t.Gen->GenerateUpdate().find(u"\r\n"), String::npos);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST(PhysCmdGenerator, ParametersCarryNamePositionAndTypeOfTheirColumn) {
  GeneratorTest t;
  t.Update()->SetUpdateChangedFields(false);
  t.Edit(t.Row, u"NAME", u"b");
  t.Gen->GenerateUpdate();
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_ID", u"NEW_NAME", u"NEW_QTY", u"OLD_ID"}));
  TQXParam* name = t.Params.ParamByName(u"NEW_NAME");
  EXPECT_EQ(name->GetPosition(), 2);
  EXPECT_EQ(name->GetParamType(), TParamType::ptInput);
  EXPECT_EQ(name->GetDataType(), TFieldType::ftWideString);
  EXPECT_EQ(name->GetQXDataType(), dtWideString);
  EXPECT_EQ(name->GetSize(), 20);
  EXPECT_EQ(t.Params.ParamByName(u"OLD_ID")->GetDataType(), TFieldType::ftInteger);
  EXPECT_EQ(t.Params.ParamByName(u"OLD_ID")->GetPosition(), 4);
}

TEST(PhysCmdGenerator, TakenParameterNamesAreNumbered) {
  GeneratorTest t;
  t.Params.Add(u"NEW_NAME", Variant::Null());
  t.Params.Add(u"NEW_NAME$#1", Variant::Null());
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS\r\nSET NAME = :NEW_NAME$#2\r\nWHERE ID = :OLD_ID");
  EXPECT_EQ(t.ParamNames(), (std::vector<String>{u"NEW_NAME", u"NEW_NAME$#1", u"NEW_NAME$#2", u"OLD_ID"}));
}

TEST(PhysCmdGenerator, WithoutAParameterListOnlyMarkersAreWritten) {
  GeneratorTest t;
  t.Gen->SetParams(nullptr);
  t.Gen->SetGenOptions({});
  t.Dialect->PositionedParamMark = prDollar;
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS SET NAME = $1 WHERE ID = $2");
  EXPECT_EQ(t.Params.GetCount(), 0);
}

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
    GeneratorTest t([](GeneratorTest& T) {
      T.AddColumn(u"DOC", dtHBlob, CData, CPlain);
      T.AddColumn(u"FILE", dtHBFile, CData, CPlain)->SetSourceDirectory(u"DIR");
    });
    t.Dialect->InsertHBlobMode = c.Mode;
    t.Insert({{u"ID", 3}, {u"DOC", u"xyz"}, {u"FILE", u"a.txt"}});
    EXPECT_EQ(t.Gen->GenerateInsert(), c.Insert);
    EXPECT_EQ(t.Gen->GetFlags(), Flags{gfHasHBlob});
    // After the insert the blobs are written by the new key.
    EXPECT_EQ(t.Gen->GenerateUpdateHBlobs(),
              u"UPDATE ORDERS\r\nSET DOC = :NEW_DOC$#1, FILE = :NEW_FILE\r\nWHERE ID = :NEW_ID$#1");
    EXPECT_EQ(t.Gen->GetCommandKind(), skUpdate);
  }
}

TEST(PhysCmdGenerator, AFileNameIsOneLiteralWhateverItHolds) {
  GeneratorTest t([](GeneratorTest& T) { T.AddColumn(u"FILE", dtHBFile, CData, CPlain)->SetSourceDirectory(u"D'IR"); });
  t.Insert({{u"ID", 3}, {u"FILE", u"x'); DROP TABLE ORDERS; --"}});
  EXPECT_EQ(t.Gen->GenerateInsert(), u"INSERT INTO ORDERS\r\n(ID, FILE)\r\n"
                                     u"VALUES (:NEW_ID, BFILENAME('D''IR', 'x''); DROP TABLE ORDERS; --'))");
}

// ---------------------------------------------------------------------------------------------
// Identity columns and generators

TEST(PhysCmdGenerator, IdentityColumns) {
  auto arrange = [](GeneratorTest& T) {
    T.Col(u"ID")->SetAttributes({caBase, caSearchable, caAutoInc, caReadOnly});
    T.Update()->SetRefreshMode(TQXRefreshMode::rmOnDemand);
  };
  {
    SCOPED_TRACE("a server identity is left out and read back through the dialect's expression");
    GeneratorTest t(arrange);
    t.Gen->Identity = u"LAST_ID()";
    t.Gen->SingleRowTable = u"DUAL";
    t.Insert({{u"NAME", u"x"}});
    EXPECT_EQ(t.Gen->GenerateInsert(), u"INSERT INTO ORDERS\r\n(NAME)\r\nVALUES (:NEW_NAME)");
    EXPECT_EQ(t.Gen->GetFlags(), Flags{});
    t.Gen->SetFillRowOptions({foData, foAfterIns});
    EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT LAST_ID() AS ID FROM DUAL");
    // A dialect that cannot select without FROM reads the row by the identity.
    t.Dialect->SelectWithoutFrom = false;
    EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT ID\r\nFROM ORDERS\r\nWHERE ID = LAST_ID()");
    // ... and without the identity in WHERE it cannot read it at all.
    t.Dialect->IdentityInWhere = false;
    EXPECT_EQ(t.Gen->GenerateSelect(false), u"");
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateSelect(true); }), 329);
  }
  {
    SCOPED_TRACE("a value given on the client is written through identity insert");
    GeneratorTest t(arrange);
    t.Dialect->IdentityInsertSupported = true;
    t.Insert({{u"ID", 7}});
    EXPECT_EQ(t.Gen->GenerateInsert(), u"SET IDENTITY_INSERT ORDERS ON;INSERT INTO ORDERS\r\n(ID)\r\nVALUES (:NEW_ID)");
    EXPECT_EQ(t.Gen->GetFlags(), Flags{gfIdentityInsert});
  }
  {
    SCOPED_TRACE("a generator's value is fetched");
    GeneratorTest t(arrange);
    t.Dialect->GeneratorSupported = true;
    t.Dialect->IdentityInsertSupported = true;
    t.Col(u"ID")->SetSourceGenerator(u"GEN_ORDERS");
    t.Update()->SetFetchGeneratorsPoint(TQXFetchGeneratorsPoint::gpImmediate);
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
  mapping->Columns = {{u"ID", u""}, {u"NAME", u"FULL_NAME"}, {u"QTY", u"-"}};
  t.Gen->SetMappingHandler(mapping.Get());
  t.Update()->SetUpdateChangedFields(false);
  t.Edit(t.Row, u"QTY", 9);
  EXPECT_EQ(t.Gen->GenerateUpdate(),
            u"UPDATE ORD_TAB\r\nSET ID = :NEW_ID, FULL_NAME = :NEW_NAME\r\nWHERE ID = :OLD_ID");
  t.Gen->SetFillRowOptions({foData});
  EXPECT_EQ(t.Gen->GenerateSelect(true), u"SELECT ID, FULL_NAME AS NAME\r\nFROM ORD_TAB\r\nWHERE ID = :OLD_ID$#1");

  mapping->TableUpdateName.clear();  // default: the table's own origin name
  EXPECT_EQ(t.Gen->GenerateDeleteAll(false), u"DELETE FROM ORDERS");
  mapping->TableMapped = false;
  EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDeleteAll(false); }), 330);
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(PhysCmdGenerator, StatementsThatCannotBeWrittenRaise) {
  {
    SCOPED_TRACE("329: no searchable column");
    GeneratorTest t;
    for (int i = 0; i < t.Table.GetColumns()->GetCount(); ++i)
      t.Table.GetColumns()->GetItemsI(i)->SetAttributes({caBase});
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDelete(); }), 329);
  }
  {
    SCOPED_TRACE("330: no table name");
    GeneratorTest t;
    t.Table.SetSourceName(u"");
    String message;
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateDelete(); }, &message), 330);
    EXPECT_EQ(message, u"[Quonix][Phys][Test]-330. Cannot generate update query. Update table undefined");
  }
  {
    SCOPED_TRACE("an UPDATE with nothing changed is empty");
    GeneratorTest t;
    EXPECT_EQ(t.Gen->GenerateUpdate(), u"");
    EXPECT_EQ(t.Params.GetCount(), 0);
  }
}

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
    t.Edit(t.Row, u"NAME", u"b");
    EXPECT_EQ(ErrorCode([&] { t.Gen->GenerateUpdate(); }), 331);
  }
  // A second quote level holds the name.
  GeneratorTest t;
  t.Dialect->SetQuote(TQXPhysNameQuoteLevel::ncSecond, u'[', u']');
  t.Col(u"NAME")->SetSourceName(u"A\"B");
  t.Edit(t.Row, u"NAME", u"b");
  EXPECT_EQ(t.Gen->GenerateUpdate(), u"UPDATE ORDERS\r\nSET [A\"B] = :NEW_NAME\r\nWHERE ID = :OLD_ID");
}

// ---------------------------------------------------------------------------------------------
// Construction

TEST(PhysCmdGenerator, TheConnectionHandsOutGeneratorsForCommandsAndItself) {
  TTestManagerScope scope;
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, u"DriverID=Test");
  IPtr<IQXPhysCommandGenerator> gen;
  conn->CreateCommandGenerator(gen, nullptr);
  ASSERT_TRUE(gen);
  EXPECT_EQ(gen->GetCommandKind(), skUnknown);
  EXPECT_EQ(gen->GetGenOptions(), TQXPhysCommandGeneratorOptions{TQXPhysCommandGeneratorOption::goBeautify});
  EXPECT_EQ(gen->GetFillRowOptions(),
            (TQXPhysFillRowOptions{foBlobs, foDetails, foData, foAfterIns, foAfterUpd, foUpdatable, foClear}));
  EXPECT_EQ(gen->GetOptions().Get(), conn->GetOptions().Get());
  EXPECT_EQ(ErrorCode([&] { gen->GeneratePing(); }), 303);

  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  conn->CreateCommandGenerator(gen, cmd.Get());
  ASSERT_TRUE(gen);
  EXPECT_EQ(gen->GetOptions().Get(), cmd->GetOptions().Get());
}

}  // namespace
