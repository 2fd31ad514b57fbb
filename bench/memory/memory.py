#!/usr/bin/env python3
"""Memory benchmark, on loopback only: what sessions that hold a large report cost the server,
and whether the memory budget for rows bounds them.

1. One session runs "Detailed Agent Evaluation" (every filter ticked, 1 September to today, as
   admin) on the demo of 1,000,000 calls; the server's own memory (RssAnon) that it adds.
2. With MemoryBudgetMB=1024 (--budget): 20 sessions run the report over periods of their own
   (start dates three days apart), rest 65 s, then 10 more run it; then every session that still lives
   pages, sorts and exports. Own memory is read every 0.5 s throughout.

Goals: (1) at most 50 MB; (2) never above the budget + 10 %, every live session shows its own
period's rows (page count, CSV start date and rows), every ended one the time-out page, and no
run is refused."""
import argparse
import asyncio
import datetime
import math
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
from loadtest import make_folder, show_in_layout, start_server, status_kb  # noqa: E402
from webclient import Browser, Failure, Tab  # noqa: E402

REPORTS = 'Reports'
TIMED_OUT = 'Session Timed Out'
NO_MEMORY = 'The server has no memory left for this report. Please choose a shorter period.'
PAGES = re.compile(r'<span>Page (\d+) of (\d+)</span>')
ROWS_PER_PAGE = 15
FIRST_DAY = datetime.date(datetime.date.today().year - (datetime.date.today().month < 9), 9, 1)


class Stats:
    def timed(self, action, seconds):
        pass


def own_mb(pid):
    return status_kb(pid, 'RssAnon')[0] / 1024


class Sampler(threading.Thread):
    """Reads the server's own memory every half second."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.readings = []
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.readings.append(own_mb(self.pid))
            self.stopping.wait(0.5)

    def stop(self):
        self.stopping.set()
        self.join()
        return max(self.readings)


def set_server_setting(folder, lines):
    """Puts `lines` (name=value) at the top of section SERVER of the folder's settings; a line
    without a value takes the setting out."""
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    names = [line.split('=')[0] for line in lines]
    text = re.sub(r'(?m)^(' + '|'.join(names) + r')=.*\r?\n', '', text)
    kept = ''.join(f'{line}\r\n' for line in lines if not line.endswith('='))
    text = re.sub(r'(?m)^\[SERVER\]\r?\n', lambda m: m.group(0) + kept,
                  text, count=1)
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(text)


def date_fields(selector, day):
    return {f'{selector}.day': str(day.day), f'{selector}.month': str(day.month),
            f'{selector}.year': str(day.year)}


class Holder:
    """One browser tab that logs in as admin and runs the report from `start` to today."""

    def __init__(self, address, start):
        self.tab = Tab(address, Stats(), Browser())
        self.start = start
        self.pages = None  # the page count of its result
        self.refused = False

    async def run_report(self):
        tab = self.tab
        await tab.open('login page')
        await tab.post('log in', 'IWButton2', {'IWEdit1': 'admin', 'IWEdit2': 'admin'})
        await tab.post('open page', 'IWLink15')
        tab.expect(REPORTS)
        await tab.post('report open', 'IWLink5')
        tab.expect(REPORTS)
        await tab.post('report run', 'IWButton1', date_fields('TIWDateSelector1', self.start))
        if NO_MEMORY in tab.alerts:
            self.refused = True
            if 'id="rptSettings"' not in tab.page or not tab.shows('rptSettings'):
                raise Failure('a refused run left the settings')
            return
        tab.expect(REPORTS)
        self.pages = self.shown_pages()[1]

    def shown_pages(self):
        match = PAGES.search(self.tab.page)
        if not match:
            raise Failure('no result grid shown')
        return int(match.group(1)), int(match.group(2))

    async def work(self):
        """Pages, sorts and exports; 'ended' when the session shows the time-out page, else
        whether it showed its own period's rows throughout."""
        tab = self.tab
        answer = await tab.fetch('next page', 'POST', '/', {**tab.form_fields(), '__event': 'g.next'})
        if TIMED_OUT in answer.text:
            return 'ended'
        tab.page = answer.text
        own = self.shown_pages() == (2, self.pages)
        await tab.post('sort', 'g.sort:6')
        own = own and self.shown_pages() == (1, self.pages)
        csv = await tab.post('report CSV', 'IWImage8')
        lines = csv.body.split(b'\r\n')
        start_line = f'Start Date: {self.start.day}-{self.start.month}-{self.start.year}'.encode()
        rows = len(lines) - 7  # title, two dates, empty line, header; closing empty line, end
        own = own and lines[1] == start_line and math.ceil(rows / ROWS_PER_PAGE) == self.pages
        return 'own rows' if own else 'wrong rows'


async def one_session(address, pid):
    before = own_mb(pid)
    holder = Holder(address, FIRST_DAY)
    started = time.perf_counter()
    await holder.run_report()
    seconds = time.perf_counter() - started
    if holder.refused:
        raise Failure('the single run was refused')
    await asyncio.sleep(1)
    after = own_mb(pid)
    csv = await holder.tab.post('report CSV', 'IWImage8')
    print(f'one session, {FIRST_DAY:%d %B} to today: "Page 1 of {holder.pages}", run {seconds:.1f} s, '
          f'CSV {len(csv.body) / 1e6:.1f} MB; own memory {before:.0f} MB before, {after:.0f} MB holding '
          f'the result: {after - before:.0f} MB (goal: at most 50 MB)', flush=True)
    holder.tab.close()


async def budgeted_sessions(address, pid, budget, first, later, rest):
    sampler = Sampler(pid)
    sampler.start()
    holders = [Holder(address, FIRST_DAY + datetime.timedelta(days=3 * i)) for i in range(first + later)]
    await asyncio.gather(*(h.run_report() for h in holders[:first]))
    print(f'{first} sessions ran the report: own memory {own_mb(pid):.0f} MB; resting {rest} s', flush=True)
    await asyncio.sleep(rest)
    await asyncio.gather(*(h.run_report() for h in holders[first:]))
    print(f'{later} more ran it: own memory {own_mb(pid):.0f} MB', flush=True)
    outcomes = []
    for holder in holders:
        outcomes.append(await holder.work() if not holder.refused else 'refused')
        holder.tab.close()
    most = sampler.stop()
    ended = outcomes.count('ended')
    wrong = [h.start.isoformat() for h, o in zip(holders, outcomes) if o == 'wrong rows']
    ended_early = [i for i, o in enumerate(outcomes) if o == 'ended' and i >= first]
    refused_first = outcomes[:first].count('refused')
    print(f'MemoryBudgetMB={budget}: own memory at most {most:.0f} MB over {len(sampler.readings)} readings '
          f'(goal: at most {budget * 1.1:.0f} MB)')
    print(f'  sessions: {outcomes.count("own rows")} live showing their own rows, {len(wrong)} showing '
          f'other rows {wrong}, {ended} ended showing the time-out page '
          f'({len(ended_early)} of them from the later {later}); runs refused: {refused_first} of the first '
          f'{first} (while no session rested), {outcomes[first:].count("refused")} of the later {later} '
          f'(goal: 0 other rows, 0 refused at 1024 MB)')
    print(f'  page counts: {", ".join(str(h.pages) for h in holders)}', flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', required=True)
    parser.add_argument('--folder', help='an existing demo folder of 1,000,000 calls to use (else one is written)')
    parser.add_argument('--budget', type=int, default=1024, help='MemoryBudgetMB of the second part')
    parser.add_argument('--first', type=int, default=20)
    parser.add_argument('--later', type=int, default=10)
    parser.add_argument('--rest', type=float, default=65)
    parser.add_argument('--port', type=int, default=0, help='the port to listen on (default: any free one)')
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='brimcade-memory-')
    server = None
    try:
        folder = options.folder or os.path.join(work, 'demo')
        if not options.folder:
            make_folder(options.build, folder, 1_000_000, 256)
        show_in_layout(folder, 'DashboardPage.json', ['IWLink15', 'IWImage5'])  # the Reports entry
        set_server_setting(folder, [f'port={options.port}', 'MaxSessions=256', 'MaxSessionsPerUser=256',
                                    'MemoryBudgetMB='])
        for part in ('one', 'budget'):
            if part == 'budget':
                set_server_setting(folder, [f'MemoryBudgetMB={options.budget}'])
            server, address = start_server(options.build, folder)
            time.sleep(1)
            if part == 'one':
                asyncio.run(one_session(address, server.pid))
            else:
                asyncio.run(budgeted_sessions(address, server.pid, options.budget, options.first,
                                              options.later, options.rest))
            server.send_signal(signal.SIGTERM)
            server.wait(timeout=30)
            server = None
    finally:
        if server:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
