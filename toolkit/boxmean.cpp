// Box means over a window ring.
#include "toolkit/boxmean.h"

#include <cstring>

namespace {

// Reads channel c of element e of a row whose elements are Channels values of type Value.
template <typename Value>
inline uint32_t ReadValue(const uint8_t* row, int64_t index) {
    Value v;
    std::memcpy(&v, row + index * static_cast<int64_t>(sizeof(Value)), sizeof(Value));
    return v;
}

template <typename Value>
inline void WriteValue(Value* out, int64_t index, uint32_t quotient) {
    out[index] = static_cast<Value>(quotient);
}

// Running sums over k rows of n elements, one unsigned 32-bit sum per channel. Each sum is divided
// by k x n, with unsigned or signed division (the sum is never negative, so both give the same).
template <int Channels, typename Value, bool SignedDivision>
void BoxMeanGeneric(int32_t k, int32_t n, int32_t w, Value* out, uint8_t* const* ring) {
    uint32_t sum[Channels] = {};
    for (int32_t r = 0; r < k; ++r)
        for (int32_t e = 0; e < n; ++e)
            for (int c = 0; c < Channels; ++c) sum[c] += ReadValue<Value>(ring[r], int64_t{e} * Channels + c);

    const uint32_t count = static_cast<uint32_t>(k) * static_cast<uint32_t>(n);
    auto emit = [&](int32_t x) {
        for (int c = 0; c < Channels; ++c) {
            const uint32_t q = SignedDivision
                                   ? static_cast<uint32_t>(static_cast<int32_t>(sum[c]) / static_cast<int32_t>(count))
                                   : sum[c] / count;
            WriteValue(out, int64_t{x} * Channels + c, q);
        }
    };
    emit(0);
    for (int32_t x = 1; x < w; ++x) {
        const int64_t lead = (int64_t{x} + n - 1) * Channels;
        const int64_t trail = (int64_t{x} - 1) * Channels;
        for (int32_t r = 0; r < k; ++r) {
            const uint8_t* row = ring[r];
            for (int c = 0; c < Channels; ++c)
                sum[c] += ReadValue<Value>(row, lead + c) - ReadValue<Value>(row, trail + c);
        }
        emit(x);
    }
}

}  // namespace

int32_t BoxMeanRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring) {
    BoxMeanGeneric<1, uint8_t, false>(k, n, w, out, ring);
    return 1;
}

int32_t BoxMeanRowSigned(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring) {
    BoxMeanGeneric<1, uint8_t, true>(k, n, w, out, ring);
    return 1;
}

int32_t BoxMeanRgbRow(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring) {
    BoxMeanGeneric<3, uint8_t, false>(k, n, w, out, ring);
    return 1;
}

int32_t BoxMeanRgbRowSigned(int32_t k, int32_t n, int32_t w, uint8_t* out, uint8_t* const* ring) {
    BoxMeanGeneric<3, uint8_t, true>(k, n, w, out, ring);
    return 1;
}

int32_t BoxMeanPairRow(int32_t k, int32_t n, int32_t w, uint16_t* out, uint8_t* const* ring) {
    BoxMeanGeneric<2, uint16_t, true>(k, n, w, out, ring);
    return 1;
}
