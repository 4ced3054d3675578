#pragma once

// MVariant: the typed value of XML items and attributes. It holds one signed integer of 8, 16, 32 or 64 bits, a
// float, a double, a text or a block of bytes that may be kept zlib-compressed, converts between these kinds on
// request, and has two serial forms: its text (GetString, used by text XML) and the stored value record (Save and
// Load, the value part of binary XML "MBX": one type letter, then a little-endian payload).
//
// Texts are shared copy-on-write, so copying a text variant allocates nothing; buffers are always copied deeply.
// Threads: no lock; one variant is used by one thread at a time. Buffer objects come from the locked buffer pool,
// so variants may be made and destroyed on any thread. Texts and buffers allocate: not for the audio thread.

#include "data/buffers/MBuffer.h"
#include "data/codecs/MNarrowChars.h"
#include "data/streams/MStreamWriter.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MWidenBytes.h"
#include "kernel/system/MImmortal.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

class MStream;
template<class T>
class MVector2DT;

class MVariant
{
public:
  /// The kinds, with their numbers as stored in the object.
  enum Type : int
  {
    Int64 = 0,
    Int32 = 1,
    Int16 = 2,
    Int8 = 3, ///< also flags: 0 false, nonzero true
    Float = 4,
    Double = 5,
    String = 6,
    Buffer = 7
  };

  // ---- Construction, assignment and lifetime -------------------------------------------------------------------

  /// The empty text. Allocates nothing.
  MVariant() noexcept : m_type(String), m_text() {}

  /// Numbers keep the width they were given: 8-bit (char, signed char, bool), 16, 32 or 64 bits, float, double.
  /// Unsigned integers are refused at compile time: say which width is meant.
  MVariant(char value) noexcept : MVariant(Int8) { m_value.i8 = static_cast<signed char>(value); }
  MVariant(signed char value) noexcept : MVariant(Int8) { m_value.i8 = value; }
  MVariant(bool value) noexcept : MVariant(Int8) { m_value.i8 = value ? 1 : 0; }
  MVariant(short value) noexcept : MVariant(Int16) { m_value.i16 = value; }
  MVariant(int value) noexcept : MVariant(Int32) { m_value.i32 = value; }
  MVariant(long value) noexcept : MVariant(Int64) { m_value.i64 = value; }
  MVariant(long long value) noexcept : MVariant(Int64) { m_value.i64 = value; }
  MVariant(float value) noexcept : MVariant(Float) { m_value.f = value; }
  MVariant(double value) noexcept : MVariant(Double) { m_value.d = value; }
  template<class U>
  requires(std::is_unsigned_v<U> && !std::same_as<U, bool>) MVariant(U)
  = delete;

  /// A text variant sharing the string's text (no copy of a literal or of a shared heap text).
  template<int N>
  MVariant(MStringT<N> const& text) : m_type(String), m_text(text)
  {
  }
  /// A text variant over a string literal (literal mode, no copy).
  template<std::size_t L>
  MVariant(char const (&literal)[L]) : m_type(String), m_text(literal)
  {
  }

  /// A text variant of a 2-D integer vector: "{0.6},{1.6}" filled with x and y, so (10, -20) gives "10,-20" (window
  /// states store positions and sizes this way). The vector's header supplies the class where this is used.
  template<class T>
  requires std::same_as<T, int> MVariant(MVector2DT<T> const& vector) : m_type(String), m_text(vector.GetString())
  {
  }

  /// Copies kind and value, shares the text and gives the copy its own buffer object with its own copy of the
  /// bytes (also when the source's bytes were attached). Allocates only for a buffer.
  MVariant(MVariant const& other);
  /// Takes over kind, value, text and buffer; the other is left an empty text.
  MVariant(MVariant&& other) noexcept;
  /// Clear, then as the copy constructor. Assigning a variant to itself changes nothing.
  MVariant& operator=(MVariant const& other);
  /// Clear, then takes over the other's contents; the other is left an empty text.
  MVariant& operator=(MVariant&& other) noexcept;
  /// Returns the buffer object to its pool (its bytes freed unless attached) or releases the text. Inline: trees
  /// destroy one per attribute and item, nearly all without a buffer.
  ~MVariant() { EndPayload(); }

  /// Makes the variant the empty text; a buffer object goes back to its pool.
  void Clear() noexcept;

  // ---- Reading -------------------------------------------------------------------------------------------------

  /// The kind.
  Type GetType() const noexcept { return static_cast<Type>(m_type); }
  /// For a buffer: whether its bytes are a zlib stream rather than the value itself. False for other kinds.
  bool IsCompressed() const noexcept { return m_type == Buffer && m_compressed != 0; }
  /// The buffer object of a buffer variant (its stored bytes, compressed when IsCompressed); null otherwise.
  MBuffer const* GetBufferObject() const noexcept { return BufferObject(); }
  /// The text of a text variant (empty for other kinds); see GetString for the text of any kind.
  MStringT<24> const& GetText() const noexcept { return m_type == String ? m_text : s_noText.Object; }
  /// Makes the variant the empty text and hands out its text for the caller to fill: the readers decode a value
  /// straight into the variant that keeps it, without a string or variant between.
  MStringT<24>& ResetText() noexcept
  {
    if (m_type != String)
      BeginText();
    else if (!m_text.IsEmpty())
      m_text = MStringT<24>();
    return m_text;
  }

  /// True for a text of no characters and a buffer of no bytes; false for every number.
  bool IsEmpty() const noexcept;

  /// The integer parse of a text, used by the integer getters: an optional leading '-', then decimal digits up to
  /// the first other character, wrapping in the getter's width (GetInt32 saturates); no space or '+' is skipped ("12abc" gives 12,
  /// " 5" gives 0). Conversions never fail.

  /// Flags: 1 for any nonzero wider integer, 1 for a float or double of magnitude at least 1e-10 (0 for NaN), the
  /// value of an 8-bit integer, the integer parse of a text in 8 bits; 0 for a buffer.
  signed char GetInt8() const noexcept;
  /// Integers: the low 16 bits or the sign-extended value; float and double: rounded to nearest, ties to even,
  /// then the low 16 bits (NaN and infinities give 0); a text: the integer parse in 16 bits; a buffer: 0.
  short GetInt16() const noexcept;
  /// Integers: the low 32 bits or the sign-extended value. Float and double: rounded to nearest, ties to even,
  /// saturating at the ends of the 32-bit range (NaN and infinities give 0). A text: the integer parse, saturating
  /// ("99999999999" gives 2147483647, "-99999999999" -2147483648); a buffer: 0.
  int GetInt32() const noexcept;
  /// Integers: the value, sign-extended. Float and double: rounded to nearest, ties to even, saturating at the ends
  /// of the 64-bit range (NaN and infinities give 0). A text: the integer parse in 64 bits; a buffer: 0.
  long long GetInt64() const noexcept;
  /// Numbers converted; a text read as MStringT::GetDouble reads it (',' counts as '.'); a buffer 0. A finite
  /// double beyond the float range saturates at the largest float of its sign.
  float GetFloat() const;
  /// As GetFloat, in double precision.
  double GetDouble() const;

  /// The text form: integers in decimal; a float in fixed notation with six decimals (magnitudes below 1e-6 as
  /// 0.000000); a double with up to twelve significant digits in the shorter of fixed and exponent notation; a
  /// text itself (shared, no copy); a buffer "$" and the Base64 text of its stored bytes (compressed bytes stay
  /// compressed). Throws std::bad_alloc for a buffer whose text would not fit a string.
  MStringT<60> GetString() const;

  /// The value converted to the target's type: an integer, float, double or bool by the getter of that width, a
  /// string by GetString.
  template<class T>
  void Get(T& target) const
  {
    if constexpr (MStringDetail::IsString<T>)
      target = GetString();
    else if constexpr (std::same_as<T, bool>)
      target = GetInt8() != 0;
    else if constexpr (std::same_as<T, float>)
      target = GetFloat();
    else if constexpr (std::same_as<T, double>)
      target = GetDouble();
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 1)
      target = static_cast<T>(GetInt8());
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 2)
      target = static_cast<T>(GetInt16());
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 4)
      target = static_cast<T>(GetInt32());
    else
    {
      static_assert(std::is_integral_v<T> && sizeof(T) == 8, "no getter for this type");
      target = static_cast<T>(GetInt64());
    }
  }

  /// Negative, zero or positive as this variant orders before, equal to or after other. Same kind: integers by
  /// value; floats and doubles equal within 1e-10 (a float's difference taken in single precision); texts case
  /// sensitively, letters with diacritics as their base letters; buffers shorter first, then bytes as unsigned
  /// (the compressed flag is not compared). Different kinds with a text or a buffer among them: their GetString
  /// texts, case sensitively (the integer 5 equals the text "5", the float 0.5 does not equal "0.5"). Two numbers
  /// of different kinds: as doubles within 1e-10. NaN equals NaN and orders after every number; equal
  /// infinities are equal.
  int Compare(MVariant const& other) const;

  // ---- Changing ------------------------------------------------------------------------------------------------

  /// Appends text to a text variant; any other kind becomes a text variant holding just this text.
  void AppendString(MStringT<60> const& text);

  /// Clear, then, for size above 0, a buffer variant holding a copy of the bytes: zlib-compressed at level 9
  /// (zlib format) when compress is nonzero, which sets the compressed flag. Size 0 or less leaves the empty text.
  /// Allocates.
  void SetBuffer(void const* data, long long size, char compress);

  /// Writes the bytes of a buffer or text variant to target and returns how many it wrote:
  /// - a compressed buffer: inflated (decompress is not consulted) in pieces of 65536 bytes, at most maxBytes;
  /// - a plain buffer: its first min(size, maxBytes) bytes in one Write;
  /// - a text: decoded by MStream::WriteBinarizedBASE64String(text, requirePrefix) ("$" + Base64, or hexadecimal
  ///   pairs when requirePrefix is set and the "$" is missing); with decompress the decoded bytes are inflated when
  ///   they are a zlib stream, else delivered as they are. Nothing reaches target before an inflation succeeded.
  /// Inflation stops quietly at maxBytes. A maxBytes at or above MDataLimits::MaxInflatedBytes (such as the largest
  /// value) is capped there instead, and data that inflates beyond the cap throws "Source compressed stream has
  /// invalid content." (256); a text's bytes then never reach target, a buffer's first 256 MiB have. Numbers
  /// throw "Not a buffer variant." (0); a corrupt compressed buffer throws the zlib stream's error. Allocates.
  long long GetBuffer(MStream& target, char decompress, char requirePrefix, long long maxBytes) const;

  // ---- Stored value record -------------------------------------------------------------------------------------

  /// Appends the stored value record: integers of every kind in the narrowest of '1', '2', '4', '8'; 'f'; 'd'; a
  /// text as 's' (bytes, then 00) when every character lies in 1..255 (a literal's bytes as they are), otherwise
  /// as 'u' (32-bit count, UTF-8); a buffer as 'b' or 'z' (compressed) with a 32-bit count, or 'B' or 'Z' with a
  /// 64-bit count beyond 2147483647 bytes, then its stored bytes.
  [[gnu::always_inline]] void Save(MStreamWriter& writer) const
  {
    // Inline: the binary XML writer stores one record per attribute, nearly all numbers or short byte-wide texts,
    // which go into the writer's buffer in one step. Buffers, other texts and records larger than the writer's
    // buffer take SaveRecord.
    if (m_type <= Double)
    {
      if (unsigned char* out = writer.Room(9))
      {
        writer.Commit(PutNumber(out));
        return;
      }
    }
    else if (m_type == String)
    {
      MStringDetail::View text = m_text.GetView();
      long long total = text.Length + 2LL;
      if (unsigned char* out = writer.Room(total))
      {
        out[0] = 's';
        if (!text.Wide)
        {
          std::memcpy(out + 1, text.Bytes(), std::size_t(text.Length) + 1); // with the literal's terminator
          writer.Commit(total);
          return;
        }
        // A zero character cannot pass through the terminated form.
        if (MNarrowChars::Narrow(text.Chars(), text.Length, out + 1, 0xFF00, true))
        {
          out[total - 1] = 0;
          writer.Commit(total);
          return;
        }
      }
    }
    SaveRecord(writer);
  }

  /// Reads one stored value record at offset in data and returns the offset behind it. Every field is checked
  /// before it is read: an offset outside the data, a short fixed field, a negative or too large count, or an 's'
  /// text without its zero byte throws "Data range not available." (0); another type letter throws "Unknown
  /// variant type." (0). After a throw the variant is the empty text. A buffer's bytes are copied (owned).
  [[gnu::always_inline]] long long Load(MBuffer const& data, long long offset)
  {
    // Inline: the binary XML reader loads one record per attribute into a new variant, nearly all numbers or texts
    // of fewer than 24 bytes, which go straight into place. Longer texts, 'u' texts, buffers, records near the end of
    // the data, every error and a variant holding a buffer take LoadRecord.
    long long size = data.GetSize();
    if (offset >= 0 && offset < size)
      if (unsigned char const* behind = LoadInPlace(data.GetBytes() + offset, size - offset))
        return behind - data.GetBytes();
    return LoadRecord(data, offset);
  }

#ifdef __SSE2__
  /// For a reader that found the zero of an 's' record itself: its n bytes (1 to 23) at `bytes`, with 24 bytes
  /// readable there, become the text, widened whole into the inline array. A variant holding a heap text or a
  /// buffer is left as it was and gives false: Load reads those.
  [[gnu::always_inline]] bool TakeShortText(unsigned char const* bytes, int n) noexcept
  {
    if (m_type == Buffer)
      return false;
    if (m_type != String)
      BeginText();
    MChar* room = m_text.TakeInlineRoom();
    if (!room)
      return false;
    MStringDetail::WidenBytes(bytes, MStringT<24>::InlineCapacity + 1, room);
    m_text.SetLength(n);
    return true;
  }
#endif

  /// For a reader at the text of an 's' record (behind its letter), with `left` bytes readable there, over a variant
  /// that holds the empty text: the bytes up to the zero become the text, in a block made at its final size when the
  /// inline array is too small, and the end of the record is returned. Null when no zero lies within the data (or
  /// the text would be too long for a string), leaving the variant as it was: Load then reports it. Allocates.
  unsigned char const* TakeText(unsigned char const* text, long long left);

  /// The in-place part of Load, for readers that hold the record's bytes: a number record, or an 's' text of fewer
  /// than 24 bytes with 24 bytes readable behind its letter, is read straight into place from `at` (its letter,
  /// with `left` bytes readable from there, at least 1) and the end of the record returned. Every other record, and
  /// any record over a variant holding a buffer, gives null and leaves the variant as it was: Load reads those.
  [[gnu::always_inline]] unsigned char const* LoadInPlace(unsigned char const* at, long long left) noexcept
  {
    if (m_type == Buffer)
      return nullptr;
    unsigned char letter = *at++;
    --left;
#ifdef __SSE2__
    if (letter == 's')
    {
      // With 24 bytes to read, the terminator is looked for among them and the text is widened as a whole into the
      // 24 characters of the inline array: no loop over its length.
      if (left < 24)
        return nullptr;
      static_assert(MStringT<24>::InlineCapacity + 1 == 24);
      __m128i const zero = _mm_setzero_si128();
      __m128i low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
      __m128i high = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(at + 16)); // bytes 24 to 31 read as zeros
      unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero))) |
                       unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero))) << 16;
      int n = __builtin_ctz(zeros);
      if (n == 0)
      {
        ResetText();
        return at + 1;
      }
      if (n == 24 || !TakeShortText(at, n))
        return nullptr;
      return at + n + 1;
    }
#endif
    switch (letter)
    {
    case '1':
      return TakeField(&Value::i8, Int8, at, left);
    case '2':
      return TakeField(&Value::i16, Int16, at, left);
    case '4':
      return TakeField(&Value::i32, Int32, at, left);
    case '8':
      return TakeField(&Value::i64, Int64, at, left);
    case 'f':
      return TakeField(&Value::f, Float, at, left);
    case 'd':
      return TakeField(&Value::d, Double, at, left);
    default:
      return nullptr;
    }
  }

private:
  /// The number kinds and the buffer object.
  union Value
  {
    long long i64;
    int i32;
    short i16;
    signed char i8;
    float f;
    double d;
    MBuffer* buffer;
  };

  /// The 16-, 32- and 64-bit integer getters: integers cast, texts parsed into `Unsigned` (so they wrap),
  /// floating values through `fromFloating`.
  template <typename T, typename Unsigned, typename FromFloating>
  T GetWideInteger(FromFloating fromFloating) const noexcept;

  explicit MVariant(Type type) noexcept : m_type(type), m_value{} {}

  /// Ends what the storage holds: the text released, or the buffer object returned. The type is then the caller's
  /// to set, with the storage it names.
  void EndPayload() noexcept
  {
    if (m_type == String)
      m_text.~MStringT();
    else if (m_type == Buffer)
      DeleteBuffer();
  }
  /// After EndPayload, or over a number: the empty text.
  void BeginText() noexcept
  {
    if (m_type == Buffer)
      DeleteBuffer();
    ::new (&m_text) MStringT<24>();
    m_type = String;
  }
  /// Stores a number of the given kind, ending a text or buffer held before.
  template<class V>
  [[gnu::always_inline]] void SetNumber(V Value::*field, V value, Type type) noexcept
  {
    EndPayload();
    m_value.*field = value;
    m_type = type;
  }

  /// The record of a number at out (room for 9 bytes); returns its size. Integers keep the narrowest width that
  /// holds them: the low bytes of the little-endian 64-bit value.
  int PutNumber(unsigned char* out) const noexcept
  {
    if (m_type == Float)
    {
      out[0] = 'f';
      std::memcpy(out + 1, &m_value.f, 4);
      return 5;
    }
    if (m_type == Double)
    {
      out[0] = 'd';
      std::memcpy(out + 1, &m_value.d, 8);
      return 9;
    }
    long long value = m_type == Int64   ? m_value.i64
                      : m_type == Int32 ? m_value.i32
                      : m_type == Int16 ? m_value.i16
                                        : m_value.i8;
    int width = value == static_cast<signed char>(value) ? 1
                : value == static_cast<short>(value)     ? 2
                : value == static_cast<int>(value)       ? 4
                                                         : 8;
    out[0] = static_cast<unsigned char>('0' + width);
    std::memcpy(out + 1, &value, 8);
    return width + 1;
  }
  /// Save for every record, also those the inline path leaves: buffers, texts with characters outside 1..255 and
  /// records that do not fit the writer's buffer.
  void SaveRecord(MStreamWriter& writer) const;
  /// Load for every record, also those the inline path leaves.
  long long LoadRecord(MBuffer const& data, long long offset);
  /// A number field of LoadInPlace at `at`: the end of the field, or null when the data holds fewer bytes.
  template<class V>
  [[gnu::always_inline]] unsigned char const* TakeField(V Value::*field, Type type, unsigned char const* at,
                                                        long long left) noexcept
  {
    if (left < static_cast<long long>(sizeof(V)))
      return nullptr;
    V value;
    std::memcpy(&value, at, sizeof value);
    SetNumber(field, value, type);
    return at + sizeof value;
  }
  /// Over the empty text: a copy of other (the text shared, the buffer duplicated).
  void CopyFrom(MVariant const& other);
  /// Over the empty text: other's contents; other is left the empty text.
  void TakeFrom(MVariant& other) noexcept;
  /// Frees a buffer variant's buffer object; the type is then to be set by the caller.
  void DeleteBuffer() noexcept;
  /// What a variant of another kind than text shows as its text.
  static constinit inline MImmortalT<MStringT<24>> const s_noText{};
  MBuffer* BufferObject() const noexcept { return m_type == Buffer ? m_value.buffer : nullptr; }

  friend class MAttribute;

  // A number, the buffer object and the text share the storage: a variant holds one of them at a time, and the
  // type says which is live (only a buffer variant owns a buffer object, only a text variant a string). Trees hold
  // a variant per item and attribute, so its size counts.
  unsigned char m_type;        ///< a Type
  char m_compressed = 0;       ///< buffers: the bytes are a zlib stream
  std::uint32_t m_ownerTag = 0; ///< kept for the object holding the variant, never read or copied by it (an
                                ///< attribute keeps its name's hash here, beside its links, for its lookups)
  union
  {
    Value m_value;      ///< numbers and the buffer object
    MStringT<24> m_text; ///< texts
  };
};
