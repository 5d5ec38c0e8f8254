// The About box of a module of the library: a frameless picture with the module's version, legal
// notice and web address; a click on it, or Escape, closes it. The address is opened, on a click
// on its label, only when it is an http or https address.
#pragma once

#include "QXForm.h"
#include "RtlLibrary.h"

class QLabel;

namespace Quonix {

class TfrmQXGUIxFormsAbout : public QXForm {
 public:
  TfrmQXGUIxFormsAbout();

  // Shows the box modally for the module (nil: the library's own), centred on the main form.
  static void Execute(HMODULE AModHInst, const String& ACaption);
  // The texts of the module's version information; for a file that is none of the library's
  // modules "Quonix " and the program's file name, with the library's own version, notice and
  // home page. The caption is ACaption, else "<product> About".
  void Setup(HMODULE AModHInst, const String& ACaption);
  // The texts the box shows for a file: product, version, legal notice and web address, as
  // Setup finds them (the library's own for a file that is none of its modules).
  static void VersionTexts(const String& AFileName, String& AProduct, String& AVersionName, String& ANotice,
                           String& AInformation);
  // Fills the box from a module's file name (what Setup does after finding the file).
  void SetupFile(const String& AFileName, const String& ACaption);

  // Closes the box.
  void Image1Click();
  // Opens the link label's text when it is an http or https address; other texts stay as shown.
  void lblInternetLinkClick();
  // Whether the text is an address the link label may hand to the desktop.
  static bool IsWebAddress(const String& AText);

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  QLabel* FImage1;
  QLabel* FLblVersion;
  QLabel* FLblCopyright;
  QLabel* FLblInternetLink;
};

}  // namespace Quonix
