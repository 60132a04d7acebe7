#pragma once
// `kelvora --report`: the statistics printed from the database, without a
// display and without writing anything, for a terminal, a spreadsheet or a
// script. Exit codes: 0 done, 1 the database could not be read, 2 a wrong
// command line.

namespace kelvora {

// True when the command line asks for the report, its help or its version
// rather than the window; looked at before any application object exists.
bool WantsReport(int argc, char *argv[]);

// Makes its own QCoreApplication, prints the report to stdout, errors as
// one line to stderr, and gives the exit code.
int RunReport(int argc, char *argv[]);

} // namespace kelvora
