/*
 * Returns one fixed English sentence, built in as a literal.
 */
#include "ui/ProductTagline.h"

namespace sorvane {

QString productTagline()
{
    return QStringLiteral("Convert pictures, documents, audio and video, right on this computer.");
}

} // namespace sorvane
