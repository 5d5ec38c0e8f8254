// The data mover over real SQLite files: a source database and a destination database, text files
// of the test's own. Directions and modes, clearing, dispositions and the key search, commit
// points, failing rows that undo only themselves, the OnError actions, phases, the error log,
// memory tables made from a text layout, and a source whose advance keeps failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "RtlFiles.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "uQXCompDataMove.h"
#include "uQXCompClient_SQLite_fixture.h"

namespace QuonixTest {
namespace {

using M = TQXDataMoveMode;
using O = TQXDataMoveOption;
using P = TQXDataMovePhase;
using EA = TQXErrorAction;
using K = TQXDataSourceKind;

int Code(const std::function<void()>& AFn) {
  try {
    AFn();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

std::string FileText(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const String& AFile, const std::string& AText) {
  std::ofstream(Utf8Encode(AFile), std::ios::binary) << AText;
}

// The counters of a run: read, inserted, updated, deleted, exceptions.
struct TCounts {
  int Read, Inserted, Updated, Deleted, Errors;
  bool operator==(const TCounts&) const = default;
};
std::ostream& operator<<(std::ostream& AOut, const TCounts& C) {
  return AOut << "{read " << C.Read << ", ins " << C.Inserted << ", upd " << C.Updated << ", del " << C.Deleted
              << ", err " << C.Errors << "}";
}
TCounts CountsOf(const TQXDataMove& AMove) {
  return {AMove.GetReadCount(), AMove.GetInsertCount(), AMove.GetUpdateCount(), AMove.GetDeleteCount(),
          AMove.GetExceptionCount()};
}

// Source rows S(1..5, "n1".."n5") in one file, the destination table T in another; T's names are
// unique, so a repeated name fails its row.
class CompDataMoveSQLite : public CompSQLite {
 protected:
  void SetUp() override {
    CompSQLite::SetUp();
    FSrcFile = NewFile(u"qxdmsrc");
    FText = NewFile(u"qxdmtext");
    FSrc = Open(FSrcFile);
    FDest = Open(FDatabase);
    RunSQL(*FSrc, u"CREATE TABLE S (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT FLOAT)");
    for (int i = 1; i <= 5; ++i)
      RunSQL(*FSrc, u"INSERT INTO S VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"', " + IntToStr(i) + u".5)");
    RunSQL(*FDest, u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) UNIQUE, AMOUNT FLOAT)");
  }
  void TearDown() override {
    FDest.reset();
    FSrc.reset();
    CompSQLite::TearDown();
  }
  std::unique_ptr<TQXConnection> Open(const String& AFile) {
    auto conn = std::make_unique<TQXConnection>();
    conn->SetConnectionString(u"DriverID=SQLite;LockingMode=Normal;Database=" + AFile);
    conn->SetLoginPrompt(false);
    conn->GetResourceOptions()->SetSilentMode(true);
    conn->Open();
    return conn;
  }
  // "ID:NAME" of every row of the table, by ID.
  static std::string Rows(TQXConnection& AConn, const String& ATable = u"T") {
    return Utf8Encode(Value(AConn, u"SELECT coalesce(group_concat(r, ','), '') FROM (SELECT ID || ':' || NAME AS r FROM " +
                                       ATable + u" ORDER BY ID)"));
  }
  // A mover from the source query into the destination query.
  void Wire(TQXDataMove& AMove, TAdapted& ASrc, TAdapted& ADest) {
    AMove.SetSource(&ASrc.DataSet);
    AMove.SetDestination(&ADest.DataSet);
  }

  String FSrcFile, FText;
  std::unique_ptr<TQXConnection> FSrc, FDest;
};

}  // namespace

// Every mode against a destination holding rows 4, 5 and 9 of its own: what is written, what is
// counted, and the clearing options that make every row an insert.
TEST_F(CompDataMoveSQLite, ModesAndClearingBetweenTwoDatabases) {
  struct Case {
    const char* Name;
    M Mode;
    TQXDataMoveOptions Extra;
    const char* Rows;
    TCounts Counts;
  };
  const Case cases[] = {
      {"append skips the rows found", M::dmAppend, {}, "1:n1,2:n2,3:n3,4:old4,5:old5,9:old9", {5, 3, 0, 0, 0}},
      {"update changes the rows found", M::dmUpdate, {}, "4:n4,5:n5,9:old9", {5, 0, 2, 0, 0}},
      {"append-update does both", M::dmAppendUpdate, {}, "1:n1,2:n2,3:n3,4:n4,5:n5,9:old9", {5, 3, 2, 0, 0}},
      {"delete by key", M::dmDelete, {}, "9:old9", {5, 0, 0, 2, 3}},
      {"update after clearing inserts all", M::dmUpdate, {O::poClearDest}, "1:n1,2:n2,3:n3,4:n4,5:n5", {5, 5, 0, 0, 0}},
      {"clearing without undo", M::dmAlwaysInsert, {O::poClearDestNoUndo}, "1:n1,2:n2,3:n3,4:n4,5:n5",
       {5, 5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunSQL(*FDest, u"DELETE FROM T");
    RunSQL(*FDest, u"INSERT INTO T VALUES (4, 'old4', 0), (5, 'old5', 0), (9, 'old9', 0)");
    TAdapted src(FSrc.get(), u"SELECT * FROM S");
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetMode(c.Mode);
    // Deleting rows that are not there fails them; the move goes on.
    TQXDataMoveOptions options{O::poOptimiseDest, O::poOptimiseSrc, O::poIdentityInsert};
    for (O o : {O::poClearDest, O::poClearDestNoUndo})
      if (c.Extra.Contains(o)) options.Include(o);
    dm.SetOptions(options);
    const int written = dm.Execute();
    EXPECT_EQ(Rows(*FDest), c.Rows);
    EXPECT_EQ(CountsOf(dm), c.Counts);
    EXPECT_EQ(written, dm.GetWriteCount());
    EXPECT_FALSE(src.DataSet.GetActive()) << "the source is closed as it was";
    EXPECT_FALSE(dest.DataSet.GetActive());
    EXPECT_FALSE(FDest->GetInTransaction()) << "the last rows were committed";
  }
}

// Append, update and append-update find rows by the destination's key with bound values: a key
// holding quotes and the statement separator is found like any other.
TEST_F(CompDataMoveSQLite, TheKeySearchBindsTheKeyValues) {
  RunSQL(*FSrc, u"CREATE TABLE K (CODE VARCHAR(30) PRIMARY KEY, NAME VARCHAR(20))");
  RunSQL(*FSrc, u"INSERT INTO K VALUES ('O''Brien'';--', 'new1'), ('plain', 'new2')");
  RunSQL(*FDest, u"CREATE TABLE K (CODE VARCHAR(30) PRIMARY KEY, NAME VARCHAR(20))");
  RunSQL(*FDest, u"INSERT INTO K VALUES ('O''Brien'';--', 'old1')");
  TAdapted src(FSrc.get(), u"SELECT * FROM K");
  TAdapted dest(FDest.get(), u"SELECT * FROM K");
  TQXDataMove dm;
  Wire(dm, src, dest);
  dm.SetMode(M::dmAppendUpdate);
  EXPECT_EQ(dm.Execute(), 2);
  EXPECT_EQ(CountsOf(dm), (TCounts{2, 1, 1, 0, 0}));
  EXPECT_EQ(Utf8Encode(Value(*FDest, u"SELECT group_concat(CODE || '=' || NAME, ',') FROM (SELECT * FROM K ORDER BY NAME)")),
            "O'Brien';--=new1,plain=new2");
}

// An update writes the columns a mapping writes: the destination's other columns keep their
// values (they are no nulls of the source), in both modes that update, and again in a second run.
TEST_F(CompDataMoveSQLite, AnUpdateLeavesTheColumnsNoMappingWrites) {
  for (const M mode : {M::dmUpdate, M::dmAppendUpdate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    RunSQL(*FDest, u"DELETE FROM T");
    RunSQL(*FDest, u"INSERT INTO T VALUES (1, 'old1', 10.5), (2, 'old2', 20.5)");
    TAdapted src(FSrc.get(), u"SELECT ID, NAME FROM S WHERE ID <= 2");
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetMode(mode);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(dm.Execute(), 2);
      EXPECT_EQ(Utf8Encode(Value(*FDest, u"SELECT group_concat(ID || ':' || NAME || ':' || AMOUNT, ',') FROM "
                                         u"(SELECT * FROM T ORDER BY ID)")),
                "1:n1:10.5,2:n2:20.5");
    }
  }
}

// Without key fields no row can be named: the modes that find or delete rows are refused before
// a row is read; inserting needs no key.
TEST_F(CompDataMoveSQLite, ModesNeedingKeysAreRefusedWithoutThem) {
  RunSQL(*FDest, u"CREATE TABLE NK (ID INTEGER, NAME VARCHAR(20))");
  RunSQL(*FDest, u"INSERT INTO NK VALUES (1, 'kept')");
  for (M mode : {M::dmAppend, M::dmUpdate, M::dmAppendUpdate, M::dmDelete, M::dmAlwaysInsert}) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(mode)));
    TAdapted src(FSrc.get(), u"SELECT ID, NAME FROM S");
    TAdapted dest(FDest.get(), u"SELECT * FROM NK");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetMode(mode);
    if (mode == M::dmAlwaysInsert) {
      EXPECT_EQ(dm.Execute(), 5);
      continue;
    }
    EXPECT_EQ(Code([&] { dm.Execute(); }), 611);
    EXPECT_EQ(dm.GetReadCount(), 0);
    EXPECT_EQ(Value(*FDest, u"SELECT count(*) FROM NK"), u"1");
    // A handler that finds the rows itself needs no key.
    if (mode == M::dmDelete) continue;
    dm.SetOnFindDestRecord([](TObject*, bool& AFound) { AFound = false; });
    EXPECT_EQ(dm.Execute(), mode == M::dmUpdate ? 0 : 5);
    RunSQL(*FDest, u"DELETE FROM NK WHERE ID > 0 AND NAME <> 'kept'");
  }
}

// A row failing inside a transaction undoes only itself: the rows before and after it stay, and
// the counters count exactly the rows in the table. The log holds the failure with its SQL.
TEST_F(CompDataMoveSQLite, AFailingRowInsideABatchUndoesOnlyItself) {
  RunSQL(*FSrc, u"UPDATE S SET NAME = 'n1' WHERE ID = 3");  // a second "n1": T's names are unique
  TAdapted src(FSrc.get(), u"SELECT * FROM S");
  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  TQXDataMove dm;
  Wire(dm, src, dest);
  dm.SetOptions({O::poOptimiseDest, O::poOptimiseSrc});
  dm.SetCommitCount(100);
  TMemoryStream log;
  dm.SetLogStream(&log);
  dm.SetLogFileAction(TQXLogFileAction::laCreate);
  EXPECT_EQ(dm.Execute(), 4);
  EXPECT_EQ(Rows(*FDest), "1:n1,2:n2,4:n4,5:n5");
  EXPECT_EQ(CountsOf(dm), (TCounts{5, 4, 0, 0, 1}));
  const std::string text(static_cast<const char*>(log.GetMemory()), static_cast<size_t>(log.GetSize()));
  EXPECT_EQ(text.rfind("\r\n\r\n*************** Start Log ", 0), 0u) << text;
  EXPECT_NE(text.find("UNIQUE"), std::string::npos) << text;
  EXPECT_NE(text.find("INSERT INTO"), std::string::npos) << "the failing SQL follows the message: " << text;
  EXPECT_EQ(text.find("No Errors Logged"), std::string::npos);
  EXPECT_NE(text.find("\r\n*************** End Log "), std::string::npos) << text;

  // With the default options the same failure ends the move, after the open transaction went back:
  // nothing of it is counted as written.
  RunSQL(*FDest, u"DELETE FROM T");
  TQXDataMove strict;
  Wire(strict, src, dest);
  EXPECT_ANY_THROW(strict.Execute());
  EXPECT_EQ(Rows(*FDest), "");
  EXPECT_EQ(strict.GetWriteCount(), 0);
  EXPECT_EQ(strict.GetExceptionCount(), 1);
}

// OnError decides: a retry after the handler removed the cause writes the row once and counts no
// exception; skip goes on; exit-success ends the move normally after the row.
TEST_F(CompDataMoveSQLite, OnErrorRetriesSkipsOrEndsTheMove) {
  struct Case {
    EA Action;
    const char* Rows;
    TCounts Counts;
  };
  const Case cases[] = {
      {EA::eaRetry, "1:n1,2:n2,3:n3,4:n4,5:n5", {5, 5, 0, 0, 0}},
      {EA::eaSkip, "1:n1,2:n2,4:n4,5:n5,7:n3", {5, 4, 0, 0, 1}},
      {EA::eaExitSuccess, "1:n1,2:n2,7:n3", {3, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(GetEnumName(c.Action)));
    RunSQL(*FDest, u"DELETE FROM T");
    RunSQL(*FDest, u"INSERT INTO T VALUES (7, 'n3', 0)");  // blocks the third row
    TAdapted src(FSrc.get(), u"SELECT * FROM S");
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetCommitCount(2);
    int calls = 0;
    dm.SetOnError([&](TObject*, EA& AAction) {
      ++calls;
      if (c.Action == EA::eaRetry) RunSQL(*FDest, u"DELETE FROM T WHERE ID = 7");
      AAction = c.Action;
    });
    dm.Execute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Rows(*FDest), c.Rows);
    EXPECT_EQ(CountsOf(dm), c.Counts);
  }
}

// Commit points as another connection sees them: after every third written row, and at the end.
TEST_F(CompDataMoveSQLite, CommitPointsAreSeenFromASecondConnection) {
  for (int i = 6; i <= 7; ++i) RunSQL(*FSrc, u"INSERT INTO S VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"', 0)");
  auto other = std::make_unique<TQXConnection>();
  other->SetConnectionString(u"DriverID=SQLite;LockingMode=Normal;SharedCache=False;Database=" + FDatabase);
  other->SetLoginPrompt(false);
  other->Open();
  TAdapted src(FSrc.get(), u"SELECT * FROM S");
  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  TQXDataMove dm;
  Wire(dm, src, dest);
  dm.SetCommitCount(3);
  dm.SetStatisticsInterval(1);
  std::vector<String> seen;
  std::vector<P> phases;
  dm.SetOnProgress([&](TObject*, P APhase) {
    phases.push_back(APhase);
    if (APhase == P::psProgress) seen.push_back(Value(*other, u"SELECT count(*) FROM T"));
  });
  EXPECT_EQ(dm.Execute(), 7);
  EXPECT_EQ(seen, (std::vector<String>{u"0", u"0", u"3", u"3", u"3", u"6", u"6"}));
  EXPECT_EQ(Value(*other, u"SELECT count(*) FROM T"), u"7");
  std::vector<P> expected{P::psPreparing, P::psStarting};
  expected.insert(expected.end(), 7, P::psProgress);
  expected.insert(expected.end(), {P::psFinishing, P::psUnpreparing});
  EXPECT_EQ(phases, expected);
}

// An abort between rows keeps what reached a commit point: the part batch after it is rolled
// back, and the counters hold only the rows that stay.
TEST_F(CompDataMoveSQLite, AnAbortedMoveKeepsOnlyWholeBatches) {
  for (int i = 6; i <= 7; ++i) RunSQL(*FSrc, u"INSERT INTO S VALUES (" + IntToStr(i) + u", 'n" + IntToStr(i) + u"', 0)");
  TAdapted src(FSrc.get(), u"SELECT * FROM S");
  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  TQXDataMove dm;
  Wire(dm, src, dest);
  dm.SetCommitCount(3);
  dm.SetStatisticsInterval(1);
  dm.SetOnProgress([&](TObject* ASender, P APhase) {
    if (APhase == P::psProgress && dm.GetReadCount() == 5) static_cast<TQXDataMove*>(ASender)->AbortJob();
  });
  dm.Execute();
  EXPECT_FALSE(FDest->GetInTransaction());
  EXPECT_EQ(Value(*FDest, u"SELECT count(*) FROM T"), u"3");
  EXPECT_EQ(dm.GetInsertCount(), 3);
}

// The ends are checked before anything else; an abort while preparing ends the run before
// anything was opened.
TEST_F(CompDataMoveSQLite, EndsTextToTextAndAnAbortWhilePreparing) {
  TAdapted src(FSrc.get(), u"SELECT * FROM S");
  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  struct Case {
    int Code;
    std::function<void(TQXDataMove&)> Setup;
  };
  const Case cases[] = {
      {601, [&](TQXDataMove& D) { D.SetDestination(&dest.DataSet); }},
      {602, [&](TQXDataMove& D) { D.SetSource(&src.DataSet); }},
      {603, [&](TQXDataMove& D) {
         D.SetSource(&src.DataSet);
         D.SetDestinationKind(K::skText);
         D.SetTextFileName(String());
       }},
      {604, [&](TQXDataMove& D) {
         D.SetTextFileName(String());
         D.SetSourceKind(K::skText);
         D.SetDestination(&dest.DataSet);
       }},
  };
  for (const Case& c : cases) {
    TQXDataMove dm;
    c.Setup(dm);
    std::vector<P> phases;
    dm.SetOnProgress([&](TObject*, P APhase) { phases.push_back(APhase); });
    EXPECT_EQ(Code([&] { dm.Execute(); }), c.Code);
    EXPECT_TRUE(phases.empty()) << c.Code;
  }

  TQXDataMove dm;
  Wire(dm, src, dest);
  std::vector<P> phases;
  dm.SetOnProgress([&](TObject* ASender, P APhase) {
    phases.push_back(APhase);
    if (APhase == P::psPreparing) static_cast<TQXDataMove*>(ASender)->AbortJob();
  });
  EXPECT_EQ(dm.Execute(), 0);
  EXPECT_EQ(phases, (std::vector<P>{P::psPreparing, P::psUnpreparing}));
  EXPECT_FALSE(src.DataSet.GetActive());
  EXPECT_EQ(Rows(*FDest), "");
}

// A source that is open keeps its place with poSrcFromCurRec, else it is read from its first row;
// either way it is open again afterwards.
TEST_F(CompDataMoveSQLite, AnOpenSourceIsReadFromItsFirstOrCurrentRow) {
  for (bool fromCurrent : {false, true}) {
    SCOPED_TRACE(fromCurrent);
    RunSQL(*FDest, u"DELETE FROM T");
    TAdapted src(FSrc.get(), u"SELECT * FROM S ORDER BY ID");
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    src.DataSet.Open();
    src.DataSet.Next();
    src.DataSet.Next();
    TQXDataMove dm;
    Wire(dm, src, dest);
    if (fromCurrent) dm.SetOptions(dm.GetOptions() + TQXDataMoveOptions{O::poSrcFromCurRec});
    dm.Execute();
    EXPECT_EQ(Rows(*FDest), fromCurrent ? "3:n3,4:n4,5:n5" : "1:n1,2:n2,3:n3,4:n4,5:n5");
    EXPECT_TRUE(src.DataSet.GetActive());
  }
}

// Dataset to text and back: with the default options a second export appends to the file, with
// poClearDest it is written anew; the text comes back into another table as it was.
TEST_F(CompDataMoveSQLite, ExportAppendsOrReplacesAndImportsBack) {
  TAdapted src(FSrc.get(), u"SELECT ID, NAME, AMOUNT FROM S ORDER BY ID");
  TQXDataMove out;
  out.SetSource(&src.DataSet);
  out.SetTextFileName(FText);
  ASSERT_EQ(out.GetDestinationKind(), K::skText);
  out.GetTextDataDef()->SetWithFieldNames(true);
  out.GetTextDataDef()->GetFormatSettings()->SetDecimalSeparator(u'.');
  EXPECT_EQ(out.Execute(), 5);
  const std::string once = FileText(FText);
  EXPECT_EQ(once.substr(0, once.find('\n') + 1), "\"ID\";\"NAME\";\"AMOUNT\"\r\n");
  EXPECT_NE(once.find("3;\"n3\";3.5\r\n"), std::string::npos) << once;
  out.Execute();
  EXPECT_EQ(FileText(FText), once + once) << "appended";
  out.SetOptions(out.GetOptions() + TQXDataMoveOptions{O::poClearDest});
  out.Execute();
  EXPECT_EQ(FileText(FText), once) << "written anew";

  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  TQXDataMove in;
  in.SetTextFileName(FText);
  in.SetDestination(&dest.DataSet);
  in.GetTextDataDef()->Assign(out.GetTextDataDef());
  TMemoryStream log;
  in.SetLogStream(&log);
  in.SetLogFileAction(TQXLogFileAction::laAppend);
  EXPECT_EQ(in.Execute(), 5);
  EXPECT_EQ(Rows(*FDest), "1:n1,2:n2,3:n3,4:n4,5:n5");
  const std::string text(static_cast<const char*>(log.GetMemory()), static_cast<size_t>(log.GetSize()));
  const size_t trailer = text.find("\r\n\r\n          **********  No Errors Logged **********\r\n\r\n*************** End Log ");
  EXPECT_NE(trailer, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 18), " ***************\r\n") << text;
  EXPECT_EQ(Value(*FDest, u"SELECT sum(AMOUNT) FROM T"), u"17.5");
}

// A bad value in a text file fails its record only: the record is read to its end, nothing of it
// is written, and the records before and after it are in the table.
TEST_F(CompDataMoveSQLite, ABadTextValueFailsOnlyItsRecord) {
  WriteFile(FText, "ID;NAME;AMOUNT\r\n1;\"a\";1\r\n2;\"b\";x\r\n3;\"c\";3\r\n4;\"d\";4\r\n");
  TAdapted dest(FDest.get(), u"SELECT * FROM T");
  TQXDataMove in;
  in.SetTextFileName(FText);
  in.SetDestination(&dest.DataSet);
  in.GetTextDataDef()->SetWithFieldNames(true);
  TQXTextFields* fields = in.GetTextDataDef()->GetFields();
  for (const char16_t* name : {u"ID", u"NAME", u"AMOUNT"}) fields->Add()->SetFieldName(name);
  fields->GetItems(0)->SetDataType(TQXTextDataType::atLongInt);
  fields->GetItems(2)->SetDataType(TQXTextDataType::atFloat);
  in.SetOptions({O::poOptimiseDest});
  in.SetCommitCount(100);
  EXPECT_EQ(in.Execute(), 3);
  EXPECT_EQ(Rows(*FDest), "1:a,3:c,4:d");
  EXPECT_EQ(CountsOf(in), (TCounts{4, 3, 0, 0, 1}));

  // With the default options the bad value ends the move; the transaction's rows go back.
  RunSQL(*FDest, u"DELETE FROM T");
  in.SetOptions({O::poOptimiseDest, O::poAbortOnExc});
  EXPECT_EQ(Code([&] { in.Execute(); }), 607);
  EXPECT_EQ(Rows(*FDest), "");
  EXPECT_EQ(in.GetWriteCount(), 0);
}

// Rows from text share an undo level per batch of rows; a refused row takes the batch back and
// the rows before it are written again. Whatever the row's place (first, at and around the batch
// ends, last), the commit interval or the caller's own transaction, exactly the refused rows are
// missing, each refused row is reported once under its own number, and a retried row is written
// with its own values.
TEST_F(CompDataMoveSQLite, RefusedRowsFromTextLeaveExactlyTheOthers) {
  constexpr int CRows = 600;
  std::string text = "ID;NAME;AMOUNT\r\n";
  for (int k = 1; k <= CRows; ++k) text += std::to_string(k) + ";\"n" + std::to_string(k) + "\";" + std::to_string(k) + "\r\n";
  WriteFile(FText, text);
  struct Case {
    const char* Name;
    std::vector<int> Refused;  // rows whose name a row of T already has
    int CommitCount;           // 0: in a transaction of the caller's
    int Retried;               // the refused row whose blocker the handler removes, then retries
    bool Abort;                // poAbortOnExc: the first refusal ends the move
    int Kept;                  // with Abort: the rows that stay (those of the commit points before)
  };
  const Case cases[] = {
      {"the first row", {1}, 100, 0, false, 0},
      {"around a batch end", {255, 256, 257}, 1000, 0, false, 0},
      {"scattered, commits between", {2, 300, 301, 599, 600}, 100, 0, false, 0},
      {"in the caller's transaction", {3, 511, 512, 513}, 0, 0, false, 0},
      {"retried", {10, 400}, 0, 400, false, 0},
      {"ending the move", {330}, 100, 0, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunSQL(*FDest, u"DELETE FROM T");
    for (int k : c.Refused)
      RunSQL(*FDest, u"INSERT INTO T VALUES (" + IntToStr(10000 + k) + u", 'n" + IntToStr(k) + u"', 0)");
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    TQXDataMove in;
    in.SetTextFileName(FText);
    in.SetDestination(&dest.DataSet);
    in.GetTextDataDef()->SetWithFieldNames(true);
    TQXTextFields* fields = in.GetTextDataDef()->GetFields();
    for (const char16_t* name : {u"ID", u"NAME", u"AMOUNT"}) fields->Add()->SetFieldName(name);
    fields->GetItems(0)->SetDataType(TQXTextDataType::atLongInt);
    fields->GetItems(2)->SetDataType(TQXTextDataType::atLongInt);
    in.SetOptions(c.Abort ? TQXDataMoveOptions{O::poOptimiseDest, O::poAbortOnExc} : TQXDataMoveOptions{O::poOptimiseDest});
    in.SetCommitCount(c.CommitCount);
    std::vector<int> reported;
    in.SetOnError([&](TObject*, EA& AAction) {
      reported.push_back(in.GetReadCount());
      if (in.GetReadCount() == c.Retried && c.Retried > 0) {
        RunSQL(*FDest, u"DELETE FROM T WHERE ID = " + IntToStr(10000 + c.Retried));
        AAction = EA::eaRetry;
      }
    });
    if (c.CommitCount == 0) FDest->StartTransaction();
    if (c.Abort)
      EXPECT_ANY_THROW(in.Execute());
    else
      in.Execute();
    if (c.CommitCount == 0) {
      EXPECT_TRUE(FDest->GetInTransaction()) << "the caller's transaction is the caller's to end";
      FDest->Commit();
    }
    EXPECT_EQ(reported, c.Abort ? std::vector<int>{c.Refused[0]} : c.Refused);
    std::string expected;
    int written = 0;
    for (int k = 1; k <= (c.Abort ? c.Kept : CRows); ++k) {
      if (k != c.Retried && std::find(c.Refused.begin(), c.Refused.end(), k) != c.Refused.end()) continue;
      expected += (expected.empty() ? "" : ",") + std::to_string(k) + ":" + std::to_string(k);
      ++written;
    }
    EXPECT_EQ(Utf8Encode(Value(*FDest, u"SELECT coalesce(group_concat(r, ','), '') FROM (SELECT ID || ':' || CAST(AMOUNT AS INTEGER) AS r "
                                       u"FROM T WHERE ID < 10000 AND NAME = 'n' || ID ORDER BY ID)")),
              expected);
    EXPECT_EQ(Value(*FDest, u"SELECT count(*) FROM T WHERE ID < 10000"), IntToStr(written));
    if (!c.Abort) {
      const int refused = static_cast<int>(c.Refused.size()) - (c.Retried > 0 ? 1 : 0);
      EXPECT_EQ(CountsOf(in), (TCounts{CRows, written, 0, 0, refused}));
    }
  }
}

// From text into a memory table that is not open: its fields come from the (guessed) layout, its
// rows are its own, and it stays open.
TEST_F(CompDataMoveSQLite, AnImportCreatesAMemoryTable) {
  WriteFile(FText, "ID;NAME\r\n1;\"alpha\"\r\n2;\"beta\"\r\n-70000;\"gamma\"\r\n");
  TQXMemTable mem;
  TQXDataMove in;
  in.SetTextFileName(FText);
  in.SetDestination(&mem);
  in.SetTextAnalyze({TQXTextAnalyzeItem::taDelimSep, TQXTextAnalyzeItem::taHeader, TQXTextAnalyzeItem::taFields});
  EXPECT_EQ(in.Execute(), 3);
  ASSERT_TRUE(mem.GetActive());
  ASSERT_EQ(mem.GetFieldCount(), 2);
  EXPECT_EQ(mem.GetFields()->GetFields(1)->GetFieldName(), u"NAME");
  EXPECT_EQ(mem.GetRecordCount(), 3);
  mem.Last();
  EXPECT_EQ(mem.FieldByName(u"ID")->GetAsInteger(), -70000);
  EXPECT_EQ(in.GetTextDataDef()->GetFields()->GetCount(), 2) << "the guessed layout stays";

  // Append-update into it finds its rows by the key the mappings name locally.
  mem.FieldByName(u"ID")->SetProviderFlags(mem.FieldByName(u"ID")->GetProviderFlags() +
                                           TProviderFlags{TProviderFlag::pfInKey});
  WriteFile(FText, "ID;NAME\r\n2;\"Beta\"\r\n3;\"delta\"\r\n");
  in.SetMode(M::dmAppendUpdate);
  in.SetTextAnalyze({});
  EXPECT_EQ(in.Execute(), 2);
  EXPECT_EQ(CountsOf(in), (TCounts{2, 1, 1, 0, 0}));
  EXPECT_EQ(mem.GetRecordCount(), 4);
  ASSERT_TRUE(mem.Locate(u"ID", Variant(2), {}));
  EXPECT_EQ(mem.FieldByName(u"NAME")->GetAsString(), u"Beta");
}

// A source whose advance fails ends the move with the failure: the driver answers the next
// advance with the end of the rows, so going on would lose the rest silently. What was committed
// before stays and is counted; no row is read twice.
TEST_F(CompDataMoveSQLite, AFailingAdvanceEndsTheMove) {
  for (bool abortOnExc : {true, false}) {
    SCOPED_TRACE(abortOnExc);
    RunSQL(*FDest, u"DELETE FROM T");
    // Reading the third row overflows.
    TAdapted src(FSrc.get(), u"SELECT ID, CASE WHEN ID = 3 THEN abs(-9223372036854775807 - 1) ELSE NAME END AS NAME "
                             u"FROM S ORDER BY ID");
    src.DataSet.GetFetchOptions()->SetRowsetSize(1);
    TAdapted dest(FDest.get(), u"SELECT * FROM T");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetCommitCount(1);
    TQXDataMoveOptions options{O::poOptimiseDest, O::poOptimiseSrc};
    if (abortOnExc) options.Include(O::poAbortOnExc);
    dm.SetOptions(options);
    if (abortOnExc)
      EXPECT_ANY_THROW(dm.Execute());
    else
      EXPECT_EQ(dm.Execute(), 2);
    EXPECT_EQ(Rows(*FDest), "1:n1,2:n2");
    EXPECT_EQ(CountsOf(dm), (TCounts{2, 2, 0, 0, 1}));
  }
}

}  // namespace QuonixTest

namespace QuonixTest {

// A table without a key whose times were written by another program, without fractions or with
// fewer digits ('08:00:00', '23:59:59.5'), while the library writes them with milliseconds: a
// source reading its BLOBs on demand fetches each row again by all its values, and finds it.
TEST_F(CompDataMoveSQLite, RowsFoundByAllTheirValuesMatchTimesInAnyStoredForm) {
  RunSQL(*FSrc, u"CREATE TABLE NK (ID INTEGER, T TIME, D DATETIME, B BLOB)");
  RunSQL(*FSrc, u"INSERT INTO NK VALUES (1, '08:00:00', '2024-05-06 07:08:09', x'0102'), "
                u"(2, '23:59:59.5', '2024-05-06T00:00:00', x'03'), (3, '10:11:12.345', '2024-05-06', x'04'), "
                u"(4, NULL, NULL, x'05')");
  TAdapted src(FSrc.get(), u"SELECT ID, T, D, B FROM NK ORDER BY ID");
  src.DataSet.GetFetchOptions()->SetItems({TQXFetchItem::fiMeta});
  src.DataSet.Open();
  TQXDataMove out;
  out.SetSource(&src.DataSet);
  out.SetTextFileName(FText);
  EXPECT_EQ(out.Execute(), 4);
  EXPECT_EQ(out.GetExceptionCount(), 0);
  const std::string text = FileText(FText);
  for (const char* blob : {";0102\r\n", ";03\r\n", ";04\r\n", ";05\r\n"}) EXPECT_NE(text.find(blob), std::string::npos) << text;
}

// Tables without a key: a row the handler found is updated by all the values moved into it. A
// null old value reached the statement built for the first row (a row after a null one failed),
// and an empty text, read as null, was sought as NULL only.
TEST_F(CompDataMoveSQLite, RowsWithoutAKeyAreUpdatedOneByOneWhateverTheirNulls) {
  const String rows = u"(1, '08:00:00', NULL, x'01'), (2, '09:00:00', 'x', x'02'), (3, '10:00:00', '', x'03'), "
                      u"(4, NULL, NULL, x'04')";
  RunSQL(*FSrc, u"CREATE TABLE NK (ID INTEGER, T TIME, NAME VARCHAR(20), B BLOB)");
  RunSQL(*FSrc, u"INSERT INTO NK VALUES " + rows);
  RunSQL(*FDest, u"CREATE TABLE D (ID INTEGER, T TIME, NAME VARCHAR(20), B BLOB)");
  for (M mode : {M::dmUpdate, M::dmAppendUpdate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    RunSQL(*FDest, u"DELETE FROM D");
    RunSQL(*FDest, u"INSERT INTO D VALUES " + rows);
    TAdapted src(FSrc.get(), u"SELECT ID, T, NAME, B FROM NK ORDER BY ID");
    TAdapted dest(FDest.get(), u"SELECT * FROM D");
    TQXDataMove dm;
    Wire(dm, src, dest);
    dm.SetMode(mode);
    dm.SetOptions({O::poOptimiseDest, O::poOptimiseSrc});
    dm.SetOnFindDestRecord([](TObject*, bool& AFound) { AFound = true; });
    dm.SetLogFileName(FText);
    dm.SetLogFileAction(TQXLogFileAction::laCreate);
    EXPECT_EQ(Code([&] { dm.Execute(); }), 0);
    EXPECT_EQ(CountsOf(dm), (TCounts{4, 0, 4, 0, 0})) << FileText(FText);
    EXPECT_EQ(Utf8Encode(Value(*FDest, u"SELECT count(*) FROM D")), "4");
  }
}

// The same through a dataset's cached deletes: each row is found by its own values.
TEST_F(CompDataMoveSQLite, RowsWithoutAKeyAreDeletedOneByOneWhateverTheirNulls) {
  RunSQL(*FDest, u"CREATE TABLE D (ID INTEGER, NAME VARCHAR(20))");
  RunSQL(*FDest, u"INSERT INTO D VALUES (1, NULL), (2, 'x'), (3, ''), (4, NULL), (5, 'y')");
  TAdapted d(FDest.get(), u"SELECT * FROM D WHERE ID < 5 ORDER BY ID");
  d.DataSet.SetCachedUpdates(true);
  d.DataSet.Open();
  while (!d.DataSet.IsEmpty()) d.DataSet.Delete();
  EXPECT_EQ(d.DataSet.ApplyUpdates(-1), 0);
  EXPECT_EQ(Utf8Encode(Value(*FDest, u"SELECT group_concat(ID) FROM D")), "5");
}

}  // namespace QuonixTest
