// What the expression parser needs around it in tests and the fuzz target: a data source of fixed
// columns, a few registered functions, and a compact text form of a prepared tree.
#pragma once

#include <vector>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXStanConst.h"
#include "uQXStanExpr.h"
#include "uQXStanFactory.h"

namespace QuonixTest {

using namespace Quonix;

// Columns by name (case ignored) with their type and scope; values are not read while parsing.
class TTestExprDataSource : public TInterfacedObject, public IQXStanExpressionDataSource {
  QX_CLASS(TTestExprDataSource, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanExpressionDataSource)
 public:
  struct TColumn {
    String Name;
    TQXDataType Type;
    TQXExpressionScopeKind Scope = TQXExpressionScopeKind::ckField;
  };
  std::vector<TColumn> Columns;

  // Price, Name, Qty, Born, Stamp, Notes (a memo), Active, "First Name", T (Boolean), Total (an
  // aggregated value), Upper (named like a function), Memo2 (a wide memo), Guid.
  static std::vector<TColumn> Standard() {
    using DT = TQXDataType;
    return {{u"Price", DT::dtCurrency},
            {u"Name", DT::dtWideString},
            {u"Qty", DT::dtInt32},
            {u"Born", DT::dtDate},
            {u"Stamp", DT::dtDateTime},
            {u"Notes", DT::dtMemo},
            {u"Active", DT::dtBoolean},
            {u"First Name", DT::dtAnsiString},
            {u"T", DT::dtBoolean},
            {u"Total", DT::dtDouble, TQXExpressionScopeKind::ckAgg},
            {u"Upper", DT::dtWideString},
            {u"Memo2", DT::dtWideMemo},
            {u"Guid", DT::dtGUID}};
  }

  int GetVarIndex(const String& AName) override {
    for (size_t i = 0; i < Columns.size(); ++i)
      if (SameText(Columns[i].Name, AName)) return static_cast<int>(i);
    return -1;
  }
  TQXDataType GetVarType(int AIndex) override { return Columns.at(static_cast<size_t>(AIndex)).Type; }
  TQXExpressionScopeKind GetVarScope(int AIndex) override { return Columns.at(static_cast<size_t>(AIndex)).Scope; }
  Variant GetVarData(int) override { return Variant(); }
  void SetVarData(int, const Variant&) override {}
  Variant GetSubAggregateValue(int) override { return Variant(); }
  void* GetPosition() override { return nullptr; }
  void SetPosition(void*) override {}
  int GetRowNum() override { return 0; }
  String GetDatabase() override { return String(); }
  String GetUser() override { return String(); }
};

// Registers the functions the tests call, each unless the registry already has it (the base
// functions may be there), and removes on destruction only what it added.
class TTestExprFunctions {
 public:
  TTestExprFunctions() {
    using SK = TQXExpressionScopeKind;
    using DT = TQXDataType;
    Add(u"UPPER", SK::ckUnknown, 0, DT::dtUnknown, 0, 1, 1, u"s", &Unassigned);
    Add(u"GETDATE", SK::ckConst, -1, DT::dtDateTime, -1, 0, 0, u"", &Unassigned);
    Add(u"IIF", SK::ckUnknown, 1, DT::dtUnknown, 1, 3, 3, u"b**", &Unassigned);
    Add(u"ROWNUM", SK::ckField, -1, DT::dtInt32, -1, 0, 0, u"", &Unassigned);
    Add(u"SUM", SK::ckAgg, -1, DT::dtDouble, -1, 1, 1, u"n", &Kind<TQXAggregateKind::akSum>);
    Add(u"MAX", SK::ckAgg, -1, DT::dtUnknown, 0, 1, 1, u"*", &Kind<TQXAggregateKind::akMax>);
    Add(u"COUNT", SK::ckAgg, -1, DT::dtInt32, -1, 0, 1, u"*", &Kind<TQXAggregateKind::akCount>);
  }
  ~TTestExprFunctions() {
    for (const String& name : FAdded) QXExpressionManager()->RemoveFunction(name);
  }
  TTestExprFunctions(const TTestExprFunctions&) = delete;
  TTestExprFunctions& operator=(const TTestExprFunctions&) = delete;

 private:
  static void Unassigned(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) { AResult.Clear(); }
  template <TQXAggregateKind K>
  static void Kind(const Variant*, int, IQXStanExpressionEvaluator*, Variant& AResult) {
    AResult = static_cast<int32_t>(K);
  }
  void Add(const String& AName, TQXExpressionScopeKind AScope, int AScopeArg, TQXDataType AType, int ATypeArg,
           int AMin, int AMax, const String& AFamilies, TQXExpressionCall ACall) {
    if (QXExpressionManager()->FindFunction(AName) >= 0) return;
    QXExpressionManager()->AddFunction(AName, AScope, AScopeArg, AType, ATypeArg, AMin, AMax, AFamilies, ACall);
    FAdded.push_back(AName);
  }
  std::vector<String> FAdded;
};

// One line per tree: a field is "Name#index:Type:S", a constant "value:Type:S", a function
// "NAME(args):Type:S", an operator "(OP:Type:S operands [arguments])", where S is the scope
// (U unknown, F per row, A aggregated, C constant).
inline String DumpExprNode(const TQXExpressionNode* ANode) {
  static constexpr char16_t CScopes[] = u"UFAC";
  auto typeAndScope = [&] {
    return u":" + String(C_QX_DataTypeNames[static_cast<size_t>(ANode->FDataType)]) + u":" +
           CScopes[static_cast<int>(ANode->FScopeKind)];
  };
  auto list = [](const std::vector<TQXExpressionNode*>& AArgs) {
    String s;
    for (const TQXExpressionNode* a : AArgs) s += (s.empty() ? u"" : u" ") + DumpExprNode(a);
    return s;
  };
  switch (ANode->FKind) {
    case TQXExpressionNodeKind::enField:
      return ANode->FData.AsString() + u"#" + IntToStr(ANode->FColumnInd) + typeAndScope();
    case TQXExpressionNodeKind::enConst: {
      const Variant& v = ANode->FData;
      String text;
      if (v.IsNull())
        text = u"null";
      else if (v.VarType() == varDate)
        text = FormatDateTime(u"yyyy-mm-dd hh:nn:ss", v.AsDateTime());
      else if (v.VarType() == varUString)
        text = u"'" + v.AsString() + u"'";
      else
        text = v.AsString();
      return text + typeAndScope();
    }
    case TQXExpressionNodeKind::enFunc:
      return ANode->FData.AsString() + u"(" + list(ANode->FArgs) + u")" + typeAndScope();
    default: {
      const String name = GetEnumName(ANode->FOperator);
      String s = u"(" + name.substr(3) + typeAndScope();
      for (const TQXExpressionNode* operand : {ANode->FLeft, ANode->FRight})
        if (operand) s += u" " + DumpExprNode(operand);
      if (!ANode->FArgs.empty()) s += u" [" + list(ANode->FArgs) + u"]";
      return s + u")";
    }
  }
}

}  // namespace QuonixTest
