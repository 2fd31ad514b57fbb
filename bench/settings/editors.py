#!/usr/bin/env python3
"""Editors of Brimcade.ini beside plays, on loopback: a demo program folder, 20 sessions that play
recordings at about 40 plays a second in all (each play writes the conversion flag into the
settings file twice), an outside editor that changes BrandString every 0.3 s, alternately in place
and by rename, and a reader that reads the file continuously. With --servers 2, two processes of
the program serve the same folder: one starts, `port` is changed in the file, the other starts.

An edit counts as lost when the file read just before the next edit lacks it. Goals: 0 edits
lost, 0 readings with text that miss a key, 0 files holding only the flag."""
import argparse
import asyncio
import multiprocessing
import os
import random
import re
import shutil
import sqlite3
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
from loadtest import Stats, make_folder, read_fixtures, start_server  # noqa: E402
from users import CALL_FINDER, User  # noqa: E402
from webclient import Failure  # noqa: E402

FIRST_PORT = 18410  # the benchmark's servers listen on 18410 and 18411
FLAG = 'isdecrypting'


def settings(text):
    """Key names (lower case) of the text's lines that hold a value."""
    keys = set()
    for line in text.splitlines():
        if '=' in line and not line.lstrip().startswith(('[', ';')):
            keys.add(line.split('=', 1)[0].strip().lower())
    return keys


def set_value(text, key, value):
    return re.sub(rf'(?mi)^{key}=[^\r\n]*', f'{key}={value}', text, count=1)


# ---- the editor and the reader, each in a process of its own so that the clients' loop never
# ---- delays them ----

def edit(ini, deadline, interval, results):
    edits = {'in place': 0, 'by rename': 0}
    lost = {'in place': 0, 'by rename': 0}
    previous, number = None, 0
    while time.time() < deadline:
        with open(ini, encoding='latin-1', newline='') as file:
            text = file.read()
        if previous and f'BrandString=Edit {number}' not in text:
            lost[previous] += 1
        number += 1
        text = set_value(text, 'BrandString', f'Edit {number}')
        way = 'in place' if number % 2 else 'by rename'
        if way == 'in place':
            with open(ini, 'w', encoding='latin-1', newline='') as file:
                file.write(text)
        else:
            temporary = ini + '.editor'
            with open(temporary, 'w', encoding='latin-1', newline='') as file:
                file.write(text)
            os.replace(temporary, ini)
        edits[way] += 1
        previous = way
        time.sleep(interval)
    with open(ini, encoding='latin-1', newline='') as file:
        if previous and f'BrandString=Edit {number}' not in file.read():
            lost[previous] += 1
    results.put(('editor', edits, lost))


def read(ini, keys, deadline, results):
    counts = {'readings': 0, 'empty': 0, 'missing a key': 0, 'only the flag': 0, 'flag set': 0}
    while time.time() < deadline:
        with open(ini, encoding='latin-1', newline='') as file:
            text = file.read()
        counts['readings'] += 1
        if not text:
            counts['empty'] += 1
            continue
        found = settings(text)
        if found == {FLAG}:
            counts['only the flag'] += 1
        if not keys <= found:
            counts['missing a key'] += 1
        if re.search(r'(?mi)^IsDecrypting=1', text):
            counts['flag set'] += 1
    results.put(('reader', counts))


# ---- the players ----

class Players:
    """Just enough of the load driver's run for its users' plays from a list of recent calls."""

    def __init__(self, address, fixtures, deadline, seed):
        self.address = address
        self.fixtures = fixtures
        self.deadline = deadline
        self.seed = seed
        self.stats = Stats()
        self.think = 0.3
        self.ramp = 0
        self.links_per_user = 0

    def over(self):
        return time.time() >= self.deadline


async def call_finder_with_calls(user):
    tab = user.new_tab()
    await user.log_in(tab)
    tab.expect(CALL_FINDER)
    while not tab.play_rows():
        await user.search(tab)
    return tab


async def play_steadily(run, index, period):
    """Plays in the call finder, which takes the conversion flag for every play; as a listener,
    who is offered no download."""
    user = User(run, index)
    user.name, user.type = 'listener', 3
    await asyncio.sleep(random.Random(index).uniform(0, period))
    tab = None
    while not run.over():
        started = time.time()
        try:
            tab = tab or await call_finder_with_calls(user)
            await user.play_in_call_finder(tab)
        except Failure as failure:
            run.stats.error(failure)
            if tab:
                tab.close()
            tab = None
        await asyncio.sleep(max(0.0, started + period - time.time()))
    if tab:
        tab.close()


def players(address, fixtures, deadline, sessions, period, first, results):
    run = Players(address, fixtures, deadline, first)

    async def main():
        await asyncio.gather(*(play_steadily(run, first + i, period) for i in range(sessions)))

    asyncio.run(main())
    results.put(('players', run.stats.counts.get('plays', 0), dict(run.stats.errors)))


# ---- one run ----

def start(build, folder, port):
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(set_value(text, 'port', port))
    return start_server(build, folder)


def prepare(folder):
    """Every call names one short codec recording, so that plays convert once per call and then
    come from the cache: the flag writes, not the conversions, set the pace. The settings get the
    BrandString that the editor changes."""
    db = sqlite3.connect(os.path.join(folder, 'brimcade.db'))
    db.execute("update tblvrcalls set (vrfilename, callrecordid) = (select vrfilename, callrecordid "
               "from tblvrcalls where callrecordid like '%.V64' and duration between 5 and 30 limit 1)")
    db.commit()
    db.close()
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(re.sub(r'(?m)^\[SYSTEM\]\r\n', '[SYSTEM]\r\nBrandString=Edit 0\r\n', text, count=1))
    return ini


def run(options):
    folder = tempfile.mkdtemp(prefix='brimcade-editors-')
    servers = []
    try:
        make_folder(options.build, folder, options.calls, 100)
        fixtures = read_fixtures(folder)
        ini = prepare(folder)
        for number in range(options.servers):
            servers.append(start(options.build, folder, FIRST_PORT + number))
        with open(ini, encoding='latin-1', newline='') as file:
            keys = settings(file.read()) - {FLAG}
        deadline = time.time() + options.seconds
        period = options.sessions / options.plays
        results = multiprocessing.Queue()
        processes = [multiprocessing.Process(target=edit, args=(ini, deadline, 0.3, results)),
                     multiprocessing.Process(target=read, args=(ini, keys, deadline, results))]
        share = options.sessions // len(servers)
        for number, (_, address) in enumerate(servers):
            processes.append(multiprocessing.Process(
                target=players, args=(address, fixtures, deadline, share, period, number * share, results)))
        for process in processes:
            process.start()
        outcome = {}
        plays, errors = 0, {}
        for _ in processes:
            item = results.get()
            if item[0] == 'players':
                plays += item[1]
                for error, count in item[2].items():
                    errors[error] = errors.get(error, 0) + count
            else:
                outcome[item[0]] = item[1:]
        for process in processes:
            process.join()
        report(options, len(servers), plays, errors, outcome)
    finally:
        for server, _ in servers:
            server.terminate()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


def report(options, servers, plays, errors, outcome):
    edits, lost = outcome['editor']
    (counts,) = outcome['reader']
    print(f'{servers} server process(es) on one program folder (ports {FIRST_PORT}..{FIRST_PORT + servers - 1}), '
          f'{options.sessions} sessions, {options.seconds} s')
    print(f'  plays: {plays} ({plays / options.seconds:.1f}/s), errors: {sum(errors.values())}')
    for error, count in sorted(errors.items()):
        print(f'    {count} x {error}')
    print(f'  edits: {sum(edits.values())} (in place {edits["in place"]}, by rename {edits["by rename"]}); '
          f'lost: {sum(lost.values())} (in place {lost["in place"]}, by rename {lost["by rename"]})  goal 0')
    print(f'  readings: {counts["readings"]}, empty {counts["empty"]} (an in-place edit under way), '
          f'with the flag set {counts["flag set"]}')
    print(f'  readings with text missing a key: {counts["missing a key"]}  goal 0')
    print(f'  files holding only the flag: {counts["only the flag"]}  goal 0')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', required=True)
    parser.add_argument('--servers', type=int, choices=(1, 2), default=1)
    parser.add_argument('--seconds', type=int, default=60)
    parser.add_argument('--sessions', type=int, default=20)
    parser.add_argument('--plays', type=float, default=40, help='plays a second in all')
    parser.add_argument('--calls', type=int, default=20000)
    run(parser.parse_args())


if __name__ == '__main__':
    main()
