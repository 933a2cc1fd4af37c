#pragma once

#include <thread>

// Reads the system's font configuration on a thread of its own while the program starts: it is
// the largest part of showing the first text (the configuration's files are parsed at the
// first use of any font), and nothing else needs it before the window's labels are laid out.
// The toolkit then finds the configuration loaded. Waits for the reading when destroyed.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::thread reading_;
};
