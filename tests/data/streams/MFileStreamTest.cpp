// File streams in a fresh temporary folder: opening and its errors, reading, writing, positions and sizes, and saves
// that never lose the old file (interrupted by an exception, by a full disk, or aimed at a planted link).
#include "data/streams/MFileStream.h"

#include "data/StreamTestSupport.h"

#include "support/MUnprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace StreamTest;

namespace
{
  MSet<unsigned char> const ReadMode{MFileStream::ModeRead};
  MSet<unsigned char> const SaveMode{MFileStream::ModeWrite, MFileStream::ModeCreate};

  MString PathText(std::string const& utf8)
  {
    return MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
  }

  std::string CouldNotOpen(std::string const& path)
  {
    return "File \"" + path + "\" could not be opened. Make sure that it exists.";
  }

  std::string CouldNotCreate(std::string const& path)
  {
    return "File \"" + path + "\" could not be created. Make sure there is no write-protected file already existing.";
  }

  std::string DiskFull(std::string const& path)
  {
    return "Error writing to file \"" + path + "\". Probably the disk is full.";
  }
} // namespace

TEST(MFileStreamTest, OpenModes)
{
  // Each mode is one bit of the set: read alone gives 1, write and create together give 2 + 4 = 6.
  EXPECT_EQ(SaveMode.GetBits(), 6);
  EXPECT_EQ(ReadMode.GetBits(), 1);
  EXPECT_EQ(MSet<unsigned char>::FromBits(6), SaveMode);
}

TEST(MFileStreamTest, OpeningAMissingFileThrowsWithThePath)
{
  TemporaryFolder folder;
  std::string const path = folder / "missing.xml";
  ExpectError([&] { MFileStream stream(PathText(path), ReadMode); }, CouldNotOpen(path), 257);
  MFileStream stream;
  ExpectError([&] { stream.Open(PathText(path + "/"), ReadMode); }, CouldNotOpen(path), 257); // normalised path
  EXPECT_FALSE(stream.IsOpen());
  // The path is stored even though the open failed, already without the trailing slash.
  EXPECT_EQ(Utf8(stream.GetPath()), path);
  // The system lets a folder be opened for reading, so the stream has to turn it down itself.
  ExpectError([&] { stream.Open(PathText(folder.Path()), ReadMode); }, CouldNotOpen(folder.Path()), 257);
  ExpectError([&] { stream.Open(PathText(folder / "no/such/folder/x"), SaveMode); },
              CouldNotCreate(folder / "no/such/folder/x"), 257);
  MFileStream empty;
  // An empty path means the stored path, and this new stream has none, so the message shows an
  // empty name.
  ExpectError([&] { empty.Open(MString(), ReadMode); }, CouldNotOpen(""), 257);

  // A zero character inside a path never reaches the file system as a shorter path.
  WriteFile(folder / "a", "exists");
  MString cut = PathText(folder / "a");
  // Passed on as a C string, this path would end at the zero and name the existing file "a".
  // Reading would then open the wrong file, and saving would replace it, which the contents check
  // below rules out.
  cut << MChar(0) << "b";
  MFileStream zero;
  try
  {
    zero.Open(cut, ReadMode);
    ADD_FAILURE() << "opened a path with a zero character";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetCode(), 257);
  }
  EXPECT_THROW(zero.Open(cut, SaveMode), MException);
  EXPECT_EQ(ReadFile(folder / "a"), "exists");
}

TEST(MFileStreamTest, ClosedStreamRefusesEveryFileOperation)
{
  MFileStream stream;
  char byte = 0;
  // All nine operations fail alike with code 258 before any file is opened. IsOpen and Close are
  // the exceptions and may be called at any time.
  std::function<void()> const calls[] = {
      [&] { stream.Read(&byte, 1); },  [&] { stream.Write(&byte, 1); },         [&] { stream.Seek(0, MStream::FromStart); },
      [&] { stream.GetPosition(); },   [&] { stream.Flush(); },                 [&] { stream.Eof(); },
      [&] { stream.Truncate(); },      [&] { stream.GetSize(); },               [&] { stream.EnsureFile(); },
  };
  for (auto const& call : calls)
    ExpectError(call, "File stream is not initialized.", 258);
  EXPECT_FALSE(stream.IsOpen());
  stream.Close(); // nothing open: nothing happens
}

TEST(MFileStreamTest, WriteThenReadBack)
{
  TemporaryFolder folder;
  std::string const path = folder / "data.bin";
  std::string const bytes = SampleBytes(100000);
  {
    MFileStream out(PathText(path), SaveMode);
    EXPECT_TRUE(out.IsOpen());
    EXPECT_TRUE(out.Eof()); // a new file is empty at opening
    out.Write(bytes.data(), 60000);
    out.WriteLine("end");
    out.Write(bytes.data() + 60000, 40000);
    // 60000 + 40000 bytes plus "end" and a two-byte line ending make 100005. File streams end a
    // line with CR LF, the console with a line feed alone.
    EXPECT_EQ(out.GetPosition(), 100005);
    EXPECT_EQ(out.GetSize(), 100005);
    out.Flush();
  }
  std::string expected = bytes.substr(0, 60000) + "end\r\n" + bytes.substr(60000);
  EXPECT_EQ(ReadFile(path), expected);

  MFileStream in(PathText(path), ReadMode);
  EXPECT_EQ(in.GetSize(), 100005);
  EXPECT_FALSE(in.Eof());
  std::string back(100010, '\0');
  EXPECT_EQ(in.Read(back.data(), 100010), 100005); // meeting the end is no error
  back.resize(100005);
  EXPECT_EQ(back, expected);
  EXPECT_TRUE(in.Eof());
  EXPECT_EQ(in.Read(back.data(), 10), 0);

  struct Case
  {
    long long offset;
    MStream::SeekOrigin origin;
    long long position;
  };
  // The cases build on each other: 10, then 10 + 5 = 15, then 100005 - 5 = 100000. The unknown
  // origin 9 counts from the start and gives 7.
  Case const cases[] = {{10, MStream::FromStart, 10},  {5, MStream::FromCurrent, 15},
                        {-5, MStream::FromEnd, 100000}, {7, static_cast<MStream::SeekOrigin>(9), 7}};
  for (Case const& c : cases)
  {
    in.Seek(c.offset, c.origin);
    EXPECT_EQ(in.GetPosition(), c.position);
  }
  // A seek before the start throws and leaves the position at 7; it is not clamped to 0 as in
  // MFileMapping.
  ExpectError([&] { in.Seek(-1, MStream::FromStart); }, "Could not perform file seek.", 256);
  EXPECT_EQ(in.GetPosition(), 7);
  in.Seek(60000, MStream::FromStart);
  EXPECT_EQ(Utf8(in.ReadLine()), "end");
  ExpectError([&] { in.Write("x", 1); }, DiskFull(path), 256); // opened for reading only
  in.Close();
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(Utf8(in.GetPath()), path);
  // An empty path reopens the file this stream used last, but the mode has to be given again.
  in.Open(MString(), ReadMode); // the stored path again
  EXPECT_EQ(in.GetSize(), 100005);
}

TEST(MFileStreamTest, OpenForWritingChangesTheFileInPlaceAndTruncateCutsIt)
{
  TemporaryFolder folder;
  std::string const path = folder / "in-place";
  WriteFile(path, "0123456789");
  // Without ModeCreate the existing file is edited directly: bytes that are not overwritten stay,
  // and no second file appears in the folder.
  MFileStream stream(PathText(path), MSet<unsigned char>{MFileStream::ModeRead, MFileStream::ModeWrite});
  stream.Seek(4, MStream::FromStart);
  stream.Write("AB", 2);
  stream.Seek(0, MStream::FromStart);
  char buffer[10];
  EXPECT_EQ(stream.Read(buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123AB6789");
  stream.Seek(7, MStream::FromStart);
  // Truncate cuts at the current position, so the first 7 bytes stay and "789" goes.
  stream.Truncate();
  EXPECT_EQ(stream.GetSize(), 7);
  stream.Close();
  EXPECT_EQ(ReadFile(path), "0123AB6");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"in-place"});
}

TEST(MFileStreamTest, CreateReplacesTheFileWhenClosed)
{
  // The folder is declared before the streams and so outlives them, which matters because a stream
  // may still commit its save in its destructor.
  TemporaryFolder folder;
  std::string const path = folder / "preset.xml";
  WriteFile(path, "old contents");
  {
    MFileStream stream(PathText(path), SaveMode);
    EXPECT_EQ(stream.GetSize(), 0); // the file being written starts empty
    stream.Write("new", 3);
    EXPECT_EQ(ReadFile(path), "old contents"); // replaced only when closed
    // The new bytes gather in a second file in the same folder, next to the untouched old one.
    EXPECT_EQ(folder.Names().size(), 2u);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
  }
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"preset.xml"});

  // Create on an existing file without writing anything leaves an empty file.
  MFileStream stream(PathText(path), SaveMode);
  stream.Close();
  EXPECT_EQ(ReadFile(path), "");

  // Opening another file commits the save in progress.
  stream.Open(PathText(path), SaveMode);
  stream.Write("first", 5);
  // No Close comes before this Open, so Open itself has to finish the save of "first" before it
  // starts the next one.
  stream.Open(PathText(folder / "second"), SaveMode);
  EXPECT_EQ(ReadFile(path), "first");
  stream.Write("second", 6);
}

TEST(MFileStreamTest, NewFilesAre0644UnderTheUmaskAndNamesAreUtf8)
{
  TemporaryFolder folder;
  // The umask belongs to the whole process. It is set here so that the result does not depend on
  // the caller, 0666 without 022 being 0644, and it is put back before the ASSERT below can leave
  // the test early.
  mode_t previous = umask(022);
  std::string const name = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.txt";
  {
    MFileStream stream(PathText(folder / name), SaveMode);
    stream.Write("x", 1);
  }
  umask(previous);
  struct stat info;
  ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
  // The mask drops the file type but keeps the special bits, so a stray setuid or sticky bit would
  // show as well.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
}

TEST(MFileStreamTest, SaveInterruptedByAnExceptionKeepsTheOldFileByteForByte)
{
  TemporaryFolder folder;
  std::string const path = folder / "state.bin";
  // The explicit length 4 keeps the leading zero byte, which would otherwise end the literal at
  // once.
  std::string const old = SampleBytes(30000, 4) + std::string("\0\r\n\xFF", 4);
  WriteFile(path, old);
  try
  {
    MFileStream stream(PathText(path), SaveMode);
    stream.Write("partial", 7);
    // The stream is destroyed while the exception unwinds. Its destructor commits on a normal exit
    // from the scope, so it has to tell the two apart and discard here; otherwise "partial" would
    // replace the old state.
    throw std::runtime_error("interrupted");
  }
  catch (std::runtime_error const&)
  {
  }
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"state.bin"}); // no temporary file left

  // A stream opened before the exception also discards while it unwinds.
  try
  {
    MFileStream stream(PathText(path), SaveMode);
    // Here the exception starts in a nested call and not in the scope that owns the stream; the
    // outcome must be the same.
    auto writeAndFail = [&] {
      stream.Write("more", 4);
      MStream::ThrowOperatorError();
    };
    writeAndFail();
  }
  catch (MException const&)
  {
  }
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"state.bin"});
}

TEST(MFileStreamTest, FailedWriteNeverReplacesTheOldFile)
{
  TemporaryFolder folder;
  std::string const path = folder / "full.bin";
  WriteFile(path, "old");
  std::string const bytes = SampleBytes(8192);
  MFileStream stream(PathText(path), SaveMode);
  {
    // The limit lets at most 4096 of the 8192 bytes reach the file, which stands in for a disk
    // that fills up halfway.
    FileSizeLimit limit(4096);
    ExpectError([&] { stream.Write(bytes.data(), 8192); }, DiskFull(path), 256);
  }
  // Even when the caller goes on and closes normally, the failed save does not replace the old file.
  ExpectError([&] { stream.Close(); }, DiskFull(path), 256);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"full.bin"});

  {
    MFileStream dropped(PathText(path), SaveMode);
    // Declared after the stream, the limit is lifted before the stream is destroyed. The exception
    // has been caught by then too, so neither a full disk nor unwinding stops the commit: the
    // remembered failure alone has to.
    FileSizeLimit limit(100);
    try
    {
      dropped.Write(bytes.data(), 200);
    }
    catch (MException const&)
    {
    }
  } // destroyed normally after the failure
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"full.bin"});
}

TEST(MFileStreamTest, PlantedLinkIsReplacedAndItsTargetStaysUnchanged)
{
  TemporaryFolder folder;
  std::string const target = folder / "precious";
  std::string const path = folder / "settings.xml";
  WriteFile(target, "precious bytes");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  {
    MFileStream stream(PathText(path), SaveMode);
    stream.Write("saved", 5);
  }
  // The save replaces the link itself with a regular file. Writing through the link would have
  // changed "precious".
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(ReadFile(path), "saved");
  EXPECT_EQ(ReadFile(target), "precious bytes");

  // A link to a folder, or a folder itself, at the name refuses the save.
  std::filesystem::create_directory(folder / "sub");
  ASSERT_EQ(symlink((folder / "sub").c_str(), (folder / "link").c_str()), 0);
  // A link to a file is replaced, but a link to a folder is refused like the folder itself, and
  // the link stays in place.
  for (std::string const& name : {std::string("sub"), std::string("link")})
  {
    MFileStream stream;
    ExpectError([&] { stream.Open(PathText(folder / name), SaveMode); }, CouldNotCreate(folder / name), 257);
    EXPECT_FALSE(stream.IsOpen());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
}

TEST(MFileStreamTest, PermissionsRefuseOpeningAndCreating)
{
  TemporaryFolder folder;
  std::string const path = folder / "locked";
  WriteFile(path, "kept");
  // Root passes over permission bits, so with its rights both opens would succeed.
  MTest::RunWithoutPrivileges([&] {
    chmod(path.c_str(), 0200);
    ExpectError([&] { MFileStream stream(PathText(path), ReadMode); }, CouldNotOpen(path), 257);
    chmod(folder.Path().c_str(), 0500);
    // The file itself is writable again, so the refusal comes from the folder: with mode 0500 no
    // new file can be created in it, and a save needs one.
    chmod(path.c_str(), 0600);
    ExpectError([&] { MFileStream stream(PathText(path), SaveMode); }, CouldNotCreate(path), 257);
  });
  chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadFile(path), "kept");
}

TEST(MFileStreamTest, LinesReadAheadAndThePositionStaysExact)
{
  TemporaryFolder folder;
  std::string const path = folder / "lines.txt";
  std::string const line255(255, 'q');
  std::string const line40000(40000, 'w'); // longer than the read-ahead area
  struct Case
  {
    char const* Name;
    std::string Bytes;
    std::vector<std::string> Lines; // then ReadLine returns false
  };
  // A final line feed adds no empty line: "a\n\nb\n" has three lines, not four. Unlike the
  // console, the file stream returns lines of more than 255 bytes whole and goes on with the text
  // behind a zero byte, so "cd" follows "ab".
  Case const cases[] = {
      {"crlf", "a\r\nb", {"a", "b"}},
      {"two line feeds give an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"empty file", "", {}},
      {"a zero byte ends a line", std::string("ab\0cd\n", 6), {"ab", "cd"}},
      {"255 bytes come back whole", line255 + "\nz", {line255, "z"}},
      {"a line longer than the area", "x\n" + line40000 + "\r\ny", {"x", line40000, "y"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    WriteFile(path, c.Bytes);
    MFileStream in(PathText(path), ReadMode);
    MString line;
    for (std::string const& expected : c.Lines)
    {
      ASSERT_TRUE(in.ReadLine(line));
      EXPECT_EQ(Utf8(line), expected);
    }
    EXPECT_FALSE(in.ReadLine(line));
    // At the end the position equals the file size, so all bytes read ahead have been counted,
    // line endings included.
    EXPECT_EQ(in.GetPosition(), static_cast<long long>(c.Bytes.size()));
  }

  // After a line the position, Read, Seek, Write and Truncate all see the byte after it.
  WriteFile(path, "one\ntwo\nthree\nfour\n");
  // The lines start at 0, 4, 8 and 14, and the file has 19 bytes. ReadLine fetches more than it
  // returns, so each other operation must start from the position the caller sees and not from
  // where the file handle stands.
  MFileStream stream(PathText(path), MSet<unsigned char>{MFileStream::ModeRead, MFileStream::ModeWrite});
  EXPECT_EQ(Utf8(stream.ReadLine()), "one");
  EXPECT_EQ(stream.GetPosition(), 4);
  EXPECT_FALSE(stream.Eof());
  char bytes[3];
  EXPECT_EQ(stream.Read(bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "two");
  // Read stopped at 7, right before the line feed of "two", so the rest of that line is empty.
  EXPECT_EQ(Utf8(stream.ReadLine()), "");
  EXPECT_EQ(Utf8(stream.ReadLine()), "three");
  // The step counts from 14, the start of "four", and so skips its "f".
  stream.Seek(1, MStream::FromCurrent);
  EXPECT_EQ(stream.GetPosition(), 15);
  EXPECT_EQ(Utf8(stream.ReadLine()), "our");
  stream.Seek(4, MStream::FromStart);
  EXPECT_EQ(Utf8(stream.ReadLine()), "two");
  // The write lands at 8 and covers "three" exactly. Its line feed at 13 remains, which is why the
  // next line is empty and "four" follows.
  stream.Write("THREE", 5);
  EXPECT_EQ(Utf8(stream.ReadLine()), "");
  EXPECT_EQ(Utf8(stream.ReadLine()), "four");
  stream.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(stream.ReadLine()), "one");
  // The cut is made at 4, after "one" and its line feed. Bytes already read ahead must go too, or
  // ReadLine would still return "two".
  stream.Truncate();
  EXPECT_EQ(stream.GetSize(), 4);
  MString rest;
  EXPECT_FALSE(stream.ReadLine(rest)); // nothing left after the cut
  stream.Close();
  EXPECT_EQ(ReadFile(path), "one\n");

  // A stream opened for writing only cannot read ahead either.
  MFileStream writer(PathText(path), MSet<unsigned char>{MFileStream::ModeWrite});
  // ReadLine reports the missing read right as a read error with code 256, not as the end of the
  // file.
  ExpectError([&] { writer.ReadLine(); }, "Error reading from file \"" + path + "\".", 256);
}
