// Safety from end to end over SQLite, driven as an application drives the library: a connection
// definition file with an encryption password, loaded by name. The enciphered file leaves nothing
// readable in its folder and opens only with its key; the flat-file trace holds the SQL that ran
// and no password; a process killed while it posts a change journal leaves a sound database that
// holds all of that post or none of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "uQXDAptIntf.h"
#include "uQXDatSManager.h"
#include "uQXMoniFlatFile.h"
#include "uQXPhysIntf.h"
#include "uQXPhysSQLite.h"
#include "uQXPhysSQLiteCli.h"
#include "uQXStanCipher.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXE2E_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// The text every stored row carries; no file of the database may show it.
const char16_t C_Marker[] = u"Zq7Marker-";
// The rows a filled table holds.
constexpr int C_Rows = 3000;

// The text in the two forms the engine may store it in.
bool HoldsText(const std::string& ABytes, const String& AText) {
  const std::string utf8 = Utf8Encode(AText);
  std::string utf16;
  for (char16_t c : AText) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  return ABytes.find(utf8) != std::string::npos || ABytes.find(utf16) != std::string::npos;
}

// The files of AFolder that show AText.
std::vector<std::string> FilesShowing(const TTempFolder& AFolder, const String& AText) {
  std::vector<std::string> found;
  for (const std::string& name : AFolder.Files())
    if (HoldsText(AFolder.Bytes(name), AText)) found.push_back(name);
  return found;
}

// What a shell command printed (standard error joined in) and its exit status.
std::pair<std::string, int> RunShell(const std::string& ACommand) {
  std::string out;
  FILE* p = ::popen((ACommand + " 2>&1").c_str(), "r");
  if (!p) return {out, -1};
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  return {out, ::pclose(p)};
}

// The first cipher mode the library offers: the definitions name it in Encrypt.
String FirstCipherMode() {
  const String all = QXCipherGetClasses() + u";";
  return all.substr(0, all.find(u';'));
}

// The code of the library exception AAction raises (0: none) and its message.
template <class F>
std::pair<int, String> CaughtQX(F AAction) {
  try {
    AAction();
  } catch (const EQXException& e) {
    return {e.GetQXCode(), e.GetMessage()};
  }
  return {0, String()};
}

// Creates ITEMS and fills it with ARows rows through one array insert with parameters; every
// name carries the marker.
void FillItems(IQXPhysConnection* AConn, int ARows = C_Rows) {
  RunSQL(AConn, u"CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, NAME VARCHAR(40) NOT NULL, PRICE REAL)");
  IPtr<IQXPhysCommand> ins = Command(AConn, u"INSERT INTO ITEMS (ID, NAME, PRICE) VALUES (:ID, :NAME, :PRICE)");
  TQXParams* params = ins->GetParams();
  params->SetArraySize(ARows);
  for (int i = 0; i < ARows; ++i) {
    params->ParamByName(u"ID")->SetAsIntegers(i, i + 1);
    params->ParamByName(u"NAME")->SetAsStrings(i, C_Marker + IntToStr(i + 1));
    params->ParamByName(u"PRICE")->SetAsFloats(i, i * 0.25);
  }
  ins->Execute(ARows, 0, true);
}

// The process's flat-file client, through the link an application drops on a form, writing to
// AFile while the scope lives; its settings are put back afterwards.
class TFlatFileTrace {
 public:
  explicit TFlatFileTrace(const String& AFile) {
    FOldFile = FLink.GetFileName();
    FOldEncoding = FLink.GetFileEncoding();
    FLink.SetFileName(AFile);
    FLink.SetFileEncoding(TQXEncoding::ecUTF8);
    FLink.SetTracing(true);
  }
  ~TFlatFileTrace() {
    Stop();
    FLink.SetFileEncoding(FOldEncoding);
    FLink.SetFileName(FOldFile);
  }
  TFlatFileTrace(const TFlatFileTrace&) = delete;
  TFlatFileTrace& operator=(const TFlatFileTrace&) = delete;
  // Tracing off: the file is complete.
  void Stop() { FLink.SetTracing(false); }

 private:
  TQXMoniFlatFileClientLink FLink;
  String FOldFile;
  TQXEncoding FOldEncoding = TQXEncoding::ecDefault;
};

// Answers every posting request with the generated SQL (the default) and, at the AtRow-th row
// update, tells the parent process through Fd that the post runs; with Block it then waits
// there to be killed.
class TSignalingHandler : public TInterfacedObject, public IQXDAptUpdateHandler {
  QX_CLASS(TSignalingHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXDAptUpdateHandler)
 public:
  int Fd = -1;
  int AtRow = 1;
  bool Block = false;

  void UpdateRow(TQXDatSRow*, TQXActionRequest ARequest, TQXUpdateRowOptions, TQXErrorAction&) override {
    if (ARequest != TQXActionRequest::arUpdate || ++FRows != AtRow) return;
    const char begun = 'b';
    if (::write(Fd, &begun, 1) != 1) ::_exit(5);
    while (Block) ::pause();
  }
  void ReconcileRow(TQXDatSRow*, TQXDAptReconcileAction&) override {}

 private:
  int FRows = 0;
};

// The posting program, run in a child process: fetches ITEMS through a schema adapter, changes
// every row and posts the journal in one transaction with the SQL the dialect generates. Writes
// 'd' to AFd when the post committed; the exit code says how it ended.
[[noreturn]] void PostingProgram(TDefinitionScope& AScope, int AFd, bool ABlock) {
  int status = 0;
  try {
    IPtr<IQXPhysConnection> conn = AScope.Open(u"Store");
    IPtr<IQXDAptSchemaAdapter> schema;
    QXCreateInterface(schema);
    IPtr<IQXDAptTableAdapter> items = schema->GetTableAdapters()->Add(u"ITEMS", u"ITEMS", u"ITEMS");
    IPtr<IQXPhysCommand> select = Command(conn.Get(), u"SELECT ID, NAME, PRICE FROM ITEMS");
    TQXUpdateOptions* options = select->GetOptions()->GetUpdateOptions();
    options->SetUpdateMode(TUpdateMode::upWhereKeyOnly);
    options->SetLockMode(TQXLockMode::lmNone);
    options->SetRefreshMode(TQXRefreshMode::rmManual);
    items->SetSelectCommand(select.Get());
    TQXDatSTable* table = items->Define();
    items->Fetch(true, true);
    const TQXDatSColumn* name = table->GetColumns()->ColumnByName(u"NAME");
    const TQXDatSColumn* price = table->GetColumns()->ColumnByName(u"PRICE");
    for (int i = 0; i < table->GetRows()->GetCount(); ++i) {
      TQXDatSRow* row = table->GetRows()->GetItemsI(i);
      row->BeginEdit();
      row->SetData(name, Variant(String(u"posted")));
      row->SetData(price, Variant(-1.5));
      row->EndEdit();
    }
    IPtr<IQXDAptUpdateHandler> handler = MakeIntf<TSignalingHandler, IQXDAptUpdateHandler>();
    auto* signaling = static_cast<TSignalingHandler*>(handler.Get());
    signaling->Fd = AFd;
    signaling->AtRow = ABlock ? table->GetRows()->GetCount() / 2 : 1;
    signaling->Block = ABlock;
    schema->SetUpdateHandler(handler.Get());
    conn->GetTransaction()->StartTransaction();
    if (schema->Update(0) == 0) {
      conn->GetTransaction()->Commit();
      const char done = 'd';
      if (::write(AFd, &done, 1) != 1) status = 5;
    } else {
      status = 4;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "posting program: %s\n", e.what());
    status = 3;
  }
  ::_exit(status);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// The enciphered file

TEST(E2ESafety, AnEncipheredDatabaseShowsNothingInClearAndOpensOnlyWithItsKey) {
  {
    // The scan itself: a plain database shows the marker.
    TTempFolder work, data;
    TDefinitionScope scope(work);
    scope.Write({{u"Plain", {{u"Database", data.File("plain.db")}}}});
    FillItems(scope.Open(u"Plain").Get(), 10);
    EXPECT_EQ(FilesShowing(data, C_Marker), std::vector<std::string>{"plain.db"});
  }
  const String key = u"Gr33n-Key-81";
  for (const char16_t* journalMode : {u"Delete", u"Persist", u"WAL"}) {
    SCOPED_TRACE(Utf8Encode(journalMode));
    TTempFolder work, data;
    TDefinitionScope scope(work);
    const String file = data.File("store.db");
    // A small page cache: a long transaction spills its pages into the file before it commits.
    const std::map<String, String> common = {{u"Database", file},        {u"Encrypt", FirstCipherMode()},
                                             {u"JournalMode", journalMode}, {u"CacheSize", u"20"},
                                             {u"LockingMode", u"Normal"}};
    auto with = [&](const String& APassword) {
      std::map<String, String> keys = common;
      keys[u"Password"] = APassword;
      return keys;
    };
    scope.Write({{u"Store", with(key)}, {u"WrongKey", with(u"Red-Key-17")}});

    {
      IPtr<IQXPhysConnection> conn = scope.Open(u"Store");
      FillItems(conn.Get());
      // Old page images reach the journal or the log while a change runs.
      conn->GetTransaction()->StartTransaction();
      RunSQL(conn.Get(), u"UPDATE ITEMS SET PRICE = PRICE + 1, NAME = NAME || '+'");
      const std::vector<std::string> files = data.Files();
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& n) {
        return n.ends_with("-journal") || n.ends_with("-wal");
      })) << "the scan reaches the journal or the log";
      EXPECT_EQ(FilesShowing(data, C_Marker), std::vector<std::string>()) << "during a transaction";
      conn->GetTransaction()->Commit();
      EXPECT_EQ(FilesShowing(data, C_Marker), std::vector<std::string>()) << "committed, still open";
      conn->Close();
    }
    EXPECT_EQ(FilesShowing(data, C_Marker), std::vector<std::string>()) << "closed";
    const std::string stored = data.Bytes("store.db");

    // Without the key the file is no database: neither to the command-line shell nor to a
    // connection of the engine's own.
    if (RunShell("command -v sqlite3").second == 0) {
      const auto [out, status] = RunShell("sqlite3 '" + Utf8Encode(file) + "' 'SELECT count(*) FROM ITEMS'");
      EXPECT_NE(status, 0);
      EXPECT_NE(out.find("not a database"), std::string::npos) << out;
    } else {
      ADD_FAILURE() << "the sqlite3 shell is missing (scripts/install-deps.sh installs it)";
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Utf8Encode(file).c_str(), &raw, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_NOTADB);
    sqlite3_close(raw);

    // With the key every row is there.
    {
      IPtr<IQXPhysConnection> conn = scope.Open(u"Store");
      EXPECT_EQ(Value(conn.Get(), u"SELECT count(*) FROM ITEMS WHERE NAME LIKE '" + String(C_Marker) + u"%+'"),
                IntToStr(C_Rows));
    }
    // A wrong key: the coded error, no key in its text, the connection closed, the file as it was.
    IPtr<IQXPhysConnection> wrong = scope.Connection(u"WrongKey");
    const auto [code, message] = CaughtQX([&] { wrong->Open(); });
    EXPECT_EQ(code, C_QXSQLiteCodecInvalid) << Utf8Encode(message);
    EXPECT_EQ(message.find(u"Red-Key"), String::npos) << Utf8Encode(message);
    EXPECT_EQ(message.find(key), String::npos) << Utf8Encode(message);
    EXPECT_EQ(wrong->GetState(), TQXPhysConnectionState::csDisconnected);
    wrong = nullptr;
    EXPECT_EQ(data.Bytes("store.db"), stored);
    EXPECT_EQ(FilesShowing(data, C_Marker), std::vector<std::string>());
  }
}

// ---------------------------------------------------------------------------------------------
// The trace file

TEST(E2ESafety, TheTraceFileHoldsTheSQLInOrderAndNoPassword) {
  const String password = u"Bl4ck-Pass-90", newPassword = u"Wh1te-Pass-45", wrongPassword = u"Gr4y-Pass-12";
  TTempFolder work, data;
  TDefinitionScope scope(work);
  const std::map<String, String> common = {
      {u"Database", data.File("traced.db")}, {u"Encrypt", FirstCipherMode()}, {u"MonitorBy", u"FlatFile"}};
  auto with = [&](const String& APassword) {
    std::map<String, String> keys = common;
    keys[u"Password"] = APassword;
    return keys;
  };
  scope.Write({{u"Traced", with(password)}, {u"TracedNew", with(newPassword)}, {u"TracedWrong", with(wrongPassword)}});
  const String traceFile = work.File("trace.txt");
  const std::vector<String> statements = {
      u"CREATE TABLE ITEMS",
      u"INSERT INTO ITEMS (ID, NAME, PRICE) VALUES",
      u"UPDATE ITEMS SET PRICE = PRICE * 2 WHERE ID <= 10",
      u"SELECT count(*) FROM ITEMS",
      u"DELETE FROM ITEMS WHERE ID > 40",
      u"SELECT max(ID) FROM ITEMS",
  };
  {
    TFlatFileTrace trace(traceFile);
    {
      IPtr<IQXPhysConnection> conn = scope.Open(u"Traced");
      FillItems(conn.Get(), 50);
      RunSQL(conn.Get(), statements[2]);
      EXPECT_EQ(Value(conn.Get(), statements[3]), u"50");
      RunSQL(conn.Get(), statements[4]);
      conn->ChangePassword(newPassword);
    }
    EXPECT_EQ(Value(scope.Open(u"TracedNew").Get(), statements[5]), u"40");
    IPtr<IQXPhysConnection> wrong = scope.Connection(u"TracedWrong");
    EXPECT_EQ(CaughtQX([&] { wrong->Open(); }).first, C_QXSQLiteCodecInvalid);
    wrong = nullptr;
    trace.Stop();
  }

  const std::string bytes = work.Bytes("trace.txt");
  ASSERT_FALSE(bytes.empty());
  for (const String& secret : {password, newPassword, wrongPassword})
    EXPECT_FALSE(HoldsText(bytes, secret)) << Utf8Encode(secret);
  // Each statement first shows up after the one that ran before it.
  size_t last = 0;
  for (const String& sql : statements) {
    const size_t at = bytes.find(Utf8Encode(sql));
    ASSERT_NE(at, std::string::npos) << Utf8Encode(sql);
    EXPECT_GT(at, last) << Utf8Encode(sql);
    last = at;
  }
}

// ---------------------------------------------------------------------------------------------
// A post killed in the middle

TEST(E2ESafety, APostKilledInTheMiddleLeavesASoundFileWithAllOrNoneOfIt) {
#if defined(__SANITIZE_THREAD__)
  // The child opens connections after a fork of a process that ran threads, which the thread
  // sanitizer does not support; the other builds run this test.
  GTEST_SKIP() << "a forked child that runs the library is not supported by the thread sanitizer";
#endif
  struct TCase {
    const char16_t* JournalMode;
    bool Block;  // the child waits in the middle of the post: the kill cannot miss it
  };
  const TCase cases[] = {{u"Delete", true}, {u"WAL", true}, {u"Delete", false}, {u"WAL", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.JournalMode) + (c.Block ? " blocked" : " running"));
    TTempFolder work, data;
    TDefinitionScope scope(work);
    // A small page cache: the post spills changed pages into the file before it commits.
    scope.Write({{u"Store",
                  {{u"Database", data.File("store.db")},
                   {u"Password", u"Crash-Key-33"},
                   {u"Encrypt", FirstCipherMode()},
                   {u"JournalMode", c.JournalMode},
                   {u"CacheSize", u"20"}}}});
    FillItems(scope.Open(u"Store").Get());

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeFds[0]);
      PostingProgram(scope, pipeFds[1], c.Block);
    }
    ::close(pipeFds[1]);
    // The child's first word: the post has begun ('b'), or it ended without one.
    char word = 0;
    const bool heard = ::read(pipeFds[0], &word, 1) == 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(pipeFds[0]);
    ASSERT_TRUE(heard && word == 'b') << "the child ended before its post began, status " << status;
    if (c.Block) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      // Killed inside the transaction: its journal or log is left behind for the next open.
      const std::vector<std::string> files = data.Files();
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& n) {
        return n.ends_with("-journal") || n.ends_with("-wal");
      }));
    }

    IPtr<IQXPhysConnection> conn = scope.Open(u"Store");
    EXPECT_EQ(Value(conn.Get(), u"PRAGMA integrity_check"), u"ok");
    EXPECT_EQ(Value(conn.Get(), u"SELECT count(*) FROM ITEMS"), IntToStr(C_Rows));
    const String posted = Value(conn.Get(), u"SELECT count(*) FROM ITEMS WHERE NAME = 'posted' AND PRICE = -1.5");
    const String untouched =
        Value(conn.Get(), u"SELECT count(*) FROM ITEMS WHERE NAME = '" + String(C_Marker) + u"' || ID");
    if (c.Block) {
      EXPECT_EQ(posted, u"0");
    } else {
      EXPECT_TRUE(posted == u"0" || posted == IntToStr(C_Rows)) << Utf8Encode(posted);
    }
    EXPECT_EQ(StrToInt(posted) + StrToInt(untouched), C_Rows);
  }
}
