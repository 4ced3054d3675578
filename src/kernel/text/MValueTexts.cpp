/*
 * Turns numbers into short display texts: a precision is picked from the magnitude, the number is
 * printed and the unit appended. Several functions answer near-zero input with fixed wording
 * first. The functions from frequency to note share RoundedNote, which takes the logarithm and
 * refuses input without a note; the caller then splits the whole part into name and octave, or
 * turns the fraction into cents. Nothing is kept between calls.
 */
#include "kernel/text/MValueTexts.h"

#include "kernel/text/MRounding.h"
#include "kernel/text/MStringFormatter.h"

#include <cmath>

char const* const MNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

namespace
{
  // 20 / ln 10, and 12 / ln 2: decibels and semitones from natural logarithms.
  constexpr double DecibelsPerNeper = 8.685889638065037;
  constexpr double SemitonesPerNeper = 17.31234049066756;

  MStringT<60> Number(double value, int decimals)
  {
    return MStringT<60>::InitializeFloat(value, char(decimals));
  }

  // pitchClass must lie in 0 to 11: it indexes the table unchecked, so callers reduce it first.
  MStringT<60> NoteName(long long pitchClass)
  {
    return MStringT<60>::FromStatic(MNoteNames[pitchClass]);
  }

  MStringT<60> Degree()
  {
    MStringT<60> degree;
    degree << MChar(0x00B0);
    return degree;
  }

  // The fractional note number of a frequency plus offset (69 for the MIDI note, 1269 to keep the cents functions
  // clear of negative numbers), rounded; false where the note texts are empty.
  bool RoundedNote(double frequency, double offset, double& note, int& rounded)
  {
    // Written as a negation so that not-a-number is refused along with zero and negatives, before
    // the logarithm.
    if (!(frequency > 0))
      return false;
    note = std::log(frequency * (1.0 / 440.0)) * SemitonesPerNeper + offset;
    if (!MRoundsIntoInt32(note))
      return false;
    rounded = MRoundToInt32(note);
    return true;
  }

  MStringT<60> Decibels(double gain, bool unit)
  {
    // Callers have already answered gains below 1e-10, zero included, so the logarithm stays
    // finite. A gain of 0.1 gives -20 and one decimal.
    double d = std::log(gain) * DecibelsPerNeper;
    MStringT<60> text = Number(d, std::fabs(d) >= 10 ? 1 : 2);
    if (unit)
      text << " dB";
    return text;
  }
} // namespace

MStringT<60> MLocale::TimeToStringMS(double seconds) const
{
  double a = std::fabs(seconds);
  if (a < 1e-10)
    return "0 ms";
  int decimals = a < 1e-4 ? 3 : a < 1e-3 ? 2 : a < 1e-2 ? 1 : 0;
  MStringT<60> text = Number(1000 * seconds, decimals);
  text << " ms";
  return text;
}

MStringT<60> MLocale::TimeToStringMSInt(int milliseconds, char preferMilliseconds) const
{
  if (milliseconds == 0)
    return "0 s";
  // Widened before negating, because the magnitude of the lowest 32-bit value does not fit an int.
  long long value = milliseconds;
  long long magnitude = value < 0 ? -value : value;
  int remainder = int(magnitude % 1000);
  MStringT<60> text;
  if (preferMilliseconds && remainder != 0)
  {
    text << value << "ms";
    return text;
  }
  // The sign is written apart because the whole seconds may be 0: -500 has to become "-0,5".
  if (value < 0)
    text << "-";
  text << magnitude / 1000;
  if (remainder == 0)
  {
    text << " s";
    return text;
  }
  char digits[4] = {char('0' + remainder / 100), char('0' + remainder / 10 % 10), char('0' + remainder % 10), 0};
  // The remainder is not 0 here, so a nonzero digit stops the loop: 50 is "050" and is cut to
  // "05".
  int length = 3;
  while (digits[length - 1] == '0')
    --length;
  text << ",";
  text.AppendString(digits, length);
  return text;
}

MStringT<60> MLocale::PercentsToString(double ratio) const
{
  return MStringT<60>::Format(std::fabs(ratio) >= 0.01 ? "{0.1}%" : "{0.2}%").arg(100 * ratio);
}

MStringT<60> MLocale::PercentsToStringPlus(double ratio) const
{
  return MStringT<60>::Format(std::fabs(ratio) >= 0.01 ? "{0+.1}%" : "{0+.2}%").arg(100 * ratio);
}

MStringT<60> MNoteToString(int note)
{
  // Floor division and modulo, so notes below 0 stay inside the name table and count octaves downwards.
  long long n = note;
  // The remainder takes the sign of n, hence the added 12: -1 gives pitch class 11, and (-1 - 11)
  // / 12 - 1 is octave -2.
  long long pitchClass = ((n % 12) + 12) % 12;
  long long octave = (n - pitchClass) / 12 - 1;
  MStringT<60> text = NoteName(pitchClass);
  text << octave;
  return text;
}

MStringT<60> MVOLUMETOSTRING(double gain)
{
  if (gain < 1e-10)
    return "silence";
  return Decibels(gain, true);
}

MStringT<60> MVOLUMETOSTRING_NODB(double gain)
{
  if (gain < 1e-10)
    return "-inf";
  return Decibels(gain, false);
}

MStringT<60> MFREQUENCYTOSTRING(double frequency)
{
  double a = std::fabs(frequency);
  if (a < 9.9999e-6)
    return "0 Hz";
  if (!(a < 9999.9999999999))
  {
    MStringT<60> text = Number(frequency / 1000, 1);
    text << " kHz";
    return text;
  }
  // Each limit lies a hair below its power of ten, so a value that arithmetic left just short of
  // 10 is treated as 10 and gets two decimals.
  int decimals = a < 0.9999999999 ? 4 : a < 9.9999999999 ? 3 : a < 99.9999999999 ? 2 : a < 999.9999999999 ? 1 : 0;
  MStringT<60> text = Number(frequency, decimals);
  text << " Hz";
  return text;
}

double MSTRINGTOFREQUENCY(MStringT<60> const& text)
{
  double value = text.GetDouble();
  if (text.SearchT("kHz") >= 0)
    value *= 1000;
  return value;
}

MStringT<60> MFREQUENCYTOSTRINGASNOTE(double frequency)
{
  double note;
  int n;
  if (!RoundedNote(frequency, 69, note, n) || n < -1200)
    return MStringT<60>();
  // Adding a hundred octaves keeps % and / on nonnegative numbers: 440 gives 1269, name index 9
  // and octave 105 - 101 = 4.
  long long shifted = n + 1200LL;
  MStringT<60> text = NoteName(shifted % 12);
  text << (shifted / 12 - 101);
  return text;
}

MStringT<60> MFREQUENCYTOSTRINGASCENTS(double frequency)
{
  double note;
  int m;
  // The offset already includes the 1200, so this is the same lower limit as n < -1200 above. The
  // fraction note - m is at most half a semitone, which keeps the cents within -50 to 50.
  if (!RoundedNote(frequency, 1269, note, m) || m < 0)
    return MStringT<60>();
  return MStringT<60>::Format("{0+} cents").arg(MRoundToInt32((note - m) * 100));
}

MStringT<60> MFREQUENCYTOSTRINGASNOTEWITHCENTS(double frequency)
{
  double note;
  int m;
  if (!RoundedNote(frequency, 1269, note, m) || m < 0)
    return MStringT<60>();
  return MStringT<60>::Format("{0}{1} ({2+} cents)")
    .arg(NoteName(m % 12))
    .arg(m / 12 - 101)
    .arg(MRoundToInt32((note - m) * 100));
}

MStringT<60> MPANTOSTRING(double pan)
{
  if (std::fabs(pan) < 1e-10)
    return "center";
  MStringT<60> text;
  if (pan > 0)
    (text = Number(100 * pan, 0)) << "% right";
  else
    (text = Number(-100 * pan, 0)) << "% left";
  return text;
}

MStringT<60> MPHASETOSTRING(double phase)
{
  // Near zero has its own wording, since this format would write the percent as "0.0%".
  if (std::fabs(phase) >= 1e-10)
    return MStringT<60>::Format("{0}{1} ({2.1}%)").arg(MRoundToInt32(360 * phase)).arg(Degree()).arg(100 * phase);
  return MStringT<60>::Format("0{0} (0%)").arg(Degree());
}
