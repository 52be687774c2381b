"""montaja-book's text: names and lines are bytes on disk, any bytes; they
are carried as str with the bytes that are no UTF-8 kept as surrogates, so
that they are written back exactly as they were read."""


def decode(raw):
    return raw.decode('utf-8', 'surrogateescape')


def encode(text):
    return text.encode('utf-8', 'surrogateescape')
