// Object text: the readable form in which an object's published properties are streamed.
//
//   object TSomeClass
//     Count = 10
//     Kind = kFast
//     Flags = [fA, fB]
//     Caption = 'It''s'#13#10'done'
//     Ratio = 0.25
//     Sub.Enabled = False          (a published object that is not a collection: dotted names)
//     Items = <                    (a collection: one "item ... end" per element)
//       item
//         Size = 4
//       end>
//   end
//
// The writer writes what a property's stored predicate allows and only values that differ from
// the declared default; the reader assigns properties in the order they appear, so a property
// named twice takes its later value. Both work over the published-property tables (RtlTypInfo)
// and, after the published properties, over what each object declares in DefineProperties (values
// and collections; binary data has no text form and is not written).
#pragma once

#include "RtlClasses.h"

namespace Quonix {

// The object text of AObject: the header "object <class name>", its properties indented by two
// blanks, and "end"; lines end with CR LF.
String ObjectToText(const TPersistent* AObject);

// Reads object text into ARoot. The header's class name must be ARoot's. Assignments made before
// an error stay. Malformed text, an unknown property or a value the property cannot take raise
// EReadError, naming the property and the line.
void ReadObjectText(const String& AText, TPersistent* ARoot);

}  // namespace Quonix
