// The substitution variable commands: DEFine and UNDEFine over the script's macros.
#include "uQXCompScriptCommands.h"

#include "RtlString.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

using K = TQXScriptOuputKind;

TQXMacros* MacrosOf(TQXScriptCommand* ACommand) {
  TQXScript* script = dynamic_cast<TQXScript*>(ACommand->GetEngine());
  return script ? script->GetMacros() : nullptr;
}

// The rest of the line cut at commas, blanks and tabs; the non-empty parts.
void ReadNames(TQXScriptParser* AParser, TStrings* ANames) {
  const String line = AParser->GetLine();
  String name;
  for (size_t i = 0; i <= line.size(); ++i) {
    const WideChar c = i < line.size() ? line[i] : u',';
    if (c == u',' || c == u' ' || c == u'\t') {
      if (!name.empty()) ANames->Add(name);
      name.clear();
    } else {
      name += c;
    }
  }
}

String DumpNames(const String& AHead, TStrings* ANames) {
  String s;
  for (int i = 0; i < ANames->GetCount(); ++i)
    s += (i > 0 ? String(u", ") : String()) + u"0=\"" + ANames->GetStrings(i) + u"\"";
  return AHead + u" [" + s + u"]";
}

}  // namespace

// =============================================================================================
// DEFine

String TQXDefineScriptCommand::Dump() {
  String s;
  if (FMode < 0)
    s = u"show all";
  else if (FMode == 0)
    s = u"show def=\"" + FName + u"\"";
  else
    s = u"set def=\"" + FName + u"\", val=\"" + FValue + u"\"";
  return u"<define> [" + s + u"]";
}

String TQXDefineScriptCommand::Help() {
  return u"DEFine [<name> | <name>=<value>] - prints all, the specified or sets the specified macro value";
}

bool TQXDefineScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  FName = p->GetIdentifier();
  if (FName.empty()) {
    FMode = -1;
    return true;
  }
  p->SkipWS();
  if (p->GetCh() != u'=') {
    FMode = 0;
    return true;
  }
  p->GetChar();
  FMode = 1;
  FValue = p->GetString();
  if (FValue.empty()) QXScriptCommandError(806);
  return true;
}

void TQXDefineScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXMacros* macros = MacrosOf(this);
  if (macros == nullptr) return;
  const auto line = [](TQXMacro* AMacro) { return u"DEFINE " + AMacro->GetName() + u" = " + AMacro->GetAsString(); };
  if (FMode < 0) {
    for (int i = 0; i < macros->GetCount(); ++i) e->ConPut(line(macros->GetItems(i)), K::soMacro);
  } else if (FMode == 0) {
    if (TQXMacro* m = macros->FindMacro(e->ExpandString(FName)))
      e->ConPut(line(m), K::soMacro);
    else
      e->ConPut(u"Symbol " + FName + u" is UNDEFINED", K::soMacro);
  } else {
    const String name = e->ExpandString(FName);
    TQXMacro* m = macros->FindMacro(name);
    if (m == nullptr) {
      m = macros->Add();
      m->SetName(name);
    }
    m->SetData(Variant(e->ExpandString(FValue)), TQXMacroDataType::mdRaw);
  }
}

void TQXDefineScriptCommand::Validate() {
  if (FMode == 1) Execute();
}

// =============================================================================================
// UNDEFine

String TQXUndefineScriptCommand::Dump() { return DumpNames(u"<undefine>", &FVars); }

String TQXUndefineScriptCommand::Help() { return u"UNDEFine <var1> [..., <varN>] - undefines specified macros"; }

bool TQXUndefineScriptCommand::Parse(const String&) {
  ReadNames(GetParser(), &FVars);
  return true;
}

void TQXUndefineScriptCommand::Execute() {
  TQXMacros* macros = MacrosOf(this);
  if (macros == nullptr) return;
  for (int i = 0; i < FVars.GetCount(); ++i)
    if (TQXMacro* m = macros->FindMacro(GetEngineIntf()->ExpandString(FVars.GetStrings(i)))) macros->Delete(m->GetIndex());
}

}  // namespace Quonix
