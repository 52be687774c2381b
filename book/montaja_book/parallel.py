"""GNU parallel as montaja-book's engine: the page runner
(montaja_book/page.py) on every core here, or over ssh on the logins of a
hosts file.

No command is built from the manifest: parallel's command is a fixed
string, the runner's source travels in an environment variable, and each
manifest field is a column of parallel's input, which parallel quotes into
one argument of its own, here and over ssh alike.
"""

import os
import signal
import subprocess

PYTHON = '/usr/bin/python3'
# The environment variables montaja reads: a page composes the same on every
# host, so each carries this machine's value ("=VALUE", empty when unset) to
# the page, as data, never as a command.
PASSED = ('MONTAJA_COLOR_MANAGED', 'MONTAJA_STRICT', 'MONTAJA_CONSOLE')


def page_environment(folder, montaja, montaja_options, page_memory, logs):
    """The runner's source and settings, as environment variables;
    MONTAJA_OPTIONS maps each mode (compose, check) to montaja's options."""
    with open(os.path.join(os.path.dirname(__file__), 'page.py'), encoding='utf-8') as source:
        variables = {
            'MONTAJA_BOOK_PAGE': source.read(),
            'MONTAJA_BOOK_DIR': folder,
            'MONTAJA_BOOK_MONTAJA': montaja,
            'MONTAJA_BOOK_PAGE_MEMORY': str(page_memory),
            'MONTAJA_BOOK_LOGS': logs,
            'MONTAJA_BOOK_PASSED': ' '.join(PASSED),
        }
    for mode, words in montaja_options.items():
        variables[f'MONTAJA_BOOK_{mode.upper()}_OPTIONS'] = ' '.join(words)
    for name in PASSED:
        value = os.environ.get(name)
        variables['MONTAJA_BOOK_PASSED_' + name] = '' if value is None else '=' + value
    return variables


def parallel_args(mode, todo, joblog, jobs, hosts, logins, variables):
    """parallel's command line for MODE (compose or check) over the pages in
    TODO (manifest line, then the five fields, tab-separated)."""
    args = ['parallel', '--will-cite', '--colsep', '\t', '--trim', 'n', '--line-buffer',
            '--jobs', jobs or '100%',
            # A page fails only when its host could not run it: try it on each
            # host, and once more.
            '--retries', str(logins + 1),
            '--joblog', joblog]
    if hosts:
        args += ['--sshloginfile', hosts]
        for name in variables:
            args += ['--env', name]
    # -I -S: no PYTHON* variable or site module of the host's comes into the runner.
    return args + [f'{PYTHON} -I -S -c "$MONTAJA_BOOK_PAGE" {mode} {{1}} {{2}} {{3}} {{4}} {{5}} {{6}}', '::::', todo]


def ignore_interrupts():
    # As a background job of a shell: Ctrl-C reaches montaja-book, which
    # stops parallel with TERM.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)


def start(args, variables):
    """parallel running, its result lines on its standard output."""
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            env={**os.environ, **variables}, preexec_fn=ignore_interrupts)


def given_up(joblog, todo_lines):
    """The pages parallel ran but no host could: manifest line, host,
    seconds, exit value and signal, from its job log."""
    pages = []
    try:
        with open(joblog, 'rb') as log:
            rows = log.read().decode('utf-8', 'surrogateescape').split('\n')[1:]
    except OSError:
        return pages
    for row in rows:
        fields = row.split('\t')
        if len(fields) < 8 or not fields[0].isdigit() or not 0 < int(fields[0]) <= len(todo_lines):
            continue
        pages.append((todo_lines[int(fields[0]) - 1], fields[1], f'{float(fields[3]):.2f}', fields[6], fields[7]))
    return pages
