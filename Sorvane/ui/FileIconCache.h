#pragma once

#include "conversion/DetectedFile.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <span>
#include <vector>

namespace sorvane {

// The icons of the listed files. An icon is chosen by the type the file's name suggests, never by reading the
// file: the list is drawn again on every progress report, and reading an original on a slow or disconnected
// drive would freeze the window exactly when it asks the user to keep that drive connected. Each file's icon
// is looked up once and kept under the file's id. Our own drawn document follows the ink it is asked for, so a
// change of appearance redraws it in the new scheme's colour.
class FileIconCache {
public:
    // The desktop theme's icon for the file's type, else its generic group's, else our own drawn document in
    // `fallbackInk`.
    QIcon iconFor(const DetectedFile& file, const QColor& fallbackInk);

    // Forgets the icons of files no longer listed.
    void retainOnly(std::span<const DetectedFile> files);

    std::size_t size() const;

private:
    struct Entry {
        Uuid id;
        // Null when the theme has none for the file's type.
        QIcon themeIcon;
        QColor ink;
        QIcon drawn;
    };
    std::vector<Entry> m_entries;
};

} // namespace sorvane
