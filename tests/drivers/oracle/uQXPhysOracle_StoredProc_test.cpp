// The Oracle command's stored procedures on the stand-in client: routines described with fiMeta
// (procedures, functions, packaged overloads, BOOLEAN in both of the connection's forms, records
// and index-by tables, a REF cursor opened as a result set) and called without it through the
// parameters given; the errors for a routine without a cursor.
#include <gtest/gtest.h>

#include "uQXPhysOracle_Command_fixture.h"

namespace QuonixTest {
namespace {

using F = TFieldType;
using CK = TQXPhysCommandKind;
using P = TParamType;

// What AddObject and AddSubprogram are told to declare. A CPkg gets no arguments or body itself:
// its routines are added under the number AddObject returned for it.
constexpr int CProc = 3, CFunc = 4, CPkg = 5;
// Argument modes for AddArgument. A function's return value is declared as a COut argument with an
// empty name.
constexpr int CIn = 0, COut = 1, CInOut = 2;
// Argument types for AddArgument. CRecord and CIndexBy are composite: their fields or element type
// are added as further arguments under the number that AddArgument returned for them.
constexpr int CVarchar2 = 1, CNumber = 2, CRecord = 250, CIndexBy = 251, CBoolean = 252, CRefCursor = 102;

class OraStoredProcTest : public OraCommandTest {
 protected:
  void SetUp() override {
    OraCommandTest::SetUp();
    const TOCIStandinControl& c = Scene.Control;
    const int add2 = c.AddObject("SCOTT", "ADD2", CProc);
    // The size, precision and scale given here decide the described type: A and C come back as
    // ftBCD, while a CNumber declared without them comes back as ftFMTBcd.
    c.AddArgument(add2, "A", CIn, CNumber, 22, 10, 2);
    c.AddArgument(add2, "B", CInOut, CVarchar2, 20);
    c.AddArgument(add2, "C", COut, CNumber, 22, 10, 2);
    // The column aliases name the output arguments. The columns run C, B and the arguments B, C,
    // so only matching by name gives the right outputs: A = 21 and B = "x" give C = 42 and B =
    // "x!".
    c.SetBodySql(add2, "SELECT :A * 2 AS C, :B || '!' AS B");
    const int f0 = c.AddObject("SCOTT", "F0", CFunc);
    // The unnamed return value is described as a parameter called RESULT, the alias the body uses
    // for it.
    c.AddArgument(f0, "", COut, CNumber);
    c.SetBodySql(f0, "SELECT 42 AS RESULT");
    const int ispos = c.AddObject("SCOTT", "ISPOS", CFunc);
    c.AddArgument(ispos, "", COut, CBoolean);
    c.AddArgument(ispos, "N", CIn, CNumber);
    c.AddArgument(ispos, "FLAG", CIn, CBoolean);
    c.AddArgument(ispos, "OUTF", COut, CBoolean);
    // The cast makes the comparison numeric in whatever form N is bound. 1 - :FLAG negates the
    // flag, so N = 5 with FLAG true gives RESULT true and OUTF false.
    c.SetBodySql(ispos, "SELECT CAST(:N AS REAL) > 0 AS RESULT, 1 - :FLAG AS OUTF");
    const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
    // Two subprograms of one name: overload 1 is the first added, overload 2 the second. The words
    // "one" and "two" in their results tell which of them ran.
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
    // The body opens the cursor argument instead of selecting outputs. With rows 1 to 3 in t,
    // FROM_K = 1 leaves the rows 2 and 3.
    c.SetBodySql(rows, "OPEN :RESULT_SET FOR SELECT k, v FROM t WHERE k > :FROM_K ORDER BY k");
    // Has neither arguments nor a body; it serves only the error cases, which fail before any
    // output is looked at.
    c.AddObject("SCOTT", "NOARGS", CProc);
    Run(u"CREATE TABLE t (k NUMBER(5), v VARCHAR2(10))");
    for (const char16_t* row : {u"1, 'a'", u"2, 'b'", u"3, 'c'"}) Run(String(u"INSERT INTO t VALUES (") + row + u")");
  }
  // The routine AName as a command, described when AMeta.
  IPtr<IQXPhysCommand> Routine(IQXPhysConnection* AConn, const String& AName, bool AMeta, int AOverload = 0) {
    // The command is returned unprepared, because a caller may still have to name the package or
    // add parameters first.
    IPtr<IQXPhysCommand> cmd = QXCommand(AConn, AName);
    cmd->SetCommandKind(CK::skStoredProc);
    cmd->SetOverload(static_cast<uint16_t>(AOverload));
    TQXFetchOptions* fetch = cmd->GetOptions()->GetFetchOptions();
    // fiMeta is set or cleared explicitly, so a test does not depend on the options the command
    // starts with.
    fetch->SetItems(AMeta ? fetch->GetItems().Include(TQXFetchItem::fiMeta) : fetch->GetItems().Exclude(TQXFetchItem::fiMeta));
    return cmd;
  }
  // A null shows as "NULL", which keeps it apart from an empty text.
  static std::string Shown(TQXParam* AParam) {
    return AParam->GetIsNull() ? "NULL" : Utf8Encode(VarToStr(AParam->GetAsVariant()));
  }
};

// Each case prepares a routine, compares the described parameters in order, fills in the inputs,
// executes, and compares the outputs that have an expected text.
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
    // nullptr runs the case on the fixture's connection; a text opens a connection of its own with
    // that BooleanFormat.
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
    // Declared before the command, so that a connection made for one case is let go after the
    // command that uses it.
    IPtr<IQXPhysConnection> conn = c.BooleanFormat
                                       ? Scene.Make(String(u"Database=scott/tiger@orcl;BooleanFormat=") + c.BooleanFormat)
                                       : Conn;
    if (c.BooleanFormat) conn->Open();
    IPtr<IQXPhysCommand> cmd = Routine(conn.Get(), c.Routine, true, c.Overload);
    cmd->SetBaseObjectName(c.Package);
    // No text is passed, since Routine has already named the routine. With fiMeta on, preparing
    // fills the parameter list read below, so overload and package must be set by now.
    cmd->Prepare(String(), true);
    TQXParams* params = cmd->GetParams();
    // An assertion that ends the test, because the loops below index the parameters by the case's
    // arguments.
    ASSERT_EQ(params->GetCount(), static_cast<int>(c.Args.size()));
    for (size_t i = 0; i < c.Args.size(); ++i) {
      const TArg& a = c.Args[i];
      TQXParam* p = params->GetItems(static_cast<int>(i));
      EXPECT_EQ(Utf8Encode(p->GetName()), Utf8Encode(a.Name));
      EXPECT_EQ(p->GetParamType(), a.Type) << Utf8Encode(a.Name);
      EXPECT_EQ(p->GetDataType(), a.DataType) << Utf8Encode(a.Name);
      // Only an unassigned value is skipped, which leaves pure outputs untouched.
      if (!VarIsEmpty(a.In)) p->SetAsVariant(a.In);
    }
    // Preparing replaces the general skStoredProc by the kind found: none of these routines has a
    // cursor argument.
    EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcNoCrs);
    cmd->Execute(1, 0, true);
    for (size_t i = 0; i < c.Args.size(); ++i) {
      if (!c.Args[i].Out) continue;
      EXPECT_EQ(Shown(params->GetItems(static_cast<int>(i))), c.Args[i].Out) << Utf8Encode(c.Args[i].Name);
    }
  }
}

// Record bodies: the fields of AFrom into those of ATo, moved on: N + 1, S with "!", B flipped.
void MoveRecord(const TOCIStandinControl& c, void* ACall, const std::string& AFrom, const std::string& ATo) {
  // Each field is read and turned into a new string before the same field is written, so AFrom and
  // ATo may name one record, as RECIO needs. A null field stays null.
  const char* n = c.ArgGet(ACall, (AFrom + ".N").c_str());
  c.ArgSet(ACall, (ATo + ".N").c_str(), n ? std::to_string(std::atoi(n) + 1).c_str() : nullptr);
  const char* text = c.ArgGet(ACall, (AFrom + ".S").c_str());
  c.ArgSet(ACall, (ATo + ".S").c_str(), text ? (std::string(text) + "!").c_str() : nullptr);
  const char* b = c.ArgGet(ACall, (AFrom + ".B").c_str());
  // Booleans reach a body as the texts "TRUE" and "FALSE".
  c.ArgSet(ACall, (ATo + ".B").c_str(), b ? (std::string(b) == "TRUE" ? "FALSE" : "TRUE") : nullptr);
}
// AControl is the pointer handed to SetBody, here the scene's control, through which the body
// reads and sets the arguments of ACall.
int RecordInOutBody(void* ACall, void* AControl) {
  MoveRecord(*static_cast<const TOCIStandinControl*>(AControl), ACall, "R", "R");
  return 0;
}
int RecordInToOutBody(void* ACall, void* AControl) {
  MoveRecord(*static_cast<const TOCIStandinControl*>(AControl), ACall, "RI", "RO");
  return 0;
}
// Doubles the elements of T, keeps the first KEEP of them; S their sum in.
int TableBody(void* ACall, void* AControl) {
  const auto& c = *static_cast<const TOCIStandinControl*>(AControl);
  // "T#" holds the element count of table T; the elements are "T(1)" up to "T(count)".
  const int count = std::atoi(c.ArgGet(ACall, "T#"));
  int sum = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string element = "T(" + std::to_string(i) + ")";
    const char* v = c.ArgGet(ACall, element.c_str());
    // A null element adds nothing to the sum and stays null.
    if (!v) continue;
    // The sum takes the value as it came in, before doubling: 1,2,3 gives S = 6 although the table
    // becomes 2,4,6.
    sum += std::atoi(v);
    c.ArgSet(ACall, element.c_str(), std::to_string(std::atoi(v) * 2).c_str());
  }
  c.ArgSet(ACall, "S", std::to_string(sum).c_str());
  // Lowering the count is what shortens the table: with KEEP = 2, the elements 2,4,6 come back as
  // 2,4 and the third is lost.
  c.ArgSet(ACall, "T#", c.ArgGet(ACall, "KEEP"));
  return 0;
}
// The elements of table W: "w1" .. "w<N>".
int WordsBody(void* ACall, void* AControl) {
  const auto& c = *static_cast<const TOCIStandinControl*>(AControl);
  const char* n = c.ArgGet(ACall, "N");
  c.ArgSet(ACall, "W#", n);
  // A null N ends the loop before atoi could be given a null pointer.
  for (int i = 1; n && i <= std::atoi(n); ++i)
    c.ArgSet(ACall, ("W(" + std::to_string(i) + ")").c_str(), ("w" + std::to_string(i)).c_str());
  return 0;
}

// A record argument of type SCOTT.PKG.REC: N NUMBER, S VARCHAR2(10), B BOOLEAN.
void RecordArg(const TOCIStandinControl& c, int ARoutine, const char* AName, int AMode) {
  // The zeros fill the places of size, precision and scale so that the type's package, owner and
  // name can follow. The fields are then added under r with the record's own mode.
  const int r = c.AddArgument(ARoutine, AName, AMode, CRecord, 0, 0, 0, "PKG", "SCOTT", "REC");
  c.AddArgument(r, "N", AMode, CNumber);
  c.AddArgument(r, "S", AMode, CVarchar2, 10);
  c.AddArgument(r, "B", AMode, CBoolean);
}

// A record is described as one parameter per field, such as R$N, and an index-by table as one
// array parameter. The bodies are C++ functions that see the record fields and table elements by
// name.
TEST_F(OraStoredProcTest, RecordsAndIndexByTablesGoThroughTheGeneratedBlock) {
  const TOCIStandinControl& c = Scene.Control;
  const int recio = c.AddObject("SCOTT", "RECIO", CProc);
  RecordArg(c, recio, "R", CInOut);
  // SetBody takes a plain void pointer, hence the cast; the bodies turn it back into a const
  // control.
  c.SetBody(recio, RecordInOutBody, const_cast<TOCIStandinControl*>(&c));
  const int recmove = c.AddObject("SCOTT", "RECMOVE", CProc);
  RecordArg(c, recmove, "RI", CIn);
  RecordArg(c, recmove, "RO", COut);
  c.SetBody(recmove, RecordInToOutBody, const_cast<TOCIStandinControl*>(&c));
  const int tabs = c.AddObject("SCOTT", "TABS", CPkg);
  const int sumtab = c.AddSubprogram(tabs, "SUMTAB", CProc);
  // The inner call adds the table T, the outer one its unnamed element type under it.
  c.AddArgument(c.AddArgument(sumtab, "T", CInOut, CIndexBy), "", CInOut, CNumber);
  c.AddArgument(sumtab, "KEEP", CIn, CNumber);
  c.AddArgument(sumtab, "S", COut, CNumber);
  c.SetBody(sumtab, TableBody, const_cast<TOCIStandinControl*>(&c));
  const int words = c.AddSubprogram(tabs, "WORDS", CProc);
  c.AddArgument(words, "N", CIn, CNumber);
  c.AddArgument(c.AddArgument(words, "W", COut, CIndexBy), "", COut, CVarchar2, 10);
  c.SetBody(words, WordsBody, const_cast<TOCIStandinControl*>(&c));

  // Values by parameter name: a table's elements separated by ",", "NULL" for NULL. The runs of
  // a case go on the same prepared command.
  using TValues = std::vector<std::pair<const char16_t*, std::string>>;
  // A parameter missing from In keeps what the previous run left in it, and one missing from Out
  // is not compared.
  struct TRun {
    TValues In;
    TValues Out;
  };
  struct TCase {
    const char* Name;
    const char16_t* Package;
    const char16_t* Routine;
    std::vector<std::pair<const char16_t*, bool>> Params;  // in order; whether an index-by table
    std::vector<TRun> Runs;
  };
  const TCase cases[] = {
      {"an in out record",
       u"",
       u"RECIO",
       {{u"R$N", false}, {u"R$S", false}, {u"R$B", false}},
       {{{{u"R$N", "1"}, {u"R$S", "x"}, {u"R$B", "True"}}, {{u"R$N", "2"}, {u"R$S", "x!"}, {u"R$B", "False"}}},
        {{{u"R$N", "41"}, {u"R$S", "NULL"}, {u"R$B", "False"}}, {{u"R$N", "42"}, {u"R$S", "NULL"}, {u"R$B", "True"}}}}},
      {"a record in, another out",
       u"",
       u"RECMOVE",
       {{u"RI$N", false}, {u"RI$S", false}, {u"RI$B", false}, {u"RO$N", false}, {u"RO$S", false}, {u"RO$B", false}},
       {{{{u"RI$N", "7"}, {u"RI$S", "abc"}, {u"RI$B", "NULL"}}, {{u"RO$N", "8"}, {u"RO$S", "abc!"}, {u"RO$B", "NULL"}}}}},
      // The elements past the count that came back are NULL; the next run sends all again.
      {"an in out table its routine shortens",
       u"TABS",
       u"SUMTAB",
       {{u"T", true}, {u"KEEP", false}, {u"S", false}},
       {{{{u"T", "1,2,3"}, {u"KEEP", "2"}}, {{u"T", "2,4,NULL"}, {u"S", "6"}}},
        {{{u"T", "5,6,7"}, {u"KEEP", "3"}}, {{u"T", "10,12,14"}, {u"S", "18"}}}}},
      {"an out table of texts",
       u"TABS",
       u"WORDS",
       {{u"N", false}, {u"W", true}},
       {{{{u"N", "2"}, {u"W", "NULL,NULL,NULL"}}, {{u"W", "w1,w2,NULL"}}}, {{{u"N", "3"}}, {{u"W", "w1,w2,w3"}}}}},
  };
  // Splits at each comma and adds the rest after the last one, so a text without a comma gives one
  // part: "1,2,3" gives three, "x" one.
  auto split = [](const std::string& AText) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = AText.find(',', start)) != std::string::npos; start = comma + 1)
      parts.push_back(AText.substr(start, comma - start));
    parts.push_back(AText.substr(start));
    return parts;
  };
  // Counted before the first command is prepared, so that whatever the commands allocate must be
  // gone again at the end.
  const int handles = Scene.Control.LiveHandles();
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), t.Routine, true);
    cmd->SetBaseObjectName(t.Package);
    cmd->Prepare(String(), true);
    TQXParams* params = cmd->GetParams();
    ASSERT_EQ(params->GetCount(), static_cast<int>(t.Params.size()));
    for (size_t i = 0; i < t.Params.size(); ++i) {
      TQXParam* p = params->GetItems(static_cast<int>(i));
      EXPECT_EQ(Utf8Encode(p->GetName()), Utf8Encode(t.Params[i].first));
      EXPECT_EQ(p->GetArrayType() == TQXParamArrayType::atPLSQLTable, t.Params[i].second) << Utf8Encode(p->GetName());
    }
    for (const TRun& run : t.Runs) {
      for (const auto& [name, value] : run.In) {
        TQXParam* p = params->ParamByName(name);
        const bool table = p->GetArrayType() == TQXParamArrayType::atPLSQLTable;
        const std::vector<std::string> values = split(value);
        // The size has to be set before the elements are written. It also makes room for output: W
        // gets three NULLs in its first run, and the second run, which gives only N, returns
        // w1,w2,w3 in that room.
        if (table) p->SetArraySize(static_cast<int>(values.size()));
        for (size_t e = 0; e < values.size(); ++e) {
          // Index -1 addresses the value of a parameter that is no table.
          const int index = table ? static_cast<int>(e) : -1;
          if (values[e] == "NULL")
            p->Clear(index);
          else if (p->GetDataType() == F::ftBoolean)
            p->SetAsVariants(index, Variant(values[e] == "True"));
          else
            p->SetAsVariants(index, Variant(Utf8Decode(values[e])));
        }
      }
      cmd->Execute(1, 0, true);
      for (const auto& [name, expected] : run.Out) {
        TQXParam* p = params->ParamByName(name);
        const bool table = p->GetArrayType() == TQXParamArrayType::atPLSQLTable;
        std::string got;
        // The array keeps its size when the routine returns fewer elements, so a T of three
        // shortened to two reads "2,4,NULL".
        for (int e = 0; e < (table ? p->GetArraySize() : 1); ++e) {
          const int index = table ? e : -1;
          got += (e ? "," : "") +
                 (p->GetIsNulls(index) ? std::string("NULL") : Utf8Encode(VarToStr(p->GetAsVariants(index))));
        }
        EXPECT_EQ(got, expected) << Utf8Encode(name);
      }
    }
    // Releases what the prepared command holds, for the handle count after the loop.
    cmd->Disconnect();
  }
  EXPECT_EQ(Scene.Control.LiveHandles(), handles);
}

// With fiMeta off nothing is described: the parameters added by hand supply names, types and
// modes. ftInteger is accepted where the description would give ftBCD.
TEST_F(OraStoredProcTest, WithoutMetaTheCallTakesTheParametersGiven) {
  IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), u"ADD2", false);
  TQXParams* params = cmd->GetParams();
  params->Add(u"A", F::ftInteger, 0, P::ptInput)->SetAsVariant(Variant(4));
  // The size leaves room for the longer text that comes back: "y" goes in, "y!" comes out.
  params->Add(u"B", F::ftString, 20, P::ptInputOutput)->SetAsVariant(Variant(String(u"y")));
  params->Add(u"C", F::ftInteger, 0, P::ptOutput);
  // There is no Prepare before this; executing has to prepare the call itself.
  cmd->Execute(1, 0, true);
  EXPECT_EQ(Shown(params->ParamByName(u"B")), "y!");
  EXPECT_EQ(Shown(params->ParamByName(u"C")), "8");
}

TEST_F(OraStoredProcTest, AReturnedCursorOpensAsAResultSetAndARoutineWithoutOneFails) {
  const int handles = Scene.Control.LiveHandles();
  {
    IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), u"ROWS_AFTER", true);
    cmd->Prepare(String(), true);
    // The cursor argument makes this the kind with a cursor, unlike the routines without one,
    // which become skStoredProcNoCrs.
    EXPECT_EQ(cmd->GetCommandKind(), CK::skStoredProcWithCrs);
    EXPECT_EQ(cmd->GetParams()->ParamByName(u"RESULT_SET")->GetDataType(), F::ftCursor);
    // Two runs on one prepared command show that the cursor is opened anew with the changed value:
    // from 1 gives two rows starting at "b", from 0 three rows starting at "a".
    for (int from : {1, 0}) {
      SCOPED_TRACE(from);
      cmd->GetParams()->ParamByName(u"FROM_K")->SetAsVariant(Variant(from));
      std::unique_ptr<TQXDatSTable> table = Fetch(cmd.Get());
      ASSERT_EQ(table->GetRows()->GetCount(), 3 - from);
      EXPECT_EQ(VarToStr(table->GetRows()->GetItemsI(0)->GetData(1)), from == 1 ? u"b" : u"a");
      // The result set is closed before the command is opened again with another value.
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
  // The code depends on what is known of the routine: 1308 with neither parameters nor a
  // description, 1305 once it has been described and no cursor was found.
  const TCase cases[] = {
      {"no parameters, no fiMeta", u"NOARGS", false, 1308},
      {"no parameters, described", u"NOARGS", true, 1305},
      {"parameters, described", u"ADD2", true, 1305},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    IPtr<IQXPhysCommand> cmd = Routine(Conn.Get(), c.Routine, c.Meta);
    // Outside the check below on purpose of order: preparing must succeed here, and the expected
    // code has to come from opening the result set.
    cmd->Prepare(String(), true);
    // NOARGS has no parameter to look up; of ADD2 only the input A is given a value.
    if (cmd->GetParams()->GetCount() > 0) cmd->GetParams()->ParamByName(u"A")->SetAsVariant(Variant(1));
    EXPECT_EQ(QXCode([&] { Fetch(cmd.Get()); }), c.Code);
  }
}

}  // namespace
}  // namespace QuonixTest
