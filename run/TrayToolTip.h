#pragma once
// The tray's tooltip, made again only when one of its figures changed: a
// program left in the tray for years shows the same totals and caps for
// hours, and formatting them once a second was a good part of what it cost
// there. The figures are compared, not the text; each total and each cap's
// line keeps the text made of its last figures.

#include "run/TrayState.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvora {

class TTrayToolTip {
public:
    // TrayToolTipText(sums, quotas) when a figure in it differs from the
    // last call's (the first call always); nothing when the tooltip would
    // say what it says already.
    std::optional<QString> Update(const TTraySums &sums, const std::vector<TQuotaState> &quotas);

private:
    // A figure and its text.
    struct TSize {
        bool Made = false;
        int64_t Bytes = 0;
        QString Text;
    };
    struct TCapLine {
        QString Name;
        int64_t Used = 0;
        int64_t Limit = 0;
        double Percent = 0;
        bool Decimal = false;
        QString Text;
    };
    static bool Refresh(TSize &size, int64_t bytes);
    static bool Refresh(TCapLine &line, const TQuotaState &state);

    bool FMade = false;
    TSize FReceived;
    TSize FSent;
    TSize FSpeed;
    TSize FSendSpeed;
    std::vector<TCapLine> FCaps;
};

} // namespace kelvora
