// The message table: every text the library shows for its own errors and in its dialogs. Texts
// may hold line breaks (CR LF) and placeholders of Format; the arguments a raiser passes match the
// placeholders in order. The error codes map onto these entries through QXGetErrorMessage.
#pragma once

#include "RtlFormat.h"

namespace Quonix {

// Local data engine (layer DatS), codes 1 to 43
inline constexpr const char16_t* S_QX_DuplicatedName = u"Name [%s] is duplicated in the list";
// The entries are inline constexpr pointers to UTF-16 literals: all sources that include this
// header share one variable, and the text lives as long as the program, so nobody frees it.
// Arguments are matched by position, so changing the number, order or kind of the placeholders in
// a text means changing its raisers as well.
inline constexpr const char16_t* S_QX_NameNotFound = u"Object [%s] is not found";
inline constexpr const char16_t* S_QX_ColTypeUndefined = u"Column [%s] type is unknown or undefined";
inline constexpr const char16_t* S_QX_NoColsDefined = u"No columns defined for table";
// The constraint's name fills the placeholder only when the raiser sets its flag to 1; otherwise
// the constraint's own message is shown and this template, first line included, is not used. The
// texts below for a unique index, a missing parent row and existing child rows carry the same
// "Constraint [%s]" ending for the same purpose.
inline constexpr const char16_t* S_QX_CheckViolated = u"Check condition violated.\r\nConstraint [%s]";
inline constexpr const char16_t* S_QX_CantBeginEdit = u"Cannot begin edit row";
inline constexpr const char16_t* S_QX_CantCreateChildView = u"Cannot create child view. Relation [%s]";
inline constexpr const char16_t* S_QX_RowCantBeDeleted = u"Cannot delete row";
inline constexpr const char16_t* S_QX_ColMBBLob = u"Column [%s] must have blob value";
// The value's length comes before the column's. The arguments CODE, 7 and 10 give "Fixed length
// column [CODE] data length mismatch." and, on a second line, "Value length - [7], column fixed
// length - [10]". Swapped numbers would still format without an error and would tell the user the
// reverse.
inline constexpr const char16_t* S_QX_FixedLenDataMismatch =
    u"Fixed length column [%s] data length mismatch.\r\n"
    u"Value length - [%d], column fixed length - [%d]";
inline constexpr const char16_t* S_QX_RowNotInEditableState = u"Row is not in editable state";
inline constexpr const char16_t* S_QX_ColIsReadOnly = u"Column [%s] is read only";
inline constexpr const char16_t* S_QX_RowCantBeInserted = u"Cannot insert row into table";
inline constexpr const char16_t* S_QX_RowColMBNotNull = u"Column [%s] value must be not null";
inline constexpr const char16_t* S_QX_DuplicateRows = u"Duplicate row found on unique index. Constraint [%s]";
inline constexpr const char16_t* S_QX_NoMasterRow = u"Cannot process - no parent row. Constraint [%s]";
inline constexpr const char16_t* S_QX_HasChildRows = u"Cannot process - child rows found. Constraint [%s]";
inline constexpr const char16_t* S_QX_CantCompareRows = u"Cannot compare rows";
inline constexpr const char16_t* S_QX_ConvIsNotSupported = u"Data type conversion is not supported";
inline constexpr const char16_t* S_QX_ColIsNotSearchable = u"Column [%s] is not searchable";
// The bracketed type name is part of the text and not a placeholder, so this entry takes no
// argument. Adjacent literals join without any break: the user sees a new line only where \r\n is
// written, not where the source line ends.
inline constexpr const char16_t* S_QX_RowMayHaveSingleParent =
    u"Row may have only single column of [dtParentRowRef] data type";
inline constexpr const char16_t* S_QX_CantOperateInvObj =
    u"Cannot read data from or write data to the invariant column [%s].\r\n"
    u"Hint: use properties and methods, like a NestedTable";
inline constexpr const char16_t* S_QX_CantSetParentRow = u"Cannot set parent row";
inline constexpr const char16_t* S_QX_RowIsNotNested = u"Row is not nested";
inline constexpr const char16_t* S_QX_ColumnIsNotRef = u"Column [%s] is not reference to other row";
inline constexpr const char16_t* S_QX_ColumnIsNotSetRef = u"Column [%s] is not reference to row set";
inline constexpr const char16_t* S_QX_OperCNBPerfInState = u"Cannot perform operation for row state";
inline constexpr const char16_t* S_QX_CantSetUpdReg = u"Cannot change updates registry for DatS manager [%s]";
inline constexpr const char16_t* S_QX_TooManyAggs = u"Too many aggregate values per view";
inline constexpr const char16_t* S_QX_GrpLvlExceeds = u"Grouping level exceeds maximum allowed for aggregate [%s]";
// Same argument order as the fixed length text above: column, value length, column length. The
// condition differs, though: 12 characters overflow a maximum of 10, while 7 characters fit here
// and would be a mismatch in a fixed length column of 10.
inline constexpr const char16_t* S_QX_VarLenDataMismatch =
    u"Variable length column [%s] overflow.\r\n"
    u"Value length - [%d], column maximum length - [%d]";
inline constexpr const char16_t* S_QX_BadForeignKey = u"Invalid foreign key [%s]";
inline constexpr const char16_t* S_QX_BadUniqueKey = u"Invalid unique key [%s]";
inline constexpr const char16_t* S_QX_CantChngColType = u"Cannot change column [%s] data type";
inline constexpr const char16_t* S_QX_BadRelation = u"Invalid relation [%s]";
inline constexpr const char16_t* S_QX_CantCreateParentView = u"Cannot create parent view. Relation [%s]";
inline constexpr const char16_t* S_QX_CantChangeTableStruct =
    u"Cannot change table [%s] structure, when table has rows";
inline constexpr const char16_t* S_QX_FoundCascadeLoop = u"Found a cascading actions loop at checking foreign key [%s]";
inline constexpr const char16_t* S_QX_RecLocked = u"Record already locked";
inline constexpr const char16_t* S_QX_RecNotLocked = u"Record is not locked";
// Takes three strings: the value already turned into text, the column, and a detail that has the
// last line to itself. With an empty detail the message ends in a bare line break, so the raiser
// should have something to say there.
inline constexpr const char16_t* S_QX_TypeIncompat =
    u"Assigning value [%s] is not compatible with column [%s] data type.\r\n"
    u"%s";
// The value is a %s even when it is a number, so the raiser converts it first: "300" and "Byte"
// give "Value [300] is out of range of [Byte] data type". An integer passed in its place would not
// match the placeholder.
inline constexpr const char16_t* S_QX_ValueOutOfRange = u"Value [%s] is out of range of [%s] data type";

// Expressions (layer Eval), codes 100 to 118
inline constexpr const char16_t* S_QX_ColumnDoesnotFound =
    u"Column or function [%s] is not found.\r\n"
    u"Hint: if the name is a function name, then add uQXStanExprFuncs to uses clause";
inline constexpr const char16_t* S_QX_ExprTermination = u"Expression unexpectedly terminated";
inline constexpr const char16_t* S_QX_ExprMBAgg = u"Expression must be aggregated";
inline constexpr const char16_t* S_QX_ExprCantAgg = u"Expression cannot be aggregated";
inline constexpr const char16_t* S_QX_ExprTypeMis = u"Type mismatch in expression";
inline constexpr const char16_t* S_QX_ExprIncorrect = u"Expression is incorrect";
inline constexpr const char16_t* S_QX_InvalidKeywordUse = u"Invalid use of keyword";
inline constexpr const char16_t* S_QX_ExprInvalidChar = u"Invalid character found [%s]";
inline constexpr const char16_t* S_QX_ExprNameError = u"Name is not terminated properly";
inline constexpr const char16_t* S_QX_ExprStringError = u"String constant is not terminated properly";
// The quoted parenthesis is literal and the brackets hold what the parser met instead: for a
// semicolon the user reads "'(' expected but [;] found".
inline constexpr const char16_t* S_QX_ExprNoLParen = u"'(' expected but [%s] found";
// This text is for a place where the list may go on, as after the first argument in F(a b); the
// next one is for a place where nothing but the closing parenthesis can follow. Using the wrong
// one would suggest a comma where it cannot help.
inline constexpr const char16_t* S_QX_ExprNoRParenOrComma = u"')' or ',' expected but [%s] found";
inline constexpr const char16_t* S_QX_ExprNoRParen = u"')' expected but [%s] found";
inline constexpr const char16_t* S_QX_ExprEmptyInList = u"IN predicate list may not be empty";
inline constexpr const char16_t* S_QX_ExprExpected = u"Expected [%s]";
inline constexpr const char16_t* S_QX_ExprNoArith = u"Arithmetic in filter expressions not supported";
// Concerns an expression such as SUM(Price) + Price: the sum has one value for a whole group of
// rows while the plain column has one for each row, so there is no single row for which both sides
// could be taken.
inline constexpr const char16_t* S_QX_ExprBadScope = u"Operation cannot mix aggregate value with record-varying value";
inline constexpr const char16_t* S_QX_ExprEmpty = u"Empty expression";
// A wrapper for an error met while an expression runs: the placeholder takes the message of the
// inner error, which then stands on its own line and may itself hold line breaks.
inline constexpr const char16_t* S_QX_ExprEvalError = u"Error evaluating expression.\r\n%s";

// Datasets (layers Comp, DS), codes 200 to 219
inline constexpr const char16_t* S_QX_DSNoBookmark = u"Bookmark is not found for dataset [%s]";
inline constexpr const char16_t* S_QX_DSViewNotSorted = u"View [%s] is not a sorted view";
inline constexpr const char16_t* S_QX_DSNoAdapter = u"Adapter interface must be supplied";
inline constexpr const char16_t* S_QX_DSNoNestedMasterSource =
    u"Cannot set MasterSource for dataset [%s].\r\n"
    u"Nested datasets cannot have a MasterSource";
// A loop arises when a dataset ends up as its own master, directly or through others: if A takes
// its master from B, then giving B a master source on A would make each wait for the other's
// current row. The argument names the dataset whose property was being set.
inline constexpr const char16_t* S_QX_DSCircularDataLink =
    u"Cannot set MasterSource for dataset [%s].\r\n"
    u"Circular datalinks are not allowed";
// Rows changed under cached updates have not reached the database yet, and a refresh reads the
// rows from there again, which would drop those changes. Hence the hint to finish them one way or
// the other first.
inline constexpr const char16_t* S_QX_DSRefreshError =
    u"Cannot refresh dataset [%s].\r\n"
    u"Cached updates must be commited or canceled before refreshing";
inline constexpr const char16_t* S_QX_DSNoDataTable =
    u"Cannot open dataset [%s].\r\n"
    u"A DataTable or a DataView must be supplied.\r\n"
    u"Hint: if that is TQXMemTable, use CreateDataSet or CloneCursor to open dataset";
// In this text and the next three the index or aggregate comes first and the dataset second. Both
// are strings, so a swapped pair compiles and formats, and the message then blames the wrong
// object.
inline constexpr const char16_t* S_QX_DSIndNotFound = u"Index [%s] is not found for dataset [%s]";
inline constexpr const char16_t* S_QX_DSAggNotFound = u"Aggregate [%s] is not found for dataset [%s]";
inline constexpr const char16_t* S_QX_DSIndNotComplete = u"Index [%s] definition is not complete for dataset [%s]";
inline constexpr const char16_t* S_QX_DSAggNotComplete = u"Aggregate [%s] definition is not complete for dataset [%s]";
inline constexpr const char16_t* S_QX_DSCantUnidir = u"Cannot perform operation on unidirectional dataset [%s]";
// The dataset stands between the two field lists: first the key fields stored with the bookmark,
// then the dataset's name, then the dataset's own key fields. With ID, Orders and ID;LineNo the
// user can compare the two lists and see that LineNo is lacking.
inline constexpr const char16_t* S_QX_DSIncompatBmkFields =
    u"Bookmark key fields [%s] are incompatible\r\n"
    u"with dataset [%s] key fields [%s]";
inline constexpr const char16_t* S_QX_DSCantEdit = u"Record editing for dataset [%s] is disabled";
inline constexpr const char16_t* S_QX_DSCantInsert = u"Record inserting for dataset [%s] is disabled";
inline constexpr const char16_t* S_QX_DSCantDelete = u"Record deleting for dataset [%s] is disabled";
// The middle argument has no brackets because it reads as part of the sentence, such as the name
// of the property that lists the field. Total, IndexFieldNames and Orders give "Field [Total]
// specified within IndexFieldNames of DataSet [Orders] does not exist".
inline constexpr const char16_t* S_QX_DSFieldNotFound =
    u"Field [%s] specified within %s of DataSet [%s] does not exist";
inline constexpr const char16_t* S_QX_DSCantOffline =
    u"Cannot set dataset [%s] to offline mode.\r\n"
    u"Hint: check that FetchOptions.AutoFetchAll is not afDisable";
inline constexpr const char16_t* S_QX_DSCantOffCachedUpdates =
    u"Cannot turn off cached updates mode for DataSet [%s].\r\n"
    u"Hint: dataset has updated rows, cancel or apply updates before action";
inline constexpr const char16_t* S_QX_DSDetailChangesPending =
    u"Detail dataset [%s] cannot fetch the rows of another master record: its cached changes would be lost.\r\n"
    u"Hint: apply or cancel the updates, or keep the details (an index on the link fields)";

// Definitions (layer Def), codes 250 to 256
inline constexpr const char16_t* S_QX_DefCircular = u"Cannot make definition [%s] circular reference";
// The first argument is a verb that completes the sentence, not a name: delete and Main give
// "Cannot delete definition [Main]. It has associated connection". If the texts are translated,
// the verbs that the raisers pass have to be translated with them.
inline constexpr const char16_t* S_QX_DefRO = u"Cannot %s definition [%s]. It has associated connection";
inline constexpr const char16_t* S_QX_DefCantMakePers = u"Cannot make definition persistent";
inline constexpr const char16_t* S_QX_DefAlreadyLoaded = u"Cannot load definition list, because it is already loaded";
// The first argument is the definition that was looked for, the second the place that was
// searched, so the user can tell a misspelled name from a wrong list or file.
inline constexpr const char16_t* S_QX_DefNotExists = u"Definition [%s] is not found in [%s]";
inline constexpr const char16_t* S_QX_DefDupName = u"Definition name [%s] is duplicated";
// The first placeholder is the keyword, the second the characters which that keyword's value must
// not hold besides the quotes and braces already written in the text. The value itself is not
// among the arguments, so it does not show up in the message.
inline constexpr const char16_t* S_QX_DefRawValueUnsafe =
    u"Value of [%s] cannot be written unbraced into a connection string.\r\n"
    u"Hint: a value of this keyword must not hold %s, double quotes or braces, nor start or end with a blank";

// Physical layer (layer Phys and the driver identifier), codes 300 to 354
inline constexpr const char16_t* S_QX_AccSrvNotFound = u"Driver [%s] is not registered.\r\n%s";
inline constexpr const char16_t* S_QX_AccCannotReleaseDrv =
    u"Driver [%s] cannot be released.\r\n"
    u"Hint: Close all TQXConnection objects and release pools";
inline constexpr const char16_t* S_QX_AccSrvMBConnected = u"Connection must be active";
inline constexpr const char16_t* S_QX_AccCapabilityNotSup = u"Capability is not supported";
inline constexpr const char16_t* S_QX_AccTxMBActive = u"Transaction [%s] must be active";
inline constexpr const char16_t* S_QX_AccCantChngCommandState = u"Cannot change command state";
inline constexpr const char16_t* S_QX_AccCommandMBFilled = u"Command text must not be empty";
inline constexpr const char16_t* S_QX_AccEscapeEmptyName = u"Escape function name must not be empty";
// The counterpart of the text below about executing a command that returns result sets. One is for
// opening a command without rows, the other for executing a command with rows, and the hint of
// each points to the method that suits the command.
inline constexpr const char16_t* S_QX_AccCmdMHRowSet =
    u"Cannot open / define command, which does not return result sets.\r\n"
    u"Hint: use Execute / ExecSQL method for non-SELECT commands";
inline constexpr const char16_t* S_QX_AccCmdMBPrepared = u"Command must be is prepared state";
inline constexpr const char16_t* S_QX_AccCantExecCmdWithRowSet =
    u"Cannot execute command returning result sets.\r\n"
    u"Hint: use Open method for SELECT-like commands";
inline constexpr const char16_t* S_QX_AccCmdMBOpen4Fetch = u"Command must be open for fetching";
// Returned comes first, requested second: 3 and 1 mean that three rows came where one was asked
// for. Most texts about a limit also give the actual number first, but not all of them, so the
// order has to be looked up for each entry.
inline constexpr const char16_t* S_QX_AccExactFetchMismatch =
    u"Exact fetch returned [%d] of rows, while [%d] was requested";
inline constexpr const char16_t* S_QX_AccMetaInfoMismatch = u"Meta information mismatch";
// The second placeholder touches the word "Hint:" with nothing between them. A detail passed there
// must bring its own line break at the end, as in "file not found\r\n"; an empty detail leaves the
// hint at the start of the second line, as it should be.
inline constexpr const char16_t* S_QX_AccCantLoadLibrary =
    u"Cannot load vendor library [%s].\r\n"
    u"%sHint: check it is located in one of the PATH directories or in the application EXE directory";
// The "[s]" after "point" is a literal plural ending. The one placeholder is in brackets on the
// second line and can take a single name or a whole list joined by the raiser.
inline constexpr const char16_t* S_QX_AccCantGetLibraryEntry = u"Cannot get vendor library entry point[s].\r\n[%s]";
inline constexpr const char16_t* S_QX_AccSrvMBDisConnected = u"Connection must be inactive";
inline constexpr const char16_t* S_QX_AccToManyLogins = u"Too many login retries. Allowed [%d] times";
inline constexpr const char16_t* S_QX_AccDrvMngrMB = u"To perform operation driver manager, must be [%s]";
inline constexpr const char16_t* S_QX_AccPrepMissed = u"Character [%s] is missed";
// The %s says what is being limited and the %d is the limit, not the amount reached: nesting and
// 32 give "Preprocessing limit exceeded: nesting is above 32".
inline constexpr const char16_t* S_QX_AccPrepLimitExceeded = u"Preprocessing limit exceeded: %s is above %d";
// The limit of 255 is written into the text, unlike the limit in the entry above, which is an
// argument. Whoever changes the length that is checked has to change this literal too.
inline constexpr const char16_t* S_QX_AccPrepTooLongIdent = u"Too long identifier (> 255)";
// The two sizes follow the parameter's name in the order in which they are compared: ID, 10 and 20
// say that the array holds 10 values while 20 executions were asked for. An array of exactly 20
// would be enough.
inline constexpr const char16_t* S_QX_AccParamArrayMismatch = u"Parameter [%s] ArraySize [%d] is less than ATimes [%d]";
inline constexpr const char16_t* S_QX_AccAsyncOperInProgress =
    u"Cannot perform action, because previous action is in progress";
inline constexpr const char16_t* S_QX_AccEscapeIsnotSupported = u"Escape function [%s] is not supported";
inline constexpr const char16_t* S_QX_AccMetaInfoReset = u"Define(mmReset) is only supported for metainfo retrieval";
// An UPDATE or DELETE without a WHERE clause applies to every row of the table, so an empty
// condition has to end in this error rather than in a statement that runs.
inline constexpr const char16_t* S_QX_AccWhereIsEmpty = u"Cannot generate update query. WHERE condition is empty";
inline constexpr const char16_t* S_QX_AccUpdateTabUndefined = u"Cannot generate update query. Update table undefined";
inline constexpr const char16_t* S_QX_AccNameHasErrors = u"Cannot parse object name - [%s]";
// The function's name goes into the brackets; the second argument explains what is wrong with the
// call and fills the second line.
inline constexpr const char16_t* S_QX_AccEscapeBadSyntax = u"Syntax error in escape function [%s].\r\n%s";
inline constexpr const char16_t* S_QX_AccShutdownTO =
    u"QXPhysManager shutdown timeout.\r\n"
    u"Possible reason: application has not released all connection interfaces";
// Different from the next entry: here no type is known at all, which the application cures by
// setting one or by assigning a value. In the next one the type is known, but the driver has
// nothing to map it to, so the cure is another type.
inline constexpr const char16_t* S_QX_AccParTypeUnknown =
    u"Parameter [%s] data type is unknown.\r\n"
    u"Hint: specify TQXParam.DataType or assign TQXParam value before Prepare/Execute call";
inline constexpr const char16_t* S_QX_AccParDataMapNotSup = u"Parameter [%s] data type is not supported";
inline constexpr const char16_t* S_QX_AccColDataMapNotSup = u"Column [%s] data type is not supported";
// The prefix ft is part of the template, so the raiser passes the bare type names: Price, Integer
// and String give "Param [Price] type changed from [ftInteger] to [ftString]". Passing ftInteger
// would show [ftftInteger]. The old type comes before the new one.
inline constexpr const char16_t* S_QX_AccParDefChanged =
    u"Param [%s] type changed from [ft%s] to [ft%s]. Query must be reprepared.\r\n"
    u"Possible reason: an assignment to a TQXParam.AsXXX property implicitly changed the parameter data type.\r\n"
    u"Hint: use the TQXParam.Value or appropriate TQXParam.AsXXX property";
inline constexpr const char16_t* S_QX_AccMetaInfoNotDefined = u"A meta data argument [%s] value must be specified";
inline constexpr const char16_t* S_QX_AccSrvNotDefined =
    u"Driver ID is not defined.\r\n"
    u"Set TQXConnection.DriverName or add DriverID to your connection definition";
inline constexpr const char16_t* S_QX_AccCantAssignTxIntf = u"Cannot set default transaction";
inline constexpr const char16_t* S_QX_AccTxLost =
    u"Transaction [%s] was lost with its session and rolled back by the server";
// Both arguments are counts and no parameter is named: the number expected since the query was
// prepared, then the number found now. With 3 and 4 a parameter was added, with 3 and 2 one was
// deleted.
inline constexpr const char16_t* S_QX_AccParSetChanged =
    u"The set of parameters is changed. Query must be reprepared.\r\n"
    u"Expected number of parameters is [%d], but actual number is [%d].\r\n"
    u"Possible reason: a parameter was added or deleted";
// Here the maximum comes before the actual length, the reverse of the column and parameter
// overflow texts elsewhere in this table. For a value of 60 in a variable of 50 the arguments are
// the name, 50 and 60.
inline constexpr const char16_t* S_QX_AccDataToLarge =
    u"Data too large for variable [%s]. Max len = [%d], actual len = [%d]\r\n"
    u"Hint: set the TQXParam.Size to a greater value";
inline constexpr const char16_t* S_QX_AccDbNotExists = u"Database [%s] does not exist";
inline constexpr const char16_t* S_QX_AccClassNotRegistered =
    u"Required OLEDB provider is missing on client machine.\r\n"
    u"Hint: set exact DBVersion value or install respective MS Access Database Engine:\r\n"
    u"Access 2003 or earlier: the Microsoft.Jet.OLEDB.4.0 provider\r\n"
    u"Access 2007: the Microsoft.ACE.OLEDB.12.0 provider\r\n"
    u"Access 2010: the Microsoft.ACE.OLEDB.12.0 provider of the 2010 engine";
inline constexpr const char16_t* S_QX_AccSysClassNotRegistered =
    u"JRO.JetEngine class is missing on client machine.\r\n"
    u"Hint: install the latest database engine of the platform's vendor";
inline constexpr const char16_t* S_QX_AccUnrecognizedDbFormat =
    u"Database format is not recognized.\r\n"
    u"Possible reason: DBVersion value mismatches database version.";
inline constexpr const char16_t* S_QX_AccNotValidPassword = u"Specified database password is invalid";
inline constexpr const char16_t* S_QX_AccUnknownOleError = u"Unknown OLE error";
// The first argument is the driver that the handles belong to, the second the driver of the
// connection that was to use them. Both are driver names, so only the order tells which side has
// to change.
inline constexpr const char16_t* S_QX_SharedCliHandleOfOtherDriver =
    u"Shared client handles of driver [%s] cannot serve a connection of driver [%s]";
inline constexpr const char16_t* S_QX_AccCharNotInCharset =
    u"Character [%s] cannot be converted to the session's character set [%s]";
// Like the entry above, but with the item that holds the character put in the middle. The
// character set therefore moves from the second argument to the third, and a raiser that switches
// between the two texts must change its argument list as well.
inline constexpr const char16_t* S_QX_AccItemCharNotInCharset =
    u"Character [%s] of [%s] cannot be converted to the session's character set [%s]";

// Driver services (layer Phys), codes 370 to 372
inline constexpr const char16_t* S_QX_SvcLinkMBSet = u"To perform operation DriverLink must be specified";
inline constexpr const char16_t* S_QX_SvcMBActive = u"To perform operation service must be active";
inline constexpr const char16_t* S_QX_SvcCannotUninstall =
    u"Cannot deinstall a SQLite collation, while there are active connections";

// Data adapter (layer DApt), codes 400 to 408
inline constexpr const char16_t* S_QX_DAptRecordIsDeleted =
    u"%s command %s [%d] instead of [1] record.\r\n"
    u"Possible reasons: %s";
inline constexpr const char16_t* S_QX_DAptNoSelectCmd = u"Operation cannot be performed without assigned SelectCommand";
inline constexpr const char16_t* S_QX_DAptApplyUpdateFailed = u"Update post failed";
inline constexpr const char16_t* S_QX_DAptCantEdit = u"Row editing disabled";
inline constexpr const char16_t* S_QX_DAptCantInsert = u"Row inserting disabled";
inline constexpr const char16_t* S_QX_DAptCantDelete = u"Row deleting disabled";
// The argument is the table whose changes have nowhere to go, not the name of an adapter, since in
// this case there is none to name.
inline constexpr const char16_t* S_QX_DAptNoTableAdapter =
    u"No table adapter of the schema adapter serves table [%s]: its changes cannot be posted";

// Client components (layers Comp, Clnt), codes 500 to 522
inline constexpr const char16_t* S_QX_ClntSessMBSingle = u"Application must have only single QXManager";
inline constexpr const char16_t* S_QX_ClntSessMBInactive = u"QXManager must be inactive";
inline constexpr const char16_t* S_QX_ClntSessMBActive = u"QXManager must be active";
inline constexpr const char16_t* S_QX_ClntDbDupName = u"Connection name [%s] must be unique";
inline constexpr const char16_t* S_QX_ClntDbMBInactive = u"Connection [%s] must be inactive";
inline constexpr const char16_t* S_QX_ClntDbMBActive = u"Connection [%s] must be active";
inline constexpr const char16_t* S_QX_ClntDbLoginAborted = u"Connection [%s] establishment is canceled";
inline constexpr const char16_t* S_QX_ClntDbCantConnPooled =
    u"Connection [%s] cannot be pooled.\r\n"
    u"Possible reason: connection definition is not in the QXManager.ConnectionDefs list or\r\n"
    u"TQXConnection.Params has additional parameters";
// Two different names: the connection that was looked up, then the object whose ConnectionName
// property led to it. Main and Query1 tell the user that Main is unknown and that Query1 is the
// place to correct.
inline constexpr const char16_t* S_QX_ClntDBNotFound =
    u"Connection [%s] is not found\r\n"
    u"Possible reason: [%s] ConnectionName property is misspelled or references to nonexistent connection";
inline constexpr const char16_t* S_QX_ClntAdaptMBActive = u"Command [%s] must be in active state";
inline constexpr const char16_t* S_QX_ClntAdaptMBInactive = u"Command [%s] must be in inactive state";
inline constexpr const char16_t* S_QX_ClntNotCachedUpdates = u"Dataset [%s] must be in cached update mode";
inline constexpr const char16_t* S_QX_ClntDbNotDefined =
    u"Connection is not defined for [%s].\r\n"
    u"Possible reason: Connection and ConnectionName property values are both empty";
inline constexpr const char16_t* S_QX_ClntDbMBOnline = u"Connection [%s] must be online";
// Three names: the adapter, the dataset that wants it and the dataset that has it already. The
// \r\n falls in the middle of the sentence, so the two halves must go on reading as one if either
// is reworded.
inline constexpr const char16_t* S_QX_ClntCantShareAdapt =
    u"Table adapter [%s] cannot be assigned to [%s], because it is\r\n"
    u"already assigned to [%s] and cannot be shared across few datasets";
inline constexpr const char16_t* S_QX_ClntConnNotMatch = u"Dataset connection does not match to called connection";
inline constexpr const char16_t* S_QX_ClntPKNotFound = u"Table [%s] must have primary key";
inline constexpr const char16_t* S_QX_ClntLocalSQLMisuse =
    u"Local SQL engine misusage by [%s].\r\n"
    u"Hint: activate connection before activating dataset";
inline constexpr const char16_t* S_QX_ClntWrongIndex = u"Table [%s] index [%s] must be existing non-expressional index";
inline constexpr const char16_t* S_QX_ClntDSNameEmpty = u"Dataset name must be not empty";
// The first argument is the dataset's name, the second the Local SQL component. Uniqueness is
// asked for within that component only, so the same name under another one is no conflict.
inline constexpr const char16_t* S_QX_ClntDSNameNotUnique =
    u"Dataset name [%s] must be unique across Local SQL [%s] datasets";
// The command's own number of parameters comes first, then the number given. The last part says
// "values or types" because one text serves both lists; the raiser does not tell which of them was
// too long.
inline constexpr const char16_t* S_QX_ClntTooManyParamValues =
    u"Command [%s] has [%d] parameters, but [%d] values or types were given";
inline constexpr const char16_t* S_QX_ClntDSManagerChange =
    u"Dataset [%s] must be inactive to change its data manager or schema adapter";
inline constexpr const char16_t* S_QX_ClntConnRecovering =
    u"Dataset [%s] cannot post the change while connection [%s] is recovering its session";
// The argument counts the rows that failed, not the rows that were tried. As the transaction was
// rolled back, the rows that had gone through before are not in the database either.
inline constexpr const char16_t* S_QX_ClntApplyFailed =
    u"Applying updates failed for [%d] rows; the transaction was rolled back";
// Four arguments: dataset, key field, the value's size and the most that fits, both sizes in
// bytes. A text value is stored as UTF-16 where char16_t is used, so 100 characters there count as
// 200 bytes.
inline constexpr const char16_t* S_QX_ClntBmkKeyTooLong =
    u"Bookmark of dataset [%s] cannot hold key field [%s] value of [%d] bytes (at most [%d])";
// The part after the colon is a reason written by the raiser. It continues the same line, so it
// should be a short phrase rather than a message of several lines.
inline constexpr const char16_t* S_QX_ClntStreamRead = u"Stored form of [%s] cannot be read: %s";

// Data mover (layers Comp, DM), codes 600 to 611
inline constexpr const char16_t* S_QX_DPNoTxtFld = u"Text field [%s] is not found";
inline constexpr const char16_t* S_QX_DPNoSrcDS = u"Source dataset not set";
inline constexpr const char16_t* S_QX_DPNoDestDS = u"Destination dataset not set";
inline constexpr const char16_t* S_QX_DPNoTxtDest = u"Destination text data file name or stream must be specified";
inline constexpr const char16_t* S_QX_DPNoTxtSrc = u"Source text data file name or stream must be specified";
inline constexpr const char16_t* S_QX_DPBadFixedSize = u"Text field [%s] size is undefined in Fixed Size Record format";
inline constexpr const char16_t* S_QX_DPTxtFldDup = u"Text field [%s] name is Duplicated";
// The bad text comes first and the mapping item second, with the reason on its own line. The value
// goes into the message as it was read, so the user can search the source file for it.
inline constexpr const char16_t* S_QX_DPBadTextFmt = u"Bad text value [%s] format for mapping item [%s].\r\n%s";
inline constexpr const char16_t* S_QX_DPSrcUndefined =
    u"Undefined source field or expression for destination field [%s]";
inline constexpr const char16_t* S_QX_DPTxtValueNotHeld = u"Text field [%s] cannot hold value [%s] in this record format";
// A loop may pass through other items, so two names are given: the item whose expression was being
// worked out and the item through which it came back. An expression that uses its own item
// directly can pass the same name twice.
inline constexpr const char16_t* S_QX_DPExprCycle =
    u"Expression of mapping item [%s] refers to itself through mapping item [%s]";
// The second argument is the mode that needs to find existing rows. Without key fields there is
// nothing to match a source row against, so the hint names the two places from which a key could
// come.
inline constexpr const char16_t* S_QX_DPNoKeyFields =
    u"Destination [%s] has no key fields: mode [%s] cannot find its rows.\r\n"
    u"Possible reason: the table has no primary key, and UpdateOptions.KeyFields is empty";

// Foundation (layer Stan), codes 700 to 718
inline constexpr const char16_t* S_QX_StanTimeout = u"Timeout expired";
inline constexpr const char16_t* S_QX_StanCantGetBlob = u"Cannot get access to BLOB raw data";
// Value length first, maximum second, as in the variable length column text. The driver text about
// data too large for a variable has the two the other way round, so arguments cannot simply be
// copied from one raiser to the other.
inline constexpr const char16_t* S_QX_StanParamOverflow =
    u"Variable length data parameter [%s] overflow.\r\n"
    u"Value length - [%d], parameter data maximum length - [%d]";
inline constexpr const char16_t* S_QX_StanCantNonblocking =
    u"Cannot perform nonblocking action, while other nonblocking action is in progress";
inline constexpr const char16_t* S_QX_StanMacroNotFound = u"Macro [%s] is not found";
// The range is printed with its last valid index, not with the number of values. For a parameter
// with 5 values and the index 5 the arguments are the name, 5 and 4, giving "index [5] is out of
// range [0..4]".
inline constexpr const char16_t* S_QX_StanBadParRowIndex = u"Parameter [%s] value index [%d] is out of range [0..%d]";
// TQXResourcePool::Acquire raises this as code 708 with its maximum as the one argument, so the
// default pool reports [50]. It is the seventh entry of a section that starts at 700, which shows
// that an entry's place does not give its code: look the code up instead of counting.
inline constexpr const char16_t* S_QX_StanPoolTooManyItems =
    u"Cannot acquire item (connection) from pool.\r\n"
    u"Maximal number [%d] of parallel items (connections) reached.";
inline constexpr const char16_t* S_QX_StanStrgInvBinFmt = u"Invalid binary storage format";
inline constexpr const char16_t* S_QX_StanStrgCantReadProp = u"Cannot read [%s] property";
inline constexpr const char16_t* S_QX_StanStrgCantReadObj = u"Cannot read [%s] object";
inline constexpr const char16_t* S_QX_StanStrgCantReadCDATA = u"Cannot read RAW data of [%s] object";
inline constexpr const char16_t* S_QX_StanStrgDictOverflow = u"Dictionary overflow";
inline constexpr const char16_t* S_QX_StanStrgClassUnknown = u"Class [%s] is not registered";
inline constexpr const char16_t* S_QX_StanStrgUnknownFmt = u"Unknown storage format [%s]";
// Source path, target path, then the reason on its own line. If the two paths are swapped, the
// user looks for the file in the wrong place.
inline constexpr const char16_t* S_QX_StanStrgFileError = u"Cannot move file [%s] to [%s].\r\n%s";
inline constexpr const char16_t* S_QX_StanStrgInvDIntFmt = u"Invalid date interval format [%s]";

// Script engine (layers Comp, Script), codes 800 to 812
inline constexpr const char16_t* S_QX_ScrCantExecHostCmd = u"Cannot execute host command [%s].\r\n%s";
inline constexpr const char16_t* S_QX_ScrStrSize1 = u"String size must be of 1 character length";
inline constexpr const char16_t* S_QX_ScrStrNotAlphaNum = u"Character cannot be alphanumeric or whitespace";
inline constexpr const char16_t* S_QX_ScrSetArgInvalid = u"Invalid SET command argument";
inline constexpr const char16_t* S_QX_ScrInvalidSyntax = u"Invalid command [%s] syntax";
inline constexpr const char16_t* S_QX_ScrAccMustSpecVar = u"ACCEPT statement must specify a variable name";
inline constexpr const char16_t* S_QX_ScrDefReqValue = u"DEFINE requires a value following equal sign";
inline constexpr const char16_t* S_QX_ScrVarMissedCloseBrace = u"VARIABLE has missed right brace";
inline constexpr const char16_t* S_QX_ScrVarUnsupType = u"VARIABLE has unsupported data type";
inline constexpr const char16_t* S_QX_ScrNotLogged = u"Cannot execute command. Not logged on";
inline constexpr const char16_t* S_QX_ScrNoCmds =
    u"No script commands registered.\r\n"
    u"Possible reason: uQXCompScriptCommands unit is not linked to the application";
inline constexpr const char16_t* S_QX_ScrNoScript =
    u"No script to execute for [%s].\r\n"
    u"Possible reason: SQLScriptFileName and SQLScripts both are empty";
// The number is how many attempts to end the transaction were made, not how many transactions are
// open.
inline constexpr const char16_t* S_QX_ScrTxStillActive =
    u"Transaction is still active after [%d] attempts to finish it; the script stops";
// The line number is where reading stops, so the user can go straight to the bytes that do not
// decode. "It stops there" also says that the lines after it are not run.
inline constexpr const char16_t* S_QX_ScrInvalidText =
    u"Script [%s] is not valid UTF-8 on line [%d]; it stops there";
// A separate text from the one above because a NUL character is valid UTF-8, a single zero byte:
// such a script passes a check of its encoding and still cannot be read on. Both texts take the
// same arguments, the script and the line.
inline constexpr const char16_t* S_QX_ScrNulInText =
    u"Script [%s] holds a NUL character on line [%d]; it stops there";
// The limit is printed in megabytes, so a limit kept in bytes has to be divided first: 8388608 /
// 1048576 gives 8. The line argument should be the one on which the command starts, for its end
// may not have been read.
inline constexpr const char16_t* S_QX_ScrCommandTooLong =
    u"Script [%s]: the command on line [%d] is longer than [%d] MB and is not run";
// The number is the depth that is allowed, reached when one script runs another and so on. A fixed
// limit also ends a script that calls itself, which would otherwise go on until the stack is used
// up.
inline constexpr const char16_t* S_QX_ScrNestingTooDeep =
    u"Script [%s] is nested [%d] levels deep, the most allowed; a script that runs itself never ends";

// dbExpress bridge driver, codes 1001 to 1002
inline constexpr const char16_t* S_QX_DBXParMBNotEmpty = u"Connection parameter [%s] must be not empty";
inline constexpr const char16_t* S_QX_DBXNoDriverCfg =
    u"DbExpress driver configuration file [%s] is not found.\r\n"
    u"Possible reason: dbExpress is not properly installed on this machine";

// MySQL driver, codes 1101 to 1107
inline constexpr const char16_t* S_QX_MySQLBadVersion =
    u"Unsupported MySQL version [%i].\r\n"
    u"Supported are client and server from v 3.20 on";
inline constexpr const char16_t* S_QX_MySQLCantSetPort = u"Port number cannot be changed";
inline constexpr const char16_t* S_QX_MySQLBadParams = u"Error in parameter [%s] definition. %s";
inline constexpr const char16_t* S_QX_MySQLCantInitEmbeddedServer =
    u"Failed to initialize embedded server.\r\n"
    u"See MySQL log files for details";
// For text that cannot be read as the type at all, such as "abc" in a number column. The next
// entry is for text that reads well but names a value too large or too small, such as 70000 for a
// 16-bit integer. Both take the column, the text and the type.
inline constexpr const char16_t* S_QX_MySQLBadValue = u"Column [%s] text [%s] is not a valid [%s] value";
inline constexpr const char16_t* S_QX_MySQLValueOutOfRange =
    u"Column [%s] value [%s] is out of range of [%s] data type";
inline constexpr const char16_t* S_QX_MySQLCharsetNotSupported = u"Character set [%s] cannot be converted on this system";

// ODBC drivers, codes 1202 to 1208
inline constexpr const char16_t* S_QX_OdbcVarDataTypeUnsup = u"Variable [%s] C data type [%d] is not supported";
// The value's size comes before the buffer's, and both are in bytes: 300 and 256 mean that 44
// bytes would have been lost.
inline constexpr const char16_t* S_QX_OdbcValueCut =
    u"Column [%s] value of [%d] bytes does not fit its buffer of [%d] bytes";
// The placeholder has no brackets because it takes a phrase that ends the sentence, such as "a
// 64-bit integer".
inline constexpr const char16_t* S_QX_OdbcNumOverflow = u"Numeric value does not fit %s";
// The number is the limit and not the size of the value, which need not be known: a long value is
// read in pieces, and the reader can give up as soon as the limit is passed.
inline constexpr const char16_t* S_QX_OdbcLongTooLarge = u"Column [%s] value of more than [%d] bytes is too large";
// The rows that ran come first, the size of the array second. With 40 and 100 the fate of 60 rows
// is unknown, so a caller must not take them for failed and simply send them again.
inline constexpr const char16_t* S_QX_OdbcParamSetMalfunc =
    u"The driver ran [%d] of the [%d] parameter rows of an array and told nothing of the others";
// The semicolon separates the options from one another, so a value such as "a;b=c" would be read
// as the end of one option and the start of another named b.
inline constexpr const char16_t* S_QX_OdbcNotifyOptionUnsafe =
    u"Query notification option [%s] value [%s] must not hold [;]";
// Pairs in a connection string end at a semicolon: the value "x;Database=y" would set Database as
// well. The message names the keyword alone and leaves the value out, which matters when the
// keyword is a password.
inline constexpr const char16_t* S_QX_OdbcConnValueUnsafe =
    u"Connection string keyword [%s] value must not hold [;] before [=]: a driver would read another keyword in it";

// Oracle driver, codes 1301 upward
inline constexpr const char16_t* S_QX_OraCantSetCharset =
    u"Cannot initialize OCI with character set [%s].\r\n"
    u"Possible reason: %s";
inline constexpr const char16_t* S_QX_OraNoCursor = u"No cursors available";
inline constexpr const char16_t* S_QX_OraCantAssFILE = u"Cannot assign value to BFILE/CFILE parameter [%s]";
inline constexpr const char16_t* S_QX_OraNoCursorParams =
    u"No cursor parameters are defined. Include fiMeta into FetchOptions.Items";
// The tag in parentheses, here and in other Oracle texts, is fixed text and not a placeholder. It
// is separate from the error code through which the entry is looked up.
inline constexpr const char16_t* S_QX_OraNotInstalled = u"OCI is not properly installed on this machine (NOE1/INIT)";
// The library comes first and the version that was found second; the version is a string, since it
// has several parts, as in 8.0.3. The least version allowed is written into the text and must be
// kept in step with the check.
inline constexpr const char16_t* S_QX_OraBadVersion =
    u"Unsupported OCI library [%s] version [%s].\r\n"
    u"At least version 8.0.3 is required (NOE2/INIT)";
inline constexpr const char16_t* S_QX_OraBadVarType = u"Bad or undefined variable param type (NOE12/VAR)";
// In this text and the next two the limit comes first and the actual length second: 64 and 70 give
// "Maximum length (64) of GTRID exceeded - 70". There is no name argument before the numbers.
inline constexpr const char16_t* S_QX_OraTooLongGTRID = u"Maximum length (%d) of GTRID exceeded - %d (NOE18/TX)";
inline constexpr const char16_t* S_QX_OraTooLongBQUAL = u"Maximum length (%d) of BQUAL exceeded - %d (NOE19/TX)";
inline constexpr const char16_t* S_QX_OraTooLongTXName =
    u"Maximum length (%d) of transaction name exceeded - %d (NOE20/TX)";
inline constexpr const char16_t* S_QX_OraDBTNManyClBraces =
    u"Too many close braces in names file after alias [%s] (NOE105/DB)";
inline constexpr const char16_t* S_QX_OraNotPLSQLObj = u"[%s] is not a callable PL/SQL object (NOE130/SP)";
// The number between the two names follows a literal "#": GET_ITEM, 2 and PKG_STOCK give
// "[GET_ITEM, #2] is not found in [PKG_STOCK] package". The package is the last argument although
// it is the outer name.
inline constexpr const char16_t* S_QX_OraNotPackageProc = u"[%s, #%d] is not found in [%s] package (NOE134/SP)";
inline constexpr const char16_t* S_QX_OraBadTableType =
    u"Parameter with type TABLE OF BOOLEAN/RECORD not supported (use TQXQuery) (NOE135/SP)";
inline constexpr const char16_t* S_QX_OraUnNamedRecParam =
    u"Parameter with type RECORD must be of named type (use TQXQuery) (NOE142/SP)";
inline constexpr const char16_t* S_QX_OraCantConvNum = u"Cannot convert Oracle Number [%s] to TBcd";
inline constexpr const char16_t* S_QX_OraPipeAlertToMany = u"DBMS_PIPE event alerter supports only single event name";
// The blank at the end of the first literal is needed: the two literals join directly, and without
// it the message would run "(user/password@server);the operating system's login". The user and
// password shown are a pattern to follow, not values of the connection.
inline constexpr const char16_t* S_QX_OraNoUserName =
    u"No user name to log in with: set User_Name or write it into Database (user/password@server); "
    u"the operating system's login needs OSAuthent";
inline constexpr const char16_t* S_QX_OraPipeAlertNoName = u"DBMS_PIPE event alerter needs the name of its pipe";
// The pipe's name goes into the brackets and the answer after it is a string, so a numeric result
// has to be turned into text or words by the raiser.
inline constexpr const char16_t* S_QX_OraPipeReceiveFailed = u"DBMS_PIPE receive from pipe [%s] answered %s";

// InterBase and Firebird driver, code 1401
inline constexpr const char16_t* S_QX_IBTraceIsActive = u"Cannot start a trace session, when there is an active one";
// The length is in bytes, so it is counted after the value has been converted to the session's
// character set: a name of 100 letters can take more than 100 bytes. The limit is the last
// argument.
inline constexpr const char16_t* S_QX_IBPBValueTooLong =
    u"Value of parameter [%s] is too long for a parameter block: [%d] bytes, at most [%d]";
inline constexpr const char16_t* S_QX_IBBadCreateParam =
    u"Value of parameter [%s] cannot be used to create a database: [%s]";
inline constexpr const char16_t* S_QX_IBBadServiceReply = u"Reply of the services manager cannot be read: %s";
inline constexpr const char16_t* S_QX_IBCharsetNotSupported =
    u"Character set [%s] cannot be converted on this system";

// PostgreSQL driver, codes 1501 to 1510
inline constexpr const char16_t* S_QX_PgProcNotFound = u"Stored procedure [%s] is not found";
// The number is how many dimensions the array has, not how many elements: a table of numbers with
// rows and columns passes 2. The next entry is for an array with one dimension whose element type
// is the problem, and its number is the type.
inline constexpr const char16_t* S_QX_PgMultiDimArrNotSup =
    u"Array-typed variable [%s] dimensions [%d] are not supported.\r\n"
    u"Only sigle dimensional simple type arrays are supported";
inline constexpr const char16_t* S_QX_PgUnsupArrValueTypeNotSup =
    u"Array-typed variable [%s] unsupported element type [%d].\r\n"
    u"Only sigle dimensional simple type arrays are supported";
// The index is followed by the lowest and the highest valid index. The lower bound is an argument
// here, unlike in the parameter index text with its fixed 0, because PostgreSQL arrays start at 1
// by default and may start elsewhere.
inline constexpr const char16_t* S_QX_PgArrIndexOutOfBound =
    u"Array-typed variable [%s] item index [%d] is out of bounds [%d, %d]";
inline constexpr const char16_t* S_QX_PgCannotDescribeType = u"Cannot describe type [%d].\r\n%s";
// For data that does not have the form of the type. The next entry is for a value that is correct
// on the server but lies beyond what the library's own type can hold. Both end with a detail on
// its own line.
inline constexpr const char16_t* S_QX_PgBadValue = u"Variable [%s] holds no valid [%s] value.\r\n%s";
inline constexpr const char16_t* S_QX_PgValueOutOfRange =
    u"Variable [%s] value of type [%s] is out of the range the library holds.\r\n%s";
// Only the entry's number is given, not its text, so the user has to count the entries in the
// parameter. The text tells why one faulty entry matters to the rest: the keys after it would be
// taken as part of its value.
inline constexpr const char16_t* S_QX_PgConnEntryInvalid =
    u"PGAdvanced entry [%d] is not one keyword=value pair: the client would read the keys after it as part of it";
// The client library takes its parameters as C strings, which end at the first NUL: a value "abc",
// NUL, "def" would arrive as "abc" without any error.
inline constexpr const char16_t* S_QX_PgConnValueHasNul =
    u"Connection parameter [%s] value holds a NUL character, which the client cannot take";
inline constexpr const char16_t* S_QX_PgCharsetNotSupported =
    u"Client encoding [%s] cannot be converted on this system";

// SQLite driver, codes 1601 to 1607
inline constexpr const char16_t* S_QX_SQLiteInitFailed =
    u"SQLite library initialization failed. Main code [%d], extended code [%d]";
// Takes a pointer, the one %p in the table; neither a number nor a string may be passed for it.
inline constexpr const char16_t* S_QX_SQLiteDBNotFound = u"Database specified by [%p] handle was not found";
// The third argument describes what would have been accepted, such as a list of values or a range,
// and ends the sentence without brackets.
inline constexpr const char16_t* S_QX_SQLiteBadConnParam =
    u"Connection parameter [%s] has invalid value [%s]. Expected: %s";
inline constexpr const char16_t* S_QX_SQLiteEncryptNoPassword =
    u"Encryption [%s] requires a password to create database [%s]";

// SQLite virtual tables and SQL over local datasets, codes 1650 to 1660
inline constexpr const char16_t* S_QX_SQLiteVTabInvalidArgs =
    u"VTab: Invalid number of arguments at VTabCreate. Expected [%d], got [%d]";
inline constexpr const char16_t* S_QX_SQLiteVTabDSNotFoundOrEmpty = u"VTab: Dataset [%s] is not found or empty";
inline constexpr const char16_t* S_QX_SQLiteVTabDSNotSupported = u"VTab: Operation is not supported";
inline constexpr const char16_t* S_QX_SQLiteVTabDSSPNotFound = u"VTab: Savepoint [%d] is not found";
inline constexpr const char16_t* S_QX_SQLiteVTabDSDataModFailed = u"VTab: Dataset modification failed";
inline constexpr const char16_t* S_QX_SQLiteVTabDSRowidInvalid = u"VTab: Explicit ROWID at INSERT is not supported";
inline constexpr const char16_t* S_QX_SQLiteVTabDSChangedOrFreed =
    u"VTab: Dataset state was changed. Cannot perform operation";
inline constexpr const char16_t* S_QX_SQLiteVTabDSNoRowExists = u"VTab: Specified row does not exist";
inline constexpr const char16_t* S_QX_SQLiteVTabDSCursorInvalid = u"VTab: Invalid cursor";
inline constexpr const char16_t* S_QX_SQLiteVTabCannotAttach =
    u"TQXLocalSQL must be attached to an active SQLite connection";
inline constexpr const char16_t* S_QX_SQLiteVTabDataSetBusy = u"VTab: DataSet [%s] is busy by another result set";

// SQL Anywhere driver, code 1701
inline constexpr const char16_t* S_QX_ASADBToolNotFound = u"Cannot perform action. DBTOOLn.DLL is not found";

// Advantage driver, codes 1801 to 1803
inline constexpr const char16_t* S_QX_ADSFieldTypeNotSupported = u"Field [%s] engine type [%s] is not supported";
// Both sizes count characters, while the similar ODBC text counts bytes. A size taken from a
// buffer of char16_t has to be halved before it is passed: 200 bytes are 100 characters.
inline constexpr const char16_t* S_QX_ADSValueTooLong =
    u"Field [%s] value of [%d] characters does not fit its buffer of [%d] characters";
// The number of columns that came precedes the column that is needed, and a string for the kind of
// catalog comes before both.
inline constexpr const char16_t* S_QX_ADSMetaRowTooShort =
    u"Catalog row for metadata kind [%s] has [%d] columns; column [%d] is missing";

// Explorer, codes 1951 to 1956 (the executor keeps 1901 and 1902)
inline constexpr const char16_t* S_QX_ExplDefFileFormat = u"Definition file format error encountered";
// The value comes before the macro's name, in the order of the sentence. The next text goes from
// the outer name to the inner one: the alias, then its parameter.
inline constexpr const char16_t* S_QX_ExplMacroNotName = u"Value [%s] of macro [%s] does not name a database object";
inline constexpr const char16_t* S_QX_ExplBDEParamInvalid = u"BDE alias [%s]: parameter [%s] has an invalid value";
inline constexpr const char16_t* S_QX_ExplBDEExportUnreadable = u"BDE configuration export [%s] cannot be read";
inline constexpr const char16_t* S_QX_TDBXWildcardUnsafe =
    u"Wildcard [%s] cannot be written into a dbExpress metadata command: the dialect has no quotes";
inline constexpr const char16_t* S_QX_TDBXMetaCopyUnsupported =
    u"Metadata [%s] column [%s] cannot take a dbExpress value of type [%d]";

// Captions, prompts, menu texts, hints and file filters of the dialogs and tools
inline constexpr const char16_t* S_QX_QBldrAverageCapt = u"Average";
inline constexpr const char16_t* S_QX_QBldrCountCapt = u"Count";
inline constexpr const char16_t* S_QX_QBldrMaximumCapt = u"Maximum";
inline constexpr const char16_t* S_QX_QBldrMinimumCapt = u"Minimum";
inline constexpr const char16_t* S_QX_QBldrSumCapt = u"Sum";
inline constexpr const char16_t* S_QX_QBldrNoSortCapt = u"No Sort";
inline constexpr const char16_t* S_QX_QBldrAscendingCapt = u"Ascending";
inline constexpr const char16_t* S_QX_QBldrDescendingCapt = u"Descending";
inline constexpr const char16_t* S_QX_MonNoConnection = u"No connection";
inline constexpr const char16_t* S_QX_MonEncounterType = u"Encounter unexpected parameter type";
inline constexpr const char16_t* S_QX_MonEncounterParamName = u"Encounter unexpected parameter name";
inline constexpr const char16_t* S_QX_MonEncounterBlock = u"Encounter unexpected block of parameters";
inline constexpr const char16_t* S_QX_MonEncounterEOF = u"Encounter EOF";
// Phrased as a question, so the dialog that shows it must offer a choice; with a single OK button
// the user could not decline to run the query.
inline constexpr const char16_t* S_QX_USEditOpenDS =
    u"To get columns information would you like to execute the query ?";
inline constexpr const char16_t* S_QX_QBldrGrdShow = u"Show";
inline constexpr const char16_t* S_QX_QBldrGrdGroup = u"Group";
inline constexpr const char16_t* S_QX_QBldrMinBtnHint = u"Minimize / Restore";
// The hint and the caption further down hold the same word but are separate entries: one is shown
// when the pointer rests on a button, the other as a menu or button text, and each can be reworded
// alone.
inline constexpr const char16_t* S_QX_QBldrCloseBtnHint = u"Close";
inline constexpr const char16_t* S_QX_QBldrSelectAllCapt = u"Select All";
inline constexpr const char16_t* S_QX_QBldrUnSelectAllCapt = u"Unselect All";
inline constexpr const char16_t* S_QX_QBldrUnlinkCapt = u"Unlink";
inline constexpr const char16_t* S_QX_QBldrCloseCapt = u"Close";
inline constexpr const char16_t* S_QX_QBldrLinkOptsCapt = u"Link options";
inline constexpr const char16_t* S_QX_QBldrFieldCapt = u"Field";
inline constexpr const char16_t* S_QX_QBldrTableCapt = u"Table";
inline constexpr const char16_t* S_QX_QBldrSortCapt = u"Sort";
inline constexpr const char16_t* S_QX_QBldrFunctionCapt = u"Function";
inline constexpr const char16_t* S_QX_QBldrRemoveCapt = u"Remove";
inline constexpr const char16_t* S_QX_QBldrNoFunctionCapt = u"No function";
// In menu texts the ampersand marks the access key and is not shown as a character. It belongs
// before a letter that no other item of the same menu uses.
inline constexpr const char16_t* S_QX_About = u"&About ...";
inline constexpr const char16_t* S_QX_QXHome = u"Home Page";
inline constexpr const char16_t* S_QX_NotFound = u"<not found>";
inline constexpr const char16_t* S_QX_Unnamed = u"Unnamed";
// Not a finished caption like its neighbours but a template: the product's name has to be put in
// before it is shown, or the user would see "%s".
inline constexpr const char16_t* S_QX_ProductAbout = u"%s About";
inline constexpr const char16_t* S_QX_ParParameter = u"Parameter";
inline constexpr const char16_t* S_QX_ParValue = u"Value";
inline constexpr const char16_t* S_QX_ParDefault = u"Default";
inline constexpr const char16_t* S_QX_ConnEditCaption = u"Quonix Connection Editor - [%s]";
inline constexpr const char16_t* S_QX_QBMainCaption = u"Quonix Query Builder";
inline constexpr const char16_t* S_QX_QBInfoCaption =
    u"Drag a table from the right side list and drop it to the central area";
inline constexpr const char16_t* S_QX_QBBadQueryFile = u"File %s is not Quonix QB's query file.";
inline constexpr const char16_t* S_QX_QBNoColumns = u"Columns are not selected.";
inline constexpr const char16_t* S_QX_QEditCaption = u"Quonix Query Editor - [%s]";
inline constexpr const char16_t* S_QX_USEditCaption = u"Quonix Update SQL Editor - [%s]";
inline constexpr const char16_t* S_QX_USEditCantEdit = u"Cannot edit TQXUpdateSQL - connection is undefined";
// File filters are pairs of a label and a mask divided by bars, so this text holds two choices in
// four parts, and an odd number of parts would shift labels into masks. The mask *.so* also finds
// versioned names such as libx.so.5, which *.so would miss.
inline constexpr const char16_t* S_QX_RegDLLFilter = u"Shared Objects (*.so*)|*.so*|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_RegExecute = u"&Execute";
inline constexpr const char16_t* S_QX_RegValidate = u"&Validate";
inline constexpr const char16_t* S_QX_RegGuessTxt = u"&Guess Text Format";
inline constexpr const char16_t* S_QX_RegAddMappins = u"&Add All Mappings";
inline constexpr const char16_t* S_QX_RegConnectionEditor = u"&Connection Editor ...";
inline constexpr const char16_t* S_QX_RegRdbmsNextRS = u"&Next record set";
inline constexpr const char16_t* S_QX_RegUpdSQLEditor = u"&Update SQL Editor ...";
inline constexpr const char16_t* S_QX_RegQEditor = u"&Query Editor ...";
// The access key is x here and E in the entry below, so both can stand in one menu. In the same
// way FAQ uses Q and leaves F to Forums.
inline constexpr const char16_t* S_QX_Executor = u"E&xecutor";
inline constexpr const char16_t* S_QX_Explorer = u"&Explorer";
inline constexpr const char16_t* S_QX_Monitor = u"&Monitor";
inline constexpr const char16_t* S_QX_Preferences = u"&Preferences ...";
inline constexpr const char16_t* S_QX_Help = u"&Help";
inline constexpr const char16_t* S_QX_FAQ = u"FA&Q";
inline constexpr const char16_t* S_QX_Forums = u"&Forums";
// In this text and the next three two strings follow each other with nothing between them. A
// separator, such as a line break or a blank, has to be part of one of the arguments.
inline constexpr const char16_t* S_QX_NexusQueryPrepareFailed = u"Query preparation failed: %s%s";
inline constexpr const char16_t* S_QX_NexusQuerySetParamsFailed = u"Query set parameters failed: %s%s";
inline constexpr const char16_t* S_QX_NexusQueryGetParamsFailed = u"Query get parameters failed: %s%s";
inline constexpr const char16_t* S_QX_NexusQueryExecFailed = u"Query execution failed: %s%s";
inline constexpr const char16_t* S_QX_CantMakeConnDefBDEComp =
    u"Cannot make connection definition compatible with BDE.\r\n"
    u"Reason - driver and RDBMS kind pair is unsupported";
inline constexpr const char16_t* S_QX_StartLog = u"Start Log";
inline constexpr const char16_t* S_QX_NoErrorsLogged = u"No Errors Logged";
inline constexpr const char16_t* S_QX_EndLog = u"End Log";
inline constexpr const char16_t* S_QX_RegIniFilter = u"Ini Files (*.ini)|*.ini|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_RegTxtFilter =
    u"Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_RegLogFilter =
    u"Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_RegSQLFilter = u"SQL Files (*.sql)|*.sql|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_RegQXSFilter =
    u"XML Files (*.xml)|*.xml|Binary Files (*.qxb)|*.qxb|All files (*.*)|*.*";
inline constexpr const char16_t* S_QX_OraCantUTF16 =
    u"To initialize OCI in UTF16 mode, OCI must be of version 8.1 or higher";
// Needs a later client than the entry above: with OCI 9.0 the UTF16 mode itself is available, but
// choosing a character set within it is not, so the two conditions are checked and reported apart.
inline constexpr const char16_t* S_QX_OraCantSetCharsetInUT16 =
    u"To set character set in UTF16 mode, OCI must be of version 9.2 or higher";
inline constexpr const char16_t* S_QX_OraCantSetDiffCharset = u"Character set must be the same for all sessions";
inline constexpr const char16_t* S_QX_OraNoCharsetConverter = u"This system has no converter for the character set";
// A tail to be put after another message, not a message of its own. It begins with the full stop
// and the line break, so the sentence before it must end without a full stop, as in "Class [%s] is
// not registered". The argument is a component; the next tail does the same for a unit.
inline constexpr const char16_t* S_QX_StanHowToReg =
    u".\r\n"
    u"To register it, you can drop component [%s] into your project";
inline constexpr const char16_t* S_QX_StanHowToInc =
    u".\r\n"
    u"To register it, you can include unit [%s] into your project";
// Made to fill the last placeholder of S_QX_DAptRecordIsDeleted, after "Possible reasons:". There
// Update, updated and 0 give "Update command updated [0] instead of [1] record."; the 1 is fixed
// because each command is meant to touch exactly one row.
inline constexpr const char16_t* S_QX_DAptRecordIsDeletedReasons =
    u"update table does not have PK or row identifier,\r\n"
    u"record has been changed/deleted by another user";
// Reads as the second line of S_QX_AccSrvNotFound. The argument is only the middle of the
// component's name: PG gives TQXPhysPGDriverLink, and passing the full name would double the
// prefix and the ending.
inline constexpr const char16_t* S_QX_AccSrcNotFoundExists =
    u"To register it, you can drop component [TQXPhys%sDriverLink] into your project";
// The alternative second line for an identifier that belongs to no known driver. It takes two
// arguments, the identifier and the place where a virtual driver can be defined, while the entry
// above takes one.
inline constexpr const char16_t* S_QX_AccSrcNotFoundNotExists =
    u"Correct driver ID or define [%s] virtual driver in %s";
inline constexpr const char16_t* S_QX_ErrorDialogDefCaption = u"Quonix Error";
inline constexpr const char16_t* S_QX_LoginDialogDefCaption = u"Quonix Login";
inline constexpr const char16_t* S_QX_AsyncDialogDefCaption = u"Quonix Working";
inline constexpr const char16_t* S_QX_ScriptDialogDefCaption = u"Quonix Processing";
inline constexpr const char16_t* S_QX_LoginDialogTestOk = u"Connection established successfully.";
inline constexpr const char16_t* S_QX_WizardNotAccessible = u"The wizard is not implemented for this driver.";
inline constexpr const char16_t* S_QX_LoginCredentials = u"Enter your credentials";
inline constexpr const char16_t* S_QX_LoginNewPassword = u"Enter your new password";
inline constexpr const char16_t* S_QX_AsyncDialogDefPrompt = u"Please wait, application is busy ...";

// SQL time intervals
inline constexpr const char16_t* S_QX_StanSQLTimeIntNotInit = u"Cannot perform operation on non initialized interval value";
// The argument is the text that could not be read as an interval, shown as it was given. The
// overflow entry below is for a value that was understood but cannot be held.
inline constexpr const char16_t* S_QX_StanSQLTimeIntInvalid = u"[%s] is not a valid interval";
// SQL has two families of intervals, years with months and days with times. A month has no fixed
// number of days, so there is no common unit in which "1 month" and "30 days" could be set off
// against each other.
inline constexpr const char16_t* S_QX_StanSQLTimeIntIncompat = u"Cannot substruct intervals of incompatible kinds";
inline constexpr const char16_t* S_QX_StanSQLTimeIntOverflow = u"Interval value is out of range";

// ---------------------------------------------------------------------------------------------

// The template of an error code, or the empty text for a code without an entry. For the constraint
// codes 5, 15, 16 and 17 the callers pass a text and a flag: with the flag 1 the text is the
// constraint's name and the table's template is used; otherwise the text is the constraint's own
// message and replaces the template.
String QXGetErrorMessage(int code, TVarRecList args);

}  // namespace Quonix
