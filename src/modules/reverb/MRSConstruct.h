#pragma once

// The structure language: a reverb network written as text and compiled into a processor tree.
//
//   text     := element { ";" } ...      elements follow each other; ";" may separate them, any number of times
//   element  := [ count ] head [ "(" parameters ")" ] [ "[" children "]" ]
//   count    := digits | "#"             "#" is the count argument of Construct; at most 100
//   head     := name | "["               a name is ASCII letters and digits starting with a letter; "[" alone opens
//                                        an anonymous serial group
//
// Names are looked up in the token table (MRSTokens.h) without regard to ASCII letter case. Every character of
// code 32 or less is removed first, so blanks join what they separate ("s s" is the unknown name "ss"). An unclosed
// "(" takes the rest of the text as parameter text, an unclosed "[" the rest as children. Repeated elements each
// get their own copy of their child list. A count of 0 builds nothing and looks no name up; a child list after it
// is then read as an anonymous serial group of its own at the same level ("0s[s]" is serial [serial [s]]).
//
// Errors raise MException with the message as its text, an empty context and code 0:
//   "Incorrect algorithm - multiply without parent processor."   a count of 2 or more where no group takes it
//   "Count above 100 cannot be accepted."
//   "Unexpected end of the algorithm."                           the text ends after a count
//   "Incorrect algorithm definition at '{0}'."                   {0} the rest of the text from the bad character
//   "Unknown processor '{0}'."
//   "Could not add '{0}', parent doesn't accept subprocessors."
// and, from a compile with a memory limit only:
//   "Algorithm needs more than {0} MB of memory."                {0} the limit in whole MB
// A failed call leaves nothing behind: whatever it built is destroyed before the error passes on.
//
// Nesting is not limited: structure texts come from the program itself (the reverb module compiles "r", without a
// memory limit), never from outside. A caller that ever compiles a user's text must limit depth first and give a
// memory limit: counts multiply, and each processor's state grows with its parameters (an "fdn" holds up to 256
// lines), so a short text can ask for gigabytes. The limit is checked before each processor is made, against the sum
// of the estimates (Processor::EstimateBytes) of those made so far and this one, so the state is never built and the
// tree's objects stay far below the limit.
//
// Threads: no shared state; any thread (processors are built on it).

#include "modules/reverb/MRSProcessor.h"

#include <memory>

namespace MRS
{
  /// Compiles a structure text (taken by value: the caller's string is unchanged); `count` is the value of "#".
  /// Null for a text without elements (empty, blanks or ";" only). A text that is one element gives that processor
  /// alone; a text that begins with a count, or has more than its head element, gives a serial group of them.
  /// Throws MException (see the top of this file). [allocates]
  std::unique_ptr<Processor> Construct(MStringT<60> text, int count);

  /// The memory limit of a compile: the most bytes the initialised tree may be estimated to hold, for records
  /// generated with `settings` for `channels` channels.
  struct MemoryLimit
  {
    std::size_t bytes = 0;
    GeneratorSettings settings;
    int channels = 2;
  };

  /// Construct within a memory limit: throws "Algorithm needs more than {0} MB of memory." (code 0, as the other
  /// errors) as soon as the estimates of the processors built so far and the next one exceed it. [allocates]
  std::unique_ptr<Processor> Construct(MStringT<60> text, int count, MemoryLimit const& limit);

  /// What a compile with a limit has used of it.
  struct MemoryTally
  {
    MemoryLimit const* limit = nullptr;
    std::size_t used = 0;
  };

  /// The recursive worker: consumes elements from the front of `text`. With a parent it adds every element up to
  /// the end of the text or a "]" (which it consumes) to the parent and returns null; without one it returns the
  /// first element that yields a processor, or null at the end of the text or at a "]". `depth` is 0 at the top and
  /// one more per nested list; it limits nothing. `tally`, when given, is charged each processor's estimate before
  /// the processor is made. Throws MException. [allocates]
  std::unique_ptr<Processor> Construct_(MStringT<60>& text, int count, Processor* parent, int depth,
                                        MemoryTally* tally = nullptr);

  /// Steps a parameter text to its next value: without a ";" the text stays and the answer is true; otherwise
  /// everything up to and including the first ";" is removed, and the answer is true when nothing is left. True
  /// thus means "no next value".
  bool NextParameterPlease(MStringT<60>& text);

  /// The integer at the start of a parameter text: an optional "-" and the decimal digits after it, reading
  /// stopping at the first other character (0 without digits); values beyond the int range give its ends.
  int IntegerParameter(MStringT<60> const& text) noexcept;
} // namespace MRS
