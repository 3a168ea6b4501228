/*
 * Emulates movable global memory handles inside the process. One process-wide table, guarded by a
 * single mutex, maps each handle value to a heap buffer, its requested size and a lock count.
 * GlobalAlloc creates an entry and hands out a new handle. GlobalLock and GlobalUnlock count locks
 * and expose the buffer's address. GlobalReAlloc swaps in a new buffer under the same handle, and
 * GlobalFree drops the entry.
 */
#include "platform/win/GlobalMemory.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "platform/rtl/Mutex.h"

namespace {

struct GlobalBlock {
  std::unique_ptr<Byte[]> data;
  // The requested byte count, which may be 0 while the buffer still holds one byte.
  size_t size = 0;
  UINT locks = 0;
};

struct GlobalTable {
  Mutex mutex;
  std::map<HGLOBAL, GlobalBlock> blocks LARK_GUARDED_BY(mutex);
  HGLOBAL next LARK_GUARDED_BY(mutex) = 0x10000;
};

GlobalTable& GetTable() {
  static GlobalTable table;
  return table;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  GlobalBlock block;
  // One byte at least, so a block of 0 bytes still has an address.
  block.data.reset(new (std::nothrow) Byte[bytes == 0 ? 1 : bytes]);
  if (!block.data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The fill also covers the single byte of a zero-size block.
  if ((flags & GMEM_ZEROINIT) != 0) std::fill_n(block.data.get(), bytes == 0 ? 1 : bytes, Byte{0});
  block.size = bytes;
  GlobalTable& table = GetTable();
  MutexLock lock(table.mutex);
  const HGLOBAL handle = table.next;
  // The counter only grows, in steps of 4, so a freed handle's value is not handed out again.
  table.next += 4;
  table.blocks.emplace(handle, std::move(block));
  return handle;
}

void* GlobalLock(HGLOBAL mem) {
  GlobalTable& table = GetTable();
  MutexLock lock(table.mutex);
  auto it = table.blocks.find(mem);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++it->second.locks;
  return it->second.data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  GlobalTable& table = GetTable();
  MutexLock lock(table.mutex);
  auto it = table.blocks.find(mem);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.locks > 0) --it->second.locks;
  // Returns TRUE while the block stays locked, and FALSE once the count reaches zero or if the
  // block was not locked.
  return it->second.locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL mem) {
  GlobalTable& table = GetTable();
  MutexLock lock(table.mutex);
  auto it = table.blocks.find(mem);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second.size;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, size_t bytes, UINT flags) {
  GlobalTable& table = GetTable();
  std::unique_ptr<Byte[]> old;  // freed outside the lock
  MutexLock lock(table.mutex);
  auto it = table.blocks.find(mem);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  GlobalBlock& block = it->second;
  // A locked block moves only with GMEM_MOVEABLE. The handle stays the same, but addresses from
  // earlier GlobalLock calls no longer refer to the block's data.
  if (block.locks > 0 && (flags & GMEM_MOVEABLE) == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::unique_ptr<Byte[]> data(new (std::nothrow) Byte[bytes == 0 ? 1 : bytes]);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const size_t kept = std::min(block.size, bytes);
  std::copy_n(block.data.get(), kept, data.get());
  // Growing always zero-fills the new tail, whatever the flags: going from 10 to 16 bytes copies
  // 10 and zeroes 6.
  if (bytes > kept) std::fill_n(data.get() + kept, bytes - kept, Byte{0});
  old = std::move(block.data);
  block.data = std::move(data);
  block.size = bytes;
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  GlobalTable& table = GetTable();
  std::unique_ptr<Byte[]> doomed;  // freed outside the lock
  MutexLock lock(table.mutex);
  auto it = table.blocks.find(mem);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    // Fails by returning the handle itself and succeeds by returning 0. The block's lock count is
    // not checked.
    return mem;
  }
  doomed = std::move(it->second.data);
  table.blocks.erase(it);
  return 0;
}
