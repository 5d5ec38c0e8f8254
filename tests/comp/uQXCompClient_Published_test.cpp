// What the components store of themselves by name: every published property with a value other
// than its default written and read back into a fresh component, the errors of a stored form that
// cannot be read (and that nothing of it is applied), and that a password never reaches the text.
#include <gtest/gtest.h>

#include <functional>

#include "RtlObjText.h"
#include "RtlStream.h"
#include "RtlTypInfo.h"
#include "uQXCompClient_fixture.h"
#include "uQXStanError.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

bool Contains(const String& AText, const String& APart) { return AText.find(APart) != String::npos; }

// A form: the root of the components a test reads and writes.
class TTestForm : public TComponent {
  QX_COMPONENT_CLASS(TTestForm, TComponent)
 public:
  using TComponent::TComponent;
};

// Rows a round trip leaves out: references to other components (a form test's business),
// activation (it opens), and the rows never stored.
bool IsRoundTripRow(const TPropInfo& AProp) {
  if (AProp.NeverStored || AProp.Kind == TTypeKind::tkMethod) return false;
  if (AProp.Kind == TTypeKind::tkClass && AProp.SetObjClass && AProp.SetObjClass->InheritsFrom(TComponent::StaticClass()))
    return false;
  for (const char16_t* name : {u"Active", u"Connected"})
    if (SameText(AProp.Name, name)) return false;
  return true;
}

struct TRoundTrip {
  const char* What;
  std::function<TComponent*()> Make;
  std::function<void(TComponent*)> Configure;
  // Rows that the configuration cannot give a stored value here.
  std::vector<String> Unset = {};
  // Brings the component read back to the state of process-wide settings the first one showed.
  std::function<void(TComponent*)> Settle = [](TComponent*) {};
};

template <class T>
std::function<TComponent*()> Make() {
  return [] { return new T(nullptr); };
}

template <class T>
std::function<void(TComponent*)> Set(std::function<void(T&)> AConfigure) {
  return [AConfigure](TComponent* AComp) { AConfigure(*static_cast<T*>(AComp)); };
}

// With AByIndexName the sort is the index named ByName, else the same fields by IndexFieldNames
// (each clears the other).
template <class T>
void DataSetValues(T& ADS, bool AByIndexName = true) {
  ADS.SetActiveStoredUsage({TQXStoredActivationUsageItem::auRunTime});
  ADS.SetAutoCalcFields(false);
  ADS.SetFilter(u"ID > 1");
  ADS.SetFiltered(true);
  ADS.SetFilterOptions({TFilterOption::foCaseInsensitive});
  ADS.SetCachedUpdates(true);
  ADS.SetFilterChanges({TQXUpdateRecordType::rtInserted, TQXUpdateRecordType::rtDeleted});
  auto* index = static_cast<TQXIndex*>(ADS.GetIndexes()->Add());
  index->SetName(u"ByName");
  index->SetFields(u"NAME");
  index->SetDescFields(u"NAME");
  index->SetCaseInsFields(u"NAME");
  index->SetExpression(u"");
  index->SetOptions({TQXSortOption::soNoCase});
  index->SetDistinct(true);
  index->SetFilter(u"ID > 0");
  index->SetFilterOptions({TQXExpressionOption::ekNoCase});
  index->SetActive(true);
  index->SetSelected(true);
  ADS.SetIndexesActive(false);
  if (AByIndexName)
    ADS.SetIndexName(u"ByName");
  else
    ADS.SetIndexFieldNames(u"NAME:D");
  auto* agg = static_cast<TQXAggregate*>(ADS.GetAggregates()->Add());
  agg->SetName(u"Total");
  agg->SetExpression(u"SUM(ID)");
  agg->SetGroupingLevel(1);
  agg->SetIndexName(u"ByName");
  agg->SetActive(true);
  ADS.SetAggregatesActive(true);
  ADS.SetConstraintsEnabled(true);
  ADS.SetMasterFields(u"ID");
  ADS.GetConstraints()->Add();
  static_cast<TCheckConstraint*>(ADS.GetConstraints()->GetItems(0))->SetCustomConstraint(u"ID > 0");
  ADS.GetFetchOptions()->SetRowsetSize(7);
  ADS.GetFormatOptions()->SetMaxStringSize(100);
  ADS.GetResourceOptions()->SetParamCreate(false);
  ADS.GetUpdateOptions()->SetReadOnly(true);
}

// Every component of the family, each published value set away from its default.
std::vector<TRoundTrip> RoundTrips() {
  return {
      {"manager", Make<TQXManager>(),
       Set<TQXManager>([](TQXManager& M) {
         M.SetDriverDefFileAutoLoad(false);
         M.SetConnectionDefFileAutoLoad(false);
         M.GetFetchOptions()->SetRowsetSize(7);
         M.GetFormatOptions()->SetMaxStringSize(100);
         static_cast<TQXTopResourceOptions*>(M.GetResourceOptions())->SetAutoConnect(false);
         M.GetUpdateOptions()->SetReadOnly(true);
         M.SetActiveStoredUsage({TQXStoredActivationUsageItem::auDesignTime});
         M.Open();  // the driver manager's state, which the next manager shows too
       }),
       // The process-wide definition files and the dialogs' silence: not changed by a test; no
       // wait cursor here.
       {u"DriverDefFileName", u"ConnectionDefFileName", u"SilentMode", u"WaitCursor"},
       [](TComponent* M) { static_cast<TQXManager*>(M)->Open(); }},
      {"connection", Make<TQXConnection>(),
       Set<TQXConnection>([](TQXConnection& C) {
         C.SetConnectionName(u"Main");
         C.GetParams()->SetText(u"DriverID=SQLite\r\nDatabase=/tmp/x.db\r\nUser_Name=ann");
         C.GetFetchOptions()->SetRowsetSize(7);
         C.GetFormatOptions()->SetMaxStringSize(100);
         C.GetTopResourceOptions()->SetAutoReconnect(true);
         C.GetUpdateOptions()->SetReadOnly(true);
         C.GetTxOptions()->SetIsolation(TQXTxIsolation::xiSnapshot);
         C.GetTxOptions()->SetReadOnly(true);
         C.SetConnectedStoredUsage({TQXStoredActivationUsageItem::auDesignTime});
         C.SetLoginPrompt(false);
       })},
      {"transaction", Make<TQXTransaction>(),
       Set<TQXTransaction>([](TQXTransaction& T) {
         T.GetOptions()->SetIsolation(TQXTxIsolation::xiRepeatableRead);
         T.GetOptions()->SetAutoStop(false);
       })},
      {"event alerter", Make<TQXEventAlerter>(),
       Set<TQXEventAlerter>([](TQXEventAlerter& E) {
         E.GetNames()->SetText(u"ORDERS\r\nCUSTOMERS");
         E.GetOptions()->SetTimeout(5000);
         E.GetOptions()->SetSynchronize(false);
         E.GetOptions()->SetAutoRegister(true);
         E.GetOptions()->SetKind(u"Events");
       })},
      {"command", Make<TQXCommand>(),
       Set<TQXCommand>([](TQXCommand& C) {
         C.SetConnectionName(u"Main");
         C.SetCatalogName(u"CAT");
         C.SetSchemaName(u"SCH");
         C.SetBaseObjectName(u"PKG");
         C.SetOverload(2);
         C.GetFetchOptions()->SetRowsetSize(7);
         C.GetFormatOptions()->SetMaxStringSize(100);
         C.GetResourceOptions()->SetParamCreate(true);
         C.GetUpdateOptions()->SetReadOnly(true);
         C.SetCommandKind(TQXPhysCommandKind::skSelect);
         C.SetCommandText(u"SELECT * FROM T WHERE ID = :ID", false);
         C.GetParams()->GetItems(0)->SetAsInteger(4);
         C.SetActiveStoredUsage({TQXStoredActivationUsageItem::auRunTime});
       })},
      {"meta-info command", Make<TQXMetaInfoCommand>(),
       Set<TQXMetaInfoCommand>([](TQXMetaInfoCommand& C) {
         C.SetConnectionName(u"Main");
         C.GetFormatOptions()->SetMaxStringSize(100);
         C.SetOverload(1);
         C.SetObjectName(u"T");
         C.SetMetaInfoKind(TQXPhysMetaInfoKind::mkTableFields);
         C.SetTableKinds({TQXPhysTableKind::tkTable});
         C.SetWildcard(u"A%");
         C.SetObjectScopes({TQXPhysObjectScope::osMy, TQXPhysObjectScope::osSystem});
         C.SetCatalogName(u"CAT");
         C.SetSchemaName(u"SCH");
         C.SetBaseObjectName(u"PKG");
       })},
      {"memory table", Make<TQXMemTable>(),
       Set<TQXMemTable>([](TQXMemTable& T) {
         DataSetValues(T);
         T.SetStoreDefs(true);
       }),
       {u"IndexFieldNames"}},
      {"query", Make<TQXQuery>(),
       Set<TQXQuery>([](TQXQuery& Q) {
         Q.SetConnectionName(u"Main");
         Q.GetSQL()->SetText(u"SELECT * FROM T WHERE ID = :ID");
         Q.GetCommand()->GetParams()->GetItems(0)->SetAsInteger(4);
         DataSetValues(Q);
       }),
       {u"IndexFieldNames"}},
      {"query by index fields", Make<TQXQuery>(),
       Set<TQXQuery>([](TQXQuery& Q) {
         Q.SetConnectionName(u"Main");
         Q.GetSQL()->SetText(u"SELECT 1");
         DataSetValues(Q, false);
       }),
       {u"IndexName"}},
      {"stored procedure", Make<TQXStoredProc>(),
       Set<TQXStoredProc>([](TQXStoredProc& P) {
         P.SetConnectionName(u"Main");
         P.SetParamBindMode(TQXParamBindMode::pbByNumber);
         P.SetCatalogName(u"CAT");
         P.SetSchemaName(u"SCH");
         P.SetPackageName(u"PKG");
         P.SetStoredProcName(u"ADD_ONE");
         P.SetOverload(3);
         DataSetValues(P);
       }),
       {u"IndexFieldNames"}},
      {"meta-info query", Make<TQXMetaInfoQuery>(),
       Set<TQXMetaInfoQuery>([](TQXMetaInfoQuery& Q) {
         Q.SetConnectionName(u"Main");
         Q.SetMetaInfoKind(TQXPhysMetaInfoKind::mkIndexes);
         Q.SetTableKinds({TQXPhysTableKind::tkView});
         Q.SetWildcard(u"X%");
         Q.SetObjectScopes({TQXPhysObjectScope::osOther});
         Q.SetCatalogName(u"CAT");
         Q.SetSchemaName(u"SCH");
         Q.SetBaseObjectName(u"PKG");
         Q.SetOverload(1);
         Q.SetObjectName(u"T");
         DataSetValues(Q);
       }),
       {u"IndexFieldNames", u"UpdateOptions"}},
      {"table", Make<TQXTable>(),
       Set<TQXTable>([](TQXTable& T) {
         T.SetConnectionName(u"Main");
         T.SetTableName(u"T");
         T.SetCatalogName(u"CAT");
         T.SetSchemaName(u"SCH");
         T.SetExclusive(true);
         DataSetValues(T);
       }),
       {u"IndexFieldNames"}},
      // The source record set is named or numbered: setting one clears the other.
      {"table adapter by number", Make<TQXTableAdapter>(),
       Set<TQXTableAdapter>([](TQXTableAdapter& A) { A.SetSourceRecordSetID(2); }),
       {u"SourceRecordSetName", u"UpdateTableName", u"DatSTableName", u"MetaInfoMergeMode", u"ColumnMappings"}},
      {"table adapter", Make<TQXTableAdapter>(),
       Set<TQXTableAdapter>([](TQXTableAdapter& A) {
         A.SetSourceRecordSetName(u"T");
         A.SetUpdateTableName(u"T_UPD");
         A.SetDatSTableName(u"LOCAL_T");
         A.SetMetaInfoMergeMode(TQXPhysMetaInfoMergeMode::mmOverride);
         A.GetColumnMappings()->Add(u"SRC", u"DST");
       }),
       {u"SourceRecordSetID"}},
      {"schema adapter", Make<TQXSchemaAdapter>(), [](TComponent*) {}},
      {"update object", Make<TQXUpdateSQL>(),
       Set<TQXUpdateSQL>([](TQXUpdateSQL& U) {
         U.SetConnectionName(u"Main");
         U.GetInsertSQL()->SetText(u"INSERT INTO T VALUES (:NEW_ID)");
         U.GetModifySQL()->SetText(u"UPDATE T SET ID = :NEW_ID\r\nWHERE ID = :OLD_ID");
         U.GetDeleteSQL()->SetText(u"DELETE FROM T WHERE ID = :OLD_ID");
         U.GetLockSQL()->SetText(u"SELECT 1 FROM T WHERE ID = :OLD_ID");
         U.GetUnlockSQL()->SetText(u"SELECT 2");
         U.GetFetchRowSQL()->SetText(u"SELECT * FROM T WHERE ID = :OLD_ID");
       })},
      {"data source", Make<TDataSource>(), Set<TDataSource>([](TDataSource& S) { S.SetEnabled(false); })},
  };
}

}  // namespace

// Each component written with a value other than the default in every published property it
// stores, read back into a fresh one, writes the same text; every such property shows in it.
TEST(CompPublished, EveryComponentReadsBackWhatItWrote) {
  TCompScope scope;
  for (const TRoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TComponent> first(c.Make());
    c.Configure(first.get());
    const String text = ComponentToText(first.get());
    for (const TPropInfo* p : GetPropList(first.get())) {
      if (!IsRoundTripRow(*p)) continue;
      if (std::find(c.Unset.begin(), c.Unset.end(), p->Name) != c.Unset.end()) continue;
      EXPECT_TRUE(Contains(text, u"  " + p->Name)) << "not written: " << StringToUtf8(p->Name) << "\n"
                                                   << StringToUtf8(text);
    }
    TMemoryStream binary;
    QXWriteComponentBinary(&binary, first.get());
    first.reset();  // one placed manager at a time
    for (const bool fromBinary : {false, true}) {
      SCOPED_TRACE(fromBinary ? "binary" : "text");
      std::unique_ptr<TComponent> second(c.Make());
      binary.SetPosition(0);
      if (fromBinary)
        QXReadComponentBinary(&binary, second.get());
      else
        QXReadComponentText(text, second.get());
      c.Settle(second.get());
      EXPECT_EQ(StringToUtf8(ComponentToText(second.get())), StringToUtf8(text));
    }
  }
}

// The connection's parameters are stored without their secrets: a password (in any of the
// spellings secret keys take) is never written; the other lines are.
TEST(CompPublished, AConnectionNeverWritesItsPassword) {
  TCompScope scope;
  TQXConnection conn;
  conn.GetParams()->SetText(u"DriverID=SQLite\r\nUser_Name=ann\r\nPassword=s3cr3t\r\nNewPassword=n3w\r\nDatabase=x.db");
  const String text = ComponentToText(&conn);
  EXPECT_FALSE(Contains(text, u"s3cr3t")) << StringToUtf8(text);
  EXPECT_FALSE(Contains(text, u"n3w")) << StringToUtf8(text);
  EXPECT_TRUE(Contains(text, u"'User_Name=ann'")) << StringToUtf8(text);
  EXPECT_EQ(conn.GetParams()->GetValues(u"Password"), u"s3cr3t") << "writing leaves the component as it was";
  TQXConnection back;
  QXReadComponentText(text, &back);
  EXPECT_EQ(back.GetParams()->GetValues(u"Database"), u"x.db");
  EXPECT_EQ(back.GetParams()->GetValues(u"Password"), u"");
}

// A stored form that cannot be read: error 527 naming the component and the property, and
// nothing of it applied, neither to the root nor as children left behind.
TEST(CompPublished, AFormThatCannotBeReadChangesNothing) {
  TCompScope scope;
  RegisterClass(TTestForm::StaticClass());
  const auto form = [](const String& AQueryLines, const String& AAfter) {
    return u"object Form1: TTestForm\r\n"
           u"  object Conn: TQXConnection\r\n"
           u"    ConnectionName = 'Main'\r\n"
           u"    FetchOptions.RowsetSize = 7\r\n"
           u"  end\r\n"
           u"  object Q: TQXQuery\r\n"
           u"    SQL.Strings = (\r\n"
           u"      'SELECT 1')\r\n" +
           AQueryLines + u"  end\r\n" + AAfter + u"end\r\n";
  };
  struct Case {
    const char* What;
    String Lines;
    const char16_t* Part;  // in the message
    String After = String();  // after the query
  };
  const Case cases[] = {
      {"a misspelt property", u"    FetchOptions.RowsetSiz = 7\r\n", u"Q.FetchOptions.RowsetSiz: Property RowsetSiz does not exist"},
      {"an unknown property", u"    Colour = 5\r\n", u"Q.Colour: Property Colour does not exist"},
      {"a wrong value type", u"    CachedUpdates = 5\r\n", u"Q.CachedUpdates: Invalid property value"},
      {"a name where a number belongs", u"    FetchOptions.RowsetSize = Seven\r\n", u"Q.FetchOptions.RowsetSize: Invalid"},
      {"a dangling reference", u"    Connection = Nowhere\r\n", u"Q.Connection: Component Nowhere does not exist"},
      {"a reference of the wrong class", u"    MasterSource = Conn\r\n", u"Q.MasterSource: Invalid property value"},
      {"an object within a child", u"    object Inner: TQXQuery\r\n    end\r\n", u"Child objects are not supported"},
      {"an unregistered class", u"", u"Err: Class TNoSuchThing is not a registered component class",
       u"  object Err: TNoSuchThing\r\n  end\r\n"},
      {"a name taken twice", u"", u"Conn: A component named Conn already exists",
       u"  object Conn: TQXConnection\r\n  end\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TTestForm root(nullptr);
    root.SetName(u"Form1");
    root.SetTag(3);
    try {
      QXReadComponentText(form(c.Lines, c.After), &root);
      ADD_FAILURE() << "read";
    } catch (const EQXException& E) {
      EXPECT_EQ(E.GetQXCode(), 527);
      EXPECT_TRUE(Contains(E.GetMessage(), u"[Form1]")) << StringToUtf8(E.GetMessage());
      EXPECT_TRUE(Contains(E.GetMessage(), c.Part)) << StringToUtf8(E.GetMessage());
    }
    EXPECT_EQ(root.GetComponentCount(), 0) << "children made while reading are gone";
    EXPECT_FALSE(root.GetComponentState().Contains(TComponentStateItem::csLoading));
    EXPECT_EQ(QXManager()->FindConnection(u"Main"), nullptr);
  }

  // Into one existing component: every value it had comes back.
  TQXQuery q;
  q.SetName(u"Q");
  q.GetFetchOptions()->SetRowsetSize(3);
  q.GetSQL()->SetText(u"SELECT 2");
  const String before = ComponentToText(&q);
  EXPECT_THROW(QXReadComponentText(u"object Q: TQXQuery\r\n  CachedUpdates = True\r\n  FetchOptions.RowsetSize = 9\r\n"
                                   u"  SQL.Strings = (\r\n    'SELECT 3')\r\n  Connection = Nowhere\r\nend\r\n",
                                   &q),
               EQXException);
  EXPECT_EQ(StringToUtf8(ComponentToText(&q)), StringToUtf8(before));
  EXPECT_FALSE(q.GetCachedUpdates());
  UnRegisterClass(TTestForm::StaticClass());
}

// Older forms name a query's master by its data source as "DataSource": read into MasterSource
// (resolved with the other references), never written; outside a form there is nothing for the
// name to refer to, which is an error, not a value dropped.
TEST(CompPublished, OlderFormsNameTheMasterAsDataSource) {
  TCompScope scope;
  RegisterClass(TTestForm::StaticClass());
  {
    TTestForm form(nullptr);
    QXReadComponentText(u"object F: TTestForm\r\n"
                        u"  object Q: TQXQuery\r\n    DataSource = S\r\n  end\r\n"
                        u"  object M: TQXMemTable\r\n  end\r\n"
                        u"  object S: TDataSource\r\n    DataSet = M\r\n  end\r\n"
                        u"end\r\n",
                        &form);
    auto* q = dynamic_cast<TQXQuery*>(form.FindComponent(u"Q"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetMasterSource(), form.FindComponent(u"S"));
    const String text = ComponentToText(&form);
    EXPECT_TRUE(Contains(text, u"    MasterSource = S\r\n")) << StringToUtf8(text);
    EXPECT_FALSE(Contains(text, u"DataSource =")) << StringToUtf8(text);
    q->SetMasterSource(nullptr);
  }
  TQXQuery alone;
  EXPECT_THROW(ReadObjectText(u"object TQXQuery\r\n  DataSource = S\r\nend\r\n", &alone), EReadError);
  EXPECT_EQ(alone.GetMasterSource(), nullptr);
  UnRegisterClass(TTestForm::StaticClass());
}

// What a form applies once it is read (connecting, opening) may fail: the failure is raised as
// such, not as a form that cannot be read, and every component read has left the loading state.
TEST(CompPublished, AFailureToApplyAReadFormLeavesNoComponentLoading) {
  TCompScope scope;
  RegisterClass(TTestForm::StaticClass());
  TTestForm form(nullptr);
  try {
    QXReadComponentText(u"object F: TTestForm\r\n"
                        u"  object Conn: TQXConnection\r\n    Params.Strings = (\r\n      'DriverID=NoSuchDriver')\r\n"
                        u"    Connected = True\r\n    LoginPrompt = False\r\n  end\r\n"
                        u"  object Q: TQXQuery\r\n    Connection = Conn\r\n  end\r\n"
                        u"end\r\n",
                        &form);
    ADD_FAILURE() << "connected";
  } catch (const EQXException& E) {
    EXPECT_NE(E.GetQXCode(), 527) << StringToUtf8(E.GetMessage());
  }
  ASSERT_EQ(form.GetComponentCount(), 2);
  for (int i = 0; i < form.GetComponentCount(); ++i)
    EXPECT_FALSE(form.GetComponents(i)->GetComponentState().Contains(TComponentStateItem::csLoading))
        << StringToUtf8(form.GetComponents(i)->GetName());
  EXPECT_EQ(static_cast<TQXQuery*>(form.FindComponent(u"Q"))->GetConnection(), form.FindComponent(u"Conn"));
  UnRegisterClass(TTestForm::StaticClass());
}
