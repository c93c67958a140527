// One collection at a time. Every entry point holds the process's lock from start to
// end, so that two threads of a host never share the process-wide state; the board
// collection and the system collection also hold a named lock of their tree root, which
// every process on the machine that collects into that tree shares. Both are waited for
// at most collectionLockWait milliseconds: a caller that waits longer touches nothing.
#pragma once
#include <windows.h>

#include <cstddef>

// A collection takes a few seconds; a host that waits this long for one has waited for
// several.
constexpr DWORD DEFAULT_COLLECTION_LOCK_WAIT = 60000;
extern DWORD collectionLockWait;

// "Global\" or "Local\", this text, and the tree path in capitals with slashes for its
// backslashes.
#define TREE_LOCK_NAME_FORMAT "GfxInvTree:%s"
constexpr size_t TREE_LOCK_NAME_SIZE = 200;

class CollectionLock {
 public:
  // The process's lock, and with a tree path (under HKEY_LOCAL_MACHINE, suffix included)
  // that tree's named lock too.
  explicit CollectionLock(const char* treePath);
  ~CollectionLock();
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;
  // False when a lock was not had within the wait: nothing may be done.
  bool Held() const { return held_; }

 private:
  HANDLE processHeld_ = nullptr;
  HANDLE treeLock_ = nullptr;
  bool treeHeld_ = false;
  bool held_ = false;
};

// Process detach: the process's lock goes (no entry point runs any more).
void ReleaseProcessLock();
