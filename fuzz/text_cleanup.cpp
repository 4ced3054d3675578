// Fuzz target: the text clean-up that meets outside text (file names, preset names, pasted and file text, XML
// character data): entity decoding, mark-up stripping, splitting, word extraction, shortening, sentence case,
// natural order and the similarity scores.
//
// Input: one control byte, then the text. Bit 0 of the control byte reads the text as UTF-16 (little-endian pairs)
// instead of one character per byte; the control byte also gives the length limit of the shortening.
#include "MFuzzSupport.h"
#include "data/codecs/MEscapeConvertor.h"
#include "kernel/containers/MExtendedType.h"
#include "kernel/strings/MStringList.h"

#include <cstdint>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  int Sign(int v)
  {
    return (v > 0) - (v < 0);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 16)
    return 0;
  bool wide = (data[0] & 1) != 0;
  MString text = MFuzzSupport::Text(data + 1, size - 1, wide);
  int length = text.GetLength();

  MEscapeConvertor convertor;
  MString decoded = convertor.ConvertEscapeSequencies(text);
  Check(decoded.GetLength() <= length);

  MString stripped(text);
  stripped.CutOffHTMLTags();
  Check(stripped.GetLength() <= length);

  MStringList parts;
  text.Split(',', parts);
  Check(parts.GetCount() <= length);
  MStaticList<MExtendedType<int>, 32> numbers;
  text.SplitT(MString::CutOffClassificators::SpecificCharacter(';'), numbers, MExtendedType<int>(0));
  Check(numbers.GetCount() <= length);

  for (char join : {0, 1})
  {
    MStringList words;
    text.ExtractWords(words, join);
    for (MString const& word : words)
      Check(word.GetLength() <= length);
    MStringList again;
    text.ExtractWords(again, join);
    Check(words.GetSimilarity_Words(again) == 2147483647);
  }

  MString shortened = text.GetSmartShortened(data[0] >> 1);
  Check(shortened.GetLength() <= (length <= (data[0] >> 1) ? length : (data[0] >> 1)));
  MString sentence = text.GetSentence();
  Check(sentence.GetLength() <= length);

  // Natural order of the two halves is antisymmetric and gives 0 for a text against itself.
  MString left = text.GetSubString(0, length / 2);
  MString right = text.GetSubString(length / 2, length);
  Check(MStringList::CompareAlphaNum(text, text) == 0);
  Check(Sign(MStringList::CompareAlphaNum(left, right)) == -Sign(MStringList::CompareAlphaNum(right, left)));
  Check(Sign(MStringList::CompareAlphaNumFileList(left, right)) ==
        -Sign(MStringList::CompareAlphaNumFileList(right, left)));
  (void)left.GetSimilarity_SubStringsT(right);
  (void)MString::MaxSubString(text, length / 3, right, length);

  MString cleaned(text);
  cleaned.CutOffInsideT(MString::CutOffClassificators::BadCharacter());
  cleaned.CutOffFromBeginningT(MString::CutOffClassificators::WhitespaceAndNumber());
  cleaned.CutOffFromEndT(MString::CutOffClassificators::Whitespace());
  cleaned.RemoveDiacritics();
  cleaned.WhiteSpaceToSpace();
  Check(cleaned.GetLength() <= length);
  return 0;
}
