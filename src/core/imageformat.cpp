/*
 * Keeps the registry of image formats: the built-in records, gathered into a fixed array by one
 * macro list, and atomic slots for records added while the program runs. imageFormats copies the
 * built-in rows and then every non-null slot into a list, so the built-in rows always come first.
 * Adding, lookup, the writable list, the joined names and detection all read that copy, never the
 * slots directly.
 */
#include "imageformat.h"

#include <atomic>
#include <cstring>

#include "pathutil.h"

// The built-in formats, one line each, in the order they are named to the
// user: the record each format file defines.
#define VELMORA_BUILT_IN_FORMATS(ROW)                                                                     \
    ROW(kPngFormat)                                                                                      \
    ROW(kJpegFormat)                                                                                     \
    ROW(kTiffFormat)                                                                                     \
    ROW(kBmpFormat)                                                                                      \
    ROW(kGifFormat)                                                                                      \
    ROW(kPpmFormat)                                                                                      \
    ROW(kPgmFormat)                                                                                      \
    ROW(kPbmFormat)

// Each record is defined in its own format file; declaring it extern here lets the array below
// take its address.
#define VELMORA_DECLARE_FORMAT(record) extern const ImageFormat record;
VELMORA_BUILT_IN_FORMATS(VELMORA_DECLARE_FORMAT)

namespace {

#define VELMORA_FORMAT_ADDRESS(record) &record,
const ImageFormat* const kBuiltIn[] = {VELMORA_BUILT_IN_FORMATS(VELMORA_FORMAT_ADDRESS)};
constexpr size_t kBuiltInCount = sizeof kBuiltIn / sizeof kBuiltIn[0];

// Rows added while the program runs. Atomic, so that the thumbnail thread
// may read the registry while a row comes or goes.
constexpr size_t kExtraSlots = ImageFormatList::kMax - kBuiltInCount;
// A null slot is free. The slot count is kMax minus the built-in rows, so a full copy never
// overruns ImageFormatList::at.
std::atomic<const ImageFormat*> extra[kExtraSlots];

} // namespace

ImageFormatList imageFormats() {
    ImageFormatList list;
    for (const ImageFormat* f : kBuiltIn)
        list.at[list.count++] = f;
    for (const std::atomic<const ImageFormat*>& slot : extra)
        if (const ImageFormat* f = slot.load(std::memory_order_acquire))
            list.at[list.count++] = f;
    return list;
}

// Rejects null and any record already listed, whether built-in or added, then claims the first
// free slot.
bool addImageFormat(const ImageFormat* format) {
    if (format == nullptr)
        return false;
    for (const ImageFormat* f : imageFormats())
        if (f == format)
            return false;
    for (std::atomic<const ImageFormat*>& slot : extra) {
        const ImageFormat* empty = nullptr;
        // The exchange stores only while the slot still holds null, so two threads adding at once
        // never overwrite each other's rows.
        if (slot.compare_exchange_strong(empty, format, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// Clears every slot holding `format`. Built-in rows sit in no slot, so they cannot be removed.
void removeImageFormat(const ImageFormat* format) {
    for (std::atomic<const ImageFormat*>& slot : extra) {
        const ImageFormat* expected = format;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

ImageFormatList writableImageFormats() {
    ImageFormatList list;
    const ImageFormatList all = imageFormats();
    // For each saving type from 0 up, the first row in registry order with that type, a loader and
    // a writer. Rows with type -1 never match, and the break keeps one row per type.
    for (int type = 0; type < int(ImageFormatList::kMax); ++type)
        for (const ImageFormat* f : all)
            if (f->savingType == type && f->load && f->write) {
                list.at[list.count++] = f;
                break;
            }
    return list;
}

void readableFormatNames(char* out, size_t size, const char* lastJoin) {
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    const ImageFormatList all = imageFormats();
    // Readable formats are counted first so the separator before the last name can be `lastJoin`.
    // With four readable formats, the fourth name has named + 1 == 4 and is joined with " or ".
    size_t readable = 0, named = 0;
    for (const ImageFormat* f : all)
        readable += f->load != nullptr;
    for (const ImageFormat* f : all) {
        if (f->load == nullptr)
            continue;
        if (named > 0)
            appendBounded(out, size, named + 1 == readable ? lastJoin : ", ");
        appendBounded(out, size, f->name);
        ++named;
    }
}

// Rows without a signature are skipped. The first match in registry order wins.
const ImageFormat* detectImageFormat(const unsigned char* head, size_t length) {
    for (const ImageFormat* f : imageFormats())
        if (f->signature && f->signature(head, length))
            return f;
    return nullptr;
}
