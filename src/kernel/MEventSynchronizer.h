#pragma once

// MEventSynchronizer: the scoped hold of the library's one event lock, which guards every handler list, every
// target's list of events, every pending record and every processor queue. The lock lives in the library globals and
// is taken only while they are initialised; before that (load time) and during tear-down the guard does nothing.

class MEventSynchronizer
{
public:
  /// Enters the event lock, waiting, when the globals are initialised. [any thread; may block; never allocates]
  MEventSynchronizer() noexcept;
  /// Exits the event lock if the constructor entered it.
  ~MEventSynchronizer();
  MEventSynchronizer(MEventSynchronizer const&) = delete;
  MEventSynchronizer& operator=(MEventSynchronizer const&) = delete;

private:
  // Whether the constructor entered the lock: the globals may be initialised or destroyed while a guard lives, and
  // the destructor must give back exactly what was taken.
  bool m_entered;
};
