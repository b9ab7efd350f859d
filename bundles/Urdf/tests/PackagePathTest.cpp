// The package path as a bundle class: its members by name, its entries, its
// empty method table and what Urdf_register_factories enters.
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>

#include <StandardBundles.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Urdf/Bundle.h>

#include "Urdf_internal.h"

namespace tavrin::Urdf {
namespace {

using tavrin::Core::Any;
using tavrin::Core::EvaluatorContext;
using ::testing::ElementsAre;

TEST(PackagePathClass, MembersByNameStartEmpty) {
  PackagePath package;
  EXPECT_EQ(package.name(), "");
  EXPECT_EQ(package.path(), "");
  // Contains leaves room for base classes in the list.
  EXPECT_THAT(package.getTypeList(), ::testing::Contains("tavrin::Urdf::PackagePath"));

  package.setDynamic("name", Any("arm"));
  package.setDynamic("path", Any("/data/arm"));
  EXPECT_EQ(package.name(), "arm");
  EXPECT_EQ(package.getDynamic("path").asString(), "/data/arm");
  // Any other key is a dynamic field of the object.
  package.setDynamic("note", Any(3L));
  EXPECT_EQ(package.getDynamic("note").asInt(), 3);

  Core::Object::EntryList entries;
  package.extractEntriesTo(entries);
  // Fatal because the three entries are indexed below.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "name");
  EXPECT_EQ(entries[1].first, "path");
  // The declared members come first and the dynamic field after them; sorted by name, "note" would
  // stand between "name" and "path".
  EXPECT_EQ(entries[2].first, "note");

  Core::Object::ObjectList objects;
  package.extractObjectFieldsTo(objects);
  // The two strings and the Int are listed as entries, but none of them is an object.
  EXPECT_TRUE(objects.empty());
}

TEST(PackagePathClass, AMemberThatIsNoStringIsRefused) {
  PackagePath package;
  for (const char* member : {"name", "path"}) {
    try {
      package.setDynamic(member, Any(1.5));
      // Reached when the setter does not throw, so a silently accepted Real fails the test too.
      ADD_FAILURE() << member << " took a Real";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Any does not represent a String") << member;
    }
  }
}

TEST(PackagePathClass, HasNoNativeMethods) {
  EvaluatorContext context;
  Urdf_register_factories(&context);
  PackagePath package;
  // A name without a native method gives undefined instead of throwing. That holds for the
  // initialisation hook and for "name", which is a member but not callable.
  EXPECT_TRUE(package.callDynamic("on_init", {}).isUndefined());
  EXPECT_TRUE(package.callDynamic("name", {}).isUndefined());
}

TEST(PackagePathClass, RegistrationEntersOneFactory) {
  EvaluatorContext context;
  Urdf_register_factories(&context);
  // Together with the count below this proves that the single entry is the package path, so the
  // lookup by at() further down finds it.
  ASSERT_EQ(context.factories.size(), 1u);
  ASSERT_EQ(context.factories.count("Urdf::PackagePath"), 1u);
  EXPECT_TRUE(context.staticMethods.empty());
  EXPECT_TRUE(context.binaryOperators.empty());
  EXPECT_TRUE(context.unaryOperators.empty());
  // The factory takes no arguments, and the cast confirms the class of what it makes.
  auto made = context.factories.at("Urdf::PackagePath")();
  EXPECT_TRUE(std::dynamic_pointer_cast<PackagePath>(made));

  // The standard registration holds it too.
  EvaluatorContext standard;
  registerStandardBundles(standard);
  EXPECT_EQ(standard.factories.count("Urdf::PackagePath"), 1u);
}

}  // namespace
}  // namespace tavrin::Urdf
