/*
 * Writes a wire message into a string sized beforehand.
 */
#include <ruvo/Message.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace ruvo {

std::string serializeDeterministic(const ::google::protobuf::MessageLite& message) {
  // `ByteSizeLong` also caches the nested sizes that `SerializeWithCachedSizes` relies on, so it
  // must run before the write.
  std::string bytes(message.ByteSizeLong(), '\0');
  ::google::protobuf::io::ArrayOutputStream array(bytes.data(), static_cast<int>(bytes.size()));
  ::google::protobuf::io::CodedOutputStream coded(&array);
  coded.SetSerializationDeterministic(true);
  message.SerializeWithCachedSizes(&coded);
  return bytes;
}

} // namespace ruvo
