"""Checks the processing chain's rendered WAV files with sox, an outside tool: the safety limiter keeps the peak at
or below -0.05 dBFS, the audition of differences of an identity plug-in is silent, and a bypassed plug-in with a
latency of L passes an impulse at sample 100 to sample 100 + L.

Usage: render_check.py <vornhelm-render>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def peak_db(path, trim=None):
    command = ['sox', path, '-n']
    if trim:
        command += ['trim'] + trim
    command += ['stats']
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    match = re.search(r'^Pk lev dB\s+(\S+)', result.stderr, re.MULTILINE)
    if not match:
        raise SystemExit('no peak level in sox output:\n' + result.stderr)
    return float(match.group(1))  # '-inf' reads as minus infinity


def render(tool, folder, case, latency=0):
    path = os.path.join(folder, case + '.wav')
    subprocess.run([tool, case, path, str(latency)], check=True)
    return path


def main():
    tool = sys.argv[1]
    if not shutil.which('sox'):
        raise SystemExit('sox is missing: run scripts/setup')
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        peak = peak_db(render(tool, folder, 'limiter'))
        if not peak <= -0.05 + 1e-6:
            failures.append('limiter: peak %.4f dBFS above -0.05' % peak)
        if peak < -1.0:
            failures.append('limiter: peak %.4f dBFS, the signal did not reach the ceiling' % peak)

        peak = peak_db(render(tool, folder, 'audition', 64))
        if peak != float('-inf'):
            failures.append('audition of an identity plug-in: peak %.2f dBFS, not silent' % peak)

        latency = 37
        path = render(tool, folder, 'bypass', latency)
        before = peak_db(path, ['0s', '%ds' % (100 + latency)])
        at = peak_db(path, ['%ds' % (100 + latency), '1s'])
        after = peak_db(path, ['%ds' % (101 + latency)])
        if before != float('-inf') or at != 0.0 or after != float('-inf'):
            failures.append('bypass: impulse not at sample %d (before %s, at %s, after %s dBFS)'
                            % (100 + latency, before, at, after))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
