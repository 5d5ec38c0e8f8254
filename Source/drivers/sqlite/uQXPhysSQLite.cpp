// The SQLite driver: declared types and conversion kinds.
#include "uQXPhysSQLite.h"

#include <initializer_list>

#include "RtlString.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using A = TQXDataAttribute;
using K = TSQLiteExtDataType;

// A declared type text taken apart.
struct TTypeText {
  String Base;      // upper-cased
  String Modifier;  // upper-cased, "UNSIGNED" when it stood before the base
  int Count = 0;    // numbers among the arguments: 0, 1 or 2
  // Both numbers stay 0 unless every argument was accepted, so a rejected list looks the same as
  // none.
  int32_t Arg[2] = {};

  // The comparison is exact. Base is already upper-cased, so the names given here must be upper
  // case too.
  bool Is(std::initializer_list<const char16_t*> ANames) const {
    for (const char16_t* name : ANames)
      if (Base == name) return true;
    return false;
  }
  // An empty name in the list matches a type without a modifier, which is how {u"", u"PRECISION"}
  // accepts both "DOUBLE" and "DOUBLE PRECISION".
  bool Mod(std::initializer_list<const char16_t*> ANames) const {
    for (const char16_t* name : ANames)
      if (Modifier == name) return true;
    return false;
  }
  bool Unsigned() const { return Modifier == u"UNSIGNED"; }
  // The length of a text or binary type, 0 when none is given.
  uint32_t Length() const { return Count == 1 && Arg[0] > 0 ? static_cast<uint32_t>(Arg[0]) : 0; }
  // A precision of 0 counts as not given: DECIMAL(0) gets the default.
  int32_t Precision(int32_t ADefault) const { return Count >= 1 && Arg[0] > 0 ? Arg[0] : ADefault; }
  // Needs both numbers. An explicit 0, as in MONEY(10,0), is kept and does not fall back to the
  // default.
  int32_t Scale(int32_t ADefault) const { return Count == 2 ? Arg[1] : ADefault; }
};

// A number of decimal digits that fits 32 bits; -1 for anything else.
int32_t ParseArg(StringView AText) {
  // Blanks around a number are allowed, so "( 10 , 2 )" reads as 10 and 2.
  const String text = Trim(AText);
  // The limit of ten characters keeps the sum below far inside 64 bits. An empty argument, as in
  // "VARCHAR()", is refused here.
  if (text.empty() || text.size() > 10) return -1;
  int64_t v = 0;
  for (char16_t c : text) {
    // A sign is not a digit either, so a result below 0 can only mean a refused argument.
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  // Ten digits can still exceed 32 bits: 2147483647 passes, 2147483648 gives -1.
  return v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
}

// Cuts the text at the first "(", then the part before it at its first blank. "unsigned int(10)"
// becomes UNSIGNED with modifier INT, the swap turns that into base INT with modifier UNSIGNED,
// and the argument gives Count 1 with Arg[0] 10.
TTypeText SplitTypeText(StringView AText) {
  TTypeText t;
  const size_t open = AText.find(u'(');
  String base = UpperCase(Trim(AText.substr(0, open)));
  const size_t blank = base.find(u' ');
  if (blank != String::npos) {
    // Must run before the resize, which cuts this part off the base. Everything after the first
    // blank is one modifier, so "NATIONAL CHARACTER VARYING" has the modifier "CHARACTER VARYING".
    t.Modifier = Trim(StringView(base).substr(blank + 1));
    base.resize(blank);
  }
  // A lone "UNSIGNED" has nothing to swap with and stays the base, which no rule knows.
  if (base == u"UNSIGNED" && !t.Modifier.empty()) std::swap(base, t.Modifier);
  t.Base = std::move(base);
  if (open != StringView::npos) {
    StringView args = AText.substr(open + 1);
    args = args.substr(0, args.find(u')'));
    const size_t comma = args.find(u',');
    const int32_t a0 = ParseArg(args.substr(0, comma));
    // Without a comma the second number counts as 0, so that it passes the test below. With two
    // commas, as in "1,2,3", this part is "2,3", which is no number.
    const int32_t a1 = comma == StringView::npos ? 0 : ParseArg(args.substr(comma + 1));
    // One bad argument drops both: DECIMAL(10,x) is read like DECIMAL.
    if (a0 >= 0 && a1 >= 0) {
      t.Count = comma == StringView::npos ? 1 : 2;
      t.Arg[0] = a0;
      t.Arg[1] = a1;
    }
  }
  return t;
}

// A leading "QX__" is skipped, so QX__ROWID is recognized like ROWID. The view is a copy, so the
// caller's name keeps its prefix.
bool IsRowIdName(StringView AName) {
  if (AName.size() >= 4 && SameText(AName.substr(0, 4), u"QX__")) AName.remove_prefix(4);
  return SameText(AName, u"ROWID") || SameText(AName, u"_ROWID_") || SameText(AName, u"OID");
}

}  // namespace

// All outputs are reset first, then one chain of tests on base and modifier picks the type. The
// first match wins, so a narrow rule has to stand before a wider one that shares its base name.
// ABaseColName must not be the same string as AColName, which is still read after ABaseColName is
// written.
void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, const String& AColName, const String& ATypeName,
                                 String& ABaseColName, String& ABaseTypeName, TQXDataType& AType,
                                 TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec, int32_t& AScale) {
  QX_ASSERT(AOptions != nullptr);
  TQXFormatOptions* format = AOptions->GetFormatOptions();
  const uint32_t maxString = format->GetMaxStringSize();
  // Also serves as the "not decided yet" mark that the DECIMAL branch tests.
  AType = T::dtUnknown;
  AAttrs = {A::caSearchable};
  ALen = 0;
  APrec = AScale = 0;

  StringView typeText = ATypeName;
  // The first "::" splits the name: "total::DECIMAL(10,2)" gives the column "total" and the type
  // DECIMAL(10,2). With nothing after the "::" the type text is empty and ends in the last branch.
  const size_t forced = AColName.find(u"::");
  if (forced != String::npos) {
    ABaseColName = AColName.substr(0, forced);
    typeText = StringView(AColName).substr(forced + 2);
  } else {
    ABaseColName = AColName;
  }
  const TTypeText t = SplitTypeText(typeText);
  ABaseTypeName = t.Base;

  auto numeric = [&](int32_t APrecDefault, int32_t AScaleDefault) {
    APrec = t.Precision(APrecDefault);
    AScale = t.Scale(AScaleDefault);
  };
  // Reads APrec and AScale, so numeric() has to run first. With limits of 18 and 4, DECIMAL(18,4)
  // is dtBCD and DECIMAL(19,4) is dtFmtBCD.
  auto bcd = [&] {
    AType = format->GetMaxBcdPrecision() < APrec || format->GetMaxBcdScale() < AScale ? T::dtFmtBCD : T::dtBCD;
  };
  auto text = [&](TQXDataType AText, uint32_t ADefault, bool AFixed) {
    AType = AText;
    // A given length is kept even above MaxStringSize; the default only fills in for a missing
    // one. Two numbers, as in VARCHAR(10,2), are no length.
    ALen = t.Length() ? t.Length() : ADefault;
    if (AFixed) AAttrs.Include(A::caFixedLen);
  };
  // A large-object family: the short type while a given length stays within the limit.
  auto large = [&](TQXDataType AShort, TQXDataType ALong, bool AWithinLimit) {
    ALen = t.Length();
    // A missing length is 0 and would pass the limit test, hence the separate check: a plain TEXT
    // or BLOB is the long type.
    AType = ALen > 0 && AWithinLimit ? AShort : ALong;
    if (AType == ALong) AAttrs.Include(A::caBlobData);
  };

  // Has to come before the general integer branch, which also lists INTEGER and would make the row
  // id 32 bits wide. SQLite row ids are 64-bit. The base column name is tested, so a forced
  // "rowid::INTEGER" matches as well.
  if (t.Base == u"INTEGER" && IsRowIdName(ABaseColName)) {
    AType = T::dtInt64;
    AAttrs.Include(A::caAllowNull).Include(A::caAutoInc).Include(A::caROWID);
  } else if (t.Is({u"BIT", u"BOOL", u"BOOLEAN", u"LOGICAL", u"YESNO"})) {
    AType = T::dtBoolean;
  } else if (t.Is({u"TINYINT", u"SHORTINT", u"INT8"})) {
    // The 8 in INT8 counts bits, as in INT16 and INT32, not bytes.
    AType = t.Unsigned() ? T::dtByte : T::dtSByte;
  } else if (t.Is({u"BYTE", u"UINT8"})) {
    AType = T::dtByte;
  } else if (t.Is({u"SMALLINT", u"INT16"})) {
    AType = t.Unsigned() ? T::dtUInt16 : T::dtInt16;
  } else if (t.Is({u"WORD", u"UINT16", u"YEAR"})) {
    AType = T::dtUInt16;
  } else if (t.Is({u"MEDIUMINT", u"INTEGER", u"INT", u"INT32"})) {
    // An INTEGER that is no row id is 32 bits here, although SQLite can store 64-bit values in it.
    // Such a column needs BIGINT or INT64 as its type, declared or forced by "::".
    AType = t.Unsigned() ? T::dtUInt32 : T::dtInt32;
  } else if (t.Is({u"LONGWORD", u"UINT32"})) {
    AType = T::dtUInt32;
  } else if (t.Is({u"BIGINT", u"INT64", u"COUNTER", u"AUTOINCREMENT", u"IDENTITY"})) {
    AType = t.Unsigned() ? T::dtUInt64 : T::dtInt64;
  } else if (t.Is({u"LONGLONGWORD", u"UINT64"})) {
    AType = T::dtUInt64;
  } else if (t.Is({u"FLOAT", u"REAL"}) || (t.Is({u"DOUBLE", u"SINGLE"}) && t.Mod({u"", u"PRECISION"}))) {
    // Without arguments the precision is 0, so a plain REAL is a double; FLOAT(20,4) goes on to a
    // BCD type.
    numeric(0, 0);
    if (APrec >= 17)
      bcd();
    else
      // The engine keeps every REAL in 8 bytes: only a declared SINGLE asks for 4.
      AType = t.Base == u"SINGLE" ? T::dtSingle : T::dtDouble;
  } else if (t.Is({u"DECIMAL", u"DEC", u"NUMERIC", u"NUMBER"})) {
    // A plain DECIMAL counts as DECIMAL(10,0) and so becomes dtInt64 through the table below.
    numeric(10, 0);
    // Whole numbers that fit an integer type of the sign become that type.
    static constexpr struct {
      // The rows must stay in ascending order, because the first that fits is taken: DECIMAL(4)
      // gives dtInt16, DECIMAL(5) gives dtInt32.
      int32_t MaxPrec;
      TQXDataType Signed, Unsigned;
    } CIntegers[] = {{2, T::dtSByte, T::dtByte},
                     {4, T::dtInt16, T::dtUInt16},
                     {9, T::dtInt32, T::dtUInt32},
                     {20, T::dtInt64, T::dtUInt64}};
    if (AScale == 0)
      for (const auto& i : CIntegers)
        if (APrec <= i.MaxPrec + (t.Unsigned() ? 1 : 0)) {
          AType = t.Unsigned() ? i.Unsigned : i.Signed;
          break;
        }
    // Reached undecided when there is a scale, as in DECIMAL(4,2), or when the precision is beyond
    // the last row, as in DECIMAL(25).
    if (AType == T::dtUnknown) bcd();
  } else if (t.Is({u"MONEY", u"SMALLMONEY", u"CURRENCY", u"FINANCIAL"})) {
    AType = T::dtCurrency;
    // Arguments change only the reported precision and scale; the type stays dtCurrency.
    numeric(19, 4);
  } else if (t.Is({u"DATE", u"SMALLDATE"})) {
    AType = T::dtDate;
  } else if (t.Is({u"DATETIME", u"SMALLDATETIME"})) {
    AType = T::dtDateTime;
  } else if (t.Is({u"TIMESTAMP"})) {
    AType = T::dtDateTimeStamp;
  } else if (t.Is({u"TIME"})) {
    AType = T::dtTime;
  } else if (t.Is({u"CHAR", u"CHARACTER"}) && t.Modifier.empty()) {
    text(T::dtAnsiString, maxString, true);
  } else if (t.Is({u"VARCHAR", u"VARCHAR2", u"TYNITEXT"}) || (t.Is({u"CHAR", u"CHARACTER"}) && t.Mod({u"VARYING"}))) {
    text(T::dtAnsiString, maxString, false);
  } else if (t.Is({u"NCHAR"}) || (t.Is({u"NATIONAL"}) && t.Mod({u"CHAR", u"CHARACTER"}))) {
    // Without a length this is one character, whereas CHAR above takes MaxStringSize.
    text(T::dtWideString, 1, true);
  } else if (t.Is({u"NVARCHAR", u"NVARCHAR2", u"STRING"}) ||
             (t.Is({u"NATIONAL"}) &&
              t.Mod({u"CHAR VARYING", u"CHARACTER VARYING", u"VARYING CHAR", u"VARYING CHARACTER"}))) {
    text(T::dtWideString, maxString, false);
  } else if (t.Is({u"RAW", u"TYNIBLOB", u"VARBINARY"}) || (t.Is({u"BINARY"}) && t.Mod({u"", u"VARYING"}))) {
    // Only BINARY without a modifier is of fixed length; BINARY VARYING, VARBINARY and RAW are
    // not.
    text(T::dtByteString, maxString, t.Base == u"BINARY" && t.Modifier.empty());
  } else if (t.Is({u"BLOB", u"MEDIUMBLOB", u"LONGBLOB", u"GENERAL", u"LONGVARBINARY", u"OLEOBJECT", u"TINYBLOB",
                   u"IMAGE", u"GRAPHIC", u"PICTURE", u"PHOTO"}) ||
             (t.Is({u"LONG"}) && t.Mod({u"BINARY", u"RAW"}))) {
    // The limit itself is excluded: BLOB(n) with n equal to MaxStringSize is already dtBlob.
    large(T::dtByteString, T::dtBlob, t.Length() < maxString);
  } else if (t.Is({u"TEXT", u"MEDIUMTEXT", u"LONGTEXT", u"CLOB", u"MEMO", u"NOTE", u"LONGCHAR", u"LONGVARCHAR",
                   u"TINYTEXT"}) ||
             (t.Is({u"LONG"}) && t.Mod({u"", u"TEXT"}))) {
    large(T::dtAnsiString, T::dtMemo, t.Length() < maxString);
  } else if (t.Is({u"NTEXT", u"WTEXT", u"NCLOB", u"NMEMO", u"LONGWCHAR", u"LONGWVARCHAR", u"HTML"}) ||
             (t.Is({u"LONG"}) && t.Mod({u"NTEXT", u"WTEXT"})) || (t.Is({u"NATIONAL"}) && t.Mod({u"TEXT"}))) {
    // The wide family keeps its short type up to the limit itself.
    large(T::dtWideString, T::dtWideMemo, t.Length() <= maxString);
  } else if (t.Is({u"XMLDATA", u"XMLTYPE", u"XML"})) {
    AType = T::dtXML;
    AAttrs.Include(A::caBlobData);
  } else if (t.Is({u"GUID", u"UNIQUEIDENTIFIER"})) {
    AType = T::dtGUID;
  } else {
    // Also takes an empty type text, and known bases with a modifier that no rule lists, such as
    // "CHAR LARGE". A given length is still used.
    text(T::dtWideString, maxString, false);
  }
}

void QXSQLiteTypeName2QXDataType(IQXStanOptions* AOptions, TSQLiteExtDataType AStringFormat, const String& AColName,
                                 const String& ATypeName, String& ABaseColName, String& ABaseTypeName,
                                 TQXDataType& AType, TQXDataAttributes& AAttrs, uint32_t& ALen, int32_t& APrec,
                                 int32_t& AScale) {
  // The format step below changes AType alone; length, precision, scale and attributes stay as
  // this call set them.
  QXSQLiteTypeName2QXDataType(AOptions, AColName, ATypeName, ABaseColName, ABaseTypeName, AType, AAttrs, ALen, APrec,
                              AScale);
  if (AStringFormat == K::etString) {
    switch (AType) {
      case T::dtWideString: AType = T::dtAnsiString; break;
      case T::dtWideMemo:
      // XML becomes a plain memo under the ANSI format. The Unicode branch does not list it,
      // because its values travel as etUString anyway.
      case T::dtXML: AType = T::dtMemo; break;
      case T::dtWideHMemo: AType = T::dtHMemo; break;
      default: break;
    }
  } else if (AStringFormat == K::etUString) {
    switch (AType) {
      case T::dtAnsiString: AType = T::dtWideString; break;
      case T::dtMemo: AType = T::dtWideMemo; break;
      case T::dtHMemo: AType = T::dtWideHMemo; break;
      default: break;
    }
  }
}

// Several types share one kind, so the kind alone does not lead back to the column's type. The
// types not listed, dtHMemo and dtWideHMemo among them, give etUnknown.
TSQLiteExtDataType QXSQLiteDataType2ExtDataType(TQXDataType AType, TSQLiteExtDataType AGUIDFormat) {
  switch (AType) {
    case T::dtBoolean: return K::etBoolean;
    case T::dtSByte:
    case T::dtInt16:
    case T::dtInt32:
    case T::dtInt64:
    case T::dtByte:
    case T::dtUInt16:
    case T::dtUInt32:
    case T::dtUInt64: return K::etInteger;
    case T::dtSingle:
    case T::dtDouble:
    case T::dtExtended: return K::etDouble;
    case T::dtCurrency: return K::etCurrency;
    case T::dtBCD:
    case T::dtFmtBCD: return K::etNumber;
    case T::dtDateTime:
    case T::dtDateTimeStamp: return K::etDateTime;
    case T::dtTime: return K::etTime;
    case T::dtDate: return K::etDate;
    case T::dtAnsiString:
    case T::dtMemo: return K::etString;
    case T::dtWideString:
    case T::dtWideMemo:
    case T::dtXML: return K::etUString;
    case T::dtByteString:
    case T::dtBlob: return K::etBlob;
    case T::dtGUID: return AGUIDFormat;
    default: return K::etUnknown;
  }
}

// Not the inverse of the function above, as it names the type values arrive in: dtMemo travels as
// etString and comes back as dtAnsiString, dtDateTime as dtDateTimeStamp, dtBCD as dtFmtBCD.
TQXDataType QXSQLiteExtDataType2DataType(TSQLiteExtDataType AKind, TQXDataType ADestType) {
  switch (AKind) {
    case K::etString: return T::dtAnsiString;
    case K::etUString: return T::dtWideString;
    case K::etInteger:
      // The only kind for which ADestType matters. Integers are delivered in 64 bits whatever the
      // column's width, so dtByte gives dtUInt64 and dtInt16 gives dtInt64.
      return ADestType == T::dtByte || ADestType == T::dtUInt16 || ADestType == T::dtUInt32 ||
                     ADestType == T::dtUInt64
                 ? T::dtUInt64
                 : T::dtInt64;
    case K::etDouble: return T::dtDouble;
    case K::etNumber: return T::dtFmtBCD;
    case K::etCurrency: return T::dtCurrency;
    case K::etBlob: return T::dtByteString;
    case K::etBoolean: return T::dtBoolean;
    case K::etDate: return T::dtDate;
    case K::etTime: return T::dtTime;
    case K::etDateTime: return T::dtDateTimeStamp;
    default: return T::dtUnknown;
  }
}

}  // namespace Quonix
