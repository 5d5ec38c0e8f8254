// The field list editor: the user picks an ordered list of a dataset's field names for a property
// that holds them as one text with ";" between the names.
#pragma once

#include "uQXGUIxFormsControls.h"
#include "uQXGUIxFormsfOptsBase.h"

namespace Quonix {

class TDataSet;

class TfrmQXGUIxFormsFields : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsFields();

  // Shows the dialog over ADataSet's fields (none without a dataset) with the names of AFields
  // included; true when the user chose OK, and AFields then holds the included names joined with
  // ";". Cancel leaves AFields as it was.
  static bool EditFields(String& AFields, TDataSet* ADataSet, const String& ACaption);

  // The source list gets the dataset's field names (its fields, else its field definitions); each
  // name of AFields found there, without regard to case, moves to the included list as the text
  // writes it; names not found, and names given again, are dropped.
  void SetDSFields(const String& AFields, TDataSet* ADataSet);
  // The included names in their order, joined with ";" and no blanks.
  String GetFields() const;

  TQXGUIxFormsDblListBox* GetFieldsBox() const { return FLbFields; }

 private:
  TQXGUIxFormsDblListBox* FLbFields;
};

}  // namespace Quonix
