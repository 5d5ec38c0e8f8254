// SQL texts from outside through the preprocessor, with any instructions, either binding mode and
// a stub dialect of any kind. Input: three bytes of set-up, then the text and up to four macro
// values (A, B, C, D), separated by 0xFF bytes (which UTF-8 never holds); the first byte of a
// macro value picks its data type. Allowed outcomes: a Destination whose positions point at what
// they name and that holds the FROM value, or a library error of the preprocessor or the dialect.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../tests/phys/uQXPhysTestDoubles_fixture.h"
#include "RtlString.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXStanParam.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

bool AllowedCode(int ACode) {
  switch (ACode) {
    case 307:  // escape function without a name
    case 321:  // a character is missed
    case 322:  // nesting or macro expansion limit
    case 323:  // identifier too long
    case 327:  // unknown escape function
    case 331:  // identifier no quoting can hold
    case 332:  // bad escape function arguments
      return true;
    default:
      return false;
  }
}

// A macro value from the fuzzer, stored through the typed setter its first byte picks.
void SetMacro(TQXMacro* AMacro, std::string_view AData) {
  const int kind = AData.empty() ? 0 : static_cast<uint8_t>(AData[0]) % 8;
  const String text = Utf8ToString(AData.empty() ? AData : AData.substr(1));
  const int number = static_cast<int>(text.size());
  switch (kind) {
    case 0: AMacro->SetAsRaw(text); break;
    case 1: AMacro->SetAsString(text); break;
    case 2: AMacro->SetAsIdentifier(text); break;
    case 3: AMacro->SetAsInteger(number - 3); break;
    case 4: AMacro->SetAsFloat(number / 4.0); break;
    case 5: AMacro->SetAsDateTime(40000.25 + number); break;
    case 6: AMacro->SetData(Variant(number % 2 == 0), TQXMacroDataType::mdBoolean); break;
    default: AMacro->Clear(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: the instructions and the binding mode.
  TQXPhysPreprocessorInstrs instrs;
  for (int i = 0; i < 7; ++i)
    if (data[0] & (1 << i)) instrs.Include(static_cast<TQXPhysPreprocessorInstr>(i == 6 ? 7 : i));
  const bool byNumber = data[0] & 0x80;
  // Byte 1: the dialect kind and marker style. Byte 2: line ends, name length limit, quote levels,
  // design mode.
  // One dialect for every run: building the keyword list each time would slow the fuzzer down.
  static IPtr<TStubDialect> dialect = NewStubDialect();
  dialect->Kind = static_cast<TQXRDBMSKind>(data[1] % EnumCount<TQXRDBMSKind>());
  dialect->NamedParamMark = dialect->PositionedParamMark = static_cast<TQXPhysParamMark>((data[1] >> 4) % 5);
  dialect->LineSeparator = static_cast<TQXTextEndOfLine>(data[2] & 3);
  dialect->ParamNameMaxLength = (data[2] & 4) ? 6 : 0;
  const bool brackets = data[2] & 8, backquotes = data[2] & 16;
  dialect->SetQuote(TQXPhysNameQuoteLevel::ncSecond, brackets ? u'[' : u'\0', brackets ? u']' : u'\0');
  dialect->SetQuote(TQXPhysNameQuoteLevel::ncThird, backquotes ? u'`' : u'\0', backquotes ? u'`' : u'\0');

  TQXParams params;
  params.SetBindMode(byNumber ? TQXParamBindMode::pbByNumber : TQXParamBindMode::pbByName);
  std::vector<std::string_view> pieces;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  for (;;) {
    const size_t cut = rest.find('\xFF');
    pieces.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos || pieces.size() == 5) break;
    rest.remove_prefix(cut + 1);
  }
  TQXMacros macros;
  const char16_t* const names[] = {u"A", u"B", u"C", u"D"};
  for (size_t i = 1; i < pieces.size(); ++i) {
    TQXMacro* macro = macros.Add();
    macro->SetName(names[i - 1]);
    SetMacro(macro, pieces[i]);
  }

  TQXPhysPreprocessor prep;
  prep.SetConnMetadata(dialect.Get());
  prep.SetParams(&params);
  prep.SetMacrosUpd(&macros);
  prep.SetMacrosRead(&macros);
  prep.SetInstrs(instrs);
  prep.SetDesignMode(data[2] & 32);
  prep.SetSource(Utf8ToString(pieces[0]));
  try {
    prep.Execute();
    const String& dest = prep.GetDestination();
    auto at = [&](int APos, StringView AWord) { return APos == 0 || SameText(Copy(dest, APos, AWord.size()), AWord); };
    if (!at(prep.GetSQLOrderByPos(), u"ORDER") || !at(prep.GetSQLValuesPos(), u"VALUES") ||
        !at(prep.GetSQLValuesPosEnd(), u")") || dest.find(prep.GetSQLFromValue()) == String::npos)
      __builtin_trap();
  } catch (const EQXException& e) {
    if (!AllowedCode(e.GetQXCode())) __builtin_trap();
  }
  if (params.GetUpdateCount() != 0) __builtin_trap();
  return 0;
}
