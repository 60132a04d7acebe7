#pragma once
// A global hotkey: a key combination that reaches the program wherever the
// focus is. Registration follows the system hotkey calls the program was
// first written against: an identifier, modifier flags and a virtual-key
// code, and a result that callers may ignore. The desktop's own is TX11HotKey.

#include <functional>

namespace kelvora {

enum THotKeyModifier : unsigned {
    MOD_ALT = 0x0001,
    MOD_CONTROL = 0x0002,
    MOD_SHIFT = 0x0004,
    MOD_WIN = 0x0008,
};

class IGlobalHotKey {
public:
    virtual ~IGlobalHotKey() = default;
    // virtualKey: 'A'..'Z' or '0'..'9'. Registering an identifier already
    // registered fails, as does a combination another program holds.
    virtual bool Register(int id, unsigned modifiers, unsigned virtualKey) = 0;
    // Releases the combination; false when the identifier was not registered.
    virtual bool Unregister(int id) = 0;
    // Called on the main thread with the identifier of every press.
    virtual void SetActivated(std::function<void(int id)> activated) = 0;
};

} // namespace kelvora
