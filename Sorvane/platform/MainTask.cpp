/*
 * Copies of a task share one stop source, so cancelling any copy cancels them all.
 */
#include "platform/MainTask.h"

namespace sorvane {

MainTask::MainTask() : m_shared(std::make_shared<Shared>()) {}

void MainTask::cancel() const
{
    m_shared->stopSource.request_stop();
}

bool MainTask::isCancelled() const noexcept
{
    return m_shared->stopSource.stop_requested();
}

} // namespace sorvane
