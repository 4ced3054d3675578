#pragma once

// MDataGlobals: the data layer's shared objects: the pools of XML attributes, buffer objects, XML items and their
// names, the text codec registry and the shared thread pool (background compiles run on it). The pools are
// constant-initialised and never destroyed (kernel/system/MImmortal.h), like the tables of permanent names
// (MSharedName.h) beside them in MDataGlobals.cpp: items, buffers and names may be released by any static destructor,
// also by one of a static tree made before the data layer's first use. The codecs and the thread pool are built
// together on first use and destroyed at exit; the library globals (runtime/MGlobals.h) name each of them as a member
// and touch them while they are being built, so they are complete before the globals are and are destroyed after them.
// A program that uses the data layer without the runtime layer gets the same objects on its first use of them.
//
// Threads: the first use may come from any thread (built once, under the language's guard for local statics); the
// accessors run on any thread.

#include "kernel/system/MImmortal.h"
#include "kernel/threads/MThreadCachedPool.h"

class MAttribute;
class MBuffer;
class MEncoding;
class MThreadPool;
class MXmlItem;

class MDataGlobals
{
public:
  /// Storage of one shared name node of an attribute (key) or of an item (MSharedName.h), for their pools.
  struct KeyNameNode
  {
    alignas(8) unsigned char Bytes[72];
  };
  struct ItemNameNode
  {
    alignas(8) unsigned char Bytes[136];
  };
  using KeyNamePoolType = MThreadCachedPoolT<KeyNameNode, 1048576>;
  using ItemNamePoolType = MThreadCachedPoolT<ItemNameNode, 1048576>;
  using AttributePoolType = MThreadCachedPoolT<MAttribute, 1048576>;
  using BufferPoolType = MThreadCachedPoolT<MBuffer, 4096>;
  using XmlItemPoolType = MThreadCachedPoolT<MXmlItem, 1048576>;

  /// The shared name nodes of attributes and of items, counted in 1 MiB blocks. [any thread]
  static KeyNamePoolType& KeyNamePool() noexcept;
  static ItemNamePoolType& ItemNamePool() noexcept;
  /// XML attribute objects (MAttribute's operator new and delete), counted in 1 MiB blocks. [any thread]
  static AttributePoolType& AttributePool() noexcept;
  /// MBuffer objects (not the bytes they hold), counted in 4096-byte blocks. [any thread]
  static BufferPoolType& BufferPool() noexcept;
  /// XML item objects, counted in 1 MiB blocks. [any thread]
  static XmlItemPoolType& XmlItemPool() noexcept;
  /// The text codec registry (MEncoding::GetCodec finds codecs in it). [any thread]
  static MEncoding& Codecs() noexcept;
  /// The shared thread pool; its users start its workers on demand (Initialize(-1)). [any thread]
  static MThreadPool& ThreadPool() noexcept;
  /// The pool for tasks an audio thread waits for at a block boundary: a few workers (half the hardware threads, 2
  /// to 6) at priority Critical, real time where the system allows it. The ordinary work (bitmaps, resources) stays
  /// on ThreadPool at ordinary priority. Its users start it on demand (EnsureStarted). [any thread]
  static MThreadPool& DeadlinePool() noexcept;
};

namespace MDataGlobalsDetail
{
  /// The item and attribute pools themselves, which MXmlItem's operators new and delete reach at every object without
  /// a call: their address is fixed at link time. Elsewhere the accessors above serve.
  extern constinit MImmortalT<MDataGlobals::AttributePoolType> AttributePool;
  extern constinit MImmortalT<MDataGlobals::XmlItemPoolType> XmlItemPool;
} // namespace MDataGlobalsDetail
