// The "MIDI Envelope" mode of a modulator: the actions on the on and off edges with the held-note counts, the
// channel and note filters, the audio trigger's hysteresis, the Trigger button's edges, the tempo, the value's
// limits, no allocation per piece.

#include "kernel/events/MRealtimeThread.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;

  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int inputs) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = inputs;
      InitializePlugin();
      SampleRate = Rate;
      ProcessingChannels = 1;
    }
  };

  struct Envelope
  {
    /// Set up in `setUpMode`, then switched to "MIDI Envelope".
    explicit Envelope(int source = MLFOEnvelopeMode::MIDI, int inputs = 1,
                      MLFOMode::Enum setUpMode = MLFOMode::MIDIEnvelope)
      : plugin(inputs)
    {
      MAudioPlugin::MLFO& l = lfo();
      l.Mode = setUpMode;
      l.Enabled.SetState(1);
      l.Envelope.TriggerSource = source;
      // The detector passes the level through.
      l.Envelope.Attack.SetEditedAndProcessing(0.0);
      l.Envelope.Release.SetEditedAndProcessing(0.0);
      l.Envelope.Hold.SetEditedAndProcessing(0.0);
      l.Envelope.RMSLength.SetEditedAndProcessing(0.0);
      l.Initialize();
      l.Mode = MLFOMode::MIDIEnvelope;
    }
    MAudioPlugin::MLFO& lfo() { return plugin.LFOs.GetItem(0); }
    /// The running envelope (made with the envelope's room).
    MADSR::State& state() { return *lfo().Envelope.EnvelopeState; }
    /// A note event; `held` is the number of notes held on the channel after it.
    void Note(bool on, int held, int note = 60, int channel = 0)
    {
      MMIDINoteParams p;
      p.kind = on ? 1 : 0;
      p.note = static_cast<signed char>(note);
      p.channel = static_cast<char>(channel);
      p.velocity = on ? 0.8 : 0.0;
      p.channelCount = held;
      lfo().ProcessNote(p);
    }
    /// Pieces of at most 480 samples (the value of a piece is the envelope's level at the piece's start).
    void Run(int n, float level = 0.0f)
    {
      for (int at = 0; at < n; at += 480)
      {
        int const length = std::min(480, n - at);
        input.assign(std::size_t(length), level);
        float* channel[1] = {input.data()};
        lfo().Process(channel, length, 1);
      }
    }
    bool Idle() { return !lfo().Envelope.EnvelopeState || state().Position <= -1e10; }
    bool Releasing() { return state().Releasing || state().ReleasePending; }
    Plugin plugin;
    std::vector<float> input;
  };
}

TEST(MLFOEnvelope, DefaultsStartAtTheFirstNoteAndReleaseAtTheLast)
{
  Envelope e;
  e.Note(true, 1, 60); // C
  e.Run(4800);
  EXPECT_FALSE(e.Idle());
  double const started = e.state().Position;
  e.Note(true, 2, 64); // E while C is held
  e.Run(4800);
  EXPECT_GE(e.state().Position, started) << "no restart";
  EXPECT_EQ(e.lfo().Envelope.HeldNotes, 1);
  e.Note(false, 1, 60); // C released, E still held
  e.Run(4800);
  EXPECT_FALSE(e.Releasing());
  EXPECT_NEAR(e.lfo().EnvelopeValue, 1.0, 1e-6) << "sustain";
  EXPECT_NEAR(e.lfo().ModulatorValue, 1.0, 1e-6);
  e.Note(false, 0, 64); // E released
  EXPECT_TRUE(e.Releasing());
  e.Run(48000);
  EXPECT_NEAR(e.lfo().EnvelopeValue, 0.0, 1e-6) << "after the release";
  EXPECT_DOUBLE_EQ(e.lfo().ModulatorValue, -1.0);
}

TEST(MLFOEnvelope, ActionsOnTheOnEdge)
{
  // A note-on to an idle envelope with 1 or 2 notes held after it: does the envelope start?
  struct Case
  {
    int action;
    bool startsAlone;
    bool startsSecond;
  } const cases[] = {
      {MLFOEnvelopeAction::StartSingle, true, false}, {MLFOEnvelopeAction::Start, true, true},
      {MLFOEnvelopeAction::StartForced, true, true},  {MLFOEnvelopeAction::StartLegato, false, true},
      {MLFOEnvelopeAction::StopSingle, false, false}, {MLFOEnvelopeAction::Stop, false, false},
      {MLFOEnvelopeAction::Ignore, false, false},     {17, false, false},
  };
  for (Case const& c : cases)
    for (int held : {1, 2})
    {
      SCOPED_TRACE(testing::Message() << "action " << c.action << ", " << held << " held");
      Envelope e;
      e.lfo().Envelope.ActionOn = c.action;
      e.Note(true, held);
      EXPECT_EQ(!e.Idle(), held == 1 ? c.startsAlone : c.startsSecond);
    }
}

TEST(MLFOEnvelope, ActionsOnTheOffEdge)
{
  // A note-off to a running envelope (started by one note) with 0 or 1 notes held after it.
  struct Case
  {
    int action;
    bool releasesLast, releasesOther;
    bool restartsLast, restartsOther;
  } const cases[] = {
      {MLFOEnvelopeAction::StopSingle, true, false, false, false},
      {MLFOEnvelopeAction::Stop, true, true, false, false},
      {MLFOEnvelopeAction::StartSingle, false, false, true, false},
      {MLFOEnvelopeAction::Start, false, false, true, true},
      {MLFOEnvelopeAction::StartForced, false, false, true, true},
      {MLFOEnvelopeAction::StartLegato, false, false, true, true},
      {MLFOEnvelopeAction::Ignore, false, false, false, false},
  };
  for (Case const& c : cases)
    for (int held : {0, 1})
    {
      SCOPED_TRACE(testing::Message() << "action " << c.action << ", " << held << " held");
      Envelope e;
      e.lfo().Envelope.ActionOff = c.action;
      e.Note(true, 1);
      e.Run(9600);
      double const before = e.state().Position;
      e.Note(false, held);
      EXPECT_EQ(e.Releasing(), held == 0 ? c.releasesLast : c.releasesOther);
      EXPECT_EQ(e.state().Position < before, held == 0 ? c.restartsLast : c.restartsOther);
    }
}

TEST(MLFOEnvelope, ForcedStartRestartsFromTheBeginning)
{
  Envelope e;
  e.lfo().Envelope.ActionOn = MLFOEnvelopeAction::StartForced;
  e.Note(true, 1);
  e.Run(9600);
  ASSERT_NEAR(e.lfo().EnvelopeValue, 1.0, 1e-6);
  e.Note(true, 1);
  EXPECT_LE(e.state().Position, 0.0) << "back before the attack";
  e.Run(48);
  e.Run(48);
  EXPECT_LT(e.lfo().EnvelopeValue, 0.2) << "rising again from the start";
}

TEST(MLFOEnvelope, ChannelAndNoteFilters)
{
  struct Case
  {
    int channelFilter, lowest, highest;
    int channel, note;
    bool starts;
  } const cases[] = {
      {1, 0, 127, 0, 60, true},  {1, 0, 127, 1, 60, false}, {0, 0, 127, 9, 60, true},
      {0, 60, 60, 0, 60, true},  {0, 60, 60, 0, 61, false}, {0, 60, 60, 0, 59, false},
      {16, 0, 127, 15, 3, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", note " << c.note);
    Envelope e;
    e.lfo().Envelope.MIDIChannel = c.channelFilter;
    e.lfo().Envelope.MIDINoteMin = c.lowest;
    e.lfo().Envelope.MIDINoteMax = c.highest;
    e.Note(true, 1, c.note, c.channel);
    EXPECT_EQ(!e.Idle(), c.starts);
  }
  // Notes while the modulator is off or the trigger source is the audio do nothing.
  Envelope off;
  off.lfo().Enabled.SetState(0);
  off.Note(true, 1);
  EXPECT_TRUE(off.Idle());
  Envelope audio(MLFOEnvelopeMode::Audio);
  audio.Note(true, 1);
  EXPECT_TRUE(audio.Idle());
}

TEST(MLFOEnvelope, AudioTriggerHasHysteresis)
{
  Envelope e(MLFOEnvelopeMode::Audio);
  e.lfo().Envelope.ThresholdOn.SetEditedAndProcessing(-20.0);
  e.lfo().Envelope.ThresholdOff.SetEditedAndProcessing(-40.0);
  auto level = [](double db) { return float(std::pow(10.0, db / 20.0)); };
  struct Step
  {
    double db;
    bool on;
  } const steps[] = {{-30.0, false}, {-10.0, true}, {-30.0, true}, {-39.0, true},
                     {-50.0, false}, {-30.0, false}, {-19.0, true}};
  for (Step const& s : steps)
  {
    SCOPED_TRACE(s.db);
    e.Run(480, level(s.db));
    EXPECT_EQ(e.lfo().Envelope.HeldNotes, s.on ? 1 : 0);
    EXPECT_EQ(!e.Idle() && !e.Releasing(), s.on);
  }
}

TEST(MLFOEnvelope, TriggerButtonActsOnItsEdgesOnly)
{
  Envelope e;
  e.lfo().Envelope.ActionOn = MLFOEnvelopeAction::StartForced;
  e.lfo().Envelope.Trigger.SetState(1);
  e.Run(480);
  EXPECT_FALSE(e.Idle());
  double last = e.state().Position;
  for (int piece = 0; piece < 5; ++piece)
  {
    e.Run(480);
    EXPECT_GE(e.state().Position, last) << "held: ActionOn ran once";
    last = e.state().Position;
  }
  EXPECT_NEAR(e.lfo().EnvelopeValue, 1.0, 1e-6) << "a start per piece would read the start every time";
  e.lfo().Envelope.Trigger.SetState(0);
  e.Run(480);
  EXPECT_TRUE(e.Releasing());

  // A button already on at set-up does not start the envelope; without audio input it still works.
  Envelope held;
  held.lfo().Envelope.Trigger.SetState(1);
  held.lfo().Initialize();
  held.Run(480);
  EXPECT_TRUE(held.Idle());
  Envelope noInput(MLFOEnvelopeMode::Audio, 0);
  noInput.lfo().Process(nullptr, 480, 0);
  EXPECT_TRUE(noInput.Idle());
  noInput.lfo().Envelope.Trigger.SetState(1);
  noInput.lfo().Process(nullptr, 480, 0);
  EXPECT_FALSE(noInput.Idle());
  EXPECT_EQ(noInput.lfo().Mode, MLFOMode::MIDIEnvelope) << "the mode stays without audio input";
}

TEST(MLFOEnvelope, FollowsTheTempoAndStaysWithinZeroAndOne)
{
  Envelope e;
  e.plugin.transport.tempo = 90.0;
  e.Note(true, 1);
  double highest = 0.0;
  for (int piece = 0; piece < 100; ++piece)
  {
    e.Run(96);
    EXPECT_GE(e.lfo().EnvelopeValue, 0.0);
    EXPECT_LE(e.lfo().EnvelopeValue, 1.0);
    highest = std::max(highest, e.lfo().EnvelopeValue);
  }
  EXPECT_DOUBLE_EQ(e.lfo().Envelope.Envelope.Tempo, 90.0);
  EXPECT_NEAR(highest, 1.0, 1e-9);

  // Project: the envelope selects a stretch of the LFO shape; LFO modulation 1 sends the LFO alone.
  e.lfo().Envelope.Project = true;
  e.Run(96);
  double const shaped = MAudioPlugin::MLFO::LookupShape(e.lfo().Signal.Interpolator.Table, 1.0 * 0.5 + 0.75);
  EXPECT_NEAR(e.lfo().ModulatorValue, shaped, 1e-9);
}

namespace
{
  /// A meter set that is always visible and records what display entry 0 and 1 receive.
  struct Recording : MModulatorMeters
  {
    static inline std::vector<float> Values[2];
    static inline std::vector<int> Chunks[2];
    void SetSynchronizer(MSynchronizer*) override {}
    void Initialize(int, double) override {}
    void Reset() override {}
    void Update() override {}
    bool IsActive() const noexcept override { return true; }
    bool IsMeterVisible(int) const noexcept override { return true; }
    bool IsTimeGraphVisible(int) const noexcept override { return true; }
    void PushValues(int meter, float const* values, int count) noexcept override
    {
      Values[meter & 1].insert(Values[meter & 1].end(), values, values + count);
      Chunks[meter & 1].push_back(count);
    }
    void PushGraph(int, float const* const*, int, int) noexcept override {}
    void SetLevelLines(double const*, MStringT<60> const&, double const*, MStringT<60> const&) override {}
    void Store(MXmlStore&) override {}
    static std::unique_ptr<MModulatorMeters> Make() { return std::make_unique<Recording>(); }
    static void Clear()
    {
      for (int m = 0; m < 2; ++m)
      {
        Values[m].clear();
        Chunks[m].clear();
      }
    }
  };
}

TEST(MLFOEnvelope, MetersShowTheDetectorLevelAndTheOutput)
{
  MModulatorMeters::Maker const previous = MModulatorMeters::Install(&Recording::Make);
  Envelope audio(MLFOEnvelopeMode::Audio);
  Envelope midi(MLFOEnvelopeMode::MIDI);
  MModulatorMeters::Install(previous);

  // The audio trigger shows the square root of the detector's level (the follower's magnitude), the whole piece in
  // one push.
  Recording::Clear();
  audio.lfo().Process(nullptr, 0, 1);
  audio.Run(200, 0.25f);
  EXPECT_EQ(Recording::Chunks[0], (std::vector<int>{200}));
  ASSERT_EQ(Recording::Values[0].size(), 200u);
  EXPECT_NEAR(Recording::Values[0].back(), 0.5f, 1e-4f);
  EXPECT_EQ(Recording::Chunks[1], (std::vector<int>{64, 64, 64, 8}));
  EXPECT_FLOAT_EQ(Recording::Values[1].back(), float(0.5 * audio.lfo().ModulatorValue + 0.5));

  // The MIDI trigger shows no level: zeros in chunks of at most 64.
  Recording::Clear();
  midi.Run(130);
  EXPECT_EQ(Recording::Chunks[0], (std::vector<int>{64, 64, 2}));
  EXPECT_EQ(Recording::Values[0], std::vector<float>(130, 0.0f));
}

TEST(MLFOEnvelope, NoAllocationPerPiece)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Envelope e(MLFOEnvelopeMode::Audio);
  e.lfo().Envelope.BandPassMin.SetEditedAndProcessing(100.0);
  e.lfo().Envelope.RMSLength.SetEditedAndProcessing(0.01);
  e.lfo().Initialize();
  std::vector<float> x(4096);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = (i / 512) % 2 ? float(0.5 * std::sin(0.1 * double(i))) : 0.0f;
  float* channel[1] = {x.data()};
  e.lfo().Process(channel, 512, 1);
  MRealtimeThread::Scope realtime;
  MAllocationCounter counter;
  for (int piece = 0; piece < 64; ++piece)
  {
    float* at[1] = {x.data() + (piece % 8) * 512};
    e.lfo().Process(at, 512, 1);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MLFOEnvelope, HostEditsOfTheEnvelopeAreRebuiltInTheNextPieceWithoutAllocating)
{
  // Automation writes the settings on the audio thread; each piece rebuilds the edited envelope before reading it.
  // Delay, hold and sustain edits add and drop stage points.
  Envelope e;
  MParameterExtADSR& set = e.lfo().Envelope.EnvelopeParameters;
  MADSR& adsr = e.lfo().Envelope.Envelope;
  e.Note(true, 1);
  e.Run(480);
  struct Edit
  {
    double delay, hold, sustain;
  };
  Edit const edits[] = {{0.3, 0.0, 0.5}, {0.0, 0.4, 1.0}, {0.5, 0.5, 0.0}, {0.0, 0.0, 0.7}, {0.2, 0.6, 1.0}};
  bool const counting = MAllocationCounter::IsAvailable();
  for (int round = 0; round < 3; ++round)
    for (Edit const& edit : edits)
    {
      long long allocations = 0;
      std::vector<float> x(256, 0.0f);
      float* channel[1] = {x.data()};
      {
        MRealtimeThread::Scope realtime;
        MAllocationCounter counter;
        set.Delay.SetParameterProcessing(edit.delay);
        set.Hold.SetParameterProcessing(edit.hold);
        set.Sustain.SetParameterProcessing(edit.sustain);
        e.lfo().Process(channel, 256, 1);
        allocations = counter.GetCount();
      }
      if (counting)
      {
        EXPECT_EQ(allocations, 0) << "round " << round << ", delay " << edit.delay;
      }
      EXPECT_FALSE(adsr.NeedsInitialize.load());
      // The piece read the envelope built from the written settings.
      MADSR fresh;
      fresh.SetSampleRate(Rate);
      fresh.ProcessingParameters = adsr.ProcessingParameters;
      fresh.Initialize();
      EXPECT_EQ(adsr.SharedState.DelayEnd, fresh.SharedState.DelayEnd);
      EXPECT_EQ(adsr.SharedState.HoldEnd, fresh.SharedState.HoldEnd);
      EXPECT_EQ(adsr.SharedEnvelope.GetCount(), fresh.SharedEnvelope.GetCount());
    }
  MEventProcessor::Global.ExecuteEvents();
}

TEST(MLFOEnvelope, EditorEditsAreBuiltOnTheirThreadWhenItHoldsTheProcessingLock)
{
  // The editor writes a processing value on the main thread under the processing lock: the envelope is built there
  // and the next piece reads it without a rebuild. Without the lock held the piece builds it, as automation needs.
  Envelope e;
  MParameterExtADSR& set = e.lfo().Envelope.EnvelopeParameters;
  MADSR& adsr = e.lfo().Envelope.Envelope;
  e.Note(true, 1);
  e.Run(480);
  auto const builtOf = [](MADSR::ParameterSet const& p)
  {
    auto fresh = std::make_unique<MADSR>();
    fresh->SetSampleRate(Rate);
    fresh->ProcessingParameters = p;
    fresh->Initialize();
    return fresh;
  };
  {
    MLockerT<1> processing(e.plugin.GetProcessingLock());
    set.Delay.SetParameterProcessing(0.4);
    set.Sustain.SetParameterProcessing(0.0);
  }
  EXPECT_FALSE(adsr.NeedsInitialize.load());
  auto const edited = builtOf(adsr.ProcessingParameters);
  EXPECT_EQ(adsr.SharedState.DelayEnd, edited->SharedState.DelayEnd);
  EXPECT_EQ(adsr.SharedEnvelope.GetCount(), edited->SharedEnvelope.GetCount());
  std::int32_t const built = adsr.SharedEnvelope.ChangeCount.load();
  e.Run(256);
  EXPECT_EQ(adsr.SharedEnvelope.ChangeCount.load(), built) << "the piece rebuilt an envelope already built";

  // A write without the lock (or from the audio thread) leaves the build to the next piece.
  set.Hold.SetParameterProcessing(0.5);
  EXPECT_TRUE(adsr.NeedsInitialize.load());
  e.Run(256);
  EXPECT_FALSE(adsr.NeedsInitialize.load());
  EXPECT_EQ(adsr.SharedState.HoldEnd, builtOf(adsr.ProcessingParameters)->SharedState.HoldEnd);
  {
    MLockerT<1> processing(e.plugin.GetProcessingLock());
    MRealtimeThread::Scope realtime;
    set.Hold.SetParameterProcessing(0.1);
  }
  EXPECT_TRUE(adsr.NeedsInitialize.load());

  // Heard the same: an edit built under the lock and one left to the piece give the same values, bit for bit.
  Envelope locked, plain;
  for (Envelope* x : {&locked, &plain})
  {
    x->lfo().Envelope.Envelope.ProcessingParameters.Tremolo = 0.3;
    x->lfo().Envelope.Envelope.Initialize();
    x->Note(true, 1);
    x->Run(700);
  }
  double const edits[][3] = {{0.2, 0.0, 0.6}, {0.0, 0.3, 1.0}, {0.3, 0.3, 0.0}};
  for (auto const& edit : edits)
  {
    for (Envelope* x : {&locked, &plain})
    {
      MParameterExtADSR& s = x->lfo().Envelope.EnvelopeParameters;
      std::unique_ptr<MLockerT<1>> hold;
      if (x == &locked)
        hold = std::make_unique<MLockerT<1>>(x->plugin.GetProcessingLock());
      s.Delay.SetParameterProcessing(edit[0]);
      s.Hold.SetParameterProcessing(edit[1]);
      s.Sustain.SetParameterProcessing(edit[2]);
    }
    for (int piece = 0; piece < 12; ++piece)
    {
      if (piece == 4 || piece == 8)
        for (Envelope* x : {&locked, &plain})
          x->Note(piece == 8, piece == 8 ? 1 : 0); // released, then started again
      locked.Run(200);
      plain.Run(200);
      EXPECT_EQ(locked.lfo().EnvelopeValue, plain.lfo().EnvelopeValue) << "piece " << piece;
    }
  }
  MEventProcessor::Global.ExecuteEvents();
}

TEST(MLFOEnvelope, AnEditorEditWhileBlocksRunIsBuiltBeforeTheNextBlock)
{
  // The editor's path: an edit while blocks run is written at once under the processing lock (no ramp position).
  MPlatform::MTestClock clock(1024.0);
  Envelope e;
  MParameterExtADSR& set = e.lfo().Envelope.EnvelopeParameters;
  MADSR& adsr = e.lfo().Envelope.Envelope;
  int index = -1;
  for (int i = 0; i < e.plugin.GetAutomationCount(); ++i)
    if (e.plugin.GetAutomationParameter(i) == static_cast<MParameter*>(&set.Delay))
      index = i;
  ASSERT_GE(index, 0) << "the envelope's delay is a host parameter";
  e.plugin.LastBlockTime = 1024000 - 10;
  e.plugin.ScheduleAutomationEventEdited(index, 0.4);
  EXPECT_FALSE(adsr.NeedsInitialize.load());
  EXPECT_GT(adsr.SharedState.DelayEnd, 0.0);
  MEventProcessor::Global.ExecuteEvents();
}

// The envelope's room is reserved by a set-up in the mode; a modulator set up in another mode and switched to this
// one directly asks the main thread for it: the note and the block allocate nothing and leave the envelope idle,
// and after the main thread's turn the envelope plays, still without allocating, as in one set up in the mode.
TEST(MLFOEnvelope, AModeWrittenAfterSetUpGetsTheEnvelopesRoomFromTheMainThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Envelope reference;
  Envelope e(MLFOEnvelopeMode::MIDI, 1, MLFOMode::Normal);
  reference.input.reserve(480);
  e.input.reserve(480);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    e.Note(true, 1);
    e.Run(480);
    e.Note(false, 0);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_TRUE(e.Idle()) << "no room yet: the note is not played";
  MEventProcessor::Global.ExecuteEvents();
  long long allocations = 0;
  for (Envelope* x : {&reference, &e})
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    x->Note(true, 1);
    x->Run(4800);
    if (x == &e)
      allocations = counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_FALSE(e.Idle());
  EXPECT_EQ(e.lfo().EnvelopeValue, reference.lfo().EnvelopeValue) << "the same envelope from its start";
}

TEST(MLFOEnvelope, NoteActionsBeforeTheEnvelopesRoomNeitherAllocateNorPlay)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  // Each start action with the notes held that make it act; "Start legato" starts only a second held note.
  struct Case
  {
    int action;
    int held;
  } const cases[] = {{MLFOEnvelopeAction::StartSingle, 1},
                     {MLFOEnvelopeAction::Start, 1},
                     {MLFOEnvelopeAction::StartForced, 1},
                     {MLFOEnvelopeAction::StartLegato, 2}};
  for (Case const& c : cases)
  {
    Envelope e(MLFOEnvelopeMode::MIDI, 1, MLFOMode::Normal);
    e.lfo().Envelope.ActionOn = c.action;
    EXPECT_EQ(e.lfo().Envelope.EnvelopeState, nullptr) << "set up in another mode: no running envelope";
    e.input.reserve(480);
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      e.Note(true, 1, 60);
      e.Note(true, 2, 64);
      e.Run(480);
      e.Note(false, 1, 64);
      e.Note(false, 0, 60);
      EXPECT_EQ(counter.GetCount(), 0) << "action " << c.action;
    }
    EXPECT_TRUE(e.Idle()) << "action " << c.action << ": no room yet, the note is not played";
    MEventProcessor::Global.ExecuteEvents();
    ASSERT_NE(e.lfo().Envelope.EnvelopeState, nullptr) << "action " << c.action;
    EXPECT_TRUE(e.Idle());
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      if (c.held > 1)
        e.Note(true, 1, 60);
      e.Note(true, c.held, 67);
      e.Run(480);
      EXPECT_EQ(counter.GetCount(), 0) << "action " << c.action;
    }
    EXPECT_FALSE(e.Idle()) << "action " << c.action << ": played once the room is made";
  }
}
