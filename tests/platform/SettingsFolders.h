/*
 * Gives each test a temporary folder tree of its own, removed when the test ends. SetUp fills
 * FLocations with paths inside that tree and makes the folders, and the path helpers derive the
 * file and folder names from FLocations, so they mean something only after SetUp has run. The
 * remaining helpers write, remove, read and check files at those paths.
 */
#pragma once
// Temporary XDG folders laid out as Ubuntu has them, for the settings file
// and the autostart entries of the user and of the machine.

#include "platform/desktop/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SettingsFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        FLocations.UserConfigFolder = FTemp.filePath(QStringLiteral("home/.config"));
        // The first system folder has no autostart folder of its own.
        FLocations.SystemConfigFolders = {FTemp.filePath(QStringLiteral("etc/xdg/xdg-ubuntu")),
                                          FTemp.filePath(QStringLiteral("etc/xdg"))};
        FLocations.CurrentDesktops = {QStringLiteral("ubuntu"), QStringLiteral("GNOME")};
        ASSERT_TRUE(QDir().mkpath(FLocations.UserConfigFolder));
        ASSERT_TRUE(QDir().mkpath(FLocations.SystemConfigFolders[0]));
        // The second system folder holds the machine's entries. MachineAutostart indexes the list,
        // so the list has to be filled first.
        ASSERT_TRUE(QDir().mkpath(MachineAutostart()));
    }

    QString UserFile() const { return FLocations.UserConfigFolder + QStringLiteral("/Kelvora.conf"); }
    QString UserAutostart() const { return FLocations.UserConfigFolder + QStringLiteral("/autostart"); }
    QString UserEntry() const { return UserAutostart() + QStringLiteral("/Kelvora.desktop"); }
    QString MachineAutostart() const { return FLocations.SystemConfigFolders[1] + QStringLiteral("/autostart"); }
    QString MachineEntry() const { return MachineAutostart() + QStringLiteral("/Kelvora.desktop"); }
    static QFile::Permissions Mode(const QString &path) { return QFileInfo(path).permissions(); }
    // A null text means that the file should be absent. Otherwise the file is made anew, so
    // permissions of an earlier one do not carry over, and its folder is made too, since SetUp
    // does not create the user's autostart folder.
    static void WriteOrRemove(const QString &path, const char *text)
    {
        QFile::remove(path);
        if (text) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            WriteText(path, text);
        }
    }

    static void WriteText(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray ReadText(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file reads the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // desktop-file-validate's verdict: empty when the entry is valid.
    static QString Validate(const QString &path)
    {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        if (!validate.waitForFinished(20000))
            return QStringLiteral("desktop-file-validate did not run");
        const QString output = QString::fromUtf8(validate.readAll());
        // Exit code 0 is not enough: anything printed for an entry that passes is returned as
        // well.
        return validate.exitCode() == 0 && output.trimmed().isEmpty() ? QString() : output;
    }

    QTemporaryDir FTemp;
    kelvora::TSettingsLocations FLocations;
};
