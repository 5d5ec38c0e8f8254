// Bytes from outside as a data mover's text: the first bytes choose the layout (record format,
// delimiter, separator, encoding, header, empty-as-null, guessing, field types and widths), the
// rest is the text. It is read to the end into the mappings of a move from text into a dataset
// made from the layout; every record read is written again and read back, and must give the same
// values. Only the data mover's coded errors (600, 605, 606, 607, 609) and encoding errors may
// come out; nothing may crash, leak or loop.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "RtlDateTime.h"
#include "RtlEncoding.h"
#include "RtlExcept.h"
#include "RtlString.h"
#include "uQXCompDataMove_fixture.h"
#include "uQXStanError.h"

using namespace Quonix;
using namespace Quonix::Testing;

namespace {

using AT = TQXTextDataType;

struct TInput {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
};

// Equal as far as the text can tell: floats by their bits, dates and times to the second.
String WithoutLoneSurrogates(String AText) {
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF)
      ++i;
    else if (high || low)
      AText[i] = u'\uFFFD';
  }
  return AText;
}

bool Same(AT AType, const Variant& A, const Variant& B) {
  const bool an = A.IsNull() || A.IsEmpty(), bn = B.IsNull() || B.IsEmpty();
  if (an || bn) return an == bn;
  switch (AType) {
    case AT::atFloat: {
      const double a = A.AsDouble(), b = B.AsDouble();
      return (std::isnan(a) && std::isnan(b)) || std::signbit(a) == std::signbit(b) && a == b;
    }
    case AT::atDate:
    case AT::atTime:
    case AT::atDateTime:
      return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", A.AsDateTime()) ==
             FormatDateTime(u"yyyy-mm-dd hh:nn:ss", B.AsDateTime());
    case AT::atBlob:
      return VarArrayToBytes(A) == VarArrayToBytes(B);
    case AT::atBool:
      return A.AsBoolean() == B.AsBoolean();
    case AT::atNumber:
    case AT::atLongInt:
      return A.AsInt64() == B.AsInt64();
    default:
      // A lone surrogate has no form in UTF-8 or an 8-bit set: written there, it reads back as
      // U+FFFD, the one change a text may undergo.
      return WithoutLoneSurrogates(A.AsString()) == WithoutLoneSurrogates(B.AsString());
  }
}

String Show(const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty()) return u"<null>";
  if (VarIsArray(AValue)) return u"<" + IntToStr(static_cast<int>(VarArrayToBytes(AValue).size())) + u" bytes>";
  String r = u"'";
  for (WideChar c : VarToStr(AValue)) r += c >= u' ' && c < 0x7F ? String(1, c) : u"#" + IntToStr(static_cast<int>(c));
  return r + u"'";
}

[[noreturn]] void Finding(const char* AWhat, const String& ADetail) {
  std::fprintf(stderr, "%s: %s\n", AWhat, StringToUtf8(ADetail).c_str());
  std::abort();
}

bool Allowed(int ACode) { return ACode == 600 || ACode == 605 || ACode == 606 || ACode == 607 || ACode == 609; }

std::vector<Variant> Values(const TQXMappings& AMappings) {
  std::vector<Variant> r;
  for (int i = 0; i < AMappings.GetCount(); ++i) r.push_back(AMappings.GetItems(i)->GetSourceValue());
  return r;
}

void Run(TInput& AIn) {
  constexpr TQXTextRecordFormat formats[] = {TQXTextRecordFormat::rfFixedLength, TQXTextRecordFormat::rfCommaDoubleQuote,
                                             TQXTextRecordFormat::rfFieldPerLine, TQXTextRecordFormat::rfTabDoubleQuote,
                                             TQXTextRecordFormat::rfCustom};
  constexpr WideChar delimiters[] = {u'"', u'\'', 0};
  constexpr WideChar separators[] = {u';', u',', u'\t', u'|', u'.', 0};
  constexpr TQXEncoding encodings[] = {TQXEncoding::ecANSI, TQXEncoding::ecUTF8, TQXEncoding::ecUTF16};
  const uint8_t b0 = AIn.Byte(), b1 = AIn.Byte(), b2 = AIn.Byte(), b3 = AIn.Byte();

  TQXDataMove dm;
  dm.SetSourceKind(TQXDataSourceKind::skText);
  const TQXEncoding encoding = encodings[b2 % 3];
  dm.SetTextFileEncoding(encoding);
  TQXTextDataDef* def = dm.GetTextDataDef();
  def->SetRecordFormat(formats[b0 % 5]);
  if (def->GetRecordFormat() == TQXTextRecordFormat::rfCustom) {
    def->SetDelimiter(delimiters[(b1 >> 4) % 3]);
    def->SetSeparator(separators[(b1 & 15) % 6]);
  }
  def->SetEndOfLine(static_cast<TQXTextEndOfLine>((b0 >> 3) % 4));
  def->SetStrsEmpty2Null((b2 & 4) != 0);
  def->SetWithFieldNames((b2 & 8) != 0);
  if (b2 & 16) def->GetFormatSettings()->SetDecimalSeparator(u',');
  const int fieldCount = b3 % 7;
  for (int i = 0; i < fieldCount; ++i) {
    TQXTextField* f = def->GetFields()->Add();
    f->SetFieldName(u"F" + IntToStr(i));
    f->SetDataType(static_cast<AT>(AIn.Byte() % 11));
    f->SetFieldSize(AIn.Byte() % 17);
  }
  TQXTextAnalyze analyze;
  for (int k = 0; k < 3; ++k)
    if (b2 & (32 << k)) analyze.Include(static_cast<TQXTextAnalyzeItem>(k));

  TMemoryStream text;
  text.WriteBuffer(AIn.Data + AIn.Pos, AIn.Size - AIn.Pos);
  if (!analyze.Empty()) {
    text.SetPosition(0);
    TQXTextFile file(&text, false, true, false, encoding, def->GetEndOfLine());
    def->Guess(file, analyze, 1 + b1 % 4);
    // The names the text gave are not what is tested here: the dataset's fields get plain ones.
    for (int i = 0; i < def->GetFields()->GetCount(); ++i) def->GetFields()->GetItems(i)->SetFieldName(String());
    for (int i = 0; i < def->GetFields()->GetCount(); ++i)
      def->GetFields()->GetItems(i)->SetFieldName(u"F" + IntToStr(i));
  }
  // Without fields there is no table to make: the reader must still get through the text.
  std::unique_ptr<TTestDataSet> dest;
  TQXMappings* maps = dm.GetMappings();
  if (def->GetFields()->GetCount() > 0) {
    dest = DataSetForLayout(*def, encoding);
    dm.SetDestination(dest.get());
    maps->Prepare();
  }
  def->CheckSetup();

  text.SetPosition(0);
  TQXTextFile file(&text, false, true, false, encoding, def->GetEndOfLine());
  TQXTextRecordReader reader(*def, file);
  if (def->GetWithFieldNames()) reader.SkipHeader();
  while (!reader.Eof()) {
    reader.ReadRecord(*maps);
    const std::vector<Variant> first = Values(*maps);

    TMemoryStream again;
    try {
      TQXTextFile out(&again, false, false, false, encoding, def->GetEndOfLine());
      def->WriteRecord(out, first);
    } catch (const EQXException& e) {
      if (e.GetQXCode() != 609) throw;
      continue;  // a value this layout cannot hold, refused
    }
    again.SetPosition(0);
    TQXTextFile in(&again, false, true, false, encoding, def->GetEndOfLine());
    TQXTextRecordReader back(*def, in);
    try {
      back.ReadRecord(*maps);
    } catch (const EQXException& e) {
      Finding("what was written does not read", e.GetMessage());  // what was written must read
    }
    const std::vector<Variant> second = Values(*maps);
    for (size_t i = 0; i < first.size(); ++i)
      if (!Same(def->GetFields()->GetItems(static_cast<int>(i))->GetDataType(), first[i], second[i]))
        Finding("a value reads back differently", u"field " + IntToStr(static_cast<int>(i)) + u": " +
                                                        Show(first[i]) + u" -> " + Show(second[i]));
    if (!back.Eof()) Finding("one record written, more read", String());
  }
  maps->Unprepare();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in{data, size};
  try {
    Run(in);
  } catch (const EQXException& e) {
    if (!Allowed(e.GetQXCode())) {
      std::fprintf(stderr, "%s\n", StringToUtf8(e.GetMessage()).c_str());
      std::abort();
    }
  } catch (const EEncodingError&) {
  }
  return 0;
}
