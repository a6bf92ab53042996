#pragma once
// The open archive, writable: tests change it behind the session's back, as
// another writer would, to see that the window and the tabs follow.

#include "session/archive_session.h"

inline kistlib::BaseArchive &behind(const ArchiveSession &session)
{
    return const_cast<kistlib::BaseArchive &>(*session.archive());
}
