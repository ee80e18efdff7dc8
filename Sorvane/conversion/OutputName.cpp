/*
 * Generates numbered file names and leaves it to the caller's claim function to decide which one
 * is free.
 */
#include "conversion/OutputName.h"

#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"

namespace sorvane::OutputName {

QString candidate(const QString& stem, const QString& extension, int counter)
{
    QString name = stem;
    if (counter > 0)
        name += QStringLiteral(" (") + formatIntegerText(counter) + u')';
    if (!extension.isEmpty())
        name += u'.' + extension;
    return name;
}

QString claimFree(const QString& stem, const QString& extension, const std::function<bool(const QString& name)>& claim)
{
    // Counter 0 is the plain name, so at most 10000 names are offered; an exception from claim
    // ends the search at once.
    for (int counter = 0; counter <= highestCounter; ++counter) {
        QString name = candidate(stem, extension, counter);
        if (claim(name))
            return name;
    }
    throw ConversionError(QStringLiteral("Could not find a free output name. Choose another folder."));
}

} // namespace sorvane::OutputName
