#pragma once
// Range operations shared by the engine and the windows, and the pixel writers
// of the 8-bit indexed image buffers.

#include <cstdint>
#include <vector>

namespace lexidrift {

inline std::int32_t WrapToRange(std::int32_t value, std::int32_t low, std::int32_t high) {
    // One period only: callers repeat while the result is still outside.
    if (value > high) return low + (value - high) - 1;
    if (value < low) return high + (value - low) + 1;
    return value;
}

inline bool IsWithin(std::int32_t value, std::int32_t low, std::int32_t high) {
    return low <= value && value <= high;
}

inline std::int32_t ClampToRange(std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

inline bool IsWithinReal(float value, float low, float high) { return low <= value && value <= high; }

inline bool SpanContains(std::int32_t start, std::int32_t length, std::int32_t x) {
    return start <= x && static_cast<std::int64_t>(x) < static_cast<std::int64_t>(start) + length;
}

inline bool SpanTouches(std::int32_t start, std::int32_t length, std::int32_t x, std::int32_t width) {
    return SpanContains(start, length, x) || SpanContains(start, length, x + width - 1);
}

inline bool RectsOverlap(std::int32_t left1, std::int32_t top1, std::int32_t width1, std::int32_t height1,
                         std::int32_t left2, std::int32_t top2, std::int32_t width2, std::int32_t height2) {
    return SpanTouches(left1, width1, left2, width2) && SpanTouches(top1, height1, top2, height2);
}

// An 8-bit bitmap addressed row by row (one byte per pixel, row 0 at the top).
// The owner decides where the bytes live (a QImage in the windows, a vector in
// tests); the writers only need the first row and the row stride.
struct TBitmap8 {
    std::uint8_t* Bits = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Stride = 0;

    std::uint8_t* Row(std::int32_t y) const { return Bits + static_cast<std::ptrdiff_t>(y) * Stride; }
    // True when a block of size x size pixels at (x, y) lies inside the bitmap.
    bool HoldsBlock(std::int32_t x, std::int32_t y, std::int32_t size) const {
        return x >= 0 && y >= 0 && x + size <= Width && y + size <= Height;
    }
};

// The writers do not test coordinates: callers keep every block inside.
inline void PutPixel(const TBitmap8& b, std::int32_t x, std::int32_t y, std::uint8_t v) { b.Row(y)[x] = v; }

inline void PutBlock2(const TBitmap8& b, std::int32_t x, std::int32_t y, std::uint8_t v) {
    for (std::int32_t r = 0; r < 2; ++r) {
        std::uint8_t* row = b.Row(y + r) + x;
        row[0] = v;
        row[1] = v;
    }
}

inline void PutBlock3(const TBitmap8& b, std::int32_t x, std::int32_t y, std::uint8_t v) {
    for (std::int32_t r = 0; r < 3; ++r) {
        std::uint8_t* row = b.Row(y + r) + x;
        row[0] = v;
        row[1] = v;
        row[2] = v;
    }
}

inline std::uint8_t GetPixel(const TBitmap8& b, std::int32_t x, std::int32_t y) { return b.Row(y)[x]; }

// Writes cell (c, r) of a grid whose cells are `pitch` pixels apart: the
// (pitch - 1)-square block whose top-left pixel is (c * pitch, r * pitch).
// Pitch 2, 3 and 4 use PutPixel, PutBlock2 and PutBlock3; any other pitch
// writes nothing. A cell that would fall outside the bitmap (a display switched
// on mid-run, a document grown mid-run) is skipped, never written.
inline void PutCell(const TBitmap8& b, std::int32_t x, std::int32_t y, std::int32_t pitch, std::uint8_t v) {
    const std::int32_t size = pitch - 1;
    if (size < 1 || size > 3 || !b.HoldsBlock(x, y, size)) return;
    switch (size) {
        case 3: PutBlock3(b, x, y, v); break;
        case 2: PutBlock2(b, x, y, v); break;
        default: PutPixel(b, x, y, v); break;
    }
}

}  // namespace lexidrift
