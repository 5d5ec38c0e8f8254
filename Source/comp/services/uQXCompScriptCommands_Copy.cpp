// The COPY script command: its grammar, the queries and connections it owns, file names completed
// with the data path, the mover's settings read from object text, its log sent to the spool, and
// the feedback around a move.
#include "RtlClock.h"
#include "RtlFiles.h"
#include "RtlFormat.h"
#include "RtlObjText.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXCompScriptCommands.h"
#include "uQXStanDef.h"

namespace Quonix {

namespace {

// The refused rows a failed COPY names one by one; the rest it counts.
constexpr int32_t C_RefusedShown = 5;

using K = TQXScriptOuputKind;

// The text as set: the lines without the line break the list adds after the last one.
String QueryText(const TQXQuery& AQuery) { return TrimRight(AQuery.GetSQL()->GetText()); }
void SetQueryText(TQXQuery& AQuery, const String& AText) { AQuery.GetCommand()->SetCommandText(AText, false); }
using DK = TQXDataSourceKind;
using DM = TQXDataMoveMode;
using O = TQXDataMoveOption;

// Null when the command runs under an engine that is not a TQXScript; PrepareQuery and Run both
// test for that before they use the script's connection, transaction or spool.
TQXScript* ScriptOf(TQXScriptCommand* ACommand) { return dynamic_cast<TQXScript*>(ACommand->GetEngine()); }

// The text with the connection string after each word CONnect (quoted, or up to the next blank)
// masked; other quoted texts are copied as they are, words in them included.
String MaskConnectStrings(const String& AText) {
  // One pass from left to right: quoted texts are copied whole, so a CONNECT inside a quoted
  // SELECT starts no masking; words are collected letter by letter, and the value after a matching
  // word alone goes through QXMaskSecrets.
  const size_t n = AText.size();
  const auto isWordChar = [](WideChar c) { return IsLetter(c) || IsDigit(c) || c == u'_'; };
  // The end of the quoted text starting at AStart: after its closing quote (a doubled quote is one
  // quote of the text), or the end of the text.
  const auto quotedEnd = [&](size_t AStart) {
    // For 'a''b' at position 0 the doubled quote at 2 and 3 is stepped over as a pair, the loop
    // stops at the last quote, 5, and the result is 6.
    const WideChar q = AText[AStart];
    size_t end = AStart + 1;
    while (end < n && (AText[end] != q || (end + 1 < n && AText[end + 1] == q))) end += AText[end] == q ? 2 : 1;
    // Without a closing quote the loop ends at n, and the minimum keeps the result from passing
    // the end of the text.
    return std::min(end + 1, n);
  };
  String r;
  for (size_t i = 0; i < n;) {
    const WideChar c = AText[i];
    if (c == u'\'' || c == u'"') {
      const size_t end = quotedEnd(i);
      r += AText.substr(i, end - i);
      i = end;
      continue;
    }
    if (!isWordChar(c)) {
      r += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && isWordChar(AText[end])) ++end;
    const String word = AText.substr(i, end - i);
    r += word;
    i = end;
    // The word is raised to upper case for the comparison only; the echo keeps it as typed.
    if (!QXKeywordMatch(UpperCase(word), u"CONNECT", 3)) continue;
    while (i < n && (AText[i] == u' ' || AText[i] == u'\t')) r += AText[i++];
    if (i >= n) break;
    if (AText[i] == u'\'' || AText[i] == u'"') {
      const size_t close = quotedEnd(i);
      // The quotes stay outside the masked part. In CONNECT 'ab' the opening quote is at 8 and
      // close is 12, so 12 - 8 - 1 - 1 = 2 characters are masked and the closing quote is put back
      // after them. An unclosed text gets no quote added.
      const bool closed = close > i + 1 && AText[close - 1] == AText[i] && close - i >= 2;
      r += AText[i];
      r += QXMaskSecrets(AText.substr(i + 1, close - i - 1 - (closed ? 1 : 0)));
      if (closed) r += AText[i];
      i = close;
    } else {
      size_t stop = i;
      while (stop < n && AText[stop] != u' ' && AText[stop] != u'\t' && AText[stop] != u'\r' && AText[stop] != u'\n') ++stop;
      r += QXMaskSecrets(AText.substr(i, stop - i));
      i = stop;
    }
  }
  return r;
}

// Tells a query from a table name. A blank must follow the word, so a table called SELECTION is
// not taken for a query, and the length test guarantees that position 6 exists and that something
// follows it. Leading blanks are not skipped: PrepareQuery passes trimmed text.
bool StartsWithSelect(const String& AText) {
  return AText.size() > 7 && SameText(AText.substr(0, 6), u"SELECT") && (AText[6] == u' ' || AText[6] == u'\t' ||
                                                                         AText[6] == u'\r' || AText[6] == u'\n');
}

}  // namespace

TQXCopyScriptCommand::TQXCopyScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine)
    : TQXScriptCommand(AParser, AEngine),
      FSrcConn(std::make_unique<TQXConnection>()),
      FDestConn(std::make_unique<TQXConnection>()),
      FSrcQuery(std::make_unique<TQXQuery>()),
      FDestQuery(std::make_unique<TQXQuery>()),
      FMove(std::make_unique<TQXDataMove>()) {
  // Defaults for text files, fixed here so that separators and date formats do not follow the
  // settings of the machine. USING text is read into the mover later, in Run, and can replace
  // them.
  TQXTextDataDef* def = FMove->GetTextDataDef();
  def->SetWithFieldNames(true);
  TQXTextFormatSettings* fs = def->GetFormatSettings();
  fs->SetDecimalSeparator(u'.');
  fs->SetDateSeparator(u'-');
  fs->SetTimeSeparator(u':');
  fs->SetShortDateFormat(u"yyyy/mm/dd");
  fs->SetShortTimeFormat(u"hh:mm:ss");
  // The two options that empty the destination are left out here, since Parse sets them from the
  // mode word.
  FMove->SetOptions({O::poOptimiseDest, O::poOptimiseSrc, O::poIdentityInsert});
  FSrcConn->SetLoginPrompt(false);
  FDestConn->SetLoginPrompt(false);
}

TQXCopyScriptCommand::~TQXCopyScriptCommand() = default;

// The capitals show the shortest form accepted and have to agree with the minimum lengths in
// Parse: TRUNCate goes with 5, APPENDUPDate with 9.
String TQXCopyScriptCommand::Help() {
  return u"COPY FROM (FILE '<file>' | SQL '<sql>' [CONnect '<connection>'])\r\n"
         u"     TO   (FILE '<file>' | TABle '<table name>' [CONnect '<connection>'])\r\n"
         u"     [TRUNCate | CLEar | ALWAYSinsert | APPend | UPDate | APPENDUPDate | DELete]\r\n"
         u"     [LOG  (OFF | (SPOol|OUTput) | ([APPend] <log file name>)]\r\n"
         u"     [USING FILE 'config file' | PARAMS '<definition>'] - move data between databases or text files";
}

String TQXCopyScriptCommand::GetSrcSQL() const { return QueryText(*FSrcQuery); }
String TQXCopyScriptCommand::GetDestSQL() const { return QueryText(*FDestQuery); }

String TQXCopyScriptCommand::GetEchoText(const String& AText) { return MaskConnectStrings(AText); }

// Reads the clauses in their fixed order and only records them: no connection is opened and no
// macro expanded before Run. The mode, LOG and USING clauses may be missing; a word that does not
// fit is put back so that the next clause can try it.
bool TQXCopyScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  // The next word, or nothing and the position back where it was.
  const auto optionalWord = [p](const auto& AAccept) {
    const int64_t start = p->GetBookmark();
    const String word = p->GetUCWord();
    // At the end of the text the word is empty and AAccept is not asked.
    if (!word.empty() && AAccept(word)) return word;
    p->SetBookmark(start);
    return String();
  };
  const auto connectString = [&](String& ATarget) {
    if (!optionalWord([](const String& W) { return QXKeywordMatch(W, u"CONNECT", 3); }).empty())
      ATarget = p->GetString();
  };

  if (p->GetUCWord() != u"FROM") p->InvalidSyntax();
  String word = p->GetUCWord();
  if (word == u"FILE") {
    FMove->SetSourceKind(DK::skText);
    FMove->SetTextFileName(p->GetString());
  } else if (word == u"SQL") {
    SetQueryText(*FSrcQuery, p->GetString());
    // The mover gets a plain pointer; the query stays owned by this command.
    FMove->SetSource(FSrcQuery.get());
    connectString(FSrcConnStr);
  } else {
    p->InvalidSyntax();
  }

  if (p->GetUCWord() != u"TO") p->InvalidSyntax();
  word = p->GetUCWord();
  if (word == u"FILE") {
    FMove->SetDestinationKind(DK::skText);
    FMove->SetTextFileName(p->GetString());
  } else if (QXKeywordMatch(word, u"TABLE", 3)) {
    SetQueryText(*FDestQuery, p->GetString());
    FMove->SetDestination(FDestQuery.get());
    connectString(FDestConnStr);
  } else {
    p->InvalidSyntax();
  }

  // The mode word; without one the destination is emptied first.
  struct TModeWord {
    const char16_t* Word;
    // The fewest letters that select the word, so CLE is enough for CLEAR.
    int MinLength;
    DM Mode;
    bool Clear, NoUndo;
  };
  // The first matching row wins, and the minimum lengths keep similar words apart: APPEND has 6
  // letters, short of the 9 that APPENDUPDATE asks for, and so reaches its own row. TRUNCATE
  // differs from CLEAR only in also setting NoUndo.
  static const TModeWord modes[] = {
      {u"CLEAR", 3, DM::dmAlwaysInsert, true, false},     {u"TRUNCATE", 5, DM::dmAlwaysInsert, true, true},
      {u"ALWAYSINSERT", 6, DM::dmAlwaysInsert, false, false}, {u"APPENDUPDATE", 9, DM::dmAppendUpdate, false, false},
      {u"APPEND", 3, DM::dmAppend, false, false},          {u"UPDATE", 3, DM::dmUpdate, false, false},
      {u"DELETE", 3, DM::dmDelete, false, false},
  };
  const TModeWord* mode = nullptr;
  // The result is not needed: the accepting function leaves its find in mode. A word that is no
  // mode, such as LOG, is put back for the clause below.
  optionalWord([&](const String& W) {
    for (const TModeWord& m : modes)
      if (QXKeywordMatch(W, m.Word, m.MinLength)) {
        mode = &m;
        return true;
      }
    return false;
  });
  // The same settings as TRUNCATE.
  const TModeWord noWord{u"", 0, DM::dmAlwaysInsert, true, true};
  if (!mode) mode = &noWord;
  TQXDataMoveOptions options = FMove->GetOptions();
  // Both flags are taken out first, so that the mode alone decides them.
  options.Exclude(O::poClearDest);
  options.Exclude(O::poClearDestNoUndo);
  if (mode->Clear) options.Include(O::poClearDest);
  if (mode->NoUndo) options.Include(O::poClearDestNoUndo);
  FMove->SetOptions(options);
  FMove->SetMode(mode->Mode);

  FMove->SetLogFileAction(TQXLogFileAction::laNone);
  if (!optionalWord([](const String& W) { return W == u"LOG"; }).empty()) {
    const int64_t start = p->GetBookmark();
    const String value = p->GetUCWord();
    if (value == u"OFF") {
      FMove->SetLogFileAction(TQXLogFileAction::laNone);
    } else if (QXKeywordMatch(value, u"SPOOL", 3) || QXKeywordMatch(value, u"OUTPUT", 3)) {
      FMove->SetLogFileAction(TQXLogFileAction::laAppend);
      FLogToSpool = true;
    } else if (QXKeywordMatch(value, u"APPEND", 3)) {
      FMove->SetLogFileAction(TQXLogFileAction::laAppend);
      FMove->SetLogFileName(p->GetString());
    } else {
      // The word was none of the keywords and so begins the file name; it is read again from its
      // start as a string.
      p->SetBookmark(start);
      FMove->SetLogFileAction(TQXLogFileAction::laCreate);
      FMove->SetLogFileName(p->GetString());
    }
  }

  // Only stored here; Run expands the macros and applies the text to the mover.
  if (!optionalWord([](const String& W) { return W == u"USING"; }).empty()) {
    word = p->GetUCWord();
    if (word == u"FILE")
      FConfigFile = p->GetString();
    else if (word == u"PARAMS")
      FConfigParams = p->GetString();
    else
      p->InvalidSyntax();
  }
  return true;
}

// Readies one side of the move: chooses the connection, expands macros and turns a bare table name
// into a query. AText receives the expanded text before SELECT * FROM is added, for FeedbackLine:
// with emp, AText is emp and the query reads SELECT * FROM emp.
void TQXCopyScriptCommand::PrepareQuery(TQXQuery& AQuery, TQXConnection& AConn, const String& AConnStr,
                                        String& AText) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  if (!AConnStr.empty()) {
    // Closed until the mover opens the query.
    AConn.Close();
    AConn.GetParams()->Clear();
    AConn.SetConnectionString(e->ExpandString(AConnStr));
    AConn.SetLoginPrompt(false);
    AQuery.SetConnection(&AConn);
  } else if (!AQuery.GetConnection()) {
    if (TQXScript* script = ScriptOf(this)) {
      AQuery.SetConnection(script->GetConnection());
      AQuery.SetTransaction(script->GetTransaction());
    }
  }
  AText = e->ExpandString(Trim(QueryText(AQuery)));
  // Empty text stays empty, since the prefix alone would be half a statement.
  SetQueryText(AQuery, AText.empty() || StartsWithSelect(AText) ? AText : u"SELECT * FROM " + AText);
}

// A destination gets the default path and .txt where these parts are missing. A source is looked
// for: first the name as given, then completed with .csv; if neither exists, the .txt name is
// returned unchecked, and opening it is left to the mover. A source emp without a default path
// thus becomes emp, emp.csv or emp.txt.
String TQXCopyScriptCommand::CompleteFileName(const String& AName, bool ASource) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  const String name = e->ExpandString(AName);
  const String path = GetEngine()->GetScriptOptions()->GetDefaultDataPath();
  const auto complete = [&](const String& AExt) {
    String r = name;
    // A name with a directory of its own is never moved to the data path.
    if (ExtractFilePath(r).empty() && !path.empty()) r = IncludeTrailingPathDelimiter(path) + r;
    if (ExtractFileExt(r).empty()) r += AExt;
    // The name is expanded already, but the default path may bring macros of its own.
    return e->ExpandString(r);
  };
  if (!ASource) return complete(u".txt");
  if (FileExists(name)) return name;
  const String csv = complete(u".csv");
  return FileExists(csv) ? csv : complete(u".txt");
}

// Uses FSrcText and FDestText, which PrepareQuery fills, and the completed file name, so Run calls
// it after both are ready.
String TQXCopyScriptCommand::FeedbackLine() {
  String line;
  switch (FMove->GetMode()) {
    case DM::dmAppend: line = u"Append data into"; break;
    case DM::dmUpdate: line = u"Update data in"; break;
    case DM::dmAppendUpdate: line = u"Append or update data in"; break;
    case DM::dmDelete: line = u"Delete data in"; break;
    default: line = u"Insert data into"; break;
  }
  if (FMove->GetDestinationKind() == DK::skDataSet)
    line += u" table " + FDestText;
  else
    line += u" file " + FMove->GetTextFileName();
  line += u" from ";
  if (FMove->GetSourceKind() == DK::skDataSet)
    line += u"table " + FSrcText;
  else
    line += u"file " + FMove->GetTextFileName();
  return line + u" ...";
}

// Callers see failures as EQXException: one thrown by Run passes with its type kept, another
// Exception is replaced by one carrying its message.
void TQXCopyScriptCommand::Execute() {
  try {
    Run();
  } catch (const EQXException&) {
    throw;
  } catch (const Exception& E) {
    // A file that cannot be opened or a configuration that cannot be read is a failed command,
    // which the run counts.
    throw EQXException(0, E.GetMessage());
  }
}

// Settings are applied in layers: what Parse recorded, then the USING text, then the script's own
// options, which therefore win. After that come the log, the move with its transaction, the
// feedback and, if rows failed, the exception.
void TQXCopyScriptCommand::Run() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXScriptOptions* opts = GetEngine()->GetScriptOptions();
  TQXScript* script = ScriptOf(this);

  if (FMove->GetSourceKind() == DK::skDataSet) PrepareQuery(*FSrcQuery, *FSrcConn, FSrcConnStr, FSrcText);
  if (FMove->GetDestinationKind() == DK::skDataSet) PrepareQuery(*FDestQuery, *FDestConn, FDestConnStr, FDestText);
  if (FMove->GetSourceKind() == DK::skText || FMove->GetDestinationKind() == DK::skText) {
    const String name = CompleteFileName(FMove->GetTextFileName(), FMove->GetSourceKind() == DK::skText);
    // The kinds stay as parsed: the setter would make a side of text that the command did not.
    const DK src = FMove->GetSourceKind(), dest = FMove->GetDestinationKind();
    FMove->SetTextFileName(name);
    if (FMove->GetSourceKind() != src) FMove->SetSourceKind(src);
    if (FMove->GetDestinationKind() != dest) FMove->SetDestinationKind(dest);
  }
  if (!FConfigFile.empty()) {
    TStringList text;
    text.LoadFromFile(e->ExpandString(FConfigFile));
    ReadObjectText(text.GetText(), FMove.get());
  }
  if (!FConfigParams.empty()) ReadObjectText(e->ExpandString(FConfigParams), FMove.get());

  // Set after the USING text, so the script's commit interval and break-on-error choice override
  // whatever that text holds.
  FMove->SetCommitCount(opts->GetCommitEachNCommands());
  TQXDataMoveOptions options = FMove->GetOptions();
  if (opts->GetBreakOnError())
    options.Include(O::poAbortOnExc);
  else
    options.Exclude(O::poAbortOnExc);
  FMove->SetOptions(options);
  FMove->SetLogFileName(e->ExpandString(FMove->GetLogFileName()));
  bool spoolLog = false;
  if (FLogToSpool) {
    // Logging to the spool needs a TQXScript, a spool that is on and a known file name; failing
    // one of these, the move runs without a log.
    if (script && opts->GetSpoolOutput() != TQXScriptSpoolOutputMode::smNone && !script->GetLastSpoolFileName().empty()) {
      // The mover appends its log to the spool, which is closed meanwhile and opened again after.
      FMove->SetLogFileName(e->ExpandString(script->GetLastSpoolFileName()));
      // Set to append, so that reopening the spool in after() continues the file with the mover's
      // lines in it.
      opts->SetSpoolOutput(TQXScriptSpoolOutputMode::smOnAppend);
      e->CloseSpool();
      spoolLog = true;
    } else {
      FMove->SetLogFileAction(TQXLogFileAction::laNone);
    }
  }

  if (opts->GetFeedbackCommands()) e->ConPut(FeedbackLine(), K::soCommand);
  const uint64_t start = GetTickCount64Ms();
  // Called on both ways out of the move, so a spool closed above is opened again after a failure
  // too.
  const auto after = [&] {
    QXScriptServerOutput(e);
    if (spoolLog) e->UpdateSpool();
  };
  // Repeats an abort that was requested before the mover reached its preparing phase.
  FMove->SetOnProgress([this](TObject*, TQXDataMovePhase APhase) {
    if (APhase == TQXDataMovePhase::psPreparing && FAbortRequested) FMove->AbortJob();
  });
  // Each refused row: its number (the rows read so far, it included) and the error's text, which
  // the mover calls the handler with in flight. The action stays the mover's own.
  FRefused.clear();
  FRefusedCount = 0;
  FMove->SetOnError([this](TObject*, TQXErrorAction&) {
    // Counting goes on after the fifth row, because the final message needs the total.
    if (++FRefusedCount > C_RefusedShown) return;
    String reason;
    try {
      // Rethrows the exception being handled, just to read its message. With none in flight a bare
      // throw ends the program, so this handler may only be called while the mover is handling an
      // error.
      throw;
    } catch (const Exception& E) {
      reason = Trim(E.GetMessage());
    } catch (...) {
    }
    // Before the first row (opening, preparing) there is no row to name.
    const int32_t row = FMove->GetReadCount();
    FRefused.push_back(row > 0 ? Format(u"Row %d: ", {row}) + reason : reason);
  });
  TQXCustomConnection* own = OwnTransaction();
  // Remembered before the connection is opened, so that endOwn closes only what this run opened.
  const bool ownOpened = own && !own->GetConnected();
  const auto endOwn = [&](bool ACommit) {
    if (!own) return;
    // Both states are asked again, since a failure may have dropped the connection or ended the
    // transaction.
    if (own->GetConnected() && own->GetInTransaction()) ACommit ? own->Commit() : own->Rollback();
    if (ownOpened) own->Close();
  };
  try {
    if (own) {
      own->Open();
      own->StartTransaction();
    }
    FMove->Execute();
    // An aborted move is rolled back whole. A commit that fails lands in the catch below, which
    // rolls back and passes the error on.
    endOwn(!FMove->GetAborted());
  } catch (...) {
    try {
      endOwn(false);
    } catch (...) {
      // The move's own failure is the one to tell.
    }
    after();
    throw;
  }
  // Taken before after(), so printing server messages does not count as time of the move.
  const uint64_t elapsed = GetTickCount64Ms() - start;
  after();
  const int32_t failed = FMove->GetExceptionCount();
  if (opts->GetFeedbackCommands()) {
    String text = Format(u"Rows read: %d. Rows written: %d (inserted: %d, updated: %d, deleted: %d)\r\n",
                         {FMove->GetReadCount(), FMove->GetWriteCount(), FMove->GetInsertCount(),
                          FMove->GetUpdateCount(), FMove->GetDeleteCount()});
    text += failed > 0 ? Format(u"Errors: %d", {failed}) : String(u"Ok");
    if (opts->GetTiming()) text += u" " + QXScriptElapsedText(elapsed);
    e->ConPut(text + u".", K::soCommand);
  }
  // Rows that failed were not moved: the command failed, and the run counts it, even though the
  // move went on with the other rows.
  if (failed > 0) {
    String text = Format(u"COPY could not move [%d] row(s)", {failed});
    for (const String& row : FRefused) text += u"\r\n" + row;
    // With 8 refused rows, 5 are named and the last line says [3] more.
    if (FRefusedCount > static_cast<int32_t>(FRefused.size()))
      text += Format(u"\r\n... and [%d] more", {FRefusedCount - static_cast<int32_t>(FRefused.size())});
    throw EQXException(0, text);
  }
}

// Returns the connection on which Run should wrap the move in one transaction, or null if it
// should not. That is the case for a destination table on an auto-commit connection when the
// script sets no commit interval. Must follow PrepareQuery, which gives the destination query its
// connection.
TQXCustomConnection* TQXCopyScriptCommand::OwnTransaction() {
  if (GetEngine()->GetScriptOptions()->GetCommitEachNCommands() > 0 || FMove->GetDestinationKind() != DK::skDataSet)
    return nullptr;
  TQXCustomConnection* conn = FDestQuery->GetPointedConnection();
  // With a transaction already open the result is null: committing here would end work that the
  // script began.
  return conn && conn->GetTxOptions()->GetAutoCommit() && !conn->GetInTransaction() ? conn : nullptr;
}

// The flag is set before the mover is told, so the progress handler in Run can repeat the request.
void TQXCopyScriptCommand::AbortJob(bool) {
  FAbortRequested = true;
  FMove->AbortJob();
}

}  // namespace Quonix
