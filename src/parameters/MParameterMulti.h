#pragma once

// MParameterMulti: a light parameter standing for value `Index` of a host object that exposes many values (an
// envelope's points, for instance). Every operation goes to the host with the index; the host stores its values
// itself, so the parameter stores nothing. Created and deleted only through the host's MList<MParameterMulti>
// (SetCount, DeleteAllFrom), which sets host and index right after creation.
//
// Until its host is set a parameter answers neutrally (0, an empty text, false) instead of following a null host.

#include "kernel/containers/MList.h"
#include "parameters/MParameter.h"

class MParameterRegistry;

/// The object whose values multi-parameters stand for.
class MParameterMultiHost
{
public:
  virtual ~MParameterMultiHost() = default;
  /// Lists the host's multi-parameters on the plug-in's host list. [main thread]
  virtual void AddParametersToPlugin(MParameterRegistry& plugin) = 0;
  /// 1 (continuous) for every index unless a host says otherwise.
  virtual int GetParameterType(int) const { return 1; }
  virtual void SetParameterProcessing(int index, double ratio) = 0;
  /// True when the value changed.
  virtual bool SetParameterEdited(int index, double ratio) = 0;
  virtual double GetParameterProcessing(int index) const = 0;
  virtual double GetParameterEdited(int index) const = 0;
  virtual void InitializeByEdited(int index) = 0;
  /// True when InitializeByEdited does the same for every index (it initializes all the host's values at once).
  virtual bool InitializesEveryIndex() const noexcept { return false; }
  virtual void CopyValueToPrevious(int) {}
  virtual MStringT<60> GetParameterName(int index) const = 0;
  virtual MStringT<60> GetParameterValueText(int index) const = 0;
  virtual MStringT<60> GetParameterValueTextFrom01(int index, double ratio) const = 0;
  virtual double ParseParameterValueText(int index, MStringT<60> const& text) const = 0;
};

class MParameterMulti : public MParameter
{
public:
  MParameterMulti() = default;

  /// The host's type for the index; 0 without a host.
  int GetParameterType() const override { return Host ? Host->GetParameterType(Index) : 0; }
  /// The host's value := ratio; then the owner's change mark (MarkOwnerChanged) and OnProcessingChange, as every
  /// parameter. Without a host nothing happens. [audio or main thread]
  void SetParameterProcessing(double ratio) override;
  /// The host's edited value := ratio; OnEditedDeferred is queued whatever the host answered; the host's answer.
  /// False and nothing queued without a host.
  bool SetParameterEdited(double ratio) override;
  double GetParameterProcessing() const override { return Host ? Host->GetParameterProcessing(Index) : 0.0; }
  double GetParameterEdited() const override { return Host ? Host->GetParameterEdited(Index) : 0.0; }
  void InitializeByEdited() override
  {
    if (Host)
      Host->InitializeByEdited(Index);
  }
  /// The host, when it initializes every index at once.
  void const* GetSharedInitialization() const noexcept override
  {
    return Host && Host->InitializesEveryIndex() ? Host : nullptr;
  }
  void CopyValueToPrevious() override
  {
    if (Host)
      Host->CopyValueToPrevious(Index);
  }
  /// The host's name for the index, with or without the section alike.
  MStringT<60> GetParameterName(char) const override;
  MStringT<60> GetParameterValueText() const override;
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override;
  double ParseParameterValueText(MStringT<60> const& text) const override;

  /// Not owned; null until the host list's owner sets it.
  MParameterMultiHost* Host = nullptr;
  /// The host's index of the value this parameter stands for.
  int Index = 0;
};

/// The owning list a host keeps its multi-parameters in.
using MParameterMultiList = MList<MParameterMulti, 0>;
