#pragma once
// Plain-text tables for a terminal, as the report, the data caps' report and
// the path monitor print them. Qt Core only.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace kelvora {

// The lines laid out in columns two blanks apart, each column as wide as its
// widest cell: to the left in the columns where leftAligned(column) holds,
// to the right in the others. Blanks at either end stay for the caller.
template <size_t Columns, typename LeftAligned>
std::vector<QString> AlignedColumns(const std::vector<std::array<QString, Columns>> &lines, LeftAligned leftAligned)
{
    std::array<qsizetype, Columns> widths{};
    for (const auto &line : lines)
        for (size_t c = 0; c < Columns; ++c)
            widths[c] = std::max(widths[c], line[c].size());
    std::vector<QString> aligned;
    aligned.reserve(lines.size());
    for (const auto &line : lines) {
        QStringList cells;
        for (size_t c = 0; c < Columns; ++c)
            cells << (leftAligned(c) ? line[c].leftJustified(widths[c]) : line[c].rightJustified(widths[c]));
        aligned.push_back(cells.join(QStringLiteral("  ")));
    }
    return aligned;
}

} // namespace kelvora
