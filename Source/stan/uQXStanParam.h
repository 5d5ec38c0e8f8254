// SQL parameters of commands and datasets (TQXParams / TQXParam) and SQL macros (TQXMacros /
// TQXMacro) with the rendering of typed values as escape literals.
//
// A parameter keeps its values as variants, one per array element: a scalar parameter has exactly
// one, an array parameter (array execution: one statement run for many rows) its array size. Every
// indexed value operation checks its index with CheckIndex; the scalar forms pass -1, which stands
// for the first value.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "RtlClasses.h"
#include "RtlDBConsts.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"

namespace Quonix {

class TDataSet;
class TField;
class TQXParams;
class TQXRefCounter;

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
// Parameters

class TQXParam : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXParam, TCollectionItem)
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
  void SetName(const String& AValue) { FName = AValue; }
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
  TQXParamArrayType GetArrayType() const { return FArrayType; }
  void SetArrayType(TQXParamArrayType AValue);
  int GetArraySize() const { return static_cast<int>(FValue.size()); }
  // Resizing keeps the values and adds Nulls; 1 makes an atArray parameter scalar, any other size
  // makes a scalar parameter atArray (atPLSQLTable stays).
  void SetArraySize(int AValue);

  // Values
  bool GetIsNull() const { return GetIsNulls(-1); }
  bool GetIsNulls(int AIndex) const;
  // A copy of the stored value (a byte array is copied too).
  Variant GetAsVariant() const { return GetAsVariants(-1); }
  Variant GetAsVariants(int AIndex) const;
  // The central setter: sets the bound flag, types an untyped parameter from the value, converts
  // text to the form of the field type and checks the size of variable-length types (704).
  void SetAsVariant(const Variant& AValue) { SetAsVariants(-1, AValue); }
  void SetAsVariants(int AIndex, const Variant& AValue);
  // The stored variant itself; valid until the value changes.
  Variant& GetVarData(int AIndex = -1);
  void SetAsWideMemo(const String& AValue) { SetAsWideMemos(-1, AValue); }
  void SetAsWideMemos(int AIndex, const String& AValue);

 protected:
  // Text of these types is kept as Unicode strings, of all others as ANSI strings.
  bool IsWideType() const;
  // Raises 707 for an index at or above the array size (or any index with no values); answers the
  // index with 0 standing for 0 or less.
  int CheckIndex(int AIndex) const;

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
  TQXParamArrayType FArrayType = TQXParamArrayType::atScalar;
  TQXVariantArray FValue;
};

class TQXParams : public TCollection {
  QX_CLASS(TQXParams, TCollection)
 public:
  // Not reference counted, no owner.
  TQXParams();
  // Owned as AGetOwner says, reference counted with a count of 1 (the creator's reference).
  explicit TQXParams(TQXGetOwner AGetOwner);
  ~TQXParams() override;

  // Reference counting for collections shared by commands and datasets: the last RemRef frees
  // the collection. Both do nothing for a collection that is not counted.
  void AddRef();
  void RemRef();
  bool GetIsRefCounted() const;

  TPersistent* GetOwner() const override;
  // The owner when it is a dataset.
  TDataSet* GetDataSet() const;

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

  // 1 unless the first parameter is an atArray parameter; setting it sizes every parameter.
  int GetArraySize() const;
  void SetArraySize(int AValue);
  // A name list with ";" gives (takes) a variant array of the listed parameters' values.
  Variant GetParamValues(const String& AParamName) const;
  void SetParamValues(const String& AParamName, const Variant& AValue);
  void ClearValues(int AIndex = -1);

 private:
  TQXGetOwner FGetOwner;
  TQXParamBindMode FBindMode = TQXParamBindMode::pbByName;
  std::unique_ptr<TQXRefCounter> FRefs;
  std::unique_ptr<TStringList> FMarkers;
};

// Custom variant types of the parameter tables.
void QXStanParamInitialize();

}  // namespace Quonix
