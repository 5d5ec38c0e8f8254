// The expression language of the local data engine: the process-wide registry of expression
// functions that parsers, evaluators and the SQLite driver read.
#pragma once

#include "RtlObject.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"

namespace Quonix {

// One registered function.
class TQXExpressionFunctionDesc : public TObject {
  QX_CLASS(TQXExpressionFunctionDesc, TObject)
 public:
  // The name as registered.
  const String& GetName() const;
  // ckAgg aggregates, ckConst constants, ckField per-row functions that need the evaluator,
  // ckUnknown: the scope of argument GetScopeKindArg.
  TQXExpressionScopeKind GetScopeKind() const;
  int GetScopeKindArg() const;
  // dtUnknown: the type of argument GetDataTypeArg (-1: none).
  TQXDataType GetDataType() const;
  int GetDataTypeArg() const;
  int GetArgMin() const;
  // INT_MAX: unlimited.
  int GetArgMax() const;
  // One letter per argument as the registering unit gives it ("*" any, "a" 8-bit string,
  // "b" Boolean, "d" date or time, "f" float, "i" integer, "n" number, "s"/"u" string). The
  // engine never checks it; other users of the registry read it.
  const String& GetArgTypeFamiles() const;
  // Calls a function that is not of scope ckField with AArgs[0 .. AHigh]; an aggregate called
  // with AHigh -1 puts its TQXAggregateKind number into AResult.
  void Call(const Variant* AArgs, int AHigh, Variant& AResult) const;
};

// The registry of expression functions (sorted by upper-case name).
class TQXExpressionManager : public TObject {
  QX_CLASS(TQXExpressionManager, TObject)
 public:
  int GetFunctionCount() const;
  TQXExpressionFunctionDesc* GetFunctions(int AIndex) const;
  // The position of the function, or -1.
  int FindFunction(const String& AName) const;
};

// The process-wide registry.
TQXExpressionManager* QXExpressionManager();

}  // namespace Quonix
