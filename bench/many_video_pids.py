#!/usr/bin/env python3
"""Writes a transport stream whose tables list many MPEG-2 video PIDs, for the peak memory
of a cleaning that must hold a PES of every one of them.

Usage: python3 bench/many_video_pids.py PROGRAMMES PIDS_PER_PROGRAMME MEGABYTES TARGET

Every video PID gets one bounded PES after another, each announced as 65,535 bytes long and
cut short by the next one after 300 packets, so that no PES ever reaches its length and
each one's new length stays unknown until the next begins.
"""
import random
import sys


def crc32(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


counters = {}


def next_counter(pid):
    counter = counters.get(pid, 0)
    counters[pid] = (counter + 1) & 0x0F
    return counter


def table_packets(pid, section):
    """A section behind its pointer field, cut into packets, the last filled with 0xFF."""
    payload = b'\x00' + section
    out = b''
    first = True
    while payload:
        chunk, payload = payload[:184], payload[184:]
        chunk += b'\xff' * (184 - len(chunk))
        out += bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF, 0x10 | next_counter(pid)]) + chunk
        first = False
    return out


def section(table_id, extension, body):
    length = 5 + len(body) + 4
    head = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, extension >> 8, extension & 0xFF, 0xC1, 0, 0])
    return head + body + crc32(head + body).to_bytes(4, 'big')


def main():
    programmes, per_programme = int(sys.argv[1]), int(sys.argv[2])
    size = int(sys.argv[3]) * 1000000
    if not 1 <= programmes * per_programme <= 8000 or per_programme > 180:
        sys.exit('at most 180 PIDs per programme (one PMT section) and 8000 in all')
    pat = section(0, 1, b''.join(bytes([(p + 1) >> 8, (p + 1) & 0xFF, 0xE0 | ((0x20 + p) >> 8), (0x20 + p) & 0xFF])
                                 for p in range(programmes)))
    tables = table_packets(0, pat)
    video = []
    for p in range(programmes):
        pids = [0x1000 + p * per_programme + i for i in range(per_programme)]
        video += pids
        streams = b''.join(bytes([0x02, 0xE0 | (v >> 8), v & 0xFF, 0xF0, 0]) for v in pids)
        body = bytes([0xE0 | (pids[0] >> 8), pids[0] & 0xFF, 0xF0, 0]) + streams
        tables += table_packets(0x20 + p, section(2, p + 1, body))
    payload = bytes(random.Random(1).randrange(1, 256) for _ in range(184))
    pes_start = b'\x00\x00\x01\xe0\xff\xff\x80\x00\x00' + b'\x00\x00\x01\xb3' + payload[:184 - 13]
    with open(sys.argv[4], 'wb') as out:
        out.write(tables)
        written = len(tables)
        while written < size:
            for packet in range(301):
                start = packet == 0
                for v in video:
                    head = bytes([0x47, (0x40 if start else 0) | (v >> 8), v & 0xFF, 0x10 | next_counter(v)])
                    out.write(head + (pes_start if start else payload))
                written += 188 * len(video)
                if written >= size:
                    break


main()
