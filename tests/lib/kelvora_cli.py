"""The program's command line run on a database of the test's own, for the
unittest scripts of its reports:

    import kelvora_cli
    class Fixture(kelvora_cli.ProgramFixture):
        records = [...]
    if __name__ == '__main__':
        kelvora_cli.main()   # SCRIPT KELVORA [unittest's arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from kelvora_db import write

BINARY = None  # the program under test, the script's first argument


def main():
    """Takes the program from the command line and runs the calling script's tests."""
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main(module='__main__')


def listing(folder):
    """Every file under the folder with its size and change time."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            out[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
    return out


class ProgramFixture(unittest.TestCase):
    """A database of the class's records in a folder of the test's own,
    and the program run on it: no display, a home and data folder of the
    test's own, and nothing under the folder written or changed by a run."""
    records = []

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.db = os.path.join(self.work, 'stats.db')
        write(self.db, self.records)
        self.env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.env.update(HOME=os.path.join(self.work, 'home'), XDG_DATA_HOME=os.path.join(self.work, 'data'),
                        LC_ALL='C.UTF-8')

    def run_program(self, *args, binary=None):
        before = listing(self.work)
        result = subprocess.run([binary or BINARY, *args], capture_output=True, env=self.env, timeout=60)
        self.assertEqual(listing(self.work), before, 'the program wrote or changed files')
        return result

    def output(self, *args):
        """What a run that must succeed, silent on its error output, prints."""
        result = self.run_program(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b'')
        return result.stdout.decode()
