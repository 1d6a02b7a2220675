#!/usr/bin/env python3
"""Writes resources/midi/pattern.mid, four bars of a rhythm for the machine's MIDI input,
and resources/midi/pattern.hits, the same rhythm as voice_render's hits.

A standard MIDI file (format 0, one track) at 120 beats a minute, 16 steps a bar: two bars
of a plain beat (bass drum, snare, closed and open hi-hat), a bar with rim shot, hand clap
and cowbell, and a fill down the toms into a cymbal. Every note is one of the voices' own
notes (README, "MIDI"), on channel 10; a velocity of 100 or more is an accented step. So
the voices can be heard without the CPU ROM and without a keyboard:

    aplaymidi -p 14:0 resources/midi/pattern.mid

The hits file holds the same steps, one line a step, for voice_render --hits: the steps'
notes as one hit (the machine takes notes within 0.2 ms of each other as one trigger),
accented when one of them is (a note of velocity 100 or more accents the trigger). So the
pattern can be heard offline, without a sound card or a sequencer:

    build/release/tools/voice_render --seconds 9 --hits resources/midi/pattern.hits \
        --out pattern.wav

Never edit pattern.mid or pattern.hits by hand: change this file and run

    tools/midi/make_pattern_mid.py            # rewrites both files
    tools/midi/make_pattern_mid.py --check    # exit status 1 when one differs
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import generated_file  # noqa: E402

TICKS_PER_QUARTER = 96
TICKS_PER_STEP = TICKS_PER_QUARTER // 4
STEPS_PER_BAR = 16
TEMPO_US_PER_QUARTER = 500000  # 120 beats a minute
CHANNEL = 9  # channel 10, the drums' channel
ACCENT = 120
PLAIN = 80
NOTE_LENGTH = TICKS_PER_STEP // 2

# The voices' notes (the first note of each voice in the README's note map).
BD, SD, LT, MT, HT, RS, CP, CB, CY, OH, CH = 36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42

# voice_render's instrument codes of the notes, in its order of the voices.
CODES = {BD: "bd", SD: "sd", LT: "lt", MT: "mt", HT: "ht", RS: "rs", CP: "cp", CB: "cb", CY: "cy", OH: "oh", CH: "ch"}
SECONDS_PER_STEP = TEMPO_US_PER_QUARTER / 1e6 / (TICKS_PER_QUARTER // TICKS_PER_STEP)

# One row per voice: the steps it plays in a bar, upper case for an accented step.
BEAT = {
    BD: "X..x....X.x.....",
    SD: "....X.......X...",
    CH: "x.x.x.x.x.x.x...",
    OH: "..............x.",
}
COLOURS = {
    BD: "X..x....X.x.....",
    RS: "..x....x..x.....",
    CP: "....X.......X..x",
    CB: "......x.......x.",
    CH: "x.x.x.x.x.x.x.x.",
}
FILL = {
    BD: "X.......X.......",
    SD: "....X...........",
    CH: "x.x.x.x.........",
    HT: "........X.x.....",
    MT: "...........x.x..",
    LT: "..............X.",
    CY: "...............X",
}
BARS = [BEAT, BEAT, COLOURS, FILL]


def variable_length(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def events():
    """(tick, order, bytes) for every note on and off of the four bars."""
    out = []
    for bar, rows in enumerate(BARS):
        for note, steps in rows.items():
            assert len(steps) == STEPS_PER_BAR, (bar, note)
            for step, mark in enumerate(steps):
                if mark == ".":
                    continue
                tick = (bar * STEPS_PER_BAR + step) * TICKS_PER_STEP
                velocity = ACCENT if mark.isupper() else PLAIN
                out.append((tick, 1, note, bytes([0x90 | CHANNEL, note, velocity])))
                out.append((tick + NOTE_LENGTH, 0, note, bytes([0x80 | CHANNEL, note, 0])))
    return sorted(out)


def render():
    track = bytearray()
    track += variable_length(0) + b"\xff\x03" + variable_length(len(b"kestrum pattern")) + b"kestrum pattern"
    track += variable_length(0) + b"\xff\x51\x03" + TEMPO_US_PER_QUARTER.to_bytes(3, "big")
    track += variable_length(0) + b"\xff\x58\x04\x04\x02\x18\x08"  # 4/4
    now = 0
    for tick, _, _, message in events():
        track += variable_length(tick - now) + message
        now = tick
    end = len(BARS) * STEPS_PER_BAR * TICKS_PER_STEP
    track += variable_length(end - now) + b"\xff\x2f\x00"
    header = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    header += TICKS_PER_QUARTER.to_bytes(2, "big")
    return header + b"MTrk" + len(track).to_bytes(4, "big") + bytes(track)


def steps():
    """(step, set of notes, accented) for every step of the four bars that plays a note."""
    played = {}
    for bar, rows in enumerate(BARS):
        for note, marks in rows.items():
            for step, mark in enumerate(marks):
                if mark == ".":
                    continue
                notes, accented = played.get(bar * STEPS_PER_BAR + step, (set(), False))
                played[bar * STEPS_PER_BAR + step] = (notes | {note}, accented or mark.isupper())
    return [(step, notes, accented) for step, (notes, accented) in sorted(played.items())]


def render_hits():
    order = list(CODES)
    lines = [
        "# The rhythm of pattern.mid as voice_render's hits: TIME:CODES[:accent], one step",
        "# a line. Written by tools/midi/make_pattern_mid.py; never edit it by hand.",
        "#   build/release/tools/voice_render --seconds 9 --hits resources/midi/pattern.hits \\",
        "#       --out pattern.wav",
    ]
    for step, notes, accented in steps():
        codes = ",".join(CODES[note] for note in sorted(notes, key=order.index))
        lines.append(f"{step * SECONDS_PER_STEP:g}:{codes}" + (":accent" if accented else ""))
    return ("\n".join(lines) + "\n").encode()


def main():
    folder = pathlib.Path(__file__).resolve().parents[2] / "resources" / "midi"
    return generated_file.write_or_check_files(
        __doc__.split("\n\n")[0],
        [("output", folder / "pattern.mid", render), ("hits-output", folder / "pattern.hits", render_hits)],
        "tools/midi/make_pattern_mid.py",
    )


if __name__ == "__main__":
    sys.exit(main())
