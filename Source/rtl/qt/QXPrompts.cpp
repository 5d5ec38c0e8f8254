/*
 * Shows Qt's dialogs for the program's questions and translates between the class library's values
 * and Qt's: buttons to modal results, filters to name filters, 1-based filter indexes to list
 * positions. Callers reach the dialogs through QXPrompts(), which answers the installed object or,
 * without one, a single shared TQXQtPrompts.
 */
#include "QXPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <atomic>

#include "QXApplication.h"

namespace Quonix {

namespace {

// Nil stands for the Qt dialogs. The atomic covers the pointer only, not the lifetime of the
// object it points to.
std::atomic<IQXPrompts*> GPrompts{nullptr};

IQXPrompts* QtPrompts() {
  static TQXQtPrompts prompts;
  return &prompts;
}

// One row ties a button to its Qt counterpart and to the result MessageDlg() answers for it.
struct TButtonMap {
  TMsgDlgBtn FButton;
  QMessageBox::StandardButton FStandard;  // NoButton: a button of its own
  const char16_t* FCaption;               // of a button of its own
  int FModalResult;
};

// In the order the class library puts the buttons.
constexpr TButtonMap CButtons[] = {
    {TMsgDlgBtn::mbYes, QMessageBox::Yes, nullptr, mrYes},
    {TMsgDlgBtn::mbNo, QMessageBox::No, nullptr, mrNo},
    {TMsgDlgBtn::mbOK, QMessageBox::Ok, nullptr, mrOk},
    {TMsgDlgBtn::mbCancel, QMessageBox::Cancel, nullptr, mrCancel},
    {TMsgDlgBtn::mbAbort, QMessageBox::Abort, nullptr, mrAbort},
    {TMsgDlgBtn::mbRetry, QMessageBox::Retry, nullptr, mrRetry},
    {TMsgDlgBtn::mbIgnore, QMessageBox::Ignore, nullptr, mrIgnore},
    {TMsgDlgBtn::mbAll, QMessageBox::NoButton, u"&All", mrAll},
    {TMsgDlgBtn::mbNoToAll, QMessageBox::NoToAll, nullptr, mrNoToAll},
    {TMsgDlgBtn::mbYesToAll, QMessageBox::YesToAll, nullptr, mrYesToAll},
    {TMsgDlgBtn::mbHelp, QMessageBox::Help, nullptr, mrNone},
    {TMsgDlgBtn::mbClose, QMessageBox::Close, nullptr, mrClose},
};

QMessageBox::Icon IconOf(TMsgDlgType AType) {
  switch (AType) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

bool RunFileDialog(TQXFileRequest& ARequest, bool ASave) {
  QFileDialog dialog(nullptr, QXToQString(ARequest.FTitle), QXToQString(ARequest.FInitialDir),
                     QXFilterToQt(ARequest.FFilter));
  dialog.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!ARequest.FDefaultExt.empty()) dialog.setDefaultSuffix(QXToQString(ARequest.FDefaultExt));
  if (!ARequest.FFileName.empty()) dialog.selectFile(QXToQString(ARequest.FFileName));
  const QStringList filters = dialog.nameFilters();
  // An index out of range leaves the dialog's own choice. For "Text|*.txt|All|*.*" an index of 2
  // selects filters[1], "All (*)".
  if (ARequest.FFilterIndex >= 1 && ARequest.FFilterIndex <= filters.size())
    dialog.selectNameFilter(filters[ARequest.FFilterIndex - 1]);
  // Nothing in the request is written before this point, so a cancelled dialog leaves it as it
  // was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  ARequest.FFileName = QXFromQString(dialog.selectedFiles().first());
  const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  // If the chosen filter is not in the list, indexOf() gives -1 and the old index stays.
  if (chosen >= 0) ARequest.FFilterIndex = chosen + 1;
  return true;
}

}  // namespace

IQXPrompts* QXPrompts() {
  IQXPrompts* prompts = GPrompts.load();
  return prompts ? prompts : QtPrompts();
}

IQXPrompts* QXSetPrompts(IQXPrompts* APrompts) {
  IQXPrompts* previous = GPrompts.exchange(APrompts);
  // Unlike QXSetPlatformServices(), answers the Qt prompts themselves, not nil, when nothing was
  // installed. Handing that pointer back still leads to the same dialogs.
  return previous ? previous : QtPrompts();
}

int TQXQtPrompts::MessageDlg(const String& ACaption, const String& AText, TMsgDlgType AType,
                             TMsgDlgButtons AButtons) {
  QMessageBox box(IconOf(AType), QXToQString(ACaption), QXToQString(AText));
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  std::vector<std::pair<QAbstractButton*, int>> results;
  // Walks the table rather than the set, so buttons are added in the table's order.
  for (const TButtonMap& map : CButtons) {
    if (!AButtons.Contains(map.FButton)) continue;
    // A row with NoButton, here mbAll, has no standard button and is added by its caption.
    QAbstractButton* button = map.FStandard != QMessageBox::NoButton
                                  ? box.addButton(map.FStandard)
                                  : box.addButton(QXToQString(map.FCaption), QMessageBox::AcceptRole);
    results.emplace_back(button, map.FModalResult);
  }
  // With an empty set the box still gets an OK button to close it.
  if (results.empty()) results.emplace_back(box.addButton(QMessageBox::Ok), mrOk);
  box.exec();
  for (const auto& [button, result] : results)
    if (button == box.clickedButton()) return result;
  // Reached when the clicked button matches no entry: Yes and No give mrNo, while Yes, No and
  // Cancel give mrCancel.
  return AButtons.Contains(TMsgDlgBtn::mbCancel) || !AButtons.Contains(TMsgDlgBtn::mbNo) ? mrCancel : mrNo;
}

void TQXQtPrompts::ShowMessage(const String& AText) {
  MessageDlg(QXFromQString(QCoreApplication::applicationName()), AText, TMsgDlgType::mtCustom,
             {TMsgDlgBtn::mbOK});
}

bool TQXQtPrompts::InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword) {
  QInputDialog dialog;
  dialog.setWindowTitle(QXToQString(ACaption));
  dialog.setLabelText(QXToQString(APrompt));
  dialog.setTextValue(QXToQString(AValue));
  dialog.setTextEchoMode(APassword ? QLineEdit::Password : QLineEdit::Normal);
  if (dialog.exec() != QDialog::Accepted) return false;
  // AValue is both the proposed text and the answer, and is written only after acceptance.
  AValue = QXFromQString(dialog.textValue());
  return true;
}

bool TQXQtPrompts::OpenFile(TQXFileRequest& ARequest) { return RunFileDialog(ARequest, false); }

bool TQXQtPrompts::SaveFile(TQXFileRequest& ARequest) { return RunFileDialog(ARequest, true); }

String TQXQtPrompts::BrowseForFolder(const String& ATitle) {
  return QXFromQString(QFileDialog::getExistingDirectory(nullptr, QXToQString(ATitle)));
}

// Takes the parts between bars in pairs of description and patterns. "Text files
// (*.txt;*.log)|*.txt;*.log|All|*.*" becomes "Text files (*.txt *.log);;All (*)".
QString QXFilterToQt(const String& AFilter) {
  if (AFilter.empty()) return QString();
  const QStringList parts = QXToQString(AFilter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    // With an odd number of parts the last description has no partner: "Any" alone becomes "Any
    // (*)".
    const QString given = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    QStringList patterns;
    for (const QString& pattern : given.split(u';', Qt::SkipEmptyParts)) {
      const QString p = pattern.trimmed();
      // As a Qt wildcard "*.*" asks for a dot in the name, so "*" replaces it to match names
      // without an extension too.
      if (!p.isEmpty()) patterns << (p == u"*.*" ? QStringLiteral("*") : p);
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    const QString joined = patterns.join(u' ');
    // "Text files (*.txt)": the patterns shown once, in Qt's spelling.
    QString shown = description;
    // Compares with the patterns as given, before their conversion. For "(*.txt;*.log)" it cuts 11
    // characters plus the 2 parentheses, then the space before them.
    if (!given.isEmpty() && shown.endsWith(u'(' + given + u')'))
      shown = shown.chopped(given.size() + 2).trimmed();
    // Without a description the patterns stand alone, without parentheses.
    if (shown.isEmpty())
      filters << joined;
    else
      filters << shown + QStringLiteral(" (") + joined + u')';
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace Quonix
