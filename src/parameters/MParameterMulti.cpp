/*
 * Hands each operation on one value to the host under Index, so the host's storage is the only
 * place a value lives and the base adds just the notification.
 */
#include "parameters/MParameterMulti.h"

void MParameterMulti::SetParameterProcessing(double ratio)
{
  if (!Host)
    return;
  // The host takes the ratio before the base call, so whoever the base notifies already reads the
  // new value.
  Host->SetParameterProcessing(Index, ratio);
  MParameter::SetParameterProcessing(ratio);
}

bool MParameterMulti::SetParameterEdited(double ratio)
{
  if (!Host)
    return false;
  bool changed = Host->SetParameterEdited(Index, ratio);
  QueueEditedDeferred();
  return changed;
}

MStringT<60> MParameterMulti::GetParameterName(char) const
{
  return Host ? Host->GetParameterName(Index) : MStringT<60>();
}

MStringT<60> MParameterMulti::GetParameterValueText() const
{
  return Host ? Host->GetParameterValueText(Index) : MStringT<60>();
}

MStringT<60> MParameterMulti::GetParameterValueTextFrom01(double ratio) const
{
  return Host ? Host->GetParameterValueTextFrom01(Index, ratio) : MStringT<60>();
}

double MParameterMulti::ParseParameterValueText(MStringT<60> const& text) const
{
  return Host ? Host->ParseParameterValueText(Index, text) : 0.0;
}
