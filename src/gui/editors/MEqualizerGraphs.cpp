/*
 * Evaluates an equalizer's decibel curves from private copies of its filter sections, and lets the
 * mouse steer its auto-listen band. Prepare comes before GetValue: it designs if the update mark
 * is set and copies under the lock, and GetValue then multiplies the copied sections' magnitudes.
 * Event hands presses and moves to Listen, which stores frequency and width and sets that same
 * mark, so a later design picks them up.
 */
#include "gui/editors/MEqualizerGraphs.h"

#include "gui/MSystemEventParams.h"
#include "gui/editors/MGraphEditor.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/text/MValueTexts.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>

EqShapeGraph::EqShapeGraph(MEqualizerProcessor& equalizer, int channel, int band)
    : Equalizer(equalizer), Channel(channel), Band(band)
{
  // Prepare never resizes this vector, so its size is the hard limit on copied sections: six bands
  // give room for 102. The maximum keeps 17 entries when no bands are reported.
  Copies.resize(std::size_t(std::max(1, equalizer.GetBandCount()) * 17));
}

bool EqShapeGraph::Prepare()
{
  SampleRate = Equalizer.SampleRate;
  if (!(SampleRate >= 1))
    return false;
  if (!Equalizer.Lock)
  {
    MDebugCheckFailed("EqShapeGraph::Prepare: the equalizer has no lock to design and copy under");
    return false;
  }
  try
  {
    // Initialize takes the lock itself, so any synchronizer serves, recursive or not.
    if (Equalizer.UpdateNeeded.exchange(false))
    {
      // The mark was cleared before the design starts, so a setting changed meanwhile marks it
      // again and is not lost.
      try
      {
        Equalizer.Initialize();
      }
      catch (...)
      {
        Equalizer.UpdateNeeded = true;
        throw;
      }
    }
    MLockerT<1> locker(*Equalizer.Lock);
    UpperLimit = std::log10(0.5 * SampleRate);
    int const available = Equalizer.GetFilterCount();
    if (std::size_t(available) > Copies.size())
      MDebugCheckFailed("EqShapeGraph::Prepare: more sections than the bands can design");
    int n = 0;
    MEqualizerBase::BandPoint const* band =
        Band >= 0 && Band < Equalizer.GetBandCount() ? &Equalizer.GetBand(Band) : nullptr;
    // A summed curve passes here and sorts its bands in the loop. A single band that is off, muted
    // or out of index range copies nothing and so draws a flat 0 dB line.
    bool const bandOn = Band < 0 || (band && MRelaxedLoad(band->Enabled) && !band->Mute);
    for (int i = 0; i < available && std::size_t(n) < Copies.size() && bandOn; ++i)
    {
      MEqualizerProcessorFilter::Filter const& f = Equalizer.GetFilter(i);
      // The band-pass that auto-listen plays has no band: it counts for the summed curves, which show what is heard.
      if (Band >= 0 ? f.Band != band : (f.Band && f.Band->Mute))
        continue;
      Copies[std::size_t(n++)] = f;
    }
    CopyCount = n;
    if (Band >= 0)
      HighPassActive = LowPassActive = GlobalActive = false;
    else
    {
      HighPassActive = Equalizer.HighPassActive;
      LowPassActive = Equalizer.LowPassActive;
      if (HighPassActive)
      {
        HighPassCount = std::clamp(Equalizer.HighPassCount, 0, 10);
        std::copy_n(Equalizer.HighPassSections, HighPassCount, HighPassCopy);
      }
      if (LowPassActive)
      {
        LowPassCount = std::clamp(Equalizer.LowPassCount, 0, 10);
        std::copy_n(Equalizer.LowPassSections, LowPassCount, LowPassCopy);
      }
      GlobalActive = HighPassActive || LowPassActive;
    }
    return true;
  }
  catch (MException const&)
  {
    return false;
  }
}

double EqShapeGraph::Magnitude(MFilter const& f, MComplexT<double> const& z1, MComplexT<double> const& z2)
{
  // The feedback weights are stored negated (added), so the denominator is 1 − a1·z⁻¹ − a2·z⁻².
  // |H| = |num| / |den| needs no complex division; a vanishing denominator still fails as the division would.
  double const nr = f.B0 + f.B1 * z1.Re + f.B2 * z2.Re, ni = f.B1 * z1.Im + f.B2 * z2.Im;
  double const dr = 1 - f.A1 * z1.Re - f.A2 * z2.Re, di = -f.A1 * z1.Im - f.A2 * z2.Im;
  double const dd = dr * dr + di * di;
  if (dd == 0)
  {
    MComplexT<double> q(nr, ni);
    q /= MComplexT<double>(dr, di); // throws "Complex division by zero."
  }
  return std::sqrt((nr * nr + ni * ni) / dd);
}

double EqShapeGraph::GetValue(double x) const
{
  // Tested before the limit, so an idle band stays at 0 dB even past half the sample rate.
  if (Band >= 0 && CopyCount == 0)
    return 0;
  if (x >= UpperLimit)
    return Floor;
  // x = 3 becomes 1000 Hz, which at a 48000 Hz rate is about 0.131 radians per sample.
  double const f = std::exp(x * 2.302585092994046);
  double const w = 6.283185307179586 * f / SampleRate;
  double const c = std::cos(w), s = std::sin(w);
  // z1 is one sample of delay, the reciprocal of cos w + j·sin w; z2 is two, its angle doubled
  // through the double-angle identities so that no second sine and cosine are needed.
  MComplexT<double> z1(1);
  z1 /= MComplexT<double>(c, s);
  MComplexT<double> z2(1);
  z2 /= MComplexT<double>(c * c - s * s, 2 * s * c);
  double m = 1;
  for (int i = 0; i < CopyCount; ++i)
  {
    MEqualizerProcessorFilter::Filter const& copy = Copies[std::size_t(i)];
    if (Channel == 0 ? !copy.L : !copy.R)
      continue;
    m *= Magnitude(copy.Section, z1, z2);
  }
  // |product of H| is the product of the magnitudes.
  if (HighPassActive)
    for (int i = 0; i < HighPassCount; ++i)
      m *= Magnitude(HighPassCopy[i], z1, z2);
  if (LowPassActive)
    for (int i = 0; i < LowPassCount; ++i)
      m *= Magnitude(LowPassCopy[i], z1, z2);
  // Natural log times 20 / ln 10 is 20·log10: a product of 2 gives about 6.02 dB. Raising m to
  // 1e-10 first avoids the log of zero and yields −200, the same as Floor.
  return std::log(std::max(m, 1e-10)) * 8.685889638065037;
}

bool MAutoListenGraph::Event(MGraphEditor& editor, MSystemEventParams const& event)
{
  bool const active = MRelaxedLoad(Equalizer.AutoListenActive);
  switch (event.Kind)
  {
  case MSystemEventParams::LeftUp:
    if (!active)
      return false;
    MRelaxedStore(Equalizer.AutoListenActive, false);
    Equalizer.UpdateNeeded = true;
    // Design only under the equalizer's lock; a refusal leaves it to the owner's next block.
    if (Equalizer.Lock)
    {
      try
      {
        Equalizer.UpdateNeeded = false;
        Equalizer.Initialize();
      }
      catch (MException const&)
      {
        Equalizer.UpdateNeeded = true;
      }
    }
    editor.Invalidate();
    return true;
  case 9:
    if (!active)
      return false;
    // Moves are not tested against the client area: a drag past the edge goes on, and Listen's
    // clamps hold it at the end of the range.
    Listen(editor, event.Position);
    return true;
  case MSystemEventParams::LeftDown:
  {
    MRectT<int> const& c = editor.ClientArea;
    MVector2DT<int> const p = event.Position;
    if (p.x < c.left || p.x > c.right || p.y < c.top || p.y > c.bottom)
      return false;
    if (!MRelaxedLoad(Equalizer.AutoListenEnabled) && !(event.Flags & MSystemEventParams::ShiftKey))
      return false;
    Listen(editor, p);
    return true;
  }
  default:
    return false;
  }
}

void MAutoListenGraph::Listen(MGraphEditor& editor, MVector2DT<int> position)
{
  MRectT<int> const& r = editor.MappingRect;
  // An empty mapping rectangle reads as the zoom's start rather than dividing by zero.
  double const w = double(r.right) - r.left, hgt = double(r.bottom) - r.top;
  // Fractions of the mapping rectangle, y counted upwards from the bottom. With a horizontal zoom
  // of 0.5 to 1, a pointer in the middle gives fx 0.5 and h 0.75, about 3557 Hz.
  double const fx = w != 0 ? (position.x - r.left) / w : 0;
  double const fy = hgt != 0 ? (r.bottom - position.y) / hgt : 0;
  double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
  GetZoom(editor, zx0, zx1, zy0, zy1);
  double const h = std::clamp(zx0 + (zx1 - zx0) * fx, 0.0, 1.0);
  double const q = std::clamp(zy0 + (zy1 - zy0) * fy, 0.0, 1.0);
  MRelaxedStore(Equalizer.AutoListenActive, true);
  MRelaxedStore(Equalizer.AutoListenFrequency, std::exp(h * 6.907755278982137 + 2.995732273553991));
  MRelaxedStore(Equalizer.AutoListenQ, q);
  // Set after the values, so a design started by this mark reads the new ones.
  Equalizer.UpdateNeeded = true;
  editor.Invalidate();
}

void MAutoListenGraph::Paint(MGraphEditor& editor, MDrawer& drawer)
{
  // Done before the active check, so the flag follows the switch while nobody is listening too.
  if (BandGraphFlags)
  {
    if (MRelaxedLoad(Equalizer.AutoListenEnabled))
      *BandGraphFlags &= ~RubberBandFlag;
    else
      *BandGraphFlags |= RubberBandFlag;
  }
  if (!MRelaxedLoad(Equalizer.AutoListenActive))
    return;
  double const f = MRelaxedLoad(Equalizer.AutoListenFrequency);
  MStringT<60> text = MFREQUENCYTOSTRING(f);
  text << "\n" << MFREQUENCYTOSTRINGASNOTEWITHCENTS(f);
  editor.PaintCursorText(drawer, text, MColor());
}
