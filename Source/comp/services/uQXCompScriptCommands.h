// The built-in script commands: SQL and PL/SQL sent to the database with their results printed,
// procedure calls, connecting, nested scripts, ending a run, the separator, talking to the user,
// host commands, help, spooling, and creating or dropping InterBase/Firebird databases.
// QXCompScriptCommandsInitialize registers them with the process-wide registry.
#pragma once

#include <atomic>

#include "uQXCompScript.h"

namespace Quonix {

class TQXDatSColumn;
class TQXParam;
class TQXDatSRow;

// =============================================================================================
// SQL, PL/SQL and procedure calls

// Every text that is no script command: bound to the script's parameters, run on the engine's
// physical command, its result sets printed page by page, its feedback and time reported.
class TQXSQLScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXSQLScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  bool Parse(const String& AKwd) override;
  void Execute() override;

  const String& GetSQL() const { return FSQL; }
  void SetSQL(const String& AValue) { FSQL = AValue; }
  bool GetIsPLSQL() const { return FIsPLSQL; }

 protected:
  bool FIsPLSQL = false;

 private:
  // Runs the prepared command: every result set printed, or the array executed.
  void RunResults(IQXPhysCommand* ACmd);
  void PrintResultSet(IQXPhysCommand* ACmd);
  void WriteVerifyLines(IQXPhysCommand* ACmd);
  // Server messages and compilation errors after the command, also after a failure.
  void CheckMessages();
  // True when the failure is a missing object that DropNonexistObj lets pass.
  bool SwallowMissingObject(const std::exception_ptr& AError, TQXPhysCommandKind AKind);

  String FSQL;
  bool FHadResult = false;
};

class TQXPLSQLScriptCommand : public TQXSQLScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXPLSQLScriptCommand, TQXSQLScriptCommand)
 public:
  TQXPLSQLScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine);
  String Dump() override;
};

// "EXECute <procedure>", "CALL <procedure>": the dialect's call statement, run as SQL.
class TQXExecuteScriptCommand : public TQXSQLScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXExecuteScriptCommand, TQXSQLScriptCommand)
 public:
  using TQXSQLScriptCommand::TQXSQLScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
  const String& GetBlock() const { return FBlock; }

 private:
  String FBlock;
};

// One cell of a printed row or header: the text cut or padded to the width, right-aligned for
// everything but strings and bytes. AWidth below 5 leaves no room for the cut marker, so a long
// value is then cut to the width alone.
String QXScriptFormatCell(const String& AText, int AWidth, bool ALeftAligned, WideChar APad = u' ');

// The text of a value as a result prints it: bytes below 32 (other than tab, line feed and
// carriage return) as "#" and their code, times as the time string.
String QXScriptValueText(TQXDatSRow* ARow, TQXDatSColumn* AColumn);

// =============================================================================================
// Connection, flow and output

class TQXConnectScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXConnectScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
  // The connection string carries the password: the echo shows it masked.
  String GetEchoText(const String& AText) override;
  const String& GetConnectString() const { return FConnectString; }

 private:
  String FConnectString;
};

class TQXDisconnectScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXDisconnectScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override { return u"<disconnect>"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  void Execute() override;
};

// "@", "@@", "START", "INput": runs a nested script with its own arguments.
class TQXRunScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXRunScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override { Run(true); }
  void Validate() override { Run(false); }
  const String& GetFileName() const { return FFileName; }
  TStrings* GetArguments() { return &FArguments; }
  bool GetUseParentPath() const { return FUseParentPath; }

 private:
  void Run(bool AExecute);

  String FFileName;
  TStringList FArguments;
  bool FUseParentPath = false;
};

QX_ENUM(TQXExitScriptCommandAction, eaNone, eaCommit, eaRollback)

// "EXIT" commits, "QUIT" rolls back, "STOP" leaves the transaction; each ends the whole run.
class TQXExitScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXExitScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
  void Validate() override { GetEngine()->SetFinished(true); }
  TQXExitScriptCommandAction GetAction() const { return FAction; }

 private:
  TQXExitScriptCommandAction FAction = TQXExitScriptCommandAction::eaNone;
};

class TQXDelimiterScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXDelimiterScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override { return u"<delimiter> [" + FCmdSep + u"]"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override { Validate(); }
  void Validate() override;
  const String& GetCmdSep() const { return FCmdSep; }

 private:
  String FCmdSep;
};

// A command whose argument is the rest of its line.
class TQXShowTextScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXShowTextScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  bool Parse(const String& AKwd) override;
  const String& GetText() const { return FText; }

 protected:
  String FText;
};

class TQXPauseScriptCommand : public TQXShowTextScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXPauseScriptCommand, TQXShowTextScriptCommand)
 public:
  using TQXShowTextScriptCommand::TQXShowTextScriptCommand;
  String Dump() override { return u"<pause> [" + FText + u"]"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  void Execute() override;
};

class TQXPromptScriptCommand : public TQXShowTextScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXPromptScriptCommand, TQXShowTextScriptCommand)
 public:
  using TQXShowTextScriptCommand::TQXShowTextScriptCommand;
  String Dump() override { return u"<prompt> [" + FText + u"]"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  void Execute() override;
};

class TQXRemarkScriptCommand : public TQXShowTextScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXRemarkScriptCommand, TQXShowTextScriptCommand)
 public:
  using TQXShowTextScriptCommand::TQXShowTextScriptCommand;
  String Dump() override { return u"<remark> [" + FText + u"]"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
};

class TQXHostScriptCommand : public TQXShowTextScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXHostScriptCommand, TQXShowTextScriptCommand)
 public:
  using TQXShowTextScriptCommand::TQXShowTextScriptCommand;
  String Dump() override { return u"<host> [" + FText + u"]"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  void Execute() override;
  const String& GetCommand() const { return FText; }
};

class TQXHelpScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXHelpScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override { return u"<help>"; }
  static String Help();
  static void Keywords(TStrings* AKwds);
  void Execute() override;
};

class TQXSpoolScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXSpoolScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
  // -1 off, 0 show the state, 1 on.
  int GetMode() const { return FMode; }
  const String& GetFileName() const { return FFileName; }
  bool GetAppend() const { return FAppend; }

 private:
  int FMode = 0;
  String FFileName;
  bool FAppend = false;
};

// "CREATE DATABASE <db> [USER <u>] [PASSWORD <p>] [PAGE_SIZE <n>] [DEFAULT CHARACTER SET <cs>]"
// on InterBase/Firebird connections: the connection opens with the driver's create switch.
class TQXIBCreateDBScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXIBCreateDBScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override { return u"<create IB database> [" + FDB + u"]"; }
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
  // The password after PASSWORD is shown masked.
  String GetEchoText(const String& AText) override;
  const String& GetDB() const { return FDB; }
  const String& GetUser() const { return FUser; }
  const String& GetPwd() const { return FPwd; }
  const String& GetPageSize() const { return FPageSize; }
  const String& GetCharset() const { return FCharset; }

 private:
  String FDB, FUser, FPwd, FPageSize, FCharset;
};

class TQXIBDropDBScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXIBDropDBScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override { return u"<drop IB database>"; }
  static void Keywords(TStrings* AKwds);
  bool Parse(const String& AKwd) override;
  void Execute() override;
};

// =============================================================================================
// Substitution variables

// "DEFine" lists every macro, "DEFine <name>" shows one, "DEFine <name>=<value>" sets one.
class TQXDefineScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXDefineScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"DEFine"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  // Sets the macro also while the script is checked: the rest of the script may name files and
  // variables through it.
  void Validate() override;
  // -1 list all, 0 show one, 1 set.
  int GetMode() const { return FMode; }
  const String& GetName() const { return FName; }
  const String& GetValue() const { return FValue; }

 private:
  int FMode = -1;
  String FName, FValue;
};

// "UNDEFine <name> [, <name> ...]": the macros named go; missing names are no failure.
class TQXUndefineScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXUndefineScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"UNDEFine"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  void Validate() override { Execute(); }
  TStrings* GetVars() { return &FVars; }

 private:
  TStringList FVars;
};

// =============================================================================================
// Bind variables

// "VARiable" lists every bind variable, "VARiable <name>" shows one, "VARiable <name> <type>
// [(<size>)] [TABle <n>] [IN|OUT|INOUT] [= <value>]" declares one or gives it a value.
class TQXVariableScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXVariableScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"VARiable"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  int GetMode() const { return FMode; }
  const String& GetVariable() const { return FVariable; }
  TFieldType GetDataType() const { return FDataType; }
  int GetSize() const { return FSize; }
  int GetTableSize() const { return FTableSize; }
  TParamType GetParamType() const { return FParamType; }
  const String& GetValue() const { return FValue; }

 private:
  void List(TQXParam* AParam);

  int FMode = -1;
  String FVariable;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FTableSize = 0;
  TParamType FParamType = TParamType::ptUnknown;
  bool FHasValue = false;
  String FValue;
};

// "PRInt <name> [, <name> ...]": each variable with its name, a rule and its value (and its
// further array elements); a name that fails is reported and the next one follows.
class TQXPrintScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXPrintScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"PRInt"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  TStrings* GetVars() { return &FVars; }

 private:
  void PrintOne(const String& AName);

  TStringList FVars;
};

// "ACCept <name> [NUMber|CHAR|DATE] [FORmat <fmt>] [DEFault <def>] [PROmpt <text> | NOPRompt]
// [HIDE]": asks the user for a bind variable's value.
class TQXAcceptScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXAcceptScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"ACCept"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  const String& GetVariable() const { return FVariable; }
  TFieldType GetDataType() const { return FDataType; }
  const String& GetFmt() const { return FFmt; }
  const String& GetDef() const { return FDef; }
  const String& GetPrompt() const { return FPrompt; }
  bool GetHide() const { return FHide; }

 private:
  String FVariable;
  TFieldType FDataType = TFieldType::ftUnknown;
  String FFmt, FDef, FPrompt;
  bool FHide = false;
};

// =============================================================================================
// SET

QX_ENUM(TQXSetScriptCommandKind, skNone, skArraySize, skAutoCommit, skAutoPrint, skCharacterSet, skClientLib, skCmdSep,
        skDropNonexistObj, skDefine, skEcho, skEncoding, skFeedback, skHeading, skLineSize, skLong, skParamArraySize,
        skPageSize, skScan, skServerOutput, skSQLDialect, skTermout, skTiming, skBreakOnError, skIgnoreError,
        skTrimConsole, skTrimSpool, skVerify)

// One setting of a SET: its kind and value (a number, a text or the echo kind).
struct TQXSetScriptCommandItem {
  TQXSetScriptCommandKind FSetKind = TQXSetScriptCommandKind::skNone;
  int32_t FIValue = 0;
  String FSValue;
  TQXScriptEchoCommands FEchoCommands = TQXScriptEchoCommands::ecNone;
};

// "SET <setting> <value> [<setting> <value> ...]": script options, some options of the engine's
// connection and command, and the connection settings of the next CONNECT. A SET naming none of
// its settings is no script command: SET ROLE and the like go to the server.
class TQXSetScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXSetScriptCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Dump() override;
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"SET"); }
  bool Parse(const String& AKwd) override;
  // Applies the settings in their order.
  void Execute() override;
  // Applies only what checking the script's text depends on: the separator, the encoding and the
  // reaction to errors.
  void Validate() override;

  void AddItem(TQXSetScriptCommandKind AKind, int32_t AIValue, const String& ASValue,
               TQXScriptEchoCommands AEcho = TQXScriptEchoCommands::ecNone);
  int GetItemCount() const { return static_cast<int>(FItems.size()); }
  const TQXSetScriptCommandItem& GetItems(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }

 private:
  void Apply(const TQXSetScriptCommandItem& AItem);

  std::vector<TQXSetScriptCommandItem> FItems;
};

// =============================================================================================
// COPY

class TQXDataMove;
class TQXConnection;
class TQXQuery;

// "COPY FROM (FILE <file> | SQL <sql> [CONnect <connection>]) TO (FILE <file> | TABle <table> [CONnect
// <connection>]) [<mode>] [LOG ...] [USING FILE <config> | PARAMS <definition>]": moves rows with a
// data mover of its own, on the script's connection or on connections of its own.
class TQXCopyScriptCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TQXCopyScriptCommand, TQXScriptCommand)
 public:
  TQXCopyScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine);
  ~TQXCopyScriptCommand() override;
  String Dump() override { return String(); }
  static String Help();
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"COPY"); }
  bool Parse(const String& AKwd) override;
  void Execute() override;
  void AbortJob(bool AWait) override;
  // The connection strings after CONnect carry passwords: the echo shows them masked.
  String GetEchoText(const String& AText) override;

  TQXDataMove* GetDataMove() const { return FMove.get(); }
  const String& GetSrcConnStr() const { return FSrcConnStr; }
  const String& GetDestConnStr() const { return FDestConnStr; }
  const String& GetConfigFile() const { return FConfigFile; }
  const String& GetConfigParams() const { return FConfigParams; }
  bool GetLogToSpool() const { return FLogToSpool; }
  // The text of the source and destination queries.
  String GetSrcSQL() const;
  String GetDestSQL() const;

 private:
  // A query's text taken as it is when it selects, else as a table name; on the script's
  // connection when it has none of its own.
  void PrepareQuery(TQXQuery& AQuery, TQXConnection& AConn, const String& AConnStr, String& AText);
  // The name completed with DefaultDataPath and an extension.
  String CompleteFileName(const String& AName, bool ASource);
  String FeedbackLine();
  // A COPY is one command: where the destination's connection commits each command itself (and
  // no interval of commits is set), the move runs in a transaction of the command's own on it,
  // committed when the move ends, rolled back when it fails or is aborted; else none.
  TQXCustomConnection* OwnTransaction();
  void Run();

  // Destroyed in reverse: the mover before the queries, the queries before their connections.
  std::unique_ptr<TQXConnection> FSrcConn, FDestConn;
  std::unique_ptr<TQXQuery> FSrcQuery, FDestQuery;
  std::unique_ptr<TQXDataMove> FMove;
  // An abort of the command, kept for the mover: one that lands before the move starts would
  // otherwise be cleared by the move's start and the whole move would run.
  std::atomic<bool> FAbortRequested{false};
  // The rows the mover refused in this run: the first few by number with their reasons, and
  // how many there were in all.
  std::vector<String> FRefused;
  int32_t FRefusedCount = 0;
  String FSrcConnStr, FDestConnStr, FConfigFile, FConfigParams;
  // The query texts as given (expanded): what the feedback names.
  String FSrcText, FDestText;
  bool FLogToSpool = false;
};

// The elapsed time as script output shows it: "[hh:mm:ss.zzz]", hours modulo 60.
String QXScriptElapsedText(uint64_t AMs);
// The server messages of the engine's connection when its resource options ask for them, then an
// empty line.
void QXScriptServerOutput(IQXScriptEngineIntf* AEngine);

// Raises the script error ACode with its arguments: the run reports and counts it.
[[noreturn]] void QXScriptCommandError(int ACode, TVarRecList AArgs = {});

// The deepest nesting of scripts run by "@" and its kin (error 813 beyond).
inline constexpr int C_QX_ScriptMaxNesting = 64;

// Registers the built-in commands in their order (also the order of HELP) and makes the SQL and
// PL/SQL commands the defaults. Called once from the library's start-up.
void QXCompScriptCommandsInitialize();

}  // namespace Quonix
