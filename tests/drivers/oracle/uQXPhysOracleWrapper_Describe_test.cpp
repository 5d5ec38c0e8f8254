// Describing routines on the stand-in's catalogue, and the PL/SQL blocks the describer builds to
// call them: the block's text line by line, the bind variables it reports, and the block run on
// the stand-in with values in and out.
#include <map>

#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysOracle_fixture.h"
#include "uQXStanUtil.h"

namespace QuonixTest {
namespace {

using DT = TOCIVarDataType;
using VT = TOCIVarType;

constexpr int CProc = 3, CFunc = 4, CPkg = 5, CTable = 2;
// Argument modes. The tests expect them back as odIn, odOut and odInOut, in that order.
constexpr int CIn = 0, COut = 1, CInOut = 2;
// Type codes of arguments. A record or an index-by table is described by child arguments:
// AddArgument returns an id, and passing that id as the parent adds a field or the table's element
// type.
constexpr int CVarchar2 = 1, CNumber = 2, CRecord = 250, CIndexBy = 251, CBoolean = 252;

// A connected scene whose catalogue a case fills.
struct TDescScene : TServerScene {
  // Connecting here means Service is ready before a case fills the catalogue, and a handle count
  // taken later already includes the connection's own handles.
  TDescScene() { Connect(); }
  const TOCIStandinControl& Ctl() const { return Client.Control; }
  // AOverload 0 means that no overload was asked for. The describer comes back without having
  // described anything: callers run Describe, then LocateProc, then BuildSQL, and CleanUp to
  // release what it holds. It works on this scene's service, so the scene has to outlive it.
  std::unique_ptr<TOCIPLSQLDescriber> ForProc(const String& APackage, const String& AProc, int AOverload = 0) {
    return TOCIPLSQLDescriber::CreateForProc(Service.get(), APackage, AProc, AOverload, nullptr);
  }
};

// The Oracle error code of the first record of what AAction raises natively; 0 when nothing.
template <class F>
int NativeCode(F AAction) {
  // Only native exceptions are turned into a number; an exception of another type passes through
  // and fails the test.
  try {
    AAction();
  } catch (const EOCINativeException& e) {
    // An exception without records gives -1, so it cannot be mistaken for the 0 of an action that
    // raised nothing.
    return e.GetErrorCount() ? e.GetErrors(0)->GetErrorCode() : -1;
  }
  return 0;
}

// Walks one TOCIDescribe through successive names, so each DescribeName also has to replace what
// the previous one left. The handle counts before and after the inner block show that destroying
// the object releases everything it allocated.
TEST(OCIDescribe, ByNameTheRetryAsAPublicSynonymListsAndAttributes) {
  TDescScene scene;
  const TOCIStandinControl& c = scene.Ctl();
  // The baseline is taken after the connection is made and before the describe object exists. The
  // last line of the test compares against it once that object is gone.
  const int live = c.LiveHandles() + c.LiveDescriptors();
  const int p = c.AddObject("SCOTT", "P", CProc);
  c.AddArgument(p, "A", CIn, CNumber, 22, 10, 2);
  c.AddArgument(p, "B", COut, CVarchar2, 20);
  // The procedure lives in another schema and is reachable through a public synonym alone, so the
  // plain lookup of its name fails and the retry is needed.
  c.AddObject("OTHER", "ONLY_PUBLIC", CProc);
  c.AddSynonym("PUBLIC", "ONLY_PUBLIC", "OTHER", "ONLY_PUBLIC");
  {
    TOCIDescribe descr(scene.Service.get());
    // Given in lower case, the name still finds P, as an unquoted name should.
    descr.DescribeName(u"p");
    EXPECT_EQ(descr.GetUB1(123), CProc);
    EXPECT_EQ(Utf8Encode(descr.GetText(4)), "P");
    EXPECT_FALSE(descr.IsListOpened());
    // Opening the argument list returns its number of entries. While it is open the select items
    // come from the list, counted from 1, so items 1 and 2 are A and B.
    EXPECT_EQ(descr.OpenList(108), 2u);
    EXPECT_TRUE(descr.IsListOpened());
    std::unique_ptr<TOCISelectItem> a = descr.GetSelectItem(1);
    // Fatal on failure, because the following lines dereference the item.
    ASSERT_TRUE(a);
    EXPECT_EQ(Utf8Encode(a->GetNAME()), "A");
    EXPECT_EQ(a->GetDataType(), DT::otNumber);
    EXPECT_EQ(a->GetDataPrecision(), 10);
    EXPECT_EQ(a->GetDataScale(), 2);
    EXPECT_EQ(a->GetVarType(), VT::odIn);
    EXPECT_EQ(descr.GetSelectItem(2)->GetVarType(), VT::odOut);
    // Past the last entry: nothing, not an error.
    EXPECT_FALSE(descr.GetSelectItem(3));
    // Closing has to restore the object's own descriptor. Without that, the name read below would
    // not be the procedure's.
    descr.CloseList();
    EXPECT_FALSE(descr.IsListOpened());
    // The object's own descriptor is current again.
    EXPECT_EQ(Utf8Encode(descr.GetText(4)), "P");

    // Still executing: asked again once the service has yielded.
    int yields = 0;
    scene.Service->SetOnYield([&yields](TOCIService*) { ++yields; });
    // The injected result makes one describe call answer that it is still executing. Exactly one
    // yield is therefore expected before the repeated call succeeds, and the kind read afterwards
    // shows that the repeat delivered a usable description.
    c.Inject("OCIDescribeAny", 1, -3123);
    descr.DescribeName(u"P");
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(descr.GetUB1(123), CProc);

    // Not in the schema: described by the retry as a public synonym.
    descr.DescribeName(u"ONLY_PUBLIC");
    // The kind is 7 and not CProc: the descriptor stands on the synonym itself, and DescribeName
    // does not go on to its target. Attribute 9 then names the schema the synonym points to.
    EXPECT_EQ(descr.GetUB1(123), 7);
    EXPECT_EQ(Utf8Encode(descr.GetText(9)), "OTHER");
    // The 25 characters are exactly the expected text: 5 for name=, 8 for the quoted PUBLIC, 1 for
    // the dot and 11 for ONLY_PUBLIC. Whatever the recorded detail holds after that is ignored.
    EXPECT_EQ(c.LastDetail("OCIDescribeAny").substr(0, 25), "name=\"PUBLIC\".ONLY_PUBLIC");
    // Neither: the first refusal is raised, naming the name as given.
    String message;
    // Counted as a difference because the earlier names have already made calls. Two are expected
    // for NOPE: the name as given, then the retry as a public synonym.
    const int before = c.CallsOf("OCIDescribeAny");
    EXPECT_EQ(QXCode([&] { descr.DescribeName(u"NOPE"); }, message), 1300);
    EXPECT_EQ(c.CallsOf("OCIDescribeAny") - before, 2);
    EXPECT_NE(Utf8Encode(message).find("ORA-04043: object NOPE does not exist"), std::string::npos)
        << Utf8Encode(message);
  }
  // Checked outside the block, when the destructor of the describe object has run.
  EXPECT_EQ(c.LiveHandles() + c.LiveDescriptors(), live);
}

// A package with two overloads of OV and a few others, a private synonym of it, a public synonym
// of a procedure elsewhere, and a table.
void FillPackage(const TOCIStandinControl& c) {
  // The order of the AddSubprogram calls matters: overloads are numbered in it, and the package
  // listing returns subprograms in it. OV with one argument is therefore overload 1 and OV with
  // two arguments overload 2.
  const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
  const int ov1 = c.AddSubprogram(pkg, "OV", CProc);
  c.AddArgument(ov1, "A", CIn, CNumber);
  // Placed between the two overloads on purpose of the count: the second OV is third in the
  // package but still overload 2. Its lower-case name can be called only in quotes.
  c.AddSubprogram(pkg, "lower_p", CProc);
  const int ov2 = c.AddSubprogram(pkg, "OV", CProc);
  c.AddArgument(ov2, "A", CIn, CVarchar2, 10);
  c.AddArgument(ov2, "B", CIn, CNumber);
  // A function's result is an argument of its own, with mode out, added ahead of any parameters.
  // It therefore counts as one bind variable when the call is built.
  const int f = c.AddSubprogram(pkg, "F", CFunc);
  c.AddArgument(f, "", COut, CNumber);
  // The synonym's schema and name come first, then the schema and name of its target.
  c.AddSynonym("SCOTT", "SYN_PKG", "SCOTT", "PKG");
  c.AddObject("OTHER", "REMOTE_P", CProc);
  c.AddSynonym("PUBLIC", "REMOTE_P", "OTHER", "REMOTE_P");
  c.AddObject("SCOTT", "T", CTable);
}

// Each case gets a fresh scene and runs Describe and LocateProc together, then checks either the
// refusal or the chosen subprogram. The choice is checked by the name it is called by and by the
// number of variables BuildSQL reports, which tells the two OV overloads apart.
TEST(OCIPLSQLDescriber, DescribeResolvesSynonymsPicksOverloadsAndRefusesWhatItCannotCall) {
  struct TCase {
    const char16_t* Package;
    const char16_t* Proc;
    int Overload;
    bool Exact;
    int Code;  // 0, a library code, or -N for the native code N
    const char* SPName;
    // -1 skips the building of the block, for the ambiguous case where no single subprogram has
    // been settled on. A function's result is included, so F counts 1 without having parameters.
    int Arguments;  // of the chosen subprogram
    bool Ambiguous;
  };
  const TCase cases[] = {
      // Overloads by ordinal: 0 and 1 the first, 2 the second, 3 none.
      {u"PKG", u"OV", 0, false, 0, "PKG.OV", 1, false},
      {u"PKG", u"OV", 1, false, 0, "PKG.OV", 1, false},
      {u"PKG", u"OV", 2, false, 0, "PKG.OV", 2, false},
      {u"PKG", u"OV", 3, false, 1329, nullptr, 0, false},
      {u"PKG", u"NOTHERE", 0, false, 1329, nullptr, 0, false},
      // Exact: a name with overloads and none asked for is ambiguous; one asked for is taken.
      {u"PKG", u"OV", 0, true, 0, "PKG.OV", -1, true},
      {u"PKG", u"OV", 2, true, 0, "PKG.OV", 2, false},
      {u"PKG", u"F", 0, true, 0, "PKG.F", 1, false},
      // The name of a quoted subprogram is matched in its case.
      {u"PKG", u"\"lower_p\"", 0, false, 0, "PKG.\"lower_p\"", 0, false},
      // A private synonym of the package, a public synonym of a procedure: described at their
      // targets, which the call then names.
      {u"SYN_PKG", u"OV", 2, false, 0, "SCOTT.PKG.OV", 2, false},
      {u"", u"REMOTE_P", 0, false, 0, "OTHER.REMOTE_P", 0, false},
      // No routine.
      {u"", u"T", 0, false, 1327, nullptr, 0, false},
      {u"", u"PKG", 0, false, 1327, nullptr, 0, false},
      {u"", u"MISSING", 0, false, -4043, nullptr, 0, false},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(Utf8Encode(String(t.Package) + u"." + t.Proc) + " #" + std::to_string(t.Overload));
    TDescScene scene;
    FillPackage(scene.Ctl());
    // Taken once the catalogue is filled and before the describer is made, so that any difference
    // at the end belongs to the describer.
    const int live = scene.Ctl().LiveHandles() + scene.Ctl().LiveDescriptors();
    auto d = scene.ForProc(t.Package, t.Proc, t.Overload);
    bool ambiguous = false;
    // Both steps run in one action, so a case passes whichever of them raises the expected error.
    // The flag from LocateProc is kept for the cases that succeed.
    const auto run = [&] {
      d->Describe();
      ambiguous = d->LocateProc(t.Exact);
    };
    // Errors of the server itself surface as native exceptions and those of the library under its
    // own codes, hence the two ways of reading them. The case -4043 expects the native code 4043.
    if (t.Code < 0) {
      EXPECT_EQ(NativeCode(run), -t.Code);
      continue;
    }
    String message;
    // Fatal, because the checks further down need a located subprogram. For a case expecting 0 it
    // also proves that nothing was raised.
    ASSERT_EQ(QXCode(run, message), t.Code) << Utf8Encode(message);
    if (t.Code == 1327) {
      EXPECT_NE(Utf8Encode(message).find("is not a callable PL/SQL object"), std::string::npos);
      continue;
    }
    if (t.Code == 1329) {
      // The message repeats the name and ordinal that were asked for, so OV with overload 3 reads
      // [OV, #3] is not found in [PKG] package.
      EXPECT_NE(Utf8Encode(message).find(Utf8Encode(Format(u"[%s, #%d] is not found in [PKG] package",
                                                            {String(t.Proc), t.Overload}))),
                std::string::npos)
          << Utf8Encode(message);
      continue;
    }
    EXPECT_EQ(ambiguous, t.Ambiguous);
    EXPECT_EQ(Utf8Encode(d->GetSPName()), t.SPName);
    if (t.Arguments >= 0) {
      int defined = 0;
      String sql;
      // The callback is called once per bind variable, so counting the calls gives the number of
      // arguments without parsing the block.
      d->BuildSQL(sql, [&](const String&, VT, DT, ub4, int, int, bool, bool) { ++defined; });
      EXPECT_EQ(defined, t.Arguments) << Utf8Encode(sql);
    }
    // The counts are compared while the describer still exists, so CleanUp has to release the
    // handles by itself and not leave them to the destructor.
    d->CleanUp();
    EXPECT_EQ(scene.Ctl().LiveHandles() + scene.Ctl().LiveDescriptors(), live);
  }
}

// Iterates over a whole package with First, Next and Eol. A block is built for each subprogram in
// passing, which shows that BuildSQL works in the middle of an iteration without disturbing it.
TEST(OCIPLSQLDescriber, APackageListsEverySubprogramWithItsOverloadAndTheNameItIsCalledBy) {
  TDescScene scene;
  FillPackage(scene.Ctl());
  auto d = TOCIPLSQLDescriber::CreateForPack(scene.Service.get(), u"PKG", nullptr);
  d->Describe();
  std::vector<std::string> seen;
  String name;
  int overload = -1;
  for (d->First(name, overload); !d->Eol(); d->Next(name, overload)) {
    String sql;
    // No callback is passed: the block must be buildable when nobody wants to hear about its
    // variables.
    d->BuildSQL(sql, nullptr);
    seen.push_back(Utf8Encode(name) + "#" + std::to_string(overload) + " " + Utf8Encode(d->GetSPName()) + " " +
                   std::to_string(d->GetObjType()));
  }
  // A name that occurs once has overload 0, while repeated names count from 1 within the name and
  // not by position in the package. The listed name is the catalogue's spelling; the quotes appear
  // only in the name used for the call.
  const std::vector<std::string> expected{"OV#1 PKG.OV 3", "lower_p#0 PKG.\"lower_p\" 3", "OV#2 PKG.OV 3",
                                          "F#0 PKG.F 4"};
  EXPECT_EQ(seen, expected);
}

// --- blocks

// What a block reports of one bind variable, as text.
std::string DefText(const String& ANm, VT AVt, DT ADt, ub4 ASz, int APrec, int AScale, bool AIsTable, bool AIsResult) {
  // The order is name, direction, type, size, precision and scale, followed by the flags that are
  // set. An input NUMBER(10,2) called A becomes "A odIn otNumber 22 10 2".
  return Utf8Encode(ANm) + " " + Utf8Encode(GetEnumName(AVt)) + " " + Utf8Encode(GetEnumName(ADt)) + " " +
         std::to_string(ASz) + " " + std::to_string(APrec) + " " + std::to_string(AScale) +
         (AIsTable ? " table" : "") + (AIsResult ? " result" : "");
}

// What is kept of a reported variable to create the matching TOCIVariable later. Its place in the
// list matters too, since shortened placeholder names contain it.
struct TDef {
  String Name;
  VT Dir;
  DT Type;
  ub4 Size;
  bool Table;
};

// A body that flips BOOLEANs and answers whether N is positive.
int FlipBody(void* ACall, void* AControl) {
  // The control is the pointer given to SetBody along with the function. ArgGet returns a null
  // pointer for a NULL argument, and ArgSet with a null pointer sets one to NULL.
  const auto& c = *static_cast<const TOCIStandinControl*>(AControl);
  const char* n = c.ArgGet(ACall, "N");
  c.ArgSet(ACall, "RESULT", n ? (std::atof(n) > 0 ? "TRUE" : "FALSE") : nullptr);
  // The body sees PL/SQL BOOLEANs as the texts TRUE and FALSE, whether the block converted them
  // from 1 and 0 or from 'T' and 'F'. The same body therefore serves both conversions.
  const char* flag = c.ArgGet(ACall, "FLAG");
  c.ArgSet(ACall, "OUTF", flag ? (std::string(flag) == "TRUE" ? "FALSE" : "TRUE") : nullptr);
  const char* io = c.ArgGet(ACall, "IOF");
  c.ArgSet(ACall, "IOF", io ? (std::string(io) == "TRUE" ? "FALSE" : "TRUE") : nullptr);
  return 0;
}

// Record bodies: each field of R (and RI into RO) moved on: f1 + 1, F2 with "!", F3 flipped.
void MoveRecord(const TOCIStandinControl& c, void* ACall, const std::string& AFrom, const std::string& ATo) {
  // Fields are addressed by a path in the catalogue's spelling, such as R.f1. With 41, x and FALSE
  // coming in, 42, x! and TRUE go out; a NULL field stays NULL, which keeps atoi and the string
  // constructor away from a null pointer.
  const char* f1 = c.ArgGet(ACall, (AFrom + ".f1").c_str());
  c.ArgSet(ACall, (ATo + ".f1").c_str(), f1 ? std::to_string(std::atoi(f1) + 1).c_str() : nullptr);
  const char* f2 = c.ArgGet(ACall, (AFrom + ".F2").c_str());
  c.ArgSet(ACall, (ATo + ".F2").c_str(), f2 ? (std::string(f2) + "!").c_str() : nullptr);
  const char* f3 = c.ArgGet(ACall, (AFrom + ".SELECT").c_str());
  c.ArgSet(ACall, (ATo + ".SELECT").c_str(), f3 ? (std::string(f3) == "TRUE" ? "FALSE" : "TRUE") : nullptr);
}
// Source and target are the same record. That works because each field is read before it is
// written and no field depends on another.
int RecordInOutBody(void* ACall, void* AControl) {
  MoveRecord(*static_cast<const TOCIStandinControl*>(AControl), ACall, "R", "R");
  return 0;
}
int RecordInToOutBody(void* ACall, void* AControl) {
  MoveRecord(*static_cast<const TOCIStandinControl*>(AControl), ACall, "RI", "RO");
  return 0;
}

// R.INNER.X doubled, R.N plus one.
int NestedBody(void* ACall, void* AControl) {
  // There are no NULL checks here, so a case using this body has to supply both fields.
  const auto& c = *static_cast<const TOCIStandinControl*>(AControl);
  c.ArgSet(ACall, "R.INNER.X", std::to_string(std::atoi(c.ArgGet(ACall, "R.INNER.X")) * 2).c_str());
  c.ArgSet(ACall, "R.N", std::to_string(std::atoi(c.ArgGet(ACall, "R.N")) + 1).c_str());
  return 0;
}

// Doubles the elements of T and keeps the first AKeep of them ("T#" from N); S their sum in.
int TableBody(void* ACall, void* AControl) {
  const auto& c = *static_cast<const TOCIStandinControl*>(AControl);
  // T# is the number of elements and T(1), T(2) and so on are the elements, counted from 1.
  const int count = std::atoi(c.ArgGet(ACall, "T#"));
  double sum = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string element = "T(" + std::to_string(i) + ")";
    const double v = std::atof(c.ArgGet(ACall, element.c_str()));
    // Summed before doubling, so S reports the values as they arrived.
    sum += v;
    c.ArgSet(ACall, element.c_str(), std::to_string(static_cast<int>(v * 2)).c_str());
  }
  c.ArgSet(ACall, "S", std::to_string(static_cast<int>(sum)).c_str());
  // The new count comes from the argument KEEP and is set last. With 1,2,3 in and KEEP 2, the
  // elements become 2,4,6 and the count cuts them to 2,4, while S is 6.
  c.ArgSet(ACall, "T#", c.ArgGet(ACall, "KEEP"));
  return 0;
}

// A record argument of type SCOTT."Pkg"."rec": f1 NUMBER, F2 VARCHAR2(10), "SELECT" BOOLEAN.
int RecordArg(const TOCIStandinControl& c, int ARoutine, const char* AName, int AMode) {
  // The type's name is passed as package, schema, type, though it is written schema first in a
  // block. The three field names cover the quoting rules: f1 needs quotes for its case, F2 needs
  // none, and SELECT needs them as a reserved word.
  const int r = c.AddArgument(ARoutine, AName, AMode, CRecord, 0, 0, 0, "Pkg", "SCOTT", "rec");
  // Fields hang on the record's id and not on the routine's, and carry the mode of the record.
  c.AddArgument(r, "f1", AMode, CNumber);
  c.AddArgument(r, "F2", AMode, CVarchar2, 10);
  c.AddArgument(r, "SELECT", AMode, CBoolean);
  return r;
}

// With A or B appended the names have 34 characters and differ only in the last one. Simply
// cutting them at 30 would make them the same placeholder.
const std::string CLong = "ARGUMENT_NAME_LONGER_THAN_THIRTY_";  // 33 characters

// One routine and everything expected of its block: the text, the reported variables and the
// result of running it. A null Proc means that the package is listed and its first subprogram
// taken, instead of looking one up by name.
struct TBlockCase {
  const char* Title;
  std::function<void(const TOCIStandinControl&)> Fill;
  const char16_t* Package;
  const char16_t* Proc;
  int Overload;
  bool ByName;
  bool StringBooleans;
  std::vector<std::string> Lines;
  std::vector<std::string> Defs;
  // Values in by parameter name ("NULL" for NULL; a table's elements separated by ","), and the
  // values expected out as the variables dump them (texts in quotes).
  std::map<std::string, std::string> In;
  // Variables missing from In are bound as NULL, and only those named in Out are checked after the
  // run.
  std::map<std::string, std::string> Out;
};

std::vector<TBlockCase> BlockCases() {
  std::vector<TBlockCase> cases;
  cases.push_back({"procedure without arguments",
                   [](const TOCIStandinControl& c) { c.AddObject("SCOTT", "P0", CProc); },
                   u"", u"P0", 0, false, false,
                   {"BEGIN", "P0;", "END;"}, {}, {}, {}});
  const auto scalars = [](const TOCIStandinControl& c) {
    const int p = c.AddObject("SCOTT", "ADD2", CProc);
    c.AddArgument(p, "A", CIn, CNumber, 22, 10, 2);
    c.AddArgument(p, "B", CInOut, CVarchar2, 20);
    c.AddArgument(p, "C", COut, CNumber, 22, 10, 2);
    // A body given as a query: its placeholders read the arguments, and its column aliases name
    // the arguments that receive the results.
    c.SetBodySql(p, "SELECT :A * 2 AS C, :B || '!' AS B");
  };
  // Texts are bound as national strings with twice the declared length as size, so VARCHAR2(20)
  // reports 40. A NUMBER declared without precision appears in the other cases as 38 and 38.
  const std::vector<std::string> scalarDefs{"A odIn otNumber 22 10 2", "B odInOut otNString 40 0 0",
                                            "C odOut otNumber 22 10 2"};
  // The routine's name goes into the call as the caller wrote it, schema and lower case included.
  // 1.25 doubles to 2.5.
  cases.push_back({"scalars by position", scalars, u"", u"scott.add2", 0, false, false,
                   {"BEGIN", "scott.add2(:A, :B, :C);", "END;"}, scalarDefs,
                   {{"A", "1.25"}, {"B", "hi"}}, {{"B", "'hi!'"}, {"C", "2.5"}}});
  // The same routine and variables, with only the call changing to named notation. The NULL in B
  // stays NULL through the body's concatenation.
  cases.push_back({"scalars by name", scalars, u"", u"ADD2", 0, true, false,
                   {"BEGIN", "ADD2(A => :A, B => :B, C => :C);", "END;"}, scalarDefs,
                   {{"A", "-3"}, {"B", "NULL"}}, {{"B", "NULL"}, {"C", "-6"}}});
  // The result is bound under the name RESULT, and a call without arguments is written without
  // parentheses.
  cases.push_back({"function without arguments",
                   [](const TOCIStandinControl& c) {
                     const int f = c.AddObject("SCOTT", "F0", CFunc);
                     c.AddArgument(f, "", COut, CNumber);
                     c.SetBodySql(f, "SELECT 42 AS RESULT");
                   },
                   u"", u"F0", 0, false, false, {"BEGIN", ":RESULT := F0;", "END;"},
                   {"RESULT odOut otNumber 22 38 38 result"}, {}, {{"RESULT", "42"}}});
  const auto flip = [](const TOCIStandinControl& c) {
    const int f = c.AddObject("SCOTT", "ISPOS", CFunc);
    c.AddArgument(f, "", COut, CBoolean);
    c.AddArgument(f, "N", CIn, CNumber);
    c.AddArgument(f, "FLAG", CIn, CBoolean);
    c.AddArgument(f, "OUTF", COut, CBoolean);
    c.AddArgument(f, "IOF", CInOut, CBoolean);
    // SetBody takes an untyped, non-const pointer, so the const is cast away here. The bodies cast
    // it straight back to a const reference.
    c.SetBody(f, FlipBody, const_cast<TOCIStandinControl*>(&c));
  };
  // T and F are the literals the block uses for true and false. BOOLEANs pass through local
  // variables numbered by argument position, v0 for the result, v1 for FLAG, v2 for OUTF and v3
  // for IOF, while N is bound directly. Inputs are converted before the call and outputs after it.
  // On the way out NULL is tested first, because otherwise it would fall into the ELSE branch and
  // come back as false.
  const auto flipLines = [](const std::string& T, const std::string& F) {
    return std::vector<std::string>{
        "DECLARE", "v0 BOOLEAN;", "v1 BOOLEAN;", "v2 BOOLEAN;", "v3 BOOLEAN;", "BEGIN",
        "IF :FLAG IS NULL THEN v1 := NULL; ELSE v1 := (:FLAG = " + T + "); END IF;",
        "IF :IOF IS NULL THEN v3 := NULL; ELSE v3 := (:IOF = " + T + "); END IF;",
        "v0 := ISPOS(:N, v1, v2, v3);",
        "IF v0 IS NULL THEN :RESULT := NULL; ELSIF v0 THEN :RESULT := " + T + "; ELSE :RESULT := " + F + "; END IF;",
        "IF v2 IS NULL THEN :OUTF := NULL; ELSIF v2 THEN :OUTF := " + T + "; ELSE :OUTF := " + F + "; END IF;",
        "IF v3 IS NULL THEN :IOF := NULL; ELSIF v3 THEN :IOF := " + T + "; ELSE :IOF := " + F + "; END IF;", "END;"};
  };
  // 5 is positive, so RESULT is 1; FLAG 1 flips to OUTF 0; a NULL IOF comes back NULL and not 0.
  cases.push_back({"BOOLEAN in, out, in out and result as integers", flip, u"", u"ISPOS", 0, false, false,
                   flipLines("1", "0"),
                   {"RESULT odOut otInteger 0 0 0 result", "N odIn otNumber 22 38 38", "FLAG odIn otInteger 0 0 0",
                    "OUTF odOut otInteger 0 0 0", "IOF odInOut otInteger 0 0 0"},
                   {{"N", "5"}, {"FLAG", "1"}, {"IOF", "NULL"}},
                   {{"RESULT", "1"}, {"OUTF", "0"}, {"IOF", "NULL"}}});
  // Here FLAG is the NULL one and IOF the one that flips, so together with the previous case both
  // arguments are tried with and without a value.
  cases.push_back({"BOOLEAN in, out, in out and result as texts", flip, u"", u"ISPOS", 0, false, true,
                   flipLines("'T'", "'F'"),
                   {"RESULT odOut otString 1 0 0 result", "N odIn otNumber 22 38 38", "FLAG odIn otString 1 0 0",
                    "OUTF odOut otString 1 0 0", "IOF odInOut otString 1 0 0"},
                   {{"N", "-1"}, {"FLAG", "NULL"}, {"IOF", "F"}},
                   {{"RESULT", "'F'"}, {"OUTF", "NULL"}, {"IOF", "'T'"}}});
  // A record cannot be bound whole, so it is taken apart: a local variable of the record type is
  // filled from one placeholder per field, passed to the call, and read back field by field.
  // Record and field names are joined with $, as in R$f1, and the BOOLEAN field gets the same
  // conversion as a BOOLEAN argument.
  cases.push_back({"record in out with several fields, names needing quotes",
                   [](const TOCIStandinControl& c) {
                     const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
                     const int p = c.AddSubprogram(pkg, "SETREC", CProc);
                     RecordArg(c, p, "R", CInOut);
                     c.SetBody(p, RecordInOutBody, const_cast<TOCIStandinControl*>(&c));
                   },
                   u"PKG", u"SETREC", 0, false, false,
                   {"DECLARE", "v0 SCOTT.\"Pkg\".\"rec\";", "BEGIN", "v0.\"f1\" := :R$f1;", "v0.F2 := :R$F2;",
                    "IF :R$SELECT IS NULL THEN v0.\"SELECT\" := NULL; ELSE v0.\"SELECT\" := (:R$SELECT = 1); END IF;",
                    "PKG.SETREC(v0);", ":R$f1 := v0.\"f1\";", ":R$F2 := v0.F2;",
                    "IF v0.\"SELECT\" IS NULL THEN :R$SELECT := NULL; ELSIF v0.\"SELECT\" THEN :R$SELECT := 1; ELSE "
                    ":R$SELECT := 0; END IF;",
                    "END;"},
                   {"R$f1 odInOut otNumber 22 38 38", "R$F2 odInOut otNString 20 0 0", "R$SELECT odInOut otInteger 0 0 0"},
                   {{"R$f1", "41"}, {"R$F2", "x"}, {"R$SELECT", "0"}},
                   {{"R$f1", "42"}, {"R$F2", "'x!'"}, {"R$SELECT", "1"}}});
  // The input record is only assigned before the call and the output record only read after it.
  // The NULL in F2 travels through both.
  cases.push_back({"records in and out, by name with a name in lower case",
                   [](const TOCIStandinControl& c) {
                     const int p = c.AddObject("SCOTT", "GETREC", CProc);
                     RecordArg(c, p, "RI", CIn);
                     RecordArg(c, p, "RO", COut);
                     c.SetBody(p, RecordInToOutBody, const_cast<TOCIStandinControl*>(&c));
                   },
                   u"", u"GETREC", 0, true, false,
                   {"DECLARE", "v0 SCOTT.\"Pkg\".\"rec\";", "v1 SCOTT.\"Pkg\".\"rec\";", "BEGIN",
                    "v0.\"f1\" := :RI$f1;", "v0.F2 := :RI$F2;",
                    "IF :RI$SELECT IS NULL THEN v0.\"SELECT\" := NULL; ELSE v0.\"SELECT\" := (:RI$SELECT = 1); END IF;",
                    "GETREC(RI => v0, RO => v1);", ":RO$f1 := v1.\"f1\";", ":RO$F2 := v1.F2;",
                    "IF v1.\"SELECT\" IS NULL THEN :RO$SELECT := NULL; ELSIF v1.\"SELECT\" THEN :RO$SELECT := 1; ELSE "
                    ":RO$SELECT := 0; END IF;",
                    "END;"},
                   {"RI$f1 odIn otNumber 22 38 38", "RI$F2 odIn otNString 20 0 0", "RI$SELECT odIn otInteger 0 0 0",
                    "RO$f1 odOut otNumber 22 38 38", "RO$F2 odOut otNString 20 0 0", "RO$SELECT odOut otInteger 0 0 0"},
                   {{"RI$f1", "1"}, {"RI$F2", "NULL"}, {"RI$SELECT", "1"}},
                   {{"RO$f1", "2"}, {"RO$F2", "NULL"}, {"RO$SELECT", "0"}}});
  // Only the outer record gets a local variable. The inner one is reached as v0.INNER.X and adds a
  // level to the placeholder, R$INNER$X.
  cases.push_back({"a record in a record, reached through its field",
                   [](const TOCIStandinControl& c) {
                     const int p = c.AddObject("SCOTT", "NESTED", CProc);
                     const int r = c.AddArgument(p, "R", CInOut, CRecord, 0, 0, 0, "PKG", "SCOTT", "OUTER");
                     c.AddArgument(r, "N", CInOut, CNumber);
                     const int inner = c.AddArgument(r, "INNER", CInOut, CRecord, 0, 0, 0, "PKG", "SCOTT", "INNER");
                     c.AddArgument(inner, "X", CInOut, CNumber);
                     c.SetBody(p, NestedBody, const_cast<TOCIStandinControl*>(&c));
                   },
                   u"", u"NESTED", 0, false, false,
                   {"DECLARE", "v0 SCOTT.PKG.OUTER;", "BEGIN", "v0.N := :R$N;", "v0.INNER.X := :R$INNER$X;",
                    "NESTED(v0);", ":R$N := v0.N;", ":R$INNER$X := v0.INNER.X;", "END;"},
                   {"R$N odInOut otNumber 22 38 38", "R$INNER$X odInOut otNumber 22 38 38"},
                   {{"R$N", "1"}, {"R$INNER$X", "21"}}, {{"R$N", "2"}, {"R$INNER$X", "42"}}});
  // A table of a scalar type is bound directly as an array, so no DECLARE part is needed. The
  // element type is reported for T, with the table flag set.
  cases.push_back({"index-by table of NUMBER",
                   [](const TOCIStandinControl& c) {
                     const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
                     const int p = c.AddSubprogram(pkg, "SUMTAB", CProc);
                     const int t = c.AddArgument(p, "T", CInOut, CIndexBy);
                     c.AddArgument(t, "", CInOut, CNumber);
                     c.AddArgument(p, "KEEP", CIn, CNumber);
                     c.AddArgument(p, "S", COut, CNumber);
                     c.SetBody(p, TableBody, const_cast<TOCIStandinControl*>(&c));
                   },
                   u"PKG", u"SUMTAB", 0, true, false, {"BEGIN", "PKG.SUMTAB(T => :T, KEEP => :KEEP, S => :S);", "END;"},
                   {"T odInOut otNumber 22 38 38 table", "KEEP odIn otNumber 22 38 38", "S odOut otNumber 22 38 38"},
                   {{"T", "1,2,3"}, {"KEEP", "2"}}, {{"T", "2,4"}, {"S", "6"}}});
  // Names beyond the limit keep their first 27 characters and get an underscore and the variable's
  // position, which gives _1, _2 and _3 here. The callback still reports the full names. The query
  // body does not touch the record, so its 7 comes back unchanged.
  cases.push_back({"long names shortened and still distinct",
                   [](const TOCIStandinControl& c) {
                     const int p = c.AddObject("SCOTT", "LONGP", CProc);
                     c.AddArgument(p, (CLong + "A").c_str(), CIn, CNumber);
                     c.AddArgument(p, (CLong + "B").c_str(), COut, CNumber);
                     const int r = c.AddArgument(p, "REC_ARGUMENT", CInOut, CRecord, 0, 0, 0, "LPKG", "SCOTT", "R");
                     c.AddArgument(r, "FIELD_NAME_OF_SOME_LENGTH", CInOut, CNumber);
                     c.SetBodySql(p, ("SELECT :" + CLong + "A + 1 AS " + CLong + "B").c_str());
                   },
                   u"", u"LONGP", 0, false, false,
                   {"DECLARE", "v0 SCOTT.LPKG.R;", "BEGIN", "v0.FIELD_NAME_OF_SOME_LENGTH := :REC_ARGUMENT$FIELD_NAME_OF__3;",
                    "LONGP(:ARGUMENT_NAME_LONGER_THAN_T_1, :ARGUMENT_NAME_LONGER_THAN_T_2, v0);",
                    ":REC_ARGUMENT$FIELD_NAME_OF__3 := v0.FIELD_NAME_OF_SOME_LENGTH;", "END;"},
                   {CLong + "A odIn otNumber 22 38 38", CLong + "B odOut otNumber 22 38 38",
                    "REC_ARGUMENT$FIELD_NAME_OF_SOME_LENGTH odInOut otNumber 22 38 38"},
                   {{CLong + "A", "9"}, {"REC_ARGUMENT$FIELD_NAME_OF_SOME_LENGTH", "7"}},
                   {{CLong + "B", "10"}, {"REC_ARGUMENT$FIELD_NAME_OF_SOME_LENGTH", "7"}}});
  // Overload 2 takes a text where overload 1 takes a number, so the reported type and the extra B
  // show which one was built. The text four has length 4.
  cases.push_back({"a package procedure by overload",
                   [](const TOCIStandinControl& c) {
                     const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
                     c.AddArgument(c.AddSubprogram(pkg, "OV", CProc), "A", CIn, CNumber);
                     const int ov2 = c.AddSubprogram(pkg, "OV", CProc);
                     c.AddArgument(ov2, "A", CIn, CVarchar2, 10);
                     c.AddArgument(ov2, "B", COut, CNumber);
                     c.SetBodySql(ov2, "SELECT length(:A) AS B");
                   },
                   u"PKG", u"OV", 2, false, false, {"BEGIN", "PKG.OV(:A, :B);", "END;"},
                   {"A odIn otNString 20 0 0", "B odOut otNumber 22 38 38"}, {{"A", "four"}}, {{"B", "4"}}});
  // Named notation quotes the parameter on the left of the arrow, as its lower-case spelling
  // requires, while the placeholder on the right stays plain.
  cases.push_back({"a package subprogram in lower case, listed",
                   [](const TOCIStandinControl& c) {
                     const int pkg = c.AddObject("SCOTT", "PKG", CPkg);
                     const int p = c.AddSubprogram(pkg, "lower_p", CProc);
                     c.AddArgument(p, "x", COut, CNumber);
                     c.SetBodySql(p, "SELECT 7 AS \"x\"");
                   },
                   u"PKG", nullptr, 0, true, false, {"BEGIN", "PKG.\"lower_p\"(\"x\" => :x);", "END;"},
                   {"x odOut otNumber 22 38 38"}, {}, {{"x", "7"}}});
  return cases;
}

// Puts a value's text into element AIndex of a variable of its kind.
void Put(TOCIVariable& AVar, ub4 AIndex, const std::string& AText) {
  // The word NULL is reserved for this purpose in the cases, so it cannot be used as an ordinary
  // text value.
  if (AText == "NULL") {
    AVar.SetData(AIndex, nullptr, 0);
    return;
  }
  switch (AVar.GetDataType()) {
    case DT::otInteger: {
      const sb4 v = std::stoi(AText);
      AVar.SetData(AIndex, &v, sizeof v);
      break;
    }
    case DT::otNumber: {
      TBcd bcd;
      // The decimal separator is passed explicitly, matching the way the cases write their
      // numbers, as in 1.25.
      QXStr2BCD(AText.c_str(), static_cast<int>(AText.size()), bcd, '.');
      AVar.SetData(AIndex, &bcd, sizeof bcd);
      break;
    }
    case DT::otNString: {
      const String text = Utf8ToString(AText);
      // The length is counted in UTF-16 units and not in bytes, unlike the default branch below,
      // which passes the bytes of a plain string.
      AVar.SetData(AIndex, text.data(), static_cast<int64_t>(text.size()));
      break;
    }
    default: AVar.SetData(AIndex, AText.data(), static_cast<int64_t>(AText.size()));
  }
}

std::vector<std::string> Split(const std::string& AText, char ASep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = AText.find(ASep, from)) != std::string::npos; from = at + 1)
    parts.push_back(AText.substr(from, at - from));
  // The rest after the last separator is always added, so a text without separators gives one
  // part, and one ending in a separator gives an empty last part.
  parts.push_back(AText.substr(from));
  return parts;
}

// Runs each case in two halves. The first describes the routine and compares the block and its
// variables with the expected text; the second binds variables made from nothing but what the
// callback reported and executes the block. The second half would catch a block that reads as
// expected but does not fit its own variables.
TEST(OCIPLSQLDescriber, BlocksLineByLineTheirBindVariablesAndTheBlocksRun) {
  for (const TBlockCase& t : BlockCases()) {
    SCOPED_TRACE(t.Title);
    TDescScene scene;
    t.Fill(scene.Ctl());
    const int live = scene.Ctl().LiveHandles() + scene.Ctl().LiveDescriptors();
    std::unique_ptr<TOCIPLSQLDescriber> d =
        t.Proc ? scene.ForProc(t.Package, t.Proc, t.Overload)
               : TOCIPLSQLDescriber::CreateForPack(scene.Service.get(), t.Package, nullptr);
    d->SetBindByName(t.ByName);
    if (t.StringBooleans) {
      // These are PL/SQL literals and are pasted into the block, quotes included. The bound values
      // are the bare letters, which is why the type and the size of 1 are set as well.
      d->SetBoolTrue(u"'T'");
      d->SetBoolFalse(u"'F'");
      d->SetBoolType(DT::otString);
      d->SetBoolSize(1);
    }
    d->Describe();
    String name;
    int overload = 0;
    // A named routine is located; for a listed package First makes its first subprogram the
    // current one. Either has to happen before BuildSQL.
    if (t.Proc)
      d->LocateProc(false);
    else
      d->First(name, overload);
    String sql;
    std::vector<std::string> defs;
    std::vector<TDef> binds;
    d->BuildSQL(sql, [&](const String& ANm, VT AVt, DT ADt, ub4 ASz, int APrec, int AScale, bool AIsTable,
                         bool AIsResult) {
      defs.push_back(DefText(ANm, AVt, ADt, ASz, APrec, AScale, AIsTable, AIsResult));
      binds.push_back({ANm, AVt, ADt, ASz, AIsTable});
    });
    // Everything the run needs has been copied into sql and binds, so the describer can let go of
    // its handles before the block is executed.
    d->CleanUp();
    EXPECT_EQ(scene.Ctl().LiveHandles() + scene.Ctl().LiveDescriptors(), live);
    EXPECT_EQ(Split(Utf8Encode(sql), '\n'), t.Lines);
    EXPECT_EQ(defs, t.Defs);

    // The block runs: each variable named as the command names its placeholder.
    TOCIStatement stmt(&scene.Env, scene.Service.get(), nullptr, nullptr);
    stmt.Prepare(sql);
    // Declared after the statement, so the variables are destroyed before the statement they are
    // bound to. The map also keeps them alive through Execute.
    std::map<std::string, std::unique_ptr<TOCIVariable>> vars;
    for (size_t i = 0; i < binds.size(); ++i) {
      const TDef& b = binds[i];
      auto var = std::make_unique<TOCIVariable>(&stmt);
      // The shortening has to agree with the one in the block: same limit of 30 and the same
      // position counted from 1. Otherwise a long name would match no placeholder.
      var->SetName(TQXPhysPreprocessor::MarkerText(b.Name, 30, static_cast<int>(i) + 1));
      var->SetVarType(b.Dir == VT::odUnknown ? VT::odIn : b.Dir);
      var->SetDataType(b.Type);
      // A reported size of 0, as for integers, leaves the variable's own size in place.
      if (b.Size) var->SetDataSize(b.Size);
      var->SetIsPLSQLTable(b.Table);
      const std::string key = Utf8Encode(b.Name);
      const auto in = t.In.find(key);
      // A variable without an input value still gets one element, set to NULL. Only a table's text
      // is meant to contain commas, so 1,2,3 gives an array of three.
      const std::vector<std::string> elements = in == t.In.end() ? std::vector<std::string>{"NULL"} : Split(in->second, ',');
      var->SetArrayLen(static_cast<ub4>(elements.size()));
      // Type, size and array length are settled before Bind, and the values are put in after it.
      var->Bind();
      for (size_t e = 0; e < elements.size(); ++e) Put(*var, static_cast<ub4>(e), elements[e]);
      vars[key] = std::move(var);
    }
    stmt.Execute(1, 0, false, false);
    for (const auto& [key, expected] : t.Out) {
      TOCIVariable& var = *vars.at(key);
      std::string got;
      // The array count is read after the run, so it is the one the body left: T goes in with 3
      // elements and comes back with 2. Other variables have a single value.
      const ub4 count = var.GetIsPLSQLTable() ? var.GetArrayCount() : 1;
      for (ub4 e = 0; e < count; ++e) got += (e ? "," : "") + Utf8Encode(var.DumpValue(e));
      EXPECT_EQ(got, expected) << key;
    }
  }
}

// A table body that gives back more elements than it was given.
int GrowTableBody(void* ACall, void* AControl) {
  // Only the count is raised. 4 is one more than the array length of 3 that the test gives its
  // table variable.
  static_cast<const TOCIStandinControl*>(AControl)->ArgSet(ACall, "T#", "4");
  return 0;
}

// The blocks that the generated ones are checked against are refused where a server refuses
// them: a block the tests run proves something only so.
TEST(OCIStandinPLSQL, BlocksAServerRefusesAreRefused) {
  // Every block runs against the same two routines, P with a number and G with a table, and the
  // same three bound variables. The last block is correct and has to succeed, which shows that the
  // refusals come from the blocks and not from this setup.
  struct TCase {
    const char16_t* Block;
    int Code;
    const char* Text;
  };
  const TCase cases[] = {
      {u"BEGIN P(:A, :A); END;", 6550, "PLS-00306"},
      {u"BEGIN P(B => :A); END;", 6550, "PLS-00306"},
      {u"BEGIN P(A => :A, A => :A); END;", 6550, "PLS-00306"},
      {u"BEGIN P; END;", 6550, "PLS-00306"},
      {u"BEGIN p2(:A); END;", 6550, "PLS-00201"},
      {u"BEGIN \"p\"(:A); END;", 6550, "PLS-00201"},
      {u"BEGIN P(:A) END;", 6550, "PLS-00103"},
      {u"DECLARE v0 SCOTT.PKG.NOPE; BEGIN P(:A); END;", 6550, "PLS-00201"},
      {u"BEGIN P(:A); :S := 'longer'; END;", 6502, "buffer too small"},
      {u"BEGIN P(:NOBIND); END;", 1008, "not all variables bound"},
      {u"BEGIN G(:T); END;", 6513, "out of range"},
      {u"BEGIN P(:A); END;", 0, ""},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(Utf8Encode(t.Block));
    TDescScene scene;
    const TOCIStandinControl& c = scene.Ctl();
    c.AddArgument(c.AddObject("SCOTT", "P", CProc), "A", CIn, CNumber);
    const int g = c.AddObject("SCOTT", "G", CProc);
    // The inner call adds the table argument and the outer one its element type.
    c.AddArgument(c.AddArgument(g, "T", CInOut, CIndexBy), "", CInOut, CNumber);
    c.SetBody(g, GrowTableBody, const_cast<TOCIStandinControl*>(&c));
    TOCIStatement stmt(&scene.Env, scene.Service.get(), nullptr, nullptr);
    stmt.Prepare(t.Block);
    // All three are bound for every block, although most blocks mention only one of them.
    TOCIVariable a(&stmt), text(&stmt), table(&stmt);
    a.SetName(u":A");
    a.SetVarType(VT::odIn);
    a.SetDataType(DT::otInteger);
    a.Bind();
    text.SetName(u":S");
    text.SetVarType(VT::odOut);
    text.SetDataType(DT::otString);
    // Two characters of room, so assigning the six of 'longer' overflows it.
    text.SetDataSize(2);
    text.Bind();
    table.SetName(u":T");
    table.SetVarType(VT::odInOut);
    table.SetDataType(DT::otInteger);
    table.SetIsPLSQLTable(true);
    table.SetArrayLen(3);
    table.Bind();
    String message;
    int code = 0;
    // Caught here instead of through NativeCode, because the message is compared as well as the
    // code.
    try {
      stmt.Execute(1, 0, false, false);
    } catch (const EOCINativeException& e) {
      code = e.GetErrorCount() ? e.GetErrors(0)->GetErrorCode() : -1;
      message = e.GetMessage();
    }
    EXPECT_EQ(code, t.Code) << Utf8Encode(message);
    EXPECT_NE(Utf8Encode(message).find(t.Text), std::string::npos) << Utf8Encode(message);
  }
}

// These arguments can be described and located, and the refusal comes only when the block is
// built. A record is passed through a declared local variable, which needs a type name to be
// declared with.
TEST(OCIPLSQLDescriber, TablesOfBooleanOrRecordAndUnnamedRecordsAreRefused) {
  struct TCase {
    const char* Title;
    int ElementType;  // of the table; 0: a record argument without a type name
    int Code;
  };
  const TCase cases[] = {{"table of BOOLEAN", CBoolean, 1330}, {"table of records", CRecord, 1330},
                         {"record of no named type", 0, 1331}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Title);
    TDescScene scene;
    const TOCIStandinControl& c = scene.Ctl();
    const int p = c.AddObject("SCOTT", "P", CProc);
    if (t.ElementType) {
      // The element type is given as a child of the table, with a type name even for BOOLEAN, so
      // the refusal rests on the kind of element and not on a missing name.
      c.AddArgument(c.AddArgument(p, "T", CIn, CIndexBy), "", CIn, t.ElementType, 0, 0, 0, "PKG", "SCOTT", "R");
    } else {
      c.AddArgument(c.AddArgument(p, "R", CIn, CRecord, 0, 0, 0, "", "SCOTT", ""), "F", CIn, CNumber);
    }
    const int live = c.LiveHandles() + c.LiveDescriptors();
    auto d = scene.ForProc(u"", u"P");
    d->Describe();
    d->LocateProc(false);
    String sql, message;
    EXPECT_EQ(QXCode([&] { d->BuildSQL(sql, nullptr); }, message), t.Code) << Utf8Encode(message);
    // The failed build must not keep CleanUp from releasing what Describe had allocated.
    d->CleanUp();
    EXPECT_EQ(c.LiveHandles() + c.LiveDescriptors(), live);
  }
}

TEST(OCIQuoteName, QuotedUnlessItReadsAsItselfInUpperCase) {
  // Plain names start with an upper-case ASCII letter and go on with such letters, digits, _, $ or
  // #. Quotes are expected for lower case, a leading digit or underscore, a blank, a reserved word
  // and a letter outside ASCII.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"EMP", u"EMP"},       {u"A_1$#", u"A_1$#"},   {u"emp", u"\"emp\""},    {u"Emp", u"\"Emp\""},
      {u"1A", u"\"1A\""},     {u"_A", u"\"_A\""},     {u"A B", u"\"A B\""},    {u"SELECT", u"\"SELECT\""},
      {u"TABLE", u"\"TABLE\""}, {u"\u00C4X", u"\"\u00C4X\""}};
  for (const auto& [name, quoted] : cases) EXPECT_EQ(Utf8Encode(OCIQuoteName(name)), Utf8Encode(quoted));
  // Normalizing goes the other way: an unquoted name loses its surrounding blanks and is raised to
  // upper case, while a quoted one loses its quotes and keeps its case.
  EXPECT_EQ(Utf8Encode(OCINormalizeName(u"  emp ")), "EMP");
  EXPECT_EQ(Utf8Encode(OCINormalizeName(u"\"Emp\"")), "Emp");
}

}  // namespace
}  // namespace QuonixTest
