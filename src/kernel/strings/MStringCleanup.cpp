/*
 * Takes strings apart into parts, words and integers, and rebuilds them in shortened or
 * sentence-case form. Word extraction takes runs of ASCII letters and digits, while shortening and
 * sentence case go by whitespace. Shortening splits into a list, edits the list's items and joins
 * them again; sentence case edits one trimmed copy. The state kept between calls is one constant
 * empty string.
 */
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"

#include <cstdint>
#include <memory>

namespace MStringDetail
{
  namespace
  {
    // The value of empty parts, one object for every split (copies of it are the empty literal).
    MStringT<60> const& EmptyPart() noexcept
    {
      static MStringT<60> const empty;
      return empty;
    }
  } // namespace

  // Reads an optional '-' and then digits up to the first other character, so "-12px" gives -12
  // and a part without digits gives 0. The range from start to start + count must lie inside text.
  int ParseSplitInteger(View text, int start, int count) noexcept
  {
    int i = start;
    int end = start + count;
    bool negative = false;
    if (i < end && text.At(i) == '-')
    {
      negative = true;
      ++i;
    }
    std::uint32_t value = 0; // wraps in 32 bits, like the stored module-bank texts always did
    for (; i < end && IsAsciiDigit(text.At(i)); ++i)
      value = value * 10u + (text.At(i) - '0');
    return static_cast<int>(negative ? 0u - value : value);
  }

  void Split(MStringT<60> const& text, MChar separator, MStringList& list)
  {
    text.SplitT(MStringT<60>::CutOffClassificators::SpecificCharacter(separator), list, EmptyPart());
  }

  namespace
  {
    inline bool IsWordCharacter(unsigned c) noexcept
    {
      return IsAsciiLetter(c) || IsAsciiDigit(c);
    }

    // Each pass takes one word; with joinNumbers it also takes the purely numeric words that
    // follow, with a single space before each. "Room 12, 3b" then gives "Room 12" and "3b".
    template<class C>
    void ExtractWordsFrom(C const* chars, int n, MStringList& list, bool joinNumbers)
    {
      if (n <= 0)
        return;
      // A word is never longer than the text (a joined space replaces at least one separator), so the scratch
      // needs n characters; long pasted or file texts get it from the heap instead of the stack.
      constexpr int StackCharacters = 512;
      MChar stackWord[StackCharacters];
      std::unique_ptr<MChar[]> heapWord;
      MChar* word = stackWord;
      if (n > StackCharacters)
      {
        heapWord.reset(new MChar[std::size_t(n)]);
        word = heapWord.get();
      }
      auto code = [chars](int i) { return CodeOf(chars[i]); };
      int pos = 0;
      while (pos < n)
      {
        while (pos < n && !IsWordCharacter(code(pos)))
          ++pos;
        int length = 0;
        while (pos < n && IsWordCharacter(code(pos)))
          word[length++] = MChar(static_cast<unsigned short>(code(pos++)));
        while (joinNumbers)
        {
          int next = pos;
          while (next < n && !IsWordCharacter(code(next)))
            ++next;
          if (next == n)
          {
            pos = n; // trailing separators are consumed: no empty word follows
            break;
          }
          if (IsAsciiLetter(code(next)))
            break;
          int digitsEnd = next;
          while (digitsEnd < n && IsAsciiDigit(code(digitsEnd)))
            ++digitsEnd;
          // Digits that run into a letter, as in "3b", belong to a word of their own; pos has not
          // moved, so the next pass picks them up.
          if (digitsEnd < n && IsAsciiLetter(code(digitsEnd)))
            break;
          word[length++] = MChar(' ');
          for (int i = next; i < digitsEnd; ++i)
            word[length++] = MChar(static_cast<unsigned short>(code(i)));
          pos = digitsEnd;
        }
        list.Add(MStringT<60>(word, length));
      }
    }
  } // namespace

  void ExtractWords(View text, MStringList& list, bool joinNumbers)
  {
    if (text.Wide)
      ExtractWordsFrom(text.Chars(), text.Length, list, joinNumbers);
    else
      ExtractWordsFrom(text.Bytes(), text.Length, list, joinNumbers);
  }

  namespace
  {
    MStringT<60> JoinCut(MStringList const& words, int cap)
    {
      MStringList cut;
      cut.AllocateUp(words.GetCount());
      for (int i = 0; i < words.GetCount(); ++i)
        cut.Add(words[i].GetSubString(0, cap));
      return cut.GetString();
    }
  } // namespace

  // A text that fits is returned unchanged. Otherwise whitespace is dropped and words are
  // capitalised; if that is still too long, words are cut to the largest common cap that fits.
  // "alpha beta pi" with maxLength 8 has word lengths 5, 4 and 2: cap 4 needs 10, cap 3 needs 8,
  // giving "AlpBetPi".
  MStringT<60> GetSmartShortened(MStringT<60> const& text, int maxLength)
  {
    if (text.GetLength() <= maxLength)
      return text;
    MStringList words;
    text.SplitT(MStringT<60>::CutOffClassificators::Whitespace(), words, EmptyPart());
    long long total = 0;
    int longest = 0;
    for (int i = 0; i < words.GetCount(); ++i)
    {
      MStringT<60>& word = words[i];
      unsigned first = word.GetCharacter(0).Code;
      // The unsigned subtraction wraps for codes below 'a', so one comparison tests both ends of
      // the range.
      if (first - 'a' < 26u)
      {
        word.PrepareToModifyAndResize(word.GetLength());
        word.GetWritableBuffer()[0] = MChar(static_cast<unsigned short>(first - 32));
      }
      total += word.GetLength();
      if (word.GetLength() > longest)
        longest = word.GetLength();
    }
    if (total <= maxLength)
      return words.GetString();
    // A cap equal to the longest word cuts nothing and total has ruled that out, so the search
    // starts one below.
    if (longest >= 2)
      for (int cap = longest - 1; cap >= 1; --cap)
      {
        long long sum = 0;
        for (int i = 0; i < words.GetCount(); ++i)
          sum += words[i].GetLength() < cap ? words[i].GetLength() : cap;
        if (sum <= maxLength)
          return JoinCut(words, cap);
      }
    // Even one character per word is too many here, so just the first maxLength initials are kept.
    return JoinCut(words, 1).GetSubString(0, maxLength);
  }

  // After trimming and raising the first letter, the next ASCII letter or digit decides. If it is
  // lower case, later capitals stay: "my PDF file" becomes "My PDF file". Otherwise the rest is
  // lowered: "hELLO WORLD" becomes "Hello world".
  MStringT<60> GetSentence(MStringT<60> const& text)
  {
    MStringT<60> result(text);
    result.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
    result.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
    int n = result.GetLength();
    if (n == 0)
      return result;
    MChar* chars = result.GetWritableBuffer(); // private and 16-bit after the trimming
    if (unsigned(chars[0].Code) - 'a' < 26u)
      chars[0] = MChar(static_cast<unsigned short>(chars[0].Code - 32));
    if (n >= 2)
      for (int i = 1; i < n; ++i)
        if (IsAsciiLetter(chars[i].Code) || IsAsciiDigit(chars[i].Code))
        {
          if (unsigned(chars[i].Code) - 'a' < 26u)
            return result; // already in sentence case
          break;
        }
    for (int i = 1; i < n; ++i)
      if (unsigned(chars[i].Code) - 'A' < 26u)
        chars[i] = MChar(static_cast<unsigned short>(chars[i].Code + 32));
    return result;
  }
} // namespace MStringDetail
