// How many threads the test process has (Linux: the entries of
// /proc/self/task), to show that every thread a call started was joined.
#pragma once

#ifdef __linux__
#include <dirent.h>

#include <chrono>
#include <thread>

namespace tilesweep {

inline int threadsAlive()
{
    int threads = 0;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = readdir(tasks))
        threads += entry->d_name[0] != '.';
    closedir(tasks);
    return threads;
}

// A joined thread can stay listed for a moment after it has finished; one
// kept alive (in a pool, say) stays.
inline int threadsAliveOnceSettled(int atMost)
{
    int threads = threadsAlive();
    for (int wait = 0; wait < 100 && threads > atMost; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = threadsAlive();
    }
    return threads;
}

} // namespace tilesweep
#endif
