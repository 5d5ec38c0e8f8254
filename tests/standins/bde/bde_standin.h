// A scripted BDE session for the tests: the export fixtures of this folder read through the real
// export session, with a failure raised on request at one step of one alias, as a BDE whose
// configuration cannot be read would.
#pragma once

#include "RtlExcept.h"
#include "uQXCompBDEAliasImport.h"

namespace Quonix::BDEStandin {

// The export with every driver row, Paradox and dBASE aliases and OEM-coded alias names.
inline String ExportFile() { return String(u"" QX_BDE_STANDIN_DIR "/bde_export.ini"); }

class TScriptedSession : public TQXBDEExportSession {
 public:
  enum class TStep { None, Activate, AliasParams };

  explicit TScriptedSession(const String& AFileName = ExportFile()) : TQXBDEExportSession(AFileName) {}

  // Raises at AStep; for AliasParams only when reading AAlias.
  void FailOn(TStep AStep, const String& AAlias = String()) {
    FFailStep = AStep;
    FFailAlias = AAlias;
  }

  void Activate() override {
    if (FFailStep == TStep::Activate) throw Exception(u"BDE session cannot be opened");
    TQXBDEExportSession::Activate();
  }
  void GetAliasParams(const String& AAlias, TStrings* AList) override {
    if (FFailStep == TStep::AliasParams && SameText(AAlias, FFailAlias))
      throw Exception(u"BDE alias cannot be read");
    TQXBDEExportSession::GetAliasParams(AAlias, AList);
  }

 private:
  TStep FFailStep = TStep::None;
  String FFailAlias;
};

}  // namespace Quonix::BDEStandin
