// SQL texts from outside through the escape rendering of every SQL dialect, on either side of each
// of its version switches and settings. Input: one byte picking the dialect, then the text.
// Allowed outcomes: a text, or a library error of the dialect (327 an escape it cannot render, 331
// an identifier no quoting can hold, 332 bad escape arguments) or of the preprocessor around it
// (307, 321, 322, 323).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RtlString.h"
#include "uQXPhysADSMeta.h"
#include "uQXPhysASAMeta.h"
#include "uQXPhysCmdPreprocessor.h"
#include "uQXPhysDB2Meta.h"
#include "uQXPhysIBMeta.h"
#include "uQXPhysMSAccMeta.h"
#include "uQXPhysMSSQLMeta.h"
#include "uQXPhysMySQLMeta.h"
#include "uQXPhysNexusMeta.h"
#include "uQXPhysOracleMeta.h"
#include "uQXPhysPGMeta.h"
#include "uQXPhysSQLiteMeta.h"
#include "uQXStanError.h"
#include "uQXStanParam.h"

using namespace Quonix;

namespace {

bool AllowedCode(int ACode) {
  switch (ACode) {
    case 307:
    case 321:
    case 322:
    case 323:
    case 327:
    case 331:
    case 332:
      return true;
    default:
      return false;
  }
}

template <class TMeta, class... TArgs>
IPtr<IQXPhysConnectionMetadata> Make(TArgs... AArgs) {
  return MakeIntf<TMeta, IQXPhysConnectionMetadata>(nullptr, AArgs...);
}

// Made once: building a keyword list each run would slow the fuzzer down.
const std::vector<IPtr<IQXPhysConnectionMetadata>>& Dialects() {
  using enum TQXPhysSQLiteBrand;
  static const std::vector<IPtr<IQXPhysConnectionMetadata>> dialects = [] {
    std::vector<IPtr<IQXPhysConnectionMetadata>> d;
    for (int64_t v : {int64_t{306070000}, int64_t{307110000}, int64_t{340010000}})
      d.push_back(Make<TQXPhysSQLiteMetadata>(sbSQLite, v, v, true, true));
    d.push_back(Make<TQXPhysSQLiteMetadata>(sbBDB, int64_t{340010000}, int64_t{340010000}, false, false));
    for (int64_t v : {int64_t{800000000}, int64_t{801000000}, int64_t{802000000}, int64_t{804000000},
                      int64_t{900000000}, int64_t{901000000}, int64_t{1500000000}})
      for (bool monthsBetween : {false, true})
        d.push_back(Make<TQXPhysPgMetadata>(v, v, true, monthsBetween, monthsBetween));
    using enum TQXPhysMySQLNameMode;
    for (int64_t v : {int64_t{0}, int64_t{399999999}, int64_t{401000000}, int64_t{500000000}, int64_t{500600000},
                      int64_t{501000000}, int64_t{1011000000}})
      for (TQXPhysMySQLNameModes modes : {TQXPhysMySQLNameModes{nmCaseSens, nmDBApply},
                                          TQXPhysMySQLNameModes{nmDefLowerCase}})
        d.push_back(Make<TQXPhysMySQLMetadata>(modes.Contains(nmDefLowerCase), v, v, modes, true));
    for (int64_t v : {int64_t{0}, int64_t{800000000}, int64_t{900000000}, int64_t{1100000000}})
      for (bool flags : {false, true})
        d.push_back(Make<TQXPhysMSSQLMetadata>(flags, flags, flags, flags, flags, v, v, String(), flags));
    for (int64_t v : {int64_t{801000000}, int64_t{801050000}, int64_t{900010100}, int64_t{900010101},
                      int64_t{1000000000}})
      d.push_back(Make<TQXPhysOraMetadata>(v, int64_t{800000000}, false));
    using enum TQXPhysIBBrand;
    for (auto [brand, v] : {std::pair{ibInterbase, int64_t{701000000}}, {ibInterbase, int64_t{705000000}},
                            {ibFirebird, int64_t{105000000}}, {ibFirebird, int64_t{200000000}},
                            {ibFirebird, int64_t{201000000}}, {ibFirebird, int64_t{300000000}},
                            {ibYaffil, int64_t{300000000}}})
      for (int dialect : {1, 3}) d.push_back(Make<TQXPhysIBMetadata>(brand, v, v, dialect, dialect == 3));
    // SQL Anywhere on either side of 9.0, DB2, Access; with keyword lists from a driver.
    for (int64_t v : {int64_t{800000000}, int64_t{900000000}})
      d.push_back(Make<TQXPhysASAMetadata>(v, v, String(u"DBA,INTEGRATED")));
    d.push_back(Make<TQXPhysDb2Metadata>(int64_t{907000000}, int64_t{907000000}, String(u"FENCED")));
    d.push_back(Make<TQXPhysMSAccMetadata>(int64_t{0}, int64_t{0}, String(u"COUNTER")));
    // Advantage below and from 10.0, then NexusDB.
    for (int64_t v : {int64_t{901000000}, int64_t{1000000000}}) d.push_back(Make<TQXPhysADSMetadata>(v, v));
    d.push_back(Make<TQXPhysNexusMetadata>(int64_t{0}, int64_t{0}));
    return d;
  }();
  return dialects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto& dialects = Dialects();
  TQXParams params;
  TQXPhysPreprocessor prep;
  prep.SetConnMetadata(dialects[data[0] % dialects.size()].Get());
  prep.SetParams(&params);
  prep.SetInstrs({TQXPhysPreprocessorInstr::piExpandEscapes, TQXPhysPreprocessorInstr::piParseSQL,
                  TQXPhysPreprocessorInstr::piCreateParams, TQXPhysPreprocessorInstr::piExpandParams});
  prep.SetSource(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  try {
    prep.Execute();
  } catch (const EQXException& e) {
    if (!AllowedCode(e.GetQXCode())) __builtin_trap();
  }
  return 0;
}
