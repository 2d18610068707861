#!/usr/bin/env python3
"""Checks that the numbers both processors share are written only in their tables.

Usage: tools/ci/check_number_tables.py [--root DIR] [--list]

Reads the numbers from the tables themselves (DIR: the checkout):

  message types  every `MessageTypeOf(<service>, <number>)` under firmware/,
                 with the service's id from the service-id table
                 (firmware/platform/msgframework/public/vek/msgframework/ids.h)
  link sizes     the `k...Bytes` sizes of the data-link table
                 (firmware/shared/data_link/public/vek/shared/data_link/links.h)
  app ids        the `AppId(...)` ids of the nanoapp table
                 (firmware/shared/nanoapp_ids/public/vek/shared/nanoapp_ids.h)

and then every source file of the places that speak each number: a
message type written as a hex literal in the MCU's services, framework,
shell and boards; a link size written as a decimal literal in the data
links' code and their users on both processors and in the watch's
end-to-end tests; an app id written as a 64-bit hex literal, or its lower
32 bits as an 8-digit one, anywhere in the tree. Each is printed as

  <file>:<line>: <literal> is <name> (<table>)

and the check exits with status 1, as it does on a number its table
defines twice. --list prints the numbers read instead.
Comments count: a number restated in a comment drifts as a literal does.
"""
import argparse
import collections
import os
import re
import sys

SERVICE_IDS = 'firmware/platform/msgframework/public/vek/msgframework/ids.h'
LINKS = 'firmware/shared/data_link/public/vek/shared/data_link/links.h'
APP_IDS = 'firmware/shared/nanoapp_ids/public/vek/shared/nanoapp_ids.h'

SOURCE_EXTENSIONS = ('.h', '.hh', '.hpp', '.inc', '.c', '.cc', '.cpp')
TEXT_EXTENSIONS = SOURCE_EXTENSIONS + ('.py', '.sh', '.txt', '.cmake', '.json', '.md')
SKIPPED_FOLDERS = {'.git', 'build', '__pycache__', 'corpus'}

# Where each kind of number is spoken (folders below the checkout; a glob
# star matches one folder name).
MESSAGE_TYPE_PLACES = [
    'firmware/services', 'firmware/platform/rpc_services', 'firmware/platform/msgframework',
    'firmware/services/gnss', 'firmware/platform/hardware/shell', 'firmware/device/*/system',
]
LINK_SIZE_PLACES = [
    'firmware/shared/data_link', 'firmware/platform/data_link', 'firmware/platform/log',
    'firmware/services', 'firmware/device/*/system', 'ap/mcu_supervisord',
    'ap/bluetooth_hal/legacy/offload', 'sim/e2e',
]
APP_ID_PLACES = ['.']

SERVICE_ROW = re.compile(r'X\((k\w+),\s*(\d+)\)')
MESSAGE_TYPE = re.compile(
    r'(?:\w+::)*MessageTypeOf\(\s*(?:\w+::)*(k\w+),\s*(0[xX][0-9A-Fa-f]+|\d+)\s*\)')
LINK_SIZE = re.compile(r'inline\s+constexpr\s+\w+\s+(k\w+Bytes)\s*=\s*(\d+)\s*;')
APP_ID = re.compile(r'inline\s+constexpr\s+\w+\s+(k\w+)\s*=\s*AppId\(\s*(0[xX][0-9A-Fa-f]+)\s*\)')
VENDOR = re.compile(r'kVendorPrefix\s*=\s*uint64_t\{\s*(0[xX][0-9A-Fa-f]+)\s*\}\s*<<\s*32')

# A line that holds one of the numbers as something else says so.
ALLOW = 'NOLINT(number-tables)'

HEX = re.compile(r'(?<![\w.])0[xX]([0-9A-Fa-f]+)(?:[uUlL]*)\b')
DECIMAL = re.compile(r'(?<![\w.\'])([1-9][0-9]*)(?:[uU]?[lL]{0,2}|[lL]{1,2}[uU]|[uU]?[zZ])(?![\w.\'])')


class TableError(Exception):
    pass


def read(root, path):
    try:
        with open(os.path.join(root, path), encoding='utf-8') as f:
            return f.read()
    except OSError as error:
        raise TableError(f'{path}: {error.strerror}') from error


def service_ids(root):
    ids = {name: int(number) for name, number in SERVICE_ROW.findall(read(root, SERVICE_IDS))}
    if not ids:
        raise TableError(f'{SERVICE_IDS}: no service rows')
    return ids


def source_files(root, places, extensions):
    """Every file of `places` (relative paths, sorted)."""
    found = set()
    for place in places:
        parts = place.split('/')
        bases = ['']
        for part in parts:
            if part == '.':
                continue
            if part == '*':
                bases = [os.path.join(b, d) for b in bases
                         if os.path.isdir(os.path.join(root, b))
                         for d in sorted(os.listdir(os.path.join(root, b)))
                         if os.path.isdir(os.path.join(root, b, d))]
            else:
                bases = [os.path.join(b, part) for b in bases]
        for base in bases:
            top = os.path.join(root, base)
            if os.path.isfile(top):
                found.add(base)
                continue
            for folder, subfolders, files in os.walk(top):
                subfolders[:] = [d for d in subfolders if d not in SKIPPED_FOLDERS]
                for name in files:
                    if name.endswith(extensions):
                        found.add(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def message_types(root, ids):
    """Message type -> name, from every MessageTypeOf under firmware/, and
    a finding for each type defined a second time."""
    types, where, restated = {}, {}, []
    for path in source_files(root, ['firmware'], SOURCE_EXTENSIONS):
        text = read(root, path)
        for match in MESSAGE_TYPE.finditer(text):
            service, number = match.group(1), int(match.group(2), 0)
            line = text.count('\n', 0, match.start()) + 1
            if service not in ids:
                raise TableError(f'{path}:{line}: {service} is not in {SERVICE_IDS}')
            name = definition_name(text, match.start()) or f'{service} {number:#04x}'
            value = ids[service] << 8 | number
            if value in types:
                restated.append(f'{path}:{line}: {match.group(0)} defines {types[value]} '
                                f'of {where[value]} again')
                continue
            types[value], where[value] = name, f'{path}:{line}'
    return types, restated


def definition_name(text, at):
    """The name defined on the line of `at` (`kName = MessageTypeOf(...)`)."""
    start = text.rfind('\n', 0, at) + 1
    prior = text.rfind(';', 0, at)
    head = text[max(start, prior + 1):at]
    match = re.search(r'(k\w+)\s*=\s*$', head) or re.search(r'(k\w+)\s*=\s*\n?\s*$',
                                                            text[max(0, prior + 1):at])
    return match.group(1) if match else None


def link_sizes(root):
    sizes = {}
    for name, number in LINK_SIZE.findall(read(root, LINKS)):
        sizes.setdefault(int(number), name)
    if not sizes:
        raise TableError(f'{LINKS}: no sizes')
    return sizes


def app_ids(root):
    """App id -> name, and a finding for each id the table gives twice."""
    text = read(root, APP_IDS)
    vendor = VENDOR.search(text)
    if not vendor:
        raise TableError(f'{APP_IDS}: no vendor prefix')
    prefix = int(vendor.group(1), 16) << 32
    ids, twice = {}, []
    for match in APP_ID.finditer(text):
        name, value = match.group(1), prefix | int(match.group(2), 16)
        if value in ids:
            line = text.count('\n', 0, match.start()) + 1
            twice.append(f'{APP_IDS}:{line}: {name} is {value:#x}, the id of {ids[value]}')
            continue
        ids[value] = name
    if not ids:
        raise TableError(f'{APP_IDS}: no app ids')
    return ids, twice


def lower_words(ids):
    """The lower 32 bits of each app id -> the app's name."""
    return {value & 0xFFFFFFFF: f'the lower word of {name}' for value, name in ids.items()}


def findings(root, table, numbers, places, extensions, pattern, accept):
    """(path, line, literal, name) of each literal of `numbers` outside `table`."""
    out = []
    for path in source_files(root, places, extensions):
        if path == table:
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                if ALLOW in line:
                    continue
                for match in pattern.finditer(line):
                    value = accept(match)
                    if value is not None and value in numbers:
                        out.append((path, number, match.group(0), numbers[value]))
    return out


def hex_of_digits(low, high):
    def accept(match):
        digits = match.group(1)
        return int(digits, 16) if low <= len(digits) <= high else None
    return accept


def check(root):
    ids = service_ids(root)
    types, found = message_types(root, ids)
    tables = [
        (SERVICE_IDS, types, MESSAGE_TYPE_PLACES, SOURCE_EXTENSIONS, HEX, hex_of_digits(3, 4)),
    ]
    if os.path.exists(os.path.join(root, LINKS)):
        tables.append((LINKS, link_sizes(root), LINK_SIZE_PLACES, SOURCE_EXTENSIONS, DECIMAL,
                       lambda match: int(match.group(1))))
    if os.path.exists(os.path.join(root, APP_IDS)):
        ids, twice = app_ids(root)
        found += twice
        tables.append((APP_IDS, ids, APP_ID_PLACES, TEXT_EXTENSIONS, HEX, hex_of_digits(16, 16)))
        tables.append((APP_IDS, lower_words(ids), APP_ID_PLACES, TEXT_EXTENSIONS, HEX,
                       hex_of_digits(8, 8)))
    for table, numbers, places, extensions, pattern, accept in tables:
        for path, line, literal, name in findings(root, table, numbers, places, extensions,
                                                  pattern, accept):
            found.append(f'{path}:{line}: {literal} is {name} ({table})')
    return tables, found


def main():
    parser = argparse.ArgumentParser(
        description='Checks that shared numbers are written only in their tables.')
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..', '..'),
                        help='the checkout (default: this script\'s)')
    parser.add_argument('--list', action='store_true', help='print the numbers read and exit')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    try:
        tables, found = check(root)
    except TableError as error:
        print(f'check_number_tables: {error}', file=sys.stderr)
        return 2
    if args.list:
        for table, numbers, *_ in tables:
            for value, name in sorted(numbers.items()):
                print(f'{table}: {name} = {value:#x} ({value})')
        return 0
    for line in found:
        print(line)
    if found:
        counts = collections.Counter(line.split(' (')[-1] for line in found)
        print(f'check_number_tables: {len(found)} literal(s) outside their tables: '
              + ', '.join(f'{n} of {t.rstrip(")")}' for t, n in sorted(counts.items())),
              file=sys.stderr)
        return 1
    counts = {}
    for table, numbers, *_ in tables:
        counts.setdefault(table, len(numbers))  # an app id's lower word is no other number
    print('number tables: ' + ', '.join(f'{n} numbers of {t}' for t, n in counts.items()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
