// What blocks leave in a plug-in that neither a set-up nor a load of the state puts back: values the state does not
// hold (the targets of a multi-parameter left in a glide, level meters and the multi-parameters in Meter mode that
// follow them), the multi-parameters' glides and switch travel, each plug-in's bypass crossfade (a block fades from
// the bypass state it last heard) and its sleep, the shared random generator, the times of the last blocks (for a
// second after one, edits wait for the next block) and the thread's floating-point control. A target that keeps its
// product between inputs records them when made and gives them back after each input that played, so each input
// meets the product as made; the block times are cleared when made too, so an input runs alike however long after
// the making.
#pragma once

#include "MFuzzSupport.h"
#include "kernel/system/MRandom.h"
#include "platform/processor/MProcessor.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MMultiParameter.h"
#include "plugin/control/MParameterAccessTarget.h"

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
        for (MAudioPluginBase* owner : {entry.Plugin, top.GetEntryOwnerPlugin(i)})
          if (owner && std::find(plugins.begin(), plugins.end(), owner) == plugins.end())
            plugins.push_back(owner);
        MParameter* parameter = top.GetAutomationParameter(i);
        m_entries.push_back(parameter);
        if (auto* volume = dynamic_cast<MAudioPluginBase::MVolumeMeter*>(parameter))
          m_volumes.emplace_back(*volume);
        else if (auto* decibels = dynamic_cast<MAudioPluginBase::MDecibelMeter*>(parameter))
          m_decibels.emplace_back(*decibels);
        else if (MMultiParameter* multi = parameter ? parameter->GetMultiParameter() : nullptr;
                 multi && &multi->Value == parameter && multi->Mode == MMultiParameterMode::Meter)
          m_followers.emplace_back(multi->Value);
        else
          continue;
        m_kept.push_back(i);
      }
      for (MAudioPluginBase* plugin : plugins)
      {
        m_plugins.push_back(plugin);
        auto* full = dynamic_cast<MAudioPlugin*>(plugin);
        if (!full)
          continue;
        m_chains.emplace_back(*full);
        for (int i = 0; i < full->MultiParameters.GetCount(); ++i)
        {
          MMultiParameter& multi = full->MultiParameters.GetItem(i);
          for (int t = 0; t < multi.Targets.GetCount(); ++t)
            if (MParameter* target = MParameterAccessTarget::Resolve(*multi.Targets[t]))
              m_targets.push_back({&multi, t, multi.Targets[t], target, target->GetParameterEdited(),
                                   target->GetParameterProcessing()});
        }
      }
      for (int i = 0; i < top.MultiParameters.GetCount(); ++i)
        m_travels.emplace_back(top.MultiParameters.GetItem(i));
      m_random = MRand::Global.GetState();
      m_control = MPlatform::GetFloatingPointControl();
      Settle();
    }

    /// Everything recorded as made. The product's entries and plug-ins as made are the same objects after a
    /// reload of the made state, which is checked: made anew, they would hold traces this record does not know.
    /// Before a set-up, which starts the ramps from the values given back.
    void PutBack() const
    {
      MAudioPlugin& top = *m_top;
      MFuzzSupport::Check(top.GetAutomationCount() == int(m_entries.size()) &&
                          top.MultiParameters.GetCount() == int(m_travels.size()));
      for (int i : m_kept)
        MFuzzSupport::Check(top.GetAutomationParameter(i) == m_entries[std::size_t(i)]);
      for (Target const& target : m_targets)
      {
        MParameter& parameter = *target.parameter;
        MFuzzSupport::Check(target.index < target.multi->Targets.GetCount() &&
                            target.multi->Targets[target.index] == target.item &&
                            MParameterAccessTarget::Resolve(*target.item) == &parameter);
        if (parameter.GetParameterEdited() == target.edited && parameter.GetParameterProcessing() == target.processing)
          continue;
        // As the multi-parameter writes it; the ramps start from there, as after a set-up.
        parameter.SetParameterEdited(target.edited);
        parameter.InitializeByEdited();
        if (parameter.GetParameterProcessing() != target.processing)
          parameter.SetParameterProcessing(target.processing);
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
      Settle();
    }

    /// What any call into a block may leave, even one that plays nothing: the block times (no block ran lately,
    /// for every plug-in), and the calling thread's floating-point control as made (a block switches
    /// denormals-are-zero and flush-to-zero on for its thread and leaves them so; a host's own work on the thread,
    /// a state load among it, may then round otherwise).
    void Settle() const
    {
      MPlatform::SetFloatingPointControl(m_control);
      for (MAudioPluginBase* plugin : m_plugins)
      {
        plugin->LastBlockTime.store(0);
        plugin->LastProcessedBlockTime.store(0);
      }
    }

  private:
    MAudioPlugin* m_top;
    std::vector<MParameter*> m_entries;
    std::vector<int> m_kept;
    /// A multi-parameter's target, which a glide under way leaves between its values while the state, which
    /// holds the multi-parameter's value, is as saved.
    struct Target
    {
      MMultiParameter const* multi;
      int index;
      MPluginMultiParameterItem const* item;
      MParameter* parameter;
      double edited, processing;
    };
    std::vector<Target> m_targets;
    std::vector<MAudioPluginBase*> m_plugins;
    std::vector<Kept<MAudioPluginBase::MVolumeMeter>> m_volumes;
    std::vector<Kept<MAudioPluginBase::MDecibelMeter>> m_decibels;
    std::vector<Kept<MMultiParameter::MParameterMultiParameter>> m_followers;
    std::vector<Travel> m_travels;
    std::vector<Chain> m_chains;
    std::uint64_t m_random = 0;
    unsigned m_control = 0;
  };
} // namespace MFuzzBlockTraces
