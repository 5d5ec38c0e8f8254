// What the query editor decides, apart from its window: the texts of its Structure page (a
// column's type with its size, precision and scale, its attributes and its origin), the text a
// parameter or macro value is shown as and the value a typed text stands for, and the keeper of
// the edited query's four option sets, which the editor shares with its working query and gives
// back their own values when the user cancels.
#pragma once

#include <array>

#include "uQXCompClient.h"

namespace Quonix {

class TQXDatSColumn;

// "Int32(10)", "BCD(18, 4)", "DateTime(*, 3 msec)", "WideString(40)": the type's name and what
// its size, precision and scale say of it.
String QXQEditTypeText(TQXDataType AType, int64_t ASize, int APrecision, int AScale);
// The six cells of a Structure row: name, type, attributes ("; "-joined), source column
// ("table.column"), source type, source type name.
std::array<String, 6> QXQEditStructureRow(TQXDatSColumn* AColumn);

// "<unassigned>", "<null>", else the value as text.
String QXQEditValueText(const Variant& AValue);
// The value a typed text stands for: "<unassigned>" and "<null>" in any case, else the text
// converted to AType (varError: the text itself).
Variant QXQEditTextValue(const String& AText, TVarType AType);

// The object after FROM of the SELECT in ASQL as the SQL preprocessor reads it in the dialect of
// AMetadata (required); empty when there is none.
String QXQEditTableNameOf(const String& ASQL, IQXPhysConnectionMetadata* AMetadata);

// Takes the own values of the four option sets at its creation; Restore gives them back, so the
// sets answer again exactly as they did (values set then are set again, the others follow the
// parent level again).
class TQXGUIxFormsQEditOptionsKeeper {
 public:
  explicit TQXGUIxFormsQEditOptionsKeeper(IQXStanOptions* AOptions);
  void Restore();

 private:
  IPtr<IQXStanOptions> FOptions;
  IPtr<IQXStanOptions> FKept;
};

}  // namespace Quonix
