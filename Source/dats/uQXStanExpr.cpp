// The prepared expression and the registry of expression functions. The parser is in
// uQXStanExpr_Parser.cpp.
#include "uQXStanExpr.h"

#include <algorithm>

#include "RtlConsts.h"
#include "RtlString.h"
#include "uQXStanError.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Function descriptors and the registry

TQXExpressionFunctionDesc::TQXExpressionFunctionDesc(const String& AName, TQXExpressionScopeKind AScopeKind,
                                                     int AScopeKindArg, TQXDataType ADataType, int ADataTypeArg,
                                                     int AArgMin, int AArgMax, const String& AArgTypeFamiles,
                                                     TQXExpressionCall ACall)
    : FName(AName),
      FScopeKind(AScopeKind),
      FScopeKindArg(AScopeKindArg),
      FDataType(ADataType),
      FDataTypeArg(ADataTypeArg),
      FArgMin(AArgMin),
      FArgMax(AArgMax),
      FArgTypeFamiles(LowerCase(AArgTypeFamiles)),
      FCall(ACall) {}

TQXExpressionManager::TQXExpressionManager() { FFunctions.reserve(100); }

bool TQXExpressionManager::Find(const String& AName, size_t& AIndex) const {
  auto it = std::lower_bound(FFunctions.begin(), FFunctions.end(), AName,
                             [](const TQXExpressionFunctionDescRef& d, const String& n) {
                               return CompareText(d->GetName(), n) < 0;
                             });
  AIndex = static_cast<size_t>(it - FFunctions.begin());
  return it != FFunctions.end() && SameText((*it)->GetName(), AName);
}

void TQXExpressionManager::AddFunction(const String& AName, TQXExpressionScopeKind AScopeKind, int AScopeKindArg,
                                       TQXDataType ADataType, int ADataTypeArg, int AArgMin, int AArgMax,
                                       const String& AArgTypeFamiles, TQXExpressionCall ACall) {
  const String name = UpperCase(AName);
  size_t index;
  if (Find(name, index)) throw EStringListError(SDuplicateString);
  FFunctions.insert(FFunctions.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_shared<const TQXExpressionFunctionDesc>(name, AScopeKind, AScopeKindArg, ADataType,
                                                                      ADataTypeArg, AArgMin, AArgMax,
                                                                      AArgTypeFamiles, ACall));
}

void TQXExpressionManager::RemoveFunction(const String& AName) {
  size_t index;
  if (Find(AName, index)) FFunctions.erase(FFunctions.begin() + static_cast<std::ptrdiff_t>(index));
}

int TQXExpressionManager::FindFunction(const String& AName) const {
  size_t index;
  return Find(AName, index) ? static_cast<int>(index) : -1;
}

const TQXExpressionFunctionDescRef& TQXExpressionManager::GetFunctions(int AIndex) const {
  QX_ASSERT(AIndex >= 0 && AIndex < GetFunctionCount());
  return FFunctions[static_cast<size_t>(AIndex)];
}

TQXExpressionManager* QXExpressionManager() {
  static TQXExpressionManager manager;
  return &manager;
}

// ---------------------------------------------------------------------------------------------
// The prepared expression

TQXExpression::TQXExpression(TQXExpressionOptions AOptions, IQXStanExpressionDataSource* ADataSource)
    : FDataSource(ADataSource), FOptions(AOptions) {}

TQXExpressionNode* TQXExpression::NewNode(TQXExpressionNodeKind AKind, TQXExpressionOperator AOperator,
                                          const Variant& AData, TQXExpressionNode* ALeft, TQXExpressionNode* ARight,
                                          TQXExpressionFunctionDescRef AFunc) {
  TQXExpressionNode& node = FNodes.emplace_back();
  node.FKind = AKind;
  node.FOperator = AOperator;
  node.FData = AData;
  node.FLeft = ALeft;
  node.FRight = ARight;
  node.FFunc = std::move(AFunc);
  if (node.FFunc && node.FFunc->GetScopeKind() == TQXExpressionScopeKind::ckAgg) FSubAggregates.push_back(&node);
  return &node;
}

TQXAggregateKind TQXExpression::GetSubAggregateKind(int AIndex) {
  QX_ASSERT(AIndex >= 0 && AIndex < GetSubAggregateCount());
  Variant kind;
  FSubAggregates[static_cast<size_t>(AIndex)]->FFunc->GetCall()(nullptr, -1, nullptr, kind);
  return static_cast<TQXAggregateKind>(kind.AsInteger());
}

TQXDataType TQXExpression::GetDataType() { return FRoot ? FRoot->FDataType : TQXDataType::dtUnknown; }

bool TQXExpression::HandleNotification(TQXDatSNotificationKind, TQXDatSNotificationReason, intptr_t, intptr_t) {
  return false;
}

// Evaluation comes with the evaluator; until then a prepared expression only describes itself.
Variant TQXExpression::Evaluate() {
  QXCapabilityNotSupported(nullptr, {u"Stan", u"Eval"});
  return Variant();
}

Variant TQXExpression::EvaluateSubAggregateArg(int) {
  QXCapabilityNotSupported(nullptr, {u"Stan", u"Eval"});
  return Variant();
}

}  // namespace Quonix
