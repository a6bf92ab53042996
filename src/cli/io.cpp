/*
 * Holds the current streams in one shared Io that IoScope replaces and restores on destruction, so
 * scopes nest and the innermost wins. DescriptorScope instead repoints descriptors 0 to 2 at the
 * given streams, saving each replaced descriptor with dup and putting it back when it ends.
 */
#include "cli/io.h"

#include <stdio_ext.h>
#include <unistd.h>

namespace {

Io g_io;

} // namespace

const Io &current_io()
{
    return g_io;
}

IoScope::IoScope(const Io &io) : m_previous(g_io)
{
    g_io = io;
}

IoScope::~IoScope()
{
    g_io = m_previous;
}

DescriptorScope::DescriptorScope(const Io &io)
{
    std::FILE *const streams[3] = {io.in, io.out, io.err};
    std::FILE *const standard[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] == standard[fd])
            continue;
        // Both streams are flushed first so that buffered bytes reach the descriptor they were
        // written for.
        std::fflush(standard[fd]);
        std::fflush(streams[fd]);
        m_saved[fd] = ::dup(fd);
        ::dup2(::fileno(streams[fd]), fd);
    }
}

DescriptorScope::~DescriptorScope()
{
    std::FILE *const standard[3] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; ++fd) {
        if (m_saved[fd] < 0)
            continue;
        // What was read ahead from the other input is not this one's.
        if (fd > 0)
            std::fflush(standard[fd]);
        else
            __fpurge(stdin);
        std::clearerr(standard[fd]);
        ::dup2(m_saved[fd], fd);
        ::close(m_saved[fd]);
    }
}
