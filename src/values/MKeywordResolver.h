#pragma once

// MKeywordResolver: the name-to-value table of an enumeration. An enumeration E keeps its names in E::Names (entry
// i names value i) and reads a stored name back with E::ParseString, which looks it up in one resolver per E: a
// small hash table over the N names, built on the first lookup and only read afterwards.
//
// Matching: the final comparison is the kernel's (letters A to Z in any case, diacritics ignored, whole texts), but
// the hash that picks the candidates folds only A to Z and covers the first P characters, P chosen by the build. A
// text that differs from a name by a diacritic within those P characters is therefore not found.
//
// Threads: the first lookup builds the tables once, even when several threads arrive together (a once-only guard;
// the built flag is published with release order); later lookups only read. No allocation, no copy of texts: the
// names are compared in place (names live as long as the program).

#include "kernel/strings/MString.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <type_traits>

template<int N, int Kind = 2, class Index = int>
class MKeywordResolver
{
  static_assert(Kind == 2, "only the hashed form exists");
  static_assert(std::is_same_v<Index, int>);
  static_assert(N >= 1);

public:
  /// Binds the resolver to a table of N names (null entries are names that never match); builds nothing.
  explicit MKeywordResolver(char const* const* names) noexcept : m_names(names) {}
  MKeywordResolver(MKeywordResolver const&) = delete;
  MKeywordResolver& operator=(MKeywordResolver const&) = delete;

  /// The index of the name that matches `text`, or -1. The first call builds the tables. [any thread]
  Index Get(MStringT<60> const& text)
  {
    if (!m_built.load(std::memory_order_acquire))
      std::call_once(m_once, [this] {
        Initialize();
        m_built.store(true, std::memory_order_release);
      });
    int length = text.GetLength();
    unsigned h = 1;
    for (int i = 0; i < length && i < m_prefix; ++i)
      h = Step(h, text[i], i);
    int s = static_cast<int>(h % unsigned(N));
    for (;;)
    {
      Index i = m_slots[s];
      if (m_names[i] && MStringT<60>::CompareStrings(text, 0, MStringT<60>::FromStatic(m_names[i]), 0, INT_MAX) == 0)
        return i;
      s = m_links[s];
      if (s == N)
        return -1;
    }
  }

  /// The hash prefix length P chosen by the build (1 before it).
  int GetPrefixLength() const noexcept { return m_prefix; }
  /// Slot s: the index of the name stored there. For tests, after a Get.
  Index GetSlot(int s) const noexcept { return m_slots[s]; }
  /// The slot that follows s in its chain, N at the end. For tests, after a Get.
  Index GetLink(int s) const noexcept { return m_links[s]; }

private:
  // One character of the hash: A to Z folded, the low 8 bits read as a signed byte, times (position + 5).
  static unsigned Step(unsigned h, unsigned code, int position) noexcept
  {
    if (code >= 65 && code <= 90)
      code += 32;
    int v = static_cast<signed char>(static_cast<unsigned char>(code & 0xFF));
    return h ^ static_cast<unsigned>(v * (position + 5));
  }

  static int Bucket(char const* name, int length, int prefix) noexcept
  {
    unsigned h = 1;
    for (int i = 0; i < length && i < prefix; ++i)
      h = Step(h, static_cast<unsigned char>(name[i]), i);
    return static_cast<int>(h % unsigned(N));
  }

  // The build: choose P, then place each name in its home slot or, in a second pass, in the lowest free slot linked
  // into its bucket's chain. Scratch lives on the stack.
  void Initialize() noexcept
  {
    int lengths[N];
    int buckets[N];
    int longest = 0;
    for (int i = 0; i < N; ++i)
    {
      int length = 0;
      if (char const* name = m_names[i])
        while (name[length] && length < INT_MAX)
          ++length;
      lengths[i] = length;
      if (length > longest)
        longest = length;
    }
    int prefix = 1;
    bool placed = false;
    if (longest > 0)
    {
      long long best = LLONG_MAX;
      int chosen = 1;
      for (int u = 1; u <= longest; ++u)
      {
        int counts[N] = {};
        for (int i = 0; i < N; ++i)
        {
          buckets[i] = Bucket(m_names[i], lengths[i], u);
          ++counts[buckets[i]];
        }
        int maxCount = 0;
        int empty = 0;
        for (int b = 0; b < N; ++b)
        {
          if (counts[b] > maxCount)
            maxCount = counts[b];
          if (counts[b] == 0)
            ++empty;
        }
        long long cost = static_cast<long long>(empty) * maxCount;
        if (cost + u < best)
        {
          if (maxCount <= 2)
          {
            prefix = u;
            placed = true;
            break;
          }
          best = cost + u / 4;
          chosen = u;
        }
      }
      if (!placed)
        prefix = chosen;
    }
    if (!placed)
      for (int i = 0; i < N; ++i)
        buckets[i] = Bucket(m_names[i], lengths[i], prefix);

    bool taken[N] = {};
    bool home[N] = {};
    for (int s = 0; s < N; ++s)
      m_links[s] = N;
    for (int i = 0; i < N; ++i)
      if (!taken[buckets[i]])
      {
        m_slots[buckets[i]] = i;
        taken[buckets[i]] = true;
        home[i] = true;
      }
    int cursor = 0;
    for (int i = 0; i < N; ++i)
    {
      if (home[i])
        continue;
      while (taken[cursor])
        ++cursor;
      m_links[cursor] = m_links[buckets[i]];
      m_links[buckets[i]] = cursor;
      m_slots[cursor] = i;
      taken[cursor] = true;
      ++cursor;
    }
    m_prefix = prefix;
  }

  char const* const* m_names;
  Index m_slots[N] = {};
  Index m_links[N] = {};
  int m_prefix = 1;
  std::atomic<bool> m_built{false};
  std::once_flag m_once;
};

/// The number of names an enumeration E's resolver covers: E::NamedCount when E declares it (a table whose last
/// entries have no name), else the bound of E::Names.
template<class E>
constexpr int MKeywordCountOf() noexcept
{
  if constexpr (requires { E::NamedCount; })
    return E::NamedCount;
  else
    return static_cast<int>(std::extent_v<decltype(E::Names)>);
}
template<class E>
inline constexpr int MKeywordCount = MKeywordCountOf<E>();

/// The one resolver of enumeration E, made on first use (once-only, safe against concurrent first calls).
template<class E>
MKeywordResolver<MKeywordCount<E>, 2, int>& MKeywordResolverOf()
{
  static MKeywordResolver<MKeywordCount<E>, 2, int> KeywordResolver(E::Names);
  return KeywordResolver;
}

/// The index of E's name that matches `text`, or -1 (also for an empty text). The settings store declares and uses
/// it for enumerations stored by name. [any thread]
template<class E>
int MKeywordIndexOf(MStringT<60> const& text)
{
  if (text.IsEmpty())
    return -1;
  return MKeywordResolverOf<E>().Get(text);
}

/// The body of E::ParseString: the value whose name matches `text`, or `fallback` for an empty or unknown text.
template<class E>
typename E::Enum MParseKeyword(MStringT<60> const& text, typename E::Enum fallback)
{
  int index = MKeywordIndexOf<E>(text);
  return index >= 0 ? static_cast<typename E::Enum>(index) : fallback;
}
