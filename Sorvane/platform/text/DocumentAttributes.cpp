/*
 * Maps a margin key to its field, for reading or writing.
 */
#include "platform/text/DocumentAttributes.h"

namespace sorvane {

const QVariant& DocumentAttributes::margin(MarginKey key) const
{
    switch (key) {
    case MarginKey::left:
        return leftMargin;
    case MarginKey::right:
        return rightMargin;
    case MarginKey::top:
        return topMargin;
    case MarginKey::bottom:
        break;
    }
    return bottomMargin;
}

QVariant& DocumentAttributes::margin(MarginKey key)
{
    // Reuses the const overload's switch; casting const away is valid because this object is not
    // const here.
    return const_cast<QVariant&>(static_cast<const DocumentAttributes&>(*this).margin(key));
}

} // namespace sorvane
