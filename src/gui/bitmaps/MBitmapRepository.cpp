/*
 * Skin images are kept by name here, and their pixels are decoded as late as possible. The Preload
 * variants record where pixels will come from and set only the size where they can; GetBitmap
 * later decodes, repairs and colourises once. A repository owns the entries added to it, while a
 * set mostly borrows them and owns just the half-size versions it makes itself. LoadGlobal fills a
 * set through LoadGlobalOne, which searches the repositories before it turns to the folder, and
 * the set's GetBitmap then picks an entry by width.
 */
#include "gui/bitmaps/MBitmapRepository.h"

#include "data/files/MFile.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"
#include "kernel/system/MPathFormat.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <string>

namespace
{
  bool SameText(MStringT<60> const& a, char const* b)
  {
    // The count covers the longer of the two texts, 5 for "mim" against "mimg", so a shared
    // beginning is not enough for a match.
    MStringT<60> const other(b);
    return MStringT<60>::CompareStrings(a, 0, other, 0, std::max(a.GetLength(), other.GetLength()) + 1) == 0;
  }

  MStringT<60> Joined(MStringT<60> const& a, MStringT<60> const& b)
  {
    return MStringT<60>::Format("{0}{1}").arg(a).arg(b);
  }

  void Attach(MMemoryStream& stream, void const* data, int size)
  {
    // Read only: the stream never writes to or frees attached memory.
    stream.Attach(const_cast<void*>(data), size < 0 ? 0 : size);
  }

  [[noreturn]] void Fail(MStringT<60> const& message) { throw MException(MStringT<60>(), message, 0); }
} // namespace

MBitmapOnDemand::~MBitmapOnDemand() = default;

void MBitmapOnDemand::Preload(MStringT<60> const& path, MColorizationSettings const& settings, char repair)
{
  MStringT<60> const extension = MPathFormat<0>::ExtractExtension(path);
  // Only MIMG can wait for its pixels, because only its size is read separately; other formats are
  // decoded here, and `repair` plays no part for them.
  if (!extension.IsEmpty() && !SameText(extension, "mimg"))
  {
    m_bitmap.Load(path);
    m_bitmap.Colorize(settings);
    m_loaded = 1;
    return;
  }
  m_loaded = 0;
  m_settings = settings;
  m_repair = repair;
  m_path = extension.IsEmpty() ? Joined(path, MStringT<60>(".mimg")) : path;
  if (MFile::Exists(m_path))
  {
    m_bitmap.LoadMIMGSize(m_path);
    return;
  }
  m_path = MPathFormat<0>::ChangeExtension(m_path, MStringT<60>("png"));
  // Set before the load: if Load throws, a later GetBitmap hands out m_bitmap as it stands instead
  // of reading the PNG path as MIMG.
  m_loaded = 1;
  m_bitmap.Load(m_path);
  m_bitmap.Colorize(settings);
}

void MBitmapOnDemand::Preload(void const* data, int size, MColorizationSettings const& settings, char repair)
{
  m_loaded = 0;
  m_data = data;
  // The size is stored as given; Attach turns a negative one into 0 both here and in GetBitmap.
  m_dataSize = size;
  m_settings = settings;
  m_repair = repair;
  MMemoryStream memory;
  Attach(memory, data, size);
  m_bitmap.LoadMIMGSize(memory);
}

void MBitmapOnDemand::PreloadCopy(MBitmapOnDemand& source, MColorizationSettings const& settings)
{
  m_loaded = 0;
  // Only the pointer is kept, so `source` must stay alive until this copy has been decoded.
  m_copySource = &source;
  m_settings = settings;
  // No repair of its own: the copy starts from the source's finished pixels, which were repaired
  // if the source asked for it.
  m_repair = 0;
  m_bitmap.SetSizeWithoutPixels(source.m_bitmap.GetSize());
}

void MBitmapOnDemand::SetLoaded(MBitmap& bitmap) noexcept
{
  // With the flag set GetBitmap returns at once, so neither colourising nor repair is applied to
  // these pixels.
  m_loaded = 1;
  m_copySource = nullptr;
  m_data = nullptr;
  m_bitmap.TakeStorage(bitmap);
}

MBitmap& MBitmapOnDemand::GetBitmap()
{
  if (m_loaded)
    return m_bitmap;
  m_loaded = 1; // a failed load is not retried
  m_bitmap.Clear();
  // Only MException is reworded below. Another type, such as std::bad_alloc, passes through
  // unchanged, and m_loaded stays set then too.
  try
  {
    // The copy source takes precedence over the data, and the data over the path; the messages
    // below follow the same order.
    if (m_copySource)
    {
      // This may decode the source first, so the copy receives its colours after the source's own
      // colourising. If the source throws here, the caller sees the copy message; if it failed
      // earlier, it returns its bitmap without throwing.
      MBitmap const& source = m_copySource->GetBitmap();
      m_bitmap.Clear();
      m_bitmap.Duplicate(source);
    }
    else if (m_data)
    {
      MMemoryStream memory;
      Attach(memory, m_data, m_dataSize);
      m_bitmap.LoadMIMG(memory);
    }
    else
      m_bitmap.LoadMIMG(m_path);
    if (m_repair)
      m_bitmap.FixZeroAlpha();
  }
  catch (MException const&)
  {
    // A half-read image is of no use: later calls hand out the empty bitmap.
    m_bitmap.Clear();
    if (m_copySource)
      Fail(MStringT<60>("Error loading image from a copy."));
    if (m_data)
      Fail(MStringT<60>("Error loading image from a data storage."));
    Fail(MStringT<60>::Format("Error loading image {0}.").arg(m_path));
  }
  // Runs after the repair, so colours filled in under transparent pixels are recoloured as well.
  // Being outside the try, its errors pass on unworded.
  m_bitmap.Colorize(m_settings);
  return m_bitmap;
}

void MBitmapRepository::Add(MStringT<60> const& name, MBitmapOnDemand* bitmap)
{
  try
  {
    m_bitmaps.Add(name, bitmap);
  }
  catch (...)
  {
    delete bitmap;
    throw;
  }
}

void MBitmapRepository::LoadBitmapMIMG(MStringT<60> const& name, void const* data, int size)
{
  auto* bitmap = new MBitmapOnDemand;
  try
  {
    bitmap->Preload(data, size, MColorizationSettings(), 0);
  }
  catch (...)
  {
    delete bitmap;
    throw;
  }
  // Outside the try on purpose: Add deletes the bitmap itself when it fails, and the handler above
  // would delete it a second time.
  Add(name, bitmap);
}

void MBitmapRepository::DecompressKnobImage1(MBitmap& bitmap, int frameHeight)
{
  if (frameHeight < 1)
    return;
  // The deltas apply to the four channel bytes of a pixel, so palette indices are expanded first.
  bitmap.MakeNonpalletized();
  long long const width = bitmap.GetWidth();
  long long const count = width * bitmap.GetHeight();
  if (!bitmap.GetPixels() || frameHeight * width >= count)
    return;
  auto* bytes = reinterpret_cast<unsigned char*>(bitmap.GetPixels());
  long long const frameBytes = frameHeight * width * 4;
  // The order must be ascending, because each frame builds on the decoded bytes of the one before.
  // A stored 128 means no change; a stored 100 over 200 gives 428, which wraps to 172.
  for (long long i = frameBytes; i < count * 4; ++i)
    bytes[i] = static_cast<unsigned char>(bytes[i] + bytes[i - frameBytes] + 128);
  bitmap.SetChanged(true);
}

void MBitmapRepository::DecompressKnobImage2(MBitmap& bitmap, int frameHeight, MStream& alpha)
{
  if (frameHeight < 1)
    return;
  bitmap.MakeNonpalletized();
  MColor* pixels = bitmap.GetPixels();
  long long const width = bitmap.GetWidth();
  // Without pixels the count is 0, so the stream is not read and both loops are skipped.
  long long const count = pixels ? width * bitmap.GetHeight() : 0;
  constexpr int Block = 4096;
  unsigned char piece[Block];
  for (long long at = 0; at < count;)
  {
    // The last block is shorter: 10000 pixels are read as 4096, 4096 and 1808 bytes.
    long long const n = std::min<long long>(count - at, Block);
    if (alpha.Read(piece, n) != n)
      MStream::ThrowOperatorError();
    for (long long i = 0; i < n; ++i)
      pixels[at + i].A = piece[i];
    at += n;
  }
  // Every later frame, a partial last one included, refers to the first; the pixels past the end do not exist.
  long long const frame = frameHeight * width;
  // Starting past the first frame keeps the reference alphas as read. When the loop runs, width
  // and frameHeight are at least 1, so the modulus is not zero. A stored 138 means plus 10: over
  // 250 it gives 516, which wraps to 4.
  for (long long i = frame; i < count; ++i)
    pixels[i].A = static_cast<unsigned char>(pixels[i].A + pixels[i % frame].A + 128);
  bitmap.SetChanged(true);
}

MBitmapRepository& MBitmapRepository::Global()
{
  if (!MGlobalsInstance.BitmapRepository)
    MGlobalsInstance.BitmapRepository.Reset(new MBitmapRepository,
                                            [](MBitmapRepository* doomed) noexcept { delete doomed; });
  return *MGlobalsInstance.BitmapRepository.Get();
}

MBitmapSet::~MBitmapSet() { Clear(); }

void MBitmapSet::Clear() noexcept
{
  // The borrowed pointers go first, so the list holds none to an entry that m_owned is about to
  // delete.
  m_entries.Clear();
  m_owned.Clear();
}

void MBitmapSet::Insert(int index, MBitmapOnDemand& entry, char owned)
{
  index = std::clamp(index, 0, m_entries.GetCount());
  if (owned)
  {
    // Ownership is recorded before the entry becomes visible. If this throws, m_entries is
    // untouched and the caller still owns the entry.
    m_owned.Add(&entry);
    try
    {
      m_entries.Insert(index, &entry);
    }
    catch (...)
    {
      m_owned.Delete(m_owned.GetCount() - 1, true); // the caller keeps it, as when nothing was inserted
      throw;
    }
    return;
  }
  m_entries.Insert(index, &entry);
}

bool MBitmapSet::LoadGlobalOne(MStringT<60> name, MBitmapRepository* repository,
                               MColorizationSettings const& settings, MStringT<60> const& folder)
{
  MBitmapOnDemand* base = repository ? repository->Get(name) : nullptr;
  if (!base)
    base = MBitmapRepository::Global().Get(name);
  if (!base)
  {
    // A newly loaded image needs a repository to own it, so without one the folder is not tried.
    if (!repository || folder.IsEmpty())
      return false;
    auto* loaded = new MBitmapOnDemand;
    try
    {
      // The base is loaded with default settings, so that variants in different colours can all
      // copy from it.
      loaded->Preload(MPathFormat<0>::AppendPath(folder, name), MColorizationSettings(), 0);
    }
    catch (MException const&)
    {
      delete loaded;
      return false;
    }
    catch (...)
    {
      delete loaded;
      throw;
    }
    repository->Add(name, loaded);
    base = loaded;
  }
  MBitmapOnDemand* entry = base;
  // Without a repository there is no owner for a variant, and the uncoloured base is used.
  if (repository && settings.IsColorizing())
  {
    MStringT<60> const key = MStringT<60>::Format("{0}#{1}").arg(name).arg(settings.GetID());
    entry = repository->Get(key);
    if (!entry)
      entry = MBitmapRepository::Global().Get(key);
    if (!entry)
    {
      auto* variant = new MBitmapOnDemand;
      variant->PreloadCopy(*base, settings);
      repository->Add(key, variant);
      entry = variant;
    }
  }
  // Not owned by the set: the repository holding the entry must outlive its use here.
  Insert(0, *entry, 0);
  return true;
}

void MBitmapSet::LoadGlobal(MStringT<60> name, MBitmapRepository* repository, MColorizationSettings const& settings,
                            MStringT<60> const& folder)
{
  if (name.IsEmpty() || !LoadGlobalOne(name, repository, settings, folder))
    return;
  int const length = name.GetLength();
  auto isDigit = [&name](int i) { return name[i] >= '0' && name[i] <= '9'; };
  int p = length - 1;
  while (p >= 1 && isDigit(p))
    --p;
  if (p < 1)
    p = 0;
  MStringT<60> base;
  int number = 2;
  // With no digit or one, the digit is dropped and counting starts at 2: "Knob" and "Knob1" both
  // go on with "Knob2". "Knob12" takes the other branch: base "Knob1", number 3, so "Knob13" is
  // next.
  if (length - 1 - p <= 1)
    base = name.GetSubString(0, p + 1);
  else
  {
    // Two or more trailing digits: the first digit stays in the base, the rest is the number to continue from.
    base = name.GetSubString(0, p + 2);
    number = 0;
    // Stopping at 64 keeps a long run of digits from overflowing; the loop below then loads
    // nothing.
    for (int i = p + 2; i < length && number < 64; ++i)
      number = number * 10 + int(name[i] - '0');
    ++number;
  }
  for (; number < 64; ++number)
    if (!LoadGlobalOne(MStringT<60>::Format("{0}{1}").arg(base).arg(number), repository, settings, folder))
      break;
}

MBitmap& MBitmapSet::GetBitmap(int size, char allowHalf)
{
  static MBitmap empty; // an empty set hands out one empty bitmap that nobody owns
  int const count = m_entries.GetCount();
  if (count == 0)
  {
    empty.Clear();
    return empty;
  }
  for (int i = 0; i < count; ++i)
  {
    MBitmapOnDemand& entry = *m_entries[i];
    int const width = entry.PeekBitmap().GetWidth();
    // Two pixels too narrow still counts as fitting: 48 serves a size of 50. The last entry is
    // accepted at any width from 8 up.
    if (width < 8 || (i != count - 1 && width + 2 < size))
      continue;
    int const height = entry.PeekBitmap().GetHeight();
    // For a size of 48, a front image 100 wide is halved, since 50 + 2 reaches it. The half
    // becomes the new front entry, so the next call with that size returns it: 25 + 2 falls short.
    // One call halves at most once.
    if (allowHalf && i == 0 && width / 2 + 2 >= size && width % 2 == 0 && height % 2 == 0)
    {
      MBitmap half;
      half.CreateHalfSized(entry.GetBitmap());
      auto* made = new MBitmapOnDemand;
      made->SetLoaded(half);
      try
      {
        Insert(0, *made, 1);
      }
      catch (...)
      {
        // A failed Insert leaves ownership with the caller, so the new entry is deleted here.
        delete made;
        throw;
      }
      return made->GetBitmap();
    }
    return entry.GetBitmap();
  }
  // Reached only when all entries are narrower than 8 pixels.
  return m_entries[count - 1]->GetBitmap();
}
