#!/usr/bin/env python3
"""`kelvora --report --quota` and `kelvora --check-quota` against a database
written byte by byte and rules files written by hand: the figures of each
rule over its current cycle in JSON, CSV and as a table; the monitoring
check's lines and exit statuses; rules files in error; and that nothing is
ever written, the rules file least of all.

    quota_cli.py KELVORA

The cycles are placed around today, as the program takes today from the
system's clock.
"""
import csv
import datetime
import io
import json
import os
import pwd
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import kelvora_cli  # noqa: E402
from kelvora_db import Record  # noqa: E402

TODAY = datetime.date.today()


def day(offset):
    return TODAY + datetime.timedelta(days=offset)


# 10.0.0.2 is the mobile link, 10.0.0.3 the LAN.
RECORDS = [
    Record('10.0.0.2', day(-3), 1.0, 0, 0, 500, 500),    # before the mobile cycle
    Record('10.0.0.2', day(-2), 1.0, 0, 0, 100, 50),
    Record('10.0.0.2', day(0), 1.0, 0, 0, 200, 0),
    Record('10.0.0.3', day(0), 1.0, 0, 0, 999, 999),
    Record('10.0.0.2', day(8), 1.0, 0, 0, 7000, 7000),   # after it
]

# Ten days from the day before yesterday: 350 bytes of 1000 on 10.0.0.2.
MOBILE = {'name': 'Мобильный, "LTE"', 'addresses': ['10.0.0.2'], 'direction': 'total',
          'limit_bytes': 1000, 'period': 'days', 'start': day(-2).isoformat(), 'length_days': 10,
          'warn_percent': [80]}
# Weeks from yesterday's weekday: everything received, 1199 bytes of 2000.
ALL = {'name': 'Всё', 'direction': 'received', 'limit_bytes': 2000, 'period': 'week',
       'start': day(-1).isoweekday()}


class QuotaFixture(kelvora_cli.ProgramFixture):
    records = RECORDS

    def setUp(self):
        super().setUp()
        self.config = os.path.join(self.work, 'config')
        os.mkdir(self.config)
        self.rules = os.path.join(self.config, 'Kelvora.quotas.json')
        self.write_rules([MOBILE, ALL])
        self.runtime = os.path.join(self.work, 'run')
        os.mkdir(self.runtime, 0o700)
        self.env.update(XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime)

    def write_rules(self, rules, text=None):
        with open(self.rules, 'w', encoding='utf-8') as f:
            f.write(text if text is not None else json.dumps({'quotas': rules}, ensure_ascii=False))

    def report(self, *args):
        return self.output('--report', '--quota', '--database', self.db, *args)


class QuotaReport(QuotaFixture):
    def test_json_figures_per_rule_over_its_cycle(self):
        document = json.loads(self.report('--json'))
        self.assertEqual(list(document), ['quotas'])
        mobile, everything = document['quotas']
        self.assertEqual(list(mobile), ['name', 'direction', 'addresses', 'cycle_start', 'cycle_end', 'used_bytes',
                                        'limit_bytes', 'percent', 'projected_bytes'])
        projected = mobile.pop('projected_bytes')
        self.assertEqual(mobile, {'name': 'Мобильный, "LTE"', 'direction': 'total', 'addresses': ['10.0.0.2'],
                                  'cycle_start': day(-2).isoformat(), 'cycle_end': day(7).isoformat(),
                                  'used_bytes': 350, 'limit_bytes': 1000, 'percent': 35})
        # Two to three days of ten have passed (an hour either way for a
        # daylight-saving change).
        self.assertTrue(350 * 10 / 3.05 <= projected <= 350 * 10 / 1.95, projected)
        everything.pop('projected_bytes')
        self.assertEqual(everything, {'name': 'Всё', 'direction': 'received', 'addresses': [],
                                      'cycle_start': day(-1).isoformat(), 'cycle_end': day(5).isoformat(),
                                      'used_bytes': 1199, 'limit_bytes': 2000, 'percent': 59.95})

    def test_csv_reads_back_as_the_json(self):
        document = json.loads(self.report('--json'))
        rows = list(csv.DictReader(io.StringIO(self.report('--csv'))))
        self.assertEqual(len(rows), 2)
        for row, rule in zip(rows, document['quotas']):
            with self.subTest(rule['name']):
                self.assertEqual(row['name'], rule['name'])
                self.assertEqual(row['addresses'].split(), rule['addresses'])
                for field in ('direction', 'cycle_start', 'cycle_end'):
                    self.assertEqual(row[field], rule[field])
                for field in ('used_bytes', 'limit_bytes', 'percent'):
                    self.assertEqual(float(row[field]), rule[field])

    def test_table_in_the_programs_texts(self):
        lines = self.report().splitlines()
        self.assertEqual(len(lines), 3)
        self.assertEqual(lines[0].split()[:4], ['Правило', 'Трафик', 'Адреса', 'Цикл'])
        shown = '%s – %s' % (day(-2).strftime('%Y.%m.%d'), day(7).strftime('%Y.%m.%d'))
        self.assertIn(shown, lines[1])
        self.assertIn('350 b', lines[1])
        self.assertIn('1000 b', lines[1])
        self.assertIn('35%', lines[1])
        self.assertIn('все', lines[2])

    def test_the_rules_where_the_window_keeps_them_and_a_file_named(self):
        self.assertEqual(len(json.loads(self.report('--json'))['quotas']), 2)
        other = os.path.join(self.work, 'other.json')
        with open(other, 'w', encoding='utf-8') as f:
            json.dump({'quotas': [ALL]}, f, ensure_ascii=False)
        named = json.loads(self.report('--json', '--quotas', other))['quotas']
        self.assertEqual([rule['name'] for rule in named], ['Всё'])
        os.unlink(self.rules)
        self.assertEqual(json.loads(self.report('--json')), {'quotas': []}, 'no rules file yet: no rules')


class CheckQuota(QuotaFixture):
    def check(self, *args):
        return self.run_program('--check-quota', '--database', self.db, *args)

    def test_exit_status_follows_the_highest_level_reached(self):
        # The mobile link has used 35% of its cap; the limits move it.
        cases = [
            (1000, [80], 0, 'OK'),
            (400, [80], 1, 'WARNING'),
            (437, [50, 80, 90], 1, 'WARNING'),
            (351, [], 0, 'OK'),
            (350, [80], 2, 'CRITICAL'),
            (10, [99], 2, 'CRITICAL'),
        ]
        for limit, warn, status, word in cases:
            with self.subTest(limit=limit, warn=warn):
                self.write_rules([dict(MOBILE, limit_bytes=limit, warn_percent=warn)])
                result = self.check()
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stderr, b'')
                line = result.stdout.decode()
                self.assertTrue(line.startswith('QUOTA %s - Мобильный, "LTE": 350 of %d bytes' % (word, limit)), line)
                self.assertIn('cycle %s..%s' % (day(-2).isoformat(), day(7).isoformat()), line)
                self.assertEqual(line.count('\n'), 1)

    def test_the_worst_rule_is_the_first_line_and_the_others_follow(self):
        # WARNING, OK, CRITICAL in the file's order: the first line is what a
        # monitoring system's notice carries.
        self.write_rules([dict(MOBILE, limit_bytes=400), dict(ALL, limit_bytes=100000), dict(ALL, name='LAN',
                          addresses=['10.0.0.3'], limit_bytes=999)])
        result = self.check()
        self.assertEqual(result.returncode, 2, result.stdout)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 4, lines)
        text, _, perf = lines[0].partition(' | ')
        self.assertTrue(text.startswith('QUOTA CRITICAL - LAN: 999 of 999 bytes (100%), cycle '), text)
        self.assertTrue(text.endswith(' (3 rules: 1 critical, 1 warning, 1 ok)'), text)
        self.assertNotIn(';', text, 'Nagios shows ";" as ":"')
        self.assertEqual(perf, "'LAN'=999B;800;999;0;999")
        self.assertTrue(lines[1].startswith('WARNING - Мобильный, "LTE": 350 of 400 bytes'), lines)
        self.assertNotIn('|', lines[1])
        text, _, perf = lines[2].partition(' | ')
        self.assertTrue(text.startswith('OK - Всё: 1199 of 100000 bytes'), lines)
        self.assertEqual(perf, """'Мобильный, "LTE"'=350B;320;400;0;400""")
        self.assertEqual(lines[3], "'Всё'=1199B;80000;100000;0;100000")

    def test_the_warning_level_is_rounded_up_as_the_warning_counts(self):
        # 80% of 437 is 349.6: 349 bytes have not reached the warning, 350 have.
        for limit, warn_at in ((437, 350), (440, 352), (1001, 801)):
            with self.subTest(limit=limit):
                self.write_rules([dict(MOBILE, limit_bytes=limit)])
                line = self.check().stdout.decode()
                self.assertEqual(line.partition(' | ')[2].strip(),
                                 """'Мобильный, "LTE"'=350B;%d;%d;0;%d""" % (warn_at, limit, limit))

    def test_a_bar_or_a_quote_in_a_name_keeps_the_line_whole(self):
        self.write_rules([dict(MOBILE, name="Дом | 'LTE'=1")])
        line = self.check().stdout.decode()
        self.assertEqual(line.count('|'), 1, line)
        self.assertTrue(line.startswith("QUOTA OK - Дом ¦ 'LTE'=1: 350 of 1000 bytes"), line)
        self.assertEqual(line.partition(' | ')[2].strip(), "'Дом ¦ ''LTE''_1'=350B;800;1000;0;1000")

    def test_what_keeps_it_from_checking_is_unknown(self):
        missing = os.path.join(self.work, 'missing.json')
        cases = [
            ('not JSON', dict(text='{"quotas": [')),
            ('a wrong type', dict(text=json.dumps({'quotas': [dict(MOBILE, limit_bytes='1000')]}))),
            ('an unknown period', dict(text=json.dumps({'quotas': [dict(ALL, period='fortnight')]}))),
            ('day 0', dict(text=json.dumps({'quotas': [dict(ALL, period='month', start=0)]}))),
            ('day 32', dict(text=json.dumps({'quotas': [dict(ALL, period='month', start=32)]}))),
            ('an empty name', dict(text=json.dumps({'quotas': [dict(ALL, name='')]}))),
            ('duplicate names', dict(text=json.dumps({'quotas': [ALL, MOBILE, ALL]}))),
            ('no rules', dict(text='{"quotas": []}')),
            ('no database', dict(args=['--database', os.path.join(self.work, 'none.db')])),
            ('a named rules file that is not there', dict(args=['--quotas', missing])),
            ('a bad option', dict(args=['--check-quota-now'])),
            ('a period', dict(args=['--from', '2011-11-01'])),
            ('the report as well', dict(args=['--report', '--quota'])),
        ]
        for what, case in cases:
            with self.subTest(what):
                if 'text' in case:
                    self.write_rules(None, text=case['text'])
                with open(self.rules, 'rb') as f:
                    before = f.read()
                result = self.check(*case.get('args', []))
                self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
                self.assertTrue(result.stdout.startswith(b'QUOTA UNKNOWN - '), result.stdout)
                with open(self.rules, 'rb') as f:
                    self.assertEqual(f.read(), before, 'the rules file is never rewritten')

    def write_live_state(self, used, database=None, age_ms=0, name=MOBILE['name']):
        """What a running window writes with each check."""
        state = {'written_ms': int(time.time() * 1000) - age_ms, 'database': database or self.db,
                 'quotas': [{'name': name, 'cycle_start': day(-2).isoformat(), 'limit_bytes': 1000,
                             'used_bytes': used}]}
        with open(os.path.join(self.runtime, 'kelvora-quotas.json'), 'w', encoding='utf-8') as f:
            json.dump(state, f, ensure_ascii=False)

    def test_with_the_window_running_the_check_sees_what_it_counts(self):
        # The database says 350 bytes; the window has counted 900 since its
        # last save.
        self.write_rules([MOBILE])
        cases = [
            ('fresh', dict(used=900), 1, 900),
            ('older than half a minute', dict(used=900, age_ms=60_000), 0, 350),
            ('from the future', dict(used=900, age_ms=-60_000), 0, 350),
            ('of another database', dict(used=900, database=os.path.join(self.work, 'other.db')), 0, 350),
            ('of another rule', dict(used=900, name='Другое'), 0, 350),
            ('behind the database', dict(used=100), 0, 350),
        ]
        for what, state, status, used in cases:
            with self.subTest(what):
                self.write_live_state(**state)
                result = self.check()
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertIn(': %d of 1000 bytes' % used, result.stdout.decode())
        # A new install: the window has not saved a database yet.
        missing = os.path.join(self.work, 'not-yet.db')
        self.write_live_state(used=900, database=missing)
        result = self.run_program('--check-quota', '--database', missing)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(': 900 of 1000 bytes', result.stdout.decode())
        os.unlink(os.path.join(self.runtime, 'kelvora-quotas.json'))
        self.assertEqual(self.run_program('--check-quota', '--database', missing).returncode, 3)

    def test_checkmk_local_checks_a_line_per_rule(self):
        self.write_rules([dict(MOBILE, limit_bytes=400), dict(ALL, limit_bytes=100000), dict(ALL, name='LAN',
                          addresses=['10.0.0.3'], limit_bytes=999, warn_percent=[])])
        result = self.check('--checkmk')
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertEqual(result.stderr, b'')
        lines = result.stdout.decode().splitlines()
        cycle = 'cycle %s..%s' % (day(-2).isoformat(), day(7).isoformat())
        self.assertEqual(lines[0], """1 "Kelvora quota Мобильный, 'LTE'" used=350;320;400;0;400|percent=87.5;80;100 """
                         """Мобильный, "LTE": 350 of 400 bytes (87.5%), """ + cycle)
        self.assertTrue(lines[1].startswith('0 "Kelvora quota Всё" used=1199;80000;100000;0;100000|percent=1.2;80;100 '
                                            'Всё: 1199 of 100000 bytes'), lines[1])
        self.assertTrue(lines[2].startswith('2 "Kelvora quota LAN" used=999;999;999;0;999|percent=100;100;100 '),
                        lines[2])
        self.assertEqual(len(lines), 3)
        for args, reason in ((['--checkmk', '--database', os.path.join(self.work, 'none.db')], 'none.db'),
                             (['--checkmk', '--from', '2011-11-01'], '--from')):
            with self.subTest(reason):
                result = self.run_program('--check-quota', *args)
                self.assertEqual(result.returncode, 3)
                line = result.stdout.decode()
                self.assertTrue(line.startswith('3 "Kelvora quota" - '), line)
                self.assertIn(reason, line)
                self.assertEqual(line.count('\n'), 1)
        result = self.run_program('--report', '--quota', '--checkmk', '--database', self.db)
        self.assertEqual(result.returncode, 2, 'only with --check-quota')

    def test_a_rules_file_that_is_no_regular_file_is_told_at_once(self):
        # A FIFO with no writer would hold a plain open for ever; the check
        # must answer within the monitoring system's timeout.
        os.unlink(self.rules)
        os.mkfifo(self.rules)
        for args, status in ((['--check-quota'], 3), (['--report', '--quota'], 1)):
            with self.subTest(args[-1]):
                result = subprocess.run([kelvora_cli.BINARY, *args, '--database', self.db], capture_output=True,
                                        env=self.env, timeout=20)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn('%s: Not a regular file' % self.rules, result.stderr.decode())
        # A 100 MB name: the file is refused before it is read.
        os.unlink(self.rules)
        self.write_rules([dict(ALL, name='x' * 100_000_000)])
        result = self.check()
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertEqual(result.stderr.decode(), 'kelvora: %s: Cannot read %s: File too large\n' % (self.rules, self.rules))

    @unittest.skipUnless(os.geteuid() == 0, 'another user is made only as root')
    def test_a_check_as_another_user_is_told_whose_file_it_is(self):
        # The window saves the rules for its owner alone; a monitoring agent
        # runs as a user of its own.
        os.chmod(self.rules, 0o600)
        for folder in (self.work, self.config):
            os.chmod(folder, 0o755)
        os.chmod(self.db, 0o644)
        agent = pwd.getpwnam('nobody').pw_uid
        result = subprocess.run([kelvora_cli.BINARY, '--check-quota', '--database', self.db], capture_output=True,
                                env=self.env, timeout=60, user=agent, group=agent, extra_groups=[])
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        line = result.stdout.decode()
        self.assertTrue(line.startswith('QUOTA UNKNOWN - %s: Cannot open %s: Permission denied; ' % (self.rules, self.rules)),
                        line)
        self.assertIn('от имени этого пользователя или укажите свой файл правил через --quotas', line)

    def test_a_rules_error_names_the_rule_and_the_field(self):
        cases = [
            ([dict(ALL, period='month', start=32)], 'правило «Всё», поле «start»: '),
            ([dict(ALL, period='fortnight')], 'правило «Всё», поле «period»: '),
            ([ALL, dict(MOBILE, name='Всё')], 'правило «Всё», поле «name»: '),
            ([dict(ALL, name='')], 'правило «№1», поле «name»: '),
            ([dict(ALL, name='Два\nслова')], 'правило «№1», поле «name»: имя не может содержать управляющие знаки:'),
            ([dict(ALL, name='x' * 101)], 'правило «№1», поле «name»: имя не может быть длиннее'),
            ([MOBILE, dict(MOBILE, name='B', addresses=['10.0.0'])], 'правило «B», поле «addresses»: '),
        ]
        for rules, named in cases:
            with self.subTest(named):
                self.write_rules(rules)
                for args, status in ((['--check-quota'], 3), (['--report', '--quota'], 1)):
                    result = self.run_program(*args, '--database', self.db)
                    self.assertEqual(result.returncode, status)
                    error = result.stderr.decode()
                    self.assertEqual(error.count('\n'), 1, error)
                    self.assertTrue(error.startswith('kelvora: %s: %s' % (self.rules, named)), error)


class QuotaOptions(QuotaFixture):
    def test_command_line_errors(self):
        cases = [
            ['--report', '--quota', '--from', '2011-11-01'],
            ['--report', '--quota', '--address', '10.0.0.2'],
            ['--report', '--quota', '--prometheus'],
            ['--quota'],
            ['--report', '--quotas', 'x.json'],
            ['--report', '--quota', '--quotas='],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b'kelvora: '), result.stderr)


if __name__ == '__main__':
    kelvora_cli.main()
