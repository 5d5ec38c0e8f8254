// Shared by the source files of uQXDatSManager only: how the engine raises its errors, and how it
// reads a packed raw value.
#pragma once

#include <cstring>

#include "RtlFormat.h"
#include "RtlObject.h"

namespace Quonix {

// Raises engine error ACode (layer "DatS") for AObj. The engine's objects install no error
// handler, so this never returns; should a handler ever clear the error, the operation still
// cannot go on and ends with a silent abort.
[[noreturn]] void QXDatSError(const TObject* AObj, int ACode, TVarRecList AArgs = {});
// Raises storage error ACode (layer "Stan", codes 710-718) while the engine reads stored data.
[[noreturn]] void QXDatSStorageError(const TObject* AObj, int ACode, TVarRecList AArgs = {});

// A raw value of type T at APtr: values in buffers are packed without alignment.
template <class T>
T QXDatSReadRaw(const void* APtr) {
  T value;
  std::memcpy(&value, APtr, sizeof value);
  return value;
}

// One Boolean per member of a set, named by the member without its prefix of APrefixLength.
template <class E>
void QXDatSWriteSet(TQXStorage* AStorage, TQXSet<E> ASet, size_t APrefixLength) {
  for (int i = 0; i < QXEnumCountOf(E{}); ++i)
    if (ASet.Contains(static_cast<E>(i)))
      AStorage->WriteBoolean(GetEnumName(static_cast<E>(i)).substr(APrefixLength), true, false);
}

template <class E>
TQXSet<E> QXDatSReadSet(TQXStorage* AStorage, size_t APrefixLength) {
  TQXSet<E> result;
  for (int i = 0; i < QXEnumCountOf(E{}); ++i)
    if (AStorage->ReadBoolean(GetEnumName(static_cast<E>(i)).substr(APrefixLength), false))
      result.Include(static_cast<E>(i));
  return result;
}

// The columns' names joined by ";".
String QXDatSJoinColumnNames(const TQXDatSColumnArray& AColumns);

// An evaluator of AExpression over ATable's columns, through the registered parser.
IPtr<IQXStanExpressionEvaluator> QXDatSPrepareExpression(TQXDatSTable* ATable, const String& AExpression,
                                                         TQXExpressionOptions AOptions,
                                                         TQXParserOption AParserOption);

// The value of a filter's or a check's expression as a condition, converted as the evaluator
// converts its own operands: a value that is no Boolean, null among them, fails with error 118
// like a null operand of NOT or AND does.
bool QXDatSEvaluateCondition(IQXStanExpressionEvaluator* AEvaluator);

// Sorts AList by the rows' AVersion values on AColumns (AOptions, each column descending or
// ignoring case where ADescColumns or ACaseInsColumns hold it), equal rows by row id when
// ARowIdTie, through packed keys: the order CompareRows gives over those columns. False, with the
// list untouched, where the keys cannot serve (a reference column, rows of several tables); the
// caller then sorts by the general comparison. With AKeys, a view's row list keeps the keys and
// AKeys their packer.
bool QXDatSSortByKeys(TQXDatSRowListBase* AList, TQXDatSColumnSublist* AColumns, TQXDatSColumnSublist* ADescColumns,
                      TQXDatSColumnSublist* ACaseInsColumns, TQXCompareDataOptions AOptions,
                      TQXDatSRowVersion AVersion, bool ARowIdTie, std::shared_ptr<const TQXDatSRowKeyPacker>* AKeys);

}  // namespace Quonix
