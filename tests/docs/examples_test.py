#!/usr/bin/python3
"""Every example command of the README and docs/*.md runs as its page says.

An example command is a line of a ```sh block that calls build/montaja or
build/montaja-book with real arguments (a synopsis, with [OPTIONS] or
JOB-like placeholders, is not one). It must end with the status its trailing
comment names ("status 1"; no status named means 0). When its comment says
"prints nothing", it must print nothing; when its block is followed at once
by an output block (``` without a language), it must print that block's
lines (standard output and standard error as a terminal shows them).

Each page's commands run in order in a scratch folder holding the
repository's examples/ and docs/job/ and a link to the build, after the
page's setup blocks before them (blocks of mkdir, printf, cp, cat and
shell braces only). A block preceded by <!-- not run: REASON --> is skipped.

Usage: examples_test.py BUILD_DIR. Exits 1 naming each command that did not
do what its page says."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
BLOCK = re.compile(r'(<!-- not run:[^>]*-->\s*)?```(\w*)\n(.*?)^```[ \t]*\n'
                   r'(?:\s*^```\n(.*?)^```)?', re.M | re.S)
COMMAND = re.compile(r'^build/montaja(-book)?\s')
PLACEHOLDER = re.compile(r'\[|\s\|\s|\b[A-Z][A-Z_]{2,}\b')
SETUP = re.compile(r'^(mkdir|printf|cp|cat|[{}]|EOF\b|#|$)')


def logical_lines(text):
    """The block's lines with backslash continuations joined."""
    return text.replace('\\\n', ' ').splitlines()


def split_comment(line):
    command, _, comment = line.partition('  #')
    return command.strip(), comment.strip()


def is_example(line):
    command, _ = split_comment(line)
    return bool(COMMAND.match(command)) and not PLACEHOLDER.search(command)


def is_setup(text):
    in_heredoc = False
    for line in text.splitlines():
        if in_heredoc:
            in_heredoc = line.strip() != 'EOF'
            continue
        if not SETUP.match(line.strip()):
            return False
        in_heredoc = "<<'EOF'" in line
    return True


def expectation(comment, output_block, single):
    """(status, the output's lines or None when the page does not say)."""
    found = re.search(r'\bstatus (\d+)', comment)
    status = int(found.group(1)) if found else 0
    if 'prints nothing' in comment:
        return status, []
    if output_block is not None and single:
        return status, output_block.splitlines()
    return status, None


def run(command, folder):
    done = subprocess.run(['bash', '-c', command], cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode('utf-8', errors='replace').splitlines()


def scratch_folder(build):
    folder = pathlib.Path(tempfile.mkdtemp(prefix='docs-examples-'))
    shutil.copytree(ROOT / 'examples', folder / 'examples')
    shutil.copytree(ROOT / 'docs' / 'job', folder / 'docs' / 'job')
    (folder / 'out').mkdir()
    (folder / 'build').symlink_to(build)
    return folder


def check_page(page, build):
    """Yields one line per command of `page` that does not do what it says."""
    folder = scratch_folder(build)
    try:
        for skipped, language, body, output in BLOCK.findall(page.read_text(encoding='utf-8')):
            if skipped or language != 'sh':
                continue
            examples = [line for line in logical_lines(body) if is_example(line)]
            if not examples:
                if is_setup(body):
                    subprocess.run(['bash', '-c', body], cwd=folder, check=True)
                continue
            for line in examples:
                command, comment = split_comment(line)
                status, lines = expectation(comment, output or None, len(examples) == 1)
                got_status, got_lines = run(command, folder)
                if got_status != status or (lines is not None and got_lines != lines):
                    yield (f'{page.relative_to(ROOT)}: `{command}` ended with status '
                           f'{got_status} printing {got_lines[:3]!r}; the page says status '
                           f'{status}' + (f' printing {lines[:3]!r}' if lines is not None else ''))
    finally:
        shutil.rmtree(folder)


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    pages = [ROOT / 'README.md'] + sorted((ROOT / 'docs').glob('*.md'))
    failures = [line for page in pages for line in check_page(page, build)]
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
