// The monitor's options dialog: the event kinds written to the trace, the listening port and the
// buffers' mode, capacity and page-out file, on one vertical grid. The rules of its rows are
// TQXMoniOptionsRows'; the form shows them and takes the user's edits.
#pragma once

#include "RtlDateTime.h"
#include "fOptionsFrm_Model.h"
#include "uQXGUIxFormsfOptsBase.h"

namespace Quonix {

class QXVerticalGrid;

class TfrmOptions : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmOptions();

  // Shows the dialog over AOptions, with the "Port" row focused or the first one. True when the
  // user confirmed: the settings are changed in place and AClearBuffers tells whether the buffer
  // mode or capacity changed. False on Cancel, the settings untouched. The form is made on first
  // use and kept until the application goes.
  static bool Execute(TQXMoniOptions& AOptions, bool AFocusOnPort, bool& AClearBuffers);
  static TfrmOptions& Form();

  // The clock the proposed page-out file name is taken from (Now unless a test sets another);
  // answers the previous one.
  using TClock = TDateTime (*)();
  static TClock SetClock(TClock AClock);

  QXVerticalGrid* GetGrid() const { return cxVerticalGrid1; }
  // The buffer-mode row: the value at a list position, and the position of the value (0 for
  // none).
  void SetComboIndex(const String& ARow, int AIndex);
  int GetComboIndex(const String& ARow) const;

  // The three steps of Execute, apart for the tests: the rows from the settings, the user's work,
  // the settings from the rows.
  void Setup(TQXMoniOptions& AOptions, bool AFocusOnPort);
  void Prepare() override;
  void WriteBack() override;
  bool GetClearBuffers() const { return FClearBuffers; }

  // OK: rows that cannot be confirmed are told and the dialog stays open at the row to mend.
  void btnOkClick();
  // The page-out file's ellipsis: the save-file dialog over the row's name.
  void edtPageFileButtonClick();

 private:
  TQXMoniOptionsRows GetRows() const;
  void FocusRow(const String& AName);

  QXVerticalGrid* cxVerticalGrid1;
  TQXMoniOptions* FOptions = nullptr;
  bool FFocusOnPort = false;
  bool FClearBuffers = false;
};

}  // namespace Quonix
