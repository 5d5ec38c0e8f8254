// The SET command: its settings table, the value readers and how each setting is applied.
#include "uQXCompScriptCommands.h"

#include "RtlString.h"
#include "uQXStanOption.h"

namespace Quonix {

namespace {

using S = TQXSetScriptCommandKind;

// The single character that SET CMDSEP OFF makes the separator: no script of ASCII text ends a
// command at it, so the rest of the text becomes one command.
constexpr WideChar C_NoSeparator = u'\u044F';

// The names Dump shows, one per kind.
String KindName(S AKind) {
  switch (AKind) {
    case S::skArraySize: return u"arraysize";
    case S::skAutoCommit: return u"autocommit";
    case S::skAutoPrint: return u"autoprint";
    case S::skCharacterSet: return u"characterset";
    case S::skClientLib: return u"clientlib";
    case S::skCmdSep: return u"cmdsep";
    case S::skDropNonexistObj: return u"dropnonexistobj";
    case S::skDefine: return u"define";
    case S::skEcho: return u"echo";
    case S::skEncoding: return u"encoding";
    case S::skFeedback: return u"feedback";
    case S::skHeading: return u"heading";
    case S::skLineSize: return u"linesize";
    case S::skLong: return u"long";
    case S::skParamArraySize: return u"paramarraysize";
    case S::skPageSize: return u"pagesize";
    case S::skScan: return u"scan";
    case S::skServerOutput: return u"serveroutput";
    case S::skSQLDialect: return u"sqldialect";
    case S::skTermout: return u"termout";
    case S::skTiming: return u"timing";
    case S::skBreakOnError: return u"breakonerror";
    case S::skIgnoreError: return u"ignoreerror";
    case S::skTrimConsole: return u"trimconsole";
    case S::skTrimSpool: return u"trimspool";
    case S::skVerify: return u"verify";
    case S::skNone: break;
  }
  return String();
}

// These kinds carry their value in FSValue. The other kinds use FIValue, so a new text setting has
// to be added here as well, or Dump prints its number instead of its text.
bool IsTextKind(S AKind) { return AKind == S::skCharacterSet || AKind == S::skClientLib || AKind == S::skCmdSep; }

// Selects the branch of the switch in Parse that reads the value after the setting's word. Each
// branch consumes its own value and leaves the parser at the next setting.
enum class TValueReader { OnOff, Number, Text, Echo, Encoding, ServerOutput, SQLDialect };

// One row of the settings table: the word, its minimum length, the value reader (with the value
// "ON" stands for where a number is read), the item made, and whether the word is a setting on
// InterBase and Firebird only.
struct TSetting {
  const char16_t* Word;
  int MinLength;
  TValueReader Reader;
  int OnValue;
  // Several words may share a kind: CHARACTERSET and NAMES both make skCharacterSet, and SCAN
  // makes skDefine, so Apply needs one case for all spellings. With skNone the value is read but
  // Parse makes no item.
  S Kind;
  bool InterBaseOnly = false;
};

// In the order words are tried.
constexpr TSetting C_Settings[] = {
    {u"ARRAY", 5, TValueReader::Number, 15, S::skArraySize},
    {u"AUTOCOMMIT", 4, TValueReader::Number, 1, S::skAutoCommit},
    {u"AUTOPRINT", 5, TValueReader::OnOff, 0, S::skAutoPrint},
    {u"CHARACTERSET", 9, TValueReader::Text, 0, S::skCharacterSet},
    {u"NAMES", 5, TValueReader::Text, 0, S::skCharacterSet},
    {u"CLIENTLIB", 6, TValueReader::Text, 0, S::skClientLib},
    {u"CMDSEPARATOR", 4, TValueReader::Text, 0, S::skCmdSep},
    {u"TERMINATOR", 4, TValueReader::Text, 0, S::skCmdSep, true},
    {u"DEFINE", 3, TValueReader::OnOff, 0, S::skDefine},
    {u"SCAN", 4, TValueReader::OnOff, 0, S::skDefine},
    {u"DROPNONEXISTENT", 4, TValueReader::OnOff, 0, S::skDropNonexistObj},
    {u"ECHO", 4, TValueReader::Echo, 0, S::skEcho},
    {u"ENCODING", 3, TValueReader::Encoding, 0, S::skEncoding},
    {u"FEEDBACK", 4, TValueReader::Number, 6, S::skFeedback},
    {u"COUNT", 5, TValueReader::Number, 6, S::skFeedback},
    {u"HEADING", 3, TValueReader::OnOff, 0, S::skHeading},
    {u"LINESIZE", 5, TValueReader::Number, 0, S::skLineSize},
    {u"LONG", 4, TValueReader::Number, 80, S::skLong},
    {u"WIDTH", 5, TValueReader::Number, 80, S::skLong},
    {u"PARAMARRAY", 10, TValueReader::Number, 1, S::skParamArraySize},
    {u"PAGESIZE", 5, TValueReader::Number, 24, S::skPageSize},
    {u"SERVEROUTPUT", 9, TValueReader::ServerOutput, 0, S::skServerOutput},
    {u"SQL", 3, TValueReader::SQLDialect, 3, S::skSQLDialect},
    {u"TERMOUT", 4, TValueReader::OnOff, 0, S::skTermout},
    {u"CONSOLE", 3, TValueReader::OnOff, 0, S::skTermout},
    {u"TIMING", 3, TValueReader::OnOff, 0, S::skTiming},
    {u"BREAK", 5, TValueReader::OnOff, 0, S::skBreakOnError},
    {u"IGNORE", 6, TValueReader::OnOff, 0, S::skIgnoreError},
    {u"TRIMOUT", 4, TValueReader::OnOff, 0, S::skTrimConsole},
    {u"TRIMSPOOL", 5, TValueReader::OnOff, 0, S::skTrimSpool},
    {u"VERIFY", 3, TValueReader::OnOff, 0, S::skVerify},
    // Accepted and read for compatibility; they change nothing.
    {u"NUMWIDTH", 3, TValueReader::Number, 0, S::skNone},
    {u"TAB", 3, TValueReader::OnOff, 0, S::skNone},
};

// The next word is KWD (at least AMin long); else the parser stays before it.
bool NextWordIs(TQXScriptParser* AParser, const String& AKwd, int AMin) {
  // The place is marked before the word is read, so a word that does not match can be read again
  // as the next setting. In SET SERVEROUTPUT ON ECHO ON the word after the first ON is ECHO, not
  // SIZE; it is put back and the loop in Parse picks it up.
  const int64_t start = AParser->GetBookmark();
  const String w = AParser->GetUCWord();
  if (!w.empty() && QXKeywordMatch(w, AKwd, AMin)) return true;
  AParser->SetBookmark(start);
  return false;
}

}  // namespace

String TQXSetScriptCommand::Help() {
  static const char16_t* const lines[] = {
      u"SET - sets script execution mode",
      u"    ARRAY <value> - specifies the rowset size",
      u"    AUTOcommit OFF|ON|<value> - set auto commit off, on or to commit each N commands",
      u"    AUTOPrint OFF|ON - show variable values after command execution",
      u"    BREAK OFF|ON - stop script execution on error",
      u"    (CHARACTERset | NAMES) <value> - specifies client character set",
      u"    CLIENTlib <value> - specifies driver CLI library",
      u"    (CMDSeparator | TERMinator) <value> - specifies commands separator. TERM is for IB/FB only",
      u"    (DEFine | SCAN) OFF|ON - controls macros expansion",
      u"    DROPnonexistent ON|OFF - allow to drop non existent objects",
      u"    ECHO OFF|(ON [SQL|ALL] [TRIM 50|<value>]) - shows command text before it execution with optional "
      u"trimming",
      u"    ENCoding ANSI | UTF8 | UTF16 - sets text file encoding",
      u"    (FEEDback|COUNT) 6|<value>|OFF|ON - show feedback after command execution",
      u"    HEAding OFF|ON - show column names for dataset",
      u"    LINESize 0|<value> - set line width",
      u"    (WIDTH|LONG) 80|<value> - show specified amount of characters for character or binary values",
      u"    PAGESize 24|<value> - set the page size when printing dataset",
      u"    PARAMARRAY 1|<value> - specifies the size of parameters array",
      u"    SERVEROUTPUT OFF|(ON [SIZE <value>]) - show server output after command execution",
      u"    SQL DIALECT <value> - specifies the SQL dialect. For IB/FB connection only",
      u"    (TERMout|CONsole) OFF|ON - output command execution result to console",
      u"    TIMing OFF|ON - show command executin time",
      u"    TRIMout OFF|ON - trim spaces from strings at console output",
      u"    TRIMSpool ON|OFF - trim spaces from strings at spool output",
      u"    VERify OFF|ON - show SQL command before execution with substituted macros",
  };
  String r;
  // The line break goes in front of every line but the first, so the text does not end with one.
  for (const char16_t* l : lines) r += (r.empty() ? String() : String(u"\r\n")) + l;
  return r;
}

String TQXSetScriptCommand::Dump() {
  String s;
  for (const TQXSetScriptCommandItem& it : FItems) {
    if (!s.empty()) s += u", ";
    // Text kinds show FSValue and the others FIValue as a number, so an ECHO item shows its trim
    // width and not which commands are echoed.
    s += KindName(it.FSetKind) + u"=" + (IsTextKind(it.FSetKind) ? it.FSValue : IntToStr(it.FIValue));
  }
  return u"<set> [" + s + u"]";
}

void TQXSetScriptCommand::AddItem(TQXSetScriptCommandKind AKind, int32_t AIValue, const String& ASValue,
                                  TQXScriptEchoCommands AEcho) {
  FItems.push_back({AKind, AIValue, ASValue, AEcho});
}

// Reads any number of settings from one command and collects them as items; nothing is applied
// here, that is left to Validate and Execute. The result tells whether at least one item was made.
bool TQXSetScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  // TERMINATOR is tried as a setting only when the engine reports InterBase; on other servers its
  // row is skipped.
  const bool ib = GetEngineIntf()->GetRDBMSKind() == TQXRDBMSKind::mkInterbase;
  for (String w = p->GetUCWord(); !w.empty(); w = p->GetUCWord()) {
    const TSetting* st = nullptr;
    for (const TSetting& c : C_Settings) {
      if (c.InterBaseOnly && !ib) continue;
      // The first matching row wins, so the order of the table decides between words that could
      // share an abbreviation. Keep this in mind when adding a row or lowering a minimum length.
      if (QXKeywordMatch(w, c.Word, c.MinLength)) {
        st = &c;
        break;
      }
    }
    // A word that is no setting is passed over, and the next word is tried as a setting in its
    // place.
    if (st == nullptr) continue;
    int value = 0;
    String text;
    auto echo = TQXScriptEchoCommands::ecNone;
    switch (st->Reader) {
      case TValueReader::OnOff: value = p->GetOnOff(); break;
      // The row's OnValue is handed over as the number that ON stands for: SET FEEDBACK ON gives 6
      // and SET PAGESIZE ON gives 24.
      case TValueReader::Number: value = p->GetNumber(st->OnValue); break;
      case TValueReader::Text:
        // The separator's value is taken even when it starts with the separator in force.
        text = p->GetString(st->Kind == S::skCmdSep);
        // OFF becomes the character no ASCII script contains. ON becomes an empty text, which
        // makes UpdateCommandSeparator choose the separator again from the connection. When no
        // value could be read, the separator option in force is taken, so applying the item
        // changes nothing.
        if (st->Kind == S::skCmdSep) {
          if (SameText(text, u"OFF"))
            text = String(1, C_NoSeparator);
          else if (SameText(text, u"ON"))
            text.clear();
          else if (text.empty())
            text = GetEngine()->GetScriptOptions()->GetCommandSeparator();
        }
        break;
      case TValueReader::Echo:
        // ON alone echoes all commands cut to 50. After it SQL, ALL and TRIM are accepted in any
        // order and the last of each wins. ECHO ON SQL TRIM 80 FEEDBACK OFF gives ecSQL and 80,
        // then FEEDBACK is put back for the outer loop. OFF leaves ecNone and 0.
        if (p->GetOnOff() > 0) {
          echo = TQXScriptEchoCommands::ecAll;
          value = 50;
          for (;;) {
            const int64_t start = p->GetBookmark();
            const String v = p->GetUCWord();
            if (v == u"SQL") {
              echo = TQXScriptEchoCommands::ecSQL;
            } else if (v == u"ALL") {
              echo = TQXScriptEchoCommands::ecAll;
            } else if (v == u"TRIM") {
              value = p->GetNumber(0);
            } else {
              // Also reached at the end of the text, where the word read is empty, so the loop
              // ends there too.
              p->SetBookmark(start);
              break;
            }
          }
        }
        break;
      case TValueReader::Encoding: {
        const String v = p->GetUCWord();
        // The word after ENCODING is consumed whatever it is, and one that is neither UTF8 nor
        // UTF16 selects ANSI.
        value = static_cast<int>(QXKeywordMatch(v, u"UTF8", 4)    ? TQXEncoding::ecUTF8
                                 : QXKeywordMatch(v, u"UTF16", 5) ? TQXEncoding::ecUTF16
                                                                  : TQXEncoding::ecANSI);
        break;
      }
      case TValueReader::ServerOutput:
        // The size when on, -1 when off.
        value = p->GetOnOff();
        // ON without SIZE stands for 1024. As this is above 1, Apply sets the buffer size as well
        // as switching the output on.
        if (value > 0) value = NextWordIs(p, u"SIZE", 4) ? p->GetNumber(1024) : 1024;
        break;
      // SQL DIALECT 1 gives 1, while SQL without the word DIALECT gives the row's 3 and leaves the
      // following word for the next turn of the loop.
      case TValueReader::SQLDialect: value = NextWordIs(p, u"DIALECT", 7) ? p->GetNumber(st->OnValue) : st->OnValue; break;
    }
    // Settings kept for compatibility have had their value read by now, so it cannot be mistaken
    // for the next setting, and they are dropped here.
    if (st->Kind != S::skNone) AddItem(st->Kind, value, text, echo);
  }
  return !FItems.empty();
}

// Items are applied in the order written, so when a setting is repeated in one command the last
// value stays.
void TQXSetScriptCommand::Execute() {
  for (const TQXSetScriptCommandItem& it : FItems) Apply(it);
}

// Applies just the settings that a validating pass depends on itself: the separator decides where
// later commands end, the encoding how files opened later are read, and the two error settings how
// the pass reacts to failures. The rest wait for Execute, so validating does not, for example,
// open a connection for SET ARRAY. After a full pass the script puts its options back, so these
// changes do not carry over into the run that follows.
void TQXSetScriptCommand::Validate() {
  for (const TQXSetScriptCommandItem& it : FItems)
    if (it.FSetKind == S::skCmdSep || it.FSetKind == S::skEncoding || it.FSetKind == S::skBreakOnError ||
        it.FSetKind == S::skIgnoreError)
      Apply(it);
}

void TQXSetScriptCommand::Apply(const TQXSetScriptCommandItem& AItem) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptOptions* o = GetEngine()->GetScriptOptions();
  // Null when the engine is not a TQXScript. The options are still set then, and the steps that
  // need the script's own parameters, connection or batch counter are left out.
  TQXScript* script = dynamic_cast<TQXScript*>(GetEngine());
  const int v = AItem.FIValue;
  switch (AItem.FSetKind) {
    case S::skArraySize:
      // CheckCommand logs the script on when it is not connected, so this setting can open the
      // connection. The row set size is a property of the physical command, which exists only
      // after that.
      e->CheckCommand();
      if (IPtr<IQXPhysCommand> cmd = e->GetCommandIntf()) cmd->GetOptions()->GetFetchOptions()->SetRowsetSize(v);
      break;
    case S::skAutoCommit:
      if (e->GetConnectionIntf()) {
        e->CheckCommand();
        // Commits the batch begun under the old count. This must come before
        // SetCommitEachNCommands below, because CheckCommit returns at once when the count is 0
        // and the open batch would stay uncommitted.
        e->CheckCommit(true);
        if (IPtr<IQXPhysTransaction> tx = e->GetConnectionIntf()->GetTransaction()) tx->GetOptions()->SetAutoCommit(v > 0);
      } else if (script && script->GetConnection()) {
        // Not logged on yet: the value goes to the connection component's transaction options
        // instead of a live transaction.
        script->GetConnection()->GetTxOptions()->SetAutoCommit(v > 0);
      }
      // ON arrives as 1 and gives plain auto commit with no batches. AUTOCOMMIT 10 sets a batch of
      // ten commands, and OFF gives 0.
      o->SetCommitEachNCommands(v > 1 ? v : 0);
      // A count of 0 marks the start of a batch, and CheckStartTransaction opens a transaction
      // only at that count.
      if (script) script->SetProcessedAfterCommit(0);
      break;
    case S::skAutoPrint: o->SetAutoPrintParams(v == 1); break;
    case S::skCharacterSet: o->SetCharacterSet(AItem.FSValue); break;
    case S::skClientLib: o->SetClientLib(AItem.FSValue); break;
    case S::skCmdSep:
      // The option is stored before the update, because UpdateCommandSeparator looks at it: a
      // non-empty text is kept as it is, while an empty one makes it work out the separator from
      // the connection.
      o->SetCommandSeparator(AItem.FSValue);
      e->UpdateCommandSeparator();
      break;
    case S::skDefine:
    case S::skScan: o->SetMacroExpand(v > 0); break;
    case S::skDropNonexistObj: o->SetDropNonexistObj(v == 1); break;
    case S::skEcho:
      o->SetEchoCommands(AItem.FEchoCommands);
      // The trim width has no meaning while echo is off, so 0 is stored then.
      o->SetEchoCommandTrim(AItem.FEchoCommands != TQXScriptEchoCommands::ecNone ? v : 0);
      break;
    case S::skEncoding: o->SetFileEncoding(static_cast<TQXEncoding>(v)); break;
    // Only on or off is kept; FEEDBACK 6 and FEEDBACK ON have the same effect.
    case S::skFeedback: o->SetFeedbackCommands(v > 0); break;
    case S::skHeading: o->SetColumnHeadings(v > 0); break;
    case S::skLineSize: o->SetLineSize(v); break;
    case S::skLong: o->SetMaxStringWidth(v); break;
    case S::skParamArraySize:
      o->SetParamArraySize(v);
      // The option serves variables declared later without TABLE; the existing parameters are
      // resized here so that both bind the same number of rows.
      if (script) script->GetParams()->SetArraySize(v);
      break;
    case S::skPageSize: o->SetPageSize(v); break;
    case S::skServerOutput: {
      e->CheckCommand();
      IPtr<IQXPhysConnection> conn = e->GetConnectionIntf();
      auto* res = conn ? dynamic_cast<TQXTopResourceOptions*>(conn->GetOptions()->GetResourceOptions()) : nullptr;
      // A connection without such resource options has no server output to switch, so the setting
      // is passed over without an error.
      if (res == nullptr) break;
      if (v > 0) {
        // A size of 1 is treated as a bare ON and leaves the buffer size as it was. A real size is
        // set before the output is switched on.
        if (v > 1) res->SetServerOutputSize(v);
        res->SetServerOutput(true);
      } else {
        res->SetServerOutput(false);
      }
      break;
    }
    case S::skSQLDialect: o->SetSQLDialect(v); break;
    case S::skTermout: o->SetConsoleOutput(v > 0); break;
    case S::skTiming: o->SetTiming(v > 0); break;
    case S::skBreakOnError: o->SetBreakOnError(v > 0); break;
    case S::skIgnoreError: o->SetIgnoreError(v > 0); break;
    case S::skTrimConsole: o->SetTrimConsole(v > 0); break;
    case S::skTrimSpool: o->SetTrimSpool(v > 0); break;
    case S::skVerify: o->SetVerify(v > 0); break;
    case S::skNone: break;
  }
}

}  // namespace Quonix
