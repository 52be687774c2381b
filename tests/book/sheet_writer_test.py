"""montaja_book/sheet.py on its own: thumbnails from what a page folder may
hold, which sheets and folders it refuses to write, thumbnails kept or
dropped when a book is run again, and names that are no UTF-8.
  /usr/bin/python3 -m unittest discover -s tests/book -p '*_test.py'
"""

import html.parser
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'book'))
from montaja_book import sheet  # noqa: E402

PHOTO = os.path.join(ROOT, 'examples', 'photo-harbour.jpg')


def full_size(jpeg):
    """Width and height of JPEG as djpeg decodes it whole (PPM header)."""
    header = subprocess.run(['djpeg', jpeg], capture_output=True, check=True).stdout[:20].split()
    return int(header[1]), int(header[2])


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name, data=None):
        path = os.path.join(self.dir, name)
        if data is not None:
            with open(path, 'wb') as out:
                out.write(data)
        return path


class ThumbnailTest(Folder):
    def test_sources(self):
        with open(PHOTO, 'rb') as photo:
            jpeg = photo.read()
        width, height = full_size(PHOTO)
        cases = [
            ('a JPEG page', jpeg, (math.ceil(width / 8), math.ceil(height / 8))),
            ('a PNG page', b'\x89PNG\r\n\x1a\n' + jpeg, None),
            ('a JPEG start and nothing more', b'\xff\xd8\xff\xe0' + b'\0' * 64, None),
            ('no page at all', None, None),
        ]
        for name, data, size in cases:
            with self.subTest(name):
                target = self.path('7.jpg')
                sheet.remove(target)
                self.assertEqual(size, sheet.make_thumbnail(self.path('page.jpg', data), target))
                self.assertEqual(size, sheet.jpeg_size(target) if size else None)
                self.assertEqual(os.path.exists(target), size is not None)
                self.assertEqual([], [name for name in os.listdir(self.dir) if name.endswith('.tmp')])
                sheet.remove(self.path('page.jpg'))

    def test_a_link_in_the_way_is_replaced_not_followed(self):
        victim = self.path('victim', b'not the book\'s')
        os.symlink(victim, self.path('.3.jpg.tmp'))
        os.symlink(victim, self.path('3.jpg'))
        self.assertIsNotNone(sheet.make_thumbnail(PHOTO, self.path('3.jpg')))
        with open(victim, 'rb') as kept:
            self.assertEqual(b'not the book\'s', kept.read())
        self.assertFalse(os.path.islink(self.path('3.jpg')))


class CheckTest(Folder):
    def test_refusals(self):
        own = self.path('own.html', f'<!DOCTYPE html>\n<html>\n<head>\n{sheet.GENERATOR}\n'.encode())
        foreign = self.path('theirs.html', b'<html>a page of someone else</html>')
        os.symlink(own, self.path('link.html'))
        os.mkdir(self.path('folder.html'))
        os.mkdir(self.path('bare.html.thumbs'))
        os.symlink(self.dir, self.path('linked.html.thumbs'))
        os.mkdir(self.path('own.html.thumbs'))
        self.path(os.path.join('own.html.thumbs', sheet.MARK), b'')
        report, output = self.path('book.report.tsv'), self.path('out.jpg')
        cases = [
            ('a new sheet', 'new.html', None),
            ('a sheet the book wrote, with its folder', own, None),
            ('a file the book did not write', foreign, 'is not a sheet montaja-book wrote'),
            ('a link, even to a sheet of ours', 'link.html', 'is not a sheet montaja-book wrote'),
            ('a folder', 'folder.html', 'is not a sheet montaja-book wrote'),
            ('a thumbnail folder without the mark', 'bare.html', "is not montaja-book's folder of thumbnails"),
            ('a thumbnail folder that is a link', 'linked.html', "is not montaja-book's folder of thumbnails"),
            ('the report', report, 'would overwrite the report'),
            ('a page\'s output', output, 'would overwrite the output of a page'),
            ('no such folder', 'nowhere/sheet.html', 'no folder for the sheet'),
        ]
        os.chdir(self.dir)
        for name, path, problem in cases:
            with self.subTest(name):
                found = sheet.claim_problem(path, report, {os.path.realpath(output)})
                if problem is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(problem, found or '')


class EarlierRunTest(Folder):
    """A run again keeps the thumbnails of the pages it keeps, and only
    those; the views of earlier runs' logs go."""

    def test_thumbnails_kept_made_and_dropped(self):
        thumbs = self.path('sheet.html.thumbs')
        os.mkdir(thumbs)
        pages = [(line, f'out/{line}.jpg', self.path(f'{line}.jpg')) for line in (1, 2, 3, 4)]
        for _, _, output in pages:
            shutil.copy(PHOTO, output)
        for name in ('1.jpg', '2.jpg', '3.jpg', '.4.jpg.tmp', '.sheet.tmp', '3.log.html', '.3.log.html.tmp',
                     'notes.txt', sheet.MARK):
            self.path(os.path.join('sheet.html.thumbs', name), b'old')
        os.utime(os.path.join(thumbs, '2.jpg'), (0, 0))  # older than its page
        os.utime(os.path.join(thumbs, '1.jpg'), (2e9, 2e9))
        rows = [f'{line}\tpage.json\tout/{line}.jpg\t\t{status}\t0.10\tlocal\t' for line, status in
                [(1, 0), (2, 0), (3, 1)]]

        book = sheet.Sheet(self.path('sheet.html'), 'book.tsv', pages, self.path('logs'))
        book.keep_earlier(rows)

        self.assertEqual(['.montaja-book', '1.jpg', '2.jpg', 'notes.txt'], sorted(os.listdir(thumbs)))
        with open(os.path.join(thumbs, '1.jpg'), 'rb') as fresh:
            self.assertEqual(b'old', fresh.read(), 'a thumbnail newer than its page is kept')
        self.assertEqual(sheet.jpeg_size(os.path.join(thumbs, '2.jpg')), book.sizes[2], 'an older one made anew')
        self.assertEqual({1: '0', 2: '0', 3: '1'}, {line: fields[0] for line, fields in book.rows.items()})


class TextTest(Folder):
    def test_names_that_are_no_utf8_show_as_text(self):
        raw = b'out/\xff\xfe <b>&"x"'
        pages = [(1, sheet.decode(raw), os.fsdecode(os.path.join(os.fsencode(self.dir), raw)))]
        book = sheet.Sheet(self.path('sheet.html'), 'book.tsv', pages, self.path('logs'))
        line = sheet.decode(b'montaja: cannot write ' + raw)
        book.rows[1] = ['2', '0.10', 'local', line, line]

        class Names(html.parser.HTMLParser):
            tags, name = [], ''

            def handle_starttag(self, tag, attributes):
                self.tags.append(tag)

            def handle_data(self, data):
                self.name += data if self.tags[-1] == 'span' else ''

        parsed = Names()
        parsed.feed(book.card(*pages[0]))
        self.assertEqual('out/\ufffd\ufffd <b>&"x"', parsed.name)
        self.assertNotIn('b', parsed.tags)
        self.assertIn('href="sheet.html.thumbs/1.log.html"', book.card(*pages[0]))


class LogViewTest(Folder):
    """A failed page's log as the sheet shows it: montaja's fixed texts in
    code page 936 or UTF-8, the job's names in UTF-8."""

    def test_encodings(self):
        failed = '加载图片失败'
        last = 'montaja: 相册 第七页.json: desc_file.elements[0]: element failed'
        lines = ['.//later.png', failed, 'montaja: .//later.png: No such file or directory', last]
        cases = [
            ('code page 936, names in UTF-8', b'\n'.join(line.encode('utf-8' if line != failed else 'gbk')
                                                         for line in lines) + b'\n', '\n'.join(lines)),
            ('UTF-8 (MONTAJA_CONSOLE=utf-8)', '\n'.join(lines).encode() + b'\n', '\n'.join(lines)),
            ('no log (its host does not see the folder)', None, None),
        ]
        os.mkdir(self.path('logs'))
        os.mkdir(self.path('sheet.html.thumbs'))
        book = sheet.Sheet(self.path('sheet.html'), 'book.tsv', [(5, 'out/5.jpg', self.path('5.jpg'))],
                           self.path('logs'))
        for name, log, shown in cases:
            with self.subTest(name):
                sheet.remove(self.path('logs/5.log'))
                if log is not None:
                    self.path('logs/5.log', log)
                book.take(f'5\tpage.json\tout/5.jpg\t\t1\t0.10\tlocal\t{sheet.decode(last.encode())}\t', None)
                with open(book.log_view(5), encoding='utf-8') as view:
                    page = view.read()
                text = re.search(r'<pre>(.*)</pre>', page, re.DOTALL)
                self.assertEqual(shown, html.unescape(text[1]) if text else None)
                self.assertIn('<meta charset="utf-8">', page)
                self.assertEqual(log is None, 'No log was kept for this page' in page)


if __name__ == '__main__':
    unittest.main()
