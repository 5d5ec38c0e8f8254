// What the local data engine's tests share: the code or message a failing action raises, and the
// two storages over a memory stream.
#pragma once

#include <functional>
#include <memory>

#include "RtlStream.h"
#include "uQXDatSManager.h"
#include "uQXStanOption.h"

namespace QuonixTest {

using namespace Quonix;

// The code of the EQXException AAction raises, 0 when it raises none.
inline int CodeOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EQXException& e) {
    return e.GetQXCode();
  }
  return 0;
}

// The message of the exception AAction raises, empty when it raises none.
inline String MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return String();
}

// One of the two storages over a memory stream; AVersion (writing only) asks for an older
// stream version.
struct MemStore {
  bool Xml;
  TMemoryStream Stream;
  TQXBottomResourceOptions Options;
  std::unique_ptr<TQXStorage> Storage;
  explicit MemStore(bool AXml, int AVersion = -1) : Xml(AXml) {
    Options.RestoreDefaults();
    Options.SetStoreVersion(AVersion);
  }
  TQXStorage* Open(TQXStorageMode AMode) {
    if (AMode == TQXStorageMode::smRead) Stream.SetPosition(0);
    Storage.reset(Xml ? static_cast<TQXStorage*>(new TQXXMLStorage(&Options)) : new TQXBinStorage(&Options));
    Storage->Open(String(), &Stream, AMode);
    return Storage.get();
  }
  void Close() { Storage->Close(); }
};

}  // namespace QuonixTest
