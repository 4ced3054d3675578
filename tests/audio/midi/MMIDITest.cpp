/*
 * Exercises the MIDI processor from raw three-byte messages through its note counters and pedals
 * to the hooks a subclass overrides. Most tests send bytes to a recording subclass, then compare
 * the recorded parameters with the processor's counters, which must agree after every note-on,
 * deferred release, clear or panic. Sub-processors attached to a parent show what is forwarded and
 * what is screened out. Later tests cover the memory that holds the counters, the lock taken
 * around each event, realtime threads and allocation. State builds up within a test, so the order
 * of its messages matters.
 */
#include "audio/midi/MMIDI.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/threads/MLock.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
  struct Controller
  {
    int controller;
    double value;
  };

  struct Pedal
  {
    bool down;
    double value;
  };

  // A processor that records what reaches its hooks and then does what the base does.
  class Recorder : public MMIDIProcessor
  {
  public:
    // An external release also arrives in notes, because the base passes it on to ProcessNote.
    // Totals taken over both lists therefore count it twice.
    std::vector<MMIDINoteParams> notes;    // every ProcessNote
    std::vector<MMIDINoteParams> external; // every ProcessNoteOffExternal
    std::vector<MMIDINoteParams> pressure;
    std::vector<Controller> controllers;
    std::vector<Pedal> sustains;
    std::vector<int> programs;
    int panics = 0;
    int allNotesOff = 0;
    int stops = 0;
    // Runs inside ProcessNote, so a test can call back into the processor while it is still
    // working through an event.
    std::function<void(MMIDINoteParams&)> onNote;

    void ProcessNote(MMIDINoteParams& params) override
    {
      // The copy is stored before onNote runs, so a callback that changes the parameters or clears
      // the processor does not alter the record.
      notes.push_back(params);
      if (onNote)
        onNote(params);
    }
    void ProcessNoteOffExternal(MMIDINoteParams& params) override
    {
      external.push_back(params);
      MMIDIProcessor::ProcessNoteOffExternal(params);
    }
    void ProcessPanic() override
    {
      ++panics;
      MMIDIProcessor::ProcessPanic();
    }
    void ProcessAllNotesOff(int offset, double time) override
    {
      ++allNotesOff;
      MMIDIProcessor::ProcessAllNotesOff(offset, time);
    }
    void ProcessStop(int offset, double time, char channel) override
    {
      ++stops;
      MMIDIProcessor::ProcessStop(offset, time, channel);
    }
    void ProcessAftertouch(MMIDINoteParams& params) override
    {
      // Recorded before the base is called, so the entry exists even when the base throws because
      // it could not get the lock.
      pressure.push_back(params);
      MMIDIProcessor::ProcessAftertouch(params);
    }
    void ProcessProgramChange(int offset, double time, char channel, char program) override
    {
      programs.push_back(program);
      MMIDIProcessor::ProcessProgramChange(offset, time, channel, program);
    }
    void ProcessSustain(int offset, double time, char channel, bool down, double value) override
    {
      sustains.push_back({down, value});
      MMIDIProcessor::ProcessSustain(offset, time, channel, down, value);
    }
    bool ProcessMIDIController(int offset, double time, char channel, char controller, double value) override
    {
      controllers.push_back({controller, value});
      return MMIDIProcessor::ProcessMIDIController(offset, time, channel, controller, value);
    }

    char Send(int status, int data1 = 0, int data2 = 0, int offset = 0)
    {
      // Status bytes are 0x80 and above and turn negative where char is signed. The cast keeps the
      // bit pattern, which is what the decoder works on.
      char message[3] = {static_cast<char>(status), static_cast<char>(data1), static_cast<char>(data2)};
      return ProcessMIDIEvent(offset, message);
    }

    // Makes the per-channel total disagree with a note's count, as a faulty caller could.
    void BreakCounters(int channel, int note, int count, int channelTotal)
    {
      // This comes before the two writes so that whatever it sets up for the channel cannot
      // overwrite the planted values.
      AllocateChannel(channel);
      HeldRow(channel)[note] = static_cast<Counter>(count);
      m_heldPerChannel[channel] = channelTotal;
    }
  };

  class RejectNotes : public MMIDIFilter
  {
  public:
    // Refuses note 61 alone, a note inside the range the screening test allows, so that only the
    // filter can be what stops it.
    bool ProcessNote(MMIDINoteParams& params) override { return params.note != 61; }
  };

  // A synchronizer that can never be entered.
  class Refusing : public MSynchronizer
  {
  public:
    // Answers false whatever the arguments, so each operation that needs the lock takes its
    // failure path.
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
  };

  // Lives at namespace scope because the check hook is a lambda without captures and can count
  // only into something it reaches without one.
  int ChecksFailed = 0;
} // namespace

TEST(MIDI, NoteCountsFollowOnsAndOffs)
{
  Recorder p;
  p.Send(0x90, 60, 100);
  p.Send(0x90, 60, 90);
  p.Send(0x80, 60, 0);
  ASSERT_EQ(p.notes.size(), 3u);
  // noteCount already includes the event that carries it: 2 on the second note-on, 1 on the first
  // note-off.
  EXPECT_EQ(p.notes[1].noteCount, 2);
  EXPECT_EQ(p.notes[2].noteCount, 1);
  EXPECT_EQ(p.notes[2].channelCount, 1);
  EXPECT_FALSE(p.notes[2].held);
  EXPECT_EQ(p.GetHeldTotal(), 1);
  EXPECT_EQ(p.GetHeldAllChannels(60), 1);
  p.Send(0x90, 60, 0); // note on with velocity 0 is a note off
  ASSERT_EQ(p.notes.size(), 4u);
  EXPECT_EQ(p.notes[3].kind, 0);
  EXPECT_EQ(p.notes[3].velocity, 0.0);
  EXPECT_EQ(p.notes[3].noteCount, 0);
  EXPECT_EQ(p.notes[3].channelCount, 0);
  EXPECT_EQ(p.GetHeldTotal(), 0);

  // A note off without its note on still reaches the hook, held (the latch 0 is not below the count 0).
  p.Send(0x83, 10, 64);
  ASSERT_EQ(p.notes.size(), 5u);
  EXPECT_EQ(p.notes[4].noteCount, 0);
  EXPECT_EQ(p.notes[4].channelCount, 0);
  EXPECT_TRUE(p.notes[4].held);
  // The low four bits of the status byte are the channel, so 0x83 is a note-off on channel 3.
  EXPECT_EQ(p.notes[4].channel, 3);

  // Counts are per channel; the sums cover the used ones.
  p.Send(0x90, 40, 1);
  p.Send(0x95, 40, 1);
  EXPECT_EQ(p.notes.back().noteCount, 1);
  // Note 40 is held once on channel 0 and once on channel 5, so the sum over channels is 2 while
  // each channel's own count stays 1.
  EXPECT_EQ(p.GetHeldAllChannels(40), 2);
  EXPECT_EQ(p.GetHeldTotal(), 2);
  EXPECT_EQ(p.GetHeldPerChannel(5), 1);
}

TEST(MIDI, SustainDefersReleasesUntilThePedalGoesUp)
{
  Recorder p;
  p.Send(0xB0, 64, 127);
  EXPECT_TRUE(p.IsSustainDown());
  p.Send(0x90, 60, 100);
  EXPECT_TRUE(p.notes.back().held) << "a note on reports the pedal";
  p.Send(0x80, 60, 0);
  EXPECT_TRUE(p.notes.back().held);
  // A deferred release leaves the held count alone and is remembered in the sustained count
  // instead. Both drop together when the pedal goes up.
  EXPECT_EQ(p.notes.back().noteCount, 1);
  EXPECT_EQ(p.GetSustainedAllChannels(60), 1);
  EXPECT_TRUE(p.external.empty());

  p.Send(0xB0, 64, 0);
  EXPECT_FALSE(p.IsSustainDown());
  ASSERT_EQ(p.external.size(), 1u);
  MMIDINoteParams const& r = p.external[0];
  EXPECT_EQ(r.note, 60);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.velocity, 0.0);
  EXPECT_EQ(r.noteCount, 0);
  EXPECT_EQ(r.channelCount, 0);
  EXPECT_FALSE(r.held);
  EXPECT_EQ(p.notes.back().note, 60) << "the external release reaches ProcessNote";
  EXPECT_EQ(p.GetHeldTotal(), 0);

  // A disabled pedal does not hold.
  p.sustainEnabled = false;
  // The pedal message still arrives, but with sustainEnabled off it does not put the pedal down.
  p.Send(0xB0, 64, 127);
  EXPECT_FALSE(p.IsSustainDown());
}

TEST(MIDI, ADeferredReleaseOfANoteNeverHeldKeepsTheOtherNotesCounted)
{
  Recorder p;
  p.Send(0x90, 60, 100);
  p.Send(0xB0, 64, 127);
  p.Send(0x80, 58, 0); // its note on never came
  p.Send(0x90, 62, 100);
  p.Send(0xB0, 64, 0);
  ASSERT_EQ(p.external.size(), 1u);
  EXPECT_EQ(p.external[0].note, 58);
  // The deferred release of 58 finds a count of 0 and must take nothing from the channel total.
  // Subtracting anyway would leave 1 for the two notes still down, and later releases would drive
  // the total out of step.
  EXPECT_EQ(p.external[0].noteCount, 0);
  EXPECT_EQ(p.external[0].channelCount, 2) << "60 and 62 are still held";
  EXPECT_EQ(p.GetHeldPerChannel(0), 2);
  EXPECT_EQ(p.GetHeldTotal(), 2);
  p.Send(0x80, 60, 0);
  EXPECT_EQ(p.notes.back().channelCount, 1);
  EXPECT_EQ(p.GetSustainedAllChannels(58), 0);
}

TEST(MIDI, SostenutoLatchesTheNotesHeldWhenItGoesDown)
{
  Recorder p;
  p.Send(0x90, 60, 100);
  p.Send(0xB0, 66, 127);
  EXPECT_TRUE(p.IsSostenutoDown());
  // The latch is a copy of the held count at the moment the pedal goes down. Note 62 arrives
  // later, has a latch of 0 and is released at once.
  EXPECT_EQ(p.GetSostenutoLatched(0, 60), 1);
  p.Send(0x90, 62, 100); // after the latch: not held by it
  p.Send(0x80, 60, 0);
  EXPECT_TRUE(p.notes.back().held);
  EXPECT_EQ(p.notes.back().noteCount, 1);
  p.Send(0x80, 62, 0);
  EXPECT_FALSE(p.notes.back().held);
  EXPECT_EQ(p.notes.back().noteCount, 0);
  EXPECT_TRUE(p.external.empty());

  p.Send(0xB0, 66, 0);
  ASSERT_EQ(p.external.size(), 1u);
  EXPECT_EQ(p.external[0].note, 60);
  EXPECT_EQ(p.GetHeldTotal(), 0);
  EXPECT_EQ(p.GetSostenutoLatched(0, 60), 0);
}

TEST(MIDI, PedalThresholdIsInclusive)
{
  Recorder p;
  // Goes in below the byte decoder, so the threshold is tested with exact values: 0.5 counts as
  // down and 0.49 as up.
  p.ProcessMIDIController(0, 0, 0, 64, 0.5);
  EXPECT_TRUE(p.IsSustainDown());
  p.ProcessMIDIController(0, 0, 0, 64, 0.49);
  EXPECT_FALSE(p.IsSustainDown());
  // As bytes: 64 scales to exactly 0.5, 63 just below.
  p.Send(0xB0, 66, 64);
  // A controller byte b becomes (b - 1) / 126, so 64 gives 63/126 = 0.5 and 63 gives 62/126, about
  // 0.492.
  EXPECT_TRUE(p.IsSostenutoDown());
  p.Send(0xB0, 66, 63);
  EXPECT_FALSE(p.IsSostenutoDown());
}

TEST(MIDI, InconsistentCountersPanicWithoutNoteOffs)
{
  Recorder p;
  // A note count may not exceed its channel's total. Planting 5 against 0 means the next note-on
  // yields 6 against 1, which the processor answers with a panic instead of passing the note on.
  p.BreakCounters(0, 60, 5, 0);
  p.Send(0x90, 60, 100); // count 6 on a channel total of 1
  EXPECT_EQ(p.panics, 1);
  EXPECT_TRUE(p.notes.empty()) << "the note never reaches the hook";
  EXPECT_TRUE(p.external.empty());
  EXPECT_FALSE(p.IsChannelUsed(0));
  EXPECT_EQ(p.GetHeldCount(0, 60), 0);

  // All notes off finding a held note on a channel whose total is 0.
  p.BreakCounters(2, 30, 2, 0);
  // The same disagreement met on the other path: the release loop finds two held notes but a
  // channel total of 0. It panics and sends no releases, yet the count still ends at 0.
  p.Send(0xB0, 123, 0);
  EXPECT_EQ(p.panics, 2);
  EXPECT_TRUE(p.external.empty());
  EXPECT_EQ(p.GetHeldCount(2, 30), 0);
}

TEST(MIDI, PanicClearsWithoutNoteOffsAndSkipsDisabledSubProcessors)
{
  Recorder parent, enabled, disabled;
  parent.AddSubProcessor(enabled);
  parent.AddSubProcessor(disabled);
  parent.Send(0x90, 60, 100);
  // Disabled only after the note-on, so both sub-processors hold the note when the panic comes and
  // the difference in their counts is due to the panic alone.
  disabled.SetEnabled(false);
  parent.ProcessPanic();
  EXPECT_EQ(enabled.panics, 1);
  EXPECT_EQ(disabled.panics, 0);
  EXPECT_TRUE(parent.external.empty());
  EXPECT_TRUE(enabled.external.empty());
  EXPECT_EQ(parent.GetHeldTotal(), 0);
  EXPECT_EQ(enabled.GetHeldTotal(), 0);
  EXPECT_EQ(disabled.GetHeldTotal(), 1) << "a disabled sub-processor keeps its notes";
}

TEST(MIDI, AllNotesOffReleasesEveryHeldNoteAndReachesDisabledSubProcessors)
{
  Recorder parent, sub;
  parent.AddSubProcessor(sub);
  parent.Send(0x90, 60, 100);
  parent.Send(0x90, 60, 100);
  parent.Send(0x91, 70, 100);
  EXPECT_EQ(sub.notes.size(), 3u);
  sub.SetEnabled(false);
  parent.Send(0x90, 72, 100);
  EXPECT_EQ(sub.notes.size(), 3u) << "a disabled sub-processor gets no notes";

  parent.Send(0xB0, 123, 0);
  EXPECT_EQ(sub.allNotesOff, 1) << "all-notes-off reaches it anyway";
  // The parent holds 60 twice, 70 and 72, which makes four releases. The sub-processor was
  // disabled before 72 and has three to give.
  EXPECT_EQ(parent.external.size(), 4u);
  EXPECT_EQ(sub.external.size(), 3u);
  EXPECT_EQ(parent.GetHeldTotal(), 0);
  EXPECT_EQ(sub.GetHeldTotal(), 0);
  EXPECT_FALSE(parent.IsChannelUsed(0));

  // Stop: forwarded to enabled listeners, then all notes off.
  sub.SetEnabled(true);
  parent.Send(0x90, 50, 100);
  parent.Send(0xB0, 126, 0);
  // A stop also ends in all-notes-off, which is why the parent's count below reaches 2: one from
  // controller 123 and one from here.
  EXPECT_EQ(sub.stops, 2) << "as with pedals: its own controller handling, then the forwarded stop";
  EXPECT_EQ(parent.allNotesOff, 2);
  EXPECT_EQ(parent.GetHeldTotal(), 0);
}

TEST(MIDI, SubProcessorsAreScreenedByChannelRangeAndFilter)
{
  Recorder parent, sub;
  RejectNotes filter;
  parent.AddSubProcessor(sub);
  // Bit n of the mask admits channel n, so this one listens to channel 2 only.
  sub.channelMask = 1u << 2;
  sub.lowestNote = 50;
  sub.highestNote = 70;
  sub.filter = &filter;
  parent.Send(0x92, 60, 100);
  parent.Send(0x93, 60, 100); // other channel
  parent.Send(0x92, 49, 100); // below the range
  parent.Send(0x92, 71, 100); // above it
  parent.Send(0x92, 61, 100); // the filter refuses
  parent.Send(0x92, 70, 100);
  // Of the six notes only 60 and 70 pass all three screens. Note 70 equals highestNote, so the
  // upper bound is inclusive.
  ASSERT_EQ(sub.notes.size(), 2u);
  EXPECT_EQ(sub.notes[0].note, 60);
  EXPECT_EQ(sub.notes[1].note, 70);
  EXPECT_EQ(parent.notes.size(), 6u);

  parent.Send(0xB3, 7, 127);
  EXPECT_EQ(sub.volume, 0.5) << "not listening on channel 3";
  EXPECT_EQ(parent.volume, 1.0) << "the processor's own volume is set all the same";
  parent.volume = 0.5;
  parent.Send(0xB2, 7, 127);
  EXPECT_EQ(sub.volume, 1.0);
}

TEST(MIDI, ASubProcessorSeesAPedalTwice)
{
  Recorder parent, sub;
  parent.AddSubProcessor(sub);
  parent.Send(0xB0, 64, 127);
  // The controller hook runs once, but the sustain hook runs twice: the sub-processor derives a
  // sustain from the controller itself, and the parent forwards its own as well. Code in a sustain
  // hook has to bear being called again with the same state.
  ASSERT_EQ(sub.controllers.size(), 1u);
  EXPECT_EQ(sub.controllers[0].controller, 64);
  EXPECT_EQ(sub.sustains.size(), 2u) << "once from its own controller handling, once forwarded";
  EXPECT_EQ(parent.sustains.size(), 1u);
}

TEST(MIDI, ControllersDecodeToTheirValues)
{
  Recorder p;
  p.Send(0xB0, 10, 0);
  // Panorama spreads the controller range over -1 to 1. Bytes 0, 64 and 127 land on the left end,
  // the exact centre and the right end.
  EXPECT_EQ(p.panorama, -1.0);
  p.Send(0xB0, 10, 64);
  EXPECT_EQ(p.panorama, 0.0);
  p.Send(0xB0, 10, 127);
  EXPECT_EQ(p.panorama, 1.0);
  p.Send(0xB0, 7, 127);
  EXPECT_EQ(p.volume, 1.0);
  p.Send(0xB0, 7, 1);
  // The scale starts at byte 1, so both 0 and 1 give the lowest value.
  EXPECT_EQ(p.volume, 0.0);

  p.controllers.clear();
  EXPECT_EQ(p.Send(0xB0, 1, 64), 0) << "an unhandled controller without sub-processors answers false";
  p.Send(0xB0, 33, 0);
  // Controllers 1 and 33 are the coarse and fine halves of one value. The first 33 completes the
  // pending 1 and is reported as controller 1; that uses up the pending half, so this second one
  // is reported under its own number.
  p.Send(0xB0, 33, 5); // the fine part was taken: a plain 33
  ASSERT_EQ(p.controllers.size(), 3u);
  EXPECT_EQ(p.controllers[0].controller, 1);
  EXPECT_EQ(p.controllers[0].value, 63.0 / 126);
  EXPECT_EQ(p.controllers[1].controller, 1);
  EXPECT_EQ(p.controllers[1].value, (64.0 * 128 - 1) / 16382);
  // The 14-bit scale also starts at 1: coarse 64 and fine 0 make 8192, and (8192 - 1) / 16382 is
  // exactly 0.5, the same as the 7-bit value reported before it.
  EXPECT_EQ(p.controllers[2].controller, 33);
  EXPECT_EQ(p.controllers[2].value, 4.0 / 126);

  Recorder fresh;
  fresh.Send(0xB0, 33, 0);
  ASSERT_EQ(fresh.controllers.size(), 1u);
  EXPECT_EQ(fresh.controllers[0].controller, 33) << "a lone fine part stays 33";

  // Bank select: 7 bits, or 14 with its fine part.
  p.Send(0xB4, 0, 5);
  EXPECT_EQ(p.bank[4], 5);
  p.Send(0xB4, 32, 3);
  // The coarse byte moves up by seven bits when the fine one arrives: 5 * 128 + 3 = 643. The bank
  // is kept per channel, here channel 4.
  EXPECT_EQ(p.bank[4], 5 << 7 | 3);
  EXPECT_EQ(p.Send(0xB0, 7, 100), 1);
}

TEST(MIDI, PitchBendPressureProgramAndIgnoredMessages)
{
  Recorder p;
  EXPECT_EQ(p.Send(0xE0, 0x00, 0x40), 1);
  // The low seven bits come first: 0x00, 0x40 is 64 * 128 = 8192, the centre. The result is (value
  // - 8192) / 8192, so the top value 16383 gives 8191/8192 and never quite reaches 1.
  EXPECT_EQ(p.pitchBend, 0.0);
  p.Send(0xE0, 0x7F, 0x7F);
  EXPECT_EQ(p.pitchBend, 8191.0 / 8192);
  p.Send(0xE0, 0x00, 0x00);
  EXPECT_EQ(p.pitchBend, -1.0);

  EXPECT_EQ(p.Send(0xA5, 60, 127), 1);
  ASSERT_EQ(p.pressure.size(), 1u);
  EXPECT_EQ(p.pressure[0].kind, 2);
  EXPECT_EQ(p.pressure[0].note, 60);
  EXPECT_EQ(p.pressure[0].channel, 5);
  // Pressure is scaled differently from controllers: the highest byte gives 126/127, not 1.
  EXPECT_EQ(p.pressure[0].velocity, 126.0 / 127);
  EXPECT_EQ(p.Send(0xD1, 0, 0), 1);
  // Channel pressure belongs to no single note and carries -1 in its place.
  EXPECT_EQ(p.pressure[1].note, -1);
  EXPECT_EQ(p.pressure[1].velocity, 0.0);
  EXPECT_TRUE(p.notes.empty()) << "pressure never reaches the note hook";

  // The hook is called, yet the answer is 0. The return value therefore does not tell whether a
  // program change was seen.
  EXPECT_EQ(p.Send(0xC2, 17, 0), 0);
  ASSERT_EQ(p.programs.size(), 1u);
  EXPECT_EQ(p.programs[0], 17);

  double const bend = p.pitchBend;
  // The first three values lack the status bit and the others are system messages. The two bytes
  // that follow would make a valid note or bend if the decoder took them for one, so the notes and
  // the bend are checked afterwards.
  for (int first : {0x40, 0x00, 0x7F, 0xF0, 0xF8, 0xFF})
    EXPECT_EQ(p.Send(first, 0x90, 0x40), 0) << first;
  EXPECT_TRUE(p.notes.empty());
  EXPECT_EQ(p.pitchBend, bend);
}

TEST(MIDI, EventTimeAndTransportDefaults)
{
  Recorder p;
  EXPECT_EQ(p.transport.tempo, 120);
  EXPECT_EQ(p.transport.position, 0);
  EXPECT_EQ(p.transport.barStart, 0);
  EXPECT_EQ(p.transport.samplePosition, -1);
  EXPECT_EQ(p.transport.timeSignatureNumerator, 4);
  EXPECT_EQ(p.transport.timeSignatureDenominator, 4);
  EXPECT_EQ(p.transport.cycleStart, -1.0);
  EXPECT_EQ(p.transport.cycleEnd, -1.0);
  EXPECT_EQ(p.transport.flags, 0);
  EXPECT_EQ(p.sampleRate, 48000);
  EXPECT_EQ(MMIDIState().tempo, -1) << "a host record starts unknown";

  p.transport.position = 2;
  p.Send(0x90, 60, 100, 24000);
  // Time is in beats: 24000 samples at 48000 Hz are 0.5 s, which is one beat at tempo 120, added
  // to position 2. In the second case 48000 samples at 96000 Hz are again 0.5 s but only half a
  // beat at tempo 60, giving 2.5.
  EXPECT_EQ(p.notes[0].time, 3.0);
  EXPECT_EQ(p.notes[0].offset, 24000);
  p.sampleRate = 96000;
  p.transport.tempo = 60;
  p.Send(0x80, 60, 100, 48000);
  EXPECT_EQ(p.notes[1].time, 2.5);

  // Defaults of the base.
  EXPECT_TRUE(p.IsEnabled());
  EXPECT_EQ(p.volume, 0.5);
  EXPECT_EQ(p.channelMask, 0xFFFFFFFFu);
  EXPECT_EQ(p.pedalThreshold, 0.5);
  // 255 lies outside the controller numbers 0 to 127, so no real controller can be mistaken for
  // the pending one.
  EXPECT_EQ(p.pendingController, 255);
}

TEST(MIDI, ClearKeepsControllerValuesAndEnabledIsBindable)
{
  Recorder p;
  p.Send(0xB0, 7, 127);
  p.Send(0xB0, 0, 9);
  p.Send(0xE0, 0, 0);
  p.Send(0x90, 60, 100);
  p.Send(0xB0, 64, 127);
  p.ClearMIDI();
  EXPECT_EQ(p.volume, 1.0);
  EXPECT_EQ(p.bank[0], 9);
  EXPECT_EQ(p.pitchBend, -1.0);
  EXPECT_FALSE(p.IsSustainDown());
  EXPECT_EQ(p.GetHeldTotal(), 0);
  EXPECT_FALSE(p.IsChannelUsed(0));

  Recorder parent, sub;
  parent.AddSubProcessor(sub);
  bool owned = false;
  // The processor keeps the pointer and reads the flag as notes arrive, so changing the variable
  // below takes effect without another call.
  sub.BindEnabled(&owned);
  parent.Send(0x90, 60, 100);
  EXPECT_TRUE(sub.notes.empty());
  owned = true;
  parent.Send(0x90, 60, 100);
  EXPECT_EQ(sub.notes.size(), 1u);
}

// A clear zeroes the counts of every channel that was in use (held, released under sustain, latched by sostenuto),
// so the same notes played again count exactly as on a new processor.
TEST(MIDI, ClearZeroesEveryChannelInUseAndTheSameNotesCountAsNew)
{
  auto play = [](Recorder& p)
  {
    for (int channel : {0, 3, 15})
    {
      int const ch = channel;
      p.Send(0x90 | ch, 60, 100);
      p.Send(0x90 | ch, 64, 100);
      p.Send(0xB0 | ch, 66, 127); // sostenuto latches 60 and 64
      p.Send(0xB0 | ch, 64, 127); // sustain
      p.Send(0x90 | ch, 67, 100);
      p.Send(0x80 | ch, 67, 0);   // released under sustain
      p.Send(0x90 | ch, 72, 100);
    }
  };
  auto records = [](Recorder const& p)
  {
    std::vector<std::pair<int, int>> counts;
    for (auto const& n : p.notes)
      counts.emplace_back(n.noteCount, n.channelCount);
    return counts;
  };
  Recorder fresh, used;
  play(fresh);
  play(used);
  // These three checks make sure that held, sustained and latched counts are really non-zero
  // before the clear. Otherwise the zeroes expected below would prove nothing.
  ASSERT_GT(used.GetHeldTotal(), 0);
  ASSERT_GT(used.GetSostenutoLatched(3, 60), 0);
  ASSERT_GT(used.GetReleasedWhileSustained(15, 67), 0);
  used.ClearMIDI();
  for (int c = 0; c < 16; ++c)
  {
    EXPECT_FALSE(used.IsChannelUsed(c)) << c;
    EXPECT_EQ(used.GetHeldPerChannel(c), 0) << c;
    for (int n = 0; n < 128; ++n)
    {
      ASSERT_EQ(used.GetHeldCount(c, n), 0) << c << " " << n;
      ASSERT_EQ(used.GetReleasedWhileSustained(c, n), 0) << c << " " << n;
      ASSERT_EQ(used.GetSostenutoLatched(c, n), 0) << c << " " << n;
      ASSERT_EQ(used.GetHeldAllChannels(n), 0) << n;
      ASSERT_EQ(used.GetSustainedAllChannels(n), 0) << n;
    }
  }
  EXPECT_EQ(used.GetHeldTotal(), 0);
  // Only the records are emptied here. The second run then compares entry by entry with the run on
  // the new processor, and a count that survived the clear would shift its numbers.
  used.notes.clear();
  play(used);
  EXPECT_EQ(records(used), records(fresh));
}

// The per-channel rows are not set by the constructor (they would make every module's 24 kB resident): a processor
// made on storage full of other bytes plays exactly as one made on zeroed storage, also for a pedal pressed on a
// channel before it is in use.
TEST(MIDI, ProcessorsMadeOnUsedStoragePlayAsOnZeroedStorage)
{
  auto play = [](Recorder& p)
  {
    p.Send(0xB2, 66, 127); // sostenuto down on channel 2, not in use yet
    p.Send(0x92, 60, 100);
    p.Send(0x82, 60, 0);   // not latched: the latch was taken while nothing was held
    p.Send(0xB2, 66, 0);
    for (int channel : {0, 5, 15})
    {
      p.Send(0x90 | channel, 60, 100);
      p.Send(0x90 | channel, 64, 100);
      p.Send(0xB0 | channel, 66, 127);
      p.Send(0xB0 | channel, 64, 127);
      p.Send(0x80 | channel, 60, 0);
      p.Send(0x90 | channel, 67, 100);
      p.Send(0x80 | channel, 67, 0);
      p.Send(0xB0 | channel, 64, 0); // sustain up: releases 67, keeps the latched 60 and 64
    }
    p.Send(0xB5, 66, 0);
    p.Send(0xB5, 123, 0); // all notes off on channel 5
  };
  auto state = [](Recorder const& p)
  {
    // Everything observable is flattened into one list of integers, so a single comparison covers
    // the records, the counters of each channel and note, and the sums.
    std::vector<int> values;
    for (auto const* list : {&p.notes, &p.external})
      for (MMIDINoteParams const& n : *list)
        values.insert(values.end(), {n.channel, n.note, n.kind, n.noteCount, n.channelCount, int(n.held)});
    for (int c = 0; c < 16; ++c)
    {
      values.insert(values.end(), {int(p.IsChannelUsed(c)), p.GetHeldPerChannel(c)});
      for (int n = 0; n < 128; ++n)
        values.insert(values.end(), {p.GetHeldCount(c, n), p.GetReleasedWhileSustained(c, n),
                                     p.GetSostenutoLatched(c, n)});
    }
    for (int n = 0; n < 128; ++n)
      values.insert(values.end(), {p.GetHeldAllChannels(n), p.GetSustainedAllChannels(n)});
    values.push_back(p.GetHeldTotal());
    return values;
  };
  std::vector<int> reference;
  // The zero fill has to come first, because its result becomes the reference for the others.
  for (int fill : {0x00, 0xA5, 0xFF, 0x01})
  {
    alignas(Recorder) unsigned char storage[sizeof(Recorder)];
    std::memset(storage, fill, sizeof storage);
    // Written without parentheses on purpose of meaning: Recorder declares no constructor, so
    // `Recorder()` would zero the whole object before constructing it and wipe out the fill
    // pattern this test depends on.
    auto* p = new (storage) Recorder;
    play(*p);
    std::vector<int> const got = state(*p);
    // Placement new gives the buffer no owner, so the destructor is called by hand before the next
    // round fills the same bytes again.
    p->~Recorder();
    if (fill == 0x00)
    {
      reference = got;
      ASSERT_FALSE(reference.empty());
      continue;
    }
    EXPECT_EQ(got, reference) << "storage filled with " << fill;
  }
}

// Per-note counters stop at their limit: one note struck more often than that without its note-off (or its
// note-offs under the pedals) keeps the note and channel counts consistent, so its releases bring both back to 0;
// the counts up to the limit are those of unbounded counters.
TEST(MIDI, CountersStopAtTheirLimitAndTheirNotesStillReleaseFully)
{
  constexpr int Limit = MMIDIProcessorBase::CounterLimit;
  struct Case
  {
    char const* name;
    int pedal;          // 0 none, 64 sustain, 66 sostenuto: pressed after note 60's note-ons, released at the end
    int noteOns;        // of note 60; one of note 61 follows the pedal
    int noteOffs;       // of note 60, before the pedal goes up
    bool allNotesOff;   // controller 123 instead of the pedal's release
    int releasesOf60;   // external releases of note 60
  };
  Case const cases[] = {
      {"held past the limit, released by note-offs", 0, Limit + 3, Limit + 1, false, 0},
      {"sustained note-offs past the limit", 64, 1, Limit + 5, false, Limit},
      {"a latch taken at the limit", 66, Limit + 2, Limit + 2, false, Limit},
      {"all notes off at the limit", 0, Limit + 1, 0, true, Limit},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Recorder p;
    for (int i = 0; i < c.noteOns; ++i)
      p.Send(0x90, 60, 100);
    // Note-ons beyond the limit still reach the hook, but with the count standing at the limit.
    ASSERT_EQ(p.notes.back().noteCount, std::min(c.noteOns, Limit));
    EXPECT_EQ(p.notes.back().channelCount, std::min(c.noteOns, Limit)) << "a note-on at the limit counts nowhere";
    if (c.pedal)
      p.Send(0xB0, c.pedal, 127);
    // A second note on the same channel guards the total. If surplus releases of 60 took too much
    // from it, the total would no longer be 1 at the end.
    p.Send(0x90, 61, 100);
    EXPECT_EQ(p.notes.back().noteCount, 1);
    EXPECT_EQ(p.GetHeldPerChannel(0), std::min(c.noteOns, Limit) + 1);
    for (int i = 0; i < c.noteOffs; ++i)
      p.Send(0x80, 60, 0);
    if (c.pedal == 64)
    {
      // The surplus note-offs are dropped: Limit + 5 of them leave Limit deferred releases, and so
      // Limit external ones when the pedal goes up.
      EXPECT_EQ(p.GetReleasedWhileSustained(0, 60), Limit);
    }
    if (c.pedal == 66)
    {
      EXPECT_EQ(p.GetSostenutoLatched(0, 60), Limit);
    }
    if (c.allNotesOff)
      p.Send(0xB0, 123, 0);
    else if (c.pedal)
      p.Send(0xB0, c.pedal, 0);
    int releases = 0;
    // Filtered by note because all-notes-off releases note 61 as well, which is not part of the
    // expected number.
    for (MMIDINoteParams const& r : p.external)
      releases += r.note == 60 ? 1 : 0;
    EXPECT_EQ(releases, c.releasesOf60);
    EXPECT_EQ(p.panics, 0);
    EXPECT_EQ(p.GetHeldCount(0, 60), 0);
    EXPECT_EQ(p.GetHeldAllChannels(60), 0);
    EXPECT_EQ(p.GetSustainedAllChannels(60), 0);
    // In the first case the last note-off for 60 finds a count of 0 and in the sustain case most
    // deferred releases do. None of them may touch the share of note 61.
    EXPECT_EQ(p.GetHeldPerChannel(0), c.allNotesOff ? 0 : 1) << "note 61 alone is left";
    if (!c.allNotesOff)
    {
      p.Send(0x80, 61, 0);
      EXPECT_EQ(p.notes.back().channelCount, 0);
      EXPECT_EQ(p.GetHeldTotal(), 0);
    }
  }
}

TEST(MIDI, AHookThatClearsDuringAPedalReleaseIsSafe)
{
  Recorder p;
  p.Send(0xB0, 64, 127);
  for (int note : {60, 61, 62})
  {
    p.Send(0x90, note, 100);
    p.Send(0x80, note, 0);
  }
  // Installed only after the notes are played, or each note-on would already clear the processor.
  // The pedal release then reaches this callback through the external release, so the counters
  // vanish while the release loop is still walking them.
  p.onNote = [&p](MMIDINoteParams&) { p.ClearMIDI(); };
  p.Send(0xB0, 64, 0);
  EXPECT_EQ(p.external.size(), 1u) << "the clear removed the other deferred releases";
  EXPECT_EQ(p.GetHeldTotal(), 0);
}

namespace
{
  // Which pages of a processor's counter block are resident.
  std::vector<bool> ResidentCounterPages(MMIDIProcessorBase const& p)
  {
    auto const page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up, so a last page that is only partly used is counted too.
    std::size_t const pages = (sizeof(MMIDIProcessorBase::Counters) + page - 1) / page;
    std::vector<unsigned char> in(pages);
    // mincore takes a non-const pointer to a page-aligned address. It only asks about the mapping
    // and does not touch the block, so the measurement does not make pages resident.
    void* const block = const_cast<MMIDIProcessorBase::Counters*>(p.GetCounterBlock());
    EXPECT_EQ(mincore(block, pages * page, in.data()), 0);
    std::vector<bool> resident;
    // Only the lowest bit of each byte says whether the page is resident; the others carry no
    // defined meaning for this check.
    for (unsigned char flag : in)
      resident.push_back((flag & 1) != 0);
    return resident;
  }
} // namespace

// The counters and their sums are the processor's own page-aligned block outside the heap: resident only once MIDI
// reaches a channel (and then only the pages of that channel's rows and of the sums), handed out again after the
// processor goes, with its pages dropped, so a later processor on it holds none resident and plays as a fresh one.
TEST(MIDI, CounterBlocksAreOwnPagesResidentOnlyOnceMIDIReachesThem)
{
  auto const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::size_t const pages = (sizeof(MMIDIProcessorBase::Counters) + page - 1) / page;
  // The pages MIDI on channels 0 and 15 touches: the sums' and the channel's rows'.
  auto pageOf = [page](std::size_t offset) { return std::size_t(offset / page); };
  std::vector<bool> channel0(pages, false), both(pages, false);
  // Each area is marked by its first and last element, which covers it as long as it spans at most
  // two pages. The offsets depend on the member order and on counters of two bytes, so a change to
  // the layout needs a change here.
  for (std::size_t offset : {offsetof(MMIDIProcessorBase::Counters, SustainedAllChannels),
                             offsetof(MMIDIProcessorBase::Counters, HeldAllChannels) + 127 * sizeof(int),
                             offsetof(MMIDIProcessorBase::Counters, Channels[0].ReleasedWhileSustained),
                             offsetof(MMIDIProcessorBase::Counters, Channels[0].Held) + 127 * 2})
    channel0[pageOf(offset)] = both[pageOf(offset)] = true;
  for (std::size_t offset : {offsetof(MMIDIProcessorBase::Counters, Channels[15].ReleasedWhileSustained),
                             offsetof(MMIDIProcessorBase::Counters, Channels[15].Held) + 127 * 2})
    both[pageOf(offset)] = true;
  // If the two channels and the sums covered the whole block, the comparison below could not tell
  // pages touched on demand from a block touched in full.
  ASSERT_LT(std::count(both.begin(), both.end(), true), std::ptrdiff_t(pages)) << "some page stays untouched";
  std::vector<std::unique_ptr<Recorder>> processors;
  for (int i = 0; i < 300; ++i) // more than one region's slots
    processors.push_back(std::make_unique<Recorder>());
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
  for (auto const& p : processors)
  {
    auto const begin = reinterpret_cast<std::uintptr_t>(p->GetCounterBlock());
    EXPECT_EQ(begin % page, 0u);
    ranges.emplace_back(begin, begin + sizeof(MMIDIProcessorBase::Counters));
    EXPECT_EQ(ResidentCounterPages(*p), std::vector<bool>(pages, false));
  }
  // Once sorted by start address, comparing each block with the one before it is enough to rule
  // out an overlap between any two.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i)
    ASSERT_LE(ranges[i - 1].second, ranges[i].first) << "blocks overlap";

  Recorder& played = *processors[17];
  played.Send(0x90, 60, 100);
  played.Send(0xB0, 66, 127); // the latch row: same channel, same page
  EXPECT_EQ(ResidentCounterPages(played), channel0);
  EXPECT_EQ(ResidentCounterPages(*processors[18]), std::vector<bool>(pages, false)) << "a neighbour stays untouched";
  // Status 0x9F is a note-on for channel 15, whose rows lie at the far end of the channel array.
  // Its pages join those already resident.
  played.Send(0x9F, 61, 100);
  EXPECT_EQ(ResidentCounterPages(played), both);
  std::vector<int> first;
  for (auto const& n : played.notes)
    first.insert(first.end(), {n.channel, n.note, n.noteCount, n.channelCount, int(n.held)});

  // Kept only as an address to compare with. The processor that owned the block is destroyed on
  // the next line.
  auto const* const block = played.GetCounterBlock();
  processors[17].reset();
  auto again = std::make_unique<Recorder>();
  // An assertion that stops the test, since finding no resident pages in a different block would
  // say nothing about the old ones being dropped.
  ASSERT_EQ(again->GetCounterBlock(), block) << "the given-back block is handed out first";
  // Measured before the getters below read the sums, because those reads touch the block.
  EXPECT_EQ(ResidentCounterPages(*again), std::vector<bool>(pages, false)) << "its pages were dropped";
  for (int n = 0; n < 128; ++n)
    ASSERT_EQ(again->GetHeldAllChannels(n) + again->GetSustainedAllChannels(n), 0) << n;
  again->Send(0x90, 60, 100);
  again->Send(0xB0, 66, 127);
  again->Send(0x9F, 61, 100);
  std::vector<int> second;
  for (auto const& n : again->notes)
    second.insert(second.end(), {n.channel, n.note, n.noteCount, n.channelCount, int(n.held)});
  EXPECT_EQ(second, first);
  EXPECT_EQ(again->GetSostenutoLatched(0, 60), 1);
  EXPECT_EQ(again->GetHeldCount(15, 61), 1);
  EXPECT_EQ(again->GetHeldAllChannels(60), 1);
  EXPECT_EQ(again->GetHeldAllChannels(61), 1);
}

TEST(MIDI, GenerateNoteBuildsTheMessage)
{
  class Output : public MMIDIOutBase
  {
  public:
    std::vector<std::vector<int>> sent;
    void GenerateMIDIEvent(int offset, char* message) override
    {
      std::vector<int> bytes = {offset};
      // The message handed to the output has four bytes, one more than the events sent in. The
      // conversion through unsigned char keeps a status such as 0x92 from showing up as a negative
      // number.
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(message[i]));
      sent.push_back(bytes);
    }
  } out;
  out.GenerateNote(5, 2, 64, 1.0, true);
  out.GenerateNote(6, 2, 64, 1.0, false);
  out.GenerateNote(7, 15, 127, 0.5, true);
  out.GenerateNote(8, 0, 1, 3.0, true);
  out.GenerateNote(9, 0, 1, -1.0, true);
  out.GenerateNote(10, 0, 1, 62.5 / 127, true);
  ASSERT_EQ(out.sent.size(), 6u);
  // Velocity is multiplied by 127 and rounded: 62.5 goes down to 62, while 0.5 gives 63.5 and goes
  // up to 64 in the third message.
  EXPECT_EQ(out.sent[5][3], 62) << "ties go to the even neighbour, as rint";
  EXPECT_EQ(out.sent[0], (std::vector<int>{5, 0x92, 64, 127, 1}));
  // The channel stays in the low four bits and a note-off uses 0x80 instead of 0x90. It keeps the
  // velocity it was given rather than sending 0.
  EXPECT_EQ(out.sent[1], (std::vector<int>{6, 0x82, 64, 127, 1}));
  EXPECT_EQ(out.sent[2], (std::vector<int>{7, 0x9F, 127, 64, 1}));
  EXPECT_EQ(out.sent[3][3], 127) << "velocity above 1 saturates";
  EXPECT_EQ(out.sent[4][3], 0);
}

TEST(MIDI, OutOfRangeChannelsAndNotesFromCallersAreIgnored)
{
  // The hook is global to the process, so the previous one is kept and put back before the
  // expectations run.
  MDebugCheckHook const previous = MSetDebugCheckHook([](char const*) { ++ChecksFailed; });
  ChecksFailed = 0;
  Recorder p;
  MMIDINoteParams bad;
  bad.kind = 1;
  bad.channel = 16;
  bad.note = 60;
  p.ProcessNotePerform(bad, true);
  bad.channel = 0;
  // -1 is the note that channel pressure carries, but a note-on with it has no counter to go to
  // and is ignored.
  bad.note = -1;
  p.ProcessNotePerform(bad, true);
  bad.channel = -3;
  bad.note = 10;
  p.ProcessNotePerformCore(bad, true);
  p.ProcessSustain(0, 0, 40, true, 1);
  p.ProcessSostenuto(0, 0, 16, true, 1);
  MSetDebugCheckHook(previous);
  EXPECT_TRUE(p.notes.empty());
  EXPECT_FALSE(p.IsSustainDown());
  EXPECT_FALSE(p.IsSostenutoDown());
  EXPECT_EQ(p.GetHeldTotal(), 0);
#if VH_DEBUG_CHECKS
  // One failed check for each of the five calls above. In builds without the checks the calls are
  // still ignored, but nothing is counted.
  EXPECT_EQ(ChecksFailed, 5);
#endif
}

TEST(MIDI, LockFailureAnswersZeroAndNestedEntriesShareTheOwnersLock)
{
  Refusing refusing;
  Recorder p;
  p.synchronizer = &refusing;
  // A raw event reports the missing lock through its answer and does not throw, so a caller has to
  // read 0 as possibly dropped, not only as unhandled.
  EXPECT_EQ(p.Send(0x90, 60, 100), 0);
  EXPECT_EQ(p.Send(0xB0, 7, 127), 0);
  EXPECT_FALSE(p.ProcessMIDIController(0, 0, 0, 7, 1.0));
  EXPECT_EQ(p.volume, 0.5);
  MMIDINoteParams note;
  note.kind = 1;
  note.note = 60;
  p.ProcessNotePerformCore(note, true); // ends quietly
  EXPECT_EQ(p.GetHeldTotal(), 0);
  p.ProcessAllNotesOff(0, 0); // ends quietly
  // Called directly, the operation has no result in which to report the failure, so the exception
  // reaches the caller.
  EXPECT_THROW(p.ProcessVolume(0, 0, 0, 1.0), MException) << "the storing operations pass the failure on";

  // A recursive lock shared by a processor and its sub-processor: every nested entry succeeds.
  MLock lock;
  Recorder parent, sub;
  parent.synchronizer = &lock;
  sub.synchronizer = &lock;
  // The parent calls the sub-processor while it holds the lock, and the sub-processor enters the
  // same lock again on the same thread. A lock that is not recursive would block or refuse there.
  parent.AddSubProcessor(sub);
  EXPECT_EQ(parent.Send(0x90, 60, 100), 1);
  parent.Send(0xB0, 64, 127);
  parent.Send(0x80, 60, 0);
  parent.Send(0xB0, 64, 0);
  EXPECT_EQ(sub.external.size(), 1u);
  EXPECT_EQ(parent.external.size(), 1u);
  EXPECT_TRUE(lock.Enter(false, 1, false)) << "every entry was given back";
  lock.Exit(1);
}

namespace
{
  // Passes every entry to a real lock and records whether each one was allowed to wait.
  class WaitRecorder : public MSynchronizer
  {
  public:
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      (wait ? waiting : trying)++;
      return lock.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override { lock.Exit(mode); }
    MLock lock;
    // Plain integers are enough, because the holder thread below takes the inner lock directly and
    // never goes through this class.
    int waiting = 0;
    int trying = 0;
  };
} // namespace

TEST(MIDI, AThreadMarkedRealtimeOnlyTriesTheLock)
{
  WaitRecorder recorder;
  Recorder p;
  p.synchronizer = &recorder;
  // The casts are needed inside the braces: 0x90 does not fit a signed char, and list
  // initialization rejects such a narrowing.
  char const messages[][3] = {{char(0x90), 60, 100}, {char(0xB0), 64, 127}, {char(0xE0), 0, 64},
                              {char(0xD0), 5, 0},    {char(0x80), 60, 0},   {char(0xB0), 64, 0}};
  for (auto const& m : messages)
    p.ProcessMIDIEvent(0, m);
  EXPECT_GT(recorder.waiting, 0);
  EXPECT_EQ(recorder.trying, 0) << "other threads wait, as before";
  recorder.waiting = 0;
  {
    // The mark lasts as long as this object, so the same messages now run on a thread that may try
    // the lock but not wait for it.
    MRealtimeThread::Scope marked;
    for (auto const& m : messages)
      EXPECT_EQ(p.ProcessMIDIEvent(0, m), 1);
  }
  EXPECT_EQ(recorder.waiting, 0) << "no entry of a marked thread may wait";
  EXPECT_GT(recorder.trying, 0);

  // Another thread holds the lock: a marked caller drops the event at once, counting no wait; the holder itself
  // gets in.
  std::atomic<int> stage{0};
  // stage carries the handshake: the holder sets 1 once it has the lock and keeps it until the
  // main thread sets 2. The checks in between therefore always meet a lock held by another thread.
  std::thread holder(
      [&]
      {
        MLockerT<1> held(recorder.lock, true, 1);
        stage = 1;
        while (stage.load() != 2)
          std::this_thread::yield();
      });
  while (stage.load() != 1)
    std::this_thread::yield();
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::size_t const notes = p.notes.size();
  {
    MRealtimeThread::Scope marked;
    EXPECT_EQ(p.Send(0x90, 62, 100), 0);
    EXPECT_FALSE(p.ProcessMIDIController(0, 0, 0, 7, 1.0));
    MMIDINoteParams pressure;
    pressure.kind = 2;
    // The hook is called directly here, so the refused lock comes out as an exception and not as
    // the 0 that a raw event answers.
    EXPECT_THROW(p.ProcessAftertouch(pressure), MException);
  }
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits);
  EXPECT_EQ(p.notes.size(), notes);
  // Has to come before the join, since the holder leaves its loop and gives the lock back only
  // when it sees 2.
  stage = 2;
  holder.join();
  {
    MRealtimeThread::Scope marked;
    MLockerT<1> held(recorder.lock, true, 1);
    ASSERT_TRUE(recorder.lock.IsHeldByCurrentThread());
    // The thread already owns the lock, so trying it succeeds without waiting and the note goes
    // through despite the mark.
    EXPECT_EQ(p.Send(0x90, 62, 100), 1);
  }
  EXPECT_EQ(p.notes.size(), notes + 1);
}

TEST(MIDI, DecodingAllocatesNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Recorder sink; // recording allocates: a plain processor below it
  MMIDIProcessor p, sub;
  p.AddSubProcessor(sub);
  // Created after the processors are connected, so allocations made while setting them up are not
  // counted.
  MAllocationCounter counter;
  char const messages[][3] = {{char(0x90), 60, 100}, {char(0xB0), 64, 127}, {char(0x80), 60, 0},
                              {char(0xB0), 64, 0},   {char(0xE0), 1, 64},   {char(0xB0), 1, 64},
                              {char(0xB0), 33, 1},   {char(0xA0), 60, 5},   {char(0xB0), 123, 0}};
  // Each round ends with all-notes-off, so the held counts do not pile up over the hundred rounds.
  // The round number serves as the sample offset.
  for (int round = 0; round < 100; ++round)
    for (auto const& m : messages)
      p.ProcessMIDIEvent(round, m);
  EXPECT_EQ(counter.GetCount(), 0);
}
