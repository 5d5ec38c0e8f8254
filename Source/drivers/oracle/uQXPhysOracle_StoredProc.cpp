// The Oracle command's stored procedures: with fiMeta the routine is described and called through
// the block the describer builds, its parameters defined from the description (BOOLEAN in the
// connection's form); else a plain call of the parameters the caller gave. Without a cursor to
// show, the errors 1305 and 1308.
#include "RtlString.h"
#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using DT = TOCIVarDataType;
using VT = TOCIVarType;
using CK = TQXPhysCommandKind;

// The result flag is tested before the variable type, so a function's result becomes ptResult
// whatever its type says; odRet without the flag counts as a plain output.
TParamType ParamTypeOf(VT AType, bool AIsResult) {
  if (AIsResult) return TParamType::ptResult;
  switch (AType) {
    case VT::odIn: return TParamType::ptInput;
    case VT::odOut:
    case VT::odRet: return TParamType::ptOutput;
    case VT::odInOut: return TParamType::ptInputOutput;
    default: return TParamType::ptUnknown;
  }
}

}  // namespace

bool TQXPhysOracleCommand::IsStoredProc() const {
  return FCommandKind == CK::skStoredProc || FCommandKind == CK::skStoredProcWithCrs ||
         FCommandKind == CK::skStoredProcNoCrs;
}

// The emptied FDbCommandText doubles as a signal: if no description has filled it by the second
// test, the plain call is generated. That path decodes the name again, this time without
// normalizing it.
void TQXPhysOracleCommand::PrepareStoredProc() {
  IPtr<IQXPhysConnectionMetadata> meta;
  FConnection->CreateMetadata(meta);
  FDbCommandText.clear();
  const String text = Trim(FCommandText);
  if (FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta)) {
    TQXPhysParsedName name;
    meta->DecodeObjName(text, name, this, {TQXPhysDecodeOption::doNormalize});
    DescribeStoredProc(name);
  }
  if (FDbCommandText.empty()) {
    TQXPhysParsedName name;
    meta->DecodeObjName(text, name, this, {});
    GenerateStoredProcCall(name, CK::skStoredProc);
  }
}

void TQXPhysOracleCommand::DescribeStoredProc(const TQXPhysParsedName& AName) {
  String package = AName.FBaseObject, procedure = AName.FObject;
  // The reference picks the outermost part of the name, which must carry both schema and link.
  // Schema S, package P, procedure R and link L give package "S.P@L" and procedure "R"; without a
  // package, the procedure becomes "S.R@L".
  String& owner = package.empty() ? procedure : package;
  if (!AName.FSchema.empty()) owner = AName.FSchema + u"." + owner;
  if (!AName.FLink.empty()) owner += u"@" + AName.FLink;
  TQXPhysOracleConnection* conn = GetOraConnection();
  std::unique_ptr<TOCIPLSQLDescriber> describer =
      TOCIPLSQLDescriber::CreateForProc(conn->GetService(), package, procedure, GetOverload(), this);
  describer->SetBoolType(DT::otBoolean);
  describer->SetBindByName(FParams->GetBindMode() == TQXParamBindMode::pbByName);
  const bool integers = conn->GetBooleanFormat() == DT::otInteger;
  describer->SetBoolTrue(integers ? u"1" : u"'T'");
  describer->SetBoolFalse(integers ? u"0" : u"'F'");
  try {
    describer->Describe();
    describer->LocateProc(false);
    // The caller's parameters are dropped only once the routine has been described and located, so
    // a failure in either step leaves them in place. BuildSQL then refills the list through
    // DefineParam while it writes the block.
    FParams->Clear();
    describer->BuildSQL(FDbCommandText,
                        [this](const String& ANm, VT AVt, DT ADt, ub4 ASz, int APrec, int AScale, bool AIsTable,
                               bool AIsResult) { DefineParam(ANm, AVt, ADt, ASz, APrec, AScale, AIsTable, AIsResult); });
  } catch (...) {
    describer->CleanUp();
    throw;
  }
  describer->CleanUp();
  // This must follow BuildSQL, because DefineParam switches the kind when it meets a cursor. A
  // kind still undecided here means that none was reported; a kind set explicitly beforehand is
  // kept.
  if (FCommandKind == CK::skStoredProc) FCommandKind = CK::skStoredProcNoCrs;
}

void TQXPhysOracleCommand::DefineParam(const String& AName, VT AVarType, DT AType, ub4 ASize, int APrec, int AScale,
                                       bool AIsTable, bool AIsResult) {
  TQXFormatOptions* format = FOptions->GetFormatOptions();
  const TQXOraTypeInfo src = MapOraType(AType, ASize, APrec, AScale);
  T dest = T::dtUnknown;
  uint32_t destSize = src.FLen;
  format->ResolveDataType(AName, src.FType, src.FLen, src.FPrec, src.FScale, dest, destSize, true);
  // Without a resolved target type the parameter keeps the type mapped from Oracle, and the field
  // definition below is derived from that.
  if (dest == T::dtUnknown) dest = src.FType;
  TFieldType fieldType;
  uint32_t fieldSize;
  int32_t fieldPrec, fieldScale;
  format->ColumnDef2FieldDef(dest, destSize, src.FPrec, src.FScale, src.FAttrs, fieldType, fieldSize, fieldPrec,
                             fieldScale);
  TQXParam* param =
      FParams->Add(AName, fieldType, static_cast<int32_t>(fieldSize), ParamTypeOf(AVarType, AIsResult));
  // Read after the addition, the count is a position from 1: the first parameter of the cleared
  // list gets 1.
  param->SetPosition(FParams->GetCount());
  param->SetQXDataType(dest);
  param->SetPrecision(fieldPrec);
  param->SetNumericScale(fieldScale);
  param->SetArrayType(AIsTable ? TQXParamArrayType::atPLSQLTable : TQXParamArrayType::atScalar);
  // Only the undecided kind changes, so the first cursor or nested data set settles it and later
  // parameters leave it alone.
  if (FCommandKind == CK::skStoredProc && (AType == DT::otCursor || AType == DT::otNestedDataSet))
    FCommandKind = CK::skStoredProcWithCrs;
}

void TQXPhysOracleCommand::NoCursorError() {
  if (IsStoredProc() && FParams->GetCount() == 0 && !FetchOptions()->GetItems().Contains(TQXFetchItem::fiMeta))
    Error(1308);
  Error(1305);
}

}  // namespace Quonix
