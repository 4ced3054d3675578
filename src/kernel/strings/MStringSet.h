#pragma once

// MStringSet: an append-only store of zero-terminated 8-bit copies of strings, packed into blocks of 512 bytes
// doubling up to 8192 (a list that relays another's names keeps only a few prefixes of its own). A
// returned pointer stays valid, and never moves, until the set is destroyed; the same text added twice is stored
// twice. The plug-in base keeps its parameter identifiers here.
// Threads: no locks; filled on one thread (while parameters are registered), read from any afterwards.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <cstddef>
#include <string>

class MStringSet
{
public:
  /// Bytes of the largest block; the longest text stored is one less.
  static constexpr int BlockSize = 8192;
  /// Bytes of the first block; each further one doubles up to BlockSize (or holds the text that needs more).
  static constexpr int FirstBlockSize = 512;

  MStringSet() noexcept = default;
  MStringSet(MStringSet const&) = delete;
  MStringSet& operator=(MStringSet const&) = delete;
  /// Frees every block.
  ~MStringSet();

  /// A narrow, zero-terminated copy of text: a literal's own bytes (nothing copied), otherwise one byte per
  /// character (below 256 its low byte; above, the low byte of its base character when it has one, else its low 8
  /// bits) in the last block or a new one. Throws MException "MStringSet failure" (code 0) for a text of 8192
  /// characters or more; the set is unchanged then. May allocate.
  char const* Add(MStringT<60> const& text);

  /// As Add of section, then " - " unless section ends in "- ", then name's bytes (each byte one character), for a
  /// section and a zero-terminated name that are both non-empty; otherwise as Add of whichever is non-empty (section
  /// before name). Narrows without building the joined string. Same failure as Add. May allocate.
  char const* AddJoined(MStringT<60> const& section, char const* name);
  /// Add of section, " - " unless section ends in "- ", then name, both narrowed as Add narrows, without building
  /// the joined string; an empty section gives Add(name), otherwise an empty name Add(section). The bytes, the
  /// literal pass-through and the failure of Add(MParameter::AppendSectionName(section, name)). May allocate.
  char const* AddJoined(MStringT<60> const& section, MStringT<60> const& name);

  /// A section narrowed once, with its separator, for many AddJoined calls under it (a host relays every entry of
  /// a sub-plug-in under one section). Refers to `section`, which must outlive it. May allocate.
  class Section
  {
  public:
    explicit Section(MStringT<60> const& section);
    /// The narrowed section with its separator; empty for an empty section.
    std::string const& Bytes() const noexcept { return m_bytes; }

  private:
    friend class MStringSet;
    MStringT<60> const& m_text;
    /// The narrowed section and, unless it ends in "- ", " - ".
    std::string m_bytes;
  };
  /// AddJoined(section's text, name): the same bytes and failure, the section copied instead of narrowed again.
  char const* AddJoined(Section const& section, char const* name);
  /// AddJoined(section, the zero-terminated prefix followed by name), without joining prefix and name first.
  char const* AddJoined(Section const& section, char const* prefix, char const* name);

  /// A zero-terminated copy of `firstLength` bytes at `first` followed by `secondLength` bytes at `second`, as they
  /// are. Same failure as Add for 8192 bytes or more. May allocate.
  char const* AddBytes(char const* first, std::size_t firstLength, char const* second, std::size_t secondLength);

  /// Number of blocks allocated so far.
  int GetBlockCount() const noexcept { return m_blocks.GetCount(); }

private:
  /// Room for length bytes and a terminator in the last block or a new one.
  char* Reserve(int length);
  /// Stores section, its separator and room for nameLength bytes with the terminator; nameAt is where the name goes.
  char* BeginJoined(MStringT<60> const& section, std::size_t nameLength, char*& nameAt);

  MStaticList<char*, 0> m_blocks;
  /// Bytes used of the last block, and its size (0 before the first).
  int m_used = 0;
  int m_capacity = 0;
};
