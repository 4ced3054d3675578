#include "modules/MModuleAnalyzer.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

MModuleAnalyzer::~MModuleAnalyzer() = default;

void MModuleAnalyzer::Configure(Configuration configure, bool sideChain)
{
  // After a noted or kept load the order of the two counts: the analyzer is made as it stands, then configured.
  if (m_emptyLoad || m_keptLoad || m_loadedRate >= 1.0)
    Make();
  m_configure = configure;
  m_sideChain = sideChain;
  if (m_made && m_configure)
    m_configure(*m_made, m_sideChain);
}

MModuleAnalyzer::Analyzer& MModuleAnalyzer::Configured(Analyzer& analyzer) const
{
  if (m_configure)
    m_configure(analyzer, m_sideChain);
  if (m_emptyLoad)
  {
    // A second load from an empty item changes nothing the first did not, so one replay stands for any number.
    MXmlItem empty;
    MXmlStore load(m_emptyLoadFlags, empty);
    analyzer.Store(load);
  }
  if (m_keptLoad)
  {
    // A copy again: a load may add sub-items to its item, and the kept one may be replayed more than once.
    MXmlItem item;
    item = *m_keptLoad;
    MXmlStore load(m_keptLoadFlags, item);
    analyzer.Store(load);
  }
  return analyzer;
}

MModuleAnalyzer::Analyzer& MModuleAnalyzer::Make()
{
  if (!m_made)
  {
    auto made = std::make_unique<Analyzer>();
    Configured(*made);
    if (m_loadedRate >= 1.0)
      made->Initialize(m_loadedRate, 1);
    m_made = std::move(made);
    m_emptyLoad = false;
    m_keptLoad.reset();
    m_loadedRate = 0.0;
  }
  return *m_made;
}

void MModuleAnalyzer::SetUp(MSynchronizer& ownerLock, double sampleRate)
{
  Analyzer& analyzer = Make();
  analyzer.OwnerLock = &ownerLock;
  analyzer.Initialize(sampleRate, 1);
}

void MModuleAnalyzer::Store(MXmlStore& store)
{
  MXmlItem const& item = store.GetItem();
  // Only the first load after the configuration is kept (an empty one noted before it): a later one is read by the
  // analyzer made first.
  bool const keeps = store.IsLoading() && !m_made && !m_keptLoad && m_loadedRate < 1.0;
  if (keeps && item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0)
  {
    // Settings without the analyzer's (a module that makes the item on every load): kept as a replay.
    m_emptyLoad = true;
    m_emptyLoadFlags = store.GetFlags();
    return;
  }
  if (keeps)
  {
    // Kept until the analyzer is made: a load of the product's full settings brings no analyzer to a module nobody
    // set up.
    auto kept = std::make_unique<MXmlItem>();
    *kept = item;
    m_keptLoad = std::move(kept);
    m_keptLoadFlags = store.GetFlags();
    return;
  }
  if (store.IsLoading() || m_made)
  {
    Make().Store(store);
    return;
  }
  // No analyzer yet: the settings are those of one made now and given what a made one would have been given (on the
  // heap: hosts may save from threads with small stacks); initialising it would change none of them.
  auto const fresh = std::make_unique<Analyzer>();
  Configured(*fresh).Store(store);
}

void MModuleAnalyzer::InitializeLoaded(double sampleRate)
{
  if (m_made)
    m_made->Initialize(sampleRate, 1);
  else
    m_loadedRate = sampleRate;
}
