#!/usr/bin/python3
"""Generates the modules' built-in documentation table: the help texts modules read by key (MGlobals::
LoadDocumentation). The texts are kept here; the table source is what the library compiles.

  generate_module_documentation.py            print the table source
  generate_module_documentation.py --check F  compare F with a fresh run and check the entries
"""
import sys

# Key, text. Texts are 7-bit; "<name>...</name>" marks the parameter's name in the editor's help.
ENTRIES = [
    ("F_BandMenuCrossover",
     "<name>Crossover</name> defines how the input is split into bands, one band per output line. Analog splits "
     "by frequency with zero latency; Analog LP keeps the Analog magnitudes with linear phase; Linear-phase and "
     "Hybrid split by frequency with linear-phase filters; Level splits by the level that Level value sets; "
     "Panorama and Mid/Side split by stereo position or by the mid and side signals; Spectrum splits each "
     "frequency component by its level and Tonal/Transient by how suddenly it rises. The bands add up to the "
     "input."),
    ("Cross_Slope",
     "<name>Slope</name> defines the steepness of the frequency splits of the Analog kinds, from 6 dB per octave "
     "(the bands add up exactly) to 120 dB per octave."),
    ("Cross_Level",
     "<name>Level value</name> is the level that the Level crossover splits: the bands whose ranges hold it pass, "
     "the others are attenuated. A change glides over one block."),
    ("Cross_LevelSlope",
     "<name>Level slope</name> defines how sharply the level-driven and spectral crossovers move a signal from "
     "one band to the next around each band limit."),
    ("Cross_TransientRelease",
     "<name>Transient release</name> defines how long a detected onset keeps a component in the transient band "
     "of the Tonal/Transient crossover."),
    ("Cross_TransientResolution",
     "<name>Transient resolution</name> defines the time window over which the Tonal/Transient crossover "
     "measures how suddenly a component rises."),
    ("Cross_Smoothing",
     "<name>Smoothing</name> averages the levels of neighbouring frequency components before the spectral "
     "crossovers split them, so that the split follows the broad spectrum rather than single peaks."),
    ("Cross_SpectralResolution",
     "<name>Spectral resolution</name> defines the frequency resolution of the spectral crossovers: higher "
     "values separate close components better but react later and add latency."),
    ("Cross_Tone",
     "<name>Tone</name> tilts the levels the spectral crossovers see, in dB per octave: positive values send high "
     "frequencies towards the louder bands, negative values low frequencies."),
    ("P_SignalMergerMode",
     "Mix adds the input to the previous ones. Frequency modulation delays the previous signal by an "
     "amount that follows the input, so the input bends its pitch; Frequency modulation (abs) does the same "
     "with the input's magnitude. Ring modulation multiplies the two signals. Frequency shift moves the "
     "previous signal's spectrum by the input's frequency. Maximization keeps the louder of the two per "
     "sample. Convolution forms a short running product sum of the two signals. Sync aligns the "
     "previous signal's rising zero crossings to the input's. Depth controls the amount of modulation in the "
     "modulating modes."),
    ("D_PsychoAcousticPrefiltering",
     "<name>Psycho-acoustic prefiltering</name> weighs the measured signals by the ear's sensitivity before their "
     "levels are compared, so the matching follows what is heard rather than the low-frequency energy."),
    ("Comp_DryWet",
     "<name>Dry/Wet</name> defines ratio between the unprocessed and processed signals. 100% means fully "
     "processed, 0% means no processing at all."),
    ("D_Threshold",
     "<name>Threshold</name> defines the level above which the compressor starts reducing the gain."),
    ("D_Ratio",
     "<name>Ratio</name> defines how strongly the level above the threshold is reduced: 2 means that 2 dB above the "
     "threshold become 1 dB. The highest value is an infinite ratio, a limiter."),
    ("D_Attack",
     "<name>Attack</name> defines how quickly the gain follows a rising level."),
    ("D_Release",
     "<name>Release</name> defines how quickly the gain recovers when the level falls."),
    ("P_PanLaw",
     "<name>Panorama law</name> defines how the level of a panned signal changes. 6 dB is the plain panorama; below "
     "it a hard-panned signal is quieter, above it louder, by the difference from 6 dB. The centre never changes."),
    ("Reverb_DryWet",
     "<name>Dry/Wet</name> defines the ratio between the dry input and the reverberation, with equal power: 0% is "
     "the dry signal alone, 100% the reverberation alone, and the loudness stays even in between."),
    ("Reverb_Predelay",
     "<name>Predelay</name> delays the reverberation against the dry signal, up to one second. A short predelay "
     "keeps the direct sound clear of the reverberation and makes the room seem larger."),
    ("P_Widening",
     "<name>Widening</name> defines the stereo width: -100% makes the signal mono, 0% leaves it as it is, and higher "
     "values widen it up to a tripled side signal, with the loudness kept."),
]


def escape(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def pieces(text, width=100):
    """The text cut at spaces into pieces of at most `width` characters (a longer word stays whole)."""
    out, current = [], ""
    for word in text.split(" "):
        candidate = word if not current else current + " " + word
        if len(candidate) > width and current:
            out.append(current + " ")
            current = word
        else:
            current = candidate
    out.append(current)
    return out


def source():
    lines = ["// Generated by tools/documentation/generate_module_documentation.py; do not edit.",
             "// Entries {key, text}, sorted by key; a text is adjacent literals."]
    for key, text in sorted(ENTRIES):
        lines.append('{"%s",' % escape(key))
        lines.extend(' "%s"' % escape(p) for p in pieces(text))
        lines[-1] += "},"
    return "\n".join(lines) + "\n"


def main():
    text = source()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        problems = []
        keys = [k for k, _ in ENTRIES]
        if len(set(keys)) != len(keys):
            problems.append("duplicate keys")
        for key, value in ENTRIES:
            if not all(32 <= ord(c) < 127 for c in key + value):
                problems.append("%s is not 7-bit text" % key)
            if not value:
                problems.append("%s has no text" % key)
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text:
                problems.append("%s differs from a fresh run" % sys.argv[2])
        for p in problems:
            print(p)
        print("%d entries, %s" % (len(ENTRIES), "ok" if not problems else "FAILED"))
        return 1 if problems else 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
