#include "stuffing/removal_statistics.h"

namespace vindrel {

void removal_statistics::record_region(std::int64_t length, std::uint8_t slice_code)
{
    slice_stats[0].add_sample(length);
    slice_stats[slice_code].add_sample(length);
    // Stuffing in front of the first picture start code belongs to no picture.
    if (picture_removed != -1) {
        picture_removed += length;
    }
}

void removal_statistics::close_picture()
{
    if (picture_removed != -1) {
        picture_stats.add_sample(picture_removed);
    }
    picture_removed = 0;
}

void removal_statistics::add(const removal_statistics& other)
{
    for (int code = 0; code < slice_entries; ++code) {
        slice_stats[code].add(other.slice_stats[code]);
    }
    picture_stats.add(other.picture_stats);
}

} // namespace vindrel
