/*
 * Implements storage, searching, comparison, editing and number conversion for the string type.
 * Text outside the object lies in counted blocks with an 8-byte header before the characters; the
 * header's size tells which pool, or the C heap, gets the block back. Editing members first make
 * the text private and 16-bit with PrepareToModifyAndResize, fetch the buffer only afterwards
 * because it may have moved, and finish with a new length and terminator. Searches and comparisons
 * work on views and pick a loop for each pairing of byte and wide text.
 */
#include "kernel/strings/MString.h"
#include "kernel/strings/MWidenBytes.h"

#include "kernel/system/MImmortal.h"
#include "kernel/text/MRounding.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/threads/MThreadCachedPool.h"
#include "platform/libc/MPlatformNumbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by this macro, Clang through __has_feature; either way the
// switch becomes 1, and otherwise 0 below, which leaves Poison and Unpoison empty.
#define VH_STRING_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_STRING_POOL_POISON 1
#endif
#endif
#ifndef VH_STRING_POOL_POISON
#define VH_STRING_POOL_POISON 0
#else
#include <sanitizer/asan_interface.h>
#endif

namespace MStringDetail
{
  // Block sizes are kept within a signed 32-bit size field.
  constexpr long long MaxBlockSize = 1ll << 30;

  int BlockSizeFor(int n)
  {
    // The header takes 8 bytes, each character 2 and the terminator 2, hence 2n + 10. 11
    // characters need exactly 32 bytes and get a block of 32; 12 need 34 and get 64. The sum is
    // formed in 64 bits so that a large n cannot overflow it.
    long long v = 2ll * (n < 0 ? 0 : n) + 9;
    // Below this limit the shift gives at most 1 << 30, the largest power of two an int can hold.
    if (v >= MaxBlockSize)
      throw std::bad_alloc();
    // v is odd: the smallest power of two above it is the smallest not below 2n + 10.
    return 1 << std::bit_width(static_cast<unsigned>(v));
  }

  namespace
  {
    // Values of loaded documents and most texts take blocks of 32 to 512 bytes, made and freed in great numbers
    // (a tree frees them one by one): those come from thread-cached slabs, without a lock or a heap call.
    template<std::size_t Bytes>
    struct RawBlock
    {
      alignas(16) unsigned char Storage[Bytes];
    };

    // The exponents of 512 and 32 are 9 and 5, so there are 9 - 5 + 1 = 5 classes, and each pool
    // is given a fifth of ThreadKeptBytes.
    constexpr int PooledClasses = std::countr_zero(unsigned(LargestPooledBlock)) -
                                  std::countr_zero(unsigned(SmallestPooledBlock)) + 1;
    // Free memory the string pools keep per thread, all classes together; past it emptied slabs go back.
    constexpr std::size_t ThreadKeptBytes = std::size_t(1) << 20;

    template<std::size_t Bytes>
    using BlockPool = MThreadCachedPoolT<RawBlock<Bytes>, 1024, MPoolSlabHeap, ThreadKeptBytes / PooledClasses>;

    // Strings are made by static initialisers and freed by static destructors of every library, on any thread.
    constinit MImmortalT<BlockPool<32>> Pool32;
    constinit MImmortalT<BlockPool<64>> Pool64;
    constinit MImmortalT<BlockPool<128>> Pool128;
    constinit MImmortalT<BlockPool<256>> Pool256;
    constinit MImmortalT<BlockPool<512>> Pool512;
    // The switches in AllocateBlock and ReleaseBlockMemory and the sum in GetPooledBytes name the
    // five pools by hand. This stops the build when the bounds change without them.
    static_assert(PooledClasses == 5 && SmallestPooledBlock == 32 && LargestPooledBlock == 512);

    constinit std::atomic<void (*)(std::size_t)> PooledBlockObserver{nullptr};

    // Freed blocks are poisoned past the pool's link word, so that the address sanitizer still sees reads and
    // writes of a freed block.
    inline void Unpoison([[maybe_unused]] void* block, [[maybe_unused]] int size) noexcept
    {
#if VH_STRING_POOL_POISON
      ASAN_UNPOISON_MEMORY_REGION(block, std::size_t(size));
#endif
    }

    inline void Poison([[maybe_unused]] void* block, [[maybe_unused]] int size) noexcept
    {
#if VH_STRING_POOL_POISON
      ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), std::size_t(size) - sizeof(void*));
#endif
    }

    inline bool IsPooled(int size) noexcept
    {
      // A range test is enough because BlockSizeFor yields only powers of two: 32, 64, 128, 256
      // and 512 pass, while 16 and 1024 go to the C heap.
      return size >= SmallestPooledBlock && size <= LargestPooledBlock;
    }

    // Raw memory for a block of `size` bytes (a power of two). Inline: every longer text of a loaded tree takes one.
    [[gnu::always_inline]] inline void* AllocateBlock(int size)
    {
      if (!IsPooled(size))
      {
        void* memory = std::malloc(std::size_t(size));
        if (!memory)
          throw std::bad_alloc();
        return memory;
      }
      void* memory;
      switch (size)
      {
      case 32: memory = Pool32.Object.Alloc(); break;
      case 64: memory = Pool64.Object.Alloc(); break;
      case 128: memory = Pool128.Object.Alloc(); break;
      case 256: memory = Pool256.Object.Alloc(); break;
      default: memory = Pool512.Object.Alloc(); break;
      }
      // The block may still be poisoned from its last release, so it has to be opened before
      // NewBlock or ResizeBlock writes the header.
      Unpoison(memory, size);
      if (auto observer = PooledBlockObserver.load(std::memory_order_relaxed)) [[unlikely]]
        observer(std::size_t(size));
      return memory;
    }

    // The size must be the one the block was allocated with, as it alone decides between free and
    // the five pools. Callers take it from the header, so Size has to be correct whenever a block
    // is let go.
    void ReleaseBlockMemory(void* memory, int size) noexcept
    {
      if (!IsPooled(size))
      {
        std::free(memory);
        return;
      }
      // Poisoned before the release, because afterwards the memory belongs to the pool and may not
      // be touched from here.
      Poison(memory, size);
      switch (size)
      {
      case 32: Pool32.Object.Release(memory); break;
      case 64: Pool64.Object.Release(memory); break;
      case 128: Pool128.Object.Release(memory); break;
      case 256: Pool256.Object.Release(memory); break;
      default: Pool512.Object.Release(memory); break;
      }
    }
  }

  // The five counts are read one after the other, so while other threads allocate, the sum is not
  // a snapshot of one moment.
  long long GetPooledBytes() noexcept
  {
    // Blocks of 1024 bytes.
    return 1024ll * (Pool32.Object.GetBlockCount() + Pool64.Object.GetBlockCount() + Pool128.Object.GetBlockCount() +
                     Pool256.Object.GetBlockCount() + Pool512.Object.GetBlockCount());
  }

  void SetPooledBlockObserver(void (*observer)(std::size_t bytes)) noexcept
  {
    // A thread that has just loaded the earlier pointer may still call it after this store, so a
    // replaced observer has to remain callable.
    PooledBlockObserver.store(observer, std::memory_order_relaxed);
  }

  // Neither the characters nor the terminator are initialised; the caller writes both. The
  // returned pointer lies directly behind the header, where HeaderOf finds the size and the count
  // again by stepping back.
  MChar* NewBlock(int n)
  {
    int size = BlockSizeFor(n);
    auto* header = static_cast<BlockHeader*>(AllocateBlock(size));
    header->Size = size;
    // Relaxed order is enough, since no other thread can know the block yet.
    std::atomic_ref<int>(header->References).store(1, std::memory_order_relaxed);
    return reinterpret_cast<MChar*>(header + 1);
  }

  // The caller must hold the only reference: the old block may be freed here, and every pointer
  // into it becomes invalid. The caller stores the returned pointer in its place.
  MChar* ResizeBlock(MChar* chars, int n)
  {
    int size = BlockSizeFor(n);
    BlockHeader* old = HeaderOf(chars);
    int oldSize = old->Size;
    if (size == oldSize)
      return chars;
    BlockHeader* header;
    if (!IsPooled(size) && !IsPooled(oldSize))
    {
      // A failing realloc leaves the old block valid, and m_heap has not been changed yet, so the
      // string keeps its text when this throws.
      header = static_cast<BlockHeader*>(std::realloc(old, std::size_t(size)));
      if (!header)
        throw std::bad_alloc();
    }
    else
    {
      // Across classes (or between a pool and the heap): a new block, the old one's bytes, the old one freed.
      header = static_cast<BlockHeader*>(AllocateBlock(size));
      // The header is copied along with the text, so the reference count of 1 moves too; only Size
      // is then wrong and is set below for both paths. The smaller of the two sizes keeps the copy
      // within both blocks.
      std::memcpy(header, old, std::size_t(size < oldSize ? size : oldSize));
      ReleaseBlockMemory(old, oldSize);
    }
    header->Size = size;
    return reinterpret_cast<MChar*>(header + 1);
  }

  void FreeBlock(MChar* chars) noexcept
  {
    BlockHeader* header = HeaderOf(chars);
    ReleaseBlockMemory(header, header->Size);
  }

  namespace
  {
    // Compares exactly length codes and does not stop at a zero, so both pointers must have that
    // many readable characters. Without CaseSensitive only 'A' to 'Z' are folded; diacritics count
    // here, so a search for 'e' does not find U+00E9 although CompareViews treats the two as
    // equal.
    template<bool CaseSensitive, class H, class Nd>
    inline bool MatchAt(H const* h, Nd const* needle, int length) noexcept
    {
      for (int j = 0; j < length; ++j)
      {
        unsigned a = CodeOf(h[j]);
        unsigned b = CodeOf(needle[j]);
        if (!CaseSensitive)
        {
          a = FoldAscii(a);
          b = FoldAscii(b);
        }
        if (a != b)
          return false;
      }
      return true;
    }

    // Turns the run-time Wide flag into a pointer type, so that f is compiled once for MChar and
    // once for bytes. Two nested calls give four loops, none of which tests the form of the text
    // for each character.
    template<class F>
    inline auto Dispatch(View v, F&& f)
    {
      return v.Wide ? f(v.Chars()) : f(v.Bytes());
    }

    template<bool CaseSensitive>
    int SearchForward(View haystack, View needle, int start) noexcept
    {
      // The last place where the needle still fits: 5 characters and a needle of 2 give 3.
      // SearchView has already ensured that start is not negative and not beyond it.
      int last = haystack.Length - needle.Length;
      return Dispatch(haystack,
                      [&](auto const* h)
                      {
                        return Dispatch(needle,
                                        [&](auto const* nd)
                                        {
                                          for (int i = start; i <= last; ++i)
                                            if (MatchAt<CaseSensitive>(h + i, nd, needle.Length))
                                              return i;
                                          return -1;
                                        });
                      });
    }

    // Expects from to be at most haystack.Length - needle.Length, as SearchViewFromEnd arranges; a
    // larger value would read past the end of the text.
    template<bool CaseSensitive>
    int SearchBackward(View haystack, View needle, int from) noexcept
    {
      return Dispatch(haystack,
                      [&](auto const* h)
                      {
                        return Dispatch(needle,
                                        [&](auto const* nd)
                                        {
                                          for (int i = from; i >= 0; --i)
                                            if (MatchAt<CaseSensitive>(h + i, nd, needle.Length))
                                              return i;
                                          return -1;
                                        });
                      });
    }
  } // namespace

  // Checks no bounds: the caller must make sure that position + needle.Length does not exceed the
  // length of the haystack. ReplaceAllView does so before each call.
  bool MatchesAt(View haystack, int position, View needle, bool caseSensitive) noexcept
  {
    return Dispatch(haystack,
                    [&](auto const* h)
                    {
                      return Dispatch(needle,
                                      [&](auto const* nd)
                                      {
                                        return caseSensitive ? MatchAt<true>(h + position, nd, needle.Length)
                                                             : MatchAt<false>(h + position, nd, needle.Length);
                                      });
                    });
  }

  int SearchView(View haystack, View needle, int start, bool caseSensitive) noexcept
  {
    if (start < 0)
      start = 0;
    // The last test also rejects a needle longer than the text, because the difference is then
    // negative and start is at least 0. With 5 characters and a needle of 2, start 3 is still
    // searched and start 4 gives -1.
    if (start > haystack.Length || needle.Length == 0 || haystack.Length - needle.Length < start)
      return -1;
    return caseSensitive ? SearchForward<true>(haystack, needle, start) : SearchForward<false>(haystack, needle, start);
  }

  int SearchViewFromEnd(View haystack, View needle, int start, bool caseSensitive) noexcept
  {
    if (start < 0)
      start = 0;
    if (needle.Length == 0)
      return -1;
    // The search begins at the smaller of start and the last place where the needle fits, so the
    // default start INT_MAX means the end of the text. A needle longer than the text makes this
    // negative and gives -1.
    int from = haystack.Length - needle.Length;
    if (start < from)
      from = start;
    if (from < 0)
      return -1;
    return caseSensitive ? SearchBackward<true>(haystack, needle, from) : SearchBackward<false>(haystack, needle, from);
  }

  namespace
  {
    // Skips the leading run of characters that are identical code units and not zero, eight bytes at a time and
    // never beyond limit; the character loop takes over from there with the same result.
    template<class C>
    int SkipIdentical(C const* a, C const* b, int limit) noexcept
    {
      constexpr int perWord = int(8 / sizeof(C));
      constexpr std::uint64_t ones = sizeof(C) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
      // The top bit of each unit in the word: 0x80 for every byte or 0x8000 for every 16-bit
      // character.
      constexpr std::uint64_t highs = ones << (8 * sizeof(C) - 1);
      int k = 0;
      for (; k + perWord <= limit; k += perWord)
      {
        std::uint64_t x;
        std::uint64_t y;
        // memcpy rather than a cast pointer, since a + k need not be aligned to eight bytes.
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        // Subtracting 1 from a zero unit borrows into its top bit, which ~x also has set, so the
        // masked result is nonzero exactly when the word holds a zero unit. Stopping there matters
        // because a zero ends the comparison, even one inside the text.
        if (x != y || ((x - ones) & ~x & highs) != 0)
          break;
      }
      return k;
    }
  } // namespace

  template<bool CaseSensitive>
  int CompareViews(View a, int aStart, View b, int bStart, int count) noexcept
  {
    if (count <= 0)
      return 0;
    // Starts outside the text are clamped so that nothing is read outside it: behind the end is the empty text.
    aStart = aStart < 0 ? 0 : (aStart > a.Length ? a.Length : aStart);
    bStart = bStart < 0 ? 0 : (bStart > b.Length ? b.Length : bStart);
    // The limit is what both texts still hold, without their terminators, so the word reads stay
    // inside both. The character loop then meets the terminator itself: "abc" against "abcd" skips
    // nothing as wide text past the last full word and ends with 0 - 'd' = -100.
    int limit = count;
    if (a.Length - aStart < limit)
      limit = a.Length - aStart;
    if (b.Length - bStart < limit)
      limit = b.Length - bStart;
    if (!a.Bytes() && !b.Bytes())
    {
      int k = SkipIdentical(a.Chars() + aStart, b.Chars() + bStart, limit);
      // The skipped characters use up part of count, hence count - k. Skipping them cannot alter
      // the result, as equal codes are passed over without folding in the character loop too.
      return CompareZeroTerminated<CaseSensitive>(a.Chars() + aStart + k, b.Chars() + bStart + k, count - k);
    }
    if (a.Bytes() && b.Bytes())
    {
      int k = SkipIdentical(a.Bytes() + aStart, b.Bytes() + bStart, limit);
      return CompareZeroTerminated<CaseSensitive>(a.Bytes() + aStart + k, b.Bytes() + bStart + k, count - k);
    }
    // One text is wide and the other in bytes, so their words cannot be compared directly and the
    // character loop does all the work.
    return Dispatch(a,
                    [&](auto const* pa)
                    {
                      return Dispatch(b,
                                      [&](auto const* pb) {
                                        return CompareZeroTerminated<CaseSensitive>(pa + aStart, pb + bStart, count);
                                      });
                    });
  }

  // The template body is visible only in this source file, so both forms that the header's members
  // call are instantiated here.
  template int CompareViews<false>(View, int, View, int, int) noexcept;
  template int CompareViews<true>(View, int, View, int, int) noexcept;

  bool EqualsLiteral(View a, char const* literal) noexcept
  {
    if (!literal)
      literal = "";
    // No length of the literal is needed: both texts end in a zero, so the loop stops at the first
    // difference or at the common end. ASCII case and diacritics are ignored.
    return Dispatch(a, [&](auto const* pa) { return CompareZeroTerminated<false>(pa, literal, INT_MAX) == 0; });
  }
} // namespace MStringDetail

using namespace MStringDetail;

namespace
{
  template<int N>
  MStringT<N> FormatInteger(unsigned long long magnitude, bool negative, int radix, int width, MChar fill)
  {
    if (radix < 2 || radix > 16)
      radix = 10;
    if (width < 0)
      width = 0;
    if (width > 62)
      width = 62;
    // 64 binary digits, or up to 62 digits and fill, plus the sign.
    MChar text[80];
    int end = 80;
    int begin = end;
    // The digits come out lowest first and are therefore written backwards from the end of the
    // array. The loop body runs at least once, so 0 gives "0"; 255 in radix 16 gives 15 twice,
    // "FF".
    do
    {
      text[--begin] = MChar(static_cast<unsigned char>(MChar::HexaCharacters[magnitude % unsigned(radix)]));
      magnitude /= unsigned(radix);
    } while (magnitude > 0);
    // The width counts digits and fill but not the sign, which is put in front of the fill
    // afterwards: -7 with width 3 and spaces gives "-  7", four characters.
    while (end - begin < width)
      text[--begin] = fill;
    if (negative)
      text[--begin] = MChar('-');
    return MStringT<N>(text + begin, end - begin);
  }

  unsigned char ToByte(unsigned code) noexcept
  {
    if (code >= 256)
      code = MChar(static_cast<unsigned short>(code)).GetWithoutDiacritics().Code;
    return static_cast<unsigned char>(code);
  }
} // namespace

template<int N>
MStringT<N>::MStringT(MChar const* chars, int length)
{
  InitializeChars(chars, length);
}

template<int N>
void MStringT<N>::InitializeChars(MChar const* chars, int length)
{
  if (length < 0)
    length = 0;
  // The string is a valid empty literal until its text is in place, so a throwing NewBlock leaves
  // no dangling heap pointer. The mode is switched only after the characters and the terminator
  // are written.
  m_length = 0;
  m_mode = Literal;
  m_literal = EmptyStaticString;
  MChar* target = m_inline;
  if (length > InlineCapacity)
    target = NewBlock(length);
  // The test keeps a null pointer away from memcpy: InitializeUtf16 passes null with length 0.
  if (length)
    std::memcpy(target, chars, sizeof(MChar) * size_t(length));
  target[length] = MChar(0);
  if (length > InlineCapacity)
  {
    m_heap = target;
    m_mode = Heap;
  }
  else
    m_mode = Inline;
  m_length = length;
}

template<int N>
void MStringT<N>::InitializeCopy(char const* bytes, std::size_t count)
{
  m_length = 0;
  m_mode = Literal;
  m_literal = EmptyStaticString;
  // Checked before the count is narrowed to int, where a larger value could turn negative.
  if (count > std::size_t(INT_MAX / 2))
    throw std::bad_alloc();
  int n = int(count);
  MChar* target = m_inline;
  if (n > InlineCapacity)
    target = NewBlock(n);
  // The cast to unsigned char keeps bytes from 128 up positive; where char is signed, 0xE9 would
  // otherwise become 0xFFE9.
  for (int i = 0; i < n; ++i)
    target[i] = MChar(static_cast<unsigned char>(bytes[i]));
  target[n] = MChar(0);
  if (n > InlineCapacity)
  {
    m_heap = target;
    m_mode = Heap;
  }
  else
    m_mode = Inline;
  m_length = n;
}

template<int N>
void MStringT<N>::InitializeUtf16(unsigned short const* utf16)
{
  int n = 0;
  if (utf16)
    while (utf16[n] != 0)
      ++n;
  InitializeChars(reinterpret_cast<MChar const*>(utf16), n);
}

template<int N>
bool MStringT<N>::OwnsMemory(MChar const* p) const noexcept
{
  if (m_mode == Literal)
    return false;
  MChar const* begin = Characters();
  // The capacity in characters, terminator included: a block of 64 bytes has room for (64 - 8) / 2
  // = 28.
  int capacity = m_mode == Heap ? (HeaderOf(m_heap)->Size - int(sizeof(BlockHeader))) / 2 : N;
  // The function objects give a total order even for pointers into unrelated arrays, which the
  // built-in operators do not guarantee.
  std::less_equal<MChar const*> lessEqual;
  std::less<MChar const*> less;
  return lessEqual(begin, p) && less(p, begin + capacity);
}

// Distinguishes inline text, a literal, a shared block and a block of its own. Storage that is
// already private and large enough is left as it is, including m_length when that exceeds n; so
// callers that shorten the text must set the length themselves.
template<int N>
void MStringT<N>::ResizeStorage(int n)
{
  if (n < 0)
    n = 0;
  int keep = m_length < n ? m_length : n;
  if (m_mode == Inline)
  {
    if (n <= InlineCapacity)
      return;
    MChar* block = NewBlock(n);
    // Copied before m_heap is assigned, because the pointer and the inline array share the same
    // memory.
    std::memcpy(block, m_inline, sizeof(MChar) * size_t(keep));
    block[keep] = MChar(0);
    m_heap = block;
    m_mode = Heap;
    m_length = keep;
  }
  else if (m_mode == Literal)
  {
    char const* source = m_literal; // the union: writing the inline array overwrites the pointer
    MChar* target = n <= InlineCapacity ? m_inline : NewBlock(n);
    for (int i = 0; i < keep; ++i)
      target[i] = MChar(static_cast<unsigned char>(source[i]));
    target[keep] = MChar(0);
    if (n <= InlineCapacity)
      m_mode = Inline;
    else
    {
      m_heap = target;
      m_mode = Heap;
    }
    m_length = keep;
  }
  else if (ReferencesOf(m_heap) >= 2)
  {
    // The pointer is saved first, since writing the inline array overwrites m_heap.
    MChar* old = m_heap;
    if (n <= InlineCapacity)
    {
      std::memcpy(m_inline, old, sizeof(MChar) * size_t(keep));
      m_inline[keep] = MChar(0);
      m_mode = Inline;
    }
    else
    {
      MChar* block = NewBlock(n);
      std::memcpy(block, old, sizeof(MChar) * size_t(keep));
      block[keep] = MChar(0);
      m_heap = block;
    }
    m_length = keep;
    // Released only after the copy: this reference keeps the block alive even if all other sharers
    // let go meanwhile, in which case this call frees it.
    ReleaseBlock(old);
  }
  else if (HeaderOf(m_heap)->Size < 2ll * n + 10) // sizes are powers of two: the same test as against BlockSizeFor(n)
    m_heap = ResizeBlock(m_heap, n);
}

template<int N>
void MStringT<N>::AppendView(View other)
{
  if (other.Length == 0)
    return;
  if (other.Chars() && OwnsMemory(other.Chars()))
  {
    // The copy has storage of its own, so the nested call does not come here again. Byte views
    // need no such detour, as literal text is not freed when this string changes.
    MStringT copy(other.Chars(), other.Length); // appending to itself: the buffer may move
    AppendView(copy.GetView());
    return;
  }
  int old = m_length;
  // Written as a subtraction so that the sum of the two lengths cannot overflow before it is
  // tested.
  if (old > INT_MAX / 2 - other.Length)
    throw std::bad_alloc();
  PrepareToModifyAndResize(old + other.Length);
  MChar* target = GetWritableBuffer() + old;
  if (other.Bytes())
    for (int i = 0; i < other.Length; ++i)
      target[i] = MChar(other.Bytes()[i]);
  else
    std::memcpy(target, other.Chars(), sizeof(MChar) * size_t(other.Length));
  SetLength(old + other.Length);
}

template<int N>
void MStringT<N>::InsertView(int index, View text)
{
  if (text.Chars() && OwnsMemory(text.Chars()))
  {
    MStringT copy(text.Chars(), text.Length);
    InsertView(index, copy.GetView());
    return;
  }
  int n = text.Length;
  int old = m_length;
  if (old > INT_MAX / 2 - n)
    throw std::bad_alloc();
  PrepareToModifyAndResize(old + n);
  if (index < 0)
    index = 0;
  if (index > old)
    index = old;
  MChar* buffer = GetWritableBuffer();
  // The extra character is the terminator, which moves with the tail. Inserting "XY" at 1 into
  // "abcd" moves "bcd" and the zero, 4 characters, from 1 to 3 and leaves the gap for the new
  // text. The ranges may overlap, hence memmove.
  std::memmove(buffer + index + n, buffer + index, sizeof(MChar) * size_t(old - index + 1));
  if (text.Bytes())
    for (int i = 0; i < n; ++i)
      buffer[index + i] = MChar(text.Bytes()[i]);
  else if (n)
    std::memcpy(buffer + index, text.Chars(), sizeof(MChar) * size_t(n));
  m_length = old + n;
}

template<int N>
void MStringT<N>::Delete(int start, int count)
{
  if (start < 0 || start >= m_length)
    return;
  int n = m_length - start < count ? m_length - start : count;
  if (n <= 0)
    return;
  PrepareToModifyAndResize(m_length);
  MChar* buffer = GetWritableBuffer();
  // Closes the gap with the tail and its terminator: Delete(1, 2) on "abcdef" moves 4 characters,
  // "def" and the zero, from 3 to 1 and gives "adef".
  std::memmove(buffer + start, buffer + start + n, sizeof(MChar) * size_t(m_length - start - n + 1));
  m_length -= n;
}

template<int N>
MStringT<N> MStringT<N>::GetSubString(int start, int count) const
{
  int s = start < 0 ? 0 : start;
  long long n = (long long)m_length - s;
  // A count beyond the end is cut to what remains, so start 4 and count 5 on "abcdef" give "ef"; a
  // negative count makes n negative and yields the empty string.
  if (count < n)
    n = count;
  if (n < 1)
    return MStringT();
  if (start <= 0 && n == m_length)
    return *this;
  // A part of a literal is copied, because literal mode needs a zero directly behind the text and
  // a part cut before the end has none.
  if (m_mode == Literal)
  {
    MStringT result;
    result.InitializeCopy(m_literal + s, size_t(n));
    return result;
  }
  return MStringT(Characters() + s, int(n));
}

template<int N>
void MStringT<N>::AppendCharacters(MChar c, int count)
{
  if (count <= 0)
    return;
  int old = m_length;
  if (old > INT_MAX / 2 - count)
    throw std::bad_alloc();
  PrepareToModifyAndResize(old + count);
  MChar* target = GetWritableBuffer() + old;
  for (int i = 0; i < count; ++i)
    target[i] = c;
  SetLength(old + count);
}

template<int N>
void MStringT<N>::AppendString(char const* bytes, int count)
{
  if (count <= 0)
    return;
  int old = m_length;
  MChar* target;
  // A heap string is excluded even when empty: switching it to inline mode would lose the
  // reference to its block.
  if (old == 0 && m_mode != Heap && count <= InlineCapacity)
  {
    // An empty string that the text fits (the readers' every short name and value): no resize call.
    m_mode = Inline;
    target = m_inline;
  }
  else
  {
    if (old > INT_MAX / 2 - count)
      throw std::bad_alloc();
    // A literal source stays valid while this string widens: literal text is never freed.
    PrepareToModifyAndResize(old + count);
    target = GetWritableBuffer() + old;
  }
  MStringDetail::WidenBytes(reinterpret_cast<unsigned char const*>(bytes), count, target);
  SetLength(old + count);
}

template<int N>
int MStringT<N>::ReplaceAll(MChar from, MChar to)
{
  if (m_length == 0)
    return 0;
  PrepareToModifyAndResize(m_length);
  MChar* buffer = GetWritableBuffer();
  int count = 0;
  for (int i = 0; i < m_length; ++i)
    if (buffer[i].Code == from.Code)
    {
      buffer[i] = to;
      ++count;
    }
  return count;
}

// Neither view may refer to storage that this string rewrites. ReplaceAllT therefore passes views
// of its own copies; if such a copy shares this string's block, making the storage private moves
// this string to another block and leaves the copy intact.
template<int N>
int MStringT<N>::ReplaceAllView(View what, View with, bool caseSensitive)
{
  if (what.Length == 0)
    return 0;
  // Matches are found left to right and the search resumes behind each one, which is where the step-by-step
  // replacement resumes behind the inserted text; so counting first and rebuilding once gives the same text.
  int count = 0;
  for (int i = SearchView(GetView(), what, 0, caseSensitive); i >= 0;
       i = SearchView(GetView(), what, i + what.Length, caseSensitive))
    ++count;
  if (count == 0)
    return 0;
  // Computed in 64 bits, as count times the difference may exceed an int. Replacing "-" by "--" in
  // "a-b-c" gives 5 + 2 * 1 = 7.
  long long newLength = (long long)m_length + (long long)count * (with.Length - what.Length);
  if (newLength > INT_MAX / 2)
    throw std::bad_alloc();
  int oldLength = m_length;
  MStringT original; // holds the source text while a growing result is written
  View source;
  if (newLength > oldLength)
  {
    // A heap text is now shared by two strings, so the next call gives this one a new block and
    // the original stays readable.
    original = *this;
    PrepareToModifyAndResize(int(newLength));
    source = original.GetView();
  }
  else
  {
    // Shrinking in place: the write position never passes the read position.
    PrepareToModifyAndResize(oldLength);
    source = View::OfChars(GetWritableBuffer(), oldLength);
  }
  MChar* target = GetWritableBuffer();
  int w = 0;
  int r = 0;
  while (r < oldLength)
  {
    // The first test keeps MatchesAt inside the text. Replacing "aa" by "b" in "aaa" matches at 0,
    // writes 'b' and goes on at 2, where one character is too few for a match and is copied: "ba".
    if (r <= oldLength - what.Length && MatchesAt(source, r, what, caseSensitive))
    {
      for (int j = 0; j < with.Length; ++j)
        target[w++] = MChar(static_cast<unsigned short>(with.At(j)));
      r += what.Length;
    }
    else
      target[w++] = MChar(static_cast<unsigned short>(source.At(r++)));
  }
  SetLength(w);
  return count;
}

template<int N>
void MStringT<N>::ChangeCase(unsigned first, int delta)
{
  PrepareToModifyAndResize(m_length);
  MChar* buffer = GetWritableBuffer();
  // The unsigned subtraction in the test wraps for codes below first, so one comparison covers
  // both ends of the 26 letters.
  for (int i = 0; i < m_length; ++i)
    if (unsigned(buffer[i].Code) - first < 26u)
      buffer[i] = MChar(static_cast<unsigned short>(buffer[i].Code + delta));
}

template<int N>
void MStringT<N>::LowerCase()
{
  ChangeCase('A', 32);
}

template<int N>
void MStringT<N>::UpperCase()
{
  ChangeCase('a', -32);
}

template<int N>
MStringT<N> MStringT<N>::InitializeInt(long long value, char radix, char width, MChar fill)
{
  bool negative = value < 0;
  // The magnitude is taken unsigned, so the most negative value has one too.
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
  return FormatInteger<N>(magnitude, negative, radix, width, fill);
}

template<int N>
MStringT<N> MStringT<N>::InitializeUnsignedInt(unsigned long long value, char radix, char width, MChar fill)
{
  return FormatInteger<N>(value, false, radix, width, fill);
}

template<int N>
MStringT<N> MStringT<N>::InitializeFloat(double value, char decimals)
{
  int d = decimals < 0 ? 0 : (decimals > 99 ? 99 : decimals);
  if (d == 0)
  {
    if (std::isnan(value))
      return MStringT("nan");
    if (std::isinf(value))
      return value < 0 ? MStringT("-inf") : MStringT("inf");
    return InitializeInt(MRoundToInt32(value), 10, 0, MChar(' '));
  }
  // Assigning 0.0 also drops the sign, so a tiny negative value such as -0.0000001 is formatted as
  // plain zero.
  if (d <= 9 && std::fabs(value) < 1e-6)
    value = 0.0;
  char text[MPlatform::MaxDoubleTextLength + 1];
  int length = MPlatform::FormatDouble(value, d <= 9 ? 'f' : 'g', d, text);
  MStringT result;
  result.InitializeCopy(text, size_t(length));
  return result;
}

template<int N>
double MStringT<N>::GetDouble() const
{
  View v = GetView();
  bool comma = false;
  for (int i = 0; i < v.Length && !comma; ++i)
    comma = v.At(i) == ',';
  // A literal already is zero-terminated 8-bit text, so without a comma it can be parsed where it
  // stands.
  if (v.Bytes() && !comma)
    return MPlatform::ParseDouble(m_literal);
  char small[128];
  std::string large;
  char* bytes = small;
  // Texts of up to 127 characters fit the local array with their terminator; only longer ones go
  // through the std::string.
  if (v.Length >= int(sizeof(small)))
  {
    large.resize(size_t(v.Length) + 1);
    bytes = large.data();
  }
  for (int i = 0; i < v.Length; ++i)
  {
    unsigned c = v.At(i);
    // Every comma becomes a point, so "3,5" reads as 3.5; a comma meant to group thousands is
    // turned into a decimal point as well.
    bytes[i] = c == ',' ? '.' : static_cast<char>(ToByte(c));
  }
  bytes[v.Length] = 0;
  return MPlatform::ParseDouble(bytes);
}

template<int N>
int MStringT<N>::GetInt32(int radix, int* consumed) const
{
  int i = 0;
  bool negative = false;
  if (m_length > 0 && GetCharacter(0).Code == '-')
  {
    negative = true;
    i = 1;
  }
  std::uint32_t value = 0; // wraps modulo 2^32
  for (; i < m_length; ++i)
  {
    unsigned c = GetCharacter(i).Code;
    unsigned digit;
    if (c - '0' < 10u)
      digit = c - '0';
    else if (radix != 10 && c - 'A' < 6u)
      digit = c - 'A' + 10;
    else if (radix != 10 && c - 'a' < 6u)
      digit = c - 'a' + 10;
    else
      break;
    // Stops at a digit the radix does not have: "102" in radix 2 reads "10", gives 2 and reports 2
    // characters consumed.
    if (radix != 10 && int(digit) >= radix)
      break;
    value = value * std::uint32_t(radix) + digit;
  }
  // A leading '-' counts as read even when no digit follows, so "-" gives the value 0 and 1
  // consumed.
  if (consumed)
    *consumed = i;
  return static_cast<int>(negative ? 0u - value : value);
}

// The header declares these three instances extern, and the member bodies above exist only here.
// Another capacity would need its own line to link when it uses one of them.
template class MStringT<4>;
template class MStringT<24>;
template class MStringT<60>;
