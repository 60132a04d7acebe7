#pragma once
// Structures a D-Bus protocol carries are made known to QtDBus once per
// process, however many objects speak that protocol.

#include <QDBusMetaType>

namespace kelvora {

// Before any of the types crosses the bus; each has its marshalling
// operators and Q_DECLARE_METATYPE.
template <typename... TTypes> void RegisterDBusTypesOnce()
{
    static const bool registered = [] {
        (static_cast<void>(qDBusRegisterMetaType<TTypes>()), ...);
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace kelvora
