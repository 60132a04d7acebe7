#pragma once
// A global hotkey through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), where no X11 grab can work: in a
// Wayland session, keys reach only the window that has the focus, and only
// the compositor sees them all.
//
// The portal is asked in turn: the program is named by its desktop file
// (org.freedesktop.host.portal.Registry, which a program outside a sandbox
// needs), a session is made, and the shortcut is bound with the key as its
// preferred trigger. Each step answers through a Request object's Response
// signal. The desktop may bind another key, or ask the user first. A portal
// that is missing or refuses is told in one log line; the hotkey is then
// absent and the tray and menu still work.

#include "platform/interfaces/GlobalHotKey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kelvora {

class TPortalHotKey final : public QObject, public IGlobalHotKey {
    Q_OBJECT
public:
    // desktopFileId: the desktop file's name without ".desktop";
    // description: what the shortcut does, as the desktop's settings list it.
    TPortalHotKey(QString desktopFileId, QString description, QObject *parent = nullptr);
    ~TPortalHotKey() override;

    // One shortcut at a time. True when the portal is being asked; how it
    // answers comes later, to the log.
    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    bool Unregister(int id) override;
    void SetActivated(std::function<void(int id)> activated) override { FActivated = std::move(activated); }

    // "ALT+h": the trigger in the portal's terms (the XDG shortcuts form).
    static QString PreferredTrigger(unsigned modifiers, unsigned virtualKey);

private slots:
    void ShortcutActivated(const QDBusMessage &message);

private:
    void RegisterHost();
    void CreateSession();
    void BindShortcuts();
    // Calls a portal method whose answer comes as a Request's Response;
    // answered(response, results) runs once.
    void Ask(const QString &interface, const QString &method, QList<QVariant> arguments, QVariantMap options,
             std::function<void(uint response, const QVariantMap &results)> answered);
    void GiveUp(const QString &why);
    QString NextToken();

    QDBusConnection FBus;
    QString FDesktopFileId;
    QString FDescription;
    int FId = 0; // 0: none registered
    QString FTrigger;
    QDBusObjectPath FSession;
    int FTokens = 0;
    bool FGaveUp = false;
    std::function<void(int)> FActivated;
};

} // namespace kelvora
