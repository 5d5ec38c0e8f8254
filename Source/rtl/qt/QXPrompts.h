// The questions a program puts to its user: message boxes, a line of input, files and folders to
// open or save. Everything asks through the installed prompts, so that tests answer in place of
// the user (a scripted double) and a program shows Qt's standard dialogs (TQXQtPrompts).
#pragma once

#include <QString>

#include "RtlTypes.h"

class QWidget;

namespace Quonix {

QX_ENUM(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom)
QX_ENUM(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
        mbHelp, mbClose)
using TMsgDlgButtons = TQXSet<TMsgDlgBtn>;

// A file to open or save: the class library's filter ("Text|*.txt|All|*.*"), its 1-based index
// (in: the one shown first; out: the one chosen), the folder shown first and the file name (in:
// proposed; out: chosen).
struct TQXFileRequest {
  String FTitle;
  String FFilter;
  int FFilterIndex = 1;
  String FInitialDir;
  String FFileName;
  String FDefaultExt;
};

class IQXPrompts {
 public:
  virtual ~IQXPrompts() = default;
  // A message box with the buttons; answers the modal result of the button pressed (mrCancel,
  // or mrNo without a Cancel button, when the box is closed otherwise).
  virtual int MessageDlg(const String& ACaption, const String& AText, TMsgDlgType AType,
                         TMsgDlgButtons AButtons) = 0;
  // A message with the OK button.
  virtual void ShowMessage(const String& AText) = 0;
  // One line of text; false when cancelled (AValue unchanged then). With APassword the text
  // typed is not shown.
  virtual bool InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword = false) = 0;
  // false when cancelled (the request unchanged then).
  virtual bool OpenFile(TQXFileRequest& ARequest) = 0;
  virtual bool SaveFile(TQXFileRequest& ARequest) = 0;
  // The folder chosen, or empty when cancelled.
  virtual String BrowseForFolder(const String& ATitle) = 0;
};

// The prompts in use: the Qt dialogs unless others are installed.
IQXPrompts* QXPrompts();
// Installs prompts (not owned; nil restores the Qt dialogs) and answers the previous ones.
IQXPrompts* QXSetPrompts(IQXPrompts* APrompts);

// The prompts over Qt's standard dialogs, parentless and on top of the other windows.
class TQXQtPrompts : public IQXPrompts {
 public:
  int MessageDlg(const String& ACaption, const String& AText, TMsgDlgType AType, TMsgDlgButtons AButtons) override;
  void ShowMessage(const String& AText) override;
  bool InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword = false) override;
  bool OpenFile(TQXFileRequest& ARequest) override;
  bool SaveFile(TQXFileRequest& ARequest) override;
  String BrowseForFolder(const String& ATitle) override;
};

// The class library's filter as Qt's: "Text|*.txt;*.log|All|*.*" becomes
// "Text (*.txt *.log);;All (*)". A description that already ends with its patterns in
// parentheses keeps them once; a description without patterns matches every file.
QString QXFilterToQt(const String& AFilter);

}  // namespace Quonix
