// The stand-in's PL/SQL (see oci_standin_plsql.h): a tokenizer, a parser into a small tree, and a
// walk of that tree over the block's locals and the host's binds and routines.
#include "oci_standin_plsql.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qxoci {

namespace {

// Keywords come through as Word, and the parser compares only Word tokens with keywords, so a
// quoted "END" is a name and never closes a block. Bind values keep their leading colon.
enum class TTok { End, Word, Quoted, Bind, Number, Text, Symbol };

struct TToken {
  TTok Kind = TTok::End;
  std::string Value;  // words upper-cased; quoted names, binds (upper-cased), texts as they are
  size_t Pos = 0;
};

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// These characters may continue a word, but Tokenize starts one only on a letter. A bind has no
// such first-letter rule, so ":1" reads as a bind.
bool IsWordChar(char AChar) {
  return std::isalnum(static_cast<unsigned char>(AChar)) || AChar == '_' || AChar == '$' || AChar == '#';
}

// Carries an Oracle error text out of any depth of tokenizing, parsing or running; RunPlsql
// catches it and turns it into its false result. It derives from no standard exception, so a
// handler for std::exception would not see it.
struct TFailure {
  std::string Message;
};

// APos is a 0-based offset into the whole block and the column is 1-based, so offset 0 reports
// column 1; the line is always given as 1. Being noreturn lets callers end a branch here without
// returning a value.
[[noreturn]] void SyntaxError(size_t APos, const std::string& AWhat) {
  throw TFailure{"ORA-06550: line 1, column " + std::to_string(APos + 1) + ":\nPLS-00103: " + AWhat};
}

// Splits the block into tokens in one pass. The order of the tests matters: "--" is tried before a
// negative number, ":=" before a bind and "=>" before "=", as the shorter reading would otherwise
// win.
std::vector<TToken> Tokenize(const std::string& AText) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < AText.size()) {
    const char c = AText[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < AText.size() && AText[i + 1] == '-') {
      while (i < AText.size() && AText[i] != '\n') ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      const size_t from = i;
      while (i < AText.size() && IsWordChar(AText[i])) ++i;
      tokens.push_back({TTok::Word, Upper(AText.substr(from, i - from)), from});
      // OPEN :c FOR query: the query up to its ";" (outside texts and parentheses) as one text.
      const size_t n = tokens.size();
      // The query is SQL that this tokenizer could not split, so it is swallowed whole as soon as
      // the word FOR completes OPEN, bind, FOR. The test looks at the last three tokens, so FOR
      // must already have been pushed.
      if (n >= 3 && tokens[n - 1].Value == "FOR" && tokens[n - 2].Kind == TTok::Bind && tokens[n - 3].Kind == TTok::Word &&
          tokens[n - 3].Value == "OPEN") {
        const size_t start = i;
        int depth = 0;
        // Stops at the first ";" outside quotes and parentheses and leaves it for the parser. In
        // OPEN :C FOR SELECT F(';') FROM T; the inner ";" is skipped, giving the text " SELECT
        // F(';') FROM T" with its leading space. A doubled quote flips the flag twice and so
        // changes nothing.
        for (bool quoted = false; i < AText.size() && (quoted || depth > 0 || AText[i] != ';'); ++i) {
          if (AText[i] == '\'') quoted = !quoted;
          if (!quoted) depth += AText[i] == '(' ? 1 : AText[i] == ')' ? -1 : 0;
        }
        tokens.push_back({TTok::Text, AText.substr(start, i - start), start});
      }
    } else if (c == '"') {
      const size_t close = AText.find('"', i + 1);
      if (close == std::string::npos) SyntaxError(i, "an unclosed quoted name");
      tokens.push_back({TTok::Quoted, AText.substr(i + 1, close - i - 1), i});
      i = close + 1;
    } else if (c == ':' && i + 1 < AText.size() && AText[i + 1] == '=') {
      tokens.push_back({TTok::Symbol, ":=", i});
      i += 2;
    } else if (c == ':') {
      // The offset of the colon is kept as the start, so the token's value is ":NAME", the form in
      // which the host is asked for binds.
      const size_t from = i++;
      while (i < AText.size() && IsWordChar(AText[i])) ++i;
      if (i == from + 1) SyntaxError(from, "a bind without a name");
      tokens.push_back({TTok::Bind, Upper(AText.substr(from, i - from)), from});
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && i + 1 < AText.size() &&
                                                               std::isdigit(static_cast<unsigned char>(AText[i + 1])))) {
      // Steps over the first character unseen, as it may be the minus sign, which the digit loop
      // would not accept.
      const size_t from = i++;
      while (i < AText.size() && (std::isdigit(static_cast<unsigned char>(AText[i])) || AText[i] == '.')) ++i;
      tokens.push_back({TTok::Number, AText.substr(from, i - from), from});
    } else if (c == '\'') {
      std::string text;
      const size_t from = i++;
      for (;; ++i) {
        if (i >= AText.size()) SyntaxError(from, "an unclosed text");
        if (AText[i] == '\'') {
          // A doubled quote stands for one quote: 'a''b' yields a'b. The extra step here and the
          // loop's own step together pass both characters.
          if (i + 1 < AText.size() && AText[i + 1] == '\'') {
            text += '\'';
            ++i;
            continue;
          }
          break;
        }
        text += AText[i];
      }
      ++i;
      tokens.push_back({TTok::Text, text, from});
    } else if (c == '=' && i + 1 < AText.size() && AText[i + 1] == '>') {
      tokens.push_back({TTok::Symbol, "=>", i});
      i += 2;
    } else if (std::string("();,.=").find(c) != std::string::npos) {
      // The dot is a token of its own, so a qualified name such as PKG.F arrives as three tokens
      // and the parser joins it again.
      tokens.push_back({TTok::Symbol, std::string(1, c), i});
      ++i;
    } else {
      SyntaxError(i, std::string("the symbol \"") + c + "\"");
    }
  }
  // The closing End token lets the parser look at the current token without a bounds check. No
  // parser step moves past it, and any other token has a successor to peek at.
  tokens.push_back({TTok::End, "", AText.size()});
  return tokens;
}

// --- the tree

struct TExpr;
using TExprPtr = std::unique_ptr<TExpr>;

struct TCallArg {
  std::string Name;
  TExprPtr Value;
};

// An expression; a place (bind, local, field) is also a target.
struct TExpr {
  // One node type serves all kinds, and Kind decides which of the members below mean anything. A
  // fresh node is already the NULL expression, so the parser returns it unchanged for NULL.
  enum TKind { Null, Bool, Literal, Bind, Local, Field, Equal, Call } Kind = Null;
  std::string Name;   // bind, local, routine; Literal: the text
  std::vector<std::string> Path;  // Field: the field's names from the record local down
  bool Value = false;
  TExprPtr Left, Right;
  std::vector<TCallArg> Args;
};

// A condition: "expression IS NULL" or an expression that is a BOOLEAN.
struct TCond {
  TExprPtr Value;
  bool IsNull = false;
};

struct TStmt;
using TStmts = std::vector<std::unique_ptr<TStmt>>;

struct TStmt {
  // Nothing is the default, which is how a NULL; statement is represented.
  enum TKind { Assign, If, Call, Open, Nothing } Kind = Nothing;
  TExprPtr Target, Value;  // Assign; Call: Value the call; Open: the cursor bind and its query
  // If: the conditions with their branches in turn, then the ELSE branch (no condition).
  std::vector<std::pair<std::unique_ptr<TCond>, TStmts>> Branches;
};

class TParser {
 public:
  // Tokenizing happens during construction, so the constructor itself can throw TFailure and has
  // to run inside RunPlsql's try block.
  explicit TParser(const std::string& AText) : FTokens(Tokenize(AText)) {}

  // Must be filled before the body is parsed: ParsePrimary looks names up here to tell a local or
  // a field from a routine call.
  std::map<std::string, bool> Locals;  // name -> is a BOOLEAN or an INTEGER (else a record)
  std::vector<std::pair<std::string, size_t>> Types;  // the record types declared, where
  TStmts Body;

  // Reads the whole block into Locals, Types and Body without touching the host. Anything after
  // the final ";" is an error.
  void ParseBlock() {
    if (Word("DECLARE")) {
      while (!Peek("BEGIN")) {
        const std::string name = Name();
        // A failed Word consumes nothing, so when neither keyword matches, the same token starts
        // the record type's name.
        if (Word("BOOLEAN") || Word("INTEGER")) {
          Locals[name] = true;
        } else {
          Types.emplace_back(QualifiedName(), Cur().Pos);
          Locals[name] = false;
        }
        Expect(";");
      }
    }
    ExpectWord("BEGIN");
    ParseStatements(Body, {"END"});
    ExpectWord("END");
    Expect(";");
    if (Cur().Kind != TTok::End) SyntaxError(Cur().Pos, "text after the block's END");
  }

 private:
  const TToken& Cur() const { return FTokens[FPos]; }
  bool Peek(const char* AWord) const { return Cur().Kind == TTok::Word && Cur().Value == AWord; }
  bool Word(const char* AWord) {
    if (!Peek(AWord)) return false;
    ++FPos;
    return true;
  }
  void ExpectWord(const char* AWord) {
    if (!Word(AWord)) SyntaxError(Cur().Pos, std::string("expected ") + AWord);
  }
  bool Symbol(const char* ASymbol) {
    if (Cur().Kind != TTok::Symbol || Cur().Value != ASymbol) return false;
    ++FPos;
    return true;
  }
  void Expect(const char* ASymbol) {
    if (!Symbol(ASymbol)) SyntaxError(Cur().Pos, std::string("expected \"") + ASymbol + "\"");
  }
  std::string Name() {
    const TToken& t = Cur();
    if (t.Kind != TTok::Word && t.Kind != TTok::Quoted) SyntaxError(t.Pos, "expected a name");
    ++FPos;
    return t.Value;
  }
  std::string QualifiedName() {
    std::string name = Name();
    while (Symbol(".")) name += "." + Name();
    return name;
  }

  // Parses up to one of the ending words but does not consume it, so the caller can tell ELSIF,
  // ELSE and END apart. A nested IF takes its own END IF, so an END seen here belongs to this
  // level.
  void ParseStatements(TStmts& AInto, std::initializer_list<const char*> AEnds) {
    for (;;) {
      for (const char* end : AEnds)
        if (Peek(end)) return;
      if (Cur().Kind == TTok::End) SyntaxError(Cur().Pos, "the block ends inside a statement list");
      AInto.push_back(ParseStatement());
    }
  }

  std::unique_ptr<TStmt> ParseStatement() {
    auto s = std::make_unique<TStmt>();
    if (Word("NULL")) {
      Expect(";");
      return s;
    }
    if (Word("OPEN")) {
      s->Kind = TStmt::Open;
      s->Target = ParsePrimary();
      if (s->Target->Kind != TExpr::Bind) SyntaxError(Cur().Pos, "a cursor that is no bind");
      ExpectWord("FOR");
      // After OPEN, a bind and FOR, the next token is the query text Tokenize has cut out, so this
      // yields a Literal whose Name is the query.
      s->Value = ParsePrimary();
      Expect(";");
      return s;
    }
    if (Word("IF")) {
      s->Kind = TStmt::If;
      do {
        std::unique_ptr<TCond> cond = ParseCond();
        ExpectWord("THEN");
        TStmts branch;
        ParseStatements(branch, {"ELSIF", "ELSE", "END"});
        s->Branches.emplace_back(std::move(cond), std::move(branch));
      } while (Word("ELSIF"));
      if (Word("ELSE")) {
        TStmts branch;
        ParseStatements(branch, {"END"});
        // The null condition marks the ELSE branch; the runner takes such a branch without testing
        // anything, so it has to stay last.
        s->Branches.emplace_back(nullptr, std::move(branch));
      }
      ExpectWord("END");
      ExpectWord("IF");
      Expect(";");
      return s;
    }
    // The statement's kind shows only after its first expression: a following ":=" makes it an
    // assignment, otherwise it must be a call. An undeclared name parses as a Call, so assigning
    // to one is refused here.
    TExprPtr first = ParsePrimary();
    if (Symbol(":=")) {
      if (first->Kind != TExpr::Bind && first->Kind != TExpr::Local && first->Kind != TExpr::Field)
        SyntaxError(Cur().Pos, "an assignment to no variable");
      s->Kind = TStmt::Assign;
      s->Target = std::move(first);
      s->Value = ParseExpr();
    } else {
      if (first->Kind != TExpr::Call) SyntaxError(Cur().Pos, "a statement that calls nothing");
      s->Kind = TStmt::Call;
      s->Value = std::move(first);
    }
    Expect(";");
    return s;
  }

  // A bare "a = b" is accepted only in a condition; elsewhere ParseExpr wants it in parentheses,
  // as in :X := (a = b).
  std::unique_ptr<TCond> ParseCond() {
    auto cond = std::make_unique<TCond>();
    cond->Value = ParseExpr();
    if (Symbol("=")) {
      auto e = std::make_unique<TExpr>();
      e->Kind = TExpr::Equal;
      e->Left = std::move(cond->Value);
      e->Right = ParseExpr();
      cond->Value = std::move(e);
    } else if (Word("IS")) {
      ExpectWord("NULL");
      cond->IsNull = true;
    }
    return cond;
  }

  TExprPtr ParseExpr() {
    if (Symbol("(")) {
      TExprPtr left = ParseExpr();
      if (Symbol("=")) {
        auto e = std::make_unique<TExpr>();
        e->Kind = TExpr::Equal;
        e->Left = std::move(left);
        e->Right = ParseExpr();
        Expect(")");
        return e;
      }
      Expect(")");
      return left;
    }
    return ParsePrimary();
  }

  TExprPtr ParsePrimary() {
    auto e = std::make_unique<TExpr>();
    const TToken t = Cur();
    switch (t.Kind) {
      case TTok::Bind:
        ++FPos;
        e->Kind = TExpr::Bind;
        e->Name = t.Value;
        return e;
      case TTok::Number:
      case TTok::Text:
        ++FPos;
        e->Kind = TExpr::Literal;
        e->Name = t.Value;
        return e;
      case TTok::Word:
        // NULL, TRUE and FALSE are recognised before locals are looked up, so an unquoted local of
        // such a name could not be read.
        if (t.Value == "NULL") {
          ++FPos;
          return e;
        }
        if (t.Value == "TRUE" || t.Value == "FALSE") {
          ++FPos;
          e->Kind = TExpr::Bool;
          e->Value = t.Value == "TRUE";
          return e;
        }
        [[fallthrough]];
      case TTok::Quoted: {
        const std::string name = Name();
        // A declared local wins over a routine of the same name. The dots after it then name
        // fields, whereas after any other name they extend the routine's name.
        if (Locals.count(name)) {
          e->Name = name;
          if (Symbol(".")) {
            e->Kind = TExpr::Field;
            do e->Path.push_back(Name());
            while (Symbol("."));
          } else {
            e->Kind = TExpr::Local;
          }
          return e;
        }
        // Parentheses are optional, so a bare unknown name is a call without arguments. Once
        // opened, they must hold at least one argument.
        e->Kind = TExpr::Call;
        e->Name = name;
        while (Symbol(".")) e->Name += "." + Name();
        if (Symbol("(")) {
          do {
            TCallArg arg;
            // Two tokens of lookahead are needed, since a word may start either "name => value" or
            // a plain value. The token after a word exists because End closes the list.
            if ((Cur().Kind == TTok::Word || Cur().Kind == TTok::Quoted) && FTokens[FPos + 1].Kind == TTok::Symbol &&
                FTokens[FPos + 1].Value == "=>") {
              arg.Name = Name();
              Expect("=>");
            }
            arg.Value = ParseExpr();
            e->Args.push_back(std::move(arg));
          } while (Symbol(","));
          Expect(")");
        }
        return e;
      }
      default:
        SyntaxError(t.Pos, "expected an expression");
    }
  }

  std::vector<TToken> FTokens;
  size_t FPos = 0;
};

// --- the walk

class TRunner {
 public:
  // Gives every declared local a NULL value before the first statement. Records are marked as such
  // at once, so the host can recognise one passed to a routine before any field is set.
  TRunner(const TParser& AParser, TPlsqlHost& AHost) : FHost(AHost) {
    for (const auto& [name, isScalar] : AParser.Locals) {
      TValue v;
      v.IsRecord = !isScalar;
      FLocals[name] = v;
    }
  }

  void Run(const TStmts& AStmts) {
    for (const auto& s : AStmts) Run(*s);
  }

 private:
  void Run(const TStmt& AStmt) {
    switch (AStmt.Kind) {
      case TStmt::Nothing: break;
      case TStmt::Assign: Store(*AStmt.Target, Eval(*AStmt.Value)); break;
      case TStmt::Call: Eval(*AStmt.Value); break;
      // Takes the query text straight from the literal and stores it as a cursor value, leaving
      // the opening to the host's SetBind.
      case TStmt::Open: Store(*AStmt.Target, TValue::OfCursor(AStmt.Value->Name)); break;
      case TStmt::If:
        for (const auto& [cond, branch] : AStmt.Branches)
          if (!cond || Test(*cond)) {
            Run(branch);
            break;
          }
        break;
    }
  }

  // A NULL condition counts as false, as in PL/SQL, so the IF moves on to its next branch. Only IS
  // NULL turns NULL into a true answer.
  bool Test(const TCond& ACond) {
    const TValue v = Eval(*ACond.Value);
    if (ACond.IsNull) return v.Null;
    if (v.Null) return false;
    if (!v.IsBool) throw TFailure{"ORA-06550: PLS-00382: expression is of wrong type"};
    return v.Bool;
  }

  // Scalars are held as text, so two that both read fully as numbers compare by value: "1.50"
  // equals "1.5". Otherwise the texts must match exactly. A BOOLEAN equals only another BOOLEAN.
  static bool SameValue(const TValue& A, const TValue& B) {
    if (A.IsBool || B.IsBool) return A.IsBool && B.IsBool && A.Bool == B.Bool;
    char* endA = nullptr;
    char* endB = nullptr;
    const double a = std::strtod(A.Text.c_str(), &endA), b = std::strtod(B.Text.c_str(), &endB);
    // Empty texts are kept out of the numeric comparison because strtod would leave the end
    // pointer on the terminator and return 0, making "" equal to "0".
    if (!A.Text.empty() && !B.Text.empty() && *endA == 0 && *endB == 0) return a == b;
    return A.Text == B.Text;
  }

  TValue Eval(const TExpr& AExpr) {
    switch (AExpr.Kind) {
      case TExpr::Null: return TValue();
      case TExpr::Bool: return TValue::OfBool(AExpr.Value);
      case TExpr::Literal: return TValue::Of(AExpr.Name);
      case TExpr::Bind: {
        TValue v;
        if (!FHost.GetBind(AExpr.Name, v)) throw TFailure{"ORA-01008: not all variables bound"};
        return v;
      }
      case TExpr::Local: return FLocals[AExpr.Name];
      case TExpr::Field: {
        const TValue* v = &FLocals[AExpr.Name];
        for (const std::string& field : AExpr.Path) {
          auto it = v->Fields.find(field);
          // A field not yet assigned reads as NULL. Using find rather than the index operator
          // keeps reading from creating the field.
          if (it == v->Fields.end()) return TValue();
          v = &it->second;
        }
        return *v;
      }
      case TExpr::Equal: {
        const TValue a = Eval(*AExpr.Left), b = Eval(*AExpr.Right);
        // Comparing with NULL gives NULL, not FALSE: Test treats both as not true, but an
        // assignment stores the difference.
        if (a.Null || b.Null) return TValue();
        return TValue::OfBool(SameValue(a, b));
      }
      case TExpr::Call: return Call(AExpr);
    }
    return TValue();
  }

  // Evaluates the arguments from left to right, runs the routine through the host, then copies the
  // OUT values back. In :X := F(:X) the function's result is stored last and replaces an OUT value
  // for the same bind.
  TValue Call(const TExpr& AExpr) {
    std::vector<TArgument> args;
    for (const TCallArg& a : AExpr.Args) {
      TArgument arg;
      arg.Name = a.Name;
      arg.In = Eval(*a.Value);
      args.push_back(std::move(arg));
    }
    TValue result;
    std::string error;
    if (!FHost.Call(AExpr.Name, args, &result, error)) throw TFailure{error};
    // Arguments are matched to their expressions by index, so the host must neither reorder nor
    // add entries. The target check comes after the routine has run, so its effects stand even
    // when an OUT value has nowhere to go.
    for (size_t i = 0; i < args.size(); ++i) {
      if (!args[i].Out) continue;
      const TExpr& place = *AExpr.Args[i].Value;
      if (place.Kind != TExpr::Bind && place.Kind != TExpr::Local && place.Kind != TExpr::Field)
        throw TFailure{"ORA-06550: PLS-00363: expression cannot be used as an assignment target"};
      Store(place, args[i].OutValue);
    }
    return result;
  }

  void Store(const TExpr& APlace, const TValue& AValue) {
    switch (APlace.Kind) {
      case TExpr::Bind: {
        std::string error;
        if (!FHost.SetBind(APlace.Name, AValue, error)) throw TFailure{error};
        break;
      }
      case TExpr::Local: {
        TValue& local = FLocals[APlace.Name];
        // A record local stays a record whatever is assigned: after v0 := NULL its fields are
        // gone, but the mark from its declaration remains.
        const bool record = local.IsRecord;
        local = AValue;
        local.IsRecord = record || AValue.IsRecord;
        break;
      }
      case TExpr::Field: {
        TValue* v = &FLocals[APlace.Name];
        // Creates missing levels on the way down and marks each as a record. Storing 1 in v0.A.B
        // makes A a record within v0, and B receives the value.
        for (const std::string& field : APlace.Path) {
          v->IsRecord = true;
          v = &v->Fields[field];
        }
        *v = AValue;
        break;
      }
      default: break;
    }
  }

  TPlsqlHost& FHost;
  std::map<std::string, TValue> FLocals;
};

}  // namespace

// The block is parsed in full and its record types are checked before the first statement runs, so
// a syntax error or unknown type changes no bind and calls no routine. A failure while running
// leaves the effects of earlier statements in place. AError is written only on failure, and
// exceptions other than TFailure pass through to the caller.
bool RunPlsql(const std::string& ABlock, TPlsqlHost& AHost, std::string& AError) {
  try {
    TParser parser(ABlock);
    parser.ParseBlock();
    for (const auto& [type, pos] : parser.Types)
      if (!AHost.HasType(type))
        throw TFailure{"ORA-06550: line 1, column " + std::to_string(pos + 1) + ":\nPLS-00201: identifier '" + type +
                       "' must be declared"};
    TRunner(parser, AHost).Run(parser.Body);
    return true;
  } catch (const TFailure& f) {
    AError = f.Message;
    return false;
  }
}

}  // namespace qxoci
