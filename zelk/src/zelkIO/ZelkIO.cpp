/*
 * Moves an assembly between memory and disk, with the protobuf message `file::File` as the stage
 * between. The extension of the path picks the encoding, while `detail::fromMessage` and
 * `detail::toMessage` translate between the message and the engine's objects. Both directions
 * check the assembly and the extension before they touch the disk, and a failure gives a logged
 * reason and false.
 */
#include <zelkIO/FileFormat.h>
#include <zelkIO/ZelkIO.h>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelkIO {
namespace {

enum class Format { BINARY, TEXT, UNKNOWN };

// Looks at the last extension only and respects case: "a/scene.azelk" gives TEXT, while
// "scene.zelk.bak" and "scene.ZELK" give UNKNOWN.
Format formatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext == ".zelk") return Format::BINARY;
  if (ext == ".azelk") return Format::TEXT;
  return Format::UNKNOWN;
}

/// Collects the text-format parser's complaints into one message.
class ErrorCollector : public google::protobuf::io::ErrorCollector {
public:
  std::string message;
  void AddError(int line, int column, const std::string& text) override {
    if (message.empty()) message = fmt::format("line {}, column {}: {}", line + 1, column + 1, text);
  }
  void AddWarning(int, int, const std::string&) override {}
};

}  // namespace

bool readFile(const std::string& path, zelkSDK::Simulation* simulation, zelkSDK::Assembly* assembly, unsigned flags) {
  if (!assembly) {
    SPDLOG_ERROR("Cannot read {}: no assembly to read into", path);
    return false;
  }
  Format format = formatOf(path);
  if (format == Format::UNKNOWN) {
    SPDLOG_ERROR("Cannot read {}: the extension is neither .zelk nor .azelk", path);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SPDLOG_ERROR("Cannot read {}: the file does not exist or cannot be opened", path);
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    SPDLOG_ERROR("Cannot read {}: read error", path);
    return false;
  }
  file::File file;
  if (format == Format::BINARY) {
    if (!file.ParseFromString(bytes.str())) {
      SPDLOG_ERROR("Cannot read {}: not a valid engine file", path);
      return false;
    }
  } else {
    google::protobuf::TextFormat::Parser parser;
    ErrorCollector errors;
    // Without a collector the parser would send its complaints to protobuf's own log, and the
    // message below would lack the position.
    parser.RecordErrorsTo(&errors);
    if (!parser.ParseFromString(bytes.str(), &file)) {
      SPDLOG_ERROR("Cannot read {}: {}", path, errors.message.empty() ? "not a valid engine file" : errors.message);
      return false;
    }
  }
  std::string error;
  // Runs only on a fully parsed message. Up to here just locals have changed, so a syntax error
  // cannot leave the assembly half filled.
  if (!detail::fromMessage(file, flags, simulation, assembly, error)) {
    SPDLOG_ERROR("Cannot read {}: {}", path, error);
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const zelkSDK::Simulation* simulation, const zelkSDK::Assembly* assembly,
               const JointTurns& turns) {
  if (!assembly) {
    SPDLOG_ERROR("Cannot write {}: no assembly", path);
    return false;
  }
  Format format = formatOf(path);
  if (format == Format::UNKNOWN) {
    SPDLOG_ERROR("Cannot write {}: the extension is neither .zelk nor .azelk", path);
    return false;
  }
  file::File message = detail::toMessage(simulation, *assembly, turns);
  std::string bytes;
  bool ok = format == Format::BINARY ? message.SerializeToString(&bytes)
                                     : google::protobuf::TextFormat::PrintToString(message, &bytes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (ok && out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();  // what is still buffered may fail here (a full disk)
  }
  // Catches three failures at once: the encoding (`ok` is false), the opening of the file, and the
  // writing or closing.
  if (!ok || out.fail()) {
    SPDLOG_ERROR("Cannot write {}", path);
    return false;
  }
  return true;
}

}  // namespace zelkIO
