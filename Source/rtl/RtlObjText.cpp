#include "RtlObjText.h"

#include <charconv>
#include <string>

#include "RtlConsts.h"
#include "RtlExcept.h"
#include "RtlFormat.h"
#include "RtlString.h"
#include "RtlTypInfo.h"

namespace Quonix {

namespace {

// A published object may hold another; a cycle or a runaway text must not recurse forever.
constexpr int CMaxDepth = 16;
constexpr char16_t CLineBreak[] = u"\r\n";

// Letters and the underscore that identifiers are made of (ASCII only).
bool IsIdentLetter(WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsAsciiDigit(WideChar c) { return c >= u'0' && c <= u'9'; }

// ---------------------------------------------------------------------------------------------
// Writer

String QuotedText(const String& s) {
  String r;
  bool inQuote = false;
  for (WideChar c : s) {
    if (c >= u' ' && c <= u'~') {
      if (!inQuote) r += u'\'';
      inQuote = true;
      r += c;
      if (c == u'\'') r += c;
    } else {
      if (inQuote) r += u'\'';
      inQuote = false;
      r += u'#';
      r += IntToStr(static_cast<unsigned>(c));
    }
  }
  if (inQuote || s.empty()) r += s.empty() ? u"''" : u"'";
  return r;
}

// The shortest text that reads back to the same value of the property's own type.
template <class F>
String ShortestText(F v) {
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return Utf8ToString(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

String FloatText(const TPropInfo& p, long double v) {
  switch (p.FloatType) {
    case TFloatType::ftSingle:
      return ShortestText(static_cast<float>(v));
    case TFloatType::ftDouble:
      return ShortestText(static_cast<double>(v));
    default:
      return ShortestText(v);
  }
}

String ValueText(const TObject* obj, const TPropInfo& p) {
  switch (p.Kind) {
    case TTypeKind::tkBoolean:
    case TTypeKind::tkEnumeration:
      return p.EnumText(p.GetOrd(obj));
    case TTypeKind::tkSet:
      return p.SetText(p.GetSet(obj));
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
      return IntToStr(static_cast<long long>(p.GetOrd(obj)));
    case TTypeKind::tkFloat:
      return FloatText(p, p.GetFloat(obj));
    case TTypeKind::tkString:
      return QuotedText(p.GetStr(obj));
    case TTypeKind::tkWChar:
      return QuotedText(String(1, static_cast<WideChar>(p.GetOrd(obj))));
    default:
      return String();
  }
}

class TObjectTextWriter {
 public:
  String Write(const TPersistent* obj) {
    FOut = u"object " + String(obj->ClassName()) + CLineBreak;
    WriteProperties(obj, String(), 2, 0);
    FOut += u"end";
    FOut += CLineBreak;
    return std::move(FOut);
  }

 private:
  String FOut;

  void Line(int indent, const String& text) {
    FOut.append(static_cast<size_t>(indent), u' ');
    FOut += text;
    FOut += CLineBreak;
  }

  void WriteProperties(const TPersistent* obj, const String& prefix, int indent, int depth) {
    if (depth > CMaxDepth) throw EWriteError(String(SNestingTooDeep));
    const TPropTable* table = obj->GetPropTable();
    if (!table) return;
    for (const TPropInfo* p : table->Rows()) {
      if (!IsStoredProp(obj, *p)) continue;
      if (p->Kind == TTypeKind::tkClass) {
        WriteObjectProperty(obj, *p, prefix, indent, depth);
        continue;
      }
      if (p->Kind == TTypeKind::tkUnknown || p->Kind == TTypeKind::tkMethod || IsDefaultPropValue(obj, *p)) continue;
      Line(indent, prefix + p->Name + u" = " + ValueText(obj, *p));
    }
    WriteDefinedProperties(obj, prefix, indent, depth);
  }

  // The data an object declares beyond its published properties, each as "Name = value" (a
  // collection as "Name = < ... >"). Binary data has no text form and is left to the form files.
  class TDefinedWriter : public TWriter {
   public:
    TDefinedWriter(TObjectTextWriter& AOut, const String& AName, int AIndent, int ADepth)
        : FOut(AOut), FName(AName), FIndent(AIndent), FDepth(ADepth) {}
    void WriteBoolean(bool value) override { Value(value ? u"True" : u"False"); }
    void WriteInteger(int64_t value) override { Value(IntToStr(static_cast<long long>(value))); }
    void WriteString(const String& value) override { Value(QuotedText(value)); }
    void WriteIdent(const String& value) override { Value(value); }
    void WriteCollection(const TCollection* collection) override {
      FOut.WriteCollection(collection, FName, FIndent, FDepth);
    }

   private:
    void Value(const String& text) { FOut.Line(FIndent, FName + u" = " + text); }
    TObjectTextWriter& FOut;
    String FName;
    int FIndent, FDepth;
  };
  class TDefinedFiler : public TFiler {
   public:
    TDefinedFiler(TObjectTextWriter& AOut, const String& APrefix, int AIndent, int ADepth)
        : FOut(AOut), FPrefix(APrefix), FIndent(AIndent), FDepth(ADepth) {}
    void DefineProperty(const String& name, TReaderProc, TWriterProc writeData, bool hasData) override {
      if (!hasData || !writeData) return;
      TDefinedWriter writer(FOut, FPrefix + name, FIndent, FDepth);
      writeData(writer);
    }
    void DefineBinaryProperty(const String&, TStreamProc, TStreamProc, bool) override {}

   private:
    TObjectTextWriter& FOut;
    String FPrefix;
    int FIndent, FDepth;
  };
  void WriteDefinedProperties(const TPersistent* obj, const String& prefix, int indent, int depth) {
    TDefinedFiler filer(*this, prefix, indent, depth + 1);
    // Declaring is not a change: the declarations only say how the object's data is stored.
    const_cast<TPersistent*>(obj)->DefineProperties(filer);
  }

  void WriteObjectProperty(const TPersistent* obj, const TPropInfo& p, const String& prefix, int indent, int depth) {
    const TObject* value = p.GetObj(obj);
    if (const auto* coll = dynamic_cast<const TCollection*>(value)) {
      WriteCollection(coll, prefix + p.Name, indent, depth);
    } else if (const auto* list = dynamic_cast<const TStrings*>(value)) {
      WriteStrings(list, prefix + p.Name, indent);
    } else if (const auto* sub = dynamic_cast<const TPersistent*>(value);
               sub && !dynamic_cast<const TComponent*>(value)) {
      WriteProperties(sub, prefix + p.Name + u".", indent, depth + 1);
    }
  }

  // "Name.Strings = (" with one string constant per line, the last closing the list; an empty
  // list writes nothing.
  void WriteStrings(const TStrings* list, const String& name, int indent) {
    const int count = list->GetCount();
    if (count == 0) return;
    Line(indent, name + u".Strings = (");
    for (int i = 0; i < count; ++i) Line(indent + 2, QuotedText(list->Get(i)) + (i + 1 < count ? u"" : u")"));
  }

  void WriteCollection(const TCollection* coll, const String& name, int indent, int depth) {
    if (coll->GetCount() == 0) {
      Line(indent, name + u" = <>");
      return;
    }
    Line(indent, name + u" = <");
    for (int i = 0; i < coll->GetCount(); ++i) {
      Line(indent + 2, u"item");
      WriteProperties(coll->GetItems(i), String(), indent + 4, depth + 1);
      Line(indent + 2, i + 1 < coll->GetCount() ? u"end" : u"end>");
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Reader

// A text the lexer cannot read becomes an Error token rather than an exception, so that the
// value before it is still assigned and the reader reports it where it looks for the token,
// naming the property it was reading.
enum class TTokenKind { Eof, Ident, Number, Str, Symbol, Error };

struct TToken {
  TTokenKind Kind = TTokenKind::Eof;
  String Text;  // identifier, number text, string value or error message
  WideChar Symbol = 0;
  int Line = 1;
};

class TObjectTextLexer {
 public:
  explicit TObjectTextLexer(const String& text) : FText(text) {}

  TToken Next() {
    SkipBlanks();
    TToken t;
    t.Line = FLine;
    if (FPos >= FText.size()) return t;
    const WideChar c = FText[FPos];
    if (IsIdentLetter(c)) {
      t.Kind = TTokenKind::Ident;
      const size_t start = FPos;
      while (FPos < FText.size() && (IsIdentLetter(FText[FPos]) || IsAsciiDigit(FText[FPos]))) ++FPos;
      t.Text = FText.substr(start, FPos - start);
    } else if (IsAsciiDigit(c) || c == u'$' ||
               ((c == u'-' || c == u'+') && FPos + 1 < FText.size() &&
                (IsAsciiDigit(FText[FPos + 1]) || IsIdentLetter(FText[FPos + 1]) || FText[FPos + 1] == u'.' ||
                 FText[FPos + 1] == u'$'))) {
      t.Kind = TTokenKind::Number;
      t.Text = ScanNumber();
    } else if (c == u'\'' || c == u'#') {
      t.Kind = ScanString(t.Text) ? TTokenKind::Str : TTokenKind::Error;
    } else if (String(u"=[],<>(){}:.+").find(c) != String::npos) {
      t.Kind = TTokenKind::Symbol;
      t.Symbol = c;
      ++FPos;
    } else {
      t.Kind = TTokenKind::Error;
      t.Text = Format(SInvalidCharacter, {static_cast<int>(c)});
    }
    return t;
  }

 private:
  const String& FText;
  size_t FPos = 0;
  int FLine = 1;

  void SkipBlanks() {
    while (FPos < FText.size()) {
      const WideChar c = FText[FPos];
      if (c == u'\n') ++FLine;
      if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') break;
      ++FPos;
    }
  }

  String ScanNumber() {
    const size_t start = FPos;
    if (FText[FPos] == u'-' || FText[FPos] == u'+') ++FPos;  // Next() saw a character after it
    const bool hex = FText[FPos++] == u'$';
    while (FPos < FText.size()) {
      const WideChar c = FText[FPos];
      const bool exponentSign = !hex && (c == u'+' || c == u'-') && (FText[FPos - 1] == u'e' || FText[FPos - 1] == u'E');
      if (!IsIdentLetter(c) && !IsAsciiDigit(c) && c != u'.' && !exponentSign) break;
      ++FPos;
    }
    return FText.substr(start, FPos - start);
  }

  // Quoted runs ('' is a quote) and #n character codes, as many as follow each other. On a
  // malformed one, answers false with the message in `r`.
  bool ScanString(String& r) {
    r.clear();
    const auto fail = [&r] {
      r = SInvalidString;
      return false;
    };
    while (FPos < FText.size()) {
      if (FText[FPos] == u'\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == u'\r' || FText[FPos] == u'\n') return fail();
          const WideChar c = FText[FPos++];
          if (c != u'\'') {
            r += c;
          } else if (FPos < FText.size() && FText[FPos] == u'\'') {
            r += c;
            ++FPos;
          } else {
            break;
          }
        }
      } else if (FText[FPos] == u'#') {
        ++FPos;
        const size_t start = FPos;
        const bool hex = FPos < FText.size() && FText[FPos] == u'$';
        if (hex) ++FPos;
        while (FPos < FText.size() && (IsAsciiDigit(FText[FPos]) || (hex && IsIdentLetter(FText[FPos])))) ++FPos;
        const size_t first = start + (hex ? 1 : 0);
        const std::string digits = Utf8Encode(StringView(FText).substr(first, FPos - first));
        unsigned code = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() || code > 0xFFFF)
          return fail();
        r += static_cast<WideChar>(code);
      } else {
        break;
      }
    }
    return true;
  }
};

class TObjectTextReader {
 public:
  explicit TObjectTextReader(const String& text) : FLexer(text) { Advance(); }

  void Read(TPersistent* root) {
    if (!IsIdent(u"object") && !IsIdent(u"inherited") && !IsIdent(u"inline")) Expected(u"object");
    Advance();
    const int classLine = FToken.Line;
    String className = NeedIdent();
    if (IsSymbol(u':')) {
      Advance();
      className = NeedIdent();
    }
    if (IsSymbol(u'[')) {  // the position of an inherited child: not needed to read the root
      Advance();
      NeedNumber();
      NeedSymbol(u']');
    }
    if (!SameText(className, String(root->ClassName())))
      Fail(Format(SObjectClassMismatch, {className, String(root->ClassName())}), classLine);
    ReadProperties(root, String(), 0);
    if (FToken.Kind != TTokenKind::Eof) ParseError(String(STextAfterEnd));
  }

 private:
  TObjectTextLexer FLexer;
  TToken FToken;

  void Advance() { FToken = FLexer.Next(); }
  bool IsIdent(const char16_t* s) const { return FToken.Kind == TTokenKind::Ident && SameText(FToken.Text, s); }
  bool IsSymbol(WideChar c) const { return FToken.Kind == TTokenKind::Symbol && FToken.Symbol == c; }

  [[noreturn]] static void Fail(const String& msg, int line) { throw EReadError(Format(SParseError, {msg, line})); }
  // What went wrong at the current token: the lexer's complaint when it could not read it.
  String Why(const String& msg) const { return FToken.Kind == TTokenKind::Error ? FToken.Text : msg; }
  [[noreturn]] void ParseError(const String& msg) const { Fail(Why(msg), FToken.Line); }
  [[noreturn]] void Expected(const String& what) const { ParseError(Format(SCharExpected, {what})); }
  [[noreturn]] void PropertyError(const String& path, const String& msg) const {
    Fail(Format(SPropertyReadError, {path, Why(msg)}), FToken.Line);
  }

  String NeedIdent() {
    if (FToken.Kind != TTokenKind::Ident) ParseError(String(SIdentifierExpected));
    String r = std::move(FToken.Text);
    Advance();
    return r;
  }
  void NeedNumber() {
    if (FToken.Kind != TTokenKind::Number) ParseError(String(SInvalidPropertyValue));
    Advance();
  }
  void NeedSymbol(WideChar c) {
    if (!IsSymbol(c)) Expected(String(1, c));
    Advance();
  }

  // Name = value lines up to "end".
  void ReadProperties(TPersistent* obj, const String& pathPrefix, int depth) {
    if (depth > CMaxDepth) ParseError(String(SNestingTooDeep));
    for (;;) {
      if (IsIdent(u"end")) {
        Advance();
        return;
      }
      if (FToken.Kind == TTokenKind::Eof) Expected(u"end");
      if (IsIdent(u"object") || IsIdent(u"inherited") || IsIdent(u"inline"))
        ParseError(String(SChildObjectsUnsupported));
      ReadProperty(obj, pathPrefix, depth);
    }
  }

  void ReadProperty(TPersistent* obj, const String& pathPrefix, int depth) {
    String path = pathPrefix;
    TPersistent* target = obj;
    const TPropInfo* prop = nullptr;
    for (;;) {
      const String name = NeedIdent();
      path += name;
      prop = target ? GetPropInfo(target, name) : nullptr;
      if (!prop && target && IsSymbol(u'=') && ReadDefinedProperty(target, name, path, depth)) return;
      if (!prop) PropertyError(path, Format(SUnknownProperty, {name}));
      if (!IsSymbol(u'.')) break;
      // A dotted name walks into a published object that is not a collection; a string list
      // takes its lines as "Name.Strings = ( ... )".
      TObject* sub = prop->Kind == TTypeKind::tkClass ? prop->GetObj(target) : nullptr;
      if (auto* list = dynamic_cast<TStrings*>(sub)) {
        Advance();
        if (!IsIdent(u"Strings")) PropertyError(path, Format(SCharExpected, {u"Strings"}));
        Advance();
        NeedSymbol(u'=');
        ReadStringsValue(target, *prop, *list, path + u".Strings");
        return;
      }
      target = dynamic_cast<TCollection*>(sub) || dynamic_cast<TComponent*>(sub) ? nullptr : dynamic_cast<TPersistent*>(sub);
      if (!target) PropertyError(path, Format(SNotAnObjectProperty, {name}));
      Advance();
      path += u'.';
    }
    if (!IsSymbol(u'=')) PropertyError(path, Format(SCharExpected, {u"="}));
    Advance();
    ReadValue(target, *prop, path, depth);
  }

  void ReadValue(TPersistent* obj, const TPropInfo& p, const String& path, int depth) {
    const bool writable = p.Kind == TTypeKind::tkClass || p.IsWritable();
    if (!writable) PropertyError(path, Format(SReadOnlyProperty, {p.Name}));
    const int line = FToken.Line;
    try {
      switch (p.Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
          p.SetOrd(obj, ReadInteger(p, path));
          break;
        case TTypeKind::tkBoolean:
        case TTypeKind::tkEnumeration:
          p.SetOrd(obj, ReadEnum(p, path));
          break;
        case TTypeKind::tkSet:
          p.SetSet(obj, ReadSet(p, path));
          break;
        case TTypeKind::tkFloat:
          p.SetFloat(obj, ReadFloat(p, path));
          break;
        case TTypeKind::tkString:
          p.SetStr(obj, ReadString(path));
          break;
        case TTypeKind::tkWChar:
          p.SetOrd(obj, ReadChar(path));
          break;
        case TTypeKind::tkClass:
          ReadCollectionValue(obj, p, path, depth);
          break;
        default:
          PropertyError(path, String(SInvalidPropertyValue));
      }
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      // A setter refused the value: its own message, on the line where the value began.
      Fail(Format(SPropertyReadError, {path, e.GetMessage()}), line);
    }
  }

  int64_t ReadInteger(const TPropInfo& p, const String& path) {
    if (FToken.Kind != TTokenKind::Number) PropertyError(path, String(SInvalidPropertyValue));
    std::string s = Utf8Encode(FToken.Text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.erase(0, 1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
      base = 16;
      s.erase(0, 1);
    }
    uint64_t magnitude = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || res.ec == std::errc::invalid_argument || res.ptr != s.data() + s.size())
      PropertyError(path, String(SInvalidPropertyValue));
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
    if (res.ec == std::errc::result_out_of_range || magnitude > limit)
      PropertyError(path, String(SPropertyValueOutOfRange));
    const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (!p.InRange(v)) PropertyError(path, String(SPropertyValueOutOfRange));
    Advance();
    return v;
  }

  int64_t ReadEnum(const TPropInfo& p, const String& path) {
    if (FToken.Kind != TTokenKind::Ident) PropertyError(path, String(SInvalidPropertyValue));
    const int v = p.EnumValue(FToken.Text);
    if (v < 0) PropertyError(path, String(SInvalidPropertyValue));
    Advance();
    return v;
  }

  TPropSetBits ReadSet(const TPropInfo& p, const String& path) {
    if (!IsSymbol(u'[')) PropertyError(path, String(SInvalidPropertyValue));
    Advance();
    TPropSetBits bits((static_cast<size_t>(p.EnumType->Count()) + 63) / 64);
    if (IsSymbol(u']')) {
      Advance();
      return bits;
    }
    for (;;) {
      if (FToken.Kind != TTokenKind::Ident) PropertyError(path, String(SInvalidPropertyValue));
      const int v = GetEnumValue(*p.EnumType, FToken.Text);
      if (v < 0) PropertyError(path, String(SInvalidPropertyValue));
      bits[static_cast<size_t>(v) / 64] |= uint64_t{1} << (v % 64);
      Advance();
      if (IsSymbol(u']')) break;
      if (!IsSymbol(u',')) PropertyError(path, Format(SCharExpected, {u","}));
      Advance();
    }
    Advance();
    return bits;
  }

  // Parsed in the property's own type (see TPropInfo::FloatType).
  template <class F>
  long double ParseFloat(const std::string& s, const String& path) const {
    const char* first = s.data();
    const char* last = first + s.size();
    if (first != last && *first == '+') ++first;
    F v = 0;
    const auto res = std::from_chars(first, last, v);
    if (res.ptr != last || res.ec == std::errc::invalid_argument) PropertyError(path, String(SInvalidPropertyValue));
    if (res.ec != std::errc()) PropertyError(path, String(SPropertyValueOutOfRange));
    return v;
  }

  long double ReadFloat(const TPropInfo& p, const String& path) {
    if (FToken.Kind != TTokenKind::Number && FToken.Kind != TTokenKind::Ident)
      PropertyError(path, String(SInvalidPropertyValue));
    const std::string s = Utf8Encode(FToken.Text);
    long double v;
    switch (p.FloatType) {
      case TFloatType::ftSingle:
        v = ParseFloat<float>(s, path);
        break;
      case TFloatType::ftDouble:
        v = ParseFloat<double>(s, path);
        break;
      default:
        v = ParseFloat<long double>(s, path);
    }
    Advance();
    return v;
  }

  // One string constant, or several joined by "+".
  String ReadString(const String& path) {
    if (FToken.Kind != TTokenKind::Str) PropertyError(path, String(SInvalidPropertyValue));
    String r = std::move(FToken.Text);
    Advance();
    while (IsSymbol(u'+')) {
      Advance();
      if (FToken.Kind != TTokenKind::Str) PropertyError(path, String(SInvalidPropertyValue));
      r += FToken.Text;
      Advance();
    }
    return r;
  }

  // A string constant of exactly one character ('x', #0).
  int64_t ReadChar(const String& path) {
    if (FToken.Kind != TTokenKind::Str || FToken.Text.size() != 1) PropertyError(path, String(SInvalidPropertyValue));
    const int64_t v = FToken.Text[0];
    Advance();
    return v;
  }

  // "<" item ... end ... ">". When the property's setter takes any collection, the items are
  // read into a new collection handed to the setter, so the object decides where they go (the
  // getter may answer a collection it only shares); otherwise they replace the items in place.
  void ReadCollectionValue(TPersistent* obj, const TPropInfo& p, const String& path, int depth) {
    auto* coll = dynamic_cast<TCollection*>(p.GetObj(obj));
    if (!coll || !IsSymbol(u'<')) PropertyError(path, String(SInvalidPropertyValue));
    Advance();
    if (p.SetObj && TCollection::StaticClass()->InheritsFrom(p.SetObjClass)) {
      TCollection items(coll->GetItemClass());
      ReadItems(items, path, depth);
      p.SetObj(obj, &items);
    } else {
      WithinUpdate(*coll, [&] {
        coll->Clear();
        ReadItems(*coll, path, depth);
      });
    }
  }

  // "(" string ... ")". As with collections, a setter that takes any string list gets a new
  // list of the lines; otherwise the lines replace the list's own.
  void ReadStringsValue(TPersistent* obj, const TPropInfo& p, TStrings& list, const String& path) {
    if (!IsSymbol(u'(')) PropertyError(path, String(SInvalidPropertyValue));
    Advance();
    TStringList lines;
    while (!IsSymbol(u')')) lines.Add(ReadString(path));
    Advance();
    const int line = FToken.Line;
    try {
      if (p.SetObj && TStrings::StaticClass()->InheritsFrom(p.SetObjClass))
        p.SetObj(obj, &lines);
      else
        list.Assign(&lines);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(Format(SPropertyReadError, {path, e.GetMessage()}), line);
    }
  }

  // A value the object declares itself (DefineProperties) under this name: its read routine
  // takes the value through a reader on the text. False when the object declares no such name.
  class TDefinedReader : public TReader {
   public:
    TDefinedReader(TObjectTextReader& AIn, const String& APath, int ADepth) : FIn(AIn), FPath(APath), FDepth(ADepth) {}
    bool ReadBoolean() override {
      if (FIn.IsIdent(u"True") || FIn.IsIdent(u"False")) {
        const bool value = FIn.IsIdent(u"True");
        FIn.Advance();
        return value;
      }
      FIn.PropertyError(FPath, String(SInvalidPropertyValue));
    }
    int64_t ReadInteger() override {
      TPropInfo any;
      any.Kind = TTypeKind::tkInt64;
      any.MinValue = INT64_MIN;
      any.MaxValue = INT64_MAX;
      return FIn.ReadInteger(any, FPath);
    }
    String ReadString() override { return FIn.ReadString(FPath); }
    String ReadIdent() override { return FIn.NeedIdent(); }
    void ReadCollection(TCollection* collection) override {
      if (!FIn.IsSymbol(u'<')) FIn.PropertyError(FPath, String(SInvalidPropertyValue));
      FIn.Advance();
      WithinUpdate(*collection, [&] {
        collection->Clear();
        FIn.ReadItems(*collection, FPath, FDepth);
      });
    }

   private:
    TObjectTextReader& FIn;
    String FPath;
    int FDepth;
  };
  class TDefinedLookup : public TFiler {
   public:
    explicit TDefinedLookup(const String& AName) : FName(AName) {}
    void DefineProperty(const String& name, TReaderProc readData, TWriterProc, bool) override {
      if (!FFound && SameText(name, FName) && readData) {
        FFound = true;
        FRead = std::move(readData);
      }
    }
    void DefineBinaryProperty(const String&, TStreamProc, TStreamProc, bool) override {}
    bool FFound = false;
    TReaderProc FRead;

   private:
    String FName;
  };
  bool ReadDefinedProperty(TPersistent* obj, const String& name, const String& path, int depth) {
    TDefinedLookup lookup(name);
    obj->DefineProperties(lookup);
    if (!lookup.FFound) return false;
    Advance();  // "="
    const int line = FToken.Line;
    TDefinedReader reader(*this, path, depth);
    try {
      lookup.FRead(reader);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(Format(SPropertyReadError, {path, e.GetMessage()}), line);
    }
    return true;
  }

  void ReadItems(TCollection& coll, const String& path, int depth) {
    while (!IsSymbol(u'>')) {
      if (!IsIdent(u"item")) PropertyError(path, Format(SCharExpected, {u"item"}));
      Advance();
      if (IsSymbol(u'[')) {
        Advance();
        NeedNumber();
        NeedSymbol(u']');
      }
      const String itemPath = path + u"[" + IntToStr(coll.GetCount()) + u"].";
      TCollectionItem* item = coll.Add();
      if (!item) PropertyError(path, String(SInvalidPropertyValue));
      ReadProperties(item, itemPath, depth + 1);
    }
    Advance();
  }
};

}  // namespace

String ObjectToText(const TPersistent* AObject) { return TObjectTextWriter().Write(AObject); }

void ReadObjectText(const String& AText, TPersistent* ARoot) { TObjectTextReader(AText).Read(ARoot); }

}  // namespace Quonix
