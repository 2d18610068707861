// Hardware buffers over memory files.

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_aidl.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

// A counted buffer that owns its memory file and at most one mapping of it. The mutex guards
// mapping and locks; the description, descriptor and size are set once, before the buffer is
// handed out.
struct AHardwareBuffer {
  AHardwareBuffer_Desc desc{};
  int fd = -1;
  size_t size = 0;
  std::atomic<int32_t> refs{1};
  std::mutex mutex;
  void* mapping = nullptr;
  int locks = 0;
  ~AHardwareBuffer() {
    // The mapping is made by the first lock and kept through unlocks, so it is undone here with
    // the last reference.
    if (mapping != nullptr) ::munmap(mapping, size);
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr uint32_t kMaxDimension = 1u << 14;

// Returns 0 for a format it does not know, which SizeOf turns into an invalid description.
uint32_t BytesPerPixel(uint32_t format) {
  switch (format) {
    case AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM:
    case AHARDWAREBUFFER_FORMAT_R8G8B8X8_UNORM:
      return 4;
    case AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM:
      return 3;
    case AHARDWAREBUFFER_FORMAT_R5G6B5_UNORM:
      return 2;
    case AHARDWAREBUFFER_FORMAT_BLOB:
      return 1;
    default:
      return 0;
  }
}

// The byte size of a description (0 when it is not valid).
size_t SizeOf(const AHardwareBuffer_Desc& desc) {
  uint32_t bpp = BytesPerPixel(desc.format);
  // These limits matter most for descriptions read from a parcel, whose fields come from another
  // process. A stride below the width would make rows overlap.
  if (bpp == 0 || desc.width == 0 || desc.height == 0 || desc.layers == 0 ||
      desc.stride < desc.width || desc.stride > kMaxDimension * 4 || desc.height > kMaxDimension ||
      desc.layers > 16) {
    return 0;
  }
  // A blob is one row of bytes, so its size is simply its stride.
  if (desc.format == AHARDWAREBUFFER_FORMAT_BLOB && (desc.height != 1 || desc.layers != 1))
    return 0;
  // The first factor is widened so that the product is formed in size_t: 65536 x 16384 x 4 bytes
  // is already 2^32, too large for 32 bits. A 100 x 50 RGBA buffer with one layer takes 100 x 50 x
  // 1 x 4 = 20000 bytes.
  return size_t{desc.stride} * desc.height * desc.layers * bpp;
}

}  // namespace

extern "C" {

int AHardwareBuffer_allocate(const AHardwareBuffer_Desc* desc, AHardwareBuffer** outBuffer) {
  if (desc == nullptr || outBuffer == nullptr) return -EINVAL;
  AHardwareBuffer_Desc d = *desc;
  // The caller's stride is ignored; rows are packed without padding.
  d.stride = d.width;
  // A blob's width counts bytes and may go past 16384, up to the stride limit of 65536 in SizeOf.
  if (d.format != AHARDWAREBUFFER_FORMAT_BLOB && d.width > kMaxDimension) return -EINVAL;
  size_t size = SizeOf(d);
  if (size == 0) return -EINVAL;
  int fd = ::memfd_create("AHardwareBuffer", MFD_CLOEXEC);
  if (fd < 0) return -errno;
  // A new memory file is empty. Growing it gives zero-filled pages and makes the whole size valid
  // to map.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Saved first, because close may change errno.
    int error = errno;
    ::close(fd);
    return -error;
  }
  auto* buffer = new AHardwareBuffer();
  buffer->desc = d;
  buffer->fd = fd;
  buffer->size = size;
  *outBuffer = buffer;
  return 0;
}

void AHardwareBuffer_acquire(AHardwareBuffer* buffer) {
  if (buffer != nullptr) buffer->refs.fetch_add(1, std::memory_order_relaxed);
}

void AHardwareBuffer_release(AHardwareBuffer* buffer) {
  // The release half of the ordering publishes this thread's writes, and the acquire half lets the
  // last holder see everyone's before it deletes.
  if (buffer != nullptr && buffer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete buffer;
}

void AHardwareBuffer_describe(const AHardwareBuffer* buffer, AHardwareBuffer_Desc* outDesc) {
  if (buffer != nullptr && outDesc != nullptr) *outDesc = buffer->desc;
}

int AHardwareBuffer_lock(AHardwareBuffer* buffer, uint64_t usage, int32_t fence, const ARect* rect,
                         void** outVirtualAddress) {
  if (buffer == nullptr || outVirtualAddress == nullptr || fence != -1) return -EINVAL;
  // At least one CPU read or write bit is required; which one does not change the mapping, which
  // is always readable and writable.
  if ((usage & (AHARDWAREBUFFER_USAGE_CPU_READ_MASK | AHARDWAREBUFFER_USAGE_CPU_WRITE_MASK)) == 0) {
    return -EINVAL;
  }
  std::lock_guard lock(buffer->mutex);
  // Later locks share the first mapping, so every holder sees the same base address.
  if (buffer->mapping == nullptr) {
    void* mapping =
        ::mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->fd, 0);
    if (mapping == MAP_FAILED) return -errno;
    buffer->mapping = mapping;
  }
  size_t offset = 0;
  if (rect != nullptr) {
    // Only the left and top edges are used, to move the returned address; right and bottom are not
    // read. The sign test comes first because a negative value cast to unsigned would become huge.
    if (rect->left < 0 || rect->top < 0 ||
        static_cast<uint32_t>(rect->left) >= buffer->desc.width ||
        static_cast<uint32_t>(rect->top) >= buffer->desc.height) {
      return -EINVAL;
    }
    // Example: left 10, top 2, stride 100 and 4 bytes per pixel give (2 x 100 + 10) x 4 = 840.
    offset = (size_t{static_cast<uint32_t>(rect->top)} * buffer->desc.stride +
              static_cast<uint32_t>(rect->left)) *
             BytesPerPixel(buffer->desc.format);
  }
  ++buffer->locks;
  *outVirtualAddress = static_cast<uint8_t*>(buffer->mapping) + offset;
  return 0;
}

int AHardwareBuffer_unlock(AHardwareBuffer* buffer, int32_t* fence) {
  if (buffer == nullptr) return -EINVAL;
  std::lock_guard lock(buffer->mutex);
  // An unlock without a matching lock is refused, which keeps the count from going below zero.
  if (buffer->locks == 0) return -EINVAL;
  --buffer->locks;
  // No fence to wait for: the work is complete on return.
  if (fence != nullptr) *fence = -1;
  return 0;
}

binder_status_t AHardwareBuffer_writeToParcel(const AHardwareBuffer* buffer, AParcel* parcel) {
  if (buffer == nullptr) return STATUS_BAD_VALUE;
  const AHardwareBuffer_Desc& d = buffer->desc;
  // Each write runs only if the ones before it succeeded, so the first error is what the caller
  // gets. The order must match the reads in AHardwareBuffer_readFromParcel.
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(d.width));
  if (status == STATUS_OK) status = AParcel_writeInt32(parcel, static_cast<int32_t>(d.height));
  if (status == STATUS_OK) status = AParcel_writeInt32(parcel, static_cast<int32_t>(d.layers));
  if (status == STATUS_OK) status = AParcel_writeInt32(parcel, static_cast<int32_t>(d.format));
  if (status == STATUS_OK) status = AParcel_writeInt32(parcel, static_cast<int32_t>(d.stride));
  if (status == STATUS_OK) status = AParcel_writeUint64(parcel, d.usage);
  if (status == STATUS_OK) status = AParcel_writeParcelFileDescriptor(parcel, buffer->fd);
  return status;
}

binder_status_t AHardwareBuffer_readFromParcel(const AParcel* parcel, AHardwareBuffer** outBuffer) {
  if (outBuffer == nullptr) return STATUS_UNEXPECTED_NULL;
  AHardwareBuffer_Desc d{};
  int32_t fields[5] = {};
  binder_status_t status = STATUS_OK;
  // Reads width, height, layers, format and stride into slots 0 to 4; after a failure the
  // remaining rounds do nothing.
  for (int32_t& field : fields) {
    if (status == STATUS_OK) status = AParcel_readInt32(parcel, &field);
  }
  if (status == STATUS_OK) status = AParcel_readUint64(parcel, &d.usage);
  int fd = -1;
  if (status == STATUS_OK) status = AParcel_readParcelFileDescriptor(parcel, &fd);
  if (status != STATUS_OK) return status;
  d.width = static_cast<uint32_t>(fields[0]);
  d.height = static_cast<uint32_t>(fields[1]);
  d.layers = static_cast<uint32_t>(fields[2]);
  d.format = static_cast<uint32_t>(fields[3]);
  d.stride = static_cast<uint32_t>(fields[4]);
  // The description must fit the memory that came with it.
  size_t size = SizeOf(d);
  struct stat st {};
  // A file shorter than the computed size would let an access past its end raise SIGBUS once
  // mapped. The descriptor belongs to this function by now, so a refusal closes it.
  if (fd < 0 || size == 0 || ::fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
    if (fd >= 0) ::close(fd);
    return STATUS_BAD_VALUE;
  }
  auto* buffer = new AHardwareBuffer();
  buffer->desc = d;
  // From here the buffer owns the descriptor and closes it with the last reference.
  buffer->fd = fd;
  buffer->size = size;
  *outBuffer = buffer;
  return STATUS_OK;
}

}  // extern "C"
