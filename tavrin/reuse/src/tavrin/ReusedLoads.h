#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tavrin/DocumentContext.h>
#include <tavrin/LexedSource.h>
#include <tavrin/ReuseKey.h>

namespace tavrin {

class Document;
class ModelDeclaration;
class PrimitiveType;
class ReuseStore;

// Where a bundle source lies: its path and its bundle.
struct SourcePlace {
  std::filesystem::path path;
  std::string bundle;
  std::string version;
  std::filesystem::path configPath;

  explicit SourcePlace(const DocumentContext& context);
  bool operator==(const SourcePlace&) const = default;
};

// The documents of one set of bundle sources, parsed and analysed once for
// the loads that read the same sources: kept in a ReuseStore under the
// places and contents of the sources, so an edited,
// added, removed or renamed file makes a new set. Only a set whose analysis
// reported nothing, whose documents import nothing and whose top-level
// assignments all have a type is used.
//
// A load uses it only for a model file outside any bundle whose document
// declares no operator overload and no top-level name that any token of the
// bundle sources spells (nor a bundle's namespace segment), and whose
// imported documents declare none either (or sit under the name they are
// imported as): then nothing the bundles look up, declare or overload can
// meet the model, and analysing the bundles together with the model would
// leave them as they are here.
// A load on a set holds its lock from its parse to the end of its
// evaluation; what it writes goes into its own documents, but for the marks
// an analysis that reports may leave on the set's nodes: such a load gives
// the set up, and the loads after it use a new one. The documents are
// unbound when the last context that used the set (and the store) lets go
// of it.
class SharedBundles {
 public:
  ~SharedBundles();

  // The top-level names a model file's document declares (models by name,
  // assignments by their first target segment, imports by the first segment
  // of the name they are imported as); none when it declares anything else
  // (operator overloads, an import under no name) or has a namespace. The
  // names the imported documents declare are known once they are served.
  static std::optional<std::vector<std::string>> topLevelNames(const Document& document);
  // Whether a load on the set may take these documents it imported: each has
  // a namespace (under the name it was imported as) or top-level names that
  // the set's sources do not spell.
  bool admits(std::span<const std::shared_ptr<DocumentContext>> imported);
  // The set for these dependency contexts (made, unparsed, from the bundle
  // configurations as a load makes them), for a model declaring `names` at
  // the top level: the set kept in `store` when it was made from the same
  // sources, else a new one, parsed and analysed now (and kept there). Null
  // when the model may not use it (or it cannot be used at all).
  static std::shared_ptr<SharedBundles> forModel(const std::vector<std::shared_ptr<DocumentContext>>& sources,
                                                 const std::vector<std::string>& names, ReuseStore& store);
  // The key of the set for these sources: their places and contents.
  static ReuseKey keyOf(const std::vector<std::shared_ptr<DocumentContext>>& sources);
  // Whether the set was made of these very bytes, source by source.
  bool madeOf(const std::vector<std::shared_ptr<DocumentContext>>& sources) const;
  // How many loads were analysed on a set's documents since the process
  // started (for tests and measurements).
  static std::size_t loadsShared();
  static void countLoadShared();

  // Makes a later load make a new set (the store it is kept in forgets it):
  // used when a load on this one reported something, as it may have marked
  // shared nodes invalid.
  void drop(ReuseStore& store);
  // Whether a load on the set reported something since it was made.
  bool dropped() const { return dropped_; }

  const std::vector<std::shared_ptr<DocumentContext>>& contexts() const { return contexts_; }
  // The tokens each context was parsed from.
  const std::vector<std::shared_ptr<const LexedSource>>& sources() const { return sources_; }
  std::mutex& loadLock() { return loadLock_; }
  // The primitive types the set's documents are bound to; a load's analysis
  // uses the same ones.
  std::shared_ptr<PrimitiveType> realType, stringType, boolType, intType;

  // The key it is kept under.
  const ReuseKey& key() const { return key_; }
  // What keeping the set costs, roughly: its documents and analysis.
  std::size_t bytes() const;

 private:
  // Whether any of `names` is spelt by the sources: a namespace segment of
  // theirs, or an identifier run of any of their tokens.
  bool spelt(const std::vector<std::string>& names);

  ReuseKey key_;
  bool usable_ = false;
  std::atomic<bool> dropped_{false};
  std::vector<std::shared_ptr<DocumentContext>> contexts_;
  std::vector<std::shared_ptr<const LexedSource>> sources_;
  std::mutex loadLock_;
  // Identifier runs of every token of the sources, made at the set's second
  // load (a process that loads once scans the tokens instead).
  std::mutex vocabularyLock_;
  int admissions_ = 0;
  std::unordered_set<std::string_view> vocabulary_;
};

// A load of a model file kept for the later loads on the same store that read
// the same files: its analysed documents (the model file's, the bundles' and
// every imported file's) with the chosen model's dependency sort. A later
// load then only evaluates and initialises. Kept only when the load's parse,
// passes and sort reported nothing, every import was served by a plugin that
// gave a reuse key and the sort is small (see kMaxSortSymbols): an erroneous
// load always runs in full and reports as it does.
//
// One load is kept for each model file (its path, the model name asked for
// and the bundle paths): a load kept for the file lets go of the one kept
// before it. A model edited between loads would otherwise fill the store with
// entries of its old texts, which no load takes, and whose memory the later
// loads work around.
//
// It is kept in a ReuseStore under the model file's path and content, the
// places and contents of every bundle source, the bundle paths and the model
// name asked for. Each imported file's spelling, content and plugin key is
// checked against the file as it is now by the load that finds the entry.
// A load on an entry holds its lock (the shared bundles' lock when it was
// made on them) from its parse to the end of its initialisation; the
// documents are unbound when the entry and every context that used it are
// gone.
class KeptLoad {
 public:
  // Loads whose sort holds more symbols (summed over its paths) are not
  // kept: a large model's load frees its sort before its objects are made,
  // and keeping it would raise its peak. drchubo's sort holds 43 k symbols
  // (8.8 k paths), a 30-link chain's 30 k, a 1000-link chain's 660 k.
  static constexpr std::size_t kMaxSortSymbols = 65536;

  // An imported file as a load served it.
  struct Served {
    std::string spelt;
    ReuseKey content;
    std::string pluginKey;
    bool operator==(const Served&) const = default;
  };
  struct Key {
    std::filesystem::path modelPath;
    std::shared_ptr<const LexedSource> modelLexed;
    std::optional<std::string> modelName;
    std::vector<std::string> bundlePaths;
    std::vector<std::shared_ptr<const LexedSource>> sources;
    // The sources' places enter the store key only: a kept entry lets go of
    // them (keep).
    std::vector<SourcePlace> places;
    std::vector<Served> imports;
  };

  ~KeptLoad();

  // The symbols of every path of the model's sort: what keeping it holds.
  static std::size_t sortSymbols(const ModelDeclaration& model);

  // The content of an imported file as it is now, or none when it cannot be
  // read.
  static std::optional<Served> served(const std::string& spelt, const std::string& pluginKey);
  // The key a load is kept under (everything of `key` but its imports).
  static ReuseKey storeKeyOf(const Key& key);
  // The entry kept in `store` for this key, `storeKey` being storeKeyOf(key)
  // (imports aside: they are checked against the files as they are now,
  // through `pluginKeyFor`), or null.
  static std::shared_ptr<KeptLoad> find(
      ReuseStore& store, const Key& key, const ReuseKey& storeKey,
      const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor);
  // The key of what is kept for the model file of `key`, whatever its
  // contents: the store key of its last kept load. A path enters this key
  // (and only this one): it names the file whose earlier load goes when a
  // load of it is kept, never what a load is given.
  static ReuseKey fileKeyOf(const Key& key);
  // Keeps the entry in `store`.
  static void keep(ReuseStore& store, const std::shared_ptr<KeptLoad>& entry);
  // Forgets every entry of `store` (the next loads analyse again).
  static void forget(ReuseStore& store);
  // How many loads reused an entry since the process started.
  static std::size_t hits();
  static void countHit();

  std::mutex& lock() { return bundles ? bundles->loadLock() : lock_; }
  // What keeping it costs, roughly: its own documents, analysis and sort,
  // and what it holds whatever its model (its pointers to every document and
  // the contexts of its own). The shared bundles it was made on are charged
  // under their own entry.
  std::size_t bytes() const;
  // Whether the shared bundles it was made on were given up since.
  bool stale() const { return bundles && bundles->dropped(); }

  Key key;
  ReuseKey storeKey;
  // The symbols of its sort (see sortSymbols).
  std::size_t symbols = 0;
  std::vector<std::shared_ptr<DocumentContext>> contexts;
  // The contexts whose documents the entry unbinds (not the shared bundles').
  std::vector<std::shared_ptr<DocumentContext>> own;
  std::shared_ptr<Document> document;
  std::shared_ptr<SharedBundles> bundles;

 private:
  // Whether the entry's model and bundle sources hold the same bytes as
  // those of `other`.
  bool sameTexts(const Key& other) const;
  // Whether every file the entry's load imported has the same content now,
  // served by a plugin of the same key.
  bool importsUnchanged(
      const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor) const;
  std::mutex lock_;
};

}  // namespace tavrin
