#!/usr/bin/env python3
"""Prints "<exception code> <thread id> <thread listed>" from a minidump's exception stream,
read after the file format's published layout (header, stream directory, exception stream)."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
signature, _, count, directory = struct.unpack_from('<4sIII', data, 0)
if signature != b'MDMP':
    sys.exit('not a minidump')
streams = {}
for i in range(count):
    kind, size, rva = struct.unpack_from('<III', data, directory + 12 * i)
    streams[kind] = (size, rva)
THREAD_LIST, EXCEPTION = 3, 6
if EXCEPTION not in streams:
    sys.exit('no exception stream')
_, rva = streams[EXCEPTION]
thread_id, _, code = struct.unpack_from('<III', data, rva)
listed = False
if THREAD_LIST in streams:
    _, rva = streams[THREAD_LIST]
    (threads,) = struct.unpack_from('<I', data, rva)
    ids = [struct.unpack_from('<I', data, rva + 4 + 48 * i)[0] for i in range(threads)]
    listed = thread_id in ids
print('0x%08X %d %s' % (code, thread_id, 'listed' if listed else 'missing'))
