#pragma once
// `kelvora --path HOST`: rounds of probes to every hop of the path, then the
// statistics per hop on stdout, without a display. Exit codes: 0 the target
// answered, 1 it did not (or ICMP is not allowed), 2 a wrong command line or
// a name that does not resolve.

namespace kelvora {

// Looked at before any application object exists.
bool WantsPath(int argc, char *argv[]);

int RunPath(int argc, char *argv[]);

} // namespace kelvora
