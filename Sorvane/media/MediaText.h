#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

#include "platform/NumberFormat.h"

namespace sorvane::mediaText {

// What a tool wrote, as text: invalid UTF-8 sequences become U+FFFD.
inline QString decodeLossy(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// A double in its shortest round-trip form with at least one digit after the point ("0.0", "0.5",
// "1718000000.0"), whatever the locale.
inline QString shortestDecimal(double value)
{
    QString text = QString::fromStdString(formatDouble(value));
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace sorvane::mediaText
