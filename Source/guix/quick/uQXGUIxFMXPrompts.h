// The questions of a Quick program to its user, over QML dialog windows: a message with its
// buttons, a line of input (masked for a password), and the files and folders of the Quick
// dialogs module. Each runs modally (a nested event loop) and is gone when answered. Installed
// with the Quick application in place of the widget dialogs, which need a widget application.
#pragma once

#include <memory>

#include "QXPrompts.h"

class QObject;
class QQmlEngine;

namespace Quonix {

class TQXGUIxFMXPrompts : public IQXPrompts {
 public:
  int MessageDlg(const String& ACaption, const String& AText, TMsgDlgType AType, TMsgDlgButtons AButtons) override;
  void ShowMessage(const String& AText) override;
  bool InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword = false) override;
  bool OpenFile(TQXFileRequest& ARequest) override;
  bool SaveFile(TQXFileRequest& ARequest) override;
  String BrowseForFolder(const String& ATitle) override;

 private:
  // A dialog of the Quick dialogs module from its view; a view that cannot be made raises.
  static std::unique_ptr<QObject> NewDialog(QQmlEngine& AEngine, const char* AView, const String& ATitle);
  // Opens the dialog and waits for its answer; true when accepted.
  static bool RunDialog(QObject* ADialog);
  // The file dialog; false when cancelled.
  static bool RunFileDialog(TQXFileRequest& ARequest, bool ASave);
};

}  // namespace Quonix
