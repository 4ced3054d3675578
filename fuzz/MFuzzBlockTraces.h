// What blocks leave in a plug-in that neither a set-up nor a load of the state puts back: values the state does not
// hold (the targets of a multi-parameter caught in a glide, level meters and the multi-parameters in Meter mode that
// follow them), the multi-parameters' glides and switch travel, each plug-in's bypass crossfade (a block fades from
// the bypass state it last heard) and its sleep, the shared random generator, and the times of the last blocks (for
// a second after one, edits wait for the next block). A target that keeps its product between inputs records them
// when made and gives them back after each input that played, so each input meets the product as made; the block
// times are cleared when made too, so an input runs alike however long after the making.
#pragma once

#include "MFuzzSupport.h"
#include "kernel/system/MRandom.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MMultiParameter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace MFuzzBlockTraces
{
  /// Every value of one continuous parameter that a block moves.
  template<class Parameter>
  struct Kept
  {
    using T = decltype(std::declval<Parameter&>().GetProcessingValue());
    Parameter* parameter;
    T edited, processing, previous;
    double blockStart, blockEnd;

    explicit Kept(Parameter& p)
        : parameter(&p), edited(p.GetEditedValue()), processing(p.GetProcessingValue()),
          previous(p.GetPreviousValue()), blockStart(p.BlockStart), blockEnd(p.BlockEnd)
    {
    }
    void PutBack() const
    {
      Parameter& p = *parameter;
      if (p.GetEditedValue() != edited)
        p.SetEditedAndProcessing(edited);
      p.SetProcessingValue(processing);
      p.SetPreviousValue(previous);
      p.BlockStart = blockStart;
      p.BlockEnd = blockEnd;
    }
  };

  /// A multi-parameter's glide and switch travel.
  struct Travel
  {
    MMultiParameter* multi;
    double current, control, position, velocity, trigger;
    bool moving;

    explicit Travel(MMultiParameter& m)
        : multi(&m), current(m.CurrentValue), control(m.ControlValue), position(m.SwitchPosition),
          velocity(m.SwitchVelocity), trigger(m.LastTriggerInput), moving(m.SwitchMoving)
    {
    }
    void PutBack() const
    {
      MMultiParameter& m = *multi;
      m.CurrentValue = current;
      m.ControlValue = control;
      m.SwitchPosition = position;
      m.SwitchVelocity = velocity;
      m.LastTriggerInput = trigger;
      m.SwitchMoving = moving;
    }
  };

  /// A plug-in's bypass crossfade and sleep.
  struct Chain
  {
    MAudioPlugin* plugin;
    char bypass, sleeping;
    float crossfade;

    explicit Chain(MAudioPlugin& p)
        : plugin(&p), bypass(p.BypassState), sleeping(p.Sleeping), crossfade(p.BypassCrossfade)
    {
    }
    void PutBack() const
    {
      plugin->BypassState = bypass;
      plugin->BypassCrossfade = crossfade;
      plugin->Sleeping = sleeping;
    }
  };

  /// The traces of the product `top` (its own and those of every plug-in its entry list reaches) as made.
  class Record
  {
  public:
    /// The random generator's first state is the clock's: fixed before the product is made, every process makes
    /// the same one.
    static void SeedRandom() { MRand::Global.SetState(1); }

    explicit Record(MAudioPlugin& top) : m_top(&top)
    {
      int const count = top.GetAutomationCount();
      std::vector<MAudioPluginBase*> plugins{&top};
      for (int i = 0; i < count; ++i)
      {
        MAudioPluginBase::MAutomaton const& entry = top.GetAutomation(i);
        for (MAudioPluginBase* owner : {entry.Plugin, entry.OwnerPlugin})
          if (owner && std::find(plugins.begin(), plugins.end(), owner) == plugins.end())
            plugins.push_back(owner);
        MParameter* parameter = top.GetAutomationParameter(i);
        m_entries.push_back(parameter);
        m_values.push_back({parameter->GetParameterEdited(), parameter->GetParameterProcessing()});
        if (auto* volume = dynamic_cast<MAudioPluginBase::MVolumeMeter*>(parameter))
          m_volumes.emplace_back(*volume);
        else if (auto* decibels = dynamic_cast<MAudioPluginBase::MDecibelMeter*>(parameter))
          m_decibels.emplace_back(*decibels);
        else if (MMultiParameter* multi = parameter ? parameter->GetMultiParameter() : nullptr;
                 multi && &multi->Value == parameter && multi->Mode == MMultiParameterMode::Meter)
          m_followers.emplace_back(multi->Value);
      }
      for (MAudioPluginBase* plugin : plugins)
      {
        m_plugins.push_back(plugin);
        if (auto* full = dynamic_cast<MAudioPlugin*>(plugin))
          m_chains.emplace_back(*full);
      }
      for (int i = 0; i < top.MultiParameters.GetCount(); ++i)
        m_travels.emplace_back(top.MultiParameters.GetItem(i));
      m_random = MRand::Global.GetState();
      ClearBlockTimes();
    }

    /// Everything recorded as made. The product's entries and plug-ins as made are the same objects after a
    /// reload of the made state, which is checked: made anew, they would hold traces this record does not know.
    /// Before a set-up, which starts the ramps from the values given back.
    void PutBack() const
    {
      MAudioPlugin& top = *m_top;
      MFuzzSupport::Check(top.GetAutomationCount() == int(m_entries.size()) &&
                          top.MultiParameters.GetCount() == int(m_travels.size()));
      for (std::size_t i = 0; i < m_entries.size(); ++i)
      {
        MParameter& parameter = *m_entries[i];
        MFuzzSupport::Check(top.GetAutomationParameter(int(i)) == &parameter);
        auto const [edited, processing] = m_values[i];
        if (parameter.GetParameterEdited() == edited && parameter.GetParameterProcessing() == processing)
          continue;
        // As a multi-parameter writes its targets; the ramps start from there, as after a set-up.
        parameter.SetParameterEdited(edited);
        parameter.InitializeByEdited();
        if (parameter.GetParameterProcessing() != processing)
          parameter.SetParameterProcessing(processing);
      }
      for (auto const& kept : m_volumes)
        kept.PutBack();
      for (auto const& kept : m_decibels)
        kept.PutBack();
      for (auto const& kept : m_followers)
        kept.PutBack();
      for (auto const& travel : m_travels)
        travel.PutBack();
      for (auto const& chain : m_chains)
        chain.PutBack();
      MRand::Global.SetState(m_random);
      ClearBlockTimes();
    }

    /// No block ran lately, for every plug-in.
    void ClearBlockTimes() const
    {
      for (MAudioPluginBase* plugin : m_plugins)
      {
        plugin->LastBlockTime.store(0);
        plugin->LastProcessedBlockTime.store(0);
      }
    }

  private:
    MAudioPlugin* m_top;
    std::vector<MParameter*> m_entries;
    std::vector<std::pair<double, double>> m_values;
    std::vector<MAudioPluginBase*> m_plugins;
    std::vector<Kept<MAudioPluginBase::MVolumeMeter>> m_volumes;
    std::vector<Kept<MAudioPluginBase::MDecibelMeter>> m_decibels;
    std::vector<Kept<MMultiParameter::MParameterMultiParameter>> m_followers;
    std::vector<Travel> m_travels;
    std::vector<Chain> m_chains;
    std::uint64_t m_random = 0;
  };
} // namespace MFuzzBlockTraces
