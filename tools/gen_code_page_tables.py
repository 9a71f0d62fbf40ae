#!/usr/bin/env python3
"""Generate the built-in code page catalogue from the published byte tables.

Usage:
    gen_code_page_tables.py [--source DIR] [--output DIR] [--markdown]

Reads cp<number>.txt (header line, then 256 lines "XX UUUU") for every
catalogue row that has a table of its own, applies the corrections and the
subset masks below, and writes into the output directory

    code_page_tables.cpp  the catalogue rows and their 256-entry tables
    default_tables.cpp    the built-in translation pair (819/1047 with the
                          X'15'/X'25' line-end swap)

--markdown prints the catalogue as a Markdown table instead.

Python 3 standard library only.  The generated files are checked in, so a
build needs neither this script nor the tables it reads.
"""
import argparse
import os
import re
import sys

FFFD = 0xFFFD
ASCII, EBCDIC = 1, 2
KIND_NAMES = {ASCII: 'ASCII', EBCDIC: 'EBCDIC'}

# (number, kind, name, base row whose table is used or None)
CATALOGUE = [
    (367, ASCII, 'US-ASCII-7', None),
    (437, ASCII, 'DOS USA', None),
    (720, ASCII, 'MS-DOS Arabic', None),
    (737, ASCII, 'DOS Greek', None),
    (775, ASCII, 'DOS Baltic', None),
    (813, ASCII, 'ISO Greek', None),
    (819, ASCII, 'ISO Latin-1 Western European', None),
    (850, ASCII, 'DOS Latin-1', None),
    (852, ASCII, 'DOS Latin-2', None),
    (855, ASCII, 'DOS Cyrillic', None),
    (856, ASCII, 'DOS Hebrew', None),
    (857, ASCII, 'DOS Turkish', None),
    (858, ASCII, 'DOS Latin-1 + Euro', None),
    (860, ASCII, 'DOS Portuguese', None),
    (861, ASCII, 'DOS Icelandic', None),
    (862, ASCII, 'DOS Israel', None),
    (863, ASCII, 'DOS French Canadian', None),
    (864, ASCII, 'DOS Arabic', None),
    (865, ASCII, 'DOS Nordic', None),
    (866, ASCII, 'DOS Russian', None),
    (869, ASCII, 'DOS Greek', None),
    (874, ASCII, 'ISO Thai', None),
    (878, ASCII, 'KOI8-R Russian', None),
    (907, ASCII, 'ASCII APL', None),
    (910, ASCII, 'DOS APL USA', None),
    (912, ASCII, 'ISO Latin-2 Eastern European', None),
    (913, ASCII, 'ISO Latin-3 Southern European', None),
    (914, ASCII, 'ISO Latin-4 Northern European', None),
    (915, ASCII, 'ISO Cyrillic', None),
    (916, ASCII, 'ISO Hebrew', None),
    (919, ASCII, 'ISO Latin-6 Nordic', None),
    (920, ASCII, 'ISO Latin-5 Turkish', None),
    (921, ASCII, 'ISO Latin-7 Baltic', None),
    (923, ASCII, 'ISO Latin-9', None),
    (1006, ASCII, 'DOS Urdu', None),
    (1089, ASCII, 'ISO Arabic', None),
    (1139, ASCII, 'ASCII Japanese Alphanumeric Katakana', None),
    (1250, ASCII, 'Windows Latin-2', None),
    (1251, ASCII, 'Windows Cyrillic', None),
    (1252, ASCII, 'Windows Latin-1', None),
    (1253, ASCII, 'Windows Greek', None),
    (1254, ASCII, 'Windows Latin-5 Turkish', None),
    (1255, ASCII, 'Windows Hebrew', None),
    (1256, ASCII, 'Windows Arabic', None),
    (1257, ASCII, 'Windows Baltic', None),
    (1258, ASCII, 'Windows Vietnamese', None),
    (37, EBCDIC, 'EBCDIC USA, Canada, Australia, New Zealand, Netherlands, Brazil, Portugal', None),
    (264, EBCDIC, 'EBCDIC Print Train and Text Processing', None),
    (273, EBCDIC, 'EBCDIC Austria, Germany', None),
    (274, EBCDIC, 'EBCDIC Belgium', None),
    (275, EBCDIC, 'EBCDIC Brazil', None),
    (277, EBCDIC, 'EBCDIC Denmark, Norway', None),
    (278, EBCDIC, 'EBCDIC Finland, Sweden', None),
    (280, EBCDIC, 'EBCDIC Italy', None),
    (281, EBCDIC, 'EBCDIC Japanese English', None),
    (284, EBCDIC, 'EBCDIC Spanish', None),
    (285, EBCDIC, 'EBCDIC United Kingdom', None),
    (290, EBCDIC, 'EBCDIC Japanese Katakana', None),
    (293, EBCDIC, 'EBCDIC APL', None),
    (297, EBCDIC, 'EBCDIC France', None),
    (420, EBCDIC, 'EBCDIC Arabic', None),
    (423, EBCDIC, 'EBCDIC Greek', None),
    (424, EBCDIC, 'EBCDIC Hebrew', None),
    (500, EBCDIC, 'EBCDIC Latin-1', None),
    (803, EBCDIC, 'EBCDIC Hebrew (old)', None),
    (838, EBCDIC, 'EBCDIC Thai', None),
    (870, EBCDIC, 'EBCDIC Latin-2', None),
    (871, EBCDIC, 'EBCDIC Iceland', None),
    (875, EBCDIC, 'EBCDIC Greek', None),
    (880, EBCDIC, 'EBCDIC Cyrillic', None),
    (924, EBCDIC, 'EBCDIC Latin-9', None),
    (1005, EBCDIC, 'EBCDIC Isomophic Text Communication', None),
    (1025, EBCDIC, 'EBCDIC Russian', None),
    (1026, EBCDIC, 'EBCDIC Turkey', None),
    (1027, EBCDIC, 'EBCDIC Japanese (Latin) Extended', None),
    (1030, EBCDIC, 'EBCDIC Japanese (Katakana) Extended', None),
    (1031, EBCDIC, 'EBCDIC Japanese (Latin) Extended', None),
    (1047, EBCDIC, 'EBCDIC Latin-1', None),
    (1122, EBCDIC, 'EBCDIC Estonia', None),
    (1123, EBCDIC, 'EBCDIC Ukraine', None),
    (1130, EBCDIC, 'EBCDIC Vietnamese', None),
    (1140, EBCDIC, 'EBCDIC USA, Canada, Australia, New Zealand, Netherlands', None),
    (1141, EBCDIC, 'EBCDIC Austria, Germany', None),
    (1142, EBCDIC, 'EBCDIC Denmark, Norway', None),
    (1143, EBCDIC, 'EBCDIC Finland, Sweden', None),
    (1144, EBCDIC, 'EBCDIC Italy', None),
    (1145, EBCDIC, 'EBCDIC Spanish', None),
    (1146, EBCDIC, 'EBCDIC United Kingdom', None),
    (1147, EBCDIC, 'EBCDIC France', None),
    (1148, EBCDIC, 'EBCDIC Latin-1', None),
    (1149, EBCDIC, 'EBCDIC Iceland', None),
    (1153, EBCDIC, 'EBCDIC Latin-2', None),
    (1154, EBCDIC, 'EBCDIC Cyrillic', None),
    (1155, EBCDIC, 'EBCDIC Turkey', None),
    (1156, EBCDIC, 'EBCDIC Baltic', None),
    (1157, EBCDIC, 'EBCDIC Estonia', None),
    (1158, EBCDIC, 'EBCDIC Ukraine', None),
    (1160, EBCDIC, 'EBCDIC Thai', None),
    (1164, EBCDIC, 'EBCDIC Vietnamese', None),
    (1165, EBCDIC, 'EBCDIC Latin-2', None),
    (930, EBCDIC, 'EBCDIC Japanese Katakana', 290),
    (931, EBCDIC, 'EBCDIC Japanese (English)', 1027),
    (937, EBCDIC, 'EBCDIC Traditional Chinese', 37),
    (939, EBCDIC, 'EBCDIC Japanese (Latin)', 1027),
    (4369, EBCDIC, 'EBCDIC Austria, Germany', 273),
    (4371, EBCDIC, 'EBCDIC Brazil', 275),
    (4373, EBCDIC, 'EBCDIC Denmark, Norway', 277),
    (4374, EBCDIC, 'EBCDIC Finland, Sweden', 278),
    (4376, EBCDIC, 'EBCDIC Italy', 280),
    (4380, EBCDIC, 'EBCDIC Spanish Latin America', 284),
    (4381, EBCDIC, 'EBCDIC United Kingdom', 285),
    (4393, EBCDIC, 'EBCDIC France', 297),
    (4899, EBCDIC, 'EBCDIC Hebrew (old)', 803),
    (4934, EBCDIC, 'EBCDIC Thai', 838),
    (4966, EBCDIC, 'EBCDIC Latin-2', 870),
    (4971, EBCDIC, 'EBCDIC Greek', 875),
    (4976, EBCDIC, 'EBCDIC Cyrillic', 880),
    (5033, EBCDIC, 'EBCDIC Traditional Chinese', 37),
    (8229, EBCDIC, 'EBCDIC USA, Canada, Australia, New Zealand, Netherlands', 37),
    (8476, EBCDIC, 'EBCDIC Spain', 284),
    (9122, EBCDIC, 'EBCDIC Japanese Katakana', 290),
    (12712, EBCDIC, 'EBCDIC Hebrew', 424),
    (16804, EBCDIC, 'EBCDIC Arabic', 420),
    (45556, EBCDIC, 'EBCDIC Swiss', 500),
]

# Rows that are known but for which no published table exists: they stay in
# the catalogue without a table and can never be opened.
WITHOUT_TABLE = {264, 907, 910, 1005, 1030, 1031, 1139}

# Corrections to the published files: byte -> code point (FFFD = undefined).
CORRECTIONS = {
    273: {0xBC: 0x203E},
    424: {0x9C: 0x20AC, 0x9E: 0x20AA, 0xBC: 0x203E, 0xDB: 0x202D, 0xDC: 0x202E,
          0xDD: 0x202C, 0xFB: 0x202A, 0xFC: 0x202B, 0xFD: 0x200E, 0xFE: 0x200F},
    720: {b: FFFD for b in (0x80, 0x81, 0x84, 0x86, 0x8D, 0x8E, 0x8F, 0x90)},
    864: {0xA7: 0x20AC},
    875: {0xFC: 0x20AC, 0xDC: FFFD, 0xE1: FFFD, 0xEC: FFFD, 0xED: FFFD, 0xFD: FFFD},
    813: {0xA4: FFFD, 0xA5: FFFD, 0xAA: FFFD, 0xB7: 0x0387},
    916: {0xAF: 0x203E, 0xFD: FFFD, 0xFE: FFFD},
}

# Subset masks: (rows, number of undefined positions, positions).
MASKS = [
    ((930,), 28, '57, 59, 6A, 9C, CA-CF, DA-DF, E1, EA-EF, FA-FE'),
    ((931, 4369, 4371, 4373, 4374, 4376, 4380, 4381, 5033, 8229), 96,
     '41-49, 51-59, 62-69, 70-78, 80, 8A-90, 9A-A0, AA-BF, CA-CF, DA-DF, E1, EA-EF, FA-FE'),
    ((937,), 93,
     '41-49, 51-59, 62-69, 70-78, 80, 8A-90, 9A-A0, AA-AF, B1-B9, BC-BF, CA-CF, DA-DF, E1, '
     'EA-EF, FA-FE'),
    ((939,), 28, '41, 6A, 80, 90, CA-CF, DA-DF, E1, EA-EF, FA-FE'),
    ((4393,), 85,
     '41, 44-49, 51, 54-55, 58-59, 62-69, 70-78, 80, 8A-90, 9A-A0, AA-BF, CA, CD-CF, DA, '
     'DD-DE, E1, EA-EF, FA-FE'),
    ((4934,), 13, '41, 49, 51, 59, 69, 71, 80, 90, A0, CA, E1, FD-FE'),
    ((4966,), 9, '42, 44, 56, 62, 66, 76, 8F, AF, B3'),
    ((8476,), 66,
     '41-43, 46-47, 49, 52-53, 56, 58-59, 62-63, 66-67, 69, 70, 72-73, 76, 78, 80, 8A-90, '
     '9C-A0, AC-B2, B4-B9, BC-BD, BF, CA-CC, CF, DA-DB, DD, DF, E1, EA-EC, EF, FA-FB, FD'),
    ((9122,), 63,
     '57, 59, 62-6A, 70-79, 80, 8B, 9B-9C, A0, AB, B0-B9, C0, CA-D0, DA-DF, E1, EA-EF, FA-FE'),
    ((45556,), 59,
     '41, 46-47, 59, 62, 64-68, 72-78, 80, 8A-8F, 9A-A0, AA-AF, B2-B4, B6-B9, BC, BF, CA, CF, '
     'DA, E1, EA-EB, ED-EF, FA-FB, FD-FE'),
]

LOOKALIKE_GROUPS = [
    [0x2022, 0x2219, 0x00B7, 0x0387],
    [0x00B0, 0x00BA, 0x02DA, 0x2070],
    [0x00AF, 0x203E],
    [0x0060, 0x0300],
    [0x00B4, 0x0301, 0x0384],
    [0x00B5, 0x03BC],
    [0x00D0, 0x0110],
    [0x0021, 0x01C3],
    [0x005C, 0x2216],
    [0x007E, 0x223C],
    [0x0394, 0x2206],
    [0x03B1, 0x237A],
    [0x03B9, 0x2373],
    [0x03C1, 0x2374],
    [0x03C9, 0x2375],
]

HEADER = re.compile(r'^# (\d+) (ASCII|EBCDIC) (.+?) source: (.+)$')
LINE = re.compile(r'^([0-9A-F]{2}) ([0-9A-F]{4})$')


class GenerationError(Exception):
    pass


def parse_positions(text):
    positions = set()
    for part in text.split(','):
        part = part.strip()
        if '-' in part:
            first, last = part.split('-')
            positions.update(range(int(first, 16), int(last, 16) + 1))
        else:
            positions.add(int(part, 16))
    return positions


def read_table(path, number, kind, name):
    """Returns (256 code points, source text) of one cp<number>.txt file."""
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise GenerationError(f'{path}: {e.strerror}')
    if len(lines) != 257:
        raise GenerationError(f'{path}: {len(lines)} lines, expected 257')
    m = HEADER.match(lines[0])
    if not m:
        raise GenerationError(f'{path}: malformed header line')
    if int(m.group(1)) != number or m.group(2) != KIND_NAMES[kind] or m.group(3) != name:
        raise GenerationError(f'{path}: header says {m.group(1)} {m.group(2)} "{m.group(3)}", '
                              f'catalogue has {number} {KIND_NAMES[kind]} "{name}"')
    source = m.group(4)
    table = []
    for b, line in enumerate(lines[1:]):
        m = LINE.match(line)
        if not m or int(m.group(1), 16) != b:
            raise GenerationError(f'{path}: line {b + 2} is not "{b:02X} UUUU"')
        table.append(int(m.group(2), 16))
    return table, source


def load_catalogue(source_dir):
    numbers = [row[0] for row in CATALOGUE]
    if len(set(numbers)) != len(numbers):
        raise GenerationError('catalogue numbers are not unique')
    own = {}       # number -> (table, source)
    for number, kind, name, base in CATALOGUE:
        path = os.path.join(source_dir, f'cp{number}.txt')
        if base is not None or number in WITHOUT_TABLE:
            if os.path.exists(path):
                raise GenerationError(f'{path}: row {number} must not have a table of its own')
            continue
        table, source = read_table(path, number, kind, name)
        for byte, code_point in CORRECTIONS.get(number, {}).items():
            table[byte] = code_point
        own[number] = (table, source)
    for number in CORRECTIONS:
        if number not in own:
            raise GenerationError(f'correction for {number}, which has no table of its own')

    masks = {}     # number -> 256 flags
    for rows, count, text in MASKS:
        positions = parse_positions(text)
        if len(positions) != count:
            raise GenerationError(f'mask of {rows[0]}: {len(positions)} positions, expected {count}')
        for number in rows:
            masks[number] = [1 if b in positions else 0 for b in range(256)]
    by_number = {row[0]: row for row in CATALOGUE}
    for number in masks:
        if by_number[number][3] is None:
            raise GenerationError(f'mask for {number}, which has no base row')
    for number, kind, name, base in CATALOGUE:
        if base is not None and (base not in own or by_number[base][1] != kind):
            raise GenerationError(f'row {number}: base {base} has no table of the same kind')
    return own, masks


# --- the translation pair, derived exactly as the program derives it ---------

def open_page(table, mask, kind):
    to_unicode = [FFFD if mask and mask[b] else table[b] for b in range(256)]
    defined = [u for u in table if u != FFFD]
    max_code_point = max(defined) if defined else 0
    substitution = 0x3F if kind == EBCDIC else 0x1A
    from_unicode = [substitution] * (max_code_point + 1)
    for b in range(256):
        if to_unicode[b] != FFFD:
            from_unicode[to_unicode[b]] = b
    return to_unicode, max_code_point, from_unicode


def build_pair(ascii_page, ebcdic_page):
    a_to_u, _, _ = ascii_page
    e_to_u, e_max, e_from_u = ebcdic_page
    a2e = [0x3F] * 256
    e2a = [0x1A] * 256
    unmatched = False
    for a in range(256):
        u = a_to_u[a]
        if u == FFFD:
            continue
        if u <= e_max and e_to_u[e_from_u[u]] == u:
            a2e[a] = e_from_u[u]
            e2a[e_from_u[u]] = a
        else:
            unmatched = True
    if unmatched:
        for a in range(256):
            u = a_to_u[a]
            if u == FFFD or not (u > e_max or a2e[a] == 0x3F):
                continue
            group = next((g for g in LOOKALIKE_GROUPS if u in g), None)
            if group is None:
                continue
            for v in group:
                if v != u and v <= e_max and e_to_u[e_from_u[v]] == v:
                    a2e[a] = e_from_u[v]
                    e2a[e_from_u[v]] = a
                    break
    return a2e, e2a


def default_pair(own):
    a2e, e2a = build_pair(open_page(own[819][0], None, ASCII), open_page(own[1047][0], None, EBCDIC))
    # The built-in pair treats EBCDIC X'15' as the line feed.
    a2e[0x0A], e2a[0x15] = 0x15, 0x0A
    a2e[0x85], e2a[0x25] = 0x25, 0x85
    return a2e, e2a


# --- output -------------------------------------------------------------------

def hex_rows(values, width, per_line, indent):
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append(indent + ' '.join(f'0x{v:0{width}X},' for v in chunk))
    return '\n'.join(lines)


def cpp_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def code_page_tables_source(own, masks):
    out = []
    out.append('// Generated by tools/gen_code_page_tables.py from the published code page tables.')
    out.append('// Do not edit; change the generator or its input and regenerate.')
    out.append('#include "codepage/code_page_catalogue.h"')
    out.append('')
    out.append('namespace opl {')
    out.append('namespace {')
    out.append('')
    for number in sorted(own):
        table, source = own[number]
        out.append(f'// {source}')
        if number in CORRECTIONS:
            changes = ', '.join(f"{b:02X}={u:04X}" for b, u in sorted(CORRECTIONS[number].items()))
            out.append(f'// corrected: {changes}')
        out.append(f'const std::uint16_t toUnicode{number}[256] = {{')
        out.append(hex_rows(table, 4, 16, '    '))
        out.append('};')
        out.append('')
    mask_names = {}
    for rows, count, text in MASKS:
        name = f'subsetMask{rows[0]}'
        for number in rows:
            mask_names[number] = name
        out.append(f'// {count} positions undefined: {text}')
        out.append(f'const std::uint8_t {name}[256] = {{')
        bits = masks[rows[0]]
        for i in range(0, 256, 32):
            out.append('    ' + ','.join(str(v) for v in bits[i:i + 32]) + ',')
        out.append('};')
        out.append('')
    out.append('const CodePageEntry catalogue[] = {')
    for number, kind, name, base in sorted(CATALOGUE):
        kind_name = 'CODE_PAGE_ASCII' if kind == ASCII else 'CODE_PAGE_EBCDIC'
        if number in WITHOUT_TABLE:
            table = 'nullptr'
        else:
            table = f'toUnicode{base if base is not None else number}'
        mask = mask_names.get(number, 'nullptr')
        out.append(f'    {{{number}, {kind_name}, {table}, {mask}, {cpp_string(name)}}},')
    out.append('};')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append('std::span<const CodePageEntry> codePageCatalogue() { return catalogue; }')
    out.append('')
    out.append('}  // namespace opl')
    return '\n'.join(out) + '\n'


def default_tables_source(own):
    a2e, e2a = default_pair(own)
    return f'''// Generated by tools/gen_code_page_tables.py; do not edit.
#include "codepage/translation_tables.h"

namespace opl {{

// ISO 8859-1 (819) paired with EBCDIC Latin-1 (1047), except that EBCDIC X'15'
// and ASCII X'0A' are each other's translation, as are EBCDIC X'25' and ASCII X'85'.
const TranslationTables& defaultTranslationTables() {{
    static const TranslationTables tables = {{
        {{
{hex_rows(a2e, 2, 16, '        ')}
        }},
        {{
{hex_rows(e2a, 2, 16, '        ')}
        }},
    }};
    return tables;
}}

}}  // namespace opl
'''


def markdown_table():
    rows = ['| Number | Kind | Name | Status |', '|---:|---|---|---|']
    for number, kind, name, base in sorted(CATALOGUE, key=lambda r: (r[1], r[0])):
        if number in WITHOUT_TABLE:
            status = 'known, not available (no published table)'
        elif base is not None:
            status = f'available (table of {base})'
        else:
            status = 'available'
        rows.append(f'| {number} | {KIND_NAMES[kind]} | {name} | {status} |')
    return '\n'.join(rows) + '\n'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--source', default=os.path.join(root, '..', 'shared', 'codepages'),
                        help='folder with the cp<number>.txt tables')
    parser.add_argument('--output', default=os.path.join(root, 'src', 'codepage'),
                        help='folder that receives the generated C++ files')
    parser.add_argument('--markdown', action='store_true',
                        help='print the catalogue as a Markdown table and stop')
    args = parser.parse_args()
    if args.markdown:
        sys.stdout.write(markdown_table())
        return 0
    try:
        own, masks = load_catalogue(args.source)
    except GenerationError as e:
        print(f'gen_code_page_tables: {e}', file=sys.stderr)
        return 1
    write_if_changed(os.path.join(args.output, 'code_page_tables.cpp'),
                     code_page_tables_source(own, masks))
    write_if_changed(os.path.join(args.output, 'default_tables.cpp'), default_tables_source(own))
    return 0


if __name__ == '__main__':
    sys.exit(main())
