// The base of the vendor client-library wrappers.
#include "uQXStanError.h"
#include "uQXStanUtil.h"

namespace Quonix {

TQXLibrary::TQXLibrary(const String& ADriverID, TObject* AOwningObj) : FDriverID(ADriverID), FOwningObj(AOwningObj) {}

TQXLibrary::~TQXLibrary() { Unload(); }

// A missing entry does not stop the load: GetProc notes each required name it cannot find while
// LoadEntries runs, and the names are then reported together, one to a line. That report is made
// even when ARaiseExcept is false, which silences just the failure to load a library.
void TQXLibrary::Load(const TQXStringArray& ADLLNames, bool ARaiseExcept) {
  FFailedProcs.clear();
  LoadLibrary(ADLLNames, ARaiseExcept);
  if (FhDLL) {
    GetLibraryInfo();
    LoadEntries();
  }
  if (!FFailedProcs.empty()) {
    String names;
    for (const String& n : FFailedProcs) names += (names.empty() ? u"" : u"\r\n") + n;
    QXException(FOwningObj, {u"Phys", FDriverID}, 315, {names});
  }
}

void TQXLibrary::LoadLibrary(const TQXStringArray& ADLLNames, bool ARaiseExcept) {
  // A library loaded before is freed, not just forgotten.
  Unload();
  TQXStringArray tried;
  String lastError;
  for (const String& name : ADLLNames) {
    if (name.empty()) continue;
    tried.push_back(name);
    // A name with a folder loads by that full path; the process's folders stay as they are.
    if ((FhDLL = ::Quonix::LoadLibrary(name))) return;
    lastError = GetLoadErrorText();
  }
  if (!ARaiseExcept) return;
  String names;
  for (size_t i = 0; i < tried.size(); ++i) {
    // Three tried names read as "a, b or c"; empty names were skipped and do not appear.
    if (i > 0) names += i + 1 == tried.size() ? u" or " : u", ";
    names += tried[i];
  }
  if (!lastError.empty() && lastError.back() != u'\r' && lastError.back() != u'\n' && lastError.back() != u'.')
    lastError += u"\r\n";
  QXException(FOwningObj, {u"Phys", FDriverID}, 314, {names, lastError});
}

// Clears the fields before looking at the handle, so details of a library loaded earlier cannot
// linger.
void TQXLibrary::GetLibraryInfo() {
  FProduct.clear();
  FVersionName.clear();
  FCopyright.clear();
  FInfo.clear();
  FDLLName.clear();
  FVersionStr.clear();
  FVersion = 0;
  if (!FhDLL) return;
  FDLLName = GetModuleFileName(FhDLL);
}

void* TQXLibrary::GetProc(const String& AName, bool ARequired) {
  if (!FhDLL) return nullptr;
  void* p = GetProcAddress(FhDLL, AName);
  if (!p && ARequired) FFailedProcs.push_back(AName);
  return p;
}

// Pointers obtained through GetProc are dead after this. Clearing the handle makes a repeated
// call, such as the destructor's, do nothing.
void TQXLibrary::Unload() {
  if (!FhDLL) return;
  FreeLibrary(FhDLL);
  FhDLL = nullptr;
}

}  // namespace Quonix
