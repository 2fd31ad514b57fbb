#!/usr/bin/env python3
"""The program's processes under a crash and at the open-file limit, on loopback, against the
program on a demo program folder. Each figure stops by itself and prints what it measured.

  procs.py crash       a play converts a container recording; while the converter runs, the
                       server is killed (SIGKILL) and started again at once, cycle after cycle,
                       while other plays leave work files in Files/ (goals: no converter left
                       running, no work file of a killed server left after the next start, every
                       cache file a complete WAV)
  procs.py file-limit  the server runs with 256 open files while connections come and go, more at
                       once than it can hold, and logged-in tabs keep working (goals: every
                       connection is answered, those refused at the limit with 503, none waits
                       unanswered; after the pressure every tab's next event, or its next login,
                       works)
"""
import argparse
import asyncio
import glob
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
from loadtest import (cache_files, first_picture, make_folder, percentile, read_fixtures,  # noqa: E402
                      start_server)
from webclient import Browser, Failure, Tab  # noqa: E402

LOGIN = 'Brimcade Call Recording- Login'
DASHBOARD = 'Dashboard'
NOT_CONVERTED = 'The recording could not be converted.'


class Stats:
    def __init__(self):
        self.errors = []

    def timed(self, action, seconds):
        pass

    def error(self, failure):
        self.errors.append(str(failure)[:160])


def set_port(folder, port):
    """The port of this helper's range, where make_folder leaves any free one."""
    ini = os.path.join(folder, 'Brimcade.ini')
    with open(ini, encoding='latin-1', newline='') as file:
        text = file.read()
    with open(ini, 'w', encoding='latin-1', newline='') as file:
        file.write(re.sub(r'(?m)^port=\d+', f'port={port}', text, count=1))


# ---- crash ----

SLOW_CONVERTER = '''#!/usr/bin/env python3
# The demo converter after a pause, in the same process, so that the server can be killed
# while its converter runs.
import os, sys, time
time.sleep(float(os.environ.get('SLOW_CONVERTER_SECONDS', '0.5')))
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'ConvertFile.real')
os.execv(real, [real] + sys.argv[1:])
'''


def install_slow_converter(folder):
    player = os.path.join(folder, 'VR', 'Player')
    os.rename(os.path.join(player, 'ConvertFile'), os.path.join(player, 'ConvertFile.real'))
    path = os.path.join(player, 'ConvertFile')
    with open(path, 'w') as file:
        file.write(SLOW_CONVERTER)
    os.chmod(path, 0o755)


def converters(folder):
    """pid and parent pid of every process running the folder's converter."""
    marker = os.path.join(folder, 'VR', 'Player', 'ConvertFile').encode()
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/cmdline', 'rb') as file:
                if marker not in file.read():
                    continue
            with open(f'/proc/{entry}/stat') as file:
                fields = file.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if fields[0] != 'Z':
            found.append((int(entry), int(fields[1])))
    return found


def work_files_of(folder, pid):
    """The work files and folders that process `pid` left in the program folder and Files/."""
    found = glob.glob(os.path.join(folder, f'Brimcade.ini.tmp-{pid}-*'))
    found += glob.glob(os.path.join(folder, 'Files', f'*.tmp-{pid}-*'))
    found += glob.glob(os.path.join(folder, 'Files', f'extract-{pid}-*'))
    return found


def forget_cache(folder):
    """Removes the cached WAV files so that the next plays convert again."""
    for path in glob.glob(os.path.join(folder, 'Files', '**', '*.wav'), recursive=True):
        os.remove(path)


async def play(address, record):
    """A direct link to one call: log in on the link's page, then the play its timer asks for."""
    tab = Tab(address, Stats(), Browser())
    try:
        await tab.open('login page', f'/?Recordid={record}')
        await tab.post('log in', 'IWButton2', {'IWEdit1': 'admin', 'IWEdit2': 'admin'})
        timer = tab.timer()
        if not timer:
            raise Failure('a direct link set no timer')
        await tab.post('play', timer[0])
        return NOT_CONVERTED not in tab.alerts
    finally:
        tab.close()


async def plays_beside(address, records, rng, stop):
    """Plays of other kinds, a few a second, until `stop` is set. Cancelling alone does not
    do: asyncio.wait_for may swallow a cancellation that meets the answer."""
    while not stop.is_set():
        try:
            await play(address, rng.choice(records))
        except Failure:
            pass
        await asyncio.sleep(0.2)


async def crash_cycle(options, folder, server, address, containers, others, rng, figures):
    forget_cache(folder)
    stop = asyncio.Event()
    beside = [asyncio.create_task(plays_beside(address, others, rng, stop))
              for _ in range(options.beside)]
    conversion = asyncio.create_task(play(address, rng.choice(containers)))
    waited = time.time() + 60
    while not converters(folder) and not conversion.done() and time.time() < waited:
        await asyncio.sleep(0.005)
    if not converters(folder):
        figures['cycles without a conversion to kill'] += 1
    await asyncio.sleep(rng.uniform(0, options.converter_seconds + 0.1))
    killed = server.pid
    running = len([1 for _, parent in converters(folder) if parent == killed])
    server.kill()
    server.wait()
    figures['converters running at the kill'] += running
    figures['work files of the killed server before the start'] += len(work_files_of(folder, killed))
    server, address = start_server(options.build, folder, environment=options.environment)
    figures['converters left running after the start'] += len(
        [1 for _, parent in converters(folder) if parent != server.pid])
    figures['work files of the killed server after the start'] += len(work_files_of(folder, killed))
    stop.set()
    for task in beside + [conversion]:
        task.cancel()
    await asyncio.gather(*beside, conversion, return_exceptions=True)
    return server, address


def crash(options):
    folder = tempfile.mkdtemp(prefix='brimcade-crash-')
    make_folder(options.build, folder, options.calls, 100000)  # the plays' sessions stay
    set_port(folder, options.port)
    install_slow_converter(folder)
    playable = read_fixtures(folder)['playable']['admin']
    containers = playable.get('.KVX', [])
    others = [record for kind, records in playable.items() if kind != '.KVX' for record in records]
    if not containers:
        sys.exit('the demo folder holds no container recording the admin may play')
    options.environment = {'SLOW_CONVERTER_SECONDS': str(options.converter_seconds)}
    figures = {name: 0 for name in (
        'cycles without a conversion to kill', 'converters running at the kill',
        'converters left running after the start', 'work files of the killed server before the start',
        'work files of the killed server after the start')}
    rng = random.Random(options.seed)
    server, address = start_server(options.build, folder, environment=options.environment)
    started = time.time()

    async def cycles():
        nonlocal server, address
        for _ in range(options.cycles):
            server, address = await crash_cycle(options, folder, server, address, containers, others,
                                                rng, figures)

    try:
        asyncio.run(cycles())
        converted = asyncio.run(play(address, containers[0]))
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
    complete, incomplete, _ = cache_files(folder)
    print(f'== crash: {options.cycles} cycles of SIGKILL during a container conversion and an '
          f'immediate start, {options.beside} other plays beside, converter {options.converter_seconds} s, '
          f'{time.time() - started:.1f} s')
    for name, value in figures.items():
        print(f'{name}: {value}')
    print(f'a container play after the last start converted: {"yes" if converted else "no"}')
    print(f'cache files: {complete} complete, {len(incomplete)} incomplete')
    shutil.rmtree(folder, ignore_errors=True)
    failed = (figures['converters left running after the start'] or
              figures['work files of the killed server after the start'] or incomplete or not converted)
    return 1 if options.check and failed else 0


# ---- file limit ----

async def churn_connection(host, port, target, hold, counts, waits):
    """One connection: a request, its answer's status and how long it took from the connect,
    and the connection held a moment."""
    started = time.perf_counter()
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), 10)
    except (OSError, asyncio.TimeoutError):
        counts['could not connect'] += 1
        return
    try:
        writer.write(f'GET {target} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n'.encode())
        line = await asyncio.wait_for(reader.readline(), 10)
        if not line:
            counts['closed without an answer'] += 1
            return
        status = line.split()[1].decode()
        counts[f'answered {status}'] = counts.get(f'answered {status}', 0) + 1
        waits.setdefault(status, []).append(time.perf_counter() - started)
        await asyncio.sleep(hold)
    except asyncio.TimeoutError:
        counts['no answer within 10 s'] += 1
    except (OSError, IndexError):
        counts['reset without an answer'] += 1
    finally:
        writer.close()


async def churn(address, target, concurrent, seconds, rng, counts, waits):
    host, port = address.rsplit(':', 1)
    deadline = time.time() + seconds

    async def client():
        while time.time() < deadline:
            await churn_connection(host, int(port), target, rng.uniform(0, 1), counts, waits)

    await asyncio.gather(*[client() for _ in range(concurrent)])


async def log_in(tab, name):
    await tab.open('login page')
    await tab.post('log in', 'IWButton2', {'IWEdit1': name, 'IWEdit2': name})
    tab.expect(DASHBOARD)


async def next_event_or_login(tab, name):
    """The tab's next event; a tab whose session ended logs in again."""
    try:
        await tab.post('refresh', 'IWLink19')
        if tab.title == LOGIN:
            await log_in(tab, name)
        else:
            tab.expect(DASHBOARD)
        return True
    except Failure as failure:
        print(f'  tab after the pressure: {failure}')
        return False


async def keep_working(tabs, deadline, counts):
    """The tabs' events during the pressure, which may fail: counted, not a goal."""
    async def work(tab):
        while time.time() < deadline:
            counts['tab events during the pressure'] += 1
            try:
                await tab.post('refresh', 'IWLink19')
                tab.expect(DASHBOARD)
            except Failure:
                counts['tab events that failed during the pressure'] += 1
            await asyncio.sleep(0.2)

    await asyncio.gather(*[work(tab) for tab in tabs])


def file_limit(options):
    folder = tempfile.mkdtemp(prefix='brimcade-file-limit-')
    make_folder(options.build, folder, options.calls, 1000)
    set_port(folder, options.port + 1)
    server, address = start_server(options.build, folder, open_files=options.open_files)
    rng = random.Random(options.seed)
    counts = {name: 0 for name in ('could not connect', 'closed without an answer',
                                   'reset without an answer', 'no answer within 10 s')}
    waits = {}
    work = {'tab events during the pressure': 0, 'tab events that failed during the pressure': 0}
    names = [['admin', 'manager'][n % 2] for n in range(options.tabs)]
    try:
        picture = first_picture(address)

        async def run():
            tabs = [Tab(address, Stats(), Browser()) for _ in names]
            await asyncio.gather(*[log_in(tab, name) for tab, name in zip(tabs, names)])
            started = time.time()
            await asyncio.gather(
                churn(address, picture, options.connections, options.seconds, rng, counts, waits),
                keep_working(tabs, started + options.seconds, work))
            await asyncio.sleep(1)
            after = await asyncio.gather(*[next_event_or_login(tab, name)
                                           for tab, name in zip(tabs, names)])
            fresh = Tab(address, Stats(), Browser())
            try:
                await log_in(fresh, 'admin')
                new_login = True
            except Failure as failure:
                print(f'  new login after the pressure: {failure}')
                new_login = False
            for tab in tabs + [fresh]:
                tab.close()
            return after, new_login

        after, new_login = asyncio.run(run())
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
    unanswered = sum(counts[name] for name in ('closed without an answer', 'reset without an answer',
                                                'no answer within 10 s'))
    total = sum(counts.values())
    print(f'== file limit: open-file limit {options.open_files}, {options.connections} clients '
          f'opening connections for {options.seconds} s (each holds its connection 0-1 s), '
          f'{options.tabs} logged-in tabs')
    print(f'connections: {total}')
    for name, value in sorted(counts.items()):
        print(f'  {name}: {value}')
    for status, values in sorted(waits.items()):
        print(f'answer {status} after connecting: median {percentile(values, 0.5) * 1000:.1f} ms, '
              f'p99 {percentile(values, 0.99) * 1000:.1f} ms, max {max(values) * 1000:.1f} ms')
    for name, value in work.items():
        print(f'{name}: {value}')
    print(f'tabs whose next event or login worked after the pressure: {sum(after)} of {len(after)}')
    print(f'a new login after the pressure: {"worked" if new_login else "failed"}')
    shutil.rmtree(folder, ignore_errors=True)
    failed = unanswered or counts['could not connect'] or not all(after) or not new_login
    return 1 if options.check and failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('figure', choices=['crash', 'file-limit'])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build'))
    parser.add_argument('--calls', type=int, default=2000)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--port', type=int, default=18510, help='crash; file-limit uses the next one')
    parser.add_argument('--check', action='store_true', help='exit 1 when a goal is missed')
    parser.add_argument('--cycles', type=int, default=25)
    parser.add_argument('--beside', type=int, default=4, help='crash: other plays at once')
    parser.add_argument('--converter-seconds', type=float, default=0.5)
    parser.add_argument('--open-files', type=int, default=256)
    parser.add_argument('--connections', type=int, default=400, help='file limit: clients at once')
    parser.add_argument('--seconds', type=int, default=30)
    parser.add_argument('--tabs', type=int, default=20)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    sys.exit(crash(options) if options.figure == 'crash' else file_limit(options))


if __name__ == '__main__':
    main()
