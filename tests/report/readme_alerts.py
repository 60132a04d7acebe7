#!/usr/bin/env python3
"""The README's alert rules for the metrics, as a reader copies them: the
YAML block is taken from the README itself, checked with `promtool check
rules`, held to ranges a Prometheus of Debian's default 15-day retention
still has, and run by `promtool test rules` over series named and labelled
as the program writes them (tests/report/test_prometheus_metrics.cpp checks
the program's side of those names).

    readme_alerts.py README.md"""
import os
import re
import subprocess
import sys
import tempfile

RETENTION_SECONDS = 15 * 86400
UNITS = {'ms': 0.001, 's': 1, 'm': 60, 'h': 3600, 'd': 86400, 'w': 7 * 86400, 'y': 365 * 86400}

CAP = 'instance="pc",job="node",quota="Мобильный",direction="total",period="month"'
DAILY = 'instance="pc",job="node",quota="Дневной",direction="received",period="day"'

TESTS = '''rule_files: [alerts.yml]
evaluation_interval: 1m
tests:
  - interval: 1m
    input_series:
      # Below the warnings for half an hour, at 80% for an hour, then at the limit.
      - series: 'kelvora_quota_reached{@CAP@}'
        values: '0x30 80x60 100x100'
      # A daily cap far below its limit whose pace would pass it.
      - series: 'kelvora_quota_limit_bytes{@DAILY@}'
        values: '1000x200'
      - series: 'kelvora_quota_used_bytes{@DAILY@}'
        values: '100+1x200'
      - series: 'kelvora_quota_projected_bytes{@DAILY@}'
        values: '2000x200'
      - series: 'kelvora_quota_reached{@DAILY@}'
        values: '0x200'
      # Written every minute for 100 minutes, then no more.
      - series: 'node_textfile_mtime_seconds{instance="pc",job="node",file="/var/lib/prometheus/node-exporter/kelvora.prom"}'
        values: '0+60x100 6000x100'
    alert_rule_test:
      - eval_time: 20m
        alertname: KelvoraQuotaWarning
        exp_alerts: []
      - eval_time: 60m
        alertname: KelvoraQuotaWarning
        exp_alerts:
          - exp_labels: {severity: warning, instance: pc, job: node, quota: Мобильный, direction: total, period: month}
            exp_annotations: {summary: "pc Мобильный: 80% of its month cap used"}
      - eval_time: 60m
        alertname: KelvoraQuotaReached
        exp_alerts: []
      - eval_time: 150m
        alertname: KelvoraQuotaWarning
        exp_alerts: []
      - eval_time: 150m
        alertname: KelvoraQuotaReached
        exp_alerts:
          - exp_labels: {severity: critical, instance: pc, job: node, quota: Мобильный, direction: total, period: month}
            exp_annotations: {summary: "pc Мобильный: its month cap is used up"}
      - eval_time: 30m
        alertname: KelvoraQuotaWillRunOut
        exp_alerts: []
      - eval_time: 90m
        alertname: KelvoraQuotaWillRunOut
        exp_alerts:
          - exp_labels: {severity: warning, instance: pc, job: node, quota: Дневной, direction: received, period: day}
            exp_annotations: {summary: "pc Дневной: the cap runs out before the cycle ends"}
      - eval_time: 100m
        alertname: KelvoraNotRunning
        exp_alerts: []
      - eval_time: 150m
        alertname: KelvoraNotRunning
        exp_alerts:
          - exp_labels: {severity: warning, instance: pc, job: node, file: /var/lib/prometheus/node-exporter/kelvora.prom}
            exp_annotations: {summary: "pc: Kelvora has not written its metrics for 5 minutes"}
'''.replace('@CAP@', CAP).replace('@DAILY@', DAILY)


def alert_block(readme):
    for block in re.findall(r'```yaml\n(.*?)```', readme, re.S):
        if 'alert: Kelvora' in block:
            return block
    raise SystemExit('the README has no YAML block of alert rules')


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        rules = alert_block(f.read())
    failures = []
    # Every range the rules read must lie within the retention.
    for number, unit in re.findall(r'\[(\d+)(ms|[smhdwy])[^\]]*\]', rules):
        if int(number) * UNITS[unit] > RETENTION_SECONDS:
            failures.append('a range of %s%s is longer than a 15-day retention keeps' % (number, unit))
    # The caps' own limits, not a constant of bytes.
    if re.search(r'\d+\s*\*\s*2\^', rules) or '2^30' in rules:
        failures.append('a rule carries a limit of its own instead of the rules file\'s')
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'alerts.yml'), 'w', encoding='utf-8') as f:
            f.write(rules)
        with open(os.path.join(work, 'alerts_test.yml'), 'w', encoding='utf-8') as f:
            f.write(TESTS)
        for command in (['promtool', 'check', 'rules', 'alerts.yml'], ['promtool', 'test', 'rules', 'alerts_test.yml']):
            run = subprocess.run(command, cwd=work, capture_output=True, text=True)
            if run.returncode != 0:
                failures.append(' '.join(command) + ':\n' + run.stdout + run.stderr)
    for failure in failures:
        print('FAIL:', failure)
    if failures:
        sys.exit(1)
    print('the README\'s alert rules pass promtool check rules and promtool test rules')


if __name__ == '__main__':
    main()
