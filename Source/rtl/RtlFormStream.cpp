/*
 * Converts form descriptions between a binary stream and an editable text, with a TFormObject tree
 * as the meeting point of the two. The binary and text readers walk a view of their input by
 * recursive descent and build the tree; the writers walk the tree and append to one output string.
 * Floats stay in the tree as their raw bytes, so going from binary to tree and back does not round
 * them. Some checks in one reader exist for the sake of the other format, such as refusing Null in
 * a list. Readers report bad input as EReadError, with a byte offset for binary and a line number
 * for text.
 */
#include "RtlFormStream.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "RtlConsts.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"

namespace Quonix {

namespace {

// FromRaw and ToRaw copy the stored bytes straight into and out of a long double, which gives the
// right value only where that type has the x87 layout.
static_assert(LDBL_MANT_DIG == 64, "extended values need the x87 long double");

constexpr char16_t SAtOffset[] = u"%s at offset %d";
constexpr char SStreamEnds[] = "The stream ends early";
constexpr char SNoSignature[] = "Not a binary form (no TPF0)";
constexpr char SBadFlags[] = "Unknown object flags";
constexpr char SBadTag[] = "Unknown value tag";
constexpr char SBadName[] = "Not an identifier";
constexpr char SNotFinite[] = "Not a finite number";
constexpr char SBadPosition[] = "The child position is not an integer";
constexpr char SBadItem[] = "A collection item must be a list";
constexpr char SNullInList[] = "Null cannot stand in a list";
constexpr char SBadNumber[] = "Invalid number";
constexpr char SBadString[] = "Invalid string";
constexpr char SBadBinary[] = "Invalid binary data";
// TTextReader::Expected fills in the %s itself, before the message goes to Format as an argument.
constexpr char SExpected[] = "'%s' expected";
constexpr char STextAfter[] = "Text after the final end";

// Bytes from 0x80 up count as letters, so UTF-8 names pass without being decoded. The parameter is
// unsigned because a signed char would make those bytes negative and fail the test.
bool IsNameStart(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Folds ASCII letters alone, independent of the locale: 'A' (0x41) becomes 'a' (0x61), while bytes
// of UTF-8 sequences stay as they are.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// The words that open and close objects and collection items: never a property's name.
bool IsKeyword(std::string_view s) {
  // "item" is not among them: it is looked for only where a collection item may begin, so a
  // property may carry that name.
  return SameText(s, "object") || SameText(s, "inherited") || SameText(s, "inline") || SameText(s, "end");
}

// An identifier, with dots between its parts where AQualified allows.
bool IsName(std::string_view s, bool AQualified) {
  // True where a part of the name must begin: at the front and after each dot. "A.B" passes; an
  // empty name, ".A", "A..B" and "A." fail, the last because the flag is still set when the loop
  // ends.
  bool start = true;
  for (unsigned char c : s) {
    if (start) {
      if (!IsNameStart(c)) return false;
      start = false;
    } else if (c == '.' && AQualified) {
      start = true;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  return !start;
}

// Floats: the kinds that are not plain numbers are refused. An x87 value must be a normal number
// or zero (its integer bit set exactly when the exponent is not zero); its denormals are refused
// too, as their text would not read back.
bool FiniteExtended(const std::string& raw) {
  // Reads bytes 0 to 9, so the caller must pass a full extended value: the mantissa is in bytes 0
  // to 7, the exponent and sign in bytes 8 and 9.
  const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
  // The mask drops the sign bit. For 1.0 the last bytes are 80 FF 3F, which gives exponent 0x3FFF
  // with the integer bit of byte 7 set, so it is accepted.
  const unsigned exponent = (b[9] & 0x7Fu) << 8 | b[8];
  if (exponent == 0) return std::all_of(b, b + 8, [](unsigned char c) { return c == 0; });
  // Exponent 0x7FFF marks infinities and NaNs.
  return exponent != 0x7FFF && (b[7] & 0x80u) != 0;
}

// The value starts zeroed and the shorter of the two sizes is copied, because an extended value in
// the stream has fewer bytes than a long double takes in memory.
template <class F>
F FromRaw(const std::string& raw) {
  F v{};
  std::memcpy(&v, raw.data(), raw.size() < sizeof v ? raw.size() : sizeof v);
  return v;
}

// ASize cuts off the padding bytes at the end of a long double, whose content is not part of the
// value.
template <class F>
std::string ToRaw(F v, size_t ASize = sizeof(F)) {
  std::string raw(sizeof(F), '\0');
  std::memcpy(raw.data(), &v, sizeof v);
  raw.resize(ASize);
  return raw;
}

size_t FloatSize(TValueTag t) {
  switch (t) {
    case TValueTag::vaExtended:
      return CExtendedSize;
    case TValueTag::vaSingle:
      return 4;
    default:
      return 8;  // double, date
  }
}

// ---------------------------------------------------------------------------------------------
// Binary to tree

class TBinaryReader {
 public:
  // Keeps a view, not a copy: the bytes must stay alive until Read returns.
  explicit TBinaryReader(std::string_view ABytes) : FData(ABytes) {}

  // Reads the signature and one root object. Bytes after the root's closing zero are not looked
  // at.
  TFormObject Read() {
    if (FData.substr(0, sizeof CFormSignature) != std::string_view(CFormSignature, sizeof CFormSignature))
      Fail(SNoSignature);
    FPos = sizeof CFormSignature;
    TFormObject root;
    ReadObject(root, 0);
    return root;
  }

 private:
  std::string_view FData;
  size_t FPos = 0;

  [[noreturn]] void Fail(const std::string& AMessage) const { FailAt(AMessage, FPos); }
  // Takes the offset explicitly so that an error can point at the start of a field that has
  // already been consumed; Fail uses the current position.
  [[noreturn]] static void FailAt(const std::string& AMessage, size_t APos) {
    throw EReadError(Format(SAtOffset, {Utf8ToString(AMessage), static_cast<int64_t>(APos)}));
  }
  void Need(size_t n) const {
    // FPos never passes the end, so the subtraction cannot wrap, whereas FPos + n could for a huge
    // n.
    if (n > FData.size() - FPos) Fail(SStreamEnds);
  }
  uint8_t Byte() {
    Need(1);
    return static_cast<uint8_t>(FData[FPos++]);
  }
  std::string Take(size_t n) {
    Need(n);
    std::string r(FData.substr(FPos, n));
    FPos += n;
    return r;
  }
  // Copies with memcpy since values in the stream are not aligned. The bytes are taken in the
  // machine's own order, as TBinaryWriter::Data writes them.
  template <class T>
  T Value() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, FData.data() + FPos, sizeof v);
    FPos += sizeof v;
    return v;
  }
  std::string ShortString() { return Take(Byte()); }
  // Reads a short string that must be an identifier. An empty one is accepted only with
  // AMayBeEmpty, which callers use for unnamed objects and for the empty name that ends a property
  // list or a set.
  std::string Name(bool AQualified, bool AMayBeEmpty) {
    const size_t at = FPos;
    std::string s = ShortString();
    if ((s.empty() && !AMayBeEmpty) || (!s.empty() && !IsName(s, AQualified))) FailAt(SBadName, at);
    return s;
  }

  void ReadObject(TFormObject& AObject, int ADepth) {
    // Bounds the recursion, so deeply nested input ends in an error instead of exhausting the
    // stack. Objects, property values and list items all add to the same depth.
    if (ADepth > CFormMaxDepth) Fail(Utf8Encode(String(SNestingTooDeep)));
    uint8_t first = Byte();
    // A prefix byte with the high half F is optional. Without it the byte is already the length of
    // the class name, as in 05 "TForm", and the else branch steps back to read it again. A class
    // name of 240 bytes or more would therefore be taken for flags.
    if ((first & 0xF0) == 0xF0) {
      AObject.Flags = first & 0x0F;
      // Bits outside the three known flags are refused, and so is an object both inherited and
      // inline, since the text form has one opening word for each object.
      if ((AObject.Flags & ~(ffInherited | ffChildPos | ffInline)) ||
          (AObject.Flags & ffInherited && AObject.Flags & ffInline))
        FailAt(SBadFlags, FPos - 1);
      if (AObject.Flags & ffChildPos) {
        const size_t at = FPos;
        TFormValue pos = ReadValue(static_cast<TValueTag>(Byte()), ADepth);
        if (pos.Tag != TValueTag::vaInt8 && pos.Tag != TValueTag::vaInt16 && pos.Tag != TValueTag::vaInt32)
          FailAt(SBadPosition, at);
        // The position is stored as an ordinary tagged integer of up to 32 bits; a 64-bit one is
        // refused above.
        AObject.Position = pos.Int;
      }
    } else {
      --FPos;
    }
    AObject.ClassName = Name(true, false);
    AObject.Name = Name(false, true);
    ReadProps(AObject.Props, ADepth);
    for (;;) {
      Need(1);
      // A zero here ends the children. It cannot be the start of a child, because a class name may
      // not be empty and its length byte is therefore not zero.
      if (FData[FPos] == 0) break;
      AObject.Children.emplace_back();
      // The reference to the new child stays valid during the call, which adds only to the child's
      // own Children and not to this vector.
      ReadObject(AObject.Children.back(), ADepth + 1);
    }
    ++FPos;
  }

  // Reads name and value pairs up to an empty name, whose single zero length byte is the
  // terminator. Objects and collection items share this layout.
  void ReadProps(std::vector<TFormProperty>& AProps, int ADepth) {
    for (;;) {
      const size_t at = FPos;
      std::string name = Name(true, true);
      if (name.empty()) return;
      // In the text form such a name would open a child or close the object instead of starting a
      // property.
      if (IsKeyword(name)) FailAt(SBadName, at);
      TFormValue v = ReadValue(static_cast<TValueTag>(Byte()), ADepth + 1);
      AProps.push_back(TFormProperty{std::move(name), std::move(v)});
    }
  }

  // Reads the payload that belongs to a tag the caller has already consumed. Tags without a
  // payload leave just v.Tag set.
  TFormValue ReadValue(TValueTag ATag, int ADepth) {
    if (ADepth > CFormMaxDepth) Fail(Utf8Encode(String(SNestingTooDeep)));
    TFormValue v;
    v.Tag = ATag;
    switch (ATag) {
      case TValueTag::vaNull:
      case TValueTag::vaFalse:
      case TValueTag::vaTrue:
      case TValueTag::vaNil:
        break;
      case TValueTag::vaInt8:
        // The narrow types are signed, so the value is sign-extended into Int: the byte FF gives
        // -1.
        v.Int = Value<int8_t>();
        break;
      case TValueTag::vaInt16:
        v.Int = Value<int16_t>();
        break;
      case TValueTag::vaInt32:
        v.Int = Value<int32_t>();
        break;
      case TValueTag::vaInt64:
      case TValueTag::vaCurrency:
        v.Int = Value<int64_t>();
        break;
      case TValueTag::vaExtended:
      case TValueTag::vaSingle:
      case TValueTag::vaDouble:
      case TValueTag::vaDate: {
        // Kept so that a NaN or an infinity is reported where its bytes begin, after Take has
        // moved on.
        const size_t at = FPos;
        v.Bytes = Take(FloatSize(ATag));
        const bool finite = ATag == TValueTag::vaExtended ? FiniteExtended(v.Bytes)
                            : ATag == TValueTag::vaSingle ? std::isfinite(FromRaw<float>(v.Bytes))
                                                          : std::isfinite(FromRaw<double>(v.Bytes));
        if (!finite) FailAt(SNotFinite, at);
        break;
      }
      case TValueTag::vaString:
        v.Bytes = ShortString();
        break;
      case TValueTag::vaIdent:
        v.Bytes = Name(true, false);
        break;
      case TValueTag::vaLString:
      case TValueTag::vaUTF8String:
      case TValueTag::vaBinary:
        // Take checks the length against what is left before it allocates, so a false count fails
        // early.
        v.Bytes = Take(Value<uint32_t>());
        break;
      case TValueTag::vaWString: {
        // Counts code units, not bytes: a count of 3 takes 6 bytes. The product is formed in
        // size_t, as it could overflow 32 bits, and is checked before the string is resized.
        const uint32_t n = Value<uint32_t>();
        Need(size_t{n} * 2);
        v.Wide.resize(n);
        std::memcpy(v.Wide.data(), FData.data() + FPos, size_t{n} * 2);
        FPos += size_t{n} * 2;
        break;
      }
      case TValueTag::vaSet:
        // The members are short strings, ended by an empty one.
        for (std::string e = Name(false, true); !e.empty(); e = Name(false, true)) v.Names.push_back(std::move(e));
        break;
      case TValueTag::vaList:
        // Each item brings its own tag, and the zero tag byte that ends the list is also the tag
        // vaNull. This is why a list cannot hold Null.
        for (auto t = static_cast<TValueTag>(Byte()); t != TValueTag::vaNull; t = static_cast<TValueTag>(Byte())) {
          const size_t at = FPos - 1;
          v.Items.push_back(ReadValue(t, ADepth + 1));
          // Its text would read as the tag Null, which ends a list.
          if (t == TValueTag::vaIdent && v.Items.back().Bytes == "Null") FailAt(SNullInList, at);
        }
        break;
      case TValueTag::vaCollection:
        // Each item is a vaList tag followed by a property list, and a zero byte ends the
        // collection. In the tree an item has the tag vaList too, but its content is in Props, not
        // in Items.
        for (uint8_t b = Byte(); b != 0; b = Byte()) {
          if (static_cast<TValueTag>(b) != TValueTag::vaList) FailAt(SBadItem, FPos - 1);
          TFormValue item;
          item.Tag = TValueTag::vaList;
          ReadProps(item.Props, ADepth + 1);
          v.Items.push_back(std::move(item));
        }
        break;
      default:
        FailAt(SBadTag, FPos - 1);
    }
    return v;
  }
};

// ---------------------------------------------------------------------------------------------
// Tree to binary

class TBinaryWriter {
 public:
  std::string Write(const TFormObject& ARoot) {
    FOut.assign(CFormSignature, sizeof CFormSignature);
    WriteObject(ARoot);
    // Hands the buffer over without copying it.
    return std::move(FOut);
  }

 private:
  std::string FOut;

  void Byte(uint8_t b) { FOut += static_cast<char>(b); }
  template <class T>
  void Data(T v) {
    FOut.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void ShortString(const std::string& s) {
    // The length has to fit the single byte in front of the text; a longer one is refused rather
    // than cut. Names, identifiers and vaString values all pass through here.
    if (s.size() > 255) throw EWriteError(Utf8ToString(SBadName));
    Byte(static_cast<uint8_t>(s.size()));
    FOut += s;
  }
  // A four-byte length and then the bytes, for the values that may be longer than 255.
  void Long(const std::string& s) {
    Data(static_cast<uint32_t>(s.size()));
    FOut += s;
  }
  // Writes the tag and the narrowest type that holds the value, whatever width the tree's tag
  // names: 100 takes one byte after its tag, 200 takes two as vaInt16. ReadNumber picks its tags
  // by the same ranges, so both routes give the same bytes.
  void Integer(int64_t v) {
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Byte(static_cast<uint8_t>(TValueTag::vaInt8));
      Data(static_cast<int8_t>(v));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Byte(static_cast<uint8_t>(TValueTag::vaInt16));
      Data(static_cast<int16_t>(v));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Byte(static_cast<uint8_t>(TValueTag::vaInt32));
      Data(static_cast<int32_t>(v));
    } else {
      Byte(static_cast<uint8_t>(TValueTag::vaInt64));
      Data(v);
    }
  }

  void WriteObject(const TFormObject& AObject) {
    // The prefix is left out when no flag is set, which is the form ReadObject recognises by
    // stepping back.
    if (AObject.Flags) Byte(static_cast<uint8_t>(0xF0 | AObject.Flags));
    if (AObject.Flags & ffChildPos) Integer(AObject.Position);
    // The class comes before the name here, the reverse of the text form's "Name: Class".
    ShortString(AObject.ClassName);
    ShortString(AObject.Name);
    WriteProps(AObject.Props);
    for (const TFormObject& child : AObject.Children) WriteObject(child);
    // Ends the children. WriteProps has already written a zero of its own, so an object with
    // neither properties nor children ends in two zeros.
    Byte(0);
  }

  void WriteProps(const std::vector<TFormProperty>& AProps) {
    for (const TFormProperty& p : AProps) {
      ShortString(p.Name);
      WriteValue(p.Value);
    }
    Byte(0);
  }

  void WriteValue(const TFormValue& v) {
    switch (v.Tag) {
      case TValueTag::vaInt8:
      case TValueTag::vaInt16:
      case TValueTag::vaInt32:
      case TValueTag::vaInt64:
        // Integer writes its own tag, so these tags must leave before the Byte call below.
        return Integer(v.Int);
      default:
        break;
    }
    Byte(static_cast<uint8_t>(v.Tag));
    switch (v.Tag) {
      case TValueTag::vaCurrency:
        Data(v.Int);
        break;
      case TValueTag::vaExtended:
      case TValueTag::vaSingle:
      case TValueTag::vaDouble:
      case TValueTag::vaDate:
        FOut += v.Bytes;
        break;
      case TValueTag::vaString:
      case TValueTag::vaIdent:
        ShortString(v.Bytes);
        break;
      case TValueTag::vaLString:
      case TValueTag::vaUTF8String:
      case TValueTag::vaBinary:
        Long(v.Bytes);
        break;
      case TValueTag::vaWString:
        Data(static_cast<uint32_t>(v.Wide.size()));
        FOut.append(reinterpret_cast<const char*>(v.Wide.data()), v.Wide.size() * 2);
        break;
      case TValueTag::vaSet:
        for (const std::string& e : v.Names) ShortString(e);
        Byte(0);
        break;
      case TValueTag::vaList:
        for (const TFormValue& item : v.Items) WriteValue(item);
        Byte(0);
        break;
      case TValueTag::vaCollection:
        for (const TFormValue& item : v.Items) {
          Byte(static_cast<uint8_t>(TValueTag::vaList));
          WriteProps(item.Props);
        }
        Byte(0);
        break;
      // Null, False, True and nil consist of the tag alone.
      default:
        break;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Tree to text

class TTextWriter {
 public:
  std::string Write(const TFormObject& ARoot) {
    WriteObject(ARoot, 0);
    return std::move(FOut);
  }

 private:
  std::string FOut;

  void Indent(int n) { FOut.append(static_cast<size_t>(n), ' '); }
  void EndLine() { FOut += "\r\n"; }

  void WriteObject(const TFormObject& AObject, int AIndent) {
    Indent(AIndent);
    FOut += AObject.Flags & ffInherited ? "inherited " : AObject.Flags & ffInline ? "inline " : "object ";
    if (!AObject.Name.empty()) FOut += AObject.Name + ": ";
    FOut += AObject.ClassName;
    if (AObject.Flags & ffChildPos) FOut += " [" + std::to_string(AObject.Position) + "]";
    EndLine();
    // Properties go before the children, the order in which TTextReader::ReadObject expects them.
    WriteProps(AObject.Props, AIndent + 2);
    for (const TFormObject& child : AObject.Children) WriteObject(child, AIndent + 2);
    Indent(AIndent);
    FOut += "end";
    EndLine();
  }

  void WriteProps(const std::vector<TFormProperty>& AProps, int AIndent) {
    for (const TFormProperty& p : AProps) {
      Indent(AIndent);
      FOut += p.Name + " = ";
      // WriteValue ends the line itself, so no EndLine follows.
      WriteValue(p.Value, AIndent);
    }
  }

  template <class F>
  void Float(const std::string& raw, const char* AMark) {
    char buf[64];
    // Without a precision to_chars gives the shortest text that reads back as the same value of
    // type F, so the type must match the stored one: a float 0.1 comes out as 0.1 and not as a
    // longer double.
    const auto r = std::to_chars(buf, buf + sizeof buf, FromRaw<F>(raw));
    const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    FOut += text;
    // A whole number such as 3 becomes 3.0. An extended value has no mark, so without the point it
    // would read back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) FOut += ".0";
    FOut += AMark;
  }

  void Currency(int64_t v) {
    // Negates in unsigned arithmetic, because the lowest int64 has no positive counterpart.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (v < 0) FOut += '-';
    FOut += std::to_string(magnitude / 10000) + '.';
    // Adding 10000 keeps the leading zeros, and substr drops the extra 1. For v = 10500 the
    // remainder 500 gives "10500", then "0500", trimmed to "05", so the text is 1.05c. At least
    // one digit stays: 20000 gives 2.0c.
    std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    FOut += fraction + 'c';
  }

  // Printable characters in quotes, the others as #n; AWide: code units above 126 too.
  template <class S>
  void Quoted(const S& s, bool AWide) {
    // Tells whether a quoted run is open; a quote is written each time the kind of character
    // changes. It's followed by a line feed gives 'It''s'#10. A digit after a code opens a new
    // run, as in #10'1', so it cannot be read as part of the number.
    bool open = false;
    for (auto ch : s) {
      const auto c = static_cast<std::make_unsigned_t<decltype(ch)>>(ch);
      // Narrow strings keep bytes from 0x80 up as they are inside the quotes. Wide units above 126
      // go out as numbers, since the cast to char below would lose their upper half.
      const bool plain = c >= 0x20 && c != 0x7F && (!AWide || c < 0x7F);
      if (plain != open) {
        FOut += '\'';
        open = plain;
      }
      if (!plain) {
        FOut += '#' + std::to_string(c);
      } else {
        if (c == '\'') FOut += '\'';
        FOut += static_cast<char>(c);
      }
    }
    // Closes an open run; an empty string still needs its pair of quotes to be a value at all.
    if (open || s.empty()) FOut += s.empty() ? "''" : "'";
  }

  // Writes the value and its line end. AIndent is the indent of the property that holds it;
  // continued lines go two columns deeper.
  void WriteValue(const TFormValue& v, int AIndent) {
    switch (v.Tag) {
      case TValueTag::vaNull:
        FOut += "Null";
        break;
      case TValueTag::vaFalse:
        FOut += "False";
        break;
      case TValueTag::vaTrue:
        FOut += "True";
        break;
      case TValueTag::vaNil:
        FOut += "nil";
        break;
      case TValueTag::vaInt8:
      case TValueTag::vaInt16:
      case TValueTag::vaInt32:
      case TValueTag::vaInt64:
        FOut += std::to_string(v.Int);
        break;
      case TValueTag::vaCurrency:
        Currency(v.Int);
        break;
      case TValueTag::vaExtended:
        Float<long double>(v.Bytes, "");
        break;
      case TValueTag::vaSingle:
        Float<float>(v.Bytes, "s");
        break;
      case TValueTag::vaDouble:
        Float<double>(v.Bytes, "d");
        break;
      case TValueTag::vaDate:
        Float<double>(v.Bytes, "t");
        break;
      case TValueTag::vaString:
        Quoted(v.Bytes, false);
        break;
      case TValueTag::vaLString:
        Quoted(v.Bytes, false);
        // The mark is needed for short text only: without one, ReadString takes up to 255 bytes as
        // vaString and anything longer as vaLString.
        if (v.Bytes.size() <= 255) FOut += 'l';
        break;
      case TValueTag::vaUTF8String:
        Quoted(v.Bytes, false);
        FOut += 'u';
        break;
      case TValueTag::vaWString:
        Quoted(v.Wide, true);
        FOut += 'w';
        break;
      case TValueTag::vaIdent:
        FOut += v.Bytes;
        break;
      case TValueTag::vaSet:
        FOut += '[';
        for (size_t i = 0; i < v.Names.size(); ++i) FOut += (i ? ", " : "") + v.Names[i];
        FOut += ']';
        break;
      case TValueTag::vaBinary:
        FOut += '{';
        for (size_t i = 0; i < v.Bytes.size(); ++i) {
          // Starts a new line before every 32nd byte, the first included, so a full line has 64
          // digits. Empty data gives {}.
          if (i % 32 == 0) {
            EndLine();
            Indent(AIndent + 2);
          }
          const auto b = static_cast<unsigned char>(v.Bytes[i]);
          FOut += "0123456789ABCDEF"[b >> 4];
          FOut += "0123456789ABCDEF"[b & 15];
        }
        FOut += '}';
        break;
      case TValueTag::vaList:
        FOut += '(';
        for (const TFormValue& item : v.Items) {
          EndLine();
          Indent(AIndent + 2);
          WriteValue(item, AIndent + 2);
          FOut.resize(FOut.size() - 2);  // the item's line break: the next item or ")" decides
        }
        FOut += ')';
        break;
      case TValueTag::vaCollection:
        FOut += '<';
        if (v.Items.empty()) {
          FOut += '>';
          break;
        }
        EndLine();
        for (const TFormValue& item : v.Items) {
          Indent(AIndent + 2);
          FOut += "item";
          EndLine();
          WriteProps(item.Props, AIndent + 4);
          Indent(AIndent + 2);
          FOut += "end";
          EndLine();
        }
        // Takes back the last line end, so that ">" follows the last "end" directly and the common
        // EndLine below closes the line.
        FOut.resize(FOut.size() - 2);
        FOut += '>';
        break;
    }
    EndLine();
  }
};

// ---------------------------------------------------------------------------------------------
// Text to tree

class TTextReader {
 public:
  explicit TTextReader(std::string_view AText) : FText(AText) {}

  TFormObject Read() {
    TFormObject root;
    ReadObject(root, 0);
    SkipBlanks();
    if (FPos < FText.size()) Fail(STextAfter);
    return root;
  }

 private:
  std::string_view FText;
  size_t FPos = 0;
  // Counted in SkipBlanks alone. This is enough because no other step passes a line feed: names,
  // numbers and quoted runs cannot contain one.
  int FLine = 1;

  [[noreturn]] void Fail(const std::string& AMessage) const {
    throw EReadError(Format(SParseError, {Utf8ToString(AMessage), FLine}));
  }
  [[noreturn]] void Expected(const char* what) const {
    std::string m = SExpected;
    m.replace(m.find("%s"), 2, what);
    Fail(m);
  }
  // Answers '\0' at the end of the text, so callers may test a character without a bounds check of
  // their own.
  char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  bool AtEnd() const { return FPos >= FText.size(); }
  void SkipBlanks() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') ++FLine;
      else if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return;
      ++FPos;
    }
  }
  // Whether the next thing (after blanks) is the symbol c; takes it when it is.
  bool Symbol(char c) {
    // The blanks stay skipped even when the symbol is not there; a caller that must not lose them
    // has to save FPos and FLine first.
    SkipBlanks();
    if (Peek() != c) return false;
    ++FPos;
    return true;
  }
  void NeedSymbol(char c) {
    if (!Symbol(c)) Expected(std::string(1, c).c_str());
  }
  // Returns the next word without taking it, though the blanks before it are gone, so afterwards
  // FPos is at its first character. Dots are accepted anywhere here; Name checks their places.
  // Empty when no name starts here.
  std::string_view PeekName() {
    SkipBlanks();
    size_t end = FPos;
    while (end < FText.size() && (IsNameChar(static_cast<unsigned char>(FText[end])) || FText[end] == '.')) ++end;
    if (end == FPos || !IsNameStart(static_cast<unsigned char>(FText[FPos]))) return {};
    return FText.substr(FPos, end - FPos);
  }
  std::string Name(bool AQualified) {
    const std::string_view s = PeekName();
    // 255 is the longest text a short string of the binary form can hold.
    if (s.empty() || s.size() > 255 || !IsName(s, AQualified)) Fail(SBadName);
    FPos += s.size();
    return std::string(s);
  }
  // Compares the whole word, so a property called EndDate is not taken for "end". When true, FPos
  // is at the keyword and the caller may step over it by its length.
  bool NextIsKeyword(const char* AWord) {
    const std::string_view s = PeekName();
    return SameText(s, AWord);
  }

  void ReadObject(TFormObject& AObject, int ADepth) {
    if (ADepth > CFormMaxDepth) Fail(Utf8Encode(String(SNestingTooDeep)));
    if (NextIsKeyword("inherited")) AObject.Flags = ffInherited;
    else if (NextIsKeyword("inline")) AObject.Flags = ffInline;
    else if (!NextIsKeyword("object")) Expected("object");
    FPos += PeekName().size();
    // What follows the keyword is a class unless a colon comes next. In "object Button1: TButton"
    // the first word is read as the class and then moved to Name. It was read with dots allowed,
    // so it is checked again without them.
    AObject.ClassName = Name(true);
    if (Symbol(':')) {
      AObject.Name = std::move(AObject.ClassName);
      if (!IsName(AObject.Name, false)) Fail(SBadName);
      AObject.ClassName = Name(true);
    }
    if (static_cast<uint8_t>(AObject.ClassName.size()) >= 0xF0) Fail(SBadName);  // would read as flags
    if (Symbol('[')) {
      AObject.Flags |= ffChildPos;
      const TFormValue pos = ReadValue(ADepth);
      // ReadValue tags an integer by its size, so a position outside 32 bits arrives as vaInt64
      // and is refused, as in the binary reader.
      if (pos.Tag != TValueTag::vaInt8 && pos.Tag != TValueTag::vaInt16 && pos.Tag != TValueTag::vaInt32)
        Fail(SBadPosition);
      AObject.Position = pos.Int;
      NeedSymbol(']');
    }
    // Once the first child has begun, a property is no longer accepted: the loop below expects an
    // object's opening word or "end".
    while (!NextIsKeyword("end") && !NextIsKeyword("object") && !NextIsKeyword("inherited") &&
           !NextIsKeyword("inline"))
      AObject.Props.push_back(ReadProperty(ADepth));
    while (!NextIsKeyword("end")) {
      AObject.Children.emplace_back();
      ReadObject(AObject.Children.back(), ADepth + 1);
    }
    // Steps over "end", at which NextIsKeyword left the position.
    FPos += 3;
  }

  TFormProperty ReadProperty(int ADepth) {
    // Names the missing "end" when the text stops early. It also stops the callers' loops, which
    // look only for keywords.
    if (AtEndAfterBlanks()) Expected("end");
    TFormProperty p;
    p.Name = Name(true);
    if (IsKeyword(p.Name)) Fail(SBadName);  // a collection item's "object = 1"
    NeedSymbol('=');
    p.Value = ReadValue(ADepth + 1);
    return p;
  }
  bool AtEndAfterBlanks() {
    SkipBlanks();
    return AtEnd();
  }

  // The first character decides the kind of value; whatever fits none of the symbols must be a
  // name.
  TFormValue ReadValue(int ADepth) {
    if (ADepth > CFormMaxDepth) Fail(Utf8Encode(String(SNestingTooDeep)));
    SkipBlanks();
    const char c = Peek();
    TFormValue v;
    if (c == '\'' || c == '#') return ReadString();
    if (c == '-' || c == '+' || c == '$' || (c >= '0' && c <= '9')) return ReadNumber();
    if (Symbol('[')) {
      v.Tag = TValueTag::vaSet;
      if (Symbol(']')) return v;
      // A name must follow every comma, so [a, b] is accepted and [a,] is not.
      do v.Names.push_back(Name(false));
      while (Symbol(','));
      NeedSymbol(']');
      return v;
    }
    if (Symbol('(')) {
      v.Tag = TValueTag::vaList;
      // Items are separated by blanks alone, without commas.
      while (!Symbol(')')) {
        if (AtEnd()) Expected(")");
        v.Items.push_back(ReadValue(ADepth + 1));
        // Its tag byte would end the list in the binary form.
        if (v.Items.back().Tag == TValueTag::vaNull) Fail(SNullInList);
      }
      return v;
    }
    if (Symbol('<')) {
      v.Tag = TValueTag::vaCollection;
      while (!Symbol('>')) {
        if (!NextIsKeyword("item")) Expected("item");
        FPos += 4;
        TFormValue item;
        item.Tag = TValueTag::vaList;
        while (!NextIsKeyword("end")) item.Props.push_back(ReadProperty(ADepth + 1));
        FPos += 3;
        v.Items.push_back(std::move(item));
      }
      return v;
    }
    if (Symbol('{')) return ReadBinary();
    const std::string name = Name(true);
    // These four words are compared exactly, unlike the keywords: "true" becomes an identifier.
    if (name == "True") v.Tag = TValueTag::vaTrue;
    else if (name == "False") v.Tag = TValueTag::vaFalse;
    else if (name == "nil") v.Tag = TValueTag::vaNil;
    else if (name == "Null") v.Tag = TValueTag::vaNull;
    else {
      v.Tag = TValueTag::vaIdent;
      v.Bytes = name;
    }
    return v;
  }

  TFormValue ReadBinary() {
    TFormValue v;
    v.Tag = TValueTag::vaBinary;
    // Holds the first digit of a pair, or -1 between pairs. "4A" sets it to 4 and then adds the
    // byte 4 << 4 | 10 = 0x4A. Blanks may stand even between the two digits; an odd digit left at
    // the end is refused.
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Expected("}");
      const char c = FText[FPos++];
      if (c == '}') break;
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') digit = (c | 0x20) - 'a' + 10;
      else Fail(SBadBinary);
      if (high < 0) {
        high = digit;
      } else {
        v.Bytes += static_cast<char>(high << 4 | digit);
        high = -1;
      }
    }
    if (high >= 0) Fail(SBadBinary);
    return v;
  }

  // Quoted runs and #n, joined with "+" across lines; then the optional mark.
  TFormValue ReadString() {
    // Collects everything as 16-bit units, one for each byte in quotes, because the type is known
    // only after the last run and its mark.
    std::u16string units;
    bool wide = false;
    for (;;) {
      const char c = Peek();
      if (c == '\'') {
        ++FPos;
        for (;;) {
          if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail(SBadString);
          const char ch = FText[FPos++];
          if (ch == '\'') {
            // A doubled quote stands for one quote and the run goes on; a single one ends it.
            if (Peek() != '\'') break;
            ++FPos;
          }
          units += static_cast<char16_t>(static_cast<unsigned char>(ch));
        }
      } else if (c == '#') {
        ++FPos;
        size_t end = FPos;
        while (end < FText.size() && FText[end] >= '0' && FText[end] <= '9') ++end;
        unsigned n = 0;
        const auto r = std::from_chars(FText.data() + FPos, FText.data() + end, n);
        // A number that overflows unsigned also fails, through r.ec. Codes up to 255 fit a byte;
        // 256 to 65535 make the string wide.
        if (end == FPos || r.ec != std::errc() || n > 0xFFFF) Fail(SBadString);
        FPos = end;
        wide = wide || n > 0xFF;
        units += static_cast<char16_t>(n);
      } else {
        const size_t save = FPos;
        const int line = FLine;
        if (Symbol('+')) {
          SkipBlanks();
          if (Peek() == '\'' || Peek() == '#') continue;
        }
        // Goes back to just after the last run, as the mark must touch it. Without this, in 'OK'
        // followed by a line "Left = 1", the L would be taken for a mark. The line count goes back
        // too, or the same line feed would be counted twice.
        FPos = save;
        FLine = line;
        break;
      }
    }
    TFormValue v;
    const char mark = IsNameChar(static_cast<unsigned char>(Peek())) ? FText[FPos++] : '\0';
    if (mark && IsNameChar(static_cast<unsigned char>(Peek()))) Fail(SBadString);
    // A code above 255 makes the string wide even without a mark, but contradicts the marks l and
    // u, which are refused below.
    if (mark == 'w' || (wide && !mark)) {
      v.Tag = TValueTag::vaWString;
      v.Wide = std::move(units);
      return v;
    }
    if (wide) Fail(SBadString);
    // Each unit is at most 255 here, so the cast restores the bytes as they stood in the text.
    for (char16_t u : units) v.Bytes += static_cast<char>(u);
    switch (mark) {
      case '\0':
        v.Tag = v.Bytes.size() <= 255 ? TValueTag::vaString : TValueTag::vaLString;
        break;
      case 'l':
        v.Tag = TValueTag::vaLString;
        break;
      case 'u':
        v.Tag = TValueTag::vaUTF8String;
        break;
      default:
        Fail(SBadString);
    }
    return v;
  }

  TFormValue ReadNumber() {
    const size_t start = FPos;
    if (Peek() == '-' || Peek() == '+') ++FPos;
    const bool negative = FText[start] == '-';
    const bool hex = Peek() == '$';
    // The sign stands before the "$", as in -$10 for -16.
    if (hex) ++FPos;
    const size_t digits = FPos;
    bool isFloat = false;
    while (!AtEnd()) {
      const char c = Peek();
      if ((c >= '0' && c <= '9') || (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))) {
        ++FPos;
      } else if (!hex && c == '.') {
        isFloat = true;
        ++FPos;
      } else if (!hex && (c | 0x20) == 'e' && FPos > digits) {
        isFloat = true;
        ++FPos;
        if (Peek() == '-' || Peek() == '+') ++FPos;
      } else {
        break;
      }
    }
    const std::string_view body = FText.substr(digits, FPos - digits);
    // Hexadecimal numbers take no mark, since letters such as c and d are digits there.
    const char mark = hex ? '\0' : IsNameChar(static_cast<unsigned char>(Peek())) ? FText[FPos] : '\0';
    if (mark) ++FPos;
    // Refuses a number without digits and one with further name characters attached, such as 5dx.
    if (body.empty() || IsNameChar(static_cast<unsigned char>(Peek()))) Fail(SBadNumber);
    TFormValue v;
    if (mark == 'c') return Currency(body, negative);
    // A mark makes a float of whole digits too: 5s is a vaSingle, while plain 5 is an integer.
    if (isFloat || mark) {
      // Keeps a minus, so that -0.0 holds its sign, but leaves out a plus, which from_chars does
      // not accept. The mark is cut off as well: -2.5d gives "-2.5".
      const std::string_view signedText = FText.substr(negative ? start : digits, FPos - (mark ? 1 : 0) - (negative ? start : digits));
      switch (mark) {
        case '\0':
          v.Tag = TValueTag::vaExtended;
          v.Bytes = ToRaw(ParseFloat<long double>(signedText), CExtendedSize);
          break;
        case 's':
          v.Tag = TValueTag::vaSingle;
          v.Bytes = ToRaw(ParseFloat<float>(signedText));
          break;
        case 'd':
        case 't':
          v.Tag = mark == 'd' ? TValueTag::vaDouble : TValueTag::vaDate;
          v.Bytes = ToRaw(ParseFloat<double>(signedText));
          break;
        default:
          Fail(SBadNumber);
      }
      return v;
    }
    uint64_t magnitude = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), magnitude, hex ? 16 : 10);
    // The negative side reaches one further than the positive, so -9223372036854775808 is accepted
    // and 9223372036854775808 is not.
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() ||
        magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX}))
      Fail(SBadNumber);
    // Subtracting in unsigned arithmetic also works for a magnitude of 2^63, which has no positive
    // int64.
    v.Int = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    v.Tag = v.Int >= INT8_MIN && v.Int <= INT8_MAX     ? TValueTag::vaInt8
            : v.Int >= INT16_MIN && v.Int <= INT16_MAX ? TValueTag::vaInt16
            : v.Int >= INT32_MIN && v.Int <= INT32_MAX ? TValueTag::vaInt32
                                                       : TValueTag::vaInt64;
    return v;
  }

  template <class F>
  F ParseFloat(std::string_view s) {
    F v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up, which refuses leftovers such as a second point, and a value
    // beyond the type's range fails instead of becoming infinite.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) Fail(SBadNumber);
    return v;
  }

  // Whole units and at most four decimals, exactly.
  TFormValue Currency(std::string_view body, bool negative) {
    const size_t dot = body.find('.');
    const std::string_view whole = body.substr(0, dot);
    std::string fraction(dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1));
    // The digits are checked by hand, since from_chars would stop at a stray character without an
    // error. A fifth decimal is refused, not rounded.
    if (whole.empty() || fraction.size() > 4 || fraction.find_first_not_of("0123456789") != std::string::npos ||
        whole.find_first_not_of("0123456789") != std::string_view::npos)
      Fail(SBadNumber);
    // Pads to ten-thousandths: for 1.5c the fraction "5" becomes "5000" and the result is 1 *
    // 10000 + 5000 = 15000.
    fraction.resize(4, '0');
    uint64_t units = 0;
    const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), units);
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
    // Tests before multiplying, so that the next line cannot overflow. The largest positive amount
    // is 922337203685477.5807; a negative one may end in .5808.
    if (r.ec != std::errc() || units > (limit - std::stoull(fraction)) / 10000) Fail(SBadNumber);
    units = units * 10000 + std::stoull(fraction);
    TFormValue v;
    v.Tag = TValueTag::vaCurrency;
    v.Int = negative ? static_cast<int64_t>(0 - units) : static_cast<int64_t>(units);
    return v;
  }
};

}  // namespace

// The tree holds copies of the names and values, so ABytes needs to live only for the call.
TFormObject ReadFormBinary(std::string_view ABytes) { return TBinaryReader(ABytes).Read(); }

std::string WriteFormBinary(const TFormObject& ARoot) { return TBinaryWriter().Write(ARoot); }

TFormObject ReadFormText(std::string_view AText) { return TTextReader(AText).Read(); }

std::string WriteFormText(const TFormObject& ARoot) { return TTextWriter().Write(ARoot); }

// The whole input is read and checked before any text is produced, so bad input raises EReadError
// and gives no partial result.
std::string FormBinaryToText(std::string_view ABytes) { return WriteFormText(ReadFormBinary(ABytes)); }

// Integers get the narrowest type here, so a binary form that stored them wider comes back from
// its text with the same values but different bytes.
std::string FormTextToBinary(std::string_view AText) { return WriteFormBinary(ReadFormText(AText)); }

}  // namespace Quonix
