// GRef references what it is given and adopts only through adopt_gref; every way of
// letting go drops exactly the reference it holds. Counted on real GLib objects.
#include "framework/gio/gref.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace fw::gio {
namespace {

guint count(GObject* object) { return object->ref_count; }

// A plain pointer never turns into an owner by accident (a call that takes GRef<T> must
// say whether it references or adopts).
static_assert(!std::is_convertible_v<GObject*, GRef<GObject>>);
static_assert(std::is_constructible_v<GRef<GObject>, GObject*>);

// Holds a reference of its own for the test, so the count is readable after the GRef goes.
class GRefTest : public ::testing::Test {
 protected:
  GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  ~GRefTest() override { g_object_unref(object); }
};

TEST_F(GRefTest, ConstructingFromAPointerReferencesIt) {
  {
    GRef<GObject> ref(object);
    EXPECT_EQ(ref.get(), object);
    EXPECT_EQ(count(object), 2u);
  }
  EXPECT_EQ(count(object), 1u);
}

TEST_F(GRefTest, AdoptingTakesOverTheCallersReference) {
  g_object_ref(object);  // the reference adopt_gref takes over
  {
    auto ref = adopt_gref(object);
    EXPECT_EQ(count(object), 2u);
  }
  EXPECT_EQ(count(object), 1u);
}

TEST_F(GRefTest, CopiesReferenceMovesDoNot) {
  GRef<GObject> first(object);
  GRef<GObject> copy = first;
  EXPECT_EQ(count(object), 3u);
  GRef<GObject> moved = std::move(first);
  EXPECT_EQ(count(object), 3u);
  EXPECT_FALSE(first);
  EXPECT_EQ(moved, copy);
  copy = moved;  // the same object: still one reference each
  EXPECT_EQ(count(object), 3u);
  copy = nullptr;
  EXPECT_EQ(count(object), 2u);
}

TEST_F(GRefTest, ResetAndReassignmentDropTheOldReference) {
  GRef<GObject> ref(object);
  GObject* other = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_add_weak_pointer(other, reinterpret_cast<gpointer*>(&other));
  ref = adopt_gref(other);
  EXPECT_EQ(count(object), 1u);
  ref.reset();
  EXPECT_EQ(other, nullptr) << "the adopted object was its only reference and is gone";
}

TEST_F(GRefTest, LeakRefHandsTheReferenceOver) {
  GRef<GObject> ref(object);
  GObject* handed = ref.leak_ref();
  EXPECT_FALSE(ref);
  EXPECT_EQ(count(object), 2u);
  g_object_unref(handed);  // what the receiving API would do
}

TEST(GRefFloating, ReferencingAFloatingObjectSinksIt) {
  GObject* floating = static_cast<GObject*>(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  ASSERT_TRUE(g_object_is_floating(floating));
  g_object_add_weak_pointer(floating, reinterpret_cast<gpointer*>(&floating));
  {
    GRef<GObject> ref(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(count(floating), 1u);
  }
  EXPECT_EQ(floating, nullptr);
}

TEST(GRefFloating, ReferencingAFloatingVariantSinksIt) {
  GVariant* floating = g_variant_new_string("x");
  ASSERT_TRUE(g_variant_is_floating(floating));
  GRef<GVariant> ref(floating);
  EXPECT_FALSE(g_variant_is_floating(floating));
  GRef<GVariant> second(floating);  // an ordinary reference from here on
  EXPECT_EQ(second, ref);
}

// Types that are not GObjects use their own ref and unref.
TEST(GRefOtherTypes, BytesAreFreedWithTheirLastReference) {
  bool freed = false;
  GBytes* bytes = g_bytes_new_with_free_func(
      "abc", 3, [](gpointer p) { *static_cast<bool*>(p) = true; }, &freed);
  {
    auto owner = adopt_gref(bytes);
    GRef<GBytes> copy(bytes);
    owner.reset();
    EXPECT_FALSE(freed) << "the copy still holds it";
  }
  EXPECT_TRUE(freed);
}

TEST(GRefOtherTypes, SourcesCountTheirReferences) {
  auto source = adopt_gref(g_idle_source_new());
  EXPECT_EQ(source->ref_count, 1u);
  {
    GRef<GSource> second(source.get());
    EXPECT_EQ(source->ref_count, 2u);
  }
  EXPECT_EQ(source->ref_count, 1u);
}

TEST(GUniqueOut, HoldsWhatTheFunctionWroteAndHandsItOn) {
  GUniqueOut<GError> error;
  GUniqueOut<char> contents;
  EXPECT_FALSE(g_file_get_contents("/nonexistent/tarnwick", contents.out(), nullptr, error.out()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, G_FILE_ERROR);
  GUnique<GError> kept = error.release();
  EXPECT_FALSE(error);
  EXPECT_EQ(kept->code, G_FILE_ERROR_NOENT);
  // A holder written to again frees what it held and offers an empty slot.
  g_set_error_literal(error.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "first");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error.out(), nullptr);
}

}  // namespace
}  // namespace fw::gio
