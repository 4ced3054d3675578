// The multiband base's host parameters: their registration order, linked band editing (an edit of one band
// plug-in's parameter copied to the other bands) and which band parameters are in use.

#include "modules/multiband/MAudioPluginMB.h"

#include "gui/MControl.h"

#include <algorithm>
#include <climits>
#include <string>

namespace
{
  /// Whether `name` begins with "Band " (letter case and diacritics ignored).
  bool StartsWithBand(MStringT<60> const& name) noexcept
  {
    static constexpr char Prefix[] = "band ";
    // Fewer than five characters cannot hold the prefix, and the test keeps name[i] in range. Only
    // A to Z are folded to lower case, so "BAND 2" and "band 2" both match, while "Band2" fails at
    // the blank.
    if (name.GetLength() < 5)
      return false;
    for (int i = 0; i < 5; ++i)
    {
      unsigned code = name[i].GetWithoutDiacritics().Code;
      if (code >= 'A' && code <= 'Z')
        code += 'a' - 'A';
      if (code != unsigned(Prefix[i]))
        return false;
    }
    return true;
  }
} // namespace

// Parameters register in the order of the calls below, and one whose feature is off is left out,
// so the rows of those after it depend on the plug-in's features. Moving a call changes the row of
// every parameter between its old and new place.
void MAudioPluginMB::AddParameters()
{
  MAudioPluginBase::AddParameters();
  MStringT<60> const none;
  if (HasFeature(HasDryWet))
    AddParameter(DryWet, none);
  if (HasFeature(HasDry))
    AddParameter(Dry, none);
  if (HasFeature(HasInputGain))
    AddParameter(InputGain, none);
  if (HasFeature(HasOutputGain))
    AddParameter(OutputGain, none);
  if (HasFeature(HasTemporaryGain))
    AddParameter(TemporaryGain, none);
  for (MParameter* p :
       {static_cast<MParameter*>(&CrossoverTypeParameter), static_cast<MParameter*>(&CrossoverAnalogMode),
        static_cast<MParameter*>(&LevelCrossoverSlope), static_cast<MParameter*>(&LevelCrossoverValue),
        static_cast<MParameter*>(&CrossoverTone), static_cast<MParameter*>(&CrossoverSmoothing),
        static_cast<MParameter*>(&CrossoverTransientRelease), static_cast<MParameter*>(&CrossoverTransientResolution),
        static_cast<MParameter*>(&CrossoverSpectralResolution)})
    AddParameter(*p, none);

  bool const bands = !HasFeature(FixedBandLayout);
  // In automation compatibility mode the panoramas, newer than the other band parameters, come last of all.
  bool const panoramasFirst = HasHostingFlag(PanoramaHostOrder) ||
                              !AutomationCompatibilityMode.load(std::memory_order_relaxed);
  if (bands)
  {
    for (int i = 0; i < BandGains.GetCount(); ++i)
      AddParameter(BandGains.GetItem(i), none);
    for (int j = 0; j < BandLimits.GetCount(); ++j)
      AddParameter(BandLimits.GetItem(j), none);
    if (panoramasFirst)
      for (int i = 0; i < BandPanoramas.GetCount(); ++i)
        AddParameter(BandPanoramas.GetItem(i), none);
    // Mute and bypass alternate per band, and the loop ends with the shorter list, so no band
    // registers one without the other.
    for (int i = 0; i < BandMutes.GetCount() && i < BandBypasses.GetCount(); ++i)
    {
      AddParameter(BandMutes.GetItem(i), none);
      AddParameter(BandBypasses.GetItem(i), none);
    }
  }
  if (MasterPlugin)
    AddSubPluginParameters(*MasterPlugin, none, false);
  // The prefix counts from 1 ("Band 1" for index 0), which is the form SendAutomation and
  // IsParameterUsed expect when they read a band number out of a parameter ID.
  if (bands)
    for (int i = 0; i < BandPlugins.GetCount(); ++i)
      AddSubPluginParameters(BandPlugins.GetItem(i), MStringT<60>(("Band " + std::to_string(i + 1)).c_str()), false);
  AddParameters_SubSystems();
  if (bands && !panoramasFirst)
    for (int i = 0; i < BandPanoramas.GetCount(); ++i)
      AddParameter(BandPanoramas.GetItem(i), none);
}

void MAudioPluginMB::SendAutomation(int index, double value)
{
  MAudioPlugin::SendAutomation(index, value);
  // The edits made below send themselves to the host through this function again, but link no further.
  int expected = 0;
  if (!LinkGuard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    return;
  // The destructor reopens the guard on every way out, including the early returns below; a guard
  // left at 1 would end linking for good.
  struct Release
  {
    std::atomic<int>& guard;
    ~Release() { guard.store(0, std::memory_order_release); }
  } release{LinkGuard};

  // With Link off, an edit still spreads to the other bands while the plug-in's window is
  // displayed and bit 0x20 of the buttons is set.
  bool const alt = PluginWindowControl && IsPluginWindowDisplayed() && (MControl::GetButtons() & 0x20) != 0;
  if (!Link && !alt)
    return;
  MStringT<60> const name = GetParameterID(index);
  if (!StartsWithBand(name) || name.GetLength() < 6)
    return;
  // The character after "Band " is the one-based band digit: '3' gives band 2. Codes below '1' are
  // turned away first because the unsigned subtraction would wrap around.
  unsigned const code = name[5].Code;
  if (code < unsigned('1'))
    return;
  unsigned const band = code - unsigned('1');
  if (band >= unsigned(BandCount))
    return;
  // The limit of 9 keeps '1' + i a single digit.
  for (int i = 0; i < BandCount && i < 9; ++i)
  {
    if (unsigned(i) == band)
      continue;
    MStringT<60> other = name;
    char const digit[2] = {char('1' + i), 0};
    other.Replace(5, 1, MStringT<60>(digit));
    // The other band's plug-in may have no parameter under this ID, or one outside the automation
    // list; that band is passed over and the rest still follow.
    int const entry = GetParameterByIDIfExists(other);
    if (entry < 0 || entry >= GetAutomationCount())
      continue;
    MParameter* parameter = GetAutomationParameter(entry);
    parameter->SetParameterEdited(value);
    parameter->NotifyChanged(true, false, true);
  }
}

// With three bands in use, "Band 3 ..." gives 3 >= 3 and counts as used, while "Band 4 ..." does
// not. Names without the prefix are used regardless of the band count, and a prefix with no digits
// after it reads as 0.
bool MAudioPluginMB::IsParameterUsed(int row)
{
  MStringT<60> const name = GetParameterID(row);
  if (!StartsWithBand(name))
    return true;
  // An optional "-", then digits up to the first non-digit; the number saturates instead of overflowing.
  int i = 5;
  bool negative = false;
  if (i < name.GetLength() && name[i].Code == '-')
  {
    negative = true;
    ++i;
  }
  long long number = 0;
  // Clamping after each digit bounds the next product to about ten times INT_MAX, which long long
  // holds, so a digit string of any length is handled.
  for (; i < name.GetLength() && name[i].Code >= '0' && name[i].Code <= '9'; ++i)
    number = std::min<long long>(number * 10 + (name[i].Code - '0'), INT_MAX);
  if (negative)
    number = -number;
  return BandCount >= number;
}
