// SQL parameters of commands and datasets (TQXParams / TQXParam) and SQL macros (TQXMacros /
// TQXMacro) with the rendering of typed values as escape literals.
//
// A parameter keeps its values as variants, one per array element: a scalar parameter has exactly
// one, an array parameter (array execution: one statement run for many rows) its array size. Every
// indexed value operation checks its index with CheckIndex; the scalar forms pass -1, which stands
// for the first value. Behind the variants, TQXParamValues holds values of one kind in typed
// storage (see there).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>

#include "RtlClasses.h"
#include "RtlDBConsts.h"
#include "RtlFormat.h"
#include "RtlTypInfo.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"
#include "uQXStanSQLTimeInt.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TDataSet;
class TField;
class TParam;
class TQXParams;
class TQXRefCounter;
class TStream;

QX_ENUM(TQXParamBindMode, pbByName, pbByNumber)
QX_ENUM(TQXParamArrayType, atScalar, atArray, atPLSQLTable)

// Answers the persistent object that owns a parameter or macro collection.
using TQXGetOwner = std::function<TPersistent*()>;

// ---------------------------------------------------------------------------------------------
// Name tables

inline constexpr std::array<StringView, EnumCount<TParamType>()> C_ParamTypeNames = {
    u"ptUnknown", u"ptInput", u"ptOutput", u"ptInputOutput", u"ptResult"};
inline constexpr std::array<StringView, EnumCount<TQXParamArrayType>()> C_QXParamArrayTypeNames = {
    u"atScalar", u"atArray", u"atPLSQLTable"};
inline constexpr std::array<StringView, EnumCount<TQXDataAttribute>()> C_QXDataAttributeNames = {
    u"Searchable", u"AllowNull", u"FixedLen", u"BlobData", u"ReadOnly", u"AutoInc", u"ROWID", u"Default",
    u"RowVersion", u"Internal", u"Calculated", u"Volatile", u"Unnamed", u"Virtual", u"Base", u"Expression"};
inline constexpr std::array<StringView, EnumCount<TQXDataOption>()> C_QXDataOptionNames = {
    u"AllowNull", u"Unique", u"ReadOnly", u"InUpdate", u"InWhere", u"InKey", u"AfterInsChanged", u"AfterUpdChanged"};

// The variant type a value is cast to when a parameter of a dataset being designed is retyped;
// varError: no cast, the values are cleared. The entries of ftTimeStamp, ftFMTBcd and
// ftOraInterval are custom variant types known only at run time: QXStanParamInitialize stores them
// (until then they hold varDate, varCurrency and varString).
extern std::array<TVarType, EnumCount<TFieldType>()> C_FieldType2VarType;

// ---------------------------------------------------------------------------------------------
// The common part of the parameter and macro collections: the owner method and the optional
// reference count of collections shared by commands and datasets.

class TQXSharedCollection : public TCollection {
  QX_CLASS(TQXSharedCollection, TCollection)
 public:
  // Not reference counted, no owner.
  explicit TQXSharedCollection(TCollectionItemClass AItemClass);
  // Owned as AGetOwner says, reference counted with a count of 1 (the creator's reference).
  TQXSharedCollection(TCollectionItemClass AItemClass, TQXGetOwner AGetOwner);
  ~TQXSharedCollection() override;

  // The last RemRef frees the collection. Both do nothing for a collection that is not counted.
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;

  TPersistent* GetOwner() const override;
  // The owner when it is a dataset.
  TDataSet* GetDataSet() const;

 private:
  TQXGetOwner FGetOwner;
  std::unique_ptr<TQXRefCounter> FRefs;
};

// ---------------------------------------------------------------------------------------------
// Parameters

// Published: Position, Name, IsCaseSensitive, ArrayType, ArraySize, DataType, QXDataType,
// Precision, NumericScale, ParamType, Size. (The value is not in the property table, which has no
// variant kind.)
// The most values a parameter holds (16 bytes each): an array this long takes 256 MB, one that
// would not fit memory is refused before it is allocated.
inline constexpr int C_QX_MaxParamArraySize = 1 << 24;

// The values of one parameter. They read and write as variants; how they are held follows the
// values: nothing but their count while all are Null (vkNull); one 8-byte slot per value while
// every value that is not Null is a plain value of one variant type, a number, date or Boolean
// (vkFixed), or one record while every one is a BCD, or every one a time stamp (vkRecord); the
// units of each text in shared pages while every such value is 8-bit text, or every one UTF-16
// text (vkAnsi, vkWide); else one variant per value (vkVariant). A value of another kind, and a
// stored variant asked for by reference (Ref), turn the storage into variants until every value
// is cleared at once. Arrays bind from the slots, records and pages: no allocation per value.
class TQXParamValues {
 public:
  enum class TKind : uint8_t { vkNull, vkFixed, vkRecord, vkAnsi, vkWide, vkVariant };
  // The variant of a record's bytes, made when a record is read as a variant.
  using TRecordVariant = Variant (*)(const void* ARecord);

  TQXParamValues() = default;
  explicit TQXParamValues(int ASize) : FSize(ASize) {}
  TQXParamValues(const TQXParamValues& AOther);
  TQXParamValues& operator=(const TQXParamValues& AOther);
  TQXParamValues(TQXParamValues&&) noexcept = default;
  TQXParamValues& operator=(TQXParamValues&&) noexcept = default;

  int Size() const { return FSize; }
  TKind Kind() const { return FKind; }
  bool IsText() const { return FKind == TKind::vkAnsi || FKind == TKind::vkWide; }
  // Resizing keeps the values and adds Nulls.
  void Resize(int ASize);
  // Every value Null, the storage freed.
  void ClearAll();

  // The index is not checked here: the parameter checks it.
  // Null or Empty.
  bool IsNull(int AIndex) const {
    const auto i = static_cast<size_t>(AIndex);
    switch (FKind) {
      case TKind::vkNull: return true;
      case TKind::vkFixed:
      case TKind::vkRecord: return FNulls[i] != 0;
      case TKind::vkAnsi:
      case TKind::vkWide: return FSlots[i].Ptr == nullptr;
      case TKind::vkVariant: return FVariants[i].IsNull() || FVariants[i].IsEmpty();
    }
    return true;
  }
  Variant Get(int AIndex) const;
  // The stored variant itself; valid until a value changes.
  Variant& Ref(int AIndex);
  void Put(int AIndex, Variant&& AValue);
  // Put of a plain value of a fixed type into a storage that holds that type or nothing yet;
  // false, changing nothing, for any other value or storage.
  bool PutFixed(int AIndex, const Variant& AValue);
  void SetNull(int AIndex);
  // Every value from a variant array of the same size.
  void Assign(TQXVariantArray&& AValues);

  // The bits of a plain value of the variant type AType; false for any other value.
  bool GetFixedBits(int AIndex, TVarType AType, uint64_t& ABits) const;
  // Stores AUnits units (bytes of 8-bit text, UTF-16 units of wide text) copied from AData, or
  // zeros for a nil AData, as a text value; answers where the units are (nil for no units). The
  // units stay where they are until a value of the storage changes.
  void* PutText(int AIndex, bool AWide, const void* AData, size_t AUnits);
  // The units of a text value held in text pages: false for Null and for any other storage.
  bool GetText(int AIndex, void*& AData, uint32_t& AUnits) const;
  // A value held as its record of ASize bytes (a BCD or a time stamp today: the variant type
  // AType, whose variant AMake makes) in a storage that holds records of that type or nothing yet:
  // no variant is made or boxed per value. False, changing nothing, for any other storage.
  bool PutRecord(int AIndex, TVarType AType, const void* ARecord, uint32_t ASize, TRecordVariant AMake);
  // The record of a value held as a record of the variant type AType into ARecord; false for Null
  // and for any other value or storage.
  bool GetRecord(int AIndex, TVarType AType, void* ARecord) const;

 private:
  struct TSlot {
    uint8_t* Ptr;  // nil: Null
    uint32_t Units;
    uint32_t Cap;  // bytes the slot holds
  };
  int FSize = 0;
  TKind FKind = TKind::vkNull;
  TVarType FFixedType = varEmpty;
  std::vector<uint64_t> FBits;  // vkFixed
  std::vector<uint8_t> FNulls;  // vkFixed, vkRecord: 1 for a Null
  std::vector<uint8_t> FRecords;  // vkRecord: FRecordSize bytes a value, of the variant type FFixedType
  uint32_t FRecordSize = 0;
  TRecordVariant FMakeVariant = nullptr;
  std::vector<TSlot> FSlots;    // vkAnsi, vkWide
  TQXVariantArray FVariants;    // vkVariant
  // Text pages: the current page's free space; large texts get a block of their own.
  std::vector<std::unique_ptr<uint8_t[]>> FPages;
  uint8_t* FFree = nullptr;
  size_t FLeft = 0;
  size_t FLive = 0;  // bytes of the slots in use
  size_t FDead = 0;  // bytes of slots given up

  void StartKind(TKind AKind, TVarType AFixedType);
  void ToVariants();
  uint8_t* Allocate(size_t ABytes);
  void Release(TSlot& ASlot);
  void Compact();
  void FreeText();
};

class TQXParam : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXParam, TCollectionItem)
  QX_PUBLISHED()
 public:
  // The value array gets the collection's array size in Null values; a size other than 1 makes
  // the parameter an atArray parameter.
  explicit TQXParam(TCollection* ACollection);

  void Assign(TPersistent* ASource) override;
  // The name, or the default display name when the name is empty.
  String GetDisplayName() const override;

  // Copies identity, shape and values of another parameter (nothing for nil). The parameter type
  // is taken only when this one's is ptUnknown.
  void AssignParam(const TQXParam* AParam);
  // From and to the dataset family's own parameter (nothing for nil). Taken over, the parameter
  // becomes a scalar at the source's position in its collection; text of ftString, ftMemo and
  // ftFixedChar is stored as ANSI text, without a size check.
  void AssignDlpParam(const TParam* AParam);
  void AssignToDlpParam(TParam* AParam) const;
  // Takes a field's type, size and scale and stores AValue as a bound scalar (nothing for nil).
  // The type is the field's, except that fixed-length text becomes ftFixedChar or
  // ftFixedWideChar and a memo longer than 255 characters ftString (ftWideString for wide
  // memos); the size is the field's for ftWideString, else its data size; BCD fields give the
  // scale. The one-argument form stores the field's value, AssignField also takes its name.
  void AssignFieldValue(const TField* AField, const Variant& AValue);
  void AssignFieldValue(const TField* AField);
  void AssignField(const TField* AField);
  // Same position, case sensitivity, array type and size, types, precision, scale, name (exact),
  // parameter type, size, null state, bound flag and values.
  bool IsEqual(const TQXParam* AValue) const;
  // Values are stored only for a bound scalar parameter.
  bool IsParamStored() const { return FBound && FArrayType == TQXParamArrayType::atScalar; }
  // The name as it appears in SQL: an unnamed parameter of a by-number collection is "RESULT"
  // (ptResult) or "P<position>"; a case-sensitive name is double-quoted.
  String GetSQLName() const;
  // The collection's data set, or nil.
  TDataSet* GetDataSet() const;
  TQXParams* GetParams() const;

  // Sets values to Null: a scalar parameter's only value whatever the index; otherwise every value
  // for -1, or the value at the (checked) index.
  void Clear(int AIndex = -1);

  // Identity and shape
  const String& GetName() const { return FName; }
  void SetName(const String& AValue);
  // Moving a parameter renumbers the collection's name lookups too.
  void SetIndex(int AValue) override;
  // Retyping clears the values, except for a dataset being designed, where present values are
  // cast to the new type's variant type (cleared when the cast fails or there is none).
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType AValue);
  TQXDataType GetQXDataType() const { return FQXDataType; }
  void SetQXDataType(TQXDataType AValue) { FQXDataType = AValue; }
  TParamType GetParamType() const { return FParamType; }
  void SetParamType(TParamType AValue) { FParamType = AValue; }
  int32_t GetSize() const { return FSize; }
  void SetSize(int32_t AValue) { FSize = AValue; }
  int32_t GetPrecision() const { return FPrecision; }
  void SetPrecision(int32_t AValue) { FPrecision = AValue; }
  int32_t GetNumericScale() const { return FNumericScale; }
  void SetNumericScale(int32_t AValue) { FNumericScale = AValue; }
  bool GetBound() const { return FBound; }
  void SetBound(bool AValue) { FBound = AValue; }
  int32_t GetPosition() const { return FPosition; }
  void SetPosition(int32_t AValue) { FPosition = AValue; }
  bool GetIsCaseSensitive() const { return FIsCaseSensitive; }
  void SetIsCaseSensitive(bool AValue) { FIsCaseSensitive = AValue; }
  // The value is a secret (a password): wherever parameter values are shown (a command's monitor
  // items, the parameter text of an error, a conversion error's message) it reads "*****". Not
  // streamed; copied by AssignParam.
  bool GetIsSecret() const { return FIsSecret; }
  void SetIsSecret(bool AValue) { FIsSecret = AValue; }
  TQXParamArrayType GetArrayType() const { return FArrayType; }
  void SetArrayType(TQXParamArrayType AValue);
  int GetArraySize() const { return FValue.Size(); }
  // Resizing keeps the values and adds Nulls; 1 makes an atArray parameter scalar, any other size
  // makes a scalar parameter atArray (atPLSQLTable stays). A size above C_QX_MaxParamArraySize
  // raises 707 for its last index and changes nothing.
  void SetArraySize(int AValue);

  // Values
  bool GetIsNull() const { return GetIsNulls(-1); }
  bool GetIsNulls(int AIndex) const { return FValue.IsNull(CheckIndex(AIndex)); }
  // A copy of the stored value (a byte array is copied too).
  Variant GetAsVariant() const { return GetAsVariants(-1); }
  Variant GetAsVariants(int AIndex) const;
  // The central setter: sets the bound flag, types an untyped parameter from the value, converts
  // text to the form of the field type and checks the size of variable-length types (704).
  void SetAsVariant(const Variant& AValue) { SetAsVariants(-1, AValue); }
  void SetAsVariants(int AIndex, const Variant& AValue);
  // Text without choosing a type: stored as given, so an untyped parameter becomes ftString (the
  // central setter's inference) and a typed one converts it as its type holds text. Text is the
  // value at index 0 as text.
  String GetText() const { return GetAsStrings(0); }
  void SetText(const String& AValue) { SetAsVariants(0, Variant(AValue)); }
  void SetTexts(int AIndex, const String& AValue) { SetAsVariants(AIndex, Variant(AValue)); }
  // The stored variant itself; valid until a value of the parameter changes.
  Variant& GetVarData(int AIndex = -1);
  void SetAsWideMemo(const String& AValue) { SetAsWideMemos(-1, AValue); }
  void SetAsWideMemos(int AIndex, const String& AValue);

  // Typed accessors. Each scalar form is the indexed form at index -1. Setters set the field type
  // of their form and store through SetAsVariants; getters give 0 (empty, false) for Null.
  bool GetAsBoolean() const { return GetAsBooleans(-1); }
  bool GetAsBooleans(int AIndex) const;
  void SetAsBoolean(bool AValue) { SetAsBooleans(-1, AValue); }
  void SetAsBooleans(int AIndex, bool AValue);
  int32_t GetAsInteger() const { return GetAsIntegers(-1); }
  int32_t GetAsIntegers(int AIndex) const;
  void SetAsInteger(int32_t AValue) { SetAsIntegers(-1, AValue); }
  void SetAsIntegers(int AIndex, int32_t AValue);
  // Stored as the signed 32-bit value of the same bits.
  uint32_t GetAsLongWord() const { return GetAsLongWords(-1); }
  uint32_t GetAsLongWords(int AIndex) const;
  void SetAsLongWord(uint32_t AValue) { SetAsLongWords(-1, AValue); }
  void SetAsLongWords(int AIndex, uint32_t AValue);
  void SetAsShortInts(int AIndex, int32_t AValue) { SetTyped(AIndex, TFieldType::ftShortint, Variant(AValue)); }
  void SetAsBytes(int AIndex, int32_t AValue) { SetTyped(AIndex, TFieldType::ftByte, Variant(AValue)); }
  void SetAsSmallInts(int AIndex, int32_t AValue) { SetTyped(AIndex, TFieldType::ftSmallint, Variant(AValue)); }
  void SetAsWords(int AIndex, int32_t AValue) { SetTyped(AIndex, TFieldType::ftWord, Variant(AValue)); }
  void SetAsShortInt(int32_t AValue) { SetAsShortInts(-1, AValue); }
  void SetAsByte(int32_t AValue) { SetAsBytes(-1, AValue); }
  void SetAsSmallInt(int32_t AValue) { SetAsSmallInts(-1, AValue); }
  void SetAsWord(int32_t AValue) { SetAsWords(-1, AValue); }
  int64_t GetAsLargeInt() const { return GetAsLargeInts(-1); }
  int64_t GetAsLargeInts(int AIndex) const;
  void SetAsLargeInt(int64_t AValue) { SetAsLargeInts(-1, AValue); }
  void SetAsLargeInts(int AIndex, int64_t AValue);
  float GetAsSingle() const { return GetAsSingles(-1); }
  float GetAsSingles(int AIndex) const { return static_cast<float>(GetAsFloats(AIndex)); }
  void SetAsSingle(float AValue) { SetAsSingles(-1, AValue); }
  void SetAsSingles(int AIndex, float AValue) { SetTyped(AIndex, TFieldType::ftSingle, Variant(double(AValue))); }
  double GetAsFloat() const { return GetAsFloats(-1); }
  double GetAsFloats(int AIndex) const;
  void SetAsFloat(double AValue) { SetAsFloats(-1, AValue); }
  void SetAsFloats(int AIndex, double AValue) { SetTyped(AIndex, TFieldType::ftFloat, Variant(AValue)); }
  Extended GetAsExtended() const { return GetAsExtendeds(-1); }
  Extended GetAsExtendeds(int AIndex) const { return GetAsFloats(AIndex); }
  void SetAsExtended(Extended AValue) { SetAsExtendeds(-1, AValue); }
  void SetAsExtendeds(int AIndex, Extended AValue) {
    SetTyped(AIndex, TFieldType::ftExtended, Variant(static_cast<double>(AValue)));
  }
  Currency GetAsCurrency() const { return GetAsCurrencys(-1); }
  Currency GetAsCurrencys(int AIndex) const;
  void SetAsCurrency(Currency AValue) { SetAsCurrencys(-1, AValue); }
  void SetAsCurrencys(int AIndex, Currency AValue) { SetTyped(AIndex, TFieldType::ftCurrency, Variant(AValue)); }
  Currency GetAsBCD() const { return GetAsCurrencys(-1); }
  Currency GetAsBCDs(int AIndex) const { return GetAsCurrencys(AIndex); }
  void SetAsBCD(Currency AValue) { SetAsBCDs(-1, AValue); }
  void SetAsBCDs(int AIndex, Currency AValue) { SetTyped(AIndex, TFieldType::ftBCD, Variant(AValue)); }
  TBcd GetAsFMTBCD() const { return GetAsFMTBCDs(-1); }
  TBcd GetAsFMTBCDs(int AIndex) const;
  void SetAsFMTBCD(const TBcd& AValue) { SetAsFMTBCDs(-1, AValue); }
  void SetAsFMTBCDs(int AIndex, const TBcd& AValue);
  TSQLTimeStamp GetAsSQLTimeStamp() const { return GetAsSQLTimeStamps(-1); }
  TSQLTimeStamp GetAsSQLTimeStamps(int AIndex) const;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& AValue) { SetAsSQLTimeStamps(-1, AValue); }
  // An ftOraTimeStamp parameter keeps its type; any other becomes ftTimeStamp.
  void SetAsSQLTimeStamps(int AIndex, const TSQLTimeStamp& AValue);
  // ftOraInterval; the getter gives the null interval for Null.
  TQXSQLTimeInterval GetAsSQLTimeInterval() const { return GetAsSQLTimeIntervals(-1); }
  TQXSQLTimeInterval GetAsSQLTimeIntervals(int AIndex) const;
  void SetAsSQLTimeInterval(const TQXSQLTimeInterval& AValue) { SetAsSQLTimeIntervals(-1, AValue); }
  void SetAsSQLTimeIntervals(int AIndex, const TQXSQLTimeInterval& AValue);
  TDateTime GetAsDateTime() const { return GetAsDateTimes(-1); }
  TDateTime GetAsDateTimes(int AIndex) const;
  void SetAsDateTime(TDateTime AValue) { SetAsDateTimes(-1, AValue); }
  void SetAsDateTimes(int AIndex, TDateTime AValue) { SetTyped(AIndex, TFieldType::ftDateTime, Variant(AValue)); }
  void SetAsDate(TDateTime AValue) { SetAsDates(-1, AValue); }
  void SetAsDates(int AIndex, TDateTime AValue) { SetTyped(AIndex, TFieldType::ftDate, Variant(AValue)); }
  void SetAsTime(TDateTime AValue) { SetAsTimes(-1, AValue); }
  void SetAsTimes(int AIndex, TDateTime AValue) { SetTyped(AIndex, TFieldType::ftTime, Variant(AValue)); }
  // "True" / "False" for an ftBoolean parameter, else the value as text.
  String GetAsString() const { return GetAsStrings(-1); }
  String GetAsStrings(int AIndex) const;
  void SetAsString(const String& AValue) { SetAsStrings(-1, AValue); }
  void SetAsStrings(int AIndex, const String& AValue);
  void SetAsFixedChar(const String& AValue) { SetAsFixedChars(-1, AValue); }
  void SetAsFixedChars(int AIndex, const String& AValue);
  AnsiString GetAsAnsiString() const { return GetAsAnsiStrings(-1); }
  AnsiString GetAsAnsiStrings(int AIndex) const;
  void SetAsAnsiString(const AnsiString& AValue) { SetAsAnsiStrings(-1, AValue); }
  void SetAsAnsiStrings(int AIndex, const AnsiString& AValue);
  String GetAsWideString() const { return GetAsWideStrings(-1); }
  String GetAsWideStrings(int AIndex) const;
  void SetAsWideString(const String& AValue) { SetAsWideStrings(-1, AValue); }
  void SetAsWideStrings(int AIndex, const String& AValue);
  void SetAsMemo(const AnsiString& AValue) { SetAsMemos(-1, AValue); }
  void SetAsMemos(int AIndex, const AnsiString& AValue);
  void SetAsBlob(const AnsiString& AValue) { SetAsBlobs(-1, AValue); }
  void SetAsBlobs(int AIndex, const AnsiString& AValue);
  // GetDataSize bytes filled by GetBytesValue.
  AnsiString GetAsByteStr() const { return GetAsByteStrs(-1); }
  AnsiString GetAsByteStrs(int AIndex) const;
  void SetAsByteStr(const AnsiString& AValue) { SetAsByteStrs(-1, AValue); }
  void SetAsByteStrs(int AIndex, const AnsiString& AValue);
  void SetAsVarByteStr(const AnsiString& AValue) { SetAsVarByteStrs(-1, AValue); }
  void SetAsVarByteStrs(int AIndex, const AnsiString& AValue);

  // The braced GUID text, typed ftGuid through SetDataType; the getter parses the value's text.
  TGUID GetAsGUID() const { return GetAsGUIDs(-1); }
  TGUID GetAsGUIDs(int AIndex) const;
  void SetAsGUID(const TGUID& AValue) { SetAsGUIDs(-1, AValue); }
  void SetAsGUIDs(int AIndex, const TGUID& AValue);
  // XML text, typed ftDBaseOle through SetDataType.
  void SetAsXML(const String& AValue) { SetAsXMLs(-1, AValue); }
  void SetAsXMLs(int AIndex, const String& AValue);
  // One element of a caller's open array, stored through the typed setter of its kind (a pointer
  // as its 64-bit value). Objects, classes and interfaces raise EInvalidCast and store nothing.
  void AssignVarRec(const VarRec& AValue, int AIndex = -1);

  // Byte values: an ftBytes (or ftVarBytes) byte array of ALength bytes, size-checked.
  void SetBytesValue(int AIndex, const void* AValue, int32_t ALength);
  // Copies a byte array's elements, or the bytes of another value's ANSI text (no terminator).
  void GetBytesValue(int AIndex, void* ABuffer) const;

  // Native buffers: the value in the form the drivers bind. GetDataLength counts units of the
  // form (characters for text), GetDataSize bytes. GetData's buffer must hold GetDataSize bytes
  // plus the terminator of the string forms. SetData with a nil buffer clears the value; a length
  // of -1 (0 too for text forms) reads up to the first zero.
  int32_t GetDataLength(int AIndex = -1) const;
  // Raw text and blob access for binding without copies. Begin makes a type that cannot take raw
  // text ftBlob and sets the value Null; End sizes the value (characters for wide types, bytes
  // otherwise), copies from APtr when given, and answers where to fill it (nil for length 0). No
  // size check is made.
  void BeginSetBlobRawData(int AIndex);
  void* EndSetBlobRawData(int32_t ALength, const void* APtr, int AIndex);
  void* SetBlobRawData(int32_t ALength, const void* APtr, int AIndex = -1);
  // False with length 0 and nil for Null; other non-text values are first converted to text in
  // place. Raises 701 for a type that has no raw text. The pointer lives until a value of the
  // parameter changes.
  bool GetBlobRawData(int32_t& ALength, void*& APtr, int AIndex = -1);
  // For binding without a variant: the bits of a value held as a plain value of the variant type
  // AType (varInt64, varDouble, varInteger ...); false for Null and any other value.
  bool GetFixedBits(int AIndex, TVarType AType, uint64_t& ABits) const;
  // The whole stream (from its start) as the value, with ABlobType as the field type: UTF-16 text
  // for wide types, bytes otherwise.
  void LoadFromStream(TStream* AStream, TFieldType ABlobType, int AIndex = -1);
  void LoadFromFile(const String& AFileName, TFieldType ABlobType, int AIndex = -1);
  int32_t GetDataSize(int AIndex = -1) const;
  void GetData(void* ABuffer, int AIndex = -1) const;
  void SetData(const void* ABuffer, int32_t ALength, int AIndex = -1);

 protected:
  // To a TParam: AssignToDlpParam; to a TField: the first value becomes the field's value.
  void AssignTo(TPersistent* ADest) override;
  // Text of these types is kept as Unicode strings, of all others as ANSI strings.
  bool IsWideType() const;
  // Raises 707 for an index at or above the array size (or any index with no values); answers the
  // index with 0 standing for 0 or less.
  int CheckIndex(int AIndex) const {
    if (AIndex >= FValue.Size() || FValue.Size() == 0) BadIndex(AIndex);
    return AIndex < 0 ? 0 : AIndex;
  }

 private:
  String FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  TQXDataType FQXDataType = TQXDataType::dtUnknown;
  TParamType FParamType = TParamType::ptUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  int32_t FNumericScale = 0;
  bool FBound = false;
  int32_t FPosition = 0;
  bool FIsCaseSensitive = false;
  bool FIsSecret = false;
  TQXParamArrayType FArrayType = TQXParamArrayType::atScalar;
  TQXParamValues FValue;

  friend class TQXParams;
  // Sets the field type directly and stores the value.
  // A new value of its own: moved into place, never copied.
  void SetTyped(int AIndex, TFieldType AType, Variant&& AValue);
  void PutValue(int AIndex, Variant&& AValue);
  // PutValue of a text value (AUnits bytes of 8-bit text, or UTF-16 units) without a variant on
  // the way; SetText sets the field type first, as SetTyped does.
  void SetText(int AIndex, TFieldType AType, const void* AData, size_t AUnits, bool AWide);
  void PutText(int AIndex, const void* AData, size_t AUnits, bool AWide);
  // A BCD or time stamp of the field type AType kept as its record, without a variant;
  // false, changing nothing, when the storage holds other values (SetTyped then stores it).
  bool SetRecord(int AIndex, TFieldType AType, TVarType AVarType, const void* ARecord, uint32_t ASize,
                 TQXParamValues::TRecordVariant AMake);
  [[noreturn]] void BadFieldType() const;
  // Raises 707 for AIndex.
  void BadIndex(int AIndex) const;
};

class TQXParams : public TQXSharedCollection {
  QX_CLASS(TQXParams, TQXSharedCollection)
 public:
  TQXParams();
  explicit TQXParams(TQXGetOwner AGetOwner);
  ~TQXParams() override;

  TQXParamBindMode GetBindMode() const { return FBindMode; }
  void SetBindMode(TQXParamBindMode AValue) { FBindMode = AValue; }
  // The parameter markers of the command's SQL, in text order.
  TStrings* GetMarkers() const { return FMarkers.get(); }
  void SetMarkers(TStrings* AValue);

  // A new parameter; it takes the array size of an atArray first parameter.
  TQXParam* Add();
  TQXParam* Add(const String& AName, const Variant& AValue, TParamType AParamType = TParamType::ptUnknown);
  // A size of -1 keeps the default size.
  TQXParam* Add(const String& AName, TFieldType ADataType, int32_t ASize = -1,
                TParamType AParamType = TParamType::ptUnknown);
  TQXParam* CreateParam(TFieldType AFldType, const String& AParamName, TParamType AParamType);

  TQXParam* GetItems(int AIndex) const { return static_cast<TQXParam*>(TCollection::GetItems(AIndex)); }
  void SetItems(int AIndex, TQXParam* AValue) { TCollection::SetItems(AIndex, AValue); }

  // Lookups: by name without regard to case, by 1-based position in the SQL text. Find answers
  // nil; ParamByName and ParamByPosition raise the database error for a missing parameter.
  TQXParam* FindParam(const String& AValue) const;
  TQXParam* FindParam(int APosition) const;
  TQXParam* ParamByName(const String& AValue) const;
  TQXParam* ParamByPosition(int APosition) const;
  // Appends ParamByName of each name of the ";"-separated list.
  void GetParamList(TList& AList, const String& AParamNames) const;

  void Assign(TPersistent* ASource) override;
  // Copies the values of the same command's parameters, by number or by name as this collection
  // binds (at design time a typed parameter of another type keeps its value).
  void AssignValues(const TQXParams* AValue);
  // Types untyped parameters, and numbers them 1, 2, ... when none has a position and the
  // collection binds by number or none has a name.
  void Prepare(TFieldType ADefaultDataType, TParamType ADefaultParamType);
  bool IsEqual(const TQXParams* AValue) const;

  // 1 unless the first parameter is an atArray parameter; setting it sizes every parameter (a
  // size above C_QX_MaxParamArraySize changes none).
  int GetArraySize() const;
  void SetArraySize(int AValue);
  // A name list with ";" gives (takes) a variant array of the listed parameters' values.
  Variant GetParamValues(const String& AParamName) const;
  void SetParamValues(const String& AParamName, const Variant& AValue);
  void ClearValues(int AIndex = -1);
  // Replaces the parameters with those of the legacy binary "Data" stream (versions 0 to 2).
  void ReadBinaryData(TStream* AStream);
  // Older stored components hold the parameters as the binary "Data": read, never written.
  void DefineProperties(TFiler& AFiler) override;

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  friend class TQXParam;
  TQXParamBindMode FBindMode = TQXParamBindMode::pbByName;
  std::unique_ptr<TStringList> FMarkers;
  // Name lookups in a collection of many parameters (a command with thousands of markers looks
  // each one up): the position of the first parameter of each name (keys equal as QXCompareText
  // finds names equal). Built by the first lookup after a parameter was added, removed, moved or
  // renamed.
  mutable std::unordered_map<String, int, TQXNameHash, TQXNameEqual> FNameIndex;
  mutable bool FNameIndexValid = false;
  void NamesChanged() { FNameIndexValid = false; }
};

// ---------------------------------------------------------------------------------------------
// Macros

QX_ENUM(TQXMacroDataType, mdUnknown, mdString, mdIdentifier, mdInteger, mdBoolean, mdFloat, mdDate, mdTime,
        mdDateTime, mdRaw)

inline constexpr std::array<StringView, EnumCount<TQXMacroDataType>()> C_MacroTypeNames = {
    u"mdUnknown", u"mdString", u"mdIdentifier", u"mdInteger", u"mdBoolean",
    u"mdFloat",   u"mdDate",   u"mdTime",       u"mdDateTime", u"mdRaw"};
// The variant type each macro type renders its value from.
inline constexpr std::array<TVarType, EnumCount<TQXMacroDataType>()> C_MacroDataType2VarType = {
    varError, varUString, varUString, varInteger, varBoolean, varDouble, varDate, varDate, varDate, varUString};

class TQXMacros;

// A named piece of SQL text: the value rendered as its type says (GetSQL). Published: Name,
// DataType (the value is not in the property table, which has no variant kind).
class TQXMacro : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXMacro, TCollectionItem)
  QX_PUBLISHED()
 public:
  // Null, mdRaw.
  explicit TQXMacro(TCollection* ACollection);

  // From a macro: type, name and value, with one change notification.
  void Assign(TPersistent* ASource) override;
  String GetDisplayName() const override;

  // The value rendered for SQL: QXVar2SQLTyped of the value and the type.
  String GetSQL() const;
  TPersistent* GetCollectionOwner() const;
  TQXMacros* GetMacros() const;
  // Same name (exact), type and value; values that cannot be compared are not equal.
  bool IsEqual(const TQXMacro* AValue) const;

  // Stores a value that differs from the current one, with AType (mdUnknown: keep the type, or
  // take it from the value when it is mdUnknown too), and notifies the collection. An equal value
  // with a new type other than mdUnknown stores the type and notifies.
  void SetData(const Variant& AValue, TQXMacroDataType AType);
  void Clear() { SetData(Variant::Null(), TQXMacroDataType::mdUnknown); }

  const String& GetName() const { return FName; }
  void SetName(const String& AValue) { FName = AValue; }
  const Variant& GetValue() const { return FValue; }
  void SetValue(const Variant& AValue) { SetData(AValue, TQXMacroDataType::mdUnknown); }
  TQXMacroDataType GetDataType() const { return FDataType; }
  void SetDataType(TQXMacroDataType AValue);
  bool GetIsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }

  // Typed accessors: each setter stores the value with its type; getters give text, 0 for Null.
  String GetAsString() const { return VarToStr(FValue); }
  void SetAsString(const String& AValue);
  void SetAsIdentifier(const String& AValue);
  String GetAsRaw() const { return VarToStr(FValue); }
  void SetAsRaw(const String& AValue);
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t AValue);
  double GetAsFloat() const;
  void SetAsFloat(double AValue);
  TDateTime GetAsDateTime() const { return GetAsFloat(); }
  void SetAsDateTime(TDateTime AValue);
  // The whole days of the argument only.
  TDateTime GetAsDate() const { return GetAsFloat(); }
  void SetAsDate(TDateTime AValue);
  // The fraction of the day of the argument only.
  TDateTime GetAsTime() const { return GetAsFloat(); }
  void SetAsTime(TDateTime AValue);

 private:
  String FName;
  Variant FValue;
  TQXMacroDataType FDataType = TQXMacroDataType::mdRaw;

  void NotifyChanged();
};

class TQXMacros : public TQXSharedCollection {
  QX_CLASS(TQXMacros, TQXSharedCollection)
 public:
  TQXMacros();
  explicit TQXMacros(TQXGetOwner AGetOwner);

  TQXMacro* Add() { return static_cast<TQXMacro*>(TCollection::Add()); }
  TQXMacro* GetItems(int AIndex) const { return static_cast<TQXMacro*>(TCollection::GetItems(AIndex)); }
  void SetItems(int AIndex, TQXMacro* AValue) { TCollection::SetItems(AIndex, AValue); }

  // By name without regard to case; MacroByName raises 706 for a missing one.
  TQXMacro* FindMacro(const String& AValue) const;
  TQXMacro* MacroByName(const String& AValue) const;

  // From a string list: one raw macro per "name=value" line (a line without "=" is a value with
  // an empty name); from macros: the collection copy.
  void Assign(TPersistent* ASource) override;
  // Copies every source macro into the macro of the same name, within one update.
  void AssignValues(const TQXMacros* AValue);
  bool IsEqual(const TQXMacros* AValue) const;

  // The end of the outermost update notifies.
  void EndUpdate() override;
  // Suppresses the next change notification.
  void TempLockUpdate() { FTempLockUpdate = true; }
  // Calls OnChanged outside updates, unless TempLockUpdate asked to skip this one.
  void DoChanged();
  const TNotifyEvent& GetOnChanged() const { return FOnChanged; }
  void SetOnChanged(TNotifyEvent AValue) { FOnChanged = std::move(AValue); }

 protected:
  // To a string list: one "name=raw text" line per macro.
  void AssignTo(TPersistent* ADest) override;

 private:
  TNotifyEvent FOnChanged;
  bool FTempLockUpdate = false;
};

// ---------------------------------------------------------------------------------------------
// Rendering of values as SQL text

// The macro type that suits a value: integers mdInteger; single, double, currency and FMTBcd
// mdFloat; date-times and SQL time stamps mdDateTime; text mdString; Boolean mdBoolean; Empty,
// Null and anything else mdUnknown.
TQXMacroDataType QXVarType2FieldType(const Variant& AValue);
// The value as SQL text of the type: an escape literal ({s '...'}, {id '...'}, {e ...},
// {d '...'} ...), a decimal integer, or the raw text; the same whatever the user's locale. A
// value that cannot be converted to the type raises the variant conversion error.
String QXVar2SQLTyped(const Variant& AValue, TQXMacroDataType AType);
String QXVar2SQL(const Variant& AValue);

// Custom variant types of the parameter tables.
void QXStanParamInitialize();

}  // namespace Quonix
