#pragma once

#include <string>

namespace kelvora {

// Names this boot of the machine and the network namespace the program runs
// in: interface indexes and counters mean the same thing only within both.
// Empty when the kernel does not say.
std::string CurrentBootIdentity();

} // namespace kelvora
