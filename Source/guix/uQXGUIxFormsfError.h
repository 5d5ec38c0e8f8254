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

class TfrmQXGUIxFormsError : public TfrmQXGUIxFormsOptsBase, public TQXGUIxErrorForm {
 public:
  TfrmQXGUIxFormsError();

  String GetErrorCaption() const override { return GetCaption(); }
  void SetErrorCaption(const String& AValue) override { SetCaption(AValue); }
  bool GetErrorStayOnTop() const override { return GetStayOnTop(); }
  void SetErrorStayOnTop(bool AValue) override { SetStayOnTop(AValue); }
  // The item fields on its first item.
  void Execute(EQXDBEngineException* AException) override;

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

  // The form, made on first need; nil until then.
  static TfrmQXGUIxFormsError* GetForm() { return GForm; }
  // When the application goes, the form goes with it.
  static void ApplicationStarts(bool AStarting);

 protected:
  TQXGUIxErrorForm* Form() override;
  TQXGUIxErrorForm* ExistingForm() override { return GForm; }

 private:
  static inline TfrmQXGUIxFormsError* GForm = nullptr;
};

void QXGUIxFormsfErrorInitialize();
void QXGUIxFormsfErrorFinalize();

}  // namespace Quonix
