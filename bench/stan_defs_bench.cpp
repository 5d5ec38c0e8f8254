// Loading definition files (1,000 to 16,000 definitions, and one definition of 100,000 keys)
// beside reading the same file into lines, definition lookups under many reader threads, and
// option keys streamed into and out of option sets. Load time per definition (items/s) should not
// fall as the file grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "RtlFiles.h"
#include "uQXStanDef.h"

using namespace Quonix;

namespace {

constexpr int C_Count = 1000;

// A definitions file in a private folder, removed at exit: ACount definitions with a common
// parent, or (AKeys > 0) one definition with that many keys.
class TDefFile {
 public:
  TDefFile(int ACount, int AKeys = 0) {
    std::string t = Utf8Encode(GetTempDir()) + "/qxdefbench.XXXXXX";
    FDir = ::mkdtemp(t.data());
    std::ofstream f(FDir + "/defs.ini");
    f << "[Base]\nDriverID=SQLite\nPooled=True\n";
    for (int i = 0; i < ACount - 1; ++i)
      f << "[Def" << i << "]\nParent=Base\nDatabase=$(APP)/db" << i << ".sqlite\nUser_Name=u" << i
        << "\nPassword=p" << i << "\nServer=host" << i % 17 << "\nPort=" << 5000 + i << "\n";
    if (AKeys > 0) f << "[Wide]\n";
    for (int i = 0; i < AKeys; ++i) f << "Key" << i << "=value " << i << "\n";
  }
  ~TDefFile() { std::filesystem::remove_all(FDir); }
  String FileName() const { return Utf8ToString(FDir + "/defs.ini"); }
  std::string NativeName() const { return FDir + "/defs.ini"; }

 private:
  std::string FDir;
};

TDefFile& File(int ACount = C_Count, int AKeys = 0) {
  static std::map<std::pair<int, int>, std::unique_ptr<TDefFile>> files;
  auto& f = files[{ACount, AKeys}];
  if (!f) f = std::make_unique<TDefFile>(ACount, AKeys);
  return *f;
}

IPtr<IQXStanDefinitions> NewList(const TDefFile& AFile = File()) {
  IPtr<IQXStanDefinitions> list;
  QXCreateInterface(list);
  list->GetStorage()->SetFileName(AFile.FileName());
  return list;
}

void BM_LoadDefinitions(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TDefFile& file = File(count);
  for (auto _ : state) {
    IPtr<IQXStanDefinitions> list = NewList(file);
    list->Load();
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LoadDefinitions)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The anchor: the same file read and cut into lines with the standard library.
void BM_ReadLinesAnchor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const TDefFile& file = File(count);
  for (auto _ : state) {
    std::ifstream in(file.NativeName());
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) lines += line.empty() ? 0 : 1;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadLinesAnchor)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond);

// One definition with many keys: per key, the cost should not grow with their number.
void BM_LoadOneDefinitionWithKeys(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const TDefFile& file = File(1, keys);
  for (auto _ : state) {
    IPtr<IQXStanDefinitions> list = NewList(file);
    benchmark::DoNotOptimize(list->FindDefinition(u"Wide")->GetAsString(u"Key0"));
  }
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_LoadOneDefinitionWithKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each reader thread finds a definition by name under the read lock and reads an inherited value.
IPtr<IQXStanDefinitions> GShared;

void BM_LookupsUnderReaders(benchmark::State& state) {
  if (state.thread_index() == 0) {
    GShared = NewList();
    GShared->Load();
    for (int i = 0; i < C_Count - 1; ++i)  // parents resolved once, as a warm list has them
      GShared->FindDefinition(u"Def" + IntToStr(i))->GetAsString(u"DriverID");
  }
  int i = state.thread_index();
  for (auto _ : state) {
    GShared->BeginRead();
    IPtr<IQXStanDefinition> d = GShared->FindDefinition(u"Def" + IntToStr(i % (C_Count - 1)));
    benchmark::DoNotOptimize(d->GetAsString(u"DriverID"));
    GShared->EndRead();
    i += 7;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) GShared = nullptr;
}
BENCHMARK(BM_LookupsUnderReaders)->Threads(1)->Threads(16)->UseRealTime();


// Option keys as a connection reads them when it opens: a private definition with its own keys
// over a named one with more, into the four option sets; and writing them back.
struct TOptionKeys {
  IPtr<IQXStanConnectionDef> Base, Own;
  IPtr<IQXStanOptions> Opts{new TQXOptionsContainer(nullptr, TQXFetchOptions::StaticClass(),
                                                    TQXUpdateOptions::StaticClass(),
                                                    TQXTopResourceOptions::StaticClass(), nullptr)};
  TOptionKeys() {
    QXCreateInterface(Base);
    QXCreateInterface(Own);
    for (const char16_t* l : {u"DriverID=PG", u"FetchOptions.AssignedValues= [evMode, evRowsetSize]",
                              u"FetchOptions.Mode= fmAll", u"FetchOptions.RowsetSize= 200",
                              u"FormatOptions.OwnMapRules= True",
                              u"FormatOptions.MapRules= < item SourceDataType = dtBCD TargetDataType = dtDouble end>",
                              u"ResourceOptions.CmdExecTimeout= 30000"})
      Base->GetParams()->Add(l);
    for (const char16_t* l : {u"Server=db1", u"FetchOptions.RowsetSize= 500", u"UpdateOptions.LockWait= True",
                              u"FormatOptions.FmtDisplayDate= 'yyyy-mm-dd'"})
      Own->GetParams()->Add(l);
    Own->SetParentDefinition(Base.Get());
  }
  void Read() {
    Own->ReadOptions(Opts->GetFormatOptions(), Opts->GetUpdateOptions(), Opts->GetFetchOptions(),
                     Opts->GetResourceOptions());
  }
};

void BM_ReadOptionKeys(benchmark::State& state) {
  TOptionKeys k;
  for (auto _ : state) k.Read();
}
BENCHMARK(BM_ReadOptionKeys);

void BM_WriteOptionKeys(benchmark::State& state) {
  TOptionKeys k;
  k.Read();
  for (auto _ : state)
    k.Own->WriteOptions(k.Opts->GetFormatOptions(), k.Opts->GetUpdateOptions(), k.Opts->GetFetchOptions(),
                        k.Opts->GetResourceOptions());
}
BENCHMARK(BM_WriteOptionKeys);

}  // namespace
