// One object of a kind for each thread that asks for it, kept until the
// process ends. The thread holds a plain pointer, not the object: under
// MinGW, with the runtimes linked into each DLL, a thread_local object with
// a destructor is not safe (its storage may be gone before its destructor
// runs at the thread's exit).
#ifndef TILESWEEP_PER_THREAD_H
#define TILESWEEP_PER_THREAD_H

#include <memory>
#include <mutex>
#include <vector>

namespace tilesweep {
namespace standalone {

template <typename Kept>
Kept &perThread()
{
    thread_local Kept *mine = nullptr;
    if (mine == nullptr) {
        static std::mutex lock;
        static std::vector<std::unique_ptr<Kept>> everyThreads;
        std::lock_guard<std::mutex> hold(lock);
        everyThreads.push_back(std::make_unique<Kept>());
        mine = everyThreads.back().get();
    }
    return *mine;
}

}  // namespace standalone
}  // namespace tilesweep

#endif
