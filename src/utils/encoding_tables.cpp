// The generated tables, held once, and the runtime tables built from them on
// first use.

#include "encoding_codecs.h"

#include <memory>
#include <mutex>

namespace codecs {

namespace raw {
#include "encoding_tables.inc"
} // namespace raw

// Each span takes its size from its generated array, so users see the full tables without separate
// counts.
const std::span<const SbcsData> SBCS_DATA = raw::SBCS_DATA;
const std::span<const MbcsData> MBCS_DATA = raw::MBCS_DATA;
const std::span<const IsoData> ISO_DATA = raw::ISO_DATA;
const std::span<const IsoTable> ISO_TABLES = raw::ISO_TABLES;
const std::span<const std::uint32_t> MB_VALUES = raw::MB_VALUES;
const std::span<const std::uint32_t> MB_PAIRS = raw::MB_PAIRS;
const std::span<const std::uint32_t> GB18030_RANGES = raw::GB18030_RANGES;
const std::uint32_t GB18030_SUPPLEMENTARY_INDEX = raw::GB18030_SUPPLEMENTARY_INDEX;
const std::span<const std::uint8_t> EUCKR_CHOSEONG = raw::EUCKR_CHOSEONG;
const std::span<const std::uint8_t> EUCKR_JONGSEONG = raw::EUCKR_JONGSEONG;
const int HZ_TABLE = raw::HZ_TABLE;
const std::int32_t *const HZ_EXTRA = raw::HZ_EXTRA;
const int HZ_EXTRA_COUNT = raw::HZ_EXTRA_COUNT;

namespace {

// Builds the runtime table for one entry of data on first request and returns the same object
// after that. Each instantiation has its own statics, one once_flag and one slot per entry, so
// only the codecs that are asked for get built. Callers racing on one index wait for a single
// build. index must lie in [0, N). If build throws, call_once rethrows and leaves the flag unset,
// so the next call tries again.
template <typename T, typename Data, std::size_t N>
const T &lazy_table(const Data (&data)[N], int index, void (*build)(T &, const Data *))
{
    static std::array<std::once_flag, N> flags;
    static std::array<std::unique_ptr<T>, N> tables;
    std::call_once(flags[index], [&data, index, build] {
        auto t = std::make_unique<T>();
        build(*t, &data[index]);
        tables[index] = std::move(t);
    });
    // After call_once returns normally, the slot is filled. The unique_ptr keeps the object at a
    // fixed address, so returned references stay valid.
    return *tables[index];
}

} // namespace

const Sbcs &sbcs(int index) { return lazy_table<Sbcs>(raw::SBCS_DATA, index, build_sbcs); }
const Mbcs &mbcs(int index) { return lazy_table<Mbcs>(raw::MBCS_DATA, index, build_mbcs); }
const Iso &iso(int index) { return lazy_table<Iso>(raw::ISO_DATA, index, build_iso); }

// The runtime decoding tables of ISO_TABLES, shared by the codecs.
const ByteTable &iso_table(int index)
{
    // COUNT comes from the raw array because the size of the ISO_TABLES span is not a constant
    // expression.
    static constexpr int COUNT = sizeof(raw::ISO_TABLES) / sizeof(raw::ISO_TABLES[0]);
    static std::array<std::once_flag, COUNT> flags;
    static std::array<std::unique_ptr<ByteTable>, COUNT> tables;
    std::call_once(flags[index], [index] {
        auto t = std::make_unique<ByteTable>();
        t->build(ISO_TABLES[index].runs, ISO_TABLES[index].run_count);
        tables[index] = std::move(t);
    });
    return *tables[index];
}

} // namespace codecs
