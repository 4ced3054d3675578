// Fuzz target: reverb structure texts. Any text must either compile into a tree (or into nothing, for a text without
// elements) or be refused with exactly one of the language's six messages, with no leak either way; a compiled tree
// must then generate its settings for two channels, initialise and process a block on both paths without trapping.
//
// The language limits neither nesting nor repeat products by design (its texts come from the program), so inputs
// nested deeper than 64 lists or whose counts multiply past 10,000 processors are skipped rather than run, and the
// compile is given a memory limit of 256 MB (far under libFuzzer's 2 GB resident limit, ASan's overhead included):
// a text whose processors' state would pass it is refused with the compiler's message before any state is built.
//
// Input: one control byte (bit 7: UTF-16 text; bits 0-6: the value of "#", 0 to 127), then the text.
#include "MFuzzSupport.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  constexpr int MaxDepth = 64;
  constexpr long long MaxProcessors = 10000;
  constexpr std::size_t MemoryLimitBytes = std::size_t(256) << 20;

  bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
  bool IsLetter(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // An upper bound of what compiling the text would build and how deeply it would nest, read the way the compiler
  // reads elements: parameter texts skipped, a count of 0 counted as 1, every "[" nesting.
  bool WithinLimits(std::vector<MChar> const& all, int count)
  {
    std::vector<unsigned> text;
    for (MChar c : all)
      if (c.Code > 32)
        text.push_back(c.Code);
    std::vector<long long> multipliers{1};
    long long total = 1;
    std::size_t i = 0;
    while (i < text.size())
    {
      unsigned c = text[i];
      if (c == ';')
      {
        ++i;
        continue;
      }
      if (c == ']')
      {
        if (multipliers.size() > 1)
          multipliers.pop_back();
        ++i;
        continue;
      }
      long long n = 1;
      if (c == '#')
      {
        n = count;
        ++i;
      }
      else if (IsDigit(c))
      {
        n = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
          n = n > 100 ? 101 : n * 10 + (text[i] - '0');
      }
      if (n > 100 || i >= text.size())
        return true; // refused at this point
      if (n < 1)
        n = 1;
      if (IsLetter(text[i]))
        while (i < text.size() && (IsLetter(text[i]) || IsDigit(text[i])))
          ++i;
      else if (text[i] != '[')
        return true; // refused at this point
      if (i < text.size() && text[i] == '(')
      {
        int depth = 0;
        do
        {
          depth += text[i] == '(' ? 1 : (text[i] == ')' ? -1 : 0);
          ++i;
        } while (i < text.size() && depth > 0);
      }
      long long const instances = multipliers.back() * n;
      total += instances;
      if (total > MaxProcessors)
        return false;
      if (i < text.size() && text[i] == '[')
      {
        multipliers.push_back(instances);
        if (int(multipliers.size()) - 1 > MaxDepth)
          return false;
        ++i;
      }
    }
    return true;
  }

  bool IsLanguageMessage(MStringT<60> const& message)
  {
    for (char const* exact : {"Incorrect algorithm - multiply without parent processor.",
                              "Count above 100 cannot be accepted.", "Unexpected end of the algorithm.",
                              "Algorithm needs more than 256 MB of memory."})
      if (message == exact)
        return true;
    struct Pattern
    {
      char const* head;
      char const* tail;
    };
    for (Pattern p : {Pattern{"Incorrect algorithm definition at '", "'."}, Pattern{"Unknown processor '", "'."},
                      Pattern{"Could not add '", "', parent doesn't accept subprocessors."}})
    {
      MStringT<60> head(p.head), tail(p.tail);
      int const length = message.GetLength();
      if (length >= head.GetLength() + tail.GetLength() &&
          MStringT<60>::CompareStringsCS(message, 0, head, 0, head.GetLength()) == 0 &&
          MStringT<60>::CompareStringsCS(message, length - tail.GetLength(), tail, 0, tail.GetLength()) == 0)
        return true;
    }
    return false;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0)
    return 0;
  MFuzzSupport::SilenceAlerts();
  bool const wide = (data[0] & 0x80) != 0;
  int const count = data[0] & 0x7F;
  std::vector<MChar> characters = MFuzzSupport::Characters(data + 1, size - 1, wide);
  if (!WithinLimits(characters, count))
    return 0;
  MStringT<60> text(characters.data(), int(characters.size()));

  MRS::GeneratorSettings gs;
  gs.sampleRate = 48000;
  gs.channelCount = 2;
  gs.seed = count;
  MRS::MemoryLimit limit;
  limit.bytes = MemoryLimitBytes;
  limit.settings = gs;
  limit.channels = 2;

  std::unique_ptr<MRS::Processor> tree;
  try
  {
    tree = MRS::Construct(text, count, limit);
  }
  catch (MException const& e)
  {
    Check(IsLanguageMessage(e.GetMessage()));
    Check(e.GetContext().IsEmpty() && e.GetCode() == 0);
    return 0;
  }
  if (!tree)
    return 0;

  MRS::Settings records[2];
  for (int c = 0; c < 2; ++c)
  {
    records[c].Generate(*tree, gs, 1024 * c, c ? &records[0] : nullptr);
    tree->Initialize(c, records[c]);
  }
  float left[16], right[16];
  for (int i = 0; i < 16; ++i)
    left[i] = right[i] = float(i) - 8.0f;
  float* channels[2] = {left, right};
  tree->ProcessMultiChannel(channels, channels, 16, 2);
  tree->ProcessChannel(0, left, left, 16);
  Check(tree->GetDelay(0) >= 0);
  tree->Reset();
  return 0;
}
