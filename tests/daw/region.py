#!/usr/bin/env python3
"""Puts a test file on the session's only track, as Ardour writes a recorded region, since its Lua
tool cannot import outside the GUI. The session must be closed.

  region.py SESSION_DIR NAME TRACK FILE.wav...   one mono file per channel of the track
"""
import os
import shutil
import struct
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK_PER_SECOND = 282240000  # Ardour 7's time base: positions are "a" + superclock ticks
RATE = 48000


def frames_of(path):
    with open(path, 'rb') as f:
        raw = f.read()
    pos, align, size = 12, None, None
    while pos + 8 <= len(raw):
        cid, n = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            align = struct.unpack('<H', raw[pos + 20:pos + 22])[0]
        elif cid == b'data':
            size = n
        pos += 8 + n + (n & 1)
    return size // align


def timepos(frames):
    return 'a%d' % (frames * SUPERCLOCK_PER_SECOND // RATE)


def timecnt(frames):  # a duration, with the position it starts from
    return timepos(frames) + '@' + timepos(0)


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    folder, name, track, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    path = os.path.join(folder, name + '.ardour')
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = int(root.get('id-counter'))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    # Ardour names the interchange folder after the session's folder and refuses to open a session
    # with more than one.
    interchange = os.listdir(os.path.join(folder, 'interchange'))
    if len(interchange) != 1:
        raise SystemExit(f'{folder}: expected one folder in interchange/, found {interchange}')
    audiofiles = os.path.join(folder, 'interchange', interchange[0], 'audiofiles')
    os.makedirs(audiofiles, exist_ok=True)
    length = min(frames_of(f) for f in files)

    sources = root.find('Sources')
    source_ids = []
    for channel, f in enumerate(files):
        base = os.path.basename(f)
        shutil.copy(f, os.path.join(audiofiles, base))
        sid = new_id()
        source_ids.append(sid)
        ET.SubElement(sources, 'Source', {
            'name': base, 'take-id': '', 'type': 'audio', 'flags': '', 'id': sid, 'timestamp': '0',
            'natural-position': timepos(0), 'captured-for': track, 'channel': '0', 'origin': '',
            'gain': '1'})

    def region(rid, whole):
        attrs = {
            'name': track, 'muted': '0', 'opaque': '1', 'locked': '0', 'video-locked': '0',
            'automatic': '1' if whole else '0', 'whole-file': '1' if whole else '0', 'import': '0',
            'external': '0', 'sync-marked': '0', 'left-of-split': '0', 'right-of-split': '0',
            'hidden': '0', 'position-locked': '0', 'valid-transients': '0', 'start': timepos(0),
            'length': timecnt(length), 'sync-position': timepos(0), 'ancestral-start': timepos(0),
            'ancestral-length': timecnt(0), 'stretch': '1', 'shift': '1', 'layering-index': '0',
            'tags': '', 'contents': '0', 'envelope-active': '0', 'default-fade-in': '0',
            'default-fade-out': '0', 'fade-in-active': '0', 'fade-out-active': '0',
            'scale-amplitude': '1', 'id': rid, 'type': 'audio', 'first-edit': 'nothing',
            'channels': str(len(files))}
        for c, sid in enumerate(source_ids):
            attrs['source-%d' % c] = sid
            attrs['master-source-%d' % c] = sid
        return attrs

    ET.SubElement(root.find('Regions'), 'Region', region(new_id(), True))
    playlists = [p for p in root.find('Playlists').findall('Playlist') if p.get('name') == track]
    if len(playlists) != 1:
        raise SystemExit(f'{path}: expected one playlist of {track}, found {len(playlists)}')
    ET.SubElement(playlists[0], 'Region', region(new_id(), False))

    locations = root.find('Locations')
    session_range = [l for l in locations.findall('Location') if 'IsSessionRange' in l.get('flags', '')]
    if session_range:
        session_range[0].set('start', timepos(0))
        session_range[0].set('end', 'a%d' % max(int(session_range[0].get('end')[1:]), int(timepos(length)[1:])))
    else:
        ET.SubElement(locations, 'Location', {
            'id': new_id(), 'name': 'session', 'start': timepos(0), 'end': timepos(length),
            'flags': 'IsSessionRange', 'locked': '0', 'timestamp': '0', 'cue': '0'})

    root.set('id-counter', str(next_id + 1))
    tree.write(path, encoding='UTF-8', xml_declaration=True)


if __name__ == '__main__':
    main()
