/*
 * Reruns a parameterised dataset only when the wanted values differ from those its parameters
 * already hold. Both functions make the same comparison through GetParamValues, and ReopenSQL acts
 * on the result.
 */
#include "cxQXAdapters.h"

#include "uQXCompClient.h"

namespace Quonix {

namespace {

// Ends the controls' pause also when the work fails.
class TControlsPause {
 public:
  explicit TControlsPause(TDataSet& ADataSet) : FDataSet(ADataSet) { FDataSet.DisableControls(); }
  ~TControlsPause() { FDataSet.EnableControls(); }
  TControlsPause(const TControlsPause&) = delete;
  TControlsPause& operator=(const TControlsPause&) = delete;

 private:
  TDataSet& FDataSet;
};

}  // namespace

bool IsCurrentQuery(TQXRdbmsDataSet& ADataSet, const String& AParamNames, const Variant& AParamValues) {
  TQXParams* params = ADataSet.GetParams();
  return params && params->GetParamValues(AParamNames) == AParamValues;
}

void ReopenSQL(TQXRdbmsDataSet& ADataSet, const String& AParamNames, const Variant& AParamValues, bool& AReopened) {
  TQXParams* params = ADataSet.GetParams();
  if (!params) return;
  if (params->GetParamValues(AParamNames) == AParamValues) {
    ADataSet.First();
    return;
  }
  // Constructed before Close, so its destructor enables the controls only after Open has finished
  // or thrown.
  TControlsPause pause(ADataSet);
  ADataSet.Close();
  params->SetParamValues(AParamNames, AParamValues);
  ADataSet.Open();
  // Reached only when Open succeeded; after an exception the caller's flag keeps its old value.
  AReopened = true;
}

}  // namespace Quonix
