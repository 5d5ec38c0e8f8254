// The error dialog of the forms family: a database failure with its native errors, the failing
// command and its parameters, and the exception's own class, code and object. The implementation
// is a singleton that takes its place in the application's exception handler chain as soon as it
// exists: database exceptions open the dialog, every other one goes on to the handler before it.
#pragma once

#include "uQXGUIxFormsfOptsBase.h"
#include "uQXGUIxManager.h"

class QPlainTextEdit;
class QLineEdit;
class QTabWidget;
class QTreeWidget;

namespace Quonix {

class EQXDBEngineException;
class TQXGUIxFormsMemo;

class TfrmQXGUIxFormsError : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsError();

  // Shows AException modally, the item fields on its first item, and brings back the window that
  // was active before.
  void Execute(EQXDBEngineException* AException);

  // Fills the form from the exception (done when the form shows; tests call it directly).
  void Fill(EQXDBEngineException* AException);
  // The item CurItem in the five item fields, the arrows enabled as they lead somewhere.
  void ShowError();
  // The command text and its parameters; the "Query" page only when it has something to show.
  void ShowCommand(EQXDBEngineException* AException);
  // Opens or closes the details part.
  void DetailsBtnClick();
  void BackClick();
  void NextClick();
  // The text the Copy button puts on the clipboard; every line ends with CR LF.
  String CopyText() const;
  void btnCopyClick();

  TQXGUIxErrorDialogEvent FOnShow;
  TQXGUIxErrorDialogEvent FOnHide;

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  // The form is filled as it shows.
  void showEvent(QShowEvent* AEvent) override;

 private:
  void UpdateLayout();
  // Esc closes, Ctrl+C and Ctrl+Insert copy: true when the key was one of them.
  bool FormKeyDown(QKeyEvent* AEvent);
  // FormKeyDown called from Qt: a failure goes to the application's handling.
  bool TakeKey(QKeyEvent* AEvent);
  QLineEdit* NewField(QWidget* AParent, const char* AName);

  EQXDBEngineException* FError = nullptr;
  int FDetailsHeight = 0;
  int CurItem = 0;
  String FDetails;

  QPlainTextEdit* FMemMsg;
  QPushButton* FBtnCopy;
  QWidget* FPnlAdvanced;
  QTabWidget* FPcAdvanced;
  QWidget* FTsQuery;
  QLineEdit* FEdtErrorCode;
  QLineEdit* FEdtErrorKind;
  QPlainTextEdit* FEdtMessage;
  QLineEdit* FEdtServerObject;
  QLineEdit* FEdtCommandTextOffset;
  QPushButton* FBtnPrior;
  QPushButton* FBtnNext;
  TQXGUIxFormsMemo* FMmCommandText;
  QTreeWidget* FLvCommandParams;
  QLineEdit* FEdtClassName;
  QLineEdit* FEdtQXCode;
  QLineEdit* FEdtQXObjName;
};

class TQXGUIxErrorDialogImpl : public TQXGUIxErrorDialogImplBase {
  QX_OBJECT_CLASS(TQXGUIxErrorDialogImpl, TQXGUIxErrorDialogImplBase)
 public:
  ~TQXGUIxErrorDialogImpl() override;

  TQXGUIxErrorDialogEvent GetOnShow() override;
  void SetOnShow(TQXGUIxErrorDialogEvent AValue) override;
  TQXGUIxErrorDialogEvent GetOnHide() override;
  void SetOnHide(TQXGUIxErrorDialogEvent AValue) override;
  String GetCaption() override;
  void SetCaption(const String& AValue) override;
  bool GetStayOnTop() override;
  void SetStayOnTop(bool AValue) override;

  // The form, made on first need; nil until then.
  static TfrmQXGUIxFormsError* GetForm() { return GForm; }
  // When the application goes, the form goes with it.
  static void ApplicationStarts(bool AStarting);

 protected:
  void ExecuteForm(EQXDBEngineException* AException) override;

 private:
  TfrmQXGUIxFormsError* Form();

  static inline TfrmQXGUIxFormsError* GForm = nullptr;
};

void QXGUIxFormsfErrorInitialize();
void QXGUIxFormsfErrorFinalize();

}  // namespace Quonix
