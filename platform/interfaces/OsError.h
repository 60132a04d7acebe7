#pragma once
// How platform operations report failure: TResult holds either the value or
// the error, and TOsError says what failed, on what, and the system's errno
// with its text. Nothing in the platform layers throws.

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvora {

// The system's text for an errno value, without trailing blanks or full
// stop; safe to call from any thread.
inline std::string ErrnoText(int code)
{
    char buffer[256];
    // The GNU strerror_r returns its text, in the buffer or a static string.
    std::string text = strerror_r(code, buffer, sizeof buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
        text.pop_back();
    return text;
}

struct TOsError {
    int Code = 0;       // errno; 0 when the system gave none (a resolver's own error)
    std::string Step;   // what failed and on what ("Cannot open /x/y.db"); may be empty
    std::string Reason; // the system's text: that of Code, or the library's own message

    static TOsError FromErrno(int code, std::string step) { return {code, std::move(step), ErrnoText(code)}; }

    // "Step: Reason", or the reason alone.
    std::string Text() const { return Step.empty() ? Reason : Step + ": " + Reason; }
};

template <typename T = void, typename E = TOsError> class [[nodiscard]] TResult {
public:
    TResult(T value)
        : FState(std::in_place_index<0>, std::move(value))
    {}
    TResult(E error)
        : FState(std::in_place_index<1>, std::move(error))
    {}

    bool Ok() const { return FState.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // Only when Ok().
    T &Value() { return std::get<0>(FState); }
    const T &Value() const { return std::get<0>(FState); }
    T &operator*() { return Value(); }
    const T &operator*() const { return Value(); }
    T *operator->() { return &Value(); }
    const T *operator->() const { return &Value(); }

    // Only when !Ok().
    const E &Error() const { return std::get<1>(FState); }

private:
    std::variant<T, E> FState;
};

template <typename E> class [[nodiscard]] TResult<void, E> {
public:
    TResult() = default; // success
    TResult(E error)
        : FError(std::move(error))
    {}

    bool Ok() const { return !FError; }
    explicit operator bool() const { return Ok(); }
    const E &Error() const { return *FError; }

private:
    std::optional<E> FError;
};

} // namespace kelvora
