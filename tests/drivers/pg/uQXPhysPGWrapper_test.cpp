// The PostgreSQL wrapper's bottom: loading the client library, native errors from client texts
// and server results (also the real server's), storing them, tracing and masking passwords.
#include <pg_config.h>

#include <filesystem>

#include "../../stan/uQXStanTestDoubles_fixture.h"
#include "RtlStream.h"
#include "uQXPhysPG_fixture.h"
#include "uQXStanStorage.h"
#include "../../stan/uQXStanStorage_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;

// Has no trailing space: each item's text brings its own leading space, so an exception that holds
// only a notice has exactly this text as its message.
const String CPrefix = u"[Quonix][Phys][PG][libpq]";

// =============================================================================================
// The library

TEST(PgLib, LoadsTheSystemClientWithItsVersionAndUnloadsClean) {
  TPgLib lib(nullptr);
  // With neither a home nor a library name given, the loader falls back to its default name. Only
  // "libpq.so" is looked for in the result, so a version suffix or a folder does not matter.
  lib.Load(String(), String());
  EXPECT_NE(lib.GetDLLName().find(u"libpq.so"), String::npos) << Utf8Encode(lib.GetDLLName());
  // 15.4 is 1504000000 on the house scale; the major version is the header's.
  EXPECT_EQ(lib.GetVersionStr(), TPgLib::VersionText(lib.FPQlibVersion()));
  EXPECT_EQ(lib.GetVersion(), QXVerStr2Int(lib.GetVersionStr()));
  // Integer division drops the minor version: 1504000000 / 100000000 is 15. The check ties the
  // loaded client to the headers the test was compiled with, so both must be of the same major
  // version.
  EXPECT_EQ(lib.GetVersion() / 100000000, PG_MAJORVERSION_NUM);
  EXPECT_NE(lib.FPQprepare, nullptr);
  EXPECT_NE(lib.FPQsocket, nullptr);
  lib.Unload();
  // Unloading has to clear the entry pointers along with the handle; a pointer kept after the
  // library is unmapped would lead into memory that no longer holds its code.
  EXPECT_EQ(lib.GethDLL(), nullptr);
  EXPECT_EQ(lib.FPQconnectdb, nullptr);
  EXPECT_EQ(lib.FPQlibVersion, nullptr);
}

TEST(PgLib, VersionNumbersOfBothNumberingSchemes) {
  struct TCase {
    int Number;
    const char16_t* Text;
    int64_t House;
  };
  // Before version 10 the client packs three parts with two digits for each lower one, so 90105 is
  // 9.1.5; from 10 on it is major * 10000 + minor, so 150004 is 15.4 and not 15.0.4. The house
  // number is major * 100000000 + second part * 1000000 + third part * 10000: 9.1.5 gives
  // 900000000 + 1000000 + 50000 = 901050000. Zero gives an empty text, which must convert back to
  // 0.
  for (const TCase& c : {TCase{90105, u"9.1.5", 901050000}, TCase{80200, u"8.2.0", 802000000},
                         TCase{100000, u"10.0", 1000000000}, TCase{150004, u"15.4", 1504000000},
                         TCase{0, u"", 0}}) {
    SCOPED_TRACE(c.Number);
    EXPECT_EQ(TPgLib::VersionText(c.Number), c.Text);
    EXPECT_EQ(QXVerStr2Int(TPgLib::VersionText(c.Number)), c.House);
  }
}

TEST(PgLib, AVendorHomeLoadsTheLibraryFromItsLibFolder) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qxpghome" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "lib");
  // The library is copied under the client's usual file name, because the pass with an empty
  // library name must find it by that default. Overwriting lets the test run over a folder that is
  // already there.
  std::filesystem::copy_file(QX_PG_STUB_NOOPTIONAL, home / "lib" / "libpq.so.5",
                             std::filesystem::copy_options::overwrite_existing);
  TPgLib lib(nullptr);
  // An empty name and the explicit default name must lead to the same file below the home's lib
  // folder.
  for (const char16_t* vendorLib : {u"", u"libpq.so.5"}) {
    SCOPED_TRACE(Utf8Encode(vendorLib));
    lib.Load(Utf8ToString(home.string()), vendorLib);
    EXPECT_EQ(lib.GetDLLName(), Utf8ToString((home / "lib" / "libpq.so.5").string()));
    EXPECT_EQ(lib.GetVersionStr(), u"9.1.5");  // the stand-in's, not the system client's
    // The same object is loaded again in the next pass, so this also shows that a load after an
    // unload starts afresh.
    lib.Unload();
  }
  std::filesystem::remove_all(home);
}

TEST(PgLib, AMissingFileOrRequiredEntryFailsWhileOptionalEntriesMayLack) {
  struct TCase {
    const char* VendorLib;
    // 314 is expected when the file cannot be loaded, 315 when it loads but lacks a required
    // entry.
    int Code;  // 0: loads
  };
  // One object serves the three cases in turn, so a failed load must leave it fit for the next
  // one. The case that loads comes last, after both failures.
  TPgLib lib(nullptr);
  for (const TCase& c : {TCase{"libqx_no_such_pq.so.5", 314}, TCase{QX_PG_STUB_NOCOPY, 315},
                         TCase{QX_PG_STUB_NOOPTIONAL, 0}}) {
    SCOPED_TRACE(c.VendorLib);
    try {
      lib.Load(String(), Utf8ToString(c.VendorLib));
      // Reached only when Load returned. For a case that expects 314 or 315 this reports the
      // missing exception, since the code then differs from 0.
      EXPECT_EQ(c.Code, 0) << "loaded";
    } catch (const EQXException& e) {
      EXPECT_EQ(e.GetQXCode(), c.Code);
      const String& msg = e.GetMessage();
      if (c.Code == 314) {
        EXPECT_NE(msg.find(u"libqx_no_such_pq.so.5"), String::npos) << Utf8Encode(msg);
      } else {
        // Only the missing entry is named.
        EXPECT_NE(msg.find(u"PQputCopyData"), String::npos) << Utf8Encode(msg);
        EXPECT_EQ(msg.find(u"PQconnectdb"), String::npos) << Utf8Encode(msg);
      }
      // With 315 the library was already open when the missing entry was noticed. The failure must
      // still end in the unloaded state, with neither the handle nor an entry that had been found
      // left behind.
      EXPECT_EQ(lib.GethDLL(), nullptr);
      EXPECT_EQ(lib.FPQconnectdb, nullptr);
      continue;
    }
    EXPECT_NE(lib.FPQexec, nullptr);
    EXPECT_NE(lib.FPQputCopyData, nullptr);
    // The entries have different function types; the casts to void* let them share one list. A
    // null pointer is how a loaded library shows that it lacks an optional entry.
    for (void* optional : {(void*)lib.FPQserverVersion, (void*)lib.FPQprotocolVersion, (void*)lib.FPQexecParams,
                           (void*)lib.FPQprepare, (void*)lib.FPQnparams, (void*)lib.FPQparamtype,
                           (void*)lib.FPQgetCancel, (void*)lib.FPQfreeCancel, (void*)lib.FPQcancel})
      EXPECT_EQ(optional, nullptr);
    lib.Unload();
  }
}

// =============================================================================================
// Native errors

struct TShortCase {
  const char16_t* Text;
  // The text before the colon, even when it is no real severity, as with "FATALITY" or the
  // client's "could not connect to server". It is empty when the text has no colon.
  const char16_t* Severity;
  // A known severity such as FATAL is cut off together with the blanks after it and the final line
  // break. With any other head the message keeps the full text, line breaks included.
  const char16_t* Message;  // nullptr: the whole text
  K Kind;
};

TEST(PgNativeException, AClientTextGivesSeverityMessageAndKind) {
  const String refused =
      u"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
      u"\tIs the server running on that host and accepting TCP/IP connections?\n";
  // The first address refuses and the second one answers. The server's answer has to win: judged
  // by the refusal, the kind would be ekServerGone although the server was reached and turned the
  // role down.
  const String twoAddresses =
      u"connection to server at \"localhost\" (::1), port 5432 failed: Connection refused\n"
      u"\tIs the server running on that host and accepting TCP/IP connections?\n"
      u"connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  role \"x\" does not exist\n";
  const TShortCase cases[] = {
      {u"FATAL:   password authentication failed for user \"bob\"\n", u"FATAL",
       u"password authentication failed for user \"bob\"", K::ekUserPwdInvalid},
      {u"FATAL:  role \"nobody\" does not exist", u"FATAL", u"role \"nobody\" does not exist", K::ekUserPwdInvalid},
      // Clients since 14 put the server's text after a head naming the address.
      {u"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
       u"\"bob\"\n",
       u"FATAL", u"password authentication failed for user \"bob\"", K::ekUserPwdInvalid},
      {twoAddresses.c_str(), u"FATAL", u"role \"x\" does not exist", K::ekUserPwdInvalid},
      {refused.c_str(), u"connection to server at \"127.0.0.1\", port 1 failed", nullptr, K::ekServerGone},
      {u"could not connect to server: No such file or directory", u"could not connect to server", nullptr,
       K::ekServerGone},
      {u"ERROR:  canceling statement due to user request", u"ERROR", u"canceling statement due to user request",
       K::ekOther},
      {u"Password Authentication failed for user \"A\"", u"", nullptr, K::ekUserPwdInvalid},  // case ignored
      {u"FATALITY: role \"x\" does not exist", u"FATALITY", nullptr, K::ekOther},              // not a prefix
      {u"out of memory", u"", nullptr, K::ekOther},
      {u"", u"", nullptr, K::ekOther},
  };
  for (const TShortCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Text));
    EPgNativeException e;
    // AppendError returns the base item type, hence the cast. The pointer is the item stored in
    // the exception, not a copy, as the comparison with GetPgErrors(0) shows.
    auto* item = static_cast<TQXPgError*>(e.AppendError(String(c.Text)));
    const String message = c.Message ? c.Message : c.Text;
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetPgErrors(0), item);
    EXPECT_EQ(e.GetQXCode(), 1500);
    EXPECT_EQ(item->GetSeverity(), c.Severity);
    EXPECT_EQ(item->GetMessage(), message);
    EXPECT_EQ(item->GetKind(), c.Kind);
    EXPECT_EQ(item->GetLevel(), 1);
    EXPECT_EQ(item->GetErrorCode(), 0);
    EXPECT_EQ(item->GetObjName(), u"");
    // A client text has no statement position, so the offset is -1. The form with separate fields
    // passes its position on instead, where 0 gives the offset 0.
    EXPECT_EQ(item->GetCommandTextOffset(), -1);
    EXPECT_EQ(item->GetRowIndex(), -1);
    // The short form leaves the severity out of the exception's message; the form with separate
    // fields puts "ERROR: " before it.
    EXPECT_EQ(e.GetMessage(), CPrefix + u" " + message);
  }
}

struct TFullCase {
  const char16_t* SQLState;
  const char16_t* Message;
  K Kind;
  // The last text in closed double quotes, whatever it denotes: for a syntax error it is the
  // offending word, such as FORM. It is empty when nothing is quoted or the SQLSTATE is of another
  // class than 23 or 42.
  const char16_t* ObjName;
};

TEST(PgNativeException, AServerResultGetsItsKindFromTheSQLStateAndQuotedNames) {
  // Kind and name are settled separately: 23502 stays ekOther and still yields the name "t". The
  // class alone does not decide the kind either, since 57014 is an aborted command while 57P01 and
  // 57P03 mean that the server is gone.
  const TFullCase cases[] = {
      {u"02000", u"no data found", K::ekNoDataFound, u""},
      {u"40P01", u"deadlock detected", K::ekRecordLocked, u""},
      {u"23505", u"duplicate key value violates unique constraint \"t_pkey\"", K::ekUKViolated, u"t_pkey"},
      // Of two quoted names the last one.
      {u"23503", u"insert or update on table \"child\" violates foreign key constraint \"child_p_fkey\"",
       K::ekFKViolated, u"child_p_fkey"},
      {u"23502", u"null value in column \"a\" of relation \"t\" violates not-null constraint", K::ekOther, u"t"},
      {u"23505", u"key \"a\" and \"b", K::ekUKViolated, u"a"},  // an unclosed quote is no name
      {u"42P01", u"relation \"nosuch\" does not exist", K::ekObjNotExists, u"nosuch"},
      {u"42703", u"column \"c\" does not exist", K::ekObjNotExists, u"c"},
      {u"42883", u"function f() does not exist", K::ekObjNotExists, u""},
      {u"42704", u"type \"x\" does not exist", K::ekObjNotExists, u"x"},
      {u"42P02", u"there is no parameter $1", K::ekInvalidParams, u""},
      {u"42601", u"syntax error at or near \"FORM\"", K::ekOther, u"FORM"},
      {u"57014", u"canceling statement due to user request", K::ekCmdAborted, u""},
      {u"08P01", u"insufficient data left in message", K::ekInvalidParams, u""},
      {u"", u"server closed the connection unexpectedly", K::ekServerGone, u""},
      {u"08006", u"connection failure", K::ekServerGone, u""},
      {u"57P01", u"terminating connection due to administrator command", K::ekServerGone, u""},
      {u"57P03", u"the database system is starting up", K::ekServerGone, u""},
      {u"22P02", u"invalid input syntax for type integer: \"x\"", K::ekOther, u""},  // names only for 23 and 42
  };
  for (const TFullCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.SQLState) + " " + Utf8Encode(c.Message));
    EPgNativeException e;
    // The arguments follow the order of the server's diagnostic fields: severity, SQLSTATE,
    // message, detail, hint, position, internal position, internal query, context, source file,
    // line and function.
    auto* item = static_cast<TQXPgError*>(e.AppendError(u"ERROR", c.SQLState, c.Message, String(), String(), 0, 0,
                                                        String(), String(), String(), 0, String()));
    EXPECT_EQ(item->GetKind(), c.Kind);
    EXPECT_EQ(item->GetObjName(), c.ObjName);
    EXPECT_EQ(item->GetSQLState(), c.SQLState);
    EXPECT_EQ(e.GetMessage(), CPrefix + u" ERROR: " + c.Message);
  }
}

TEST(PgNativeException, TheMessageCarriesDetailAndHintButNoNotice) {
  struct TCase {
    const char16_t* Severity;
    const char16_t* Detail;
    const char16_t* Hint;
    // Detail and hint are each joined by a full stop and a line break, and an empty one adds
    // neither. "boom" with "d" and "h" becomes "boom.\r\nd.\r\nh", with no stop added at the end.
    const char16_t* Suffix;  // after the prefix
  };
  const TCase cases[] = {
      {u"ERROR", u"", u"", u" ERROR: boom"},
      {u"ERROR", u"Key (id)=(1) already exists.", u"", u" ERROR: boom.\r\nKey (id)=(1) already exists."},
      {u"FATAL", u"", u"Try again.", u" FATAL: boom.\r\nTry again."},
      {u"ERROR", u"d", u"h", u" ERROR: boom.\r\nd.\r\nh"},
      {u"NOTICE", u"d", u"h", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.Severity) + Utf8Encode(c.Detail) + Utf8Encode(c.Hint));
    EPgNativeException e;
    e.AppendError(c.Severity, u"XX000", u"boom", c.Detail, c.Hint, 7, 0, String(), String(), String(), 0, String());
    // For the notice the suffix is empty, so the message is the bare prefix, although the item
    // itself was added and can be read below.
    EXPECT_EQ(e.GetMessage(), CPrefix + c.Suffix);
    EXPECT_EQ(e.GetErrors(0)->GetCommandTextOffset(), 7);
  }
  // Items add up: each appends its own text.
  EPgNativeException e;
  // Adds " one" without its severity, as a client text; the next call adds " ERROR: two". The
  // prefix appears once, however many items follow.
  e.AppendError(u"FATAL:  one");
  e.AppendError(u"ERROR", u"XX000", u"two", String(), String(), 0, 0, String(), String(), String(), 0, String());
  EXPECT_EQ(e.GetMessage(), CPrefix + u" one ERROR: two");
  EXPECT_EQ(e.GetErrorCount(), 2);
}

// Compares the seven fields of the base item first and then those of the PostgreSQL item. A field
// added to either class needs a line here, or the storage and Assign checks will not notice its
// loss.
void ExpectSameItem(const TQXPgError& AActual, const TQXPgError& AExpected) {
  EXPECT_EQ(AActual.GetMessage(), AExpected.GetMessage());
  EXPECT_EQ(AActual.GetErrorCode(), AExpected.GetErrorCode());
  EXPECT_EQ(AActual.GetLevel(), AExpected.GetLevel());
  EXPECT_EQ(AActual.GetObjName(), AExpected.GetObjName());
  EXPECT_EQ(AActual.GetKind(), AExpected.GetKind());
  EXPECT_EQ(AActual.GetCommandTextOffset(), AExpected.GetCommandTextOffset());
  EXPECT_EQ(AActual.GetRowIndex(), AExpected.GetRowIndex());
  EXPECT_EQ(AActual.GetSeverity(), AExpected.GetSeverity());
  EXPECT_EQ(AActual.GetSQLState(), AExpected.GetSQLState());
  EXPECT_EQ(AActual.GetDetailedMessage(), AExpected.GetDetailedMessage());
  EXPECT_EQ(AActual.GetHint(), AExpected.GetHint());
  EXPECT_EQ(AActual.GetPosition(), AExpected.GetPosition());
  EXPECT_EQ(AActual.GetInternalPosition(), AExpected.GetInternalPosition());
  EXPECT_EQ(AActual.GetInternalQuery(), AExpected.GetInternalQuery());
  EXPECT_EQ(AActual.GetContext(), AExpected.GetContext());
  EXPECT_EQ(AActual.GetSourceFile(), AExpected.GetSourceFile());
  EXPECT_EQ(AActual.GetSourceLine(), AExpected.GetSourceLine());
  EXPECT_EQ(AActual.GetSourceFunction(), AExpected.GetSourceFunction());
}

TEST(PgNativeException, AStoredExceptionComesBackWithEveryFieldOfEveryItem) {
  EPgNativeException e;
  e.AppendError(u"FATAL:  password authentication failed for user \"bob\"");
  // Every argument is filled, so a field that is dropped or swapped with another shows up after
  // loading. The accented letter and the angle brackets in the internal query test the encoding
  // and the XML escaping.
  e.AppendError(u"ERROR", u"23505", u"duplicate key value violates unique constraint \"t_pkey\"",
                u"Key (id)=(1) already exists.", u"Use another key.", 12, 3, u"SELECT 1 <\u00e9>",
                u"PL/pgSQL function f() line 3", u"nbtinsert.c", 664, u"_bt_check_unique");
  // A notice adds nothing to the message, so comparing messages would not reveal its loss; the
  // item count and the comparison by field do.
  e.AppendError(u"NOTICE", u"00000", u"note", String(), String(), 0, 0, String(), String(), String(), 0, String());
  // The SQLSTATE is stored as "ErrorCode", the name of the base item's native code: a number-like
  // one must not come back as a native code, nor may another one fail the reading.
  e.AppendError(u"ERROR", u"42P01", u"relation \"x\" does not exist", String(), String(), 15, 0, String(), String(),
                String(), 0, String());
  for (int format = 0; format < 2; ++format) {
    SCOPED_TRACE(format == 0 ? "binary" : "XML");
    // The loaded object arrives as a plain TObject, so the cast below succeeds only if the storage
    // recreated the exception's own class.
    std::unique_ptr<TObject> obj =
        format == 0 ? StoreAndLoad<TQXBinStorage>(&e, u"PgNativeException")
                    : StoreAndLoad<TQXXMLStorage>(&e, u"PgNativeException");
    auto* back = dynamic_cast<EPgNativeException*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetMessage(), e.GetMessage());
    EXPECT_EQ(back->GetQXCode(), 1500);
    ASSERT_EQ(back->GetErrorCount(), e.GetErrorCount());
    for (int i = 0; i < e.GetErrorCount(); ++i) {
      SCOPED_TRACE(i);
      // The class is checked before GetPgErrors is used, so that an item restored as a plain base
      // item ends the test here.
      ASSERT_NE(dynamic_cast<TQXPgError*>(back->GetErrors(i)), nullptr);
      ExpectSameItem(*back->GetPgErrors(i), *e.GetPgErrors(i));
    }
  }
  // Assign copies the same fields, from an item of the same class; from a base item only its own.
  TQXPgError copy;
  copy.Assign(*e.GetPgErrors(1));
  ExpectSameItem(copy, *e.GetPgErrors(1));
  // The base item has no SQLSTATE to give, so the 23505 from the Assign before it stays while the
  // message is replaced.
  copy.Assign(TQXDBError(2, 5, u"plain", u"o", K::ekOther, 1, 0));
  EXPECT_EQ(copy.GetMessage(), u"plain");
  EXPECT_EQ(copy.GetSQLState(), u"23505");
}

// A wrapper object whose failures the test raises.
class TTestPgObject : public TPgObject {
 public:
  using TPgObject::DoError;
  using TPgObject::TPgObject;
};

TEST(PgObject, DoErrorTracesThenRaisesTheShortForm) {
  TPgEnv env(&PgLib(), nullptr);
  IPtr<TRecordingMonitor> monitor(new TRecordingMonitor());
  env.SetMonitor(monitor.Get());
  TTestPgObject obj(&env, nullptr);
  // Tracing must not influence the raising: both passes expect the exception, and only the first
  // one expects an event.
  for (bool tracing : {true, false}) {
    SCOPED_TRACE(tracing);
    env.SetTracing(tracing);
    // Without this the event of the first pass would still be counted in the second, which expects
    // none.
    monitor->Clear();
    try {
      // The second argument is the status; it does not enter the exception's message but appears
      // in the trace event as the item "Status".
      obj.DoError(u"FATAL:  role \"x\" does not exist", 1);
      ADD_FAILURE() << "returned";
    } catch (const EPgNativeException& e) {
      EXPECT_EQ(e.GetKind(), K::ekUserPwdInvalid);
      EXPECT_EQ(e.GetMessage(), CPrefix + u" role \"x\" does not exist");
      // Raising copied the exception: its items kept their class and diagnostic fields.
      ASSERT_NE(dynamic_cast<TQXPgError*>(e.GetErrors(0)), nullptr);
      EXPECT_EQ(e.GetPgErrors(0)->GetSeverity(), u"FATAL");
    }
    const auto events = monitor->Events();
    ASSERT_EQ(events.size(), tracing ? 1u : 0u);
    if (tracing) {
      EXPECT_EQ(events[0].Kind, TQXMoniEventKind::ekError);
      // The trace line has its own head "ERROR: ", whatever the severity was, and carries neither
      // FATAL nor the component prefix.
      EXPECT_EQ(events[0].Msg, "ERROR: role \"x\" does not exist");
      EXPECT_EQ(events[0].Item("Status"), "1");
    }
  }
  // A monitor that does not trace sees nothing, whatever the switch says.
  env.SetTracing(true);
  monitor->Tracing = false;
  // The getter combines the switch with the monitor's own flag, so it can return false right after
  // SetTracing(true).
  EXPECT_FALSE(env.GetTracing());
}

TEST(PgMaskConnInfo, ThePasswordNeverShows) {
  struct TCase {
    const char16_t* ConnInfo;
    const char16_t* Masked;
  };
  // Keywords match without regard to case, and blanks around the equals sign are kept. The keyword
  // sslpassword is masked as well, while passwordx is a different one and stays readable. A quoted
  // value is replaced together with its quotes, and one without a closing quote is hidden up to
  // the end.
  const TCase cases[] = {
      {u"host=h password=secret user=u", u"host=h password=*** user=u"},
      {u"password='se cr\\'secret' dbname=d", u"password=*** dbname=d"},
      {u"PASSWORD = secret", u"PASSWORD = ***"},
      {u"host = 'a b'  password=secret", u"host = 'a b'  password=***"},
      {u"host=h passwordx=1", u"host=h passwordx=1"},
      {u"sslpassword=secret host=h", u"sslpassword=*** host=h"},
      {u"host=h SSLPassword = 'se cret'", u"host=h SSLPassword = ***"},
      {u"host=h password= secret user=u", u"host=h password= *** user=u"},
      {u"host=h password", u"host=h ***"},  // malformed: the rest hidden
      {u"password='secret", u"password=***"},
      {u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.ConnInfo));
    const String masked = PgMaskConnInfo(c.ConnInfo);
    EXPECT_EQ(masked, c.Masked);
    // Catches a value that was masked only in part. If the mask ended at the escaped quote in 'se
    // cr\'secret', the rest "secret'" would still be readable.
    EXPECT_EQ(masked.find(u"secret"), String::npos);
  }
}

// =============================================================================================
// The real server's texts

using PgServerErrors = PgServerTest;

TEST_F(PgServerErrors, FailedConnectsGetTheirKinds) {
  struct TCase {
    const char* Name;
    std::string User, Password;
    int Port;
    K Kind;
    const char16_t* Severity;  // nullptr: the client's own text
  };
  // The first two cases expect the server's own answer, so they have to reach it. The closed port
  // brings no answer from a server, and the client's text must give ekServerGone.
  const TCase cases[] = {
      {"wrong password", Params.User, "not-" + Params.Password, 0, K::ekUserPwdInvalid, u"FATAL"},
      {"unknown role", "qx_nobody", Params.Password, 0, K::ekUserPwdInvalid, u"FATAL"},
      {"closed port", Params.User, Params.Password, ClosedPort(), K::ekServerGone, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A failed connect still returns a connection object. It holds the status and the error text,
    // and it has to be released with PQfinish like a good one.
    PGconn* conn = PgLib().FPQconnectdb(PgConnInfo(Params, c.User, c.Password, c.Port).c_str());
    EXPECT_EQ(PgLib().FPQstatus(conn), CONNECTION_BAD);
    // The text belongs to the connection, so it is converted to a String before PQfinish frees it.
    const String text = Utf8ToString(PgLib().FPQerrorMessage(conn));
    PgLib().FPQfinish(conn);
    EPgNativeException e;
    const TQXDBError* item = e.AppendError(text);
    SCOPED_TRACE(Utf8Encode(text));
    EXPECT_EQ(item->GetKind(), c.Kind);
    if (c.Severity) {
      EXPECT_EQ(static_cast<const TQXPgError*>(item)->GetSeverity(), c.Severity);
      // The server names the user (also one that does not exist: it does not tell which).
      EXPECT_EQ(item->GetMessage(), u"password authentication failed for user \"" + Utf8ToString(c.User) + u"\"");
    }
    // The wrong password is the right one with "not-" before it, so this search would find either
    // of them in the message.
    EXPECT_EQ(e.GetMessage().find(Utf8ToString(Params.Password)), String::npos);
  }
}

TEST_F(PgServerErrors, FailedStatementsGetTheirKindsNamesAndPositions) {
  // The row 1 in parent sets up both violations: inserting 1 again breaks the primary key, and a
  // child pointing to 2 has no parent. The foreign key is named explicitly, while parent_pkey is
  // the name the server gives by itself.
  Exec("CREATE TABLE parent (id int PRIMARY KEY); INSERT INTO parent VALUES (1);"
       "CREATE TABLE child (id int, p int CONSTRAINT child_parent REFERENCES parent)");
  struct TCase {
    const char* Sql;
    const char16_t* SQLState;
    K Kind;
    const char16_t* ObjName;
    // Counted in characters from 1: "SELECT * FROM " has 14, so nosuch starts at 15. The
    // constraint violations have no position in the statement, which shows as 0.
    int Position;
  };
  const TCase cases[] = {
      {"INSERT INTO parent VALUES (1)", u"23505", K::ekUKViolated, u"parent_pkey", 0},
      {"INSERT INTO child VALUES (1, 2)", u"23503", K::ekFKViolated, u"child_parent", 0},
      {"SELECT * FROM nosuch", u"42P01", K::ekObjNotExists, u"nosuch", 15},
      {"SELECT nocol FROM parent", u"42703", K::ekObjNotExists, u"nocol", 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    PGresult* result = PgLib().FPQexec(Conn, c.Sql);
    ASSERT_EQ(PgLib().FPQresultStatus(result), PGRES_FATAL_ERROR);
    // PQresultErrorField returns null for a field the server did not send; that becomes an empty
    // String here, since a String cannot be built from null.
    auto field = [&](int AField) {
      const char* value = PgLib().FPQresultErrorField(result, AField);
      return value ? Utf8ToString(value) : String();
    };
    // A missing number counts as 0, so the empty text never reaches StrToInt. This is where the 0
    // expected for the two INSERT statements comes from.
    auto number = [&](int AField) { return field(AField).empty() ? 0 : StrToInt(field(AField)); };
    EPgNativeException e;
    auto* item = static_cast<TQXPgError*>(
        e.AppendError(field(PG_DIAG_SEVERITY), field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY),
                      field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT), number(PG_DIAG_STATEMENT_POSITION),
                      number(PG_DIAG_INTERNAL_POSITION), field(PG_DIAG_INTERNAL_QUERY), field(PG_DIAG_CONTEXT),
                      field(PG_DIAG_SOURCE_FILE), number(PG_DIAG_SOURCE_LINE), field(PG_DIAG_SOURCE_FUNCTION)));
    // The fields were already converted to Strings, so the result can be freed before the checks.
    // The item belongs to the exception and stays valid.
    PgLib().FPQclear(result);
    EXPECT_EQ(item->GetSQLState(), c.SQLState);
    EXPECT_EQ(item->GetKind(), c.Kind);
    EXPECT_EQ(item->GetObjName(), c.ObjName);
    EXPECT_EQ(item->GetCommandTextOffset(), c.Position);
    EXPECT_NE(item->GetSourceLine(), 0);
    // Detail and hint are taken from the item, because their wording is the server's. What is
    // checked is how the parts are joined, with the separator present only before a part that is
    // not empty.
    EXPECT_EQ(e.GetMessage(), CPrefix + u" ERROR: " + item->GetMessage() +
                                  (item->GetDetailedMessage().empty() ? u"" : u".\r\n" + item->GetDetailedMessage()) +
                                  (item->GetHint().empty() ? u"" : u".\r\n" + item->GetHint()));
  }
}

}  // namespace
}  // namespace QuonixTest
