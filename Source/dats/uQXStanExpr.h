// The expression language of the local data engine: the parser that turns a text into a tree of
// nodes (TQXExpressionParser), the prepared expression that holds the tree (TQXExpression), and the
// process-wide registry of expression functions (TQXExpressionManager).
//
// Ownership: a TQXExpression owns all its nodes and frees them together; it holds its data source
// for its whole life. A function node holds its descriptor by shared reference, so removing or
// adding functions in the registry never changes what a prepared expression calls.
//
// Threads: parser, expression and manager take no locks. An expression is used by one thread at a
// time; the registry is filled during start-up and only read afterwards.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "RtlVariant.h"
#include "uQXStanFactory.h"
#include "uQXStanIntf.h"

namespace Quonix {

QX_ENUM(TQXExpressionToken, etEnd, etSymbol, etName, etLiteral, etLParen, etRParen, etEQ, etNE, etGE, etLE, etGT,
        etLT, etCONCAT, etADD, etSUB, etMUL, etDIV, etComma, etLIKE, etISNULL, etISNOTNULL, etIN, etNOTIN, etANY,
        etSOME, etALL, etNOTLIKE, etBETWEEN, etNOTBETWEEN, etNULL)

QX_ENUM(TQXExpressionNodeKind, enUnknown, enField, enConst, enOperator, enFunc)

QX_ENUM(TQXExpressionOperator, canNOTDEFINED, canASSIGN, canOR, canAND, canNOT, canEQ, canNE, canGE, canLE, canGT,
        canLT, canLIKE, canISBLANK, canNOTBLANK, canIN, canCONCAT, canADD, canSUB, canMUL, canDIV, canNOTIN, canANY,
        canALL, canNOTLIKE, canBETWEEN, canNOTBETWEEN)

// The routine of a registered function. AArgs holds AHigh + 1 values (the call node's slots).
// AEvaluator is the calling expression for functions of scope ckField (they reach the data source
// through it) and nil otherwise. An aggregate function is only called with AHigh = -1 and answers
// its TQXAggregateKind number; its values come from the data source.
using TQXExpressionCall = void (*)(const Variant* AArgs, int AHigh, IQXStanExpressionEvaluator* AEvaluator,
                                   Variant& AResult);

// One registered function. Immutable once registered.
class TQXExpressionFunctionDesc : public TObject {
  QX_CLASS(TQXExpressionFunctionDesc, TObject)
 public:
  TQXExpressionFunctionDesc(const String& AName, TQXExpressionScopeKind AScopeKind, int AScopeKindArg,
                            TQXDataType ADataType, int ADataTypeArg, int AArgMin, int AArgMax,
                            const String& AArgTypeFamiles, TQXExpressionCall ACall);

  const String& GetName() const { return FName; }
  // ckUnknown: the scope of argument ScopeKindArg.
  TQXExpressionScopeKind GetScopeKind() const { return FScopeKind; }
  int GetScopeKindArg() const { return FScopeKindArg; }
  // dtUnknown: the type of argument DataTypeArg (-1: none).
  TQXDataType GetDataType() const { return FDataType; }
  int GetDataTypeArg() const { return FDataTypeArg; }
  int GetArgMin() const { return FArgMin; }
  int GetArgMax() const { return FArgMax; }
  // One lower-case letter per argument: "s" string, "i" integer, "n" number, "d" date or time,
  // "b" Boolean, "*" any. Not checked by the parser.
  const String& GetArgTypeFamiles() const { return FArgTypeFamiles; }
  TQXExpressionCall GetCall() const { return FCall; }

 private:
  String FName;
  TQXExpressionScopeKind FScopeKind;
  int FScopeKindArg;
  TQXDataType FDataType;
  int FDataTypeArg;
  int FArgMin;
  int FArgMax;
  String FArgTypeFamiles;
  TQXExpressionCall FCall;
};
using TQXExpressionFunctionDescRef = std::shared_ptr<const TQXExpressionFunctionDesc>;

// The registry of expression functions: upper-case names in ASCII-case-insensitive order, each
// with its descriptor. Lookups are binary searches.
class TQXExpressionManager : public TObject {
  QX_CLASS(TQXExpressionManager, TObject)
 public:
  TQXExpressionManager();

  // Registers a function under the upper-case name. A name already registered raises
  // EStringListError and leaves the registered function as it is.
  void AddFunction(const String& AName, TQXExpressionScopeKind AScopeKind, int AScopeKindArg,
                   TQXDataType ADataType, int ADataTypeArg, int AArgMin, int AArgMax,
                   const String& AArgTypeFamiles, TQXExpressionCall ACall);
  // Unregisters the function when it is registered. Expressions prepared with it keep calling it.
  void RemoveFunction(const String& AName);
  // Position of the function (case ignored), or -1.
  int FindFunction(const String& AName) const;

  int GetFunctionCount() const { return static_cast<int>(FFunctions.size()); }
  const TQXExpressionFunctionDescRef& GetFunctions(int AIndex) const;

 private:
  // Where AName is or would go in FFunctions.
  bool Find(const String& AName, size_t& AIndex) const;

  std::vector<TQXExpressionFunctionDescRef> FFunctions;
};

// The process-wide registry, created on first use (thread-safe).
TQXExpressionManager* QXExpressionManager();

// One node of an expression tree. Nodes live in their expression and are freed with it.
struct TQXExpressionNode {
  TQXExpressionNode* FLeft = nullptr;   // left or only operand
  TQXExpressionNode* FRight = nullptr;  // right operand
  TQXDataType FDataType = TQXDataType::dtUnknown;
  TQXExpressionScopeKind FScopeKind = TQXExpressionScopeKind::ckUnknown;
  TQXExpressionNodeKind FKind = TQXExpressionNodeKind::enUnknown;
  TQXExpressionOperator FOperator = TQXExpressionOperator::canNOTDEFINED;
  // The field name, the function's upper-case name, or the constant's value.
  Variant FData;
  // The function of an enFunc node.
  TQXExpressionFunctionDescRef FFunc;
  // One value slot per argument of an enFunc node, filled during evaluation.
  std::vector<Variant> FFuncArgs;
  // The field's position in the data source, or -1.
  int FColumnInd = -1;
  // Arguments of functions, IN and quantified lists, BETWEEN bounds, the LIKE escape.
  std::vector<TQXExpressionNode*> FArgs;
  // Makes string equality a prefix match; the parser never sets it.
  bool FPartial = false;
  // Levels of the subtree under and including this node; bounded at prepare so that walking the
  // tree recursively stays within the stack.
  int FDepth = 1;
};

// A prepared expression, used through IQXStanExpressionEvaluator.
class TQXExpression : public TInterfacedObject, public IQXStanExpressionEvaluator {
  QX_CLASS(TQXExpression, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanExpressionEvaluator)
 public:
  TQXExpression(TQXExpressionOptions AOptions, IQXStanExpressionDataSource* ADataSource);

  // IQXStanExpressionEvaluator
  int GetSubAggregateCount() override { return static_cast<int>(FSubAggregates.size()); }
  TQXAggregateKind GetSubAggregateKind(int AIndex) override;
  IPtr<IQXStanExpressionDataSource> GetDataSource() override { return FDataSource; }
  TQXDataType GetDataType() override;
  bool HandleNotification(TQXDatSNotificationKind AKind, TQXDatSNotificationReason AReason, intptr_t AParam1,
                          intptr_t AParam2) override;
  Variant Evaluate() override;
  Variant EvaluateSubAggregateArg(int AIndex) override;

  TQXExpressionNode* GetRoot() const { return FRoot; }
  TQXExpressionOptions GetOptions() const { return FOptions; }
  // The aggregate function nodes in the order they were created.
  const std::vector<TQXExpressionNode*>& GetSubAggregates() const { return FSubAggregates; }

 private:
  friend class TQXExpressionParser;
  // A node with no operands, no arguments, dtUnknown and ckUnknown. A function node whose
  // function is an aggregate joins the sub-aggregates.
  TQXExpressionNode* NewNode(TQXExpressionNodeKind AKind, TQXExpressionOperator AOperator, const Variant& AData,
                             TQXExpressionNode* ALeft = nullptr, TQXExpressionNode* ARight = nullptr,
                             TQXExpressionFunctionDescRef AFunc = nullptr);

  TQXExpressionNode* FRoot = nullptr;
  std::deque<TQXExpressionNode> FNodes;  // a deque keeps node addresses stable as it grows
  std::vector<TQXExpressionNode*> FSubAggregates;
  IPtr<IQXStanExpressionDataSource> FDataSource;
  TQXExpressionOptions FOptions;
};

// Parses expression texts against a data source. One parser serves one thread; it may prepare
// any number of expressions one after the other.
class TQXExpressionParser : public TQXObject, public IQXStanExpressionParser {
  QX_OBJECT_CLASS(TQXExpressionParser, TQXObject)
  QX_INTERFACES(TQXObject, IQXStanExpressionParser)
 public:
  // Nesting of sub-expressions in the text (parentheses, arguments, lists) and depth of the tree
  // (operator chains) allowed; beyond them Prepare raises error 105.
  static constexpr int CMaxNesting = 256;
  static constexpr int CMaxDepth = 1024;

  TQXExpressionParser() = default;

  // IQXStanExpressionParser
  IPtr<IQXStanExpressionDataSource> GetDataSource() override { return FDataSource; }
  // Every failure is an EQXException of the layers "Stan" and "Eval" (codes 100 to 117, 105 for
  // too deep a text); numbers and dates that do not convert raise EConvertError. Nothing of a
  // failed parse stays behind.
  IPtr<IQXStanExpressionEvaluator> Prepare(IQXStanExpressionDataSource* ADataSource, const String& AExpression,
                                           TQXExpressionOptions AOptions, TQXParserOptions AParserOptions,
                                           const String& AFixedColumnName) override;

 private:
  using TNode = TQXExpressionNode;

  // Tokenizer
  void NextToken();
  void SkipBlanks();
  void SkipComment();
  // The run of letters after blanks from APos when it is a whole word; AEnd is where it ends.
  StringView PeekWord(size_t APos, size_t& AEnd) const;
  void ReadWord();
  void ReadQuoted(WideChar AClose);
  void ReadString();
  void ReadNumber();
  void ReadEscape();
  bool PrevTokenEndsValue() const;
  bool TokenIsWord(StringView AWord) const;
  // The current token as messages show it.
  String TokenText() const;
  [[noreturn]] void InvalidChar(size_t APos) const;

  // Grammar, lowest precedence first
  TNode* ParseExpr();
  TNode* ParseConjunction();
  TNode* ParseLogical(StringView AWord, TQXExpressionOperator AOperator, TNode* (TQXExpressionParser::*AOperand)());
  TNode* ParseNegation();
  TNode* ParseComparison();
  TNode* ParseSum();
  TNode* ParseProduct();
  TNode* ParsePrimary();
  TNode* ParseWord();
  TNode* ParseFunction(TQXExpressionFunctionDescRef AFunc, bool AWithArgs);
  TNode* ParseQuantified();
  // "(" elements ")" into AArgs. An empty list raises 113 unless AAllowEmpty; a text ending
  // right after a comma raises ACutOffCode.
  void ParseList(std::vector<TNode*>& AArgs, bool AAllowEmpty, int ACutOffCode, bool ASkipStar = false);
  TNode* MakeField(const String& AName);
  TNode* MakeConst(const Variant& AValue, TQXDataType AType);
  // An operator node with its operands and arguments, its depth and its scope.
  TNode* MakeOperator(TQXExpressionOperator AOperator, TNode* ALeft, TNode* ARight = nullptr,
                      std::vector<TNode*> AArgs = {});
  TNode* MakeAssignment(TNode* AExpr, const String& AColumnName);

  // Type rules
  void TypeComparison(TNode* ANode);
  void TypeArithmetic(TNode* ANode);
  void TypeFunction(TNode* ANode);

  IPtr<TQXExpression> FExpression;
  String FText;
  size_t FSourcePtr = 0;  // where the next token starts
  size_t FTokenPtr = 0;   // where the current token starts
  String FTokenString;
  TQXExpressionToken FToken = TQXExpressionToken::etEnd;
  TQXDataType FLiteralType = TQXDataType::dtUnknown;
  Variant FLiteralValue;
  TQXParserOptions FParserOptions;
  IPtr<IQXStanExpressionDataSource> FDataSource;
  String FFixedColumnName;
  int FNesting = 0;
};

}  // namespace Quonix
