// The base form of the library's dialogs and editors: a title strip with a picture and a prompt,
// the client area of the derived form, a button strip with OK and Cancel, and the window's
// position and size remembered in the per-user settings store, one section per form name.
#pragma once

#include "QXForm.h"
#include "RtlIni.h"

class QFrame;
class QLabel;
class QPushButton;

namespace Quonix {

class TfrmQXGUIxFormsOptsBase : public QXForm {
 public:
  // AName: the form's name, which names its settings section.
  explicit TfrmQXGUIxFormsOptsBase(const String& AName = u"frmQXGUIxFormsOptsBase");

  // The derived form's controls go here (it sets the layout).
  QWidget* GetClientArea() const { return FClientArea; }
  QLabel* GetPrompt() const { return FLblPrompt; }
  QPushButton* GetOkButton() const { return FBtnOk; }
  QPushButton* GetCancelButton() const { return FBtnCancel; }

  // Centred on the main form, then the stored state when the form has a section; a store that
  // cannot be read leaves the form so.
  void LoadState();
  // Writes the state; a store that cannot be written is passed over.
  void SaveState();

 protected:
  // "State" (0 normal, 2 maximised; 1 changes nothing) and, in the normal state, "Width",
  // "Height", "Top" and "Left". A stored place on no screen (a screen since detached), or a size
  // below the form's minimum, is not taken: the form stays centred on the main form.
  virtual void LoadFormState(TCustomIniFile& AIni);
  virtual void SaveFormState(TCustomIniFile& AIni);
  String GetSection() const { return QXFromQString(objectName()); }

 private:
  // True when the title strip of a window at this place would be on some screen.
  static bool IsReachable(const QRect& AGeometry);
  QFrame* FPnlTop;
  QLabel* FLblPrompt;
  QWidget* FClientArea;
  QFrame* FPnlButtons;
  QPushButton* FBtnOk;
  QPushButton* FBtnCancel;
};

}  // namespace Quonix
