// The connection, flow and output script commands, and the registration of every built-in
// command.
#include "uQXCompScriptCommands.h"

#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXStanDef.h"
#include "uQXStanError.h"
#include "uQXStanResStrs.h"

namespace Quonix {

namespace {

using K = TQXScriptOuputKind;

// Yields null when the command's engine is not a TQXScript, so callers must test the result before
// using it. The connect and run commands then simply skip their script-specific steps, while the
// database commands raise error 809.
TQXScript* ScriptOf(TQXScriptCommand* ACommand) { return dynamic_cast<TQXScript*>(ACommand->GetEngine()); }

// Every occurrence of ASecret in AText as "*****".
String HideSecret(const String& AText, const String& ASecret) {
  // An empty secret must leave here: find matches empty text at every position, so the loop below
  // would insert asterisks without end.
  if (ASecret.empty()) return AText;
  String r = AText;
  // The search resumes five characters on, just past the inserted mask, so a secret that itself
  // consists of asterisks is not found again inside it. With the secret "abc", "pwd=abc;x" is hit
  // at 4, becomes "pwd=*****;x", and the search goes on from 9.
  for (size_t at = r.find(ASecret); at != String::npos; at = r.find(ASecret, at + 5)) r.replace(at, ASecret.size(), u"*****");
  return r;
}

// The rest of the line as written, separators included: connection strings and shell command
// lines hold ";". One separator closing the line is no part of it.
String RestOfLine(TQXScriptParser* AParser, TQXScriptOptions* AOptions) {
  AParser->SkipWS();
  String r;
  // The line break is tested but not consumed, so it is still the parser's current character when
  // this returns.
  for (; AParser->GetCh() != 0 && AParser->GetCh() != u'\r' && AParser->GetCh() != u'\n'; AParser->GetChar())
    r += AParser->GetCh();
  // Trailing blanks go first; otherwise a separator followed by spaces would not be at the end of
  // the text and would stay in the result.
  r = TrimRight(r);
  const String& sep = AOptions->GetActualCommandSeparator();
  // Only one separator is cut, and letter case is ignored. With ";" as the separator, "a;b;" gives
  // "a;b" and "a;;" gives "a;".
  if (!sep.empty() && r.size() >= sep.size() && SameText(r.substr(r.size() - sep.size()), sep))
    r = TrimRight(r.substr(0, r.size() - sep.size()));
  return r;
}

}  // namespace

// =============================================================================================
// CONnect, DISconnect

String TQXConnectScriptCommand::Dump() { return u"<connect> [" + QXMaskSecrets(FConnectString) + u"]"; }

String TQXConnectScriptCommand::Help() { return u"CONnect <Quonix connection string> - connects to the specified DBMS"; }

void TQXConnectScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"CONnect"); }

bool TQXConnectScriptCommand::Parse(const String&) {
  // The string is kept as written. Execute passes it through ExpandString, so values defined
  // between parsing and execution still count.
  FConnectString = RestOfLine(GetParser(), GetEngine()->GetScriptOptions());
  return true;
}

String TQXConnectScriptCommand::GetEchoText(const String& AText) { return QXMaskSecrets(AText); }

// Closes the current connection, tries to open the new one and prints the resulting state before
// any failure is passed on. The exception is therefore held in failure while the messages are
// written and rethrown at the end. Only EQXException is held this way; other exceptions leave at
// once, without a status line.
void TQXConnectScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  e->CloseConnection();
  std::exception_ptr failure;
  String password;
  try {
    e->OpenConnection(e->ExpandString(FConnectString));
  } catch (const EQXException&) {
    failure = std::current_exception();
    // The password is taken from the connection's resulting definition, not cut out of the command
    // text. Without a TQXScript or a connection it stays empty, and HideSecret then returns the
    // message unchanged.
    if (TQXScript* script = ScriptOf(this); script && script->GetConnection())
      password = script->GetConnection()->GetResultConnectionDef()->GetPassword();
  }
  // The outcome is judged by the state of the connection itself, not by whether an exception was
  // caught.
  IPtr<IQXPhysConnection> conn = e->GetConnectionIntf();
  if (conn && conn->GetState() == TQXPhysConnectionState::csConnected) {
    e->ConPut(u"Connected to", K::soConnect);
    e->UpdateCommandSeparator();
    IPtr<IQXMoniAdapter> adapter;
    if (GetEngine()->GetScriptOptions()->GetFeedbackCommands() && Supports(conn, adapter)) {
      for (int i = 0; i < adapter->GetItemCount(); ++i) {
        String name;
        Variant value;
        TQXMoniAdapterItemKind kind;
        adapter->GetItem(i, name, value, kind);
        // Adapter items of other kinds are skipped; only session details are printed, as "name =
        // value".
        if (kind == TQXMoniAdapterItemKind::ikSessionInfo) e->ConPut(name + u" = " + VarToStr(value), K::soConnect);
      }
    }
  } else {
    e->ConPut(u"Not logged on", K::soConnect);
  }
  if (!failure) return;
  // A failed connect is a failed command: the run reports and counts it like any other. Its
  // text must not carry the password it was given.
  try {
    std::rethrow_exception(failure);
  } catch (const EQXException& E) {
    const String masked = HideSecret(E.GetMessage(), password);
    // If nothing had to be masked, the original exception goes on with its type and details
    // intact. Otherwise a new one replaces it, carrying just the code and the masked text, because
    // the original still holds the password.
    if (masked == E.GetMessage()) throw;
    throw EQXException(E.GetQXCode(), masked);
  }
}

String TQXDisconnectScriptCommand::Help() { return u"DISconnect - disconnects from the DBMS"; }

void TQXDisconnectScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"DISconnect"); }

void TQXDisconnectScriptCommand::Execute() {
  GetEngineIntf()->CloseConnection();
  GetEngineIntf()->ConPut(u"Not logged on", K::soConnect);
}

// =============================================================================================
// @, @@, START, INput

String TQXRunScriptCommand::Dump() {
  String s = (FUseParentPath ? String(u"<@@> [") : String(u"<@> [")) + FFileName + u"]";
  for (int i = 0; i < FArguments.GetCount(); ++i) s += u" [" + FArguments.GetStrings(i) + u"]";
  return s;
}

String TQXRunScriptCommand::Help() {
  return u"(@ | @@ | START | INput) <script> <arguments> - starts execution of specified script";
}

void TQXRunScriptCommand::Keywords(TStrings* AKwds) {
  for (const char16_t* k : {u"@", u"@@", u"START", u"INput"}) AKwds->Add(k);
}

bool TQXRunScriptCommand::Parse(const String& AKwd) {
  TQXScriptParser* p = GetParser();
  // The command is accepted only at the start of a line, so an "@" further along in a line does
  // not start a script.
  if (!p->GetWasBeginningOfLine()) return false;
  FUseParentPath = AKwd == u"@@";
  // The keyword can arrive as a single "@" with the second one still unread. It is consumed here,
  // otherwise it would become the first character of the file name.
  if (AKwd == u"@" && p->GetCh() == u'@') {
    FUseParentPath = true;
    p->GetChar();
  }
  FFileName = p->GetString();
  // Arguments are read until the parser returns an empty string.
  for (String a = p->GetString(); !a.empty(); a = p->GetString()) FArguments.Add(a);
  return true;
}

// Shared by execution and validation, which differ only in the engine call made on the nested
// parser. The file name is resolved, the nesting depth checked and the text opened; then the
// script runs with its own arguments in place, and both arguments and text are given back however
// the run ends.
void TQXRunScriptCommand::Run(bool AExecute) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptParser* caller = GetParser();
  String name = FFileName;
  // For "@@", a name without a path is looked up beside the calling script: "@@ sub.sql" inside
  // "scripts/main.sql" opens "scripts/sub.sql". A name with its own path is left alone. The test
  // looks at the name before expansion.
  if (FUseParentPath && ExtractFilePath(name).empty()) name = ExtractFilePath(caller->GetFileName()) + name;
  name = e->ExpandString(name);
  // Scripts that run each other (or themselves) without end would use up the stack and the open
  // files: past the limit the command fails, and the scripts around it end as usual.
  int depth = 0;
  // Climbs from parser to parent command to that command's parser. The outermost script has no
  // parent command and counts 0, a script it starts counts 1, and so on.
  for (TQXScriptParser* p = caller; p != nullptr && p->GetParentCommand() != nullptr;
       p = p->GetParentCommand()->GetParser())
    ++depth;
  // Checked before GetText, so a script over the limit is never opened.
  if (depth >= C_QX_ScriptMaxNesting) QXScriptCommandError(813, {name, C_QX_ScriptMaxNesting});
  TQXTextFile* text = nullptr;
  try {
    e->GetText(name, TQXScriptTextMode::smRead, text);
  } catch (const EQXException&) {
    // Passed on untouched so that its error code survives; the broader handler below would replace
    // it with 0.
    throw;
  } catch (const Exception& E) {
    // A script that cannot be opened is a failed command, which the run counts.
    throw EQXException(0, E.GetMessage());
  }
  // No text and no exception means there is nothing to run, and the command ends without an error.
  if (text == nullptr) return;
  TQXScript* script = ScriptOf(this);
  TStringList keptArguments;
  // Without arguments of its own the nested script sees those of its caller, and nothing has to be
  // saved or restored.
  const bool ownArguments = script && FArguments.GetCount() > 0;
  try {
    // Passing this command as the parent is what links the parsers for the depth count above. The
    // parser lives inside the try block, so it is destroyed before the text it reads is released,
    // on the normal path and on the failing one.
    TQXScriptParser nested(name, this, text, GetEngine()->GetScriptOptions());
    // The nested script must know the same commands as its caller, including any the caller's
    // registry holds beyond the built-in ones.
    nested.SetRegistry(caller->GetRegistry());
    if (ownArguments) {
      // The arguments belong to the script object shared by all nesting levels, so the caller's
      // are copied before being overwritten. Both exits below put them back; otherwise the rest of
      // the calling script would run with the nested script's arguments.
      keptArguments.Assign(script->GetArguments());
      script->GetArguments()->Assign(&FArguments);
    }
    if (AExecute)
      e->ExecuteAll(&nested);
    else
      e->ValidateAll(&nested);
  } catch (...) {
    if (ownArguments) script->GetArguments()->Assign(&keptArguments);
    e->ReleaseText(name, TQXScriptTextMode::smRead, text);
    throw;
  }
  if (ownArguments) script->GetArguments()->Assign(&keptArguments);
  e->ReleaseText(name, TQXScriptTextMode::smRead, text);
}

// =============================================================================================
// EXIT, QUIT, STOP

String TQXExitScriptCommand::Dump() {
  switch (FAction) {
    case TQXExitScriptCommandAction::eaCommit: return u"<commit, exit>";
    case TQXExitScriptCommandAction::eaRollback: return u"<rollback, exit>";
    default: return u"<exit>";
  }
}

String TQXExitScriptCommand::Help() {
  return u"EXIT - stops script execution and commit changes\r\n"
         u"QUIT - stops script execution and rollback changes\r\n"
         u"STOP - stops script execution";
}

void TQXExitScriptCommand::Keywords(TStrings* AKwds) {
  for (const char16_t* k : {u"EXIT", u"QUIT", u"STOP"}) AKwds->Add(k);
}

bool TQXExitScriptCommand::Parse(const String& AKwd) {
  using enum TQXExitScriptCommandAction;
  // STOP maps to eaNone, which leaves the transaction alone. The comparison expects the full
  // keyword in upper case.
  FAction = AKwd == u"EXIT" ? eaCommit : AKwd == u"QUIT" ? eaRollback : eaNone;
  return true;
}

void TQXExitScriptCommand::Execute() {
  // The run ends whatever happens to the transaction.
  GetEngine()->SetFinished(true);
  IPtr<IQXPhysConnection> conn = GetEngineIntf()->GetConnectionIntf();
  // STOP, or a run without a connection, ends here with the transaction untouched.
  if (!conn || FAction == TQXExitScriptCommandAction::eaNone) return;
  IPtr<IQXPhysTransaction> tx = conn->GetTransaction();
  if (!tx) return;
  // Each call ends one nesting level; a transaction still active after all of them will not end
  // this way, and a run must not wait on it for ever.
  const int levels = std::max(1, tx->GetNestingLevel());
  // The level count is taken once, before the loop, and is at least 1, so an active transaction
  // reporting level 0 still gets one attempt. With three levels there are at most three commits or
  // rollbacks, fewer if the transaction becomes inactive sooner.
  for (int i = 0; i < levels && tx->GetActive(); ++i) {
    if (FAction == TQXExitScriptCommandAction::eaCommit)
      tx->Commit();
    else
      tx->Rollback();
  }
  if (tx->GetActive()) QXScriptCommandError(812, {levels});
}

// =============================================================================================
// DELIMiter

String TQXDelimiterScriptCommand::Help() { return u"DELIMiter <text> - sets script command delimiter"; }

void TQXDelimiterScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"DELIMiter"); }

bool TQXDelimiterScriptCommand::Parse(const String&) {
  FCmdSep = GetParser()->GetStringInFull();
  return true;
}

// The separator takes effect during validation, because a run that only validates must also split
// the commands that follow by the new text. The option is set first, then the engine is told to
// refresh from it.
void TQXDelimiterScriptCommand::Validate() {
  GetEngine()->GetScriptOptions()->SetCommandSeparator(FCmdSep);
  GetEngineIntf()->UpdateCommandSeparator();
}

// =============================================================================================
// PAUse, PROmpt, REMark, HOst

bool TQXShowTextScriptCommand::Parse(const String&) {
  // Shared by the commands that take free text. The line is stored unexpanded, and those that use
  // it expand it when they execute.
  FText = RestOfLine(GetParser(), GetEngine()->GetScriptOptions());
  return true;
}

String TQXPauseScriptCommand::Help() { return u"PAUse <prompt> - pauses script execution"; }
void TQXPauseScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"PAUse"); }
void TQXPauseScriptCommand::Execute() { GetEngineIntf()->ConPause(GetEngineIntf()->ExpandString(FText)); }

String TQXPromptScriptCommand::Help() { return u"PROmpt <prompt> - prints specified text"; }
void TQXPromptScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"PROmpt"); }
void TQXPromptScriptCommand::Execute() {
  GetEngineIntf()->ConPut(GetEngineIntf()->ExpandString(FText), K::soUserOutput);
}

String TQXRemarkScriptCommand::Help() { return u"REMark <text> - adds comment to the script"; }
void TQXRemarkScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"REMark"); }

String TQXHostScriptCommand::Help() { return u"(HOst | !! | SHELL) <command> - executes host command"; }
void TQXHostScriptCommand::Keywords(TStrings* AKwds) {
  for (const char16_t* k : {u"HOst", u"SHELL", u"!!"}) AKwds->Add(k);
}
void TQXHostScriptCommand::Execute() {
  GetEngineIntf()->ExecuteHostCommand(GetEngineIntf()->ExpandString(FText));
}

// =============================================================================================
// HELP

String TQXHelpScriptCommand::Help() { return u"HELP - shows help for all registered commands"; }

void TQXHelpScriptCommand::Keywords(TStrings* AKwds) {
  AKwds->Add(u"HELP");
  AKwds->Add(u"?");
}

void TQXHelpScriptCommand::Execute() {
  // The list comes from the parser's own registry, which a nested script receives from its caller,
  // so HELP shows the same commands at every nesting level.
  TQXScriptCommandRegistry* reg = GetParser()->GetRegistry();
  for (int i = 0; i < reg->GetCount(); ++i) GetEngineIntf()->ConPut(reg->GetCommand(i)->Help(), K::soInfo);
}

// =============================================================================================
// SPOol, OUTput

String TQXSpoolScriptCommand::Dump() {
  String s;
  // FMode is negative for switching off, zero for showing the state and positive for spooling to a
  // file.
  if (FMode < 0)
    s = u"off";
  else if (FMode == 0)
    s = u"show";
  else
    s = u"on fl=\"" + FFileName + u"\"" + (FAppend ? String(u", append") : String());
  return u"<spool> [" + s + u"]";
}

String TQXSpoolScriptCommand::Help() {
  return u"(SPOol | OUTput) [OFF|[APPend] <spool name>] - turns spooling off, print it status\r\n" + String(47, u' ') +
         u"or redirect it to the name";
}

void TQXSpoolScriptCommand::Keywords(TStrings* AKwds) {
  AKwds->Add(u"SPOol");
  AKwds->Add(u"OUTput");
}

bool TQXSpoolScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  // The first word may be an option or the beginning of the file name, so the position is
  // remembered and restored when the word turns out not to be an option.
  const int64_t start = p->GetBookmark();
  const String word = p->GetUCWord();
  if (word == u"OFF") {
    FMode = -1;
    return true;
  }
  // At least three letters are needed: "APP log.txt" sets FAppend and leaves "log.txt" as the
  // name.
  if (!word.empty() && QXKeywordMatch(word, u"APPEND", 3))
    FAppend = true;
  else
    p->SetBookmark(start);
  // A name that starts with no word character ("/tmp/out.log", a quoted name) is a name too.
  FFileName = Trim(p->GetLine());
  // A name switches spooling on. With no name, a bare command asks for the state (0), while APPEND
  // alone counts as off (-1).
  FMode = !FFileName.empty() ? 1 : word.empty() ? 0 : -1;
  return true;
}

void TQXSpoolScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptOptions* opts = GetEngine()->GetScriptOptions();
  if (FMode < 0) {
    opts->SetSpoolOutput(TQXScriptSpoolOutputMode::smNone);
    e->UpdateSpool();
  } else if (FMode == 0) {
    // Showing the state only reads the options; the spool itself is not touched.
    e->ConPut(opts->GetSpoolOutput() != TQXScriptSpoolOutputMode::smNone
                  ? u"currently spooling to " + opts->GetSpoolFileName()
                  : String(u"not spooling currently"),
              K::soInfo);
  } else {
    // Mode and expanded file name must both be in place before UpdateSpool, which acts on the
    // options rather than on arguments.
    opts->SetSpoolOutput(FAppend ? TQXScriptSpoolOutputMode::smOnAppend : TQXScriptSpoolOutputMode::smOnReset);
    opts->SetSpoolFileName(e->ExpandString(FFileName));
    e->UpdateSpool();
  }
}

// =============================================================================================
// CREATE DATABASE, DROP DATABASE

void TQXIBCreateDBScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"CREATE DATABASE"); }

bool TQXIBCreateDBScriptCommand::Parse(const String&) {
  // The command is declined for any other DBMS before a single character is read.
  if (GetEngineIntf()->GetRDBMSKind() != TQXRDBMSKind::mkInterbase) return false;
  TQXScriptParser* p = GetParser();
  const String& sep = GetEngine()->GetScriptOptions()->GetActualCommandSeparator();
  // The clauses run up to the separator, which is left for the end of the command: the parser's
  // readers would take it, and the words after it would be read as clauses.
  const auto atSeparator = [&] { return p->GetCh() != 0 && !sep.empty() && AsciiUpper(p->GetCh()) == sep[0]; };
  const auto isWordChar = [](WideChar c) { return IsLetter(c) || IsDigit(c) || c == u'_'; };
  // Reads the next clause word in upper case, across line breaks. It returns an empty string at
  // the separator, at the end of the text or at any other character that cannot be part of a word,
  // and that ends the clause loop.
  const auto word = [&] {
    p->SkipWSLF();
    String w;
    for (; p->GetCh() != 0 && isWordChar(p->GetCh()) && !atSeparator(); p->GetChar()) w += AsciiUpper(p->GetCh());
    return w;
  };
  // Reads a clause's value: a quoted one through the parser, an unquoted one up to a blank, a line
  // break or the separator. A missing value is a syntax error, so a clause cannot silently end up
  // empty.
  const auto value = [&] {
    p->SkipWSLF();
    if (p->GetCh() == u'\'' || p->GetCh() == u'"') return p->GetStringInFull();
    String v;
    for (WideChar c = p->GetCh(); c != 0 && c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && !atSeparator();
         c = p->GetCh()) {
      v += c;
      p->GetChar();
    }
    if (v.empty()) p->InvalidSyntax();
    return v;
  };
  FDB = value();
  // The database name has already been read, and the clauses may follow in any order. For "'a.gdb'
  // USER bob PAGE_SIZE 4096;" the loop stores "bob" and "4096", then stops because word() returns
  // nothing at ";". Unknown words are skipped.
  for (String w = word(); !w.empty(); w = word()) {
    if (w == u"USER")
      FUser = value();
    else if (w == u"PASSWORD")
      FPwd = value();
    else if (w == u"PAGE_SIZE")
      FPageSize = value();
    else if (w == u"DEFAULT" && word() == u"CHARACTER" && word() == u"SET")
      FCharset = value();
  }
  return true;
}

String TQXIBCreateDBScriptCommand::GetEchoText(const String& AText) {
  // The value after the word PASSWORD, quoted or not, becomes "*****".
  const String upper = UpperCase(AText);
  // Positions are found in the upper-cased copy but applied to the original text, which keeps its
  // letter case in the echo. This relies on both having the same length.
  String r = AText;
  for (size_t at = upper.find(u"PASSWORD"); at != String::npos; at = upper.find(u"PASSWORD", at + 8)) {
    size_t b = at + 8;
    while (b < r.size() && (r[b] == u' ' || r[b] == u'\t' || r[b] == u'\r' || r[b] == u'\n')) ++b;
    if (b == at + 8 || b >= r.size()) continue;
    size_t e = b;
    if (r[b] == u'\'' || r[b] == u'"') {
      e = r.find(r[b], b + 1);
      // If the quote is never closed, everything up to the end of the text is hidden.
      e = e == String::npos ? r.size() : e + 1;
    } else {
      while (e < r.size() && r[e] != u' ' && r[e] != u'\t' && r[e] != u'\r' && r[e] != u'\n' && r[e] != u';') ++e;
    }
    // The rest is handled by recursion, so later passwords are masked as well. In "USER a PASSWORD
    // xyz;" the word is found at 7, the value spans 16 to 18, and the result is "USER a PASSWORD
    // '*****';".
    return r.substr(0, b) + u"'*****'" + GetEchoText(r.substr(e));
  }
  return r;
}

void TQXIBCreateDBScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScript* script = ScriptOf(this);
  // QXScriptCommandError does not return, so script and its connection can be used below without
  // further tests.
  if (script == nullptr || script->GetConnection() == nullptr) QXScriptCommandError(809);
  TQXCustomConnection* conn = script->GetConnection();
  // Closed before its definition is changed, so the new settings apply to the next opening and not
  // to a live connection.
  conn->Close();
  IQXStanConnectionDef* def = conn->GetResultConnectionDef();
  def->SetAsBoolean(u"CreateDatabase", true);
  def->SetDatabase(e->ExpandString(FDB));
  def->SetUserName(e->ExpandString(FUser));
  def->SetPassword(e->ExpandString(FPwd));
  def->SetAsString(u"PageSize", e->ExpandString(FPageSize));
  e->OpenConnection(String());
}

void TQXIBDropDBScriptCommand::Keywords(TStrings* AKwds) { AKwds->Add(u"DROP DATABASE"); }

bool TQXIBDropDBScriptCommand::Parse(const String&) {
  return GetEngineIntf()->GetRDBMSKind() == TQXRDBMSKind::mkInterbase;
}

// The drop is carried out by closing the connection while its DropDatabase setting is on. The
// setting is therefore switched on for just this one close.
void TQXIBDropDBScriptCommand::Execute() {
  TQXScript* script = ScriptOf(this);
  if (script == nullptr || script->GetConnection() == nullptr) QXScriptCommandError(809);
  TQXCustomConnection* conn = script->GetConnection();
  IQXStanConnectionDef* def = conn->GetResultConnectionDef();
  // The switch is no change of the connection's settings: the component must not close on it.
  const TNotifyEvent changing = def->GetOnChanging();
  def->SetOnChanging(nullptr);
  // Runs after success and failure alike. If the setting stayed on, a later ordinary close would
  // ask for a drop too. It is switched off before the handler is put back, so this change raises
  // no notification either.
  const auto restore = [&] {
    def->SetAsBoolean(u"DropDatabase", false);
    def->SetOnChanging(changing);
  };
  try {
    def->SetAsBoolean(u"DropDatabase", true);
    GetEngineIntf()->CloseConnection();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// =============================================================================================
// Registration

void QXScriptCommandError(int ACode, TVarRecList AArgs) {
  QXException(nullptr, {u"Comp", u"Script"}, ACode, AArgs);
  // Makes sure that control never comes back to the caller, even if QXException returns. Callers
  // depend on this when they use a pointer right after testing it.
  throw EQXException(ACode, String());
}

// Fills the shared registry with the built-in commands. It has to run before a script that relies
// on that registry is parsed.
void QXCompScriptCommandsInitialize() {
  TQXScriptCommandRegistry* reg = QXScriptCommandRegistry();
  for (TQXScriptCommandClass c : std::initializer_list<TQXScriptCommandClass>{
           TQXRunScriptCommand::StaticClass(), TQXAcceptScriptCommand::StaticClass(), TQXConnectScriptCommand::StaticClass(),
           TQXCopyScriptCommand::StaticClass(), TQXDefineScriptCommand::StaticClass(),
        TQXDelimiterScriptCommand::StaticClass(), TQXDisconnectScriptCommand::StaticClass(),
        TQXExecuteScriptCommand::StaticClass(), TQXExitScriptCommand::StaticClass(),
        TQXHelpScriptCommand::StaticClass(), TQXHostScriptCommand::StaticClass(), TQXPauseScriptCommand::StaticClass(),
        TQXPromptScriptCommand::StaticClass(), TQXPrintScriptCommand::StaticClass(), TQXRemarkScriptCommand::StaticClass(),
        TQXSetScriptCommand::StaticClass(), TQXSpoolScriptCommand::StaticClass(), TQXUndefineScriptCommand::StaticClass(), TQXVariableScriptCommand::StaticClass(), TQXIBCreateDBScriptCommand::StaticClass(),
        TQXIBDropDBScriptCommand::StaticClass()})
    reg->AddCommand(c);
  // These two classes are set as the defaults for SQL and PL/SQL text instead of being added with
  // the keyword commands above.
  reg->SetDefaultSQLCommandClass(TQXSQLScriptCommand::StaticClass());
  reg->SetDefaultPLSQLCommandClass(TQXPLSQLScriptCommand::StaticClass());
}

}  // namespace Quonix
