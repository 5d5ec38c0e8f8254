// The Oracle command's stored procedures on the stand-in client: routines described with fiMeta
// (procedures, functions, packaged overloads, BOOLEAN in both of the connection's forms, a REF
// cursor opened as a result set) and called without it through the parameters given; the errors
// for a routine without a cursor.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using CK = TQXPhysCommandKind;
using P = TParamType;

constexpr int CProc = 3, CFunc = 4, CPkg = 5;
constexpr int CIn = 0, COut = 1, CInOut = 2;
constexpr int CVarchar2 = 1, CNumber = 2, CBoolean = 252, CRefCursor = 102;

class OraStoredProcTest : public OraCommandTest {
 protected:
  void SetUp() override {
    OraCommandTest::SetUp();
    const TOCIStandinControl& c = Scene.Control;
    const int add2 = c.AddObject("SCOTT", "ADD2", CProc);
    c.AddArgument(add2, "A", CIn, CNumber, 22, 10, 2);
    c.AddArgument(add2, "B", CInOut, CVarchar2, 20);
    c.AddArgument(add2, "C", COut, CNumber, 22, 10, 2);
    c.SetBodySql(add2, "SELECT :A * 2 AS C, :B || '!' AS B");
    const int f0 = c.AddObject("SCOTT", "F0", CFunc);
    c.AddArgument(f0, "", COut, CNumber);
    c.SetBodySql(f0, "SELECT 42 AS RESULT");
    const int ispos = c.AddObject("SCOTT", "ISPOS", CFunc);
    c.AddArgument(ispos, "", COut, CBoolean);
    c.AddArgument(ispos, "N", CIn, CNumber);
    c.AddArgument(ispos, "FLAG", CIn, CBoolean);
    c.AddArgument(ispos, "OUTF", COut, CBoolean);
    c.SetBodySql(ispos, "SELECT CAST(:N AS REAL) > 0 AS RESULT, 1 - :FLAG AS OUTF");
    const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
    const int ov1 = c.AddSubprogram(pkg, "OV", CProc);
    c.AddArgument(ov1, "A", CIn, CNumber);
    c.AddArgument(ov1, "R", COut, CVarchar2, 20);
    c.SetBodySql(ov1, "SELECT 'one ' || :A AS R");
    const int ov2 = c.AddSubprogram(pkg, "OV", CProc);
    c.AddArgument(ov2, "A", CIn, CVarchar2, 10);
    c.AddArgument(ov2, "B", CIn, CNumber);
    c.AddArgument(ov2, "R", COut, CVarchar2, 20);
    c.SetBodySql(ov2, "SELECT 'two ' || :A || :B AS R");
    const int rows = c.AddObject("SCOTT", "ROWS_AFTER", CProc);
    c.AddArgument(rows, "FROM_K", CIn, CNumber);
    c.AddArgument(rows, "RESULT_SET", COut, CRefCursor);
    c.SetBodySql(rows, "OPEN :RESULT_SET FOR SELECT k, v FROM t WHERE k > :FROM_K ORDER BY k");
    c.AddObject("SCOTT", "NOARGS", CProc);
    Run(u"CREATE TABLE t (k NUMBER(5), v VARCHAR2(10))");
    for (const char16_t* row : {u"1, 'a'", u"2, 'b'", u"3, 'c'"}) Run(String(u"INSERT INTO t VALUES (") + row + u")");
  }
  // The routine AName as a command, described when AMeta.
  IPtr<IQXPhysCommand> Routine(IQXPhysConnection* AConn, const String& AName, bool AMeta, int AOverload = 0) {
    IPtr<IQXPhysCommand> cmd = QXCommand(AConn, AName);
    cmd->SetCommandKind(CK::skStoredProc);
    cmd->SetOverload(static_cast<uint16_t>(AOverload));
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    fetch->SetItems(AMeta ? fetch->GetItems().Include(TQXFetchItem::fiMeta) : fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    return cmd;
  }
  static std::string Shown(TQXParam* AParam) {
    return AParam->GetIsNull() ? "NULL" : Utf8Encode(VarToStr(AParam->GetAsVariant()));
  }
};

TEST_F(OraStoredProcTest, DescribedRoutinesGetTheirParametersAndGiveTheirOutputs) {
  struct TArg {
    const char16_t* Name;
    P Type;
    F DataType;
    Variant In;          // Unassigned: none given
    const char* Out;     // what it holds after the call, nullptr when not looked at
  };
  struct TCase {
    const char* Name;
    const char16_t* Package;
    const char16_t* Routine;
    int Overload;
    const char16_t* BooleanFormat;
    std::vector<TArg> Args;
  };
  const TCase cases[] = {
      {"procedure", u"", u"ADD2", 0, nullptr,
       {{u"A", P::ptInput, F::ftBCD, Variant(21), nullptr},
        {u"B", P::ptInputOutput, F::ftWideString, Variant(String(u"x")), "x!"},
        {u"C", P::ptOutput, F::ftBCD, Variant(), "42"}}},
      {"function", u"", u"F0", 0, nullptr, {{u"RESULT", P::ptResult, F::ftFMTBcd, Variant(), "42"}}},
      {"packaged, first overload", u"PKG", u"OV", 1, nullptr,
       {{u"A", P::ptInput, F::ftFMTBcd, Variant(5), nullptr}, {u"R", P::ptOutput, F::ftWideString, Variant(), "one 5"}}},
      {"packaged, second overload", u"PKG", u"OV", 2, nullptr,
       {{u"A", P::ptInput, F::ftWideString, Variant(String(u"a")), nullptr},
        {u"B", P::ptInput, F::ftFMTBcd, Variant(7), nullptr},
        {u"R", P::ptOutput, F::ftWideString, Variant(), "two a7"}}},
      {"booleans as integers", u"", u"ISPOS", 0, nullptr,
       {{u"RESULT", P::ptResult, F::ftBoolean, Variant(), "True"},
        {u"N", P::ptInput, F::ftFMTBcd, Variant(5), nullptr},
        {u"FLAG", P::ptInput, F::ftBoolean, Variant(true), nullptr},
        {u"OUTF", P::ptOutput, F::ftBoolean, Variant(), "False"}}},
      {"booleans as texts", u"", u"ISPOS", 0, u"String",
       {{u"RESULT", P::ptResult, F::ftBoolean, Variant(), "False"},
        {u"N", P::ptInput, F::ftFMTBcd, Variant(-5), nullptr},
        {u"FLAG", P::ptInput, F::ftBoolean, Variant(false), nullptr},
        {u"OUTF", P::ptOutput, F::ftBoolean, Variant(), "True"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysConnection> conn = c.BooleanFormat
                                       ? Scene.Make(String(u"Database=scott/tiger@orcl;BooleanFormat=") + c.BooleanFormat)
                                       : Conn;
    if (c.BooleanFormat) conn->Open();
    IPtr<IQXPhysCommand> cmd = Routine(conn.Get(), c.Routine, true, c.Overload);
    cmd->SetBaseObjectName(c.Package);
    cmd->Prepare(String(), true);
    TQXParams* params = cmd->GetParams();
    ASSERT_EQ(params->GetCount(), static_cast<int>(c.Args.size()));
    for (size_t i = 0; i < c.Args.size(); ++i) {
      const TArg& a = c.Args[i];
      TQXParam* p = params->GetItems(static_cast<int>(i));
      EXPECT_EQ(Utf8Encode(p->GetName()), Utf8Encode(a.Name));
      EXPECT_EQ(p->GetParamType(), a.Type) << Utf8Encode(a.Name);
      EXPECT_EQ(p->GetDataType(), a.DataType) << Utf8Encode(a.Name);
      if (!VarIsEmpty(a.In)) p->SetAsVariant(a.In);
    }
    EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcNoCrs);
    cmd->Execute(1, 0, true);
    for (size_t i = 0; i < c.Args.size(); ++i) {
      if (!c.Args[i].Out) continue;
      EXPECT_EQ(Shown(params->GetItems(static_cast<int>(i))), c.Args[i].Out) << Utf8Encode(c.Args[i].Name);
    }
  }
}

TEST_F(OraStoredProcTest, WithoutMetaTheCallTakesTheParametersGiven) {
  IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), u"ADD2", false);
  TQXParams* params = cmd->GetParams();
  params->Add(u"A", F::ftInteger, 0, P::ptInput)->SetAsVariant(Variant(4));
  params->Add(u"B", F::ftString, 20, P::ptInputOutput)->SetAsVariant(Variant(String(u"y")));
  params->Add(u"C", F::ftInteger, 0, P::ptOutput);
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Shown(params->ParamByName(u"B")), "y!");
  EXPECT_EQ(Shown(params->ParamByName(u"C")), "8");
}

TEST_F(OraStoredProcTest, AReturnedCursorOpensAsAResultSetAndARoutineWithoutOneFails) {
  const int handles = Scene.Control.LiveHandles();
  {
    IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), u"ROWS_AFTER", true);
    cmd->Prepare(String(), true);
    EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcWithCrs);
    EXPECT_EQ(cmd->GetParams()->ParamByName(u"RESULT_SET")->GetDataType(), F::ftCursor);
    for (int from : {1, 0}) {
      SCOPED_TRACE(from);
      cmd->GetParams()->ParamByName(u"FROM_K")->SetAsVariant(Variant(from));
      std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
      ASSERT_EQ(table->GetRows()->GetCount(), 3 - from);
      EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(1)), from == 1 ? u"b" : u"a");
      cmd->Close();
    }
    cmd->Disconnect();
  }
  EXPECT_EQ(Scene.Control.LiveHandles(), handles);
  struct TCase {
    const char* Name;
    const char16_t* Routine;
    bool Meta;
    int Code;
  };
  const TCase cases[] = {
      {"no parameters, no fiMeta", u"NOARGS", false, 1308},
      {"no parameters, described", u"NOARGS", true, 1305},
      {"parameters, described", u"ADD2", true, 1305},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), c.Routine, c.Meta);
    cmd->Prepare(String(), true);
    if (cmd->GetParams()->GetCount() > 0) cmd->GetParams()->ParamByName(u"A")->SetAsVariant(Variant(1));
    EXPECT_EQ(QXCode([&] { Fetch(cmd.Get()); }), c.Code);
  }
}

}  // namespace
}  // namespace QuonixTest
