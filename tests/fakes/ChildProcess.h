#pragma once
// Test bodies that change what the whole process sees (its mounts, its user)
// run in a forked child, so that the test runner keeps its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvora::testing {

// Runs body in a child process, whose exit code says whether it held.
template <typename Body> void InChild(Body body)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's messages above";
}

#define CHILD_CHECK(condition, ...)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: %s failed: ", __FILE__, __LINE__, #condition);                                \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

// In the child: a tmpfs of `size` (mount's "size=" value) over folder, seen
// by this process alone. Empty on success, else why not.
inline std::string MountPrivateTmpfs(const std::string &folder, const std::string &size)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return {};
}

// Writes file until its file system has no room left.
inline void FillDisk(const std::string &file)
{
    const std::string block(4096, 'x');
    std::ofstream filler(file, std::ios::binary);
    while (filler.write(block.data(), std::streamsize(block.size())))
        filler.flush();
}

} // namespace kelvora::testing
