// The base of the Quick family's dialog windows, and the routines that make a window that is not
// modal behave so. A form is a Qt Quick window over a QML view from the library's resources (the
// base view: a title strip with a picture and the prompt, the derived form's client area, a
// button strip with OK and Cancel); the form reaches the view's controls by object name and
// takes their signals through QXQuickConnect. Its show event fires on the first activation
// after it was made or hidden, never on later ones; with FCentered it is placed in the middle of
// the visible main window, else of the screen, on every activation. The window's state is kept
// in the per-user settings store, one section per form name.
//
// Showing modally runs a nested event loop until the window is hidden; a modal result other
// than mrNone hides it. The window's own close button and Escape give mrCancel.
#pragma once

#include <QPointer>
#include <QQuickView>
#include <functional>
#include <vector>

#include "QXApplication.h"
#include "QXPrompts.h"
#include "RtlIni.h"

class QQuickItem;
class QWidget;

namespace Quonix {

struct TQXGUIxFormState;

// The item or object named AName among ARoot's children and child items, at any depth; nil when
// there is none.
QObject* QXQuickFind(QObject* ARoot, const QString& AName);
// Calls AFunction, guarded (QXGuarded), each time ASender emits the signal ASignal (written as
// SIGNAL() writes it, "2clicked()"), for as long as ASender lives or until the answered relay is
// deleted. Nothing (and nil) without a sender.
QObject* QXQuickConnect(QObject* ASender, const char* ASignal, std::function<void()> AFunction);

class TfrmQXGUIxFMXOptsBase : public QQuickView {
 public:
  // AName: the form's name, which names its settings section; AView: the QML file of the form in
  // the library's resources.
  explicit TfrmQXGUIxFMXOptsBase(const String& AName = u"frmQXGUIxFMXOptsBase",
                                 const QString& AView = QStringLiteral("FMXOptsBase.qml"));
  ~TfrmQXGUIxFMXOptsBase() override;

  String GetName() const { return QXFromQString(objectName()); }
  String GetCaption() const { return QXFromQString(title()); }
  void SetCaption(const String& AValue) { setTitle(QXToQString(AValue)); }
  // The named control of the view; nil when it has none.
  QObject* Control(const char* AName) const;
  // A control's property, and setting it.
  QVariant Get(const char* AControl, const char* AProperty) const;
  void Set(const char* AControl, const char* AProperty, const QVariant& AValue) const;
  void SetPrompt(const String& AValue) const { Set("lblPrompt", "text", QXToQString(AValue)); }
  // The size of the window's inside.
  void SetClientSize(int AWidth, int AHeight) { resize(AWidth, AHeight); }
  // 0 normal, 1 minimised, 2 maximised.
  int GetWindowState() const;
  void SetWindowState(int AValue);
  bool GetTopMost() const { return flags().testFlag(Qt::WindowStaysOnTopHint); }
  void SetTopMost(bool AValue) { setFlag(Qt::WindowStaysOnTopHint, AValue); }

  // mrNone while the form is open. Setting another result hides it (ends ShowModal).
  int GetModalResult() const { return FModalResult; }
  void SetModalResult(int AValue);
  // Shows the form and waits in a nested event loop until it is hidden; answers the modal result.
  int ShowModal();

  // Centred over the main form on activation, and the stored state when the form has a section;
  // every failure on the way is passed over.
  void LoadState();
  // Writes the state; a store that cannot be written is passed over.
  void SaveState();

  // Centre the form over the application's main window (the screen without a visible one) on
  // every activation.
  bool FCentered = false;
  // The form's show event (on the first activation after it was made or hidden) and hide event.
  std::function<void()> OnShow;
  std::function<void()> OnHide;

 protected:
  // "State" (0 normal, 2 maximised, 1 changes nothing) and, in the normal state, "Width",
  // "Height", "Top" and "Left", each defaulting to the current value.
  virtual void LoadFormState(TCustomIniFile& AIni);
  virtual void SaveFormState(TCustomIniFile& AIni);
  // The show event on the first activation since the form was made or hidden, then the centring.
  virtual void FormActivate();
  // The form was hidden: the next activation fires the show event again.
  virtual void FormClose();
  // Escape: mrCancel while the Cancel button is shown and enabled.
  virtual void FormEscape();
  // The Cancel button: mrCancel.
  virtual void btnCancelClick() { SetModalResult(mrCancel); }
  // The window's close button: mrCancel, which hides the form.
  virtual void FormCloseButton() { SetModalResult(mrCancel); }

  bool event(QEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

 private:
  // The place of the form's middle: over the visible main window, else over the screen.
  void Centre();
  // What the settings store keeps of the form now.
  TQXGUIxFormState FormState() const;
  bool FShown = false;
  int FModalResult = mrNone;
};

// The windows a modal state disabled, and the one to activate again. Widget top-levels are
// disabled whole; a Quick window's content item is disabled, which takes its input away.
struct TQXGUIxFMXModalData {
  std::vector<QPointer<QWidget>> FWidgets;
  std::vector<QPointer<QQuickItem>> FContents;
  QPointer<QWindow> FActiveWindow;
};

// Releases the mouse from whichever widget or Quick item holds it and ends a drag in progress.
void QXGUIxFMXCancel();
// Disables every visible, enabled top-level window but AForm (the widget top-levels and the
// content items of the Quick windows); with AKeepActive the active window is remembered, else
// none. A failure part-way enables again what was disabled and propagates.
TQXGUIxFMXModalData* QXGUIxFMXBeginModal(QWindow* AForm, bool AKeepActive);
// Enables the windows that still exist, activates the remembered one when set, frees the data and
// clears the reference.
void QXGUIxFMXEndModal(TQXGUIxFMXModalData*& AData);

// Prepares the editor of a parameter of type AType (controls of a Quick view: a combo box, a text
// field and a file edit, each with a "text" property and the combo's "model" and "currentIndex")
// and answers which one it is: 1 the combo, 0 the edit, 2 the file edit. "@L" True/False and
// "@Y" Yes/No with the second one chosen; "@I" the text "0"; "@S" or empty an empty text;
// "@F:<filter>" an empty file name, the filter followed by "All Files" and the first filter
// chosen; anything else: the ";"-separated names to choose from, none chosen. Only the control
// the type calls for is touched; the others may be nil.
int QXGUIxFMXSetupEditor(QObject* ACombo, QObject* AEdit, QObject* AFileEdit, const String& AType,
                         TQXFileRequest* AFileDialog);

}  // namespace Quonix
