#!/usr/bin/env python3
"""Clients of the web benchmark, on loopback only.

  clients.py visitors ADDRESS COUNT        new visitors one after another (each a new connection
                                           and GET / without a cookie); prints the latencies
  clients.py hold ADDRESS IDLE SLOW SECS   IDLE keep-alive connections that made one request and
                                           then wait, and SLOW connections that send a header one
                                           byte a second; prints "ready" once all are open, then
                                           holds them SECS seconds
  clients.py wait ADDRESS COUNT SECS       COUNT sessions whose start waits SECS seconds in the
                                           server (GET /?Wait=SECS); prints "sent", ends when all
                                           are answered
  clients.py sessions ADDRESS COUNT        starts COUNT sessions (a start page and its first
                                           event); prints "KEY SESSION TOKEN" for each
"""
import re
import socket
import sys
import threading
import time


def connect(address):
    host, port = address.split(':')
    connection = socket.create_connection((host, int(port)), timeout=120)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return connection


def read_answer(connection):
    """Reads one answer with a Content-Length; returns its head and body."""
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError('closed before the answer')
        data += chunk
    head, body = data.split(b'\r\n\r\n', 1)
    length = 0
    for line in head.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value)
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError('closed inside the answer')
        body += chunk
    return head.decode('latin-1'), body.decode('utf-8', 'replace')


def get(connection, target, close=False):
    extra = 'Connection: close\r\n' if close else ''
    connection.sendall(f'GET {target} HTTP/1.1\r\nHost: bench\r\n{extra}\r\n'.encode())
    return read_answer(connection)[0]


def post(connection, key, body):
    connection.sendall((f'POST / HTTP/1.1\r\nHost: bench\r\nCookie: QVKEY={key}\r\n'
                        'Content-Type: application/x-www-form-urlencoded\r\n'
                        f'Content-Length: {len(body)}\r\n\r\n{body}').encode())
    return read_answer(connection)[1]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def visitors(address, count):
    latencies = []
    for _ in range(int(count)):
        start = time.perf_counter()
        with connect(address) as connection:
            head = get(connection, '/', close=True)
        latencies.append((time.perf_counter() - start) * 1000)
        if ' 200 ' not in head.split('\r\n')[0]:
            sys.exit('a new visitor got: ' + head.split('\r\n')[0])
    print(f'{len(latencies)} new visitors: p50 {percentile(latencies, 0.5):.1f} ms, '
          f'p99 {percentile(latencies, 0.99):.1f} ms, max {max(latencies):.1f} ms')


def hold(address, idle, slow, seconds):
    held = []
    for _ in range(int(idle)):
        connection = connect(address)
        get(connection, '/pic/0')
        held.append(connection)
    dribbling = []
    for _ in range(int(slow)):
        connection = connect(address)
        connection.sendall(b'GET / HTTP/1.1\r\nHost: bench\r\nX-Slow: ')
        dribbling.append(connection)
    print('ready', flush=True)
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        time.sleep(1)
        for connection in dribbling:
            try:
                connection.sendall(b'x')
            except OSError:
                pass


def wait(address, count, seconds):
    def one(connection):
        get(connection, f'/?Wait={seconds}', close=True)
        connection.close()

    connections = [connect(address) for _ in range(int(count))]
    threads = [threading.Thread(target=one, args=(c,)) for c in connections]
    for thread in threads:
        thread.start()
    time.sleep(0.5)  # the requests are on their way; the server starts their waits
    print('sent', flush=True)
    for thread in threads:
        thread.join()


def sessions(address, count):
    with connect(address) as connection:
        head = get(connection, '/')
        key = re.search(r'(?im)^set-cookie: QVKEY=([0-9a-f]+)', head).group(1)
        for _ in range(int(count)):
            page = post(connection, key, '__event=&__start=')
            field = lambda name: re.search(f'name="{name}" value="([0-9a-f]+)"', page).group(1)
            print(key, field('__session'), field('__page'))


if __name__ == '__main__':
    commands = {'visitors': visitors, 'hold': hold, 'wait': wait, 'sessions': sessions}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
