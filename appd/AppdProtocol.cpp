/*
 * Writes and reads the service's line protocol. ParseRequest judges the bytes received so far,
 * FormatAnswer makes the whole answer as one text, and ParseAnswer turns such a text back into
 * rows or refuses it as a whole. FormatAnswer checks no field, so App and Cgroup have to come
 * without tabs and line breaks, as PrintableField leaves them.
 */
#include "appd/AppdProtocol.h"

#include <charconv>

namespace kelvora::appd {

TRequestState ParseRequest(std::string_view received)
{
    // What has come must be a beginning of the request: "" and "rea" are Incomplete, "red" and
    // "read\nx" are Invalid.
    if (received.size() > ReadRequest.size() || ReadRequest.substr(0, received.size()) != received)
        return TRequestState::Invalid;
    return received.size() == ReadRequest.size() ? TRequestState::Read : TRequestState::Incomplete;
}

namespace {

template <typename T> bool ParseNumber(std::string_view text, T &value, int base = 10)
{
    if (text.empty())
        return false;
    // The number has to fill the whole field: "12x", "-1" for an unsigned type and a value too
    // large for T are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool Printable(std::string_view text)
{
    // Bytes from 0x80 up pass, so names in UTF-8 are accepted.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

std::string FormatAnswer(const TAnswer &answer)
{
    // A 64-bit number has at most 16 hexadecimal digits, so to_chars does not run out of room.
    char instance[17];
    const auto [end, error] = std::to_chars(instance, instance + sizeof instance, answer.Instance, 16);
    (void)error;
    std::string text = "kelvora-appd " + std::to_string(ProtocolVersion) + " " + std::string(instance, end) + "\n";
    for (const TAppRow &row : answer.Rows) {
        text += std::to_string(row.Uid);
        text += '\t';
        text += std::to_string(row.Received);
        text += '\t';
        text += std::to_string(row.Sent);
        text += '\t';
        text += row.App;
        text += '\t';
        text += row.Cgroup;
        text += '\n';
    }
    text += "end\n";
    return text;
}

std::optional<TAnswer> ParseAnswer(std::string_view text)
{
    const auto nextLine = [&text](std::string_view &line) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false;
        // Text without a closing line break is not a line, so an answer cut off inside a row, or
        // after "end" but before its line break, is refused.
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
        return true;
    };
    std::string_view line;
    const std::string header = "kelvora-appd " + std::to_string(ProtocolVersion) + " ";
    if (!nextLine(line) || line.substr(0, header.size()) != header)
        return std::nullopt;
    TAnswer answer;
    if (!ParseNumber(line.substr(header.size()), answer.Instance, 16))
        return std::nullopt;
    while (nextLine(line)) {
        if (line == "end")
            return text.empty() ? std::optional<TAnswer>(std::move(answer)) : std::nullopt;
        std::string_view fields[5];
        // Four tabs part the five fields. What follows the fourth is the cgroup, which may be
        // empty, as it is in the rows of TAppTotals::OtherApp; an empty app name is refused.
        for (int i = 0; i < 4; ++i) {
            const size_t tab = line.find('\t');
            if (tab == std::string_view::npos)
                return std::nullopt;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
        fields[4] = line;
        TAppRow row;
        if (!ParseNumber(fields[0], row.Uid) || !ParseNumber(fields[1], row.Received)
            || !ParseNumber(fields[2], row.Sent) || fields[3].empty() || !Printable(fields[3])
            || fields[4].find('\t') != std::string_view::npos || !Printable(fields[4]))
            return std::nullopt;
        row.App = fields[3];
        row.Cgroup = fields[4];
        answer.Rows.push_back(std::move(row));
    }
    return std::nullopt;
}

} // namespace kelvora::appd
