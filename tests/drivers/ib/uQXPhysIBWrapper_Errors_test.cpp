// Native errors of the InterBase/Firebird wrapper: the kind and object name a status vector gives
// (from words and texts alone, and through the client's interpreter), warnings kept aside,
// stored items, and real failures of the test server.
#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlStream.h"
#include "uQXPhysIB_fixture.h"
#include "uQXStanStorage.h"
#include "../../stan/uQXStanStorage_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// A status vector of up to 20 words; string arguments point into the texts kept with it.
struct TVector {
  // Zeroed, so the words after those a test copies in read as isc_arg_end. At least one word must
  // stay unused for the vector to have an end.
  ISC_STATUS_ARRAY Words{};
};

// Reads each cluster as its code's text from ATexts (a string argument's text is put in place of
// "@"), the way the client's interpreter does.
TIBClusterReader FakeReader(const std::map<ISC_STATUS, std::string>& ATexts) {
  // The map is captured by value, so the reader may outlive the one it was made from. Each call
  // reads one cluster and moves c to the first word after it, which is where the next call starts.
  return [ATexts](const ISC_STATUS*& c) -> AnsiString {
    // Anything but a gds word where a cluster should start, the closing zero included, gives an
    // empty text and leaves c where it is.
    if (c[0] != isc_arg_gds) return AnsiString();
    const auto it = ATexts.find(c[1]);
    std::string text = it == ATexts.end() ? "unknown " + std::to_string(c[1]) : it->second;
    // Past the gds tag and its code; the arguments of that code follow.
    c += 2;
    // The next gds word belongs to the next cluster and is left for the next call.
    while (*c != isc_arg_end && *c != isc_arg_gds) {
      if (*c == isc_arg_string) {
        // Each string argument takes the first "@" still in the text, and one without a place is
        // dropped. For {1, 335544665, 2, "PK_T", 2, "T", 0} the first string fills the
        // constraint's name and the second finds no "@"; the table name T is already part of the
        // text.
        const size_t at = text.find('@');
        if (at != std::string::npos) text.replace(at, 1, reinterpret_cast<const char*>(c[1]));
      }
      // A counted string takes three words (tag, length, pointer), the other arguments two. A
      // wrong step would make the loop take a pointer or a number for a tag.
      c += *c == isc_arg_cstring ? 3 : 2;
    }
    return text;
  };
}

// The vector carries a string as its address, so the text must live as long as the vector is read.
// Literals do; a std::string has to be kept by the caller.
ISC_STATUS Str(const char* AText) { return reinterpret_cast<ISC_STATUS>(AText); }

// The error object's vector: AWords, then zeros.
void SetVector(TIBError* AError, const std::vector<ISC_STATUS>& AWords) {
  // The error object keeps one vector and the tests fill it again and again. Without the zeros,
  // the tail of a longer vector would stay behind the words of a shorter one. The copy is not
  // bounded, so AWords may have at most ISC_STATUS_LENGTH words.
  std::fill(AError->GetStatusVector(), AError->GetStatusVector() + ISC_STATUS_LENGTH, 0);
  std::copy(AWords.begin(), AWords.end(), AError->GetStatusVector());
}

// Works on words and texts alone: FakeReader stands in for the client's interpreter, so the rules
// for kinds and names are tested apart from the message texts of an installed client.
TEST(IBStatus, KindsAndObjectNamesFromWordsAndTexts) {
  // 335544382 has "@" as its whole text, so its string argument becomes a line of its own. The
  // cases use it to place any wording in a cluster, such as "Table T1 already exists".
  const std::map<ISC_STATUS, std::string> texts = {
      {335544665, "violation of PRIMARY or UNIQUE KEY constraint \"@\" on table \"T\""},
      {335544351, "unsuccessful metadata update"},
      {335544382, "@"},
      {336068645, "Filter @ not found"},
      {335544569, "Dynamic SQL Error"},
      {335544436, "SQL error code = -204"},
      {335544580, "Table unknown"},
      {335544517, "exception 7"},
      {335544652, "multiple rows in singleton select"},
      {335544466, "violation of FOREIGN KEY constraint \"@\" on table \"C\""},
      {335544345, "lock conflict on no wait transaction"},
  };
  struct TCase {
    const char* Name;
    // Written as tag and value: 1 starts a cluster with its code, 2 is a string argument, 4 a
    // number, and 0 ends the vector.
    std::vector<ISC_STATUS> Words;
    bool Firebird20;
    K Kind;
    const char* ObjName;
    int ExceptionNo;
    // One line for each cluster: the texts are joined by line breaks, so the four clusters of
    // "DSQL table unknown" give 4.
    int Lines;
  };
  // The metadata cases share their first code, 335544351, and differ only in what follows. "T1" as
  // a text gives ekObjNotExists and the name T1; a text ending in "already exists" gives ekOther;
  // one ending in "not found" gives ekObjNotExists but no name.
  const TCase cases[] = {
      {"unknown code", {1, 335599999, 0}, true, K::ekOther, "", 0, 1},
      {"unique key, quoted name", {1, 335544665, 2, Str("PK_T"), 2, Str("T"), 0}, true, K::ekUKViolated, "PK_T", 0, 1},
      {"metadata, name in its own cluster", {1, 335544351, 1, 335544382, 2, Str("T1"), 0}, true, K::ekObjNotExists,
       "T1", 0, 2},
      {"metadata, whole text ends in already exists",
       {1, 335544351, 1, 335544382, 2, Str("Table T1 already exists"), 0}, true, K::ekOther, "", 0, 2},
      {"metadata, whole text ends in not found", {1, 335544351, 1, 335544382, 2, Str("Index X not found"), 0}, true,
       K::ekObjNotExists, "", 0, 2},
      {"metadata, named before not found on Firebird 2.0",
       {1, 335544351, 1, 335544382, 2, Str("x"), 1, 336068645, 2, Str("F1"), 0}, true, K::ekObjNotExists, "x", 0, 3},
      {"DSQL table unknown", {1, 335544569, 1, 335544436, 4, -204, 1, 335544580, 1, 335544382, 2, Str("NOPE"), 0}, true,
       K::ekObjNotExists, "NOPE", 0, 4},
      {"user exception number", {1, 335544517, 4, 7, 0}, true, K::ekOther, "", 7, 1},
      {"too many rows", {1, 335544652, 0}, true, K::ekTooManyRows, "", 0, 1},
      {"foreign key, name only from a later cluster", {1, 335544466, 2, Str("FK_C"), 2, Str("C"), 0}, true,
       K::ekFKViolated, "", 0, 1},
      {"lock conflict", {1, 335544345, 0}, true, K::ekRecordLocked, "", 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVector v;
    std::copy(c.Words.begin(), c.Words.end(), v.Words);
    // The code handed over is the vector's own first one, at index 1 behind its tag.
    const TIBStatusText r = IBWalkStatus(v.Words[1], v.Words, c.Firebird20, FakeReader(texts));
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(Utf8Encode(r.ObjName), c.ObjName);
    EXPECT_EQ(r.ExceptionNo, c.ExceptionNo);
    int lines = 1;
    // Counts the line breaks and starts from 1, as the last line has none after it.
    for (size_t p = r.Text.find(u"\r\n"); p != String::npos; p = r.Text.find(u"\r\n", p + 1)) ++lines;
    EXPECT_EQ(lines, c.Lines) << Utf8Encode(r.Text);
  }
  // The before-not-found rule is Firebird 2.0's: an older client takes no name from that cluster.
  TVector v;
  // The kind depends on the position of the codes here. Index 3 holds 336068645, index 7 holds
  // 335544580 and the closing zero is at index 10.
  const ISC_STATUS words[] = {1, 335544351, 1, 336068645, 2, Str("F1"), 1, 335544580, 1, 335544580, 0};
  std::copy(std::begin(words), std::end(words), v.Words);
  EXPECT_EQ(IBStatusKind(335544351, v.Words).Kind, K::ekOther) << "W = 10 but s7 is no D1 code";
  // Rewrites the vector from index 6 on: a second 336068645 cluster with its name at 6 to 9,
  // 335544580 at 10 and 11, the zero at 12. Index 7 now holds 336068645, and the same first code
  // gives ekObjNotExists instead of ekOther.
  v.Words[6] = 1;
  v.Words[7] = 336068645;
  v.Words[8] = 2;
  v.Words[9] = Str("F1");
  v.Words[10] = 1;
  v.Words[11] = 335544580;
  v.Words[12] = 0;
  EXPECT_EQ(IBStatusKind(335544351, v.Words).Kind, K::ekObjNotExists);
  // The same words are walked twice and only the Firebird 2.0 flag differs, so the flag alone
  // decides whether F1 is taken as the name.
  EXPECT_EQ(IBWalkStatus(335544351, v.Words, true, FakeReader(texts)).ObjName, u"F1");
  EXPECT_EQ(IBWalkStatus(335544351, v.Words, false, FakeReader(texts)).ObjName, u"");
}

TEST(IBStatus, AVectorWithoutEndIsNeverReadBeyondItsWords) {
  TVector v;
  for (ISC_STATUS& w : v.Words) w = 1;  // no terminating zero anywhere
  int clusters = 0;
  const TIBStatusText r = IBWalkStatus(1, v.Words, true, [&](const ISC_STATUS*& c) -> AnsiString {
    // Checked before c moves: the walk must not even call the reader with a position past the last
    // word.
    EXPECT_LT(c, v.Words + ISC_STATUS_LENGTH);
    c += 2;
    // The text is not empty for the first 99 clusters, so within the vector only its length can
    // stop the walk. The empty text from the 100th on lets a walk without that bound end and fail
    // the count below instead of running on.
    return ++clusters < 100 ? "x" : "";
  });
  // Two words are taken at a time, so 20 words make 10 clusters.
  EXPECT_EQ(clusters, ISC_STATUS_LENGTH / 2);
  EXPECT_EQ(r.Kind, K::ekOther);
}

// Vectors the server never sends, through the client's own interpreter and the error object.
TEST(IBError, SyntheticVectorsThroughTheClientGiveItemKindsAndWarningsStayInInfo) {
  TIBEnv env(&IBLib(), nullptr);
  TIBError* error = env.GetError();
  struct TCase {
    std::vector<ISC_STATUS> Words;
    K Kind;
    int ExceptionNo;
  };
  // The number after tag 4 in the first case, 42, has to arrive as the item's exception code; the
  // cases without such an argument give 0.
  const TCase cases[] = {
      {{1, 335544517, 4, 42, 1, 335544382, 2, Str("my exception text"), 0}, K::ekOther, 42},
      {{1, 335544652, 0}, K::ekTooManyRows, 0},
      {{1, 335544721, 2, Str("127.0.0.1/1"), 0}, K::ekServerGone, 0},
      {{1, 335544794, 0}, K::ekCmdAborted, 0},
      {{1, 335544472, 0}, K::ekUserPwdInvalid, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Words[1]);
    SetVector(error, c.Words);
    try {
      // Check gets only the status code; the details come from the error object's own vector,
      // which therefore has to be filled first.
      error->Check(c.Words[1], nullptr);
      // Needed because a Check that raises nothing would skip the handler and its expectations,
      // and the case would pass.
      ADD_FAILURE() << "nothing raised";
    } catch (const EIBNativeException& e) {
      EXPECT_EQ(e.GetQXCode(), 1400);
      // Fatal on purpose: the item at index 0 is read next.
      ASSERT_EQ(e.GetErrorCount(), 1);
      const TQXIBError* item = e.GetIBErrors(0);
      EXPECT_EQ(item->GetKind(), c.Kind);
      EXPECT_EQ(item->GetExceptionCode(), c.ExceptionNo);
      EXPECT_EQ(item->GetErrorCode(), static_cast<int>(c.Words[1]));
      EXPECT_FALSE(item->GetMessage().empty());
      // The exception's text is the item's with the driver's prefix in front; the item itself has
      // no prefix.
      EXPECT_EQ(e.GetMessage(), u"[Quonix][Phys][IB]" + item->GetMessage());
      EXPECT_EQ(item->GetSQLState().size(), 5u) << Utf8Encode(item->GetSQLState());
      // 335544xxx: class 0 (an error), facility 0 (the engine), the number within it.
      EXPECT_EQ(item->GetErrClass(), 0);
      EXPECT_EQ(item->GetFacility(), 0);
      // 335544320 is 0x14000000, the part that the engine's codes have in common. 335544517 leaves
      // 197, and 335544652 leaves 332.
      EXPECT_EQ(item->GetErrCode(), static_cast<int>(c.Words[1] - 335544320));
    }
  }
  {
    // The clusters' texts, one line each.
    SetVector(error, {1, 335544517, 4, 42, 1, 335544382, 2, Str("my exception text"), 0});
    try {
      error->Check(335544517, nullptr);
      ADD_FAILURE() << "nothing raised";
    } catch (const EIBNativeException& e) {
      EXPECT_NE(e.GetMessage().find(u"\r\nmy exception text"), String::npos) << Utf8Encode(e.GetMessage());
    }
  }

  // Warnings (class 1) and information (class 2) raise nothing and are kept until the next one.
  const ISC_STATUS warning = 0x40000000 | 335544651, info = static_cast<ISC_STATUS>(0x80000000u | 335544651u);
  // The vector holds the code without a class. The class is in the top two bits of the status
  // given to Check, 0x40000000 for 1 and 0x80000000 for 2, and it decides whether the same words
  // raise.
  SetVector(error, {1, 335544651, 0});
  EXPECT_NO_THROW(error->Check(warning, nullptr));
  ASSERT_NE(error->GetInfo(), nullptr);
  EXPECT_EQ(error->GetInfo()->GetQXCode(), 1400);
  // The status is kept as it was given, class bits included.
  EXPECT_EQ(error->GetStatus(), warning);
  EXPECT_NO_THROW(error->Check(info, nullptr));
  EXPECT_NE(error->GetInfo(), nullptr);
  EXPECT_EQ(error->GetStatus(), info);
  EXPECT_THROW(error->Check(335544652, nullptr), EIBNativeException);
  EXPECT_EQ(error->GetStatus(), 335544652);
  EXPECT_NE(error->GetInfo(), nullptr) << "an error leaves the last warning in place";
  error->ClearInfo();
  EXPECT_EQ(error->GetInfo(), nullptr);
  // Makes an info object with no native error behind it, so its message is the bare prefix.
  error->CheckAllocateInfo();
  ASSERT_NE(error->GetInfo(), nullptr);
  EXPECT_EQ(error->GetInfo()->GetMessage(), u"[Quonix][Phys][IB][GDS]");
}

// Clients without fb_interpret interpret into a buffer they are told no size of: it has room for
// the longest message with every string argument (the ASan build sees an overrun).
TEST(IBError, TheClassicInterpreterGetsRoomForLongArguments) {
  // A library object of the test's own: an entry point is cleared below, and doing that to IBLib()
  // would change the client for the other users of that object.
  TIBLib lib(nullptr);
  lib.Load(String(), String());
  // Cleared after Load, and before the environment made from this library interprets anything.
  lib.Ffb_interpret = nullptr;
  TIBEnv env(&lib, nullptr);
  TIBError* error = env.GetError();
  // Lives outside the try block because the vector only points to it. Used by two clusters, it
  // makes over 6000 characters of message.
  const std::string longText(3000, 'n');
  SetVector(error, {1, 335544382, 2, Str(longText.c_str()), 1, 335544382, 2, Str(longText.c_str()), 0});
  try {
    error->Check(335544382, nullptr);
    ADD_FAILURE() << "nothing raised";
  } catch (const EIBNativeException& e) {
    const std::string message = Utf8Encode(e.GetMessage());
    // rfind with position 0 tests the start only: the text must follow the prefix directly.
    EXPECT_EQ(message.rfind("[Quonix][Phys][IB]nnnn", 0), 0u) << message.substr(0, 80);
    EXPECT_NE(message.find("\r\nnnnn"), std::string::npos) << "both clusters";
  }
}

TEST(IBError, AnErrorIsTracedWithItsCodeAndObjectNameOnlyWhileTracing) {
  TIBEnv env(&IBLib(), nullptr);
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  env.SetMonitor(monitor.Get());
  TIBError* error = env.GetError();
  for (bool tracing : {true, false}) {
    SCOPED_TRACE(tracing);
    env.SetTracing(tracing);
    // Each round counts its own events; the error traced in the first would otherwise be found in
    // the second, where none may appear.
    monitor->Clear();
    SetVector(error, {1, 335544665, 2, Str("PK_T"), 2, Str("T"), 0});
    std::string message;
    try {
      error->Check(335544665, nullptr);
    } catch (const EIBNativeException& e) {
      EXPECT_EQ(e.GetKind(), K::ekUKViolated);
      // Taken from the item and not from the exception, since the traced text is "ERROR: " and the
      // message without the driver's prefix.
      message = Utf8Encode(e.GetIBErrors(0)->GetMessage());
    }
    const auto events = monitor->Events();
    ASSERT_EQ(events.size(), tracing ? 1u : 0u);
    if (tracing) {
      EXPECT_EQ(events[0].Kind, TQXMoniEventKind::ekError);
      EXPECT_EQ(events[0].Msg, "ERROR: " + message);
      EXPECT_EQ(events[0].Item("ErrorCode"), "335544665");
      EXPECT_EQ(events[0].Item("ObjName"), "PK_T");
    }
  }
}

TEST(IBNativeException, AStoredExceptionComesBackWithItsOwnFields) {
  TIBEnv env(&IBLib(), nullptr);
  TIBError* error = env.GetError();
  // The two bytes \xc3\xa9 are one letter in UTF-8, so the stored message is not plain ASCII and
  // both formats have to encode it.
  SetVector(error, {1, 335544517, 4, 42, 1, 335544382, 2, Str("t\xc3\xa9xt"), 0});
  EIBNativeException* e = nullptr;
  try {
    error->Check(335544517, nullptr);
  } catch (EIBNativeException& raised) {
    std::unique_ptr<EQXException> copy;
    // The raised object ends with its handler. The duplicate lives on, and is released here only
    // to be taken by owner below, with its own type.
    raised.Duplicate(copy);
    e = static_cast<EIBNativeException*>(copy.release());
  }
  ASSERT_NE(e, nullptr);
  std::unique_ptr<EIBNativeException> owner(e);
  const TQXIBError* item = e->GetIBErrors(0);
  // A code of 0 would equal the default of a new item, and the comparison after loading could not
  // tell a restored field from one that was lost.
  ASSERT_NE(item->GetSQLCode(), 0);
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    std::unique_ptr<TObject> obj =
        format == 0 ? StoreAndLoad<TQXBinStorage>(e, u"IBNativeException")
                    : StoreAndLoad<TQXXMLStorage>(e, u"IBNativeException");
    // The storage has to create the exception's own class again, not a base of it. obj stays the
    // owner; back only looks at it.
    auto* back = dynamic_cast<EIBNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetQXCode(), 1400);
    EXPECT_EQ(back->GetMessage(), e->GetMessage());
    ASSERT_EQ(back->GetErrorCount(), 1);
    const TQXIBError* b = back->GetIBErrors(0);
    // The items need their own class too, as the exception number, SQLCODE and SQLSTATE are read
    // through it.
    ASSERT_NE(dynamic_cast<const TQXIBError*>(back->GetErrors(0)), nullptr);
    EXPECT_EQ(b->GetMessage(), item->GetMessage());
    EXPECT_EQ(b->GetErrorCode(), item->GetErrorCode());
    EXPECT_EQ(b->GetExceptionCode(), 42);
    EXPECT_EQ(b->GetSQLCode(), item->GetSQLCode());
    EXPECT_EQ(b->GetSQLState(), item->GetSQLState());
    EXPECT_EQ(b->GetLineNo(), 0);
    EXPECT_EQ(b->GetColNo(), 0);
  }
  // The item's own keys, as stored files have them.
  TMemoryStream stream;
  {
    // The block closes and destroys the storage before the stream's memory is read, so the text is
    // complete by then.
    TQXXMLStorage storage;
    storage.Open(String(), &stream, TQXStorageMode::smWrite);
    storage.SaveObject(e);
    storage.Close();
  }
  // Taken by its size, so that no terminating zero is needed in the stream's memory.
  const std::string xml(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
  for (const char* key : {"ExceptionCode", "SQLCode", "SQLState", "ErrorCode"})
    EXPECT_NE(xml.find(key), std::string::npos) << key;

  // Assign must carry over the item's InterBase fields, which copying as a general error item
  // would leave at their defaults.
  TQXIBError copy;
  copy.Assign(*item);
  EXPECT_EQ(copy.GetExceptionCode(), 42);
  EXPECT_EQ(copy.GetSQLState(), item->GetSQLState());
}

// =============================================================================================
// The real server's failures

class IBServerErrors : public IBServerTest {
 protected:
  // The item of the failure ACall raises; fails the test when nothing is raised.
  struct TFailure {
    // The values are copied out of the exception, which ends with its handler. When nothing is
    // raised the defaults stay, and as ekOther is also a kind some cases expect, the failure added
    // in Fail is what tells the two apart.
    int Code = 0;
    int Status = 0;
    K Kind = K::ekOther;
    std::string ObjName, SQLState, Message;
    int SQLCode = 0;
  };
  // Only the wrapper's native exception is turned into a TFailure. Any other type passes through
  // and fails the test as an unexpected exception.
  template <class F>
  TFailure Fail(F ACall) {
    TFailure f;
    try {
      ACall();
      ADD_FAILURE() << "nothing raised";
    } catch (const EIBNativeException& e) {
      f.Code = e.GetQXCode();
      const TQXIBError* item = e.GetIBErrors(0);
      f.Status = item->GetErrorCode();
      f.Kind = item->GetKind();
      f.ObjName = Utf8Encode(item->GetObjName());
      f.SQLState = Utf8Encode(item->GetSQLState());
      f.Message = Utf8Encode(e.GetMessage());
      f.SQLCode = item->GetSQLCode();
    }
    return f;
  }
};

TEST_F(IBServerErrors, FailedAttachesGetTheirKinds) {
  struct TCase {
    const char* Name;
    std::string Path, Password;
    K Kind;
    const char* SQLState;
  };
  const TCase cases[] = {
      {"missing database", Params.Database + "/qx_none.fdb", Params.Password, K::ekOther, "08001"},
      {"wrong password", Path, Params.Password + "x", K::ekUserPwdInvalid, "28000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The client expects a zero handle for a new attachment, so each case starts with one of its
    // own.
    isc_db_handle db = 0;
    const AnsiString dpb = DPB(Params.User, c.Password);
    const TFailure f = Fail([&] {
      // A name length of 0 tells the client that the name ends with a zero. The call goes to the
      // client directly, and Check turns the status vector into the exception that Fail reads.
      Check(IBLib().Fisc_attach_database(Status(), 0, Conn(c.Path).c_str(), &db, static_cast<short>(dpb.size()),
                                         dpb.data()));
    });
    EXPECT_EQ(f.Code, 1400);
    EXPECT_EQ(f.Kind, c.Kind) << f.Message;
    EXPECT_EQ(f.SQLState, c.SQLState) << f.Message;
    EXPECT_EQ(f.Message.rfind("[Quonix][Phys][IB]", 0), 0u) << f.Message;
    // The wrong password is the right one with a letter added, so this search finds either of
    // them.
    EXPECT_EQ(f.Message.find(Params.Password), std::string::npos) << "no password in the message";
  }
}

TEST_F(IBServerErrors, FailedStatementsGetKindsNamesSQLCodeAndSQLState) {
  Run({"CREATE TABLE P (ID INTEGER NOT NULL, CONSTRAINT PK_P PRIMARY KEY (ID))",
       "CREATE TABLE C (PID INTEGER, CONSTRAINT FK_C FOREIGN KEY (PID) REFERENCES P (ID))"});
  // A Run of its own, so that the tables are committed before they are used. The row with 1 is
  // what the first case collides with; no row has 2, which makes the second case fail.
  Run({"INSERT INTO P VALUES (1)"});
  struct TCase {
    const char* Name;
    const char* Sql;
    K Kind;
    const char* ObjName;
    const char* SQLState;
  };
  const TCase cases[] = {
      {"unique key", "INSERT INTO P VALUES (1)", K::ekUKViolated, "PK_P", "23000"},
      {"foreign key", "INSERT INTO C VALUES (2)", K::ekFKViolated, "", "23000"},
      {"missing table", "SELECT * FROM NOPE", K::ekObjNotExists, "NOPE", "42S02"},
      {"existing object", "CREATE TABLE P (X INTEGER)", K::ekOther, "", "42S01"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case has its own transaction, rolled back after the failure, so nothing it did reaches
    // the next case.
    Tr = Start(Db);
    const TFailure f = Fail([&] { Exec(Tr, c.Sql); });
    IBLib().Fisc_rollback_transaction(Status(), &Tr);
    EXPECT_EQ(f.Code, 1400);
    EXPECT_EQ(f.Kind, c.Kind) << f.Message;
    EXPECT_EQ(f.ObjName, c.ObjName) << f.Message;
    EXPECT_EQ(f.SQLState, c.SQLState) << f.Message;
    // Errors have a negative SQLCODE, so 0 here would mean that none was derived from the vector.
    EXPECT_LT(f.SQLCode, 0);
    // The clusters' texts and the SQLCODE's own line.
    EXPECT_NE(f.Message.find("\r\n"), std::string::npos) << f.Message;
  }
}

// The server reports the update conflict of a transaction that does not wait as a deadlock.
TEST_F(IBServerErrors, AnUpdateConflictIsRecordLocked) {
  Run({"CREATE TABLE L (ID INTEGER)"});
  Run({"INSERT INTO L VALUES (1)"});
  // Left open on purpose: its uncommitted update is what the second transaction runs into.
  Tr = Start(Db);
  Exec(Tr, "UPDATE L SET ID = 2");
  // Started as not waiting. A waiting one would block on the row until Tr ends, and Tr does not
  // end before the call returns.
  isc_tr_handle other = Start(Db, true);
  const TFailure f = Fail([&] { Exec(other, "UPDATE L SET ID = 3"); });
  IBLib().Fisc_rollback_transaction(Status(), &other);
  EXPECT_EQ(f.Kind, K::ekRecordLocked) << f.Message;
  EXPECT_EQ(f.Status, 335544336) << f.Message;
  EXPECT_NE(f.Message.find("update conflicts with concurrent update"), std::string::npos) << f.Message;
}

}  // namespace
}  // namespace QuonixTest
