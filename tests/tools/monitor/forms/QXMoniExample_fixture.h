// The monitor's example (examples/moni_orders) as a child process tracing into a monitor window
// of the test, which keeps receiving while the example runs.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "fMainFrm.h"

namespace QuonixTest {

struct TQXMoniExampleRun {
  int ExitCode = -1;
  std::string Output;
  Quonix::String Caption;  // the application's entry, while it was listed
};

// Runs the example on the window's port with these arguments, to its end and its disconnect.
inline TQXMoniExampleRun QXRunMoniExample(Quonix::TQXMoniMainFrm& AForm, const QStringList& AArgs = {}) {
  TQXMoniExampleRun run;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(QX_MONI_ORDERS), QStringList{QString::number(AForm.GetBoundPort())} + AArgs);
  EXPECT_TRUE(process.waitForStarted(10000));
  EXPECT_TRUE(QXWaitFor(
      [&] {
        if (run.Caption.empty() && AForm.GetActiveClient()) run.Caption = AForm.GetActiveClient()->GetCaption();
        return process.state() == QProcess::NotRunning;
      },
      60000));
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = process.readAll().toStdString();
  EXPECT_TRUE(QXWaitFor([&] { return AForm.GetActiveClient() == nullptr && AForm.GetClientCount() == 1 &&
                                     !AForm.GetClient(0); }));
  AForm.tmRefreshTimer();
  return run;
}

// Every text of the buffer shown: display lines and full texts.
inline Quonix::String QXMoniShownTexts(Quonix::TQXMoniMainFrm& AForm) {
  Quonix::String all;
  if (Quonix::TQXMoniBuffer* buffer = AForm.ActiveBuffer())
    for (int i = 0; i < buffer->GetCount(); ++i) all += buffer->GetText(i) + u"\n" + buffer->GetFullText(i) + u"\n";
  return all;
}

}  // namespace QuonixTest
