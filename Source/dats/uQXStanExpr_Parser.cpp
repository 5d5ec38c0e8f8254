// The expression parser: tokenizer, recursive-descent grammar (lowest precedence first: OR, AND,
// NOT, comparison, sum, product, primary) and the type and scope rules of the nodes.
#include <algorithm>

#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXStanError.h"
#include "uQXStanExpr.h"
#include "uQXStanExpr_Internal.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using Tk = TQXExpressionToken;
using Op = TQXExpressionOperator;
using DT = TQXDataType;
using SK = TQXExpressionScopeKind;
using NK = TQXExpressionNodeKind;

[[noreturn]] void ExprError(int ACode, TVarRecList AArgs = {}) {
  QXException(nullptr, {u"Stan", u"Eval"}, ACode, AArgs);
  throw Exception(u"unreachable");  // QXException always raises without an object
}

bool IsBlank(WideChar c) { return c >= 1 && c <= 32; }
bool IsNumberChar(WideChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; }
bool IsWordChar(WideChar c) {
  return IsLetter(c) || IsDigit(c) || c == u'_' || c == u'$' || c == u'#' || c == u'.';
}

bool IsNumeric(DT t) { return t >= DT::dtSByte && t <= DT::dtFmtBCD; }
bool IsDateTime(DT t) { return t >= DT::dtDateTime && t <= DT::dtTimeIntervalDS; }
bool IsString(DT t) { return t == DT::dtAnsiString || t == DT::dtWideString || t == DT::dtGUID; }
// The wide memo, XML and wide handle types compare as text and are not large objects here.
bool IsLargeObject(DT t) {
  return t == DT::dtByteString || t == DT::dtBlob || t == DT::dtMemo || t == DT::dtHBlob || t == DT::dtHMemo ||
         t == DT::dtHBFile;
}

// T, TR, TRU, TRUE (any case) for "TRUE"; likewise for "FALSE".
bool IsLeadingPart(StringView AName, StringView AWord) {
  return !AName.empty() && AName.size() <= AWord.size() && SameText(AName, AWord.substr(0, AName.size()));
}

// Dates and times of the escapes are read with fixed settings, whatever the process locale:
// year-month-day and hours:minutes:seconds.
const TFormatSettings& LiteralFormat() {
  static const TFormatSettings fs = [] {
    TFormatSettings f;
    f.DateSeparator = u'-';
    f.TimeSeparator = u':';
    f.ShortDateFormat = u"yyyy/mm/dd";
    f.ShortTimeFormat = u"hh:nn:ss";
    f.DecimalSeparator = u'.';
    f.LongDateFormat.clear();
    f.LongTimeFormat.clear();
    f.TimeAMString.clear();
    f.TimePMString.clear();
    f.CurrencyString.clear();
    return f;
  }();
  return fs;
}

// A date or time escape may quote its content, as SQL escapes do: {d '2024-05-17'}.
String Unquote(const String& AContent) {
  const String s = Trim(AContent);
  if (s.size() >= 2 && s.front() == u'\'' && s.back() == u'\'') return s.substr(1, s.size() - 2);
  return AContent;
}

struct TNestingGuard {
  int& FCount;
  explicit TNestingGuard(int& ACount) : FCount(ACount) {
    if (++FCount > TQXExpressionParser::CMaxNesting) ExprError(105);
  }
  ~TNestingGuard() { --FCount; }
};

}  // namespace

void QXExprLiteralFormatInitialize() { (void)LiteralFormat(); }

// ---------------------------------------------------------------------------------------------
// Tokenizer

void TQXExpressionParser::SkipBlanks() {
  while (FSourcePtr < FText.size() && IsBlank(FText[FSourcePtr])) ++FSourcePtr;
}

// One "/* ... */" or "-- ..." comment. A block comment ends at its first "*", which must be
// followed by "/".
void TQXExpressionParser::SkipComment() {
  const StringView rest = StringView(FText).substr(FSourcePtr);
  if (rest.starts_with(u"/*")) {
    const size_t star = FText.find(u'*', FSourcePtr + 2);
    if (star == String::npos) InvalidChar(FText.size());
    if (star + 1 >= FText.size() || FText[star + 1] != u'/') InvalidChar(star);
    FSourcePtr = star + 2;
  } else if (rest.starts_with(u"--")) {
    FSourcePtr = std::min(FText.find_first_of(u"\r\n", FSourcePtr + 2), FText.size());
  }
}

void TQXExpressionParser::InvalidChar(size_t APos) const { ExprError(107, {FText.substr(APos)}); }

// A value ends before a name, a literal, ")" and a word; there "+" and "-" are operators.
// After the words AND, OR and NOT a sign starts a number ("x BETWEEN -5 AND -1", "a OR -1 < b").
bool TQXExpressionParser::PrevTokenEndsValue() const {
  switch (FToken) {
    case Tk::etName:
    case Tk::etLiteral:
    case Tk::etRParen:
      return true;
    case Tk::etSymbol:
      return !TokenIsWord(u"AND") && !TokenIsWord(u"OR") && !TokenIsWord(u"NOT");
    default:
      return false;
  }
}

bool TQXExpressionParser::TokenIsWord(StringView AWord) const {
  return FToken == Tk::etSymbol && SameText(FTokenString, AWord);
}

String TQXExpressionParser::TokenText() const {
  if (FToken == Tk::etEnd) return u"<nothing>";
  return u"'" + FText.substr(FTokenPtr, FSourcePtr - FTokenPtr) + u"'";
}

void TQXExpressionParser::NextToken() {
  const bool afterValue = PrevTokenEndsValue();
  SkipBlanks();
  SkipComment();
  SkipBlanks();
  FTokenPtr = FSourcePtr;
  FTokenString.clear();
  FLiteralValue.Clear();
  FLiteralType = DT::dtUnknown;
  if (FSourcePtr >= FText.size()) {
    FToken = Tk::etEnd;
    return;
  }
  const WideChar c = FText[FSourcePtr];
  const WideChar next = FSourcePtr + 1 < FText.size() ? FText[FSourcePtr + 1] : u'\0';
  auto take = [&](Tk AToken, size_t ALength = 1) {
    FToken = AToken;
    FSourcePtr += ALength;
  };
  if (IsLetter(c)) return ReadWord();
  static constexpr StringView CSingles = u"(),*/=";
  static constexpr Tk CSingleTokens[] = {Tk::etLParen, Tk::etRParen, Tk::etComma, Tk::etMUL, Tk::etDIV, Tk::etEQ};
  if (const size_t k = CSingles.find(c); k != StringView::npos) return take(CSingleTokens[k]);
  switch (c) {
    case u'"':
      return ReadQuoted(u'"');
    case u'[':
      return ReadQuoted(u']');
    case u'\'':
      return ReadString();
    case u'{':
      return ReadEscape();
    case u'<':
      if (next == u'=') return take(Tk::etLE, 2);
      if (next == u'>') return take(Tk::etNE, 2);
      return take(Tk::etLT);
    case u'>':
      if (next == u'=') return take(Tk::etGE, 2);
      return take(Tk::etGT);
    case u'!':
    case u'^':
      if (next == u'=') return take(Tk::etNE, 2);
      InvalidChar(FSourcePtr);
    case u'|':
      if (next == u'|') return take(Tk::etCONCAT, 2);
      InvalidChar(FSourcePtr);
    case u'+':
    case u'-':
      if (afterValue) return take(c == u'+' ? Tk::etADD : Tk::etSUB);
      return ReadNumber();
    default:
      if (!IsNumberChar(c)) InvalidChar(FSourcePtr);
      if (afterValue) InvalidChar(FSourcePtr);  // a value directly followed by a number
      return ReadNumber();
  }
}

StringView TQXExpressionParser::PeekWord(size_t APos, size_t& AEnd) const {
  while (APos < FText.size() && IsBlank(FText[APos])) ++APos;
  size_t end = APos;
  while (end < FText.size() && IsLetter(FText[end])) ++end;
  // "NOT IN_STOCK" is NOT and a name, not NOT IN and "_STOCK".
  if (end < FText.size() && IsWordChar(FText[end])) return StringView();
  AEnd = end;
  return StringView(FText).substr(APos, end - APos);
}

void TQXExpressionParser::ReadWord() {
  size_t end = FSourcePtr + 1;
  while (end < FText.size() && IsWordChar(FText[end])) ++end;
  FTokenString = FText.substr(FSourcePtr, end - FSourcePtr);
  FSourcePtr = end;
  FToken = Tk::etSymbol;
  static constexpr struct {
    const char16_t* Word;
    Tk Token;
  } CKeywords[] = {{u"LIKE", Tk::etLIKE}, {u"IN", Tk::etIN},           {u"ANY", Tk::etANY},  {u"SOME", Tk::etSOME},
                   {u"ALL", Tk::etALL},   {u"BETWEEN", Tk::etBETWEEN}, {u"NULL", Tk::etNULL}};
  for (const auto& k : CKeywords)
    if (SameText(FTokenString, k.Word)) {
      FToken = k.Token;
      return;
    }
  size_t after = 0;
  if (SameText(FTokenString, u"NOT")) {
    const StringView w = PeekWord(FSourcePtr, after);
    const Tk negated = SameText(w, u"IN")        ? Tk::etNOTIN
                       : SameText(w, u"LIKE")    ? Tk::etNOTLIKE
                       : SameText(w, u"BETWEEN") ? Tk::etNOTBETWEEN
                                                 : Tk::etSymbol;
    if (negated != Tk::etSymbol) {
      FToken = negated;
      FSourcePtr = after;
    }
  } else if (SameText(FTokenString, u"IS")) {
    StringView w = PeekWord(FSourcePtr, after);
    if (SameText(w, u"NOT")) {
      w = PeekWord(after, after);
      if (!SameText(w, u"NULL")) ExprError(106);
      FToken = Tk::etISNOTNULL;
    } else if (SameText(w, u"NULL")) {
      FToken = Tk::etISNULL;
    } else {
      ExprError(106);
    }
    FSourcePtr = after;
  }
}

void TQXExpressionParser::ReadQuoted(WideChar AClose) {
  const size_t close = FText.find(AClose, FSourcePtr + 1);
  if (close == String::npos) ExprError(108);
  FTokenString = FText.substr(FSourcePtr + 1, close - FSourcePtr - 1);
  FSourcePtr = close + 1;
  FToken = Tk::etName;
}

// The whole literal is kept, however long; two quotes inside stand for one.
void TQXExpressionParser::ReadString() {
  size_t p = FSourcePtr + 1;
  for (;;) {
    const size_t quote = FText.find(u'\'', p);
    if (quote == String::npos) ExprError(109);
    FTokenString.append(FText, p, quote - p);
    if (quote + 1 < FText.size() && FText[quote + 1] == u'\'') {
      FTokenString += u'\'';
      p = quote + 2;
    } else {
      p = quote + 1;
      break;
    }
  }
  FSourcePtr = p;
  FToken = Tk::etLiteral;
  FLiteralType = DT::dtAnsiString;
  FLiteralValue = FTokenString;
}

// An optional sign, blanks, then digits and "."; no exponent. Text that is no number raises the
// conversion error of QXStr2Float.
void TQXExpressionParser::ReadNumber() {
  size_t p = FSourcePtr;
  const bool negative = FText[p] == u'-';
  if (negative || FText[p] == u'+') ++p;
  while (p < FText.size() && IsBlank(FText[p])) ++p;
  const size_t start = p;
  while (p < FText.size() && IsNumberChar(FText[p])) ++p;
  const double value = static_cast<double>(QXStr2Float(FText.substr(start, p - start), u'.'));
  FTokenString = FText.substr(FSourcePtr, p - FSourcePtr);
  FSourcePtr = p;
  FToken = Tk::etLiteral;
  FLiteralType = DT::dtDouble;
  FLiteralValue = negative ? -value : value;
}

// "{" keyword content "}": typed literals, quoted names and function names.
void TQXExpressionParser::ReadEscape() {
  size_t p = FSourcePtr + 1;
  while (p < FText.size() && IsBlank(FText[p])) ++p;
  const size_t keywordStart = p;
  while (p < FText.size() && IsLetter(FText[p])) ++p;
  const String keyword = FText.substr(keywordStart, p - keywordStart);
  while (p < FText.size() && IsBlank(FText[p])) ++p;
  const size_t close = FText.find(u'}', p);
  if (close == String::npos) ExprError(101);
  const String content = FText.substr(p, close - p);
  FSourcePtr = close + 1;

  auto literal = [&](DT AType, const Variant& AValue) {
    FToken = Tk::etLiteral;
    FLiteralType = AType;
    FLiteralValue = AValue;
    FTokenString = content;
  };
  if (SameText(keyword, u"D")) {
    literal(DT::dtDate, StrToDate(Unquote(content), LiteralFormat()));
  } else if (SameText(keyword, u"T")) {
    literal(DT::dtTime, StrToTime(Unquote(content), LiteralFormat()));
  } else if (SameText(keyword, u"DT")) {
    literal(DT::dtDateTime, StrToDateTime(Unquote(content), LiteralFormat()));
  } else if (SameText(keyword, u"E")) {
    literal(DT::dtDouble, static_cast<double>(QXStr2Float(content, u'.')));
  } else if (SameText(keyword, u"L")) {
    // Trailing blanks belong to the escape's layout, not to the value: {L TRUE } is true.
    literal(DT::dtBoolean, QXCompareText(TrimRight(content), u"TRUE") == 0);
  } else if (SameText(keyword, u"S")) {
    literal(DT::dtAnsiString, content);
  } else if (SameText(keyword, u"ID")) {
    FToken = Tk::etName;
    FTokenString = content;
  } else {
    FToken = Tk::etSymbol;
    FTokenString = SameText(keyword, u"FN") ? content : keyword;
  }
}

// ---------------------------------------------------------------------------------------------
// Nodes

TQXExpressionNode* TQXExpressionParser::MakeConst(const Variant& AValue, TQXDataType AType) {
  TNode* node = FExpression->NewNode(NK::enConst, Op::canNOTDEFINED, AValue);
  node->FDataType = AType;
  node->FScopeKind = SK::ckConst;
  return node;
}

// With poFieldNameGiven every field is the fixed column when the data source has it.
TQXExpressionNode* TQXExpressionParser::MakeField(const String& AName) {
  int index = -1;
  if (FParserOptions.Contains(TQXParserOption::poFieldNameGiven)) index = FDataSource->GetVarIndex(FFixedColumnName);
  if (index < 0) index = FDataSource->GetVarIndex(AName);
  if (index < 0) ExprError(100, {AName});
  TNode* node = FExpression->NewNode(NK::enField, Op::canNOTDEFINED, AName);
  node->FColumnInd = index;
  node->FDataType = FDataSource->GetVarType(index);
  node->FScopeKind = FDataSource->GetVarScope(index);
  return node;
}

namespace {

// Two operands: a per-row and an aggregated one do not mix; two constants stay constant; else
// aggregated wins over per-row. One operand: its scope.
void CombineScopes(TQXExpressionNode* ANode) {
  TQXExpressionNode* l = ANode->FLeft;
  TQXExpressionNode* r = ANode->FRight;
  if (!l) return;
  if (!r) {
    ANode->FScopeKind = l->FScopeKind;
    return;
  }
  const SK a = l->FScopeKind;
  const SK b = r->FScopeKind;
  if ((a == SK::ckField && b == SK::ckAgg) || (a == SK::ckAgg && b == SK::ckField)) ExprError(116);
  if (a == SK::ckConst && b == SK::ckConst)
    ANode->FScopeKind = SK::ckConst;
  else if (a == SK::ckAgg || b == SK::ckAgg)
    ANode->FScopeKind = SK::ckAgg;
  else if (a == SK::ckField || b == SK::ckField)
    ANode->FScopeKind = SK::ckField;
}

// Evaluation walks the tree recursively, so its depth is what the stack must hold.
void SetDepth(TQXExpressionNode* ANode) {
  int depth = 0;
  for (const TQXExpressionNode* child : {ANode->FLeft, ANode->FRight})
    if (child) depth = std::max(depth, child->FDepth);
  for (const TQXExpressionNode* arg : ANode->FArgs) depth = std::max(depth, arg->FDepth);
  ANode->FDepth = depth + 1;
  if (ANode->FDepth > TQXExpressionParser::CMaxDepth) ExprError(105);
}

}  // namespace

TQXExpressionNode* TQXExpressionParser::MakeOperator(TQXExpressionOperator AOperator, TNode* ALeft, TNode* ARight,
                                                     std::vector<TNode*> AArgs) {
  TNode* node = FExpression->NewNode(NK::enOperator, AOperator, Variant(), ALeft, ARight);
  node->FArgs = std::move(AArgs);
  SetDepth(node);
  CombineScopes(node);
  return node;
}

// ---------------------------------------------------------------------------------------------
// Type rules

// Comparisons, LIKE, IS, IN and BETWEEN are Boolean. A constant compared with a field takes the
// field's type; large objects compare only by LIKE (as its left operand) and IS; a string compared
// with a date or time takes that type, and so do IN elements tested against one.
void TQXExpressionParser::TypeComparison(TNode* ANode) {
  ANode->FDataType = DT::dtBoolean;
  TNode* l = ANode->FLeft;
  TNode* r = ANode->FRight;
  const Op op = ANode->FOperator;
  if (r) {
    if (l->FKind == NK::enField && r->FKind == NK::enConst)
      r->FDataType = l->FDataType;
    else if (r->FKind == NK::enField && l->FKind == NK::enConst)
      l->FDataType = r->FDataType;
  }
  if ((op == Op::canLIKE || op == Op::canNOTLIKE) && IsLargeObject(l->FDataType)) {
    if (r->FKind == NK::enConst) r->FDataType = DT::dtAnsiString;
  } else if (op != Op::canISBLANK && op != Op::canNOTBLANK &&
             (IsLargeObject(l->FDataType) || (r && IsLargeObject(r->FDataType)))) {
    ExprError(104);
  }
  if (r) {
    if (IsDateTime(l->FDataType) && IsString(r->FDataType))
      r->FDataType = l->FDataType;
    else if (IsDateTime(r->FDataType) && IsString(l->FDataType))
      l->FDataType = r->FDataType;
  }
  if ((op == Op::canIN || op == Op::canNOTIN) && IsDateTime(l->FDataType))
    for (TNode* element : ANode->FArgs) element->FDataType = l->FDataType;
}

// The first fitting row of the arithmetic type table; none fits: error 104.
void TQXExpressionParser::TypeArithmetic(TNode* ANode) {
  TNode* l = ANode->FLeft;
  const DT lt = l->FDataType;
  const DT rt = ANode->FRight->FDataType;
  const Op op = ANode->FOperator;
  const bool plus = op == Op::canADD || op == Op::canCONCAT;
  if (IsNumeric(lt) && IsNumeric(rt))
    ANode->FDataType = DT::dtDouble;
  else if (IsString(lt) && IsString(rt) && plus)
    ANode->FDataType = DT::dtAnsiString;
  else if (IsDateTime(lt) && IsNumeric(rt) && op == Op::canADD)
    ANode->FDataType = DT::dtDateTime;
  else if (IsDateTime(lt) && IsNumeric(rt) && op == Op::canSUB)
    ANode->FDataType = lt;
  else if (IsDateTime(lt) && IsDateTime(rt) && op == Op::canSUB)
    ANode->FDataType = DT::dtDouble;
  else if (IsString(lt) && IsDateTime(rt) && op == Op::canSUB) {
    ANode->FDataType = DT::dtDouble;
    l->FDataType = rt;
  } else if (l->FKind == NK::enConst && IsString(lt) && IsNumeric(rt))
    l->FDataType = DT::dtDateTime;
  else
    ExprError(104);
}

// Argument counts from the descriptor; type and scope fixed there or taken from an argument.
void TQXExpressionParser::TypeFunction(TNode* ANode) {
  const TQXExpressionFunctionDesc& func = *ANode->FFunc;
  const int count = static_cast<int>(ANode->FArgs.size());
  if (count < func.GetArgMin() || count > func.GetArgMax()) ExprError(104);
  auto arg = [&](int AIndex) { return AIndex >= 0 && AIndex < count ? ANode->FArgs[static_cast<size_t>(AIndex)] : nullptr; };
  ANode->FDataType = func.GetDataType();
  if (ANode->FDataType == DT::dtUnknown)
    if (const TNode* a = arg(func.GetDataTypeArg())) ANode->FDataType = a->FDataType;
  ANode->FScopeKind = func.GetScopeKind();
  if (ANode->FScopeKind == SK::ckUnknown)
    if (const TNode* a = arg(func.GetScopeKindArg())) ANode->FScopeKind = a->FScopeKind;
}

// The default expression of a column: the value is assigned to the column, whose type it must
// fit.
TQXExpressionNode* TQXExpressionParser::MakeAssignment(TNode* AExpr, const String& AColumnName) {
  TNode* field = MakeField(AColumnName);
  const DT ct = field->FDataType;
  if (IsString(AExpr->FDataType)) {
    if (IsDateTime(ct))
      AExpr->FDataType = ct;
    else if (ct == DT::dtBoolean)
      AExpr->FDataType = DT::dtBoolean;
  }
  const DT et = AExpr->FDataType;
  const bool nullConst = AExpr->FKind == NK::enConst && AExpr->FData.IsNull();
  if (et != DT::dtUnknown && !nullConst) {
    const bool fits = (IsDateTime(ct) && IsDateTime(et)) || (IsNumeric(ct) && IsNumeric(et)) ||
                      (IsString(ct) && IsString(et)) || (ct == DT::dtBoolean && et == DT::dtBoolean);
    if (!fits) ExprError(104);
  }
  return MakeOperator(Op::canASSIGN, AExpr, field);
}

// ---------------------------------------------------------------------------------------------
// Grammar

TQXExpressionNode* TQXExpressionParser::ParseExpr() {
  TNestingGuard nesting(FNesting);
  return ParseLogical(u"OR", Op::canOR, &TQXExpressionParser::ParseConjunction);
}

TQXExpressionNode* TQXExpressionParser::ParseConjunction() {
  return ParseLogical(u"AND", Op::canAND, &TQXExpressionParser::ParseNegation);
}

// AOperand, then any number of the word and another AOperand, joined from the left.
TQXExpressionNode* TQXExpressionParser::ParseLogical(StringView AWord, TQXExpressionOperator AOperator,
                                                     TNode* (TQXExpressionParser::*AOperand)()) {
  TNode* left = (this->*AOperand)();
  while (TokenIsWord(AWord)) {
    NextToken();
    left = MakeOperator(AOperator, left, (this->*AOperand)());
    left->FDataType = DT::dtBoolean;
  }
  return left;
}

// One NOT only: a second NOT right after it is read as a name.
TQXExpressionNode* TQXExpressionParser::ParseNegation() {
  if (!TokenIsWord(u"NOT")) return ParseComparison();
  NextToken();
  TNode* node = MakeOperator(Op::canNOT, ParseComparison());
  node->FDataType = DT::dtBoolean;
  return node;
}

// A sum, then at most one comparison; a second comparison operator is left for the caller.
TQXExpressionNode* TQXExpressionParser::ParseComparison() {
  TNode* left = ParseSum();
  TNode* node;
  switch (FToken) {
    case Tk::etEQ:
    case Tk::etNE:
    case Tk::etGE:
    case Tk::etLE:
    case Tk::etGT:
    case Tk::etLT: {
      static constexpr Op CComparisons[] = {Op::canEQ, Op::canNE, Op::canGE, Op::canLE, Op::canGT, Op::canLT};
      const Op op = CComparisons[static_cast<int>(FToken) - static_cast<int>(Tk::etEQ)];
      NextToken();
      const bool quantified = FToken == Tk::etANY || FToken == Tk::etSOME || FToken == Tk::etALL;
      TNode* right = quantified ? ParseQuantified() : ParseSum();
      node = MakeOperator(op, left, right);
      break;
    }
    case Tk::etLIKE:
    case Tk::etNOTLIKE: {
      const Op op = FToken == Tk::etLIKE ? Op::canLIKE : Op::canNOTLIKE;
      NextToken();
      TNode* pattern = ParseSum();
      std::vector<TNode*> escape;
      if (TokenIsWord(u"ESCAPE")) {
        NextToken();
        escape.push_back(ParseSum());
      }
      node = MakeOperator(op, left, pattern, std::move(escape));
      break;
    }
    case Tk::etISNULL:
    case Tk::etISNOTNULL: {
      const Op op = FToken == Tk::etISNULL ? Op::canISBLANK : Op::canNOTBLANK;
      NextToken();
      node = MakeOperator(op, left);
      break;
    }
    case Tk::etIN:
    case Tk::etNOTIN: {
      const Op op = FToken == Tk::etIN ? Op::canIN : Op::canNOTIN;
      NextToken();
      std::vector<TNode*> elements;
      ParseList(elements, false, 112);
      node = MakeOperator(op, left, nullptr, std::move(elements));
      break;
    }
    case Tk::etBETWEEN:
    case Tk::etNOTBETWEEN: {
      const Op op = FToken == Tk::etBETWEEN ? Op::canBETWEEN : Op::canNOTBETWEEN;
      NextToken();
      TNode* low = ParseSum();
      if (!TokenIsWord(u"AND")) ExprError(114, {u"AND"});
      NextToken();
      TNode* high = ParseSum();
      node = MakeOperator(op, left, nullptr, {low, high});
      break;
    }
    default:
      return left;
  }
  TypeComparison(node);
  return node;
}

// ANY or SOME (canANY) or ALL (canALL) and a list: the right side of a comparison.
TQXExpressionNode* TQXExpressionParser::ParseQuantified() {
  const Op op = FToken == Tk::etALL ? Op::canALL : Op::canANY;
  NextToken();
  std::vector<TNode*> elements;
  ParseList(elements, false, 111);
  TNode* node = MakeOperator(op, nullptr, nullptr, std::move(elements));
  node->FDataType = node->FArgs.front()->FDataType;
  return node;
}

void TQXExpressionParser::ParseList(std::vector<TNode*>& AArgs, bool AAllowEmpty, int ACutOffCode, bool ASkipStar) {
  if (FToken != Tk::etLParen) ExprError(110, {TokenText()});
  NextToken();
  if (ASkipStar && FToken == Tk::etMUL) NextToken();
  if (FToken == Tk::etRParen) {
    if (!AAllowEmpty) ExprError(113);
    NextToken();
    return;
  }
  for (;;) {
    AArgs.push_back(ParseExpr());
    if (FToken == Tk::etComma) {
      NextToken();
      if (FToken == Tk::etEnd) ExprError(ACutOffCode, {TokenText()});
    } else if (FToken == Tk::etRParen) {
      NextToken();
      return;
    } else {
      ExprError(111, {TokenText()});
    }
  }
}

TQXExpressionNode* TQXExpressionParser::ParseSum() {
  TNode* left = ParseProduct();
  for (;;) {
    Op op;
    if (FToken == Tk::etADD)
      op = Op::canADD;
    else if (FToken == Tk::etSUB)
      op = Op::canSUB;
    else if (FToken == Tk::etCONCAT)
      op = Op::canCONCAT;
    else
      return left;
    NextToken();
    left = MakeOperator(op, left, ParseProduct());
    TypeArithmetic(left);
  }
}

TQXExpressionNode* TQXExpressionParser::ParseProduct() {
  TNode* left = ParsePrimary();
  while (FToken == Tk::etMUL || FToken == Tk::etDIV) {
    const Op op = FToken == Tk::etMUL ? Op::canMUL : Op::canDIV;
    NextToken();
    left = MakeOperator(op, left, ParsePrimary());
    TypeArithmetic(left);
  }
  return left;
}

TQXExpressionNode* TQXExpressionParser::ParsePrimary() {
  TNode* node;
  switch (FToken) {
    case Tk::etLiteral:
      node = MakeConst(FLiteralValue, FLiteralType);
      break;
    case Tk::etNULL:
      node = MakeConst(Variant::Null(), DT::dtUnknown);
      break;
    case Tk::etLParen:
      NextToken();
      node = ParseExpr();
      if (FToken != Tk::etRParen) ExprError(112, {TokenText()});
      break;
    case Tk::etName:
      node = MakeField(FTokenString);
      break;
    case Tk::etSymbol:
      return ParseWord();
    default:
      ExprError(114, {TokenText()});
  }
  NextToken();
  return node;
}

// A function call, a field, or a leading part of TRUE or FALSE. A function name followed by "("
// is a call; without "(" it is the column of that name when there is one, else a call without
// arguments.
TQXExpressionNode* TQXExpressionParser::ParseWord() {
  const String name = FTokenString;
  TQXExpressionManager* manager = QXExpressionManager();
  const int index = manager->FindFunction(name);
  if (index >= 0) {
    size_t p = FSourcePtr;
    while (p < FText.size() && IsBlank(FText[p])) ++p;
    const bool call = p < FText.size() && FText[p] == u'(';
    if (call || FDataSource->GetVarIndex(name) < 0) return ParseFunction(manager->GetFunctions(index), call);
  }
  TNode* node;
  const bool column = FDataSource->GetVarIndex(name) >= 0;
  if (!column && IsLeadingPart(name, u"TRUE"))
    node = MakeConst(true, DT::dtBoolean);
  else if (!column && IsLeadingPart(name, u"FALSE"))
    node = MakeConst(false, DT::dtBoolean);
  else
    node = MakeField(name);
  NextToken();
  return node;
}

// The node comes before its arguments, so an aggregate precedes the aggregates inside it.
TQXExpressionNode* TQXExpressionParser::ParseFunction(TQXExpressionFunctionDescRef AFunc, bool AWithArgs) {
  const String name = AFunc->GetName();
  TNode* node = FExpression->NewNode(NK::enFunc, Op::canNOTDEFINED, name, nullptr, nullptr, std::move(AFunc));
  NextToken();
  if (AWithArgs) ParseList(node->FArgs, true, 112, name == u"COUNT");
  node->FFuncArgs.resize(node->FArgs.size());
  SetDepth(node);
  TypeFunction(node);
  return node;
}

// ---------------------------------------------------------------------------------------------
// Prepare

IPtr<IQXStanExpressionEvaluator> TQXExpressionParser::Prepare(IQXStanExpressionDataSource* ADataSource,
                                                              const String& AExpression,
                                                              TQXExpressionOptions AOptions,
                                                              TQXParserOptions AParserOptions,
                                                              const String& AFixedColumnName) {
  QX_ASSERT(ADataSource != nullptr);
  if (AExpression.empty()) ExprError(117);
  // Whatever fails, the expression and all its nodes go with the last reference.
  const IPtr<TQXExpression> expression(new TQXExpression(AOptions, ADataSource));
  FExpression = expression;
  FDataSource = ADataSource;
  FParserOptions = AParserOptions;
  FFixedColumnName = AFixedColumnName;
  FText = AExpression;
  FSourcePtr = 0;
  FTokenPtr = 0;
  FToken = Tk::etEnd;
  FNesting = 0;
  struct TRelease {
    TQXExpressionParser* FParser;
    ~TRelease() {
      FParser->FExpression = nullptr;
      FParser->FLiteralValue.Clear();
    }
  } release{this};

  NextToken();
  TNode* root = ParseExpr();
  if (FToken != Tk::etEnd) ExprError(101);
  const bool aggregate = AParserOptions.Contains(TQXParserOption::poAggregate);
  const bool defaultExpr = AParserOptions.Contains(TQXParserOption::poDefaultExpr);
  if (aggregate && root->FScopeKind != SK::ckAgg) ExprError(102);
  if (!aggregate && root->FScopeKind == SK::ckAgg) ExprError(103);
  if (defaultExpr && !AFixedColumnName.empty()) root = MakeAssignment(root, AFixedColumnName);
  if (!aggregate && !defaultExpr && root->FDataType != DT::dtBoolean) ExprError(105);
  expression->FRoot = root;
  expression->Plan();
  return IPtr<IQXStanExpressionEvaluator>(expression.Get());
}

}  // namespace Quonix
