#pragma once

// The table look the word-processing readers give every table they read: collapsed solid black lines of one
// point where the table draws them (Qt's layout draws none thinner than that), none otherwise, and a fixed
// padding. Columns take the width their content asks for: widths written in the file assume the writer's fonts
// and paddings, and text squeezed into them would break inside words.

#include <QColor>
#include <QTextTableFormat>
#include <QVariantList>

#include <vector>

namespace sorvane {

inline QTextTableFormat wordTableFormat(bool drawsBorders)
{
    QTextTableFormat format;
    format.setBorder(drawsBorders ? 1 : 0);
    format.setBorderCollapse(true);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(0, 0, 0));
    format.setCellPadding(4);
    format.setCellSpacing(0);
    return format;
}

// The widths of a table's columns as the document gave them, in points, for the writers: Qt's layout does not
// use them (see above), a writer of a format that carries widths writes them.
inline constexpr int wordColumnWidthsProperty = QTextFormat::UserProperty + 0x5310;

inline void setWordColumnWidths(QTextTableFormat& format, const std::vector<double>& widths)
{
    QVariantList list;
    for (const double width : widths)
        list.append(width);
    format.setProperty(wordColumnWidthsProperty, list);
}

// The widths the document gave, one per column; empty when it gave none or not one for every column.
inline std::vector<double> wordColumnWidths(const QTextTableFormat& format, int columns)
{
    std::vector<double> widths;
    for (const QVariant& width : format.property(wordColumnWidthsProperty).toList())
        if (const double value = width.toDouble(); value > 0)
            widths.push_back(value);
    if (static_cast<int>(widths.size()) != columns)
        widths.clear();
    return widths;
}

} // namespace sorvane
