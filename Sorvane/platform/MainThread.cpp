#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace sorvane::MainThread {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> items;
};

Queue& queue()
{
    static Queue instance;
    return instance;
}

std::function<void()> takeNext()
{
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.items.empty())
        return {};
    std::function<void()> next = std::move(q.items.front());
    q.items.pop_front();
    return next;
}

} // namespace

void post(std::function<void()> work)
{
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        q.items.push_back(std::move(work));
    }
    queue().posted.notify_all();
    // Wake Qt's event loop too; whichever drains first runs the item, the other finds the queue empty.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { runPending(); }, Qt::QueuedConnection);
}

int runPending()
{
    int count = 0;
    while (std::function<void()> next = takeNext()) {
        next();
        ++count;
    }
    return count;
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (condition())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return condition();
        // The condition may also turn true on another thread without anything being posted, so look
        // again at least every few milliseconds.
        Queue& q = queue();
        std::unique_lock lock(q.mutex);
        q.posted.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)),
                            [&q] { return !q.items.empty(); });
    }
}

} // namespace sorvane::MainThread
