"""Writes a file that a generator in tools/ makes, or checks that it is up to date.

The generators' files are committed; each generator's test runs it with --check, so a
change to a generator without its file (or the other way round) fails there.
"""

import argparse
import pathlib
import sys


def write_or_check(description, default_output, data, generator):
    """Parses --output and --check; returns the process's exit status."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--output", type=pathlib.Path, default=default_output)
    parser.add_argument("--check", action="store_true", help="compare with --output instead of writing it")
    args = parser.parse_args()
    content = data()
    if args.check:
        try:
            current = args.output.read_bytes()
        except OSError as error:
            print(f"cannot read {args.output}: {error}", file=sys.stderr)
            return 1
        if current != content:
            print(f"{args.output} differs from what {generator} writes; run it again", file=sys.stderr)
            return 1
        return 0
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_bytes(content)
    return 0
