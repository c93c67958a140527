// One collection at a time: a lock of the process for every entry point, and a named
// lock per tree root that collections of every process on the machine share.
#include "frame/collection_lock.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "support/text_util.h"

DWORD collectionLockWait = DEFAULT_COLLECTION_LOCK_WAIT;

namespace {
// Made on first use; a mutex, so that a thread that holds it may take it again (a
// description reads its value through the read entry).
HANDLE processLock = nullptr;

HANDLE ProcessLock() {
  if (HANDLE lock = static_cast<HANDLE>(InterlockedCompareExchangePointer(&processLock, nullptr, nullptr))) {
    return lock;
  }
  HANDLE made = CreateMutexA(nullptr, FALSE, nullptr);
  if (!made) return nullptr;
  HANDLE earlier = static_cast<HANDLE>(InterlockedCompareExchangePointer(&processLock, made, nullptr));
  if (!earlier) return made;
  CloseHandle(made);  // another thread made it first
  return earlier;
}

// A mutex that a crashed holder left behind is ours now: the run it broke off is
// rebuilt by the next collection.
bool Wait(HANDLE lock) {
  DWORD result = WaitForSingleObject(lock, collectionLockWait);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

// The named lock's name for a tree path: key paths compare without regard to letter
// case, and a backslash would name a namespace.
bool TreeLockName(const char* prefix, const char* treePath, char (&name)[TREE_LOCK_NAME_SIZE]) {
  if (!FormatText(name, sizeof name, "%s" TREE_LOCK_NAME_FORMAT, prefix, treePath)) return false;
  for (char* c = name + std::strlen(prefix); *c; ++c) {
    *c = *c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  return true;
}

// The machine-wide lock where this caller may create it (or open one that exists), the
// session's one otherwise.
HANDLE OpenTreeLock(const char* treePath) {
  for (const char* prefix : {"Global\\", "Local\\"}) {
    char name[TREE_LOCK_NAME_SIZE];
    if (!TreeLockName(prefix, treePath, name)) return nullptr;
    if (HANDLE lock = CreateMutexA(nullptr, FALSE, name)) return lock;
  }
  return nullptr;
}
}  // namespace

CollectionLock::CollectionLock(const char* treePath) {
  HANDLE lock = ProcessLock();
  if (!lock || !Wait(lock)) return;
  processHeld_ = lock;
  if (!treePath) {
    held_ = true;
    return;
  }
  treeLock_ = OpenTreeLock(treePath);
  if (treeLock_ && Wait(treeLock_)) {
    treeHeld_ = true;
    held_ = true;
  }
}

CollectionLock::~CollectionLock() {
  if (treeHeld_) ReleaseMutex(treeLock_);
  if (treeLock_) CloseHandle(treeLock_);
  if (processHeld_) ReleaseMutex(processHeld_);
}

void ReleaseProcessLock() {
  if (HANDLE lock = static_cast<HANDLE>(InterlockedExchangePointer(&processLock, nullptr))) CloseHandle(lock);
}
