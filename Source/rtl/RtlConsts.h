// Message texts of the platform layer's classes, defined once. Format templates take their
// arguments in the order the texts show.
#pragma once

namespace Quonix {

// Lists and string lists
inline constexpr char16_t SListIndexError[] = u"List index out of bounds (%d)";
// The argument is an integer, the refused capacity, not an index.
inline constexpr char16_t SListCapacityError[] = u"List capacity out of bounds (%d)";
inline constexpr char16_t SListCountError[] = u"List count out of bounds (%d)";
// The place is a %p, so the argument is the item's pointer and not a text describing it.
inline constexpr char16_t SDuplicateItem[] = u"List does not allow duplicates ($%p)";
// Takes no argument, unlike SDuplicateItem: the refused string is not shown.
inline constexpr char16_t SDuplicateString[] = u"String list does not allow duplicates";
inline constexpr char16_t SSortedListError[] = u"Operation not allowed on sorted list";

// Classes
inline constexpr char16_t SInvalidCast[] = u"Invalid class typecast";

// Persistence and collections
inline constexpr char16_t SAssignError[] = u"Cannot assign a %s to a %s";
// Two class names: the refused item's first, then the class the collection holds.
inline constexpr char16_t SInvalidItemClass[] = u"Cannot add a %s to a collection of %s";

// Components
inline constexpr char16_t SInvalidName[] = u"'%s' is not a valid component name";
inline constexpr char16_t SDuplicateName[] = u"A component named %s already exists";
// Covers the direct case and longer chains: when A owns B, B cannot become the owner of A.
inline constexpr char16_t SOwnerCycle[] = u"A component cannot own itself or one of its owners";

// Streams and files
inline constexpr char16_t SReadError[] = u"Stream read error";
inline constexpr char16_t SWriteError[] = u"Stream write error";
// File name first, then the reason as a whole sentence, since its place follows a full stop.
inline constexpr char16_t SFCreateErrorEx[] = u"Cannot create file \"%s\". %s";
// Same argument order as SFCreateErrorEx, so one argument list fits either text.
inline constexpr char16_t SFOpenErrorEx[] = u"Cannot open file \"%s\". %s";
inline constexpr char16_t SMemoryStreamError[] = u"Out of memory while expanding memory stream";
inline constexpr char16_t SSetSizeError[] = u"Stream size cannot be changed";
inline constexpr char16_t SSeekOriginError[] = u"Invalid stream seek origin";

// Sockets
inline constexpr char16_t SSocketError[] = u"Socket error: %s (%d), on API '%s'";
inline constexpr char16_t SSocketActive[] = u"Can't change value while socket is active";

// Object text
inline constexpr char16_t SParseError[] = u"%s on line %d";
// Name first, then the text of the underlying error, so messages nest: "Error reading Width:
// Invalid property value".
inline constexpr char16_t SPropertyReadError[] = u"Error reading %s: %s";
inline constexpr char16_t SUnknownProperty[] = u"Property %s does not exist";
inline constexpr char16_t SReadOnlyProperty[] = u"Property %s is read-only";
inline constexpr char16_t SNotAnObjectProperty[] = u"Property %s does not hold an object";
inline constexpr char16_t SInvalidPropertyValue[] = u"Invalid property value";
inline constexpr char16_t SPropertyValueOutOfRange[] = u"Property value out of range";
inline constexpr char16_t SIdentifierExpected[] = u"Identifier expected";
// The quotes belong to the template, so the argument is the bare text: a closing bracket gives
// "')' expected".
inline constexpr char16_t SCharExpected[] = u"'%s' expected";
inline constexpr char16_t SInvalidString[] = u"Invalid string constant";
// Takes the character's code as a number, padded to four hex digits: 0x20 shows as $0020.
inline constexpr char16_t SInvalidCharacter[] = u"Invalid character $%.4x";
// The class named in the text comes first, the class of the object being filled second.
inline constexpr char16_t SObjectClassMismatch[] = u"Object text of class %s cannot be read into a %s";
inline constexpr char16_t SChildObjectsUnsupported[] = u"Child objects are not supported";
inline constexpr char16_t STextAfterEnd[] = u"Text after the end of the object";
inline constexpr char16_t SNestingTooDeep[] = u"Objects nested too deeply";

// Variants and arithmetic
inline constexpr char16_t SVarTypeCouldNotConvert[] = u"Could not convert variant of type (%s) into type (%s)";
// Source type first, target type second, as in SVarTypeCouldNotConvert.
inline constexpr char16_t SVarTypeConvertOverflow[] = u"Overflow while converting variant of type (%s) into type (%s)";
inline constexpr char16_t SVarInvalidOp[] = u"Invalid variant operation";
inline constexpr char16_t SVarArrayBounds[] = u"Variant or safe array index out of bounds";
inline constexpr char16_t SVarInvalidArg[] = u"Invalid argument";
inline constexpr char16_t SDivByZero[] = u"Division by zero";
inline constexpr char16_t SZeroDivide[] = u"Floating point division by zero";

// Datasets and parameters
inline constexpr char16_t SParameterNotFound[] = u"Parameter '%s' not found";
// TFieldDef::CreateField raises it when no field class exists for the definition's type.
inline constexpr char16_t SUnknownFieldType[] = u"Field '%s' is of an unknown type";
// TFieldDef::CreateField raises it when a structured or array definition with child definitions
// gives a field that cannot hold parts.
inline constexpr char16_t SBadFieldType[] = u"Field '%s' is of an unsupported type";
inline constexpr char16_t SInvalidVersion[] = u"Unable to load bind parameters";
inline constexpr char16_t SInvalidParamElement[] = u"Parameter '%s' cannot take an object, class or interface";
// TField::OutOfRange passes the name alone; SFieldRangeError is the text that also shows the value
// and its bounds.
inline constexpr char16_t SFieldOutOfRange[] = u"Value of field '%s' is out of range";
inline constexpr char16_t SNotEditing[] = u"Dataset is not in edit or insert mode";
inline constexpr char16_t SFieldReadOnly[] = u"Field '%s' is read-only";
inline constexpr char16_t SNotIndexField[] = u"Field '%s' is not an index field and cannot be changed here";
inline constexpr char16_t SNoFieldIndexes[] = u"No index is active";
inline constexpr char16_t SFieldRequired[] = u"Field '%s' must have a value";
inline constexpr char16_t SDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
// TField::SetParentField also raises it, when a field would become its own ancestor.
inline constexpr char16_t SCircularDataLink[] = u"Circular data links are not allowed";
inline constexpr char16_t SDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t SDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t SDataSetUnidirectional[] = u"Operation not allowed on a unidirectional dataset";
inline constexpr char16_t SRecordNotFound[] = u"Record not found";
// Two integers: the size of the bookmark handed in, then the size this dataset uses.
inline constexpr char16_t SInvalidBookmark[] = u"Bookmark of %d bytes does not fit this dataset (%d bytes)";
// Raised for a missing field by TFields::FieldByName and for a missing definition by
// TFieldDefs::Find.
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
// Raised by TField::SetData and TField::SetNewValue, which have nowhere to write without a
// dataset.
inline constexpr char16_t SDataSetMissing[] = u"Field '%s' has no dataset";
// Field name first, then the type name that TField::AccessError was given, such as Integer or
// DateTime.
inline constexpr char16_t SFieldAccessError[] = u"Cannot access field '%s' as type %s";
inline constexpr char16_t SRecordBufferTooLarge[] = u"Record buffer layout exceeds the limit of %d bytes";
inline constexpr char16_t SProviderSQLNotSupported[] = u"This dataset cannot execute SQL statements";
inline constexpr char16_t SProviderExecuteNotSupported[] = u"This dataset cannot be executed";
inline constexpr char16_t SObjectViewRequired[] = u"Structured fields are only shown as objects (ObjectView)";
inline constexpr char16_t SBlobStreamInvalid[] =
    u"The blob stream of field '%s' can no longer be read: the record data it showed has changed";
inline constexpr char16_t SBlobStreamDetached[] =
    u"The value written to field '%s' cannot be stored: the field or its dataset has gone";
inline constexpr char16_t SBlobValueNotStored[] = u"The value written to field '%s' was not stored";

// Fields and definitions
inline constexpr char16_t SFieldTypeMismatch[] = u"Type mismatch for field '%s', expecting: %s actual: %s";
// All four places take text, so numbers must be formatted first. Order is value, field, minimum,
// maximum: 300, AGE, 0, 255 reads "300 is not a valid value for field 'AGE'. The allowed range is
// 0 to 255".
inline constexpr char16_t SFieldRangeError[] = u"%s is not a valid value for field '%s'. The allowed range is %s to %s";
// Integer, text, integer: a length of 12 for field NAME of size 10 is passed as 12, NAME, 10.
inline constexpr char16_t SFieldValueTooLong[] = u"A value of length %d does not fit field '%s' of size %d";
// The size, an integer, comes before the name; TField::CheckTypeSize raises it for negative sizes.
inline constexpr char16_t SInvalidFieldSize[] = u"Invalid size %d for field '%s'";
// The refused text comes first and the field name second; the float, BCD and boolean texts below
// keep this order.
inline constexpr char16_t SInvalidIntegerValue[] = u"'%s' is not a valid integer value for field '%s'";
inline constexpr char16_t SInvalidFloatValue[] = u"'%s' is not a valid floating point value for field '%s'";
inline constexpr char16_t SInvalidBcdValue[] = u"'%s' is not a valid BCD value for field '%s'";
inline constexpr char16_t SInvalidBoolValue[] = u"'%s' is not a valid boolean value for field '%s'";
inline constexpr char16_t SLookupInfoError[] = u"Lookup information for field '%s' is incomplete";
// The second place takes the class name of the definition list, as TDefCollection::CheckNewName
// passes it.
inline constexpr char16_t SDuplicateDefName[] = u"Duplicate name '%s' in %s";
inline constexpr char16_t SIndexNotFound[] = u"Index '%s' not found";
// Takes the field list as the caller wrote it, such as A;B.
inline constexpr char16_t SNoIndexForFields[] = u"No index for fields '%s'";

}  // namespace Quonix
