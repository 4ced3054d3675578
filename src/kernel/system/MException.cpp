/*
 * Builds the exception values and passes boundary reports to a hook kept in one atomic pointer.
 * MReportSystemException formats its text and hands it to MFATALEXCEPTION, while MShowFatalError
 * bypasses the hook and opens a message box.
 */
#include "kernel/system/MException.h"

#include "kernel/system/MMessageBox.h"
#include "kernel/text/MStringFormatter.h"

#include <atomic>

namespace
{
  std::atomic<MFatalExceptionHook> FatalExceptionHook{nullptr};
}

MException::MException(MStringT<60> const& context, MStringT<60> const& message, int code)
    : m_context(context), m_message(message), m_code(code)
{
}

MException::MException(MStringT<60> const& context, MStringFormatter const& message, int code)
    : m_context(context), m_message(message.GetString()), m_code(code)
{
}

MException::~MException() = default;

void MFATALEXCEPTION(MStringT<60> const& report) noexcept
{
  // The pointer is loaded once, so a concurrent reset to null cannot fall between test and call. A
  // hook must not throw: noexcept here would end the program before the catch in
  // MReportSystemException is reached.
  if (MFatalExceptionHook hook = FatalExceptionHook.load(std::memory_order_acquire))
    hook(report);
}

void MReportSystemException(MStringT<60> const& functionName) noexcept
{
  // Called from catch (...) blocks: a failure to build the report must not escape the boundary.
  try
  {
    MStringT<60> report = MStringT<60>::Format("SYSTEM EXCEPTION! {0}").arg(functionName);
    MFATALEXCEPTION(report);
  }
  catch (...)
  {
  }
}

void MShowFatalError(MStringT<60> const& message)
{
  MShowMessageBox(message);
}

MFatalExceptionHook MSetFatalExceptionHook(MFatalExceptionHook hook) noexcept
{
  return FatalExceptionHook.exchange(hook, std::memory_order_acq_rel);
}
