#include "support/MLibraryProbe.h"

#include "support/MAllocationCounter.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Leaves out the allocation routes further down; the wait routes stay in both kinds of build.
#define VH_PROBE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VH_PROBE_SANITIZED 1
#endif
#endif

namespace
{
  // Per thread, so a wait on another thread never disturbs the one being measured. The depth
  // allows nested counters.
  thread_local int WaitArmed = 0;
  thread_local long long WaitCount = 0;
  thread_local char const* FirstWait = "";

  void CountWait(char const* name) noexcept
  {
    if (WaitArmed)
    {
      // Only the first wait after a reset leaves its name. The pointer is kept, not the text, so
      // callers must pass strings that live as long as the program.
      if (WaitCount++ == 0)
        FirstWait = name;
    }
  }

  /// The definitions the routes forward to, as the program itself would call them: a sanitizer's interceptor
  /// where one runs (ThreadSanitizer must see every lock), else the C library's. The routes are not exported, so
  /// the look-up never finds them. Looked up at Attach, so that no route calls dlsym on an armed thread.
  enum Real
  {
    // Each value indexes both RealNames and Reals, so a new entry needs its name at the same
    // position in RealNames, before RealCount.
    MutexLock,
    RwRead,
    RwWrite,
    CondWait,
    CondTimedWait,
    Join,
    SemWait,
    SemTimedWait,
    Yield,
    Usleep,
    Sleep,
    Nanosleep,
    ClockNanosleep,
    Syscall,
    PosixMemalign,
    AlignedAlloc,
    Memalign,
    NewPlain,
    NewArray,
    NewNothrow,
    NewArrayNothrow,
    NewAligned,
    NewArrayAligned,
    NewAlignedNothrow,
    NewArrayAlignedNothrow,
    RealCount
  };
  // Symbol names as dlsym expects them. The _Zn entries are the mangled forms of operator new and
  // new[], where m is the unsigned long that size_t is on x86-64.
  char const* const RealNames[RealCount] = {"pthread_mutex_lock",
                                            "pthread_rwlock_rdlock",
                                            "pthread_rwlock_wrlock",
                                            "pthread_cond_wait",
                                            "pthread_cond_timedwait",
                                            "pthread_join",
                                            "sem_wait",
                                            "sem_timedwait",
                                            "sched_yield",
                                            "usleep",
                                            "sleep",
                                            "nanosleep",
                                            "clock_nanosleep",
                                            "syscall",
                                            "posix_memalign",
                                            "aligned_alloc",
                                            "memalign",
                                            "_Znwm",
                                            "_Znam",
                                            "_ZnwmRKSt9nothrow_t",
                                            "_ZnamRKSt9nothrow_t",
                                            "_ZnwmSt11align_val_t",
                                            "_ZnamSt11align_val_t",
                                            "_ZnwmSt11align_val_tRKSt9nothrow_t",
                                            "_ZnamSt11align_val_tRKSt9nothrow_t"};
  // Null until Attach fills it, and null afterwards for a name that was not found; RouteFor then
  // offers no route, so Forward is not reached through a null entry.
  void* Reals[RealCount] = {};

  template<Real K, class R, class... A>
  R Forward(A... arguments)
  {
    // The pointer is called with exactly the types given as template arguments, so R and A must
    // match the C signature of the function K names.
    return reinterpret_cast<R (*)(A...)>(Reals[K])(arguments...);
  }

  template<Real K, class R, class... A>
  R Waiting(A... arguments)
  {
    // Counted before the call and whatever its outcome: locking a free mutex counts as a wait
    // although it returns at once.
    CountWait(RealNames[K]);
    return Forward<K, R, A...>(arguments...);
  }

  // syscall is variadic; on x86-64 six register arguments carry whatever the caller passed.
  long ProbeSyscall(long number, long a, long b, long c, long d, long e, long f)
  {
    if (number == SYS_futex)
    {
      // The mask strips the private and clock flags, so FUTEX_WAIT_PRIVATE (128) becomes
      // FUTEX_WAIT (0). Wake operations match none of the tests and are not counted.
      long const op = b & FUTEX_CMD_MASK;
      if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI || op == FUTEX_WAIT_REQUEUE_PI)
        CountWait("futex wait");
    }
    // Called through a variadic type because syscall itself is variadic. All six arguments go on
    // unchanged, and the kernel ignores those the call does not use.
    return reinterpret_cast<long (*)(long, ...)>(Reals[Syscall])(number, a, b, c, d, e, f);
  }

#ifndef VH_PROBE_SANITIZED
  /// An allocation function the program does not replace: counted here, its own inner malloc quiet, so one
  /// allocation counts once.
  template<Real K, class R, class... A>
  R Allocating(std::size_t size, A... arguments)
  {
    // The count must come before the guard, which would otherwise suppress it too. The guard lives
    // until the real function has returned, and ends as well when operator new throws.
    MAllocationCounterDetail::Count(size);
    MAllocationCounterDetail::Quiet quiet;
    return Forward<K, R, std::size_t, A...>(size, arguments...);
  }

  // The size is the last argument in these three functions, so they cannot use Allocating, which
  // takes it first.
  int ProbePosixMemalign(void** out, std::size_t alignment, std::size_t size)
  {
    MAllocationCounterDetail::Count(size);
    return Forward<PosixMemalign, int>(out, alignment, size);
  }
  void* ProbeAlignedAlloc(std::size_t alignment, std::size_t size)
  {
    MAllocationCounterDetail::Count(size);
    return Forward<AlignedAlloc, void*>(alignment, size);
  }
  void* ProbeMemalign(std::size_t alignment, std::size_t size)
  {
    MAllocationCounterDetail::Count(size);
    return Forward<Memalign, void*>(alignment, size);
  }
#endif

  struct Route
  {
    char const* name;
    void* to;
    // An index into Reals. The default -1 marks a target that does not forward through Reals, such
    // as the program's own malloc, so the route is taken unconditionally.
    int real = -1; ///< the definition it forwards to: a route whose definition was not found is not taken
  };

  template<class F>
  void* Address(F f) noexcept
  {
    return reinterpret_cast<void*>(f);
  }

  using Nothrow = std::nothrow_t const&;
  using Alignment = std::align_val_t;

  // The name is compared with the library's symbol names. The last value must be the same Real as
  // in the template argument, or RouteFor would check one function's definition while the route
  // calls another's.
  Route const Routes[] = {
      {"pthread_mutex_lock", Address(&Waiting<MutexLock, int, pthread_mutex_t*>), MutexLock},
      {"pthread_rwlock_rdlock", Address(&Waiting<RwRead, int, pthread_rwlock_t*>), RwRead},
      {"pthread_rwlock_wrlock", Address(&Waiting<RwWrite, int, pthread_rwlock_t*>), RwWrite},
      {"pthread_cond_wait", Address(&Waiting<CondWait, int, pthread_cond_t*, pthread_mutex_t*>), CondWait},
      {"pthread_cond_timedwait",
       Address(&Waiting<CondTimedWait, int, pthread_cond_t*, pthread_mutex_t*, timespec const*>), CondTimedWait},
      {"pthread_join", Address(&Waiting<Join, int, pthread_t, void**>), Join},
      {"sem_wait", Address(&Waiting<SemWait, int, sem_t*>), SemWait},
      {"sem_timedwait", Address(&Waiting<SemTimedWait, int, sem_t*, timespec const*>), SemTimedWait},
      {"sched_yield", Address(&Waiting<Yield, int>), Yield},
      {"usleep", Address(&Waiting<Usleep, int, useconds_t>), Usleep},
      {"sleep", Address(&Waiting<Sleep, unsigned, unsigned>), Sleep},
      {"nanosleep", Address(&Waiting<Nanosleep, int, timespec const*, timespec*>), Nanosleep},
      {"clock_nanosleep", Address(&Waiting<ClockNanosleep, int, clockid_t, int, timespec const*, timespec*>),
       ClockNanosleep},
      {"syscall", Address(&ProbeSyscall), Syscall},
#ifndef VH_PROBE_SANITIZED
      // The program's own malloc, calloc and realloc count (MAllocationCounter.cpp); a deep-bound library is sent to
      // them. Under the sanitizers the library is never deep-bound and their allocation hooks see everything.
      {"malloc", Address(&malloc)},
      {"calloc", Address(&calloc)},
      {"realloc", Address(&realloc)},
      {"free", Address(&free)},
      {"posix_memalign", Address(&ProbePosixMemalign), PosixMemalign},
      {"aligned_alloc", Address(&ProbeAlignedAlloc), AlignedAlloc},
      {"memalign", Address(&ProbeMemalign), Memalign},
      {"_Znwm", Address(&Allocating<NewPlain, void*>), NewPlain},
      {"_Znam", Address(&Allocating<NewArray, void*>), NewArray},
      {"_ZnwmRKSt9nothrow_t", Address(&Allocating<NewNothrow, void*, Nothrow>), NewNothrow},
      {"_ZnamRKSt9nothrow_t", Address(&Allocating<NewArrayNothrow, void*, Nothrow>), NewArrayNothrow},
      {"_ZnwmSt11align_val_t", Address(&Allocating<NewAligned, void*, Alignment>), NewAligned},
      {"_ZnamSt11align_val_t", Address(&Allocating<NewArrayAligned, void*, Alignment>), NewArrayAligned},
      {"_ZnwmSt11align_val_tRKSt9nothrow_t", Address(&Allocating<NewAlignedNothrow, void*, Alignment, Nothrow>),
       NewAlignedNothrow},
      {"_ZnamSt11align_val_tRKSt9nothrow_t", Address(&Allocating<NewArrayAlignedNothrow, void*, Alignment, Nothrow>),
       NewArrayAlignedNothrow},
#endif
  };

  void* RouteFor(char const* name) noexcept
  {
    // The condition reads as (real < 0 || Reals[real]) ? to : nullptr. So malloc is always routed,
    // while sem_wait is routed only if dlsym found it. A null result means the slot is left as it
    // is.
    for (Route const& route : Routes)
      if (std::strcmp(route.name, name) == 0)
        return route.real < 0 || Reals[route.real] ? route.to : nullptr;
    return nullptr;
  }

  /// A dynamic-section address: glibc relocates most of them in place, an untouched one is relative to the base.
  template<class T>
  T const* At(ElfW(Addr) base, ElfW(Addr) value) noexcept
  {
    // With base 0x7000, a value of 0x300 gives 0x7300, while 0x7300 is taken as already relocated.
    // With base 0 the value is used unchanged.
    return reinterpret_cast<T const*>(value < base ? value + base : value);
  }

  bool Write(void** slot, void* to, std::string& why)
  {
    // A slot that already holds the route needs no mprotect, so attaching to the same library
    // again changes nothing.
    if (*slot == to)
      return true;
    long const page = sysconf(_SC_PAGESIZE);
    // Rounds down to the page start, as mprotect requires: with 4096-byte pages, a slot at 0x5018
    // gives 0x5000. The mask relies on the page size being a power of two.
    auto const start = reinterpret_cast<std::uintptr_t>(slot) & ~std::uintptr_t(page - 1);
    // Read-only after relocation (RELRO) or not, the page is left writable: it only holds this library's
    // relocated pointers, and the library is the test's own.
    if (mprotect(reinterpret_cast<void*>(start), std::size_t(page), PROT_READ | PROT_WRITE) != 0)
    {
      why = "cannot make a relocation page writable";
      return false;
    }
    *slot = to;
    return true;
  }

  // Patches one relocation table and stops at the first slot that cannot be written; slots patched
  // before that keep their routes.
  bool Rewrite(ElfW(Addr) base, ElfW(Rela) const* relocations, std::size_t bytes, ElfW(Sym) const* symbols,
               char const* names, std::string& why)
  {
    // The dynamic section gives the table size in bytes; at 24 bytes a record, 240 bytes make 10
    // relocations.
    std::size_t const count = bytes / sizeof(ElfW(Rela));
    for (std::size_t i = 0; i < count; ++i)
    {
      ElfW(Rela) const& r = relocations[i];
      auto const type = ELF64_R_TYPE(r.r_info);
      // JUMP_SLOT entries serve calls through the PLT, GLOB_DAT entries hold addresses loaded from
      // the GOT. Other types are skipped, so a function pointer stored in initialised data keeps
      // its original target.
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
        continue;
      auto const index = ELF64_R_SYM(r.r_info);
      // Symbol 0 is ELF's reserved undefined symbol and has no name to look up.
      if (index == 0)
        continue;
      void* to = RouteFor(names + symbols[index].st_name);
      // The offset is relative to the load base. A slot not yet bound lazily can be patched as
      // well: the next call jumps straight to the route and the resolver is not entered.
      if (to && !Write(reinterpret_cast<void**>(base + r.r_offset), to, why))
        return false;
    }
    return true;
  }
} // namespace

// Any address inside the library will do, such as that of one of its functions. On failure it
// returns false and puts the reason in why.
bool MLibraryProbe::Attach(void const* address, std::string& why)
{
  Dl_info info{};
  link_map* map = nullptr;
  // Besides finding the library, dladdr1 hands back its link_map, which gives the load base and
  // the dynamic section.
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map || !map->l_ld)
  {
    why = "the address lies in no loaded library";
    return false;
  }
  // Must finish before the first slot is patched, since a route calls through Reals at once.
  // Entries found by an earlier Attach are kept; missing ones are tried again.
  for (int k = 0; k < RealCount; ++k)
    if (!Reals[k])
      Reals[k] = dlsym(RTLD_DEFAULT, RealNames[k]);
  ElfW(Addr) const base = map->l_addr;
  ElfW(Sym) const* symbols = nullptr;
  char const* names = nullptr;
  ElfW(Rela) const* plt = nullptr;
  std::size_t pltBytes = 0;
  ElfW(Rela) const* rela = nullptr;
  std::size_t relaBytes = 0;
  bool pltIsRela = true;
  // The tags may come in any order, so the loop only collects addresses and sizes; the tables are
  // read once it is done.
  for (ElfW(Dyn) const* d = map->l_ld; d->d_tag != DT_NULL; ++d)
    switch (d->d_tag)
    {
    case DT_SYMTAB:
      symbols = At<ElfW(Sym)>(base, d->d_un.d_ptr);
      break;
    case DT_STRTAB:
      names = At<char>(base, d->d_un.d_ptr);
      break;
    case DT_JMPREL:
      plt = At<ElfW(Rela)>(base, d->d_un.d_ptr);
      break;
    case DT_PLTRELSZ:
      pltBytes = d->d_un.d_val;
      break;
    case DT_PLTREL:
      // Rewrite reads only records with an addend (RELA), so a PLT table in the other format is
      // refused below.
      pltIsRela = d->d_un.d_val == DT_RELA;
      break;
    case DT_RELA:
      rela = At<ElfW(Rela)>(base, d->d_un.d_ptr);
      break;
    case DT_RELASZ:
      relaBytes = d->d_un.d_val;
      break;
    default:
      break;
    }
  if (!symbols || !names || !pltIsRela)
  {
    why = "the library's dynamic section lacks its symbol table";
    return false;
  }
  // The PLT relocations and the general ones are separate tables, and a library may lack either.
  // Both are walked, because a function may be reached through a slot from either one.
  if (plt && !Rewrite(base, plt, pltBytes, symbols, names, why))
    return false;
  if (rela && !Rewrite(base, rela, relaBytes, symbols, names, why))
    return false;
  return true;
}

MWaitCounter::MWaitCounter()
{
  // Resets the thread's figures before arming. A counter nested in another therefore restarts the
  // count for both.
  WaitCount = 0;
  FirstWait = "";
  ++WaitArmed;
}

MWaitCounter::~MWaitCounter()
{
  --WaitArmed;
}

long long MWaitCounter::GetCount() const
{
  // Gives the calling thread's count, so it must be asked on the thread where the counter was
  // made.
  return WaitCount;
}

char const* MWaitCounter::GetFirst() const
{
  // Empty when nothing waited, otherwise a name from RealNames or "futex wait"; useful in a
  // failure message to tell which call waited first.
  return FirstWait;
}
