/*
 * Asks the user questions in Quick windows by two paths. Messages and lines of input build a
 * TfrmQXGUIxFMXPrompt on the stack, and its ShowModal returns the result that a button or Escape
 * has set. File and folder questions load a view from the resources into an engine made for that
 * one call, then wait in RunDialog for the accepted or rejected signal. What the user typed or
 * chose is read from the window's properties after the wait, while the window still exists.
 */
#include "uQXGUIxFMXPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <memory>

#include "uQXGUIxFMXfOptsBase.h"

namespace Quonix {

namespace {

struct TButton {
  TMsgDlgBtn FButton;
  const char* FText;
  int FResult;
};

// The order here is the order of the buttons in a box. Rows are also taken by position, [2] as OK
// and [3] as Cancel, so a row put in before them must change those indexes too.
constexpr TButton CButtons[] = {
    {TMsgDlgBtn::mbYes, "Yes", mrYes},          {TMsgDlgBtn::mbNo, "No", mrNo},
    {TMsgDlgBtn::mbOK, "OK", mrOk},             {TMsgDlgBtn::mbCancel, "Cancel", mrCancel},
    {TMsgDlgBtn::mbAbort, "Abort", mrAbort},    {TMsgDlgBtn::mbRetry, "Retry", mrRetry},
    {TMsgDlgBtn::mbIgnore, "Ignore", mrIgnore}, {TMsgDlgBtn::mbAll, "All", mrAll},
    {TMsgDlgBtn::mbNoToAll, "No to All", mrNoToAll}, {TMsgDlgBtn::mbYesToAll, "Yes to All", mrYesToAll},
    {TMsgDlgBtn::mbHelp, "Help", mrNone},       {TMsgDlgBtn::mbClose, "Close", mrClose}};

// One question: the text, an optional line of input, and a button per answer; a button's click
// is its answer. Escape and the window's close button answer as cancelled.
class TfrmQXGUIxFMXPrompt : public TfrmQXGUIxFMXOptsBase {
 public:
  TfrmQXGUIxFMXPrompt(const String& ACaption, const String& AText, const std::vector<TButton>& AButtons,
                      bool AInput)
      : TfrmQXGUIxFMXOptsBase(u"frmQXGUIxFMXPrompt", QStringLiteral("FMXPrompt.qml")) {
    // The window takes the size the text, the input and the buttons ask for.
    setResizeMode(QQuickView::SizeViewToRootObject);
    SetCaption(ACaption);
    SetTopMost(true);
    FCentered = true;
    Set("lblText", "text", QXToQString(AText));
    Set("edtValue", "visible", AInput);
    QStringList texts;
    for (const TButton& button : AButtons) texts << QLatin1String(button.FText);
    // The names go in before the loop asks for the buttons, which it finds by position: for Yes
    // and No, btn0 answers mrYes and btn1 answers mrNo.
    Set("rowButtons", "names", texts);
    for (size_t i = 0; i < AButtons.size(); ++i) {
      // A row with mrNone, such as Help, answers as mrCancel.
      const int result = AButtons[i].FResult == mrNone ? mrCancel : AButtons[i].FResult;
      QXQuickConnect(Control(QStringLiteral("btn%1").arg(i).toLatin1().constData()), SIGNAL(clicked()),
                     [this, result] { SetModalResult(result); });
    }
  }

 protected:
  void FormEscape() override { SetModalResult(mrCancel); }
};

}  // namespace

// Walks the table and not the caller's set, so a set of Cancel and Yes is shown as Yes, Cancel. A
// set that matches no row gets OK alone. AType does not change the box.
int TQXGUIxFMXPrompts::MessageDlg(const String& ACaption, const String& AText, TMsgDlgType AType,
                                  TMsgDlgButtons AButtons) {
  (void)AType;
  std::vector<TButton> buttons;
  for (const TButton& button : CButtons)
    if (AButtons.Contains(button.FButton)) buttons.push_back(button);
  if (buttons.empty()) buttons.push_back(CButtons[2]);
  TfrmQXGUIxFMXPrompt form(ACaption, AText, buttons, false);
  // Escape on Yes and No gives mrCancel here and mrNo to the caller; on OK alone it stays
  // mrCancel.
  const int result = form.ShowModal();
  // Closed without a button: cancelled, or "No" when the box has no Cancel.
  if (result == mrCancel && !AButtons.Contains(TMsgDlgBtn::mbCancel) && AButtons.Contains(TMsgDlgBtn::mbNo)) return mrNo;
  return result;
}

void TQXGUIxFMXPrompts::ShowMessage(const String& AText) {
  MessageDlg(QXFromQString(QCoreApplication::applicationName()), AText, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

// AValue fills the input at the start and is replaced only when OK is the answer; otherwise it
// stays as the caller passed it.
bool TQXGUIxFMXPrompts::InputBox(const String& ACaption, const String& APrompt, String& AValue, bool APassword) {
  TfrmQXGUIxFMXPrompt form(ACaption, APrompt, {CButtons[2], CButtons[3]}, true);
  form.Set("edtValue", "text", QXToQString(AValue));
  form.Set("edtValue", "echoMode", APassword ? 2 : 0);  // TextInput.Password : TextInput.Normal
  form.Set("edtValue", "focus", true);
  const bool ok = form.ShowModal() == mrOk;
  if (ok) AValue = QXFromQString(form.Get("edtValue", "text").toString());
  // The input is emptied on either answer, so this must come after the accepted text has been
  // read.
  form.Set("edtValue", "text", QString());
  return ok;
}

// The caller owns the dialog, and AEngine must outlive it. The component is needed only to create
// the object and to tell the error text, so it may go on return.
std::unique_ptr<QObject> TQXGUIxFMXPrompts::NewDialog(QQmlEngine& AEngine, const char* AView, const String& ATitle) {
  QQmlComponent component(&AEngine, QUrl(QStringLiteral("qrc:/quonix/quick/") + QLatin1String(AView)));
  std::unique_ptr<QObject> dialog(component.create());
  if (!dialog) throw Exception(u"The dialog cannot be made: " + QXFromQString(component.errorString()));
  dialog->setProperty("title", QXToQString(ATitle));
  return dialog;
}

bool TQXGUIxFMXPrompts::RunDialog(QObject* ADialog) {
  // Only the accepted relay sets this; a rejection just ends the loop and leaves it false.
  bool accepted = false;
  QEventLoop loop;
  // The two relays refer to this call's loop: they go with it.
  std::unique_ptr<QObject> onAccepted(QXQuickConnect(ADialog, SIGNAL(accepted()), [&] {
    accepted = true;
    loop.quit();
  }));
  std::unique_ptr<QObject> onRejected(QXQuickConnect(ADialog, SIGNAL(rejected()), [&] { loop.quit(); }));
  QMetaObject::invokeMethod(ADialog, "open");
  loop.exec();
  return accepted;
}

// ARequest is written only after the dialog is accepted, so a cancelled request keeps its file
// name and filter index.
bool TQXGUIxFMXPrompts::RunFileDialog(TQXFileRequest& ARequest, bool ASave) {
  // Declared before the dialog so that it is destroyed after it.
  QQmlEngine engine;
  std::unique_ptr<QObject> dialog = NewDialog(engine, "FMXFileDialog.qml", ARequest.FTitle);
  dialog->setProperty("fileMode", ASave ? 2 : 0);  // FileDialog.SaveFile : FileDialog.OpenFile
  // The converted filter is one string with ";;" between entries, and the dialog takes a list: "A
  // (*.a);;B (*.b)" becomes two entries.
  dialog->setProperty("nameFilters", QXFilterToQt(ARequest.FFilter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
  const QString folder = QXToQString(ARequest.FInitialDir);
  if (!folder.isEmpty()) dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
  if (!ARequest.FFileName.empty())
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QXToQString(ARequest.FFileName)));
  if (!RunDialog(dialog.get())) return false;
  ARequest.FFileName = QXFromQString(dialog->property("selectedFile").toUrl().toLocalFile());
  // The dialog counts filters from 0 and FFilterIndex from 1, so the first filter is stored as 1.
  // Without a filter object the caller's index stays.
  if (auto* filter = dialog->property("selectedNameFilter").value<QObject*>())
    ARequest.FFilterIndex = filter->property("index").toInt() + 1;
  return true;
}

bool TQXGUIxFMXPrompts::OpenFile(TQXFileRequest& ARequest) { return RunFileDialog(ARequest, false); }

bool TQXGUIxFMXPrompts::SaveFile(TQXFileRequest& ARequest) { return RunFileDialog(ARequest, true); }

// An empty result means that the user cancelled.
String TQXGUIxFMXPrompts::BrowseForFolder(const String& ATitle) {
  QQmlEngine engine;
  std::unique_ptr<QObject> dialog = NewDialog(engine, "FMXFolderDialog.qml", ATitle);
  return RunDialog(dialog.get()) ? QXFromQString(dialog->property("selectedFolder").toUrl().toLocalFile()) : String();
}

}  // namespace Quonix
