/*
 * Moves the explorer's options between their fields and named values under one registry key.
 * Loading resets the object to its defaults and then overlays the values it finds; saving writes
 * every field. Each value name appears once in either method and the two must match, or the option
 * would be back at its default after the next load.
 */
#include "fOptions.h"

#include "RtlSettings.h"

namespace Quonix {

namespace {

// The stored Boolean, or the default when the value is missing or no number.
void ReadBool(const TRegistry& AReg, const char16_t* AName, bool& AField) {
  try {
    // The field is assigned only after ReadBool has returned, so an exception leaves it untouched.
    if (AReg.ValueExists(AName)) AField = AReg.ReadBool(AName);
  } catch (const ERegistryException&) {
    // A value that is no number keeps the default.
  }
}

}  // namespace

void TQXExplorerOptions::LoadSettings() {
  *this = TQXExplorerOptions();
  TRegistry reg;
  // Without a key the defaults set above stand.
  if (!reg.OpenKeyReadOnly(CKey)) return;
  // Taken as stored, with no check against the two known names.
  if (reg.ValueExists(u"Hierarchy")) FHierarchy = reg.ReadString(u"Hierarchy");
  ReadBool(reg, u"Confirmations", FConfirmations);
  ReadBool(reg, u"Tracing", FTracing);
  ReadBool(reg, u"DblclickMemo", FDblclickMemo);
  ReadBool(reg, u"BDEEnableBCD", FBDEEnableBCD);
  ReadBool(reg, u"BDEEnableIntegers", FBDEEnableIntegers);
  ReadBool(reg, u"BDEOverwriteConnectionDef", FBDEOverwriteConnectionDef);
  ReadBool(reg, u"SQLBreakOnError", FSQLBreakOnError);
  ReadBool(reg, u"SQLDropNonexistent", FSQLDropNonexistent);
  ReadBool(reg, u"SQLShowMessages", FSQLShowMessages);
}

void TQXExplorerOptions::SaveSettings() const {
  TRegistry reg;
  if (!reg.OpenKey(CKey, true)) return;
  reg.WriteString(u"Hierarchy", FHierarchy);
  reg.WriteBool(u"Confirmations", FConfirmations);
  reg.WriteBool(u"Tracing", FTracing);
  reg.WriteBool(u"DblclickMemo", FDblclickMemo);
  reg.WriteBool(u"BDEEnableBCD", FBDEEnableBCD);
  reg.WriteBool(u"BDEEnableIntegers", FBDEEnableIntegers);
  reg.WriteBool(u"BDEOverwriteConnectionDef", FBDEOverwriteConnectionDef);
  reg.WriteBool(u"SQLBreakOnError", FSQLBreakOnError);
  reg.WriteBool(u"SQLDropNonexistent", FSQLDropNonexistent);
  reg.WriteBool(u"SQLShowMessages", FSQLShowMessages);
}

}  // namespace Quonix
