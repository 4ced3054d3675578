#pragma once

// MSynchronizer: the one interface of every lock of the framework, so the owner of shared data chooses the kind of
// lock while all code that enters it looks the same. MLockerT enters a synchronizer for a scope and throws when it
// cannot. MSpinBackOff is the waiting pattern of the locks and of the thread pool's task wait.

#include "kernel/system/MException.h"
#include "platform/threads/MPlatformThreads.h"

class MSynchronizer
{
public:
  virtual ~MSynchronizer() = default;

  /// Enters the synchronizer; true when the caller now holds it. Without `wait` it only tries. `mode` 0 is shared
  /// (reading) entry, any other value exclusive; only reader-writer locks tell them apart. `spinOnly` asks a waiting
  /// caller never to yield the processor. Every successful Enter is matched by one Exit with the same mode on the
  /// same thread.
  virtual bool Enter(bool wait, int mode, bool spinOnly) = 0;

  /// Gives back one entry made with `mode`.
  virtual void Exit(int mode) = 0;
};

/// Scoped entry of a synchronizer. MLockerT<0> is the form for shared entry and MLockerT<1> for exclusive entry;
/// both take the mode as an argument and behave alike.
/// [any thread] Waiting lockers block until they hold the synchronizer; a locker never allocates unless it throws.
template<int DefaultMode>
class MLockerT
{
public:
  /// Enters `synchronizer` (waiting unless `wait` is false) with `mode`. Throws MException "Could not acquire
  /// lock." (code 0) when a non-waiting entry fails; the locker then holds nothing.
  explicit MLockerT(MSynchronizer& synchronizer, bool wait = true, int mode = DefaultMode)
  {
    Enter(&synchronizer, wait, mode);
  }

  /// As above; a null pointer makes a locker that holds nothing for its whole life.
  explicit MLockerT(MSynchronizer* synchronizer, bool wait = true, int mode = DefaultMode)
  {
    Enter(synchronizer, wait, mode);
  }

  /// Exits the held synchronizer, if any, with the mode it was entered with.
  ~MLockerT()
  {
    if (m_synchronizer)
      m_synchronizer->Exit(m_mode);
  }

  MLockerT(MLockerT const&) = delete;
  MLockerT& operator=(MLockerT const&) = delete;

  /// The synchronizer held, or null.
  MSynchronizer* GetSynchronizer() const noexcept { return m_synchronizer; }

private:
  void Enter(MSynchronizer* synchronizer, bool wait, int mode)
  {
    if (!synchronizer)
      return;
    if (!synchronizer->Enter(wait, mode, false))
      throw MException(MStringT<60>(), "Could not acquire lock.", 0);
    m_synchronizer = synchronizer;
    m_mode = mode;
  }

  MSynchronizer* m_synchronizer = nullptr;
  int m_mode = 0;
};

/// Scoped entry that may fail without throwing: tried once (or waited for with `wait`), held only when Held().
/// For the audio thread, which never waits, and for callers that treat a busy lock as "later". [any thread]
class MTryLocker
{
public:
  explicit MTryLocker(MSynchronizer& synchronizer, int mode = 1, bool wait = false, bool spinOnly = false) noexcept
      : m_synchronizer(synchronizer), m_mode(mode), m_held(synchronizer.Enter(wait, mode, spinOnly))
  {
  }
  ~MTryLocker()
  {
    if (m_held)
      m_synchronizer.Exit(m_mode);
  }
  MTryLocker(MTryLocker const&) = delete;
  MTryLocker& operator=(MTryLocker const&) = delete;

  bool Held() const noexcept { return m_held; }

private:
  MSynchronizer& m_synchronizer;
  int m_mode;
  bool m_held;
};

/// One round of the spin back-off: cheap checks of whether retrying could now succeed, in four stages (64 back to
/// back; 256 after one pause each; 256 after four pauses each; then one yield of the processor, or with `spinOnly`
/// 256 more checks after sixteen pauses each). Returns true as soon as a check passes, false when the stages ran
/// out; either way the caller retries its real operation and, if that fails, runs another round.
/// [any thread] Never sleeps for a fixed time.
template<class Check>
bool MSpinBackOff(bool spinOnly, Check&& check)
{
  for (int i = 0; i < 64; ++i)
    if (check())
      return true;
  for (int i = 0; i < 256; ++i)
  {
    MPlatform::Pause();
    if (check())
      return true;
  }
  for (int i = 0; i < 256; ++i)
  {
    for (int p = 0; p < 4; ++p)
      MPlatform::Pause();
    if (check())
      return true;
  }
  if (!spinOnly)
  {
    MPlatform::YieldProcessor();
    return false;
  }
  for (int i = 0; i < 256; ++i)
  {
    for (int p = 0; p < 16; ++p)
      MPlatform::Pause();
    if (check())
      return true;
  }
  return false;
}
