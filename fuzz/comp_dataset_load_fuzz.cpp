// Bytes from outside loaded into a dataset: the first byte chooses the binary or the XML storage,
// the rest is the stored document. A damaged document may only end in a coded storage error,
// with the dataset closed, no table attached and nothing left in its manager but what it held
// before; a document that loads opens the dataset, and every field of every record can be read.
#include <cstddef>
#include <cstdint>

#include "RtlStream.h"
#include "uQXCompDataSet_fixture.h"
#include "uQXStanError.h"

using namespace Quonix;
using namespace Quonix::Testing;

namespace {

void ReadAll(TDataSet* ADataSet, int ADepth) {
  for (ADataSet->First(); !ADataSet->GetEOF(); ADataSet->Next()) {
    TFields* fields = ADataSet->GetFields();
    for (int i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      (void)field->GetIsNull();
      (void)field->GetAsVariant();
      if (auto* nested = dynamic_cast<TDataSetField*>(field); nested && ADepth < 4)
        if (TDataSet* detail = nested->GetNestedDataSet(); detail && detail->GetActive()) ReadAll(detail, ADepth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TQXStorageFormat format = (data[0] & 1) ? TQXStorageFormat::sfXML : TQXStorageFormat::sfBinary;
  TMemoryStream input;
  input.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
  input.SetPosition(0);
  TQXDatSManager manager;
  TTestDataSet ds;
  ds.Manager = &manager;
  try {
    ds.LoadFromStream(&input, format);
  } catch (const EQXException& e) {
    const int code = e.GetQXCode();
    if (code < 710 || code > 718) __builtin_trap();
    if (ds.GetActive() || manager.GetTables()->GetCount() != 0) __builtin_trap();
    if (ds.GetTable() != nullptr) __builtin_trap();
    return 0;
  }
  if (!ds.GetActive()) __builtin_trap();
  ReadAll(&ds, 0);
  return 0;
}
