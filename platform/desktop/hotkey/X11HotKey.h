#pragma once
// A global hotkey on an X11 display: a passive grab of the key combination on
// the root window, so that it arrives wherever the focus is.
//
// The grab also covers the combination with NumLock and CapsLock on, which X
// would otherwise treat as different keys. When another client already holds
// the combination, registration fails and nothing is grabbed. Without an X11
// display (a Wayland session without XWayland, the offscreen platform) every
// registration fails and the hotkey is absent.

#include "platform/interfaces/GlobalHotKey.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace kelvora {

// Made after the application object, on the display Qt already talks to.
class TX11HotKey final : public IGlobalHotKey, public QAbstractNativeEventFilter {
public:
    TX11HotKey();
    ~TX11HotKey() override;
    TX11HotKey(const TX11HotKey &) = delete;
    TX11HotKey &operator=(const TX11HotKey &) = delete;

    bool Register(int id, unsigned modifiers, unsigned virtualKey) override;
    bool Unregister(int id) override;
    void SetActivated(std::function<void(int id)> activated) override { FActivated = std::move(activated); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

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
    std::function<void(int)> FActivated;
};

} // namespace kelvora
