#pragma once

// MEventSynchronizer: the scoped hold of the library's one event lock, which guards every handler list, every
// target's list of events, every pending record and every processor queue. The kernel owns the lock; the library
// globals switch it on once they are initialised and off when they are torn down (SetActive). Before that (load
// time) and during tear-down the guard does nothing.

class MLock;

class MEventSynchronizer
{
public:
  /// Enters the event lock, waiting, when it is active. [any thread; may block; never allocates]
  MEventSynchronizer() noexcept;
  /// Exits the event lock if the constructor entered it.
  ~MEventSynchronizer();
  MEventSynchronizer(MEventSynchronizer const&) = delete;
  MEventSynchronizer& operator=(MEventSynchronizer const&) = delete;

  /// The event lock (recursive). It lives from its first use to the end of the process and is never destroyed,
  /// so event code running at exit still finds it. [any thread]
  static MLock& GetLock() noexcept;
  /// Switches the guard on (the globals' Initialize) or off (the globals' Destroy). [the thread that initialises
  /// or destroys the globals]
  static void SetActive(bool active) noexcept;
  /// Whether guards take the lock. [any thread]
  static bool IsActive() noexcept;

private:
  // Whether the constructor entered the lock: the guard may be switched while one lives, and the destructor must
  // give back exactly what was taken.
  bool m_entered;
};
