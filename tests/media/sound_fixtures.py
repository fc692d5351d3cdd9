"""Writes the sound decoder fixtures: WAVE files with hostile and unusual
layouts beside the raw PCM sox reads from a clean copy of each, and Ogg
Vorbis files from oggenc beside the raw PCM oggdec decodes from them.

usage: sound_fixtures.py OUTDIR
OUTDIR/wave.txt lists: name accepted rate bits channels (accepted 0: the
decoder must refuse the file; its PCM is not compared).
"""
import math
import os
import struct
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def tone(frames, channels, bits, rate, freq=440.0, phase=0.0):
    """Interleaved PCM of a sine, a different pitch on each channel."""
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.sin(phase + 2 * math.pi * freq * (c + 1) * i / rate)
            if bits == 8:
                data.append(int(round(128 + 100 * v)) & 0xFF)
            elif bits == 16:
                data += struct.pack('<h', int(round(20000 * v)))
            else:
                data += struct.pack('<i', int(round(2000000 * v)))[:3]
    return bytes(data)


def chunk(cid, body, size=None):
    return cid + struct.pack('<I', len(body) if size is None else size) + body


def fmt_body(channels, rate, bits, tag=1, extra=b'', byte_rate=None, align=None):
    frame = channels * bits // 8
    return struct.pack('<HHIIHH', tag, channels, rate,
                       frame * rate if byte_rate is None else byte_rate,
                       frame if align is None else align, bits) + extra


def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def sox_raw(wav_path, raw_path):
    subprocess.run(['sox', '-t', 'wav', wav_path, '-t', 'raw', raw_path], check=True)


cases = []


def case(name, data, accepted, rate, bits, channels, clean=None):
    path = os.path.join(out, name + '.wav')
    with open(path, 'wb') as f:
        f.write(data)
    if accepted:
        clean_path = os.path.join(out, name + '.clean.wav')
        with open(clean_path, 'wb') as f:
            f.write(clean if clean is not None else data)
        sox_raw(clean_path, os.path.join(out, name + '.raw'))
    cases.append((name, int(accepted), rate, bits, channels))


def plain(channels, rate, bits, pcm):
    return riff(chunk(b'fmt ', fmt_body(channels, rate, bits)), chunk(b'data', pcm))


s16 = tone(1000, 2, 16, 44100)
case('stereo16', plain(2, 44100, 16, s16), True, 44100, 16, 2)
m8 = tone(777, 1, 8, 11025)
case('mono8', plain(1, 11025, 8, m8), True, 11025, 8, 1)
m16 = tone(500, 1, 16, 22050)
case('list_first', riff(chunk(b'LIST', b'INFOISFT\x06\x00\x00\x00tests\x00'),
                        chunk(b'fmt ', fmt_body(1, 22050, 16)), chunk(b'data', m16)),
     True, 22050, 16, 1, clean=plain(1, 22050, 16, m16))
case('fmt18', riff(chunk(b'fmt ', fmt_body(2, 44100, 16, extra=b'\x00\x00')), chunk(b'data', s16)),
     True, 44100, 16, 2, clean=plain(2, 44100, 16, s16))
case('fmt40', riff(chunk(b'fmt ', fmt_body(2, 44100, 16, extra=b'\x16\x00' + bytes(22))),
                   chunk(b'fact', struct.pack('<I', 1000)), chunk(b'data', s16)),
     True, 44100, 16, 2, clean=plain(2, 44100, 16, s16))
# The recorder never wrote the size back: the data runs to the file's end,
# cut to whole frames.
case('size_unknown', riff(chunk(b'fmt ', fmt_body(2, 44100, 16)), chunk(b'data', s16 + b'\x01', 0xFFFFFFFF)),
     True, 44100, 16, 2, clean=plain(2, 44100, 16, s16))
case('data_short', riff(chunk(b'fmt ', fmt_body(2, 44100, 16)), chunk(b'data', s16[:-3], len(s16) + 4000)),
     True, 44100, 16, 2, clean=plain(2, 44100, 16, s16[:-4]))
case('odd_list_skipped', riff(chunk(b'fmt ', fmt_body(1, 22050, 16)), chunk(b'LIST', b'abc'),
                              chunk(b'data', m16)),
     True, 22050, 16, 1, clean=plain(1, 22050, 16, m16))

# Refused.
ext = struct.pack('<HHI', 22, 16, 3) + bytes.fromhex('0100000000001000800000aa00389b71')
case('extensible', riff(chunk(b'fmt ', fmt_body(2, 44100, 16, tag=0xFFFE, extra=ext)), chunk(b'data', s16)),
     False, 0, 0, 0)
case('three_channels', plain(3, 44100, 16, tone(100, 3, 16, 44100)), False, 0, 0, 0)
case('bits24', plain(2, 44100, 24, tone(100, 2, 24, 44100)), False, 0, 0, 0)
case('bits12', riff(chunk(b'fmt ', fmt_body(1, 8000, 12, byte_rate=16000, align=2)), chunk(b'data', bytes(100))),
     False, 0, 0, 0)
case('rate0', riff(chunk(b'fmt ', fmt_body(2, 0, 16)), chunk(b'data', s16)), False, 0, 0, 0)
case('byte_rate_wrong', riff(chunk(b'fmt ', fmt_body(2, 44100, 16, byte_rate=1234)), chunk(b'data', s16)),
     False, 0, 0, 0)
case('align_wrong', riff(chunk(b'fmt ', fmt_body(2, 44100, 16, align=2)), chunk(b'data', s16)), False, 0, 0, 0)
case('float', riff(chunk(b'fmt ', fmt_body(1, 44100, 32, tag=3)), chunk(b'data', bytes(400))), False, 0, 0, 0)
# 0xFFFFFFF8 read as signed steps back onto the same header for ever.
case('chunk_size_back', riff(chunk(b'junk', b'', 0xFFFFFFF8), chunk(b'fmt ', fmt_body(2, 44100, 16)),
                             chunk(b'data', s16)), False, 0, 0, 0)
case('no_data', riff(chunk(b'fmt ', fmt_body(2, 44100, 16))), False, 0, 0, 0)
case('fmt_short', riff(chunk(b'fmt ', fmt_body(2, 44100, 16)[:12]), chunk(b'data', s16)), False, 0, 0, 0)
case('not_riff', b'RIFX' + plain(2, 44100, 16, s16)[4:], False, 0, 0, 0)
case('empty', b'', False, 0, 0, 0)

with open(os.path.join(out, 'wave.txt'), 'w') as f:
    for c in cases:
        f.write('%s %d %d %d %d\n' % c)


# Ogg Vorbis: a whole tune, and an intro and loop pair of the same format.
def write_wav(name, channels, rate, pcm):
    path = os.path.join(out, name + '.wav')
    with open(path, 'wb') as f:
        f.write(plain(channels, rate, 16, pcm))
    return path


def ogg(name, channels, rate, frames, freq):
    wav = write_wav(name + '.src', channels, rate, tone(frames, channels, 16, rate, freq))
    path = os.path.join(out, name + '.ogg')
    subprocess.run(['oggenc', '-Q', '-q', '2', '-o', path, wav], check=True)
    subprocess.run(['oggdec', '-Q', '-R', '-o', os.path.join(out, name + '.raw'), path], check=True)
    os.remove(wav)


ogg('tune', 2, 44100, 60000, 330.0)
ogg('x_a', 2, 44100, 30011, 440.0)
ogg('x_b', 2, 44100, 25000, 550.0)
ogg('mono', 1, 22050, 9000, 500.0)

# A phase-continuous sine split into an intro and a loop, for the seam.
rate = 48000
a = tone(rate // 2, 1, 16, rate, 440.0)
b = tone(rate // 2, 1, 16, rate, 440.0, phase=2 * math.pi * 440.0 * (rate // 2) / rate)
write_wav('sine_a', 1, rate, a)
write_wav('sine_b', 1, rate, b)
# Full-scale-ish 440 Hz for the level checks.
write_wav('sine440', 1, rate, tone(rate // 2, 1, 16, rate, 440.0))
