// The SQL, PL/SQL and procedure-call script commands and the printing of their results.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <algorithm>

#include "RtlClock.h"
#include "RtlDateTime.h"
#include "RtlString.h"
#include "uQXCompScriptCommands.h"
#include "uQXDatSManager.h"
#include "uQXStanError.h"
#include "uQXStanOption.h"
#include "uQXStanParam.h"
#include "uQXStanUtil.h"

namespace Quonix {

namespace {

using K = TQXScriptOuputKind;

// The callers put their own wording behind the count: 0 with "selected." gives "no rows
// selected.", 1 gives "1 row selected." and 3 gives "3 rows selected.".
String CountText(int ACount, const char16_t* AWhat) {
  if (ACount == 0) return String(u"no rows ") + AWhat;
  if (ACount == 1) return String(u"1 row ") + AWhat;
  return IntToStr(ACount) + u" rows " + AWhat;
}

// Strings, bytes and large objects: printed at MaxStringWidth and left-aligned.
bool IsTextLike(TQXDataType AType) { return AType >= TQXDataType::dtAnsiString && AType <= TQXDataType::dtHBFile; }

// The types QXScriptValueText reads from the row's buffer byte by byte instead of as a Variant.
bool IsBytes(TQXDataType AType) {
  using enum TQXDataType;
  return AType == dtByteString || AType == dtBlob || AType == dtHBlob || AType == dtHBFile;
}

// A kind missing from this list is opened by RunResults, which copes with a statement that then
// yields no result set; a listed kind is executed and never opened.
bool ReturnsNoRows(TQXPhysCommandKind AKind) {
  using enum TQXPhysCommandKind;
  switch (AKind) {
    case skDelete: case skInsert: case skUpdate: case skMerge: case skCreate: case skAlter: case skDrop: case skStartTransaction:
    case skCommit: case skRollback: case skSet: case skSetSchema:
      return true;
    default:
      return false;
  }
}

// The statements whose row count the feedback tells; other statements report "Ok".
bool CountsRows(TQXPhysCommandKind AKind) {
  using enum TQXPhysCommandKind;
  return AKind == skDelete || AKind == skInsert || AKind == skUpdate || AKind == skMerge;
}

// Carriage return plus line feed counts as one break, and either alone as one too. There is at
// least one line, even for empty text, and a break at the end leaves an empty last line.
std::vector<String> SplitLines(const String& AText) {
  std::vector<String> lines(1);
  for (size_t i = 0; i < AText.size(); ++i) {
    const WideChar c = AText[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

// Makes a cell of exactly AWidth characters, padded or cut. At width 10 a text of 12 characters
// keeps its first 6 and gets " ..." behind them; below width 5 the mark would leave no text, so
// the cell is simply cut. Empty text with a dash as APad draws the line under a heading.
String QXScriptFormatCell(const String& AText, int AWidth, bool ALeftAligned, WideChar APad) {
  const size_t width = AWidth > 0 ? static_cast<size_t>(AWidth) : 0;
  if (AText.size() > width) return width >= 5 ? AText.substr(0, width - 4) + u" ..." : AText.substr(0, width);
  // The longer texts have returned above, so this unsigned difference cannot wrap around.
  const String pad(width - AText.size(), APad);
  return ALeftAligned ? AText + pad : pad + AText;
}

// The text of one field for printing. Bytes and times are read from the raw buffer, dates and the
// other types through a Variant.
String QXScriptValueText(TQXDatSRow* ARow, TQXDatSColumn* AColumn) {
  const int index = AColumn->GetIndex();
  const TQXDataType type = AColumn->GetDataType();
  if (IsBytes(type) || type == TQXDataType::dtTime) {
    void* buf = nullptr;
    uint32_t len = 0;
    // No buffer is handed in; buf comes back pointing at the field's data. A false result, as for
    // a null field, prints as empty.
    if (!ARow->GetData(index, TQXDatSRowVersion::rvDefault, buf, 0, len, false)) return String();
    if (type == TQXDataType::dtTime) {
      int32_t ms;
      // Copied out, as the field's bytes need not be aligned for an integer.
      std::memcpy(&ms, buf, sizeof ms);
      // A time is a signed count of milliseconds. The conversion gets the absolute value and the
      // sign is put in front, so -1500 prints as a minus and the time for 1500.
      const String text = TimeToStr(QXTime2DateTime(std::abs(ms)));
      return ms < 0 ? u"-" + text : text;
    }
    String r;
    const auto* p = static_cast<const uint8_t*>(buf);
    for (uint32_t i = 0; i < len; ++i) {
      const uint8_t b = p[i];
      // Tab, line breaks and bytes from 32 up become the character of the same code; other control
      // bytes are written as numbers, so byte 0 shows as #0.
      if (b == 9 || b == 10 || b == 13 || b >= 32)
        r += static_cast<WideChar>(b);
      else
        r += u"#" + IntToStr(b);
    }
    return r;
  }
  const Variant value = ARow->GetData(index);
  // A date is the day alone: as a date and time its text outgrows the column and is cut.
  if (type == TQXDataType::dtDate && !value.IsNull() && !value.IsEmpty()) return DateToStr(value.AsDateTime());
  return VarToStr(value);
}

// =============================================================================================
// TQXSQLScriptCommand

String TQXSQLScriptCommand::Dump() { return u"<SQL> [" + FSQL + u"]"; }

// The argument is the whole statement here, not just its first word, and it is kept unchanged;
// macros are expanded by the command when Execute prepares it.
bool TQXSQLScriptCommand::Parse(const String& AKwd) {
  FSQL = AKwd;
  return true;
}

// Prints each line that macro expansion changed, old and new, numbered from 1. The comparison goes
// by position, so a macro whose value holds a line break shifts the lines after it and they can
// show up as changed too.
void TQXSQLScriptCommand::WriteVerifyLines(IQXPhysCommand* ACmd) {
  const std::vector<String> before = SplitLines(FSQL), after = SplitLines(ACmd->GetSQLText());
  IQXScriptEngineIntf* e = GetEngineIntf();
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    // The shorter text is filled up with empty lines.
    const String b = i < before.size() ? before[i] : String(), a = i < after.size() ? after[i] : String();
    if (a == b) continue;
    e->ConPut(Format(u"old %d:%s", {static_cast<int>(i + 1), b}), K::soMacro);
    e->ConPut(Format(u"new %d:%s", {static_cast<int>(i + 1), a}), K::soMacro);
  }
}

// Prints the open result set batch by batch in pages. The engine's table is reused: its columns
// are defined once, then it is emptied and filled for each fetch, so it holds one batch at a time.
void TQXSQLScriptCommand::PrintResultSet(IQXPhysCommand* ACmd) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptOptions* opts = GetEngine()->GetScriptOptions();
  TQXDatSTable* table = e->GetTable();
  table->Reset();
  ACmd->Define(table, TQXPhysMetaInfoMergeMode::mmReset);
  TQXDatSColumnList* cols = table->GetColumns();
  std::vector<int> widths;
  std::vector<bool> left;
  for (int i = 0; i < cols->GetCount(); ++i) {
    TQXDatSColumn* col = cols->GetItemsI(i);
    int w = IsTextLike(col->GetDataType()) ? opts->GetMaxStringWidth() : col->GetDisplayWidth();
    // A column is never narrower than its caption, so headings are not cut.
    w = std::max(w, static_cast<int>(col->GetActualCaption().size()));
    widths.push_back(w);
    left.push_back(IsTextLike(col->GetDataType()));
  }
  const auto line = [&](const std::function<String(int)>& ACell) {
    String s;
    for (int i = 0; i < cols->GetCount(); ++i) {
      if (i > 0) s += u"  ";
      s += ACell(i);
    }
    return s;
  };
  const int pageSize = opts->GetPageSize();
  // counter is the number of lines printed on the current page, headings included; rows is the
  // total for the feedback.
  int counter = 0, rows = 0;
  // Has to be paired with ConUnlockUpdate on every way out, which is why the catch below unlocks
  // before it rethrows.
  e->ConLockUpdate();
  try {
    for (;;) {
      // Without this, rows of the last batch would be counted and printed again.
      table->Clear();
      ACmd->Fetch(table, false, true);
      const int n = table->GetRows()->GetCount();
      if (n == 0) break;
      for (int r = 0; r < n; ++r) {
        // Headings come with the first row of a page, so an empty result prints none. A page size
        // of 0 turns off headings and paging together.
        if (counter == 0 && opts->GetColumnHeadings() && pageSize > 0) {
          e->ConPut(line([&](int i) { return QXScriptFormatCell(cols->GetItemsI(i)->GetActualCaption(), widths[i], left[i]); }),
                    K::soData);
          e->ConPut(line([&](int i) { return QXScriptFormatCell(String(), widths[i], left[i], u'-'); }), K::soData);
          counter += 2;
        }
        TQXDatSRow* row = table->GetRows()->GetItemsI(r);
        e->ConPut(line([&](int i) { return QXScriptFormatCell(QXScriptValueText(row, cols->GetItemsI(i)), widths[i], left[i]); }),
                  K::soData);
        // The blank line takes the last place on the page. With a page size of 24 and headings, 2
        // + 21 rows make 23, which is 24 - 1, and the separator is the 24th line. With a page size
        // of 0 the counter stays 0.
        if (pageSize > 0 && ++counter >= pageSize - 1) {
          e->ConPut(String(), K::soSeparator);
          counter = 0;
        }
      }
      rows += n;
    }
    // Closes a page that is only partly filled; one that was just completed has already had its
    // separator and left the counter at 0.
    if (counter > 0) e->ConPut(String(), K::soSeparator);
  } catch (...) {
    e->ConUnlockUpdate();
    throw;
  }
  e->ConUnlockUpdate();
  if (opts->GetFeedbackCommands()) e->ConPut(CountText(rows, u"selected."), K::soCommand);
}

// Runs the prepared command in one of three ways: as an array execution, as a plain execution, or
// opened once for each result set it returns. Execute must have prepared it, since the choice
// rests on the command kind.
void TQXSQLScriptCommand::RunResults(IQXPhysCommand* ACmd) {
  using enum TQXPhysCommandKind;
  const TQXPhysCommandKind kind = ACmd->GetCommandKind();
  const bool query = kind == skSelect || kind == skSelectForLock || kind == skSelectForUnLock;
  const int arraySize = GetEngine()->GetScriptOptions()->GetParamArraySize();
  if (arraySize > 1 && !query) {
    // An array of rows goes in one execution; such a statement returns no result set. A query
    // after SET PARAMARRAY is opened as ever and reads with the first row's values.
    ACmd->Execute(arraySize, 0, true);
    return;
  }
  // The physical layer counts rows only when it executes: a statement that returns no rows by its
  // kind is executed, every other one opened.
  if (ReturnsNoRows(kind)) {
    ACmd->Execute(1, 0, true);
    return;
  }
  // A procedure or batch can return several result sets, so it is opened again until the command
  // turns inactive or an open yields no set.
  while (ACmd->GetState() != TQXPhysCommandState::csInactive) {
    ACmd->Open(true);
    if (ACmd->GetState() != TQXPhysCommandState::csOpen) break;
    // Tells Execute that PrintResultSet has already reported the count, so no "Ok" follows.
    FHadResult = true;
    PrintResultSet(ACmd);
    // Must precede Close: it makes Close move on to the next result set instead of ending the
    // statement. The clean-up in Execute sets it back to false.
    ACmd->SetNextRecordSet(true);
    ACmd->Close();
  }
}

// Splits milliseconds into [hours:minutes:seconds.milliseconds]: 3723004 gives [01:02:03.004].
String QXScriptElapsedText(uint64_t AMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%.2d:%.2d:%.2d.%.3d]", static_cast<int>(AMs / 3600000 % 60),
                static_cast<int>(AMs / 60000 % 60), static_cast<int>(AMs / 1000 % 60), static_cast<int>(AMs % 1000));
  return String(buf, buf + std::char_traits<char>::length(buf));
}

// Prints the messages the server left on the connection, if the connection has server output
// switched on. COPY calls this as well, hence a free function that needs only the engine.
void QXScriptServerOutput(IQXScriptEngineIntf* AEngine) {
  IPtr<IQXPhysConnection> conn = AEngine->GetConnectionIntf();
  if (!conn) return;
  auto* top = dynamic_cast<TQXTopResourceOptions*>(conn->GetOptions()->GetResourceOptions());
  TQXLog* messages = conn->GetMessages();
  if (top == nullptr || !top->GetServerOutput() || messages == nullptr) return;
  for (int i = 0; i < messages->GetCount(); ++i) AEngine->ConPut(messages->GetStrings(i), K::soServerOutput);
  AEngine->ConPut(String(), K::soSeparator);
}

void TQXSQLScriptCommand::CheckMessages() { QXScriptServerOutput(GetEngineIntf()); }

// Decides whether a failure may be ignored: only for ALTER or DROP, with the script option set,
// and when the engine reports a missing object. True lets Execute go on as after a success; for
// any other error the answer is false and Execute rethrows it.
bool TQXSQLScriptCommand::SwallowMissingObject(const std::exception_ptr& AError, TQXPhysCommandKind AKind) {
  TQXScriptOptions* opts = GetEngine()->GetScriptOptions();
  if (!opts->GetDropNonexistObj() || (AKind != TQXPhysCommandKind::skAlter && AKind != TQXPhysCommandKind::skDrop))
    return false;
  try {
    // Rethrowing is the way to get at the type of an exception held in an exception_ptr.
    std::rethrow_exception(AError);
  } catch (const EQXDBEngineException& E) {
    if (E.GetKind() != TQXCommandExceptionKind::ekObjNotExists) return false;
    if (opts->GetFeedbackCommands()) {
      // The error list may be empty or lack a name; the general wording is used then.
      const String obj = E.GetErrorCount() > 0 ? Trim(E.GetErrors(0)->GetObjName()) : String();
      GetEngineIntf()->ConPut(obj.empty() ? String(u"Object does not exists. ") : u"[" + obj + u"] does not exists.",
                              K::soCommand);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Sets up the engine's shared command, runs the text, prints server messages, then settles the
// commit and the feedback. An error is held back until the messages are out, since they often
// explain it. Whatever happens, cleanUp leaves the command disconnected for its next user.
void TQXSQLScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptOptions* opts = GetEngine()->GetScriptOptions();
  e->CheckCommand();
  e->CheckStartTransaction();
  IPtr<IQXPhysCommand> cmd = e->GetCommandIntf();
  FHadResult = false;
  // Used after success and failure alike. It also takes the script's macro list off the command,
  // so the shared command keeps no link to it.
  const auto cleanUp = [&] {
    try {
      cmd->AbortJob(true);
      cmd->SetNextRecordSet(false);
      cmd->Disconnect();
      cmd->SetMacros(nullptr);
    } catch (...) {
      // The connection may be gone with the failure; the failure itself is what matters.
    }
    e->GetTable()->Reset();
  };
  TQXPhysCommandKind kind = TQXPhysCommandKind::skUnknown;
  const uint64_t start = GetTickCount64Ms();
  uint64_t elapsed = 0;
  try {
    std::exception_ptr error;
    try {
      cmd->Disconnect();
      IPtr<IQXStanOptions> o = cmd->GetOptions();
      TQXFetchOptions* fetch = o->GetFetchOptions();
      // The command has to stay open after its last row, or RunResults could not go on to further
      // result sets.
      fetch->SetAutoClose(false);
      fetch->SetAutoFetchAll(TQXAutoFetchAll::afAll);
      TQXFetchItems items = fetch->GetItems();
      items.Exclude(TQXFetchItem::fiMeta);
      fetch->SetItems(items);
      TQXResourceOptions* res = o->GetResourceOptions();
      // Results are read right after each call, so the call must not return before it is done.
      if (res->GetCmdExecMode() == TQXStanAsyncMode::amAsync) res->SetCmdExecMode(TQXStanAsyncMode::amBlocking);
      res->SetDirectExecute(true);
      // The command expands the script's own macros and makes none from the text, so the
      // script's list stays as it is.
      res->SetMacroCreate(false);
      res->SetMacroExpand(opts->GetMacroExpand());
      res->SetPersistent(false);
      auto* script = dynamic_cast<TQXScript*>(GetEngine());
      // Set before the text and the preparation, which expand the macros. Under another engine
      // script is null, and neither macros nor parameter values are passed.
      if (script) cmd->SetMacros(script->GetMacros());
      cmd->SetCommandText(FSQL);
      TQXParams* params = cmd->GetParams();
      if (script)
        for (int i = 0; i < params->GetCount(); ++i)
          if (TQXParam* p = script->GetParams()->FindParam(params->GetItems(i)->GetName()))
            params->GetItems(i)->AssignParam(p);
      cmd->Prepare(String(), false);
      // Known only after the preparation; RunResults and the feedback depend on it.
      kind = cmd->GetCommandKind();
      if (opts->GetVerify()) WriteVerifyLines(cmd.Get());
      RunResults(cmd.Get());
    } catch (...) {
      error = std::current_exception();
      // If the preparation itself failed, the kind is still unknown, yet SwallowMissingObject
      // needs it to recognise a DROP or ALTER.
      if (kind == TQXPhysCommandKind::skUnknown) kind = cmd->GetCommandKind();
    }
    elapsed = GetTickCount64Ms() - start;
    try {
      CheckMessages();
    } catch (...) {
      // An error from the statement takes precedence over one from fetching messages.
      if (!error) error = std::current_exception();
    }
    if (error && !SwallowMissingObject(error, kind)) std::rethrow_exception(error);
    // Reached after a success or an ignored missing object; other errors have left by now.
    e->CheckCommit(false);
    if (opts->GetFeedbackCommands()) {
      String text;
      // An update of 3 rows gives "3 rows processed."; if the command has no real count, or the
      // kind is not a counted one, it is "Ok.". After a result set the text stays empty, and then
      // only the timing, if on, is printed.
      if (!FHadResult)
        text = CountsRows(kind) && cmd->GetRowsAffectedReal() ? CountText(cmd->GetRowsAffected(), u"processed")
                                                               : String(u"Ok");
      if (opts->GetTiming()) text += (text.empty() ? String() : String(u" ")) + QXScriptElapsedText(elapsed);
      if (!text.empty()) e->ConPut(text + u".", K::soCommand);
    }
    if (opts->GetAutoPrintParams()) e->ConPut(u"Parameters dumping is not implemented", K::soError);
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

// =============================================================================================
// TQXPLSQLScriptCommand

TQXPLSQLScriptCommand::TQXPLSQLScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine)
    : TQXSQLScriptCommand(AParser, AEngine) {
  // The flag and the Dump text are all that differ; parsing and execution are inherited.
  FIsPLSQL = true;
}

String TQXPLSQLScriptCommand::Dump() { return u"<PL/SQL> [" + GetSQL() + u"]"; }

// =============================================================================================
// TQXExecuteScriptCommand

String TQXExecuteScriptCommand::Dump() { return u"<execute> [" + FBlock + u"]"; }

String TQXExecuteScriptCommand::Help() {
  return u"(EXECute | CALL) <procedure> - executes the specified stored procedure";
}

void TQXExecuteScriptCommand::Keywords(TStrings* AKwds) {
  AKwds->Add(u"EXECute");
  AKwds->Add(u"CALL");
}

// False hands the statement back, for servers on which the word starts SQL of their own. Otherwise
// the rest of the line is kept as the procedure call, without the keyword.
bool TQXExecuteScriptCommand::Parse(const String& AKwd) {
  using enum TQXRDBMSKind;
  const TQXRDBMSKind kind = GetEngineIntf()->GetRDBMSKind();
  // These servers have statements of their own starting with the word: the text is theirs.
  if (QXKeywordMatch(AKwd, u"EXECUTE", 4) && (kind == mkADS || kind == mkInterbase || kind == mkPostgreSQL))
    return false;
  if (AKwd == u"CALL" && kind == mkNexus) return false;
  FBlock = Trim(GetParser()->GetLine());
  return true;
}

// Has the connection's command generator turn the call into the server's own syntax, then runs
// that as an ordinary SQL command, with the same parameters, printing and feedback. FBlock is left
// unchanged, so each run generates the statement afresh.
void TQXExecuteScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  // Comes first because the generator is taken from the engine's connection.
  e->CheckCommand();
  IPtr<IQXPhysCommandGenerator> gen;
  e->GetConnectionIntf()->CreateCommandGenerator(gen, nullptr);
  SetSQL(gen->GenerateCall(FBlock));
  TQXSQLScriptCommand::Execute();
}

}  // namespace Quonix
