/*
 * Adds a browse action to a line edit and puts the chosen file name in its text.
 */
#include "QXFileEdit.h"

#include <QAction>
#include <QStyle>

#include "QXApplication.h"

namespace Quonix {

QXFileEdit::QXFileEdit(QWidget* AParent) : QLineEdit(AParent) {
  FBrowse = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  FBrowse->setObjectName(QStringLiteral("actBrowse"));
  FBrowse->setToolTip(QStringLiteral("Browse"));
  QObject::connect(FBrowse, &QAction::triggered, this, QXGuarded([this] { Browse(); }));
}

bool QXFileEdit::Browse() {
  // A copy, so a cancelled prompt leaves the owner's request as prepared.
  TQXFileRequest request = FRequest;
  request.FFileName = QXFromQString(text());
  if (!QXPrompts()->OpenFile(request)) return false;
  FRequest.FFilterIndex = request.FFilterIndex;
  setText(QXToQString(request.FFileName));
  // Comes after setText, which clears the modified flag.
  setModified(true);
  return true;
}

}  // namespace Quonix
