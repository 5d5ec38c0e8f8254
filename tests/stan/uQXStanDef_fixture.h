// Definitions made through the factory, as applications make them, and their parameter lines.
#pragma once

#include <initializer_list>

#include "RtlClasses.h"
#include "RtlString.h"
#include "uQXStanDef.h"
#include "uQXStanFactory.h"

namespace QuonixTest {

using namespace Quonix;

// A fresh definition (by default a temporary one, not in any list) holding ALines as parameters.
template <class T = IQXStanDefinition>
IPtr<T> NewDef(std::initializer_list<const char16_t*> ALines = {}) {
  IPtr<T> def;
  QXCreateInterface(def);
  for (const char16_t* l : ALines) def->GetParams()->Add(l);
  return def;
}

// The definition's parameter lines joined by "|".
inline String Lines(IQXStanDefinition* ADef) {
  String r;
  TStrings* p = ADef->GetParams();
  for (int i = 0; i < p->GetCount(); ++i) r += (i ? u"|" : u"") + p->GetStrings(i);
  return r;
}

}  // namespace QuonixTest
