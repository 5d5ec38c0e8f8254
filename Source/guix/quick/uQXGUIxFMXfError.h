// The error dialog of the Quick family: a database failure with its native errors, the failing
// command and its parameters, and the exception's own class, code and object, in a top-most
// form that is filled on every activation. Copy puts it all on the clipboard through the
// platform's clipboard service (nothing without one). The implementation, a singleton, takes
// its place in the application's exception handler chain as the forms family's does.
#pragma once

#include "uQXGUIxFMXfOptsBase.h"
#include "uQXGUIxManager.h"

namespace Quonix {

class TfrmQXGUIxFMXError : public TfrmQXGUIxFMXOptsBase, public TQXGUIxErrorForm {
 public:
  TfrmQXGUIxFMXError();

  String GetErrorCaption() const override { return GetCaption(); }
  void SetErrorCaption(const String& AValue) override { SetCaption(AValue); }
  bool GetErrorStayOnTop() const override { return GetTopMost(); }
  void SetErrorStayOnTop(bool AValue) override { SetTopMost(AValue); }
  void Execute(EQXDBEngineException* AException) override;

  // The item CurItem in the five item fields, the arrows enabled as they lead somewhere.
  void ShowError();
  // The command text and its parameters; the "Query" page only when it has something to show.
  void ShowCommand();
  // Opens or closes the details part.
  void DetailsBtnClick();
  void BackClick();
  void NextClick();
  // The text Copy puts on the clipboard; every line ends with CR LF.
  String CopyText() const;
  void btnCopyClick();


 protected:
  // Fills the form from the exception being shown, on every activation.
  void FormActivate() override;
  // Escape closes the form.
  void FormEscape() override { SetModalResult(mrCancel); }
  // The Cancel button is the details button: no cancel role, no modal result.
  void btnCancelClick() override { DetailsBtnClick(); }

 private:
  void UpdateLayout();
  String Field(const char* AName) const { return QXFromQString(Get(AName, "text").toString()); }

  EQXDBEngineException* FError = nullptr;
  int FDetailsHeight = 0;
  int CurItem = 0;
  String FDetails;
};

// The forms family has a class of this name too; this one lives in a namespace of its own, so the
// two never meet in one program.
namespace FMX {

class TQXGUIxErrorDialogImpl : public TQXGUIxErrorDialogImplBase {
  QX_OBJECT_CLASS(TQXGUIxErrorDialogImpl, TQXGUIxErrorDialogImplBase)
 public:
  ~TQXGUIxErrorDialogImpl() override;

  // The form, made on first need; nil until then.
  static TfrmQXGUIxFMXError* GetForm() { return GForm; }

 protected:
  TQXGUIxErrorForm* Form() override;
  TQXGUIxErrorForm* ExistingForm() override { return GForm; }

 private:
  static inline TfrmQXGUIxFMXError* GForm = nullptr;
};

}  // namespace FMX

void QXGUIxFMXfErrorInitialize();
void QXGUIxFMXfErrorFinalize();

}  // namespace Quonix
