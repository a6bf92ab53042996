#pragma once
// An animation of a skeleton decoded into one value per frame and channel, whatever
// its encoding in the file: plain channels, time-coded keys or adaptive deltas.

#include "model/common/structs/animation.h"
#include "model/w3d/structs/compressed_animation.h"

#include <QString>

#include <optional>
#include <vector>

namespace model {

struct DataContext;

// What an animation says about one pivot at one moment, on top of its rest pose.
struct PivotPose {
    Vector translation;              // added along the pivot's own axes
    Quaternion rotation{1, 0, 0, 0}; // turned after the rest rotation
    bool visible = true;
};

class AnimationClip {
public:
    QString name;
    QString hierarchy_name;
    int num_frames = 0;
    double frame_rate = 0;

    static AnimationClip from_plain(const Animation &animation);
    static AnimationClip from_compressed(const CompressedAnimation &animation);
    // The file's own animation, of either kind, when it has one.
    static std::optional<AnimationClip> from_context(const DataContext &context);

    // The pose of every pivot at `frame` (fractional frames are interpolated; frames
    // outside the clip are held at its ends).
    std::vector<PivotPose> pose(double frame, size_t pivot_count) const;

private:
    template <typename Header>
    static AnimationClip with_header(const std::optional<Header> &header);
    struct Track {
        int pivot = 0;
        int type = 0;  // CHANNEL_X, _Y, _Z, CHANNEL_Q or CHANNEL_VIS
        std::vector<float> values;
        std::vector<Quaternion> rotations;
        std::vector<bool> visible;
    };
    std::vector<Track> m_tracks;

    void add_keys(int pivot, int type, const std::vector<TimeCodedDatum> &keys);
    void add_deltas(int pivot, int type, int vector_len, float scale, const AdaptiveDeltaData &data,
                    qint64 num_time_codes);
};

// The scale of one block of adaptive deltas, by the block's index.
float adaptive_delta_filter(int block_index);

}  // namespace model
