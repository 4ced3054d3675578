#pragma once

// MGlobals: the library's one process-wide state object, MGlobalsInstance, built empty at load time and destroyed
// at process exit. Its 18 parts, in order: the bitmap repository, the module and event locks, two thread pools, the
// font processor cache and its lock, the GUI timer and style locks, the control loader, the texture lists and their
// lock, the built-in resource library, the translation stream, the text codecs, the documentation map and the memory
// pools of XML attributes, buffers and XML items. Constructing it loads nothing, opens no file and starts no thread;
// the first module's construction runs Initialize (runtime/MModule.h), the last module's release runs Destroy.
//
// Layers: the globals sit in the runtime layer, above the data layer. The pools, the codecs and the shared thread
// pool are the data layer's (data/buffers/MDataGlobals.h): the members below name them, and naming them builds them
// first, so they outlive the globals (the pools are never destroyed). The event lock is the kernel's
// (MEventSynchronizer): Initialize switches it on, Destroy off. The bitmap repository, the font processors and the
// control loader are GUI types, held through MHeldObjectT and MHeldListT, whose creators hand over the function that
// deletes them, so the runtime links nothing of the GUI.

#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MEncoding.h"
#include "data/files/MCompany.h"
#include "data/resources/MResourceLibrary.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MStringList.h"
#include "kernel/system/MHeldObject.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MThreadPool.h"

class MAttribute;
class MBitmapRepository;
class MControlXmlLoader;
class MFontProcessor;
class MOpenGLTexture;
class MXmlItem;

class MGlobals
{
public:
  /// Builds empty members: free locks and thread pools without threads. Nothing is loaded, no thread started.
  MGlobals() noexcept;
  /// Destroy, then the members in reverse order.
  ~MGlobals();
  MGlobals(MGlobals const&) = delete;
  MGlobals& operator=(MGlobals const&) = delete;

  /// Fills the globals once (a second call does nothing) and then sets the initialised flag, from which on the
  /// event lock is taken. [the thread that creates the first module]
  void Initialize();

  /// Clears the initialised flag first, then stops the threads of both pools and unlinks their queued tasks (the
  /// tasks belong to their owners), runs the GUI hooks, deletes the control loader and the font processors (under
  /// their lock), frees the texture lists, clears the resource library and the translation stream (attached memory
  /// is only dropped), and empties the codecs' maps and the documentation map. The memory pools keep their blocks.
  /// [the thread that releases the last module, under the module lock]
  void Destroy();

  /// Whether Initialize has finished and Destroy has not begun. [any thread]
  static bool IsInitialized() noexcept;

  /// Whether MGlobalsInstance exists: false before its construction at load and after its destruction at exit, so
  /// code that may run at exit can tell whether the globals are still there. [any thread]
  static bool IsAlive() noexcept;

  /// How often Initialize has done its work (loaded the built-in resources) since load. For tests. [any thread]
  static int GetInitializationCount() noexcept;

  /// The documentation text of `key` with every reference "{{{name}}}" replaced by the expanded text of name: a
  /// name without an entry, and a name already being expanded (a cycle), expand to the empty text; an opening
  /// "{{{" without a closing "}}}" ends the expansion and stays as it is. The empty text when the key is absent.
  /// [any thread while nobody initialises or destroys the globals; allocates]
  MStringT<60> LoadDocumentation(MStringT<60> key) const;

  /// Makes the GUI's control loader when none is held yet; otherwise nothing. Defined by the GUI (the kernel never
  /// calls it). [main thread; no lock]
  void CreateControlXmlLoader();

  /// Hooks of Destroy for the GUI, run before the loader and the caches go; empty in this library.
  void DestroyMWindows() {}
  void DestroyMWindowsAfterModules() {}

  /// 1. The library-wide bitmap repository, which bitmap lookups try after the caller's own. Made by the GUI on
  /// first use (MBitmapRepository::Global); its destructor frees every entry at process exit.
  MHeldObjectT<MBitmapRepository> BitmapRepository;
  /// 2. Guards the module registry: creation, lookup and the last release (runtime/MModule.h). Recursive.
  MLock ModuleLock;
  /// 3. The event lock (MEventSynchronizer): handler lists, registrations, pending records, processor queues. The
  /// kernel owns it; taken only while the globals are initialised.
  MLock& EventLock;
  /// 4. The shared thread pool; its users start its workers on demand (Initialize(-1)). The data layer's.
  MThreadPool& ThreadPool = MDataGlobals::ThreadPool();
  /// 5. A second pool, which this library never gives threads.
  MThreadPool ThreadPool2;
  /// 6. The shared font processors (MFontProcessor::GetFontProcessor); emptied by MFont::Close and Destroy.
  /// [under FontProcessorLock]
  MHeldListT<MFontProcessor> FontProcessors;
  /// 7. Guards FontProcessors.
  MLock FontProcessorLock;
  /// 8. Held by the GUI timer for the whole of every tick.
  MLock GUITimerLock;
  /// 9. The style lock: the GUI singleton's creation and release by the GUI modules, and the style list.
  MLock StyleLock;
  /// 10. The GUI's control loader: null until CreateControlXmlLoader. [main thread]
  MHeldObjectT<MControlXmlLoader> ControlXmlLoader;
  /// 11. Names of destroyed textures that the drawer deletes in its rendering context. [under TextureLock]
  MStaticList<unsigned int, 0> TexturesToDelete;
  /// 12. Guards TexturesToDelete.
  MLock TextureLock;
  /// 13. Every live texture, not owned. [main thread]
  MPointerList<MOpenGLTexture, 0> LiveTextures;
  /// 14. The built-in resource library: Initialize loads the built-in blob into it in place (the default style
  /// "mstyle"), Destroy clears it. Without a blob it stays empty until a module loads its library file. Read after
  /// initialisation without a lock; loaded and cleared only by Initialize and Destroy. [main thread]
  MResourceLibrary ResourceLibrary;
  /// 15. The built-in translation table, attached without a copy by Initialize when the build carries one
  /// (MModuleTranslationBuffer); empty otherwise.
  MMemoryStream TranslationStream;
  /// 16. The text codecs (MEncoding::GetCodec finds them by name). The data layer's.
  MEncoding& Codecs = MDataGlobals::Codecs();
  /// 17. Documentation key to text, filled by Initialize from MModuleDocumentation.
  MHashMapStringToString Documentation;

  /// 18. XML attribute objects (MAttribute's operator new and delete), counted in 1 MiB blocks. The data layer's.
  /// [any thread]
  MDataGlobals::AttributePoolType& AttributePool = MDataGlobals::AttributePool();
  /// MBuffer objects (not the bytes they hold), counted in 4096-byte blocks. The data layer's. [any thread]
  MDataGlobals::BufferPoolType& BufferPool = MDataGlobals::BufferPool();
  /// XML item objects, counted in 1 MiB blocks. The data layer's. [any thread]
  MDataGlobals::XmlItemPoolType& XmlItemPool = MDataGlobals::XmlItemPool();

private:

  MStringT<60> ExpandDocumentation(MStringT<60> const& key, MStringList& expanding) const;
};

/// The one instance.
extern MGlobals MGlobalsInstance;

/// A built-in translation table and its size in bytes, attached by MGlobals::Initialize; null in this build.
/// Set only before the first module is created.
extern unsigned char const* MModuleTranslationBuffer;
extern int MModuleTranslationBufferSize;

/// One entry of the built-in documentation: a key and its text, both constant 7-bit texts.
struct MDocumentationEntry
{
  char const* Key;
  char const* Text;
};
/// The built-in documentation, ended by an entry whose key is null; null in this build. MGlobals::Initialize copies
/// it into the documentation map. Set only before the first module is created.
extern MDocumentationEntry const* MModuleDocumentation;


/// Runs the calls queued on MEventProcessor::Global once, as a GUI timer tick does, for the main-thread entries of a
/// hosted library: without an open editor no GUI timer runs, yet what the audio side defers to the main thread (a
/// grid slot a multi-parameter switches on, editor refreshes) must still happen. [main thread; takes the GUI timer
/// lock; never throws]
void MRunGlobalEvents() noexcept;
