"""A browser tab speaking the web layer's HTTP contract, on asyncio streams: one keep-alive
connection, the browser's key cookie (shared by the tabs of one browser), the page shown and the
form fields that the page would post, its session id among them."""
import asyncio
import html
import json
import re
import time
from urllib.parse import urlencode

REQUEST_TIMEOUT = 120  # a play may wait up to 37 s for the conversion guard, and reports run long

INPUT = re.compile(r'<input\b([^>]*)>')
ATTRIBUTE = re.compile(r'([\w:.-]+)(?:="([^"]*)")?')
SELECT = re.compile(r'<select name="([^"]*)"([^>]*)>(.*?)</select>', re.S)
OPTION = re.compile(r'<option value="([^"]*)"( selected)?')
CHECK_LIST = re.compile(r'data-list="([^"]*)"><input type="hidden"[^>]*>(.*?)</div>', re.S)
CHECKED_BOX = re.compile(r'<input type="checkbox" value="(\d+)" checked')
BOOT = re.compile(r'<script>boot\((\{.*?\})\);</script>')
TITLE = re.compile(r'<title>([^<]*)</title>')
MEDIA = re.compile(r'id="(\w+)"[^>]*>\s*<audio[^>]*src="(/media/[0-9a-f]+)"')


class Failure(Exception):
    """An answer that a browser user would see as wrong: the driver counts it as an error."""


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower(), '')

    @property
    def text(self):
        return self.body.decode('utf-8', 'replace')


class Connection:
    """One HTTP/1.1 keep-alive connection, opened again when the server has closed it."""

    def __init__(self, host, port):
        self.host, self.port = host, port
        self.reader = self.writer = None

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection(self.host, self.port, limit=1 << 20)

    def close(self):
        if self.writer:
            self.writer.close()
        self.reader = self.writer = None

    async def request(self, method, target, headers=(), body=b''):
        try:
            return await asyncio.wait_for(self._request(method, target, headers, body, True),
                                          REQUEST_TIMEOUT)
        except asyncio.TimeoutError:
            self.close()
            raise Failure(f'no answer within {REQUEST_TIMEOUT} s') from None
        except (OSError, asyncio.IncompleteReadError, ValueError) as error:
            self.close()
            raise Failure(f'{type(error).__name__}: {error}') from None

    async def _request(self, method, target, headers, body, may_retry):
        reused = self.writer is not None
        if not reused:
            await self.open()
        lines = [f'{method} {target} HTTP/1.1', f'Host: {self.host}:{self.port}']
        lines += [f'{name}: {value}' for name, value in headers]
        if method == 'POST':
            lines += ['Content-Type: application/x-www-form-urlencoded', f'Content-Length: {len(body)}']
        self.writer.write(('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1') + body)
        try:
            await self.writer.drain()
            head = await self.reader.readuntil(b'\r\n\r\n')
        except (OSError, asyncio.IncompleteReadError):
            # A keep-alive connection that the server closed while it was idle: as a browser does,
            # send the request again on a new connection.
            self.close()
            if reused and may_retry:
                return await self._request(method, target, headers, body, False)
            raise
        status_line, *header_lines = head.decode('latin-1').split('\r\n')
        status = int(status_line.split(' ')[1])
        found = {}
        for line in header_lines:
            if ':' in line:
                name, value = line.split(':', 1)
                name = name.strip().lower()
                value = value.strip()
                found[name] = found[name] + '\n' + value if name in found else value
        length = int(found.get('content-length', '0'))
        content = await self.reader.readexactly(length) if length else b''
        if found.get('connection', '').lower() == 'close':
            self.close()
        return Answer(status, found, content)


class Browser:
    """What the tabs of one browser share: its key cookie, and the other cookies that answers set
    (sign-in cookies)."""

    def __init__(self):
        self.key = None
        self.cookies = {}

    def cookie_header(self):
        cookies = ([('QVKEY', self.key)] if self.key else []) + list(self.cookies.items())
        return '; '.join(f'{name}={value}' for name, value in cookies)

    def keep(self, set_cookie):
        """Keeps the cookies of an answer's Set-Cookie headers, as a browser does."""
        for cookie in filter(None, set_cookie.split('\n')):
            name, value = cookie.split(';')[0].split('=', 1)
            if name == 'QVKEY':
                self.key = value
            elif '; Max-Age=0;' in cookie:
                self.cookies.pop(name, None)
            else:
                self.cookies[name] = value


class Tab:
    """A browser tab: the page that it shows, which carries its session id."""

    def __init__(self, address, stats, browser=None):
        host, port = address.rsplit(':', 1)
        self.connection = Connection(host, int(port))
        self.stats = stats
        self.browser = browser or Browser()
        self.page = ''

    def close(self):
        self.connection.close()

    async def fetch(self, action, method, target, fields=None, headers=()):
        headers = list(headers)
        if self.browser.cookie_header():
            headers.append(('Cookie', self.browser.cookie_header()))
        body = urlencode(fields).encode() if fields is not None else b''
        start = time.perf_counter()
        try:
            answer = await self.connection.request(method, target, headers, body)
        finally:
            self.stats.timed(action, time.perf_counter() - start)
        self.browser.keep(answer.header('set-cookie'))
        return answer

    async def open(self, action, target='/'):
        """GET of a start page, whose first event starts the tab's session."""
        answer = await self.fetch(action, 'GET', target)
        return self._shown(answer)

    async def post(self, action, event, changes=None, drop=()):
        """Posts the page's form as the browser does after a click on `event`; `changes` are the
        fields the user changed before, `drop` the ones unticked."""
        fields = self.form_fields()
        for name in drop:
            fields.pop(name, None)
        fields.update(changes or {})
        fields['__event'] = event
        answer = await self.fetch(action, 'POST', '/', fields)
        if answer.header('content-disposition').startswith('attachment'):
            if answer.status != 200:
                raise Failure(f'{action}: status {answer.status}')
            return answer
        return self._shown(answer)

    def _shown(self, answer):
        if answer.status != 200:
            raise Failure(f'status {answer.status}: {answer.text[:80]!r}')
        self.page = answer.text
        return answer

    # ---- what the page shows ----

    @property
    def title(self):
        match = TITLE.search(self.page)
        return match.group(1) if match else ''

    @property
    def state(self):
        """What the page's script starts with: its alerts and running timers."""
        match = BOOT.search(self.page)
        return json.loads(match.group(1)) if match else {'alerts': [], 'timers': {}}

    @property
    def alerts(self):
        return self.state['alerts']

    def expect(self, title, allowed_alerts=()):
        """The page shown has `title` and no alert other than the allowed ones."""
        if self.title != title:
            shown = self.title or self.page[:80]
            raise Failure(f'expected page {title!r}, got {shown!r}')
        unexpected = [alert for alert in self.alerts if alert not in allowed_alerts]
        if unexpected:
            raise Failure(f'{title}: alert {unexpected[0]!r}')

    def media(self, player):
        for name, target in MEDIA.findall(self.page):
            if name == player:
                return target
        return None

    def timer(self):
        timers = self.state['timers']
        return next(iter(timers.items())) if timers else None

    def shows(self, component):
        """True when the component is rendered and not hidden."""
        match = re.search(r'<[^>]*\bid="' + re.escape(component) + r'"[^>]*>', self.page)
        return bool(match) and 'display:none' not in match.group(0)

    def play_rows(self, grid='gCalls'):
        return [int(row) for row in re.findall(re.escape(grid) + r'&quot;\+&#39;\.image:(\d+)&#39;', self.page)]

    def form_fields(self):
        fields = {}
        for match in INPUT.finditer(self.page):
            attributes = {name: html.unescape(value or '') for name, value in ATTRIBUTE.findall(match.group(1))}
            name = attributes.get('name')
            if not name or 'disabled' in attributes:
                continue
            kind = attributes.get('type', 'text')
            if kind in ('radio', 'checkbox'):
                if 'checked' in attributes:
                    fields[name] = attributes.get('value', 'on') if kind == 'radio' else 'on'
            else:
                fields[name] = attributes.get('value', '')
        for name, attributes, options in SELECT.findall(self.page):
            if 'disabled' in attributes:
                continue
            values = OPTION.findall(options)
            chosen = [value for value, selected in values if selected] or [v for v, _ in values[:1]]
            if chosen:
                fields[html.unescape(name)] = html.unescape(chosen[0])
        for name, boxes in CHECK_LIST.findall(self.page):
            fields[html.unescape(name)] = ','.join(CHECKED_BOX.findall(boxes))
        return fields
