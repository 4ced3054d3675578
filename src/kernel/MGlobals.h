#pragma once

// MGlobals: the library's one process-wide state object, MGlobalsInstance, built empty at load time and destroyed
// at process exit. This holds its locks and thread pools; the codecs, resources, caches and pools of the other
// subsystems join it as they are built.

#include "data/MMemoryPool.h"
#include "data/MResourceLibrary.h"
#include "kernel/MEncoding.h"
#include "kernel/MLock.h"
#include "kernel/MThreadPool.h"

class MAttribute;
class MXmlItem;

class MGlobals
{
public:
  /// Builds empty members: free locks and thread pools without threads. Nothing is loaded, no thread started.
  MGlobals() = default;
  /// Destroy, then the members in reverse order.
  ~MGlobals();
  MGlobals(MGlobals const&) = delete;
  MGlobals& operator=(MGlobals const&) = delete;

  /// Fills the globals once (a second call does nothing) and then sets the initialised flag, from which on the
  /// event lock is taken. [the thread that creates the first module]
  void Initialize();

  /// Clears the initialised flag first, then stops the threads of both pools and unlinks their queued tasks (the
  /// tasks belong to their owners), then empties the codecs' name map and reverse maps. The memory pools keep their
  /// blocks. [the thread that releases the last module]
  void Destroy();

  /// Whether Initialize has finished and Destroy has not begun. [any thread]
  static bool IsInitialized() noexcept;

  /// Guards creation in the module registry.
  MLock ModuleLock;
  /// The event lock (MEventSynchronizer): handler lists, registrations, pending records, processor queues.
  MLock EventLock;
  /// The shared thread pool; its users start its workers on demand (Initialize(-1)).
  MThreadPool ThreadPool;
  /// A second pool, which this library never gives threads.
  MThreadPool ThreadPool2;
  /// Held by the GUI timer for the whole of every tick.
  MLock GUITimerLock;
  /// The built-in resource library: Initialize loads the built-in blob into it in place (the default style
  /// "mstyle"), Destroy clears it. Without a blob it stays empty until a module loads its library file. Read after
  /// initialisation without a lock; loaded and cleared only by Initialize and Destroy. [main thread]
  MResourceLibrary ResourceLibrary;

  /// The text codecs (MEncoding::GetCodec finds them by name).
  MEncoding Codecs;

  /// XML attribute objects (MAttribute's operator new and delete), 1 MiB blocks. [any thread; locks]
  MMemoryPoolT<MAttribute, 1, 1048576> AttributePool;
  /// MBuffer objects (not the bytes they hold), 4096-byte blocks. [any thread; locks]
  MMemoryPoolT<MBuffer, 1, 4096> BufferPool;
  /// XML item objects, 1 MiB blocks. [any thread; locks]
  MMemoryPoolT<MXmlItem, 1, 1048576> XmlItemPool;
};

/// The one instance.
extern MGlobals MGlobalsInstance;
