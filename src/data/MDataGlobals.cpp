#include "data/MDataGlobals.h"

#include "data/MBuffer.h"
#include "data/MEncoding.h"
#include "data/MXmlItem.h"
#include "kernel/MThreadPool.h"

namespace
{
  // Destroyed in reverse: the pool's threads stop first, the pools of objects go last.
  struct Objects
  {
    MDataGlobals::AttributePoolType AttributePool;
    MDataGlobals::BufferPoolType BufferPool;
    MDataGlobals::XmlItemPoolType XmlItemPool;
    MEncoding Codecs;
    MThreadPool ThreadPool;
  };

  Objects& Get() noexcept
  {
    static Objects objects;
    return objects;
  }
} // namespace

MDataGlobals::AttributePoolType& MDataGlobals::AttributePool() noexcept { return Get().AttributePool; }
MDataGlobals::BufferPoolType& MDataGlobals::BufferPool() noexcept { return Get().BufferPool; }
MDataGlobals::XmlItemPoolType& MDataGlobals::XmlItemPool() noexcept { return Get().XmlItemPool; }
MEncoding& MDataGlobals::Codecs() noexcept { return Get().Codecs; }
MThreadPool& MDataGlobals::ThreadPool() noexcept { return Get().ThreadPool; }
