#pragma once
// The program's log: one Qt logging category per area. Information and
// warnings are on; debug lines are off until asked for, one area at a time,
// for example QT_LOGGING_RULES="kelvora.stats.debug=true". The form of a
// line is the program body's (qSetMessagePattern in main.cpp).

#include <QLoggingCategory>

namespace kelvora {

// Defined here, inline, so that every library can log without one more
// library to link; each is one object for the whole program.

// The window, its pages and the program body.
inline const QLoggingCategory &lcApp()
{
    static const QLoggingCategory category("kelvora.app", QtInfoMsg);
    return category;
}

// The statistics records and their database.
inline const QLoggingCategory &lcStats()
{
    static const QLoggingCategory category("kelvora.stats", QtInfoMsg);
    return category;
}

// The report, the metrics and their textfile.
inline const QLoggingCategory &lcReport()
{
    static const QLoggingCategory category("kelvora.report", QtInfoMsg);
    return category;
}

// The tray icon, its menu and tooltip, and the window's hiding.
inline const QLoggingCategory &lcTray()
{
    static const QLoggingCategory category("kelvora.tray", QtInfoMsg);
    return category;
}

// The route trace.
inline const QLoggingCategory &lcTrace()
{
    static const QLoggingCategory category("kelvora.trace", QtInfoMsg);
    return category;
}

// The platform layers: failures no caller reports to the user, such as a
// poll of the interface tables that failed.
inline const QLoggingCategory &lcPlatform()
{
    static const QLoggingCategory category("kelvora.platform", QtInfoMsg);
    return category;
}

} // namespace kelvora
