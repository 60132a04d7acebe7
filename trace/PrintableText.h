#pragma once
// Names from DNS are outside input. Before they reach the memo, control and
// format characters (direction overrides, zero-width marks, line and
// paragraph separators) become U+FFFD, so that a name can neither break the
// output into lines of its own nor turn the text around it. A name with
// right-to-left letters or Arabic digits is then set between a first strong
// isolate and its pop (U+2068, U+2069) of our own: it reads in its own
// direction, and the hop number, address and time beside it keep their
// places in a line laid out left to right.

#include <QString>

namespace kelvora {

QString PrintableText(const QString &text);

} // namespace kelvora
