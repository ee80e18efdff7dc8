#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace sorvane {

// One output held in memory: ConversionArtifact{suggestedName, data}.
struct ConversionArtifact {
    // The file name the converter proposes, with its extension.
    QString suggestedName;
    // The complete output file.
    QByteArray data;
};

// The data bytes of a batch's outputs, one list per file, all together.
inline std::int64_t totalByteCount(const std::vector<std::vector<ConversionArtifact>>& batch)
{
    std::int64_t bytes = 0;
    for (const std::vector<ConversionArtifact>& artifacts : batch) {
        for (const ConversionArtifact& artifact : artifacts)
            bytes += artifact.data.size();
    }
    return bytes;
}

} // namespace sorvane
