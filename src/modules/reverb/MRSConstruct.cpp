/*
 * Parses a structure text by recursive descent and builds the processor tree while reading.
 * ConstructTree strips blanks and decides whether the result needs an enclosing serial group;
 * Construct_ then eats elements from the front of the shared text and calls itself for each
 * bracketed list. The text is passed by reference, so what one call leaves unread is where its
 * caller continues. An optional tally travels through the same calls and stops the build by
 * exception once the estimates exceed the limit. Two small helpers read values out of parameter
 * texts.
 */
#include "modules/reverb/MRSConstruct.h"

#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "modules/reverb/MRSTokens.h"

#include <climits>

namespace MRS
{
  namespace
  {
    // TakeCount also saturates against this value, one step above it, so that an overlong number
    // still fails the check in Construct_.
    constexpr int MaxCount = 100;

    bool IsDigit(MChar c) noexcept { return c.Code >= '0' && c.Code <= '9'; }
    bool IsLetter(MChar c) noexcept { return (c.Code >= 'a' && c.Code <= 'z') || (c.Code >= 'A' && c.Code <= 'Z'); }

    [[noreturn]] void Fail(char const* message)
    {
      throw MException(MStringT<60>(), MStringT<60>(message), 0);
    }
    [[noreturn]] void Fail(char const* pattern, MStringT<60> const& text)
    {
      throw MException(MStringT<60>(), MStringFormatter(pattern).arg(text), 0);
    }

    /// The length of the run of characters from `start` that `matches` accepts.
    template<class Matches>
    int RunLength(MStringT<60> const& text, int start, Matches matches) noexcept
    {
      int end = start;
      while (end < text.GetLength() && matches(text[end]))
        ++end;
      return end - start;
    }

    /// Removes a leading count and answers it (1 without one); `counted` tells whether there was one. Digit runs
    /// saturate a step above the limit: any longer number is refused like 101.
    int TakeCount(MStringT<60>& text, int count, bool& counted)
    {
      counted = true;
      if (text[0] == '#')
      {
        text.Delete(0, 1);
        return count;
      }
      int digits = RunLength(text, 0, IsDigit);
      if (digits == 0)
      {
        counted = false;
        return 1;
      }
      int n = 0;
      // "99999" goes 9, 99, 999, 101, 101: once n passes the limit it is pinned, so no digit run
      // can overflow the int.
      for (int i = 0; i < digits; ++i)
        n = n > MaxCount ? MaxCount + 1 : n * 10 + (text[i].Code - '0');
      text.Delete(0, digits);
      return n;
    }

    /// Removes a parameter text in parentheses from the front of `text` and answers it without them; the ")" that
    /// closes is the one met at depth 1. Without a closing ")" the rest of the text is the parameter text.
    MStringT<60> TakeParameters(MStringT<60>& text)
    {
      // The "(" at index 0 is already counted. For "(0.5;30)s" the closing ")" is at 7, so six
      // characters are returned and "s" remains.
      int depth = 1;
      for (int i = 1; i < text.GetLength(); ++i)
      {
        if (text[i] == '(')
          ++depth;
        else if (text[i] == ')' && --depth == 0)
        {
          MStringT<60> parameters = text.GetSubString(1, i - 1);
          text.Delete(0, i + 1);
          return parameters;
        }
      }
      MStringT<60> parameters = text.GetSubString(1, INT_MAX);
      text = MStringT<60>();
      return parameters;
    }

    std::unique_ptr<Processor> ConstructTree(MStringT<60>& text, int count, MemoryTally* tally)
    {
      // Construct_ does not skip blanks itself, so this must come before it. Blanks inside
      // parameter texts go too.
      text.CutOffInsideT(MStringT<60>::CutOffClassificators::Whitespace());
      if (text.IsEmpty())
        return nullptr;
      // Construct_ refuses a count of 2 or more without a parent, so a leading count gets its
      // group up front. Even "1s" therefore yields a group.
      if (text[0] == '#' || IsDigit(text[0]))
      {
        auto group = std::make_unique<Serial>();
        Construct_(text, count, group.get(), 0, tally);
        return group;
      }
      // Without a parent this stops after the first element. Whatever text is left, even a single
      // ";", makes the result a group.
      std::unique_ptr<Processor> head = Construct_(text, count, nullptr, 0, tally);
      if (text.IsEmpty())
        return head;
      auto group = std::make_unique<Serial>();
      if (head)
      {
        group->Add(*head);
        // The group owns the head from here on; releasing it prevents a second delete.
        head.release();
      }
      Construct_(text, count, group.get(), 0, tally);
      return group;
    }

    /// Charges `processor`'s estimate to the tally; fails when the total passes the limit.
    void Charge(MemoryTally* tally, Processor const& processor)
    {
      if (!tally)
        return;
      MemoryLimit const& limit = *tally->limit;
      std::size_t const bytes = processor.EstimateBytes(limit.settings, limit.channels);
      // The sum is tested by subtraction so that it cannot wrap, and the first test keeps the
      // subtraction from going below zero. With a limit of 100 and 70 used, 30 more passes and 40
      // fails.
      if (bytes > limit.bytes || tally->used > limit.bytes - bytes)
        throw MException(MStringT<60>(), MStringFormatter("Algorithm needs more than {0} MB of memory.")
                                             .arg(static_cast<long long>(limit.bytes >> 20)),
                         0);
      tally->used += bytes;
    }
  } // namespace

  std::unique_ptr<Processor> Construct(MStringT<60> text, int count)
  {
    return ConstructTree(text, count, nullptr);
  }

  std::unique_ptr<Processor> Construct(MStringT<60> text, int count, MemoryLimit const& limit)
  {
    // The tally holds a pointer to the caller's limit, which is enough because both outlive the
    // build.
    MemoryTally tally{&limit, 0};
    return ConstructTree(text, count, &tally);
  }

  std::unique_ptr<Processor> Construct_(MStringT<60>& text, int count, Processor* parent, int depth,
                                        MemoryTally* tally)
  {
    while (!text.IsEmpty())
    {
      if (text[0] == ';')
      {
        text.Delete(0, 1);
        continue;
      }
      // This ends the current list; the caller resumes right after the bracket.
      if (text[0] == ']')
      {
        text.Delete(0, 1);
        return nullptr;
      }

      bool counted = false;
      int const n = TakeCount(text, count, counted);
      if (counted)
      {
        if (!parent && n >= 2)
          Fail("Incorrect algorithm - multiply without parent processor.");
        if (n > MaxCount)
          Fail("Count above 100 cannot be accepted.");
        // Besides reporting the error, this guards the text[0] reads below, as TakeCount may have
        // emptied the text.
        if (text.IsEmpty())
          Fail("Unexpected end of the algorithm.");
      }

      MStringT<60> name;
      // For "[" the name stays empty and the bracket stays in the text, to be opened as a child
      // list below.
      if (text[0] != '[')
      {
        if (!IsLetter(text[0]))
          Fail("Incorrect algorithm definition at '{0}'.", text);
        int length = RunLength(text, 0, [](MChar c) { return IsLetter(c) || IsDigit(c); });
        name = text.GetSubString(0, length);
        text.Delete(0, length);
      }
      MStringT<60> parameters;
      if (!text.IsEmpty() && text[0] == '(')
        parameters = TakeParameters(text);

      for (int i = 1; i <= n; ++i)
      {
        std::unique_ptr<Processor> processor = CreateProcessor(name);
        if (!parameters.IsEmpty())
          processor->LoadParameters(parameters);
        // The estimate is taken after LoadParameters because a processor's state can depend on its
        // parameters, and before the processor joins the tree.
        Charge(tally, *processor);
        // The plain pointer is still needed for the child list after release() has emptied the
        // unique_ptr.
        Processor* const built = processor.get();
        if (parent)
        {
          // Ownership passes only after Add succeeds; on refusal the unique_ptr still destroys the
          // processor as the exception leaves.
          if (!parent->Add(*built))
            Fail("Could not add '{0}', parent doesn't accept subprocessors.", name);
          processor.release();
        }
        if (!text.IsEmpty() && text[0] == '[')
        {
          if (i < n)
          {
            // Every instance but the last reads its own copy of the list, so each gets an equal subtree.
            MStringT<60> list = text.GetSubString(1, INT_MAX);
            Construct_(list, count, built, depth + 1, tally);
          }
          else
          {
            // The last instance reads the shared text itself, which moves it past the closing
            // bracket for the elements that follow.
            text.Delete(0, 1);
            Construct_(text, count, built, depth + 1, tally);
          }
        }
        // Without a parent n is at most 1 here, so returning inside the loop drops no repeats.
        if (!parent)
          return processor;
      }
    }
    return nullptr;
  }

  bool NextParameterPlease(MStringT<60>& text)
  {
    int const length = text.GetLength();
    for (int i = 0; i < length; ++i)
      if (text[i] == ';')
      {
        // "0.5;30" becomes "30" and answers false; "0.5;" becomes empty and answers true. Without
        // a ";" the old value stays in the text, so callers must go by the answer.
        text.Delete(0, i + 1);
        return text.IsEmpty();
      }
    return true;
  }

  int IntegerParameter(MStringT<60> const& text) noexcept
  {
    bool const negative = text.GetLength() > 0 && text[0] == '-';
    long long value = 0;
    for (int i = negative ? 1 : 0; i < text.GetLength() && IsDigit(text[i]); ++i)
      if (value <= INT_MAX)
        value = value * 10 + (text[i].Code - '0');
    if (negative)
      value = -value;
    return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : int(value));
  }
} // namespace MRS
