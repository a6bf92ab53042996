/*
 * Declares the HLod records. The three array kinds share HLodBaseArray's fields and parsing: each
 * derived read builds an empty instance and passes it by value to read_base. read_base fills it
 * through the private read_into and returns it as the derived type.
 */
#pragma once

#include "model/w3d/io_binary.h"
#include "model/w3d/structs/version.h"

#include <optional>
#include <vector>

namespace model {

struct HLodHeader {
    Version version;
    quint32 lod_count = 0;
    QString model_name;
    QString hierarchy_name;

    static HLodHeader read(Stream &s);
};

struct HLodArrayHeader {
    quint32 model_count = 0;
    float max_screen_size = 0.0f;

    static HLodArrayHeader read(Stream &s);
};

struct HLodSubObject {
    quint32 bone_index = 0;
    QString identifier;  // normally "CONTAINER.OBJECT"
    QString name;        // what follows the first dot, or all of identifier

    static HLodSubObject read(Stream &s);
};

struct HLodBaseArray {
    std::optional<HLodArrayHeader> header;
    std::vector<HLodSubObject> sub_objects;

    // Array is taken by value and bound to read_into's HLodBaseArray reference. The base fields
    // are filled in place, and the object is returned with its own type.
    template <class Array>
    static Array read_base(Stream &s, qint64 chunk_end, Array array)
    {
        read_into(s, chunk_end, array);
        return array;
    }

private:
    static void read_into(Stream &s, qint64 chunk_end, HLodBaseArray &array);
};

struct HLodLodArray : HLodBaseArray {
    static HLodLodArray read(Stream &s, qint64 chunk_end) { return read_base(s, chunk_end, HLodLodArray{}); }
};

struct HLodAggregateArray : HLodBaseArray {
    static HLodAggregateArray read(Stream &s, qint64 chunk_end)
    {
        return read_base(s, chunk_end, HLodAggregateArray{});
    }
};

struct HLodProxyArray : HLodBaseArray {
    static HLodProxyArray read(Stream &s, qint64 chunk_end) { return read_base(s, chunk_end, HLodProxyArray{}); }
};

struct HLod {
    std::optional<HLodHeader> header;
    std::vector<HLodLodArray> lod_arrays;
    std::optional<HLodAggregateArray> aggregate_array;
    std::optional<HLodProxyArray> proxy_array;

    static HLod read(Stream &s, qint64 chunk_end);
};

}  // namespace model
