// Streams over C file handles: opening and its errors, links planted at a created name, Truncate on writable and
// read-only streams, seeking and sizes, and a path outside Latin-1.
#include "data/streams/MStdFileStream.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace StreamTest;

namespace
{
  // The three modes differ in what they need: ReadMode and WriteMode want an existing file, while
  // CreateMode makes one. A stream opened with CreateMode can also be read back, though the set
  // lacks ModeRead.
  MSet<unsigned char> const ReadMode{MStdFileStream::ModeRead};
  MSet<unsigned char> const WriteMode{MStdFileStream::ModeRead, MStdFileStream::ModeWrite};
  MSet<unsigned char> const CreateMode{MStdFileStream::ModeWrite, MStdFileStream::ModeCreate};

  // The tests keep paths as UTF-8 for the file system calls and the expected messages; the stream
  // takes the decoded text.
  MString PathText(std::string const& utf8)
  {
    return MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
  }

  std::string Read(MStdFileStream& stream, long long count)
  {
    // count is an upper limit: the string is cut to the number of bytes that Read returned, so a
    // read near the end gives a shorter string, not trailing zeros.
    std::string out(std::size_t(count), '\0');
    out.resize(std::size_t(stream.Read(out.data(), count)));
    return out;
  }

  // The reason comes from strerror, so the expected text follows the C library's own wording for
  // the error number.
  std::string OpenError(std::string const& path, int error)
  {
    return "File \"" + path + "\" could not be opened. Make sure that it exists.\nError: \"" + std::strerror(error) +
           "\".";
  }

  std::string CreateError(std::string const& path, int error)
  {
    return "File \"" + path + "\" could not be created. Make sure there is no write-protected file already "
           "existing.\nError: \"" + std::strerror(error) + "\".";
  }
} // namespace

TEST(MStdFileStreamTest, OpenErrors)
{
  TemporaryFolder folder;
  std::string const missing = folder / "missing.txt";
  // One stream goes through all the failures, which also shows that a failed Open leaves it usable
  // for the next.
  MStdFileStream stream;
  EXPECT_FALSE(stream.IsOpen());
  char byte;
  ExpectError([&] { stream.Read(&byte, 1); }, "File stream is not initialized.", 258);
  ExpectError([&] { stream.Seek(0, MStream::FromStart); }, "File stream is not initialized.", 258);
  ExpectError([&] { stream.GetSize(); }, "File stream is not initialized.", 258);
  // No path has been given yet, so an empty one has nothing to fall back on; at the end of this
  // test the same call succeeds.
  ExpectError([&] { stream.Open(MString(), ReadMode); }, "Empty filename cannot be created. This is an internal error.",
              0);
  ExpectError([&] { stream.Open(PathText(missing), ReadMode); }, OpenError(missing, ENOENT), 257);
  // Write access does not create a missing file.
  ExpectError([&] { stream.Open(PathText(missing), WriteMode); }, OpenError(missing, ENOENT), 257);
  // Creating a file does not create the folders above it.
  ExpectError([&] { stream.Open(PathText(folder / "no/such/x"), CreateMode); }, CreateError(folder / "no/such/x", ENOENT),
              257);
  // No mode at all: the C library refuses the empty mode.
  WriteFile(folder / "exists", "x");
  ExpectError([&] { stream.Open(PathText(folder / "exists"), MSet<unsigned char>()); },
              OpenError(folder / "exists", EINVAL), 257);
  EXPECT_FALSE(stream.IsOpen());
  // The failed path is kept: an empty path opens it again.
  stream.Open(PathText(folder / "exists"), ReadMode);
  // Reopening starts at the beginning again, so the single byte is read.
  stream.Open(MString(), ReadMode);
  EXPECT_EQ(Read(stream, 10), "x");
}

TEST(MStdFileStreamTest, ReadWriteSeekSizeAndEof)
{
  TemporaryFolder folder;
  std::string const path = folder / "data.bin";
  MStdFileStream stream;
  stream.Open(PathText(path), CreateMode);
  EXPECT_EQ(stream.GetSize(), 0);
  stream.WriteLine("first");
  stream.Write("second", 6);
  // WriteLine ends the line with a carriage return and a line feed: 7 bytes, and 6 more make 13.
  EXPECT_EQ(stream.GetPosition(), 13);
  // Besides going back to the start, this seek is needed because a C stream open for update must
  // be positioned between writing and reading.
  stream.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(stream.ReadLine()), "first");
  // 3 back from 13 is position 10, and a request for 10 bytes gets the 3 that are left.
  stream.Seek(-3, MStream::FromEnd);
  EXPECT_EQ(Read(stream, 10), "ond");
  // The last read ended at 13, so this lands on 7, the first byte after the line end.
  stream.Seek(-6, MStream::FromCurrent);
  EXPECT_EQ(Read(stream, 3), "sec");
  stream.Flush();
  EXPECT_EQ(stream.GetSize(), 13);
  // A target before the start is an error here, whereas a memory stream clamps it to 0.
  ExpectError([&] { stream.Seek(-100, MStream::FromStart); },
              "Error performing seek \"" + path + "\", error \"" + std::strerror(EINVAL) + "\".", 256);
  ExpectError([&] { stream.Seek(0, MStream::SeekOrigin(7)); },
              "Error performing seek \"" + path + "\", error \"" + std::strerror(EINVAL) + "\".", 256);
  // Closing first puts buffered bytes into the file before it is read by name.
  stream.Close();
  EXPECT_EQ(ReadFile(path), "first\r\nsecond");

  // Eof compares with the size at opening.
  MStdFileStream reader;
  reader.Open(PathText(path), ReadMode);
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(Read(reader, 100), "first\r\nsecond");
  EXPECT_TRUE(reader.Eof());
  ExpectError([&] { reader.Write("x", 1); },
              "Error writing to file \"" + path + "\". Probably the disk is full.", 256);
}

TEST(MStdFileStreamTest, TruncateKeepsTheModeAndThePosition)
{
  struct Case
  {
    char const* Name;
    MSet<unsigned char> Mode;
    // Tells whether a write after Truncate has to succeed or throw.
    bool Writable;
  };
  Case const cases[] = {{"opened for writing", WriteMode, true},
                        {"created", CreateMode, true},
                        {"opened for reading", ReadMode, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TemporaryFolder folder;
    std::string const path = folder / "cut.txt";
    WriteFile(path, "hello world");
    MStdFileStream stream;
    stream.Open(PathText(path), c.Mode);
    // Creating replaced the file written above with an empty one, so the text has to be written
    // again for the cut to have something to remove.
    if (c.Mode.Contains(MStdFileStream::ModeCreate))
      stream.Write("hello world", 11);
    // Truncate cuts at the current position, so 5 of the 11 bytes remain.
    stream.Seek(5, MStream::FromStart);
    stream.Truncate();
    EXPECT_EQ(stream.GetPosition(), 5);
    EXPECT_EQ(stream.GetSize(), 5);
    if (c.Writable)
    {
      // Writing after Truncate works: the stream did not turn read-only.
      stream.Write("!", 1);
      stream.Seek(0, MStream::FromStart);
      EXPECT_EQ(Read(stream, 100), "hello!");
    }
    else
      EXPECT_THROW(stream.Write("!", 1), MException);
    stream.Close();
    // The cut reaches the file even when the stream was opened for reading only; just the added
    // "!" depends on the mode.
    EXPECT_EQ(ReadFile(path), c.Writable ? "hello!" : "hello");
  }
}

TEST(MStdFileStreamTest, CreateReplacesTheFileAndNeverFollowsAPlantedLink)
{
  TemporaryFolder folder;
  std::string const target = folder / "precious.txt";
  std::string const link = folder / "save.txt";
  WriteFile(target, "precious");

  // A link to a file: the link is deleted and a new plain file takes its name.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    // The inner scope ends the stream's life, so its data is in the file before the checks read
    // it.
    MStdFileStream stream;
    stream.Open(PathText(link), CreateMode);
    stream.Write("new", 3);
  }
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_EQ(ReadFile(link), "new");
  // is_symlink looks at the name itself and does not follow it, so it tells a new plain file from
  // a link that survived.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  struct stat info;
  ASSERT_EQ(::stat(link.c_str(), &info), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. The mode
  // expected is 0644 less the masked bits: a mask of 077 gives 0600.
  mode_t const mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask) << std::oct << info.st_mode;

  // A dangling link (the file it names would be created by following it) is refused.
  std::string const dangling = folder / "dangling.txt";
  std::string const created = folder / "created-through-link.txt";
  ASSERT_EQ(::symlink(created.c_str(), dangling.c_str()), 0);
  MStdFileStream stream;
  // The name is taken by the link itself, hence EEXIST, although the file it points to does not
  // exist.
  ExpectError([&] { stream.Open(PathText(dangling), CreateMode); }, CreateError(dangling, EEXIST), 257);
  EXPECT_FALSE(std::filesystem::exists(created));
  EXPECT_FALSE(stream.IsOpen());
}

TEST(MStdFileStreamTest, PathsOutsideLatin1OpenTheFileOfThatName)
{
  TemporaryFolder folder;
  // Greek, CJK and an astral character: an 8-bit form of this name would name another file.
  std::string const name = "\xCE\xA9mega-\xE9\x9F\xB3-\xF0\x9F\x8E\xB5.txt";
  std::string const path = folder / name;
  {
    MStdFileStream stream;
    stream.Open(PathText(path), CreateMode);
    stream.Write("music", 5);
  }
  EXPECT_EQ(ReadFile(path), "music");
  // Counting the entries proves that no second file appeared under a converted form of the name.
  std::size_t entries = 0;
  for (auto const& entry : std::filesystem::directory_iterator(folder.Path()))
  {
    ++entries;
    // Compares the name byte for byte with the UTF-8 given, so a lossy conversion would show here.
    EXPECT_EQ(entry.path().filename().string(), name);
  }
  EXPECT_EQ(entries, 1u);
  MStdFileStream reader;
  // Opening for reading must turn the path into the same bytes as creating did, or the file would
  // not be found.
  reader.Open(PathText(path), ReadMode);
  EXPECT_EQ(Read(reader, 10), "music");
}
