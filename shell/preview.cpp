// The preview area: chosen within the host's memory offer, captured from the host row by row into
// the Before image, and rendered through the effect's own hooks into the After image.
#include "shell/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/runtime.h"
#include "shell/tiff_image.h"

// The area in image coordinates that is captured, in PreviewRect order (left, top, right, bottom);
// the host's Rect16 lists top, left, bottom, right, so every conversion between the two reorders
// the fields.
PreviewRect PreviewArea = {};
PreviewRect BeforeCrop = {};
// Each image has a locked data pointer and a row table whose locked entries point at its rows;
// FreePreviewImages unlocks and frees both and nulls all four.
MemHandle BeforeImage = nullptr, AfterImage = nullptr;
uint8_t* BeforeImageData = nullptr;
uint8_t* AfterImageData = nullptr;
MemHandle BeforeRowTable = nullptr, AfterRowTable = nullptr;
uint8_t** BeforeRows = nullptr;
uint8_t** AfterRows = nullptr;

// Closes the drawing context of the preview panes, if one is open.
void ClosePreviewDrawing();

namespace {

// Byte figures of ChoosePreviewArea: the smallest usable budget, a reserve added to every request,
// a fixed extra per plane, and the largest preview taken whole.
constexpr int64_t kMinimumBudget = 100000;
constexpr int64_t kReserve = 100000;
constexpr int64_t kPerPlaneOverhead = 10000;
constexpr int64_t kMaxPreviewBytes = 16000000;
constexpr int32_t kPreviewResolution = 72;

// 2 (RGB) for three planes, 1 (greyscale) otherwise, passed as the photometric value of the image.
int32_t Photometric(int16_t planes) { return planes == 3 ? 2 : 1; }

// Makes an image of the given size with its row table, both locked. 0, or -108 (what was made
// stays in the handles for FreePreviewImages).
int16_t MakePreviewImage(int32_t width, int32_t height, MemHandle* image, uint8_t** data, MemHandle* table,
                         uint8_t*** rows) {
    *image = NewTiffImage(width, height, Photometric(ParamBlock->PlaneCount), 8, 0, kPreviewResolution,
                          kPreviewResolution, nullptr, 0);
    if (*image == nullptr) return ShellOutOfMemory;
    *data = static_cast<uint8_t*>(MemLock(*image));
    if (*data == nullptr) return ShellOutOfMemory;
    *table = NewTiffRowTable(*data, 0, height, 0);
    if (*table == nullptr) return ShellOutOfMemory;
    *rows = static_cast<uint8_t**>(MemLock(*table));
    return *rows == nullptr ? ShellOutOfMemory : ShellOk;
}

// Unlocks only when a locked pointer was obtained, so a handle whose lock failed is still freed;
// the handle is nulled, so a second call does nothing.
void FreeLocked(MemHandle* block, void* locked) {
    if (*block == nullptr) return;
    if (locked != nullptr) MemUnlock(*block);
    MemFree(*block);
    *block = nullptr;
}

}  // namespace

bool IsEmptyRect16(const Rect16& rect) { return rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0; }

void ClipToFilterRect(PreviewRect* rect) {
    const Rect16& fr = ParamBlock->FilterRect;
    rect->top = std::max<int32_t>(rect->top, fr.top);
    rect->left = std::max<int32_t>(rect->left, fr.left);
    rect->bottom = std::min<int32_t>(rect->bottom, fr.bottom);
    rect->right = std::min<int32_t>(rect->right, fr.right);
}

// The memory figures are formed in 64 bits: the host's offer and the area's size can exceed what
// 32-bit products hold, and a wrapped product would pick an area that cannot be allocated.
bool ChoosePreviewArea() {
    HostParamBlock& pb = *ParamBlock;
    TheEffect.Prepare();
    PreviewArea = {};
    // Only three quarters of the host's offer is used. Worked: MemoryAvailable 4,000,000 gives a
    // budget of 3,000,000.
    const int64_t budget = static_cast<int64_t>(pb.MemoryAvailable) * 3 / 4;
    if (budget < kMinimumBudget) return false;
    const int64_t planes = pb.PlaneCount;
    const Rect16 fr = pb.FilterRect;
    const auto w = static_cast<int16_t>(fr.right - fr.left);
    const auto h = static_cast<int16_t>(fr.bottom - fr.top);
    const int64_t need = planes * (static_cast<int64_t>(w) * h + kPerPlaneOverhead);
    const int64_t total = pb.MemoryWanted + need + kReserve;
    // The whole filter rectangle is taken when it fits beside the memory already wanted and the
    // reserve and needs under 16,000,000 bytes; MemoryWanted then grows by exactly that amount.
    if (budget > total && need < kMaxPreviewBytes) {
        PreviewArea = {fr.left, fr.top, fr.right, fr.bottom};
        pb.MemoryWanted = static_cast<int32_t>(total);
        return true;
    }
    // Otherwise a square centred on the filter rectangle is cut from what is left. Worked: budget
    // 3,000,000, 3 planes, nothing wanted: room 2,870,000, q 956,666, side 978, half 489, so a
    // 978-pixel square around the centre, then clipped to the filter rectangle.
    const int64_t room = std::min(budget - kPerPlaneOverhead * planes - pb.MemoryWanted - kReserve, kMaxPreviewBytes);
    const int64_t q = planes > 0 ? room / planes : 0;
    const auto side = q > 0 ? static_cast<int32_t>(std::sqrt(static_cast<double>(q))) : 0;
    const int32_t half = side / 2;
    const auto cx = static_cast<int16_t>(fr.left + w / 2);
    const auto cy = static_cast<int16_t>(fr.top + h / 2);
    PreviewArea = {cx - half, cy - half, cx + half, cy + half};
    ClipToFilterRect(&PreviewArea);
    // In this branch the whole budget is claimed.
    pb.MemoryWanted = static_cast<int32_t>(budget);
    // Fails when clipping or a tiny room leaves no area, e.g. a side of 0 or 1 makes half 0.
    return PreviewArea.Width() > 0 && PreviewArea.Height() > 0;
}

void ClearPreviewImages() {
    BeforeImage = AfterImage = nullptr;
    BeforeImageData = AfterImageData = nullptr;
    BeforeRowTable = AfterRowTable = nullptr;
    BeforeRows = AfterRows = nullptr;
}

void BeginPreviewCapture() {
    HostParamBlock& pb = *ParamBlock;
    ClearPreviewImages();
    // The host is asked for one row at a time across the area's width, starting at its top row;
    // CapturePreviewRow moves the request down.
    pb.InRect = {static_cast<int16_t>(PreviewArea.top), static_cast<int16_t>(PreviewArea.left),
                 static_cast<int16_t>(PreviewArea.top + 1), static_cast<int16_t>(PreviewArea.right)};
    const int16_t result = MakePreviewImage(PreviewArea.Width(), PreviewArea.Height(), &BeforeImage, &BeforeImageData,
                                            &BeforeRowTable, &BeforeRows);
    // A failed allocation is reported through ShellResult; whatever was made stays in its handle.
    if (result != ShellOk) ShellResult = result;
}

void CapturePreviewRow() {
    HostParamBlock& pb = *ParamBlock;
    // Row index within the Before image; the host's top is in image coordinates.
    const int32_t row = pb.InRect.top - PreviewArea.top;
    // Only rows of the area are kept; the host delivers exactly the row asked for.
    if (row >= 0 && row < PreviewArea.Height() && pb.InData != nullptr)
        std::memcpy(BeforeRows[row], pb.InData, static_cast<size_t>(pb.PlaneCount) * PreviewArea.Width());
    // Moves the one-row request down; once past the area's bottom row the capture is marked done
    // and a 1x1 rectangle at the origin is requested.
    pb.InRect.top += 1;
    pb.InRect.bottom += 1;
    if (pb.InRect.top >= PreviewArea.bottom) {
        CaptureDone = true;
        pb.InRect = {0, 0, 1, 1};
    }
}

void EndPreviewCapture() {
    // Releases the Before image and any After image; after a failure both host rectangles are
    // emptied as well.
    FreePreviewImages();
    if (ShellResult != ShellOk) {
        ParamBlock->InRect = {0, 0, 0, 0};
        ParamBlock->OutRect = {0, 0, 0, 0};
    }
}

int16_t AllocAfterImage() {
    // Sized by AfterPaneRect, so the After pane's first paint must have set it beforehand.
    return MakePreviewImage(AfterPaneRect.Width(), AfterPaneRect.Height(), &AfterImage, &AfterImageData,
                            &AfterRowTable, &AfterRows);
}

void FreePreviewImages() {
    // The drawing context is closed first, since it draws from these images.
    ClosePreviewDrawing();
    FreeLocked(&BeforeImage, BeforeImageData);
    BeforeImageData = nullptr;
    FreeLocked(&AfterImage, AfterImageData);
    AfterImageData = nullptr;
    FreeLocked(&AfterRowTable, AfterRows);
    AfterRows = nullptr;
    FreeLocked(&BeforeRowTable, BeforeRows);
    BeforeRows = nullptr;
}

void RenderPreview() {
    HostParamBlock& pb = *ParamBlock;
    // The host's fields are borrowed for the render and put back by restore on every exit path, so
    // later host calls see them as before.
    uint8_t* const savedIn = pb.InData;
    uint8_t* const savedOut = pb.OutData;
    const Rect16 savedFilter = pb.FilterRect;
    const int32_t savedInBytes = pb.InRowBytes;
    const int32_t savedOutBytes = pb.OutRowBytes;
    const auto restore = [&] {
        pb.InData = savedIn;
        pb.OutData = savedOut;
        pb.FilterRect = savedFilter;
        pb.InRowBytes = savedInBytes;
        pb.OutRowBytes = savedOutBytes;
    };

    const int32_t planes = pb.PlaneCount;
    const int32_t afterHeight = AfterPaneRect.Height();
    // Without an After image there is nothing to render into.
    if (AfterRows == nullptr || BeforeRows == nullptr) {
        ShellResult = ShellOutOfMemory;
        return;
    }
    // The effect runs over the crop only: FilterRect becomes BeforeCrop, and rows are as wide as
    // the After pane.
    pb.FilterRect = {static_cast<int16_t>(BeforeCrop.top), static_cast<int16_t>(BeforeCrop.left),
                     static_cast<int16_t>(BeforeCrop.bottom), static_cast<int16_t>(BeforeCrop.right)};
    pb.InRowBytes = pb.OutRowBytes = planes * AfterPaneRect.Width();
    const auto rowBytes = static_cast<size_t>(pb.InRowBytes);
    auto* in = static_cast<uint8_t*>(AllocBuffer(rowBytes));
    // OutData has room for kRenderOutRows rows, so the effect may ask for up to 50 output rows at
    // once.
    auto* out = static_cast<uint8_t*>(AllocBuffer(rowBytes * kRenderOutRows));
    if (in == nullptr || out == nullptr) {
        FreeBuffer(in);
        FreeBuffer(out);
        ShellResult = ShellOutOfMemory;
        restore();
        return;
    }
    pb.InData = in;
    pb.OutData = out;

    // Prepare runs again with the crop as filter rectangle; an error it reports skips Start,
    // Continue and Finish.
    TheEffect.Prepare();
    if (ShellResult != ShellOk) {
        FreeBuffer(in);
        FreeBuffer(out);
        restore();
        return;
    }
    TheEffect.Start();
    // Byte offset of the crop's left edge within a Before row. Worked: area left 100, crop left
    // 160, 3 planes: 180 bytes.
    const size_t cropOffset = static_cast<size_t>(BeforeCrop.left - PreviewArea.left) * planes;
    // The effect steers the loop through InRect and OutRect; it ends on an error or when both are
    // empty.
    while (ShellResult == ShellOk && !(IsEmptyRect16(pb.InRect) && IsEmptyRect16(pb.OutRect))) {
        // Rows outside the crop are never offered, and OutData holds at most kRenderOutRows rows.
        const int32_t inRow = pb.InRect.top - PreviewArea.top;
        if (!IsEmptyRect16(pb.InRect) && pb.InRect.top < pb.FilterRect.bottom && pb.InRect.top >= pb.FilterRect.top)
            std::memcpy(in, BeforeRows[inRow] + cropOffset, rowBytes);
        // Existing After rows are copied into OutData before Continue, so rows the effect does not
        // rewrite keep their earlier content.
        const int32_t outLast = std::min<int32_t>(pb.OutRect.bottom, pb.OutRect.top + kRenderOutRows);
        for (int32_t i = pb.OutRect.top; i < outLast; ++i) {
            const int32_t afterRow = i - BeforeCrop.top;
            if (afterRow >= 0 && afterRow < afterHeight)
                std::memcpy(out + static_cast<size_t>(i - pb.OutRect.top) * rowBytes, AfterRows[afterRow], rowBytes);
        }
        const int32_t outTop = pb.OutRect.top;
        const bool outEmpty = IsEmptyRect16(pb.OutRect);
        TheEffect.Continue();
        // Only the row at the OutRect top seen before Continue is copied back, and only when it
        // lies inside the After image.
        const int32_t afterRow = outTop - BeforeCrop.top;
        if (!outEmpty && afterRow >= 0 && afterRow < afterHeight) std::memcpy(AfterRows[afterRow], out, rowBytes);
    }
    TheEffect.Finish();
    FreeBuffer(in);
    FreeBuffer(out);
    restore();
}
