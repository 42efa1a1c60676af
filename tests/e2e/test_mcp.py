"""quillon mcp end to end: request lines in, exact response lines out."""
import concurrent.futures
import os
import re
import select
import subprocess
import threading
import time
import unittest

import quillon_e2e

INIT_RESULT = ('"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",'
               '"serverInfo":{"name":"quillon","version":"1.0.0"}}')
TOOLS = ('{"tools":[{"description":"Search active GeM and CPPP tenders with sub-0.1ms latency and budget filters.",'
         '"inputSchema":{"properties":{@LIMIT@,"min_value_inr":{"type":"number"},@OFFSET@,'
         '"query":{"type":"string"}},"type":"object"},'
         '"name":"tender_search"},{"description":"List 50+ bank NPA auction properties with up to 42% discount.",'
         '"inputSchema":{"properties":{@LIMIT@,@OFFSET@},"type":"object"},"name":"tender_list_auctions"},'
         '{"description":"Dispatch immediate sub-1s '
         'WhatsApp tender alert and sign into Merkle audit spine.","inputSchema":{"properties":{"phone":{"type":'
         '"string"},"tender_id":{"type":"string"}},"required":["tender_id","phone"],"type":"object"},"name":'
         '"tender_dispatch_whatsapp"},{"description":"Run 3-second GST 2B GSTR purchase reconciliation.",'
         '"inputSchema":{"properties":{"invoice_count":{"type":"integer"}},"type":"object"},'
         '"name":"tender_reconcile_gst"},{"description":"Match a purchase register (CSV) against a GSTR-2B statement '
         '(the portal\'s JSON), invoice by invoice: exact matches, mismatches, suggestions, the supplier\'s other '
         'GSTIN, what is missing on either side.","inputSchema":{"properties":{"books_path":{"type":"string"},'
         '"date_window":{"default":10,"maximum":3660,"minimum":0,"type":"integer"},"gstr2b_path":{"type":"string"},'
         '"tolerance":{"default":1,"minimum":0,"type":"number"}},"required":["books_path","gstr2b_path"],'
         '"type":"object"},"name":"gst_reconcile_files"}]}'
         # The paging members of the two lists' schemas.
         ).replace("@LIMIT@", '"limit":{"default":100,"maximum":1000,"minimum":1,"type":"integer"}'
         ).replace("@OFFSET@", '"offset":{"default":0,"minimum":0,"type":"integer"}')


def init(id_text):
    return '{"id":%s,"jsonrpc":"2.0",%s}' % (id_text, INIT_RESULT)


def not_found(id_text):
    return '{"error":{"code":-32601,"message":"Method not found"},"id":%s,"jsonrpc":"2.0"}' % id_text


def tool_result(id_text, payload, failed=False):
    text = payload.replace('\\', '\\\\').replace('"', '\\"')
    tail = ',"isError":true' if failed else ''
    return '{"id":%s,"jsonrpc":"2.0","result":{"content":[{"text":"%s","type":"text"}]%s}}' % (id_text, text, tail)


def reconciled(count, matched):
    return ('{"audit_compliance":"DPEA_RULE_65B_CERTIFIED","exact_matched_itc":%d,"mismatch_count":%d,'
            '"reconciliation_time_ms":3.4,"status":"RECONCILIATION_COMPLETE","total_purchases_scanned":%d}'
            % (matched, count - matched, count))


def reconcile_call(arguments):
    return ('{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"tender_reconcile_gst",'
            '"arguments":%s}}' % arguments)


INITIALIZE = '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'

# (case, input bytes, exact output lines). Every case runs in a fresh process
# that must end with status 0 and nothing on standard error.
EXCHANGES = [
    ('initialize', INITIALIZE + '\n', [init('1')]),
    ('ping gets an empty result', '{"jsonrpc":"2.0","id":"a","method":"ping"}\n',
     ['{"id":"a","jsonrpc":"2.0","result":{}}']),
    ('resources/list is outside the table', '{"jsonrpc":"2.0","id":"a","method":"resources/list"}\n',
     [not_found('"a"')]),
    ('a byte-order mark before a request is not JSON white space', '\ufeff' + INITIALIZE + '\n' + INITIALIZE + '\n',
     [init('1')]),
    ('server/discover probe with a string id', '{"jsonrpc":"2.0","id":"discover-1","method":"server/discover",'
     '"params":{}}\n', [not_found('"discover-1"')]),
    ('tools/list', '{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n', ['{"id":2,"jsonrpc":"2.0","result":%s}' % TOOLS]),
    ('unknown tool is a failed result', '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x"}}\n',
     ['{"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\\"error\\":\\"Tool \'x\' not found\\"}",'
      '"type":"text"}],"isError":true}}']),
    ('tools/call without params', '{"id":3,"method":"tools/call"}\n',
     [tool_result('3', '{"error":"Tool \'\' not found"}', failed=True)]),
    ('tools/call with params not an object', '{"id":3,"method":"tools/call","params":"tender_search"}\n',
     [tool_result('3', '{"error":"Tool \'\' not found"}', failed=True)]),
    ('tool name in another letter case', '{"id":3,"method":"tools/call","params":{"name":"Tender_Search"}}\n',
     [tool_result('3', '{"error":"Tool \'Tender_Search\' not found"}', failed=True)]),
    ('unknown tender', '{"id":4,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",'
     '"arguments":{"tender_id":"GEM/0000/X/1","phone":"+91"}}}\n',
     [tool_result('4', '{"error":"Tender ID \'GEM/0000/X/1\' not found"}', failed=True)]),
    ('notifications are never answered', '{"jsonrpc":"2.0","method":"notifications/initialized"}\n'
     '{"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}}\n' + INITIALIZE + '\n', [init('1')]),
    ('a batch array gets one -32601 with a null id', '[%s,%s]\n' % (INITIALIZE, INITIALIZE), [not_found('null')]),
    ('blank lines are skipped', '\n \t \n\u3000\n\u00a0\u2003\r\n' + INITIALIZE + '\n', [init('1')]),
    ('hello, then a valid request', 'hello\n' + INITIALIZE + '\n', [init('1')]),
    ('two requests on one line, or one split over two', INITIALIZE + INITIALIZE + '\n{"id":1,\n"method":"ping"}\n',
     []),
    ('CR LF', INITIALIZE + '\r\n' + INITIALIZE + '\n', [init('1'), init('1')]),
    ('missing final LF', INITIALIZE + '\n{"id":2,"method":"initialize"}', [init('1'), init('2')]),
    ('ids echoed as values', ''.join('{"jsonrpc":"2.0","id":%s,"method":"resources/list"}\n' % i
                                     for i in ['7', '-3', '"7"', '1.50', '1e2', '{"k":[1]}', 'null']),
     [not_found(i) for i in ['7', '-3', '"7"', '1.5', '100.0', '{"k":[1]}', 'null']]),
    ('letter case and spaces in method names',
     '{"id":1,"method":"Initialize"}\n{"id":2,"method":"tools/List"}\n{"id":3,"method":" initialize"}\n'
     '{"id":4,"method":"initialize "}\n', [not_found(i) for i in '1234']),
    ('jsonrpc 1.0 or absent', '{"jsonrpc":"1.0","id":1,"method":"initialize"}\n{"id":2,"method":"initialize"}\n',
     [init('1'), init('2')]),
    ('duplicate id keeps the later', '{"jsonrpc":"2.0","id":1,"id":2,"method":"initialize"}\n', [init('2')]),
    ('duplicate ids on two lines are both answered', INITIALIZE + '\n' + INITIALIZE + '\n', [init('1'), init('1')]),
    ('127 levels answered, 128 skipped', '[' * 127 + ']' * 127 + '\n' + '[' * 128 + ']' * 128 + '\n'
     + '{"id":%s,"method":"resources/list"}\n' % ('[' * 126 + ']' * 126), [not_found('null'), not_found('[' * 126 + ']' * 126)]),
    ('very deep nesting cannot exhaust the stack', '[' * 1000000 + '\n' + '{"a":' * 100000 + '\n' + INITIALIZE,
     [init('1')]),
    ('reconciliation argument defaults', '\n'.join(reconcile_call(a) for a in
     ['{"invoice_count":1000}', '{"invoice_count":1000.0}', '{"invoice_count":-5}', '{"invoice_count":"1000"}',
      '{}']) + '\n', [tool_result('9', reconciled(1000, 960))] + [tool_result('9', reconciled(500, 480))] * 4),
    ('arguments given as an array', reconcile_call('[1000]') + '\n', [tool_result('9', reconciled(500, 480))]),
    ('search: integer and float minimum agree, a string minimum reads as 0.0',
     ''.join('{"id":%d,"method":"tools/call","params":{"name":"tender_search","arguments":{"query":"e",'
             '"min_value_inr":%s}}}\n' % (n, v) for n, v in [(1, '100000000'), (2, '100000000.0'), (3, '"100000000"')]),
     None),  # checked by test_search_minimum below
    ('tools/call before initialize is answered the same', reconcile_call('{}') + '\n' + INITIALIZE + '\n'
     + reconcile_call('{}') + '\n', [tool_result('9', reconciled(500, 480)), init('1'),
                                     tool_result('9', reconciled(500, 480))]),
]

DISPATCH = ('{"id":%d,"method":"tools/call","params":{"name":"tender_dispatch_whatsapp",'
            '"arguments":{"tender_id":"GEM/2026/B/89410"%s}}}\n')
DISPATCH_LINE = re.compile(
    r'\{"id":(\d+),"jsonrpc":"2\.0","result":\{"content":\[\{"text":"\{\\"estimated_value_inr\\":85000000\.0,'
    r'\\"latency_microseconds\\":18,\\"merkle_audit_hash\\":\\"([0-9a-f]{64})\\",\\"recipient\\":\\"([^"\\]*)\\",'
    r'\\"status\\":\\"DISPATCHED_IN_SUB_1_SECOND\\",\\"tender_id\\":\\"GEM/2026/B/89410\\",'
    r'\\"timestamp\\":\\"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00\\"\}","type":"text"\}\]\}\}')


def mcp(stdin_bytes):
    return quillon_e2e.run(['mcp'], stdin_bytes=stdin_bytes)


def peak_rss_mib(pid, done):
    """Samples the process's own high-water mark of resident memory until `done` is set or the process
    is gone. VmHWM starts afresh at exec, where getrusage's figure still holds the forking parent's pages."""
    peak = 0
    while not done.is_set():
        try:
            with open('/proc/%d/status' % pid) as status:
                peak = max([peak] + [int(line.split()[1]) for line in status if line.startswith('VmHWM:')])
        except (FileNotFoundError, ProcessLookupError):
            break
        time.sleep(0.005)
    return peak / 1024


def mcp_streamed(pieces):
    """Runs quillon mcp with standard input written piece by piece from a thread, so that a
    huge input never sits in this process whole. Returns (stdout, stderr, status, peak RSS in MiB)."""
    proc = subprocess.Popen([quillon_e2e.BINARY, 'mcp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)

    def feed():
        try:
            for piece in pieces:
                proc.stdin.write(piece)
            proc.stdin.close()
        except BrokenPipeError:
            pass  # the server ended first, which the caller checks

    done = threading.Event()
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        writer = pool.submit(feed)
        peak = pool.submit(peak_rss_mib, proc.pid, done)
        stdout = proc.stdout.read()
        stderr = proc.stderr.read()
        done.set()
        writer.result()
        proc.wait(timeout=30)
    proc.stdout.close()
    proc.stderr.close()
    return stdout, stderr, proc.returncode, peak.result()


class McpExchanges(unittest.TestCase):
    def test_exact_lines(self):
        for name, text, expected in EXCHANGES:
            if expected is None:
                continue
            with self.subTest(name):
                done = mcp(text.encode())
                self.assertEqual(done.stdout.decode().split('\n'), expected + [''], name)
                self.assertEqual((done.returncode, done.stderr), (0, b''), name)

    def test_search_minimum(self):
        text = next(t for n, t, _ in EXCHANGES if n.startswith('search:'))
        lines = mcp(text.encode()).stdout.decode().splitlines()
        self.assertEqual(len(lines), 3)
        payloads = [line.split('"text":"', 1)[1].split('","type"', 1)[0] for line in lines]
        self.assertEqual(payloads[0], payloads[1], 'integer and float minimum')
        self.assertEqual(payloads[0].count('tender_id'), 1)
        self.assertEqual(payloads[2].count('tender_id'), 3, 'a string minimum searches with 0.0')

    def test_dispatch_grows_the_spine_even_as_a_notification(self):
        notify = DISPATCH.replace('"id":%d,', '') % ''
        text = DISPATCH % (1, ',"phone":"+919876543210"') + notify + DISPATCH % (2, '')
        done = mcp(text.encode())
        lines = done.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, done.stdout)
        matches = [DISPATCH_LINE.fullmatch(line) for line in lines]
        self.assertTrue(all(matches), lines)
        self.assertEqual([m.group(1) for m in matches], ['1', '2'])
        self.assertEqual([m.group(3) for m in matches], ['+919876543210', ''], 'absent phone is the empty string')
        # A fresh process starts a fresh spine, so its first hash is known;
        # the notification in between must have moved the chain on.
        alone = DISPATCH_LINE.fullmatch(mcp((DISPATCH % (1, '')).encode()).stdout.decode().rstrip('\n'))
        self.assertEqual(matches[0].group(2), alone.group(2))
        self.assertNotEqual(matches[1].group(2), alone.group(2))


def expect_system_error(test, done, linux_text):
    """Status 1 and the system's text for the error: Linux's exact words, or
    under Wine the Windows text, whose words differ by version and language."""
    test.assertEqual(done.returncode, 1)
    if quillon_e2e.WINE:
        test.assertRegex(done.stderr, rb'^Error: [^\n]+\n$')
    else:
        test.assertEqual(done.stderr, b'Error: ' + linux_text + b'\n')


class McpStream(unittest.TestCase):
    def test_invalid_utf8_ends_the_run_after_earlier_lines(self):
        for name, bad in [('byte FF', b'\xff'), ('inside a string', b'{"id":"\xc3"}'), ('surrogate', b'\xed\xa0\x80'),
                          ('in a blank line', b' \x85 '), ('last line without LF', b'\xe2\x82')]:
            with self.subTest(name):
                done = mcp(INITIALIZE.encode() + b'\n' + bad + b'\n' + INITIALIZE.encode() + b'\n'
                           if name != 'last line without LF' else INITIALIZE.encode() + b'\n' + bad)
                self.assertEqual(done.stdout.decode(), init('1') + '\n', name)
                self.assertEqual(done.stderr, b'Error: stream did not contain valid UTF-8\n', name)
                self.assertEqual(done.returncode, 1, name)

    def test_a_line_past_the_limit_is_dropped_in_bounded_memory(self):
        mib = 1 << 20
        request = lambda n: ('{"jsonrpc":"2.0","id":%d,"method":"initialize"}\n' % n).encode()
        # 101 MiB with no LF, as `quillon mcp < /dev/zero` would stream it; the
        # bad byte lies far past the limit, where the line is no longer held.
        long_line = lambda fill, bad: [request(1)] + [fill * mib] * 60 + [bad] + [fill * mib] * 41 + [b'\n', request(2)]
        # A request padded with blanks to a given length before its line ending.
        padded = lambda n, length, ending=b'\n': request(n)[:-1].ljust(length) + ending
        cases = [
            ('a request of exactly 4 MiB is answered, one byte more is not',
             [padded(1, 4 * mib), padded(2, 4 * mib + 1), request(3)], init('1') + '\n' + init('3') + '\n', b'', 0),
            ('the same with CR LF endings',
             [padded(1, 4 * mib, b'\r\n'), padded(2, 4 * mib + 1, b'\r\n'), request(3)],
             init('1') + '\n' + init('3') + '\n', b'', 0),
            ('NUL bytes', long_line(b'\0', b''), init('1') + '\n' + init('2') + '\n', b'', 0),
            ('JSON text', long_line(b'[', b'{'), init('1') + '\n' + init('2') + '\n', b'', 0),
            ('an invalid byte inside', long_line(b'x', b'\xc3('), init('1') + '\n',
             b'Error: stream did not contain valid UTF-8\n', 1),
        ]
        def one_request_then_a_pause():
            yield request(1)
            time.sleep(0.3)  # several samples of the settled process

        # 64 MB for a plain build, which settles near 10 MB after one request;
        # a sanitizer build's shadow memory raises its own start by far more.
        start_mib = mcp_streamed(one_request_then_a_pause())[3]
        ceiling_mib = 64 + max(0.0, start_mib - 16)
        for name, pieces, stdout, stderr, status in cases:
            with self.subTest(name):
                got_out, got_err, got_status, peak_mib = mcp_streamed(pieces)
                self.assertEqual((got_out.decode(), got_err, got_status), (stdout, stderr, status), name)
                self.assertLess(peak_mib, ceiling_mib, name)

    def test_the_worst_lines_cost_what_a_plain_line_of_their_length_costs(self):
        """Each of these 4 MiB lines once took time or memory far out of proportion to its length: many
        argument names, and an id that is a huge array. Each is held to the same members under a key that
        nobody reads, in the same run."""
        mib = 1 << 20

        def line(id_text, arguments, ignored=b'null'):
            return (b'{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"tender_reconcile_gst",'
                    b'"arguments":%s},"ignored":%s}\n' % (id_text, arguments, ignored))

        names = b'{' + b','.join(b'"a%d":0' % i for i in range(350000)) + b'}'
        empties = b'[' + b','.join([b'{}'] * 1380000) + b']'
        cases = [  # name, the line, the same members where nobody reads them, the id answered
            ('350,000 argument names', line(b'7', names), line(b'7', b'{}', names), '7'),
            ('an id of 1,380,000 empty objects', line(empties, b'{}'), line(b'7', b'{}', empties), empties.decode()),
        ]
        start_mib = mcp_streamed([line(b'1', b'{}')])[3]
        ceiling_mib = start_mib + 64
        for name, worst, plain, id_text in cases:
            with self.subTest(name):
                self.assertLess(len(worst), 4 * mib, name)
                timings = []
                for text, answered_id in [(worst, id_text), (plain, '7')]:
                    begun = time.monotonic()
                    out, err, status, peak = mcp_streamed([text])
                    timings.append(time.monotonic() - begun)
                    self.assertEqual((out.decode(), err, status),
                                     (tool_result(answered_id, reconciled(500, 480)) + '\n', b'', 0), name)
                    self.assertLess(peak, ceiling_mib, name)
                # Linear in the line: a small multiple of the plain line's time, whatever the machine's pace.
                self.assertLess(timings[0], 4 * timings[1] + 0.5, '%s: %r' % (name, timings))

    def test_end_of_input_in_every_form_is_success(self):
        for name, stdin in [('empty input', subprocess.DEVNULL), ('closed stdin', None)]:
            with self.subTest(name):
                if quillon_e2e.WINE and stdin is None:
                    # The platform unit test covers a missing handle on Windows.
                    self.skipTest('cannot run under Wine: Wine itself opens a file on a closed descriptor 0, '
                                  'so quillon.exe is handed one of Wine\'s handles instead of none')
                done = subprocess.run([quillon_e2e.BINARY, 'mcp'], stdin=stdin, capture_output=True, timeout=30,
                                      preexec_fn=(lambda: os.close(0)) if stdin is None else None)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b'', b''), name)

    def test_reader_gone_is_success(self):
        # The client may stop reading before the first answer or in the middle
        # of a run; either way the server ends quietly, however much input is left.
        for name, answers_read in [('before the first answer', 0), ('mid-run', 100)]:
            with self.subTest(name), subprocess.Popen([quillon_e2e.BINARY, 'mcp'], stdin=subprocess.PIPE,
                                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                      env=quillon_e2e.clean_environment()) as proc:
                try:
                    proc.stdin.write((INITIALIZE + '\n').encode() * answers_read)
                    proc.stdin.flush()
                    for _ in range(answers_read):
                        self.assertEqual(proc.stdout.readline().decode(), init('1') + '\n', name)
                    proc.stdout.close()
                    proc.stdin.write((INITIALIZE + '\n').encode() * 10000)
                    proc.stdin.close()
                except BrokenPipeError:
                    pass
                self.assertEqual(proc.wait(timeout=30), 0, name)
                self.assertEqual(proc.stderr.read(), b'', name)

    def test_write_error_ends_the_run_with_the_system_message(self):
        with open('/dev/full', 'wb') as full:
            done = subprocess.run([quillon_e2e.BINARY, 'mcp'], input=(INITIALIZE + '\n' + INITIALIZE + '\n').encode(),
                                  stdout=full, stderr=subprocess.PIPE, timeout=30)
        expect_system_error(self, done, b'No space left on device')

    def test_read_error_ends_the_run_with_the_system_message(self):
        directory = os.open('/', os.O_RDONLY)
        try:
            done = subprocess.run([quillon_e2e.BINARY, 'mcp'], stdin=directory, capture_output=True, timeout=30)
        finally:
            os.close(directory)
        self.assertEqual(done.stdout, b'')
        expect_system_error(self, done, b'Is a directory')

    def test_answers_each_line_before_reading_the_next(self):
        # A client waits for each answer before it writes again; a server
        # that buffered its output or read ahead would hang here.
        with subprocess.Popen([quillon_e2e.BINARY, 'mcp'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as proc:
            try:
                for i in range(3):
                    proc.stdin.write(('{"id":%d,"method":"initialize"}\n' % i).encode())
                    proc.stdin.flush()
                    ready, _, _ = select.select([proc.stdout], [], [], 30)
                    self.assertTrue(ready, 'no answer to line %d while the client waits' % i)
                    self.assertEqual(proc.stdout.readline().decode(), init(str(i)) + '\n')
            finally:
                proc.stdin.close()
                try:
                    proc.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    proc.kill()
            self.assertEqual(proc.returncode, 0)
            self.assertEqual(proc.stdout.read() + proc.stderr.read(), b'')

if __name__ == '__main__':
    quillon_e2e.main()
