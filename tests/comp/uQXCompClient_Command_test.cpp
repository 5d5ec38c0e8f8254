// The command component over the fake driver: preprocessing of text and macros, state checks and
// the changes refused while active, the trace of its operations, stored procedures described by
// their metadata, streaming of parameters and macros.
#include <gtest/gtest.h>

#include "uQXCompClient_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using SK = TQXPhysCommandKind;

// Builds a scripted result set with one Int32 column N and the rows 1 to ACount, so Numbers(3)
// yields 1, 2, 3. Numbers(0) would skip the loop and leave a set that has its column but no rows.
TTestResultSet Numbers(int ACount) {
  TTestResultSet set;
  set.Columns.emplace_back(u"N", TQXDataType::dtInt32);
  for (int i = 1; i <= ACount; ++i) set.Rows.push_back({Variant(i)});
  return set;
}

// A command on a connected connection of the fake driver.
struct TCommandScope {
  // Members are built in this order and destroyed in reverse: the command goes while its
  // connection still exists, and the connection goes before the scope. Reordering them could let
  // Cmd outlive the connection it refers to.
  TCompScope Scope;
  std::unique_ptr<TQXConnection> Conn = TestConnection(u"Main");
  TQXCommand Cmd;
  explicit TCommandScope(const String& AParams = String()) {
    // The text goes in before the driver name, so the driver set next stands whatever the text
    // holds. It carries settings that must be present when Open runs, such as the monitor choice
    // of the trace test.
    if (!AParams.empty()) Conn->GetParams()->SetText(AParams);
    Conn->SetDriverName(u"Test");
    Conn->SetLoginPrompt(false);
    Conn->Open();
    Cmd.SetConnection(Conn.get());
  }
};

// Records what a component is told to write or read, and hands back stored collections.
class TCollectionFiler : public TFiler {
 public:
  // One entry per declaration, in call order. HasData searches from the front, so if a name were
  // declared twice the first entry would answer.
  std::vector<std::pair<String, bool>> Declared;  // name, has data
  // The reader and writer callbacks are dropped, so no value is streamed; the flag alone tells a
  // test whether the component would have written the property.
  void DefineProperty(const String& AName, TReaderProc, TWriterProc, bool AHasData) override {
    Declared.emplace_back(AName, AHasData);
  }
  void DefineBinaryProperty(const String& AName, TStreamProc, TStreamProc, bool AHasData) override {
    Declared.emplace_back(AName, AHasData);
  }
  // A name that was not declared at all also answers false, so a false result does not prove that
  // the property was offered to the filer.
  bool HasData(const String& AName) const {
    for (const auto& [name, has] : Declared)
      if (name == AName) return has;
    return false;
  }
};

// Joins the names in list order, with a comma ahead of each one but the first: A and B give "A,B",
// an empty list gives an empty string. The order of the parameters therefore counts in the
// comparisons.
String Names(TQXParams* AParams) {
  String names;
  for (int i = 0; i < AParams->GetCount(); ++i) names += (i ? u"," : u"") + AParams->GetItems(i)->GetName();
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Preprocessing

TEST(CompCommand, TheTextMakesParametersAndTheKindAndKeepsValuesOfSameNamedParameters) {
  TCompScope scope;
  // One command runs through all the cases, so each text replaces the one before and the order of
  // the rows matters. ID is new in the first row, kept by the next two, dropped by UPDATE, absent
  // in CREATE, and new again in DELETE, where the earlier 7 must not come back.
  TQXCommand cmd;
  struct Case {
    const char16_t* Text;
    SK Kind;
    const char16_t* Params;
  };
  const Case cases[] = {
      {u"SELECT * FROM T WHERE ID = :ID", SK::skSelect, u"ID"},
      {u"SELECT * FROM T WHERE ID = :ID AND NAME = :NAME", SK::skSelect, u"ID,NAME"},
      {u"INSERT INTO T VALUES (:NAME, :ID)", SK::skInsert, u"NAME,ID"},
      {u"UPDATE T SET X = 1", SK::skUpdate, u""},
      {u"CREATE TABLE T (X INTEGER)", SK::skCreate, u""},
      {u"DELETE FROM T WHERE ID = :ID", SK::skDelete, u"ID"},
  };
  for (const Case& c : cases) {
    // Once the text has changed, this pointer serves only as a flag that ID existed before. It is
    // not dereferenced again, so the check does not rely on the same object surviving.
    TQXParam* before = cmd.FindParam(u"ID");
    if (before) before->SetAsInteger(7);
    cmd.SetCommandText(c.Text, false);
    EXPECT_EQ(cmd.GetCommandKind(), c.Kind) << Utf8Encode(c.Text);
    EXPECT_EQ(Names(cmd.GetParams()), c.Params) << Utf8Encode(c.Text);
    TQXParam* after = cmd.FindParam(u"ID");
    // The UPDATE and CREATE rows take neither branch, because their texts leave no ID to look at.
    if (before && after) {
      EXPECT_EQ(after->GetAsInteger(), 7) << Utf8Encode(c.Text) << ": value kept";
    } else if (after) {
      EXPECT_TRUE(after->GetIsNull()) << Utf8Encode(c.Text) << ": a new parameter starts empty";
    }
  }
  // Without ParamCreate the list stays as the application made it; a fixed kind stays too.
  cmd.GetResourceOptions()->SetParamCreate(false);
  // Setting a kind by hand fixes it: a SELECT text gave skSelect in the first case, yet
  // skSelectForLock must survive the next one. The list still holds the ID left by the DELETE
  // case, and A is not added to it.
  cmd.SetCommandKind(SK::skSelectForLock);
  cmd.SetCommandText(u"SELECT * FROM T WHERE A = :A", false);
  EXPECT_EQ(Names(cmd.GetParams()), u"ID");
  EXPECT_EQ(cmd.GetCommandKind(), SK::skSelectForLock);
  EXPECT_TRUE(cmd.GetFixedCommandKind());
}

TEST(CompCommand, AMacroChangeRecomputesParametersAndKindButKeepsTheMacroList) {
  TCompScope scope;
  TQXCommand cmd;
  int changes = 0;
  cmd.OnCommandChanged = [&](TObject*) { ++changes; };
  cmd.SetCommandText(u"&VERB T WHERE ID = :ID", false);
  ASSERT_EQ(cmd.GetMacros()->GetCount(), 1);
  TQXMacro* verb = cmd.MacroByName(u"VERB");
  // Setting the text may already have notified, so counting starts again here and the 1 expected
  // below belongs to the macro change alone.
  changes = 0;
  // A raw value enters the text unquoted, so the command now reads DELETE FROM T WHERE ID = :ID.
  // Kind and parameters follow from that without another SetCommandText.
  verb->SetAsRaw(u"DELETE FROM");
  EXPECT_EQ(cmd.GetCommandKind(), SK::skDelete);
  // The pointer is used again below for the second change, so a list rebuilt with new macro
  // objects would leave it dangling.
  EXPECT_EQ(cmd.MacroByName(u"VERB"), verb) << "the same macro object";
  EXPECT_EQ(cmd.GetMacros()->GetCount(), 1);
  EXPECT_EQ(Names(cmd.GetParams()), u"ID");
  EXPECT_EQ(changes, 1);
  verb->SetAsRaw(u"SELECT * FROM");
  EXPECT_EQ(cmd.GetCommandKind(), SK::skSelect);
  EXPECT_EQ(cmd.MacroByName(u"VERB")->GetAsRaw(), u"SELECT * FROM");
}

// ---------------------------------------------------------------------------------------------
// State

TEST(CompCommand, ATextChangeDisconnectsWhileOtherChangesOfAnActiveCommandAreRefused) {
  TCommandScope t;
  // One set for each Open of this test: the first before the refused changes, the second after the
  // text change.
  TestDriverScript().ResultSets = {Numbers(3), Numbers(3)};
  t.Cmd.SetCommandText(u"SELECT N FROM T", false);
  EXPECT_EQ(CatchQX([&] { t.Cmd.Fetch(nullptr); }).Code, 509) << "fetch needs an open command";
  t.Cmd.Open();
  ASSERT_TRUE(t.Cmd.GetActive());
  TQXTransaction tx;
  struct Case {
    const char* What;
    std::function<void()> Change;
  };
  // The rows share one open command. Each setter must raise without closing it, or the rows after
  // it would no longer test an active command.
  const Case cases[] = {
      {"ConnectionName", [&] { t.Cmd.SetConnectionName(u"Other"); }},
      {"Connection", [&] { t.Cmd.SetConnection(nullptr); }},
      {"CommandKind", [&] { t.Cmd.SetCommandKind(SK::skSelectForLock); }},
      {"SchemaName", [&] { t.Cmd.SetSchemaName(u"S"); }},
      {"CatalogName", [&] { t.Cmd.SetCatalogName(u"C"); }},
      {"BaseObjectName", [&] { t.Cmd.SetBaseObjectName(u"B"); }},
      {"Overload", [&] { t.Cmd.SetOverload(2); }},
      {"ParamBindMode", [&] { t.Cmd.SetParamBindMode(TQXParamBindMode::pbByNumber); }},
      {"Transaction", [&] { t.Cmd.SetTransaction(&tx); }},
  };
  for (const Case& c : cases) {
    TCaughtError e = CatchQX(c.Change);
    EXPECT_EQ(e.Code, 510) << c.What;
    EXPECT_TRUE(e.Message.ends_with(u": TQXCommand] must be in inactive state")) << c.What;
    EXPECT_TRUE(t.Cmd.GetActive()) << c.What;
  }
  // A new text is the one change accepted here while active. It closes and unprepares the command,
  // which also takes it off the connection's list, hence the count of 0.
  t.Cmd.SetCommandText(u"SELECT N FROM T WHERE N > 1", false);
  EXPECT_FALSE(t.Cmd.GetActive());
  EXPECT_FALSE(t.Cmd.GetPrepared()) << "a new text unprepares";
  EXPECT_EQ(t.Conn->GetCommandCount(), 0);
  t.Cmd.Open();
  t.Cmd.Close();
  t.Cmd.SetSchemaName(u"S");  // allowed when inactive: unprepares
  EXPECT_FALSE(t.Cmd.GetPrepared());
}

// The connection disconnecting, or the physical command unpreparing by itself (as a transaction's
// end may make it): the component follows, leaves the connection and gives its references back.
TEST(CompCommand, TheComponentFollowsWhenTheConnectionOrThePhysicalCommandLetsGo) {
  struct Case {
    const char* What;
    std::function<void(TCommandScope&)> LetGo;
  };
  const Case cases[] = {
      {"the connection disconnects", [](TCommandScope& T) { T.Conn->Close(); }},
      {"the physical command unprepares", [](TCommandScope& T) { T.Cmd.GetCommandIntf()->Unprepare(); }},
  };
  for (const Case& c : cases) {
    TCommandScope t;
    // Without KeepConnection, the last client to leave would disconnect the connection. Keeping it
    // up lets the second case show the command's own clean-up instead of the effects of a
    // disconnect.
    t.Conn->GetTopResourceOptions()->SetKeepConnection(true);
    TestDriverScript().ResultSets = {Numbers(3)};
    t.Cmd.SetCommandText(u"SELECT N FROM T", false);
    t.Cmd.Open();
    EXPECT_EQ(t.Conn->GetCommandCount(), 1) << c.What;
    EXPECT_EQ(t.Conn->GetRefCount(), 2) << c.What << ": the command's manager reference and its attachment";
    c.LetGo(t);
    EXPECT_FALSE(t.Cmd.GetPrepared()) << c.What;
    // The component must also drop its pointer to the physical command; a later Prepare then has
    // to obtain one afresh.
    EXPECT_EQ(t.Cmd.GetCommandIntf(), nullptr) << c.What;
    EXPECT_EQ(t.Conn->GetCommandCount(), 0) << c.What;
    EXPECT_EQ(t.Conn->GetRefCount(), 0) << c.What;
  }
}

// ---------------------------------------------------------------------------------------------
// Traces

TEST(CompCommand, OperationsAreTracedInOrderFailuresToo) {
  // The factories are declared before the command scope because its constructor opens the
  // connection with MonitorBy=Custom, and the monitor has to be obtainable by then. They are also
  // destroyed after it.
  TTestMoniFactories factories;
  TCommandScope t(u"MonitorBy=Custom");
  TestDriverScript().ResultSets = {Numbers(2)};
  // Marks this text as one that returns no rows, so that Execute completes with a count of
  // affected rows instead of a result set.
  TestDriverScript().NoResultSet = {u"UPDATE T SET N = 1"};
  TTestMoniClient* monitor = MonitorOf(t.Conn->GetConnectionIntf());
  ASSERT_NE(monitor, nullptr);
  // Returns all component lines recorded so far, not just the new ones. The cut at the first space
  // turns "ekComponent esStart ..." into "esStart ..."; a line without a space would stay whole,
  // since npos + 1 wraps to 0.
  const auto components = [&] {
    std::vector<String> lines;
    for (const String& line : monitor->Lines(TQXMoniEventKind::ekComponent))
      lines.push_back(line.substr(line.find(u' ') + 1));  // without the kind
    return lines;
  };
  t.Cmd.SetCommandText(u"SELECT N FROM T", false);
  // The command has to stay open after its last row, so that the InternalClose steps come from the
  // explicit Close below.
  t.Cmd.GetFetchOptions()->SetAutoClose(false);
  TQXDatSTable table;
  // Define adds no step of its own to the expected list. Prepare shows up as one pair, although
  // both Define and Open work on the new text.
  t.Cmd.Define(&table);
  // The argument appears in the trace as ABlocked=True. In the Fetch that follows, true is the
  // AAll argument, and ABlocked keeps its default of False.
  t.Cmd.Open(true);
  t.Cmd.Fetch(&table, true);
  t.Cmd.Close();
  t.Cmd.Unprepare();
  t.Cmd.SetCommandText(u"UPDATE T SET N = 1", false);
  t.Cmd.Execute();
  t.Cmd.Unprepare();
  // The Finished steps lie between the start and end of their operation, and the row counts come
  // from the driver: 2 for the two rows of Numbers(2), 1 for the update.
  const std::vector<String> expected = {
      u"esStart TQXCustomCommand.Prepare Command=SELECT N FROM T",
      u"esEnd TQXCustomCommand.Prepare Command=SELECT N FROM T",
      u"esStart TQXCustomCommand.InternalOpen Command=SELECT N FROM T ABlocked=True",
      u"esProgress TQXCustomCommand.InternalOpenFinished Command=SELECT N FROM T AState=asFinished",
      u"esEnd TQXCustomCommand.InternalOpen Command=SELECT N FROM T ABlocked=True",
      u"esStart TQXCustomCommand.Fetch Command=SELECT N FROM T AAll=True ABlocked=False",
      u"esProgress TQXCustomCommand.FetchFinished Command=SELECT N FROM T AState=asFinished FRowsAffected=2",
      u"esEnd TQXCustomCommand.Fetch Command=SELECT N FROM T AAll=True ABlocked=False",
      u"esStart TQXCustomCommand.InternalClose Command=SELECT N FROM T AAll=False",
      u"esEnd TQXCustomCommand.InternalClose Command=SELECT N FROM T AAll=False",
      u"esStart TQXCustomCommand.Unprepare Command=SELECT N FROM T",
      u"esEnd TQXCustomCommand.Unprepare Command=SELECT N FROM T",
      u"esStart TQXCustomCommand.Prepare Command=UPDATE T SET N = 1",
      u"esEnd TQXCustomCommand.Prepare Command=UPDATE T SET N = 1",
      u"esStart TQXCustomCommand.InternalExecute Command=UPDATE T SET N = 1 ATimes=0 AOffset=0 ABlocked=False",
      u"esProgress TQXCustomCommand.InternalExecuteFinished Command=UPDATE T SET N = 1 AState=asFinished "
      u"FRowsAffected=1",
      u"esEnd TQXCustomCommand.InternalExecute Command=UPDATE T SET N = 1 ATimes=0 AOffset=0 ABlocked=False",
      u"esStart TQXCustomCommand.Unprepare Command=UPDATE T SET N = 1",
      u"esEnd TQXCustomCommand.Unprepare Command=UPDATE T SET N = 1",
  };
  EXPECT_EQ(components(), expected);

  // A failing open: the failed completion, then the exception; no end step.
  monitor->Lines();
  TestDriverScript().CommandFailures[u"open"] = {0, 1, TQXCommandExceptionKind::ekOther};
  t.Cmd.SetCommandText(u"SELECT N FROM T", false);
  // Counted after the text change, so that the slice taken below holds just the steps of the
  // failing Open.
  const size_t before = components().size();
  EXPECT_THROW(t.Cmd.Open(true), EQXDBEngineException);
  const std::vector<String> all = components();
  const std::vector<String> failed(all.begin() + static_cast<long>(before), all.end());
  // Five steps: two ahead of InternalOpen, as the Prepare pair was above, then its start, its
  // failed completion and the exception. The assertion stops the test here because the indexes 2
  // to 4 are read next.
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_TRUE(failed[2].starts_with(u"esStart TQXCustomCommand.InternalOpen ")) << Utf8Encode(failed[2]);
  EXPECT_TRUE(failed[3].starts_with(u"esProgress TQXCustomCommand.InternalOpenFinished Command=SELECT N FROM T "
                                    u"AState=asFailed"))
      << Utf8Encode(failed[3]);
  EXPECT_TRUE(failed[4].starts_with(u"esProgress TQXCustomCommand.InternalOpen - Exception Class=EQXDBEngineException "
                                    u"Msg=open failed"))
      << Utf8Encode(failed[4]);
}

// ---------------------------------------------------------------------------------------------
// Stored procedures

namespace {

// Lays out one metadata row of 15 values for procedure P. Name, position, parameter type and data
// type take places 7 to 10, with the enums stored as integers; the order must match the columns
// that the reader of mkProcArgs expects.
TQXVariantArray ProcArg(const char16_t* AName, int APosition, TParamType AType, TQXDataType ADataType) {
  return {Variant(1), Variant(u""), Variant(u""), Variant(u""), Variant(u"P"), Variant(0), Variant(AName),
          Variant(APosition), Variant(static_cast<int>(AType)), Variant(static_cast<int>(ADataType)), Variant(u""),
          Variant(0), Variant(0), Variant(0), Variant(0)};
}

}  // namespace

TEST(CompCommand, AStoredProcedureTakesItsDescribedParametersWithTheValuesGivenSoFar) {
  TCommandScope t;
  TestDriverScript().DescribeStoredProcs = true;
  // The key joins the metadata kind with the procedure name, so the name here must equal the
  // command text set below.
  TestDriverScript().MetaRows[{TQXPhysMetaInfoKind::mkProcArgs, u"P"}] = {
      ProcArg(u"A", 1, TParamType::ptInput, TQXDataType::dtInt32),
      ProcArg(u"B", 2, TParamType::ptOutput, TQXDataType::dtInt32)};
  // The kind comes before the text, so that "P" is taken as a procedure name and not as an SQL
  // statement.
  t.Cmd.SetCommandKind(SK::skStoredProc);
  t.Cmd.SetCommandText(u"P", false);

  TQXParams filled;
  // Fills a list of the caller's, leaving the command's own parameters for the steps below.
  t.Cmd.FillParams(&filled);
  EXPECT_EQ(Names(&filled), u"A,B") << "described by the metadata";

  // A is described by the metadata and Z is not. Prepare must therefore carry the 5 over to the
  // described A and drop Z with its 9.
  t.Cmd.GetParams()->Add(u"A", Variant(5));
  t.Cmd.GetParams()->Add(u"Z", Variant(9));
  // Adding fiMeta to the fetch items is what lets Prepare replace the list with the described
  // parameters.
  t.Cmd.GetFetchOptions()->SetItems(t.Cmd.GetFetchOptions()->GetItems() + TQXFetchItem::fiMeta);
  t.Cmd.Prepare();
  EXPECT_EQ(Names(t.Cmd.GetParams()), u"A,B");
  EXPECT_EQ(t.Cmd.ParamByName(u"A")->GetAsInteger(), 5) << "the value given before kept";
  EXPECT_EQ(t.Cmd.ParamByName(u"B")->GetParamType(), TParamType::ptOutput);
  EXPECT_EQ(t.Cmd.GetCommandIntf()->GetParams(), t.Cmd.GetParams()) << "the physical command binds the component's";

  // The result set is scripted after Prepare, so it is Define that finds it and moves the kind to
  // the variant with cursors, in the component and the physical command alike.
  TestDriverScript().ResultSets = {Numbers(1)};
  TQXDatSManager schema;
  t.Cmd.Define(&schema);
  EXPECT_EQ(t.Cmd.GetCommandKind(), SK::skStoredProcWithCrs);
  EXPECT_EQ(t.Cmd.GetCommandIntf()->GetCommandKind(), SK::skStoredProcWithCrs);
}

TEST(CompCommand, AMetaInfoCommandReadsItsKindAndUnpreparesAfterEveryClose) {
  TCommandScope t;
  // Declared after the scope and so destroyed before it, while the connection it uses still
  // exists.
  TQXMetaInfoCommand meta;
  meta.SetConnection(t.Conn.get());
  meta.SetMetaInfoKind(TQXPhysMetaInfoKind::mkTableFields);
  meta.SetObjectName(u" EMP ");
  EXPECT_EQ(meta.GetObjectName(), u"EMP");
  meta.Open();
  ASSERT_TRUE(meta.GetActive());
  // The cast proves that the component asked for a metadata command and not an ordinary one, and
  // gives access to the kind it passed on.
  auto* phys = dynamic_cast<IQXPhysMetaInfoCommand*>(meta.GetCommandIntf());
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(phys->GetMetaInfoKind(), TQXPhysMetaInfoKind::mkTableFields);
  EXPECT_TRUE(meta.GetUpdateOptions()->GetReadOnly());
  EXPECT_EQ(CatchQX([&] { meta.SetWildcard(u"E%"); }).Code, 510) << "changes only while inactive";
  // Close alone is enough here, whereas the plain command in the trace test gets a separate
  // Unprepare after its Close.
  meta.Close();
  EXPECT_FALSE(meta.GetPrepared());
  EXPECT_EQ(t.Conn->GetCommandCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Streaming

TEST(CompCommand, ParametersAndMacrosAreStoredWhenTheyDifferFromWhatIsInherited) {
  TCompScope scope;
  TQXCommand cmd, ancestor;
  // Both commands get the same text and so equal lists, which makes the ancestor a true match
  // until the last case changes a value.
  cmd.SetCommandText(u"SELECT &M FROM T WHERE ID = :ID", false);
  ancestor.SetCommandText(u"SELECT &M FROM T WHERE ID = :ID", false);
  struct Case {
    const char* What;
    TPersistent* Ancestor;
    std::function<void()> Change;
    bool Params, Macros;
  };
  // The third change stays in cmd, so that row has to remain last. Setting ID to 3 makes the
  // parameters differ while the macros still match, which shows that the two lists are compared
  // separately.
  const Case cases[] = {
      {"no ancestor, lists filled", nullptr, [] {}, true, true},
      {"same as the ancestor", &ancestor, [] {}, false, false},
      {"a value differs", &ancestor, [&] { cmd.ParamByName(u"ID")->SetAsInteger(3); }, true, false},
  };
  for (const Case& c : cases) {
    c.Change();
    TCollectionFiler filer;
    filer.SetAncestor(c.Ancestor);
    cmd.DefineProperties(filer);
    EXPECT_EQ(filer.HasData(u"ParamData"), c.Params) << c.What;
    EXPECT_EQ(filer.HasData(u"MacroData"), c.Macros) << c.What;
    EXPECT_FALSE(filer.HasData(u"Prepared")) << c.What << ": read from older streams only";
  }
  TQXMetaInfoCommand meta;
  meta.SetObjectName(u"T");
  // With no ancestor and a filled list, a plain command would store its parameters, as the first
  // case above shows; the false below thus comes from the class.
  meta.GetParams()->Add(u"X", Variant(1));
  TCollectionFiler filer;
  meta.DefineProperties(filer);
  EXPECT_FALSE(filer.HasData(u"ParamData")) << "a meta-info command stores none";
}
