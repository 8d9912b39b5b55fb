#!/usr/bin/env python3
"""Generates src/KxLib/TextOut/kxUnicodeInfoConst.cpp, the compact constant
tables from which kxUnicodeCharInfo builds its 65,536-entry character table at
start-up (Unicode 3.0, Basic Multilingual Plane).

Run by a developer when the tables are to be made again (not by the build):

    python3 tools/unicode-tables.py [--npm DIR] [--derived-age FILE]

Sources, and which field each gives:
- npm package @unicode/unicode-3.0.0 (installed into a temporary folder by this
  script unless --npm names an installed copy): the general category of every
  code point (Category, and with it IsUpper for Lu and IsTitle for Lt) and the
  simple upper-, lower- and title-case mappings (UpperCase, LowerCase).
- Python's built-in unicodedata.ucd_3_2_0: canonical combining classes
  (CombiningClass) and canonical decompositions (Decomposition: the
  two-element ones; single-character and compatibility decompositions are not
  kept).
- DerivedAge.txt (Debian's unicode-data package, /usr/share/unicode): keeps
  only what Unicode 3.0 had assigned, so that combining classes and
  decompositions of characters added in 3.1 and 3.2 stay out.

The script builds the table from the compact tables exactly as the unit does at
start-up and compares the result with the sources before it writes anything.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import unicodedata

UCD = unicodedata.ucd_3_2_0
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src', 'KxLib', 'TextOut', 'kxUnicodeInfoConst.cpp')
# A range record covers at most this many code points (its count fits 13 bits).
MAX_RANGE = 8192

MAJOR = {'L': 1, 'M': 2, 'N': 3, 'Z': 4, 'C': 5, 'P': 6, 'S': 7}
SHORT = {
    'Uppercase_Letter': 'Lu', 'Lowercase_Letter': 'Ll', 'Titlecase_Letter': 'Lt', 'Modifier_Letter': 'Lm',
    'Other_Letter': 'Lo', 'Nonspacing_Mark': 'Mn', 'Spacing_Mark': 'Mc', 'Enclosing_Mark': 'Me',
    'Decimal_Number': 'Nd', 'Letter_Number': 'Nl', 'Other_Number': 'No', 'Space_Separator': 'Zs',
    'Line_Separator': 'Zl', 'Paragraph_Separator': 'Zp', 'Control': 'Cc', 'Format': 'Cf', 'Surrogate': 'Cs',
    'Private_Use': 'Co', 'Connector_Punctuation': 'Pc', 'Dash_Punctuation': 'Pd', 'Open_Punctuation': 'Ps',
    'Close_Punctuation': 'Pe', 'Initial_Punctuation': 'Pi', 'Final_Punctuation': 'Pf',
    'Other_Punctuation': 'Po', 'Math_Symbol': 'Sm', 'Currency_Symbol': 'Sc', 'Modifier_Symbol': 'Sk',
    'Other_Symbol': 'So',
}

DUMP = r'''
const base = process.argv[1];
const out = {gc: {}, lower: {}, upper: {}};
for (const name of JSON.parse(process.argv[2])) {
  const cps = (await import(base + '/General_Category/' + name + '/code-points.mjs')).default;
  for (const cp of cps) if (cp < 0x10000) out.gc[cp] = name;
}
for (const [dir, key] of [['Lowercase', 'lower'], ['Uppercase', 'upper']]) {
  const map = (await import(base + '/Simple_Case_Mapping/' + dir + '/code-points.mjs')).default;
  for (const [k, v] of map) if (k < 0x10000) out[key][k] = v;
}
process.stdout.write(JSON.stringify(out));
'''


def load_npm(folder):
    text = subprocess.run(['node', '--input-type=module', '-e', DUMP, folder, json.dumps(list(SHORT))],
                          check=True, capture_output=True, text=True).stdout
    d = json.loads(text)
    gc = {int(k): SHORT[v] for k, v in d['gc'].items()}
    lower = {int(k): v for k, v in d['lower'].items() if v < 0x10000}
    upper = {int(k): v for k, v in d['upper'].items() if v < 0x10000}
    return gc, lower, upper


def load_ages(path):
    assigned = set()
    for line in open(path, encoding='utf-8'):
        line = line.split('#')[0].strip()
        if not line:
            continue
        codes, age = [x.strip() for x in line.split(';')]
        if tuple(int(x) for x in age.split('.')) > (3, 0):
            continue
        first, _, last = codes.partition('..')
        for c in range(int(first, 16), int(last or first, 16) + 1):
            if c < 0x10000:
                assigned.add(c)
    return assigned


def truth(gc, lower, upper, assigned):
    """The expected entry of every code point, straight from the sources."""
    # DerivedAge gives the noncharacters an age too; they are not assigned.
    noncharacters = set(range(0xFDD0, 0xFDF0)) | {0xFFFE, 0xFFFF}
    if set(gc) != assigned - noncharacters:
        sys.exit('the categories and DerivedAge disagree about what 3.0 assigned')
    t = {}
    for c in range(0x10000):
        if c not in gc:
            continue
        dec = UCD.decomposition(chr(c))
        parts = [int(x, 16) for x in dec.split()] if dec and not dec.startswith('<') else []
        ccc = UCD.combining(chr(c))
        major = MAJOR[gc[c][0]]
        if ccc and major != 2:
            sys.exit('U+%04X has a combining class but is no mark' % c)
        t[c] = dict(cat=major, gc=gc[c], upper=upper.get(c, c), lower=lower.get(c, c), ccc=ccc,
                    dec=tuple(parts) if len(parts) == 2 else ())
    return t


def runs(codes):
    """Maximal runs of consecutive code points, as (start, count), none longer than MAX_RANGE."""
    result = []
    for c in sorted(codes):
        if result and result[-1][0] + result[-1][1] == c and result[-1][1] < MAX_RANGE:
            result[-1][1] += 1
        else:
            result.append([c, 1])
    return [tuple(r) for r in result]


def stepped_ranges(codes):
    """(start, count, step) with step 1 or 2 over the sorted list."""
    result, i = [], 0
    while i < len(codes):
        step = codes[i + 1] - codes[i] if i + 1 < len(codes) and codes[i + 1] - codes[i] in (1, 2) else 1
        n = 1
        while i + n < len(codes) and codes[i + n] - codes[i + n - 1] == step:
            n += 1
        if n == 1:
            step = 1
        result.append((codes[i], n, step))
        i += n
    return result


def encode(t):
    titles = [c for c in sorted(t) if t[c]['gc'] == 'Lt']
    # Lower-case letters (and one mark) whose upper case maps to another character.
    pairs = [c for c in sorted(t) if t[c]['gc'] != 'Lt' and t[c]['upper'] != c
             and t.get(t[c]['upper'], {}).get('lower') != c]
    mapped = [c for c in sorted(t) if t[c]['lower'] != c and t[c]['gc'] != 'Lt']
    # A lower-case partner takes a copy of its upper case's entry; its
    # decomposition then starts with the lower case of the upper's base.
    partner_of = {}
    for c in sorted(set(mapped) | set(titles)):
        partner_of.setdefault(t[c]['lower'], c)
    lists = set(mapped)
    for c in sorted(t):
        if not t[c]['dec'] or c in lists or c in titles:
            continue
        u = partner_of.get(c)
        if u is not None and c not in pairs and t[u]['dec']:
            b, m = t[u]['dec']
            if (t[b]['lower'], m) == t[c]['dec']:
                continue
        lists.add(c)
    lists = sorted(lists)
    deltas = [0]
    groups = []
    for c in lists:
        d = t[c]['lower'] - c
        if d not in deltas:
            deltas.append(d)
        k = deltas.index(d)
        if groups and groups[-1][0] == k:
            groups[-1][1] += 1
        else:
            groups.append([k, 1])
    enc = dict(
        list_ranges=stepped_ranges(lists), deltas=deltas, groups=[tuple(g) for g in groups],
        list_decompositions=[t[c]['dec'] or (0, 0) for c in lists],
        titles=[(c, t[c]['upper'], t[c]['lower']) + (t[c]['dec'] or (0, 0)) for c in titles],
        pairs=[(c, t[c]['upper']) for c in pairs],
    )
    return enc


def category_tables(t, after_mappings):
    """The category ranges; the letters are those the mapping steps left without a category."""
    letters = [c for c in t if t[c]['cat'] == 1 and after_mappings[c]['cat'] == 0]
    upper_only = [c for c in letters if t[c]['gc'] == 'Lu']
    other = [c for c in letters if t[c]['gc'] != 'Lu']
    cats = {k: runs([c for c in t if t[c]['cat'] == k]) for k in range(2, 8)}
    marks = [c for c in sorted(t) if t[c]['cat'] == 2]
    ccc_runs = []
    for c in marks:
        if ccc_runs and ccc_runs[-1][0] == t[c]['ccc']:
            ccc_runs[-1][1] += 1
        else:
            ccc_runs.append([t[c]['ccc'], 1])
    return runs(other), runs(upper_only), cats, [tuple(r) for r in ccc_runs]


def new_entry():
    return dict(upper=0, lower=0, cat=0, is_upper=False, is_title=False, dec=(), composes=False, ccc=0,
                defined=False, pair=False)


def build_mappings(enc):
    """Steps 1 to 6 of the start-up build."""
    e = [new_entry() for _ in range(0x10000)]
    lists = []
    for start, count, step in enc['list_ranges']:
        for i in range(count):
            c = start + i * step
            e[c]['upper'] = c
            lists.append(c)
    pos = 0
    for k, count in enc['groups']:
        for _ in range(count):
            c = lists[pos]
            pos += 1
            if enc['deltas'][k]:
                e[c].update(lower=c + enc['deltas'][k], is_upper=True, cat=1)
    for c, (b, m) in zip(lists, enc['list_decompositions']):
        if b:
            e[c]['dec'] = (b, m)
    for c, u, l, b, m in enc['titles']:
        e[c].update(upper=u, lower=l, is_title=True, cat=1, dec=(b, m) if b else ())
    for l, u in enc['pairs']:
        e[l].update(upper=u, lower=l, cat=1)
    for c in range(0x10000):
        if e[c]['is_upper'] or e[c]['is_title']:
            l = e[c]['lower']
            if l != c and e[l]['upper'] == 0 and e[l]['lower'] == 0:
                e[l] = dict(e[c], is_upper=False, is_title=False, cat=1)
    return e


def build_rest(e, other, upper_only, cats, ccc_runs):
    """Steps 7 to 13."""
    for start, count in other:
        for c in range(start, start + count):
            e[c]['cat'] = 1
    for start, count in upper_only:
        for c in range(start, start + count):
            e[c].update(cat=1, is_upper=True)
    for k in range(2, 8):
        for start, count in cats[k]:
            for c in range(start, start + count):
                e[c]['cat'] = k
    for c in range(0x10000):
        e[c]['defined'] = e[c]['cat'] != 0
        if e[c]['defined']:
            e[c]['upper'] = e[c]['upper'] or c
            e[c]['lower'] = e[c]['lower'] or c
    marks = (c for c in range(0x10000) if e[c]['cat'] == 2)
    for cls, count in ccc_runs:
        for _ in range(count):
            e[next(marks)]['ccc'] = cls
    for c in range(0x10000):
        if e[c]['cat'] == 1 and not e[c]['is_upper'] and not e[c]['is_title'] and e[c]['dec']:
            b, m = e[c]['dec']
            e[c]['dec'] = (e[b]['lower'], m)
    for c in range(0x10000):
        if e[c]['dec']:
            e[e[c]['dec'][1]]['composes'] = True
    for c in range(0x10000):
        if e[c]['cat'] != 1:
            e[c]['is_upper'] = False
        if e[c]['cat'] == 0 or (e[c]['cat'] == 2 and e[c]['composes']):
            e[c]['upper'] = e[c]['lower'] = c
    return e


def check(e, t):
    for c in range(0x10000):
        x = t.get(c)
        if x is None:
            ok = e[c]['cat'] == 0 and e[c]['upper'] == c and e[c]['lower'] == c and not e[c]['dec']
        else:
            self_mapped = x['cat'] == 2 and e[c]['composes']
            ok = (e[c]['cat'] == x['cat'] and e[c]['ccc'] == x['ccc'] and e[c]['dec'] == x['dec']
                  and e[c]['is_upper'] == (x['gc'] == 'Lu') and e[c]['is_title'] == (x['gc'] == 'Lt')
                  and e[c]['upper'] == (c if self_mapped else x['upper'])
                  and e[c]['lower'] == (c if self_mapped else x['lower']))
        if not ok:
            sys.exit('U+%04X: built %r, sources %r' % (c, e[c], x))


def table(name, ctype, rows, codes=()):
    """An array definition; the fields whose index is in codes are code points (hexadecimal)."""
    def fmt(v, i):
        return '0x%04X' % v if i in codes else str(v)
    items = ['{%s}' % ', '.join(fmt(v, i) for i, v in enumerate(r)) if isinstance(r, tuple) else fmt(r, -1)
             for r in rows]
    lines, line = [], ''
    for item in items:  # as many items on a line as fit 116 characters
        if line and len(line) + len(item) + 2 > 116:
            lines.append(line + ',')
            line = ''
        line = (line + ', ' + item) if line else '    ' + item
    lines.append(line + ',')
    return 'const %s %s[] = {\n%s\n};\n' % (ctype, name, '\n'.join(lines))


def write(enc, other, upper_only, cats, ccc_runs):
    names = {2: 'Mark', 3: 'Number', 4: 'Separator', 5: 'Other', 6: 'Punctuation', 7: 'Symbol'}
    parts = [
        '// Generated by tools/unicode-tables.py from the Unicode 3.0 character data; do not edit.\n'
        '// Sources: categories and simple case mappings from the npm package\n'
        '// @unicode/unicode-3.0.0; combining classes and canonical decompositions from\n'
        '// Python\'s unicodedata.ucd_3_2_0; DerivedAge.txt keeps what 3.0 assigned.\n'
        '#include "kxUnicodeInfoConst.h"\n\nnamespace {\n\n',
        table('ListRanges', 'TUnicodeSteppedRange', enc['list_ranges'], {0}),
        table('LowerDeltas', 'int32_t', enc['deltas']),
        table('LowerGroups', 'TUnicodeLowerGroup', enc['groups']),
        table('ListDecompositions', 'TUnicodePair', enc['list_decompositions'], {0, 1}),
        table('TitleLetters', 'TUnicodeTitleLetter', enc['titles'], {0, 1, 2, 3, 4}),
        table('LowerOnlyPairs', 'TUnicodePair', enc['pairs'], {0, 1}),
        table('OtherLetterRanges', 'TUnicodeRange', other, {0}),
        table('UpperOnlyRanges', 'TUnicodeRange', upper_only, {0}),
    ]
    parts += [table(names[k] + 'Ranges', 'TUnicodeRange', cats[k], {0}) for k in range(2, 8)]
    parts.append(table('CombiningClassRuns', 'TUnicodeClassRun', ccc_runs))
    parts.append('\n}  // namespace\n\n')
    spans = [('UnicodeListRanges', 'TUnicodeSteppedRange', 'ListRanges'), ('UnicodeLowerDeltas', 'int32_t', 'LowerDeltas'),
             ('UnicodeLowerGroups', 'TUnicodeLowerGroup', 'LowerGroups'),
             ('UnicodeListDecompositions', 'TUnicodePair', 'ListDecompositions'),
             ('UnicodeTitleLetters', 'TUnicodeTitleLetter', 'TitleLetters'),
             ('UnicodeLowerOnlyPairs', 'TUnicodePair', 'LowerOnlyPairs'),
             ('UnicodeOtherLetterRanges', 'TUnicodeRange', 'OtherLetterRanges'),
             ('UnicodeUpperOnlyRanges', 'TUnicodeRange', 'UpperOnlyRanges')]
    spans += [('Unicode%sRanges' % names[k], 'TUnicodeRange', '%sRanges' % names[k]) for k in range(2, 8)]
    spans.append(('UnicodeCombiningClassRuns', 'TUnicodeClassRun', 'CombiningClassRuns'))
    parts += ['const std::span<const %s> %s(%s);\n' % (t, n, a) for n, t, a in spans]
    with open(OUT, 'w', encoding='utf-8', newline='\n') as f:
        f.write(''.join(parts))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--npm', help='an installed copy of @unicode/unicode-3.0.0')
    ap.add_argument('--derived-age', default='/usr/share/unicode/DerivedAge.txt')
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = args.npm
        if not folder:
            subprocess.run(['npm', 'install', '--silent', '--no-save', '--prefix', tmp, '@unicode/unicode-3.0.0'],
                           check=True)
            folder = os.path.join(tmp, 'node_modules', '@unicode', 'unicode-3.0.0')
        gc, lower, upper = load_npm(os.path.abspath(folder))
    t = truth(gc, lower, upper, load_ages(args.derived_age))
    enc = encode(t)
    mappings = build_mappings(enc)
    other, upper_only, cats, ccc_runs = category_tables(t, mappings)
    check(build_rest([dict(x) for x in mappings], other, upper_only, cats, ccc_runs), t)
    write(enc, other, upper_only, cats, ccc_runs)
    print('titles %d, pairs %d, other letters %d, upper only %d, categories 2-7 %s, class runs %d' % (
        len(enc['titles']), len(enc['pairs']), len(other), len(upper_only),
        ', '.join(str(len(cats[k])) for k in range(2, 8)), len(ccc_runs)))


if __name__ == '__main__':
    main()
