#include "appd/AppNames.h"
#include "appd/CgroupMount.h"

#include <gtest/gtest.h>

using namespace kelvora::appd;

struct TNameCase {
    const char *Cgroup;
    const char *Command;
    const char *Name;
};

TEST(AppNames, NameKeysByTheirDesktopScopeElseByTheirCommand)
{
    const TNameCase cases[] = {
        // Desktop scopes and services: the application id.
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-12345.scope", "Socket Thread",
         "firefox"},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole@0a1b2c.service", "konsole",
         "org.kde.konsole"},
        {"/app-flatpak-org.mozilla.firefox-4242.scope", "firefox-bin", "org.mozilla.firefox"},
        {"/app-firefox-12345.scope", "x", "firefox"},
        {"/app-org.gnome.Terminal.service", "gnome-terminal-", "org.gnome.Terminal"},
        {"/app-gnome-gnome\\x2dterminal-99.scope", "x", "gnome-terminal"},
        {"/app-kde-org.kde.dolphin-5f3a9c0e.scope", "x", "org.kde.dolphin"},
        // A scope's random part that is not hexadecimal is part of the id.
        {"/app-gnome-telegram-desktop.scope", "x", "desktop"},
        // A process in a subgroup of an application's cgroup.
        {"/app.slice/app-gnome-firefox-12345.scope/tab-3", "Web Content", "firefox"},
        // Not an application's cgroup: the command.
        {"/system.slice/ssh.service", "sshd", "sshd"},
        {"/user.slice/user-1000.slice/session-2.scope", "curl", "curl"},
        {"/app.slice", "wget", "wget"},
        {"/app-.scope", "wget", "wget"},
        {"/xapp-gnome-firefox-1.scope", "wget", "wget"},
        // No command (a socket made before the service started): the cgroup.
        {"/system.slice/ssh.service", "", "ssh.service"},
        {"/", "", "?"},
        {"", "", "?"},
        // Names are printable on one line.
        {"/", "a\tb\nc", "a?b?c"},
        {"/", "\xd0\xb8\xd0", "\xd0\xb8?"},
    };
    for (const TNameCase &c : cases)
        EXPECT_EQ(AppName(c.Cgroup, c.Command), c.Name) << c.Cgroup << " / " << c.Command;
}

TEST(CgroupMount, FindsTheUnifiedHierarchyOnUnifiedAndHybridSystems)
{
    const struct {
        const char *Mountinfo;
        std::optional<std::string> Mount;
    } cases[] = {
        {"24 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
         "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
         "/sys/fs/cgroup"},
        {"35 24 0:30 / /sys/fs/cgroup ro,nosuid shared:9 - tmpfs tmpfs ro,mode=755\n"
         "36 35 0:31 / /sys/fs/cgroup/unified rw,nosuid shared:10 - cgroup2 cgroup2 rw\n"
         "37 35 0:32 / /sys/fs/cgroup/systemd rw,nosuid shared:11 - cgroup cgroup rw,name=systemd\n",
         "/sys/fs/cgroup/unified"},
        // Several optional fields, and a space in the mount point.
        {"40 24 0:26 / /mnt/cg\\040two rw shared:4 master:2 - cgroup2 none rw\n", "/mnt/cg two"},
        // A bind mount of a subtree cannot see the whole hierarchy.
        {"41 24 0:26 /user.slice /mnt/sub rw - cgroup2 cgroup2 rw\n", std::nullopt},
        {"37 35 0:32 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n", std::nullopt},
        {"garbage\n\n - cgroup2\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindCgroup2Mount(c.Mountinfo), c.Mount) << c.Mountinfo;
}
