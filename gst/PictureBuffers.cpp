#include "gst/PictureBuffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "gst/ChangedRows.h"

namespace tvr {

namespace {

void Stamp(GstBuffer* buffer, const TPictureBuffers::TStamp& stamp) {
  GST_BUFFER_FLAGS(buffer) = stamp.Discont ? GST_BUFFER_FLAG_DISCONT : 0;
  GST_BUFFER_PTS(buffer) = stamp.Pts;
  GST_BUFFER_DURATION(buffer) = stamp.Duration;
}

// A picture's memory mapped in huge pages where the kernel allows them
// (transparent huge pages on request): its first writing faults in a few
// 2 MiB pages, not two thousand 4 KiB ones, each of which costs more than
// converting its pixels (far more under a hypervisor).
struct THugeMapping {
  void* Base = MAP_FAILED;
  size_t Length = 0;

  static void Unmap(gpointer data) {
    const std::unique_ptr<THugeMapping> mapping(static_cast<THugeMapping*>(data));
    ::munmap(mapping->Base, mapping->Length);
  }
};

constexpr size_t kHugePage = size_t(2) << 20;

GstBuffer* NewPictureBuffer(size_t size) {
  if (size < kHugePage) return gst_buffer_new_allocate(nullptr, size, nullptr);
  const size_t pages = (size + kHugePage - 1) & ~(kHugePage - 1);
  auto mapping = std::make_unique<THugeMapping>();
  mapping->Length = pages + kHugePage;  // room to start on a huge page
  mapping->Base = ::mmap(nullptr, mapping->Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping->Base == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(mapping->Base);
  auto* data = reinterpret_cast<uint8_t*>((base + kHugePage - 1) & ~(kHugePage - 1));
  ::madvise(data, pages, MADV_HUGEPAGE);  // a hint: small pages where the kernel says no
  // The buffer's memory owns the mapping from here: unmapped when freed.
  return gst_buffer_new_wrapped_full(GstMemoryFlags(0), data, size, 0, size, mapping.release(), THugeMapping::Unmap);
}

}  // namespace

void TPictureBuffers::Clear() {
  for (TSlot& slot : FSlots) gst_buffer_unref(slot.Buffer);
  FSlots.clear();
  FFreshest = 0;
}

TPictureBuffers::TSlot* TPictureBuffers::FreeSlot() {
  for (TSlot& slot : FSlots) {
    // Ours alone, memory and all (a shallow copy downstream shares the memory).
    if (gst_buffer_is_writable(slot.Buffer) && gst_buffer_is_all_memory_writable(slot.Buffer)) return &slot;
  }
  return nullptr;
}

bool TPictureBuffers::Update(GstBuffer* into, const std::vector<uint8_t>& stale, const TSlot* fresher,
                             const TBmpPixels* pixels, size_t stride) {
  GstMapInfo to;
  if (!gst_buffer_map(into, &to, GST_MAP_WRITE)) return false;
  GstMapInfo from{};
  if (fresher != nullptr && !gst_buffer_map(fresher->Buffer, &from, GST_MAP_READ)) fresher = nullptr;
  // Rows of 0xAARRGGBB words are B, G, R, A in memory: BGRx on the
  // little-endian machines GStreamer runs this on.
  static_assert(std::endian::native == std::endian::little);
  bool made = true;
  for (size_t y = 0; y < stale.size() && made; ++y) {
    if (!stale[y]) continue;
    uint8_t* row = to.data + y * stride;
    if (fresher != nullptr && !fresher->StaleRows[y]) {
      std::memcpy(row, from.data + y * stride, stride);  // cheaper than converting again
    } else if (pixels != nullptr) {
      pixels->Row(int(y), reinterpret_cast<uint32_t*>(row));
    } else {
      made = false;
    }
  }
  if (fresher != nullptr) gst_buffer_unmap(fresher->Buffer, &from);
  gst_buffer_unmap(into, &to);
  return made;
}

GstBuffer* TPictureBuffers::Next(const TBmpPixels& pixels, const TFrameChange& change, size_t stride,
                                 const TStamp& stamp) {
  const auto height = size_t(std::max(pixels.Height(), 0));
  // Every buffer now lags behind by the rows this picture changed.
  const bool rowsKnown = !FSlots.empty() && ChangedRows(pixels.Info(), change, FChangedRows);
  for (TSlot& slot : FSlots) {
    if (!rowsKnown || slot.StaleRows.size() != height || gst_buffer_get_size(slot.Buffer) != stride * height) {
      slot.StaleRows.assign(height, 1);
    } else {
      for (size_t y = 0; y < height; ++y) slot.StaleRows[y] |= FChangedRows[y];
    }
  }
  return Write(&pixels, height, stride, stamp);
}

GstBuffer* TPictureBuffers::Again(const TStamp& stamp) {
  if (FSlots.empty()) return nullptr;
  const TSlot& freshest = FSlots[FFreshest];
  const size_t height = freshest.StaleRows.size();
  if (height == 0) return nullptr;
  return Write(nullptr, height, gst_buffer_get_size(freshest.Buffer) / height, stamp);
}

GstBuffer* TPictureBuffers::Write(const TBmpPixels* pixels, size_t height, size_t stride, const TStamp& stamp) {
  const size_t size = stride * height;
  // The buffer written last: its rows that this picture left alone are
  // copied rather than converted.
  const auto fresherThan = [&](const TSlot* slot) -> const TSlot* {
    if (FSlots.empty() || &FSlots[FFreshest] == slot || FSlots[FFreshest].StaleRows.size() != height) return nullptr;
    return &FSlots[FFreshest];
  };

  TSlot* slot = FreeSlot();
  if (slot == nullptr && FSlots.size() < kMostBuffers) {
    GstBuffer* fresh = NewPictureBuffer(size);
    if (fresh == nullptr) return nullptr;
    FSlots.push_back(TSlot{.Buffer = fresh, .StaleRows = std::vector<uint8_t>(height, 1)});
    slot = &FSlots.back();
  }
  if (slot != nullptr) {
    if (!Update(slot->Buffer, slot->StaleRows, fresherThan(slot), pixels, stride)) return nullptr;
  } else {
    // Downstream holds every buffer: the freshest is left to it, and a new
    // one takes its place, a copy with this picture's changes converted.
    slot = &FSlots[FFreshest];
    GstBuffer* copy = NewPictureBuffer(size);
    if (copy == nullptr) return nullptr;
    if (!Update(copy, std::vector<uint8_t>(height, 1), slot, pixels, stride)) {
      gst_buffer_unref(copy);
      return nullptr;
    }
    gst_buffer_unref(std::exchange(slot->Buffer, copy));
  }
  slot->StaleRows.assign(height, 0);
  FFreshest = size_t(slot - FSlots.data());
  Stamp(slot->Buffer, stamp);
  return gst_buffer_ref(slot->Buffer);
}

}  // namespace tvr
