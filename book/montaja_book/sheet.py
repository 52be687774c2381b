"""montaja-book's contact sheet: one static HTML page for a book.

montaja-book asks claim_problem() whether SHEET and its thumbnail folder
SHEET.thumbs are the book's own to write, then runs the writer as a process
of its own, at the lowest priority, whose main() takes the command line

  NAME write SHEET MANIFEST KEYS OUTPUTS REPORT LOGS
      Makes the thumbnail folder, writes the sheet from the report's rows,
      then from each report row read on standard input as pages finish,
      until standard input ends; a line FINISHED before the end says the
      book finished, else the final sheet says it was interrupted.

KEYS holds montaja-book's page keys (line, job, output, resolution), OUTPUTS
each page's output as resolved from the manifest's folder, in the same order.
"""

import html
import os
import re
import select
import signal
import sys
import time
import urllib.parse

from montaja_book.text import decode

try:
    from PIL import Image
except ImportError:
    Image = None
else:
    # The page is the book's own, and decoded at 1/8 whatever its size.
    Image.MAX_IMAGE_PIXELS = None

MARK = '.montaja-book'
GENERATOR = '<meta name="generator" content="montaja-book">'
# While the book runs the sheet reloads itself; a rewrite more often than
# this would cost more than anyone watching it gains.
REWRITE_SECONDS = 1.0
RELOAD_SECONDS = 10
NO_PREVIEW = '<div class="thumb none">no preview</div>'
# What the sheet says of the book, and when: the book says it finished as
# the last line of the writer's input; input that ends without it is a book
# stopped part-way (interrupted, or killed).
RUNNING, FINISHED, INTERRUPTED = 'running', 'finished', 'interrupted'
STATES = {RUNNING: 'Running, updated {}', FINISHED: 'Finished {}',
          INTERRUPTED: 'Interrupted {}; run the book again with --resume to compose the rest'}


def text(value):
    """VALUE as HTML text; bytes that are no UTF-8 show as replacement marks."""
    shown = value.encode('utf-8', 'surrogateescape').decode('utf-8', 'replace')
    return html.escape(shown, quote=True)


def console_text(value):
    """One of montaja's console lines as HTML text. Its fixed texts are in
    code page 936 unless MONTAJA_CONSOLE=utf-8 made them UTF-8, its names as
    the job gives them (UTF-8), each on a line of its own: a line that is no
    UTF-8 is read as GB18030, which holds code page 936. No fixed text of
    montaja's in code page 936 is UTF-8 by chance."""
    raw = value.encode('utf-8', 'surrogateescape')
    try:
        shown = raw.decode('utf-8')
    except UnicodeDecodeError:
        shown = raw.decode('gb18030', 'replace')
    return html.escape(shown, quote=True)


def href(path, folder):
    """The URL of PATH relative to FOLDER, as an attribute value."""
    relative = os.path.relpath(path, folder)
    return html.escape(urllib.parse.quote(os.fsencode(relative), safe='/'))


def read_lines(path):
    with open(path, 'rb') as lines:
        return [decode(line.rstrip(b'\n')) for line in lines]


# Checking ------------------------------------------------------------------

def thumbs_folder(sheet):
    return sheet + '.thumbs'


def is_our_sheet(path):
    try:
        with open(path, 'rb') as sheet:
            return GENERATOR.encode() in sheet.read(1024)
    except OSError:
        return False


def claim_problem(sheet, report, outputs):
    """Why SHEET may not be written, or None."""
    real = os.path.realpath(sheet)
    thumbs = thumbs_folder(sheet)
    if not os.path.isdir(os.path.dirname(real)):
        return f'no folder for the sheet {sheet}'
    if real == os.path.realpath(report):
        return f'the sheet {sheet} would overwrite the report'
    if real in outputs:
        return f'the sheet {sheet} would overwrite the output of a page'
    if os.path.islink(sheet) or (os.path.lexists(sheet) and not (os.path.isfile(sheet) and is_our_sheet(sheet))):
        return f'{sheet} is not a sheet montaja-book wrote; move it away'
    if os.path.islink(thumbs) or (os.path.lexists(thumbs) and not os.path.isfile(os.path.join(thumbs, MARK))):
        return f"{thumbs} is not montaja-book's folder of thumbnails (it has no {MARK}); move it away"
    return None


def make_thumbs_folder(thumbs):
    if not os.path.lexists(thumbs):
        os.mkdir(thumbs)
        with open(os.path.join(thumbs, MARK), 'x') as mark:
            mark.write("montaja-book's thumbnails, LINE.jpg for each manifest line\n")


# Thumbnails ----------------------------------------------------------------

def jpeg_size(path):
    """Width and height of a JPEG, or None."""
    try:
        with Image.open(path, formats=['JPEG']) as picture:
            return picture.size
    except Exception:  # whatever the file holds, it has no size to show
        return None


def create_new(path):
    """A file of the book's own at PATH, whatever stood there (a link too)."""
    remove(path)
    return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666)


def make_thumbnail(source, target):
    """SOURCE, a JPEG, decoded at 1/8 scale and saved as TARGET; its size, or
    None when there is none (another format, a damaged file)."""
    temp = os.path.join(os.path.dirname(target), '.' + os.path.basename(target) + '.tmp')
    try:
        with Image.open(source, formats=['JPEG']) as page:
            width, height = page.size
            # The decoder itself scales by 1/8 (DCT scaling): no full-size
            # picture is ever made.
            page.draft('RGB', (max(1, width // 8), max(1, height // 8)))
            with os.fdopen(create_new(temp), 'wb') as out:
                page.save(out, 'JPEG', quality=85)
            os.replace(temp, target)
            return page.size
    except Exception:  # a page without a preview is no failure of the book
        remove(temp)
        return None


def remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def is_fresh(thumbnail, source):
    try:
        return os.stat(thumbnail).st_mtime >= os.stat(source).st_mtime
    except FileNotFoundError:
        return os.path.exists(thumbnail)


# The sheet -----------------------------------------------------------------

STYLE = """
body { font: 14px/1.35 system-ui, -apple-system, "Segoe UI", sans-serif; margin: 0; color: #222; background: #f4f4f4; }
header { background: #fff; padding: 12px 20px; border-bottom: 1px solid #ccc; position: sticky; top: 0; z-index: 1; }
h1 { font-size: 18px; margin: 0 0 4px; overflow-wrap: anywhere; }
header p { margin: 2px 0; }
.summary b { font-size: 16px; }
.failures a, .failed .state { color: #b00020; }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(210px, 1fr)); align-items: start; gap: 12px;
       padding: 16px 20px; }
article { background: #fff; border: 1px solid #ccc; border-radius: 4px; padding: 8px; overflow-wrap: anywhere; }
article.failed { border: 3px solid #b00020; background: #fdecee; }
article.waiting { color: #666; }
.thumb { display: flex; align-items: center; justify-content: center; height: 160px; background: #e8e8e8; }
.thumb img { width: 100%; height: 100%; object-fit: contain; }
.none { color: #666; font-style: italic; }
.state { font-weight: bold; margin: 6px 0 2px; }
.saved .state { color: #1b6e20; }
h2 { font-size: 13px; font-weight: normal; margin: 2px 0; }
.meta { color: #555; margin: 2px 0; }
.error { font-family: ui-monospace, monospace; font-size: 12px; margin: 4px 0 0; color: #6b0015; }
.final { color: #777; }
"""
LOG_STYLE = """
body { font: 14px/1.35 system-ui, -apple-system, "Segoe UI", sans-serif; margin: 16px 20px; color: #222; }
h1 { font-size: 18px; overflow-wrap: anywhere; }
pre { font: 13px/1.4 ui-monospace, monospace; white-space: pre-wrap; overflow-wrap: anywhere; }
"""


def manifest_pages(keys_file, outputs_file):
    """Line number, output as written and as resolved, for each page."""
    pages = []
    for key, resolved in zip(read_lines(keys_file), read_lines(outputs_file)):
        fields = key.split('\t')
        pages.append((int(fields[0]), fields[2], resolved))
    return pages


def report_fields(row):
    """A report row's line number, and its status, seconds, host, last line
    and cause line (empty in a row of a report that had no such column)."""
    fields = row.split('\t')
    return int(fields[0]), (fields[4:9] + [''] * 5)[:5]


class Sheet:
    def __init__(self, sheet, manifest, pages, logs):
        self.path = sheet
        self.folder = os.path.dirname(os.path.realpath(sheet))
        self.thumbs = thumbs_folder(sheet)
        self.manifest = manifest
        self.pages = pages
        self.logs = logs
        self.rows = {}
        self.sizes = {}
        self.finished_now = 0
        self.started = time.monotonic()

    def thumbnail(self, line):
        return os.path.join(self.thumbs, f'{line}.jpg')

    def log_view(self, line):
        return os.path.join(self.thumbs, f'{line}.log.html')

    def write_log_view(self, line):
        """The page's log as HTML, decoded as console_text() decodes it: a
        browser shown the log itself guesses its encoding, and often wrongly."""
        log = os.path.join(self.logs, f'{line}.log')
        output = next(output for number, output, _ in self.pages if number == line)
        try:
            with open(log, 'rb') as raw:
                lines = [console_text(decode(row)) for row in raw.read().splitlines()]
            body = (f'<p><a href="{href(log, os.path.realpath(self.thumbs))}">{text(os.path.basename(log))}</a>, '
                    f'as montaja wrote it</p>\n<pre>{chr(10).join(lines)}</pre>')
        except OSError:
            body = f'<p>No log was kept for this page: its host does not see {text(self.logs)}.</p>'
        temp = os.path.join(self.thumbs, f'.{line}.log.html.tmp')
        with os.fdopen(create_new(temp), 'w', encoding='utf-8') as out:
            out.write(f'<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>line {line}: {text(output)}'
                      f'</title>\n<style>{LOG_STYLE}</style>\n</head>\n<body>\n<h1>line {line} &middot; {text(output)}'
                      f'</h1>\n{body}\n</body>\n</html>\n')
        os.replace(temp, self.log_view(line))

    def keep_earlier(self, rows):
        """Takes the rows of pages saved before; their thumbnails stay (made
        anew if missing or older than the page), every other one goes, as
        do the views of earlier runs' page logs."""
        outputs = {line: resolved for line, _, resolved in self.pages}
        for row in rows:
            line, fields = report_fields(row)
            self.rows[line] = fields
        for name in os.listdir(self.thumbs):
            thumbnail = re.fullmatch(r'([0-9]+)\.jpg', name)
            if thumbnail and self.rows.get(int(thumbnail[1]), ['?'])[0] == '0':
                continue
            if thumbnail or re.fullmatch(r'[0-9]+\.log\.html|\.[0-9]+\.(jpg|log\.html)\.tmp|\.sheet\.tmp', name):
                remove(os.path.join(self.thumbs, name))
        for line, fields in self.rows.items():
            if fields[0] == '0' and line in outputs:
                if is_fresh(self.thumbnail(line), outputs[line]):
                    self.sizes[line] = jpeg_size(self.thumbnail(line))
                else:
                    self.sizes[line] = make_thumbnail(outputs[line], self.thumbnail(line))

    def take(self, row, resolved):
        line, fields = report_fields(row)
        self.rows[line] = fields
        self.finished_now += 1
        if fields[0] == '0':
            self.sizes[line] = make_thumbnail(resolved, self.thumbnail(line))
        else:
            self.write_log_view(line)

    def outcome(self, line):
        """The card's class, its state and the lines under the name."""
        fields = self.rows.get(line)
        if fields is None:
            return 'waiting', '&#8230; not run', ''
        status, seconds, host, last, cause = fields
        details = f'<p class="meta">{text(seconds)} s &middot; {text(host)}</p>'
        if status == '0':
            return 'saved', '&#10003; saved', details
        log = href(self.log_view(line), self.folder)
        cause = cause or last
        final = f'<p class="error final">{console_text(last)}</p>' if last != cause else ''
        return 'failed', f'&#10007; FAILED, status {text(status)}', (
            f'{details}<p class="error">{console_text(cause) or "(nothing on standard error)"}</p>{final}'
            f'<p class="meta"><a href="{log}">page log</a></p>')

    def preview(self, line, resolved):
        size = self.sizes.get(line)
        if not size:
            return NO_PREVIEW
        return (f'<a class="thumb" href="{href(resolved, self.folder)}"><img loading="lazy" '
                f'src="{href(self.thumbnail(line), self.folder)}" width="{size[0]}" height="{size[1]}" '
                f'alt="line {line}"></a>')

    def card(self, line, output, resolved):
        kind, state, details = self.outcome(line)
        status = text(self.rows[line][0]) if line in self.rows else ''
        picture = self.preview(line, resolved) if kind == 'saved' else NO_PREVIEW
        return (f'<article id="line-{line}" class="{kind}" data-line="{line}" data-status="{status}">'
                f'{picture}<p class="state">{state}</p>'
                f'<h2>line {line} &middot; <span class="name">{text(output)}</span></h2>{details}</article>\n')

    def summary(self, name, state):
        statuses = [self.rows[line][0] for line, _, _ in self.pages if line in self.rows]
        saved, failed = statuses.count('0'), len(statuses) - statuses.count('0')
        minutes = (time.monotonic() - self.started) / 60
        rate = f'{self.finished_now / minutes:.1f}' if self.finished_now else '&#8211;'
        failures = ', '.join(f'<a href="#line-{line}">line {line}</a>'
                             for line, _, _ in self.pages if self.rows.get(line, ['0'])[0] != '0')
        return ''.join([
            f'<header><h1>{name}</h1>\n<p class="summary"><b>{len(self.pages)}</b> pages &middot; <b>{saved}</b> saved '
            f'&middot; <b>{failed}</b> failed &middot; {len(self.pages) - saved - failed} not run &middot; '
            f'{rate} pages a minute</p>\n',
            f'<p class="run">{STATES[state].format(time.strftime("%Y-%m-%d %H:%M:%S"))}</p>\n',
            f'<p class="failures">Failed: {failures}</p>\n' if failures else '',
            '</header>\n'])

    def html(self, state):
        # The order's folder names the book as much as the manifest does.
        manifest = os.path.abspath(self.manifest)
        name = text(os.path.join(os.path.basename(os.path.dirname(manifest)), os.path.basename(manifest)))
        return ''.join([
            '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n', GENERATOR, '\n',
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n',
            f'<meta http-equiv="refresh" content="{RELOAD_SECONDS}">\n' if state == RUNNING else '',
            f'<title>{name}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n',
            self.summary(name, state), '<main>\n',
            *(self.card(line, output, resolved) for line, output, resolved in self.pages),
            '</main>\n</body>\n</html>\n'])

    def write(self, state):
        """Replaces the sheet whole, so that a browser never reads half of it."""
        temp = os.path.join(self.thumbs, '.sheet.tmp')
        with os.fdopen(create_new(temp), 'w', encoding='utf-8') as out:
            out.write(self.html(state))
        os.replace(temp, self.path)


def follow(sheet, outputs, source):
    """Takes report rows from SOURCE (a file descriptor) until it ends,
    rewriting the sheet at most every REWRITE_SECONDS; then the last sheet,
    finished if the book said so last."""
    pending, dirty, written, end = b'', False, time.monotonic(), INTERRUPTED
    while True:
        wait = max(0.0, written + REWRITE_SECONDS - time.monotonic()) if dirty else None
        if select.select([source], [], [], wait)[0]:
            chunk = os.read(source, 65536)
            if not chunk:
                break
            *rows, pending = (pending + chunk).split(b'\n')
            for row in map(decode, rows):
                if row == FINISHED:
                    end = FINISHED
                    continue
                sheet.take(row, outputs.get(int(row.split('\t', 1)[0])))
                dirty = True
        if dirty and time.monotonic() >= written + REWRITE_SECONDS:
            sheet.write(RUNNING)
            dirty, written = False, time.monotonic()
    sheet.write(end)


def write(sheet_path, manifest, keys_file, outputs_file, report, logs):
    # The book's end is the end of standard input: a Ctrl-C or hang-up meant
    # for the book must not cut the last sheet short.
    for stop in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(stop, signal.SIG_IGN)
    # Pages come first: thumbnails take the time the pages leave.
    os.nice(19)
    make_thumbs_folder(thumbs_folder(sheet_path))
    pages = manifest_pages(keys_file, outputs_file)
    sheet = Sheet(sheet_path, manifest, pages, logs)
    if Image is None:
        print("montaja-book: no Python imaging library here (Debian's python3-pil); the sheet shows no previews",
              file=sys.stderr)
    sheet.keep_earlier(read_lines(report)[1:])
    sheet.write(RUNNING)
    follow(sheet, {line: resolved for line, _, resolved in pages}, sys.stdin.fileno())
    return 0


def main(argv):
    commands = {'write': (write, 6)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[argv[1]][0](*argv[2:])
