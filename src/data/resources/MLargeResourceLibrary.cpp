#include "data/resources/MLargeResourceLibrary.h"

#include "data/files/MFile.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMD5Stream.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MEncoding.h"
#include "kernel/threads/MLock.h"
#include "kernel/system/MPathFormat.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/threads/MSynchronizer.h"
#include "kernel/threads/MThreadPool.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

char const* const MLargeResourceLibrary::FileItemName = "file";
char const* const MLargeResourceLibrary::DirItemName = "dir";
char const* const MLargeResourceLibrary::AttributePath = "path";
char const* const MLargeResourceLibrary::AttributeSourcePath = "srcpath";
char const* const MLargeResourceLibrary::AttributeFileStart = "filestart";
char const* const MLargeResourceLibrary::AttributeFileSize = "filesize";

namespace
{
  void PutLE(unsigned char* at, unsigned long long value, int bytes) noexcept
  {
    for (int i = 0; i < bytes; ++i)
      at[i] = static_cast<unsigned char>(value >> (8 * i));
  }

  unsigned long long GetLE(unsigned char const* at, int bytes) noexcept
  {
    unsigned long long value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | at[i];
    return value;
  }

  // Copies the source into target as the flags store files (raw, or compressed at quality 100) and returns the
  // bytes read from the source: that, not the source's claimed size, is what a reader gets back.
  long long StoreFile(MStream& source, MStream& target, int flags)
  {
    if (!(flags & MLargeResourceLibrary::FlagCompressFiles))
      return source.CopyTo(target, LLONG_MAX);
    if (flags & MLargeResourceLibrary::FlagBZip2)
    {
      MBZIPStream bzip2;
      bzip2.Reset(&target, 1, 100);
      long long count = source.CopyTo(bzip2, LLONG_MAX);
      bzip2.Finalize();
      bzip2.Close();
      return count;
    }
    MZLibStream zlib;
    zlib.SetScramble(char((flags & MLargeResourceLibrary::FlagScramble) != 0));
    zlib.Reset(&target, 1, 100);
    long long count = source.CopyTo(zlib, LLONG_MAX);
    zlib.Finalize();
    zlib.Close();
    return count;
  }

  void SetPlacement(MXmlItem& item, long long start, long long size)
  {
    item.SetAttribute(MStringAndHashT<24>(MLargeResourceLibrary::AttributeFileStart), MVariant(start));
    item.SetAttribute(MStringAndHashT<24>(MLargeResourceLibrary::AttributeFileSize), MVariant(size));
  }

  // Inflates the flag-2 definition straight into target (CopyTo); it is checked by its digest only afterwards, so
  // its size is bounded first: a byte past the bound is an error.
  void InflateDefinition(MStream& decompressor, MMemoryStream& target)
  {
    long long const room = MLargeResourceLibrary::MaxInflatedDefinition - target.GetSize();
    unsigned char extra;
    if (decompressor.CopyTo(target, room) == room && decompressor.Read(&extra, 1) > 0)
      throw MException(MString(), "Source compressed stream has invalid content.", 256);
    target.Seek(0, MStream::FromStart);
  }

  void InflateDefinition(MMemoryStream& stored, MMemoryStream& target, unsigned int flags)
  {
    if (flags & MLargeResourceLibrary::FlagBZip2)
    {
      MBZIPStream bzip2;
      bzip2.Reset(&stored, 0, 100);
      InflateDefinition(bzip2, target);
      return;
    }
    MZLibStream zlib;
    zlib.SetScramble(char((flags & MLargeResourceLibrary::FlagScramble) != 0));
    zlib.Reset(&stored, 0, 100);
    InflateDefinition(zlib, target);
  }
} // namespace

// One file compressed on a pool worker into memory of its own, then appended to the output under the output lock.
class MLargeResourceLibraryCompileTask : public MThreadPool::Task
{
public:
  MLargeResourceLibraryCompileTask(MXmlItem& item, MStream* source, int flags, MStream& out, MLock& lock) noexcept
      : m_item(item), m_source(source), m_flags(flags), m_out(out), m_lock(lock)
  {
  }

  void ProcessTask() override
  {
    long long size = StoreFile(*m_source, m_compressed, m_flags);
    {
      MLockerT<1> locked(m_lock, true, 1);
      long long start = m_out.GetPosition();
      m_out.Write(m_compressed.GetData(), m_compressed.GetSize());
      SetPlacement(m_item, start, size);
    }
    m_source.reset();
    m_compressed.Clear();
  }

private:
  MXmlItem& m_item;
  std::unique_ptr<MStream> m_source;
  MMemoryStream m_compressed;
  int m_flags;
  MStream& m_out;
  MLock& m_lock;
};

namespace
{
  // The tasks of one batch. Queued tasks are always waited for before they are deleted, also while an error
  // unwinds.
  class Batch
  {
  public:
    ~Batch() { Clear(); }

    void Add(std::unique_ptr<MLargeResourceLibraryCompileTask> task) { m_tasks.push_back(std::move(task)); }
    int GetCount() const noexcept { return static_cast<int>(m_tasks.size()); }

    // Queues every task at level 2, waits for each in list order and deletes them; the error texts of the tasks,
    // one message per line, are then thrown together.
    void Run(MThreadPool& pool)
    {
      for (auto& task : m_tasks)
        pool.AddTask(*task, 2);
      for (auto& task : m_tasks)
        task->TaskWait();
      MStringT<60> errors;
      for (auto& task : m_tasks)
      {
        if (task->GetErrorText().IsEmpty())
          continue;
        if (!errors.IsEmpty())
          errors << "\n";
        errors << task->GetErrorText();
      }
      Clear();
      if (!errors.IsEmpty())
        throw MException(MString(), errors, 256);
    }

    void Clear() noexcept
    {
      for (auto& task : m_tasks)
        task->TaskWait();
      m_tasks.clear();
    }

  private:
    std::vector<std::unique_ptr<MLargeResourceLibraryCompileTask>> m_tasks;
  };
} // namespace

MLargeResourceLibrary::~MLargeResourceLibrary() = default;

MStream* MLargeResourceLibrary::MItemResolver::IsFile(MStringT<60> const& basePath, MXmlItem& item)
{
  if (!item.GetParent() || !(item.GetName() == MStringT<60>(FileItemName)))
    return nullptr;
  MStringAndHashT<24> const sourcePath(AttributeSourcePath);
  MStringT<60> path = item.HasAttribute(sourcePath)
                          ? item.GetAttribute().GetString()
                          : item.GetExistingAttribute(MStringAndHashT<24>(AttributePath)).GetString();
  return new MFileStream(MPathFormat<0>::AppendPath(basePath, path), MSet<unsigned char>{MFileStream::ModeRead});
}

void MLargeResourceLibrary::AddToDefinition(MStringT<60> path, MXmlItem& parent)
{
  MXmlItem* item = parent.AddSubItem(MStringT<60>(MFile::IsDirectory(path) ? DirItemName : FileItemName));
  item->SetAttribute(MStringAndHashT<24>(AttributePath), MVariant(path));
}

void MLargeResourceLibrary::CreateDefinitionFromPath(MStringList const& paths, MXmlItem& parent)
{
  for (int i = 0; i < paths.GetCount(); ++i)
    AddToDefinition(paths.GetItem(i), parent);
}

void MLargeResourceLibrary::Compile(MStringT<60> const& basePath, MXmlItem& definition, MStream& out,
                                    MItemResolver& resolver, int flags)
{
  // "filestart" counts from here but is read from the archive's start, so only a start at 0 makes a readable
  // archive.
  if (out.GetPosition() != 0)
    throw MException(MString(), "A large resource library must be compiled at the start of its stream.", 0);

  if ((flags & FlagCompressFiles) && !(flags & FlagSequential))
  {
    MThreadPool& pool = MDataGlobals::ThreadPool();
    // Compiles may run on several threads at once (backups of two instances); the pool is started by one of them.
    pool.EnsureStarted();
    MLock lock;
    Batch batch;
    for (MXmlItem::IteratorRecursive item(definition); ++item;)
    {
      std::unique_ptr<MStream> source(resolver.IsFile(basePath, *item));
      if (!source)
        continue;
      batch.Add(std::make_unique<MLargeResourceLibraryCompileTask>(*item, source.release(), flags, out, lock));
      if (batch.GetCount() >= BatchSize)
        batch.Run(pool);
    }
    batch.Run(pool);
  }
  else
  {
    for (MXmlItem::IteratorRecursive item(definition); ++item;)
    {
      std::unique_ptr<MStream> source(resolver.IsFile(basePath, *item));
      if (!source)
        continue;
      long long start = out.GetPosition();
      long long size = StoreFile(*source, out, flags);
      SetPlacement(*item, start, size);
    }
  }
  WriteTail(definition, out, flags);
}

void MLargeResourceLibrary::WriteTail(MXmlItem const& definition, MStream& out, int flags)
{
  MMemoryStream saved;
  definition.SaveMBX(saved, 1);
  long long const d0 = out.GetPosition();
  if (!(flags & FlagCompressDefinition))
    out.Write(saved.GetData(), saved.GetSize());
  else if (flags & FlagBZip2)
  {
    MBZIPStream bzip2;
    bzip2.Reset(&out, 1, 100);
    bzip2.Write(saved.GetData(), saved.GetSize());
    bzip2.Finalize();
    bzip2.Close();
  }
  else
  {
    MZLibStream zlib;
    zlib.SetScramble(char((flags & FlagScramble) != 0));
    zlib.Reset(&out, 1, 100);
    zlib.Write(saved.GetData(), saved.GetSize());
    zlib.Finalize();
    zlib.Close();
  }
  long long const stored = out.GetPosition() - d0;
  // An archive whose definition no reader accepts would pass for a good backup; it is refused before its tail.
  if (stored > MaxDefinitionSize)
    throw MException(MString(),
                     MStringFormatter("Invalid large resource library format (incorrect definition size {0}).")
                         .arg(stored),
                     0);

  MMD5Stream md5;
  md5.Write(saved.GetData(), saved.GetSize());
  md5.Finalize();
  unsigned char tail[TailSize];
  unsigned char digest[MMD5Stream::HashSize];
  md5.GetHash(digest);
  std::memcpy(tail, digest, 16);
  PutLE(tail + 16, static_cast<unsigned long long>(stored), 8);
  PutLE(tail + 24, static_cast<unsigned int>(flags), 4);
  out.Write(tail, TailSize);
}

void MLargeResourceLibrary::Load(MStringT<60> const& path)
{
  MXmlItem::Clear();
  m_stream = nullptr;
  m_mapping.Open(path);
  try
  {
    Load(m_mapping);
  }
  catch (...)
  {
    m_mapping.Clear();
    throw;
  }
}

void MLargeResourceLibrary::Load(MStream& stream)
{
  if (&stream != &m_mapping)
    m_mapping.Clear();
  MXmlItem::Clear();
  m_stream = nullptr;
  m_flags = 0;
  m_end = 0;
  try
  {
    long long const end = stream.GetSize();
    if (end < TailSize)
      MStream::ThrowOperatorError();
    stream.Seek(end - TailSize, MStream::FromStart);
    unsigned char tail[TailSize];
    if (stream.Read(tail, TailSize) != TailSize)
      MStream::ThrowOperatorError();
    unsigned long long const size = GetLE(tail + 16, 8);
    unsigned int const flags = static_cast<unsigned int>(GetLE(tail + 24, 4));
    if (size > static_cast<unsigned long long>(MaxDefinitionSize))
      throw MException(MString(),
                       MStringFormatter("Invalid large resource library format (incorrect definition size {0}).")
                           .arg(size),
                       0);
    long long const stored = static_cast<long long>(size);
    if (stored > end - TailSize)
      MStream::ThrowOperatorError();

    MMemoryStream definition;
    definition.SetSize(stored);
    stream.Seek(end - TailSize - stored, MStream::FromStart);
    if (stream.Read(definition.GetData(), stored) != stored)
      MStream::ThrowOperatorError();

    MMemoryStream inflated;
    MMemoryStream* bytes = &definition;
    if (flags & FlagCompressDefinition)
    {
      InflateDefinition(definition, inflated, flags);
      bytes = &inflated;
    }

    MMD5Stream md5;
    md5.Write(bytes->GetData(), bytes->GetSize());
    md5.Finalize();
    unsigned char digest[MMD5Stream::HashSize];
    md5.GetHash(digest);
    if (std::memcmp(digest, tail, MMD5Stream::HashSize) != 0)
      throw MException(MString(), "Resource library file is corrupt.", 0);

    bytes->Seek(0, MStream::FromStart);
    MXmlItem::Load(*bytes);
    m_stream = &stream;
    m_flags = flags;
    m_end = end;
  }
  catch (...)
  {
    MXmlItem::Clear();
    throw;
  }
}

MLargeResourceLibraryLoader* MLargeResourceLibrary::GetFile(MXmlItem& fileItem, char)
{
  if (!m_stream)
    throw MException(MString(), "Large resource library is not loaded.", 258);
  long long const start = fileItem.GetExistingAttribute(MStringAndHashT<24>(AttributeFileStart)).GetInt64();
  long long const size = fileItem.GetExistingAttribute(MStringAndHashT<24>(AttributeFileSize)).GetInt64();
  int kind = MLargeResourceLibraryLoader::KindRaw;
  if (m_flags & FlagCompressFiles)
    kind = (m_flags & FlagBZip2) ? MLargeResourceLibraryLoader::KindBZip2 : MLargeResourceLibraryLoader::KindZLib;
  auto loader = std::make_unique<MLargeResourceLibraryLoader>();
  // The mapping is read-only; the loader's memory stream only ever reads it.
  unsigned char* mapped = m_stream == &m_mapping ? const_cast<unsigned char*>(m_mapping.GetData()) : nullptr;
  loader->Initialize(mapped, *m_stream, start, size, m_end, kind, char((m_flags & FlagScramble) != 0));
  return loader.release();
}

MLargeResourceLibraryLoader::~MLargeResourceLibraryLoader()
{
  Clear();
}

void MLargeResourceLibraryLoader::Initialize(unsigned char* mapped, MStream& library, long long start, long long size,
                                             long long end, int kind, char scramble)
{
  Clear();
  m_library = &library;
  m_start = start;
  m_size = size;
  // The definition is outside input: nothing may be read before the archive's start or after its end.
  if (start < 0 || size < 0 || start > end || (kind == KindRaw && size > end - start))
    MStream::ThrowOperatorError();

  MStream* source = &library;
  if (mapped)
  {
    m_memory.Attach(mapped + start, end - start);
    source = &m_memory;
  }
  else
    library.Seek(start, MStream::FromStart);

  MStream* read = nullptr;
  if (kind == KindRaw)
    read = source;
  else if (kind == KindBZip2)
  {
    m_bzip2.Reset(source, 0, 100);
    read = &m_bzip2;
  }
  else if (kind == KindZLib)
  {
    m_zlib.SetScramble(scramble);
    m_zlib.Reset(source, 0, 100);
    read = &m_zlib;
  }
  if (read)
    m_window.Open(read, size, 0, 0);
}

void MLargeResourceLibraryLoader::Clear() noexcept
{
  // The loader only ever decompresses, and closing a decompressor cannot fail; a compressor a caller left
  // unfinished keeps its state until the stream is destroyed, which frees it.
  try
  {
    m_zlib.Close();
  }
  catch (MException const&)
  {
  }
  try
  {
    m_bzip2.Close();
  }
  catch (MException const&)
  {
  }
  m_window.Close();
  m_memory.Clear();
}
