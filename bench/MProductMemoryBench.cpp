// What one product instance holds: the live heap bytes of one creation, initialisation and set-up (512-sample
// blocks, stereo, 48 kHz), grouped by the function that asked for them (the first caller outside the allocators and
// containers), the largest printed first with the part of it in resident pages (a page an earlier, freed block
// touched counts as resident), what the five largest asked through, and the callers making the most heap calls
// meanwhile; and the resident memory per instance over eight instances beside the heap the allocator handed out for
// them (reserved room never touched is heap but not resident), each beside the aim (8 MB), also for instances that
// load full settings after their set-up. The heap calls of this program are counted through its own malloc
// family, which forwards to glibc's.

#include "MAdapterBenchSupport.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"

#include <benchmark/benchmark.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern "C"
{
  void* __libc_malloc(std::size_t);
  void* __libc_calloc(std::size_t, std::size_t);
  void* __libc_realloc(void*, std::size_t);
  void* __libc_memalign(std::size_t, std::size_t);
  void __libc_free(void*);
}

namespace
{
  constexpr int Depth = 12;

  struct Live
  {
    std::size_t size;
    void* frames[Depth];
    int count;
  };

  // Only while a measurement runs; the table's own allocations pass untracked (the guard below).
  std::atomic<bool> tracking{false};
  // Every heap call of the measurement, freed or not: where creation allocates repeatedly.
  struct Call
  {
    void* frames[Depth];
    int count;
  };
  thread_local bool inside = false;
  std::mutex tableLock;

  std::unordered_map<void*, Live>& Table()
  {
    static auto* table = new std::unordered_map<void*, Live>();
    return *table;
  }

  std::vector<Call>& Calls()
  {
    static auto* calls = new std::vector<Call>();
    return *calls;
  }

  void Note(void* p, std::size_t size)
  {
    if (!p || !tracking.load(std::memory_order_relaxed) || inside)
      return;
    inside = true;
    Live live{size, {}, 0};
    live.count = backtrace(live.frames, Depth);
    {
      std::lock_guard<std::mutex> hold(tableLock);
      Table()[p] = live;
      Call call{};
      std::memcpy(call.frames, live.frames, sizeof call.frames);
      call.count = live.count;
      Calls().push_back(call);
    }
    inside = false;
  }

  void Forget(void* p)
  {
    if (!p || inside || !tracking.load(std::memory_order_relaxed))
      return;
    inside = true;
    {
      std::lock_guard<std::mutex> hold(tableLock);
      Table().erase(p);
    }
    inside = false;
  }
} // namespace

extern "C"
{
  void* malloc(std::size_t size)
  {
    void* p = __libc_malloc(size);
    Note(p, size);
    return p;
  }
  void* calloc(std::size_t n, std::size_t size)
  {
    void* p = __libc_calloc(n, size);
    Note(p, n * size);
    return p;
  }
  void* realloc(void* old, std::size_t size)
  {
    void* p = __libc_realloc(old, size);
    if (p)
    {
      Forget(old);
      Note(p, size);
    }
    return p;
  }
  void* memalign(std::size_t alignment, std::size_t size)
  {
    void* p = __libc_memalign(alignment, size);
    Note(p, size);
    return p;
  }
  void* aligned_alloc(std::size_t alignment, std::size_t size)
  {
    return memalign(alignment, size);
  }
  int posix_memalign(void** out, std::size_t alignment, std::size_t size)
  {
    void* p = memalign(alignment, size);
    if (!p)
      return ENOMEM;
    *out = p;
    return 0;
  }
  void free(void* p)
  {
    Forget(p);
    __libc_free(p);
  }
}

namespace
{
  std::string Resolve(void* address);

  /// The function at `address`, demangled, without its arguments; looked up once per address.
  std::string const& Name(void* address)
  {
    static auto* names = new std::unordered_map<void*, std::string>();
    auto found = names->find(address);
    if (found == names->end())
      found = names->emplace(address, Resolve(address)).first;
    return found->second;
  }

  std::string Resolve(void* address)
  {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_sname)
      return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    // The function's name without its argument list.
    if (std::size_t const open = name.find('('); open != std::string::npos)
      name.resize(open);
    return name;
  }

  /// Allocators, containers and helpers that only pass a request on: the holder is their caller.
  bool PassesOn(std::string const& name)
  {
    static char const* const prefixes[] = {"malloc", "calloc", "realloc", "memalign", "aligned_alloc", "posix_memalign",
                                           "operator new", "std::", "__gnu_cxx", "MEventBlocks",
                                           "MListDetail", "MListT", "MStaticList", "MBuffer", "MStringT",
                                           "MHashMap", "MThreadCachedPool", "MImmortal", "MMemoryPool", "(anonymous",
                                           "MTemp", "MChainList", "?", "MArray", "MStringSet", "MStringList",
                                           "MEvent<", "MEventTarget::Register", "MEventTarget::AddRegistration",
                                           "MEventBase", "MPtr", "MFFT<", "MSmoothingGauss<"};
    for (char const* p : prefixes)
      if (name.rfind(p, 0) == 0)
        return true;
    return false;
  }

  /// The frame index of the first caller outside the allocators and containers (`count` when there is none).
  int HolderFrame(void* const* frames, int count)
  {
    for (int i = 1; i < count; ++i)
      if (!PassesOn(Name(frames[i])))
        return i;
    return count;
  }

  std::string Holder(void* const* frames, int count)
  {
    int const i = HolderFrame(frames, count);
    return i < count ? Name(frames[i]) : std::string("?");
  }

  /// What a holder asked through: the frame it called (an allocator, a container, a pooled block).
  std::string Through(void* const* frames, int count)
  {
    int const i = HolderFrame(frames, count);
    return i > 1 && i < count ? Name(frames[i - 1]) : std::string("?");
  }

  constexpr double AimMegabytes = 8.0;

  /// The bytes of [p, p + size) that lie in resident pages (a page shared with other blocks counts for the part in
  /// this one).
  std::size_t ResidentPart(void* p, std::size_t size)
  {
    if (size == 0)
      return 0;
    std::uintptr_t const page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::uintptr_t const begin = std::uintptr_t(p), end = begin + size;
    std::uintptr_t const first = begin & ~(page - 1);
    std::size_t const pages = std::size_t((end - first + page - 1) / page);
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(first), pages * page, in.data()) != 0)
      return 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < pages; ++i)
      if (in[i] & 1)
      {
        std::uintptr_t const a = std::max(begin, first + i * page), b = std::min(end, first + (i + 1) * page);
        bytes += std::size_t(b - a);
      }
    return bytes;
  }

  long ResidentBytes()
  {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
      std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
  }

  /// Bytes in use from the allocator, its own large mappings included.
  double HeapInUse()
  {
    struct mallinfo2 const info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
  }

  void BM_ProductMemoryHolders(benchmark::State& state)
  {
    // The library's globals, pools and codecs come with the first instance: made before the measurement.
    { MAdapterBench::Product warm; }
    for (auto _ : state)
    {
      Table().reserve(1 << 20);
      tracking = true;
      auto product = std::make_unique<MAdapterBench::Product>();
      // Taken out under the lock, named outside it: naming takes the loader's lock, which other threads may hold.
      std::vector<Live> live;
      std::vector<std::size_t> resident;
      std::vector<Call> calls;
      {
        std::lock_guard<std::mutex> hold(tableLock);
        tracking = false;
        inside = true;
        live.reserve(Table().size());
        resident.reserve(Table().size());
        for (auto const& entry : Table())
        {
          live.push_back(entry.second);
          resident.push_back(ResidentPart(entry.first, entry.second.size));
        }
        calls.swap(Calls());
        Table().clear();
        inside = false;
      }
      inside = true;
      struct Held
      {
        std::size_t bytes = 0, blocks = 0, resident = 0;
      };
      std::map<std::string, Held> holders;
      std::size_t total = 0, totalResident = 0;
      for (std::size_t k = 0; k < live.size(); ++k)
      {
        Live const& block = live[k];
        auto& h = holders[Holder(block.frames, block.count)];
        h.bytes += block.size;
        h.resident += resident[k];
        ++h.blocks;
        total += block.size;
        totalResident += resident[k];
      }
      std::vector<std::pair<std::string, Held>> sorted(holders.begin(), holders.end());
      std::sort(sorted.begin(), sorted.end(), [](auto const& a, auto const& b) { return a.second.bytes > b.second.bytes; });
      std::fprintf(stderr, "Live heap of one product: %.2f MB (%.2f MB in resident pages; aim %.0f MB) in %zu holders\n",
                   double(total) / 1048576.0, double(totalResident) / 1048576.0, AimMegabytes, sorted.size());
      for (std::size_t i = 0; i < sorted.size() && i < 25; ++i)
        std::fprintf(stderr, "  %9.1f kB (%9.1f kB resident) %7zu blocks  %s\n", double(sorted[i].second.bytes) / 1024.0,
                     double(sorted[i].second.resident) / 1024.0, sorted[i].second.blocks, sorted[i].first.c_str());
      // The five largest holders by what they asked through: a holder of one large object and one of many pooled
      // lists need different levers.
      for (std::size_t i = 0; i < sorted.size() && i < 5; ++i)
      {
        std::map<std::string, std::size_t> through;
        for (Live const& block : live)
          if (Holder(block.frames, block.count) == sorted[i].first)
            through[Through(block.frames, block.count)] += block.size;
        std::vector<std::pair<std::string, std::size_t>> byBytes(through.begin(), through.end());
        std::sort(byBytes.begin(), byBytes.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
        std::fprintf(stderr, "  %s, through:\n", sorted[i].first.c_str());
        for (std::size_t k = 0; k < byBytes.size() && k < 4; ++k)
          std::fprintf(stderr, "    %9.1f kB  %s\n", double(byBytes[k].second) / 1024.0, byBytes[k].first.c_str());
      }
      state.counters["heap_MB"] = double(total) / 1048576.0;
      state.counters["heap_resident_MB"] = double(totalResident) / 1048576.0;
      state.counters["aim_MB"] = AimMegabytes;
      {
        std::map<std::string, std::size_t> callers;
        for (Call const& call : calls)
          ++callers[Holder(call.frames, call.count)];
        std::vector<std::pair<std::string, std::size_t>> byCount(callers.begin(), callers.end());
        std::sort(byCount.begin(), byCount.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
        std::fprintf(stderr, "Heap calls of the creation, initialisation and set-up: %zu\n", calls.size());
        for (std::size_t i = 0; i < byCount.size() && i < 15; ++i)
          std::fprintf(stderr, "  %7zu calls  %s\n", byCount[i].second, byCount[i].first.c_str());
        state.counters["heap_calls"] = double(calls.size());
      }
      inside = false;
      product.reset();
    }
  }
  BENCHMARK(BM_ProductMemoryHolders)->Iterations(1)->Unit(benchmark::kMillisecond);

  /// The resident and heap growth per instance of eight instances made (and `prepared`) in turn, one block each:
  /// what the first blocks touch counts too.
  template<class Prepare>
  void MeasureEightInstances(benchmark::State& state, Prepare prepare)
  {
    for (auto _ : state)
    {
      malloc_trim(0);
      long const before = ResidentBytes();
      double const heapBefore = HeapInUse();
      std::vector<std::unique_ptr<MAdapterBench::Product>> products;
      for (int i = 0; i < 8; ++i)
      {
        products.push_back(std::make_unique<MAdapterBench::Product>());
        prepare(*products.back());
      }
      MAdapterBench::Buffers buffers;
      for (auto& p : products)
        p->iface.ProcessAudio(buffers.inPointers, buffers.outPointers, MAdapterBench::Block);
      long const after = ResidentBytes();
      state.counters["resident_MB_per_instance"] = double(after - before) / 8.0 / 1048576.0;
      state.counters["heap_MB_per_instance"] = (HeapInUse() - heapBefore) / 8.0 / 1048576.0;
      state.counters["aim_MB"] = AimMegabytes;
    }
  }

  void BM_ProductResidentPerInstance(benchmark::State& state)
  {
    { MAdapterBench::Product warm; }
    MeasureEightInstances(state, [](MAdapterBench::Product&) {});
  }
  BENCHMARK(BM_ProductResidentPerInstance)->Iterations(1)->Unit(benchmark::kMillisecond);

  /// The settings through `store` as a settings file or the embedded default loads them (the graph and the core's
  /// own, under the busy and processing locks, the parameter list rebuilt once).
  void StoreFullSettings(MAudioPlugin& plugin, MXmlItem& item, unsigned char flags)
  {
    MAudioPluginAvoidInitializeParameters hold(plugin);
    MLockerT<1> busy(&plugin.GetBusyLock(), true, 1);
    MLockerT<1> processing(&plugin.GetProcessingLock(), true, 1);
    MXmlStore store(flags, item);
    plugin.StoreCustomPluginBaseSettings(store);
  }

  // The same over instances that each load a set-up instance's full settings before their block: what such a load
  // brings back beyond creation and set-up. Run alone: after the other cases the heap figure counts reused blocks.
  void BM_ProductResidentPerInstanceAfterFullSettingsLoad(benchmark::State& state)
  {
    MXmlItem saved;
    {
      MAdapterBench::Product source;
      StoreFullSettings(source.Plugin(), saved, 1);
    }
    MeasureEightInstances(state,
                          [&saved](MAdapterBench::Product& product)
                          {
                            MXmlItem copy;
                            copy = saved;
                            StoreFullSettings(product.Plugin(), copy, 0);
                          });
  }
  BENCHMARK(BM_ProductResidentPerInstanceAfterFullSettingsLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

  /// The pooled block a handler list of `count` handlers occupies: a 16-byte header and room doubled from one
  /// handler (32 bytes each) in the pool's classes of 48, 80, 144 and 272 bytes; a larger list is a heap block.
  std::size_t HandlerBlockBytes(int count)
  {
    if (count <= 0)
      return 0;
    std::size_t capacity = 1;
    while (capacity < std::size_t(count))
      capacity *= 2;
    return 16 + 32 * capacity;
  }

  // The registry's share of one instance, counted from the product's own list: the parameters the host sees, the
  // handlers (and sink places) bound to each of their events (the owner's entry, whose chain serves every nesting
  // level, the top entry's re-send and any relayed entry that listens on its own, besides editors and controllers) and
  // the pooled bytes those handler lists occupy, beside the entries of the top list and the levels of their chains.
  // What the holders above give as whole slabs of the event pool, this gives as the lists alive in them.
  void BM_ProductRegistryCensus(benchmark::State& state)
  {
    for (auto _ : state)
    {
      auto product = std::make_unique<MAdapterBench::Product>();
      MAudioPlugin& top = product->Plugin();
      std::vector<MParameter*> parameters;
      {
        std::unordered_map<MParameter*, int> seen;
        for (int i = 0; i < top.GetAutomationCount(); ++i)
          if (seen.emplace(top.GetAutomationParameter(i), 1).second)
            parameters.push_back(top.GetAutomationParameter(i));
      }
      char const* const names[] = {"OnEditedChange", "OnTouch", "OnSendAutomation", "OnStartAutomation",
                                   "OnEditedDeferred", "OnProcessingChange"};
      long long handlers[6] = {};
      long long sinks[4] = {};
      double bytes[6] = {};
      std::map<int, int> levels;
      for (MParameter* parameter : parameters)
      {
        int const counts[6] = {parameter->OnEditedChange.GetHandlerCount(),
                               parameter->OnTouch.GetHandlerCount(),
                               parameter->OnSendAutomation.GetHandlerCount(),
                               parameter->OnStartAutomation.GetHandlerCount(),
                               parameter->OnEditedDeferred.GetHandlerCount(),
                               parameter->OnProcessingChange.GetHandlerCount()};
        using Sink = MParameterAutomationSink;
        Sink::Kind const kinds[4] = {Sink::EditedChange, Sink::Touch, Sink::SendAutomation, Sink::StartAutomation};
        for (int e = 0; e < 6; ++e)
        {
          handlers[e] += counts[e];
          bytes[e] += double(HandlerBlockBytes(counts[e]));
        }
        for (int e = 0; e < 4; ++e)
          sinks[e] += parameter->GetSink(kinds[e]) ? 1 : 0;
        ++levels[counts[1] + (parameter->GetSink(Sink::Touch) ? 1 : 0)];
      }
      double totalBytes = 0.0;
      long long totalHandlers = 0;
      std::fprintf(stderr, "Top list: %d entries over %zu parameters\n", top.GetAutomationCount(), parameters.size());
      for (int e = 0; e < 6; ++e)
      {
        std::fprintf(stderr, "  %-18s %7lld handlers  %8.1f kB in lists  %7lld in sink places\n", names[e], handlers[e],
                     bytes[e] / 1024.0, e < 4 ? sinks[e] : 0LL);
        totalHandlers += handlers[e];
        totalBytes += bytes[e];
      }
      std::fprintf(stderr, "  parameters by the listeners of OnTouch, handlers and sink (the entries that bind them):");
      for (auto const& [count, n] : levels)
        std::fprintf(stderr, " %d:%d", count, n);
      std::fprintf(stderr, "\n");
      // The levels a listed parameter is relayed through, from its owner's entry up to the top list's.
      std::map<int, int> chains;
      int relayEntries = 0;
      for (int i = 0; i < top.GetAutomationCount(); ++i)
      {
        int length = 1;
        for (MAudioPluginBase::MAutomaton const* down = top.GetAutomation(i).GetDown(); down; down = down->GetDown())
          ++length;
        relayEntries += length - 1;
        ++chains[length];
      }
      std::fprintf(stderr, "  top entries by the levels of their chains:");
      for (auto const& [length, n] : chains)
        std::fprintf(stderr, " %d:%d", length, n);
      std::fprintf(stderr, "\n");
      state.counters["chained_entries_below_top"] = double(relayEntries);
      state.counters["top_entries"] = double(top.GetAutomationCount());
      state.counters["parameters"] = double(parameters.size());
      state.counters["handlers"] = double(totalHandlers);
      state.counters["handler_list_MB"] = totalBytes / 1048576.0;
      state.counters["entry_bytes"] = double(sizeof(MAudioPluginBase::MAutomaton));
      state.counters["parameter_bytes"] = double(sizeof(MParameter));
    }
  }
  BENCHMARK(BM_ProductRegistryCensus)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
