// The binary form stream of form files and its text form, both over one syntax tree and both
// over bytes: names and strings are the form's own bytes, never transcoded. No class needs to be
// registered; the tree holds every object, property and value as the stream has it.
//
// Binary: "TPF0", then the root object. An object is an optional flag byte (0xF0 with inherited
// 1, child position 2, inline 4; with 2 an integer value, the position, follows), its class name
// and object name as short strings (a length byte and the bytes), its properties (a short-string
// name and a tagged value each, ended by an empty name) and its children (objects, ended by a 0).
//
// Text: "object Name: TClass" (or "inherited", "inline"; "object TClass" without a name; " [n]"
// after it for a child position), the properties indented by two blanks, the children, "end".
// Values keep their tag through the text:
//   integers           5, -300, 70000, 5000000000 (the smallest of int8, int16, int32, int64)
//   extended           1.5 (a "." or an exponent; every other float carries a mark after it)
//   single, double     1.5s, 1.5d
//   currency, date     1.5c (four decimals at most), 45000.25t
//   strings            'It''s'#13#10 (a short string up to 255 bytes, else a long one; marks after
//                      it: l a long string even when short, u a UTF-8 string, w a wide string,
//                      whose #n are UTF-16 code units); segments may be joined with "+"
//   identifiers        alNone, Form1.Button1; True, False, nil and Null are their own tags
//   sets, lists        [a, b]   ( 1 2 'x' )
//   binary             { 0A1B... } (hexadecimal, across lines)
//   collections        < item ... end item ... end >
// Both readers take input from outside: every length is checked against what is left before
// anything is allocated for it, names must be identifiers, floats finite, and objects and values
// nest at most CFormMaxDepth deep; a fault raises EReadError naming the offset (binary) or the
// line (text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quonix {

// The value tags of the binary form stream (the components' object text streams them too).
enum class TValueTag : uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaIdent = 7,
  vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13, vaCollection = 14,
  vaSingle = 15, vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20, vaDouble = 21
};
inline constexpr char CFormSignature[] = {'T', 'P', 'F', '0'};
inline constexpr size_t CExtendedSize = 10;  // the x87 format's bytes of a long double
inline constexpr int CFormMaxDepth = 32;

inline constexpr uint8_t ffInherited = 1;
inline constexpr uint8_t ffChildPos = 2;
inline constexpr uint8_t ffInline = 4;

struct TFormProperty;

struct TFormValue {
  TValueTag Tag = TValueTag::vaNull;
  int64_t Int = 0;                    // integers; currency in units of 1/10000
  std::string Bytes;                  // strings, identifiers, binary data; a float's own bytes
  std::u16string Wide;                // a wide string
  std::vector<std::string> Names;     // a set's elements
  std::vector<TFormValue> Items;      // a list's values; a collection's items
  std::vector<TFormProperty> Props;   // a collection item's properties
};

struct TFormProperty {
  std::string Name;
  TFormValue Value;
};

struct TFormObject {
  uint8_t Flags = 0;  // ffInherited, ffChildPos, ffInline
  int64_t Position = 0;
  std::string ClassName;
  std::string Name;
  std::vector<TFormProperty> Props;
  std::vector<TFormObject> Children;
};

// Reads the stream from its signature through the root object's end; what follows is not read.
TFormObject ReadFormBinary(std::string_view ABytes);
std::string WriteFormBinary(const TFormObject& ARoot);

// Reads the text form; only blanks may follow the root's "end".
TFormObject ReadFormText(std::string_view AText);
// Lines end with CR LF, the last one too.
std::string WriteFormText(const TFormObject& ARoot);

std::string FormBinaryToText(std::string_view ABytes);
std::string FormTextToBinary(std::string_view AText);

}  // namespace Quonix
