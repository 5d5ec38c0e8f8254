// Loading a file of 1,000 definitions, definition lookups under many reader threads, and option
// keys streamed into and out of option sets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RtlFiles.h"
#include "uQXStanDef.h"

using namespace Quonix;

namespace {

constexpr int C_Count = 1000;

// A definitions file in a private folder, removed at exit.
class TDefFile {
 public:
  TDefFile() {
    std::string t = Utf8Encode(GetTempDir()) + "/qxdefbench.XXXXXX";
    FDir = ::mkdtemp(t.data());
    std::ofstream f(FDir + "/defs.ini");
    f << "[Base]\nDriverID=SQLite\nPooled=True\n";
    for (int i = 0; i < C_Count - 1; ++i)
      f << "[Def" << i << "]\nParent=Base\nDatabase=$(APP)/db" << i << ".sqlite\nUser_Name=u" << i
        << "\nPassword=p" << i << "\nServer=host" << i % 17 << "\nPort=" << 5000 + i << "\n";
  }
  ~TDefFile() { std::filesystem::remove_all(FDir); }
  String FileName() const { return Utf8ToString(FDir + "/defs.ini"); }

 private:
  std::string FDir;
};

TDefFile& File() {
  static TDefFile f;
  return f;
}

IPtr<IQXStanDefinitions> NewList() {
  IPtr<IQXStanDefinitions> list;
  QXCreateInterface(list);
  list->GetStorage()->SetFileName(File().FileName());
  return list;
}

void BM_LoadThousandDefinitions(benchmark::State& state) {
  for (auto _ : state) {
    IPtr<IQXStanDefinitions> list = NewList();
    list->Load();
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.SetItemsProcessed(state.iterations() * C_Count);
}
BENCHMARK(BM_LoadThousandDefinitions)->Unit(benchmark::kMillisecond);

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
