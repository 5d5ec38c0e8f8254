/*
 * Turns column types and variant values into text, reads typed text back into values, finds the
 * table of a statement, and saves and restores a query's options. A Structure row uses the type
 * text twice, for the column's own type and for its source type. The two value functions share
 * their marker texts, so what one shows the other reads back. The options keeper copies the four
 * sets when it is created, so it must exist before the first edit that Restore is to undo.
 */
#include "uQXGUIxFormsQEditModel.h"

#include "uQXDatSManager.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanConst.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

constexpr const char16_t* CUnassigned = u"<unassigned>";
constexpr const char16_t* CNull = u"<null>";

// A precision of 0 is shown as a star: 18 and 4 give "(18, 4)", 0 and 4 give "(*, 4)".
String PrecisionScale(int APrecision, int AScale) {
  return APrecision != 0 ? Format(u"(%d, %d)", {APrecision, AScale}) : Format(u"(*, %d)", {AScale});
}

}  // namespace

String QXQEditTypeText(TQXDataType AType, int64_t ASize, int APrecision, int AScale) {
  using enum TQXDataType;
  String text(C_QX_DataTypeNames[Ord(AType)]);
  // The ranges follow the declaration order of TQXDataType, so a type inserted between two ends
  // takes on their format.
  const auto in = [AType](TQXDataType AFirst, TQXDataType ALast) { return AType >= AFirst && AType <= ALast; };
  if (in(dtSByte, dtUInt64)) {
    if (APrecision > 0) text += Format(u"(%d)", {APrecision});
  } else if (in(dtSingle, dtFmtBCD)) {
    // Written even when both are 0, which gives "(*, 0)"; the intervals below drop the bracket in
    // that case.
    text += PrecisionScale(APrecision, AScale);
  } else if (AType == dtDateTime || AType == dtTime || AType == dtDateTimeStamp) {
    if (AScale > 0) text += Format(u"(*, %d msec)", {AScale});
  } else if (in(dtTimeIntervalFull, dtTimeIntervalDS)) {
    if (APrecision != 0 || AScale != 0) text += PrecisionScale(APrecision, AScale);
  } else if (AType == dtAnsiString || AType == dtWideString || AType == dtByteString) {
    text += Format(u"(%d)", {ASize});
  }
  // Types in none of these groups show their name alone.
  return text;
}

std::array<String, 6> QXQEditStructureRow(TQXDatSColumn* AColumn) {
  String attrs;
  for (int i = 0; i < EnumCount<TQXDataAttribute>(); ++i)
    if (AColumn->GetAttributes().Contains(static_cast<TQXDataAttribute>(i)))
      attrs += (attrs.empty() ? u"" : u"; ") + String(C_QXDataAttributeNames[i]);
  const String& tab = AColumn->GetOriginTabName();
  const String& col = AColumn->GetOriginColName();
  // With only one of the two known, the sum is that one, without a stray dot.
  const String origin = !tab.empty() && !col.empty() ? tab + u"." + col : tab + col;
  return {AColumn->GetName(),
          QXQEditTypeText(AColumn->GetDataType(), AColumn->GetSize(), AColumn->GetPrecision(), AColumn->GetScale()),
          attrs,
          origin,
          QXQEditTypeText(AColumn->GetSourceDataType(), AColumn->GetSourceSize(), AColumn->GetSourcePrecision(),
                          AColumn->GetSourceScale()),
          AColumn->GetSourceDataTypeName()};
}

String QXQEditValueText(const Variant& AValue) {
  // Both markers are tested before the conversion, so that neither state can be taken for an empty
  // string.
  if (VarIsEmpty(AValue)) return CUnassigned;
  if (VarIsNull(AValue)) return CNull;
  return VarToStr(AValue);
}

Variant QXQEditTextValue(const String& AText, TVarType AType) {
  // The markers must be caught before the conversion, which would try to read them as a value of
  // AType.
  if (SameText(AText, CUnassigned)) return Variant::Unassigned();
  if (SameText(AText, CNull)) return Variant::Null();
  if (AType == varError) return Variant(AText);
  return VarAsType(Variant(AText), AType);
}

String QXQEditTableNameOf(const String& ASQL, IQXPhysConnectionMetadata* AMetadata) {
  TQXPhysPreprocessor pp;
  pp.SetConnMetadata(AMetadata);
  // Source and metadata must be set before Execute, and the table name is there only after it.
  pp.SetSource(ASQL);
  pp.SetInstrs({TQXPhysPreprocessorInstr::piParseSQL});
  pp.Execute();
  return pp.GetSQLFromValue();
}

// ---------------------------------------------------------------------------------------------

namespace {

// The kept set needs the class of the edited one, so that values only a bottom set has, such as
// the update table name, are kept too.
TQXCustomOptionsClass UpdateClassOf(TQXUpdateOptions* AOpts) {
  if (dynamic_cast<TQXBottomUpdateOptions*>(AOpts)) return TQXBottomUpdateOptions::StaticClass();
  return TQXUpdateOptions::StaticClass();
}

TQXCustomOptionsClass ResourceClassOf(TQXResourceOptions* AOpts) {
  if (dynamic_cast<TQXBottomResourceOptions*>(AOpts)) return TQXBottomResourceOptions::StaticClass();
  if (dynamic_cast<TQXTopResourceOptions*>(AOpts)) return TQXTopResourceOptions::StaticClass();
  return TQXResourceOptions::StaticClass();
}

}  // namespace

TQXGUIxFormsQEditOptionsKeeper::TQXGUIxFormsQEditOptionsKeeper(IQXStanOptions* AOptions)
    : FOptions(AOptions),
      FKept(new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                    UpdateClassOf(AOptions->GetUpdateOptions()),
                                    ResourceClassOf(AOptions->GetResourceOptions()), nullptr)) {
  // The copy is made without a parent, so it holds the sets' own values apart from the levels
  // above.
  FKept->GetFetchOptions()->Assign(FOptions->GetFetchOptions());
  FKept->GetFormatOptions()->Assign(FOptions->GetFormatOptions());
  FKept->GetUpdateOptions()->Assign(FOptions->GetUpdateOptions());
  FKept->GetResourceOptions()->Assign(FOptions->GetResourceOptions());
}

void TQXGUIxFormsQEditOptionsKeeper::Restore() {
  auto back = [](TQXCustomOptions* ATarget, TQXCustomOptions* AKept) {
    // Needed before Assign: a value set only during the edit is not among the kept ones and would
    // otherwise survive the cancel.
    ATarget->RestoreDefaults();
    ATarget->Assign(AKept);
  };
  back(FOptions->GetFetchOptions(), FKept->GetFetchOptions());
  back(FOptions->GetFormatOptions(), FKept->GetFormatOptions());
  back(FOptions->GetUpdateOptions(), FKept->GetUpdateOptions());
  back(FOptions->GetResourceOptions(), FKept->GetResourceOptions());
}

}  // namespace Quonix
