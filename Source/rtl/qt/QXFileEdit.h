// An edit with a browse button: the button asks for a file through the prompts in use and puts
// the chosen name in the edit. The request (title, filter, filter index, folder) is the owner's
// to prepare; its file name is the edit's text when it opens.
#pragma once

#include <QLineEdit>

#include "QXPrompts.h"

class QAction;

namespace Quonix {

class QXFileEdit : public QLineEdit {
 public:
  explicit QXFileEdit(QWidget* AParent = nullptr);

  TQXFileRequest& GetRequest() { return FRequest; }
  QAction* GetBrowseAction() const { return FBrowse; }
  // Asks for the file; true when one was chosen (the edit then holds it).
  bool Browse();

 private:
  TQXFileRequest FRequest;
  QAction* FBrowse;
};

}  // namespace Quonix
