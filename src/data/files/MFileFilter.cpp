/*
 * Tells by its extension whether a path is of an accepted kind. A path test cuts off the extension
 * and asks the types in the order they were added; each type answers with a binary search in its
 * sorted list. The filter owns its types and deletes them in its destructor. The four shared
 * filters start empty and are filled by one guarded function.
 */
#include "data/files/MFileFilter.h"

#include "data/files/MFile.h"
#include "kernel/containers/MAlgorithms.h"
#include "kernel/system/MPathFormat.h"


MFileType::MFileType(MStringT<60> const& description, MStringT<60> const& extensions) : m_description(description)
{
  if (extensions.IsEmpty())
    return;
  extensions.Split(MChar(';'), m_extensions);
  // Accepts searches this list by halving, so it has to be sorted before the first lookup;
  // "wav;aif;mp3" is held as aif, mp3, wav.
  m_extensions.MergeSort();
}

bool MFileType::Accepts(MStringT<60> const& extension) const noexcept
{
  if (m_extensions.IsEmpty())
    return true;
  auto comparator = [this](int index, MStringT<60> const& key) { return m_extensions.GetItem(index).Compare(key); };
  return MAlgorithms::BinarySearch<1>(0, m_extensions.GetCount() - 1, comparator, extension, false) >= 0;
}

MFileFilter::MFileFilter(MStringT<60> const& extensions)
{
  Add(MStringT<60>(), extensions);
}

// Constant-initialised empty, so they exist before any load-time constructor runs; their types are added once, by
// whichever comes first at load: this unit's initialiser below or the runtime's ordered load-time unit.
constinit MFileFilter MFileFilter::Audio;
constinit MFileFilter MFileFilter::Images;
constinit MFileFilter MFileFilter::Text;
constinit MFileFilter MFileFilter::NAM;

void MFileFilter::InitializePredefined()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  Audio.Add("Audio files", MFile::AudioFileMask);
  Images.Add("Image files", MFile::ImageFileMask);
  Text.Add("Text files", MFile::TextFileMask);
  NAM.Add("NeuralAmp files", MFile::NeuralAmpFileMask);
}

namespace
{
  struct PredefinedFilters
  {
    PredefinedFilters() { MFileFilter::InitializePredefined(); }
  } const predefinedFilters;
} // namespace

MFileFilter::~MFileFilter()
{
  m_types.Clear(false, true);
}

void MFileFilter::Add(MStringT<60> const& description, MStringT<60> const& extensions)
{
  auto* type = new MFileType(description, extensions);
  try
  {
    // Room for one more pointer is made while the new type can still be deleted if the allocation
    // throws; the Add below then has its slot ready.
    m_types.AllocateSpecific(m_types.GetCount() + 1);
  }
  catch (...)
  {
    delete type;
    throw;
  }
  m_types.Add(type);
}

MFileType const* MFileFilter::GetByExtension(MStringT<60> const& extension) const noexcept
{
  // The first match wins, so a type without extensions, which accepts everything, hides the types
  // added after it.
  for (int i = 0; i < m_types.GetCount(); ++i)
    if (m_types[i]->Accepts(extension))
      return m_types[i];
  return nullptr;
}

bool MFileFilter::Is(MStringT<60> const& path) const
{
  return GetByExtension(MPathFormat<0>::ExtractExtension(path)) != nullptr;
}
