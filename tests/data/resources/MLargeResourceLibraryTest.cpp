// Large resource libraries: compiling archives in every mode (pool batches, sequential, raw, compressed, scrambled),
// reading them back through loaders, the digest and size checks of loading, the refusal of definitions that point
// outside the archive, failing sources, and archives read and written by Python's struct, hashlib, zlib and bz2.
#include "data/resources/MLargeResourceLibrary.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMD5Stream.h"

#include "data/StreamTestSupport.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/threads/MThreadPool.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using StreamTest::ExpectError;
using StreamTest::Utf8;

namespace
{
  // Loading and GetFile both raise this text with code 256, for a tail that cannot be read as well
  // as for a place outside the archive.
  std::string const ReadError = "Could not read the required data from stream.";
  MStringAndHashT<24> const PathName("path"), StartName("filestart"), SizeName("filesize");

  // Copies the whole stream from its first byte whatever its current position, so a test can cut
  // up or damage the copy without touching the stream.
  std::string ToString(MMemoryStream const& stream)
  {
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  // Finalize has to come before GetHash, as MD5 pads its last block there. Each byte becomes two
  // digits, 5 giving "05", so the result has 32 characters.
  std::string Md5Hex(std::string const& bytes)
  {
    MMD5Stream md5;
    md5.Write(bytes.data(), static_cast<long long>(bytes.size()));
    md5.Finalize();
    unsigned char digest[16];
    md5.GetHash(digest);
    std::string out;
    char pair[3];
    for (unsigned char b : digest)
    {
      std::snprintf(pair, sizeof pair, "%02x", b);
      out += pair;
    }
    return out;
  }

  // Sources from memory by "path", counting what was opened; a path listed in Failing gives a source whose reads
  // throw after a few bytes.
  class MemoryResolver : public MLargeResourceLibrary::MItemResolver
  {
  public:
    // Opening succeeds and the first Read throws, so the resolver has already counted the item by
    // the time Compile meets the error.
    class FailingSource : public MStream
    {
    public:
      long long Read(void*, long long) override { throw MException(MString(), "disk went away", 256); }
    };

    // A null result tells Compile that an item has no content to store; that is the answer for the
    // root, which has no parent, and for items not named "file". Otherwise a new stream is
    // returned for each call and the resolver keeps no pointer to it. An unknown path raises code
    // 257.
    MStream* IsFile(MStringT<60> const& basePath, MXmlItem& item) override
    {
      if (!item.GetParent() || !(item.GetName() == MStringT<60>("file")))
        return nullptr;
      ++Opened;
      std::string path = Utf8(item.GetExistingAttribute(PathName).GetString());
      if (Failing.count(path))
        return new FailingSource;
      auto found = Files.find(path);
      if (found == Files.end())
        throw MException(MString(), MStringT<60>(("no such source " + path).c_str()), 257);
      auto* stream = new MMemoryStream;
      stream->Write(found->second.data(), static_cast<long long>(found->second.size()));
      // Writing leaves the position at the end; without going back to the start the first read
      // would find no data.
      stream->Seek(0, MStream::FromStart);
      (void)basePath;
      return stream;
    }

    std::map<std::string, std::string> Files;
    // Only the presence of a key counts; the bool is never looked at.
    std::map<std::string, bool> Failing;
    int Opened = 0;
  };

  MXmlItem* AddFile(MXmlItem& parent, std::string const& path)
  {
    MXmlItem* file = parent.AddSubItem(MStringT<60>("file"));
    file->SetAttribute(PathName, MVariant(MStringT<60>(path.c_str())));
    return file;
  }

  // The "file" items of a tree, depth-first.
  void CollectFiles(MXmlItem& item, std::vector<MXmlItem*>& files)
  {
    // An item is added before its own children are visited, so the result follows definition
    // order, which the placement checks rely on. The item passed in is not tested itself, so a
    // root is never collected.
    for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
    {
      if (sub->GetName() == MStringT<60>("file"))
        files.push_back(sub);
      CollectFiles(*sub, files);
    }
  }

  // Reads one stored file through a loader of its own, which this function deletes. The result is
  // cut to the bytes that really arrived, so a short file shows up as a difference in content.
  std::string ReadFile(MLargeResourceLibrary& library, MXmlItem& item)
  {
    std::unique_ptr<MLargeResourceLibraryLoader> loader(library.GetFile(item));
    long long size = item.GetExistingAttribute(SizeName).GetInt64();
    std::string out(std::size_t(size), '\0');
    long long done = 0;
    while (done < size)
    {
      // Pieces of 7777 bytes make a file cross several reads: 70000 bytes take nine full ones and
      // a last one of 7 bytes. A result of zero or less ends the loop, which would otherwise spin
      // on a file that stops early.
      long long n = loader->GetWindow().Read(out.data() + done, std::min<long long>(size - done, 7777));
      if (n <= 0)
        break;
      done += n;
    }
    out.resize(std::size_t(done));
    // One more byte is asked for after "filesize" bytes: a window reaching into the next file or
    // the definition would deliver it.
    char extra;
    EXPECT_EQ(loader->GetWindow().Read(&extra, 1), 0) << "the window ends at \"filesize\"";
    return out;
  }

  // Where the stored definition says a file lies. Start counts from the archive's first byte; Size
  // is the length of the source, which for a compressed file is not the number of bytes it takes
  // in the archive.
  struct Placement
  {
    std::string Path;
    long long Start;
    long long Size;
  };

  // The definition tree of the fixture: files a, b and c, a "dir" holding d and an empty file, a "file" directly
  // under the root, and `extra` numbered files in a folder of their own.
  class Fixture
  {
  public:
    // Each entry of Resolver.Files needs exactly one "file" item in Definition, because
    // ExpectFilesReadBack compares the two counts. Five files are fixed, so `extra` = 70 makes 75.
    // The "dir" item has a "path" too, but its name keeps it from being stored.
    explicit Fixture(int extra = 0)
    {
      Resolver.Files = {{"a", StreamTest::SampleBytes(70000, 1)}, {"b", StreamTest::SampleBytes(3, 2)},
                        {"c", StreamTest::SampleBytes(200000, 3)}, {"dir/d", std::string(5000, 'd')},
                        {"dir/empty", ""}};
      Definition.SetName(MStringT<60>("backup"));
      MXmlItem* presets = Definition.AddSubItem(MStringT<60>("presets"));
      AddFile(*presets, "a");
      AddFile(*presets, "b");
      AddFile(Definition, "c");
      MXmlItem* dir = Definition.AddSubItem(MStringT<60>("dir"));
      dir->SetAttribute(PathName, MVariant(MStringT<60>("dir")));
      AddFile(*dir, "dir/d");
      AddFile(*dir, "dir/empty");
      MXmlItem* many = Definition.AddSubItem(MStringT<60>("many"));
      for (int i = 0; i < extra; ++i)
      {
        std::string path = "many/" + std::to_string(i);
        // Length and second argument both depend on i, so no two numbered files have the same
        // length and a mixed-up placement is noticed. File 0 has 100 bytes, file 69 has 2653.
        Resolver.Files[path] = StreamTest::SampleBytes(std::size_t(100 + 37 * i), unsigned(100 + i));
        AddFile(*many, path);
      }
    }

    // Compiles into Archive and loads it into Library.
    void CompileAndLoad(int flags)
    {
      // Compile demands a stream at its start, so a fixture can be compiled once. Load gets
      // Archive just as Compile left it, with no Seek in between.
      MLargeResourceLibrary::Compile(MStringT<60>("/base"), Definition, Archive, Resolver, flags);
      Library.Load(Archive);
    }

    // Reads the attributes from Library, the definition as it came back from the archive, and not
    // from the tree that was compiled. The order is that of CollectFiles.
    std::vector<Placement> Placements()
    {
      std::vector<MXmlItem*> files;
      CollectFiles(Library, files);
      std::vector<Placement> out;
      for (MXmlItem* f : files)
        out.push_back({Utf8(f->GetExistingAttribute(PathName).GetString()), f->GetExistingAttribute(StartName).GetInt64(),
                       f->GetExistingAttribute(SizeName).GetInt64()});
      return out;
    }

    // Every stored file reads back as its source.
    void ExpectFilesReadBack()
    {
      std::vector<MXmlItem*> files;
      CollectFiles(Library, files);
      // The count is checked first because operator[] below would quietly add an empty entry for a
      // path the resolver does not know.
      EXPECT_EQ(files.size(), Resolver.Files.size());
      for (MXmlItem* f : files)
      {
        std::string path = Utf8(f->GetExistingAttribute(PathName).GetString());
        EXPECT_EQ(f->GetExistingAttribute(SizeName).GetInt64(), static_cast<long long>(Resolver.Files[path].size()))
            << path;
        EXPECT_EQ(ReadFile(Library, *f), Resolver.Files[path]) << path;
      }
    }

    // The definition as stored and the tail's size and flags.
    std::string StoredDefinition(unsigned long long* size = nullptr, unsigned* flags = nullptr) const
    {
      // The archive ends with a tail of 28 bytes: 16 of digest, 8 of definition size, 4 of flags,
      // and the stored definition stands right before it. With five raw files of 275003 bytes
      // together, the definition starts at 275003 and the archive is 275003 + s + 28 bytes long.
      // memcpy is used because the fields need not be aligned.
      std::string bytes = ToString(Archive);
      std::uint64_t s;
      std::uint32_t f;
      std::memcpy(&s, bytes.data() + bytes.size() - 12, 8);
      std::memcpy(&f, bytes.data() + bytes.size() - 4, 4);
      if (size)
        *size = s;
      if (flags)
        *flags = f;
      return bytes.substr(bytes.size() - 28 - s, s);
    }

    MemoryResolver Resolver;
    MXmlItem Definition;
    MMemoryStream Archive;
    // Declared after Archive and therefore destroyed before it, so a library that still refers to
    // its stream does not outlive it.
    MLargeResourceLibrary Library;
  };

  // Takes the list by value because it sorts it. Only starts are compared, not Start + Size: a
  // compressed file may take fewer bytes than its Size, so such a sum could lie beyond the next
  // start without any overlap.
  void ExpectNoOverlap(std::vector<Placement> places, long long filesEnd)
  {
    // Equal starts are ordered by size, which puts an empty file before the one sharing its place.
    // An empty file and a 3-byte file both at 5000 therefore pass, while two non-empty files at
    // 5000 fail.
    std::sort(places.begin(), places.end(), [](auto& x, auto& y) { return x.Start < y.Start || (x.Start == y.Start && x.Size < y.Size); });
    for (std::size_t i = 0; i < places.size(); ++i)
    {
      EXPECT_GE(places[i].Start, 0);
      EXPECT_LE(places[i].Start, filesEnd);
      if (i + 1 < places.size() && places[i].Size > 0)
      {
        EXPECT_LT(places[i].Start, places[i + 1].Start) << places[i].Path << " and " << places[i + 1].Path;
      }
    }
  }

  // Raw files are stored in definition order whatever the sequential flag says; compressed ones
  // only when it is set. So 0 and 2 are sequential, 3 is not, and 3 | 8 is again.
  bool IsSequential(int flags)
  {
    return !(flags & MLargeResourceLibrary::FlagCompressFiles) || (flags & MLargeResourceLibrary::FlagSequential);
  }
} // namespace

// The compile matrix: every mode over the fixture with a batch-sized folder of files, read back file by file.
TEST(MLargeResourceLibrary, CompilesAndReadsBackInEveryMode)
{
  // Bit 1 compresses the files, 2 the definition, 4 chooses bzip2 instead of zlib, 8 asks for
  // sequential work and 0x10 scrambles. 0x13 is thus scrambled zlib for the files together with a
  // compressed definition.
  int const modes[] = {0, 3, 3 | 8, 7, 7 | 8, 0x13, 0x13 | 8, 0x17, 1, 2, 6};
  for (int extra : {0, 70})
  {
    // Filled by the first mode and compared by the later ones. It starts empty for each value of
    // `extra`, since the set of files changes with it.
    std::map<std::string, std::string> reference;
    for (int flags : modes)
    {
      SCOPED_TRACE("flags " + std::to_string(flags) + ", " + std::to_string(extra) + " more files");
      Fixture fixture(extra);
      fixture.CompileAndLoad(flags);
      EXPECT_EQ(fixture.Library.GetFlags(), unsigned(flags));
      EXPECT_EQ(fixture.Resolver.Opened, 5 + extra) << "the root, \"dir\" and other items are not stored";
      EXPECT_EQ(Utf8(fixture.Library.GetName()), "backup");
      EXPECT_TRUE(fixture.Library.HasSubItem(MStringT<60>("dir"))) << "a \"dir\" item is kept";
      EXPECT_FALSE(fixture.Library.GetSubItem()->HasAttribute(StartName)) << "but nothing is stored for it";
      fixture.ExpectFilesReadBack();

      unsigned long long size;
      fixture.StoredDefinition(&size);
      // The files area ends where the stored definition begins, and no file may start beyond that.
      long long const filesEnd = fixture.Archive.GetSize() - 28 - static_cast<long long>(size);
      std::vector<Placement> places = fixture.Placements();
      ExpectNoOverlap(places, filesEnd);
      if (IsSequential(flags))
      {
        // Definition order, each file where the previous one ended.
        EXPECT_EQ(places.front().Start, 0);
        for (std::size_t i = 1; i < places.size(); ++i)
        {
          // For raw files the starts are sums of the sizes: a at 0, b at 70000, c at 70003, dir/d
          // at 270003, dir/empty at 275003. The first numbered file also starts at 275003, as the
          // empty one takes no room.
          if (!(flags & 1))
          {
            EXPECT_EQ(places[i].Start, places[i - 1].Start + places[i - 1].Size) << places[i].Path;
          }
          else
          {
            // The packed length is not recorded in the item, so only the order can be checked. It
            // is strict even after dir/empty, because compressing nothing still produces some
            // bytes.
            EXPECT_GT(places[i].Start, places[i - 1].Start) << places[i].Path;
          }
        }
      }
      std::vector<MXmlItem*> files;
      CollectFiles(fixture.Library, files);
      for (MXmlItem* f : files)
      {
        std::string path = Utf8(f->GetExistingAttribute(PathName).GetString());
        std::string content = ReadFile(fixture.Library, *f);
        if (reference.count(path))
        {
          EXPECT_EQ(reference[path], content) << "the same content in every mode";
        }
        reference[path] = content;
      }
    }
  }
}

// Raw files lie end to end in definition order, and the definition is exactly what SaveMBX writes for the tree.
TEST(MLargeResourceLibrary, RawArchiveHoldsTheSaveMbxDefinition)
{
  Fixture fixture;
  MLargeResourceLibrary::Compile(MStringT<60>(""), fixture.Definition, fixture.Archive, fixture.Resolver, 0);
  MMemoryStream saved;
  // Compile writes "filestart" and "filesize" into the very tree it is given, so that tree has to
  // be saved after compiling; saved before, it would lack them and differ from the stored
  // definition.
  fixture.Definition.SaveMBX(saved, 1);
  unsigned long long size;
  unsigned flags;
  EXPECT_EQ(fixture.StoredDefinition(&size, &flags), ToString(saved));
  EXPECT_EQ(flags, 0u);
  std::string archive = ToString(fixture.Archive);
  EXPECT_EQ(archive.substr(0, 70000), fixture.Resolver.Files["a"]) << "file a first, raw";
  // The digest is the first 16 bytes of the tail and covers the definition alone, not the files in
  // front of it.
  std::string digest = archive.substr(archive.size() - 28, 16);
  std::string hex;
  char pair[3];
  for (unsigned char b : digest)
  {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  EXPECT_EQ(hex, Md5Hex(ToString(saved)));
}

// Scrambling changes the stored zlib bytes but not what reads back.
TEST(MLargeResourceLibrary, ScrambledZlibDiffersFromPlainZlibYetReadsBack)
{
  Fixture plain, scrambled;
  // Both archives are compiled sequentially, so file a lies at 0 in each and their first bytes can
  // be compared. On the pool the order of the files would not be certain.
  plain.CompileAndLoad(1 | 8);
  scrambled.CompileAndLoad(0x11 | 8);
  std::vector<Placement> p = plain.Placements(), s = scrambled.Placements();
  ASSERT_EQ(p.size(), s.size());
  std::string plainBytes = ToString(plain.Archive), scrambledBytes = ToString(scrambled.Archive);
  EXPECT_EQ(p[0].Start, s[0].Start);
  EXPECT_EQ(static_cast<unsigned char>(plainBytes[0]), 0x78) << "plain zlib starts with its header";
  EXPECT_NE(plainBytes.substr(0, 200), scrambledBytes.substr(0, 200));
  scrambled.ExpectFilesReadBack();
}

TEST(MLargeResourceLibrary, CompileRefusesAStreamNotAtItsStart)
{
  Fixture fixture;
  // One byte is enough to move the position off the start. The unchanged size and the count of
  // zero below show that Compile refuses before it writes anything or asks the resolver.
  fixture.Archive.Write("x", 1);
  ExpectError([&] { MLargeResourceLibrary::Compile(MStringT<60>(""), fixture.Definition, fixture.Archive,
                                                  fixture.Resolver, 3); },
              "A large resource library must be compiled at the start of its stream.", 0);
  EXPECT_EQ(fixture.Archive.GetSize(), 1) << "nothing written";
  EXPECT_EQ(fixture.Resolver.Opened, 0);
}

// A source that fails while it is read: Compile raises, the archive gets no tail, and on the pool no batch after
// the failing one is started.
TEST(MLargeResourceLibrary, AFailingSourceEndsCompileWithoutATail)
{
  for (int flags : {3, 3 | 8, 0})
  {
    SCOPED_TRACE("flags " + std::to_string(flags));
    Fixture fixture(70);
    // "many/3" is the ninth file in definition order, after the five fixed ones and many/0 to
    // many/2, so files that work are stored or queued before it.
    fixture.Resolver.Failing["many/3"] = true;
    ExpectError([&] { fixture.CompileAndLoad(flags); }, "disk went away", 256);
    MLargeResourceLibrary library;
    // What stands at the end is file data or nothing at all, so which check refuses it depends on
    // the mode; any exception will do.
    EXPECT_ANY_THROW(library.Load(fixture.Archive)) << "no tail was written";
    std::string archive = ToString(fixture.Archive);
    MMemoryStream saved;
    fixture.Definition.SaveMBX(saved, 1);
    EXPECT_EQ(archive.find(ToString(saved).substr(0, 32)), std::string::npos) << "no definition either";
    // Working in order, Compile opens 5 + 3 files and then the failing one, 9 in all. On the pool
    // the whole first batch is opened before the error of one member comes out.
    int const opened = flags == 3 ? MLargeResourceLibrary::BatchSize : 5 + 3 + 1;
    EXPECT_EQ(fixture.Resolver.Opened, opened) << "the pool stops after the first batch, the calling thread at once";
  }

  // A source that cannot be opened passes its error on, also after files were queued.
  Fixture fixture;
  // The item stays in the definition while its source is gone. Files a and b come before c, so
  // they are already queued when the resolver throws.
  fixture.Resolver.Files.erase("c");
  ExpectError([&] { fixture.CompileAndLoad(3); }, "no such source c", 257);
}

// Loading refuses every damaged or hostile tail and definition; the library is left empty.
TEST(MLargeResourceLibrary, LoadRefusesDamagedArchives)
{
  Fixture raw;
  raw.CompileAndLoad(0);
  std::string const good = ToString(raw.Archive);
  Fixture packed;
  packed.CompileAndLoad(3);
  std::string const goodPacked = ToString(packed.Archive);
  unsigned long long size;
  raw.StoredDefinition(&size);

  // Overwrites one field of the tail, with `at` counted from the tail's start: 0 for the digest,
  // 16 for the size, 24 for the flags. The archive comes by value, so `good` stays whole for the
  // next case, and the length does not change.
  auto withTail = [](std::string bytes, long long at, std::string const& field) {
    bytes.replace(bytes.size() - 28 + std::size_t(at), field.size(), field);
    return bytes;
  };
  // Gives the lowest n bytes of v, lowest first, as the tail stores its numbers: le(0x200001, 8)
  // is 01 00 20 followed by five zero bytes.
  auto le = [](unsigned long long v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out.push_back(char(v >> (8 * i)));
    return out;
  };
  std::string flippedDefinition = good;
  // Hits the middle of the definition. In the raw archive the definition is not compressed, so the
  // digest is what notices the change, not a decompressor.
  flippedDefinition[good.size() - 28 - size + size / 2] ^= 0x20;
  std::string flippedPacked = goodPacked;
  flippedPacked[goodPacked.size() - 30] ^= 0x01;

  struct Case
  {
    char const* What;
    std::string Bytes;
    std::string Message;
    int Code;
  };
  // The messages show which check answers. A size above 2 MiB is refused by its value, before any
  // definition is read. good.size() - 27 is within that limit but would put the definition at -1,
  // so reading fails. size - 1 reads a definition that starts one byte late, and its digest no
  // longer matches.
  Case const cases[] = {
      {"a definition byte", flippedDefinition, "Resource library file is corrupt.", 0},
      {"a size field above 2 MiB", withTail(good, 16, le(0x200001, 8)),
       "Invalid large resource library format (incorrect definition size 2097153).", 0},
      {"the largest size field", withTail(good, 16, le(~0ULL, 8)),
       "Invalid large resource library format (incorrect definition size 18446744073709551615).", 0},
      {"a size field past the start", withTail(good, 16, le(good.size() - 27, 8)), ReadError, 256},
      {"a smaller size field", withTail(good, 16, le(size - 1, 8)), "Resource library file is corrupt.", 0},
      {"flag 2 on a plain definition", withTail(good, 24, le(2, 4)), "Resource library file is corrupt.", 0},
      {"flag 4 on a zlib definition", withTail(good, 24, le(6, 4)), "Source compressed stream has invalid content.", 256},
      {"fewer than 28 bytes", good.substr(good.size() - 27), ReadError, 256},
      {"nothing", "", ReadError, 256},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    MMemoryStream stream;
    stream.Write(c.Bytes.data(), static_cast<long long>(c.Bytes.size()));
    MLargeResourceLibrary library;
    // A good archive is loaded first, so the checks below prove that a failed Load also drops what
    // the library held before.
    library.Load(raw.Archive);
    ExpectError([&] { library.Load(stream); }, c.Message, c.Code);
    EXPECT_EQ(library.GetSubItemCount(), 0);
    EXPECT_EQ(library.GetStream(), nullptr);
    // The item has to come from another library, as this one has none left. The refusal with code
    // 258 is about the library's state, not about the item.
    ExpectError([&] { library.GetFile(*raw.Library.GetFirstSubItem()); }, "Large resource library is not loaded.",
                258);
  }

  // A changed byte of a stored file is not the definition's business.
  std::string flippedFile = good;
  // Byte 10 belongs to file a, which starts at 0. The digest does not cover it, so Load accepts
  // the archive and the change would only show in the content read back.
  flippedFile[10] ^= 1;
  MMemoryStream stream;
  stream.Write(flippedFile.data(), static_cast<long long>(flippedFile.size()));
  MLargeResourceLibrary library;
  EXPECT_NO_THROW(library.Load(stream));
}

// A flag-2 definition is inflated before its digest can be checked: past 64 MiB it is refused, at 64 MiB taken.
TEST(MLargeResourceLibrary, LoadBoundsTheInflatedDefinition)
{
  for (bool bzip2 : {false, true})
  {
    long long const most = MLargeResourceLibrary::MaxInflatedDefinition;
    // One byte over the limit, exactly at it, and far below, so an off-by-one in the bound fails
    // one of the first two.
    for (long long inflated : {most + 1, most, 1000LL})
    {
      SCOPED_TRACE(std::string(bzip2 ? "bzip2 " : "zlib ") + std::to_string(inflated));
      MMemoryStream archive;
      {
        MZLibStream zlib;
        MBZIPStream bz;
        // The cast gives both branches the type MStream&; the two stream classes have no common
        // type the conditional operator could find by itself.
        MStream& compressor = bzip2 ? static_cast<MStream&>(bz) : zlib;
        if (bzip2)
          bz.Reset(&archive, 1, 100);
        else
          zlib.Reset(&archive, 1, 100);
        std::string zeros(65536, '\0');
        // Writes zeros in blocks of 64 KiB, the last one cut to what is left. 64 MiB takes 1024
        // blocks, one byte more adds a write of a single byte, and 1000 is one short write.
        for (long long left = inflated; left > 0; left -= 65536)
          compressor.Write(zeros.data(), std::min<long long>(left, 65536));
        if (bzip2)
        {
          bz.Finalize();
          bz.Close();
        }
        else
        {
          zlib.Finalize();
          zlib.Close();
        }
      }
      // Taken after the compressor is finalized and closed, when all its output is in the archive,
      // and before the tail is added, since this number goes into the tail.
      long long stored = archive.GetSize();
      // If the packed zeros were larger than this, Load would refuse the size field and never
      // reach the inflating that is tested here.
      ASSERT_LE(stored, MLargeResourceLibrary::MaxDefinitionSize);
      unsigned char tail[28] = {};
      for (int i = 0; i < 8; ++i)
        tail[16 + i] = static_cast<unsigned char>(stored >> (8 * i));
      // 2 marks a compressed definition and 6 the same with bzip2; the other flag bytes stay zero.
      tail[24] = bzip2 ? 6 : 2;
      archive.Write(tail, 28);
      MLargeResourceLibrary library;
      // No archive here gets a digest made from its definition. The "corrupt" message therefore
      // means that inflating went through and the digest check was reached; the other message
      // means that inflating was stopped.
      if (inflated > MLargeResourceLibrary::MaxInflatedDefinition)
        ExpectError([&] { library.Load(archive); }, "Source compressed stream has invalid content.", 256);
      else
        ExpectError([&] { library.Load(archive); }, "Resource library file is corrupt.", 0);
    }
  }
}

// "filestart" and "filesize" come from the archive: a loader never reads outside it.
TEST(MLargeResourceLibrary, GetFileRefusesPlacesOutsideTheArchive)
{
  struct Case
  {
    char const* What;
    long long Start; // below -1000: the attribute is left out
    long long Size;
    int Flags;
    std::string Message;
    int Code;
  };
  long long const filesArea = 100;
  // A start of exactly 100 or less would be inside the files area; 1 << 20 is past the whole
  // archive and is refused even for an empty file. 90 + INT64_MAX does not fit into a long long,
  // so that case fails if the bounds are tested by adding the two.
  Case const cases[] = {
      {"no filestart", -2000, 5, 0, "Could not find required attribute (filestart).", 0},
      {"negative start", -1, 5, 0, ReadError, 256},
      {"start past the end", 1 << 20, 0, 0, ReadError, 256},
      {"largest start", INT64_MAX, 1, 1, ReadError, 256},
      {"negative size", 0, -5, 0, ReadError, 256},
      {"raw bytes past the end", 90, 1 << 20, 0, ReadError, 256},
      {"raw size that wraps", 90, INT64_MAX, 0, ReadError, 256},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    MXmlItem definition;
    MXmlItem* file = definition.AddSubItem(MStringT<60>("file"));
    if (c.Start > -1000)
      file->SetAttribute(StartName, MVariant(c.Start));
    file->SetAttribute(SizeName, MVariant(c.Size));
    MMemoryStream archive;
    archive.Write(std::string(filesArea, 'z').data(), filesArea);
    // WriteTail stores the definition as it stands, with a matching digest, so Load accepts the
    // made-up attributes and the refusal has to come from GetFile.
    MLargeResourceLibrary::WriteTail(definition, archive, c.Flags);
    MLargeResourceLibrary library;
    library.Load(archive);
    // The delete frees the loader should GetFile return one instead of throwing.
    ExpectError([&] { delete library.GetFile(*library.GetFirstSubItem()); }, c.Message, c.Code);
  }

  // The limits that hold: an empty file at the very end, and raw bytes reaching the last byte.
  for (long long start : {0LL, 10LL})
  {
    MXmlItem definition;
    MXmlItem* file = definition.AddSubItem(MStringT<60>("file"));
    MMemoryStream archive;
    archive.Write("0123456789", 10);
    file->SetAttribute(StartName, MVariant(start));
    // Start 0 takes all 10 bytes and start 10 takes none, at the first byte behind the files. The
    // definition follows directly, so the extra read in ReadFile would pick up one of its bytes if
    // the window were too long.
    file->SetAttribute(SizeName, MVariant(10 - start));
    MLargeResourceLibrary::WriteTail(definition, archive, 0);
    MLargeResourceLibrary library;
    library.Load(archive);
    EXPECT_EQ(ReadFile(library, *library.GetFirstSubItem()), std::string("0123456789").substr(std::size_t(start)));
  }
}

// With bzip2 the scramble flag changes nothing: the stored bytes are plain bzip2 data either way.
TEST(MLargeResourceLibrary, ScrambleFlagLeavesBZip2Alone)
{
  Fixture plain, flagged;
  plain.CompileAndLoad(7 | 8);
  flagged.CompileAndLoad(0x17 | 8);
  std::string a = ToString(plain.Archive), b = ToString(flagged.Archive);
  unsigned long long size;
  plain.StoredDefinition(&size);
  long long const filesEnd = static_cast<long long>(a.size()) - 28 - static_cast<long long>(size);
  // Only the files area is compared, because the flags in the two tails differ. Both archives are
  // compiled sequentially, which gives the files the same order.
  EXPECT_EQ(a.substr(0, std::size_t(filesEnd)), b.substr(0, std::size_t(filesEnd)));
  EXPECT_EQ(a.substr(0, 3), "BZh") << "bzip2's own header";
  flagged.ExpectFilesReadBack();
}

// An archive opened by path is mapped: loaders read the mapped bytes, several at once.
TEST(MLargeResourceLibrary, ReadsAMappedArchiveWithLoadersSideBySide)
{
  StreamTest::TemporaryFolder folder;
  for (int flags : {0, 3, 7, 0x13})
  {
    SCOPED_TRACE("flags " + std::to_string(flags));
    Fixture fixture(2);
    std::string path = folder / ("archive" + std::to_string(flags));
    {
      // The block closes and destroys the writing stream before the archive is opened by path, so
      // that the complete file is there to be mapped.
      MFileStream out(MStringT<60>(path.c_str()), MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
      MLargeResourceLibrary::Compile(MStringT<60>(""), fixture.Definition, out, fixture.Resolver, flags);
      out.Close();
    }
    MLargeResourceLibrary library;
    library.Load(MStringT<60>(path.c_str()));
    std::vector<MXmlItem*> files;
    CollectFiles(library, files);
    ASSERT_EQ(files.size(), fixture.Resolver.Files.size());
    // Every loader open at once, read in turns of 1000 bytes.
    std::vector<std::unique_ptr<MLargeResourceLibraryLoader>> loaders;
    std::vector<std::string> read(files.size());
    for (MXmlItem* f : files)
      loaders.emplace_back(library.GetFile(*f));
    if (flags == 0)
    {
      auto const* mapped = reinterpret_cast<unsigned char const*>(
          static_cast<MMemoryStream&>(loaders[0]->GetMemoryStream()).GetData());
      EXPECT_NE(mapped, nullptr) << "the loader reads the mapping in place";
    }
    // Each round takes up to 1000 bytes from each loader in turn, so a position shared between
    // loaders would mix up their contents. Finished loaders are asked again and give nothing; the
    // loop ends after a round in which no loader delivered a byte.
    for (bool more = true; more;)
    {
      more = false;
      for (std::size_t i = 0; i < loaders.size(); ++i)
      {
        char piece[1000];
        long long n = loaders[i]->GetWindow().Read(piece, sizeof piece);
        if (n > 0)
        {
          read[i].append(piece, std::size_t(n));
          more = true;
        }
      }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(read[i], fixture.Resolver.Files[Utf8(files[i]->GetExistingAttribute(PathName).GetString())]);
  }

  MLargeResourceLibrary library;
  std::string missing = folder / "missing";
  EXPECT_ANY_THROW(library.Load(MStringT<60>(missing.c_str())));
  std::string shortFile = folder / "short";
  // Nine bytes cannot hold the 28-byte tail, so the file opens but its tail cannot be read.
  StreamTest::WriteFile(shortFile, "too short");
  ExpectError([&] { library.Load(MStringT<60>(shortFile.c_str())); }, ReadError, 256);
  EXPECT_EQ(library.GetStream(), nullptr);
}

// Two backups compiled at once on threads of their own, while the global pool has no workers yet: the first
// compiles start the pool once, and each archive reads back whole.
TEST(MLargeResourceLibrary, CompilesOnTwoThreadsAtOnceStartingThePoolOnce)
{
  // The pool is shared by the whole process and earlier tests may have started its workers. They
  // are removed here so that both compiles below find it without threads.
  MDataGlobals::ThreadPool().DestroyThreads();
  ASSERT_EQ(MDataGlobals::ThreadPool().GetThreadCount(), 0);
  // With the five fixed files the first fixture has BatchSize + 8 files, more than one batch, and
  // the second has 12. Each has its own resolver, tree and archive, so the two threads share only
  // the pool.
  Fixture first(MLargeResourceLibrary::BatchSize + 3), second(7);
  int const flags = MLargeResourceLibrary::FlagCompressFiles | MLargeResourceLibrary::FlagCompressDefinition;
  std::atomic<int> ready{0};
  auto compile = [&](Fixture& fixture) {
    ready.fetch_add(1);
    // Each thread reports in and then waits for the other, so both enter Compile at nearly the
    // same moment and compete to start the pool.
    while (ready.load() < 2)
      std::this_thread::yield();
    MLargeResourceLibrary::Compile(MStringT<60>("/base"), fixture.Definition, fixture.Archive, fixture.Resolver,
                                   flags);
  };
  // std::thread copies its arguments; std::ref makes the compile fill the outer fixture, which is
  // read back below.
  std::thread a(compile, std::ref(first));
  std::thread b(compile, std::ref(second));
  // Both threads must be done before the pool is looked at and the archives are loaded.
  a.join();
  b.join();
  EXPECT_GT(MDataGlobals::ThreadPool().GetThreadCount(), 0);
  for (Fixture* fixture : {&first, &second})
  {
    fixture->Library.Load(fixture->Archive);
    fixture->ExpectFilesReadBack();
  }
}

// Definitions built from paths on disk, compiled with the base resolver into a real file and read back.
TEST(MLargeResourceLibrary, CompilesFilesFromDiskThroughTheBaseResolver)
{
  StreamTest::TemporaryFolder folder;
  std::filesystem::create_directories(folder / "presets/sub");
  StreamTest::WriteFile(folder / "presets/one.preset", "first preset");
  StreamTest::WriteFile(folder / "presets/two.preset", StreamTest::SampleBytes(100000, 9));
  StreamTest::WriteFile(folder / "elsewhere.bin", "stored from srcpath");

  MLargeResourceLibrary definition;
  MStringList paths;
  // A folder between two files checks that each path gives an item of its own kind, in the order
  // of the list. "presets/sub" is empty and adds no stored file, which leaves three files in the
  // archive with the one added below.
  for (char const* p : {"presets/one.preset", "presets/sub", "presets/two.preset"})
    paths.Add(MStringT<60>((folder.Path() + "/" + p).c_str()));
  MXmlItem* presets = definition.AddSubItem(MStringT<60>("presets"));
  MLargeResourceLibrary::CreateDefinitionFromPath(paths, *presets);
  ASSERT_EQ(presets->GetSubItemCount(), 3);
  EXPECT_EQ(Utf8(presets->GetFirstSubItem()->GetName()), "file");
  EXPECT_EQ(Utf8(presets->GetFirstSubItem()->GetNext()->GetName()), "dir");
  // "srcpath" names the source when it differs from "path".
  MXmlItem* relative = definition.AddSubItem(MStringT<60>("file"));
  relative->SetAttribute(PathName, MVariant(MStringT<60>("shown.bin")));
  // The bytes come from "srcpath" while "path" stays in the stored definition, so the file reads
  // back under the name "shown.bin".
  relative->SetAttribute(MStringAndHashT<24>("srcpath"), MVariant(MStringT<60>((folder / "elsewhere.bin").c_str())));

  std::string archivePath = folder / "backup.presetbackup";
  {
    MFileStream out(MStringT<60>(archivePath.c_str()),
                    MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
    MLargeResourceLibrary::MItemResolver resolver;
    MLargeResourceLibrary::Compile(MStringT<60>(""), definition, out, resolver, 3);
    out.Close();
  }
  MFileStream in(MStringT<60>(archivePath.c_str()), MSet<unsigned char>{MFileStream::ModeRead});
  MLargeResourceLibrary library;
  library.Load(in);
  std::vector<MXmlItem*> files;
  CollectFiles(library, files);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(ReadFile(library, *files[0]), "first preset");
  EXPECT_EQ(ReadFile(library, *files[1]), StreamTest::SampleBytes(100000, 9));
  EXPECT_EQ(ReadFile(library, *files[2]), "stored from srcpath");
  EXPECT_EQ(Utf8(files[2]->GetExistingAttribute(PathName).GetString()), "shown.bin");

  // Relative paths are joined to the base path.
  {
    MXmlItem base;
    AddFile(base, "presets/one.preset");
    MMemoryStream out;
    MLargeResourceLibrary::MItemResolver resolver;
    MLargeResourceLibrary::Compile(MStringT<60>(folder.Path().c_str()), base, out, resolver, 0);
    MLargeResourceLibrary again;
    again.Load(out);
    EXPECT_EQ(ReadFile(again, *again.GetFirstSubItem()), "first preset");
  }

  // The root is never stored, whatever its name.
  {
    // The root is named "file" and its path leads to a real file, so nothing but its place at the
    // top keeps it from being stored.
    MXmlItem root(MStringT<60>("file"));
    root.SetAttribute(PathName, MVariant(MStringT<60>((folder / "elsewhere.bin").c_str())));
    MMemoryStream out;
    MLargeResourceLibrary::MItemResolver resolver;
    MLargeResourceLibrary::Compile(MStringT<60>(""), root, out, resolver, 0);
    EXPECT_FALSE(root.HasAttribute(StartName));
    std::uint64_t stored;
    std::memcpy(&stored, out.GetData() + out.GetSize() - 12, 8);
    EXPECT_EQ(out.GetSize(), static_cast<long long>(stored) + 28) << "only the definition and the tail";
  }

  // A "file" item without "path" or "srcpath" names what it misses.
  MXmlItem broken;
  broken.AddSubItem(MStringT<60>("file"));
  MMemoryStream out;
  MLargeResourceLibrary::MItemResolver resolver;
  ExpectError([&] { MLargeResourceLibrary::Compile(MStringT<60>(""), broken, out, resolver, 0); },
              "Could not find required attribute (path).", 0);
}

// The tail read with Python's struct, the digest with hashlib, the stored files inflated with zlib.
TEST(MLargeResourceLibrary, PythonReadsTheTailDigestAndStoredFiles)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  for (int flags : {0, 3, 3 | 8, 2, 7, 6 | 8})
  {
    SCOPED_TRACE("flags " + std::to_string(flags));
    Fixture fixture(3);
    fixture.CompileAndLoad(flags);
    // `places` tells the script where to look, a line "start size" for each file. `expected` is
    // what it must print: the stored definition's size and the flags, then the MD5 of each source
    // in the same order.
    std::ostringstream places, expected;
    unsigned long long size;
    fixture.StoredDefinition(&size);
    // This is the size as stored, so for a compressed definition it is the packed length.
    expected << size << " " << flags << "\n";
    for (Placement const& p : fixture.Placements())
    {
      places << p.Start << " " << p.Size << "\n";
      expected << Md5Hex(fixture.Resolver.Files[p.Path]) << "\n";
    }
    MPythonOracle oracle("tests/data/large_library_oracle.py");
    oracle.Argument("check").FileArgument(ToString(fixture.Archive)).FileArgument(places.str());
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    EXPECT_EQ(oracle.Output(), expected.str());
  }
}

// Archives of Python's making load and read back, scrambled ones with the scrambler written again in Python.
TEST(MLargeResourceLibrary, ReadsArchivesWrittenByPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::string two;
  // Must give the same bytes as the script's second file. The product is cut to 8 bits, so i = 37
  // gives 259 and thus 3, and the pattern repeats every 256 bytes.
  for (int i = 0; i < 4000; ++i)
    two.push_back(char((i * 7) & 0xFF));
  for (char const* kind : {"raw", "zlib", "zlib2", "scrambled", "bzip2"})
  {
    SCOPED_TRACE(kind);
    MPythonOracle oracle("tests/data/large_library_oracle.py");
    oracle.Argument("write").Argument(kind);
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    MMemoryStream archive;
    // The output is binary and may contain zero bytes, so it is written with its size and not as a
    // C string.
    archive.Write(oracle.Output().data(), static_cast<long long>(oracle.Output().size()));
    MLargeResourceLibrary library;
    library.Load(archive);
    EXPECT_EQ(Utf8(library.GetName()), "backup");
    std::vector<MXmlItem*> files;
    CollectFiles(library, files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(ReadFile(library, *files[0]), "first file");
    EXPECT_EQ(ReadFile(library, *files[1]), two);
  }
}
