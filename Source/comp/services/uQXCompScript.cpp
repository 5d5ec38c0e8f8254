// Script commands, their registry and the script options. The parser is in
// uQXCompScript_Parser.cpp.
#include "uQXCompScript.h"

#include <algorithm>

#include "RtlString.h"

namespace Quonix {

// =============================================================================================
// TQXScriptCommand

TQXScriptCommand::TQXScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine)
    : FParser(AParser), FEngine(AEngine) {
  // A command may be built without an engine; it then has no engine interface and is not
  // registered as current.
  if (FEngine != nullptr) {
    FEngineIntf = FEngine->GetEngineIntf();
    // Runs while just the base part of the command exists, so a virtual call made on it from here
    // would reach the base versions.
    FEngine->SetCurrentCommand(this);
  }
}

TQXScriptCommand::~TQXScriptCommand() {
  // A newer command may have taken over as current in the meantime; without the comparison,
  // deleting the older one would clear the newer one's registration.
  if (FEngine != nullptr && FEngine->GetCurrentCommand() == this) FEngine->SetCurrentCommand(nullptr);
}

String TQXScriptCommand::Dump() { return u"<incompleted>"; }

bool TQXScriptCommand::Parse(const String& /*AKwd*/) { return true; }

// =============================================================================================
// TQXScriptCommandRegistry

namespace {

// Just a to z count as the optional tail, so a blank, digit or underscore before the first such
// letter belongs to a keyword's head.
bool IsLowerAscii(WideChar c) { return c >= u'a' && c <= u'z'; }

bool StartsWith(const String& AStr, const String& APrefix) {
  return AStr.size() >= APrefix.size() && AStr.compare(0, APrefix.size(), APrefix) == 0;
}

std::mutex GRegistryLock;
std::atomic<TQXScriptCommandRegistry*> GRegistry{nullptr};

}  // namespace

// The class is asked for its keywords before the lock is taken; the lock then covers both lists
// and the sorted flag, so a sort cannot run halfway through an addition.
void TQXScriptCommandRegistry::AddCommand(TQXScriptCommandClass ACommand) {
  TStringList kwds;
  ACommand->Keywords(&kwds);
  std::lock_guard<std::mutex> guard(FSortLock);
  FCommands.push_back(ACommand);
  for (int i = 0; i < kwds.GetCount(); ++i) {
    const String kwd = kwds.Get(i);
    // The head ends at the first lower-case letter: "DEFine" is stored as "DEFINE" with head 3,
    // while "SET" has no tail and gets head 3, its full length.
    int32_t head = 0;
    while (head < static_cast<int32_t>(kwd.size()) && !IsLowerAscii(kwd[static_cast<size_t>(head)])) ++head;
    FKeywords.push_back({UpperCase(kwd), head, ACommand});
  }
  // The order and the first-character index are now stale; the next lookup rebuilds both.
  FSorted.store(false, std::memory_order_release);
}

// Sorted by code units of the upper-cased keywords, the order in which the lookup compares.
void TQXScriptCommandRegistry::CheckSorted() {
  // Double-checked: the acquire pairs with the release store at the end, so a thread that sees
  // true also sees the sorted keywords and the finished index without locking.
  if (FSorted.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(FSortLock);
  if (FSorted.load(std::memory_order_relaxed)) return;
  // Stable, so of two classes naming the same keyword the one registered first stays in front and
  // is the one found.
  std::stable_sort(FKeywords.begin(), FKeywords.end(),
                   [](const TKeyword& a, const TKeyword& b) { return a.Upper < b.Upper; });
  FFirstChar.fill({0, 0});
  for (size_t i = 0; i < FKeywords.size(); ++i) {
    const String& k = FKeywords[i].Upper;
    // Such keywords get no index entry; those starting above ASCII are still reached by the search
    // over the whole list.
    if (k.empty() || k[0] >= FFirstChar.size()) continue;
    auto& range = FFirstChar[k[0]];
    // An end of 0 marks a range not yet opened, since a used one ends at 1 or more. Keywords at 3,
    // 4 and 5 give {3, 6}, the end excluded.
    if (range.second == 0) range.first = static_cast<uint32_t>(i);
    range.second = static_cast<uint32_t>(i + 1);
  }
  FSorted.store(true, std::memory_order_release);
}

// For "DEFine", the word "DE" is ucPartial, "DEF" and "DEFI" are ucShort, "DEFINE" is ucExact and
// "DEFX" is ucNone.
TQXScriptCommandLookupRes TQXScriptCommandRegistry::LookupCommand(const String& AStr,
                                                                  TQXScriptCommandClass& ACommand) {
  using enum TQXScriptCommandLookupRes;
  ACommand = nullptr;
  // From here on the keywords are read without the lock, which is why no class may be added while
  // lookups run.
  CheckSorted();
  // The keywords that AStr begins lie together from the first one not below AStr; a keyword
  // equal to AStr is the first of them.
  const StringView word(AStr);
  // The keywords that start with the word's first character, when it is ASCII.
  auto first = FKeywords.begin(), last = FKeywords.end();
  // A character that starts no keyword has the range {0, 0}, which leaves nothing to search and
  // gives ucNone. An empty word, or one starting above ASCII, searches the whole list.
  if (!word.empty() && word[0] < FFirstChar.size()) {
    const auto& range = FFirstChar[word[0]];
    first = FKeywords.begin() + range.first;
    last = FKeywords.begin() + range.second;
  }
  auto it = std::lower_bound(first, last, word,
                             [](const TKeyword& k, StringView s) { return StringView(k.Upper) < s; });
  TQXScriptCommandLookupRes res = ucNone;
  for (; it != last && StringView(it->Upper).starts_with(word); ++it) {
    if (it->Upper.size() == AStr.size()) {
      ACommand = it->Command;
      return ucExact;
    }
    // Inside the head, or before a further word of the keyword: more characters are needed.
    const bool partial = static_cast<int32_t>(AStr.size()) < it->HeadLen ||
                         it->Upper.find(u' ', AStr.size()) != String::npos;
    // The first keyword in sorted order that the word satisfies wins. "STARt FIle" would not be
    // satisfied by "STAR", although its head is 4, because a further word still follows.
    if (!partial) {
      ACommand = it->Command;
      return ucShort;
    }
    // Remembered but not final: a later keyword may accept the same word as an abbreviation.
    res = ucPartial;
  }
  return res;
}

TQXScriptCommandRegistry* QXScriptCommandRegistry() {
  TQXScriptCommandRegistry* r = GRegistry.load(std::memory_order_acquire);
  if (r != nullptr) return r;
  std::lock_guard<std::mutex> guard(GRegistryLock);
  // Another thread may have made the registry while this one waited; the mutex already orders the
  // two, so a relaxed load is enough.
  r = GRegistry.load(std::memory_order_relaxed);
  if (r == nullptr) {
    r = new TQXScriptCommandRegistry();
    GRegistry.store(r, std::memory_order_release);
  }
  return r;
}

// The exchange leaves null behind, so a second call deletes nothing. Pointers handed out earlier
// become invalid, and a later request makes a new, empty registry.
void QXCompScriptFinalize() { delete GRegistry.exchange(nullptr); }

// With "DEFINE" and a minimum of 3, "DEF" and "DEFINE" match, but "DE" is too short and "DEFX"
// differs.
bool QXKeywordMatch(const String& AStr, const String& AKeyword, int AMinLength) {
  return AStr.size() <= AKeyword.size() && static_cast<int>(AStr.size()) >= AMinLength && StartsWith(AKeyword, AStr);
}

// =============================================================================================
// TQXScriptOptions

const TPropTable& TQXScriptOptions::StaticPropTable() {
  using T = TQXScriptOptions;
  static const TPropTable table = [] {
    // The published defaults come from a fresh TValues, the same source Reset uses, so a default
    // is changed in one place. SpoolFileName lies outside TValues and is given no default.
    const TValues d;
    TPropTable t(nullptr);
    TPropTableBuilder<T>(t)
        .Prop(u"CommitEachNCommands", &T::GetCommitEachNCommands, &T::SetCommitEachNCommands)
        .Default(d.CommitEachNCommands)
        .Prop(u"AutoPrintParams", &T::GetAutoPrintParams, &T::SetAutoPrintParams)
        .Default(d.AutoPrintParams)
        .Prop(u"EchoCommands", &T::GetEchoCommands, &T::SetEchoCommands)
        .Default(d.EchoCommands)
        .Prop(u"EchoCommandTrim", &T::GetEchoCommandTrim, &T::SetEchoCommandTrim)
        .Default(d.EchoCommandTrim)
        .Prop(u"FeedbackCommands", &T::GetFeedbackCommands, &T::SetFeedbackCommands)
        .Default(d.FeedbackCommands)
        .Prop(u"FeedbackScript", &T::GetFeedbackScript, &T::SetFeedbackScript)
        .Default(d.FeedbackScript)
        .Prop(u"ColumnHeadings", &T::GetColumnHeadings, &T::SetColumnHeadings)
        .Default(d.ColumnHeadings)
        .Prop(u"MaxStringWidth", &T::GetMaxStringWidth, &T::SetMaxStringWidth)
        .Default(d.MaxStringWidth)
        .Prop(u"ConsoleOutput", &T::GetConsoleOutput, &T::SetConsoleOutput)
        .Default(d.ConsoleOutput)
        .Prop(u"SpoolOutput", &T::GetSpoolOutput, &T::SetSpoolOutput)
        .Default(d.SpoolOutput)
        .Prop(u"SpoolFileName", &T::GetSpoolFileName, &T::SetSpoolFileName)
        .Prop(u"Timing", &T::GetTiming, &T::SetTiming)
        .Default(d.Timing)
        .Prop(u"BreakOnError", &T::GetBreakOnError, &T::SetBreakOnError)
        .Default(d.BreakOnError)
        .Prop(u"IgnoreError", &T::GetIgnoreError, &T::SetIgnoreError)
        .Default(d.IgnoreError)
        .Prop(u"DropNonexistObj", &T::GetDropNonexistObj, &T::SetDropNonexistObj)
        .Default(d.DropNonexistObj)
        .Prop(u"CommandSeparator", &T::GetCommandSeparator, &T::SetCommandSeparator)
        .Default(d.CommandSeparator)
        .Prop(u"ParamArraySize", &T::GetParamArraySize, &T::SetParamArraySize)
        .Default(d.ParamArraySize)
        .Prop(u"PageSize", &T::GetPageSize, &T::SetPageSize)
        .Default(d.PageSize)
        .Prop(u"LineSize", &T::GetLineSize, &T::SetLineSize)
        .Default(d.LineSize)
        .Prop(u"DefaultScriptPath", &T::GetDefaultScriptPath, &T::SetDefaultScriptPath)
        .Default(d.DefaultScriptPath)
        .Prop(u"MacroExpand", &T::GetMacroExpand, &T::SetMacroExpand)
        .Default(d.MacroExpand)
        .Prop(u"TrimConsole", &T::GetTrimConsole, &T::SetTrimConsole)
        .Default(d.TrimConsole)
        .Prop(u"TrimSpool", &T::GetTrimSpool, &T::SetTrimSpool)
        .Default(d.TrimSpool)
        .Prop(u"Verify", &T::GetVerify, &T::SetVerify)
        .Default(d.Verify)
        .Prop(u"DefaultDataPath", &T::GetDefaultDataPath, &T::SetDefaultDataPath)
        .Default(d.DefaultDataPath)
        .Prop(u"FileEncoding", &T::GetFileEncoding, &T::SetFileEncoding)
        .Default(d.FileEncoding)
        .Prop(u"FileEndOfLine", &T::GetFileEndOfLine, &T::SetFileEndOfLine)
        .Default(d.FileEndOfLine)
        .Prop(u"DriverID", &T::GetDriverID, &T::SetDriverID)
        .Default(d.DriverID)
        .Prop(u"ClientLib", &T::GetClientLib, &T::SetClientLib)
        .Default(d.ClientLib)
        .Prop(u"CharacterSet", &T::GetCharacterSet, &T::SetCharacterSet)
        .Default(d.CharacterSet)
        .Prop(u"SQLDialect", &T::GetSQLDialect, &T::SetSQLDialect)
        .Default(d.SQLDialect)
        .Prop(u"RaisePLSQLErrors", &T::GetRaisePLSQLErrors, &T::SetRaisePLSQLErrors)
        .Default(d.RaisePLSQLErrors);
    return t;
  }();
  return table;
}

void TQXScriptOptions::Reset() {
  // Copied before the values are overwritten, so that the database kind is dropped just when the
  // driver really changes.
  const String driverID = FValues.DriverID;
  FValues = TValues();
  if (FOwner != nullptr && driverID != FValues.DriverID) FOwner->ResetRDBMSKind();
}

void TQXScriptOptions::Assign(TPersistent* ASource) {
  auto* src = dynamic_cast<TQXScriptOptions*>(ASource);
  if (src == nullptr) {
    // A null source or one of another class is left to the base class, and nothing here is
    // changed.
    inherited::Assign(ASource);
    return;
  }
  const String driverID = FValues.DriverID;
  FValues = src->FValues;
  FSpoolFileName = src->FSpoolFileName;
  // Copied directly because replacing FValues bypasses the setter, and because the engine may have
  // set it apart from CommandSeparator. The owner is not copied.
  FActualCommandSeparator = src->FActualCommandSeparator;
  if (FOwner != nullptr && driverID != FValues.DriverID) FOwner->ResetRDBMSKind();
}

void TQXScriptOptions::SetCommandSeparator(const String& AValue) {
  // Setting the same value again keeps a separator the engine filled in: with an empty
  // CommandSeparator, assigning empty does not erase it.
  if (AValue == FValues.CommandSeparator) return;
  FValues.CommandSeparator = AValue;
  // " go " is kept as typed in the option but becomes "GO" here.
  FActualCommandSeparator = UpperCase(Trim(AValue));
}

void TQXScriptOptions::SetDriverID(const String& AValue) {
  // The comparison is by exact text, so a change of letter case alone also resets the database
  // kind.
  if (AValue == FValues.DriverID) return;
  FValues.DriverID = AValue;
  if (FOwner != nullptr) FOwner->ResetRDBMSKind();
}

}  // namespace Quonix
