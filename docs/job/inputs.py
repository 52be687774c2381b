#!/usr/bin/python3
"""Makes the small input pictures of the docs' jobs (run once; the pictures
are committed). Needs Debian's python3-pil and fonts-dejavu-core."""
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def photo():
    # Four numbered quadrants: any turn or mirror shows at a glance.
    im = Image.new("RGB", (240, 160))
    d = ImageDraw.Draw(im)
    colours = [(70, 130, 180), (230, 160, 60), (90, 160, 90), (180, 80, 110)]
    font = ImageFont.truetype(FONT, 56)
    for i, colour in enumerate(colours):
        x, y = (i % 2) * 120, (i // 2) * 80
        d.rectangle([x, y, x + 119, y + 79], fill=colour)
        d.text((x + 60, y + 40), str(i + 1), font=font, fill=(255, 255, 255), anchor="mm")
    d.polygon([(120, 4), (108, 24), (132, 24)], fill=(255, 255, 255))  # points up
    im.save(os.path.join(HERE, "photo.jpg"), quality=90)


def disc():
    im = Image.new("RGBA", (200, 200), (0, 0, 0, 0))
    ImageDraw.Draw(im).ellipse([4, 4, 195, 195], fill=(255, 255, 255, 255))
    im.save(os.path.join(HERE, "round.png"))


def frame():
    im = Image.new("RGBA", (200, 200), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([0, 0, 199, 199], outline=(200, 160, 40, 255), width=14)
    d.ellipse([16, 16, 183, 183], outline=(120, 90, 20, 200), width=3)
    im.save(os.path.join(HERE, "frame.png"))


def barcode():
    im = Image.new("RGB", (30, 240), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for y in range(12, 228, 6):
        d.rectangle([4, y, 25, y + 1 + (y // 6) % 3], fill=(0, 0, 0))
    im.save(os.path.join(HERE, "barcode.png"))


def outline(name, colour):
    # Stretched to a box by a decoration, it outlines the box, turned or not.
    im = Image.new("RGBA", (480, 320), (0, 0, 0, 0))
    ImageDraw.Draw(im).rectangle([0, 0, 479, 319], outline=colour, width=4)
    im.save(os.path.join(HERE, name))


def label(name, words):
    font = ImageFont.truetype(FONT, 28)
    left, top, right, bottom = font.getbbox(words)
    im = Image.new("RGBA", (right - left + 8, bottom - top + 8), (0, 0, 0, 0))
    ImageDraw.Draw(im).text((4 - left, 4 - top), words, font=font, fill=(20, 20, 20, 255))
    im.save(os.path.join(HERE, name))


photo()
disc()
frame()
barcode()
outline("outline-red.png", (208, 48, 48, 255))
outline("outline-blue.png", (48, 96, 208, 255))
for name, words in [
    ("label-box.png", "photo box"),
    ("label-window.png", "mask window"),
    ("label-r.png", "r: 12"),
    ("label-r-window.png", "r: 30, window inside the box"),
    ("label-drawn.png", "drawn"),
    ("label-img_r-0.png", "img_r: 0"),
    ("label-img_r-1.png", "img_r: 1"),
    ("label-img_r-2.png", "img_r: 2"),
    ("label-img_r-3.png", "img_r: 3"),
    ("label-shape.png", "mask.src"),
    ("label-overlay.png", "border.src"),
    ("label-both.png", "both"),
    ("label-px.png", "rBorder px: 16"),
]:
    label(name, words)
