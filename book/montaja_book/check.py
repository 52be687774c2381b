"""--check and --check-only: every page checked with montaja --check JOB
OUTPUT [resolutions] before anything is composed, through parallel, on the
machines the pages are composed on. A page with errors, or that could not
be checked, refuses the book: each of its errors is said on standard error
after where it comes from, MANIFEST:LINE: JOB: FINDING, then one summary
line. Otherwise each warning is said so, with their count, and the book is
composed (--check) or not (--check-only).
"""

import re
import sys

from montaja_book import parallel as engine
from montaja_book.console import say_line

SEVERITY = re.compile(r': (error|warning): ')


def is_warning(finding):
    severity = SEVERITY.search(finding)
    return severity is not None and severity[1] == 'warning'


def check_pages(book, pages):
    """Each page's montaja --check status (None when it could not be
    checked) and lines, by manifest line; None when interrupted."""
    findings = {page.line: [] for page in pages}
    statuses = {}
    process = book.start_engine('check', pages)
    with book.stopping_on_signals(process):
        for row in process.stdout:
            take_row(row.rstrip(b'\n').decode('utf-8', 'surrogateescape'), findings, statuses)
        process.wait()
    if book.interrupted:
        return None
    for line, host, _, exit_value, signal in engine.given_up(book.joblog, book.todo_lines):
        if line not in statuses:
            findings[line].append(f'montaja-book: the page could not be checked on {host} '
                                  f'(exit {exit_value}, signal {signal})')
            statuses[line] = None
    for line in findings.keys() - statuses.keys():
        findings[line].append('montaja-book: the page was not checked')
        statuses[line] = None
    return {line: (statuses[line], findings[line]) for line in findings}


def take_row(row, findings, statuses):
    fields = row.split('\t', 3)
    line = int(fields[0]) if fields[0].isdigit() else None
    if line not in findings or len(fields) < 3:
        sys.stderr.write(row + '\n')  # a host's login scripts talking
    elif fields[1] == 'finding':
        findings[line].append('\t'.join(fields[2:]))
    elif fields[1] == 'checked':
        statuses[line] = int(fields[2]) if fields[2].isdigit() else None


def say_findings(book, pages, findings):
    for page in pages:
        for finding in findings.get(page.line, []):
            say_line(f'{book.manifest}:{page.line}: {page.fields[0]}: {finding}', sys.stderr)


def count(number, noun):
    return f'{number} {noun}' + ('' if number == 1 else 's')


def refuse(book, pages, results, only, warnings_count):
    """Ends the program: the errors of every page that has any, or that
    could not be checked; warnings only when they count as errors."""
    errors = {line: [finding for finding in found if warnings_count or not is_warning(finding)]
              for line, (status, found) in results.items() if status != 0}
    say_findings(book, pages, errors)
    verb = 'has' if len(errors) == 1 else 'have'
    what = 'errors or warnings, taken as errors' if warnings_count else 'errors'
    then = '' if only else '; nothing was composed'
    say_line(f'montaja-book: {len(errors)} of {count(len(pages), "page")} in {book.manifest} {verb} {what}{then}',
             sys.stderr)
    sys.exit(1)


def refuse_unless_clean(book, pages, only, warnings_count):
    """Checks the book; ends the program if any page has errors, or if this
    is --check-only. Warnings are said, and counted."""
    results = check_pages(book, pages)
    if results is None:
        say_line('montaja-book: interrupted while checking; nothing was composed', sys.stderr)
        sys.exit(1)
    if any(status != 0 for status, _ in results.values()):
        refuse(book, pages, results, only, warnings_count)
    warnings = {line: found for line, (_, found) in results.items() if found}
    say_findings(book, pages, warnings)
    total = sum(map(len, warnings.values()))
    checked = f'{count(len(pages), "page")} checked in {book.manifest}'
    if only:
        found = f'no errors, {count(total, "warning")} on {count(len(warnings), "page")}' if total else 'no findings'
        say_line(f'montaja-book: {checked}: {found}')
        sys.exit(0)
    if total:
        say_line(f'montaja-book: {checked}: no errors, {count(total, "warning")} on {count(len(warnings), "page")}; '
                 'composing', sys.stderr)
