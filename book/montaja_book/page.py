"""montaja-book's page runner: composes or checks one page on whichever
host GNU parallel picked. It travels as source text, not as a file: hosts
run it as

  /usr/bin/python3 -I -S -c "$MONTAJA_BOOK_PAGE" compose|check LINE JOB OUTPUT [FIELD...]

with the manifest's fields as separate arguments, quoted by parallel, and
its settings in MONTAJA_BOOK_DIR, MONTAJA_BOOK_MONTAJA, MONTAJA_BOOK_LOGS,
MONTAJA_BOOK_PAGE_MEMORY, MONTAJA_BOOK_PASSED and MONTAJA_BOOK_COMPOSE_OPTIONS
or MONTAJA_BOOK_CHECK_OPTIONS, montaja's options in that mode (see
montaja_book/parallel.py).
Standard library only: a host needs nothing but python3.

compose prints one result line: manifest line, status, seconds, host, the
last line montaja wrote on standard error, the line there that says why
the page failed (empty for a saved page); before it, once, a waiting line
(manifest line, "waiting", host, MiB available) if the page has to wait for
memory. check prints a "finding" line (manifest line, "finding", text) for
each line of montaja --check (each error and warning; what montaja said on
standard error when it could not check the job), then manifest line,
"checked", status, host.

The runner fails only when the host cannot run the page, which makes
parallel retry the page elsewhere; montaja's own failures are results.
"""

import os
import subprocess
import sys
import time

# The endings of montaja's notes on an element that did not fail.
NOTES = (b'; nothing drawn', b'; its colours are taken as sRGB')


def host_name():
    host = os.environ.get('PARALLEL_SSHHOST', ':')
    return 'local' if host in ('', ':') else host


def take_passed_environment():
    """montaja's own variables as montaja-book's machine has them, set or
    not: "=VALUE" carried as data, empty when unset there."""
    for name in os.environ.get('MONTAJA_BOOK_PASSED', '').split():
        carried = os.environ.get('MONTAJA_BOOK_PASSED_' + name, '')
        if carried:
            os.environ[name] = carried[1:]
        else:
            os.environ.pop(name, None)


def montaja_args(mode, job, output, fields):
    """montaja's command line for MODE (compose, check) after the program."""
    options = os.environ[f'MONTAJA_BOOK_{mode.upper()}_OPTIONS'].split()
    # montaja takes a first argument starting with - for an option: a job
    # named so is the same file as ./NAME from the manifest's folder.
    if job.startswith('-'):
        job = './' + job
    return (['--check'] if mode == 'check' else []) + options + [job, output] + [field for field in fields if field]


def meminfo_mib(field):
    """The figure /proc/meminfo gives for FIELD (b'MemAvailable:'), in MiB;
    None when it gives none."""
    with open('/proc/meminfo', 'rb') as meminfo:
        for row in meminfo:
            if row.startswith(field):
                return int(row.split()[1]) // 1024
    return None


def await_memory(line, host):
    """Waits until this host has the memory a page needs; says so once, in
    a line of its own that parallel passes on at once (--line-buffer)."""
    needed = int(os.environ['MONTAJA_BOOK_PAGE_MEMORY'])
    said = False
    while True:
        mib = meminfo_mib(b'MemAvailable:')
        if mib is None or mib >= needed:
            return
        if not said:
            emit(f'{line}\twaiting\t{host}\t{mib}')
            said = True
        time.sleep(1)


def open_log(line):
    """The page's log, made anew, in the book's folder of logs; /dev/null on
    a host that does not see that folder, or when it cannot be made."""
    logs = os.environ['MONTAJA_BOOK_LOGS']
    path = os.path.join(logs, f'{line}.log')
    if os.path.isfile(os.path.join(logs, '.montaja-book')):
        try:
            if os.path.lexists(path):
                os.unlink(path)
            return os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_EXCL, 0o666)
        except OSError:
            pass
    return os.open(os.devnull, os.O_WRONLY)


def cause_and_last(lines):
    """The line that says why the page failed, and the last line. montaja
    ends a failed element with a line of its own ("...: element failed")
    after the element's cause: the cause is the nearest line before it that
    is no note of an element that did not fail. Any other last line is its
    own cause."""
    cause, last, passing = b'', b'', False
    for number, line in enumerate(lines):
        if number > 0 and not passing:
            cause = last
        last = line
        passing = line.endswith(NOTES)
    if not last.endswith(b': element failed') or not cause:
        cause = last
    return cause, last


def split_lines(text):
    lines = text.split(b'\n')
    if lines[-1] == b'':
        lines.pop()
    return lines


def one_line(text):
    return text.replace(b'\t', b' ').replace(b'\r', b'')


def run_montaja(montaja, args, log, host):
    """montaja's status and its standard error, which is appended to LOG as
    it comes, after its standard output."""
    try:
        process = subprocess.Popen([montaja, *args], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.PIPE)
    except OSError as error:
        return 126, f'montaja-book: {host}: cannot run {montaja}: {error.strerror}\n'.encode()
    said = []
    for chunk in iter(lambda: os.read(process.stderr.fileno(), 65536), b''):
        os.write(log, chunk)
        said.append(chunk)
    status = process.wait()
    return (128 - status if status < 0 else status), b''.join(said)


def compose(line, job, output, fields, montaja, host):
    await_memory(line, host)
    log = open_log(line)
    started = time.monotonic()
    status, said = run_montaja(montaja, montaja_args('compose', job, output, fields), log, host)
    micros = int((time.monotonic() - started) * 1e6)
    os.close(log)
    cause, last = map(one_line, cause_and_last(split_lines(said)))
    if status == 0:
        cause = b''
    emit(f'{line}\t{status}\t{micros // 1000000}.{micros % 1000000 // 10000:02d}\t{host}\t'.encode()
         + last + b'\t' + cause)


def check(line, job, output, fields, montaja, host):
    """montaja --check's findings on standard output; when it could not
    check the job, what it said on standard error."""
    args = [montaja, *montaja_args('check', job, output, fields)]
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
        status, found = done.returncode, split_lines(done.stdout)
        if status not in (0, 1) or (status == 1 and not found):
            found += split_lines(done.stderr)
        if status != 0 and not found:
            found = [f'montaja --check ended with status {status}'.encode()]
    except OSError as error:
        status, found = 126, [f'montaja-book: {host}: cannot run {montaja}: {error.strerror}'.encode()]
    rows = [f'{line}\tfinding\t'.encode() + one_line(text) for text in found if text]
    emit(b'\n'.join(rows + [f'{line}\tchecked\t{status}\t{host}'.encode()]))


def emit(row):
    out = sys.stdout.buffer
    out.write((row if isinstance(row, bytes) else row.encode('utf-8', 'surrogateescape')) + b'\n')
    out.flush()


def main(argv):
    mode, line, job, output, *fields = argv
    host = host_name()
    take_passed_environment()
    folder = os.environ['MONTAJA_BOOK_DIR']
    try:
        os.chdir(folder)
    except OSError:
        print(f'montaja-book: {host}: cannot enter {folder}', file=sys.stderr)
        return 1
    montaja = os.environ['MONTAJA_BOOK_MONTAJA']
    if not os.access(montaja, os.X_OK):
        print(f'montaja-book: {host}: no montaja at {montaja}', file=sys.stderr)
        return 127
    if mode == 'check':
        check(line, job, output, fields, montaja, host)
    else:
        compose(line, job, output, fields, montaja, host)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
