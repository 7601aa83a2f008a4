#pragma once
// The most the heap held while something ran, above what was in use before,
// measured in a child process so that nothing this process freed earlier
// counts. There the allocator hands nothing back to the system (no trimming,
// no blocks mapped apart from the heap), so the heap's size at the end is its
// high-water mark: an upper bound of the peak, never less.
#include <climits>
#include <cstddef>
#include <functional>
#include <malloc.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Nothing when the child could not run or report. `run` must not use the
// test's checks (they would fail in the child only).
inline std::optional<std::size_t> heapPeakOf(const std::function<void()> &run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        const std::size_t inUseBefore = mallinfo2().uordblks;
        run();
        const std::size_t peak = mallinfo2().arena - inUseBefore;
        _exit(write(fds[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
    }
    close(fds[1]);
    std::size_t peak = 0;
    const bool read = child > 0 && ::read(fds[0], &peak, sizeof peak) == sizeof peak;
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return peak;
}

} // namespace testsupport
