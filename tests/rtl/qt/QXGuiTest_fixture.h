// What the tests of windows share: pictures of windows, answers to modal windows from a timer,
// bounded waits with the event loop running, and prompts that answer from a script.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "QXPrompts.h"

class QWidget;

namespace QuonixTest {

using Quonix::String;

// The path <build>/screenshots/<AName>.png, the folder made.
QString QXScreenshotPath(const QString& AName);
// Writes the widget's picture to <build>/screenshots/<AName>.png; answers the file's path.
QString QXScreenshot(QWidget* AWidget, const QString& AName);

// Once AReady answers true (asked every 20 ms, for at most 10 s; a test failure naming AWhat when
// it never does), runs AAnswer from a timer.
void QXAnswerWhen(std::function<bool()> AReady, std::function<void()> AAnswer, const char* AWhat);

// Once a modal window is active (looked for every 20 ms, for at most 10 s; a test failure when
// none comes), runs AAnswer with it from a timer, so a test can call something that runs exec().
void QXAnswerNextModal(std::function<void(QWidget* AModal)> AAnswer);

// Runs the event loop until ACondition holds, for at most ATimeoutMs; answers ACondition().
bool QXWaitFor(const std::function<bool()>& ACondition, int ATimeoutMs = 10000);

// Installed for its lifetime in place of the user: each question takes the next answer of the
// script, in order. A question of another kind than the next answer, or one with no answer left,
// is a test failure (and is answered as cancelled); answers left over at the end are failures too.
class TQXScriptedPrompts : public Quonix::IQXPrompts {
 public:
  TQXScriptedPrompts();
  ~TQXScriptedPrompts() override;

  TQXScriptedPrompts& AnswerMessage(int AModalResult);
  TQXScriptedPrompts& AnswerShowMessage();
  // AOk false: cancelled.
  TQXScriptedPrompts& AnswerInput(bool AOk, const String& AValue = String());
  TQXScriptedPrompts& AnswerOpen(bool AOk, const String& AFileName = String(), int AFilterIndex = 1);
  TQXScriptedPrompts& AnswerSave(bool AOk, const String& AFileName = String(), int AFilterIndex = 1);
  TQXScriptedPrompts& AnswerFolder(const String& AFolder);

  // One line per question asked, in order: its kind, caption and text ("MessageDlg: Title: Text").
  const std::vector<String>& GetAsked() const { return FAsked; }
  // Input boxes asked with the password echo, by their order among all questions.
  const std::vector<bool>& GetPasswordEcho() const { return FPasswordEcho; }

  int MessageDlg(const String& ACaption, const String& AText, Quonix::TMsgDlgType AType,
                 Quonix::TMsgDlgButtons AButtons) override;
  void ShowMessage(const String& AText) override;
  bool InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword = false) override;
  bool OpenFile(Quonix::TQXFileRequest& ARequest) override;
  bool SaveFile(Quonix::TQXFileRequest& ARequest) override;
  String BrowseForFolder(const String& ATitle) override;

 private:
  enum class TKind { MessageDlg, ShowMessage, InputBox, OpenFile, SaveFile, BrowseForFolder };
  struct TAnswer {
    TKind FKind;
    bool FOk = true;
    int FResult = 0;
    String FValue;
    int FFilterIndex = 1;
  };
  // The next answer when it is of this kind; else a failure and nothing.
  bool Next(TKind AKind, const String& AQuestion, TAnswer& AAnswer);
  bool FileAnswer(TKind AKind, Quonix::TQXFileRequest& ARequest);
  static const char* KindName(TKind AKind);

  std::deque<TAnswer> FAnswers;
  std::vector<String> FAsked;
  std::vector<bool> FPasswordEcho;
  Quonix::IQXPrompts* FPrevious;
};

}  // namespace QuonixTest
