#pragma once
// A global hotkey on an X11 display: a passive grab of the key combination on
// the root window, so that it arrives wherever the focus is. Registration
// follows the system hotkey calls the program was first written against: an
// identifier, modifier flags and a virtual-key code, a result that callers may
// ignore, and a signal carrying the identifier.
//
// The grab also covers the combination with NumLock and CapsLock on, which X
// would otherwise treat as different keys. When another client already holds
// the combination, registration fails and nothing is grabbed. Without an X11
// display (a Wayland session without XWayland, the offscreen platform) every
// registration fails and the hotkey is absent.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace kelvora {

enum THotKeyModifier : unsigned {
    MOD_ALT = 0x0001,
    MOD_CONTROL = 0x0002,
    MOD_SHIFT = 0x0004,
    MOD_WIN = 0x0008,
};

class TX11HotKey final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TX11HotKey(QObject *parent = nullptr);
    ~TX11HotKey() override;

    // Whether the application runs on an X11 display at all.
    static bool IsAvailable();

    // virtualKey: 'A'..'Z' or '0'..'9'. Registering an identifier already
    // registered fails, as does a combination another client holds.
    bool Register(int id, unsigned modifiers, unsigned virtualKey);
    // Releases the grab; false when the identifier was not registered.
    bool Unregister(int id);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void Activated(int id);

private:
    struct TGrab {
        int Id = 0;
        uint16_t Modifiers = 0; // X modifier mask
        std::vector<uint8_t> KeyCodes;
    };
    void Ungrab(const TGrab &grab);
    void InstallFilter();

    xcb_connection_t *FConnection = nullptr;
    uint32_t FRoot = 0;
    uint16_t FNumLockMask = 0;
    bool FFilterInstalled = false;
    std::vector<TGrab> FGrabs;
};

} // namespace kelvora
