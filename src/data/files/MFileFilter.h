#pragma once

// File types and filters: whether a path is of an accepted kind, by its extension. A file type is a description and
// a list of extensions (';'-separated in the text it is made from, without dots or wildcards); a filter is a list
// of types. Extensions match without regard to ASCII letter case and diacritics.
// Threads: a filter is built by its constructor and Add and is read-only afterwards; reading it is safe on any
// thread. The predefined filters exist from load to unload.

#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"

/// What directory listings and the file browser take: a test of a path.
class MFileFilterBase
{
public:
  virtual ~MFileFilterBase() = default;
  /// Whether the path is accepted. [any thread]
  virtual bool Is(MStringT<60> const& path) const = 0;
};

class MFileType
{
public:
  /// A type of the given description (may be empty) whose extensions are the ';'-separated pieces of extensions.
  /// An empty piece (a leading ';' or two adjacent ones) accepts paths without extension; a trailing ';' adds
  /// nothing; an empty text gives a type without extensions, which accepts every path. Allocates.
  MFileType(MStringT<60> const& description, MStringT<60> const& extensions);

  /// The display name of the type.
  MStringT<60> const& GetDescription() const noexcept { return m_description; }
  /// The extensions, sorted in the order of MStringT::CompareStrings.
  MStringList const& GetExtensions() const noexcept { return m_extensions; }
  /// Whether the type accepts the extension (given without its dot): always without extensions of its own,
  /// otherwise when one of them equals it. Binary search, no allocation.
  bool Accepts(MStringT<60> const& extension) const noexcept;

private:
  MStringT<60> m_description;
  MStringList m_extensions;
};

class MFileFilter : public MFileFilterBase
{
public:
  /// A filter without types: it accepts nothing until a type is added.
  constexpr MFileFilter() = default;
  /// A filter of one type with an empty description made from extensions (see MFileType).
  explicit MFileFilter(MStringT<60> const& extensions);
  MFileFilter(MFileFilter const&) = delete;
  MFileFilter& operator=(MFileFilter const&) = delete;
  /// Deletes the types.
  ~MFileFilter() override;

  /// Appends a type made from the two texts. Allocates. [only while nobody reads the filter]
  void Add(MStringT<60> const& description, MStringT<60> const& extensions);

  /// The first type, in the order of addition, that accepts the extension; null when none does. The pointer lives
  /// as long as the filter.
  MFileType const* GetByExtension(MStringT<60> const& extension) const noexcept;

  /// Whether a type accepts the path's extension (MPathFormat<0>::ExtractExtension). [any thread]
  bool Is(MStringT<60> const& path) const override;

  /// Number of types.
  int GetTypeCount() const noexcept { return m_types.GetCount(); }
  /// A type by its index in the order of addition (0 to count - 1).
  MFileType const& GetType(int index) const noexcept { return *m_types[index]; }

  /// "Audio files": MFile::AudioFileMask.
  /// Adds the types of the four predefined filters, once; later calls do nothing. Both the data layer's own
  /// load-time initialiser and the runtime's ordered load-time unit call it. [load time, one thread]
  static void InitializePredefined();

  static MFileFilter Audio;
  /// "Image files": MFile::ImageFileMask.
  static MFileFilter Images;
  /// "Text files": MFile::TextFileMask.
  static MFileFilter Text;
  /// "NeuralAmp files": MFile::NeuralAmpFileMask.
  static MFileFilter NAM;

private:
  MList<MFileType> m_types;
};
