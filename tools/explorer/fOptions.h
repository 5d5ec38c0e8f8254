// The explorer's user settings, kept per user in the settings store under
// "\Software\Velmor\Quonix\Explorer" and held by the explorer manager for the whole run.
#pragma once

#include "RtlObject.h"
#include "RtlString.h"

namespace Quonix {

class TQXExplorerOptions : public TObject {
  QX_CLASS(TQXExplorerOptions, TObject)
 public:
  static constexpr const char16_t* CKey = u"\\Software\\Velmor\\Quonix\\Explorer";
  static constexpr const char16_t* CByUsers = u"ByUsers";
  static constexpr const char16_t* CByObjType = u"ByObjType";

  String FHierarchy = CByObjType;
  bool FConfirmations = true;
  // Edited and stored only.
  bool FTracing = false;
  bool FDblclickMemo = true;
  bool FBDEEnableBCD = false;
  bool FBDEEnableIntegers = false;
  bool FBDEOverwriteConnectionDef = false;
  bool FSQLBreakOnError = false;
  bool FSQLDropNonexistent = true;
  bool FSQLShowMessages = true;

  // Each value on its own: a missing or unreadable one keeps its default. Writes nothing.
  void LoadSettings();
  // All ten values; a key that cannot be made writes nothing.
  void SaveSettings() const;
};

}  // namespace Quonix
