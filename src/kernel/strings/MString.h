#pragma once

// MStringT: the one string type of the framework, a value type of 16-bit characters (MChar) with copy-on-write.
//
// A string is in one of three storage modes:
//   0 literal: it refers to zero-terminated 7-bit text in the program's constant data (never owned, never copied);
//   1 inline:  up to N - 1 characters and a terminator inside the object;
//   2 heap:    a reference-counted block that copies share until one of them is modified: blocks of
//              SmallestPooledBlock to LargestPooledBlock bytes come from thread-cached pools, others from the C heap.
// Threads: one string object is not synchronised, but strings that share a block may be copied, read, modified and
// destroyed on different threads at once: the block's count is atomic and a modification first makes it private.

#include "kernel/strings/MChar.h"
#include "kernel/text/MCharFilter.h"

#include <atomic>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstring>

class MBuffer;
class MStringFormatter;
class MStringScanner;
class MStringList;
class MBuffer;
class MStreamWriter;
class MVariant;

template<int N>
class MStringT;

namespace MStringDetail
{
  // Heap block: these two fields lie directly before the first character.
  struct BlockHeader
  {
    int Size;       // bytes of the whole allocation, header included
    int References; // changed only atomically
  };
  static_assert(sizeof(BlockHeader) == 8);

  inline BlockHeader* HeaderOf(MChar* chars) noexcept
  {
    return reinterpret_cast<BlockHeader*>(chars) - 1;
  }

  /// Size in bytes of a block for n characters: the smallest power of two not below 2n + 10.
  int BlockSizeFor(int n);
  /// A new block for n characters and a terminator, count 1. Throws std::bad_alloc when it cannot be had.
  MChar* NewBlock(int n);
  /// Grows a sole-owned block to BlockSizeFor(n); the characters move with it.
  MChar* ResizeBlock(MChar* chars, int n);
  /// Returns a block to where it came from; any thread may free a block another made.
  void FreeBlock(MChar* chars) noexcept;

  /// Block sizes served by the thread-cached pools (one pool per power of two); the others come from the C heap.
  inline constexpr int SmallestPooledBlock = 32;
  inline constexpr int LargestPooledBlock = 512;
  /// Memory of the slabs the string pools hold, all classes together (in use or kept), in bytes. [any thread]
  long long GetPooledBytes() noexcept;
  /// Installs a function told the size of every block taken from a pool (null: none), so that tests that count
  /// heap allocations also see the blocks the C heap does not. [any thread]
  void SetPooledBlockObserver(void (*observer)(std::size_t bytes)) noexcept;

  inline void AddReference(MChar* chars) noexcept
  {
    std::atomic_ref<int>(HeaderOf(chars)->References).fetch_add(1, std::memory_order_relaxed);
  }

  inline void ReleaseBlock(MChar* chars) noexcept
  {
    // acq_rel: the releaser that frees must see every write the other sharers made before they let go.
    if (std::atomic_ref<int>(HeaderOf(chars)->References).fetch_sub(1, std::memory_order_acq_rel) == 1)
      FreeBlock(chars);
  }

  inline int ReferencesOf(MChar* chars) noexcept
  {
    return std::atomic_ref<int>(HeaderOf(chars)->References).load(std::memory_order_acquire);
  }

  /// Read-only view of the characters of any string: bytes (literal mode) or 16-bit characters, both followed by a
  /// terminator. Sixteen bytes, so it travels in registers.
  struct View
  {
    void const* Data;
    int Length;
    bool Wide;

    static View OfBytes(unsigned char const* bytes, int length) noexcept { return {bytes, length, false}; }
    static View OfChars(MChar const* chars, int length) noexcept { return {chars, length, true}; }
    unsigned char const* Bytes() const noexcept { return Wide ? nullptr : static_cast<unsigned char const*>(Data); }
    MChar const* Chars() const noexcept { return Wide ? static_cast<MChar const*>(Data) : nullptr; }
    unsigned At(int i) const noexcept
    {
      return Wide ? unsigned(static_cast<MChar const*>(Data)[i].Code) : unsigned(static_cast<unsigned char const*>(Data)[i]);
    }
  };
  static_assert(sizeof(View) == 16);

  /// A wide and a byte text of one length with the same code at every place.
  inline bool SameCodesWideAndBytes(MChar const* wide, unsigned char const* bytes, int length) noexcept
  {
    for (int i = 0; i < length; ++i)
      if (wide[i].Code != bytes[i])
        return false;
    return true;
  }

  /// True when both views hold the same codes, in the same form or one wide and one in bytes: such texts are equal
  /// under every folding compare too, so a look-up of a name as it was stored needs no folding loop. (Strings keep
  /// their own text wide and literals in bytes, so a key from a literal meets stored names in the other form.)
  [[gnu::always_inline]] inline bool SameCodeUnits(View a, View b) noexcept
  {
    if (a.Length != b.Length)
      return false;
    if (a.Wide != b.Wide)
      return a.Wide ? SameCodesWideAndBytes(a.Chars(), b.Bytes(), a.Length)
                    : SameCodesWideAndBytes(b.Chars(), a.Bytes(), a.Length);
    return a.Length == 0 || a.Data == b.Data ||
           std::memcmp(a.Data, b.Data, std::size_t(a.Length) * (a.Wide ? sizeof(MChar) : 1)) == 0;
  }

  inline unsigned CodeOf(char c) noexcept { return static_cast<unsigned char>(c); }
  inline unsigned CodeOf(unsigned char c) noexcept { return c; }
  inline unsigned CodeOf(MChar c) noexcept { return c.Code; }

  /// Comparison code of a character: without its diacritic, then 'A' to 'Z' folded unless case-sensitive.
  template<bool CaseSensitive>
  inline unsigned ComparisonCode(unsigned code) noexcept
  {
    if (code >= 0xC0)
      code = LookUpDiacriticBase(static_cast<unsigned short>(code));
    if (!CaseSensitive && code - 'A' < 26u)
      code += 32;
    return code;
  }

  inline unsigned FoldAscii(unsigned code) noexcept { return code - 'A' < 26u ? code + 32 : code; }

  /// Compares two zero-terminated sequences over up to count characters; the difference of the first differing
  /// codes, or 0.
  template<bool CaseSensitive, class A, class B>
  inline int CompareZeroTerminated(A const* a, B const* b, int count) noexcept
  {
    for (int k = 0; k < count; ++k)
    {
      unsigned ca = CodeOf(a[k]);
      unsigned cb = CodeOf(b[k]);
      if (ca != cb)
      {
        ca = ComparisonCode<CaseSensitive>(ca);
        cb = ComparisonCode<CaseSensitive>(cb);
        if (ca != cb)
          return int(ca) - int(cb);
      }
      if (ca == 0)
        return 0;
    }
    return 0;
  }

  template<bool CaseSensitive>
  int CompareViews(View a, int aStart, View b, int bStart, int count) noexcept;

  bool MatchesAt(View haystack, int position, View needle, bool caseSensitive) noexcept;
  int SearchView(View haystack, View needle, int start, bool caseSensitive) noexcept;
  int SearchViewFromEnd(View haystack, View needle, int start, bool caseSensitive) noexcept;
  bool EqualsLiteral(View a, char const* literal) noexcept;

  // Trimming, splitting and clean-up (MStringCleanup.cpp).
  inline bool IsAsciiLetter(unsigned code) noexcept
  {
    return (code | 32u) - 'a' < 26u;
  }
  inline bool IsAsciiDigit(unsigned code) noexcept
  {
    return code - '0' < 10u;
  }
  /// The integer of a split part: an optional '-', then decimal digits up to the first other character (none: 0);
  /// wraps in 32 bits.
  int ParseSplitInteger(View text, int start, int count) noexcept;
  void Split(MStringT<60> const& text, MChar separator, MStringList& list);
  void ExtractWords(View text, MStringList& list, bool joinNumbers);
  MStringT<60> GetSmartShortened(MStringT<60> const& text, int maxLength);
  MStringT<60> GetSentence(MStringT<60> const& text);
  /// Defined in the data library, beside the escape convertor it uses.
  void CutOffHTMLTags(MStringT<60>& text);

  // Byte forms written to a stream writer (data/codecs/MStringBytes.cpp, in the data library).
  void SaveUtf8(MStreamWriter& writer, MStringT<60> const& text, bool terminate);
  void SaveAscii(MStreamWriter& writer, MStringT<60> const& text, bool terminate);
  void SaveUtf8WithSize(MStreamWriter& writer, MStringT<60> const& text);

  // Natural order and similarity (MStringList.cpp).
  template<class CA, class CB>
  int CompareAlphaNum(CA const* a, CB const* b, int count) noexcept;
  extern template int CompareAlphaNum<char, char>(char const*, char const*, int) noexcept;
  extern template int CompareAlphaNum<char, MChar>(char const*, MChar const*, int) noexcept;
  extern template int CompareAlphaNum<MChar, char>(MChar const*, char const*, int) noexcept;
  extern template int CompareAlphaNum<MChar, MChar>(MChar const*, MChar const*, int) noexcept;
  int SimilaritySubStrings(View a, View b) noexcept;
  int MaxSubString(View text, int start, View other, int length) noexcept;

  template<class T>
  inline constexpr bool IsString = false;
  template<int N>
  inline constexpr bool IsString<MStringT<N>> = true;
}

template<int N>
class MStringT
{
  static_assert(N >= 2 && N <= 4096, "inline capacity out of range");
  template<int>
  friend class MStringT;

public:
  /// The storage modes.
  enum Mode
  {
    Literal = 0,
    Inline = 1,
    Heap = 2
  };
  /// Characters held inline, terminator excluded (59 for MStringT<60>).
  static constexpr int InlineCapacity = N - 1;
  /// No storage mode keeps a pointer into the object itself (inline text is reached through the object), so a
  /// string may be moved as raw bytes: lists and maps hold strings as items (kernel/containers/MRelocatable.h).
  static constexpr bool Relocatable = true;

  // ---- Construction, assignment and lifetime -------------------------------------------------------------------

  /// The empty string (literal mode, no allocation).
  constexpr MStringT() noexcept : m_length(0), m_mode(Literal), m_literal(EmptyStaticString) {}

  /// A copy: a literal stays a literal, a text that fits is copied inline, a longer heap text is shared.
  MStringT(MStringT const& other) noexcept { Attach(other); }

  /// A copy from a string of another capacity, by the same rules (may allocate when the text fits the source's
  /// inline array but not this one's).
  template<int M>
  MStringT(MStringT<M> const& other)
  {
    Attach(other);
  }

  /// Takes over the other string's storage; the other is left empty.
  MStringT(MStringT&& other) noexcept { Steal(other); }

  /// A string literal: referenced in literal mode, never copied. Only arrays whose contents are fixed when the
  /// program is built belong here (7-bit ASCII). (An array without a terminator is copied instead.)
  template<std::size_t L>
  [[gnu::always_inline]] MStringT(char const (&literal)[L])
  {
    InitializeFromArray(literal, L);
  }

  /// A writable character array: its bytes are copied (each byte one character).
  template<std::size_t L>
  MStringT(char (&text)[L])
  {
    InitializeCopy(text, CountBytes(text, L));
  }

  /// A zero-terminated 8-bit text known only at run time: copied, each byte becoming the character of equal value,
  /// so the string never refers to memory that may go away. A null pointer gives the empty string.
  template<class P>
    requires(std::same_as<P, char const*> || std::same_as<P, char*>)
  MStringT(P text)
  {
    InitializeCopy(text, text ? std::strlen(text) : 0);
  }

  MStringT(std::nullptr_t) = delete;

  /// A zero-terminated UTF-16 text, copied up to its first zero unit; an empty text gives an empty inline string.
  explicit MStringT(unsigned short const* utf16) { InitializeUtf16(utf16); }
  /// As above, from char16_t.
  explicit MStringT(char16_t const* utf16) { InitializeUtf16(reinterpret_cast<unsigned short const*>(utf16)); }

  /// length characters copied from chars (which need no terminator).
  MStringT(MChar const* chars, int length);

  /// The finished text of a formatter (defined in MStringFormatter.h).
  inline MStringT(MStringFormatter const& formatter);

  /// A string in literal mode over zero-terminated 7-bit text that lives as long as the program (static data whose
  /// length is not known at build time). The caller guarantees the lifetime.
  static MStringT FromStatic(char const* text) noexcept
  {
    MStringT result;
    if (text)
    {
      result.m_literal = text;
      result.m_length = int(std::strlen(text));
    }
    return result;
  }

  /// The empty string of this instance (literal mode over EmptyStaticString).
  static MStringT InitializeEmptyString() noexcept { return MStringT(); }

  /// Releases the heap reference, freeing the block with the last one.
  ~MStringT()
  {
    if (m_mode == Heap)
      MStringDetail::ReleaseBlock(m_heap);
  }

  /// Copy assignment; assigning a string to itself leaves it unchanged.
  MStringT& operator=(MStringT const& other) noexcept
  {
    if (this != &other)
    {
      Release();
      Attach(other);
    }
    return *this;
  }

  /// Assignment from a string of another capacity.
  template<int M>
  MStringT& operator=(MStringT<M> const& other)
  {
    MStringT copy(other); // attach first: may throw, and must not leave this string released
    return *this = static_cast<MStringT&&>(copy);
  }

  /// Move assignment; the other string is left empty.
  MStringT& operator=(MStringT&& other) noexcept
  {
    if (this != &other)
    {
      Release();
      Steal(other);
    }
    return *this;
  }

  /// A string literal (literal mode).
  template<std::size_t L>
  MStringT& operator=(char const (&literal)[L])
  {
    return *this = MStringT(literal);
  }

  /// A writable character array (copied).
  template<std::size_t L>
  MStringT& operator=(char (&text)[L])
  {
    return *this = MStringT(text);
  }

  /// A run-time zero-terminated 8-bit text (copied).
  template<class P>
    requires(std::same_as<P, char const*> || std::same_as<P, char*>)
  MStringT& operator=(P text)
  {
    return *this = MStringT(text);
  }

  /// A zero-terminated UTF-16 text (copied).
  MStringT& operator=(unsigned short const* utf16) { return *this = MStringT(utf16); }
  MStringT& operator=(char16_t const* utf16) { return *this = MStringT(utf16); }

  /// The text of InitializeFloat(value, 4).
  MStringT& operator=(double value) { return *this = InitializeFloat(value, 4); }

  /// Integers are not assigned as doubles by accident: use InitializeInt.
  template<class I>
    requires std::integral<I>
  MStringT& operator=(I) = delete;

  /// The finished text of a formatter (see MStringFormatter.h).
  inline MStringT& operator=(MStringFormatter const& formatter);

  // ---- Storage control -----------------------------------------------------------------------------------------

  /// Makes this string a copy of source (the rules of the copy constructor) without releasing what it held:
  /// callers release first or call it on a fresh object.
  template<int M>
  void Attach(MStringT<M> const& source)
  {
    m_length = source.m_length;
    if (source.m_mode == Literal)
    {
      m_mode = Literal;
      m_literal = source.m_literal;
    }
    else if (source.m_length <= InlineCapacity)
    {
      m_mode = Inline;
      // A short inline text of the same capacity is copied as the whole array: a fixed size, no library call.
      if constexpr (M == N && N <= 64)
        if (source.m_mode == Inline)
        {
          std::memcpy(m_inline, source.m_inline, sizeof m_inline);
          return;
        }
      std::memcpy(m_inline, source.Characters(), sizeof(MChar) * (source.m_length + 1));
    }
    else if (source.m_mode == Heap)
    {
      m_mode = Heap;
      m_heap = source.m_heap;
      MStringDetail::AddReference(m_heap);
    }
    else if constexpr (M > N) // only a larger inline array can hold more than this one (g++ warns otherwise)
    {
      m_mode = Literal; // a valid empty state while the block is made, should it throw
      m_length = 0;
      m_literal = EmptyStaticString;
      MChar* block = MStringDetail::NewBlock(source.m_length);
      std::memcpy(block, source.m_inline, sizeof(MChar) * (source.m_length + 1));
      m_heap = block;
      m_mode = Heap;
      m_length = source.m_length;
    }
    else // never reached: an inline text of a smaller or equal array always fits this one
    {
      m_mode = Literal;
      m_length = 0;
      m_literal = EmptyStaticString;
    }
  }

  /// Gives the string a private, writable 16-bit buffer with room for n characters and the terminator, keeping the
  /// first min(length, n) characters. Callers then write their characters and call SetLength.
  void PrepareToModifyAndResize(int n)
  {
    // An empty string without a block whose inline array takes the room (where every decoder starts): nothing to
    // keep, no block.
    if (m_length == 0 && m_mode != Heap && n <= InlineCapacity)
    {
      m_inline[0] = MChar(0);
      m_mode = Inline;
      return;
    }
    ResizeStorage(n);
  }

  /// For a string without a heap block: switches it to inline mode and returns the whole inline array (InlineCapacity
  /// + 1 characters) for the caller to fill and end with SetLength; the text held before is gone. Null for a heap
  /// string, which keeps its text. The readers widen short texts straight into it. [no allocation]
  MChar* TakeInlineRoom() noexcept
  {
    if (m_mode == Heap)
      return nullptr;
    m_mode = Inline;
    return m_inline;
  }

  /// For a string without a heap block: room for n characters (0 or more) and the terminator at their final size,
  /// the inline array when they fit, else a new block of BlockSizeFor(n) bytes; the text held before is gone. The
  /// caller fills the characters and ends with SetLength(n). Null for a heap string, which keeps its text. Throws
  /// std::bad_alloc, leaving the string as it was, when the block cannot be had. The readers widen longer texts
  /// straight into it.
  MChar* TakeRoom(int n)
  {
    if (m_mode == Heap)
      return nullptr;
    if (n <= InlineCapacity)
    {
      m_mode = Inline;
      return m_inline;
    }
    m_heap = MStringDetail::NewBlock(n);
    m_mode = Heap;
    return m_heap;
  }

  // ---- Reading -------------------------------------------------------------------------------------------------

  /// Number of characters, terminator excluded.
  int GetLength() const noexcept { return m_length; }
  /// True for a string of no characters.
  bool IsEmpty() const noexcept { return m_length == 0; }
  /// The storage mode (0 literal, 1 inline, 2 heap).
  int GetMode() const noexcept { return m_mode; }
  /// The character at index (0 to length; the index length gives the terminator).
  MChar operator[](int index) const noexcept { return GetCharacter(index); }
  /// The character at index (0 to length; the index length gives the terminator).
  MChar GetCharacter(int index) const noexcept
  {
    return m_mode == Literal ? MChar(static_cast<unsigned char>(m_literal[index])) : Characters()[index];
  }
  /// The zero-terminated 16-bit characters in inline and heap mode; null in literal mode.
  MChar const* GetBuffer() const noexcept { return m_mode == Literal ? nullptr : Characters(); }
  /// The zero-terminated literal bytes in literal mode; null otherwise.
  char const* GetLiteralText() const noexcept { return m_mode == Literal ? m_literal : nullptr; }
  /// The writable characters; only after PrepareToModifyAndResize, which makes them private and 16-bit.
  MChar* GetWritableBuffer() noexcept { return m_mode == Heap ? m_heap : m_inline; }
  /// Sets the length after the characters were written and writes the terminator; n must lie within the room
  /// PrepareToModifyAndResize gave.
  void SetLength(int n) noexcept
  {
    GetWritableBuffer()[n] = MChar(0);
    m_length = n;
  }
  /// Size in bytes of the heap block, 0 in the other modes (for tests and diagnostics).
  int GetHeapBlockSize() const noexcept { return m_mode == Heap ? MStringDetail::HeaderOf(m_heap)->Size : 0; }
  /// Number of strings sharing the heap block, 0 in the other modes (for tests and diagnostics).
  int GetReferenceCount() const noexcept { return m_mode == Heap ? MStringDetail::ReferencesOf(m_heap) : 0; }
  /// A read-only view of the characters.
  MStringDetail::View GetView() const noexcept
  {
    if (m_mode == Literal)
      return MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>(m_literal), m_length);
    return MStringDetail::View::OfChars(Characters(), m_length);
  }

  // ---- Appending -----------------------------------------------------------------------------------------------

  /// Appends the other string's text (a string may be appended to itself). An empty other changes nothing.
  template<int M>
  MStringT& operator<<(MStringT<M> const& other)
  {
    AppendView(other.GetView());
    return *this;
  }

  /// Appends the bytes of a character array, up to its first zero.
  template<std::size_t L>
  MStringT& operator<<(char const (&text)[L])
  {
    AppendString(text, int(CountBytes(text, L)));
    return *this;
  }

  /// Appends a zero-terminated 8-bit text.
  template<class P>
    requires(std::same_as<P, char const*> || std::same_as<P, char*>)
  MStringT& operator<<(P text)
  {
    if (text)
      AppendString(text, int(std::strlen(text)));
    return *this;
  }

  /// Appends one character.
  template<class C>
    requires std::same_as<C, MChar>
  MStringT& operator<<(C c)
  {
    AppendCharacters(c, 1);
    return *this;
  }

  /// Appends an integer as InitializeInt(value, 10, 0, ' ') writes it. (A char is not taken: say MChar for a
  /// character or cast for a number.)
  template<class I>
    requires(std::integral<I> && !std::same_as<I, char> && !std::same_as<I, bool>)
  MStringT& operator<<(I value)
  {
    if constexpr (std::is_signed_v<I>)
      return *this << InitializeInt(static_cast<long long>(value), 10, 0, MChar(' '));
    else
      return *this << InitializeUnsignedInt(static_cast<unsigned long long>(value), 10, 0, MChar(' '));
  }

  // ---- Numbers -------------------------------------------------------------------------------------------------

  /// The text of an integer: digits in radix 2 to 16 (any other radix counts as 10; capital A to F), fill put in
  /// front until digits and fill are width characters (width clamped to 0..62), '-' in front of everything for a
  /// negative value. (-5, 10, 3, '0') gives "-005"; (255, 16, 0) gives "FF".
  static MStringT InitializeInt(long long value, char radix = 10, char width = 0, MChar fill = MChar(' '));

  /// As InitializeInt, for an unsigned 64-bit value (no sign).
  static MStringT InitializeUnsignedInt(unsigned long long value, char radix = 10, char width = 0,
                                        MChar fill = MChar(' '));

  /// The text of a floating-point number: decimals 0 rounds to a whole number (ties to even) and takes its low 32
  /// bits as a signed number; 1 to 9 gives fixed notation with that many decimals, magnitudes below 1e-6 printed as
  /// zero; 10 to 99 gives the general form with that many significant digits. decimals is clamped to 0..99;
  /// not-a-number and infinities give "nan", "inf" and "-inf". '.' is always the decimal point.
  static MStringT InitializeFloat(double value, char decimals);

  /// The text read as a floating-point number, as the C library's atof reads it, after every ',' became '.';
  /// 0.0 when it holds no number.
  double GetDouble() const;

  /// The text read as a 32-bit integer: an optional '-' at index 0, then digits of the radix (10, or 0-9, A-F and
  /// a-f below the radix for any other radix); the value wraps modulo 2^32. consumed, when not null, receives the
  /// index of the first character not read.
  int GetInt32(int radix = 10, int* consumed = nullptr) const;

  /// The 8-bit form in an owning buffer of exactly the length (plus one zero byte when terminate is nonzero): an
  /// 8-bit literal's bytes as they are; a character below 256 its low byte; a character from 256 up the low byte of
  /// its base character when the diacritics table holds one (U+0100 gives 'A'), otherwise '?'. Allocates.
  /// (Defined with the text codecs, for MStringT<60> and MStringT<24>.)
  MBuffer CreateASCII(char terminate) const;

  // ---- Editing -------------------------------------------------------------------------------------------------

  /// Removes up to count characters from start; a negative start, a start at or behind the end or a count below 1
  /// change nothing.
  void Delete(int start, int count);

  /// Inserts text before index (a negative index counts as 0; an index behind the end appends).
  template<int M>
  void Insert(int index, MStringT<M> const& text)
  {
    InsertView(index, text.GetView());
  }

  /// Delete(start, count), then inserts text at min(start, new length); a negative start counts as 0.
  template<int M>
  void Replace(int start, int count, MStringT<M> const& text)
  {
    if (start < 0)
      start = 0;
    MStringT<M> keep(text); // text may be this very string
    Delete(start, count);
    InsertView(start < m_length ? start : m_length, keep.GetView());
  }

  /// Up to count characters from start (a negative start counts as 0); the whole string is shared, an empty
  /// result is the empty literal.
  MStringT GetSubString(int start, int count) const;

  /// Appends count copies of c; a count below 1 changes nothing.
  void AppendCharacters(MChar c, int count);

  /// Appends count bytes, each as the character of equal value; the bytes need no terminator.
  void AppendString(char const* bytes, int count);

  /// Replaces every character equal to from by to (exact); returns how many. An empty string is left alone;
  /// otherwise the storage is made private and 16-bit even when nothing is replaced.
  int ReplaceAll(MChar from, MChar to);

  /// Replaces every c, found regardless of ASCII letter case, by with; returns the number of replacements.
  template<int M>
  int ReplaceAllT(MChar c, MStringT<M> const& with)
  {
    MChar needle[2] = {c, MChar(0)};
    MStringT<M> keep(with);
    return ReplaceAllView(MStringDetail::View::OfChars(needle, 1), keep.GetView(), false);
  }

  /// Replaces each match of what (exact when caseSensitive, else ASCII letters in any case), searching on behind
  /// each inserted text; returns the number of replacements. An empty what is never found.
  template<int M1, int M2>
  int ReplaceAllT(MStringT<M1> const& what, MStringT<M2> const& with, char caseSensitive)
  {
    MStringT<M1> keepWhat(what);
    MStringT<M2> keepWith(with);
    return ReplaceAllView(keepWhat.GetView(), keepWith.GetView(), caseSensitive != 0);
  }

  /// For each character of characters in order, ReplaceAllT(that character, with); returns the total.
  template<int M>
  int ReplaceAllCharacters(MStringT<M> const& characters, char const (&with)[2])
  {
    MStringT<M> keep(characters);
    MStringT<N> replacement(with);
    int total = 0;
    for (int i = 0; i < keep.GetLength(); ++i)
      total += ReplaceAllT(keep[i], replacement);
    return total;
  }

  /// Changes 'A' to 'Z' to lower case; no other character changes. Makes the storage private.
  void LowerCase();
  /// Changes 'a' to 'z' to upper case; no other character changes. Makes the storage private.
  void UpperCase();

  // ---- Searching (index of the match or -1; a negative start counts as 0; an empty needle gives -1) -----------

  /// Forwards from start, ASCII letters in any case.
  template<int M>
  int SearchT(MStringT<M> const& needle, int start = 0) const noexcept
  {
    return MStringDetail::SearchView(GetView(), needle.GetView(), start, false);
  }
  /// Forwards from start, exact code units.
  template<int M>
  int SearchCST(MStringT<M> const& needle, int start = 0) const noexcept
  {
    return MStringDetail::SearchView(GetView(), needle.GetView(), start, true);
  }
  /// Backwards: the last match beginning at or before start, ASCII letters in any case.
  template<int M>
  int SearchFromEndT(MStringT<M> const& needle, int start = INT_MAX) const noexcept
  {
    return MStringDetail::SearchViewFromEnd(GetView(), needle.GetView(), start, false);
  }
  /// Backwards, exact code units.
  template<int M>
  int SearchFromEndCST(MStringT<M> const& needle, int start = INT_MAX) const noexcept
  {
    return MStringDetail::SearchViewFromEnd(GetView(), needle.GetView(), start, true);
  }
  /// Literal needles.
  int SearchT(char const* needle, int start = 0) const noexcept { return SearchT(FromStatic(needle), start); }
  int SearchCST(char const* needle, int start = 0) const noexcept { return SearchCST(FromStatic(needle), start); }

  // ---- Comparison (difference of the first differing codes; diacritics always ignored) -------------------------

  /// Up to count characters of a from aStart against b from bStart, ignoring ASCII letter case. A negative start
  /// counts as 0, a start behind the end reads as the empty text; count 0 or less gives 0.
  template<int A, int B>
  static int CompareStrings(MStringT<A> const& a, int aStart, MStringT<B> const& b, int bStart, int count) noexcept
  {
    return MStringDetail::CompareViews<false>(a.GetView(), aStart, b.GetView(), bStart, count);
  }
  /// As CompareStrings, respecting letter case.
  template<int A, int B>
  static int CompareStringsCS(MStringT<A> const& a, int aStart, MStringT<B> const& b, int bStart, int count) noexcept
  {
    return MStringDetail::CompareViews<true>(a.GetView(), aStart, b.GetView(), bStart, count);
  }
  /// Two zero-terminated sequences (char const or MChar), ignoring ASCII letter case and diacritics.
  template<class CA, class CB>
  static int CompareStringsTemplate(CA const* a, CB const* b, int count) noexcept
  {
    return MStringDetail::CompareZeroTerminated<false>(a, b, count);
  }
  /// Two zero-terminated sequences, respecting letter case, ignoring diacritics.
  template<class CA, class CB>
  static int CompareStringsCSTemplate(CA const* a, CB const* b, int count) noexcept
  {
    return MStringDetail::CompareZeroTerminated<true>(a, b, count);
  }

  /// The order of lists and keys: CompareStrings over the whole texts (ASCII letter case and diacritics ignored).
  template<int M>
  int Compare(MStringT<M> const& other) const noexcept
  {
    return CompareStrings(*this, 0, other, 0, INT_MAX);
  }
  /// As above, against a zero-terminated 8-bit text; null counts as empty.
  int Compare(char const* text) const noexcept
  {
    if (!text)
      text = "";
    return MStringDetail::CompareViews<false>(
      GetView(), 0, MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>(text), int(std::strlen(text))),
      0, INT_MAX);
  }

  /// Equal apart from ASCII letter case and diacritics (the whole texts).
  template<int M>
  bool operator==(MStringT<M> const& other) const noexcept
  {
    return CompareStrings(*this, 0, other, 0, INT_MAX) == 0;
  }
  /// Equal to an 8-bit text apart from ASCII letter case and diacritics; null counts as empty.
  bool operator==(char const* text) const noexcept { return MStringDetail::EqualsLiteral(GetView(), text); }

  // ---- Trimming, splitting and clean-up (character classes are ASCII-only) -----------------------------------

  /// The character classifiers of the trimming and splitting members: true when a character matches (is cut, or
  /// separates).
  struct CutOffClassificators
  {
    /// Code 32 or less: space and every control character.
    struct Whitespace
    {
      bool operator()(MChar c) const noexcept { return c.Code <= 32; }
    };
    /// Code 32 or less, or '0' to '9'.
    struct WhitespaceAndNumber
    {
      bool operator()(MChar c) const noexcept { return c.Code <= 32 || MStringDetail::IsAsciiDigit(c.Code); }
    };
    /// Neither an ASCII letter nor a digit (digits survive despite the name).
    struct AllExceptAlpha
    {
      bool operator()(MChar c) const noexcept
      {
        return !MStringDetail::IsAsciiLetter(c.Code) && !MStringDetail::IsAsciiDigit(c.Code);
      }
    };
    /// Control characters 1 to 8 and 11 to 31: all but tab and line feed (carriage return matches).
    struct BadCharacter
    {
      bool operator()(MChar c) const noexcept { return (c.Code >= 1 && c.Code <= 8) || (c.Code >= 11 && c.Code <= 31); }
    };
    /// Characters the held filter rejects.
    struct Filter
    {
      MCharFilter::Interface const& Held;
      explicit Filter(MCharFilter::Interface const& filter) noexcept : Held(filter) {}
      bool operator()(MChar c) const { return !Held.IsGoodCharacter(c); }
    };
    /// The held character.
    struct SpecificCharacter
    {
      MChar Held;
      explicit SpecificCharacter(MChar c) noexcept : Held(c) {}
      bool operator()(MChar c) const noexcept { return c.Code == Held.Code; }
    };
  };

  /// Removes the longest prefix of matching characters. Makes the storage private and 16-bit.
  template<class Classifier>
  void CutOffFromBeginningT(Classifier const& matches)
  {
    PrepareToModifyAndResize(m_length);
    MChar const* chars = GetWritableBuffer();
    int i = 0;
    while (i < m_length && matches(chars[i]))
      ++i;
    Delete(0, i);
  }

  /// Removes the longest suffix of matching characters (nothing is reallocated). Makes the storage private and
  /// 16-bit.
  template<class Classifier>
  void CutOffFromEndT(Classifier const& matches)
  {
    PrepareToModifyAndResize(m_length);
    MChar const* chars = GetWritableBuffer();
    int end = m_length;
    while (end > 0 && matches(chars[end - 1]))
      --end;
    if (end != m_length)
      SetLength(end);
  }

  /// Removes every matching character, keeping the order of the rest. Makes the storage private and 16-bit.
  template<class Classifier>
  void CutOffInsideT(Classifier const& matches)
  {
    PrepareToModifyAndResize(m_length);
    MChar* chars = GetWritableBuffer();
    int w = 0;
    for (int r = 0; r < m_length; ++r)
      if (!matches(chars[r]))
        chars[w++] = chars[r];
    SetLength(w);
  }

  /// Replaces each character that has a base character in MChar::RemoveDiacriticsTab by it ('Ă' becomes 'A').
  /// Makes the storage private and 16-bit.
  void RemoveDiacritics()
  {
    PrepareToModifyAndResize(m_length);
    MChar* chars = GetWritableBuffer();
    for (int i = 0; i < m_length; ++i)
      chars[i] = chars[i].GetWithoutDiacritics();
  }

  /// Replaces each character of code 32 or less by a space; the length stays. Makes the storage private and 16-bit.
  void WhiteSpaceToSpace()
  {
    PrepareToModifyAndResize(m_length);
    MChar* chars = GetWritableBuffer();
    for (int i = 0; i < m_length; ++i)
      if (chars[i].Code <= 32)
        chars[i] = MChar(' ');
  }

  /// Strips mark-up: line-break tags become line feeds, other tags go, a stray '>' goes, the references of
  /// ampersand, less-than, greater-than, apostrophe, quote and line feed are decoded and "&nbsp;" becomes a space.
  /// An unterminated '<' and the text after it stay. (The work is done in the data library, beside the escape
  /// convertor: link vh_data to use it. A template, so that only code that calls it needs that library.)
  template<class = void>
  void CutOffHTMLTags()
  {
    if constexpr (N == 60)
      MStringDetail::CutOffHTMLTags(*this);
    else
    {
      MStringT<60> text(*this);
      MStringDetail::CutOffHTMLTags(text);
      *this = text;
    }
  }

  /// Appends the parts of the string between the characters the classifier matches to list; an empty part (a
  /// separator at the start or after another one) appends emptyValue, a trailing separator adds nothing, an empty
  /// string appends nothing. A list of strings receives the parts; a list of integers receives each part read as
  /// an optional '-' and decimal digits (a part without leading digits gives 0, the value wraps in 32 bits). The
  /// list is appended to, never cleared.
  template<class Classifier, class List>
  void SplitT(Classifier const& separator, List& list, typename List::Type const& emptyValue) const
  {
    int start = 0;
    for (int i = 0; i < m_length; ++i)
      if (separator(GetCharacter(i)))
      {
        if (i == start)
          list.Add(emptyValue);
        else
          AddSplitPart(list, start, i - start);
        start = i + 1;
      }
    if (start < m_length)
      AddSplitPart(list, start, m_length - start);
  }

  /// SplitT at every separator character, with the empty string for empty parts.
  void Split(MChar separator, MStringList& list) const
  {
    if constexpr (N == 60)
      MStringDetail::Split(*this, separator, list);
    else
      MStringDetail::Split(MStringT<60>(*this), separator, list);
  }

  /// Appends the words of the string (maximal runs of ASCII letters and digits) to list. With joinNumbers, a run of
  /// digits that stands alone after a word is joined to it with one space ('Band 1 Gain' gives 'Band 1' and
  /// 'Gain'). A text ending in separators ends with one empty word unless joining consumed them; a text without a
  /// letter or digit gives one empty word; the empty string gives none.
  void ExtractWords(MStringList& list, char joinNumbers) const
  {
    MStringDetail::ExtractWords(GetView(), list, joinNumbers != 0);
  }

  /// The text fitted into maxLength characters for hosts with a name limit: unchanged when it fits; otherwise its
  /// words, each with an upper-case first letter, joined without spaces and, when still too long, each cut to the
  /// largest common length that fits ('Low Cut Frequency' with 8 gives 'LoCuFr').
  MStringT<60> GetSmartShortened(int maxLength) const
  {
    return MStringDetail::GetSmartShortened(MStringT<60>(*this), maxLength);
  }

  /// The text trimmed and in sentence case: the first letter upper case; when the first letter or digit after it
  /// is an upper-case letter or a digit, the letters after the first become lower case ('1ST PLACE' gives
  /// '1st place', 'Hello World' stays).
  MStringT<60> GetSentence() const { return MStringDetail::GetSentence(MStringT<60>(*this)); }

  // ---- Natural order and similarity ----------------------------------------------------------------------------

  /// Natural order of two zero-terminated sequences (char or MChar) over at most count characters: negative, 0 or
  /// positive. Letters compare without regard to ASCII case and diacritics. Runs of '0'-'9', '+' and '-' compare by
  /// value where they begin both texts, follow a matched space or control character, or follow an equal run; inside
  /// a word digits compare as characters ('a 2' < 'a 10', but 'a2' > 'a10'). '+' and '-' count as digits of value
  /// -5 and -3, so '-5' sorts between '-10' and '1'.
  template<class CA, class CB>
  static int CompareStringsAlphaNumTemplate(CA const* a, CB const* b, int count) noexcept
  {
    return MStringDetail::CompareAlphaNum(a, b, count);
  }

  /// Similarity score of this string against other (higher is more similar): 1000 per character of the
  /// overlapping occurrences of either in the other, less both lengths; without any, the sum over this string's
  /// words of the longest prefix of the word found in other ('Freq' against 'Frequency' gives 3987).
  template<int M>
  int GetSimilarity_SubStringsT(MStringT<M> const& other) const noexcept
  {
    return MStringDetail::SimilaritySubStrings(GetView(), other.GetView());
  }

  /// The length of the longest prefix of the piece of text from start with length characters that occurs
  /// anywhere in other (ASCII letters in any case); 0 for an empty piece or other.
  template<int A, int B>
  static int MaxSubString(MStringT<A> const& text, int start, MStringT<B> const& other, int length) noexcept
  {
    return MStringDetail::MaxSubString(text.GetView(), start, other.GetView(), length);
  }

  // ---- Byte forms and variants (defined in the data library: link vh_data to use them) ------------------------

  /// The text as UTF-8. A literal: a buffer attached to its own bytes (no copy), one byte longer, reaching its
  /// terminator, when terminate is nonzero. Otherwise an owning buffer made by the UTF-8 codec, with one zero byte
  /// appended when terminate is nonzero. Allocates except for a literal.
  MBuffer GetUTF8(char terminate) const;

  /// Assigns the text decoded from UTF-8 bytes by the UTF-8 codec (malformed bytes never throw).
  void SetUTF8(MBuffer const& bytes);

  /// The text as UTF-16 code units, 2 * (length + 1 when terminate is nonzero) bytes. An inline or heap string
  /// hands out a buffer attached to its own characters, valid only while the string lives unmodified; a literal
  /// gives an owning buffer of widened bytes (with a zero unit when terminate is nonzero).
  MBuffer GetUTF16(char terminate) const;

  /// The text as 8-bit characters, length (+ 1 when terminate is nonzero) bytes. A literal: a buffer attached to
  /// its own bytes. Otherwise the owning buffer of CreateASCII: a character below 256 gives its low byte, one from
  /// 256 up its base letter without diacritics ('?' when it has none); then a zero byte when terminate is nonzero.
  MBuffer GetASCII(char terminate) const;

  /// Writes the UTF-8 bytes (a literal's bytes as they are), then one zero byte when terminate is nonzero.
  template<class Writer>
    requires std::same_as<Writer, MStreamWriter>
  void Save(Writer& writer, char terminate) const
  {
    MStringDetail::SaveUtf8(writer, AsDefault(), terminate != 0);
  }

  /// Writes the bytes of GetASCII, then one zero byte when terminate is nonzero.
  template<class Writer>
    requires std::same_as<Writer, MStreamWriter>
  void SaveASCII(Writer& writer, char terminate) const
  {
    MStringDetail::SaveAscii(writer, AsDefault(), terminate != 0);
  }

  /// Writes a signed 32-bit little-endian count of the UTF-8 bytes, then those bytes (a literal's as they are), no
  /// terminator: "abc" gives 03 00 00 00 61 62 63, the empty string four zero bytes.
  template<class Size, class Writer>
    requires(std::same_as<Size, int> && std::same_as<Writer, MStreamWriter>)
  void SaveWithSize(Writer& writer) const
  {
    MStringDetail::SaveUtf8WithSize(writer, AsDefault());
  }

  /// The text of MVariant::GetString.
  template<class V>
    requires std::same_as<V, MVariant>
  MStringT(V const& variant) : MStringT(variant.GetString())
  {
  }

  /// Assigns the text of MVariant::GetString.
  template<class V>
    requires std::same_as<V, MVariant>
  MStringT& operator=(V const& variant)
  {
    return *this = variant.GetString();
  }

  // ---- Formatting ----------------------------------------------------------------------------------------------

  /// A formatter over the pattern, for chained arg calls (see MStringFormatter.h).
  static inline MStringFormatter Format(MStringT<60> const& pattern);
  /// A scanner that reads text against pattern (see MStringFormatter.h).
  static inline MStringScanner Scan(MStringT<60> const& pattern, MStringT<60> const& text);

  /// Static empty text of this instance, the literal of every empty string.
  static constexpr char EmptyStaticString[1] = {0};

private:
  // This string as the default instance (a reference to itself when it is one, else a copy).
  decltype(auto) AsDefault() const
  {
    if constexpr (N == 60)
      return static_cast<MStringT const&>(*this);
    else
      return MStringT<60>(*this);
  }

  template<class List>
  void AddSplitPart(List& list, int start, int count) const
  {
    using Item = typename List::Type;
    if constexpr (MStringDetail::IsString<Item>)
      list.Add(Item(GetSubString(start, count)));
    else
      list.Add(Item(MStringDetail::ParseSplitInteger(GetView(), start, count)));
  }

  MChar const* Characters() const noexcept { return m_mode == Heap ? m_heap : m_inline; }
  MChar* Characters() noexcept { return m_mode == Heap ? m_heap : m_inline; }

  void Release() noexcept
  {
    if (m_mode == Heap)
      MStringDetail::ReleaseBlock(m_heap);
  }

  void Steal(MStringT& other) noexcept
  {
    m_length = other.m_length;
    m_mode = other.m_mode;
    if (m_mode == Inline)
    {
      // As Attach copies: a short array whole, a fixed size and no library call (decoders return their texts so).
      if constexpr (N <= 64)
        std::memcpy(m_inline, other.m_inline, sizeof m_inline);
      else
        std::memcpy(m_inline, other.m_inline, sizeof(MChar) * (m_length + 1));
    }
    else if (m_mode == Heap)
      m_heap = other.m_heap;
    else
      m_literal = other.m_literal;
    other.m_length = 0;
    other.m_mode = Literal;
    other.m_literal = EmptyStaticString;
  }

  static std::size_t CountBytes(char const* text, std::size_t capacity) noexcept
  {
    std::size_t n = 0;
    while (n < capacity && text[n] != 0)
      ++n;
    return n;
  }

  // Inlined even into long functions of many literals, where the compiler would otherwise call it and count.
  [[gnu::always_inline]] void InitializeFromArray(char const* literal, std::size_t capacity)
  {
    // The compiler folds memchr over a literal of any length into a constant; a counting loop it folds only when
    // it unrolls it whole, so every help text longer than the unrolling was counted byte by byte at run time.
    void const* const terminator = __builtin_memchr(literal, 0, capacity);
    if (!terminator) // no terminator inside the array: cannot be referenced
    {
      InitializeCopy(literal, capacity);
      return;
    }
    m_mode = Literal;
    m_length = int(static_cast<char const*>(terminator) - literal);
    m_literal = literal;
  }

  /// PrepareToModifyAndResize for every string but an empty one the inline array takes.
  void ResizeStorage(int n);
  void InitializeCopy(char const* bytes, std::size_t count);
  void InitializeChars(MChar const* chars, int length);
  void InitializeUtf16(unsigned short const* utf16);
  bool OwnsMemory(MChar const* p) const noexcept;
  void AppendView(MStringDetail::View other);
  void InsertView(int index, MStringDetail::View text);
  int ReplaceAllView(MStringDetail::View what, MStringDetail::View with, bool caseSensitive);
  void ChangeCase(unsigned first, int delta);

  int m_length;
  int m_mode;
  union
  {
    char const* m_literal;
    MChar* m_heap;
    MChar m_inline[N];
  };
};

using MString = MStringT<60>;

extern template class MStringT<4>;
extern template class MStringT<24>;
extern template class MStringT<60>;
