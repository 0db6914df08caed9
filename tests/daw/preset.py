#!/usr/bin/env python3
"""Writes a saved state of the plug-in as a preset of each format, where Ardour looks for them:

  preset.py STATE HOME VST3_BUNDLE

  HOME/.vst3/presets/Corvane/Corvane Timbrix/daw-model.vstpreset
      Steinberg's preset container: the header with the component's class ID, the state as the
      component's chunk, and the chunk list.
  HOME/.lv2/daw-model.lv2/
      An LV2 preset bundle whose state holds the framework's state property: the blob in the
      framework's own base-64 ("<size>." then 6 bits a character, least significant first).
"""
import json
import os
import re
import struct
import sys

URI = 'urn:corvane:timbrix'
LABEL = 'daw-model'
TABLE = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'


def framework_base64(data):
    chars = []
    padded = data + b'\0' * (-len(data) % 3)
    for i in range(0, len(padded), 3):
        v = int.from_bytes(padded[i:i + 3], 'little')
        chars.extend(TABLE[(v >> s) & 63] for s in (0, 6, 12, 18))
    return '%d.%s' % (len(data), ''.join(chars[:(len(data) * 8 + 5) // 6]))


def component_class_id(bundle):
    with open(os.path.join(bundle, 'Contents', 'Resources', 'moduleinfo.json')) as f:
        text = f.read()
    # The file allows trailing commas; only the audio module's class ID is wanted.
    for cls in json.loads(re.sub(r',(\s*[\]}])', r'\1', text))['Classes']:
        if cls.get('Category') == 'Audio Module Class':
            return cls['CID']
    raise SystemExit(f'{bundle}: no audio module class in moduleinfo.json')


def write_vst3(state, home, bundle):
    folder = os.path.join(home, '.vst3', 'presets', 'Corvane', 'Corvane Timbrix')
    os.makedirs(folder, exist_ok=True)
    cid = component_class_id(bundle).encode('ascii')
    assert len(cid) == 32
    header = 4 + 4 + 32 + 8
    data = b'VST3' + struct.pack('<i', 1) + cid + struct.pack('<q', header + len(state)) + state
    data += b'List' + struct.pack('<i', 1) + b'Comp' + struct.pack('<qq', header, len(state))
    with open(os.path.join(folder, LABEL + '.vstpreset'), 'wb') as f:
        f.write(data)


def write_lv2(state, home):
    folder = os.path.join(home, '.lv2', LABEL + '.lv2')
    os.makedirs(folder, exist_ok=True)
    prefixes = ('@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n'
                '@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n'
                '@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n'
                '@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n')
    with open(os.path.join(folder, 'manifest.ttl'), 'w') as f:
        f.write(prefixes + f'<{LABEL}.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <{URI}> ;\n'
                f'\trdfs:seeAlso <{LABEL}.ttl> .\n')
    with open(os.path.join(folder, LABEL + '.ttl'), 'w') as f:
        f.write(prefixes + f'<>\n\ta pset:Preset ;\n\tlv2:appliesTo <{URI}> ;\n\trdfs:label "{LABEL}" ;\n'
                f'\tstate:state [\n\t\t<{URI}:StateString> "{framework_base64(state)}"\n\t] .\n')


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        state = f.read()
    write_vst3(state, sys.argv[2], sys.argv[3])
    write_lv2(state, sys.argv[2])
    print(f'{len(state)} bytes as daw-model.vstpreset and daw-model.lv2')


if __name__ == '__main__':
    main()
