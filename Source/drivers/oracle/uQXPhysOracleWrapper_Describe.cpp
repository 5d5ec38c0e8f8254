// Describing schema objects by name (the describe handle and its lists of parameter descriptors),
// and the PL/SQL describer: a routine described, its overload chosen, and the anonymous block
// that calls it built with one bind variable per scalar, BOOLEAN, record field or table.
#include <map>

#include "RtlString.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysOracleWrapper.h"

namespace Quonix {

namespace {

using VT = TOCIVarType;

// The attributes of a describe handle and of the parameter descriptors it gives.
constexpr ub4 CAttrName = 4, CAttrSchemaName = 9, CAttrListArguments = 108, CAttrListSubprograms = 109,
              CAttrNumParams = 121, CAttrPType = 123, CAttrParam = 124, CAttrOverloadId = 125;
// The object types of a description.
constexpr ub1 CPTypeProc = 3, CPTypeFunc = 4, CPTypePkg = 5, CPTypeSyn = 7;
// The argument types OCI cannot bind.
constexpr sb4 CTypeRecord = 250, CTypeTable = 251, CTypeBoolean = 252;
// OCIDescribeAny: the object given by its name, of any type, at the default level.
constexpr ub1 CObjectByName = 1, CInfoDefault = 0, CTypeUnknown = 0;
// ORA-24334: no descriptor at this position.
constexpr int CNoDescriptor = 24334;
// Placeholders are at most this long (the Oracle dialect's parameter name limit).
constexpr int CMaxBindName = 30;

bool IsUpperNameStart(char16_t AChar) { return AChar >= u'A' && AChar <= u'Z'; }
bool IsUpperNameChar(char16_t AChar) {
  return IsUpperNameStart(AChar) || (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'$' ||
         AChar == u'#';
}

bool IsIn(VT AType) { return AType == VT::odIn || AType == VT::odInOut; }
bool IsOut(VT AType) { return AType == VT::odOut || AType == VT::odInOut; }

}  // namespace

String OCIQuoteName(const String& AName) {
  bool plain = !AName.empty() && IsUpperNameStart(AName[0]);
  for (size_t i = 1; plain && i < AName.size(); ++i) plain = IsUpperNameChar(AName[i]);
  if (plain && !TQXPhysOraMetadata::IsOraKeyword(AName)) return AName;
  return u"\"" + AName + u"\"";
}

String OCINormalizeName(const String& AName) {
  const String name = Trim(AName);
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') return name.substr(1, name.size() - 2);
  return UpperCase(name);
}

// ---------------------------------------------------------------------------------------------
// TOCIDescribe

TOCIDescribe::TOCIDescribe(TOCIService* AService, TObject* AOwningObj)
    : TOCIHandle(AService->GetEnv(), AService, AOwningObj), FCurr(this) {
  Init(OCI_HTYPE_DESCRIBE);
}

// The descriptors go with the handle: the wrapper of the current one only lets go.
TOCIDescribe::~TOCIDescribe() { FCurr.Point(nullptr); }

sword TOCIDescribe::Call(const RawByteString& AName) {
  TOCIService* service = GetService();
  service->UpdateNonBlockingMode();
  sword status;
  do {
    Trace(u"OCIDescribeAny", {u"Name", GetEnv()->GetMetaEncoder()->Decode(AName)});
    status = GetLib()->FOCIDescribeAny(static_cast<OCISvcCtx*>(service->GetHandle()), ErrHandle(),
                                       const_cast<char*>(AName.data()), static_cast<ub4>(AName.size()), CObjectByName,
                                       CInfoDefault, CTypeUnknown, static_cast<OCIDescribe*>(FHandle));
    if (status == OCI_STILL_EXECUTING) service->DoYield();
  } while (status == OCI_STILL_EXECUTING);
  return status;
}

void TOCIDescribe::DescribeName(const String& AName) {
  FStack.clear();
  FCurr.Point(nullptr);
  TQXEncoder* encoder = GetEnv()->GetMetaEncoder();
  sword status = Call(encoder->Encode(AName));
  if (status == OCI_ERROR) {
    // Perhaps a public synonym: the name is looked up in the current schema only.
    auto first = std::make_unique<EOCINativeException>(GetEnv()->GetError());
    status = Call(encoder->Encode(u"\"PUBLIC\"." + AName));
    if (status != OCI_SUCCESS && status != OCI_SUCCESS_WITH_INFO) {
      QXException(FOwningObj, std::move(first), GetEnv()->GetTracing());
      return;
    }
  }
  Check(status);
  FCurr.Point(GetHandleAttr(CAttrParam));
}

ub4 TOCIDescribe::OpenList(ub4 AAttr) {
  void* list = FCurr.GetHandleAttr(AAttr);
  FStack.push_back(FCurr.GetHandle());
  FStack.push_back(list);
  FCurr.Point(list);
  return FCurr.GetUB2Attr(CAttrNumParams);
}

void TOCIDescribe::CloseList() {
  QX_ASSERT(IsListOpened());
  FCurr.Point(FStack[FStack.size() - 2]);
  FStack.resize(FStack.size() - 2);
}

void TOCIDescribe::GoToItem(ub4 AIndex) {
  QX_ASSERT(IsListOpened());
  Trace(u"OCIParamGet", {u"Pos", static_cast<int64_t>(AIndex)});
  void* entry = nullptr;
  Check(GetLib()->FOCIParamGet(FStack.back(), OCI_DTYPE_PARAM, ErrHandle(), &entry, AIndex));
  FCurr.Point(entry);
}

std::unique_ptr<TOCISelectItem> TOCIDescribe::GetSelectItem(ub4 AIndex) {
  try {
    GoToItem(AIndex);
  } catch (const EOCINativeException& e) {
    if (e.GetErrorCount() > 0 && e.GetErrors(0)->GetErrorCode() == CNoDescriptor) return nullptr;
    throw;
  }
  return std::make_unique<TOCISelectItem>(this, GetService(), FCurr.GetHandle());
}

// ---------------------------------------------------------------------------------------------
// TOCIPLSQLDescriber

// What a block is built from: its declarations, the statements before and after the call, the
// call's arguments and result target, and the short names given to long bind names.
struct TOCIPLSQLDescriber::TBuild {
  explicit TBuild(const TOCIOnDefineParam& AOnDefine) : OnDefine(AOnDefine) {}
  const TOCIOnDefineParam& OnDefine;
  String Decls, Before, After, Result;
  std::vector<String> Args;
  std::map<String, String> ShortNames;
  int Params = 0;  // parameters defined so far
  int Locals = 0;  // local variables declared so far

  // ":" and the name; a long one shortened by the rule of the preprocessor's markers, with the
  // index the parameter will have, once: later uses of the name get the same short one.
  String BindName(const String& AName) {
    auto it = ShortNames.find(AName);
    if (it != ShortNames.end()) return it->second;
    String bind = TQXPhysPreprocessor::MarkerText(AName, CMaxBindName, Params + 1);
    if (bind.size() != AName.size() + 1) ShortNames.emplace(AName, bind);
    return bind;
  }
  void Define(const String& AName, VT AVt, TOCIVarDataType ADt, ub4 ASz, int APrec, int AScale, bool AIsTable,
              bool AIsResult) {
    ++Params;
    if (OnDefine) OnDefine(AName, AVt, ADt, ASz, APrec, AScale, AIsTable, AIsResult);
  }
  String NewLocal(const String& APrefix) { return APrefix + u"v" + IntToStr(Locals++); }
};

TOCIPLSQLDescriber::TOCIPLSQLDescriber(TOCIService* ASrvc, const String& APackageName, const String& AProcedureName,
                                       int AOverload, bool AForProc, TObject* AOwningObj)
    : FSrvc(ASrvc),
      FOwningObj(AOwningObj),
      FOPackageName(APackageName),
      FOProcedureName(AProcedureName),
      FOverload(AOverload),
      FForProc(AForProc) {}

std::unique_ptr<TOCIPLSQLDescriber> TOCIPLSQLDescriber::CreateForProc(TOCIService* ASrvc, const String& APackageName,
                                                                      const String& AProcedureName, int AOverload,
                                                                      TObject* AOwningObj) {
  return std::unique_ptr<TOCIPLSQLDescriber>(
      new TOCIPLSQLDescriber(ASrvc, APackageName, AProcedureName, AOverload, true, AOwningObj));
}

std::unique_ptr<TOCIPLSQLDescriber> TOCIPLSQLDescriber::CreateForPack(TOCIService* ASrvc, const String& APackageName,
                                                                      TObject* AOwningObj) {
  return std::unique_ptr<TOCIPLSQLDescriber>(
      new TOCIPLSQLDescriber(ASrvc, APackageName, String(), 0, false, AOwningObj));
}

TOCIPLSQLDescriber::~TOCIPLSQLDescriber() { CleanUp(); }

void TOCIPLSQLDescriber::CleanUp() {
  if (!FDescr) return;
  while (FDescr->IsListOpened()) FDescr->CloseList();
  FDescr.reset();
}

void TOCIPLSQLDescriber::Describe() {
  if (FOPackageName.empty())
    FSPName = FOProcedureName;
  else
    FSPName = FOProcedureName.empty() ? FOPackageName : FOPackageName + u"." + FOProcedureName;
  QX_ASSERT(!FSPName.empty());
  FDescr.reset();
  FDescr = std::make_unique<TOCIDescribe>(FSrvc, FOwningObj);
  FDescr->DescribeName(FOPackageName.empty() ? FOProcedureName : FOPackageName);
  FObjType = FDescr->GetUB1(CAttrPType);
  FIsPackage = FObjType == CPTypePkg;
  if (FObjType == CPTypeProc || FObjType == CPTypeFunc) return;
  if (FIsPackage && (!FForProc || (!FOPackageName.empty() && !FOProcedureName.empty()))) return;
  if (FObjType == CPTypeSyn) {
    // The target, as SQL must write it, in place of the name given; described again.
    const String target = OCIQuoteName(FDescr->GetText(CAttrSchemaName)) + u"." + OCIQuoteName(FDescr->GetText(CAttrName));
    (FOPackageName.empty() ? FOProcedureName : FOPackageName) = target;
    FDescr.reset();
    Describe();
    return;
  }
  QXException(FOwningObj, OraLayers(), 1327, {FSPName});
}

bool TOCIPLSQLDescriber::LocateProc(bool AExact) {
  QX_ASSERT(FDescr);
  if (!FIsPackage) {
    FNumProcs = 1;
    FProcIndex = 0;
    return false;
  }
  FNumProcs = FDescr->OpenList(CAttrListSubprograms);
  const String wanted = OCINormalizeName(FOProcedureName);
  std::map<String, int> ordinals;
  int chosen = -1, first = -1;
  bool ambiguous = false;
  for (ub4 i = 0; i < FNumProcs && chosen < 0 && !ambiguous; ++i) {
    FDescr->GoToItem(i);
    const String name = FDescr->GetText(CAttrName);
    const int ordinal = ++ordinals[name];
    if (name != wanted) continue;
    if (!AExact) {
      if ((FOverload <= 1 && ordinal == 1) || ordinal == FOverload) chosen = static_cast<int>(i);
    } else if (FOverload != 0) {
      if (ordinal == FOverload) chosen = static_cast<int>(i);
    } else if (first < 0) {
      first = static_cast<int>(i);
    } else {
      ambiguous = true;
    }
  }
  if (chosen < 0 && !ambiguous && first >= 0) {
    chosen = first;
    FDescr->GoToItem(static_cast<ub4>(chosen));
  }
  if (chosen < 0 && !ambiguous) {
    QXException(FOwningObj, OraLayers(), 1329, {FOProcedureName, FOverload, FOPackageName});
    return false;
  }
  FProcIndex = static_cast<ub4>(std::max(chosen, 0));
  FObjType = FDescr->GetUB1(CAttrPType);
  return ambiguous;
}

void TOCIPLSQLDescriber::ReadEntry(String& AName, int& AOverload) {
  if (!FIsPackage) {
    AName = FDescr->GetText(CAttrName);
    AOverload = 0;
    return;
  }
  FDescr->GoToItem(FProcIndex);
  AName = FDescr->GetText(CAttrName);
  AOverload = FDescr->GetUB2(CAttrOverloadId);
  FObjType = FDescr->GetUB1(CAttrPType);
  if (!FForProc) FSPName = FOPackageName + u"." + OCIQuoteName(AName);
}

void TOCIPLSQLDescriber::First(String& AName, int& AOverload) {
  QX_ASSERT(FDescr);
  while (FDescr->IsListOpened()) FDescr->CloseList();
  FNumProcs = FIsPackage ? FDescr->OpenList(CAttrListSubprograms) : 1;
  FProcIndex = 0;
  if (!Eol()) ReadEntry(AName, AOverload);
}

void TOCIPLSQLDescriber::Next(String& AName, int& AOverload) {
  ++FProcIndex;
  if (!Eol()) ReadEntry(AName, AOverload);
}

String TOCIPLSQLDescriber::ProcessArg(TBuild& AB, const String& APrefix, const String& AExpr, TOCISelectItem* AItem,
                                      bool AIsTable, bool AIsRecord, bool AIsResult, bool& APlain) {
  APlain = false;
  const String itemName = AItem->GetNAME();
  const String name = itemName.empty() && AIsResult && !AIsTable ? String(u"RESULT") : APrefix + itemName;
  const sb4 type = AItem->GetDATA_TYPE();
  if (AIsTable && (type == CTypeRecord || type == CTypeBoolean)) {
    QXException(FOwningObj, OraLayers(), 1330);
    return String();
  }
  const VT mode = AItem->GetVarType();
  if (type == CTypeTable) {
    // The element, bound as a PL/SQL table under the table's name.
    FDescr->OpenList(CAttrListArguments);
    std::unique_ptr<TOCISelectItem> element = FDescr->GetSelectItem(1);
    QX_ASSERT(element);
    bool plain;
    const String expr = ProcessArg(AB, name, String(), element.get(), true, false, AIsResult, plain);
    FDescr->CloseList();
    return expr;
  }
  if (type == CTypeRecord) return ProcessRecord(AB, APrefix, name, AIsRecord ? AExpr : String(), AItem, mode);
  const String bind = AB.BindName(name);
  if (type == CTypeBoolean) {
    String var = AExpr;
    if (!AIsRecord) {
      var = AB.NewLocal(APrefix);
      AB.Decls += var + u" BOOLEAN;\n";
    }
    if (IsIn(mode))
      AB.Before += u"IF " + bind + u" IS NULL THEN " + var + u" := NULL; ELSE " + var + u" := (" + bind + u" = " +
                   FBoolTrue + u"); END IF;\n";
    if (IsOut(mode))
      AB.After += u"IF " + var + u" IS NULL THEN " + bind + u" := NULL; ELSIF " + var + u" THEN " + bind + u" := " +
                  FBoolTrue + u"; ELSE " + bind + u" := " + FBoolFalse + u"; END IF;\n";
    AB.Define(name, mode, FBoolType, FBoolSize, 0, 0, AIsTable, AIsResult);
    return var;
  }
  AB.Define(name, mode, AItem->GetDataType(), AItem->GetDataSize(), AItem->GetDataPrecision(), AItem->GetDataScale(),
            AIsTable, AIsResult);
  APlain = true;
  return bind;
}

String TOCIPLSQLDescriber::ProcessRecord(TBuild& AB, const String& APrefix, const String& AName,
                                         const String& AField, TOCISelectItem* AItem, VT AMode) {
  // A record within a record is reached through its field, as a BOOLEAN field is: a local of its
  // own would never reach the call nor come back from it.
  String local = AField;
  if (local.empty()) {
    // A local of the record's own type, each part of its name written as the catalogue holds it.
    const String schema = AItem->GetSCHEMA_NAME(), typeName = AItem->GetTYPE_NAME(), subName = AItem->GetSUB_NAME();
    if (schema.empty() || typeName.empty() || subName.empty()) {
      QXException(FOwningObj, OraLayers(), 1331);
      return String();
    }
    local = AB.NewLocal(APrefix);
    AB.Decls += local + u" " + OCIQuoteName(schema) + u"." + OCIQuoteName(typeName) + u"." + OCIQuoteName(subName) +
                u";\n";
  }
  const ub4 count = FDescr->OpenList(CAttrListArguments);
  for (ub4 i = 1; i <= count; ++i) {
    std::unique_ptr<TOCISelectItem> field = FDescr->GetSelectItem(i);
    if (!field) break;
    const String fieldName = field->GetNAME();
    const String expr = local + u"." + OCIQuoteName(fieldName);
    bool plain;
    ProcessArg(AB, AName + u"$", expr, field.get(), false, true, false, plain);
    if (!plain) continue;
    const String bind = AB.BindName(AName + u"$" + fieldName);
    if (IsIn(AMode)) AB.Before += expr + u" := " + bind + u";\n";
    if (IsOut(AMode)) AB.After += bind + u" := " + expr + u";\n";
  }
  FDescr->CloseList();
  return local;
}

void TOCIPLSQLDescriber::BuildSQL(String& ASQL, const TOCIOnDefineParam& AOnDefine) {
  QX_ASSERT(FDescr);
  TBuild b(AOnDefine);
  ub4 count = FDescr->OpenList(CAttrListArguments);
  bool plain;
  if (FObjType == CPTypeFunc) {
    // Entry 0 is the value returned.
    if (std::unique_ptr<TOCISelectItem> result = FDescr->GetSelectItem(0))
      b.Result = ProcessArg(b, String(), String(), result.get(), false, false, true, plain);
    if (count > 0) --count;
  }
  for (ub4 i = 1; i <= count; ++i) {
    std::unique_ptr<TOCISelectItem> item = FDescr->GetSelectItem(i);
    if (!item) break;
    const String expr = ProcessArg(b, String(), String(), item.get(), false, false, false, plain);
    b.Args.push_back(FBindByName ? OCIQuoteName(item->GetNAME()) + u" => " + expr : expr);
  }
  FDescr->CloseList();

  String call = b.Result.empty() ? FSPName : b.Result + u" := " + FSPName;
  if (!b.Args.empty()) {
    call += u"(";
    for (size_t i = 0; i < b.Args.size(); ++i) call += (i ? u", " : u"") + b.Args[i];
    call += u")";
  }
  ASQL.clear();
  if (!b.Decls.empty()) ASQL += u"DECLARE\n" + b.Decls;
  ASQL += u"BEGIN\n" + b.Before + call + u";\n" + b.After + u"END;";
}

}  // namespace Quonix
