#pragma once
// Numeric character references ("&#931;", "&#x3A3;"), which the Markdown
// parser reads as the character they name in text, link targets and titles.
// The swaps made before it reads a text look for them: a reference must not
// make a character that stands for something else.
#include <QStringView>

namespace character_references {

// The code point named by the reference that starts at `text[at]` and, in
// `*length`, how long it is; 0 when none starts there.
char32_t at(QStringView text, qsizetype at, qsizetype *length);

} // namespace character_references
