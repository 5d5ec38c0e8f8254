/*
 * Keeps the modal result of a dialog and its place on the screen. Each way of ending the dialog
 * through done(), accept() or reject() meets in SetModalResult(), which stores the result and lets
 * QDialog leave exec(); ShowModal() then reads the stored result rather than exec()'s own.
 */
#include "QXForm.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace Quonix {

QXForm::QXForm() : QDialog(nullptr) {}

void QXForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  move(ALeft, ATop);
  resize(AWidth, AHeight);
}

int QXForm::GetWindowState() const {
  const Qt::WindowStates state = windowState();
  // Minimised is tested first, so a window carrying both flags answers 1.
  if (state.testFlag(Qt::WindowMinimized)) return 1;
  if (state.testFlag(Qt::WindowMaximized)) return 2;
  return 0;
}

void QXForm::SetWindowState(int AValue) {
  switch (AValue) {
    case 1:
      setWindowState(Qt::WindowMinimized);
      break;
    case 2:
      setWindowState(Qt::WindowMaximized);
      break;
    default:
      setWindowState(Qt::WindowNoState);
      break;
  }
}

void QXForm::SetStayOnTop(bool AValue) {
  if (GetStayOnTop() == AValue) return;
  // Read before the flag changes, because afterwards the window is hidden and isVisible() would
  // answer false.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, AValue);  // hides the window
  if (visible) show();
}

void QXForm::SetModalResult(int AValue) {
  FModalResult = AValue;
  // The qualified call goes past the override of done(), which would call back into this method
  // without end.
  if (AValue != mrNone) QDialog::done(AValue);
}

void QXForm::SetButtonModalResult(QAbstractButton* AButton, int AModalResult) {
  QObject::connect(AButton, &QAbstractButton::clicked, this, [this, AModalResult] { SetModalResult(AModalResult); });
}

int QXForm::ShowModal() {
  FModalResult = mrNone;
  Prepare();
  exec();
  if (FModalResult == mrNone) FModalResult = mrCancel;
  if (FModalResult == mrOk) WriteBack();
  return FModalResult;
}

void QXForm::done(int AResult) {
  // QDialog's own codes: Accepted is 1, as mrOk; Rejected (0) stands for a cancel.
  SetModalResult(AResult == QDialog::Rejected ? mrCancel : AResult);
}

void QXForm::showEvent(QShowEvent* AEvent) {
  if (!AEvent->spontaneous()) {
    PlaceOnShow();
    // Clears the result of an earlier showing, so a form can be shown again.
    FModalResult = mrNone;
  }
  QDialog::showEvent(AEvent);
  if (OnShow && !AEvent->spontaneous()) QXGuarded(OnShow)();
}

void QXForm::closeEvent(QCloseEvent* AEvent) {
  if (OnClose) QXGuarded(OnClose)();
  if (FModalResult == mrNone) FModalResult = mrCancel;
  QDialog::closeEvent(AEvent);
}

void QXForm::PlaceOnShow() {
  if (FPosition == TQXFormPosition::poDesigned || GetWindowState() != 0) return;
  QRect area;
  QWidget* mainForm = QXApplication::Instance() ? QXApplication::Instance()->MainForm() : nullptr;
  if (FPosition == TQXFormPosition::poMainFormCenter && mainForm && mainForm != this && mainForm->isVisible())
    area = mainForm->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isNull()) return;
  QRect frame = frameGeometry();
  // A 400 x 300 frame in an area of 1920 x 1040 at (0, 0) gets its top left corner at (760, 370).
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

}  // namespace Quonix
