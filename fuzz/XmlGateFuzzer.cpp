// The XML gate against the parser it stands before: the same bytes go to
// the gate and to TinyXML, and whenever the gate lets a document through,
// TinyXML must build no deeper nesting and no more "link" elements under its
// root than the gate reported. TinyXML recurses once a level, so it parses
// (and frees its tree) on a thread with a stack large enough for any input.

#include <zelkUtil/XmlGate.h>

#include <pthread.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Inputs larger than this are skipped: size alone finds nothing new.
constexpr std::size_t kMaxInputBytes = 256 * 1024;

struct Built {
  std::size_t depth = 0;
  std::size_t rootLinks = 0;
};

// What TinyXML built, walked without recursion.
Built measure(const TiXmlDocument& document) {
  Built built;
  std::vector<std::pair<const TiXmlElement*, std::size_t>> stack;
  for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) stack.emplace_back(e, 1);
  while (!stack.empty()) {
    const auto [element, depth] = stack.back();
    stack.pop_back();
    built.depth = std::max(built.depth, depth);
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      stack.emplace_back(child, depth + 1);
  }
  if (const TiXmlElement* root = document.RootElement())
    for (const TiXmlElement* link = root->FirstChildElement("link"); link; link = link->NextSiblingElement("link"))
      ++built.rootLinks;
  return built;
}

struct Job {
  const std::string* text;
  Built built;
};

void* parse(void* argument) {
  auto& job = *static_cast<Job*>(argument);
  TiXmlDocument document;
  document.Parse(job.text->c_str());
  job.built = measure(document);
  return nullptr;
}

Built parseOnALargeStack(const std::string& text) {
  Job job{&text, {}};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, std::size_t{512} << 20) != 0 ||
      pthread_create(&thread, &attributes, parse, &job) != 0) {
    std::fprintf(stderr, "fuzz: no thread with a large stack\n");
    std::abort();
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zelkUtil::XmlGateReport gate = zelkUtil::readXmlGate(text, std::numeric_limits<std::size_t>::max());
  if (!gate.accepted()) return 0;
  const Built built = parseOnALargeStack(text);
  if (built.depth > gate.depth || built.rootLinks > gate.rootLinks) {
    std::fprintf(stderr, "fuzz: the gate let through nesting %zu and %zu root links; TinyXML built %zu and %zu\n",
                 gate.depth, gate.rootLinks, built.depth, built.rootLinks);
    std::abort();
  }
  return 0;
}
