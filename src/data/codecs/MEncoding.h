#pragma once

// MEncoding: the text codecs, which convert between strings (UTF-16) and bytes: ASCII (bytes as U+0000 to U+00FF),
// UTF-8, UTF-16 little-endian and 28 8-bit code pages, found by encoding name. A codec converts whole buffers
// (Decode, Encode) and streams line by line (ReadLine, WriteText, WriteLine), and reads and writes a byte-order mark
// (ReadHeader, WriteHeader). Malformed input never throws: decoders skip or replace what they cannot read, encoders
// leave out what they cannot represent.
//
// Sharing: the registry lives in MGlobalsInstance (member Codecs) and owns every codec; codecs are never created or
// deleted by their users. The three general codecs have no state. The map of names and each code page's reverse map
// are filled once, on first use, under the registry's lock; readers see them through an acquire load of their
// built flag and read them without locking afterwards. Clear runs only while no codec is in use.

#include "data/buffers/MBuffer.h"
#include "kernel/containers/MHashMap.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"

#include <atomic>

class MStream;
class MStreamWriter;
struct MStreamReader;

class MEncoding
{
public:
  /// One code page: its names (the first is the codec's name; the list ends with null) and the characters of the
  /// bytes 0x80 to 0xFF, U+FFFD where the code page leaves a byte undefined. Bytes below 0x80 are ASCII everywhere.
  struct CodePage
  {
    char const* Names[7];
    unsigned short Upper[128];
  };

  /// Number of code pages.
  static constexpr int TableCount = 28;
  /// The code pages: KOI8-R, KOI8-U, ISO-8859-2 to -10, -13, -14, -16, IBM850, IBM874, IBM866, windows-1250 to
  /// -1258, Apple Roman and HP Roman-8, in this order.
  static CodePage const EncodingTables[TableCount];

  /// The codec interface. Every operation may be called from any thread at once; none locks except the first
  /// encoding with a code page, which builds its reverse map.
  class Codec
  {
  public:
    Codec(Codec const&) = delete;
    Codec& operator=(Codec const&) = delete;

    /// The encoding's name ("ascii", "utf8", "utf16" or the code page's first name).
    virtual MStringT<60> GetName() const = 0;

    /// The text of the bytes. Allocates.
    virtual MStringT<60> Decode(MBuffer const& bytes) const = 0;

    /// The bytes of the text in an owning buffer, with one zero code unit appended when terminate is nonzero.
    /// Allocates once for the worst case and shrinks once.
    virtual MBuffer Encode(MStringT<60> const& text, char terminate) const = 0;

    /// Reads and checks a byte-order mark. Default: nothing.
    virtual void ReadHeader(MStream& stream) const;

    /// Writes a byte-order mark. Default: nothing.
    virtual void WriteHeader(MStream& stream) const;

    /// Reads one line into line: a line feed or a zero ends it, carriage returns are dropped wherever they stand.
    /// Returns true when a line was read (also an empty one ended by a line feed); at the end of the data the last
    /// characters are the line, and false comes when there were none. The reader's buffer is refilled with one
    /// Read of the stream for its whole capacity; errors of the stream pass through.
    virtual bool ReadLine(MStreamReader& reader, MStringT<60>& line) const = 0;

    /// Writes the text's bytes, one fixed field per byte (UTF-16: per unit), without terminator.
    virtual void WriteText(MStreamWriter& writer, MStringT<60> const& text) const = 0;

    /// WriteText, then one line feed (U+000A); no carriage return.
    virtual void WriteLine(MStreamWriter& writer, MStringT<60> const& text) const;

  protected:
    Codec() = default;
    ~Codec() = default; // never deleted through the interface
  };

  /// Bytes as the characters U+0000 to U+00FF.
  class ASCIICodec final : public Codec
  {
  public:
    /// "ascii".
    MStringT<60> GetName() const override;
    /// Each byte the character of equal code; the text ends before the first zero byte.
    MStringT<60> Decode(MBuffer const& bytes) const override;
    /// MStringT::CreateASCII: one byte per character; a character from U+0100 up is its base letter's byte when
    /// the diacritics table has one (U+0100 gives 'A'), otherwise '?'.
    MBuffer Encode(MStringT<60> const& text, char terminate) const override;
    bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
    /// The low byte of each character.
    void WriteText(MStreamWriter& writer, MStringT<60> const& text) const override;
  };

  /// UTF-8 without byte-order mark. Decoding drops U+FEFF wherever it stands, skips stray bytes (0x80 to 0xBF
  /// outside a sequence, 0xF8 to 0xFF), replaces a broken sequence by U+0001 (the byte that broke it is consumed),
  /// and drops a sequence unfinished at the end. A sequence that decodes to U+0000, or a four-byte value above
  /// U+10FFFF, also gives U+0001, so no decoded text is cut short by a hidden zero. Other overlong forms and encoded
  /// surrogates are accepted as decoded. Encoding drops unpaired surrogates.
  class UTF8Codec final : public Codec
  {
  public:
    /// "utf8".
    MStringT<60> GetName() const override;
    /// The text ends at a zero byte outside a sequence.
    MStringT<60> Decode(MBuffer const& bytes) const override;
    /// Decode's text of the n bytes at `bytes` (n from 0), replacing what text held, straight into place: the inline
    /// array, or a block made at the text's size. Bytes from `bytes` up to `readable` (not before bytes + n) may be
    /// read. Allocates for a text longer than the inline array.
    static void DecodeInto(MStringT<24>& text, unsigned char const* bytes, int n, unsigned char const* readable);
    MBuffer Encode(MStringT<60> const& text, char terminate) const override;
    bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
    void WriteText(MStreamWriter& writer, MStringT<60> const& text) const override;
  };

  /// UTF-16 little-endian; the byte-order mark is FF FE.
  class UTF16Codec final : public Codec
  {
  public:
    /// "utf16".
    MStringT<60> GetName() const override;
    /// size / 2 units; the text ends before the first zero unit.
    MStringT<60> Decode(MBuffer const& bytes) const override;
    MBuffer Encode(MStringT<60> const& text, char terminate) const override;
    /// Reads two bytes; a byte that cannot be read throws MStream::ThrowOperatorError's "Could not read the
    /// required data from stream." (256); bytes other than FF FE throw "Invalid UTF8 header." (0).
    void ReadHeader(MStream& stream) const override;
    /// Writes FF FE.
    void WriteHeader(MStream& stream) const override;
    bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
    void WriteText(MStreamWriter& writer, MStringT<60> const& text) const override;
  };

  /// An 8-bit code page.
  class TableCodec final : public Codec
  {
  public:
    /// A codec without code page; the registry sets it before use.
    TableCodec() noexcept = default;
    /// The code page's first name.
    MStringT<60> GetName() const override;
    /// Bytes below 0x80 as themselves, others from the table; the text ends before the first zero byte.
    MStringT<60> Decode(MBuffer const& bytes) const override;
    /// Characters below 0x80 as themselves, others through the reverse map; characters the code page does not
    /// hold (U+FFFD among them) are left out. The first call builds the reverse map. [any thread]
    MBuffer Encode(MStringT<60> const& text, char terminate) const override;
    bool ReadLine(MStreamReader& reader, MStringT<60>& line) const override;
    /// As Encode.
    void WriteText(MStreamWriter& writer, MStringT<60> const& text) const override;

    /// The code page.
    CodePage const& GetCodePage() const noexcept { return *m_page; }
    /// How often the reverse map was built (once per use after load or after MEncoding::Clear). For tests.
    int GetReverseMapBuildCount() const noexcept { return m_builds.load(std::memory_order_relaxed); }

  private:
    friend class MEncoding;
    // The byte of a character from 0x80 up, or -1 when the code page does not hold it.
    int Lookup(unsigned short code) const noexcept;
    void EnsureReverseMap() const;
    void ClearReverseMap() noexcept;

    CodePage const* m_page = nullptr;
    mutable MLock m_lock; // guards building the reverse map
    mutable MHashMapT<MChar, MItemType::Value, unsigned char, MItemType::Value> m_reverse;
    mutable std::atomic<bool> m_reverseBuilt{false};
    mutable std::atomic<int> m_builds{0};
  };

  /// The general codecs and the table codecs; the name map stays empty until the first look-up of a code page.
  MEncoding();
  MEncoding(MEncoding const&) = delete;
  MEncoding& operator=(MEncoding const&) = delete;
  ~MEncoding();

  /// The codec of an encoding name, letter case of ASCII letters ignored: "" gives ASCII, "utf8" and "utf-8" UTF-8,
  /// "utf16" and "utf-16" UTF-16, and every name of a code page its table codec ("ISO-8859-1" gives windows-1252).
  /// The first look-up of another name builds the name map. Throws MException "No codec found for encoding {0}."
  /// (code 0) for an unknown name. [any thread; locks only to build the map]
  static Codec const& GetCodec(MStringT<60> const& name);

  /// Empties the name map and every reverse map; the next use builds them again. [only while no codec is in use:
  /// module destruction]
  void Clear() noexcept;

  /// The table codec of code page index (0 to TableCount - 1).
  TableCodec const& GetTableCodec(int index) const noexcept { return m_tables[index]; }

  /// Whether the name map has been built (for tests).
  bool IsRegistryBuilt() const noexcept { return m_registryBuilt.load(std::memory_order_acquire); }

  ASCIICodec const ASCII;
  UTF8Codec const UTF8;
  UTF16Codec const UTF16;

private:
  Codec const& Find(MStringT<60> const& name);

  std::atomic<bool> m_registryBuilt{false};
  MHashMapStringT<Codec const, MItemType::Pointer> m_names;
  // Guards building the name map (work of a few microseconds, once).
  MLock m_buildLock;
  TableCodec m_tables[TableCount];
};
