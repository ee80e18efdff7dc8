#pragma once

#include <QString>

namespace sorvane {

// Tool tips guess at rich text, so a path such as "/tmp/<b>x</b>" would lose its tags and "&amp;" would turn
// into "&". The tip is given as escaped rich text, which always reads exactly as the original text.
QString plainToolTip(const QString& text);

} // namespace sorvane
