#pragma once

// MModulatorMeters: what a modulator needs of a meter set, without naming the GUI that draws it. The detectors push
// value blocks into display entries and channel blocks into time graphs on the audio thread; the editor's timer
// updates the set; two level lines (the follower's level range, the envelope's thresholds) are drawn over its
// graphs; the set stores its display settings under "Meters2". The GUI installs the maker of its real set when its
// library is loaded; without it every modulator gets a plain set that keeps a loaded item verbatim and stays
// inactive.
//
// Threads: Push* on the audio thread (no allocation, no waiting); the rest on the main thread.

#include "kernel/strings/MString.h"

#include <memory>

class MSynchronizer;
class MXmlStore;

class MModulatorMeters
{
public:
  virtual ~MModulatorMeters() = default;

  /// The lock the set's updates and pushes share with the editor (the plug-in's meter lock). [main thread]
  virtual void SetSynchronizer(MSynchronizer* synchronizer) = 0;
  /// Sizes the set for `channels` at `sampleRate`. [set-up]
  virtual void Initialize(int channels, double sampleRate) = 0;
  /// Forgets every pushed value. [set-up]
  virtual void Reset() = 0;
  /// Hands the pushed values to the displays. [main thread, the editor's timer]
  virtual void Update() = 0;
  /// Whether anything shows the set (pushing is wasted otherwise).
  virtual bool IsActive() const noexcept = 0;
  virtual bool IsMeterVisible(int meter) const noexcept = 0;
  virtual bool IsTimeGraphVisible(int graph) const noexcept = 0;
  /// A block of `count` values for display entry `meter`. [audio thread; no allocation]
  virtual void PushValues(int meter, float const* values, int count) noexcept = 0;
  /// `count` samples of `channelCount` channels for time graph `graph`. [audio thread; no allocation]
  virtual void PushGraph(int graph, float const* const* channels, int count, int channelCount) noexcept = 0;
  /// The two horizontal level lines (in dB) drawn over the graphs, bound to values the caller keeps alive.
  virtual void SetLevelLines(double const* first, MStringT<60> const& firstLabel, double const* second,
                             MStringT<60> const& secondLabel) = 0;
  /// Saves or loads the display settings in the store's item. [main thread]
  virtual void Store(MXmlStore& store) = 0;

  using Maker = std::unique_ptr<MModulatorMeters> (*)();
  /// Installs the maker of the real set (null: the plain set); returns the previous one. [load time or tests]
  static Maker Install(Maker maker) noexcept;
  /// A new set from the installed maker, or a plain set. [main thread; allocates]
  static std::unique_ptr<MModulatorMeters> Create();
  /// One inactive plain set that stands in where a set is not made yet: pushes to it do nothing. [any thread]
  static MModulatorMeters& Idle() noexcept;
};

/// The set without a GUI: inactive, shows nothing, and keeps a loaded item to save it back unchanged.
class MPlainModulatorMeters final : public MModulatorMeters
{
public:
  MPlainModulatorMeters();
  ~MPlainModulatorMeters() override;

  void SetSynchronizer(MSynchronizer*) override {}
  void Initialize(int, double) override {}
  void Reset() override {}
  void Update() override {}
  bool IsActive() const noexcept override { return false; }
  bool IsMeterVisible(int) const noexcept override { return false; }
  bool IsTimeGraphVisible(int) const noexcept override { return false; }
  void PushValues(int, float const*, int) noexcept override {}
  void PushGraph(int, float const* const*, int, int) noexcept override {}
  void SetLevelLines(double const*, MStringT<60> const&, double const*, MStringT<60> const&) override {}
  /// Loading keeps a copy of the item; saving writes the kept copy's attributes and sub-items back.
  void Store(MXmlStore& store) override;

private:
  struct Kept;
  std::unique_ptr<Kept> m_kept;
};
