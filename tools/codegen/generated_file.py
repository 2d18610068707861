"""Writing a generated source file, or checking that the committed one is
current (the build's tests run the generators with --check)."""

import sys


def write_or_check(path, text, check):
    """Writes `text` to `path`, or with `check` exits with an error when the
    file differs from it."""
    if check:
        with open(path) as f:
            if f.read() != text:
                sys.exit(f'{path} is out of date: run {sys.argv[0]} {path}')
        return
    with open(path, 'w') as f:
        f.write(text)
