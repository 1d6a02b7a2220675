#!/usr/bin/python3
"""resources/midi/pattern.hits plays what resources/midi/pattern.mid plays: the MIDI file
is read here on its own (its tempo, its note-ons and their velocities) and taken as the
machine's MIDI input takes it, and every trigger must be a line of the hits file with
the same time, instruments and accent, in the same order."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDER = os.path.join(ROOT, "resources", "midi")

# The machine's note map (README, "MIDI"): the note's voice as voice_render's code.
VOICES = {35: "bd", 36: "bd", 38: "sd", 40: "sd", 41: "lt", 43: "lt", 64: "lt", 45: "mt", 47: "mt", 63: "mt",
          48: "ht", 50: "ht", 62: "ht", 37: "rs", 75: "rs", 39: "cp", 70: "cp", 56: "cb", 49: "cy", 57: "cy",
          46: "oh", 42: "ch", 44: "ch"}
ORDER = ["bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"]


def variable_length(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def midi_triggers(path):
    """{seconds: (codes, accented)} of a format 0 file with one tempo."""
    data = open(path, "rb").read()
    assert data[:4] == b"MThd" and int.from_bytes(data[8:10], "big") == 0, "a format 0 file"
    division = int.from_bytes(data[12:14], "big")
    track = data.index(b"MTrk") + 8
    at, tick, status, tempo = track, 0, 0, None
    notes = []
    while at < len(data):
        delta, at = variable_length(data, at)
        tick += delta
        if data[at] == 0xFF:
            kind, (length, at) = data[at + 1], variable_length(data, at + 2)
            if kind == 0x51:
                assert tempo is None, "one tempo"
                tempo = int.from_bytes(data[at:at + length], "big")
            at += length
            if kind == 0x2F:
                break
            continue
        if data[at] & 0x80:
            status, at = data[at], at + 1
        first, second = data[at], data[at + 1]
        at += 2
        if status & 0xF0 == 0x90 and second > 0:
            notes.append((tick, first, second))
    triggers = {}
    for tick, note, velocity in notes:
        seconds = tick * tempo / 1e6 / division
        codes, accented = triggers.get(seconds, (set(), False))
        triggers[seconds] = (codes | {VOICES[note]}, accented or velocity >= 100)
    return triggers


def hit_lines(path):
    hits = []
    for line in open(path):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split(":")
        hits.append((float(fields[0]), fields[1].split(","), fields[2:] == ["accent"]))
    return hits


def main():
    expected = sorted(midi_triggers(os.path.join(FOLDER, "pattern.mid")).items())
    hits = hit_lines(os.path.join(FOLDER, "pattern.hits"))
    failures = []
    if len(hits) != len(expected):
        failures.append(f"{len(hits)} hits for {len(expected)} triggers of pattern.mid")
    for (seconds, (codes, accented)), hit in zip(expected, hits):
        want = (seconds, sorted(codes, key=ORDER.index), accented)
        if abs(hit[0] - want[0]) > 1e-9 or hit[1] != want[1] or hit[2] != want[2]:
            failures.append(f"pattern.mid plays {want}, pattern.hits has {hit}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
