"""montaja-book's command line, its help and its version."""

import argparse
import os
import shutil
import subprocess
import sys

from montaja_book.console import say_line

USAGE = 'usage: montaja-book MANIFEST [-j|--jobs N] [--hosts FILE] [--resume] [--report FILE] [--sheet FILE]'

HELP = USAGE + """
                    [--check | --check-only] [--strict] [--warnings-as-errors]
       montaja-book --help | -h | --version

Composes every page MANIFEST lists with montaja, through GNU parallel: one
page a line, montaja's own arguments separated by tabs (JOB OUTPUT
[WORK_DPI [OUTPUT_DPI [RESAMPLE]]]), names read from the manifest's folder;
blank lines and lines starting with # are skipped.

  -j, --jobs N     pages at once on this machine (default: one per core)
  --hosts FILE     compose on the ssh logins FILE lists
  --resume         compose only the pages the report does not show saved
  --report FILE    the report (default: MANIFEST's name with .report.tsv)
  --sheet FILE     an HTML contact sheet of the saved pages, written as they finish
  --check          check every page with montaja --check first, where the pages
                   run; compose nothing if any has errors, else show the
                   warnings and compose
  --check-only     check every page, compose nothing, write no report
  --strict         compose every page with montaja --strict: a page whose job
                   has errors is refused (status 4), nothing composed for it
  --warnings-as-errors
                   with --strict, --check or --check-only: warnings count as
                   errors
  -h, --help       print this text
  --version        print the version of montaja-book and of the montaja it runs

Environment: MONTAJA (the montaja to run; default the one beside this
program, else PATH), MONTAJA_BOOK_PAGE_MEMORY (MiB free before a page starts,
default 256); MONTAJA_COLOR_MANAGED, MONTAJA_STRICT and MONTAJA_CONSOLE are
passed to every page, on every host.

Exit status: 0 every page saved (--check-only: no page has errors); 1 a
page failed or was not run, or a page has errors under --check or
--check-only; 2 usage error, malformed manifest or hosts file, an output
folder missing, or no montaja.
"""

# The options that take a value, each as argparse knows it. The word after
# one is its value, whatever it is (--report -r.tsv); -j is never written
# with its value in one word.
VALUED = {'-j': '--jobs', '--jobs': '--jobs', '--hosts': '--hosts', '--report': '--report', '--sheet': '--sheet'}


def fail_usage(problem):
    say_line(f'montaja-book: {problem}', sys.stderr)
    sys.stderr.write(USAGE + '\n')
    sys.exit(2)


def find_montaja(here):
    """The montaja to run: $MONTAJA, else the one beside montaja-book, else
    the one on PATH; as an absolute path, links kept."""
    found = os.environ.get('MONTAJA', '')
    if not found:
        beside = os.path.join(here, 'montaja')
        found = beside if os.path.isfile(beside) and os.access(beside, os.X_OK) else shutil.which('montaja')
        if not found:
            fail_usage('no montaja: set MONTAJA, or put it beside montaja-book or on PATH')
    if not (os.path.isfile(found) and os.access(found, os.X_OK)):
        fail_usage(f'montaja at {found} is not an executable file')
    return os.path.abspath(found)


def print_version(here):
    # montaja-book comes with montaja and carries its version: that of the
    # montaja it runs, whose own lines follow.
    montaja = find_montaja(here)
    done = subprocess.run([montaja, '--version'], stdout=subprocess.PIPE)
    lines = done.stdout.decode('utf-8', 'surrogateescape').rstrip('\n')
    if done.returncode != 0 or not lines.startswith('montaja '):
        say_line(f'montaja-book: {montaja} --version printed no montaja version; set MONTAJA to a montaja', sys.stderr)
        sys.exit(2)
    say_line(f'montaja-book {lines.split(chr(10), 1)[0]} (with {montaja})')
    sys.stdout.write(lines + '\n')


class Help(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        sys.stdout.write(HELP)
        sys.exit(0)


class Version(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        print_version(namespace.here)
        sys.exit(0)


def parser():
    """The options; check is None, "check" or "only"."""
    words = argparse.ArgumentParser(prog='montaja-book', add_help=False, allow_abbrev=False)
    for name in sorted(set(VALUED.values())):
        words.add_argument(name, default='')
    words.add_argument('--resume', action='store_true')
    words.add_argument('--check', action='store_const', const='check')
    words.add_argument('--check-only', dest='check', action='store_const', const='only')
    words.add_argument('--strict', action='store_true')
    words.add_argument('--warnings-as-errors', action='store_true')
    words.add_argument('-h', '--help', action=Help, nargs=0)
    words.add_argument('--version', action=Version, nargs=0)
    words.add_argument('manifest', nargs='*')
    return words


def argparse_words(argv):
    """ARGV as argparse is to read it, each valued option joined to its value
    (--report=-r.tsv), up to a --; and the words after a --, or None."""
    words, rest = [], list(argv)
    while rest:
        word = rest.pop(0)
        if word == '--':
            return words, rest
        if word in VALUED:
            if not rest:
                fail_usage(f'{word} needs a value')
            word = f'{VALUED[word]}={rest.pop(0)}'
        elif '=' in word and word.startswith('-') and word.split('=', 1)[0] not in VALUED.values():
            # A switch with a value (--resume=1), which argparse refuses in
            # words of its own.
            fail_usage(f'unknown option {word}')
        words.append(word)
    return words, None


def parse(argv, here):
    """The options ARGV gives; --help and --version are done where they
    stand, a usage error ends the program."""
    words, after_dashes = argparse_words(argv)
    options, unknown = parser().parse_known_args(words, argparse.Namespace(here=here))
    # argparse takes -, -1 and words with a space for names; before a --
    # they are options montaja-book does not know.
    unknown += [name for name in options.manifest if name.startswith('-')]
    if unknown:
        fail_usage(f'unknown option {unknown[0]}')
    if after_dashes is not None and len(after_dashes) != 1:
        fail_usage('one manifest only')
    manifests = options.manifest + (after_dashes or [])
    if len(manifests) > 1:
        fail_usage('one manifest only')
    options.manifest = manifests[0] if manifests else None
    return options


def check_options(options):
    """Refuses what no run could use."""
    if options.manifest is None:
        fail_usage('no manifest given')
    if not readable_file(options.manifest):
        fail_usage(f'cannot read the manifest {options.manifest}')
    if options.jobs and not (options.jobs.isascii() and options.jobs.isdigit() and options.jobs[0] != '0'):
        fail_usage(f"--jobs takes a whole number of 1 or more, not '{options.jobs}'")
    if options.hosts and not readable_file(options.hosts):
        fail_usage(f'cannot read the hosts file {options.hosts}')
    if options.warnings_as_errors and not (options.strict or options.check):
        fail_usage('--warnings-as-errors: only with --strict, --check or --check-only')


def montaja_options(options):
    """montaja's own options for composing a page and for checking one."""
    severity = ['--warnings-as-errors'] if options.warnings_as_errors else []
    return {'compose': ['--strict', *severity] if options.strict else [], 'check': severity}


def readable_file(path):
    return os.path.isfile(path) and os.access(path, os.R_OK)
