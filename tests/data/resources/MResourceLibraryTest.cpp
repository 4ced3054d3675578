// Resource libraries: loading in place and by copy, the index vocabulary, lookups, the checks that refuse damaged or
// hostile blocks, and the built-in blob against an independent parse in Python.
#include "data/resources/MBuiltInResources.h"
#include "data/resources/MLargeResourceLibrary.h"
#include "data/resources/MResourceLibrary.h"

#include "data/StreamTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using StreamTest::ExpectError;
using StreamTest::Utf8;

namespace
{
  // Exact text expected together with code 256 wherever a block is short or its numbers do not
  // fit; ExpectError is given both.
  std::string const ReadError = "Could not read the required data from stream.";

  // ---- Libraries built byte by byte: binary XML records and the block header ----------------------------------

  std::string Le32(std::int64_t value)
  {
    // The conversion to unsigned wraps modulo 2^32, so negative values can be written on purpose:
    // -1 becomes the bytes FF FF FF FF. Le32(3) gives 03 00 00 00, low byte first.
    std::uint32_t v = std::uint32_t(value);
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  }

  // The terminating zero is appended as std::string(1, '\0') because appending the literal "\0"
  // would add nothing. The same form closes item and attribute names below.
  std::string Text(std::string const& text) { return "s" + text + std::string(1, '\0'); }
  std::string Int8(int value) { return "1" + std::string(1, char(value)); }
  std::string Int32(std::int64_t value) { return "4" + Le32(value); }
  // Low word first, then the high word. For 1LL << 32 that is four zero bytes followed by 01 00 00
  // 00, a value that a reader keeping just 32 bits would take for 0.
  std::string Int64(std::int64_t value) { return "8" + Le32(value) + Le32(value >> 32); }

  // One attribute whose value is already encoded by Text, Int8, Int32 or Int64, so a test chooses
  // the stored type as well as the value.
  struct Attribute
  {
    std::string Name;
    std::string Record; // type letter and payload
  };

  // Encodes one item as X, its name, a zero byte, the attributes, the children and a closing
  // slash. The children must already be encoded items, which is how nesting is built from the
  // inside out.
  std::string Item(std::string const& name, std::vector<Attribute> const& attributes, std::string const& children = "")
  {
    std::string out = "X" + name + std::string(1, '\0');
    for (Attribute const& a : attributes)
      out += "A" + a.Name + std::string(1, '\0') + a.Record;
    return out + children + "/";
  }

  // The offset counts from the start of the data area, not of the block. Both numbers are written
  // as 32-bit records; tests that need another type build the item themselves.
  std::string Entry(std::string const& id, std::int64_t offset, std::int64_t size, std::string const& name = "resource")
  {
    return Item(name, {{"id", Text(id)}, {"offset", Int32(offset)}, {"size", Int32(size)}});
  }

  // Plain binary XML: a root "library" holding `holder` with the given entries.
  std::string Index(std::string const& entries, std::string const& holder = "resources")
  {
    // The root's own start is written by hand in the return line because it gets no closing slash;
    // the "~" ends the whole index. The length 4 given for the signature is required, since it
    // starts with a zero byte and would otherwise give an empty string.
    std::string root = Item(holder, {}, entries);
    return std::string("\0MBX", 4) + "Xlibrary" + std::string(1, '\0') + root + "~";
  }

  std::string Block(std::string const& index, std::string const& data)
  {
    // The header is three 32-bit words, 12 bytes in total: zero, index size, data size. The index
    // follows directly and the data directly after it, so the data area starts at 12 plus the
    // index size.
    return Le32(0) + Le32(std::int64_t(index.size())) + Le32(std::int64_t(data.size())) + index + data;
  }

  // Same layout, but the header's sizes are the caller's and need not match what follows. The
  // tests of damaged blocks use it to make the header claim more, less or negative amounts.
  std::string Block(std::string const& index, std::string const& data, std::int64_t indexSize, std::int64_t dataSize)
  {
    return Le32(0) + Le32(indexSize) + Le32(dataSize) + index + data;
  }

  // A library of three resources over "abcdefghij".
  std::string Sample()
  {
    // "first" covers "abc" and "second" covers "defg"; "hij" belongs to no resource. "empty" has
    // offset 10, equal to the data size, which is the largest offset a resource of size 0 may
    // have.
    return Block(Index(Entry("first", 0, 3) + Entry("second", 3, 4) + Entry("empty", 10, 0)), "abcdefghij");
  }

  // Copies the bytes as they are stored, so a compressed resource comes back still compressed.
  std::string Bytes(MResourceLibrary::Item const& item)
  {
    return std::string(reinterpret_cast<char const*>(item.GetStoredData()), std::size_t(item.GetStoredSize()));
  }

  // The ids in item order, so comparing with a list checks the count, the order and the spelling
  // at once.
  std::vector<std::string> Ids(MResourceLibrary const& library)
  {
    std::vector<std::string> ids;
    for (int i = 0; i < library.GetItemCount(); ++i)
      ids.push_back(Utf8(library.GetItem(i).GetID()));
    return ids;
  }

  // Checks the index tree as well as the items and the data area, so neither sub-items nor
  // attributes of an earlier load may remain.
  void ExpectEmpty(MResourceLibrary const& library)
  {
    EXPECT_EQ(library.GetItemCount(), 0);
    EXPECT_EQ(library.GetDataArea().GetSize(), 0);
    EXPECT_EQ(library.GetDataArea().GetData(), nullptr);
    EXPECT_EQ(library.GetSubItemCount(), 0);
    EXPECT_EQ(library.GetAttributeCount(), 0);
  }

  // Loads in place from memory that the caller keeps.
  void LoadInPlace(MResourceLibrary& library, std::string& block)
  {
    // The stream ends with this function while the library goes on pointing into the block. The
    // caller must therefore keep the string alive and unresized for as long as it reads the
    // library's data. Passing an MMemoryStream, not an MStream&, is what selects loading in place.
    MMemoryStream source;
    source.Attach(block.data(), static_cast<long long>(block.size()));
    library.Load(source);
  }

  // A stream that cannot tell its size or position, and records the largest read it was asked for.
  class UnsizedSource : public StreamTest::ByteSource
  {
  public:
    using ByteSource::ByteSource;
    long long Read(void* data, long long count) override
    {
      // Notes the count asked for, not the count delivered. A reader that trusts a false size
      // field shows up here even though the source has few bytes to give.
      LargestRequest = std::max(LargestRequest, count);
      return ByteSource::Read(data, count);
    }
    long long LargestRequest = 0;
  };

  // A folder of its own for one test, removed with its contents at the end of the scope. The path
  // stays empty if the folder could not be made, so a test has to check it before writing.
  class TemporaryFolder
  {
  public:
    TemporaryFolder()
    {
      std::string pattern = (std::filesystem::temp_directory_path() / "vh-resources-XXXXXX").string();
      // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable copy
      // that ends with a zero byte.
      std::vector<char> name(pattern.begin(), pattern.end());
      name.push_back('\0');
      if (mkdtemp(name.data()))
        path = name.data();
    }
    ~TemporaryFolder()
    {
      // The overload taking an error code reports a failed removal without throwing, which matters
      // inside a destructor.
      std::error_code ignored;
      if (!path.empty())
        std::filesystem::remove_all(path, ignored);
    }
    std::string Write(std::string const& name, std::string const& bytes) const
    {
      std::string file = (std::filesystem::path(path) / name).string();
      // The stream is a temporary, destroyed at the end of this statement. The file is thus
      // flushed and closed before its name is returned to a caller that opens it.
      std::ofstream(file, std::ios::binary) << bytes;
      return file;
    }
    std::string path;
  };
} // namespace

TEST(MResourceLibrary, LoadsFromMemoryInPlace)
{
  std::string block = Sample();
  // A separate copy, because the library works directly in the memory of the block and a change
  // there would go unnoticed without something to compare with.
  std::string const original = block;
  MMemoryStream source;
  source.Attach(block.data(), static_cast<long long>(block.size()));
  MResourceLibrary library;
  library.Load(source);

  EXPECT_EQ(Ids(library), (std::vector<std::string>{"first", "second", "empty"}));
  // The index of the sample is 165 bytes long, so the data area starts at 12 + 165 = 177 and the
  // 10 data bytes end the block at 187.
  long long const dataStart = 12 + static_cast<long long>(Index(Entry("first", 0, 3) + Entry("second", 3, 4) +
                                                                Entry("empty", 10, 0)).size());
  EXPECT_EQ(source.GetPosition(), dataStart) << "the source is left at the data area";
  EXPECT_TRUE(library.GetDataArea().IsAttached());
  EXPECT_EQ(library.GetDataArea().GetBytes(), reinterpret_cast<unsigned char*>(block.data()) + dataStart)
      << "the data area is the source's memory, not a copy";
  // The item points into the data area at its offset, here 3 bytes in, so it holds no copy of its
  // own either.
  EXPECT_EQ(library.GetItem(1).GetStoredData(), library.GetDataArea().GetBytes() + 3);
  EXPECT_EQ(Bytes(library.GetItem(0)), "abc");
  EXPECT_EQ(Bytes(library.GetItem(1)), "defg");
  EXPECT_EQ(library.GetItem(2).GetStoredSize(), 0) << "an empty resource at the very end of the data";
  EXPECT_EQ(Utf8(library.GetName()), "library") << "the library is the root of its index";

  library.Clear();
  ExpectEmpty(library);
  EXPECT_EQ(block, original) << "clearing leaves attached memory untouched";
  LoadInPlace(library, block);
  EXPECT_EQ(library.GetItemCount(), 3) << "and the same memory loads again";
}

TEST(MResourceLibrary, LoadFromAStreamCopies)
{
  std::string block = Sample();
  MResourceLibrary library;
  {
    StreamTest::PositionedSource source(block);
    // The cast selects the overload for general streams, which copies. The source is gone at the
    // end of this scope, before the checks read the data.
    library.Load(static_cast<MStream&>(source));
  }
  EXPECT_FALSE(library.GetDataArea().IsAttached());
  EXPECT_EQ(Ids(library), (std::vector<std::string>{"first", "second", "empty"}));
  EXPECT_EQ(Bytes(library.GetItem(1)), "defg");

  // Loading again in place frees the owned data area first (the leak check of the sanitizer build sees it).
  LoadInPlace(library, block);
  EXPECT_TRUE(library.GetDataArea().IsAttached());
  EXPECT_EQ(library.GetItemCount(), 3);
}

TEST(MResourceLibrary, GetIgnoresCaseAndDiacriticsAndNamesAMissingResource)
{
  // The two ids differ in case alone but point at different bytes, "x" and "y", so the result
  // shows which of them was found.
  std::string block = Block(Index(Entry("Knob", 0, 1) + Entry("knob", 1, 1) + Entry("menu", 2, 1)), "xyz");
  MResourceLibrary library;
  LoadInPlace(library, block);
  EXPECT_EQ(Bytes(library.Get(MStringT<60>("KNOB"))), "x") << "the first of two equal ids";
  EXPECT_EQ(Bytes(library.Get(MStringT<60>(u"kn\u00F6b"))), "x") << "diacritics are ignored";
  // Comparing addresses shows that Get returns the library's own item, the same object that
  // GetItem gives.
  EXPECT_EQ(&library.Get(MStringT<60>("Menu")), &library.GetItem(2));
  // "menus" begins with the existing id "menu", yet it must not match: the whole id is compared.
  // The message repeats the name as it was asked for.
  ExpectError([&] { library.Get(MStringT<60>("menus")); }, "Cannot find requested resource (menus).", 0);

  MResourceLibrary empty;
  ExpectError([&] { empty.Get(MStringT<60>("mstyle")); }, "Cannot find requested resource (mstyle).", 0);
}

TEST(MResourceLibrary, ResourceEntriesAreTheItemsWhoseNameBeginsWithResource)
{
  // The byte E9 is an e with acute accent in Latin-1, so that name still counts as "resource" once
  // accents are ignored. Of the last three, "resourc" is too short, "image" is unrelated, and
  // "xresource" has the word in the wrong place.
  std::string entries = Entry("a", 0, 1, "resource") + Entry("b", 0, 1, "Resource") + Entry("c", 0, 1, "resources2") +
                        Entry("d", 0, 1, "RESOURCEfont") + Entry("e", 0, 1, "r\xE9source") +
                        Entry("x", 0, 1, "resourc") + Entry("y", 0, 1, "image") + Entry("z", 0, 1, "xresource");
  std::string block = Block(Index(entries), "q");
  MResourceLibrary library;
  LoadInPlace(library, block);
  EXPECT_EQ(Ids(library), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // Only the first "resources" item under the root holds resources.
  std::string twoHolders = Block(std::string("\0MBX", 4) + "Xlibrary" + std::string(1, '\0') +
                                     Item("Resources", {}, Entry("one", 0, 1)) + Item("resources", {}, Entry("two", 0, 1)) +
                                     "~",
                                 "q");
  // The first holder is spelled with a capital R and is still the one chosen, so case is ignored
  // here too. The library is reused, and the ids of the previous load must be gone.
  LoadInPlace(library, twoHolders);
  EXPECT_EQ(Ids(library), std::vector<std::string>{"one"});

  // Without one the library has no resources.
  std::string noHolder = Block(Index(Entry("one", 0, 1), "images"), "q");
  LoadInPlace(library, noHolder);
  EXPECT_EQ(library.GetItemCount(), 0);
  // The two are "images" from the block and the added item, so loading can change the tree. Code
  // that counts sub-items after a load has to expect this.
  EXPECT_EQ(library.GetSubItemCount(), 2) << "an empty \"resources\" item is added to the index";
}

TEST(MResourceLibrary, CompressedFlagIsTheLowByteOfTheAttribute)
{
  struct Case
  {
    std::string Record; // empty: no attribute
    bool Compressed;
  };
  // 256 is 0x100, whose low byte is 0, so it reads as not compressed although the number is not
  // zero. 0x101 has the low byte 1 and reads as compressed. The text "1" is converted to a number
  // first.
  Case const cases[] = {{"", false}, {Int8(1), true}, {Int8(0), false}, {Int32(256), false},
                        {Int32(0x101), true}, {Text("1"), true}, {Text("0"), false}};
  for (Case const& c : cases)
  {
    // Offset and size are one-byte records here, while Entry writes four bytes; the loader accepts
    // either integer type.
    std::vector<Attribute> attributes{{"id", Text("r")}, {"offset", Int8(0)}, {"size", Int8(1)}};
    if (!c.Record.empty())
      attributes.push_back({"compressed", c.Record});
    std::string block = Block(Index(Item("resource", attributes)), "z");
    MResourceLibrary library;
    LoadInPlace(library, block);
    ASSERT_EQ(library.GetItemCount(), 1);
    EXPECT_EQ(library.GetItem(0).IsCompressed(), c.Compressed) << c.Record;
  }
}

// Every check of a damaged or hostile block, through both readers; the library is left empty each time.
TEST(MResourceLibrary, RefusesBlocksThatBreakTheFormat)
{
  std::string const index = Index(Entry("r", 0, 2));
  long long const I = static_cast<long long>(index.size());
  // Takes encoded records instead of numbers, so a case can also store an offset in 64 bits.
  auto entry = [](std::string const& offset, std::string const& size) {
    return Index(Item("resource", {{"id", Text("r")}, {"offset", offset}, {"size", size}}));
  };
  struct Case
  {
    char const* What;
    std::string Block;
    std::string Message;
    int Code;
  };
  // The valid data is 2 bytes long. Offset 1 with size 2 ends at 3, one too far. Twice INT32_MAX
  // is 4294967294, which in 32 bits wraps to -2 and would pass a signed comparison with 2. The
  // 64-bit offset cut to 32 bits would be 0 and also seem to fit. These sums need 64-bit
  // arithmetic on untruncated values.
  Case const cases[] = {
      {"nothing", "", ReadError, 256},
      {"one header word", Le32(0), ReadError, 256},
      {"11 bytes", Le32(0) + Le32(0) + std::string(3, '\0'), ReadError, 256},
      {"negative index size", Block(index, "ab", -1, 2), ReadError, 256},
      {"negative data size", Block(index, "ab", I, -2), ReadError, 256},
      {"index past the end", Block(index, "ab", I + 3, 0), ReadError, 256},
      {"data past the end", Block(index, "ab", I, 3), ReadError, 256},
      {"largest sizes", Block(index, "ab", INT32_MAX, INT32_MAX), ReadError, 256},
      {"offset below 0", Block(entry(Int32(-1), Int32(1)), "ab"), ReadError, 256},
      {"size below 0", Block(entry(Int32(0), Int32(-1)), "ab"), ReadError, 256},
      {"one byte past the data", Block(entry(Int32(1), Int32(2)), "ab"), ReadError, 256},
      {"offset past the data", Block(entry(Int32(3), Int32(0)), "ab"), ReadError, 256},
      {"32-bit wrap", Block(entry(Int32(INT32_MAX), Int32(INT32_MAX)), "ab"), ReadError, 256},
      {"64-bit offset", Block(entry(Int64(1LL << 32), Int32(1)), "ab"), ReadError, 256},
      {"no id", Block(Index(Item("resource", {{"offset", Int8(0)}, {"size", Int8(1)}})), "ab"),
       "Could not find required attribute (id).", 0},
      {"no offset", Block(Index(Item("resource", {{"id", Text("r")}, {"size", Int8(1)}})), "ab"),
       "Could not find required attribute (offset).", 0},
      {"no size", Block(Index(Item("Resource2", {{"id", Text("r")}, {"offset", Int8(0)}})), "ab"),
       "Could not find required attribute (size).", 0},
      {"index of text XML cut short", Block("<?xml version=\"1.0\"?><library>", "ab"),
       "Invalid file contents. No ending delimiter found.", 256},
      {"empty index", Block("", "ab"), ReadError, 256},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.What);
    // A copy that can be written to, because the table is const and Attach takes a non-const
    // pointer.
    std::string block = c.Block;
    {
      MResourceLibrary library;
      // A good library is loaded first. With a fresh one, ExpectEmpty would pass even if a failed
      // load left the old contents in place.
      std::string previous = Sample();
      LoadInPlace(library, previous);
      MMemoryStream source;
      source.Attach(block.data(), static_cast<long long>(block.size()));
      ExpectError([&] { library.Load(source); }, c.Message, c.Code);
      ExpectEmpty(library);
    }
    {
      MResourceLibrary library;
      StreamTest::PositionedSource source(block);
      ExpectError([&] { library.Load(static_cast<MStream&>(source)); }, c.Message, c.Code);
      ExpectEmpty(library);
    }
    {
      MResourceLibrary library;
      // This source has no size to compare the header with, so a false size is noticed by the
      // bytes running out. The error must still be the same.
      UnsizedSource source(block);
      ExpectError([&] { library.Load(static_cast<MStream&>(source)); }, c.Message, c.Code);
      ExpectEmpty(library);
    }
  }

  // Limits that hold: the data area exactly filled, and an empty resource at its very end.
  for (std::string block : {Block(entry(Int32(0), Int32(2)), "ab"), Block(entry(Int32(2), Int32(0)), "ab")})
  {
    MResourceLibrary library;
    LoadInPlace(library, block);
    EXPECT_EQ(library.GetItemCount(), 1);
  }
}

TEST(MResourceLibrary, SizeFieldsAloneReserveNoMemoryFromAStreamOfUnknownSize)
{
  std::string const index = Index(Entry("r", 0, 2));
  // The first block lies about the index. The second has a true index size, so loading gets past
  // the index and meets the false data size; both reads need the limit.
  for (std::string block : {Block(index, "ab", INT32_MAX, 0), Block(index, "ab", static_cast<long long>(index.size()),
                                                                    INT32_MAX)})
  {
    UnsizedSource source(block);
    MResourceLibrary library;
    ExpectError([&] { library.Load(static_cast<MStream&>(source)); }, ReadError, 256);
    EXPECT_LE(source.LargestRequest, 65536) << "memory grows with the bytes that arrive";
  }

  // A real block larger than the first piece still loads whole from such a stream.
  std::string data(200000, 'd');
  // The data exceeds 65536 bytes, so a first piece of that size cannot hold it. The different last
  // byte makes a lost or misplaced tail fail the comparison.
  data[199999] = 'e';
  UnsizedSource source(Block(Index(Entry("big", 0, 200000)), data, static_cast<long long>(Index(Entry("big", 0,
                                                                                                     200000)).size()),
                             200000));
  MResourceLibrary library;
  library.Load(static_cast<MStream&>(source));
  ASSERT_EQ(library.GetItemCount(), 1);
  EXPECT_EQ(Bytes(library.GetItem(0)), data);
}

TEST(MResourceLibrary, LoadsAFileAndKeepsTheLibraryWhenTheFileIsMissing)
{
  TemporaryFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string file = folder.Write("styles.mrf", Sample());
  MResourceLibrary library;
  library.Load(MStringT<60>(file.c_str()));
  EXPECT_EQ(Ids(library), (std::vector<std::string>{"first", "second", "empty"}));
  EXPECT_FALSE(library.GetDataArea().IsAttached());

  std::string missing = (std::filesystem::path(folder.path) / "missing.mrf").string();
  ExpectError([&] { library.Load(MStringT<60>(missing.c_str())); },
              "File \"" + missing + "\" could not be opened. Make sure that it exists.", 257);
  EXPECT_EQ(library.GetItemCount(), 3) << "opening comes before emptying";

  std::string cut = Sample();
  // The header still promises 10 data bytes and 9 remain. The missing "j" lies in no resource, so
  // it is the data area as a whole that is checked, not just the bytes the entries use.
  cut.resize(cut.size() - 1);
  std::string damaged = folder.Write("damaged.mrf", cut);
  ExpectError([&] { library.Load(MStringT<60>(damaged.c_str())); }, ReadError, 256);
  // Unlike the missing file, this one opens, so the old contents are dropped before the error and
  // nothing is put back.
  ExpectEmpty(library);
}

// A library written by Python: zlib-compressed binary XML index, as libraries are saved, and a compressed resource.
TEST(MResourceLibrary, ReadsALibraryWrittenByAnotherWriter)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/data/resource_library_oracle.py");
  oracle.Argument("sample");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string block = oracle.Output();

  MResourceLibrary library;
  LoadInPlace(library, block);
  EXPECT_EQ(Ids(library), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
  EXPECT_EQ(Utf8(library.GetName()), "library");
  EXPECT_EQ(Bytes(library.Get(MStringT<60>("alpha"))), "plain bytes of alpha");
  EXPECT_EQ(Bytes(library.Get(MStringT<60>("GAMMA"))), "gamma");
  MResourceLibrary::Item& beta = library.Get(MStringT<60>("beta"));
  EXPECT_TRUE(beta.IsCompressed());
  EXPECT_FALSE(library.GetItem(0).IsCompressed());

  MMemoryStream stored;
  // Attach wants a writable pointer, but the inflating stream merely reads from this memory.
  stored.Attach(const_cast<unsigned char*>(beta.GetStoredData()), beta.GetStoredSize());
  MZLibStream inflate;
  inflate.Reset(&stored, 0, 100);
  std::string text(1000, '\0');
  // The expected text is 20 times 30 characters, 600 in total. Asking for 1000 makes the read stop
  // short, and the string is cut to what was delivered; surplus output would fail the comparison.
  text.resize(std::size_t(inflate.Read(text.data(), 1000)));
  std::string expected;
  for (int i = 0; i < 20; ++i)
    expected += "Beta, inflated by the reader. ";
  EXPECT_EQ(text, expected);
}

TEST(MResourceLibrary, BuiltInBlobHoldsTheDefaultStyle)
{
  ASSERT_NE(MModuleResourceBuffer, nullptr);
  // memcpy avoids reading an int through a byte pointer that may be unaligned. The value is taken
  // in the machine's own byte order, which agrees with the stored order on little-endian hardware.
  auto word = [](int at) {
    std::int32_t v;
    std::memcpy(&v, MModuleResourceBuffer + at, 4);
    return v;
  };
  long long const indexSize = word(4), dataSize = word(8);
  // Header, index and data fill the buffer exactly, with no bytes left over at its end.
  EXPECT_EQ(12 + indexSize + dataSize, MModuleResourceBufferSize);

  MMemoryStream source;
  source.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
  MResourceLibrary library;
  library.Load(source);
  EXPECT_EQ(Utf8(library.GetName()), "resources");
  ASSERT_EQ(Ids(library), std::vector<std::string>{"mstyle"});
  MResourceLibrary::Item& style = library.Get(MStringT<60>("MSTYLE"));
  EXPECT_FALSE(style.IsCompressed());
  // The one resource starts at offset 0 of the data area and, by the next check, fills it.
  EXPECT_EQ(style.GetStoredData(), MModuleResourceBuffer + 12 + indexSize) << "loaded in place";
  EXPECT_EQ(style.GetStoredSize(), dataSize);

  // The style is itself a library: its header agrees with the resource's size.
  std::int32_t inner[3];
  std::memcpy(inner, style.GetStoredData(), 12);
  EXPECT_EQ(inner[0], 0);
  EXPECT_EQ(12LL + inner[1] + inner[2], style.GetStoredSize());

  // Skipping comes last so that the checks above run on machines without Python too.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter for the independent parse";
  MPythonOracle oracle("tests/data/resource_library_oracle.py");
  oracle.Argument("blob").FileArgument(
      std::string(reinterpret_cast<char const*>(MModuleResourceBuffer), std::size_t(MModuleResourceBufferSize)));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::ostringstream expected;
  expected << "outer " << indexSize << " " << dataSize << "\nitem mstyle 0 " << dataSize << "\nimages 31 3\n";
  EXPECT_EQ(oracle.Output(), expected.str());
}

// Item streams: a plain resource is read in place; a compressed one inflates from its start on every call.
TEST(MResourceLibrary, ItemStreamsReadPlainAndCompressedResources)
{
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "line " + std::to_string(i) + "\n";
  MMemoryStream packed;
  {
    // The compressor lives in its own scope and is finalized and closed before the packed bytes
    // are used. zlib holds back output until it is told to finish, so an earlier look would see an
    // incomplete stream.
    MZLibStream deflate;
    deflate.Reset(&packed, 1, 100);
    deflate.Write(text.data(), static_cast<long long>(text.size()));
    deflate.Finalize();
    deflate.Close();
  }
  std::string compressedBytes(reinterpret_cast<char const*>(packed.GetData()), std::size_t(packed.GetSize()));
  std::string data = "plain" + compressedBytes;
  // The offset is 5 because the compressed bytes follow the five of "plain". The order of this
  // list matters: the size is replaced further down through its position, index 2.
  std::vector<Attribute> packedEntry{{"id", Text("packed")},
                                     {"offset", Int32(5)},
                                     {"size", Int32(static_cast<long long>(compressedBytes.size()))},
                                     {"compressed", Int8(1)}};
  std::string block = Block(Index(Entry("plain", 0, 5) + Item("resource", packedEntry)), data);
  MResourceLibrary library;
  LoadInPlace(library, block);
  EXPECT_TRUE(library.Exists(MStringT<60>("PACKED")));
  EXPECT_FALSE(library.Exists(MStringT<60>("pack")));

  auto readAll = [](MStream& stream, long long chunk) {
    std::string out;
    std::string piece(std::size_t(chunk), '\0');
    // Stops at the first read that gives 0 or less. With a chunk of 2, "plain" arrives as "pl",
    // "ai" and "n", so short reads have to be appended by their real length.
    for (long long n; (n = stream.Read(piece.data(), chunk)) > 0;)
      out.append(piece.data(), std::size_t(n));
    return out;
  };
  MResourceLibrary::Item& plain = library.Get(MStringT<60>("plain"));
  MStream* stream = plain.GetStream();
  EXPECT_EQ(readAll(*stream, 2), "plain");
  // The first reader left this stream at its end. That the next line reads the full text again
  // shows that asking for the stream sets it back to the start.
  EXPECT_EQ(plain.GetMemoryStream(), stream) << "the same stream, rewound";
  EXPECT_EQ(readAll(*plain.GetMemoryStream(), 100), "plain");

  MResourceLibrary::Item& compressed = library.Get(MStringT<60>("packed"));
  MStream* inflating = compressed.GetStream();
  std::string head(10, '\0');
  // Leaves the inflating stream in the middle on purpose; the next request must begin again at
  // byte 0, not go on at byte 10.
  ASSERT_EQ(inflating->Read(head.data(), 10), 10);
  EXPECT_EQ(head, text.substr(0, 10));
  EXPECT_EQ(readAll(*compressed.GetStream(), 333), text) << "a second call starts over";
  EXPECT_EQ(readAll(*compressed.GetStream(), 4096), text);
  ExpectError([&] { compressed.GetMemoryStream(); }, "Attempt to attach compressed resource using memory-stream.", 0);

  // A compressed resource cut short inflates only its own bytes and reports the damage.
  packedEntry[2] = {"size", Int32(static_cast<long long>(compressedBytes.size()) - 4)};
  std::string cut = Block(Index(Item("resource", packedEntry)), data);
  // This load replaces the items, so the references and stream pointers taken above must not be
  // used after it.
  LoadInPlace(library, cut);
  MStream* damaged = library.GetItem(0).GetStream();
  ExpectError([&] { readAll(*damaged, 4096); }, "Source compressed stream has invalid content.", 0);
}

// Save writes the header, a compressed index and the same data area; the result loads into the same items, and an
// outside parse in Python reads the same header, index and bytes.
TEST(MResourceLibrary, SaveThenLoadGivesTheSameItems)
{
  std::string plainIndexBlock = Sample();
  std::vector<std::string> blocks{plainIndexBlock,
                                  std::string(reinterpret_cast<char const*>(MModuleResourceBuffer),
                                              std::size_t(MModuleResourceBufferSize))};
  // Taken by reference: the library points into these strings, which outlive each pass of the
  // loop.
  for (std::string& block : blocks)
  {
    MResourceLibrary library;
    LoadInPlace(library, block);
    MMemoryStream saved;
    library.Save(saved);
    std::string bytes(reinterpret_cast<char const*>(saved.GetData()), std::size_t(saved.GetSize()));
    std::int32_t header[3];
    std::memcpy(header, bytes.data(), 12);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[2], library.GetDataArea().GetSize());
    // The total is compared with the saved size and not with the original block, because the index
    // is compressed on saving and its length changes.
    EXPECT_EQ(12LL + header[1] + header[2], saved.GetSize());
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 0x78) << "the index is zlib data";

    MResourceLibrary again;
    // Saving leaves the position behind the written bytes, so the stream has to be rewound before
    // it can be read back.
    saved.Seek(0, MStream::FromStart);
    again.Load(static_cast<MStream&>(saved));
    EXPECT_EQ(Ids(again), Ids(library));
    EXPECT_EQ(Utf8(again.GetName()), Utf8(library.GetName()));
    for (int i = 0; i < library.GetItemCount(); ++i)
    {
      EXPECT_EQ(Bytes(again.GetItem(i)), Bytes(library.GetItem(i)));
      EXPECT_EQ(again.GetItem(i).IsCompressed(), library.GetItem(i).IsCompressed());
    }
  }

  // An empty library saves as a header and an index holding only its root.
  MResourceLibrary empty;
  MMemoryStream saved;
  empty.Save(saved);
  MResourceLibrary loaded;
  saved.Seek(0, MStream::FromStart);
  loaded.Load(static_cast<MStream&>(saved));
  EXPECT_EQ(loaded.GetItemCount(), 0);

  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MResourceLibrary library;
  LoadInPlace(library, plainIndexBlock);
  MMemoryStream out;
  library.Save(out);
  MPythonOracle oracle("tests/data/resource_library_oracle.py");
  oracle.Argument("parse").FileArgument(
      std::string(reinterpret_cast<char const*>(out.GetData()), std::size_t(out.GetSize())));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::int32_t indexSize;
  // The compressed length of the index is not known in advance, so it is taken from the second
  // header word of the saved bytes and put into the expected text.
  std::memcpy(&indexSize, out.GetData() + 4, 4);
  // The data is given in hexadecimal: 616263 is "abc" and 64656667 is "defg". The line for "empty"
  // ends with a space because no digits follow.
  EXPECT_EQ(oracle.Output(), "header 0 " + std::to_string(indexSize) +
                                 " 10\nroot library\nfirst 0 3 0 616263\nsecond 3 4 0 64656667\nempty 10 0 0 \n");
}

// The large-library shells: what a loader holds is released by Clear and by its destruction.
TEST(MLargeResourceLibraryLoader, ClearReleasesTheStreamsItHolds)
{
  // Adds one to an outside counter when destroyed, which makes deletion visible. The counter is
  // held by reference and must outlive each of these objects.
  struct Tracked : StreamTest::ByteSource
  {
    explicit Tracked(int& deleted) : ByteSource("0123456789"), Deleted(deleted) {}
    ~Tracked() override { ++Deleted; }
    int& Deleted;
  };
  int deleted = 0;
  std::string compressed = "mapped bytes";
  {
    MLargeResourceLibraryLoader loader;
    EXPECT_FALSE(loader.GetWindow().IsOpen());
    EXPECT_EQ(loader.GetZLibStream().GetStream(), nullptr);
    EXPECT_EQ(loader.GetMemoryStream().GetSize(), 0);
    EXPECT_EQ(loader.GetLibraryStream(), nullptr);

    loader.GetMemoryStream().Attach(compressed.data(), static_cast<long long>(compressed.size()));
    // The inflating stream refers to the loader's own memory stream, so Clear has to undo a chain
    // within the loader as well as the window.
    loader.GetZLibStream().Reset(&loader.GetMemoryStream(), 0, 100);
    // The last argument, 1, hands the new stream over to the window, which then deletes it; the 0
    // used further down leaves it with the caller.
    loader.GetWindow().Open(new Tracked(deleted), 10, 0, 1);
    loader.Clear();
    EXPECT_EQ(deleted, 1) << "the window's own inner stream is deleted";
    EXPECT_FALSE(loader.GetWindow().IsOpen());
    EXPECT_EQ(loader.GetZLibStream().GetStream(), nullptr);
    EXPECT_EQ(loader.GetMemoryStream().GetSize(), 0);
    EXPECT_EQ(compressed, "mapped bytes") << "attached memory is only dropped";

    // Opens the window again after Clear, showing that the loader can be reused, and leaves a
    // stream for the destructor to release at the end of the scope.
    loader.GetWindow().Open(new Tracked(deleted), 10, 0, 1);
  }
  EXPECT_EQ(deleted, 2) << "the destructor clears too";

  // Lives on the stack, so a delete by the window would destroy it wrongly. Its own destructor
  // raises the count to 3, but after the last check.
  Tracked borrowed(deleted);
  {
    MLargeResourceLibraryLoader loader;
    loader.GetWindow().Open(&borrowed, 4, 0, 0);
  }
  EXPECT_EQ(deleted, 2) << "a stream the window does not own is left alone";
}

TEST(MLargeResourceLibrary, DestructionFreesTheDefinitionTree)
{
  // Built on the heap as the archive owners do; the sanitizer build's leak check sees every item and attribute.
  auto* archive = new MLargeResourceLibrary;
  // The returned pointers are not deleted here: the sub-items belong to the tree, and deleting the
  // archive must free them and the attribute's value.
  MXmlItem* dir = archive->AddSubItem(MStringT<60>("dir"));
  dir->AddSubItem(MStringT<60>("file"))->SetAttribute(MStringAndHashT<24>("path"), MVariant(MStringT<60>("a.txt")));
  EXPECT_EQ(archive->GetStream(), nullptr);
  EXPECT_EQ(archive->GetFlags(), 0u);
  delete archive;
}
