#!/usr/bin/python3
"""Audio-file fixtures for the reader tests, made by outside tools.

  make_audio_fixtures.py OUTDIR

Writes into OUTDIR:
  source.wav              16-bit stereo 44100 Hz, 2000 frames, written with Python's wave module
  sox_*.wav, sox_*.aif*   the same signal converted by sox (8/24/32-bit integer and 32/64-bit float WAV; 8/16/24/
                          32-bit AIFF; AIFF-C "NONE", "fl32", "fl64")
  *.f64                   sox's own decode of each sox file: interleaved float64 (its scaling: 1/2^(bits-1))
  flac16.flac, flac24.flac, flac8k.flac
                          the flac tool's encodes of 16- and 24-bit WAV files and of an 8000 Hz one
  flac16.s32, flac24.s32  flac -d's decode of them: interleaved signed 32-bit integers
  sine.mp3                lame's encode of a 1 kHz mono sine (44100 Hz, 1 s)
  sine.mp3.s16            mpg123's decode of it (no gapless trimming): signed 16-bit
  mono_then_stereo.mp3    sine.mp3 followed by lame's stereo encode of source.wav
  gapless_*.mp3           lame's encodes of a noisy chord (CBR, VBR, joint stereo, MPEG-2 mono at 22050 Hz)
  gapless_*.mp3.f32       mpg123's gapless decode of each: interleaved float32, after a line "CHANNELS RATE"
  wav_*.wav, aifc_*.aifc, maf_*.maf
                          files with odd chunks and headers, built with struct (see below)
"""
import math
import os
import struct
import subprocess
import sys
import wave

FRAMES = 2000
RATE = 44100


def run(*arguments, output=None):
    with open(output, 'wb') if output else open(os.devnull, 'wb') as sink:
        subprocess.run(list(arguments), check=True, stdout=sink, stderr=subprocess.DEVNULL)


def signal():
    """Interleaved stereo 16-bit values: a 441 Hz sine on the left, a 1102.5 Hz one with a ramp on the right,
    the extremes -32768 and 32767 at frames 10 and 11."""
    values = []
    for k in range(FRAMES):
        left = int(round(16000 * math.sin(2 * math.pi * 441 * k / RATE)))
        right = int(round(9000 * math.sin(2 * math.pi * 1102.5 * k / RATE) + (k % 50) * 40))
        values += [left, right]
    values[20], values[21], values[22], values[23] = -32768, 32767, 32767, -32768
    return values


def riff(chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def chunk(identifier, data, pad=True):
    out = identifier + struct.pack('<I', len(data)) + data
    if pad and len(data) % 2:
        out += b'\0'
    return out


def fmt(tag, channels, rate, bits, extra=b''):
    align = channels * bits // 8
    return chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits) + extra)


def extensible(channels, rate, bits, subformat):
    guard = struct.pack('<HHI', 22, bits, 3) + struct.pack('<H', subformat) + \
        b'\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
    return fmt(0xFFFE, channels, rate, bits, guard)


def aiff_rate(rate):
    """The 80-bit extended form of an integer rate."""
    exponent = 16383 + rate.bit_length() - 1
    mantissa = rate << (64 - rate.bit_length())
    return struct.pack('>HQ', exponent, mantissa)


def aifc(compression, bits, data, channels=1, rate=RATE, frames=None):
    if frames is None:
        frames = len(data) // (channels * max(bits // 8, 1))
    comm = struct.pack('>hIh', channels, frames, bits) + aiff_rate(rate) + compression + b'\x00\x00'
    ssnd = struct.pack('>II', 0, 0) + data
    body = b'AIFC' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
    return b'FORM' + struct.pack('>I', len(body)) + body


def maf(rate, channels, length, scale, samples):
    header = b'MAF1' + bytes(32) + struct.pack('<iiif', rate, channels, length, scale) + bytes(8)
    return header + struct.pack('<%di' % len(samples), *samples)


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main(folder):
    values = signal()
    source = os.path.join(folder, 'source.wav')
    with wave.open(source, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack('<%dh' % len(values), *values))

    conversions = {
        'sox_u8.wav': ['-b', '8'],
        'sox_s24.wav': ['-b', '24'],
        'sox_s32.wav': ['-b', '32'],
        'sox_f32.wav': ['-e', 'floating-point', '-b', '32'],
        'sox_f64.wav': ['-e', 'floating-point', '-b', '64'],
        'sox_s8.aiff': ['-b', '8'],
        'sox_s16.aiff': ['-b', '16'],
        'sox_s24.aiff': ['-b', '24'],
        'sox_s32.aiff': ['-b', '32'],
        'sox_none.aifc': ['-b', '16'],
        'sox_fl32.aifc': ['-e', 'floating-point', '-b', '32'],
        'sox_fl64.aifc': ['-e', 'floating-point', '-b', '64'],
    }
    for name, options in conversions.items():
        target = os.path.join(folder, name)
        run('sox', source, *options, target)
        run('sox', target, '-t', 'f64', '-', output=target + '.f64')
    run('sox', source, '-t', 'f64', '-', output=source + '.f64')

    # FLAC: the flac tool encodes, flac -d decodes the reference.
    wav24 = os.path.join(folder, 'sox_s24.wav')
    rate8k = os.path.join(folder, 'rate8k.wav')
    run('sox', source, '-r', '8000', rate8k)
    for name, wav in (('flac16.flac', source), ('flac24.flac', wav24), ('flac8k.flac', rate8k)):
        target = os.path.join(folder, name)
        run('flac', '-s', '-f', '-8', wav, '-o', target)
    for name in ('flac16', 'flac24'):
        target = os.path.join(folder, name + '.flac')
        raw = os.path.join(folder, name + '.raw')
        run('flac', '-s', '-f', '-d', '--force-raw-format', '--endian=little', '--sign=signed', target, '-o', raw)
        width = 2 if name == 'flac16' else 3
        with open(raw, 'rb') as f:
            data = f.read()
        ints = []
        for i in range(0, len(data), width):
            ints.append(int.from_bytes(data[i:i + width], 'little', signed=True))
        write(folder, name + '.s32', struct.pack('<%di' % len(ints), *ints))

    # MP3: lame encodes a sine, mpg123 decodes the reference without trimming the encoder's delay.
    sine = os.path.join(folder, 'sine.wav')
    run('sox', '-n', '-b', '16', '-r', str(RATE), '-c', '1', sine, 'synth', '1', 'sine', '1000', 'vol', '0.5')
    mp3 = os.path.join(folder, 'sine.mp3')
    run('lame', '--quiet', '-b', '128', sine, mp3)
    run('mpg123', '-q', '--no-gapless', '-s', mp3, output=mp3 + '.s16')
    # Frames that switch from mono to stereo: the mono encode followed by a stereo one.
    stereo = os.path.join(folder, 'stereo.mp3')
    run('lame', '--quiet', '-b', '128', '-m', 's', source, stereo)
    with open(mp3, 'rb') as a, open(stereo, 'rb') as b:
        write(folder, 'mono_then_stereo.mp3', a.read() + b.read())

    # Gapless decoding: the encoder's information frame and its delay and padding, as mpg123 applies them.
    chord = os.path.join(folder, 'chord.wav')
    run('sox', '-n', '-b', '16', '-r', str(RATE), '-c', '2', chord, 'synth', '0.73', 'sine', '330', 'sine', '554',
        'synth', '0.73', 'pinknoise', 'mix', 'vol', '0.4')
    chord22 = os.path.join(folder, 'chord22.wav')
    run('sox', chord, '-r', '22050', '-c', '1', chord22)
    for name, wav, options in (('cbr', chord, ['-b', '192', '-m', 's']), ('vbr', chord, ['-V', '2']),
                               ('joint', chord, ['-b', '128', '-m', 'j']), ('mpeg2_mono', chord22, ['-b', '64'])):
        target = os.path.join(folder, 'gapless_%s.mp3' % name)
        run('lame', '--quiet', *options, wav, target)
        raw = subprocess.run(['mpg123', '-q', '--gapless', '-e', 'f32', '-s', target], check=True,
                             capture_output=True).stdout
        channels, rate = (1, 22050) if name.endswith('mono') else (2, RATE)
        write(folder, 'gapless_%s.mp3.f32' % name, ('%d %d\n' % (channels, rate)).encode() + raw)

    # WAV files with the chunks the reader must step over or keep.
    mono = struct.pack('<10h', *range(-5, 5))
    fmt16 = fmt(1, 1, 22050, 16)
    write(folder, 'wav_odd_list.wav', riff([fmt16, chunk(b'LIST', b'INFOabcdefghi'), chunk(b'data', mono)]))
    write(folder, 'wav_fmt18.wav', riff([fmt(1, 1, 22050, 16, b'\x00\x00'), chunk(b'data', mono)]))
    floats = struct.pack('<4f', 0.25, -0.5, 1000.0, float('nan'))
    write(folder, 'wav_ext_float.wav', riff([extensible(1, 48000, 32, 3), chunk(b'data', floats)]))
    ints = struct.pack('<2i', 1 << 30, -(1 << 30))
    write(folder, 'wav_ext_pcm.wav', riff([extensible(1, 48000, 32, 1), chunk(b'data', ints)]))
    write(folder, 'wav_ext_alaw.wav', riff([extensible(1, 48000, 8, 6), chunk(b'data', b'\x01\x02')]))
    sampler = struct.pack('<9I', 1, 2, 22675, 60, 0, 0, 0, 1, 0)
    loop = struct.pack('<6I', 7, 0, 100, 900, 0, 0)
    instrument = bytes([60, 0xFB, 3, 36, 96, 1, 127])
    write(folder, 'wav_smpl_loop.wav', riff([fmt16, chunk(b'smpl', sampler + loop), chunk(b'inst', instrument),
                                             chunk(b'data', mono)]))
    sampler0 = struct.pack('<9I', 1, 2, 22675, 60, 0, 0, 0, 0, 0)
    write(folder, 'wav_smpl_noloop.wav', riff([fmt16, chunk(b'smpl', sampler0), chunk(b'data', mono)]))
    write(folder, 'wav_big_chunk.wav', riff([fmt16, chunk(b'junk', bytes(2 << 20)), chunk(b'cue ', bytes(4)),
                                             chunk(b'data', mono)]))
    write(folder, 'wav_partial_frame.wav', riff([fmt(1, 2, 22050, 16), chunk(b'data', mono + b'\x01\x02\x03')]))
    write(folder, 'wav_no_data.wav', riff([fmt16, chunk(b'LIST', b'INFO')]))
    write(folder, 'wav_no_fmt.wav', riff([chunk(b'data', mono)]))
    write(folder, 'wav_zero_channels.wav', riff([fmt(1, 0, 22050, 16), chunk(b'data', mono)]))
    write(folder, 'wav_short_fmt.wav', riff([chunk(b'fmt ', b'\x01\x00\x01\x00\x22\x56\x00\x00'),
                                             chunk(b'data', mono)]))
    write(folder, 'wav_long_data.wav', riff([fmt16, b'data' + struct.pack('<I', 100000) + mono]))
    write(folder, 'wav_rifx.wav', b'RIFX' + riff([fmt16, chunk(b'data', mono)])[4:])

    # AIFF-C: little-endian "sowt", a compression the reader cannot decode, 8-bit signed.
    sowt = struct.pack('<4h', 1000, -1000, 32767, -32768)
    write(folder, 'aifc_sowt.aifc', aifc(b'sowt', 16, sowt))
    write(folder, 'aifc_ima4.aifc', aifc(b'ima4', 16, bytes(68)))
    write(folder, 'aifc_fl32_upper.aifc', aifc(b'FL32', 32, struct.pack('>2f', 0.5, -0.25)))

    # MAF: the framework's raw format.
    ramp = [2147483647, -2147483648, 0, 1 << 30]
    write(folder, 'maf_ok.maf', maf(32000, 2, 2, 1.0, ramp))
    write(folder, 'maf_half.maf', maf(32000, 1, 2, 0.5, ramp[:2]))
    write(folder, 'maf_short.maf', maf(32000, 2, 1000, 1.0, [7] * 1500))
    write(folder, 'maf_bad_magic.maf', b'MAF2' + maf(32000, 1, 1, 1.0, [0])[4:])
    write(folder, 'maf_59.maf', maf(32000, 1, 1, 1.0, [0])[:59])


if __name__ == '__main__':
    main(sys.argv[1])
