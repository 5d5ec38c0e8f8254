// The driver manager's tracing: the chunk rules on their own, then real unixODBC calls traced
// into test monitors and a flat-file trace, with other threads calling ODBC throughout.
#include <unistd.h>

#include <fcntl.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "../../phys/moni/uQXMoniTest_fixture.h"
#include "uQXMoniFlatFile.h"
#include "uQXPhysODBC_fixture.h"

namespace QuonixTest {
namespace {

// =============================================================================================
// The chunk rules

TEST(ODBCTraceChunker, WholeLinesGoOutAndTheRestWaitsForMoreOrForIdle) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;  // each Add; "|idle" flushes what is carried as when idle
    std::vector<std::string> Out;     // what each step answers, then the final flush of everything
  };
  const std::string longLine(TODBCTraceChunker::C_MaxCarry / 2, 'x');
  for (const TCase& c : std::vector<TCase>{
           {"lines split anywhere", {"ab", "c\nde", "f\ng"}, {"", "abc\n", "def\n", "g"}},
           {"several lines at once", {"a\nb\nc"}, {"a\nb\n", "c"}},
           // unixODBC masks only PWD: a PASSWORD= split from its value would pass every mask.
           {"a secret split from its key", {"Str In = [PWD=***;PASS", "WORD=s3cret]\n"}, {"", "Str In = [PWD=***;PASSWORD=s3cret]\n", ""}},
           {"a UTF-8 sequence split", {"\xC3", "\xA9\n"}, {"", "\xC3\xA9\n", ""}},
           {"idle flushes a half line, not half a sequence", {"ab\xE2\x82", "|idle", "\xAC\n"}, {"", "ab", "\xE2\x82\xAC\n", ""}},
           {"idle with a whole sequence", {"\xE2\x82\xAC", "|idle"}, {"", "\xE2\x82\xAC", ""}},
           {"an unfinished sequence at the very end goes with the last flush", {"a\xF0\x9F"}, {"", "a\xF0\x9F"}},
           {"only line breaks", {"\r\n", "\n"}, {"\r\n", "\n", ""}},
       }) {
    SCOPED_TRACE(c.Name);
    TODBCTraceChunker chunker;
    std::vector<std::string> out;
    for (const std::string& piece : c.Pieces)
      out.push_back(piece == "|idle" ? chunker.Flush(false) : chunker.Add(piece.data(), piece.size()));
    out.push_back(chunker.Flush(true));
    EXPECT_EQ(out, c.Out);
    EXPECT_TRUE(chunker.Empty());
  }
}

TEST(ODBCTraceChunker, ALineBeyondTheCarryLimitGoesOutInPiecesBetweenSequences) {
  TODBCTraceChunker chunker;
  const std::string euro = "\xE2\x82\xAC";
  std::string line;
  while (line.size() <= TODBCTraceChunker::C_MaxCarry) line += euro;
  std::string joined;
  for (size_t at = 0; at < line.size(); at += 4096) {
    const std::string piece = chunker.Add(line.data() + at, std::min<size_t>(4096, line.size() - at));
    EXPECT_EQ(piece.size() % euro.size(), 0u);
    joined += piece;
  }
  EXPECT_FALSE(joined.empty());
  joined += chunker.Flush(true);
  EXPECT_EQ(joined, line);
}

TEST(ODBCTraceText, LeadingBreaksAndTheKeywordsDecideWhereTheTextStarts) {
  struct TCase {
    const char* Bytes;
    const char16_t* Text;
  };
  for (const TCase& c : {
           TCase{"\r\n\r\n\t\tENTER SQLExecute\n\t\t\tHSTMT 0x1\n", u"ENTER SQLExecute\n\t\t\tHSTMT 0x1\n"},
           TCase{"app 1a-2b\tENTER SQLFetch \n", u"ENTER SQLFetch \n"},
           TCase{"app 1a-2b\tEXIT  SQLFetch  with return code 0\n", u"EXIT  SQLFetch  with return code 0\n"},
           TCase{"x\tEXIT a\ty\tENTER b\n", u"ENTER b\n"},  // ENTER wins wherever it stands
           TCase{"\n\nno keyword here\n", u"no keyword here\n"},
           // unixODBC writes "Entry:" and "Exit:", which the rule does not know: its records go whole.
           TCase{"[ODBC][1][2.0][SQLFetch.c][1]\n\t\tEntry:\n", u"[ODBC][1][2.0][SQLFetch.c][1]\n\t\tEntry:\n"},
           TCase{"caf\xC3\xA9\n", u"caf\u00E9\n"},
           TCase{"\r\n\n", u""},
       }) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(ODBCTraceText(c.Bytes), c.Text);
  }
}

// =============================================================================================
// Tracing real calls

// A test monitor of our own, counted.
struct TMonitor {
  TMonitor() : Client(TQXObject::CreateInstance<TTestMoniClient>()), Ref(static_cast<IQXMoniClient*>(Client)) {}
  bool Saw(const String& AText) {
    for (const String& line : Client->Lines(TQXMoniEventKind::ekVendor))
      if (line.find(AText) != String::npos) return true;
    return false;
  }
  TTestMoniClient* Client;
  IPtr<IQXMoniClient> Ref;
};

// A thread that repeats ACall until stopped. One that hangs is left behind (detached) so that
// the test fails instead of waiting for it forever.
class TCallingThread {
 public:
  explicit TCallingThread(std::function<void()> ACall) : FState(std::make_shared<TState>()) {
    std::thread([state = FState, call = std::move(ACall)] {
      while (!state->Stop) {
        call();
        ++state->Calls;
      }
      state->Done.set_value();
    }).detach();
  }
  ~TCallingThread() { Stop(); }
  int Calls() const { return FState->Calls; }
  // False when the thread did not come back within a minute.
  bool Stop() {
    FState->Stop = true;
    return FState->Finished.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  }

 private:
  struct TState {
    std::atomic<bool> Stop{false};
    std::atomic<int> Calls{0};
    std::promise<void> Done;
    std::shared_future<void> Finished = Done.get_future().share();
  };
  std::shared_ptr<TState> FState;
};

class ODBCTraceTest : public ODBCTest {
 protected:
  void TearDown() override {
    Lib->DeactivateTracing(nullptr);
    ODBCTest::TearDown();
  }
  // Makes calls until AMonitor saw the driver manager's record of them.
  bool CallsReach(TMonitor& AMonitor) {
    return WaitUntil([&] {
      SomeCalls();
      return AMonitor.Saw(u"SQLSetEnvAttr");
    });
  }
  TObject ClientA, ClientB;
};

TEST_F(ODBCTraceTest, OneReaderServesTwoClientsAndTracingGoesOffAfterTheLast) {
  TMonitor first, second;
  Lib->ActivateTracing(first.Ref.Get(), &ClientA);
  Lib->ActivateTracing(second.Ref.Get(), &ClientB);
  ASSERT_TRUE(Lib->GetTracing());
  EXPECT_TRUE(Lib->GetTRACE());
  const String pipe = Lib->GetTRACEFILE();
  EXPECT_NE(pipe.find(TODBCTracer::C_PipeName), String::npos) << Utf8Encode(pipe);
  ASSERT_TRUE(CallsReach(first));
  // The reader reports to the monitor of the client that started it; the second shares it.
  EXPECT_TRUE(second.Client->Lines().empty());
  Lib->DeactivateTracing(&ClientA);
  EXPECT_TRUE(Lib->GetTracing());
  EXPECT_TRUE(Lib->GetTRACE());
  Lib->DeactivateTracing(&ClientB);
  EXPECT_FALSE(Lib->GetTracing());
  EXPECT_FALSE(Lib->GetTRACE());  // read back from the driver manager
  EXPECT_NE(::access(Utf8Encode(pipe).c_str(), F_OK), 0);  // the FIFO's name is gone with it
  SomeCalls();  // the FIFO is gone: these must not wait for a reader
  EXPECT_TRUE(first.Client->Lines(TQXMoniEventKind::ekError).empty());
}

// Every way tracing ends leaves the driver manager's other callers running: a thread calling
// ODBC all along must go on returning after the end.
TEST_F(ODBCTraceTest, OtherThreadsCallsReturnAfterDeactivationAndAfterTheMonitorStops) {
  enum TEnd { Deactivated, MonitorStopped };
  for (TEnd end : {Deactivated, MonitorStopped, Deactivated}) {
    SCOPED_TRACE(end == Deactivated ? "deactivated" : "monitor stopped");
    TMonitor monitor;
    Lib->ActivateTracing(monitor.Ref.Get(), &ClientA);
    ASSERT_TRUE(Lib->GetTracing());
    TCallingThread worker([this] { SomeCalls(); });
    ASSERT_TRUE(CallsReach(monitor));
    if (end == Deactivated) {
      Lib->DeactivateTracing(&ClientA);
    } else {
      monitor.Client->Tracing = false;
      ASSERT_TRUE(WaitUntil([&] { return !Lib->GetTracing(); }));
    }
    EXPECT_FALSE(Lib->GetTRACE());
    const int before = worker.Calls();
    EXPECT_TRUE(WaitUntil([&] { return worker.Calls() > before + 50; })) << "the calling thread hangs";
    ASSERT_TRUE(worker.Stop()) << "the calling thread hangs";
    // A client still listed after its monitor stopped starts a new reader on its next activation.
    if (end == MonitorStopped) {
      TMonitor again;
      Lib->ActivateTracing(again.Ref.Get(), &ClientA);
      EXPECT_TRUE(Lib->GetTracing());
      EXPECT_TRUE(CallsReach(again));
    }
    Lib->DeactivateTracing(&ClientA);
    EXPECT_FALSE(Lib->GetTRACE());
  }
}

TEST_F(ODBCTraceTest, AReaderThatCannotMakeItsFifoReportsAndTracingStaysOff) {
  const char* tmp = ::getenv("TMPDIR");
  const std::string saved = tmp ? tmp : "";
  ::setenv("TMPDIR", "/nonexistent/qx-odbc-tmp", 1);
  TMonitor monitor;
  Lib->ActivateTracing(monitor.Ref.Get(), &ClientA);
  if (tmp)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_FALSE(Lib->GetTracing());
  EXPECT_FALSE(Lib->GetTRACE());
  const std::vector<String> errors = monitor.Client->Lines(TQXMoniEventKind::ekError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"ekError esProgress ODBC tracer failed: No such file or directory");
  SomeCalls();
  // Once the folder can be made, the next activation traces.
  Lib->ActivateTracing(monitor.Ref.Get(), &ClientA);
  EXPECT_TRUE(CallsReach(monitor));
}

// unixODBC masks PWD in its trace, but not PASSWORD; the flat-file client masks both, as long as
// each reaches it in one message with its key. (unixODBC shortens long texts in its records, so
// the secrets stand early in the connection string.)
TEST_F(ODBCTraceTest, ARawConnectLeavesNeitherPasswordInAFlatFileTrace) {
  TTempDir dir;
  IPtr<IQXMoniFlatFileClient> file(static_cast<IQXMoniFlatFileClient*>(TQXObject::CreateInstance<TQXMoniFlatFileClient>()));
  file->SetFileName(dir.Path("odbc.txt"));
  file->SetTracing(true);
  ASSERT_TRUE(file->GetTracing());
  Lib->ActivateTracing(file.Get(), &ClientA);
  ASSERT_TRUE(Lib->GetTracing());
  for (const char16_t* order : {u"PWD=pw1Secret;PASSWORD=pw2Secret", u"PASSWORD=pw2Secret;PWD=pw1Secret"}) {
    TRawConnection conn(Lib);
    EXPECT_TRUE(conn.Connect(u"DRIVER={SQLite};" + String(order) + u";Database=" + dir.Path("pw.db")))
        << Utf8Encode(conn.Diagnostics());
  }
  Lib->DeactivateTracing(&ClientA);
  dynamic_cast<TQXMoniFlatFileClient*>(file.Get())->CloseTracer();
  const std::string text = ReadBytes(dir.Path("odbc.txt"));
  EXPECT_NE(text.find("SQLDriverConnect"), std::string::npos);
  EXPECT_NE(text.find("pw.db"), std::string::npos);
  EXPECT_EQ(text.find("pw1Secret"), std::string::npos);
  EXPECT_EQ(text.find("pw2Secret"), std::string::npos);
}

// A monitor in front of a flat-file client that holds the reader inside its first report until
// released: what is written to the FIFO meanwhile waits there whole, so the reader's 4 KB reads
// then cut it where the test wants.
class TGatedMonitor : public TTestMoniClient {
  QX_OBJECT_CLASS(TGatedMonitor, TTestMoniClient)
 public:
  IPtr<IQXMoniClient> Target;

  void Notify(TQXMoniEventKind AKind, TQXMoniEventStep AStep, TObject* ASender, const String& AMsg,
              TVarRecList AArgs) override {
    {
      std::unique_lock lock(FLock);
      FEntered = true;
      FChanged.notify_all();
      FChanged.wait(lock, [&] { return FOpen; });
    }
    Target->Notify(AKind, AStep, ASender, AMsg, AArgs);
  }
  bool WaitEntered() {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::minutes(1), [&] { return FEntered; });
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FEntered = false;
  bool FOpen = false;
};

TEST_F(ODBCTraceTest, ASecretCutByTheReadsReachesTheFlatFileWholeAndMasked) {
  TTempDir dir;
  IPtr<IQXMoniFlatFileClient> file(static_cast<IQXMoniFlatFileClient*>(TQXObject::CreateInstance<TQXMoniFlatFileClient>()));
  file->SetFileName(dir.Path("cut.txt"));
  file->SetTracing(true);
  auto* gate = TQXObject::CreateInstance<TGatedMonitor>();
  IPtr<IQXMoniClient> gateRef(static_cast<IQXMoniClient*>(gate));
  gate->Target = IPtr<IQXMoniClient>(file.Get());
  Lib->ActivateTracing(gateRef.Get(), &ClientA);
  ASSERT_TRUE(Lib->GetTracing());
  const std::string fifo = Utf8Encode(Lib->GetTRACEFILE());
  auto write = [&](const std::string& ABytes) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, ABytes.data(), ABytes.size()), static_cast<ssize_t>(ABytes.size()));
    ::close(fd);
  };
  write("held\n");
  ASSERT_TRUE(gate->WaitEntered());
  // A record whose secret starts right at the reader's 4096-byte boundary.
  const std::string head = "\t\t\tStr In = [DSN=qx;X=";
  const std::string record = head + std::string(4096 - head.size() - 9, 'p') + "PASSWORD=pw2Secret;PWD=*****]\n";
  ASSERT_EQ(record.find("pw2Secret"), 4096u);
  write(record);
  gate->Open();
  Lib->DeactivateTracing(&ClientA);
  dynamic_cast<TQXMoniFlatFileClient*>(file.Get())->CloseTracer();
  const std::string text = ReadBytes(dir.Path("cut.txt"));
  EXPECT_NE(text.find("ppppPASSWORD="), std::string::npos);
  EXPECT_EQ(text.find("pw2Secret"), std::string::npos);
}

}  // namespace
}  // namespace QuonixTest
