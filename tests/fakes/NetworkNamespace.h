#pragma once
// A fresh network namespace for one test, made and removed with iproute2.
// Entering it moves the calling thread (netlink sockets opened afterwards
// see only its interfaces); leaving returns the thread to where it was.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kelvora::testing {

inline bool RunningAsRoot()
{
    return geteuid() == 0;
}

inline int Shell(const std::string &command)
{
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string ShellOutput(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class TNetworkNamespace {
public:
    explicit TNetworkNamespace(const std::string &tag)
        : FName("kvt-" + tag + "-" + std::to_string(getpid()))
    {
        Shell("ip netns del " + FName + " 2>/dev/null");
        if (Shell("ip netns add " + FName) != 0)
            throw std::runtime_error("ip netns add " + FName + " failed");
        Exec("ip link set lo up");
        // No IPv6 chatter (router solicitations, DAD) on the test links.
        Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    }
    ~TNetworkNamespace()
    {
        Leave();
        Shell("ip netns del " + FName + " 2>/dev/null");
    }
    TNetworkNamespace(const TNetworkNamespace &) = delete;
    TNetworkNamespace &operator=(const TNetworkNamespace &) = delete;

    const std::string &Name() const { return FName; }
    int Exec(const std::string &command) const { return Shell("ip netns exec " + FName + " " + command); }
    std::string Output(const std::string &command) const
    {
        return ShellOutput("ip netns exec " + FName + " " + command);
    }

    void Enter()
    {
        if (FHome >= 0)
            return;
        FHome = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = open(("/var/run/netns/" + FName).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
            throw std::runtime_error("setns into " + FName + " failed");
        close(fd);
    }
    void Leave()
    {
        if (FHome < 0)
            return;
        setns(FHome, CLONE_NEWNET);
        close(FHome);
        FHome = -1;
    }

private:
    std::string FName;
    int FHome = -1;
};

} // namespace kelvora::testing
