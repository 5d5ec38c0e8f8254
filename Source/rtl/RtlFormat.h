// "Array of const" arguments and Format with the class library's rules.
#pragma once

#include <initializer_list>

#include "RtlTypes.h"

namespace Quonix {

class TObject;
class TClassInfo;
struct TFormatSettings;
class Variant;
struct IInterface;

// A tagged argument value. The kind codes are byte-exact: the remote-monitor wire format uses them.
class VarRec {
 public:
  enum Kind : uint8_t {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtString = 4,
    vtPointer = 5,
    vtPChar = 6,
    vtObject = 7,
    vtClass = 8,
    vtWideChar = 9,
    vtPWideChar = 10,
    vtAnsiString = 11,
    vtCurrency = 12,
    vtVariant = 13,
    vtInterface = 14,
    vtWideString = 15,
    vtInt64 = 16,
    vtUnicodeString = 17,
  };

  VarRec(int v) : FKind(vtInteger) { FData.Int = v; }
  VarRec(unsigned v) : FKind(vtInt64) { FData.Int64 = v; }
  VarRec(long v) : FKind(vtInt64) { FData.Int64 = v; }
  VarRec(long long v) : FKind(vtInt64) { FData.Int64 = v; }
  VarRec(unsigned long v) : FKind(vtInt64) { FData.Int64 = static_cast<int64_t>(v); }
  VarRec(unsigned long long v) : FKind(vtInt64) { FData.Int64 = static_cast<int64_t>(v); }
  VarRec(bool v) : FKind(vtBoolean) { FData.Bool = v; }
  VarRec(char v) : FKind(vtChar) { FData.Char = v; }
  VarRec(char16_t v) : FKind(vtWideChar) { FData.WChar = v; }
  VarRec(double v) : FKind(vtExtended) { FData.Ext = v; }
  VarRec(long double v) : FKind(vtExtended) { FData.Ext = v; }
  VarRec(const void* v) : FKind(vtPointer) { FData.Ptr = v; }
  VarRec(const char* v) : FKind(vtPChar) { FData.PChar = v; }
  VarRec(const char16_t* v) : FKind(vtPWideChar) { FData.PWChar = v; }
  VarRec(const AnsiString& v) : FKind(vtAnsiString) { FData.AStr = &v; }
  VarRec(const String& v) : FKind(vtUnicodeString) { FData.UStr = &v; }
  VarRec(const Currency& v) : FKind(vtCurrency) { FData.Curr = &v; }
  VarRec(const Variant& v) : FKind(vtVariant) { FData.Var = &v; }
  VarRec(const TObject* v) : FKind(vtObject) { FData.Obj = v; }
  VarRec(const TClassInfo* v) : FKind(vtClass) { FData.Cls = v; }
  VarRec(IInterface* v) : FKind(vtInterface) { FData.Intf = v; }

  Kind GetKind() const { return FKind; }
  int AsInteger() const { return FData.Int; }
  bool AsBoolean() const { return FData.Bool; }
  char AsChar() const { return FData.Char; }
  char16_t AsWideChar() const { return FData.WChar; }
  long double AsExtended() const { return FData.Ext; }
  const void* AsPointer() const { return FData.Ptr; }
  const char* AsPChar() const { return FData.PChar; }
  const char16_t* AsPWideChar() const { return FData.PWChar; }
  const AnsiString& AsAnsiString() const { return *FData.AStr; }
  const String& AsUnicodeString() const { return *FData.UStr; }
  const Currency& AsCurrency() const { return *FData.Curr; }
  const Variant& AsVariant() const { return *FData.Var; }
  const TObject* AsObject() const { return FData.Obj; }
  const TClassInfo* AsClass() const { return FData.Cls; }
  IInterface* AsInterface() const { return FData.Intf; }
  int64_t AsInt64() const { return FData.Int64; }

 private:
  Kind FKind;
  union {
    int Int;
    bool Bool;
    char Char;
    char16_t WChar;
    long double Ext;
    const void* Ptr;
    const char* PChar;
    const char16_t* PWChar;
    const AnsiString* AStr;
    const String* UStr;
    const Currency* Curr;
    const Variant* Var;
    const TObject* Obj;
    const TClassInfo* Cls;
    IInterface* Intf;
    int64_t Int64;
  } FData;
};

using TVarRecList = std::initializer_list<VarRec>;

// Format(u"%s %d", {a, b}) with the class library's rules. Grammar:
//   %[index:][-][width][.precision]type
// with the types d i u x e f g n m p s in either case; `*` takes the index, width or precision
// from the next (integer) argument; "%%" is a literal '%'.
//   d i   decimal; the precision is the minimum digit count (%.4d -> 0005)
//   u     unsigned (a 32-bit argument wraps: -1 -> 4294967295)
//   x     upper-case hexadecimal; the precision is the minimum digit count
//   e     scientific, precision = significant digits (default 15): 1.50000000000000E+003
//   f     fixed, precision = decimals (default 2)
//   g     general, precision = significant digits (default 15), trailing zeros dropped; scientific
//         (1E20, 1.5E-7) only when the integer digits exceed the precision or the value is
//         below 0.00001
//   n     as f, with thousand separators
//   m     money: CurrencyString placed as CurrencyFormat / NegCurrFormat say, the precision
//         defaulting to CurrencyDecimals
//   p     a pointer as 16 upper-case hex digits
//   s     text; the precision truncates (never inside a surrogate pair)
// `-` left-aligns within the width. An argument of the wrong kind, a missing argument, an
// unknown type or a result longer than 2^24 UTF-16 units raises EConvertError. Separators and the money layout come from the calling
// thread's FormatSettings() or from the settings given.
String Format(StringView fmt, TVarRecList args);
String Format(StringView fmt, TVarRecList args, const TFormatSettings& settings);

// Format into a caller buffer of bufLen UTF-16 units without allocating (except when it
// raises). Output that does not fit is cut (never inside a surrogate pair); no terminator is
// written. Returns the units written.
size_t FormatBuf(char16_t* buffer, size_t bufLen, StringView fmt, TVarRecList args);
size_t FormatBuf(char16_t* buffer, size_t bufLen, StringView fmt, TVarRecList args, const TFormatSettings& settings);

}  // namespace Quonix
