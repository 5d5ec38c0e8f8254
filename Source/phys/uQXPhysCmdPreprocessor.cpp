#include "uQXPhysCmdPreprocessor.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "RtlString.h"
#include "uQXStanError.h"

// Map of this file:
// - character classes, errors, TConfig (what one Execute works with) and TRun (what its passes
//   share);
// - TScan, the one pass over the source (or over a macro value) that writes the output;
// - TSQLCursor and TParse, the second pass over the output;
// - TQXPhysPreprocessor.

namespace Quonix {

using enum TQXPhysPreprocessorInstr;
using enum TQXPhysCommandKind;
using enum TQXPhysEscapeKind;
using enum TQXPhysParamMark;
using enum TQXRDBMSKind;

namespace {

// What a scan ended at besides its terminator characters.
constexpr int CEnd = -1;  // the end of the text
constexpr int CFI = -2;   // a {FI} escape
// The longest parameter, macro, escape keyword or dollar tag name.
constexpr size_t CMaxName = 255;

// =============================================================================================
// Characters and errors

bool IsAsciiLetter(int c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(int c) { return c >= u'0' && c <= u'9'; }

// Continues a name: any letter, a digit, "_", "$", "#".
constexpr TQXCharSet CAsciiNameChars =
    TQXCharSet::Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$#");
inline bool IsNameChar(int c) {
  if (c < 0x80) return c >= 0 && CAsciiNameChars.Contains(static_cast<uint8_t>(c));
  return IsLetter(static_cast<WideChar>(c));
}

bool IsBlank(int c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Characters of a GUID or similar literal in braces.
bool IsGuidChar(WideChar c) {
  return c == u'$' || c == u'-' || IsAsciiDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool IsDollarTagChar(WideChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || c == u'#'; }

// A name as the database folds it when it is not quoted.
String UpperName(StringView AName) {
  for (WideChar c : AName)
    if (c >= 0x80) return AnsiUpperCase(AName);
  return UpperCase(AName);
}

[[noreturn]] void PrepError(int ACode, TVarRecList AArgs = {}) {
  QXException(nullptr, {u"Phys"}, ACode, AArgs);
  // There is no error handler that could have cleared the error.
  QXAssertionFailed("QXException returned", __FILE__, __LINE__);
}

[[noreturn]] void LimitError(const char16_t* AWhat, int64_t ALimit) {
  PrepError(322, {String(AWhat), static_cast<int>(ALimit)});
}

// The index just past the "$" that ends a dollar tag starting at the "$" at ADollar, or 0 when no
// tag starts there (a tag is "$", letters, digits, "_" or "#", and "$"). Raises 323 for a tag
// longer than 255 characters.
size_t DollarTagEnd(StringView AText, size_t ADollar) {
  size_t p = ADollar + 1;
  while (p < AText.size() && IsDollarTagChar(AText[p])) ++p;
  if (p >= AText.size() || AText[p] != u'$') return 0;
  if (p - ADollar - 1 > CMaxName) PrepError(323);
  return p + 1;
}

// =============================================================================================
// Configuration

// What one Execute works with, worked out once from the properties and the dialect; the passes
// over macro values and derived tables share it.
struct TConfig {
  IQXPhysConnectionMetadata* Meta = nullptr;
  TQXParams* Params = nullptr;
  TQXMacros* MacrosUpd = nullptr;
  TQXMacros* MacrosRead = nullptr;
  bool DesignMode = false;
  TQXRDBMSKind Kind = mkUnknown;
  // Without a dialect markers keep the named form.
  TQXPhysParamMark ParamMark = prName;
  int ParamNameMaxLength = 0;
  TQXTextEndOfLine LineSeparator = TQXTextEndOfLine::elDefault;
  // The name quotes of the three levels; #0 where a level does not quote.
  WideChar Left[3] = {};
  WideChar Right[3] = {};
  TQXCharSet QuoteChars;
  // Characters the scan must look at; it copies all others as they are.
  TQXCharSet Special;

  bool IsQuote(int c) const { return c >= 0 && CharInSet(static_cast<WideChar>(c), QuoteChars); }

  // The level that the quote character c opens when no level is open: the first level of which
  // c is a quote decides, and only its left character opens it. -1 for any other character.
  int OpenedLevel(int c) const {
    if (!IsQuote(c)) return -1;
    for (int level = 0; level < 3; ++level) {
      if (c == Left[level]) return level;
      if (c == Right[level]) return -1;
    }
    return -1;
  }

  StringView LineEnd() const {
    switch (LineSeparator) {
      case TQXTextEndOfLine::elUnix: return u"\n";
      case TQXTextEndOfLine::elMac: return u"\r";
      default: return u"\r\n";
    }
  }
};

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

// The scanner copies source characters to the output lazily: the characters between FCommitted
// and FPos are copied when something replaces text after them, or when the scan ends. Escape
// arguments and dropped conditional blocks are scanned into outputs of their own on a stack.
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

  // Scans the whole text and answers the output.
  String Run() {
    PushOutput();
    FOutputs.back().reserve(512);
    ProcessCommand(TScanEnd::seText, 0);
    return PopOutput();
  }

 private:
  const TConfig& FConfig;
  TRun& FRun;
  const StringView FSrc;
  const size_t FLen;
  size_t FPos = 0;        // the next character to read
  size_t FCommitted = 0;  // the source before this index is in an output or dropped
  std::vector<String> FOutputs;

  TQXPhysPreprocessorInstrs FInstrs;
  bool FCreateParams = false, FExpandParams = false, FCreateMacros = false, FExpandMacros = false;
  bool FExpandEscapes = false, FTransformQuestions = false, FTransformEOLs = false;

  // Lexical state
  bool FInBlockComment = false;
  bool FInLineComment = false;
  bool FInStr1 = false;  // '...'
  bool FInStr2 = false;  // "..." where the double quote does not quote names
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
  void PushOutput() { FOutputs.emplace_back(); }
  String PopOutput() {
    String result = std::move(FOutputs.back());
    FOutputs.pop_back();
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
    if (!AOwn)
      AOwn = true;
    else if (Peek() == AQuote)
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

  // Outside comments a backslash keeps the next character from meaning anything; with escape
  // expansion it drops itself outside strings and names.
  void OnBackslash() {
    if (InComment()) return;
    if (Outside() && FExpandEscapes) {
      FlushTo(FPos - 1);
      SkipTo(FPos);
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

  // ":" and the name of the parameter with 1-based index AIndex, as a named marker writes it: a
  // name as long as the dialect's limit or longer is cut to one character below it and ends in
  // "_" and the index; a quoted name keeps its quotes.
  String MarkerText(const String& AName, bool AQuoted, int AIndex) const {
    String shown = AName;
    const int maxLength = FConfig.ParamNameMaxLength;
    if (maxLength > 0 && static_cast<int>(AName.size()) >= maxLength) {
      const String suffix = IntToStr(AIndex);
      const int keep = std::max(0, maxLength - static_cast<int>(suffix.size()) - 2);
      shown = AName.substr(0, keep) + u"_" + suffix;
    }
    if (AQuoted && FConfig.Meta) shown = FConfig.Meta->QuoteObjName(shown);
    return u":" + shown;
  }

  // After ":". Every marker of one name names the same parameter with the same marker text.
  void ProcessParam() {
    const size_t colon = FPos - 1;
    const int next = Peek();
    if (next == CEnd || next == u'\t' || next == u'\n' || next == u'\r' || next == u' ' || next == u'=') return;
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
    switch (FExpandParams ? FConfig.ParamMark : prName) {
      case prQMark: marker = u"?"; break;
      // Without a parameter the next index stands in for the one that would be made.
      case prName: marker = MarkerText(name, quoted, index ? index : params->GetCount() + 1); break;
      case prNumber: marker = u":" + IntToStr(++FRun.ParamCounter); break;
      case prDollar: marker = u"$" + IntToStr(byNumber ? ++FRun.ParamCounter : index); break;
      case prQNumber: marker = u"?" + IntToStr(++FRun.ParamCounter); break;
    }
    Replace(colon, marker);
  }

  // "?": a new unnamed parameter; expanded, the list binds by position from here on.
  void ProcessQuestion() {
    const size_t at = FPos - 1;
    if (FConfig.ParamMark == prQNumber) return;  // the text already has native numbered markers
    if (FExpandParams) FConfig.Params->SetBindMode(TQXParamBindMode::pbByNumber);
    if (FCreateParams) NewParam(String(), false);
    if (!FExpandParams) return;
    const String number = IntToStr(++FRun.ParamCounter);
    switch (FConfig.ParamMark) {
      case prName:
      case prNumber: Replace(at, u":" + number); break;
      case prDollar: Replace(at, u"$" + number); break;
      default: break;  // prQMark: stays "?"
    }
  }

  // --- macros

  // After "!" or "&". "!!" writes "!"; "&&", "!=", "!<" and the like stay as written.
  void ProcessMacro(WideChar AChar) {
    const size_t at = FPos - 1;
    const int next = Peek();
    if (next == CEnd || next == u'\t' || next == u'\n' || next == u'\r' || next == u' ' || next == u'=') return;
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
      seq.FArgs.push_back(ReadRaw(term));
    } else if (is(u"E") || is(u"D") || is(u"T") || is(u"DT") || is(u"L") || is(u"IF")) {
      seq.FKind = is(u"E")    ? eskFloat
                  : is(u"D")  ? eskDate
                  : is(u"T")  ? eskTime
                  : is(u"DT") ? eskDateTime
                  : is(u"L")  ? eskBoolean
                              : eskIF;
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term));
    } else if (is(u"INTO") || is(u"RETURNING") || is(u"RETURNING_VALUES")) {
      if (FInsideInto) PrepError(321, {u"}"});
      seq.FKind = eskInto;
      FInsideInto = true;
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term));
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
      seq.FArgs.push_back(ScanArg(TScanEnd::seEscapeRest, FParenLevel, term));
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
      term = ReadArgs(seq);
    }
    if (term != u'}') PrepError(321, {u"}"});
    SkipTo(FPos);
    --FNesting;
    FParenLevel = outerLevel;
    Render(seq);
    return seq.FKind;
  }

  // Scans one argument into an output of its own; ATerm receives what ended it.
  String ScanArg(TScanEnd AEnd, int ALevel, int& ATerm) {
    PushOutput();
    SkipTo(FPos);
    ATerm = ProcessCommand(AEnd, ALevel);
    return PopOutput();
  }

  // The arguments of a function after its "(", up to ")" (or the escape's "}"). An empty last
  // argument is dropped: "F()" has none, "F(a,)" one. Answers the character after them.
  int ReadArgs(TQXPhysEscapeData& ASeq) {
    const int level = ++FParenLevel;
    for (;;) {
      int term;
      String arg = ScanArg(TScanEnd::seFuncArg, level, term);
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
  String ReadRaw(int& ATerm) {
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
    return PopOutput();
  }

  // Writes an escape that was read; escapes inside a dropped block are read only.
  void Render(TQXPhysEscapeData& ASeq) {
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
    FOutputs.back().append(text);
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

// =============================================================================================
// TSQLCursor and TParse: the second pass, over the output

// Walks SQL text token by token as the parse sees it: a comment, a string or a quoted name is
// passed whole; any other character alone, parentheses changing the level.
class TSQLCursor {
 public:
  TSQLCursor(const TConfig& AConfig, StringView AText, size_t AFrom) : FConfig(AConfig), FText(AText), FPos(AFrom) {}

  size_t GetPos() const { return FPos; }
  void SetPos(size_t AValue) { FPos = AValue; }
  bool AtEnd() const { return FPos >= FText.size(); }
  int GetLevel() const { return FLevel; }

  // Passes the token at the position; true when it is code (a character outside comments,
  // strings and quoted names).
  bool Step() {
    const WideChar c = FText[FPos++];
    const int next = FPos < FText.size() ? FText[FPos] : CEnd;
    switch (c) {
      case u'(': ++FLevel; return true;
      case u')': --FLevel; return true;
      case u'\'': PassString(c); return false;
      case u'"':
        if (FConfig.IsQuote(c)) break;
        PassString(c);
        return false;
      case u'-':
        if (next != u'-') return true;
        while (FPos < FText.size() && FText[FPos] != u'\r' && FText[FPos] != u'\n') ++FPos;
        return false;
      case u'/':
        if (next != u'*') return true;
        ++FPos;
        if (FConfig.Kind == mkMySQL && FPos < FText.size() && FText[FPos] == u'!') {
          ++FPos;  // a MySQL conditional comment: its content is code
        } else {
          const size_t close = FText.find(u"*/", FPos);
          FPos = close == StringView::npos ? FText.size() : close + 2;
        }
        return false;
      case u'$':
        if (FConfig.Kind == mkPostgreSQL && (FPos < 2 || !IsNameChar(FText[FPos - 2]))) {
          if (const size_t end = DollarTagEnd(FText, FPos - 1)) {
            // The string runs to the same tag.
            const size_t close = FText.find(FText.substr(FPos - 1, end - FPos + 1), end);
            FPos = close == StringView::npos ? FText.size() : close + (end - FPos + 1);
            return false;
          }
        }
        return true;
      default: break;
    }
    const int level = FConfig.OpenedLevel(c);
    if (level < 0) return true;
    const size_t close = FText.find(FConfig.Right[level], FPos);
    FPos = close == StringView::npos ? FText.size() : close + 1;
    return false;
  }

 private:
  const TConfig& FConfig;
  const StringView FText;
  size_t FPos;
  int FLevel = 0;

  // To the quote that ends a string; as the scan read them, a backslash keeps the next character
  // (a doubled quote ends the string and opens the next).
  void PassString(WideChar AQuote) {
    while (FPos < FText.size()) {
      const WideChar c = FText[FPos++];
      if (c == AQuote) return;
      if (c == u'\\' && FPos < FText.size()) ++FPos;
    }
  }
};

// Finds the command kind, the object after FROM and the positions of ORDER BY and VALUES.
class TParse {
 public:
  TParse(const TConfig& AConfig, StringView AText, bool AIntoSeen, int ADepth)
      : FConfig(AConfig), FText(AText), FIntoSeen(AIntoSeen), FDepth(ADepth) {}

  TQXPhysCommandKind Kind = skUnknown;
  String FromValue;
  int OrderByPos = 0;
  int ValuesPos = 0;
  int ValuesPosEnd = 0;

  void Run() {
    TSQLCursor cursor(FConfig, FText, 0);
    bool afterCode = false;  // the token before was code
    while (!cursor.AtEnd()) {
      const size_t at = cursor.GetPos();
      const WideChar c = FText[at];
      const bool code = cursor.Step();
      // A word starts at the beginning, after a blank, a ")" or a comment, string or quoted name.
      const bool boundary = at == 0 || !afterCode || FText[at - 1] <= u' ' || FText[at - 1] == u')';
      afterCode = code;
      if (!code) continue;
      if (c == u')' && ValuesPos && !ValuesPosEnd && cursor.GetLevel() == 0) ValuesPosEnd = static_cast<int>(at) + 1;
      if (!IsNameChar(c)) continue;
      // A name is passed whole; one that starts with a letter on level 0 at a boundary is a word.
      size_t end = at + 1;
      while (end < FText.size() && IsNameChar(FText[end])) ++end;
      cursor.SetPos(end);
      if (!IsAsciiLetter(c) || !boundary || cursor.GetLevel() != 0) continue;
      if (FWords.GetCount() == 0 || Kind == skNotResolved) {
        size_t letters = at;
        while (letters < end && (IsAsciiLetter(FText[letters]) || FText[letters] == u'_')) ++letters;
        AddWord(UpperCase(FText.substr(at, letters - at)));
      } else if (end < FText.size()) {  // a keyword that ends the text does not count
        OnKeyword(FText.substr(at, end - at), at, end);
      }
    }
    // Words that never resolved to a kind make some other command.
    if (Kind == skNotResolved) Kind = skOther;
  }

 private:
  const TConfig& FConfig;
  const StringView FText;
  const bool FIntoSeen;
  const int FDepth;
  TStringList FWords;
  bool FFromSeen = false;

  // Appends a word (unless empty) to the leading words and asks the dialect for the kind again.
  void AddWord(const String& AWord) {
    if (!AWord.empty()) FWords.Add(AWord);
    Kind = FConfig.Meta->GetSQLCommandKind(&FWords);
  }

  bool IsSelect() const { return Kind == skSelect || Kind == skSelectForLock || Kind == skSelectForUnLock; }

  size_t SkipBlanks(size_t APos) const {
    while (APos < FText.size() && IsBlank(FText[APos])) ++APos;
    return APos;
  }

  // True when the word AWord starts at APos and is followed by something that is no name
  // character.
  bool WordAt(size_t APos, StringView AWord) const {
    const size_t end = APos + AWord.size();
    return end < FText.size() && SameText(FText.substr(APos, AWord.size()), AWord) && !IsNameChar(FText[end]);
  }

  void OnKeyword(StringView AWord, size_t AAt, size_t AEnd) {
    // INTO, FROM, ORDER, VALUES, RETURNING
    if (AWord.size() < 4 || AWord.size() > 9) return;
    if (IsSelect()) {
      if (SameText(AWord, u"INTO")) {
        AddWord(u"INTO");
      } else if (!FFromSeen && SameText(AWord, u"FROM")) {
        FFromSeen = true;
        FromValue = ReadFromValue(AEnd);
      } else if (!OrderByPos && SameText(AWord, u"ORDER")) {
        const size_t by = SkipBlanks(AEnd);
        if (by > AEnd && WordAt(by, u"BY")) OrderByPos = static_cast<int>(AAt) + 1;
      }
      return;
    }
    if ((Kind == skDelete || Kind == skInsert || Kind == skMerge || Kind == skUpdate) &&
        SameText(AWord, u"RETURNING")) {
      FWords.Add(u"RETURNING");
      AddWord(FIntoSeen ? u"INTO" : String());
      return;
    }
    if (!ValuesPos && SameText(AWord, u"VALUES")) ValuesPos = static_cast<int>(AAt) + 1;
  }

  // The object text after FROM at APos: a name (its quoted parts whole) up to a blank, ",", ";",
  // "(" or a comment; or a derived table in parentheses, whose own FROM value it answers.
  String ReadFromValue(size_t APos) {
    size_t start = SkipBlanks(APos);
    // PostgreSQL: FROM ONLY t.
    if (FConfig.Kind == mkPostgreSQL && WordAt(start, u"ONLY")) start = SkipBlanks(start + 4);
    if (start >= FText.size()) return String();
    if (FText[start] == u'(') {
      TSQLCursor cursor(FConfig, FText, start);
      while (!cursor.AtEnd()) {
        const size_t at = cursor.GetPos();
        if (cursor.Step() && FText[at] == u')' && cursor.GetLevel() == 0) {
          if (FDepth >= C_QX_PrepMaxNestingDepth)
            LimitError(u"nesting of escapes, conditional blocks and derived tables", C_QX_PrepMaxNestingDepth);
          TParse inner(FConfig, FText.substr(start + 1, at - start - 1), false, FDepth + 1);
          inner.Run();
          return inner.FromValue;
        }
      }
      return String(FText.substr(start));
    }
    size_t end = start;
    while (end < FText.size()) {
      const WideChar c = FText[end];
      const int next = end + 1 < FText.size() ? FText[end + 1] : CEnd;
      const int level = FConfig.OpenedLevel(c);
      if (level >= 0) {
        const size_t close = FText.find(FConfig.Right[level], end + 1);
        end = close == StringView::npos ? FText.size() : close + 1;
        continue;
      }
      if (IsBlank(c) || c == u',' || c == u';' || c == u'(' || (c == u'/' && next == u'*') ||
          (c == u'-' && next == u'-'))
        break;
      ++end;
    }
    return String(FText.substr(start, end - start));
  }
};

}  // namespace

// =============================================================================================
// TQXPhysPreprocessor

TQXPhysPreprocessor::TQXPhysPreprocessor() = default;
TQXPhysPreprocessor::~TQXPhysPreprocessor() = default;

void TQXPhysPreprocessor::Init() {
  FDestination.clear();
  FSQLCommandKind = skUnknown;
  FSQLFromValue.clear();
  FSQLOrderByPos = 0;
  FSQLValuesPos = 0;
  FSQLValuesPosEnd = 0;
  FSQLLimitSkip = -1;
  FSQLLimitRows = -1;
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
  auto scan = [&] { FDestination = TScan(config, run, FSource, FInstrs, 0, 0, false).Run(); };
  if (createParams) {
    run.ParamCounter = FParams->GetCount();
    WithinUpdate(*FParams, scan);
  } else {
    scan();
  }
  FSQLLimitSkip = run.LimitSkip;
  FSQLLimitRows = run.LimitRows;

  if (FInstrs.Contains(piParseSQL)) {
    TParse parse(config, FDestination, run.IntoSeen, 0);
    parse.Run();
    FSQLCommandKind = parse.Kind;
    FSQLFromValue = parse.FromValue;
    FSQLOrderByPos = parse.OrderByPos;
    FSQLValuesPos = parse.ValuesPos;
    FSQLValuesPosEnd = parse.ValuesPosEnd;
  }
}

}  // namespace Quonix
