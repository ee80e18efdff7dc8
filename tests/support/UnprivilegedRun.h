#pragma once

#include "platform/ErrorDescription.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvane::test {

// The unprivileged user the tests become when they run as the superuser, whom permissions do not bind.
inline constexpr uid_t nobody = 65534;

// Whether runUnprivileged gives privileges up, so that the files the work uses must be reachable by nobody.
inline bool runsAsSuperuser()
{
    return ::geteuid() == 0;
}

// Runs the work in a forked child as a user that file permissions bind: this one, or nobody when this process
// is the superuser. Answers the description of the error the work threw, empty when it threw none.
inline QString runUnprivileged(const std::function<void()>& work)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe for the child's report");
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("the child could not be started");
    if (child == 0) {
        QByteArray failure;
        if (runsAsSuperuser() && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            failure = "the child could not give its privileges up";
        } else {
            try {
                work();
            } catch (...) {
                failure = errorDescription(std::current_exception()).toUtf8();
            }
        }
        [[maybe_unused]] const ssize_t written = ::write(writeEnd.get(), failure.constData(), static_cast<size_t>(failure.size()));
        ::_exit(0);
    }
    writeEnd.reset();
    QByteArray failure;
    char buffer[512];
    for (ssize_t got; (got = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;)
        failure.append(buffer, got);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status))
        return QStringLiteral("the child did not end normally");
    return QString::fromUtf8(failure);
}

} // namespace sorvane::test
