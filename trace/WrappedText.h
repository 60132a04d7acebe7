#pragma once
// Prose in the memo: the memo keeps every line one line, so that hop lines
// keep their columns and scroll sideways; a sentence of explanation, such
// as why no probe could be sent, is broken at blanks into lines that fit a
// window instead.

#include <QString>
#include <QStringList>

namespace kelvora {

// The width of the memo's prose, in characters of its fixed-width face.
inline constexpr int MemoProseColumns = 72;

// The text's words, in lines of at most `columns` characters, broken at
// blanks only; a word longer than that stands alone on its line, whole.
QStringList WrapAtBlanks(const QString &text, int columns);

} // namespace kelvora
