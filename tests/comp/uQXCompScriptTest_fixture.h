// A fake script engine and fake command classes for the parser and the registry: the engine's
// state the parser reads, the echo it writes; commands that record what they parsed.
#pragma once

#include <memory>
#include <vector>

#include "RtlString.h"
#include "uQXCompScript.h"

namespace Quonix::ScriptTest {

// Stands in for everything around the script parser, so that its cuts can be compared as plain
// strings. The engine answers the parser's questions from public fields a test sets beforehand,
// and keeps the echo lines it is sent. Each command class reads its arguments back through
// GetParser() inside Parse, stores them in Kwd and Arg, and Dump joins them behind the class name.
// MakeRegistry maps keywords to these classes, and TScriptText joins bytes, text file and parser.
// The options and the registry are lent to TScriptText as plain pointers, so their owner has to
// outlive it.
class TFakeScriptEngine : public IQXScriptEngineIntf, public TQXScriptEngineBase {
 public:
  TFakeScriptEngine() = default;
  TFakeScriptEngine(const TFakeScriptEngine&) = delete;
  TFakeScriptEngine& operator=(const TFakeScriptEngine&) = delete;
  ~TFakeScriptEngine() override = default;

  // Constructed with this engine while the members below are still uninitialised. KindResets gets
  // its zero only after the Options constructor has run, so the count covers later changes only.
  TQXScriptOptions Options{this};
  // The dialect the parser works by. Tests set it before cutting, since dollar quotes, string
  // escapes and procedural blocks all depend on it.
  TQXRDBMSKind Kind = TQXRDBMSKind::mkUnknown;
  // Starts as running because echo is expected then; a test that sets ssValidating expects the
  // same commands but no echo.
  TQXScriptStatus Status = TQXScriptStatus::ssRunning;
  // Borrowed: the caller of ExtractCommand owns the command, and nothing here deletes it.
  TQXScriptCommand* Current = nullptr;
  std::vector<String> Echo;
  int KindResets = 0;

  // Not counted: the engine lives as long as the test.
  HRESULT QueryInterface(const TGUID&, void**) override { return -1; }
  // Together with _Release this makes the counting a no-op, so the IPtr that GetEngineIntf returns
  // cannot destroy an engine living on the stack or inside another object.
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  TQXRDBMSKind GetRDBMSKind() override { return Kind; }
  IPtr<IQXPhysConnection> GetConnectionIntf() override { return {}; }
  IPtr<IQXPhysCommand> GetCommandIntf() override { return {}; }
  TQXDatSTable* GetTable() override { return nullptr; }
  void CheckCommand() override {}
  void CheckCommit(bool) override {}
  void CheckStartTransaction() override {}
  void UpdateCommandSeparator() override {}
  // Hands the text back unchanged, so what a command records is what stood in the script.
  String ExpandString(const String& AStr) override { return AStr; }
  void CloseSpool() override {}
  void UpdateSpool() override {}
  void OpenConnection(const String&) override {}
  void CloseConnection() override {}
  void Disconnect(bool) override {}
  bool ExecuteAll(TQXScriptParser*) override { return true; }
  bool ExecuteStep(TQXScriptParser*) override { return true; }
  bool ValidateAll(TQXScriptParser*) override { return true; }
  bool ValidateStep(TQXScriptParser*) override { return true; }
  void Progress() override {}
  void ConPut(const String& AMessage, TQXScriptOuputKind AKind) override {
    // Other kinds of output are dropped, which lets a test compare Echo as a whole list.
    if (AKind == TQXScriptOuputKind::soEcho) Echo.push_back(AMessage);
  }
  void ConLockUpdate() override {}
  void ConUnlockUpdate() override {}
  void ConGet(const String&, String&) override {}
  void ConPause(const String&) override {}
  void GetText(const String&, TQXScriptTextMode, TQXTextFile*&) override {}
  void ReleaseText(const String&, TQXScriptTextMode, TQXTextFile*&) override {}
  void ExecuteHostCommand(const String&) override {}

  IPtr<IQXScriptEngineIntf> GetEngineIntf() override { return IPtr<IQXScriptEngineIntf>(this); }
  TQXScriptOptions* GetScriptOptions() override { return &Options; }
  TQXScriptStatus GetStatus() override { return Status; }
  TQXPhysPreprocessor* GetPreprocessor() override { return nullptr; }
  TQXScriptCommand* GetCurrentCommand() override { return Current; }
  void SetCurrentCommand(TQXScriptCommand* ACommand) override { Current = ACommand; }
  // Called back by the options; the options test reads the counter to see how often the engine was
  // told.
  void ResetRDBMSKind() override { ++KindResets; }
};

// Records the keyword and the argument its Parse read; Dump gives "Class|keyword|argument".
class TRecordingCommand : public TQXScriptCommand {
  QX_SCRIPT_COMMAND_CLASS(TRecordingCommand, TQXScriptCommand)
 public:
  using TQXScriptCommand::TQXScriptCommand;
  String Kwd;
  String Arg;
  // Takes the class name from the object at run time, so one Dump serves all the subclasses:
  // "spool out.txt" gives "TSpoolCmd|SPOOL|out.txt".
  String Dump() override { return ClassType()->ClassName() + u"|" + Kwd + u"|" + Arg; }
};

// Plain SQL and PL/SQL: the text as handed over.
class TSQLCmd : public TRecordingCommand {
  QX_SCRIPT_COMMAND_CLASS(TSQLCmd, TRecordingCommand)
 public:
  using TRecordingCommand::TRecordingCommand;
  // Here the parser passes the whole command text, not a keyword. Kwd stays empty, which is why
  // such dumps have two bars in a row: "TSQLCmd||select 1".
  bool Parse(const String& AText) override {
    Arg = AText;
    return true;
  }
};
// Behaves like TSQLCmd; only the class name in the dump tells that the parser took the text for a
// procedural unit.
class TPLSQLCmd : public TSQLCmd {
  QX_SCRIPT_COMMAND_CLASS(TPLSQLCmd, TSQLCmd)
 public:
  using TSQLCmd::TSQLCmd;
};

// The rest of the line.
class TLineCmd : public TRecordingCommand {
  QX_SCRIPT_COMMAND_CLASS(TLineCmd, TRecordingCommand)
 public:
  using TRecordingCommand::TRecordingCommand;
  // The leading capitals are the shortest form accepted, the small letters may be left off from
  // the end: "DEFine" matches DEF, DEFI and so on, while "COPY" needs all four letters. A subclass
  // hides this list with its own static Keywords.
  static void Keywords(TStrings* AKwds) {
    for (const char16_t* k : {u"ACCept", u"COPY", u"DEFine", u"DELIMiter", u"DISconnect", u"EXIT", u"QUIT",
                              u"STOP", u"HELP", u"?", u"HOst", u"SHELL", u"!!", u"PAUse", u"PROmpt", u"PRInt",
                              u"REMark", u"UNDEFine", u"VARiable", u"DROP DATABASE"})
      AKwds->Add(k);
  }
  // AKwd is the word as matched, in upper case and possibly shortened: "def x=1" arrives as "DEF",
  // and GetLine then yields "x=1".
  bool Parse(const String& AKwd) override {
    Kwd = AKwd;
    Arg = GetParser()->GetLine();
    return true;
  }
};

class TSpoolCmd : public TLineCmd {
  QX_SCRIPT_COMMAND_CLASS(TSpoolCmd, TLineCmd)
 public:
  using TLineCmd::TLineCmd;
  static void Keywords(TStrings* AKwds) {
    AKwds->Add(u"SPOol");
    AKwds->Add(u"OUTput");
  }
  bool Parse(const String& AKwd) override {
    Kwd = AKwd;
    // Reading starts right behind the matched keyword, so "spoölx" gives the keyword SPO and the
    // argument "ölx".
    Arg = GetParser()->GetString();
    return true;
  }
};

// "@" and "@@" (the second "@" follows the keyword), "START", "INput": a file name.
class TRunCmd : public TRecordingCommand {
  QX_SCRIPT_COMMAND_CLASS(TRunCmd, TRecordingCommand)
 public:
  using TRecordingCommand::TRecordingCommand;
  static void Keywords(TStrings* AKwds) {
    for (const char16_t* k : {u"@", u"@@", u"START", u"INput"}) AKwds->Add(k);
  }
  bool Parse(const String& AKwd) override {
    Kwd = AKwd;
    // For "@@nested.sql" the parser passes "@" and the current character is the second "@".
    // GetChar has to step over it, or it would be left in front of the file name.
    if (AKwd == u"@" && GetParser()->GetCh() == u'@') {
      Kwd = u"@@";
      GetParser()->GetChar();
    }
    Arg = GetParser()->GetString();
    return true;
  }
};

// "EXECute", "CALL": refuses "EXECUTE BLOCK", which is SQL of the database.
class TExecCmd : public TRecordingCommand {
  QX_SCRIPT_COMMAND_CLASS(TExecCmd, TRecordingCommand)
 public:
  using TRecordingCommand::TRecordingCommand;
  static void Keywords(TStrings* AKwds) {
    AKwds->Add(u"EXECute");
    AKwds->Add(u"CALL");
  }
  bool Parse(const String& AKwd) override {
    Kwd = AKwd;
    Arg = GetParser()->GetLine();
    // A search from the right limited to position 0 tests only the beginning of the argument.
    // "exec block" therefore returns false, and the parser cuts the whole text as an SQL command
    // instead.
    return UpperCase(Trim(Arg)).rfind(u"BLOCK", 0) != 0;
  }
};

// "CONnect": the connection string is masked in the echo.
class TConnectCmd : public TLineCmd {
  QX_SCRIPT_COMMAND_CLASS(TConnectCmd, TLineCmd)
 public:
  using TLineCmd::TLineCmd;
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"CONnect"); }
  String GetEchoText(const String& AText) override {
    const size_t slash = AText.find(u'/');
    return slash == String::npos ? AText : AText.substr(0, slash) + u"/*****";
  }
};

// "SET": one reader call per word after it, chosen by the word: ON/OFF, a number, a character,
// a string; the readers' results joined by ",".
class TSetCmd : public TRecordingCommand {
  QX_SCRIPT_COMMAND_CLASS(TSetCmd, TRecordingCommand)
 public:
  using TRecordingCommand::TRecordingCommand;
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"SET"); }
  bool Parse(const String& AKwd) override {
    Kwd = AKwd;
    TQXScriptParser* p = GetParser();
    // Upper-cased by the reader, so the script may write the selecting word in any case.
    const String what = p->GetUCWord();
    // The 7 and the 59 are what the readers return for ON, and OFF gives -1: "set number on"
    // records 7, "set number 42" records 42, "set char |" records 124. REJECT returns false, which
    // turns the line into SQL, and an unknown word raises error 804.
    if (what == u"ONOFF")
      Arg = IntToStr(p->GetOnOff());
    else if (what == u"NUMBER")
      Arg = IntToStr(p->GetNumber(7));
    else if (what == u"CHAR")
      Arg = IntToStr(p->GetOnOfChar(59));
    else if (what == u"TERM")
      Arg = p->GetString(true);
    else if (what == u"IDENT")
      Arg = p->GetIdentifier();
    else if (what == u"FULL")
      Arg = p->GetStringInFull();
    else if (what == u"LINE")
      Arg = p->GetLine();
    else if (what == u"REJECT")
      return false;
    else
      p->InvalidSyntax();
    return true;
  }
};

class TCreateDBCmd : public TLineCmd {
  QX_SCRIPT_COMMAND_CLASS(TCreateDBCmd, TLineCmd)
 public:
  using TLineCmd::TLineCmd;
  // A keyword of two words joined by one space. The script may break the line between them; Parse,
  // inherited from TLineCmd, still receives "CREATE DATABASE".
  static void Keywords(TStrings* AKwds) { AKwds->Add(u"CREATE DATABASE"); }
};

// A registry with the built-in keyword table spread over the fake classes.
inline std::unique_ptr<TQXScriptCommandRegistry> MakeRegistry() {
  auto r = std::make_unique<TQXScriptCommandRegistry>();
  // The registry tests count these seven calls: a class added later is expected at index 7. Adding
  // a class here shifts those numbers.
  r->AddCommand(TRunCmd::StaticClass());
  r->AddCommand(TConnectCmd::StaticClass());
  r->AddCommand(TExecCmd::StaticClass());
  r->AddCommand(TSetCmd::StaticClass());
  r->AddCommand(TSpoolCmd::StaticClass());
  r->AddCommand(TLineCmd::StaticClass());
  r->AddCommand(TCreateDBCmd::StaticClass());
  // The two defaults take text that no keyword claims. They are not part of the registry's count.
  r->SetDefaultSQLCommandClass(TSQLCmd::StaticClass());
  r->SetDefaultPLSQLCommandClass(TPLSQLCmd::StaticClass());
  return r;
}

// A script text in an encoding over a memory stream, with its parser.
struct TScriptText {
  // Declared before Parser because members are destroyed in reverse order: the parser holds a
  // plain pointer to this text and has to go first.
  std::unique_ptr<TQXTextFile> Text;
  std::unique_ptr<TQXScriptParser> Parser;

  // The text's bytes as they are (a preamble put in front when asked).
  TScriptText(const RawByteString& ABytes, TQXEncoding AEncoding, TQXScriptOptions* AOptions,
              TQXScriptCommandRegistry* ARegistry, bool APreamble) {
    RawByteString bytes;
    // The byte order mark of little-endian UTF-16 or of UTF-8. Neither holds a zero byte, so
    // assigning from a literal keeps it whole.
    if (APreamble) bytes = AEncoding == TQXEncoding::ecUTF16 ? "\xFF\xFE" : "\xEF\xBB\xBF";
    bytes += ABytes;
    // Copies by iterator range, so zero bytes inside the script survive; every ASCII character in
    // UTF-16 has one.
    auto* stream = new TBytesStream(TBytes(bytes.begin(), bytes.end()));
    Text = std::make_unique<TQXTextFile>(stream, true, true, false, AEncoding, TQXTextEndOfLine::elDefault);
    // The name "test.sql" comes back in error messages, and tests search for it there.
    Parser = std::make_unique<TQXScriptParser>(u"test.sql", nullptr, Text.get(), AOptions);
    Parser->SetRegistry(ARegistry);
  }
  // For UTF-16 the string's own memory is taken as bytes, two per code unit, in the machine's byte
  // order. The default for APreamble exists only here; a caller passing raw bytes has to give it.
  TScriptText(const String& AScript, TQXEncoding AEncoding, TQXScriptOptions* AOptions,
              TQXScriptCommandRegistry* ARegistry, bool APreamble = false)
      : TScriptText(AEncoding == TQXEncoding::ecUTF16
                        ? RawByteString(reinterpret_cast<const char*>(AScript.data()), AScript.size() * 2)
                        : Utf8Encode(AScript),
                    AEncoding, AOptions, ARegistry, APreamble) {}
};

}  // namespace Quonix::ScriptTest
