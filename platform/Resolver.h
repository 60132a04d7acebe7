#pragma once
// Name and address look-ups for the route trace: IPv4 only, and safe to call
// from several trace threads at once (getaddrinfo/getnameinfo, which keep no
// shared static result the way gethostbyname does).

#include <QString>

#include <cstdint>

namespace kelvora {

struct TResolvedHost {
    QString OfficialName;  // for a dotted address, the address text itself
    uint32_t Address = 0;  // first IPv4 address, first octet in the lowest byte
};

class IResolver {
public:
    virtual ~IResolver() = default;
    // Looks the text up exactly as given, blanks included. On failure returns
    // false with the system's text for the error in `error` and leaves
    // `result` untouched.
    virtual bool Resolve(const QString &host, TResolvedHost &result, QString &error) = 0;
    // The name the address is registered under, or an empty text.
    virtual QString ReverseLookup(uint32_t address) = 0;
};

// The system resolver (nsswitch: hosts file, DNS through /etc/resolv.conf).
// Names outside ASCII go out in their international (ACE) form and come back
// converted to Unicode.
class TSystemResolver final : public IResolver {
public:
    bool Resolve(const QString &host, TResolvedHost &result, QString &error) override;
    QString ReverseLookup(uint32_t address) override;
};

// A system message as the user sees it: every trailing character of code 32
// or less and every trailing full stop removed.
QString MessageText(const char *systemText);

// strerror's text for an errno value, safe to call from any thread.
QString ErrnoText(int error);

} // namespace kelvora
