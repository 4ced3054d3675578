#pragma once

// A module's spectrum analyzer, made when the module first needs it rather than with the module: its set-up, a
// load that carries the analyzer's settings, or an accessor. A module in a slot nobody enabled is neither set up nor
// shown, so it carries no analyzer (about 34 kB each) until then. While none is made the module behaves as one with
// a fresh analyzer: saving writes a fresh analyzer's settings, and nothing feeds one (only a set-up module
// processes, and its set-up made it).
//
// Threads: everything but Get on the main thread (or the thread that sets up, loads or saves the module, under the
// module's set-up or store locks); the audio thread only reads Get, which a set-up made before that thread first
// processes the module and which never changes afterwards, so it needs no ordering of its own.
//
// A module passes the same analyzer settings, in the same order, as it would to an analyzer of its own: each
// configuration, and each load, which makes the analyzer unless it loads from an empty item.

#include "audio/spectral/MSpectralAnalyzer.h"

#include <memory>

class MSynchronizer;
class MXmlStore;

class MModuleAnalyzer
{
public:
  using Analyzer = MSpectralAnalyzerAdvancedT<float, 1024>;
  /// What the module sets on its analyzer (features, source, alpha); applied to the made analyzer and to any made
  /// later. Each call must set what the one before set, so that the last alone gives the same analyzer.
  using Configuration = void (*)(Analyzer& analyzer, bool sideChain);

  MModuleAnalyzer() = default;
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
  /// The analyzer's settings through `store`: a load makes the analyzer and reads them (a load from an empty item
  /// before one is made is only noted, and replayed on the analyzer when it is made); a save writes the made
  /// analyzer's, or a fresh configured analyzer's when none is made (which is then dropped again). [main thread,
  /// under the module's store locks; allocates]
  void Store(MXmlStore& store);

private:
  /// `analyzer` configured, and loaded from an empty item when such a load came before it was made.
  Analyzer& Configured(Analyzer& analyzer) const;
  std::unique_ptr<Analyzer> m_made;
  Configuration m_configure = nullptr;
  bool m_sideChain = false;
  bool m_emptyLoad = false;
  unsigned char m_emptyLoadFlags = 0;
};
