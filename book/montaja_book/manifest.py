"""A book's manifest: one page a line, montaja's own arguments separated by
tabs (JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]); blank lines and lines
starting with # are skipped. Every malformed line is found before anything
runs, and every output folder that does not exist.
"""

import collections
import itertools
import os
import re

from montaja_book.text import decode, encode

Page = collections.namedtuple('Page', 'line fields resolved')
Page.__doc__ = """A manifest line (its number, its 2 to 5 fields) and its output as
montaja resolves it from the manifest's folder."""

SKIPPED = re.compile(r'[ \t]*|#.*', re.DOTALL)
DIGITS = re.compile(r'[0-9]+')
LARGEST_RESOLUTION = 2147483647
# The longest path Linux opens (PATH_MAX less its NUL); a resolution needs
# ten digits. parallel refuses a much longer line and then runs no page at
# all (here from 63,664 bytes of command, each ' in a name quoted into
# five); five fields this long, the names all quotes, still run, over ssh too.
LONGEST_FIELD = 4095


def read_lines(path):
    """The lines of PATH, numbered from 1, as awk reads them."""
    with open(path, 'rb') as lines:
        data = lines.read()
    rows = data.split(b'\n')
    if rows[-1] == b'':
        rows.pop()
    return [(number, decode(row)) for number, row in enumerate(rows, 1)]


def resolution_problem(number, value):
    # montaja reads a resolution with atoi: anything but plain digits within
    # an int would be read as some other number.
    digits = value.lstrip('0')
    if DIGITS.fullmatch(value) and len(digits) <= 10 and int(digits or '0') <= LARGEST_RESOLUTION:
        return None
    return f'field {number} is no whole number from 0 to {LARGEST_RESOLUTION}: {value}'


def field_problem(number, field):
    """Why field NUMBER can be no argument of montaja's, or None."""
    if not field:
        return f'field {number} is empty'
    if '\0' in field:
        # No argument can carry one: parallel would pass the two characters \0.
        return f'field {number} holds a NUL byte, which no name or number can; correct the line'
    size = len(encode(field))
    if size > LONGEST_FIELD:
        return (f'field {number} is {size} bytes long; a field holds at most {LONGEST_FIELD} bytes '
                '(the longest path Linux opens)')
    return None


def line_problem(fields, row):
    """Why a manifest line is no page, its output aside, or None."""
    if '\r' in row:
        return 'carriage return in the line (save the manifest with Unix line ends)'
    if not 2 <= len(fields) <= 5:
        return (f'{len(fields)} tab-separated field{"" if len(fields) == 1 else "s"}; '
                'a page takes 2 to 5: JOB OUTPUT [WORK_DPI [OUTPUT_DPI [RESAMPLE]]]')
    problems = itertools.chain((field_problem(number, field) for number, field in enumerate(fields, 1)),
                               (resolution_problem(number, field) for number, field in enumerate(fields[2:], 3)))
    return next(filter(None, problems), None)


def read_pages(manifest, folder):
    """The pages of MANIFEST, and (line number, reason) for each malformed
    line. One output spelled two ways is still one output."""
    pages, problems, output_line = [], [], {}
    for number, row in read_lines(manifest):
        if SKIPPED.fullmatch(row):
            continue
        fields = row.split('\t')
        problem = line_problem(fields, row)
        resolved = None if problem else os.path.realpath(os.path.join(folder, fields[1]))
        if resolved in output_line:
            # Two pages writing one output would overwrite each other's picture.
            problem = f'output {fields[1]} is also written by line {output_line[resolved]}'
        if problem:
            problems.append((number, problem))
            continue
        output_line[resolved] = number
        pages.append(Page(number, fields, resolved))
    return pages, problems


def page_key(page):
    """How the report names a page: line, job, output, and the further
    arguments joined by spaces."""
    return '\t'.join([str(page.line), page.fields[0], page.fields[1], ' '.join(page.fields[2:])])


def dirname(path):
    """PATH's folder as dirname(1) writes it."""
    path = path.rstrip('/') or path[:1]
    if '/' not in path:
        return '.'
    return path[:path.rindex('/')].rstrip('/') or '/'


def missing_folders(manifest, pages):
    """One line per output folder that does not exist, naming the first
    manifest line that writes there: montaja would find it only once the
    page is composed, and the whole book would be composed for nothing."""
    first, count = {}, collections.Counter()
    for page in pages:
        folder = os.path.dirname(page.resolved)
        if os.path.isdir(folder):
            continue
        first.setdefault(folder, page)
        count[folder] += 1
    lines = []
    for folder, page in first.items():
        output = page.fields[1]
        more = count[folder] - 1
        also = f' (and for {more} more page{"" if more == 1 else "s"})' if more else ''
        lines.append(f'montaja-book: {manifest}:{page.line}: no folder {dirname(output)} for the output {output}'
                     f'{also}; make the folder or correct the line')
    return lines
