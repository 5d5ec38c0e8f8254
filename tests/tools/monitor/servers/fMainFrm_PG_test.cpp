// The monitor's example over the PostgreSQL test server, traced into a monitor window of the
// test: the same lines as over SQLite, and the server's password nowhere in the trace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "../forms/QXMoniExample_fixture.h"
#include "RtlOS.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXPhysPG.h"
#include "uQXTestService_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Nested blocks set the lifetimes: the first connection is closed before the example runs, and the
// form is destroyed before the command line is put back and the folder removed.
TEST(MonitorWindowPG, TheOrdersExampleTracesIntoTheWindow) {
  const TTestServiceParams p = QXTestServiceParams("postgres");
  {
    // A table left by a run that failed halfway goes first.
    TQXPhysPgDriverLink link;
    // Declared after the link, so it is destroyed first and the driver link outlives the
    // connection using it.
    TQXConnection conn;
    conn.SetDriverName(u"PG");
    conn.GetParams()->SetValues(u"Server", Utf8Decode(p.Host));
    conn.GetParams()->SetValues(u"Port", IntToStr(p.Port));
    conn.GetParams()->SetValues(u"Database", Utf8Decode(p.Database));
    conn.GetParams()->SetValues(u"User_Name", Utf8Decode(p.User));
    conn.GetParams()->SetValues(u"Password", Utf8Decode(p.Password));
    conn.SetLoginPrompt(false);
    conn.Open();
    // IF EXISTS lets the drop succeed on a server where no earlier run left the table.
    conn.ExecSQL(u"DROP TABLE IF EXISTS QXM_ORDERS");
  }
  // A writable array, as mkdtemp replaces the six X characters in place with the name it made.
  char dir[] = "/tmp/qxmonipgXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Set before the form is built, so that a lookup of the user's configuration folder through this
  // variable finds the new, empty directory instead of the real one.
  setenv("XDG_CONFIG_HOME", dir, 1);
  const std::vector<String> args = {ParamStr(0)};
  SetCommandLine({ParamStr(0), u"-QXMP:0"});
  {
    TQXMoniMainFrm form;
    ASSERT_TRUE(form.GetListening());
    form.show();
    // The trace window need not exist yet when show returns, so the test waits for it before
    // starting the example.
    ASSERT_TRUE(QXWaitFor([&] { return form.GetTraceFrm() != nullptr; }));
    const TQXMoniExampleRun run =
        QXRunMoniExample(form, {QStringLiteral("PG"), QString::fromStdString("Server=" + p.Host),
                                QStringLiteral("Port=%1").arg(p.Port), QString::fromStdString("Database=" + p.Database),
                                QString::fromStdString("User_Name=" + p.User),
                                QString::fromStdString("Password=" + p.Password)});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("Orders: Ann, Cy of 3"), std::string::npos) << run.Output;
    const String shown = QXMoniShownTexts(form);
    for (const char16_t* part : {u"INSERT INTO QXM_ORDERS", u"WHERE QTY >= :MINQTY", u"registered with client"})
      EXPECT_NE(shown.find(part), String::npos) << Utf8Encode(part);
    // Searching for an empty string gives position 0, not npos, so with an empty password the
    // check below would fail without anything having leaked.
    ASSERT_FALSE(p.Password.empty());
    EXPECT_EQ(shown.find(Utf8Decode(p.Password)), String::npos) << "the server's password";
    QXScreenshot(&form, QStringLiteral("monitor_main_pg"));
  }
  SetCommandLine(args);
  std::filesystem::remove_all(dir);
}

}  // namespace
