/*
 * Provides the pixel memory behind every simulated world and the store that tracks it. PixelMemory
 * maps each buffer with an inaccessible page right after the pixels, so a run off the end faults
 * at once. Image sizes padded rows on top of that memory and fills the PF_LayerDef an effect sees.
 * WorldStore keys each Image by its start address and marks it as owned by the effect or by the
 * host. It validates any record an effect passes against the buffer it points into, and retires
 * disposed buffers so their addresses stay reserved. A global counter of retired worlds
 * invalidates each thread's cached check.
 */
#include "host/sim/worlds.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/sim/host.h"

namespace Sim {

// Zero marks an unknown format, and Image and newWorld both use it as their validity test.
size_t pixelBytes(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel);
        case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
        case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
        default: return 0;
    }
}

// Builds the four-character code from the lowest byte upward, printing each unprintable byte as
// '?'.
std::string formatName(PF_PixelFormat format) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((format >> (8 * i)) & 0xff);
        name += (c >= 32 && c < 127) ? c : '?';
    }
    return name;
}

// Any format other than the 16-bit and float ones is named 8-bit, unknown formats included.
std::string depthName(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB64: return "16-bit";
        case PF_PixelFormat_ARGB128: return "32-bit float";
        default: return "8-bit";
    }
}

namespace {

// Counts worlds gone in any store (and stores made and gone), so that a record checked before
// is checked again after any of these.
std::atomic<uint64_t> worldsGone{0};

// 2 << 20 is 2 MiB. Only buffers whose whole small pages reach two huge pages (4 MiB) get the
// huge-page treatment.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugePageWorth = 2 * kHugePage;

// Zero sides pass. The area is taken in 64 bits, since 50000 x 50000 = 2.5e9 would overflow int32.
bool sizeAllowed(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && width <= kMaxWorldSide && height <= kMaxWorldSide &&
           int64_t(width) * height <= kMaxWorldPixels;
}

std::string describe(int32_t width, int32_t height, PF_PixelFormat format) {
    return std::to_string(width) + "x" + std::to_string(height) + " " + formatName(format);
}

// Rounds up to whole mebibytes, so 1 byte reads "1 MB" and 0 reads "0 MB".
std::string megabytes(size_t bytes) { return std::to_string((bytes + (size_t(1) << 20) - 1) >> 20) + " MB"; }

}  // namespace

// ---------------------------------------------------------------- PixelMemory

PixelMemory::PixelMemory(size_t size) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Never fewer than one page, even for size 0. For example, 10000 bytes with 4096-byte pages
    // gives 3 pages.
    const size_t dataPages = (std::max<size_t>(size, 1) + page - 1) / page;
    // Large pixel buffers go in huge pages where the system allows: each first touch of a small
    // page is a fault, and a frame has thousands. The guard then sits on a huge-page boundary, so
    // that every whole huge page of the pixels can be one.
    const bool huge = dataPages * page >= kHugePageWorth;
    // The slack lets the guard be rounded up to a huge-page boundary and still lie inside the
    // mapping. One extra page holds the guard itself. For example, 1024 data pages of 4 KiB map
    // 1025 pages plus 2 MiB.
    const size_t slack = huge ? kHugePage : 0;
    mapSize_ = (dataPages + 1) * page + slack;
    void* map = ::mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The throw comes before map_ is set, so the half-built object owns no mapping.
    if (map == MAP_FAILED) throw OutOfMemory("cannot allocate " + megabytes(size) + " of pixel memory");
    map_ = map;
    // Before rounding, the guard page starts just past the last data page.
    auto guardAt = reinterpret_cast<uintptr_t>(map_) + dataPages * page;
    if (huge) {
        // Rounds up to a 2 MiB multiple. Since guardAt is page-aligned, it moves by at most 2 MiB
        // minus a page, so the guard still ends within the mapping.
        guardAt = (guardAt + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        ::madvise(map_, guardAt - reinterpret_cast<uintptr_t>(map_), MADV_HUGEPAGE);
    }
    ::mprotect(reinterpret_cast<void*>(guardAt), page, PROT_NONE);
    // Aligned for any pixel, as close to the guard page as that allows.
    data_ = reinterpret_cast<unsigned char*>((guardAt - size) & ~uintptr_t(15));
    size_ = size;
}

PixelMemory::~PixelMemory() { release(); }

// The source is left empty, so its destructor unmaps nothing.
PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : map_(other.map_), mapSize_(other.mapSize_), data_(other.data_), size_(other.size_) {
    other.map_ = nullptr;
    other.mapSize_ = 0;
    other.data_ = nullptr;
    other.size_ = 0;
}

// This object's own mapping is unmapped first. The swap then hands the now-empty fields back to
// the source.
PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(map_, other.map_);
        std::swap(mapSize_, other.mapSize_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    return *this;
}

// map_ and mapSize_ stay set, so a later release still unmaps the reserved range. Only the pixel
// pointer and size are cleared, and pixel accesses through the retired range fault.
void PixelMemory::retire() {
    if (map_ == nullptr) return;
    // Fresh inaccessible pages over the old ones: the memory goes back, the addresses stay taken.
    ::mmap(map_, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    data_ = nullptr;
    size_ = 0;
}

// Unmaps the whole range, guard and slack included. On an empty object it only zeroes the fields.
void PixelMemory::release() {
    if (map_ != nullptr) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}

// ---------------------------------------------------------------- Image

Image::Image(int32_t width, int32_t height, PF_PixelFormat format) {
    const size_t bytesPerPixel = pixelBytes(format);
    if (bytesPerPixel == 0) throw std::invalid_argument("unknown pixel format " + formatName(format));
    if (!sizeAllowed(width, height)) {
        throw std::invalid_argument("world size " + describe(width, height, format) + " is out of range");
    }
    // At least 16 bytes of padding, and a whole number of pixels per row.
    const size_t rowbytes = (size_t(width) * bytesPerPixel + 15) / 16 * 16 + 16;
    // Height 0 still allocates one row. For example, width 100 at 4 bytes per pixel gives 400
    // bytes rounded to 16, plus 16, so 416 row bytes.
    const size_t size = rowbytes * size_t(height > 0 ? height : 1);
    try {
        // A bad_alloc here is rethrown as OutOfMemory, with the size, the pixel count and the
        // depth in its message.
        bytes_ = PixelMemory(size);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("cannot allocate " + megabytes(size) + " for " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels, " + depthName(format));
    }
    // Only the 16-bit format sets the deep flag; float worlds do not.
    def_.world_flags = PF_WorldFlag_WRITEABLE | (format == PF_PixelFormat_ARGB64 ? PF_WorldFlag_DEEP : 0);
    def_.data = bytes_.data();
    def_.rowbytes = static_cast<int32_t>(rowbytes);
    def_.width = width;
    def_.height = height;
    def_.extent_hint = {0, 0, width, height};
    def_.pixel_format = format;
}

// Compares the half-open byte ranges from each base through height rows. Ranges that merely touch
// do not overlap.
bool PixelsView::overlaps(const PixelsView& other) const {
    const unsigned char* end = base + ptrdiff_t(height) * rowbytes;
    const unsigned char* otherEnd = other.base + ptrdiff_t(other.height) * other.rowbytes;
    return base < otherEnd && other.base < end;
}

// Copies only the pixel bytes of each row, then repoints this view at the copy. The returned Image
// must outlive every later use of the view, as transferRect keeps its snapshot alive across
// transferPixels.
Image PixelsView::detach() {
    Image copy(width, height, format);
    const size_t rowLength = size_t(width) * pixelBytes(format);
    for (int32_t y = 0; y < height; ++y) std::memcpy(&copy.at<unsigned char>(0, y), row<unsigned char>(y), rowLength);
    base = copy.begin();
    rowbytes = copy.def().rowbytes;
    return copy;
}

// ---------------------------------------------------------------- WorldStore

WorldStore::WorldStore(Host& host) : host_(host) { worldsGone.fetch_add(1); }

// Counts the store's end as well, so a later store at the same address cannot match a thread's
// cached check.
WorldStore::~WorldStore() { worldsGone.fetch_add(1); }

// Bad arguments return BAD_CALLBACK_PARAM, while sizes beyond the limits return OUT_OF_MEMORY. A
// successful world is recorded as effect-owned and entered in the ledger, matching the release in
// disposeWorld.
PF_Err WorldStore::newWorld(int32_t width, int32_t height, PF_PixelFormat format, bool clear, PF_LayerDef* world) {
    if (world == nullptr || pixelBytes(format) == 0 || width < 0 || height < 0) {
        host_.log().add("error: new world: bad arguments " + describe(width, height, format));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!sizeAllowed(width, height)) {
        host_.log().add("error: new world: refused absurd size " + describe(width, height, format));
        return PF_Err_OUT_OF_MEMORY;
    }
    std::unique_ptr<Image> image;
    try {
        image = std::make_unique<Image>(width, height, format);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
    // Uncleared pixels are not zero on a real host either; a pattern exposes code that assumes so.
    if (!clear) std::memset(image->begin(), 0xcd, image->byteSize());
    *world = image->def();
    // The key is taken from the data pointer, which the move into the map below leaves unchanged.
    const std::string key = Ledger::keyOf(world->data);
    {
        std::lock_guard lock(mutex_);
        // Keyed by the buffer's start address, the ordering that find relies on.
        buffers_[reinterpret_cast<uintptr_t>(world->data)] = Buffer{std::move(image), true};
    }
    host_.ledger().acquire("world", key, describe(width, height, format));
    return PF_Err_NONE;
}

// Only effect-owned worlds can be disposed; host worlds are refused. The ledger release reads the
// data pointer before the record is cleared.
PF_Err WorldStore::disposeWorld(PF_LayerDef* world) {
    if (world == nullptr || world->data == nullptr) {
        host_.log().add("error: dispose of a null world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    {
        std::lock_guard lock(mutex_);
        auto found = buffers_.find(reinterpret_cast<uintptr_t>(world->data));
        if (found == buffers_.end() || !found->second.effectOwned) {
            host_.log().add("error: dispose of a world the host did not create for the effect");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        retire(found);
    }
    host_.ledger().release("world", Ledger::keyOf(world->data));
    *world = PF_LayerDef{};
    return PF_Err_NONE;
}

// The returned record lives inside the store's Image and stays valid until drop or retire removes
// it. The world is marked host-owned.
PF_LayerDef* WorldStore::adopt(Image image) {
    auto owned = std::make_unique<Image>(std::move(image));
    PF_LayerDef* def = &owned->def();
    std::lock_guard lock(mutex_);
    buffers_[reinterpret_cast<uintptr_t>(def->data)] = Buffer{std::move(owned), false};
    return def;
}

PF_LayerDef* WorldStore::newHostWorld(int32_t width, int32_t height, PF_PixelFormat format) {
    return adopt(Image(width, height, format));
}

// Retires only host-owned worlds, and only when given the store's own record, never a copy of it.
void WorldStore::drop(const PF_LayerDef* world) {
    if (world == nullptr) return;
    std::lock_guard lock(mutex_);
    auto found = buffers_.find(reinterpret_cast<uintptr_t>(world->data));
    if (found != buffers_.end() && !found->second.effectOwned && &found->second.image->def() == world) retire(found);
}

// Callers hold mutex_. The Image moves into retired_ with its addresses still reserved, so a stale
// pointer faults instead of reaching reused memory. The counter bump voids every cached check.
void WorldStore::retire(std::map<uintptr_t, Buffer>::iterator buffer) {
    std::unique_ptr<Image> image = std::move(buffer->second.image);
    buffers_.erase(buffer);
    image->retire();
    retired_.push_back(std::move(image));
    worldsGone.fetch_add(1);
}

// Like drop, this accepts only the store's own record of a host world.
Image* WorldStore::hostImage(const PF_LayerDef* world) {
    if (world == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    auto found = buffers_.find(reinterpret_cast<uintptr_t>(world->data));
    if (found == buffers_.end() || found->second.effectOwned || &found->second.image->def() != world) return nullptr;
    return found->second.image.get();
}

// Finds the buffer containing an address anywhere inside it. For example, with buffers at 1000
// (500 bytes) and 3000, address 1200 gives upper_bound 3000 and then the buffer at 1000, since
// 1200 < 1500. Address 1600 gives nullptr. Callers hold mutex_.
const WorldStore::Buffer* WorldStore::find(const void* address) const {
    const auto key = reinterpret_cast<uintptr_t>(address);
    auto after = buffers_.upper_bound(key);
    if (after == buffers_.begin()) return nullptr;
    const Buffer& buffer = std::prev(after)->second;
    const auto start = reinterpret_cast<uintptr_t>(buffer.image->begin());
    return key < start + buffer.image->byteSize() ? &buffer : nullptr;
}

PF_Err WorldStore::check(const PF_LayerDef* world, std::string_view caller, PixelsView* view) const {
    auto refuse = [&](const char* why) {
        host_.log().add("error: " + std::string(caller) + ": " + why);
        return PF_Err_BAD_CALLBACK_PARAM;
    };
    if (world == nullptr) return refuse("null world");
    if (world->data == nullptr) return refuse("world without pixels");
    if (world->width < 0 || world->height < 0) return refuse("negative world size");
    std::lock_guard lock(mutex_);
    const Buffer* buffer = find(world->data);
    if (buffer == nullptr) return refuse("world the host does not know");
    const Image& image = *buffer->image;
    if (world->pixel_format != image.format()) return refuse("world format differs from its pixels");
    const int64_t bytesPerPixel = int64_t(pixelBytes(image.format()));
    // Row bytes must be positive and cover at least one row of pixels.
    if (world->rowbytes < int64_t(world->width) * bytesPerPixel || world->rowbytes <= 0) {
        return refuse("row bytes too small for the width");
    }
    // The last byte the record describes must lie inside the buffer.
    const auto offset = static_cast<int64_t>(static_cast<const unsigned char*>(world->data) - image.begin());
    // For example, 3 rows of 416 row bytes and 100 four-byte pixels span 2 x 416 + 400 = 1232
    // bytes. A record pointing inside a buffer passes if it fits.
    const int64_t span =
        world->height == 0 ? 0 : int64_t(world->height - 1) * world->rowbytes + int64_t(world->width) * bytesPerPixel;
    // The offset is never negative, because find only returns buffers starting at or below the
    // data pointer.
    if (offset + span > int64_t(image.byteSize())) return refuse("world reaches past its pixels");
    if (view != nullptr) {
        *view = PixelsView{static_cast<unsigned char*>(world->data), world->width, world->height, world->rowbytes,
                           image.format()};
    }
    return PF_Err_NONE;
}

// Each thread remembers its last record that passed. A repeat with the same store, the same fields
// and no world gone since skips the full check.
PF_Err WorldStore::checkOften(const PF_LayerDef* world, std::string_view caller) const {
    struct Checked {
        const WorldStore* store = nullptr;
        uint64_t gone = 0;
        PF_LayerDef world{};
    };
    thread_local Checked last;
    const uint64_t gone = worldsGone.load();
    if (world != nullptr && last.store == this && last.gone == gone && last.world.data == world->data &&
        last.world.width == world->width && last.world.height == world->height &&
        last.world.rowbytes == world->rowbytes && last.world.pixel_format == world->pixel_format) {
        return PF_Err_NONE;
    }
    if (world != nullptr && world->pixel_format == 0) {
        // A record without a format describes its buffer's pixels.
        PF_LayerDef formatted = *world;
        formatted.pixel_format = formatOf(formatted);
        if (PF_Err err = check(&formatted, caller, nullptr)) return err;
    } else if (PF_Err err = check(world, caller, nullptr)) {
        return err;
    }
    // Caches the record as passed, so a record without a format matches again next time.
    last = Checked{this, gone, *world};
    return PF_Err_NONE;
}

// An address outside every buffer keeps the record's own format.
PF_PixelFormat WorldStore::formatOf(const PF_LayerDef& world) const {
    std::lock_guard lock(mutex_);
    const Buffer* buffer = find(world.data);
    return buffer != nullptr ? buffer->image->format() : world.pixel_format;
}

size_t WorldStore::effectWorlds() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [start, buffer] : buffers_) count += buffer.effectOwned ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------- world suites

namespace {

// Any flag besides clear and deep is refused. The deep flag selects 16-bit pixels, and 8-bit
// otherwise.
PF_Err newWorld1(PF_ProgPtr effect_ref, int32_t width, int32_t height, int32_t flags, PF_LayerDef* world) {
    Host& host = Host::current();
    host.log().add("new_world " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
                   std::to_string(flags));
    if (PF_Err err = host.faults().onCall("new_world")) return err;
    if (effect_ref == nullptr || (flags & ~(PF_NewWorldFlag_CLEAR_PIXELS | PF_NewWorldFlag_DEEP_PIXELS)) != 0) {
        host.log().add("error: new_world: bad effect reference or flags");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_PixelFormat format =
        (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    return host.worlds().newWorld(width, height, format, (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, world);
}

PF_Err disposeWorld1(PF_ProgPtr effect_ref, PF_LayerDef* world) {
    Host& host = Host::current();
    host.log().add("dispose_world");
    if (PF_Err err = host.faults().onCall("dispose_world")) return err;
    if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return host.worlds().disposeWorld(world);
}

// The format is passed on as given, and newWorld rejects unknown ones.
PF_Err newWorld2(PF_ProgPtr effect_ref, int32_t width, int32_t height, PF_Boolean clear_pix,
                 PF_PixelFormat pixel_format, PF_LayerDef* world) {
    Host& host = Host::current();
    host.log().add("PF_NewWorld " + describe(width, height, pixel_format) + (clear_pix ? " clear" : ""));
    if (PF_Err err = host.faults().onCall("PF_NewWorld")) return err;
    if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return host.worlds().newWorld(width, height, pixel_format, clear_pix != 0, world);
}

PF_Err disposeWorld2(PF_ProgPtr effect_ref, PF_LayerDef* world) {
    Host& host = Host::current();
    host.log().add("PF_DisposeWorld");
    if (PF_Err err = host.faults().onCall("PF_DisposeWorld")) return err;
    if (effect_ref == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return host.worlds().disposeWorld(world);
}

// Reports the buffer's own format where the store knows it, ahead of the record's field.
PF_Err getPixelFormat(const PF_LayerDef* world, PF_PixelFormat* pixel_format) {
    Host& host = Host::current();
    host.log().add("PF_GetPixelFormat");
    if (PF_Err err = host.faults().onCall("PF_GetPixelFormat")) return err;
    if (world == nullptr || pixel_format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *pixel_format = host.worlds().formatOf(*world);
    return PF_Err_NONE;
}

const PF_WorldSuite1 kWorldSuite1 = {newWorld1, disposeWorld1};
const PF_WorldSuite2 kWorldSuite2 = {newWorld2, disposeWorld2, getPixelFormat};

}  // namespace

// Registers the names that onCall is asked about, both those of the suites here and transfer_rect,
// and then installs both suite versions and the callbacks.
void installWorldSuites(Host& host) {
    host.faults().registerNames({"PF_DisposeWorld", "PF_GetPixelFormat", "PF_NewWorld", "dispose_world", "new_world"});
    // The callbacks of the input record and of the smart-render commands that work on worlds.
    host.faults().registerNames({"copy", "fill", "transfer_rect", "checkout_layer", "checkout_layer_pixels",
                                 "checkin_layer_pixels", "checkout_output"});

    host.addSuite(kPFWorldSuite, kPFWorldSuiteVersion1, &kWorldSuite1);
    host.addSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite2);
    installPixelCallbacks(*host.utilCallbacks());
    installTransferCallback(*host.utilCallbacks());
}

}  // namespace Sim
