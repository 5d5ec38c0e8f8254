// A storable object written with one storage format into memory and read back, as the drivers'
// native exceptions are stored and reloaded.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "RtlStream.h"
#include "uQXStanStorage.h"

namespace QuonixTest {

using namespace Quonix;

// AObject saved with TStorage, then loaded again; the stream must name AStoredName.
template <class TStorage>
std::unique_ptr<TObject> StoreAndLoad(TObject* AObject, const String& AStoredName) {
  TMemoryStream stream;
  {
    TStorage storage;
    storage.Open(String(), &stream, TQXStorageMode::smWrite);
    storage.SaveObject(AObject);
    storage.Close();
  }
  stream.SetPosition(0);
  TStorage storage;
  storage.Open(String(), &stream, TQXStorageMode::smRead);
  EXPECT_TRUE(storage.TestObject(AStoredName));
  return storage.LoadObject();
}

}  // namespace QuonixTest
