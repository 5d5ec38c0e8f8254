// Enumerations of the dataset family. Their declared order is part of stored data (field-type
// ordinals are written by the legacy parameter stream) or is range-tested, so never reorder them.
#pragma once

#include "RtlTypes.h"

namespace Quonix {

// Stored ordinals. The system reuses two values for its own types: XML columns map to ftDBaseOle
// and SQL intervals to ftOraInterval / ftParadoxOle.
QX_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
        ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
        ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
        ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
        ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
        ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle)
static_assert(EnumCount<TFieldType>() == 52);
using TFieldTypes = TQXSet<TFieldType>;

QX_ENUM(TDataSetState, dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
        dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening)
QX_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult)
using TParamTypes = TQXSet<TParamType>;
QX_ENUM(TUpdateMode, upWhereAll, upWhereChanged, upWhereKeyOnly)
QX_ENUM(TUpdateStatus, usUnmodified, usModified, usInserted, usDeleted)
using TUpdateStatusSet = TQXSet<TUpdateStatus>;
QX_ENUM(TUpdateKind, ukModify, ukInsert, ukDelete)
QX_ENUM(TProviderFlag, pfInUpdate, pfInWhere, pfInKey, pfHidden)
using TProviderFlags = TQXSet<TProviderFlag>;
QX_ENUM(TAutoRefreshFlag, arNone, arAutoInc, arDefault)
QX_ENUM(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate)
QX_ENUM(TFieldAttribute, faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed)
using TFieldAttributes = TQXSet<TFieldAttribute>;
QX_ENUM(TIndexOption, ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained)
using TIndexOptions = TQXSet<TIndexOption>;
QX_ENUM(TLocateOption, loCaseInsensitive, loPartialKey)
using TLocateOptions = TQXSet<TLocateOption>;
QX_ENUM(TFilterOption, foCaseInsensitive, foNoPartialCompare)
using TFilterOptions = TQXSet<TFilterOption>;
QX_ENUM(TBlobStreamMode, bmRead, bmWrite, bmReadWrite)
QX_ENUM(TDataAction, daFail, daAbort, daRetry)
QX_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)

// The record-buffer ring: how a dataset asks its descendant for a record, what it answers, where a
// buffer stands, and how a resync places the window.
QX_ENUM(TGetMode, gmCurrent, gmNext, gmPrior)
QX_ENUM(TGetResult, grOK, grBOF, grEOF, grError)
QX_ENUM(TBookmarkFlag, bfCurrent, bfBOF, bfEOF, bfInserted)
QX_ENUM(TResyncModeItem, rmExact, rmCenter)
using TResyncMode = TQXSet<TResyncModeItem>;

// The kind of a provider's command (TDataSet::PSGetCommandType). The ordinals 0, 3 and 5-9 are
// what datasets over commands answer for their statement kinds; ctTable is what a dataset over a
// table answers. ctQuery (a query of no known kind) and ctServerMethod (a call of a server-side
// method) keep the ordinals between them.
QX_ENUM(TPSCommandType, ctUnknown, ctQuery, ctTable, ctStoredProc, ctServerMethod, ctSelect, ctInsert, ctUpdate,
        ctDelete, ctDDL)
static_assert(static_cast<int>(TPSCommandType::ctStoredProc) == 3 && static_cast<int>(TPSCommandType::ctSelect) == 5 &&
              static_cast<int>(TPSCommandType::ctDDL) == 9);

// What a dataset tells its data sources, links and designer. The last two are this system's own:
// a published property changed (dePropertyChange) and the structure changed while the dataset may
// be closed (deStructureChange: a table name, the field or index definitions).
QX_ENUM(TDataEvent, deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
        deUpdateState, deCheckBrowseMode, deFocusControl, deParentScroll, deConnectChange, deReconcileError,
        deDisabledStateChange, dePropertyChange, deStructureChange)

}  // namespace Quonix
