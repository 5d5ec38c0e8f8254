// Datasets over the PostgreSQL test server: what a posted row holds afterwards is what the server
// stored, sized text fields hold what their columns hold, read back through the fields, and rows of
// a table without a key are found by their values.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "../../drivers/uQXTestService_fixture.h"
#include "RtlConsts.h"
#include "RtlDBFields.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXPhysPG.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

// A connection component to the test server working in a schema of its own (its search path),
// dropped with everything in it at the end.
class CompPG : public testing::Test {
 protected:
  // The client stays loaded for the process: the thread-local storage it leaves behind when the
  // driver unloads it between tests would be walked by the leak checker at exit.
  static void SetUpTestSuite() {
    static void* client = dlopen("libpq.so.5", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(client, nullptr);
  }
  void SetUp() override {
    const TTestServiceParams p = QXTestServiceParams("postgres");
    Conn = std::make_unique<TQXConnection>();
    Conn->SetDriverName(u"PG");
    TStrings* params = Conn->GetParams();
    params->SetValues(u"Server", Utf8Decode(p.Host));
    params->SetValues(u"Port", IntToStr(p.Port));
    params->SetValues(u"Database", Utf8Decode(p.Database));
    params->SetValues(u"User_Name", Utf8Decode(p.User));
    params->SetValues(u"Password", Utf8Decode(p.Password));
    params->SetValues(u"CharacterSet", u"UTF8");
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
    Schema = Utf8Decode(QXTestUniqueName("qx_comp_"));
    Conn->ExecSQL(u"CREATE SCHEMA " + Schema);
    Conn->ExecSQL(u"SET search_path TO " + Schema);
  }
  void TearDown() override {
    if (Conn && Conn->GetConnected()) {
      if (Conn->GetInTransaction()) Conn->Rollback();
      Conn->ExecSQL(u"DROP SCHEMA " + Schema + u" CASCADE");
    }
    Conn.reset();
    QXCompClientFinalize();
  }
  String Server(const String& ASQL) { return VarToStr(Conn->ExecSQLScalar(ASQL)); }

  // Keeps the driver's library in the program (linking drops a library nothing names).
  TQXPhysPgDriverLink FLink;
  String Schema;
  std::unique_ptr<TQXConnection> Conn;
};

}  // namespace

// With every column refreshed after a post, the posted rows keep what the server stored: texts of
// every kind, the server's defaults and generated keys, for an insert and for an update.
TEST_F(CompPG, ARefreshAfterAPostKeepsEveryColumn) {
  Conn->ExecSQL(u"CREATE TABLE r (id serial PRIMARY KEY, t text, v varchar(20), c char(4), "
                u"d text DEFAULT 'dflt', n integer)");
  TQXQuery q;
  q.SetConnection(Conn.get());
  q.GetUpdateOptions()->SetRefreshMode(TQXRefreshMode::rmAll);
  q.GetSQL()->SetText(u"SELECT id, t, v, c, d, n FROM r");
  q.Open();
  q.Append();
  q.FieldByName(u"t")->SetAsString(u"long text \u00e9");
  q.FieldByName(u"v")->SetAsString(u"short");
  q.FieldByName(u"c")->SetAsString(u"ab");
  q.FieldByName(u"n")->SetAsInteger(7);
  q.Post();
  const struct {
    const char16_t* Field;
    String Value;
  } inserted[] = {{u"id", u"1"}, {u"t", u"long text \u00e9"}, {u"v", u"short"}, {u"c", u"ab"}, {u"d", u"dflt"},
                  {u"n", u"7"}};
  for (const auto& c : inserted) EXPECT_EQ(q.FieldByName(c.Field)->GetAsString(), c.Value) << Utf8Encode(c.Field);
  q.Edit();
  q.FieldByName(u"t")->SetAsString(u"changed");
  q.Post();
  Conn->ExecSQL(u"UPDATE r SET v = 'by the server'");
  q.Edit();
  q.FieldByName(u"n")->SetAsInteger(8);
  q.Post();
  EXPECT_EQ(q.FieldByName(u"t")->GetAsString(), u"changed");
  EXPECT_EQ(q.FieldByName(u"v")->GetAsString(), u"by the server");
  EXPECT_EQ(q.FieldByName(u"d")->GetAsString(), u"dflt");
  EXPECT_EQ(Server(u"SELECT t || '|' || v || '|' || d || '|' || n FROM r"), u"changed|by the server|dflt|8");
}

// A sized text field counts characters as its column does: five characters outside the basic
// plane fill a varchar(5) field, read and written whole; a sixth is refused.
TEST_F(CompPG, ASizedTextFieldHoldsAsManyCharactersAsItsColumn) {
  Conn->ExecSQL(u"CREATE TABLE w (id integer PRIMARY KEY, v varchar(5))");
  Conn->ExecSQL(u"INSERT INTO w VALUES (1, '\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604')");
  TQXQuery q;
  q.SetConnection(Conn.get());
  q.GetSQL()->SetText(u"SELECT id, v FROM w");
  q.Open();
  TField* v = q.FieldByName(u"v");
  EXPECT_EQ(v->GetSize(), 5);
  EXPECT_EQ(v->GetAsString(), u"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604");
  q.Edit();
  EXPECT_THROW(v->SetAsString(u"\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605"), EDatabaseError);
  v->SetAsString(u"\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605");
  q.Post();
  EXPECT_EQ(Server(u"SELECT v FROM w"), u"\U0001F605\U0001F605\U0001F605\U0001F605\U0001F605");
}

// A table without a key: each row is found by all its values, a null text also as the empty text
// it reads as, whatever the rows before it held (the first row's statement served them all).
TEST_F(CompPG, RowsWithoutAKeyAreUpdatedAndDeletedOneByOne) {
  const String rows = u"(1, NULL, 10), (2, 'x', 20), (3, '', 30), (4, NULL, NULL)";
  Conn->ExecSQL(u"CREATE TABLE nk_src (id integer, name varchar(20), n integer)");
  Conn->ExecSQL(u"CREATE TABLE nk (id integer, name varchar(20), n integer)");
  Conn->ExecSQL(u"INSERT INTO nk_src VALUES " + rows);
  Conn->ExecSQL(u"INSERT INTO nk VALUES " + rows);
  TQXQuery src, dest;
  src.SetConnection(Conn.get());
  src.GetSQL()->SetText(u"SELECT id, name, n FROM nk_src ORDER BY id");
  dest.SetConnection(Conn.get());
  dest.GetSQL()->SetText(u"SELECT id, name, n FROM nk");
  TQXDataMove dm;
  dm.SetSource(&src);
  dm.SetDestination(&dest);
  dm.SetMode(TQXDataMoveMode::dmUpdate);
  dm.SetOnFindDestRecord([](TObject*, bool& AFound) { AFound = true; });
  dm.Execute();
  EXPECT_EQ(dm.GetUpdateCount(), 4);
  EXPECT_EQ(dm.GetExceptionCount(), 0);

  TQXQuery q;
  q.SetConnection(Conn.get());
  q.SetCachedUpdates(true);
  q.GetSQL()->SetText(u"SELECT id, name, n FROM nk_src ORDER BY id");
  q.Open();
  while (!q.IsEmpty()) q.Delete();
  EXPECT_EQ(q.ApplyUpdates(-1), 0);
  EXPECT_EQ(Server(u"SELECT count(*) FROM nk_src"), u"0");
}

// A query's array and composite columns come as nested datasets holding their elements and as
// object fields holding their attributes, row by row as the query scrolls, also when the query's
// adapter belongs to a schema adapter.
TEST_F(CompPG, ArraysAndCompositesReachAQueryAsNestedData) {
  Conn->ExecSQL(u"CREATE TYPE addr AS (city text, zip int4)");
  Conn->ExecSQL(u"CREATE TABLE nst (id int4 PRIMARY KEY, ints int4[], home addr)");
  Conn->ExecSQL(u"INSERT INTO nst VALUES (1, '{1,2,3}', ROW('Oslo', 150)), (2, '{}', ROW(NULL, 7)), "
                u"(3, NULL, NULL)");
  for (bool inSchema : {false, true}) {
    SCOPED_TRACE(inSchema ? "in a schema adapter" : "on its own");
    TQXSchemaAdapter schema;
    TQXQuery q;
    if (inSchema) q.SetSchemaAdapter(&schema);
    q.SetConnection(Conn.get());
    q.GetSQL()->SetText(u"SELECT ints, home, id FROM nst ORDER BY id");
    q.Open();
    auto* ints = dynamic_cast<TDataSetField*>(q.FindField(u"ints"));
    ASSERT_TRUE(ints) << "no nested dataset field for the array";
    auto* home = dynamic_cast<TADTField*>(q.FindField(u"home"));
    ASSERT_TRUE(home) << "no object field for the composite";
    TDataSet* elements = ints->GetNestedDataSet();
    ASSERT_TRUE(elements);
    elements->Open();
    auto shown = [&] {
      String text;
      for (elements->First(); !elements->GetEOF(); elements->Next())
        text += (text.empty() ? u"" : u",") + elements->GetFields()->GetFields(0)->GetAsString();
      String attrs;
      for (int i = 0; i < home->GetFieldCount(); ++i) {
        TField* f = home->GetFields()->GetFields(i);
        attrs += (i ? u"|" : u"") + (f->GetIsNull() ? String(u"NULL") : f->GetAsString());
      }
      return text + u"/" + attrs;
    };
    const char16_t* expected[] = {u"1,2,3/Oslo|150", u"/NULL|7", u"/NULL|NULL"};
    for (const char16_t* e : expected) {
      ASSERT_FALSE(q.GetEOF());
      EXPECT_EQ(shown(), e) << q.FieldByName(u"id")->GetAsInteger();
      q.Next();
    }
  }
}

// Nested data edited through a query: a composite's attributes are posted back; an array's
// elements, which the driver reads but cannot write, refuse the edit as a read-only dataset and the
// server's value stays.
TEST_F(CompPG, NestedDataEditedThroughAQuery) {
  Conn->ExecSQL(u"CREATE TYPE addr AS (city text, zip int4)");
  Conn->ExecSQL(u"CREATE TABLE nst (id int4 PRIMARY KEY, ints int4[], home addr)");
  Conn->ExecSQL(u"INSERT INTO nst VALUES (1, '{1,2,3}', ROW('Oslo', 150))");
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted at once");
    TQXQuery q;
    q.SetConnection(Conn.get());
    q.SetCachedUpdates(cached);
    q.GetSQL()->SetText(u"SELECT id, ints, home FROM nst");
    q.Open();
    auto* home = static_cast<TADTField*>(q.FieldByName(u"home"));
    q.Edit();
    home->GetFields()->GetFields(0)->SetAsString(cached ? u"Rome" : u"Bergen");
    home->GetFields()->GetFields(1)->SetAsInteger(cached ? 2 : 1);
    q.Post();
    if (cached) {
      EXPECT_EQ(q.ApplyUpdates(0), 0);
    }
    EXPECT_EQ(Server(u"SELECT (home).city || '|' || (home).zip FROM nst"), cached ? u"Rome|2" : u"Bergen|1");

    TDataSet* elements = static_cast<TDataSetField*>(q.FieldByName(u"ints"))->GetNestedDataSet();
    elements->Open();
    EXPECT_FALSE(elements->GetCanModify());
    try {
      elements->Edit();
      elements->GetFields()->GetFields(0)->SetAsInteger(9);
      elements->Post();
      if (cached) q.ApplyUpdates(0);
      ADD_FAILURE() << "an array element was taken for editing";
    } catch (const EQXDBEngineException& e) {
      ADD_FAILURE() << Utf8Encode(e.GetMessage());
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), String(SDataSetReadOnly));
    }
    EXPECT_EQ(Server(u"SELECT array_to_string(ints, ',') FROM nst"), u"1,2,3");
  }
}

// With details left to be fetched on demand, a nested dataset brings its rows from the server when
// it shows them, with the composites inside them.
TEST_F(CompPG, ArrayElementsFetchedOnDemand) {
  Conn->ExecSQL(u"CREATE TYPE addr AS (city text, zip int4)");
  Conn->ExecSQL(u"CREATE TABLE nst (id int4 PRIMARY KEY, ints int4[], homes addr[])");
  Conn->ExecSQL(u"INSERT INTO nst VALUES (1, '{1,2,3}', ARRAY[ROW('Rome', 1)::addr, ROW('Oslo', 2)::addr]), "
                u"(2, '{4}', ARRAY[ROW('Bergen', 3)::addr])");
  TQXQuery q;
  q.SetConnection(Conn.get());
  q.GetFetchOptions()->SetItems({TQXFetchItem::fiMeta, TQXFetchItem::fiBlobs});
  q.GetSQL()->SetText(u"SELECT id, ints, homes FROM nst ORDER BY id");
  q.Open();
  TDataSet* elements = static_cast<TDataSetField*>(q.FieldByName(u"ints"))->GetNestedDataSet();
  TDataSet* homes = static_cast<TDataSetField*>(q.FieldByName(u"homes"))->GetNestedDataSet();
  elements->Open();
  homes->Open();
  auto shown = [](TDataSet* ADataSet, const std::function<String()>& AValue) {
    String text;
    for (ADataSet->First(); !ADataSet->GetEOF(); ADataSet->Next()) text += (text.empty() ? u"" : u",") + AValue();
    return text;
  };
  const struct {
    const char16_t* Elements;
    const char16_t* Homes;
  } expected[] = {{u"1,2,3", u"Rome 1,Oslo 2"}, {u"4", u"Bergen 3"}};
  for (const auto& e : expected) {
    EXPECT_EQ(shown(elements, [&] { return elements->GetFields()->GetFields(0)->GetAsString(); }), e.Elements);
    EXPECT_EQ(shown(homes,
                    [&] {
                      TFields* attrs = static_cast<TADTField*>(homes->GetFields()->GetFields(0))->GetFields();
                      return attrs->GetFields(0)->GetAsString() + u" " + attrs->GetFields(1)->GetAsString();
                    }),
              e.Homes);
    q.Next();
  }
}

}  // namespace QuonixTest

