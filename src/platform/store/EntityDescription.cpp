#include "platform/store/EntityDescription.h"

#include "platform/store/ManagedObject.h"

namespace vozi::platform {

bool EntityDescription::isKindOf(const EntityDescription& entity) const {
  for (const EntityDescription* e = this; e; e = e->super_)
    if (e == &entity) return true;
  return false;
}

// The library's own string view type may not be std::string_view.
const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
  auto it = attributeIndex_.find(absl::string_view(name.data(), name.size()));
  return it == attributeIndex_.end() ? nullptr : it->second;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
  auto it = relationshipIndex_.find(absl::string_view(name.data(), name.size()));
  return it == relationshipIndex_.end() ? nullptr : it->second;
}

std::shared_ptr<ManagedObject> EntityDescription::makeObject() const { return factory_(); }

}  // namespace vozi::platform
