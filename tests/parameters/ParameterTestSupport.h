#pragma once

// Helpers of the parameter tests: readable texts, the bytes a stream holds and the binary XML oracle's listing of
// them, the cases of registration's identifier rules, an event listener that counts calls, and the drain of the
// global event processor that the GUI timer would do.

#include "data/streams/MMemoryStream.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <string>

namespace MParameterTesting
{
  /// The listeners of one of the four events a sink can take: its handlers and its sink place.
  inline int Listeners(MParameter const& p, MParameterAutomationSink::Kind kind)
  {
    return p.GetSinkEvent(kind).GetHandlerCount() + (p.GetSink(kind) ? 1 : 0);
  }
  /// The events of `p` that `sink` hears: those holding its handlers (as the sink counts them) and the sink places
  /// it holds.
  template<class Sink>
  int EventsHeard(Sink const& sink, MParameter const& p)
  {
    return sink.GetHandlerEventCount() + std::popcount(p.GetSinkKinds(sink));
  }

  inline std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// The bytes written to a memory stream.
  inline std::string Bytes(MMemoryStream& stream)
  {
    return std::string(reinterpret_cast<char const*>(stream.GetData()), static_cast<std::size_t>(stream.GetSize()));
  }

  /// What the binary XML oracle (tests/support/mbx_oracle.py) lists for the bytes; when it cannot run, "oracle
  /// failed: " and its error, so the comparison that follows fails and shows why. Callers skip first when no
  /// oracle interpreter is configured.
  inline std::string MbxListing(std::string const& bytes)
  {
    MPythonOracle oracle("tests/support/mbx_oracle.py");
    oracle.FileArgument(bytes);
    if (!oracle.Run())
      return "oracle failed: " + oracle.Error();
    return oracle.Output();
  }

  /// A case of registration's identifier rules: the name and identifier given, the name and identifier the
  /// parameter then holds, and whether it is stored.
  struct IdentifierCase
  {
    char const* name;
    char const* id;
    char const* expectedName;
    char const* expectedID;
    bool storable;
  };

  /// Checks the name, the identifier and the Storable flag that a registration left against the case.
  inline void ExpectIdentifiers(MParameterWithGUI const& p, IdentifierCase const& c)
  {
    EXPECT_EQ(Text(MStringT<60>(p.Name)), c.expectedName) << c.name << "/" << c.id;
    EXPECT_EQ(Text(MStringT<60>(p.ID)), c.expectedID) << c.name << "/" << c.id;
    EXPECT_EQ(p.HasFlag(MParameter::Storable), c.storable) << c.name << "/" << c.id;
  }

  /// Counts the calls of each event it listens to and remembers the last sender.
  struct Listener : MEventTarget
  {
    int notified = 0;
    int touched = 0;
    void* lastSender = nullptr;
    MSystemEventParams* lastEvent = nullptr;

    void OnNotify(MOnNotifyParams& params)
    {
      ++notified;
      lastSender = params.Sender;
    }
    void OnTouch(MOnSystemEventParams& params)
    {
      ++touched;
      lastSender = params.Sender;
      lastEvent = params.Event;
    }
  };

  /// Runs every call queued on the global processor (what the GUI timer does); returns how many were queued.
  inline int DrainGlobal()
  {
    int queued = MEventProcessor::Global.GetQueuedCount();
    MEventProcessor::Global.ExecuteEvents();
    return queued;
  }
}
