#pragma once

// The module registry and lifecycle. The library has no main program: every host entry first calls
// MDLLEXPORTENTER with its module name, which creates the module of that name once (MCreateModule); plug-in instances
// hold references on it (MModuleAddRef, MModuleDecRef), and the release of the last reference of the last module
// tears the library's globals down again (MGlobals::Destroy). A later creation builds everything anew.
//
// Locks: the module lock of MGlobalsInstance (recursive) guards the registry. Creation, lookup and the last release
// all take it, so a lookup never hands out a module that a last release is freeing: that release removes the module
// only when its count is still 0 or below under the lock. Reference counts change atomically.
//
// Layers: the product's module class and the GUI's font engine and the scratch pipelines of the DSP code live
// above the kernel. They reach it through hooks they set when the library is loaded (MModuleHooks): the product's
// factory unit sets the factory, the font unit the font start and stop, the scratch unit its close. A program that
// does not link one of those units has nothing of it to start or stop.
//
// Exit: the first creation registers an exit hook. Registered after every load-time object, it runs before their
// destructors and deletes the modules still registered while the scratch pipelines and the codec tables exist.

#include "data/streams/MStdFileStream.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"

#include <atomic>
#include <cstdint>

class MModule : public MEventTarget
{
public:
  /// Starts the platform's primitives, names the software "Voz", initialises the globals once (an exception of the
  /// built-in resource load passes on, and the next construction tries again), records the calling thread, switches
  /// denormals-are-zero and flush-to-zero on for that thread and starts the font engine (the font start's exceptions
  /// are swallowed: construction completes). [under the module lock: MCreateModule]
  MModule();
  /// Stops the font engine, frees the pooled scratch blocks and forgets the code-page maps, each harmless when its
  /// objects are already gone; nothing propagates. [under the module lock]
  ~MModule() override;
  MModule(MModule const&) = delete;
  MModule& operator=(MModule const&) = delete;

  /// Replaces the module ID (the factory sets it before the module is registered).
  virtual void SetModuleID(MStringT<60> const& id);

  /// Fills the bundle path (the running program when still empty) and the module name (the bundle's file name
  /// without extension, when still empty). Unless the built-in resource library is loaded, loads the library file
  /// "<bundle without extension>.mrf", or else the file of that name in "<bundle>/Contents/Resources"; without
  /// either the module runs without resources. Nothing propagates: an MException ends it quietly, others are
  /// reported. [under the module lock: MCreateModule; file I/O]
  virtual void Initialize();

  /// Returns 0.
  virtual int Main();

  /// References held by plug-in instances; 0 after construction. [any thread; a snapshot]
  int GetReferenceCount() const noexcept { return m_references.load(std::memory_order_acquire); }
  /// The ID the module is registered under.
  MStringT<60> const& GetModuleID() const noexcept { return m_moduleID; }
  /// The full path of the bundle (library file) that holds the module; empty until set or Initialize.
  MStringT<60> const& GetBundlePath() const noexcept { return m_bundlePath; }
  /// Sets the bundle path; the product's module class does so before Initialize. [main thread]
  void SetBundlePath(MStringT<60> const& path) { m_bundlePath = path; }
  /// The bundle's file name without extension; names the module's data folders.
  MStringT<60> const& GetModuleName() const noexcept { return m_moduleName; }
  void SetModuleName(MStringT<60> const& name) { m_moduleName = name; }
  /// The system thread number of the thread that constructed the module.
  std::uint32_t GetCreatingThread() const noexcept { return m_creatingThread; }
  /// A free list of strings, empty.
  MStringList& GetStrings() noexcept { return m_strings; }
  /// A console stream over the process's standard input and output.
  MConsoleStream& GetConsole() noexcept { return m_console; }
  /// The software name: "Voz" after construction; the product's module class sets its own. It names the
  /// documentation folder.
  MStringT<60> const& GetSoftwareName() const noexcept { return m_softwareName; }

  // Data paths. The firm's two data roots are MFile::SystemPath::Get GlobalData (all users) and UserData (this
  // user). None of these throws: a folder that cannot be made or a copy that fails is swallowed (an MException
  // silently, anything else reported) and the path is returned anyway; the caller learns of it when it opens the
  // file. [main thread or any thread; file I/O, may block; allocates]

  /// The folder sub-path below the per-user root, normalised. When nothing is there and useGlobal is set, the
  /// all-users folder of GetDataPath_Global(subPath) instead (the per-user one is not created); otherwise the folder
  /// and its missing parents are created.
  static MStringT<60> GetDataPath_User(MStringT<60> subPath, char useGlobal);
  /// The folder sub-path below the all-users root, normalised; created with its parents when it can be.
  static MStringT<60> GetDataPath_Global(MStringT<60> subPath);
  /// The file in this module's per-user folder (root / module name), which is created. When copyGlobal is set and
  /// nothing is at the path, the all-users copy (GetDataPath_File_Global) is copied there first, once.
  MStringT<60> GetDataPath_File_User(MStringT<60> fileName, char copyGlobal) const;
  /// The file in this module's all-users folder (root / module name), which is created when it can be.
  MStringT<60> GetDataPath_File_Global(MStringT<60> fileName) const;
  /// The file directly in the per-user root; with copyGlobal set, seeded from GetDataPath_File_Global_RootLevel
  /// when missing.
  static MStringT<60> GetDataPath_File_User_RootLevel(MStringT<60> fileName, char copyGlobal);
  /// The file directly in the all-users root (which is created when it can be).
  static MStringT<60> GetDataPath_File_Global_RootLevel(MStringT<60> fileName);

protected:
  void SetSoftwareName(MStringT<60> const& name) { m_softwareName = name; }

private:
  friend void MModuleAddRef(MModule& module);
  friend void MModuleDecRef(MModule& module);

  std::atomic<int> m_references{0};
  MStringT<60> m_moduleID;
  MStringT<60> m_bundlePath;
  MStringT<60> m_moduleName;
  std::uint32_t m_creatingThread = 0;
  MStringList m_strings;
  MConsoleStream m_console;
  MStringT<60> m_softwareName;
};

/// How the kernel reaches the layers above it. Each layer sets its own hooks from a load-time initializer of the unit
/// that implements them; a hook that is not set does nothing (MCreateModule without a factory throws). Setting a
/// hook is for load time and for tests while no module exists. [any thread; atomic]
namespace MModuleHooks
{
  /// Makes the product's module object for an ID, with the ID set; the caller owns it. An exception of the
  /// construction frees the object and passes on.
  using Factory = MModule* (*)(MStringT<60> const& id);
  /// A start or stop step of a layer. May throw; the module lifecycle catches it.
  using Step = void (*)();

  /// Sets the module factory; returns the previous one.
  Factory SetFactory(Factory factory) noexcept;
  /// The font engine's counted start (every module construction) and stop (every module destruction).
  void SetFontSteps(Step start, Step stop) noexcept;
  /// Frees the pooled scratch blocks (every module destruction).
  void SetScratchClose(Step close) noexcept;
}

/// The registry: module ID to owned module. IDs that differ only in ASCII letter case (or diacritics) name one
/// module. [under the module lock]
extern MHashMapStringT<MModule, MItemType::OwnedPointer> ModuleInstances;

/// Under the module lock: the module registered under `id`, or a new one made by the factory, registered and
/// initialised. The first module of an empty registry starts the platform's primitives first. Exceptions of the
/// factory or the construction pass on and leave nothing registered; an exception of Initialize cannot happen (it
/// swallows them). [host threads; takes the module lock; allocates; the first call loads the built-in resources]
MModule* MCreateModule(MStringT<60> id);

/// Under the module lock: the module registered under `id`, or null. [any thread; takes the module lock]
MModule* MGetModuleByID(MStringT<60> const& id);

/// Adds a reference (a plug-in instance bound to its host interface). [any thread; atomic]
void MModuleAddRef(MModule& module);

/// Drops a reference. The release that brings the count to 0 or below takes the module lock and, when the count is
/// still 0 or below and the module is registered, deletes it; when the registry is then empty it runs
/// MGlobals::Destroy. Nothing propagates: an MException is swallowed, anything else is reported as "SYSTEM
/// EXCEPTION! MModuleDecRef". [any thread; the last release takes the module lock and joins the pool threads]
void MModuleDecRef(MModule& module);

/// The hook every host creation entry calls first: MCreateModule(id), its result dropped. Exceptions pass on to the
/// entry.
void MDLLEXPORTENTER(MStringT<60> id);

/// Number of registered modules. [any thread; takes the module lock]
int MGetModuleCount();

/// Raised by MGlobalRemovalProtection; read by nobody. It keeps the unit that calls the function in the link.
extern std::atomic<int> MGlobalCounter;
/// Increments MGlobalCounter.
void MGlobalRemovalProtection() noexcept;
