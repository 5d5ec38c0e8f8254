// The script language's core: the command classes and their keyword registry, the options of a
// script engine, and the parser that cuts a script text into commands. The engine itself is
// reached through IQXScriptEngineIntf and TQXScriptEngineBase, which the script component
// implements (and the tests a fake engine).
#pragma once

#include <array>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "RtlClasses.h"
#include "RtlTypInfo.h"
#include "uQXCompGUIx.h"
#include "uQXGUIxIntf.h"
#include "uQXPhysIntf.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"
#include "uQXCompClient.h"

namespace Quonix {

class TQXDatSTable;
class TQXPhysPreprocessor;
class TQXScriptCommand;
class TQXScriptParser;
class TQXScriptOptions;

// A place in a script text: column X and line Y, both zero-based.
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

QX_ENUM(TQXScriptCommandLookupRes, ucNone, ucPartial, ucShort, ucExact)
QX_ENUM(TQXScriptEchoCommands, ecNone, ecSQL, ecAll)
QX_ENUM(TQXScriptSpoolOutputMode, smNone, smOnReset, smOnAppend)
QX_ENUM(TQXScriptTextMode, smRead, smWriteReset, smWriteAppend)
QX_ENUM(TQXScriptStatus, ssInactive, ssValidating, ssRunning, ssFinishWithErrors, ssFinishSuccess, ssAborted)

// =============================================================================================
// The engine as commands and the parser see it

// What commands call on the engine, in slot order.
struct IQXScriptEngineIntf : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{FFD3BABC-CFAB-4A6E-9B1B-882E76791DF6}");
  virtual TQXRDBMSKind GetRDBMSKind() = 0;
  virtual IPtr<IQXPhysConnection> GetConnectionIntf() = 0;
  virtual IPtr<IQXPhysCommand> GetCommandIntf() = 0;
  virtual TQXDatSTable* GetTable() = 0;
  virtual void CheckCommand() = 0;
  virtual void CheckCommit(bool AForce) = 0;
  virtual void CheckStartTransaction() = 0;
  virtual void UpdateCommandSeparator() = 0;
  virtual String ExpandString(const String& AStr) = 0;
  virtual void CloseSpool() = 0;
  virtual void UpdateSpool() = 0;
  virtual void OpenConnection(const String& AConnectionString) = 0;
  virtual void CloseConnection() = 0;
  virtual void Disconnect(bool AAbortJob) = 0;
  virtual bool ExecuteAll(TQXScriptParser* AParser) = 0;
  virtual bool ExecuteStep(TQXScriptParser* AParser) = 0;
  virtual bool ValidateAll(TQXScriptParser* AParser) = 0;
  virtual bool ValidateStep(TQXScriptParser* AParser) = 0;
  virtual void Progress() = 0;
  virtual void ConPut(const String& AMessage, TQXScriptOuputKind AKind) = 0;
  virtual void ConLockUpdate() = 0;
  virtual void ConUnlockUpdate() = 0;
  virtual void ConGet(const String& APrompt, String& AResult) = 0;
  virtual void ConPause(const String& AText) = 0;
  virtual void GetText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) = 0;
  virtual void ReleaseText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) = 0;
  virtual void ExecuteHostCommand(const String& ACommand) = 0;
};

// The engine's state that the parser, the commands and the options read or set beside the
// interface. The script component derives from it.
class TQXScriptEngineBase {
 public:
  virtual ~TQXScriptEngineBase() = default;
  virtual IPtr<IQXScriptEngineIntf> GetEngineIntf() = 0;
  virtual TQXScriptOptions* GetScriptOptions() = 0;
  virtual TQXScriptStatus GetStatus() = 0;
  // Read by the parser at every character; set from another thread by an abort.
  bool GetFinished() const { return FFinished.load(std::memory_order_relaxed); }
  void SetFinished(bool AValue) { FFinished.store(AValue, std::memory_order_relaxed); }
  // The preprocessor that expands the script's macros.
  virtual TQXPhysPreprocessor* GetPreprocessor() = 0;
  virtual TQXScriptCommand* GetCurrentCommand() = 0;
  // A new command becomes the current one; a command going away clears it.
  virtual void SetCurrentCommand(TQXScriptCommand* ACommand) = 0;
  // The options' driver changed: the database kind is to be found anew.
  virtual void ResetRDBMSKind() = 0;

 private:
  std::atomic<bool> FFinished{false};
};

// =============================================================================================
// Script commands

class TQXScriptCommandClassInfo : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  // The virtual constructor; nullptr for an abstract class.
  virtual TQXScriptCommand* Create(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine) const = 0;
  virtual String Help() const = 0;
  virtual void Keywords(TStrings* AKwds) const = 0;
};
using TQXScriptCommandClass = const TQXScriptCommandClassInfo*;

template <class T>
class TQXScriptCommandClassOf : public TClassInfoOf<T, TQXScriptCommandClassInfo> {
 public:
  using TClassInfoOf<T, TQXScriptCommandClassInfo>::TClassInfoOf;
  TQXScriptCommand* Create(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine) const override {
    if constexpr (std::is_abstract_v<T>)
      return nullptr;
    else
      return new T(AParser, AEngine);
  }
  String Help() const override { return T::Help(); }
  void Keywords(TStrings* AKwds) const override { T::Keywords(AKwds); }
};

// Every command class starts with this line and inherits the constructor
// (using TQXScriptCommand::TQXScriptCommand); it may hide Help and Keywords with its own.
#define QX_SCRIPT_COMMAND_CLASS(T, Parent) QX_CLASS_META(T, Parent, ::Quonix::TQXScriptCommandClassOf)

// One command of a script: names its keywords (upper-case head, lower-case optional tail:
// "DEFine"), parses its arguments from the parser and executes.
class TQXScriptCommand : public TObject {
  QX_SCRIPT_COMMAND_CLASS(TQXScriptCommand, TObject)
 public:
  // Becomes the engine's current command.
  TQXScriptCommand(TQXScriptParser* AParser, TQXScriptEngineBase* AEngine);
  // Clears the engine's current command when it is this one.
  ~TQXScriptCommand() override;
  TQXScriptCommand(const TQXScriptCommand&) = delete;
  TQXScriptCommand& operator=(const TQXScriptCommand&) = delete;

  // One line describing the parsed command.
  virtual String Dump();
  static String Help() { return String(); }
  static void Keywords(TStrings* /*AKwds*/) {}
  // False rejects the keyword at this place; the parser then reads the text as SQL.
  virtual bool Parse(const String& AKwd);
  virtual void Execute() {}
  // What must happen even when the script is only checked.
  virtual void Validate() {}
  virtual void AbortJob(bool /*AWait*/) {}
  // The text echoed for the command as read; commands whose text carries secrets mask them.
  virtual String GetEchoText(const String& AText) { return AText; }

  TQXScriptParser* GetParser() const { return FParser; }
  TQXScriptEngineBase* GetEngine() const { return FEngine; }
  IQXScriptEngineIntf* GetEngineIntf() const { return FEngineIntf.Get(); }
  // Column and line of the command's first character, zero-based.
  TPoint GetPosition() const { return FPosition; }
  void SetPosition(TPoint AValue) { FPosition = AValue; }

 private:
  TQXScriptParser* FParser;
  TQXScriptEngineBase* FEngine;
  IPtr<IQXScriptEngineIntf> FEngineIntf;
  TPoint FPosition{0, 0};
};

// =============================================================================================
// The command registry

// The command classes and their keywords. Keywords are matched without regard to case; a word
// may stop anywhere inside a keyword's lower-case tail.
class TQXScriptCommandRegistry : public TObject {
  QX_CLASS(TQXScriptCommandRegistry, TObject)
 public:
  // Appends the class and every keyword its Keywords names.
  void AddCommand(TQXScriptCommandClass ACommand);
  // AStr is the upper-cased word read so far. ACommand is set for ucShort and ucExact, else
  // cleared. Safe from several threads once registration is over.
  TQXScriptCommandLookupRes LookupCommand(const String& AStr, TQXScriptCommandClass& ACommand);

  // The classes in registration order.
  int GetCount() const { return static_cast<int>(FCommands.size()); }
  TQXScriptCommandClass GetCommand(int AIndex) const { return FCommands.at(static_cast<size_t>(AIndex)); }
  TQXScriptCommandClass GetDefaultSQLCommandClass() const { return FDefaultSQLCommandClass; }
  void SetDefaultSQLCommandClass(TQXScriptCommandClass AValue) { FDefaultSQLCommandClass = AValue; }
  TQXScriptCommandClass GetDefaultPLSQLCommandClass() const { return FDefaultPLSQLCommandClass; }
  void SetDefaultPLSQLCommandClass(TQXScriptCommandClass AValue) { FDefaultPLSQLCommandClass = AValue; }

 private:
  struct TKeyword {
    String Upper;      // the keyword upper-cased: the sort key
    int32_t HeadLen;   // length of the upper-case head
    TQXScriptCommandClass Command;
  };
  void CheckSorted();

  std::vector<TKeyword> FKeywords;
  // Per ASCII character: the range of the sorted keywords starting with it.
  std::array<std::pair<uint32_t, uint32_t>, 128> FFirstChar{};
  std::vector<TQXScriptCommandClass> FCommands;
  std::atomic<bool> FSorted{true};
  std::mutex FSortLock;
  TQXScriptCommandClass FDefaultSQLCommandClass = nullptr;
  TQXScriptCommandClass FDefaultPLSQLCommandClass = nullptr;
};

// The process-wide registry, made on the first call.
TQXScriptCommandRegistry* QXScriptCommandRegistry();

// Frees the process-wide registry (the library's finalization).
void QXCompScriptFinalize();

// Whether AStr (upper-cased) is a beginning of AKeyword (upper case) at least AMinLength long.
bool QXKeywordMatch(const String& AStr, const String& AKeyword, int AMinLength);

// =============================================================================================
// Script options

class TQXScriptOptions : public TPersistent {
  QX_CLASS(TQXScriptOptions, TPersistent)
  QX_PUBLISHED()
 public:
  explicit TQXScriptOptions(TQXScriptEngineBase* AOwner = nullptr) : FOwner(AOwner) {}

  // Every option back to its default; the spool file name and the actual separator stay.
  void Reset();
  // From another instance: every option and the actual separator.
  void Assign(TPersistent* ASource) override;

  TQXScriptEngineBase* GetEngine() const { return FOwner; }
  // The separator in force, trimmed and upper-cased.
  const String& GetActualCommandSeparator() const { return FActualCommandSeparator; }
  // For the engine, which fills it from the connection when CommandSeparator is empty.
  void SetActualCommandSeparator(const String& AValue) { FActualCommandSeparator = AValue; }

#define QX_SCRIPT_OPTION(Type, Name)                            \
  Type Get##Name() const { return FValues.Name; }               \
  void Set##Name(Type AValue) { FValues.Name = AValue; }
  QX_SCRIPT_OPTION(int32_t, CommitEachNCommands)
  QX_SCRIPT_OPTION(bool, AutoPrintParams)
  QX_SCRIPT_OPTION(TQXScriptEchoCommands, EchoCommands)
  QX_SCRIPT_OPTION(int32_t, EchoCommandTrim)
  QX_SCRIPT_OPTION(bool, FeedbackCommands)
  QX_SCRIPT_OPTION(bool, FeedbackScript)
  QX_SCRIPT_OPTION(bool, ColumnHeadings)
  QX_SCRIPT_OPTION(int32_t, MaxStringWidth)
  QX_SCRIPT_OPTION(bool, ConsoleOutput)
  QX_SCRIPT_OPTION(TQXScriptSpoolOutputMode, SpoolOutput)
  QX_SCRIPT_OPTION(bool, Timing)
  QX_SCRIPT_OPTION(bool, BreakOnError)
  QX_SCRIPT_OPTION(bool, IgnoreError)
  QX_SCRIPT_OPTION(bool, DropNonexistObj)
  QX_SCRIPT_OPTION(int32_t, ParamArraySize)
  QX_SCRIPT_OPTION(int32_t, PageSize)
  QX_SCRIPT_OPTION(int32_t, LineSize)
  QX_SCRIPT_OPTION(bool, MacroExpand)
  QX_SCRIPT_OPTION(bool, TrimConsole)
  QX_SCRIPT_OPTION(bool, TrimSpool)
  QX_SCRIPT_OPTION(bool, Verify)
  QX_SCRIPT_OPTION(TQXEncoding, FileEncoding)
  QX_SCRIPT_OPTION(TQXTextEndOfLine, FileEndOfLine)
  QX_SCRIPT_OPTION(int32_t, SQLDialect)
  QX_SCRIPT_OPTION(bool, RaisePLSQLErrors)
#undef QX_SCRIPT_OPTION
  const String& GetDefaultScriptPath() const { return FValues.DefaultScriptPath; }
  void SetDefaultScriptPath(const String& AValue) { FValues.DefaultScriptPath = AValue; }
  const String& GetDefaultDataPath() const { return FValues.DefaultDataPath; }
  void SetDefaultDataPath(const String& AValue) { FValues.DefaultDataPath = AValue; }
  const String& GetClientLib() const { return FValues.ClientLib; }
  void SetClientLib(const String& AValue) { FValues.ClientLib = AValue; }
  const String& GetCharacterSet() const { return FValues.CharacterSet; }
  void SetCharacterSet(const String& AValue) { FValues.CharacterSet = AValue; }
  const String& GetSpoolFileName() const { return FSpoolFileName; }
  void SetSpoolFileName(const String& AValue) { FSpoolFileName = AValue; }
  const String& GetCommandSeparator() const { return FValues.CommandSeparator; }
  // A new value also becomes the actual separator, trimmed and upper-cased.
  void SetCommandSeparator(const String& AValue);
  const String& GetDriverID() const { return FValues.DriverID; }
  // A new value makes the owning engine find its database kind anew.
  void SetDriverID(const String& AValue);

 private:
  // Every option that Reset restores, with its default.
  struct TValues {
    int32_t CommitEachNCommands = 0;
    bool AutoPrintParams = false;
    TQXScriptEchoCommands EchoCommands = TQXScriptEchoCommands::ecSQL;
    int32_t EchoCommandTrim = 50;
    bool FeedbackCommands = true;
    bool FeedbackScript = true;
    bool ColumnHeadings = true;
    int32_t MaxStringWidth = 80;
    bool ConsoleOutput = true;
    TQXScriptSpoolOutputMode SpoolOutput = TQXScriptSpoolOutputMode::smNone;
    bool Timing = true;
    bool BreakOnError = false;
    bool IgnoreError = false;
    bool DropNonexistObj = true;
    String CommandSeparator;
    int32_t ParamArraySize = 1;
    int32_t PageSize = 24;
    int32_t LineSize = 0;
    String DefaultScriptPath;
    bool MacroExpand = true;
    bool TrimConsole = false;
    bool TrimSpool = true;
    bool Verify = false;
    String DefaultDataPath;
    TQXEncoding FileEncoding = TQXEncoding::ecANSI;
    TQXTextEndOfLine FileEndOfLine = TQXTextEndOfLine::elDefault;
    String DriverID;
    String ClientLib;
    String CharacterSet;
    int32_t SQLDialect = 0;
    bool RaisePLSQLErrors = false;
  };

  TQXScriptEngineBase* FOwner;
  TValues FValues;
  String FSpoolFileName;
  String FActualCommandSeparator;
};

// =============================================================================================
// The parser

// The longest SQL command text a script may hold, in bytes of the text (error 815 beyond).
inline constexpr int64_t C_QX_ScriptMaxCommandBytes = int64_t{64} * 1024 * 1024;

// Reads one script text character by character and cuts it into commands: script commands of
// the registry, plain SQL and PL/SQL units that may hold the separator. Also the readers with
// which commands parse their arguments.
//
// Bookmarks are positions of the text (UTF-16 units for UTF-16 texts, bytes otherwise) and always
// lie on character starts: a step back goes back by one whole character. Counts (TotalSize,
// columns) are in UTF-16 units whatever the encoding, so a text and its copy in another encoding
// cut into the same commands at the same positions.
//
// Ch is the character read last. The argument readers start at Ch (after a keyword: the
// character following it) and leave Ch on the first character that is not theirs.
class TQXScriptParser : public TObject {
  QX_CLASS(TQXScriptParser, TObject)
 public:
  // AText and AOptions are not owned.
  TQXScriptParser(const String& AFileName, TQXScriptCommand* AParentCommand, TQXTextFile* AText,
                  TQXScriptOptions* AOptions);
  ~TQXScriptParser() override;

  // The next character into Ch; 0 at the end of the text, and then nothing else changes. A
  // U+0000 of the text raises error 816, so 0 always means the end.
  void GetChar() {
    // Inside the window and a whole character of one unit: the common case, here.
    const int64_t b = FPos * FUnit - FBufStart;
    if (FPendingLow == 0 && FLineNumber != 0 && b >= 0 && b + FUnit <= static_cast<int64_t>(FBufLen)) {
      const uint8_t* p = FBuf.data() + b;
      const WideChar c = FUnit == 2 ? static_cast<WideChar>(p[0] | (p[1] << 8)) : static_cast<WideChar>(p[0]);
      if ((FUnit == 2 || c < 0x80) && c != 0) {
        FCh = c;
        ++FPos;
        ++FTotalSize;
        FBeginningOfLine = c == u'\r' || c == u'\n';
        return;
      }
    }
    GetCharSlow();
  }
  void UnGetChar() { SetBookmark(PrevCharStart(FPos)); }
  // The position just after Ch.
  int64_t GetBookmark() const { return FPos; }
  // Above the text's start: the character before ABmk is read again, so Ch and the position are
  // as just after it was read first. Else the position is set without reading.
  void SetBookmark(int64_t ABmk);
  // The text from ABmk1 up to the character starting at ABmk2, included, without moving.
  String ExtractString(int64_t ABmk1, int64_t ABmk2);
  // Skip tabs and blanks from Ch on; SkipWSLF also line ends, which it counts.
  void SkipWS();
  void SkipWSLF();

  String GetUCWord();
  String GetIdentifier();
  String GetLine();
  String GetString(bool ARequired = false);
  String GetStringInFull();
  // "ON" 1, "OFF" -1, else error 803.
  int GetOnOff();
  // "OFF" -1, "ON" ADef, else the word's integer value (error 803 for another word).
  int GetNumber(int ADef);
  // "OFF" -1, "ON" ADef, else the code of the one character given (errors 801 and 802).
  int GetOnOfChar(int ADef);
  // Error 804 naming the last keyword.
  [[noreturn]] void InvalidSyntax();

  // The next command (the caller owns it), or nullptr at the end of the text or when the engine
  // finished.
  TQXScriptCommand* ExtractCommand(TQXScriptEngineBase* AEngine);

  WideChar GetCh() const { return FCh; }
  bool GetWasBeginningOfLine() const { return FWasBeginningOfLine; }
  const String& GetFileName() const { return FFileName; }
  TQXScriptCommand* GetParentCommand() const { return FParentCommand; }
  int32_t GetLineNumber() const { return FLineNumber; }
  // Characters read so far; equal to the reading position in characters.
  int64_t GetTotalSize() const { return FTotalSize; }
  TQXScriptOptions* GetScriptOptions() const { return FOptions; }
  void SetScriptOptions(TQXScriptOptions* AValue) { FOptions = AValue; }
  TQXPhysPreprocessor* GetPreprocessor() const { return FPrep; }
  // The registry whose commands are recognised: the process-wide one unless set.
  TQXScriptCommandRegistry* GetRegistry() const { return FRegistry; }
  void SetRegistry(TQXScriptCommandRegistry* AValue) { FRegistry = AValue; }
  // Column (characters read on the current line) and line, zero-based.
  TPoint GetPosition() const;
  // Where the text of the command extracted last (or being extracted) starts: column and line,
  // zero-based.
  TPoint GetCommandPosition() const { return FCommandPos; }
  // A point other than the current one reads the text anew from its start up to it.
  void SetPosition(TPoint AValue);

 private:
  struct TExtraction;
  // Characters for the readers' four switches.
  enum class TStops { Word, Identifier, Line, String };

  bool IsWide() const { return FUnit == 2; }
  void GetCharSlow();
  // Reads on over the characters that ASpecial (ASCII) does not mark 1, within the window,
  // counting the parentheses it marks 2 and 3 into AParen; a character above ASCII stops UTF-8
  // texts, and UTF-16 texts when it is AStopWide.
  void SkipOrdinary(const uint8_t* ASpecial, WideChar AStopWide, WideChar& APrev, int& AParen);
  // The start of the character that ends at APos.
  int64_t PrevCharStart(int64_t APos);
  // Makes the window hold the bytes from text position APos on (AMin of them when the text has
  // them); answers the byte offset of APos in the window.
  size_t Fill(int64_t APos, size_t AMin);
  // The text from AFrom up to ATo, excluded.
  String Extract(int64_t AFrom, int64_t ATo);
  // UTF-16 units in the text between two positions.
  int64_t UnitsBetween(int64_t AFrom, int64_t ATo);
  // Decodes the character at APos: its units and its end.
  int DecodeAt(int64_t APos, WideChar* AUnits, int64_t& AEnd);
  // Raises ACode (814 for bytes that are no UTF-8, 816 for a U+0000) naming the current line;
  // nothing more is cut after it.
  [[noreturn]] void RefuseText(int ACode);
  // Whether Ch, a CR or LF, ends a line by FileEndOfLine (a CR LF is then read in full).
  bool IsLineEnd();
  void CountLineEnd() {
    ++FLineNumber;
    FLineNumberChar = FTotalSize;
  }
  // Back to AChar after a look at the character that follows it.
  void StepBack(WideChar AChar);
  // After a command: blanks and one line end are consumed; after a script command's arguments
  // also a separator before them.
  void SkipCommandEnd();
  void SkipScriptCommandEnd();
  // After a command whose Parse failed: the rest of its text, up to and with the separator on
  // its line or the line's end, then as SkipCommandEnd.
  void SkipFailedCommand();
  bool MatchSeparatorChar(WideChar AChar, size_t AIndex) const;
  // Reads the separator's remaining characters after Ch matched its first; on a mismatch goes
  // back so Ch is that first character again.
  bool ReadSeparatorRest(bool AWordSep);
  String ReadValue(bool ASingle, bool ADouble, TStops AStops, bool ASepCheck, bool ARequired);
  // Whether AQuote comes later in the text; Ch and the position stay as they are.
  bool QuoteFollows(WideChar AQuote);
  [[noreturn]] void Error(int ACode, TVarRecList AArgs = {});

  // Extraction steps.
  TQXScriptCommand* NewCommand(TQXScriptCommandClass AClass, TQXScriptEngineBase* AEngine);
  bool IsDefaultCommand(const TQXScriptCommand* ACommand) const;
  // The command's Parse; a failure leaves the parser at the end of the failed command's text.
  bool ParseArguments(TQXScriptCommand* ACommand, const String& AKwd);
  void ReadDollarTag(TExtraction& X);
  bool TryKeyword(TExtraction& X);
  void AnalyseFirstWord(TExtraction& X, const String& AWord);
  bool MakeSQLCommand(TExtraction& X, int64_t AEnd);
  void CompleteCommand(TExtraction& X, bool AScriptCommand);

  String FFileName;
  TQXScriptCommand* FParentCommand;
  TQXTextFile* FText;
  TQXScriptOptions* FOptions;
  TQXScriptCommandRegistry* FRegistry;
  TQXPhysPreprocessor* FPrep = nullptr;
  String FLastKwd;

  WideChar FCh = 0;
  bool FBeginningOfLine = true;
  bool FWasBeginningOfLine = false;
  int32_t FLineNumber = 0;
  int64_t FLineNumberChar = 0;  // TotalSize at the current line's start: columns count from it
  int64_t FTotalSize = 0;
  TPoint FCommandPos{0, 0};
  bool FCommandPosFixed = false;  // the extraction under way has found its command's start
  bool FInvalid = false;  // a byte sequence the text's encoding does not allow, or a NUL, was read

  // Reading: the text's start (after its preamble), the position after Ch and the second half
  // of a surrogate pair still to come (UTF-8 texts decode a 4-byte character at once).
  int FUnit;
  int64_t FOrigin;
  int64_t FPos;
  WideChar FPendingLow = 0;
  // The window of raw text bytes, starting at byte offset FBufStart of the stream.
  std::vector<uint8_t> FBuf;
  int64_t FBufStart = 0;
  size_t FBufLen = 0;
  int64_t FStreamSize;
  // The quiet state's characters to look at, for the separator starting with FQuietSep0.
  uint8_t FQuietSpecial[128] = {};
  WideChar FQuietSep0 = 0;
};

// =============================================================================================
// The script component

// One in-memory script: a name and its lines.
class TQXSQLScript : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXSQLScript, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXSQLScript(TCollection* ACollection) : TCollectionItem(ACollection) {}
  void Assign(TPersistent* ASource) override;
  String GetDisplayName() const override;
  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  TStrings* GetSQL() const { return const_cast<TStringList*>(&FSQL); }
  void SetSQL(TStrings* AValue) { FSQL.Assign(AValue); }

 private:
  String FName;
  TStringList FSQL;
};

class TQXSQLScripts : public TCollection {
  QX_CLASS(TQXSQLScripts, TCollection)
 public:
  TQXSQLScripts() : TCollection(TQXSQLScript::StaticClass()) {}
  TQXSQLScript* Add() { return static_cast<TQXSQLScript*>(TCollection::Add()); }
  TQXSQLScript* GetItems(int AIndex) const { return static_cast<TQXSQLScript*>(TCollection::GetItems(AIndex)); }
  // The first script of the name, ignoring case; nullptr when none.
  TQXSQLScript* FindScript(const String& AName) const;
};

class TQXScript;
using TQXConsolePutEvent = std::function<void(TQXScript*, const String&, TQXScriptOuputKind)>;
using TQXConsoleGetEvent = std::function<void(TQXScript*, const String&, String&)>;
using TQXTextEvent = std::function<void(TQXScript*, const String&, TQXScriptTextMode, TQXTextFile*&)>;
using TQXHostCommandEvent = std::function<void(TQXScript*, const String&, bool&)>;
using TQXScriptErrorEvent = std::function<void(TQXScript*, IQXStanObject*, std::unique_ptr<Exception>&)>;
using TQXScriptEvent = std::function<void(TQXScript*)>;

// Runs SQL scripts against a connection component: cuts the text into commands with a parser,
// validates or executes them, counts and reports the failures, writes the output to the console
// events and a spool file, keeps the script's macros and commits every N commands when asked.
//
// The run is in the caller's thread; AbortJob, the status and the progress may be used from
// another one. The lock guards the current command, TotalJobDone and the call stack.
//
// The script is the option holder of its physical command: its fetch, format, update and
// resource options (an option container whose parent is the connection component's) are what
// the command's statements run with. In traces and errors it is a child of its connection.
class TQXScript : public TQXComponent, public IQXScriptEngineIntf, public TQXScriptEngineBase,
                  public IQXStanErrorHandler, public IQXStanOptions {
  QX_COMPONENT_CLASS(TQXScript, TQXComponent)
  QX_PUBLISHED()
 public:
  explicit TQXScript(TComponent* AOwner = nullptr);
  ~TQXScript() override;
  TQXScript(const TQXScript&) = delete;
  TQXScript& operator=(const TQXScript&) = delete;

  HRESULT QueryInterface(const TGUID& AIID, void** AObj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  // The own script: all commands or one, executed or only validated; true when the run counted
  // no error.
  bool ExecuteAll();
  bool ExecuteStep();
  bool ValidateAll();
  bool ValidateStep();
  // Validates the file, and executes it when that succeeded.
  bool ExecuteFile(const String& AFileName);
  bool ExecuteFile(const String& AFileName, const std::vector<String>& AArguments);
  // The same for the given lines, as an unnamed in-memory script.
  bool ExecuteScript(TStrings* AScript);
  bool ExecuteScript(TStrings* AScript, const std::vector<String>& AArguments);
  // From any thread: stops the run, the statement in progress and the current command.
  void AbortJob(bool AWait = false);

  // --- IQXScriptEngineIntf
  TQXRDBMSKind GetRDBMSKind() override;
  IPtr<IQXPhysConnection> GetConnectionIntf() override { return FConnIntf; }
  IPtr<IQXPhysCommand> GetCommandIntf() override;
  TQXDatSTable* GetTable() override { return FTable.get(); }
  void CheckCommand() override;
  void CheckCommit(bool AForce) override;
  void CheckStartTransaction() override;
  void UpdateCommandSeparator() override;
  String ExpandString(const String& AStr) override;
  void CloseSpool() override;
  void UpdateSpool() override;
  void OpenConnection(const String& AConnectionString) override;
  void CloseConnection() override;
  void Disconnect(bool AAbortJob) override;
  bool ExecuteAll(TQXScriptParser* AParser) override { return RunParser(AParser, true, true); }
  bool ExecuteStep(TQXScriptParser* AParser) override { return RunParser(AParser, true, false); }
  bool ValidateAll(TQXScriptParser* AParser) override { return RunParser(AParser, false, true); }
  bool ValidateStep(TQXScriptParser* AParser) override { return RunParser(AParser, false, false); }
  void Progress() override;
  void ConPut(const String& AMessage, TQXScriptOuputKind AKind) override;
  void ConLockUpdate() override;
  void ConUnlockUpdate() override;
  void ConGet(const String& APrompt, String& AResult) override;
  void ConPause(const String& AText) override;
  void GetText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) override;
  void ReleaseText(const String& AFileName, TQXScriptTextMode AMode, TQXTextFile*& AText) override;
  void ExecuteHostCommand(const String& ACommand) override;

  // --- IQXStanErrorHandler: OnError, else the connection component's handler.
  void HandleException(IQXStanObject* AInitiator, std::unique_ptr<Exception>& AException) override;

  // --- IQXStanOptions, through the option container
  TQXFetchOptions* GetFetchOptions() override { return FOptionsIntf->GetFetchOptions(); }
  TQXFormatOptions* GetFormatOptions() override { return FOptionsIntf->GetFormatOptions(); }
  TQXUpdateOptions* GetUpdateOptions() override { return FOptionsIntf->GetUpdateOptions(); }
  TQXResourceOptions* GetResourceOptions() override { return FOptionsIntf->GetResourceOptions(); }
  IPtr<IQXStanOptions> GetParentOptions() override { return FOptionsIntf->GetParentOptions(); }
  void SetParentOptions(const IPtr<IQXStanOptions>& AOpts) override { FOptionsIntf->SetParentOptions(AOpts); }
  void ObjectDestroyed(TPersistent* AObj) override { FOptionsIntf->ObjectDestroyed(AObj); }
  TQXFetchOptions* GetFetchOptionsProp() const { return FOptionsIntf->GetFetchOptions(); }
  void SetFetchOptions(TQXFetchOptions* AValue) { GetFetchOptions()->Assign(AValue); }
  TQXFormatOptions* GetFormatOptionsProp() const { return FOptionsIntf->GetFormatOptions(); }
  void SetFormatOptions(TQXFormatOptions* AValue) { GetFormatOptions()->Assign(AValue); }
  TQXResourceOptions* GetResourceOptionsProp() const { return FOptionsIntf->GetResourceOptions(); }
  void SetResourceOptions(TQXResourceOptions* AValue) { GetResourceOptions()->Assign(AValue); }

  // --- TQXScriptEngineBase
  IPtr<IQXScriptEngineIntf> GetEngineIntf() override { return IPtr<IQXScriptEngineIntf>(this); }
  TQXScriptOptions* GetScriptOptions() override { return &FOptions; }
  TQXScriptStatus GetStatus() override { return FStatus.load(); }
  TQXPhysPreprocessor* GetPreprocessor() override { return FPrep.get(); }
  TQXScriptCommand* GetCurrentCommand() override;
  void SetCurrentCommand(TQXScriptCommand* ACommand) override;
  void ResetRDBMSKind() override { FRDBMSKind = TQXRDBMSKind::mkUnknown; }

  // --- properties
  const String& GetSQLScriptFileName() const { return FSQLScriptFileName; }
  void SetSQLScriptFileName(const String& AValue) { FSQLScriptFileName = AValue; }
  TQXSQLScripts* GetSQLScripts() const { return const_cast<TQXSQLScripts*>(&FSQLScripts); }
  void SetSQLScripts(TQXSQLScripts* AValue) { FSQLScripts.Assign(AValue); }
  TQXScriptOptions* GetScriptOptionsProp() const { return const_cast<TQXScriptOptions*>(&FOptions); }
  void SetScriptOptions(TQXScriptOptions* AValue) { FOptions.Assign(AValue); }
  TQXCustomConnection* GetConnection() const { return FConnection; }
  void SetConnection(TQXCustomConnection* AValue);
  TQXCustomTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TQXCustomTransaction* AValue);
  // The progress dialog of runs of all commands: shown at the start, told the progress, the
  // console output and the questions no handler answers, hidden at the end.
  TQXGUIxScriptDialog* GetScriptDialog() const { return FScriptDialog; }
  void SetScriptDialog(TQXGUIxScriptDialog* AValue);
  TQXMacros* GetMacros() const { return FMacros; }
  void SetMacros(TQXMacros* AValue) { FMacros->Assign(AValue); }
  TQXParams* GetParams() const { return FParams; }
  void SetParams(TQXParams* AValue) { FParams->Assign(AValue); }
  TStrings* GetArguments() const { return const_cast<TStringList*>(&FArguments); }
  void SetArguments(TStrings* AValue) { FArguments.Assign(AValue); }
  TStrings* GetAllSpools() { return &FAllSpools; }
  const String& GetLastSpoolFileName() const { return FLastSpoolFileName; }
  // One line "file (line N)" per parser from the outermost to the current command's.
  String GetCallStack();
  int32_t GetTotalJobSize() const { return FTotalJobSize; }
  int32_t GetTotalJobDone();
  int32_t GetTotalPct10Done() const { return FTotalPct10Done; }
  int32_t GetTotalErrors() const { return FTotalErrors; }
  int32_t GetProcessedAfterCommit() const { return FProcessedAfterCommit; }
  void SetProcessedAfterCommit(int32_t AValue) { FProcessedAfterCommit = AValue; }
  TPoint GetPosition() const { return FPosition; }
  void SetPosition(TPoint AValue) { FPosition = AValue; }
  // No in-memory script, or Position at or past the end of the first one.
  bool GetEOF();

  TQXConsolePutEvent OnConsolePut, OnSpoolPut;
  TQXConsoleGetEvent OnConsoleGet;
  std::function<void(TQXScript*, const String&)> OnPause;
  std::function<void(TQXScript*, bool)> OnConsoleLockUpdate;
  TQXHostCommandEvent OnHostCommand;
  TQXTextEvent OnGetText, OnReleaseText;
  TQXScriptErrorEvent OnError;
  // Every failure the run counts, whether or not the console shows it: the failing command's
  // script (empty for the in-memory one), the line its text starts on (1-based) and the error.
  std::function<void(TQXScript*, const String& AFileName, int32_t ALine, const Exception& AError)> OnCommandFailed;
  TQXScriptEvent OnProgress, BeforeScript, AfterScript, BeforeExecute, AfterExecute;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  bool RunOwn(bool AExecute, bool AAll);
  bool RunParser(TQXScriptParser* AParser, bool AExecute, bool AAll);
  bool ValidateThenExecute();
  void InstallArguments(std::vector<std::pair<String, String>>& AKept);
  void RestoreArguments(const std::vector<std::pair<String, String>>& AKept);
  void ReportError(const Exception& AException);
  void ReleaseIntfs();
  void ConnectChanged(bool AConnecting);
  void SetRowIdMacro();
  // The parent of the option container: the connection component's options.
  IPtr<IQXStanOptions> ParentOptions();
  // The transaction that CommitEachNCommands works in.
  IPtr<IQXPhysTransaction> GetWorkTransaction();
  // The dialog of this run, or null when none is shown.
  IQXGUIxScriptDialog* ShownDialog() const { return FDialogShown && FScriptDialog ? FScriptDialog->GetScriptDialog() : nullptr; }

  // What the script dialog reads of the run (the script's own call stack is a text).
  class TDialogInfo;
  IPtr<IQXGUIxScriptDialogInfoProvider> FDialogInfo;
  TQXGUIxScriptDialog* FScriptDialog = nullptr;
  bool FDialogShown = false;

  TQXCompStanObject FStanObject{this, [this]() -> TComponent* { return FConnection; }};
  IPtr<IQXStanOptions> FOptionsIntf;
  TQXScriptOptions FOptions{this};
  String FSQLScriptFileName;
  TQXSQLScripts FSQLScripts;
  TQXCustomConnection* FConnection = nullptr;
  TQXCustomTransaction* FTransaction = nullptr;
  TQXParams* FParams;
  TQXMacros* FMacros;
  TStringList FArguments, FAllSpools;
  String FLastSpoolFileName;
  TQXTextFile* FSpool = nullptr;
  std::unique_ptr<TQXPhysPreprocessor> FPrep;
  std::unique_ptr<TQXDatSTable> FTable;
  IPtr<IQXPhysConnection> FConnIntf;
  IPtr<IQXPhysCommand> FCmdIntf;  // guarded by FLock: an abort reaches it from another thread
  TQXScriptCommand* FCurrentCommand = nullptr;  // guarded by FLock
  // The command being executed or validated, which an abort reaches; guarded by FLock.
  class TRunningCommand;
  TQXScriptCommand* FRunningCommand = nullptr;
  std::recursive_mutex FLock;
  std::atomic<TQXScriptStatus> FStatus{TQXScriptStatus::ssInactive};
  // An abort asked for during the current run: the engine's command reads it as each execution,
  // open or fetch starts, so an abort that came just before a statement started still stops it.
  // Cleared when a run starts; an abort while no run goes is not kept.
  std::atomic<bool> FAbortPending{false};
  TQXRDBMSKind FRDBMSKind = TQXRDBMSKind::mkUnknown;
  int32_t FTotalJobSize = 0, FTotalJobDone = 0, FTotalErrors = 0, FProcessedAfterCommit = 0;
  std::atomic<int32_t> FTotalPct10Done{0};
  TPoint FPosition;
};

}  // namespace Quonix
