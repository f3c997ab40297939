// System calls waited for a little at most, and the end of a process that gave one up.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/win32/win32_backend.h"

namespace snowtone::win32 {
namespace {

struct Bounded {
    void (*work)(void*);
    void (*late)(void*);
    void* data;
    volatile LONG state;
};

constexpr LONG UNDER_WAY = 0;
constexpr LONG FINISHED = 1;
constexpr LONG GIVEN_UP = 2;

volatile LONG anyGivenUp = 0;

DWORD WINAPI boundedThread(void* job) {
    auto* bounded = static_cast<Bounded*>(job);
    bounded->work(bounded->data);
    if (InterlockedCompareExchange(&bounded->state, FINISHED, UNDER_WAY) != UNDER_WAY) {
        if (bounded->late != nullptr) {
            bounded->late(bounded->data);
        }
        delete bounded;
    }
    return 0;
}

}  // namespace

bool runWithin(DWORD patienceMs, void (*work)(void*), void* data, void (*late)(void*)) {
    auto* bounded = new (std::nothrow) Bounded{work, late, data, UNDER_WAY};
    const HANDLE thread =
        bounded != nullptr ? CreateThread(nullptr, 0, boundedThread, bounded, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        // No thread to spare: wait as long as it takes.
        delete bounded;
        work(data);
        return true;
    }
    const bool returned = WaitForSingleObject(thread, patienceMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!returned &&
        InterlockedCompareExchange(&bounded->state, GIVEN_UP, UNDER_WAY) == UNDER_WAY) {
        InterlockedExchange(&anyGivenUp, 1);
        return false;
    }
    // Finished, at the last moment perhaps: the thread touches nothing more.
    delete bounded;
    return true;
}

void endProcess(int code) {
    std::fflush(nullptr);
    if (InterlockedCompareExchange(&anyGivenUp, 0, 0) != 0) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    }
    std::exit(code);
}

}  // namespace snowtone::win32
