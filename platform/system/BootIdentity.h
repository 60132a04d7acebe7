#pragma once

#include <string>

namespace kelvora {

// Names this boot of the machine and the network namespace the program runs
// in: interface indexes and counters mean the same thing only within both.
// The boot's part comes first, then after a space the namespace's: the
// database's side file keeps the other namespaces of the same boot by it.
// Empty when the kernel does not say.
std::string CurrentBootIdentity();

} // namespace kelvora
