#!/usr/bin/python3
"""Generates the product's default settings: the text XML tree (root "Tessarinsettings") that the plug-in loads into
its module grid at every creation. The graph, the routing and the multi-parameters are the product's design; values
marked as tuning below (ranges, the "Controllers" preset ID, the meter display) are our own plain choices.

  generate_default_settings.py                print the tree
  generate_default_settings.py --output F     write the tree to F
  generate_default_settings.py --check F      compare F with a fresh run
"""
import base64
import math
import struct
import sys
from xml.sax.saxutils import escape

MODES = ["Filter", "Spectrum", "Morph", "Stereo", "Pan", "Transients", "Dynamics", "Follower", "Liquid", "Multi",
         "Diffuser", "Wash", "Blur", "Pitch", "Shift", "Redux"]

B1 = [("MaskIn", 9), ("MaskInSteal", 9), ("InputIndex0", 0), ("InputIndex1", 3), ("InputSteal0", 1),
      ("InputSteal1", 1), ("OutputIndex1", -1)]
B2 = [("MaskIn", 18), ("MaskInSteal", 18), ("MaskOut", 8), ("InputIndex0", 1), ("InputIndex1", 4),
      ("InputSteal0", 1), ("InputSteal1", 1), ("OutputIndex0", 3), ("OutputIndex1", -1)]
CHAIN_B = [("MaskIn", 8), ("MaskOut", 8), ("OutputIndex0", 3)]
SPLIT_A = [("MaskOut", 3)]
SPLIT_B = [("MaskIn", 8), ("MaskOut", 24), ("OutputIndex0", 3)]
# The multiband base's default split frequencies (Hz) for six bands.
SIX_BAND_LIMITS = [100, 300, 1000, 3000, 8000]


class Item:
    def __init__(self, name, attributes=(), children=()):
        self.name = name
        self.attributes = list(attributes)
        self.children = list(children)

    def add(self, child):
        self.children.append(child)
        return child

    def write(self, out, depth):
        pad = "  " * depth
        text = "".join(" %s=%s" % (k, "\"" + escape(fmt(v), {"\"": "&quot;"}) + "\"") for k, v in self.attributes)
        if not self.children:
            out.append("%s<%s%s/>" % (pad, self.name, text))
            return
        out.append("%s<%s%s>" % (pad, self.name, text))
        for child in self.children:
            child.write(out, depth + 1)
        out.append("%s</%s>" % (pad, self.name))


def fmt(value):
    return str(value)


def packed(values):
    """The stored form of bank values: "$" + Base64 (with "-" for "/") of little-endian doubles."""
    return "$" + base64.b64encode(struct.pack("<%dd" % len(values), *values), altchars=b"+-").decode("ascii")


def plugin(kind, full_name, x, y, routing=(), parameters=(), settings_children=(), extra=(), automatic=None):
    attributes = [("X", x), ("Y", y), ("Name", kind), ("FullName", full_name)]
    attributes += list(extra)
    attributes += [("BankCount", 1)]
    attributes += list(routing)
    if full_name != (automatic or kind + " 1"):
        attributes.append(("Renamed", 1))
    settings = Item("PluginSettings", [("#", 1), ("MaxLFOBlockSize", 32), ("MaxLFOBlockSizeOffline", 1)]
                    + list(parameters), settings_children)
    return Item("Plugin", attributes, [Item("Bank0"), settings])


def chain_pair(kind, first, second, blend_slot, blend=()):
    return [plugin(kind, kind + " 1", 0, 1, [("InputIndex0", 0)], first),
            plugin(kind, kind + " 2", 3, 1, CHAIN_B + [("InputIndex0", 3)], second),
            plugin("Ratio", "Ratio 1", 0, blend_slot, B1, blend)]


def split_pair(kind, parameters, names, slot, merge=None):
    low, high = names
    items = [plugin(kind, kind + " 1", 0, 1, SPLIT_A, parameters),
             plugin(kind, kind + " 2", 3, 1, SPLIT_B, parameters),
             plugin("Ratio", low[0], 0, slot, B1, low[1]),
             plugin("Ratio", high[0], 3, slot, B2, high[1])]
    if merge:
        items.append(plugin(merge[0], merge[1], 0, merge[2], B1))
    return items


def mode_graph(mode):
    transition = [("#Mode", "Transition")]
    hz = "2.80102999566"
    if mode == "Filter":
        return chain_pair("BandPass", [("#HPEnable", 1), ("#HPF", hz), ("#LPF", hz)],
                          [("#LPEnable", 1), ("#HPF", hz), ("#LPF", hz)], 6, transition)
    if mode in ("Spectrum", "Transients", "Dynamics"):
        crossover = {"Spectrum": [("#Crossover", "Spectrum"), ("#BandLimit1", "2.05459592512"), ("#Smoothing", "0.25")],
                     "Transients": [("#Crossover", "Tonal/Transient"), ("#BandLimit1", "2.80459169655"),
                                    ("#LevelValue", "0"), ("#Smoothing", "0.25")],
                     "Dynamics": [("#Crossover", "Level"), ("#BandLimit1", "2.80459169655"), ("#LevelValue", "0")]}
        names = {"Spectrum": ("Noise", "Tone", 5), "Transients": ("Sustain", "Attack", 3),
                 "Dynamics": ("Quiet", "Loud", 3)}[mode]
        return split_pair("Crossover", crossover[mode], ((names[0], [("#Ratio", 1)]), (names[1], [("#Ratio", 0)])),
                          names[2])
    if mode == "Morph":
        return [plugin("Morph", "Morph 1", 0, 3, B1, [("#DryRange", "0.25")])]
    if mode == "Stereo":
        return split_pair("LR to MS", [], (("Mid", transition + [("#Ratio", 1)]), ("Side", transition + [("#Ratio", 0)])),
                          3, ("MS to LR", "MS to LR 1", 7))
    if mode == "Pan":
        return split_pair("LR to L&R", [], (("Left", [("#Ratio", 1)]), ("Right", [("#Ratio", 0)])), 6,
                          ("L&R to LR", "L&R to LR 1", 9))
    if mode == "Follower":
        brovane = [("#Mode", "Matching"), ("#Range", 60), ("#SideChain", 1), ("#EnableAmp", 0), ("#EnableComp", 0),
                   ("#EnableConvolution", 0), ("#ConvolutionFile", "Plate/Medium 01.flac")]
        return [plugin("VolPan", "Volume & Panorama 1", 5, 0, [("MaskOut", 32), ("InputIndex0", 0), ("OutputIndex0", 5)],
                       automatic="Volume & Panorama 1"),
                plugin("Brovane", "Brovane 1", 0, 2, B1, brovane),
                plugin("Brovane", "Brovane 2", 2, 2, [("MaskIn", 9), ("MaskInSteal", 9), ("MaskOut", 4),
                                                      ("InputIndex0", 3), ("InputIndex1", 0), ("InputSteal0", 1),
                                                      ("InputSteal1", 1), ("OutputIndex0", 2), ("OutputIndex1", -1)],
                       brovane),
                plugin("Ratio", "Ratio 1", 0, 4, B1, [("#Ratio", 0)]),
                plugin("Ratio", "Ratio 2", 3, 4, [("MaskIn", 36), ("MaskInSteal", 36), ("MaskOut", 8),
                                                  ("InputIndex0", 5), ("InputIndex1", 2), ("InputSteal0", 1),
                                                  ("InputSteal1", 1), ("OutputIndex0", 3), ("OutputIndex1", -1)],
                       [("#Ratio", 1)]),
                plugin("Mixer", "Mixer 1", 0, 7, B1, [("#Mute2", 1)])]
    if mode == "Liquid":
        return split_pair("EqSplit", [("#Quality", "Extreme")], (("Odd", [("#Ratio", 1)]), ("Even", [("#Ratio", 0)])), 7)
    if mode == "Multi":
        # Six bands split at the multiband base's layout for six; "Odd" bands (1, 3, 5) take B, even ones A, where
        # the blends' multi-parameters put them at the middle "A/B".
        layout = [("BandCount", 6)]
        layout += [("Limit%d" % j, "%.12g" % math.log10(hz)) for j, hz in enumerate(SIX_BAND_LIMITS)]
        bands = [Item("band%d" % i, [("#", 1), ("#Ratio", 1 if i % 2 == 0 else 0)]) for i in range(6)]
        return [plugin("RatioMB", "RatioMB 1", 0, 6, B1, layout, bands)]
    if mode == "Diffuser":
        common = [("#Blur", 0), ("#KeepPhase", 0)]
        return chain_pair("Transformer", common + [("#Variate", "0.24996875")],
                          common + [("#Variate", "0.2501875")], 5, transition)
    if mode == "Wash":
        reverb = [("#DampHigh", 0), ("#DampLow", 0), ("#DesignerCollapsed", 1), ("#DryWet", "0.5")]
        return chain_pair("Tassidor", reverb, reverb, 6)
    if mode == "Blur":
        return chain_pair("Transformer", [("#Smearing", "0.5")], [("#Smearing", "0.5")], 5, transition)
    if mode == "Pitch":
        return chain_pair("Transformer", [("#PitchShift", -12)], [("#PitchShift", 12)], 5, transition)
    if mode == "Shift":
        return chain_pair("Transformer", [("#FreqShift", "-0.5")], [("#FreqShift", "0.5")], 5, transition)
    if mode == "Redux":
        destroyer = [("#Destroyer", 1), ("#DestroyerSH", 1), ("#Distortion", 0), ("#EqEnabled", 0),
                     ("#PDestroyerSHLength", 0), ("#Reducer", "3.30109249566")]
        return chain_pair("Distortion", destroyer, destroyer, 4, transition)
    raise ValueError(mode)


def target(name, value=0.0, maximum=1.0, banks=None, curve=None):
    """A target over range mode 4 from `value` to `maximum`; `curve`, when given, is the shape's points (x, y)."""
    attributes = [("ParameterName", name), ("FullRange", 4), ("Value", value), ("MaxValue", maximum)]
    if banks is not None:
        attributes += [("ExtRes", 1), ("VALUE", packed(banks))]
    children = []
    if curve is not None:
        attributes.append(("ShapeEnabled", 1))
        children.append(Item("Shape", [], [Item("Point", [("x", x), ("y", y)]) for x, y in curve]))
    return Item("Parameter", attributes, children)


def multi(index, attributes, targets, ranges=False):
    """A multi-parameter item; with `ranges` its first targets' ranges are parameters that others drive."""
    return Item("MultiParameter%d" % index, attributes + ([] if ranges else [("ParameterRangesEnabled", 0)])
                + [("Speed", 0)], targets)


def product_multiparameters():
    info = {
        "A/B": '<name>Mix</name> transitions form input "A" (track input) to input "B" (sidechain input).',
        "Mode": '<name>Mode</name> Vornhelm offers 16 blend modes, the effectiveness of each "Mode" depends entirely '
                'on the input signals. While generally it is advised to simply try the modes to see which sound best '
                'with your chosen audio, below are details for each mode that explain how the processing works. '
                'Please see the user manual for details on each mode.',
        "Dry/Wet": "<name>Dry/Wet</name> Blends between a standard volume crossfade and the effect of the currently "
                   "selected mode. This allows for reducing the strength of the effect.",
        "Invert": "<name>Invert</name> Switches the mode behaviour. It is different depending on the currently "
                  'selected mode. This behaviour is specified in the description of each "Mode".',
        "Gain": "<name>Gain In A & B</name> Are used to adjust the input and sidechain input signals from -24dB to "
                "+24dB. They are useful to help balance the two inputs to be similar in level. These gains are "
                "applied before the meters, so the meters act as a further visual representation to aid this "
                "balancing.",
        "Out": "<name>Gain Out</name> - Is the last control in the signal chain and adjusts the level from -24dB to "
               "+24dB. It is useful to help balance the inputs and output to be similar in level.",
    }
    items = Item("MultiParameters")
    ab_targets = [target("Dry A/B - Ratio", banks=[0.0, 1.0])]
    ab_targets += [target("Wet A/B - %s - Param 1" % m, banks=[0.0, 1.0]) for m in MODES]
    items.add(multi(0, [("Name", "A/B"), ("Mode", "Banks"), ("BankCount", 2), ("BankName0", "A"), ("BankName1", "B"),
                        ("Group", "Control"), ("GUIEditorMode2", "Big"), ("GUIPanelType", "Control 1"),
                        ("ValueMode", "By bank names with percents"), ("Info", info["A/B"])], ab_targets))
    mode_targets = [Item("Parameter", [("ParameterName", "Wet A/B - %s - Enabled" % m), ("FullRange", 4),
                                       ("Value", 0), ("MaxValue", 1), ("Interpolate", 0), ("ExtRes", 1),
                                       ("VALUE", packed([1.0 if k == i else 0.0 for k in range(16)]))])
                    for i, m in enumerate(MODES)]
    items.add(multi(1, [("Name", "Mode"), ("Mode", "Banks"), ("BankCount", 16)]
                    + [("BankName%d" % i, m) for i, m in enumerate(MODES)]
                    + [("Group", "Control"), ("GUIEditorMode2", "Switcher"), ("ValueMode", "By bank name"),
                       ("DefaultValue", 0), ("Value", 0), ("Info", info["Mode"])], mode_targets))
    items.add(multi(2, [("Name", "Dry/Wet"), ("Mode", "Normal"), ("Group", "Control"), ("GUIEditorMode2", "Button"),
                        ("GUIPanelType", "Control no title"), ("ValueMode", "Percents"), ("DefaultValue", 1),
                        ("Value", 1), ("Info", info["Dry/Wet"])], [target("Dry/Wet - Ratio")]))
    items.add(multi(3, [("Name", "Invert"), ("Mode", "Switch"), ("Group", "Control"),
                        ("GUIEditorMode2", "Title button"), ("GUIPanelType", "Control 1"), ("ValueMode", "Percents"),
                        ("DefaultValue", 0), ("Value", 0), ("Info", info["Invert"])],
                    [target("Wet A/B - %s - Param 2" % m) for m in MODES]))
    # Gains: the multi-parameter's 0..1 spans the module gain's -24..+24 dB, 0.5 being unity.
    gain = [("Mode", "Normal"), ("Group", "Channels"), ("GUIEditorMode2", "Button"), ("ValueMode", "By first parameter"),
            ("Origin", "0.5"), ("DefaultValue", "0.5"), ("Value", "0.5")]
    items.add(multi(4, [("Name", "A Gain")] + gain + [("Info", info["Gain"])], [target("A - Gain")]))
    items.add(multi(5, [("Name", "B Gain")] + gain + [("GUISameRow", 1), ("Info", info["Gain"])], [target("B - Gain")]))
    items.add(multi(6, [("Name", "Out Gain")] + gain + [("GUISameRow", 1), ("Info", info["Out"])],
                    [target("Volume & Panorama 1 - Gain")]))
    meter = [("Mode", "Meter"), ("Group", "Channels"), ("ValueMode", "Percents"), ("Value", "0.0369853437346")]
    items.add(multi(7, [("Name", "Input A")] + meter + [("GUIEditorMode2", "Meter up horizontal")],
                    [target("A - Meters - Out", banks=[0.5] * 4)]))
    items.add(multi(8, [("Name", "Input B")] + meter + [("GUIEditorMode2", "Meter up horizontal"), ("GUISameRow", 1)],
                    [target("B - Meters - Out", banks=[0.5] * 4)]))
    return items


# Curves of our own (product tuning): a blend that comes in over the first half of its control, and one over the
# second half.
EARLY = [(0.0, 0.0), (0.5, 1.0), (1.0, 1.0)]
LATE = [(0.0, 0.0), (0.5, 0.0), (1.0, 1.0)]
FALLING_EARLY = [(0.0, 1.0), (0.5, 0.0), (1.0, 0.0)]
KEPT_LATE = [(0.0, 1.0), (0.5, 1.0), (1.0, 0.0)]
SMOOTH = [(0.0, 0.0), (0.25, 0.1), (0.75, 0.9), (1.0, 1.0)]
RATIO_MODES = ["Squared", "Linear", "Constant power", "Transition", "Fade", "Fade smooth", "Cut", "Cut smooth"]


def length_ratio(seconds):
    """The knob ratio of a reverb Length: the fourth root of its place in 0.1 to 60 s."""
    return "%.10f" % (((seconds - 0.1) / 59.9) ** 0.25)


def ratio_of(names, name):
    return "%.10f" % (names.index(name) / (len(names) - 1))


def swapped_blends():
    """Multi-parameter 2 "Invert" of the split modes: it swaps which of 3 and 4 runs and widens their first range."""
    return [target("MultiParameters - Param 3 - Enabled", 1, 0), target("MultiParameters - Param 4 - Enabled", 0, 1),
            target("MultiParameters - Param 3 - Parameter 1 Range", 1, 1),
            target("MultiParameters - Param 4 - Parameter 1 Range", 1, 1)]


def mode_targets(mode, blends):
    """The targets of a mode's multi-parameters 1 "A/B" and 2 "Invert", and of 3 and 4 where the mode has them, by
    the names our modules register. Ranges and curves are our own tuning: at the product's middle "A/B", with
    "Invert" off, every target sits where the mode's graph puts it."""
    if mode == "Filter":
        # The band-passes' frequencies move the split; "Invert" swaps which side is high-passed.
        first = [target("Ratio 1 - Ratio", curve=SMOOTH)]
        # Around the graph's 632 Hz: 2.80103 on the band-passes' 1 to 4.5 (log10 Hz) is the ratio 0.5146.
        first += [target("BandPass %d - %s - Frequency" % (k, f), 0.3646, 0.6646)
                  for f in ("High-pass filter", "Low-pass filter") for k in (1, 2)]
        switch = "BandPass %d - %s - %s"
        second = [target(switch % (1, "High-pass filter", "High-pass filter"), 1, 0),
                  target(switch % (1, "Low-pass filter", "Low-pass filter"), 0, 1),
                  target(switch % (2, "High-pass filter", "High-pass filter"), 0, 1),
                  target(switch % (2, "Low-pass filter", "Low-pass filter"), 1, 0)]
        return first, second, None, None
    if mode == "Morph":
        return [target("Morph 1 - Globals - Ratio")], [target("Morph 1 - Globals - Swap A and B")], None, None
    if mode == "Diffuser":
        first = [target("Transformer 1 - Globals - Variate", 0.0, 0.5), target("Transformer 2 - Globals - Variate", 0.5, 0.0),
                 target("Ratio 1 - Ratio", curve=SMOOTH), target("Transformer 1 - Globals - Smearing", 0.0, 0.5, curve=LATE),
                 target("Transformer 2 - Globals - Smearing", 0.0, 0.5, curve=FALLING_EARLY)]
        second = [target("MultiParameters - Param 1 - Parameter 4 MaxValue", 0.5, 0.25),
                  target("MultiParameters - Param 1 - Parameter 5 Value", 0.5, 0.25)]
        return first, second, None, None
    if mode == "Wash":
        first = [target("Tassidor 1 - Globals - Dry/Wet"), target("Tassidor 2 - Globals - Dry/Wet", 1.0, 0.0),
                 target("Ratio 1 - Ratio")]
        # "Invert" lengthens both tails from the graph's 2 s to 8 s (Length's fourth-power knob over 0.1 to 60 s).
        second = [target("Tassidor %d - Globals - Length" % k, length_ratio(2.0), length_ratio(8.0)) for k in (1, 2)]
        return first, second, None, None
    if mode == "Blur":
        first = [target("Ratio 1 - Ratio", curve=SMOOTH), target("Transformer 1 - Globals - Smearing"),
                 target("Transformer 2 - Globals - Smearing", 1.0, 0.0)]
        # "Invert" stretches both smearing intervals from the module's 0.1 s to its longest, 1 s (Length's knob is
        # the square root of its place in 1 ms to 1 s).
        short = "%.10f" % math.sqrt((0.1 - 0.001) / 0.999)
        second = [target("Transformer %d - Smearing settings - Length" % k, short, 1.0) for k in (1, 2)]
        return first, second, None, None
    if mode == "Redux":
        # The reducers from off (A) past the graph's 2 kHz (the ratio 2/3 of 20 Hz to off) to 200 Hz (B); the
        # sample-and-hold character over the second half.
        first = [target("Distortion %d - Destroyer - Reducer" % k, 1.0, 0.3334, curve=SMOOTH) for k in (1, 2)]
        first += [target("Ratio 1 - Ratio")]
        first += [target("Distortion %d - Destroyer - S&H character" % k, 0.0, 0.6, curve=LATE) for k in (1, 2)]
        second = [target("MultiParameters - Param 1 - Parameter 4 MaxValue", 0.6, 0.2),
                  target("MultiParameters - Param 1 - Parameter 5 Value", 0.0, 0.4),
                  target("MultiParameters - Param 1 - Parameter 1 MaxValue", 0.3334, 0.6667),
                  target("MultiParameters - Param 1 - Parameter 2 Value", 1.0, 0.6667),
                  target("Ratio 1 - Mode", ratio_of(RATIO_MODES, "Transition"),
                         ratio_of(RATIO_MODES, "Constant power"))]
        return first, second, None, None
    # The split modes: multi-parameter 1 moves 3 and 4, of which "Invert" lets one run. 3 brings the first blend's
    # B in over the first half and the second's over the second half; 4 the other way round.
    first = [target("Param 3"), target("Param 4")]
    if mode in ("Pitch", "Shift"):
        first.append(target("Ratio 1 - Ratio"))
    second = swapped_blends()
    if mode == "Follower":
        second += [target("Mixer 1 - Input 1 - Mute", 0, 1), target("Mixer 1 - Input 2 - Mute", 1, 0)]
        # "Steal" has the first matcher at full strength before its output is blended in; "Keep" blends the second
        # in over its first half and then lets B keep more of its own dynamics.
        steal = [target("Brovane 1 - Globals - Dynamics", curve=EARLY), target("Ratio 1 - Ratio", curve=LATE)]
        keep = [target("Brovane 2 - Globals - Dynamics", curve=KEPT_LATE), target("Ratio 2 - Ratio", curve=EARLY)]
        return first, second, steal, keep
    if mode == "Multi":
        # "Odd" brings B into the odd bands over the first half of its control and into the even ones over the
        # second; "Even" the other way round.
        odd = ["RatioMB 1 - Band %d - Ratio" % b for b in (1, 3, 5)]
        even = ["RatioMB 1 - Band %d - Ratio" % b for b in (2, 4, 6)]
        return (first, second, [target(n, curve=EARLY) for n in odd] + [target(n, curve=LATE) for n in even],
                [target(n, curve=LATE) for n in odd] + [target(n, curve=EARLY) for n in even])
    if mode in ("Pitch", "Shift"):
        # Around the graph's shifts (-12 and +12 of the transformer's -24..24 semitones; -0.5 and 0.5 of -1..1).
        name, spread = ("Globals - Pitch shift", 0.25) if mode == "Pitch" else ("Globals - Frequency shift", 0.25)
        lower, upper = 0.5 - spread, 0.5 + spread
        down = [target("Transformer 1 - " + name, lower + spread, lower - spread),
                target("Transformer 2 - " + name, upper + spread, upper - spread)]
        up = [target("Transformer 1 - " + name, lower - spread, lower + spread),
              target("Transformer 2 - " + name, upper - spread, upper + spread)]
        return first, second, down, up
    low, high = blends
    return (first, second, [target(low + " - Ratio", curve=EARLY), target(high + " - Ratio", curve=LATE)],
            [target(low + " - Ratio", curve=LATE), target(high + " - Ratio", curve=EARLY)])


def mode_multiparameters(mode):
    """Each mode's own multi-parameters: 1 "A/B", 2 "Invert", and for split modes 3 and 4 named after the blends (4
    off until "Invert" swaps them). A target "Param n" names the mode's own multi-parameter n."""
    items = Item("MultiParameters")
    blends = {"Spectrum": ("Noise", "Tone"), "Stereo": ("Mid", "Side"), "Pan": ("Left", "Right"),
              "Transients": ("Sustain", "Attack"), "Dynamics": ("Quiet", "Loud"), "Liquid": ("Odd", "Even"),
              "Follower": ("Steal", "Keep"), "Multi": ("Odd", "Even"), "Pitch": ("Down", "Up"),
              "Shift": ("Down", "Up")}.get(mode)
    first, second, third, fourth = mode_targets(mode, blends)
    items.add(multi(0, [("Name", "A/B"), ("Mode", "Normal")], first, ranges=mode in ("Diffuser", "Redux")))
    items.add(multi(1, [("Name", "Invert"), ("Mode", "Switch"), ("DefaultValue", 0), ("Value", 0)], second))
    if blends:
        items.add(multi(2, [("Name", blends[0]), ("Mode", "Normal")], third, ranges=True))
        items.add(multi(3, [("Name", blends[1]), ("GUIEnabled", 0), ("Mode", "Normal")], fourth, ranges=True))
    return items


def build():
    root = Item("Tessarinsettings", [
        ("#", 1), ("CurrentPresetID", "My Presets~Dravenor~Vornhelm"), ("EditorSize", "0,0"),
        ("EditorSizeEasy", "729,521"), ("LRSplitterSize1", 1542), ("LRSplitterSize2", 1), ("MaxLFOBlockSize", 32),
        ("MaxLFOBlockSizeOffline", 1), ("MetersCollapsedStereo", 1), ("SelectedPlugin", "0,13"), ("Sinc", 1),
        ("Version", 983552)])
    graph = root.add(Item("Plugins"))
    graph.add(plugin("VolPan", "A", 0, 5, [("InputIndex0", 0)], automatic="Volume & Panorama 1"))
    graph.add(plugin("VolPan", "B", 3, 5, CHAIN_B + [("InputIndex0", 3)], automatic="Volume & Panorama 1"))
    graph.add(plugin("Ratio", "Dry A/B", 0, 9, B1))
    modes = []
    for slot, mode in enumerate(MODES):
        settings = [Item("Plugins", [], mode_graph(mode)), mode_multiparameters(mode)]
        modes.append(plugin("ModularEx", mode, 0, slot, B1,
                            [("EditorSize", "0,0"), ("MultiParametersCollapsed", 0), ("PluginToolbarCollapsed", 1),
                             ("Version", 983552), ("SelectedPlugin", "0,1")], settings,
                            extra=[] if mode == "Filter" else [("Enabled", 0)]))
    graph.add(plugin("Modular", "Wet A/B", 1, 9, B1[:-1] + [("MaskOut", 2), ("OutputIndex0", 1), ("OutputIndex1", -1)],
                     [("SelectedPlugin", "0,0")], [Item("Plugins", [], modes)]))
    graph.add(plugin("Ratio", "Dry/Wet", 0, 11, [("MaskIn", 3), ("MaskInSteal", 3), ("InputIndex0", 0),
                                                 ("InputIndex1", 1), ("InputSteal0", 1), ("InputSteal1", 1),
                                                 ("OutputIndex1", -1)], [("#Ratio", 1)]))
    graph.add(plugin("VolPan", "Volume & Panorama 1", 0, 13, automatic="Volume & Panorama 1"))
    root.add(product_multiparameters())
    # Tuning of our own: the internal preset ID of the controllers and an empty meter display.
    root.add(Item("Controllers", [("DoNotLoadFromPresets", 1), ("SingleChannel", 0),
                                  ("CurrentPresetID", "Controllers~Dravenor~Vornhelm")]))
    root.add(Item("ActivePreset", [("DeviceSelectorCollapsed", 1), ("Edit", 0)]))
    root.add(Item("Arp", [("Rate", 2)]))
    root.add(Item("Meters2"))
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Generated by tools/product/generate_default_settings.py; do not edit. -->"]
    root.write(out, 0)
    return "\n".join(out) + "\n"


def main(argv):
    text = build()
    if len(argv) == 1:
        sys.stdout.write(text)
        return 0
    if len(argv) == 3 and argv[1] == "--output":
        with open(argv[2], "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="utf-8", newline="") as f:
            if f.read() != text:
                sys.stderr.write("%s differs from a fresh run of %s\n" % (argv[2], argv[0]))
                return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
