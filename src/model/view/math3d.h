/*
 * Supplies column-major 4x4 matrices, quaternion normalising and spherical interpolation for the
 * model view. Mat4 keeps element (row, col) at m[col*4+row], so m can go to OpenGL as it is. In a
 * product A*B, B acts on a point first and A second. Mat4::rotation and normalized both turn a
 * near-zero or non-finite quaternion into no rotation, so bad input gives the identity rather than
 * NaNs.
 */
#pragma once
// The little 3D arithmetic the model view needs: 4x4 matrices stored column by
// column (as OpenGL takes them), quaternions and points.

#include "model/w3d/io_binary.h"

#include <array>
#include <cmath>

namespace model {

struct Mat4 {
    // Starts as the identity. The identity reads the same column by column as row by row.
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Column-major: (row 0, col 3), the x translation, lands at m[12].
    float &at(int row, int col) { return m[size_t(col * 4 + row)]; }
    float at(int row, int col) const { return m[size_t(col * 4 + row)]; }

    static Mat4 translation(float x, float y, float z)
    {
        Mat4 t;
        t.at(0, 3) = x;
        t.at(1, 3) = y;
        t.at(2, 3) = z;
        return t;
    }

    // A rotation from a quaternion of any length; a zero one gives no rotation.
    static Mat4 rotation(const Quaternion &q)
    {
        // n is the squared length; s = 2/n folds normalising into the formula, so q need not be
        // unit. For example, q = (2,0,0,0) gives n = 4, s = 0.5, and every off-diagonal term is
        // zero: the identity.
        const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
        Mat4 r;
        // Written as a negated test so that a NaN, which fails every comparison, also takes the
        // early return.
        if (!(n > 1e-12f) || !std::isfinite(n))
            return r;
        const float s = 2.0f / n;
        const float xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
        const float xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
        const float wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
        r.at(0, 0) = 1 - yy - zz;
        r.at(0, 1) = xy - wz;
        r.at(0, 2) = xz + wy;
        r.at(1, 0) = xy + wz;
        r.at(1, 1) = 1 - xx - zz;
        r.at(1, 2) = yz - wx;
        r.at(2, 0) = xz - wy;
        r.at(2, 1) = yz + wx;
        r.at(2, 2) = 1 - xx - yy;
        return r;
    }

    Mat4 operator*(const Mat4 &o) const
    {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += at(row, k) * o.at(k, col);
                r.at(row, col) = sum;
            }
        return r;
    }

    Vector map_point(const Vector &v) const
    {
        // Treats the matrix as affine: the bottom row is ignored and nothing is divided by w.
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3),
                at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3),
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3)};
    }

    // Turns a direction; no translation.
    Vector map_vector(const Vector &v) const
    {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
                at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
    }
};

inline Quaternion normalized(Quaternion q)
{
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Zero, tiny or non-finite length gives the identity quaternion (w = 1).
    if (!(n > 1e-12f) || !std::isfinite(n))
        return Quaternion{1, 0, 0, 0};
    q.w /= n;
    q.x /= n;
    q.y /= n;
    q.z /= n;
    return q;
}

// Spherical interpolation along the shorter arc.
inline Quaternion slerp(Quaternion a, Quaternion b, float t)
{
    a = normalized(a);
    b = normalized(b);
    float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same rotation; flipping b when the dot product is negative keeps the path
    // on the shorter arc.
    if (d < 0) {
        d = -d;
        b = {-b.w, -b.x, -b.y, -b.z};
    }
    float ka = 1 - t, kb = t;
    // For nearly parallel inputs sin(angle) is close to zero; there the weights stay linear (1-t,
    // t), and the final normalise restores unit length.
    if (d < 0.9995f) {
        const float angle = std::acos(d);
        const float s = std::sin(angle);
        ka = std::sin((1 - t) * angle) / s;
        kb = std::sin(t * angle) / s;
    }
    return normalized({ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z});
}

}  // namespace model
