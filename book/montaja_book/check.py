"""--check and --check-only: every page checked with montaja --check JOB
OUTPUT before anything is composed, through parallel, on the machines the
pages are composed on. Each finding is said on standard error after where
it comes from, MANIFEST:LINE: JOB: FINDING; then one summary line.
"""

import sys

from montaja_book import parallel as engine
from montaja_book.console import say_line


def check_pages(book, pages):
    """The number of pages with findings, or that could not be checked;
    None when interrupted."""
    findings = {page.line: [] for page in pages}
    checked = set()
    process = book.start_engine('check', pages)
    with book.stopping_on_signals(process):
        for row in process.stdout:
            take_row(row.rstrip(b'\n').decode('utf-8', 'surrogateescape'), findings, checked)
        process.wait()
    if book.interrupted:
        return None
    for line, host, _, exit_value, signal in engine.given_up(book.joblog, book.todo_lines):
        if line not in checked:
            findings[line].append(f'montaja-book: the page could not be checked on {host} '
                                  f'(exit {exit_value}, signal {signal})')
            checked.add(line)
    for line in findings.keys() - checked:
        findings[line].append('montaja-book: the page was not checked')
    for page in pages:
        for finding in findings[page.line]:
            say_line(f'{book.manifest}:{page.line}: {page.fields[0]}: {finding}', sys.stderr)
    return sum(1 for found in findings.values() if found)


def take_row(row, findings, checked):
    fields = row.split('\t', 3)
    line = int(fields[0]) if fields[0].isdigit() else None
    if line not in findings or len(fields) < 3:
        sys.stderr.write(row + '\n')  # a host's login scripts talking
    elif fields[1] == 'finding':
        findings[line].append('\t'.join(fields[2:]))
    elif fields[1] == 'checked':
        checked.add(line)


def refuse_unless_clean(book, pages, only):
    """Checks the book; ends the program unless every page is clean, or if
    this is --check-only."""
    bad = check_pages(book, pages)
    noun = 'page' if len(pages) == 1 else 'pages'
    if bad is None:
        say_line('montaja-book: interrupted while checking; nothing was composed', sys.stderr)
        sys.exit(1)
    if bad:
        verb = 'has' if bad == 1 else 'have'
        what = '' if only else '; nothing was composed'
        say_line(f'montaja-book: {bad} of {len(pages)} {noun} in {book.manifest} {verb} findings{what}', sys.stderr)
        sys.exit(1)
    if only:
        say_line(f'montaja-book: {len(pages)} {noun} checked in {book.manifest}: no findings')
        sys.exit(0)
