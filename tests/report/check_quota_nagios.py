#!/usr/bin/env python3
"""`kelvora --check-quota` as the check command of a service under a real
Nagios core: a core of the test's own, with one host and one service, whose
forced check runs the program on a database and rules of the test's own. The
service's status text (its first line) carries the worst rule's status,
whatever the rules' order; the other rules are its long text, and every
rule's performance data reaches the core.

    check_quota_nagios.py KELVORA
"""
import datetime
import json
import os
import pwd
import grp
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
from kelvora_db import Record, write  # noqa: E402

NAGIOS = '/usr/sbin/nagios4'
BINARY = None
TODAY = datetime.date.today()

# One address, 700 bytes today.
RECORDS = [Record('10.0.0.2', TODAY, 1.0, 0, 0, 700, 0)]
RULE = {'addresses': ['10.0.0.2'], 'direction': 'total', 'period': 'day', 'warn_percent': [80]}
# OK, CRITICAL, WARNING in the file's order; "|" in a name must not end the text.
RULES = [dict(RULE, name='Дом', limit_bytes=10000),
         dict(RULE, name='Мобильный | LTE', limit_bytes=500),
         dict(RULE, name='Офис', limit_bytes=801)]

OBJECTS = '''
define timeperiod {
    timeperiod_name always
    alias always
    sunday 00:00-24:00
    monday 00:00-24:00
    tuesday 00:00-24:00
    wednesday 00:00-24:00
    thursday 00:00-24:00
    friday 00:00-24:00
    saturday 00:00-24:00
}
define contact {
    contact_name nobody
    host_notifications_enabled 0
    service_notifications_enabled 0
    host_notification_period always
    service_notification_period always
    host_notification_options n
    service_notification_options n
    host_notification_commands check-quota
    service_notification_commands check-quota
}
define command {
    command_name check-quota
    command_line %(check)s
}
define host {
    host_name here
    address 127.0.0.1
    max_check_attempts 1
    check_period always
    contacts nobody
    active_checks_enabled 0
}
define service {
    host_name here
    service_description caps
    check_command check-quota
    max_check_attempts 1
    check_interval 1440
    retry_interval 1
    check_period always
    contacts nobody
    notification_interval 0
    notification_period always
}
'''

MAIN = '''log_file=%(d)s/nagios.log
cfg_file=%(d)s/objects.cfg
object_cache_file=%(d)s/objects.cache
precached_object_file=%(d)s/objects.precache
resource_file=%(d)s/resource.cfg
status_file=%(d)s/status.dat
status_update_interval=1
nagios_user=%(user)s
nagios_group=%(group)s
check_external_commands=1
command_file=%(d)s/nagios.cmd
lock_file=%(d)s/nagios.lock
temp_file=%(d)s/nagios.tmp
temp_path=%(d)s
check_result_path=%(d)s/results
retain_state_information=0
state_retention_file=%(d)s/retention.dat
use_syslog=0
enable_notifications=0
execute_host_checks=0
check_service_freshness=0
check_host_freshness=0
enable_event_handlers=0
illegal_macro_output_chars=`~$&|'"<>
'''


def wait_for(seconds, condition):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def service_status(path):
    """The servicestatus block of status.dat as a dict, once it has been checked."""
    try:
        with open(path, encoding='utf-8') as f:
            text = f.read()
    except FileNotFoundError:
        return None
    start = text.find('servicestatus {')
    if start < 0:
        return None
    fields = {}
    for line in text[start:text.index('\n\t}', start)].splitlines()[1:]:
        key, _, value = line.strip().partition('=')
        fields[key] = value
    return fields if fields.get('has_been_checked') == '1' else None


class CheckUnderNagios(unittest.TestCase):
    def setUp(self):
        if not os.access(NAGIOS, os.X_OK):
            self.skipTest('no Nagios core')
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, True)
        self.nagios = os.path.join(self.work, 'nagios')
        os.makedirs(os.path.join(self.nagios, 'results'))
        config = os.path.join(self.work, 'config')
        os.mkdir(config)
        db = os.path.join(self.work, 'stats.db')
        write(db, RECORDS)
        with open(os.path.join(config, 'Kelvora.quotas.json'), 'w', encoding='utf-8') as f:
            json.dump({'quotas': RULES}, f, ensure_ascii=False)
        # The core runs its checks with an environment of its own: the
        # program's is set here.
        check = os.path.join(self.work, 'check-quota')
        with open(check, 'w') as f:
            f.write('#!/bin/sh\nexec env -i HOME=%s XDG_CONFIG_HOME=%s LC_ALL=C.UTF-8 %s --check-quota --database %s\n'
                    % tuple(shlex.quote(x) for x in (self.work, config, BINARY, db)))
        os.chmod(check, 0o755)
        # The core's user must reach the check: the temp folder is the test's own.
        os.chmod(self.work, 0o755)
        with open(os.path.join(self.nagios, 'objects.cfg'), 'w') as f:
            f.write(OBJECTS % {'check': check})
        open(os.path.join(self.nagios, 'resource.cfg'), 'w').close()
        user = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        self.main = os.path.join(self.nagios, 'nagios.cfg')
        with open(self.main, 'w') as f:
            f.write(MAIN % {'d': self.nagios, 'user': user, 'group': group})
        verified = subprocess.run([NAGIOS, '-v', self.main], capture_output=True, text=True, timeout=60)
        self.assertEqual(verified.returncode, 0, verified.stdout)
        self.core = subprocess.Popen([NAGIOS, self.main], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.addCleanup(self.stop_core)

    def stop_core(self):
        # The core and its workers are in a session of their own.
        try:
            os.killpg(self.core.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.core.wait(timeout=30)

    def test_the_status_text_carries_the_worst_rule(self):
        commands = os.path.join(self.nagios, 'nagios.cmd')
        self.assertTrue(wait_for(60, lambda: os.path.exists(commands) or self.core.poll() is not None))
        self.assertIsNone(self.core.poll(), 'the core ended')
        now = int(time.time())
        with open(commands, 'w') as f:
            f.write('[%d] SCHEDULE_FORCED_SVC_CHECK;here;caps;%d\n' % (now, now))
        status = wait_for(60, lambda: service_status(os.path.join(self.nagios, 'status.dat')))
        self.assertIsNotNone(status, 'the forced check never came')
        self.assertEqual(status['current_state'], '2', status)
        self.assertTrue(status['plugin_output'].startswith('QUOTA CRITICAL - Мобильный ¦ LTE: 700 of 500 bytes (140%)'),
                        status['plugin_output'])
        self.assertIn('(3 rules: 1 critical, 1 warning, 1 ok)', status['plugin_output'])
        long_lines = status['long_plugin_output'].split('\\n')
        self.assertEqual([line.split(' - ')[0] for line in long_lines], ['OK', 'WARNING'], long_lines)
        self.assertTrue(long_lines[0].startswith('OK - Дом: 700 of 10000 bytes'), long_lines)
        self.assertTrue(long_lines[1].startswith('WARNING - Офис: 700 of 801 bytes'), long_lines)
        self.assertEqual(status['performance_data'].split(),
                         ["'Мобильный", "¦", "LTE'=700B;400;500;0;500", "'Дом'=700B;8000;10000;0;10000",
                          "'Офис'=700B;641;801;0;801"])


if __name__ == '__main__':
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
