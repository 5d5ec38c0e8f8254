#include "uQXPhysCmdPreprocessor.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "uQXPhysCmdPreprocessor_Internal.h"
#include "uQXStanError.h"

// The unit's two source files: this one holds the errors, the configuration (MakeConfig), what
// the passes of one Execute share (TRun), the scan (TScan) and TQXPhysPreprocessor;
// uQXPhysCmdPreprocessor_Parse.cpp the parse of the output.

namespace Quonix {

using enum TQXPhysPreprocessorInstr;
using enum TQXPhysCommandKind;
using enum TQXPhysEscapeKind;
using enum TQXPhysParamMark;
using enum TQXRDBMSKind;
using namespace detail::prep;

namespace detail::prep {

void PrepError(int ACode, TVarRecList AArgs) {
  QXException(nullptr, {u"Phys"}, ACode, AArgs);
  // There is no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

void LimitError(const char16_t* AWhat, int64_t ALimit) { PrepError(322, {String(AWhat), static_cast<int>(ALimit)}); }

size_t DollarTagEnd(StringView AText, size_t ADollar) {
  auto isTagChar = [](WideChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || c == u'#'; };
  size_t p = ADollar + 1;
  while (p < AText.size() && isTagChar(AText[p])) ++p;
  if (p >= AText.size() || AText[p] != u'$') return 0;
  if (p - ADollar - 1 > CMaxName) PrepError(323);
  return p + 1;
}

}  // namespace detail::prep

namespace {

// A {FI} escape ended a scan.
constexpr int CFI = -2;

// Characters of a GUID or similar literal in braces.
bool IsGuidChar(WideChar c) {
  return c == u'$' || c == u'-' || IsAsciiDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// After ":", "!" or "&": the end, a blank, a line end or "=" (":=", "!=") make no reference.
bool StartsNoReference(int c) { return c == CEnd || IsBlank(c) || c == u'='; }

// A name as the database folds it when it is not quoted.
String UpperName(StringView AName) {
  for (WideChar c : AName)
    if (c >= 0x80) return AnsiUpperCase(AName);
  return UpperCase(AName);
}

TConfig MakeConfig(IQXPhysConnectionMetadata* AMeta, TQXParams* AParams) {
  TConfig config;
  config.Meta = AMeta;
  config.Special = TQXCharSet::Of("\r\n!&'\"(),*-/:;?\\{}");
  if (AMeta) {
    config.Kind = AMeta->GetKind();
    const bool byNumber = AParams && AParams->GetBindMode() == TQXParamBindMode::pbByNumber;
    config.ParamMark = byNumber ? AMeta->GetPositionedParamMark() : AMeta->GetNamedParamMark();
    config.ParamNameMaxLength = AMeta->GetParamNameMaxLength();
    config.LineSeparator = AMeta->GetLineSeparator();
    for (int level = 0; level < 3; ++level) {
      const auto quoteLevel = static_cast<TQXPhysNameQuoteLevel>(level);
      for (TQXPhysNameQuoteSide side : {TQXPhysNameQuoteSide::nsLeft, TQXPhysNameQuoteSide::nsRight}) {
        WideChar c = AMeta->GetNameQuoteChar(quoteLevel, side);
        // Quote sets are 8-bit: a blank, #0 or a character above 255 does not quote.
        if (c == u' ' || c > 0xFF) c = u'\0';
        (side == TQXPhysNameQuoteSide::nsLeft ? config.Left : config.Right)[level] = c;
        if (c) {
          config.QuoteChars.Include(static_cast<uint8_t>(c));
          config.Special.Include(static_cast<uint8_t>(c));
        }
      }
      // A level quotes only with both of its characters.
      if (!config.Left[level] || !config.Right[level]) config.Left[level] = config.Right[level] = u'\0';
    }
  }
  if (config.Kind == mkPostgreSQL) config.Special.Include(u'$');
  if (config.Kind == mkInterbase)
    for (uint8_t c = 'A'; c <= 'Z'; ++c) config.Special.Include(c).Include(c + 32);
  return config;
}

// Whether the scan would hand ASource on as it is: no character that may start a parameter, a
// macro or an escape where the scan would read it so, and no line end to rewrite (ALineEnds).
// Single-quoted strings are passed over, where only a macro character or a backslash counts
// (markers and escapes mean nothing there); a comment, another kind of quote, a dollar quote or a
// backslash sends the text the full way, as the strings could then be read otherwise. One pass,
// with no output written: most statements of a script hold none of these.
bool IsPlainText(const TConfig& AConfig, StringView ASource, bool ALineEnds) {
  const WideChar* const src = ASource.data();
  const size_t len = ASource.size();
  const TQXCharSet special = AConfig.Special;
  size_t pos = 0;
  for (;;) {
    while (pos < len && !CharInSet(src[pos], special)) ++pos;
    if (pos >= len) return true;
    const WideChar c = src[pos++];
    const int next = pos < len ? src[pos] : CEnd;
    switch (c) {
      case u'\'':
        for (;; ++pos) {
          if (pos >= len) return true;
          const WideChar s = src[pos];
          if (s == u'!' || s == u'&' || s == u'\\') return false;
          if (s == u'\'') break;
        }
        ++pos;  // a doubled quote closes and opens again
        break;
      case u'(':
      case u')':
      case u',':
      case u';':
      case u'*': break;
      case u'-':
        if (next == u'-') return false;
        break;
      case u'/':
        if (next == u'*') return false;
        break;
      case u'\r':
      case u'\n':
        if (ALineEnds) return false;
        break;
      default:
        // The letters the scan reads on InterBase matter only for markers, which are not there.
        if (!IsAsciiLetter(c)) return false;
    }
  }
}

// What the passes of one Execute share: the main scan and the scans of macro values.
struct TRun {
  // 1-based indexes of parameters by the name a marker gives: upper case for a name that is not
  // case-sensitive.
  std::unordered_map<String, int> ParamNames;
  // The macros of the two lists by name, as their lists find them (ASCII letters folded).
  std::unordered_map<String, TQXMacro*> MacrosUpd;
  std::unordered_map<String, TQXMacro*> MacrosRead;
  // Numbers positional markers; ";" restarts it for the next command of a batch.
  int ParamCounter = 0;
  // Macro text substituted so far, checked against C_QX_PrepMaxMacroText.
  int64_t MacroText = 0;
  // An {INTO}, {RETURNING} or {RETURNING_VALUES} escape was met.
  bool IntoSeen = false;
  int LimitSkip = -1;
  int LimitRows = -1;
};

String ParamKey(const TQXParam* AParam) {
  return AParam->GetIsCaseSensitive() ? AParam->GetName() : UpperName(AParam->GetName());
}

// Indexes the macros of a list by UpperCase of their names; the first of a name wins, as
// FindMacro finds it.
void IndexMacros(const TQXMacros* AMacros, std::unordered_map<String, TQXMacro*>& AIndex) {
  if (AMacros)
    for (int i = 0; i < AMacros->GetCount(); ++i)
      AIndex.emplace(UpperCase(AMacros->GetItems(i)->GetName()), AMacros->GetItems(i));
}

// =============================================================================================
// TScan: one pass over the source, or over the value of a macro

// How a scan ends besides at the end of its text.
enum class TScanEnd {
  seText,        // the whole text
  seIfBlock,     // the body of a conditional block: at its {FI}
  seEscapeRest,  // an escape's argument that runs up to "}"
  seFuncArg      // a function argument: at "," or ")" on the escape's level, or at "}"
};

// A parameter marker in one output of a scan: its 0-based offset there, its text and number.
struct TMark {
  size_t Offset = 0;
  String Text;
  int Param = 0;
};
using TMarks = std::vector<TMark>;

// The scanner copies source characters to the output lazily: the characters between FCommitted
// and FPos are copied when something replaces text after them, or when the scan ends. Escape
// arguments and dropped conditional blocks are scanned into outputs of their own on a stack;
// each output keeps the markers written into it.
class TScan {
 public:
  TScan(const TConfig& AConfig, TRun& ARun, StringView ASource, TQXPhysPreprocessorInstrs AInstrs, int AMacroDepth,
        int ANestingBase, bool AInsideInto)
      : FConfig(AConfig),
        FRun(ARun),
        FSrc(ASource),
        FLen(ASource.size()),
        FMacroDepth(AMacroDepth),
        FNestingBase(ANestingBase),
        FInsideInto(AInsideInto) {
    SetInstrs(AInstrs);
  }

  // Scans the whole text and answers the output. The output is about as long as the text, so its
  // buffer starts there and doubles when full.
  String Run() {
    PushOutput();
    FOutputs.back().reserve(FLen);
    ProcessCommand(TScanEnd::seText, 0);
    return PopOutput(&FResultMarks);
  }

  // The markers of the output Run answered.
  TMarks& ResultMarks() { return FResultMarks; }

 private:
  const TConfig& FConfig;
  TRun& FRun;
  const StringView FSrc;
  const size_t FLen;
  size_t FPos = 0;        // the next character to read
  size_t FCommitted = 0;  // the source before this index is in an output or dropped
  std::vector<String> FOutputs;
  std::vector<TMarks> FOutMarks;  // one list per output
  TMarks FResultMarks;

  TQXPhysPreprocessorInstrs FInstrs;
  bool FCreateParams = false, FExpandParams = false, FCreateMacros = false, FExpandMacros = false;
  bool FExpandEscapes = false, FTransformQuestions = false, FTransformEOLs = false;

  // Lexical state
  bool FInBlockComment = false;
  bool FInLineComment = false;
  bool FInStr1 = false;  // '...'
  bool FInStr2 = false;  // "..." where the double quote does not quote names
  bool FStrEscapes = false;  // the open string takes the server's backslash escapes
  bool FInDollar = false;
  String FDollarTag;
  bool FInMySQLCond = false;  // "/*!" ... "*/", whose content is SQL
  bool FInProgramBlock = false;
  int FQuoteLevel = -1;  // the open name-quote level
  int FParenLevel = 0;
  // Per quote level: no closing quote follows this position.
  size_t FNoCloseFrom[3] = {StringView::npos, StringView::npos, StringView::npos};

  // Nesting
  const int FMacroDepth;
  const int FNestingBase;  // escapes and blocks open where the macro of this pass is used
  int FNesting = 0;        // escapes and conditional blocks open in this pass
  int FSkipEscapes = 0;    // dropped conditional blocks open: escapes are read, not rendered
  bool FInsideInto;

  void SetInstrs(TQXPhysPreprocessorInstrs AInstrs) {
    FInstrs = AInstrs;
    FCreateParams = AInstrs.Contains(piCreateParams);
    FExpandParams = AInstrs.Contains(piExpandParams);
    FCreateMacros = AInstrs.Contains(piCreateMacros);
    FExpandMacros = AInstrs.Contains(piExpandMacros);
    FExpandEscapes = AInstrs.Contains(piExpandEscapes);
    FTransformQuestions = AInstrs.Contains(piTransformQuestions);
    FTransformEOLs = AInstrs.Contains(piTransformEOLs);
  }

  // --- output

  // Copies the pending source up to AIndex into the current output.
  void FlushTo(size_t AIndex) {
    if (AIndex > FCommitted) FOutputs.back().append(FSrc.substr(FCommitted, AIndex - FCommitted));
    FCommitted = std::max(FCommitted, AIndex);
  }
  // Drops the pending source up to AIndex.
  void SkipTo(size_t AIndex) { FCommitted = AIndex; }
  // The source from AFrom to the read position becomes AText.
  void Replace(size_t AFrom, StringView AText) {
    FlushTo(AFrom);
    FOutputs.back().append(AText);
    SkipTo(FPos);
  }
  // The source from AFrom to the read position becomes the marker AText of parameter AParam.
  void ReplaceByMarker(size_t AFrom, String AText, int AParam) {
    FlushTo(AFrom);
    FOutMarks.back().push_back({FOutputs.back().size(), AText, AParam});
    FOutputs.back().append(AText);
    SkipTo(FPos);
  }
  // Appends text that holds the markers AMarks (offsets in AText).
  void AppendWithMarks(StringView AText, TMarks& AMarks) {
    const size_t base = FOutputs.back().size();
    for (TMark& mark : AMarks) {
      mark.Offset += base;
      FOutMarks.back().push_back(std::move(mark));
    }
    FOutputs.back().append(AText);
  }
  void PushOutput() {
    FOutputs.emplace_back();
    FOutMarks.emplace_back();
  }
  // AMarks, when given, receives the output's markers; else they go with it.
  String PopOutput(TMarks* AMarks = nullptr) {
    String result = std::move(FOutputs.back());
    FOutputs.pop_back();
    if (AMarks) AMarks->insert(AMarks->end(), FOutMarks.back().begin(), FOutMarks.back().end());
    FOutMarks.pop_back();
    return result;
  }

  // --- reading

  int Peek() const { return FPos < FLen ? FSrc[FPos] : CEnd; }
  int ReadChar() { return FPos < FLen ? FSrc[FPos++] : CEnd; }
  void SkipBlanks() {
    while (FPos < FLen && IsBlank(FSrc[FPos])) ++FPos;
  }
  void Expect(WideChar AChar) {
    if (Peek() != AChar) PrepError(321, {String(1, AChar)});
    ++FPos;
  }

  bool InComment() const { return FInBlockComment || FInLineComment; }
  // Inside a string or a quoted name.
  bool InString() const { return FInStr1 || FInStr2 || FInDollar || FQuoteLevel >= 0; }
  bool Outside() const { return !InComment() && !InString(); }
  // Outside, where a dollar-quoted string does not count: escapes work inside function bodies.
  bool OutsideBesidesDollar() const { return !InComment() && !FInStr1 && !FInStr2 && FQuoteLevel < 0; }

  // Reads a name at the read position: a quoted name of any level (its text, case kept) or
  // letters, digits, "_", "$", "#" and, with ADots, dots after the first character (upper-cased).
  // False, reading nothing, when no name starts there; a quote that is not closed starts none.
  bool ReadName(bool ADots, String& AName, bool& AQuoted) {
    AName.clear();
    AQuoted = false;
    const int level = FConfig.OpenedLevel(Peek());
    if (level >= 0) {
      // Once a closing quote was not found after some position, it is not found after any later
      // one: the search is not repeated, so many open quotes cost no quadratic time.
      const size_t close =
          FPos + 1 >= FNoCloseFrom[level] ? StringView::npos : FSrc.find(FConfig.Right[level], FPos + 1);
      if (close == StringView::npos) {
        FNoCloseFrom[level] = std::min(FNoCloseFrom[level], FPos + 1);
        return false;
      }
      if (close == FPos + 1) return false;
      if (close - FPos - 1 > CMaxName) PrepError(323);
      AName.assign(FSrc.substr(FPos + 1, close - FPos - 1));
      FPos = close + 1;
      AQuoted = true;
      return true;
    }
    size_t end = FPos;
    while (end < FLen && (IsNameChar(FSrc[end]) || (ADots && end > FPos && FSrc[end] == u'.'))) ++end;
    if (end == FPos) return false;
    if (end - FPos > CMaxName) PrepError(323);
    AName = UpperName(FSrc.substr(FPos, end - FPos));
    FPos = end;
    return true;
  }

  // --- the main loop

  // Scans until the end of the text or, by AEnd, until a terminator on the parenthesis level
  // AStartLevel. The terminator is consumed and answered (CEnd at the end, CFI at a {FI}).
  int ProcessCommand(TScanEnd AEnd, int AStartLevel) {
    const bool inEscape = AEnd == TScanEnd::seEscapeRest || AEnd == TScanEnd::seFuncArg;
    const TQXCharSet special = FConfig.Special;
    const WideChar* const src = FSrc.data();
    for (;;) {
      size_t pos = FPos;
      while (pos < FLen && !CharInSet(src[pos], special)) ++pos;
      FPos = pos;
      if (FPos >= FLen) return EndScan(CEnd);
      const WideChar c = FSrc[FPos++];
      switch (c) {
        case u'\r':
        case u'\n': OnLineEnd(c); break;
        case u'!':
        case u'&':
          if (FCreateMacros || FExpandMacros) ProcessMacro(c);
          break;
        case u'\'': OnStringQuote(c, FInStr1, FInStr2); break;
        case u'(':
          if (OutsideBesidesDollar()) ++FParenLevel;
          break;
        case u')':
          if (OutsideBesidesDollar()) {
            if (inEscape && FParenLevel == AStartLevel) return EndScan(c);
            --FParenLevel;
          }
          break;
        case u',':
          if (OutsideBesidesDollar() && AEnd == TScanEnd::seFuncArg && FParenLevel == AStartLevel) return EndScan(c);
          break;
        case u'*': OnStar(); break;
        case u'-':
          if (Peek() == u'-' && Outside()) {
            ++FPos;
            FInLineComment = true;
          }
          break;
        case u'/': OnSlash(); break;
        case u':':
          if (Outside() && !FInProgramBlock && (FCreateParams || FExpandParams)) ProcessParam();
          break;
        case u';':
          // Each command of a batch numbers its positional markers from 1. A dropped block
          // writes no ";", so it restarts nothing.
          if (Outside() && !FInProgramBlock && !FInMySQLCond && FParenLevel == 0 && FSkipEscapes == 0)
            FRun.ParamCounter = 0;
          break;
        case u'?':
          if (Outside() && FTransformQuestions && (FCreateParams || FExpandParams)) ProcessQuestion();
          break;
        case u'\\': OnBackslash(); break;
        case u'{':
          if (!InComment() && FQuoteLevel < 0 && !FInStr1 && !FInStr2 && FExpandEscapes && ProcessEscape() == eskFI) {
            if (AEnd == TScanEnd::seIfBlock) return CFI;
            PrepError(321, {u"{IF}"});  // a {FI} that closes no conditional block
          }
          break;
        case u'}':
          // A "}" that closes no escape stays as text.
          if (OutsideBesidesDollar() && FExpandEscapes && inEscape) return EndScan(c);
          break;
        case u'$':
          if (FConfig.Kind == mkPostgreSQL) OnDollar();
          break;
        case u'"':
          if (!FConfig.IsQuote(c)) {
            OnStringQuote(c, FInStr2, FInStr1);
            break;
          }
          [[fallthrough]];
        default:
          if (FConfig.IsQuote(c))
            OnNameQuote(c);
          else if (IsAsciiLetter(c))
            OnWord();  // InterBase only: the other dialects do not look at letters
      }
    }
  }

  // Copies what is pending before the terminator (which is dropped) and answers it.
  int EndScan(int ATerm) {
    FlushTo(ATerm == CEnd ? FLen : FPos - 1);
    SkipTo(FPos);
    return ATerm;
  }

  void OnLineEnd(WideChar c) {
    const size_t at = FPos - 1;
    if (!FInBlockComment) FInLineComment = false;
    const int next = Peek();
    if ((c == u'\r' && next == u'\n') || (c == u'\n' && next == u'\r')) ++FPos;
    // Line ends inside literals and quoted names are data and stay as written.
    if (!FTransformEOLs || InString()) return;
    const StringView target = FConfig.LineEnd();
    if (FSrc.substr(at, FPos - at) != target) Replace(at, target);
  }

  // A quote AQuote that opens or closes the string kind AOwn, unless the other string kind, a
  // comment, a quoted name or a dollar-quoted string holds it. A doubled quote stays inside.
  void OnStringQuote(WideChar AQuote, bool& AOwn, bool AOther) {
    if (InComment() || FQuoteLevel >= 0 || AOther || FInDollar) return;
    if (!AOwn) {
      AOwn = true;
      FStrEscapes = FConfig.StringEscapes(FSrc, FPos - 1);
    } else if (Peek() == AQuote)
      ++FPos;
    else
      AOwn = false;
  }

  // One name-quote level is open at a time; inside it only its own right character counts.
  void OnNameQuote(WideChar c) {
    if (InComment() || FInStr1 || FInStr2 || FInDollar) return;
    if (FQuoteLevel >= 0) {
      if (c == FConfig.Right[FQuoteLevel]) FQuoteLevel = -1;
      return;
    }
    FQuoteLevel = FConfig.OpenedLevel(c);
  }

  void OnStar() {
    if (Peek() != u'/' || FInLineComment || InString()) return;
    if (FInBlockComment)
      FInBlockComment = false;
    else if (FInMySQLCond)
      FInMySQLCond = false;
    else
      return;
    ++FPos;
  }

  void OnSlash() {
    if (Peek() != u'*' || !Outside()) return;
    ++FPos;
    if (FConfig.Kind == mkMySQL && Peek() == u'!') {
      ++FPos;
      FInMySQLCond = true;
    } else {
      FInBlockComment = true;
    }
  }

  // Outside comments and literals a backslash keeps the next character from meaning anything, and
  // with escape expansion it drops itself. Inside a string the server escapes it keeps the next
  // character too, as the server reads it. In other strings, dollar-quoted strings and quoted
  // names it is text and keeps only a macro character from starting a macro, so the quote after
  // it still ends the literal.
  void OnBackslash() {
    if (InComment()) return;
    if (Outside()) {
      if (FExpandEscapes) {
        FlushTo(FPos - 1);
        SkipTo(FPos);
      }
    } else if (!((FInStr1 || FInStr2) && FStrEscapes) && Peek() != u'!' && Peek() != u'&') {
      return;
    }
    if (FPos < FLen) ++FPos;
  }

  // PostgreSQL dollar quotes: a tag opens a string that only the same tag closes.
  void OnDollar() {
    const size_t at = FPos - 1;
    if (!FInDollar && (InComment() || InString() || (at > 0 && IsNameChar(FSrc[at - 1])))) return;
    const size_t end = DollarTagEnd(FSrc, at);
    if (end == 0) return;
    const StringView tag = FSrc.substr(at + 1, end - at - 2);
    if (!FInDollar) {
      FDollarTag.assign(tag);
      FInDollar = true;
    } else if (tag == FDollarTag) {
      FInDollar = false;
    } else {
      return;  // another tag inside the string is text
    }
    FPos = end;
  }

  // InterBase: the word BEGIN outside strings and comments starts a program block that lasts to
  // the end of the text, in which ":" and ";" mean nothing. Any other word is passed over.
  void OnWord() {
    const size_t start = FPos - 1;
    size_t end = FPos;
    while (end < FLen && IsNameChar(FSrc[end])) ++end;
    if (!FInProgramBlock && Outside() && (start == 0 || !IsNameChar(FSrc[start - 1])) && end - start == 5 &&
        SameText(FSrc.substr(start, 5), u"BEGIN"))
      FInProgramBlock = true;
    FPos = end;
  }

  // --- parameters

  // The 1-based index of the parameter of that name, 0 when there is none.
  int FindParam(const String& AName) const {
    auto it = FRun.ParamNames.find(AName);
    return it == FRun.ParamNames.end() ? 0 : it->second;
  }

  // Answers the new parameter's 1-based index.
  int NewParam(const String& AName, bool ACaseSensitive) {
    TQXParams* params = FConfig.Params;
    TQXParam* param = params->Add();
    if (FInsideInto)
      param->SetParamType(TParamType::ptOutput);
    else if (FConfig.DesignMode)
      param->SetParamType(TParamType::ptInput);
    param->SetName(AName);
    if (params->GetBindMode() == TQXParamBindMode::pbByNumber) param->SetPosition(params->GetCount());
    param->SetIsCaseSensitive(ACaseSensitive);
    const int index = params->GetCount();
    if (!AName.empty()) FRun.ParamNames.emplace(AName, index);
    return index;
  }

  // The marker text of MarkerText; a quoted name keeps its quotes.
  String QuotedMarkerText(const String& AName, bool AQuoted, int AIndex) const {
    const String marker = TQXPhysPreprocessor::MarkerText(AName, FConfig.ParamNameMaxLength, AIndex);
    if (AQuoted && FConfig.Meta) return u":" + FConfig.Meta->QuoteObjName(marker.substr(1));
    return marker;
  }

  // After ":". Every marker of one name names the same parameter with the same marker text.
  void ProcessParam() {
    const size_t colon = FPos - 1;
    const int next = Peek();
    if (StartsNoReference(next)) return;
    // After a name or a quoted name: a scope or cast ("a::b"), a label or a time ("10:30").
    const int prev = colon > 0 ? FSrc[colon - 1] : CEnd;
    if (FConfig.IsQuote(prev) || IsNameChar(prev)) {
      if (next == u':') ++FPos;
      return;
    }
    if (next == u':') {
      ++FPos;
      // A cast or scope operator on these; elsewhere "::" writes one ":".
      if (FConfig.Kind != mkMSSQL && FConfig.Kind != mkADS && FConfig.Kind != mkPostgreSQL) Replace(colon, u":");
      return;
    }
    String name;
    bool quoted;
    if (!ReadName(FConfig.Kind != mkOracle, name, quoted)) return;
    if (FConfig.Kind == mkOracle && Peek() == u'.') return;  // ":new.col" in a trigger

    TQXParams* params = FConfig.Params;
    params->GetMarkers()->Add(name);
    const bool byNumber = params->GetBindMode() == TQXParamBindMode::pbByNumber;
    // By number each marker makes a parameter of its own.
    int index = byNumber && FCreateParams ? 0 : FindParam(name);
    if (FCreateParams && !index) index = NewParam(name, quoted);
    String marker;
    int number = index;
    switch (FExpandParams ? FConfig.ParamMark : prName) {
      case prQMark:
        marker = u"?";
        if (byNumber) number = ++FRun.ParamCounter;  // as a "?" there counts
        break;
      // Without a parameter the next index stands in for the one that would be made.
      case prName: marker = QuotedMarkerText(name, quoted, index ? index : params->GetCount() + 1); break;
      case prNumber: marker = u":" + IntToStr(number = ++FRun.ParamCounter); break;
      case prDollar: marker = u"$" + IntToStr(number = byNumber ? ++FRun.ParamCounter : index); break;
      case prQNumber: marker = u"?" + IntToStr(number = ++FRun.ParamCounter); break;
    }
    if (FExpandParams)
      ReplaceByMarker(colon, std::move(marker), number);
    else
      Replace(colon, marker);
  }

  // "?": a new unnamed parameter; expanded, the list binds by position from here on. Where the
  // dialect numbers its own "?" markers, one with its number ("?3") is the engine's and stays as
  // written; a bare one is a parameter like everywhere else, so that a list made from the text
  // by name is made again from it by position.
  void ProcessQuestion() {
    const size_t at = FPos - 1;
    const int next = Peek();
    if (FConfig.ParamMark == prQNumber && next >= u'0' && next <= u'9') return;
    if (FExpandParams) FConfig.Params->SetBindMode(TQXParamBindMode::pbByNumber);
    if (FCreateParams) NewParam(String(), false);
    if (!FExpandParams) return;
    const int param = ++FRun.ParamCounter;
    const String number = IntToStr(param);
    switch (FConfig.ParamMark) {
      case prName:
      case prNumber: ReplaceByMarker(at, u":" + number, param); break;
      case prDollar: ReplaceByMarker(at, u"$" + number, param); break;
      case prQNumber: ReplaceByMarker(at, u"?" + number, param); break;
      default: ReplaceByMarker(at, u"?", param); break;  // prQMark: stays "?"
    }
  }

  // --- macros

  // After "!" or "&". "!!" writes "!"; "&&", "!=", "!<" and the like stay as written.
  void ProcessMacro(WideChar AChar) {
    const size_t at = FPos - 1;
    const int next = Peek();
    if (StartsNoReference(next)) return;
    if (next == u'&') {
      ++FPos;  // the second "&" of "&&" starts no macro
      return;
    }
    if (AChar == u'!' && next == u'!') {
      ++FPos;
      Replace(at, u"!");
      return;
    }
    String name;
    bool quoted;
    if (!ReadName(false, name, quoted)) return;
    const String key = UpperCase(name);
    if (FCreateMacros && FConfig.MacrosUpd && !FRun.MacrosUpd.contains(key)) {
      TQXMacro* macro = FConfig.MacrosUpd->Add();
      macro->SetName(name);
      macro->SetDataType(AChar == u'!' ? TQXMacroDataType::mdRaw : TQXMacroDataType::mdIdentifier);
      FRun.MacrosUpd.emplace(key, macro);
      if (FConfig.MacrosRead == FConfig.MacrosUpd) FRun.MacrosRead.emplace(key, macro);
    }
    if (!FExpandMacros) return;
    auto found = FRun.MacrosRead.find(key);
    String text = found == FRun.MacrosRead.end() ? String() : found->second->GetSQL();
    FRun.MacroText += static_cast<int64_t>(text.size() + FPos - at);
    if (FRun.MacroText > C_QX_PrepMaxMacroText) LimitError(u"expanded macro text", C_QX_PrepMaxMacroText);
    if (text.find_first_of(u"!&:{") != String::npos) {
      if (FMacroDepth >= C_QX_PrepMaxMacroDepth) LimitError(u"macro expansion depth", C_QX_PrepMaxMacroDepth);
      TScan nested(FConfig, FRun, text, FInstrs, FMacroDepth + 1, FNestingBase + FNesting, FInsideInto);
      text = nested.Run();
      FlushTo(at);
      AppendWithMarks(text, nested.ResultMarks());
      SkipTo(FPos);
      return;
    }
    Replace(at, text);
  }

  // --- escapes

  void EnterNesting() {
    if (FNestingBase + ++FNesting > C_QX_PrepMaxNestingDepth)
      LimitError(u"nesting of escapes, conditional blocks and derived tables", C_QX_PrepMaxNestingDepth);
  }

  // After "{". Answers the kind of the escape read, eskText for a literal in braces.
  TQXPhysEscapeKind ProcessEscape() {
    const size_t brace = FPos - 1;
    size_t guidEnd = FPos;
    while (guidEnd < FLen && IsGuidChar(FSrc[guidEnd])) ++guidEnd;
    if (guidEnd - FPos >= 4) {
      // A GUID or similar literal stays as written, with its closing brace.
      FPos = guidEnd < FLen && FSrc[guidEnd] == u'}' ? guidEnd + 1 : guidEnd;
      return eskText;
    }
    const int outerLevel = FParenLevel;
    FlushTo(brace);
    EnterNesting();
    TQXPhysEscapeData seq;
    TMarks marks;  // those of the arguments, in order
    SkipBlanks();
    String keyword;
    bool quoted;
    ReadName(false, keyword, quoted);
    SkipBlanks();
    // A quoted word is no keyword, only a function name.
    auto is = [&](StringView AWord) { return !quoted && keyword == AWord; };
    int term = CEnd;
    if (is(u"S") || is(u"ID")) {
      // Raw text: a macro renders these with a backslash before "}", "!", "&" and "\".
      seq.FKind = is(u"S") ? eskString : eskIdentifier;
      seq.FArgs.push_back(ReadRaw(term, marks));
    } else if (is(u"E") || is(u"D") || is(u"T") || is(u"DT") || is(u"L") || is(u"IF")) {
      seq.FKind = is(u"E")    ? eskFloat
                  : is(u"D")  ? eskDate
                  : is(u"T")  ? eskTime
                  : is(u"DT") ? eskDateTime
                  : is(u"L")  ? eskBoolean
                              : eskIF;
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term, marks));
    } else if (is(u"INTO") || is(u"RETURNING") || is(u"RETURNING_VALUES")) {
      if (FInsideInto) PrepError(321, {u"}"});
      seq.FKind = eskInto;
      FInsideInto = true;
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term, marks));
      FInsideInto = false;
      FRun.IntoSeen = true;
    } else if (is(u"ESCAPE")) {
      seq.FKind = eskEscape;
      Expect(u'\'');
      if (FPos >= FLen) PrepError(321, {u"'"});
      const WideChar escape = FSrc[FPos++];
      Expect(u'\'');
      SkipBlanks();
      seq.FArgs.push_back(String(1, escape));
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term, marks));
    } else if (is(u"FI")) {
      seq.FKind = eskFI;
      term = ReadChar();
    } else {
      seq.FKind = is(u"IIF") ? eskIIF : eskFunction;
      if (is(u"FN")) {
        ReadName(false, keyword, quoted);
        SkipBlanks();
      }
      if (seq.FKind == eskFunction) {
        if (keyword.empty()) PrepError(307);
        seq.FName = keyword;
      }
      Expect(u'(');
      term = ReadArgs(seq, marks);
    }
    if (term != u'}') PrepError(321, {u"}"});
    SkipTo(FPos);
    --FNesting;
    FParenLevel = outerLevel;
    Render(seq, marks);
    return seq.FKind;
  }

  // Scans one argument into an output of its own; ATerm receives what ended it.
  // The argument's markers are appended to AMarks.
  String ScanArg(TScanEnd AEnd, int ALevel, int& ATerm, TMarks& AMarks) {
    PushOutput();
    SkipTo(FPos);
    ATerm = ProcessCommand(AEnd, ALevel);
    return PopOutput(&AMarks);
  }

  // The arguments of a function after its "(", up to ")" (or the escape's "}"). An empty last
  // argument is dropped: "F()" has none, "F(a,)" one. Answers the character after them.
  int ReadArgs(TQXPhysEscapeData& ASeq, TMarks& AMarks) {
    const int level = ++FParenLevel;
    for (;;) {
      int term;
      String arg = ScanArg(TScanEnd::seFuncArg, level, term, AMarks);
      if (term == u',') {
        ASeq.FArgs.push_back(std::move(arg));
        continue;
      }
      if (term == CEnd) PrepError(321, {u"}"});
      if (!Trim(arg).empty()) ASeq.FArgs.push_back(std::move(arg));
      if (term == u'}') return term;
      SkipBlanks();
      return ReadChar();
    }
  }

  // The raw text of {S} and {ID} up to "}": only macros are processed in it, and a backslash
  // drops itself and keeps the next character (so "\}" keeps a brace and "\!" a "!").
  String ReadRaw(int& ATerm, TMarks& AMarks) {
    PushOutput();
    SkipTo(FPos);
    for (;;) {
      if (FPos >= FLen) {
        FlushTo(FLen);
        ATerm = CEnd;
        break;
      }
      const WideChar c = FSrc[FPos++];
      if (c == u'}') {
        ATerm = EndScan(c);
        break;
      }
      if (c == u'\\') {
        FlushTo(FPos - 1);
        SkipTo(FPos);
        if (FPos < FLen) ++FPos;
      } else if ((c == u'!' || c == u'&') && (FCreateMacros || FExpandMacros)) {
        ProcessMacro(c);
      }
    }
    return PopOutput(&AMarks);
  }

  // Writes an escape that was read; escapes inside a dropped block are read only. The markers of
  // its arguments, AMarks, are looked for in the rendering in their order: a dialect writes an
  // argument as it is or leaves it out, so a marker not found there is not in the text.
  void Render(TQXPhysEscapeData& ASeq, TMarks& AMarks) {
    if (ASeq.FKind == eskFI) return;
    if (FSkipEscapes > 0) {
      if (ASeq.FKind == eskIF) ScanIfBlock(false);
      return;
    }
    String text = FConfig.Meta->TranslateEscapeSequence(ASeq);
    if (ASeq.FKind == eskIF) {
      ScanIfBlock(!text.empty());
      return;
    }
    if (ASeq.FKind == eskFunction && ASeq.FFunc == TQXPhysEscapeFunction::efLIMIT) ApplyLimit(ASeq);
    TMarks found;
    size_t from = 0;
    for (TMark& mark : AMarks) {
      size_t at = from;
      // "$1" is no marker inside "$12".
      while ((at = text.find(mark.Text, at)) != String::npos && at + mark.Text.size() < text.size() &&
             IsAsciiDigit(text[at + mark.Text.size()]) && IsAsciiDigit(mark.Text.back()))
        ++at;
      if (at == String::npos) continue;
      mark.Offset = at;
      from = at + mark.Text.size();
      found.push_back(std::move(mark));
    }
    AppendWithMarks(text, found);
  }

  // The text up to the {FI} of a conditional block (or the end of the text): written when the
  // condition holds, else read without creating or expanding parameters, without expanding
  // macros (they are still created) and without rendering escapes, and dropped.
  void ScanIfBlock(bool AHolds) {
    EnterNesting();
    if (AHolds) {
      ProcessCommand(TScanEnd::seIfBlock, FParenLevel);
    } else {
      const TQXPhysPreprocessorInstrs instrs = FInstrs;
      SetInstrs(instrs - TQXPhysPreprocessorInstrs{piCreateParams, piExpandParams, piExpandMacros});
      ++FSkipEscapes;
      PushOutput();
      SkipTo(FPos);
      ProcessCommand(TScanEnd::seIfBlock, FParenLevel);
      PopOutput();
      --FSkipEscapes;
      SetInstrs(instrs);
    }
    --FNesting;
  }

  // {LIMIT(rows)} and {LIMIT(skip, rows)}.
  void ApplyLimit(const TQXPhysEscapeData& ASeq) {
    const size_t count = ASeq.FArgs.size();
    if (count < 1 || count > 2) PrepError(332, {ASeq.FName, u"One or two arguments expected"});
    int values[2];
    for (size_t i = 0; i < count; ++i)
      if (!TryStrToInt(Trim(ASeq.FArgs[i]), values[i]))
        PrepError(332, {ASeq.FName, u"'" + ASeq.FArgs[i] + u"' is not a valid integer value"});
    FRun.LimitSkip = count == 2 ? values[0] : -1;
    FRun.LimitRows = values[count - 1];
  }
};

}  // namespace

// =============================================================================================
// TQXPhysPreprocessor

TQXPhysPreprocessor::TQXPhysPreprocessor() = default;
TQXPhysPreprocessor::~TQXPhysPreprocessor() = default;

String TQXPhysPreprocessor::MarkerText(const String& AName, int AMaxLength, int AIndex) {
  if (AMaxLength <= 0 || static_cast<int>(AName.size()) < AMaxLength) return u":" + AName;
  const String suffix = IntToStr(AIndex);
  const int keep = std::max(0, AMaxLength - static_cast<int>(suffix.size()) - 2);
  return u":" + AName.substr(0, keep) + u"_" + suffix;
}

void TQXPhysPreprocessor::Init() {
  FDestination.clear();
  FSQLCommandKind = skUnknown;
  FSQLFromValue.clear();
  FSQLOrderByPos = 0;
  FSQLValuesPos = 0;
  FSQLValuesPosEnd = 0;
  FSQLLimitSkip = -1;
  FSQLLimitRows = -1;
  FParamMarkers.clear();
}

void TQXPhysPreprocessor::Execute() {
  const bool createParams = FInstrs.Contains(piCreateParams);
  const bool params = createParams || FInstrs.Contains(piExpandParams);
  QX_ASSERT(!params || FParams);
  QX_ASSERT(!FInstrs.Contains(piCreateMacros) || FMacrosUpd);
  QX_ASSERT(!FInstrs.Contains(piExpandMacros) || FMacrosRead);
  QX_ASSERT(!(FInstrs.Contains(piExpandEscapes) || FInstrs.Contains(piParseSQL)) || FConnMetadata);
  Init();
  if (FSource.empty()) return;
  FInstrs.Include(piTransformQuestions);

  TConfig config = MakeConfig(FConnMetadata.Get(), FParams);
  config.Params = FParams;
  config.MacrosUpd = FMacrosUpd;
  config.MacrosRead = FMacrosRead;
  config.DesignMode = FDesignMode;
  auto parse = [&](bool AIntoSeen) {
    if (!FInstrs.Contains(piParseSQL)) return;
    const TParseResult parse = ParseSQL(config, FDestination, AIntoSeen, 0, FParseMemo);
    FSQLCommandKind = parse.Kind;
    FSQLFromValue = parse.FromValue;
    FSQLOrderByPos = parse.OrderByPos;
    FSQLValuesPos = parse.ValuesPos;
    FSQLValuesPosEnd = parse.ValuesPosEnd;
  };
  if (IsPlainText(config, FSource, FInstrs.Contains(piTransformEOLs))) {
    // Nothing to create, expand or rewrite: the text goes on as it is.
    if (params) FParams->GetMarkers()->Clear();
    FDestination = FSource;
    parse(false);
    return;
  }
  TRun run;
  IndexMacros(FMacrosUpd, run.MacrosUpd);
  IndexMacros(FMacrosRead, run.MacrosRead);
  if (params) {
    for (int i = 0; i < FParams->GetCount(); ++i) {
      const TQXParam* param = FParams->GetItems(i);
      if (!param->GetName().empty()) run.ParamNames.emplace(ParamKey(param), i + 1);
    }
    FParams->GetMarkers()->Clear();
  }
  auto scan = [&] {
    TScan main(config, run, FSource, FInstrs, 0, 0, false);
    FDestination = main.Run();
    FParamMarkers.reserve(main.ResultMarks().size());
    for (const TMark& mark : main.ResultMarks())
      FParamMarkers.push_back(
          {static_cast<int>(mark.Offset) + 1, static_cast<int>(mark.Text.size()), mark.Param});
  };
  if (createParams) {
    run.ParamCounter = FParams->GetCount();
    WithinUpdate(*FParams, scan);
  } else {
    scan();
  }
  FSQLLimitSkip = run.LimitSkip;
  FSQLLimitRows = run.LimitRows;

  parse(run.IntoSeen);
}

}  // namespace Quonix
