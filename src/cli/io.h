#pragma once
// The standard streams a command reads and writes. The program passes its
// own; tests pass files of their own and read back what a command printed.

#include <cstdio>

struct Io {
    std::FILE *in = stdin;
    std::FILE *out = stdout;
    std::FILE *err = stderr;
};

// The streams of the command now running (the program's own outside a run).
const Io &current_io();

// Makes `io` the current streams while it lives.
class IoScope {
public:
    explicit IoScope(const Io &io);
    ~IoScope();
    IoScope(const IoScope &) = delete;
    IoScope &operator=(const IoScope &) = delete;

private:
    Io m_previous;
};

// Points the descriptors 0, 1 and 2 at `io`'s streams while it lives, for
// commands that write to the C streams themselves.
class DescriptorScope {
public:
    explicit DescriptorScope(const Io &io);
    ~DescriptorScope();
    DescriptorScope(const DescriptorScope &) = delete;
    DescriptorScope &operator=(const DescriptorScope &) = delete;

private:
    int m_saved[3] = {-1, -1, -1};
};
