#!/usr/bin/env python3
"""Sessions under floods, forgotten logouts and closed tabs, on loopback, against the program on a
demo program folder of 20,000 calls. Each figure stops by itself and prints what it measured.

  sessions.py flood        a person waits on the login page while cookieless visits arrive at a
                           steady rate, then logs in; meanwhile a logged-in user's Apply is timed
                           (goals: the login works, Apply p99 under 50 ms, server memory under
                           200 MB)
  sessions.py one-account  one account logs in again and again without logging out while other
                           users log in and work (goals: no errors, the account holds at most
                           MaxSessionsPerUser (32) sessions)
  sessions.py closed-tabs  users of their own each log in once, run one search and close the tab;
                           then one more user logs in (goals: that login works, server memory under
                           2 GB), with the open-file limit of the systemd unit (65,536) and
                           otherwise the default settings
  sessions.py guessing     5 wrong logins of one name, then a burst of 500 abandoned wrong login
                           posts and 2,000 guesses of the login page's password change from 8
                           sessions; the name's owner logs in meanwhile in the browser where it
                           logged in before, and a new browser logs in after the burst (goals: the
                           owner's browser in under 1 s; the new browser gets the wait message at
                           once and logs in within 5 s after the burst; answers that checked a
                           password at most 1 a second during the burst, and at most 1 per 4 s
                           once the pause has reached 4 s)
"""
import argparse
import asyncio
import datetime
import multiprocessing
import os
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
from loadtest import rollup_kb, start_server  # noqa: E402
from webclient import Browser, Failure, Tab  # noqa: E402

CALL_FINDER = 'Call Finder'
UNIT_OPEN_FILES = 65536


class Stats:
    """Latencies and errors, as the load driver's clients report them."""

    def __init__(self):
        self.latencies = {}
        self.errors = []

    def timed(self, action, seconds):
        self.latencies.setdefault(action, []).append(seconds * 1000)

    def error(self, failure):
        self.errors.append(str(failure)[:160])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else 0


# ---- the program folder and the server ----

def make_folder(build, folder, users=0, port=0):
    subprocess.run([os.path.join(ROOT, 'scripts/make-demo-folder'), build, folder, '--calls', '20000'],
                   check=True, stdout=subprocess.DEVNULL)
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(re.sub(r'(?m)^port=\d+', f'port={port}', text))
    if users:
        db = sqlite3.connect(os.path.join(folder, 'brimcade.db'))
        first = db.execute('select max(id) from tbl_login').fetchone()[0] + 1
        extensions = [row[0] for row in db.execute('select extno from tbl_extensions')]
        ids = range(first, first + users)
        db.executemany('insert into tbl_login(id, name, pass, usertype) values (?, ?, ?, 2)',
                       [(i, f'user{i}', f'user{i}') for i in ids])
        db.executemany('insert into tbl_user_extensions(id, extno) values (?, ?)',
                       [(i, extensions[i % len(extensions)]) for i in ids])
        db.commit()
        db.close()
        return [f'user{i}' for i in ids]
    return []


def open_file_limit(wanted):
    """The systemd unit's open-file limit, or the hard limit of this machine where it is lower."""
    return min(wanted, resource.getrlimit(resource.RLIMIT_NOFILE)[1])


def memory_mb(pid):
    """Resident memory, its high-water mark, the process's own (anonymous) part, and its
    proportional share (Pss), which counts a page of the database file that many sessions map
    once, where VmRSS counts it in every mapping."""
    figures = {}
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            name, _, value = line.partition(':')
            if name in ('VmRSS', 'VmHWM', 'RssAnon'):
                figures[name] = int(value.split()[0]) / 1024
    figures['Pss'] = rollup_kb(pid, 'Pss') / 1024
    return figures


class Memory:
    """The server's memory, read every second while the figure runs."""

    def __init__(self, pid):
        self.pid, self.readings = pid, []

    async def watch(self, until):
        while time.time() < until:
            self.readings.append(memory_mb(self.pid))
            await asyncio.sleep(1)

    def report(self):
        last = memory_mb(self.pid)
        most = {name: max(reading[name] for reading in self.readings + [last])
                for name in ('VmRSS', 'RssAnon', 'Pss')}
        print(f'server memory at most: resident {most["VmRSS"]:.0f} MB (high-water mark '
              f'{last["VmHWM"]:.0f} MB), own {most["RssAnon"]:.0f} MB, proportional '
              f'{most["Pss"]:.0f} MB; at the end resident {last["VmRSS"]:.0f} MB, own '
              f'{last["RssAnon"]:.0f} MB, proportional {last["Pss"]:.0f} MB')
        return most


# ---- what the people do ----

async def log_in(tab, name, password=None):
    await tab.open('login page')
    await tab.post('log in', 'IWButton2', {'IWEdit1': name, 'IWEdit2': password or name})
    return tab.title


def search_fields(days):
    start = datetime.date.today() - datetime.timedelta(days=days)
    return {'TIWDateSelector1.day': str(start.day), 'TIWDateSelector1.month': str(start.month),
            'TIWDateSelector1.year': str(start.year)}


async def visits(address, rate, until, stats, counts):
    """Cookieless visits at `rate` a second, each on a connection of its own."""
    async def one():
        tab = Tab(address, stats)
        try:
            answer = await tab.fetch('cookieless visit', 'GET', '/', headers=[('Connection', 'close')])
            if answer.status != 200:
                raise Failure(f'visit: status {answer.status}')
            counts['visits'] = counts.get('visits', 0) + 1
        except Failure as failure:
            stats.error(failure)
        finally:
            tab.close()

    started, sent, pending = time.time(), 0, set()
    while time.time() < until:
        due = int((time.time() - started) * rate)
        for _ in range(due - sent):
            task = asyncio.get_running_loop().create_task(one())
            pending.add(task)
            task.add_done_callback(pending.discard)
        sent = max(sent, due)
        await asyncio.sleep(0.005)
    await asyncio.gather(*pending)


def visit_process(address, rate, until, queue):
    stats, counts = Stats(), {}
    asyncio.run(visits(address, rate, until, stats, counts))
    queue.put((counts.get('visits', 0), stats.errors))


def flood(options, build, folder):
    make_folder(build, folder)
    server, address = start_server(build, folder)
    until = time.time() + options.seconds
    queue = multiprocessing.Queue()
    floods = [multiprocessing.Process(target=visit_process,
                                      args=(address, options.visits / options.processes, until, queue))
              for _ in range(options.processes)]
    for process in floods:
        process.start()

    async def people():
        stats = Stats()
        memory = Memory(server.pid)
        person = Tab(address, stats)
        await person.open('login page')  # and waits there, typing
        user = Tab(address, stats)
        if await log_in(user, 'agent') != CALL_FINDER:
            raise Failure('agent did not reach the call finder')
        watching = asyncio.get_running_loop().create_task(memory.watch(until))
        applies = Stats()
        user.stats = applies
        while time.time() < until:
            await user.post('Apply', 'IWButton1', search_fields(0))
            user.expect(CALL_FINDER)
            await asyncio.sleep(0.5)
        await watching
        await person.post('log in', 'IWButton2', {'IWEdit1': 'manager', 'IWEdit2': 'manager'})
        person.expect('Dashboard')
        return applies, memory

    applies, memory = asyncio.run(people())
    visited, errors = 0, []
    for _ in floods:
        count, failed = queue.get()
        visited += count
        errors += failed
    for process in floods:
        process.join()
    times = applies.latencies['Apply']
    print(f'== flood: {options.seconds:.0f} s, {visited:,} cookieless visits '
          f'({visited / options.seconds:.0f}/s), {len(errors)} failed')
    print('the person who waited on the login page logged in: yes')
    print(f'Apply of a logged-in user, {len(times)} times: p50 {percentile(times, 0.5):.1f} ms, '
          f'p99 {percentile(times, 0.99):.1f} ms, max {max(times):.1f} ms (goal: p99 under 50 ms)')
    memory.report()
    print('(goal: under 200 MB)')
    server.send_signal(signal.SIGTERM)
    server.wait()


def one_account(options, build, folder):
    make_folder(build, folder)
    server, address = start_server(build, folder)
    memory = Memory(server.pid)

    async def main():
        stats = Stats()
        browser = Browser()  # a CRM that opens a tab of one browser for every call
        ids, done = [], 0
        watching = asyncio.get_running_loop().create_task(memory.watch(float('inf')))

        async def account(worker):
            nonlocal done
            while done < options.logins:
                done += 1
                tab = Tab(address, stats, browser)
                try:
                    if await log_in(tab, 'admin') != 'Dashboard':
                        raise Failure(f'admin login {done} reached {tab.title!r}')
                    ids.append(tab.form_fields()['__session'])
                finally:
                    tab.close()

        async def others(name, landing):
            tab = Tab(address, stats)
            worked = 0
            try:
                while done < options.logins:
                    if await log_in(tab, name) != landing:
                        raise Failure(f'{name} reached {tab.title!r}')
                    for _ in range(5):
                        await tab.post('work', 'IWLink19' if landing == 'Dashboard' else 'IWButton1')
                        tab.expect(landing)
                        worked += 1
                    await tab.post('log out', 'IWLink20')
            except Failure as failure:
                stats.error(failure)
            finally:
                tab.close()
            return worked

        began = time.time()
        results = await asyncio.gather(*[account(n) for n in range(options.concurrency)],
                                       others('manager', 'Dashboard'), others('agent', CALL_FINDER),
                                       return_exceptions=True)
        seconds = time.time() - began
        for result in results:
            if isinstance(result, Exception):
                stats.error(result)
        alive = 0
        probe = Tab(address, stats, browser)
        for session in ids[-(options.probe):]:
            answer = await probe.fetch('probe', 'POST', '/', {'__session': session})
            alive += 'timed out' not in answer.text
        probe.close()
        watching.cancel()
        return stats, ids, seconds, alive, sum(r for r in results if isinstance(r, int))

    stats, ids, seconds, alive, worked = asyncio.run(main())
    print(f'== one account: {len(ids):,} logins of admin in {seconds:.0f} s without a logout, beside '
          f'{worked:,} steps of two other users')
    print(f'errors: {len(stats.errors)} (goal 0)' + ''.join(f'\n  {e}' for e in stats.errors[:5]))
    print(f'of admin\'s last {options.probe} sessions, {alive} still live (goal: at most 32)')
    memory.report()
    server.send_signal(signal.SIGTERM)
    server.wait()


def closed_tabs(options, build, folder):
    names = make_folder(build, folder, options.users + 1)
    open_files = open_file_limit(UNIT_OPEN_FILES)
    server, address = start_server(build, folder, open_files=open_files)
    memory = Memory(server.pid)

    async def main():
        stats = Stats()
        next_user = 0
        watching = asyncio.get_running_loop().create_task(memory.watch(float('inf')))
        began = time.time()

        async def worker():
            nonlocal next_user
            while next_user < options.users:
                name = names[next_user]
                if options.rate:
                    await asyncio.sleep(max(0, began + next_user / options.rate - time.time()))
                next_user += 1
                tab = Tab(address, stats)
                try:
                    if await log_in(tab, name) != CALL_FINDER:
                        raise Failure(f'{name} reached {tab.title!r}')
                    await tab.post('search', 'IWButton1', search_fields(30))
                    tab.expect(CALL_FINDER)
                except Failure as failure:
                    stats.error(failure)
                finally:
                    tab.close()  # the tab is closed without a logout

        await asyncio.gather(*[worker() for _ in range(options.concurrency)])
        seconds = time.time() - began
        during = {name: max(reading[name] for reading in memory.readings)
                  for name in ('VmRSS', 'RssAnon', 'Pss')}
        await asyncio.sleep(options.rest)  # the closed tabs' sessions rest
        last = Tab(address, stats)
        landed = await log_in(last, names[-1])
        last.close()
        watching.cancel()
        return stats, seconds, during, landed

    stats, seconds, during, landed = asyncio.run(main())
    print(f'== closed tabs: {options.users:,} users logged in, searched and closed the tab in '
          f'{seconds:.0f} s (open-file limit {open_files:,}, default settings)')
    print(f'errors: {len(stats.errors)} (goal 0)' + ''.join(f'\n  {e}' for e in stats.errors[:5]))
    print(f'while they worked: resident at most {during["VmRSS"]:.0f} MB, own {during["RssAnon"]:.0f} MB, '
          f'proportional {during["Pss"]:.0f} MB')
    print(f'after {options.rest:.0f} s of rest, user {options.users + 1:,} logged in and reached: {landed}')
    memory.report()
    print('(goal: under 2 GB)')
    server.send_signal(signal.SIGTERM)
    server.wait()


WAIT_MESSAGE = re.compile(r'Too many failed attempts for this user name\. '
                          r'Please try again in (\d+) seconds\.')
GUESSED = 'listener'


def wait_seconds(tab):
    """The seconds that the page's wait message names; None when it shows none."""
    for alert in tab.alerts:
        match = WAIT_MESSAGE.fullmatch(alert)
        if match:
            return int(match.group(1))
    return None


def guessing(options, build, folder):
    make_folder(build, folder, port=options.port)
    server, address = start_server(build, folder)

    async def main():
        stats = Stats()
        owner = Browser()
        if await log_in(Tab(address, stats, owner), GUESSED) != CALL_FINDER:
            raise Failure('the owner did not log in before the guessing')
        stranger = Browser()
        guesser = Tab(address, stats, stranger)
        for n in range(5):
            await guesser.open('login page')
            login_page = guesser.page  # a start page: its post starts a session of its own
            await guesser.post('wrong login', 'IWButton2', {'IWEdit1': GUESSED, 'IWEdit2': f'wrong{n}'})
            if guesser.alerts != ['Invalid Login Details']:
                raise Failure(f'wrong login {n} answered {guesser.alerts!r}')
        answers = []  # (seconds into the burst, path, checked)
        counts = {'abandoned': 0}
        began = time.time()
        burst = options.burst_seconds

        async def at(offset):
            await asyncio.sleep(max(0, began + offset - time.time()))

        async def abandoned(n):
            await at(n * burst / options.abandoned)
            tab = Tab(address, stats, stranger)
            tab.page = login_page
            sent = time.time()
            try:
                await asyncio.wait_for(tab.post('abandoned login', 'IWButton2',
                                                {'IWEdit1': GUESSED, 'IWEdit2': f'guess{n}'}), 0.5)
                answers.append((time.time() - began, 'login', wait_seconds(tab) is None,
                                time.time() - sent))
            except asyncio.TimeoutError:
                counts['abandoned'] += 1
            finally:
                tab.close()

        async def changer(worker):
            tab = Tab(address, stats, stranger)
            await tab.open('login page')
            await tab.post('password change', 'IWLink15', {'IWEdit1': GUESSED})
            share = options.guesses // options.changers
            for k in range(share):
                await at((k * options.changers + worker) * burst / options.guesses)
                sent = time.time()
                await tab.post('current password', 'IWButton1', {'IWEdit4': f'try{worker}-{k}'})
                checked = wait_seconds(tab) is None
                if checked and tab.alerts != ['Incorrect Password.']:
                    raise Failure(f'password change answered {tab.alerts!r}')
                answers.append((time.time() - began, 'password change', checked,
                                time.time() - sent))
            tab.close()

        async def owner_logs_in():
            await at(burst / 2)
            start = time.time()
            landed = await log_in(Tab(address, stats, owner), GUESSED)
            return time.time() - start, landed

        results = await asyncio.gather(*[abandoned(n) for n in range(options.abandoned)],
                                       *[changer(w) for w in range(options.changers)],
                                       owner_logs_in())
        ended = time.time()
        owner_seconds, owner_landed = results[-1]

        newcomer = Tab(address, stats)
        start = time.time()
        await newcomer.open('login page')
        await newcomer.post('new browser', 'IWButton2', {'IWEdit1': GUESSED, 'IWEdit2': GUESSED})
        first = (time.time() - start, wait_seconds(newcomer))
        while wait_seconds(newcomer) is not None:
            await asyncio.sleep(wait_seconds(newcomer))
            await newcomer.post('new browser', 'IWButton2', {'IWEdit1': GUESSED, 'IWEdit2': GUESSED})
        newcomer_seconds = time.time() - ended
        return (stats, answers, counts, ended - began, owner_seconds, owner_landed, first,
                newcomer_seconds, newcomer.title)

    (stats, answers, counts, seconds, owner_seconds, owner_landed, first, newcomer_seconds,
     newcomer_landed) = asyncio.run(main())
    checks = sorted(when for when, _, checked, _ in answers if checked)
    gaps = [b - a for a, b in zip(checks, checks[1:])]
    by_path = {path: sum(1 for _, p, checked, _ in answers if checked and p == path)
               for path in ('login', 'password change')}
    latencies = [latency for _, _, checked, latency in answers if checked]
    print(f'== guessing: 5 wrong logins of {GUESSED!r}, then {options.abandoned} wrong login posts '
          f'abandoned after 0.5 s and {options.guesses:,} password-change guesses from '
          f'{options.changers} sessions, sent over {seconds:.1f} s')
    print(f'answers: {len(answers):,} ({counts["abandoned"]} posts unanswered within 0.5 s), '
          f'errors: {len(stats.errors)}' + ''.join(f'\n  {e}' for e in stats.errors[:5]))
    print(f'answers that checked a password: {len(checks)} (login {by_path["login"]}, password '
          f'change {by_path["password change"]}), {len(checks) / seconds:.2f} a second; every other '
          f'answer was the wait message')
    print('checked at (s into the burst): ' + ', '.join(f'{when:.2f}' for when in checks))
    print('gaps between checks (s): ' + ', '.join(f'{gap:.2f}' for gap in gaps) +
          f' (times at the answer\'s arrival; those answers took {min(latencies) * 1000:.0f} to '
          f'{max(latencies) * 1000:.0f} ms)')
    if gaps:
        print(f'smallest gap: {min(gaps):.2f} s (goal: at least 1 s, at most 1 check a second)')
    reached = next((i for i, gap in enumerate(gaps) if gap > 3.5), None)  # the first 4 s pause
    if reached is not None:
        print(f'smallest gap once the pause had reached 4 s: {min(gaps[reached:]):.2f} s over '
              f'{len(gaps) - reached} gaps (goal: at least 4 s)')
    print(f"the owner's browser, which had logged in before, logged in during the burst in "
          f'{owner_seconds * 1000:.0f} ms and reached {owner_landed!r} (goal: under 1 s)')
    print(f'a new browser after the burst: first answer in {first[0] * 1000:.0f} ms, '
          f'{"the wait message (" + str(first[1]) + " s)" if first[1] is not None else "no wait message"}'
          f'; logged in {newcomer_seconds:.2f} s after the burst and reached {newcomer_landed!r} '
          f'(goal: within 5 s)')
    log = open(os.path.join(folder, 'BrimcadeQV.log'), encoding='utf-8', errors='replace').read()
    print(f'server log lines naming a slowed name: {log.count("are slowed")} '
          f'(at most one a minute for each name)')
    server.send_signal(signal.SIGTERM)
    server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('figure', choices=['flood', 'one-account', 'closed-tabs', 'guessing'])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'), help='build folder (default ./build)')
    parser.add_argument('--seconds', type=float, default=600, help='flood: how long the person waits')
    parser.add_argument('--visits', type=float, default=1000, help='flood: cookieless visits a second')
    parser.add_argument('--processes', type=int, default=4, help='flood: processes that visit')
    parser.add_argument('--logins', type=int, default=100000, help='one-account: logins of the account')
    parser.add_argument('--probe', type=int, default=40, help='one-account: last sessions probed')
    parser.add_argument('--users', type=int, default=10000, help='closed-tabs: users')
    parser.add_argument('--rate', type=float, default=0,
                        help='closed-tabs: logins a second at most (0: as fast as they go); below '
                             'MaxSessions a minute, no visitor finds the server full')
    parser.add_argument('--rest', type=float, default=80, help='closed-tabs: seconds before the last login')
    parser.add_argument('--concurrency', type=int, default=16, help='people acting at once')
    parser.add_argument('--abandoned', type=int, default=500, help='guessing: abandoned login posts')
    parser.add_argument('--guesses', type=int, default=2000, help='guessing: password-change guesses')
    parser.add_argument('--changers', type=int, default=8, help='guessing: password-change sessions')
    parser.add_argument('--port', type=int, default=0, help='guessing: port to serve on (0: any free one)')
    parser.add_argument('--burst-seconds', type=float, default=20,
                        help='guessing: seconds over which the burst is spread')
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    work = tempfile.mkdtemp(prefix='brimcade-sessions-')
    try:
        figure = {'flood': flood, 'one-account': one_account, 'closed-tabs': closed_tabs,
                  'guessing': guessing}[options.figure]
        figure(options, build, os.path.join(work, 'home'))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
