/*
 * Converts objects with published properties to form text and back, and translates that text to
 * and from a binary form. Writing walks an object's property table, then the data it declares
 * through DefineProperties, and appends lines to one string. Reading takes one token at a time
 * from a lexer, looks each name up in the same tables and assigns the value. Reading a whole
 * component also collects undo steps and named references; the references are resolved after the
 * closing "end", and an error while reading or resolving runs the undo steps in reverse. The two
 * binary converters consult no object or table, only tokens or tags.
 */
#include "RtlObjText.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "RtlConsts.h"
#include "RtlExcept.h"
#include "RtlFormStream.h"
#include "RtlFormat.h"
#include "RtlStream.h"
#include "RtlString.h"
#include "RtlTypInfo.h"

namespace Quonix {

namespace {

// A published object may hold another; a cycle or a runaway text must not recurse forever.
constexpr int CMaxDepth = 16;
// TBinaryToText::ConvertProperty steps back over exactly these two characters to close a list, so
// a change of length must be made there as well.
constexpr char16_t CLineBreak[] = u"\r\n";

// Messages of component reading, which only this reader gives.
constexpr char16_t SUnknownComponent[] = u"Component %s does not exist";
constexpr char16_t SUnknownComponentClass[] = u"Class %s is not a registered component class";
constexpr char16_t SReferencesUnsupported[] = u"Component references are not supported here";
constexpr char16_t SInvalidBinaryForm[] = u"Invalid binary form";

// Letters and the underscore that identifiers are made of (ASCII only).
bool IsIdentLetter(WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsAsciiDigit(WideChar c) { return c >= u'0' && c <= u'9'; }

// ---------------------------------------------------------------------------------------------
// Writer

String QuotedText(const String& s) {
  // Printable ASCII goes inside quotes, with a quote doubled, and any other UTF-16 unit goes
  // outside them as its decimal code. The text It's followed by a line feed becomes 'It''s'#10,
  // and a character beyond 16 bits becomes two codes, one for each surrogate. ScanString reads the
  // same notation, so the two must change together.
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
  // An empty text still needs a pair of quotes, or the line would have no value. Otherwise a quote
  // is added only if a run is still open; a text ending in a code such as #10 has closed its quote
  // already.
  if (inQuote || s.empty()) r += s.empty() ? u"''" : u"'";
  return r;
}

// The shortest text that reads back to the same value of the property's own type.
template <class F>
String ShortestText(F v) {
  // Without a precision, to_chars gives the fewest digits that restore the same value of type F,
  // whatever the locale. It writes no terminating zero, so the length comes from r.ptr.
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return Utf8ToString(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Narrows the value to its declared type before formatting. A single holding 0.1 gives 0.1, while
// the same value formatted as a long double would show its rounding error, 0.10000000149 and
// further digits.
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

// The default branch is a fallback: WriteProperties handles objects and passes over methods and
// unknown kinds before it comes here.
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

// Builds the whole text in FOut while walking the object. FRoot selects the mode: null writes a
// single object under its class name alone, a component adds names, references and child objects.
class TObjectTextWriter {
 public:
  // With a root component, references to components are written by name and the root's named
  // components follow its properties as child objects.
  explicit TObjectTextWriter(const TComponent* ARoot = nullptr) : FRoot(ARoot) {}

  String Write(const TPersistent* obj) {
    FOut = u"object " + ObjectHeader(obj) + CLineBreak;
    WriteProperties(obj, String(), 2, 0);
    // Children follow the root's own properties because ObjectTextToBinary accepts no property
    // after the first child. They are written one level deep, in the order of the root's component
    // list.
    if (FRoot)
      for (int i = 0; i < FRoot->GetComponentCount(); ++i) {
        const TComponent* child = FRoot->GetComponents(i);
        // Without a name there is nothing to write before the colon and nothing a reference could
        // look up.
        if (child->GetName().empty()) continue;
        Line(2, u"object " + ObjectHeader(child));
        WriteProperties(child, String(), 4, 0);
        Line(2, u"end");
      }
    FOut += u"end";
    FOut += CLineBreak;
    return std::move(FOut);
  }

 private:
  String FOut;
  const TComponent* FRoot;

  // The cast is tried only with a root, so ObjectToText writes the bare class even for a component
  // that has a name.
  String ObjectHeader(const TPersistent* obj) const {
    const auto* comp = FRoot ? dynamic_cast<const TComponent*>(obj) : nullptr;
    if (comp && !comp->GetName().empty()) return comp->GetName() + u": " + String(obj->ClassName());
    return String(obj->ClassName());
  }

  // A component of the root (or the root) by its name; one of another owner as Owner.Name.
  String ReferenceText(const TComponent* comp) const {
    const TComponent* owner = comp->GetOwner();
    // Button1 owned by the root is written as Button1; one owned by another component named Form2
    // becomes Form2.Button1. With no owner, or a nameless one, the bare name is all there is to
    // write.
    if (comp == FRoot || owner == FRoot || !owner || owner->GetName().empty()) return comp->GetName();
    return owner->GetName() + u"." + comp->GetName();
  }

  void Line(int indent, const String& text) {
    FOut.append(static_cast<size_t>(indent), u' ');
    FOut += text;
    FOut += CLineBreak;
  }

  // The prefix carries the dotted path of a sub-object, so its properties stand among the owner's
  // lines at the same indent, as in Font.Size = 8. Collection items start with an empty prefix
  // because they have a block of their own. Depth goes up by one for each sub-object or collection
  // entered.
  void WriteProperties(const TPersistent* obj, const String& prefix, int indent, int depth) {
    if (depth > CMaxDepth) throw EWriteError(String(SNestingTooDeep));
    const TPropTable* table = obj->GetPropTable();
    if (!table) return;
    for (const TPropInfo* p : table->Rows()) {
      if (!IsStoredProp(obj, *p)) continue;
      // Objects branch off before the default test, because that question is put to each property
      // inside them instead.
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
    // Each call makes a complete line with the name in front, so a write routine that wrote two
    // values would produce the name twice.
    void Value(const String& text) { FOut.Line(FIndent, FName + u" = " + text); }
    TObjectTextWriter& FOut;
    String FName;
    int FIndent, FDepth;
  };
  class TDefinedFiler : public TFiler {
   public:
    TDefinedFiler(TObjectTextWriter& AOut, const String& APrefix, int AIndent, int ADepth)
        : FOut(AOut), FPrefix(APrefix), FIndent(AIndent), FDepth(ADepth) {}
    // A declaration with data is written at once, by running its write routine against a writer
    // that knows the name. The read routine plays no part here.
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
    // One level deeper than the object itself, so collections that hold each other through
    // declared data also run into the depth limit.
    TDefinedFiler filer(*this, prefix, indent, depth + 1);
    // Declaring is not a change: the declarations only say how the object's data is stored.
    const_cast<TPersistent*>(obj)->DefineProperties(filer);
  }

  void WriteObjectProperty(const TPersistent* obj, const TPropInfo& p, const String& prefix, int indent, int depth) {
    // The order of the casts matters: collections and string lists are persistent objects too and
    // would otherwise be written as plain sub-objects. A null value fails every cast and writes
    // nothing, and so does a component when there is no root.
    const TObject* value = p.GetObj(obj);
    if (const auto* comp = dynamic_cast<const TComponent*>(value); comp && FRoot) {
      // A reference; one without a name cannot be found again and is left out.
      if (!comp->GetName().empty()) Line(indent, prefix + p.Name + u" = " + ReferenceText(comp));
    } else if (const auto* coll = dynamic_cast<const TCollection*>(value)) {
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
    // The bracket goes behind the last string instead of on a line of its own: the lines A and B
    // are written as 'A' and then 'B').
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

// A default token is the Eof token, which Next hands out as it stands at the end of the text.
// Symbol is set only for the Symbol kind, and Line is where the token begins, for use in messages.
struct TToken {
  TTokenKind Kind = TTokenKind::Eof;
  String Text;  // identifier, number text, string value or error message
  WideChar Symbol = 0;
  int Line = 1;
};

// Splits the text on demand, one token for each call of Next. It keeps a reference to the text,
// which must therefore outlive the lexer. Words such as object and end are plain identifiers here;
// the readers tell them apart by where they stand.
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
      // A sign opens a number only when a digit, letter, point or $ follows directly. So +5 and
      // -inf are numbers, while the + between two string constants stays a symbol. A minus
      // followed by anything else ends up as an invalid character.
      t.Kind = TTokenKind::Number;
      t.Text = ScanNumber();
    } else if (c == u'\'' || c == u'#') {
      t.Kind = ScanString(t.Text) ? TTokenKind::Str : TTokenKind::Error;
    } else if (String(u"=[],<>(){}:.+").find(c) != String::npos) {
      t.Kind = TTokenKind::Symbol;
      t.Symbol = c;
      ++FPos;
    } else {
      // The character is not consumed, so a further call would report it again.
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
      // Counting here alone is enough, because no token can contain a line break: a string that
      // meets one before its closing quote is malformed.
      if (c == u'\n') ++FLine;
      if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') break;
      ++FPos;
    }
  }

  String ScanNumber() {
    const size_t start = FPos;
    if (FText[FPos] == u'-' || FText[FPos] == u'+') ++FPos;  // Next() saw a character after it
    // Takes the first character whatever it is, be it a digit, a letter, a point or the $, so the
    // loop below can look back at FText[FPos - 1].
    const bool hex = FText[FPos++] == u'$';
    while (FPos < FText.size()) {
      const WideChar c = FText[FPos];
      // A sign inside a number counts only directly after e or E, so 1e-5 is one token. In
      // hexadecimal the E is a digit, and $1E-5 stops after $1E.
      const bool exponentSign = !hex && (c == u'+' || c == u'-') && (FText[FPos - 1] == u'e' || FText[FPos - 1] == u'E');
      // Letters are taken without a check: 12abc becomes one number token and is refused later,
      // when its value is converted.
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
          // A quote has to close on its own line, so a forgotten one cannot swallow the rest of
          // the text.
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
        // For #$41 start points at the $, so the digits begin one further on; for #65 they begin
        // at start. Both give the letter A.
        const size_t first = start + (hex ? 1 : 0);
        const std::string digits = Utf8Encode(StringView(FText).substr(first, FPos - first));
        unsigned code = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // The hexadecimal run takes in any letter, so #$4G arrives here as 4G, where from_chars
        // stops early and the pointer test refuses it. A bare # has no digits, and a code above
        // 65535 does not fit one UTF-16 unit.
        if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() || code > 0xFFFF)
          return fail();
        r += static_cast<WideChar>(code);
      } else {
        // A blank ends the constant too. That keeps the lines of a string list apart, as they have
        // no separator other than the line break.
        break;
      }
    }
    return true;
  }
};

// The values a declared property writes, kept to be read back in the same order.
class TRecordedValues : public TWriter, public TReader {
 public:
  // Each call appends one entry and fills the field for its type; booleans share Int and
  // identifiers share Str. The type itself is not recorded, so the values come back right only if
  // the read routine asks for the same kinds in the same order.
  void WriteBoolean(bool value) override { Push().Int = value; }
  void WriteInteger(int64_t value) override { Push().Int = value; }
  void WriteString(const String& value) override { Push().Str = value; }
  void WriteIdent(const String& value) override { Push().Str = value; }
  void WriteCollection(const TCollection* collection) override {
    // A separate collection is needed because the object's own one is about to be overwritten by
    // the value being read.
    auto copy = std::make_shared<TCollection>(collection->GetItemClass());
    copy->Assign(const_cast<TCollection*>(collection));
    Push().Coll = std::move(copy);
  }
  bool ReadBoolean() override { return Pop().Int != 0; }
  int64_t ReadInteger() override { return Pop().Int; }
  String ReadString() override { return Pop().Str; }
  String ReadIdent() override { return Pop().Str; }
  void ReadCollection(TCollection* collection) override {
    const TValue& v = Pop();
    // An entry that was not written as a collection leaves the target as it is.
    if (v.Coll) collection->Assign(v.Coll.get());
  }
  void Rewind() { FNext = 0; }

 private:
  struct TValue {
    int64_t Int = 0;
    String Str;
    std::shared_ptr<TCollection> Coll;
  };
  std::vector<TValue> FValues;
  size_t FNext = 0;
  TValue& Push() { return FValues.emplace_back(); }
  const TValue& Pop() {
    if (FNext >= FValues.size()) throw EReadError(String(SInvalidPropertyValue));
    return FValues[FNext++];
  }
};

// The current token of a text and the tests on it that its readers share.
class TTokenCursor {
 protected:
  // Reads the first token at once, so from the start FToken is the token still to be handled.
  // There is no way back to an earlier one; its readers decide on FToken alone.
  explicit TTokenCursor(const String& text) : FLexer(text) { Advance(); }
  void Advance() { FToken = FLexer.Next(); }
  bool IsIdent(const char16_t* s) const { return FToken.Kind == TTokenKind::Ident && SameText(FToken.Text, s); }
  bool IsSymbol(WideChar c) const { return FToken.Kind == TTokenKind::Symbol && FToken.Symbol == c; }

  TObjectTextLexer FLexer;
  TToken FToken;
};

// Works by recursive descent: ReadProperties loops over the body of an object or item,
// ReadProperty finds the target of a dotted name, ReadValue converts by kind. Read leaves FRoot
// null, which turns off children, references and undo; ReadComponent sets it. The undo and
// reference lists are never emptied, so a reader serves one text.
class TObjectTextReader : private TTokenCursor {
 public:
  explicit TObjectTextReader(const String& text) : TTokenCursor(text) {}

  // Nothing is undone in this mode: properties assigned before an error keep their new values.
  void Read(TPersistent* root) {
    ReadHeader(root);
    ReadProperties(root, String(), 0);
    if (FToken.Kind != TTokenKind::Eof) ParseError(String(STextAfterEnd));
  }

  // A whole form: the root's properties, its child objects (created by registered class name
  // and owned by the root) and references by name, resolved once everything is read. Either all
  // of it is applied, followed by Loaded on each component read, or, on any error, nothing: every
  // assignment is undone and the children made are freed.
  void ReadComponent(TComponent* root) {
    // Has to be set before Snapshot, which calls Remember for collections, and Remember does
    // nothing without a root.
    FRoot = root;
    // Run last when undoing (in reverse): the root's every property as it was, which also takes
    // back what a setter changed beside its own value.
    Snapshot(root, 0);
    try {
      FRootName = ReadHeader(root);
      BeginComponent(root);
      ReadProperties(root, ObjectPath(root, FRootName), 0);
      if (FToken.Kind != TTokenKind::Eof) ParseError(String(STextAfterEnd));
      // Each child has ended its own reading in ReadChild, so the root is the last to do so.
      // References are assigned after that, when all the children exist and a name may refer to
      // one further down in the text.
      root->EndReading();
      ResolveFixups();
    } catch (...) {
      Rollback();
      throw;
    }
    // Each component leaves the loading state, also after another one failed to apply what it
    // read (open, connect); the first failure is raised then.
    std::exception_ptr failure;
    // From here on nothing is rolled back: if Loaded throws, the values and children that were
    // read stay in place.
    for (TComponent* c : FLoading) {
      try {
        c->Loaded();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:

  // Component reading (ReadComponent) only: the root, the name its header gives it, the
  // components being read (the root first), the children made, how to undo each assignment
  // and the references still to resolve.
  struct TFixup {
    String Name;  // empty: nil
    // Null accepts any component.
    TClass Class = nullptr;
    // Called when the reference is resolved, not when it is read, so the value kept for undoing is
    // the one just before Assign.
    std::function<TComponent*()> Current;
    std::function<void(TComponent*)> Assign;
    // Path and Line are kept for messages, as the token is long gone when the name is looked up.
    String Path;
    int Line = 0;
  };
  TComponent* FRoot = nullptr;
  String FRootName;
  std::vector<TComponent*> FLoading;
  std::vector<TComponent*> FCreated;
  std::vector<std::function<void()>> FUndo;
  std::vector<TFixup> FFixups;

  // After "object": "[Name:] Class [position]".
  void HeaderNames(String& AName, String& AClassName) {
    // The first name is taken for the class until a colon shows that it was the object's name.
    // "Button1: TButton" fills both, while "TButton" alone leaves AName empty.
    AClassName = NeedIdent();
    if (IsSymbol(u':')) {
      Advance();
      AName = std::move(AClassName);
      AClassName = NeedIdent();
    }
    if (IsSymbol(u'[')) {  // the position of an inherited child: not needed to read the object
      Advance();
      NeedNumber();
      NeedSymbol(u']');
    }
  }

  // "object [Name:] Class [position]"; answers the name.
  String ReadHeader(TPersistent* root) {
    if (!IsIdent(u"object") && !IsIdent(u"inherited") && !IsIdent(u"inline")) Expected(u"object");
    Advance();
    // Taken before the names are read, since the current token has moved on by the time the
    // classes are compared.
    const int classLine = FToken.Line;
    String name, className;
    HeaderNames(name, className);
    // The class has to be the root's own; the name of an ancestor is refused as well.
    if (!SameText(className, String(root->ClassName())))
      Fail(Format(SObjectClassMismatch, {className, String(root->ClassName())}), classLine);
    return name;
  }

  // Messages name the component a property belongs to.
  static String ObjectPath(const TComponent* comp, const String& name) {
    // The name in the header goes first, then the component's own, then its class, so a message
    // says Button1.Caption or, for a nameless one, TButton.Caption.
    if (!name.empty()) return name + u".";
    if (!comp->GetName().empty()) return comp->GetName() + u".";
    return String(comp->ClassName()) + u".";
  }

  void BeginComponent(TComponent* comp) {
    // FLoading decides which components get Loaded and in what order: the root first, then the
    // children as they are met. A component is entered once BeginReading has returned.
    comp->BeginReading();
    FLoading.push_back(comp);
  }

  void Rollback() {
    // Going backwards, a property assigned twice ends with its oldest value. The steps must run
    // before the children are freed, because those recorded for a child hold its bare pointer.
    for (size_t i = FUndo.size(); i-- > 0;) {
      try {
        FUndo[i]();
      } catch (...) {
        // A setter that refuses the earlier value has no better one to go back to.
      }
    }
    for (size_t i = FCreated.size(); i-- > 0;) delete FCreated[i];
    if (FRoot) {
      FRoot->EndReading();
      FRoot->TComponent::Loaded();  // leaves the loading state without applying streamed values
    }
  }

  // Undo steps for every published property of `obj` (its sub-objects' within), in table
  // order, so that undoing restores them in reverse: a set of values before the record of which
  // of them are assigned, say. A step sets only a value that has changed.
  void Snapshot(TPersistent* obj, int depth) {
    // Taken of the root alone; the children are made during reading and are freed, not restored.
    // The steps keep the address of a table row, so the property table has to outlive the reader.
    const TPropTable* table = obj->GetPropTable();
    if (!table || depth > CMaxDepth) return;
    for (const TPropInfo* p : table->Rows()) {
      // A class property stays in even when it is read-only, because the values inside its object
      // can still be changed.
      if (p->NeverStored || !(p->Kind == TTypeKind::tkClass || p->IsWritable())) continue;
      switch (p->Kind) {
        case TTypeKind::tkSet:
          FUndo.push_back([obj, p, v = p->GetSet(obj)] {
            if (p->GetSet(obj) != v) p->SetSet(obj, v);
          });
          break;
        case TTypeKind::tkFloat:
          FUndo.push_back([obj, p, v = p->GetFloat(obj)] {
            if (p->GetFloat(obj) != v) p->SetFloat(obj, v);
          });
          break;
        case TTypeKind::tkString:
          FUndo.push_back([obj, p, v = p->GetStr(obj)] {
            if (p->GetStr(obj) != v) p->SetStr(obj, v);
          });
          break;
        case TTypeKind::tkClass: {
          TObject* value = p->GetObj(obj);
          if (auto* list = dynamic_cast<TStrings*>(value)) {
            FUndo.push_back([obj, p, v = list->GetText()] {
              // The object is asked for its list again, since a setter may have put another one in
              // place in the meantime.
              auto* now = dynamic_cast<TStrings*>(p->GetObj(obj));
              if (!now || now->GetText() == v) return;
              TStringList lines;
              lines.SetText(v);
              // The setter is used when its declared class is TStrings or an ancestor, so that it
              // accepts the temporary list. If it wants a narrower class, the current list is
              // filled in place instead.
              if (p->SetObj && TStrings::StaticClass()->InheritsFrom(p->SetObjClass))
                p->SetObj(obj, &lines);
              else
                now->Assign(&lines);
            });
          } else if (dynamic_cast<TCollection*>(value)) {
            // Collections are not compared first: Remember copies the items, and its step puts
            // them back in any case.
            Remember(obj, *p);
          } else if (p->SetObjClass && p->SetObjClass->InheritsFrom(TComponent::StaticClass())) {
            // Only which component the property points at is recorded; the component's own
            // properties are not followed.
            if (p->SetObj)
              FUndo.push_back([obj, p, value] {
                if (p->GetObj(obj) != value) p->SetObj(obj, value);
              });
          } else if (auto* sub = dynamic_cast<TPersistent*>(value)) {
            Snapshot(sub, depth + 1);
          }
          break;
        }
        default:
          if (p->IsOrdinal())
            FUndo.push_back([obj, p, v = p->GetOrd(obj)] {
              if (p->GetOrd(obj) != v) p->SetOrd(obj, v);
            });
      }
    }
  }

  // The old value of a property about to be assigned, kept to undo the assignment.
  void Remember(TPersistent* obj, const TPropInfo& p) {
    // ReadValue calls this before it parses the value, so a step may belong to an assignment that
    // never took place; it then sets the same value again.
    if (!FRoot) return;
    const TPropInfo* row = &p;
    switch (p.Kind) {
      case TTypeKind::tkSet:
        FUndo.push_back([obj, row, v = p.GetSet(obj)] { row->SetSet(obj, v); });
        break;
      case TTypeKind::tkFloat:
        FUndo.push_back([obj, row, v = p.GetFloat(obj)] { row->SetFloat(obj, v); });
        break;
      case TTypeKind::tkString:
        FUndo.push_back([obj, row, v = p.GetStr(obj)] { row->SetStr(obj, v); });
        break;
      case TTypeKind::tkClass:
        if (auto* coll = dynamic_cast<TCollection*>(p.GetObj(obj))) {
          // Held by a shared pointer because the step lives in a std::function, which requires
          // that whatever it captures can be copied.
          auto copy = std::make_shared<TCollection>(coll->GetItemClass());
          copy->Assign(coll);
          FUndo.push_back([obj, row, copy] {
            if (row->SetObj && TCollection::StaticClass()->InheritsFrom(row->SetObjClass))
              row->SetObj(obj, copy.get());
            else if (auto* c = dynamic_cast<TCollection*>(row->GetObj(obj)))
              c->Assign(copy.get());
          });
        } else if (auto* list = dynamic_cast<TStrings*>(p.GetObj(obj))) {
          auto copy = std::make_shared<TStringList>();
          copy->Assign(list);
          FUndo.push_back([obj, row, copy] {
            if (row->SetObj && TStrings::StaticClass()->InheritsFrom(row->SetObjClass))
              row->SetObj(obj, copy.get());
            else if (auto* l = dynamic_cast<TStrings*>(row->GetObj(obj)))
              l->Assign(copy.get());
          });
        }
        // A class property that holds neither a collection nor a string list gets no step here.
        // References to components are recorded by ResolveFixups.
        break;
      default:
        if (p.IsOrdinal()) FUndo.push_back([obj, row, v = p.GetOrd(obj)] { row->SetOrd(obj, v); });
    }
  }

  // "Name", "Owner.Name" or nil, resolved by ResolveFixups.
  void ReadReference(TClass cls, std::function<TComponent*()> current, std::function<void(TComponent*)> assign,
                     const String& path) {
    if (FToken.Kind != TTokenKind::Ident) PropertyError(path, String(SInvalidPropertyValue));
    TFixup f;
    // Kept before NeedIdent moves on, so that a name not found later is reported on the line where
    // it stands.
    f.Line = FToken.Line;
    f.Path = path;
    f.Class = cls;
    f.Current = std::move(current);
    f.Assign = std::move(assign);
    f.Name = NeedIdent();
    while (IsSymbol(u'.')) {
      Advance();
      f.Name += u'.';
      f.Name += NeedIdent();
    }
    // The empty name tells ResolveFixups to assign null without a lookup.
    if (SameText(f.Name, u"nil")) f.Name.clear();
    FFixups.push_back(std::move(f));
  }

  bool IsRootName(const String& name) const {
    // The header's name is tried as well because reading the header does not rename the root: a
    // text written for Form1 can be read into a root named Form2 and still refer to Form1.
    return !name.empty() && (SameText(name, FRoot->GetName()) || SameText(name, FRootName));
  }

  // A component of the root (or the root itself), else one of the root's owner; "A.B" is B of
  // the root when A names it, else B of A among the root owner's components.
  TComponent* FindReference(const String& name) const {
    // Null for a root without an owner, which leaves the root itself as the one place to search.
    TComponent* owner = FRoot->GetOwner();
    const size_t dot = name.find(u'.');
    if (dot == String::npos) {
      if (IsRootName(name)) return FRoot;
      if (TComponent* c = FRoot->FindComponent(name)) return c;
      return owner ? owner->FindComponent(name) : nullptr;
    }
    const String first = name.substr(0, dot);
    const String rest = name.substr(dot + 1);
    // Three parts, as in A.B.C, are never found: one owner name and one component name is the
    // limit.
    if (rest.find(u'.') != String::npos) return nullptr;
    TComponent* scope = IsRootName(first) ? FRoot : owner ? owner->FindComponent(first) : nullptr;
    return scope ? scope->FindComponent(rest) : nullptr;
  }

  void ResolveFixups() {
    for (const TFixup& f : FFixups) {
      TComponent* comp = nullptr;
      if (!f.Name.empty()) {
        comp = FindReference(f.Name);
        if (!comp) Fail(Format(SPropertyReadError, {f.Path, Format(SUnknownComponent, {f.Name})}), f.Line);
        if (f.Class && !comp->InheritsFrom(f.Class))
          Fail(Format(SPropertyReadError, {f.Path, String(SInvalidPropertyValue)}), f.Line);
      }
      // Recorded before assigning, so a setter that throws halfway is undone too.
      FUndo.push_back([assign = f.Assign, old = f.Current()] { assign(old); });
      try {
        f.Assign(comp);
      } catch (const EReadError&) {
        // Passed on unchanged, since it may already carry a path and a line; wrapping it would put
        // one full message inside another.
        throw;
      } catch (const Exception& e) {
        Fail(Format(SPropertyReadError, {f.Path, e.GetMessage()}), f.Line);
      }
    }
  }

  // "object Name: Class ... end" inside the root: a new component of that class owned by the root.
  void ReadChild() {
    // Steps over the keyword. Children marked inherited or inline are treated like plain ones: a
    // new component is made in each case.
    Advance();
    const int line = FToken.Line;
    String name, className;
    HeaderNames(name, className);
    // An unregistered name, a class that is not a component class and a Create that answers null
    // all lead to the same error below.
    const auto* cls = dynamic_cast<const TComponentClassInfo*>(GetClass(className));
    TComponent* child = cls ? cls->Create(FRoot) : nullptr;
    if (!child) Fail(Format(SPropertyReadError, {name, Format(SUnknownComponentClass, {className})}), line);
    // Entered before the name is set, because a refused name leads to Rollback, which frees
    // exactly what is in this list.
    FCreated.push_back(child);
    try {
      child->SetName(name);
    } catch (const Exception& e) {
      Fail(Format(SPropertyReadError, {name, e.GetMessage()}), line);
    }
    BeginComponent(child);
    ReadProperties(child, ObjectPath(child, name), 0);
    child->EndReading();
  }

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
    // Moved out before Advance, which overwrites the token.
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
      // These words are tested before any property lookup, so end, object, inherited and inline
      // cannot start a property line.
      if (IsIdent(u"end")) {
        Advance();
        return;
      }
      if (FToken.Kind == TTokenKind::Eof) Expected(u"end");
      if (IsIdent(u"object") || IsIdent(u"inherited") || IsIdent(u"inline")) {
        // Only the root takes children. One inside another child, a sub-object or a collection
        // item is refused, which matches the single level the writer produces.
        if (!FRoot || obj != FRoot) ParseError(String(SChildObjectsUnsupported));
        ReadChild();
        continue;
      }
      ReadProperty(obj, pathPrefix, depth);
    }
  }

  void ReadProperty(TPersistent* obj, const String& pathPrefix, int depth) {
    // For Font.Size = 8 the first turn finds Font and makes its object the target; the second
    // finds Size and leaves at the equals sign. The path grows alongside, spelled as in the text,
    // for messages.
    String path = pathPrefix;
    TPersistent* target = obj;
    const TPropInfo* prop = nullptr;
    for (;;) {
      const String name = NeedIdent();
      path += name;
      prop = target ? GetPropInfo(target, name) : nullptr;
      // A published property wins over a declared one of the same name. A declared name has to be
      // the last part, directly before the equals sign, which is still unread at this point.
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
      // Null here means the dot cannot be followed: the property holds no object, or it holds a
      // collection or a component.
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
    // A class property passes without a setter, since its collection can be refilled in place.
    const bool writable = p.Kind == TTypeKind::tkClass || p.IsWritable();
    if (!writable) PropertyError(path, Format(SReadOnlyProperty, {p.Name}));
    // Kept now because the reading functions move past the value before the setter runs and can
    // throw.
    const int line = FToken.Line;
    // The component may stand further down in the text, so the assignment is put off and no value
    // is set here.
    if (FRoot && p.Kind == TTypeKind::tkClass && p.SetObjClass && p.SetObjClass->InheritsFrom(TComponent::StaticClass())) {
      const TPropInfo* row = &p;
      ReadReference(
          p.SetObjClass, [obj, row] { return dynamic_cast<TComponent*>(row->GetObj(obj)); },
          [obj, row](TComponent* c) { row->SetObj(obj, c); }, path);
      return;
    }
    Remember(obj, p);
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
    // Sign and $ are gone by now and only digits are left, so -$10 is parsed as 10 in base 16 and
    // comes out as -16.
    uint64_t magnitude = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // On overflow from_chars still runs to the last digit, so 99999999999999999999 passes this
    // test and is reported below as out of range, while 1.5 fails it as malformed.
    if (s.empty() || res.ec == std::errc::invalid_argument || res.ptr != s.data() + s.size())
      PropertyError(path, String(SInvalidPropertyValue));
    // The negative side reaches one further: 9223372036854775808 is allowed with a minus and
    // refused without.
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
    if (res.ec == std::errc::result_out_of_range || magnitude > limit)
      PropertyError(path, String(SPropertyValueOutOfRange));
    // Negating as unsigned avoids signed overflow at the lower end: 0 - 2^63 gives 2^63 again,
    // whose bits are those of INT64_MIN.
    const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    // Tested while the number is still the current token, so the message gets its line.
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
    // One bit for each element, rounded up to whole 64-bit words: 70 elements need (70 + 63) / 64
    // = 2 words, and element 65 is bit 1 of word 1.
    TPropSetBits bits((static_cast<size_t>(p.EnumType->Count()) + 63) / 64);
    if (IsSymbol(u']')) {
      Advance();
      return bits;
    }
    for (;;) {
      if (FToken.Kind != TTokenKind::Ident) PropertyError(path, String(SInvalidPropertyValue));
      const int v = GetEnumValue(*p.EnumType, FToken.Text);
      if (v < 0) PropertyError(path, String(SInvalidPropertyValue));
      // A name given twice just sets the same bit again.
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
    // from_chars accepts a leading minus but no plus.
    if (first != last && *first == '+') ++first;
    F v = 0;
    const auto res = std::from_chars(first, last, v);
    // The whole token has to be used up. For a double, 1e400 is well formed but too large, so it
    // passes here and is reported as out of range.
    if (res.ptr != last || res.ec == std::errc::invalid_argument) PropertyError(path, String(SInvalidPropertyValue));
    if (res.ec != std::errc()) PropertyError(path, String(SPropertyValueOutOfRange));
    return v;
  }

  long double ReadFloat(const TPropInfo& p, const String& path) {
    // Identifiers are let through for nan and inf, which to_chars writes and from_chars reads. The
    // lexer delivers -inf as a number.
    if (FToken.Kind != TTokenKind::Number && FToken.Kind != TTokenKind::Ident)
      PropertyError(path, String(SInvalidPropertyValue));
    const std::string s = Utf8Encode(FToken.Text);
    long double v;
    // The text is parsed directly in the property's type; going through long double first would
    // round twice and could miss the value that was written.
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
    // The size counts UTF-16 units, so a character written as two surrogate codes is refused.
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
    // The getter must answer a collection even if there is a setter, because the class of the
    // items is taken from it.
    if (!coll || !IsSymbol(u'<')) PropertyError(path, String(SInvalidPropertyValue));
    Advance();
    if (p.SetObj && TCollection::StaticClass()->InheritsFrom(p.SetObjClass)) {
      TCollection items(coll->GetItemClass());
      ReadItems(items, path, depth);
      // The local collection ends with this block, so a setter has to copy the items and must not
      // keep the pointer.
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
    // All lines are gathered before anything is assigned, so a malformed constant leaves the list
    // as it was. 'a' + 'b' makes one line, 'a' 'b' makes two. At the end of the text ReadString
    // raises an error, which ends the loop.
    TStringList lines;
    while (!IsSymbol(u')')) lines.Add(ReadString(path));
    Advance();
    const int line = FToken.Line;
    Remember(obj, p);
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
  class TDefinedReader : public TReader, public TReferenceReader {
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
      // A made-up property row with the full 64-bit range, so that the parser for published
      // integers can be used without a narrower limit.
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
    void ReadReference(const std::function<TComponent*()>& current,
                       const std::function<void(TComponent*)>& assign) override {
      // Without a root there are no components to search and no later step that resolves names.
      if (!FIn.FRoot) FIn.PropertyError(FPath, String(SReferencesUnsupported));
      // No class is given, so any component passes the lookup and a check of its type is left to
      // the assign routine.
      FIn.ReadReference(nullptr, current, assign, FPath);
    }

   private:
    TObjectTextReader& FIn;
    String FPath;
    int FDepth;
  };
  class TDefinedLookup : public TFiler {
   public:
    explicit TDefinedLookup(const String& AName) : FName(AName) {}
    // Keeps the first declaration that matches and has a read routine, without running it. The
    // routines are called after DefineProperties has returned, so they must not refer to its local
    // variables.
    void DefineProperty(const String& name, TReaderProc readData, TWriterProc writeData, bool) override {
      if (!FFound && SameText(name, FName) && readData) {
        FFound = true;
        FRead = std::move(readData);
        FWrite = std::move(writeData);
      }
    }
    void DefineBinaryProperty(const String&, TStreamProc, TStreamProc, bool) override {}
    bool FFound = false;
    TReaderProc FRead;
    TWriterProc FWrite;

   private:
    String FName;
  };
  bool ReadDefinedProperty(TPersistent* obj, const String& name, const String& path, int depth) {
    TDefinedLookup lookup(name);
    obj->DefineProperties(lookup);
    // Nothing has been consumed yet, so the caller can report the unknown name with the current
    // token unchanged.
    if (!lookup.FFound) return false;
    Advance();  // "="
    const int line = FToken.Line;
    if (FRoot && lookup.FWrite) {
      // Undone by reading back what the object writes now.
      auto before = std::make_shared<TRecordedValues>();
      // The write routine is run whether or not the object says it has data, so it has to work in
      // the object's default state too.
      lookup.FWrite(*before);
      FUndo.push_back([read = lookup.FRead, before] {
        before->Rewind();
        read(*before);
      });
    }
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
      // A number in brackets is checked for its form and then dropped; items keep the order in
      // which they stand.
      if (IsSymbol(u'[')) {
        Advance();
        NeedNumber();
        NeedSymbol(u']');
      }
      // The count is taken before Add, so the first item is number 0 and a message reads
      // Columns[0].Width.
      const String itemPath = path + u"[" + IntToStr(coll.GetCount()) + u"].";
      TCollectionItem* item = coll.Add();
      if (!item) PropertyError(path, String(SInvalidPropertyValue));
      ReadProperties(item, itemPath, depth + 1);
    }
    Advance();
  }
};

// ---------------------------------------------------------------------------------------------
// The binary form: "TPF0", then each object as its class and object names (short strings: a
// length byte and the bytes), its properties (a name and a tagged value each, ended by an empty
// name), its children (objects, ended by a 0 byte). The tags and the signature are the form
// stream's (RtlFormStream.h), which reads and writes whole form files.

bool IsAscii(const String& s) {
  for (WideChar c : s)
    if (c > 0x7F) return false;
  return true;
}

// Translates straight into the stream while it parses. The spelling of a value alone decides its
// tag: 5 becomes an integer, 5.0 an extended. After an error the stream keeps what was written up
// to that point.
class TTextToBinary : private TTokenCursor {
 public:
  TTextToBinary(const String& AText, TStream* AOut) : TTokenCursor(AText), FOut(AOut) {}

  void Convert() {
    FOut->WriteBuffer(CFormSignature, sizeof CFormSignature);
    ConvertObject(0);
    if (FToken.Kind != TTokenKind::Eof) Fail(String(STextAfterEnd));
  }

 private:
  TStream* FOut;

  [[noreturn]] void Fail(const String& msg) const {
    throw EReadError(Format(SParseError, {FToken.Kind == TTokenKind::Error ? FToken.Text : msg, FToken.Line}));
  }
  String NeedIdent() {
    if (FToken.Kind != TTokenKind::Ident) Fail(String(SIdentifierExpected));
    String r = std::move(FToken.Text);
    Advance();
    return r;
  }
  void NeedSymbol(WideChar c) {
    if (!IsSymbol(c)) Fail(Format(SCharExpected, {String(1, c)}));
    Advance();
  }

  void Byte(uint8_t b) { FOut->WriteBuffer(&b, 1); }
  void Tag(TValueTag t) { Byte(static_cast<uint8_t>(t)); }
  void ShortString(const String& s) {
    const std::string bytes = Utf8Encode(s);
    // The length byte limits a name to 255 bytes of UTF-8, which can be fewer than 255 characters.
    if (bytes.size() > 255) Fail(String(SInvalidPropertyValue));
    Byte(static_cast<uint8_t>(bytes.size()));
    FOut->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  void LongBytes(TValueTag t, const std::string& bytes) {
    Tag(t);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    FOut->WriteData(n);
    FOut->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  void ConvertObject(int depth) {
    if (depth > CMaxDepth) Fail(String(SNestingTooDeep));
    if (!IsIdent(u"object") && !IsIdent(u"inherited") && !IsIdent(u"inline")) Fail(Format(SCharExpected, {u"object"}));
    // The flag goes into a prefix byte, 0xF1 for inherited and 0xF4 for inline. A plain object has
    // none and starts with the length of its class name; TBinaryToText looks at the upper four
    // bits to see which it has.
    const uint8_t flag = IsIdent(u"inherited") ? 1 : IsIdent(u"inline") ? 4 : 0;
    Advance();
    String name;
    String className = NeedIdent();
    if (IsSymbol(u':')) {
      Advance();
      name = std::move(className);
      className = NeedIdent();
    }
    if (flag) Byte(static_cast<uint8_t>(0xF0 | flag));
    ShortString(className);
    ShortString(name);
    // Properties come first and children after them; a property behind a child fails in the
    // recursive call, which wants an object keyword. The text "object T end" gives, after the
    // signature, the bytes 01 54 00 00 00: the class T, an empty name, no properties and no
    // children.
    while (!IsIdent(u"end") && !IsIdent(u"object") && !IsIdent(u"inherited") && !IsIdent(u"inline")) {
      if (FToken.Kind == TTokenKind::Eof) Fail(Format(SCharExpected, {u"end"}));
      ConvertProperty(depth);
    }
    Byte(0);
    while (!IsIdent(u"end")) ConvertObject(depth + 1);
    Advance();
    Byte(0);
  }

  void ConvertProperty(int depth) {
    // A dotted name such as Font.Size is stored whole, as one property name.
    String name = NeedIdent();
    while (IsSymbol(u'.')) {
      Advance();
      name += u'.';
      name += NeedIdent();
    }
    NeedSymbol(u'=');
    ShortString(name);
    ConvertValue(depth);
  }

  void ConvertValue(int depth) {
    if (depth > CMaxDepth) Fail(String(SNestingTooDeep));
    switch (FToken.Kind) {
      case TTokenKind::Number:
        ConvertNumber();
        return;
      case TTokenKind::Str: {
        String v = std::move(FToken.Text);
        Advance();
        while (IsSymbol(u'+')) {
          Advance();
          if (FToken.Kind != TTokenKind::Str) Fail(String(SInvalidPropertyValue));
          v += FToken.Text;
          Advance();
        }
        ConvertString(v);
        return;
      }
      case TTokenKind::Ident: {
        if (IsIdent(u"True") || IsIdent(u"False")) {
          Tag(IsIdent(u"True") ? TValueTag::vaTrue : TValueTag::vaFalse);
          Advance();
          return;
        }
        if (IsIdent(u"nil")) {
          Tag(TValueTag::vaNil);
          Advance();
          return;
        }
        // Any other word, dotted or not, is stored as an identifier. Without property tables an
        // enumeration value cannot be told from a reference to a component.
        String ident = NeedIdent();
        while (IsSymbol(u'.')) {
          Advance();
          ident += u'.';
          ident += NeedIdent();
        }
        Tag(TValueTag::vaIdent);
        ShortString(ident);
        return;
      }
      default:
        break;
    }
    if (IsSymbol(u'[')) {
      Advance();
      Tag(TValueTag::vaSet);
      while (!IsSymbol(u']')) {
        ShortString(NeedIdent());
        if (IsSymbol(u',')) Advance();
        else if (!IsSymbol(u']')) Fail(Format(SCharExpected, {u","}));
      }
      Advance();
      // An empty element name, which is a single 0 byte, ends the set.
      Byte(0);
    } else if (IsSymbol(u'(')) {
      Advance();
      Tag(TValueTag::vaList);
      while (!IsSymbol(u')')) {
        if (FToken.Kind == TTokenKind::Eof) Fail(Format(SCharExpected, {u")"}));
        ConvertValue(depth + 1);
      }
      Advance();
      Tag(TValueTag::vaNull);
    } else if (IsSymbol(u'<')) {
      Advance();
      Tag(TValueTag::vaCollection);
      while (!IsSymbol(u'>')) {
        if (!IsIdent(u"item")) Fail(Format(SCharExpected, {u"item"}));
        Advance();
        // An item is a list tag and its properties up to an empty name. After the last item a 0
        // stands where the next list tag would be.
        Tag(TValueTag::vaList);
        while (!IsIdent(u"end")) {
          if (FToken.Kind == TTokenKind::Eof) Fail(Format(SCharExpected, {u"end"}));
          ConvertProperty(depth + 1);
        }
        Advance();
        Byte(0);
      }
      Advance();
      Byte(0);
    } else if (IsSymbol(u'{')) {
      Advance();
      // The lexer has no token for a hexadecimal block and delivers it in pieces: 0AFF as a
      // number, FF0A as an identifier. They are joined before being paired, so a byte may even be
      // split between two lines.
      String hex;
      while (!IsSymbol(u'}')) {
        if (FToken.Kind != TTokenKind::Number && FToken.Kind != TTokenKind::Ident) Fail(String(SInvalidPropertyValue));
        hex += FToken.Text;
        Advance();
      }
      Advance();
      std::string bytes;
      if (hex.size() % 2) Fail(String(SInvalidPropertyValue));
      for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = Utf8Encode(StringView(hex).substr(i, 2));
        unsigned b = 0;
        const auto r = std::from_chars(pair.data(), pair.data() + 2, b, 16);
        // The pieces can contain other letters or a point, so both characters of a pair must be
        // used up: 4G is refused.
        if (r.ec != std::errc() || r.ptr != pair.data() + 2) Fail(String(SInvalidPropertyValue));
        bytes += static_cast<char>(b);
      }
      LongBytes(TValueTag::vaBinary, bytes);
    } else {
      Fail(String(SInvalidPropertyValue));
    }
  }

  void ConvertString(const String& v) {
    // Text beyond ASCII takes the UTF-8 tag whatever its length; for ASCII the length decides
    // between a one-byte and a 32-bit count.
    if (!IsAscii(v)) return LongBytes(TValueTag::vaUTF8String, Utf8Encode(v));
    const std::string bytes = Utf8Encode(v);
    if (bytes.size() <= 255) {
      Tag(TValueTag::vaString);
      Byte(static_cast<uint8_t>(bytes.size()));
      FOut->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    } else {
      LongBytes(TValueTag::vaLString, bytes);
    }
  }

  void ConvertNumber() {
    std::string s = Utf8Encode(FToken.Text);
    Advance();
    bool negative = false;
    std::string digits = s;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.erase(0, 1);
    }
    // Settled before the search for an exponent, because the E in $1E is a digit.
    const bool hex = !digits.empty() && digits[0] == '$';
    if (!hex && digits.find_first_of(".eE") != std::string::npos) {
      long double v = 0;
      const char* first = s.data() + (s[0] == '+' ? 1 : 0);
      const auto r = std::from_chars(first, s.data() + s.size(), v);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Fail(String(SInvalidPropertyValue));
      Tag(TValueTag::vaExtended);
      // The stream takes CExtendedSize bytes of the value, not sizeof(long double), which can
      // include padding.
      unsigned char raw[sizeof(long double)] = {};
      std::memcpy(raw, &v, sizeof v);
      FOut->WriteBuffer(raw, CExtendedSize);
      return;
    }
    if (hex) digits.erase(0, 1);
    uint64_t magnitude = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
        magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX}))
      Fail(String(SInvalidPropertyValue));
    const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    // The smallest type that holds the value is chosen: 127 takes one byte, 128 takes two and
    // 40000 takes four.
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Tag(TValueTag::vaInt8);
      FOut->WriteData(static_cast<int8_t>(v));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Tag(TValueTag::vaInt16);
      FOut->WriteData(static_cast<int16_t>(v));
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Tag(TValueTag::vaInt32);
      FOut->WriteData(static_cast<int32_t>(v));
    } else {
      Tag(TValueTag::vaInt64);
      FOut->WriteData(v);
    }
  }
};

// Reads forward from the stream's current position and steps back by a single byte only to look
// for a further child. The stream must be able to seek and to tell its size. A short read, an
// unknown tag and an impossible length all end in the same error.
class TBinaryToText {
 public:
  explicit TBinaryToText(TStream* AIn) : FIn(AIn) {}

  String Convert() {
    char sig[sizeof CFormSignature];
    Read(sig, sizeof sig);
    if (std::memcmp(sig, CFormSignature, sizeof sig) != 0) Bad();
    // Reading stops after the root object; whatever follows in the stream is left unread.
    ConvertObject(0, 0);
    return std::move(FOut);
  }

 private:
  TStream* FIn;
  String FOut;

  [[noreturn]] static void Bad() { throw EReadError(String(SInvalidBinaryForm)); }
  void Read(void* buffer, size_t count) {
    if (FIn->Read(buffer, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) Bad();
  }
  uint8_t Byte() {
    uint8_t b;
    Read(&b, 1);
    return b;
  }
  template <class T>
  T Value() {
    T v;
    Read(&v, sizeof v);
    return v;
  }
  String Bytes(size_t n) {
    // The length is compared with what is left before memory is taken for it, so a damaged 32-bit
    // count fails at once instead of asking for up to 4 GB.
    if (n > static_cast<uint64_t>(FIn->GetSize() - FIn->GetPosition())) Bad();
    std::string bytes(n, '\0');
    Read(bytes.data(), n);
    return Utf8ToString(bytes);
  }
  String ShortString() { return Bytes(Byte()); }
  void Line(int indent, const String& text) {
    FOut.append(static_cast<size_t>(indent), u' ');
    FOut += text;
    FOut += CLineBreak;
  }

  void ConvertObject(int indent, int depth) {
    if (depth > CMaxDepth) Bad();
    uint8_t first = Byte();
    String keyword = u"object";
    // With the upper four bits set the byte holds flags and the length of the class name follows;
    // otherwise the byte is that length already.
    if ((first & 0xF0) == 0xF0) {
      if (first & 1) keyword = u"inherited";
      if (first & 4) keyword = u"inline";
      if (first & 2) Bad();  // a child position: not written by this converter
      first = Byte();
    }
    const String className = Bytes(first);
    const String name = ShortString();
    Line(indent, keyword + u" " + (name.empty() ? className : name + u": " + className));
    for (String prop = ShortString(); !prop.empty(); prop = ShortString()) ConvertProperty(prop, indent + 2, depth);
    while (PeekNonZero()) ConvertObject(indent + 2, depth + 1);
    Line(indent, u"end");
  }

  // Whether another child follows (else the 0 that ends the children is taken).
  bool PeekNonZero() {
    const uint8_t b = Byte();
    if (b == 0) return false;
    // The byte belongs to the child, and ConvertObject has to read it again.
    FIn->Seek(-1, TSeekOrigin::soCurrent);
    return true;
  }

  void ConvertProperty(const String& name, int indent, int depth) {
    const auto tag = static_cast<TValueTag>(Byte());
    switch (tag) {
      case TValueTag::vaList: {
        Line(indent, name + u" = (");
        for (auto t = static_cast<TValueTag>(Byte()); t != TValueTag::vaNull; t = static_cast<TValueTag>(Byte()))
          Line(indent + 2, ScalarText(t));
        // Puts the bracket in front of the line break just written, so it closes the last element.
        // With no elements it lands on the opening line and gives "Name = ()".
        FOut.insert(FOut.size() - 2, u")");
        return;
      }
      case TValueTag::vaCollection: {
        // Lists need no such test, as their elements go through ScalarText, which does not
        // recurse.
        if (depth > CMaxDepth) Bad();
        uint8_t b = Byte();
        if (b == 0) {
          Line(indent, name + u" = <>");
          return;
        }
        Line(indent, name + u" = <");
        while (b != 0) {
          if (static_cast<TValueTag>(b) != TValueTag::vaList) Bad();
          Line(indent + 2, u"item");
          for (String prop = ShortString(); !prop.empty(); prop = ShortString()) ConvertProperty(prop, indent + 4, depth + 1);
          // Read before the closing line is written, because that line depends on it: 0 gives
          // "end>", anything else "end".
          b = Byte();
          Line(indent + 2, b == 0 ? u"end>" : u"end");
        }
        return;
      }
      default:
        Line(indent, name + u" = " + ScalarText(tag));
    }
  }

  // Handles values that fit on one line. A list or collection tag inside a list falls to the
  // default branch and is an error.
  String ScalarText(TValueTag tag) {
    switch (tag) {
      case TValueTag::vaInt8:
        return IntToStr(static_cast<int>(Value<int8_t>()));
      case TValueTag::vaInt16:
        return IntToStr(static_cast<int>(Value<int16_t>()));
      case TValueTag::vaInt32:
        return IntToStr(static_cast<int>(Value<int32_t>()));
      case TValueTag::vaInt64:
        return IntToStr(static_cast<long long>(Value<int64_t>()));
      case TValueTag::vaExtended: {
        // Mirrors ConvertNumber: the bytes beyond CExtendedSize stay zero before the value is
        // copied out.
        unsigned char raw[sizeof(long double)] = {};
        Read(raw, CExtendedSize);
        long double v;
        std::memcpy(&v, raw, sizeof v);
        return ShortestText(v);
      }
      case TValueTag::vaDouble:
        return ShortestText(Value<double>());
      case TValueTag::vaSingle:
        return ShortestText(Value<float>());
      case TValueTag::vaString:
        return QuotedText(ShortString());
      case TValueTag::vaLString:
      case TValueTag::vaUTF8String:
        return QuotedText(Bytes(Value<uint32_t>()));
      case TValueTag::vaIdent:
        return ShortString();
      case TValueTag::vaFalse:
        return u"False";
      case TValueTag::vaTrue:
        return u"True";
      case TValueTag::vaNil:
        return u"nil";
      case TValueTag::vaSet: {
        String r = u"[";
        // The opening bracket already makes r one character long, so the first name gets no comma:
        // [a, b].
        for (String e = ShortString(); !e.empty(); e = ShortString()) r += (r.size() > 1 ? u", " : u"") + e;
        return r + u"]";
      }
      case TValueTag::vaBinary: {
        const uint32_t n = Value<uint32_t>();
        if (n > static_cast<uint64_t>(FIn->GetSize() - FIn->GetPosition())) Bad();
        String r = u"{";
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t b = Byte();
          // Upper half first: the byte 0x3F becomes 3F.
          r += u"0123456789ABCDEF"[b >> 4];
          r += u"0123456789ABCDEF"[b & 15];
        }
        return r + u"}";
      }
      default:
        Bad();
    }
  }
};

}  // namespace

String ObjectToText(const TPersistent* AObject) { return TObjectTextWriter().Write(AObject); }

// The reader keeps a reference to AText, which is enough because the reader lasts no longer than
// this call.
void ReadObjectText(const String& AText, TPersistent* ARoot) { TObjectTextReader(AText).Read(ARoot); }

// The same component serves as the root that names are resolved against and as the object to be
// written.
String ComponentToText(const TComponent* ARoot) { return TObjectTextWriter(ARoot).Write(ARoot); }

void ReadComponentText(const String& AText, TComponent* ARoot) { TObjectTextReader(AText).ReadComponent(ARoot); }

void ObjectTextToBinary(const String& AText, TStream* AOut) { TTextToBinary(AText, AOut).Convert(); }

String ObjectBinaryToText(TStream* AIn) { return TBinaryToText(AIn).Convert(); }

}  // namespace Quonix
