#!/usr/bin/env python3
"""Load driver, on loopback only, bounded in time: writes a demo program folder, starts the
program on it, runs simulated users beside idle keep-alive connections and a stream of
cookieless visits, and prints the figures: requests done, errors, 95th-percentile latency per
action, audit rows written against plays made, the server's memory after the warm-up, at each
tenth of the run and at the end, with the kernel's high-water mark as its peak, and whether
every cache file in Files/ is a complete WAV file.

With --check it exits 1 when a request failed, the audit rows differ from the plays or a cache
file is incomplete; never because of timings or memory."""
import argparse
import asyncio
import json
import multiprocessing
import os
import random
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from collections import Counter, defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from users import LOGINS, User, cookieless_visits, idle_connection, wav_sizes_match  # noqa: E402
from webclient import Tab  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


class Stats:
    def __init__(self):
        self.latencies = defaultdict(list)
        self.counts = Counter()
        self.errors = Counter()

    def timed(self, action, seconds):
        self.latencies[action].append(seconds)

    def count(self, what):
        self.counts[what] += 1

    def error(self, failure):
        self.errors[str(failure)[:160]] += 1

    def dump(self):
        return {'latencies': self.latencies, 'counts': self.counts, 'errors': self.errors}

    def merge(self, dumped):
        for action, values in dumped['latencies'].items():
            self.latencies[action].extend(values)
        self.counts.update(dumped['counts'])
        self.errors.update(dumped['errors'])


class Run:
    """What every simulated client of one worker process shares."""

    def __init__(self, options, address, fixtures, deadline, seed):
        self.address = address
        self.fixtures = fixtures
        self.deadline = deadline
        self.seed = seed
        self.think = options.think
        self.ramp = options.ramp
        self.links_per_user = options.links_per_user
        self.stats = Stats()

    def over(self):
        return time.time() >= self.deadline

    async def sleep_until_over(self, seconds):
        await asyncio.sleep(max(0, min(seconds, self.deadline - time.time())))


# ---- the program folder and the server ----

def show_in_layout(folder, form, names):
    """Shows hidden components of a layout, as an installation may."""
    path = os.path.join(folder, 'forms', form)
    with open(path, encoding='utf-8') as file:
        layout = json.load(file)

    def show(components):
        for component in components:
            if component['name'] in names:
                component.pop('visible', None)
            show(component.get('children', []))

    show(layout['components'])
    with open(path, 'w', encoding='utf-8') as file:
        json.dump(layout, file)


def make_folder(build, folder, calls, max_sessions):
    subprocess.run([os.path.join(ROOT, 'scripts/make-demo-folder'), build, folder, '--calls', str(calls)],
                   check=True, stdout=subprocess.DEVNULL)
    show_in_layout(folder, 'DashboardPage.json', ['IWLink15', 'IWImage5'])  # the Reports entry
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    text = re.sub(r'(?m)^port=\d+', 'port=0', text)
    # The simulated users share four accounts, as many people share one CRM account.
    text = re.sub(r'(?m)^\[SERVER\](\r?)\n',
                  lambda m: f'{m.group(0)}MaxSessions={max_sessions}{m.group(1)}\n'
                            f'MaxSessionsPerUser={max_sessions}{m.group(1)}\n', text, count=1)
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(text)


def start_server(build, folder, stderr=subprocess.DEVNULL, environment=None, open_files=None):
    """Starts the program on `folder` (with `open_files` as its open-file limit, when given) and
    gives it with its address once it listens."""
    def limits():
        if open_files:
            resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))
    server = subprocess.Popen([os.path.join(build, 'src/brimcade'), '--home', folder],
                              stdout=subprocess.PIPE, stderr=stderr, text=True,
                              env={**os.environ, **(environment or {})}, preexec_fn=limits)
    line = server.stdout.readline()
    if not line.startswith('Listening on '):
        server.kill()
        sys.exit(f'the program did not start: {line!r}')
    return server, line.split()[-1]


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


class Memory:
    """The server's memory, kB: resident (VmRSS), its own part (RssAnon, without pages of mapped
    files), its proportional share (Pss: a page of the page cache that several of its mappings
    share counts once, where VmRSS counts it in each mapping) and the kernel's high-water mark of
    VmRSS (VmHWM), which it keeps between readings."""

    def __init__(self, pid):
        self.resident, self.anonymous, self.peak = status_kb(pid, 'VmRSS', 'RssAnon', 'VmHWM')
        self.proportional = rollup_kb(pid, 'Pss')

    def __str__(self):
        return f'{self.resident / 1024:.0f}/{self.anonymous / 1024:.0f}/{self.proportional / 1024:.0f}'


def status_kb(pid, *names):
    with open(f'/proc/{pid}/status') as status:
        fields = dict(line.split(':', 1) for line in status)
    return [int(fields[name].split()[0]) for name in names]


def rollup_kb(pid, name):
    with open(f'/proc/{pid}/smaps_rollup') as rollup:
        for line in rollup:
            if line.startswith(name + ':'):
                return int(line.split()[1])
    return 0


# ---- what the users pick from: read once from the demo database ----

def kind_of(stored):
    if '.KVX' in stored:
        return '.KVX'
    if '.vxq' in stored:
        return '.vxq'
    return os.path.splitext(stored)[1].upper()


def read_fixtures(folder):
    db = sqlite3.connect(os.path.join(folder, 'brimcade.db'))
    one = lambda sql, *args: [row[0] for row in db.execute(sql, args)]  # noqa: E731
    newest = one('select max(record_id) from tblvrcalls')[0] - 30000
    fixtures = {
        'busy numbers': {},
        'numbers': one('select distinct callercli from tblvrcalls where record_id > ? limit 200', newest),
        'extensions': one('select extno from tbl_extensions'),
        'agents': one('select username from tbl_extensions'),
        'tags': one("select distinct calltag from tblvrcalls where record_id > ? and calltag <> ''", newest),
        'ddis': one('select ddi from tbl_ddi'),
        'companies': one('select company_name from tbl_customers'),
        'playable': {},
    }
    # The calls each login's call filter lets it see: its extensions, and incoming calls to a
    # restricted DDI only where that DDI is granted.
    for name, _ in LOGINS:
        kinds = defaultdict(list)
        callers = Counter()
        for record, stored, caller, recent in db.execute(
                "select record_id, callrecordid, callercli, calldate > date('now', 'localtime', '-59 days') "
                'from tblvrcalls c join tbl_login l on l.name = ? '
                'where record_id > ? and agent_id in (select extno from tbl_user_extensions e where e.id = l.id) '
                "and (direction = 'O' or destcli not in (select ddi from tbl_vrddi where ddi is not null "
                'and ddi not in (select ddi from tbl_userddi g where g.id = l.id and ddi is not null)))',
                (name, newest)):
            if len(kinds[kind_of(stored)]) < 40:
                kinds[kind_of(stored)].append(record)
            if recent and len(caller) > 7:
                callers[caller] += 1
        fixtures['playable'][name] = dict(kinds)
        fixtures['busy numbers'][name] = [caller for caller, _ in callers.most_common(20)]
    db.close()
    return fixtures


def audit_counts(folder):
    db = sqlite3.connect(os.path.join(folder, 'brimcade.db'), timeout=60)
    counts = dict(db.execute('select audittype, count(*) from tbl_audit group by audittype'))
    db.close()
    return counts


def kinds_played(folder, first_rowid):
    db = sqlite3.connect(os.path.join(folder, 'brimcade.db'), timeout=60)
    rows = db.execute('select c.callrecordid from tbl_audit a join tblvrcalls c on c.record_id = a.record_id '
                      'where a.rowid > ? and a.audittype = 1', (first_rowid,))
    kinds = Counter(kind_of(stored) for (stored,) in rows)
    db.close()
    return kinds


def last_audit_rowid(folder):
    db = sqlite3.connect(os.path.join(folder, 'brimcade.db'), timeout=60)
    rowid = db.execute('select coalesce(max(rowid), 0) from tbl_audit').fetchone()[0]
    db.close()
    return rowid


def cache_files(folder):
    """The WAV files in Files/ and those whose sizes do not match; other files left there."""
    complete, incomplete, others = 0, [], []
    for directory, _, names in os.walk(os.path.join(folder, 'Files')):
        for name in names:
            path = os.path.join(directory, name)
            if not name.endswith('.wav'):
                others.append(name)
                continue
            with open(path, 'rb') as file:
                head = file.read(44)
            if wav_sizes_match(head, os.path.getsize(path)):
                complete += 1
            else:
                incomplete.append(name)
    return complete, incomplete, others


# ---- the run ----

def worker(options, address, fixtures, deadline, number, users, queue):
    run = Run(options, address, fixtures, deadline, options.seed * 1000 + number)

    async def main():
        tasks = [User(run, index).live() for index in users]
        tasks += [idle_connection(run, index) for index in range(number, options.idle, options.processes)]
        if options.visits > 0:
            tasks.append(cookieless_visits(run, options.visits / options.processes))
        await asyncio.gather(*tasks)
        await asyncio.sleep(0.5)  # the last visits end

    asyncio.run(main())
    queue.put(json.dumps(run.stats.dump()))


async def fill_sessions(address, count, stats):
    """Starts sessions that never log in (a start page and one event) until the server's session
    cap is reached, so that the session count is steady from the start."""
    async def one():
        tab = Tab(address, stats)
        await tab.open('login page')
        await tab.post('start session', '')
        tab.close()
        stats.count('sessions never logged in')

    for start in range(0, count, 50):
        await asyncio.gather(*[one() for _ in range(min(50, count - start))])


def first_picture(address):
    async def get():
        tab = Tab(address, Stats())
        answer = await tab.fetch('', 'GET', '/', headers=[('Connection', 'close')])
        tab.close()
        return re.search(r'src="(/pic/[0-9a-f]+)"', answer.text).group(1)
    return asyncio.run(get())


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report(options, stats, seconds, cpu, memory, audit, files, kinds):
    requests = sum(len(values) for values in stats.latencies.values())
    errors = sum(stats.errors.values())
    print(f'== load: {options.users} users, {options.idle} idle keep-alive connections, '
          f'{options.visits:g} cookieless visits/s, {seconds:.0f} s, {options.calls:,} calls')
    print(f'requests done: {requests:,} ({requests / seconds:.0f}/s)')
    print(f'errors: {errors} (goal 0)')
    for message, count in stats.errors.most_common(10):
        print(f'  {count} x {message}')
    print(f'{"action":<22}{"count":>9}{"p50 ms":>10}{"p95 ms":>10}{"max ms":>10}')
    for action in sorted(stats.latencies):
        values = stats.latencies[action]
        print(f'{action:<22}{len(values):>9}{percentile(values, 0.5) * 1000:>10.1f}'
              f'{percentile(values, 0.95) * 1000:>10.1f}{max(values) * 1000:>10.1f}')
    counts = stats.counts
    print('done: ' + ', '.join(f'{what} {counts[what]}' for what in sorted(counts)))
    played, refused = audit
    print(f'audit rows written: {played} of type 1 against {counts["plays"]} plays, '
          f'{refused} of type 3 against {counts["refusals"]} refusals (goal: equal)')
    print('plays by recording kind (audit rows): ' + ', '.join(f'{k} {n}' for k, n in sorted(kinds.items())))
    print(f'processor time: server {cpu[0] / seconds:.2f} cores ({1000 * cpu[0] / max(requests, 1):.2f} ms a request), '
          f'load driver {cpu[1] / seconds:.1f} cores (on average over the run; {os.cpu_count()} cores)')
    start, end, curve = memory
    growth = 100 * (end.proportional - start.proportional) / start.proportional
    print('server memory, MB, as resident/own/proportional (VmRSS; RssAnon, without pages of mapped files; Pss, '
          'each page of the page cache once):')
    print(f'  {start} after the warm-up ({options.warm_up:g} s), {end} at the end (proportional growth {growth:+.1f} %, '
          f'goal at most +10 %), resident peak {end.peak / 1024:.0f} (VmHWM)')
    print('  every tenth of the run: ' + ', '.join(str(reading) for reading in curve))
    complete, incomplete, others = files
    print(f'cache files in Files/: {complete + len(incomplete)} WAV files, {len(incomplete)} incomplete '
          f'(goal: all complete){"; other files: " + ", ".join(others[:5]) if others else ""}')
    for name in incomplete[:10]:
        print(f'  incomplete: {name}')
    return (errors == 0 and played == counts['plays'] and refused == counts['refusals']
            and not incomplete)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'), help='build folder (default ./build)')
    parser.add_argument('--seconds', type=float, default=300)
    parser.add_argument('--calls', type=int, default=1_000_000, help='calls in the demo database')
    parser.add_argument('--users', type=int, default=200)
    parser.add_argument('--idle', type=int, default=1000, help='idle keep-alive connections')
    parser.add_argument('--visits', type=float, default=20, help='cookieless visits per second')
    parser.add_argument('--think', type=float, default=1.5, help='longest pause of a user between steps, s')
    parser.add_argument('--ramp', type=float, default=10, help='seconds over which the clients start')
    parser.add_argument('--warm-up', type=float, default=60,
                        help='seconds before the first memory reading (at most a quarter of the run)')
    parser.add_argument('--links-per-user', type=int, default=3, help='single-call direct links per user')
    parser.add_argument('--processes', type=int, default=4)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--keep', help='keep the program folder here; one that exists is used again')
    parser.add_argument('--check', action='store_true', help='exit 1 on errors, audit mismatch, incomplete WAVs')
    parser.add_argument('--server-env', action='append', default=[], metavar='NAME=VALUE',
                        help='an environment variable for the server (e.g. MALLOC_ARENA_MAX=2, LD_PRELOAD=...)')
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)

    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the server inherits it
    work = tempfile.mkdtemp(prefix='brimcade-load-')
    folder = os.path.abspath(options.keep) if options.keep else os.path.join(work, 'home')
    # Room for every user's session and direct-link sessions; never-logged-in sessions fill the rest.
    max_sessions = options.users * (2 + options.links_per_user) + 300
    server = None
    try:
        if not os.path.exists(os.path.join(folder, 'brimcade.db')):
            make_folder(options.build, folder, options.calls, max_sessions)
        fixtures = read_fixtures(folder)
        log = open(os.path.join(work, 'server.err'), 'w')
        environment = dict(setting.split('=', 1) for setting in options.server_env)
        server, address = start_server(options.build, folder, log, environment)
        fixtures['picture'] = first_picture(address)
        audit_before = audit_counts(folder)
        first_rowid = last_audit_rowid(folder)
        stats = Stats()
        # Room stays for every user's sessions: a session makes room only after a minute idle.
        asyncio.run(fill_sessions(address, max_sessions - options.users * (2 + options.links_per_user) - 50,
                                  stats))

        began = time.time()
        server_cpu = cpu_seconds(server.pid)
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        driver_cpu = children.ru_utime + children.ru_stime
        deadline = began + options.seconds
        queue = multiprocessing.get_context('fork').Queue()
        processes = []
        for number in range(options.processes):
            users = range(number, options.users, options.processes)
            process = multiprocessing.get_context('fork').Process(
                target=worker, args=(options, address, fixtures, deadline, number, users, queue))
            process.start()
            processes.append(process)
        options.warm_up = min(options.warm_up, options.seconds / 4)
        warm = began + options.warm_up
        start = None
        curve = []  # every tenth of the run
        while time.time() < deadline:
            time.sleep(min(1, max(0, deadline - time.time())))
            if not start and time.time() >= warm:
                start = Memory(server.pid)
            if time.time() - began >= (len(curve) + 1) * options.seconds / 10:
                curve.append(Memory(server.pid))
        for _ in processes:
            stats.merge(json.loads(queue.get()))
        for process in processes:
            process.join()
        seconds = time.time() - began
        end = Memory(server.pid)
        curve += [end] * (10 - len(curve))  # the last tenth ends with the run
        server_cpu = cpu_seconds(server.pid) - server_cpu
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (server_cpu, children.ru_utime + children.ru_stime - driver_cpu)
        audit_after = audit_counts(folder)
        audit = tuple(audit_after.get(t, 0) - audit_before.get(t, 0) for t in (1, 3))
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            print('the server did not stop within 30 s of SIGTERM; killed')
            server.kill()
        server = None
        good = report(options, stats, seconds, cpu, (start, end, curve), audit,
                      cache_files(folder), kinds_played(folder, first_rowid))
    finally:
        if server:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)
    if options.check and not good:
        sys.exit(1)


if __name__ == '__main__':
    main()
