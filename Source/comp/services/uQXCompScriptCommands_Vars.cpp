// The variable commands: DEFine and UNDEFine over the script's macros (substitution variables),
// VARiable, PRInt and ACCept over its parameters (bind variables).
#include "uQXCompScriptCommands.h"

#include "RtlBcd.h"
#include "RtlDateTime.h"
#include "RtlLocale.h"
#include "RtlNumber.h"
#include "RtlString.h"
#include "RtlVarCustom.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

namespace Quonix {

namespace {

using K = TQXScriptOuputKind;

// Null when the command runs under an engine that is not a TQXScript. The callers then return
// without doing anything, so DEFINE and UNDEFINE have no effect there.
TQXMacros* MacrosOf(TQXScriptCommand* ACommand) {
  TQXScript* script = dynamic_cast<TQXScript*>(ACommand->GetEngine());
  return script ? script->GetMacros() : nullptr;
}

// The type's name as the listings show it: "FMTBcd", "WideString".
String FieldTypeName(TFieldType AType) { return GetEnumName(AType).substr(2); }

// Null under the same condition as MacrosOf, and the callers must test it before use.
TQXParams* ParamsOf(TQXScriptCommand* ACommand) {
  TQXScript* script = dynamic_cast<TQXScript*>(ACommand->GetEngine());
  return script ? script->GetParams() : nullptr;
}

// The declared variable of the name; a missing one fails the command with the class library's
// message, which the run reports and counts.
TQXParam* VariableByName(TQXParams* AParams, const String& AName) {
  // RunParser treats only EQXException as a failed command and goes on after it. Any other
  // exception would end the whole run, so the plain Exception is turned into an EQXException with
  // code 0 and the same message. The first handler lets an EQXException through with its own code.
  try {
    return AParams->ParamByName(AName);
  } catch (const EQXException&) {
    throw;
  } catch (const Exception& E) {
    throw EQXException(0, E.GetMessage());
  }
}

// The value of AText for a variable of AType: exact decimals and floats with the settings'
// decimal separator, dates with their date format. False when the text is no such value or the
// type takes no text.
bool TextToValue(TFieldType AType, const String& AText, const TFormatSettings& AFS, Variant& AValue) {
  // Strings are taken as they are, blanks included, while numbers and dates are trimmed first.
  // AValue is written only when the result is true, so callers can test before they change a
  // variable.
  switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString: AValue = Variant(AText); return true;
    case TFieldType::ftFloat: {
      double d = 0;
      if (!TryStrToFloat(Trim(AText), d, AFS)) return false;
      AValue = Variant(d);
      return true;
    }
    case TFieldType::ftFMTBcd: {
      TBcd b;
      // Goes straight from text to decimal without a double in between, so 0.1 stays exactly 0.1.
      if (!TryStrToBcd(Trim(AText), b, AFS.DecimalSeparator)) return false;
      AValue = VarFMTBcdCreate(b);
      return true;
    }
    case TFieldType::ftDateTime: {
      TDateTime dt;
      if (!TryStrToDateTime(Trim(AText), dt, AFS)) return false;
      AValue = Variant(dt);
      return true;
    }
    default: return false;
  }
}

[[noreturn]] void NotAValue(const String& AText, TFieldType AType) {
  // Thrown as EQXException, so the run reports the bad value as a failed command and can continue.
  throw EQXException(0, u"'" + AText + u"' is not a valid " + FieldTypeName(AType) + u" value");
}

// Every element of the variable gets the value: an array variable binds one row per element.
void FillValue(TQXParam* AParam, const Variant& AValue) {
  for (int i = 0; i < AParam->GetArraySize(); ++i) AParam->SetAsVariants(i, AValue);
}

String DirectionName(TParamType AType) {
  switch (AType) {
    case TParamType::ptInput: return u"INPUT";
    case TParamType::ptOutput: return u"OUTPUT";
    case TParamType::ptInputOutput: return u"INOUT";
    // Other directions give an empty text. List asks only for a direction that is not ptUnknown.
    default: return String();
  }
}

// Pads to 13 columns so that the values line up: "datatype" has 8 characters and gets 5 blanks.
// The comparison comes first because the lengths are unsigned, and 13 minus a longer length would
// wrap round to a huge count.
String PadLabel(const String& ALabel) { return ALabel + String(ALabel.size() < 13 ? 13 - ALabel.size() : 0, u' '); }

// The text cut to the width or padded with blanks on the side away from the alignment.
String Fit(const String& AText, int AWidth, bool ALeft) {
  // A negative width counts as 0 and gives an empty text. With width 5, "42" becomes "42" and
  // three blanks when left aligned and three blanks and "42" when right aligned. With width 4,
  // "abcdef" is cut to "abcd" whichever side is chosen.
  const size_t w = static_cast<size_t>(std::max(AWidth, 0));
  if (AText.size() >= w) return AText.substr(0, w);
  const String pad(w - AText.size(), u' ');
  return ALeft ? AText + pad : pad + AText;
}

// The rest of the line cut at commas, blanks and tabs; the non-empty parts.
void ReadNames(TQXScriptParser* AParser, TStrings* ANames) {
  const String line = AParser->GetLine();
  String name;
  // The loop runs one step past the end and sees a comma there, which flushes the last name
  // without extra code after the loop. For "a, b" the comma adds a, the blank finds an empty name
  // and adds nothing, and the final step adds b.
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
  // FMode chooses the form: below 0 all macros are shown, 0 shows the one named and 1 sets it.
  // Parse decides it, and Execute and Validate rely on it.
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

// No name means show all, a name without an equals sign means show that one, and a name with one
// means set. An equals sign with nothing after it raises error 806, so DEFINE cannot set an empty
// value.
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
  // Takes the equals sign itself off the text, so that GetString starts at the value.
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
    // Names are expanded before the lookup, so a name may itself contain a macro. The message for
    // an unknown one shows the name as it was written, not as expanded.
    if (TQXMacro* m = macros->FindMacro(e->ExpandString(FName)))
      e->ConPut(line(m), K::soMacro);
    else
      e->ConPut(u"Symbol " + FName + u" is UNDEFINED", K::soMacro);
  } else {
    const String name = e->ExpandString(FName);
    // An existing macro is reused, so a second DEFINE of a name replaces the value instead of
    // adding another macro.
    TQXMacro* m = macros->FindMacro(name);
    if (m == nullptr) {
      m = macros->Add();
      m->SetName(name);
    }
    // The value is expanded now, once. If it refers to another macro, changing that macro later
    // does not change this one.
    m->SetData(Variant(e->ExpandString(FValue)), TQXMacroDataType::mdRaw);
  }
}

// Setting a macro is carried out while validating too, because later commands of the same pass may
// refer to it. The two show forms would only print, so they are left to the real run.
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
  // Names without a macro are passed over without a message. Each macro is looked up just before
  // it is deleted, because a deletion moves the indexes of those after it.
  for (int i = 0; i < FVars.GetCount(); ++i)
    if (TQXMacro* m = macros->FindMacro(GetEngineIntf()->ExpandString(FVars.GetStrings(i)))) macros->Delete(m->GetIndex());
}

}  // namespace Quonix

namespace Quonix {

// =============================================================================================
// VARiable

String TQXVariableScriptCommand::Dump() {
  String s;
  if (FMode < 0)
    s = u"show all";
  else if (FMode == 0)
    s = u"show var=\"" + FVariable + u"\"";
  else
    s = u"set var=\"" + FVariable + u"\", dt=" + FieldTypeName(FDataType) + u", sz=" + IntToStr(FSize) +
        u", tabsz=" + IntToStr(FTableSize) + u", partp=" + IntToStr(static_cast<int>(FParamType)) + u", val=" + FValue;
  return u"<variable> [" + s + u"]";
}

String TQXVariableScriptCommand::Help() {
  return u"VARiable [<name> (NUMber|CHAR|NCHAR) [(<size>)]] [TABle <size>]\r\n"
         u"    [IN|OUT|INOUT] [=<value>] - prints all variables or defines variable";
}

// The forms are told apart as for DEFINE, but with type words between the name and the equals
// sign. VAR x shows x, VAR x = 5 sets it without naming a type, and VAR x CHAR(10) IN = abc gives
// type, size, direction and value.
bool TQXVariableScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  FVariable = p->GetIdentifier();
  if (FVariable.empty()) {
    FMode = -1;
    return true;
  }
  String w = p->GetUCWord();
  p->SkipWS();
  // An empty word means either the end of the text or a sign such as the equals sign. Only in the
  // first case is this the show form.
  if (w.empty() && p->GetCh() != u'=') {
    FMode = 0;
    return true;
  }
  FMode = 1;
  for (; !w.empty(); w = p->GetUCWord()) {
    if (QXKeywordMatch(w, u"NUMBER", 3)) {
      FDataType = TFieldType::ftFMTBcd;
    } else if (QXKeywordMatch(w, u"CHAR", 4) || QXKeywordMatch(w, u"NCHAR", 5) || QXKeywordMatch(w, u"VARCHAR2", 7) ||
               QXKeywordMatch(w, u"NVARCHAR2", 8)) {
      // The first letter decides: NCHAR and NVARCHAR2 give a wide string, CHAR and VARCHAR2 a
      // plain one. The size is set to -1 first, which tells Execute that none was written.
      FDataType = w[0] == u'N' ? TFieldType::ftWideString : TFieldType::ftString;
      FSize = -1;
      p->SkipWS();
      if (p->GetCh() == u'(') {
        p->GetChar();
        FSize = p->GetNumber(0);
        p->SkipWS();
        // Once the bracket is open it must be closed after the number, or the command fails with
        // error 807.
        if (p->GetCh() != u')') QXScriptCommandError(807);
        p->GetChar();
      }
    } else if (QXKeywordMatch(w, u"TABLE", 3)) {
      FTableSize = p->GetNumber(0);
    } else if (QXKeywordMatch(w, u"INPUT", 2)) {
      FParamType = TParamType::ptInput;
    } else if (QXKeywordMatch(w, u"OUTPUT", 3)) {
      FParamType = TParamType::ptOutput;
    } else if (QXKeywordMatch(w, u"INOUT", 3)) {
      FParamType = TParamType::ptInputOutput;
    } else {
      // Unlike SET and ACCEPT, an unknown word is an error here and is not passed over.
      QXScriptCommandError(808);
    }
  }
  p->SkipWS();
  // The value comes last; the word loop above has stopped because the equals sign is no word.
  if (p->GetCh() == u'=') {
    p->GetChar();
    FHasValue = true;
    FValue = p->GetString();
  }
  return true;
}

void TQXVariableScriptCommand::List(TQXParam* AParam) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  e->ConPut(PadLabel(u"variable") + AParam->GetName(), K::soParam);
  String type;
  switch (AParam->GetDataType()) {
    case TFieldType::ftString: type = u"CHAR(" + IntToStr(AParam->GetSize()) + u")"; break;
    case TFieldType::ftWideString: type = u"NCHAR(" + IntToStr(AParam->GetSize()) + u")"; break;
    case TFieldType::ftFloat:
    case TFieldType::ftFMTBcd: type = u"NUMBER"; break;
    default: type = FieldTypeName(AParam->GetDataType());
  }
  e->ConPut(PadLabel(u"datatype") + type, K::soParam);
  // Direction and array size are listed only when they tell something: a direction that has been
  // set, and an array size other than 1.
  if (AParam->GetParamType() != TParamType::ptUnknown)
    e->ConPut(PadLabel(u"direction") + DirectionName(AParam->GetParamType()), K::soParam);
  if (AParam->GetArraySize() != 1) e->ConPut(PadLabel(u"array size") + IntToStr(AParam->GetArraySize()), K::soParam);
}

void TQXVariableScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXParams* params = ParamsOf(this);
  if (params == nullptr) return;
  if (FMode < 0) {
    for (int i = 0; i < params->GetCount(); ++i) {
      // The blank line goes between variables, so there is none after the last.
      if (i > 0) e->ConPut(String(), K::soSeparator);
      List(params->GetItems(i));
    }
    return;
  }
  const String name = e->ExpandString(FVariable);
  if (FMode == 0) {
    // Showing one variable that does not exist raises an error, while the set form below creates
    // it.
    List(VariableByName(params, name));
    return;
  }
  TQXParam* p = params->FindParam(name);
  if (p == nullptr) {
    p = params->Add();
    p->SetName(name);
  }
  // A variable that exists keeps whatever the command does not mention. Here the type changes only
  // when a type word was written.
  if (FDataType != TFieldType::ftUnknown) p->SetDataType(FDataType);
  TParamType dir = FParamType;
  // On Oracle a variable declared without a direction becomes input and output. The next line
  // applies this default only to a variable that has no direction yet, so declaring it again
  // without one keeps the old direction.
  if (dir == TParamType::ptUnknown && e->GetRDBMSKind() == TQXRDBMSKind::mkOracle) dir = TParamType::ptInputOutput;
  if (p->GetParamType() == TParamType::ptUnknown || FParamType != TParamType::ptUnknown) p->SetParamType(dir);
  // A written size replaces the old one. CHAR without a size leaves FSize at -1: a variable of
  // size 20 stays at 20, and a new one of size 0 is given max(-1, 0), which is 0.
  if (p->GetSize() == 0 || FSize > 0) p->SetSize(std::max(FSize, 0));
  // TABLE with a positive size makes a PL/SQL table of that many elements. Without it the array
  // size comes from the script's PARAMARRAY setting. Either way it has to be set before FillValue,
  // which writes one value per element.
  if (FTableSize > 0) {
    p->SetArrayType(TQXParamArrayType::atPLSQLTable);
    p->SetArraySize(FTableSize);
  } else {
    p->SetArraySize(GetEngine()->GetScriptOptions()->GetParamArraySize());
  }
  if (!FHasValue) return;
  // Compared before expansion, so the word null as written clears the variable, while a macro
  // whose value is null is converted like any other text.
  if (SameText(FValue, u"null")) {
    p->Clear();
    return;
  }
  const String text = e->ExpandString(FValue);
  Variant v;
  // A variable without a type takes the text itself. For a typed one the text must convert, or the
  // command fails; by then the type, direction and size given above have already been set.
  if (p->GetDataType() == TFieldType::ftUnknown)
    v = Variant(text);
  else if (!TextToValue(p->GetDataType(), text, FormatSettings(), v))
    NotAValue(text, p->GetDataType());
  FillValue(p, v);
}

// =============================================================================================
// PRInt

String TQXPrintScriptCommand::Dump() { return DumpNames(u"<print>", &FVars); }

String TQXPrintScriptCommand::Help() { return u"PRInt <var 1> [..., <varN>] - prints value of the specified variables"; }

// False hands the text back as not being this command. That happens only for the full word PRINT
// on SQL Server, so the shorter PRI still prints variables there.
bool TQXPrintScriptCommand::Parse(const String& AKwd) {
  // The server's own PRINT statement.
  if (AKwd == u"PRINT" && GetEngineIntf()->GetRDBMSKind() == TQXRDBMSKind::mkMSSQL) return false;
  ReadNames(GetParser(), &FVars);
  return true;
}

void TQXPrintScriptCommand::PrintOne(const String& AName) {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXParams* params = ParamsOf(this);
  if (params == nullptr) return;
  // A missing variable raises an exception here, which Execute catches for each name.
  TQXParam* p = params->ParamByName(e->ExpandString(AName));
  // Twenty columns, left aligned, unless the type says otherwise. Strings use their declared size,
  // and numbers use their precision and are right aligned.
  int width = 20;
  bool left = true;
  switch (p->GetDataType()) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
      if (p->GetSize() > 0) width = p->GetSize();
      break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftFMTBcd:
      if (p->GetPrecision() > 0) width = p->GetPrecision();
      left = false;
      break;
    default: break;
  }
  // Prints the name, a rule of dashes and the value, all in the same width. A number N of
  // precision 5 holding 42 gives "    N", "-----" and "   42". A name or value longer than the
  // width is cut.
  e->ConPut(Fit(p->GetName(), width, left), K::soParam);
  e->ConPut(String(static_cast<size_t>(width), u'-'), K::soParam);
  e->ConPut(Fit(p->GetAsStrings(0), width, left), K::soParam);
  // Elements after the first are numbered from 1, so the second line of values starts with "[1]".
  for (int i = 1; i < p->GetArraySize(); ++i)
    e->ConPut(Format(u"  [%d]: %s", {i, Fit(p->GetAsStrings(i), width, left)}), K::soParam);
  e->ConPut(String(), K::soSeparator);
}

void TQXPrintScriptCommand::Execute() {
  for (int i = 0; i < FVars.GetCount(); ++i) {
    try {
      PrintOne(FVars.GetStrings(i));
    } catch (const Exception& E) {
      // Reported, not counted: the other names still print.
      GetEngineIntf()->ConPut(E.GetMessage(), K::soError);
    }
  }
}

// =============================================================================================
// ACCept

String TQXAcceptScriptCommand::Dump() {
  String s = u"<accept> [var=\"" + FVariable + u"\", dt=" + FieldTypeName(FDataType);
  if (!FFmt.empty()) s += u", fmt=\"" + FFmt + u"\"";
  if (!FDef.empty()) s += u", def=\"" + FDef + u"\"";
  if (!FPrompt.empty()) s += u", pr=\"" + FPrompt + u"\"";
  if (FHide) s += u", hide";
  return s + u"]";
}

String TQXAcceptScriptCommand::Help() {
  return u"ACCept <var> (NUMber|CHAR|DATE) [FORmat <fmt>] [DEFault <def>]\r\n"
         u"    [PROmpt '<prompt>' | NOPRompt] [HIDE] - asks user to enter a variable value";
}

// The words after the name may come in any order, and those it does not know are passed over. A
// missing variable name is error 805.
bool TQXAcceptScriptCommand::Parse(const String&) {
  TQXScriptParser* p = GetParser();
  FVariable = p->GetIdentifier();
  if (FVariable.empty()) QXScriptCommandError(805);
  for (String w = p->GetUCWord(); !w.empty(); w = p->GetUCWord()) {
    if (QXKeywordMatch(w, u"NUMBER", 3))
      FDataType = TFieldType::ftFMTBcd;
    else if (QXKeywordMatch(w, u"CHAR", 4))
      FDataType = TFieldType::ftString;
    else if (QXKeywordMatch(w, u"DATE", 4))
      FDataType = TFieldType::ftDateTime;
    else if (QXKeywordMatch(w, u"FORMAT", 3))
      FFmt = p->GetString();
    else if (QXKeywordMatch(w, u"DEFAULT", 3))
      FDef = p->GetString();
    else if (QXKeywordMatch(w, u"PROMPT", 3))
      FPrompt = p->GetString();
    else if (QXKeywordMatch(w, u"NOPROMPT", 4))
      FPrompt.clear();
    else if (QXKeywordMatch(w, u"HIDE", 4))
      FHide = true;
  }
  return true;
}

void TQXAcceptScriptCommand::Execute() {
  IQXScriptEngineIntf* e = GetEngineIntf();
  TQXParams* params = ParamsOf(this);
  if (params == nullptr) return;
  // ACCEPT does not create variables: the name must have been declared, or the command fails.
  TQXParam* p = VariableByName(params, e->ExpandString(FVariable));
  String answer = p->GetAsStrings(0);
  // The current value is offered as the answer, and DEFAULT only when that is empty. ConGet leaves
  // the answer as given when there is nobody to ask, so this is also the result of a run without
  // handler or dialog.
  if (answer.empty()) answer = FDef;
  e->ConGet(e->ExpandString(FPrompt), answer);
  answer = e->ExpandString(answer);
  // The answer is converted before the variable changes: a bad answer leaves its type and value.
  const TFieldType type = FDataType != TFieldType::ftUnknown ? FDataType : p->GetDataType();
  // A local copy, so the date format given with FORMAT holds for this one answer and not for the
  // rest of the program.
  TFormatSettings fs = FormatSettings();
  if (type == TFieldType::ftDateTime && !FFmt.empty()) fs.ShortDateFormat = e->ExpandString(FFmt);
  Variant v;
  if (!TextToValue(type, answer, fs, v)) NotAValue(answer, type);
  if (FDataType != TFieldType::ftUnknown) {
    // The old value is dropped before the type changes, so no value of the former type is left
    // under the new one.
    p->Clear();
    p->SetDataType(FDataType);
  }
  // The answer goes to every element of an array variable, not just to the first, which was the
  // one offered.
  FillValue(p, v);
}

}  // namespace Quonix
