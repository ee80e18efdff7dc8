/*
 * Keeps one stop token per thread, which the checks read and a scope swaps in and later puts back,
 * so nested scopes must end in reverse order on their own thread.
 */
#include "platform/Cancellation.h"

#include <utility>

namespace sorvane {

namespace {
thread_local std::stop_token currentToken;
}

std::stop_token currentCancellationToken() noexcept
{
    return currentToken;
}

bool isCancelled() noexcept
{
    return currentToken.stop_requested();
}

void checkCancellation()
{
    if (currentToken.stop_requested())
        throw CancellationError();
}

CancellationScope::CancellationScope(std::stop_token token) noexcept
    : m_previous(std::exchange(currentToken, std::move(token)))
{
}

CancellationScope::~CancellationScope()
{
    currentToken = std::move(m_previous);
}

} // namespace sorvane
