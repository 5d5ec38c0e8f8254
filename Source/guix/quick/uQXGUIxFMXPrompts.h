// The questions of a Quick program to its user, over QML dialog windows: a message with its
// buttons, a line of input (masked for a password), and the files and folders of the Quick
// dialogs module. Each runs modally (a nested event loop) and is gone when answered. Installed
// with the Quick application in place of the widget dialogs, which need a widget application.
#pragma once

#include "QXPrompts.h"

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
  // The file dialog of the Quick dialogs module; false when cancelled.
  static bool RunFileDialog(TQXFileRequest& ARequest, bool ASave);
};

}  // namespace Quonix
