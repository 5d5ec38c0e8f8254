// The monitor window beside a peer that floods it with notifications and silent peers holding the
// other slots: the example's trace arrives whole, the server's queue stays within its bound and
// the refresh keeps ticking.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "../../../phys/moniremote/uQXMoniRemoteTest_fixture.h"
#include "QXMoniExample_fixture.h"
#include "RtlOS.h"
#include "fTraceFrm.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

TEST(MonitorWindowFlood, AFloodingPeerAndSilentOnesLeaveTheExamplesTraceWhole) {
  char dir[] = "/tmp/qxmonifloodXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_CONFIG_HOME", dir, 1);
  {
    // Slots for the two silent peers, the flooder and the example (whose link probes the port
    // before it connects); the example is not switched to, so its buffer is the one kept when it
    // goes.
    TQXMoniOptions stored;
    stored.MaxClients = 5;
    stored.ClntAutoSwitch = false;
    stored.SaveToRegistry();
  }
  const std::vector<String> args = {ParamStr(0)};
  SetCommandLine({ParamStr(0), u"-QXMP:0"});
  {
    TQXMoniMainFrm form;
    ASSERT_TRUE(form.GetListening());
    form.show();
    ASSERT_TRUE(QXWaitFor([&] { return form.GetTraceFrm() != nullptr; }));
    const int port = form.GetBoundPort();
    TRawClient silent1(port), silent2(port);
    ASSERT_TRUE(silent1.Connected && silent2.Connected);

    TRawClient flooder(port);
    ASSERT_TRUE(flooder.Connected);
    flooder.Send(*NewItem(TQXMoniRemoteQueueEventKind::ptConnectClient, 0, u"flood"));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0};
    std::thread flood([&] {
      auto item = NewItem(TQXMoniRemoteQueueEventKind::ptNotify, 0, String(200, u'x'));
      const TBytes packet = PacketOf(*item);
      while (!stop && flooder.TrySend(packet)) ++sent;
    });
    ASSERT_TRUE(QXWaitFor([&] { return form.GetClientCount() == 1 && form.GetClient(0) && sent > 1000; }));

    int64_t queued = 0;
    bool ticked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      queued = std::max(queued, form.GetServer().GetQueuedBytes());
      ticked |= form.GetPanelText(1) != u"0" && !form.GetPanelText(1).empty();
    });
    watch.start(20);
    // Behind the flood in the server's queue, the example's items come in order: it goes once its
    // buffer is the one kept, ending with its disconnect.
    const TQXMoniExampleRun run = QXRunMoniExample(form, {}, false);
    EXPECT_TRUE(QXWaitFor([&] { return form.ActiveBuffer() && form.ActiveBuffer()->GetCount() > 0; }, 30000))
        << run.Output << " / " << Utf8Encode(form.GetPanelText(0)) << " / " << form.GetClientCount();
    watch.stop();
    stop = true;
    flooder.Shutdown();
    flood.join();

    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(form.GetActiveClient(), nullptr);
    ASSERT_NE(form.ActiveBuffer(), nullptr) << "the example's buffer kept";
    const String shown = QXMoniShownTexts(form);
    // The example's work is there; what a remote client link itself gives up under pressure at its
    // end (its own queue's bound) is the link's business, not the window's.
    for (const char16_t* part : {u"CREATE TABLE QXM_ORDERS", u"INSERT INTO QXM_ORDERS", u"WHERE QTY >= :MINQTY",
                                 u"unregistered with client"})
      EXPECT_NE(shown.find(part), String::npos) << Utf8Encode(part);
    EXPECT_EQ(shown.find(u"xxxxxxxxxx"), String::npos) << "no line of the flood in the example's buffer";
    EXPECT_LE(queued, form.GetServer().GetMaxQueuedBytes());
    EXPECT_TRUE(ticked) << "the event rate shown while flooded";
    form.close();
  }
  SetCommandLine(args);
  std::filesystem::remove_all(dir);
}

}  // namespace
