/*
 * Takes back a batch's outputs and adds any that stayed to the reported error. Removal has to come
 * first, because its result decides which exception leaves.
 */
#include "conversion/OutputRemoval.h"

#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"

#include <QStringList>

namespace sorvane::OutputRemoval {

std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs)
{
    std::vector<FileUrl> stayed;
    for (const OwnedConversionOutput& output : outputs) {
        // A name that now holds a different file also counts as removed, so it is not listed.
        if (!output.remove())
            stayed.push_back(output.url());
    }
    return stayed;
}

QString names(const std::vector<FileUrl>& urls)
{
    QStringList list;
    for (const FileUrl& url : urls)
        list.append(url.lastPathComponent());
    return list.join(QStringLiteral(", "));
}

void removeAndThrow(const std::vector<OwnedConversionOutput>& outputs, std::exception_ptr error,
                    const QString& stayedSentence)
{
    const std::vector<FileUrl> stayed = removeOutputs(outputs);
    // An empty output list ends here too, and the original exception keeps its type.
    if (stayed.empty())
        std::rethrow_exception(error);
    throw ConversionError(errorDescription(error) + stayedSentence + names(stayed));
}

} // namespace sorvane::OutputRemoval
