#pragma once

// The table look the word-processing readers give every table they read: collapsed solid black lines of one
// point where the table draws them (Qt's layout draws none thinner than that), none otherwise, and a fixed
// padding. Columns take the width their content asks for: widths written in the file assume the writer's fonts
// and paddings, and text squeezed into them would break inside words.

#include <QColor>
#include <QTextTableFormat>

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

} // namespace sorvane
