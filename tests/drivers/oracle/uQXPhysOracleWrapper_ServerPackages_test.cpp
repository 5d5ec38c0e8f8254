// The stand-in's DBMS_ALERT and DBMS_PIPE through the OCI wrapper, between two sessions of one
// server: alerts delivered at commit only, pipes of typed items, a watched table's changes, and
// what ends a blocking wait (the event, the time-out under the cap, a break, the server gone).
#include <chrono>
#include <cstring>
#include <thread>

#include "uQXPhysOracle_fixture.h"

namespace QuonixTest {
namespace {

using K = TQXCommandExceptionKind;
using DT = TOCIVarDataType;
using VT = TOCIVarType;

// A bind of a block: its name, direction, kind, size and value in ("<null>" for NULL; a date as
// the 7 bytes of its server form, "YYYY-MM-DD HH:MI:SS" here).
struct TBindSpec {
  const char16_t* Name;
  VT Dir;
  DT Kind;
  // Zero leaves the size unset, as for numbers and dates, whose kind determines it.
  ub4 Size;
  // Not read for a pure out bind.
  std::string In;
};

// Century and year are stored plus 100, hour, minute and second plus 1. "2026-12-25 10:30:05"
// becomes 120, 126, 12, 25, 11, 31, 6. The text must hold all six numbers, since the result of the
// scan is not checked.
std::vector<ub1> DateBytes(const std::string& AText) {
  int y, mo, d, h, mi, s;
  std::sscanf(AText.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  return {static_cast<ub1>(y / 100 + 100), static_cast<ub1>(y % 100 + 100), static_cast<ub1>(mo), static_cast<ub1>(d),
          static_cast<ub1>(h + 1),        static_cast<ub1>(mi + 1),        static_cast<ub1>(s + 1)};
}

// Runs the block on the service; the values out by bind name ("<null>" for NULL, numbers as
// decimal text, dates as their text). AError: the Oracle code the run failed with, else 0.
std::map<std::u16string, std::string> RunBlock(TServerScene& AScene, TOCIService* AService, const char16_t* ABlock,
                                          const std::vector<TBindSpec>& ABinds, bool ACommit = false,
                                          int* AError = nullptr) {
  TOCIStatement stmt(&AScene.Env, AService, nullptr, nullptr);
  stmt.Prepare(ABlock);
  // Kept in the order of ABinds, because the values are read back by the same index. Declared
  // after the statement, the variables are destroyed before it.
  std::vector<std::unique_ptr<TOCIVariable>> vars;
  for (const TBindSpec& b : ABinds) {
    auto var = std::make_unique<TOCIVariable>(&stmt);
    var->SetName(b.Name);
    var->SetVarType(b.Dir);
    var->SetDataType(b.Kind);
    if (b.Size) var->SetDataSize(b.Size);
    var->SetArrayLen(1);
    // Name, direction, kind and sizes are set before the bind; the value is written only after it.
    var->Bind();
    if (b.Dir != VT::odOut) {
      if (b.In == "<null>") {
        var->SetIsNull(0, true);
      } else if (b.Kind == DT::otInteger) {
        const int32_t v = std::stoi(b.In);
        var->SetData(0, &v, 4);
      } else if (b.Kind == DT::otDouble) {
        const double v = std::stod(b.In);
        var->SetData(0, &v, 8);
      } else if (b.Kind == DT::otDateTime) {
        const std::vector<ub1> bytes = DateBytes(b.In);
        // The bytes are written straight into the variable's buffer, bypassing SetData, so the
        // NULL flag has to be cleared by hand on the next line.
        std::memcpy(var->GetBuffer(0), bytes.data(), bytes.size());
        var->SetIsNull(0, false);
      } else {
        // Text and RAW go in with an explicit length, so a value may contain zero bytes.
        var->SetData(0, b.In.data(), static_cast<int64_t>(b.In.size()));
      }
    }
    vars.push_back(std::move(var));
  }
  if (AError) *AError = 0;
  try {
    stmt.Execute(1, 0, false, ACommit);
  } catch (const EQXDBEngineException& e) {
    // Without AError the failure goes on to the test, so a plain call also checks that the block
    // succeeded.
    if (!AError) throw;
    *AError = e.GetErrorCode();
    // The map is empty after a failure, so callers have to look at the code before they read a
    // value.
    return {};
  }
  std::map<std::u16string, std::string> out;
  for (size_t i = 0; i < ABinds.size(); ++i) {
    TOCIVariable& var = *vars[i];
    // Larger than the largest out bind used in these tests, which is 4096 bytes.
    char buff[8192] = {};
    ub4 size = 0;
    void* ref = nullptr;
    std::string value = "<null>";
    switch (ABinds[i].Kind) {
      case DT::otInteger:
        // A false result means NULL and leaves the "<null>" set above; the other kinds work the
        // same way.
        if (var.GetData(0, buff, size)) value = std::to_string(*reinterpret_cast<int32_t*>(buff));
        break;
      case DT::otDouble:
        if (var.GetData(0, buff, size)) {
          char text[40];
          std::snprintf(text, sizeof text, "%g", *reinterpret_cast<double*>(buff));
          value = text;
        }
        break;
      case DT::otDateTime:
        // With the last argument true the call hands back a pointer to the value instead of
        // copying it into buff.
        if (var.GetData(0, &ref, size, true)) {
          const ub1* d = static_cast<const ub1*>(ref);
          char text[40];
          // The reverse of DateBytes: 120 and 126 give 20 * 100 + 26 = 2026, and a stored hour of
          // 11 gives 10.
          std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (d[0] - 100) * 100 + d[1] - 100, d[2], d[3],
                        d[4] - 1, d[5] - 1, d[6] - 1);
          value = text;
        }
        break;
      default:
        if (var.GetData(0, buff, size)) value.assign(buff, size);
    }
    out[ABinds[i].Name] = value;
  }
  return out;
}

const char16_t* const CWaitAny = u"BEGIN\r\nSYS.DBMS_ALERT.WAITANY(:name, :message, :status, :timeout);\r\nEND;";

// A time-out of 0 makes the wait a poll that returns at once. The status comes back as 0 for an
// alert and 1 for a time-out.
std::vector<TBindSpec> WaitBinds(int ATimeout) {
  return {{u":name", VT::odOut, DT::otString, 30, ""},
          {u":message", VT::odOut, DT::otString, 1800, ""},
          {u":status", VT::odOut, DT::otInteger, 0, ""},
          {u":timeout", VT::odIn, DT::otInteger, 0, std::to_string(ATimeout)}};
}

// Gives status, name and message as one text, such as "0 X second" or "1 <null> <null>". It needs
// the result of a successful run, as at() throws on a missing name.
std::string Waited(const std::map<std::u16string, std::string>& AOut) {
  return AOut.at(u":status") + " " + AOut.at(u":name") + " " + AOut.at(u":message");
}

// Runs without a commit: the signal stays pending in the caller's transaction until that is
// committed or rolled back.
void Signal(TServerScene& AScene, TOCIService* AService, const std::string& AName, const std::string& AMessage) {
  RunBlock(AScene, AService, u"BEGIN SYS.DBMS_ALERT.SIGNAL(:name, :message); END;",
      {{u":name", VT::odIn, DT::otString, 30, AName}, {u":message", VT::odIn, DT::otString, 1800, AMessage}});
}

TEST(OCIServerPackages, AlertsReachRegisteredSessionsWhenTheSignalCommitsAndNeverAfterARollback) {
  TServerScene scene;
  scene.Connect();
  TOCIOtherSession other(&scene.Env);
  TOCIService* waiter = scene.Service.get();
  TOCIService* signaller = other.Service.get();
  // Signalled before the registration: not seen.
  Signal(scene, signaller, "X", "too early");
  // An empty block run with the commit flag, which commits the early signal before anyone has
  // registered.
  RunBlock(scene, signaller, u"BEGIN NULL; END;", {}, true);
  // Registered as 'x' and 'Y' but signalled in either case below: alert names do not depend on
  // case.
  RunBlock(scene, waiter, u"BEGIN\r\nSYS.DBMS_ALERT.REGISTER('x');\r\nSYS.DBMS_ALERT.REGISTER('Y');\r\nEND;", {});
  EXPECT_EQ(scene.Client.Control.RegisteredAlerts(), 2);
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "1 <null> <null>");

  Signal(scene, signaller, "X", "rolled back");
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "1 <null> <null>");  // not yet committed
  // Ends the signaller's transaction, so the wait that follows shows that the pending signal was
  // discarded and not just delayed.
  TOCITransaction(signaller).RollBack();
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "1 <null> <null>");

  // Two signals of one alert deliver the last message once; a NULL message arrives empty.
  Signal(scene, signaller, "x", "first");
  Signal(scene, signaller, "X", "second");
  Signal(scene, signaller, "y", "<null>");
  TOCITransaction(signaller).Commit();
  // Each wait delivers one alert. X carries only its second message, Y follows on the next wait,
  // and the third wait finds nothing.
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "0 X second");
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "0 Y <null>");
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "1 <null> <null>");

  // Removed: not delivered; with none registered the wait is refused.
  RunBlock(scene, waiter, u"BEGIN SYS.DBMS_ALERT.REMOVE('X'); END;", {});
  Signal(scene, signaller, "X", "gone");
  Signal(scene, signaller, "Y", "kept");
  TOCITransaction(signaller).Commit();
  // Both signals were committed together, so getting Y at once shows that X was passed over.
  EXPECT_EQ(Waited(RunBlock(scene, waiter, CWaitAny, WaitBinds(0))), "0 Y kept");
  RunBlock(scene, waiter, u"BEGIN SYS.DBMS_ALERT.REMOVEALL; END;", {});
  int error = 0;
  // Passing error makes the refusal a value to compare instead of an exception.
  RunBlock(scene, waiter, CWaitAny, WaitBinds(0), false, &error);
  EXPECT_EQ(error, 20000);
}

TEST(OCIServerPackages, AChangeToAWatchedTableSignalsItsAlertWithTheChangingTransaction) {
  TServerScene scene;
  scene.Connect();
  TOCIOtherSession other(&scene.Env);
  ASSERT_EQ(scene.Client.Control.Exec(other.Service->GetHandle(), "CREATE TABLE t (k INTEGER)"), 0);
  // Ties the alert to changes of T on this server, so the test does not call Signal itself.
  scene.Client.Control.SignalOnChange("orcl", "T", "T_CHANGED", "t changed");
  RunBlock(scene, scene.Service.get(), u"BEGIN SYS.DBMS_ALERT.REGISTER('T_CHANGED'); END;", {});
  // Executes without committing; the test decides afterwards whether the change is kept.
  const auto dml = [&](const char16_t* ASQL) {
    TOCIStatement stmt(&scene.Env, other.Service.get(), nullptr, nullptr);
    stmt.Prepare(ASQL);
    stmt.Execute(1, 0, false, false);
  };
  dml(u"INSERT INTO t VALUES (1)");
  EXPECT_EQ(Waited(RunBlock(scene, scene.Service.get(), CWaitAny, WaitBinds(0))), "1 <null> <null>");
  TOCITransaction(other.Service.get()).RollBack();
  // The insert was rolled back, and its alert went with it.
  EXPECT_EQ(Waited(RunBlock(scene, scene.Service.get(), CWaitAny, WaitBinds(0))), "1 <null> <null>");
  dml(u"INSERT INTO t VALUES (2)");
  TOCITransaction(other.Service.get()).Commit();
  EXPECT_EQ(Waited(RunBlock(scene, scene.Service.get(), CWaitAny, WaitBinds(0))), "0 T_CHANGED t changed");
}

// Asks for the next item's type and unpacks the item into the bind that fits: 6 number, 9 text, 11
// rowid, 12 date, 23 RAW. Text, rowid and RAW share :vc2. For another type nothing is unpacked, so
// the item remains next in line.
const char16_t* const CPipeRead =
    u"BEGIN\r\n:tp := SYS.DBMS_PIPE.NEXT_ITEM_TYPE;\r\nIF :tp = 6 THEN\r\n  SYS.DBMS_PIPE.UNPACK_MESSAGE(:num);\r\n"
    u"ELSIF :tp = 9 THEN\r\n  SYS.DBMS_PIPE.UNPACK_MESSAGE(:vc2);\r\nELSIF :tp = 11 THEN\r\n"
    u"  SYS.DBMS_PIPE.UNPACK_MESSAGE_ROWID(:vc2);\r\nELSIF :tp = 12 THEN\r\n  SYS.DBMS_PIPE.UNPACK_MESSAGE(:dt);\r\n"
    u"ELSIF :tp = 23 THEN\r\n  SYS.DBMS_PIPE.UNPACK_MESSAGE_RAW(:vc2);\r\nEND IF;\r\nEND;";

// The items of the message received last, as "type:value" words, read with the read block.
std::string ReadItems(TServerScene& AScene, TOCIService* AService, ub4 ATextSize = 4096, int* AError = nullptr) {
  std::string items;
  // The bound keeps a test from looping forever if items are never used up.
  for (int i = 0; i < 20; ++i) {
    auto out = RunBlock(AScene, AService, CPipeRead,
                   {{u":tp", VT::odOut, DT::otInteger, 0, ""},
                    {u":num", VT::odOut, DT::otDouble, 0, ""},
                    {u":vc2", VT::odOut, DT::otString, ATextSize, ""},
                    {u":dt", VT::odOut, DT::otDateTime, 0, ""}},
                   false, AError);
    // Returns what was read before the failure; the code is left in AError.
    if (AError && *AError) return items;
    const std::string tp = out[u":tp"];
    // Type 0 means that the message has no more items.
    if (tp == "0") break;
    items += items.empty() ? "" : " ";
    // A type no form of the block takes stays where it is.
    if (tp != "6" && tp != "9" && tp != "11" && tp != "12" && tp != "23") return items + tp;
    // A RAW arrives in the text bind as hex digits, so the bytes 01 AB read as "23:01AB".
    items += tp + ":" + (tp == "6" ? out[u":num"] : tp == "12" ? out[u":dt"] : out[u":vc2"]);
  }
  return items;
}

int Receive(TServerScene& AScene, TOCIService* AService, const std::string& APipe, int ATimeout, int* AError = nullptr) {
  auto out = RunBlock(AScene, AService, u"BEGIN\r\n:result := SYS.DBMS_PIPE.RECEIVE_MESSAGE(:name, :timeout);\r\nEND;",
                 {{u":result", VT::odOut, DT::otInteger, 0, ""},
                  {u":name", VT::odIn, DT::otString, 128, APipe},
                  {u":timeout", VT::odIn, DT::otInteger, 0, std::to_string(ATimeout)}},
                 false, AError);
  // The error is tested first because the map is then empty, and converting the missing result
  // would throw. Otherwise 0 means a message was received and 1 that the time ran out.
  return AError && *AError ? -1 : std::stoi(out[u":result"]);
}

void Pack(TServerScene& AScene, TOCIService* AService, const char16_t* ARoutine, DT AKind, const std::string& AValue) {
  const std::u16string block = u"BEGIN SYS.DBMS_PIPE." + std::u16string(ARoutine) + u"(:v); END;";
  // Only text and RAW need a size, and it is at least 1 so that an empty value does not count as
  // "size unset" in RunBlock.
  const ub4 size = AKind == DT::otString || AKind == DT::otRaw ? static_cast<ub4>(std::max<size_t>(AValue.size(), 1)) : 0;
  RunBlock(AScene, AService, block.c_str(), {{u":v", VT::odIn, AKind, size, AValue}});
}

// The function's result goes into a local of the block and is not returned; tests see the effect
// by receiving.
void Send(TServerScene& AScene, TOCIService* AService, const std::string& APipe) {
  RunBlock(AScene, AService, u"DECLARE i INTEGER; BEGIN i := SYS.DBMS_PIPE.SEND_MESSAGE(:name); END;",
      {{u":name", VT::odIn, DT::otString, 128, APipe}});
}

TEST(OCIServerPackages, PipesCarryTypedItemsInOrderToOneReceiverOfAnySession) {
  TServerScene scene;
  scene.Connect();
  TOCIOtherSession other(&scene.Env);
  TOCIService* receiver = scene.Service.get();
  TOCIService* sender = other.Service.get();
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 1);

  // Packed items collect in the sender's session and become one message only with Send, so their
  // order here is the order expected on reading.
  Pack(scene, sender, u"PACK_MESSAGE", DT::otDouble, "2.5");
  Pack(scene, sender, u"PACK_MESSAGE", DT::otString, "it's text");
  Pack(scene, sender, u"PACK_MESSAGE_ROWID", DT::otString, "AAAR3sAAEAAAACXAAA");
  Pack(scene, sender, u"PACK_MESSAGE", DT::otDateTime, "2026-12-25 10:30:05");
  // Built with an explicit length, so the value is exactly two bytes.
  Pack(scene, sender, u"PACK_MESSAGE_RAW", DT::otRaw, std::string("\x01\xAB", 2));
  Pack(scene, sender, u"PACK_MESSAGE", DT::otString, "<null>");
  Pack(scene, sender, u"PACK_MESSAGE", DT::otRaw, "\x7F");  // the plain form takes a RAW as its text
  Send(scene, sender, "p");
  // Nothing has been packed since the last Send. Both spellings name one pipe, which is why two
  // messages are counted next.
  Send(scene, sender, "P");  // an empty message
  EXPECT_EQ(scene.Client.Control.PipeMessages("orcl", "P"), 2);
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 0);
  EXPECT_EQ(ReadItems(scene, receiver), "6:2.5 9:it's text 11:AAAR3sAAEAAAACXAAA 12:2026-12-25 10:30:05 23:01AB 9:<null> 9:7F");
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 0);
  // The empty message was received with result 0 and simply has no items, unlike a time-out.
  EXPECT_EQ(ReadItems(scene, receiver), "");
  EXPECT_EQ(scene.Client.Control.PipeMessages("orcl", "P"), 0);

  // Another type, put as a sender of another client would: told, and no form of the block takes it.
  const int types[] = {6, 101, 9};
  const char* values[] = {"1", "2", "x"};
  scene.Client.Control.PipePut("orcl", "P", 3, types, values);
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 0);
  // Type 101 is reported without a value and ends the reading, so the third item is not reached.
  EXPECT_EQ(ReadItems(scene, receiver), "6:1 101");

  // An item longer than the place unpacked into fails; the buffer's room is 4096 bytes.
  const std::string long1(3000, 'a');
  Pack(scene, sender, u"PACK_MESSAGE", DT::otString, long1);
  int error = 0;
  // 3000 bytes are already packed, and another 3000 would exceed 4096. The refused item leaves the
  // first one in place, and that is what gets sent next.
  RunBlock(scene, sender, u"BEGIN SYS.DBMS_PIPE.PACK_MESSAGE(:v); END;", {{u":v", VT::odIn, DT::otString, 4000, long1}},
      false, &error);
  EXPECT_EQ(error, 6558);
  Send(scene, sender, "P");
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 0);
  // The bind takes 1024 bytes and the item has 3000.
  ReadItems(scene, receiver, 1024, &error);
  EXPECT_EQ(error, 6502);
  // Unpacking past the end or as another type is refused.
  Pack(scene, sender, u"PACK_MESSAGE", DT::otString, "text");
  Send(scene, sender, "P");
  // Receiving replaces what was left unread: the long item that failed above no longer stands in
  // the way.
  EXPECT_EQ(Receive(scene, receiver, "P", 0), 0);
  RunBlock(scene, receiver, u"BEGIN SYS.DBMS_PIPE.UNPACK_MESSAGE(:n); END;", {{u":n", VT::odOut, DT::otDouble, 0, ""}},
      false, &error);
  EXPECT_EQ(error, 6559);
  // Succeeds because the refused attempt did not use the item up. The same call again finds no
  // item left and fails with 6556.
  RunBlock(scene, receiver, u"BEGIN SYS.DBMS_PIPE.UNPACK_MESSAGE(:v); END;", {{u":v", VT::odOut, DT::otString, 10, ""}});
  RunBlock(scene, receiver, u"BEGIN SYS.DBMS_PIPE.UNPACK_MESSAGE(:v); END;", {{u":v", VT::odOut, DT::otString, 10, ""}},
      false, &error);
  EXPECT_EQ(error, 6556);
}

// What ends a wait blocked in another thread: the event from another session, the cap on its
// one-day time-out, a break on its service, the server gone.
TEST(OCIServerPackages, ABlockedWaitEndsAtItsEventTheCapABreakOrTheServerGone) {
  struct TCase {
    const char* Name;
    bool Pipe;
    // Runs in the second thread while the main one is blocked; it does nothing in the capped
    // cases, where the wait must end by itself.
    std::function<void(TServerScene&, TOCIOtherSession&)> End;
    int Result;  // the status or result out, or -1 with the error
    int Error;
  };
  const std::vector<TCase> cases{
      {"alert signalled", false, [](TServerScene& S, TOCIOtherSession& O) {
         Signal(S, O.Service.get(), "A", "m");
         TOCITransaction(O.Service.get()).Commit();
       }, 0, 0},
      {"message sent", true, [](TServerScene& S, TOCIOtherSession& O) { Send(S, O.Service.get(), "Q"); }, 0, 0},
      {"alert capped", false, [](TServerScene&, TOCIOtherSession&) {}, 1, 0},
      {"pipe capped", true, [](TServerScene&, TOCIOtherSession&) {}, 1, 0},
      {"alert break", false, [](TServerScene& S, TOCIOtherSession&) { S.Service->Break(true); }, -1, 1013},
      {"pipe break", true, [](TServerScene& S, TOCIOtherSession&) { S.Service->Break(true); }, -1, 1013},
      {"alert server gone", false, [](TServerScene& S, TOCIOtherSession&) { S.Client.Control.ServerGone("orcl", true); },
       -1, 3113},
      {"pipe server gone", true, [](TServerScene& S, TOCIOtherSession&) { S.Client.Control.ServerGone("orcl", true); },
       -1, 3113},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TServerScene scene;
    scene.Connect();
    TOCIOtherSession other(&scene.Env);
    const bool capped = c.Result == 1;
    // Short where the cap is what should end the wait, and a hundred times longer elsewhere, so
    // that the event comes first.
    scene.Client.Control.SetWaitCap(capped ? 300 : 30000);
    // A wait without any registered alert would be refused at once with 20000 instead of blocking.
    if (!c.Pipe) RunBlock(scene, scene.Service.get(), u"BEGIN SYS.DBMS_ALERT.REGISTER('A'); END;", {});
    std::thread ender([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The event must come after the wait has begun, or the case would not test a blocked call.
      // The limit of 20 seconds keeps the thread from spinning forever if no wait ever starts.
      while (scene.Client.Control.Waiting() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      c.End(scene, other);
    });
    int error = 0, result;
    if (c.Pipe) {
      // 86400 seconds is one day, far beyond the cap, so the requested time-out cannot be what
      // ends the wait.
      result = Receive(scene, scene.Service.get(), "Q", 86400, &error);
    } else {
      auto out = RunBlock(scene, scene.Service.get(), CWaitAny, WaitBinds(86400), false, &error);
      result = error ? -1 : std::stoi(out[u":status"]);
    }
    // The thread uses scene, other and the case by reference, so it has to finish before they go
    // out of scope.
    ender.join();
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(scene.Client.Control.Waiting(), 0);
    // The service is reset after a break before the scene is torn down.
    if (c.Error == 1013) scene.Service->Reset(true);
    // The server is brought back before the sessions are destroyed at the end of this turn.
    if (c.Error == 3113) scene.Client.Control.ServerGone("orcl", false);
  }
}

}  // namespace
}  // namespace QuonixTest
