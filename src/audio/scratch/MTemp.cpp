/*
 * Lends raw memory blocks from process-wide free lists, so that a block which has served one
 * holder serves the next without a new allocation. A request is mapped to a size class, which
 * picks the list; a block is unlinked there or made by NewBlock, belongs to its holder, and
 * returns through GiveBack to the list its stored class names. List links and counts change only
 * under that list's lock, while malloc, realloc and free run outside it. A count of live
 * pipelines, raised by constructors and lowered by destructors, tells Close whether the lists may
 * be touched.
 */
#include "audio/scratch/MTemp.h"

#include "runtime/MModule.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
  // Pipelines alive. Close runs only while all six exist: at exit a module still registered may be destroyed after
  // them.
  constinit std::atomic<int> LivePipelines{0};
  constexpr int PipelineCount = MTemp::SizeClassCount + 1;

  MTemp::MBlock* NewBlock(int sizeClass, int capacity)
  {
    // The header is allocated apart from its data, so a failed malloc must delete it before
    // throwing.
    auto* block = new MTemp::MBlock;
    block->Data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity)));
    if (!block->Data)
    {
      delete block;
      throw std::bad_alloc();
    }
    block->SizeClass = sizeClass;
    block->Capacity = capacity;
    return block;
  }

  // The module lifecycle frees the pooled blocks when a module is destroyed.
  [[maybe_unused]] bool const ScratchCloseHooked = [] {
    MModuleHooks::SetScratchClose(&MTemp::Close);
    return true;
  }();
}

MTemp::MPipeline MTemp::Pipelines[MTemp::SizeClassCount];
MTemp::MPipeline MTemp::PipelineUnlimited;

MTemp::MPipeline::MPipeline() noexcept
{
  LivePipelines.fetch_add(1, std::memory_order_acq_rel);
}

MTemp::MPipeline::~MPipeline()
{
  // The first destructor takes the count from 6 to 0 and later ones push it negative, so the
  // equality test in Close fails from then on.
  LivePipelines.fetch_sub(PipelineCount, std::memory_order_acq_rel);
  FreeChain(DetachAll());
}

int MTemp::MPipeline::GetFreeCount()
{
  MLockerT<1> lock(m_lock);
  return m_count;
}

void MTemp::MPipeline::PushFront(MBlock* block) noexcept
{
  block->Previous = nullptr;
  block->Next = m_head;
  if (m_head)
    m_head->Previous = block;
  else
    m_tail = block;
  m_head = block;
  ++m_count;
  // Unlink never raises this value, so it may lag below the true minimum but never exceeds it;
  // Reserve relies on that.
  m_minCapacity = std::min(m_minCapacity, block->Capacity);
}

void MTemp::MPipeline::Unlink(MBlock* block) noexcept
{
  if (block->Previous)
    block->Previous->Next = block->Next;
  else
    m_head = block->Next;
  if (block->Next)
    block->Next->Previous = block->Previous;
  else
    m_tail = block->Previous;
  block->Previous = block->Next = nullptr;
  --m_count;
}

MTemp::MBlock* MTemp::MPipeline::DetachAll() noexcept
{
  MLockerT<1> lock(m_lock);
  MBlock* chain = m_head;
  m_head = m_tail = nullptr;
  m_count = 0;
  m_minCapacity = 2147483647;
  return chain;
}

void MTemp::MPipeline::FreeChain(MBlock* chain) noexcept
{
  for (MBlock* block = chain; block;)
  {
    MBlock* next = block->Next;
    std::free(block->Data);
    delete block;
    block = next;
  }
}

int MTemp::GetSizeClass(int size) noexcept
{
  if (size > LargestSizedRequest)
    return -1;
  int sizeClass = 0;
  // A size of 5000 passes the limits 256, 1024 and 4096 and stops at 16384, giving class 3.
  for (int limit = 256; size > limit; limit *= 4)
    ++sizeClass;
  return sizeClass;
}

MTemp::MBlock* MTemp::GetBuffer(int size)
{
  int sizeClass = GetSizeClass(size);
  if (sizeClass >= 0)
  {
    MPipeline& pipeline = Pipelines[sizeClass];
    {
      MLockerT<1> lock(pipeline.m_lock);
      if (MBlock* block = pipeline.m_head)
      {
        pipeline.Unlink(block);
        return block;
      }
    }
    // Allocates the full class capacity, not `size`, so the block can serve any later request of
    // its class: class 2 gives 256 << 4 = 4096 bytes.
    return NewBlock(sizeClass, 256 << (2 * sizeClass));
  }

  MPipeline& pipeline = PipelineUnlimited;
  MBlock* largest = nullptr;
  {
    MLockerT<1> lock(pipeline.m_lock);
    for (MBlock* block = pipeline.m_head; block; block = block->Next)
    {
      if (block->Capacity >= size)
      {
        pipeline.Unlink(block);
        return block;
      }
      // Tracked during the search so the fallback block can be unlinked under the same lock,
      // before another thread takes it.
      if (!largest || block->Capacity > largest->Capacity)
        largest = block;
    }
    if (largest)
      pipeline.Unlink(largest);
  }
  if (!largest)
    return NewBlock(-1, size);
  // Resized outside the lock: the block is ours now. A failed resize leaves it as it was, so it goes back.
  if (!Resize(largest, size))
  {
    GiveBack(largest);
    throw std::bad_alloc();
  }
  return largest;
}

bool MTemp::Resize(MBlock* block, int size) noexcept
{
  // The contents need not survive.
  auto* data = static_cast<unsigned char*>(std::realloc(block->Data, static_cast<std::size_t>(size)));
  if (!data)
    return false;
  block->Data = data;
  block->Capacity = size;
  return true;
}

void MTemp::GiveBack(MBlock* block) noexcept
{
  if (!block)
    return;
  // SizeClass alone selects the pool, so it must stay as NewBlock set it, even after a resize.
  MPipeline& pipeline = block->SizeClass < 0 ? PipelineUnlimited : Pipelines[block->SizeClass];
  MLockerT<1> lock(pipeline.m_lock);
  pipeline.PushFront(block);
}

void MTemp::Reserve(int bytes, int count)
{
  if (count < 1)
    return;
  int sizeClass = GetSizeClass(bytes);
  MPipeline& pipeline = sizeClass < 0 ? PipelineUnlimited : Pipelines[sizeClass];
  // Each pass adds or grows one block, then recounts, because other threads may take blocks
  // between passes. With free blocks of 100000 and 70000 bytes, Reserve(200000, 2) grows the
  // larger, then the other, and returns on the third pass.
  for (;;)
  {
    // Count the free blocks that serve the request; below `count`, take the largest one that does not (unlimited
    // pool only) to grow it, or make a new one, outside the lock.
    MBlock* smaller = nullptr;
    {
      MLockerT<1> lock(pipeline.m_lock);
      int serving = 0;
      // Blocks in a sized pool share one capacity that covers `bytes`, so only the unlimited pool
      // ever walks its list.
      if (bytes <= pipeline.m_minCapacity)
        serving = pipeline.m_count;
      else
      {
        int smallest = 2147483647;
        for (MBlock* block = pipeline.m_head; block; block = block->Next)
        {
          smallest = std::min(smallest, block->Capacity);
          if (block->Capacity >= bytes)
            ++serving;
          else if (!smaller || block->Capacity > smaller->Capacity)
            smaller = block;
        }
        pipeline.m_minCapacity = smallest;
      }
      if (serving >= count)
        return;
      if (smaller)
        pipeline.Unlink(smaller);
    }
    if (smaller)
    {
      bool grown = Resize(smaller, bytes);
      // Given back before the result is checked, so a failed resize does not lose the unlinked
      // block.
      GiveBack(smaller);
      if (!grown)
        throw std::bad_alloc();
    }
    else
      GiveBack(sizeClass < 0 ? NewBlock(-1, bytes) : NewBlock(sizeClass, 256 << (2 * sizeClass)));
  }
}

void MTemp::Close() noexcept
{
  if (LivePipelines.load(std::memory_order_acquire) != PipelineCount)
    return;
  for (MPipeline& pipeline : Pipelines)
    MPipeline::FreeChain(pipeline.DetachAll());
  MPipeline::FreeChain(PipelineUnlimited.DetachAll());
}

// `m_remaining` starts from the requested size, not the block's capacity, which may be larger. If
// GetBuffer throws, no block is held and the destructor does not run.
MTemp::MTemp(int size) : m_block(GetBuffer(size)), m_cursor(m_block->Data), m_remaining(size)
{
}

MTemp::~MTemp()
{
  GiveBack(m_block);
}
