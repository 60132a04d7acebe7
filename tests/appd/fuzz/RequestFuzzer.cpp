// The service's request parser and its clients' answer parser from
// arbitrary bytes: neither reads past its input, and an answer that parses
// formats back to the same bytes.

#include "appd/AppdProtocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvora::appd;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const TRequestState state = ParseRequest(bytes);
    if (state == TRequestState::Read && bytes != ReadRequest)
        std::abort();
    if (const std::optional<TAnswer> answer = ParseAnswer(bytes)) {
        const std::string again = FormatAnswer(*answer);
        const std::optional<TAnswer> back = ParseAnswer(again);
        if (!back || back->Rows != answer->Rows || back->Instance != answer->Instance)
            std::abort();
    }
    return 0;
}
