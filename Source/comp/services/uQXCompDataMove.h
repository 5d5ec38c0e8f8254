// The data mover's declarations: the layout of its text side (fields, separators, number and date
// formats) with the writer, reader and guesser of text records, the mappings from destination
// fields to source fields or expressions, and the mover component with its published
// properties. The layout objects and the mappings are published sub-objects of the mover, so the
// whole mover is written and read as object text (ObjectToText, ReadObjectText).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "RtlClasses.h"
#include "RtlDataSet.h"
#include "RtlLocale.h"
#include "RtlTypInfo.h"
#include "RtlVariant.h"
#include "uQXStanIntf.h"
#include "uQXStanUtil.h"

namespace Quonix {

class TQXDataSet;
class TQXDataMove;
class TQXTextDataDef;
class TQXMappings;
class TQXMappingItem;

QX_ENUM(TQXTextRecordFormat, rfFixedLength, rfCommaDoubleQuote, rfFieldPerLine, rfTabDoubleQuote, rfCustom)
QX_ENUM(TQXTextDataType, atOther, atString, atFloat, atNumber, atBool, atLongInt, atDate, atTime, atDateTime,
        atBlob, atMemo)
QX_ENUM(TQXTextFormatSettingsValue, fsCurrencyFormat, fsNegCurrFormat, fsThousandSeparator, fsDecimalSeparator,
        fsCurrencyDecimals, fsDateSeparator, fsTimeSeparator, fsCurrencyString, fsShortDateFormat, fsTimeAMString,
        fsTimePMString, fsShortTimeFormat, fsTwoDigitYearCenturyWindow)
using TQXTextFormatSettingsValueSet = TQXSet<TQXTextFormatSettingsValue>;
QX_ENUM(TQXTextAnalyzeItem, taDelimSep, taHeader, taFields)
using TQXTextAnalyze = TQXSet<TQXTextAnalyzeItem>;

QX_ENUM(TQXDataSourceKind, skDataSet, skText)
QX_ENUM(TQXDataMoveMode, dmAlwaysInsert, dmAppend, dmUpdate, dmAppendUpdate, dmDelete)
QX_ENUM(TQXDataMoveOption, poOptimiseDest, poOptimiseSrc, poClearDest, poClearDestNoUndo, poAbortOnExc,
        poSrcFromCurRec, poIdentityInsert)
using TQXDataMoveOptions = TQXSet<TQXDataMoveOption>;
QX_ENUM(TQXLogFileAction, laNone, laCreate, laAppend)
QX_ENUM(TQXDataMovePhase, psPreparing, psStarting, psProgress, psFinishing, psUnpreparing)

using TQXDataMoveProgressEvent = std::function<void(TObject* ASender, TQXDataMovePhase APhase)>;
using TQXDataMoveFindDestRecordEvent = std::function<void(TObject* ASender, bool& AFound)>;
using TQXDataMoveErrorEvent = std::function<void(TObject* ASender, TQXErrorAction& AAction)>;

// Raises a data mover error (layers "Comp", "DM") with its message arguments.
[[noreturn]] void QXDataMoveError(int ACode, TVarRecList AArgs = {});

// =============================================================================================
// Text layout

// Number and date formats of the text: a copy of the thread's settings taken at creation, and the
// set of values assigned since. Only assigned values are streamed, so the reading machine's locale
// gives the rest.
class TQXTextFormatSettings : public TPersistent {
  QX_CLASS(TQXTextFormatSettings, TPersistent)
  QX_PUBLISHED()
 public:
  using V = TQXTextFormatSettingsValue;
  explicit TQXTextFormatSettings(TQXTextDataDef* ADataDef = nullptr);
  void Assign(TPersistent* ASource) override;
  TPersistent* GetOwner() const override;

  const TFormatSettings& GetSettings() const { return FSettings; }
  TQXTextFormatSettingsValueSet GetAssignedValues() const { return FAssignedValues; }

  uint8_t GetCurrencyFormat() const { return FSettings.CurrencyFormat; }
  void SetCurrencyFormat(uint8_t AValue) { Put(FSettings.CurrencyFormat, AValue, V::fsCurrencyFormat); }
  uint8_t GetNegCurrFormat() const { return FSettings.NegCurrFormat; }
  void SetNegCurrFormat(uint8_t AValue) { Put(FSettings.NegCurrFormat, AValue, V::fsNegCurrFormat); }
  char16_t GetThousandSeparator() const { return FSettings.ThousandSeparator; }
  void SetThousandSeparator(char16_t AValue) { Put(FSettings.ThousandSeparator, AValue, V::fsThousandSeparator); }
  char16_t GetDecimalSeparator() const { return FSettings.DecimalSeparator; }
  void SetDecimalSeparator(char16_t AValue) { Put(FSettings.DecimalSeparator, AValue, V::fsDecimalSeparator); }
  uint8_t GetCurrencyDecimals() const { return FSettings.CurrencyDecimals; }
  void SetCurrencyDecimals(uint8_t AValue) { Put(FSettings.CurrencyDecimals, AValue, V::fsCurrencyDecimals); }
  char16_t GetDateSeparator() const { return FSettings.DateSeparator; }
  void SetDateSeparator(char16_t AValue) { Put(FSettings.DateSeparator, AValue, V::fsDateSeparator); }
  char16_t GetTimeSeparator() const { return FSettings.TimeSeparator; }
  void SetTimeSeparator(char16_t AValue) { Put(FSettings.TimeSeparator, AValue, V::fsTimeSeparator); }
  String GetCurrencyString() const { return FSettings.CurrencyString; }
  void SetCurrencyString(const String& AValue) { Put(FSettings.CurrencyString, AValue, V::fsCurrencyString); }
  String GetShortDateFormat() const { return FSettings.ShortDateFormat; }
  void SetShortDateFormat(const String& AValue) { Put(FSettings.ShortDateFormat, AValue, V::fsShortDateFormat); }
  String GetTimeAMString() const { return FSettings.TimeAMString; }
  void SetTimeAMString(const String& AValue) { Put(FSettings.TimeAMString, AValue, V::fsTimeAMString); }
  String GetTimePMString() const { return FSettings.TimePMString; }
  void SetTimePMString(const String& AValue) { Put(FSettings.TimePMString, AValue, V::fsTimePMString); }
  String GetShortTimeFormat() const { return FSettings.ShortTimeFormat; }
  void SetShortTimeFormat(const String& AValue) { Put(FSettings.ShortTimeFormat, AValue, V::fsShortTimeFormat); }
  uint16_t GetTwoDigitYearCenturyWindow() const { return static_cast<uint16_t>(FSettings.TwoDigitYearCenturyWindow); }
  void SetTwoDigitYearCenturyWindow(uint16_t AValue);

  template <TQXTextFormatSettingsValue AValue>
  bool IsValueStored() const {
    return FAssignedValues.Contains(AValue);
  }

 private:
  template <class T, class U>
  void Put(T& AField, const U& AValue, TQXTextFormatSettingsValue AMember) {
    if (AField == AValue) return;
    AField = AValue;
    FAssignedValues.Include(AMember);
  }

  TQXTextDataDef* FDataDef;
  TFormatSettings FSettings;
  TQXTextFormatSettingsValueSet FAssignedValues;
};

// One value of a text record.
class TQXTextField : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXTextField, TCollectionItem)
  QX_PUBLISHED()
 public:
  explicit TQXTextField(TCollection* ACollection);
  void Assign(TPersistent* ASource) override;
  String GetDisplayName() const override;

  TQXTextDataType GetDataType() const { return FDataType; }
  void SetDataType(TQXTextDataType AValue) { FDataType = AValue; }
  const String& GetFieldName() const { return FFieldName; }
  // Raises 606 when another field of the collection has the name (without regard to case).
  void SetFieldName(const String& AValue);
  int32_t GetFieldSize() const { return FFieldSize; }
  void SetFieldSize(int32_t AValue) { FFieldSize = AValue; }
  int32_t GetPrecision() const { return FPrecision; }
  void SetPrecision(int32_t AValue) { FPrecision = AValue; }

  // Text, other and memo values are enclosed in delimiters; the others only when they must be.
  bool IsTextual() const;
  // Type, size, precision and name from a dataset field.
  void DefineAsField(TField* AField);
  // A field definition that holds this field's values; wide text for UTF-8 and UTF-16 files.
  void DefineFieldDef(TFieldDef* AFieldDef, TQXEncoding AEncoding) const;
  // The value's type for expressions over the mappings.
  TQXDataType GetExpressionDataType() const;

 private:
  TQXTextDataType FDataType = TQXTextDataType::atString;
  String FFieldName;
  int32_t FFieldSize = 0;
  int32_t FPrecision = 0;
};

class TQXTextFields : public TOwnedCollection {
  QX_CLASS(TQXTextFields, TOwnedCollection)
 public:
  explicit TQXTextFields(TQXTextDataDef* ADataDef);
  TQXTextDataDef* GetDataDef() const { return FDataDef; }

  TQXTextField* Add() { return static_cast<TQXTextField*>(TCollection::Add()); }
  TQXTextField* GetItems(int AIndex) const { return static_cast<TQXTextField*>(TCollection::GetItems(AIndex)); }
  // One field per field of the base dataset (the mover's source when it reads a dataset, else its
  // destination), which is opened first; nothing without one.
  void AddAll();
  // The fields of a file's header in its order: a name of a field of ADest is defined as that
  // field, any other as text (read and not moved). Adds nothing and answers false when no name
  // is one of ADest's.
  bool AddByNames(const std::vector<String>& ANames, TDataSet* ADest);
  TQXTextField* FindField(const String& AName) const;
  // Raises 600 when there is none.
  TQXTextField* FieldByName(const String& AName) const;

 private:
  TQXTextDataDef* FDataDef;
};

// The layout of the text side.
class TQXTextDataDef : public TPersistent {
  QX_CLASS(TQXTextDataDef, TPersistent)
  QX_PUBLISHED()
 public:
  explicit TQXTextDataDef(TQXDataMove* ADataMove = nullptr);
  ~TQXTextDataDef() override;
  TQXTextDataDef(const TQXTextDataDef&) = delete;
  TQXTextDataDef& operator=(const TQXTextDataDef&) = delete;
  void Assign(TPersistent* ASource) override;
  TPersistent* GetOwner() const override;
  TQXDataMove* GetDataMove() const { return FDataMove; }

  TQXTextFields* GetFields() const { return FFields.get(); }
  void SetFields(TQXTextFields* AValue) { FFields->Assign(AValue); }
  WideChar GetDelimiter() const { return FDelimiter; }
  // A different value switches the format to rfCustom first.
  void SetDelimiter(WideChar AValue);
  WideChar GetSeparator() const { return FSeparator; }
  void SetSeparator(WideChar AValue);
  TQXTextEndOfLine GetEndOfLine() const { return FEndOfLine; }
  void SetEndOfLine(TQXTextEndOfLine AValue) { FEndOfLine = AValue; }
  TQXTextRecordFormat GetRecordFormat() const { return FRecordFormat; }
  // A change sets the delimiter and separator of the format (fixed length and field per line
  // also clear WithFieldNames).
  void SetRecordFormat(TQXTextRecordFormat AValue);
  bool GetWithFieldNames() const { return FWithFieldNames; }
  // True under fixed length or field per line switches to rfCommaDoubleQuote.
  void SetWithFieldNames(bool AValue);
  bool GetStrsEmpty2Null() const { return FStrsEmpty2Null; }
  void SetStrsEmpty2Null(bool AValue) { FStrsEmpty2Null = AValue; }
  TQXTextFormatSettings* GetFormatSettings() const { return FFormatSettings.get(); }
  void SetFormatSettings(TQXTextFormatSettings* AValue) { FFormatSettings->Assign(AValue); }
  bool IsDelimSepStored() const { return FRecordFormat == TQXTextRecordFormat::rfCustom; }

  // Before a move over text: 605 for a fixed-length field without a size.
  void CheckSetup() const;

  // The field names on one line.
  void WriteHeader(TQXTextFile& AFile) const;
  // One record of the values the mappings hold for the text fields. A value the layout cannot
  // hold (a line break or separator without a delimiter, more characters than a fixed width)
  // raises 609 naming the field and the value, before anything of the record is written.
  void WriteRecord(TQXTextFile& AFile, TQXMappings& AMappings) const;
  // The same for values given by field position (missing ones are null).
  void WriteRecord(TQXTextFile& AFile, const std::vector<Variant>& AValues) const;
  // Guesses what AAnalyze asks for from the text at its current position; ASample lines are
  // examined (at least one).
  void Guess(TQXTextFile& AFile, TQXTextAnalyze AAnalyze, int ASample);

  // The text of one value as the writer writes it (before enclosing); empty for null.
  String FormatValue(const TQXTextField& AField, const Variant& AValue) const;
  // A value's text as read (after un-enclosing) converted by the field's type; AEnclosed tells
  // whether it stood in delimiters. Conversion failures raise EConvertError.
  Variant ParseValue(const TQXTextField& AField, StringView AText, bool AEnclosed) const;

 private:
  TQXDataMove* FDataMove;
  std::unique_ptr<TQXTextFields> FFields;
  std::unique_ptr<TQXTextFormatSettings> FFormatSettings;
  WideChar FDelimiter = u'"';
  WideChar FSeparator = u';';
  TQXTextEndOfLine FEndOfLine = TQXTextEndOfLine::elDefault;
  TQXTextRecordFormat FRecordFormat = TQXTextRecordFormat::rfCommaDoubleQuote;
  bool FWithFieldNames = false;
  bool FStrsEmpty2Null = true;
};

// Reads records of a layout from a text, one character of look-ahead kept between records. The
// text is read in blocks: its position afterwards lies beyond the records given.
class TQXTextRecordReader {
 public:
  TQXTextRecordReader(const TQXTextDataDef& ADataDef, TQXTextFile& AFile) : FDef(ADataDef), FFile(AFile) {}
  // Skips the header line and the line breaks after it.
  void SkipHeader();
  // Reads the header line and the line breaks after it: its names where the layout separates
  // values, else nothing.
  std::vector<String> ReadHeader();
  // Whether the text has no more characters.
  bool Eof();
  // One record into the mappings' source values. A value its field's type cannot take raises
  // 607 naming the text and the mapping item.
  void ReadRecord(TQXMappings& AMappings);

 private:
  bool Next(WideChar& AChar) {
    ++FTaken;
    if (FHasBack) {
      FHasBack = false;
      AChar = FBack;
      return true;
    }
    if (FBufPos == FBufLen && !Fill()) {
      --FTaken;
      return false;
    }
    AChar = FBuf[FBufPos++];
    return true;
  }
  bool Fill();
  void PutBack(WideChar AChar);
  void SkipLineBreaks();
  // One delimited value; AEnclosed tells whether any of it stood in delimiters. Answers whether
  // the line ended after it.
  bool ReadDelimited(String& AText, bool& AEnclosed);
  // Finds, for each text field, the mappings that read it, in their order.
  void FindTakers(TQXMappings& AMappings);

  const TQXTextDataDef& FDef;
  TQXTextFile& FFile;
  WideChar FBack = 0;
  bool FHasBack = false;
  int64_t FTaken = 0;  // characters the current record has taken
  String FText;        // the value being read
  // The mappings reading text field i are FTakers[FTakersFrom[i] .. FTakersFrom[i + 1]), found for
  // the mappings FTakersOf (of FTakersCount items) at their first record.
  std::vector<TQXMappingItem*> FTakers;
  std::vector<size_t> FTakersFrom;
  const TQXMappings* FTakersOf = nullptr;
  int FTakersCount = -1;
  WideChar FBuf[4096];
  int32_t FBufPos = 0, FBufLen = 0;
};

// =============================================================================================
// Mappings

// Answers the variables of one mapping's expression: the destination names of all mappings.
class TQXMappingItemExpressionDS : public TInterfacedObject, public IQXStanExpressionDataSource {
  QX_CLASS(TQXMappingItemExpressionDS, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanExpressionDataSource)
 public:
  TQXMappingItemExpressionDS(TQXMappings* AMappings, int AItemIndex) : FMappings(AMappings), FItemIndex(AItemIndex) {}

  int GetVarIndex(const String& AName) override;
  TQXDataType GetVarType(int AIndex) override;
  TQXExpressionScopeKind GetVarScope(int AIndex) override { return TQXExpressionScopeKind::ckField; }
  Variant GetVarData(int AIndex) override;
  void SetVarData(int AIndex, const Variant& AValue) override;
  Variant GetSubAggregateValue(int AIndex) override;
  void* GetPosition() override { return nullptr; }
  void SetPosition(void* AValue) override {}
  int GetRowNum() override;
  String GetDatabase() override;
  String GetUser() override { return String(); }

  // The other mappings the expression named while it was parsed.
  const std::vector<int>& GetReferences() const { return FReferences; }

 private:
  TQXMappings* FMappings;
  int FItemIndex;
  std::vector<int> FReferences;
};

class TQXMappingItem : public TCollectionItem {
  QX_COLLECTION_ITEM_CLASS(TQXMappingItem, TCollectionItem)
  QX_PUBLISHED()
 public:
  // How Move writes into the destination field, found once at Prepare: bytes, a 64-bit integer,
  // or a field whose variant setter hands a value of one variant type to one typed setter, which
  // Move then calls itself for a value of that type.
  enum class TDestKind { dkOther, dkBinary, dkLargeint, dkInteger, dkFloat, dkDateTime, dkText };

  explicit TQXMappingItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
  ~TQXMappingItem() override;
  void Assign(TPersistent* ASource) override;
  String GetDisplayName() const override;
  TQXMappings* GetMappings() const;

  const String& GetDestinationFieldName() const { return FDestinationFieldName; }
  void SetDestinationFieldName(const String& AValue) { FDestinationFieldName = AValue; }
  const String& GetSourceFieldName() const { return FSourceFieldName; }
  void SetSourceFieldName(const String& AValue) { FSourceFieldName = AValue; }
  const String& GetSourceExpression() const { return FSourceExpression; }
  void SetSourceExpression(const String& AValue) { FSourceExpression = AValue; }

  // "DEST=SOURCE", or "DEST" when both are the same. Written, a source that is not a plain name
  // becomes the expression.
  String GetAsText() const;
  void SetAsText(const String& AValue);

  TField* GetDestField() const { return FDestField; }
  TQXTextField* GetDestTextField() const { return FDestTextField; }
  TField* GetSourceField() const { return FSourceField; }
  TQXTextField* GetSourceTextField() const { return FSourceTextField; }
  IQXStanExpressionEvaluator* GetSourceEvaluator() const { return FSourceEvaluator.Get(); }
  const Variant& GetSourceValue() const { return FSourceValue; }
  void SetSourceValue(const Variant& AValue) { FSourceValue = AValue; }
  void SetSourceValue(Variant&& AValue) { FSourceValue = std::move(AValue); }
  // Exchanges the value read from the text with AValue (a row kept aside and put back).
  void SwapSourceValue(Variant& AValue) { std::swap(FSourceValue, AValue); }
  const Variant& GetDestValue() const { return FDestValue; }
  void SetDestValue(const Variant& AValue) { FDestValue = AValue; }
  bool GetInKey() const { return FInKey; }
  void SetInKey(bool AValue) { FInKey = AValue; }
  bool GetIsIdentity() const { return FIsIdentity; }
  void SetIsIdentity(bool AValue) { FIsIdentity = AValue; }

  // The source's value: the value read from the text, else the source field's, else null.
  Variant GetItemBaseValue() const;
  // The expression's result when there is one, else the base value.
  Variant GetItemValue() const;

  void Prepare();
  void Unprepare();
  void Move();

 private:
  friend class TQXMappings;
  void EnableIdentityWriting();

  String FDestinationFieldName;
  String FSourceFieldName;
  String FSourceExpression;
  TField* FDestField = nullptr;
  TDestKind FDestKind = TDestKind::dkOther;
  TQXTextField* FDestTextField = nullptr;
  TField* FSourceField = nullptr;
  TQXTextField* FSourceTextField = nullptr;
  IPtr<IQXStanExpressionEvaluator> FSourceEvaluator;
  IPtr<IQXStanExpressionDataSource> FExpressionDSIntf;
  TQXMappingItemExpressionDS* FExpressionDS = nullptr;  // held by FExpressionDSIntf
  Variant FSourceValue;
  Variant FDestValue;
  bool FInKey = false;
  bool FIsIdentity = false;
};

class TQXMappings : public TOwnedCollection {
  QX_CLASS(TQXMappings, TOwnedCollection)
 public:
  explicit TQXMappings(TQXDataMove* ADataMove);
  TQXDataMove* GetDataMove() const { return FDataMove; }

  TQXMappingItem* Add() { return static_cast<TQXMappingItem*>(TCollection::Add()); }
  TQXMappingItem* Add(const String& AText);
  TQXMappingItem* GetItems(int AIndex) const { return static_cast<TQXMappingItem*>(TCollection::GetItems(AIndex)); }
  // From a string list: one item per line (AsText); otherwise the collection copy.
  void Assign(TPersistent* ASource) override;

  // One item per destination field that has a source of the same name (by the move's direction).
  void AddAll();
  // Binds every item for a move; text fields and mappings are added first when there are none.
  // Expressions that refer to each other raise 610. A failure leaves everything unprepared.
  void Prepare();
  void Unprepare();
  // Moves one row: every item, or only the key items.
  void Move(bool AKeysOnly);
  // The first item whose destination name is AName (without regard to case); -1 when none.
  int IndexOfName(const String& AName) const;

 private:
  void CheckExpressionCycles() const;

  TQXDataMove* FDataMove;
  bool FAddedMappings = false;
  bool FAddedTextFields = false;
};

// =============================================================================================
// The mover

// Moves rows between datasets and text. Every database write goes through the destination's
// server-side edits, so the destination does not keep the rows it writes; a destination without a
// command (a memory table) takes them as rows of its own.
class TQXDataMove : public TQXComponent {
  QX_COMPONENT_CLASS(TQXDataMove, TQXComponent)
  QX_PUBLISHED()
 public:
  explicit TQXDataMove(TComponent* AOwner = nullptr);
  ~TQXDataMove() override;

  TQXTextDataDef* GetTextDataDef() const { return FTextDataDef.get(); }
  void SetTextDataDef(TQXTextDataDef* AValue) { FTextDataDef->Assign(AValue); }
  const String& GetTextFileName() const { return FTextFileName; }
  void SetTextFileName(const String& AValue);
  TQXEncoding GetTextFileEncoding() const { return FTextFileEncoding; }
  void SetTextFileEncoding(TQXEncoding AValue) { FTextFileEncoding = AValue; }
  TQXTextAnalyze GetTextAnalyze() const { return FTextAnalyze; }
  void SetTextAnalyze(TQXTextAnalyze AValue) { FTextAnalyze = AValue; }
  int32_t GetTextAnalyzeSample() const { return FTextAnalyzeSample; }
  // Below 1 is taken as 1: the guesser always reads at least one line.
  void SetTextAnalyzeSample(int32_t AValue) { FTextAnalyzeSample = AValue < 1 ? 1 : AValue; }
  TQXMappings* GetMappings() const { return FMappings.get(); }
  void SetMappings(TQXMappings* AValue) { FMappings->Assign(AValue); }
  TQXDataMoveOptions GetOptions() const { return FOptions; }
  void SetOptions(TQXDataMoveOptions AValue) { FOptions = AValue; }
  TQXLogFileAction GetLogFileAction() const { return FLogFileAction; }
  void SetLogFileAction(TQXLogFileAction AValue) { FLogFileAction = AValue; }
  const String& GetLogFileName() const { return FLogFileName; }
  void SetLogFileName(const String& AValue) { FLogFileName = AValue; }
  TQXEncoding GetLogFileEncoding() const { return FLogFileEncoding; }
  void SetLogFileEncoding(TQXEncoding AValue) { FLogFileEncoding = AValue; }
  int32_t GetCommitCount() const { return FCommitCount; }
  void SetCommitCount(int32_t AValue) { FCommitCount = AValue; }
  TQXDataMoveMode GetMode() const { return FMode; }
  // A text destination keeps dmAlwaysInsert.
  void SetMode(TQXDataMoveMode AValue);
  int32_t GetStatisticsInterval() const { return FStatisticsInterval; }
  void SetStatisticsInterval(int32_t AValue) { FStatisticsInterval = AValue; }
  TQXDataSourceKind GetSourceKind() const { return FSourceKind; }
  void SetSourceKind(TQXDataSourceKind AValue);
  TQXDataSourceKind GetDestinationKind() const { return FDestinationKind; }
  void SetDestinationKind(TQXDataSourceKind AValue);
  TDataSet* GetSource() const { return FSource; }
  void SetSource(TDataSet* AValue);
  TQXDataSet* GetDestination() const { return FDestination; }
  void SetDestination(TQXDataSet* AValue);
  TStream* GetTextStream() const { return FTextStream; }
  void SetTextStream(TStream* AValue);
  TStream* GetLogStream() const { return FLogStream; }
  void SetLogStream(TStream* AValue) { FLogStream = AValue; }

  const TQXDataMoveProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TQXDataMoveProgressEvent AValue) { FOnProgress = std::move(AValue); }
  const TQXDataMoveFindDestRecordEvent& GetOnFindDestRecord() const { return FOnFindDestRecord; }
  void SetOnFindDestRecord(TQXDataMoveFindDestRecordEvent AValue) { FOnFindDestRecord = std::move(AValue); }
  const TQXDataMoveErrorEvent& GetOnError() const { return FOnError; }
  void SetOnError(TQXDataMoveErrorEvent AValue) { FOnError = std::move(AValue); }

  int32_t GetReadCount() const { return FReadCount; }
  int32_t GetInsertCount() const { return FInsertCount; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  int32_t GetDeleteCount() const { return FDeleteCount; }
  int32_t GetExceptionCount() const { return FExceptionCount; }
  int32_t GetWriteCount() const { return FInsertCount + FUpdateCount + FDeleteCount; }

  // Guesses separator, header and fields from the text side (TextStream, else TextFileName),
  // examining TextAnalyzeSample lines.
  void GuessTextFormat();

  // Runs the move the two kinds give: dataset to dataset, dataset to text or text to dataset.
  // Answers WriteCount; text to text does nothing and answers -1.
  int Execute();
  // Sets the abort flag that the row loops test before each row and asks both datasets to abort
  // their running database work. Safe from another thread.
  void AbortJob();
  bool GetAborted() const { return FAborted; }
  // A destination memory table that is not open gets the fields of the text layout or of the
  // source dataset and is opened; nothing for any other destination.
  void CreateDestinationDataSet();

  // Zeroes the counters and clears the abort flag (the start of every run).
  void ResetCounters();

  // Whether the run reads or writes a dataset on that side.
  bool SourceIsDataSet() const { return FSourceKind == TQXDataSourceKind::skDataSet && FSource; }
  bool DestinationIsDataSet() const { return FDestinationKind == TQXDataSourceKind::skDataSet && FDestination; }

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  friend class TQXDataMoveRun;
  // Stores a new dataset reference, moving the removal notification to it.
  template <class D>
  void Relink(D*& AField, D* AValue);

  std::unique_ptr<TQXTextDataDef> FTextDataDef;
  std::unique_ptr<TQXMappings> FMappings;
  String FTextFileName = u"Data.txt";
  TQXEncoding FTextFileEncoding = TQXEncoding::ecANSI;
  TQXTextAnalyze FTextAnalyze;
  int32_t FTextAnalyzeSample = 10;
  TQXDataMoveOptions FOptions{TQXDataMoveOption::poOptimiseDest, TQXDataMoveOption::poOptimiseSrc,
                              TQXDataMoveOption::poAbortOnExc, TQXDataMoveOption::poIdentityInsert};
  TQXLogFileAction FLogFileAction = TQXLogFileAction::laNone;
  String FLogFileName = u"Data.log";
  TQXEncoding FLogFileEncoding = TQXEncoding::ecANSI;
  int32_t FCommitCount = 100;
  TQXDataMoveMode FMode = TQXDataMoveMode::dmAlwaysInsert;
  int32_t FStatisticsInterval = 100;
  TQXDataSourceKind FSourceKind = TQXDataSourceKind::skDataSet;
  TQXDataSourceKind FDestinationKind = TQXDataSourceKind::skDataSet;
  TDataSet* FSource = nullptr;
  TQXDataSet* FDestination = nullptr;
  TStream* FTextStream = nullptr;
  TStream* FLogStream = nullptr;
  TQXDataMoveProgressEvent FOnProgress;
  TQXDataMoveFindDestRecordEvent FOnFindDestRecord;
  TQXDataMoveErrorEvent FOnError;
  int32_t FReadCount = 0;
  int32_t FInsertCount = 0;
  int32_t FUpdateCount = 0;
  int32_t FDeleteCount = 0;
  int32_t FExceptionCount = 0;
  std::atomic<bool> FAborted{false};
};

}  // namespace Quonix
