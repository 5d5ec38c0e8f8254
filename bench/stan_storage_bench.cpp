// Binary and XML storage write and read rates (bytes per second) for a tree of 100,000 records,
// each an object with an integer, a string, a float, an enumeration and three column values. The
// XML read is measured beside pugixml reading the same document by hand.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

#include "uQXStanStorage.h"

using namespace Quonix;

namespace {

// Times one fixed record tree written to and read back from memory streams through the binary and
// XML storages. WriteTree lays the document out and ReadTree takes it in with the same names,
// order, types and defaults, so a change to one needs the same change in the other. The read
// benchmarks build their document once before the timed loop; the write benchmark makes a new
// stream and storage on each pass. Byte rates come from the size of the produced document, item
// rates from CRecords.
constexpr int CRecords = 100000;

void WriteTree(TQXStorage& s) {
  s.WriteObjectBegin(u"Table");
  s.WriteString(u"Name", u"Orders", String());
  for (int i = 0; i < CRecords; ++i) {
    s.WriteObjectBegin(u"Row");
    s.WriteInteger(u"RowID", i, -1);
    s.WriteString(u"State", u"Inserted", String());
    // Row 0 has weight 0, equal to the default given here and in ReadTree, so it reads back as 0
    // whether or not the member was stored.
    s.WriteFloat(u"Weight", i * 0.5, 0);
    s.WriteEnum(u"Type", TQXDataType::dtInt32, TQXDataType::dtUnknown);
    const int64_t id = i;
    const double amount = i * 1.25;
    s.WriteValue(u"ID", 0, TQXDataType::dtInt64, &id, 8);
    s.WriteValue(u"Amount", 1, TQXDataType::dtDouble, &amount, 8);
    // The length counts UTF-16 characters, 12 for this text, while the two numeric values above
    // give theirs in bytes.
    s.WriteValue(u"Note", 2, TQXDataType::dtWideString, u"a short note", 12);
    s.WriteObjectEnd(u"Row");
  }
  s.WriteObjectEnd(u"Table");
}

int64_t ReadTree(TQXStorage& s) {
  int64_t sum = 0;
  s.ReadObjectBegin(u"Table");
  s.ReadString(u"Name", String());
  // No row count is stored, so the loop runs until the next object is not a Row.
  while (s.TestObject(u"Row")) {
    s.ReadObjectBegin(u"Row");
    sum += s.ReadInteger(u"RowID", -1);
    sum += static_cast<int64_t>(s.ReadString(u"State", String()).size());
    sum += static_cast<int64_t>(s.ReadFloat(u"Weight", 0));
    sum += Ord(s.ReadEnum(u"Type", TQXDataType::dtUnknown));
    void* buff;
    uint32_t len;
    // buff and len are set by the call, so they may be used only after it returned true and before
    // the next ReadValue replaces them.
    if (s.ReadValue(u"ID", 0, TQXDataType::dtInt64, buff, len)) sum += *static_cast<int64_t*>(buff);
    if (s.ReadValue(u"Amount", 1, TQXDataType::dtDouble, buff, len))
      sum += static_cast<int64_t>(*static_cast<double*>(buff));
    if (s.ReadValue(u"Note", 2, TQXDataType::dtWideString, buff, len)) sum += len;
    s.ReadObjectEnd(u"Row");
  }
  s.ReadObjectEnd(u"Table");
  return sum;
}

template <class TStorageT>
void BM_StorageWrite(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream stream;
    TStorageT s;
    s.Open(String(), &stream, TQXStorageMode::smWrite);
    WriteTree(s);
    s.Close();
    // Taken after Close, so anything the storage writes while closing is counted too.
    bytes = stream.GetSize();
    benchmark::DoNotOptimize(stream.GetMemory());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * CRecords);
}
BENCHMARK_TEMPLATE(BM_StorageWrite, TQXBinStorage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StorageWrite, TQXXMLStorage)->Unit(benchmark::kMillisecond);

template <class TStorageT>
void BM_StorageRead(benchmark::State& state) {
  TMemoryStream stream;
  {
    // The inner scope destroys the writer before the stream it points to is read.
    TStorageT s;
    s.Open(String(), &stream, TQXStorageMode::smWrite);
    WriteTree(s);
  }
  for (auto _ : state) {
    // The write and each read move the stream's position, so every pass must rewind first.
    stream.SetPosition(0);
    TStorageT s;
    s.Open(String(), &stream, TQXStorageMode::smRead);
    benchmark::DoNotOptimize(ReadTree(s));
  }
  state.SetBytesProcessed(state.iterations() * stream.GetSize());
  state.SetItemsProcessed(state.iterations() * CRecords);
}
BENCHMARK_TEMPLATE(BM_StorageRead, TQXBinStorage)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StorageRead, TQXXMLStorage)->Unit(benchmark::kMillisecond);

// Anchor: the same XML document copied once, parsed by pugixml and its attributes read by name
// into the same sum.
void BM_StorageRead_Pugixml(benchmark::State& state) {
  TMemoryStream stream;
  {
    TQXXMLStorage s;
    s.Open(String(), &stream, TQXStorageMode::smWrite);
    WriteTree(s);
  }
  const char* memory = static_cast<const char*>(stream.GetMemory());
  const size_t size = static_cast<size_t>(stream.GetSize());
  auto toInt = [](const char* t) {
    int64_t v = 0;
    // Text that is no number, such as the empty value of an absent attribute, leaves v at 0.
    std::from_chars(t, t + std::strlen(t), v);
    return v;
  };
  auto toDouble = [](const char* t) {
    double v = 0;
    std::from_chars(t, t + std::strlen(t), v);
    return v;
  };
  for (auto _ : state) {
    pugi::xml_document doc;
    // load_buffer parses a private copy, so the stream's memory stays intact for the next pass.
    doc.load_buffer(memory, size);
    int64_t sum = 0;
    pugi::xml_node table = doc.document_element();
    sum += static_cast<int64_t>(std::strlen(table.attribute("Name").value()));
    // Apart from its type, row 3 adds 3 for RowID, 8 for Inserted, 1 for weight 1.5, 3 for ID, 3
    // for amount 3.75 and 12 for the note, 30 in all.
    for (pugi::xml_node row = table.child("Row"); row; row = row.next_sibling("Row")) {
      sum += toInt(row.attribute("RowID").value());
      sum += static_cast<int64_t>(std::strlen(row.attribute("State").value()));
      sum += static_cast<int64_t>(toDouble(row.attribute("Weight").value()));
      sum += std::strcmp(row.attribute("Type").value(), "Int32") == 0 ? 3 : 0;
      sum += toInt(row.attribute("ID").value());
      sum += static_cast<int64_t>(toDouble(row.attribute("Amount").value()));
      sum += static_cast<int64_t>(std::strlen(row.attribute("Note").value()));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.SetItemsProcessed(state.iterations() * CRecords);
}
BENCHMARK(BM_StorageRead_Pugixml)->Unit(benchmark::kMillisecond);

}  // namespace
