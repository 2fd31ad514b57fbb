"""What the simulated people do: each user logs in in a session of its own and works through the
pages as its user type lets it (dashboard, call finder, reports), plays calls in the call finder
and through the login page's direct links, downloads WAV and CSV files, and logs out and in
again."""
import asyncio
import datetime
import random

from webclient import Browser, Failure, Tab

LOGIN = 'Brimcade Call Recording- Login'
DASHBOARD = 'Dashboard'
CALL_FINDER = 'Call Finder'
REPORTS = 'Reports'
REFUSED = 'You do not have permission to play this call.'
NOT_CONVERTED = 'The recording could not be converted.'
ADMIN_ONLY = 'This feature can be used only by administrator.'

# Report menu links; the audit report (IWLink38) is for administrators only.
REPORT_LINKS = ['IWLink7', 'IWLink8', 'IWLink9', 'IWLink30', 'IWLink31', 'IWLink32', 'IWLink1',
                'IWLink2', 'IWLink3', 'IWLink4', 'IWLink5', 'IWLink17', 'IWLink19', 'IWLink20',
                'IWLink36', 'IWLink37', 'IWLink38']

# name, user type; the share of simulated users of each.
LOGINS = [('admin', 1), ('manager', 0), ('agent', 2), ('listener', 3)]


def wav_sizes_match(head, size):
    """True when a WAV file's 44-byte head gives RIFF and data sizes that match its length."""
    if len(head) < 44 or head[:4] != b'RIFF' or head[8:12] != b'WAVE' or head[36:40] != b'data':
        return False
    riff = int.from_bytes(head[4:8], 'little')
    data = int.from_bytes(head[40:44], 'little')
    return riff + 8 == size and data + 44 == size


def complete_wav(body):
    return wav_sizes_match(body[:44], len(body))


class User:
    def __init__(self, run, index):
        self.run = run
        self.stats = run.stats
        self.rng = random.Random(run.seed * 100003 + index)
        self.index = index
        self.name, self.type = LOGINS[index % len(LOGINS)]
        self.fixtures = run.fixtures
        self.player = None  # the direct-link tab that lists recent calls by number
        self.links_played = 0
        self.browser = Browser()  # every tab of the user is a tab of one browser

    def new_tab(self):
        return Tab(self.run.address, self.stats, self.browser)

    async def think(self, low=0.2, high=None):
        high = high if high is not None else self.run.think
        await asyncio.sleep(self.rng.uniform(low, max(low, high)))

    async def live(self):
        await asyncio.sleep(self.rng.uniform(0, self.run.ramp))
        while not self.run.over():
            tab = self.new_tab()
            try:
                await self.session(tab)
            except Failure as failure:
                self.stats.error(failure)
                await self.think()
            finally:
                tab.close()
        if self.player:
            self.player.close()

    # ---- one session: log in, work, log out ----

    async def log_in(self, tab, target='/'):
        await tab.open('login page', target)
        tab.expect(LOGIN)
        await self.think(0.1, 0.5)
        await tab.post('log in', 'IWButton2', {'IWEdit1': self.name, 'IWEdit2': self.name})

    async def session(self, tab):
        await self.log_in(tab)
        tab.expect(DASHBOARD if self.type < 2 else CALL_FINDER)
        for _ in range(self.rng.randint(15, 40)):
            if self.run.over():
                return
            await self.think()
            await self.step(tab)
        await self.log_out(tab)

    async def log_out(self, tab):
        event = 'IWLink10' if tab.title == REPORTS else 'IWLink20'
        answer = await tab.post('log out', event)
        if 'Application Closed' not in answer.text:
            raise Failure(f'log out answered {answer.text[:60]!r}')

    async def step(self, tab):
        choice = self.rng.random()
        if choice < 0.3:
            await self.play(tab)
        elif tab.title == DASHBOARD:
            await self.on_dashboard(tab, choice)
        elif tab.title == REPORTS:
            await self.on_reports(tab, choice)
        else:
            await self.on_call_finder(tab, choice)

    # ---- dashboard ----

    async def on_dashboard(self, tab, choice):
        if choice < 0.5:
            await tab.post('dashboard refresh', 'IWLink19')
            tab.expect(DASHBOARD)
        elif choice < 0.6:
            await self.auto_refresh(tab)
        elif choice < 0.8:
            await tab.post('open page', 'IWLink14')
            tab.expect(CALL_FINDER)
        else:
            await tab.post('open page', 'IWLink15')
            tab.expect(REPORTS)

    async def auto_refresh(self, tab):
        await tab.post('dashboard refresh', 'IWCheckBox1', {'IWCheckBox1': 'on'})
        tab.expect(DASHBOARD)
        for _ in range(self.rng.randint(1, 3)):
            timer = tab.timer()
            if not timer:
                raise Failure('auto refresh set no timer')
            await asyncio.sleep(min(timer[1] / 1000, self.run.think))
            await tab.post('dashboard refresh', timer[0])
            tab.expect(DASHBOARD)
        # Unticking leaves the timer to its next tick, which stops it.
        await tab.post('dashboard refresh', 'IWCheckBox1', drop=['IWCheckBox1'])
        tab.expect(DASHBOARD)
        if tab.timer():
            await tab.post('dashboard refresh', tab.timer()[0])
            tab.expect(DASHBOARD)
        if tab.timer():
            raise Failure('auto refresh did not stop')

    # ---- call finder ----

    async def on_call_finder(self, tab, choice):
        pages = tab.page.count('c-pager') and 'Next</button>' in tab.page
        if choice < 0.65 or not pages:
            await self.search(tab)
        elif choice < 0.85:
            await tab.post('call finder page', 'gCalls.next' if self.rng.random() < 0.7 else 'gCalls.prev')
            tab.expect(CALL_FINDER)
        elif choice < 0.9:
            await self.export_call_list(tab)
        elif self.type < 2:
            await tab.post('open page', 'IWLink14')
            tab.expect(DASHBOARD)
        else:
            await self.search(tab)

    def filters(self):
        """A varied search: a date range and one or two of the other filters."""
        rng, fixtures = self.rng, self.fixtures
        today = datetime.date.today()
        start = today - datetime.timedelta(days=rng.choice([0, 0, 1, 6, 30, 59, 200]))
        end = today if rng.random() < 0.8 else start + datetime.timedelta(days=rng.randint(0, 3))
        fields = {}
        for name, day in (('TIWDateSelector1', start), ('TIWDateSelector2', end)):
            fields.update({f'{name}.day': str(day.day), f'{name}.month': str(day.month),
                           f'{name}.year': str(day.year)})
        fields.update({'TIWAdvTimeEdit1': '00:00:00', 'TIWAdvTimeEdit2': '23:59:59',
                       'minDur': '00:00:00', 'maxDur': '23:59:59', 'IWRadioGroup1': '0'})
        for name in ('IWEdit7', 'IWEdit1', 'IWEdit5', 'IWEdit3', 'IWEdit2', 'IWEdit6'):
            fields[name] = ''
        others = {
            'number': lambda: {'IWEdit1': rng.choice(fixtures['numbers'])[rng.choice([0, 3, 5]):]},
            'extension': lambda: {'IWEdit5': rng.choice(fixtures['extensions'])},
            'agent': lambda: {'IWEdit6': rng.choice(fixtures['agents']).split(' ')[0]},
            'tag': lambda: {'IWEdit3': rng.choice(fixtures['tags'])},
            'ddi': lambda: {'IWEdit7': rng.choice(fixtures['ddis'])},
            'cli name': lambda: {'IWEdit2': rng.choice(fixtures['companies'])},
            'direction': lambda: {'IWRadioGroup1': str(rng.randint(1, 2))},
            'time of day': lambda: {'TIWAdvTimeEdit1': f'{rng.randint(7, 12):02}:00:00',
                                    'TIWAdvTimeEdit2': f'{rng.randint(13, 19):02}:30:00'},
            'duration': lambda: {'minDur': f'00:00:{rng.randint(5, 30):02}',
                                 'maxDur': f'00:{rng.randint(1, 20):02}:00'},
        }
        for key in rng.sample(sorted(others), rng.randint(0, 2)):
            fields.update(others[key]())
        return fields

    async def search(self, tab):
        await tab.post('call finder search', 'IWButton1', self.filters())
        tab.expect(CALL_FINDER)

    # ---- reports ----

    async def on_reports(self, tab, choice):
        if 'id="rReportDisplay"' in tab.page:
            if choice < 0.55:
                await self.export_csv(tab)
            elif choice < 0.75:
                await tab.post('open page', 'IWLink21')
                tab.expect(REPORTS)
            else:
                await tab.post('open page', 'IWLink13')
                tab.expect(REPORTS)
        elif 'id="rptSettings"' in tab.page:
            await self.run_report(tab)
        elif choice < 0.8:
            await self.open_report(tab)
        else:
            await tab.post('open page', 'IWLink14')
            tab.expect(DASHBOARD)

    async def open_report(self, tab):
        link = self.rng.choice(REPORT_LINKS)
        await tab.post('report open', link)
        refused = self.type == 0 and link == 'IWLink38'
        tab.expect(REPORTS, (ADMIN_ONLY,) if refused else ())
        if refused != ('id="rptSettings"' not in tab.page):
            raise Failure(f'report {link} for user type {self.type}: settings shown {not refused}')

    async def run_report(self, tab):
        start = datetime.date.today() - datetime.timedelta(days=self.rng.choice([1, 7, 30]))
        await tab.post('report run', 'IWButton1', {
            'TIWDateSelector1.day': str(start.day), 'TIWDateSelector1.month': str(start.month),
            'TIWDateSelector1.year': str(start.year)})
        tab.expect(REPORTS)
        if 'id="rReportDisplay"' not in tab.page:
            raise Failure('a report run showed no result')

    async def export_csv(self, tab):
        answer = await tab.post('report CSV', 'IWImage8')
        name = answer.header('content-disposition')
        if not name.endswith('.csv"') or b'\r\nStart Date: ' not in answer.body[:300]:
            raise Failure(f'report CSV: {name!r} {answer.body[:60]!r}')
        self.stats.count('CSV files')

    # ---- plays ----

    async def play(self, tab):
        if self.links_played < self.run.links_per_user and self.rng.random() < 0.25:
            await self.play_link()
        elif tab.title == CALL_FINDER and tab.play_rows():
            await self.play_in_call_finder(tab)
        else:
            await self.play_from_list()

    async def play_in_call_finder(self, tab):
        await tab.post('play (call finder)', f'gCalls.image:{self.rng.choice(tab.play_rows())}')
        await self.played(tab, 'IWMPEG1', 'TIWFadeImage1', 'call finder', CALL_FINDER)

    async def export_call_list(self, tab):
        answer = await tab.post('call list CSV', 'IWImage8')
        name = answer.header('content-disposition')
        if not name.endswith('.csv"'):
            raise Failure(f'call list CSV: {name!r} {answer.body[:60]!r}')
        self.stats.count('CSV files')

    async def play_link(self):
        """A direct link to one call, of the next recording kind, in a session of its own."""
        kinds = self.fixtures['playable'][self.name]
        kind = sorted(kinds)[(self.index + self.links_played) % len(kinds)]
        record = self.rng.choice(kinds[kind])
        self.links_played += 1
        tab = self.new_tab()
        try:
            await self.log_in(tab, f'/?Recordid={record}')
            tab.expect(LOGIN)
            timer = tab.timer()
            if not timer:
                raise Failure('a direct link set no timer')
            await tab.post('play (link)', timer[0])
            await self.played(tab, 'IWMPEG1', 'TIWFadeImage1', 'link')
        finally:
            tab.close()

    async def play_from_list(self):
        """A row of the recent calls of some numbers, in the user's player tab."""
        try:
            await self.play_row()
        except Failure:
            if self.player:
                self.player.close()
            self.player = None
            raise

    async def play_row(self):
        if self.player is None:
            numbers = ','.join(self.rng.sample(self.fixtures['busy numbers'][self.name], 3))
            self.player = self.new_tab()
            await self.log_in(self.player, f'/?FindCalls={numbers}')
            tab = self.player
            timer = tab.timer()
            if not timer:
                raise Failure('a direct link set no timer')
            await tab.post('recent calls', timer[0])
            tab.expect(LOGIN)
        tab = self.player
        if self.rng.random() < 0.3 and 'Next</button>' in tab.page:
            await tab.post('recent calls', 'gCalls.next')
            tab.expect(LOGIN)
        rows = tab.play_rows()
        if not rows and 'Prev</button>' in tab.page:
            # The last page may hold only the blank row after the calls.
            await tab.post('recent calls', 'gCalls.prev')
            tab.expect(LOGIN)
            rows = tab.play_rows()
        if not rows:
            raise Failure('the recent calls list shows no call')
        await tab.post('play (list)', f'gCalls.image:{self.rng.choice(rows)}')
        await self.played(tab, 'IWMPEG2', 'TIWFadeImage2', 'list')

    async def played(self, tab, player, download, path, title=LOGIN):
        """Checks a play's answer: the player and its file, or the refusal; counts it for the
        audit comparison."""
        tab.expect(title, (REFUSED, NOT_CONVERTED))
        if REFUSED in tab.alerts:
            self.stats.count('refusals')
            return
        self.stats.count('plays')
        self.stats.count(f'plays ({path})')
        if NOT_CONVERTED in tab.alerts:
            raise Failure('a demo recording could not be converted')
        media = tab.media(player)
        if not media:
            raise Failure(f'a play showed no player {player}')
        await self.fetch_media(tab, media)
        if self.type == 3:
            if tab.shows(download):
                raise Failure('a listener is offered the WAV download')
            return
        await self.think(0.1, 1)
        answer = await tab.post('WAV download', download)
        if not answer.header('content-disposition').startswith('attachment') or not complete_wav(answer.body):
            raise Failure(f'WAV download: {answer.header("content-disposition")!r}, {len(answer.body)} bytes')
        self.stats.count('WAV downloads')

    async def fetch_media(self, tab, media):
        """As a browser's media element does: a first ranged request, then the whole file."""
        answer = await tab.fetch('media', 'GET', media, headers=[('Range', 'bytes=0-')])
        if answer.status not in (200, 206) or not complete_wav(answer.body):
            raise Failure(f'media: status {answer.status}, {len(answer.body)} bytes')
        if self.rng.random() < 0.3:
            answer = await tab.fetch('media', 'GET', media, headers=[('Range', 'bytes=44-1043')])
            if answer.status != 206 or len(answer.body) != 1000:
                raise Failure(f'media range: status {answer.status}, {len(answer.body)} bytes')


async def cookieless_visits(run, rate):
    """New visitors without a cookie, each on a new connection: monitors, crawlers."""
    rng = random.Random(run.seed)
    while not run.over():
        await asyncio.sleep(rng.expovariate(rate))
        asyncio.get_running_loop().create_task(visit(run))


async def visit(run):
    tab = Tab(run.address, run.stats)
    try:
        answer = await tab.fetch('cookieless visit', 'GET', '/', headers=[('Connection', 'close')])
        if answer.status != 200 or not tab.browser.key or LOGIN not in answer.text[:400]:
            raise Failure(f'cookieless visit: status {answer.status}')
        run.stats.count('cookieless visits')
    except Failure as failure:
        run.stats.error(failure)
    finally:
        tab.close()


async def idle_connection(run, index):
    """A keep-alive connection that fetched a picture and waits; it asks again before the
    server's idle time-out so that it stays open for the whole run."""
    rng = random.Random(run.seed * 7 + index)
    await asyncio.sleep(rng.uniform(0, run.ramp))
    tab = Tab(run.address, run.stats)
    try:
        while not run.over():
            answer = await tab.fetch('idle keep-alive', 'GET', run.fixtures['picture'])
            if answer.status != 200:
                raise Failure(f'idle keep-alive: status {answer.status}')
            await run.sleep_until_over(rng.uniform(40, 55))
    except Failure as failure:
        run.stats.error(failure)
    finally:
        tab.close()
