#pragma once

#include <QByteArray>
#include <QString>

namespace sorvane {

// One output held in memory: ConversionArtifact{suggestedName, data}.
struct ConversionArtifact {
    // The file name the converter proposes, with its extension.
    QString suggestedName;
    // The complete output file.
    QByteArray data;
};

} // namespace sorvane
