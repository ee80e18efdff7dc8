/* Starts one program and reports its peak resident memory and exit status.
 *
 * A child's peak memory as wait4 reports it includes the memory of the process that started it (Linux keeps
 * the high-water mark of the address space an exec replaces), so a measuring program that has loaded Qt and
 * the converters would add its own tens of megabytes to every figure. This launcher is small, so what it
 * adds is negligible.
 *
 * Usage: sorvane-bench-launch RESULT-FILE PROGRAM [ARGUMENT...]
 * RESULT-FILE receives "PEAK-KIB STATUS\n", STATUS being the exit code or -1 when the program did not exit
 * normally. The launcher's own exit status is 0 when the result was written. */

#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: sorvane-bench-launch RESULT-FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            return 1;
        }
    }
    FILE* result = fopen(argv[1], "we");
    if (!result) {
        perror(argv[1]);
        return 1;
    }
    fprintf(result, "%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return fclose(result) == 0 ? 0 : 1;
}
