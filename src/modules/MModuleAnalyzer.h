#pragma once

// A module's spectrum analyzer, made when the module first needs it rather than with the module: its set-up or an
// accessor. A module in a slot nobody enabled is neither set up nor shown, so it carries no analyzer (about 34 kB
// each) until then, also after a load of the product's full settings. While none is made the module behaves as one
// with an analyzer that took every configuration and load so far: a load is kept as a copy of its item and replayed
// when the analyzer is made, saving writes the settings of such an analyzer made for the save, and nothing feeds one
// (only a set-up module processes, and its set-up made it).
//
// Threads: everything but Get on the main thread (or the thread that sets up, loads or saves the module, under the
// module's set-up or store locks); the audio thread only reads Get, which a set-up made before that thread first
// processes the module and which never changes afterwards, so it needs no ordering of its own.
//
// A module passes the same analyzer settings, in the same order, as it would to an analyzer of its own: each
// configuration, and each load. One kept load (and any number of loads from an empty item before it) is replayed in
// order; whatever comes after a kept load, another load or a configuration, makes the analyzer first.

#include "audio/spectral/MSpectralAnalyzer.h"

#include <memory>

class MSynchronizer;
class MXmlItem;
class MXmlStore;

class MModuleAnalyzer
{
public:
  using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;
  /// What the module sets on its analyzer (features, source, alpha); applied to the made analyzer and to any made
  /// later. Each call must set what the one before set, so that the last alone gives the same analyzer.
  using Configuration = void (*)(Analyzer& analyzer, bool sideChain);

  MModuleAnalyzer() = default;
  ~MModuleAnalyzer();
  MModuleAnalyzer(MModuleAnalyzer const&) = delete;
  MModuleAnalyzer& operator=(MModuleAnalyzer const&) = delete;

  /// Keeps `configure` (with its side-chain flag) and applies it to the made analyzer. [main thread]
  void Configure(Configuration configure, bool sideChain = false);
  /// The made analyzer, null before one is made. [any thread; no allocation]
  Analyzer* Get() const noexcept { return m_made.get(); }
  /// The analyzer, made and configured when none is. [main thread; allocates once]
  Analyzer& Make();
  /// The set-up's part: made when none is, run under `ownerLock`, initialised for `sampleRate`. [set-up; allocates]
  void SetUp(MSynchronizer& ownerLock, double sampleRate);
  /// The analyzer's settings through `store`: a load reads them into the made analyzer, or, before one is made,
  /// keeps a copy of the item (only a note for an empty item), replayed on the analyzer when it is made; a save
  /// writes the made analyzer's, or when none is made those of one made for the save from the configuration and the
  /// kept loads (which is then dropped again). [main thread, under the module's store locks; allocates]
  void Store(MXmlStore& store);
  /// Loaded settings taking effect at once: the made analyzer is initialised for `sampleRate`; before one is made,
  /// the analyzer is when it is made, after the loads. [main thread, after a load's Store]
  void InitializeLoaded(double sampleRate);

private:
  /// `analyzer` configured, then given the loads that came before it was made: from an empty item, then the kept
  /// one.
  Analyzer& Configured(Analyzer& analyzer) const;
  std::unique_ptr<Analyzer> m_made;
  Configuration m_configure = nullptr;
  bool m_sideChain = false;
  bool m_emptyLoad = false;
  unsigned char m_emptyLoadFlags = 0;
  /// The kept load's item and flags, and the rate loaded settings took effect at before the analyzer was made (0:
  /// none).
  std::unique_ptr<MXmlItem> m_keptLoad;
  unsigned char m_keptLoadFlags = 0;
  double m_loadedRate = 0.0;
};
