// Variants: the conversion table, text forms, comparison, buffers and their text forms, and the stored value
// records, checked against Python's struct, zlib and base64 where they can speak.
#include "data/xml/MVariant.h"

#include "data/DataTestSupport.h"
#include "data/StreamTestSupport.h"
#include "data/ZlibTestSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/buffers/MDataLimits.h"
#include "data/codecs/MEncoding.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <iterator>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using DataTest::Bytes;
using DataTest::ErrorOf;
using DataTest::Text;

namespace
{
  double const NaN = std::numeric_limits<double>::quiet_NaN();
  double const Infinity = std::numeric_limits<double>::infinity();

  Bytes Record(MVariant const& variant)
  {
    MMemoryStream memory;
    {
      MStreamWriter writer(memory);
      variant.Save(writer);
    }
    return DataTest::Contents(memory);
  }

  std::string Hex(Bytes const& bytes)
  {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
    {
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out;
  }

  Bytes FromHex(std::string const& hex)
  {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  }

  std::string HexFloat(double value)
  {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
  }

  // Asks the record oracle one question per line; one answer per line.
  std::vector<std::string> Ask(std::vector<std::string> const& questions)
  {
    std::string input;
    for (std::string const& q : questions)
      input += q + "\n";
    MPythonOracle oracle("tests/data/variant_record_oracle.py");
    oracle.Input(input);
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<std::string> answers;
    std::istringstream lines(oracle.Output());
    for (std::string line; std::getline(lines, line);)
      answers.push_back(line);
    EXPECT_EQ(answers.size(), questions.size());
    answers.resize(questions.size());
    return answers;
  }

  MVariant Loaded(Bytes const& bytes, long long* end = nullptr)
  {
    MBuffer buffer;
    buffer.Attach(const_cast<unsigned char*>(bytes.data()), static_cast<long long>(bytes.size()));
    MVariant variant;
    long long behind = variant.Load(buffer, 0);
    if (end)
      *end = behind;
    return variant;
  }

  // A buffer over the vector's bytes.
  MBuffer Over(Bytes& bytes)
  {
    MBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<long long>(bytes.size()));
    return buffer;
  }

  MVariant Bytes_(Bytes const& bytes, char compress = 0)
  {
    MVariant variant;
    variant.SetBuffer(bytes.data(), static_cast<long long>(bytes.size()), compress);
    return variant;
  }

  Bytes Delivered(MVariant const& variant, char decompress, char requirePrefix, long long maxBytes = LLONG_MAX)
  {
    MMemoryStream out;
    long long count = variant.GetBuffer(out, decompress, requirePrefix, maxBytes);
    EXPECT_EQ(count, out.GetSize());
    return DataTest::Contents(out);
  }

  // A stream that counts what it is given and keeps nothing.
  class CountingSink : public MStream
  {
  public:
    void Write(void const*, long long count) override { Total += count; }
    long long Total = 0;
  };

  Bytes ZlibZeros(long long size)
  {
    return DataTest::ZlibOf({}, size);
  }

  // A 'Z' record whose bytes are the given zlib stream, loaded into a variant.
  MVariant CompressedRecord(Bytes const& zlib)
  {
    Bytes record = {'Z'};
    long long n = static_cast<long long>(zlib.size());
    for (int i = 0; i < 8; ++i)
      record.push_back(static_cast<unsigned char>(n >> (8 * i)));
    record.insert(record.end(), zlib.begin(), zlib.end());
    return Loaded(record);
  }
} // namespace

// ---- Conversions -----------------------------------------------------------------------------------------------

TEST(MVariantTest, IntegerGetters)
{
  struct Case
  {
    char const* what;
    MVariant variant;
    int int8, int16;
    long long int32, int64;
  };
  Case const cases[] = {
      // Flags: every wider number gives 1 when nonzero, not its low byte.
      {"32-bit 256", MVariant(256), 1, 256, 256, 256},
      {"64-bit 2^32", MVariant(1LL << 32), 1, 0, 0, 1LL << 32},
      {"16-bit -1", MVariant(short(-1)), 1, -1, -1, -1},
      {"8-bit -5", MVariant(char(-5)), -5, -5, -5, -5},
      {"32-bit 70000", MVariant(70000), 1, 4464, 70000, 70000},
      {"64-bit -2^31 - 1", MVariant(-2147483649LL), 1, -1, 2147483647, -2147483649LL},
      {"double 1e-11", MVariant(1e-11), 0, 0, 0, 0},
      {"double -1e-10", MVariant(-1e-10), 1, 0, 0, 0},
      {"float 2.5", MVariant(2.5f), 1, 2, 2, 2},
      {"float 3.5", MVariant(3.5f), 1, 4, 4, 4},
      {"double -2.5", MVariant(-2.5), 1, -2, -2, -2},
      {"double 40000.4", MVariant(40000.4), 1, -25536, 40000, 40000},
      // Outside the 32-bit range: the low 16 bits exactly; 32 and 64 bits saturate instead of turning negative.
      {"double 3e9", MVariant(3e9), 1, 24064, INT_MAX, 3000000000LL},
      {"float 3e9", MVariant(3e9f), 1, 24064, INT_MAX, 3000000000LL},
      {"double 1e20", MVariant(1e20), 1, 0, INT_MAX, LLONG_MAX},
      {"double -1e300", MVariant(-1e300), 1, 0, INT_MIN, LLONG_MIN},
      {"double 2^63", MVariant(9223372036854775808.0), 1, 0, INT_MAX, LLONG_MAX},
      {"double -2^63", MVariant(-9223372036854775808.0), 1, 0, INT_MIN, LLONG_MIN},
      {"NaN", MVariant(NaN), 0, 0, 0, 0},
      {"infinity", MVariant(Infinity), 1, 0, 0, 0},
      {"-infinity", MVariant(-Infinity), 1, 0, 0, 0},
      {"float infinity", MVariant(std::numeric_limits<float>::infinity()), 1, 0, 0, 0},
      // Texts: an optional '-', then digits up to the first other character, wrapping in 8 and 16 bits, saturating
      // in 32 (a stored integer never lands on the wrong side of a range).
      {"text -3", MVariant("-3"), -3, -3, -3, -3},
      {"text 12abc", MVariant("12abc"), 12, 12, 12, 12},
      {"text 300", MVariant("300"), 44, 300, 300, 300},
      {"text 4294967297", MVariant("4294967297"), 1, 1, INT_MAX, 4294967297LL},
      {"text with a space", MVariant(" 5"), 0, 0, 0, 0},
      {"text +5", MVariant("+5"), 0, 0, 0, 0},
      {"text --5", MVariant("--5"), 0, 0, 0, 0},
      {"empty text", MVariant(""), 0, 0, 0, 0},
      {"text 2.9", MVariant("2.9"), 2, 2, 2, 2},
      {"text 2147483647", MVariant("2147483647"), -1, -1, INT_MAX, INT_MAX},
      {"text 2147483648", MVariant("2147483648"), 0, 0, INT_MAX, 2147483648LL},
      {"text -2147483648", MVariant("-2147483648"), 0, 0, INT_MIN, -2147483648LL},
      {"text -2147483649", MVariant("-2147483649"), -1, -1, INT_MIN, -2147483649LL},
      {"text 99999999999", MVariant("99999999999"), -1, -6145, INT_MAX, 99999999999LL},
      {"text -99999999999x", MVariant("-99999999999x"), 1, 6145, INT_MIN, -99999999999LL},
      {"text of 40 nines", MVariant("9999999999999999999999999999999999999999"), -1, -1, INT_MAX,
       -5047021154770878465LL},
      {"double 2147483647.4", MVariant(2147483647.4), 1, -1, INT_MAX, 2147483647LL},
      {"double -2147483648.4", MVariant(-2147483648.4), 1, 0, INT_MIN, -2147483648LL},
      {"buffer", Bytes_({1, 2}), 0, 0, 0, 0},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.variant.GetInt8(), c.int8) << c.what;
    EXPECT_EQ(c.variant.GetInt16(), c.int16) << c.what;
    EXPECT_EQ(c.variant.GetInt32(), c.int32) << c.what;
    EXPECT_EQ(c.variant.GetInt64(), c.int64) << c.what;
  }
}

TEST(MVariantTest, LowBitsOfHugeValuesAreExact)
{
  // Every power of two times an odd number up to 2^80: the low 16 bits and the saturated 32 bits, against integer
  // arithmetic.
  for (int shift = 0; shift <= 80; ++shift)
    for (long long odd : {1LL, 3LL, 12345LL, 1048575LL})
      for (int sign : {1, -1})
      {
        double value = std::ldexp(double(odd * sign), shift);
        __int128 exact = static_cast<__int128>(odd * sign) << shift;
        auto low32 = static_cast<int>(static_cast<unsigned>(static_cast<unsigned __int128>(exact)));
        auto low16 = static_cast<short>(static_cast<unsigned short>(static_cast<unsigned __int128>(exact)));
        auto saturated32 = exact > INT_MAX ? INT_MAX : exact < INT_MIN ? INT_MIN : static_cast<int>(exact);
        EXPECT_EQ(MVariant(value).GetInt32(), saturated32) << value;
        EXPECT_EQ(MVariant(static_cast<long long>(exact)).GetInt32(), low32) << "64-bit integers keep the low bits";
        EXPECT_EQ(MVariant(value).GetInt16(), low16) << value;
      }
}

TEST(MVariantTest, FloatingGetters)
{
  EXPECT_EQ(MVariant(1LL << 40).GetDouble(), 1099511627776.0);
  EXPECT_EQ(MVariant(char(-3)).GetFloat(), -3.0f);
  EXPECT_EQ(MVariant(0.1f).GetDouble(), double(0.1f)); // widened, not reparsed
  EXPECT_EQ(MVariant(0.1).GetFloat(), 0.1f);
  EXPECT_EQ(MVariant("1,5").GetDouble(), 1.5); // a comma counts as the decimal point
  EXPECT_EQ(MVariant("2.5e3xyz").GetFloat(), 2500.0f);
  EXPECT_EQ(MVariant("abc").GetDouble(), 0.0);
  EXPECT_EQ(Bytes_({1}).GetDouble(), 0.0);
  // Doubles beyond the float range saturate instead of an undefined narrowing; infinities and NaN pass as they are.
  constexpr float largest = std::numeric_limits<float>::max();
  EXPECT_EQ(MVariant(1e300).GetFloat(), largest);
  EXPECT_EQ(MVariant("-1e39").GetFloat(), -largest);
  EXPECT_EQ(MVariant(double(largest)).GetFloat(), largest);
  EXPECT_EQ(MVariant("inf").GetFloat(), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(MVariant(std::nan("")).GetFloat()));
}

TEST(MVariantTest, TextForms)
{
  struct Case
  {
    char const* what;
    MVariant variant;
    char const* text;
  };
  Case const cases[] = {
      {"64-bit", MVariant(-9223372036854775807LL - 1), "-9223372036854775808"},
      {"8-bit", MVariant(char(-128)), "-128"},
      {"float 0.5", MVariant(0.5f), "0.500000"},
      {"float 1e-7", MVariant(1e-7f), "0.000000"},
      {"float -1e-7", MVariant(-1e-7f), "0.000000"},
      {"float 1234.5", MVariant(1234.5f), "1234.500000"},
      {"double 0.5", MVariant(0.5), "0.5"},
      {"double 1/3", MVariant(1.0 / 3.0), "0.333333333333"},
      {"double 1e20", MVariant(1e20), "1e+20"},
      {"double 123456789012345", MVariant(123456789012345.0), "1.23456789012e+14"},
      {"text", MVariant("as it is"), "as it is"},
      {"buffer abc", Bytes_({'a', 'b', 'c'}), "$YWJj"},
      {"buffer ab", Bytes_({'a', 'b'}), "$YWI="},
      {"buffer FB FF", Bytes_({0xFB, 0xFF}), "$+-8="},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(c.variant.GetString()), c.text) << c.what;

  // A compressed buffer's text is the Base64 of its stored zlib bytes (78 DA: "eN").
  EXPECT_EQ(Text(Bytes_({'a', 'b', 'c'}, 1).GetString()).substr(0, 3), "$eN");

  // Strings take a variant's text.
  MString fromVariant = MVariant(42);
  EXPECT_EQ(Text(fromVariant), "42");
  MStringT<4> small;
  small = MVariant(2.5);
  EXPECT_EQ(Text(MString(small)), "2.5");
}

TEST(MVariantTest, BufferTextAgainstPythonBase64)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<Bytes> samples = {
      {0}, {0xFF}, {0xFB, 0xEF, 0xBE}, DataTest::FromString(StreamTest::SampleBytes(1000, 3))};
  Bytes large;
  for (int i = 0; i < 200000; ++i) // more than one encoding piece
    large.push_back(static_cast<unsigned char>(i * 7 + (i >> 9)));
  samples.push_back(large);
  std::vector<std::string> questions;
  for (Bytes const& s : samples)
    questions.push_back("base64 " + Hex(s));
  std::vector<std::string> answers = Ask(questions);
  for (std::size_t i = 0; i < samples.size(); ++i)
  {
    MVariant buffer = Bytes_(samples[i]);
    EXPECT_EQ(Text(buffer.GetString()), "$" + answers[i]) << i;
    // And back: the text variant decodes to the bytes.
    EXPECT_EQ(Delivered(MVariant(MString(("$" + answers[i]).c_str())), 0, 1), samples[i]) << i;
  }
}

// ---- Comparison ----------------------------------------------------------------------------------------------

TEST(MVariantTest, Compare)
{
  struct Case
  {
    char const* what;
    MVariant a, b;
    int sign;
  };
  Case const cases[] = {
      {"integer 5 and text 5", MVariant(5), MVariant("5"), 0},
      {"float 0.5 and text 0.5", MVariant(0.5f), MVariant("0.5"), 1}, // its text is 0.500000
      {"double 0.5 and text 0.5", MVariant(0.5), MVariant("0.5"), 0},
      {"doubles within 1e-10", MVariant(1.0), MVariant(1.0 + 1e-11), 0},
      {"doubles 1e-9 apart", MVariant(1.0), MVariant(1.0 + 1e-9), -1},
      {"floats", MVariant(1.5f), MVariant(1.25f), 1},
      {"8-bit 5 and 32-bit 5", MVariant(char(5)), MVariant(5), 0},
      {"8-bit 5 and double 5", MVariant(char(5)), MVariant(5.0), 0},
      {"16-bit and 64-bit", MVariant(short(-2)), MVariant(3LL), -1},
      {"64-bit extremes", MVariant(LLONG_MIN), MVariant(LLONG_MAX), -1},
      {"texts a and b", MVariant("a"), MVariant("b"), -1},
      {"case counts", MVariant("a"), MVariant("A"), 1},
      {"diacritics do not", MVariant(MString(u"\u00e9")), MVariant("e"), 0},
      {"shorter buffer first", Bytes_({'a', 'b'}), Bytes_({'a', 'b', 'c'}), -1},
      {"bytes unsigned", Bytes_({0x80}), Bytes_({0x7F}), 1},
      {"equal buffers", Bytes_({1, 2}), Bytes_({1, 2}), 0},
      {"buffer and its text", Bytes_({'a', 'b', 'c'}), MVariant("$YWJj"), 0},
      {"number and buffer", MVariant(1), Bytes_({'1'}), 1}, // "1" against "$MQ=="
      {"NaN and its copy", MVariant(std::nan("")), MVariant(std::nan("")), 0},
      {"float NaNs", MVariant(std::nanf("")), MVariant(std::nanf("")), 0},
      {"NaN after a number", MVariant(std::nan("")), MVariant(1e300), 1},
      {"NaN after infinity", MVariant(std::nan("")), MVariant(HUGE_VAL), 1},
      {"NaN and an integer", MVariant(std::nan("")), MVariant(0), 1},
      {"equal infinities", MVariant(HUGE_VAL), MVariant(HUGE_VAL), 0},
      {"float infinities", MVariant(-HUGE_VALF), MVariant(-HUGE_VALF), 0},
      {"infinities of both signs", MVariant(-HUGE_VAL), MVariant(HUGE_VAL), -1},
      // Stored records can hold infinities; equal ones are the same value, not a NaN difference.
      {"equal float infinities", MVariant(HUGE_VALF), MVariant(HUGE_VALF), 0},
      {"equal double infinities", MVariant(-HUGE_VAL), MVariant(-HUGE_VAL), 0},
      {"float and double infinity", MVariant(HUGE_VALF), MVariant(HUGE_VAL), 0},
      {"infinity and the largest double", MVariant(HUGE_VAL), MVariant(DBL_MAX), 1},
  };
  for (Case const& c : cases)
  {
    int result = c.a.Compare(c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.what;
    int reverse = c.b.Compare(c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.what;
  }
}

// ---- Stored value records ------------------------------------------------------------------------------------

TEST(MVariantTest, RecordExamples)
{
  EXPECT_EQ(Record(MVariant(300LL)), (Bytes{'2', 0x2C, 0x01}));
  EXPECT_EQ(Record(MVariant(-129LL))[0], '2');
  EXPECT_EQ(Record(MVariant(40000))[0], '4');
  EXPECT_EQ(Record(MVariant(2147483648LL))[0], '8');
  EXPECT_EQ(Record(MVariant(5LL)), (Bytes{'1', 5}));
  EXPECT_EQ(Record(MVariant("abc")), (Bytes{'s', 'a', 'b', 'c', 0}));
  EXPECT_EQ(Record(MVariant(MString(u"\u00e9"))), (Bytes{'s', 0xE9, 0}));
  EXPECT_EQ(Record(MVariant(MString(u"\u20ac"))), (Bytes{'u', 3, 0, 0, 0, 0xE2, 0x82, 0xAC}));
  EXPECT_EQ(Record(MVariant()), (Bytes{'s', 0}));

  MVariant nothing = Bytes_({});
  EXPECT_EQ(nothing.GetType(), MVariant::String); // size 0 leaves the empty text
  EXPECT_TRUE(nothing.IsEmpty());
  EXPECT_EQ(Record(nothing), (Bytes{'s', 0}));

  // The 64-bit 300 loads back as a 16-bit variant.
  long long end = 0;
  MVariant back = Loaded(Record(MVariant(300LL)), &end);
  EXPECT_EQ(back.GetType(), MVariant::Int16);
  EXPECT_EQ(back.GetInt64(), 300);
  EXPECT_EQ(end, 3);
}

TEST(MVariantTest, RecordsAgainstPythonStruct)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<MVariant> variants;
  std::vector<std::string> questions;
  for (long long n : {0LL, 1LL, -1LL, 127LL, 128LL, -128LL, -129LL, 300LL, 32767LL, 32768LL, -32768LL, -32769LL,
                      40000LL, 2147483647LL, 2147483648LL, -2147483648LL, -2147483649LL, LLONG_MAX, LLONG_MIN})
  {
    for (MVariant v : {MVariant(n), MVariant(static_cast<int>(n)), MVariant(static_cast<short>(n))})
    {
      variants.push_back(v);
      questions.push_back("int " + std::to_string(v.GetInt64()));
    }
  }
  for (float f : {0.0f, -0.0f, 0.1f, -3.5f, FLT_MAX, FLT_MIN, FLT_TRUE_MIN})
  {
    variants.push_back(MVariant(f));
    questions.push_back("float " + HexFloat(f));
  }
  for (double d : {0.0, 1.0 / 3.0, -1e300, DBL_MIN, 5e-324})
  {
    variants.push_back(MVariant(d));
    questions.push_back("double " + HexFloat(d));
  }
  for (std::u16string text :
       {std::u16string(u""), std::u16string(u"abc"), std::u16string(u"caf\u00e9 \u00ff"), std::u16string(u"\u20ac"),
        std::u16string(u"a\u0100b"), std::u16string(u"\U0001F3B5"), std::u16string(300, u'x')})
  {
    MString string(text.c_str());
    variants.push_back(MVariant(string));
    questions.push_back("text " + Hex(DataTest::FromString(Text(string))));
  }
  variants.push_back(MVariant("literal"));
  questions.push_back("text " + Hex(DataTest::FromString("literal")));
  for (Bytes b : {Bytes{}, Bytes{0}, Bytes{1, 2, 3, 0xFF}, DataTest::FromString(StreamTest::SampleBytes(5000))})
  {
    if (b.empty())
      continue; // an empty buffer is the empty text
    variants.push_back(Bytes_(b));
    questions.push_back("buffer 0 " + Hex(b));
  }

  std::vector<std::string> answers = Ask(questions);
  for (std::size_t i = 0; i < variants.size(); ++i)
  {
    Bytes record = Record(variants[i]);
    EXPECT_EQ(Hex(record), answers[i]) << questions[i];
    // Python's record loads back to an equal value of the narrow kind, ending behind the record.
    Bytes python = FromHex(answers[i]);
    long long end = 0;
    MVariant back = Loaded(python, &end);
    EXPECT_EQ(end, static_cast<long long>(python.size())) << questions[i];
    EXPECT_EQ(back.Compare(variants[i]), 0) << questions[i];
    EXPECT_EQ(Record(back), python) << questions[i];
  }
}

// Numbers and byte-wide texts that fit the writer's buffer are written into it in one step, everything else record
// by record; the bytes must not depend on which way a record took. Values around every edge of that step (integer
// widths and signs, text lengths around the lane widths and the buffer size, characters outside a byte), each saved
// behind 0 to 15 pending bytes of a 16-byte writer, through an 8-byte writer that has no room for a number, and
// through the default writer with its buffer nearly full, against Python's record.
TEST(MVariantTest, RecordsDoNotDependOnTheWritersBuffer)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<MVariant> variants;
  std::vector<std::string> questions;
  for (long long n : std::initializer_list<long long>{0, 1, -1, 127, -128, 128, -129, 255, 32767, -32768, 32768, -32769,
                                                     65535, INT_MAX, INT_MIN, INT_MAX + 1LL, INT_MIN - 1LL,
                                                     0xFFFFFFFFLL, LLONG_MAX, LLONG_MIN})
  {
    // Every kind of integer, given the value truncated to its width.
    for (MVariant v : {MVariant(n), MVariant(static_cast<int>(n)), MVariant(static_cast<short>(n)),
                       MVariant(static_cast<signed char>(n))})
    {
      variants.push_back(v);
      questions.push_back("int " + std::to_string(v.GetInt64()));
    }
  }
  variants.push_back(MVariant(true));
  questions.push_back("int 1");
  for (double d : {0.0, -0.0, 1.5, -1e-30, 3e38, Infinity}) // each also a float
  {
    variants.push_back(MVariant(d));
    questions.push_back("double " + HexFloat(d));
    variants.push_back(MVariant(static_cast<float>(d)));
    questions.push_back("float " + HexFloat(static_cast<float>(d)));
  }
  std::vector<std::unique_ptr<char[]>> literals;
  for (int length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 14, 15, 16, 17, 24, 25, 300, 1020, 1021, 1022, 1023, 1024, 2000})
  {
    std::u16string text;
    for (int i = 0; i < length; ++i)
      text.push_back(char16_t(' ' + (i * 7) % 95));
    variants.push_back(MVariant(MString(text.c_str())));
    questions.push_back("text " + Hex(DataTest::FromString(Text(MString(text.c_str())))));
    // The same characters one byte each from a literal; then with one character, in the middle or at the end,
    // from a byte's upper half or beyond a byte.
    literals.emplace_back(new char[std::size_t(length) + 1]);
    std::copy(text.begin(), text.end(), literals.back().get());
    literals.back()[length] = 0;
    variants.push_back(MVariant(MString::FromStatic(literals.back().get())));
    EXPECT_FALSE(variants.back().GetText().GetView().Wide);
    std::string same = questions.back();
    questions.push_back(same);
    if (length == 0)
      continue;
    for (char16_t c : {u'\u00e9', u'\u00ff', u'\u0100', u'\u20ac'})
      for (int at : {length / 2, length - 1})
      {
        std::u16string changed = text;
        changed[std::size_t(at)] = c;
        MString string(changed.c_str());
        variants.push_back(MVariant(string));
        questions.push_back("text " + Hex(DataTest::FromString(Text(string))));
      }
  }

  std::vector<std::string> answers = Ask(questions);
  ASSERT_EQ(answers.size(), variants.size());
  struct Writer
  {
    long long capacity;
    int pending;
  };
  std::vector<Writer> writers = {{MStreamWriter::DefaultCapacity, 0}, {8, 0}, {8, 5},
                                 {MStreamWriter::DefaultCapacity, 1015}, {MStreamWriter::DefaultCapacity, 1023}};
  for (int pending = 0; pending < 16; ++pending)
    writers.push_back({16, pending});
  for (std::size_t i = 0; i < variants.size(); ++i)
    for (Writer const& w : writers)
    {
      MMemoryStream memory;
      {
        MStreamWriter writer(memory, w.capacity);
        for (int p = 0; p < w.pending; ++p)
          writer.AppendField(char('a' + p % 26));
        variants[i].Save(writer);
        writer.AppendField(char('!')); // the writer's count is right behind the record
      }
      std::string expected;
      for (int p = 0; p < w.pending; ++p)
        expected += char('a' + p % 26);
      expected = Hex(DataTest::FromString(expected)) + answers[i] + "21";
      ASSERT_EQ(Hex(DataTest::Contents(memory)), expected)
          << questions[i].substr(0, 80) << " capacity " << w.capacity << " pending " << w.pending;
    }
}

TEST(MVariantTest, CompressedBuffersAgainstPythonZlib)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<Bytes> samples = {{'x'}, DataTest::FromString(StreamTest::SampleBytes(70000, 5))};
  std::vector<std::string> questions;
  std::vector<Bytes> records;
  for (Bytes const& s : samples)
  {
    Bytes record = Record(Bytes_(s, 1));
    ASSERT_EQ(record[0], 'z');
    records.push_back(record);
    questions.push_back("inflate " + Hex(Bytes(record.begin() + 5, record.end())));
    questions.push_back("compress " + Hex(s));
  }
  std::vector<std::string> answers = Ask(questions);
  for (std::size_t i = 0; i < samples.size(); ++i)
  {
    // zlib format, the count field consistent, the payload inflating to the bytes.
    EXPECT_EQ(answers[2 * i], Hex(samples[i]) + " 3") << i;
    long long count = records[i][1] | records[i][2] << 8 | records[i][3] << 16 | (long long)records[i][4] << 24;
    EXPECT_EQ(count + 5, static_cast<long long>(records[i].size()));
    // Level 9 exactly: the same bytes as Python's zlib.compress(data, 9), when both use one zlib version.
    std::string const& compressed = answers[2 * i + 1];
    std::string version = compressed.substr(0, compressed.find(' '));
    if (version == zlibVersion())
    {
      EXPECT_EQ(compressed.substr(version.size() + 1), Hex(Bytes(records[i].begin() + 5, records[i].end()))) << i;
    }
  }
}

TEST(MVariantTest, LoadChecksEveryField)
{
  struct Case
  {
    char const* what;
    Bytes bytes;
    char const* message;
  };
  Case const cases[] = {
      {"unknown letter", {'x'}, "Unknown variant type."},
      {"letter zero", {0}, "Unknown variant type."},
      {"'b' of 10 bytes with 4 left", {'b', 10, 0, 0, 0, 1, 2, 3, 4}, "Data range not available."},
      {"no letter", {}, "Data range not available."},
      {"'1' without its byte", {'1'}, "Data range not available."},
      {"'2' short", {'2', 1}, "Data range not available."},
      {"'4' short", {'4', 1, 2, 3}, "Data range not available."},
      {"'8' short", {'8', 1, 2, 3, 4, 5, 6, 7}, "Data range not available."},
      {"'f' short", {'f', 0, 0}, "Data range not available."},
      {"'d' short", {'d', 0, 0, 0, 0, 0, 0, 0}, "Data range not available."},
      {"'s' without its zero", {'s', 'a', 'b'}, "Data range not available."},
      {"'s' with nothing", {'s'}, "Data range not available."},
      {"'u' count short", {'u', 1, 0}, "Data range not available."},
      {"'u' negative", {'u', 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
      {"'u' past the end", {'u', 2, 0, 0, 0, 'a'}, "Data range not available."},
      {"'b' negative", {'b', 0, 0, 0, 0x80}, "Data range not available."},
      {"'z' past the end", {'z', 1, 0, 0, 0}, "Data range not available."},
      {"'B' negative", {'B', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "Data range not available."},
      {"'Z' count overflowing the offset",
       {'Z', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0},
       "Data range not available."},
      {"'B' count short", {'B', 1, 0, 0, 0}, "Data range not available."},
  };
  for (Case const& c : cases)
  {
    MVariant variant(12345);
    EXPECT_EQ(ErrorOf([&] { variant = Loaded(c.bytes); }), c.message) << c.what;
    EXPECT_EQ(DataTest::CodeOf([&] { Loaded(c.bytes); }), 0) << c.what;

    // Loading into a variant that held a buffer leaves a valid empty text behind.
    MVariant target = Bytes_({1, 2, 3});
    MBuffer buffer;
    buffer.Attach(const_cast<unsigned char*>(c.bytes.data()), static_cast<long long>(c.bytes.size()));
    EXPECT_THROW(target.Load(buffer, 0), MException) << c.what;
    EXPECT_EQ(target.GetType(), MVariant::String) << c.what;
    EXPECT_TRUE(target.IsEmpty()) << c.what;
    EXPECT_EQ(target.GetBufferObject(), nullptr) << c.what;
  }

  // Offsets outside the data, and a record in the middle of the data.
  Bytes data = {'?', '2', 0x2C, 0x01, 's', 'h', 'i', 0, '!'};
  MBuffer buffer;
  buffer.Attach(data.data(), static_cast<long long>(data.size()));
  MVariant variant;
  EXPECT_EQ(ErrorOf([&] { variant.Load(buffer, -1); }), "Data range not available.");
  EXPECT_EQ(ErrorOf([&] { variant.Load(buffer, 9); }), "Data range not available.");
  EXPECT_EQ(ErrorOf([&] { variant.Load(buffer, LLONG_MAX); }), "Data range not available.");
  EXPECT_EQ(variant.Load(buffer, 1), 4);
  EXPECT_EQ(variant.GetInt32(), 300);
  EXPECT_EQ(variant.Load(buffer, 4), 8);
  EXPECT_EQ(Text(variant.GetString()), "hi");
}

TEST(MVariantTest, TextRecordsOfEveryLengthEndAtTheirZero)
{
  // The zero is looked for sixteen bytes at a time first: texts around that width, each in a buffer that ends right
  // after it (a read past the end would show under the address checks), and the same bytes without the zero.
  for (int length = 0; length <= 40; ++length)
  {
    std::string text;
    for (int i = 0; i < length; ++i)
      text.push_back(char('a' + i % 26));
    Bytes record = {'s'};
    record.insert(record.end(), text.begin(), text.end());
    Bytes unterminated = record;
    record.push_back(0);
    std::unique_ptr<unsigned char[]> exact(new unsigned char[record.size()]);
    std::copy(record.begin(), record.end(), exact.get());
    MBuffer buffer;
    buffer.Attach(exact.get(), static_cast<long long>(record.size()));
    MVariant variant;
    EXPECT_EQ(variant.Load(buffer, 0), length + 2) << length;
    EXPECT_EQ(Text(variant.GetString()), text) << length;
    EXPECT_EQ(ErrorOf([&] { Loaded(unterminated); }), "Data range not available.") << length;
    Bytes followed = record;
    followed.push_back('s'); // a second record follows: the first still ends at its own zero
    followed.push_back(0);
    EXPECT_EQ(Text(Loaded(followed).GetString()), text) << length;
  }
}

// Short texts are read 24 bytes at a time and widened into the string as a whole: every length near that width,
// with 0 to 30 bytes of data behind the record (the buffer ends there, so a read past it shows under the address
// checks), bytes of every 8-bit value widening as Latin-1, and whatever follows the zero left out of the text.
TEST(MVariantTest, ShortTextRecordsWithAnyDataBehindThem)
{
  for (int length = 0; length <= 30; ++length)
    for (int behind = 0; behind <= 30; ++behind)
      for (unsigned char filler : {0x00, 0x41, 0xFF})
      {
        Bytes record = {'s'};
        std::vector<unsigned short> expected;
        for (int i = 0; i < length; ++i)
        {
          unsigned char byte = static_cast<unsigned char>(1 + (i * 37 + length * 11) % 255); // 1 to 255
          record.push_back(byte);
          expected.push_back(byte);
        }
        record.push_back(0);
        record.insert(record.end(), std::size_t(behind), filler);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[record.size()]);
        std::copy(record.begin(), record.end(), exact.get());
        MBuffer buffer;
        buffer.Attach(exact.get(), static_cast<long long>(record.size()));
        MVariant variant("a text held before");
        ASSERT_EQ(variant.Load(buffer, 0), length + 2) << length << " " << behind;
        ASSERT_EQ(variant.GetType(), MVariant::String);
        MStringDetail::View view = variant.GetText().GetView();
        ASSERT_EQ(view.Length, length);
        std::vector<unsigned short> units;
        for (int i = 0; i <= length; ++i)
          units.push_back(static_cast<unsigned short>(view.At(i)));
        expected.push_back(0); // the terminator follows the text
        EXPECT_EQ(units, expected) << length << " " << behind << " " << int(filler);
        EXPECT_EQ(Record(variant), Bytes(record.begin(), record.begin() + length + 2));
      }
}

// 'u' texts are decoded straight into place: every length around the inline array's and the decoder's steps, in
// scripts of every sequence length, with faults the codec's rules decode and sequences cut by the record's end, with
// 0 to 40 bytes of data behind the record (the buffer ends there, so a read past it shows under the address checks)
// that look like more of the text.
// The text is what the codec decodes, in the inline array or in a block of the text's own size.
TEST(MVariantTest, Utf8TextRecordsDecodeStraightIntoPlace)
{
  std::string const pieces[] = {"a", "\xD0\x94", "\xE4\xB8\xAD", "\xF0\x9F\x8E\xB5", " ", "\xC3", "\xEF\xBB\xBF",
                                "\xED\xA0\x80", std::string(1, '\0')};
  std::string const cut[] = {"\xC3", "\xE4\xB8", "\xF0\x9F\x8E"};
  MEncoding::Codec const& utf8 = MEncoding::GetCodec("utf8");
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round)
  {
    std::string text;
    int length = int(random() % 90);
    while (int(text.size()) < length)
      text += pieces[round % 4 == 0 && random() % 8 == 0 ? 5 + random() % 4 : random() % 5];
    if (round % 4 == 1)
      text += cut[random() % std::size(cut)]; // bytes behind may continue it, but are not the text's
    int behind = int(random() % 41);
    unsigned char filler = random() % 2 ? 0x80 : 'z';
    Bytes record = {'u', 0, 0, 0, 0};
    int n = int(text.size());
    std::memcpy(record.data() + 1, &n, 4);
    record.insert(record.end(), text.begin(), text.end());
    record.insert(record.end(), std::size_t(behind), filler);
    std::unique_ptr<unsigned char[]> exact(new unsigned char[record.size()]);
    std::copy(record.begin(), record.end(), exact.get());
    MBuffer buffer;
    buffer.Attach(exact.get(), static_cast<long long>(record.size()));
    MBuffer bytes;
    bytes.Attach(exact.get() + 5, n);
    MStringT<60> expected = utf8.Decode(bytes);
    MVariant variant(round % 3 == 0 ? MVariant(MString(std::string(40, 'h').c_str())) : MVariant(7));
    ASSERT_EQ(variant.Load(buffer, 0), 5 + n) << testing::PrintToString(text);
    ASSERT_EQ(variant.GetType(), MVariant::String);
    MStringT<24> const& loaded = variant.GetText();
    ASSERT_TRUE(loaded == expected) << testing::PrintToString(text);
    ASSERT_EQ(unsigned(loaded.GetView().At(loaded.GetLength())), 0u); // the terminator follows the text
    EXPECT_EQ(loaded.GetHeapBlockSize(), MStringT<24>(expected.GetBuffer(), expected.GetLength()).GetHeapBlockSize())
        << testing::PrintToString(text);
  }
}

// Loading replaces whatever the variant held: texts in each storage mode (a heap text shared with a string that
// keeps it), numbers and buffers, by short and long texts and numbers read with and without data behind them.
TEST(MVariantTest, LoadReplacesWhatTheVariantHeld)
{
  MString shared;
  shared << "a heap text that a string outside the variant shares, too long for its inline array";
  ASSERT_EQ(shared.GetMode(), MString::Heap);
  std::vector<std::function<MVariant()>> const before = {
      [] { return MVariant(); },
      [] { return MVariant("literal"); },
      [] { return MVariant(MString("inline text of 22 char")); },
      [&] { return MVariant(shared); },
      [] { return MVariant(7); },
      [] { return MVariant(2.5); },
      [] { MVariant v; v.SetBuffer("abc", 3, 0); return v; },
  };
  struct Case
  {
    Bytes record;
    MVariant::Type type;
    char const* text;
  };
  std::string const thirty(30, 'x');
  Case const cases[] = {
      {{'s', 'a', 'b', 'c', 0}, MVariant::String, "abc"},
      {{'s', 0}, MVariant::String, ""},
      {{'s', 0xE9, 0}, MVariant::String, "\xc3\xa9"},
      {{'4', 0x2C, 0x01, 0, 0}, MVariant::Int32, "300"},
      {{'1', 0xFF}, MVariant::Int8, "-1"},
      {{'d', 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, MVariant::Double, "1.5"},
      {{'u', 2, 0, 0, 0, 0xC3, 0xA9}, MVariant::String, "\xc3\xa9"},
  };
  for (bool padded : {false, true})
    for (Case const& c : cases)
      for (std::size_t b = 0; b < before.size(); ++b)
      {
        Bytes record = c.record;
        if (padded)
          record.insert(record.end(), 32, 'p');
        MVariant variant = before[b]();
        EXPECT_EQ(variant.Load(Over(record), 0), static_cast<long long>(c.record.size()));
        EXPECT_EQ(variant.GetType(), c.type) << b << " " << c.text;
        EXPECT_EQ(Text(variant.GetString()), c.text) << b << " " << padded;
        EXPECT_EQ(variant.GetBufferObject(), nullptr);
        EXPECT_EQ(shared.GetReferenceCount(), 1) << b << " " << c.text; // a shared text held before is let go
        if (c.type != MVariant::String)
        {
          EXPECT_TRUE(variant.GetText().IsEmpty()) << b << " " << c.text;
        }
      }
  Bytes longText = {'s'};
  longText.insert(longText.end(), thirty.begin(), thirty.end());
  longText.push_back(0);
  longText.insert(longText.end(), 32, 'p');
  for (std::size_t b = 0; b < before.size(); ++b)
  {
    MVariant variant = before[b]();
    EXPECT_EQ(variant.Load(Over(longText), 0), 32);
    EXPECT_EQ(Text(variant.GetString()), thirty) << b;
  }
  EXPECT_EQ(Text(shared), "a heap text that a string outside the variant shares, too long for its inline array");
  EXPECT_EQ(shared.GetReferenceCount(), 1);
}

// A number, a buffer and a text share the variant's storage: every way one kind can replace another (copies, moves,
// loads with and without data behind the record, clearing, resetting, appending) must leave the new kind whole,
// show the empty text for every kind but text, and let go of what was there: a shared text's count comes back, and
// the 600-byte blocks of the heap texts come from the C heap, where a lost one is a leak the sanitizer reports.
TEST(MVariantTest, EveryKindReplacesEveryKindByEveryWay)
{
  std::string const longText(300, 'h');
  MString shared(longText.c_str());
  ASSERT_EQ(shared.GetMode(), MString::Heap);
  struct Kind
  {
    char const* name;
    std::function<MVariant()> make;
    MVariant::Type type;
  };
  std::vector<Kind> const kinds = {
      {"empty", [] { return MVariant(); }, MVariant::String},
      {"literal", [] { return MVariant("lit"); }, MVariant::String},
      {"inline", [] { return MVariant(MString("inline text of 22 char")); }, MVariant::String},
      {"heap", [&] { return MVariant(MString(longText.c_str())); }, MVariant::String},
      // Its block, freed by a load over it, is the one the next text of its size takes: stale characters show.
      {"heap 25", [] { return MVariant(MString(std::string(25, 'q').c_str())); }, MVariant::String},
      {"shared", [&] { return MVariant(shared); }, MVariant::String},
      {"emptied heap",
       [&]
       {
         MVariant v;
         MStringT<24>& text = v.ResetText();
         text.AppendString(longText.data(), int(longText.size()));
         text.Delete(0, int(longText.size()));
         EXPECT_EQ(text.GetMode(), MString::Heap);
         return v;
       },
       MVariant::String},
      // Texts beyond 8 bits load from 'u' records: decoded inline, decoded inline but longer than the variant's
      // inline array, and decoded into a block.
      {"wide", [] { return MVariant(MString(u"\u20acuro")); }, MVariant::String},
      {"wide 25", [] { return MVariant(MString(std::u16string(25, u'\u0101').c_str())); }, MVariant::String},
      {"wide 40", [] { return MVariant(MString(std::u16string(40, u'\u0101').c_str())); }, MVariant::String},
      {"int8", [] { return MVariant(char(-5)); }, MVariant::Int8},
      {"int16", [] { return MVariant(short(-300)); }, MVariant::Int16},
      {"int32", [] { return MVariant(70000); }, MVariant::Int32},
      {"int64", [] { return MVariant(-(1LL << 40)); }, MVariant::Int64},
      {"float", [] { return MVariant(0.5f); }, MVariant::Float},
      {"double", [] { return MVariant(2.5); }, MVariant::Double},
      {"buffer", [] { return Bytes_({1, 2, 3}); }, MVariant::Buffer},
      {"compressed buffer", [] { return Bytes_({1, 2, 3}, 1); }, MVariant::Buffer},
  };
  std::vector<std::string> texts;
  for (Kind const& kind : kinds)
    texts.push_back(Text(kind.make().GetString()));
  auto expect = [&](MVariant const& v, std::size_t k, std::string const& what)
  {
    EXPECT_EQ(v.GetType(), kinds[k].type) << what;
    EXPECT_EQ(Text(v.GetString()), texts[k]) << what;
    EXPECT_EQ(Text(v.GetText()), kinds[k].type == MVariant::String ? texts[k] : "") << what;
    EXPECT_EQ(v.GetBufferObject() != nullptr, kinds[k].type == MVariant::Buffer) << what;
    EXPECT_EQ(v.IsCompressed(), std::string(kinds[k].name) == "compressed buffer") << what;
    EXPECT_EQ(v.IsEmpty(), kinds[k].type == MVariant::String && texts[k].empty()) << what;
  };
  std::size_t const empty = 0;
  for (std::size_t from = 0; from < kinds.size(); ++from)
  {
    for (std::size_t to = 0; to < kinds.size(); ++to)
    {
      std::string what = std::string(kinds[from].name) + " replaced by " + kinds[to].name;
      {
        MVariant const source = kinds[to].make();
        MVariant v = kinds[from].make();
        v = source;
        expect(v, to, what + ", copied");
        expect(source, to, what + ", the copy's source");
        MVariant constructed(source);
        expect(constructed, to, what + ", copy-constructed");
      }
      {
        MVariant v = kinds[from].make();
        MVariant source = kinds[to].make();
        v = std::move(source);
        expect(v, to, what + ", moved");
        expect(source, empty, what + ", moved from");
        MVariant constructed(std::move(v));
        expect(constructed, to, what + ", move-constructed");
        expect(v, empty, what + ", move-constructed from");
      }
      Bytes record = Record(kinds[to].make());
      for (int padding : {0, 32})
      {
        Bytes data = record;
        data.insert(data.end(), std::size_t(padding), 'p');
        MVariant v = kinds[from].make();
        EXPECT_EQ(v.Load(Over(data), 0), static_cast<long long>(record.size())) << what;
        expect(v, to, what + ", loaded with " + std::to_string(padding) + " bytes behind");
      }
      EXPECT_EQ(shared.GetReferenceCount(), 1) << what;
    }
    std::string what = kinds[from].name;
    MVariant cleared = kinds[from].make();
    cleared.Clear();
    expect(cleared, empty, what + ", cleared");
    MVariant reset = kinds[from].make();
    reset.ResetText().AppendString("z", 1);
    EXPECT_EQ(reset.GetType(), MVariant::String) << what;
    EXPECT_EQ(Text(reset.GetText()), "z") << what;
    MVariant appended = kinds[from].make();
    appended.AppendString("x");
    EXPECT_EQ(Text(appended.GetText()), (kinds[from].type == MVariant::String ? texts[from] : "") + "x") << what;
    EXPECT_EQ(appended.GetBufferObject(), nullptr) << what;
    EXPECT_EQ(shared.GetReferenceCount(), 1) << what;
  }
}

TEST(MVariantTest, LoadedKinds)
{
  struct Case
  {
    Bytes bytes;
    MVariant::Type type;
    bool compressed;
    char const* text;
  };
  Case const cases[] = {
      {{'1', 0xFF}, MVariant::Int8, false, "-1"},
      {{'8', 1, 0, 0, 0, 0, 0, 0, 0x80}, MVariant::Int64, false, "-9223372036854775807"},
      {{'s', 0xE9, 0}, MVariant::String, false, "\xc3\xa9"}, // Latin-1 widening
      {{'u', 2, 0, 0, 0, 0xC3, 0xA9}, MVariant::String, false, "\xc3\xa9"},
      {{'u', 0, 0, 0, 0}, MVariant::String, false, ""},
      {{'b', 3, 0, 0, 0, 'a', 'b', 'c'}, MVariant::Buffer, false, "$YWJj"},
      {{'B', 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}, MVariant::Buffer, false, "$YWJj"},
      {{'z', 3, 0, 0, 0, 'a', 'b', 'c'}, MVariant::Buffer, true, "$YWJj"}, // kept as stored
      {{'b', 0, 0, 0, 0}, MVariant::Buffer, false, "$"},
  };
  for (Case const& c : cases)
  {
    MVariant v = Loaded(c.bytes);
    EXPECT_EQ(v.GetType(), c.type) << c.text;
    EXPECT_EQ(v.IsCompressed(), c.compressed) << c.text;
    EXPECT_EQ(Text(v.GetString()), c.text);
  }
  MVariant emptyBuffer = Loaded({'b', 0, 0, 0, 0});
  EXPECT_TRUE(emptyBuffer.IsEmpty());
  // A loaded buffer owns its bytes.
  Bytes record = {'b', 2, 0, 0, 0, 7, 8};
  MVariant owned = Loaded(record);
  record[5] = 0;
  EXPECT_EQ(owned.GetBufferObject()->GetBytes()[0], 7);
  EXPECT_FALSE(owned.GetBufferObject()->IsAttached());
}

// ---- Buffers -------------------------------------------------------------------------------------------------

TEST(MVariantTest, BuffersMoveInPiecesOf65536)
{
  Bytes data = DataTest::FromString(StreamTest::SampleBytes(200000, 9));
  MVariant packed = Bytes_(data, 1);
  EXPECT_TRUE(packed.IsCompressed());
  EXPECT_LT(packed.GetBufferObject()->GetSize(), 200000);

  StreamTest::ByteSink sink;
  EXPECT_EQ(packed.GetBuffer(sink, 0, 1, LLONG_MAX), 200000); // decompress is not consulted for a buffer
  EXPECT_EQ(sink.Calls, (std::vector<long long>{65536, 65536, 65536, 3392}));
  EXPECT_EQ(DataTest::FromString(sink.Bytes), data);

  StreamTest::ByteSink limited;
  EXPECT_EQ(packed.GetBuffer(limited, 1, 1, 70000), 70000);
  EXPECT_EQ(limited.Calls, (std::vector<long long>{65536, 4464}));

  MVariant plain = Bytes_(data);
  StreamTest::ByteSink whole;
  EXPECT_EQ(plain.GetBuffer(whole, 1, 1, 100), 100);
  EXPECT_EQ(whole.Calls, (std::vector<long long>{100})); // plain bytes in one write
  EXPECT_EQ(Delivered(plain, 0, 0), data);

  StreamTest::ExpectError([&] { MVariant(2.5).GetBuffer(whole, 1, 1, 10); }, "Not a buffer variant.", 0);
  EXPECT_EQ(Delivered(MVariant(), 1, 1), Bytes{});
}

// A memory stream at its end takes the inflated bytes straight into its block in large reads, one in the middle
// of its bytes through pieces: at every size around those reads' edges and under every kind of bound both must hold
// what any other stream is written.
TEST(MVariantTest, CompressedBuffersInflateIntoMemoryStreamsAsIntoAnyStream)
{
  for (std::size_t size : {std::size_t(1), std::size_t(65535), std::size_t(65536), std::size_t(65537),
                           std::size_t(131073), std::size_t(200000), std::size_t(5 << 20) + 3})
  {
    Bytes const data = DataTest::FromString(StreamTest::SampleBytes(size, unsigned(size % 97)));
    MVariant const packed = Bytes_(data, 1);
    ASSERT_TRUE(packed.IsCompressed());
    for (long long bound : {LLONG_MAX, (long long)size, (long long)size - 1, 65536LL, 131073LL})
    {
      SCOPED_TRACE(::testing::Message() << "size " << size << ", bound " << bound);
      long long const expected = std::min<long long>((long long)size, bound);
      StreamTest::ByteSink sink;
      ASSERT_EQ(packed.GetBuffer(sink, 1, 1, bound), expected);
      EXPECT_EQ(DataTest::FromString(sink.Bytes), Bytes(data.begin(), data.begin() + expected));
      // After three bytes of its own, and from position 1 of them.
      for (long long from : {3, 1})
      {
        MMemoryStream memory;
        memory.Write("xyz", 3);
        memory.Seek(from, MStream::FromStart);
        ASSERT_EQ(packed.GetBuffer(memory, 1, 1, bound), expected) << from;
        EXPECT_EQ(memory.GetPosition(), from + expected);
        ASSERT_EQ(memory.GetSize(), std::max<long long>(3, from + expected));
        EXPECT_EQ(memory.GetData()[0], 'x');
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + expected, memory.GetData() + from)) << from;
      }
    }
  }

  // A corrupt stream reports the zlib error into a memory stream too.
  MMemoryStream memory;
  EXPECT_EQ(ErrorOf([&] { CompressedRecord({0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF}).GetBuffer(memory, 1, 1, LLONG_MAX); }),
            "Source compressed stream has invalid content.");
}

TEST(MVariantTest, TextVariantsDecodeAndInflateOnlyWhenThatWorks)
{
  Bytes data = DataTest::FromString("settings in a text attribute");
  MVariant packed = Bytes_(data, 1);
  MString packedText = packed.GetString(); // "$" + Base64 of the zlib bytes
  MString plainText = Bytes_(data).GetString();
  MBuffer const& stored = *packed.GetBufferObject();
  Bytes zlib(stored.GetBytes(), stored.GetBytes() + stored.GetSize());

  struct Case
  {
    char const* what;
    MVariant text;
    char decompress, requirePrefix;
    Bytes expected;
  };
  Case const cases[] = {
      {"$ zlib, inflated", MVariant(packedText), 1, 1, data},
      {"$ zlib, kept", MVariant(packedText), 0, 1, zlib},
      {"$ plain with decompress: not zlib, delivered as decoded", MVariant(plainText), 1, 1, data},
      {"$ plain", MVariant(plainText), 0, 1, data},
      {"hexadecimal pairs without $", MVariant("0aff10"), 1, 1, {0x0A, 0xFF, 0x10}},
      {"Base64 without $ when no prefix is required", MVariant("YWJj"), 0, 0, {'a', 'b', 'c'}},
      {"$ alone", MVariant("$"), 1, 1, {}},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(Delivered(c.text, c.decompress, c.requirePrefix), c.expected) << c.what;
  }
  EXPECT_EQ(Delivered(MVariant(packedText), 1, 1, 8), Bytes(data.begin(), data.begin() + 8));
  StreamTest::ExpectError([&] { Delivered(MVariant("xyz"), 1, 1); }, "Invalid character to be converted to a number.",
                          0);
}

TEST(MVariantTest, InflationIsCapped)
{
  long long const cap = MDataLimits::MaxInflatedBytes;
  Bytes bomb = ZlibZeros(cap + 1);
  ASSERT_LT(bomb.size(), 4u << 20); // a few bytes of outside data
  MVariant variant = CompressedRecord(bomb);

  // With the largest bound the cap applies and going past it is an error, not a silent cut.
  CountingSink sink;
  StreamTest::ExpectError([&] { variant.GetBuffer(sink, 1, 1, LLONG_MAX); },
                          "Source compressed stream has invalid content.", 256);
  EXPECT_EQ(sink.Total, cap);
  // A caller that knows a smaller bound gets its bytes quietly.
  CountingSink bounded;
  EXPECT_EQ(variant.GetBuffer(bounded, 1, 1, 1000), 1000);
  EXPECT_EQ(bounded.Total, 1000);
  // Exactly the cap is allowed.
  CountingSink full;
  EXPECT_EQ(CompressedRecord(ZlibZeros(cap)).GetBuffer(full, 1, 1, LLONG_MAX), cap);

  // A text holding the bomb does not fall back to its raw bytes either: nothing is delivered.
  MVariant text = CompressedRecord(bomb);
  MVariant asText(text.GetString());
  StreamTest::ByteSink nothing;
  StreamTest::ExpectError([&] { asText.GetBuffer(nothing, 1, 1, LLONG_MAX); },
                          "Source compressed stream has invalid content.", 256);
  EXPECT_TRUE(nothing.Bytes.empty());
}

TEST(MVariantTest, CorruptCompressedBufferReportsTheZlibError)
{
  Bytes zlib = {0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF};
  StreamTest::ByteSink sink;
  EXPECT_EQ(ErrorOf([&] { CompressedRecord(zlib).GetBuffer(sink, 1, 1, LLONG_MAX); }),
            "Source compressed stream has invalid content.");
}

// ---- Lifetime and changes ------------------------------------------------------------------------------------

TEST(MVariantTest, CopiesShareTextsAndDuplicateBuffers)
{
  MVariant buffer = Bytes_({1, 2, 3}, 0);
  MVariant copy(buffer);
  ASSERT_NE(copy.GetBufferObject(), nullptr);
  EXPECT_NE(copy.GetBufferObject(), buffer.GetBufferObject());
  EXPECT_NE(copy.GetBufferObject()->GetData(), buffer.GetBufferObject()->GetData());
  EXPECT_EQ(copy.Compare(buffer), 0);

  MVariant assigned(7);
  assigned = buffer;
  EXPECT_EQ(assigned.GetType(), MVariant::Buffer);
  assigned = MVariant(2.5);
  EXPECT_EQ(assigned.GetBufferObject(), nullptr);
  MVariant& alias = assigned;
  assigned = alias; // self-assignment keeps the value
  EXPECT_EQ(assigned.GetDouble(), 2.5);
  MVariant selfBuffer = Bytes_({4, 5});
  MVariant& selfAlias = selfBuffer;
  selfBuffer = selfAlias;
  EXPECT_EQ(selfBuffer.GetBufferObject()->GetBytes()[1], 5);

  MVariant moved(std::move(copy));
  EXPECT_EQ(moved.GetType(), MVariant::Buffer);
  EXPECT_EQ(copy.GetType(), MVariant::String);
  EXPECT_TRUE(copy.IsEmpty());

  // A long text lives in a shared block: copying and assigning text variants allocates nothing.
  MVariant text(MString("a text long enough to need a heap block of its own, far beyond the inline room"));
  if (MAllocationCounter::IsAvailable())
  {
    MAllocationCounter counter;
    MVariant textCopy(text);
    MVariant textAssigned;
    textAssigned = text;
    MVariant literal("literal text");
    MVariant literalCopy(literal);
    EXPECT_EQ(counter.GetCount(), 0);
    EXPECT_EQ(textCopy.Compare(text), 0);
  }
}

TEST(MVariantTest, BuffersAndTheirCompressionGoWithEveryCopyMoveAndOverwrite)
{
  // The buffer object and the number share the variant's storage: the kind alone says which is there. Every way a
  // value can arrive over every kind must leave the right kind, bytes and compression, and free what was replaced.
  Bytes const plain = {1, 2, 3, 4};
  auto check = [&](MVariant const& v, MVariant::Type type, bool compressed, char const* what)
  {
    EXPECT_EQ(v.GetType(), type) << what;
    EXPECT_EQ(v.IsCompressed(), compressed) << what;
    EXPECT_EQ(v.GetBufferObject() != nullptr, type == MVariant::Buffer) << what;
    if (type == MVariant::Buffer)
    {
      EXPECT_EQ(Delivered(v, 1, 0), plain) << what;
    }
  };
  std::vector<std::pair<char const*, std::function<MVariant()>>> const kinds = {
      {"int64", [] { return MVariant(-(1LL << 40)); }},
      {"double", [] { return MVariant(2.5); }},
      {"text", [] { return MVariant(MString("a text too long to be kept inside the string object")); }},
      {"plain buffer", [&] { return Bytes_(plain, 0); }},
      {"compressed buffer", [&] { return Bytes_(plain, 1); }},
  };
  for (auto const& [targetName, makeTarget] : kinds)
    for (char compress : {0, 1})
    {
      std::string what = std::string(targetName) + (compress ? " given a compressed buffer" : " given a buffer");
      MVariant const source = Bytes_(plain, compress);
      MVariant assigned = makeTarget();
      assigned = source;
      check(assigned, MVariant::Buffer, compress, (what + ", copied").c_str());
      check(source, MVariant::Buffer, compress, (what + ", the source").c_str());
      MVariant moved = makeTarget();
      MVariant taken = source;
      moved = std::move(taken);
      check(moved, MVariant::Buffer, compress, (what + ", moved").c_str());
      check(taken, MVariant::String, false, (what + ", moved from").c_str());
      MVariant constructed(std::move(moved));
      check(constructed, MVariant::Buffer, compress, (what + ", move-constructed").c_str());
      check(moved, MVariant::String, false, (what + ", move-constructed from").c_str());

      // A buffer replaced by each other kind.
      MVariant overwritten = source;
      overwritten = makeTarget();
      EXPECT_EQ(overwritten.Compare(makeTarget()), 0) << what;
      EXPECT_EQ(overwritten.IsCompressed(), std::string(targetName) == "compressed buffer") << what;
      MVariant reset = source;
      reset.SetBuffer(plain.data(), static_cast<long long>(plain.size()), char(1 - compress));
      check(reset, MVariant::Buffer, !compress, (what + ", set again").c_str());
    }

  // Records read over a buffer: a number, a text and a buffer of the other compression.
  MMemoryStream stream;
  {
    MStreamWriter writer(stream);
    MVariant(short(-300)).Save(writer);
    MVariant("text").Save(writer);
    Bytes_(plain, 0).Save(writer);
  }
  MBuffer records;
  records.Attach(stream.GetData(), stream.GetSize());
  MVariant loaded = Bytes_(plain, 1);
  long long at = loaded.Load(records, 0);
  EXPECT_EQ(loaded.GetType(), MVariant::Int16);
  EXPECT_EQ(loaded.GetInt32(), -300);
  EXPECT_EQ(loaded.GetBufferObject(), nullptr);
  loaded = Bytes_(plain, 1);
  at = loaded.Load(records, at);
  EXPECT_EQ(Text(loaded.GetString()), "text");
  loaded = Bytes_(plain, 1);
  loaded.Load(records, at);
  check(loaded, MVariant::Buffer, false, "a plain buffer record read over a compressed buffer");
}

TEST(MVariantTest, AppendStringClearAndEmptiness)
{
  MVariant text("ab");
  text.AppendString("cd");
  EXPECT_EQ(Text(text.GetString()), "abcd");
  MVariant number(5);
  number.AppendString("x"); // the number is dropped
  EXPECT_EQ(number.GetType(), MVariant::String);
  EXPECT_EQ(Text(number.GetString()), "x");
  MVariant buffer = Bytes_({1});
  buffer.AppendString("y");
  EXPECT_EQ(buffer.GetBufferObject(), nullptr);
  EXPECT_EQ(Text(buffer.GetString()), "y");

  struct Case
  {
    char const* what;
    MVariant variant;
    bool empty;
  };
  Case const cases[] = {
      {"empty text", MVariant(""), true},    {"text", MVariant(" "), false}, {"zero", MVariant(0), false},
      {"double zero", MVariant(0.0), false}, {"buffer", Bytes_({0}), false}, {"default", MVariant(), true},
  };
  for (Case const& c : cases)
    EXPECT_EQ(c.variant.IsEmpty(), c.empty) << c.what;

  MVariant cleared = Bytes_({1, 2});
  cleared.Clear();
  EXPECT_EQ(cleared.GetType(), MVariant::String);
  EXPECT_TRUE(cleared.IsEmpty());

  // Readers fill a value through ResetText: whatever the variant held is gone, and a text it shared stays whole.
  MVariant shared(MString("a text too long to be kept inside the string object"));
  MVariant copy = shared;
  for (MVariant* held : {&buffer, &number, &shared})
  {
    *held = Bytes_({7});
    held->ResetText().AppendString("z", 1);
    EXPECT_EQ(held->GetType(), MVariant::String);
    EXPECT_EQ(held->GetBufferObject(), nullptr);
    EXPECT_EQ(Text(held->GetString()), "z");
  }
  shared = MVariant(MString("a text too long to be kept inside the string object"));
  shared.ResetText().AppendString("z", 1);
  EXPECT_EQ(Text(shared.GetString()), "z");
  EXPECT_EQ(Text(copy.GetString()), "a text too long to be kept inside the string object");
}

TEST(MVariantTest, TypedGet)
{
  MVariant v(2.6);
  MString text;
  int i32 = 0;
  bool flag = false;
  short i16 = 0;
  float f = 0;
  long long i64 = 0;
  v.Get(text);
  v.Get(i32);
  v.Get(flag);
  v.Get(i16);
  v.Get(f);
  v.Get(i64);
  EXPECT_EQ(Text(text), "2.6");
  EXPECT_EQ(i32, 3);
  EXPECT_TRUE(flag);
  EXPECT_EQ(i16, 3);
  EXPECT_EQ(f, 2.6f);
  EXPECT_EQ(i64, 3);
}
