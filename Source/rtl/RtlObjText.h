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

#include <functional>

#include "RtlClasses.h"

namespace Quonix {

// What a reader of stored components offers beyond TReader: a reference to another component by
// name, for a property an object declares itself (DefineProperties). The reader of a whole form
// (ReadComponentText) resolves it once every component is read and hands the component (nullptr
// for nil) to `assign`; `current` answers the value before, which is restored when reading fails.
// A declared property's read routine finds it by dynamic_cast on its TReader.
class TReferenceReader {
 public:
  virtual ~TReferenceReader() = default;
  virtual void ReadReference(const std::function<TComponent*()>& current,
                             const std::function<void(TComponent*)>& assign) = 0;
};

// The object text of AObject: the header "object <class name>", its properties indented by two
// blanks, and "end"; lines end with CR LF.
String ObjectToText(const TPersistent* AObject);

// Reads object text into ARoot. The header's class name must be ARoot's. Assignments made before
// an error stay. Malformed text, an unknown property or a value the property cannot take raise
// EReadError, naming the property and the line.
void ReadObjectText(const String& AText, TPersistent* ARoot);

// The object text of a component and, when it owns any, of the named components it owns, each
// as a child object "object Name: TClass ... end" after the root's properties. Properties that
// refer to other components are written as their names ("Name", or "Owner.Name" for one of
// another owner); unnamed ones are left out.
String ComponentToText(const TComponent* ARoot);

// Reads the object text of a component and its children into ARoot: each child is created from
// its registered class (RegisterClass), owned by ARoot and named; references by name are
// resolved once the whole text is read, among ARoot (itself and its components) and then among
// its owner's components. Every component read is in the loading state (csLoading) until all is
// read, and then gets Loaded, the root first. All or nothing: on an error (malformed text, an
// unknown property or class, a value a property cannot take, a reference to a component that
// does not exist) every assignment is undone, the children made are freed, and EReadError names
// the component, the property and the line.
void ReadComponentText(const String& AText, TComponent* ARoot);

// The binary form of object text ("TPF0", then each object's class and name, its properties as
// names with tagged values, its children): what a form file holds. Converting reads the text as
// the reader does and raises EReadError, with the line, on malformed text; the way back raises
// EReadError on a stream that is not a binary form (or ends early) and gives text that reads back
// to the same values.
void ObjectTextToBinary(const String& AText, TStream* AOut);
String ObjectBinaryToText(TStream* AIn);

}  // namespace Quonix
