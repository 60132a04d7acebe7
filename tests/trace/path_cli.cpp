// `kelvora --path` without the rest of the program, so that the thread
// sanitizer's build can run the monitor's command line on a real network.

#include "trace/path/PathCommand.h"

int main(int argc, char **argv)
{
    return kelvora::RunPath(argc, argv);
}
