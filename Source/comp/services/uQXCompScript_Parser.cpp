// The script parser: reading the text, the argument readers and the cutting into commands.
#include <algorithm>
#include <cstring>

#include "RtlString.h"
#include "uQXCompScript.h"
#include "uQXStanError.h"

namespace Quonix {

namespace {

constexpr WideChar CR = u'\r';
constexpr WideChar LF = u'\n';
// Bytes the window reads at once, and bytes it keeps before the position it is filled for, so
// that a step back rarely reads again.
constexpr size_t C_Window = 65536;
constexpr int64_t C_Back = 64;
// What a byte sequence that is no UTF-8 decodes as.
constexpr WideChar C_Replacement = 0xFFFD;

bool IsAsciiLetter(WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(WideChar c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(WideChar c) { return c == u' ' || c == u'\t'; }
WideChar UpCase(WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - 32) : c; }
// The characters of words: identifiers, keywords glued to what follows.
bool IsWordChar(WideChar c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || c == u'#' || c == u'$' || c > 255;
}
// Separators starting with these match only as words of their own. Letters of other alphabets
// count: a separator that is such a letter must not end a command inside a word or name.
bool IsWordSepStart(WideChar c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_' || (c > 255 && IsLetter(c));
}

// The characters that each state of the extraction must look at (ASCII); the rest is read on in
// bulk once a command's first word is behind. The quiet state also looks at the separator's first
// character, which the parser adds.
struct TSpecialChars {
  // 1: look at it; in the quiet state 2 and 3 mark "(" and ")", which only count the depth.
  uint8_t Quiet[128] = {}, SQ[128] = {}, DQ[128] = {}, Line[128] = {}, Block[128] = {}, Dollar[128] = {};
  TSpecialChars() {
    for (uint8_t* t : {Quiet, SQ, DQ, Line, Block, Dollar}) t[0] = t[CR] = t[LF] = 1;
    for (char c : {'"', '\'', '$', '*', '-', '/', '\\'}) Quiet[static_cast<int>(c)] = 1;
    Quiet[static_cast<int>('(')] = 2;
    Quiet[static_cast<int>(')')] = 3;
    SQ[static_cast<int>('\'')] = SQ[static_cast<int>('\\')] = 1;
    DQ[static_cast<int>('"')] = 1;
    Block[static_cast<int>('*')] = 1;
    Dollar[static_cast<int>('$')] = 1;
  }
};
const TSpecialChars C_Special;

}  // namespace

// The state of one ExtractCommand call.
struct TQXScriptParser::TExtraction {
  TQXScriptEngineBase* Engine = nullptr;
  TQXRDBMSKind Kind = TQXRDBMSKind::mkUnknown;
  String Sep;
  bool WordSep = false;  // the separator starts with a word character
  int64_t Start = 0;     // where the command's text begins
  int BlockDepth = 0;
  bool LineComment = false;
  bool SQ = false;
  bool DQ = false;
  bool Dollar = false;
  String Tag;
  int Paren = 0;
  std::unique_ptr<TQXScriptCommand> Cmd;
  bool PLSQL = false;
  bool TokenSeen = false;  // the command's first word (or other token) is behind
  bool PosFixed = false;
  TPoint Pos;
  int64_t PosBmk = 0;  // where the character that fixed the position starts
  WideChar Prev = 0;

  bool NoCommentOrQuote() const { return BlockDepth == 0 && !LineComment && !SQ && !DQ; }
  bool Quiet() const { return NoCommentOrQuote() && !Dollar; }
  void Restart(int64_t AStart) {
    Start = AStart;
    Cmd.reset();
    PLSQL = TokenSeen = PosFixed = false;
    Paren = 0;
  }
};

// =============================================================================================
// Reading

TQXScriptParser::TQXScriptParser(const String& AFileName, TQXScriptCommand* AParentCommand, TQXTextFile* AText,
                                 TQXScriptOptions* AOptions)
    : FFileName(AFileName),
      FParentCommand(AParentCommand),
      FText(AText),
      FOptions(AOptions),
      FRegistry(QXScriptCommandRegistry()) {
  const TQXEncoding enc = FText->GetEncoder()->GetEncoding();
  FUnit = enc == TQXEncoding::ecUTF16 || enc == TQXEncoding::ecDefault ? 2 : 1;
  FOrigin = FText->GetPosition();
  FPos = FOrigin;
  FStreamSize = FText->GetStream()->GetSize();
}

TQXScriptParser::~TQXScriptParser() = default;

size_t TQXScriptParser::Fill(int64_t APos, size_t AMin) {
  const int64_t b = APos * FUnit;
  const int64_t end = FBufStart + static_cast<int64_t>(FBufLen);
  if (b >= FBufStart && (b + static_cast<int64_t>(AMin) <= end || end >= FStreamSize))
    return static_cast<size_t>(b - FBufStart);
  int64_t start = std::max(FOrigin * FUnit, b - C_Back);
  start -= (start - FOrigin * FUnit) % FUnit;
  FBuf.resize(C_Window);
  TStream* s = FText->GetStream();
  s->SetPosition(start);
  // Reads stop once the asked bytes are in: a stream that is still arriving (standard input)
  // hands over what it has, and the command it completes runs before more comes. Only a read of
  // nothing is the end.
  const size_t need = std::min<size_t>(C_Window, static_cast<size_t>(b - start) + AMin);
  size_t got = 0;
  bool ended = false;
  while (got < need) {
    const int32_t n = s->Read(FBuf.data() + got, static_cast<int32_t>(C_Window - got));
    if (n <= 0) {
      ended = true;
      break;
    }
    got += static_cast<size_t>(n);
  }
  FBufStart = start;
  FBufLen = got;
  if (ended) FStreamSize = start + static_cast<int64_t>(got);
  return static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(b - FBufStart, static_cast<int64_t>(FBufLen))));
}

int TQXScriptParser::DecodeAt(int64_t APos, WideChar* AUnits, int64_t& AEnd) {
  if (IsWide()) {
    const size_t off = Fill(APos, 2);
    if (off + 2 > FBufLen) return 0;
    AUnits[0] = static_cast<WideChar>(FBuf[off] | (FBuf[off + 1] << 8));
    if (AUnits[0] == 0) RefuseText(816);
    AEnd = APos + 1;
    return 1;
  }
  const size_t off = Fill(APos, 4);
  if (off >= FBufLen) return 0;
  const auto* src = reinterpret_cast<const char*>(FBuf.data() + off);
  const size_t len = Utf8SequenceLength(src, std::min<size_t>(4, FBufLen - off));
  AEnd = APos + static_cast<int64_t>(len);
  const int n = static_cast<int>(Utf8ToUtf16Buf(src, len, AUnits));
  // A bad sequence decodes as U+FFFD; the character itself is its three bytes EF BF BD. Text that
  // is not what its encoding says is refused, not run with its bytes replaced.
  if (AUnits[0] == C_Replacement && !(len == 3 && std::memcmp(src, "\xEF\xBF\xBD", 3) == 0)) RefuseText(814);
  // A NUL ends the text for every database client that takes it as a C string: what follows it in
  // the command would be dropped unseen and the command reported as run. Such text is refused.
  if (AUnits[0] == 0) RefuseText(816);
  return n;
}

void TQXScriptParser::RefuseText(int ACode) {
  FInvalid = true;
  // A refused character before any other of its command is where the failing command starts.
  if (!FCommandPosFixed)
    FCommandPos = FLineNumber == 0 ? TPoint{0, 0}
                                   : TPoint{static_cast<int32_t>(FTotalSize - FLineNumberChar), FLineNumber - 1};
  Error(ACode, {FFileName, std::max(FLineNumber, 1)});
}

void TQXScriptParser::GetCharSlow() {
  if (FPendingLow != 0) {
    FCh = FPendingLow;
    FPendingLow = 0;
    ++FTotalSize;
    FBeginningOfLine = false;
    return;
  }
  WideChar u[2];
  int64_t end;
  const int n = DecodeAt(FPos, u, end);
  if (n == 0) {
    FCh = 0;
    return;
  }
  const WideChar c = u[0];
  if (n == 2) FPendingLow = u[1];
  FPos = end;
  FCh = c;
  ++FTotalSize;
  FBeginningOfLine = c == CR || c == LF;
  if (FLineNumber == 0) {
    FLineNumber = 1;
    FLineNumberChar = FTotalSize - 1;
  }
}

void TQXScriptParser::SkipOrdinary(const uint8_t* ASpecial, WideChar AStopWide, WideChar& APrev, int& AParen) {
  if (FPendingLow != 0 || FLineNumber == 0) return;
  const int64_t b = FPos * FUnit - FBufStart;
  if (b < 0) return;
  const uint8_t* p = FBuf.data() + b;
  const uint8_t* end = FBuf.data() + FBufLen;
  int64_t n = 0;
  WideChar last = 0;
  if (IsWide()) {
    for (; p + 2 <= end; p += 2, ++n) {
      const WideChar c = static_cast<WideChar>(p[0] | (p[1] << 8));
      const uint8_t k = c < 128 ? ASpecial[c] : static_cast<uint8_t>(c == AStopWide);
      if (k == 1) break;
      if (k != 0) AParen += k == 2 ? 1 : -1;
      last = c;
    }
  } else {
    for (; p < end && *p < 128 && ASpecial[*p] != 1; ++p, ++n) {
      if (ASpecial[*p] != 0) AParen += ASpecial[*p] == 2 ? 1 : -1;
      last = *p;
    }
  }
  if (n == 0) return;
  FPos += n;
  FTotalSize += n;
  FCh = last;
  APrev = last;
  FBeginningOfLine = false;
}

int64_t TQXScriptParser::PrevCharStart(int64_t APos) {
  if (APos <= FOrigin) return FOrigin;
  if (IsWide()) return APos - 1;
  // The nearest lead byte within a sequence's length before APos starts the character when its
  // sequence ends at APos; else the byte before APos is a stray one, read alone.
  const int64_t k = std::min<int64_t>(4, APos - FOrigin);
  const size_t off = Fill(APos - k, static_cast<size_t>(k));
  for (int64_t j = 1; j <= k; ++j) {
    const size_t i = off + static_cast<size_t>(k - j);
    if (i >= FBufLen) break;
    if ((FBuf[i] & 0xC0) != 0x80) {
      const size_t len = Utf8SequenceLength(reinterpret_cast<const char*>(FBuf.data() + i), static_cast<size_t>(j));
      return static_cast<int64_t>(len) == j ? APos - j : APos - 1;
    }
  }
  return APos - 1;
}

int64_t TQXScriptParser::UnitsBetween(int64_t AFrom, int64_t ATo) {
  if (IsWide()) return ATo - AFrom;
  int64_t n = 0;
  for (int64_t p = AFrom; p < ATo;) {
    const size_t off = Fill(p, 4);
    if (off < FBufLen && FBuf[off] < 0x80) {
      ++n;
      ++p;
      continue;
    }
    WideChar u[2];
    int64_t end;
    const int k = DecodeAt(p, u, end);
    if (k == 0) break;
    n += k;
    p = end;
  }
  return n;
}

void TQXScriptParser::SetBookmark(int64_t ABmk) {
  // Back or forth inside the window of a UTF-16 text: every unit is a character.
  const int64_t b = ABmk * 2 - FBufStart;
  if (IsWide() && ABmk > FOrigin && FPendingLow == 0 && b >= 2 && b <= static_cast<int64_t>(FBufLen) &&
      (FBuf[static_cast<size_t>(b) - 2] | FBuf[static_cast<size_t>(b) - 1]) != 0) {
    FCh = static_cast<WideChar>(FBuf[static_cast<size_t>(b) - 2] | (FBuf[static_cast<size_t>(b) - 1] << 8));
    FTotalSize += ABmk - FPos;
    FPos = ABmk;
    FBeginningOfLine = FCh == CR || FCh == LF;
    return;
  }
  const int64_t oldPos = FPos;
  const int oldPending = FPendingLow != 0 ? 1 : 0;
  FPendingLow = 0;
  int newPending = 0;
  if (ABmk <= FOrigin) {
    FPos = FOrigin;
    FCh = 0;
    FBeginningOfLine = true;
  } else {
    const int64_t start = PrevCharStart(ABmk);
    WideChar u[2] = {0, 0};
    int64_t end = start;
    const int n = DecodeAt(start, u, end);
    FCh = u[0];
    if (n == 2) {
      FPendingLow = u[1];
      newPending = 1;
    }
    FPos = end;
    FBeginningOfLine = FCh == CR || FCh == LF;
  }
  const int64_t moved = FPos >= oldPos ? UnitsBetween(oldPos, FPos) : -UnitsBetween(FPos, oldPos);
  FTotalSize += moved - newPending + oldPending;
}

String TQXScriptParser::ExtractString(int64_t ABmk1, int64_t ABmk2) {
  if (ABmk2 < ABmk1) return String();
  WideChar u[2];
  int64_t end = ABmk2;
  if (DecodeAt(ABmk2, u, end) == 0) end = ABmk2;
  return Extract(ABmk1, end);
}

TPoint TQXScriptParser::GetPosition() const {
  if (FLineNumber == 0) return TPoint{0, 0};
  return TPoint{static_cast<int32_t>(FTotalSize - FLineNumberChar), FLineNumber - 1};
}

void TQXScriptParser::SetPosition(TPoint AValue) {
  if (AValue == GetPosition()) return;
  SetBookmark(FOrigin);
  FTotalSize = 0;
  FLineNumber = 0;
  FLineNumberChar = 0;
  // The text's start is a line start, as for a new parser.
  FBeginningOfLine = true;
  for (int32_t lines = 0; lines < AValue.Y;) {
    GetChar();
    if (FCh == 0) return;
    if ((FCh == CR || FCh == LF) && IsLineEnd()) {
      CountLineEnd();
      ++lines;
    }
  }
  for (int32_t col = 0; col < AValue.X; ++col) {
    const int64_t before = GetBookmark();
    GetChar();
    if (FCh == 0) return;
    if (FCh == CR || FCh == LF) {
      const bool lineEnd = IsLineEnd();
      if (lineEnd) {
        SetBookmark(before);
        return;
      }
    }
  }
}

bool TQXScriptParser::IsLineEnd() {
  const TQXTextEndOfLine eol = FOptions != nullptr ? FOptions->GetFileEndOfLine() : TQXTextEndOfLine::elDefault;
  if (eol == TQXTextEndOfLine::elUnix) return FCh == LF;
  if (eol == TQXTextEndOfLine::elMac) return FCh == CR;
  if (FCh == LF) return true;
  if (FCh != CR) return false;
  GetChar();
  if (FCh == LF || FCh == 0) return true;
  UnGetChar();
  return false;
}

void TQXScriptParser::SkipWS() {
  while (IsBlank(FCh)) GetChar();
}

void TQXScriptParser::SkipWSLF() {
  for (;;) {
    if (IsBlank(FCh)) {
      GetChar();
    } else if (FCh == CR || FCh == LF) {
      if (IsLineEnd()) CountLineEnd();
      GetChar();
    } else {
      return;
    }
  }
}

void TQXScriptParser::SkipCommandEnd() {
  SkipWS();
  if ((FCh == CR || FCh == LF) && IsLineEnd())
    CountLineEnd();
  else if (FCh != 0)
    UnGetChar();
}

void TQXScriptParser::SkipScriptCommandEnd() {
  // A separator right after the arguments belongs to the command (readers of unquoted values
  // take it themselves).
  SkipWS();
  const String& sep = FOptions->GetActualCommandSeparator();
  if (MatchSeparatorChar(FCh, 0) && ReadSeparatorRest(!sep.empty() && IsWordSepStart(sep[0]))) GetChar();
  SkipCommandEnd();
}

void TQXScriptParser::SkipFailedCommand() {
  // The arguments the command did not read are its own still: they run to the separator on the
  // line (outside quotes) or to the line's end, and must not become a command of their own.
  const String& sep = FOptions->GetActualCommandSeparator();
  const bool wordSep = !sep.empty() && IsWordSepStart(sep[0]);
  while (FCh != 0 && FCh != CR && FCh != LF) {
    if (FCh == u'\'' || FCh == u'"') {
      const WideChar quote = FCh;
      do GetChar();
      while (FCh != 0 && FCh != quote && FCh != CR && FCh != LF);
      if (FCh == quote) GetChar();
      continue;
    }
    if (MatchSeparatorChar(FCh, 0) && ReadSeparatorRest(wordSep)) {
      GetChar();
      break;
    }
    GetChar();
  }
  SkipCommandEnd();
}

void TQXScriptParser::StepBack(WideChar AChar) {
  if (FCh != 0)
    UnGetChar();
  else
    FCh = AChar;  // the end of the text moved nothing: AChar is still the last one read
}

// =============================================================================================
// Readers

namespace {
// Separators are kept upper-cased; letters a-z of the text match their upper case.
bool SameSepChar(WideChar AChar, WideChar ASep) {
  return AChar == ASep || (AChar >= u'a' && AChar <= u'z' && AChar - 32 == ASep);
}
}  // namespace

bool TQXScriptParser::MatchSeparatorChar(WideChar AChar, size_t AIndex) const {
  const String& sep = FOptions->GetActualCommandSeparator();
  return AIndex < sep.size() && SameSepChar(AChar, sep[AIndex]);
}

bool TQXScriptParser::ReadSeparatorRest(bool AWordSep) {
  const String& sep = FOptions->GetActualCommandSeparator();
  const int64_t first = GetBookmark();
  for (size_t i = 1; i < sep.size(); ++i) {
    GetChar();
    if (!MatchSeparatorChar(FCh, i)) {
      SetBookmark(first);
      return false;
    }
  }
  if (AWordSep) {
    GetChar();
    if (FCh != 0 && !IsBlank(FCh) && FCh != CR && FCh != LF) {
      SetBookmark(first);
      return false;
    }
    if (FCh != 0) UnGetChar();
  }
  return true;
}

String TQXScriptParser::ReadValue(bool ASingle, bool ADouble, TStops AStops, bool ASepCheck, bool ARequired) {
  SkipWS();
  String r;
  if ((ASingle && FCh == u'\'') || (ADouble && FCh == u'"')) {
    const WideChar q = FCh;
    for (;;) {
      GetChar();
      if (FCh == 0) break;
      if (FCh == CR || FCh == LF) {
        // A literal of several lines: the value goes on past the line end when its closing quote
        // comes later in the text; without one it ends here, as a value left open does.
        if (!QuoteFollows(q)) break;
        const WideChar first = FCh;
        if (IsLineEnd()) {
          if (first == CR && FCh == LF) r += CR;
          CountLineEnd();
        }
        r += FCh;
        continue;
      }
      if (FCh == q) {
        GetChar();
        if (FCh != q) break;
      }
      r += FCh;
    }
    return r;
  }
  auto isStop = [AStops](WideChar c) {
    switch (AStops) {
      case TStops::Word: return !IsWordChar(c);
      case TStops::Identifier: return !IsWordChar(c) && c != u'.' && c != u':' && c != u'@';
      case TStops::Line: return c == CR || c == LF;
      case TStops::String: return IsBlank(c) || c == CR || c == LF;
    }
    return true;
  };
  const String& sep = FOptions->GetActualCommandSeparator();
  const bool wordSep = !sep.empty() && IsWordSepStart(sep[0]);
  while (FCh != 0 && !isStop(FCh)) {
    // A separator of word characters ends a value only as a word of its own.
    if (ASepCheck && !sep.empty() && SameSepChar(FCh, sep[0]) && !(ARequired && r.empty()) &&
        !(wordSep && !r.empty() && IsWordChar(r.back())) && ReadSeparatorRest(wordSep)) {
      GetChar();
      break;
    }
    r += FCh;
    GetChar();
  }
  if (AStops == TStops::Word)
    for (WideChar& c : r) c = UpCase(c);
  return r;
}

bool TQXScriptParser::QuoteFollows(WideChar AQuote) {
  const int64_t at = GetBookmark();
  const int32_t line = FLineNumber;
  const int64_t lineChar = FLineNumberChar;
  bool found = false;
  while (!found && FCh != 0) {
    GetChar();
    found = FCh == AQuote;
  }
  SetBookmark(at);
  FLineNumber = line;
  FLineNumberChar = lineChar;
  return found;
}

String TQXScriptParser::GetUCWord() { return ReadValue(false, false, TStops::Word, true, false); }
String TQXScriptParser::GetIdentifier() { return ReadValue(false, true, TStops::Identifier, true, false); }
String TQXScriptParser::GetLine() { return ReadValue(true, true, TStops::Line, true, false); }
String TQXScriptParser::GetString(bool ARequired) { return ReadValue(true, true, TStops::String, true, ARequired); }
String TQXScriptParser::GetStringInFull() { return ReadValue(true, true, TStops::String, false, false); }

void TQXScriptParser::Error(int ACode, TVarRecList AArgs) {
  QXException(nullptr, {u"Comp", u"Script"}, ACode, AArgs);
  throw EQXException(ACode, String());
}

int TQXScriptParser::GetOnOff() {
  const String w = GetUCWord();
  if (w == u"ON") return 1;
  if (w == u"OFF") return -1;
  Error(803);
}

int TQXScriptParser::GetNumber(int ADef) {
  const String w = GetUCWord();
  if (w == u"OFF") return -1;
  if (w == u"ON") return ADef;
  int v = 0;
  if (!TryStrToInt(w, v)) Error(803);
  return v;
}

int TQXScriptParser::GetOnOfChar(int ADef) {
  const String s = UpperCase(Trim(GetString()));
  if (s == u"OFF") return -1;
  if (s == u"ON") return ADef;
  if (s.size() != 1) Error(801);
  const WideChar c = s[0];
  if (IsAsciiLetter(c) || IsAsciiDigit(c) || IsBlank(c) || c == CR || c == LF) Error(802);
  return c;
}

void TQXScriptParser::InvalidSyntax() { Error(804, {FLastKwd}); }

// =============================================================================================
// Cutting into commands

TQXScriptCommand* TQXScriptParser::NewCommand(TQXScriptCommandClass AClass, TQXScriptEngineBase* AEngine) {
  TQXScriptCommand* cmd = AClass != nullptr ? AClass->Create(this, AEngine) : nullptr;
  if (cmd == nullptr) Error(810);
  return cmd;
}

bool TQXScriptParser::ParseArguments(TQXScriptCommand* ACommand, const String& AKwd) {
  try {
    return ACommand->Parse(AKwd);
  } catch (...) {
    // The next command starts where a command that parsed well would have ended.
    SkipFailedCommand();
    throw;
  }
}

bool TQXScriptParser::IsDefaultCommand(const TQXScriptCommand* ACommand) const {
  const TClass c = ACommand->ClassType();
  return c == FRegistry->GetDefaultSQLCommandClass() || c == FRegistry->GetDefaultPLSQLCommandClass();
}

// At a "$" of PostgreSQL text outside comments and quotes: a tag of word characters and a
// closing "$" open a dollar quote, or close the open one when the tags agree. A "$" inside a
// word, before a digit (a parameter) or without a well-formed tag is ordinary text.
void TQXScriptParser::ReadDollarTag(TExtraction& X) {
  const int64_t afterDollar = GetBookmark();
  GetChar();
  if (IsAsciiDigit(FCh)) {
    UnGetChar();
    return;
  }
  SkipWS();
  String tag;
  while (FCh != u'$' && FCh != 0 && IsWordChar(FCh)) {
    tag += FCh;
    GetChar();
  }
  if (FCh != u'$') {
    SetBookmark(afterDollar);
    return;
  }
  if (!X.Dollar) {
    X.Dollar = true;
    X.Tag = tag;
  } else if (tag == X.Tag) {
    X.Dollar = false;
  } else {
    // Another tag inside the quote: its closing "$" may open the tag that ends the quote.
    UnGetChar();
  }
}

// Keyword recognition at the command's first character. True when a script command took the
// text; false leaves Ch on the word's first character, or on what follows a rejected keyword
// after it was read as a first word.
bool TQXScriptParser::TryKeyword(TExtraction& X) {
  using enum TQXScriptCommandLookupRes;
  const int64_t firstBmk = GetBookmark();
  String word(1, UpCase(FCh));
  TQXScriptCommandClass cls = nullptr;
  TQXScriptCommandLookupRes res = FRegistry->LookupCommand(word, cls);
  for (;;) {
    while (res == ucPartial) {
      GetChar();
      if (FCh == 0) {
        res = ucNone;
        break;
      }
      word += UpCase(FCh);
      res = FRegistry->LookupCommand(word, cls);
    }
    if (res == ucNone) {
      // A word of word characters so far is a first word's beginning: read on to its end (a
      // separator inside a word needs the reader's check, so it is read anew then).
      const String& sep = FOptions->GetActualCommandSeparator();
      if (IsAsciiLetter(word[0]) && FCh != 0 && std::all_of(word.begin(), word.end(), [](WideChar c) { return IsWordChar(c); }) &&
          !IsWordChar(sep[0])) {
        for (GetChar(); FCh != 0 && IsWordChar(FCh); GetChar()) word += UpCase(FCh);
        AnalyseFirstWord(X, word);
        return false;
      }
      if (GetBookmark() != firstBmk || FCh == 0) SetBookmark(firstBmk);
      return false;
    }
    GetChar();
    // A word of letters goes on through word characters and hyphens: "define_x" and "def1" are
    // no keywords.
    if (IsAsciiLetter(word[0]) && FCh != 0 && (IsWordChar(FCh) || FCh == u'-') && FCh <= 255) {
      word += UpCase(FCh);
      res = FRegistry->LookupCommand(word, cls);
      continue;
    }
    break;
  }
  // Ch is the character after the keyword, where the command's readers start.
  const int64_t kwdEnd = FCh != 0 ? PrevCharStart(FPos) : FPos;
  const int32_t lineNumber = FLineNumber;
  const int64_t lineNumberChar = FLineNumberChar;
  FLastKwd = word;
  std::unique_ptr<TQXScriptCommand> cmd(NewCommand(cls, X.Engine));
  if (ParseArguments(cmd.get(), word)) {
    X.Cmd = std::move(cmd);
    return true;
  }
  cmd.reset();
  SetBookmark(kwdEnd);
  FLineNumber = lineNumber;
  FLineNumberChar = lineNumberChar;
  GetChar();
  AnalyseFirstWord(X, word);
  return X.Cmd && !IsDefaultCommand(X.Cmd.get());
}

// The first word decides between SQL and a PL/SQL unit, which may hold ";" separators. AWord is
// the word when it has been read already (Ch is then the character after it), else it is read
// from Ch on.
void TQXScriptParser::AnalyseFirstWord(TExtraction& X, const String& AWord) {
  using enum TQXRDBMSKind;
  const String w = AWord.empty() ? GetUCWord() : AWord;
  auto nextWord = [this] {
    SkipWSLF();
    return GetUCWord();
  };
  bool plsql = false;
  if (X.Kind == mkOracle && (w == u"BEGIN" || w == u"DECLARE")) {
    plsql = true;
  } else if (X.Kind == mkInterbase && w == u"EXECUTE") {
    plsql = nextWord() == u"BLOCK";
  } else if (X.Kind != mkMSSQL && X.Kind != mkASA && (w == u"CREATE" || w == u"RECREATE")) {
    String w2 = nextWord();
    if (X.Kind == mkInterbase && w2 == u"DATABASE") {
      TQXScriptCommandClass cls = nullptr;
      if (FRegistry->LookupCommand(u"CREATE DATABASE", cls) == TQXScriptCommandLookupRes::ucExact) {
        FLastKwd = u"CREATE DATABASE";
        std::unique_ptr<TQXScriptCommand> cmd(NewCommand(cls, X.Engine));
        if (ParseArguments(cmd.get(), FLastKwd)) {
          X.Cmd = std::move(cmd);
          return;
        }
      }
    } else {
      if (w2 == u"OR") {
        const String w3 = nextWord();
        w2 = w3 == u"REPLACE" || w3 == u"ALTER" ? nextWord() : String();
      }
      plsql = w2 == u"PROCEDURE" || w2 == u"FUNCTION" || w2 == u"PACKAGE" || w2 == u"TYPE" || w2 == u"TRIGGER" ||
              w2 == u"VARIABLE";
    }
  }
  X.Cmd.reset(NewCommand(plsql ? FRegistry->GetDefaultPLSQLCommandClass() : FRegistry->GetDefaultSQLCommandClass(),
                         X.Engine));
  X.PLSQL = plsql;
  if (FCh != 0 && !IsBlank(FCh)) UnGetChar();
}

String TQXScriptParser::Extract(int64_t AFrom, int64_t ATo) {
  if (ATo <= AFrom) return String();
  const int64_t b = AFrom * FUnit - FBufStart, e = ATo * FUnit - FBufStart;
  if (IsWide() && b >= 0 && e <= static_cast<int64_t>(FBufLen)) {
    String r(static_cast<size_t>(ATo - AFrom), u'\0');
    std::memcpy(r.data(), FBuf.data() + b, static_cast<size_t>(e - b));
    return r;
  }
  return FText->ExtractString(AFrom, ATo - 1);
}

bool TQXScriptParser::MakeSQLCommand(TExtraction& X, int64_t AEnd) {
  // Blank unless the character that fixed the position lies before the end.
  if (!X.PosFixed || X.PosBmk >= AEnd) {
    X.Restart(FPos);
    return false;
  }
  // A command longer than the limit is refused before its text is made: it would take its size
  // several times over in memory on its way to the database.
  if ((AEnd - X.Start) * FUnit > C_QX_ScriptMaxCommandBytes) {
    X.Cmd.reset();
    Error(815, {FFileName, X.Pos.Y + 1, C_QX_ScriptMaxCommandBytes / (1024 * 1024)});
  }
  if (!X.Cmd) X.Cmd.reset(NewCommand(FRegistry->GetDefaultSQLCommandClass(), X.Engine));
  X.Cmd->Parse(Extract(X.Start, AEnd));
  return true;
}

void TQXScriptParser::CompleteCommand(TExtraction& X, bool AScriptCommand) {
  X.Cmd->SetPosition(X.Pos);
  const TQXScriptEchoCommands echo = FOptions->GetEchoCommands();
  if ((echo == TQXScriptEchoCommands::ecAll || (echo == TQXScriptEchoCommands::ecSQL && IsDefaultCommand(X.Cmd.get()))) &&
      X.Engine->GetStatus() != TQXScriptStatus::ssValidating) {
    // A script command's text ends before the character its readers stopped at.
    const int64_t end = AScriptCommand && FCh != 0 ? PrevCharStart(FPos) : FPos;
    String text = X.Cmd->GetEchoText(Extract(X.Start, end));
    const int32_t trim = FOptions->GetEchoCommandTrim();
    if (trim > 0 && text.size() > static_cast<size_t>(trim)) text = text.substr(0, static_cast<size_t>(trim)) + u" ...";
    if (IQXScriptEngineIntf* intf = X.Cmd->GetEngineIntf()) intf->ConPut(text, TQXScriptOuputKind::soEcho);
  }
  if (AScriptCommand) {
    SkipScriptCommandEnd();
  } else {
    GetChar();
    SkipCommandEnd();
  }
}

TQXScriptCommand* TQXScriptParser::ExtractCommand(TQXScriptEngineBase* AEngine) {
  using enum TQXRDBMSKind;
  // After refused text nothing more is cut: what follows could not be read as written.
  if (FInvalid) return nullptr;
  TExtraction X;
  X.Engine = AEngine;
  FPrep = AEngine->GetPreprocessor();
  if (IQXScriptEngineIntf* intf = AEngine->GetEngineIntf().Get()) X.Kind = intf->GetRDBMSKind();
  // The engine fills the separator before a run; a parser used on its own falls back to ";".
  if (FOptions->GetActualCommandSeparator().empty()) FOptions->SetActualCommandSeparator(u";");
  X.Sep = FOptions->GetActualCommandSeparator();
  X.WordSep = IsWordSepStart(X.Sep[0]);
  const bool slashTerminates = X.Sep == u";" || X.Sep == u"/";
  const WideChar sep0 = X.Sep[0];
  if (sep0 != FQuietSep0) {
    FQuietSep0 = sep0;
    std::copy(std::begin(C_Special.Quiet), std::end(C_Special.Quiet), std::begin(FQuietSpecial));
    if (sep0 < 128) {
      FQuietSpecial[sep0] = 1;
      if (sep0 >= u'A' && sep0 <= u'Z') FQuietSpecial[sep0 + 32] = 1;
    }
  }
  X.Start = FPos;
  FCommandPosFixed = false;
  bool scriptCommand = false;
  for (;;) {
    if (X.PosFixed && (X.TokenSeen || X.BlockDepth > 0 || X.LineComment)) {
      const uint8_t* special = X.BlockDepth > 0 ? C_Special.Block
                            : X.LineComment  ? C_Special.Line
                            : X.SQ           ? C_Special.SQ
                            : X.DQ           ? C_Special.DQ
                            : X.Dollar       ? C_Special.Dollar
                                             : FQuietSpecial;
      SkipOrdinary(special, special == FQuietSpecial ? sep0 : WideChar(0), X.Prev, X.Paren);
    }
    FWasBeginningOfLine = FBeginningOfLine;
    const int64_t chStart = FPos;
    GetChar();
    if (AEngine->GetFinished()) return nullptr;
    const WideChar c = FCh;
    if (!X.PosFixed && c > u' ') {
      X.PosFixed = true;
      X.PosBmk = chStart;
      X.Pos = TPoint{static_cast<int32_t>(FTotalSize - FLineNumberChar - 1), FLineNumber - 1};
      FCommandPos = X.Pos;
      FCommandPosFixed = true;
    }
    if (c == 0) {
      if ((!X.Cmd || IsDefaultCommand(X.Cmd.get())) && !MakeSQLCommand(X, FPos)) return nullptr;
      break;
    }
    const bool quietBefore = X.Quiet();
    bool commentEdge = false;
    switch (c) {
      case CR:
      case LF:
        if (IsLineEnd()) {
          CountLineEnd();
          if (X.LineComment && X.BlockDepth == 0) X.LineComment = false;
        }
        break;
      case u'"':
        if (X.BlockDepth == 0 && !X.LineComment && !X.SQ && !X.Dollar) X.DQ = !X.DQ;
        break;
      case u'\'':
        if (X.BlockDepth == 0 && !X.LineComment && !X.DQ && !X.Dollar) X.SQ = !X.SQ;
        break;
      case u'$':
        if (X.Kind == mkPostgreSQL && X.NoCommentOrQuote() && !IsWordChar(X.Prev)) ReadDollarTag(X);
        break;
      case u'(':
        if (X.Quiet()) ++X.Paren;
        break;
      case u')':
        if (X.Quiet()) --X.Paren;
        break;
      case u'*':
        GetChar();
        if (!X.LineComment && !X.SQ && !X.DQ && !X.Dollar && FCh == u'/') {
          if (X.BlockDepth > 0) --X.BlockDepth;
          commentEdge = true;
        } else {
          StepBack(c);
        }
        break;
      case u'-':
        GetChar();
        if (X.BlockDepth == 0 && !X.SQ && !X.DQ && !X.Dollar && FCh == u'-') {
          commentEdge = !X.LineComment;
          X.LineComment = true;
        } else {
          StepBack(c);
        }
        break;
      case u'/':
        if (X.Quiet()) {
          GetChar();
          if (FCh == u'*') {
            ++X.BlockDepth;
            commentEdge = true;
            break;
          }
          StepBack(c);
          if (slashTerminates && FWasBeginningOfLine) {
            if (MakeSQLCommand(X, chStart)) goto complete;
            X.Prev = FCh;
            continue;
          }
        }
        break;
      case u'\\':
        if (X.SQ && X.BlockDepth == 0 && !X.LineComment && (X.Kind == mkMySQL || X.Kind == mkASA)) {
          GetChar();
          if ((FCh == CR || FCh == LF) && IsLineEnd()) CountLineEnd();
        }
        break;
      default: break;
    }
    if (!commentEdge && SameSepChar(FCh, sep0) && X.Quiet() && X.Paren == 0 &&
        (!X.WordSep || FWasBeginningOfLine) && !(X.PLSQL && X.Sep == u";" && X.Kind != mkPostgreSQL) &&
        ReadSeparatorRest(X.WordSep)) {
      if (MakeSQLCommand(X, chStart)) break;
      X.Prev = FCh;
      continue;
    }
    if (quietBefore && !commentEdge && FCh > u' ' && !X.TokenSeen) {
      X.TokenSeen = true;
      if (!X.Cmd && X.Quiet()) {
        if (TryKeyword(X)) {
          scriptCommand = true;
          break;
        }
        if (!X.Cmd && IsAsciiLetter(FCh)) AnalyseFirstWord(X, String());
        if (X.Cmd && !IsDefaultCommand(X.Cmd.get())) {
          scriptCommand = true;
          break;
        }
      }
    }
    X.Prev = FCh;
  }
complete:
  CompleteCommand(X, scriptCommand);
  return X.Cmd.release();
}

}  // namespace Quonix
