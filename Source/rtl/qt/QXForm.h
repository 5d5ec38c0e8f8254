// The base of the library's dialogs: a parentless top-level window (QDialog) with the class
// library's form behaviour. A form closes with a modal result; showing it modally runs three
// steps, which tests run one by one instead of entering the event loop of exec():
//   Prepare    fill the controls from what the form edits;
//   exec       the user works, until a modal result closes the form;
//   WriteBack  take the controls' values back (only when the result is mrOk).
#pragma once

#include <QDialog>
#include <functional>

#include "QXApplication.h"

class QAbstractButton;

namespace Quonix {

QX_ENUM(TQXFormPosition, poDesigned, poMainFormCenter, poScreenCenter)

class QXForm : public QDialog {
 public:
  QXForm();

  String GetCaption() const { return QXFromQString(windowTitle()); }
  void SetCaption(const String& AValue) { setWindowTitle(QXToQString(AValue)); }
  int GetLeft() const { return x(); }
  int GetTop() const { return y(); }
  int GetWidth() const { return width(); }
  int GetHeight() const { return height(); }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetClientSize(int AWidth, int AHeight) { resize(AWidth, AHeight); }
  // 0 normal, 1 minimised, 2 maximised.
  int GetWindowState() const;
  void SetWindowState(int AValue);
  // Where the form appears when shown: where it was put, centred on the main form (on the screen
  // without one), or centred on the screen.
  TQXFormPosition GetPosition() const { return FPosition; }
  void SetPosition(TQXFormPosition AValue) { FPosition = AValue; }
  bool GetStayOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
  // A visible form is shown again, since Qt applies the flag when a window is shown.
  void SetStayOnTop(bool AValue);

  // mrNone while the form is open. Setting another result closes it (ends exec()).
  int GetModalResult() const { return FModalResult; }
  void SetModalResult(int AValue);
  // A click on the button sets the form's modal result.
  void SetButtonModalResult(QAbstractButton* AButton, int AModalResult);

  // Prepare, exec, and WriteBack when the result is mrOk; answers the modal result.
  int ShowModal();
  virtual void Prepare() {}
  virtual void WriteBack() {}

  std::function<void()> OnShow;
  std::function<void()> OnClose;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  // Esc and the window's close button give mrCancel, an accepted dialog mrOk.
  void done(int AResult) override;
  void accept() override { SetModalResult(mrOk); }
  void reject() override { SetModalResult(mrCancel); }

 private:
  void PlaceOnShow();
  TQXFormPosition FPosition = TQXFormPosition::poDesigned;
  int FModalResult = mrNone;
};

}  // namespace Quonix
