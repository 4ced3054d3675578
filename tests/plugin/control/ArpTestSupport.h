#pragma once

// A plug-in with the arpeggiator feature, a transport the test moves itself, and a MIDI output that records every
// message at its absolute sample position (block start + offset).

#include "plugin/MAudioPlugin.h"
#include "plugin/control/MArp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ArpTesting
{
  struct Message
  {
    long long at;
    int status, note, velocity;
    bool operator==(Message const&) const = default;
  };

  inline std::ostream& operator<<(std::ostream& out, Message const& m)
  {
    return out << "{" << m.at << ", 0x" << std::hex << m.status << std::dec << ", " << m.note << ", " << m.velocity
               << "}";
  }

  struct ArpPlugin : MAudioPlugin
  {
    explicit ArpPlugin(bool withArp = true, char const* id = "TestModule")
        : MAudioPlugin(MPluginCreateParams(id, ""))
    {
      LFOCount = 2;
      if (withArp)
        FeatureSwitches |= HasArpeggiatorFeature;
      InitializePlugin();
      messages.reserve(100000);
    }
    void GenerateMIDIEvent(int offset, char* message) override
    {
      messages.push_back({blockStart + offset, std::uint8_t(message[0]), std::uint8_t(message[1]),
                          std::uint8_t(message[2])});
    }
    void ProcessPanic() override
    {
      ++panics;
      MAudioPlugin::ProcessPanic();
    }
    long long blockStart = 0;
    std::vector<Message> messages;
    int panics = 0;
  };

  /// Default bank, "1/16x", 120 bpm, 44100 Hz, host playing from beat 0, the arpeggiator on and reset.
  struct ArpFixture : testing::Test
  {
    ArpFixture() : arp(*plugin.Arp)
    {
      plugin.SampleRate = 44100;
      plugin.transport.tempo = 120;
      plugin.transport.position = 0;
      plugin.transport.flags = 1;
      arp.Rate.Value.SetIndex(4);
      arp.Enabled.SetState(1);
      arp.Initialize();
    }

    /// The running state reset and the host back at beat 0, the recording emptied.
    void Restart()
    {
      arp.Initialize();
      plugin.messages.clear();
      plugin.blockStart = 0;
      plugin.transport.position = 0;
    }
    void Note(int note, bool on = true, double velocity = 1.0)
    {
      MMIDINoteParams p;
      p.note = static_cast<signed char>(note);
      p.kind = on ? 1 : 0;
      p.velocity = velocity;
      arp.ProcessNote(p);
    }
    /// One block of n samples; the host position moves on by n samples at the transport's tempo.
    void Block(int n)
    {
      arp.Process(n);
      plugin.blockStart += n;
      double const tempo = plugin.transport.tempo > 0 ? plugin.transport.tempo : 120;
      plugin.transport.position += n / (plugin.SampleRate * 60 / tempo);
    }
    void Blocks(int n, long long total)
    {
      for (long long done = 0; done < total; done += n)
        Block(n);
    }
    std::vector<Message> NoteOns() const
    {
      std::vector<Message> ons;
      for (Message const& m : plugin.messages)
        if ((m.status & 0xF0) == 0x90)
          ons.push_back(m);
      return ons;
    }
    std::vector<int> NoteNumbersOn() const
    {
      std::vector<int> notes;
      for (Message const& m : NoteOns())
        notes.push_back(m.note);
      return notes;
    }
    /// Only the given rows of Matrix set, in every column.
    void OnlyRows(std::initializer_list<int> rows, int bank = 1)
    {
      MArp::MBank& b = arp.GetBank(bank);
      b.Matrix.Fill(0);
      for (int r : rows)
        for (int c = 0; c < MArp::Columns; ++c)
          b.Matrix(r, c) = 1;
    }

    ArpPlugin plugin;
    MArp& arp;
  };
}
