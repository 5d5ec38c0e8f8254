// The value lists of the object inspector over real SQLite files, as a designer opens them.
#include <gtest/gtest.h>

#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompGUIx.h"
#include "uQXCompReg_fixture.h"

namespace QuonixTest {

namespace {

using TValues = std::vector<String>;

// Exact match on the whole string, for lists where only membership matters. Where order and
// completeness matter too, the tests compare the whole vector instead.
bool Has(const TValues& AValues, const String& AValue) {
  return std::find(AValues.begin(), AValues.end(), AValue) != AValues.end();
}

}  // namespace

// Fixture for the tests that ask a property editor for its values, with the manager set so that a
// list can open and drop connections unattended.
class DesignValues : public DesignSQLite {
 protected:
  // The lists open temporary connections, which would ask for a login otherwise.
  void SetUp() override {
    // The base goes first, because it sets up the manager that the next lines change.
    DesignSQLite::SetUp();
    FManager->SetSilentMode(true);
    // Temporary connections go with their last user, so one kept by a leaked use shows.
    static_cast<TQXTopResourceOptions*>(FManager->GetResourceOptions())->SetKeepConnection(false);
  }
  // A definition whose database cannot be opened: its folder does not exist.
  void SaveBrokenDefinition(const String& AName) {
    // With FDatabase at /tmp/a.db the path becomes /tmp/a.db.missing/none.db. SQLite may create a
    // missing file but not a missing folder, so the failure comes when a list connects, not when
    // the definition is saved.
    TStringList params;
    params.Add(u"Database=" + FDatabase + u".missing/none.db");
    params.Add(u"OpenMode=ReadWrite");
    FManager->AddConnectionDef(AName, u"SQLite", &params, true);
    FManager->SaveConnectionDefFile();
  }
};

TEST_F(DesignValues, ConnectionDefinitionDriverAndProviderNames) {
  // Saved in reverse alphabetical order, so the lists expected below with Archive first show that
  // the names are sorted.
  SaveDefinition(u"Shop", {});
  SaveDefinition(u"Archive", {});
  auto* live = Place<TQXConnection>(u"Connection1");
  // The connection name differs from the component name Connection1, which tells the two apart in
  // the list: Live is expected, Connection1 is not.
  live->SetConnectionName(u"Live");
  auto* command = Place<TQXCommand>(u"Command1");
  auto* login = Place<TQXGUIxLoginDialog>(u"Login1");
  auto* waitCursor = Place<TQXGUIxWaitCursor>(u"Wait1");

  // A command may name a live connection or a definition, so its list merges both.
  // ConnectionDefName on the next line takes definitions only, and Live is absent there.
  EXPECT_EQ(FHost->Values(command, u"ConnectionName"), (TValues{u"Archive", u"Live", u"Shop"}));
  EXPECT_EQ(FHost->Values(live, u"ConnectionDefName"), (TValues{u"Archive", u"Shop"}));
  const TValues drivers = FHost->Values(live, u"DriverName");
  // Checked by membership, so drivers beyond these five do not break the test.
  for (const char16_t* driver : {u"SQLite", u"PG", u"MySQL", u"IB", u"ODBC"}) EXPECT_TRUE(Has(drivers, driver));

  // At design time the friends of a family are listed beside its members, sorted and each once.
  EXPECT_EQ(FHost->Values(login, u"Provider"), (TValues{u"FMX", u"Forms"}));
  EXPECT_EQ(FHost->Values(waitCursor, u"Provider"), (TValues{u"Console", u"FMX", u"Forms"}));
  std::unique_ptr<TPropertyEditor> provider = FHost->PropertyEditor(login, u"Provider");
  // The whole set is compared, so a further attribute on the Provider editor would fail here.
  EXPECT_EQ(provider->GetAttributes(), TPropertyAttributes{TPropertyAttribute::paValueList});
  std::unique_ptr<TPropertyEditor> names = FHost->PropertyEditor(command, u"ConnectionName");
  EXPECT_TRUE(names->GetAttributes().Contains(TPropertyAttribute::paSortList));
  EXPECT_FALSE(names->AutoFill());

  // A value chosen from the list is written and the form marked changed.
  const int modified = FHost->GetModifiedCount();
  // The value goes in through the property editor rather than the command's setter, as this is the
  // path that notifies the designer. One choice must count as exactly one change.
  names->SetValue(u"Shop");
  EXPECT_EQ(command->GetConnectionName(), u"Shop");
  EXPECT_EQ(FHost->GetModifiedCount(), modified + 1);
}

TEST_F(DesignValues, IndexNamesStoreExtensionsAndDataMoveFields) {
  auto* table = Place<TQXMemTable>(u"MemTable1");
  for (const char16_t* name : {u"X", u"Y"}) table->GetFieldDefs()->Add(name, TFieldType::ftInteger, 0, false);
  for (const char16_t* name : {u"ByX", u"ByY"}) {
    TQXIndex* index = table->GetIndexes()->Add();
    index->SetName(name);
    // Skips the two letters "By", so index ByX covers field X and ByY covers field Y.
    index->SetFields(name + 2);
  }
  table->CreateDataSet();
  EXPECT_EQ(FHost->Values(table, u"IndexName"), (TValues{u"ByX", u"ByY"}));
  TQXAggregate* aggregate = table->GetAggregates()->Add();
  // The aggregate has no index list of its own: the names come from the table whose collection it
  // was added to.
  EXPECT_EQ(FHost->Values(aggregate, u"IndexName"), (TValues{u"ByX", u"ByY"}));
  EXPECT_EQ(FHost->Values(FManager->GetResourceOptions(), u"DefaultStoreExt"), (TValues{u".xml", u".qxb"}));

  auto* move = Place<TQXDataMove>(u"DataMove1");
  for (const char16_t* name : {u"A", u"B"}) move->GetTextDataDef()->GetFields()->Add()->SetFieldName(name);
  // Only the destination gets a dataset here. The source stays unset until the end of the test,
  // which the second case below relies on.
  move->SetDestination(table);
  TQXMappingItem* mapping = move->GetMappings()->Add();
  struct TCase {
    TQXDataSourceKind FSourceKind, FDestinationKind;
    TValues FSource, FDestination;
  };
  // In the first case the source names come from the text definition (A, B) and the destination
  // names from the memory table (X, Y). In the second the source is a dataset that has not been
  // set, so its list is empty rather than an error, and A, B move to the destination side.
  const TCase cases[] = {
      {TQXDataSourceKind::skText, TQXDataSourceKind::skDataSet, {u"A", u"B"}, {u"X", u"Y"}},
      {TQXDataSourceKind::skDataSet, TQXDataSourceKind::skText, {}, {u"A", u"B"}},
  };
  for (const TCase& c : cases) {
    // The same mapping is asked again after each change, so its lists must follow the kinds in
    // force at the time of the call.
    move->SetSourceKind(c.FSourceKind);
    move->SetDestinationKind(c.FDestinationKind);
    EXPECT_EQ(FHost->Values(mapping, u"SourceFieldName"), c.FSource);
    EXPECT_EQ(FHost->Values(mapping, u"DestinationFieldName"), c.FDestination);
  }
  // The source kind is still skDataSet from the last case, so giving it a dataset is enough to
  // fill the list that was empty a moment ago.
  move->SetSource(table);
  EXPECT_EQ(FHost->Values(mapping, u"SourceFieldName"), (TValues{u"X", u"Y"}));
}

// "S.T" names table T of the attached database S: the list shows S's tables, not the main ones.
TEST_F(DesignValues, ATableNamedWithItsPrefixListsTheTablesBesideIt) {
  const String other = NewFile(u"qxdesigns");
  auto conn = Connect();
  conn->SetName(u"Conn1");
  RunSQL(*conn, u"CREATE TABLE MAINONLY (A INTEGER)");
  // SQLite keeps an attachment per connection. The table therefore has to use this very connection
  // below, since a temporary one to the same file would not know S.
  RunSQL(*conn, u"ATTACH DATABASE " + QuotedStr(other) + u" AS S");
  RunSQL(*conn, u"CREATE TABLE S.T (A INTEGER)");
  RunSQL(*conn, u"CREATE TABLE S.U (A INTEGER)");
  auto* table = Place<TQXTable>(u"Table1");
  table->SetConnection(conn.get());

  table->SetTableName(u"S.T");
  TValues tables = FHost->Values(table, u"TableName");
  EXPECT_EQ(tables.size(), 2u);
  // The name may come with or without its prefix. The message guards against an empty list before
  // it reads the first entry.
  EXPECT_TRUE(Has(tables, u"S.T") || Has(tables, u"T")) << StringToUtf8(tables.empty() ? String() : tables[0]);
  for (const String& name : tables) EXPECT_EQ(name.find(u"MAINONLY"), String::npos);

  // Without a name there is no prefix to follow, so the list goes back to the main database.
  table->SetTableName(String());
  tables = FHost->Values(table, u"TableName");
  EXPECT_TRUE(Has(tables, u"MAINONLY"));
  EXPECT_FALSE(FHost->PropertyEditor(table, u"TableName")->AutoFill());
  // The table stays on the host's form until TearDown, while conn goes at the end of this test, so
  // the link is cut first.
  table->SetConnection(nullptr);
}

TEST_F(DesignValues, UpdateTableAndGeneratorListsAreEmptyOnAMetadataError) {
  SaveDefinition(u"Shop", {});
  SaveBrokenDefinition(u"Broken");
  {
    // The block ends this connection before the editors open their own.
    auto conn = Connect();
    RunSQL(*conn, u"CREATE TABLE ITEMS (ID INTEGER)");
  }
  auto* query = Place<TQXQuery>(u"Query1");
  query->SetConnectionName(u"Shop");
  EXPECT_EQ(FHost->Values(query->GetUpdateOptions(), u"UpdateTableName"), (TValues{u"ITEMS"}));
  // Counted after the list for Shop, so the comparison at the end covers the three failing lists
  // alone.
  const int connections = FManager->GetConnectionCount();
  query->SetConnectionName(u"Broken");
  // The failed connection is swallowed and shows as an empty list, unlike the procedure lists of
  // the next test, which throw.
  EXPECT_EQ(FHost->Values(query->GetUpdateOptions(), u"UpdateTableName"), TValues{});
  EXPECT_EQ(FHost->Values(query->GetUpdateOptions(), u"GeneratorName"), TValues{});
  auto* table = Place<TQXTable>(u"Table1");
  table->SetConnectionName(u"Broken");
  EXPECT_EQ(FHost->Values(table, u"TableName"), TValues{});
  EXPECT_EQ(FManager->GetConnectionCount(), connections) << "each temporary connection went";
}

// The package and procedure lists let errors reach the IDE, and give the connection back first.
TEST_F(DesignValues, AFailingProcedureListGivesItsConnectionBack) {
  SaveBrokenDefinition(u"Broken");
  auto* conn = Place<TQXConnection>(u"Connection1");
  conn->SetConnectionDefName(u"Broken");
  conn->SetLoginPrompt(false);
  auto* proc = Place<TQXStoredProc>(u"StoredProc1");
  for (const char16_t* prop : {u"PackageName", u"StoredProcName"}) {
    SCOPED_TRACE(StringToUtf8(prop));
    // First round: the procedure uses a placed connection. After the error nobody may still hold
    // it and it must be closed again, as it was before the list was asked for.
    proc->SetConnection(conn);
    // One editor serves both rounds, so it has to look up the procedure's connection on each call.
    std::unique_ptr<TPropertyEditor> editor = FHost->PropertyEditor(proc, prop);
    EXPECT_ANY_THROW(editor->GetValues([](const String&) {}));
    EXPECT_EQ(conn->GetRefCount(), 0);
    EXPECT_FALSE(conn->GetConnected());

    const int connections = FManager->GetConnectionCount();
    // Second round: with only a definition name left, the list has to open a temporary connection,
    // and the manager's count shows whether it went after the error.
    proc->SetConnection(nullptr);
    proc->SetConnectionName(u"Broken");
    EXPECT_ANY_THROW(editor->GetValues([](const String&) {}));
    EXPECT_EQ(FManager->GetConnectionCount(), connections) << "the temporary connection went";
  }
}

}  // namespace QuonixTest
