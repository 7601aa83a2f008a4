/*
 * Reads decimal and hexadecimal numeric character references by hand, taking at most eight digits
 * and requiring the closing semicolon.
 */
#include "ui/markdown/character_references.h"

namespace character_references {

namespace {

int digitOf(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (hex && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (hex && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

char32_t at(QStringView text, qsizetype at, qsizetype *length)
{
    // At least four characters must remain from `at` ("&#", a digit and ";"), which also keeps
    // text[at + 2] in range.
    if (at + 3 >= text.size() || text[at] != u'&' || text[at + 1] != u'#')
        return 0;
    // "&#", or "&#x", then 1 to 8 digits and ";" (as the cmark-gfm in use reads them).
    constexpr qsizetype kMostDigits = 8;
    const bool hex = text[at + 2] == u'x' || text[at + 2] == u'X';
    const qsizetype first = at + (hex ? 3 : 2);
    char32_t value = 0;
    qsizetype i = first;
    while (i < text.size() && i - first < kMostDigits) {
        const int digit = digitOf(text[i], hex);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        ++i;
    }
    // Example: "&#x3A3;" reads 3, A, 3 into 0x3A3 and sets a length of 7. No digits, a ninth digit
    // or a missing ";" gives 0.
    if (i == first || i >= text.size() || text[i] != u';')
        return 0;
    *length = i + 1 - at;
    return value;
}

} // namespace character_references
