// Test support: TIFF files crafted in memory with full control over every entry, a memory-backed read
// callback, and a row collector.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <initializer_list>
#include <vector>

#include "imageio/tiff.h"

using Bytes = std::vector<uint8_t>;

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) { ifds_.emplace_back(); }

    // Data placed right after the header (strips, hand-made value blocks); returns its offset.
    uint32_t Blob(const Bytes& bytes) {
        const uint32_t at = 8 + static_cast<uint32_t>(blobs_.size());
        blobs_.insert(blobs_.end(), bytes.begin(), bytes.end());
        if (blobs_.size() & 1) blobs_.push_back(0);
        return at;
    }

    // An entry with its values, inline or out of line as their size requires.
    TiffBuilder& Entry(uint16_t tag, uint16_t type, std::initializer_list<uint32_t> values) {
        return Entry(tag, type, std::vector<uint32_t>(values));
    }
    TiffBuilder& Entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
        Item item{tag, type, 0, false, 0, {}};
        for (uint32_t v : values) Put(item.Data, v, type == TiffTypeRational ? 4 : ElementBytes(type));
        item.Count = static_cast<uint32_t>(type == TiffTypeRational ? values.size() / 2 : values.size());
        ifds_.back().Items.push_back(item);
        return *this;
    }
    TiffBuilder& Short(uint16_t tag, std::initializer_list<uint32_t> v) { return Entry(tag, TiffTypeShort, v); }
    TiffBuilder& Long(uint16_t tag, std::initializer_list<uint32_t> v) { return Entry(tag, TiffTypeLong, v); }
    TiffBuilder& Rational(uint16_t tag, uint32_t num, uint32_t den) {
        return Entry(tag, TiffTypeRational, {num, den});
    }
    // An entry written exactly as given: any type, count and value field (a value offset or inline bytes
    // as a 32-bit number in the file's order).
    TiffBuilder& Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField) {
        ifds_.back().Items.push_back(Item{tag, type, count, true, valueField, {}});
        return *this;
    }

    // Starts the next IFD of the chain.
    TiffBuilder& NextIfd() {
        ifds_.emplace_back();
        return *this;
    }
    // The last IFD's next-IFD offset points back at IFD `index` instead of ending the chain.
    TiffBuilder& LoopTo(int index) {
        loopTo_ = index;
        return *this;
    }
    // Overrides the first-IFD offset of the header, or the last IFD's next-IFD offset.
    TiffBuilder& FirstIfdOffset(uint32_t offset) {
        firstOverride_ = offset;
        hasFirstOverride_ = true;
        return *this;
    }
    TiffBuilder& LastNextOffset(uint32_t offset) {
        nextOverride_ = offset;
        hasNextOverride_ = true;
        return *this;
    }

    Bytes Build() const {
        Bytes file;
        file.push_back(big_ ? 'M' : 'I');
        file.push_back(big_ ? 'M' : 'I');
        Put(file, 42, 2);
        Put(file, 0, 4);
        file.insert(file.end(), blobs_.begin(), blobs_.end());

        // Out-of-line values, then each IFD; the offsets are patched as they become known.
        std::vector<uint32_t> ifdAt;
        std::vector<size_t> nextField;
        for (const Ifd& ifd : ifds_) {
            std::vector<uint32_t> valueAt;
            for (const Item& item : ifd.Items) {
                valueAt.push_back(static_cast<uint32_t>(file.size()));
                if (!item.Literal && item.Data.size() > 4) {
                    file.insert(file.end(), item.Data.begin(), item.Data.end());
                    if (file.size() & 1) file.push_back(0);
                }
            }
            ifdAt.push_back(static_cast<uint32_t>(file.size()));
            Put(file, static_cast<uint32_t>(ifd.Items.size()), 2);
            for (size_t i = 0; i < ifd.Items.size(); ++i) {
                const Item& item = ifd.Items[i];
                Put(file, item.Tag, 2);
                Put(file, item.Type, 2);
                if (item.Literal) {
                    Put(file, item.Count, 4);
                    Put(file, item.ValueField, 4);
                } else if (item.Data.size() <= 4) {
                    Put(file, item.Count, 4);
                    Bytes field = item.Data;
                    field.resize(4, 0);
                    file.insert(file.end(), field.begin(), field.end());
                } else {
                    Put(file, item.Count, 4);
                    Put(file, valueAt[i], 4);
                }
            }
            nextField.push_back(file.size());
            Put(file, 0, 4);
        }
        Patch(file, 4, hasFirstOverride_ ? firstOverride_ : ifdAt[0]);
        for (size_t i = 0; i + 1 < ifdAt.size(); ++i) Patch(file, nextField[i], ifdAt[i + 1]);
        if (loopTo_ >= 0) Patch(file, nextField.back(), ifdAt[static_cast<size_t>(loopTo_)]);
        if (hasNextOverride_) Patch(file, nextField.back(), nextOverride_);
        return file;
    }

private:
    struct Item {
        uint16_t Tag, Type;
        uint32_t Count;
        bool Literal;
        uint32_t ValueField;
        Bytes Data;
    };
    struct Ifd {
        std::vector<Item> Items;
    };

    static size_t ElementBytes(uint16_t type) {
        return type == TiffTypeShort ? 2 : type == TiffTypeLong ? 4 : type == TiffTypeRational ? 8 : 1;
    }
    void Put(Bytes& out, uint32_t v, size_t size) const {
        for (size_t i = 0; i < size; ++i) {
            const size_t shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    void Patch(Bytes& out, size_t at, uint32_t v) const {
        Bytes field;
        Put(field, v, 4);
        std::memcpy(out.data() + at, field.data(), 4);
    }

    bool big_;
    Bytes blobs_;
    std::vector<Ifd> ifds_;
    int loopTo_ = -1;
    uint32_t firstOverride_ = 0, nextOverride_ = 0;
    bool hasFirstOverride_ = false, hasNextOverride_ = false;
};

// The usual entries of a strip image whose strips are given; tests add or override entries after it.
struct ImageDesc {
    uint32_t Width = 4, Height = 2;
    uint32_t Bits = 8, Samples = 1, Photometric = 1, Compression = 1;
    uint32_t RowsPerStrip = 0;  // 0: no RowsPerStrip entry
    std::vector<Bytes> Strips;
};

inline TiffBuilder& AddImage(TiffBuilder& t, const ImageDesc& desc) {
    std::vector<uint32_t> offsets, counts, bits(desc.Samples, desc.Bits);
    for (const Bytes& strip : desc.Strips) {
        offsets.push_back(t.Blob(strip));
        counts.push_back(static_cast<uint32_t>(strip.size()));
    }
    t.Long(TiffTagImageWidth, {desc.Width}).Long(TiffTagImageLength, {desc.Height});
    t.Entry(TiffTagBitsPerSample, TiffTypeShort, bits);
    t.Short(TiffTagCompression, {desc.Compression}).Short(TiffTagPhotometricInterpretation, {desc.Photometric});
    t.Entry(TiffTagStripOffsets, TiffTypeLong, offsets);
    t.Short(TiffTagSamplesPerPixel, {desc.Samples});
    if (desc.RowsPerStrip != 0) t.Long(TiffTagRowsPerStrip, {desc.RowsPerStrip});
    t.Entry(TiffTagStripByteCounts, TiffTypeLong, counts);
    return t;
}

inline Bytes MakeImage(const ImageDesc& desc, bool bigEndian = false) {
    TiffBuilder t(bigEndian);
    return AddImage(t, desc).Build();
}

// ---- Reading from memory -------------------------------------------------------------------------
struct MemFile {
    Bytes Data;
    int Reads = 0;
};

inline int32_t MemRead(void* user, int32_t offset, int32_t count, int32_t* countRead, void* buffer) {
    auto* file = static_cast<MemFile*>(user);
    ++file->Reads;
    if (countRead != nullptr) *countRead = 0;
    if (offset < 0) return IoErrSeek;
    if (count < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > file->Data.size())
        return IoErrRead;
    std::memcpy(buffer, file->Data.data() + offset, static_cast<size_t>(count));
    if (countRead != nullptr) *countRead = count;
    return IoOk;
}

// A file on disk with the given bytes, open for reading through the file layer.
class TempFile {
public:
    explicit TempFile(const Bytes& data) {
        char name[] = "/tmp/ovtiffXXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        FILE* f = fdopen(fd, "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        file_ = std::fopen(path_.c_str(), "rb");
    }
    ~TempFile() {
        std::fclose(file_);
        std::remove(path_.c_str());
    }
    IoFile* File() { return &file_; }

private:
    std::string path_;
    IoFile file_;
};

struct DeliveredImage {
    int32_t Code = -1;
    TiffImageInfo Info{};
    std::vector<Bytes> Rows;
    int32_t StopAfter = -1;  // the row callback returns 1 after this many rows
};

inline int32_t CollectRow(void* user, int32_t row, const TiffImageInfo* info, int32_t width, const uint8_t* bytes) {
    auto* image = static_cast<DeliveredImage*>(user);
    if (row != static_cast<int32_t>(image->Rows.size())) return 99;
    image->Info = *info;
    image->Rows.emplace_back(bytes, bytes + static_cast<size_t>(width) * (info->Kind == TiffKindRgb ? 4 : 1));
    if (image->StopAfter >= 0 && static_cast<int32_t>(image->Rows.size()) >= image->StopAfter) return 1;
    return IoOk;
}

// TiffReadImage over an in-memory file.
inline DeliveredImage ReadImage(const Bytes& data, int32_t stopAfter = -1, TiffProgressProc progress = nullptr) {
    MemFile file{data};
    DeliveredImage image;
    image.StopAfter = stopAfter;
    image.Code = TiffReadImage(MemRead, &file, CollectRow, &image, progress);
    return image;
}

inline int32_t ReadInfo(const Bytes& data, TiffImageInfo* info) {
    MemFile file{data};
    return TiffReadInfo(MemRead, &file, info);
}

// ---- Strip encoders for crafted data ---------------------------------------------------------------
// LZW with early change, written the simplest valid way: Clear, every byte as a literal code, EOI.
// Suits strips of up to 253 bytes (all codes stay 9 bits wide).
inline Bytes LzwLiterals(const Bytes& bytes) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        acc = acc << 9 | code;
        bits += 9;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    };
    put(256);
    for (uint8_t b : bytes) put(b);
    put(257);
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// PackBits as literal runs only.
inline Bytes PackBitsLiterals(const Bytes& bytes) {
    Bytes out;
    for (size_t i = 0; i < bytes.size(); i += 128) {
        const size_t n = bytes.size() - i < 128 ? bytes.size() - i : 128;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + n));
    }
    return out;
}
