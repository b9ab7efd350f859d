#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>

namespace zelk {

/// Weak control block shared by a Referenced object and the observer_ptrs that
/// watch it. It outlives the object while an observer holds it, so an observer
/// can always ask whether its object is still alive.
struct ObserverBlock {
  std::atomic<int> count{1};
  std::atomic<bool> alive{true};
};

/// Base of every engine object: an intrusive reference count. An object made
/// with new starts at count 0 and is deleted when the last ref_ptr lets go.
class Referenced {
public:
  Referenced() = default;
  Referenced(const Referenced&) : Referenced() {}
  Referenced& operator=(const Referenced&) { return *this; }

  void reference() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one reference; deletes the object when it was the last.
  void unreference() const;
  /// Drops one reference without deleting; for handing out an object whose
  /// holders have all gone (the count may reach 0).
  void unreferenceNoDelete() const { mRefCount.fetch_sub(1, std::memory_order_acq_rel); }
  int getReferenceCount() const { return mRefCount.load(std::memory_order_relaxed); }

  /// The weak block of this object, made on first use; the caller takes a count.
  ObserverBlock* acquireObserverBlock() const;

protected:
  virtual ~Referenced();

private:
  mutable std::atomic<int> mRefCount{0};
  mutable std::atomic<ObserverBlock*> mObserverBlock{nullptr};
};

void releaseObserverBlock(ObserverBlock* block);

/// Intrusive strong pointer.
template <typename T>
class ref_ptr {
public:
  using element_type = T;

  ref_ptr() = default;
  ref_ptr(std::nullptr_t) {}
  ref_ptr(T* p) : mPtr(p) { if (mPtr) mPtr->reference(); }
  ref_ptr(const ref_ptr& o) : ref_ptr(o.mPtr) {}
  ref_ptr(ref_ptr&& o) noexcept : mPtr(std::exchange(o.mPtr, nullptr)) {}
  template <typename U>
  ref_ptr(const ref_ptr<U>& o) : ref_ptr(o.get()) {}
  ~ref_ptr() { if (mPtr) mPtr->unreference(); }

  ref_ptr& operator=(const ref_ptr& o) { reset(o.mPtr); return *this; }
  ref_ptr& operator=(ref_ptr&& o) noexcept {
    if (this != &o) {
      T* old = std::exchange(mPtr, std::exchange(o.mPtr, nullptr));
      if (old) old->unreference();
    }
    return *this;
  }
  ref_ptr& operator=(T* p) { reset(p); return *this; }
  template <typename U>
  ref_ptr& operator=(const ref_ptr<U>& o) { reset(o.get()); return *this; }

  void reset(T* p = nullptr) {
    if (p) p->reference();
    T* old = std::exchange(mPtr, p);
    if (old) old->unreference();
  }
  /// Gives up the reference without deleting the object.
  T* release() {
    T* p = std::exchange(mPtr, nullptr);
    if (p) p->unreferenceNoDelete();
    return p;
  }

  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }
  bool valid() const { return mPtr != nullptr; }
  bool isValid() const { return mPtr != nullptr; }
  explicit operator bool() const { return mPtr != nullptr; }
  operator T*() const { return mPtr; }

  template <typename U>
  ref_ptr<U> cast() const { return ref_ptr<U>(dynamic_cast<U*>(mPtr)); }

  template <typename U>
  bool operator==(const ref_ptr<U>& o) const { return mPtr == o.get(); }
  bool operator==(std::nullptr_t) const { return mPtr == nullptr; }

private:
  T* mPtr = nullptr;
};

/// Non-owning pointer that reads null once its object has been deleted.
template <typename T>
class observer_ptr {
public:
  observer_ptr() = default;
  observer_ptr(std::nullptr_t) {}
  observer_ptr(T* p) { reset(p); }
  observer_ptr(const ref_ptr<T>& p) { reset(p.get()); }
  observer_ptr(const observer_ptr& o) { copyFrom(o); }
  observer_ptr& operator=(const observer_ptr& o) {
    if (this != &o) { clear(); copyFrom(o); }
    return *this;
  }
  observer_ptr& operator=(T* p) { reset(p); return *this; }
  ~observer_ptr() { clear(); }

  void reset(T* p = nullptr) {
    clear();
    if (p) {
      mBlock = p->acquireObserverBlock();
      mPtr = p;
    }
  }

  T* get() const { return mBlock && mBlock->alive.load(std::memory_order_acquire) ? mPtr : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  bool valid() const { return get() != nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  /// A strong reference while the object lives, else null.
  ref_ptr<T> lock() const { return ref_ptr<T>(get()); }

private:
  void clear() {
    if (mBlock) releaseObserverBlock(mBlock);
    mBlock = nullptr;
    mPtr = nullptr;
  }
  void copyFrom(const observer_ptr& o) {
    if (o.mBlock) {
      o.mBlock->count.fetch_add(1, std::memory_order_relaxed);
      mBlock = o.mBlock;
      mPtr = o.mPtr;
    }
  }

  ObserverBlock* mBlock = nullptr;
  T* mPtr = nullptr;
};

}  // namespace zelk

template <typename T>
struct std::hash<zelk::ref_ptr<T>> {
  std::size_t operator()(const zelk::ref_ptr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
