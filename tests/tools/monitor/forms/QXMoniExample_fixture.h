// The monitor's example (examples/moni_orders) as a child process tracing into a monitor window
// of the test, which keeps receiving while the example runs.
#pragma once

#include <gtest/gtest.h>

#include <QActionEvent>
#include <QMenu>
#include <QProcess>
#include <QStringList>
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

// The caption of the first entry added to the window's Clients menu while it lives: an application
// that connects and goes between two looks of a poll is listed all the same.
class TQXMoniListedCaption : public QObject {
 public:
  explicit TQXMoniListedCaption(QMenu* AMenu) : FMenu(AMenu) { FMenu->installEventFilter(this); }
  ~TQXMoniListedCaption() override { FMenu->removeEventFilter(this); }
  const Quonix::String& Get() const { return FCaption; }

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (FCaption.empty() && AEvent->type() == QEvent::ActionAdded) {
      const QString text = static_cast<QActionEvent*>(AEvent)->action()->text();
      if (text != QStringLiteral("(none)")) FCaption = Quonix::QXFromQString(text);
    }
    return QObject::eventFilter(AWatched, AEvent);
  }

 private:
  QMenu* FMenu;
  Quonix::String FCaption;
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
  const TQXMoniListedCaption listed(AForm.GetClientsMenu());
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(QX_MONI_ORDERS), QStringList{QString::number(AForm.GetBoundPort())} + AArgs);
  EXPECT_TRUE(process.waitForStarted(10000));
  EXPECT_TRUE(QXWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = process.readAll().toStdString();
  if (AWaitGone) {
    EXPECT_TRUE(QXWaitFor([&] { return !listed.Get().empty() && records() == before; }, 30000)) << run.Output;
  }
  run.Caption = listed.Get();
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
