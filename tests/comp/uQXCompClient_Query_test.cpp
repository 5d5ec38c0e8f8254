// The RDBMS datasets over the fake driver: stored procedures with and without their scripted
// metadata (the overload in the name, parameters made up from the values, the function's
// result), the lookup of a procedure's description, the cached-updates check, and what the
// published properties store of the connection binding.
#include <gtest/gtest.h>

#include "RtlObjText.h"
#include "RtlTypInfo.h"
#include "uQXCompClient_fixture.h"
#include "../drivers/uQXTestCode_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using MK = TQXPhysMetaInfoKind;

// A connected connection of the fake driver and a stored procedure on it; the script is reset
// at both ends.
struct TProcScope {
  TCompScope Scope;
  std::unique_ptr<TQXConnection> Conn = TestConnection(u"Main");
  TQXStoredProc Proc;
  TProcScope() {
    TestDriverScript().Reset();
    Conn->SetLoginPrompt(false);
    Conn->Open();
    Proc.SetConnection(Conn.get());
  }
  ~TProcScope() { TestDriverScript().Reset(); }
  // Without fiMeta: no procedure metadata is read.
  void WithoutMeta() {
    TQXFetchOptions* fetch = Proc.GetFetchOptions();
    fetch->SetItems(fetch->GetItems() - TQXFetchItem::fiMeta);
  }
  void WithMeta() {
    TQXFetchOptions* fetch = Proc.GetFetchOptions();
    fetch->SetItems(fetch->GetItems() + TQXFetchItem::fiMeta);
  }
};

TQXVariantArray ProcArg(const char16_t* AProc, const char16_t* AName, int APosition, TParamType AType) {
  return {Variant(1), Variant(u""), Variant(u""), Variant(u""), Variant(AProc), Variant(0), Variant(AName),
          Variant(APosition), Variant(static_cast<int>(AType)), Variant(static_cast<int>(TQXDataType::dtInt32)),
          Variant(u""), Variant(0), Variant(0), Variant(0), Variant(0)};
}

String Params(TQXParams* AParams) {
  String text;
  for (int i = 0; i < AParams->GetCount(); ++i) {
    TQXParam* p = AParams->GetItems(i);
    text += (i ? u" " : u"") + p->GetName() + u":" + GetEnumName(p->GetParamType()) + u"@" + IntToStr(p->GetPosition());
  }
  return text;
}

// The physical command doubles its input into its result parameter, as a function would.
void DoublingFunction() {
  TestDriverScript().OnExecute = [](IQXPhysCommand* ACmd) {
    TQXParams* params = ACmd->GetParams();
    TQXParam* result = nullptr;
    int input = 0;
    for (int i = 0; i < params->GetCount(); ++i) {
      TQXParam* p = params->GetItems(i);
      if (p->GetParamType() == TParamType::ptResult)
        result = p;
      else
        input = p->GetAsInteger();
    }
    if (result) result->SetAsInteger(input * 2);
  };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stored procedures

// "NAME;N" selects overload N; a suffix that is no overload number stays part of the name, with
// overload 0, rather than giving the overload some value of a failed conversion.
TEST(CompStoredProc, TheOverloadComesFromTheName) {
  TProcScope t;
  t.WithoutMeta();
  struct Case {
    const char16_t* Given;
    const char16_t* Name;
    int Overload;
  };
  const Case cases[] = {
      {u"P;2", u"P", 2}, {u"P", u"P", 0}, {u"P; 3 ", u"P", 3}, {u"P;x", u"P;x", 0}, {u"P;-1", u"P;-1", 0},
      {u"P;70000", u"P;70000", 0},
  };
  t.Proc.SetOverload(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.Given));
    t.Proc.ExecProc(c.Given);
    EXPECT_EQ(t.Proc.GetStoredProcName(), c.Name);
    EXPECT_EQ(t.Proc.GetOverload(), c.Overload);
    EXPECT_EQ(t.Proc.GetCommand()->GetCommandIntf()->GetOverload(), c.Overload) << "the command was prepared with it";
  }
}

// Without metadata the parameters are made up from the values, bound by number: a function's
// result parameter first, named "Result", which ExecFunc reads; a procedure gets only the value
// parameters. Types given by index apply to the made-up parameters.
TEST(CompStoredProc, WithoutMetadataTheParametersAreMadeUpFromTheValues) {
  TProcScope t;
  t.WithoutMeta();
  DoublingFunction();
  const Variant result = t.Proc.ExecFunc(u"TWICE", {Variant(21)}, {TFieldType::ftUnknown, TFieldType::ftInteger});
  EXPECT_EQ(Params(t.Proc.GetCommand()->GetParams()), u"Result:ptResult@1 :ptInput@2");
  EXPECT_EQ(t.Proc.GetParamBindMode(), TQXParamBindMode::pbByNumber);
  EXPECT_EQ(t.Proc.GetCommand()->GetParams()->GetItems(1)->GetDataType(), TFieldType::ftInteger);
  EXPECT_EQ(result.AsInt64(), 42);
  // The parameters stay for the next call with the same procedure.
  EXPECT_EQ(t.Proc.ExecFunc(u"TWICE", {Variant(5)}).AsInt64(), 10);

  TestDriverScript().OnExecute = nullptr;
  TQXStoredProc proc;
  proc.SetConnection(t.Conn.get());
  proc.GetFetchOptions()->SetItems({});
  proc.ExecProc(u"P", {Variant(1), Variant(u"a")});
  EXPECT_EQ(Params(proc.GetCommand()->GetParams()), u":ptInput@1 :ptInput@2");
  EXPECT_EQ(proc.GetCommand()->GetParams()->GetItems(1)->GetAsString(), u"a");
  EXPECT_EQ(QXCode([&] { proc.ExecProc(u"P", {Variant(1), Variant(2), Variant(3)}); }), 522)
      << "more values than parameters";
}

// With metadata the procedure describes its parameters when it is prepared; the values skip the
// result parameter, and ExecFunc reads the result parameter whatever the driver named it.
TEST(CompStoredProc, WithMetadataTheProcedureDescribesItsParameters) {
  TProcScope t;
  t.WithMeta();
  TestDriverScript().DescribeStoredProcs = true;
  TestDriverScript().MetaRows[{MK::mkProcArgs, u"TWICE"}] = {ProcArg(u"TWICE", u"RET", 0, TParamType::ptResult),
                                                              ProcArg(u"TWICE", u"A", 1, TParamType::ptInput)};
  DoublingFunction();
  EXPECT_EQ(t.Proc.ExecFunc(u"TWICE", {Variant(8)}).AsInt64(), 16);
  EXPECT_EQ(Params(t.Proc.GetCommand()->GetParams()), u"RET:ptResult@0 A:ptInput@1");
  EXPECT_EQ(t.Proc.ParamByName(u"A")->GetAsInteger(), 8) << "the value skipped the result";
  EXPECT_EQ(t.Proc.ExecProc(u"TWICE", {Variant(3)}), t.Proc.GetRowsAffected());
  EXPECT_EQ(t.Proc.ParamByName(u"RET")->GetAsInteger(), 6);
}

TEST(CompStoredProc, DescriptionsAreAvailableOnlyForAKnownProcedure) {
  TProcScope t;
  t.Proc.SetStoredProcName(u"P");
  EXPECT_FALSE(t.Proc.DescriptionsAvailable()) << "none found";
  TestDriverScript().MetaRows[{MK::mkProcs, u""}] = {
      {Variant(1), Variant(u""), Variant(u""), Variant(u""), Variant(u"P"), Variant(0), Variant(0), Variant(0),
       Variant(0), Variant(0)}};
  EXPECT_TRUE(t.Proc.DescriptionsAvailable());
  TestDriverScript().CommandFailures[u"open"] = {0, 1, TQXCommandExceptionKind::ekOther};
  EXPECT_FALSE(t.Proc.DescriptionsAvailable()) << "a failing lookup is no description";
  EXPECT_EQ(t.Conn->GetRefCount(), 0) << "the connection given back every time";

  TQXStoredProc unbound;
  unbound.SetStoredProcName(u"P");
  EXPECT_FALSE(unbound.DescriptionsAvailable()) << "without a connection";
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(CompQuery, CachedUpdateOperationsNeedCachedUpdates) {
  TCompScope scope;
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Main");
  conn->SetLoginPrompt(false);
  TestDriverScript().Reset();
  TTestResultSet set;
  set.Columns.emplace_back(u"N", TQXDataType::dtInt32);
  set.Rows.push_back({Variant(1)});
  TestDriverScript().ResultSets = {set};
  TQXQuery q;
  q.SetConnection(conn.get());
  q.GetSQL()->SetText(u"SELECT N FROM T");
  q.Open();
  EXPECT_EQ(QXCode([&] { q.CancelUpdates(); }), 511);
  EXPECT_EQ(QXCode([&] { q.RevertRecord(); }), 511);
  q.SetCachedUpdates(true);
  EXPECT_EQ(QXCode([&] { q.CancelUpdates(); }), 0);
  q.Close();
  TestDriverScript().Reset();
}

// A query streams its connection by reference when the connection is a named component of a
// form that carries the query's connection name; bound by name, or to a connection of no form,
// it streams the name. The text goes with the object text and comes back.
TEST(CompQuery, StreamsItsConnectionByReferenceOrByName) {
  TCompScope scope;
  TComponent form;
  auto* placed = new TQXConnection(&form);
  placed->SetName(u"Conn1");
  placed->SetDriverName(u"Test");
  placed->SetConnectionName(u"Placed");
  std::unique_ptr<TQXConnection> loose = TestConnection(u"Loose");
  struct Case {
    const char* What;
    std::function<void(TQXQuery&)> Bind;
    bool ByReference;
  };
  const Case cases[] = {
      {"a placed connection", [&](TQXQuery& AQ) { AQ.SetConnection(placed); }, true},
      {"by name only", [](TQXQuery& AQ) { AQ.SetConnectionName(u"Placed"); }, false},
      {"a connection of no form", [&](TQXQuery& AQ) { AQ.SetConnection(loose.get()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TQXQuery q;
    c.Bind(q);
    EXPECT_EQ(IsStoredProp(&q, *GetPropInfo(&q, u"Connection")), c.ByReference);
    EXPECT_EQ(IsStoredProp(&q, *GetPropInfo(&q, u"ConnectionName")), !c.ByReference);
  }

  TQXQuery q, back;
  q.SetConnectionName(u"Placed");
  q.GetSQL()->SetText(u"SELECT *\r\nFROM T");
  const String text = ObjectToText(&q);
  EXPECT_NE(text.find(u"ConnectionName = 'Placed'"), String::npos) << StringToUtf8(text);
  ReadObjectText(text, &back);
  EXPECT_EQ(back.GetConnectionName(), u"Placed");
  EXPECT_EQ(back.GetSQL()->GetCount(), 2);
  EXPECT_EQ(back.GetSQL()->Get(1), u"FROM T");
}

// A query is its connection's client while open: freeing the connection first disconnects the
// query, which forgets it; freeing the query first leaves the connection without the client. A
// command that was a client once still hears of its connection's end (the client list used to
// drop the free notification with the client, leaving the command pointing at a freed one).
TEST(CompQuery, AQueryAndItsConnectionGoInEitherOrder) {
  TCompScope scope;
  TestDriverScript().Reset();
  TTestResultSet set;
  set.Columns.emplace_back(u"N", TQXDataType::dtInt32);
  for (int i = 1; i <= 3; ++i) set.Rows.push_back({Variant(i)});
  for (const bool connectionFirst : {true, false}) {
    SCOPED_TRACE(connectionFirst ? "connection first" : "query first");
    TestDriverScript().ResultSets = {set};
    std::unique_ptr<TQXConnection> conn = TestConnection(u"Main");
    conn->SetLoginPrompt(false);
    auto q = std::make_unique<TQXQuery>();
    q->SetConnection(conn.get());
    q->GetSQL()->SetText(u"SELECT N FROM T");
    q->Open();
    ASSERT_EQ(conn->GetDataSetCount(), 1);
    if (connectionFirst) {
      conn.reset();
      EXPECT_EQ(q->GetConnection(), nullptr);
      EXPECT_FALSE(q->GetPrepared());
      q.reset();
    } else {
      q.reset();
      EXPECT_EQ(conn->GetDataSetCount(), 0);
      EXPECT_EQ(conn->GetRefCount(), 0);
    }
  }
  std::unique_ptr<TQXConnection> conn = TestConnection(u"Main");
  conn->SetLoginPrompt(false);
  TQXCommand cmd;
  cmd.SetConnection(conn.get());
  cmd.SetCommandText(u"SELECT N FROM T", false);
  cmd.Prepare();
  cmd.Unprepare();
  conn.reset();
  EXPECT_EQ(cmd.GetConnection(), nullptr);
  TestDriverScript().Reset();
}
