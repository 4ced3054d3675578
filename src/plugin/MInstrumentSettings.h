#pragma once

// MInstrumentSettings: the instrument settings every plug-in points to (voices, tuning). The library's defaults
// (MAudioPlugin::DefaultInstrumentSettings) are built at compile time: the note table is equal temperament with
// note 69 at 440 Hz. A host with modulation sources gives its record a modulation manager; the modules it places
// share the record, and with it the manager.

#include <cstdint>

class MModulationManager;

struct MInstrumentSettings
{
  std::int32_t Mode = 0;
  std::int32_t Setting1 = 1;
  std::int32_t Setting2 = 0;
  unsigned char Bytes[16] = {};
  unsigned char Byte = 0;
  double Value1 = 0.5;
  double Value2 = 0.0;
  std::int32_t Setting3 = 2;
  unsigned char Switch1 = 1;
  unsigned char Switch2 = 0;
  std::int64_t Count1 = 1;
  double Value3 = 1.0;
  std::int64_t Count2 = 0;
  std::int32_t Voices = 16;
  /// Samples over which per-voice widening holds one width value.
  std::int32_t VoiceModulationStep = 16;
  /// The modulation manager parameters' modulation processors bind to; none in the library's defaults.
  MModulationManager* ModulationManager = nullptr;
  /// Frequency in Hz of MIDI note n.
  double NoteFrequencies[128] = {};
  unsigned char Trailer = 0;
};

namespace MInstrumentSettingsDetail
{
  /// 2^(r/12) for r = 0..11, to the double nearest each.
  inline constexpr double Semitones[12] = {1.0,
                                           1.0594630943592953,
                                           1.122462048309373,
                                           1.189207115002721,
                                           1.2599210498948732,
                                           1.3348398541700344,
                                           1.4142135623730951,
                                           1.4983070768766815,
                                           1.5874010519681994,
                                           1.681792830507429,
                                           1.7817974362806785,
                                           1.8877486253633868};

  /// 440 · 2^((n − 69)/12): the semitone within the octave times 440, then the octaves as exact powers of two.
  constexpr double EqualTemperament(int n) noexcept
  {
    int k = n - 69;
    int octave = k >= 0 ? k / 12 : -((-k + 11) / 12);
    double f = 440.0 * Semitones[k - 12 * octave];
    for (; octave > 0; --octave)
      f *= 2.0;
    for (; octave < 0; ++octave)
      f *= 0.5;
    return f;
  }

  constexpr MInstrumentSettings MakeDefault() noexcept
  {
    MInstrumentSettings settings;
    for (int n = 0; n < 128; ++n)
      settings.NoteFrequencies[n] = EqualTemperament(n);
    return settings;
  }
} // namespace MInstrumentSettingsDetail
