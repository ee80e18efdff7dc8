/*
 * Stores the new descriptor before closing the old one, if any.
 */
#include "platform/UniqueFd.h"

#include <unistd.h>

namespace sorvane {

void UniqueFd::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    if (old >= 0)
        ::close(old);
}

} // namespace sorvane
