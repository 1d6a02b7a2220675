"""Writes the files that a generator in tools/ makes, or checks that they are up to date.

The generators' files are committed; each generator's test runs it with --check, so a
change to a generator without its files (or the other way round) fails there.
"""

import argparse
import pathlib
import sys


def write_or_check(description, default_output, data, generator):
    """Parses --output and --check; returns the process's exit status."""
    return write_or_check_files(description, [("output", default_output, data)], generator)


def write_or_check_files(description, files, generator):
    """Each of files is (option, default path, function giving the bytes); --OPTION names
    another path for that file. Writes every file, or with --check compares each with
    its path. Returns the process's exit status."""
    parser = argparse.ArgumentParser(description=description)
    for option, default, _ in files:
        parser.add_argument("--" + option, type=pathlib.Path, default=default)
    parser.add_argument("--check", action="store_true", help="compare with the files instead of writing them")
    args = parser.parse_args()
    status = 0
    for option, _, data in files:
        path = getattr(args, option.replace("-", "_"))
        content = data()
        if args.check:
            try:
                current = path.read_bytes()
            except OSError as error:
                print(f"cannot read {path}: {error}", file=sys.stderr)
                status = 1
                continue
            if current != content:
                print(f"{path} differs from what {generator} writes; run it again", file=sys.stderr)
                status = 1
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return status
