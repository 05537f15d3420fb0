// How many threads the test process has (Linux: the entries of
// /proc/self/task), to show that the threads a call woke are parked once it
// has returned, and all gone once the plug-in is unloaded.
#pragma once

#ifdef __linux__
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// Threads other than the calling one that are running or ready to run (state
// R in /proc/self/task/N/stat): a parked worker sleeps.
inline int threadsRunning()
{
    int running = 0;
    const long self = syscall(SYS_gettid);
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::stol(entry->d_name) == self)
            continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
        if (FILE *stat = std::fopen(path.c_str(), "r")) {
            char line[512] = "";
            size_t length = std::fread(line, 1, sizeof line - 1, stat);
            std::fclose(stat);
            line[length] = '\0';
            // The state follows the name, which is in parentheses and may hold any character.
            const char *end = std::strrchr(line, ')');
            running += end != nullptr && end[1] == ' ' && end[2] == 'R';
        }
    }
    closedir(tasks);
    return running;
}

// Once the workers that spin after a call have parked: at most atMost running.
inline int threadsRunningOnceSettled(int atMost = 0)
{
    int running = threadsRunning();
    for (int wait = 0; wait < 100 && running > atMost; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = threadsRunning();
    }
    return running;
}

} // namespace tilesweep
#endif
