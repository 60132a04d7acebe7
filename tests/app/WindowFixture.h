#pragma once
// The main window of a widget test: fake interface table and clock, the
// user's part (boxes, the desktop's "open", the save dialog) played by
// recorders, a folder of its own for the database, and the poll timer
// stopped so that the test ticks by hand. The rest is the program's own.
// A test changes the fakes or the services before Open().
// The window is shown, as the program shows it: a hidden window leaves its
// list alone.

#include "tests/app/CommandRecorders.h"
#include "tests/fakes/FakeIfTableSource.h"
#include "app/SystemServices.h"
#include "app/TraficMonitor.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace kelvora::testing {

class TWindowFixture : public ::testing::Test {
protected:
    TWindowFixture()
    {
        services.IfSource = &source;
        services.Clock = &clock;
        services.Shell = &shell;
        services.MessageBoxes = &boxes;
        services.SaveFileDialog = &saveDialog;
        services.ExecutablePath = dir.filePath("kelvora");
    }

    // Loopback and eth1 have addresses, eth0 has none: two connections
    // and an interface that is not one.
    void UseTwoConnectionsAndAnUnaddressedLink()
    {
        source.Links = {Row(1, "lo", IF_TYPE_SOFTWARE_LOOPBACK), Row(2, "eth0"), Row(3, "eth1")};
        source.AddAddress(1, "127.0.0.1");
        source.AddAddress(3, "192.168.0.10");
    }

    // The window goes before the fakes of a derived fixture that it uses.
    void TearDown() override { window.reset(); }

    // polling: the window's own 500 ms timer goes on as in the program.
    void Open(bool polling = false)
    {
        window = std::make_unique<TTraficMonitor>(services);
        if (!polling)
            window->Timer()->stop();
        window->show();
    }

    template <typename T> T *Find(const char *name) const { return window->findChild<T *>(QLatin1String(name)); }

    QTemporaryDir dir;
    TFakeIfTableSource source;
    TFakeClock clock;
    TRecordingShell shell;
    TRecordingMessageBoxes boxes;
    TAnsweringSaveDialog saveDialog;
    TSystemServices system;
    TMonitorServices services = system.Services();
    std::unique_ptr<TTraficMonitor> window;
};

} // namespace kelvora::testing
