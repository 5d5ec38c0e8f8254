// The expression language of the local data engine: the parser that turns a text into a tree of
// nodes (TQXExpressionParser), the prepared expression that holds the tree (TQXExpression), and the
// process-wide registry of expression functions (TQXExpressionManager).
//
// Ownership: a TQXExpression owns all its nodes and frees them together; it holds its data source
// for its whole life. A function node holds its descriptor by shared reference, so removing or
// adding functions in the registry never changes what a prepared expression calls.
//
// Threads: parser and expression take no locks; an expression is used by one thread at a time.
// The registry is created under a lock on first use, filled during start-up and only read
// afterwards: registering while other threads prepare expressions is not supported.
#pragma once

#include <array>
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

// A collation routine: negative, zero or positive like any comparison. The texts are in the
// encoding the routine was registered for (char for ecANSI and ecUTF8, char16_t for ecUTF16);
// the lengths count code units.
using TQXExpressionCompare = int (*)(const void* AStr1, int ALen1, const void* AStr2, int ALen2, bool ANoCase);

// A named collation: one routine per encoding. Nothing is stored under ecDefault (it means ecUTF16).
class TQXExpressionCollation : public TObject {
  QX_CLASS(TQXExpressionCollation, TObject)
 public:
  explicit TQXExpressionCollation(const String& AName) : FName(AName) {}
  const String& GetName() const { return FName; }
  // The routine stored for exactly AEncoding, or nil.
  TQXExpressionCompare GetCall(TQXEncoding AEncoding) const { return FCalls[static_cast<size_t>(AEncoding)]; }

 private:
  friend class TQXExpressionManager;
  String FName;
  std::array<TQXExpressionCompare, 4> FCalls{};
};

// The registry of expression functions and collations: names in ASCII-case-insensitive order
// (functions under their upper-case names), lookups by binary search. The constructor registers
// the base functions.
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

  // ASynonym for the function AName (a copy of its descriptor under the new name; a duplicate
  // raises as in AddFunction) and for the ANSI, UTF-8 and UTF-16 routines of the collation AName.
  // Either, both or none may apply.
  void AddSynonym(const String& AName, const String& ASynonym);

  // Stores the routine for the encoding in the collation AName, created when missing with the
  // name as given. ecDefault stores under ecUTF16.
  void AddCollation(const String& AName, TQXEncoding AEncoding, TQXExpressionCompare ACall);
  // Removes the whole collation (every encoding) when FindCollation finds it.
  void RemoveCollation(const String& AName, TQXEncoding AEncoding);
  // Position of the collation when it has a routine for the encoding (ecDefault: ecUTF16), or -1.
  int FindCollation(const String& AName, TQXEncoding AEncoding) const;

  int GetFunctionCount() const { return static_cast<int>(FFunctions.size()); }
  const TQXExpressionFunctionDescRef& GetFunctions(int AIndex) const;
  int GetCollationCount() const { return static_cast<int>(FCollations.size()); }
  const TQXExpressionCollation* GetCollations(int AIndex) const;

 private:
  // Where AName is or would go in FFunctions.
  bool Find(const String& AName, size_t& AIndex) const;
  // Where AName is or would go in FCollations.
  bool FindCollationName(const String& AName, size_t& AIndex) const;
  void InsertFunction(TQXExpressionFunctionDescRef ADesc);
  void RegisterBaseFunctions();

  std::vector<TQXExpressionFunctionDescRef> FFunctions;
  std::vector<std::unique_ptr<TQXExpressionCollation>> FCollations;
};

// The process-wide registry, created on first use: the first call may come from any thread.
TQXExpressionManager* QXExpressionManager();

// True for an unassigned or null value and for an empty string.
bool QXStrIsNull(const Variant& AValue);
// The string as a value; null for the empty string.
Variant QXStrToVar(const String& AValue);

// A variable's value as a data source hands it out without a Variant (see
// TQXExpressionRawAccess). Only the member FKind names is set. rkCurrency keeps the currency's
// scaled integer (value x 10000) in FInteger. Text points into the data source, possibly
// unaligned, and stays valid until its position or the value changes.
QX_ENUM(TQXExpressionRawKind, rkNull, rkBoolean, rkInteger, rkCurrency, rkFloat, rkUTF16, rkUTF8, rkVariant)
struct TQXExpressionRawValue {
  TQXExpressionRawKind FKind = TQXExpressionRawKind::rkNull;
  union {
    bool FBoolean;
    int64_t FInteger;  // rkInteger, rkCurrency
    double FFloat;
    const void* FText;
  };
  uint32_t FLength;  // code units of FText
};

// Implemented by data sources whose values an expression may read without a Variant: the typed
// path of comparisons and LIKE. rkVariant tells that the variable has no such form (the
// expression then asks GetVarData).
class TQXExpressionRawAccess {
 public:
  virtual void GetVarRaw(int AIndex, TQXExpressionRawValue& AValue) = 0;

 protected:
  ~TQXExpressionRawAccess() = default;
};

// Comparisons read without Variants: both operands numbers, or both texts.
QX_ENUM(TQXExpressionTypedCompare, tcNone, tcNumber, tcText)
// A constant LIKE pattern analysed once: lsNone when the pattern is not constant, lsGeneral when
// only the full match will do; otherwise the pattern is "%" alone, or its literal text (FLikeText)
// must equal, start, end or occur in the value.
QX_ENUM(TQXExpressionLikeShape, lsNone, lsGeneral, lsAll, lsEqual, lsPrefix, lsSuffix, lsContains)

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

  // Set once after parsing (TQXExpression::Plan) for the typed path.
  // A comparison whose operands are read without Variants.
  TQXExpressionTypedCompare FTyped = TQXExpressionTypedCompare::tcNone;
  // A field read through TQXExpressionRawAccess; a constant's value in that form.
  bool FRaw = false;
  TQXExpressionRawValue FRawConst;
  // A LIKE with a constant pattern (and escape): the pattern's shape and its literal text.
  TQXExpressionLikeShape FLikeShape = TQXExpressionLikeShape::lsNone;
  String FLikeText;
  // The position of an aggregate function node in the expression's sub-aggregates.
  int FAggIndex = -1;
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
  friend struct TQXExpressionEval;
  // Prepares the typed path once the tree is complete.
  void Plan();
  // A node with no operands, no arguments, dtUnknown and ckUnknown. A function node whose
  // function is an aggregate joins the sub-aggregates.
  TQXExpressionNode* NewNode(TQXExpressionNodeKind AKind, TQXExpressionOperator AOperator, const Variant& AData,
                             TQXExpressionNode* ALeft = nullptr, TQXExpressionNode* ARight = nullptr,
                             TQXExpressionFunctionDescRef AFunc = nullptr);

  TQXExpressionNode* FRoot = nullptr;
  std::deque<TQXExpressionNode> FNodes;  // a deque keeps node addresses stable as it grows
  std::vector<TQXExpressionNode*> FSubAggregates;
  IPtr<IQXStanExpressionDataSource> FDataSource;
  TQXExpressionRawAccess* FRawAccess = nullptr;  // the data source's, when it has it
  String FScratch[2];  // texts decoded by the typed path, kept for their capacity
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

// Start-up of the unit: the factory of IQXStanExpressionParser and the tokenizer's fixed
// formats; the finalization frees the registry and releases the factory.
void QXStanExprInitialize();
void QXStanExprFinalize();

}  // namespace Quonix
