#include "ui/DisplayText.h"

namespace sorvane {

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // "white-space: pre" keeps a long path on one line and every run of spaces as it is.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace sorvane
