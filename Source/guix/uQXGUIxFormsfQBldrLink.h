// The query builder's link options: the two linked columns, shown read-only, and the join
// operator and join type to choose.
#pragma once

#include <QButtonGroup>

#include "uQXGUIxFormsfOptsBase.h"

class QLineEdit;

namespace Quonix {

class TfrmQXGUIxFormsQBldrLink : public TfrmQXGUIxFormsOptsBase {
 public:
  TfrmQXGUIxFormsQBldrLink();

  // ALinkOpt and ALinkType: indexes of the operator and the type, as a link keeps them.
  void SetLink(const String& ATable1, const String& AColumn1, const String& ATable2, const String& AColumn2,
               int ALinkOpt, int ALinkType);
  int GetLinkOpt() const { return FLinkOpt->checkedId(); }
  int GetLinkType() const { return FLinkType->checkedId(); }

 private:
  QButtonGroup* FLinkOpt;
  QButtonGroup* FLinkType;
  QLineEdit* FEdtTable1;
  QLineEdit* FEdtColumn1;
  QLineEdit* FEdtTable2;
  QLineEdit* FEdtColumn2;
};

}  // namespace Quonix
