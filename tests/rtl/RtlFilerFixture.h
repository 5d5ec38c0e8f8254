// A filer that records what a persistent object declares through DefineProperties, hands it
// the binary values of Stored to read, and, while Writing, keeps what its binary writers write.
#pragma once

#include <utility>
#include <vector>

#include "RtlClasses.h"
#include "RtlStream.h"

namespace Quonix::Testing {

class TRecordingFiler : public TFiler {
 public:
  struct TDeclared {
    String Name;
    bool Binary, HasData, Readable, Writable;
  };
  std::vector<TDeclared> Declared;
  // The binary values to read back, by name.
  std::vector<std::pair<String, TBytes>> Stored;
  // Writing: each binary property that has data is written into Written.
  bool Writing = false;
  std::vector<std::pair<String, TBytes>> Written;

  void DefineProperty(const String& AName, TReaderProc AReadData, TWriterProc AWriteData, bool AHasData) override {
    Declared.push_back({AName, false, AHasData, bool(AReadData), bool(AWriteData)});
  }
  void DefineBinaryProperty(const String& AName, TStreamProc AReadData, TStreamProc AWriteData,
                            bool AHasData) override {
    Declared.push_back({AName, true, AHasData, bool(AReadData), bool(AWriteData)});
    if (Writing) {
      if (AHasData && AWriteData) {
        TMemoryStream stream;
        AWriteData(&stream);
        const auto* data = static_cast<const uint8_t*>(stream.GetMemory());
        Written.emplace_back(AName, TBytes(data, data + stream.GetSize()));
      }
      return;
    }
    for (const auto& [name, bytes] : Stored)
      if (name == AName && AReadData) {
        TBytesStream stream(bytes);
        AReadData(&stream);
      }
  }
};

}  // namespace Quonix::Testing
