#include "gui/MFontProcessor.h"

#include "runtime/MGlobals.h"
#include "kernel/threads/MSynchronizer.h"

MFontProcessor::~MFontProcessor() = default;

void MFontProcessor::AddShared(MFontProcessor* processor)
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  MGlobalsInstance.FontProcessors.Add(processor, [](MFontProcessor* doomed) noexcept { delete doomed; });
}

int MFontProcessor::GetSharedCount()
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  return MGlobalsInstance.FontProcessors.GetCount();
}

void MFontProcessor::DeleteShared() noexcept
{
  MLockerT<1> lock(MGlobalsInstance.FontProcessorLock);
  MGlobalsInstance.FontProcessors.DeleteAll();
}
