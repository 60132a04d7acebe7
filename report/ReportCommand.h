#pragma once
// `kelvora --report`: the statistics printed from the database, without a
// display and without writing anything, for a terminal, a spreadsheet or a
// script. Exit codes: 0 done, 1 the database (or with --quota the rules
// file) could not be read, 2 a wrong command line. `kelvora --check-quota`
// answers as a monitoring plugin: 0 below every warning, 1 at a warning, 2
// at a limit, 3 when it cannot check.

namespace kelvora {

// True when the command line asks for the report, its help or its version
// rather than the window; looked at before any application object exists.
bool WantsReport(int argc, char *argv[]);

// Makes its own QCoreApplication, prints the report to stdout, errors as
// one line to stderr, and gives the exit code.
int RunReport(int argc, char *argv[]);

} // namespace kelvora
