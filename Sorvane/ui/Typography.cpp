/*
 * Derives fonts by copying a given base and changing only its size, weight and, for headings, the
 * letter spacing.
 */
#include "ui/Typography.h"

namespace sorvane {

QFont systemFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont sectionHeadingFont(const QFont& base)
{
    QFont font = systemFont(base, 11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

} // namespace sorvane
