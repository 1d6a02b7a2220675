#!/usr/bin/python3
"""Renders every voice alone and one full bar with voice_render, and measures them.

For each voice, hit once with the knobs where the machine starts them: the peak
at its MULTI OUT jack (volts from its resting value, and peak to peak), the
dominant frequency of its first 300 ms and the strongest other peak (on a
Hann-windowed spectrum smoothed over 1/12 octave), and the time from the peak
until it has fallen 40 dB for good. For the bar: the master output's peak and
rms and each bus's peak to peak.

usage: tools/analyse_voices.py VOICE_RENDER [--rate HZ] [--calibration unit|nominal]
                               [--keep DIR]

Needs numpy: the project runs it with Debian's /usr/bin/python3 (its first line asks
for that one) and python3-numpy, as scripts/packages.txt installs them. Another
python3 first on PATH may lack numpy: run the script as it is, or as
/usr/bin/python3 tools/analyse_voices.py.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The Python the project runs its scripts with, where Debian's python3-numpy is.
PROJECT_PYTHON = "/usr/bin/python3"


def numpy_missing():
    """The line for a Python without numpy: which one this is, and what to do."""
    here = sys.executable or "this python3"
    if here == PROJECT_PYTHON and sys.prefix == sys.base_prefix:
        return ("analyse_voices.py: needs numpy, which %s does not have: install Debian's "
                "python3-numpy (apt-get install python3-numpy; scripts/packages.txt lists it)" % here)
    return ("analyse_voices.py: needs numpy, which %s does not have; the project runs it with "
            "Debian's %s and python3-numpy (scripts/packages.txt): tools/analyse_voices.py as it is, "
            "or %s tools/analyse_voices.py" % (here, PROJECT_PYTHON, PROJECT_PYTHON))


try:
    import numpy as np
except ImportError:
    sys.exit(numpy_missing())

CODES = ["bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"]

# 120 BPM, sixteen steps of 125 ms, every instrument at least once.
BAR = [
    (0, "bd,cy", True), (1, "ch", False), (2, "ch,rs", False), (3, "cb", False),
    (4, "sd,ch,cp", False), (5, "ch", False), (6, "bd,oh", False), (7, "lt", False),
    (8, "bd,ch", True), (9, "ch", False), (10, "mt,ch", False), (11, "cb", False),
    (12, "sd,cp,ch", True), (13, "ht", False), (14, "bd,oh", False), (15, "ch", False),
]

HIT_TIME = 0.1  # seconds of rest before each single hit


def read_wav(path):
    """A one-channel 32-bit float WAV file: (samples as float64, rate)."""
    with open(path, "rb") as file:
        data = file.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    position = 12
    rate = None
    samples = None
    while position + 8 <= len(data):
        kind = data[position:position + 4]
        size = struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            fmt, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if fmt != 3 or channels != 1 or bits != 32:
                raise ValueError(path + " is not one channel of 32-bit floats")
        elif kind == b"data":
            samples = np.frombuffer(body, dtype="<f4").astype(np.float64)
        position += 8 + size + (size & 1)
    if rate is None or samples is None:
        raise ValueError(path + " lacks its fmt or data chunk")
    return samples, rate


class Failure(Exception):
    """What went wrong, in the one line the program ends with."""


def render(tool, arguments):
    try:
        completed = subprocess.run([tool] + arguments, capture_output=True, text=True)
    except OSError as error:
        raise Failure("cannot run %s: %s" % (tool, error.strerror or error))
    if completed.returncode != 0:
        raise Failure("voice_render failed: " + (completed.stderr.strip() or "status %d" % completed.returncode))


def read_render(path):
    """read_wav for a file the tool should have written."""
    try:
        return read_wav(path)
    except OSError as error:
        raise Failure("cannot read %s: %s (is the program voice_render?)" % (path, error.strerror or error))
    except (ValueError, struct.error) as error:
        raise Failure(str(error) if isinstance(error, ValueError) else path + " is cut short")


def spectral_peaks(signal, rate):
    """The dominant frequency and the strongest other peak (Hz, dB under it).

    Peaks are found on the power spectrum smoothed over 1/12 octave, so that a band
    of noise counts as one peak, and then placed on the raw spectrum within 1/24
    octave, which gives a tone its exact frequency.
    """
    size = 1 << 19
    window_length = min(len(signal), int(0.3 * rate))
    piece = signal[:window_length] * np.hanning(window_length)
    power = np.abs(np.fft.rfft(piece, size)) ** 2
    frequencies = np.fft.rfftfreq(size, 1.0 / rate)
    cumulative = np.concatenate(([0.0], np.cumsum(power)))
    step = frequencies[1]
    low = np.clip(((frequencies * 2 ** (-1 / 24)) / step).astype(int), 0, len(power) - 1)
    high = np.clip(((frequencies * 2 ** (1 / 24)) / step).astype(int) + 1, 1, len(power))
    smooth = (cumulative[high] - cumulative[low]) / (high - low)
    smooth[frequencies < 20] = 0

    def place(k):
        lo = max(1, int(frequencies[k] * 2 ** (-1 / 24) / step))
        hi = min(len(power) - 2, int(frequencies[k] * 2 ** (1 / 24) / step) + 1)
        j = lo + int(np.argmax(power[lo:hi + 1]))
        a, b, c = np.log(power[j - 1: j + 2] + 1e-300)
        curvature = a - 2 * b + c
        return (j + (0.5 * (a - c) / curvature if curvature != 0 else 0.0)) * step

    k = int(np.argmax(smooth))
    dominant = place(k)
    maxima = np.nonzero((smooth[1:-1] > smooth[:-2]) & (smooth[1:-1] >= smooth[2:]))[0] + 1
    apart = [m for m in maxima if abs(np.log2(frequencies[m] / frequencies[k])) > 0.25]
    if not apart:
        return dominant, None, None
    m = max(apart, key=lambda index: smooth[index])
    return dominant, place(m), 10 * np.log10(smooth[k] / smooth[m])


def measure(samples, rate, hit_time):
    """One hit: peak (V from rest), peak to peak (V), spectral peaks, 40 dB fall.

    The 40 dB fall is the time from the peak to the last sample whose distance from
    the resting value exceeds a hundredth of the peak's.
    """
    volts = samples * 10.0
    start = int(hit_time * rate)
    baseline = float(np.median(volts[: max(1, start - 16)]))
    signal = volts[start:] - baseline
    magnitude = np.abs(signal)
    peak_index = int(np.argmax(magnitude))
    peak = float(magnitude[peak_index])
    above = np.nonzero(magnitude > peak * 0.01)[0]
    fall = (int(above[-1]) - peak_index) / rate
    reaches_end = int(above[-1]) >= len(magnitude) - int(0.01 * rate)
    dominant, second, under = spectral_peaks(signal, rate)
    return {
        "peak": peak,
        "pp": float(np.max(signal) - np.min(signal)),
        "dominant": dominant,
        "second": second,
        "under": under,
        "fall": fall,
        "open": reaches_end,
    }


def main():
    parser = argparse.ArgumentParser(description="Measures every voice of voice_render's engine.")
    parser.add_argument("tool", help="the voice_render program")
    # Passed on as written: voice_render reads it (44.1k works as well as 44100).
    parser.add_argument("--rate", default="48000")
    parser.add_argument("--calibration", default="unit", choices=["unit", "nominal"])
    parser.add_argument("--keep", help="keeps the renders in this folder")
    options = parser.parse_args()
    # Checked before anything is printed or made: a wrong path is the usual mistake.
    if shutil.which(options.tool) is None:
        what = "no program" if os.path.isdir(options.tool) or os.path.exists(options.tool) else "not there"
        print("analyse_voices.py: %s is %s; give the voice_render program, e.g. build/release/tools/voice_render"
              % (options.tool, what), file=sys.stderr)
        return 2
    try:
        folder = options.keep or tempfile.mkdtemp(prefix="analyse_voices_")
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        print("analyse_voices.py: cannot make the folder %s: %s" % (options.keep, error.strerror or error),
              file=sys.stderr)
        return 1
    try:
        measure_all(options, folder)
    except Failure as failure:
        print("analyse_voices.py: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)
    if options.keep:
        print("renders kept in " + folder)
    return 0


def measure_all(options, folder):
    common = ["--rate", options.rate, "--calibration", options.calibration]

    print("calibration %s, rate %s, the knobs where the machine starts them (voice_render --help lists them)" %
          (options.calibration, options.rate))
    print("%-4s %9s %9s %12s %22s %14s" % ("bus", "peak V", "p-p V", "dominant Hz", "next peak Hz (dB under)",
                                             "-40 dB after"))
    for code in CODES:
        voice_folder = os.path.join(folder, code)
        render(options.tool, common + ["--seconds", "4", "--hit", "%g:%s" % (HIT_TIME, code),
                                       "--voices", voice_folder])
        samples, rate = read_render(os.path.join(voice_folder, code + ".wav"))
        m = measure(samples, rate, HIT_TIME)
        second = "%.0f (%.1f)" % (m["second"], m["under"]) if m["second"] else "-"
        print("%-4s %9.3f %9.3f %12.1f %22s %11.1f ms%s" % (code, m["peak"], m["pp"], m["dominant"], second,
                                                            m["fall"] * 1000,
                                                            " (not yet at the end)" if m["open"] else ""))

    hits = os.path.join(folder, "bar.hits")
    with open(hits, "w") as file:
        file.write("# one bar at 120 BPM\n")
        for step, codes, accent in BAR:
            file.write("%g:%s%s\n" % (step * 0.125, codes, ":accent" if accent else ""))
    bar_folder = os.path.join(folder, "bar")
    render(options.tool, common + ["--seconds", "2.5", "--hits", hits, "--out", os.path.join(folder, "bar.wav"),
                                   "--voices", bar_folder])
    mix, rate = read_render(os.path.join(folder, "bar.wav"))
    volts = mix * 10
    print("bar: master peak %.3f V, rms %.3f V over the bar's 2 s" %
          (float(np.max(np.abs(volts))), float(np.sqrt(np.mean(volts[: 2 * rate] ** 2)))))
    peaks = []
    for code in CODES:
        samples, _ = read_render(os.path.join(bar_folder, code + ".wav"))
        volts = samples * 10
        peaks.append("%s %.2f" % (code, float(np.max(volts) - np.min(volts))))
    print("bar: peak to peak per bus (V): " + ", ".join(peaks))


if __name__ == "__main__":
    sys.exit(main())
