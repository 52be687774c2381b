"""montaja-book's report: a tab-separated file, a header and one row a
page (line, job, output, resolution, status, seconds, host, the last line
montaja wrote on standard error and, for a failed page, the line there that
says why). Rows are appended as pages finish, so that an interrupted run
still leaves a report that --resume can read; the finished report lists
the pages in manifest order. Whole versions are written aside and renamed
into place.
"""

import os
import tempfile

from montaja_book.text import encode

HEADER = 'line\tjob\toutput\tresolution\tstatus\tseconds\thost\tstderr_last_line\tstderr_cause_line'
COLUMNS = HEADER.count('\t') + 1
# A report written before the cause column.
EARLIER_HEADER = HEADER.rsplit('\t', 1)[0]


def saved_rows(path):
    """The rows of the pages a report shows saved, by page key (line, job,
    output, resolution); None without a report there. Only rows of the
    report's shape, as many columns as its header, count: any other says
    nothing of a page."""
    if not os.path.isfile(path):
        return None
    with open(path, 'rb') as report:
        header, *rows = report.read().decode('utf-8', 'surrogateescape').split('\n')
    if header not in (HEADER, EARLIER_HEADER):
        return None
    columns = header.count('\t') + 1
    saved = {}
    for fields in (row.split('\t') for row in rows):
        if len(fields) == columns and fields[4] == '0':
            # A saved page has no cause: carried from an earlier report, its
            # row gets that column empty.
            saved['\t'.join(fields[:4])] = '\t'.join(fields + [''] * (COLUMNS - columns))
    return saved


def write_whole(path, rows):
    """Replaces PATH with HEADER and ROWS, written aside first."""
    folder, name = os.path.split(path)
    descriptor, temp = tempfile.mkstemp(dir=folder or '.', prefix=f'.{name}.', suffix='.tmp')
    try:
        umask = os.umask(0)
        os.umask(umask)
        os.fchmod(descriptor, 0o666 & ~umask)
        with os.fdopen(descriptor, 'wb') as out:
            out.write(encode(''.join(f'{row}\n' for row in [HEADER, *rows])))
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


class Report:
    """The report of a run: the rows carried from the last one, then each
    page's row as it finishes."""

    def __init__(self, path, carried):
        self.path = path
        self.rows = list(carried)
        write_whole(path, self.rows)
        self.out = open(path, 'ab')

    def append(self, row):
        self.rows.append(row)
        self.out.write(encode(row + '\n'))
        self.out.flush()

    def lines(self):
        return {row.split('\t', 1)[0] for row in self.rows}

    def finish(self):
        self.out.close()
        write_whole(self.path, sorted(self.rows, key=lambda row: int(row.split('\t', 1)[0])))
