#!/usr/bin/python3
"""Audio-file fixtures for the system decoder's tests, made by outside tools.

  make_decoder_fixtures.py OUTDIR

Writes into OUTDIR:
  source.wav            16-bit stereo 44100 Hz, 3000 frames: sox's two sines
  s16.caf, f32.caf      sox's CAF conversions of it (16-bit integer, 32-bit float)
  s24.w64               sox's 24-bit W64 conversion
  vorbis.ogg            sox's Ogg Vorbis encode
  opus.opus             opusenc's encode (48000 Hz mono source opus_source.wav, 4800 frames)
  s16.rf64              an RF64 file (ds64 sizes, 32-bit sizes 0xFFFFFFFF) of source.wav's samples, built with struct
  *.f64                 sox's own decode of each sox file and of source.wav: interleaved float64 (sox scales a
                        float CAF by its PEAK chunk on reading, so f32.caf compares with source.wav.f64)
  opus.opus.f32         opusdec's decode of opus.opus at 48000 Hz: interleaved float32
  refused.flac          sox's FLAC of source.wav; refused.mp3 lame's MP3 of it; refused.m4a bytes of no format
"""
import os
import struct
import subprocess
import sys
import wave

FRAMES = 3000
RATE = 44100


def run(*arguments, output=None):
    with open(output, 'wb') if output else open(os.devnull, 'wb') as sink:
        subprocess.run(list(arguments), check=True, stdout=sink, stderr=subprocess.DEVNULL)


def rf64(channels, rate, bits, data):
    block = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * block, block, bits)
    ds64_body = struct.pack('<QQQI', 4 + (8 + 28) + (8 + 16) + (8 + len(data)), len(data), len(data) // block, 0)
    body = (b'WAVE' + b'ds64' + struct.pack('<I', len(ds64_body)) + ds64_body + b'fmt ' + struct.pack('<I', 16) + fmt +
            b'data' + struct.pack('<I', 0xFFFFFFFF) + data)
    return b'RF64' + struct.pack('<I', 0xFFFFFFFF) + body


def main(folder):
    source = os.path.join(folder, 'source.wav')
    run('sox', '-r', str(RATE), '-c', '2', '-n', '-b', '16', source, 'synth', '%ds' % FRAMES, 'sine', '441', 'sine',
        '1102.5', 'vol', '0.7')
    run('sox', source, '-t', 'f64', '-', output=source + '.f64')
    conversions = {
        's16.caf': ['-b', '16'],
        'f32.caf': ['-e', 'floating-point', '-b', '32'],
        's24.w64': ['-b', '24'],
        'vorbis.ogg': ['-C', '5'],
    }
    for name, options in conversions.items():
        target = os.path.join(folder, name)
        run('sox', source, *options, target)
        run('sox', target, '-t', 'f64', '-', output=target + '.f64')

    opus_source = os.path.join(folder, 'opus_source.wav')
    run('sox', '-r', '48000', '-c', '1', '-n', '-b', '16', opus_source, 'synth', '4800s', 'sine', '1000', 'vol', '0.5')
    opus = os.path.join(folder, 'opus.opus')
    run('opusenc', '--quiet', '--bitrate', '96', opus_source, opus)
    run('opusdec', '--quiet', '--float', '--rate', '48000', opus, '-', output=opus + '.f32')

    with wave.open(source, 'rb') as reader:
        frames = reader.readframes(reader.getnframes())
        channels, rate = reader.getnchannels(), reader.getframerate()
    with open(os.path.join(folder, 's16.rf64'), 'wb') as out:
        out.write(rf64(channels, rate, 16, frames))

    run('sox', source, os.path.join(folder, 'refused.flac'))
    run('lame', '--quiet', source, os.path.join(folder, 'refused.mp3'))
    with open(os.path.join(folder, 'refused.m4a'), 'wb') as out:
        out.write(b'\0\0\0\x20ftypM4A ' + bytes(200))


if __name__ == '__main__':
    main(sys.argv[1])
