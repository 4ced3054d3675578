#pragma once

// MParameterExtEnvelope: the points of one editable envelope exposed as parameters of a plug-in, four per point (X,
// Y, curvature, smoothness) for a fixed number of points, so hosts, multi-parameters and modulators can move them.
// One object answers for all its sub-parameters by index (MParameterMultiHost); each registered sub-parameter is an
// MParameterMulti that forwards to it. Edits write the envelope's points; processing writes its shadow, the copy of
// the first 32 points that rendering reads.
//
// Threads: the envelope's lock guards its points and shadow (writes exclusive, reads shared);
// GetParameterProcessing and InitializeByEdited read or write the shadow without it.

#include "audio/envelopes/MEnvelope.h"
#include "parameters/MParameterExt.h"
#include "parameters/MParameterMulti.h"

#include <memory>

class MAudioPluginBase;

/// A set's sub-parameters in one heap block: a product opens dozens of sets of 128, and one allocation each (made
/// and freed one by one) was the largest share of its creation's heap calls. Addresses stay fixed until Clear.
class MParameterMultiBlock
{
public:
  int GetCount() const noexcept { return m_count; }
  /// Sub-parameter i (0 ≤ i < GetCount()).
  MParameterMulti* operator[](int i) const noexcept { return &m_items[std::size_t(i)]; }
  /// Replaces the set by `count` default sub-parameters (none for a count below 1). [main thread; allocates]
  void Create(int count)
  {
    Clear();
    if (count < 1)
      return;
    m_items = std::make_unique<MParameterMulti[]>(std::size_t(count));
    m_count = count;
  }
  /// Destroys every sub-parameter. [main thread]
  void Clear() noexcept
  {
    m_count = 0;
    m_items.reset();
  }

private:
  std::unique_ptr<MParameterMulti[]> m_items;
  int m_count = 0;
};

class MParameterExtEnvelope : public MParameterExt, public MParameterMultiHost
{
public:
  static constexpr int ShadowPoints = 32;

  MParameterExtEnvelope() = default;
  ~MParameterExtEnvelope() override;

  /// Keeps plug-in, envelope and section, listens to the envelope's point changes, joins the plug-in's first
  /// extension list with `addToPlugin`, then UpdateParameterSet. [main thread; allocates]
  void Create(MAudioPluginBase& plugin, MEnvelope& envelope, MStringT<60> name, char addToPlugin);
  /// Opens the set (4 × ExposedPoints sub-parameters) while the envelope is assignable or the automation
  /// compatibility mode is on, closes it otherwise; 1 when sub-parameters exist after the call or were deleted by it.
  /// [main thread]
  char UpdateParameterSet();
  /// Registers every sub-parameter under the section name. [main thread; allocates]
  void AddParametersToPlugin(MParameterRegistry& plugin) override;
  /// False while the envelope is not assignable; else whether `plugin` reports any sub-parameter attached (to a
  /// multi-parameter, modulator, MIDI controller or host automation). [main thread]
  bool IsAttached(MAudioPluginBase& plugin);
  /// Writes kind k of point p from ratio r, within the point's locks and its neighbours' x. [under the envelope lock]
  void SetParameter(MEnvelopeItem& point, int p, int k, double r);

  void SetParameterProcessing(int index, double ratio) override;
  bool SetParameterEdited(int index, double ratio) override;
  double GetParameterProcessing(int index) const override;
  double GetParameterEdited(int index) const override;
  /// Copies the first min(count, 32) edited points into the shadow; the index is not used. [no lock]
  void InitializeByEdited(int index) override;
  bool InitializesEveryIndex() const noexcept override { return true; }
  MStringT<60> GetParameterName(int index) const override;
  MStringT<60> GetParameterValueText(int index) const override;
  MStringT<60> GetParameterValueTextFrom01(int index, double ratio) const override;
  double ParseParameterValueText(int index, MStringT<60> const& text) const override;
  /// The envelope's point event: notifies the changed point's sub-parameters (all for a negative index) and
  /// refreshes the shadow unless the owner keeps it.
  void OnEnvelopeChange(MOnItemParams<int>& params);

  /// The leading points' sub-parameters are host-visible (HostAutomatable) when set.
  bool CompatibilitySwitch = false;
  MAudioPluginBase* Plugin = nullptr;
  MEnvelope* Envelope = nullptr;
  MParameterMultiBlock SubParameters;
  MStringT<60> Section;
  int ExposedPoints = ShadowPoints;
  int CompatibilityPoints = 5;
  /// Given to every sub-parameter as its number.
  int Version = 0;

private:
  /// The kind's ratio of a point.
  double RatioOf(MEnvelopeItem const& point, int kind) const noexcept;
  /// Copies the first min(count, 32) points into the shadow and marks the change.
  void RefreshShadowLocked();
};
