// The monitor's example (examples/moni_orders) as a child process tracing into a monitor window
// of the test, which keeps receiving while the example runs.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "fMainFrm.h"

namespace QuonixTest {

struct TQXMoniExampleRun {
  int ExitCode = -1;
  std::string Output;
  Quonix::String Caption;  // the application's entry, while it was listed
};

// Runs the example on the window's port with these arguments, to its end and, with AWaitGone, until
// the window has listed it and taken its disconnect.
inline TQXMoniExampleRun QXRunMoniExample(Quonix::TQXMoniMainFrm& AForm, const QStringList& AArgs = {},
                                          bool AWaitGone = true) {
  // The applications listed before it, which stay.
  auto records = [&] {
    std::vector<Quonix::TQXMoniClientInfo*> all;
    for (int i = 0; i < AForm.GetClientCount(); ++i)
      if (AForm.GetClient(i)) all.push_back(AForm.GetClient(i));
    return all;
  };
  const std::vector<Quonix::TQXMoniClientInfo*> before = records();
  TQXMoniExampleRun run;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(QX_MONI_ORDERS), QStringList{QString::number(AForm.GetBoundPort())} + AArgs);
  EXPECT_TRUE(process.waitForStarted(10000));
  EXPECT_TRUE(QXWaitFor(
      [&] {
        for (int i = 0; run.Caption.empty() && i < AForm.GetClientCount(); ++i)
          if (AForm.GetClient(i) && std::find(before.begin(), before.end(), AForm.GetClient(i)) == before.end())
            run.Caption = AForm.GetClient(i)->GetCaption();
        return process.state() == QProcess::NotRunning;
      },
      60000));
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = process.readAll().toStdString();
  if (AWaitGone) {
    EXPECT_TRUE(QXWaitFor([&] { return !run.Caption.empty() && records() == before; }, 30000)) << run.Output;
  }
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
