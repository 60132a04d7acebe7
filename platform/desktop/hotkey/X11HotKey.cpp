/*
 * Turns a virtual key and modifier flags into X key grabs and reports their presses through a
 * callback. The constructor borrows Qt's own connection; Register looks up the key codes, grabs
 * them, records the result in FGrabs and installs the event filter, which matches incoming key
 * events against those records. Unregister and the destructor undo the same grabs through Ungrab.
 * FNumLockMask links the two directions: Register computes it before the first grab, and Ungrab
 * builds its modifier combinations from it. When Qt is built without xcb, stub bodies refuse every
 * registration.
 */
#include "platform/desktop/hotkey/X11HotKey.h"

#include "platform/interfaces/LogAreas.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

#if __has_include(<QtGui/qguiapplication_platform.h>)
#include <QtGui/qguiapplication_platform.h>
#endif

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#endif

namespace kelvora {

#if QT_CONFIG(xcb)

namespace {

constexpr xcb_keysym_t kNumLockSym = 0xff7f; // XK_Num_Lock

// Null without an application object or when Qt runs on another platform plugin. The connection
// belongs to Qt, so nothing here closes it.
xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Key codes that produce keysym; several keys can carry the same symbol.
std::vector<uint8_t> KeyCodesOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    // The list ends with XCB_NO_SYMBOL; a null list means that no key carries the symbol and
    // leaves the result empty. The library allocates the list with malloc, hence the free.
    std::vector<uint8_t> codes;
    xcb_keycode_t *list = xcb_key_symbols_get_keycode(symbols, keysym);
    for (xcb_keycode_t *code = list; code && *code != XCB_NO_SYMBOL; ++code)
        codes.push_back(*code);
    std::free(list);
    return codes;
}

// The modifier bit that NumLock sets on this display (usually Mod2).
uint16_t NumLockMask(xcb_connection_t *connection, xcb_key_symbols_t *symbols)
{
    const std::vector<uint8_t> numLock = KeyCodesOf(symbols, kNumLockSym);
    uint16_t mask = 0;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    // Without the mapping Mod2 is assumed; the same fallback applies below when NumLock sits on no
    // modifier.
    if (!reply)
        return XCB_MOD_MASK_2;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The reply is a flat table of eight rows, one per modifier bit, each perModifier codes wide,
    // where 0 marks an unused slot. With four codes per row, a NumLock code found at index 17 is
    // in row 4, so the mask is 1 << 4 = 0x10, which is Mod2.
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && std::find(numLock.begin(), numLock.end(), code) != numLock.end()) {
                mask = uint16_t(1u << modifier);
                break;
            }
        }
    }
    std::free(reply);
    return mask ? mask : uint16_t(XCB_MOD_MASK_2);
}

} // namespace

TX11HotKey::TX11HotKey()
    : FConnection(X11Connection())
{
    if (!FConnection)
        return;
    const xcb_setup_t *setup = xcb_get_setup(FConnection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Clearing the connection makes Register fail early, exactly as it does without an X11
    // display. Otherwise the first screen's root receives the grabs.
    if (!screens.rem) {
        FConnection = nullptr;
        return;
    }
    FRoot = screens.data->root;
}

TX11HotKey::~TX11HotKey()
{
    // Unregister erases the entry it finds, and Register keeps ids unique, so each pass removes
    // exactly one grab and the loop ends.
    while (!FGrabs.empty())
        Unregister(FGrabs.back().Id);
    // The application object may already be gone by now, and then there is no filter list to
    // leave.
    if (FFilterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Runs after the first successful grab and does nothing on later ones. The filter then stays
// installed until destruction, even while FGrabs is empty.
void TX11HotKey::InstallFilter()
{
    if (!FFilterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        FFilterInstalled = true;
    }
}

void TX11HotKey::Ungrab(const TGrab &grab)
{
    // Must list the same lock states as Register, or some grabs would stay behind. With NumLock on
    // Mod2 they are 0, 0x02, 0x10 and 0x12.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, FNumLockMask, uint16_t(XCB_MOD_MASK_LOCK | FNumLockMask)};
    for (const uint8_t code : grab.KeyCodes) {
        for (const uint16_t lock : locks)
            xcb_ungrab_key(FConnection, code, FRoot, grab.Modifiers | lock);
    }
    // Ungrab requests have no reply to wait for, so without the flush they could linger in xcb's
    // output buffer.
    xcb_flush(FConnection);
}

bool TX11HotKey::Register(int id, unsigned modifiers, unsigned virtualKey)
{
    if (!FConnection)
        return false;
    // An id names one grab only; to change its combination, the caller has to unregister it first.
    for (const TGrab &grab : FGrabs) {
        if (grab.Id == id)
            return false;
    }
    xcb_keysym_t keysym = 0;
    // For letters and digits the keysym equals the character code: 'K' (0x4B) becomes 'k' (0x6B),
    // and '7' stays 0x37. Any other virtual key is refused.
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        keysym = 'a' + (virtualKey - 'A'); // X names letters by their small form
    else if (virtualKey >= '0' && virtualKey <= '9')
        keysym = virtualKey;
    else
        return false;

    TGrab grab;
    grab.Id = id;
    // Alt is taken as Mod1 and the Windows key as Mod4. Other flag bits are ignored, and no flags
    // at all means a grab of the bare key.
    if (modifiers & MOD_ALT)
        grab.Modifiers |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL)
        grab.Modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        grab.Modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN)
        grab.Modifiers |= XCB_MOD_MASK_4;

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(FConnection);
    if (!symbols)
        return false;
    grab.KeyCodes = KeyCodesOf(symbols, keysym);
    // Has to be set before the grabs below and before Ungrab can run on the failure path, since
    // both build their lock states from it.
    FNumLockMask = NumLockMask(FConnection, symbols);
    xcb_key_symbols_free(symbols);
    if (grab.KeyCodes.empty())
        return false;

    // Events of the grab go to the root window even while one of our own
    // windows has the focus, so that the filter sees every press.
    // Every request is checked before deciding: another client holding any
    // of the combinations means the hotkey is not ours.
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, FNumLockMask, uint16_t(XCB_MOD_MASK_LOCK | FNumLockMask)};
    // All requests are sent first and their results collected afterwards; a symbol on two keys
    // gives 2 x 4 = 8 cookies. The loop over them does not stop at the first error, so every
    // cookie is settled and every error freed.
    std::vector<xcb_void_cookie_t> cookies;
    for (const uint8_t code : grab.KeyCodes) {
        for (const uint16_t lock : locks) {
            cookies.push_back(xcb_grab_key_checked(FConnection, 0, FRoot, grab.Modifiers | lock, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(FConnection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        Ungrab(grab); // releases only what this client got
        // Callers may ignore the result: the log says why the key never comes.
        qCInfo(lcPlatform, "The hotkey %u is held by another program", virtualKey);
        return false;
    }
    FGrabs.push_back(std::move(grab));
    InstallFilter();
    return true;
}

bool TX11HotKey::Unregister(int id)
{
    for (auto it = FGrabs.begin(); it != FGrabs.end(); ++it) {
        if (it->Id == id) {
            Ungrab(*it);
            FGrabs.erase(it);
            return true;
        }
    }
    return false;
}

bool TX11HotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // The message pointer may be cast to an xcb event only under this event type.
    if (FGrabs.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client with SendEvent; masking it leaves the plain
    // event type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    // The state also carries CapsLock, NumLock and mouse button bits, which must not take part in
    // the comparison. Ctrl+Alt with NumLock on Mod2 arrives as 0x1C and is reduced to 0x0C, the
    // value stored in the grab.
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    const uint16_t state = key->state & relevant;
    for (const TGrab &grab : FGrabs) {
        if (state != grab.Modifiers
            || std::find(grab.KeyCodes.begin(), grab.KeyCodes.end(), key->detail) == grab.KeyCodes.end())
            continue;
        // The release belongs to the same press; only the press counts.
        if (type == XCB_KEY_PRESS && FActivated)
            FActivated(grab.Id);
        // True keeps both the press and the release from Qt's further handling. Returning right
        // after the callback also lets the callback register or unregister hotkeys without
        // upsetting this loop.
        return true;
    }
    return false;
}

#else // no X11 in this Qt: the hotkey is absent

TX11HotKey::TX11HotKey() = default;
TX11HotKey::~TX11HotKey() = default;
void TX11HotKey::InstallFilter() {}
void TX11HotKey::Ungrab(const TGrab &) {}
// Reports failure whatever the arguments, so callers take the same path as on a session without
// X11.
bool TX11HotKey::Register(int, unsigned, unsigned)
{
    return false;
}
bool TX11HotKey::Unregister(int)
{
    return false;
}
bool TX11HotKey::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    return false;
}

#endif

} // namespace kelvora
