#!/usr/bin/env python3
"""`kelvora --report` against a database written byte by byte: the rows of a
period per day and address, in JSON, CSV and as a table; the command line's
errors; and that nothing is ever written beside the database.

    report_cli.py KELVORA
"""
import csv
import datetime
import io
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import kelvora_cli  # noqa: E402
from kelvora_db import Record, write  # noqa: E402

D = datetime.date
BIG = 5 * 2**30 + 123  # past what 32 bits hold

# November 2011: two addresses; 10.0.0.9 twice on the 16th (the database can
# hold that after a crash and a restart the same day); days either side of
# the month's ends; an address that sorts after 10.0.0.9 as a number but
# before it as text.
RECORDS = [
    Record('10.0.0.9', D(2011, 10, 31), 100.0, 10, 0, 1, 2),
    Record('10.0.0.9', D(2011, 11, 1), 3600.0, 1500, 0, 1048576, 2048, [500, 1500]),
    Record('10.0.0.10', D(2011, 11, 16), 59.5, 70000, 0, BIG, 7, [70000]),
    Record('10.0.0.9', D(2011, 11, 16), 600.0, 2000, 0, 1000, 10),
    Record('192.168.0.1', D(2011, 11, 16), 10.0, 5, 0, 3, 4),
    Record('10.0.0.9', D(2011, 11, 16), 0.25, 9000, 0, 24, 6),
    Record('10.0.0.9', D(2011, 11, 30), 86399.0, 1, 0, 5, 5),
    Record('10.0.0.9', D(2011, 12, 1), 1.0, 1, 0, 99, 99),
]

NOVEMBER = [
    {'date': '2011-11-01', 'address': '10.0.0.9', 'received': 1048576, 'sent': 2048,
     'online_seconds': 3600.0, 'max_speed': 1500},
    {'date': '2011-11-16', 'address': '10.0.0.9', 'received': 1024, 'sent': 16,
     'online_seconds': 600.25, 'max_speed': 9000},
    {'date': '2011-11-16', 'address': '10.0.0.10', 'received': BIG, 'sent': 7,
     'online_seconds': 59.5, 'max_speed': 70000},
    {'date': '2011-11-16', 'address': '192.168.0.1', 'received': 3, 'sent': 4,
     'online_seconds': 10.0, 'max_speed': 5},
    {'date': '2011-11-30', 'address': '10.0.0.9', 'received': 5, 'sent': 5,
     'online_seconds': 86399.0, 'max_speed': 1},
]


class ReportFixture(kelvora_cli.ProgramFixture):
    records = RECORDS

    def report(self, *args):
        return self.output('--database', self.db, *args)


class AppsReport(ReportFixture):
    """The applications' records in their file beside the database."""

    def setUp(self):
        super().setUp()
        self.apps = os.path.splitext(self.db)[0] + '.apps'
        day = lambda y, m, d: (datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days
        with open(self.apps, 'w') as f:
            f.write('kelvora-apps 1\n')
            f.write('%d\t100\t10\tfirefox\n' % day(2011, 10, 31))
            f.write('%d\t8400000\t123\tfirefox\n' % day(2011, 11, 16))
            f.write('%d\t5\t6\torg.kde.konsole\n' % day(2011, 11, 16))
            f.write('%d\t7\t8\ta,b "c"\n' % day(2011, 11, 30))

    def test_json_and_csv_of_a_period(self):
        period = ['--from', '2011-11-01', '--to', '2011-11-30']
        got = json.loads(self.report('--report', '--apps', '--json', *period))
        self.assertEqual(got, {'apps': [
            {'date': '2011-11-16', 'app': 'firefox', 'received': 8400000, 'sent': 123},
            {'date': '2011-11-16', 'app': 'org.kde.konsole', 'received': 5, 'sent': 6},
            {'date': '2011-11-30', 'app': 'a,b "c"', 'received': 7, 'sent': 8},
        ]})
        rows = list(csv.DictReader(io.StringIO(self.report('--report', '--apps', '--csv', *period))))
        self.assertEqual([(r['date'], r['app'], int(r['received']), int(r['sent'])) for r in rows],
                         [(a['date'], a['app'], a['received'], a['sent']) for a in got['apps']])
        table = self.report('--report', '--apps', *period)
        self.assertIn('org.kde.konsole', table)
        self.assertIn('Итого', table)

    def test_no_records_is_an_empty_report(self):
        os.remove(self.apps)
        self.assertEqual(json.loads(self.report('--report', '--apps', '--json')), {'apps': []})

    def test_a_foreign_file_is_an_error(self):
        with open(self.apps, 'w') as f:
            f.write('not records\n')
        result = self.run_program('--database', self.db, '--report', '--apps', '--json')
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b'')
        self.assertIn(b'.apps', result.stderr)


class Report(ReportFixture):
    def test_json_rows_per_day_and_address(self):
        cases = [
            (['--from', '2011-11-01', '--to', '2011-11-30'], NOVEMBER),
            (['--from', '2011-11-16', '--to', '2011-11-16'], NOVEMBER[1:4]),
            (['--from', '2011-11-01', '--to', '2011-11-30', '--address', '10.0.0.10'], NOVEMBER[2:3]),
            (['--from', '2011-11-02', '--to', '2011-11-15'], []),
            # One end alone keeps the period in that end's month.
            (['--from', '2011-11-16'], NOVEMBER[1:]),
            (['--to', '2011-11-01'], NOVEMBER[:1]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                document = json.loads(self.report('--report', '--json', *args))
                self.assertEqual(list(document), ['records'])
                self.assertEqual(document['records'], expected)

    def test_csv_reads_back_as_the_json(self):
        text = self.report('--report', '--csv', '--from', '2011-11-01', '--to', '2011-11-30')
        rows = list(csv.DictReader(io.StringIO(text)))
        self.assertEqual(list(rows[0]), ['date', 'address', 'received', 'sent', 'online_seconds', 'max_speed'])
        converted = [{k: (v if k in ('date', 'address') else float(v) if k == 'online_seconds' else int(v))
                      for k, v in row.items()} for row in rows]
        self.assertEqual(converted, NOVEMBER)

    def test_table_in_the_programs_texts_with_a_total_line(self):
        # Whole lines: dates and addresses start under their captions, the
        # numbers end under theirs. The sums: 5 GiB + 1030 bytes, 27 bytes
        # sent, the online times, the highest speed.
        self.assertEqual(self.report('--report', '--from', '2011-11-16', '--to', '2011-11-16').splitlines(), [
            'Дата        IP           Получено  Отправлено    Всего  Длительность  Макс. скорость',
            '2011.11.16  10.0.0.9      1.00 Kb        16 b  1.02 Kb      00:10:00     8.79 Kb/sec',
            '2011.11.16  10.0.0.10     5.00 Gb         7 b  5.00 Gb      00:00:59    68.36 Kb/sec',
            '2011.11.16  192.168.0.1       3 b         4 b      7 b      00:00:10         5 b/sec',
            '-' * 84,
            'Итого                     5.00 Gb        27 b  5.00 Gb      00:11:09    68.36 Kb/sec',
        ])

    def test_table_columns_are_as_wide_as_their_widest_text(self):
        # A caption wider than every value, and values wider than their caption.
        write(self.db, [Record('10.0.0.1', D(2012, 1, 2), 1.0, 0, 0, 5, 6),
                        Record('255.255.255.255', D(2012, 1, 2), 360000.0, 2**31 - 1, 0, BIG, BIG)])
        self.assertEqual(self.report('--report', '--from', '2012-01-02', '--to', '2012-01-02').splitlines(), [
            'Дата        IP               Получено  Отправлено     Всего  Длительность  Макс. скорость',
            '2012.01.02  10.0.0.1              5 b         6 b      11 b      00:00:01         0 b/sec',
            '2012.01.02  255.255.255.255   5.00 Gb     5.00 Gb  10.00 Gb     100:00:00     2.00 Gb/sec',
            '-' * 89,
            'Итого                         5.00 Gb     5.00 Gb  10.00 Gb     100:00:01     2.00 Gb/sec',
        ])

    def test_the_to_day_is_in_the_period(self):
        # Across a month's end, and at the start of a month given alone.
        cases = [
            (['--from', '2011-10-31', '--to', '2011-11-01'], [('2011-10-31', '1'), ('2011-11-01', '1048576')]),
            (['--to', '2011-12-01'], [('2011-12-01', '99')]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                rows = list(csv.DictReader(io.StringIO(self.report('--report', '--csv', *args))))
                self.assertEqual([(row['date'], row['received']) for row in rows], expected)

    def test_one_days_records_give_its_highest_speed_wherever_it_stands(self):
        # The highest first, a lower one last: neither the first nor the last
        # record's speed, nor a sum, is the day's.
        write(self.db, [Record('10.2.0.1', D(2012, 3, 5), 1.0, 9000, 0, 1, 1),
                        Record('10.2.0.1', D(2012, 3, 5), 1.0, 500, 0, 1, 1),
                        Record('10.2.0.1', D(2012, 3, 5), 1.0, 2000, 0, 1, 1)])
        text = self.report('--report', '--csv', '--from', '2012-03-05', '--to', '2012-03-05')
        self.assertEqual([row['max_speed'] for row in csv.DictReader(io.StringIO(text))], ['9000'])

    def test_default_period_is_the_current_month(self):
        today = datetime.date.today()
        write(self.db, [Record('10.1.1.1', today, 1.0, 0, 0, 11, 22),
                        Record('10.1.1.1', today.replace(day=1) - datetime.timedelta(days=1), 1.0, 0, 0, 33, 44)])
        records = json.loads(self.report('--json'))['records']
        self.assertEqual([(r['date'], r['received']) for r in records], [(today.isoformat(), 11)])

    def test_database_where_the_window_keeps_it(self):
        # A program whose folder is not writable reads from the data folder, and makes none.
        program = os.path.join(self.work, 'bin', 'kelvora')
        os.makedirs(os.path.dirname(program))
        shutil.copy(kelvora_cli.BINARY, program)
        os.makedirs(os.path.join(self.work, 'data', 'Kelvora'))
        write(os.path.join(self.work, 'data', 'Kelvora', 'kelvora.db'), RECORDS)
        os.chmod(os.path.dirname(program), 0o555)
        self.addCleanup(os.chmod, os.path.dirname(program), 0o755)
        if os.access(os.path.dirname(program), os.W_OK):
            # root writes anyway: then the database beside the program counts.
            write(os.path.join(self.work, 'bin', 'kelvora.db'), RECORDS)
        result = self.run_program('--json', '--from', '2011-11-30', '--to', '2011-11-30', binary=program)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)['records'], NOVEMBER[4:])

    def test_command_line_errors(self):
        cases = [
            (['--report', '--bogus'], b'bogus'),
            (['--report', '--from', '2011-13-01'], b'2011-13-01'),
            (['--report', '--from', '2011-2-30'], b'2011-2-30'),
            (['--report', '--to', 'yesterday'], b'yesterday'),
            (['--report', '--from', '2011-11-30', '--to', '2011-11-01'], b'2011-11-30'),
            (['--report', '--address', '10.0.0.300'], b'10.0.0.300'),
            (['--report', '--json', '--csv'], b'--csv'),
            (['--report', 'extra'], b'extra'),
            (['--report', '--json', '--prometheus'], b'--prometheus'),
            # All-time counters: a period or one address would make them go down.
            (['--report', '--prometheus', '--from', '2011-11-01'], b'--from'),
            (['--report', '--prometheus', '--address', '10.0.0.9'], b'--address'),
            (['--report', '--textfile-dir', '/tmp'], b'--textfile-dir'),
            (['--apps'], b'--apps'),
            (['--report', '--apps', '--quota'], b'--quota'),
            (['--report', '--apps', '--prometheus'], b'--prometheus'),
            (['--report', '--apps', '--address', '10.0.0.9'], b'--address'),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                result = self.run_program('--database', self.db, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b'')
                self.assertEqual(result.stderr.count(b'\n'), 1, result.stderr)
                self.assertIn(named, result.stderr)

    def test_unreadable_databases(self):
        cut = os.path.join(self.work, 'cut.db')
        with open(self.db, 'rb') as f:
            whole = f.read()
        with open(cut, 'wb') as f:
            f.write(whole[:-10])
        folder = os.path.join(self.work, 'a-folder.db')
        os.mkdir(folder)
        cases = [
            (cut, b'damaged'),
            (os.path.join(self.work, 'missing.db'), b'No such file or directory'),
            (folder, b'Is a directory'),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                result = self.run_program('--report', '--database', path)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b'')
                self.assertIn(reason, result.stderr)
                self.assertIn(path.encode(), result.stderr)

    def test_help_and_version(self):
        for asked in ('--help', '-h', '--help-all'):
            with self.subTest(asked=asked):
                result = self.run_program(asked)
                self.assertEqual(result.returncode, 0)
                for option in (b'--report', b'--json', b'--csv', b'--from', b'--to', b'--address', b'--database',
                               b'--prometheus', b'--textfile-dir'):
                    self.assertIn(option, result.stdout)
        result = self.run_program('--version')
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r'^kelvora \d+\.\d+\.\d+\n$')



def metrics(text):
    """{(name, labels): value} of the samples of a text exposition."""
    samples = {}
    for line in text.splitlines():
        if line.startswith('#'):
            continue
        series, value = line.rsplit(' ', 1)
        samples[series] = float(value) if '.' in value else int(value)
    return samples


# What every address moved and was online over all its days, as RECORDS say.
ALL_TIME = {
    '10.0.0.9': (1 + 1048576 + 1000 + 24 + 5 + 99, 2 + 2048 + 10 + 6 + 5 + 99, 100.0 + 3600.0 + 600.25 + 86399.0 + 1.0),
    '10.0.0.10': (BIG, 7, 59.5),
    '192.168.0.1': (3, 4, 10.0),
}


class PrometheusReport(ReportFixture):
    def expected(self, totals, speeds=None):
        out = {}
        for address, (received, sent, online) in totals.items():
            label = '{address="%s"}' % address
            out['kelvora_received_bytes_total' + label] = received
            out['kelvora_sent_bytes_total' + label] = sent
            out['kelvora_online_seconds_total' + label] = online
            out['kelvora_receive_speed_bytes_per_second' + label] = (speeds or {}).get(address, 0)
        out['kelvora_poll_errors_total'] = 0
        out['kelvora_save_errors_total'] = 0
        return out

    def test_all_time_totals_per_address(self):
        text = self.report('--report', '--prometheus')
        self.assertEqual(metrics(text), self.expected(ALL_TIME))
        # Families in a fixed order, each with its help and type.
        types = [line.split()[2:] for line in text.splitlines() if line.startswith('# TYPE')]
        self.assertEqual(types, [['kelvora_received_bytes_total', 'counter'], ['kelvora_sent_bytes_total', 'counter'],
                                 ['kelvora_online_seconds_total', 'counter'],
                                 ['kelvora_receive_speed_bytes_per_second', 'gauge'],
                                 ['kelvora_poll_errors_total', 'counter'], ['kelvora_save_errors_total', 'counter']])
        self.assertEqual(sum(line.startswith('# HELP kelvora_') for line in text.splitlines()), 6)

    def test_passes_promtool(self):
        text = self.report('--report', '--prometheus')
        result = subprocess.run(['promtool', 'check', 'metrics'], input=text.encode(), capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, b'')

    def test_at_most_fifty_addresses_and_the_rest_as_other(self):
        # 59 addresses: 10.1.0.N moved N*1000 bytes over two days; 10.1.0.100,
        # first in the file and first as text, ties with 10.1.0.9 for the
        # 50th place, which the dotted order gives to 10.1.0.9.
        records = [Record('10.1.0.100', D(2012, 1, 3), 2.0, 0, 0, 9000, 0)]
        for n in range(1, 59):
            records.append(Record('10.1.0.%d' % n, D(2012, 1, 1), 1.5, 0, 0, n * 600, 0))
            records.append(Record('10.1.0.%d' % n, D(2012, 1, 2), 1.5, 0, 0, 0, n * 400))
        write(self.db, records)
        kept = {'10.1.0.%d' % n: (n * 600, n * 400, 3.0) for n in range(9, 59)}
        rest = [(n * 600, n * 400, 3.0) for n in range(1, 9)] + [(9000, 0, 2.0)]
        kept['other'] = tuple(sum(t[i] for t in rest) for i in range(3))
        self.assertEqual(metrics(self.report('--report', '--prometheus')), self.expected(kept))

    def test_an_empty_database_gives_the_families_alone(self):
        write(self.db, [])
        text = self.report('--report', '--prometheus')
        self.assertEqual(metrics(text), self.expected({}))
        self.assertEqual(text.count('# TYPE'), 6)


class SaturatedSums(unittest.TestCase):
    """Counts from a damaged or crafted file may be anything: a sum past the
    largest count stays there in every form the report takes, instead of
    wrapping to a negative one."""
    LARGEST = 2**63 - 1

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.db = os.path.join(self.work, 'stats.db')
        # One address twice on one day, as after a crash and a restart.
        write(self.db, [Record('10.0.0.9', D(2011, 11, 16), 1.0, 0, 0, self.LARGEST, 5),
                        Record('10.0.0.9', D(2011, 11, 16), 2.0, 0, 0, 1000, 7)])
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.env.update(HOME=os.path.join(self.work, 'home'), LC_ALL='C.UTF-8')

    def report(self, *args):
        result = subprocess.run([kelvora_cli.BINARY, '--report', '--database', self.db, *args], capture_output=True,
                                env=self.env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_every_form_shows_the_largest_count(self):
        period = ['--from', '2011-11-16', '--to', '2011-11-16']
        with self.subTest('json'):
            records = json.loads(self.report('--json', *period))['records']
            self.assertEqual([(r['received'], r['sent']) for r in records], [(self.LARGEST, 12)])
        with self.subTest('csv'):
            rows = list(csv.DictReader(io.StringIO(self.report('--csv', *period))))
            self.assertEqual([(r['received'], r['sent']) for r in rows], [(str(self.LARGEST), '12')])
        with self.subTest('table'):
            lines = self.report(*period).splitlines()
            # The day's line and the total line: received, sent, both together.
            shown = ['8589934592.00', 'Gb', '12', 'b', '8589934592.00', 'Gb']
            self.assertEqual(lines[1].split()[2:8], shown, lines[1])
            self.assertEqual(lines[-1].split()[1:7], shown, lines[-1])
        with self.subTest('prometheus'):
            samples = metrics(self.report('--prometheus'))
            self.assertEqual(samples['kelvora_received_bytes_total{address="10.0.0.9"}'], self.LARGEST)
            self.assertEqual(samples['kelvora_sent_bytes_total{address="10.0.0.9"}'], 12)

    def test_the_total_of_days_shows_the_largest_count(self):
        write(self.db, [Record('10.0.0.9', D(2011, 11, 15), 1.0, 0, 0, self.LARGEST, 5),
                        Record('10.0.0.9', D(2011, 11, 16), 2.0, 0, 0, 1000, 7)])
        lines = self.report('--from', '2011-11-01', '--to', '2011-11-30').splitlines()
        self.assertEqual(lines[-1].split()[1:7], ['8589934592.00', 'Gb', '12', 'b', '8589934592.00', 'Gb'],
                         lines[-1])


def berlin(text):
    """Seconds since the epoch of a local time in Berlin, "YYYY-MM-DD HH:MM" and
    the offset from UTC in hours (the repeated hour of a fall night is told
    apart by it)."""
    stamp, offset = text.rsplit(' ', 1)
    local = datetime.datetime.strptime(stamp, '%Y-%m-%d %H:%M')
    return int((local - datetime.datetime(1970, 1, 1)).total_seconds()) - int(offset) * 3600


def day_number(date):
    return (date - D(1899, 12, 30)).days


class HistoryReport(ReportFixture):
    """The history beside the database, written as the program writes it, in
    WAL mode: the night of 31 October 2027 in Berlin has 02:00 twice."""
    records = [Record('10.0.0.9', D(2027, 10, 31), 7200.0, 10, 0, 600, 60),
               Record('10.0.0.10', D(2027, 10, 31), 10.0, 10, 0, 5000, 1),
               Record('10.0.0.9', D(2027, 11, 1), 1.0, 10, 0, 5, 5)]
    # (table, start, address, received, sent, online ms)
    ROWS = [
        ('hours', '2027-10-31 02:00 2', '10.0.0.9', 100, 10, 3600000),
        ('hours', '2027-10-31 02:00 1', '10.0.0.9', 200, 20, 3600000),
        ('hours', '2027-10-31 01:00 2', '10.0.0.9', 300, 30, 0),
        ('hours', '2027-10-31 23:00 1', '10.0.0.10', 5000, 1, 10000),
        ('hours', '2027-11-01 00:00 1', '10.0.0.9', 5, 5, 1000),
        ('five_minutes', '2027-10-31 02:55 1', '10.0.0.9', 150, 15, 300000),
        ('five_minutes', '2027-10-31 02:00 1', '10.0.0.9', 50, 5, 300000),
    ]

    def setUp(self):
        super().setUp()
        self.env['TZ'] = 'Europe/Berlin'
        history = sqlite3.connect(os.path.join(self.work, 'stats.history'))
        history.execute('PRAGMA journal_mode = WAL')
        for table in ('five_minutes', 'hours'):
            history.execute(f'CREATE TABLE {table} (day INTEGER NOT NULL, start INTEGER NOT NULL, '
                            'address INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, '
                            'online_ms INTEGER NOT NULL, max_receive_speed INTEGER NOT NULL, '
                            'max_send_speed INTEGER NOT NULL, PRIMARY KEY (day, start, address)) WITHOUT ROWID')
        for table, start, address, received, sent, online in self.ROWS:
            octets = [int(o) for o in address.split('.')]
            ip = octets[0] | octets[1] << 8 | octets[2] << 16 | octets[3] << 24
            day = day_number(datetime.date.fromisoformat(start[:10]))
            history.execute(f'INSERT INTO {table} VALUES (?, ?, ?, ?, ?, ?, 0, 0)',
                            (day, berlin(start), ip, received, sent, online))
        history.commit()
        history.close()

    def test_hours_in_local_time_in_their_order(self):
        document = json.loads(self.report('--report', '--hours', '--json', '--from', '2027-10-31', '--to',
                                          '2027-10-31'))
        self.assertEqual(document, {'hours': [
            {'start': '2027-10-31T01:00', 'address': '10.0.0.9', 'received': 300, 'sent': 30, 'online_seconds': 0},
            {'start': '2027-10-31T02:00', 'address': '10.0.0.9', 'received': 100, 'sent': 10,
             'online_seconds': 3600},
            {'start': '2027-10-31T02:00', 'address': '10.0.0.9', 'received': 200, 'sent': 20,
             'online_seconds': 3600},
            {'start': '2027-10-31T23:00', 'address': '10.0.0.10', 'received': 5000, 'sent': 1,
             'online_seconds': 10},
        ]})
        # The hours of a day add up to its record, address by address.
        days = json.loads(self.report('--report', '--json', '--from', '2027-10-31', '--to', '2027-10-31'))
        for record in days['records']:
            hours = [h for h in document['hours'] if h['address'] == record['address']]
            self.assertEqual(sum(h['received'] for h in hours), record['received'])
            self.assertEqual(sum(h['sent'] for h in hours), record['sent'])
        only = json.loads(self.report('--report', '--hours', '--json', '--address', '10.0.0.9', '--from',
                                      '2027-11-01'))
        self.assertEqual([h['start'] for h in only['hours']], ['2027-11-01T00:00'])

    def test_five_minutes_csv_and_table(self):
        args = ['--report', '--five-minutes', '--from', '2027-10-31', '--to', '2027-10-31']
        document = json.loads(self.report(*args, '--json'))
        self.assertEqual([(r['start'], r['received']) for r in document['five_minutes']],
                         [('2027-10-31T02:00', 50), ('2027-10-31T02:55', 150)])
        rows = list(csv.DictReader(io.StringIO(self.report(*args, '--csv'))))
        self.assertEqual([(r['start'], r['received'], r['online_seconds']) for r in rows],
                         [('2027-10-31T02:00', '50', '300.000'), ('2027-10-31T02:55', '150', '300.000')])
        lines = self.report(*args).splitlines()
        self.assertEqual(lines[0].split(), ['Начало', 'IP', 'Получено', 'Отправлено', 'Всего', 'Длительность'])
        self.assertEqual(lines[1].split()[:4], ['2027-10-31', '02:00', '10.0.0.9', '50'])
        self.assertEqual(lines[-1].split()[:3], ['Итого', '200', 'b'])

    def test_top_address_days_from_the_days(self):
        document = json.loads(self.report('--report', '--top', '2', '--json', '--from', '2027-10-01', '--to',
                                          '2027-11-30'))
        self.assertEqual(document, {'top': [
            {'date': '2027-10-31', 'address': '10.0.0.10', 'received': 5000, 'sent': 1},
            {'date': '2027-10-31', 'address': '10.0.0.9', 'received': 600, 'sent': 60},
        ]})
        rows = list(csv.DictReader(io.StringIO(self.report('--report', '--top', '5', '--csv', '--from',
                                                           '2027-10-01', '--to', '2027-11-30'))))
        self.assertEqual([r['date'] for r in rows], ['2027-10-31', '2027-10-31', '2027-11-01'])

    def test_command_line_errors(self):
        cases = [
            (['--report', '--hours', '--five-minutes'], b'--five-minutes'),
            (['--report', '--top', '0'], b"'0'"),
            (['--report', '--top', 'many'], b"'many'"),
            (['--report', '--hours', '--prometheus'], b'--prometheus'),
            (['--report', '--top', '3', '--quota'], b'--quota'),
            (['--hours'], b'--report'),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                result = self.run_program('--database', self.db, *args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b'')
                self.assertIn(named, result.stderr)

    def test_a_missing_or_damaged_history_is_an_error(self):
        history = os.path.join(self.work, 'stats.history')
        os.remove(history)
        result = self.run_program('--database', self.db, '--report', '--hours')
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'No such file', result.stderr)
        with open(history, 'wb') as f:
            f.write(b'x' * 4096)
        result = self.run_program('--database', self.db, '--report', '--hours')
        self.assertEqual(result.returncode, 1)
        self.assertIn(b'history', result.stderr)


if __name__ == '__main__':
    kelvora_cli.main()
