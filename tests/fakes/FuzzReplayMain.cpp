// Replays a seed corpus through a fuzz target without libFuzzer, so that
// every compiler and sanitizer build runs the seeds as a test. Every prefix
// of every seed goes through too, each in a buffer of exactly its size, so
// that a read past the end of a cut input is caught by AddressSanitizer.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
        return 2;
    }
    for (const auto &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (size_t size = 0; size <= bytes.size(); ++size) {
            const auto exact = std::make_unique<uint8_t[]>(size ? size : 1);
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
            LLVMFuzzerTestOneInput(exact.get(), size);
        }
        std::printf("ok %s (%zu bytes and its prefixes)\n", path.filename().c_str(), bytes.size());
    }
    return 0;
}
