#!/usr/bin/python3
"""docs/montaja-job.schema.json against the jobs of the repository and a
table of mistaken jobs.

usage: schema_test.py MONTAJA

Every job file in examples/, tests/windows/jobs/ and docs/job/, and every
complete job in docs/job.md, must be valid. So must every job the tests
write out whole (a C++ raw string, a shell here-document) that montaja
composes with status 0, its pictures stood in for by a small PNG; jobs the
tests put together from pieces are left out. Each mistaken job must be refused at the
expected key with the expected reason. Needs Debian's python3-jsonschema.
"""
import copy
import glob
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

from jsonschema import Draft202012Validator

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# A JSON string, or a comment montaja's reader skips.
COMMENT = re.compile(r'("(?:\\.|[^"\\])*")|//[^\n]*|/\*.*?\*/', re.S)
# A C++ raw string literal, R"delimiter( ... )delimiter", and a shell here-document.
RAW_LITERAL = re.compile(r'R"([^()\s\\]{0,16})\((.*?)\)\1"', re.S)
HERE_DOCUMENT = re.compile(r"<<'?(\w+)'?[^\n]*\n(.*?)^\1$", re.S | re.M)
FENCED_JSON = re.compile(r"^```json\n(.*?)^```", re.S | re.M)

passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL: {name}" + (f"\n  {detail}" if detail else ""))


def read_job(text):
    """The job as montaja reads it: comments skipped, text after the root ignored."""
    stripped = COMMENT.sub(lambda m: m.group(1) or "", text).strip()
    return json.JSONDecoder().raw_decode(stripped)[0]


def problems(validator, job):
    return [("/".join(map(str, e.absolute_path)), e.message)
            for e in sorted(validator.iter_errors(job), key=lambda e: list(map(str, e.path)))]


def stand_in_png():
    """An 8 x 8 half-transparent grey picture."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"\x80\x80\x80\xa0" * 8 for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def picture_names(value):
    if isinstance(value, dict):
        for key, item in value.items():
            if key in ("src", "barcode") and isinstance(item, str):
                yield item
            else:
                yield from picture_names(item)
    elif isinstance(value, list):
        for item in value:
            yield from picture_names(item)


def composes(montaja, job):
    """Whether montaja saves the page (status 0), every picture a stand-in."""
    with tempfile.TemporaryDirectory() as folder:
        for name in picture_names(job):
            path = os.path.normpath(os.path.join(folder, name))
            if name and os.path.commonpath([folder, path]) == folder and not os.path.exists(path):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as picture:
                    picture.write(stand_in_png())
        with open(os.path.join(folder, "job.json"), "w", encoding="utf-8") as file:
            json.dump(job, file)
        run = subprocess.run([montaja, "job.json", "page.jpg"], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        return run.returncode == 0


def valid_jobs(validator, montaja):
    files = sorted(glob.glob(os.path.join(ROOT, pattern))
                   for pattern in ("examples/*.json", "tests/windows/jobs/*.json", "docs/job/*.json"))
    files = [f for group in files for f in group]
    check("fixture jobs found", len(files) >= 10, f"{len(files)} files")
    for path in files:
        with open(path, encoding="utf-8") as file:
            found = problems(validator, read_job(file.read()))
        check(os.path.relpath(path, ROOT), not found, found)

    with open(os.path.join(ROOT, "docs", "job.md"), encoding="utf-8") as file:
        blocks = [json.loads(b) for b in FENCED_JSON.findall(file.read())]
    jobs = [b for b in blocks if isinstance(b, dict) and "desc_file" in b]
    check("docs/job.md has complete jobs", len(jobs) >= 1)
    for i, job in enumerate(jobs):
        found = problems(validator, job)
        check(f"docs/job.md job {i + 1}", not found, found)

    composed = 0
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "**", "*.*"), recursive=True)):
        pattern = {".cpp": RAW_LITERAL, ".sh": HERE_DOCUMENT}.get(os.path.splitext(path)[1])
        if not pattern:
            continue
        with open(path, encoding="utf-8") as file:
            text = file.read()
        for literal in pattern.finditer(text):
            try:
                job = json.loads(literal.group(2))
            except ValueError:
                continue  # a piece of a job, or no job
            if not (isinstance(job, dict) and "desc_file" in job) or not composes(montaja, job):
                continue
            composed += 1
            line = text.count("\n", 0, literal.start()) + 1
            found = problems(validator, job)
            check(f"{os.path.relpath(path, ROOT)}:{line}", not found, found)
    check("jobs of the tests that montaja composes", composed >= 3, f"{composed} found")
    print(f"schema_test: {composed} jobs written whole in the tests composed by montaja")


def page(*elements, **root):
    job = {"desc_file": {"w": 300, "h": 200, "elements": list(elements)}}
    job.update(root)
    return job


PHOTO = {"image": {"src": "photo.jpg", "x": 30, "y": 20, "w": 240, "h": 160,
                   "mask": {"x": 30, "y": 20, "w": 240, "h": 160}}}


def photo(**changes):
    element = copy.deepcopy(PHOTO)
    for key, value in changes.items():
        if value is None:
            del element["image"][key]
        else:
            element["image"][key] = value
    return element


# name, job, the key path refused (slash-separated), the reason (a regular
# expression: jsonschema's newer releases word some reasons differently)
MISTAKES = [
    ("misspelled elements", {"desc_file": {"w": 300, "h": 200, "elemnts": [PHOTO]}},
     "desc_file", "'elemnts' was unexpected"),
    ("misspelled element kind", page({"imgae": PHOTO["image"]}),
     "desc_file/elements/0", "'imgae' was unexpected"),
    ("misspelled barcode", page(PHOTO, barcod="barcode.png"), "", "'barcod' was unexpected"),
    ("opacity for alpha", page(photo(opacity=0.5)), "desc_file/elements/0/image",
     "'opacity' was unexpected"),
    ("alpha as a percentage", page(photo(alpha=90)), "desc_file/elements/0/image/alpha",
     "90 is greater than the maximum of 1"),
    ("colour as #rrggbb", page({"background": {"w": 300, "h": 200, "color": "#ffffff"}}),
     "desc_file/elements/0/background/color", "'#ffffff' is not of type 'integer'"),
    ("colour above 0xFFFFFF", page({"background": {"w": 300, "h": 200, "color": 16777216}}),
     "desc_file/elements/0/background/color", "greater than the maximum of 16777215"),
    ("width as text", {"desc_file": {"w": "300", "h": 200}}, "desc_file/w",
     "'300' is not of type 'number'"),
    ("page width 0", {"desc_file": {"w": 0, "h": 200}}, "desc_file/w",
     "less than or equal to the minimum of 0.5"),
    ("no page", {"barcode": "barcode.png"}, "", "'desc_file' is a required property"),
    ("elements as an object", {"desc_file": {"w": 300, "h": 200, "elements": {"0": PHOTO}}},
     "desc_file/elements", "is not of type 'array'"),
    ("element as text", page("image"), "desc_file/elements/0", "is not of type 'object'"),
    ("image without src", page(photo(src=None)), "desc_file/elements/0/image",
     "'src' is a required property"),
    ("image with an empty src", page(photo(src="")), "desc_file/elements/0/image/src",
     "is too short|should be non-empty"),
    ("words without their picture", page({"text": {"text": "Summer", "w": 200, "h": 0}}),
     "desc_file/elements/0/text", "'src' is a required property"),
    ("img_r in degrees", page(photo(img_r=90)), "desc_file/elements/0/image/img_r",
     "greater than the maximum of 3"),
    ("rBorder band of a fraction", page(photo(rBorder={"px": 2.5, "color": 0})),
     "desc_file/elements/0/image/rBorder/px", "is not of type 'integer'"),
    ("rBorder as a number", page(photo(rBorder=12)), "desc_file/elements/0/image/rBorder",
     "is not of type 'object'"),
    ("mask picture on a background",
     page({"background": {"w": 300, "h": 200, "color": 0, "mask": {"w": 9, "h": 9, "src": "m.png"}}}),
     "desc_file/elements/0/background/mask", "'src' was unexpected"),
    ("overlay as a file name", page(photo(border="frame.png")), "desc_file/elements/0/image/border",
     "is not of type 'object'"),
    ("see as text", page(photo(see="0")), "desc_file/elements/0/image/see",
     "is not of type 'number'"),
    ("mark size in a unit", page(PHOTO, sideLine="0.2mm"), "sideLine", "is not of type 'number'"),
    ("colorManaged as 1", page(PHOTO, colorManaged=1), "colorManaged",
     "is not of type 'boolean', 'null'"),
]


def mistaken_jobs(validator):
    for name, job, path, reason in MISTAKES:
        found = problems(validator, job)
        ok = len(found) == 1 and found[0][0] == path and re.search(reason, found[0][1])
        check(name, ok, f"expected {path!r}: ...{reason}...; got {found}")
    # The same jobs with the mistake mended are valid, so each refusal above
    # is the mistake's own.
    mended = page(photo(alpha=0.5, img_r=1, rBorder={"px": 2, "color": 0}, border={"src": "f.png"},
                        see=1),
                  {"background": {"w": 300, "h": 200, "color": 16777215,
                                  "mask": {"w": 9, "h": 9}}},
                  {"text": {"text": "Summer", "src": "title.png", "w": 200, "h": 0}},
                  {"image": {"see": 0}},
                  barcode="barcode.png", sideLine=0.2, colorManaged=True)
    found = problems(validator, mended)
    check("mended job", not found, found)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: schema_test.py MONTAJA")
    montaja = os.path.abspath(sys.argv[1])
    with open(os.path.join(ROOT, "docs", "montaja-job.schema.json"), encoding="utf-8") as file:
        schema = json.load(file)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    valid_jobs(validator, montaja)
    mistaken_jobs(validator)
    print(f"schema_test: {passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
