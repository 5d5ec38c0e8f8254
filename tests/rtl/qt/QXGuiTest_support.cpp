/*
 * Implements the helpers the window tests share: saved pictures, timed answers to modal windows,
 * bounded waits and prompts answered from a script. A test arranges its answer first and then
 * makes the blocking call, whose nested event loop lets the timer fire. The scripted prompts queue
 * their answers in FAnswers; each question goes through Next(), which logs it and hands out the
 * front answer only when the kinds match. Problems are reported as nonfatal failures, so the test
 * runs on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "QXApplication.h"
#include "QXGuiTest_fixture.h"
#include "RtlString.h"

using namespace Quonix;

namespace QuonixTest {

QString QXScreenshotPath(const QString& AName) {
  QDir dir(QStringLiteral(QX_SCREENSHOT_DIR));
  // mkpath(".") makes the folder itself with its missing parents, and does nothing harmful when it
  // exists.
  dir.mkpath(QStringLiteral("."));
  return dir.filePath(AName + QStringLiteral(".png"));
}

QString QXScreenshot(QWidget* AWidget, const QString& AName) {
  const QString path = QXScreenshotPath(AName);
  EXPECT_TRUE(AWidget->grab().save(path)) << "cannot write " << path.toStdString();
  return path;
}

void QXAnswerWhen(std::function<bool()> AReady, std::function<void()> AAnswer, const char* AWhat) {
  auto* timer = new QTimer(QCoreApplication::instance());
  // On the heap because the lambda outlives this call; the lambda frees it on its one final run,
  // whether ready or timed out.
  auto* elapsed = new QElapsedTimer();
  elapsed->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, elapsed, AReady, AAnswer, AWhat] {
    const bool ready = AReady();
    // Readiness is asked before the time, so a condition that turns true just after 10 s still
    // gets its answer.
    if (!ready && elapsed->elapsed() < 10000) return;
    // Stopped before AAnswer() runs: an answer may run an event loop of its own, and another
    // timeout there would use the deleted elapsed. deleteLater() is needed because the timer is
    // still emitting its signal.
    timer->stop();
    timer->deleteLater();
    delete elapsed;
    if (ready)
      AAnswer();
    else
      ADD_FAILURE() << "no " << AWhat << " came within 10 s";
  });
  timer->start();
}

void QXAnswerNextModal(std::function<void(QWidget* AModal)> AAnswer) {
  QXAnswerWhen([] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal widget can be active before it is shown, so visibility is asked too. The answer
        // fetches the widget anew in the same timer call, with no events handled in between.
        return modal && modal->isVisible();
      },
      [AAnswer] { AAnswer(QApplication::activeModalWidget()); }, "modal window");
}

bool QXWaitFor(const std::function<bool()>& ACondition, int ATimeoutMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  // The condition is asked first: if it holds already, no event is handled, and with a timeout of
  // 0 a false one answers false at once. A slow event handler can overrun the limit, as time is
  // looked at only between passes.
  while (!ACondition()) {
    if (elapsed.elapsed() >= ATimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// =============================================================================================
// TQXScriptedPrompts

TQXScriptedPrompts::TQXScriptedPrompts() : FPrevious(QXSetPrompts(this)) {}

TQXScriptedPrompts::~TQXScriptedPrompts() {
  // Puts back what was installed before, so nested instances must end in reverse order of their
  // creation.
  QXSetPrompts(FPrevious);
  for (const TAnswer& answer : FAnswers) ADD_FAILURE() << "an answer for " << KindName(answer.FKind) << " was left over";
}

const char* TQXScriptedPrompts::KindName(TKind AKind) {
  switch (AKind) {
    case TKind::MessageDlg:
      return "MessageDlg";
    case TKind::ShowMessage:
      return "ShowMessage";
    case TKind::InputBox:
      return "InputBox";
    case TKind::OpenFile:
      return "OpenFile";
    case TKind::SaveFile:
      return "SaveFile";
    case TKind::BrowseForFolder:
      return "BrowseForFolder";
  }
  return "?";
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerMessage(int AModalResult) {
  // The braces fill TAnswer by position (kind, ok, result, value, filter index), so a new or moved
  // field there affects each Answer method.
  FAnswers.push_back({TKind::MessageDlg, true, AModalResult});
  return *this;
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerShowMessage() {
  FAnswers.push_back({TKind::ShowMessage});
  return *this;
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerInput(bool AOk, const String& AValue) {
  FAnswers.push_back({TKind::InputBox, AOk, 0, AValue});
  return *this;
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerOpen(bool AOk, const String& AFileName, int AFilterIndex) {
  FAnswers.push_back({TKind::OpenFile, AOk, 0, AFileName, AFilterIndex});
  return *this;
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerSave(bool AOk, const String& AFileName, int AFilterIndex) {
  FAnswers.push_back({TKind::SaveFile, AOk, 0, AFileName, AFilterIndex});
  return *this;
}

TQXScriptedPrompts& TQXScriptedPrompts::AnswerFolder(const String& AFolder) {
  FAnswers.push_back({TKind::BrowseForFolder, true, 0, AFolder});
  return *this;
}

bool TQXScriptedPrompts::Next(TKind AKind, const String& AQuestion, TAnswer& AAnswer) {
  // Logged before any check, so GetAsked() also holds the questions that fail.
  FAsked.push_back(Utf8ToString(KindName(AKind)) + u": " + AQuestion);
  if (FAnswers.empty()) {
    ADD_FAILURE() << "a question nobody expected: " << Utf8Encode(FAsked.back());
    return false;
  }
  // A mismatch leaves the queue alone: with SaveFile in front, asking OpenFile fails, and a
  // following SaveFile still gets its answer.
  if (FAnswers.front().FKind != AKind) {
    ADD_FAILURE() << "expected " << KindName(FAnswers.front().FKind) << ", asked " << Utf8Encode(FAsked.back());
    return false;
  }
  AAnswer = FAnswers.front();
  FAnswers.pop_front();
  return true;
}

int TQXScriptedPrompts::MessageDlg(const String& ACaption, const String& AText, TMsgDlgType, TMsgDlgButtons) {
  TAnswer answer{};
  return Next(TKind::MessageDlg, ACaption + u": " + AText, answer) ? answer.FResult : mrCancel;
}

void TQXScriptedPrompts::ShowMessage(const String& AText) {
  TAnswer answer{};
  Next(TKind::ShowMessage, AText, answer);
}

bool TQXScriptedPrompts::InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword) {
  TAnswer answer{};
  FPasswordEcho.push_back(APassword);
  // On a cancel or a failed lookup AValue keeps what the caller passed in.
  if (!Next(TKind::InputBox, ACaption + u": " + APrompt, answer) || !answer.FOk) return false;
  AValue = answer.FValue;
  return true;
}

// Shared by OpenFile() and SaveFile(), which differ only in the kind they ask for. The request is
// changed only when the answer is an OK.
bool TQXScriptedPrompts::FileAnswer(TKind AKind, TQXFileRequest& ARequest) {
  TAnswer answer{};
  if (!Next(AKind, ARequest.FTitle + u": " + ARequest.FFilter, answer) || !answer.FOk) return false;
  ARequest.FFileName = answer.FValue;
  ARequest.FFilterIndex = answer.FFilterIndex;
  return true;
}

bool TQXScriptedPrompts::OpenFile(TQXFileRequest& ARequest) { return FileAnswer(TKind::OpenFile, ARequest); }

bool TQXScriptedPrompts::SaveFile(TQXFileRequest& ARequest) { return FileAnswer(TKind::SaveFile, ARequest); }

String TQXScriptedPrompts::BrowseForFolder(const String& ATitle) {
  TAnswer answer{};
  // An empty string stands for a cancelled choice, so AnswerFolder() with an empty folder acts as
  // a cancel.
  return Next(TKind::BrowseForFolder, ATitle, answer) ? answer.FValue : String();
}

}  // namespace QuonixTest
