#pragma once
// Names from DNS are outside input. Before they reach the memo, control and
// format characters (direction overrides, zero-width marks, line and
// paragraph separators) become U+FFFD, so that a name can neither break the
// output into lines of its own nor turn the text around it.

#include <QString>

namespace kelvora {

QString PrintableText(const QString &text);

} // namespace kelvora
