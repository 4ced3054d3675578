#include "modules/MModuleAnalyzer.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"

void MModuleAnalyzer::Configure(Configuration configure, bool sideChain)
{
  // After a noted empty load the order of the two counts: the analyzer is made as it stands, then configured.
  if (m_emptyLoad)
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
  return analyzer;
}

MModuleAnalyzer::Analyzer& MModuleAnalyzer::Make()
{
  if (!m_made)
  {
    auto made = std::make_unique<Analyzer>();
    Configured(*made);
    m_made = std::move(made);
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
  if (!m_made && store.IsLoading() && item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0)
  {
    // Settings without the analyzer's (a module that makes the item on every load): kept as a replay.
    m_emptyLoad = true;
    m_emptyLoadFlags = store.GetFlags();
    return;
  }
  if (store.IsLoading() || m_made)
  {
    Make().Store(store);
    return;
  }
  // Nothing has touched the settings yet: they are a fresh analyzer's, configured as a made one would be (on the
  // heap: hosts may save from threads with small stacks).
  auto const fresh = std::make_unique<Analyzer>();
  Configured(*fresh).Store(store);
}
