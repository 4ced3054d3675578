#pragma once

// MException, the one error object of the framework, and the fatal-error reporting of library boundaries.
//
// Code that can fail throws MException by value; boundaries (host entries, thread procedures, event dispatch,
// timers) catch it and handle it as suits them. Every other exception caught at a boundary is reported with
// MReportSystemException and then handled like an MException; nothing propagates out of a boundary.

#include "kernel/strings/MString.h"

class MStringFormatter;

class MException
{
public:
  /// An error with a context (empty at every throw site of this library), a user-facing message and a code:
  /// 0 general and data errors, 1 an operation a stream does not implement, 2 an invalid enumeration value,
  /// 256 read, write and content errors, 257 cannot open or initialise, 258 used before initialisation.
  MException(MStringT<60> const& context, MStringT<60> const& message, int code);

  /// As above, the message being a formatter's finished text.
  MException(MStringT<60> const& context, MStringFormatter const& message, int code);

  MException(MException const&) = default;
  MException& operator=(MException const&) = default;
  virtual ~MException();

  /// The name of the failing operation; empty at every throw site of this library.
  MStringT<60> const& GetContext() const noexcept { return m_context; }
  /// The user-facing message.
  MStringT<60> const& GetMessage() const noexcept { return m_message; }
  /// The class of failure.
  int GetCode() const noexcept { return m_code; }

private:
  MStringT<60> m_context;
  MStringT<60> m_message;
  int m_code;
};

/// The fatal-exception reporter: the report is built and dropped; nothing visible happens. [any thread]
void MFATALEXCEPTION(MStringT<60> const& report) noexcept;

/// The boundary convention for an exception that is not an MException: formats "SYSTEM EXCEPTION! {0}" with the
/// catching function's qualified name and passes it to MFATALEXCEPTION. Never throws. [any thread]
void MReportSystemException(MStringT<60> const& functionName) noexcept;

/// Shows a message in a modal alert (MShowMessageBox) and returns when it is dismissed. [main thread; blocks]
void MShowFatalError(MStringT<60> const& message);

/// Test hook: receives every report that reaches MFATALEXCEPTION (null, the default, drops them). Returns the
/// previous hook. [any thread]
using MFatalExceptionHook = void (*)(MStringT<60> const& report);
MFatalExceptionHook MSetFatalExceptionHook(MFatalExceptionHook hook) noexcept;
