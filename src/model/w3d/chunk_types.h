/*
 * Names the numeric chunk type ids found in W3D chunk heads, grouped by the record they appear in.
 * load_file switches on the top-level ids, and starts_with_model_chunk checks data against them.
 * The sub-chunk ids serve the readers of each record. A record's header id is its own id plus one,
 * as with hierarchy 0x100 and its header 0x101, or HLod 0x700 and 0x701.
 */
#pragma once
// Chunk type identifiers of W3D files, by the record that holds them.

#include <QtGlobal>

namespace model {

// Top level.
inline constexpr quint32 W3D_CHUNK_MESH = 0x0;
// At top level, any value not handled by load_file is passed to skip_unknown_chunk, so adding a
// constant here alone changes nothing when loading.
inline constexpr quint32 W3D_CHUNK_HIERARCHY = 0x100;
inline constexpr quint32 W3D_CHUNK_ANIMATION = 0x200;
// 0x280 lies inside the animation block; its sub-chunks 0x281 to 0x284 follow the same
// header-plus-one rule and add a motion channel to the plain set.
inline constexpr quint32 W3D_CHUNK_COMPRESSED_ANIMATION = 0x280;
inline constexpr quint32 W3D_CHUNK_MORPH_ANIMATION = 0x2C0;
inline constexpr quint32 W3D_CHUNK_HMODEL = 0x300;
inline constexpr quint32 W3D_CHUNK_LODMODEL = 0x400;
inline constexpr quint32 W3D_CHUNK_COLLECTION = 0x420;
inline constexpr quint32 W3D_CHUNK_POINTS = 0x440;
inline constexpr quint32 W3D_CHUNK_LIGHT = 0x460;
inline constexpr quint32 W3D_CHUNK_EMITTER = 0x500;
inline constexpr quint32 W3D_CHUNK_AGGREGATE = 0x600;
inline constexpr quint32 W3D_CHUNK_HLOD = 0x700;
inline constexpr quint32 W3D_CHUNK_BOX = 0x740;
inline constexpr quint32 W3D_CHUNK_NULL_OBJECT = 0x750;
inline constexpr quint32 W3D_CHUNK_LIGHTSCAPE = 0x800;
inline constexpr quint32 W3D_CHUNK_DAZZLE = 0x900;
inline constexpr quint32 W3D_CHUNK_SOUNDROBJ = 0xA00;

// Mesh.
inline constexpr quint32 W3D_CHUNK_VERTICES = 0x2;
inline constexpr quint32 W3D_CHUNK_VERTEX_NORMALS = 0x3;
inline constexpr quint32 W3D_CHUNK_MESH_USER_TEXT = 0xC;
inline constexpr quint32 W3D_CHUNK_VERTEX_INFLUENCES = 0xE;
inline constexpr quint32 W3D_CHUNK_MESH_HEADER = 0x1F;
inline constexpr quint32 W3D_CHUNK_TRIANGLES = 0x20;
inline constexpr quint32 W3D_CHUNK_VERTEX_SHADE_INDICES = 0x22;
inline constexpr quint32 W3D_CHUNK_PRELIT_UNLIT = 0x23;
inline constexpr quint32 W3D_CHUNK_PRELIT_VERTEX = 0x24;
inline constexpr quint32 W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_PASS = 0x25;
inline constexpr quint32 W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_TEXTURE = 0x26;
inline constexpr quint32 W3D_CHUNK_DEFORM = 0x58;
inline constexpr quint32 W3D_CHUNK_TANGENTS = 0x60;
inline constexpr quint32 W3D_CHUNK_BITANGENTS = 0x61;
inline constexpr quint32 W3D_CHUNK_PS2_SHADERS = 0x80;
// These two ids are far above the rest of the mesh group but still name mesh sub-chunks.
inline constexpr quint32 W3D_CHUNK_VERTICES_2 = 0xC00;
inline constexpr quint32 W3D_CHUNK_NORMALS_2 = 0xC01;

// Materials.
inline constexpr quint32 W3D_CHUNK_MATERIAL_INFO = 0x28;
inline constexpr quint32 W3D_CHUNK_SHADERS = 0x29;
inline constexpr quint32 W3D_CHUNK_VERTEX_MATERIALS = 0x2A;
inline constexpr quint32 W3D_CHUNK_VERTEX_MATERIAL = 0x2B;
inline constexpr quint32 W3D_CHUNK_VERTEX_MATERIAL_NAME = 0x2C;
inline constexpr quint32 W3D_CHUNK_VERTEX_MATERIAL_INFO = 0x2D;
inline constexpr quint32 W3D_CHUNK_VERTEX_MAPPER_ARGS0 = 0x2E;
inline constexpr quint32 W3D_CHUNK_VERTEX_MAPPER_ARGS1 = 0x2F;
inline constexpr quint32 W3D_CHUNK_TEXTURES = 0x30;
inline constexpr quint32 W3D_CHUNK_TEXTURE = 0x31;
inline constexpr quint32 W3D_CHUNK_TEXTURE_NAME = 0x32;
inline constexpr quint32 W3D_CHUNK_TEXTURE_INFO = 0x33;
inline constexpr quint32 W3D_CHUNK_MATERIAL_PASS = 0x38;
inline constexpr quint32 W3D_CHUNK_VERTEX_MATERIAL_IDS = 0x39;
inline constexpr quint32 W3D_CHUNK_SHADER_IDS = 0x3A;
inline constexpr quint32 W3D_CHUNK_DCG = 0x3B;
inline constexpr quint32 W3D_CHUNK_DIG = 0x3C;
inline constexpr quint32 W3D_CHUNK_SCG = 0x3E;
inline constexpr quint32 W3D_CHUNK_SHADER_MATERIAL_ID = 0x3F;
inline constexpr quint32 W3D_CHUNK_TEXTURE_STAGE = 0x48;
inline constexpr quint32 W3D_CHUNK_TEXTURE_IDS = 0x49;
inline constexpr quint32 W3D_CHUNK_STAGE_TEXCOORDS = 0x4A;
inline constexpr quint32 W3D_CHUNK_PER_FACE_TEXCOORD_IDS = 0x4B;
// Shader materials form their own run from 0x50 to 0x53, with the header one above the record.
inline constexpr quint32 W3D_CHUNK_SHADER_MATERIALS = 0x50;
inline constexpr quint32 W3D_CHUNK_SHADER_MATERIAL = 0x51;
inline constexpr quint32 W3D_CHUNK_SHADER_MATERIAL_HEADER = 0x52;
inline constexpr quint32 W3D_CHUNK_SHADER_MATERIAL_PROPERTY = 0x53;

// AABB tree.
inline constexpr quint32 W3D_CHUNK_AABBTREE = 0x90;
// The AABB tree group keeps the header-plus-one rule: 0x90 with header 0x91.
inline constexpr quint32 W3D_CHUNK_AABBTREE_HEADER = 0x91;
inline constexpr quint32 W3D_CHUNK_AABBTREE_POLYINDICES = 0x92;
inline constexpr quint32 W3D_CHUNK_AABBTREE_NODES = 0x93;

// Hierarchy.
inline constexpr quint32 W3D_CHUNK_HIERARCHY_HEADER = 0x101;
inline constexpr quint32 W3D_CHUNK_PIVOTS = 0x102;
inline constexpr quint32 W3D_CHUNK_PIVOT_FIXUPS = 0x103;

// Animations.
inline constexpr quint32 W3D_CHUNK_ANIMATION_HEADER = 0x201;
// model_assets keeps its own copies of the header values 0x201 and 0x281 for its header scan, so a
// change here does not reach that scan.
inline constexpr quint32 W3D_CHUNK_ANIMATION_CHANNEL = 0x202;
inline constexpr quint32 W3D_CHUNK_ANIMATION_BIT_CHANNEL = 0x203;
inline constexpr quint32 W3D_CHUNK_COMPRESSED_ANIMATION_HEADER = 0x281;
inline constexpr quint32 W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL = 0x282;
inline constexpr quint32 W3D_CHUNK_COMPRESSED_BIT_CHANNEL = 0x283;
inline constexpr quint32 W3D_CHUNK_COMPRESSED_ANIMATION_MOTION_CHANNEL = 0x284;

// HLod.
inline constexpr quint32 W3D_CHUNK_HLOD_HEADER = 0x701;
// The HLod sub-chunks run in sequence from 0x702 to 0x706, after the header.
inline constexpr quint32 W3D_CHUNK_HLOD_LOD_ARRAY = 0x702;
inline constexpr quint32 W3D_CHUNK_HLOD_SUB_OBJECT_ARRAY_HEADER = 0x703;
inline constexpr quint32 W3D_CHUNK_HLOD_SUB_OBJECT = 0x704;
inline constexpr quint32 W3D_CHUNK_HLOD_AGGREGATE_ARRAY = 0x705;
inline constexpr quint32 W3D_CHUNK_HLOD_PROXY_ARRAY = 0x706;

// Dazzle.
inline constexpr quint32 W3D_CHUNK_DAZZLE_NAME = 0x901;
inline constexpr quint32 W3D_CHUNK_DAZZLE_TYPENAME = 0x902;

}  // namespace model
