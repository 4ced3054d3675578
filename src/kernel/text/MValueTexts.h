#pragma once

// The short texts of physical quantities shown beside knobs, on axes, in menus and in the tuner: times,
// percentages, notes, gains, frequencies, notes of frequencies with their cents, panorama positions and phases, and
// the reading of a frequency text. Their thresholds and wording are what users see.
//
// Numbers use '.' as the decimal point; a number printed with decimals whose magnitude is below 1e-6 prints as 0
// without a sign; "rounded" means to the nearest whole number, ties to even, taken as 32-bit (MRoundToInt32).
// Every function returns a new string, never throws except for exhausted memory, and may be called from any
// thread; all of them allocate or may allocate, so none belongs on the audio thread.

#include "kernel/strings/MString.h"

/// Time and percent texts. The object holds nothing: every instance gives the same texts.
class MLocale
{
public:
  /// The languages and countries by name (defined with the keyword tables, values/MEnumerations.h).
  struct Language;
  struct Country;

  /// A time in seconds as milliseconds with " ms": below 1e-10 s in magnitude "0 ms"; below 0.1 ms three decimals,
  /// below 1 ms two, below 10 ms one, else rounded. The sign is kept: -0.005 gives "-5.0 ms", 2 gives "2000 ms".
  MStringT<60> TimeToStringMS(double seconds) const;

  /// An axis label of whole milliseconds: 0 gives "0 s"; with preferMilliseconds and a part below a second,
  /// "1500ms"; otherwise the whole seconds with " s" (2000 gives "2 s"), or with a comma and the part below a second
  /// as three digits less their trailing zeros, and no unit (1500 gives "1,5", 1005 gives "1,005"). A negative time
  /// writes its sign once, the digits being those of its magnitude (-1500 gives "-1,5").
  MStringT<60> TimeToStringMSInt(int milliseconds, char preferMilliseconds) const;

  /// A ratio as percent: one decimal from 0.01 in magnitude ("50.0%"), else two ("0.50%", "0.00%").
  MStringT<60> PercentsToString(double ratio) const;

  /// As PercentsToString with an explicit '+' above 1e-10 ("+50.0%"; 0 gives "0.00%").
  MStringT<60> PercentsToStringPlus(double ratio) const;
};

/// The note names of the octave from C, sharps only: "C", "C#", "D", ... "B".
extern char const* const MNoteNames[12];

/// A MIDI note number as name and octave: 60 gives "C4", 0 gives "C-1". Negative numbers continue the octaves
/// downwards (-1 gives "B-2").
MStringT<60> MNoteToString(int note);

/// A linear gain in decibels with " dB": one decimal from 10 dB in magnitude, else two ("-6.02 dB"); a gain below
/// 1e-10 (zero and negatives included) gives "silence".
MStringT<60> MVOLUMETOSTRING(double gain);

/// As MVOLUMETOSTRING without the unit, and "-inf" in place of "silence".
MStringT<60> MVOLUMETOSTRING_NODB(double gain);

/// A frequency in Hz: "0 Hz" below 9.9999e-6 in magnitude; then 4, 3, 2 or 1 decimals up to just below 1, 10, 100
/// and 1000 Hz, rounded up to just below 10 kHz ("1000 Hz"), and above that kHz with one decimal ("12.3 kHz").
MStringT<60> MFREQUENCYTOSTRING(double frequency);

/// The frequency a text shows: the number at its start (',' read as '.'; none gives 0), times 1000 when the text
/// holds "kHz" in any letter case. Reads every text MFREQUENCYTOSTRING writes as the value it shows.
double MSTRINGTOFREQUENCY(MStringT<60> const& text);

/// The nearest note of a frequency, as name and octave (440 gives "A4"). The empty text for not-a-number, a
/// frequency of 0 or less, and notes below C-101 or beyond 32 bits.
MStringT<60> MFREQUENCYTOSTRINGASNOTE(double frequency);

/// The deviation of a frequency from its nearest note in cents, "+20 cents", "0 cents", "-20 cents"; the empty text
/// where MFREQUENCYTOSTRINGASNOTE gives it.
MStringT<60> MFREQUENCYTOSTRINGASCENTS(double frequency);

/// Note, octave and cents: 445 gives "A4 (+20 cents)"; the empty text where MFREQUENCYTOSTRINGASNOTE gives it.
MStringT<60> MFREQUENCYTOSTRINGASNOTEWITHCENTS(double frequency);

/// A panorama position -1..+1: "center" below 1e-10 in magnitude, else the rounded percent with "% right" or
/// "% left" ("50% right", "100% left").
MStringT<60> MPANTOSTRING(double pan);

/// A phase as a fraction of a cycle: rounded degrees, the degree sign and the percent with one decimal,
/// "90° (25.0%)"; below 1e-10 in magnitude "0° (0%)".
MStringT<60> MPHASETOSTRING(double phase);
