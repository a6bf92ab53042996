#pragma once
// The archive library: both archive kinds and their records.

#include "kistlib/base_archive.h"
#include "kistlib/disk_archive.h"
#include "kistlib/directory.h"
#include "kistlib/memory_archive.h"
