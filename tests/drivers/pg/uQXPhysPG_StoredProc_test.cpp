// The PostgreSQL command's stored routines on the test server: functions described from the
// catalog with OUT, INOUT, variadic and table arguments, the cursors a function returns, procedures
// run by CALL, and the metadata rows of table fields, procedure lists and procedure arguments.
#include <gtest/gtest.h>

#include "../uQXTestCode_fixture.h"
#include "uQXPhysPG_Command_fixture.h"

namespace QuonixTest {
namespace {

using T = TQXDataType;
using CK = TQXPhysCommandKind;

// A routine's parameters come from the catalog when the command is prepared, so the tests prepare
// first, then set the inputs by name, execute, and read the outputs back from the same parameter
// list.
class PgStoredProcTest : public PgCommandTest {
 protected:
  // The command text is the bare routine name; it is the command kind that makes it a call and not
  // a statement.
  IPtr<IQXPhysCommand> Routine(const String& AName) {
    IPtr<IQXPhysCommand> cmd = Command(AName);
    cmd->SetCommandKind(CK::skStoredProc);
    return cmd;
  }
  static String Param(IQXPhysCommand* ACmd, const String& AName) {
    TQXParam* param = ACmd->GetParams()->FindParam(AName);
    if (!param) return u"<none>";
    return param->GetIsNull() ? String(u"NULL") : VarToStr(param->GetAsVariant());
  }
  // The "|"-separated text of the view's rows, ";" between rows, of the columns named.
  static String Rows(TQXDatSView* AView, std::initializer_list<const char16_t*> AColumns) {
    String text;
    for (int r = 0; r < AView->GetRows()->GetCount(); ++r) {
      TQXDatSRow* row = AView->GetRows()->GetItemsI(r);
      if (r) text += u";";
      // Separators depend on the position and not on whether the text is empty, so an empty value
      // still keeps its place between the "|".
      bool first = true;
      for (const char16_t* column : AColumns) {
        if (!first) text += u"|";
        first = false;
        const Variant value = row->GetData(String(column));
        text += VarIsNull(value) ? String(u"NULL") : VarToStr(value);
      }
    }
    return text;
  }
  IPtr<IQXPhysConnectionMetadata> Meta() {
    IPtr<IQXPhysConnectionMetadata> meta;
    Conn->CreateMetadata(meta);
    return meta;
  }
};

// Bound by number, inputs take the markers in the order of their positions, whatever output
// parameters come before or between them: each argument gets its own value.
TEST_F(PgStoredProcTest, BoundByNumberEachInputReachesItsOwnArgument) {
  // The output stands before the inputs here and between them in f_between. If it took a marker of
  // its own, a and b would shift; if the inputs were swapped, 10 - 3 would come out as -7.
  Exec("CREATE FUNCTION f_first(OUT r int4, a int4, b int4) LANGUAGE sql AS $$ SELECT a - b $$");
  Exec("CREATE FUNCTION f_between(a int4, OUT r int4, b int4, OUT s text) LANGUAGE sql AS "
       "$$ SELECT a - b, a || '-' || b $$");
  for (const char16_t* routine : {u"f_first", u"f_between"}) {
    SCOPED_TRACE(Utf8Encode(routine));
    IPtr<IQXPhysCommand> cmd = Routine(routine);
    cmd->GetParams()->SetBindMode(TQXParamBindMode::pbByNumber);
    cmd->Prepare(String(), true);
    // The values are set after Prepare because that is what creates the parameters looked up here.
    cmd->GetParams()->FindParam(u"a")->SetAsVariant(Variant(10));
    cmd->GetParams()->FindParam(u"b")->SetAsVariant(Variant(3));
    cmd->Execute(1, 0, true);
    EXPECT_EQ(Param(cmd.Get(), u"r"), u"7");
  }
}

// A routine described again (prepared anew, or by the execute of an unprepared command) keeps
// its parameter objects and their values: pointers a caller holds stay good. A routine whose
// arguments changed meanwhile gets the new list.
TEST_F(PgStoredProcTest, DescribedAgainTheParametersStayTheSameObjects) {
  Exec("CREATE FUNCTION f_keep(a int4, b text, OUT r text) LANGUAGE sql AS $$ SELECT b || a $$");
  IPtr<IQXPhysCommand> cmd = Routine(u"f_keep");
  cmd->Prepare(String(), true);
  TQXParam* a = cmd->GetParams()->FindParam(u"a");
  TQXParam* b = cmd->GetParams()->FindParam(u"b");
  a->SetAsVariant(Variant(1));
  b->SetAsVariant(Variant(String(u"x")));
  cmd->Unprepare();
  // No value is set again between Unprepare and this call, so the result "x1" shows that a = 1 and
  // b = 'x' outlived the new description.
  cmd->Execute(1, 0, true);  // prepares again
  EXPECT_EQ(cmd->GetParams()->FindParam(u"a"), a);
  EXPECT_EQ(cmd->GetParams()->FindParam(u"b"), b);
  EXPECT_EQ(Param(cmd.Get(), u"r"), u"x1");
  // Set through the pointer taken before Unprepare: "x2" proves that it still is the parameter the
  // command sends.
  a->SetAsVariant(Variant(2));
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Param(cmd.Get(), u"r"), u"x2");

  cmd->Unprepare();
  // The new function has the same name and the same number of parameters, but a is gone, c is new,
  // and b moves from second place to first. A check of the count alone would miss the change.
  Exec("DROP FUNCTION f_keep(int4, text); "
       "CREATE FUNCTION f_keep(b text, c int4, OUT r text) LANGUAGE sql AS $$ SELECT b || c $$");
  cmd->Prepare(String(), true);
  ASSERT_EQ(cmd->GetParams()->GetCount(), 3);
  // b keeps its object although its position changed. The pointer a is no longer in the list and
  // must not be used from here on.
  EXPECT_EQ(cmd->GetParams()->GetItems(0), b);
  EXPECT_EQ(cmd->GetParams()->GetItems(1)->GetName(), u"c");
  EXPECT_EQ(cmd->GetParams()->GetItems(2)->GetName(), u"r");
  cmd->GetParams()->FindParam(u"c")->SetAsVariant(Variant(3));
  cmd->Execute(1, 0, true);
  // b was not set again: its old 'x' joined to the new c = 3 gives "x3".
  EXPECT_EQ(Param(cmd.Get(), u"r"), u"x3");
}

TEST_F(PgStoredProcTest, OutputArgumentsAreFilledByName) {
  Exec("CREATE FUNCTION f_out(a int4, INOUT b int4, OUT c text) LANGUAGE plpgsql AS "
       "$$ BEGIN b := b + a; c := 'x' || a; END $$");
  Exec("CREATE FUNCTION f_scalar(a int4) RETURNS int4 LANGUAGE sql AS $$ SELECT a * 2 $$");
  IPtr<IQXPhysCommand> out = Routine(u"f_out");
  out->Prepare(String(), true);
  // The INOUT argument counts once, as a single parameter both sent and filled, and no extra
  // result parameter is added beside a, b and c.
  ASSERT_EQ(out->GetParams()->GetCount(), 3);
  EXPECT_EQ(out->GetParams()->FindParam(u"b")->GetParamType(), TParamType::ptInputOutput);
  // With a = 1 and b = 2 the function returns b = 3, written over the value sent, and c = 'x1'.
  out->GetParams()->FindParam(u"a")->SetAsVariant(Variant(1));
  out->GetParams()->FindParam(u"b")->SetAsVariant(Variant(2));
  out->Execute(1, 0, true);
  EXPECT_EQ(Param(out.Get(), u"b"), u"3");
  EXPECT_EQ(Param(out.Get(), u"c"), u"x1");

  IPtr<IQXPhysCommand> scalar = Routine(u"f_scalar");
  scalar->Prepare(String(), true);
  // A plain return value has no name in the catalog, so it is found under the name "result".
  ASSERT_TRUE(scalar->GetParams()->FindParam(u"result"));
  EXPECT_EQ(scalar->GetParams()->FindParam(u"result")->GetParamType(), TParamType::ptResult);
  scalar->GetParams()->FindParam(u"a")->SetAsVariant(Variant(21));
  scalar->Execute(1, 0, true);
  EXPECT_EQ(Param(scalar.Get(), u"result"), u"42");
}

TEST_F(PgStoredProcTest, ACompositeResultIsOneParameterPerAttribute) {
  Exec("CREATE TYPE addr_t AS (city text, zip int4)");
  Exec("CREATE FUNCTION f_pair(a int4) RETURNS addr_t LANGUAGE sql AS $$ SELECT 'Oslo'::text, a $$");
  IPtr<IQXPhysCommand> cmd = Routine(u"f_pair");
  cmd->Prepare(String(), true);
  // The input a plus city and zip: the attributes of the composite take the place of a single
  // "result" parameter.
  ASSERT_EQ(cmd->GetParams()->GetCount(), 3);
  EXPECT_EQ(cmd->GetParams()->FindParam(u"city")->GetParamType(), TParamType::ptResult);
  cmd->GetParams()->FindParam(u"a")->SetAsVariant(Variant(150));
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Param(cmd.Get(), u"city"), u"Oslo");
  EXPECT_EQ(Param(cmd.Get(), u"zip"), u"150");
}

TEST_F(PgStoredProcTest, ReturnedCursorsOpenOneAfterAnotherAndNullOnesArePassedOver) {
  // The first cursor's name holds a double quote: the statement must quote it for FETCH and CLOSE.
  Exec("CREATE FUNCTION two(OUT c1 refcursor, OUT c0 refcursor, OUT c2 refcursor) LANGUAGE plpgsql AS $$ BEGIN "
       "c1 := 'q\"one'; OPEN c1 FOR SELECT 1 AS x; c0 := NULL; "
       "c2 := 'two'; OPEN c2 FOR SELECT 'b'::text AS y UNION ALL SELECT 'c'; END $$");
  Exec("CREATE FUNCTION none_(OUT c refcursor) LANGUAGE plpgsql AS $$ BEGIN c := NULL; END $$");
  // A cursor ends with the transaction that opened it, so one transaction must span the call and
  // the reading of each cursor. It is committed only after the last Open.
  Conn->GetTransaction()->StartTransaction();
  IPtr<IQXPhysCommand> cmd = Routine(u"two");
  auto first = std::make_unique<TQXDatSTable>();
  cmd->Define(first.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Open(true);
  // The kind was set to skStoredProc; by the time the command is open it has changed to the kind
  // for routines that return cursors.
  EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcWithCrs);
  // Asked before the fetch ends, so that its closing keeps the cursors to come.
  cmd->SetNextRecordSet(true);
  cmd->Fetch(first.get(), true, true);
  ASSERT_EQ(first->GetRows()->GetCount(), 1);
  EXPECT_EQ(VarToStr(first->GetRows()->GetItemsI(0)->GetData(0)), u"1");
  cmd->Close();
  // This Open moves on to the next cursor rather than starting over. c0 lies between the other two
  // and is NULL, so the command lands on c2.
  cmd->Open(true);
  ASSERT_EQ(cmd->GetState(), TQXPhysCommandState::csOpen);
  auto second = std::make_unique<TQXDatSTable>();
  // The second cursor has other columns than the first (y text, not x int4), so it needs a table
  // defined for it after the move.
  cmd->Define(second.get(), TQXPhysMetaInfoMergeMode::mmReset);
  cmd->Fetch(second.get(), true, true);
  ASSERT_EQ(second->GetRows()->GetCount(), 2);
  EXPECT_EQ(VarToStr(second->GetRows()->GetItemsI(1)->GetData(0)), u"c");
  cmd->Close();
  // No cursor is left: Open raises no error but leaves the command not open, which is how a caller
  // knows that the sequence has ended.
  cmd->Open(true);
  EXPECT_NE(cmd->GetState(), TQXPhysCommandState::csOpen);
  // Turned off before the last Close so that this one ends the sequence instead of keeping it for
  // a further Open.
  cmd->SetNextRecordSet(false);
  cmd->Close();

  // A call whose only cursor is NULL opens no result set.
  IPtr<IQXPhysCommand> none = Routine(u"none_");
  none->Open(true);
  EXPECT_NE(none->GetState(), TQXPhysCommandState::csOpen);
  Conn->GetTransaction()->Commit();
}

TEST_F(PgStoredProcTest, ProceduresRunByCall) {
  Exec("CREATE PROCEDURE p_inc(a int4, INOUT b int4) LANGUAGE plpgsql AS $$ BEGIN b := b + a; END $$");
  Exec("CREATE TABLE log_ (v int4)");
  Exec("CREATE PROCEDURE p_log(v int4) LANGUAGE sql AS $$ INSERT INTO log_ VALUES (v) $$");
  IPtr<IQXPhysCommand> inc = Routine(u"p_inc");
  inc->Prepare(String(), true);
  inc->GetParams()->FindParam(u"a")->SetAsVariant(Variant(5));
  inc->GetParams()->FindParam(u"b")->SetAsVariant(Variant(2));
  inc->Execute(1, 0, true);
  // b goes in as 2 and comes back as 2 + 5.
  EXPECT_EQ(Param(inc.Get(), u"b"), u"7");
  IPtr<IQXPhysCommand> log = Routine(u"p_log");
  log->Prepare(String(), true);
  log->GetParams()->FindParam(u"v")->SetAsVariant(Variant(9));
  log->Execute(1, 0, true);
  // The procedure has no output argument, so its effect is read from the table: the single row
  // inserted holds 9.
  EXPECT_EQ(Count(u"SELECT sum(v) FROM log_"), 9);
}

TEST_F(PgStoredProcTest, DescribingFaults) {
  Exec("CREATE FUNCTION f_var(VARIADIC xs int4[]) RETURNS int4 LANGUAGE sql AS $$ SELECT 1 $$");
  Exec("CREATE FUNCTION f_tab(a int4) RETURNS TABLE(x int4, y text) LANGUAGE sql AS $$ SELECT a, 'y' $$");
  // An unknown routine is 1501; variadic and table arguments describe.
  IPtr<IQXPhysCommand> missing = Routine(u"no_such_routine");
  EXPECT_EQ(QXCode([&] { missing->Prepare(String(), true); }), 1501);
  IPtr<IQXPhysCommand> tab = Routine(u"f_tab");
  // The code 0 stands for a call that raised nothing.
  ASSERT_EQ(QXCode([&] { tab->Prepare(String(), true); }), 0);
  ASSERT_TRUE(tab->GetParams()->FindParam(u"x"));
  // The columns of RETURNS TABLE are described as output parameters, next to the ordinary input a.
  EXPECT_EQ(tab->GetParams()->FindParam(u"x")->GetParamType(), TParamType::ptOutput);
  EXPECT_EQ(tab->GetParams()->FindParam(u"a")->GetParamType(), TParamType::ptInput);
  // The metadata reference is a temporary that ends with this statement; the view is owned here
  // and read afterwards.
  std::unique_ptr<TQXDatSView> variadic(
      Meta()->GetProcArgs(String(), Utf8ToString(Schema), String(), u"f_var", String(), 0));
  // The variadic argument is listed as an ordinary input (1), the return value as a result (4).
  EXPECT_EQ(Rows(variadic.get(), {u"PARAM_NAME", u"PARAM_TYPE"}), u"xs|1;result|4");

  // The argument lists of the catalog, as the server writes them.
  struct TCase {
    const char* Name;
    const char16_t *Types, *Modes, *Names;
    const char16_t* Expected;  // name:type:oid, ";"-separated; "bad x" for a refused mode x
  } cases[] = {
      {"no arguments", u"", u"", u"", u""},
      {"inputs without modes or names", u"23;25", u"", u"", u":1:23;:1:25"},
      {"every mode", u"23;23;23;1007;23", u"i;o;b;v;t", u"a;b;c;d;e", u"a:1:23;b:2:23;c:3:23;d:1:1007;e:2:23"},
      {"fewer names than types", u"23;23", u"i;i", u"a", u"a:1:23;:1:23"},
      {"a type that is no number", u"x1", u"i", u"a", u"a:1:0"},
      {"an unknown mode", u"23", u"z", u"a", u"bad z"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQXProcArgRecs args;
    String result;
    bool bad = false;
    try {
      TQXPhysPgSPDescriber::ParseProcArgs(c.Types, c.Modes, c.Names, args, [&](const String& AMode) {
        result = u"bad " + AMode;
        bad = true;
        // The exception leaves the parser at the mode it does not know and is caught just below,
        // so each case ends in a text to compare.
        throw std::runtime_error("refused");
      });
    } catch (const std::runtime_error&) {
    }
    // After a refusal args may be partly filled; it is skipped so that the result stays "bad z".
    if (!bad)
      for (const TQXProcArgRec& arg : args) {
        if (!result.empty()) result += u";";
        result += arg.FName + u":" + IntToStr(static_cast<int>(arg.FParamType)) + u":" +
                  IntToStr(static_cast<int64_t>(arg.FTypeOid));
      }
    EXPECT_EQ(result, c.Expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Metadata rows

TEST_F(PgStoredProcTest, MetadataRowsFromTheCatalog) {
  Exec("CREATE DOMAIN lo AS oid");
  Exec("CREATE TABLE tf (id int4, name varchar(20), price numeric(10,2), pic lo, num oid)");
  Exec("CREATE FUNCTION ov(a int4) RETURNS int4 LANGUAGE sql AS $$ SELECT a $$");
  // The overloads differ in their input types, which lets the server keep both under one name.
  Exec("CREATE FUNCTION ov(a text, OUT b int4, VARIADIC c int4[]) LANGUAGE sql AS $$ SELECT 1 $$");
  Exec("CREATE PROCEDURE ovp(INOUT x int4) LANGUAGE sql AS $$ SELECT x $$");
  IPtr<IQXPhysConnectionMetadata> meta = Meta();
  const String schema = Utf8ToString(Schema);
  std::unique_ptr<TQXDatSView> fields(meta->GetTableFields(String(), schema, u"tf", String()));
  // The expected text holds the numeric values of the data types, so they are put in by Format
  // instead of being written out. pic and num differ only by the lo domain.
  const int16_t i32 = static_cast<int16_t>(T::dtInt32), str = static_cast<int16_t>(T::dtWideString),
                bcd = static_cast<int16_t>(T::dtBCD), blob = static_cast<int16_t>(T::dtHBlob),
                u32 = static_cast<int16_t>(T::dtUInt32);
  EXPECT_EQ(Rows(fields.get(), {u"COLUMN_NAME", u"COLUMN_DATATYPE", u"COLUMN_PRECISION", u"COLUMN_SCALE",
                                u"COLUMN_LENGTH"}),
            Format(u"id|%d|0|0|0;name|%d|0|0|20;price|%d|10|2|0;pic|%d|0|0|0;num|%d|0|0|0",
                   {i32, str, bcd, blob, u32}));

  // The pattern matches both ov functions and the procedure ovp. Overloads are numbered from 0
  // within a name, so ovp starts again at 0; PROC_TYPE is 1 for the functions and 0 for the
  // procedure.
  std::unique_ptr<TQXDatSView> procs(meta->GetProcs({TQXPhysObjectScope::osMy}, String(), schema, u"ov%"));
  EXPECT_EQ(Rows(procs.get(), {u"PROC_NAME", u"OVERLOAD", u"PROC_TYPE"}), u"ov|0|1;ov|1|1;ovp|0|0");

  // Overload 0 asks for every cached row of the name: asked first, it fetches the first function.
  std::unique_ptr<TQXDatSView> scalar(meta->GetProcArgs(String(), schema, String(), u"ov", String(), 0));
  EXPECT_EQ(Rows(scalar.get(), {u"PARAM_NAME", u"PARAM_TYPE", u"PARAM_DATATYPE"}),
            Format(u"a|1|%d;result|4|%d", {i32, i32}));
  // The second function's arguments: its overload number is its row in the list.
  std::unique_ptr<TQXDatSView> args(meta->GetProcArgs(String(), schema, String(), u"ov", String(), 1));
  // RECNO and PARAM_POSITION both count from 0. The OUT argument b has type 2 and the variadic c
  // type 1, and there is no "result" row because the output is already listed as b.
  EXPECT_EQ(Rows(args.get(), {u"RECNO", u"PARAM_NAME", u"PARAM_POSITION", u"PARAM_TYPE", u"OVERLOAD"}),
            u"0|a|0|1|1;1|b|1|2|1;2|c|2|1|1");
}

}  // namespace
}  // namespace QuonixTest
