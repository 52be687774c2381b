#!/usr/bin/python3
"""Opens a page in Debian's headless chromium as a person's browser would,
prints what a script makes of it, and keeps a screenshot.

  browser.py URL EXPRESSION SCREENSHOT.png [WIDTH HEIGHT]

EXPRESSION is JavaScript evaluated once the page has loaded; a promise is
awaited, and the value is printed as text. Chromium is driven over its
debugging pipe (file descriptors 3 and 4), so nothing listens on a port.
"""

import base64
import json
import os
import subprocess
import sys
import tempfile

CHROMIUM = '/usr/bin/chromium'
# No network here, and no state from one run to the next.
FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--disable-quic', '--remote-debugging-pipe',
         '--disable-dev-shm-usage', '--hide-scrollbars', '--mute-audio']


class Browser:
    def __init__(self, profile):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def wire_pipe():
            # Through copies above 4, so that neither end overwrites the other.
            for copy, wanted in [(os.dup(to_browser), 3), (os.dup(from_browser), 4)]:
                os.dup2(copy, wanted)

        self.process = subprocess.Popen([CHROMIUM, *FLAGS, f'--user-data-dir={profile}', 'about:blank'],
                                        preexec_fn=wire_pipe, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.reader = os.fdopen(self.replies, 'rb')
        self.pending = b''
        self.next_id = 0
        self.events = []

    def message(self):
        while b'\0' not in self.pending:
            chunk = self.reader.read1(1 << 20)
            if not chunk:
                raise RuntimeError('chromium closed its debugging pipe')
            self.pending += chunk
        raw, self.pending = self.pending.split(b'\0', 1)
        return json.loads(raw)

    def send(self, method, session=None, **params):
        """The result of METHOD, taking events that come first aside."""
        self.next_id += 1
        command = {'id': self.next_id, 'method': method, 'params': params}
        if session:
            command['sessionId'] = session
        os.write(self.commands, json.dumps(command).encode() + b'\0')
        while True:
            reply = self.message()
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply['result']
            self.events.append(reply)

    def await_event(self, method):
        while True:
            event = self.events.pop(0) if self.events else self.message()
            if event.get('method') == method:
                return event

    def close(self):
        try:
            self.send('Browser.close')
        except RuntimeError:
            pass
        self.process.wait(timeout=20)


def visit(url, expression, screenshot, width, height):
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(profile)
        try:
            target = browser.send('Target.createTarget', url='about:blank')['targetId']
            session = browser.send('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
            browser.send('Page.enable', session)
            browser.send('Emulation.setDeviceMetricsOverride', session, width=width, height=height,
                         deviceScaleFactor=1, mobile=False)
            browser.send('Page.navigate', session, url=url)
            browser.await_event('Page.loadEventFired')
            value = browser.send('Runtime.evaluate', session, expression=expression, awaitPromise=True,
                                 returnByValue=True)
            if 'exceptionDetails' in value:
                raise RuntimeError(f'the expression failed: {value["exceptionDetails"]}')
            picture = browser.send('Page.captureScreenshot', session, format='png')['data']
            with open(screenshot, 'wb') as out:
                out.write(base64.b64decode(picture))
            return value['result'].get('value')
        finally:
            browser.close()


def main(argv):
    if len(argv) not in (4, 6):
        print(__doc__, file=sys.stderr)
        return 2
    size = [int(n) for n in argv[4:6]] or [1280, 900]
    print(visit(argv[1], argv[2], argv[3], *size))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
