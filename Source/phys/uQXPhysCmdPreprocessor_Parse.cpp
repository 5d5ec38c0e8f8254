// The parse of the preprocessor's output.
#include "uQXPhysCmdPreprocessor_Internal.h"

namespace Quonix::detail::prep {

using enum TQXPhysCommandKind;
using enum TQXRDBMSKind;

namespace {

// AWord is AKeyword (upper case) with ASCII letters in any case.
bool IsWord(StringView AWord, StringView AKeyword) {
  if (AWord.size() != AKeyword.size()) return false;
  for (size_t i = 0; i < AWord.size(); ++i)
    if ((IsAsciiLetter(AWord[i]) ? AWord[i] & ~0x20 : AWord[i]) != AKeyword[i]) return false;
  return true;
}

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
  // where the server escapes (a doubled quote ends the string and opens the next).
  void PassString(WideChar AQuote) {
    const bool escapes = FConfig.StringEscapes(FText, FPos - 1);
    while (FPos < FText.size()) {
      const WideChar c = FText[FPos++];
      if (c == AQuote) return;
      if (escapes && c == u'\\' && FPos < FText.size()) ++FPos;
    }
  }
};

// Finds the command kind, the object after FROM and the positions of ORDER BY and VALUES.
class TParse : public TParseResult {
 public:
  TParse(const TConfig& AConfig, StringView AText, bool AIntoSeen, int ADepth, TQXPhysParseMemo* AMemo)
      : FConfig(AConfig), FText(AText), FIntoSeen(AIntoSeen), FDepth(ADepth), FMemo(ADepth == 0 ? AMemo : nullptr) {}

  // False when a parse resumed from the memo met what needs the leading words it skipped (a
  // RETURNING): the text is then parsed again from its start.
  bool Run() {
    TSQLCursor cursor(FConfig, FText, Resume());
    // The token before was code (VALUES is, where a parse resumes).
    bool afterCode = FResumed;
    // The parse of a derived table ends at its FROM value or at the ")" after it.
    const bool derived = FDepth > 0;
    while (!cursor.AtEnd() && !(derived && (FFromSeen || cursor.GetLevel() < 0))) {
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
      if ((FWords.GetCount() == 0 && !FResumed) || Kind == skNotResolved) {
        size_t letters = at;
        while (letters < end && (IsAsciiLetter(FText[letters]) || FText[letters] == u'_')) ++letters;
        AddWord(UpperCase(FText.substr(at, letters - at)));
      } else if (end < FText.size()) {  // a keyword that ends the text does not count
        OnKeyword(FText.substr(at, end - at), at, end);
        if (FRestart) return false;
      }
    }
    // Words that never resolved to a kind make some other command.
    if (Kind == skNotResolved) Kind = skOther;
    return true;
  }

 private:
  const TConfig& FConfig;
  const StringView FText;
  const bool FIntoSeen;
  const int FDepth;
  TStringList FWords;
  bool FFromSeen = false;
  TQXPhysParseMemo* FMemo;
  bool FResumed = false;  // started after the memo's VALUES, without its leading words
  bool FRestart = false;

  // The memo's dialect and {INTO} are this parse's.
  bool SameSetting(const TQXPhysParseMemo& AMemo) const {
    return AMemo.Meta == FConfig.Meta && AMemo.Kind == FConfig.Kind && AMemo.IntoSeen == FIntoSeen &&
           AMemo.Quotes == Quotes();
  }
  String Quotes() const { return String(FConfig.Left, 3) + String(FConfig.Right, 3); }

  // Where the walk starts: after the memo's VALUES when the text starts with the memo's head and
  // goes on past it with no name character (VALUES stays a whole word that does not end the text).
  size_t Resume() {
    if (!FMemo || FMemo->Head.empty() || !SameSetting(*FMemo)) return 0;
    const size_t n = FMemo->Head.size();
    if (FText.size() <= n || IsNameChar(FText[n]) || FText.substr(0, n) != FMemo->Head) return 0;
    Kind = FMemo->CommandKind;
    FromValue = FMemo->FromValue;
    FFromSeen = FMemo->FromSeen;
    OrderByPos = FMemo->OrderByPos;
    ValuesPos = FMemo->ValuesPos;
    FResumed = true;
    return n;
  }

  void KeepHead(size_t AEnd) {
    if (!FMemo || FResumed) return;
    FMemo->Meta = FConfig.Meta;
    FMemo->Kind = FConfig.Kind;
    FMemo->Quotes = Quotes();
    FMemo->IntoSeen = FIntoSeen;
    FMemo->Head.assign(FText.substr(0, AEnd));
    FMemo->CommandKind = Kind;
    FMemo->FromValue = FromValue;
    FMemo->FromSeen = FFromSeen;
    FMemo->OrderByPos = OrderByPos;
    FMemo->ValuesPos = ValuesPos;
  }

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
    return end < FText.size() && IsWord(FText.substr(APos, AWord.size()), AWord) && !IsNameChar(FText[end]);
  }

  void OnKeyword(StringView AWord, size_t AAt, size_t AEnd) {
    // INTO, FROM, ORDER, VALUES, RETURNING
    if (AWord.size() < 4 || AWord.size() > 9) return;
    if (IsSelect()) {
      if (IsWord(AWord, u"INTO")) {
        AddWord(u"INTO");
      } else if (!FFromSeen && IsWord(AWord, u"FROM")) {
        FFromSeen = true;
        FromValue = ReadFromValue(AEnd);
      } else if (!OrderByPos && IsWord(AWord, u"ORDER")) {
        const size_t by = SkipBlanks(AEnd);
        if (by > AEnd && WordAt(by, u"BY")) OrderByPos = static_cast<int>(AAt) + 1;
      }
      return;
    }
    if ((Kind == skDelete || Kind == skInsert || Kind == skMerge || Kind == skUpdate) &&
        IsWord(AWord, u"RETURNING")) {
      if (FResumed) {
        FRestart = true;
        return;
      }
      FWords.Add(u"RETURNING");
      AddWord(FIntoSeen ? u"INTO" : String());
      return;
    }
    if (!ValuesPos && IsWord(AWord, u"VALUES")) {
      ValuesPos = static_cast<int>(AAt) + 1;
      KeepHead(AEnd);
    }
  }

  // The object text after FROM at APos: a name (its quoted parts whole) up to a blank, ",", ";",
  // a parenthesis or a comment; or a derived table in parentheses, whose own FROM value it answers.
  String ReadFromValue(size_t APos) {
    size_t start = SkipBlanks(APos);
    // PostgreSQL: FROM ONLY t.
    if (FConfig.Kind == mkPostgreSQL && WordAt(start, u"ONLY")) start = SkipBlanks(start + 4);
    if (start >= FText.size()) return String();
    if (FText[start] == u'(') {
      // A derived table: the inner parse reads up to its FROM value, or up to the ")" that
      // closes the table, so nested tables cost no more than one walk over the text.
      if (FDepth >= C_QX_PrepMaxNestingDepth)
        LimitError(u"nesting of escapes, conditional blocks and derived tables", C_QX_PrepMaxNestingDepth);
      return ParseSQL(FConfig, FText.substr(start + 1), false, FDepth + 1).FromValue;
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
      if (IsBlank(c) || c == u',' || c == u';' || c == u'(' || c == u')' || (c == u'/' && next == u'*') ||
          (c == u'-' && next == u'-'))
        break;
      ++end;
    }
    return String(FText.substr(start, end - start));
  }
};

}  // namespace

TParseResult ParseSQL(const TConfig& AConfig, StringView AText, bool AIntoSeen, int ADepth, TQXPhysParseMemo* AMemo) {
  TParse parse(AConfig, AText, AIntoSeen, ADepth, AMemo);
  if (parse.Run()) return parse;
  TParse whole(AConfig, AText, AIntoSeen, ADepth, nullptr);
  whole.Run();
  return whole;
}

}  // namespace Quonix::detail::prep
