"""montaja-book's text: names and lines are bytes on disk, any bytes; they
are carried as str with the bytes that are no UTF-8 kept as surrogates, so
that they are written back exactly as they were read. On the console their
control characters are escaped."""

import re

CONTROL = re.compile('[\x00-\x1f\x7f]')


def decode(raw):
    return raw.decode('utf-8', 'surrogateescape')


def encode(text):
    return text.encode('utf-8', 'surrogateescape')


def printable(text):
    """TEXT with its control characters (0 to 31 and 127: escape sequences,
    CR, LF, tab) written as \\xHH, as montaja writes names on its console:
    a name from a manifest can neither split a console line nor drive the
    terminal. Every other character stays as it is."""
    return CONTROL.sub(lambda control: f'\\x{ord(control[0]):02X}', text)
