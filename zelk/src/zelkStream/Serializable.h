#pragma once

#include <zelk/Uuid.h>

namespace zelkStream {

class InputArchive;
class OutputArchive;
class StorageAgent;

/// Mixin of every object that an engine file identifies: a UUID made fresh
/// when the object is made, replaceable when a file restores it.
class Serializable {
public:
  Serializable() : mUuid(zelk::UuidGenerator().generate()) {}
  Serializable(const Serializable&) : Serializable() {}
  Serializable& operator=(const Serializable&) { return *this; }

  const zelk::Uuid& getUuid() const { return mUuid; }
  void setUuid(const zelk::Uuid& uuid) { mUuid = uuid; }

protected:
  virtual ~Serializable() = default;

private:
  zelk::Uuid mUuid;
};

}  // namespace zelkStream
