"""What montaja-book says while the pages run: on a terminal one progress
line, rewritten as pages finish or wait; elsewhere a line per finished page
on standard output and one per page held back by the memory guard on
standard error. Then the summary."""

import sys
import time

from montaja_book.text import printable


def say(text, stream=None):
    stream = stream or sys.stdout
    stream.write(text)
    stream.flush()


def say_line(text, stream=None):
    """One console line, its names' control characters escaped as montaja
    escapes them."""
    say(printable(text) + '\n', stream)


class Console:
    def __init__(self, total, to_run, carried, page_memory):
        self.total, self.to_run, self.carried = total, to_run, carried
        self.page_memory = page_memory
        self.saved, self.failed, self.done_now = carried, 0, 0
        self.waiting = set()
        self.terminal = sys.stdout.isatty()
        self.started = time.monotonic()

    def progress(self):
        micros = int((time.monotonic() - self.started) * 1e6)
        rate, left = '-', '-'
        if self.done_now > 0:
            rate = f'{self.done_now * 60e6 / micros:.1f}'
            remaining = (self.to_run - self.done_now) * micros // self.done_now // 1000000
            left = f'{remaining // 60}:{remaining % 60:02d}'
        held = f', {len(self.waiting)} waiting for memory' if self.waiting else ''
        say(f'\r{self.saved + self.failed}/{self.total} pages, {self.failed} failed, {rate} pages/min, '
            f'{left} left{held}\033[K')

    def page_waits(self, line, host, available):
        self.waiting.add(line)
        if self.terminal:
            self.progress()
        else:
            say_line(f'montaja-book: line {line} waits on {host} for {self.page_memory} MiB of available memory '
                     f'({available} MiB now)', sys.stderr)

    def page_done(self, line, output, status, seconds, host, cause):
        self.waiting.discard(line)
        self.done_now += 1
        if status == '0':
            self.saved += 1
        else:
            self.failed += 1
        if self.terminal:
            self.progress()
        elif status == '0':
            say_line(f'[{self.saved + self.failed}/{self.total}] line {line}: saved {output} ({seconds} s, {host})')
        else:
            say_line(f'[{self.saved + self.failed}/{self.total}] line {line}: status {status} for {output} '
                     f'({seconds} s, {host}): {cause}')

    def summary(self, report):
        not_run = self.total - self.saved - self.failed
        summary = f'{self.total} {"page" if self.total == 1 else "pages"}: {self.saved} saved, {self.failed} failed'
        if not_run > 0:
            summary += f', {not_run} not run'
        if self.carried > 0:
            summary += f' ({self.carried} saved before)'
        say_line(f'montaja-book: {summary}; report: {report}')
        return not_run
