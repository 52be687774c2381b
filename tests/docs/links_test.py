#!/usr/bin/python3
"""Every relative link of the README and docs/*.md leads to a file of the
repository and, with a #fragment, to a heading of that file (named as
GitHub names heading anchors). Run from anywhere; exits 1 naming each
broken link."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
LINK = re.compile(r'\]\(([^)\s]+)\)')
FENCE = re.compile(r'^```.*?^```', re.M | re.S)


def anchor(heading):
    text = heading.strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    text = FENCE.sub('', path.read_text(encoding='utf-8'))
    return {anchor(m.group(1)) for m in re.finditer(r'^#+ (.*)$', text, re.M)}


def broken_links(page):
    text = FENCE.sub('', page.read_text(encoding='utf-8'))
    for target in LINK.findall(text):
        if re.match(r'[a-z]+:', target):
            continue
        name, _, fragment = target.partition('#')
        linked = (page.parent / name).resolve() if name else page
        if not linked.exists():
            yield f'{page.relative_to(ROOT)}: {target}: no such file'
        elif fragment and linked.suffix == '.md' and fragment not in anchors(linked):
            yield f'{page.relative_to(ROOT)}: {target}: no such heading'


def main():
    pages = [ROOT / 'README.md', *sorted((ROOT / 'docs').glob('*.md'))]
    broken = [line for page in pages for line in broken_links(page)]
    for line in broken:
        print(line)
    print(f'links: {len(pages)} pages, {len(broken)} broken')
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
