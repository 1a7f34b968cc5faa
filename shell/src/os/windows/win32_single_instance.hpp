#pragma once
// One program per user session: a named mutex in the session's namespace. A later start brings
// the running program's window forward and ends.
#include <windows.h>

#include <memory>

namespace kalemo::win32 {

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The guard of the first start in this session, or nothing when the program already runs
    // (its window has then been brought forward). Where no mutex can be made the program runs unguarded.
    static std::unique_ptr<SingleInstance> claim(const wchar_t* mutex_name, const wchar_t* window_class);

private:
    explicit SingleInstance(HANDLE mutex) : mutex_(mutex) {}
    HANDLE mutex_;
};

inline constexpr const wchar_t* instance_mutex_name = L"Local\\Kalemo.Masaustu";

// Restores and brings forward the top-level window of `window_class`; false when there is none.
bool bring_forward(const wchar_t* window_class);

}  // namespace kalemo::win32
