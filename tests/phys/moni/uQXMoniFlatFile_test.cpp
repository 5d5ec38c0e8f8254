// The flat-file client and its tracer: the trace file read back, the file's safety, secrets and
// threads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlClock.h"
#include "uQXStanError.h"
#include "uQXMoniFlatFile.h"
#include "uQXMoniTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Drives a flat-file client through whole tracing sessions and checks the lines and bytes it
// leaves on disk. Each test has a fresh client writing to a private folder, with a recorder that
// sees the lines handed to the output handler. The usual path is to set name, append mode and
// encoding while tracing is off, switch tracing on, send messages, switch it off and read the file
// back. Reading comes last because the stop writes out the queue and the closing line. These three
// texts frame a session, so one message makes a file of four lines.
constexpr char16_t C_Header[] = u"--- new start of Quonix Trace ---";
constexpr char16_t C_Started[] = u"-=#!!! Quonix Tracer started !!!#=-";
constexpr char16_t C_Stopped[] = u"-=#!!! Quonix Tracer stopped !!!#=-";

// The name has 34 characters, two more than the class column holds, so the file shows it cut to
// 32, ending in "Obje".
class TAVeryLongClassNameOfATracedObject : public TObject {
  QX_CLASS(TAVeryLongClassNameOfATracedObject, TObject)
};

class FlatFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the folder could not be made its path is empty and Path("t.txt") would become "/t.txt",
    // so the test stops here.
    ASSERT_FALSE(Dir.Path().empty());
    // A separate instance rather than the process's singleton, so settings and a latched failure
    // do not carry over to the next test.
    Client = NewClient<TQXMoniFlatFileClient, IQXMoniFlatFileClient>();
    Recorder = MakeIntf<TLineRecorder, IQXMoniClientOutputHandler>();
    Client->SetOutputHandler(Recorder.Get());
    Client->SetFileName(Dir.Path("t.txt"));
  }
  // Runs also when an ASSERT left the test early, so the tracer is stopped before the folder goes
  // away.
  void TearDown() override { Client->SetTracing(false); }

  // AArgs holds names and values in turn; {u"i", 5} appears after the text as "[i=5]".
  void Trace(const String& AMsg, TObject* ASender = nullptr, TVarRecList AArgs = {}) {
    Client->Notify(TQXMoniEventKind::ekCmdExecute, TQXMoniEventStep::esProgress, ASender, AMsg, AArgs);
  }
  // One tracing session: on, the lines, off.
  void Session(std::initializer_list<const char16_t*> AMsgs) {
    Client->SetTracing(true);
    // A failed ASSERT leaves only Session, not the calling test, which then goes on to its own
    // checks.
    ASSERT_TRUE(Client->GetTracing());
    for (const char16_t* m : AMsgs) Trace(m);
    Client->SetTracing(false);
  }
  // The failure latch is reached through the base class, so the interface pointer is cast across
  // to it.
  TQXMoniClientBase& Base() { return *dynamic_cast<TQXMoniClientBase*>(Client.Get()); }
  TLineRecorder& Lines() { return *static_cast<TLineRecorder*>(Recorder.Get()); }
  // Asks the client for the name each time, because a start may have moved on to the next free
  // number.
  TTraceFile Read() { return ReadTraceFile(Client->GetFileName()); }

  // Declared first and so destroyed last: the client and the recorder are released before the
  // folder is removed.
  TTempDir Dir;
  IPtr<IQXMoniFlatFileClient> Client;
  IPtr<IQXMoniClientOutputHandler> Recorder;
};

// Every column.
constexpr TQXTraceFileColumns C_AllColumns = TQXTraceFileColumns::FromBits(0x3F);

// The text padded with blanks to the width.
String Pad(const String& AText, size_t AWidth) { return AText + String(AWidth - AText.size(), u' '); }

// "       7 " followed by the rest.
String RefNo(int ANumber, const String& ARest) {
  // Right-aligns the number in eight places and adds a blank, nine characters in all. The number
  // may have at most eight digits, since 8 - n.size() is unsigned.
  String n = IntToStr(ANumber);
  return String(8 - n.size(), u' ') + n + u' ' + ARest;
}

// A '0' in the mask accepts any digit, and the other characters must match exactly. Only the first
// 13 characters are looked at, and ranges are not checked, so "99:99:99.999 " passes too.
bool IsTimeColumn(StringView AText) {
  static const String mask = u"00:00:00.000 ";
  if (AText.size() < mask.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == u'0' ? (AText[i] < u'0' || AText[i] > u'9') : AText[i] != mask[i]) return false;
  return true;
}

TEST_F(FlatFile, DefaultFileIsTheNextNumberInTheTemporaryFolder) {
  const String temp = QXExpandStr(u"$(TEMP)");
  int64_t highest = 0;
  TSearchRec rec;
  if (FindFirst(temp + u"/trace*.txt", faAnyFile, rec) == 0) {
    do {
      // Cuts off "trace" (5) and ".txt" (4): "trace12.txt" has 11 characters, which leaves 2 from
      // position 5, "12".
      const String digits = rec.Name.substr(5, rec.Name.size() - 9);
      // Names such as "trace.txt" or "tracelog.txt" also match the pattern but carry no number, so
      // they do not count.
      if (!digits.empty() && digits.find_first_not_of(u"0123456789") == String::npos)
        highest = std::max<int64_t>(highest, StrToInt64(digits));
    } while (FindNext(rec) == 0);
    FindClose(rec);
  }
  // The fixture's client already has a name set, so the default name needs a new one. With no
  // numbered file present, highest stays 0 and trace1.txt is expected.
  IPtr<IQXMoniFlatFileClient> client = NewClient<TQXMoniFlatFileClient, IQXMoniFlatFileClient>();
  const String name = client->GetFileName();
  EXPECT_EQ(name, temp + u"/trace" + IntToStr(static_cast<long long>(highest + 1)) + u".txt");
  EXPECT_FALSE(client->GetFileAppend());
  EXPECT_EQ(client->GetFileEncoding(), TQXEncoding::ecANSI);
  EXPECT_EQ(client->GetFileColumns(), (TQXTraceFileColumns{TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiTime,
                                                           TQXTraceFileColumn::tiMsgText}));
  client->SetTracing(true);
  client->SetTracing(false);
  // This file lies in the shared temporary folder, so it is read and deleted before the checks; a
  // failing ASSERT then leaves nothing behind.
  const TTraceFile file = ReadTraceFile(name);
  ::unlink(Utf8Encode(name).c_str());
  ASSERT_EQ(file.Lines.size(), 3u);
  EXPECT_EQ(file.Bom, "");
  EXPECT_EQ(file.Lines[0], C_Header);
  // The number takes 9 characters and the time 13, so the text starts at 22. The header has no
  // columns, and numbering starts with the "started" line.
  EXPECT_EQ(file.Lines[1].substr(0, 9), u"       1 ");
  EXPECT_TRUE(IsTimeColumn(StringView(file.Lines[1]).substr(9)));
  EXPECT_EQ(file.Lines[1].substr(22), C_Started);
  EXPECT_EQ(file.Lines[2].substr(0, 9), u"       2 ");
  EXPECT_EQ(file.Lines[2].substr(22), C_Stopped);
}

TEST_F(FlatFile, EveryColumnHasItsWidth) {
  Client->SetFileColumns(C_AllColumns);
  TAVeryLongClassNameOfATracedObject longClass;
  IPtr<TTestObject> shortName = MakeNamed(u"Cmd");
  IPtr<TTestObject> longName = MakeNamed(u"AnObjectNameLongerThanTwenty");
  Client->SetTracing(true);
  Trace(u"first", &longClass);
  Trace(u"second", shortName.Get());
  Trace(u"third", longName.Get());
  Client->SetTracing(false);
  const TTraceFile file = Read();
  ASSERT_EQ(file.Lines.size(), 6u);
  // The thread column has the same shape as the number column. All lines here come from this
  // thread, so one value serves for all.
  const String tid = RefNo(GetCurrentThreadId(), u"");
  // Start and stop: number, time and thread, then the fixed text.
  EXPECT_EQ(file.Lines[1].substr(22), tid + C_Started);
  // The class column is 32 wide and the object column 20, each followed by a blank. An object
  // without a name shows its address; "Cmd" gets 17 blanks, and the 28-character name is cut to
  // 20.
  const String rest[] = {
      u"TAVeryLongClassNameOfATracedObje " + Pad(QXObjectAddressText(&longClass), 20) + u" ",
      Pad(u"TTestObject", 32) + u" Cmd" + String(17, u' ') + u" ",
      Pad(u"TTestObject", 32) + u" AnObjectNameLongerTh ",
  };
  const char16_t* texts[] = {u" . first", u" . second", u" . third"};
  for (int i = 0; i < 3; ++i) {
    const String& line = file.Lines[2 + i];
    EXPECT_EQ(line.substr(0, 9), RefNo(2 + i, u""));
    EXPECT_TRUE(IsTimeColumn(StringView(line).substr(9)));
    EXPECT_EQ(line.substr(22), tid + rest[i] + texts[i]) << i;
  }
  EXPECT_EQ(file.Lines[5].substr(22), tid + C_Stopped);
}

// Lines are counted even while the number column is hidden: "started" is 1 and "a" is 2, so "b"
// shows 3. A change of columns applies from the next line on.
TEST_F(FlatFile, MessageTextOnlyAndColumnsChangingWhileTracing) {
  Client->SetFileColumns({TQXTraceFileColumn::tiMsgText});
  Client->SetTracing(true);
  Trace(u"a");
  Client->SetFileColumns({TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiMsgText});
  Trace(u"b");
  Client->SetTracing(false);
  EXPECT_EQ(Read().Lines, (std::vector<String>{C_Header, C_Started, u" . a", RefNo(3, u" . b"), RefNo(4, C_Stopped)}));
}

TEST_F(FlatFile, RestartTruncatesOrAppendsAfterAnEmptyLine) {
  Client->SetFileColumns({TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiMsgText});
  const std::vector<String> session = {C_Header, RefNo(1, C_Started), RefNo(2, u" . x"), RefNo(3, C_Stopped)};
  Session({u"x"});
  const String name = Client->GetFileName();
  Session({u"x"});
  // The same file again: a file this client made is rewritten, not numbered anew.
  EXPECT_EQ(Client->GetFileName(), name);
  EXPECT_EQ(Read().Lines, session);
  Client->SetFileAppend(true);
  Session({u"x"});
  // Nine lines: the first session, an empty line and the second session, whose numbers start at 1
  // again.
  std::vector<String> twice = session;
  twice.push_back(u"");
  twice.insert(twice.end(), session.begin(), session.end());
  EXPECT_EQ(Client->GetFileName(), name);
  EXPECT_EQ(Read().Lines, twice);
  // An existing file that does not end its last line gets its line end before the empty line.
  WriteBytes(Client->GetFileName(), "old");
  Session({});
  const auto lines = Read().Lines;
  ASSERT_GE(lines.size(), 3u);
  // Only the joint is compared; the size check above keeps begin() + 3 within the vector.
  EXPECT_EQ(std::vector<String>(lines.begin(), lines.begin() + 3), (std::vector<String>{u"old", u"", C_Header}));
}

TEST_F(FlatFile, ByteOrderMarkPerEncoding) {
  const std::pair<TQXEncoding, std::string> cases[] = {
      {TQXEncoding::ecANSI, ""}, {TQXEncoding::ecUTF8, "\xEF\xBB\xBF"}, {TQXEncoding::ecUTF16, "\xFF\xFE"}};
  for (const auto& [encoding, bom] : cases) {
    SCOPED_TRACE(bom.size());
    Client->SetFileColumns({TQXTraceFileColumn::tiMsgText});
    Client->SetFileEncoding(encoding);
    // The previous round left appending on. With it off, the session rewrites the file, so each
    // encoding starts without the earlier text and mark.
    Client->SetFileAppend(false);
    Session({u"gr\u00fc\u00df \U0001F600"});
    TTraceFile file = Read();
    EXPECT_EQ(file.Bom, bom);
    // A file without a mark is read back as UTF-8, so the ANSI case too must bring back the umlaut
    // and the character outside the 16-bit range.
    EXPECT_EQ(file.Lines, (std::vector<String>{C_Header, C_Started, u" . gr\u00fc\u00df \U0001F600", C_Stopped}));
    // Appending continues the text without a second mark.
    Client->SetFileAppend(true);
    Session({u"more"});
    file = Read();
    EXPECT_EQ(file.Bom, bom);
    // Four lines, an empty one and four more; the second message follows the empty line (4),
    // header (5) and "started" (6), which puts it at index 7.
    EXPECT_EQ(file.Lines.size(), 9u);
    EXPECT_EQ(file.Lines[7], u" . more");
  }
}

TEST_F(FlatFile, StopWritesEverythingQueuedFirst) {
  Client->SetFileColumns({TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiMsgText});
  constexpr int N = 20000;
  Client->SetTracing(true);
  for (int i = 0; i < N; ++i) Trace(u"line", nullptr, {u"i", i});
  Client->SetTracing(false);
  const TTraceFile file = Read();
  // The three extra lines are the header, "started" and "stopped". Messages take numbers 2 to
  // 20001, which leaves 20002 for the last line.
  ASSERT_EQ(file.Lines.size(), static_cast<size_t>(N + 3));
  for (int i = 0; i < N; ++i) ASSERT_EQ(file.Lines[2 + i], RefNo(2 + i, u" . line [i=" + IntToStr(i) + u"]"));
  EXPECT_EQ(file.Lines.back(), RefNo(N + 2, C_Stopped));
}

TEST_F(FlatFile, SettingsOfTheFileCannotChangeWhileTracing) {
  Client->SetTracing(true);
  // SetFileColumns is not among these, as columns may change while tracing.
  const std::function<void()> changes[] = {
      [&] { Client->SetFileName(Dir.Path("other.txt")); },
      [&] { Client->SetFileAppend(true); },
      [&] { Client->SetFileEncoding(TQXEncoding::ecUTF8); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetMessage(), u"Tracer has to be Active=false to change the properties");
    }
  }
  EXPECT_EQ(Client->GetFileName(), Dir.Path("t.txt"));
  EXPECT_FALSE(Client->GetFileAppend());
}

TEST_F(FlatFile, FilesAreTheUsersOwn) {
  // With the process's mask cleared, nothing trims the mode at creation, so 0600 can only come
  // from the client itself.
  const mode_t mask = ::umask(0);
  Session({u"x"});
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(Utf8Encode(Client->GetFileName()).c_str(), &st), 0);
  // 07777 keeps the permission and special bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(FlatFile, ANameTakenByAnotherFileOrALinkGetsTheNextNumber) {
  const String victim = Dir.Path("victim");
  WriteBytes(victim, "keep");
  // Plant puts something at Name before the start, and Next is the name the client must move to. A
  // trailing number goes up by one (link7 to link8), a name without one gets 1, and the extension
  // stays.
  struct TCase {
    const char* Name;
    std::function<void(const String&)> Plant;
    const char* Next;
  } cases[] = {
      {"link7.txt", [&](const String& n) { ASSERT_EQ(::symlink(Utf8Encode(victim).c_str(), Utf8Encode(n).c_str()), 0); },
       "link8.txt"},
      {"dangling.txt", [&](const String& n) { ASSERT_EQ(::symlink("nowhere", Utf8Encode(n).c_str()), 0); },
       "dangling1.txt"},
      {"earlier.log", [&](const String& n) { WriteBytes(n, "an earlier run"); }, "earlier1.log"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Plant(Dir.Path(c.Name));
    Client->SetFileName(Dir.Path(c.Name));
    Session({u"x"});
    EXPECT_EQ(Client->GetFileName(), Dir.Path(c.Next));
    EXPECT_EQ(Read().Lines.size(), 4u);
  }
  EXPECT_EQ(ReadBytes(victim), "keep");
  EXPECT_EQ(ReadBytes(Dir.Path("earlier.log")), "an earlier run");
  // Neither link was followed: the victim kept its bytes, and the dangling link's target was not
  // created.
  EXPECT_NE(::access(Utf8Encode(Dir.Path("nowhere")).c_str(), F_OK), 0);
}

// The start fails: tracing reads off at once, the latch is set and the reason reaches the handler.
TEST_F(FlatFile, AFileThatCannotBeOpenedTurnsTracingOff) {
  // With appending on, a link is not passed over for the next number as in the test above; the
  // start fails instead.
  const String victim = Dir.Path("victim");
  WriteBytes(victim, "keep");
  ASSERT_EQ(::symlink(Utf8Encode(victim).c_str(), Utf8Encode(Dir.Path("link.txt")).c_str()), 0);
  // Opening a FIFO can block until the other end is opened, which is why the start is timed below.
  ASSERT_EQ(::mkfifo(Utf8Encode(Dir.Path("fifo.txt")).c_str(), 0600), 0);
  // Mode 0500 lets the folder be entered and listed, but no file can be created in it.
  ASSERT_EQ(::mkdir(Utf8Encode(Dir.Path("locked")).c_str(), 0500), 0);
  struct TCase {
    String Name;
    bool Append;
  } cases[] = {
      {Dir.Path("missing/t.txt"), false},
      {Dir.Path("link.txt"), true},
      {Dir.Path("fifo.txt"), true},
      {Dir.Path(""), true},  // a folder
      {Dir.Path("locked/t.txt"), false},
  };
  for (const TCase& c : cases) {
    if (c.Name.find(u"locked") != String::npos && ::geteuid() == 0) continue;  // root writes anywhere
    SCOPED_TRACE(Utf8Encode(c.Name));
    // The failure of the previous case is still latched and would stop this start before it
    // reached the file.
    Base().ResetFailure();
    Client->SetFileName(c.Name);
    Client->SetFileAppend(c.Append);
    const auto start = std::chrono::steady_clock::now();
    Client->SetTracing(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(Client->GetTracing());
    EXPECT_TRUE(Base().GetFailure());
    // The reason must have reached the handler by the time SetTracing returns, as nothing waits
    // for it here.
    const TOutputLine reason = Lines().Last();
    EXPECT_EQ(reason.ClassName, u"TQXMoniFlatFileClient");
    EXPECT_NE(reason.Message.find(u"Tracing could not be switched on. Cannot "), String::npos)
        << Utf8Encode(reason.Message);
    // Latched: lines go nowhere and a second attempt waits for ResetFailure.
    Trace(u"nowhere");
    Client->SetTracing(true);
    EXPECT_FALSE(Client->GetTracing());
  }
  EXPECT_EQ(ReadBytes(victim), "keep");
  // The same client starts once the cause is gone.
  Base().ResetFailure();
  Client->SetFileName(Dir.Path("t.txt"));
  Client->SetFileAppend(false);
  Session({u"x"});
  EXPECT_EQ(Read().Lines.size(), 4u);
}

TEST_F(FlatFile, SecretsAreAbsentFromTheFile) {
  const String conn = u"Server=db;Password=s3cret";
  Client->SetTracing(true);
  // The secret comes in three ways: inside the message text, as the value of a password argument,
  // and inside a connection string passed as an argument. PWD shows that a number is masked too.
  Trace(u"Connect " + conn, nullptr, {u"Password", u"s3cret", u"@ConnectionString", conn, u"PWD", 42});
  Client->SetTracing(false);
  // Searches the raw bytes, so a secret anywhere in the file would be found, not just one in a
  // message line.
  const std::string bytes = ReadBytes(Client->GetFileName());
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_NE(bytes.find("Connect Server=db;Password=***** [Password=*****, ConnectionString=Server=db;Password=*****, "
                       "PWD=*****]"),
            std::string::npos)
      << bytes;
  // The output handler gets the masked text as well, not only the file.
  for (const String& m : Lines().Messages()) EXPECT_EQ(m.find(u"s3cret"), String::npos);
}

TEST_F(FlatFile, EightThreadsTraceAtOnce) {
  Client->SetFileColumns({TQXTraceFileColumn::tiRefNo, TQXTraceFileColumn::tiThreadID, TQXTraceFileColumn::tiMsgText});
  constexpr int NThreads = 8, NLines = 2000;
  Client->SetTracing(true);
  std::vector<std::thread> threads;
  std::vector<TThreadID> ids(NThreads);
  for (int t = 0; t < NThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own element of a vector already at full size, and the ids are
      // read after the joins, so no lock is needed.
      ids[t] = GetCurrentThreadId();
      for (int i = 0; i < NLines; ++i) Trace(u"w", nullptr, {u"t", t, u"i", i});
    });
  for (auto& th : threads) th.join();
  Client->SetTracing(false);
  const TTraceFile file = Read();
  ASSERT_EQ(file.Lines.size(), static_cast<size_t>(NThreads * NLines + 3));
  std::vector<int> next(NThreads, 0);
  // Skips the header and "started" at the front and "stopped" at the end. Between them the line
  // index equals the reference number, so numbers must rise without gaps whichever thread wrote
  // the line.
  for (size_t k = 2; k < file.Lines.size() - 1; ++k) {
    const String& line = file.Lines[k];
    ASSERT_EQ(line.substr(0, 9), RefNo(static_cast<int>(k), u""));
    const size_t open = line.find(u"[t="), comma = line.find(u", i=");
    ASSERT_NE(open, String::npos);
    // In "[t=3, i=17]" the thread number starts 3 after the bracket and ends at the comma. For i,
    // the 5 taken off are the four characters of ", i=" and the closing bracket.
    const int t = StrToInt(line.substr(open + 3, comma - open - 3));
    const int i = StrToInt(line.substr(comma + 4, line.size() - comma - 5));
    ASSERT_EQ(line.substr(9, 9), RefNo(ids[t], u""));
    // Each thread's lines keep their order.
    ASSERT_EQ(i, next[t]++);
  }
  // The handler gets the 16000 messages only; the three framing lines go to the file alone.
  EXPECT_EQ(Lines().Lines().size(), static_cast<size_t>(NThreads * NLines));
}

TEST_F(FlatFile, WrittenFilesAreListedForTheEndOfTheProcess) {
  Session({});
  const std::vector<String> files = QXTracerTraceFiles();
  // The list belongs to the process and may hold files of other tests, so the name is searched for
  // rather than the whole list compared.
  EXPECT_NE(std::find(files.begin(), files.end(), Client->GetFileName()), files.end());
  EXPECT_EQ(QXMoniFlatFileTraceFilesText({u"/tmp/a.txt", u"/tmp/b.txt"}),
            u"Quonix produced following application trace files:\r\n/tmp/a.txt\r\n/tmp/b.txt\r\n\r\n"
            u"Press OK to close application.");
}

TEST_F(FlatFile, AClosedTracerDoesNotStartAgain) {
  // Closing is final, unlike SetTracing(false), after which the same client can start again.
  dynamic_cast<TQXMoniFlatFileClient*>(Client.Get())->CloseTracer();
  Client->SetTracing(true);
  EXPECT_FALSE(Client->GetTracing());
  EXPECT_NE(Lines().Last().Message.find(u"The tracer is closed"), String::npos);
}

TEST(MoniFlatFileClientLink, FileNameIsStoredOnlyWhenSetExplicitly) {
  TTempDir dir;
  TQXMoniFlatFileClientLink link;
  const String initial = link.GetFileName();
  const TPropInfo& name = *GetPropInfo(&link, u"FileName");
  EXPECT_FALSE(IsStoredProp(&link, name));
  link.SetFileName(initial);
  // Setting the value it already has does not count as setting it explicitly.
  EXPECT_FALSE(IsStoredProp(&link, name));
  link.SetFileName(dir.Path("link.txt"));
  EXPECT_TRUE(IsStoredProp(&link, name));
  EXPECT_EQ(link.GetFFClient()->GetFileName(), dir.Path("link.txt"));
  link.SetFileAppend(true);
  EXPECT_TRUE(link.GetFFClient()->GetFileAppend());
  link.SetFileAppend(false);
  link.SetFileName(initial);
  // Once a different name has been set, the property stays stored even when the initial name is
  // put back.
  EXPECT_TRUE(IsStoredProp(&link, name));
}

}  // namespace
