#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>

namespace vozi::platform {

class EntityDescription;

// How the store and a context name an object internally: the root entity of
// its table and either its primary key or, before its first save, a
// temporary number.
struct ObjectKey {
  const EntityDescription* root = nullptr;
  std::int64_t id = 0;
  bool temporary = false;

  explicit operator bool() const { return root != nullptr; }
  friend bool operator==(const ObjectKey&, const ObjectKey&) = default;
  // For the open-addressing tables, which want every bit of the hash mixed.
  template <class H>
  friend H AbslHashValue(H h, const ObjectKey& key) {
    return H::combine(std::move(h), key.root, key.id, key.temporary);
  }
};

// The permanent keys a save gave to temporary ones. Temporary numbers come
// from one counter, so the keys of one save lie close together: they are
// kept in a table by number when that table stays small beside their count,
// else in a hash map.
class AssignedKeys {
 public:
  // Prepares for `count` keys numbered from `lowest` to `highest`.
  void prepare(std::int64_t lowest, std::int64_t highest, std::size_t count);
  void assign(const ObjectKey& temporary, const ObjectKey& permanent);
  // The permanent key given to a temporary one; none for any other key.
  std::optional<ObjectKey> find(const ObjectKey& key) const;
  void clear();

 private:
  // A temporary number names one object, so its root and new number are
  // all a slot needs.
  struct Slot {
    const EntityDescription* root = nullptr;  // null: none
    std::int64_t id = 0;
  };
  std::int64_t lowest_ = 0;
  std::vector<Slot> table_;  // by number - lowest_
  absl::flat_hash_map<ObjectKey, ObjectKey> map_;
};

// The members of a to-many relationship: insertion order, O(1) look-up and
// removal (removal moves the last member into the gap). Most sets are a
// record's own few groups or a small group's members: two keys fit without
// an allocation of their own.
class ObjectKeySet {
 public:
  using Keys = absl::InlinedVector<ObjectKey, 2>;
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool contains(const ObjectKey& key) const;
  bool insert(const ObjectKey& key);
  bool erase(const ObjectKey& key);
  void clear();
  const Keys& keys() const { return keys_; }
  // Replaces the temporary keys that became permanent.
  void rekey(const AssignedKeys& assigned);

 private:
  static constexpr std::size_t kIndexThreshold = 16;
  void buildIndex();
  Keys keys_;
  std::unique_ptr<absl::flat_hash_map<ObjectKey, std::size_t>> index_;
};

}  // namespace vozi::platform
