/*
 * Reads and writes font attributes on a character format and finds the format in effect at a text
 * position. Getters supply a fallback for an absent property, so callers need not test for it
 * first.
 */
#include "platform/text/CharacterFormat.h"

#include <QFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

namespace sorvane::CharacterFormat {
namespace {

// Must differ from the 0x5301 to 0x5304 properties of attachments, because an attachment's image
// format is merged from a character format and can carry both.
constexpr int postScriptNameProperty = QTextFormat::UserProperty + 0x5310;

} // namespace

QString family(const QTextCharFormat& format)
{
    const QVariant families = format.property(QTextFormat::FontFamilies);
    if (families.isValid()) {
        const QStringList list = families.toStringList();
        if (!list.isEmpty())
            return list.first();
    }
    return QString();
}

void setFamily(QTextCharFormat& format, const QString& family)
{
    format.setFontFamilies(QStringList{family});
}

QString postScriptName(const QTextCharFormat& format)
{
    return format.stringProperty(postScriptNameProperty);
}

void setPostScriptName(QTextCharFormat& format, const QString& name)
{
    format.setProperty(postScriptNameProperty, name);
}

bool isBold(const QTextCharFormat& format)
{
    return format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold;
}

double pointSize(const QTextCharFormat& format)
{
    // A stored size of 0 or below also gives 12, so the result is always positive.
    return format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0 ? format.fontPointSize() : 12.0;
}

QTextCharFormat at(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
        const QTextFragment fragment = iterator.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    // Reached for an empty block or the position of a block's closing separator, which no fragment
    // covers.
    return block.charFormat();
}

} // namespace sorvane::CharacterFormat
