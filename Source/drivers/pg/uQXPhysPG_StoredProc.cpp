// The stored-routine describer of the PostgreSQL command: the arguments of a function or procedure
// from the server's catalog, and the command's parameters made of them.
#include <algorithm>

#include "RtlString.h"
#include "uQXPhysPG.h"
#include "uQXPhysPG_Internal.h"

namespace Quonix {

using namespace PgCommand;

namespace {

// The columns of the arguments query, counted from 0: the return type, the input argument
// types, all argument types, their modes and names, and (from 11 on) the routine's kind.
enum : int { CArgRetType = 1, CArgInTypes = 2, CArgAllTypes = 3, CArgModes = 4, CArgNames = 5, CArgKind = 6 };

// A ";"-separated list; an empty text is an empty list.
std::vector<String> SplitList(const String& AText) {
  // Empty items are kept, since ParseProcArgs matches types, modes and names by position: "a;;b"
  // gives three items with an empty one in the middle, and "a;" gives two.
  std::vector<String> items;
  if (AText.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t end = AText.find(u';', start);
    items.push_back(AText.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) break;
    start = end + 1;
  }
  return items;
}

// Gives 0 for whatever is not a decimal number in the 32-bit range: an empty text, a sign, a
// blank, or a value too large. Ten digits are enough for the largest OID and cannot overflow the
// 64-bit sum, so "4294967295" is accepted and "4294967296" gives 0.
uint32_t OidOf(const String& AText) {
  int64_t value = 0;
  if (AText.empty() || AText.size() > 10) return 0;
  for (WideChar c : AText) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

TQXPhysPgSPDescriber::TQXPhysPgSPDescriber(TQXPhysPgCommand* ACommand, const TQXPhysParsedName& AName)
    : FCommand(ACommand), FName(AName) {}

// The type list decides how many arguments there are; shorter mode and name lists are filled up.
// Types "23;25;23" with modes "i;o" and names "a" give an input "a", an unnamed output and an
// unnamed input. AProcArgs is cleared first, so nothing of an earlier call stays.
void TQXPhysPgSPDescriber::ParseProcArgs(const String& ATypes, const String& AModes, const String& ANames,
                                         TQXProcArgRecs& AProcArgs,
                                         const std::function<void(const String&)>& AOnBadMode) {
  const std::vector<String> types = SplitList(ATypes), modes = SplitList(AModes), names = SplitList(ANames);
  AProcArgs.clear();
  AProcArgs.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    TQXProcArgRec arg;
    arg.FName = i < names.size() ? names[i] : String();
    const String mode = i < modes.size() ? modes[i] : String(u"i");
    // A variadic argument ("v") is passed like an input, and a column of a RETURNS TABLE ("t")
    // comes back like an output. If AOnBadMode returns, the argument is still added, with the
    // parameter type the record started with.
    if (mode == u"i" || mode == u"v")
      arg.FParamType = TParamType::ptInput;
    else if (mode == u"b")
      arg.FParamType = TParamType::ptInputOutput;
    else if (mode == u"o" || mode == u"t")
      arg.FParamType = TParamType::ptOutput;
    else
      AOnBadMode(mode);
    arg.FTypeOid = OidOf(types[i]);
    AProcArgs.push_back(std::move(arg));
  }
}

// Runs the catalog query for one overload and turns its first row into argument records. A result
// record is added at the end only when no argument gives output. AKind may be null if the caller
// has no use for the routine's kind.
void TQXPhysPgSPDescriber::ReadProcArgs(TQXProcArgRecs& AProcArgs, String* AKind) {
  TQXPhysPgCommand* cmd = FCommand;
  IPtr<IQXPhysCommandGenerator> gen;
  cmd->FConnection->CreateCommandGenerator(gen, cmd);
  if (!gen) QXCapabilityNotSupported(cmd, {u"Phys", u"PG"});
  // The query numbers its own two markers: the routine's name and the overload's row.
  TQXParams none;
  gen->SetParams(&none);
  gen->SetOptions(cmd->FOptions.Get());
  const String sql =
      gen->GenerateSelectMetaInfo(TQXPhysMetaInfoKind::mkProcArgs, FName.FCatalog, FName.FSchema, FName.FBaseObject,
                                  FName.FObject, String(), cmd->FObjectScopes, cmd->FTableKinds, cmd->FOverload);
  TPgStatement stmt(cmd->Session(), cmd);
  TPgParams* params = stmt.GetParams();
  // The order of the two parameters must match the markers in the generated query: first the
  // routine's name, then the overload.
  params->SetCount(2);
  TPgParam* nameParam = params->GetItems(0);
  nameParam->SetDumpLabel(u"PRONAME");
  nameParam->SetTypeOid(COidName);
  nameParam->SetSize(70);
  nameParam->SetEncoding(TQXEncoding::ecUTF16);
  // The length is given in UTF-16 characters, not bytes, in line with the encoding set above.
  nameParam->SetData(FName.FObject.data(), static_cast<uint32_t>(FName.FObject.size()), false);
  TPgParam* overloadParam = params->GetItems(1);
  overloadParam->SetDumpLabel(u"OVERLOAD");
  overloadParam->SetTypeOid(COidInt4);
  const int32_t overload = cmd->FOverload;
  overloadParam->SetData(&overload, sizeof(overload), false);
  stmt.PrepareSQL(sql);
  stmt.Execute();
  stmt.DescribeFields();
  if (!stmt.Fetch()) cmd->Error(1501, {Trim(cmd->FCommandText)});
  TPgFields* fields = stmt.GetFields();
  auto text = [&](int AIndex) { return fields->GetItems(AIndex)->GetAsString(); };
  // The catalog fills the list of all argument types only if some argument is not a plain input.
  // For a routine with inputs only, the input types are used, and the empty mode list then makes
  // each of them an input.
  String types = text(CArgAllTypes);
  if (types.empty()) types = text(CArgInTypes);
  ParseProcArgs(types, text(CArgModes), text(CArgNames), AProcArgs, [&](const String& AMode) {
    cmd->Error(1506, {Trim(cmd->FCommandText), String(u"argument mode"), u"Unknown argument mode \"" + AMode + u"\""});
  });
  // A server before 11 returns no kind column, and its routines count as functions ("f").
  if (AKind) *AKind = fields->GetCount() > CArgKind ? text(CArgKind) : String(u"f");
  const bool hasOutput = std::any_of(AProcArgs.begin(), AProcArgs.end(), [](const TQXProcArgRec& AArg) {
    return AArg.FParamType == TParamType::ptOutput || AArg.FParamType == TParamType::ptInputOutput;
  });
  // With output arguments the return type only repeats them (a single type or a record), so a
  // result parameter would be one too many.
  if (hasOutput) return;
  uint32_t retType = 0, length = 0;
  // A null, void or zero return type means there is nothing to return, hence no result parameter.
  if (!fields->GetItems(CArgRetType)->GetData(&retType, length) || retType == COidVoid || retType == 0) return;
  TQXProcArgRec result;
  result.FName = u"result";
  result.FParamType = TParamType::ptResult;
  result.FTypeOid = retType;
  AProcArgs.push_back(std::move(result));
}

// Returns true for a procedure and false for a function. FDescribed is the border in the parameter
// list during the rebuild: parameters below it are finished, those from it on are left over from
// before and can still be matched by AddParam.
bool TQXPhysPgSPDescriber::CreateParams() {
  TQXProcArgRecs args;
  String kind;
  ReadProcArgs(args, &kind);
  // Described again (the command prepared anew), the parameters that are still the routine's stay
  // the same objects with their values, in the routine's order: a caller may hold them across an
  // Execute that prepares. The others go.
  FDescribed = 0;
  for (const TQXProcArgRec& arg : args) AddParam(arg.FName, arg.FParamType, arg.FTypeOid);
  TQXParams* params = FCommand->FParams;
  while (params->GetCount() > FDescribed) params->Delete(params->GetCount() - 1);
  return kind == u"p";
}

// Adds or reuses the parameter at index FDescribed and moves that border up by one. A composite
// result calls this again for each attribute, so a result with attributes (id, name) gives two
// result parameters, and a nested composite is flattened as well.
void TQXPhysPgSPDescriber::AddParam(const String& AName, TParamType AParamType, uint32_t AOid) {
  TQXPhysPgCommand* cmd = FCommand;
  int scale, prec, size;
  TQXDataAttributes attrs;
  T type;
  cmd->OidToDataType(AOid, 0, cmd->FOidAsBlob, scale, prec, size, attrs, type, 0, 0);
  if (type == T::dtUnknown) {
    // A composite result: one result parameter per attribute.
    if (AParamType != TParamType::ptResult) return;
    TPgType* pgType = cmd->Session()->GetTypesManager()->GetTypes(AOid);
    if (!pgType || !pgType->GetAttrs().Contains(TPgTypeAttr::paRecord)) return;
    for (const auto& member : pgType->GetMembers()) AddParam(member->GetName(), AParamType, member->GetTypeOid());
    return;
  }
  TQXFormatOptions* format = cmd->FOptions->GetFormatOptions();
  TQXDataType dest;
  // A negative size would turn into a huge number in the unsigned cast, so it is raised to 0
  // first.
  uint32_t destSize = static_cast<uint32_t>(std::max(size, 0));
  format->ResolveDataType(AName, type, destSize, prec, scale, dest, destSize, true);
  TFieldType fieldType;
  uint32_t fieldSize;
  int32_t fieldPrec, fieldScale;
  format->ColumnDef2FieldDef(dest, destSize, prec, scale, attrs, fieldType, fieldSize, fieldPrec, fieldScale);
  TQXParams* params = cmd->FParams;
  TQXParam* param = nullptr;
  // The search starts at FDescribed so that no parameter is taken twice: of two unnamed integer
  // inputs, the second finds the second old one. A parameter whose data type has changed does not
  // match; a new one is added and CreateParams deletes the old one with its value.
  for (int i = FDescribed; i < params->GetCount() && !param; ++i) {
    TQXParam* held = params->GetItems(i);
    if (SameText(held->GetName(), AName) && held->GetParamType() == AParamType && held->GetDataType() == fieldType)
      param = held;
  }
  if (!param) {
    param = params->Add(AName, fieldType, static_cast<int32_t>(fieldSize), AParamType);
  } else {
    // Size is not part of the match, so a reused parameter may still carry an old one.
    param->SetSize(static_cast<int32_t>(fieldSize));
  }
  // The index counts from 0 and the position from 1, so the third parameter gets index 2 and
  // position 3. The index must be set before FDescribed is increased.
  param->SetIndex(FDescribed);
  param->SetPosition(++FDescribed);
  param->SetPrecision(fieldPrec);
  param->SetNumericScale(fieldScale);
}

}  // namespace Quonix
