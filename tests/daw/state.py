#!/usr/bin/env python3
"""Puts a saved state of the plug-in into a closed Ardour session, where Ardour keeps the plug-in's
own state, so that the next process to open the session restores it:

  state.py SESSION_DIR NAME STATE

  VST3: the <chunk> of the plug-in's <vst3> node, Steinberg's preset container in base 64 with the
        state as the component's chunk. Its <Port> values go: Ardour would set them over the
        state's.
  LV2:  the framework's state property in plugins/<id>/state<N>/state.ttl, in the framework's own
        base 64 ("<size>." then 6 bits a character, least significant first).

A preset would be the ordinary road, but Ardour 7.3 holds its VST3 process lock while it loads one
and the framework's controller then asks it to restart, which waits for that lock for ever.
"""
import base64
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

TABLE = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'


def framework_base64(data):
    chars = []
    padded = data + b'\0' * (-len(data) % 3)
    for i in range(0, len(padded), 3):
        v = int.from_bytes(padded[i:i + 3], 'little')
        chars.extend(TABLE[(v >> s) & 63] for s in (0, 6, 12, 18))
    return '%d.%s' % (len(data), ''.join(chars[:(len(data) * 8 + 5) // 6]))


def vst3_container(class_id, state):
    header = 4 + 4 + 32 + 8
    data = b'VST3' + struct.pack('<i', 1) + class_id + struct.pack('<q', header + len(state)) + state
    return data + b'List' + struct.pack('<i', 1) + b'Comp' + struct.pack('<qq', header, len(state))


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    folder, name, state_path = sys.argv[1:]
    with open(state_path, 'rb') as f:
        state = f.read()
    path = os.path.join(folder, name + '.ardour')
    tree = ET.parse(path)
    processors = [p for p in tree.getroot().iter('Processor') if p.get('name') == 'Corvane Timbrix']
    if len(processors) != 1:
        raise SystemExit(f'{path}: expected the plug-in once, found {len(processors)}')
    proc = processors[0]
    vst3 = proc.find('vst3')
    if vst3 is not None:
        old = base64.b64decode(vst3.find('chunk').text)
        class_id = old[8:40]  # the container's header names the component's class
        for port in vst3.findall('Port'):
            vst3.remove(port)
        vst3.find('chunk').text = base64.b64encode(vst3_container(class_id, state)).decode('ascii')
        tree.write(path, encoding='UTF-8', xml_declaration=True)
        print(f'{len(state)} bytes as the VST3 chunk')
        return
    lv2 = proc.find('lv2')
    ttl = os.path.join(folder, 'plugins', proc.get('id'), lv2.get('state-dir'), 'state.ttl')
    with open(ttl) as f:
        text = f.read()
    text, n = re.subn(r'(<urn:corvane:timbrix:StateString> )"[^"]*"', lambda m: m.group(1) + '"' + framework_base64(state) + '"', text)
    if n != 1:
        raise SystemExit(f'{ttl}: no state property')
    with open(ttl, 'w') as f:
        f.write(text)
    print(f'{len(state)} bytes as the LV2 state property')


if __name__ == '__main__':
    main()
