// Setting TILESWEEP_THREADS for the calls a test makes, in the process
// environment itself (which the plug-ins read on every call), and putting it
// back as it was.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tilesweep {

inline void setThreadsVariable(const char *value)
{
#ifdef _WIN32
    SetEnvironmentVariableA("TILESWEEP_THREADS", value);
#else
    if (value)
        setenv("TILESWEEP_THREADS", value, 1);
    else
        unsetenv("TILESWEEP_THREADS");
#endif
}

inline const char *threadsVariable()
{
#ifdef _WIN32
    static char value[64];
    DWORD length = GetEnvironmentVariableA("TILESWEEP_THREADS", value, sizeof value);
    return length > 0 && length < sizeof value ? value : nullptr;
#else
    return std::getenv("TILESWEEP_THREADS");
#endif
}

// Restores the variable as it was when the test began.
class ThreadsVariable {
public:
    ThreadsVariable()
    {
        const char *value = threadsVariable();
        hadValue_ = value != nullptr;
        if (hadValue_)
            saved_ = value;
    }
    ~ThreadsVariable() { setThreadsVariable(hadValue_ ? saved_.c_str() : nullptr); }
    ThreadsVariable(const ThreadsVariable &) = delete;
    ThreadsVariable &operator=(const ThreadsVariable &) = delete;

private:
    bool hadValue_;
    std::string saved_;
};

}  // namespace tilesweep
