#!/usr/bin/env python3
"""The DAW check's audio: the test file Ardour plays, and measurements of what it renders.

  audio.py input OUT.wav                 the take: a click at 0.5 s, then a 1 kHz tone (48 kHz float)
  audio.py reference OUT.wav             a click alone, 0.25 s earlier, for a track with no plug-in
  audio.py measure FILE.wav              key=value lines: where the two clicks are, the tone's RMS
  audio.py difference A.wav B.wav        the largest sample difference, B aligned on A's reference click
  audio.py apart A.wav B.wav             the difference's level against A's over the tone, in dB (aligned)
  audio.py placement A.wav B.wav         how many samples later B's reference click is than A's
"""
import math
import struct
import sys

RATE = 48000
SECONDS = 3.0
CLICK_AT = 24000          # 0.5 s: one sample at 0.5
REFERENCE_AT = 12000      # the reference track's click
TONE = (48000, 134400)    # 1.0 s to 2.8 s: 1 kHz at 0.1 (RMS 0.0707)


def write_float_wav(path, channels):
    n = len(channels[0])
    data = bytearray()
    for i in range(n):
        for ch in channels:
            data += struct.pack('<f', ch[i])
    fmt = struct.pack('<HHIIHH', 3, len(channels), RATE, RATE * 4 * len(channels), 4 * len(channels), 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(path):
    """Every channel as a list of floats, whatever the sample format (PCM 16/24/32, float 32)."""
    with open(path, 'rb') as f:
        raw = f.read()
    if raw[:4] != b'RIFF' or raw[8:12] != b'WAVE':
        raise SystemExit(f'{path}: not a WAV file')
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes
                fmt = (struct.unpack('<H', body[24:26])[0],) + fmt[1:]
        elif cid == b'data':
            data = body
        pos += 8 + size + (size & 1)
    tag, nch, _, _, align, bits = fmt
    width = bits // 8
    frames = len(data) // align
    out = [[0.0] * frames for _ in range(nch)]
    for i in range(frames):
        for c in range(nch):
            o = i * align + c * width
            b = data[o:o + width]
            if tag == 3 and bits == 32:
                v = struct.unpack('<f', b)[0]
            elif bits == 16:
                v = struct.unpack('<h', b)[0] / 32768.0
            elif bits == 24:
                v = int.from_bytes(b, 'little', signed=True) / 8388608.0
            elif bits == 32:
                v = struct.unpack('<i', b)[0] / 2147483648.0
            else:
                raise SystemExit(f'{path}: {bits}-bit samples of format {tag} are not read here')
            out[c][i] = v
    return out


def make_input(path, reference):
    n = int(SECONDS * RATE)
    x = [0.0] * n
    if reference:
        x[REFERENCE_AT] = 0.5
    else:
        x[CLICK_AT] = 0.5
        for i in range(*TONE):
            x[i] = 0.1 * math.sin(2 * math.pi * 1000 * (i - TONE[0]) / RATE)
    write_float_wav(path, [x])


def measure(path):
    chans = read_wav(path)
    print(f'channels={len(chans)}')
    print(f'frames={len(chans[0])}')
    # Each click is the largest sample in its stretch. Ardour's export sometimes starts a block of
    # 16 samples early, with no plug-in at all: the reference track's click, rendered in the same
    # pass, is what the take's is measured against.
    x = chans[0]
    middle = (REFERENCE_AT + CLICK_AT) // 2
    ref = reference_click(x)
    click = max(range(middle, min(TONE[0] - 2400, len(x))), key=lambda i: abs(x[i]), default=-1)
    print(f'reference_click={ref}')
    print(f'click={click}')
    print(f'offset={click - ref if ref >= 0 and click >= 0 else "none"}')
    print(f'expected_offset={CLICK_AT - REFERENCE_AT}')
    lo, hi = TONE[0] + 4800, TONE[1] - 4800
    for c, ch in enumerate(chans):
        seg = ch[lo:hi]
        rms = math.sqrt(sum(v * v for v in seg) / len(seg)) if seg else 0.0
        print(f'rms{c}={rms:.6f}')
    finite = all(math.isfinite(v) for ch in chans for v in ch)
    print(f'finite={int(finite)}')


def reference_click(x):
    """Where the reference track's click is: the largest sample before the take's."""
    middle = (REFERENCE_AT + CLICK_AT) // 2
    return max(range(0, min(middle, len(x))), key=lambda i: abs(x[i]), default=-1)


def placement(a, b):
    """How much later B's export starts the session than A's, read from the track with no plug-in:
    Ardour's export sometimes places a whole render a block of 16 samples apart."""
    ra, rb = reference_click(a[0]), reference_click(b[0])
    return rb - ra if ra >= 0 and rb >= 0 else 0


def pairs(ca, cb, shift):
    """A's and B's samples at the same point of the session, over the length both have."""
    lo, hi = max(0, -shift), min(len(ca), len(cb) - shift)
    return ((ca[i], cb[i + shift]) for i in range(lo, hi))


def difference(a_path, b_path):
    a, b = read_wav(a_path), read_wav(b_path)
    shift = placement(a, b)
    worst = 0.0
    for ca, cb in zip(a, b):
        for va, vb in pairs(ca, cb, shift):
            worst = max(worst, abs(va - vb))
    print(f'{worst:.9g}')


def apart(a_path, b_path):
    a, b = read_wav(a_path), read_wav(b_path)
    shift = placement(a, b)
    a, b = a[0], b[0]
    lo, hi = max(TONE[0] + 4800, -shift), min(TONE[1] - 4800, len(a), len(b) - shift)
    error = sum((a[i] - b[i + shift]) ** 2 for i in range(lo, hi))
    signal = sum(a[i] ** 2 for i in range(lo, hi))
    print(f'{10 * math.log10(error / signal):.1f}' if error > 0 and signal > 0 else '-inf')


if __name__ == '__main__':
    cmd = sys.argv[1] if len(sys.argv) > 1 else ''
    if cmd in ('input', 'reference') and len(sys.argv) == 3:
        make_input(sys.argv[2], cmd == 'reference')
    elif cmd == 'measure' and len(sys.argv) == 3:
        measure(sys.argv[2])
    elif cmd == 'difference' and len(sys.argv) == 4:
        difference(sys.argv[2], sys.argv[3])
    elif cmd == 'apart' and len(sys.argv) == 4:
        apart(sys.argv[2], sys.argv[3])
    elif cmd == 'placement' and len(sys.argv) == 4:
        print(placement(read_wav(sys.argv[2]), read_wav(sys.argv[3])))
    else:
        raise SystemExit(__doc__)
